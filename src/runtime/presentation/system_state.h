#pragma once
// The saved system state: the main command runner, the play time, the sound now playing,
// the window layout, tone and flash, panorama and fog, the key configuration, the screen
// filters, the font slots, the input switches and most of the numbered system values
// (value n is read and written by events as variable code 9000000 + n; "sys n" below).
// The live object is a global; every save snapshot holds its own copy, which the save
// section's writer and reader work on.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/events/command_runner.h"
#include "runtime/shell/key_config.h"

// One of the two screen-filter slots (slot 0 works on the map picture, slot 1 on the
// finished frame).
struct Game_ScreenFilterSlot {
    int32_t hueMode = 0;  // 0 relative hue, 1 absolute hue
    int32_t hueTarget = 0, saturationTarget = 0, brightnessTarget = 0;
    int32_t hueStart = 0, saturationStart = 0, brightnessStart = 0;
    int32_t blurTarget = 0, blurStart = 0;  // hundredths of the filter's unit
    int32_t hsbRemaining = 0, hsbTotal = 0;
    int32_t blurRemaining = 0, blurTotal = 0;
};

class Game_SystemState {
public:
    // The bytes of the input switches: per input bit 1, 2, 4, 16, 32, 64, 128 an enable
    // byte and a second byte, then one per key code, then the mouse and the pad.
    static constexpr int kInputActionBytes = 14;
    static constexpr int kKeyEnableBytes = 256;
    static constexpr int kFurtherInputBytes = 2;
    static constexpr int kFontSlots = 5;

    float drawRateFactor = 1.0f;  // 1.0, 0.5 or 0.25 by the draw-quality mode
    Game_CommandRunner mainRunner;
    uint8_t reservedByteA = 0, reservedByteB = 0;
    int32_t playTimeSeconds = 0;  // sys 29
    int32_t playTimeMs = 0;       // into the running second; not saved
    int32_t reservedInt = 0;
    int32_t currentBgm = -1, currentBgs = -1;  // system database types 1 and 2; -1 none
    int32_t measuredFps = 0;                   // sys 31; not saved
    int32_t titleBarValue = 0;                 // sys 32; not saved

    // Layout. -1 in a window position means the default place.
    int32_t faceNumber = 0;          // sys 0
    int32_t messageWindowX = -1;     // sys 1
    int32_t messageWindowY = -1;     // sys 2
    int32_t choiceWindowX = -1;      // sys 3: centre
    int32_t choiceWindowY = -1;      // sys 4: top
    int32_t choiceDecideSound = -1;  // sys 17
    int32_t choiceCursorSound = -1;  // sys 18
    int32_t choiceCancelSound = -1;  // sys 19
    int32_t choiceStartRow = 0;      // sys 7: taken (and set back to 0) when a choice opens

    // Colour tone and flash (the flash channels are stored + 255).
    std::array<int16_t, 3> toneCurrent{}, toneTarget{}, toneStart{};
    int16_t toneRemaining = -1, toneTotal = -1;
    std::array<int16_t, 3> flashColor{};
    int16_t flashRemaining = -1, flashTotal = -1;

    int32_t loadCheck = 0;         // sys 24; not saved
    int32_t drawQualityMode = 0;   // sys 33: 0 high, 1 normal, 2 low
    int32_t defaultFontSize = 22;  // sys 8

    // Panorama and fog (system database type 13 entries; -2 a custom file named below).
    int32_t panoramaNumber = -1;  // sys 66
    int32_t panoramaScrollX = 0;  // sys 67
    int32_t panoramaScrollY = 0;  // sys 68
    int32_t panoramaThird = 0;
    int32_t fogNumber = -1;    // sys 61
    int32_t fogScrollX = 0;    // sys 62
    int32_t fogScrollY = 0;    // sys 63
    int32_t fogBlend = 0;      // sys 64
    int32_t fogOpacity = 255;  // sys 65
    int32_t fogThird = 0;

    int16_t playerShadow = 0;            // sys 36: the party appearance value
    int32_t keyRepeatDelay = 16;         // sys 15, frames
    int32_t keyRepeatInterval = 5;       // sys 16, frames
    int32_t lastSaveSlot = -1;           // sys 25; not saved
    uint8_t eventsMoveDuringMain = 0;    // map events keep moving while the main runner runs
    int16_t keyWaitCursorX = 0;          // sys 5
    int16_t keyWaitCursorOffset = 0;     // sys 6: below the message window
    uint8_t mapVisible = 1;              // cleared while the screen is frozen; not saved
    int16_t followerDistance = 2;        // sys 37
    int32_t textEntryResult = 0;         // sys 39: 1 typing, 0 done, -1 cancelled; not saved
    int16_t textInputBoxX = 0;           // sys 40
    int16_t textInputBoxY = 0;           // sys 41
    int32_t messageSpeed = 120;          // sys 9
    int32_t defaultTextSpeed = 1000000;  // sys 11
    int32_t messageTextSetting = 1;      // sys 10
    uint8_t choiceSetting = 1;           // sys 14

