// The software present on this target's real window system (a display is needed): a known
// screen image goes through the layer's present, and the window's pixels are read back.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "mxlib/core/library.h"
#include "mxlib/core/window_hooks.h"
#include "mxlib/core/window_state.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/screen_mode.h"
#include "platform/services.h"
#include "support/native_window_test.h"

namespace {

using namespace std::chrono_literals;

constexpr int kImageW = 160;
constexpr int kImageH = 120;

uint32_t PatternAt(int x, int y) {
    return uint32_t(x * 255 / (kImageW - 1)) << 16 | uint32_t(y * 2) << 8 | 0x40u;
}

struct PixelProbe {
    int windowX, windowY;  // client coordinates
    uint32_t want;
};

class DisplayPresentGuiTest : public TestSupport::NativeWindowTest {
protected:
    void SetUp() override {
        EnterNative("present_gui_");
        if (installed_) GraphicsClear();
    }
    void TearDown() override {
        if (installed_) {
            GraphicsClear();
            MxLib::WindowPartHooksGet() = {};
        }
        LeaveNative();
    }

    static void GraphicsClear() {
        MxLib::GraphicsTerminate();
        MxLib::GraphicsStateGet() = MxLib::GRAPHICS_STATE{};
        MxLib::DrawSettingsGet() = MxLib::DRAW_SETTINGS{};
        MxLib::GraphicsPlatformReset();
    }

    // The layer's window at scale 2 around a 160 x 120 screen, with the software renderer.
    void Start(const std::string& title, int colorBits) {
        ASSERT_EQ(MxLib::WindowTitleSet(title.c_str()), 0);
        ASSERT_EQ(MxLib::WindowScaleSet(2.0, 0), 0);
        ASSERT_EQ(MxLib::ScreenModeSet(kImageW, kImageH, colorBits, 0), 0);
        MxLib::RunInBackgroundSet(1);
        ASSERT_EQ(MxLib::LibraryStart(), 0);
        AwaitWindow(title);
        // The library started graphics after the window.
        ASSERT_EQ(MxLib::GraphicsStateGet().initialised, 1);
        ASSERT_TRUE(MxLib::MemImgIsValid(&MxLib::GraphicsStateGet().mainScreen));
    }

    // Presents until every probe reads as wanted (a window system may repaint the client
    // area once after it is first shown).
    void ExpectPresented(const std::vector<PixelProbe>& probes) {
        std::string failures;
        for (int attempt = 0; attempt < 50; ++attempt) {
            MxLib::MessageLoopStep();
            ASSERT_EQ(MxLib::Gfx_FramePresent(), 0);
            failures.clear();
            for (const PixelProbe& p : probes) {
                uint32_t got = 0;
                if (!probe_.ReadPixel(p.windowX, p.windowY, got) || (got & 0xFFFFFFu) != p.want) {
                    char line[96];
                    std::snprintf(line, sizeof line, "(%d, %d) read %06X want %06X; ", p.windowX, p.windowY,
                                  unsigned(got & 0xFFFFFFu), unsigned(p.want));
                    failures += line;
                }
            }
            if (failures.empty()) return;
            std::this_thread::sleep_for(20ms);
        }
        ADD_FAILURE() << failures;
    }
};

TEST_F(DisplayPresentGuiTest, StretchedAndCentredFramesReachTheWindow) {
    Start("MxLib present test", 32);
    MxLib::MEMIMG& img = MxLib::GraphicsStateGet().mainScreen;
    for (int y = 0; y < kImageH; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(img.pixels + y * img.store->pitch);
        for (int x = 0; x < kImageW; ++x) row[x] = PatternAt(x, y);
    }
    // Scale 2: every pixel doubles from the client origin.
    ExpectPresented({{0, 0, PatternAt(0, 0)},
                     {1, 1, PatternAt(0, 0)},
                     {2 * 37, 2 * 81 + 1, PatternAt(37, 81)},
                     {2 * 100 + 1, 2 * 50, PatternAt(100, 50)},
                     {319, 239, PatternAt(159, 119)}});

    // Scale 1: an unscaled copy to the origin; the rest of the client keeps the older picture.
    MxLib::WindowStateGet().scaleX = MxLib::WindowStateGet().scaleY = 1.0;
    ExpectPresented({{0, 0, PatternAt(0, 0)},
                     {37, 81, PatternAt(37, 81)},
                     {159, 119, PatternAt(159, 119)},
                     {161, 121, PatternAt(80, 60)}});

    // Scale 1.5 in the 320 x 240 client: 240 x 180 centred at (40, 30).
    MxLib::WindowStateGet().scaleX = MxLib::WindowStateGet().scaleY = 1.5;
    ExpectPresented({{40, 30, PatternAt(0, 0)}, {40 + 239, 30 + 179, PatternAt(159, 119)}});
}

#ifdef _WIN32
// Once the layer runs, a paint of part of the window leaves the frame shown there: the area
// is never filled black while its repaint waits.
TEST_F(DisplayPresentGuiTest, APartialPaintKeepsTheFrame) {
    Start("MxLib partial paint test", 32);
    ASSERT_EQ(MxLib::DrawScreenSet(MxLib::kScreenBack), 0);  // a game's usual draw screen
    MxLib::MEMIMG& img = MxLib::GraphicsStateGet().mainScreen;
    for (int y = 0; y < kImageH; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(img.pixels + y * img.store->pitch);
        for (int x = 0; x < kImageW; ++x) row[x] = PatternAt(x, y);
    }
    ExpectPresented({{60, 40, PatternAt(30, 20)}, {300, 220, PatternAt(150, 110)}});
    MxLib::WINDOW_STATE& w = MxLib::WindowStateGet();
    // Paints still queued from the window's showing go first: a partial paint merged into a
    // whole one would present at once.
    for (int quiet = 0, i = 0; quiet < 10 && i < 500; ++i) {
        w.paintNoted = 0;
        MxLib::MessageLoopStep();
        quiet = w.paintNoted ? 0 : quiet + 1;
        std::this_thread::sleep_for(10ms);
    }
    w.repaintPending = 0;
    w.paintNoted = 0;
    ASSERT_TRUE(probe_.InvalidateArea(40, 20, 120, 80));
    for (int i = 0; i < 500 && !w.paintNoted; ++i) {
        MxLib::MessageLoopStep();
        if (!w.paintNoted) std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(w.paintNoted, 1) << "no paint came";
    EXPECT_EQ(w.repaintPending, 1) << "the partial repaint waits";
    uint32_t got = 0;
    ASSERT_TRUE(probe_.ReadPixel(60, 40, got));
    EXPECT_EQ(got & 0xFFFFFFu, PatternAt(30, 20));
}
#endif

TEST_F(DisplayPresentGuiTest, SixteenBitScreenShowsItsColours) {
    Start("MxLib present 16-bit test", 16);
    MxLib::MEMIMG& img = MxLib::GraphicsStateGet().mainScreen;
    ASSERT_EQ(img.store->colorType, 0);
    // Quadrants of pure RGB565 colours, whose 8-bit forms are exact.
    const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    for (int y = 0; y < kImageH; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(img.pixels + y * img.store->pitch);
        for (int x = 0; x < kImageW; ++x) row[x] = colours[(y >= kImageH / 2) * 2 + (x >= kImageW / 2)];
    }
    ExpectPresented({{10, 10, 0xFF0000u}, {300, 10, 0x00FF00u}, {10, 230, 0x0000FFu}, {300, 230, 0xFFFFFFu}});
}

}  // namespace
