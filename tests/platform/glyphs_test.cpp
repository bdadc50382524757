// The glyph-source contract, checked on the headless source and on this target's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/headless_glyphs.h"
#include "platform/services.h"

namespace Platform {
namespace {

// Each case names one glyph source. `native` selects this target's own service instead of the
// in-process headless one.
struct GlyphSourceCase {
    const char* name;
    bool native;
};

// gtest calls PrintTo to show a parameter in failure output, so a failing case prints its name
// rather than the raw bytes of the struct.
void PrintTo(const GlyphSourceCase& source, std::ostream* os) {
    *os << source.name;
}

class GlyphContractTest : public ::testing::TestWithParam<GlyphSourceCase> {
protected:
    // For the native case, a null `glyphs` pointer means the target has no glyph source.
    // GTEST_SKIP then ends the test as skipped before the body runs, so test bodies can use
    // `source_` without a null check.
    void SetUp() override {
        if (GetParam().native) {
            source_ = NativeServices().glyphs;
            if (source_ == nullptr) GTEST_SKIP() << "this target has no glyph source of its own";
        } else {
            source_ = &headless_;
        }
    }

    // Only height, weight, italic and the default char set are filled in; the face name keeps
    // FontRequest's default. The result of Open may be null, so every caller asserts on it.
    std::unique_ptr<GlyphFont> OpenDefault(int32_t height, int32_t weight = 400, bool italic = false) {
        FontRequest request;
        request.height = height;
        request.weight = weight;
        request.italic = italic;
        request.charSet = kCharSetDefault;
        return source_->Open(request);
    }

