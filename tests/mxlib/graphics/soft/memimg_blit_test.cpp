// The unscaled and stretched blits: worked examples as goldens, and the specialised loops
// held bit for bit to the slow reference over random images and settings.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "mxlib/graphics/soft/memimg.h"
#include "mxlib/graphics/soft/memimg_blit.h"
#include "mxlib/graphics/soft/memimg_reference.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "mxlib/graphics/soft/memimg_test_image.h"

namespace MxLib {
namespace {

// Chooses the source image's kind: plain colour, colour with an alpha channel, or palette indices.
// It maps onto the palette and alpha flags of the test image's constructor.
enum BlitTestKind { kBlitDirect, kBlitAlpha, kBlitPalette };

// A test image whose source kind is named.
struct BlitTestImage : MemImgTestImage {
    // The kind becomes the two flags: palette only for kBlitPalette, alpha only for kBlitAlpha. A
    // destination built with the default kind gets neither flag.
    BlitTestImage(int width, int height, int colorType, BlitTestKind kind = kBlitDirect)
        : MemImgTestImage(width, height, colorType, kind == kBlitPalette, kind == kBlitAlpha) {}
};

// The process-wide draw settings a blit reads: blend mode and parameter, bright value and draw
// area. Every test applies one before drawing, so settings left by an earlier test cannot leak in.
struct BlitTestState {
    int mode = 0, param = 255;
    uint32_t bright = 0xFFFFFFFFu;
    // The default area of 1000 by 1000 is larger than any image in this file, so it clips nothing.
    MX_RECT area = {0, 0, 1000, 1000};
};

// Default settings with only the draw area replaced.
BlitTestState BlitTestArea(MX_RECT area) {
    BlitTestState s;
    s.area = area;
    return s;
}

// The static local runs MemImgTablesInit once, on the first call, before any mode is set. Later
// calls only reset the mode, bright value and area.
void BlitTestApply(const BlitTestState& s) {
    static const int tablesBuilt = MemImgTablesInit();
    (void)tablesBuilt;
    MemImgBlendModeSet(s.mode, s.param);
    MemImgDrawBrightSet(s.bright);
    MemImgDrawAreaSet(&s.area);
}

// One source pixel onto one destination pixel.
struct BlitPixelGolden {
    const char* what;
    int colorType;
    BlitTestKind kind;
    int mode, param;
    uint32_t bright;
    // Passed as the blit's transparency request; whether a pixel is skipped also depends on the
    // image's own flag.
    int trans;
    bool blendFull;  // a blend image whose weight is 255
    // Raw pixel values for the format: 16-bit goldens use colorType 0 and the rest colorType 1.
    uint32_t source, dest, want, wantStretch;
};

TEST(MemImgBlit, PixelOperationsGiveTheWorkedExamples) {
    // The all-ones bright value every golden uses, except the two tint rows that clear blue's
    // lowest bit.
    const uint32_t W = 0xFFFFFFFFu;
    // Read a row as follows: "packed add red carry" adds 0x808080 to 0x808080 in mode 2 at
    // parameter 255. Each channel overflows, and the golden is 0x01FFFFFF on all four paths.
    const BlitPixelGolden goldens[] = {
        {"mode 10 p 255 black on black", 1, kBlitDirect, 10, 255, W, 0, false, 0, 0, 0xFEFEFE, 0xFEFEFE},
        {"alpha 0 under trans keeps", 1, kBlitAlpha, 0, 0, W, 1, false, 0x00FFFFFF, 0x11223344, 0x11223344, 0x11223344},
        {"alpha 255 under trans copies", 1, kBlitAlpha, 0, 0, W, 1, false, 0xFF102030, 0x11223344, 0xFF102030, 0xFF102030},
        {"alpha 128 white onto black", 1, kBlitAlpha, 0, 0, W, 1, false, 0x80FFFFFF, 0x05000000, 0x057F7F7F, 0x057F7F7F},
        {"alpha 255 without trans weighs", 1, kBlitAlpha, 0, 0, W, 0, false, 0xFFFFFFFF, 0x05000000, 0x05FEFEFE, 0x05FEFEFE},
        {"blend weight 255 is no copy", 1, kBlitDirect, 0, 0, W, 0, true, 0x00FFFFFF, 0, 0xFEFEFE, 0xFEFEFE},
        {"mode 3 p 0 palette", 1, kBlitPalette, 3, 0, W, 0, false, 0, 0xAA102030, 0x00112130, 0x00112130},
        {"packed add of ones", 1, kBlitDirect, 2, 255, W, 0, false, 0x010101, 0x010101, 0x010102, 0x010102},
        {"packed add red carry", 1, kBlitDirect, 2, 255, W, 0, false, 0x808080, 0x808080, 0x01FFFFFF, 0x01FFFFFF},
        {"blue tint 254", 1, kBlitDirect, 0, 0, 0x00FFFFFE, 0, false, 0x00FFFFFF, 0, 0xFFFFFE, 0xFFFFFE},
        {"mode 4 alpha 0 under trans", 1, kBlitAlpha, 4, 0, W, 1, false, 0x00FFFFFF, 0x00808080, 0, 0x00808080},
        {"mode 1 p 255 is a copy", 1, kBlitDirect, 1, 255, W, 0, false, 0x7F123456, 0, 0x7F123456, 0x7F123456},
        {"16 mode 3 p 0 palette black", 0, kBlitPalette, 3, 0, W, 0, false, 0, 0x0000, 0x0800, 0x0800},
        {"16 mode 3 p 0 palette white", 0, kBlitPalette, 3, 0, W, 0, false, 0, 0xFFFF, 0xFFDF, 0xFFDF},
        {"16 mode 10 p 255 black", 0, kBlitDirect, 10, 255, W, 0, false, 0, 0, 0xFFFF, 0xFFFF},
        {"16 alpha 128 red", 0, kBlitAlpha, 0, 0, W, 1, false, 0x80F800, 0, 0x7800, 0x7800},
        {"16 alpha 255 no trans", 0, kBlitAlpha, 0, 0, W, 0, false, 0xFFF800, 0, 0xF000, 0xF000},
        {"16 blend weight 255", 0, kBlitDirect, 0, 0, W, 0, true, 0xF800, 0, 0xF000, 0xF000},
        {"16 mode 4 white", 0, kBlitDirect, 4, 7, W, 0, false, 0xFFFF, 0xFFFF, 0xF7DE, 0xF7DE},
        {"16 mode 4 alpha 0 trans", 0, kBlitAlpha, 4, 0, W, 1, false, 0x00FFFF, 0x1234, 0, 0x1234},
        {"16 mode 11 green rule", 0, kBlitAlpha, 11, 255, W, 0, false, 0xC80020, 0x0120, 0x0040, 0x0040},
        {"16 packed add blue carry", 0, kBlitDirect, 2, 255, W, 0, false, 0x0001, 0x001F, 0x003F, 0x003F},
        {"16 packed add green ones", 0, kBlitDirect, 2, 255, W, 0, false, 0x0020, 0x0020, 0x0020, 0x0020},
        {"16 blue tint", 0, kBlitDirect, 0, 0, 0x00FFFFFE, 0, false, 0x001F, 0, 0x001E, 0x001E},
        {"16 mode 1 p 0 draws nothing", 0, kBlitDirect, 1, 0, W, 0, false, 0xFFFF, 0x1234, 0x1234, 0x1234},
        {"mode 7 draws nothing", 1, kBlitDirect, 7, 128, W, 0, false, 0xFFFFFF, 0x1234, 0x1234, 0x1234},
        {"mode -1 draws nothing", 1, kBlitDirect, -1, 128, W, 0, false, 0xFFFFFF, 0x1234, 0x1234, 0x1234},
    };
    for (const BlitPixelGolden& g : goldens) {
        // Even paths take want and odd paths take wantStretch, so the reference must reproduce the
        // same goldens as the fast code.
        for (int path = 0; path < 4; ++path) {  // blit, stretch (mirrored 1x1), and their references
            SCOPED_TRACE(testing::Message() << g.what << " path " << path);
            BlitTestState st;
            st.mode = g.mode;
            st.param = g.param;
            st.bright = g.bright;
            BlitTestApply(st);
            // Reset to 0, 0 so a value left by an earlier test cannot change these goldens.
            MemImgBlendGraphTableSet(0, 0);
            // Images are rebuilt on every path, so one path's output never becomes the next path's
            // destination.
            BlitTestImage src(1, 1, g.colorType, g.kind), dst(1, 1, g.colorType), blend(1, 1, 2);
            // The palette goldens use source index 0, whose entry is set to 0 here.
            if (g.kind == kBlitPalette) {
                if (g.colorType == 1) static_cast<uint32_t*>(src.image.store->palette)[0] = 0;
                else static_cast<uint16_t*>(src.image.store->palette)[0] = 0;
            }
            // Equal to none of the goldens' source values, so with the request set only alpha
            // decides what is skipped.
            src.image.store->transparentColor = 0x12345;
            src.Set(0, 0, g.source);
            dst.Set(0, 0, g.dest);
            const MEMIMG* b = g.blendFull ? &blend.image : nullptr;
            // x runs from 1 down to 0 and y from 0 to 1: a mirrored one-pixel rectangle that lands
            // on the same single pixel.
            int mirrored[4] = {1, 0, 0, 1};
            switch (path) {
            case 0: MemImgBlit(&dst.image, &src.image, 0, 0, g.trans, b); break;
            case 1: MemImgStretchBlit(&dst.image, &src.image, mirrored, g.trans, b); break;
            case 2: MemImgReferenceBlit(&dst.image, &src.image, 0, 0, g.trans, b); break;
            default: MemImgReferenceStretchBlit(&dst.image, &src.image, mirrored, g.trans, b); break;
            }
            EXPECT_EQ(dst.Get(0, 0), path % 2 == 0 ? g.want : g.wantStretch);
        }
    }
}

// Rows of 32-bit alpha sources in runs, as tiles and sprites have them: whole vectors of opaque or
// clear pixels take the row forms' shortcuts, which must agree with the reference at every
// alignment, at full and partial opacity and with and without the transparency request.
TEST(MemImgBlit, AlphaRunsMatchTheReference) {
    BlitTestApply(BlitTestState());
    // 37 columns is not a multiple of 4 or 8, so every row ends in a partial vector.
    const int W = 37, H = 3;
    BlitTestImage src(W, H, 1, kBlitAlpha);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // On row 0, columns 0-8 are clear, 9-17 opaque, 18-26 mixed and 27-35 clear again.
            // Each later row shifts the runs by 3, so run edges fall at different alignments.
            const int run = (x + 3 * y) / 9 % 3;  // clear, opaque, mixed runs of nine
            // In mixed runs alpha is 40x + 7 masked to a byte. For example, x = 18 gives 727 &
            // 0xFF = 215.
            const uint32_t a = run == 0 ? 0 : run == 1 ? 255 : uint32_t(40 * x + 7) & 0xFF;
            // The colour differs in every column and row, so a pixel taken from the wrong place
            // shows up.
            src.Set(x, y, a << 24 | (uint32_t(0x10305 * (x + 1) + 0x70000 * y) & 0xFFFFFF));
        }
    for (int mode : {0, 1})
        for (int trans = 0; trans <= 1; ++trans)
            for (int offset = 0; offset < 4; ++offset)
                MemImgForEachRowForm([&] {
                    BlitTestState st;
                    st.mode = mode;
                    st.param = 200;
                    BlitTestApply(st);
                    // Eight extra columns leave room for offsets up to 3 and check that pixels
                    // right of the blit stay as they were.
                    BlitTestImage dst(W + 8, H, 1), ref(W + 8, H, 1);
                    for (int y = 0; y < H; ++y)
                        for (int x = 0; x < W + 8; ++x) {
                            dst.Set(x, y, 0x5A000000u | (uint32_t(0x0B0D11 * (x + 2 * y)) & 0xFFFFFF));
                            ref.Set(x, y, dst.Get(x, y));
                        }
                    MemImgBlit(&dst.image, &src.image, offset, 0, trans, nullptr);
                    MemImgReferenceBlit(&ref.image, &src.image, offset, 0, trans, nullptr);
                    // Every pixel is compared, including those the blit must not touch.
                    for (int y = 0; y < H; ++y)
                        for (int x = 0; x < W + 8; ++x)
                            ASSERT_EQ(dst.Get(x, y), ref.Get(x, y)) << "mode " << mode << " trans " << trans
                                                                    << " offset " << offset << " at " << x << "," << y;
                });
}

TEST(MemImgBlit, TransparentColourComparesTheRawValue) {
    for (int colorType : {0, 1}) {
        BlitTestApply(BlitTestState{});
        BlitTestImage src(3, 1, colorType), pal(3, 1, colorType, kBlitPalette), dst(3, 1, colorType);
        // The 32-bit key has a zero top byte.
        uint32_t key = colorType == 1 ? 0x00FF00FFu : 0xF81Fu;
        src.image.store->transparentColor = key;
        src.Set(0, 0, key);
        src.Set(1, 0, colorType == 1 ? key | 0x01000000u : 0x1234);  // byte 3 differs: drawn
        src.Set(2, 0, 0x0042);
        // With the request on and the test image's flag as built, pixel 0 (the key) stays 0 and
        // pixel 1 is drawn.
        MemImgBlit(&dst.image, &src.image, 0, 0, 1, nullptr);
        EXPECT_EQ(dst.Get(0, 0), 0u);
        EXPECT_NE(dst.Get(1, 0), 0u);
        // With the flag cleared, the same call now draws the key pixel over the 0 left by the
        // first blit.
        src.image.store->transparentFlag = 0;
        MemImgBlit(&dst.image, &src.image, 0, 0, 1, nullptr);
        EXPECT_EQ(dst.Get(0, 0), key) << "the image's flag off ignores the request";

        // A palette source compares the index, never the entry.
        pal.image.store->transparentColor = 1;
        // All three entries are the same non-zero colour, so only the index can tell the skipped
        // pixel apart.
        uint32_t entry = colorType == 1 ? 0x00ABCDEFu : 0xABCDu;
        for (int i = 0; i < 3; ++i) {
            if (colorType == 1) static_cast<uint32_t*>(pal.image.store->palette)[i] = entry;
            else static_cast<uint16_t*>(pal.image.store->palette)[i] = uint16_t(entry);
            pal.Set(i, 0, uint32_t(i));
        }
        BlitTestImage dst2(3, 1, colorType);
        MemImgBlit(&dst2.image, &pal.image, 0, 0, 1, nullptr);
        EXPECT_EQ(dst2.Get(0, 0), entry);
        // Index 1 equals the key, so that pixel stays at the destination's 0 even though its entry
        // matches the others.
        EXPECT_EQ(dst2.Get(1, 0), 0u);
        EXPECT_EQ(dst2.Get(2, 0), entry);
    }
    // A 16-bit key with bits above 15 matches no pixel.
    BlitTestImage src(1, 1, 0), dst(1, 1, 0);
    src.image.store->transparentColor = 0x10000;
    MemImgBlit(&dst.image, &src.image, 0, 0, 1, nullptr);
    src.Set(0, 0, 0x0001);
    // The low 16 bits equal the pixel's value 1, but bit 16 is set, so there is no match and the
    // pixel is drawn.
    src.image.store->transparentColor = 0x10001;
    MemImgBlit(&dst.image, &src.image, 0, 0, 1, nullptr);
    EXPECT_EQ(dst.Get(0, 0), 1u);
}

TEST(MemImgBlit, ClipsToTheDrawAreaAndRefusesPairsItCannotDraw) {
    BlitTestState st;
    // The area is larger than the 20 by 20 destination, so only the destination's edges clip.
    st.area = {0, 0, 640, 480};
    BlitTestApply(st);
    BlitTestImage src(10, 10, 1), dst(20, 20, 1), blend(10, 10, 2);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            // Distinct non-zero values: a destination pixel names its source position, and 0 means
            // untouched.
            src.Set(x, y, uint32_t(y * 16 + x + 1));
            blend.Set(x, y, 255);
        }
    // The first 3 columns and 4 rows are cut off. Destination (x, y) gets source (x + 3, y + 4),
    // which leaves 7 columns and 6 rows. For example, (0, 0) gets 4 * 16 + 3 + 1 = 68.
    MemImgBlit(&dst.image, &src.image, -3, -4, 0, nullptr);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(dst.Get(x, y), x < 7 && y < 6 ? uint32_t((y + 4) * 16 + x + 3 + 1) : 0u) << x << "," << y;

