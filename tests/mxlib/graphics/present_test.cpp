/*
 * Tests how the presenter places the main screen on the window. A table of PRESENT_PLACEMENT_INPUT
 * values, built by small helpers for windowed, full-screen and 320x240 set-ups, is run through
 * PresentPlacementCalc. Each result is compared field by field with a PRESENT_PLACEMENT built by
 * Placed and Filled. A second test checks the padded row length PresentRowPixels gives at 16 and
 * 32 bits.
 */
#include "mxlib/graphics/present.h"

#include <gtest/gtest.h>

namespace MxLib {
namespace {

struct PlacementCase {
    const char* name;
    PRESENT_PLACEMENT_INPUT in;
    PRESENT_PLACEMENT want;
};

// Sets one scale for both axes. The windowed cases expect a destination of the main size times the
// scale, truncated, centred by half the client's leftover: 640 x 1.5 = 960 in a 1000-wide client
// gives (1000 - 960) / 2 = 20.
PRESENT_PLACEMENT_INPUT Windowed(int mainW, int mainH, double scale, int clientW, int clientH) {
    PRESENT_PLACEMENT_INPUT in;
    in.mainWidth = mainW, in.mainHeight = mainH;
    in.scaleX = in.scaleY = scale;
    in.clientWidth = clientW, in.clientHeight = clientH;
    return in;
}

// The fit rectangle is 4:3 on a 1080-line display: 1080 x 4 / 3 = 1440 wide, centred at (1920 -
// 1440) / 2 = 240, which is the destination the fitting modes expect. A countdown of 0 asks for no
// black fill.
PRESENT_PLACEMENT_INPUT FullScreen(int mode, int countdown = 0) {
    PRESENT_PLACEMENT_INPUT in;
    in.windowMode = 0;
    in.fullScreenMode = mode;
    in.clientWidth = 1920, in.clientHeight = 1080;
    in.fitLeft = 240, in.fitTop = 0, in.fitRight = 1680, in.fitBottom = 1080;
    in.displayWidth = 1920, in.displayHeight = 1080;
    in.blackFillCountdown = countdown;
    return in;
}

PRESENT_PLACEMENT_INPUT With320(PRESENT_PLACEMENT_INPUT in) {
    in.mainWidth = 320, in.mainHeight = 240;
    in.emulation320x240 = 1;
    return in;
}

// Every field not set here keeps the PRESENT_PLACEMENT default, so an expected value built this
// way also demands no black fill and no client-size reapply.
PRESENT_PLACEMENT Placed(int srcW, int srcH, int x, int y, int w, int h, int countdown = 0) {
    PRESENT_PLACEMENT p;
    p.draw = 1;
    p.srcWidth = srcW, p.srcHeight = srcH;
    p.dstX = x, p.dstY = y, p.dstWidth = w, p.dstHeight = h;
    p.blackFillCountdown = countdown;
    return p;
}

// A running countdown is expected to fill the whole 1920 x 1080 display and to ask for the client
// size again. The table's counts step down one per call: 10 becomes 9, and 1 becomes 0.
PRESENT_PLACEMENT Filled(PRESENT_PLACEMENT p) {
    p.blackFill = 1;
    p.fillWidth = 1920, p.fillHeight = 1080;
    p.clientSizeReapply = 1;
    return p;
}

const PlacementCase kPlacementCases[] = {
    {"windowed scale 1 copies to the origin", Windowed(640, 480, 1.0, 700, 500), Placed(640, 480, 0, 0, 640, 480)},
    {"scale 1.5 fills a 960x720 client", Windowed(640, 480, 1.5, 960, 720), Placed(640, 480, 0, 0, 960, 720)},
    {"scale 1.5 centred in a larger client", Windowed(640, 480, 1.5, 1000, 800), Placed(640, 480, 20, 40, 960, 720)},
    {"a smaller client gives negative offsets", Windowed(640, 480, 1.5, 800, 600),
     Placed(640, 480, -80, -60, 960, 720)},
    // 641 x 1.5 = 961.5 truncates to 961; (1000 - 961) / 2 = 19.5 truncates to 19.
    {"sizes and offsets truncate", Windowed(641, 481, 1.5, 1000, 721), Placed(641, 481, 19, 0, 961, 721)},
    // (960 - 961) / 2 is -0.5: toward zero, not down to -1.
    {"a negative half offset truncates toward zero", Windowed(641, 480, 1.5, 960, 720),
     Placed(641, 480, 0, 0, 961, 720)},
    {"no main size stands for 640x480", Windowed(0, 0, 2.0, 1280, 960), Placed(640, 480, 0, 0, 1280, 960)},
    {"windowed ignores the black fill", [] {
         auto in = Windowed(640, 480, 1.0, 640, 480);
         in.blackFillCountdown = 3;
         return in;
     }(),
     Placed(640, 480, 0, 0, 640, 480, 3)},
    {"320x240 windowed doubles whatever the scale", With320(Windowed(640, 480, 3.0, 960, 720)),
     Placed(320, 240, 0, 0, 640, 480)},
    {"320x240 in full-screen mode 0 doubles too", With320(FullScreen(0)), Placed(320, 240, 0, 0, 640, 480)},
    {"320x240 in full-screen mode 3 fits", With320(FullScreen(3)), Placed(320, 240, 240, 0, 1440, 1080)},
    {"full-screen mode 2 copies unscaled", FullScreen(2), Placed(640, 480, 0, 0, 640, 480)},
    {"full-screen mode 0 fits", FullScreen(0), Placed(640, 480, 240, 0, 1440, 1080)},
    {"full-screen mode 1 fits", FullScreen(1), Placed(640, 480, 240, 0, 1440, 1080)},
    {"full-screen mode 3 fits", FullScreen(3), Placed(640, 480, 240, 0, 1440, 1080)},
    {"an unknown full-screen mode draws nothing", FullScreen(4), [] {
         // Only the source size is filled in; draw and every other field must keep their defaults.
         PRESENT_PLACEMENT p;
         p.srcWidth = 640, p.srcHeight = 480;
         return p;
     }()},
    {"black fill counts down before a fit", FullScreen(3, 10), Filled(Placed(640, 480, 240, 0, 1440, 1080, 9))},
    {"black fill on the last count", FullScreen(2, 1), Filled(Placed(640, 480, 0, 0, 640, 480, 0))},
};

// EXPECT rather than ASSERT, so one run reports every mismatched field of a case.
void ExpectPlacement(const PRESENT_PLACEMENT& got, const PRESENT_PLACEMENT& want) {
    EXPECT_EQ(got.draw, want.draw);
    EXPECT_EQ(got.srcWidth, want.srcWidth);
    EXPECT_EQ(got.srcHeight, want.srcHeight);
    EXPECT_EQ(got.dstX, want.dstX);
    EXPECT_EQ(got.dstY, want.dstY);
    EXPECT_EQ(got.dstWidth, want.dstWidth);
    EXPECT_EQ(got.dstHeight, want.dstHeight);
    EXPECT_EQ(got.blackFill, want.blackFill);
    EXPECT_EQ(got.fillWidth, want.fillWidth);
    EXPECT_EQ(got.fillHeight, want.fillHeight);
    EXPECT_EQ(got.clientSizeReapply, want.clientSizeReapply);
    EXPECT_EQ(got.blackFillCountdown, want.blackFillCountdown);
}

TEST(PresentPlacement, FollowsTheWindowAndFullScreenRules) {
    for (const PlacementCase& c : kPlacementCases) {
        SCOPED_TRACE(c.name);
        PRESENT_PLACEMENT got;
        PresentPlacementCalc(c.in, got);
        ExpectPlacement(got, c.want);
    }
}

// Both depths pad a row to a multiple of 16 bytes, which is 8 pixels at 16 bits and 4 at 32. So
// 642 becomes 648 and 644, and a single pixel becomes 8 and 4.
TEST(PresentPlacement, RowLengthRoundsByDepth) {
    struct {
        int width, bits, want;
    } const cases[] = {{642, 16, 648}, {642, 32, 644}, {640, 16, 640}, {640, 32, 640}, {1, 16, 8}, {1, 32, 4}};
    for (const auto& c : cases) EXPECT_EQ(PresentRowPixels(c.width, c.bits), c.want) << c.width << " " << c.bits;
}

}  // namespace
}  // namespace MxLib
