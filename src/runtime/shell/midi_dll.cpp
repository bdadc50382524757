/*
 * Loads the MIDI player library once, resolves its exports by name into a table of function
 * pointers, and wraps each call so that a missing library or entry point becomes a no-op or the
 * status kMissing. Load and LoadFrom fill the table and remember the library handle. Install
 * replaces the table directly and drops any loaded library. Every wrapper reads only entries_, so
 * it behaves the same whether the table came from a load or from Install.
 */
#include "runtime/shell/midi_dll.h"

#include <algorithm>

#include "platform/services.h"
#include "runtime/shell/game_paths.h"

// Nothing in this file sets the flag, so a successful load does not by itself enable MIDI
// playback.
bool MidiAvailable = false;

MidiDll& MidiDll::Instance() {
    // A function-local static: it is built on first use and shared by every caller.
    static MidiDll binding;
    return binding;
}

namespace {

// Stores whatever pointer the lookup yields, cast to the entry's type. A null entry makes the
// matching wrapper do nothing.
template <typename Function>
void MidiResolve(Platform::DynamicLibraryService::Library library, const char* name, Function& entry) {
    entry = reinterpret_cast<Function>(Platform::Libraries().Symbol(library, name));
}

}  // namespace

int MidiDll::Load() {
    // Once loaded, this returns at once, without looking up the executable folder again.
    return loaded_ ? 0 : LoadFrom(GetExeFolder());
}

int MidiDll::LoadFrom(const std::string& folder) {
    if (loaded_) return 0;
    // The folder is joined directly to the file name, so it must already end in a separator. A
    // failed load returns 1 and leaves the binding as it was.
    Platform::DynamicLibraryService::Library library = Platform::Libraries().Load(folder + kMidiLibraryName);
    if (!library) return 1;
    // In the library's order; the runtime keeps twelve of them.
    MidiEntryPoints e;
    // A sink for exports that are resolved but not kept; each resolve overwrites it.
    void* unused = nullptr;
    MidiResolve(library, "GGS4OpenDevice", e.openDevice);
    for (const char* name : {"GGS4CloseDevice", "GGS4AddDlsW", "GGS4AddDlsA"}) MidiResolve(library, name, unused);
    MidiResolve(library, "GGS4Play", e.play);
    MidiResolve(library, "GGS4Stop", e.stop);
    MidiResolve(library, "GGS4Pause", e.pause);
    MidiResolve(library, "GGS4Restart", e.restart);
    MidiResolve(library, "GGS4SetMasterTempo", e.setMasterTempo);
    MidiResolve(library, "GGS4SetMasterVolume", e.setMasterVolume);
    MidiResolve(library, "GGS4SetMasterPitch", unused);
    MidiResolve(library, "GGS4GetPlayerStatus", e.getPlayerStatus);
    for (const char* name : {"GGS4AddListFromFileW", "GGS4AddListFromFileA"}) MidiResolve(library, name, unused);
    MidiResolve(library, "GGS4AddListFromMemory", e.addListFromMemory);
    MidiResolve(library, "GGS4DeleteListItem", e.deleteListItem);
    MidiResolve(library, "GGS4ClearList", e.clearList);
    MidiResolve(library, "GGS4EnumList", unused);
    MidiResolve(library, "GGS4GetSmfInformation", e.getSmfInformation);
    // The table, the library and the flag are set only after all lookups, so callers never see a
    // half-filled table.
    entries_ = e;
    library_ = library;
    loaded_ = true;
    return 0;
}

void MidiDll::Install(const MidiEntryPoints* entries) {
    // The game never unloads the library; only tests come here with one loaded.
    if (library_) Platform::Libraries().Unload(library_);
    library_ = nullptr;
    // A null table resets every entry to null, so every wrapper falls back to doing nothing or
    // returning kMissing.
    entries_ = entries ? *entries : MidiEntryPoints();
    loaded_ = entries != nullptr;
}

int32_t MidiDll::OpenDevice(int32_t device) {
    return entries_.openDevice ? entries_.openDevice(device, 0) : kMissing;
}

int32_t MidiDll::Play(int32_t listId, int32_t startMs, int32_t keyShift) {
    // The key shift is clamped before the call, so 30 becomes 24 and -40 becomes -24. The leading
    // option 1 and the fade-in 0 are fixed.
    return entries_.play ? entries_.play(1, listId, startMs, 0, std::clamp(keyShift, -24, 24)) : kMissing;
}

void MidiDll::Stop() {
    if (entries_.stop) entries_.stop(0);
}

void MidiDll::Pause() {
    if (entries_.pause) entries_.pause();
}

void MidiDll::Restart() {
    if (entries_.restart) entries_.restart();
}

void MidiDll::SetMasterTempo(float tempo) {
    if (entries_.setMasterTempo) entries_.setMasterTempo(tempo);
}

void MidiDll::SetMasterVolume(int32_t volume) {
    if (entries_.setMasterVolume) entries_.setMasterVolume(volume);
}

void MidiDll::GetPlayerStatus(void* record20) {
    // The caller's buffer must hold 20 bytes, because that size is passed to the library.
    if (entries_.getPlayerStatus) entries_.getPlayerStatus(record20, 20);
}

int32_t MidiDll::AddListFromMemory(const void* image, int32_t size, int32_t listId) {
    // The list id is the slot the image is stored under; the sound manager passes its entry id +
    // 1.
    return entries_.addListFromMemory ? entries_.addListFromMemory(image, size, 1, listId) : kMissing;
}

void MidiDll::DeleteListItem(int32_t listId) {
    if (entries_.deleteListItem) entries_.deleteListItem(listId);
}

void MidiDll::ClearList() {
    if (entries_.clearList) entries_.clearList();
}

int32_t MidiDll::GetSmfInformation(void* record36, int32_t listId) {
    // The caller's buffer must hold 36 bytes, because that size is passed to the library.
    return entries_.getSmfInformation ? entries_.getSmfInformation(record36, 36, listId) : kMissing;
}
