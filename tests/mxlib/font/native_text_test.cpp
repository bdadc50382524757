// Japanese and English text through the font front end over this target's own glyph source
// (FreeType here, GDI on Windows), drawn onto the back screen in every font type.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "mxlib/font/font_handle.h"
#include "mxlib/font/string_draw.h"
#include "mxlib/graphics/graphics_fixture.h"
#include "mxlib/graphics/soft/memimg.h"
#include "platform/glyphs.h"
#include "platform/services.h"

namespace MxLib {
namespace {

// Passes every call to the native source and notes each glyph's advance as handed over.
class AdvanceNotingFont final : public Platform::GlyphFont {
public:
    AdvanceNotingFont(std::unique_ptr<Platform::GlyphFont> inner, std::map<char32_t, int>& advances)
        : inner_(std::move(inner)), advances_(advances) {}
    std::u16string FaceName() const override { return inner_->FaceName(); }
    Platform::FontMetrics Metrics() const override { return inner_->Metrics(); }
    bool BitmapOnly() const override { return inner_->BitmapOnly(); }
    std::vector<Platform::KerningPair> KerningPairs() const override { return inner_->KerningPairs(); }
    std::vector<Platform::UnicodeRange> UnicodeRanges() const override { return inner_->UnicodeRanges(); }
    bool PrepareSurface(int32_t cellSize) override { return inner_->PrepareSurface(cellSize); }
    bool BeginRender() override { return inner_->BeginRender(); }
    void EndRender() override { inner_->EndRender(); }
    bool Render(char32_t code, char32_t second, Platform::GlyphFormat format, Platform::GlyphImage& out) override {
        const bool ok = inner_->Render(code, second, format, out);
        if (ok) advances_[code] = out.advance;
        return ok;
    }

private:
    std::unique_ptr<Platform::GlyphFont> inner_;
    std::map<char32_t, int>& advances_;
};

class AdvanceNotingGlyphs final : public Platform::GlyphService {
public:
    explicit AdvanceNotingGlyphs(Platform::GlyphService* inner) : inner_(inner) {}
    std::unique_ptr<Platform::GlyphFont> Open(const Platform::FontRequest& request) override {
        std::unique_ptr<Platform::GlyphFont> font = inner_->Open(request);
        if (!font) return nullptr;
        kerning = font->KerningPairs();
        return std::make_unique<AdvanceNotingFont>(std::move(font), advances);
    }
    bool Enumerate(const std::u16string& face, int32_t charSet, std::vector<Platform::InstalledFont>& out) override {
        return inner_->Enumerate(face, charSet, out);
    }
    std::map<char32_t, int> advances;  // of the font opened last
    std::vector<Platform::KerningPair> kerning;

private:
    Platform::GlyphService* inner_;
};

struct NativeTextType {
    uint32_t type;
    int factor;  // the supersampling of the source's glyphs
    bool edge;
    bool grey;
};

void PrintTo(const NativeTextType& t, std::ostream* os) { *os << "type " << t.type; }

constexpr NativeTextType kNativeTextTypes[] = {
    {MX_FONTTYPE_NORMAL, 1, false, false},
    {MX_FONTTYPE_EDGE, 1, true, false},
    {MX_FONTTYPE_ANTIALIASING, 1, false, true},
    {MX_FONTTYPE_ANTIALIASING_EDGE, 1, true, true},
    {MX_FONTTYPE_ANTIALIASING_4X4, 4, false, true},
    {MX_FONTTYPE_ANTIALIASING_EDGE_4X4, 4, true, true},
    {MX_FONTTYPE_ANTIALIASING_8X8, 8, false, true},
    {MX_FONTTYPE_ANTIALIASING_EDGE_8X8, 8, true, true},
    {MX_FONTTYPE_ANTIALIASING_16X16, 16, false, true},
    {MX_FONTTYPE_ANTIALIASING_EDGE_16X16, 16, true, true},
};

constexpr uint32_t kNativeInk = 0xFFFFFF;
constexpr uint32_t kNativeGreyInk = 0xEFEFEF;
constexpr uint32_t kNativeEdge = 0xFF0000;

class NativeTextTest : public GfxTest::GraphicsFixture, public ::testing::WithParamInterface<NativeTextType> {
protected:
    void SetUp() override {
        Start(320, 240, 32);
        saved_ = Platform::Installed();
        Platform::Services services = saved_;
        ASSERT_NE(Platform::NativeGlyphs(), nullptr);
        noting_ = std::make_unique<AdvanceNotingGlyphs>(Platform::NativeGlyphs());
        services.glyphs = noting_.get();
        Platform::Install(services);
        installed_ = true;
        // Graphics started the fonts over the glyph source it found; they start again over this one.
        FontSystemTerm();
        FontSystemGet() = FONT_SYSTEM{};
        ASSERT_EQ(FontSystemInit(), 0);
    }
    void TearDown() override {
        FontSystemTerm();
        FontSystemGet() = FONT_SYSTEM{};
        if (installed_) Platform::Install(saved_);
        GfxTest::GraphicsFixture::TearDown();
    }

