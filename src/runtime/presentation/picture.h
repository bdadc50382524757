#pragma once
// One numbered picture: an image file divided into cells, a screen or map capture, a
// shape drawn by the layer, or a text typed out by its own text renderer. The picture
// table holds every picture; this record is what each picture operation works on.
//
// Animated values come as target and start pairs; while a transition runs the value shown
// is target + (start - target) * max(left, 0) / max(total, 1).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/presentation/text_renderer.h"

// Hooks into parts of the layer and of the screen effects that the pictures reach without
// depending on them directly. A null hook does nothing and answers as noted.
struct Game_PictureLayer {
    // Movies shown through a graph handle. Play answers -1 when the handle holds no movie.
    int (*moviePlay)(int handle, int playType) = nullptr;
    int (*moviePause)(int handle) = nullptr;
    int (*movieSeek)(int handle, int milliseconds) = nullptr;
    int (*movieTell)(int handle) = nullptr;        // null: -1
    int (*movieState)(int handle) = nullptr;       // 1 while playing; null: -1
    int (*movieVolumeSet)(int handle, int volume) = nullptr;
    int (*movieSpeedSet)(int handle, double speed) = nullptr;
    int (*movieFrameCount)(int handle) = nullptr;      // null: 0
    int64_t (*movieFrameTime)(int handle) = nullptr;   // microseconds per frame; null: 0
    // An image filter on a graph: the filtered result into `target` (may equal `source`).
    // `kind` and `params` are the layer's filter code and values; null or -1 is a failure.
    int (*graphFilter)(int source, int target, int kind, const std::vector<int>& params) = nullptr;
    // Number of graph handles the layer holds; null: 0.
    int (*graphCount)() = nullptr;
    // The system state's captures: request 2 takes the screen, 99 recreates the capture
    // graphs after a device change. True when a new capture was taken.
    bool (*takeSnapshot)(int request) = nullptr;
    // The screen mask: switch its use (1 on, -1 off) and rebuild it after a device change.
    void (*setScreenMaskEnabled)(int mode) = nullptr;
    void (*rebuildScreenMask)() = nullptr;
};

extern Game_PictureLayer PictureLayer;
// The layer as the program starts with it, before the parts install their hooks.
Game_PictureLayer DefaultPictureLayer();
// Puts the layer's movie graphs behind the movie hooks (done when the program starts).
void PictureMovieHooksInstall();

class Game_Picture {
public:
    static constexpr int kKeep = -1000000;  // argument value that leaves a field as it is

    int32_t handle = 0;
    int32_t previousHandle = 0;
    Game_TextRenderer textRenderer;
    std::vector<int32_t> cells;
    std::string registeredName;
    std::string fileName;
    double xTarget = 0, xStart = 0;
    double yTarget = 0, yStart = 0;
    int32_t patternTarget = 1;
    int32_t opacityTarget = 0, opacityStart = 0;
    int32_t blendTarget = 0;
    int32_t transitionLeft = 0;
    int32_t transitionTotal = 0;
    int32_t angleTarget = 0, angleStart = 0;
    int32_t cellWidthTarget = 0, cellWidthStart = 0;
    int32_t cellHeightTarget = 0, cellHeightStart = 0;
    double zoomXTarget = 100, zoomXStart = 100;
    double zoomYTarget = 100, zoomYStart = 100;
    std::array<int32_t, 3> colourTarget{};  // R, G, B shift, -255..255
    std::array<int32_t, 3> colourStart{};
    int32_t drawOffsetX = 0, drawOffsetY = 0;
    std::array<double, 4> cornerXTarget{};
    std::array<double, 4> cornerXStart{};
    std::array<double, 4> cornerYTarget{};
    std::array<double, 4> cornerYStart{};
    bool freeTransform = false;
    std::vector<std::vector<std::string>> delayedStrings;
    std::vector<std::vector<int32_t>> delayedInts;  // [0] is the remaining delay
    bool isString = false;
    bool isShape = false;
    bool followsMap = false;
    bool tileFrame = false;
    int16_t anchorTarget = 0, anchorStart = 0;
    int32_t number = -1;
    int32_t divX = 1, divY = 1;
    bool erasing = false;
    bool erased = false;
    bool hidden = true;
    double drawnLeft = -100, drawnRight = -100, drawnTop = -100, drawnBottom = -100;
    std::array<double, 4> drawnCornerX{};
    std::array<double, 4> drawnCornerY{};
    int32_t flashColour = 0, flashTotal = 0, flashLeft = 0;
    int32_t flash2Colour = 0, flash2Total = 0, flash2Left = 0;
    int32_t toneTarget = 100 * 65536 + 100 * 256 + 100, toneStart = 100 * 65536 + 100 * 256 + 100;
    int32_t toneTotal = 0, toneLeft = 0;
    int32_t shiftXTarget = 0, shiftXStart = 0, shiftYTarget = 0, shiftYStart = 0;
    int32_t shiftTotal = 0, shiftLeft = 0;
    int32_t shakeX = 0, shakeY = 0;
    int32_t shakeCycles = 0, shakeHalfPeriod = 0, shakePhase = 0;
    int32_t zoomPointXTarget = 0, zoomPointXStart = 0, zoomPointYTarget = 0, zoomPointYStart = 0;
    int32_t zoomPointRateTarget = 100, zoomPointRateStart = 100;
    int32_t zoomPointTotal = 0, zoomPointLeft = 0;
    int32_t flash3Colour = 0, flash3Total = 0, flash3Left = 0, flash3Mode = 0;
    int32_t pulseX = 0, pulseY = 0, pulseLeft = 0, pulseHalf = 0, pulseRepeat = 0;
    // Cell animation: first cell, last cell, frames to the next step, frames per step,
    // mode, current cell.
    std::array<int32_t, 6> effectExtra{};
    int32_t offsetXTarget = 0, offsetXStart = 0, offsetYTarget = 0, offsetYStart = 0, offsetTotal = 0,
            offsetLeft = 0;
    int32_t zoomRateXTarget = 100, zoomRateXStart = 100, zoomRateYTarget = 100, zoomRateYStart = 100;
    int32_t zoomRateTotal = 0, zoomRateLeft = 0;
    int32_t angleAddTarget = 0, angleAddStart = 0, angleAddTotal = 0, angleAddLeft = 0;
    int32_t opacityAddTarget = 0, opacityAddStart = 0, opacityAddTotal = 0, opacityAddLeft = 0;
    int32_t shownByMap = -1, shownByEvent = -1, shownByCommonEvent = -1, shownByLine = -1;
    int32_t movedByMap = -1, movedByEvent = -1, movedByCommonEvent = -1, movedByLine = -1;
    int32_t shapeKind = -1;  // -1 none, 0 square, 1 line, 2 circle, 3 triangle, 4/5 gradient X/Y
    int32_t shapeParam = -1;
    int32_t shapeFilled = 1;
    int32_t pixelExact = 0;
    int32_t moviePosition = -1;
    int32_t moviePlaying = -1;
    int32_t movieLoop = 0;
    int32_t movieVolume = 100;  // written before it is read; 100 keeps a copy harmless
    int32_t movieSpeed = 100;
    int32_t movieRestored = 0;
    bool zoomRateActive = false, addActive = false, offsetActive = false;
    std::vector<std::vector<int32_t>> filters;  // each: kind, three parameters, frames
    int32_t privateHandle = -1;
    int32_t sharedHandle = -1;
    std::vector<int32_t> sharedCells;
    int32_t maskMode = 0;
    int32_t snapshotKind = 0;
    int32_t cut = 0;
    int32_t cutX = 0, cutWidth = 0, cutY = 0, cutHeight = 0;
    int32_t imageWidth = 0, imageHeight = 0;
    int32_t isMovie = 0;
    int32_t lastOpacity = -1;

