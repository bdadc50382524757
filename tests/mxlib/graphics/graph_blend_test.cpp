/*
 * Checks the graph blend modes and the invert filter two ways: against the reference RGB tables of
 * filter_oracle.inc for whole opaque pictures, and against hand-worked results for single pixels.
 * It also checks how the channel mix picks channels and how a blend rectangle is placed and
 * bounded. Each blend writes its result into the first graph, so any case that needs a clean input
 * makes fresh graphs.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "filter_fixture.h"
#include "filter_oracle.inc"
#include "mxlib/graphics/graph_filter.h"

namespace {

using namespace MxLib;
using GfxTest::Argb;
using GfxTest::FilterFixture;
using GfxTest::Grey;

class GraphBlendTest : public FilterFixture {
protected:
    // The table holds width * height triples of red, green and blue bytes. Alpha is forced to 255
    // so that the pictures are opaque, as the compose comparison needs.
    static HANDLE_ID FromRgb(const unsigned char* rgb) {
        std::vector<uint32_t> px;
        for (int i = 0; i < kFilterOracleWidth * kFilterOracleHeight; ++i)
            px.push_back(0xFF000000u | uint32_t(rgb[i * 3]) << 16 | uint32_t(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2]);
        return MakeGraph(kFilterOracleWidth, kFilterOracleHeight, px);
    }
    // The largest channel difference between a graph and an RGB table.
    static int MaxDifference(HANDLE_ID g, const unsigned char* rgb) {
        // Only red, green and blue are compared, and alpha is ignored. The shift 16 - 8c picks
        // red, green and blue for c = 0, 1, 2, which matches the order of the table's bytes.
        const std::vector<uint32_t> px = ReadGraph(g);
        int worst = 0;
        for (size_t i = 0; i < px.size(); ++i)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(px[i] >> (16 - 8 * c) & 0xFF) - int(rgb[i * 3 + c])));
        return worst;
    }
};

TEST_F(GraphBlendTest, InvertEqualsImageMagicksNegate) {
    const HANDLE_ID g = FromRgb(kFilterOracleSource);
    ASSERT_EQ(GraphFilterApply(g, kFilterInvert), 0);
    // The invert has to match exactly: a tolerance of 0, where the blends below get 2.
    EXPECT_EQ(MaxDifference(g, kFilterOracleNegate), 0);
}

// Opaque pictures at full ratio: each mode within 2 of ImageMagick's compose of the same name.
TEST_F(GraphBlendTest, BlendsFollowImageMagicksComposeModes) {
    const struct {
        const char* name;
        int kind;
        const unsigned char* expected;
    } cases[] = {
        {"Over", kBlendNormal, kFilterOracleComposeOver},
        {"Multiply", kBlendMultiply, kFilterOracleComposeMultiply},
        {"Screen", kBlendScreen, kFilterOracleComposeScreen},
        {"Darken", kBlendDarken, kFilterOracleComposeDarken},
        {"Lighten", kBlendLighten, kFilterOracleComposeLighten},
        {"Overlay", kBlendOverlay, kFilterOracleComposeOverlay},
        {"HardLight", kBlendHardLight, kFilterOracleComposeHardLight},
        {"Exclusion", kBlendExclusion, kFilterOracleComposeExclusion},
        {"Plus", kBlendAdd, kFilterOracleComposePlus},
        {"MinusSrc", kBlendDifference, kFilterOracleComposeMinusSrc},
        {"ColorDodge", kBlendDodge, kFilterOracleComposeColorDodge},
    };
    // The blend picture is made once and reused. A fresh source is made for every case because
    // GraphBlendApply overwrites it.
    const HANDLE_ID blend = FromRgb(kFilterOracleBlend);
    for (const auto& c : cases) {
        const HANDLE_ID g = FromRgb(kFilterOracleSource);
        ASSERT_EQ(GraphBlendApply(g, blend, 255, c.kind), 0) << c.name;
        EXPECT_LE(MaxDifference(g, c.expected), 2) << c.name;
    }
}

struct BlendCase {
    const char* name;
    int kind, ratio;
    uint32_t source, blend, expected;
};

// Worked values of the integer formulas.
TEST_F(GraphBlendTest, BlendsGiveTheWorkedValues) {
    // Full-ratio normal white gives 254, not 255. Ratios outside 0-255 act as the nearest end. A
    // blend pixel of alpha 0 leaves the source as it is. With alpha channel over, blend alpha 128
    // takes 200 halfway from 0, to 100.
    const BlendCase cases[] = {
        {"normal white over black", kBlendNormal, 255, Argb(255, 0, 0, 0), Argb(255, 255, 255, 255),
         Argb(255, 254, 254, 254)},
        {"normal black over white", kBlendNormal, 255, Argb(255, 255, 255, 255), Argb(255, 0, 0, 0),
         Argb(255, 0, 0, 0)},
        {"ratio 0", kBlendMultiply, 0, Argb(200, 10, 20, 30), Argb(255, 90, 80, 70), Argb(200, 10, 20, 30)},
        {"ratio -5 acts as 0", kBlendNormal, -5, Argb(200, 10, 20, 30), Argb(255, 90, 80, 70), Argb(200, 10, 20, 30)},
        {"ratio 300 acts as 255", kBlendNormal, 300, Argb(255, 0, 0, 0), Argb(255, 255, 255, 255),
         Argb(255, 254, 254, 254)},
        {"transparent blend pixel", kBlendScreen, 255, Argb(9, 10, 20, 30), Argb(0, 90, 80, 70), Argb(9, 10, 20, 30)},
        {"screen of black", kBlendScreen, 255, Argb(255, 0, 0, 0), Argb(255, 0, 0, 0), Argb(255, 0, 0, 0)},
        {"difference clamps", kBlendDifference, 255, Argb(255, 100, 100, 100), Argb(255, 200, 200, 200),
         Argb(255, 0, 0, 0)},
        {"overlay middle", kBlendOverlay, 255, Argb(255, 128, 128, 128), Argb(255, 128, 128, 128),
         Argb(255, 128, 128, 128)},
        {"dodge by white", kBlendDodge, 255, Argb(255, 3, 3, 3), Argb(255, 255, 255, 255), Argb(255, 254, 254, 254)},
        {"burn by black", kBlendBurn, 255, Argb(255, 254, 254, 254), Argb(255, 0, 0, 0), Argb(255, 0, 0, 0)},
        {"soft light dark", kBlendSoftLight, 255, Grey(128), Grey(64), Grey(90)},
        {"soft light bright", kBlendSoftLight, 255, Grey(100), Grey(200), Grey(139)},
        {"alpha channel over clear", kBlendNormalAlphaCh, 255, Argb(0, 50, 50, 50), Argb(0, 255, 255, 255), 0},
        {"add alpha over clear", kBlendAddAlphaCh, 255, Argb(0, 50, 50, 50), Argb(0, 255, 255, 255), 0},
        {"alpha channel over", kBlendNormalAlphaCh, 255, Argb(255, 0, 0, 0), Argb(128, 200, 100, 50),
         Argb(255, 100, 50, 25)},
        {"multiply alpha only", kBlendMultiplyAlphaOnly, 255, Argb(200, 11, 22, 33), Argb(128, 255, 255, 255),
         Argb(100, 11, 22, 33)},
        {"premultiplied normal", kBlendNormal + kBlendPmaFirst, 255, Argb(128, 64, 64, 64), Argb(255, 255, 255, 255),
         Argb(128, 127, 127, 127)},
    };
    for (const BlendCase& c : cases) {
        SCOPED_TRACE(c.name);
        const HANDLE_ID g = MakeFilled(1, 1, c.source);
        const HANDLE_ID b = MakeFilled(1, 1, c.blend);
        ASSERT_EQ(GraphBlendApply(g, b, c.ratio, c.kind), 0);
        EXPECT_EQ(ReadPixel(g), c.expected) << std::hex << ReadPixel(g);
    }
}

TEST_F(GraphBlendTest, ChannelMixPicksChannelsBySelector) {
    const HANDLE_ID g = MakeFilled(1, 1, Argb(40, 10, 20, 30));
    const HANDLE_ID b = MakeFilled(1, 1, Argb(80, 50, 60, 70));
    // The four selectors give red, green, blue and alpha in order. Selectors 0-3 pick the source's
    // red, green, blue and alpha, and 4-7 pick the blend's. Here (2, 1, 0, 3) on (40, 10, 20, 30)
    // swaps red and blue, which gives (40, 30, 20, 10).
    ASSERT_EQ(GraphBlendApply(g, b, 0, kBlendRgbaMix, 2, 1, 0, 3), 0);
    EXPECT_EQ(ReadPixel(g), Argb(40, 30, 20, 10));
    // The input is the previous result. 4 is the blend's red (50), 7 its alpha (80), 6 its blue
    // (70) and 5 its green (60), which gives (60, 50, 80, 70).
    ASSERT_EQ(GraphBlendApply(g, b, 0, kBlendRgbaMix + kBlendPmaFirst, 4, 7, 6, 5), 0);
    EXPECT_EQ(ReadPixel(g), Argb(60, 50, 80, 70));
    // A selector outside 0-7 gives 0.
    ASSERT_EQ(GraphBlendApply(g, b, 0, kBlendRgbaMix, 8, -1, 0, 3), 0);
    EXPECT_EQ(ReadPixel(g), Argb(60, 0, 0, 50));
}

// A blend rectangle given its own position takes the blend graph's pixels from there, as the
// devices place it: the mix copies the blend pixel under each source pixel.
TEST_F(GraphBlendTest, RectangleBlendReadsTheBlendGraphAtItsPosition) {
    std::vector<uint32_t> blendPixels;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) blendPixels.push_back(Argb(255, 16 * x, 16 * y, 7));
    const HANDLE_ID b = MakeGraph(8, 8, blendPixels);
    const HANDLE_ID source = MakeFilled(4, 4, Argb(255, 1, 2, 3));
    const HANDLE_ID dest = MakeFilled(6, 6, Argb(255, 9, 9, 9));
    // Source (1, 1)-(3, 4) into (2, 1), the blend rectangle from (5, 3).
    ASSERT_EQ(GraphBlendRectToGraph(source, b, dest, 255, 1, 1, 3, 4, 5, 3, 2, 1, kBlendRgbaMix, 4, 5, 6, 7), 0);
    const std::vector<uint32_t> out = ReadGraph(dest);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool inside = x >= 2 && x < 4 && y >= 1 && y < 4;
            // Destination (x, y) reads blend pixel (x - 2 + 5, y - 1 + 3). For example,
            // destination (3, 2) reads blend (6, 4), which is Argb(255, 96, 64, 7).
            const uint32_t want = inside ? Argb(255, 16 * (x - 2 + 5), 16 * (y - 1 + 3), 7) : Argb(255, 9, 9, 9);
            EXPECT_EQ(out[size_t(y * 6 + x)], want) << x << "," << y;
        }
    // A blend rectangle reaching past the blend graph is refused, nothing written.
    EXPECT_EQ(GraphBlendRectToGraph(source, b, dest, 255, 0, 0, 4, 4, 6, 6, 0, 0, kBlendRgbaMix, 4, 5, 6, 7), -1);
    // The destination is compared with the read taken before the refused call.
    EXPECT_EQ(ReadGraph(dest), out);
}

}  // namespace
