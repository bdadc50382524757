#pragma once
// The place-move command (a character placed, or the player sent to a map, optionally
// through a screen transition), the sound command, the retired voice command and the
// picture command over a range of picture numbers with its picture-watch trace.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

// Installs the handlers of codes 130, 140, 141 and 150.
void InstallPlaceSoundPictureCommands();

// Appends the picture watch's line for picture `number` with its action word to the debug
// text, naming the running event and line.
void TracePictureWatchLine(int32_t number, const std::string& word);

// Where the sound and picture commands send what they decoded. Each starts at the global
// sound manager's or picture table's operation of the same name; tests put recorders in.
struct Game_SoundPictureTargets {
    std::function<void(int32_t kind, int32_t id, int32_t fade, int32_t startMs, int32_t tag)> play;
    std::function<void(int32_t kind, int32_t id)> loadSound;
    std::function<void(int32_t kind, int32_t id)> releaseSound;
    std::function<void()> releaseIdleSounds;
    std::function<int32_t(int32_t kind, int32_t fade, int32_t loopField, int32_t volume, int32_t tempo,
                          int32_t startMs, const std::string& name)>
        playByName;

    std::function<void(int first, int last, const std::string& name, const std::array<int, 14>& ints, bool relative,
                       bool shape)>
        showPictures;
    std::function<void(int first, int last, const std::string& name, const std::array<int, 20>& ints, bool relative)>
        showPicturesFreeTransform;
    std::function<void(int first, int last, const std::string& text, const std::array<int, 12>& ints, bool relative)>
        showStringPictures;
    std::function<void(int first, int last, const std::array<int, 11>& ints, bool relative)> movePictures;
    std::function<void(int first, int last, const std::array<int, 17>& ints, bool relative)> movePicturesFreeTransform;
    std::function<void(int first, int last, int frames, int delay, int colour)> erasePictures;
    std::function<void(int first, int last)> clearPictureQueues;
};

Game_SoundPictureTargets& SoundPictureTargets();
// The targets as the program starts: the global sound manager and picture table.
Game_SoundPictureTargets DefaultSoundPictureTargets();
