#pragma once
// The system's glyph source: opens a font by face, height, weight, slant and character
// set, measures it, rasterises one character at a time and lists the installed fonts.
// Everything here is in rasterisation pixels (a supersampled font is opened at its level
// factor times the size); the font layer does the level division, the leading
// compensation, the cache and the drawing.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Platform {

// Windows character-set values, the ones the font layer asks for.
inline constexpr int32_t kCharSetAnsi = 0;
inline constexpr int32_t kCharSetDefault = 1;
inline constexpr int32_t kCharSetShiftJis = 128;
inline constexpr int32_t kCharSetHangul = 129;
inline constexpr int32_t kCharSetGb2312 = 134;
inline constexpr int32_t kCharSetBig5 = 136;

// Why a font, its drawing surface or a glyph could not be had, for the font layer's log.
enum class GlyphFailure : int32_t {
    None,
    DeviceContext,       // no device context with the font selected
    ScriptFunctions,     // the shaping functions for a variation sequence are missing
    ScriptShape,         // shaping gave no glyph for a variation sequence
    CharacterPlacement,  // no glyph index for a character beyond the first plane
    GlyphOutline,        // the system could not rasterise the glyph
    Memory,              // no memory for a raster or a surface's description
};

struct FontRequest {
    std::u16string face;   // empty: the system's own choice
    int32_t height = 0;    // cell height in pixels (ascent + descent, leading included)
    int32_t weight = 400;  // 100 to 900; 600 and above is bold
    bool italic = false;
    int32_t charSet = kCharSetDefault;
    // When set, receives why Open gave null (None: the system made no such font).
    GlyphFailure* failure = nullptr;
};

// The font's text metrics (as GDI's TEXTMETRIC gives them), in pixels.
struct FontMetrics {
    int32_t height = 0;
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t internalLeading = 0;
    int32_t externalLeading = 0;
    int32_t averageCharWidth = 0;
    int32_t maxCharWidth = 0;
};

// One kerning pair: the pen moves by amount pixels between first and second.
struct KerningPair {
    char16_t first = 0;
    char16_t second = 0;
    int32_t amount = 0;
};

// A run of characters the font has: low <= code < low + count.
struct UnicodeRange {
    char32_t low = 0;
    uint32_t count = 0;
};

// What a glyph is asked for as.
enum class GlyphFormat : int32_t {
    Mono,    // 1 bit per pixel
    Gray17,  // levels 0-16
    Gray65,  // levels 0-64
};

// The raster a glyph comes as; the values are the font layer's raster forms.
enum class GlyphRaster : int32_t {
    Mono = 0,    // 1 bit per pixel, most significant bit first, rows padded to 4 bytes
    Screen = 5,  // bitmap-only fonts: 8 bits per pixel, 0 = background, non-zero = ink
    Gray17 = 6,  // 8 bits per pixel, levels 0-16, rows padded to 4 bytes
    Gray65 = 7,  // 8 bits per pixel, levels 0-64, rows padded to 4 bytes
};

// One rasterised glyph. raster is null for a glyph without ink (then width, height,
// originX and topOffset are 0). For Mono, Gray17 and Gray65 the rows lie in the font's
// own buffer after height + 1 zero rows and are followed by one zero row, so a reader may
// look height + 1 rows above and one row below. For Screen the raster is the top-left
// corner of the font's drawing surface, pitch bytes per row. Valid until the next Render
// on the same font or its destruction.
struct GlyphImage {
    GlyphRaster raster = GlyphRaster::Mono;
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;
    int32_t originX = 0;    // where the image starts right of the pen position
    int32_t topOffset = 0;  // where the image's top row lies below the top of the line
    int32_t advance = 0;    // horizontal pen movement
};

// An opened font. Opening and measuring may run on a loader thread; rendering runs on the
// main thread, between BeginRender and EndRender, one font at a time.
class GlyphFont {
public:
    virtual ~GlyphFont() = default;

    // The face name as GDI reports it: the one asked for, or, when none was, the name of
    // the face the system chose.
    virtual std::u16string FaceName() const = 0;
    virtual FontMetrics Metrics() const = 0;
    // True for a font without outlines (drawn onto a surface, raster Screen).
    virtual bool BitmapOnly() const = 0;
    // Kerning pairs in the font's own order; empty when it has none, or when they cannot be
    // held (LastFailure is then Memory).
    virtual std::vector<KerningPair> KerningPairs() const = 0;
    // The characters the font has; empty when the system cannot tell.
    virtual std::vector<UnicodeRange> UnicodeRanges() const = 0;

    // Whether the font's own hints are made for grey rasters at its size (a TrueType
    // font's "gasp" ranges); where they are made for 1-bit output only, grey rasters of the
    // hinted outline lose thin strokes, and the font is drawn in 1 bit, as the font asks. A
    // face standing in for a missing one is drawn grey: its hints were not made for the
    // missing face's sizes.
    virtual bool GreyAtItsSize() const { return true; }

    // A bitmap-only font draws into a surface of cellSize x cellSize pixels, made here.
    // Outline fonts return true and do nothing.
    virtual bool PrepareSurface(int32_t cellSize) = 0;

    virtual bool BeginRender() = 0;
    virtual void EndRender() = 0;
    // Rasterises one character (a code above 0xFFFF, or one with a variation selector as
    // second code, through its glyph index). A bitmap-only font ignores format and gives
    // Screen. False when the character cannot be rasterised; the font stays usable.
    virtual bool Render(char32_t code, char32_t secondCode, GlyphFormat format, GlyphImage& out) = 0;
    // Why the last PrepareSurface or Render that returned false failed, or KerningPairs
    // came back empty for want of memory.
    virtual GlyphFailure LastFailure() const { return GlyphFailure::None; }
};

// One installed font as the enumeration reports it.
struct InstalledFont {
    std::u16string fullName;  // what the font layer collects
    std::u16string familyName;
    bool trueType = false;        // has outlines the system scales
    bool japaneseScript = false;  // offered for Japanese text
};

class GlyphService {
public:
    virtual ~GlyphService() = default;
    // Null when the system cannot make the font.
    virtual std::unique_ptr<GlyphFont> Open(const FontRequest& request) = 0;
    // Lists the installed fonts of face (every face when empty) in charSet
    // (kCharSetDefault: every set), in the system's order, duplicates and vertical ("@")
    // faces included. A face the system knows by an alias lists under the asked name.
    // False when the enumeration fails.
    virtual bool Enumerate(const std::u16string& face, int32_t charSet, std::vector<InstalledFont>& out) = 0;
    // Makes the fonts of a file (UTF-8 path) usable by this process alone, for Open and
    // Enumerate, until removed. False when the file holds no font the system can use.
    virtual bool AddPrivateFont(const std::string& /*path*/) { return false; }
    // Undoes one AddPrivateFont of the same path; false when that path was not added.
    virtual bool RemovePrivateFont(const std::string& /*path*/) { return false; }
};

// This target's own glyph source, for NativeServices; it lives for the process.
GlyphService* NativeGlyphs();

}  // namespace Platform
