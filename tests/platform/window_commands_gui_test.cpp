// The caption commands on the real window system (Windows sends them, Linux leaves them to the
// window manager): a window maximised fills the maximised client size and comes back to its
// rectangle when restored.
#include <gtest/gtest.h>

#include "platform/window_commands.h"
#include "support/dialog_probe.h"

namespace {

TEST(WindowCommandsGuiTest, MaximiseAndRestoreAWindow) {
    int32_t width = 0, height = 0;
#ifndef _WIN32
    // Linux sends no caption commands: the window manager owns them, and there is no size to give.
    EXPECT_FALSE(Platform::MaximizedClientSize(width, height));
    return;
#endif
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
    EXPECT_GE(mr - ml, width);
    Platform::WindowRestore(window);
    TestSupport::PumpThreadMessages();
    int rl = 0, rt = 0, rr = 0, rb = 0;
    ASSERT_TRUE(TestSupport::WindowRectOf(window, rl, rt, rr, rb));
    EXPECT_EQ(rl, left);
    EXPECT_EQ(rr - rl, right - left);
    TestSupport::DestroyOwnerWindow(window);
}

}  // namespace
