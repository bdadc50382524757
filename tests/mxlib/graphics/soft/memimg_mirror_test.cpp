// Mirrored draws of the software renderer, four-cornered and turned, against Pillow's mirrored and
// scaled copies of the same picture: every texel shown, nothing drawn beside it. Mirrored top to
// bottom the picture keeps the unmirrored rows; left to right it lies one column on, as the walk
// takes both end columns of a row and the texel coordinate w at the left one is outside.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "mxlib/graphics/soft/memimg.h"
#include "mxlib/graphics/soft/memimg_rotate_blit.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "mxlib/graphics/soft/memimg_test_image.h"
#include "mxlib/graphics/soft/memimg_triangle.h"

namespace MxLib {
namespace {

#include "mirror_oracle.inc"

constexpr int kW = 5, kH = 3;

class MemImgMirror : public testing::Test {
protected:
    MemImgMirror() : src_(kW, kH, 1) {
        static const int tablesBuilt = MemImgTablesInit();
        (void)tablesBuilt;
        MemImgBlendModeSet(0, 255);
        MemImgDrawBrightSet(0xFFFFFFFF);
        const MX_RECT area{0, 0, 48, 40};
        MemImgDrawAreaSet(&area);
        // The oracle's picture: every pixel its own colour.
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                src_.Set(x, y,
                         0xFF000000u | uint32_t(x * 50 + 10) << 16 | uint32_t(y * 90 + 20) << 8 |
                             uint32_t((x * 3 + y) * 15 + 5));
    }

    // The drawing equals the case's picture with its top-left pixel at (left, top), and nothing
    // beside it was drawn.
    static void ExpectCase(const MemImgTestImage& dst, const MirrorOracleCase& c, int left, int top) {
        EXPECT_EQ(dst.Drawn().size(), size_t(c.width * c.height));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ(dst.Get(left + x, top + y) & 0xFFFFFFu, c.pixels[y * c.width + x])
                    << "pixel " << x << "," << y << " at " << left << "," << top;
    }

    MemImgTestImage src_;
};

// Four corners, as a picture placed by its corners is drawn: where the picture's (0, 0), (W, 0),
// (0, H) and (W, H) land, swapped along each mirrored axis.
TEST_F(MemImgMirror, FourCornerDrawsEqualPillow) {
    for (const MirrorOracleCase& c : kMirrorOracleCases) {
        SCOPED_TRACE(c.name);
        const int x0 = 10, y0 = 8, x1 = x0 + c.width, y1 = y0 + c.height;
        const int left = c.mirrorX ? x1 : x0, right = c.mirrorX ? x0 : x1;
        const int top = c.mirrorY ? y1 : y0, bottom = c.mirrorY ? y0 : y1;
        const int32_t points[8] = {left, top, right, top, left, bottom, right, bottom};
        MemImgTestImage dst(48, 40, 1);
        MemImgQuadTransform(&dst.image, &src_.image, points, 0, nullptr);
        ExpectCase(dst, c, x0 + c.mirrorX, y0);
    }
}

// The turned blit at whole and fractional scales: the picture lies between its corners at the
// centre less and plus half its scaled size, truncated (one column on when mirrored left to right).
TEST_F(MemImgMirror, TurnedBlitsEqualPillow) {
    int drawnCases = 0;
    for (const MirrorOracleCase& c : kMirrorOracleCases) {
        if (!c.mirrorX && !c.mirrorY) continue;
        const float scale = float(c.width) / float(kW);
        // Only the cases a single scale reaches: 5 x 3 at 1 and 2, 7 x 5 at 1.4 (its corners
        // truncate as at 1.5) and 13 x 7 at 2.5.
        const float used = c.width == 7 ? 1.5f : scale;
        const int cx = 20, cy = 15;
        const int left = int(std::trunc(float(cx) - float(kW) * used * 0.5f));
        const int top = int(std::trunc(float(cy) - float(kH) * used * 0.5f));
        const int right = int(std::trunc(float(cx) + float(kW) * used * 0.5f));
        const int bottom = int(std::trunc(float(cy) + float(kH) * used * 0.5f));
        if (right - left != c.width || bottom - top != c.height) continue;
        SCOPED_TRACE(c.name);
        ++drawnCases;
        MemImgTestImage dst(48, 40, 1);
        MemImgRotateBlit(&dst.image, &src_.image, cx, cy, 0.0f, used, used, 0, c.mirrorX, c.mirrorY, nullptr);
        ExpectCase(dst, c, left + c.mirrorX, top);
    }
    EXPECT_EQ(drawnCases, 11);
}

}  // namespace
}  // namespace MxLib
