#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "font_fixture.h"
#include "mxlib/core/log.h"
#include "mxlib/core/window_state.h"
#include "mxlib/font/glyph_cache.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/soft/memimg.h"
#include "platform/headless.h"
#include "support/container_growth_limited.h"
#include "support/layer_folder.h"
#include "support/log_lines.h"
#include "support/refusing_pages.h"

namespace {

using namespace MxLib;
using FontTest::FontFixture;

class GlyphCacheTest : public FontFixture {
protected:
    void SetUp() override { StartFonts(32); }
    FONT_HANDLE* Make(int size, uint32_t type, int edge = -1) {
        handle_ = CreateFontToHandleW(u"Scripted Gothic", size, 6, int(type), 1, edge, 0, -1);
        EXPECT_NE(handle_, -1);
        return Font(handle_);
    }
    int Width(const char16_t* text) { return FontStringWidthW(text, 0, -1, handle_, 0); }
    HANDLE_ID handle_ = -1;
};

// The log's lines without their time stamps and indents, each with its line end.
std::vector<std::string> LogLines(const std::string& log) {
    std::vector<std::string> lines;
    size_t at = log.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // the byte-order mark
    while (at < log.size()) {
        size_t end = log.find("\r\n", at);
        end = end == std::string::npos ? log.size() : end + 2;
        std::string line = log.substr(at, end - at);
        size_t body = 0;
        while (body < line.size() && line[body] >= '0' && line[body] <= '9') ++body;
        if (body > 0 && body < line.size() && line[body] == ':') {
            ++body;
            while (body < line.size() && line[body] == '\t') ++body;
            line.erase(0, body);
        }
        lines.push_back(line);
        at = end;
    }
    return lines;
}

// A glyph the system cannot rasterise is left out and its cause logged, one line each; a font
// that no device context can measure is refused with that line alone.
class GlyphFailureLogTest : public FontFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.Enter("glyph_failure_log_"));
        StartFonts(32);
    }
    void TearDown() override {
        FontFixture::TearDown();
        folder_.Leave();
    }
    Platform::HeadlessPlatform platform_;
    Platform::HeadlessPlatform::Scope scope_{platform_};
    TestSupport::LayerFolder folder_;
};

TEST_F(GlyphFailureLogTest, EachCauseWritesItsLine) {
    struct Row {
        char32_t code;
        Platform::GlyphFailure failure;
        const char* line;
    };
    const Row rows[] = {
        {U'a', Platform::GlyphFailure::ScriptFunctions,
         "Win32API ScriptShape 又は Win32 ScriptItemize が使用できませんでした\r\n"},
        {U'b', Platform::GlyphFailure::ScriptShape,
         "Win32API ScriptShape による異体字のグリフインデックスの取得に失敗しました\r\n"},
        {U'c', Platform::GlyphFailure::CharacterPlacement, "Win32API GetCharacterPlacement が失敗しました\r\n"},
        {U'd', Platform::GlyphFailure::GlyphOutline, "Win32API GetGlyphOutline が失敗しました\r\n"},
    };
    for (const Row& row : rows) glyphs_.face.failing[row.code] = row.failure;
    const HANDLE_ID font = CreateFontToHandleW(u"Scripted Gothic", 16, 6, MX_FONTTYPE_NORMAL, 1, -1, 0, -1);
    ASSERT_NE(font, -1);
    // Each failed character advances by the spacing alone.
    EXPECT_EQ(FontStringWidthW(u"abcdx", 0, -1, font, 0), 8);
    const std::vector<std::string> lines = LogLines(folder_.ReadLog());
    for (const Row& row : rows) EXPECT_GE(std::count(lines.begin(), lines.end(), std::string(row.line)), 1) << row.line;

    glyphs_.face.openFailure = Platform::GlyphFailure::DeviceContext;
    EXPECT_EQ(CreateFontToHandleW(u"Scripted Gothic", 16, 6, MX_FONTTYPE_NORMAL, 1, -1, 0, -1), -1);
    glyphs_.face.openFailure = Platform::GlyphFailure::None;
    const std::vector<std::string> after = LogLines(folder_.ReadLog());
    EXPECT_EQ(std::count(after.begin(), after.end(), std::string("デバイスコンテキストの取得に失敗しました\r\n")), 1);
    EXPECT_EQ(std::count(after.begin(), after.end(), std::string("指定のフォントの作成に失敗しました\r\n")), 0);
}

