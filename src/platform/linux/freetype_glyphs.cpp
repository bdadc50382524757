// The glyph source over fontconfig (matching and listing) and FreeType (metrics and
// rasters), filling what GDI would: cell-height sizing, TEXTMETRIC-like metrics, 1-bit and
// grey rasters quantised to 17 or 65 levels, synthetic bold and slant, 'kern' pairs.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GASP_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/container_growth.h"
#include "platform/glyphs.h"

namespace Platform::Native {

namespace {

// The face aliases (data/fonts/aliases.conf), loaded over the system's configuration.
const char kFtFontAliases[] =
#include "font_aliases.inc"
    ;

std::string FtToUtf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        char units[4];
        size_t count = 0;
        if (c < 0x80) {
            units[count++] = static_cast<char>(c);
        } else if (c < 0x800) {
            units[count++] = static_cast<char>(0xC0 | (c >> 6));
            units[count++] = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            units[count++] = static_cast<char>(0xE0 | (c >> 12));
            units[count++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            units[count++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            units[count++] = static_cast<char>(0xF0 | (c >> 18));
            units[count++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            units[count++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            units[count++] = static_cast<char>(0x80 | (c & 0x3F));
        }
        // alloc-ok: called only within the bad_alloc handlers of Open and Enumerate
        out.append(units, count);
    }
    return out;
}

std::u16string FtToUtf16(const FcChar8* utf8) {
    std::u16string out;
    if (utf8 == nullptr) return out;
    const int length = static_cast<int>(std::strlen(reinterpret_cast<const char*>(utf8)));
    const FcChar8* p = utf8;
    int left = length;
    while (left > 0) {
        FcChar32 c = 0;
        const int used = FcUtf8ToUcs4(p, &c, left);
        if (used <= 0) break;
        p += used;
        left -= used;
        char16_t units[2] = {static_cast<char16_t>(c), 0};
        size_t count = 1;
        if (c >= 0x10000) {
            units[0] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            units[count++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        out.append(units, count);  // alloc-ok: called only within the handlers of Open and Enumerate
    }
    return out;
}

// The language a Windows character set asks for; null for sets that ask for none.
const char* FtLanguageOf(int32_t charSet) {
    switch (charSet) {
        case kCharSetAnsi: return "en";
        case kCharSetShiftJis: return "ja";
        case kCharSetHangul: return "ko";
        case kCharSetGb2312: return "zh-cn";
        case kCharSetBig5: return "zh-tw";
        default: return nullptr;
    }
}

int64_t FtRoundDiv(int64_t value, int64_t divisor) {
    return value >= 0 ? (value + divisor / 2) / divisor : -((-value + divisor / 2) / divisor);
}

// Family names compare as fontconfig compares them: without blanks, in any case.
bool FtSameFamily(const std::string& a, const std::string& b) {
    auto squeezed = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            if (c != ' ') out += c;  // alloc-ok: called only within the handlers of Open and Enumerate
        }
        return out;
    };
    return FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(squeezed(a).c_str()),
                              reinterpret_cast<const FcChar8*>(squeezed(b).c_str())) == 0;
}

uint16_t FtBigU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

struct FcPatternFree {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using FcPatternHolder = std::unique_ptr<FcPattern, FcPatternFree>;

struct FcFontSetFree {
    void operator()(FcFontSet* fonts) const { FcFontSetDestroy(fonts); }
};

// FreeType's library; faces keep it alive, and making or dropping a face takes its lock.
struct FtLibrary {
    FT_Library library = nullptr;
    std::mutex lock;
    ~FtLibrary() {
        if (library != nullptr) FT_Done_FreeType(library);
    }
};

// Far more than any sound font holds (a format-0 subtable has at most 65535 pairs).
constexpr uint64_t kMaxKerningPairs = uint64_t{1} << 22;

class FtGlyphFont final : public GlyphFont {
public:
    FtGlyphFont(std::shared_ptr<FtLibrary> library, FT_Face face) : library_(std::move(library)), face_(face) {}
    ~FtGlyphFont() override {
        std::lock_guard<std::mutex> hold(library_->lock);
        FT_Done_Face(face_);
    }

    bool Size(const FontRequest& request, bool embolden, bool oblique, std::u16string faceName);
    void MarkStandIn() { standIn_ = true; }

    std::u16string FaceName() const override { return faceName_; }
    FontMetrics Metrics() const override { return metrics_; }
    bool BitmapOnly() const override { return !FT_IS_SCALABLE(face_); }
    bool GreyAtItsSize() const override {
        // A face standing in for one the system lacks was not hinted for the size asked: its
        // 1-bit hints can merge the strokes the asked face keeps apart.
        return standIn_ || HintedForGrey();
    }
    std::vector<KerningPair> KerningPairs() const override;
    std::vector<UnicodeRange> UnicodeRanges() const override;
    bool PrepareSurface(int32_t cellSize) override;
    bool BeginRender() override { return !BitmapOnly() || !surface_.empty(); }
    void EndRender() override {}
    bool Render(char32_t code, char32_t secondCode, GlyphFormat format, GlyphImage& out) override;
    GlyphFailure LastFailure() const override { return failure_; }

private:
    bool Fail(GlyphFailure failure) {
        failure_ = failure;
        return false;
    }
    bool HintedForGrey() const {
        const FT_Int gasp = FT_Get_Gasp(face_, static_cast<FT_UInt>(ppem_));
        return gasp == FT_GASP_NO_TABLE || (gasp & FT_GASP_DO_GRAY) != 0;
    }
    std::vector<KerningPair> ReadKerningPairs() const;
    bool RenderOnSurface(const FT_Bitmap& bitmap, int32_t left, int32_t top, int32_t advance, GlyphImage& out);

    std::shared_ptr<FtLibrary> library_;
    FT_Face face_;
    std::u16string faceName_;
    FontMetrics metrics_;
    int32_t ppem_ = 0;
    bool standIn_ = false;
    bool embolden_ = false;
    bool oblique_ = false;
    std::vector<uint8_t> buffer_;
    std::vector<uint8_t> surface_;
    int32_t surfaceSize_ = 0;
    int32_t surfacePitch_ = 0;
    mutable GlyphFailure failure_ = GlyphFailure::None;
};

// The cell-height rule: the font is scaled so that its Windows ascent plus descent fills
// the asked height, at a whole number of pixels per em, as GDI does for a positive height.
bool FtGlyphFont::Size(const FontRequest& request, bool embolden, bool oblique, std::u16string faceName) {
    faceName_ = std::move(faceName);  // alloc-ok: a move
    embolden_ = embolden && FT_IS_SCALABLE(face_);
    oblique_ = oblique && FT_IS_SCALABLE(face_);
    const int32_t height = std::max<int32_t>(request.height, 1);
    if (!FT_IS_SCALABLE(face_)) {
        if (face_->num_fixed_sizes <= 0) return false;
        int best = 0;
        for (int i = 1; i < face_->num_fixed_sizes; ++i) {
            if (std::abs(face_->available_sizes[i].height - height) <
                std::abs(face_->available_sizes[best].height - height))
                best = i;
        }
        if (FT_Select_Size(face_, best) != 0) return false;
        const FT_Size_Metrics& sm = face_->size->metrics;
        metrics_.ascent = static_cast<int32_t>(sm.ascender >> 6);
        metrics_.descent = static_cast<int32_t>(-sm.descender >> 6);
        metrics_.height = metrics_.ascent + metrics_.descent;
        metrics_.maxCharWidth = static_cast<int32_t>(sm.max_advance >> 6);
        metrics_.averageCharWidth = std::max<int32_t>(metrics_.maxCharWidth / 2, 1);
        ppem_ = sm.y_ppem;
        metrics_.internalLeading = std::max<int32_t>(metrics_.height - ppem_, 0);
        return metrics_.height > 0;
    }
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face_, FT_SFNT_HHEA));
    const int64_t units = face_->units_per_EM > 0 ? face_->units_per_EM : 1000;
    int64_t winAscent = face_->ascender;
    int64_t winDescent = -static_cast<int64_t>(face_->descender);
    if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        winAscent = os2->usWinAscent;
        winDescent = os2->usWinDescent;
    }
    const int64_t total = winAscent + winDescent > 0 ? winAscent + winDescent : units;
    ppem_ = static_cast<int32_t>(std::max<int64_t>(FtRoundDiv(int64_t{height} * units, total), 1));
    if (FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(ppem_)) != 0) return false;
    const int32_t ascent = static_cast<int32_t>(std::clamp<int64_t>(FtRoundDiv(winAscent * ppem_, units), 0, height));
    metrics_.height = height;
    metrics_.ascent = ascent;
    metrics_.descent = height - ascent;
    metrics_.internalLeading = std::max<int32_t>(height - ppem_, 0);
    int64_t lineGap = 0, maxAdvance = units;
    if (hhea != nullptr) {
        const int64_t hheaSpan = int64_t{hhea->Ascender} - hhea->Descender;
        lineGap = std::max<int64_t>(0, hhea->Line_Gap - (total - hheaSpan));
        maxAdvance = hhea->advance_Width_Max;
    }
    metrics_.externalLeading = static_cast<int32_t>(FtRoundDiv(lineGap * ppem_, units));
    metrics_.maxCharWidth = static_cast<int32_t>(FtRoundDiv(maxAdvance * ppem_, units));
    metrics_.averageCharWidth = os2 != nullptr && os2->version != 0xFFFF && os2->xAvgCharWidth > 0
                                    ? static_cast<int32_t>(FtRoundDiv(int64_t{os2->xAvgCharWidth} * ppem_, units))
                                    : std::max<int32_t>(metrics_.maxCharWidth / 2, 1);
    if (embolden_) {
        // FreeType widens a synthetic bold glyph by ppem / 24.
        const int32_t extra = (ppem_ + 23) / 24;
        metrics_.maxCharWidth += extra;
        metrics_.averageCharWidth += extra;
    }
    return true;
}

