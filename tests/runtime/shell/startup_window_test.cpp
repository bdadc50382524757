/*
 * Drives Startup::RunClearWindow on the headless platform through WindowFixture. A scripted window
 * ends the loop, and the headless clock advances a set step on every read, which makes frame
 * timing measurable. The tests check the frames presented and their size and colour, and that the
 * layer is started and stopped (seen through the log and the library state). They also check the
 * paced gap between frames with its sleeps, and the error path when the window cannot open.
 */
#include "runtime/shell/startup_window.h"

#include <gtest/gtest.h>

#include "mxlib/core/window_fixture.h"
#include "platform/headless.h"

namespace {

// The start-up window runs the layer over the headless platform, in a folder of its own.
using StartupWindow = WindowTest::WindowFixture;

TEST_F(StartupWindow, ClearsEveryFrameUntilClosed) {
    platform_.clock.SetStepPerReadUs(100);
    window().KeepFrames(100);
    Script("at 0 activate\nat 30 text x\nat 30 close\n");
    const Startup::ClearWindowOptions options;
    EXPECT_EQ(Startup::RunClearWindow(options), 0);

    EXPECT_FALSE(window().IsOpen());
    EXPECT_EQ(window().Title(), options.title);
    // With the close scripted at 30, exactly 30 presents happen.
    EXPECT_EQ(window().PresentCount(), 30u) << "the close ends the loop before the next frame";
    for (const auto& frame : window().Frames()) {
        ASSERT_EQ(frame.width, Startup::kScreenWidth);
        ASSERT_EQ(frame.height, Startup::kScreenHeight);
        // Every pixel of each 640x480 frame must equal the clear colour.
        ASSERT_EQ(std::count(frame.pixels.begin(), frame.pixels.end(), options.clearColor), 640 * 480);
    }
    // The layer was started and stopped around the frames.
    EXPECT_TRUE(LogHas("DArorizの初期化処理終了"));
    EXPECT_FALSE(MxLib::LibSystemStateGet().initialised);
}

TEST_F(StartupWindow, PacesFramesJustOverTheFramePeriod) {
    platform_.clock.SetStepPerReadUs(50);
    window().KeepFrames(100);
    Startup::ClearWindowOptions options;
    // 61 frames give 60 gaps to measure.
    options.maxFrames = 61;
    EXPECT_EQ(Startup::RunClearWindow(options), 0);
    const auto& frames = window().Frames();
    ASSERT_EQ(frames.size(), 61u);
    for (size_t i = 1; i < frames.size(); ++i) {
        const uint64_t gap = frames[i].presentedAtUs - frames[i - 1].presentedAtUs;
        // Each gap lies above kFramePeriodUs but within 500 us of it; the clock moves 50 us per
        // read, so the overshoot stays small.
        EXPECT_GT(gap, Startup::kFramePeriodUs) << i;
        EXPECT_LT(gap, Startup::kFramePeriodUs + 500) << i;
    }
    // Most of the wait is slept, not spun.
    EXPECT_GE(platform_.clock.Sleeps(), 60u);
}

TEST(StartupWindowWait, ReturnsAtOnceWhenLate) {
    Platform::HeadlessClock clock;
    // The clock is at 100000 us and 0 is passed as the frame time, so the deadline is long past:
    // the current time comes straight back and no sleep is counted.
    clock.SetUs(100000);
    EXPECT_EQ(Startup::WaitForNextFrame(clock, 0), 100000u);
    EXPECT_EQ(clock.Sleeps(), 0u);
}

TEST_F(StartupWindow, ReportsAWindowThatCannotOpen) {
    // A window that refuses to open makes RunClearWindow return 1 after exactly one error box,
    // with no frame presented.
    window().RefuseOpen(true);
    EXPECT_EQ(Startup::RunClearWindow({}), 1);
    ASSERT_EQ(platform_.messageBox.ShownBoxes().size(), 1u);
    EXPECT_EQ(platform_.messageBox.ShownBoxes()[0].kind, Platform::MessageBoxKind::Error);
    EXPECT_EQ(window().PresentCount(), 0u);
    EXPECT_TRUE(LogHas("DArorizの初期化処理失敗"));
}

}  // namespace