    int32_t scrollLock = 0;
    int32_t textShadow = 0;  // sys 21: offset in pixels, 0 none
    int32_t mouseUse = 0;    // sys 73: the mouse acts in the message and choice windows
    int32_t transitionImage = -1;
    int32_t transitionValue = 20;
    uint8_t transitionMode = 0;
    std::vector<std::string> savedPartyGraphics;
    // alloc-ok: the five followers
    std::vector<int32_t> followerShadows = std::vector<int32_t>(5, -1);  // sys 87 to 91

    int32_t choiceCursorBlend = 0;  // sys 22: drawn with blend mode + 1
    int32_t decideKeyRepeat = 0;    // sys 59
    int32_t cancelKeyRepeat = 0;    // sys 60

    Game_KeyConfig keyConfig;  // sys 52 to 57

    int32_t animationCounter = 0;  // sys 28: frames, modulo 10000000
    std::string messagePrefix, messageSuffix;

    int32_t bgmVolumePercent = 100;                        // sys 100
    int32_t bgsVolumePercent = 100;                        // sys 101
    int32_t seVolumePercent = 100;                         // sys 102
    std::string bgmFileName;                               // the BGM played by file name
    int32_t bgmVolume = 0, bgmTempo = 0, bgmPosition = 0;  // sys 95 is the volume
    std::string bgsFileName;
    int32_t bgsVolume = 0, bgsTempo = 0, bgsPosition = 0;  // sys 97 is the volume

    std::string customPanorama, customFog;
    std::array<std::string, 3> reservedStrings;

    uint8_t mouseCursorShown = 1;  // sys 74
    uint8_t followingFlag = 1;     // party option: the followers follow
    int32_t characterOffset = 0;   // sys 49
    int32_t textInputMode = 1;     // sys 42: 0 to 3
    int32_t immediateRoute = 0;    // sys 50: a forced route takes a second pass at once
    int32_t rubySize = 10;         // sys 23
    int32_t mapDrawMode = 0;       // sys 121

    // The map's tile-layer images and the extended-operation command; not saved.
    std::vector<std::string> mapImageNames;
    std::array<std::vector<int32_t>, 5> mapImageValues;

    int32_t pixelExactPictures = 0;  // sys 123: 0..1
    int32_t smoothZoom = 0;          // sys 122
    int32_t fontThickness = 5;       // sys 125
    int32_t noTilesInSave = 0;       // sys 127
    int32_t diagonalRateX = 100;     // sys 129
    int32_t diagonalRateY = 100;     // sys 130
    int32_t centreOffsetX = 0;       // sys 131
    int32_t centreOffsetY = 0;       // sys 132
    uint8_t padHatDirections = 1;    // sys 134
    uint8_t padStickDirections = 1;  // sys 135
    int32_t mapDrawOption = 1;       // sys 139

    int32_t filterScreen = -1;  // graph handle; -1 none
    int32_t filterActive = 0;
    std::array<Game_ScreenFilterSlot, 2> filterSlots{};

    // Snapshots: index 0 is slot 1 (the map), index 1 slot 2 (the screen); not saved.
    std::array<int32_t, 2> snapshotSoftImage{-1, -1};
    std::array<int32_t, 2> snapshotGraph{-1, -1};
    std::array<int32_t, 2> snapshotRefresh{};
    std::array<int32_t, 2> snapshotCaptured{};

    int32_t mapEffect = 0;          // the tile layers are drawn through the screen mask
    int32_t choiceSpacingX = -999;  // sys 26
    int32_t choiceSpacingY = -999;  // sys 27

    std::string windowTitle;
    // alloc-ok: the five font slots
    std::vector<std::string> fontSlotNames = std::vector<std::string>(kFontSlots);
    std::string defaultFontName;  // not saved
    // alloc-ok: the five font slots
    std::vector<int32_t> fontSlotState = std::vector<int32_t>(kFontSlots, 0);  // not saved

    int32_t messageLanguage = -1;  // sys 141: -1 follow the game data, 0 Japanese, 1 English

