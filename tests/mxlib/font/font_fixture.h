#pragma once
// The font part started on the software renderer over a scripted glyph source: every
// character is a box of ink unless a test gives it a raster of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mxlib/font/default_font.h"
#include "mxlib/font/font_handle.h"
#include "mxlib/font/string_draw.h"
#include "mxlib/graphics/graphics_fixture.h"
#include "platform/services.h"

namespace FontTest {

// A glyph as the scripted source hands it over, in rasterisation pixels. levels: one value per
// pixel (0 or 1 for Mono, 0-16 for Gray17, 0-64 for Gray65), row by row.
struct ScriptedGlyph {
    int width = 0, height = 0, originX = 0, topOffset = 0, advance = 0;
    std::vector<uint8_t> levels;
};

struct ScriptedFace {
    int leading = 0;        // internal leading reported at every height
    int maxCharWidth = -1;  // -1: half the height
    std::vector<Platform::KerningPair> kerning;
    std::map<char32_t, ScriptedGlyph> glyphs;  // in rasterisation pixels at level factor 1
    std::vector<std::u16string> families{u"Scripted Gothic"};
    bool substitutesMissing = false;  // a face not among the families comes back as the first
    // Names the system's face matching also takes (another case, another language), each with
    // the family it lists for them under that family's own spelling.
    std::map<std::u16string, std::u16string> matchedAs;
    // Characters the source cannot rasterise, and why; a failure every open meets.
    std::map<char32_t, Platform::GlyphFailure> failing;
    Platform::GlyphFailure openFailure = Platform::GlyphFailure::None;
    // A font without outlines, the failure its drawing surface meets, and a kerning table
    // too large to hold.
    bool bitmapOnly = false;
    Platform::GlyphFailure surfaceFailure = Platform::GlyphFailure::None;
    bool kerningRefused = false;
    // False: hints made for 1-bit output at the asked size (the layer spreads the 1-bit glyph).
    bool greyAtItsSize = true;
    int opens = 0;
    int live = 0;  // fonts opened and not yet destroyed
    int renders = 0;
};

class ScriptedFont final : public Platform::GlyphFont {
public:
    ScriptedFont(ScriptedFace& face, const Platform::FontRequest& request) : face_(face), request_(request) {
        ++face_.live;
    }
    ~ScriptedFont() override { --face_.live; }
    std::u16string FaceName() const override {
        const bool known =
            std::find(face_.families.begin(), face_.families.end(), request_.face) != face_.families.end();
        return request_.face.empty() || (face_.substitutesMissing && !known) ? face_.families[0] : request_.face;
    }
    Platform::FontMetrics Metrics() const override {
        Platform::FontMetrics m;
        m.height = request_.height;
        m.internalLeading = face_.leading * request_.height / 16;
        m.ascent = request_.height * 3 / 4;
        m.descent = m.height - m.ascent;
        m.maxCharWidth = face_.maxCharWidth >= 0 ? face_.maxCharWidth * Scale() : request_.height / 2;
        m.averageCharWidth = m.maxCharWidth;
        return m;
    }
    bool BitmapOnly() const override { return face_.bitmapOnly; }
    bool GreyAtItsSize() const override { return face_.greyAtItsSize; }
    std::vector<Platform::KerningPair> KerningPairs() const override {
        failure_ = face_.kerningRefused ? Platform::GlyphFailure::Memory : Platform::GlyphFailure::None;
        return face_.kerningRefused ? std::vector<Platform::KerningPair>{} : face_.kerning;
    }
    std::vector<Platform::UnicodeRange> UnicodeRanges() const override { return {}; }
    bool PrepareSurface(int32_t) override {
        failure_ = face_.surfaceFailure;
        return failure_ == Platform::GlyphFailure::None;
    }
    bool BeginRender() override { return true; }
    void EndRender() override {}
    Platform::GlyphFailure LastFailure() const override { return failure_; }
    bool Render(char32_t code, char32_t, Platform::GlyphFormat format, Platform::GlyphImage& out) override {
        ++face_.renders;
        const auto failing = face_.failing.find(code);
        failure_ = failing != face_.failing.end() ? failing->second : Platform::GlyphFailure::None;
        if (failure_ != Platform::GlyphFailure::None) return false;
        ScriptedGlyph g;
        auto it = face_.glyphs.find(code);
        if (it != face_.glyphs.end()) {
            g = it->second;
        } else if (code == 0x20 || code == 0x3000) {
            g.advance = request_.height / 2;
        } else {
            // A box of ink: width h/2 - 2, height 3h/4 - 2, one pixel right of the pen and down.
            const int h = request_.height / Scale();
            g.width = h / 2 - 2;
            g.height = h * 3 / 4 - 2;
            g.originX = 1;
            g.topOffset = 1;
            g.advance = h / 2;
            g.levels.assign(size_t(g.width * g.height), 1);
        }
        const int full = format == Platform::GlyphFormat::Gray17   ? 16
                         : format == Platform::GlyphFormat::Gray65 ? 64
                                                                   : 1;
        // Scripted glyphs are given at factor 1: blow them up for a supersampled font.
        const int s = Scale();
        out = Platform::GlyphImage{};
        out.advance = g.advance * s;
        if (g.width == 0 || g.height == 0) return true;
        const int w = g.width * s, h = g.height * s;
        out.raster = format == Platform::GlyphFormat::Mono     ? Platform::GlyphRaster::Mono
                     : format == Platform::GlyphFormat::Gray17 ? Platform::GlyphRaster::Gray17
                                                               : Platform::GlyphRaster::Gray65;
        const int pitch = format == Platform::GlyphFormat::Mono ? ((w + 31) / 32) * 4 : ((w + 3) / 4) * 4;
        buffer_.assign(size_t(pitch) * size_t(h + 2) + size_t(pitch) * size_t(h + 1), 0);
        uint8_t* image = buffer_.data() + size_t(pitch) * size_t(h + 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int v = g.levels[size_t((y / s) * g.width + x / s)];
                if (format == Platform::GlyphFormat::Mono) {
                    if (v) image[y * pitch + x / 8] |= uint8_t(0x80 >> (x % 8));
                } else {
                    if (full != 1 && v == 1 && it == face_.glyphs.end()) v = full;
                    image[y * pitch + x] = uint8_t(v);
                }
            }
        out.pixels = image;
        out.width = w;
        out.height = h;
        out.pitch = pitch;
        out.originX = g.originX * s;
        out.topOffset = g.topOffset * s;
        return true;
    }

private:
    int Scale() const { return scale_; }

public:
    int scale_ = 1;

private:
    ScriptedFace& face_;
    Platform::FontRequest request_;
    std::vector<uint8_t> buffer_;
    mutable Platform::GlyphFailure failure_ = Platform::GlyphFailure::None;
};

class ScriptedGlyphs final : public Platform::GlyphService {
public:
    ScriptedFace face;
    // The level factor of the next font opened (the test knows the type it asks for).
    int nextScale = 1;
    std::unique_ptr<Platform::GlyphFont> Open(const Platform::FontRequest& request) override {
        ++face.opens;
        if (request.failure) *request.failure = face.openFailure;
        if (face.openFailure != Platform::GlyphFailure::None) return nullptr;
        auto font = std::make_unique<ScriptedFont>(face, request);
        font->scale_ = nextScale;
        return font;
    }
    bool Enumerate(const std::u16string& name, int32_t, std::vector<Platform::InstalledFont>& out) override {
        const auto other = face.matchedAs.find(name);
        for (const std::u16string& family : face.families)
            if (name.empty() || name == family || (other != face.matchedAs.end() && other->second == family))
                out.push_back({family, family, true, true});
        return true;
    }
};

// The rectangle a colour covers on the screen; right and bottom inclusive, -1 for none.
struct Box {
    int left = -1, top = -1, right = -1, bottom = -1;
    bool operator==(const Box&) const = default;
};

// Graphics on the software renderer with the font part started over the scripted source.
class FontFixture : public GfxTest::GraphicsFixture {
protected:
    void StartFonts(int bits = 32, int width = 320, int height = 240) {
        saved_ = Platform::Installed();
        Platform::Services services = saved_;
        services.glyphs = &glyphs_;
        Platform::Install(services);
        installed_ = true;
        MxLib::FontSystemGet() = MxLib::FONT_SYSTEM{};
        // Graphics starts the fonts, over the scripted source.
        Start(width, height, bits);
        ASSERT_EQ(MxLib::FontSystemGet().started, 1);
    }
    void TearDown() override {
        MxLib::FontSystemTerm();
        MxLib::FontSystemGet() = MxLib::FONT_SYSTEM{};
        // The scripted source goes with this fixture: a later start of graphics must not find it.
        if (installed_) Platform::Install(saved_);
        installed_ = false;
        GfxTest::GraphicsFixture::TearDown();
    }
    MxLib::FONT_HANDLE* Font(MxLib::HANDLE_ID handle) { return MxLib::FontHandleRecordGet(handle); }
    // The box of the screen's pixels of `color` (RGB).
    static Box ColorBox(uint32_t color) {
        Box b;
        const MxLib::MEMIMG& m = Screen();
        for (int y = 0; y < m.height; ++y)
            for (int x = 0; x < m.width; ++x) {
                if ((ScreenPixel(x, y) & 0xFFFFFF) != color) continue;
                if (b.left < 0 || x < b.left) b.left = x;
                if (b.top < 0) b.top = y;
                b.right = std::max(b.right, x);
                b.bottom = y;
            }
        return b;
    }
    ScriptedGlyphs glyphs_;
    Platform::Services saved_{};
    bool installed_ = false;
};

}  // namespace FontTest