    // Pairs that cannot be drawn leave every byte as it was.
    BlitTestImage d16(20, 20, 0), s16(4, 4, 0), palDest(20, 20, 1, kBlitPalette), alphaDest(20, 20, 1, kBlitAlpha);
    BlitTestImage one8(4, 4, 2), one8b(4, 4, 2), smallBlend(9, 10, 2);
    // Sources filled with 0x77, so any pixel drawn by mistake changes the destination bytes.
    std::memset(s16.image.store->pixels, 0x77, size_t(s16.image.store->pitch) * 4);
    std::memset(one8.image.store->pixels, 0x77, size_t(one8.image.store->pitch) * 4);
    struct Refusal {
        const char* what;
        BlitTestImage* dest;
        BlitTestImage* source;
        BlitTestImage* blendImage;
    };
    const Refusal refusals[] = {{"32 onto 16", &d16, &src, nullptr},      {"16 onto 32", &dst, &s16, nullptr},
                                {"palette dest", &palDest, &src, nullptr}, {"alpha dest", &alphaDest, &src, nullptr},
                                {"one channel", &one8b, &one8, nullptr},  {"blend too small", &dst, &src, &smallBlend}};
    for (const Refusal& r : refusals) {
        // A snapshot of the whole store, padding included, taken before both the unscaled and the
        // stretched attempt.
        std::vector<uint8_t> before = r.dest->Bytes();
        MEMIMG* b = r.blendImage ? &r.blendImage->image : nullptr;
        int rect[4] = {0, 0, 8, 7};
        MemImgBlit(&r.dest->image, &r.source->image, 0, 0, 0, b);
        MemImgStretchBlit(&r.dest->image, &r.source->image, rect, 0, b);
        EXPECT_EQ(r.dest->Bytes(), before) << r.what;
    }