std::vector<KerningPair> FtGlyphFont::KerningPairs() const {
    failure_ = GlyphFailure::None;
    // The sizes come from the font file: a table too large to hold fails the font, never
    // the process.
    try {
        return ReadKerningPairs();
    } catch (const std::bad_alloc&) {
        failure_ = GlyphFailure::Memory;
        return {};
    }
}

std::vector<KerningPair> FtGlyphFont::ReadKerningPairs() const {
    std::vector<KerningPair> pairs;
    FT_ULong length = 0;
    if (!FT_IS_SFNT(face_) || FT_Load_Sfnt_Table(face_, TTAG_kern, 0, nullptr, &length) != 0 || length < 4)
        return pairs;
    // alloc-ok: called only within the bad_alloc handler of KerningPairs
    std::vector<uint8_t> table(length);
    if (FT_Load_Sfnt_Table(face_, TTAG_kern, 0, table.data(), &length) != 0) return pairs;
    if (FtBigU16(table.data()) != 0) return pairs;  // only the Windows form, as GDI reads

    // Glyphs back to the characters (of the first plane) that map to them.
    std::unordered_multimap<FT_UInt, char16_t> chars;
    FT_UInt glyph = 0;
    for (FT_ULong c = FT_Get_First_Char(face_, &glyph); glyph != 0 && c <= 0xFFFF;
         c = FT_Get_Next_Char(face_, c, &glyph)) {
        // alloc-ok: called only within the bad_alloc handler of KerningPairs
        chars.emplace(glyph, static_cast<char16_t>(c));
    }
    const int64_t scale = face_->size->metrics.x_scale;
    const size_t tables = FtBigU16(table.data() + 2);
    // Each pair of glyphs gives a pair for every two characters mapped to them: a damaged
    // map that sends thousands of characters to one glyph would ask for billions.
    uint64_t expanded = 0;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            if (expanded > kMaxKerningPairs) throw std::bad_alloc();
            // alloc-ok: called only within the bad_alloc handler of KerningPairs
            pairs.reserve(static_cast<size_t>(expanded));
        }
        size_t offset = 4;
        for (size_t t = 0; t < tables && offset + 6 <= length; ++t) {
            const size_t subLength = FtBigU16(table.data() + offset + 2);
            const uint16_t coverage = FtBigU16(table.data() + offset + 4);
            // Format 0, horizontal, kerning values (not minimums), not cross-stream.
            if ((coverage >> 8) == 0 && (coverage & 0x7) == 0x1 && offset + 14 <= length) {
                const size_t count = FtBigU16(table.data() + offset + 6);
                // The stored length overflows 16 bits in big tables: trust the table's end.
                const size_t fits = (length - offset - 14) / 6;
                const uint8_t* p = table.data() + offset + 14;
                for (size_t i = 0; i < std::min(count, fits); ++i, p += 6) {
                    const FT_UInt left = FtBigU16(p), right = FtBigU16(p + 2);
                    const int64_t value = static_cast<int16_t>(FtBigU16(p + 4));
                    // Scaled to 26.6 and rounded as FreeType rounds kerning.
                    const int32_t amount = static_cast<int32_t>((value * scale + (int64_t{1} << 21)) >> 22);
                    if (pass == 0) {
                        expanded += uint64_t{chars.count(left)} * chars.count(right);
                        continue;
                    }
                    auto firsts = chars.equal_range(left);
                    auto seconds = chars.equal_range(right);
                    for (auto a = firsts.first; a != firsts.second; ++a) {
                        for (auto b = seconds.first; b != seconds.second; ++b)
                            // alloc-ok: called only within the bad_alloc handler of KerningPairs
                            pairs.push_back({a->second, b->second, amount});
                    }
                }
            }
            if (subLength < 6) break;
            offset += subLength;
        }
    }
    return pairs;
}

