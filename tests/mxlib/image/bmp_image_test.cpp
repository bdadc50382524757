#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "mxlib/image/image_load.h"
#include "mxlib/image/image_loaders.h"
#include "platform/services.h"
#include "support/layer_folder.h"
#include "support/refusing_pages.h"
#include "support/temp_folder.h"

namespace MxLib {
namespace {

void PutLe(std::vector<uint8_t>& v, size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) v[at + i] = uint8_t(value >> (8 * i));
}

// A BMP file with a 40-byte header, the given palette entries and pixel data.
std::vector<uint8_t> MakeBmp(int width, int height, int bits, int compression, int paletteEntries,
                             const std::vector<uint8_t>& pixels) {
    const size_t offset = 54 + size_t(paletteEntries) * 4;
    std::vector<uint8_t> f(offset + pixels.size());
    f[0] = 'B';
    f[1] = 'M';
    PutLe(f, 10, uint32_t(offset), 4);
    PutLe(f, 14, 40, 4);
    PutLe(f, 18, uint32_t(width), 4);
    PutLe(f, 22, uint32_t(height), 4);
    PutLe(f, 26, 1, 2);
    PutLe(f, 28, uint32_t(bits), 2);
    PutLe(f, 30, uint32_t(compression), 4);
    for (int i = 0; i < paletteEntries; ++i) {
        f[54 + 4 * i] = uint8_t(i * 10);
        f[55 + 4 * i] = uint8_t(i * 20);
        f[56 + 4 * i] = uint8_t(i * 30);
        f[57 + 4 * i] = 0x77;
    }
    for (size_t i = 0; i < pixels.size(); ++i) f[offset + i] = pixels[i];
    return f;
}

struct Loaded {
    BASEIMAGE image{};
    int result = -1;
    explicit Loaded(const std::vector<uint8_t>& file, int headerOnly = 0) {
        MEM_STREAM* m = MemStreamOpen(file.data(), uint32_t(file.size()));
        DATA_STREAM s = MemDataStream(m);
        result = BmpImageLoad(&s, &image, headerOnly);
        MemStreamClose(DATA_STREAM_HANDLE(m));
    }
    ~Loaded() { BaseImageRelease(&image); }
    const uint8_t* Row(int y) const { return static_cast<const uint8_t*>(image.pixels) + y * image.pitch; }
};

TEST(BmpImage, UncompressedRowsEndUpTopDown) {
    // 2 x 2 24-bit, rows of 8 bytes: the last stored row is row 0.
    std::vector<uint8_t> px = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    Loaded up(MakeBmp(2, 2, 24, 0, 0, px));
    ASSERT_EQ(up.result, 0);
    EXPECT_EQ(up.image.pitch, 8);
    EXPECT_EQ(up.Row(0)[0], 7);
    EXPECT_EQ(up.Row(1)[0], 1);
    Loaded down(MakeBmp(2, -2, 24, 0, 0, px));
    ASSERT_EQ(down.result, 0);
    EXPECT_EQ(down.image.height, 2);
    EXPECT_EQ(down.Row(0)[0], 1);
}

TEST(BmpImage, OneBitRowsArePaddedBytes) {
    std::vector<uint8_t> px = {0xA5, 0x40, 0, 0};  // 10 pixels: 1010010101
    Loaded l(MakeBmp(10, 1, 1, 0, 2, px));
    ASSERT_EQ(l.result, 0);
    EXPECT_EQ(l.image.pitch, 12);
    EXPECT_EQ(l.image.colorFormat.maxPaletteIndex, 15);
    EXPECT_EQ((std::vector<int>(l.Row(0), l.Row(0) + 10)), (std::vector<int>{1, 0, 1, 0, 0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(l.image.colorFormat.palette[1].red, 30);
    EXPECT_EQ(l.image.colorFormat.palette[1].alpha, 0);
}

TEST(BmpImage, RunLengthCodes) {
    struct Case {
        const char* name;
        int bits;
        std::vector<uint8_t> codes;
        std::vector<std::vector<int>> rows;  // top row first
    };
    const std::vector<Case> cases = {
        {"repeat, end of row, end", 8, {3, 5, 0, 0, 0, 1}, {{0, 0, 0, 0, 0}, {5, 5, 5, 0, 0}}},
        {"absolute run padded", 8, {0, 3, 1, 2, 3, 0, 1, 9, 0, 1}, {{0, 0, 0, 0, 0}, {1, 2, 3, 9, 0}}},
        {"delta", 8, {0, 2, 2, 1, 2, 4, 0, 1}, {{0, 0, 4, 4, 0}, {0, 0, 0, 0, 0}}},
        {"runs cut at the edge", 8, {9, 6, 0, 2, 200, 200, 7, 7, 0, 1}, {{0, 0, 0, 0, 0}, {6, 6, 6, 6, 6}}},
        {"rle4 nibbles", 4, {5, 0x12, 0, 3, 0xAB, 0xC0, 0, 1}, {{0, 0, 0, 0, 0}, {1, 2, 1, 2, 1}}},
        {"rle4 literal then row", 4, {0, 0, 0, 3, 0xAB, 0xC0, 0, 1}, {{10, 11, 12, 0, 0}, {0, 0, 0, 0, 0}}},
        {"literal past the data", 8, {2, 1, 0, 9, 1}, {{0, 0, 0, 0, 0}, {1, 1, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded l(MakeBmp(5, 2, c.bits, c.bits == 8 ? 1 : 2, 1 << c.bits, c.codes));
        ASSERT_EQ(l.result, 0);
        EXPECT_EQ(l.image.pitch, 8);
        for (int y = 0; y < 2; ++y) EXPECT_EQ((std::vector<int>(l.Row(y), l.Row(y) + 5)), c.rows[size_t(y)]);
    }
}

// The compression field alone chooses RLE8 or RLE4: a file with another bit count decodes as
// the usual RLE8 (8-bit) or RLE4 (4-bit) file with the same codes. The bit count sizes the
// palette read from the file; the image's palette holds 256 entries after RLE8 and 16 after
// RLE4, those the file lacks 0. Run-length files of more than 8 bits are refused.
TEST(BmpImage, RunLengthKindFollowsTheCompression) {
    // RLE8: bottom row 5 5 9 8 7 (a run, then a padded literal), top row a padded literal.
    // RLE4: bottom row 5 0 5 (a run of two nibbles), top row a literal A B C D, then a run E.
    const std::vector<uint8_t> rle8 = {2, 5, 0, 3, 9, 8, 7, 0, 0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 1};
    const std::vector<uint8_t> rle4 = {3, 0x50, 0, 0, 0, 4, 0xAB, 0xCD, 1, 0xE0, 0, 1};
    struct Case {
        int compression, bits;
        bool loads;
    };
    const Case cases[] = {{1, 1, true},   {1, 2, true},   {1, 4, true}, {1, 8, true},   {2, 1, true},
                          {2, 2, true},   {2, 4, true},   {2, 8, true}, {1, 16, false}, {2, 16, false},
                          {1, 24, false}, {2, 32, false}, {1, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("compression " + std::to_string(c.compression) + ", " + std::to_string(c.bits) + " bits");
        const std::vector<uint8_t>& codes = c.compression == 1 ? rle8 : rle4;
        const int entries = c.bits <= 8 ? 1 << c.bits : 0;
        Loaded l(MakeBmp(5, 2, c.bits, c.compression, entries, codes));
        ASSERT_EQ(l.result, c.loads ? 0 : -1);
        if (!c.loads) continue;
        Loaded usual(MakeBmp(5, 2, c.compression == 1 ? 8 : 4, c.compression, c.compression == 1 ? 256 : 16, codes));
        ASSERT_EQ(usual.result, 0);
        EXPECT_EQ(l.image.pitch, 8);
        EXPECT_EQ(l.image.colorFormat.bytesPerPixel, 1);
        EXPECT_EQ(l.image.colorFormat.maxPaletteIndex, 255);
        for (int y = 0; y < 2; ++y)
            EXPECT_EQ(std::vector<uint8_t>(l.Row(y), l.Row(y) + 5),
                      std::vector<uint8_t>(usual.Row(y), usual.Row(y) + 5))
                << "row " << y;
        const int kept = std::min(entries, c.compression == 1 ? 256 : 16);
        for (int i = 0; i < 256; ++i) {
            const COLOR_PALETTE_ENTRY& e = l.image.colorFormat.palette[i];
            const uint32_t want =
                i < kept ? uint32_t(uint8_t(i * 30)) << 16 | uint32_t(uint8_t(i * 20)) << 8 | uint8_t(i * 10) : 0;
            ASSERT_EQ(uint32_t(e.alpha) << 24 | uint32_t(e.red) << 16 | uint32_t(e.green) << 8 | e.blue, want)
                << "entry " << i;
        }
    }
}

TEST(BmpImage, FormatsByBitsAndMasks) {
    std::vector<uint8_t> px32 = {1, 2, 3, 4};
    Loaded argb(MakeBmp(1, 1, 32, 0, 0, px32));
    ASSERT_EQ(argb.result, 0);
    EXPECT_EQ(argb.image.colorFormat.alphaMask, 0xFF000000u);  // the fourth byte is alpha
    struct MaskCase {
        int bits;
        uint32_t r, g, b;
        uint32_t wantRed, wantSpare;
        int bytesPerPixel;
    };
    const MaskCase masks[] = {
        {32, 0xFF0000, 0xFF00, 0xFF, 0xFF0000, 0xFF000000, 4},
        {32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF000000, 0xFF, 4},
        {16, 0xF800, 0x7E0, 0x1F, 0xF800, 0, 2},
        {16, 0x7C00, 0x3E0, 0x1F, 0x7C00, 0x8000, 2},
        {16, 0xF00, 0xF0, 0xF, 0xFF0000, 0, 3},  // other masks: converted to 24-bit
    };
    for (const MaskCase& m : masks) {
        std::vector<uint8_t> data(12 + 4);
        PutLe(data, 0, m.r, 4);
        PutLe(data, 4, m.g, 4);
        PutLe(data, 8, m.b, 4);
        PutLe(data, 12, 0xFFFFFFFF, 4);
        std::vector<uint8_t> f = MakeBmp(1, 1, m.bits, 3, 0, data);
        PutLe(f, 10, 54 + 12, 4);
        Loaded l(f);
        ASSERT_EQ(l.result, 0);
        EXPECT_EQ(l.image.colorFormat.redMask, m.wantRed);
        EXPECT_EQ(l.image.colorFormat.alphaWidth, 0);
        EXPECT_EQ(l.image.colorFormat.spareMask, m.wantSpare);
        EXPECT_EQ(l.image.colorFormat.bytesPerPixel, m.bytesPerPixel);
    }
}

// A layout the system converts to 24 bits names the failure when the converted image's memory
// cannot be had; the load fails with -1. With the memory the same file loads.
TEST(BmpImage, ConvertedImageWithoutMemoryLogsItsLine) {
    const Platform::Services previous = Platform::Installed();
    Platform::Install(Platform::NativeServices());
    TestSupport::LayerFolder folder;
    ASSERT_TRUE(folder.Enter("bmp_memory_"));
    constexpr int kWidth = 4096, kHeight = 3000;  // 24 MB of 16-bit rows, 36 MB once converted
    std::vector<uint8_t> data(12 + size_t(kWidth) * 2 * kHeight, 0x5A);
    PutLe(data, 0, 0xF00, 4);
    PutLe(data, 4, 0xF0, 4);
    PutLe(data, 8, 0xF, 4);
    std::vector<uint8_t> f = MakeBmp(kWidth, kHeight, 16, 3, 0, data);
    PutLe(f, 10, 54 + 12, 4);
    TestSupport::PagesRefusingLarge pages(*Platform::NativeServices().pages, 36u << 20);
    Platform::Services refusing = Platform::NativeServices();
    refusing.pages = &pages;
    Platform::Install(refusing);
    int refused;
    {
        Loaded l(f);
        refused = l.result;
    }
    Platform::Install(Platform::NativeServices());
    EXPECT_EQ(refused, -1);
    // The log's lines without their time stamps.
    std::vector<std::string> lines;
    const std::string log = folder.ReadLog();
    for (size_t at = log.find(':'); at != std::string::npos; at = log.find(':', at)) {
        const size_t end = log.find('\n', at);
        lines.push_back(log.substr(at + 1, end - at));
        at = end;
    }
    // The memory's own report comes first.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\r\n");
    {
        Loaded l(f);
        EXPECT_EQ(l.result, 0);
    }
    folder.Leave();
    Platform::Install(previous);
}

// The file's data is read whole, tail and all, into the layer's memory: a small picture with
// a long tail needs a large block, and without one the load fails with -1.
TEST(BmpImage, DataBufferWithoutMemoryFailsTheLoad) {
    const Platform::Services previous = Platform::Installed();
    Platform::Install(Platform::NativeServices());
    TestSupport::LayerFolder folder;
    ASSERT_TRUE(folder.Enter("bmp_data_memory_"));
    std::vector<uint8_t> f = MakeBmp(2, 2, 24, 0, 0, std::vector<uint8_t>(16, 7));
    f.resize(f.size() + (200u << 10), 0);
    int refused;
    {
        TestSupport::LayerHeapFilled full(kMemSmallHeapLimit + 1);
        Loaded l(f);
        refused = l.result;
    }
    EXPECT_EQ(refused, -1);
    Loaded l(f);
    ASSERT_EQ(l.result, 0);
    EXPECT_EQ(l.Row(1)[0], 7);
    folder.Leave();
    Platform::Install(previous);
}

TEST(BmpImage, DamagedFilesAreRefused) {
    const std::vector<uint8_t> good = MakeBmp(2, 2, 24, 0, 0, std::vector<uint8_t>(16, 1));
    struct Damage {
        const char* name;
        size_t at;
        uint32_t value;
        int bytes;
    };
    const Damage damages[] = {
        {"negative width", 18, uint32_t(-2), 4},      {"zero width", 18, 0, 4},
        {"huge", 18, 0x7FFFFFFF, 4},                  {"height INT_MIN", 22, 0x80000000u, 4},
        {"rows past the data", 22, 3, 4},             {"core header", 14, 12, 4},
        {"data offset past the end", 10, 5000, 4},    {"unknown compression", 30, 4, 4},
        {"two bits per pixel", 28, 2, 2},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        std::vector<uint8_t> f = good;
        PutLe(f, d.at, d.value, d.bytes);
        Loaded l(f);
        EXPECT_EQ(l.result, -1);
        EXPECT_EQ(l.image.pixels, nullptr);
    }
}

// Rows of 2 x 2 pixels: 6 pixel bytes and 2 of padding for 24 bits, 2 and 2 for 8 bits.
TEST(BmpImage, OnlyTheLastRowsPaddingMayBeMissing) {
    struct CutCase {
        const char* name;
        int bits, paletteEntries;
        size_t cut;  // bytes taken from the end of the file
        int result;
    } const cases[] = {
        {"24-bit whole", 24, 0, 0, 0},           {"24-bit one pad byte short", 24, 0, 1, 0},
        {"24-bit no last padding", 24, 0, 2, 0}, {"24-bit one pixel byte short", 24, 0, 3, -1},
        {"8-bit no last padding", 8, 256, 2, 0}, {"8-bit one pixel byte short", 8, 256, 3, -1},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t pixelBytes = size_t(2 * c.bits / 8), rowBytes = pixelBytes + 2;
        std::vector<uint8_t> rows(2 * rowBytes, 0xEE);  // padding
        for (size_t i = 0; i < pixelBytes; ++i) rows[i] = uint8_t(0x40 + i), rows[rowBytes + i] = uint8_t(0x80 + i);
        std::vector<uint8_t> f = MakeBmp(2, 2, c.bits, 0, c.paletteEntries, rows);
        f.resize(f.size() - c.cut);
        Loaded l(f);
        ASSERT_EQ(l.result, c.result);
        if (c.result != 0) continue;
        // Stored bottom-up: the last stored row is row 0.
        EXPECT_EQ(std::memcmp(l.Row(0), rows.data() + rowBytes, pixelBytes), 0);
        EXPECT_EQ(std::memcmp(l.Row(1), rows.data(), pixelBytes), 0);
    }
}

TEST(BmpImage, HeaderOnlyGivesFormatAndPitch) {
    Loaded l(MakeBmp(3, 2, 24, 0, 0, std::vector<uint8_t>(24, 0)), 1);
    ASSERT_EQ(l.result, 0);
    EXPECT_EQ(l.image.pitch, 12);
    EXPECT_EQ(l.image.pixels, nullptr);
}

}  // namespace
}  // namespace MxLib
