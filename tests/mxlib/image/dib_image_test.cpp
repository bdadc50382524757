// Base images to and from device-independent bitmaps, and loads that hand out a DIB.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "mxlib/core/memory.h"
#include "mxlib/image/dib_image.h"
#include "mxlib/image/image_load.h"

namespace MxLib {
namespace {

// Each case builds a 2-row base image whose buffer may be wider than its reported width, then
// converts it. A result of 0 means the DIB bits are the image's own pixel buffer; 1 means a fresh
// allocation that this test frees with MX_FREE. For example, "rgb24 width 3 at pitch 24" has a
// 9-byte row that a DIB rounds up to 12, which does not match the pitch of 24, so the rows are
// copied.
TEST(Dib, BaseImageToDibHandsOutOwnRowsOnlyWhenTheyFit) {
    // result is the expected return value; dibBits and dibPitch give the layout that the returned
    // bits are read back with.
    struct ToDibCase {
        const char* name;
        int width, bits;  // bits: 8 palette, 24 RGB24, 32 ARGB8
        int storedWidth;  // the rows' width in memory (a wider pitch)
        int copyFlag, force24;
        int result, dibBits, dibPitch;
    } const cases[] = {
        {"8-bit width 6 (pitch 8)", 6, 8, 6, 0, 0, 0, 8, 8},
        {"8-bit width 6 copied", 6, 8, 6, 1, 0, 1, 8, 8},
        {"8-bit width 6 at pitch 16", 6, 8, 16, 0, 0, 1, 8, 8},
        {"8-bit forced to 24", 6, 8, 6, 0, 1, 1, 24, 20},
        {"rgb24 width 4 (pitch 12)", 4, 24, 4, 0, 0, 0, 24, 12},
        {"rgb24 width 3 at pitch 24", 3, 24, 8, 0, 0, 1, 24, 12},
        {"argb8 converted", 3, 32, 3, 0, 0, 1, 24, 12},
    };
    for (const ToDibCase& c : cases) {
        SCOPED_TRACE(c.name);
        BASEIMAGE image{};
        // The image is created at storedWidth, so its pitch follows the stored width and not the
        // reported one.
        const int created = c.bits == 8    ? BaseImageCreatePal8(c.storedWidth, 2, &image, 0)
                            : c.bits == 24 ? BaseImageCreateRgb8(c.storedWidth, 2, &image)
                                           : BaseImageCreateArgb8(c.storedWidth, 2, &image);
        ASSERT_EQ(created, 0);
        // Narrowing the width after creation leaves the pitch wider than a DIB row would be, which
        // is how the copying cases are made.
        image.width = c.width;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < c.width; ++x) BaseImagePixelSet(&image, x, y, 36 * x, 73 * y, 146, 255);
        DIB_INFO info;
        void* bits = nullptr;
        ASSERT_EQ(BaseImageToDib(&image, &info, &bits, c.copyFlag, c.force24), c.result);
        EXPECT_EQ(info.header.size, 40u);
        EXPECT_EQ(info.header.width, c.width);
        // A negative height marks a top-down DIB of 2 rows.
        EXPECT_EQ(info.header.height, -2);
        EXPECT_EQ(info.header.planes, 1);
        EXPECT_EQ(info.header.bitCount, c.bits == 8 && !c.force24 ? 8 : 24);
        EXPECT_EQ(info.header.compression, 0u);
        // The bits point into the image exactly when nothing was copied.
        EXPECT_EQ(bits == image.pixels, c.result == 0);
        // Every pixel as the DIB holds it.
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < c.width; ++x) {
                int r, g, b;
                // Reading back through BaseImagePixelGet keeps the checks valid whatever palette
                // entry a set pixel ended up with.
                BaseImagePixelGet(&image, x, y, &r, &g, &b, nullptr);
                // Rows are stepped by the DIB's pitch, not by image.pitch.
                const uint8_t* p = static_cast<const uint8_t*>(bits) + y * c.dibPitch;
                if (c.dibBits == 8) {
                    EXPECT_EQ(p[x], static_cast<const uint8_t*>(image.pixels)[y * image.pitch + x]);
                    EXPECT_EQ(info.colors[p[x]].red, r);
                } else {
                    // A 24-bit DIB stores each pixel as blue, green, red, so red is the third
                    // byte.
                    EXPECT_EQ(p[3 * x + 2], r);
                    EXPECT_EQ(p[3 * x + 1], g);
                    EXPECT_EQ(p[3 * x], b);
                }
            }
        }
        // Shared bits belong to the image and are freed together with it by the release below.
        if (c.result == 1) MX_FREE(bits);
        BaseImageRelease(&image);
    }
}