// A font whose setting-up fails on the way is refused with its cause's line: the surface of a
// font without outlines (no device context, no memory for its header, the DIB itself), or a
// kerning table too large to hold. The texts written without a line end run on into the next.
TEST_F(GlyphFailureLogTest, AFontRefusedWhileSettingUpLogsItsCause) {
    const struct {
        const char* name;
        Platform::GlyphFailure surface;
        bool kerning;
        const char* line;
    } rows[] = {
        {"surface without a device context", Platform::GlyphFailure::DeviceContext, false,
         "デバイスコンテキストの取得に失敗しました"},
        {"surface without memory", Platform::GlyphFailure::Memory, false, "メモリの確保に失敗しました in CFontnext"},
        {"surface refused", Platform::GlyphFailure::GlyphOutline, false,
         "フォントキャッシュ用の DIB の作成に失敗しました in CFontnext"},
        {"kerning table too large", Platform::GlyphFailure::None, true,
         "カーニングペア情報を一時的に格納するメモリの確保に失敗しました in CFontnext"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        glyphs_.face.bitmapOnly = row.surface != Platform::GlyphFailure::None;
        glyphs_.face.surfaceFailure = row.surface;
        glyphs_.face.kerningRefused = row.kerning;
        const int live = glyphs_.face.live;
        EXPECT_EQ(CreateFontToHandleW(u"Scripted Gothic", 16, 6, MX_FONTTYPE_NORMAL, 1, -1, 0, -1), -1);
        EXPECT_EQ(glyphs_.face.live, live) << "the system's font is let go";
        LogPutUtf16(u"next\n");
        const std::vector<std::string> lines = TestSupport::LogLines(folder_.ReadLog());
        ASSERT_GE(lines.size(), 2u);
        if (std::string(row.line).find("next") == std::string::npos) {
            EXPECT_EQ(lines[lines.size() - 2], row.line);
            EXPECT_EQ(lines.back(), "next");
        } else {
            EXPECT_EQ(lines.back(), row.line);
        }
    }
    glyphs_.face.bitmapOnly = glyphs_.face.kerningRefused = false;
    glyphs_.face.surfaceFailure = Platform::GlyphFailure::None;
    EXPECT_NE(CreateFontToHandleW(u"Scripted Gothic", 16, 6, MX_FONTTYPE_NORMAL, 1, -1, 0, -1), -1);
}

bool g_textureRefused = false;

// A hardware back end that makes its textures without a device (and refuses them while
// g_textureRefused is set), in force while the object lives; the graphics state it found is
// put back at its end.
class FakeTextureBackEnd {
public:
    explicit FakeTextureBackEnd(int api) : api_(api) {
        backend_.DeviceExists = [] { return 1; };
        backend_.GraphOrigTextureCreate = [](GRAPH_ORIG*, void*) { return g_textureRefused ? -1 : 0; };
        backend_.GraphOrigTextureRelease = [](GRAPH_ORIG*) { return 0; };
        GfxBackendSet(api, &backend_);
        GraphicsApiType = api;
        GraphicsStateGet().hardwareActive = 1;
    }
    ~FakeTextureBackEnd() {
        GraphicsStateGet() = saved_;
        GraphicsApiType = kGraphicsApiSoftware;
        GfxBackendSet(api_, nullptr);
    }
    FakeTextureBackEnd(const FakeTextureBackEnd&) = delete;
    FakeTextureBackEnd& operator=(const FakeTextureBackEnd&) = delete;

private:
    const int api_;
    GFX_BACKEND backend_;
    const GRAPHICS_STATE saved_ = GraphicsStateGet();
};

// A texture cache on a hardware back end: a texture the device refuses leaves the cache in
// memory, but an image that cannot be allocated fails the font. A size-200 font (cell 202)
// asked to hold 170 characters takes a 4096 x 2048 grid. With an edge (cell 204) the grid is
// the same and its image twice as wide: 32 MiB in 16-bit texels, past the memory the layer's
// heap starts with, so it needs pages of its own.
TEST_F(GlyphFailureLogTest, ATextureCacheFallsBackOnlyWhenItsTextureFails) {
    const FakeTextureBackEnd hardware(kGraphicsApiD3D9);
    const std::string kTexture = "テクスチャ文字キャッシュの作成に失敗しました\r\n",
                      kImage = "文字キャッシュ基本イメージ用のメモリの確保に失敗しました\r\n";
    struct Row {
        const char* name;
        uint32_t type;
        bool textureRefused, imageRefused;
        int textureFlag;  // -1: no font
        int textureLines, imageLines;
    };
    const Row rows[] = {
        {"both made", MX_FONTTYPE_NORMAL, false, false, 1, 0, 0},
        {"texture refused", MX_FONTTYPE_NORMAL, true, false, 0, 1, 0},
        {"image refused", MX_FONTTYPE_EDGE, false, true, -1, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<std::string> before = LogLines(folder_.ReadLog());
        g_textureRefused = row.textureRefused;
        const Platform::Services was = Platform::Installed();
        TestSupport::PagesRefusingLarge pages(*was.pages, row.imageRefused ? size_t(32) << 20 : SIZE_MAX);
        Platform::Services services = was;
        services.pages = &pages;
        Platform::Install(services);
        ASSERT_EQ(FontCacheCharCountSet(170), 0);
        const HANDLE_ID font = CreateFontToHandleW(u"Scripted Gothic", 200, 6, int(row.type), 1, -1, 0, -1);
        FontCacheCharCountSet(0);
        Platform::Install(was);
        if (row.textureFlag < 0) {
            EXPECT_EQ(font, -1);
        } else {
            ASSERT_NE(font, -1);
            EXPECT_EQ(Font(font)->cache.textureFlag, row.textureFlag);
            EXPECT_EQ(Font(font)->cache.maxChars, row.textureFlag ? 200 : 170);
            EXPECT_EQ(FontStringWidthW(u"AB", 0, -1, font, 0), 200) << "the font measures";
            DeleteFontToHandle(font);
        }
        const std::vector<std::string> all = LogLines(folder_.ReadLog());
        ASSERT_GE(all.size(), before.size());
        const std::vector<std::string> lines(all.begin() + ptrdiff_t(before.size()), all.end());
        EXPECT_EQ(std::count(lines.begin(), lines.end(), kTexture), row.textureLines);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), kImage), row.imageLines);
    }
    g_textureRefused = false;
}

