// The Linux glyph source against FreeType's own rendering through Pillow, and its face
// matching through the alias file.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mxlib/font/font_handle.h"
#include "mxlib/font/string_draw.h"
#include "mxlib/graphics/graphics_fixture.h"
#include "platform/glyphs.h"
#include "platform/headless.h"
#include "platform/services.h"
#include "support/container_growth_limited.h"
#include "support/layer_folder.h"
#include "support/log_lines.h"
#include "support/required_tool.h"

namespace Platform {
namespace {

struct GlyphOracleCase {
    const char* family;
    int32_t weight;
    bool italic;
    int32_t height;
    bool mono;
    char32_t code;
    int32_t ppem;
    int32_t ascent;
    int32_t internalLeading;
    int32_t maxCharWidth;
    int32_t advance;
    int32_t canvasWidth;
    int32_t canvasHeight;
    int32_t penX;
    int32_t baseline;
    const char* pixelsHex;
};

struct GlyphKerningOracle {
    const char* family;
    int32_t height;
    char16_t first;
    char16_t second;
    int32_t amount;
};

struct GlyphLineOracle {
    const char* family;
    int32_t ppem;
    bool mono;         // the advances of 1-bit glyphs, else of grey ones
    const char* text;  // ASCII
    int32_t pen[64];   // before each character, then after the last; kerning left out
};

#include "glyph_oracle.inc"

std::u16string Utf16Of(const char* ascii) {
    return std::u16string(ascii, ascii + std::char_traits<char>::length(ascii));
}

std::vector<uint8_t> FromHex(const char* hex) {
    std::vector<uint8_t> out;
    auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (; hex[0] != 0 && hex[1] != 0; hex += 2)
        out.push_back(static_cast<uint8_t>(nibble(hex[0]) << 4 | nibble(hex[1])));
    return out;
}

class FreeTypeGlyphsTest : public ::testing::Test {
protected:
    std::unique_ptr<GlyphFont> Open(const std::u16string& face, int32_t height, int32_t weight = 400,
                                    bool italic = false, int32_t charSet = kCharSetDefault) {
        return NativeGlyphs()->Open({face, height, weight, italic, charSet});
    }
    // The image's levels (0/1 for 1-bit) on a canvas, its top-left corner at (left, upper).
    static std::vector<uint8_t> Place(const GlyphImage& image, GlyphFormat format, int32_t left, int32_t upper,
                                      int32_t width, int32_t height) {
        std::vector<uint8_t> canvas(size_t(width) * size_t(height), 0);
        for (int32_t y = 0; y < image.height; ++y) {
            const uint8_t* row = image.pixels + y * image.pitch;
            for (int32_t x = 0; x < image.width; ++x) {
                const int32_t level = format == GlyphFormat::Mono ? ((row[x >> 3] >> (7 - (x & 7))) & 1) : row[x];
                const int32_t cx = left + x, cy = upper + y;
                if (cx < 0 || cy < 0 || cx >= width || cy >= height) {
                    ADD_FAILURE() << "ink outside the canvas at " << cx << "," << cy;
                    continue;
                }
                canvas[size_t(cy) * size_t(width) + size_t(cx)] = static_cast<uint8_t>(level);
            }
        }
        return canvas;
    }
    static bool SameInk(const std::vector<uint8_t>& mono, const std::vector<uint8_t>& pillow) {
        for (size_t i = 0; i < mono.size(); ++i) {
            if (mono[i] != (pillow[i] != 0 ? 1 : 0)) return false;
        }
        return true;
    }
    static std::vector<uint8_t> Rows(const GlyphImage& image) {
        return std::vector<uint8_t>(image.pixels, image.pixels + image.height * image.pitch);
    }
};

// Each glyph, placed at the pen with its origin and top offset, gives Pillow's pixels: 1-bit
// exactly, grey quantised to 17 or 65 levels; the metrics follow the cell-height rule.
TEST_F(FreeTypeGlyphsTest, GlyphsAndMetricsMatchFreeTypeThroughPillow) {
    for (const GlyphOracleCase& c : kGlyphOracle) {
        SCOPED_TRACE(testing::Message() << c.family << " w" << c.weight << (c.italic ? " italic" : "") << " h"
                                        << c.height << (c.mono ? " mono" : " grey") << " U+" << std::hex
                                        << uint32_t(c.code));
        std::unique_ptr<GlyphFont> font = Open(Utf16Of(c.family), c.height, c.weight, c.italic);
        ASSERT_NE(font, nullptr);
        const FontMetrics m = font->Metrics();
        EXPECT_EQ(m.height, c.height);
        EXPECT_EQ(m.ascent, c.ascent);
        EXPECT_EQ(m.descent, c.height - c.ascent);
        EXPECT_EQ(m.internalLeading, c.internalLeading);
        EXPECT_EQ(m.maxCharWidth, c.maxCharWidth);
        ASSERT_TRUE(font->BeginRender());
        const std::vector<uint8_t> expected = FromHex(c.pixelsHex);
        ASSERT_EQ(expected.size(), size_t(c.canvasWidth) * size_t(c.canvasHeight));
        for (GlyphFormat format : c.mono ? std::vector<GlyphFormat>{GlyphFormat::Mono}
                                         : std::vector<GlyphFormat>{GlyphFormat::Gray17, GlyphFormat::Gray65}) {
            GlyphImage image;
            ASSERT_TRUE(font->Render(c.code, 0, format, image));
            EXPECT_EQ(image.advance, c.advance);
            const int32_t top = format == GlyphFormat::Gray17 ? 16 : 64;
            const int32_t left = c.penX + image.originX;
            const int32_t upper = c.baseline - m.ascent + image.topOffset;
            std::vector<uint8_t> drawn = Place(image, format, left, upper, c.canvasWidth, c.canvasHeight);
            if (format == GlyphFormat::Mono) {
                // Pillow places a 1-bit glyph by the box of the grey-hinted outline, which can
                // lie a row off the 1-bit raster's own top: the pixels must agree, the row
                // may differ by one.
                for (int32_t shift : {-1, 1}) {
                    if (SameInk(drawn, expected)) break;
                    drawn = Place(image, format, left, upper + shift, c.canvasWidth, c.canvasHeight);
                }
            }
            for (size_t i = 0; i < expected.size(); ++i) {
                const int32_t want =
                    format == GlyphFormat::Mono ? (expected[i] != 0 ? 1 : 0) : (expected[i] * top + 127) / 255;
                if (drawn[i] != want) {
                    std::string picture;  // ours | Pillow's, '#' ink, '+' partial
                    for (int32_t y = 0; y < c.canvasHeight; ++y) {
                        for (int side = 0; side < 2; ++side) {
                            for (int32_t x = 0; x < c.canvasWidth; ++x) {
                                const size_t at = size_t(y) * size_t(c.canvasWidth) + size_t(x);
                                const int v = side == 0 ? drawn[at] * 255 / (format == GlyphFormat::Mono ? 1 : top)
                                                        : expected[at];
                                picture += v == 0 ? '.' : v == 255 ? '#' : '+';
                            }
                            picture += side == 0 ? " | " : "\n";
                        }
                    }
                    ADD_FAILURE() << "pixel " << i % size_t(c.canvasWidth) << "," << i / size_t(c.canvasWidth) << ": "
                                  << int(drawn[i]) << " != " << want << "\n"
                                  << picture;
                    break;
                }
            }
        }
        font->EndRender();
    }
}

TEST_F(FreeTypeGlyphsTest, KerningPairsFromTheKernTable) {
    for (const GlyphKerningOracle& k : kGlyphKerningOracle) {
        SCOPED_TRACE(testing::Message() << char(k.first) << char(k.second));
        std::unique_ptr<GlyphFont> font = Open(Utf16Of(k.family), k.height);
        ASSERT_NE(font, nullptr);
        const std::vector<KerningPair> pairs = font->KerningPairs();
        ASSERT_GT(pairs.size(), 1000u);
        int32_t amount = 0;
        int found = 0;
        for (const KerningPair& pair : pairs) {
            if (pair.first == k.first && pair.second == k.second) {
                amount = pair.amount;
                ++found;
            }
        }
        EXPECT_LE(found, 1);
        EXPECT_EQ(amount, k.amount);
    }
    // The Japanese faces have no 'kern' table.
    EXPECT_TRUE(Open(u"IPAGothic", 16)->KerningPairs().empty());
}

// A small TrueType font made here: glyph 1 is reached from every character of a block,
// 'A' has a glyph whose outline runs past its record, 'B' a plain square, and the 'kern'
// table pairs glyph 1 with itself.
std::string DamagedFont(const std::string& family, bool manyToOne) {
    auto u16 = [](std::string& s, uint32_t v) { s += {char(v >> 8), char(v)}; };
    auto u32 = [&u16](std::string& s, uint32_t v) { u16(s, v >> 16), u16(s, v & 0xFFFF); };
    std::string head;
    u32(head, 0x00010000), u32(head, 0x00010000), u32(head, 0), u32(head, 0x5F0F3CF5);
    u16(head, 0x000B), u16(head, 1000);
    for (int i = 0; i < 4; ++i) u32(head, 0);  // created, modified
    u16(head, 0), u16(head, 0), u16(head, 500), u16(head, 800);
    u16(head, 0), u16(head, 8), u16(head, 2), u16(head, 1), u16(head, 0);  // long offsets
    constexpr uint32_t kGlyphs = 4;
    std::string hhea;
    u32(hhea, 0x00010000), u16(hhea, 800), u16(hhea, 0x10000 - 200), u16(hhea, 0), u16(hhea, 500);
    u16(hhea, 0), u16(hhea, 0), u16(hhea, 500), u16(hhea, 1), u16(hhea, 0), u16(hhea, 0);
    for (int i = 0; i < 5; ++i) u16(hhea, 0);
    u16(hhea, kGlyphs);
    std::string maxp;
    u32(maxp, 0x00010000), u16(maxp, kGlyphs), u16(maxp, 8), u16(maxp, 1), u16(maxp, 0), u16(maxp, 0);
    u16(maxp, 2);
    for (int i = 0; i < 8; ++i) u16(maxp, 0);
    std::string hmtx;
    for (uint32_t g = 0; g < kGlyphs; ++g) u16(hmtx, 500), u16(hmtx, 0);
    // glyf: 0 and 1 empty; 2 claims 5000 points in 12 bytes; 3 a square.
    std::string broken, square;
    u16(broken, 1), u16(broken, 0), u16(broken, 0), u16(broken, 400), u16(broken, 700), u16(broken, 4999);
    u16(square, 1), u16(square, 100), u16(square, 0), u16(square, 400), u16(square, 700), u16(square, 3);
    u16(square, 0);
    square += std::string(4, '\x01');
    for (const uint32_t x : {100u, 0u, 300u, 0u}) u16(square, x);
    for (const uint32_t y : {0u, 700u, 0u, 0x10000u - 700}) u16(square, y);
    while (square.size() % 4) square += '\0';
    const std::string glyf = broken + square;
    std::string loca;
    for (const uint32_t at : {0u, 0u, 0u, uint32_t(broken.size()), uint32_t(glyf.size())}) u32(loca, at);
    // cmap format 4: 'A'..'B' to glyphs 2..3, U+4E00..U+5DFF (or the first alone) to glyph 1.
    const uint32_t blockEnd = manyToOne ? 0x5DFF : 0x4E00;
    std::string sub;
    const uint32_t segments = 3;
    u16(sub, 4), u16(sub, 0), u16(sub, 0), u16(sub, segments * 2), u16(sub, 4), u16(sub, 1), u16(sub, 2);
    for (const uint32_t e : {0x42u, blockEnd, 0xFFFFu}) u16(sub, e);
    u16(sub, 0);
    for (const uint32_t s : {0x41u, 0x4E00u, 0xFFFFu}) u16(sub, s);
    for (const uint32_t d : {0x10000u - 0x41 + 2, 0u, 1u}) u16(sub, d);
    // The block's offset reaches the glyph array just past the offsets.
    for (const uint32_t r : {0u, 4u, 0u}) u16(sub, r);
    for (uint32_t c = 0x4E00; c <= blockEnd; ++c) u16(sub, 1);
    sub[2] = char(sub.size() >> 8), sub[3] = char(sub.size());
    std::string cmap;
    u16(cmap, 0), u16(cmap, 1), u16(cmap, 3), u16(cmap, 1), u32(cmap, 12);
    cmap += sub;
    std::string kern;
    u16(kern, 0), u16(kern, 1), u16(kern, 0), u16(kern, 14 + 6), u16(kern, 0x0001);
    u16(kern, 1), u16(kern, 6), u16(kern, 0), u16(kern, 0);
    u16(kern, 1), u16(kern, 1), u16(kern, 0x10000 - 50);
    std::string name, strings;
    const std::string names[] = {family, "Regular", family, family};
    const uint32_t ids[] = {1, 2, 4, 6};
    u16(name, 0), u16(name, 4), u16(name, 6 + 4 * 12);
    for (int i = 0; i < 4; ++i) {
        std::string utf16;
        for (const char c : names[i]) utf16 += {'\0', c};
        u16(name, 3), u16(name, 1), u16(name, 0x409), u16(name, ids[i]), u16(name, utf16.size());
        u16(name, strings.size());
        strings += utf16;
    }
    name += strings;
    std::string post;
    u32(post, 0x00030000);
    for (int i = 0; i < 7; ++i) u32(post, 0);
    const std::pair<const char*, std::string> tables[] = {
        {"cmap", cmap}, {"glyf", glyf}, {"head", head}, {"hhea", hhea}, {"hmtx", hmtx},
        {"kern", kern}, {"loca", loca}, {"maxp", maxp}, {"name", name}, {"post", post},
    };
    const uint32_t count = std::size(tables);
    std::string font;
    u32(font, 0x00010000), u16(font, count), u16(font, 128), u16(font, 3), u16(font, count * 16 - 128);
    uint32_t at = 12 + count * 16;
    std::string body;
    for (const auto& [tag, bytes] : tables) {
        font += tag;
        u32(font, 0), u32(font, at + body.size()), u32(font, bytes.size());
        body += bytes;
        while (body.size() % 4) body += '\0';
    }
    return font + body;
}

// A damaged private font fails as a GDI font fails: kerning that expands past what can be
// held is refused for want of memory, a glyph whose outline cannot be read names that cause,
// and the font stays usable for its other glyphs.
TEST_F(FreeTypeGlyphsTest, DamagedPrivateFontsNameTheirFailures) {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("damaged_font_" + std::to_string(stamp));
    std::filesystem::create_directories(folder);
    GlyphService* glyphs = NativeGlyphs();
    struct Row {
        const char* family;
        bool manyToOne;
    };
    for (const Row row : {Row{"Tarq Kernmany", true}, Row{"Tarq Kernone", false}}) {
        SCOPED_TRACE(row.family);
        const std::string path = (folder / (std::string(row.family) + ".ttf")).string();
        std::ofstream(path, std::ios::binary) << DamagedFont(row.family, row.manyToOne);
        ASSERT_TRUE(glyphs->AddPrivateFont(path));
        std::unique_ptr<GlyphFont> font = Open(std::u16string(row.family, row.family + std::strlen(row.family)), 16);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->FaceName(), std::u16string(row.family, row.family + std::strlen(row.family)));
        const std::vector<KerningPair> pairs = font->KerningPairs();
        if (row.manyToOne) {
            EXPECT_TRUE(pairs.empty());
            EXPECT_EQ(font->LastFailure(), GlyphFailure::Memory);
        } else {
            ASSERT_EQ(pairs.size(), 1u);
            EXPECT_EQ(pairs[0].first, u'\u4E00');
            EXPECT_EQ(pairs[0].second, u'\u4E00');
            EXPECT_EQ(font->LastFailure(), GlyphFailure::None);
        }
        ASSERT_TRUE(font->BeginRender());
        GlyphImage image;
        for (const GlyphFormat format : {GlyphFormat::Mono, GlyphFormat::Gray65}) {
            EXPECT_FALSE(font->Render(U'A', 0, format, image));
            EXPECT_EQ(font->LastFailure(), GlyphFailure::GlyphOutline);
            EXPECT_TRUE(font->Render(U'B', 0, format, image));
            EXPECT_EQ(font->LastFailure(), GlyphFailure::None);
            EXPECT_GT(image.width, 0);
        }
        font->EndRender();
        font.reset();
        EXPECT_TRUE(glyphs->RemovePrivateFont(path));
    }
    std::filesystem::remove_all(folder);
}

// The same fonts through the font layer: refused, or a glyph left out, with the lines a GDI
// font leaves in the log.
class DamagedFontLogTest : public GfxTest::GraphicsFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.Enter("damaged_font_log_"));
        Start(320, 240, 32);
        saved_ = Installed();
        Services services = saved_;
        services.glyphs = NativeGlyphs();
        Install(services);
        installed_ = true;
        // Graphics started the fonts over the glyph source it found; they start again over this one.
        MxLib::FontSystemTerm();
        MxLib::FontSystemGet() = MxLib::FONT_SYSTEM{};
        ASSERT_EQ(MxLib::FontSystemInit(), 0);
    }
    void TearDown() override {
        MxLib::FontSystemTerm();
        MxLib::FontSystemGet() = MxLib::FONT_SYSTEM{};
        if (installed_) Install(saved_);
        GfxTest::GraphicsFixture::TearDown();
        folder_.Leave();
    }
    HeadlessPlatform platform_;
    HeadlessPlatform::Scope scope_{platform_};
    TestSupport::LayerFolder folder_;
    Services saved_{};
    bool installed_ = false;
};

