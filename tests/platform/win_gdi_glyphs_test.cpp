// The GDI glyph source against the system's own fonts and GDI's other paths.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "mxlib/font/platform_font.h"
#include "platform/glyphs.h"
#include "platform/services.h"
#include "platform/windows/win_api_table.h"
#include "support/container_growth_limited.h"
#include "support/largest_allocation.h"
#include "support/win_api_swap.h"

namespace Platform::Native {
namespace {

HDC WINAPI NoDc(HDC) { return nullptr; }

class GdiGlyphsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<InstalledFont> all;
        ASSERT_TRUE(NativeGlyphs()->Enumerate(u"", kCharSetDefault, all));
        for (const InstalledFont& font : all) {
            if (font.familyName.empty() || font.familyName[0] == u'@') continue;
            if (font.trueType && outline_.empty()) outline_ = font.familyName;
            if (!font.trueType && raster_.empty()) raster_ = font.familyName;
        }
        ASSERT_FALSE(outline_.empty()) << "no outline font installed";
    }
    std::unique_ptr<GlyphFont> Open(const std::u16string& face, int32_t height) {
        return NativeGlyphs()->Open({face, height, 400, false, kCharSetDefault});
    }

    std::u16string outline_;
    std::u16string raster_;
};

TEST_F(GdiGlyphsTest, MetricsAndTheFaceNameOfTheCellHeight) {
    std::unique_ptr<GlyphFont> font = Open(outline_, 20);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->FaceName(), outline_);
    EXPECT_FALSE(font->BitmapOnly());
    const FontMetrics m = font->Metrics();
    EXPECT_EQ(m.height, 20);  // a positive height is the cell height
    EXPECT_EQ(m.ascent + m.descent, m.height);
    EXPECT_GT(m.maxCharWidth, 0);
    EXPECT_GE(m.internalLeading, 0);
    // No face asked for: the name of the face the system chose.
    std::unique_ptr<GlyphFont> chosen = Open(u"", 20);
    ASSERT_NE(chosen, nullptr);
    EXPECT_FALSE(chosen->FaceName().empty());
}

// A glyph whose raster cannot be held (a huge height asked by the game) fails for want of
// memory, in every format; the font stays usable once the memory is there again.
TEST_F(GdiGlyphsTest, AGlyphTooLargeToHoldFailsForMemory) {
    std::unique_ptr<GlyphFont> font = Open(outline_, 2000);
    ASSERT_NE(font, nullptr);
    ASSERT_TRUE(font->BeginRender());
    GlyphImage image;
    for (const GlyphFormat format : {GlyphFormat::Mono, GlyphFormat::Gray17, GlyphFormat::Gray65}) {
        {
            TestSupport::ContainerGrowthLimited limit(64 << 10);
            EXPECT_FALSE(font->Render(U'W', 0, format, image));
            EXPECT_EQ(font->LastFailure(), GlyphFailure::Memory);
        }
        ASSERT_TRUE(font->Render(U'W', 0, format, image));
        EXPECT_EQ(font->LastFailure(), GlyphFailure::None);
        EXPECT_GT(image.height, 1000);
    }
    font->EndRender();
}

// Opening a font or listing them without memory fails the step: no font (for want of
// memory), a failed listing that adds nothing, and no exception through the system's calls.
TEST_F(GdiGlyphsTest, OpeningAndListingWithoutMemoryFail) {
    if (!TestSupport::AllocationsRefusedAbove::Refuses()) GTEST_SKIP() << "operator new not seen here";
    std::vector<InstalledFont> listed(1);
    GlyphFailure failure = GlyphFailure::None;
    const FontRequest request{outline_, 20, 400, false, kCharSetDefault, &failure};
    std::unique_ptr<GlyphFont> font;
    bool threw = false, enumerated = true;
    {
        TestSupport::AllocationsRefusedAbove refused(0);
        try {
            font = NativeGlyphs()->Open(request);
            enumerated = NativeGlyphs()->Enumerate(u"", kCharSetDefault, listed);
        } catch (...) {
            threw = true;
        }
    }
    EXPECT_FALSE(threw);
    EXPECT_EQ(font, nullptr);
    EXPECT_EQ(failure, GlyphFailure::Memory);
    EXPECT_FALSE(enumerated);
    EXPECT_EQ(listed.size(), 1u);
}