// A glyph whose buffer cannot be had is skipped like one the system cannot rasterise: a 1-bit
// glyph spread to grey logs the glyph buffer's line, an edge glyph's outline in a texture cache
// logs nothing more. With the memory the same glyph is cached.
TEST_F(GlyphFailureLogTest, AGlyphWhoseBufferCannotBeHadIsSkipped) {
    const FakeTextureBackEnd hardware(kGraphicsApiD3D9);
    // Logged without a line end.
    const std::string kBuffer = "アンチエイリアス文字取得用バッファの確保に失敗しました";
    struct Row {
        const char* name;
        uint32_t type;
        bool texture;
        bool logged;
    };
    const Row rows[] = {
        {"1-bit glyph spread to grey", MX_FONTTYPE_ANTIALIASING, false, true},
        {"edge outline in a texture", MX_FONTTYPE_EDGE, true, false},
    };
    glyphs_.face.greyAtItsSize = false;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GraphicsStateGet().hardwareActive = row.texture ? 1 : 0;
        const HANDLE_ID h = CreateFontToHandleW(u"Scripted Gothic", 16, 6, int(row.type), 1, -1, 0, -1);
        ASSERT_NE(h, -1);
        ASSERT_EQ(Font(h)->cache.textureFlag, row.texture ? 1 : 0);
        const size_t from = folder_.ReadLog().size();
        {
            TestSupport::ContainerGrowthLimited limited(64);
            EXPECT_EQ(FontGlyphGet(Font(h), 'x', 0, nullptr, nullptr, nullptr, 1), nullptr);
        }
        EXPECT_EQ(folder_.ReadLog().find(kBuffer, from) != std::string::npos, row.logged);
        EXPECT_NE(FontGlyphGet(Font(h), 'x', 0, nullptr, nullptr, nullptr, 1), nullptr);
        DeleteFontToHandle(h);
    }
    glyphs_.face.greyAtItsSize = true;
}

// While the main window is being destroyed no font is made.
TEST_F(GlyphFailureLogTest, NoFontWhileTheWindowIsDestroyed) {
    WindowStateGet().windowDestroyed = 1;
    const int opens = glyphs_.face.opens;
    EXPECT_EQ(CreateFontToHandleW(u"Scripted Gothic", 16, 6, MX_FONTTYPE_NORMAL, 1, -1, 0, -1), -1);
    EXPECT_EQ(glyphs_.face.opens, opens);
    WindowStateGet().windowDestroyed = 0;
    EXPECT_NE(CreateFontToHandleW(u"Scripted Gothic", 16, 6, MX_FONTTYPE_NORMAL, 1, -1, 0, -1), -1);
}