std::vector<UnicodeRange> FtGlyphFont::UnicodeRanges() const {
    // The map comes from the font file: one too large to hold is a map the system cannot tell.
    try {
        std::vector<UnicodeRange> ranges;
        FT_UInt glyph = 0;
        for (FT_ULong c = FT_Get_First_Char(face_, &glyph); glyph != 0; c = FT_Get_Next_Char(face_, c, &glyph)) {
            if (!ranges.empty() && ranges.back().low + ranges.back().count == c) {
                ++ranges.back().count;
            } else {
                ranges.push_back({static_cast<char32_t>(c), 1});
            }
        }
        return ranges;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

bool FtGlyphFont::PrepareSurface(int32_t cellSize) {
    if (!BitmapOnly()) return true;
    failure_ = GlyphFailure::None;
    if (cellSize <= 0) return false;
    surface_.clear();
    if (!Platform::TryResize(surface_, static_cast<size_t>((cellSize + 3) & ~3) * static_cast<size_t>(cellSize)))
        return Fail(GlyphFailure::Memory);
    surfaceSize_ = cellSize;
    surfacePitch_ = (cellSize + 3) & ~3;
    return true;
}

bool FtGlyphFont::Render(char32_t code, char32_t secondCode, GlyphFormat format, GlyphImage& out) {
    FT_UInt index = secondCode != 0 ? FT_Face_GetCharVariantIndex(face_, code, secondCode) : 0;
    if (index == 0) index = FT_Get_Char_Index(face_, code);  // 0: the font's missing glyph, as GDI draws it
    const bool mono = format == GlyphFormat::Mono;
    FT_Int32 flags = FT_LOAD_DEFAULT;
    if (mono) flags |= FT_LOAD_TARGET_MONO;
    // A stand-in drawn grey where its hints are made for 1-bit output: those hints can
    // squash an underscore to no rows there, and FreeType's own hinter keeps it a line.
    if (!mono && standIn_ && !HintedForGrey()) flags |= FT_LOAD_FORCE_AUTOHINT;
    if (embolden_ || oblique_) flags |= FT_LOAD_NO_BITMAP;
    failure_ = GlyphFailure::None;
    if (FT_Load_Glyph(face_, index, flags) != 0) return Fail(GlyphFailure::GlyphOutline);
    FT_GlyphSlot slot = face_->glyph;
    if (embolden_) FT_GlyphSlot_Embolden(slot);
    if (oblique_) FT_GlyphSlot_Oblique(slot);
    if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
        FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) {
        return Fail(GlyphFailure::GlyphOutline);
    }
    const FT_Bitmap& bitmap = slot->bitmap;
    out = GlyphImage{};  // alloc-ok: a plain structure
    out.advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
    if (BitmapOnly()) return RenderOnSurface(bitmap, slot->bitmap_left, slot->bitmap_top, out.advance, out);
    out.raster = mono ? GlyphRaster::Mono : format == GlyphFormat::Gray17 ? GlyphRaster::Gray17 : GlyphRaster::Gray65;
    const int32_t width = static_cast<int32_t>(bitmap.width);
    const int32_t rows = static_cast<int32_t>(bitmap.rows);
    if (width <= 0 || rows <= 0 || bitmap.buffer == nullptr) return true;  // no ink: an advance only
    if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
        return Fail(GlyphFailure::GlyphOutline);

    const int32_t rowBytes = mono ? (width + 7) / 8 : width;
    const int32_t pitch = (rowBytes + 3) & ~3;
    // rows + 1 zero rows before the image and one after, for the cache's readers.
    // The size follows the font's height, which the game picks.
    buffer_.clear();
    if (!Platform::TryResize(buffer_, static_cast<size_t>(pitch) * static_cast<size_t>(2 * rows + 2)))
        return Fail(GlyphFailure::Memory);
    uint8_t* image = buffer_.data() + static_cast<size_t>(pitch) * static_cast<size_t>(rows + 1);
    const int32_t top = format == GlyphFormat::Gray17 ? 16 : 64;
    const int32_t grays = std::max<int32_t>(bitmap.num_grays, 2) - 1;
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* src = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
        uint8_t* dst = image + static_cast<size_t>(pitch) * static_cast<size_t>(y);
        for (int32_t x = 0; x < width; ++x) {
            int32_t level = 0;  // 0 to top for grey, 0 or 1 for mono
            if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
                const bool on = (src[x >> 3] >> (7 - (x & 7))) & 1;
                level = on ? (mono ? 1 : top) : 0;
            } else {
                level = mono ? (src[x] * 2 > grays ? 1 : 0) : (src[x] * top + grays / 2) / grays;
            }
            if (mono) {
                if (level != 0) dst[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
            } else {
                dst[x] = static_cast<uint8_t>(level);
            }
        }
    }
    // A blank raster (some fonts give spaces a box) counts as no ink, as GDI reports it.
    if (std::all_of(image, image + static_cast<ptrdiff_t>(pitch) * rows, [](uint8_t b) { return b == 0; })) return true;
    out.pixels = image;
    out.width = width;
    out.height = rows;
    out.pitch = pitch;
    out.originX = slot->bitmap_left;
    out.topOffset = metrics_.ascent - slot->bitmap_top;
    return true;
}

