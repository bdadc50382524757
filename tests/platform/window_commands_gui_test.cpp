// The caption commands on the real window system: a window maximised fills the maximised
// client size and comes back to its rectangle when restored. Windows sends them to any
// window; elsewhere they reach the layer's own window through its window service, and F4
// steps that window through its sizes.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include "mxlib/core/library.h"
#include "mxlib/core/window_hooks.h"
#include "mxlib/core/window_state.h"
#include "platform/window_commands.h"
#include "runtime/data/basic_info.h"
#include "runtime/shell/game_main.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/input_state.h"
#include "runtime/shell/test_play_hotkeys.h"
#include "support/dialog_probe.h"
#include "support/native_window_test.h"

namespace {

#ifdef _WIN32
// Makes a 200 x 150 window at 40, 30, maximises it and then restores it. The thread's messages are
// pumped after each command, so the window has handled it before its rectangle is read.
TEST(WindowCommandsGuiTest, MaximiseAndRestoreAWindow) {
    int32_t width = 0, height = 0;
    // The maximised client size must be known and positive, since it is the lower bound for the
    // maximised window's width.
    ASSERT_TRUE(Platform::MaximizedClientSize(width, height));
    EXPECT_GT(width, 0);
    EXPECT_GT(height, 0);
    const uintptr_t window = TestSupport::MakeOwnerWindow(40, 30, 200, 150);
    ASSERT_NE(window, 0u);
    int left = 0, top = 0, right = 0, bottom = 0;
    ASSERT_TRUE(TestSupport::WindowRectOf(window, left, top, right, bottom));
    Platform::WindowMaximize(window);
    TestSupport::PumpThreadMessages();
    int ml = 0, mt = 0, mr = 0, mb = 0;
    ASSERT_TRUE(TestSupport::WindowRectOf(window, ml, mt, mr, mb));
    // Only a lower bound is checked: the maximised width must reach at least the maximised client
    // width.
    EXPECT_GE(mr - ml, width);
    Platform::WindowRestore(window);
    TestSupport::PumpThreadMessages();
    int rl = 0, rt = 0, rr = 0, rb = 0;
    ASSERT_TRUE(TestSupport::WindowRectOf(window, rl, rt, rr, rb));
    // After restoring, only the left edge and the width are compared with the rectangle read
    // before maximising.
    EXPECT_EQ(rl, left);
    EXPECT_EQ(rr - rl, right - left);
    TestSupport::DestroyOwnerWindow(window);
}
#else
using namespace std::chrono_literals;

// The layer's window showing a 320 x 240 screen, with the game's message hook and F4's
// window commands as the player installs them.
class WindowSizeHotkeyGuiTest : public TestSupport::NativeWindowTest {
protected:
    // EnterNative may skip or fail, and SetUp then returns before touching any global state.
    void SetUp() override {
        EnterNative("gui_f4_");
        if (IsSkipped() || HasFatalFailure()) return;
        // Saves every global, hook and setting the test changes, so TearDown can write each back
        // from the same slot.
        saved_ = {ScreenWidth, ScreenHeight, WindowModeFlag, WindowMaximized};
        savedHooks_ = MxLib::WindowPartHooksGet();
        savedHost_ = TestPlayWindowHostInstalled();
        savedActions_ = TestPlayHotkeyActionsInstalled();
        savedBytes_ = BasicInfo.byteSettings;
        // byteSettings is grown to 23 entries when it is shorter, so that index 22, which allows
        // F4, can be written.
        if (BasicInfo.byteSettings.size() <= 22) BasicInfo.byteSettings.resize(23);
        BasicInfo.byteSettings[22] = 1;  // F4 allowed
        ScreenWidth = 320;
        ScreenHeight = 240;
        WindowModeFlag = 1;
        WindowMaximized = 0;
        // The main screen size hook always reports 320 x 240 and success, matching ScreenWidth and
        // ScreenHeight above.
        MxLib::WindowPartHooksGet().MainScreenSizeGet = [](int* w, int* h) {
            *w = 320;
            *h = 240;
            return 0;
        };
        // F4's actions, the message hook, the title and background running are all set before
        // LibraryStart.
        InstallTestPlayHotkeyActions();
        MxLib::MessageHookSet(&MainWindowHook);
        MxLib::WindowTitleSet(kTitle);
        MxLib::RunInBackgroundSet(1);
        // started_ is set only after a successful start, so TearDown stops only a library that
        // started.
        ASSERT_EQ(MxLib::LibraryStart(), 0);
        started_ = true;
        // Waits until the probe finds a window titled kTitle.
        ASSERT_TRUE(PumpUntil([&] { return probe_.Find(kTitle); })) << "no window";
    }
    void TearDown() override {
        // The library is stopped before its hooks and globals are written back, and LeaveNative
        // comes last.
        if (started_) MxLib::LibraryStop();
        if (installed_) {
            MxLib::MessageHookSet(nullptr);
            MxLib::WindowPartHooksGet() = savedHooks_;
            TestPlayWindowHostInstalled() = savedHost_;
            TestPlayHotkeyActionsInstalled() = savedActions_;
            BasicInfo.byteSettings = savedBytes_;
            ScreenWidth = saved_[0];
            ScreenHeight = saved_[1];
            WindowModeFlag = saved_[2];
            WindowMaximized = saved_[3];
        }
        LeaveNative();
    }
    // Runs the layer's messages until the condition holds (false after 20 s).
    template <typename Condition>
    bool PumpUntil(Condition condition) {
        // Each pass runs one message loop step and then sleeps 10 ms. A non-zero step result or
        // the 20 s deadline ends the wait with false.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!condition()) {
            if (MxLib::MessageLoopStep() != 0 || std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    static constexpr char kTitle[] = "F4 window size test";
    std::array<int32_t, 4> saved_{};
    MxLib::WINDOW_PART_HOOKS savedHooks_;
    TestPlayWindowHost savedHost_;
    TestPlayHotkeyActions savedActions_;
    std::vector<uint8_t> savedBytes_;
    bool started_ = false;
};

TEST_F(WindowSizeHotkeyGuiTest, F4GrowsTheWindowByWholeScalesThenMaximisesThenReturnsToOne) {
    int32_t fullWidth = 0, fullHeight = 0;
    ASSERT_TRUE(Platform::MaximizedClientSize(fullWidth, fullHeight));
    // Every scale whose next step (plus a hundredth) fits, then maximised, then scale 1.
    struct Size {
        int width, height;
        int32_t maximized;
    };
    std::vector<Size> expected;
    // Worked example on a 1366 x 768 maximised client: scale 2 needs 643.2 x 482.4 and fits, and
    // scale 3 needs 963.2 x 722.4 and fits. Scale 4 needs 962.4 in height and stops the loop. The
    // steps are therefore 640 x 480, 960 x 720, maximised 1366 x 768, then 320 x 240.
    for (int scale = 2; 320 * (scale + 0.01) <= fullWidth && 240 * (scale + 0.01) <= fullHeight; ++scale)
        expected.push_back({320 * scale, 240 * scale, 0});
    ASSERT_FALSE(expected.empty()) << "a display of at least 643 x 483 is needed: " << fullWidth << " x " << fullHeight;
    expected.push_back({fullWidth, fullHeight, 1});
    expected.push_back({320, 240, 0});
    int width = 0, height = 0;
    // The first press must start from the 320 x 240 client.
    ASSERT_TRUE(PumpUntil([&] { return probe_.ClientSize(width, height) && width == 320 && height == 240; }))
        << width << " x " << height;
    for (const Size& step : expected) {
        SCOPED_TRACE(testing::Message() << step.width << " x " << step.height);
        // F4 is held for exactly one HandleTestPlayHotkeys call, so each step makes a single size
        // change.
        InputState.f4Pressed = true;
        HandleTestPlayHotkeys();
        InputState.f4Pressed = false;
        // WindowMaximized is checked right after the handler, while the client size is polled
        // until the window system has applied it.
        EXPECT_EQ(WindowMaximized, step.maximized);
        EXPECT_TRUE(PumpUntil([&] {
            return probe_.ClientSize(width, height) && width == step.width && height == step.height;
        })) << width
            << " x " << height;
    }
}
#endif

}  // namespace
