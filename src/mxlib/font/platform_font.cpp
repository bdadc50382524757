#include "mxlib/font/platform_font.h"

#include <string>
#include <vector>

#include "mxlib/core/container_growth.h"
#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/core/window_state.h"
#include "mxlib/font/glyph_cache.h"
#include "platform/services.h"

namespace MxLib {

namespace {

// The Windows character set asked for with each character-set index.
constexpr int32_t kFontWindowsCharSets[8] = {1, 128, 129, 136, 134, 0, 0, 1};

Platform::GlyphFont* FontPlatformFace(const FONT_HANDLE* font) {
    return font->platform ? static_cast<Platform::GlyphFont*>(font->platform->face) : nullptr;
}

void FontPlatformFaceSet(FONT_HANDLE* font, Platform::GlyphFont* face) {
    delete FontPlatformFace(font);
    font->platform->face = face;
}

std::u16string FontFaceWithoutMark(const char16_t* face) {
    std::u16string name(face);  // alloc-ok: a face name of at most 255 units
    if (!name.empty() && name[0] == u'@') name.erase(0, 1);
    return name;
}

std::unique_ptr<Platform::GlyphFont> FontOpen(Platform::GlyphService& glyphs, const std::u16string& face, int height,
                                              int weight, bool italic, int32_t charSet,
                                              Platform::GlyphFailure* failure) {
    Platform::FontRequest request;
    request.face = face;
    request.height = height;
    request.weight = weight;
    request.italic = italic;
    request.charSet = charSet;
    request.failure = failure;
    *failure = Platform::GlyphFailure::None;
    return glyphs.Open(request);
}

// The line a glyph that could not be rasterised leaves in the log.
void FontGlyphFailureLog(Platform::GlyphFailure failure) {
    switch (failure) {
        case Platform::GlyphFailure::ScriptFunctions:
            LogPutUtf16(u"Win32API ScriptShape 又は Win32 ScriptItemize が使用できませんでした\n");
            break;
        case Platform::GlyphFailure::ScriptShape:
            LogPutUtf16(u"Win32API ScriptShape による異体字のグリフインデックスの取得に失敗しました\n");
            break;
        case Platform::GlyphFailure::CharacterPlacement:
            LogPutUtf16(u"Win32API GetCharacterPlacement が失敗しました\n");
            break;
        case Platform::GlyphFailure::GlyphOutline: LogPutUtf16(u"Win32API GetGlyphOutline が失敗しました\n"); break;
        case Platform::GlyphFailure::Memory: LogPutUtf16(u"アンチエイリアス文字取得用バッファの確保に失敗しました"); break;
        default: break;
    }
}

// The raster form and the format asked of the platform for a font type.
int FontRasterFormFor(const FONT_HANDLE* font, Platform::GlyphFormat* format) {
    *format = Platform::GlyphFormat::Mono;
    switch (font->type) {
        case MX_FONTTYPE_ANTIALIASING_4X4:
        case MX_FONTTYPE_ANTIALIASING_EDGE_4X4: return kRasterMono4x;
        case MX_FONTTYPE_ANTIALIASING_8X8:
        case MX_FONTTYPE_ANTIALIASING_EDGE_8X8: return kRasterMono8x;
        case MX_FONTTYPE_ANTIALIASING_16X16:
        case MX_FONTTYPE_ANTIALIASING_EDGE_16X16: return kRasterMono16x;
        case MX_FONTTYPE_ANTIALIASING:
        case MX_FONTTYPE_ANTIALIASING_EDGE:
            if (font->cache.textureFlag && font->cache.imageBits != 16) {
                *format = Platform::GlyphFormat::Gray65;
                return kRasterLevels65;
            }
            *format = Platform::GlyphFormat::Gray17;
            return kRasterLevels17;
        default: return kRasterMono;
    }
}

}  // namespace

int FontLevelFactor(uint32_t type) {
    switch (type) {
        case MX_FONTTYPE_ANTIALIASING_4X4:
        case MX_FONTTYPE_ANTIALIASING_EDGE_4X4: return 4;
        case MX_FONTTYPE_ANTIALIASING_8X8:
        case MX_FONTTYPE_ANTIALIASING_EDGE_8X8: return 8;
        case MX_FONTTYPE_ANTIALIASING_16X16:
        case MX_FONTTYPE_ANTIALIASING_EDGE_16X16: return 16;
        default: return 1;
    }
}

int PlatformFontCreate(const FONT_CREATE_PARAMS* params, FONT_HANDLE* font, int faceCheck) {
    (void)params;
    if (font->fontData) return 0;
    // No font is made while the main window is being destroyed.
    if (WindowStateGet().windowDestroyed) return -1;
    Platform::GlyphService* glyphs = Platform::Glyphs();
    if (!glyphs) return -1;
    const int L = FontLevelFactor(font->type);
    const int h0 = int(font->metrics.size) * L;
    const int weight = int(font->metrics.thickness) * 100;
    const bool italic = font->metrics.italic != 0;
    int offset = 0, firstHeight = 0;
    bool adjusted = false;
    std::u16string face = font->faceName;  // alloc-ok: the 256-unit face name field
    std::unique_ptr<Platform::GlyphFont> opened;
    Platform::GlyphFailure failure = Platform::GlyphFailure::None;
    // A font made without a device context to measure it in ends the attempt.
    const auto lost = [&] { return !opened && failure == Platform::GlyphFailure::DeviceContext; };
    for (;;) {
        opened.reset();
        if (!face.empty()) {
            if (faceCheck) {
                // alloc-ok: a face name of at most 255 units
                const std::u16string bare = FontFaceWithoutMark(face.c_str());
                std::vector<Platform::InstalledFont> found;
                glyphs->Enumerate(bare, kFontWindowsCharSets[font->metrics.charSetIndex & 7], found);
                bool exact = false;
                for (const Platform::InstalledFont& f : found) exact = exact || f.fullName == bare;
                if (!exact) font->metrics.charSetIndex = 0;
            }
            const int32_t charSet = kFontWindowsCharSets[font->metrics.charSetIndex & 7];
            opened = FontOpen(*glyphs, face, h0 + offset, weight, italic, charSet, &failure);
            for (const int32_t next : {Platform::kCharSetDefault, Platform::kCharSetShiftJis})
                if (!opened && !lost()) opened = FontOpen(*glyphs, face, h0 + offset, weight, italic, next, &failure);
            if (lost()) {
                LogPutUtf16(u"デバイスコンテキストの取得に失敗しました\n");
                return -1;
            }
            if (!opened) {
                LogPutUtf16(u"指定のフォントの作成に失敗しました\n");
                return -1;
            }
        } else {
            const int32_t charSet = kFontWindowsCharSets[font->metrics.charSetIndex & 7];
            opened = FontOpen(*glyphs, u"ＭＳ ゴシック", h0 + offset, weight, italic, charSet, &failure);
            for (const char16_t* next : {u"ＭＳ ゴシック", u""})
                if (!opened && !lost())
                    opened = FontOpen(*glyphs, next, h0 + offset, weight, false, Platform::kCharSetDefault, &failure);
            if (lost()) {
                LogPutUtf16(u"デバイスコンテキストの取得に失敗しました\n");
                return -1;
            }
            if (!opened) {
                LogPutUtf16(u"フォントの作成に失敗しました\n");
                return -1;
            }
        }
        const Platform::FontMetrics tm = opened->Metrics();
        const int leading = tm.internalLeading + tm.externalLeading;
        if (!adjusted && leading > 0 && tm.height > 0) {
            // Made so much higher that its height less its leading is the size asked for.
            firstHeight = tm.height;
            adjusted = true;
            const float ratio = float(leading) / float(tm.height) - 1.0f;
            const int q = int(float(h0) / ratio);
            offset = -(h0 + q);
            continue;
        }
        break;
    }
    const Platform::FontMetrics tm = opened->Metrics();
    // alloc-ok: a face name from a font's name record (16-bit length)
    const std::u16string reported = opened->FaceName();
    size_t n = 0;
    for (; n < reported.size() && n < 255; ++n) font->faceName[n] = reported[n];
    font->faceName[n] = 0;
    font->metrics.heightAdjust = uint16_t(adjusted ? (tm.height - firstHeight) / L : 0);
    font->metrics.cellSize = uint16_t(italic ? (tm.maxCharWidth * 135 / L + 540) / 100 : tm.maxCharWidth / L + 4);
    font->metrics.height = uint16_t(tm.height / L + 1);
    font->metrics.ascent = int16_t(tm.ascent / L + (tm.ascent % L >= L / 2 ? 1 : 0));

    // alloc-ok: the platform's list, moved; it reports its own memory failure
    const std::vector<Platform::KerningPair> pairs = opened->KerningPairs();
    if (pairs.empty() && opened->LastFailure() == Platform::GlyphFailure::Memory) {
        LogPutUtf16(u"カーニングペア情報を一時的に格納するメモリの確保に失敗しました in CFont");
        return -1;
    }
    font->metrics.kerningCount = 0;
    MX_FREE(font->kerning);
    font->kerning = nullptr;
    if (!pairs.empty()) {
        auto* table =
            static_cast<FONT_KERNING_PAIR*>(MX_ALLOC_ZEROED(uint32_t(pairs.size() * sizeof(FONT_KERNING_PAIR))));
        if (!table) {
            LogPutUtf16(u"カーニングペア情報を格納するメモリの確保に失敗しました in CFont");
            return -1;
        }
        uint32_t count = 0;
        for (const Platform::KerningPair& p : pairs) {
            // Sorted by (first, second) as it goes; an equal key keeps the latest first.
            const uint32_t key = (uint32_t(p.first) << 16) | p.second;
            uint32_t at = 0;
            while (at < count && ((table[at].first << 16) | table[at].second) < key) ++at;
            for (uint32_t k = count; k > at; --k) table[k] = table[k - 1];
            table[at] = FONT_KERNING_PAIR{p.first, p.second, (p.amount + L / 4) / L, 0};
            ++count;
        }
        font->kerning = table;
        font->metrics.kerningCount = count;
    }
    FontPlatformFaceSet(font, opened.release());
    return 0;
}

int PlatformFontDelete(FONT_HANDLE* font) {
    if (font->platform) FontPlatformFaceSet(font, nullptr);
    return 0;
}

int PlatformFontCacheDib(const FONT_CREATE_PARAMS* params, FONT_HANDLE* font, int asyncThread) {
    (void)params;
    (void)asyncThread;
    Platform::GlyphFont* face = FontPlatformFace(font);
    if (font->fontData || !face || !face->BitmapOnly()) return 0;
    // A font without outlines cannot be drawn in grey levels.
    if (font->type & 2u) font->type = (font->type & 1u) ? MX_FONTTYPE_EDGE : MX_FONTTYPE_NORMAL;
    if (!face->PrepareSurface(font->metrics.cellSize)) {
        switch (face->LastFailure()) {
            case Platform::GlyphFailure::DeviceContext: LogPutUtf16(u"デバイスコンテキストの取得に失敗しました\n"); break;
            case Platform::GlyphFailure::Memory: LogPutUtf16(u"メモリの確保に失敗しました in CFont"); break;
            default: LogPutUtf16(u"フォントキャッシュ用の DIB の作成に失敗しました in CFont"); break;
        }
        return -1;
    }
    return 0;
}

int PlatformGlyphRenderBegin(FONT_HANDLE* font) {
    Platform::GlyphFont* face = FontPlatformFace(font);
    if (!face || !face->BeginRender()) {
        LogPutUtf16(u"テキストキャッシュサーフェスのデバイスコンテキストの取得に失敗しました");
        return -1;
    }
    return 0;
}

namespace {

// A font drawn grey at its own size whose hints are made for 1-bit output there: its 1-bit
// glyph at full ink, in the grey form asked for. (The supersampled types stand for a much
// larger size and stay grey.)
bool FontGreyFromMono(const FONT_HANDLE* font, const Platform::GlyphFont& face) {
    return (font->type == MX_FONTTYPE_ANTIALIASING || font->type == MX_FONTTYPE_ANTIALIASING_EDGE) &&
           !face.GreyAtItsSize();
}

// Spreads a 1-bit raster into grey levels 0 and top, with the zero rows before and after
// that the cache's readers may touch.
// False when the buffer cannot be had.
bool FontMonoToGrey(Platform::GlyphImage& image, Platform::GlyphFormat format, std::vector<uint8_t>& buffer) {
    const int32_t pitch = (image.width + 3) & ~3;
    const uint8_t top = format == Platform::GlyphFormat::Gray17 ? 16 : 64;
    if (!TryResize(buffer, size_t(pitch) * size_t(2 * image.height + 2))) return false;
    uint8_t* grey = buffer.data() + size_t(pitch) * size_t(image.height + 1);
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t* row = image.pixels + ptrdiff_t(y) * image.pitch;
        for (int32_t x = 0; x < image.width; ++x)
            if ((row[x >> 3] >> (7 - (x & 7))) & 1) grey[size_t(y) * size_t(pitch) + size_t(x)] = top;
    }
    image.pixels = grey;
    image.pitch = pitch;
    image.raster =
        format == Platform::GlyphFormat::Gray17 ? Platform::GlyphRaster::Gray17 : Platform::GlyphRaster::Gray65;
    return true;
}

}  // namespace

