#ifdef _WIN32
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mxlib/core/log.h"
#include "mxlib/core/async_load.h"
#include "mxlib/core/thread.h"
#include "mxlib/core/window_hooks.h"
#include "mxlib/core/window_state.h"
#include "mxlib/graphics/graphics_platform.h"
#include "support/log_lines.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_fixture.h"
// The back end's own headers follow the fixture's.
#include "mxlib/graphics/d3d9/d3d9_backend.h"
#include "mxlib/graphics/d3d9/d3d9_screen.h"

namespace d3d9_screen_test {

using namespace MxLib;
using TestSupport::D3D9Calls;

class D3D9ScreenTest : public TestSupport::D3D9NativeTest {
protected:
    bool asyncStarted_ = false;
    void SetUp() override {
        Open(64, 48);
        if (HasFatalFailure() || IsSkipped()) return;
        Start();
        ASSERT_EQ(D3D9Gfx_DeviceStateInit(), 0);
        ASSERT_EQ(AsyncLoadInit(OsThreadCurrentId()), 0);
        asyncStarted_ = true;
    }
    void TearDown() override {
        if (asyncStarted_) AsyncLoadTerm();
        D3D9NativeTest::TearDown();
    }
    static void Background(int r, int g, int b) {
        GRAPHICS_STATE& gs = GraphicsStateGet();
        gs.backgroundR = r, gs.backgroundG = g, gs.backgroundB = b, gs.backgroundA = 255;
    }
};

// A clear in the background colour reads back as that colour; opaque black reads 0xFF000000,
// never 0, and white reads 0xFFFFFFFF, which is -1 like a failed read.
TEST_F(D3D9ScreenTest, ClearsReadBackAsTheBackgroundColour) {
    struct Case {
        int r, g, b;
        int expected;
    };
    const Case cases[] = {{10, 200, 30, int(0xFF0AC81Eu)}, {0, 0, 0, int(0xFF000000u)}, {255, 255, 255, -1}};
    for (const Case& c : cases) {
        Background(c.r, c.g, c.b);
        EXPECT_EQ(D3D9Gfx_DrawScreenClear(nullptr), 0);
        EXPECT_EQ(D3D9Gfx_DrawScreenPixelGet(3, 5), c.expected) << c.r;
    }
    // A rectangle clears only itself.
    Background(0, 0, 255);
    D3D9Gfx_DrawScreenClear(nullptr);
    Background(255, 0, 0);
    const RECT part{10, 10, 20, 20};
    D3D9Gfx_DrawScreenClear(&part);
    EXPECT_EQ(D3D9Gfx_DrawScreenPixelGet(15, 15), int(0xFFFF0000u));
    EXPECT_EQ(D3D9Gfx_DrawScreenPixelGet(9, 15), int(0xFF0000FFu));
}

// Without the back-buffer lock flag the lock goes through a render target and a pooled surface,
// which the unlock gives back; with it the back buffer itself is locked.
TEST_F(D3D9ScreenTest, LocksGoThroughThePoolUnlessTheBackBufferMayBeLocked) {
    Background(1, 2, 3);
    D3D9Gfx_DrawScreenClear(nullptr);
    for (const int direct : {0, 1}) {
        D3D9GfxStateGet().backBufferLock = direct;
        D3D9Calls().calls.clear();
        BASEIMAGE image;
        ASSERT_EQ(D3D9Gfx_DrawScreenLock(RECT{4, 4, 12, 8}, &image, 1), 0);
        EXPECT_EQ(image.width, 8);
        EXPECT_EQ(image.height, 4);
        EXPECT_EQ(static_cast<const uint32_t*>(image.pixels)[0] & 0xFFFFFF, 0x010203u);
        const D3D9ScreenLock& lock = D3D9ScreenLockGet();
        EXPECT_EQ(lock.direct != nullptr, direct == 1);
        EXPECT_EQ(D3D9Calls().Count("CreateRenderTarget"), direct ? 0 : 1);
        const int index = lock.poolIndex;
        if (!direct) {
            ASSERT_GE(index, 0);
            EXPECT_EQ(D3D9SysMemPoolGet().surfaces[index].inUse, 1);
        }
        EXPECT_EQ(D3D9Gfx_DrawScreenUnlock(), 0);
        if (!direct) {
            EXPECT_EQ(D3D9SysMemPoolGet().surfaces[index].inUse, 0);
        }
        EXPECT_EQ(D3D9ScreenLockGet().poolIndex, -1);
    }
}

// The pooled entry a loader gives back through the main thread.
int g_givenBack = -1;
int GiveBackRun(ASYNC_LOAD_ITEM*) {
    return D3D9Gfx_SysMemSurfaceRelease(g_givenBack, 1);
}

// A lock that waits for a pooled surface while every one of its kind is held stops when the
// application ends: it fails with its line in the log and holds nothing, and the loader's give-back,
// which only a wait going on past the end would serve, is left for later.
TEST_F(D3D9ScreenTest, ALockWaitingForAHeldSurfaceEndsWhenTheApplicationEnds) {
    Background(1, 2, 3);
    D3D9Gfx_DrawScreenClear(nullptr);
    D3D9GfxStateGet().backBufferLock = 0;
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(D3D9Gfx_BackScreenGet()->GetDesc(&desc), S_OK);
    std::vector<int> held;
    for (int i = 0; i < 16; ++i) held.push_back(D3D9Gfx_SysMemSurfaceAcquire(8, 4, desc.Format, 0));
    for (const int index : held) ASSERT_GE(index, 0);
    ASSERT_EQ(D3D9Gfx_SysMemSurfaceAcquire(8, 4, desc.Format, 0), -1);
    g_givenBack = held[0];
    ASSERT_EQ(AsyncLoadSetup(2), 0);
    ASYNC_LOAD_ITEM* item = AsyncLoadItemAlloc(0);
    item->function = &GiveBackRun;
    ASSERT_EQ(AsyncLoadAdd(item), 0);
    // The window closed; running in background, so that the pump does not wait for activation.
    WINDOW_STATE& w = WindowStateGet();
    const int background = w.runInBackground;
    w.windowClosing = 1, w.runInBackground = 1;
    BASEIMAGE image;
    const int result = D3D9Gfx_DrawScreenLock(RECT{4, 4, 12, 8}, &image, 1);
    w.windowClosing = 0, w.runInBackground = background;
    EXPECT_EQ(result, -1);
    if (result == 0) D3D9Gfx_DrawScreenUnlock();
    EXPECT_NE(folder_.ReadLog().find("バックバッファロック用システムメモリサーフェスの作成に失敗しました"),
              std::string::npos);
    EXPECT_EQ(D3D9ScreenLockGet().poolIndex, -1);
    EXPECT_EQ(D3D9ScreenLockGet().pooled, nullptr);
    EXPECT_EQ(D3D9SysMemPoolGet().surfaces[held[0]].inUse, result == 0 ? 0 : 1);
    // The loader's request served now, its entry is free again.
    while (AsyncLoadPendingCount() > 0) AsyncProcessMainThreadRequests();
    AsyncWorkersClose();
    EXPECT_EQ(D3D9SysMemPoolGet().surfaces[held[0]].inUse, 0);
}

// The first present makes the sub back buffer, which drawing then goes to; each present copies
// it into the back buffer and presents.
TEST_F(D3D9ScreenTest, PresentsCopyTheSubBackBuffer) {
    Background(0, 0, 0);
    D3D9Gfx_DrawScreenClear(nullptr);
    EXPECT_EQ(D3D9Gfx_FramePresent(), 0);
    IDirect3DSurface9* sub = D3D9Gfx_BackScreenGet();
    ASSERT_NE(sub, D3D9GfxStateGet().backBuffer);
    EXPECT_EQ(D3D9DeviceStateGet().renderTargets[0], sub);
    Background(40, 80, 120);
    D3D9Gfx_DrawScreenClear(nullptr);
    D3D9Calls().calls.clear();
    EXPECT_EQ(D3D9Gfx_FramePresent(), 0);
    EXPECT_EQ(D3D9Calls().Count("StretchRect"), 1);
    EXPECT_EQ(D3D9Calls().Count("SwapChainPresent"), 1);
    // The back buffer holds the picture (a copy swap keeps it).
    IDirect3DSurface9* back = D3D9GfxStateGet().backBuffer;
    D3DSURFACE_DESC desc;
    back->GetDesc(&desc);
    IDirect3DSurface9* memory = nullptr;
    ASSERT_EQ(
        D3D9Api_CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &memory, nullptr),
        S_OK);
    ASSERT_EQ(D3D9Api_GetRenderTargetData(back, memory), S_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(memory->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
    EXPECT_EQ(static_cast<const uint32_t*>(locked.pBits)[0] & 0xFFFFFF, 0x285078u);
    memory->UnlockRect();
    memory->Release();
}

// Centred in a maximised window: an odd leftover halves toward zero, edges within a pixel of the
// client's stick to it; the 320 x 240 emulation shows its corner doubled.
TEST(D3D9PresentRectsTest, WindowRectangles) {
    struct Case {
        const char* name;
        D3D9PresentInput in;
        RECT source, dest;
    };
    const Case cases[] = {
        {"plain", {64, 48, 1.0, 1.0, 0, {0, 0, 500, 500}, 0, 0, 0, 0}, {0, 0, 64, 48}, {0, 0, 64, 48}},
        {"scaled, truncated", {65, 47, 1.5, 1.5, 0, {}, 0, 0, 0, 0}, {0, 0, 65, 47}, {0, 0, 97, 70}},
        {"centred, odd leftover", {64, 48, 1.0, 1.0, 1, {0, 0, 101, 60}, 0, 0, 0, 0}, {0, 0, 64, 48}, {18, 6, 82, 54}},
        {"edges a pixel off stick", {64, 48, 1.0, 1.0, 1, {0, 0, 66, 49}, 0, 0, 0, 0}, {0, 0, 64, 48}, {0, 0, 66, 49}},
        {"larger than the client", {64, 48, 1.0, 1.0, 1, {0, 0, 61, 48}, 0, 0, 0, 0}, {0, 0, 64, 48}, {0, 0, 63, 48}},
        {"320 x 240", {640, 480, 2.0, 1.0, 0, {}, 1, 0, 0, 0}, {0, 0, 320, 240}, {0, 0, 1280, 480}},
        // With a tool bar: below it when resizable or scaled, else at the client's bottom.
        {"tool bar, resizable", {64, 48, 2.0, 2.0, 0, {}, 0, 20, 1, 200}, {0, 0, 64, 48}, {0, 20, 128, 116}},
        {"tool bar, fixed", {64, 48, 1.0, 1.0, 0, {}, 0, 20, 0, 68}, {0, 0, 64, 48}, {0, 20, 64, 68}},
        {"tool bar, fixed, taller client", {64, 48, 1.0, 1.0, 0, {}, 0, 20, 0, 100}, {0, 0, 64, 48}, {0, 52, 64, 100}},
    };
    for (const Case& c : cases) {
        RECT source{}, dest{};
        D3D9Gfx_PresentRectsCalc(c.in, &source, &dest);
        EXPECT_TRUE(EqualRect(&source, &c.source)) << c.name;
        EXPECT_TRUE(EqualRect(&dest, &c.dest))
            << c.name << ": " << dest.left << "," << dest.top << "," << dest.right << "," << dest.bottom;
    }
    // The bands are the client outside the picture: top and bottom full width, the sides between.
    RECT bands[4];
    ASSERT_EQ(D3D9Gfx_MarginBands(RECT{0, 0, 100, 60}, RECT{18, 6, 82, 54}, bands), 4);
    const RECT expect[4] = {{0, 0, 100, 6}, {0, 54, 100, 60}, {0, 6, 18, 54}, {82, 6, 100, 54}};
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(EqualRect(&bands[i], &expect[i])) << i;
    ASSERT_EQ(D3D9Gfx_MarginBands(RECT{0, 0, 100, 60}, RECT{0, 6, 100, 54}, bands), 2);
    EXPECT_EQ(D3D9Gfx_MarginBands(RECT{0, 0, 100, 60}, RECT{0, 0, 100, 60}, bands), 0);
}

// The margins are painted on the three flips after each size change the window reports, then no
// more; a change back to a client rectangle seen before (maximised, restored, maximised again)
// counts as well.
TEST_F(D3D9ScreenTest, MarginsArePaintedForThreeFlipsAfterASizeChange) {
    RECT client{};
    GetClientRect(reinterpret_cast<HWND>(PresentWindowGet()), &client);
    const RECT picture{client.left + 4, client.top + 4, client.right - 4, client.bottom - 4};
    WINDOW_STATE& ws = WindowStateGet();
    for (const char* change : {"first", "same client again"}) {
        ws.windowSizeChanged = 1;
        int painted[5];
        for (int& p : painted) p = D3D9Api_PresentMarginsPaint(picture);
        const int expect[5] = {4, 4, 4, 0, 0};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(painted[i], expect[i]) << change << " " << i;
        EXPECT_EQ(ws.windowSizeChanged, 0) << change;
    }
    // A picture filling the client leaves nothing to paint even while counting.
    ws.windowSizeChanged = 1;
    EXPECT_EQ(D3D9Api_PresentMarginsPaint(client), 0);
    EXPECT_EQ(D3D9GfxStateGet().borderCountdown, 2);
}

// A maximised window that stretches the picture, resizable or not (the game's window always is),
// shows it centred: the present paints the margins around it on the flips after a size change.
// One that keeps the picture unscaled, or is not maximised, shows it at the top left with no
// margins.
TEST_F(D3D9ScreenTest, AMaximisedStretchingWindowCentresThePictureAndPaintsItsMargins) {
    ASSERT_EQ(WindowModeGet(), 1);
    WINDOW_STATE& ws = WindowStateGet();
    // The fields changed here, put back at the end.
    struct Restore {
        WINDOW_STATE& w = WindowStateGet();
        const WindowRect client = w.clientRect, maximisedClient = w.maximisedClientRect;
        const int maximised = w.maximised, scaleSet = w.scaleSet, resizable = w.resizable, noStretch = w.noStretch;
        const int sizeChanged = w.windowSizeChanged;
        const double scaleX = w.scaleX, scaleY = w.scaleY;
        ~Restore() {
            w.clientRect = client, w.maximisedClientRect = maximisedClient;
            w.maximised = maximised, w.scaleSet = scaleSet, w.resizable = resizable, w.noStretch = noStretch;
            w.windowSizeChanged = sizeChanged;
            w.scaleX = scaleX, w.scaleY = scaleY;
        }
    } restore;
    RECT client{};
    GetClientRect(reinterpret_cast<HWND>(PresentWindowGet()), &client);
    ws.maximisedClientRect = WindowRect{int(client.left), int(client.top), int(client.right), int(client.bottom)};
    ws.scaleSet = 0;
    struct Case {
        const char* name;
        int maximised, resizable, noStretch;
        bool centred;
    };
    const Case cases[] = {{"maximised, resizable, stretching", 1, 1, 0, true},
                          {"maximised, fixed, stretching", 1, 0, 0, true},
                          {"maximised, resizable, unscaled", 1, 1, 1, false},
                          {"not maximised", 0, 1, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ws.maximised = c.maximised;
        ws.resizable = c.resizable;
        ws.noStretch = c.noStretch;
        ws.windowSizeChanged = 1;
        D3D9GfxStateGet().borderCountdown = 0;
        ASSERT_EQ(D3D9Gfx_FramePresent(), 0);
        EXPECT_EQ(ws.windowSizeChanged, c.centred ? 0 : 1);
        EXPECT_EQ(D3D9GfxStateGet().borderCountdown, c.centred ? 2 : 0);
    }
}

// Drawing to the front screen arms the window's present timer; another draw screen does not.
TEST_F(D3D9ScreenTest, TheFrontScreenArmsThePresentTimer) {
    const HWND window = reinterpret_cast<HWND>(PresentWindowGet());
    for (const int screen : {kScreenFront, kScreenBack}) {
        EXPECT_EQ(D3D9Gfx_DrawScreenSetFinish(screen), 0);
        // KillTimer says whether the timer was there.
        EXPECT_EQ(KillTimer(window, kFrontScreenTimerId) != 0, screen == kScreenFront) << screen;
    }
    Platform::Displays().TimerKill();
}

// The full-screen blit puts the sub back buffer into the fit rectangle of the back buffer (here
// letterboxed: a 32 x 12 screen on a 64 x 48 mode), the bars in the background colour; with
// point scaling every pixel becomes a 2 x 2 block. The multisampled form stretches the same way.
TEST_F(D3D9ScreenTest, TheFullScreenBlitFitsTheScreenIntoTheMode) {
    for (const int multisampled : {0, 1}) {
        GRAPHICS_STATE& gs = GraphicsStateGet();
        D3D9Gfx_SubBackBufferRelease();
        D3D9Gfx_StateRenderTargetSet(D3D9GfxStateGet().backBuffer, 0);
        D3D9GfxStateGet().multisampleCount = multisampled ? D3DMULTISAMPLE_NONMASKABLE : 0;
        gs.mainWidth = 32, gs.mainHeight = 12;
        gs.fullScreenMode = 3;
        gs.chosenModeWidth = 64, gs.chosenModeHeight = 48;
        gs.fullScreenScalingMode = 1;
        ASSERT_EQ(D3D9Gfx_SubBackBufferCreate(), 0) << multisampled;
        Background(255, 0, 0);
        D3D9Gfx_DrawScreenClear(nullptr);
        Background(0, 255, 0);
        const RECT right{16, 0, 32, 12};
        D3D9Gfx_DrawScreenClear(&right);
        Background(0, 0, 255);
        ASSERT_EQ(D3D9Api_SubBackBufferBlit(RECT{0, 0, 32, 12}), 0) << multisampled;
        EXPECT_EQ(D3D9DeviceStateGet().renderTargets[0], D3D9Gfx_BackScreenGet());

        IDirect3DSurface9* back = D3D9GfxStateGet().backBuffer;
        D3DSURFACE_DESC desc;
        back->GetDesc(&desc);
        IDirect3DSurface9* memory = nullptr;
        ASSERT_EQ(D3D9Api_CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &memory,
                                                      nullptr),
                  S_OK);
        ASSERT_EQ(D3D9Api_GetRenderTargetData(back, memory), S_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(memory->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
        const auto at = [&](int x, int y) {
            return static_cast<const uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x] & 0xFFFFFF;
        };
        struct Probe {
            int x, y;
            uint32_t colour;
            bool edge;  // next to the red-green seam
        };
        const Probe probes[] = {{10, 5, 0x0000FF, false},  {10, 11, 0x0000FF, false}, {10, 12, 0xFF0000, false},
                                {24, 20, 0xFF0000, false}, {31, 20, 0xFF0000, true},  {32, 20, 0x00FF00, true},
                                {63, 35, 0x00FF00, false}, {40, 36, 0x0000FF, false}, {0, 47, 0x0000FF, false}};
        for (const Probe& p : probes) {
            // Wine filters a multisampled source whatever filter the stretch asks for.
            if (p.edge && multisampled) continue;
            EXPECT_EQ(at(p.x, p.y), p.colour) << multisampled << ": " << p.x << "," << p.y;
        }
        memory->UnlockRect();
        memory->Release();
    }
    D3D9Gfx_SubBackBufferRelease();
}

// The front end's sub-back-buffer preparation reaches this back end through its table: in
// exclusive full screen the sub back buffer is made (and the screen is drawn there); in a window,
// or in full screen at the desktop's resolution (mode 0), nothing is made.
TEST_F(D3D9ScreenTest, TheSubBackBufferIsPreparedOnlyInExclusiveFullScreen) {
    const GFX_BACKEND& backend = D3D9Gfx_BackendGet();
    ASSERT_NE(backend.SubBackBufferPrepare, nullptr);
    WINDOW_STATE& w = WindowStateGet();
    const int savedWindowMode = w.windowMode;
    struct Case {
        int windowMode, fullScreenMode;
        bool made;
    } cases[] = {{1, 1, false}, {0, 0, false}, {0, 1, true}, {0, 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "window " << c.windowMode << ", full-screen mode " << c.fullScreenMode);
        D3D9Gfx_SubBackBufferRelease();
        w.windowMode = c.windowMode;
        GraphicsStateGet().fullScreenMode = c.fullScreenMode;
        EXPECT_EQ(backend.SubBackBufferPrepare(), 0);
        EXPECT_EQ(D3D9Gfx_BackScreenGet() != D3D9GfxStateGet().backBuffer, c.made);
    }
    w.windowMode = savedWindowMode;
    D3D9Gfx_SubBackBufferRelease();
}

// The sub back buffer's failure lines each end once: a texture that cannot be made (a render
// target serves instead), and a blit of that render target to the back buffer that fails.
TEST_F(D3D9ScreenTest, SubBackBufferFailuresEndTheirLinesOnce) {
    WINDOW_STATE& w = WindowStateGet();
    GRAPHICS_STATE& gs = GraphicsStateGet();
    const int savedWindowMode = w.windowMode, savedFullScreenMode = gs.fullScreenMode;
    D3D9Gfx_SubBackBufferRelease();
    D3D9GfxStateGet().multisampleCount = 0;
    gs.powerOfTwoRequired = 0;
    TestSupport::D3D9Calls().failures["CreateTexture"] = 1;
    ASSERT_EQ(D3D9Gfx_SubBackBufferCreate(), 0);
    ASSERT_NE(D3D9Gfx_BackScreenGet(), D3D9GfxStateGet().backBuffer);
    w.windowMode = 0;
    gs.fullScreenMode = 3;
    TestSupport::D3D9Calls().failures["StretchRect"] = 1;
    EXPECT_EQ(D3D9Api_PresentToWindow(), -1);
    w.windowMode = savedWindowMode;
    gs.fullScreenMode = savedFullScreenMode;
    D3D9Gfx_SubBackBufferRelease();
    const std::string log = folder_.ReadLog();
    const std::string texture = "サブバックバッファ用テクスチャの作成に失敗しました  Format:" +
                                std::to_string(int(D3D9GfxStateGet().screenFormat)) + "  SizeX:" +
                                std::to_string(gs.mainWidth) + "  SizeY:" + std::to_string(gs.mainHeight) + " ";
    EXPECT_EQ(TestSupport::LogLineCount(log, texture), 1) << log;
    EXPECT_EQ(TestSupport::LogLineCount(log, "サブバックバッファの内容をバックバッファへ転送する処理が失敗しました"), 1)
        << log;
    EXPECT_EQ(TestSupport::LogLineCount(log, ""), 0) << log;
}

}  // namespace d3d9_screen_test
#endif
