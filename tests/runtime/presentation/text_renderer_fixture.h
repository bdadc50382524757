/*
 * Sets up the text renderer tests. SetUp enters a temporary layer folder, starts the library at
 * 320x240 and saves every global it changes, then fixes them (scale 1, tile 16, plain text, the
 * colour table from kTextColors); TearDown puts them back. The helpers read the main software
 * screen as 0xRRGGBB pixels, bounding boxes and colour counts. DrawWhole runs a measure pass
 * before a full draw, and the error-box hook counts boxes into errorBoxes_. MakeBmp builds image
 * file bytes that WriteImage stores in the layer folder.
 */
#pragma once
// The text renderer drawing into the layer's software screen over the headless platform:
// the headless glyph source gives every character a box of ink (border full ink), so
// positions, sizes and colours are read back from pixels without real fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mxlib/core/library.h"
#include "mxlib/core/window_state.h"
#include "mxlib/font/font_handle.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/screen_mode.h"
#include "mxlib/graphics/soft/memimg.h"
#include "runtime/data/basic_info.h"
#include "runtime/data/database.h"
#include "runtime/data/database_startup.h"
#include "runtime/presentation/escape_spans.h"
#include "runtime/presentation/font_icon_manager.h"
#include "runtime/presentation/graphic_cache.h"
#include "runtime/presentation/system_state.h"
#include "runtime/presentation/text_renderer.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/shell_test_fixture.h"
#include "support/layer_folder.h"
#include "support/temp_folder.h"