    std::array<uint8_t, kInputActionBytes> inputActionBytes;
    std::array<uint8_t, kKeyEnableBytes> keyEnableBytes;
    std::array<uint8_t, kFurtherInputBytes> furtherInputBytes;
    int32_t padInputOn = 1;  // sys 146

    Game_SystemState();
    // The global's constructor, run before the entry point: it reads no global of another
    // file (the common events and the basic data may not be constructed yet). The game
    // main resets the state once the basic data is read.
    enum ProgramStart { kProgramStart };
    explicit Game_SystemState(ProgramStart);
    ~Game_SystemState();
    Game_SystemState(const Game_SystemState&) = default;
    Game_SystemState& operator=(const Game_SystemState&) = default;

    // The defaults that depend on the screen size, the tile size and the game's version.
    void Reset();
    // Reset for a game of this version (word setting 15 of the basic data) on a screen of
    // this width and scale, with this tile size and draw-quality setting.
    void ResetFor(int32_t editorVersion, int32_t screenWidth, int32_t screenScale, int32_t tileSize,
                  int32_t drawQuality);

    float DrawRateFactor() const { return drawRateFactor; }
    void SetDrawRateFactor(float factor) { drawRateFactor = factor; }

    // Appends the section at the save stream's position (the counting pass only counts).
    bool Save();
    // Reads the section at the save stream's position by the stream's format version.
    // False with the stream's overrun flag set when an item runs past the stream's end;
    // the section is read into a copy first, so a damaged one leaves this state untouched.
    bool Load();

    // Copy the input switches from the input state and back.
    void StoreInputSettings();
    void RestoreInputSettings();

    // Screen effects. The per-frame step: tone, flash and filter counters, snapshot flags.
    void UpdateEffects();
    // The darkening step (additive 0) sets the draw brightness from the non-positive tone
    // channels and copies it to brightnessOut (three values) when given; the additive pass
    // draws the positive channels as an additive whole-screen box and leaves the blend mode
    // additive; resetOnly only sets full brightness.
    void DrawColorTone(int additive, int resetOnly, int32_t* brightnessOut = nullptr);
    void DrawFlash();
    // Kind -1 clears every filter slot and switches the filter off (the screen stays);
    // 1, 2, 6, 7 set an HSB slot, 3 and 8 a blur slot; every kind but -1 switches it on.
    void SetScreenFilter(int kind, int value1, int value2, int value3, int frames);
    void CreateFilterScreen();
    // Stage 0 picks the draw screen; 1 filters the map picture; 2 the finished frame, then
    // draws it to the back screen.
    void ApplyScreenFilter(int stage);
    // Slot 1 the map snapshot, 2 the screen snapshot: 1 when it captured. Slot 99 makes
    // both graphs again from their soft images after the layer lost its graphs.
    int TakeSnapshot(int slot);

    // Closes the message and the choice window, releasing their waiting runner.
    void CloseMessageWindows();

    // This object's draw-quality mode (clamped to 0..2) and the factor of that mode.
    void ApplyDrawQuality(int mode);
    // The items of the section into `s` by the stream's version; false at the first item
    // that runs past the stream's end.
    static bool ReadSection(Game_SystemState& s);

    // The snapshot soft images this object created itself, deleted with it or when it is
    // assigned over. Copies carry the handle values but own none: only the creator deletes.
    struct SnapshotOwnership {
        std::array<int32_t, 2> images{-1, -1};
        SnapshotOwnership() = default;
        SnapshotOwnership(const SnapshotOwnership&) {}
        SnapshotOwnership& operator=(const SnapshotOwnership& other) {
            if (this != &other) Release();
            return *this;
        }
        ~SnapshotOwnership() { Release(); }
        void Release();
    };
    SnapshotOwnership snapshotOwnership;
};

// target + (start - target) x remaining / total, in 32 bits truncating toward zero.
int32_t EffectInterpolate(int32_t target, int32_t start, int32_t remaining, int32_t total);
// On the global state: the tone moves from its current value to the given one over
// frames + 1 steps; the flash shows the colour (each channel stored + 255) fading out.
void StartColorTone(int red, int green, int blue, int frames);
void StartFlash(int red, int green, int blue, int frames);

// Clamps the mode to 0..2, sets the global state's draw factor (1.0, 0.5, 0.25), its mode
// and the runtime's draw-quality setting.
void SetDrawQuality(int mode);
// The runtime's draw-quality setting (from the game's settings; kept across loads).
extern int32_t DrawQualitySetting;
