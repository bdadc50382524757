#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "font_fixture.h"
#include "mxlib/core/math.h"
#include "mxlib/font/glyph_cache.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/mask_bracket_recorder.h"
#include "mxlib/graphics/soft/memimg.h"
#include "mxlib/graphics/soft/memimg_reference.h"
#include "mxlib/graphics/soft/memimg_rotate_blit.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "platform/headless_glyphs.h"

namespace {

using namespace MxLib;
using FontTest::FontFixture;

// A size-16 font of the scripted source: every character a 6 x 10 box one pixel right of the
// pen and one down, advance 8; line height 18.
class StringDrawTest : public FontFixture {
protected:
    void SetUp() override { StartFonts(32); }
    HANDLE_ID Make(uint32_t type, int edge = -1) {
        const HANDLE_ID h = CreateFontToHandleW(u"Scripted Gothic", 16, 6, int(type), 1, edge, 0, -1);
        EXPECT_NE(h, -1);
        return h;
    }
    // A 64 x 64 image with an alpha channel, cleared to 0.
    void AlphaImage(MEMIMG* image) {
        ASSERT_EQ(MemImgInit(image, 64, 64, -1, 0, 1, 0, 1, 0, nullptr), 0);
        MemImgClear(image, nullptr, 0);
    }
    int DrawInto(MEMIMG* image, HANDLE_ID h, const char16_t* text, uint32_t color, uint32_t edge, int vertical = 0) {
        const MX_RECT clip{0, 0, image->width, image->height};
        return FontCacheStringDraw(1, 4, 4, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text, -1, color, edge, vertical, image, &clip,
                                   Font(h), nullptr);
    }
};

TEST_F(StringDrawTest, WidthsCountAdvancesSpacingAndKerning) {
    glyphs_.face.kerning = {{u'A', u'V', -2}};
    const HANDLE_ID h = Make(MX_FONTTYPE_NORMAL);
    EXPECT_EQ(FontStringWidthW(u"AB", 0, -1, h, 0), 16);
    EXPECT_EQ(FontStringWidthW(u"AV", 0, -1, h, 0), 14);
    EXPECT_EQ(FontStringWidthW(u"VA", 0, -1, h, 0), 16);
    // The spacing follows every character, the last one too.
    FontSpaceSet(3, h);
    EXPECT_EQ(FontStringWidthW(u"AV", 0, -1, h, 0), 20);
    EXPECT_EQ(FontStringWidthW(u" \u3000", 0, -1, h, 0), 22);
}

TEST_F(StringDrawTest, WidthLengthAndLimit) {
    const HANDLE_ID h = Make(MX_FONTTYPE_NORMAL);
    struct Row {
        int length, limit, width;
    };
    const Row rows[] = {{0, 3, 24}, {0, -1, 48}, {4, 3, 32}, {4, -1, 32}, {0, 0, 0}, {0, 10, 48}};
    for (const Row& r : rows) EXPECT_EQ(FontStringWidthW(u"ABCDEF", r.length, r.limit, h, 0), r.width) << r.length << " " << r.limit;
    EXPECT_EQ(FontStringWidthW(u"ABC", 0, -1, 0x12345, 0), -1);
}

// Lengths past the module-wide code arrays take a block of two entries per unit: one whose size
// the allocator cannot take fails, a long one it can take measures up to the terminator.
TEST_F(StringDrawTest, LengthsTooLongForTheCodeBlockFail) {
    const HANDLE_ID h = Make(MX_FONTTYPE_NORMAL);
    struct Row {
        int length, width;
    } const rows[] = {{1 << 29, -1}, {(1 << 29) + 1, -1}, {0x7FFFFFFF, -1}, {5000, 16}};
    for (const Row& r : rows) EXPECT_EQ(FontStringWidthW(u"AB", r.length, -1, h, 0), r.width) << r.length;
    MEMIMG image{};
    AlphaImage(&image);
    const MX_RECT clip{0, 0, 64, 64};
    EXPECT_EQ(FontCacheStringDraw(1, 4, 4, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, u"AB", 1 << 29, 0xFFFFFF, 0, 0, &image, &clip,
                                  Font(h), nullptr),
              -1);
    MemImgTerminate(&image);
}

// A narrow string whose converted size does not fit the converter's count fails the measure; a
// string past the stack buffer is converted on the heap.
TEST_F(StringDrawTest, NarrowStringTooLongToConvertFails) {
    const HANDLE_ID h = Make(MX_FONTTYPE_NORMAL);
    EXPECT_EQ(FontStringWidth(std::string(600, 'A').c_str(), -1, h, 0), 600 * 8);
    if (sizeof(void*) < 8) GTEST_SKIP() << "a string of a gigabyte";
    const std::string huge(size_t(1) << 30, 'A');
    EXPECT_EQ(FontStringWidth(huge.c_str(), -1, h, 0), -1);
    EXPECT_EQ(FontStringWidth(huge.c_str(), 4, h, 0), 32);
}

TEST_F(StringDrawTest, NarrowWidthCountsCodeUnits) {
    const HANDLE_ID h = Make(MX_FONTTYPE_NORMAL);
    ASSERT_EQ(FontCharCodeFormatSet(65001, h), 0);
    const char* text = "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86";  // three kana, three bytes each
    struct Row {
        int count, width;
    };
    const Row rows[] = {{3, 8}, {6, 16}, {4, 8}, {-1, 24}, {100, 24}, {0, 0}};
    for (const Row& r : rows) EXPECT_EQ(FontStringWidth(text, r.count, h, 0), r.width) << r.count;
}

TEST_F(StringDrawTest, LineFeedsStartANewLineAndWidenTheBlock) {
    const HANDLE_ID h = Make(MX_FONTTYPE_NORMAL);
    int size[2];
    EXPECT_EQ(FontCacheStringDraw(0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, u"A\nBB", -1, 0, 0, 0, nullptr, nullptr,
                                  Font(h), size),
              16);
    EXPECT_EQ(size[0], 16);
    EXPECT_EQ(size[1], 36);
    FontLineSpaceSet(30, h);
    FontCacheStringDraw(0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, u"A\nBB", -1, 0, 0, 1, nullptr, nullptr, Font(h), size);
    EXPECT_EQ(size[0], 48);
    EXPECT_EQ(size[1], 16);
}

TEST_F(StringDrawTest, ScaledMeasureWorksOnASoftwareCache) {
    const HANDLE_ID h = Make(MX_FONTTYPE_NORMAL);
    EXPECT_EQ(FontStringWidthScaledW(2.0, u"AB", 0, -1, h, 0), 32);
    EXPECT_EQ(FontStringWidthScaledW(1.5, u"AB", 0, -1, h, 1), 16);
}

TEST_F(StringDrawTest, PlainTextLandsOnItsBoxes) {
    const HANDLE_ID h = Make(MX_FONTTYPE_NORMAL);
    ASSERT_EQ(FontDrawStringW(10, 20, u"A\nA", -1, 0xFF0000, h, 0, 0), 0);
    for (int line = 0; line < 2; ++line)
        for (int y = 19; y < 32; ++y)
            for (int x = 9; x < 18; ++x) {
                const bool inside = x >= 11 && x <= 16 && y >= 21 && y <= 30;
                EXPECT_EQ(ScreenPixel(x, y + 18 * line) & 0xFFFFFF, inside ? 0xFF0000u : 0u) << x << "," << y;
            }
    // The draw area clips.
    DrawAreaSet(0, 0, 13, 240);
    FontDrawStringW(100, 100, u"A", -1, 0x00FF00, h, 0, 0);
    DrawAreaSet(0, 0, 320, 240);
    EXPECT_EQ(ScreenPixel(101, 101) & 0xFFFFFF, 0u);
}

TEST_F(StringDrawTest, VerticalTextTurnsEachGlyphClockwise) {
    const HANDLE_ID h = Make(MX_FONTTYPE_NORMAL);
    ASSERT_EQ(FontDrawStringW(50, 20, u"A", -1, 0xFFFFFF, h, 0, 1), 0);
    // The glyph's top row lies on column 50 + 18 - 1 - 1 = 66; its columns run down from 21.
    EXPECT_EQ(ScreenPixel(66, 21) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(ScreenPixel(66, 26) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(ScreenPixel(57, 26) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(ScreenPixel(67, 21) & 0xFFFFFF, 0u);
    EXPECT_EQ(ScreenPixel(56, 21) & 0xFFFFFF, 0u);
    EXPECT_EQ(ScreenPixel(66, 27) & 0xFFFFFF, 0u);
}

TEST_F(StringDrawTest, EdgeFontsSurroundTheBodyWithTheEdgeColour) {
    const HANDLE_ID h = Make(MX_FONTTYPE_EDGE, 1);
    ASSERT_EQ(FontDrawStringW(10, 20, u"A", -1, 0xFFFFFF, h, 0x0000FF, 0), 0);
    // The body moves one pixel in for the edge: columns 12..17, rows 22..31.
    EXPECT_EQ(ScreenPixel(12, 22) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(ScreenPixel(11, 22) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(ScreenPixel(12, 21) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(ScreenPixel(11, 21) & 0xFFFFFF, 0u);
    EXPECT_EQ(ScreenPixel(18, 31) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(FontStringWidthW(u"A", 0, -1, h, 0), 10);
}

TEST_F(StringDrawTest, AntialiasedLevelsBecomeAlpha) {
    FontTest::ScriptedGlyph ramp;
    ramp.width = 4;
    ramp.height = 1;
    ramp.advance = 5;
    ramp.levels = {16, 8, 1, 0};
    glyphs_.face.glyphs[U'r'] = ramp;
    const HANDLE_ID h = Make(MX_FONTTYPE_ANTIALIASING);
    MEMIMG image{};
    AlphaImage(&image);
    DrawInto(&image, h, u"r", 0x336699, 0);
    // Full coverage is level 15: 16 x 15 = 240.
    EXPECT_EQ(Pixel(image, 4, 4), 0xF0336699u);
    EXPECT_EQ(Pixel(image, 5, 4), 0x70336699u);
    EXPECT_EQ(Pixel(image, 6, 4), 0u);
    EXPECT_EQ(Pixel(image, 7, 4), 0u);
    MemImgTerminate(&image);
}

TEST_F(StringDrawTest, AntialiasedEdgesBlendBodyOverEdge) {
    FontTest::ScriptedGlyph pair;
    pair.width = 2;
    pair.height = 1;
    pair.advance = 4;
    pair.levels = {16, 8};
    glyphs_.face.glyphs[U'p'] = pair;
    const HANDLE_ID h = Make(MX_FONTTYPE_ANTIALIASING_EDGE, 1);
    MEMIMG image{};
    AlphaImage(&image);
    DrawInto(&image, h, u"p", 0xFF0000, 0x0000FF);
    // Body at (5, 5) and (6, 5); (6, 5) has body 7 under edge 15: A = 112 + 120 = 232,
    // f = 7 * 4096 / 232 = 123.
    EXPECT_EQ(Pixel(image, 5, 5), 0xFFFF0000u);
    EXPECT_EQ(Pixel(image, 6, 5), 0xE87A0084u);
    EXPECT_EQ(Pixel(image, 4, 5), 0xF00000FFu);
    EXPECT_EQ(Pixel(image, 5, 4), 0xF00000FFu);
    EXPECT_EQ(Pixel(image, 7, 5), 0x700000FFu);
    EXPECT_EQ(Pixel(image, 4, 4), 0u);
    MemImgTerminate(&image);
}

TEST_F(StringDrawTest, SupersampledFontsDrawTheirCountedLevels) {
    glyphs_.nextScale = 8;
    const HANDLE_ID h = Make(MX_FONTTYPE_ANTIALIASING_8X8);
    ASSERT_EQ(Font(h)->type, uint32_t(MX_FONTTYPE_ANTIALIASING_8X8));
    EXPECT_EQ(FontStringWidthW(u"AB", 0, -1, h, 0), 16);
    MEMIMG image{};
    AlphaImage(&image);
    DrawInto(&image, h, u"A", 0x00FF00, 0);
    // Fully covered blocks are level 15, alpha 240; the box keeps its place at the font's own size.
    EXPECT_EQ(Pixel(image, 5, 5), 0xF000FF00u);
    EXPECT_EQ(Pixel(image, 10, 14), 0xF000FF00u);
    EXPECT_EQ(Pixel(image, 4, 5), 0u);
    EXPECT_EQ(Pixel(image, 11, 5), 0u);
    MemImgTerminate(&image);
}

TEST_F(StringDrawTest, AntialiasedTextReachesTheScreenThroughTheWorkImage) {
    const HANDLE_ID h = Make(MX_FONTTYPE_ANTIALIASING);
    ASSERT_EQ(FontDrawStringW(10, 20, u"A", -1, 0x00FF00, h, 0, 0), 0);
    // Full coverage is alpha 240 over the black screen.
    EXPECT_EQ(ScreenPixel(11, 21) & 0xFFFFFF, 0x00EF00u);
    EXPECT_EQ(ScreenPixel(16, 30) & 0xFFFFFF, 0x00EF00u);
    EXPECT_EQ(ScreenPixel(10, 21) & 0xFFFFFF, 0u);
    // The draw area is put back.
    MX_RECT area;
    DrawAreaGet(&area);
    EXPECT_EQ(area.right, 320);
    EXPECT_EQ(area.bottom, 240);
}

// Vertical text through the work image (anti-aliased, or blended) lands where the direct route
// puts it: the second line one line pitch to the left of the first, not lost off the image.
TEST_F(StringDrawTest, VerticalLinesThroughTheWorkImageKeepTheirPlaces) {
    struct Row {
        const char* name;
        uint32_t type;
        int blendMode, blendParam;
    };
    const Row rows[] = {
        {"direct", MX_FONTTYPE_NORMAL, 0, 255},
        {"anti-aliased", MX_FONTTYPE_ANTIALIASING, 0, 255},
        {"blended", MX_FONTTYPE_NORMAL, 1, 128},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const HANDLE_ID h = Make(row.type);
        MemImgClear(&Screen(), nullptr, 0);
        ASSERT_EQ(BlendModeSet(row.blendMode, row.blendParam), 0);
        ASSERT_EQ(FontDrawStringW(100, 20, u"A\nA", -1, 0xFFFFFF, h, 0, 1), 0);
        ASSERT_EQ(BlendModeSet(0, 255), 0);
        // First line on columns 107..116, the second 18 to the left: 89..98; rows 21..26.
        for (int x = 80; x < 125; ++x)
            for (int y = 18; y < 30; ++y) {
                const bool lit = ((x >= 107 && x <= 116) || (x >= 89 && x <= 98)) && y >= 21 && y <= 26;
                EXPECT_EQ((ScreenPixel(x, y) & 0xFFFFFF) != 0, lit) << x << "," << y;
            }
        // The draw area is put back.
        MX_RECT area;
        DrawAreaGet(&area);
        EXPECT_EQ(area.left, 0);
        EXPECT_EQ(area.right, 320);
    }
}

// Positions far outside the screen, from a game's arithmetic, draw nothing and harm nothing,
// whichever route the text takes.
TEST_F(StringDrawTest, FarPositionsDrawNothing) {
    const HANDLE_ID plain = Make(MX_FONTTYPE_NORMAL), smooth = Make(MX_FONTTYPE_ANTIALIASING);
    // And a font whose "B" is the game's own image.
    const HANDLE_ID own = Make(MX_FONTTYPE_NORMAL), image = GraphCreateBlank(5, 7, 0);
    ASSERT_NE(image, -1);
    ASSERT_EQ(FontImageAddW(own, u"B", image, 0, 0, 9), 0);
    const struct { int x, y; } points[] = {{0, INT32_MAX}, {0, INT32_MIN}, {INT32_MIN, 0}, {INT32_MIN, INT32_MAX}};
    for (const auto& p : points)
        for (const HANDLE_ID h : {plain, smooth, own})
            for (int vertical = 0; vertical < 2; ++vertical) {
                EXPECT_EQ(FontDrawStringW(p.x, p.y, u"A\nB", -1, 0xFFFFFF, h, 0, vertical), 0) << p.x << "," << p.y;
                for (int y = 0; y < 240; y += 7)
                    for (int x = 0; x < 320; x += 5) ASSERT_EQ(ScreenPixel(x, y) & 0xFFFFFF, 0u) << x << "," << y;
            }
}

TEST_F(StringDrawTest, ScaledAndRotatedSoftwareText) {
    const HANDLE_ID h = Make(MX_FONTTYPE_NORMAL);
    ASSERT_EQ(FontDrawStringScaledW(10, 20, 2.0, 2.0, u"A", -1, 0xFFFFFF, h, 0, 0), 0);
    EXPECT_EQ(ScreenPixel(13, 23) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(ScreenPixel(22, 40) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(ScreenPixel(26, 23) & 0xFFFFFF, 0u);
    EXPECT_EQ(ScreenPixel(13, 44) & 0xFFFFFF, 0u);
    // Angle 0, scale 1, centre (0, 0): where the plain string lands.
    ASSERT_EQ(FontDrawStringRotatedW(100, 100, 1, 1, 0, 0, 0, 0xFFFFFF, h, 0, 0, u"A", -1), 0);
    EXPECT_EQ(ScreenPixel(101, 101) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(ScreenPixel(106, 110) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(ScreenPixel(100, 100) & 0xFFFFFF, 0u);
    EXPECT_EQ(ScreenPixel(107, 101) & 0xFFFFFF, 0u);
}

// Turned software text: the string's work image blitted turned about its centre, placed at
// (x, y) plus the centre's offset turned by the float sine and cosine of the float angle, as the
// glyph-texture twin turns its corners. At a quarter and a half turn the double sine and cosine
// put the centre a pixel away (the float ones fall short of the whole pixel); at 0.5 both agree.
TEST_F(StringDrawTest, TurnedSoftwareTextIsPlacedByTheFloatSineAndCosine) {
    const HANDLE_ID h = Make(MX_FONTTYPE_NORMAL);
    int size[2] = {};
    ASSERT_EQ(FontCacheStringDraw(0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, u"AB", -1, 0xFFFFFF, 0, 0, nullptr, nullptr,
                                  Font(h), size),
              16);
    // The work image, as the upright draw at (10, 10) leaves it on the cleared screen.
    MEMIMG text{};
    ASSERT_EQ(MemImgInit(&text, size[0], size[1], -1, 0, Screen().store->colorType, 0, 0, 0, nullptr), 0);
    MemImgClear(&text, nullptr, 0);
    MemImgClear(&Screen(), nullptr, 0);
    ASSERT_EQ(FontDrawStringRotatedW(10, 10, 1, 1, 0, 0, 0, 0xFFFFFF, h, 0, 0, u"AB", -1), 0);
    for (int y = 0; y < size[1]; ++y)
        std::memcpy(text.pixels + y * text.store->pitch, Screen().pixels + (10 + y) * Screen().store->pitch + 10 * 4,
                    size_t(size[0]) * 4);
    text.store->transparentFlag = 1;
    text.store->transparentColor = 0;
    const double dx = size[0] / 2.0 - 3, dy = size[1] / 2.0 - 2;
    for (const double angle : {1.5707963267948966, 3.141592653589793, 0.5}) {
        SCOPED_TRACE(angle);
        float sine = 0, cosine = 1;
        SinCosFloat(float(angle), &sine, &cosine);
        const int at[2] = {int(160 + dx * cosine - dy * sine), int(120 + dx * sine + dy * cosine)};
        const int doubleAt[2] = {int(160 + dx * std::cos(angle) - dy * std::sin(angle)),
                                 int(120 + dx * std::sin(angle) + dy * std::cos(angle))};
        EXPECT_EQ(at[0] == doubleAt[0] && at[1] == doubleAt[1], angle == 0.5);
        MEMIMG want{};
        ASSERT_EQ(MemImgInit(&want, Screen().width, Screen().height, -1, 0, Screen().store->colorType, 0, 0, 0, nullptr),
                  0);
        MemImgClear(&want, nullptr, 0);
        MemImgClear(&Screen(), nullptr, 0);
        ASSERT_EQ(FontDrawStringRotatedW(160, 120, 1, 1, 3, 2, angle, 0xFFFFFF, h, 0, 0, u"AB", -1), 0);
        const MEMIMG_STATE state = MemImgState;
        const MX_RECT whole{0, 0, want.width, want.height};
        MemImgDrawAreaSet(&whole);
        MemImgBlendModeSet(0, 255);
        MemImgDrawBrightSet(0xFFFFFF);
        MemImgRotateBlit(&want, &text, at[0], at[1], float(angle), 1, 1, 1, 0, 0, nullptr);
        MemImgState = state;
        int drawn = 0;
        for (int y = 0; y < want.height; ++y)
            for (int x = 0; x < want.width; ++x) {
                drawn += Pixel(want, x, y) != 0;
                ASSERT_EQ(ScreenPixel(x, y) & 0xFFFFFF, Pixel(want, x, y) & 0xFFFFFF) << x << "," << y;
            }
        EXPECT_GT(drawn, 100);
        MemImgTerminate(&want);
    }
    MemImgTerminate(&text);
}

// Software text under the subtractive blend mode: the glyph, as its pixel rules give it,
// subtracted from the screen by the slow reference blit; the background stays as it was.
TEST_F(StringDrawTest, SubtractiveBlendTakesTheGlyphFromTheScreen) {
    FontTest::ScriptedGlyph ramp;
    ramp.width = 4;
    ramp.height = 2;
    ramp.advance = 6;
    ramp.levels = {16, 12, 8, 0, 4, 16, 1, 16};
    glyphs_.face.glyphs[U'r'] = ramp;
    constexpr uint32_t kBackground = 0x80A0C0, kText = 0x30FF50;
    struct Row {
        uint32_t type;
        int param;
    };
    const Row rows[] = {{MX_FONTTYPE_NORMAL, 255}, {MX_FONTTYPE_NORMAL, 100}, {MX_FONTTYPE_ANTIALIASING, 255},
                        {MX_FONTTYPE_ANTIALIASING, 160}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "type " << row.type << " param " << row.param);
        const HANDLE_ID h = Make(row.type);
        // The glyph by hand: opaque text colour where set, or the level as alpha.
        MEMIMG glyph{};
        ASSERT_EQ(MemImgInit(&glyph, 4, 2, -1, 0, 1, 0, 1, 0, nullptr), 0);
        MemImgClear(&glyph, nullptr, 0);
        for (int i = 0; i < 8; ++i) {
            // Levels 0 to 16 quantise to cell values 0 to 15; value 0 leaves the screen alone.
            const int level = ramp.levels[size_t(i)];
            const int value = row.type == MX_FONTTYPE_NORMAL ? (level ? 15 : 0) : level * 15 / 16;
            if (!value) continue;
            // Two-level glyphs are opaque; grey levels are 16 each, the fullest 240.
            const uint32_t alpha = row.type == MX_FONTTYPE_NORMAL ? 255u : uint32_t(16 * value);
            const uint32_t v = kText | alpha << 24;
            std::memcpy(glyph.pixels + (i / 4) * glyph.store->pitch + (i % 4) * 4, &v, 4);
        }
        MEMIMG expected{};
        ASSERT_EQ(MemImgScreenInit(&expected, 320, 240, Screen().store->colorType), 0);
        MemImgClear(&expected, nullptr, kBackground);
        ASSERT_EQ(BlendModeSet(3, row.param), 0);
        MemImgReferenceBlit(&expected, &glyph, 40, 30, 1, nullptr);

        MemImgClear(&Screen(), nullptr, kBackground);
        ASSERT_EQ(FontDrawStringW(40, 30, u"r", -1, kText, h, 0, 0), 0);
        ASSERT_EQ(BlendModeSet(0, 255), 0);
        for (int y = 28; y < 34; ++y)
            for (int x = 38; x < 46; ++x)
                ASSERT_EQ(ScreenPixel(x, y) & 0xFFFFFF, Pixel(expected, x, y) & 0xFFFFFF) << x << "," << y;
        if (row.type == MX_FONTTYPE_NORMAL && row.param == 255) {
            EXPECT_EQ(ScreenPixel(40, 30) & 0xFFFFFF, 0x500070u);
        }
        EXPECT_EQ(ScreenPixel(43, 30) & 0xFFFFFF, kBackground);
        MemImgTerminate(&expected);
        MemImgTerminate(&glyph);
        DeleteFontToHandle(h);
    }
}

// Text whose start lies at or beyond the draw area's right edge is not drawn, even where a
// later vertical line would reach back into the area.
TEST_F(StringDrawTest, TextStartingRightOfTheDrawAreaIsSkipped) {
    const HANDLE_ID h = Make(MX_FONTTYPE_NORMAL);
    DrawAreaSet(0, 0, 100, 240);
    EXPECT_EQ(FontDrawStringW(100, 20, u"A\nA", -1, 0xFFFFFF, h, 0, 1), 0);
    EXPECT_EQ(FontDrawStringScaledW(100.f, 20.f, 1.0, 1.0, u"A\nA", -1, 0xFFFFFF, h, 0, 1), 0);
    for (int y = 20; y < 40; ++y)
        for (int x = 80; x < 100; ++x) ASSERT_EQ(ScreenPixel(x, y) & 0xFFFFFF, 0u) << x << "," << y;
    // One pixel further left the second line lands.
    EXPECT_EQ(FontDrawStringW(99, 20, u"A\nA", -1, 0xFFFFFF, h, 0, 1), 0);
    EXPECT_EQ(ScreenPixel(99 + 18 - 1 - 1 - 18, 21) & 0xFFFFFF, 0xFFFFFFu);
    DrawAreaSet(0, 0, 320, 240);
}

// While masking is in effect each draw is bracketed over the span it can reach: every line
// of it, within the draw area. A font with 2 pixels of leading: height 20, half adjustment 1,
// line pitch 18.
TEST_F(StringDrawTest, MaskBracketCoversEveryLineOfTheDraw) {
    using GfxTest::RectValue;
    glyphs_.face.leading = 2;
    const HANDLE_ID h = Make(MX_FONTTYPE_NORMAL);
    ASSERT_EQ(Font(h)->metrics.height, 20);
    ASSERT_EQ(Font(h)->metrics.heightAdjust, 2);
    const HANDLE_ID wide = Make(MX_FONTTYPE_NORMAL);
    FontLineSpaceSet(30, wide);
    enum Form { kPlain, kScaled, kRotated };
    struct Row {
        const char* name;
        Form form;
        HANDLE_ID font;
        int x, y;
        double ex, ey;
        const char16_t* text;
        int length, vertical;
        MX_RECT area;
        RectValue reach;
    };
    const MX_RECT full{0, 0, 320, 240};
    const Row rows[] = {
        {"plain horizontal", kPlain, h, 10, 20, 1, 1, u"A", -1, 0, full, {10, 19, 320, 43}},
        {"plain horizontal, two lines", kPlain, h, 10, 20, 1, 1, u"A\nA", -1, 0, full, {10, 19, 320, 61}},
        {"length stops before the feed", kPlain, h, 10, 20, 1, 1, u"A\nA", 1, 0, full, {10, 19, 320, 43}},
        {"clipped at the top left", kPlain, h, -5, -3, 1, 1, u"A", -1, 0, full, {0, 0, 320, 20}},
        {"plain vertical", kPlain, h, 50, 20, 1, 1, u"A", -1, 1, full, {49, 20, 73, 240}},
        {"plain vertical, three lines", kPlain, h, 100, 20, 1, 1, u"A\nA\nA", -1, 1, full, {63, 20, 123, 240}},
        {"vertical in a narrowed area", kPlain, h, 50, 20, 1, 1, u"A", -1, 1, {0, 0, 100, 200}, {49, 20, 73, 200}},
        {"vertical, own line spacing", kPlain, wide, 100, 20, 1, 1, u"A\nA", -1, 1, full, {69, 20, 123, 240}},
        {"scaled horizontal", kScaled, h, 10, 20, 2, 2, u"A\nA", -1, 0, full, {10, 20, 320, 99}},
        {"scaled vertical", kScaled, h, 100, 20, 2, 1.5, u"A\nA", -1, 1, full, {64, 20, 133, 240}},
        {"rotated", kRotated, h, 100, 100, 1, 1, u"A\nA", -1, 0, {5, 6, 300, 200}, {5, 6, 300, 200}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GfxTest::MaskBracketRecorder recorder;
        DrawAreaSet(row.area.left, row.area.top, row.area.right, row.area.bottom);
        for (const bool on : {false, true}) {
            recorder.MaskingOn(on);
            int result = -1;
            if (row.form == kPlain)
                result = FontDrawStringW(row.x, row.y, row.text, row.length, 0xFFFFFF, row.font, 0, row.vertical);
            else if (row.form == kScaled)
                result = FontDrawStringScaledW(float(row.x), float(row.y), row.ex, row.ey, row.text, row.length,
                                               0xFFFFFF, row.font, 0, row.vertical);
            else
                result = FontDrawStringRotatedW(row.x, row.y, row.ex, row.ey, 0, 0, 0.5, 0xFFFFFF, row.font, 0,
                                                row.vertical, row.text, row.length);
            EXPECT_EQ(result, 0);
            const std::vector<RectValue> expected = on ? std::vector<RectValue>{row.reach} : std::vector<RectValue>{};
            EXPECT_EQ(recorder.begin, expected) << "masking " << on;
            EXPECT_EQ(recorder.after, expected) << "masking " << on;
            EXPECT_EQ(MaskScreenStateGet().nesting, 0);
        }
    }
    DrawAreaSet(0, 0, 320, 240);
}

// Text starting at or beyond the draw area's right edge returns before any bracket opens.
TEST_F(StringDrawTest, TextRightOfTheDrawAreaOpensNoMaskBracket) {
    const HANDLE_ID h = Make(MX_FONTTYPE_NORMAL);
    GfxTest::MaskBracketRecorder recorder;
    recorder.MaskingOn(true);
    DrawAreaSet(0, 0, 100, 240);
    EXPECT_EQ(FontDrawStringW(100, 20, u"A\nA", -1, 0xFFFFFF, h, 0, 1), 0);
    EXPECT_EQ(FontDrawStringScaledW(100.f, 20.f, 2.0, 2.0, u"A", -1, 0xFFFFFF, h, 0, 0), 0);
    EXPECT_EQ(FontDrawStringW(250, 20, u"A", -1, 0xFFFFFF, h, 0, 0), 0);
    EXPECT_TRUE(recorder.begin.empty());
    EXPECT_TRUE(recorder.after.empty());
    EXPECT_EQ(MaskScreenStateGet().nesting, 0);
    EXPECT_EQ(FontDrawStringW(99, 20, u"A\nA", -1, 0xFFFFFF, h, 0, 1), 0);
    EXPECT_EQ(recorder.begin.size(), 1u);
    DrawAreaSet(0, 0, 320, 240);
}

// On a 16-bit screen software text takes a draw colour through 8-bit channels: the text
// colour's 5- and 6-bit channels are widened first, scaled by the draw colour and narrowed
// again (scaling the raw channels would come out darker).
class SixteenBitStringDrawTest : public StringDrawTest {
protected:
    void SetUp() override { StartFonts(16); }
};

TEST_F(SixteenBitStringDrawTest, TheDrawColourTintsWidenedChannels) {
    const HANDLE_ID h = Make(MX_FONTTYPE_NORMAL);
    const struct {
        uint32_t color;
        int r, g, b;
        uint32_t pixel;
    } rows[] = {
        {0xFFFF, 128, 128, 128, 0x8410},  // 255 x 128 / 255 = 128: 16, 32, 16 (raw: 15, 31, 15)
        {0xF800, 200, 255, 255, 0xC800},  // red 255 x 200 / 255 = 200: 25 (raw: 24)
        {0xFFFF, 255, 255, 255, 0xFFFF},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pixel);
        ASSERT_EQ(DrawScreenClearAll(), 0);
        ASSERT_EQ(DrawBrightnessSet(row.r, row.g, row.b), 0);
        ASSERT_EQ(FontDrawStringW(10, 20, u"A", -1, row.color, h, 0, 0), 0);
        EXPECT_EQ(ScreenPixel(12, 22), row.pixel);
        EXPECT_EQ(ScreenPixel(9, 22), 0u);
    }
    DrawBrightnessSet(255, 255, 255);
    DeleteFontToHandle(h);
}

std::vector<int> g_textFlagAtDraws;

// A texture font's glyphs reach a hardware back end while the text-drawing flag is set (the
// Direct3D 9 back end then modulates them by the draw colour, whatever it is), and it is
// clear again once the string is drawn.
TEST_F(StringDrawTest, GlyphDrawsReachTheBackEndWhileTextIsBeingDrawn) {
    GFX_BACKEND backend;
    backend.DeviceExists = [] { return 1; };
    backend.GraphOrigTextureCreate = [](GRAPH_ORIG*, void*) { return 0; };
    backend.GraphOrigTextureRelease = [](GRAPH_ORIG*) { return 0; };
    backend.GraphDraw = [](int, int, float, float, GRAPH_RECORD*, GRAPH_RECORD*, int, int) {
        g_textFlagAtDraws.push_back(TextDrawingFlag);
        return 0;
    };
    backend.GraphExtendDraw = [](int, int, int, int, float, float, float, float, GRAPH_RECORD*, GRAPH_RECORD*, int,
                                 int) {
        g_textFlagAtDraws.push_back(TextDrawingFlag);
        return 0;
    };
    backend.GraphModifyDrawF = [](float, float, float, float, float, float, float, float, GRAPH_RECORD*,
                                  GRAPH_RECORD*, int, int) {
        g_textFlagAtDraws.push_back(TextDrawingFlag);
        return 0;
    };
    GfxBackendSet(kGraphicsApiD3D9, &backend);
    GraphicsApiType = kGraphicsApiD3D9;
    GRAPHICS_STATE& g = GraphicsStateGet();
    const GRAPHICS_STATE saved = g;
    g.hardwareActive = 1;
    const HANDLE_ID h = Make(MX_FONTTYPE_NORMAL);
    ASSERT_EQ(Font(h)->cache.textureFlag, 1);
    g_textFlagAtDraws.clear();
    EXPECT_EQ(FontDrawStringW(10, 20, u"AB", -1, 0xFFFFFF, h, 0, 0), 0);
    EXPECT_EQ(g_textFlagAtDraws, (std::vector<int>{1, 1}));
    EXPECT_EQ(TextDrawingFlag, 0);
    g_textFlagAtDraws.clear();
    EXPECT_EQ(FontDrawStringScaledW(10.f, 20.f, 2.0, 2.0, u"A", -1, 0xFFFFFF, h, 0, 0), 0);
    EXPECT_EQ(g_textFlagAtDraws, (std::vector<int>{1}));
    EXPECT_EQ(TextDrawingFlag, 0);
    DeleteFontToHandle(h);
    g = saved;
    GraphicsApiType = kGraphicsApiSoftware;
    GfxBackendSet(kGraphicsApiD3D9, nullptr);
}

struct GlyphDrawSeen {
    bool blended;
    float x, y, u, v;  // the first corner of a free quad
};
std::vector<GlyphDrawSeen> g_glyphDraws;
std::vector<std::array<float, 8>> g_quadCorners;  // x, y of each corner of each free quad
struct TurnedDrawSeen {
    float corners[6];  // top-left, top-right and bottom-left corners of the texture
    MX_RECT area;      // the draw area while it was drawn
    HANDLE_ID graph;   // the graph drawn: where it lies in its image, and its size
    const GRAPH_ORIG* orig;
    int useX, useY, width, height;
};
std::vector<TurnedDrawSeen> g_turnedDraws;

// A hardware back end that records each glyph draw: whether a blend graph came with it, and
// where a free quad's first corner went.
class TextureFontDrawTest : public StringDrawTest {
protected:
    void SetUp() override {
        StringDrawTest::SetUp();
        backend.DeviceExists = [] { return 1; };
        backend.GraphOrigTextureCreate = [](GRAPH_ORIG*, void*) { return 0; };
        backend.GraphOrigTextureRelease = [](GRAPH_ORIG*) { return 0; };
        backend.GraphDraw = [](int, int, float, float, GRAPH_RECORD*, GRAPH_RECORD* blend, int, int) {
            g_glyphDraws.push_back({blend != nullptr, 0, 0, 0, 0});
            return 0;
        };
        // Corners reach the back end as top-left, top-right, bottom-left, bottom-right.
        backend.GraphModifyDrawF = [](float x1, float y1, float x2, float y2, float x3, float y3, float, float,
                                      GRAPH_RECORD* r, GRAPH_RECORD*, int, int) {
            g_turnedDraws.push_back({{x1, y1, x2, y2, x3, y3},
                                     DrawSettingsGet().drawArea,
                                     r->header.handle,
                                     r->orig,
                                     r->useX,
                                     r->useY,
                                     r->width,
                                     r->height});
            return 0;
        };
        backend.QuadrangleGraphDrawF = [](const void* quads, GRAPH_RECORD*, const void* blend) {
            const float* v = static_cast<const GRAPH_QUAD_LIST*>(quads)->vertices;
            g_glyphDraws.push_back({blend != nullptr, v[0], v[1], v[2], v[3]});
            g_quadCorners.push_back({v[0], v[1], v[4], v[5], v[8], v[9], v[12], v[13]});
            return 0;
        };
        GfxBackendSet(kGraphicsApiD3D9, &backend);
        GraphicsApiType = kGraphicsApiD3D9;
        saved = GraphicsStateGet();
        GraphicsStateGet().hardwareActive = 1;
        g_glyphDraws.clear();
        g_quadCorners.clear();
        g_turnedDraws.clear();
    }
    void TearDown() override {
        BlendGraphSet(-1, 0, 0, 0);
        GraphicsStateGet() = saved;
        GraphicsApiType = kGraphicsApiSoftware;
        GfxBackendSet(kGraphicsApiD3D9, nullptr);
        StringDrawTest::TearDown();
    }
    GFX_BACKEND backend;
    GRAPHICS_STATE saved;
};

// A blend graph the game selected does not reach the glyphs, and is in force again, as it was
// set, once the string is drawn.
TEST_F(TextureFontDrawTest, GlyphsAreDrawnWithoutTheBlendGraph) {
    const HANDLE_ID h = Make(MX_FONTTYPE_NORMAL);
    ASSERT_EQ(Font(h)->cache.textureFlag, 1);
    const HANDLE_ID blend = GraphCreateBlank(16, 16, 0);
    ASSERT_NE(blend, -1);
    const struct { int type, param, range; } kinds[] = {{0, 100, 0}, {1, 40, 200}, {2, 0, 0}};
    for (const auto& kind : kinds) {
        ASSERT_EQ(BlendGraphSet(blend, kind.type, kind.param, kind.range), 0);
        g_glyphDraws.clear();
        EXPECT_EQ(FontDrawStringW(10, 20, u"AB", -1, 0xFFFFFF, h, 0, 0), 0);
        EXPECT_EQ(FontDrawStringRotatedW(10, 20, 1, 1, 0, 0, 0, 0xFFFFFF, h, 0, 0, u"A", -1), 0);
        ASSERT_EQ(g_glyphDraws.size(), 3u) << kind.type;
        for (const GlyphDrawSeen& seen : g_glyphDraws) EXPECT_FALSE(seen.blended) << kind.type;
        const DRAW_SETTINGS& d = DrawSettingsGet();
        EXPECT_EQ(d.blendGraph, blend) << kind.type;
        EXPECT_EQ(d.blendGraphType, kind.type);
        EXPECT_EQ(d.blendGraphParam, kind.param);
        if (kind.type == 1) {
            EXPECT_EQ(d.blendBorderParam, kind.param);
            EXPECT_EQ(d.blendBorderRange, kind.range);
        }
    }
    DeleteFontToHandle(h);
}

struct FillSeen {
    MX_RECT rect;
    int setup2D;  // whether the 2D state was in force when the box was drawn
};
std::vector<FillSeen> g_fills;

// Subtraction on a device that cannot subtract is emulated by inverting the screen before and
// after the draw: once around the whole string, over every line it can reach, and in 2D even
// when a 3D draw came last.
TEST_F(TextureFontDrawTest, SubtractionIsEmulatedOnceAroundTheWholeString) {
    backend.FillBoxDraw = [](int left, int top, int right, int bottom, uint32_t) {
        g_fills.push_back({{left, top, right, bottom}, DrawSettingsGet().setup2D});
        return 0;
    };
    GraphicsStateGet().blendOpsSupported = 0;
    const HANDLE_ID h = Make(MX_FONTTYPE_NORMAL);
    ASSERT_EQ(Font(h)->cache.textureFlag, 1);
    ASSERT_EQ(Font(h)->metrics.heightAdjust, 0);
    struct Row {
        const char* name;
        int form;  // 0 plain, 1 scaled, 2 rotated
        const char16_t* text;
        int vertical;
        MX_RECT rect;
    };
    const Row rows[] = {
        {"plain", 0, u"AB", 0, {10, 20, 320, 41}},
        {"plain, two lines", 0, u"A\nB", 0, {10, 20, 320, 59}},
        {"plain vertical, two lines", 0, u"A\nB", 1, {0, 20, 31, 240}},
        {"scaled", 1, u"AB", 0, {10, 20, 320, 59}},
        {"rotated", 2, u"AB", 0, {0, 0, 320, 240}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(BlendModeSet(3, 200), 0);
        DrawSettingsGet().setup2D = 0;
        g_fills.clear();
        g_glyphDraws.clear();
        if (row.form == 0)
            EXPECT_EQ(FontDrawStringW(10, 20, row.text, -1, 0xFFFFFF, h, 0, row.vertical), 0);
        else if (row.form == 1)
            EXPECT_EQ(FontDrawStringScaledW(10.f, 20.f, 2.0, 2.0, row.text, -1, 0xFFFFFF, h, 0, row.vertical), 0);
        else
            EXPECT_EQ(FontDrawStringRotatedW(10, 20, 1, 1, 0, 0, 0.5, 0xFFFFFF, h, 0, row.vertical, row.text, -1), 0);
        ASSERT_EQ(g_fills.size(), 2u);
        for (const FillSeen& fill : g_fills) {
            EXPECT_EQ(fill.rect.left, row.rect.left);
            EXPECT_EQ(fill.rect.top, row.rect.top);
            EXPECT_EQ(fill.rect.right, row.rect.right);
            EXPECT_EQ(fill.rect.bottom, row.rect.bottom);
            EXPECT_EQ(fill.setup2D, 1);
        }
        EXPECT_EQ(DrawSettingsGet().blendMode, 3);
        EXPECT_EQ(DrawSettingsGet().blendParam, 200);
    }
    ASSERT_EQ(BlendModeSet(0, 255), 0);
    DeleteFontToHandle(h);
}

// Free quads of turned glyphs move half a pixel up and left when the back end samples at pixel
// corners (Direct3D 9), and stay put when it samples at pixel centres; the texture coordinates
// are the same either way.
TEST_F(TextureFontDrawTest, FreeQuadsMeetTheBackEndsPixelCentres) {
    const HANDLE_ID h = Make(MX_FONTTYPE_NORMAL);
    const struct { int rotated, vertical; } draws[] = {{1, 0}, {1, 1}};
    for (const auto& d : draws) {
        GlyphDrawSeen at[2];
        for (int centre = 0; centre < 2; ++centre) {
            GraphicsStateGet().pixelCentre = centre;
            g_glyphDraws.clear();
            FontDrawStringRotatedW(10, 20, 1, 1, 0, 0, 0.25, 0xFFFFFF, h, 0, d.vertical, u"A", -1);
            ASSERT_EQ(g_glyphDraws.size(), 1u) << d.rotated << d.vertical;
            at[centre] = g_glyphDraws[0];
        }
        EXPECT_FLOAT_EQ(at[0].x, at[1].x - 0.5f) << d.rotated << d.vertical;
        EXPECT_FLOAT_EQ(at[0].y, at[1].y - 0.5f) << d.rotated << d.vertical;
        EXPECT_FLOAT_EQ(at[0].u, at[1].u);
        EXPECT_FLOAT_EQ(at[0].v, at[1].v);
    }
    DeleteFontToHandle(h);
}

// Turned text takes the start shift (half the height adjustment, along y, or along x for
// vertical text, times ey) on its position before it is turned: the shift does not turn with
// the text. A font with 2 pixels of leading (half adjustment 1) whose glyph box, margin
// included, starts at the pen and the line top, so its first corner is the shifted position.
TEST_F(TextureFontDrawTest, TurnedTextIsShiftedBeforeItTurns) {
    glyphs_.face.leading = 2;
    const HANDLE_ID h = Make(MX_FONTTYPE_NORMAL);
    FONT_HANDLE* font = Font(h);
    ASSERT_EQ(font->metrics.heightAdjust, 2);
    const FONT_GLYPH* g = FontGlyphGet(font, u'A', 0, nullptr, nullptr, nullptr, 1);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->xOffset, 1);
    ASSERT_EQ(g->yOffset, 1);
    GraphicsStateGet().pixelCentre = 1;
    constexpr double kHalfTurn = 3.141592653589793;
    const struct {
        const char* name;
        double angle, ey;
        int vertical;
        float x, y;
    } rows[] = {
        {"upright", 0, 1, 0, 100, 99},
        {"half a turn", kHalfTurn, 1, 0, 100, 99},
        {"half a turn, twice as high", kHalfTurn, 2, 0, 100, 98},
        {"vertical", 0, 1, 1, 99, 100},
        {"vertical, half a turn, twice as high", kHalfTurn, 2, 1, 98, 100},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        g_glyphDraws.clear();
        EXPECT_EQ(FontDrawStringRotatedW(100, 100, 1, row.ey, 0, 0, row.angle, 0xFFFFFF, h, 0, row.vertical, u"A", -1),
                  0);
        ASSERT_EQ(g_glyphDraws.size(), 1u);
        EXPECT_NEAR(g_glyphDraws[0].x, row.x, 1e-4);
        EXPECT_NEAR(g_glyphDraws[0].y, row.y, 1e-4);
    }
    DeleteFontToHandle(h);
}

// A turned glyph's corners are turned by the float sine and cosine of the float angle (a quarter
// turn more for vertical text), as every other turned draw is. The glyph box with its margin is
// 8 x 12 and starts at the position, so the corners are the position plus (0, 0), (8, 0), (0, 12)
// and (8, 12) turned. The angles are ones whose double sine and cosine put a corner elsewhere.
TEST_F(TextureFontDrawTest, TurnedGlyphCornersTakeTheFloatSineAndCosine) {
    const HANDLE_ID h = Make(MX_FONTTYPE_NORMAL);
    ASSERT_EQ(Font(h)->metrics.heightAdjust, 0);
    const FONT_GLYPH* g = FontGlyphGet(Font(h), u'A', 0, nullptr, nullptr, nullptr, 1);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->xOffset, 1);
    ASSERT_EQ(g->yOffset, 1);
    ASSERT_EQ(g->width, 6);
    ASSERT_EQ(g->height, 10);
    GraphicsStateGet().pixelCentre = 1;
    const struct {
        double angle;
        int vertical;
    } rows[] = {{2.9, 0}, {2.3, 1}};
    const auto cornersOf = [](double sine, double cosine) {
        std::array<float, 8> corners;
        for (int i = 0; i < 4; ++i) {
            const double u = (i & 1) ? 8 : 0, v = (i & 2) ? 12 : 0;
            corners[i * 2] = float(20 + u * cosine - v * sine);
            corners[i * 2 + 1] = float(20 + u * sine + v * cosine);
        }
        return corners;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.angle);
        const double turn = row.angle + (row.vertical ? 1.5707963267948966 : 0.0);
        float sine, cosine;
        SinCosFloat(float(turn), &sine, &cosine);
        const std::array<float, 8> expected = cornersOf(sine, cosine);
        ASSERT_NE(expected, cornersOf(std::sin(turn), std::cos(turn)));
        g_quadCorners.clear();
        EXPECT_EQ(FontDrawStringRotatedW(20, 20, 1, 1, 0, 0, row.angle, 0xFFFFFF, h, 0, row.vertical, u"A", -1), 0);
        ASSERT_EQ(g_quadCorners.size(), 1u);
        EXPECT_EQ(g_quadCorners[0], expected);
    }
    DeleteFontToHandle(h);
}

// Scaled vertical glyphs: a graph of the glyph's cell with its one-pixel margin, drawn turned a
// quarter clockwise (its top edge on column X, its left edge on row Y) and deleted again; at an
// integer position nothing beyond the turned box, one pixel larger on every side, can be drawn.
TEST_F(TextureFontDrawTest, ScaledVerticalGlyphsAreTurnedGraphsOfTheirCells) {
    const struct {
        const char* name;
        bool integer;
        float x, y;
        double ex, ey;
        MX_RECT area;
    } rows[] = {
        {"integer position", true, 100, 20, 2.0, 3.0, {0, 0, 320, 240}},
        {"integer position, area cut below", true, 100, 20, 2.0, 2.0, {0, 0, 320, 50}},
        {"float position", false, 100.25f, 20.5f, 2.0, 3.0, {0, 0, 320, 240}},
    };
    // The device's largest texture: the cache texture's piece carries the whole cache.
    GraphicsStateGet().maxTextureSize = 4096;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const HANDLE_ID h = Make(MX_FONTTYPE_NORMAL);
        FONT_HANDLE* font = Font(h);
        ASSERT_EQ(font->metrics.heightAdjust, 0);
        ASSERT_LT(font->cache.derivedGraph, 0);  // one pass per glyph
        DrawAreaSet(row.area.left, row.area.top, row.area.right, row.area.bottom);
        g_turnedDraws.clear();
        g_glyphDraws.clear();
        if (row.integer)
            EXPECT_EQ(FontDrawStringScaledIntW(int(row.x), int(row.y), row.ex, row.ey, u"AB", -1, 0xFFFFFF, h, 0, 1),
                      0);
        else
            EXPECT_EQ(FontDrawStringScaledW(row.x, row.y, row.ex, row.ey, u"AB", -1, 0xFFFFFF, h, 0, 1), 0);
        EXPECT_TRUE(g_glyphDraws.empty());
        ASSERT_EQ(g_turnedDraws.size(), 2u);
        const GRAPH_RECORD* texture = GraphRecordGet(font->cache.textureGraph, 0);
        ASSERT_NE(texture, nullptr);
        double pen = 0;
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            const FONT_GLYPH* g = FontGlyphGet(font, u"AB"[i], 0, nullptr, nullptr, nullptr, 1);
            ASSERT_NE(g, nullptr);
            const TurnedDrawSeen& seen = g_turnedDraws[size_t(i)];
            const int cell = font->metrics.cellSize;
            EXPECT_EQ(seen.orig, texture->orig);
            EXPECT_EQ(seen.useX, g->column * cell);
            EXPECT_EQ(seen.useY, g->row * cell);
            EXPECT_EQ(seen.width, g->width + 2);
            EXPECT_EQ(seen.height, g->height + 2);
            EXPECT_EQ(GraphRecordGet(seen.graph, 0), nullptr) << "deleted after its draw";
            const double X = row.x + (int(font->metrics.height) - (g->yOffset - 1)) * row.ex;
            const double Y = row.y + pen + (g->xOffset - 1) * row.ey;
            const double across = (g->height + 2) * row.ex, down = (g->width + 2) * row.ey;
            EXPECT_FLOAT_EQ(seen.corners[0], float(X));
            EXPECT_FLOAT_EQ(seen.corners[1], float(Y));
            EXPECT_FLOAT_EQ(seen.corners[2], float(X));
            EXPECT_FLOAT_EQ(seen.corners[3], float(Y + down));
            EXPECT_FLOAT_EQ(seen.corners[4], float(X - across));
            EXPECT_FLOAT_EQ(seen.corners[5], float(Y));
            MX_RECT box = row.area;
            if (row.integer) {
                // Whole numbers at an integer position and whole scales.
                box = {int(X - across) - 1, int(Y) - 1, int(X) + 1, int(Y + down) + 1};
                box.bottom = std::min(box.bottom, row.area.bottom);
            }
            EXPECT_EQ(seen.area.left, box.left);
            EXPECT_EQ(seen.area.top, box.top);
            EXPECT_EQ(seen.area.right, box.right);
            EXPECT_EQ(seen.area.bottom, box.bottom);
            pen += (g->advance + font->spacing) * row.ey;
        }
        const MX_RECT after = DrawSettingsGet().drawArea;
        EXPECT_EQ(after.right, row.area.right);
        EXPECT_EQ(after.bottom, row.area.bottom);
        DeleteFontToHandle(h);
    }
    DrawAreaSet(0, 0, 320, 240);
}

// Unscaled vertical glyphs: the whole cache texture is drawn turned a quarter clockwise so that
// the glyph's cell lands on its box, seen only through that box widened by one pixel across
// the line; the draw area is the game's again afterwards.
TEST_F(TextureFontDrawTest, VerticalGlyphsAreSeenThroughTheirBoxOnly) {
    const MX_RECT areas[] = {{0, 0, 320, 240}, {0, 0, 320, 30}};
    for (const MX_RECT& area : areas) {
        const HANDLE_ID h = Make(MX_FONTTYPE_NORMAL);
        FONT_HANDLE* font = Font(h);
        DrawAreaSet(area.left, area.top, area.right, area.bottom);
        g_turnedDraws.clear();
        EXPECT_EQ(FontDrawStringW(100, 20, u"AB", -1, 0xFFFFFF, h, 0x0000FF, 1), 0);
        const int passes = font->cache.derivedGraph >= 0 ? 2 : 1;
        ASSERT_EQ(g_turnedDraws.size(), size_t(2 * passes)) << area.bottom;
        const int top = int(font->metrics.height) - int(font->metrics.heightAdjust) / 2;
        int pen = 0;
        for (int i = 0; i < 2; ++i) {
            const FONT_GLYPH* g = FontGlyphGet(font, u"AB"[i], 0, nullptr, nullptr, nullptr, 1);
            ASSERT_NE(g, nullptr);
            // The glyph's top edge lies on column X, its left edge on row Y.
            const int X = 100 + top - g->yOffset, Y = 20 + pen + g->xOffset;
            const int cell = font->metrics.cellSize;
            const double u = g->column * cell + 1, v = g->row * cell + 1;
            MX_RECT box{X - g->height - 1, Y, X + 1, Y + g->width};
            box.bottom = std::min(box.bottom, area.bottom);
            for (int p = 0; p < passes; ++p) {
                const TurnedDrawSeen& seen = g_turnedDraws[size_t(i * passes + p)];
                EXPECT_EQ(seen.area.left, box.left) << area.bottom << " " << i;
                EXPECT_EQ(seen.area.top, box.top);
                EXPECT_EQ(seen.area.right, box.right);
                EXPECT_EQ(seen.area.bottom, box.bottom);
                // Where texture points land: along u towards the top-right corner, along v
                // towards the bottom-left one, one pixel each.
                float w = 0, hgt = 0;
                const HANDLE_ID graph = p + 1 < passes ? font->cache.derivedGraph : font->cache.textureGraph;
                ASSERT_EQ(GraphSizeGetF(graph, &w, &hgt), 0);
                auto at = [&](double pu, double pv, int axis) {
                    return seen.corners[axis] + pu / w * (seen.corners[2 + axis] - seen.corners[axis]) +
                           pv / hgt * (seen.corners[4 + axis] - seen.corners[axis]);
                };
                EXPECT_DOUBLE_EQ(at(u, v, 0), X);
                EXPECT_DOUBLE_EQ(at(u, v, 1), Y);
                EXPECT_DOUBLE_EQ(at(u + g->width, v + g->height, 0), X - g->height);
                EXPECT_DOUBLE_EQ(at(u + g->width, v + g->height, 1), Y + g->width);
            }
            pen += g->advance + font->spacing;
        }
        const MX_RECT after = DrawSettingsGet().drawArea;
        EXPECT_EQ(after.right, area.right);
        EXPECT_EQ(after.bottom, area.bottom);
        DeleteFontToHandle(h);
    }
    DrawAreaSet(0, 0, 320, 240);
}

TEST_F(StringDrawTest, BadHandlesAndEmptyStrings) {
    EXPECT_EQ(FontDrawStringW(0, 0, u"A", -1, 0, 0x7777, 0, 0), -1);
    EXPECT_EQ(FontDrawStringW(0, 0, u"", -1, 0, 0x7777, 0, 0), 0);
    EXPECT_EQ(FontDrawString(0, 0, "A", 0, 0x7777, 0, 0), -1);
    EXPECT_EQ(FontStringWidth("A", -1, 0x7777, 0), -1);
}

}  // namespace

namespace {

using namespace MxLib;

// Every font type over the headless glyph source, drawn into an image with alpha and checked
// against its type's pixel rules.
class HeadlessFontTypeTest : public GfxTest::GraphicsFixture {
protected:
    void SetUp() override {
        Start(320, 240, 32);
        saved_ = Platform::Installed();
        Platform::Services services = saved_;
        services.glyphs = &glyphs_;
        Platform::Install(services);
        // Graphics started the fonts over the glyph source it found; they start again over this one.
        FontSystemTerm();
        FontSystemGet() = FONT_SYSTEM{};
        ASSERT_EQ(FontSystemInit(), 0);
    }
    void TearDown() override {
        FontSystemTerm();
        FontSystemGet() = FONT_SYSTEM{};
        Platform::Install(saved_);
        GfxTest::GraphicsFixture::TearDown();
    }
    Platform::HeadlessGlyphs glyphs_;
    Platform::Services saved_{};
};

TEST_F(HeadlessFontTypeTest, EachTypeFollowsItsPixelRules) {
    constexpr uint32_t kText = 0x20C040, kEdge = 0x0000FF;
    const uint32_t types[] = {0, 1, 2, 3, 18, 19, 34, 35, 50, 51};
    int plainWidth = -1;
    for (uint32_t type : types) {
        const HANDLE_ID h = CreateFontToHandleW(u"Headless Gothic", 16, 6, int(type), 1, 1, 0, -1);
        ASSERT_NE(h, -1) << type;
        ASSERT_EQ(FontHandleRecordGet(h)->type, type);
        const int width = FontStringWidthW(u"A\u5B57", 0, -1, h, 0);
        if (type == 0) plainWidth = width;
        EXPECT_EQ(width, plainWidth + ((type & 1) ? 4 : 0)) << type;
        MEMIMG image{};
        ASSERT_EQ(MemImgInit(&image, 64, 48, -1, 0, 1, 0, 1, 0, nullptr), 0);
        MemImgClear(&image, nullptr, 0);
        const MX_RECT clip{0, 0, 64, 48};
        FontCacheStringDraw(1, 2, 2, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, u"A\u5B57", -1, kText, kEdge, 0, &image, &clip,
                            FontHandleRecordGet(h), nullptr);
        int text = 0, edge = 0, partial = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                const uint32_t p = Pixel(image, x, y);
                if (!p) continue;
                const uint32_t rgb = p & 0xFFFFFF, alpha = p >> 24;
                if (!(type & 2)) {
                    // Two-level types write the colours themselves.
                    ASSERT_TRUE(p == kText || ((type & 1) && p == kEdge)) << type << " " << std::hex << p;
                    text += p == kText;
                    edge += p == kEdge;
                    if (p == kEdge) {
                        // A software edge of radius 1 touches the body left, right, above or below.
                        const bool touches = Pixel(image, x - 1, y) == kText || Pixel(image, x + 1, y) == kText ||
                                             Pixel(image, x, y - 1) == kText || Pixel(image, x, y + 1) == kText;
                        EXPECT_TRUE(touches) << type << " at " << x << "," << y;
                    }
                } else if (!(type & 1)) {
                    // Levels of 16 each, the fullest 240.
                    ASSERT_EQ(rgb, kText) << type;
                    ASSERT_TRUE(alpha % 16 == 0 && alpha <= 240) << type << " " << alpha;
                    text += alpha == 240;
                    partial += alpha != 240;
                } else {
                    text += p == (0xFF000000u | kText);
                    edge += rgb == kEdge;
                    partial += alpha != 255 && rgb != kEdge;
                }
            }
        // A supersampled box of one raster pixel of border never covers a whole block.
        EXPECT_GT(text + partial, 20) << type;
        if (type < 4) {
            EXPECT_GT(text, 20) << type;
        }
        if (type & 1) {
            EXPECT_GT(edge, 20) << type;
        }
        if (type & 2) {
            EXPECT_GT(partial, 0) << type;
        }
        MemImgTerminate(&image);
        DeleteFontToHandle(h);
    }
    EXPECT_EQ(glyphs_.RendersOutsideContext(), 0);
}

}  // namespace
