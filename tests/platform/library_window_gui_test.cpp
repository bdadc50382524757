// The layer's window on this target's real window system (a display is needed).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "mxlib/core/clipboard.h"
#include "mxlib/core/library.h"
#include "mxlib/core/log.h"
#include "mxlib/core/window_state.h"
#include "mxlib/file/code_page.h"
#include "mxlib/graphics/screen_mode.h"
#include "mxlib/input/char_buffer.h"
#include "mxlib/input/input_system.h"
#include "mxlib/input/key_input.h"
#include "platform/services.h"
#include "support/native_window_test.h"

namespace {

using namespace MxLib;
using namespace std::chrono_literals;

template <typename Condition>
bool PumpUntil(std::chrono::milliseconds timeout, Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class NativeGuiTest : public TestSupport::NativeWindowTest {
protected:
    void SetUp() override { EnterNative("gui_test_"); }
    void TearDown() override { LeaveNative(); }

    // A resizable window of style mode 7 with the title, running in the background (a
    // window system without a window manager may never give it focus), shown.
    void StartResizableWindow(const std::string& title) {
        ASSERT_EQ(WindowTitleSet(title.c_str()), 0);
        ASSERT_EQ(WindowStyleModeSet(7), 0);
        ASSERT_EQ(WindowResizableSet(1, 1), 0);
        RunInBackgroundSet(1);
        ASSERT_EQ(LibraryStart(), 0);
        ASSERT_TRUE(PumpUntil(20s, [&] { return MessageLoopStep() != 0 || probe_.Find(title); }));
    }
};

TEST_F(NativeGuiTest, WindowHasTheScaledSizeAndTitleAndEndsOnClose) {
    const std::string title = "MxLib ウインドウ test";
    ASSERT_EQ(WindowTitleSet(title.c_str()), 0);
    ASSERT_EQ(WindowScaleSet(1.5, 0), 0);
    // A window system without a window manager may never give the window focus.
    RunInBackgroundSet(1);
    ASSERT_EQ(LibraryStart(), 0);
    ASSERT_TRUE(PumpUntil(20s, [&] { return MessageLoopStep() != 0 || probe_.Find(title); }))
        << "no window titled " << title;
    ASSERT_EQ(MessageLoopStep(), 0);
    int width = 0, height = 0;
    ASSERT_TRUE(probe_.ClientSize(width, height));
    EXPECT_EQ(width, 960);
    EXPECT_EQ(height, 720);

    // The window's class is its title: another instance would find it.
    EXPECT_TRUE(Platform::Window().ClassInUse(title));
    EXPECT_FALSE(Platform::Window().ClassInUse("MxLib no such class"));

    ASSERT_TRUE(probe_.RequestClose());
    ASSERT_TRUE(PumpUntil(20s, [] { return MessageLoopStep() == -1; })) << "the close request did not end the loop";
    EXPECT_EQ(MessageLoopStep(), -1);
    EXPECT_EQ(WindowCloseClicked(0), 1);
}

// A new screen size while the window is open changes the system's window by as much as the
// screen changed; its frame stays as it was.
TEST_F(NativeGuiTest, AScreenModeChangeResizesTheWindowByAsMuch) {
    const std::string title = "MxLib screen size test";
    ASSERT_EQ(WindowTitleSet(title.c_str()), 0);
    RunInBackgroundSet(1);
    ASSERT_EQ(ScreenModeSet(320, 240, 32, 0), 0);
    ASSERT_EQ(LibraryStart(), 0);
    ASSERT_TRUE(PumpUntil(20s, [&] { return MessageLoopStep() != 0 || probe_.Find(title); }));
    int width = 0, height = 0;
    const auto clientIs = [&](int wantWidth, int wantHeight) {
        return PumpUntil(10s, [&] {
            return MessageLoopStep() != 0 ||
                   (probe_.ClientSize(width, height) && width == wantWidth && height == wantHeight);
        });
    };
    ASSERT_TRUE(clientIs(320, 240)) << width << " x " << height;
    int frameWidth = 0, frameHeight = 0;
    const bool framed = probe_.FrameSize(frameWidth, frameHeight);
    const struct { int width, height; } steps[] = {{640, 400}, {480, 200}, {320, 240}};
    for (const auto& step : steps) {
        ASSERT_EQ(ScreenModeSet(step.width, step.height, 32, 0), 0) << step.width << " x " << step.height;
        EXPECT_TRUE(clientIs(step.width, step.height))
            << step.width << " x " << step.height << " asked, " << width << " x " << height << " shown";
        int nowWidth = 0, nowHeight = 0;
        if (framed && probe_.FrameSize(nowWidth, nowHeight)) {
            EXPECT_EQ(nowWidth, frameWidth);
            EXPECT_EQ(nowHeight, frameHeight);
        }
    }
    EXPECT_EQ(MessageLoopStep(), 0);
}

// Typed text reaches the text field being edited, through the character buffer (a field
// that takes single bytes only: the input method stays off).
TEST_F(NativeGuiTest, TypedTextReachesTheFieldBeingEdited) {
    const std::string title = "MxLib typing test";
    ASSERT_EQ(WindowTitleSet(title.c_str()), 0);
    RunInBackgroundSet(1);
    ASSERT_EQ(LibraryStart(), 0);
    ASSERT_TRUE(PumpUntil(20s, [&] { return MessageLoopStep() != 0 || probe_.Find(title); }));
    const int field = KeyInputCreate(20, 0, 1, 0, 0, 0);
    ASSERT_GE(field, 0);
    ASSERT_EQ(KeyInputActivate(field), 0);
    ASSERT_TRUE(probe_.TypeText("Hi 42x"));
    std::u16string typed;
    EXPECT_TRUE(PumpUntil(20s, [&] {
        if (MessageLoopStep() != 0) return true;
        typed = KeyInputTextGet(field);
        return typed.size() >= 6;
    }));
    EXPECT_EQ(typed, u"Hi 42x");
    EXPECT_EQ(KeyInputDelete(field), 0);
}

#ifdef _WIN32
// Windows: the style table shapes the window, and dragging its frame keeps the aspect.
TEST_F(NativeGuiTest, StyleModeAndAspectKeepingResize) {
    const std::string title = "MxLib sizing test";
    StartResizableWindow(title);
    if (HasFatalFailure()) return;
    uint32_t style = 0, exStyle = 0;
    ASSERT_TRUE(probe_.Styles(style, exStyle));
    EXPECT_EQ(style & 0x80CF0000u, 0x80CB0000u | 0x00040000u) << std::hex << style;
    EXPECT_EQ(exStyle & 0x100u, 0x100u) << std::hex << exStyle;

    // Dragging the right edge to a client 800 wide makes it 600 high (640 x 480 screen).
    int width = 0, height = 0;
    ASSERT_TRUE(probe_.ClientSize(width, height));
    ASSERT_EQ(width, 640);
    int left = 100, top = 100, right = 0, bottom = 0;
    int frameWidth = 0, frameHeight = 0;
    ASSERT_TRUE(probe_.FrameSize(frameWidth, frameHeight));
    right = left + 800 + frameWidth;
    bottom = top + 300;
    ASSERT_TRUE(probe_.ProposeSize(2, left, top, right, bottom));
    EXPECT_EQ(right - left, 800 + frameWidth);
    EXPECT_EQ(bottom - top, 600 + frameHeight);
    double x = 0, y = 0;
    WindowScaleGet(&x, &y);
    EXPECT_DOUBLE_EQ(x, 1.25);
    EXPECT_DOUBLE_EQ(y, 1.25);
}

#else
// X11: the user's resize arrives after the fact; the window is then corrected to the aspect
// (Windows corrects the drag itself, above).
TEST_F(NativeGuiTest, UserResizeKeepsTheAspect) {
    const std::string title = "MxLib user sizing test";
    StartResizableWindow(title);
    if (HasFatalFailure()) return;
    int width = 0, height = 0;
    ASSERT_TRUE(probe_.ClientSize(width, height));
    ASSERT_EQ(width, 640);
    // Both sides change, the width by more: the corner keeps the width (640 x 480 screen).
    ASSERT_TRUE(probe_.ResizeClient(800, 300));
    EXPECT_TRUE(PumpUntil(
        20s,
        [&] { return MessageLoopStep() != 0 || (probe_.ClientSize(width, height) && width == 800 && height == 600); }))
        << width << "x" << height;
    EXPECT_EQ(MessageLoopStep(), 0);
    double x = 0, y = 0;
    WindowScaleGet(&x, &y);
    EXPECT_DOUBLE_EQ(x, 1.25);
    EXPECT_DOUBLE_EQ(y, 1.25);
}
#endif

#ifdef _WIN32
// The input part's two notices, posted to the window as the system would, set and clear
// its flags (a wParam of 1 sets).
TEST_F(NativeGuiTest, InputNoticeMessagesSetAndClearTheInputPartsFlags) {
    const std::string title = "MxLib notices test";
    ASSERT_EQ(WindowTitleSet(title.c_str()), 0);
    RunInBackgroundSet(1);
    ASSERT_EQ(LibraryStart(), 0);
    ASSERT_TRUE(PumpUntil(20s, [&] { return MessageLoopStep() != 0 || probe_.Find(title); }));
    const struct {
        uint32_t message;
        uintptr_t wParam;
        int flag1, flag2;
    } steps[] = {{0x046F, 1, 1, 0}, {0x0470, 1, 1, 1}, {0x046F, 0, 0, 1}, {0x0470, 2, 0, 0}};
    for (const auto& s : steps) {
        ASSERT_TRUE(probe_.Post(s.message, s.wParam, 0));
        const auto arrived = [&] {
            return InputSystemGet().notifyFlag1 == s.flag1 && InputSystemGet().notifyFlag2 == s.flag2;
        };
        EXPECT_TRUE(PumpUntil(10s, [&] { return MessageLoopStep() != 0 || arrived(); }))
            << std::hex << s.message << " " << s.wParam;
        EXPECT_EQ(InputSystemGet().notifyFlag1, s.flag1);
        EXPECT_EQ(InputSystemGet().notifyFlag2, s.flag2);
    }
}
#endif

TEST_F(NativeGuiTest, ClipboardRoundTripsText) {
    ASSERT_EQ(LibraryStart(), 0);
    const std::u16string text = u"クリップ 😀 board";
    ASSERT_EQ(ClipboardTextSet(text.c_str()), 0);
    const int size = ClipboardTextGet(nullptr, 0);
    ASSERT_EQ(size, int((text.size() + 1) * 2) + 1);
    std::u16string buffer(size_t(size), u'#');
    ASSERT_EQ(ClipboardTextGet(buffer.data(), size), 0);
    EXPECT_EQ(std::u16string(buffer.c_str()), text);
}

// One read of the clipboard hands the whole text in order, in runs, a pair never lost between
// two of them; a reader that has enough ends the read.
TEST_F(NativeGuiTest, ClipboardReadsInRuns) {
    ASSERT_EQ(LibraryStart(), 0);
    std::u16string text;
    for (int i = 0; i < 3000; ++i) text += i % 1023 == 1022 ? u"\U0001F600" : std::u16string(1, char16_t(u'a' + i % 26));
    ASSERT_EQ(ClipboardTextSet(text.c_str()), 0);
    std::u16string got;
    int runs = 0;
    ASSERT_EQ(ClipboardTextRead([&](const char16_t* units, size_t count) {
                  got.append(units, count);
                  ++runs;
                  return true;
              }),
              0);
    EXPECT_EQ(got, text);
    EXPECT_GE(runs, 1);
    runs = 0;
    ASSERT_EQ(ClipboardTextRead([&](const char16_t*, size_t) { return ++runs == 0; }), 0);
    EXPECT_EQ(runs, 1);
}

}  // namespace
