// The glyph source over GDI: fonts from CreateFont, metrics from GetTextMetrics, glyphs
// from GetGlyphOutline (by glyph index for characters beyond the first plane and for
// variation sequences), fonts without outlines drawn with TextOut into an 8-bit DIB.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/container_growth.h"
#include "platform/glyphs.h"
#include "platform/windows/native.h"
#include "platform/windows/win_api_table.h"

namespace Platform::Native {

namespace {

const MAT2 kGdiIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// UTF-16 of one character (and its variation selector); returns the unit count.
int GdiPutCode(char32_t code, WCHAR* out) {
    if (code >= 0x10000) {
        out[0] = static_cast<WCHAR>(0xD800 + ((code - 0x10000) >> 10));
        out[1] = static_cast<WCHAR>(0xDC00 + ((code - 0x10000) & 0x3FF));
        return 2;
    }
    out[0] = static_cast<WCHAR>(code);
    return 1;
}

// Uniscribe comes from the table's module; its cache is freed through the same module.
void GdiFreeScriptCache(SCRIPT_CACHE& cache) {
    using FreeCache = HRESULT(WINAPI*)(SCRIPT_CACHE*);
    if (cache == nullptr) return;
    HMODULE module = GetModuleHandleW(L"usp10.dll");
    auto free = module != nullptr ? reinterpret_cast<FreeCache>(reinterpret_cast<void*>(GetProcAddress(module, "ScriptFreeCache"))) : nullptr;
    if (free != nullptr) free(&cache);
    cache = nullptr;
}

// A face name as LOGFONT holds it: at most 31 units.
void GdiCopyFace(const std::u16string& face, WCHAR (&out)[LF_FACESIZE]) {
    const size_t units = std::min<size_t>(face.size(), LF_FACESIZE - 1);
    for (size_t i = 0; i < units; ++i) out[i] = static_cast<WCHAR>(face[i]);
    out[units] = 0;
}

// Names from LOGFONT and ENUMLOGFONTEX: at most LF_FULLFACESIZE (64) units.
std::u16string GdiName(const WCHAR* name) {
    std::u16string out;
    // alloc-ok: at most 64 units, and called only within the bad_alloc handlers of Open and the listing
    for (; *name != 0; ++name) out += static_cast<char16_t>(*name);
    return out;
}

// A device context with the font selected, released on every path out.
class GdiFontDc {
public:
    explicit GdiFontDc(HFONT font) {
        dc_ = WinApi().CreateCompatibleDC(nullptr);
        if (dc_ != nullptr) previous_ = WinApi().SelectObject(dc_, font);
    }
    ~GdiFontDc() {
        if (dc_ == nullptr) return;
        if (previous_ != nullptr) WinApi().SelectObject(dc_, previous_);
        WinApi().DeleteDC(dc_);
    }
    GdiFontDc(const GdiFontDc&) = delete;
    GdiFontDc& operator=(const GdiFontDc&) = delete;
    HDC get() const { return previous_ != nullptr ? dc_ : nullptr; }

private:
    HDC dc_ = nullptr;
    HGDIOBJ previous_ = nullptr;
};

class GdiGlyphFont final : public GlyphFont {
public:
    explicit GdiGlyphFont(HFONT font) : font_(font) {}
    ~GdiGlyphFont() override {
        EndRender();
        if (dib_ != nullptr) WinApi().DeleteObject(dib_);
        WinApi().DeleteObject(font_);
    }

    bool Measure();

    std::u16string FaceName() const override { return face_; }
    FontMetrics Metrics() const override { return metrics_; }
    bool BitmapOnly() const override { return bitmapOnly_; }
    std::vector<KerningPair> KerningPairs() const override;
    std::vector<UnicodeRange> UnicodeRanges() const override;
    bool PrepareSurface(int32_t cellSize) override;
    bool BeginRender() override;
    void EndRender() override;
    bool Render(char32_t code, char32_t secondCode, GlyphFormat format, GlyphImage& out) override;
    GlyphFailure LastFailure() const override { return failure_; }

private:
    bool GlyphIndex(char32_t code, char32_t secondCode, UINT& index);
    bool Fail(GlyphFailure failure) {
        failure_ = failure;
        return false;
    }
    bool RenderOnSurface(char32_t code, char32_t secondCode, GlyphImage& out);