// Builds a 40-byte info header with the given size, bit count and compression; value-initialising
// leaves the colour table zeroed.
DIB_INFO DibInfo(int width, int height, int bits, int compression) {
    DIB_INFO info{};
    info.header.size = 40;
    info.header.width = width;
    info.header.height = height;
    info.header.planes = 1;
    info.header.bitCount = uint16_t(bits);
    info.header.compression = uint32_t(compression);
    return info;
}

TEST(Dib, DibToBaseImageTakesTopDownRowsDirectly) {
    // Every case has rows of 8 bytes (2 x 3 padded, 4 x 2, 2 x 4), so one 16-byte buffer serves
    // them all.
    std::vector<uint8_t> bits(8 * 2);
    // Multiples of 17 give distinct bytes, so the memcmp below catches any rearranged data.
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = uint8_t(i * 17);
    struct FromDibCase {
        const char* name;
        DIB_INFO info;
        // Only a result of 1 gives the image its own copy; 0 and 2 leave it pointing at the
        // caller's bytes.
        int copyFlag, result;
        uint32_t red, green, blue, spare;
        int bytesPerPixel;
    };
    // Compression 3 is the bit-field layout: the red, green and blue masks sit as three 32-bit
    // words at the start of the colour table.
    DIB_INFO fields = DibInfo(4, -2, 16, 3);
    const uint32_t masks565[3] = {0xF800, 0x7E0, 0x1F};
    std::memcpy(fields.colors, masks565, 12);
    DIB_INFO fields32 = DibInfo(2, -2, 32, 3);
    const uint32_t masks888[3] = {0xFF0000, 0xFF00, 0xFF};
    std::memcpy(fields32.colors, masks888, 12);
    const FromDibCase cases[] = {
        {"24-bit shared", DibInfo(2, -2, 24, 0), 0, 0, 0xFF0000, 0xFF00, 0xFF, 0, 3},
        {"24-bit copied", DibInfo(2, -2, 24, 0), 1, 1, 0xFF0000, 0xFF00, 0xFF, 0, 3},
        {"16-bit x1r5g5b5", DibInfo(4, -2, 16, 0), 0, 0, 0x7C00, 0x3E0, 0x1F, 0x8000, 2},
        {"16-bit fields 565", fields, 0, 0, 0xF800, 0x7E0, 0x1F, 0, 2},
        {"32-bit fields", fields32, 2, 2, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 4},
    };
    for (const FromDibCase& c : cases) {
        SCOPED_TRACE(c.name);
        BASEIMAGE image;
        ASSERT_EQ(DibToBaseImage(&c.info, bits.data(), &image, c.copyFlag), c.result);
        EXPECT_EQ(image.height, 2);
        EXPECT_EQ(image.pitch, 8);
        EXPECT_EQ(image.colorFormat.bytesPerPixel, c.bytesPerPixel);
        EXPECT_EQ(image.colorFormat.redMask, c.red);
        EXPECT_EQ(image.colorFormat.greenMask, c.green);
        EXPECT_EQ(image.colorFormat.blueMask, c.blue);
        EXPECT_EQ(image.colorFormat.alphaWidth, 0);
        EXPECT_EQ(image.colorFormat.spareMask, c.spare);
        EXPECT_EQ(image.pixels == bits.data(), c.result != 1);
        // These layouts need no conversion, so the bytes are the same whether shared or copied.
        EXPECT_EQ(std::memcmp(image.pixels, bits.data(), bits.size()), 0);
        // Releasing a shared image would free the vector's storage, so only the copied one is
        // released.
        if (c.result == 1) BaseImageRelease(&image);
    }
    // 32 bits without masks are refused.
    const DIB_INFO plain32 = DibInfo(2, -2, 32, 0);
    BASEIMAGE image;
    // A 32-bit DIB is accepted only when it comes with its masks.
    EXPECT_EQ(DibToBaseImage(&plain32, bits.data(), &image, 0), -1);
}

