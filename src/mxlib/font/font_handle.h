#pragma once
// Font handles ("Font", type 8): the handle record, the global font state with the
// default-font settings, creation, reset, rebuild in place, user glyph images, queries and
// setters. Every call taking a font handle accepts -2 for the default font.
#include <cstdint>

#include "mxlib/core/handle.h"
#include "mxlib/font/glyph_cache.h"
#include "mxlib/image/base_image.h"

namespace MxLib {

enum : uint32_t {
    MX_FONTTYPE_NORMAL = 0,
    MX_FONTTYPE_EDGE = 1,
    MX_FONTTYPE_ANTIALIASING = 2,
    MX_FONTTYPE_ANTIALIASING_EDGE = 3,
    MX_FONTTYPE_ANTIALIASING_4X4 = 18,
    MX_FONTTYPE_ANTIALIASING_EDGE_4X4 = 19,
    MX_FONTTYPE_ANTIALIASING_8X8 = 34,
    MX_FONTTYPE_ANTIALIASING_EDGE_8X8 = 35,
    MX_FONTTYPE_ANTIALIASING_16X16 = 50,
    MX_FONTTYPE_ANTIALIASING_EDGE_16X16 = 51,
};

constexpr int kFontHandleMax = 256;
constexpr int kFontUserImageMax = 256;
constexpr int kFontSubstitutionMax = 16;
constexpr int kFontDefaultHandle = -2;

// The name the handle dump prints for a font type; "Null" for any other value.
const char16_t* FontTypeName(uint32_t type);
// 1 for the ten valid font types.
int FontTypeValid(uint32_t type);

struct FONT_CREATE_PARAMS {
    int32_t noTextureCache;
    int32_t texture16Bit;
    int32_t cacheCharCount;  // 0: chosen from the cell size
    int32_t premultipliedCache;
    int32_t noHeightAdjust;
};

// The metrics block; also the layout of the font-data header's 64 bytes at 280.
struct FONT_METRICS {
    uint16_t thickness;
    uint16_t size;
    uint16_t height;
    uint16_t heightAdjust;
    uint8_t italic;
    uint8_t unused9;
    uint16_t cellSize;
    uint16_t charSetIndex;
    uint16_t codePage;  // 0xFFFF: the default narrow page
    int16_t ascent;
    uint16_t unused18;
    uint32_t kerningCount;
    uint8_t reserved[40];
};
static_assert(sizeof(FONT_METRICS) == 64);

struct FONT_SUBSTITUTION {
    int32_t handle;
    int32_t xOffset;
    int32_t yOffset;
};

// The platform's part of a font: the rasteriser's own object for a system font.
struct FONT_PLATFORM {
    void* face;
};

struct FONT_HANDLE {
    HANDLE_HEADER header;
    FONT_PLATFORM* platform;
    int32_t* lostFlag;
    int32_t fontData;
    // Font-data fonts (see font_data.h).
    uint8_t* dataBlock;
    int32_t dataRawSize;
    uint8_t* dataHeader;
    uint32_t dataHeaderSize;
    const uint8_t* dataGlyphRecords;
    uint32_t dataGlyphCount;
    const uint8_t* dataImages;
    uint32_t dataImagesSize;
    int32_t dataBitDepth;
    const uint8_t** dataCodeTable;
    const uint8_t** dataWideList;
    uint32_t dataWideCount;
    uint8_t* dataScratch;
    uint32_t dataScratchSize;
    FONT_CACHE cache;
    FONT_KERNING_PAIR* kerning;
    int32_t userImageCount;
    FONT_GLYPH userImages[kFontUserImageMax];
    int32_t substitutionCount;
    FONT_SUBSTITUTION substitutions[kFontSubstitutionMax];
    char faceNameNarrow[256];
    char16_t faceName[256];
    FONT_METRICS metrics;
    int32_t stringCodePage;  // -1: from the character set
    int32_t spacing;
    int32_t lineSpaceSet;
    int32_t lineSpace;
    uint32_t type;
    uint32_t edgeSize;
    BASEIMAGE edgeBrush;
    FONT_PLATFORM platformPart;
};

struct FONT_SYSTEM {
    int32_t started;
    FONT_CREATE_PARAMS options;
    int32_t forceAntialias;
    int32_t defaultHandle;
    int32_t fallback;
    int32_t fallbackGraphs[128];
    uint8_t* fallbackBitmap;
    uint32_t fallbackBitmapSize;
    uint16_t ideographicSpace;
    char16_t defaultFaceName[256];
    char16_t defaultFaceAsked[256];  // the face name the default font was last made for
    int32_t defaultFaceNameSet;
    int32_t defaultType, defaultSize, defaultThickness, defaultCharSet, defaultEdgeSize, defaultItalic,
        defaultSpacing;
    int32_t charSetChanged;
    int32_t defaultLineSpaceSet, defaultLineSpace;
    int32_t pendingFaceName, pendingType, pendingSize, pendingThickness, pendingCharSet, pendingEdgeSize,
        pendingItalic, pendingSpacing, pendingLineSpace;
    uint8_t bitCount[256];
    uint8_t levels256To17[256];
    uint8_t levels16To17[16];
    uint8_t levels16To65[16];
};

FONT_SYSTEM& FontSystemGet();

// Creation and deletion.
HANDLE_ID CreateFontToHandle(const char* faceName, int size, int thickness, int fontType, int charSetIndex,
                             int edgeSize, int italic, HANDLE_ID reuse);
HANDLE_ID CreateFontToHandleW(const char16_t* faceName, int size, int thickness, int fontType, int charSetIndex,
                              int edgeSize, int italic, HANDLE_ID reuse);
HANDLE_ID FontHandleCreateCore(const FONT_CREATE_PARAMS* params, const char16_t* faceName, int size, int thickness,
                               int fontType, int charSetIndex, int edgeSize, int italic, HANDLE_ID reuse,
                               int asyncFlag);
int FontHandleSetup(const FONT_CREATE_PARAMS* params, HANDLE_ID handle, const char16_t* faceName, int size,
                    int thickness, int fontType, int charSetIndex, int edgeSize, int italic, int asyncThread);
void FontCreateParamsInit(FONT_CREATE_PARAMS* params);
int DeleteFontToHandle(HANDLE_ID handle);

// Queries and setters.
int FontHandleCheck(HANDLE_ID handle);
FONT_HANDLE* FontHandleRecordGet(HANDLE_ID handle);
int FontSizeGet(HANDLE_ID handle);
int FontSpaceGet(HANDLE_ID handle);
int FontLineSpaceGet(HANDLE_ID handle);
int FontHeightGet(HANDLE_ID handle);
int FontCacheTextureCheck(HANDLE_ID handle);
int FontStateGetW(char16_t* name, int* size, int* thickness, HANDLE_ID handle, int* type, int* charSetIndex,
                  int* edgeSize, int* italic);
int FontHandleCodePageGet(HANDLE_ID handle);
int FontSpaceSet(int spacing, HANDLE_ID handle);
int FontLineSpaceSet(int lineSpace, HANDLE_ID handle);
int FontCharCodeFormatSet(int codePage, HANDLE_ID handle);
int FontLostFlagSet(HANDLE_ID handle, int32_t* lostFlag);
int FontImageAdd(HANDLE_ID handle, const char* text, HANDLE_ID graph, int xOffset, int yOffset, int advance);
int FontImageAddW(HANDLE_ID handle, const char16_t* text, HANDLE_ID graph, int xOffset, int yOffset, int advance);
int FontSubstitutionRemove(HANDLE_ID handle, HANDLE_ID substitution);

// Global operations.
int FontCacheCharCountSet(int count);
int FontHandlesReset();
int FontHandlesResetCore(int ending);
int FontCachesRebuild();
int FontSystemInit();
int FontSystemTerm();
int FontNameCheck(const char* name, int charSetIndex);

// One character of UTF-16 text (1200 little-endian, any other page big-endian); `bytes`
// receives 2 or 4.
uint32_t WideCharCodeGet(const void* text, int codePage, int* bytes);

// The edge brush of an edge size above 4; 0 or -1.
int FontEdgeBrushMake(FONT_HANDLE* font);

}  // namespace MxLib
