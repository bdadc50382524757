#pragma once
// The game's sound: music (BGM, kind 0), background sound (BGS, kind 1) and effects (SE,
// kind 2), named by their system-database entry (type = kind + 1) or played by file name
// through ten reserved entries at the end of each type. Music crossfades over frames,
// effects wait in a queue for their delay, loop points come from "LOOPSTART=" and
// "LOOPLENGTH=" tags, MIDI music goes to the MIDI binding.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/shell/sound_state.h"

// The loop tags found at the front of a sound file image.
struct SoundLoopTags {
    int64_t start = 0;   // LOOPSTART=, in samples; 0 none
    int64_t length = 0;  // LOOPLENGTH=, in samples; 0 none
};
// Scans the first 1000 bytes of the image (all of a shorter one) for the tags; a later tag
// overrides an earlier one. Digits are read only inside the image, and a number too large
// for 32 bits stops at the largest 32-bit value.
SoundLoopTags ScanSoundLoopTags(const uint8_t* image, size_t size);

class Game_SoundManager {
public:
    enum Kind : int32_t { kBgm = 0, kBgs = 1, kSe = 2 };
    // The id that means none (-1) when it comes from a 16-bit field.
    static constexpr int32_t kNoneId16 = 65535;
    // PlayByName's result when the request was handled without a slot to play.
    static constexpr int32_t kHandledInPlace = -10;

    std::array<std::map<int32_t, int32_t>, 3> soundHandles;  // id -> sound handle, per kind
    std::map<int32_t, int32_t> baseFrequency;                // handle -> the sound's own Hz
    std::map<int32_t, int64_t> loopStartSamples;             // handle -> tag loop start
    std::map<int32_t, int64_t> loopEndSamples;               // handle -> tag loop end
    int32_t prevBgmHandle = 0;
    int32_t bgmHandle = 0;
    int32_t prevBgsHandle = 0;
    int32_t bgsHandle = 0;
    int32_t bgmFadeLeft = -1;
    int32_t bgsFadeLeft = -1;
    int32_t bgmFadeLength = 0;
    int32_t bgsFadeLength = 0;
    int32_t bgmVolume = 100;
    int32_t bgsVolume = 100;
    int32_t bgmTempo = 100;
    int32_t bgsTempo = 100;
    int32_t prevBgmVolume = 0;
    int32_t prevBgsVolume = 0;
    int32_t bgmFadeFromVolume = 0;
    int32_t bgsFadeFromVolume = 0;
    // The effect queue, one entry per index of the four lists.
    std::vector<int32_t> effectHandles;    // -1: a delayed request to stop effects
    std::vector<int32_t> effectDelays;     // frames; -1 once started
    std::vector<int32_t> effectLoopFields; // the entry's field 3
    std::vector<int32_t> effectTags;
    std::vector<int32_t> midiFlags;  // by BGM id: 1 MIDI, -1 a MIDI file that failed, 0 not MIDI
    bool midiPlaying = false;
    bool midiWasPlaying = false;
    int32_t bgmLoadCount = 0;
    int32_t effectLoadCount = 0;
    bool tablesReady = false;
    int32_t midiListId = 0;
    std::vector<int32_t> lingeringEffects;
    double volumeScale = 2.5;

    // Starts, changes or stops a sound. Music: `fade` is the crossfade in frames and
    // `startMs` the position to start at (0 the top). Effects: `fade` is a delay in frames
    // and `tag` groups them (0 none; any other tag plays a private copy).
    void Play(int32_t kind, int32_t id, int32_t fade, int32_t startMs, int32_t tag);
    // Loads an entry's sound if needed; false after a reported failure or for MIDI music.
    bool LoadSound(int32_t kind, int32_t id);
    // Registers a sound given by file name (text lines: name, volume, tempo, loop field) in
    // a reserved slot and returns the slot to Play; kHandledInPlace when it was handled in
    // place, -1 for an empty name.
    int32_t PlayByName(int32_t kind, int32_t fade, int32_t loopField, int32_t volume, int32_t tempo,
                       int32_t startMs, std::string_view text);
    // Stops queued and playing effects: all with tag -1, one tag's otherwise; tag 0 also
    // every loaded database effect and the lingering ones.
    void StopEffects(int32_t tag);
    // Per frame: fades and the effect queue.
    void Update();
    // Stops and deletes an id's sound unless it is the BGM or BGS playing.
    bool ReleaseSound(int32_t kind, int32_t id);
    // Deletes a sound that nothing plays, queues or keeps for a database entry.
    void ReleaseHandle(int32_t kind, int32_t handle);
    // Deletes every loaded sound that is idle, or with `all` every sound of the layer.
    void ReleaseIdleSounds(bool all);
    int32_t CountLoaded() const;
    // Field 0 of each database entry (music, background sound, then effects, by id) whose
    // sound is loaded.
    std::vector<std::string> LoadedDatabaseFiles() const;
    void ClearSeLists();
    void Reset();
    void ScanSoundTables();
    // Reads the loop tags of a music image into the loop tables.
    void ReadLoopTags(int32_t handle, const uint8_t* image, size_t size);
    // Loads a sound by name into a reserved slot's caches.
    void LoadSoundByName(int32_t kind, int32_t slot, const std::string& name);
    // Deletes the cached sound of a path so that the next play loads it anew.
    void ForgetNamedSound(int32_t kind, const std::string& path);

private:
    // The database entry's file name and integer fields 1 to 3.
    struct Entry {
        std::string file;
        int32_t volume = 0;
        int32_t tempo = 0;
        int32_t loop = 0;
    };
    static Entry EntryOf(int32_t kind, int32_t id);
    static bool KindOn(int32_t kind);
    int32_t HandleOf(int32_t kind, int32_t id) const;
    bool IsDatabaseHandle(int32_t kind, int32_t handle) const;
    bool IsQueued(int32_t handle) const;
    void DeleteHandle(int32_t handle);
    void ForgetHandle(int32_t handle);
    void PlayBgm(int32_t id, int32_t fade, int32_t startMs);
    void PlayBgs(int32_t id, int32_t fade, int32_t startMs);
    void PlayEffect(int32_t id, int32_t fade, int32_t tag);
    void StartMidiBgm(int32_t id, int32_t fade, int32_t startMs, const Entry& entry);
    void UpdateBgmFade();
    void UpdateBgsFade();
    void UpdateEffectQueue();
    void RemoveQueued(size_t index);
    void RegisterSlot(int32_t kind, int32_t slot, const std::string& name, int32_t volume, int32_t tempo,
                      int32_t loopField);
};

// Plays system-database effect n at once on tag -1; nothing for n < 0 or an empty entry. A
// number past the table plays nothing, and the database's reads report it.
void PlaySystemSoundEffect(int32_t n);

// The loaded sound of each path played by name: music (BGM and BGS) and effects.
extern std::map<std::string, int32_t> musicNameCache;
extern std::map<std::string, int32_t> effectNameCache;

extern Game_SoundManager SoundManager;