// A texture cache on a hardware back end: fonts without grey levels keep white glyphs in 16-bit
// texels whose one alpha bit keys them (ARGB 1-5-5-5), anti-aliased fonts their levels in the
// alpha of 32-bit texels. The texture is made in that format and survives the deletion of every
// graph. A box glyph of the scripted source lands one pixel in from its cell's corner.
TEST_F(GlyphCacheTest, TextureCacheTexelsTakeTheFontsKind) {
    const FakeTextureBackEnd hardware(kGraphicsApiD3D11);
    struct Row {
        const char* name;
        uint32_t type;
        int bits, alphaWidth, formatIndex;
        // Texels at the cell's corner (margin), at (1, 1) and (2, 2), in the body half and,
        // for edge fonts, the outline half.
        uint32_t corner, at1, at2, outline1, outline2;
    };
    const Row rows[] = {
        {"plain", MX_FONTTYPE_NORMAL, 16, 1, 10, 0x7FFF, 0xFFFF, 0xFFFF, 0, 0},
        {"edge", MX_FONTTYPE_EDGE, 16, 1, 10, 0x0000, 0x7FFF, 0xFFFF, 0xFFFF, 0x7FFF},
        {"grey", MX_FONTTYPE_ANTIALIASING, 32, 8, 9, 0x00FFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0},
        {"grey edge", MX_FONTTYPE_ANTIALIASING_EDGE, 32, 8, 9, 0x00000000, 0x00FFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
         0x00FFFFFF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FONT_HANDLE* font = Make(16, row.type, 1);
        ASSERT_NE(font, nullptr);
        const FONT_CACHE& cache = font->cache;
        ASSERT_EQ(cache.textureFlag, 1);
        EXPECT_EQ(cache.imageBits, row.bits);
        EXPECT_EQ(cache.image.colorFormat.colorBits, row.bits);
        EXPECT_EQ(cache.image.colorFormat.alphaWidth, row.alphaWidth);
        const GRAPH_RECORD* graph = GraphRecordGet(cache.textureGraph, 1);
        ASSERT_TRUE(graph && graph->orig);
        EXPECT_EQ(TextureFormatIndexCalc(graph->orig->desc), row.formatIndex);
        EXPECT_EQ(graph->orig->desc[kDescOverride0], 1);
        EXPECT_EQ(graph->keep || graph->keepUnlessTerminating, 1);
        ASSERT_NE(FontGlyphGet(font, 'A', 0, nullptr, nullptr, nullptr, 1), nullptr);
        auto texel = [&](int x, int y) {
            const auto* line = static_cast<const uint8_t*>(cache.image.pixels) + size_t(y) * size_t(cache.image.pitch);
            uint32_t v = 0;
            std::memcpy(&v, line + size_t(x) * size_t(row.bits / 8), size_t(row.bits / 8));
            return v;
        };
        EXPECT_EQ(texel(0, 0), row.corner);
        EXPECT_EQ(texel(1, 1), row.at1);
        EXPECT_EQ(texel(2, 2), row.at2);
        if (row.type & 1) {
            EXPECT_EQ(texel(cache.cacheWidth + 1, 1), row.outline1);
            EXPECT_EQ(texel(cache.cacheWidth + 2, 2), row.outline2);
        }
        const HANDLE_ID texture = cache.textureGraph;
        GraphDeleteAll();
        EXPECT_NE(GraphRecordGet(texture, 1), nullptr) << "the font keeps its texture";
        DeleteFontToHandle(handle_);
    }
}

// A font without outlines (a raster face) drops its grey levels, but only after its cache has
// taken the form of the type it was made with: asked for smooth text on a hardware back end it
// keeps the 32-bit alpha texture, also when the texture is made again after a loss, and its
// two-level glyphs land as opaque and clear white. In software it still draws its glyphs.
TEST_F(GlyphCacheTest, AFontWithoutOutlinesKeepsTheCacheOfItsType) {
    FontTest::ScriptedGlyph mark;
    mark.width = 3;
    mark.height = 2;
    mark.advance = 4;
    mark.levels = {1, 0, 1, 0, 1, 0};
    glyphs_.face.glyphs[U'A'] = mark;
    glyphs_.face.bitmapOnly = true;
    constexpr uint32_t kOn = 0xFFFFFFFF, kOff = 0x00FFFFFF;
    const struct {
        uint32_t type, drawnAs;
    } rows[] = {
        {MX_FONTTYPE_ANTIALIASING_8X8, MX_FONTTYPE_NORMAL},
        {MX_FONTTYPE_ANTIALIASING_EDGE_8X8, MX_FONTTYPE_EDGE},
        {MX_FONTTYPE_ANTIALIASING, MX_FONTTYPE_NORMAL},
    };
    {
        const FakeTextureBackEnd hardware(kGraphicsApiD3D11);
        for (const auto& row : rows) {
            SCOPED_TRACE(row.type);
            FONT_HANDLE* font = Make(16, row.type, 1);
            ASSERT_NE(font, nullptr);
            EXPECT_EQ(font->type, row.drawnAs);
            FONT_CACHE& cache = font->cache;
            ASSERT_EQ(cache.textureFlag, 1);
            EXPECT_EQ(cache.imageBits, 32);
            EXPECT_EQ(cache.image.colorFormat.alphaWidth, 8);
            for (int pass = 0; pass < 2; ++pass) {
                SCOPED_TRACE(pass ? "texture made again" : "texture as made");
                const GRAPH_RECORD* graph = GraphRecordGet(cache.textureGraph, 1);
                ASSERT_TRUE(graph && graph->orig);
                EXPECT_EQ(TextureFormatIndexCalc(graph->orig->desc), 9);
                ASSERT_NE(FontGlyphGet(font, 'A', 0, nullptr, nullptr, nullptr, 1), nullptr);
                auto texel = [&](int x, int y) {
                    uint32_t v = 0;
                    std::memcpy(&v,
                                static_cast<const uint8_t*>(cache.image.pixels) +
                                    size_t(y) * size_t(cache.image.pitch) + size_t(x) * 4,
                                4);
                    return v;
                };
                // The content starts one pixel in, and one more behind an edge.
                const int at = 1 + ((row.drawnAs & 1) ? 1 : 0);
                for (int y = 0; y < 2; ++y)
                    for (int x = 0; x < 3; ++x)
                        EXPECT_EQ(texel(at + x, at + y), mark.levels[size_t(y * 3 + x)] ? kOn : kOff) << x << "," << y;
                if (row.drawnAs & 1) {
                    EXPECT_EQ(texel(1, 1), kOff);
                    EXPECT_EQ(texel(cache.cacheWidth + 1, 1), kOn) << "the outline beside the body";
                    EXPECT_EQ(texel(cache.cacheWidth + 2, 2), kOff) << "no outline under the body";
                }
                cache.textureLost = 1;
                ASSERT_EQ(FontCacheTextureRefresh(font, 0), 0);
            }
            DeleteFontToHandle(handle_);
        }
    }

    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        FONT_HANDLE* font = Make(16, row.type, 1);
        ASSERT_NE(font, nullptr);
        ASSERT_EQ(font->cache.textureFlag, 0);
        MemImgClear(&Screen(), nullptr, 0);
        ASSERT_EQ(FontDrawStringW(10, 20, u"A", -1, 0xFF0000, handle_, 0x0000FF, 0), 0);
        const FontTest::Box body = ColorBox(0xFF0000);
        ASSERT_NE(body.left, -1);
        EXPECT_EQ(body.right - body.left, 2);
        EXPECT_EQ(body.bottom - body.top, 1);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ((ScreenPixel(body.left + x, body.top + y) & 0xFFFFFF) == 0xFF0000,
                          mark.levels[size_t(y * 3 + x)] != 0)
                    << x << "," << y;
        DeleteFontToHandle(handle_);
    }
}