namespace TextRenderTest {

// Matches the screen mode set in SetUp; Ink and CountColor scan exactly this area.
constexpr int kScreenW = 320;
constexpr int kScreenH = 240;

// Colours of system database type 12 (text colours), as 0xRRGGBB.
inline const std::vector<uint32_t> kTextColors = {0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00,
                                                  0x00FFFF, 0xFF00FF, 0x808080, 0x800000, 0x008000,
                                                  0x000080, 0x808000, 0x008080, 0x800080};

// The span of a code holding a written number n (the code's bias added).
inline std::string Sp(SpanCode code, int32_t n = 0) {
    // The bias comes from the code's layout, so Sp(c, n) stores what the expander would store for
    // a written n; a code with no layout gets no bias.
    const SpanLayout* layout = FindSpanLayout(uint8_t(code));
    return MakeEscapeSpan(code, n + (layout ? layout->bias : 0));
}

struct InkBox {
    int left = 0, top = 0, right = -1, bottom = -1;  // inclusive; right < left: no ink
    bool Empty() const { return right < left; }
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
};

// A 24-bit bottom-up BMP whose pixel (x, y) is pick(x, y) as 0xRRGGBB.
template <typename Pick>
std::string MakeBmp(int w, int h, Pick pick) {
    // Rows are padded to a multiple of 4 bytes; w = 3 gives 9 bytes, padded to 12.
    const int pitch = (w * 3 + 3) & ~3;
    // 54 is the 14-byte file header plus the 40-byte info header; pixel data starts right after.
    const uint32_t size = uint32_t(54 + pitch * h);
    std::string b(size, '\0');
    // Writes 32-bit fields low byte first, the way BMP headers store them.
    const auto put32 = [&b](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    // One plane and 24 bits per pixel; the other header fields stay 0, which means no compression.
    b[26] = 1;
    b[28] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = pick(x, y);
            // Row y is stored at h - 1 - y because the file is bottom-up, and each pixel is
            // written blue, green, red.
            const size_t at = size_t(54 + (h - 1 - y) * pitch + x * 3);
            b[at] = char(c & 0xFF);
            b[at + 1] = char((c >> 8) & 0xFF);
            b[at + 2] = char((c >> 16) & 0xFF);
        }
    return b;
}

class TextRendererTest : public ShellTestSupport::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(layer_.Enter("textrender_"));
        // The font system is reset before the library starts, so no fonts from an earlier test
        // remain.
        MxLib::FontSystemGet() = MxLib::FONT_SYSTEM{};
        ASSERT_EQ(MxLib::ScreenModeSet(kScreenW, kScreenH, 32, 0), 0);
        MxLib::RunInBackgroundSet(1);
        ASSERT_EQ(MxLib::LibraryStart(), 0);
        // Each global changed below is saved first and restored in TearDown.
        savedScale_ = ScreenScale;
        savedW_ = ScreenWidth;
        savedH_ = ScreenHeight;
        savedTile_ = TileSize;
        savedStep_ = FrameStep;
        savedFolder_ = DataFolderPath;
        savedBasic_ = BasicInfo;
        savedSystemDb_ = SystemDatabase;
        savedState_ = SystemState;
        ScreenScale = 1;
        ScreenWidth = kScreenW;
        ScreenHeight = kScreenH;
        TileSize = 16;
        FrameStep = 1;
        DataFolderPath.clear();  // the test's folder is the game's data folder
        BasicInfo = Game_BasicInfo();
        BasicInfo.byteSettings[14] = 1;  // plain (not anti-aliased) text: ink is the colour itself
        BasicInfo.byteSettings[10] = 0;
        BasicInfo.byteSettings[11] = 0;
        BasicInfo.byteSettings[12] = 0;
        // This word takes part in ClampFontSize, whose test sets it to 219 or 300.
        BasicInfo.wordSettings[15] = 300;
        SetColors(kTextColors);
        SystemState.defaultFontSize = 16;
        SystemState.textShadow = 0;
        SystemState.rubySize = 8;
        SystemState.fontThickness = 5;
        SystemState.defaultTextSpeed = 1000000;
        SystemState.animationCounter = 0;
        // A fresh font manager with default fonts and an emptied graphic cache, so no glyphs or
        // images cached by another test are reused.
        FontManager = Game_FontManager();
        FontManager.SetupDefaultFonts();
        GraphicCache.ReleaseAllGraphics();
        // Counts each error box instead of drawing it; tests compare the count before and after a
        // draw.
        ErrorBoxHooksInstalled().drawBand = [this](const ErrorBoxBand&) { ++errorBoxes_; };
    }
    void TearDown() override {
        // The cache is emptied before the layer folder is left; then the saved globals are
        // restored and the font system and window-part hooks are reset.
        GraphicCache.ReleaseAllGraphics();
        FontManager = Game_FontManager();
        ScreenScale = savedScale_;
        ScreenWidth = savedW_;
        ScreenHeight = savedH_;
        TileSize = savedTile_;
        FrameStep = savedStep_;
        DataFolderPath = savedFolder_;
        BasicInfo = savedBasic_;
        SystemDatabase = savedSystemDb_;
        SystemState = savedState_;
        layer_.Leave();
        MxLib::FontSystemGet() = MxLib::FONT_SYSTEM{};
        MxLib::WindowPartHooksGet() = {};
        ShellTest::TearDown();
    }

    static void SetColors(const std::vector<uint32_t>& colors) {
        SystemDatabase = Game_Database();
        // Only type 12 gets fields; types 0 to 11 exist empty so that the count reaches 13.
        SystemDatabase.SetTypeCount(13);
        const uint8_t kinds[3] = {1, 1, 1};
        SystemDatabase.ExtendTypeFields(12, kinds, 3, {0, 0, 0});
        SystemDatabase.SetDataCount(12, int32_t(colors.size()));
        for (size_t i = 0; i < colors.size(); ++i)
            for (int c = 0; c < 3; ++c)
                SystemDatabase.SetInt(12, int32_t(i), c, int32_t((colors[i] >> (16 - 8 * c)) & 0xFF));
    }

    static MxLib::MEMIMG& Screen() { return MxLib::GraphicsStateGet().mainScreen; }
    static void ClearScreen() { MxLib::MemImgClear(&Screen(), nullptr, 0); }
    static uint32_t Px(int x, int y) {
        const MxLib::MEMIMG& m = Screen();
        // Reads outside the screen return black, which Ink and CountColor treat as no ink.
        if (x < 0 || y < 0 || x >= m.width || y >= m.height) return 0;
        uint32_t v = 0;
        std::memcpy(&v, m.pixels + y * m.store->pitch + x * 4, 4);
        // Each pixel is 4 bytes at a row stride of pitch; the top byte is masked off to leave
        // 0xRRGGBB.
        return v & 0xFFFFFF;
    }
    // The bounding box of the pixels of one colour (any non-black colour when 0) in a
    // rectangle of the screen.
    static InkBox Ink(uint32_t color = 0, int left = 0, int top = 0, int right = kScreenW, int bottom = kScreenH) {
        // Starts inverted, so the first matching pixel sets all four edges.
        InkBox box{kScreenW, kScreenH, -1, -1};
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                const uint32_t p = Px(x, y);
                if (color ? p == color : p != 0) {
                    box.left = std::min(box.left, x);
                    box.top = std::min(box.top, y);
                    box.right = std::max(box.right, x);
                    box.bottom = std::max(box.bottom, y);
                }
            }
        // When no pixel matched, returns the default box, whose right < left marks it empty.
        if (box.right < 0) return InkBox{};
        return box;
    }
    static int CountColor(uint32_t color) {
        int n = 0;
        for (int y = 0; y < kScreenH; ++y)
            for (int x = 0; x < kScreenW; ++x) n += Px(x, y) == color;
        return n;
    }

    // Measures the text, then draws it whole at the base position on a cleared screen.
    void DrawWhole(Game_TextRenderer& r, const std::string& text, float x = 10, float y = 10) {
        r.text = text;
        r.baseX = x;
        r.baseY = y;
        // The first Render(false, ...) is a measure pass. shownUnits is then set high enough to
        // reveal every glyph, so the second pass draws the whole text on a cleared screen.
        r.Render(false, 0.0, 1.0, 1.0);
        r.shownUnits = 1.0e6;
        ClearScreen();
        r.Render(true, 0.0, 1.0, 1.0);
    }
    InkBox DrawnInk(const std::string& text, uint32_t color = 0) {
        // A fresh renderer per call, so no state from an earlier text carries over.
        Game_TextRenderer r;
        DrawWhole(r, text);
        return Ink(color);
    }
    void WriteImage(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(TestSupport::WriteWholeFile(name, bytes));
    }

    TestSupport::LayerFolder layer_;
    int errorBoxes_ = 0;

private:
    // Placeholders only; SetUp overwrites all of them before any test runs.
    int32_t savedScale_ = 1, savedW_ = 640, savedH_ = 480, savedTile_ = 32, savedStep_ = 1;
    std::string savedFolder_;
    Game_BasicInfo savedBasic_;
    Game_Database savedSystemDb_;
    Game_SystemState savedState_;
};

}  // namespace TextRenderTest
