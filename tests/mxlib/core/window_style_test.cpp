#include <gtest/gtest.h>

#include "mxlib/core/window_fixture.h"

namespace {

using namespace MxLib;
using namespace WindowTest;
using Type = Platform::WindowEvent::Type;

class WindowStyling : public WindowFixture {
protected:
    Platform::WindowRects Rects() { return window().Rects(); }
};

// The headless frame is 8, 31, 8, 8 around a captioned client area.
constexpr int kFrameW = 16, kFrameH = 39;

// Each style mode's words reach the window; once shown the style carries the visible bit,
// and a resizable window the sizing frame.
TEST_F(WindowStyling, StyleModesAndResizableReachTheWindow) {
    const struct {
        int mode;
        int resizable;
        uint32_t style;
        uint32_t exStyle;
        int show;
    } cases[] = {
        {0, 0, 0x90CA0000, 0x100, 5}, {7, 0, 0x90CB0000, 0x100, 5}, {8, 0, 0x91CB0000, 0x100, 3},  // created maximised
        {7, 1, 0x90CF0000, 0x100, 5}, {3, 0, 0x90CA0000, 0x080, 5}, {2, 1, 0x900C0000, 0x000, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(WindowStyleModeSet(c.mode), 0);
        ASSERT_EQ(WindowResizableSet(c.resizable, 1), 0);
        ASSERT_EQ(LibraryStart(), 0);
        EXPECT_EQ(window().LastDesc().style, c.style & ~0x10000000u) << "not visible before it is shown";
        EXPECT_EQ(window().LastShow(), c.show);
        EXPECT_EQ(window().Style(), c.style);
        EXPECT_EQ(window().ExStyle(), c.exStyle);
        LibraryStop();
    }
}

// At run time the setters re-apply the style at once.
TEST_F(WindowStyling, SettersReapplyTheStyleWhileRunning) {
    ASSERT_EQ(LibraryStart(), 0);
    EXPECT_EQ(window().Style(), 0x90CA0000u);
    ASSERT_EQ(WindowStyleModeSet(7), 0);
    EXPECT_EQ(window().Style(), 0x90CB0000u);
    ASSERT_EQ(WindowResizableSet(1, 0), 0);
    EXPECT_EQ(window().Style(), 0x90CF0000u);
    EXPECT_EQ(state().noStretch, 1);
    EXPECT_EQ(WindowStyleModeSet(12), -1);
    EXPECT_EQ(WindowStyleModeSet(-1), -1);
    // A new scale sizes the client area to draw size times the rate.
    ASSERT_EQ(WindowScaleSet(2, 0), 0);
    int width = 0, height = 0;
    window().GetClientSize(width, height);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 960);
    double x = 0, y = 0;
    EXPECT_DOUBLE_EQ(WindowScaleGet(&x, &y), 2);
    EXPECT_DOUBLE_EQ(y, 2);
}

// Setting a style mode has the window recompute its frame, in every screen kind.
TEST_F(WindowStyling, StyleModeSetTellsTheWindowItsFrameChanged) {
    WindowPartHooksGet().ScreenModeChange = [] { return 0; };
    WindowPartHooksGet().FullScreenModeGet = [] { return 1; };
    ASSERT_EQ(WindowStyleModeSet(3), 0);
    ASSERT_EQ(LibraryStart(), 0);
    const int before = window().FrameChangeCount();
    ASSERT_EQ(WindowStyleModeSet(7), 0);
    EXPECT_EQ(window().FrameChangeCount(), before + 1);
    EXPECT_EQ(WindowStyleModeSet(12), -1);
    EXPECT_EQ(window().FrameChangeCount(), before + 1);
    // Exclusive full screen keeps its own style, yet the frame is recomputed.
    ASSERT_EQ(ChangeWindowMode(0), 0);
    const uint32_t fullScreenStyle = window().Style();
    ASSERT_EQ(WindowStyleModeSet(5), 0);
    EXPECT_EQ(window().Style(), fullScreenStyle);
    EXPECT_EQ(window().FrameChangeCount(), before + 2);
}

// Applying the style with recentre centres the window on the area of the display the task
// bar leaves free, wherever the bar is docked.
TEST_F(WindowStyling, RecentreLeavesOutTheTaskBarOnEachEdge) {
    const struct {
        const char* edge;
        int workLeft, workTop, workRight, workBottom;
        int left, top;
    } cases[] = {
        {"bottom", 0, 0, 1920, 1040, 472, 140}, {"top", 0, 40, 1920, 1080, 472, 180},
        {"left", 60, 0, 1920, 1080, 502, 160},  {"right", 0, 0, 1860, 1080, 442, 160},
        {"none", 0, 0, 1920, 1080, 472, 160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edge);
        Platform::DesktopInfo desktop;
        desktop.width = 1920;
        desktop.height = 1080;
        desktop.workLeft = c.workLeft;
        desktop.workTop = c.workTop;
        desktop.workRight = c.workRight;
        desktop.workBottom = c.workBottom;
        window().SetDesktop(desktop);
        ASSERT_EQ(LibraryStart(), 0);
        ASSERT_EQ(WindowScaleSet(1.5, 0), 0);
        const Platform::WindowRects r = Rects();
        EXPECT_EQ(r.windowLeft, c.left);
        EXPECT_EQ(r.windowTop, c.top);
        EXPECT_EQ(r.windowRight - r.windowLeft, 960 + kFrameW);
        EXPECT_EQ(r.windowBottom - r.windowTop, 720 + kFrameH);
        // The layer's own record agrees with the window.
        EXPECT_EQ(state().clientRect.left, c.left + 8);
        EXPECT_EQ(state().clientRect.top, c.top + 31);
        int left = 0, top = 0;
        WindowPositionGet(&left, &top);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(top, c.top);
        LibraryStop();
        WindowStateReset();
    }
}

// A window whose client area would start above or left of the display is pushed back in.
TEST_F(WindowStyling, ClientAreaNeverStartsOffTheDisplay) {
    Platform::DesktopInfo desktop;
    desktop.width = 800;
    desktop.height = 600;
    desktop.workRight = 800;
    desktop.workBottom = 600;
    window().SetDesktop(desktop);
    ASSERT_EQ(LibraryStart(), 0);
    ASSERT_EQ(WindowScaleSet(2, 0), 0);  // 1280 x 960 on an 800 x 600 display
    EXPECT_EQ(Rects().clientLeft, 0);
    EXPECT_EQ(Rects().clientTop, 0);
}

int g_screenModeChanges = 0;

// ChangeWindowMode switches between the windowed style and the full-screen styles (the
// desktop-covering window here), logs it, and restarts the graphics part once.
TEST_F(WindowStyling, ChangeWindowModeSwitchesStylesAndSizes) {
    g_screenModeChanges = 0;
    WindowPartHooksGet().ScreenModeChange = [] { return ++g_screenModeChanges, 0; };
    ASSERT_EQ(LibraryStart(), 0);
    EXPECT_EQ(ChangeWindowMode(1), 0) << "already windowed";
    EXPECT_EQ(g_screenModeChanges, 0);
    ASSERT_EQ(ChangeWindowMode(0), 0);
    EXPECT_EQ(g_screenModeChanges, 1);
    EXPECT_EQ(WindowModeGet(), 0);
    EXPECT_EQ(window().Style(), 0x80000000u);
    EXPECT_EQ(window().ExStyle(), 0x8u);
    EXPECT_TRUE(window().Topmost());
    Platform::WindowRects r = Rects();
    EXPECT_EQ(r.clientLeft, 0);
    EXPECT_EQ(r.clientRight, 1920);
    EXPECT_EQ(r.clientBottom, 1080);
    EXPECT_EQ(state().changingMode, 0);

    ASSERT_EQ(ChangeWindowMode(1), 0);
    EXPECT_EQ(g_screenModeChanges, 2);
    EXPECT_EQ(window().Style(), 0x90CA0000u);
    EXPECT_EQ(window().ExStyle(), 0x100u);
    EXPECT_FALSE(window().Topmost());
    r = Rects();
    EXPECT_EQ(r.clientRight - r.clientLeft, 640);
    EXPECT_EQ(r.clientBottom - r.clientTop, 480);
    EXPECT_EQ(r.windowLeft, (1920 - 640 - kFrameW) / 2);
    EXPECT_EQ(r.windowTop, (1040 - 480 - kFrameH) / 2);
    const std::string log = ReadLog();
    EXPECT_EQ(LogCount("ChangeWindowMode実行"), 3u) << log;
    EXPECT_EQ(LogCount("ウインドウモードフラグが倒されました"), 1u) << log;
    EXPECT_EQ(LogCount("ウインドウモードフラグが立てられました"), 1u) << log;
    EXPECT_NE(log.find("ウインドウスタイルをフルスクリーンモード用に変更します... 完了"), std::string::npos) << log;
    EXPECT_NE(log.find("ウインドウスタイルをウインドウモード用に変更します... 完了"), std::string::npos) << log;
}

// Only exclusive full screen keeps the user from moving the window.
TEST_F(WindowStyling, ExclusiveFullScreenLocksThePosition) {
    static int s_fullScreenMode = 0;
    WindowPartHooksGet().FullScreenModeGet = [] { return s_fullScreenMode; };
    ChangeWindowMode(0);
    s_fullScreenMode = 1;
    ASSERT_EQ(LibraryStart(), 0);
    EXPECT_TRUE(window().PositionLocked()) << "started in exclusive full screen";
    ASSERT_EQ(ChangeWindowMode(1), 0);
    EXPECT_FALSE(window().PositionLocked());
    s_fullScreenMode = 0;
    ASSERT_EQ(ChangeWindowMode(0), 0);
    EXPECT_FALSE(window().PositionLocked()) << "the desktop-covering window is handled like a window";
    ASSERT_EQ(ChangeWindowMode(1), 0);
    s_fullScreenMode = 1;
    ASSERT_EQ(ChangeWindowMode(0), 0);
    EXPECT_TRUE(window().PositionLocked());
}

// A position asked for before start-up places the window; one asked for later moves it
// and is then forgotten.
TEST_F(WindowStyling, PositionRequests) {
    ASSERT_EQ(WindowPositionSet(100, 50), 0);
    ASSERT_EQ(LibraryStart(), 0);
    EXPECT_EQ(Rects().windowLeft, 100);
    EXPECT_EQ(Rects().windowTop, 50);
    EXPECT_EQ(state().positionSet, 0);
    ASSERT_EQ(WindowPositionSet(-20, 300), 0);
    int left = 0, top = 0;
    ASSERT_EQ(WindowPositionGet(&left, nullptr), 0);
    ASSERT_EQ(WindowPositionGet(nullptr, &top), 0);
    EXPECT_EQ(left, -20);
    EXPECT_EQ(top, 300);
    EXPECT_EQ(state().positionSet, 0);
    // A later style change keeps the window where it is unless it recentres.
    ASSERT_EQ(WindowStyleModeSet(7), 0);
    EXPECT_NE(Rects().windowLeft, -20) << "recentred";
}

// A maximised window stretches the drawing to fit with centring; restoring gives the
// window of the previous size back.
TEST_F(WindowStyling, MaximiseScalesAndCentres) {
    ASSERT_EQ(WindowStyleModeSet(7), 0);
    ASSERT_EQ(WindowResizableSet(1, 1), 0);
    ASSERT_EQ(LibraryStart(), 0);
    const Platform::WindowRects before = Rects();
    Platform::WindowEvent maximise = Event(Type::Resize);
    maximise.sizeKind = Platform::WindowEvent::SizeKind::Maximised;
    maximise.width = 1920;
    maximise.height = 1017;
    state().windowSizeChanged = 0;
    Post(maximise);
    ASSERT_EQ(MessageLoopStep(), 0);
    EXPECT_EQ(state().maximised, 1);
    EXPECT_EQ(state().windowSizeChanged, 1);
    double x = 0, y = 0;
    const double rate = 1016.0 / 480;  // min(1919 / 640, 1016 / 480)
    EXPECT_DOUBLE_EQ(WindowScaleGet(&x, &y), rate);
    EXPECT_DOUBLE_EQ(y, rate);
    // The drawing's top-left corner sits at the centred margin of the client area.
    const Platform::WindowRects r = Rects();
    const double marginX = (1920 - 640 * rate) / 2, marginY = (1017 - 480 * rate) / 2;
    int drawX = -1, drawY = -1;
    WindowPosToDrawPos(r.clientLeft + int(marginX) + 1, r.clientTop + int(marginY) + 1, &drawX, &drawY);
    EXPECT_EQ(drawX, 0);
    EXPECT_EQ(drawY, 0);
    WindowPosToDrawPos(r.clientLeft + 961, r.clientTop + 509, &drawX, &drawY);
    EXPECT_EQ(drawX, 320);
    EXPECT_EQ(drawY, 240);
    // The stored rates stay; the stretch is only while maximised.
    EXPECT_DOUBLE_EQ(state().scaleX, 1);

    // Without stretching a maximised window keeps the stored rate.
    WindowResizableSet(1, 0);
    EXPECT_DOUBLE_EQ(WindowScaleGet(nullptr, nullptr), 1);
    WindowResizableSet(1, 1);

    Platform::WindowEvent restore = Event(Type::Resize);
    restore.width = 1920;
    restore.height = 1017;
    state().windowSizeChanged = 0;
    Post(restore);
    ASSERT_EQ(MessageLoopStep(), 0);
    EXPECT_EQ(state().maximised, 0);
    EXPECT_EQ(state().windowSizeChanged, 1);
    EXPECT_DOUBLE_EQ(WindowScaleGet(nullptr, nullptr), 1);
    const Platform::WindowRects after = Rects();
    EXPECT_EQ(after.clientRight - after.clientLeft, before.clientRight - before.clientLeft);
    EXPECT_EQ(after.clientBottom - after.clientTop, before.clientBottom - before.clientTop);
}

// Windowed screen positions turn into draw positions by the client origin and the rates;
// full screen maps through the graphics part, or leaves them as they are.
TEST_F(WindowStyling, PosToDrawPosFollowsTheScreenKind) {
    ASSERT_EQ(WindowScaleSet(2, 0), 0);
    ASSERT_EQ(LibraryStart(), 0);
    const Platform::WindowRects r = Rects();
    int x = 0, y = 0;
    WindowPosToDrawPos(r.clientLeft + 101, r.clientTop + 51, &x, &y);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 25);
    WindowPosToDrawPos(r.clientLeft - 3, r.clientTop - 4, &x, &y);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -2);
    // The client origin follows a Move.
    Platform::WindowEvent move = Event(Type::Move);
    move.x = 10;
    move.y = 20;
    Post(move);
    ASSERT_EQ(MessageLoopStep(), 0);
    WindowPosToDrawPos(30, 60, &x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);

    // The graphics part maps through the fit rectangle: 640 x 480 on the 1920 x 1080 desktop
    // mode fills 240 .. 1680 across.
    ASSERT_EQ(ChangeWindowMode(0), 0);
    WindowPosToDrawPos(240 + 90, 27, &x, &y);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 12);
    WindowPartHooksGet().WindowToScreenPos = [](int sx, int sy, int* ox, int* oy) {
        *ox = sx / 3;
        *oy = sy / 3;
        return 0;
    };
    WindowPosToDrawPos(33, 44, &x, &y);
    EXPECT_EQ(x, 11);
    EXPECT_EQ(y, 14);
    WindowPartHooksGet().WindowToScreenPos = [](int, int, int*, int*) { return -1; };
    WindowPosToDrawPos(33, 44, &x, &y);
    EXPECT_EQ(x, 33) << "a failed mapping leaves the position";
}