    HFONT font_;
    std::u16string face_;
    FontMetrics metrics_;
    bool bitmapOnly_ = false;
    // The DIB of a font without outlines.
    HBITMAP dib_ = nullptr;
    uint8_t* dibBits_ = nullptr;
    int32_t dibPitch_ = 0;
    int32_t dibSize_ = 0;
    // The glyph context between BeginRender and EndRender.
    HDC dc_ = nullptr;
    HGDIOBJ previousFont_ = nullptr;
    HGDIOBJ previousBitmap_ = nullptr;
    TEXTMETRICW tm_{};
    std::vector<uint8_t> buffer_;
    mutable GlyphFailure failure_ = GlyphFailure::None;
};

bool GdiGlyphFont::Measure() {
    LOGFONTW logFont{};
    if (WinApi().GetObjectW(font_, sizeof(logFont), &logFont) == 0) return false;
    face_ = GdiName(logFont.lfFaceName);  // alloc-ok: at most 32 units, within Open's handler
    GdiFontDc dc(font_);
    if (dc.get() == nullptr) return Fail(GlyphFailure::DeviceContext);
    TEXTMETRICW tm{};
    if (!WinGetTextMetrics(dc.get(), &tm)) return false;
    metrics_.height = tm.tmHeight;
    metrics_.ascent = tm.tmAscent;
    metrics_.descent = tm.tmDescent;
    metrics_.internalLeading = tm.tmInternalLeading;
    metrics_.externalLeading = tm.tmExternalLeading;
    metrics_.averageCharWidth = tm.tmAveCharWidth;
    metrics_.maxCharWidth = tm.tmMaxCharWidth;
    if (face_.empty()) {
        // No face was asked for: the name of the one the system chose.
        WCHAR chosen[LF_FACESIZE] = {};
        // alloc-ok: at most 32 units, within Open's handler
        if (GetTextFaceW(dc.get(), LF_FACESIZE, chosen) > 0) face_ = GdiName(chosen);
    }
    // A font without outlines fails GetGlyphOutline for the space.
    GLYPHMETRICS gm{};
    bitmapOnly_ = WinGetGlyphOutline(dc.get(), 0x20, GGO_BITMAP, &gm, 0, nullptr, &kGdiIdentity) == GDI_ERROR;
    return true;
}

std::vector<KerningPair> GdiGlyphFont::KerningPairs() const {
    failure_ = GlyphFailure::None;
    std::vector<KerningPair> pairs;
    if (WinApi().GetKerningPairsW == nullptr) return pairs;
    GdiFontDc dc(font_);
    if (dc.get() == nullptr) return pairs;
    const DWORD count = WinApi().GetKerningPairsW(dc.get(), 0, nullptr);
    if (count == 0) return pairs;
    // The count is the font's: a table too large to hold fails the font, never the process.
    try {
        std::vector<KERNINGPAIR> raw(count);
        const DWORD got = WinApi().GetKerningPairsW(dc.get(), count, raw.data());
        raw.resize(std::min<DWORD>(got, count));
        pairs.reserve(raw.size());
        for (const KERNINGPAIR& pair : raw)
            pairs.push_back({static_cast<char16_t>(pair.wFirst), static_cast<char16_t>(pair.wSecond), pair.iKernAmount});
    } catch (const std::bad_alloc&) {
        failure_ = GlyphFailure::Memory;
        return {};
    }
    return pairs;
}

std::vector<UnicodeRange> GdiGlyphFont::UnicodeRanges() const {
    std::vector<UnicodeRange> ranges;
    if (WinApi().GetFontUnicodeRanges == nullptr) return ranges;
    GdiFontDc dc(font_);
    if (dc.get() == nullptr) return ranges;
    const DWORD size = WinApi().GetFontUnicodeRanges(dc.get(), nullptr);
    if (size < sizeof(GLYPHSET)) return ranges;
    // The size is the font's: a map too large to hold is a map the system cannot tell.
    std::vector<uint8_t> buffer;
    if (!Platform::TryResize(buffer, size)) return ranges;
    auto* set = reinterpret_cast<GLYPHSET*>(buffer.data());
    if (WinApi().GetFontUnicodeRanges(dc.get(), set) == 0) return ranges;
    const size_t fits = (size - offsetof(GLYPHSET, ranges)) / sizeof(WCRANGE);
    if (!Platform::TryReserve(ranges, std::min<size_t>(set->cRanges, fits))) return ranges;
    for (size_t i = 0; i < std::min<size_t>(set->cRanges, fits); ++i) {
        // alloc-ok: room reserved above
        ranges.push_back({static_cast<char32_t>(set->ranges[i].wcLow), set->ranges[i].cGlyphs});
    }
    return ranges;
}

bool GdiGlyphFont::PrepareSurface(int32_t cellSize) {
    if (!bitmapOnly_) return true;
    failure_ = GlyphFailure::None;
    if (cellSize <= 0 || dc_ != nullptr) return false;
    if (dib_ != nullptr) {
        WinApi().DeleteObject(dib_);
        dib_ = nullptr;
        dibBits_ = nullptr;
    }
    GdiFontDc dc(font_);
    if (dc.get() == nullptr) return Fail(GlyphFailure::DeviceContext);
    // 8 bits per pixel over a grey table: white text on black reads back non-zero on zero.
    std::unique_ptr<uint8_t[]> storage(new (std::nothrow) uint8_t[sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)]());
    if (!storage) return Fail(GlyphFailure::Memory);
    auto* info = reinterpret_cast<BITMAPINFO*>(storage.get());
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = cellSize;
    info->bmiHeader.biHeight = -cellSize;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = 8;
    info->bmiHeader.biCompression = BI_RGB;
    info->bmiHeader.biSizeImage = static_cast<DWORD>(cellSize) * static_cast<DWORD>(cellSize);
    for (int i = 0; i < 256; ++i) {
        info->bmiColors[i].rgbBlue = info->bmiColors[i].rgbGreen = info->bmiColors[i].rgbRed = static_cast<BYTE>(i);
    }
    void* bits = nullptr;
    dib_ = WinApi().CreateDIBSection(dc.get(), info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dib_ == nullptr || bits == nullptr) return false;
    BITMAP bitmap{};
    if (WinApi().GetObjectA(dib_, sizeof(bitmap), &bitmap) == 0) return false;
    dibBits_ = static_cast<uint8_t*>(bits);
    dibPitch_ = bitmap.bmWidthBytes;
    dibSize_ = cellSize;
    return true;
}

bool GdiGlyphFont::BeginRender() {
    if (dc_ != nullptr || (bitmapOnly_ && dib_ == nullptr)) return false;
    dc_ = WinApi().CreateCompatibleDC(nullptr);
    if (dc_ == nullptr) return false;
    previousFont_ = WinApi().SelectObject(dc_, font_);
    if (previousFont_ == nullptr || !WinGetTextMetrics(dc_, &tm_)) {
        EndRender();
        return false;
    }
    if (bitmapOnly_) {
        previousBitmap_ = WinApi().SelectObject(dc_, dib_);
        WinApi().SetTextColor(dc_, RGB(255, 255, 255));
        WinApi().SetBkColor(dc_, RGB(0, 0, 0));
        WinApi().SetBkMode(dc_, OPAQUE);
    }
    return true;
}

void GdiGlyphFont::EndRender() {
    if (dc_ == nullptr) return;
    if (previousFont_ != nullptr) WinApi().SelectObject(dc_, previousFont_);
    if (previousBitmap_ != nullptr) WinApi().SelectObject(dc_, previousBitmap_);
    WinApi().DeleteDC(dc_);
    dc_ = nullptr;
    previousFont_ = nullptr;
    previousBitmap_ = nullptr;
}

bool GdiGlyphFont::GlyphIndex(char32_t code, char32_t secondCode, UINT& index) {
    WCHAR text[8] = {};
    int units = GdiPutCode(code, text);
    if (secondCode == 0) {
        WORD glyphs[2] = {};
        GCP_RESULTSW results{};
        results.lStructSize = sizeof(results);
        results.lpGlyphs = reinterpret_cast<LPWSTR>(glyphs);
        results.nGlyphs = 2;
        if (WinGetCharacterPlacement(dc_, text, units, 0, &results, GCP_GLYPHSHAPE) == 0)
            return Fail(GlyphFailure::CharacterPlacement);
        index = glyphs[0];
        return true;
    }
    units += GdiPutCode(secondCode, text + units);
    if (WinApi().ScriptItemize == nullptr || WinApi().ScriptShape == nullptr) return Fail(GlyphFailure::ScriptFunctions);
    SCRIPT_ITEM items[3] = {};
    int itemCount = 0;
    if (FAILED(WinApi().ScriptItemize(text, units, 2, nullptr, nullptr, items, &itemCount)) || itemCount < 1)
        return Fail(GlyphFailure::ScriptShape);
    SCRIPT_CACHE cache = nullptr;
    WORD glyphs[22] = {};
    WORD clusters[8] = {};
    SCRIPT_VISATTR attributes[22] = {};
    int glyphCount = 0;
    const int itemUnits = items[1].iCharPos - items[0].iCharPos > 0 ? items[1].iCharPos - items[0].iCharPos : units;
    const HRESULT shaped = WinApi().ScriptShape(dc_, &cache, text, std::min(itemUnits, units), 22, &items[0].a, glyphs,
                                                clusters, attributes, &glyphCount);
    GdiFreeScriptCache(cache);
    if (FAILED(shaped) || glyphCount < 1) return Fail(GlyphFailure::ScriptShape);
    index = glyphs[0];
    return true;
}

bool GdiGlyphFont::Render(char32_t code, char32_t secondCode, GlyphFormat format, GlyphImage& out) {
    failure_ = GlyphFailure::None;
    if (dc_ == nullptr) return Fail(GlyphFailure::DeviceContext);
    if (bitmapOnly_) return RenderOnSurface(code, secondCode, out);
    UINT gdiFormat = format == GlyphFormat::Mono ? GGO_BITMAP : format == GlyphFormat::Gray17 ? GGO_GRAY4_BITMAP : GGO_GRAY8_BITMAP;
    UINT character = static_cast<UINT>(code);
    if (code > 0xFFFF || secondCode != 0) {
        UINT index = 0;
        if (!GlyphIndex(code, secondCode, index)) return false;
        gdiFormat |= GGO_GLYPH_INDEX;
        character = index;
    }
    GLYPHMETRICS gm{};
    const DWORD size = WinGetGlyphOutline(dc_, character, gdiFormat, &gm, 0, nullptr, &kGdiIdentity);
    if (size == GDI_ERROR) return Fail(GlyphFailure::GlyphOutline);
    out = GlyphImage{};  // alloc-ok: a plain structure
    out.raster = format == GlyphFormat::Mono ? GlyphRaster::Mono : format == GlyphFormat::Gray17 ? GlyphRaster::Gray17 : GlyphRaster::Gray65;
    out.advance = gm.gmCellIncX;
    if (size == 0) return true;  // no ink: an advance only
    const int32_t width = static_cast<int32_t>(gm.gmBlackBoxX);
    const int32_t rowBytes = format == GlyphFormat::Mono ? (width + 7) / 8 : width;
    const int32_t pitch = (rowBytes + 3) & ~3;
    if (pitch <= 0) return true;
    const int32_t rows = static_cast<int32_t>(size / static_cast<DWORD>(pitch));
    // rows + 1 zero rows before the image and one after, for the cache's readers. The size
    // follows the font's height, which the game picks.
    const size_t before = static_cast<size_t>(pitch) * static_cast<size_t>(rows + 1);
    buffer_.clear();
    if (!Platform::TryResize(buffer_, before + size + static_cast<size_t>(pitch))) {
        buffer_.shrink_to_fit();
        return Fail(GlyphFailure::Memory);
    }
    uint8_t* image = buffer_.data() + before;
    if (WinGetGlyphOutline(dc_, character, gdiFormat, &gm, size, image, &kGdiIdentity) == GDI_ERROR)
        return Fail(GlyphFailure::GlyphOutline);
    if (rows <= 0 ||
        std::all_of(image, image + static_cast<ptrdiff_t>(pitch) * rows, [](uint8_t b) { return b == 0; })) {
        return true;  // a blank box (spaces in some fonts) counts as no ink
    }
    out.pixels = image;
    out.width = width;
    out.height = rows;
    out.pitch = pitch;
    out.originX = gm.gmptGlyphOrigin.x;
    out.topOffset = tm_.tmAscent - gm.gmptGlyphOrigin.y;
    return true;
}

bool GdiGlyphFont::RenderOnSurface(char32_t code, char32_t secondCode, GlyphImage& out) {
    WCHAR text[8] = {};
    int units = GdiPutCode(code, text);
    if (secondCode != 0) units += GdiPutCode(secondCode, text + units);
    SIZE extent{};
    if (!WinGetTextExtentPoint32(dc_, text, units, &extent)) return false;
    if (!WinTextOut(dc_, 0, 0, text, units)) return false;
    GdiFlush();
    out = GlyphImage{};  // alloc-ok: a plain structure
    out.raster = GlyphRaster::Screen;
    out.pixels = dibBits_;
    // The DIB is one cell: a wider or taller extent is read only as far as it reaches.
    out.width = std::clamp<int32_t>(extent.cx, 0, dibSize_);
    out.height = std::clamp<int32_t>(extent.cy, 0, dibSize_);
    out.pitch = dibPitch_;
    out.advance = extent.cx;
    return true;
}

struct GdiEnumContext {
    std::vector<InstalledFont>* out;
    bool outOfMemory = false;
};

int CALLBACK GdiEnumFace(const LOGFONTW* logFont, const TEXTMETRICW*, DWORD fontType, LPARAM user) {
    const auto* font = reinterpret_cast<const ENUMLOGFONTEXW*>(logFont);
    auto* context = reinterpret_cast<GdiEnumContext*>(user);
    // No exception may cross the system's enumeration: memory that runs out stops it.
    try {
        InstalledFont entry;
        entry.fullName = GdiName(font->elfFullName);
        entry.familyName = GdiName(font->elfLogFont.lfFaceName);
        entry.trueType = (fontType & TRUETYPE_FONTTYPE) != 0;
        // The script name is in the system's language; the character set says it anywhere.
        const std::u16string script = GdiName(font->elfScript);
        entry.japaneseScript = font->elfLogFont.lfCharSet == SHIFTJIS_CHARSET || script == u"\u65E5\u672C\u8A9E" || script == u"\u65E5\u6587";
        context->out->push_back(std::move(entry));
        return 1;
    } catch (const std::bad_alloc&) {
        context->outOfMemory = true;
        return 0;
    }
}

class GdiGlyphs final : public GlyphService {
public:
    std::unique_ptr<GlyphFont> Open(const FontRequest& request) override {
        if (request.failure != nullptr) *request.failure = GlyphFailure::None;
        // Height 0 asks the system for its default height.
        if (request.height < 0) return nullptr;
        WinApiEnsure();
        WCHAR face[LF_FACESIZE] = {};
        GdiCopyFace(request.face, face);
        HFONT font = WinCreateFont(request.height, 0, 0, 0, request.weight, request.italic ? TRUE : FALSE, FALSE, FALSE,
                                   static_cast<DWORD>(request.charSet), OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                   NONANTIALIASED_QUALITY, FIXED_PITCH, face);
        if (font == nullptr) return nullptr;
        std::unique_ptr<GdiGlyphFont> glyphFont(new (std::nothrow) GdiGlyphFont(font));
        if (glyphFont == nullptr) {
            WinApi().DeleteObject(font);
            if (request.failure != nullptr) *request.failure = GlyphFailure::Memory;
            return nullptr;
        }
        bool measured = false;
        try {
            measured = glyphFont->Measure();
        } catch (const std::bad_alloc&) {
            if (request.failure != nullptr) *request.failure = GlyphFailure::Memory;
            return nullptr;
        }
        if (!measured) {
            if (request.failure != nullptr) *request.failure = glyphFont->LastFailure();
            return nullptr;
        }
        return glyphFont;
    }