TEST_F(GlyphCacheTest, LevelTablesHoldTheirValues) {
    const FONT_SYSTEM& s = FontSystemGet();
    const uint8_t to17[16] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const uint8_t to65[16] = {0, 4, 8, 12, 17, 21, 25, 29, 34, 38, 42, 46, 51, 55, 59, 64};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(s.levels16To17[i], to17[i]) << i;
        EXPECT_EQ(s.levels16To65[i], to65[i]) << i;
    }
    EXPECT_EQ(s.bitCount[0xB7], 6);
    EXPECT_EQ(s.levels256To17[255], 16);
    EXPECT_EQ(s.levels256To17[254], 15);
}

TEST_F(GlyphCacheTest, SoftwareCacheSizing) {
    struct Row {
        int size, maxWidth, edge;
        uint32_t type;
        int request, cell, height, chars, pitch;
    };
    // Size 14 measures height 15 and cell 11: cell 16, 327680 / 256 = 1280 characters of 2
    // bytes a row. The edge row widens cell 14 and height 15 by 4: max(24, 20). A cell below
    // the rounded height takes the height, a multiple of 2 only.
    const Row rows[] = {
        {14, 7, -1, MX_FONTTYPE_NORMAL, 0, 16, 16, 1280, 2},
        {14, 10, 2, MX_FONTTYPE_EDGE, 0, 24, 20, 568, 24},
        {14, 7, -1, MX_FONTTYPE_ANTIALIASING, 170, 16, 16, 170, 16},
        {14, 7, -1, MX_FONTTYPE_NORMAL, 5000, 16, 16, 2024, 2},
        {40, 20, -1, MX_FONTTYPE_NORMAL, 0, 42, 42, 185, 6},
    };
    for (const Row& r : rows) {
        glyphs_.face.maxCharWidth = r.maxWidth;
        FontCacheCharCountSet(r.request);
        FONT_HANDLE* font = Make(r.size, r.type, r.edge);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->metrics.cellSize, r.cell) << r.size << " " << r.type;
        EXPECT_EQ(font->metrics.height, r.height) << r.size << " " << r.type;
        EXPECT_EQ(font->cache.maxChars, r.chars) << r.size << " " << r.type;
        EXPECT_EQ(font->cache.softPitch, r.pitch) << r.size << " " << r.type;
        EXPECT_EQ(font->cache.slots[r.chars].index, -1);
        DeleteFontToHandle(handle_);
    }
    FontCacheCharCountSet(0);
}