// The cursor hides only inside the client area (or in full screen); the window's SetCursor
// applies the same rule each time the pointer moves.
TEST_F(WindowStyling, MouseCursorShowDrivesTheDisplayCount) {
    ASSERT_EQ(LibraryStart(), 0);
    EXPECT_EQ(MouseCursorVisibleGet(), 1);
    EXPECT_GE(window().CursorDisplayCount(), 0);
    window().SetCursorInClientArea(false);
    ASSERT_EQ(MouseCursorShow(0), 0);
    EXPECT_EQ(MouseCursorVisibleGet(), 0);
    EXPECT_GE(window().CursorDisplayCount(), 0) << "outside the client area the cursor stays";
    const int calls = window().ShowCursorCalls();
    window().SetCursorInClientArea(true);
    ASSERT_EQ(MouseCursorShow(0), 0);
    EXPECT_EQ(window().ShowCursorCalls(), calls) << "the same setting again does nothing";
    Post(Type::SetCursor);
    ASSERT_EQ(MessageLoopStep(), 0);
    EXPECT_LT(window().CursorDisplayCount(), 0);
    EXPECT_EQ(window().NoCursorCount(), 1);
    // Moving out of the client area shows it again.
    window().SetCursorInClientArea(false);
    Post(Type::MouseMove);
    ASSERT_EQ(MessageLoopStep(), 0);
    EXPECT_GE(window().CursorDisplayCount(), 0);
    window().SetCursorInClientArea(true);
    ASSERT_EQ(MouseCursorShow(-1), 0);
    EXPECT_LT(window().CursorDisplayCount(), 0) << "-1 re-applies the setting";
    ASSERT_EQ(MouseCursorShow(1), 0);
    EXPECT_GE(window().CursorDisplayCount(), 0);
    EXPECT_GT(window().RefreshCursorCount(), 0);
}

