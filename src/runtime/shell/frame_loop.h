#pragma once
// The frame loop's pacing: at an update rate of 54 frames a second and more, a millisecond
// wait to 16 ms after the frame start, then a spin on the microsecond clock to just over
// 16,650 µs since the previous frame; below that, frames of FrameStep x 16.6 ms with a
// catch-up that skips the drawing of a late frame (never two in a row) and spreads waits
// over three frames. The clock is injected, so tests pace on a fake one.
#include <array>
#include <cstdint>

class Game_FrameClock {
public:
    virtual ~Game_FrameClock() = default;
    virtual int32_t NowMs() = 0;
    virtual int64_t NowUs() = 0;
    // Waits, pumping the window's messages meanwhile.
    virtual void WaitMs(int32_t ms) = 0;
    // Runs the message pump once; true when the program is to end.
    virtual bool PumpEnded() = 0;
    // Waits until NowUs passes `us`, pumping the window's messages meanwhile; true when the
    // program is to end. A clock that cannot sleep finely enough spins on the pump.
    virtual bool WaitPastUs(int64_t us) {
        while (NowUs() <= us)
            if (PumpEnded()) return true;
        return false;
    }
};

// The layer's clocks, wait and message pump.
Game_FrameClock& LayerFrameClock();

// The draw-rate factor of a frame-skip level (clamped to 0..2): every frame, every second or
// every fourth frame is drawn.
float DrawRateForSkip(int32_t level);

// Rounded as the frame loop rounds: + 0.5, truncated.
int32_t FrameTimeMs(int32_t frameStep, int32_t frames);

// Below this update rate the loop catches up instead of pacing precisely.
inline constexpr int32_t kPreciseUpdateRate = 54;
inline constexpr int64_t kPreciseFramePeriodUs = 16650;

class Game_FramePacer {
public:
    float drawAccumulator = 0.0f;
    int32_t frameStartMs = 0;
    int32_t frameTimeMs = 16;
    int32_t baseFrameTimeMs = 16;
    int32_t threeFrameTimeMs = 49;
    std::array<int32_t, 3> lastLengthsMs{16, 16, 16};  // newest first
    int64_t previousStampUs = 0;
    int32_t lateCounter = 0;
    int32_t latenessMs = 0;
    bool drawThisFrame = false;
    // The message pump reported the end during the precise wait: the frame goes on and the
    // next turn returns.
    bool pumpEndSeen = false;

    // The loop's set-up: the accumulator at 0, the frame start now, the frame times from
    // `frameStep`, the late counter and lateness at 0.
    void Start(Game_FrameClock& clock, int32_t frameStep);
    // Waits for the frame's turn. `updateRate` is the measured rate (frames a second),
    // `drawRate` the frame-skip factor (1, 0.5, 0.25), `previousPresented` whether the
    // previous frame was drawn; `waitAdjustmentMs` is the extra wait a command asked for,
    // used up here. Sets drawThisFrame. False when the message pump reported the end before
    // the frame's turn; an end reported during the precise wait ends the next turn.
    bool Pace(Game_FrameClock& clock, int32_t updateRate, float drawRate, bool previousPresented,
              int32_t& waitAdjustmentMs);
    // The frame begins: the frame start and the previous stamp become now.
    void BeginFrame(Game_FrameClock& clock);

private:
    void ShiftLengths(int32_t newest);
};

// The update rate: frames counted over the last two half seconds, as the title-bar
// information and system value 31 read it.
class Game_UpdateRateSampler {
public:
    int32_t rate = 0;
    // Counts one frame at `nowMs`.
    void CountFrame(int32_t nowMs);

private:
    int32_t halfStartMs_ = 0;
    int32_t counter_ = 0;
    // The counts of the last two half seconds, none yet: the first second reads lower.
    std::array<int32_t, 2> halves_{0, 0};
    int32_t halfIndex_ = 0;
    bool started_ = false;
};

extern Game_UpdateRateSampler UpdateRateSampler;
