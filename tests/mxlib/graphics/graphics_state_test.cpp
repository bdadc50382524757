/*
 * Tests the graphics state kept by the front end: the defaults used before a mode is set, one-time
 * start and repeatable end, the start-up settings lock, the end request's effect on a present, the
 * standard colour formats, the fast sine and cosine table, the work buffers, the window-part
 * hooks, and how screen colours are packed. GraphicsFixture's Start sets up a screen of a given
 * size and depth. The tests read and write the shared GraphicsStateGet and LibSystemStateGet
 * records directly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "graphics_fixture.h"
#include "mxlib/core/clock.h"
#include "mxlib/core/math.h"
#include "mxlib/core/window_hooks.h"
#include "mxlib/graphics/graphics_platform.h"

namespace {

using namespace MxLib;
using GfxTest::GraphicsFixture;

class GraphicsStateTest : public GraphicsFixture {};

TEST_F(GraphicsStateTest, UnsetSizeAndDepthBecome640x480At16Bits) {
    GfxTest::GraphicsStateClear();
    // bits starts at -1, so the 0 read back below must come from ScreenModeGet itself.
    int w = 0, h = 0, bits = -1;
    MainScreenSizeGet(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // Before a start, ScreenModeGet reports zeros, while the size and depth getters above already
    // give the 640 x 480, 16-bit defaults.
    ScreenModeGet(&w, &h, &bits);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(bits, 0);
    EXPECT_EQ(ScreenColorBitsGet(), 16);
    // Marks the library as running without starting it, which GraphicsInit needs here.
    LibSystemStateGet().initialised = 1;
    ASSERT_EQ(GraphicsInit(), 0);
    ScreenModeGet(&w, &h, &bits);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(Screen().width, 640);
    // colorType is 0 at 16 bits and 1 at 32 bits, as the next test shows.
    EXPECT_EQ(Screen().store->colorType, 0);
    // Start-up clears and presents six frames; a second start does nothing.
    EXPECT_EQ(GraphicsStateGet().presentCount, 6u);
    // A second start returns 0 and presents nothing more, so presentCount stays at 6.
    EXPECT_EQ(GraphicsInit(), 0);
    EXPECT_EQ(GraphicsStateGet().presentCount, 6u);
    EXPECT_EQ(g_HandleManageArray[kHandleTypeGraph].initialised, 1);
    EXPECT_EQ(DrawScreenGet(), kScreenFront);
}

TEST_F(GraphicsStateTest, TerminateEndsTablesAndIsSafeTwice) {
    Start(320, 240, 32);
    EXPECT_EQ(Screen().store->colorType, 1);
    EXPECT_EQ(GraphicsTerminate(), 0);
    EXPECT_EQ(g_HandleManageArray[kHandleTypeGraph].initialised, 0);
    EXPECT_EQ(g_HandleManageArray[kHandleTypeShader].initialised, 0);
    EXPECT_EQ(GraphicsStateGet().initialised, 0);
    // A second end also returns 0.
    EXPECT_EQ(GraphicsTerminate(), 0);
}

TEST_F(GraphicsStateTest, StartUpSettingsAreRefusedOnceTheLibraryRuns) {
    GfxTest::GraphicsStateClear();
    LibSystemStateGet().initialised = 0;
    EXPECT_EQ(HardwareRenderGet(), 1);
    EXPECT_EQ(HardwareRenderSet(0), 0);
    EXPECT_EQ(HardwareRenderGet(), 0);
    EXPECT_EQ(VSyncWaitSet(0), 0);
    EXPECT_EQ(VSyncWaitGet(), 0);
    // Once the library runs, both setters answer -1 and the stored values stay as they were.
    LibSystemStateGet().initialised = 1;
    EXPECT_EQ(HardwareRenderSet(1), -1);
    EXPECT_EQ(VSyncWaitSet(1), -1);
    EXPECT_EQ(VSyncWaitGet(), 0);
    EXPECT_EQ(HardwareRenderGet(), 0);  // the software renderer is active
}

TEST_F(GraphicsStateTest, PresentAfterAnEndRequestShowsNothing) {
    Start(64, 48, 32);
    const uint32_t before = GraphicsStateGet().presentCount;
    EXPECT_EQ(FramePresent(), 0);
    EXPECT_EQ(GraphicsStateGet().presentCount, before + 1);
    EndRequestSet();
    // With an end request pending, the present answers -1 and the count does not move.
    EXPECT_EQ(FramePresent(), -1);
    EXPECT_EQ(GraphicsStateGet().presentCount, before + 1);
    // Cleared so that the pending request does not reach later presents.
    EndRequestClear();
}

TEST(GraphicsStandardFormats, MasksAndRange) {
    struct Row {
        int index, bits;
        uint32_t r, g, b;
    };
    // Indexes 0 to 2 are 16-bit formats and 3 and 4 are 32-bit. Index 3 puts red in the low byte;
    // index 4 puts it in the high byte. None has an alpha mask.
    const Row rows[] = {{0, 16, 0xF800, 0x07E0, 0x001F},
                        {1, 16, 0xF800, 0x07C0, 0x003E},
                        {2, 16, 0x7C00, 0x03E0, 0x001F},
                        {3, 32, 0xFF, 0xFF00, 0xFF0000},
                        {4, 32, 0xFF0000, 0xFF00, 0xFF}};
    for (const Row& row : rows) {
        const COLOR_FORMAT* f = StandardColorFormatGet(row.index);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->colorBits, row.bits);
        EXPECT_EQ(f->redMask, row.r);
        EXPECT_EQ(f->greenMask, row.g);
        EXPECT_EQ(f->blueMask, row.b);
        EXPECT_EQ(f->alphaMask, 0u);
    }
    EXPECT_EQ(StandardColorFormatGet(5), nullptr);
    EXPECT_EQ(StandardColorFormatGet(-1), nullptr);
}

TEST(GraphicsSinCosFast, TableAgainstTheCLibrary) {
    // The table must be filled before SinCosFast reads it.
    SinTableInit();
    float s = 1, c = 0;
    SinCosFast(0.0f, &s, &c);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(c, 1.0f);
    for (float a : {0.1f, 1.0f, -2.5f, 3.14159f, 6.0f, -9.9f}) {
        SinCosFast(a, &s, &c);
        EXPECT_NEAR(s, std::sin(a), 2e-4) << a;
        EXPECT_NEAR(c, std::cos(a), 2e-4) << a;
    }
    // Outside -10..10 the full routine answers.
    float fs, fc;
    // At 10.5, outside the -10 to 10 range, the answer must equal SinCosFloat exactly, not just
    // come close.
    SinCosFast(10.5f, &s, &c);
    SinCosFloat(10.5f, &fs, &fc);
    EXPECT_EQ(s, fs);
    EXPECT_EQ(c, fc);
}

TEST_F(GraphicsStateTest, WorkBufferGrowsAndKeepsItsSize) {
    Start(32, 32, 16);
    // Indexes 3 and -1 are refused with -1.
    EXPECT_EQ(WorkBufferReserve(3, 10), -1);
    EXPECT_EQ(WorkBufferReserve(-1, 10), -1);
    EXPECT_EQ(WorkBufferReserve(1, 100), 0);
    void* first = GraphicsStateGet().workBuffers[1];
    EXPECT_EQ(GraphicsStateGet().workBufferSizes[1], 100u);
    // A smaller request keeps both the buffer and its recorded size of 100; only a larger one
    // grows it.
    EXPECT_EQ(WorkBufferReserve(1, 50), 0);
    EXPECT_EQ(GraphicsStateGet().workBuffers[1], first);
    EXPECT_EQ(GraphicsStateGet().workBufferSizes[1], 100u);
    EXPECT_EQ(WorkBufferReserve(1, 400), 0);
    EXPECT_EQ(GraphicsStateGet().workBufferSizes[1], 400u);
}

TEST_F(GraphicsStateTest, WindowHooksReachTheGraphicsPart) {
    Start(200, 100, 32);
    // Saved, and put back at the end, so the graphics hooks installed for this test do not stay in
    // the shared table.
    WINDOW_PART_HOOKS saved = WindowPartHooksGet();
    WindowPartHooksGet() = {};
    GraphicsHooksInstall();
    WINDOW_PART_HOOKS& hooks = WindowPartHooksGet();
    ASSERT_NE(hooks.FramePresentForWindow, nullptr);
    const uint32_t before = GraphicsStateGet().presentCount;
    EXPECT_EQ(hooks.FramePresentForWindow(), 0);
    EXPECT_EQ(GraphicsStateGet().presentCount, before + 1);
    int w = 0, h = 0;
    hooks.MainScreenSizeGet(&w, &h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 100);
    EXPECT_EQ(hooks.ScreenColorBitsGet(), 32);
    // After Start the back screen is the draw screen.
    EXPECT_EQ(hooks.DrawScreenGet(), kScreenBack);
    EXPECT_EQ(hooks.GraphRestoreHandlerIsSet(), 0);
    hooks.VSyncWaitSet(0);
    EXPECT_EQ(hooks.VSyncWaitGet(), 0);
    hooks.VSyncWaitSet(1);
    EXPECT_EQ(hooks.VSyncWaitGet(), 1);
    // A present in progress tells the window part not to wait.
    EXPECT_EQ(hooks.GraphicsStartingOrPresenting(), 0);
    GraphicsStateGet().inPresent = 1;
    // The hook reads inPresent directly, so a present in progress gives 1.
    EXPECT_EQ(hooks.GraphicsStartingOrPresenting(), 1);
    GraphicsStateGet().inPresent = 0;
    EXPECT_EQ(hooks.SysMemPoolsTrim, &Gfx_SysMemPoolsTrim);
    WindowPartHooksGet() = saved;
}

}  // namespace

namespace {

// Screen colours follow the screen's format: R5G6B5 at 16 bits, XRGB8888 with the top byte
// set at 32 bits, ARGB8888 without masking for a hardware back end; the inverse widens each
// channel to 0-255.
TEST_F(GraphicsStateTest, ScreenColourPacksAndUnpacksByTheScreenFormat) {
    struct {
        int bits;
        int hardware;
        int r, g, b;
        uint32_t want;
        int backR, backG, backB;
    } const cases[] = {
        {16, 0, 255, 255, 255, 0xFFFFu, 255, 255, 255},
        {16, 0, 8, 4, 8, 0x0821u, 8, 4, 8},
        {16, 0, 7, 3, 7, 0x0000u, 0, 0, 0},
        {16, 0, 0x1F8, 0, 0, 0xF800u, 255, 0, 0},  // cut to the low 8 bits first
        {32, 0, 1, 2, 3, 0xFF010203u, 1, 2, 3},
        {32, 0, 300, 0, 0, 0xFF2C0000u, 44, 0, 0},
        {32, 1, 1, 2, 3, 0xFF010203u, 1, 2, 3},
        {32, 1, 0, 0x101, 0, 0xFF010100u, 1, 1, 0},  // the hardware form carries into red
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " " + std::to_string(c.hardware) + " " + std::to_string(c.r));
        Start(64, 48, c.bits);
        GraphicsStateGet().hardwareActive = c.hardware;
        // For example, 0x1F8 is cut to 0xF8, which gives 31 in five bits, so 0xF800; 300 at 32
        // bits is cut to 44 (0x2C). On the hardware form, green 0x101 shifted by 8 gives 0x10100,
        // which spills into red.
        EXPECT_EQ(ScreenColorFromRgb(c.r, c.g, c.b), c.want);
        int r = -1, g = -1, b = -1;
        EXPECT_EQ(ScreenColorToRgb(c.want, &r, &g, &b), 0);
        EXPECT_EQ(r, c.backR);
        EXPECT_EQ(g, c.backG);
        EXPECT_EQ(b, c.backB);
        // Reset so the next row's Start does not inherit the hardware flag.
        GraphicsStateGet().hardwareActive = 0;
    }
}

}  // namespace
