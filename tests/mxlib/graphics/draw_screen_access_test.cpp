/*
 * Tests reading and locking the draw screen: locking a rectangle of it as an image, reading single
 * pixels, and copying it into a base image. A second group installs a recording GFX_BACKEND for
 * D3D9 and checks what reaches it. It covers lock, unlock, pixel reads, screen and draw-area
 * changes, screen copies, fills and image transfers. Each hardware test marks the device active
 * and undoes this in a local struct's destructor, so a failing ASSERT still leaves the fixture in
 * software mode. The callbacks are captureless lambdas, so they report through file-scope globals.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "graphics_fixture.h"
#include "mxlib/graphics/draw_composite.h"
#include "mxlib/graphics/draw_screen_access.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_transfer.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/image/base_image_draw.h"

namespace {

using namespace MxLib;
using GfxTest::GraphicsFixture;

class DrawScreenAccessTest : public GraphicsFixture {};

TEST_F(DrawScreenAccessTest, LockBounds) {
    Start(640, 480, 32);
    struct Row {
        MX_RECT rect;
        int result;
    };
    // Rectangles are left, top, right, bottom with right and bottom exclusive. Zero width, one
    // column past the screen, a negative left and zero height are refused. The whole screen and
    // the single pixel at the bottom-left corner are accepted.
    const Row rows[] = {{{0, 0, 0, 10}, -1},   {{0, 0, 640, 480}, 0}, {{0, 0, 641, 480}, -1},
                        {{-1, 0, 10, 10}, -1}, {{5, 5, 5, 6}, -1},    {{0, 479, 1, 480}, 0}};
    for (const Row& row : rows) {
        BASEIMAGE image{};
        EXPECT_EQ(DrawScreenLock(&row.rect, &image, -1, -1, -1, 1, 0), row.result)
            << row.rect.left << "," << row.rect.top << "," << row.rect.right << "," << row.rect.bottom;
        // Unlocking after every row, refused ones included, keeps a successful lock from carrying
        // into the next row.
        DrawScreenUnlock();
    }
    const MX_RECT part{10, 20, 30, 40};
    BASEIMAGE image{};
    ASSERT_EQ(DrawScreenLock(&part, &image, -1, -1, -1, 1, 0), 0);
    EXPECT_EQ(GraphicsStateGet().drawScreenLocked, 1);
    EXPECT_EQ(image.width, 20);
    EXPECT_EQ(image.height, 20);
    // The lock points into the screen rather than at a copy. At 32 bits per pixel the rectangle
    // starts 20 pitches down and 10 * 4 = 40 bytes across.
    EXPECT_EQ(static_cast<uint8_t*>(image.pixels), Screen().pixels + 20 * Screen().store->pitch + 40);
    EXPECT_EQ(DrawScreenUnlock(), 0);
    EXPECT_EQ(GraphicsStateGet().drawScreenLocked, 0);
    // Unlocking with nothing locked still reports success.
    EXPECT_EQ(DrawScreenUnlock(), 0);
}

TEST_F(DrawScreenAccessTest, PixelReadsAndCopyOut) {
    Start(64, 32, 16);
    const MX_RECT dot{3, 4, 4, 5};
    // In the 16-bit screen format a full red background is 0xF800, red taking the top five bits.
    GraphicsStateGet().backgroundR = 255;
    DrawScreenClear(&dot);
    EXPECT_EQ(DrawScreenPixelGet(3, 4), 0xF800);
    EXPECT_EQ(DrawScreenPixelGet(2, 4), 0);
    // x = 64 is one past the 64-pixel width, and y = -1 lies above the screen; both read as -1.
    EXPECT_EQ(DrawScreenPixelGet(64, 0), -1);
    EXPECT_EQ(DrawScreenPixelGet(0, -1), -1);
    BASEIMAGE out{};
    ASSERT_EQ(BaseImageCreateArgb8(8, 8, &out), 0);
    // A width of 9 does not fit the 8-pixel-wide image, so the copy is refused.
    EXPECT_EQ(DrawScreenToBaseImage(0, 0, 9, 8, &out), -1);
    // Screen pixel (3, 4) lies 1 right and 1 down from the source corner (2, 3), so it lands at (1
    // + 1, 1 + 1) = (2, 2) in the image.
    EXPECT_EQ(DrawScreenToBaseImageAt(2, 3, 6, 7, &out, 1, 1), 0);
    int r = 0, g = 0, b = 0, a = 0;
    BaseImagePixelGet(&out, 2, 2, &r, &g, &b, &a);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    BaseImageRelease(&out);
}

}  // namespace

namespace {

// The unlock callback counts its calls here. The lock callback hands out the pixel array below.
int g_unlocks = 0;
uint32_t g_lockedPixels[4] = {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u};

// Under a hardware back end the screen is the back end's: its lock, unlock and pixel read serve,
// and a back end without a lock reads nothing.
TEST_F(DrawScreenAccessTest, HardwareBackEndsServeTheScreen) {
    Start(64, 48, 32);
    // The table has static storage and is emptied on each run; the destructor below unsets it
    // before the test returns.
    static GFX_BACKEND backend;
    backend = GFX_BACKEND{};
    GfxBackendSet(kGraphicsApiD3D9, &backend);
    GraphicsApiType = kGraphicsApiD3D9;
    GraphicsStateGet().hardwareActive = 1;
    struct Software {
        ~Software() {
            GraphicsStateGet().hardwareActive = 0;
            GraphicsApiType = kGraphicsApiSoftware;
            GfxBackendSet(kGraphicsApiD3D9, nullptr);
        }
    } software;
    const MX_RECT two{3, 4, 5, 5};
    BASEIMAGE image{};
    // The empty table has no lock entry, so the lock fails and the locked flag stays clear.
    EXPECT_EQ(DrawScreenLock(&two, &image, -1, -1, -1, 1, 0), -1) << "no lock in the back end";
    EXPECT_EQ(GraphicsStateGet().drawScreenLocked, 0);

    // The fake lock sizes the image from the rectangle and uses a pitch of 8 bytes, two 32-bit
    // pixels. It succeeds only when the sixth argument, the read-only flag, is set.
    backend.DrawScreenLock = [](const MX_RECT* rect, BASEIMAGE* out, int, int, int, int readOnly, int) {
        out->width = rect->right - rect->left, out->height = rect->bottom - rect->top;
        out->pitch = 8;
        out->pixels = g_lockedPixels;
        return readOnly ? 0 : -1;
    };
    backend.DrawScreenUnlock = [] { return ++g_unlocks, 0; };
    // x goes above bit 8 and y into the low byte, so (7, 9) reads back as 0xFF000709.
    backend.DrawScreenPixelGet = [](int x, int y) { return int(0xFF000000u | uint32_t(x << 8 | y)); };
    g_unlocks = 0;
    ASSERT_EQ(DrawScreenLock(&two, &image, -1, -1, -1, 1, 0), 0);
    EXPECT_EQ(image.pixels, g_lockedPixels);
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(DrawScreenUnlock(), 0);
    // The second unlock does not reach the back end, so the counter stays at 1.
    EXPECT_EQ(DrawScreenUnlock(), 0);
    EXPECT_EQ(g_unlocks, 1) << "only a lock that was made is undone";
    EXPECT_EQ(DrawScreenLock(&two, &image, -1, -1, -1, 0, 0), -1) << "the back end's refusal";
    EXPECT_EQ(DrawScreenPixelGet(7, 9), int(0xFF000709u));
    // The screen bounds are checked before the back end is asked.
    EXPECT_EQ(DrawScreenPixelGet(64, 9), -1) << "outside the screen";
}

// Points at the running test's call log, and is null between tests.
std::vector<std::string>* g_hardwareCalls = nullptr;

// Under a hardware back end a change of draw screen or draw area, a screen copy into a hardware
// graph and a fill of one reach the back end, with what it needs.
TEST_F(DrawScreenAccessTest, HardwareBackEndsTakeScreensCopiesAndFills) {
    Start(64, 48, 32);
    static GFX_BACKEND backend;
    backend = GFX_BACKEND{};
    std::vector<std::string> calls;
    g_hardwareCalls = &calls;
    // Records whether the new screen is a graph handle (a positive value) and which of the next
    // and previous records are passed.
    backend.DrawScreenSet = [](int screen, int, int, GRAPH_RECORD* next, GRAPH_RECORD* previous, SHADOWMAP_RECORD*,
                               SHADOWMAP_RECORD*) {
        g_hardwareCalls->push_back("screen " + std::to_string(screen > 0) + " " + std::to_string(next != nullptr) +
                                   " " + std::to_string(previous != nullptr));
        return 0;
    };
    backend.DrawAreaApply = [] {
        const MX_RECT& a = DrawSettingsGet().drawArea;
        g_hardwareCalls->push_back("area " + std::to_string(a.right) + " " + std::to_string(a.bottom));
        return 0;
    };
    backend.GraphFill = [](GRAPH_RECORD*, int r, int g, int b, int a) {
        g_hardwareCalls->push_back("fill " + std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) +
                                   " " + std::to_string(a));
        // Filling with red 1 returns 2. For that call GraphFill must still succeed by going
        // through an image.
        return r == 1 ? 2 : 0;
    };
    backend.DrawScreenToGraphCopy = [](GRAPH_RECORD*, GRAPH_RECORD* source, int, int, int, int width, int height,
                                       int x1, int, int x2, int, int, int) {
        g_hardwareCalls->push_back("copy " + std::to_string(source != nullptr) + " " + std::to_string(width) + " " +
                                   std::to_string(height) + " " + std::to_string(x2 - x1));
        return 0;
    };
    GfxBackendSet(kGraphicsApiD3D9, &backend);
    GraphicsApiType = kGraphicsApiD3D9;
    GraphicsStateGet().hardwareActive = 1;
    struct Software {
        ~Software() {
            GraphicsStateGet().hardwareActive = 0;
            GraphicsApiType = kGraphicsApiSoftware;
            GfxBackendSet(kGraphicsApiD3D9, nullptr);
            g_hardwareCalls = nullptr;
        }
    } software;
    const HANDLE_ID target = ScreenGraphCreate(16, 8, 0);
    ASSERT_GT(target, 0);
    calls.clear();
    ASSERT_EQ(DrawScreenSet(target), 0);
    // -2 is the back screen. Leaving the graph passes only the previous record and restores the 64
    // x 48 area.
    ASSERT_EQ(DrawScreenSet(-2), 0);
    EXPECT_EQ(DrawScreenToGraphCopy(0, 0, 16, 8, target), 0);
    EXPECT_EQ(GraphFill(target, 300, -5, 7, 255, nullptr), 0);
    EXPECT_EQ(GraphFill(target, 1, 2, 3, 4, nullptr), 0) << "a graph the back end cannot fill goes through an image";
    // The screen copy passes no source record and the full 64 x 48 screen, with a 16-pixel span.
    // The first fill arrives clamped: 300 becomes 255 and -5 becomes 0.
    const std::vector<std::string> expected = {"screen 1 1 0",    "area 16 8",        "screen 0 0 1", "area 64 48",
                                               "copy 0 64 48 16", "fill 255 0 7 255", "fill 1 2 3 4"};
    EXPECT_EQ(calls, expected);
}

// A rectangle of a drawable hardware graph is filled by a box drawn on the graph in blend mode 14
// (its colour and alpha replace the pixels), the settings coming back afterwards; a graph that
// cannot be drawn on goes through an image instead.
TEST_F(DrawScreenAccessTest, HardwareGraphRectanglesAreFilled) {
    Start(64, 48, 32);
    static GFX_BACKEND backend;
    backend = GFX_BACKEND{};
    std::vector<std::string> calls;
    g_hardwareCalls = &calls;
    backend.DrawScreenSet = [](int screen, int, int, GRAPH_RECORD*, GRAPH_RECORD*, SHADOWMAP_RECORD*,
                               SHADOWMAP_RECORD*) {
        g_hardwareCalls->push_back("screen " + std::to_string(screen > 0));
        return 0;
    };
    // Logs the box corners together with the blend settings and draw area in force while the box
    // is drawn.
    backend.FillBoxDraw = [](int l, int t, int r, int b, uint32_t) {
        const DRAW_SETTINGS& s = DrawSettingsGet();
        const MX_RECT& a = s.drawArea;
        char text[96];
        snprintf(text, sizeof text, "box %d %d %d %d mode %d %d in %d %d", l, t, r, b, s.blendMode, s.blendParam,
                 a.right, a.bottom);
        g_hardwareCalls->push_back(text);
        return 0;
    };
    GfxBackendSet(kGraphicsApiD3D9, &backend);
    GraphicsApiType = kGraphicsApiD3D9;
    GraphicsStateGet().hardwareActive = 1;
    struct Software {
        ~Software() {
            GraphicsStateGet().hardwareActive = 0;
            GraphicsApiType = kGraphicsApiSoftware;
            GfxBackendSet(kGraphicsApiD3D9, nullptr);
            g_hardwareCalls = nullptr;
        }
    } software;
    const HANDLE_ID target = ScreenGraphCreate(16, 8, 0);
    ASSERT_GT(target, 0);
    ASSERT_EQ(DrawScreenSet(-2), 0);
    BlendModeSet(1, 90);
    calls.clear();
    // The box spans x 2 to 2 + 5 = 7 and y 1 to 1 + 3 = 4 inside the graph's 16 x 8 area. Alpha
    // 300 arrives as blend parameter 255.
    EXPECT_EQ(RectGraphFill(target, 2, 1, 5, 3, 10, 20, 30, 300), 0);
    const std::vector<std::string> expected = {"screen 1", "box 2 1 7 4 mode 14 255 in 16 8", "screen 0"};
    EXPECT_EQ(calls, expected);
    int mode = 0, param = 0;
    BlendModeGet(&mode, &param);
    // Mode times 1000 plus parameter packs both into one check: 1090 is mode 1 with parameter 90,
    // the values set before the fill.
    EXPECT_EQ(mode * 1000 + param, 1090);
    EXPECT_EQ(DrawScreenGet(), -2);
    EXPECT_EQ(DrawSettingsGet().drawArea.right, 64);

    // A blank graph made with 1 cannot be drawn on, so its fill causes no back-end calls.
    const HANDLE_ID plain = GraphCreateBlank(16, 8, 1);
    ASSERT_GT(plain, 0);
    calls.clear();
    EXPECT_EQ(RectGraphFill(plain, 1, 1, 3, 2, 10, 20, 30, 40), 0);
    EXPECT_TRUE(calls.empty());
}

// The back end receives what the transfers are about: a copy of the draw screen names the face
// and mip level the screen is drawn to, and an image going into a blend graph says so.
TEST_F(DrawScreenAccessTest, HardwareTransfersNameTheScreensLevelAndABlendGraph) {
    Start(64, 48, 32);
    static GFX_BACKEND backend;
    backend = GFX_BACKEND{};
    std::vector<std::string> calls;
    g_hardwareCalls = &calls;
    backend.DrawScreenToGraphCopy = [](GRAPH_RECORD*, GRAPH_RECORD* source, int, int face, int level, int, int, int x1,
                                       int, int x2, int, int, int) {
        g_hardwareCalls->push_back("copy " + std::to_string(source != nullptr) + " face " + std::to_string(face) +
                                   " level " + std::to_string(level) + " width " + std::to_string(x2 - x1));
        return 0;
    };
    backend.ImageToGraphBlt = [](const MX_RECT*, int, int, int, const BASEIMAGE*, const BASEIMAGE*, int blendImage, int,
                                 int, void*) {
        g_hardwareCalls->push_back("image blend " + std::to_string(blendImage));
        return 0;
    };
    GfxBackendSet(kGraphicsApiD3D9, &backend);
    GraphicsApiType = kGraphicsApiD3D9;
    GraphicsStateGet().hardwareActive = 1;
    struct Software {
        ~Software() {
            GraphicsStateGet().hardwareActive = 0;
            // The blend-image create setting is changed by the loop below, so it is reset here as
            // well.
            GraphicsStateGet().create.blendImage = 0;
            GraphicsApiType = kGraphicsApiSoftware;
            GfxBackendSet(kGraphicsApiD3D9, nullptr);
            g_hardwareCalls = nullptr;
        }
    } software;
    const HANDLE_ID screen = ScreenGraphCreate(16, 8, 0);
    const HANDLE_ID half = GraphCreateBlank(8, 4, 0);
    ASSERT_GT(screen, 0);
    ASSERT_GT(half, 0);
    BASEIMAGE image{};
    ASSERT_EQ(BaseImageCreateArgb8(4, 2, &image), 0);
    calls.clear();
    // Slot 0 is bound to face 2, mip level 1 of the 16 x 8 graph; that level is 8 x 4, matching
    // the copy's width of 8.
    ASSERT_EQ(ShaderRenderTargetSet(0, screen, 2, 1), 0);
    EXPECT_EQ(DrawScreenToGraphCopy(0, 0, 8, 4, half), 0) << "level 1 of the 16 x 8 screen";
    for (const int blendImage : {0, 1}) {
        // This create setting is read when the graph is built and is passed to the back end's
        // image transfer.
        GraphicsStateGet().create.blendImage = blendImage;
        EXPECT_GT(GraphCreateFromBaseImage(&image), 0);
    }
    BaseImageRelease(&image);
    const std::vector<std::string> expected = {"copy 1 face 2 level 1 width 8", "image blend 0", "image blend 1"};
    EXPECT_EQ(calls, expected);
}

}  // namespace