// Height 0 takes GDI's default cell height: the metrics of an explicit 16 (the value the Linux
// source copies). A negative height is refused.
TEST_F(GdiGlyphsTest, HeightZeroIsTheDefaultCellHeightOfSixteen) {
    const auto metricsOf = [](const GlyphFont& font) {
        const FontMetrics m = font.Metrics();
        return std::vector<int32_t>{m.height,          m.ascent,           m.descent,     m.internalLeading,
                                    m.externalLeading, m.averageCharWidth, m.maxCharWidth};
    };
    for (const std::u16string& face : {std::u16string(), outline_}) {
        std::unique_ptr<GlyphFont> zero = Open(face, 0), sixteen = Open(face, 16);
        ASSERT_NE(zero, nullptr);
        ASSERT_NE(sixteen, nullptr);
        EXPECT_EQ(zero->Metrics().height, 16);
        EXPECT_EQ(metricsOf(*zero), metricsOf(*sixteen));
        EXPECT_EQ(Open(face, -16), nullptr);
        // And it draws.
        ASSERT_TRUE(zero->BeginRender());
        GlyphImage image;
        EXPECT_TRUE(zero->Render(U'A', 0, GlyphFormat::Mono, image));
        EXPECT_GT(image.advance, 0);
        zero->EndRender();
    }
}

TEST_F(GdiGlyphsTest, OneBitAndGreyAgreeOnPlacement) {
    std::unique_ptr<GlyphFont> font = Open(outline_, 32);
    ASSERT_NE(font, nullptr);
    ASSERT_TRUE(font->BeginRender());
    EXPECT_FALSE(font->BeginRender());  // one glyph context at a time
    for (char32_t code : {U'A', U'g', U'%'}) {
        // An image lives until the next Render: read each before asking for the next.
        auto topLevel = [](const GlyphImage& image) {
            int top = 0;
            for (int32_t y = 0; y < image.height; ++y) {
                for (int32_t x = 0; x < image.width; ++x) top = std::max<int>(top, image.pixels[y * image.pitch + x]);
            }
            return top;
        };
        GlyphImage mono, grey17, grey65;
        ASSERT_TRUE(font->Render(code, 0, GlyphFormat::Mono, mono));
        ASSERT_TRUE(font->Render(code, 0, GlyphFormat::Gray17, grey17));
        const int top17 = topLevel(grey17);
        ASSERT_TRUE(font->Render(code, 0, GlyphFormat::Gray65, grey65));
        const int top65 = topLevel(grey65);
        for (const GlyphImage* grey : {&grey17, &grey65}) {
            // The grey box may reach a pixel further than the 1-bit one.
            EXPECT_NEAR(grey->width, mono.width, 1);
            EXPECT_NEAR(grey->originX, mono.originX, 1);
            EXPECT_EQ(grey->height, mono.height);
            EXPECT_EQ(grey->topOffset, mono.topOffset);
            EXPECT_EQ(grey->advance, mono.advance);
        }
        // The grey depths use their whole range: dark strokes come near the top level.
        EXPECT_GT(top17, 8);
        EXPECT_LE(top17, 16);
        EXPECT_GT(top65, 32);
        EXPECT_LE(top65, 64);
    }
    font->EndRender();
    GlyphImage outside;
    EXPECT_FALSE(font->Render(U'A', 0, GlyphFormat::Mono, outside));
}

