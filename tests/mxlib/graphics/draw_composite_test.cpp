#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "graphics_fixture.h"
#include "mxlib/core/math.h"
#include "mxlib/graphics/draw_composite.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_transfer.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/mask_screen.h"

namespace {

using namespace MxLib;
using GfxTest::GraphicsFixture;

class DrawCompositeTest : public GraphicsFixture {
protected:
    // A w x h graph whose pixel (x, y) has red x * 8 + 1, green y * 8 + 1, blue 77.
    HANDLE_ID Gradient(int w, int h) {
        BASEIMAGE image{};
        EXPECT_EQ(BaseImageCreateXrgb8(w, h, &image), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) BaseImagePixelSet(&image, x, y, x * 8 + 1, y * 8 + 1, 77, 255);
        const HANDLE_ID handle = GraphCreateFromBaseImage(&image);
        BaseImageRelease(&image);
        return handle;
    }
    static uint32_t GradientAt(int x, int y) { return (uint32_t(x * 8 + 1) << 16) | (uint32_t(y * 8 + 1) << 8) | 77u; }
    uint32_t At(int x, int y) const { return ScreenPixel(x, y) & 0xFFFFFF; }
};

TEST_F(DrawCompositeTest, RectDrawShowsOnlyTheSourceRectangleAndRestoresTheArea) {
    Start(64, 64, 32);
    const HANDLE_ID g = Gradient(16, 16);
    EXPECT_EQ(GraphRectDraw(10, 10, 4, 5, 0, 3, g, 0, 0, 0), -1);
    ASSERT_EQ(GraphRectDraw(10, 10, 4, 5, 6, 3, g, 0, 0, 0), 0);
    EXPECT_EQ(At(10, 10), GradientAt(4, 5));
    EXPECT_EQ(At(15, 12), GradientAt(9, 7));
    EXPECT_EQ(At(16, 10), 0u);
    EXPECT_EQ(At(10, 13), 0u);
    EXPECT_EQ(At(9, 10), 0u);
    MX_RECT area{};
    DrawAreaGet(&area);
    EXPECT_EQ(area.right, 64);
    EXPECT_EQ(MemImgState.drawArea.bottom, 64);
    // Mirrored: the same place, columns reversed.
    ASSERT_EQ(GraphRectDraw(30, 30, 4, 5, 6, 3, g, 0, 1, 0), 0);
    EXPECT_EQ(At(30, 30), GradientAt(9, 5));
    EXPECT_EQ(At(35, 30), GradientAt(4, 5));
    EXPECT_EQ(At(36, 30), 0u);
}

TEST_F(DrawCompositeTest, RectDrawFAndExtendDrawMirrorOnReversedCorners) {
    Start(64, 64, 32);
    const HANDLE_ID g = Gradient(16, 16);
    const int before = GraphCount();
    ASSERT_EQ(GraphRectDrawF(2.0f, 2.0f, 3, 3, 4, 4, g, 0, 0, 0), 0);
    EXPECT_EQ(At(2, 2), GradientAt(3, 3));
    EXPECT_EQ(At(5, 5), GradientAt(6, 6));
    EXPECT_EQ(At(6, 2), 0u);
    EXPECT_EQ(GraphCount(), before);  // the temporary graph is gone
    ASSERT_EQ(GraphRectExtendDraw(40, 40, 32, 44, 0, 0, 8, 4, g, 0), 0);
    EXPECT_EQ(At(39, 40), GradientAt(0, 0));
    EXPECT_EQ(At(32, 40), GradientAt(7, 0));
    EXPECT_EQ(At(40, 40), 0u);
}

TEST_F(DrawCompositeTest, RotateAboutAPointWithoutTurnIsAPlainDraw) {
    Start(64, 64, 32);
    const HANDLE_ID g = Gradient(8, 8);
    ASSERT_EQ(GraphRotateDrawXY(20, 20, 3, 2, 1.0, 1.0, 0.0, g, 0, 0, 0), 0);
    EXPECT_EQ(At(17, 18), GradientAt(0, 0));
    EXPECT_EQ(At(24, 25), GradientAt(7, 7));
    EXPECT_EQ(At(16, 18), 0u);
    // Scaled by 2 about (0, 0): the graph covers 16 x 16 from the pivot.
    ASSERT_EQ(GraphRotateDrawXY(40, 40, 0, 0, 2.0, 2.0, 0.0, g, 0, 0, 0), 0);
    EXPECT_EQ(At(40, 40), GradientAt(0, 0));
    EXPECT_EQ(At(55, 55), GradientAt(7, 7));
    EXPECT_EQ(At(56, 56), 0u);
}

TEST_F(DrawCompositeTest, PivotDrawPlacesThePivotPixelWithAScalePerAxis) {
    Start(64, 64, 32);
    const HANDLE_ID g = Gradient(8, 8);
    // Unturned at scale 1: the graph unscaled at (x - pivot x, y - pivot y).
    ASSERT_EQ(GraphRotateDrawPivotF(20, 20, 3, 2, 1.0f, 1.0f, 0.0f, g, 0, 0, 0), 0);
    EXPECT_EQ(At(17, 18), GradientAt(0, 0));
    EXPECT_EQ(At(24, 25), GradientAt(7, 7));
    EXPECT_EQ(At(16, 18), 0u);
    // Twice as wide, as tall: 16 x 8 from (40 - 2 x 4, 40 - 4).
    ASSERT_EQ(GraphRotateDrawPivotF(40, 40, 4, 4, 2.0f, 1.0f, 0.0f, g, 0, 0, 0), 0);
    EXPECT_EQ(At(32, 36), GradientAt(0, 0));
    EXPECT_EQ(At(47, 43), GradientAt(7, 7));
    EXPECT_EQ(At(48, 43), 0u);
    EXPECT_EQ(At(47, 44), 0u);
}

// A turned and scaled draw about a point at integer positions moves its corners back by half a
// pixel in software drawing too: a full turn at scale 2 about (0, 0) covers 16 x 16 from the
// pixel before the position.
TEST_F(DrawCompositeTest, TurnedPivotDrawAtIntegerPositionsTakesHalfAPixelOff) {
    Start(64, 64, 32);
    const HANDLE_ID g = Gradient(8, 8);
    ASSERT_EQ(GraphicsStateGet().pixelCentre, 0);
    const double fullTurn = 2 * 3.14159265358979;
    ASSERT_EQ(GraphRotateDrawXY(20, 20, 0, 0, 2.0, 2.0, fullTurn, g, 0, 0, 0), 0);
    EXPECT_EQ(At(19, 19), GradientAt(0, 0));
    EXPECT_EQ(At(34, 34), GradientAt(7, 7));
    EXPECT_EQ(At(35, 34), 0u);
    EXPECT_EQ(At(34, 35), 0u);
    EXPECT_EQ(At(18, 19), 0u);
}

// The float draw about a pivot is the fast one: its corners come from the sine table, which at
// this angle and scale puts pixels elsewhere than the exact sine does.
TEST_F(DrawCompositeTest, PivotDrawTakesTheTableSine) {
    Start(128, 128, 32);
    SinTableInit();
    const HANDLE_ID g = Gradient(16, 16);
    MEMIMG& screen = Screen();
    const size_t bytes = size_t(screen.store->pitch) * 128;
    auto drawn = [&](auto draw) {
        std::memset(screen.pixels, 0, bytes);
        EXPECT_EQ(draw(), 0);
        return std::vector<uint8_t>(screen.pixels, screen.pixels + bytes);
    };
    const float angle = 3.1236f;
    const auto fast = drawn([&] { return GraphRotateFastDrawXY(64, 64, 8, 8, 3.5f, 3.0f, angle, g, 0, 0, 0); });
    const auto exact = drawn([&] { return GraphRotateDrawXY(64, 64, 8, 8, 3.5, 3.0, double(angle), g, 0, 0, 0); });
    ASSERT_NE(fast, exact);
    EXPECT_TRUE(drawn([&] { return GraphRotateDrawPivotF(64, 64, 8, 8, 3.5f, 3.0f, angle, g, 0, 0, 0); }) == fast);
}

// The exact draw about a pivot keeps its scales and angle in double: its corners, worked out in
// double from the sine and cosine and only then made float, land on other pixels here than corners
// worked out in float do.
TEST_F(DrawCompositeTest, ExactPivotDrawKeepsDoubleScales) {
    Start(192, 192, 32);
    const HANDLE_ID g = Gradient(16, 16);
    MEMIMG& screen = Screen();
    const size_t bytes = size_t(screen.store->pitch) * 192;
    auto drawn = [&](auto draw) {
        std::memset(screen.pixels, 0, bytes);
        EXPECT_EQ(draw(), 0);
        return std::vector<uint8_t>(screen.pixels, screen.pixels + bytes);
    };
    const int x = 64, y = 64, cx = 16, cy = 4;
    const double scale = 3.3, angle = 5.64;
    float sf = 0.0f, cf = 0.0f;
    SinCosFloat(float(angle), &sf, &cf);
    // Corners top-left, top-right, bottom-left, bottom-right, half a pixel back (software drawing).
    auto corners = [&](auto real) {
        using Real = decltype(real);
        const Real s = sf, c = cf, xs = Real(scale), left = -xs * Real(cx), right = (Real(16) - Real(cx)) * xs;
        const Real top = -xs * Real(cy), bottom = (Real(16) - Real(cy)) * xs;
        const Real px[4] = {left, right, left, right}, py[4] = {top, top, bottom, bottom};
        std::vector<float> out;
        for (int i = 0; i < 4; ++i) {
            out.push_back(float(c * px[i] - s * py[i] + Real(x) - Real(0.5)));
            out.push_back(float(c * py[i] + s * px[i] + Real(y) - Real(0.5)));
        }
        return out;
    };
    auto modify = [&](const std::vector<float>& p) {
        return drawn([&] { return GraphModifyDrawBase(p[0], p[1], p[2], p[3], p[6], p[7], p[4], p[5], g, 0, 1); });
    };
    const auto inDouble = modify(corners(0.0)), inFloat = modify(corners(0.0f));
    ASSERT_NE(inDouble, inFloat);
    EXPECT_TRUE(drawn([&] { return GraphRotateDrawXY(x, y, cx, cy, scale, scale, angle, g, 0, 0, 0); }) == inDouble);
}

TEST_F(DrawCompositeTest, TilesCoverTheRectangleWithTheGraphsPeriod) {
    Start(96, 96, 32);
    const HANDLE_ID g = Gradient(8, 4);
    EXPECT_EQ(GraphTileDraw(10, 10, 10, 50, 0, 0, 1.0, 0.0, g, 0), 0);
    EXPECT_EQ(At(10, 10), 0u);
    ASSERT_EQ(GraphTileDraw(10, 10, 50, 40, 0, 0, 1.0, 0.0, g, 0), 0);
    EXPECT_EQ(At(9, 20), 0u);
    EXPECT_EQ(At(50, 20), 0u);
    for (int y = 10; y < 40; ++y)
        for (int x = 10; x < 50; ++x) {
            ASSERT_NE(At(x, y), 0u) << x << "," << y;
            if (x + 8 < 50) {
                ASSERT_EQ(At(x, y), At(x + 8, y)) << x << "," << y;
            }
            if (y + 4 < 40) {
                ASSERT_EQ(At(x, y), At(x, y + 4)) << x << "," << y;
            }
        }
    EXPECT_EQ(GraphTileDraw(10, 10, 50, 40, 0, 0, 0.0, 0.0, g, 0), 0);
}

TEST_F(DrawCompositeTest, TurnedTilesSwapTheirSides) {
    Start(96, 96, 32);
    const HANDLE_ID g = Gradient(32, 16);
    ASSERT_EQ(GraphTileDraw(0, 0, 96, 96, 0, 0, 1.0, std::acos(-1.0) / 2, g, 0), 0);
    auto share = [&](int dx, int dy) {
        int same = 0;
        for (int y = 20; y < 40; ++y)
            for (int x = 20; x < 40; ++x) same += At(x, y) == At(x + dx, y + dy) ? 1 : 0;
        return same;
    };
    // Turned a quarter: 16 wide, 32 high, edge to edge.
    const int x16 = share(16, 0), y32 = share(0, 32), x8 = share(8, 0), y16 = share(0, 16);
    EXPECT_EQ(x16, 400);
    EXPECT_EQ(y32, 400);
    EXPECT_LT(y16, 100);
    EXPECT_LT(x8, 100);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x) ASSERT_NE(At(x, y), 0u) << x << "," << y;
}

