/*
 * Tests the read-only graph queries: how many graphs exist, the size and texture size of graphs
 * and of screen codes, the multisample check, the check that a blend graph covers the graph being
 * drawn, and mip level size arithmetic. Tests that need hardware behaviour write the fields of
 * GraphicsStateGet, DrawSettingsGet or a record's descriptor directly, then query the result.
 */
#include "mxlib/graphics/graph_query.h"

#include "graphics_fixture.h"
#include "mxlib/graphics/graph_load.h"

namespace MxLib {
namespace {

class GraphQueryTest : public GfxTest::GraphicsFixture {};

TEST_F(GraphQueryTest, CountsSizesAndTextureSizes) {
    Start(640, 480, 32);
    const int before = GraphCountGet();
    const HANDLE_ID a = GraphCreateBlank(640, 480, 0);
    const HANDLE_ID b = ScreenGraphCreate(30, 20, 0);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(GraphCountGet(), before + 2);

    int w = 0, h = 0;
    // The screen codes answer the main screen's size; nulls are skipped.
    EXPECT_EQ(GraphSizeGet(-2, &w, &h), 0);
    EXPECT_EQ(w * 1000 + h, 640480);
    // A null width pointer is allowed and the call still succeeds; the -3 code is refused with -1.
    EXPECT_EQ(GraphSizeGet(-4, nullptr, &h), 0);
    EXPECT_EQ(GraphSizeGet(-3, &w, &h), -1);
    // The software renderer's texture is the graph itself.
    EXPECT_EQ(GraphTextureSizeGet(a, &w, &h), 0);
    EXPECT_EQ(w * 1000 + h, 640480);
    EXPECT_EQ(GraphTextureSizeGet(b, &w, nullptr), 0);
    EXPECT_EQ(w, 30);
    EXPECT_EQ(GraphTextureSizeGet(-2, &w, &h), -1);
    // Texture size has no answer for a screen code, and b + 1 is expected to name no graph.
    EXPECT_EQ(GraphTextureSizeGet(b + 1, &w, &h), -1);

    EXPECT_EQ(GraphMultiSampleCheck(b), 0);
    EXPECT_EQ(GraphMultiSampleCheck(-1), 0);
    // Without the hardware descriptor flag the check reports 0, also for handles that name no
    // graph.
    EXPECT_EQ(GraphMultiSampleCheck(12345), 0);
}

TEST_F(GraphQueryTest, HardwareTextureSizeFollowsTheDevice) {
    Start(640, 480, 32);
    const HANDLE_ID a = GraphCreateBlank(640, 480, 0);
    GRAPH_RECORD* r = GraphRecordGet(a, 0);
    ASSERT_NE(r, nullptr);
    // As a hardware back end would have made it, on a device that needs powers of two.
    GRAPHICS_STATE& g = GraphicsStateGet();
    g.maxTextureSize = 4096;
    g.powerOfTwoRequired = 1;
    r->orig->desc[kDescHardware] = 1;
    r->orig->desc[kDescMultiSample] = 4;
    int w = 0, h = 0;
    EXPECT_EQ(GraphTextureSizeGet(a, &w, &h), 0);
    // With powerOfTwoRequired set, each side rounds up to the next power of two: 640 becomes 1024
    // and 480 becomes 512.
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 512);
    EXPECT_EQ(GraphMultiSampleCheck(a), 1);
    r->orig->desc[kDescHardware] = 0;
    // The multisample count of 4 is reported only while kDescHardware is set; clearing it brings
    // the answer back to 0.
    EXPECT_EQ(GraphMultiSampleCheck(a), 0);
}

TEST_F(GraphQueryTest, BlendGraphMustCoverTheDrawnGraphInSoftware) {
    Start(64, 64, 32);
    const HANDLE_ID big = GraphCreateBlank(32, 32, 0), small = GraphCreateBlank(16, 40, 0);
    const GRAPH_RECORD* drawn = GraphRecordGet(GraphCreateBlank(20, 20, 0), 0);
    ASSERT_NE(drawn, nullptr);
    DRAW_SETTINGS& s = DrawSettingsGet();
    s.blendGraph = -1;
    EXPECT_EQ(BlendGraphSizeCheck(drawn), 0);
    s.blendGraph = big;
    EXPECT_EQ(BlendGraphSizeCheck(drawn), 0);
    s.blendGraph = small;  // narrower
    // small is 16 wide, narrower than the 20x20 drawn graph, so it is refused even though its 40
    // rows are enough.
    EXPECT_EQ(BlendGraphSizeCheck(drawn), -1);
    s.blendGraph = big + 7;  // not a graph
    EXPECT_EQ(BlendGraphSizeCheck(drawn), -1);
    GraphicsStateGet().hardwareActive = 1;
    // Once hardwareActive is set, the check passes even for the handle that names no graph.
    EXPECT_EQ(BlendGraphSizeCheck(drawn), 0);
    GraphicsStateGet().hardwareActive = 0;
    s.blendGraph = -1;
}

TEST(MipLevelSizeCalc, HalvesAndStopsAtOne) {
    // Each row is width, height, level, expected width, expected height: each side is shifted
    // right by the level and kept at 1 or more, so 7x100 at level 3 gives 0, raised to 1, and 12.
    const int cases[][5] = {{640, 480, 0, 640, 480}, {640, 480, 1, 320, 240}, {640, 480, 9, 1, 1},
                            {5, 3, 2, 1, 1},         {7, 100, 3, 1, 12},      {0, -4, 0, 1, 1}};
    for (const auto& c : cases) {
        int w = 0, h = 0;
        EXPECT_EQ(MipLevelSizeCalc(c[0], c[1], c[2], &w, &h), 0);
        EXPECT_EQ(w, c[3]) << c[0] << "x" << c[1] << " level " << c[2];
        EXPECT_EQ(h, c[4]) << c[0] << "x" << c[1] << " level " << c[2];
    }
    // The call succeeds with null outputs and writes nothing.
    EXPECT_EQ(MipLevelSizeCalc(8, 8, 1, nullptr, nullptr), 0);
}

}  // namespace
}  // namespace MxLib
