// The primitive pixel rules, the filled box, the line and the line list.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "mxlib/graphics/soft/memimg.h"
#include "mxlib/graphics/soft/memimg_primitive.h"
#include "mxlib/graphics/soft/memimg_reference.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "mxlib/graphics/soft/memimg_test_image.h"

namespace MxLib {
namespace {

// Sets the shared renderer state (blend mode and parameter, tint, draw area) that every later draw
// and the reference rule read; each test calls it before drawing because nothing resets the state
// between tests.
void PrimTestState(int mode, int param, uint32_t bright, MX_RECT area) {
    // The function-local static runs MemImgTablesInit once per process, before the first state is
    // set, so the lookup tables exist before any draw.
    static const int tablesBuilt = MemImgTablesInit();
    (void)tablesBuilt;
    MemImgBlendModeSet(mode, param);
    MemImgDrawBrightSet(bright);
    MemImgDrawAreaSet(&area);
}

// Each golden row is drawn three ways on a one-pixel image: as a box, as a one-pixel line and
// through the reference rule, and all three must give the same value.
TEST(MemImgPrimitive, PixelRulesGiveTheWorkedExamples) {
    // colorType 0 is the 16-bit 5-6-5 format and 1 the 32-bit format, as the colour-format table
    // test lists; bright is the tint passed to MemImgDrawBrightSet.
    struct Golden {
        const char* what;
        int colorType, mode, param;
        uint32_t bright, colour, dest, want;
    };
    const uint32_t W = 0xFFFFFFFFu;
    // Worked row: mode 1 with parameter 128 on blue 0xFF over 0x07000000 gives blue 0x7F while the
    // top byte 0x07 stays; in 16-bit, blue 0x1F gives 0x0F.
    const Golden goldens[] = {
        {"tint not neutral", 1, 0, 0, 0x00FEFFFF, 0x00FFFFFF, 0, 0x00FDFEFE},
        {"white tint by top bits", 1, 0, 0, 0x12FFFFFF, 0xAB123456, 0, 0xAB123456},
        {"mode 1 p 255 stores top byte", 1, 1, 255, W, 0xAB123456, 0x11111111, 0xAB123456},
        {"mode 1 p 128 32", 1, 1, 128, W, 0x000000FF, 0x07000000, 0x0700007F},
        {"mode 1 p 128 16", 0, 1, 128, W, 0x001F, 0, 0x000F},
        {"mode 1 p 0", 1, 1, 0, W, 0xFFFFFF, 0x123456, 0x123456},
        {"add blue carry", 1, 2, 255, W, 0x80, 0x80, 0x1FF},
        {"add green ones", 1, 2, 255, W, 0x100, 0x100, 0x100},
        {"add all 0x80", 1, 2, 255, W, 0x808080, 0x808080, 0x01FFFFFF},
        {"add 16 green 62", 0, 2, 255, W, 0x07C0, 0x07C0, 0x0FC0},
        {"sub black from black", 1, 3, 255, W, 0, 0, 0x10100},
        {"sub 0xAB123456 minus 0", 1, 3, 255, W, 0, 0xAB123456, 0x00133556},
        {"sub 16 from green", 0, 3, 255, W, 0, 0x07E0, 0x0FC0},
        {"sub 16 black", 0, 3, 255, W, 0, 0, 0x0800},
        {"sub 16 white", 0, 3, 255, W, 0, 0xFFFF, 0xFFDF},
        {"mode 4 white 32", 1, 4, 0, W, 0xFFFFFF, 0x33FFFFFF, 0x33FEFEFE},
        {"mode 10 p 255 32", 1, 10, 255, W, 0, 0, 0xFEFEFE},
        {"mode 10 p 0", 1, 10, 0, W, 0xFFFFFF, 0x123456, 0x123456},
        {"mode 11 p 0 16", 0, 11, 0, W, 0xFFFF, 0x1234, 0x1234},
        {"mode 5", 1, 5, 128, W, 0xFFFFFF, 0x123456, 0x123456},
        {"mode -1", 0, -1, 128, W, 0xFFFF, 0x1234, 0x1234},
    };
    // Modes 5 and -1 sit at the end of the table, and their rows expect the destination back
    // unchanged.
    for (const Golden& g : goldens) {
        SCOPED_TRACE(g.what);
        // The 4x4 area covers the 1x1 image, so only the pixel rule decides the result.
        PrimTestState(g.mode, g.param, g.bright, {0, 0, 4, 4});
        MemImgTestImage img(1, 1, g.colorType);
        img.Set(0, 0, g.dest);
        // A null rectangle fills the whole draw area, clipped here to the single pixel.
        MemImgFillBox(&img.image, nullptr, g.colour);
        EXPECT_EQ(img.Get(0, 0), g.want);
        // The box has already rewritten the pixel, so the destination is restored before the line
        // is checked.
        img.Set(0, 0, g.dest);
        // The end point is excluded, so the line from 0,0 to 1,0 covers only pixel 0,0.
        MemImgLine(&img.image, 0, 0, 1, 0, g.colour);
        EXPECT_EQ(img.Get(0, 0), g.want) << "line";
        uint32_t ref = g.dest;
        // The reference rule rewrites the value in place, using the state PrimTestState set.
        MemImgReferencePrimitivePixel(g.colorType, &ref, g.colour);
        EXPECT_EQ(ref, g.want) << "reference";
    }
}

// The corners are half-open and may come in either order: 10,10 to 20,20 and 20,20 to 10,10 both
// cover 100 pixels, and a zero-width box covers none.
TEST(MemImgPrimitive, BoxCoversItsHalfOpenRectangleInTheArea) {
    PrimTestState(0, 0, 0xFFFFFFFF, {0, 0, 30, 30});
    struct Case {
        bool whole;
        int rect[4];
        int count;
    };
    // -5,25 to 3,40 is clipped to x 0..2 and y 25..29, which is 3 × 5 = 15 pixels; the whole-area
    // case covers 30 × 30 = 900.
    const Case cases[] = {{false, {10, 10, 20, 20}, 100}, {false, {20, 20, 10, 10}, 100}, {false, {5, 5, 5, 9}, 0},
                          {false, {-5, 25, 3, 40}, 15},   {true, {}, 900},                {false, {40, 0, 50, 9}, 0}};
    for (const Case& c : cases) {
        // The image is larger than the area, so any write outside the area would show up in Drawn.
        MemImgTestImage img(40, 35, 1);
        MemImgFillBox(&img.image, c.whole ? nullptr : c.rect, 0x01020304);
        std::set<std::pair<int, int>> drawn = img.Drawn();
        EXPECT_EQ(int(drawn.size()), c.count) << c.rect[0] << "," << c.rect[1];
        for (auto [x, y] : drawn) {
            EXPECT_LT(x, 30);
            EXPECT_LT(y, 30);
        }
    }
    // The fourth and fifth arguments set the palette and alpha flags; a box draws nothing into
    // either kind of image.
    MemImgTestImage pal(4, 4, 1, 1, 0), alpha(4, 4, 1, 0, 1);
    MemImgFillBox(&pal.image, nullptr, 5);
    MemImgFillBox(&alpha.image, nullptr, 5);
    EXPECT_TRUE(pal.Drawn().empty());
    EXPECT_TRUE(alpha.Drawn().empty());
}

// The end pixel is never drawn, the minor axis is rounded (0,0 to 4,2 steps through 1,1 and 2,1)
// and a zero-length line draws nothing.
TEST(MemImgPrimitive, LinesCoverTheWorkedPixels) {
    using Pixels = std::vector<std::pair<int, int>>;
    struct Case {
        int x1, y1, x2, y2;
        Pixels want;
    };
    const Case cases[] = {
        {0, 0, 5, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}},
        {0, 0, 0, 5, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}},
        {0, 0, 5, 5, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},
        {4, 2, 0, 0, {{4, 2}, {3, 1}, {2, 1}, {1, 0}}},
        {0, 0, 2, 4, {{0, 0}, {1, 1}, {1, 2}, {2, 3}}},
        {7, 3, 7, 3, {}},
        {7, 3, 7, 4, {{7, 3}}},
        {-10, 5, 5, -10, {{0, 0}}},
    };
    for (const Case& c : cases) {
        PrimTestState(0, 0, 0xFFFFFFFF, {0, 0, 100, 100});
        MemImgTestImage img(110, 110, 1);
        MemImgLine(&img.image, c.x1, c.y1, c.x2, c.y2, 1);
        std::set<std::pair<int, int>> want(c.want.begin(), c.want.end());
        EXPECT_EQ(img.Drawn(), want) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
    }
    // In drawing order: a blend mode shows which pixel came first where two lines cross.
    PrimTestState(0, 0, 0xFFFFFFFF, {0, 0, 100, 100});
    MemImgTestImage img(110, 110, 1);
    // The line is clipped at the area's right edge, x = 100, so only columns 50..99 are drawn, one
    // pixel each: 50 pixels.
    MemImgLine(&img.image, 50, 50, 200, 120, 1);
    std::set<std::pair<int, int>> drawn = img.Drawn();
    EXPECT_EQ(drawn.size(), 50u);
    EXPECT_TRUE(drawn.count({50, 50}));
    // At x = 99 the exact y is 50 + 49 × 70 / 150 = 72.87, which rounds to 73.
    EXPECT_TRUE(drawn.count({99, 73}));
}

