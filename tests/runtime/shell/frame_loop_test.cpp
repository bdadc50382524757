#include "runtime/shell/frame_loop.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Time moves only by waits, pumps and the work the test says a frame takes.
class FakeFrameClock final : public Game_FrameClock {
public:
    int64_t us = 1000000;
    int64_t pumpCostUs = 40;
    int64_t pumps = 0;
    int64_t endAfterPumps = -1;
    std::vector<int32_t> waits;

    int32_t NowMs() override { return int32_t(us / 1000); }
    int64_t NowUs() override { return us; }
    void WaitMs(int32_t ms) override {
        waits.push_back(ms);
        us += int64_t(ms) * 1000;
    }
    bool PumpEnded() override {
        us += pumpCostUs;
        ++pumps;
        return endAfterPumps >= 0 && pumps >= endAfterPumps;
    }
};

struct PacedFrame {
    int64_t startUs;
    bool drawn;
};

struct PaceRun {
    int32_t frameStep = 1;
    float drawRate = 1.0f;
    std::function<int32_t(int)> rate = [](int) { return 60; };
    std::function<int64_t(int)> workUs = [](int) { return int64_t(4000); };
    std::function<int32_t(int)> adjustment = [](int) { return 0; };
};

std::vector<PacedFrame> Pace(FakeFrameClock& clock, const PaceRun& run, int frames) {
    Game_FramePacer pacer;
    pacer.Start(clock, run.frameStep);
    pacer.previousStampUs = clock.NowUs();
    std::vector<PacedFrame> out;
    bool presented = false;
    for (int i = 0; i < frames; ++i) {
        int32_t adjustment = run.adjustment(i);
        if (!pacer.Pace(clock, run.rate(i), run.drawRate, presented, adjustment)) break;
        pacer.BeginFrame(clock);
        out.push_back({clock.NowUs(), pacer.drawThisFrame});
        presented = pacer.drawThisFrame;
        if (presented) pacer.drawAccumulator = 0.0f;  // drawing resets it
        clock.us += run.workUs(i);
    }
    return out;
}

TEST(FramePacing, FrameTimesFollowTheFrameStep) {
    Game_FramePacer pacer;
    FakeFrameClock clock;
    pacer.Start(clock, 1);
    EXPECT_EQ(pacer.baseFrameTimeMs, 17);
    EXPECT_EQ(pacer.threeFrameTimeMs, 50);
    pacer.Start(clock, 2);
    EXPECT_EQ(pacer.baseFrameTimeMs, 33);
    EXPECT_EQ(pacer.threeFrameTimeMs, 100);
    EXPECT_EQ(pacer.lastLengthsMs[2], 33);
    EXPECT_EQ(pacer.frameStartMs, clock.NowMs());
}

TEST(FramePacing, PrecisePathStartsFramesJustOverTheFramePeriod) {
    for (const int32_t rate : {60, 54}) {
        FakeFrameClock clock;
        PaceRun run;
        run.rate = [rate](int) { return rate; };
        const auto frames = Pace(clock, run, 120);
        ASSERT_EQ(frames.size(), 120u);
        for (size_t i = 1; i < frames.size(); ++i) {
            const int64_t gap = frames[i].startUs - frames[i - 1].startUs;
            EXPECT_GT(gap, kPreciseFramePeriodUs) << rate << " frame " << i;
            EXPECT_LE(gap, kPreciseFramePeriodUs + clock.pumpCostUs * 2) << rate << " frame " << i;
            EXPECT_TRUE(frames[i].drawn);
        }
        // Most of the frame is waited in milliseconds, the rest spun.
        EXPECT_GE(clock.waits.size(), 100u);
    }
}

TEST(FramePacing, FrameSkipDrawsEverySecondOrFourthFrame) {
    for (const auto& [rate, every] : {std::pair{1.0f, 1}, std::pair{0.5f, 2}, std::pair{0.25f, 4}}) {
        FakeFrameClock clock;
        PaceRun run;
        run.drawRate = rate;
        const auto frames = Pace(clock, run, 40);
        for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].drawn, (i + 1) % size_t(every) == 0) << i;
    }
}

TEST(FramePacing, AWaitAdjustmentDelaysTheNextFrameOnThePrecisePath) {
    FakeFrameClock clock;
    PaceRun run;
    run.adjustment = [](int i) { return i == 10 ? 500 : 0; };
    const auto frames = Pace(clock, run, 12);
    const int64_t gap = frames[10].startUs - frames[9].startUs;
    EXPECT_GE(gap, 500000 + 12000);
    EXPECT_LE(gap, 516000 + 1000);
    EXPECT_LE(frames[11].startUs - frames[10].startUs, kPreciseFramePeriodUs + 100);
}

// The adjustment and the frame's target add as 32-bit integers do: past the largest value the
// sum wraps below 0 and the frame waits nothing more.
TEST(FramePacing, AWaitAdjustmentNearTheLargestValueWraps) {
    for (const int32_t adjustment : {INT32_MAX, INT32_MAX - 5}) {
        FakeFrameClock clock;
        PaceRun run;
        run.adjustment = [adjustment](int i) { return i == 10 ? adjustment : 0; };
        const auto frames = Pace(clock, run, 12);
        ASSERT_EQ(frames.size(), 12u);
        EXPECT_LE(frames[10].startUs - frames[9].startUs, kPreciseFramePeriodUs + 100) << adjustment;
    }
}

