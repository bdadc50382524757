/*
 * Paces the game's frames against the layer's clock and measures the update rate. LayerClock
 * adapts the library's clock and message pump to Game_FrameClock, so the pacer can run against
 * another clock. Start seeds the pacer's frame lengths. BeginFrame stamps the start of a frame
 * that Pace later measures against. Pace then waits, decides drawThisFrame, and returns false once
 * the pump has ended. The sampler adds up the frames counted in two alternating half-second
 * windows.
 */
#include "runtime/shell/frame_loop.h"

#include <algorithm>

#include "mxlib/core/clock.h"
#include "mxlib/core/library.h"
#include "runtime/events/event_arithmetic.h"

Game_UpdateRateSampler UpdateRateSampler;

namespace {

constexpr int32_t kPacerTargetMs = 16;
constexpr int32_t kSamplerHalfMs = 500;

class LayerClock final : public Game_FrameClock {
public:
    int32_t NowMs() override { return MxLib::ClockMs(); }
    int64_t NowUs() override { return int64_t(MxLib::ClockUs()); }
    void WaitMs(int32_t ms) override { MxLib::ClockWaitMs(ms); }
    bool PumpEnded() override { return MxLib::MessageLoopStep() != 0; }
    // Sleeps most of the way instead of spinning on the pump: an idle screen costs next to
    // nothing between frames.
    bool WaitPastUs(int64_t us) override {
        // A non-zero result from the wait counts as an end without pumping; otherwise one pump
        // step decides.
        if (MxLib::ClockWaitUntilUs(uint64_t(us + 1)) != 0) return true;
        return MxLib::MessageLoopStep() != 0;
    }
};

}  // namespace

Game_FrameClock& LayerFrameClock() {
    static LayerClock clock;
    return clock;
}

float DrawRateForSkip(int32_t level) {
    // The rate is added to drawAccumulator on each Pace call, so level 1 reaches 1.0 every second
    // frame and level 2 or more every fourth.
    return level <= 0 ? 1.0f : level == 1 ? 0.5f : 0.25f;
}

int32_t FrameTimeMs(int32_t frameStep, int32_t frames) {
    // For example, frameStep 1 gives 16.6 + 0.5 truncated to 17 ms for one frame, and 49.8 + 0.5
    // truncated to 50 ms for three.
    return int32_t(double(frameStep) * 16.6 * double(frames) + 0.5);
}

void Game_FramePacer::Start(Game_FrameClock& clock, int32_t frameStep) {
    drawAccumulator = 0.0f;
    frameStartMs = clock.NowMs();
    baseFrameTimeMs = frameTimeMs = FrameTimeMs(frameStep, 1);
    // The history starts full so that the first three-frame sums are not short by a missing
    // length.
    lastLengthsMs.fill(baseFrameTimeMs);
    threeFrameTimeMs = FrameTimeMs(frameStep, 3);
    lateCounter = 0;
    latenessMs = 0;
    pumpEndSeen = false;
}

void Game_FramePacer::ShiftLengths(int32_t newest) {
    lastLengthsMs[2] = lastLengthsMs[1];
    lastLengthsMs[1] = lastLengthsMs[0];
    lastLengthsMs[0] = newest;
}

bool Game_FramePacer::Pace(Game_FrameClock& clock, int32_t updateRate, float drawRate, bool previousPresented,
                           int32_t& waitAdjustmentMs) {
    // An end seen during an earlier spin lets that frame finish, and the next call returns false
    // here.
    if (clock.PumpEnded() || pumpEndSeen) return false;
    drawThisFrame = false;
    drawAccumulator += drawRate;
    if (updateRate >= kPreciseUpdateRate) {
        ShiftLengths(clock.NowMs() - frameStartMs);
        // A game may add any adjustment: the sum wraps as 32-bit integers do.
        const int32_t wait = std::max(0, EventSub(EventAdd(waitAdjustmentMs, kPacerTargetMs), lastLengthsMs[0]));
        if (wait > 0) clock.WaitMs(wait);
        // An end seen in the spin still lets this frame run whole (a parallel event may save
        // in it); the next frame's turn returns.
        if (clock.WaitPastUs(previousStampUs + kPreciseFramePeriodUs)) pumpEndSeen = true;
        latenessMs = 0;
        waitAdjustmentMs = 0;
        drawThisFrame = drawAccumulator >= 1.0f;
        return true;
    }
    const int32_t now = clock.NowMs();
    const int32_t over = now - frameTimeMs - frameStartMs;
    // After a presented frame only positive overshoot accumulates; otherwise lateness restarts
    // from this frame's overshoot, which may be negative.
    latenessMs = previousPresented ? latenessMs + std::max(0, over) : over;
    ShiftLengths(now - frameStartMs);
    if (latenessMs > 0) {
        ++lateCounter;
        // A single late frame never draws; the second late frame in a row may draw and clears the
        // lateness.
        if (lateCounter >= 2) {
            drawThisFrame = drawAccumulator >= 1.0f;
            lateCounter = 0;
            latenessMs = 0;
        }
        // A positive adjustment first pays off the lateness, and only what remains is waited.
        if (waitAdjustmentMs >= 1) {
            if (waitAdjustmentMs >= latenessMs) {
                waitAdjustmentMs -= latenessMs;
                latenessMs = 0;
                clock.WaitMs(waitAdjustmentMs);
                waitAdjustmentMs = 0;
            } else {
                latenessMs -= waitAdjustmentMs;
                waitAdjustmentMs = 0;
            }
        }
        return true;
    }
    if (previousPresented) {
        // Tops the last three lengths up to three frame times: for example 50 - (17 + 17 + 10)
        // waits 6 ms.
        const int32_t wait =
            std::max(0, threeFrameTimeMs - (lastLengthsMs[0] + lastLengthsMs[1] + lastLengthsMs[2]));
        if (wait > 0) clock.WaitMs(wait);
        lastLengthsMs[0] += wait;
        // The wait is charged to the adjustment, which can go negative.
        waitAdjustmentMs -= wait;
    }
    lateCounter = 0;
    drawThisFrame = drawAccumulator >= 1.0f;
    if (waitAdjustmentMs >= 1) {
        clock.WaitMs(waitAdjustmentMs);
        waitAdjustmentMs = 0;
    }
    return true;
}

void Game_FramePacer::BeginFrame(Game_FrameClock& clock) {
    frameStartMs = clock.NowMs();
    previousStampUs = clock.NowUs();
}

void Game_UpdateRateSampler::CountFrame(int32_t nowMs) {
    if (!started_) {
        started_ = true;
        halfStartMs_ = nowMs;
    }
    // The frame that closes a half counts in it, and the next half starts from that frame.
    ++counter_;
    // With 500 ms halves, the two stored halves together give roughly the frames counted over the
    // last second.
    if (nowMs - halfStartMs_ >= kSamplerHalfMs) {
        halves_[size_t(halfIndex_)] = counter_;
        halfIndex_ = (halfIndex_ + 1) % 2;
        counter_ = 0;
        halfStartMs_ = nowMs;
    }
    rate = halves_[0] + halves_[1];
}
