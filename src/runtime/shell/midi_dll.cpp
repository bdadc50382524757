#include "runtime/shell/midi_dll.h"

#include <algorithm>

bool MidiAvailable = false;

MidiDll& MidiDll::Instance() {
    static MidiDll binding;
    return binding;
}

int MidiDll::Load() { return loaded_ ? 0 : 1; }

void MidiDll::Install(const MidiEntryPoints* entries) {
    entries_ = entries ? *entries : MidiEntryPoints();
    loaded_ = entries != nullptr;
}

int32_t MidiDll::OpenDevice(int32_t device) {
    return entries_.openDevice ? entries_.openDevice(device, 0) : kMissing;
}

int32_t MidiDll::Play(int32_t listId, int32_t startMs, int32_t keyShift) {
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
    if (entries_.getPlayerStatus) entries_.getPlayerStatus(record20, 20);
}

int32_t MidiDll::AddListFromMemory(const void* image, int32_t size, int32_t listId) {
    return entries_.addListFromMemory ? entries_.addListFromMemory(image, size, 1, listId) : kMissing;
}

void MidiDll::DeleteListItem(int32_t listId) {
    if (entries_.deleteListItem) entries_.deleteListItem(listId);
}

void MidiDll::ClearList() {
    if (entries_.clearList) entries_.clearList();
}

int32_t MidiDll::GetSmfInformation(void* record36, int32_t listId) {
    return entries_.getSmfInformation ? entries_.getSmfInformation(record36, 36, listId) : kMissing;
}