    bool Enumerate(const std::u16string& face, int32_t charSet, std::vector<InstalledFont>& out) override {
        WinApiEnsure();
        LOGFONTW filter{};
        filter.lfCharSet = static_cast<BYTE>(charSet < 0 ? DEFAULT_CHARSET : charSet);
        GdiCopyFace(face, filter.lfFaceName);
        HDC screen = WinApi().GetDC(nullptr);
        if (screen == nullptr) return false;
        const size_t before = out.size();
        GdiEnumContext context{&out};
        const int result = WinEnumFontFamiliesEx(screen, &filter, &GdiEnumFace, reinterpret_cast<LPARAM>(&context), 0);
        WinApi().ReleaseDC(nullptr, screen);
        if (context.outOfMemory) {
            // A list cut short is no list: what it added is dropped.
            out.erase(out.begin() + static_cast<ptrdiff_t>(before), out.end());
            return false;
        }
        return result != -1;
    }

    bool AddPrivateFont(const std::string& path) override {
        if (path.empty()) return false;
        // The path is the game's: one too long to hold is a file that cannot be added.
        std::wstring wide;
        // alloc-ok: grown through TryGrow, which refuses the file
        if (!Platform::TryGrow((path.size() + 1) * sizeof(wchar_t), [&] { wide = WidenPath(path); })) return false;
        return AddFontResourceExW(wide.c_str(), FR_PRIVATE, nullptr) > 0;
    }

    bool RemovePrivateFont(const std::string& path) override {
        if (path.empty()) return false;
        std::wstring wide;
        // alloc-ok: grown through TryGrow, which refuses the file
        if (!Platform::TryGrow((path.size() + 1) * sizeof(wchar_t), [&] { wide = WidenPath(path); })) return false;
        return RemoveFontResourceExW(wide.c_str(), FR_PRIVATE, nullptr) != FALSE;
    }
};

}  // namespace

}  // namespace Platform::Native

namespace Platform {

GlyphService* NativeGlyphs() {
    static Native::GdiGlyphs glyphs;
    return &glyphs;
}

}  // namespace Platform
