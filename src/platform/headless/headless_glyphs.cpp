/*
 * Fakes font enumeration and glyph rendering from a fixed table of faces, drawing each glyph as a
 * bordered box with a dotted interior. HeadlessGlyphs::Open picks a face and returns a
 * HeadlessGlyphFont, which derives its metrics from the requested height and reports render counts
 * back to its owner. Outline faces render into a per-font buffer in the requested grey or mono
 * format. The face marked without outlines needs PrepareSurface first and then draws a whole
 * character cell. Render calls belong between BeginRender and EndRender, and calls made outside
 * are counted for tests to check.
 */
#include "platform/headless_glyphs.h"

#include <algorithm>
#include <cstring>

// alloc-ok-file: the headless services serve the tests: what they keep is what a test scripted, played or drew

namespace Platform {

namespace {

struct HeadlessFaceEntry {
    const char16_t* name;
    bool trueType;
    bool japanese;
    bool westernOnly;
};

constexpr HeadlessFaceEntry kHeadlessFaces[] = {
    {u"Headless Gothic", true, true, false},  {u"@Headless Gothic", true, true, false},
    {u"Headless Mincho", true, true, false},  {u"@Headless Mincho", true, true, false},
    {u"Headless Sans", true, false, true},    {u"Headless Bitmap", false, false, true},
};

bool HeadlessFaceHasSet(const HeadlessFaceEntry& face, int32_t charSet) {
    // A negative or default set accepts every face. Otherwise western-only faces take only ANSI
    // and the rest take ANSI or Shift-JIS.
    if (charSet == kCharSetDefault || charSet < 0) return true;
    if (face.westernOnly) return charSet == kCharSetAnsi;
    return charSet == kCharSetAnsi || charSet == kCharSetShiftJis;
}

const HeadlessFaceEntry* HeadlessFindFace(const std::u16string& name) {
    for (const HeadlessFaceEntry& face : kHeadlessFaces) {
        if (name == face.name) return &face;
    }
    return nullptr;
}

bool HeadlessHasGlyph(char32_t code) {
    // Every code point up to 10FFFF has a glyph except the private-use block E000 to F8FF.
    return !(code >= 0xE000 && code <= 0xF8FF) && code <= 0x10FFFF;
}

bool HeadlessIsSpace(char32_t code) {
    return code == 0x20 || code == 0x3000;
}

}  // namespace

class HeadlessGlyphFont final : public GlyphFont {
public:
    HeadlessGlyphFont(HeadlessGlyphs& owner, const FontRequest& request, const HeadlessFaceEntry& face)
        : owner_(owner), face_(face.name), bitmapOnly_(!face.trueType), height_(std::max<int32_t>(request.height, 1)) {
        // For height 16: descent and internal leading are 2, ascent is 14, average width is 8 and
        // maximum width is 16.
        const int32_t eighth = height_ / 8;
        metrics_.height = height_;
        metrics_.descent = eighth;
        metrics_.ascent = height_ - eighth;
        metrics_.internalLeading = eighth;
        metrics_.externalLeading = 0;
        metrics_.averageCharWidth = std::max<int32_t>(height_ / 2, 1);
        metrics_.maxCharWidth = height_;
    }

    std::u16string FaceName() const override { return face_; }
    FontMetrics Metrics() const override { return metrics_; }
    bool BitmapOnly() const override { return bitmapOnly_; }
    std::vector<KerningPair> KerningPairs() const override {
        // Fonts without outlines report no kerning.
        return bitmapOnly_ ? std::vector<KerningPair>{} : HeadlessGlyphs::KerningFor(height_);
    }
    std::vector<UnicodeRange> UnicodeRanges() const override {
        // Each range's second value is written as end minus start. The two ranges stop just before
        // E000 and at 10FFFF, leaving out the same private-use block that Render refuses.
        return {{0x20, 0xE000 - 0x20}, {0xF900, 0x110000 - 0xF900}};
    }