TEST(MemImgPrimitive, ClippedLinesWriteNothingOutsideTheArea) {
    // The walk's rounding reaches row 100 (or -1) here; those pixels must not be written.
    struct Case {
        int x1, y1, x2, y2, inside;
    };
    const Case cases[] = {{0, 95, 99, 100, 90}, {0, 0, 99, -5, 10}, {95, 0, 100, 99, 90}, {0, 0, -5, 99, 10}};
    for (const Case& c : cases) {
        // The area starts at 10,10, so clipping is checked against a non-zero origin; the
        // coordinates below are shifted by the same 10.
        PrimTestState(0, 0, 0xFFFFFFFF, {10, 10, 110, 110});
        MemImgTestImage img(120, 120, 1);
        MemImgLine(&img.image, c.x1 + 10, c.y1 + 10, c.x2 + 10, c.y2 + 10, 1);
        std::set<std::pair<int, int>> drawn = img.Drawn();
        EXPECT_EQ(int(drawn.size()), c.inside) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
        for (auto [x, y] : drawn) {
            EXPECT_TRUE(x >= 10 && x < 110 && y >= 10 && y < 110) << x << "," << y;
        }
    }
    // A fixed seed makes any failing line repeat, and the message prints its end points.
    std::mt19937 rng(99);
    auto range = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int it = 0; it < 3000; ++it) {
        MX_RECT area = {range(0, 10), range(0, 10), range(10, 24), range(10, 24)};
        PrimTestState(0, 0, 0xFFFFFFFF, area);
        // it % 2 alternates between the 16-bit and the 32-bit formats.
        MemImgTestImage img(26, 26, it % 2);
        int x1 = range(-40, 60), y1 = range(-40, 60), x2 = range(-40, 60), y2 = range(-40, 60);
        // 0xFFFF is non-zero in both formats, so every pixel the line writes is seen.
        MemImgLine(&img.image, x1, y1, x2, y2, 0xFFFF);
        for (auto [x, y] : img.Drawn())
            ASSERT_TRUE(x >= area.left && x < area.right && y >= area.top && y < area.bottom)
                << x1 << "," << y1 << " to " << x2 << "," << y2 << " drew " << x << "," << y;
    }
}

