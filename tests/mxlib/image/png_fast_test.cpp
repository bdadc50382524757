// Edge cases of the layer's own PNG decoder, on files assembled chunk by chunk.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mxlib/image/image_loaders.h"
#include "support/process.h"

namespace MxLib {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes a 32-bit value big-endian, which is how PNG stores chunk lengths and header fields.
Bytes Be32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// Appends one chunk: the length of the data only, then the type and the data, then a CRC taken
// over the type and the data. badCrc flips the lowest bit of the CRC, so the chunk is intact but
// its checksum is wrong.
void AddChunk(Bytes& f, const char* type, const Bytes& data, bool badCrc = false) {
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    const Bytes len = Be32(uint32_t(data.size()));
    f.insert(f.end(), len.begin(), len.end());
    f.insert(f.end(), body.begin(), body.end());
    const Bytes crc = Be32(uint32_t(crc32(0, body.data(), uInt(body.size()))) ^ (badCrc ? 1u : 0u));
    f.insert(f.end(), crc.begin(), crc.end());
}

// Compresses into a buffer of compressBound bytes and then shrinks it to the size compress
// reports. The result is one complete zlib stream.
Bytes Zip(const Bytes& raw) {
    uLongf n = compressBound(uLong(raw.size()));
    Bytes out(n);
    compress(out.data(), &n, raw.data(), uLong(raw.size()));
    out.resize(n);
    return out;
}

// The 13 data bytes of an IHDR chunk. Compression and filter method are always 0, and interlace 1
// selects Adam7.
Bytes Ihdr(uint32_t w, uint32_t h, int depth, int type, int interlace = 0) {
    Bytes d = Be32(w);
    const Bytes hh = Be32(h);
    d.insert(d.end(), hh.begin(), hh.end());
    d.insert(d.end(), {uint8_t(depth), uint8_t(type), 0, 0, uint8_t(interlace)});
    return d;
}

// Starts with the 8-byte PNG signature. Chunk and End return the object itself, so a whole file
// can be written as one chained expression.
struct Png {
    Bytes file{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Png& Chunk(const char* type, const Bytes& data, bool badCrc = false) {
        AddChunk(file, type, data, badCrc);
        return *this;
    }
    Png& End() { return Chunk("IEND", {}); }
};

// Decodes with the layer's own PNG decoder from a memory stream. The stream is closed as soon as
// the call returns, and the image is released only when the object is destroyed.
struct Fast {
    BASEIMAGE image{};
    int result;
    explicit Fast(const Bytes& file, int headerOnly = 0) {
        MEM_STREAM* m = MemStreamOpen(file.data(), uint32_t(file.size()));
        DATA_STREAM s = MemDataStream(m);
        result = PngImageFastLoad(&s, &image, headerOnly);
        MemStreamClose(DATA_STREAM_HANDLE(m));
    }
    ~Fast() { BaseImageRelease(&image); }
    // Copies pitch times height bytes, so it only makes sense after a load that produced pixels.
    Bytes All() const {
        const auto* p = static_cast<const uint8_t*>(image.pixels);
        return Bytes(p, p + size_t(image.pitch) * image.height);
    }
};

// A 3 x 2 RGB image whose rows use the given filters.
Bytes RgbRows(int filter0, int filter1) {
    // Each row is a filter byte followed by three RGB pixels of 3 bytes each. Row 0 holds 10 20 30
    // / 1 1 1 / 2 2 2, and row 1 holds 5 5 5 / 6 6 6 / 7 7 7.
    return {uint8_t(filter0), 10, 20, 30, 1, 1, 1, 2, 2, 2, uint8_t(filter1), 5, 5, 5, 6, 6, 6, 7, 7, 7};
}

// On the first row the row above counts as zeros. In "average", pixel 1 red is 1 + 10/2 = 6 and
// blue is 1 + 30/2 = 16, and the output stores them as blue, green, red: 16 11 6. Filter 7 is
// unknown, yet the file loads with that row copied as it stands.
TEST(PngFast, FiltersOnTheFirstRowAndUnknownFilters) {
    struct Case {
        const char* name;
        int f0, f1;
        Bytes want;  // blue, green, red per pixel, pitch 9
    };
    const Case cases[] = {
        {"none/up", 0, 2, {30, 20, 10, 1, 1, 1, 2, 2, 2, 35, 25, 15, 7, 7, 7, 9, 9, 9}},
        {"sub/none", 1, 0, {30, 20, 10, 31, 21, 11, 33, 23, 13, 5, 5, 5, 6, 6, 6, 7, 7, 7}},
        {"up on the first row copies", 2, 7, {30, 20, 10, 1, 1, 1, 2, 2, 2, 5, 5, 5, 6, 6, 6, 7, 7, 7}},
        {"average on the first row", 3, 0, {30, 20, 10, 16, 11, 6, 10, 7, 5, 5, 5, 5, 6, 6, 6, 7, 7, 7}},
        {"paeth on the first row is sub",
         4,
         4,
         {30, 20, 10, 31, 21, 11, 33, 23, 13, 35, 25, 15, 41, 31, 21, 48, 38, 28}},
    };
    for (const Case& c : cases) {
        Png p;
        p.Chunk("IHDR", Ihdr(3, 2, 8, 2)).Chunk("IDAT", Zip(RgbRows(c.f0, c.f1))).End();
        Fast d(p.file);
        ASSERT_EQ(d.result, 0) << c.name;
        EXPECT_EQ(d.image.pitch, 9);
        EXPECT_EQ(d.All(), c.want) << c.name;
    }
}

TEST(PngFast, ChunkRulesAndDeclines) {
    const Bytes rows = Zip(RgbRows(0, 0));
    Bytes half1(rows.begin(), rows.begin() + 5), half2(rows.begin() + 5, rows.end());
    struct Case {
        const char* name;
        Png png;
        int want;
    };
    // Builds a Png by running the given filler on it, so each case's chunk order fits inside the
    // initialiser list.
    auto make = [](auto fill) {
        Png p;
        fill(p);
        return p;
    };
    const std::vector<Case> cases = {
        {"split IDAT, bad CRC, ancillary chunks", make([&](Png& p) {
             // A wrong CRC on the first IDAT, a text chunk and a chunk after IEND all leave the
             // load at 0. The image data is also split over two IDAT chunks here.
             p.Chunk("IHDR", Ihdr(3, 2, 8, 2)).Chunk("tEXt", {'a', 0, 'b'}).Chunk("IDAT", half1, true);
             p.Chunk("IDAT", half2).End().Chunk("JUNK", {1, 2, 3});
         }),
         0},
        // An empty IDAT met while the stream still wants data gives inflate nothing to do: the
        // file goes to libpng. One after the stream's end is never read.
        {"empty IDAT inside the stream", make([&](Png& p) {
             p.Chunk("IHDR", Ihdr(3, 2, 8, 2)).Chunk("IDAT", half1).Chunk("IDAT", {}).Chunk("IDAT", half2).End();
         }),
         -1},
        {"empty IDAT after the stream", make([&](Png& p) {
             // The rows here are the whole zlib stream, so the empty IDAT after them comes after
             // the stream has ended.
             p.Chunk("IHDR", Ihdr(3, 2, 8, 2)).Chunk("IDAT", rows).Chunk("IDAT", {}).End();
         }),
         0},
        {"data after the zlib stream", make([&](Png& p) {
             // Bytes after the end of the zlib stream are ignored.
             p.Chunk("IHDR", Ihdr(3, 2, 8, 2)).Chunk("IDAT", rows).Chunk("IDAT", {1, 2, 3}).End();
         }),
         0},
        {"interlaced", make([&](Png& p) { p.Chunk("IHDR", Ihdr(3, 2, 8, 2, 1)).Chunk("IDAT", rows).End(); }), -1},
        {"second IHDR", make([&](Png& p) {
             // Any repeated IHDR is refused, even one identical to the first.
             p.Chunk("IHDR", Ihdr(3, 2, 8, 2)).Chunk("IHDR", Ihdr(3, 2, 8, 2)).Chunk("IDAT", rows).End();
         }),
         -1},
        {"no IDAT", make([&](Png& p) { p.Chunk("IHDR", Ihdr(3, 2, 8, 2)).End(); }), -1},
        {"no IEND", make([&](Png& p) { p.Chunk("IHDR", Ihdr(3, 2, 8, 2)).Chunk("IDAT", rows); }), -1},
        {"short stream", make([&](Png& p) { p.Chunk("IHDR", Ihdr(3, 3, 8, 2)).Chunk("IDAT", rows).End(); }), -1},
        {"long stream", make([&](Png& p) { p.Chunk("IHDR", Ihdr(3, 1, 8, 2)).Chunk("IDAT", rows).End(); }), -1},
        {"RGB depth 4", make([&](Png& p) { p.Chunk("IHDR", Ihdr(3, 2, 4, 2)).Chunk("IDAT", rows).End(); }), -1},
        {"palette without PLTE", make([&](Png& p) { p.Chunk("IHDR", Ihdr(6, 2, 8, 3)).Chunk("IDAT", rows).End(); }),
         -1},
        {"second PLTE", make([&](Png& p) {
             // A second PLTE is refused, even though both are the same size.
             p.Chunk("IHDR", Ihdr(6, 2, 8, 3)).Chunk("PLTE", Bytes(6)).Chunk("PLTE", Bytes(6));
             p.Chunk("IDAT", rows).End();
         }),
         -1},
        {"PLTE over 256 entries", make([&](Png& p) {
             // 257 × 3 bytes is 257 entries, one more than a palette can hold.
             p.Chunk("IHDR", Ihdr(6, 2, 8, 3)).Chunk("PLTE", Bytes(257 * 3)).Chunk("IDAT", rows).End();
         }),
         -1},
        {"palette tRNS over 256", make([&](Png& p) {
             // A palette tRNS may carry at most 256 alphas, so 257 is refused.
             p.Chunk("IHDR", Ihdr(6, 2, 8, 3)).Chunk("PLTE", Bytes(6)).Chunk("tRNS", Bytes(257));
             p.Chunk("IDAT", rows).End();
         }),
         -1},
        {"short RGB tRNS",
         make([&](Png& p) { p.Chunk("IHDR", Ihdr(3, 2, 8, 2)).Chunk("tRNS", Bytes(5)).Chunk("IDAT", rows).End(); }),
         -1},
        {"huge", make([&](Png& p) { p.Chunk("IHDR", Ihdr(0x7FFFFFFF, 0x7FFFFFFF, 8, 6)).Chunk("IDAT", rows).End(); }),
         -1},
    };
    for (const Case& c : cases) {
        Fast d(c.png.file);
        EXPECT_EQ(d.result, c.want) << c.name;
        // Every refusal must also leave no pixel buffer behind.
        if (c.want != 0) {
            EXPECT_EQ(d.image.pixels, nullptr) << c.name;
        }
    }
    // A chunk whose length runs past the data.
    Png cut;
    cut.Chunk("IHDR", Ihdr(3, 2, 8, 2)).Chunk("IDAT", rows).End();
    // The signature takes 8 bytes and the IHDR chunk 12 + 13, so byte 36 is the lowest byte of the
    // big-endian IDAT length. Setting it to 0xFF makes the chunk claim more bytes than the file
    // holds.
    cut.file[8 + 12 + 13 + 3] = 0xFF;
    EXPECT_EQ(Fast(cut.file).result, -1);
}

TEST(PngFast, TransparencyKeysAndPalettes) {
    // 2-bit grey with key 3: white pixels become transparent.
    Png grey;
    // 0x1B packs the 2-bit values 0, 1, 2 and 3. These scale by 85 to 0, 85, 170 and 255, and only
    // the value 3 matches the key, so only that pixel gets alpha 0.
    grey.Chunk("IHDR", Ihdr(4, 1, 2, 0)).Chunk("tRNS", {0, 3}).Chunk("IDAT", Zip({0, 0x1B})).End();
    Fast g(grey.file);
    ASSERT_EQ(g.result, 0);
    EXPECT_EQ(g.All(), (Bytes{0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 0}));
    // 16-bit RGB: a pixel that differs from the key only in low bytes is transparent.
    Png rgb;
    rgb.Chunk("IHDR", Ihdr(2, 1, 16, 2)).Chunk("tRNS", {0x12, 0x00, 0x34, 0x00, 0x56, 0x00});
    // Pixel 0 is 0x1299 0x3498 0x5697, which has the key's high bytes with other low bytes. Pixel
    // 1 is 0x1200 0x3500 0x5600, which differs from the key in its green high byte and stays
    // opaque. The output keeps only the high bytes.
    rgb.Chunk("IDAT", Zip({0, 0x12, 0x99, 0x34, 0x98, 0x56, 0x97, 0x12, 0, 0x35, 0, 0x56, 0})).End();
    Fast r(rgb.file);
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.All(), (Bytes{0x56, 0x34, 0x12, 0, 0x56, 0x35, 0x12, 255}));
    // A palette of 16 entries with 4 alphas.
    Bytes plte;
    // Entry i is red i, green 2i, blue 3i, so entry 15 has blue 45.
    for (int i = 0; i < 16; ++i) plte.insert(plte.end(), {uint8_t(i), uint8_t(i * 2), uint8_t(i * 3)});
    Png pal;
    // PLTE and tRNS come after IDAT here and still apply. 0xF3 holds the 4-bit indices 15 and 3,
    // which are kept as one byte each, giving a pitch of 2.
    pal.Chunk("IHDR", Ihdr(2, 1, 4, 3)).Chunk("IDAT", Zip({0, 0xF3})).Chunk("PLTE", plte).Chunk("tRNS", {9, 8, 7, 6});
    pal.End();
    Fast p(pal.file);
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(p.All(), (Bytes{15, 3}));
    const COLOR_FORMAT& f = p.image.colorFormat;
    EXPECT_EQ(f.maxPaletteIndex, 15);
    EXPECT_EQ(f.alphaWidth, 8);
    // tRNS gave alphas only to entries 0 to 3; entry 4 and the ones after it keep 255.
    EXPECT_EQ(f.palette[3].alpha, 6);
    EXPECT_EQ(f.palette[4].alpha, 255);
    EXPECT_EQ(f.palette[15].blue, 45);
    EXPECT_EQ(f.palette[16].red, 0);  // the 3-3-2 default stays
    EXPECT_EQ(f.palette[17].red, 36);
    // A PLTE of fewer than three bytes copies no entry: the default palette stays whole.
    for (const size_t bytes : {size_t(0), size_t(2)}) {
        Png empty;
        // The 0-byte and 2-byte palettes both leave maxPaletteIndex at -1, and the indices 5 and
        // 17 pass through unchanged.
        empty.Chunk("IHDR", Ihdr(2, 1, 8, 3)).Chunk("PLTE", Bytes(bytes, 0x77)).Chunk("IDAT", Zip({0, 5, 17})).End();
        Fast e(empty.file);
        ASSERT_EQ(e.result, 0) << bytes;
        EXPECT_EQ(e.All(), (Bytes{5, 17})) << bytes;
        EXPECT_EQ(e.image.colorFormat.maxPaletteIndex, -1) << bytes;
        EXPECT_EQ(e.image.colorFormat.palette[17].red, 36) << bytes;
    }
    // RGBA ignores a tRNS chunk; header-only reads no pixels.
    Png rgba;
    // A tRNS chunk on an RGBA image changes nothing. The pixel 1 2 3 4 comes out as blue, green,
    // red, alpha: 3 2 1 4.
    rgba.Chunk("IHDR", Ihdr(1, 1, 8, 6)).Chunk("tRNS", Bytes(6)).Chunk("IDAT", Zip({0, 1, 2, 3, 4})).End();
    Fast a(rgba.file);
    ASSERT_EQ(a.result, 0);
    EXPECT_EQ(a.All(), (Bytes{3, 2, 1, 4}));
    // Even when only the header is read, the pitch is set from the width: one pixel of 4 bytes.
    Fast h(rgba.file, 1);
    ASSERT_EQ(h.result, 0);
    EXPECT_EQ(h.image.pixels, nullptr);
    EXPECT_EQ(h.image.pitch, 4);
}

TEST(PngFast, DeclinesAFileStream) {
    Png p;
    p.Chunk("IHDR", Ihdr(3, 2, 8, 2)).Chunk("IDAT", Zip(RgbRows(0, 0))).End();
    MEM_STREAM* m = MemStreamOpen(p.file.data(), uint32_t(p.file.size()));
    DATA_STREAM s = MemDataStream(m);
    // The file ops are copied over the memory stream and read always returns 0, so the fast
    // decoder sees a stream that is not a memory one and refuses it.
    s.ops = *FileStreamOpsGet();
    s.ops.read = [](void*, size_t, size_t, DATA_STREAM_HANDLE) -> size_t { return 0; };
    BASEIMAGE image{};
    EXPECT_EQ(PngImageFastLoad(&s, &image, 0), -1);
    MemStreamClose(DATA_STREAM_HANDLE(m));
}

}  // namespace
}  // namespace MxLib

