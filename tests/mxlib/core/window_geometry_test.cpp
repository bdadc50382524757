/*
 * Checks the window geometry helpers. It covers the style table and how flags compose onto it, and
 * live sizing that keeps the client area in the screen's aspect and reports the scale. It also
 * covers DPI scaling of the client size, and mapping a window point to a drawing position in a
 * windowed or a maximised, centred screen.
 */
#include "mxlib/core/window_geometry.h"

#include <gtest/gtest.h>

namespace {

using MxLib::SizingEdge;
using MxLib::WindowRect;

// The table has entries 0 to 11, and any index outside gives null. A plain compose keeps entry 7's
// style. Shown and resizable add 0x10000000 and 0x40000 to the style and set extended 0x100. Full
// screen replaces the style with 0x80000000 and sets extended 8.
TEST(WindowStyle, TableAndComposition) {
    ASSERT_NE(MxLib::WindowStyleTableEntry(0), nullptr);
    EXPECT_EQ(MxLib::WindowStyleTableEntry(0)->style, 0x80CA0000u);
    EXPECT_EQ(MxLib::WindowStyleTableEntry(3)->exStyle, 0x80u);
    EXPECT_EQ(MxLib::WindowStyleTableEntry(8)->style, 0x81CB0000u);
    EXPECT_EQ(MxLib::WindowStyleTableEntry(8)->showCommand, 3);
    EXPECT_EQ(MxLib::WindowStyleTableEntry(2)->exStyle, 0u);
    EXPECT_EQ(MxLib::WindowStyleTableEntry(11)->style, 0x80C00000u);
    EXPECT_EQ(MxLib::WindowStyleTableEntry(12), nullptr);
    EXPECT_EQ(MxLib::WindowStyleTableEntry(-1), nullptr);

    auto plain = MxLib::WindowStyleCompose(7, false, false, false);
    EXPECT_EQ(plain.style, 0x80CB0000u);
    auto shownResizable = MxLib::WindowStyleCompose(7, false, true, true);
    EXPECT_EQ(shownResizable.style, 0x80CB0000u | 0x10000000u | 0x40000u);
    EXPECT_EQ(shownResizable.exStyle, 0x100u);
    auto full = MxLib::WindowStyleCompose(7, true, true, true);
    EXPECT_EQ(full.style, 0x80000000u);
    EXPECT_EQ(full.exStyle, 8u);
}

TEST(WindowSizing, KeepsTheScreenAspectOnEveryEdge) {
    // A 640x480 screen in a window whose frame adds 16x39, on a 1920x1080 desktop.
    struct Case {
        const char* what;
        WindowRect proposed;
        SizingEdge edge;
        WindowRect expected;
        double scale;
    } cases[] = {
        {"right edge sizes by width", {100, 100, 916, 500}, SizingEdge::Right, {100, 100, 916, 739}, 1.25},
        {"left edge moves left, grows down", {100, 100, 916, 500}, SizingEdge::Left, {100, 100, 916, 739}, 1.25},
        {"bottom edge sizes by height", {100, 100, 300, 859}, SizingEdge::Bottom, {100, 100, 1076, 859}, 1.5},
        {"top edge moves top and right", {100, 100, 300, 859}, SizingEdge::Top, {100, 100, 1076, 859}, 1.5},
        {"top-left corner by the taller side", {0, 0, 816, 700}, SizingEdge::TopLeft, {-81, 0, 816, 700}, 661.0 / 480},
        {"bottom-right corner by the wider side", {0, 0, 1296, 700}, SizingEdge::BottomRight, {0, 0, 1296, 999}, 2.0},
        {"too wide for the desktop", {0, 0, 3000, 600}, SizingEdge::Right, {0, 0, 1920, 1467}, 1904.0 / 640},
        {"never below 16 pixels", {0, 0, 20, 45}, SizingEdge::Right, {0, 0, 37, 55}, 21.0 / 640},
        {"bottom-left moves left and bottom",
         {50, 50, 300, 100},
         SizingEdge::BottomLeft,
         {50, 50, 300, 264},
         234.0 / 640},
        {"a corner shrunk to nothing stops at 16",
         {50, 50, 60, 60},
         SizingEdge::BottomLeft,
         {23, 50, 60, 105},
         21.0 / 640},
    };
    for (const auto& c : cases) {
        // Arguments: proposed rect, edge, desktop 1920x1080, screen 640x480, frame 16x39. Right
        // edge at 916: client width 800, scale 800/640 = 1.25, client height 600, bottom 100+639 =
        // 739. Corners take the larger scale: top-left gives 661/480 over 800/640, width 881+16 =
        // 897, so left = 816-897 = -81. When the shorter side reaches 16, width becomes 16*640/480
        // truncated to 21, giving scale 21/640.
        MxLib::SizingInput input{c.proposed, c.edge, 1920, 1080, 640, 480, 16, 39};
        const auto result = MxLib::WindowSizingCompute(input);
        EXPECT_EQ(result.window, c.expected) << c.what << ": got (" << result.window.left << ", " << result.window.top
                                             << ")-(" << result.window.right << ", " << result.window.bottom << ")";
        EXPECT_DOUBLE_EQ(result.scaleX, c.scale) << c.what;
        EXPECT_DOUBLE_EQ(result.scaleY, c.scale) << c.what;
    }
}

// A 480x640 screen is taller than wide, so the 16 minimum lands on its width. The client is then
// 16 wide and 21 tall (16*640/480 truncated), with scale 16/480.
TEST(WindowSizing, TallScreenStopsAtSixteenOnItsWidth) {
    MxLib::SizingInput input{{0, 0, 20, 45}, SizingEdge::Bottom, 1920, 1080, 480, 640, 16, 39};
    const auto result = MxLib::WindowSizingCompute(input);
    EXPECT_EQ(result.window.Width() - 16, 16);
    EXPECT_EQ(result.window.Height() - 39, 21);
    EXPECT_DOUBLE_EQ(result.scaleX, 16.0 / 480);
}

// The scale is dpi/96, with 0 taken as 1.0; 481 at 1.25 is 601.25 and gives 601.
TEST(WindowScale, DpiAndClientSize) {
    EXPECT_DOUBLE_EQ(MxLib::WindowDpiScale(96), 1.0);
    EXPECT_DOUBLE_EQ(MxLib::WindowDpiScale(144), 1.5);
    EXPECT_DOUBLE_EQ(MxLib::WindowDpiScale(120), 1.25);
    EXPECT_DOUBLE_EQ(MxLib::WindowDpiScale(0), 1.0);
    // At 144 DPI an unscaled 640x480 screen gets a 960x720 client area.
    EXPECT_EQ(MxLib::WindowClientSize(640, MxLib::WindowDpiScale(144)), 960);
    EXPECT_EQ(MxLib::WindowClientSize(480, MxLib::WindowDpiScale(144)), 720);
    EXPECT_EQ(MxLib::WindowClientSize(481, 1.25), 601);
}

TEST(WindowPosToDrawPos, WindowedAndMaximised) {
    MxLib::DrawPosInput windowed;
    windowed.clientLeft = 100;
    windowed.clientTop = 50;
    windowed.clientWidth = 1280;
    windowed.clientHeight = 960;
    windowed.scaleX = windowed.scaleY = 2;
    windowed.screenWidth = 640;
    windowed.screenHeight = 480;
    const struct {
        int x, y, drawX, drawY;
    } cases[] = {{300, 250, 100, 100}, {101, 51, 0, 0}, {99, 49, 0, 0}, {97, 40, -1, -5}, {1379, 1009, 639, 479}};
    for (const auto& c : cases) {
        int dx, dy;
        MxLib::WindowPosToDrawPosWindowed(windowed, c.x, c.y, dx, dy);
        EXPECT_EQ(dx, c.drawX) << c.x;
        EXPECT_EQ(dy, c.drawY) << c.y;
    }

    // Maximised on 1920x1080: the screen scales by the smaller rate and is centred.
    MxLib::DrawPosInput maximised = windowed;
    maximised.clientLeft = maximised.clientTop = 0;
    maximised.clientWidth = 1920;
    maximised.clientHeight = 1080;
    maximised.scaleX = maximised.scaleY = 1079.0 / 480;
    maximised.maximisedStretched = true;
    // 640 times 1079/480 is about 1438.7, so the margin is about 240.7.
    const double marginX = (1920 - 640 * maximised.scaleX) / 2;
    int dx, dy;
    MxLib::WindowPosToDrawPosWindowed(maximised, int(marginX + 100 * maximised.scaleX + 1), 100, dx, dy);
    EXPECT_EQ(dx, 100);
    // 237 lies about 3.7 pixels left of the margin; divided by about 2.25 and truncated, this
    // gives -1.
    MxLib::WindowPosToDrawPosWindowed(maximised, int(marginX) - 3, 0, dx, dy);
    EXPECT_EQ(dx, -1) << "left of the centred screen maps outside it";
}

}  // namespace
