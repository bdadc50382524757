// F4 in a running game on this target's window commands: each press makes the window one
// scale larger while the next one fits the work area, then maximises it, then goes back to
// scale 1. Windows sends the commands to a real window; elsewhere they go through the window
// service, played here by the headless window (a 1920 x 1080 display whose work area ends
// 40 pixels above the bottom, and a frame of 8, 31, 8, 8).
#include <gtest/gtest.h>

#include "mxlib/core/window_state.h"
#include "runtime/data/basic_info.h"
#include "runtime/shell/game_run_fixture.h"

namespace {

#ifndef _WIN32
using WindowSizeHotkeyRunTest = GameRunFixture;

TEST_F(WindowSizeHotkeyRunTest, F4GrowsByWholeScalesThenMaximisesThenReturnsToOne) {
    WriteGame();
    struct Step {
        int width, height;  // the client area after the press
        int32_t maximized;  // WindowMaximized
        double scale;       // the layer's scale (maximised: the 320 x 240 screen stretched into
                            // the client less a pixel)
    };
    // The work area is 1920 x 1040; a maximised client loses the frame: 1904 x 1001. Scale 5
    // (1600 x 1200) does not fit, so the fifth press maximises.
    const Step steps[] = {
        {640, 480, 0, 2.0}, {960, 720, 0, 3.0}, {1280, 960, 0, 4.0}, {1904, 1001, 1, 1000.0 / 240},
        {320, 240, 0, 1.0}, {640, 480, 0, 2.0},
    };
    GameMainFrameLimit = 4;
    bool checked = false;
    GameMainFrameHook = [&](Game_Application&) {
        if (checked) return;
        checked = true;
        ASSERT_EQ(WindowModeFlag, 1);
        if (BasicInfo.byteSettings.size() <= 22) BasicInfo.byteSettings.resize(23);
        BasicInfo.byteSettings[22] = 1;  // F4 allowed
        int width = 0, height = 0;
        Platform::Window().GetClientSize(width, height);
        ASSERT_EQ(width, 320);
        ASSERT_EQ(height, 240);
        for (const Step& step : steps) {
            SCOPED_TRACE(testing::Message() << step.width << " x " << step.height);
            InputState.f4Pressed = true;
            HandleTestPlayHotkeys();
            InputState.f4Pressed = false;
            ASSERT_EQ(MxLib::MessageLoopStep(), 0);
            Platform::Window().GetClientSize(width, height);
            EXPECT_EQ(width, step.width);
            EXPECT_EQ(height, step.height);
            EXPECT_EQ(WindowMaximized, step.maximized);
            double x = 0, y = 0;
            MxLib::WindowScaleGet(&x, &y);
            EXPECT_NEAR(x, step.scale, 1e-9);
        }
    };
    const int32_t savedMaximized = WindowMaximized;
    EXPECT_EQ(RunGame(""), 0) << Errors();
    EXPECT_TRUE(checked);
    WindowMaximized = savedMaximized;
}
#endif

}  // namespace
