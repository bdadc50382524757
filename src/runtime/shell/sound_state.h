#pragma once
// The sound settings of the game that are saved with the system state, and the sound
// switch of Game.ini.
#include <cstdint>
#include <string>

// What the system state keeps of the sound, so that a save restores it.
struct Game_SoundState {
    int32_t bgmId = -1;  // -1 none
    int32_t bgsId = -1;
    int32_t bgmMasterVolume = 100;  // percent
    int32_t bgsMasterVolume = 100;
    int32_t seMasterVolume = 100;
    std::string bgmName;
    std::string bgsName;
    // The current BGM and BGS entry's volume, tempo and loop field, as system values read them.
    int32_t bgmEntryVolume = 0;
    int32_t bgmEntryTempo = 0;
    int32_t bgmEntryLoop = 0;
    int32_t bgsEntryVolume = 0;
    int32_t bgsEntryTempo = 0;
    int32_t bgsEntryLoop = 0;
};

// The sound state in use: the system state's once it binds its own, else one the shell
// keeps. Binding null returns to the shell's.
Game_SoundState& CurrentSoundState();
void BindSoundState(Game_SoundState* state);

// Game.ini's sound switch "SEandBGM": 0 no sound, 1 effects only, 2 music only, 3 both.
// Filled by the game main from Game.ini; the default is that of an absent key.
struct Game_SoundSettings {
    int32_t seAndBgm = 3;

    bool MusicOn() const { return seAndBgm == 2 || seAndBgm == 3; }
    bool EffectsOn() const { return seAndBgm == 1 || seAndBgm == 3; }
};

extern Game_SoundSettings SoundSettings;
