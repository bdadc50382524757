#include "runtime/shell/startup_window.h"

#include <gtest/gtest.h>

#include "platform/headless.h"

namespace {

std::vector<Platform::ScriptedEvent> Script(const char* text) {
    std::vector<Platform::ScriptedEvent> events;
    std::string error;
    EXPECT_TRUE(Platform::ParseEventScript(text, events, error)) << error;
    return events;
}

TEST(StartupWindow, ClearsEveryFrameUntilClosed) {
    Platform::HeadlessPlatform headless;
    headless.clock.SetStepPerReadUs(100);
    headless.window.KeepFrames(100);
    headless.window.Script(Script("at 0 activate\nat 30 text x\nat 30 close\n"));
    const Startup::ClearWindowOptions options;
    EXPECT_EQ(Startup::RunClearWindow(headless.Services(), options), 0);

    EXPECT_FALSE(headless.window.IsOpen());
    EXPECT_EQ(headless.window.Title(), options.title);
    EXPECT_EQ(headless.window.PresentCount(), 30u) << "the close ends the loop before the next frame";
    for (const auto& frame : headless.window.Frames()) {
        ASSERT_EQ(frame.width, 640);
        ASSERT_EQ(frame.height, 480);
        ASSERT_EQ(std::count(frame.pixels.begin(), frame.pixels.end(), options.clearColor), 640 * 480);
    }
}

TEST(StartupWindow, PacesFramesJustOverTheFramePeriod) {
    Platform::HeadlessPlatform headless;
    headless.clock.SetStepPerReadUs(50);
    headless.window.KeepFrames(100);
    Startup::ClearWindowOptions options;
    options.maxFrames = 61;
    EXPECT_EQ(Startup::RunClearWindow(headless.Services(), options), 0);
    const auto& frames = headless.window.Frames();
    ASSERT_EQ(frames.size(), 61u);
    for (size_t i = 1; i < frames.size(); ++i) {
        const uint64_t gap = frames[i].presentedAtUs - frames[i - 1].presentedAtUs;
        EXPECT_GT(gap, Startup::kFramePeriodUs) << i;
        EXPECT_LT(gap, Startup::kFramePeriodUs + 500) << i;
    }
    // Most of the wait is slept, not spun.
    EXPECT_GE(headless.clock.Sleeps(), 60u);
}

TEST(StartupWindow, WaitForNextFrameReturnsAtOnceWhenLate) {
    Platform::HeadlessClock clock;
    clock.SetUs(100000);
    EXPECT_EQ(Startup::WaitForNextFrame(clock, 0), 100000u);
    EXPECT_EQ(clock.Sleeps(), 0u);
}

TEST(StartupWindow, ReportsAWindowThatCannotOpen) {
    Platform::HeadlessPlatform headless;
    headless.window.RefuseOpen(true);
    EXPECT_EQ(Startup::RunClearWindow(headless.Services(), {}), 1);
    ASSERT_EQ(headless.messageBox.ShownBoxes().size(), 1u);
    EXPECT_EQ(headless.messageBox.ShownBoxes()[0].kind, Platform::MessageBoxKind::Error);
    EXPECT_EQ(headless.window.PresentCount(), 0u);
}

}  // namespace