TEST_F(DrawCompositeTest, BlendGraphDrawPutsThePreviousBlendGraphBack) {
    Start(64, 64, 32);
    const HANDLE_ID g = Gradient(8, 8);
    const HANDLE_ID wipe = GraphCreateBlank(8, 8, 1);
    const HANDLE_ID previous = GraphCreateBlank(16, 16, 1);
    BlendGraphWipeSet(previous, 10, 20);
    EXPECT_EQ(BlendGraphDraw(0, 0, g, 0, wipe, 128, 64), 0);
    EXPECT_EQ(DrawSettingsGet().blendGraph, previous);
    EXPECT_EQ(DrawSettingsGet().blendBorderParam, 10);
    EXPECT_EQ(DrawSettingsGet().blendBorderRange, 20);
}

TEST_F(DrawCompositeTest, RectFillStaysInsideTheGraph) {
    Start(64, 64, 32);
    const HANDLE_ID g = GraphCreateBlank(10, 10, 1);
    EXPECT_EQ(RectGraphFill(g, 5, 0, 6, 2, 255, 0, 0, 255), -1);
    EXPECT_EQ(RectGraphFill(g, -1, 0, 2, 2, 255, 0, 0, 255), -1);
    ASSERT_EQ(RectGraphFill(g, 5, 0, 5, 2, 300, -5, 0, 255), 0);
    const MEMIMG& image = GraphRecordGet(g, 0)->image;
    EXPECT_EQ(Pixel(image, 9, 1) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(Pixel(image, 4, 1) & 0xFFFFFF, 0u);
    EXPECT_EQ(Pixel(image, 9, 2) & 0xFFFFFF, 0u);
    // A derived graph's fill covers only its own rectangle.
    const HANDLE_ID part = GraphDerive(2, 2, 3, 3, g);
    ASSERT_EQ(GraphFill(part, 0, 255, 0, 255, nullptr), 0);
    EXPECT_EQ(Pixel(image, 2, 2) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(Pixel(image, 4, 4) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(Pixel(image, 5, 5) & 0xFFFFFF, 0u);
}

// A part of a screen-format graph is filled as a box drawn on it: the blend mode applies, the
// alpha does not, and the current draw area does not clip it.
TEST_F(DrawCompositeTest, RectFillDrawsABoxUnderTheBlendMode) {
    Start(64, 64, 32);
    const HANDLE_ID g = GraphCreateBlank(100, 10, 1);
    const MEMIMG& image = GraphRecordGet(g, 0)->image;
    ASSERT_EQ(image.store->alphaFlag, 0);
    BlendModeSet(1, 128);
    DrawAreaSet(0, 0, 4, 4);
    ASSERT_EQ(RectGraphFill(g, 70, 0, 10, 2, 255, 0, 200, 0), 0);
    EXPECT_EQ(Pixel(image, 75, 1) & 0xFFFFFF, 0x7F0064u);
    EXPECT_EQ(Pixel(image, 80, 1) & 0xFFFFFF, 0u);
    EXPECT_EQ(MemImgState.drawArea.right, 4);
    BlendModeSet(0, 255);
    ASSERT_EQ(RectGraphFill(g, 70, 0, 10, 2, 255, 0, 200, 0), 0);
    EXPECT_EQ(Pixel(image, 75, 1) & 0xFFFFFF, 0xFF00C8u);
}

TEST_F(DrawCompositeTest, BaseImageDrawLeavesNoGraphBehind) {
    Start(32, 32, 32);
    BASEIMAGE image{};
    ASSERT_EQ(BaseImageCreateXrgb8(4, 4, &image), 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) BaseImagePixelSet(&image, x, y, 10, 20, 30, 255);
    const int before = GraphCount();
    EXPECT_EQ(BaseImageDraw(3, 3, &image), 0);
    EXPECT_EQ(GraphCount(), before);
    EXPECT_EQ(At(6, 6), 0x0A141Eu);
    BaseImageRelease(&image);
}

std::string* g_areaCalls = nullptr;

// The narrowed area of a rectangle draw is the front end's own: the device, which clips graph
// quads against the stored area, is told nothing. Only while masking is in effect is the area
// put back through the draw-area setter, which hands it to the device again.
TEST_F(DrawCompositeTest, RectDrawTellsTheDeviceTheAreaOnlyWhenPuttingItBackUnderAMask) {
    Start(64, 64, 32);
    const HANDLE_ID graph = Gradient(8, 8);
    ASSERT_EQ(MaskScreenCreate(), 0);
    static GFX_BACKEND backend;
    backend = GFX_BACKEND{};
    backend.DrawAreaApply = [] {
        const MX_RECT& a = DrawSettingsGet().drawArea;
        *g_areaCalls += "area " + std::to_string(a.left) + " " + std::to_string(a.top) + " " + std::to_string(a.right) +
                        " " + std::to_string(a.bottom) + " ";
        return 0;
    };
    std::string calls;
    g_areaCalls = &calls;
    GfxBackendSet(kGraphicsApiD3D9, &backend);
    GraphicsApiType = kGraphicsApiD3D9;
    GraphicsStateGet().hardwareActive = 1;
    // The stretched rectangle draw puts the area back directly even under a mask.
    const struct {
        int masked, stretched;
        const char* calls;
    } cases[] = {{0, 0, ""}, {1, 0, "area 4 4 60 60 "}, {0, 1, ""}, {1, 1, ""}};
    for (const auto& c : cases) {
        ASSERT_EQ(MaskScreenUseSet(c.masked), 0);
        ASSERT_EQ(DrawAreaSet(4, 4, 60, 60), 0);
        calls.clear();
        if (c.stretched)
            EXPECT_EQ(GraphRectExtendDraw(10, 10, 18, 18, 2, 2, 4, 4, graph, 0), 0);
        else
            EXPECT_EQ(GraphRectDraw(10, 10, 2, 2, 4, 4, graph, 0, 0, 0), 0);
        EXPECT_EQ(calls, c.calls) << c.masked << c.stretched;
        MX_RECT area{};
        DrawAreaGet(&area);
        EXPECT_EQ(area.left, 4);
        EXPECT_EQ(area.right, 60);
        EXPECT_EQ(DrawSettingsGet().drawAreaF[3], 60.0f);
    }
    MaskScreenUseSet(0);
    GraphicsStateGet().hardwareActive = 0;
    GraphicsApiType = kGraphicsApiSoftware;
    GfxBackendSet(kGraphicsApiD3D9, nullptr);
    g_areaCalls = nullptr;
}

}  // namespace
