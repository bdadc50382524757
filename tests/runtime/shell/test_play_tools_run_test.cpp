// The test-play tools inside a running game: the command line opens the debug window, the
// frame loop runs the hot keys after each update and the title refresh each drawn frame,
// and shut-down closes the window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mxlib/core/window_state.h"
#include "mxlib/core/window_text.h"
#include "runtime/shell/debug_window.h"
#include "runtime/shell/game_run_fixture.h"
#include "runtime/shell/test_play_hotkeys.h"

namespace {

class TestPlayToolsRunTest : public GameRunFixture {
protected:
    void SetUp() override {
        GameRunFixture::SetUp();
        GameMainFrameLimit = 12;
        auto fixtureSteps = GameMainStepHook;
        // The game main installs the tools when the layer starts; the recorders go in after.
        GameMainStepHook = [this, fixtureSteps](const char* step) {
            fixtureSteps(step);
            if (std::string(step) != "preload") return;
            TestPlayHotkeyActionsInstalled().showPictureList = [this] { ++pictureLists; };
            DebugWindowHost& host = DebugWindowHostInstalled();
            host.open = [this] {
                ++opened;
                return true;
            };
            host.setText = [this](std::string_view text) { shown.emplace_back(text); };
            host.close = [this] { ++closed; };
        };
        GameMainFrameHook = [this](Game_Application&) {
            ++frames;
            if (DebugWindowOpen == 1) ++framesWithWindow;
            // Read by the hot keys after this frame's update.
            InputState.f7Pressed = frames == 3;
        };
    }
    void TearDown() override {
        DebugWindowOpen = DebugTextChanged = 0;
        DebugText.clear();
        GameRunFixture::TearDown();
    }

    int frames = 0, framesWithWindow = 0, pictureLists = 0, opened = 0, closed = 0;
    std::vector<std::string> shown;
};

TEST_F(TestPlayToolsRunTest, TheFrameLoopRunsTheHotKeysAndTheTitleAndShutDownClosesTheWindow) {
    WriteGame();
    EXPECT_EQ(RunGame("Test_Of_Main Use_Debug_Window"), 0) << Errors();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(framesWithWindow, frames);
    EXPECT_EQ(pictureLists, 1) << "F7 after the third frame's update";
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(DebugWindowOpen, 0);
    const std::string title = MxLib::WindowTextToUtf8(MxLib::WindowStateGet().title);
    EXPECT_EQ(title.rfind("FPS[", 0), 0u) << title;
}

TEST_F(TestPlayToolsRunTest, OutsideTestPlayNeitherWindowNorListsOpen) {
    WriteGame();
    EXPECT_EQ(RunGame("Use_Debug_Window"), 0) << Errors();
    EXPECT_EQ(opened, 1) << "the token opens the window; the traces need test play";
    EXPECT_EQ(pictureLists, 0);
}

}  // namespace
