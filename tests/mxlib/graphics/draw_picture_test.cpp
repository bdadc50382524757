// A known scene drawn through the front end and, step by step under the same settings, by the
// slow reference renderer: tiles, alpha-blended sprites, a box and a line.
#include <gtest/gtest.h>

#include "graphics_fixture.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/soft/memimg_reference.h"
#include "mxlib/image/base_image.h"

namespace {

using namespace MxLib;
using GfxTest::GraphicsFixture;

class DrawPictureTest : public GraphicsFixture {};

// Builds a w by h test graph. With alpha, pixels where 37x + 11y + seed is a multiple of 5 are
// fully transparent, and the rest take alpha from their position. Without alpha every pixel is
// 255. The seed shifts the colours, so the tile and sprite differ.
HANDLE_ID PictureGraphMake(int w, int h, bool alpha, int seed) {
    BASEIMAGE image{};
    EXPECT_EQ(alpha ? BaseImageCreateArgb8(w, h, &image) : BaseImageCreateXrgb8(w, h, &image), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int a = alpha ? ((x * 37 + y * 11 + seed) % 5 == 0 ? 0 : (x * 16 + y * 8 + seed) & 255) : 255;
            BaseImagePixelSet(&image, x, y, (x * 13 + seed) & 255, (y * 29 + seed * 3) & 255, ((x ^ y) * 7) & 255, a);
        }
    const HANDLE_ID handle = GraphCreateFromBaseImage(&image);
    BaseImageRelease(&image);
    return handle;
}

// Fills the half-open box clipped to MemImgState.drawArea, pixel by pixel through the reference
// primitive blend. The destination is addressed as 32-bit pixels with the pitch counted in bytes.
void ReferenceBox(MEMIMG* dest, int x1, int y1, int x2, int y2, uint32_t colour) {
    const MX_RECT& a = MemImgState.drawArea;
    for (int y = std::max(y1, a.top); y < std::min(y2, a.bottom); ++y)
        for (int x = std::max(x1, a.left); x < std::min(x2, a.right); ++x) {
            auto* p = reinterpret_cast<uint32_t*>(dest->pixels + y * dest->store->pitch) + x;
            MemImgReferencePrimitivePixel(1, p, colour);
        }
}

TEST_F(DrawPictureTest, SceneMatchesTheReferenceRenderer) {
    constexpr int kW = 96, kH = 64;
    Start(kW, kH, 32);
    MEMIMG reference{};
    ASSERT_EQ(MemImgScreenInit(&reference, kW, kH, 1), 0);
    // The reference starts from the screen's own colour at (0, 0), so both backgrounds agree
    // before drawing.
    MemImgClear(&reference, nullptr, Pixel(Screen(), 0, 0));
    const HANDLE_ID tile = PictureGraphMake(16, 16, false, 1);
    const HANDLE_ID sprite = PictureGraphMake(20, 12, true, 5);
    ASSERT_GT(tile, 0);
    ASSERT_GT(sprite, 0);
    const MEMIMG* tileImage = &GraphRecordGet(tile, 0)->image;
    const MEMIMG* spriteImage = &GraphRecordGet(sprite, 0)->image;
    // Tiles: opaque, edge to edge, the last column and row cut by the screen.
    BlendModeSet(0, 255);
    // Starting at -6 and -4 puts the first tiles partly off the top and left; the last column
    // starts at x 90 and is cut at 96.
    for (int y = -4; y < kH; y += 16)
        for (int x = -6; x < kW; x += 16) {
            ASSERT_EQ(GraphDraw(x, y, tile, 0), 0);
            MemImgReferenceBlit(&reference, tileImage, x, y, 0, nullptr);
        }
    // Sprites: alpha blended at several strengths, some half outside, one under a narrowed area.
    struct Sprite {
        int x, y, param;
    };
    // Each sprite is drawn through the front end and then blitted onto the reference under the
    // same blend mode and strength.
    for (const Sprite& s : {Sprite{3, 5, 255}, Sprite{40, 20, 128}, Sprite{85, 55, 200}, Sprite{-7, 40, 64}}) {
        BlendModeSet(1, s.param);
        ASSERT_EQ(GraphDraw(s.x, s.y, sprite, 1), 0);
        MemImgReferenceBlit(&reference, spriteImage, s.x, s.y, 1, nullptr);
    }
    // The draw area is narrowed for one sprite, then restored to the whole screen before the box,
    // since ReferenceBox clips to the current area.
    DrawAreaSet(10, 10, 50, 30);
    BlendModeSet(1, 255);
    ASSERT_EQ(GraphDraw(30, 15, sprite, 1), 0);
    MemImgReferenceBlit(&reference, spriteImage, 30, 15, 1, nullptr);
    DrawAreaSet(0, 0, kW, kH);
    // A half-transparent box and an opaque line.
    const uint32_t boxColour = ScreenColorFromRgb(200, 40, 90);
    BlendModeSet(1, 100);
    ASSERT_EQ(FillBoxDraw(50, 8, 90, 40, boxColour), 0);
    ReferenceBox(&reference, 50, 8, 90, 40, boxColour);
    const uint32_t lineColour = ScreenColorFromRgb(10, 250, 30);
    BlendModeSet(0, 255);
    ASSERT_EQ(LineDraw(5, 60, 80, 60, lineColour, 1), 0);
    // A one-pixel line from x 5 to 80 on row 60 is checked as the box 5 to 80 by 60 to 61, so the
    // end point is not drawn.
    ReferenceBox(&reference, 5, 60, 80, 61, lineColour);
    int differing = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (Pixel(Screen(), x, y) != Pixel(reference, x, y) && differing++ < 5)
                ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << Pixel(Screen(), x, y) << " vs "
                              << Pixel(reference, x, y);
    EXPECT_EQ(differing, 0);
    // The scene is not trivially uniform.
    EXPECT_NE(Pixel(Screen(), 4, 6), Pixel(Screen(), 60, 20));
    MemImgTerminate(&reference);
}

TEST_F(DrawPictureTest, TransferKeepsTheImageColours) {
    Start(32, 32, 32);
    const HANDLE_ID tile = PictureGraphMake(16, 16, false, 1);
    const GRAPH_RECORD* r = GraphRecordGet(tile, 0);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{15, 3}, std::pair{7, 15}}) {
        // Recomputes PictureGraphMake's colours for seed 1. For (15, 3): red 15 * 13 + 1 = 196,
        // green 3 * 29 + 3 = 90, blue (15 ^ 3) * 7 = 84.
        const uint32_t expected = (uint32_t((x * 13 + 1) & 255) << 16) | (uint32_t((y * 29 + 3) & 255) << 8) |
                                  uint32_t(((x ^ y) * 7) & 255);
        EXPECT_EQ(Pixel(r->image, x, y) & 0xFFFFFF, expected) << x << "," << y;
    }
}

}  // namespace
