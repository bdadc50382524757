/*
 * Keeps the font handles. It covers creation from a face name through the platform font layer, the
 * reset of all fonts, the rebuild of each font in place, and the getters and setters that every
 * font call goes through. These resolve a handle with FontHandleRecordGet, which maps the default
 * handle to the real default font, rebuilding it when it is gone, and waits out pending loads.
 * Shared state lives in g_fontSystem: the creation options, the default font's settings with their
 * pending flags, its handle and the started flag. FontSystemInit must run first to register the
 * handle callbacks and create the default font; FontSystemTerm deletes every font and ends the
 * handle type.
 */
#include "mxlib/font/font_handle.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/core/window_state.h"
#include "mxlib/file/code_page.h"
#include "mxlib/font/default_font.h"
#include "mxlib/font/font_data.h"
#include "mxlib/font/platform_font.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/image/base_image_draw.h"

namespace MxLib {

namespace {

FONT_SYSTEM g_fontSystem;

struct FontCharSetRow {
    int windowsCharSet;
    int codePage;  // 0xFFFF: the default narrow page
};
// Rows are indexed by charSetIndex 0 to 7. FontHandleSetup takes codePage from rows 1 to 7, and
// index 0 keeps the default narrow page.
constexpr FontCharSetRow kFontCharSets[8] = {{1, 0xFFFF}, {128, 932},  {129, 949}, {136, 950},
                                             {134, 936},  {0, 1252},   {0, 32764}, {1, 65001}};

// Copies at most units - 1 characters and always writes a terminator, so `units` must be at least
// 1. A null source gives an empty name.
void FontWideCopy(char16_t* destination, const char16_t* source, int units) {
    int i = 0;
    if (source)
        for (; i < units - 1 && source[i]; ++i) destination[i] = source[i];
    destination[i] = 0;
}

// The narrow name is zeroed first, so any bytes the conversion leaves unwritten read as
// terminators.
void FontNarrowNameSet(FONT_HANDLE* font) {
    std::memset(font->faceNameNarrow, 0, sizeof font->faceNameNarrow);
    ConvertString(font->faceName, -1, DefaultWideCodePage(), font->faceNameNarrow, int(sizeof font->faceNameNarrow),
                  DefaultNarrowCodePage());
}

// Runs when a font handle is made, before any setup, so the platform pointer and both cache graph
// ids are set even for a handle whose setup fails.
void FontHandleInitCallback(HANDLE_HEADER* header) {
    auto* font = reinterpret_cast<FONT_HANDLE*>(header);
    font->platform = &font->platformPart;
    font->cache.textureGraph = -1;
    font->cache.derivedGraph = -1;
}

// Which memory the font owns depends on its kind. A font-data font keeps its kerning pairs inside
// dataBlock, so only the block is freed; a platform font owns a separate kerning allocation.
int FontHandleTerminateCallback(HANDLE_HEADER* header) {
    auto* font = reinterpret_cast<FONT_HANDLE*>(header);
    PlatformFontTerminate(font);
    FontCacheRelease(font);
    if (font->fontData) {
        MX_FREE(font->dataBlock);
        font->dataBlock = nullptr;
    } else {
        MX_FREE(font->kerning);
    }
    font->kerning = nullptr;
    if (font->edgeSize > 4 && font->edgeBrush.pixels) BaseImageRelease(&font->edgeBrush);
    // Anyone registered through FontLostFlagSet learns that the handle is gone.
    if (font->lostFlag) *font->lostFlag = 1;
    return 0;
}

int FontHandleDumpCallback(HANDLE_HEADER* header) {
    const auto* font = reinterpret_cast<const FONT_HANDLE*>(header);
    // A font-data font's metrics are read straight from the unpacked header, as the image stored
    // them.
    if (font->fontData && font->dataHeader) {
        FONT_METRICS m;
        std::memcpy(&m, font->dataHeader + kFontDataMetricsOffset, sizeof m);
        LogPrintfWide(u"Handle:0x%08x IsFontFile:true  FontName:%s FontType:%s Size:%d Thickness:%d Height:%d",
                      unsigned(font->header.handle), font->faceName, FontTypeName(font->type), int(m.size),
                      int(m.thickness), int(m.height));
    } else {
        LogPrintfWide(u"Handle:0x%08x IsFontFile:false FontName:%s FontType:%s Size:%d Thickness:%d Height:%d",
                      unsigned(font->header.handle), font->faceName, FontTypeName(font->type),
                      int(font->metrics.size), int(font->metrics.thickness), int(font->metrics.height));
    }
    return 0;
}

// Passed to HandleDeleteAll by the reset; it gives 0 for every handle.
int FontDeleteAllTest(HANDLE_HEADER*) { return 0; }

}  // namespace

FONT_SYSTEM& FontSystemGet() { return g_fontSystem; }

// Only the listed types have names; any other value, combinations included, gives "Null".
const char16_t* FontTypeName(uint32_t type) {
    switch (type) {
        case MX_FONTTYPE_NORMAL: return u"MX_FONTTYPE_NORMAL";
        case MX_FONTTYPE_EDGE: return u"MX_FONTTYPE_EDGE";
        case MX_FONTTYPE_ANTIALIASING: return u"MX_FONTTYPE_ANTIALIASING";
        case MX_FONTTYPE_ANTIALIASING_EDGE: return u"MX_FONTTYPE_ANTIALIASING_EDGE";
        case MX_FONTTYPE_ANTIALIASING_4X4: return u"MX_FONTTYPE_ANTIALIASING_4X4";
        case MX_FONTTYPE_ANTIALIASING_EDGE_4X4: return u"MX_FONTTYPE_ANTIALIASING_EDGE_4X4";
        case MX_FONTTYPE_ANTIALIASING_8X8: return u"MX_FONTTYPE_ANTIALIASING_8X8";
        case MX_FONTTYPE_ANTIALIASING_EDGE_8X8: return u"MX_FONTTYPE_ANTIALIASING_EDGE_8X8";
        case MX_FONTTYPE_ANTIALIASING_16X16: return u"MX_FONTTYPE_ANTIALIASING_16X16";
        case MX_FONTTYPE_ANTIALIASING_EDGE_16X16: return u"MX_FONTTYPE_ANTIALIASING_EDGE_16X16";
        default: return u"Null";
    }
}

// Every known name starts with "MX_", so a leading 'N' can only be "Null".
int FontTypeValid(uint32_t type) { return FontTypeName(type)[0] != u'N' ? 1 : 0; }

uint32_t WideCharCodeGet(const void* text, int codePage, int* bytes) {
    const auto* p = static_cast<const uint8_t*>(text);
    // Code page CP_UTF16LE is read low byte first; any other page is read as big-endian UTF-16.
    auto unitAt = [&](int i) -> uint32_t {
        return codePage == CP_UTF16LE ? uint32_t(p[2 * i] | (p[2 * i + 1] << 8))
                                      : uint32_t((p[2 * i] << 8) | p[2 * i + 1]);
    };
    const uint32_t first = unitAt(0);
    // A high surrogate takes the next unit as its low half: D83D DE00 gives ((0x03D << 10) |
    // 0x200) + 0x10000 = 0x1F600, and 4 bytes.
    if (first >= 0xD800 && first <= 0xDBFF) {
        if (bytes) *bytes = 4;
        return (((first & 0x3FF) << 10) | (unitAt(1) & 0x3FF)) + 0x10000;
    }
    if (bytes) *bytes = 2;
    return first;
}

void FontCreateParamsInit(FONT_CREATE_PARAMS* params) { *params = g_fontSystem.options; }

int FontEdgeBrushMake(FONT_HANDLE* font) {
    const int e = int(font->edgeSize);
    // The brush is a (2e + 1)-pixel square with 8-bit palette indexes; e = 5 gives 11 x 11 with
    // its centre at (5, 5). Callers make it only for edges above 4.
    if (BaseImageCreatePal8(2 * e + 1, 2 * e + 1, &font->edgeBrush, 0) < 0) return -1;
    std::memset(font->edgeBrush.colorFormat.palette, 0, sizeof font->edgeBrush.colorFormat.palette);
    font->edgeBrush.colorFormat.palette[1] = COLOR_PALETTE_ENTRY{255, 255, 255, 0};
    // The square is cleared to colour 0, and a circle of radius e is then drawn at its centre in
    // white.
    BaseImageFill(&font->edgeBrush, 0, 0, 0, 0);
    BaseImageCircleDraw(&font->edgeBrush, e, e, e, 255, 255, 255, 0, 1);
    return 0;
}

HANDLE_ID CreateFontToHandle(const char* faceName, int size, int thickness, int fontType, int charSetIndex,
                             int edgeSize, int italic, HANDLE_ID reuse) {
    char16_t stackName[256];
    char16_t* name = stackName;
    const size_t narrowBytes = faceName ? std::strlen(faceName) : 0;
    // The conversion takes its buffer's size as an int: a name past that is a buffer the layer
    // cannot have, as when the memory runs out.
    if (narrowBytes > (size_t(INT32_MAX) - 8) / 2) return -1;
    // Each narrow byte becomes at most one 2-byte unit, and 8 spare bytes cover the terminator. A
    // 300-byte name needs 608 bytes, more than the 512 on the stack, so it goes to the heap.
    const size_t needed = narrowBytes * 2 + 8;
    if (needed > sizeof stackName) {
        name = static_cast<char16_t*>(MX_ALLOC(uint32_t(needed)));
        if (!name) return -1;
    }
    name[0] = 0;
    // When the stack buffer serves, the conversion is offered all 512 of its bytes.
    if (faceName)
        ConvertString(faceName, -1, DefaultNarrowCodePage(), name, int(std::max(needed, sizeof stackName)),
                      DefaultWideCodePage());
    const HANDLE_ID handle =
        CreateFontToHandleW(name, size, thickness, fontType, charSetIndex, edgeSize, italic, reuse);
    if (name != stackName) MX_FREE(name);
    return handle;
}

HANDLE_ID CreateFontToHandleW(const char16_t* faceName, int size, int thickness, int fontType, int charSetIndex,
                              int edgeSize, int italic, HANDLE_ID reuse) {
    FONT_CREATE_PARAMS params;
    FontCreateParamsInit(&params);
    return FontHandleCreateCore(&params, faceName, size, thickness, fontType, charSetIndex, edgeSize, italic, reuse,
                                0);
}

HANDLE_ID FontHandleCreateCore(const FONT_CREATE_PARAMS* params, const char16_t* faceName, int size, int thickness,
                               int fontType, int charSetIndex, int edgeSize, int italic, HANDLE_ID reuse,
                               int asyncFlag) {
    // Font creation always runs here: the layer never queues it (the asynchronous switch
    // stays off), so the flag only names the caller's wish.
    (void)asyncFlag;
    WindowInactiveWait();
    const HANDLE_ID handle = HandleAdd(kHandleTypeFont, 0, reuse);
    if (handle == -1) return -1;
    // Deleting the handle on failure runs the terminate callback, which releases whatever the
    // setup had made.
    if (FontHandleSetup(params, handle, faceName, size, thickness, fontType, charSetIndex, edgeSize, italic, 0) <
        0) {
        HandleDelete(handle, 0, 0);
        return -1;
    }
    return handle;
}

int FontHandleSetup(const FONT_CREATE_PARAMS* params, HANDLE_ID handle, const char16_t* faceName, int size,
                    int thickness, int fontType, int charSetIndex, int edgeSize, int italic, int asyncThread) {
    auto* font = reinterpret_cast<FONT_HANDLE*>(HandleLookup(handle));
    if (!font) return -1;
    // Negative values pick the defaults: the normal type, size 16, thickness 6 and edge 1.
    if (fontType < 0) fontType = MX_FONTTYPE_NORMAL;
    if (size < 0) size = 16;
    if (thickness < 0) thickness = 6;
    if (edgeSize < 0) edgeSize = 1;
    int codePage = 0xFFFF;
    int faceCheck = 0;
    // The unsigned cast sends negative indexes here as well: -1 becomes the system's index, or 0
    // when that is out of range too. faceCheck then goes to PlatformFontCreate.
    if (uint32_t(charSetIndex) > 7) {
        charSetIndex = CharSetIndexGet();
        if (uint32_t(charSetIndex) > 7) charSetIndex = 0;
        faceCheck = 1;
    } else if (charSetIndex > 0) {
        codePage = kFontCharSets[charSetIndex].codePage;
    }
    uint32_t type = uint32_t(fontType);
    if (ScreenColorBitsGet() == 8) {
        // An 8-bit screen has no alpha to draw grey levels with: every anti-aliased type
        // falls back to its plain form, the supersampled ones included.
        type = (type & 1u) ? MX_FONTTYPE_EDGE : MX_FONTTYPE_NORMAL;
    }
    font->metrics.size = uint16_t(size);
    font->metrics.thickness = uint16_t(thickness);
    font->metrics.italic = uint8_t(italic ? 1 : 0);
    font->metrics.charSetIndex = uint16_t(charSetIndex);
    font->metrics.codePage = uint16_t(codePage);
    font->type = type;
    // Only edged types, those with the low bit set, keep an edge size; the others store 0.
    font->edgeSize = (type & 1u) ? uint32_t(edgeSize) : 0u;
    font->spacing = 0;
    font->lineSpaceSet = 0;
    font->lineSpace = 0;
    font->stringCodePage = -1;
    font->lostFlag = nullptr;
    font->fontData = 0;
    FontWideCopy(font->faceName, faceName, 256);
    // Edges of 4 or less use no brush.
    if (font->edgeSize > 4 && FontEdgeBrushMake(font) < 0) return -1;
    if (PlatformFontCreate(params, font, faceCheck) != 0) return -1;
    FontNarrowNameSet(font);
    // Only the platform font is deleted here. The edge brush is released by the terminate callback
    // when the caller deletes the handle.
    if (FontCacheSetup(params, font, asyncThread) < 0) {
        PlatformFontDelete(font);
        return -1;
    }
    return 0;
}

// The check goes through FontHandleRecordGet, which rebuilds a missing default font; only then is
// the default handle mapped to the real one.
int DeleteFontToHandle(HANDLE_ID handle) {
    if (!FontHandleRecordGet(handle)) return -1;
    if (handle == kFontDefaultHandle) handle = g_fontSystem.defaultHandle;
    return HandleDelete(handle, 0, 0);
}

// The default handle is only valid once the font part has started. When its font is gone,
// DefaultFontRefresh is called, and the refreshed defaultHandle is used.
FONT_HANDLE* FontHandleRecordGet(HANDLE_ID handle) {
    if (handle == kFontDefaultHandle) {
        if (!g_fontSystem.started) return nullptr;
        if (g_fontSystem.defaultHandle <= 0 || !HandleLookup(g_fontSystem.defaultHandle)) DefaultFontRefresh();
        handle = g_fontSystem.defaultHandle;
    }
    // The handle's type bits must name a font, so negative handles other than the default are
    // refused.
    if (handle < 0 || ((uint32_t(handle) & kHandleTypeBitsMask) >> kHandleTypeShift) != kHandleTypeFont)
        return nullptr;
    HANDLE_HEADER* header = HandleLookup(handle);
    if (!header) return nullptr;
    // A font still loading is waited for, and its header is looked up again after the wait.
    if (header->pendingLoads > 0) {
        if (HandleWaitAsyncLoad(handle) < 0) return nullptr;
        header = HandleLookup(handle);
    }
    return reinterpret_cast<FONT_HANDLE*>(header);
}

int FontHandleCheck(HANDLE_ID handle) { return FontHandleRecordGet(handle) ? 1 : 0; }

int FontSizeGet(HANDLE_ID handle) {
    const FONT_HANDLE* font = FontHandleRecordGet(handle);
    return font ? int(font->metrics.size) : -1;
}

int FontSpaceGet(HANDLE_ID handle) {
    const FONT_HANDLE* font = FontHandleRecordGet(handle);
    return font ? font->spacing : -1;
}

int FontLineSpaceGet(HANDLE_ID handle) {
    const FONT_HANDLE* font = FontHandleRecordGet(handle);
    if (!font) return -1;
    // Without an explicit line space, the value is the height minus heightAdjust: 20 - 2 gives 18.
    return font->lineSpaceSet ? font->lineSpace : int(font->metrics.height) - int(font->metrics.heightAdjust);
}

int FontHeightGet(HANDLE_ID handle) {
    const FONT_HANDLE* font = FontHandleRecordGet(handle);
    return font ? int(font->metrics.height) : -1;
}

int FontCacheTextureCheck(HANDLE_ID handle) {
    const FONT_HANDLE* font = FontHandleRecordGet(handle);
    return font ? font->cache.textureFlag : -1;
}

int FontStateGetW(char16_t* name, int* size, int* thickness, HANDLE_ID handle, int* type, int* charSetIndex,
                  int* edgeSize, int* italic) {
    const FONT_HANDLE* font = FontHandleRecordGet(handle);
    if (!font) return -1;
    if (name) FontWideCopy(name, font->faceName, 256);
    if (size) *size = font->metrics.size;
    if (thickness) *thickness = font->metrics.thickness;
    if (type) *type = int(font->type);
    if (charSetIndex) *charSetIndex = font->metrics.charSetIndex;
    if (edgeSize) *edgeSize = int(font->edgeSize);
    if (italic) *italic = font->metrics.italic;
    return 0;
}

int FontHandleCodePageGet(HANDLE_ID handle) {
    // Every negative handle, the default included, gives -1; FontImageAdd maps the default to its
    // real handle before it calls here.
    if (handle < 0) return -1;
    const FONT_HANDLE* font = FontHandleRecordGet(handle);
    if (!font) return -1;
    // The order is: the string code page set by FontCharCodeFormatSet, then the font's own page
    // unless it is 0xFFFF, then the default narrow page.
    if (font->stringCodePage >= 0) return font->stringCodePage;
    if (font->metrics.codePage != 0xFFFF) return font->metrics.codePage;
    return DefaultNarrowCodePage();
}

int FontSpaceSet(int spacing, HANDLE_ID handle) {
    FONT_HANDLE* font = FontHandleRecordGet(handle);
    if (!font) return -1;
    font->spacing = spacing;
    return 0;
}

int FontLineSpaceSet(int lineSpace, HANDLE_ID handle) {
    FONT_HANDLE* font = FontHandleRecordGet(handle);
    if (!font) return -1;
    font->lineSpace = lineSpace;
    font->lineSpaceSet = 1;
    return 0;
}

int FontCharCodeFormatSet(int codePage, HANDLE_ID handle) {
    FONT_HANDLE* font = FontHandleRecordGet(handle);
    if (!font) return -1;
    font->stringCodePage = codePage;
    return 0;
}

// The flag is cleared on registration and set to 1 by the terminate callback.
int FontLostFlagSet(HANDLE_ID handle, int32_t* lostFlag) {
    FONT_HANDLE* font = FontHandleRecordGet(handle);
    if (!font) return -1;
    font->lostFlag = lostFlag;
    if (lostFlag) *lostFlag = 0;
    return 0;
}

int FontImageAdd(HANDLE_ID handle, const char* text, HANDLE_ID graph, int xOffset, int yOffset, int advance) {
    const int codePage = FontHandleCodePageGet(handle == kFontDefaultHandle ? g_fontSystem.defaultHandle : handle);
    // A failed code-page lookup ends the call only when the handle itself is invalid; otherwise
    // the default narrow page is used.
    if (codePage < 0 && !FontHandleRecordGet(handle)) return -1;
    // There is room for 16 wide units (32 bytes), and FontImageAddW uses only the first character.
    char16_t wide[16] = {};
    if (text) ConvertString(text, -1, codePage < 0 ? DefaultNarrowCodePage() : codePage, wide, int(sizeof wide),
                            DefaultWideCodePage());
    return FontImageAddW(handle, wide, graph, xOffset, yOffset, advance);
}

int FontImageAddW(HANDLE_ID handle, const char16_t* text, HANDLE_ID graph, int xOffset, int yOffset, int advance) {
    FONT_HANDLE* font = FontHandleRecordGet(handle);
    if (!font) return -1;
    // A null text gives code 0.
    const uint32_t code = text ? CpGetCharCode(text, DefaultWideCodePage(), nullptr) : 0;
    FONT_GLYPH* entry = nullptr;
    // An image for a code already present replaces that entry; a new code takes the next slot, up
    // to kFontUserImageMax. The entry is cleared before it is filled, so no field of an earlier
    // image remains.
    for (int i = 0; i < font->userImageCount; ++i)
        if (font->userImages[i].code == code) {
            entry = &font->userImages[i];
            break;
        }
    if (!entry) {
        if (font->userImageCount >= kFontUserImageMax) return -1;
        entry = &font->userImages[font->userImageCount++];
    }
    int width = 0, height = 0;
    GraphSizeGet(graph, &width, &height);
    *entry = FONT_GLYPH{};
    entry->code = code;
    entry->xOffset = int16_t(xOffset);
    entry->yOffset = int16_t(yOffset);
    entry->advance = int16_t(advance);
    entry->valid = 1;
    entry->userImage = 1;
    entry->width = uint16_t(width);
    entry->height = uint16_t(height);
    entry->index = graph;
    return 0;
}

int FontSubstitutionRemove(HANDLE_ID handle, HANDLE_ID substitution) {
    FONT_HANDLE* font = FontHandleRecordGet(handle);
    if (!font) return -1;
    // Only the first match is removed; the entries after it move down one place and keep their
    // order.
    for (int i = 0; i < font->substitutionCount; ++i) {
        if (font->substitutions[i].handle != substitution) continue;
        std::memmove(&font->substitutions[i], &font->substitutions[i + 1],
                     sizeof(FONT_SUBSTITUTION) * size_t(font->substitutionCount - i - 1));
        --font->substitutionCount;
        return 0;
    }
    return -1;
}

// The count is read only when a font is created, because creation copies the options into its
// parameters; existing fonts keep their count.
int FontCacheCharCountSet(int count) {
    g_fontSystem.options.cacheCharCount = count;
    return 0;
}

int FontHandlesReset() { return FontHandlesResetCore(0); }

int FontHandlesResetCore(int ending) {
    FONT_SYSTEM& s = g_fontSystem;
    LogPutUtf16(u"フォントの初期化を行います\n");
    LogIndentIn();
    char16_t name[256] = {};
    int size = s.defaultSize, thickness = s.defaultThickness, type = s.defaultType, charSet = s.defaultCharSet,
        edge = s.defaultEdgeSize, italic = s.defaultItalic;
    // The default font's live settings win over the stored defaults, so changes made to it survive
    // the reset.
    const bool had = s.defaultHandle > 0 && HandleLookup(s.defaultHandle);
    if (had) {
        FontStateGetW(name, &size, &thickness, s.defaultHandle, &type, &charSet, &edge, &italic);
    } else {
        FontWideCopy(name, s.defaultFaceName, 256);
    }
    // Every font is deleted, the default included, before the default is made again from the saved
    // settings.
    HandleDeleteAll(kHandleTypeFont, &FontDeleteAllTest);
    if (!ending) {
        FONT_CREATE_PARAMS params;
        FontCreateParamsInit(&params);
        s.defaultHandle = FontHandleCreateCore(&params, name, size, thickness, type, charSet, edge, italic, -1, 0);
        if (s.defaultHandle != -1) {
            s.fallback = 0;
            HandleLostPtrSet(s.defaultHandle, &s.defaultHandle);
        }
    }
    LogIndentOut();
    LogPutUtf16(u"フォントの初期化は正常に終了しました\n");
    return 0;
}

int FontCachesRebuild() {
    HANDLE_MANAGER& m = g_HandleManageArray[kHandleTypeFont];
    if (!m.initialised) return -1;
    // The walk covers only the used span of slots and never goes past the manager's maximum.
    for (int index = m.lowestIndex; index <= m.highestIndex && index < m.maximum; ++index) {
        HANDLE_HEADER* header = m.slots[index];
        if (!header) continue;
        auto* font = reinterpret_cast<FONT_HANDLE*>(header);
        const HANDLE_ID handle = header->handle;
        // Rebuilding the default font in place would leave it behind as an extra font: deleting it
        // clears the default, and the next default use builds it anew.
        if (handle == g_fontSystem.defaultHandle) {
            HandleDelete(handle, 0, 0);
            continue;
        }
        // These settings are saved before HandleDelete frees the record they live in.
        const int edge = int(font->edgeSize), spacing = font->spacing, lineSet = font->lineSpaceSet,
                  lineSpace = font->lineSpace, codePage = font->stringCodePage;
        if (font->fontData) {
            // dataBlock starts with the raw image, so its first dataRawSize bytes are copied out
            // before the delete frees them. If that allocation fails, the font is left as it was.
            const int size = font->dataRawSize;
            auto* copy = static_cast<uint8_t*>(MX_ALLOC(uint32_t(size)));
            if (!copy) {
                LogPutUtf16(u"フォントファイルイメージを一時的に保存するメモリ領域の確保に失敗しました\n");
                continue;
            }
            std::memcpy(copy, font->dataBlock, size_t(size));
            HandleDelete(handle, 0, 0);
            FONT_CREATE_PARAMS params;
            FontCreateParamsInit(&params);
            WindowInactiveWait();
            // The font is made again under the same handle value. If setup fails the handle is
            // removed, and the setters below then fail on it without effect.
            if (HandleAdd(kHandleTypeFont, 0, handle) != -1 &&
                FontDataSetup(&params, handle, copy, size, edge, 0) < 0)
                HandleDelete(handle, 0, 0);
            MX_FREE(copy);
        } else {
            char16_t name[256];
            FontWideCopy(name, font->faceName, 256);
            const int size = font->metrics.size, thickness = font->metrics.thickness, type = int(font->type),
                      charSet = font->metrics.charSetIndex, italic = font->metrics.italic;
            HandleDelete(handle, 0, 0);
            FONT_CREATE_PARAMS params;
            FontCreateParamsInit(&params);
            WindowInactiveWait();
            if (HandleAdd(kHandleTypeFont, 0, handle) != -1 &&
                FontHandleSetup(&params, handle, name, size, thickness, type, charSet, edge, italic, 0) < 0)
                HandleDelete(handle, 0, 0);
        }
        // Spacing, line space and string code page are put back. Line space is restored only when
        // it had been set, so otherwise the computed default still applies.
        FontSpaceSet(spacing, handle);
        if (lineSet) FontLineSpaceSet(lineSpace, handle);
        FontCharCodeFormatSet(codePage, handle);
    }
    return 0;
}

int FontSystemInit() {
    FONT_SYSTEM& s = g_fontSystem;
    // A second call is refused until FontSystemTerm has run.
    if (s.started) return -1;
    s.started = 1;
    // The record size and the callbacks are registered before any font handle can be made.
    HandleManageInit(kHandleTypeFont, uint32_t(sizeof(FONT_HANDLE)), kFontHandleMax, &FontHandleInitCallback,
                     &FontHandleTerminateCallback, &FontHandleDumpCallback, "Font");
    s.ideographicSpace = 0x3000;
    // Settings made before the start raised pending flags and are kept; the rest fall back to
    // their defaults, and then all pending flags are cleared.
    if (!s.defaultFaceNameSet) s.defaultFaceName[0] = 0;
    s.defaultFaceNameSet = 0;
    if (!s.pendingType) s.defaultType = 0;
    if (!s.pendingSize) s.defaultSize = 16;
    if (!s.pendingThickness) s.defaultThickness = 6;
    // With no pending char set, the default follows the system's index and charSetChanged is
    // raised.
    if (!s.pendingCharSet) {
        s.defaultCharSet = CharSetIndexGet();
        s.charSetChanged = 1;
    }
    if (!s.pendingEdgeSize) s.defaultEdgeSize = 1;
    if (!s.pendingItalic) s.defaultItalic = 0;
    if (!s.pendingSpacing) s.defaultSpacing = 0;
    if (!s.pendingLineSpace) {
        s.defaultLineSpaceSet = 0;
        s.defaultLineSpace = 0;
    }
    s.pendingFaceName = s.pendingType = s.pendingSize = s.pendingThickness = s.pendingCharSet = s.pendingEdgeSize =
        s.pendingItalic = s.pendingSpacing = s.pendingLineSpace = 0;
    // The level tables and the screen-mode hooks are ready before the reset creates the default
    // font.
    FontLevelTablesBuild();
    DefaultFontHooksInstall();
    FontHandlesResetCore(0);
    return 0;
}

int FontSystemTerm() {
    FONT_SYSTEM& s = g_fontSystem;
    if (!s.started) return -1;
    // With `ending` at 1, the reset deletes every font without making a new default; the fallback
    // font is released once the handle type has ended.
    FontHandlesResetCore(1);
    HandleManageTerm(kHandleTypeFont);
    DefaultFontFallbackRelease();
    s.defaultHandle = -1;
    s.started = 0;
    return 0;
}

int FontNameCheck(const char* name, int charSetIndex) {
    char16_t wide[256] = {};
    if (name) ConvertString(name, -1, DefaultNarrowCodePage(), wide, int(sizeof wide), DefaultWideCodePage());
    // A name beginning with '@' gives 0 without asking the platform, and a negative index is
    // passed on as -1.
    if (wide[0] == u'@') return 0;
    return PlatformFontNameCheck(wide, charSetIndex < 0 ? -1 : charSetIndex);
}

}  // namespace MxLib