// A system font past a thousand pixels is made and measured, its cache sized as asked; only a
// cell past the largest cache texture is refused.
TEST_F(GlyphCacheTest, ASystemFontPastAThousandPixelsIsMade) {
    glyphs_.face.maxCharWidth = 1100;
    FontCacheCharCountSet(170);
    FONT_HANDLE* font = Make(1100, MX_FONTTYPE_NORMAL);
    ASSERT_NE(font, nullptr);
    EXPECT_GT(font->metrics.cellSize, 1024);
    EXPECT_EQ(font->cache.maxChars, 170);
    EXPECT_GT(Width(u"A"), 0);
    DeleteFontToHandle(handle_);
    glyphs_.face.maxCharWidth = 9000;
    EXPECT_EQ(CreateFontToHandleW(u"Scripted Gothic", 9000, 6, MX_FONTTYPE_NORMAL, 1, -1, 0, -1), -1);
    FontCacheCharCountSet(0);
}

TEST_F(GlyphCacheTest, HitsDoNotRasteriseAgainAndTheRingReusesTheOldestSlot) {
    FontCacheCharCountSet(4);
    FONT_HANDLE* font = Make(16, MX_FONTTYPE_NORMAL);
    ASSERT_EQ(font->cache.maxChars, 4);
    const int before = glyphs_.face.renders;
    Width(u"ABCA");
    EXPECT_EQ(glyphs_.face.renders - before, 3);
    Width(u"CBA");
    EXPECT_EQ(glyphs_.face.renders - before, 3);
    EXPECT_EQ(font->cache.codeTable[u'A'].slot, &font->cache.slots[0]);
    // Two more characters fill slot 3 and then take slot 0 from 'A'.
    Width(u"DE");
    EXPECT_EQ(font->cache.codeTable[u'E'].slot, &font->cache.slots[0]);
    EXPECT_EQ(font->cache.codeTable[u'A'].valid, 0);
    EXPECT_EQ(font->cache.slots[0].code, uint32_t(u'E'));
    Width(u"A");
    EXPECT_EQ(glyphs_.face.renders - before, 6);
    EXPECT_EQ(font->cache.codeTable[u'A'].slot, &font->cache.slots[1]);
    FontCacheCharCountSet(0);
}

