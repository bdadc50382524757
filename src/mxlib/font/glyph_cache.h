#pragma once
// The glyph cache of a font: a fixed grid of square cells, filled as a ring, each holding one
// rasterised character; the conversion of a platform or font-data raster into a cell with
// supersampling and edges; the lookup of a character.
#include <cstdint>

#include "mxlib/core/handle.h"
#include "mxlib/image/base_image.h"

namespace MxLib {

struct FONT_HANDLE;
struct FONT_CREATE_PARAMS;

constexpr int kFontCacheSlotMax = 2024;
constexpr int kFontCacheWideMax = 1024;
constexpr uint32_t kFontVariationFirst = 917760;  // U+E0100
constexpr uint32_t kFontVariationLast = 917999;   // U+E01EF

struct FONT_KERNING_PAIR {
    uint32_t first;
    uint32_t second;
    int32_t amount;
    int32_t reserved;
};
static_assert(sizeof(FONT_KERNING_PAIR) == 16);

struct FONT_CODE_ENTRY;

struct FONT_GLYPH {
    uint32_t code;
    uint32_t secondCode;
    uint8_t valid;
    uint8_t userImage;
    int16_t xOffset;
    int16_t yOffset;
    int16_t advance;
    uint16_t width;
    uint16_t height;
    int32_t index;  // a user image's graph handle
    int32_t column;
    int32_t row;
    const FONT_KERNING_PAIR* kerning;
    uint32_t kerningCount;
    FONT_CODE_ENTRY* lookup;
};

struct FONT_CODE_ENTRY {
    int32_t valid;
    FONT_GLYPH* slot;
};

// The raster forms a glyph comes in.
enum : int {
    kRasterMono = 0,
    kRasterMono4x = 1,
    kRasterMono8x = 2,
    kRasterMono16x = 3,
    kRasterNibble16 = 4,
    kRasterByteSet = 5,
    kRasterLevels17 = 6,
    kRasterLevels65 = 7,
    kRasterLevels256 = 8,
};

struct FONT_CACHE {
    FONT_GLYPH slots[kFontCacheSlotMax + 1];
    FONT_CODE_ENTRY codeTable[65536];
    int32_t wideCount;
    FONT_GLYPH* wideList[kFontCacheWideMax];
    int32_t nextSlot;
    int32_t maxChars;
    int32_t cacheWidth;
    int32_t cacheHeight;
    int32_t rows;
    int32_t textureFlag;
    uint8_t* softMemory;
    int32_t softPitch;
    int32_t softBits;
    BASEIMAGE image;
    int32_t imageBits;
    HANDLE_ID textureGraph;
    HANDLE_ID derivedGraph;
    int32_t textureLost;
    int32_t textureWidth, textureHeight;
    float textureInvWidth, textureInvHeight;
    int32_t changedSet;
    int32_t changedLeft, changedTop, changedRight, changedBottom;
    uint8_t* work;
    uint32_t workSize;
};

int FontCacheSetup(const FONT_CREATE_PARAMS* params, FONT_HANDLE* font, int asyncThread);
int FontCacheClear(FONT_HANDLE* font);
int FontCacheTextureRefresh(FONT_HANDLE* font, int asyncThread);
int FontCacheStringAdd(FONT_HANDLE* font, const char16_t* text, int length, uint32_t* codes, uint32_t* secondCodes,
                       int* count);
FONT_GLYPH* FontCacheCharAdd(int count, const uint32_t* codes, const uint32_t* secondCodes, FONT_HANDLE* font,
                             int markChanged);
int FontGlyphToCache(FONT_HANDLE* font, FONT_GLYPH* slot, uint32_t code, uint32_t secondCode, int emptyFlag,
                     int rasterForm, const uint8_t* raster, int rasterWidth, int rasterHeight, int rasterPitch,
                     int originX, int topOffset, int advance, int markChanged);
int FontCacheTextureApply(FONT_HANDLE* font);
FONT_GLYPH* FontGlyphGet(FONT_HANDLE* font, uint32_t code, uint32_t secondCode, FONT_HANDLE** fontOut,
                         int* xOffsetOut, int* yOffsetOut, int checkUserImages);
// The cache's memory and graphs, freed with the handle.
void FontCacheRelease(FONT_HANDLE* font);
// Where a slot's cell starts in the software cache memory (its content's top-left).
inline uint8_t* FontCacheSoftCell(const FONT_CACHE& cache, const FONT_GLYPH& slot) {
    const int cell = cache.cacheWidth;
    return cache.softMemory + size_t(slot.row) * size_t(cell) * size_t(cache.softPitch);
}
// The level tables of the font system.
void FontLevelTablesBuild();
// Floor division of signed raster metrics.
inline int FontFloorDiv(int a, int b) {
    const int q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace MxLib