// A font without outlines draws its cell onto the surface's top-left corner, ink
// non-zero on a zero background, as text drawn onto a bitmap.
bool FtGlyphFont::RenderOnSurface(const FT_Bitmap& bitmap, int32_t left, int32_t top, int32_t advance,
                                  GlyphImage& out) {
    if (surface_.empty()) return false;
    std::fill(surface_.begin(), surface_.end(), uint8_t{0});
    const int32_t originY = metrics_.ascent - top;
    for (int32_t y = 0; y < static_cast<int32_t>(bitmap.rows); ++y) {
        const int32_t sy = originY + y;
        if (sy < 0 || sy >= surfaceSize_) continue;
        const uint8_t* src = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
        for (int32_t x = 0; x < static_cast<int32_t>(bitmap.width); ++x) {
            const int32_t sx = left + x;
            if (sx < 0 || sx >= surfaceSize_) continue;
            const bool on = bitmap.pixel_mode == FT_PIXEL_MODE_MONO   ? ((src[x >> 3] >> (7 - (x & 7))) & 1) != 0
                            : bitmap.pixel_mode == FT_PIXEL_MODE_GRAY ? src[x] != 0
                                                                      : false;
            if (on)
                surface_[static_cast<size_t>(sy) * static_cast<size_t>(surfacePitch_) + static_cast<size_t>(sx)] = 255;
        }
    }
    out.raster = GlyphRaster::Screen;
    out.pixels = surface_.data();
    out.width = std::clamp<int32_t>(advance, 0, surfaceSize_);
    out.height = std::clamp<int32_t>(metrics_.height, 0, surfaceSize_);
    out.pitch = surfacePitch_;
    return true;
}