    // An area left larger than the destination (a stale one) is kept inside it.
    st.area = {-100, -100, 5000, 5000};
    // The area reaches past the 4 by 4 destination on every side and must be clamped to it.
    BlitTestApply(st);
    BlitTestImage small(4, 4, 1);
    MemImgBlit(&small.image, &src.image, -2, -2, 0, nullptr);
    // 60 destination columns over a 10-wide source give six per source pixel. Destination column 3
    // is 33 in from -30, and 33 / 6 = 5. This stretch overwrites the earlier blit's result at (3,
    // 3).
    int rect[4] = {-30, -30, 30, 30};
    MemImgStretchBlit(&small.image, &src.image, rect, 0, nullptr);
    EXPECT_EQ(small.Get(3, 3), src.Get(5, 5)) << "six pixels per source pixel from -30";
}

// The columns a stretched one-row source shows, from the fast walk and from the reference.
std::vector<int> BlitStretchColumns(int sourceWidth, int x1, int x2, bool reference) {
    BlitTestApply(BlitTestArea({0, 0, 100, 4}));
    BlitTestImage src(sourceWidth, 1, 1), dst(100, 1, 1);
    for (int x = 0; x < sourceWidth; ++x) src.Set(x, 0, uint32_t(x + 1));
    int rect[4] = {x1, 0, x2, 1};
    if (reference) MemImgReferenceStretchBlit(&dst.image, &src.image, rect, 0, nullptr);
    else MemImgStretchBlit(&dst.image, &src.image, rect, 0, nullptr);
    std::vector<int> cols;
    for (int x = 0; x < 100; ++x)
        if (dst.Get(x, 0) != 0) cols.push_back(int(dst.Get(x, 0)) - 1);
    return cols;
}