    bool PrepareSurface(int32_t cellSize) override {
        if (!bitmapOnly_) return true;
        if (cellSize <= 0) return false;
        surfaceSize_ = cellSize;
        // Rows are padded to a multiple of four bytes, so a cell of 13 gets a pitch of 16.
        surfacePitch_ = (cellSize + 3) & ~3;
        surface_.assign(static_cast<size_t>(surfacePitch_) * static_cast<size_t>(cellSize), 0);
        return true;
    }

    bool BeginRender() override {
        // Refuses a nested begin, and refuses a bitmap font whose surface PrepareSurface has not
        // yet made.
        if (inContext_ || (bitmapOnly_ && surface_.empty())) return false;
        inContext_ = true;
        return true;
    }
    void EndRender() override { inContext_ = false; }

    bool Render(char32_t code, char32_t secondCode, GlyphFormat format, GlyphImage& out) override {
        // Counted even when the code then turns out to have no glyph, so tests can catch rendering
        // outside a context.
        if (!inContext_) ++owner_.rendersOutside_;
        if (!HeadlessHasGlyph(code)) return false;
        ++owner_.renders_;
        out = GlyphImage{};
        // ASCII glyphs advance half the height and others the full height. Height 16 gives 8 or
        // 16, with a box of 6 or 14 by 13 pixels.
        const int32_t advance = code < 0x80 ? std::max<int32_t>(height_ / 2, 1) : height_;
        out.advance = advance;
        const int32_t boxW = advance - 2;
        const int32_t boxH = metrics_.ascent - 1;
        const bool ink = !HeadlessIsSpace(code) && boxW > 0 && boxH > 0;
        // A second code shifts the dot pattern by one, so a pair draws differently from its base
        // character alone.
        const uint32_t salt = static_cast<uint32_t>(code) + (secondCode != 0 ? 1u : 0u);
        if (bitmapOnly_) return RenderOnSurface(advance, ink ? boxW : 0, ink ? boxH : 0, salt, out);
        // Spaces, and glyphs too small for a box, return only their advance.
        if (!ink) return true;

        const bool mono = format == GlyphFormat::Mono;
        // Grey levels run from 0 to 16 for Gray17 and from 0 to 64 otherwise. Mono uses one bit
        // per pixel, top bit first.
        const int32_t full = format == GlyphFormat::Gray17 ? 16 : 64;
        const int32_t rowBytes = mono ? (boxW + 7) / 8 : boxW;
        // For example, a mono box 6 wide needs 1 byte per row, padded to 4.
        const int32_t pitch = (rowBytes + 3) & ~3;
        // height + 1 zero rows before the image and one after, as the cache reads them.
        buffer_.assign(static_cast<size_t>(pitch) * static_cast<size_t>(2 * boxH + 2), 0);
        // The image, and so out.pixels, lives in buffer_, so it stays valid only until this font's
        // next Render.
        uint8_t* image = buffer_.data() + static_cast<size_t>(pitch) * static_cast<size_t>(boxH + 1);
        for (int32_t y = 0; y < boxH; ++y) {
            uint8_t* row = image + static_cast<size_t>(pitch) * static_cast<size_t>(y);
            for (int32_t x = 0; x < boxW; ++x) {
                const bool border = x == 0 || y == 0 || x == boxW - 1 || y == boxH - 1;
                // Interior pixels on every third diagonal get half intensity, and salt moves which
                // diagonals those are.
                const bool half = !border && (static_cast<uint32_t>(x + y) + salt) % 3 == 0;
                if (mono) {
                    if (border || half) row[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
                } else {
                    row[x] = static_cast<uint8_t>(border ? full : half ? full / 2 : 0);
                }
            }
        }
        out.raster = mono ? GlyphRaster::Mono : format == GlyphFormat::Gray17 ? GlyphRaster::Gray17 : GlyphRaster::Gray65;
        out.pixels = image;
        out.width = boxW;
        out.height = boxH;
        out.pitch = pitch;
        out.originX = 1;
        out.topOffset = 1;
        return true;
    }

private:
    // A font without outlines draws the whole character cell (background included) at the
    // surface's top-left corner, as text drawn onto a bitmap does.
    bool RenderOnSurface(int32_t advance, int32_t boxW, int32_t boxH, uint32_t salt, GlyphImage& out) {
        // Clears the whole surface, then clips the box to the smaller of the cell size and the
        // glyph's advance and height, so ink beyond the prepared cell is dropped.
        if (surface_.empty()) return false;
        std::fill(surface_.begin(), surface_.end(), uint8_t{0});
        const int32_t width = std::min(advance, surfaceSize_);
        const int32_t height = std::min(height_, surfaceSize_);
        for (int32_t y = 0; y < boxH; ++y) {
            for (int32_t x = 0; x < boxW; ++x) {
                const int32_t px = x + 1, py = y + 1;
                if (px >= width || py >= height) continue;
                const bool border = x == 0 || y == 0 || x == boxW - 1 || y == boxH - 1;
                const bool half = !border && (static_cast<uint32_t>(x + y) + salt) % 3 == 0;
                if (border || half) surface_[static_cast<size_t>(py) * static_cast<size_t>(surfacePitch_) + static_cast<size_t>(px)] = 255;
            }
        }
        out.raster = GlyphRaster::Screen;
        out.pixels = surface_.data();
        out.width = width;
        out.height = height;
        out.pitch = surfacePitch_;
        out.originX = 0;
        out.topOffset = 0;
        return true;
    }

    HeadlessGlyphs& owner_;
    std::u16string face_;
    bool bitmapOnly_;
    int32_t height_;
    FontMetrics metrics_;
    bool inContext_ = false;
    std::vector<uint8_t> buffer_;
    std::vector<uint8_t> surface_;
    int32_t surfaceSize_ = 0;
    int32_t surfacePitch_ = 0;
};

std::vector<KerningPair> HeadlessGlyphs::KerningFor(int32_t height) {
    // Amounts are given for a 16-pixel font and scaled with truncating division: -2 becomes -4 at
    // height 32 and -1 at height 10.
    auto scaled = [height](int32_t at16) { return at16 * height / 16; };
    return {{u'V', u'A', scaled(-2)}, {u'A', u'V', scaled(-2)}, {u'T', u'o', scaled(-3)}, {u'A', u'T', scaled(-1)},
            {u'L', u'T', scaled(-2)}, {u'A', u'Y', scaled(-2)}};
}

std::unique_ptr<GlyphFont> HeadlessGlyphs::Open(const FontRequest& request) {
    lastRequest_ = request;
    // The request is recorded before the refusal checks, so tests can see refused requests too.
    if (refuseOpen_ || request.height <= 0) return nullptr;
    ++opens_;
    const HeadlessFaceEntry* face = HeadlessFindFace(request.face);
    // An unknown face, or one lacking the requested set, falls back to the first table entry.
    if (face == nullptr || !HeadlessFaceHasSet(*face, request.charSet)) face = &kHeadlessFaces[0];
    return std::make_unique<HeadlessGlyphFont>(*this, request, *face);
}

bool HeadlessGlyphs::Enumerate(const std::u16string& face, int32_t charSet, std::vector<InstalledFont>& out) {
    if (refuseEnumerate_) return false;
    for (const HeadlessFaceEntry& entry : kHeadlessFaces) {
        // An empty face lists every entry that has the set. Results are appended to out, which is
        // not cleared first.
        if (!face.empty() && face != entry.name) continue;
        if (!HeadlessFaceHasSet(entry, charSet)) continue;
        InstalledFont font;
        font.fullName = entry.name;
        font.familyName = entry.name;
        font.trueType = entry.trueType;
        font.japaneseScript = entry.japanese;
        out.push_back(std::move(font));
    }
    return true;
}

}  // namespace Platform

namespace Platform {

bool HeadlessGlyphs::AddPrivateFont(const std::string& path) {
    // Counted before the checks, so refused attempts and empty paths show up too.
    ++privateFontAdds_;
    if (refusePrivateFonts_ || path.empty()) return false;
    privateFonts_.push_back(path);
    return true;
}

bool HeadlessGlyphs::RemovePrivateFont(const std::string& path) {
    // Removes only the first match when a path was added more than once.
    const auto at = std::find(privateFonts_.begin(), privateFonts_.end(), path);
    if (at == privateFonts_.end()) return false;
    privateFonts_.erase(at);
    return true;
}

}  // namespace Platform
