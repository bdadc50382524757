// The corners the hardware back ends give a turned, scaled and rotated graph, each by its own
// rules: the examples those rules give, and their snapping.
#include <gtest/gtest.h>

#include <cmath>

#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/rotate_map.h"

namespace {

using namespace MxLib;

constexpr double kQuarter = 1.5707963267948966;

struct Box {
    float left, top, right, bottom;  // the top-left and bottom-right corners
};

// The corners of a one-piece graph of `width` x `height`.
void WholeCorners(const RotatePlacement& p, int width, int height, float x[4], float y[4], bool onePiece = true) {
    const float w = float(width), h = float(height);
    const float px[4] = {0, w, 0, w}, py[4] = {0, 0, h, h};
    p.Corners(px, py, onePiece, x, y);
}

void ExpectBox(const RotatePlacement& p, int width, int height, const Box& want, const char* what) {
    float x[4], y[4];
    WholeCorners(p, width, height, x, y);
    EXPECT_FLOAT_EQ(x[0], want.left) << what;
    EXPECT_FLOAT_EQ(y[0], want.top) << what;
    EXPECT_FLOAT_EQ(x[3], want.right) << what;
    EXPECT_FLOAT_EQ(y[3], want.bottom) << what;
}

// Direct3D 11: at scale 1 and an integer centre, an odd size turns about the pixel before, an
// even one about the point, a mixed one loses half a pixel on its odd axis; a filtered draw of
// the caller's float centre keeps that centre; a fractional centre goes to the pixel's middle.
TEST(RotatePlacementTest, Direct3D11CentresAndHalfSizes) {
    struct Case {
        const char* what;
        int width, height;
        float cx, cy;
        double scale;
        int exactCentre, drawMode;
        Box box;
    };
    const Case cases[] = {
        {"31 x 31, the rule's own example", 31, 31, 100, 100, 1, 1, 0, {84, 84, 115, 115}},
        {"31 x 31 from the front end, nearest", 31, 31, 100, 100, 1, 0, 0, {84, 84, 115, 115}},
        {"32 x 32", 32, 32, 100, 100, 1, 0, 0, {84, 84, 116, 116}},
        {"31 x 32", 31, 32, 100, 100, 1, 0, 0, {85, 84, 116, 116}},
        {"32 x 31", 32, 31, 100, 100, 1, 0, 0, {84, 85, 116, 116}},
        {"31 x 31 filtered", 31, 31, 100, 100, 1, 0, 1, {84.5f, 84.5f, 115.5f, 115.5f}},
        {"filtered at a float centre", 32, 32, 100.25f, 99.75f, 1, 0, 1, {84.25f, 83.75f, 116.25f, 115.75f}},
        {"a fractional centre, nearest", 31, 31, 100.25f, 100, 1, 0, 0, {85, 85, 116, 116}},
        {"scale 2", 31, 31, 100, 100, 2, 0, 0, {69, 69, 131, 131}},
    };
    for (const Case& c : cases) {
        const RotatePlacement p = D3D11RotatePlacement(int(c.cx), int(c.cy), c.cx, c.cy, c.width, c.height,
                                                       float(c.width), float(c.height), c.scale, 0.0, 0, 0,
                                                       c.exactCentre, c.drawMode);
        ExpectBox(p, c.width, c.height, c.box, c.what);
    }
}

// Direct3D 9: the worked examples, pixel centres lying on whole coordinates.
TEST(RotatePlacementTest, Direct3D9CentresAndHalfSizes) {
    struct Case {
        const char* what;
        int width, height;
        double scale;
        int drawMode;
        Box box;
    };
    const Case cases[] = {
        {"32 x 32 filtered", 32, 32, 1, 1, {83.5f, 83.5f, 115.5f, 115.5f}},
        {"31 x 31 nearest", 31, 31, 1, 0, {84.5f, 84.5f, 115.5f, 115.5f}},
        {"32 x 32 nearest", 32, 32, 1, 0, {83.5f, 83.5f, 115.5f, 115.5f}},
        {"32 x 31 nearest", 32, 31, 1, 0, {84.5f, 84.5f, 116.5f, 115.5f}},
        {"31 x 31 nearest, scale 2", 31, 31, 2, 0, {68.5f, 68.5f, 130.5f, 130.5f}},
    };
    for (const Case& c : cases) {
        const RotatePlacement p = D3D9RotatePlacement(100, 100, 100.0f, 100.0f, c.width, c.height, float(c.width),
                                                      float(c.height), c.scale, 0.0, 0, 0, c.drawMode);
        ExpectBox(p, c.width, c.height, c.box, c.what);
    }
    // The fast form: half a pixel up and left of the float centre, whatever the size.
    ExpectBox(D3D9RotateFastPlacement(100.0f, 100.0f, 31.0f, 31.0f, 1.0f, 0.0f, 0, 0), 31, 31,
              {84.0f, 84.0f, 115.0f, 115.0f}, "fast 31 x 31");
    ExpectBox(D3D11RotateFastPlacement(100.0f, 100.0f, 31.0f, 31.0f, 1.0f, 0.0f, 0, 0), 31, 31,
              {84.5f, 84.5f, 115.5f, 115.5f}, "Direct3D 11 fast 31 x 31");
}

// Direct3D 9 in nearest mode with a fractional centre at a quarter turn: the centre is the
// truncated one, and each axis whose first corner lies on a whole coordinate along a straight edge
// moves half a pixel; the filtered mode and a whole centre never snap.
TEST(RotatePlacementTest, Direct3D9SnapsFractionalCentresInNearestMode) {
    float x[4], y[4];
    // 31 x 31 about (100, 100), turned a quarter: corners on 84.5 / 115.5, not whole: no snap.
    WholeCorners(D3D9RotatePlacement(100, 100, 100.25f, 100.0f, 31, 31, 31, 31, 1.0, kQuarter, 0, 0, 0), 31, 31, x, y);
    EXPECT_NEAR(x[0], 115.5f, 1e-4);
    EXPECT_NEAR(y[0], 84.5f, 1e-4);
    // 32 x 32: corners on 84 / 116, whole: both axes move half a pixel.
    WholeCorners(D3D9RotatePlacement(100, 100, 100.25f, 100.0f, 32, 32, 32, 32, 1.0, kQuarter, 0, 0, 0), 32, 32, x, y);
    EXPECT_NEAR(x[0], 115.5f, 1e-4);
    EXPECT_NEAR(y[0], 83.5f, 1e-4);
    EXPECT_NEAR(x[3], 83.5f, 1e-4);
    EXPECT_NEAR(y[3], 115.5f, 1e-4);
    // Unturned, nothing snaps.
    WholeCorners(D3D9RotatePlacement(100, 100, 100.25f, 100.0f, 32, 32, 32, 32, 1.0, 0.0, 0, 0, 0), 32, 32, x, y);
    EXPECT_FLOAT_EQ(x[0], 84.0f);
    // Filtered: the float centre less half a pixel, no snapping.
    WholeCorners(D3D9RotatePlacement(100, 100, 100.25f, 100.0f, 32, 32, 32, 32, 1.0, kQuarter, 0, 0, 1), 32, 32, x, y);
    EXPECT_NEAR(x[0], 115.75f, 1e-4);
    EXPECT_NEAR(y[0], 83.5f, 1e-4);
}

// Direct3D 11's quarter-turn snapping: only for the exact centre, odd sizes and angles within 4
// degrees of a quarter turn, on the odd axes; through the one-piece shortcut without the
// whole-number test, for several pieces with it.
TEST(RotatePlacementTest, Direct3D11SnapsOddSizesNearQuarterTurns) {
    float x[4], y[4];
    // 31 x 31 at (100, 100) turned a quarter: centre 99.5, corners on whole coordinates 84 and 115,
    // both moved half a pixel.
    const RotatePlacement quarter = D3D11RotatePlacement(100, 100, 100, 100, 31, 31, 31, 31, 1.0, kQuarter, 0, 0, 1, 0);
    WholeCorners(quarter, 31, 31, x, y);
    EXPECT_NEAR(x[0], 114.5f, 1e-4);
    EXPECT_NEAR(y[0], 83.5f, 1e-4);
    // Not asked for by the front end's draws (exactCentre 0).
    WholeCorners(D3D11RotatePlacement(100, 100, 100, 100, 31, 31, 31, 31, 1.0, kQuarter, 0, 0, 0, 0), 31, 31, x, y);
    EXPECT_NEAR(x[0], 115.0f, 1e-4);
    // 5 degrees off: no snapping.
    const double off = kQuarter + 0.0872664626;
    const RotatePlacement skew = D3D11RotatePlacement(100, 100, 100, 100, 31, 31, 31, 31, 1.0, off, 0, 0, 1, 0);
    float sx[4], sy[4];
    WholeCorners(skew, 31, 31, sx, sy);
    skew.Point(0, 0, &x[0], &y[0]);
    EXPECT_FLOAT_EQ(sx[0], x[0]);
    // 31 x 32 (odd width only), several pieces: the width's axis moves where its corner is whole.
    const RotatePlacement mixed = D3D11RotatePlacement(100, 100, 100, 100, 31, 32, 31, 32, 1.0, kQuarter, 0, 0, 1, 0);
    EXPECT_TRUE(mixed.snapX);
    EXPECT_FALSE(mixed.snapY);
    // A fractional centre goes to the pixel's middle (100.5) and snaps edges on whole coordinates:
    // 31 wide, they lie on 85 and 116 and move to 84.5 and 115.5; 32 wide, on 84.5 and 116.5, they stay.
    WholeCorners(D3D11RotatePlacement(100, 100, 100.5f, 100, 31, 31, 31, 31, 1.0, kQuarter, 0, 0, 0, 0), 31, 31, x, y,
                 false);
    EXPECT_NEAR(x[0], 115.5f, 1e-4);
    EXPECT_NEAR(y[0], 84.5f, 1e-4);
    WholeCorners(D3D11RotatePlacement(100, 100, 100.5f, 100, 32, 32, 32, 32, 1.0, kQuarter, 0, 0, 0, 0), 32, 32, x, y,
                 false);
    EXPECT_NEAR(x[0], 116.5f, 1e-4);
    EXPECT_NEAR(y[0], 84.5f, 1e-4);
}

// Turning over mirrors the image: turnX at angle 0 swaps the left and right corners, both flags
// equal a half turn.
TEST(RotatePlacementTest, TurnFlagsMirror) {
    float x[4], y[4], hx[4], hy[4];
    WholeCorners(D3D9RotatePlacement(100, 100, 100, 100, 31, 31, 31, 31, 1.0, 0.0, 1, 0, 0), 31, 31, x, y);
    EXPECT_FLOAT_EQ(x[0], 115.5f);
    EXPECT_FLOAT_EQ(x[1], 84.5f);
    EXPECT_FLOAT_EQ(y[0], 84.5f);
    WholeCorners(D3D9RotatePlacement(100, 100, 100, 100, 31, 31, 31, 31, 1.0, 0.0, 1, 1, 0), 31, 31, x, y);
    WholeCorners(D3D9RotatePlacement(100, 100, 100, 100, 31, 31, 31, 31, 1.0, 2 * kQuarter, 0, 0, 0), 31, 31, hx, hy);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(x[i], hx[i], 1e-4) << i;
        EXPECT_NEAR(y[i], hy[i], 1e-4) << i;
    }
}

}  // namespace
