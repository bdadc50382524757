#include <gtest/gtest.h>

#include <vector>

#include "filter_fixture.h"
#include "mxlib/graphics/graph_filter.h"
#include "platform/services.h"
#include "support/refusing_pages.h"

namespace {

using namespace MxLib;
using GfxTest::Argb;
using GfxTest::FilterFixture;
using GfxTest::Grey;

class GraphFilterGaussTest : public FilterFixture {};

std::vector<int> FixedWeights(int width, float deviation) {
    const int size = GaussWeightTableUpdate(width, deviation);
    std::vector<int> w;
    for (int k = 0; k < size / 2; ++k) w.push_back(int(GaussWeightTableGet().weights[k] * 65536.0f));
    return w;
}

TEST_F(GraphFilterGaussTest, WeightTablesMatchTheWorkedValues) {
    EXPECT_EQ(FixedWeights(8, 1.0f), (std::vector<int>{26152, 15862, 3539, 290}));
    EXPECT_EQ(FixedWeights(16, 4.0f), (std::vector<int>{13074, 11538, 7930, 4244, 1769, 574, 145, 28}));
    const std::vector<int> w32 = FixedWeights(32, 16.0f);
    EXPECT_EQ(w32.front(), 6536);
    EXPECT_EQ(w32.back(), 5);
    // Widths pick the kernel: up to 8, up to 16, beyond.
    for (const auto& [width, size] :
         std::vector<std::pair<int, int>>{{0, 8}, {-5, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 32}, {1000, 32}})
        EXPECT_EQ(GaussWeightTableUpdate(width, 1.0f), size) << width;
}

// A bright pixel on one row, after both passes: each pass loses up to one step.
TEST_F(GraphFilterGaussTest, ABrightPixelSpreadsAlongTheRow) {
    std::vector<uint32_t> row(15, Grey(0));
    row[7] = Grey(255);
    const HANDLE_ID g = MakeGraph(15, 1, row);
    ASSERT_EQ(GraphFilterApply(g, kFilterGauss, 8, 100), 0);
    std::vector<int> red;
    for (uint32_t p : ReadGraph(g)) red.push_back(int(p >> 16 & 0xFF));
    EXPECT_EQ(red, (std::vector<int>{0, 0, 0, 5, 5, 29, 29, 100, 29, 29, 5, 5, 0, 0, 0}));
}

TEST_F(GraphFilterGaussTest, UniformAreasAndTinyDeviations) {
    struct Case {
        int w, h, width, strength;
        uint32_t input, expected;
    } cases[] = {
        {9, 9, 8, 100, Grey(255), Grey(253, 253)},
        {1, 1, 8, 100, Grey(200), Grey(198, 253)},
        {9, 9, 16, 0, Grey(200, 7), Grey(200, 7)},  // no deviation: an exact copy
        {9, 9, 8, 1, Grey(201, 9), Grey(201, 9)},   // weights 65536, 0, 0, 0
    };
    for (const Case& c : cases) {
        const HANDLE_ID g = MakeFilled(c.w, c.h, c.input);
        ASSERT_EQ(GraphFilterApply(g, kFilterGauss, c.width, c.strength), 0);
        for (uint32_t p : ReadGraph(g)) ASSERT_EQ(p, c.expected) << c.w << " " << c.strength;
    }
}

// A wide row needs more memory for its sums and padded copy than its work image: without it
// the pass fails with -1 and the graph keeps its pixels.
// Over the system's memory pages, which a test can refuse.
class GraphFilterGaussMemoryTest : public FilterFixture {
protected:
    void SetUp() override {
        previous_ = Platform::Installed();
        Platform::Install(Platform::NativeServices());
        FilterFixture::SetUp();
    }
    void TearDown() override {
        FilterFixture::TearDown();
        Platform::Install(previous_);
    }
    Platform::Services previous_{};
};

TEST_F(GraphFilterGaussMemoryTest, RowMemoryThatCannotBeHadFailsThePassAndWritesNothing) {
    std::vector<uint32_t> row(8192, Grey(0));
    row[100] = Grey(255);
    const HANDLE_ID g = MakeGraph(8192, 1, row);
    ASSERT_GT(g, 0);
    int refused;
    {
        TestSupport::LayerHeapFilled full(kMemSmallHeapLimit + 1);
        refused = GraphFilterApply(g, kFilterGauss, 8, 100);
    }
    EXPECT_EQ(refused, -1);
    EXPECT_EQ(ReadGraph(g), row);
    ASSERT_EQ(GraphFilterApply(g, kFilterGauss, 8, 100), 0);
    EXPECT_EQ(ReadGraph(g)[101] >> 16 & 0xFF, 29u);
}

// Alpha is blurred like the colours; the rectangle's edges are the blur's edges.
TEST_F(GraphFilterGaussTest, AlphaGetsAFringeAndRectangleEdgesRepeat) {
    std::vector<uint32_t> px(15 * 15, 0);
    px[7 * 15 + 7] = Grey(255);
    const HANDLE_ID g = MakeGraph(15, 15, px);
    ASSERT_EQ(GraphFilterApply(g, kFilterGauss, 8, 100), 0);
    const std::vector<uint32_t> out = ReadGraph(g);
    EXPECT_GT(out[7 * 15 + 9] >> 24, 0u);
    EXPECT_GT(out[9 * 15 + 7] >> 24, 0u);
    EXPECT_EQ(out[0], 0u);
    // Blurring only the column x = 3..4 of a graph whose columns differ: every horizontal tap
    // reads inside the rectangle, so a one-column rectangle keeps its own values.
    std::vector<uint32_t> stripes;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) stripes.push_back(Grey(x * 30));
    const HANDLE_ID s = MakeGraph(8, 4, stripes);
    ASSERT_EQ(GraphFilterRectToGraph(s, s, 3, 0, 4, 4, 3, 0, kFilterGauss, 8, 100), 0);
    const std::vector<uint32_t> striped = ReadGraph(s);
    EXPECT_EQ(striped[3], Grey(88, 253));  // lowered by one step per pass
    EXPECT_EQ(striped[2], Grey(60));
    EXPECT_EQ(striped[4], Grey(120));
}

}  // namespace
