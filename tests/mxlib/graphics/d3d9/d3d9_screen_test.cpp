#ifdef _WIN32
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mxlib/core/async_load.h"
#include "mxlib/core/thread.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_fixture.h"
// The back end's own headers follow the fixture's.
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

}  // namespace d3d9_screen_test
#endif
