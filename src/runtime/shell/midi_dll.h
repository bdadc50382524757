#pragma once
// The binding to the outside MIDI player library. Every wrapper works without the library:
// it then does nothing, and those that return a status return 15. Loading the library
// itself comes with the game main; until then (and in tests) a player is installed here as
// a table of entry points, any of which may be missing.
#include <cstdint>

// Set at start-up when the basic data asks for MIDI and the library loaded; the sound
// manager loads and plays MIDI only while it is set.
extern bool MidiAvailable;

struct MidiEntryPoints {
    int32_t (*openDevice)(int32_t device, int32_t option) = nullptr;
    int32_t (*play)(int32_t option, int32_t listId, int32_t startMs, int32_t fadeIn, int32_t keyShift) = nullptr;
    void (*stop)(int32_t fadeOut) = nullptr;
    void (*pause)() = nullptr;
    void (*restart)() = nullptr;
    void (*setMasterTempo)(float tempo) = nullptr;
    void (*setMasterVolume)(int32_t volume) = nullptr;
    void (*getPlayerStatus)(void* record, int32_t size) = nullptr;
    int32_t (*addListFromMemory)(const void* image, int32_t size, int32_t option, int32_t listId) = nullptr;
    void (*deleteListItem)(int32_t listId) = nullptr;
    void (*clearList)() = nullptr;
    int32_t (*getSmfInformation)(void* record, int32_t size, int32_t listId) = nullptr;
};

class MidiDll {
public:
    static constexpr int32_t kMissing = 15;

    // The single binding.
    static MidiDll& Instance();
    // 0 when the library is loaded (or was before), 1 when it cannot be.
    int Load();
    // Installs the entry points of a player (null: none).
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
};