TEST_F(DamagedFontLogTest, KerningTooLargeAndUnreadableGlyphsLogTheirLines) {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("damaged_font_log_" + std::to_string(stamp));
    std::filesystem::create_directories(folder);
    const std::string many = (folder / "many.ttf").string(), one = (folder / "one.ttf").string();
    std::ofstream(many, std::ios::binary) << DamagedFont("Tarq Logmany", true);
    std::ofstream(one, std::ios::binary) << DamagedFont("Tarq Logone", false);
    ASSERT_TRUE(NativeGlyphs()->AddPrivateFont(many));
    ASSERT_TRUE(NativeGlyphs()->AddPrivateFont(one));

    EXPECT_EQ(MxLib::CreateFontToHandleW(u"Tarq Logmany", 16, 4, MxLib::MX_FONTTYPE_NORMAL, 0, -1, 0, -1), -1);
    MxLib::LogPutUtf16(u"next\n");
    std::vector<std::string> lines = TestSupport::LogLines(folder_.ReadLog());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "カーニングペア情報を一時的に格納するメモリの確保に失敗しました in CFontnext");

    const MxLib::HANDLE_ID font =
        MxLib::CreateFontToHandleW(u"Tarq Logone", 16, 4, MxLib::MX_FONTTYPE_NORMAL, 0, -1, 0, -1);
    ASSERT_NE(font, -1);
    const size_t before = TestSupport::LogLines(folder_.ReadLog()).size();
    EXPECT_GT(MxLib::FontStringWidthW(u"AB", 0, -1, font, 0), 0);
    lines = TestSupport::LogLines(folder_.ReadLog());
    ASSERT_GT(lines.size(), before);
    // Each attempt at the glyph logs the cause; 'B' logs nothing.
    for (size_t n = before; n < lines.size(); ++n) EXPECT_EQ(lines[n], "Win32API GetGlyphOutline が失敗しました");

    EXPECT_TRUE(NativeGlyphs()->RemovePrivateFont(many));
    EXPECT_TRUE(NativeGlyphs()->RemovePrivateFont(one));
    std::filesystem::remove_all(folder);
}