// Switching to exclusive full screen stores a hidden cursor as the setting, so each pump
// step's re-application keeps it hidden where the game had it shown; back in a window the
// game's own setting returns. A setting given in full screen holds there and after.
TEST_F(WindowStyling, ExclusiveFullScreenKeepsTheCursorHiddenUntilAWindowReturns) {
    WINDOW_PART_HOOKS& hooks = WindowPartHooksGet();
    hooks.FullScreenModeGet = [] { return 1; };
    hooks.ScreenModeChange = [] { return 0; };
    hooks.MousePositionGet = [](int* x, int* y) { return *x = 5, *y = 100, 0; };
    ASSERT_EQ(LibraryStart(), 0);
    window().SetCursorInClientArea(true);
    ASSERT_EQ(MouseCursorShow(1), 0);
    ASSERT_EQ(ChangeWindowMode(0), 0);
    for (int step = 0; step < 2; ++step) {
        ASSERT_EQ(MessageLoopStep(), 0);
        EXPECT_LT(window().CursorDisplayCount(), 0) << step;
        EXPECT_EQ(MouseCursorVisibleGet(), 0) << step;
    }
    ASSERT_EQ(ChangeWindowMode(1), 0);
    ASSERT_EQ(MessageLoopStep(), 0);
    EXPECT_GE(window().CursorDisplayCount(), 0);
    EXPECT_EQ(MouseCursorVisibleGet(), 1);

    ASSERT_EQ(ChangeWindowMode(0), 0);
    ASSERT_EQ(MouseCursorShow(1), 0);
    ASSERT_EQ(MessageLoopStep(), 0);
    EXPECT_GE(window().CursorDisplayCount(), 0) << "shown by the game in full screen";
    ASSERT_EQ(MouseCursorShow(0), 0);
    ASSERT_EQ(ChangeWindowMode(1), 0);
    EXPECT_LT(window().CursorDisplayCount(), 0) << "hidden by the game, so hidden in the window";
}

}  // namespace