int PlatformGlyphRender(FONT_HANDLE* font, FONT_GLYPH* slot, uint32_t code, uint32_t secondCode, int markChanged) {
    Platform::GlyphFont* face = FontPlatformFace(font);
    if (!face) return -1;
    const bool space = code == 0x20 || code == FontSystemGet().ideographicSpace;
    Platform::GlyphFormat format;
    int form = FontRasterFormFor(font, &format);
    const bool greyFromMono = FontGreyFromMono(font, *face);
    Platform::GlyphImage image;
    if (!face->Render(char32_t(code), char32_t(secondCode), greyFromMono ? Platform::GlyphFormat::Mono : format,
                      image)) {
        FontGlyphFailureLog(face->LastFailure());
        return -1;
    }
    std::vector<uint8_t> spread;
    if (greyFromMono && image.pixels && image.raster == Platform::GlyphRaster::Mono &&
        !FontMonoToGrey(image, format, spread)) {
        FontGlyphFailureLog(Platform::GlyphFailure::Memory);
        return -1;
    }
    if (image.raster == Platform::GlyphRaster::Screen) form = kRasterByteSet;
    if (space) return FontGlyphToCache(font, slot, code, secondCode, 1, form, nullptr, 0, 0, 0, 0, 0, image.advance, 0);
    // An inkless glyph keeps its form, so a supersampled advance is still divided down.
    if (!image.pixels)
        return FontGlyphToCache(font, slot, code, secondCode, 0, form, nullptr, 0, 0, 0, 0, 0, image.advance, 0);
    return FontGlyphToCache(font, slot, code, secondCode, 0, form, image.pixels, image.width, image.height, image.pitch,
                            image.originX, image.topOffset, image.advance, markChanged);
}

int PlatformGlyphRenderEnd(FONT_HANDLE* font) {
    if (Platform::GlyphFont* face = FontPlatformFace(font)) face->EndRender();
    return 0;
}

int PlatformFontTerminate(FONT_HANDLE* font) {
    return PlatformFontDelete(font);
}

int PlatformFontNameCheck(const char16_t* name, int charSetIndex) {
    Platform::GlyphService* glyphs = Platform::Glyphs();
    if (!glyphs) return 0;
    const int32_t charSet = charSetIndex < 0 ? Platform::kCharSetDefault : kFontWindowsCharSets[charSetIndex & 7];
    if (!name || !name[0]) return 0;
    std::vector<Platform::InstalledFont> found;
    if (!glyphs->Enumerate(name, charSet, found)) return -1;
    // The system lists the fonts its own face matching takes for the name (another case, the
    // face's name in another language) under their own spelling: any of them is the face.
    for (const Platform::InstalledFont& f : found)
        if (!f.fullName.empty() && f.fullName[0] != u'@') return 1;
    return 0;
}

}  // namespace MxLib
