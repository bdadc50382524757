#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "filter_fixture.h"
#include "filter_oracle.inc"
#include "mxlib/graphics/graph_filter.h"

namespace {

using namespace MxLib;
using GfxTest::Argb;
using GfxTest::FilterFixture;

class GraphFilterYuvTest : public FilterFixture {
protected:
    // A luma graph (Y in the blue byte) and a chroma graph (U blue, V green) of the planes,
    // the chroma plane cw wide, cut to uw x uh.
    static HANDLE_ID LumaGraph(const unsigned char* y, int w, int h) {
        std::vector<uint32_t> px;
        for (int i = 0; i < w * h; ++i) px.push_back(Argb(255, 0, 0, y[i]));
        return MakeGraph(w, h, px);
    }
    static HANDLE_ID ChromaGraph(const unsigned char* u, const unsigned char* v, int cw, int uw, int uh) {
        std::vector<uint32_t> px;
        for (int j = 0; j < uh; ++j)
            for (int i = 0; i < uw; ++i) px.push_back(Argb(255, 0, v[j * cw + i], u[j * cw + i]));
        return MakeGraph(uw, uh, px);
    }
};

// ffmpeg's full-range 4:2:0 planes converted back by ffmpeg and by the filter.
TEST_F(GraphFilterYuvTest, FullRangePlanesConvertAsFfmpegDoes) {
    const int w = kYuvOracleEvenWidth, h = kYuvOracleEvenHeight;
    const HANDLE_ID y = LumaGraph(kYuvOracleEvenY, w, h);
    const HANDLE_ID uv = ChromaGraph(kYuvOracleEvenU, kYuvOracleEvenV, w / 2, w / 2, h / 2);
    const HANDLE_ID out = MakeFilled(w, h, 0);
    ASSERT_EQ(GraphFilterToGraph(y, out, kFilterYuvToRgbYuv, uv), 0);
    const std::vector<uint32_t> px = ReadGraph(out);
    int worst = 0;
    for (int i = 0; i < w * h; ++i)
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int(px[size_t(i)] >> (16 - 8 * c) & 0xFF) - kYuvOracleEvenRgb[i * 3 + c]));
    EXPECT_LE(worst, 2);
    EXPECT_EQ(px[0] >> 24, 255u);
}

// Odd sizes: a rectangle of 15 x 9 on even planes is converted as ffmpeg converts those
// pixels, its last column and row included; an odd picture whose chroma graph is half its
// size rounded down takes the last chroma pixel for its last column and row. Every pixel is
// written.
TEST_F(GraphFilterYuvTest, OddSizesWriteEveryPixel) {
    const int w = kYuvOracleEvenWidth, h = kYuvOracleEvenHeight;
    const HANDLE_ID y = LumaGraph(kYuvOracleEvenY, w, h);
    const HANDLE_ID uv = ChromaGraph(kYuvOracleEvenU, kYuvOracleEvenV, w / 2, w / 2, h / 2);
    const HANDLE_ID out = MakeFilled(w, h, 0x00123456u);
    ASSERT_EQ(GraphFilterRectToGraph(y, out, 0, 0, 15, 9, 0, 0, kFilterYuvToRgbYuv, uv), 0);
    const std::vector<uint32_t> px = ReadGraph(out);
    int worst = 0;
    for (int j = 0; j < 9; ++j)
        for (int i = 0; i < 15; ++i) {
            ASSERT_EQ(px[size_t(j * w + i)] >> 24, 255u) << i << "," << j;
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(px[size_t(j * w + i)] >> (16 - 8 * c) & 0xFF) -
                                                 kYuvOracleEvenRgb[(j * w + i) * 3 + c]));
        }
    EXPECT_LE(worst, 2);
    EXPECT_EQ(px[15], 0x00123456u) << "outside the rectangle";

    const int ow = kYuvOracleOddWidth, oh = kYuvOracleOddHeight;
    const HANDLE_ID oy = LumaGraph(kYuvOracleOddY, ow, oh);
    const HANDLE_ID ouv = ChromaGraph(kYuvOracleOddU, kYuvOracleOddV, (ow + 1) / 2, ow / 2, oh / 2);
    const HANDLE_ID odd = MakeFilled(ow, oh, 0x00123456u);
    ASSERT_EQ(GraphFilterToGraph(oy, odd, kFilterYuvToRgbYuv, ouv), 0);
    for (uint32_t p : ReadGraph(odd)) ASSERT_EQ(p >> 24, 255u);
}

