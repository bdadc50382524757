/*
 * Reads a font-data image from memory into a font handle. FontDataLoadFromMemory adds the handle,
 * and FontDataSetup checks the 24-byte raw header, unpacks the compressed header, and builds one
 * block holding the raw image, the unpacked header, a 65536-entry code table, a list of records
 * for codes at or above 0x10000, and a scratch area. FontDataGlyphFind maps a character to its
 * record through that table or list, FontDataGlyphRead decodes the record, and FontDataGlyphBitmap
 * locates or unpacks the glyph's bitmap. All packed glyphs of a font share the one scratch area,
 * so each unpack overwrites the last.
 */
#include "mxlib/font/font_data.h"

#include <algorithm>
#include <cstring>

#include "mxlib/core/handle.h"
#include "mxlib/core/memory.h"
#include "mxlib/core/window_state.h"
#include "mxlib/file/archive_codec.h"
#include "mxlib/file/code_page.h"
#include "mxlib/font/platform_font.h"

namespace MxLib {

namespace {

// Bounds a damaged image cannot push past: headers and scratch areas of real font data are
// far smaller.
constexpr uint32_t kFontDataHeaderLimit = 64u << 20;
constexpr uint32_t kFontDataScratchLimit = 16u << 20;

// Little-endian reads: the bytes 01 02 03 04 give 0x04030201.
uint32_t FontDataU32(const uint8_t* p) { return uint32_t(p[0] | (p[1] << 8) | (p[2] << 16)) | (uint32_t(p[3]) << 24); }
uint16_t FontDataU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// Row bytes of a glyph bitmap of the given depth (0 = 1 bit).
uint32_t FontDataRowBytes(int depth, uint32_t width) {
    // Depth 0 counts as 1 bit per pixel, and a row rounds up to whole bytes: width 10 at 1 bit
    // takes (10 + 7) / 8 = 2 bytes, and width 5 at 4 bits takes (20 + 7) / 8 = 3.
    const uint32_t bits = depth == 0 ? 1u : uint32_t(depth);
    return (width * bits + 7u) / 8u;
}

}  // namespace

// Record layout, little-endian: the code at 0, the packed flag at 4, the signed x and y offsets
// and the advance at 6, 8 and 10, width and height at 12 and 14, the bitmap offset into the images
// area at 16 and the pitch at 20; byte 5 and the bytes from 24 on are not read.
FONT_DATA_GLYPH FontDataGlyphRead(const uint8_t* r) {
    FONT_DATA_GLYPH g;
    g.code = FontDataU32(r);
    g.packed = r[4];
    g.xOffset = int16_t(FontDataU16(r + 6));
    g.yOffset = int16_t(FontDataU16(r + 8));
    g.advance = int16_t(FontDataU16(r + 10));
    g.width = FontDataU16(r + 12);
    g.height = FontDataU16(r + 14);
    g.bitmapOffset = FontDataU32(r + 16);
    g.pitch = FontDataU32(r + 20);
    return g;
}

// The handle is added, reusing `reuse` when one is given, before the setup runs. A failed setup
// deletes it again, which runs the font terminate callback and frees whatever the setup had
// attached.
HANDLE_ID FontDataLoadFromMemory(const FONT_CREATE_PARAMS* params, const void* image, int size, int edgeSize,
                                 HANDLE_ID reuse, int asyncFlag) {
    // Font data is always set up here; the layer's asynchronous switch stays off.
    (void)asyncFlag;
    WindowInactiveWait();
    const HANDLE_ID handle = HandleAdd(kHandleTypeFont, 0, reuse);
    if (handle == -1) return -1;
    if (FontDataSetup(params, handle, image, size, edgeSize, 0) < 0) {
        HandleDelete(handle, 0, 0);
        return -1;
    }
    return handle;
}

int FontDataSetup(const FONT_CREATE_PARAMS* params, HANDLE_ID handle, const void* image, int size, int edgeSize,
                  int asyncThread) {
    auto* font = reinterpret_cast<FONT_HANDLE*>(HandleLookup(handle));
    // A dead handle, a null image or an image shorter than the raw header is refused before any
    // byte is read.
    if (!font || !image || size < int(kFontDataRawHeader)) return -1;
    const auto* raw = static_cast<const uint8_t*>(image);
    if (edgeSize < 0) edgeSize = 0;
    if (std::memcmp(raw, "FNTF", 4) != 0) return -1;
    // Only versions 0 and 1 are read; version 0 lacks kFontDataV0Gap header bytes, and these are
    // put back further down.
    const uint16_t version = FontDataU16(raw + 4);
    if (version > 1) return -1;
    const uint32_t rawSize = uint32_t(size);
    const uint32_t imagesOffset = FontDataU32(raw + 8);
    const uint32_t claimedScratchSize = FontDataU32(raw + 12);
    const uint32_t glyphCount = FontDataU32(raw + 16);
    // imagesOffset may equal rawSize, which leaves an empty images area.
    if (imagesOffset > rawSize || claimedScratchSize > kFontDataScratchLimit) return -1;
    // A first LzDecode with no output only measures the unpacked length. The later call with a
    // buffer must give that same length.
    const int64_t decoded = LzDecode(raw + kFontDataRawHeader, rawSize - kFontDataRawHeader, nullptr);
    if (decoded < 0 || decoded > int64_t(kFontDataHeaderLimit)) return -1;
    // Sizes are held to what the bytes present can fill before anything is zeroed for them: a
    // header its codes cannot reach is damage, and no glyph image unpacks to more than its
    // images' bytes can, so a larger scratch area would never be used.
    if (uint64_t(decoded) > uint64_t(rawSize - kFontDataRawHeader) * kLzMostBytesPerCodedByte) return -1;
    // Example: a claimed 1 MiB with only 1000 image bytes after imagesOffset caps the area at 1000
    // * kLzMostBytesPerCodedByte.
    const uint32_t scratchSize =
        uint32_t(std::min<uint64_t>(claimedScratchSize, uint64_t(rawSize - imagesOffset) * kLzMostBytesPerCodedByte));
    const uint32_t gap = version == 0 ? kFontDataV0Gap : 0;
    // Example: a version-0 image with 1000 unpacked bytes gives 24 + 1000 + 44 = 1068.
    const uint32_t headerSize = kFontDataRawHeader + uint32_t(decoded) + gap;
    // The records and the kerning pairs must lie inside the unpacked header.
    if (headerSize < kFontDataRecordsOffset) return -1;
    // The product is checked in 64 bits, so a huge count cannot wrap. Once it passes, the 32-bit
    // recordsEnd below cannot overflow.
    if (uint64_t(glyphCount) * kFontDataRecordSize > headerSize - kFontDataRecordsOffset) return -1;
    const uint32_t recordsEnd = kFontDataRecordsOffset + glyphCount * kFontDataRecordSize;

    // Set before any allocation. From here on, deleting the handle frees dataBlock rather than a
    // separate kerning block.
    font->fontData = 1;
    // The header is unpacked into a scratch block first, so the large-code count is taken from
    // the records themselves and never from the header's own claim.
    auto* header = static_cast<uint8_t*>(MX_ALLOC_ZEROED(headerSize));
    if (!header) return -1;
    // The raw header is copied in front, so offsets into the unpacked header count from the
    // image's start: the face name at 24, the records at 412.
    std::memcpy(header, raw, kFontDataRawHeader);
    if (LzDecode(raw + kFontDataRawHeader, rawSize - kFontDataRawHeader, header + kFontDataRawHeader) != decoded) {
        MX_FREE(header);
        return -1;
    }
    // In version 0, everything from the kerning count on moves up by the gap and the opened bytes
    // are zeroed, so both versions share one layout. The gap was already counted in headerSize.
    if (gap) {
        std::memmove(header + kFontDataKerningCountOffset + gap, header + kFontDataKerningCountOffset,
                     headerSize - gap - kFontDataKerningCountOffset);
        std::memset(header + kFontDataKerningCountOffset, 0, gap);
    }
    const uint32_t kerningCount = FontDataU32(header + kFontDataKerningCountOffset);
    // The kerning pairs follow the records directly and must end inside the header.
    if (uint64_t(kerningCount) * sizeof(FONT_KERNING_PAIR) > headerSize - recordsEnd) {
        MX_FREE(header);
        return -1;
    }
    // The count is taken from the records themselves, so the wide list is exactly as long as the
    // records need.
    uint32_t wideCount = 0;
    for (uint32_t i = 0; i < glyphCount; ++i)
        if (FontDataU32(header + kFontDataRecordsOffset + i * kFontDataRecordSize) >= 0x10000) ++wideCount;

    // The unpacked header and the pointer tables start on 8-byte boundaries.
    const uint64_t headerStart = (uint64_t(rawSize) + 7u) & ~uint64_t(7);
    const uint64_t tableStart = (headerStart + headerSize + 7u) & ~uint64_t(7);
    // Block layout: the raw image, padding to 8, the unpacked header, padding to 8, 65536 code
    // pointers, wideCount wide pointers, then the scratch area. Example: rawSize 1001 puts the
    // header at 1008.
    const uint64_t blockSize = tableStart + 65536ull * sizeof(const uint8_t*) +
                               uint64_t(wideCount) * sizeof(const uint8_t*) + scratchSize;
    // The block is kept below 2^31 so that its uint32_t allocation size and the int raw size stay
    // exact.
    if (blockSize > 0x7FFFFFFFull) {
        MX_FREE(header);
        return -1;
    }
    auto* block = static_cast<uint8_t*>(MX_ALLOC_ZEROED(uint32_t(blockSize)));
    if (!block) {
        MX_FREE(header);
        return -1;
    }
    // The raw image leads the block, so the first dataRawSize bytes of dataBlock are the original
    // image. The font rebuild copies the image back out from there.
    std::memcpy(block, raw, rawSize);
    uint8_t* unpacked = block + headerStart;
    std::memcpy(unpacked, header, headerSize);
    MX_FREE(header);
    // The zeroed allocation leaves every code-table entry null, which FontDataGlyphFind returns as
    // no glyph.
    auto** codeTable = reinterpret_cast<const uint8_t**>(block + tableStart);
    auto** wideList = codeTable + 65536;
    uint8_t* scratch = reinterpret_cast<uint8_t*>(wideList + wideCount);

    font->dataBlock = block;
    font->dataRawSize = int(rawSize);
    font->dataHeader = unpacked;
    font->dataHeaderSize = headerSize;
    font->dataGlyphRecords = unpacked + kFontDataRecordsOffset;
    font->dataGlyphCount = glyphCount;
    font->dataImages = block + imagesOffset;
    font->dataImagesSize = rawSize - imagesOffset;
    font->dataCodeTable = codeTable;
    font->dataWideList = wideList;
    font->dataScratch = scratch;
    font->dataScratchSize = scratchSize;
    font->kerning = kerningCount ? reinterpret_cast<FONT_KERNING_PAIR*>(unpacked + recordsEnd) : nullptr;

    const uint8_t format = unpacked[kFontDataFormatOffset];
    // Format 1 means 4 bits per pixel and format 2 means 8; any other format means 1 bit.
    font->dataBitDepth = format == 1 ? 4 : format == 2 ? 8 : 0;
    // A format byte the reader does not know leaves a plain type, outline or not.
    uint32_t type = format == 1 ? MX_FONTTYPE_ANTIALIASING_4X4 : format == 2 ? MX_FONTTYPE_ANTIALIASING_8X8
                                                                             : MX_FONTTYPE_NORMAL;
    // The low type bit marks the edged form of the type.
    if (edgeSize > 0 && format <= 2) type |= 1u;
    font->type = type;

    uint32_t wide = 0;
    // When two records below 0x10000 share a code, the later record replaces the earlier one in
    // the table.
    for (uint32_t i = 0; i < glyphCount; ++i) {
        const uint8_t* record = font->dataGlyphRecords + i * kFontDataRecordSize;
        const uint32_t code = FontDataU32(record);
        if (code < 0x10000)
            codeTable[code] = record;
        else
            wideList[wide++] = record;
    }
    font->dataWideCount = wide;

    // The metrics come from the image as stored; kerningCount is then replaced by the count
    // checked above.
    std::memcpy(&font->metrics, unpacked + kFontDataMetricsOffset, sizeof font->metrics);
    font->metrics.kerningCount = kerningCount;
    font->edgeSize = uint32_t(edgeSize);
    font->spacing = 0;
    font->lineSpace = 0;
    font->lineSpaceSet = 0;
    font->stringCodePage = -1;
    font->lostFlag = nullptr;
    char16_t face[129] = {};
    // The face name is 128 UTF-16LE units at offset 24. The 129th element stays zero as the
    // terminator.
    for (int i = 0; i < 128; ++i) face[i] = char16_t(FontDataU16(unpacked + kFontDataFaceOffset + 2 * i));
    ConvertString(face, -1, CP_UTF16LE, font->faceName, int(sizeof font->faceName), DefaultWideCodePage());
    std::memset(font->faceNameNarrow, 0, sizeof font->faceNameNarrow);
    ConvertString(font->faceName, -1, DefaultWideCodePage(), font->faceNameNarrow, int(sizeof font->faceNameNarrow),
                  DefaultNarrowCodePage());

    // On this failure dataBlock stays attached, and the terminate callback frees it when the
    // handle is deleted.
    if (font->edgeSize > 4 && FontEdgeBrushMake(font) < 0) return -1;
    // Here the block is freed and cleared directly, so the later terminate callback finds nothing
    // more to free.
    if (PlatformFontCreate(params, font, 0) != 0 || FontCacheSetup(params, font, asyncThread) < 0) {
        PlatformFontDelete(font);
        MX_FREE(font->dataBlock);
        font->dataBlock = nullptr;
        font->kerning = nullptr;
        return -1;
    }
    return 0;
}

// A code below 0x10000 indexes the table in one step; a higher code scans the wide list, and the
// first match wins.
const uint8_t* FontDataGlyphFind(const FONT_HANDLE* font, uint32_t code) {
    if (!font->fontData || !font->dataCodeTable) return nullptr;
    if (code < 0x10000) return font->dataCodeTable[code];
    for (uint32_t i = 0; i < font->dataWideCount; ++i)
        if (FontDataU32(font->dataWideList[i]) == code) return font->dataWideList[i];
    return nullptr;
}

const uint8_t* FontDataGlyphBitmap(FONT_HANDLE* font, const FONT_DATA_GLYPH& glyph, int* form) {
    const int depth = font->dataBitDepth;
    *form = depth == 4 ? kRasterNibble16 : depth == 8 ? kRasterLevels256 : kRasterMono;
    // An empty glyph has no bitmap, but `form` is still set.
    if (glyph.width == 0 || glyph.height == 0) return nullptr;
    const uint64_t rowBytes = FontDataRowBytes(depth, glyph.width);
    if (glyph.pitch < rowBytes) return nullptr;
    // The last row needs only rowBytes, not a full pitch: pitch 4, height 3 and rowBytes 3 need 4
    // * 2 + 3 = 11 bytes.
    const uint64_t needed = uint64_t(glyph.pitch) * (glyph.height - 1u) + rowBytes;
    if (glyph.bitmapOffset > font->dataImagesSize) return nullptr;
    const uint8_t* source = font->dataImages + glyph.bitmapOffset;
    const size_t available = font->dataImagesSize - glyph.bitmapOffset;
    // An unpacked bitmap is returned in place, inside the image.
    if (!glyph.packed) return needed <= available ? source : nullptr;
    const int64_t unpacked = LzDecode(source, available, nullptr);
    // The size is measured first, so a bitmap larger than the scratch area, or too short for its
    // rows, is refused before anything is written.
    if (unpacked < 0 || uint64_t(unpacked) > font->dataScratchSize || needed > uint64_t(unpacked)) return nullptr;
    if (LzDecode(source, available, font->dataScratch) != unpacked) return nullptr;
    // The pointer stays valid only until the next packed bitmap of this font is unpacked.
    return font->dataScratch;
}

}  // namespace MxLib
