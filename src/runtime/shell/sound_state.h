#pragma once
// Where the sound settings that are saved with the system state live, and the sound switch
// of Game.ini.
#include <cstdint>
#include <string>

class Game_SystemState;

// The system state that holds the sound now playing, its master volumes and what system
// values read of it: the global one as the events reach it. The sound manager keeps no copy
// of its own, so a value written, a save or a load and a fresh state at a (re)start all
// meet the one the manager plays by.
Game_SystemState& CurrentSoundState();

// Game.ini's sound switch "SEandBGM": 0 no sound, 1 effects only, 2 music only, 3 both.
// Filled by the game main from Game.ini; the default is that of an absent key.
struct Game_SoundSettings {
    int32_t seAndBgm = 3;

    bool MusicOn() const { return seAndBgm == 2 || seAndBgm == 3; }
    bool EffectsOn() const { return seAndBgm == 1 || seAndBgm == 3; }
};

extern Game_SoundSettings SoundSettings;
