#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mxlib/core/memory.h"
#include "mxlib/image/convert_blit.h"
#include "mxlib/image/image_loaders.h"
#include "platform/services.h"
#include "support/layer_folder.h"
#include "support/refusing_pages.h"

namespace MxLib {
namespace {

using Bytes = std::vector<uint8_t>;

struct Decoded {
    BASEIMAGE image{};
    int result = -1;
    Decoded(int (*loader)(DATA_STREAM*, BASEIMAGE*, int), const Bytes& file, int headerOnly = 0) {
        MEM_STREAM* m = MemStreamOpen(file.data(), uint32_t(file.size()));
        DATA_STREAM s = MemDataStream(m);
        result = loader(&s, &image, headerOnly);
        MemStreamClose(DATA_STREAM_HANDLE(m));
    }
    ~Decoded() { BaseImageRelease(&image); }
    Bytes All() const {
        const auto* p = static_cast<const uint8_t*>(image.pixels);
        return Bytes(p, p + size_t(image.pitch) * image.height);
    }
};

Bytes TgaHeader(int type, int width, int height, int depth, int descriptor, int mapFirst = 0, int mapLength = 0,
                int mapBits = 0) {
    Bytes h(18, 0);
    h[1] = mapLength ? 1 : 0;
    h[2] = uint8_t(type);
    h[3] = uint8_t(mapFirst), h[5] = uint8_t(mapLength), h[7] = uint8_t(mapBits);
    h[12] = uint8_t(width), h[13] = uint8_t(width >> 8), h[14] = uint8_t(height), h[15] = uint8_t(height >> 8);
    h[16] = uint8_t(depth), h[17] = uint8_t(descriptor);
    return h;
}

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(TgaImage, OrientationByDescriptor) {
    // Stored pixels 1 2 / 3 4 (one byte shown per 24-bit pixel).
    const Bytes stored = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
    struct Case {
        int descriptor;
        Bytes firstBytes;
    };
    const Case cases[] = {{0x00, {3, 4, 1, 2}}, {0x20, {1, 2, 3, 4}}, {0x30, {2, 1, 4, 3}}, {0x10, {4, 3, 2, 1}}};
    for (const Case& c : cases) {
        Decoded d(TgaImageLoad, Cat(TgaHeader(2, 2, 2, 24, c.descriptor), stored));
        ASSERT_EQ(d.result, 0) << c.descriptor;
        EXPECT_EQ(d.image.pitch, 6);
        const Bytes all = d.All();
        EXPECT_EQ((Bytes{all[0], all[3], all[6], all[9]}), c.firstBytes) << c.descriptor;
    }
}

TEST(TgaImage, PacketsAndColourMaps) {
    Decoded rle(TgaImageLoad, Cat(TgaHeader(10, 2, 2, 32, 0x28), {0x83, 1, 2, 3, 0x80}));
    ASSERT_EQ(rle.result, 0);
    EXPECT_EQ(rle.All(), (Bytes{1, 2, 3, 0x80, 1, 2, 3, 0x80, 1, 2, 3, 0x80, 1, 2, 3, 0x80}));
    EXPECT_EQ(rle.image.colorFormat.alphaMask, 0xFF000000u);

    Bytes map = {10, 11, 12, 20, 21, 22, 30, 31, 32};
    Decoded mapped(TgaImageLoad, Cat(Cat(TgaHeader(1, 4, 1, 8, 0x20, 2, 3, 24), map), {0, 1, 2, 4}));
    ASSERT_EQ(mapped.result, 0);
    EXPECT_EQ(mapped.All(), (Bytes{0, 0, 0, 0, 0, 0, 10, 11, 12, 30, 31, 32}));

    // A packet running past the image is cut at its end; data ending early is refused.
    Decoded cut(TgaImageLoad, Cat(TgaHeader(9, 2, 1, 8, 0x20, 0, 1, 24), {5, 6, 7, 0xFF, 0}));
    ASSERT_EQ(cut.result, 0);
    EXPECT_EQ(cut.All(), (Bytes{5, 6, 7, 5, 6, 7}));
    Decoded shortData(TgaImageLoad, Cat(TgaHeader(10, 2, 2, 24, 0), {0x81, 1, 2, 3}));
    EXPECT_EQ(shortData.result, -1);
}

// A file with a long tail after its packets: the packet buffer takes the whole rest of the
// file, from the large heap, while the picture is small. Without a large block the load fails
// with -1; with it the same file loads.
TEST(TgaImage, APacketBufferWithoutMemoryFailsTheLoad) {
    const Platform::Services previous = Platform::Installed();
    Platform::Install(Platform::NativeServices());
    TestSupport::LayerFolder folder;  // the heap's own reports go to a log of their own
    ASSERT_TRUE(folder.Enter("tga_memory_"));
    Bytes file = Cat(TgaHeader(10, 2, 2, 32, 0x28), {0x83, 1, 2, 3, 0x80});
    file.resize(file.size() + (200u << 10), 0);
    int refused;
    {
        TestSupport::LayerHeapFilled full(kMemSmallHeapLimit + 1);
        Decoded d(TgaImageLoad, file);
        refused = d.result;
    }
    EXPECT_EQ(refused, -1);
    Decoded d(TgaImageLoad, file);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.All(), (Bytes{1, 2, 3, 0x80, 1, 2, 3, 0x80, 1, 2, 3, 0x80, 1, 2, 3, 0x80}));
    folder.Leave();
    Platform::Install(previous);
}

TEST(TgaImage, RefusalsAndHeaderOnly) {
    const Bytes px(4 * 3, 0);
    struct Case {
        const char* name;
        Bytes file;
    };
    Bytes origin = Cat(TgaHeader(2, 2, 2, 24, 0), px);
    origin[8] = 1;
    const Case cases[] = {
        {"grey type", Cat(TgaHeader(3, 2, 2, 24, 0), px)},
        {"x origin", origin},
        {"too wide", Cat(TgaHeader(2, 32769, 1, 24, 0), px)},
        {"depth 8", Cat(TgaHeader(2, 2, 2, 8, 0), px)},
        {"map past 256", Cat(TgaHeader(1, 2, 2, 8, 0, 250, 10, 24), Bytes(60, 0))},
        {"short pixels", Cat(TgaHeader(2, 3, 3, 24, 0), px)},
    };
    for (const Case& c : cases) {
        Decoded d(TgaImageLoad, c.file);
        EXPECT_EQ(d.result, -1) << c.name;
        EXPECT_EQ(d.image.pixels, nullptr) << c.name;
    }
    Decoded header(TgaImageLoad, TgaHeader(2, 5, 3, 16, 0), 1);
    ASSERT_EQ(header.result, 0);
    EXPECT_EQ(header.image.pitch, 10);
    EXPECT_EQ(header.image.pixels, nullptr);
    EXPECT_EQ(header.image.colorFormat.spareMask, 0x8000u);
}

// The attribute bit of 16-bit pixels is no alpha: set or clear, the colour reads the same.
TEST(TgaImage, SixteenBitAttributeBitIsIgnored) {
    Decoded d(TgaImageLoad, Cat(TgaHeader(2, 3, 1, 16, 0x20), {0x00, 0xFC, 0x00, 0x7C, 0x1F, 0x80}));
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.image.colorFormat.alphaMask, 0u);
    const uint32_t want[3] = {0x00F80000u, 0x00F80000u, 0x000000F8u};
    for (int x = 0; x < 3; ++x) EXPECT_EQ(BaseImagePixelRgbGet(&d.image, x, 0), want[x]) << x;
}

