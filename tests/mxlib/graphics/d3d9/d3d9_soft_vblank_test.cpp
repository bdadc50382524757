// The software renderer on Windows waits for the vertical blank through the DirectDraw object that
// the Direct3D 9 back end owns: offered with the back end, made and measured when the layer
// starts, waited on before each present, released at the end.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <string>

#include "mxlib/core/clock.h"
#include "mxlib/core/library.h"
#include "mxlib/core/window_hooks.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/screen_mode.h"
#include "support/native_window_test.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_backend.h"
#include "mxlib/graphics/d3d9/d3d9_vsync.h"

namespace d3d9_soft_vblank_test {

using namespace MxLib;

// A display whose blanks come every 1/60 s of a counter that only the waits and sleeps move:
// the real object is made, the waits on it are counted here.
struct FakeDisplay {
    uint64_t now = 0;
    uint64_t period = 0;
    int blanks = 0;
};
FakeDisplay g_display;

void FakeBlank() {
    ++g_display.blanks;
    g_display.now = (g_display.now / g_display.period + 1) * g_display.period;
}
uint64_t FakeNow() {
    return g_display.now;
}
void FakeSleep(int ms) {
    g_display.now += PerfCountFromMs(uint64_t(ms));
}

class D3D9SoftVBlankTest : public TestSupport::NativeWindowTest {
protected:
    void SetUp() override {
        EnterNative("d3d9_soft_vblank_");
        if (HasFatalFailure() || IsSkipped()) return;
        savedGlobals_ = D3D9ApiGlobalsGet();
        savedGraphics_ = GraphicsStateGet();
        g_display = FakeDisplay{};
        g_display.period = PerfCounterFrequency() / 60;
        DDrawVSyncServicesGet() = {&FakeBlank, &FakeNow, &FakeSleep};
    }
    void TearDown() override {
        if (!installed_) return;
        LibraryStop();
        GraphicsPlatformReset();
        WindowPartHooksGet() = {};
        DDrawVSyncServicesReset();
        D3D9ApiGlobalsGet() = savedGlobals_;
        GraphicsStateGet() = savedGraphics_;
        LeaveNative();
    }
    D3D9ApiGlobals savedGlobals_{};
    GRAPHICS_STATE savedGraphics_{};
};

TEST_F(D3D9SoftVBlankTest, TheSoftwareRendererWaitsThroughTheDirectDrawObject) {
    D3D9Gfx_BackendRegister();
    const GFX_VBLANK_BACKEND* vblank = GfxVBlankBackendGet();
    ASSERT_NE(vblank, nullptr) << "offered with the back end";
    EXPECT_EQ(vblank->ObjectCreate, &DDrawApi_ObjectCreate);
    EXPECT_EQ(vblank->ObjectRelease, &DDrawApi_ObjectRelease);
    EXPECT_EQ(vblank->VSyncCalibrate, &DDrawApi_VSyncCalibrate);
    EXPECT_EQ(vblank->VSyncWait, &DDrawApi_VSyncWait);
    // The software renderer asked for: neither Direct3D back end starts.
    ASSERT_EQ(Direct3DVersionSet(0), 0);
    ASSERT_EQ(WindowTitleSet("soft vblank"), 0);
    ASSERT_EQ(ScreenModeSet(64, 48, 32, 0), 0);
    ASSERT_EQ(LibraryStart(), 0) << folder_.ReadLog();
    ASSERT_EQ(GraphicsApiType, kGraphicsApiSoftware);
    EXPECT_NE(DirectDrawObjectGet(), nullptr) << folder_.ReadLog();
    EXPECT_EQ(DirectDrawObjectExists(), 1);
    EXPECT_NE(folder_.ReadLog().find("DirectDraw オブジェクトの取得を行います"), std::string::npos);
    // Measured at the start: ten intervals that agree after the first, which starts the run.
    EXPECT_EQ(D3D9ApiGlobalsGet().vsyncPeriod, g_display.period);
    EXPECT_GE(g_display.blanks, 12);
    const int blanks = g_display.blanks;
    ASSERT_EQ(Gfx_FramePresent(), 0);
    EXPECT_EQ(g_display.blanks, blanks + 1);
    EXPECT_EQ(D3D9ApiGlobalsGet().vsyncLastTime, g_display.now);
    GraphicsStateGet().vsyncOff = 1;
    ASSERT_EQ(Gfx_FramePresent(), 0);
    EXPECT_EQ(g_display.blanks, blanks + 1) << "vertical sync off";
    GraphicsStateGet().vsyncOff = 0;
    // A restore gives the object back and makes and measures a new one.
    ASSERT_EQ(Gfx_GraphSystemRestore(0, -1, -1, -1, -1), 0);
    EXPECT_NE(DirectDrawObjectGet(), nullptr);
    EXPECT_GE(g_display.blanks, blanks + 1 + 12);
    LibraryStop();
    EXPECT_EQ(DirectDrawObjectGet(), nullptr);
}

}  // namespace d3d9_soft_vblank_test
#endif
