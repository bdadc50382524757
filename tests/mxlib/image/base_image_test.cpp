/*
 * Checks the colour-format, image-buffer, data-size, half-float and packed-colour helpers of the
 * base image layer against concrete numbers. ColorFormatSetup and the named setters fill a
 * COLOR_FORMAT. The pixel packers and the image creators then read that format. Created images
 * live in an ImageHolder, so their buffers are released even when an ASSERT leaves a test early.
 * The data-size cases fill a BASEIMAGE by hand, setting only the fields the size depends on.
 */
#include "mxlib/image/base_image.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace MxLib {
namespace {

// Value-initialised so the destructor's release also runs on an image whose creation failed, as
// the oversized case relies on.
struct ImageHolder {
    BASEIMAGE image{};
    ~ImageHolder() { BaseImageRelease(&image); }
};

// The spare mask is the part of the pixel width no colour or alpha mask covers. At 32 bits with
// 0xFFFFFF used, that is 0xFF000000, at shift 24 and width 8. R5G6B5 covers all 16 bits, so its
// spare mask is 0.
TEST(ColorFormat, SetupDerivesSpareMaskShiftsAndWidths) {
    COLOR_FORMAT f;
    ColorFormatSetup(&f, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0);
    EXPECT_EQ(f.spareMask, 0xFF000000u);
    EXPECT_EQ(f.spareShift, 24);
    EXPECT_EQ(f.spareWidth, 8);
    EXPECT_EQ(f.bytesPerPixel, 4);
    EXPECT_EQ(f.redShift, 16);
    EXPECT_EQ(f.redWidth, 8);
    ColorFormatSetup(&f, 16, 0xF800, 0x7E0, 0x1F, 0, 0, 0, 0);
    EXPECT_EQ(f.spareMask, 0u);
    EXPECT_EQ(f.greenShift, 5);
    EXPECT_EQ(f.greenWidth, 6);
    // Channel form (bit count 0): 4 channels of 16 bits give 4 * 16 / 8 = 8 bytes per pixel, while
    // colorBits keeps the 0 it was given.
    ColorFormatSetup(&f, 0, 0, 0, 0, 0, 4, 16, 1);
    EXPECT_EQ(f.bytesPerPixel, 8);
    EXPECT_EQ(f.colorBits, 0);
    EXPECT_EQ(f.floatFlag, 1);
}

// Every setter returns 0 and resets formatType from 3 to 0. The 77 sentinels show the 32-bit
// setters writing their spare shift and width (0 or 24/8), while the two 16-bit setters leave them
// as they were.
TEST(ColorFormat, SettersFollowTheirTable) {
    struct Row {
        int (*set)(COLOR_FORMAT*);
        int bytes, bits;
        uint32_t r, g, b, a, spare;
        int redShift, spareShift, spareWidth;
    };
    const Row rows[] = {
        {ColorFormatSetArgb8, 4, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, 16, 0, 0},
        {ColorFormatSetAbgr8, 4, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0, 0, 0, 0},
        {ColorFormatSetXrgb8, 4, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0xFF000000, 16, 24, 8},
        {ColorFormatSetBgr24, 3, 24, 0xFF, 0xFF00, 0xFF0000, 0, 0, 0, 0, 0},
        {ColorFormatSetRgb565, 2, 16, 0xF800, 0x7E0, 0x1F, 0, 0, 11, 77, 77},
        {ColorFormatSetX1rgb555, 2, 16, 0x7C00, 0x3E0, 0x1F, 0, 0x8000, 10, 77, 77},
    };
    for (const Row& row : rows) {
        COLOR_FORMAT f;
        std::memset(&f, 0, sizeof f);
        f.spareShift = 77;  // setters that name no spare shift leave it as it was
        f.spareWidth = 77;
        f.formatType = 3;
        ASSERT_EQ(row.set(&f), 0);
        EXPECT_EQ(f.formatType, 0);
        EXPECT_EQ(f.bytesPerPixel, row.bytes);
        EXPECT_EQ(f.colorBits, row.bits);
        EXPECT_EQ(f.redMask, row.r);
        EXPECT_EQ(f.greenMask, row.g);
        EXPECT_EQ(f.blueMask, row.b);
        EXPECT_EQ(f.alphaMask, row.a);
        EXPECT_EQ(f.spareMask, row.spare);
        EXPECT_EQ(f.redShift, row.redShift);
        EXPECT_EQ(f.spareShift, row.spareShift);
        EXPECT_EQ(f.spareWidth, row.spareWidth);
    }
}

// Index bits 0-2 are red, 3-5 green and 6-7 blue, each scaled to 0-255 with truncation: red 3
// gives 3 * 255 / 7 = 109. Index 0x38 is green 7, and 0xFF holds blue 3.
TEST(ColorFormat, Pal8PaletteIsThreeThreeTwo) {
    COLOR_FORMAT f{};
    ColorFormatSetPal8(&f, 0);
    const int reds[8] = {0, 36, 72, 109, 145, 182, 218, 255};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(f.palette[i].red, reds[i]);
    EXPECT_EQ(f.palette[0xFF].blue, 255);
    EXPECT_EQ(f.palette[0x38].green, 255);
    EXPECT_EQ(f.palette[9].alpha, 0);
    EXPECT_EQ(f.maxPaletteIndex, 255);
    EXPECT_EQ(f.alphaWidth, 0);
    // Flag 1 gives every entry alpha 255 and adds an alpha mask, which takes over the spare bits.
    ColorFormatSetPal8(&f, 1);
    EXPECT_EQ(f.palette[9].alpha, 255);
    EXPECT_EQ(f.alphaMask, 0xFF000000u);
    EXPECT_EQ(f.spareMask, 0u);
}

TEST(ColorFormat, PixelPackingExamples) {
    COLOR_FORMAT f{};
    ColorFormatSetX1rgb555(&f);
    // White packs every bit, including the spare top bit.
    EXPECT_EQ(PixelFromRgba(&f, 255, 255, 255, 0), 0xFFFFu);
    ColorFormatSetRgb565(&f);
    // 8 >> 3 = 1 at bit 11, 4 >> 2 = 1 at bit 5 and 8 >> 3 = 1 at bit 0 give 0x0821.
    EXPECT_EQ(PixelFromRgba(&f, 8, 4, 8, 0), 0x0821u);
    int r = -1, g = -1, b = -1, a = -1;
    // Unpacking widens to the full range: 5-bit 31 reads as 255, not 248. A format without alpha
    // gives alpha 0.
    PixelToRgba(&f, 0xFFFF, &r, &g, &b, &a);
    EXPECT_EQ((std::array<int, 4>{r, g, b, a}), (std::array<int, 4>{255, 255, 255, 0}));
    ColorFormatSetPalette(&f);
    std::memset(f.palette, 0, sizeof f.palette);
    // Entry initialisers run blue, green, red, alpha, so {10, 20, 30, 0} is red 30, green 20, blue
    // 10.
    f.palette[3] = {10, 20, 30, 0};
    f.palette[7] = {10, 20, 30, 0};
    EXPECT_EQ(PixelFromRgba(&f, 30, 20, 10, 0), 3u);  // lowest index wins a tie
    ColorFormatSetXrgb8(&f);
    a = 99;
    PixelToRgba(&f, 0x00112233, &r, &g, &b, &a);
    EXPECT_EQ(a, 99);  // no alpha: the output is left alone
    COLOR_FORMAT ch{};
    ColorFormatSetup(&ch, 0, 0, 0, 0, 0, 3, 8, 0);
    // Channel form stores the first channel in the lowest byte; with three channels the fourth
    // value (alpha 4) is dropped.
    EXPECT_EQ(PixelFromRgba(&ch, 1, 2, 3, 4), 0x030201u);
}

TEST(BaseImage, CreatorsRoundPitchAndPixelAccessChecksBounds) {
    ImageHolder h;
    // 5 pixels of 3 bytes make 15 bytes, and the pitch rounds up to the next multiple of 4, which
    // is 16.
    ASSERT_EQ(BaseImageCreateRgb8(5, 3, &h.image), 0);
    EXPECT_EQ(h.image.pitch, 16);
    EXPECT_EQ(BaseImagePixelSet(&h.image, 4, 2, 1, 2, 3, 0), 0);
    int r, g, b, a;
    // A null output pointer for alpha is accepted.
    EXPECT_EQ(BaseImagePixelGet(&h.image, 4, 2, &r, &g, &b, nullptr), 0);
    EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{1, 2, 3}));
    // x must lie in 0..width-1 and y in 0..height-1; anything outside returns -1 without touching
    // the pixel.
    EXPECT_EQ(BaseImagePixelGet(&h.image, 5, 0, &r, &g, &b, &a), -1);
    EXPECT_EQ(BaseImagePixelGet(&h.image, -1, 0, &r, &g, &b, &a), -1);
    EXPECT_EQ(BaseImagePixelSet(&h.image, 0, 3, 1, 1, 1, 1), -1);
    // The result is packed as 0x00RRGGBB.
    EXPECT_EQ(BaseImagePixelRgbGet(&h.image, 4, 2), 0x00010203u);

    ImageHolder f;
    ASSERT_EQ(BaseImageCreateArgbF32(2, 1, &f.image), 0);
    // Two pixels of four 4-byte floats give a pitch of 32.
    EXPECT_EQ(f.image.pitch, 32);
    ASSERT_EQ(BaseImagePixelSet(&f.image, 1, 0, 255, 51, 0, 255), 0);
    ASSERT_EQ(BaseImagePixelGet(&f.image, 1, 0, &r, &g, &b, &a), 0);
    EXPECT_EQ((std::array<int, 4>{r, g, b, a}), (std::array<int, 4>{255, 51, 0, 255}));

    ImageHolder bad;
    // A 70000 x 70000 request fails with -1 and leaves pixels null.
    EXPECT_EQ(BaseImageCreateArgb8(70000, 70000, &bad.image), -1);
    EXPECT_EQ(bad.image.pixels, nullptr);
}