Bytes Le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

TEST(RawImage, BgraForms) {
    Decoded eight(BgraImageLoad, Cat(Cat(Cat(Bytes{'B', 'G', 'R', 'A', 8, 8, 8, 8}, Le32(2)), Le32(1)),
                                     {1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_EQ(eight.result, 0);
    const auto* p = static_cast<const uint32_t*>(eight.image.pixels);
    EXPECT_EQ(p[0], 0x04030201u);
    EXPECT_EQ(p[1], 0x08070605u);
    Bytes wide = Cat(Cat(Bytes{'B', 'G', 'R', 'A', 16, 16, 16, 16}, Le32(1)), Le32(1));
    for (int i = 0; i < 4; ++i) wide.insert(wide.end(), {0x34, 0x12});
    Decoded sixteen(BgraImageLoad, wide);
    ASSERT_EQ(sixteen.result, 0);
    EXPECT_EQ(*static_cast<const uint32_t*>(sixteen.image.pixels), 0x12121212u);
    Decoded bad(BgraImageLoad, Cat(Cat(Bytes{'B', 'G', 'R', 'A', 8, 8, 8, 0}, Le32(1)), Le32(1)));
    EXPECT_EQ(bad.result, -1);
    Decoded truncated(BgraImageLoad, Cat(Cat(Bytes{'B', 'G', 'R', 'A', 8, 8, 8, 8}, Le32(2)), Le32(2)));
    EXPECT_EQ(truncated.result, -1);
    // No rows, but a row too long for the pitch.
    Decoded endless(BgraImageLoad, Cat(Cat(Bytes{'B', 'G', 'R', 'A', 8, 8, 8, 8}, Le32(0x40001646)), Le32(0)));
    EXPECT_EQ(endless.result, -1);
}

// A row buffer of 16-bit channels that cannot be had fails the load with -1, never an exception
// out of the loader; with the memory the same file loads. The heap gets no new pages and is
// filled but for one block of 512 KB: the pixels (256 KB) take it, the row (512 KB) finds none.
TEST(RawImage, BgraRowBufferWithoutMemoryFailsTheLoad) {
    const Platform::Services previous = Platform::Installed();
    Platform::Install(Platform::NativeServices());
    TestSupport::LayerFolder folder;  // the heap's own reports go to a log of their own
    ASSERT_TRUE(folder.Enter("raw_memory_"));
    constexpr int kWidth = 65536;
    Bytes file = Cat(Cat(Bytes{'B', 'G', 'R', 'A', 16, 16, 16, 16}, Le32(kWidth)), Le32(1));
    file.resize(file.size() + size_t(kWidth) * 8, 0x9A);
    TestSupport::PagesRefusingLarge pages(*Platform::NativeServices().pages, 0);
    Platform::Services refusing = Platform::NativeServices();
    refusing.pages = &pages;
    Platform::Install(refusing);
    std::vector<void*> held;
    for (void* p; (p = MX_ALLOC(512u << 10)) != nullptr;) held.push_back(p);
    ASSERT_FALSE(held.empty()) << "the heap holds a free block of 512 KB";
    void* const room = held.front();
    for (void* p; (p = MX_ALLOC(65u << 10)) != nullptr;) held.push_back(p);
    MX_FREE(room);
    held.erase(held.begin());
    int refused;
    {
        Decoded d(BgraImageLoad, file);
        refused = d.result;
        EXPECT_EQ(d.image.pixels, nullptr);
    }
    for (void* p : held) MX_FREE(p);
    Platform::Install(Platform::NativeServices());
    EXPECT_EQ(refused, -1);
    {
        Decoded d(BgraImageLoad, file);
        ASSERT_EQ(d.result, 0);
        EXPECT_EQ(static_cast<const uint32_t*>(d.image.pixels)[kWidth - 1], 0x9A9A9A9Au);
    }
    folder.Leave();
    Platform::Install(previous);
}

Bytes Dbim(int width, int height, int pitch, const Bytes& format, uint32_t dataSize, const Bytes& tail) {
    Bytes f = {'D', 'B', 'I', 'M'};
    for (uint32_t v : {uint32_t(width), uint32_t(height), uint32_t(pitch), 0u, 0u, 0u}) f = Cat(f, Le32(v));
    f = Cat(f, Le32(dataSize));
    f = Cat(f, Le32(0));
    f = Cat(f, format);
    f = Cat(f, tail);
    const uint32_t offset = uint32_t(f.size());
    std::memcpy(&f[24], &offset, 4);
    f.resize(f.size() + dataSize, 0xAB);
    return f;
}

Bytes MaskBytes(int bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    COLOR_FORMAT f;
    ColorFormatSetup(&f, bits, r, g, b, a, 0, 0, 0);
    Bytes m = {f.colorBits, f.spareShift, f.spareWidth, f.redWidth, f.greenWidth, f.blueWidth, f.alphaWidth,
               f.redShift, f.greenShift, f.blueShift, f.alphaShift};
    for (uint32_t v : {f.redMask, f.greenMask, f.blueMask, f.alphaMask, f.spareMask}) m = Cat(m, Le32(v));
    return m;
}

TEST(RawImage, DbimForms) {
    Decoded rgb565(DbimImageLoad, Dbim(3, 2, 8, {0, 0, 0, 0, 2}, 16, MaskBytes(16, 0xF800, 0x7E0, 0x1F, 0)));
    ASSERT_EQ(rgb565.result, 0);
    EXPECT_EQ(rgb565.image.colorFormat.greenShift, 5);
    EXPECT_EQ(rgb565.image.colorFormat.greenWidth, 6);
    EXPECT_EQ(rgb565.image.colorFormat.redMask, 0xF800u);
    EXPECT_EQ(rgb565.All(), Bytes(16, 0xAB));

    Bytes palette = Cat(Le32(15), Bytes(16 * 4, 0x11));
    Decoded pal4(DbimImageLoad, Dbim(4, 1, 4, {0, 0, 0, 0, 1}, 4, Cat(MaskBytes(4, 0, 0, 0, 0), palette)));
    ASSERT_EQ(pal4.result, 0);
    EXPECT_EQ(pal4.image.colorFormat.maxPaletteIndex, 15);
    EXPECT_EQ(pal4.image.colorFormat.palette[15].red, 0x11);
    EXPECT_EQ(pal4.image.colorFormat.palette[16].red, 0);

    Decoded flt(DbimImageLoad, Dbim(1, 1, 16, {0, 4, 32, 1, 16}, 16, {}));
    ASSERT_EQ(flt.result, 0);
    EXPECT_EQ(flt.image.colorFormat.redMask, 0u);
    EXPECT_EQ(flt.image.colorFormat.channelCount, 4);

    // A data block smaller than pitch x height, a pitch below a row, a shift out of range.
    Decoded small(DbimImageLoad, Dbim(3, 2, 8, {0, 0, 0, 0, 2}, 15, MaskBytes(16, 0xF800, 0x7E0, 0x1F, 0)));
    EXPECT_EQ(small.result, -1);
    Decoded narrow(DbimImageLoad, Dbim(5, 2, 8, {0, 0, 0, 0, 2}, 16, MaskBytes(16, 0xF800, 0x7E0, 0x1F, 0)));
    EXPECT_EQ(narrow.result, -1);
    Bytes badShift = MaskBytes(16, 0xF800, 0x7E0, 0x1F, 0);
    badShift[7] = 40;
    Decoded shifted(DbimImageLoad, Dbim(3, 2, 8, {0, 0, 0, 0, 2}, 16, badShift));
    EXPECT_EQ(shifted.result, -1);
    // A cube whose one face is near the 64-bit limit: six of them must not wrap into a fit.
    Bytes cube = Dbim(1, 0x7FFFFFFF, 0x7FFFFFFF, {0, 4, 32, 1, 16}, 16, {});
    const uint32_t six = 6;
    std::memcpy(&cube[20], &six, 4);
    Decoded huge(DbimImageLoad, cube);
    EXPECT_EQ(huge.result, -1);
}

// Bytes per pixel must be what the channel or colour fields give: the picture conversion reads
// each pixel by those fields while it steps by bytes per pixel. Every image that loads is
// converted as a picture is, so a block too short for the reads shows as an overrun.
TEST(RawImage, DbimFormatFieldsMustAgree) {
    const Bytes xrgb = MaskBytes(32, 0xFF0000, 0xFF00, 0xFF, 0);
    struct Case {
        const char* name;
        Bytes format;  // type, channels, channel bits, float flag, bytes per pixel
        Bytes masks;
        int pitch;
        bool loads;
    };
    const Case cases[] = {
        {"four floats in one byte", {0, 4, 32, 1, 1}, {}, 4, false},
        {"four halves in two bytes", {0, 4, 16, 1, 2}, {}, 8, false},
        {"three 16-bit channels in one byte", {0, 3, 16, 0, 1}, {}, 4, false},
        {"four bytes in three", {0, 4, 8, 0, 3}, {}, 12, false},
        {"32-bit colour in one byte", {0, 0, 0, 0, 1}, xrgb, 4, false},
        {"16-bit colour in four bytes", {0, 0, 0, 0, 4}, MaskBytes(16, 0xF800, 0x7E0, 0x1F, 0), 16, false},
        {"four halves", {0, 4, 16, 1, 8}, {}, 32, true},
        {"three bytes", {0, 3, 8, 0, 3}, {}, 12, true},
        {"32-bit colour", {0, 0, 0, 0, 4}, xrgb, 16, true},
        {"4-bit palette in bytes",
         {0, 0, 0, 0, 1},
         Cat(MaskBytes(4, 0, 0, 0, 0), Cat(Le32(15), Bytes(64, 1))),
         4,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d(DbimImageLoad, Dbim(4, 1, c.pitch, c.format, uint32_t(c.pitch), c.masks));
        EXPECT_EQ(d.result, c.loads ? 0 : -1);
        if (d.result != 0) continue;
        // Into 32-bit ARGB and ABGR, the general path and the pair loops.
        for (const bool abgr : {false, true}) {
            COLOR_FORMAT to;
            abgr ? ColorFormatSetAbgr8(&to) : ColorFormatSetArgb8(&to);
            uint32_t out[4] = {};
            const IMAGE_RECT all{0, 0, 4, 1};
            ConvertBlitImage(out, 16, &to, d.image.pixels, d.image.pitch, &d.image.colorFormat, nullptr, 0, nullptr, 0,
                             0, &all, 0, 0, 0, 0, 0);
        }
    }
}

// A size request reads the header alone: pixels cut short fail only a full load.
TEST(RawImage, BgraHeaderOnlyNeedsOnlyTheHeader) {
    for (int bits : {8, 16}) {
        const Bytes cut =
            Cat(Cat(Bytes{'B', 'G', 'R', 'A', uint8_t(bits), uint8_t(bits), uint8_t(bits), uint8_t(bits)}, Le32(3)),
                Le32(2));
        Decoded header(BgraImageLoad, Cat(cut, {1, 2, 3}), 1);
        ASSERT_EQ(header.result, 0) << bits;
        EXPECT_EQ(header.image.width, 3);
        EXPECT_EQ(header.image.height, 2);
        EXPECT_EQ(header.image.pixels, nullptr);
        EXPECT_EQ(Decoded(BgraImageLoad, Cat(cut, {1, 2, 3})).result, -1) << bits;
    }
}

}  // namespace
}  // namespace MxLib