namespace MxLib {
namespace {

// Same as Fast, but decodes through PngImageLoad, which the comments here describe as the libpng
// path.
struct ThroughLibpng {
    BASEIMAGE image{};
    int result;
    explicit ThroughLibpng(const Bytes& file, int headerOnly = 0) {
        MEM_STREAM* m = MemStreamOpen(file.data(), uint32_t(file.size()));
        DATA_STREAM s = MemDataStream(m);
        result = PngImageLoad(&s, &image, headerOnly);
        MemStreamClose(DATA_STREAM_HANDLE(m));
    }
    ~ThroughLibpng() { BaseImageRelease(&image); }
};

TEST(PngLibpng, HeaderOnlyAndDamage) {
    Png keyed;
    // With an RGB colour key, libpng's path reports 4 bytes per pixel: the key becomes an alpha
    // channel, so 3 pixels give a pitch of 12.
    keyed.Chunk("IHDR", Ihdr(3, 2, 8, 2)).Chunk("tRNS", {0, 1, 0, 2, 0, 3}).Chunk("IDAT", Zip(RgbRows(0, 0))).End();
    ThroughLibpng h(keyed.file, 1);
    ASSERT_EQ(h.result, 0);
    EXPECT_EQ(h.image.pitch, 12);
    EXPECT_EQ(h.image.colorFormat.bytesPerPixel, 4);
    EXPECT_EQ(h.image.pixels, nullptr);
    // Dropping the last 20 bytes removes IEND (12 bytes) and the end of IDAT, so a full load must
    // fail and leave no pixels.
    Bytes truncated(keyed.file.begin(), keyed.file.end() - 20);
    ThroughLibpng t(truncated);
    EXPECT_EQ(t.result, -1);
    EXPECT_EQ(t.image.pixels, nullptr);
}

// Files of a few dozen bytes whose text or metadata chunk declares nearly 1 GiB, before and
// after the image data: each is refused without libpng allocating the declared length.
void ExpectHugeChunkLengthsRefused() {
    const char* const types[] = {"tEXt", "zTXt", "iTXt", "eXIf", "sPLT", "pCAL", "sCAL"};
    for (const char* type : types) {
        for (bool afterImage : {false, true}) {
            Png p;
            p.Chunk("IHDR", Ihdr(1, 1, 8, 0));
            if (afterImage) p.Chunk("IDAT", Zip({0, 7}));
            // 0x3FFFFFF0 is just under 1 GiB, while only 8 bytes of text follow in the file.
            const Bytes declared = Be32(0x3FFFFFF0u);
            p.file.insert(p.file.end(), declared.begin(), declared.end());
            p.file.insert(p.file.end(), type, type + 4);
            p.file.insert(p.file.end(), {'C', 'o', 'm', 'm', 'e', 'n', 't', 0});
            // Keeps the file tiny, so refusing it must come from checking the declared length
            // against the data, not from running out of input after a large read.
            ASSERT_LE(p.file.size(), 100u);
            for (int headerOnly : {0, 1}) {
                ThroughLibpng lib(p.file, headerOnly);
                // A header-only read stops at the image data, before a chunk after it.
                EXPECT_EQ(lib.result, afterImage && headerOnly ? 0 : -1) << type << afterImage << headerOnly;
                EXPECT_EQ(lib.image.pixels, nullptr) << type;
            }
        }
    }
    // Well-formed text chunks still load.
    Png good;
    // The same chunk kinds, with lengths that match their data, must still load and give the
    // single grey pixel 7.
    good.Chunk("IHDR", Ihdr(1, 1, 8, 0))
        .Chunk("tEXt", {'K', 0, 'v'})
        .Chunk("zTXt", {'K', 0, 0, 0x78, 0x9C, 3, 0, 0, 0, 0, 1});
    good.Chunk("IDAT", Zip({0, 7})).Chunk("iTXt", {'K', 0, 0, 0, 0, 0, 'v'}).End();
    ThroughLibpng lib(good.file);
    ASSERT_EQ(lib.result, 0);
    EXPECT_EQ(*static_cast<const uint8_t*>(lib.image.pixels), 7);
}

// Run only as the child of HugeChunkLengthsAllocateNothing, under an allocation limit.
TEST(PngLibpng, DISABLED_HugeChunkLengthsUnderAnAllocationLimit) {
    ExpectHugeChunkLengthsRefused();
}

TEST(PngLibpng, HugeChunkLengthsAllocateNothing) {
#ifdef __SANITIZE_ADDRESS__
    // Any allocation above 256 MB is fatal in the child; the limit stays out of this process,
    // whose other tests keep the sanitizer's options as they are.
    const char* options = std::getenv("ASAN_OPTIONS");
    // Under AddressSanitizer the disabled test runs in a child process. The 256 MB cap is appended
    // to any options already set, so an allocation of the declared length would end the child and
    // fail this check.
    EXPECT_EQ(TestSupport::RunTestInChild(
                  "PngLibpng.DISABLED_HugeChunkLengthsUnderAnAllocationLimit",
                  {{"ASAN_OPTIONS", std::string(options ? options : "") + ":max_allocation_size_mb=256"}}),
              0);
#else
    ExpectHugeChunkLengthsRefused();
#endif
}

}  // namespace
}  // namespace MxLib