TEST(MemImgStretchBlit, ColumnsFollowTheWalk) {
    struct Case {
        int width, x1, x2;
        std::vector<int> want;
    };
    // For example, width 3 over 7 columns gives 0,0,0,1,1,2,2, and width 7 over 3 steps 7/3 to
    // give 0,2,4. With x1 > x2 the order is mirrored. For 6 down to -2, the columns left of 0 are
    // clipped, leaving 2,2,1,1,0,0. Equal ends draw nothing.
    const Case cases[] = {
        {4, 0, 8, {0, 0, 1, 1, 2, 2, 3, 3}}, {4, 8, 0, {3, 3, 2, 2, 1, 1, 0, 0}}, {3, 0, 7, {0, 0, 0, 1, 1, 2, 2}},
        {7, 0, 3, {0, 2, 4}},                {2, 0, 5, {0, 0, 0, 1, 1}},          {5, 0, 2, {0, 2}},
        {3, 0, 2, {0, 1}},                   {4, -2, 6, {1, 1, 2, 2, 3, 3}},      {4, 6, -2, {2, 2, 1, 1, 0, 0}},
        {4, 4, 0, {3, 2, 1, 0}},             {4, 3, 3, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BlitStretchColumns(c.width, c.x1, c.x2, false), c.want) << c.width << " " << c.x1 << ".." << c.x2;
        EXPECT_EQ(BlitStretchColumns(c.width, c.x1, c.x2, true), c.want) << "reference " << c.width;
    }
}