TEST(Dib, OtherLayoutsBecomeTopDownRgb24) {
    // Bottom-up 8-bit, 3 x 2: rows stored last first, at a pitch of 4.
    DIB_INFO info = DibInfo(3, 2, 8, 0);
    // Palette entry i holds blue i, green 255-i and red i/2.
    for (int i = 0; i < 256; ++i) info.colors[i] = COLOR_PALETTE_ENTRY{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0};
    const uint8_t bits[8] = {10, 11, 12, 0, 20, 21, 22, 0};  // bottom row, then top row
    BASEIMAGE image;
    // A return of 1 means a newly allocated 24-bit top-down buffer.
    ASSERT_EQ(DibToBaseImage(&info, bits, &image, 0), 1);
    EXPECT_EQ(image.colorFormat.colorBits, 24);
    EXPECT_EQ(image.colorFormat.redMask, 0xFF0000u);
    // Three pixels of 3 bytes make 9 bytes, padded to 12.
    EXPECT_EQ(image.pitch, 12);
    // Rows are stored bottom-up, so the top-left pixel comes from index 20 and the bottom-right
    // one from index 12.
    const uint8_t topLeft = 20, bottomRight = 12;
    // For index 20 that is red 10, green 235, blue 20.
    EXPECT_EQ(BaseImagePixelRgbGet(&image, 0, 0), uint32_t(topLeft / 2) << 16 | uint32_t(255 - topLeft) << 8 | topLeft);
    EXPECT_EQ(BaseImagePixelRgbGet(&image, 2, 1),
              uint32_t(bottomRight / 2) << 16 | uint32_t(255 - bottomRight) << 8 | bottomRight);
    BaseImageRelease(&image);

    // Run-length coded 8-bit: two runs and the end of the bitmap.
    DIB_INFO rle = DibInfo(4, 1, 8, 1);
    std::memcpy(rle.colors, info.colors, sizeof rle.colors);
    // Each pair is a count and an index: two pixels of 40, two of 50, then 0, 1 ends the bitmap.
    const uint8_t runs[] = {2, 40, 2, 50, 0, 1};
    // sizeImage gives the decoder the number of run bytes it may read.
    rle.header.sizeImage = sizeof runs;
    ASSERT_EQ(DibToBaseImage(&rle, runs, &image, 0), 1);
    // The low byte is blue, which palette entry i sets to i.
    EXPECT_EQ(BaseImagePixelRgbGet(&image, 1, 0) & 0xFF, 40u);
    EXPECT_EQ(BaseImagePixelRgbGet(&image, 3, 0) & 0xFF, 50u);
    BaseImageRelease(&image);
}

