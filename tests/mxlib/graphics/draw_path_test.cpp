/*
 * Checks the software draw paths for graphs. Plain, float, stretched, four-corner and rotated
 * draws are compared pixel for pixel with a reference draw or with counted rectangles, and alpha
 * blending is checked at chosen pixels for each draw, with and without transparency. The first
 * fixture builds checkered graphs from base images and snapshots the screen's RGB; tests clear the
 * screen between draws so that each snapshot holds one draw alone. A second fixture installs a
 * recording hardware back end whose callbacks append to a shared list. That list shows which
 * matrices, flushes and projections the 3D set-up sends, and in what order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "graphics_fixture.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/transform_state.h"

namespace {

using namespace MxLib;
using GfxTest::GraphicsFixture;

class DrawPathTest : public GraphicsFixture {
protected:
    // Builds a w by h graph whose red and green rise by 20 per column and row from 5, while blue
    // alternates between 50 and 200 like a chequerboard. Blue is never 0, so every drawn pixel
    // counts as lit in the tests that look for nonzero RGB.
    HANDLE_ID Checker(int w, int h) {
        BASEIMAGE image{};
        // EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
        // returning void.
        EXPECT_EQ(BaseImageCreateXrgb8(w, h, &image), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                BaseImagePixelSet(&image, x, y, x * 20 + 5, y * 20 + 5, (x + y) & 1 ? 200 : 50, 255);
        const HANDLE_ID handle = GraphCreateFromBaseImage(&image);
        BaseImageRelease(&image);
        return handle;
    }
    // Reads the whole screen row by row and masks off the top byte, so two snapshots are equal
    // only when every pixel's RGB matches.
    std::vector<uint32_t> Snapshot() const {
        std::vector<uint32_t> out;
        for (int y = 0; y < Screen().height; ++y)
            for (int x = 0; x < Screen().width; ++x) out.push_back(ScreenPixel(x, y) & 0xFFFFFF);
        return out;
    }
    // Resets the screen to 0 between draws, so the lit-pixel counts and snapshots see only the
    // next draw.
    void Clear() { MemImgClear(&Screen(), nullptr, 0); }
};

// The four-corner draw takes top-left, top-right, bottom-right, bottom-left: an upright
// rectangle at the graph's own size is the plain draw, not a bow-tie.
TEST_F(DrawPathTest, FourCornerDrawOfAnUprightRectangleIsThePlainDraw) {
    Start(40, 40, 32);
    const HANDLE_ID g = Checker(10, 8);
    // The plain draw of the 10 by 8 graph at (12, 9) covers x 12 to 21 and y 9 to 16. The corners
    // 22 and 17 in the four-corner call are therefore one past the last pixel drawn.
    ASSERT_EQ(GraphDraw(12, 9, g, 0), 0);
    const std::vector<uint32_t> plain = Snapshot();
    Clear();
    ASSERT_EQ(GraphModifyDrawF(12, 9, 22, 9, 22, 17, 12, 17, g, 0), 0);
    EXPECT_EQ(Snapshot(), plain);
    Clear();
    // Stretched by two both ways it matches the stretched draw.
    ASSERT_EQ(GraphExtendDraw(2, 3, 22, 19, g, 0), 0);
    const std::vector<uint32_t> stretched = Snapshot();
    Clear();
    ASSERT_EQ(GraphModifyDrawF(2, 3, 22, 3, 22, 19, 2, 19, g, 0), 0);
    EXPECT_EQ(Snapshot(), stretched);
}

// A four-corner draw covers its rectangle half-open at every scale, as the stretched draw does:
// neither the right column nor the bottom row of the corners is drawn.
TEST_F(DrawPathTest, ScaledFourCornerDrawCoversItsRectangleHalfOpen) {
    Start(60, 60, 32);
    const HANDLE_ID g = Checker(4, 4);
    // Sizes below and above the 4 pixel source cover both shrinking (3) and magnifying up to
    // nearly eight times (31).
    for (const int size : {3, 5, 6, 7, 10, 13, 31}) {
        Clear();
        // For size 5 the corners are x 10 to 15 and y 20 to 25; half-open, that is 25 lit pixels
        // with the last at (14, 24).
        const float right = float(10 + size), bottom = float(20 + size);
        ASSERT_EQ(GraphModifyDrawF(10, 20, right, 20, right, bottom, 10, bottom, g, 0), 0);
        int lit = 0, maxX = -1, maxY = -1;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x)
                if (ScreenPixel(x, y) & 0xFFFFFF) ++lit, maxX = std::max(maxX, x), maxY = std::max(maxY, y);
        EXPECT_EQ(lit, size * size) << size;
        EXPECT_EQ(maxX, 10 + size - 1) << size;
        EXPECT_EQ(maxY, 20 + size - 1) << size;
    }
}

// At strong magnification too, upright and mirrored: every pixel of the rectangle is drawn,
// the last columns and rows included, and none outside it. Mirrored left to right the picture
// lies one column on: its left column samples the far edge, its right one is walked.
TEST_F(DrawPathTest, StronglyMagnifiedFourCornerDrawCoversItsWholeRectangle) {
    // The screen is 4200 wide so the widest case just fits, and its mirrored form loses the column
    // pushed past the edge.
    Start(4200, 1000, 32);
    struct Case {
        int source, width, height;
    };
    // Each case is a square source of the given side stretched to width by height. For example, 1
    // pixel to 4100 by 7 magnifies 4100 times across and 7 times down.
    const Case cases[] = {{1, 513, 40},   {1, 1000, 1000}, {1, 4100, 7},   {4, 1025, 30},
                          {4, 1280, 960}, {3, 4111, 999},  {31, 4200, 997}};
    for (const Case& c : cases) {
        const HANDLE_ID g = Checker(c.source, c.source);
        for (const bool mirrored : {false, true}) {
            SCOPED_TRACE(std::to_string(c.source) + " px to " + std::to_string(c.width) + " x " +
                         std::to_string(c.height) + (mirrored ? " mirrored" : ""));
            Clear();
            const float w = float(c.width), h = float(c.height);
            // Both x and y are given in reverse, yet only the x range is expected to shift; rows
            // stay 0 to height - 1.
            if (mirrored)
                ASSERT_EQ(GraphModifyDrawF(w, h, 0, h, 0, 0, w, 0, g, 0), 0);
            else
                ASSERT_EQ(GraphModifyDrawF(0, 0, w, 0, w, h, 0, h, g, 0), 0);
            int64_t lit = 0;
            int minX = INT_MAX, maxX = -1, maxY = -1;
            for (int y = 0; y < Screen().height; ++y)
                for (int x = 0; x < Screen().width; ++x)
                    if (ScreenPixel(x, y) & 0xFFFFFF)
                        ++lit, minX = std::min(minX, x), maxX = std::max(maxX, x), maxY = std::max(maxY, y);
            // on moves the expected columns one right when mirrored, clamped to the screen. For
            // 4200 by 997 mirrored: right = min(4200, 4199) = 4199, so 4199 columns times 997 rows
            // are lit. Unmirrored, right is also 4199, giving 4200 columns.
            const int on = mirrored ? 1 : 0, right = std::min(c.width - 1 + on, Screen().width - 1);
            EXPECT_EQ(lit, int64_t(right - on + 1) * c.height);
            EXPECT_EQ(minX, on);
            EXPECT_EQ(maxX, right);
            EXPECT_EQ(maxY, c.height - 1);
        }
        // Each source graph is deleted before the next case builds its own.
        GraphDelete(g);
    }
}

TEST_F(DrawPathTest, FloatPositionsTruncateAndReversedCornersMirror) {
    Start(40, 40, 32);
    const HANDLE_ID g = Checker(6, 4);
    ASSERT_EQ(GraphDraw(5, 6, g, 0), 0);
    const std::vector<uint32_t> plain = Snapshot();
    Clear();
    // 5.9 and 6.7 must land on (5, 6), so float positions are truncated; rounding would give (6,
    // 7) and a different snapshot.
    ASSERT_EQ(GraphDrawF(5.9f, 6.7f, g, 0), 0);
    EXPECT_EQ(Snapshot(), plain);
    Clear();
    // With x1 = 11 greater than x2 = 5, the 6 by 4 graph is drawn over x 5 to 10, mirrored. Pixel
    // (10, 6) is then compared with the plain draw's pixel (5, 6).
    ASSERT_EQ(GraphExtendDraw(11, 6, 5, 10, g, 0), 0);
    // Mirrored: the rightmost column shows the graph's first column.
    const uint32_t leftOfMirror = ScreenPixel(10, 6) & 0xFFFFFF;
    Clear();
    ASSERT_EQ(GraphDraw(5, 6, g, 0), 0);
    EXPECT_EQ(leftOfMirror, ScreenPixel(5, 6) & 0xFFFFFF);
}

TEST_F(DrawPathTest, RotatedDrawByAFullTurnIsThePlainDrawAroundItsCentre) {
    Start(40, 40, 32);
    const HANDLE_ID g = Checker(8, 8);
    ASSERT_EQ(GraphDraw(16, 16, g, 0), 0);
    const std::vector<uint32_t> plain = Snapshot();
    Clear();
    // An 8 by 8 graph centred on (20, 20) at scale 1 and angle 0 covers 16 to 23, the same pixels
    // as the plain draw at (16, 16).
    ASSERT_EQ(GraphRotateDrawF(20.0f, 20.0f, 1.0, 0.0, g, 0, 0, 0), 0);
    EXPECT_EQ(Snapshot(), plain);
    Clear();
    // The fast rotate takes float scale and angle, and must give the identical snapshot.
    ASSERT_EQ(GraphRotateFastDrawF(20.0f, 20.0f, 1.0f, 0.0f, g, 0, 0, 0), 0);
    EXPECT_EQ(Snapshot(), plain);
}

TEST_F(DrawPathTest, SoftwareGraphsHaveNoQuadBatchOrVertexLists) {
    Start(16, 16, 32);
    const HANDLE_ID g = Checker(4, 4);
    const float quad[16] = {0, 0, 0, 0, 4, 0, 1, 0, 0, 4, 0, 1, 4, 4, 1, 1};
    const GRAPH_QUAD_LIST list{1, quad, g, 0};
    // On the software renderer these calls succeed with a real graph but leave the screen black,
    // as the loop below checks.
    EXPECT_EQ(QuadrangleGraphDrawF(&list), 0);
    EXPECT_EQ(UserPrimitive2DDraw(quad, 3, 4, g, 0), 0);
    for (uint32_t p : Snapshot()) EXPECT_EQ(p, 0u);
    // g + 1 is used as a handle with no graph behind it; both calls must refuse it with -1.
    const GRAPH_QUAD_LIST bad{1, quad, g + 1, 0};
    EXPECT_EQ(QuadrangleGraphDrawF(&bad), -1);
    EXPECT_EQ(UserPrimitive2DDraw(quad, 3, 4, g + 1, 0), -1);
}

}  // namespace

namespace {

// A graph's alpha weighs its pixels in, in every software draw: without transparency even at
// 0 and 255 (255 is then no exact copy: 200 gives 199), with it 0 is skipped and 255 copied.
TEST_F(DrawPathTest, DrawsWithAndWithoutTransparencyBlendByTheAlpha) {
    Start(40, 40, 32);
    BASEIMAGE image{};
    // Column x of the 4 by 4 graph has alpha alphas[x]: 0, 255, 128, 128. Every pixel is RGB (200,
    // 100, 50).
    ASSERT_EQ(BaseImageCreateArgb8(4, 4, &image), 0);
    const int alphas[4] = {0, 255, 128, 128};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) BaseImagePixelSet(&image, x, y, 200, 100, 50, alphas[x]);
    const HANDLE_ID g = GraphCreateFromBaseImage(&image);
    BaseImageRelease(&image);
    // The created graph must carry alpha, or every draw below would be an opaque copy and the
    // checks would not test blending.
    ASSERT_EQ(GraphRecordGet(g, 0)->image.store->alphaFlag, 1);
    // Each draw puts the graph's columns 0 to 3 on screen x 10 to 13: the stretch and four-corner
    // ends at 14 are half-open, and the rotate is centred on 12.
    const std::function<void(int)> draws[] = {
        [&](int trans) { GraphDraw(10, 10, g, trans); },
        [&](int trans) { GraphExtendDraw(10, 10, 14, 14, g, trans); },
        [&](int trans) { GraphRotateDrawF(12.0f, 12.0f, 1.0, 0.0, g, trans, 0, 0); },
        [&](int trans) { GraphModifyDrawF(10, 10, 14, 10, 14, 14, 10, 14, g, trans); },
    };
    for (size_t i = 0; i < std::size(draws); ++i) {
        for (int trans = 0; trans < 2; ++trans) {
            SCOPED_TRACE(testing::Message() << "draw " << i << ", trans " << trans);
            Clear();
            draws[i](trans);
            EXPECT_EQ(ScreenPixel(10, 11) & 0xFFFFFF, 0u);
            // Screen column 11 shows alpha 255. Without transparency that gives 0xC76331, which is
            // (199, 99, 49); with it the exact (200, 100, 50).
            EXPECT_EQ(ScreenPixel(11, 11) & 0xFFFFFF, trans ? 0xC86432u : 0xC76331u);
            // Column 3 has alpha 128 over black, so red comes to about 200 * 128 / 255, which is
            // 100, within one.
            EXPECT_NEAR(int(ScreenPixel(13, 12) >> 16 & 0xFF), 100, 1);  // off the quad's diagonal
        }
    }
}

}  // namespace

namespace {

// The back end callbacks capture nothing, so they log to this file-scope list. SetUp clears it
// after its own set-up steps.
std::vector<std::string> g_calls;

// Records what the 3D set-up hands to a hardware back end, in order.
class Draw3DSetupTest : public GraphicsFixture {
protected:
    void SetUp() override {
        Start(40, 40, 32);
        backend_.VertexBatchFlush = [](int) {
            g_calls.push_back("flush");
            return 0;
        };
        backend_.WorldMatrixSet = [](const MAT4F* m) {
            // World and view each log one distinctive element (7 and 9, set in SetUp), so the log
            // shows which matrix went to the device.
            g_calls.push_back("world " + std::to_string(int(m->m[3][0])));
            return 0;
        };
        backend_.ViewMatrixSet = [](const MAT4F* m) {
            g_calls.push_back("view " + std::to_string(int(m->m[3][1])));
            return 0;
        };
        backend_.ProjectionMatrixApply = [] {
            // Logs whether setup2D is still set when the projection is applied; the expected
            // "projection 3D" means the 2D flag is dropped before this call.
            g_calls.push_back(DrawSettingsGet().setup2D ? "projection 2D" : "projection 3D");
            return 0;
        };
        backend_.TextureTransformSet = [](int use, const MAT4F* m, int stage) {
            MAT4F identity;
            MatrixIdentityF(&identity);
            // The texture matrix is logged as identity or other by a bytewise compare, together
            // with the use flag and the stage.
            const bool plain = std::memcmp(m, &identity, sizeof identity) == 0;
            g_calls.push_back("texture " + std::to_string(use) + (plain ? " identity " : " other ") +
                              std::to_string(stage));
            return 0;
        };
        // Make the D3D11 back end current and mark hardware active, so Draw3DSetup takes its
        // hardware path.
        GfxBackendSet(kGraphicsApiD3D11, &backend_);
        GraphicsApiType = kGraphicsApiD3D11;
        GraphicsStateGet().hardwareActive = 1;
        TRANSFORM_STATE& t = TransformStateGet();
        MatrixIdentityF(&t.worldF);
        MatrixIdentityF(&t.viewF);
        t.worldF.m[3][0] = 7;
        t.viewF.m[3][1] = 9;
        // All four synced flags start at 0, so the first set-up must send every matrix it loads.
        t.worldSynced = t.viewSynced = t.projectionSynced = t.textureTransformSynced = 0;
        // Start in 2D mode, as after a 2D draw.
        DrawSettingsGet().setup2D = 1;
        DrawSettingsGet().setup3D = 0;
        g_calls.clear();
    }
    // backend_ is a fixture member, so it is unset and software restored before the fixture itself
    // is torn down.
    void TearDown() override {
        GraphicsStateGet().hardwareActive = 0;
        GraphicsApiType = kGraphicsApiSoftware;
        GfxBackendSet(kGraphicsApiD3D11, nullptr);
        GraphicsFixture::TearDown();
    }
    GFX_BACKEND backend_;
};

TEST_F(Draw3DSetupTest, LoadsWhatTheDeviceLacksOnceAndLeaves2DMode) {
    ASSERT_EQ(Draw3DSetup(0), 0);
    // Expected order: world, then view, then a flush before the projection, then the identity
    // texture transform for stage -1.
    EXPECT_EQ(g_calls,
              (std::vector<std::string>{"world 7", "view 9", "flush", "projection 3D", "texture 0 identity -1"}));
    EXPECT_EQ(DrawSettingsGet().setup2D, 0);
    EXPECT_EQ(DrawSettingsGet().setup3D, 1);
    // Set up already: nothing more.
    g_calls.clear();
    ASSERT_EQ(Draw3DSetup(0), 0);
    EXPECT_TRUE(g_calls.empty());
    // A 2D draw in between takes the projection back; only it is loaded again.
    ASSERT_EQ(Draw2DSetup(), 0);
    g_calls.clear();
    ASSERT_EQ(Draw3DSetup(0), 0);
    // After Draw2DSetup only the flush and 3D projection are sent again; the world, view and
    // texture stay as loaded.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"flush", "projection 3D"}));
    EXPECT_EQ(DrawSettingsGet().setup3D, 1);
}

TEST_F(Draw3DSetupTest, SkippingTheWorldLeavesTheSetUpOpen) {
    // Passing 1 skips the world matrix; the rest is sent as in a full set-up.
    ASSERT_EQ(Draw3DSetup(1), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"view 9", "flush", "projection 3D", "texture 0 identity -1"}));
    EXPECT_EQ(DrawSettingsGet().setup3D, 0) << "the world matrix is not on the device";
    g_calls.clear();
    ASSERT_EQ(Draw3DSetup(0), 0);
    // The next full set-up sends only the world matrix it skipped, and only then marks 3D as set
    // up.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"world 7"}));
    EXPECT_EQ(DrawSettingsGet().setup3D, 1);
}

TEST_F(Draw3DSetupTest, TheSoftwareRendererHasNothingToSetUp) {
    // With hardware inactive the back end gets no calls and the 3D flag is not raised.
    GraphicsStateGet().hardwareActive = 0;
    ASSERT_EQ(Draw3DSetup(0), 0);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(DrawSettingsGet().setup3D, 0);
}

}  // namespace
