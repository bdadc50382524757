#pragma once
// Font-data images ("FNTF"): the layer's own pre-rasterised fonts, read from memory into a
// font handle. Every count, offset and size is checked against the bytes present before it
// is used; a damaged image is refused whole.
#include <cstdint>

#include "mxlib/font/font_handle.h"

namespace MxLib {

constexpr uint32_t kFontDataRawHeader = 24;
constexpr uint32_t kFontDataFaceOffset = 24;
constexpr uint32_t kFontDataMetricsOffset = 280;
constexpr uint32_t kFontDataKerningCountOffset = 300;
constexpr uint32_t kFontDataFormatOffset = 344;
constexpr uint32_t kFontDataRecordsOffset = 412;
constexpr uint32_t kFontDataRecordSize = 32;
constexpr uint32_t kFontDataV0Gap = 44;

// One glyph record of a font-data image, read.
struct FONT_DATA_GLYPH {
    uint32_t code;
    uint8_t packed;
    int16_t xOffset;
    int16_t yOffset;
    int16_t advance;
    uint16_t width;
    uint16_t height;
    uint32_t bitmapOffset;
    uint32_t pitch;
};

FONT_DATA_GLYPH FontDataGlyphRead(const uint8_t* record);

HANDLE_ID FontDataLoadFromMemory(const FONT_CREATE_PARAMS* params, const void* image, int size, int edgeSize,
                                 HANDLE_ID reuse, int asyncFlag);
int FontDataSetup(const FONT_CREATE_PARAMS* params, HANDLE_ID handle, const void* image, int size, int edgeSize,
                  int asyncThread);
// The glyph record of a character, or null.
const uint8_t* FontDataGlyphFind(const FONT_HANDLE* font, uint32_t code);
// The glyph's bitmap (unpacked into the scratch area when packed), or null when the record
// is damaged; `form` receives the raster form.
const uint8_t* FontDataGlyphBitmap(FONT_HANDLE* font, const FONT_DATA_GLYPH& glyph, int* form);

}  // namespace MxLib