class FreeTypeGlyphs final : public GlyphService {
public:
    ~FreeTypeGlyphs() override {
        if (config_ != nullptr) FcConfigDestroy(config_);
    }
    std::unique_ptr<GlyphFont> Open(const FontRequest& request) override;
    // Open's work; throws std::bad_alloc when the memory cannot be had.
    std::unique_ptr<GlyphFont> OpenFont(const FontRequest& request);
    bool Enumerate(const std::u16string& face, int32_t charSet, std::vector<InstalledFont>& out) override;
    bool AddPrivateFont(const std::string& path) override;
    bool RemovePrivateFont(const std::string& path) override;

private:
    bool Start();
    // The best installed font for family (any when empty) and the request's style and set.
    FcPattern* Match(const std::string& family, const FontRequest& request);
    std::string AliasTarget(const std::string& family);
    bool ListInto(FcPattern* pattern, const std::u16string& reportAs, std::vector<InstalledFont>& out);

    std::mutex startLock_;
    // The application fonts change the set that matching and listing read, possibly on a
    // loader thread.
    std::mutex configLock_;
    // Files added as application fonts, in order, one entry per add.
    std::vector<std::string> privateFonts_;
    bool started_ = false;
    FcConfig* config_ = nullptr;
    std::shared_ptr<FtLibrary> library_;
};

