/*
 * Tests how the runtime confines the mouse to the main window through the headless window's cursor
 * clip, and how the error box waits on the input state. The fixture fakes a windowed main window
 * over a 640 x 480 game screen and restores the globals it touches when each test ends. The clip
 * tests call Runtime.ConfineMouse or Runtime.FrameUpdate, then compare the headless window's
 * clip-call count and its last clip against the expected ones. The last test installs error box
 * hooks whose wait step presses Z on the third wait and ticks the fixture, so ErrorBox returns
 * once decide registers.
 */
#include <gtest/gtest.h>

#include "mxlib/core/window_state.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/input_state.h"
#include "runtime/shell/input_test_fixture.h"
#include "shell_test_fixture.h"

namespace {

using Clip = Platform::HeadlessWindow::CursorClip;

// The main window open at (100, 50) on the screen, shown at 1.5 times the game's size.
class ConfineMouseTest : public ShellTestSupport::ShellTest {
protected:
    // The client rect spans 960 x 720, which is 640 x 1.5 by 480 x 1.5, so the clip over the whole
    // rect also matches the scaled game screen.
    void SetUp() override {
        ShellTest::SetUp();
        MxLib::WINDOW_STATE& w = MxLib::WindowStateGet();
        w.mainWindow = 1;
        w.windowMode = 1;
        w.clientRect = MxLib::WindowRect{100, 50, 1060, 770};
        w.scaleX = w.scaleY = 1.5;
        ScreenWidth = 640;
        ScreenHeight = 480;
    }
    // The kept members are set when the fixture is built, before SetUp writes 640 x 480, so they
    // hold the sizes other tests expect. WindowModeFlag goes back to 1 because the cases change
    // it.
    void TearDown() override {
        MxLib::WindowStateReset();
        WindowModeFlag = 1;
        ScreenWidth = keptWidth_;
        ScreenHeight = keptHeight_;
        ScreenScale = keptScale_;
        ShellTest::TearDown();
    }
    Platform::HeadlessWindow& window() { return platform_.window; }

private:
    // The game's screen as other tests of the process find it.
    const int32_t keptWidth_ = ScreenWidth;
    const int32_t keptHeight_ = ScreenHeight;
    const int32_t keptScale_ = ScreenScale;
};

TEST_F(ConfineMouseTest, TheSwitchTheSettingAndTheWindowModeDecideTheClip) {
    const Clip clipped{true, 100, 50, 1060, 770};
    const Clip released{};
    struct {
        const char* what;
        int32_t windowMode, setting, storedSwitch, argument;
        int32_t switchAfter;
        Clip clip;
    } cases[] = {
        {"on", 1, 1, 1, -1, 1, clipped},
        {"-1 keeps the stored switch off", 1, 1, 0, -1, 0, released},
        {"5 is clamped to 1", 1, 1, 0, 5, 1, clipped},
        {"-7 is clamped to 0", 1, 1, 1, -7, 0, released},
        {"0 switches it off", 1, 1, 1, 0, 0, released},
        {"no setting", 1, 0, 1, 1, 1, released},
        {"any setting but 0", 1, 3, 1, 1, 1, clipped},
        {"full screen never clips", 0, 1, 1, 1, 1, released},
        {"the second full-screen mode clips", -1, 1, 1, 1, 1, clipped},
    };
    // Each case expects exactly one more clip call, so ConfineMouse calls the window even when it
    // only releases the cursor.
    for (const auto& c : cases) {
        WindowModeFlag = c.windowMode;
        Runtime.mouseConfinementSetting = c.setting;
        Runtime.mouseConfinementSwitch = c.storedSwitch;
        const int calls = window().ClipCursorCalls();
        Runtime.ConfineMouse(c.argument);
        EXPECT_EQ(Runtime.mouseConfinementSwitch, c.switchAfter) << c.what;
        EXPECT_EQ(window().ClipCursorCalls(), calls + 1) << c.what;
        EXPECT_EQ(window().LastCursorClip(), c.clip) << c.what;
    }
}

TEST_F(ConfineMouseTest, TheClipFollowsTheScreenSizeAndScaleTruncated) {
    Runtime.mouseConfinementSetting = 1;
    ScreenWidth = 320;
    ScreenHeight = 240;
    MxLib::WindowStateGet().scaleX = 1.999;
    MxLib::WindowStateGet().scaleY = 1.0;
    MxLib::WindowStateGet().clientRect = MxLib::WindowRect{-20, 7, 620, 247};
    // The width is 320 x 1.999 = 639.68, truncated to 639, and the height is 240 x 1.0 = 240. The
    // clip therefore ends at left + 639 and top + 240, not at the client rect's 620 and 247.
    Runtime.ConfineMouse(1);
    EXPECT_EQ(window().LastCursorClip(), (Clip{true, -20, 7, -20 + 639, 7 + 240}));
}

TEST_F(ConfineMouseTest, TheFrameUpdateAppliesItAgainOnlyWhileTheWindowIsActive) {
    Runtime.mouseConfinementSetting = 1;
    MxLib::WindowStateGet().active = 0;
    Runtime.FrameUpdate(1);
    EXPECT_EQ(window().ClipCursorCalls(), 0);
    MxLib::WindowStateGet().active = 1;
    Runtime.FrameUpdate(1);
    EXPECT_EQ(window().ClipCursorCalls(), 1);
    EXPECT_TRUE(window().LastCursorClip().clip);
    EXPECT_EQ(Runtime.mouseConfinementSwitch, 1) << "-1 keeps the switch";
    // Once the window is marked destroyed, ConfineMouse makes no clip call at all, so the count
    // stays at 1.
    MxLib::WindowStateGet().windowDestroyed = 1;
    Runtime.ConfineMouse(1);
    EXPECT_EQ(window().ClipCursorCalls(), 1) << "no window, no clip";
}

// ---- the error box waits on the input state ------------------------------------------------

using InputStateTest::InputStateFixture;

TEST_F(InputStateFixture, TheErrorBoxPollsTheInputStateUntilDecideIsPressed) {
    StartDevices();
    Runtime = Game_Runtime();
    Runtime.runState = 1;
    ErrorBoxGameStarted = true;
    ErrorBoxHooksInstalled() = ErrorBoxHooks();
    InstallInputErrorBoxHooks();
    ErrorBoxHooks& hooks = ErrorBoxHooksInstalled();
    // The hooks are lambdas without captures, so the counter and the fixture reach them through
    // statics, which are reset on every run.
    static int waits = 0;
    static InputStateFixture* self = nullptr;
    waits = 0;
    self = this;
    hooks.pumpMessages = [] { return waits > 100; };  // ends the box should it never close
    hooks.wait = [](int32_t) {
        ++waits;
        if (waits == 3) self->devices().SetKey(InputStateTest::kVkZ, true);
        self->Tick();
    };
    ErrorBox(false, "title", "message", "");
    EXPECT_EQ(waits, 3) << "closed by the decide pressed after the third wait";
    EXPECT_EQ(Runtime.runState, 1);
    EXPECT_TRUE(InputState.decidePressed);

    // Z has stayed down since the third wait. With F11 pressed now, decide reads as held but not
    // newly pressed.
    Key(0x7A, true);  // F11
    Poll();
    const ErrorBoxInput input = ErrorBoxInputFromState(InputState);
    EXPECT_TRUE(input.hotKeyDown);
    EXPECT_FALSE(input.decidePressed);
    EXPECT_TRUE(input.decideHeld);
    // The hooks, the started flag and Runtime are reset so that later tests in the process start
    // from defaults.
    ErrorBoxHooksInstalled() = ErrorBoxHooks();
    ErrorBoxGameStarted = false;
    Runtime = Game_Runtime();
}

}  // namespace