TEST_F(GlyphCacheTest, VariationSelectorsMakeTheirOwnSlot) {
    FONT_HANDLE* font = Make(16, MX_FONTTYPE_NORMAL);
    const char16_t text[] = {0x845B, 0xDB40, 0xDD00, 0x845B, 0};  // 葛 with U+E0100, then 葛
    uint32_t codes[4], seconds[4];
    int count = 0;
    ASSERT_EQ(FontCacheStringAdd(font, text, -1, codes, seconds, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(seconds[0], 0xE0100u);
    EXPECT_EQ(seconds[1], 0u);
    ASSERT_EQ(font->cache.wideCount, 1);
    EXPECT_EQ(font->cache.wideList[0]->code, 0x845Bu);
    EXPECT_EQ(font->cache.wideList[0]->secondCode, 0xE0100u);
    EXPECT_TRUE(font->cache.codeTable[0x845B].valid);
    EXPECT_NE(font->cache.codeTable[0x845B].slot, font->cache.wideList[0]);
}

// A length past the module-wide arrays takes a block of four entries per unit: one whose size the
// allocator cannot take fails the step, and nothing is written; a long length the allocator can
// take still adds the string up to its terminator.
TEST_F(GlyphCacheTest, AStringTooLongForItsBlockFails) {
    FONT_HANDLE* font = Make(16, MX_FONTTYPE_NORMAL);
    struct Row {
        int length, result, count;
    } const rows[] = {{1 << 28, -1, 0}, {(1 << 28) + 1, -1, 0}, {0x7FFFFFFF, -1, 0}, {5000, 0, 2}};
    for (const Row& r : rows) {
        int count = -1;
        EXPECT_EQ(FontCacheStringAdd(font, u"AB", r.length, nullptr, nullptr, &count), r.result) << r.length;
        EXPECT_EQ(count, r.count) << r.length;
    }
    EXPECT_TRUE(font->cache.codeTable[u'A'].valid);
}

TEST_F(GlyphCacheTest, SpaceIsAnEmptyGlyphWithAnAdvance) {
    FONT_HANDLE* font = Make(16, MX_FONTTYPE_NORMAL);
    FONT_GLYPH* glyph = FontGlyphGet(font, 0x20, 0, nullptr, nullptr, nullptr, 1);
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->width, 0);
    EXPECT_EQ(glyph->height, 0);
    EXPECT_EQ(glyph->advance, 8);
}

TEST_F(GlyphCacheTest, SupersampledGlyphsUseFloorDivisionAndCountBlocks) {
    glyphs_.nextScale = 4;
    FONT_HANDLE* font = Make(16, MX_FONTTYPE_ANTIALIASING_4X4);
    ASSERT_EQ(font->type, uint32_t(MX_FONTTYPE_ANTIALIASING_4X4));
    // An 8 x 8 block of ink at 4 times the size, origin -3, top 5: x offset (-3 + 1) / 4
    // rounded down is -1; the top lies one row into the second cell row.
    uint8_t raster[4 * 8];
    for (int y = 0; y < 8; ++y) raster[y * 4] = 0xFF, raster[y * 4 + 1] = raster[y * 4 + 2] = raster[y * 4 + 3] = 0;
    FONT_GLYPH& slot = font->cache.slots[0];
    ASSERT_EQ(FontGlyphToCache(font, &slot, 'Q', 0, 0, kRasterMono4x, raster, 8, 8, 4, -3, 5, 17, 0), 0);
    EXPECT_EQ(slot.xOffset, -1);
    EXPECT_EQ(slot.yOffset, 1);
    EXPECT_EQ(slot.advance, 4);
    EXPECT_EQ(slot.width, 2);
    EXPECT_EQ(slot.height, 3);
    const uint8_t* cell = FontCacheSoftCell(font->cache, slot);
    const int pitch = font->cache.softPitch;
    // Rows of 3, 4 and 1 raster rows: levels 12, 16, 4, stored less one.
    EXPECT_EQ(cell[0], 11);
    EXPECT_EQ(cell[1], 11);
    EXPECT_EQ(cell[pitch], 15);
    EXPECT_EQ(cell[2 * pitch], 3);
    // A two-level raster is refused by an anti-aliased cache.
    EXPECT_EQ(FontGlyphToCache(font, &slot, 'Q', 0, 0, kRasterMono, raster, 8, 8, 4, 0, 0, 8, 0), -1);
}

TEST_F(GlyphCacheTest, SoftwareEdgesDilateTheBody) {
    // One pixel of ink; an edge of radius 1 marks its four neighbours, radius 2 the 5 x 5
    // square without corners.
    FontTest::ScriptedGlyph dot;
    dot.width = dot.height = 1;
    dot.advance = 4;
    dot.levels = {1};
    glyphs_.face.glyphs[U'.'] = dot;
    FONT_HANDLE* font = Make(16, MX_FONTTYPE_EDGE, 1);
    FONT_GLYPH* g = FontGlyphGet(font, '.', 0, nullptr, nullptr, nullptr, 1);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->width, 3);
    EXPECT_EQ(g->advance, 6);
    const uint8_t* c = FontCacheSoftCell(font->cache, *g);
    const int p = font->cache.softPitch;
    const uint8_t expect1[3][3] = {{0, 2, 0}, {2, 1, 2}, {0, 2, 0}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(c[y * p + x], expect1[y][x]) << x << "," << y;
    DeleteFontToHandle(handle_);

    glyphs_.face.glyphs[U'.'].levels = {16};
    font = Make(16, MX_FONTTYPE_ANTIALIASING_EDGE, 2);
    g = FontGlyphGet(font, '.', 0, nullptr, nullptr, nullptr, 1);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->width, 5);
    c = FontCacheSoftCell(font->cache, *g);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            const bool corner = (x == 0 || x == 4) && (y == 0 || y == 4);
            const uint8_t expected = (x == 2 && y == 2) ? 0xFF : corner ? 0 : 0xF0;
            EXPECT_EQ(c[y * font->cache.softPitch + x], expected) << x << "," << y;
        }
}