bool FreeTypeGlyphs::Start() {
    std::lock_guard<std::mutex> hold(startLock_);
    if (started_) return config_ != nullptr && library_ != nullptr;
    started_ = true;
    auto library = std::make_shared<FtLibrary>();
    if (FT_Init_FreeType(&library->library) != 0) {
        library->library = nullptr;
        return false;
    }
    FcConfig* config = FcInitLoadConfig();
    if (config == nullptr) return false;
    FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kFtFontAliases), FcFalse);
    if (!FcConfigBuildFonts(config)) {
        FcConfigDestroy(config);
        return false;
    }
    config_ = config;
    library_ = std::move(library);
    return true;
}

FcPattern* FreeTypeGlyphs::Match(const std::string& family, const FontRequest& request) {
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return nullptr;
    if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(std::clamp<int32_t>(request.weight, 1, 1000)));
    FcPatternAddInteger(pattern, FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    if (const char* language = FtLanguageOf(request.charSet)) {
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(language));
    }
    FcConfigSubstitute(config_, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config_, pattern, &result);
    FcPatternDestroy(pattern);
    return match;
}

// A font asked at height 0 gets GDI's default cell height: CreateFontW makes it 16 pixels high,
// with the metrics of an explicit 16. A negative height is refused, as on Windows.
constexpr int32_t kFtDefaultCellHeight = 16;

std::unique_ptr<GlyphFont> FreeTypeGlyphs::Open(const FontRequest& asked) {
    if (asked.failure != nullptr) *asked.failure = GlyphFailure::None;
    if (asked.height < 0 || !Start()) return nullptr;
    // The face name is the game's: a name too long to hold fails the font, never the process.
    try {
        return OpenFont(asked);
    } catch (const std::bad_alloc&) {
        if (asked.failure != nullptr) *asked.failure = GlyphFailure::Memory;
        return nullptr;
    }
}