// Height 0 is GDI's default cell height, 16 pixels: the very font of an explicit 16. A negative
// height is refused, as on Windows.
TEST_F(FreeTypeGlyphsTest, HeightZeroOpensAtTheDefaultCellHeight) {
    const auto metricsOf = [](const GlyphFont& font) {
        const FontMetrics m = font.Metrics();
        return std::vector<int32_t>{m.height,          m.ascent,           m.descent,     m.internalLeading,
                                    m.externalLeading, m.averageCharWidth, m.maxCharWidth};
    };
    const auto rowsOf = [](GlyphFont& font) {
        GlyphImage image;
        EXPECT_TRUE(font.BeginRender());
        EXPECT_TRUE(font.Render(U'A', 0, GlyphFormat::Mono, image));
        std::vector<uint8_t> rows = Rows(image);
        font.EndRender();
        return rows;
    };
    for (const char* family : {"", "IPAGothic", "DejaVu Sans"}) {
        SCOPED_TRACE(family);
        const std::u16string face = Utf16Of(family);
        std::unique_ptr<GlyphFont> zero = Open(face, 0), sixteen = Open(face, 16);
        ASSERT_NE(zero, nullptr);
        ASSERT_NE(sixteen, nullptr);
        EXPECT_EQ(zero->FaceName(), sixteen->FaceName());
        EXPECT_EQ(metricsOf(*zero), metricsOf(*sixteen));
        EXPECT_NEAR(zero->Metrics().height, 16, 1);
        EXPECT_EQ(rowsOf(*zero), rowsOf(*sixteen));
        EXPECT_EQ(Open(face, -1), nullptr);
        EXPECT_EQ(Open(face, -16), nullptr);
    }
}