TEST(BaseImage, PixelRgbGetPlacesBitsAtTheTop) {
    ImageHolder h;
    COLOR_FORMAT f{};
    ColorFormatSetRgb565(&f);
    ASSERT_EQ(BaseImageCreate(1, 1, &f, &h.image), 0);
    *static_cast<uint16_t*>(h.image.pixels) = 0xF800;
    // Unlike PixelToRgba, each channel's bits are placed at the top of an 8-bit byte without
    // filling the low bits. 5-bit red 31 becomes 0xF8, not 0xFF.
    EXPECT_EQ(BaseImagePixelRgbGet(&h.image, 0, 0), 0x00F80000u);
}

// Block levels count whole blocks (the edge blocks past a side that is no multiple of 4, a
// block of 16 bytes at least for the 16-byte kinds) and every face of a cube map.
TEST(BaseImage, DataSizeSumsMipLevelsAndFaces) {
    struct Case {
        const char* name;
        int type, width, height, pitch, mips, cubeFaces;
        int64_t bytes;
    };
    // DXT1 256 x 256 sums 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 + 8 + 8 = 43704. Its 2 x 2 and
    // 1 x 1 levels still take one 8-byte block each. A mip count of 0 counts as one level. The
    // billion-level case needs the 64-bit result.
    const Case cases[] = {
        {"DXT1 256 x 256, nine levels", 1, 256, 256, 0, 9, 0, 43704},
        {"DXT3 8 x 8, two levels", 3, 8, 8, 0, 2, 0, 64 + 16},
        {"DXT1 4 x 4, every level past the first one block", 1, 4, 4, 0, 1000000000, 0, 8 + 8 * int64_t(999999999)},
        {"DXT1 10 x 6: three blocks by two", 1, 10, 6, 0, 1, 0, 6 * 8},
        {"DXT1 2 x 2: one block", 1, 2, 2, 0, 0, 0, 8},
        {"DXT5 4 x 4, three levels of one 16-byte block", 5, 4, 4, 0, 3, 0, 3 * 16},
        {"DXT1 cube 9 x 9, three levels", 1, 9, 9, 0, 3, 6, 6 * (9 + 1 + 1) * 8},
        {"plain cube 4 x 4", 0, 4, 4, 16, 1, 6, 6 * 64},
        {"plain 4 x 4, two levels", 0, 4, 4, 16, 2, 0, 64 + 16},
        {"plain, cube faces other than 6: one face", 0, 4, 4, 16, 0, 5, 64},
        {"unknown type", 8, 4, 4, 0, 1, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BASEIMAGE img{};
        img.colorFormat.formatType = c.type;
        img.width = c.width;
        img.height = c.height;
        img.pitch = c.pitch;
        img.mipMapCount = c.mips;
        img.cubeFaces = c.cubeFaces;
        EXPECT_EQ(BaseImageDataSize(&img), c.bytes);
    }
}

TEST(BaseImage, DeriveSharesPixelsAndRefusesBadRectangles) {
    ImageHolder h;
    ASSERT_EQ(BaseImageCreateArgb8(4, 4, &h.image), 0);
    BASEIMAGE view{};
    // The arguments are left, top, right and bottom. The view's pixels start at row 2 * pitch 16
    // plus column 1 * 4 bytes.
    ASSERT_EQ(BaseImageDerive(&h.image, 1, 2, 3, 4, &view), 0);
    EXPECT_EQ(view.width, 2);
    EXPECT_EQ(view.height, 2);
    EXPECT_EQ(view.pixels, static_cast<uint8_t*>(h.image.pixels) + 2 * 16 + 4);
    // Refused: a negative left, a zero width (left equals right), a right past the width and a
    // bottom past the height.
    for (auto rect : {std::array<int, 4>{-1, 0, 2, 2}, {2, 0, 2, 2}, {0, 0, 5, 4}, {0, 0, 4, 5}}) {
        EXPECT_EQ(BaseImageDerive(&h.image, rect[0], rect[1], rect[2], rect[3], &view), -1);
    }
    h.image.mipMapCount = 2;
    // An image with more than one mip level cannot be derived from, even for the full rectangle.
    EXPECT_EQ(BaseImageDerive(&h.image, 0, 0, 4, 4, &view), -1);
}

TEST(BaseImage, PaletteMaxIndexScansRows) {
    ImageHolder h;
    ASSERT_EQ(BaseImageCreatePal8(3, 2, &h.image, 0), 0);
    std::memset(h.image.pixels, 255, size_t(h.image.pitch) * 2);  // padding bytes are not scanned
    auto* p = static_cast<uint8_t*>(h.image.pixels);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) p[y * 4 + x] = uint8_t(x + y * 5);
    EXPECT_EQ(BaseImagePaletteMaxIndexGet(&h.image), 7);
    // Byte 4 is row 1, column 0, a real pixel, so the maximum becomes 255.
    p[4] = 255;
    EXPECT_EQ(BaseImagePaletteMaxIndexGet(&h.image), 255);
}

