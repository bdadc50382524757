#pragma once
// The window title while the game runs: the plain title, the test-play information title
// (draw and update rates, durations, mouse, sprites, executed lines and a bar of the
// longest update) or the plain information title (F8), refreshed once per drawn frame; the
// debug overlay while F8 is held in test play; and the frame-rate sampler behind system
// values 29 to 31.
#include <array>
#include <cstdint>
#include <string>

struct Game_TitleBarState {
    int32_t drawCounter = 0;
    int32_t drawStartMs = 0;
    bool drawStarted = false;
    int32_t drawRate = 0;
    // What the plain information title showed last.
    int32_t shownDrawRate = -1, shownUpdateRate = -1, shownLevel = -1;
    std::array<int32_t, 5> executedLineRing{};
    int32_t executedLineIndex = 0;
    // The title-information state at the last refresh; kept across returns to the title.
    int32_t lastState = 0;
};
extern Game_TitleBarState TitleBarState;

// The play time's base; the update rate itself is counted by UpdateRateSampler.
struct Game_FrameRateSampler {
    int32_t playTimeBaseMs = 0;
    bool started = false;
};
extern Game_FrameRateSampler FrameRateSamplerState;

// Counts a frame (with `count`) at `nowMs`, moves the play time on by the whole seconds
// passed and stores the rates; returns the update rate (frames in the last two halves of a
// second).
int32_t FrameRateSampler(bool count, int32_t nowMs);
// The same at the layer's clock.
int32_t FrameRateSampler(bool count);

// "%d.%dms" of the longest update (µs) and its bar: "|" per millisecond below 10, "■" at
// multiples of 3 from 10 to 25, "★" at multiples of 5 above 25, at most 21 marks.
std::string LongestUpdateText(int64_t longestUs);
// The frame-skip level's name in the test-play title.
const char* SkipLevelName(int32_t level);

// Once per drawn frame.
void UpdateTitleBarInfo();
// The debug overlay drawn while F8 is held in test play.
void DrawDebugOverlay();