// A glyph whose raster cannot be held (a huge height asked by the game) fails for want of
// memory, in every format; the font stays usable once the memory is there again.
TEST_F(FreeTypeGlyphsTest, AGlyphTooLargeToHoldFailsForMemory) {
    for (const char* family : {"IPAGothic", "DejaVu Sans"}) {
        SCOPED_TRACE(family);
        std::unique_ptr<GlyphFont> font = Open(Utf16Of(family), 2000);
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
}

// The Windows names games ask for resolve through the alias file to the IPA faces: the
// same glyphs, and the name counts as installed.
TEST_F(FreeTypeGlyphsTest, WindowsFaceNamesResolveThroughTheAliases) {
    struct AliasCase {
        const char16_t* asked;
        const char* installed;
    };
    const AliasCase cases[] = {
        {u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF", "IPAGothic"},  // MS Gothic in Japanese
        {u"MS Gothic", "IPAGothic"},
        {u"\uFF2D\uFF33 \u660E\u671D", "IPAMincho"},  // MS Mincho in Japanese
        {u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF", "IPAPGothic"},
        {u"Meiryo", "IPAPGothic"},
        {u"MS PMincho", "IPAPMincho"},
    };
    auto glyphOf = [](GlyphFont& font) {
        GlyphImage image;
        EXPECT_TRUE(font.BeginRender());
        EXPECT_TRUE(font.Render(U'\u6F22', 0, GlyphFormat::Gray65, image));
        std::vector<uint8_t> rows(image.pixels, image.pixels + image.height * image.pitch);
        font.EndRender();
        return rows;
    };
    for (const AliasCase& c : cases) {
        SCOPED_TRACE(std::string(c.installed));
        std::unique_ptr<GlyphFont> asked = Open(c.asked, 20, 400, false, kCharSetShiftJis);
        std::unique_ptr<GlyphFont> installed = Open(Utf16Of(c.installed), 20, 400, false, kCharSetShiftJis);
        ASSERT_NE(asked, nullptr);
        ASSERT_NE(installed, nullptr);
        EXPECT_EQ(asked->FaceName(), c.asked);
        EXPECT_EQ(glyphOf(*asked), glyphOf(*installed));
        std::vector<InstalledFont> listed;
        ASSERT_TRUE(NativeGlyphs()->Enumerate(c.asked, kCharSetShiftJis, listed));
        ASSERT_FALSE(listed.empty());
        for (const InstalledFont& font : listed) {
            EXPECT_EQ(font.fullName, c.asked);
            EXPECT_TRUE(font.trueType);
            EXPECT_TRUE(font.japaneseScript);
        }
    }
    // Gothic and Mincho are different faces; an unknown name is not installed.
    std::unique_ptr<GlyphFont> gothic = Open(cases[0].asked, 20);
    std::unique_ptr<GlyphFont> mincho = Open(cases[2].asked, 20);
    EXPECT_NE(glyphOf(*gothic), glyphOf(*mincho));
    std::vector<InstalledFont> none;
    ASSERT_TRUE(NativeGlyphs()->Enumerate(u"No Such Face Anywhere", kCharSetDefault, none));
    EXPECT_TRUE(none.empty());
}

TEST_F(FreeTypeGlyphsTest, MatchingByLanguageWeightAndSlant) {
    // No face: Japanese text gets a Japanese face, named as the system names it.
    std::unique_ptr<GlyphFont> japanese = Open(u"", 16, 400, false, kCharSetShiftJis);
    ASSERT_NE(japanese, nullptr);
    EXPECT_FALSE(japanese->FaceName().empty());
    std::vector<InstalledFont> listed;
    ASSERT_TRUE(NativeGlyphs()->Enumerate(japanese->FaceName(), kCharSetShiftJis, listed));
    ASSERT_FALSE(listed.empty());
    EXPECT_TRUE(listed.front().japaneseScript);
    // A face without the asked set's language gives way to one that has it, as GDI's
    // mapper does; the name stays the one asked for.
    auto rowsOf = [](GlyphFont& font, char32_t code) {
        GlyphImage image;
        EXPECT_TRUE(font.BeginRender());
        EXPECT_TRUE(font.Render(code, 0, GlyphFormat::Gray17, image));
        std::vector<uint8_t> rows(image.pixels, image.pixels + image.height * image.pitch);
        font.EndRender();
        return rows;
    };
    // (At a size the Japanese face's hints are made for grey: where they are made for 1-bit
    // output, a face standing in for another is hinted by FreeType's own hinter.)
    std::unique_ptr<GlyphFont> western = Open(u"DejaVu Sans", 20, 400, false, kCharSetShiftJis);
    ASSERT_NE(western, nullptr);
    EXPECT_EQ(western->FaceName(), u"DejaVu Sans");
    EXPECT_EQ(rowsOf(*western, U'\u3042'), rowsOf(*Open(u"", 20, 400, false, kCharSetShiftJis), U'\u3042'));
    EXPECT_NE(rowsOf(*Open(u"DejaVu Sans", 20, 400, false, kCharSetAnsi), U'A'), rowsOf(*western, U'A'));
    // Western faces are listed for Western text but not offered as Japanese.
    listed.clear();
    ASSERT_TRUE(NativeGlyphs()->Enumerate(u"DejaVu Sans", kCharSetAnsi, listed));
    ASSERT_FALSE(listed.empty());
    for (const InstalledFont& font : listed) EXPECT_FALSE(font.japaneseScript);
    listed.clear();
    ASSERT_TRUE(NativeGlyphs()->Enumerate(u"DejaVu Sans", kCharSetShiftJis, listed));
    EXPECT_TRUE(listed.empty());

    // A face without bold or italic is emboldened and slanted: more ink, a wider advance.
    auto inkOf = [](GlyphFont& font, int32_t& advance, int32_t& width) {
        GlyphImage image;
        EXPECT_TRUE(font.BeginRender());
        EXPECT_TRUE(font.Render(U'\u6F22', 0, GlyphFormat::Mono, image));
        font.EndRender();
        advance = image.advance;
        width = image.width;
        int ink = 0;
        for (int32_t y = 0; y < image.height; ++y) {
            for (int32_t x = 0; x < image.width; ++x) ink += (image.pixels[y * image.pitch + x / 8] >> (7 - x % 8)) & 1;
        }
        return ink;
    };
    int32_t regularAdvance = 0, regularWidth = 0, boldAdvance = 0, boldWidth = 0, slantAdvance = 0, slantWidth = 0;
    const int regular = inkOf(*Open(u"IPAGothic", 32), regularAdvance, regularWidth);
    std::unique_ptr<GlyphFont> bold = Open(u"IPAGothic", 32, 700);
    const int emboldened = inkOf(*bold, boldAdvance, boldWidth);
    EXPECT_GT(emboldened, regular + regular / 10);
    EXPECT_GT(boldAdvance, regularAdvance);
    EXPECT_GT(bold->Metrics().maxCharWidth, Open(u"IPAGothic", 32)->Metrics().maxCharWidth);
    const int slanted = inkOf(*Open(u"IPAGothic", 32, 400, true), slantAdvance, slantWidth);
    EXPECT_NEAR(slanted, regular, regular / 10);
    EXPECT_GT(slantWidth, regularWidth);
    // Weight 600 is the lightest that counts as bold.
    int32_t a = 0, w = 0;
    EXPECT_EQ(inkOf(*Open(u"IPAGothic", 32, 500), a, w), regular);
    EXPECT_EQ(inkOf(*Open(u"IPAGothic", 32, 600), a, w), emboldened);
}

TEST_F(FreeTypeGlyphsTest, CodesBeyondTheFirstPlaneVariantsAndMissingGlyphs) {
    std::unique_ptr<GlyphFont> font = Open(u"IPAMincho", 24);
    ASSERT_NE(font, nullptr);
    ASSERT_TRUE(font->BeginRender());
    GlyphImage plain, selected, missing, space, wide;
    // A variation selector the font does not map falls back to the plain glyph.
    ASSERT_TRUE(font->Render(U'\u845B', 0, GlyphFormat::Gray17, plain));
    const std::vector<uint8_t> plainRows = Rows(plain);
    ASSERT_TRUE(font->Render(U'\u845B', 0xE0100, GlyphFormat::Gray17, selected));
    EXPECT_EQ(Rows(selected), plainRows);
    // A character the face lacks draws its missing glyph, as the system does.
    ASSERT_TRUE(font->Render(0x1F600, 0, GlyphFormat::Gray17, missing));
    EXPECT_GT(missing.advance, 0);
    ASSERT_TRUE(font->Render(U' ', 0, GlyphFormat::Gray17, space));
    EXPECT_EQ(space.pixels, nullptr);
    ASSERT_TRUE(font->Render(U'\u3000', 0, GlyphFormat::Gray17, wide));
    EXPECT_EQ(wide.pixels, nullptr);
    const int32_t ppem = font->Metrics().height - font->Metrics().internalLeading;  // 22 at height 24
    EXPECT_EQ(ppem, 22);
    EXPECT_EQ(wide.advance, ppem);
    EXPECT_EQ(space.advance, ppem / 2);
    font->EndRender();

    const std::vector<UnicodeRange> ranges = font->UnicodeRanges();
    ASSERT_FALSE(ranges.empty());
    auto covered = [&ranges](char32_t code) {
        for (const UnicodeRange& r : ranges) {
            if (code >= r.low && code < r.low + r.count) return true;
        }
        return false;
    };
    EXPECT_TRUE(covered(U'A'));
    EXPECT_TRUE(covered(U'\u6F22'));
    EXPECT_FALSE(covered(0x1F600));
}

// A font file of the game's own: a copy of a system font renamed inside so that no installed
// font answers to its family; fontconfig's own scanner confirms the new name.
TEST_F(FreeTypeGlyphsTest, PrivateFontsAreAddedAndRemovedForThisProcess) {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    TARQ_REQUIRE_TOOL(in, "DejaVu Sans (fonts-dejavu-core)");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto replaceAll = [&bytes](const std::string& from, const std::string& to) {
        for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size()))
            bytes.replace(at, from.size(), to);
    };
    auto utf16be = [](const std::string& ascii) {
        std::string out;
        for (const char c : ascii) out += {'\0', c};
        return out;
    };
    replaceAll("DejaVu Sans", "Tarq Gmrest");
    replaceAll(utf16be("DejaVu Sans"), utf16be("Tarq Gmrest"));
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("private_font_" + std::to_string(stamp));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "Game Font.ttf").string();
    std::ofstream(path, std::ios::binary) << bytes;
    const std::string notFont = (folder / "notes.ttf").string();
    std::ofstream(notFont, std::ios::binary) << "no font here";

    std::string scanned;
    if (FILE* scan = ::popen(("fc-scan --format '%{family}' '" + path + "'").c_str(), "r")) {
        char buffer[256] = {};
        while (std::fgets(buffer, sizeof buffer, scan)) scanned += buffer;
        ::pclose(scan);
    }
    EXPECT_EQ(scanned, "Tarq Gmrest");

    GlyphService* glyphs = NativeGlyphs();
    auto listed = [glyphs] {
        std::vector<InstalledFont> fonts;
        EXPECT_TRUE(glyphs->Enumerate(u"Tarq Gmrest", kCharSetDefault, fonts));
        return fonts.size();
    };
    EXPECT_EQ(listed(), 0u);
    ASSERT_TRUE(glyphs->AddPrivateFont(path));
    EXPECT_EQ(listed(), 1u);
    std::unique_ptr<GlyphFont> font = Open(u"Tarq Gmrest", 16);
    ASSERT_NE(font, nullptr);
    GlyphImage image;
    ASSERT_TRUE(font->BeginRender());
    EXPECT_TRUE(font->Render(U'A', 0, GlyphFormat::Gray65, image));
    font->EndRender();
    EXPECT_GT(image.width, 0);
    font.reset();
    EXPECT_FALSE(glyphs->AddPrivateFont(notFont)) << "a file without a font is refused";
    EXPECT_FALSE(glyphs->RemovePrivateFont(notFont)) << "what was not added cannot be removed";
    EXPECT_TRUE(glyphs->RemovePrivateFont(path));
    EXPECT_EQ(listed(), 0u);
    EXPECT_FALSE(glyphs->RemovePrivateFont(path));
    std::filesystem::remove_all(folder);
}