// Bitmaps for the window: uncompressed 8-bit DIBs keep their palette and come top-down;
// every other layout comes as 24 bits; the mirror flag turns each row around.
TEST(Dib, CreateDibGraphMakesTopDownBitmaps) {
    DIB_INFO palette = DibInfo(3, 2, 8, 0);
    for (int i = 0; i < 256; ++i) palette.colors[i] = COLOR_PALETTE_ENTRY{uint8_t(i), 1, 2, 0};
    const uint8_t indices[8] = {10, 11, 12, 0, 20, 21, 22, 0};  // bottom row, then top row
    const struct {
        int mirror;
        uint8_t top[3], bottom[3];
    } cases[] = {{0, {20, 21, 22}, {10, 11, 12}}, {1, {22, 21, 20}, {12, 11, 10}}};
    for (const auto& c : cases) {
        DIB_GRAPH* graph = CreateDIBGraph(&palette, indices, c.mirror);
        ASSERT_NE(graph, nullptr);
        EXPECT_EQ(graph->info.header.bitCount, 8);
        EXPECT_EQ(graph->info.header.height, -2);
        // A 3-byte row is padded to a pitch of 4.
        EXPECT_EQ(graph->pitch, 4);
        EXPECT_EQ(std::memcmp(graph->info.colors, palette.colors, sizeof palette.colors), 0);
        // The source's last stored row becomes the first row of the bitmap.
        EXPECT_EQ(std::memcmp(graph->bits, c.top, 3), 0) << c.mirror;
        EXPECT_EQ(std::memcmp(graph->bits + 4, c.bottom, 3), 0) << c.mirror;
        DibGraphDelete(graph);
    }

    // Top-down X1R5G5B5, 2 x 1: pure red and pure blue, mirrored.
    DIB_INFO x555 = DibInfo(2, -1, 16, 0);
    // 0x7C00 has all five red bits set and 0x001F all five blue bits.
    const uint16_t pixels[2] = {0x7C00, 0x001F};
    DIB_GRAPH* graph = CreateDIBGraph(&x555, pixels, 1);
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->info.header.bitCount, 24);
    // 2 pixels of 3 bytes make 6, padded to 8.
    EXPECT_EQ(graph->pitch, 8);
    const uint8_t mirrored[6] = {255, 0, 0, 0, 0, 255};  // blue, then red, as B G R bytes
    EXPECT_EQ(std::memcmp(graph->bits, mirrored, 6), 0);
    DibGraphDelete(graph);

    // Run-length coded 8-bit cannot be a bitmap of its own: it becomes 24 bits.
    DIB_INFO rle = DibInfo(4, 1, 8, 1);
    std::memcpy(rle.colors, palette.colors, sizeof rle.colors);
    const uint8_t runs[] = {2, 40, 2, 50, 0, 1};
    rle.header.sizeImage = sizeof runs;
    graph = CreateDIBGraph(&rle, runs, 0);
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->info.header.bitCount, 24);
    // Byte 9 is pixel 3's blue byte, which palette entry 50 sets to 50.
    EXPECT_EQ(graph->bits[3 * 3], 50);
    DibGraphDelete(graph);

    // Nothing to make: null, and nothing to delete.
    DIB_INFO empty = DibInfo(0, 4, 24, 0);
    // A width of 0 leaves nothing to make.
    EXPECT_EQ(CreateDIBGraph(&empty, indices, 0), nullptr);
    // The negation of INT32_MIN does not fit in int32, so no row count can be derived from it and
    // the call returns null.
    DIB_INFO unbounded = DibInfo(4, INT32_MIN, 24, 0);
    EXPECT_EQ(CreateDIBGraph(&unbounded, indices, 0), nullptr);
    EXPECT_EQ(DibGraphDelete(nullptr), -1);
}

TEST(Dib, LoadWithTheDibFlagHandsOutInfoAndBits) {
    // A 3 x 2 24-bit BMP, bottom-up: the DIB is top-down 24-bit with a pitch of 12.
    std::vector<uint8_t> bmp(54 + 2 * 12, 0);
    // At offset 10 is the pixel data offset of 54, at 14 the header size of 40, at 18 the width,
    // at 22 a positive height (bottom-up), at 26 the planes and at 28 the bit count.
    bmp[0] = 'B', bmp[1] = 'M', bmp[10] = 54, bmp[14] = 40, bmp[18] = 3, bmp[22] = 2, bmp[26] = 1, bmp[28] = 24;
    for (int x = 0; x < 3; ++x) {
        // Red is the third byte of each blue, green, red triple; the top row is stored second.
        bmp[54 + 3 * x + 2] = uint8_t(10 + x);       // bottom row red
        bmp[54 + 12 + 3 * x + 2] = uint8_t(20 + x);  // top row red
    }
    void* info = nullptr;
    void* bits = nullptr;
    BASEIMAGE unused{};
    // With the info and bits pointers supplied, the result goes to them and the base image stays
    // empty.
    ASSERT_EQ(BaseImageLoadSimple(nullptr, bmp.data(), int(bmp.size()), 1, 1, 0, 0, &unused, &info, &bits), 0);
    EXPECT_EQ(unused.pixels, nullptr);
    const auto* dib = static_cast<const DIB_INFO*>(info);
    EXPECT_EQ(dib->header.height, -2);
    EXPECT_EQ(dib->header.bitCount, 24);
    // The DIB is top-down, so byte 2 is the top-left red value, 20.
    EXPECT_EQ(static_cast<const uint8_t*>(bits)[2], 20);
    EXPECT_EQ(static_cast<const uint8_t*>(bits)[12 + 3 * 2 + 2], 12);
    // The caller owns both the bits and the info, and frees each with MX_FREE.
    MX_FREE(bits);
    MX_FREE(info);
    // Nothing decodable: -1 and nothing handed out.
    info = bits = nullptr;
    // Data that cannot be decoded returns -1 and leaves both pointers null.
    EXPECT_EQ(BaseImageLoadSimple(nullptr, "nothing", 7, 1, 1, 0, 0, &unused, &info, &bits), -1);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(bits, nullptr);
}

}  // namespace
}  // namespace MxLib
