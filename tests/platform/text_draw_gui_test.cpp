// Japanese and English text on this target's real window: the layer starts (its font part
// with it) over the native services, draws through its glyph source, presents, and the
// window's pixels are read back. A display is needed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "mxlib/core/library.h"
#include "mxlib/core/window_hooks.h"
#include "mxlib/core/window_state.h"
#include "mxlib/font/default_font.h"
#include "mxlib/font/font_handle.h"
#include "mxlib/font/string_draw.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/screen_mode.h"
#include "mxlib/graphics/soft/memimg.h"
#include "platform/services.h"
#include "support/native_window_test.h"

namespace {

using namespace std::chrono_literals;

// The screen the test asks for, 320 by 240; every probe below lies inside it, since ScreenAt reads
// without a bounds check.
constexpr int kTextScreenW = 320;
constexpr int kTextScreenH = 240;
// Colours are compared as 0xRRGGBB with the top byte masked off, both on the screen image and on
// the window's pixels.
constexpr uint32_t kTextBackground = 0x203060;
constexpr uint32_t kTextInk = 0xFFFFFF;

// A point and the colour it must show; the same list is checked first on the screen image and
// then, after presenting, on the real window.
struct TextProbe {
    int x, y;
    uint32_t want;
};

class TextDrawGuiTest : public TestSupport::NativeWindowTest {
protected:
    // installed_ comes from EnterNative; when it is false nothing here is reset or hooked, and
    // TearDown only leaves the native setup again.
    void SetUp() override {
        EnterNative("text_gui_");
        if (!installed_) return;
        GraphicsClear();
        MxLib::GraphicsHooksInstall();
    }
    void TearDown() override {
        if (installed_) {
            GraphicsClear();
            MxLib::WindowPartHooksGet() = {};
        }
        LeaveNative();
    }

    // Terminates graphics and returns its state, draw settings and platform part to their
    // defaults, so each test starts and ends with none of another's graphics state.
    static void GraphicsClear() {
        MxLib::GraphicsTerminate();
        MxLib::GraphicsStateGet() = MxLib::GRAPHICS_STATE{};
        MxLib::DrawSettingsGet() = MxLib::DRAW_SETTINGS{};
        MxLib::GraphicsPlatformReset();
    }

    static uint32_t ScreenAt(int x, int y) {
        const MxLib::MEMIMG& img = MxLib::GraphicsStateGet().mainScreen;
        // The row starts pitch bytes per line into the image; within it the pixel is the x-th
        // 32-bit value.
        return reinterpret_cast<const uint32_t*>(img.pixels + y * img.store->pitch)[x] & 0xFFFFFFu;
    }

    // One fully inked pixel of the screen inside the box, or false.
    static bool InkIn(int left, int top, int right, int bottom, TextProbe& out) {
        // Rows top down, then columns; the first pixel exactly equal to the ink wins, so partly
        // covered edge pixels never count.
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if (ScreenAt(x, y) == kTextInk) {
                    out = {x, y, kTextInk};
                    return true;
                }
        return false;
    }
};

TEST_F(TextDrawGuiTest, JapaneseAndEnglishLinesReachTheWindow) {
    const std::string title = "MxLib text test";
    ASSERT_EQ(MxLib::WindowTitleSet(title.c_str()), 0);
    ASSERT_EQ(MxLib::ScreenModeSet(kTextScreenW, kTextScreenH, 32, 0), 0);
    MxLib::RunInBackgroundSet(1);
    ASSERT_EQ(MxLib::LibraryStart(), 0);
    AwaitWindow(title);
    // The layer's start brought graphics up with it.
    MxLib::MEMIMG& screen = MxLib::GraphicsStateGet().mainScreen;
    ASSERT_TRUE(MxLib::MemImgIsValid(&screen));
    // The whole screen image is filled with the background before drawing, so any probe away from
    // the text must read it.
    MxLib::MemImgClear(&screen, nullptr, kTextBackground);

    // The font part came up with the layer: the default font and a made one both draw.
    const MxLib::HANDLE_ID gothic =
        MxLib::CreateFontToHandleW(u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF", 32, 6, MxLib::MX_FONTTYPE_NORMAL, 1, -1, 0, -1);
    ASSERT_NE(gothic, -1);
    const MxLib::HANDLE_ID fallback = MxLib::DefaultFontHandleGet();
    ASSERT_NE(fallback, -1);
    struct Line {
        std::u16string text;
        MxLib::HANDLE_ID font;
        int x, y;
    };
    const Line lines[] = {
        {u"Hello", gothic, 16, 16},
        {u"\u65E5\u672C\u8A9E", gothic, 16, 80},  // 日本語
        {u"Text \u6587\u5B57", fallback, 16, 160},  // 文字
    };
    std::vector<TextProbe> probes;
    for (const Line& line : lines) {
        ASSERT_EQ(MxLib::FontDrawStringW(line.x, line.y, line.text.c_str(), int(line.text.size()), kTextInk, line.font, 0, 0), 0);
        // One inked pixel in every character's cell, found on the screen image.
        int pen = line.x;
        const int height = MxLib::FontHeightGet(line.font);
        for (size_t i = 0; i < line.text.size(); ++i) {
            const int advance = MxLib::FontStringWidthW(line.text.c_str() + i, 1, -1, line.font, 0);
            if (line.text[i] != u' ') {
                TextProbe p{};
                ASSERT_TRUE(InkIn(pen, line.y, pen + advance, line.y + height, p)) << "no ink for character " << i;
                probes.push_back(p);
            }
            pen += advance;
        }
    }
    // Background beside and between the lines.
    for (const TextProbe& p : {TextProbe{2, 2, 0}, TextProbe{300, 30, 0}, TextProbe{300, 100, 0}, TextProbe{160, 140, 0},
                               TextProbe{8, 230, 0}, TextProbe{319, 239, 0}}) {
        // Checked on the screen image first, so a failure here lies in drawing, not in presenting.
        ASSERT_EQ(ScreenAt(p.x, p.y), kTextBackground) << p.x << ", " << p.y;
        probes.push_back({p.x, p.y, kTextBackground});
    }

    std::string failures;
    // Up to 50 rounds of pumping messages, presenting and reading back, 20 ms apart, since the
    // window may show the frame late; failures are rebuilt each round, so only the last round's
    // are reported.
    for (int attempt = 0; attempt < 50; ++attempt) {
        MxLib::MessageLoopStep();
        ASSERT_EQ(MxLib::Gfx_FramePresent(), 0);
        failures.clear();
        for (const TextProbe& p : probes) {
            uint32_t got = 0;
            // A pixel that cannot be read counts as a failure, like a wrong colour.
            if (!probe_.ReadPixel(p.x, p.y, got) || (got & 0xFFFFFFu) != p.want) {
                char text[96];
                std::snprintf(text, sizeof text, "(%d, %d) read %06X want %06X; ", p.x, p.y, unsigned(got & 0xFFFFFFu),
                              unsigned(p.want));
                failures += text;
            }
        }
        if (failures.empty()) break;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(failures.empty()) << failures;
    EXPECT_EQ(MxLib::DeleteFontToHandle(gothic), 0);
}

}  // namespace
