#pragma once
// Connects the map's music and sound-effect hooks to the global sound manager, and brings
// the playing music back after the game state was replaced.
#include <cstdint>

// Points the map's hooks at the global `SoundManager`; they follow it across rebuilds, so
// installing once suffices, and installing again is harmless.
void InstallMapMusicHooks();

// After a save was loaded or the game reset: the system state's music and background sound
// start again with a fade of `fadeFrames`. One that played by file name is registered again
// in the first reserved slot of its kind from the remembered name and parameters.
void RestorePlayingSounds(int32_t fadeFrames);