    // The width the source's advances and kerning pairs give for text, in screen pixels.
    int SourceWidth(const std::u16string& text, int factor, int edgeSize) const {
        int width = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            auto it = noting_->advances.find(text[i]);
            if (it == noting_->advances.end()) return -1;
            // A supersampled advance is divided down rounding at a quarter; an edge widens
            // each character by itself on both sides.
            width += FloorDivide(it->second + factor / 4, factor) + 2 * edgeSize;
            if (i + 1 < text.size())
                for (const Platform::KerningPair& p : noting_->kerning)
                    if (p.first == text[i] && p.second == text[i + 1]) width += (p.amount + factor / 4) / factor;
        }
        return width;
    }

    static int FloorDivide(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

    std::unique_ptr<AdvanceNotingGlyphs> noting_;
    Platform::Services saved_{};
    bool installed_ = false;
};

TEST_P(NativeTextTest, InkLiesInEachCharactersBoxAtTheTypesLevels) {
    const NativeTextType& t = GetParam();
    const HANDLE_ID h = CreateFontToHandleW(u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF", 24, 6, int(t.type), 1, -1, 0, -1);
    ASSERT_NE(h, -1);
    const int lineHeight = FontHeightGet(h);
    ASSERT_GE(lineHeight, 24);
    int edgeSize = 0;
    ASSERT_EQ(FontStateGetW(nullptr, nullptr, nullptr, h, nullptr, nullptr, &edgeSize, nullptr), 0);
    if (!t.edge) edgeSize = 0;

    const std::u16string lines[] = {u"Hello, World", u"\u65E5\u672C\u8A9E\u306E\u6587\u5B57"};  // 日本語の文字
    for (const std::u16string& text : lines) {
        SCOPED_TRACE(testing::Message() << "type " << t.type << ", text of " << text.size() << " characters");
        MemImgClear(&Screen(), nullptr, 0);
        const int x0 = 20, y0 = 40;
        ASSERT_EQ(FontDrawStringW(x0, y0, text.c_str(), int(text.size()), kNativeInk, h, kNativeEdge, 0), 0);
        const int width = FontStringWidthW(text.c_str(), int(text.size()), -1, h, 0);
        ASSERT_GT(width, 0);
        const int source = SourceWidth(text, t.factor, edgeSize);
        ASSERT_GT(source, 0) << "a character never reached the glyph source";
        EXPECT_EQ(width, source);

        // Every pixel: background outside the line's box (one pixel of overhang each way, as
        // hinting rounds an outline's top or side past its cell, plus the edge), and only the
        // type's levels inside it.
        const int left = x0 - 1 - edgeSize, right = x0 + width + 1 + edgeSize;
        const int top = y0 - 1 - edgeSize, bottom = y0 + lineHeight + 1 + edgeSize;
        int outside = 0, ink = 0, edge = 0, partial = 0, wrong = 0;
        for (int y = 0; y < Screen().height; ++y)
            for (int x = 0; x < Screen().width; ++x) {
                const uint32_t p = ScreenPixel(x, y) & 0xFFFFFFu;
                if (p == 0) continue;
                if (x < left || x >= right || y < top || y >= bottom) {
                    if (outside++ == 0) ADD_FAILURE() << "ink at " << x << ", " << y << " outside " << left << ".." << right << " x " << top << ".." << bottom;
                }
                const uint32_t r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
                // Grey text without an edge is at most level 15 of 16: alpha 240 over black.
                if (p == kNativeInk || (t.grey && !t.edge && p == kNativeGreyInk)) ++ink;
                else ++partial;
                if (r > g) ++edge;
                // Ink over edge over black: green and blue move together, red never below them.
                if (g != b || r < g || (!t.edge && r != g) || (!t.grey && p != kNativeInk && p != kNativeEdge)) ++wrong;
            }
        EXPECT_EQ(outside, 0);
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(ink, 0);
        if (t.edge) {
            EXPECT_GT(edge, 0);
        } else {
            EXPECT_EQ(edge, 0);
        }
        if (t.grey) {
            EXPECT_GT(partial, 0);
        }

        // Each character inks its own advance cell.
        int pen = x0;
        for (size_t i = 0; i < text.size(); ++i) {
            const int advance = FontStringWidthW(text.c_str() + i, 1, -1, h, 0);
            if (text[i] != u' ') {
                int cellInk = 0;
                for (int y = y0; y < y0 + lineHeight; ++y)
                    for (int x = pen; x < pen + advance; ++x) cellInk += (ScreenPixel(x, y) & 0xFFFFFFu) != 0;
                EXPECT_GT(cellInk, 0) << "character " << i;
            }
            pen += advance;
        }
    }
    EXPECT_EQ(DeleteFontToHandle(h), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryType, NativeTextTest, ::testing::ValuesIn(kNativeTextTypes),
                         [](const testing::TestParamInfo<NativeTextType>& info) {
                             return "Type" + std::to_string(info.param.type);
                         });

}  // namespace
}  // namespace MxLib