    // `headless_` lives as long as the fixture, so `source_` stays valid for the whole test when
    // it points here.
    HeadlessGlyphs headless_;
    GlyphService* source_ = nullptr;
};

// Returns true when the first `bytes` bytes of `row` are all zero; a count of zero also yields
// true.
bool RowIsZero(const uint8_t* row, int32_t bytes) {
    return std::all_of(row, row + bytes, [](uint8_t b) { return b == 0; });
}

// The rows the cache may read around an image, and the levels of each raster.
void ExpectImageContract(const GlyphImage& image, GlyphFormat format, const char* what) {
    // The guard checks read `height + 1` rows before the first pixel row and one row after the
    // last. For height 13, rows -14 through -1 and row 13 must all be zero, so the buffer has to
    // extend that far on both sides.
    SCOPED_TRACE(what);
    ASSERT_NE(image.pixels, nullptr);
    ASSERT_GT(image.width, 0);
    ASSERT_GT(image.height, 0);
    const bool mono = format == GlyphFormat::Mono;
    EXPECT_EQ(image.raster, mono ? GlyphRaster::Mono : format == GlyphFormat::Gray17 ? GlyphRaster::Gray17 : GlyphRaster::Gray65);
    // Mono packs eight pixels per byte, so width 6 needs 1 byte and width 12 needs 2; gray rasters
    // use one byte per pixel.
    const int32_t rowBytes = mono ? (image.width + 7) / 8 : image.width;
    // Together these three checks require `pitch` to be `rowBytes` rounded up to a multiple of
    // four. A gray image of width 6 has `rowBytes` 6, so `pitch` must be 8.
    EXPECT_EQ(image.pitch % 4, 0);
    EXPECT_GE(image.pitch, rowBytes);
    EXPECT_LT(image.pitch, rowBytes + 4);
    for (int32_t y = -(image.height + 1); y < 0; ++y) EXPECT_TRUE(RowIsZero(image.pixels + y * image.pitch, image.pitch)) << "guard row " << y;
    EXPECT_TRUE(RowIsZero(image.pixels + image.height * image.pitch, image.pitch)) << "guard row below";
    // Gray17 levels run from 0 to 16 and Gray65 from 0 to 64. Mono is left out of the level check
    // because its bytes hold packed bits, not levels.
    const uint8_t top = format == GlyphFormat::Gray17 ? 16 : 64;
    bool anyInk = false;
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t* row = image.pixels + y * image.pitch;
        if (!mono) {
            for (int32_t x = 0; x < image.width; ++x) EXPECT_LE(row[x], top) << "at " << x << "," << y;
        }
        // Ink is searched only within `rowBytes`, so the padding between `rowBytes` and `pitch`
        // never counts as ink.
        anyInk = anyInk || !RowIsZero(row, rowBytes);
    }
    EXPECT_TRUE(anyInk);
}

TEST_P(GlyphContractTest, MetricsFollowTheCellHeight) {
    for (int32_t height : {12, 16, 24, 64}) {
        SCOPED_TRACE(height);
        std::unique_ptr<GlyphFont> font = OpenDefault(height);
        ASSERT_NE(font, nullptr);
        const FontMetrics m = font->Metrics();
        // The reported height may differ from the requested cell height by at most one, but ascent
        // plus descent must equal the reported height exactly.
        EXPECT_NEAR(m.height, height, 1);
        EXPECT_EQ(m.ascent + m.descent, m.height);
        EXPECT_GT(m.ascent, m.descent);
        EXPECT_GE(m.internalLeading, 0);
        EXPECT_LT(m.internalLeading, m.height);
        EXPECT_GT(m.maxCharWidth, 0);
        EXPECT_FALSE(font->FaceName().empty());
        EXPECT_FALSE(font->BitmapOnly());
    }
}

TEST_P(GlyphContractTest, EveryFormatKeepsGuardRowsAndLevels) {
    std::unique_ptr<GlyphFont> font = OpenDefault(24);
    ASSERT_NE(font, nullptr);
    // PrepareSurface comes before BeginRender. The bitmap test below shows BeginRender failing
    // when no surface has been prepared.
    ASSERT_TRUE(font->PrepareSurface(32));
    ASSERT_TRUE(font->BeginRender());
    const FontMetrics m = font->Metrics();
    for (GlyphFormat format : {GlyphFormat::Mono, GlyphFormat::Gray17, GlyphFormat::Gray65}) {
        for (char32_t code : {U'A', U'g', U'W', U'#'}) {
            GlyphImage image;
            ASSERT_TRUE(font->Render(code, 0, format, image));
            ExpectImageContract(image, format, "glyph");
            EXPECT_GT(image.advance, 0);
            EXPECT_GE(image.topOffset, 0);
            EXPECT_LE(image.topOffset + image.height, m.height + 1);
            // The same character again gives the same image.
            const std::vector<uint8_t> first(image.pixels, image.pixels + image.height * image.pitch);
            GlyphImage again;
            ASSERT_TRUE(font->Render(code, 0, format, again));
            EXPECT_EQ(std::vector<uint8_t>(again.pixels, again.pixels + again.height * again.pitch), first);
        }
        GlyphImage space;
        ASSERT_TRUE(font->Render(U' ', 0, format, space));
        // A space renders successfully with no pixels and only an advance, so ExpectImageContract
        // is not applied to it.
        EXPECT_EQ(space.pixels, nullptr);
        EXPECT_GT(space.advance, 0);
    }
    font->EndRender();
}

TEST_P(GlyphContractTest, EnumerationFiltersByFace) {
    std::vector<InstalledFont> all;
    // An empty face name lists every family. The first family found is then used as a filter, and
    // a name with no match must still succeed but return an empty list.
    ASSERT_TRUE(source_->Enumerate(u"", kCharSetDefault, all));
    ASSERT_FALSE(all.empty());
    const std::u16string face = all.front().familyName;
    std::vector<InstalledFont> one;
    ASSERT_TRUE(source_->Enumerate(face, kCharSetDefault, one));
    ASSERT_FALSE(one.empty());
    for (const InstalledFont& font : one) EXPECT_EQ(font.familyName, face);
    std::vector<InstalledFont> none;
    ASSERT_TRUE(source_->Enumerate(u"No Such Face 7f3a", kCharSetDefault, none));
    EXPECT_TRUE(none.empty());
}

// Each test runs once per case. The name lambda makes the case name the test suffix, such as
// Headless or Native.
INSTANTIATE_TEST_SUITE_P(Sources, GlyphContractTest,
                         ::testing::Values(GlyphSourceCase{"Headless", false}, GlyphSourceCase{"Native", true}),
                         [](const ::testing::TestParamInfo<GlyphSourceCase>& info) { return std::string(info.param.name); });

// ---- the headless source's own promises

TEST(HeadlessGlyphsTest, SyntheticMetricsAndPlacement) {
    HeadlessGlyphs source;
    // For this 16-high face, ascent 14 plus descent 2 gives 16, matching the requested height.
    std::unique_ptr<GlyphFont> font = source.Open({u"Headless Mincho", 16, 400, false, kCharSetShiftJis});
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->FaceName(), u"Headless Mincho");
    const FontMetrics m = font->Metrics();
    EXPECT_EQ(m.ascent, 14);
    EXPECT_EQ(m.descent, 2);
    EXPECT_EQ(m.internalLeading, 2);
    ASSERT_TRUE(font->BeginRender());
    GlyphImage a;
    ASSERT_TRUE(font->Render(U'A', 0, GlyphFormat::Gray17, a));
    EXPECT_EQ(a.advance, 8);
    EXPECT_EQ(a.width, 6);
    EXPECT_EQ(a.height, 13);
    EXPECT_EQ(a.originX, 1);
    EXPECT_EQ(a.topOffset, 1);
    // Index 0 is the top-left pixel. It must carry 16, the full Gray17 level, and the kanji
    // checked next must carry 64, the full Gray65 level.
    EXPECT_EQ(a.pixels[0], 16);  // the border is full ink
    GlyphImage kanji;
    ASSERT_TRUE(font->Render(U'\u6F22', 0, GlyphFormat::Gray65, kanji));
    EXPECT_EQ(kanji.advance, 16);
    EXPECT_EQ(kanji.pixels[0], 64);
    // A variation selector changes the glyph; an ideographic space has no ink.
    GlyphImage plain, variant, wide;
    ASSERT_TRUE(font->Render(U'\u845B', 0, GlyphFormat::Mono, plain));
    const std::vector<uint8_t> plainRows(plain.pixels, plain.pixels + plain.height * plain.pitch);
    // The second argument carries the variation selector; 0 means none.
    ASSERT_TRUE(font->Render(U'\u845B', 0xE0100, GlyphFormat::Mono, variant));
    EXPECT_NE(std::vector<uint8_t>(variant.pixels, variant.pixels + variant.height * variant.pitch), plainRows);
    ASSERT_TRUE(font->Render(U'\u3000', 0, GlyphFormat::Mono, wide));
    EXPECT_EQ(wide.pixels, nullptr);
    EXPECT_EQ(wide.advance, 16);
    // The private-use area has no glyphs.
    GlyphImage missing;
    EXPECT_FALSE(font->Render(U'\uE000', 0, GlyphFormat::Mono, missing));
    font->EndRender();
    // Six Render calls were made, but five are expected, so the call that returned false for
    // U+E000 is not counted. None ran outside the BeginRender/EndRender pair.
    EXPECT_EQ(source.Renders(), 5);
    EXPECT_EQ(source.RendersOutsideContext(), 0);
}