std::unique_ptr<GlyphFont> FreeTypeGlyphs::OpenFont(const FontRequest& asked) {
    FontRequest request = asked;  // alloc-ok: within Open's bad_alloc handler
    if (request.height == 0) request.height = kFtDefaultCellHeight;
    std::lock_guard<std::mutex> hold(configLock_);
    const std::string family = FtToUtf8(request.face);  // alloc-ok: within Open's bad_alloc handler
    FcPatternHolder match(Match(family, request));
    if (match == nullptr) return nullptr;
    // As GDI weighs the character set above the face: a face without the set's language
    // gives way to the best face that has it.
    const char* language = FtLanguageOf(request.charSet);
    FcLangSet* languages = nullptr;
    if (language != nullptr && !family.empty() &&
        FcPatternGetLangSet(match.get(), FC_LANG, 0, &languages) == FcResultMatch &&
        FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>(language)) == FcLangDifferentLang) {
        if (FcPattern* other = Match({}, request)) match.reset(other);
    }

    FcChar8* file = nullptr;
    FcChar8* matchedFamily = nullptr;
    int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) return nullptr;
    FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
    FcPatternGetInteger(match.get(), FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(match.get(), FC_SLANT, 0, &slant);
    FcPatternGetString(match.get(), FC_FAMILY, 0, &matchedFamily);
    FT_Face face = nullptr;
    FT_Error error = 0;
    {
        std::lock_guard<std::mutex> hold(library_->lock);
        error = FT_New_Face(library_->library, reinterpret_cast<const char*>(file), index, &face);
    }
    if (error != 0) return nullptr;
    std::unique_ptr<FtGlyphFont> font(new (std::nothrow) FtGlyphFont(library_, face));
    if (font == nullptr) {
        std::lock_guard<std::mutex> hold(library_->lock);
        FT_Done_Face(face);
        throw std::bad_alloc();
    }
    // As GDI reports the face it was asked for; the system's choice when none was.
    // alloc-ok: within Open's bad_alloc handler
    std::u16string name = request.face.empty() ? FtToUtf16(matchedFamily) : request.face;
    // fontconfig's own rules mark a regular face matched for bold (and call it bold).
    FcBool synthetic = FcFalse;
    FcPatternGetBool(match.get(), FC_EMBOLDEN, 0, &synthetic);
    const bool embolden = request.weight >= 600 && (weight < FC_WEIGHT_DEMIBOLD || synthetic == FcTrue);
    FcMatrix* shear = nullptr;
    const bool sheared = FcPatternGetMatrix(match.get(), FC_MATRIX, 0, &shear) == FcResultMatch && shear->xy != 0;
    const bool oblique = request.italic && (slant == FC_SLANT_ROMAN || sheared);
    bool own = family.empty();
    FcChar8* other = nullptr;
    for (int k = 0; !own && FcPatternGetString(match.get(), FC_FAMILY, k, &other) == FcResultMatch; ++k)
        own = FtSameFamily(reinterpret_cast<const char*>(other), family);  // alloc-ok: within Open's handler
    if (!own) font->MarkStandIn();
    if (!font->Size(request, embolden, oblique, std::move(name))) return nullptr;
    return font;
}

// The family an alias of the configuration prefers to family; empty when none does.
std::string FreeTypeGlyphs::AliasTarget(const std::string& family) {
    auto substituted = [this](const char* name) {
        std::vector<std::string> families;
        FcPatternHolder pattern(FcPatternCreate());
        if (pattern == nullptr) return families;
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name));
        FcConfigSubstitute(config_, pattern.get(), FcMatchPattern);
        FcChar8* value = nullptr;
        for (int i = 0; FcPatternGetString(pattern.get(), FC_FAMILY, i, &value) == FcResultMatch; ++i) {
            // alloc-ok: called only within Enumerate's bad_alloc handler
            families.emplace_back(reinterpret_cast<const char*>(value));
        }
        return families;
    };
    // Only a rule for this very name puts families before it.
    const std::vector<std::string> own = substituted(family.c_str());  // alloc-ok: within Enumerate's handler
    if (own.empty() || FtSameFamily(own.front(), family)) return {};
    return own.front();
}

bool FreeTypeGlyphs::ListInto(FcPattern* pattern, const std::u16string& reportAs, std::vector<InstalledFont>& out) {
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FULLNAME, FC_STYLE, FC_LANG, FC_SCALABLE, FC_FONTFORMAT,
                                            FC_FILE, FC_INDEX, static_cast<char*>(nullptr));
    if (objects == nullptr) return false;
    const std::unique_ptr<FcFontSet, FcFontSetFree> fonts(FcFontList(config_, pattern, objects));
    FcObjectSetDestroy(objects);
    if (fonts == nullptr) return false;
    for (int i = 0; i < fonts->nfont; ++i) {
        FcPattern* font = fonts->fonts[i];
        InstalledFont entry;
        FcChar8* value = nullptr;
        int which = 0;  // the family (and full name) in the asked spelling's language
        if (!reportAs.empty()) {
            const std::string asked = FtToUtf8(reportAs);  // alloc-ok: within Enumerate's handler
            for (int k = 0; FcPatternGetString(font, FC_FAMILY, k, &value) == FcResultMatch; ++k) {
                if (FtSameFamily(reinterpret_cast<const char*>(value), asked)) which = k;
            }
        }
        if (FcPatternGetString(font, FC_FAMILY, which, &value) == FcResultMatch) entry.familyName = FtToUtf16(value);
        if (FcPatternGetString(font, FC_FULLNAME, which, &value) == FcResultMatch ||
            FcPatternGetString(font, FC_FULLNAME, 0, &value) == FcResultMatch) {
            entry.fullName = FtToUtf16(value);
        } else {
            entry.fullName = entry.familyName;
        }
        if (!reportAs.empty()) {
            // A name asked for stands for its font, as the system's list shows it.
            if (!FtSameFamily(FtToUtf8(entry.familyName), FtToUtf8(reportAs))) entry.fullName = reportAs;
            entry.familyName = reportAs;
        }
        FcBool scalable = FcFalse;
        FcPatternGetBool(font, FC_SCALABLE, 0, &scalable);
        FcChar8* fontFormat = nullptr;
        const bool outlineFormat = FcPatternGetString(font, FC_FONTFORMAT, 0, &fontFormat) == FcResultMatch &&
                                   (std::strcmp(reinterpret_cast<const char*>(fontFormat), "TrueType") == 0 ||
                                    std::strcmp(reinterpret_cast<const char*>(fontFormat), "CFF") == 0);
        entry.trueType = scalable == FcTrue && outlineFormat;
        FcLangSet* languages = nullptr;
        entry.japaneseScript =
            FcPatternGetLangSet(font, FC_LANG, 0, &languages) == FcResultMatch &&
            FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>("ja")) != FcLangDifferentLang;
        out.push_back(std::move(entry));  // alloc-ok: within Enumerate's bad_alloc handler
    }
    return true;
}