TEST(MemImgStretchBlit, HugeZoomsStayExactAndInsideTheImages) {
    // Rectangles wider than the int range and far off the area: the set-up must not wrap.
    struct Case {
        int width, x1, x2;
    };
    // Spans such as -2e9 to 2e9 are wider than an int holds. Only agreement with the reference is
    // checked.
    const Case cases[] = {{3, -2000000000, 2000000000}, {2000, -39000000, 1000},  {2000, 40000, -39990000},
                          {1, -70000, 70000},           {65536, -1000000000, 5}, {5, 1999999990, -1999999990}};
    for (const Case& c : cases) {
        EXPECT_EQ(BlitStretchColumns(c.width, c.x1, c.x2, false), BlitStretchColumns(c.width, c.x1, c.x2, true))
            << c.width << " " << c.x1 << ".." << c.x2;
    }
    // A source wider than 65536 times the rectangle would step by 0: refused.
    EXPECT_TRUE(BlitStretchColumns(70000, 0, 1, false).empty());
}

TEST(MemImgStretchBlit, MirroringTwiceAndClippingChangeNoDrawnPixel) {
    std::mt19937 rng(7);
    BlitTestApply(BlitTestState{});
    BlitTestImage src(5, 4, 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) src.Set(x, y, rng() & 0xFFFFFF);
    BlitTestImage once(5, 4, 1), twice(5, 4, 1), full(13, 9, 1), clipped(13, 9, 1);
    // From (5,4) back to (0,0): the whole 5 by 4 image flipped on both axes, so flipping twice
    // gives the source back.
    int mirror[4] = {5, 4, 0, 0};
    MemImgStretchBlit(&once.image, &src.image, mirror, 0, nullptr);
    MemImgStretchBlit(&twice.image, &once.image, mirror, 0, nullptr);
    EXPECT_EQ(twice.Bytes(), src.Bytes());
    // Mirrored in x over 11 columns and stretched over 9 rows. The clipped draw must match the
    // full one inside 3,2 to 9,7 and leave 0 outside.
    int rect[4] = {12, 0, 1, 9};
    MemImgStretchBlit(&full.image, &src.image, rect, 0, nullptr);
    BlitTestApply(BlitTestArea({3, 2, 9, 7}));
    MemImgStretchBlit(&clipped.image, &src.image, rect, 0, nullptr);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 13; ++x) {
            bool inside = x >= 3 && x < 9 && y >= 2 && y < 7;
            EXPECT_EQ(clipped.Get(x, y), inside ? full.Get(x, y) : 0u) << x << "," << y;
        }
}

