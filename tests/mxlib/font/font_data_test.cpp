/*
 * Tests for loading font-data images held in memory. The helpers write each image byte by byte: a
 * 24-byte file header, then an LZ-packed header holding the face name, metrics, 32-byte glyph
 * records and 16-byte kerning pairs, then the glyph bitmaps, raw or LZ-packed. The fixture loads
 * an image with FontDataLoadFromMemory and draws text into a small alpha image so single pixels
 * can be checked. The tests cover the metrics and font type chosen, the levels each bit depth
 * yields, and refusal of damaged, truncated or oversized images.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "font_fixture.h"
#include "mxlib/file/archive_codec.h"
#include "mxlib/font/font_data.h"
#include "mxlib/font/glyph_cache.h"
#include "support/archive_codec_writer.h"

namespace {

using namespace MxLib;
using FontTest::FontFixture;
using Bytes = std::vector<uint8_t>;

struct DataGlyph {
    uint32_t code;
    int xOffset, yOffset, advance, width, height;
    Bytes bitmap;  // rows of `pitch` bytes
    int pitch;
    bool packed = false;
};

// Appends with resize and memcpy: vector::insert draws false bounds warnings from MinGW's
// optimiser.
void Append(Bytes& to, const Bytes& more) {
    // Size is taken before resizing, so `at` is where the appended bytes start; memcpy runs only
    // when there is something to copy.
    const size_t at = to.size();
    to.resize(at + more.size());
    if (!more.empty()) std::memcpy(to.data() + at, more.data(), more.size());
}

// Little-endian: Put16(b, 0, 0x1234) writes 34 12, and Put32 writes the low half first.
void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

// A font-data image: face "Data", size 12, height 14, cell 12, the given glyph format (0 1-bit,
// 1 4-bit, 2 8-bit), glyphs and kerning pairs.
Bytes FontDataImage(int version, int format, const std::vector<DataGlyph>& glyphs,
                    const std::vector<FONT_KERNING_PAIR>& kerning = {}, uint32_t cell = 12) {
    // 412 fixed bytes, then one 32-byte record per glyph, then one 16-byte pair per kerning entry.
    // Bytes 0-23 are dropped before packing, so offset 24 here is offset 0 of the unpacked header.
    Bytes header(412 + 32 * glyphs.size() + 16 * kerning.size(), 0);
    const char16_t face[] = u"Data";
    for (int i = 0; face[i]; ++i) Put16(header, 24 + 2 * size_t(i), face[i]);
    Put16(header, 280, 4);
    Put16(header, 282, 12);
    Put16(header, 284, 14);
    Put16(header, 290, cell);
    Put16(header, 294, 0xFFFF);
    Put16(header, 296, 11);
    Put32(header, 300, uint32_t(kerning.size()));
    // The format byte: 0 is 1-bit, 1 is 4-bit and 2 is 8-bit; other values are also written
    // (format 9 in FormatAndEdgeChooseTheType).
    header[344] = uint8_t(format);
    Bytes images;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const DataGlyph& g = glyphs[i];
        const size_t r = 412 + 32 * i;
        Put32(header, r, g.code);
        header[r + 4] = g.packed ? 1 : 0;
        Put16(header, r + 6, uint16_t(g.xOffset));
        Put16(header, r + 8, uint16_t(g.yOffset));
        Put16(header, r + 10, uint16_t(g.advance));
        Put16(header, r + 12, uint16_t(g.width));
        Put16(header, r + 14, uint16_t(g.height));
        // A record's bitmap offset counts from the start of the image area, not the file, so the
        // first glyph's offset is 0.
        Put32(header, r + 16, uint32_t(images.size()));
        Put32(header, r + 20, uint32_t(g.pitch));
        // A packed glyph's bitmap is LZ-coded on its own; the record keeps the unpacked pitch.
        const Bytes stored = g.packed ? TestSupport::LzEncode(g.bitmap) : g.bitmap;
        Append(images, stored);
    }
    // Copies each pair as it lies in memory, 16 bytes, after the last glyph record.
    for (size_t i = 0; i < kerning.size(); ++i) std::memcpy(&header[412 + 32 * glyphs.size() + 16 * i], &kerning[i], 16);
    // Version 0 drops the 44 bytes from 300 to 343, so its format byte sits at 300 of the header.
    if (version == 0) header.erase(header.begin() + 300, header.begin() + 344);
    const Bytes rest(header.begin() + 24, header.end());
    const Bytes packed = TestSupport::LzEncode(rest);
    Bytes image(24, 0);
    std::memcpy(image.data(), "FNTF", 4);
    Put16(image, 4, uint32_t(version));
    Append(image, packed);
    // The length of the file header plus the packed header, which is where the glyph images begin.
    Put32(image, 8, uint32_t(image.size()));
    Put32(image, 12, 4096);
    Put32(image, 16, uint32_t(glyphs.size()));
    Append(image, images);
    return image;
}

// A 4 x 2 glyph: its levels by format.
DataGlyph Glyph(uint32_t code, int format, uint8_t first, bool packed = false) {
    // Pen offset (1, 2), advance 6, 4 wide and 2 high.
    DataGlyph g{code, 1, 2, 6, 4, 2, {}, 0, packed};
    if (format == 0) {
        g.pitch = 1;
        // First row 1111 when `first` is set, else 1001; second row 0110.
        g.bitmap = {uint8_t(first ? 0xF0 : 0x90), 0x60};
    } else if (format == 1) {
        g.pitch = 2;
        // Nibbles high first: the first row is levels first, 8, 0, 0 and the second is all 15.
        g.bitmap = {uint8_t(first << 4 | 0x8), 0x00, 0xFF, 0xFF};
    } else {
        g.pitch = 4;
        g.bitmap = {first, 128, 0, 17, 255, 255, 255, 255};
    }
    return g;
}

class FontDataTest : public FontFixture {
protected:
    void SetUp() override { StartFonts(32); }
    // `edge` goes straight to the loader as the edge size.
    HANDLE_ID Load(const Bytes& image, int edge = 0) {
        FONT_CREATE_PARAMS params;
        FontCreateParamsInit(&params);
        return FontDataLoadFromMemory(&params, image.data(), int(image.size()), edge, -1, 0);
    }
    // Draws code into a cleared alpha image at (4, 4); the image's pixel (x, y).
    std::vector<uint32_t> DrawRow(HANDLE_ID h, const char16_t* text, int y, int from, int to) {
        MEMIMG image{};
        EXPECT_EQ(MemImgInit(&image, 32, 32, -1, 0, 1, 0, 1, 0, nullptr), 0);
        MemImgClear(&image, nullptr, 0);
        const MX_RECT clip{0, 0, 32, 32};
        FontCacheStringDraw(1, 4, 4, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text, -1, 0xFFFFFF, 0x0000FF, 0, &image, &clip,
                            Font(h), nullptr);
        std::vector<uint32_t> row;
        for (int x = from; x < to; ++x) row.push_back(Pixel(image, x, y));
        MemImgTerminate(&image);
        return row;
    }
};

TEST_F(FontDataTest, BothVersionsLoadTheirMetricsAndName) {
    for (int version : {0, 1}) {
        const HANDLE_ID h = Load(FontDataImage(version, 0, {Glyph('A', 0, 1)}, {{'A', 'B', -2, 0}}));
        ASSERT_NE(h, -1) << version;
        FONT_HANDLE* font = Font(h);
        EXPECT_EQ(font->fontData, 1);
        EXPECT_EQ(font->metrics.size, 12);
        EXPECT_EQ(font->metrics.thickness, 4);
        EXPECT_EQ(font->metrics.height, 14);
        EXPECT_EQ(font->type, uint32_t(MX_FONTTYPE_NORMAL));
        EXPECT_EQ(std::u16string(font->faceName), u"Data");
        // Version 0 has no kerning count: its 44 missing bytes read as zeros.
        EXPECT_EQ(font->metrics.kerningCount, version == 1 ? 1u : 0u);
        // A advances 6; B has no record and adds nothing, so version 1 gives 6 - 2 = 4.
        EXPECT_EQ(FontStringWidthW(u"AB", 0, -1, h, 0), version == 1 ? 4 : 6);
        DeleteFontToHandle(h);
    }
}

TEST_F(FontDataTest, FormatAndEdgeChooseTheType) {
    struct Row {
        int format, edge;
        uint32_t type;
    };
    // A positive edge picks the edge variant of the format's type and a negative one is dropped.
    // An unknown format falls back to normal even with an edge.
    const Row rows[] = {{0, 0, MX_FONTTYPE_NORMAL},
                        {0, 2, MX_FONTTYPE_EDGE},
                        {0, -3, MX_FONTTYPE_NORMAL},
                        {1, 0, MX_FONTTYPE_ANTIALIASING_4X4},
                        {1, 1, MX_FONTTYPE_ANTIALIASING_EDGE_4X4},
                        {2, 0, MX_FONTTYPE_ANTIALIASING_8X8},
                        {2, 6, MX_FONTTYPE_ANTIALIASING_EDGE_8X8},
                        {9, 0, MX_FONTTYPE_NORMAL},
                        {9, 2, MX_FONTTYPE_NORMAL}};
    for (const Row& r : rows) {
        const HANDLE_ID h = Load(FontDataImage(1, r.format, {Glyph('A', 0, 1)}), r.edge);
        ASSERT_NE(h, -1);
        EXPECT_EQ(Font(h)->type, r.type) << r.format << " " << r.edge;
        // The stored edge size is the edge if positive, else 0.
        EXPECT_EQ(Font(h)->edgeSize, uint32_t(r.edge > 0 ? r.edge : 0));
        DeleteFontToHandle(h);
    }
}

TEST_F(FontDataTest, GlyphBitmapsOfEachDepthBecomeLevels) {
    // 1 bit: 1001 / 0110 or 1111; 4 bits: levels 15, 8, 0, 0 through the 16-to-17 table, so
    // stored 15, 8 (alpha 240, 128); 8 bits: 255, 128, 0, 17 through 256-to-17: 16, 8, 0, 1.
    const HANDLE_ID mono = Load(FontDataImage(1, 0, {Glyph('A', 0, 0), Glyph('A', 0, 1)}));
    ASSERT_NE(mono, -1);
    // Two records share code 'A': the row is all ink, so the later record (1111) is the one drawn,
    // not the earlier 1001.
    const std::vector<uint32_t> later = DrawRow(mono, u"A", 6, 5, 9);
    EXPECT_EQ(later, (std::vector<uint32_t>{0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}));
    const HANDLE_ID nibble = Load(FontDataImage(1, 1, {Glyph('B', 1, 15)}));
    EXPECT_EQ(DrawRow(nibble, u"B", 6, 5, 9), (std::vector<uint32_t>{0xF0FFFFFF, 0x80FFFFFF, 0, 0}));
    const HANDLE_ID bytes = Load(FontDataImage(1, 2, {Glyph('C', 2, 255)}));
    EXPECT_EQ(DrawRow(bytes, u"C", 6, 5, 9), (std::vector<uint32_t>{0xF0FFFFFF, 0x70FFFFFF, 0, 0}));
    // The same 8-bit glyph LZ-packed must unpack to the same pixels.
    const HANDLE_ID packed = Load(FontDataImage(1, 2, {Glyph('C', 2, 255, true)}));
    EXPECT_EQ(DrawRow(packed, u"C", 6, 5, 9), (std::vector<uint32_t>{0xF0FFFFFF, 0x70FFFFFF, 0, 0}));
    // A character without a record draws nothing and advances by the spacing only.
    EXPECT_EQ(FontStringWidthW(u"CZ", 0, -1, bytes, 0), 6);
}

TEST_F(FontDataTest, DamagedImagesAreRefused) {
    const Bytes good = FontDataImage(1, 0, {Glyph('A', 0, 1)}, {{'A', 'B', -2, 0}});
    ASSERT_NE(Load(good), -1);
    struct Damage {
        const char* what;
        size_t at;
        uint32_t value;
        int width;
    };
    // Each row overwrites `width` little-endian bytes of a good image at `at`. Offsets 24 and 28
    // fall inside the packed header's stream.
    const Damage rows[] = {
        {"magic", 0, 0x46544E47, 4},  {"version 2", 4, 2, 2},         {"images past the end", 8, 0x7FFFFFF0, 4},
        {"huge scratch", 12, 0x7FFFFFFF, 4}, {"glyph count past the header", 16, 100000, 4},
        {"LZ size past the end", 28, 0x00FFFFFF, 4}, {"LZ decoded size huge", 24, 0x7FFFFFFF, 4},
    };
    for (const Damage& d : rows) {
        Bytes bad = good;
        // Writes the value low byte first, as Put16 and Put32 do.
        for (int i = 0; i < d.width; ++i) bad[d.at + size_t(i)] = uint8_t(d.value >> (8 * i));
        EXPECT_EQ(Load(bad), -1) << d.what;
    }
    // A cell no real font has would size the cache beyond reason.
    EXPECT_EQ(Load(FontDataImage(1, 0, {Glyph('A', 0, 1)}, {}, 60000)), -1);
    // Every truncation of a good image loads or is refused; none reads past its end.
    for (size_t n = 0; n < good.size(); ++n) {
        // Every prefix length from 0 to one short of the whole image.
        Bytes cut(good.begin(), good.begin() + long(n));
        // Shrinking lets the buffer end at the cut, so an over-read leaves the allocation.
        cut.shrink_to_fit();
        const HANDLE_ID h = Load(cut);
        if (h != -1) {
            // A truncated image that loads must still measure without fault.
            FontStringWidthW(u"AB", 0, -1, h, 0);
            DeleteFontToHandle(h);
        }
    }
}

// Sizes in the header are held to what the bytes present can fill before anything is zeroed
// for them: a few bytes must not cost megabytes a load.
TEST_F(FontDataTest, HeaderSizesAreHeldToTheBytesPresent) {
    Bytes image = FontDataImage(1, 2, {Glyph('C', 2, 255, true)});
    // Claims 16 MiB of scratch at offset 12.
    Put32(image, 12, 16u << 20);
    const HANDLE_ID h = Load(image);
    ASSERT_NE(h, -1);
    // The bytes after the offset stored at 8, that is the glyph images. The expected scratch is
    // what those bytes could at most decode to.
    const uint32_t imageBytes = uint32_t(image.size()) - (image[8] | image[9] << 8);
    EXPECT_EQ(Font(h)->dataScratchSize, imageBytes * kLzMostBytesPerCodedByte);
    EXPECT_EQ(DrawRow(h, u"C", 6, 5, 9), (std::vector<uint32_t>{0xF0FFFFFF, 0x70FFFFFF, 0, 0}))
        << "the packed glyph still unpacks into the smaller area";
    // Kerning amounts at the ends of the int range keep the width within it.
    const HANDLE_ID far = Load(FontDataImage(1, 0, {Glyph('A', 0, 1), Glyph('B', 0, 1)},
                                             {{'A', 'B', INT32_MAX, 0}, {'B', 'A', INT32_MIN, 0}}));
    ASSERT_NE(far, -1);
    // Three A-B pairs add INT32_MAX and two B-A pairs add INT32_MIN on top of 36 of advances; the
    // width is expected to be INT32_MAX / 2.
    EXPECT_EQ(FontStringWidthW(u"ABABAB", 0, -1, far, 0), INT32_MAX / 2);
    // A header whose codes could never fill its claimed size, below the plain limit.
    Bytes unreachable = FontDataImage(1, 0, {Glyph('A', 0, 1)});
    // A decoded size of 60 MiB that the few coded bytes present could never produce.
    Put32(unreachable, 24, 60u << 20);
    EXPECT_EQ(Load(unreachable), -1);
}

TEST_F(FontDataTest, GlyphRecordsPointingOutsideTheImageAreSkipped) {
    DataGlyph wide = Glyph('A', 2, 255);
    // A row of this 8-bit glyph needs 4 bytes, so a pitch of 1 makes the record unusable and 'A'
    // yields no glyph.
    wide.pitch = 1;  // narrower than a row of 4 bytes
    DataGlyph far = Glyph('B', 2, 255);
    const HANDLE_ID h = Load(FontDataImage(1, 2, {wide, far}));
    ASSERT_NE(h, -1);
    FONT_HANDLE* font = Font(h);
    EXPECT_EQ(FontGlyphGet(font, 'A', 0, nullptr, nullptr, nullptr, 1), nullptr);
    ASSERT_NE(FontGlyphGet(font, 'B', 0, nullptr, nullptr, nullptr, 1), nullptr);
    // The second record's bitmap offset moved past the images.
    uint8_t* record = const_cast<uint8_t*>(font->dataGlyphRecords) + 32;
    // Sets the record's bitmap offset bytes 16 to 18, so the offset becomes 0x00FFFFF0, past the
    // image area.
    record[16] = 0xF0;
    record[17] = 0xFF;
    record[18] = 0xFF;
    // Clears B's code entry and marks slot 0 invalid, so the next lookup reads the altered record
    // instead of a cached glyph.
    font->cache.codeTable[size_t('B')] = FONT_CODE_ENTRY{};
    font->cache.slots[0].valid = 0;
    EXPECT_EQ(FontGlyphGet(font, 'B', 0, nullptr, nullptr, nullptr, 1), nullptr);
}

}  // namespace