TEST(HeadlessGlyphsTest, BitmapFaceDrawsOntoItsSurface) {
    HeadlessGlyphs source;
    std::unique_ptr<GlyphFont> font = source.Open({u"Headless Bitmap", 12, 400, false, kCharSetDefault});
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(font->BitmapOnly());
    EXPECT_TRUE(font->KerningPairs().empty());
    // BeginRender refuses until PrepareSurface has succeeded.
    EXPECT_FALSE(font->BeginRender());  // no surface yet
    ASSERT_TRUE(font->PrepareSurface(14));
    ASSERT_TRUE(font->BeginRender());
    GlyphImage image;
    ASSERT_TRUE(font->Render(U'\u3042', 0, GlyphFormat::Gray17, image));
    EXPECT_EQ(image.raster, GlyphRaster::Screen);
    EXPECT_EQ(image.width, 12);
    EXPECT_EQ(image.height, 12);
    // With `pitch` 16, `pixels[16 + 1]` is row 1, column 1. The Screen raster marks ink as 255 and
    // background as 0, unlike the gray levels.
    EXPECT_EQ(image.pitch, 16);
    EXPECT_EQ(image.pixels[0], 0);            // background
    EXPECT_EQ(image.pixels[16 + 1], 255);     // ink
    GlyphImage space;
    ASSERT_TRUE(font->Render(U' ', 0, GlyphFormat::Mono, space));
    EXPECT_EQ(space.raster, GlyphRaster::Screen);  // spaces too come as a drawn cell
    EXPECT_EQ(space.width, 6);
    font->EndRender();
}

TEST(HeadlessGlyphsTest, FallbacksRefusalsAndEnumeration) {
    HeadlessGlyphs source;
    // An unknown full-width face name falls back to Headless Gothic. LastRequest still reports the
    // weight of 600 that was asked for.
    std::unique_ptr<GlyphFont> unknown = source.Open({u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF", 16, 600, true, kCharSetShiftJis});
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->FaceName(), u"Headless Gothic");
    EXPECT_EQ(source.LastRequest().weight, 600);
    // A Western-only face asked for in Shift-JIS falls back too.
    EXPECT_EQ(source.Open({u"Headless Sans", 16, 400, false, kCharSetShiftJis})->FaceName(), u"Headless Gothic");
    EXPECT_EQ(source.Open({u"Headless Sans", 16, 400, false, kCharSetAnsi})->FaceName(), u"Headless Sans");
    // An empty name with height 0 must yield null.
    EXPECT_EQ(source.Open({u"", 0, 400, false, kCharSetAnsi}), nullptr);
    const std::vector<KerningPair> kerning = unknown->KerningPairs();
    ASSERT_EQ(kerning.size(), 6u);
    EXPECT_EQ(kerning[0].first, u'V');
    EXPECT_EQ(kerning[0].amount, -2);
    // KerningFor is static and takes a size; at 32, the third pair's amount must be -6.
    EXPECT_EQ(HeadlessGlyphs::KerningFor(32)[2].amount, -6);

    std::vector<InstalledFont> japanese;
    ASSERT_TRUE(source.Enumerate(u"", kCharSetShiftJis, japanese));
    EXPECT_EQ(japanese.size(), 4u);  // the two faces and their vertical forms
    for (const InstalledFont& font : japanese) EXPECT_TRUE(font.japaneseScript);
    // After RefuseEnumerate(true), Enumerate reports failure. After RefuseOpen(true), Open returns
    // null even for a face that opened before.
    source.RefuseEnumerate(true);
    EXPECT_FALSE(source.Enumerate(u"", kCharSetDefault, japanese));
    source.RefuseOpen(true);
    EXPECT_EQ(source.Open({u"Headless Gothic", 16, 400, false, kCharSetDefault}), nullptr);
}

}  // namespace
}  // namespace Platform
