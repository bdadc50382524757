#pragma once
// The binding to the outside MIDI player library, "GuruGuruSMF4.dll" beside the executable:
// loaded once by its full path, its entry points resolved by name. Every wrapper works
// without the library (or without its entry point): it then does nothing, and those that
// return a status return 15. Tests may install a player as a table of entry points.
#include <cstdint>
#include <string>

// The library's calling convention: the system's standard one for exported functions.
#if defined(_WIN32) && !defined(_WIN64)
#define MIDI_API __attribute__((stdcall))
#else
#define MIDI_API
#endif

inline constexpr char kMidiLibraryName[] = "GuruGuruSMF4.dll";

// Set at start-up when the basic data asks for MIDI and the library loaded; the sound
// manager loads and plays MIDI only while it is set.
extern bool MidiAvailable;

struct MidiEntryPoints {
    int32_t(MIDI_API* openDevice)(int32_t device, int32_t option) = nullptr;
    int32_t(MIDI_API* play)(int32_t option, int32_t listId, int32_t startMs, int32_t fadeIn,
                            int32_t keyShift) = nullptr;
    void(MIDI_API* stop)(int32_t fadeOut) = nullptr;
    void(MIDI_API* pause)() = nullptr;
    void(MIDI_API* restart)() = nullptr;
    void(MIDI_API* setMasterTempo)(float tempo) = nullptr;
    void(MIDI_API* setMasterVolume)(int32_t volume) = nullptr;
    void(MIDI_API* getPlayerStatus)(void* record, int32_t size) = nullptr;
    int32_t(MIDI_API* addListFromMemory)(const void* image, int32_t size, int32_t option, int32_t listId) = nullptr;
    void(MIDI_API* deleteListItem)(int32_t listId) = nullptr;
    void(MIDI_API* clearList)() = nullptr;
    int32_t(MIDI_API* getSmfInformation)(void* record, int32_t size, int32_t listId) = nullptr;
};

class MidiDll {
public:
    static constexpr int32_t kMissing = 15;

    // The single binding.
    static MidiDll& Instance();
    // 0 when the library is loaded (or was before), 1 when it cannot be.
    int Load();
    // The same from a folder (ending in a separator) instead of the executable's.
    int LoadFrom(const std::string& folder);
    // Installs the entry points of a player (null: none), forgetting a loaded library.
    void Install(const MidiEntryPoints* entries);

    int32_t OpenDevice(int32_t device);
    int32_t Play(int32_t listId, int32_t startMs, int32_t keyShift);
    void Stop();
    void Pause();
    void Restart();
    void SetMasterTempo(float tempo);
    void SetMasterVolume(int32_t volume);
    void GetPlayerStatus(void* record20);
    int32_t AddListFromMemory(const void* image, int32_t size, int32_t listId);
    void DeleteListItem(int32_t listId);
    void ClearList();
    int32_t GetSmfInformation(void* record36, int32_t listId);

private:
    MidiEntryPoints entries_;
    bool loaded_ = false;
    void* library_ = nullptr;
};