namespace MxLib {
namespace {

// Random rows under every filter, for every pixel size of the wide paths, decoded by the own
// decoder and by libpng.
TEST(PngFast, EveryFilterAgreesWithLibpngOnRandomRows) {
    // PNG colour type, bit depth, and bytes per pixel in the raw rows.
    struct Kind {
        int type, depth, bytes;
    };
    // Covers RGB, RGBA, grey and grey-alpha at 8 bits, RGB and RGBA at 16 bits, and 1-bit grey.
    const Kind kinds[] = {{2, 8, 3}, {6, 8, 4}, {0, 8, 1}, {4, 8, 2}, {2, 16, 6}, {6, 16, 8}, {0, 1, 1}};
    uint32_t seed = 99;
    // A 32-bit linear congruential step; only the top byte of each state is used, so the sequence
    // is the same on every run.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, uint8_t(seed >> 24); };
    for (const Kind& k : kinds) {
        const int width = 13, height = 10;
        // For 1-bit grey a row of 13 pixels packs into (13 + 7) / 8 = 2 bytes.
        const size_t lineBytes = k.depth == 1 ? (width + 7) / 8 : size_t(width) * k.bytes;
        Bytes raw;
        for (int y = 0; y < height; ++y) {
            // Filter types 0 to 4 repeat over the 10 rows, so each filter is used twice, with a
            // different row above each time.
            raw.push_back(uint8_t(y % 5));
            for (size_t i = 0; i < lineBytes; ++i) raw.push_back(next());
        }
        Png p;
        p.Chunk("IHDR", Ihdr(width, height, k.depth, k.type)).Chunk("IDAT", Zip(raw)).End();
        Fast own(p.file);
        ThroughLibpng lib(p.file);
        ASSERT_EQ(own.result, 0) << k.type << "/" << k.depth;
        ASSERT_EQ(lib.result, 0);
        // Both decoders must agree on the pitch before their bytes can be compared.
        ASSERT_EQ(own.image.pitch, lib.image.pitch);
        EXPECT_EQ(own.All(), Bytes(static_cast<const uint8_t*>(lib.image.pixels),
                                   static_cast<const uint8_t*>(lib.image.pixels) + size_t(lib.image.pitch) * height))
            << k.type << "/" << k.depth;
    }
}

}  // namespace
}  // namespace MxLib