bool FreeTypeGlyphs::Enumerate(const std::u16string& face, int32_t charSet, std::vector<InstalledFont>& out) {
    if (!Start()) return false;
    std::lock_guard<std::mutex> hold(configLock_);
    const char* language = FtLanguageOf(charSet);
    auto patternFor = [language](const std::string& family) {
        FcPatternHolder pattern(FcPatternCreate());
        if (pattern == nullptr) return pattern;
        if (!family.empty())
            FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        if (language != nullptr) {
            FcLangSet* languages = FcLangSetCreate();
            FcLangSetAdd(languages, reinterpret_cast<const FcChar8*>(language));
            FcPatternAddLangSet(pattern.get(), FC_LANG, languages);
            FcLangSetDestroy(languages);
        }
        return pattern;
    };
    const size_t before = out.size();
    // A list too long to hold (or a face name) fails the listing; what it added is dropped.
    try {
        const std::string family = FtToUtf8(face);
        FcPatternHolder pattern = patternFor(family);
        if (pattern == nullptr) return false;
        bool ok = ListInto(pattern.get(), face, out);
        if (ok && out.size() == before && !family.empty()) {
            const std::string target = AliasTarget(family);
            if (!target.empty()) {
                pattern = patternFor(target);
                ok = pattern != nullptr && ListInto(pattern.get(), face, out);
            }
        }
        return ok;
    } catch (const std::bad_alloc&) {
        out.erase(out.begin() + static_cast<ptrdiff_t>(before), out.end());
        return false;
    }
}

bool FreeTypeGlyphs::AddPrivateFont(const std::string& path) {
    if (path.empty() || !Start()) return false;
    std::lock_guard<std::mutex> hold(configLock_);
    // The room for the record comes first: a font added but not recorded could never be removed.
    std::string recorded;
    if (!Platform::TryReserve(privateFonts_, privateFonts_.size() + 1) ||
        !Platform::TryGrow(path.size() + 1, [&] { recorded = path; }))  // alloc-ok: through TryGrow
        return false;
    if (FcConfigAppFontAddFile(config_, reinterpret_cast<const FcChar8*>(path.c_str())) != FcTrue) return false;
    privateFonts_.push_back(std::move(recorded));  // alloc-ok: room reserved above
    return true;
}

bool FreeTypeGlyphs::RemovePrivateFont(const std::string& path) {
    if (!Start()) return false;
    std::lock_guard<std::mutex> hold(configLock_);
    const auto at = std::find(privateFonts_.begin(), privateFonts_.end(), path);
    if (at == privateFonts_.end()) return false;
    privateFonts_.erase(at);
    // Fontconfig drops application fonts only all at once: the others are added again.
    FcConfigAppFontClear(config_);
    for (const std::string& other : privateFonts_)
        FcConfigAppFontAddFile(config_, reinterpret_cast<const FcChar8*>(other.c_str()));
    return true;
}

}  // namespace

}  // namespace Platform::Native

namespace Platform {

GlyphService* NativeGlyphs() {
    static Native::FreeTypeGlyphs glyphs;
    return &glyphs;
}

}  // namespace Platform