TEST(FramePacing, CatchUpKeepsTheAverageFrameLengthBelow54) {
    for (const int32_t step : {1, 2}) {
        FakeFrameClock clock;
        PaceRun run;
        run.frameStep = step;
        run.rate = [](int) { return 53; };
        const auto frames = Pace(clock, run, 91);
        ASSERT_EQ(frames.size(), 91u);
        const double meanMs = double(frames.back().startUs - frames.front().startUs) / 90.0 / 1000.0;
        EXPECT_NEAR(meanMs, 16.67 * step, 0.5) << step;
        for (const auto& frame : frames) EXPECT_TRUE(frame.drawn);
    }
}

TEST(FramePacing, LateFramesSkipDrawingButNeverTwiceInARow) {
    FakeFrameClock clock;
    PaceRun run;
    run.rate = [](int) { return 30; };
    run.workUs = [](int) { return int64_t(40000); };  // every frame takes too long
    const auto frames = Pace(clock, run, 40);
    int drawn = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        EXPECT_FALSE(!frames[i].drawn && !frames[i - 1].drawn) << "two undrawn frames at " << i;
        drawn += frames[i].drawn;
    }
    EXPECT_GE(drawn, 15);
    EXPECT_LE(drawn, 25) << "about every second frame is drawn";
    // Frames follow one another without waits while late.
    EXPECT_LE(frames[20].startUs - frames[19].startUs, 40000 + 200);
}

TEST(FramePacing, ALongStallIsCaughtUpWithoutRunawayWaits) {
    FakeFrameClock clock;
    PaceRun run;
    run.rate = [](int i) { return i < 20 ? 60 : 20; };
    run.workUs = [](int i) { return i == 25 ? int64_t(3000000) : int64_t(3000); };
    const auto frames = Pace(clock, run, 60);
    ASSERT_EQ(frames.size(), 60u);
    // After the stall the loop runs on: within a few frames it is back at frame pace and
    // draws again.
    for (size_t i = 30; i < frames.size(); ++i) {
        const int64_t gap = frames[i].startUs - frames[i - 1].startUs;
        EXPECT_LE(gap, 60000) << i;
    }
    EXPECT_TRUE(frames.back().drawn);
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_FALSE(!frames[i].drawn && !frames[i - 1].drawn) << i;
}

TEST(FramePacing, TheMessagePumpEndsTheLoopOnlyAtAFrameTurn) {
    // The end reported by each pump in turn: at a frame's turn the loop returns there; in the
    // precise wait the frame runs whole (flip, update, a save in it) and the next turn returns.
    int endsInsideAWait = 0;
    for (int64_t endPump = 1; endPump <= 60; ++endPump) {
        FakeFrameClock clock;
        clock.endAfterPumps = endPump;
        Game_FramePacer pacer;
        pacer.Start(clock, 1);
        pacer.previousStampUs = clock.NowUs();
        int32_t adjustment = 0;
        bool ranAfterTheEnd = false;
        int64_t pumpsOfLastTurn = 0;
        for (int frame = 0; frame < 100; ++frame) {
            const int64_t before = clock.pumps;
            const bool runs = pacer.Pace(clock, 60, 1.0f, true, adjustment);
            pumpsOfLastTurn = clock.pumps - before;
            if (!runs) break;
            if (clock.pumps >= endPump) {
                EXPECT_FALSE(ranAfterTheEnd) << endPump << ": a second frame after the end";
                EXPECT_TRUE(pacer.drawThisFrame) << endPump;
                ranAfterTheEnd = true;
            }
            pacer.BeginFrame(clock);
            clock.us += 4000;
        }
        EXPECT_EQ(pumpsOfLastTurn, 1) << endPump << ": the loop returns at the turn's own pump";
        EXPECT_EQ(clock.pumps, ranAfterTheEnd ? endPump + 1 : endPump) << endPump;
        endsInsideAWait += ranAfterTheEnd;
    }
    EXPECT_GT(endsInsideAWait, 40) << "most pumps of a frame are the wait's";
}

TEST(UpdateRate, CountsTheLastTwoHalfSeconds) {
    EXPECT_EQ(Game_UpdateRateSampler().rate, 0) << "nothing counted yet";
    Game_UpdateRateSampler first;
    for (int32_t i = 0; i < 31; ++i) first.CountFrame(i * 1000 / 60);
    EXPECT_EQ(first.rate, 31) << "the first half second alone";
    // Frame times in ms as (first, step, count) runs, one after another.
    struct Run {
        int32_t first, step, count;
    };
    const struct {
        const char* name;
        std::vector<Run> runs;
        int32_t rate;
    } rows[] = {
        {"50 a second", {{0, 20, 120}}, 50},
        // A half closes on the first frame 500 ms after its start, that frame counted in
        // it, and the next half starts there: 0 to 500 and 500 to 1000 hold 6 and 5.
        {"10 a second", {{0, 100, 11}}, 11},
        {"50, then 17 ms frames", {{0, 20, 120}, {2400, 17, 120}}, 60},
        // The half that a stall closes holds the frames seen before it and the first after.
        {"a stall", {{0, 20, 120}, {2400, 17, 120}, {2400 + 119 * 17 + 5000, 1, 1}}, 54},
    };
    for (const auto& row : rows) {
        Game_UpdateRateSampler sampler;
        for (const Run& run : row.runs)
            for (int32_t i = 0; i < run.count; ++i) sampler.CountFrame(run.first + i * run.step);
        EXPECT_EQ(sampler.rate, row.rate) << row.name;
    }
    Game_UpdateRateSampler sixty;
    for (int32_t i = 0; i < 600; ++i) sixty.CountFrame(i * 1000 / 60);
    EXPECT_EQ(sixty.rate, 60);
}

}  // namespace
