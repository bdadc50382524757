#pragma once
// Connects the map's music and sound-effect hooks to the global sound manager.

// Points the map's hooks at the global `SoundManager`; they follow it across rebuilds, so
// installing once suffices, and installing again is harmless.
void InstallMapMusicHooks();