    Game_Picture() = default;
    Game_Picture(const Game_Picture&) = default;
    Game_Picture(Game_Picture&&) noexcept = default;
    Game_Picture& operator=(const Game_Picture&) = default;
    Game_Picture& operator=(Game_Picture&&) noexcept = default;
    ~Game_Picture() = default;

    // ---- record (picture.cpp)
    // One frame of the transition counter: left = max(left - FrameStep, -1).
    void TickTransition();
    // Appends the picture to the save stream; always true.
    bool Save() const;
    // Reads the picture back from the save stream by its version; with `reload` the image
    // or the text metrics are rebuilt. False when the stream ran out (its overrun flag set).
    bool Load(bool reload);

    // ---- show and image loading (picture_show.cpp)
    // kind 0 image, 4 shape. `flags`: bits 0..3 blend (15 keeps it), 0x100 follow the map,
    // 0x200 tile the frame image's cells.
    void Show(int divisionsX, int divisionsY, int x, int y, int pattern, int opacity, int flags, int frames,
              int zoomX, int zoomY, int angle, int anchor, int colour, int delay, bool relative, int kind,
              const std::string& name);
    // Finds or adds the image in the image cache and takes its cells. True when shown.
    bool LoadImage(int divisionsX, int divisionsY, const std::string& name);
    // The same without the cache; the picture owns the graph and cells it makes.
    bool LoadImagePrivate(int divisionsX, int divisionsY, const std::string& name);
    // The image part of a show: the "<CUT/X" prefix, "<SCREENSHOT>", the load, the movie
    // restart and, when the name changes, the release mark of the old image; with
    // `endFreeTransform` a changed name also ends a free transform where it stands. False
    // when the show failed (then `erased` is set).
    bool LoadShowSource(int divisionsX, int divisionsY, const std::string& name, bool endFreeTransform = false);
    // After an image is loaded again: a "<CUT/X" picture's cell is its cut rectangle once
    // more, not the whole cell the load gave.
    void RefitCut();

    // ---- movement and free transform (picture_move.cpp)
    void Move(int x, int y, int pattern, int opacity, int blend, int frames, int zoomX, int zoomY, int angle,
              int colour, int delay, bool relative);
    void MoveFreeTransform(int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3, int pattern, int opacity,
                           int blend, int frames, int zoomX, int zoomY, int angle, int colour, int delay,
                           bool relative);
    void ShowFreeTransform(int divX, int divY, int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3,
                           int pattern, int opacity, int blendAndFlags, int frames, int zoomX, int zoomY, int angle,
                           int anchor, int colour, int delay, bool relative, int commandKind,
                           const std::string& fileName);

    // ---- string pictures, erase, delayed commands, update (picture_strings.cpp)
    void ShowString(int x, int y, int pattern, int opacity, int blendAndFlags, int frames, int zoomX, int zoomY,
                    int angle, int anchor, int colour, int delay, bool relative, const std::string& text);
    void Erase(int frames, int delay, int colour);
    void EraseNow();
    // The trace line of a delayed command (action 0 show, 1 move, 2 erase), or "".
    std::string FormatWatchTrace(int action) const;
    // One frame of the picture: delayed commands, typing, effects, movie, transition.
    void Update();

    // ---- properties and effects (picture_effects.cpp)
    int GetProperty(int kind);
    void ApplyEffect(int kind, int a, int b, int c, int frames);
    int ApplyFilter(const std::vector<int32_t>& filter);
    void MakePrivateCopy();
    void DropPrivateCopy();
    void RebindSnapshot();
    void StepEffects();

    // ---- drawing (picture_draw.cpp)
    // `draw` false only computes and stores the geometry.
    void Draw(bool draw);
};