// Edges wider than 4 come from the font's round brush: one pixel of ink grows into a disc of
// the edge's radius.
TEST_F(GlyphCacheTest, WideEdgesDrawTheRoundBrush) {
    FontTest::ScriptedGlyph dot;
    dot.width = dot.height = 1;
    dot.advance = 4;
    dot.levels = {1};
    glyphs_.face.glyphs[U'.'] = dot;
    for (const int e : {5, 7}) {
        SCOPED_TRACE(e);
        FONT_HANDLE* font = Make(16, MX_FONTTYPE_EDGE, e);
        ASSERT_NE(font->edgeBrush.pixels, nullptr);
        FONT_GLYPH* g = FontGlyphGet(font, '.', 0, nullptr, nullptr, nullptr, 1);
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(g->width, 2 * e + 1);
        const uint8_t* c = FontCacheSoftCell(font->cache, *g);
        const int p = font->cache.softPitch;
        for (int y = 0; y <= 2 * e; ++y)
            for (int x = 0; x <= 2 * e; ++x) {
                const int d2 = (x - e) * (x - e) + (y - e) * (y - e);
                const uint8_t v = c[y * p + x];
                if (x == e && y == e) {
                    EXPECT_EQ(v, 1);
                } else if (d2 <= (e - 1) * (e - 1)) {
                    EXPECT_EQ(v, 2) << x << "," << y;
                } else if (d2 > (e + 1) * (e + 1)) {
                    EXPECT_EQ(v, 0) << x << "," << y;
                }
            }
        // The tips of the disc on its axes.
        EXPECT_EQ(c[e * p + 0], 2);
        EXPECT_EQ(c[e * p + 2 * e], 2);
        EXPECT_EQ(c[0 * p + e], 2);
        DeleteFontToHandle(handle_);
    }
}

TEST_F(GlyphCacheTest, TheWideListDropsItsOldestEntryPastItsLength) {
    FontCacheCharCountSet(2024);
    FONT_HANDLE* font = Make(16, MX_FONTTYPE_NORMAL);
    std::u16string text;
    for (int i = 0; i < 1025; ++i) {
        const uint32_t c = 0x20000u + uint32_t(i) - 0x10000u;
        text += char16_t(0xD800 + (c >> 10));
        text += char16_t(0xDC00 + (c & 0x3FF));
    }
    const int before = glyphs_.face.renders;
    ASSERT_EQ(FontCacheStringAdd(font, text.c_str(), -1, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(glyphs_.face.renders - before, 1025);
    EXPECT_EQ(font->cache.wideCount, 1024);
    EXPECT_EQ(font->cache.slots[0].valid, 0);
    EXPECT_EQ(font->cache.slots[0].code, 0x20000u);
    // The dropped character is rasterised again into a new slot.
    ASSERT_NE(FontGlyphGet(font, 0x20000, 0, nullptr, nullptr, nullptr, 1), nullptr);
    EXPECT_EQ(glyphs_.face.renders - before, 1026);
    FontCacheCharCountSet(0);
}

}  // namespace