// Text through the font layer over this source, in the smooth types a game uses. The
// supersampled types open the face at 4, 8 or 16 times the size, take 1-bit glyphs there and
// divide each advance down (rounding at a quarter): every letter stands where Pillow's layout
// of the 1-bit glyphs at that size, so divided, puts it. The grey type draws FreeType's grey
// glyphs at the size itself, where Pillow's grey layout puts them within a pixel.
class FreeTypeLayoutTest : public GfxTest::GraphicsFixture {
protected:
    void SetUp() override {
        Start(640, 480, 32);
        saved_ = Installed();
        Services services = saved_;
        services.glyphs = NativeGlyphs();
        Install(services);
        // Graphics started the fonts over the glyph source it found; they start again over this one.
        MxLib::FontSystemTerm();
        MxLib::FontSystemGet() = MxLib::FONT_SYSTEM{};
        ASSERT_EQ(MxLib::FontSystemInit(), 0);
    }
    void TearDown() override {
        MxLib::FontSystemTerm();
        MxLib::FontSystemGet() = MxLib::FONT_SYSTEM{};
        Install(saved_);
        GfxTest::GraphicsFixture::TearDown();
    }
    static int FloorDivide(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
    Services saved_{};
};

TEST_F(FreeTypeLayoutTest, LettersStandWherePillowsLayoutPutsThem) {
    const struct {
        uint32_t type;
        int factor;
    } types[] = {{MxLib::MX_FONTTYPE_ANTIALIASING, 1},
                 {MxLib::MX_FONTTYPE_ANTIALIASING_4X4, 4},
                 {MxLib::MX_FONTTYPE_ANTIALIASING_EDGE_4X4, 4},
                 {MxLib::MX_FONTTYPE_ANTIALIASING_8X8, 8},
                 {MxLib::MX_FONTTYPE_ANTIALIASING_EDGE_8X8, 8},
                 {MxLib::MX_FONTTYPE_ANTIALIASING_16X16, 16}};
    int compared = 0;
    for (const auto& t : types)
        for (const int size : {12, 16, 18, 22}) {
            SCOPED_TRACE(testing::Message() << "type " << t.type << " size " << size);
            const int L = t.factor;
            const bool mono = L > 1;
            const MxLib::HANDLE_ID h = MxLib::CreateFontToHandleW(u"DejaVu Sans", size, 4, int(t.type), 0, 0, 0, -1);
            ASSERT_NE(h, -1);
            const MxLib::FONT_HANDLE* font = MxLib::FontHandleRecordGet(h);
            ASSERT_TRUE(font && font->platform && font->platform->face);
            const auto* face = static_cast<const GlyphFont*>(font->platform->face);
            const FontMetrics metrics = face->Metrics();
            const std::vector<KerningPair> kerning = face->KerningPairs();
            // The face is made at the factor times the size (taller by its leading).
            EXPECT_GE(metrics.height, size * L);
            EXPECT_LT(metrics.height, size * L * 3 / 2);
            // The pixel size of the face the layer opened, by the cell-height rule.
            const int32_t ppem = metrics.height - metrics.internalLeading;
            const GlyphLineOracle* line = nullptr;
            for (const GlyphLineOracle& l : kGlyphLineOracle)
                if (l.ppem == ppem && l.mono == mono) line = &l;
            ASSERT_NE(line, nullptr) << "no layout for " << ppem << " pixels";
            const std::u16string text = Utf16Of(line->text);
            int expected = 0;
            for (size_t n = 1; n <= text.size(); ++n) {
                expected += FloorDivide(line->pen[n] - line->pen[n - 1] + L / 4, L);
                for (const KerningPair& p : kerning)
                    if (n >= 2 && p.first == text[n - 2] && p.second == text[n - 1]) expected += (p.amount + L / 4) / L;
                const int width = MxLib::FontStringWidthW(text.c_str(), int(n), -1, h, 0);
                // Grey advances are FreeType's, Pillow's within a pixel; 1-bit ones exactly.
                ASSERT_LE(std::abs(width - expected), mono ? 0 : 1)
                    << "after \"" << std::string(line->text, n) << "\" at " << ppem << " pixels";
            }
            ++compared;
            MxLib::DeleteFontToHandle(h);
        }
    EXPECT_EQ(compared, 24);
}

}  // namespace
}  // namespace Platform
#endif
