// The layer's image size cap: every reader refuses a larger declared size from a few bytes of
// header before it allocates, and a horizontal flip works a row at a time.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "mxlib/image/base_image_draw.h"
#include "mxlib/image/image_bytes.h"
#include "mxlib/image/image_loaders.h"
#include "support/image_writer.h"

namespace MxLib {
namespace {

using CapBytes = std::vector<uint8_t>;
using CapLoader = int (*)(DATA_STREAM*, BASEIMAGE*, int);

void CapPut(CapBytes& b, size_t at, uint32_t v, int bytes, bool bigEndian = false) {
    for (int i = 0; i < bytes; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * (bigEndian ? bytes - 1 - i : i)));
}

int CapLoad(CapLoader loader, const CapBytes& file, int headerOnly) {
    MEM_STREAM* m = MemStreamOpen(file.data(), uint32_t(file.size()));
    DATA_STREAM s = MemDataStream(m);
    BASEIMAGE image{};
    const int result = loader(&s, &image, headerOnly);
    MemStreamClose(DATA_STREAM_HANDLE(m));
    BaseImageRelease(&image);
    return result;
}

// An 8-bit run-length BMP whose codes end the image at once.
CapBytes CapRleBmp(int width, int height) {
    CapBytes f(54 + 1024 + 4, 0);
    f[0] = 'B', f[1] = 'M';
    CapPut(f, 10, 54 + 1024, 4);
    CapPut(f, 14, 40, 4);
    CapPut(f, 18, uint32_t(width), 4);
    CapPut(f, 22, uint32_t(height), 4);
    CapPut(f, 26, 1, 2);
    CapPut(f, 28, 8, 2);
    CapPut(f, 30, 1, 4);
    f[54 + 1024] = 2, f[54 + 1025] = 7, f[54 + 1026] = 0, f[54 + 1027] = 1;
    return f;
}

// A run-length true-colour TGA with one packet.
CapBytes CapRleTga(int width, int height) {
    CapBytes f(18 + 4, 0);
    f[2] = 10;
    CapPut(f, 12, uint32_t(width), 2);
    CapPut(f, 14, uint32_t(height), 2);
    f[16] = 24, f[17] = 0x20;
    CapPut(f, 18, 0x030201FF, 4);
    return f;
}

// A PNG whose header is rewritten to the size, with its checksum.
CapBytes CapPng(int width, int height) {
    CapBytes f = TestSupport::EncodePng(TestSupport::RgbaImage(4, 4, 0xFF102030));
    CapPut(f, 16, uint32_t(width), 4, true);
    CapPut(f, 20, uint32_t(height), 4, true);
    CapPut(f, 29, TestSupport::Crc32Of(f.data() + 12, 17), 4, true);
    return f;
}

// A JPEG header up to its scan: the readers look no further for the size.
CapBytes CapJpegHeader(int width, int height) {
    CapBytes f = {0xFF, 0xD8, 0xFF, 0xC0, 0, 17, 8, 0, 0, 0, 0,    3, 1,    0x11, 0,  2, 0x11, 0,   3,
                  0x11, 0,    0xFF, 0xDA, 0, 12, 3, 1, 0, 2, 0x11, 3, 0x11, 0,    63, 0, 0xFF, 0xD9};
    CapPut(f, 7, uint32_t(height), 2, true);
    CapPut(f, 9, uint32_t(width), 2, true);
    return f;
}

// A DXT1 DDS header with no data (header-only loads need none).
CapBytes CapDds(int width, int height) {
    CapBytes f(128, 0);
    std::memcpy(f.data(), "DDS ", 4);
    CapPut(f, 4, 124, 4);
    CapPut(f, 8, 0x1007, 4);
    CapPut(f, 12, uint32_t(height), 4);
    CapPut(f, 16, uint32_t(width), 4);
    CapPut(f, 76, 32, 4);
    CapPut(f, 80, 4, 4);
    std::memcpy(f.data() + 84, "DXT1", 4);
    CapPut(f, 108, 0x1000, 4);
    return f;
}

// An uncompressed 8-bit grey TIFF of one strip, its pixels present only for small sizes.
CapBytes CapTiff(int width, int height) {
    const uint32_t pixels = uint64_t(width) * height <= 64 ? uint32_t(width * height) : 0;
    const uint16_t tags[][3] = {{256, 4, 0}, {257, 4, 1}, {258, 3, 2}, {259, 3, 3}, {262, 3, 4},
                                {273, 4, 5}, {277, 3, 6}, {278, 4, 1}, {279, 4, 7}};
    const int count = int(std::size(tags));
    const uint32_t dataAt = 8 + 2 + uint32_t(count) * 12 + 4;
    const uint32_t values[] = {uint32_t(width), uint32_t(height), 8, 1, 1, dataAt, 1, uint32_t(width) * height};
    CapBytes f(dataAt + pixels, 0);
    f[0] = 'I', f[1] = 'I', f[2] = 42;
    CapPut(f, 4, 8, 4);
    CapPut(f, 8, uint32_t(count), 2);
    for (int i = 0; i < count; ++i) {
        const size_t at = 10 + size_t(i) * 12;
        CapPut(f, at, tags[i][0], 2);
        CapPut(f, at + 2, tags[i][1], 2);
        CapPut(f, at + 4, 1, 4);
        CapPut(f, at + 8, values[tags[i][2]], tags[i][1] == 3 ? 2 : 4);
    }
    return f;
}

// An 8-bit BGRA dump with its pixels.
CapBytes CapBgra(int width, int height) {
    CapBytes f(16 + size_t(width) * height * 4, 0);
    std::memcpy(f.data(), "BGRA\x08\x08\x08\x08", 8);
    CapPut(f, 8, uint32_t(width), 4);
    CapPut(f, 12, uint32_t(height), 4);
    return f;
}

// A 16-bit BGRA dump with its pixels.
CapBytes CapBgra16(int width, int height) {
    CapBytes f = CapBgra(width, height);
    std::memset(f.data() + 4, 16, 4);
    f.resize(16 + size_t(width) * height * 8);
    return f;
}

// A 32-bit DBIM dump (four 8-bit channels) with its pixels.
CapBytes CapDbim(int width, int height) {
    CapBytes f(41, 0);
    std::memcpy(f.data(), "DBIM", 4);
    CapPut(f, 4, uint32_t(width), 4);
    CapPut(f, 8, uint32_t(height), 4);
    CapPut(f, 12, uint32_t(width) * 4, 4);
    CapPut(f, 24, 41, 4);
    CapPut(f, 28, uint32_t(width) * height * 4, 4);
    f[37] = 4, f[38] = 8, f[40] = 4;
    f.resize(41 + size_t(width) * height * 4);
    return f;
}

TEST(ImageSizeCap, TheCapBoundsEachSideAndTheArea) {
    const struct {
        int64_t width, height;
        bool fits;
    } cases[] = {
        {8192, 8192, true}, {8193, 8192, false}, {65536, 1024, true}, {65537, 1, false},     {1, 65537, false},
        {0, 65536, true},   {0, 65537, false},   {-1, 1, false},      {33, 33554449, false},
    };
    for (const auto& c : cases) EXPECT_EQ(ImageSizeFits(c.width, c.height), c.fits) << c.width << " x " << c.height;
    BASEIMAGE image{};
    EXPECT_EQ(BaseImageCreateArgb8(8193, 8192, &image), -1);
    EXPECT_EQ(image.pixels, nullptr);
}

// Each reader reads a small form of its file (so the crafted header is sound) and refuses
// the same header declaring a size over the cap, whole and header-only.
TEST(ImageSizeCap, EveryReaderRefusesAnOversizeDeclarationBeforeAllocating) {
    const struct {
        const char* name;
        CapLoader loader;
        std::function<CapBytes(int, int)> make;
        int smallWidth, smallHeight, overWidth, overHeight;
    } cases[] = {
        {"run-length BMP", BmpImageLoad, CapRleBmp, 33, 3, 33, 33554449},
        {"run-length BMP area", BmpImageLoad, CapRleBmp, 4, 4, 8193, 8192},
        {"run-length TGA", TgaImageLoad, CapRleTga, 4, 4, 32768, 32768},
        {"PNG", PngImageLoad, CapPng, 4, 4, 65537, 1},
        {"PNG, fast reader", PngImageFastLoad, CapPng, 4, 4, 8193, 8193},
        {"JPEG", JpegImageLoad, CapJpegHeader, 4, 4, 9000, 9000},
        {"DDS", DdsImageLoad, CapDds, 4, 4, 65540, 4},
        {"TIFF", TiffImageLoad, CapTiff, 4, 4, 65537, 1},
        {"BGRA without columns", BgraImageLoad, CapBgra, 2, 2, 0, 70000},
        {"16-bit BGRA without columns", BgraImageLoad, CapBgra16, 2, 2, 0, 1400000000},
        {"DBIM without columns", DbimImageLoad, CapDbim, 2, 2, 0, 70000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CapBytes small = c.make(c.smallWidth, c.smallHeight);
        EXPECT_EQ(CapLoad(c.loader, small, 1), 0);
        const CapBytes over = c.make(c.overWidth, c.overHeight);
        EXPECT_EQ(CapLoad(c.loader, over, 1), -1);
        EXPECT_EQ(CapLoad(c.loader, over, 0), -1);
    }
}

// The slow form: every pixel moved on its own.
CapBytes CapFlippedPixelByPixel(const BASEIMAGE& image) {
    const int bytes = image.colorFormat.bytesPerPixel;
    const auto* p = static_cast<const uint8_t*>(image.pixels);
    CapBytes out(p, p + size_t(image.pitch) * image.height);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int b = 0; b < bytes; ++b)
                out[size_t(y) * image.pitch + size_t(x) * bytes + b] =
                    p[size_t(y) * image.pitch + size_t(image.width - 1 - x) * bytes + b];
    return out;
}

TEST(ImageSizeCap, HorizontalFlipsMatchThePixelByPixelForm) {
    COLOR_FORMAT formats[4];
    ColorFormatSetPalette(&formats[0]);
    ColorFormatSetRgb565(&formats[1]);
    ColorFormatSetRgb24(&formats[2]);
    ColorFormatSetArgb8(&formats[3]);
    for (const COLOR_FORMAT& format : formats) {
        for (const auto& [width, height] : {std::pair{1, 1}, std::pair{2, 1}, std::pair{7, 3}, std::pair{1001, 2}}) {
            SCOPED_TRACE(testing::Message() << int(format.bytesPerPixel) << " bytes, " << width << " x " << height);
            BASEIMAGE image{};
            ASSERT_EQ(BaseImageCreate(width, height, &format, &image), 0);
            auto* p = static_cast<uint8_t*>(image.pixels);
            for (size_t i = 0; i < size_t(image.pitch) * height; ++i) p[i] = uint8_t(i * 131 + i / 7);
            const CapBytes want = CapFlippedPixelByPixel(image);
            ASSERT_EQ(BaseImageFlipHorizontal(&image), 0);
            EXPECT_EQ(CapBytes(p, p + size_t(image.pitch) * height), want);
            BaseImageRelease(&image);
        }
    }
}

}  // namespace
}  // namespace MxLib