TEST(HalfFloat, ConversionsOfKnownValuesAndOutOfRange) {
    EXPECT_EQ(HalfToFloat(0x3C00), 1.0f);
    EXPECT_EQ(HalfToFloat(0x8000), -0.000030517578125f);
    EXPECT_EQ(HalfToFloat(0), 0.0f);
    EXPECT_EQ(FloatToHalf(1.0f), 0x3C00);
    // Above the half range the result is infinity, 0x7C00.
    EXPECT_EQ(FloatToHalf(65536.0f), 0x7C00);
    // Below the smallest value the half keeps, the result is zero.
    EXPECT_EQ(FloatToHalf(0.00001f), 0);
    // The sign of a negative zero is not kept.
    EXPECT_EQ(FloatToHalf(-0.0f), 0);
    // Above the half range: infinity, never a NaN pattern.
    EXPECT_EQ(FloatToHalf(70000.0f), 0x7C00);
    EXPECT_EQ(FloatToHalf(-1.0e9f), 0xFC00);
    EXPECT_EQ(FloatToHalf(0.5f), 0x3800);
}

TEST(PackedColor, MakesArgbFromLowBytes) {
    // Only each argument's low byte is used: alpha 0x178 gives 0x78 on top, red 0x112 gives 0x12,
    // then green 0x34 and blue 0x56.
    EXPECT_EQ(PackedColorMake(0x112, 0x34, 0x56, 0x178), 0x78123456u);
    FLOAT_COLOR c;
    EXPECT_EQ(FloatColorMake(&c, 1, 2, 3, 4)->b, 3.0f);
}

}  // namespace
}  // namespace MxLib