struct YuvCase {
    int y, u, v;
    uint32_t expected;
};

TEST_F(GraphFilterYuvTest, WorkedValuesAlphaHalvesAndLayouts) {
    const YuvCase cases[] = {
        {128, 128, 128, Argb(255, 128, 128, 128)}, {255, 128, 128, Argb(255, 255, 255, 255)},
        {0, 128, 128, Argb(255, 0, 0, 0)},         {76, 85, 255, Argb(255, 254, 0, 0)},
        {150, 44, 21, Argb(255, 0, 255, 1)},
    };
    for (const YuvCase& c : cases) {
        const HANDLE_ID y = MakeFilled(2, 2, Argb(255, 0, 0, c.y));
        const HANDLE_ID uv = MakeFilled(1, 1, Argb(255, 0, c.v, c.u));
        ASSERT_EQ(GraphFilterApply(y, kFilterYuvToRgbYuv, uv), 0);
        EXPECT_EQ(ReadGraph(y), std::vector<uint32_t>(4, c.expected)) << c.y << " " << c.u << " " << c.v;
    }
    // Alpha from the right half: Yr 255 gives 255, Yr 0 gives 0; the right half's U is unused.
    const HANDLE_ID y =
        MakeGraph(4, 1, {Argb(255, 0, 0, 128), Argb(255, 0, 0, 128), Argb(255, 0, 0, 255), Argb(255, 0, 0, 0)});
    const HANDLE_ID uv = MakeGraph(2, 1, {Argb(255, 0, 128, 128), Argb(255, 0, 128, 7)});
    const HANDLE_ID out = MakeFilled(2, 1, 0);
    ASSERT_EQ(GraphFilterRectToGraph(y, out, 0, 0, 2, 1, 0, 0, kFilterYuvToRgbYuvRra, uv), 0);
    EXPECT_EQ(ReadGraph(out), (std::vector<uint32_t>{Argb(255, 128, 128, 128), Argb(0, 128, 128, 128)}));
    // The alpha kinds take only the left half as their rectangle: another fails the pass, and
    // the call, and writes nothing.
    EXPECT_EQ(GraphFilterRectToGraph(y, out, 0, 0, 1, 1, 0, 0, kFilterYuvToRgbYuvRra, uv), -1);
    EXPECT_EQ(ReadGraph(out)[0], Argb(255, 128, 128, 128));

    // A half-size chroma graph is read from its corner whatever the rectangle's place.
    std::vector<uint32_t> chroma(8 * 8, Argb(255, 0, 128, 128));
    chroma[0] = Argb(255, 0, 255, 85);
    const HANDLE_ID y16 = MakeFilled(16, 16, Argb(255, 0, 0, 76));
    const HANDLE_ID uvHalf = MakeGraph(8, 8, chroma);
    const HANDLE_ID dest = MakeFilled(16, 16, 0);
    ASSERT_EQ(GraphFilterRectToGraph(y16, dest, 10, 10, 14, 14, 0, 0, kFilterYuvToRgbYuv, uvHalf), 0);
    const std::vector<uint32_t> got = ReadGraph(dest);
    EXPECT_EQ(got[0], Argb(255, 254, 0, 0));
    EXPECT_EQ(got[17], Argb(255, 254, 0, 0));
    EXPECT_EQ(got[2], Argb(255, 76, 76, 76));
    // A quarter-size chroma graph passes the size check but has no layout; kind 13 has no
    // chroma at all: the pass fails, so does the call, and nothing is written.
    const HANDLE_ID dest2 = MakeFilled(16, 16, 0x01020304u);
    EXPECT_EQ(GraphFilterToGraph(y16, dest2, kFilterYuvToRgbYuv, MakeFilled(4, 4, 0)), -1);
    EXPECT_EQ(GraphFilterToGraph(y16, dest2, kFilterYuvToRgbY), -1);
    EXPECT_EQ(ReadGraph(dest2), std::vector<uint32_t>(256, 0x01020304u));
}

}  // namespace