// Random images and settings over every mode, format, source kind and option; the whole
// destination store, padding included, must match the reference byte for byte.
class BlitDifferential : public testing::Test {
protected:
    // A fixed seed, so a failure's iteration number repeats on every run.
    std::mt19937 rng{20261212};
    // The list is built before the pick, so an R() inside it takes from the generator whether or
    // not it is chosen.
    uint32_t Pick(std::initializer_list<uint32_t> values) {
        return *(values.begin() + std::uniform_int_distribution<size_t>(0, values.size() - 1)(rng));
    }
    uint32_t R() { return uint32_t(rng()); }
    int Range(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    // Palette pixels are indices masked to 3 or 255. Alpha pixels take an edge alpha (0, 1, 128,
    // 255) or a random one. It sits in the top byte for 32-bit and in bits 16-23 for 16-bit. About
    // one direct pixel in six is set to an extreme value.
    void FillRandom(BlitTestImage& img, BlitTestKind kind, int colorType) {
        MEMIMG_PIXELS* s = img.image.store;
        for (int y = 0; y < s->height; ++y)
            for (int x = 0; x < s->width; ++x) {
                uint32_t v = R();
                if (kind == kBlitPalette) v &= Pick({3, 255});
                else if (kind == kBlitAlpha) {
                    uint32_t a = Pick({0, 255, 1, 128, R() & 0xFF});
                    v = colorType == 1 ? (v & 0xFFFFFF) | a << 24 : (v & 0xFF00FFFF) | a << 16;
                } else if (Range(0, 5) == 0) {
                    v = Pick({0, 0xFFFFFFFF, 0x00FFFFFF});
                }
                img.Set(x, y, v);
            }
        if (s->palette) {
            uint8_t* p = static_cast<uint8_t*>(s->palette);
            for (int i = 0; i < 1024; ++i) p[i] = uint8_t(R());
            // 32-bit palette entries get a zero fourth byte.
            if (colorType == 1)
                for (int i = 0; i < 256; ++i) p[i * 4 + 3] = 0;
        }
    }

    // Every combination of format, source kind, mode, blend image, tint, transparency and
    // parameter case, each with fresh random images and placement.
    void Run(bool stretch) {
        // Besides the goldens' modes, 5 and -1 are included.
        static const int kTestModes[] = {0, 1, 2, 3, 4, 10, 11, 5, -1};
        int it = 0;
        for (int colorType = 0; colorType < 2; ++colorType)
            for (int kindIndex = 0; kindIndex < 3; ++kindIndex)
                for (int mode : kTestModes)
                    for (int withBlend = 0; withBlend < 2; ++withBlend)
                        for (int tint = 0; tint < 3; ++tint)
                            for (int trans = 0; trans < 2; ++trans)
                                for (int param : {0, 1, 128, 254, 255, -1})
                                    ASSERT_NO_FATAL_FAILURE(RunOne(stretch, it++, colorType, BlitTestKind(kindIndex),
                                                                   mode, withBlend != 0, tint, trans,
                                                                   param < 0 ? Range(0, 255) : param));
    }

    void RunOne(bool stretch, int it, int colorType, BlitTestKind kind, int mode, bool withBlend, int tint, int trans,
                int param) {
        {
            BlitTestState st;
            st.mode = mode;
            st.param = param;
            // Tint 0 is all ones with or without the top byte, 1 clears blue's lowest bit, and 2
            // is random.
            st.bright = tint == 0 ? Pick({0xFFFFFFFF, 0x00FFFFFF}) : (tint == 1 ? 0x00FFFFFE : R());
            // The area may start above or left of the 22 by 12 destination, reach past it, or have
            // right or bottom below left or top.
            st.area = {Range(-2, 6), Range(-2, 6), Range(4, 26), Range(4, 16)};
            BlitTestApply(st);
            MemImgBlendGraphTableSet(Range(0, 255), Range(0, 255));
            int sw = Range(1, 13), sh = Range(1, 6);
            BlitTestImage src(sw, sh, colorType, kind), fast(22, 12, colorType), ref(22, 12, colorType),
                blend(sw + Range(0, 2), sh + Range(0, 2), 2);
            FillRandom(src, kind, colorType);
            FillRandom(fast, kBlitDirect, colorType);
            // Both destinations start identical, padding included, because the whole store is
            // compared.
            std::memcpy(ref.image.store->pixels, fast.image.store->pixels, size_t(fast.image.store->pitch) * 12);
            FillRandom(blend, kBlitDirect, 2);
            src.image.store->transparentFlag = Range(0, 5) != 0;
            uint32_t key = src.Get(Range(0, sw - 1), Range(0, sh - 1));
            // Four times in five the key is a pixel the source really has; otherwise it is random.
            src.image.store->transparentColor = Range(0, 4) == 0 ? R() : key;
            const MEMIMG* b = withBlend ? &blend.image : nullptr;
            int rect[4] = {Range(-6, 26), Range(-6, 14), Range(-6, 26), Range(-6, 14)};
            // One time in seven the rectangle takes the source's own size, an unscaled stretch.
            if (Range(0, 6) == 0) rect[2] = rect[0] + sw, rect[3] = rect[1] + sh;
            int x = Range(-12, 22), y = Range(-7, 12);
            if (stretch) {
                MemImgStretchBlit(&fast.image, &src.image, rect, trans, b);
                MemImgReferenceStretchBlit(&ref.image, &src.image, rect, trans, b);
            } else {
                MemImgBlit(&fast.image, &src.image, x, y, trans, b);
                MemImgReferenceBlit(&ref.image, &src.image, x, y, trans, b);
            }
            // The message is built only on a mismatch. The byte-vector assertion then shows where
            // the stores differ.
            if (std::memcmp(fast.image.store->pixels, ref.image.store->pixels, size_t(fast.image.store->pitch) * 12) == 0)
                return;
            std::ostringstream what;
            what << "iteration " << it << " type " << colorType << " kind " << kind << " mode " << st.mode << " p "
                 << st.param << " bright " << std::hex << st.bright << std::dec << " blend " << (b != nullptr)
                 << " trans " << trans << " source flag " << src.image.store->transparentFlag;
            if (stretch) what << " rect " << rect[0] << "," << rect[1] << "," << rect[2] << "," << rect[3];
            else what << " at " << x << "," << y;
            ASSERT_EQ(fast.Bytes(), ref.Bytes()) << what.str();
        }
    }
};

TEST_F(BlitDifferential, UnscaledMatchesTheReference) {
    MemImgForEachRowForm([&] { Run(false); });
}
TEST_F(BlitDifferential, StretchedMatchesTheReference) {
    MemImgForEachRowForm([&] { Run(true); });
}

}  // namespace
}  // namespace MxLib