TEST(MemImgPrimitive, LineListDrawsItsRecordsInOrder) {
    // Mode 2 with parameter 255 adds, so a pixel written twice shows 0x10 + 0x10.
    PrimTestState(2, 255, 0xFFFFFFFF, {0, 0, 10, 10});
    MemImgTestImage img(10, 10, 1);
    const MEMIMG_LINE lines[] = {{0, 5, 10, 5, 0x10, 0}, {5, 0, 5, 10, 0x10, 0}};
    // A count of zero or a negative count draws no record.
    MemImgLineList(&img.image, lines, 0);
    MemImgLineList(&img.image, lines, -3);
    EXPECT_TRUE(img.Drawn().empty());
    MemImgLineList(&img.image, lines, 2);
    EXPECT_EQ(img.Get(5, 5), 0x20u) << "the crossing is added twice";
    EXPECT_EQ(img.Get(4, 5), 0x10u);
    // 10 horizontal plus 10 vertical pixels, less the one shared crossing, gives 19.
    EXPECT_EQ(img.Drawn().size(), 19u);
}

// Random destinations and settings: every pixel a box or a line covers takes the reference rule,
// every other pixel stays.
TEST(MemImgPrimitive, RulesMatchTheReferenceOverRandomPixels) {
    std::mt19937 rng(1212);
    auto range = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto pick = [&](std::initializer_list<uint32_t> v) { return *(v.begin() + range(0, int(v.size()) - 1)); };
    for (int it = 0; it < 3000; ++it)
        MemImgForEachRowForm([&] {
            int colorType = range(0, 1);
            // Modes 6 and -2, which have no golden row, are included so they are also checked
            // against the reference.
            int mode = int(pick({0, 1, 2, 3, 4, 10, 11, 6, uint32_t(-2)}));
            int param = int(pick({0, 1, 128, 254, 255, uint32_t(rng()) & 0xFF}));
            uint32_t bright = pick({0xFFFFFFFF, 0x00FFFFFF, 0x00FEFFFF, uint32_t(rng())});
            uint32_t colour = uint32_t(rng());
            // A 16-bit destination takes only the low 16 bits of the colour.
            if (colorType == 0) colour &= 0xFFFF;
            MX_RECT area = {range(0, 4), range(0, 4), range(4, 24), range(4, 12)};
            PrimTestState(mode, param, bright, area);
            MemImgTestImage img(24, 12, colorType), cover(24, 12, 1);
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 24; ++x) img.Set(x, y, uint32_t(rng()));
            MemImgTestImage before(24, 12, colorType);
            // A byte copy of the starting pixels, taken before drawing, gives each pixel's
            // expected value when it is not covered.
            std::memcpy(before.image.store->pixels, img.image.store->pixels, size_t(img.image.store->pitch) * 12);
            bool box = range(0, 1) == 0;
            // The corners range past the 24x12 image on every side, so clipping is part of what is
            // compared.
            int c[4] = {range(-3, 26), range(-3, 14), range(-3, 26), range(-3, 14)};
            if (box)
                MemImgFillBox(&img.image, c, colour);
            else
                MemImgLine(&img.image, c[0], c[1], c[2], c[3], colour);
            // Which pixels the geometry covers, drawn again in the store mode onto black.
            int savedMode = MemImgState.blendMode;
            // The cover image is drawn with colour 1 in mode 0 with a neutral tint onto zeroed
            // pixels, so a non-zero pixel marks exactly the covered set.
            MemImgBlendModeSet(0, 0);
            MemImgDrawBrightSet(0xFFFFFFFF);
            if (box)
                MemImgFillBox(&cover.image, c, 1);
            else
                MemImgLine(&cover.image, c[0], c[1], c[2], c[3], 1);
            // The reference rule reads mode, parameter and tint from the shared state, so they are
            // restored before the comparison loop.
            MemImgBlendModeSet(savedMode, param);
            MemImgDrawBrightSet(bright);
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 24; ++x) {
                    uint32_t want = before.Get(x, y);
                    if (cover.Get(x, y) != 0) MemImgReferencePrimitivePixel(colorType, &want, colour);
                    ASSERT_EQ(img.Get(x, y), want) << "iteration " << it << " type " << colorType << " mode " << mode
                                                   << " p " << param << " bright " << std::hex << bright << " colour "
                                                   << colour << std::dec << " at " << x << "," << y;
                }
        });
}

}  // namespace
}  // namespace MxLib
