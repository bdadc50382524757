// The image store, its pixel formats, the renderer state and the blend tables.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mxlib/graphics/soft/memimg.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "mxlib/graphics/soft/memimg_test_image.h"

namespace MxLib {
namespace {

// A pitch of -1 lets init choose the pitch; the want fields are the settled bytes per pixel, pitch
// and flags.
struct StoreInitCase {
    int width, colorType, palette, alpha, pitch;
    int wantBpp, wantPitch, wantPalette, wantAlpha;
};

TEST(MemImgStore, InitSettlesFlagsBytesPerPixelAndPitch) {
    // Widths are rounded up to whole 16-byte rows: 10 × 4 = 40 gives 48, 17 × 1 gives 32, and 9 ×
    // 2 = 18 gives 32. Types 2 and 3 drop the palette and alpha flags, and a palette drops alpha.
    const StoreInitCase cases[] = {
        {10, 1, 0, 0, -1, 4, 48, 0, 0},  {1, 2, 1, 1, -1, 1, 16, 0, 0},  {16, 2, 1, 1, -1, 1, 16, 0, 0},
        {17, 2, 0, 0, -1, 1, 32, 0, 0},  {5, 3, 1, 1, -1, 2, 16, 0, 0},  {3, 0, 0, 1, -1, 4, 16, 0, 1},
        {9, 0, 0, 0, -1, 2, 32, 0, 0},   {7, 1, 1, 1, -1, 1, 16, 1, 0},  {7, 0, 1, 0, -1, 1, 16, 1, 0},
        {10, 1, 0, 0, 100, 4, 100, 0, 0},
    };
    for (const StoreInitCase& c : cases) {
        MEMIMG image{};
        // A return of 0 means the store was built; a null pixel pointer makes init allocate the
        // pixels.
        ASSERT_EQ(MemImgInit(&image, c.width, 2, c.pitch, 0, c.colorType, c.palette, c.alpha, 0, nullptr), 0);
        SCOPED_TRACE(testing::Message() << "width " << c.width << " type " << c.colorType);
        EXPECT_EQ(MemImgBytesPerPixel(image.store), c.wantBpp);
        EXPECT_EQ(image.store->pitch, c.wantPitch);
        EXPECT_EQ(image.store->paletteFlag, c.wantPalette);
        EXPECT_EQ(image.store->alphaFlag, c.wantAlpha);
        EXPECT_EQ(image.store->palette != nullptr, c.wantPalette == 1);
        EXPECT_EQ(image.store->transparentFlag, 1);
        EXPECT_EQ(MemImgIsValid(&image), 1);
        // A second init on a live image returns -1 and leaves the image as it was.
        EXPECT_EQ(MemImgInit(&image, 4, 4, -1, 0, 1, 0, 0, 0, nullptr), -1) << "a second init is refused";
        MemImgTerminate(&image);
        EXPECT_EQ(MemImgIsValid(&image), 0);
        // Terminate clears the magic, which is what makes MemImgIsValid return 0.
        EXPECT_EQ(image.magic, 0u);
    }
}

// Types 0 and 1 are 5-6-5 and 8-8-8-8, with 8-bit palette forms; types 2 and 3 are single 8-bit
// and 16-bit channels. With alpha, 16-bit type 0 becomes 32 bits with alpha mask 0xFF0000.
TEST(MemImgStore, ColourFormatsFollowTheTable) {
    struct Row {
        int type, alpha, palette, bits;
        uint32_t red, green, blue, alphaMask;
    };
    const Row rows[] = {
        {0, 1, 1, 8, 0xF800, 0x07E0, 0x001F, 0xFF0000},      {0, 1, 0, 32, 0xF800, 0x07E0, 0x001F, 0xFF0000},
        {0, 0, 1, 8, 0xF800, 0x07E0, 0x001F, 0},             {0, 0, 0, 16, 0xF800, 0x07E0, 0x001F, 0},
        {1, 1, 1, 8, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u},   {1, 1, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u},
        {1, 0, 1, 8, 0xFF0000, 0xFF00, 0xFF, 0},             {1, 0, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0},
        {2, 1, 1, 8, 0xFF, 0xFF, 0xFF, 0xFF},                {3, 1, 1, 16, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
    };
    for (const Row& r : rows) {
        const COLOR_FORMAT* f = MemImgColorDataGet(r.type, r.alpha, r.palette);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->colorBits, r.bits);
        EXPECT_EQ(f->bytesPerPixel, r.bits / 8);
        EXPECT_EQ(f->redMask, r.red);
        EXPECT_EQ(f->greenMask, r.green);
        EXPECT_EQ(f->blueMask, r.blue);
        EXPECT_EQ(f->alphaMask, r.alphaMask);
        // Asking for the same type and flags again returns the same descriptor pointer.
        EXPECT_EQ(f, MemImgColorDataGet(r.type, r.alpha, r.palette)) << "descriptors are shared";
    }
    EXPECT_EQ(MemImgColorDataGet(0, 0, 0)->greenShift, 5);
    EXPECT_EQ(MemImgColorDataGet(0, 0, 0)->greenWidth, 6);
    EXPECT_EQ(MemImgColorDataGet(1, 0, 0)->spareMask, 0xFF000000u);
    EXPECT_EQ(MemImgColorDataGet(4, 0, 0), nullptr);
    EXPECT_EQ(MemImgColorDataGet(-1, 0, 0), nullptr);
}

TEST(MemImgStore, ViewsShareTheStoreUntilTheLastIsReleased) {
    MEMIMG image{};
    ASSERT_EQ(MemImgInit(&image, 8, 4, -1, 0, 1, 0, 0, 0, nullptr), 0);
    MEMIMG whole{}, part{}, refused{};
    MemImgDerive(&whole, &image, 0, 0, 8, 4);
    MemImgDerive(&part, &image, 2, 1, 3, 2);
    // A window from x = 1 that is 8 wide would end at column 9 in an image 8 wide, so it is
    // refused.
    MemImgDerive(&refused, &image, 1, 0, 8, 1);
    EXPECT_EQ(refused.magic, 0u) << "a window not inside the source leaves the view untouched";
    // The image and the two accepted views each hold one count: 3.
    EXPECT_EQ(image.store->useCount, 3);
    // Row 1 at a pitch of 32 bytes (8 pixels × 4) plus column 2 × 4 bytes.
    EXPECT_EQ(part.pixels, image.pixels + 1 * 32 + 2 * 4);
    // Releasing the original image does not free the store while views still count on it.
    MemImgTerminate(&image);
    ASSERT_EQ(MemImgIsValid(&part), 1);
    std::memset(part.pixels, 0x5A, 12);  // the pixels are still alive (ASan checks)
    MemImgTerminate(&whole);
    EXPECT_EQ(part.store->useCount, 1);
    MemImgTerminate(&part);

    std::vector<uint32_t> own(16, 7);
    MEMIMG borrowed{};
    // A pitch of 16 bytes fits the 4 pixels of 4 bytes each in the caller's buffer.
    ASSERT_EQ(MemImgInit(&borrowed, 4, 4, 16, 0, 1, 0, 0, 0, own.data()), 0);
    EXPECT_EQ(borrowed.store->callerOwned, 1);
    MemImgTerminate(&borrowed);
    EXPECT_EQ(own[15], 7u) << "caller-owned pixels are never freed";
}

TEST(MemImgStore, ClearClipsTheAreaAndWritesThePixelSize) {
    struct ClearCase {
        MX_RECT area;
        int count;
    };
    // -5,-5 to 3,3 is clipped to 3 × 3 = 9 pixels; 2,1 to 100,2 is clipped to columns 2..7 of one
    // row = 6 pixels; 10,10 to 5,5 lies outside the 8x6 image and clears nothing.
    const ClearCase cases[] = {{{-5, -5, 3, 3}, 9}, {{10, 10, 5, 5}, 0}, {{2, 1, 100, 2}, 6}, {{0, 0, 8, 6}, 48}};
    for (int type : {0, 1, 2, 3}) {
        for (const ClearCase& c : cases)
            MemImgForEachRowForm([&] {
                MEMIMG image{};
                ASSERT_EQ(MemImgScreenInit(&image, 8, 6, type), 0);
                int bpp = MemImgBytesPerPixel(image.store);
                // The whole pitch, padding included, is zeroed, so any write past the width is
                // counted below.
                std::memset(image.store->pixels, 0, size_t(image.store->pitch) * 6);
                MemImgClear(&image, &c.area, 0xA1B2C3D4u);
                int count = 0;
                for (int y = 0; y < 6; ++y)
                    for (int x = 0; x < image.store->pitch / bpp; ++x) {
                        uint32_t v = 0;
                        std::memcpy(&v, image.pixels + y * image.store->pitch + x * bpp, size_t(bpp));
                        if (v == 0) continue;
                        ++count;
                        // Only the low bytes of the colour that fit the pixel size are stored.
                        EXPECT_EQ(v, bpp == 4 ? 0xA1B2C3D4u : (bpp == 2 ? 0xC3D4u : 0xD4u));
                        EXPECT_LT(x, 8);
                    }
                EXPECT_EQ(count, c.count) << "type " << type << " area " << c.area.left << "," << c.area.top;
                // A null area clears the whole image; pixel 7,5, the last one, must take the
                // value.
                MemImgClear(&image, nullptr, 1);
                uint32_t last = 0;
                std::memcpy(&last, image.pixels + 5 * image.store->pitch + 7 * bpp, size_t(bpp));
                EXPECT_EQ(last, 1u);
                MemImgTerminate(&image);
            });
    }
}

TEST(MemImgStore, ScreenInitTakesTheDefaultColourType) {
    MemImgDefaultColorTypeSet(0);
    MEMIMG image;
    std::memset(&image, 0x55, sizeof image);  // zeroed by the call
    // A colour type of -1 takes the type set by MemImgDefaultColorTypeSet.
    ASSERT_EQ(MemImgScreenInit(&image, 4, 4, -1), 0);
    EXPECT_EQ(image.store->colorType, 0);
    MemImgTerminate(&image);
    MemImgDefaultColorTypeSet(1);
    ASSERT_EQ(MemImgScreenInit(&image, 4, 4, -1), 0);
    EXPECT_EQ(image.store->colorType, 1);
    MemImgTerminate(&image);
    // Colour type 4 has no format descriptor, so init returns -1.
    EXPECT_EQ(MemImgInit(&image, 4, 4, -1, 0, 4, 0, 0, 0, nullptr), -1);
    MemImgTerminate(&image);
}

// The product table examples match a × b / 255 rounded down: 128 × 1 gives 0.50 and reads 0, and
// 254 × 254 gives 253.0 and reads 253.
TEST(MemImgTables, MulAndDiffTablesMatchTheirExamples) {
    MemImgTablesInit();
    for (int j = 0; j < 256; ++j) {
        EXPECT_EQ(MemImgMulTable[255][j], j);
        EXPECT_EQ(MemImgMulTable[j][255], j);
        EXPECT_EQ(MemImgMulTable[0][j], 0);
    }
    EXPECT_EQ(MemImgMulTable[128][1], 0);
    EXPECT_EQ(MemImgMulTable[254][254], 253);
    // The difference table is indexed by 256 + d for d in -255..255; row 255 returns d itself.
    for (int d = -255; d <= 255; ++d) EXPECT_EQ(MemImgDiffTable[255][256 + d], d);
    // -255 × 128 / 255 = -128; the ±1 entries of row 128 both read 0, so the rounding is the same
    // on either side of zero.
    EXPECT_EQ(MemImgDiffTable[128][256 - 255], -128);
    EXPECT_EQ(MemImgDiffTable[128][256 + 1], 0);
    EXPECT_EQ(MemImgDiffTable[128][256 - 1], 0);
    for (int a = 0; a < 256; ++a) {
        // Index 0 lies below the range of d and reads 0 in every row.
        EXPECT_EQ(MemImgDiffTable[a][0], 0);
        for (int d = 1; d <= 255; ++d) ASSERT_EQ(MemImgDiffTable[a][256 - d], -MemImgDiffTable[a][256 + d]);
    }
}

TEST(MemImgTables, BlendImageTableFollowsBorderParameterAndRange) {
    struct Case {
        int q, r;
        int at[4];  // entries 0, 127, 128, 255
    };
    // q 0 gives 255 everywhere, whatever r is; q 128 with r 255 leaves entries unchanged, and q
    // 255 with r 0 gives 0 except entry 255, which is 1.
    const Case cases[] = {
        {0, 0, {255, 255, 255, 255}}, {0, 255, {255, 255, 255, 255}}, {128, 255, {0, 127, 128, 255}},
        {255, 0, {0, 0, 0, 1}},       {64, 255, {128, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        MemImgBlendGraphTableSet(c.q, c.r);
        const int idx[4] = {0, 127, 128, 255};
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(MemImgState.blendGraphTable[idx[k]], c.at[k]) << "q " << c.q << " r " << c.r << " i " << idx[k];
    }
    MemImgBlendGraphTableSet(128, 255);
    // With q 128 and r 255 the table is the identity over all 256 entries.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(MemImgState.blendGraphTable[i], i);
    MemImgBlendGraphTableSet(255, 0);
    // The loop stops before entry 255, which the case list expects to be 1.
    for (int i = 0; i < 255; ++i) EXPECT_EQ(MemImgState.blendGraphTable[i], 0);
}

}  // namespace
}  // namespace MxLib