// Every kerning pair GDI lists is the one GetCharacterPlacement applies.
TEST_F(GdiGlyphsTest, KerningPairsAgreeWithCharacterPlacement) {
    std::unique_ptr<GlyphFont> font = Open(outline_, 40);
    ASSERT_NE(font, nullptr);
    const std::vector<KerningPair> pairs = font->KerningPairs();
    if (pairs.empty()) GTEST_SKIP() << "the face has no kerning pairs";
    HDC dc = WinApi().CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    HFONT gdiFont = WinCreateFont(40, 0, 0, 0, 400, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                  CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH,
                                  reinterpret_cast<LPCWSTR>(outline_.c_str()));
    HGDIOBJ previous = WinApi().SelectObject(dc, gdiFont);
    int checked = 0;
    for (const KerningPair& pair : pairs) {
        if (pair.amount == 0 || checked == 8) continue;
        const WCHAR text[2] = {static_cast<WCHAR>(pair.first), static_cast<WCHAR>(pair.second)};
        int plain[2] = {}, kerned[2] = {};
        GCP_RESULTSW results{};
        results.lStructSize = sizeof(results);
        results.nGlyphs = 2;
        results.lpDx = plain;
        ASSERT_NE(WinGetCharacterPlacement(dc, text, 2, 0, &results, 0), 0u);
        results.lpDx = kerned;
        results.nGlyphs = 2;
        ASSERT_NE(WinGetCharacterPlacement(dc, text, 2, 0, &results, GCP_USEKERNING), 0u);
        EXPECT_EQ(kerned[0] - plain[0], pair.amount) << char(pair.first) << char(pair.second);
        ++checked;
    }
    WinApi().SelectObject(dc, previous);
    WinApi().DeleteObject(gdiFont);
    WinApi().DeleteDC(dc);
    EXPECT_GT(checked, 0);
}

TEST_F(GdiGlyphsTest, EnumerationByFaceAndCharacterSet) {
    std::vector<InstalledFont> listed;
    ASSERT_TRUE(NativeGlyphs()->Enumerate(outline_, kCharSetDefault, listed));
    ASSERT_FALSE(listed.empty());
    for (const InstalledFont& font : listed) {
        EXPECT_EQ(font.familyName, outline_);
        EXPECT_TRUE(font.trueType);
        EXPECT_FALSE(font.fullName.empty());
    }
    std::vector<InstalledFont> none;
    ASSERT_TRUE(NativeGlyphs()->Enumerate(u"No Such Face 7f3a", kCharSetDefault, none));
    EXPECT_TRUE(none.empty());
}

TEST_F(GdiGlyphsTest, AFaceNameInAnotherCaseIsInstalled) {
    // GDI's face matching ignores case and lists the face under its own spelling.
    std::u16string flipped = outline_;
    for (char16_t& c : flipped) {
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
        else if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    }
    if (flipped == outline_) GTEST_SKIP() << "the face has no letters to change the case of";
    const Services saved = Installed();
    Services services = saved;
    services.glyphs = NativeGlyphs();
    Install(services);
    EXPECT_EQ(MxLib::PlatformFontNameCheck(flipped.c_str(), -1), 1);
    EXPECT_EQ(MxLib::PlatformFontNameCheck(u"No Such Face 7f3a", -1), 0);
    Install(saved);
}

TEST_F(GdiGlyphsTest, RasterFontsDrawIntoTheirSurface) {
    if (raster_.empty()) GTEST_SKIP() << "no raster font installed";
    std::unique_ptr<GlyphFont> font = Open(raster_, 16);
    ASSERT_NE(font, nullptr);
    ASSERT_TRUE(font->BitmapOnly());
    EXPECT_FALSE(font->BeginRender());  // no surface yet
    // Without a device context the surface cannot be made, and says so.
    void* const system = TestSupport::WinApiEntrySwap("CreateCompatibleDC", reinterpret_cast<void*>(&NoDc));
    ASSERT_NE(system, nullptr);
    const bool made = font->PrepareSurface(24);
    TestSupport::WinApiEntrySwap("CreateCompatibleDC", system);
    EXPECT_FALSE(made);
    EXPECT_EQ(font->LastFailure(), GlyphFailure::DeviceContext);
    ASSERT_TRUE(font->PrepareSurface(24));
    ASSERT_TRUE(font->BeginRender());
    GlyphImage image;
    ASSERT_TRUE(font->Render(U'W', 0, GlyphFormat::Gray65, image));
    EXPECT_EQ(image.raster, GlyphRaster::Screen);
    EXPECT_GT(image.width, 0);
    EXPECT_EQ(image.pitch % 4, 0);
    bool ink = false;
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) ink = ink || image.pixels[y * image.pitch + x] != 0;
    }
    EXPECT_TRUE(ink);
    font->EndRender();
}

}  // namespace
}  // namespace Platform::Native
#endif
