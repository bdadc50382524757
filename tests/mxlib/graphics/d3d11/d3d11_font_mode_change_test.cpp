// Text on Direct3D 11 across a screen-mode change: the fonts end with the old device; the
// default font comes back with its settings and a font made again draws as before, their
// caches in the new device's textures.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "mxlib/font/default_font.h"
#include "mxlib/font/font_fixture.h"
#include "mxlib/font/font_handle.h"
#include "mxlib/font/string_draw.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/screen_mode.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d11/d3d11_layer_fixture.h"

namespace d3d11_font_mode_change_test {

using namespace MxLib;
using namespace d3d11_layer_test;

class D3D11FontModeChangeTest : public D3D11LayerPathTest {
protected:
    void SetUp() override {
        D3D11LayerPathTest::SetUp();
        if (!started_) return;
        saved_ = Platform::Installed();
        Platform::Services services = saved_;
        services.glyphs = &glyphs_;
        Platform::Install(services);
        fontsStarted_ = true;
        FontSystemGet() = FONT_SYSTEM{};
        // Graphics starts the fonts, over the scripted source.
        ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
        ASSERT_EQ(GraphicsApiType, kGraphicsApiD3D11);
        ASSERT_EQ(FontSystemGet().started, 1);
    }
    void TearDown() override {
        if (fontsStarted_) {
            FontSystemTerm();
            FontSystemGet() = FONT_SYSTEM{};
            Platform::Install(saved_);
        }
        D3D11LayerPathTest::TearDown();
    }
    FontTest::ScriptedGlyphs glyphs_;
    Platform::Services saved_{};
    bool fontsStarted_ = false;
};

TEST_F(D3D11FontModeChangeTest, TextDrawsAfterAScreenModeChange) {
    DefaultFontSizeSet(12);
    const HANDLE_ID font = CreateFontToHandleW(u"Scripted Gothic", 12, 6, MX_FONTTYPE_NORMAL, 1, -1, 0, -1);
    ASSERT_GT(font, 0);
    ASSERT_EQ(FontCacheTextureCheck(kFontDefaultHandle), 1);
    auto scene = [](HANDLE_ID game) {
        DrawScreenClear(nullptr);
        EXPECT_EQ(FontDrawStringW(2, 2, u"AB", -1, 0xF0C040, game, 0, 0), 0);
        EXPECT_EQ(FontDrawStringW(2, 20, u"BA", -1, 0x40C0F0, kFontDefaultHandle, 0, 0), 0);
        return ScreenPixels();
    };
    const std::vector<uint32_t> before = scene(font);
    size_t lit = 0;
    for (uint32_t p : before) lit += (p & 0xFFFFFF) != 0;
    ASSERT_GT(lit, 40u);

    ASSERT_EQ(ScreenModeChange(kSize, kSize, 32, 1, -1, 0), 0) << folder_.ReadLog();
    ASSERT_EQ(GraphicsApiType, kGraphicsApiD3D11);
    EXPECT_EQ(FontHandleCheck(font), 0) << "the game's font went with the old device";
    EXPECT_EQ(FontCacheTextureCheck(kFontDefaultHandle), 1) << "the default font's cache is a texture again";
    EXPECT_EQ(FontSizeGet(kFontDefaultHandle), 12);
    const HANDLE_ID again = CreateFontToHandleW(u"Scripted Gothic", 12, 6, MX_FONTTYPE_NORMAL, 1, -1, 0, -1);
    ASSERT_GT(again, 0);
    EXPECT_EQ(FontCacheTextureCheck(again), 1);
    EXPECT_EQ(scene(again), before);
}

}  // namespace d3d11_font_mode_change_test
#endif
