/*
 * Tests the graphics platform layer: the order in which GraphicsInitPlatform tries the Direct3D
 * 11, Direct3D 9 and software renderers, how Gfx_ calls reach the selected back end's function
 * table, the start-up settings lock, and the present path on the headless display. The fake back
 * ends push strings into one shared call log, and global ints steer what their start-up returns.
 * Each test clears the log just before the calls it checks and compares the whole sequence.
 * GfxBackendSet stores a pointer to the table, so every fake must outlive the calls made through
 * it.
 */
#include "mxlib/graphics/graphics_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "graphics_platform_fixture.h"
#include "mxlib/core/window_state.h"
#include "mxlib/graphics/draw_path.h"

namespace GraphicsPlatformTest {
namespace {

// A function-local static, so every fake lambda, none of which captures anything, can append to
// the same log; tests clear it before each checked step.
std::vector<std::string>& BackendCalls() {
    static std::vector<std::string> calls;
    return calls;
}

// Fake back ends that record their calls; their start-up answers as the test sets.
int g_d3d11Start = -1;
int g_d3d9Start = -1;

// Builds a Direct3D 11 table that fills only the members used here. Each lambda records its call
// with its arguments and returns a distinct value (11, 3, 7) so a test can tell its answer reached
// the caller.
MxLib::GFX_BACKEND FakeD3D11() {
    MxLib::GFX_BACKEND b;
    b.PlatformStartup = [] {
        BackendCalls().push_back("11 start");
        // hardwareActive is raised only on a non-negative answer, as a real start would do, so the
        // choice test can check the flag against the chosen API.
        if (g_d3d11Start >= 0) MxLib::GraphicsStateGet().hardwareActive = 1;
        return g_d3d11Start;
    };
    b.DrawModeSet = [](int mode) {
        BackendCalls().push_back("11 draw mode " + std::to_string(mode));
        return 11;
    };
    b.FillBoxDraw = [](int l, int t, int r, int bo, uint32_t c) {
        BackendCalls().push_back("11 fill " + std::to_string(l) + " " + std::to_string(t) + " " + std::to_string(r) +
                                 " " + std::to_string(bo) + " " + std::to_string(c));
        return 0;
    };
    // Rotation arguments are printed with %.17g so the log shows whether each double arrived bit
    // for bit, not just a rounded value.
    b.GraphRotateDraw = [](int x, int y, float fx, float fy, double scale, double angle, MxLib::GRAPH_RECORD*,
                           MxLib::GRAPH_RECORD*, int trans, int turnX, int turnY, int integer) {
        char line[160];
        std::snprintf(line, sizeof line, "11 rotate %d %d %g %g %.17g %.17g %d %d %d %d", x, y, double(fx), double(fy),
                      scale, angle, trans, turnX, turnY, integer);
        BackendCalls().push_back(line);
        return 3;
    };
    b.FramePresent = [] {
        BackendCalls().push_back("11 present");
        return 7;
    };
    b.FogEnableSet = [](int flag) {
        BackendCalls().push_back("11 fog " + std::to_string(flag));
        return 0;
    };
    b.FogEnableRefresh = [] {
        BackendCalls().push_back("11 fog refresh");
        return 0;
    };
    return b;
}

// Builds the Direct3D 9 table. It lacks DrawModeSet, so the dispatch test can see what a missing
// member gives.
MxLib::GFX_BACKEND FakeD3D9() {
    MxLib::GFX_BACKEND b;
    b.PlatformStartup = [] {
        BackendCalls().push_back("9 start");
        if (g_d3d9Start >= 0) MxLib::GraphicsStateGet().hardwareActive = 1;
        return g_d3d9Start;
    };
    b.DialogBoxModeSet = [](int flag) {
        BackendCalls().push_back("9 dialog " + std::to_string(flag));
        return 0;
    };
    b.DeviceLostCheck = [] { BackendCalls().push_back("9 lost check"); };
    b.SysMemTexturePoolTrim = [] { BackendCalls().push_back("9 trim textures"); };
    b.SysMemSurfacePoolTrim = [] { BackendCalls().push_back("9 trim surfaces"); };
    // Returns -1 so the caller can tell this answer apart from the 0 given when no back end is
    // reached.
    b.ShaderConstantBufferRelease = [](void*) { return -1; };
    return b;
}

using GraphicsPlatformDispatchTest = GraphicsPlatformFixture;

// In each row 2 stands for Direct3D 11, 1 for Direct3D 9 and 0 for software. wantCalls fixes the
// order of tries: for example, with 11 answering -1 and 9 answering 0, the log is "11 start", "9
// start" and the API is 1.
TEST_F(GraphicsPlatformDispatchTest, BackEndChoice) {
    struct {
        const char* name;
        int hardwareRefused, d3d11Forbidden, d3d11Start, d3d9Start;
        int wantApi;
        std::vector<std::string> wantCalls;
    } const cases[] = {
        {"software requested tries nothing", 1, 0, 0, 0, 0, {}},
        {"Direct3D 11 first", 0, 0, 0, 0, 2, {"11 start"}},
        {"Direct3D 9 when 11 fails", 0, 0, -1, 0, 1, {"11 start", "9 start"}},
        {"software when both fail", 0, 0, -1, -1, 0, {"11 start", "9 start"}},
        {"forbidden 11 is not tried", 0, 1, 0, -1, 0, {"9 start"}},
    };
    // Both tables live for the whole test, since the platform keeps only pointers to them.
    const MxLib::GFX_BACKEND d3d11 = FakeD3D11(), d3d9 = FakeD3D9();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the platform state before each row, so neither the previous row's API choice nor
        // its settings carry over.
        ClearGraphics();
        MxLib::GfxBackendSet(MxLib::kGraphicsApiD3D11, &d3d11);
        MxLib::GfxBackendSet(MxLib::kGraphicsApiD3D9, &d3d9);
        // Both setters must run before GraphicsInitPlatform, while the library is not yet running;
        // the settings test shows they answer -1 once it is.
        ASSERT_EQ(MxLib::HardwareRenderSet(c.hardwareRefused ? 0 : 1), 0);
        ASSERT_EQ(MxLib::Direct3D11UseSet(c.d3d11Forbidden ? 0 : 1), 0);
        g_d3d11Start = c.d3d11Start;
        g_d3d9Start = c.d3d9Start;
        BackendCalls().clear();
        // The start returns 0 in every row, even when both hardware back ends fail, because the
        // software renderer takes over.
        EXPECT_EQ(MxLib::GraphicsInitPlatform(), 0) << "the start succeeds in a window";
        EXPECT_EQ(MxLib::GraphicsApiType, c.wantApi);
        EXPECT_EQ(BackendCalls(), c.wantCalls);
        // The flag comes from the fakes' start-up, so it is 1 only when a hardware back end
        // answered 0.
        EXPECT_EQ(MxLib::GraphicsStateGet().hardwareActive, c.wantApi != 0 ? 1 : 0);
    }
    // Without any back end built, the software renderer runs.
    ClearGraphics();
    // ClearGraphics dropped the registered tables, so no hardware start can run and the software
    // path is taken.
    EXPECT_EQ(MxLib::GraphicsInitPlatform(), 0);
    EXPECT_EQ(MxLib::GraphicsApiType, 0);
    // The software start also leaves a DirectDraw object behind.
    EXPECT_EQ(MxLib::DirectDrawObjectExists(), 1);
}

// GraphicsApiType is written directly, with no start-up, so each Gfx_ call goes to whichever table
// that value selects.
TEST_F(GraphicsPlatformDispatchTest, OperationsReachTheSelectedBackEndUnchanged) {
    const MxLib::GFX_BACKEND d3d11 = FakeD3D11(), d3d9 = FakeD3D9();
    MxLib::GfxBackendSet(MxLib::kGraphicsApiD3D11, &d3d11);
    MxLib::GfxBackendSet(MxLib::kGraphicsApiD3D9, &d3d9);
    BackendCalls().clear();

    MxLib::GraphicsApiType = MxLib::kGraphicsApiD3D11;
    EXPECT_EQ(MxLib::Gfx_DrawModeSet(2), 11);
    // 0xFF00FF is logged in decimal as 16711935, so the colour also passes through unchanged.
    EXPECT_EQ(MxLib::Gfx_FillBoxDraw(-5, 6, 700, 481, 0xFF00FFu), 0);
    // 1.5f and -2.25f are exact in float, and 0.1 and pi print with 17 digits, so the logged line
    // proves no argument was converted on the way.
    EXPECT_EQ(MxLib::Gfx_GraphRotateDraw(-3, 4, 1.5f, -2.25f, 0.1, 3.141592653589793, nullptr, nullptr, 1, 0, 1, 0), 3);
    // The Direct3D 11 fake has no MaxAnisotropySet, and the call answers 0 without logging
    // anything.
    EXPECT_EQ(MxLib::Gfx_MaxAnisotropySet(16), 0) << "no Direct3D 11 body";
    // The dialog-box mode goes to the Direct3D 9 table even while Direct3D 11 is selected, as the
    // "9 dialog 1" entry shows.
    EXPECT_EQ(MxLib::Gfx_DialogBoxModeSet(1), 0);
    // Under Direct3D 11 the pool trim reaches nothing: the log has no trim entries and the 11 fake
    // has no trim members.
    MxLib::Gfx_SysMemPoolsTrim();
    EXPECT_EQ(BackendCalls(),
              (std::vector<std::string>{"11 draw mode 2", "11 fill -5 6 700 481 16711935",
                                        "11 rotate -3 4 1.5 -2.25 0.10000000000000001 3.1415926535897931 1 0 1 0",
                                        "9 dialog 1"}));

    BackendCalls().clear();
    MxLib::GraphicsApiType = MxLib::kGraphicsApiD3D9;
    // Under Direct3D 9 the one pool-trim call runs both fake trims, textures before surfaces.
    MxLib::Gfx_SysMemPoolsTrim();
    EXPECT_EQ(MxLib::Gfx_ShaderConstantBufferRelease(nullptr), -1);
    // The Direct3D 9 fake lacks DrawModeSet, so the call answers 0 and adds nothing to the log.
    EXPECT_EQ(MxLib::Gfx_DrawModeSet(1), 0) << "no Direct3D 9 body here";
    EXPECT_EQ(BackendCalls(), (std::vector<std::string>{"9 trim textures", "9 trim surfaces"}));

    // Software, and any unknown value, does nothing and leaves out values alone.
    for (int api : {0, 3, -1}) {
        BackendCalls().clear();
        MxLib::GraphicsApiType = api;
        // Sentinels that must survive: the out values stay untouched when no back end handles the
        // check.
        int convert = 55, alphaConvert = 66;
        EXPECT_EQ(MxLib::Gfx_CompressedImageConvertCheck(nullptr, 1, &convert, 1, &alphaConvert), 0);
        EXPECT_EQ(convert, 55);
        EXPECT_EQ(alphaConvert, 66);
        // Each row (software, 3 and -1) gives 0 for every query and logs nothing, so an unknown
        // API value acts like software.
        EXPECT_EQ(MxLib::Gfx_DeviceExists(), 0);
        EXPECT_EQ(MxLib::Gfx_DrawModeSet(2), 0);
        EXPECT_EQ(MxLib::Gfx_ShaderConstantBufferRelease(nullptr), 0);
        EXPECT_TRUE(BackendCalls().empty() || BackendCalls() == std::vector<std::string>{});
    }
    // Restored so later tests do not dispatch into tables that no longer exist.
    MxLib::GraphicsApiType = 0;
}

// The fog setting reaches the hardware back end when it changes, and the model path's apply asks
// the back end to bring its cached value in line; under software nothing is called.
TEST_F(GraphicsPlatformDispatchTest, FogSettingReachesTheBackEnd) {
    // Only Direct3D 11 is registered, since fog is handled only through its FogEnableSet and
    // FogEnableRefresh.
    const MxLib::GFX_BACKEND d3d11 = FakeD3D11();
    MxLib::GfxBackendSet(MxLib::kGraphicsApiD3D11, &d3d11);
    BackendCalls().clear();
    MxLib::GraphicsApiType = MxLib::kGraphicsApiD3D11;
    EXPECT_EQ(MxLib::FogEnableSet(1), 0);
    // A second FogEnableSet(1) adds no log entry, so only a change of the value reaches the back
    // end.
    EXPECT_EQ(MxLib::FogEnableSet(1), 0);
    // Apply logs "fog refresh" rather than a new set call, asking the back end to bring its cached
    // value in line.
    EXPECT_EQ(MxLib::FogEnableApply(), 0);
    EXPECT_EQ(MxLib::FogEnableSet(0), 0);
    EXPECT_EQ(BackendCalls(), (std::vector<std::string>{"11 fog 1", "11 fog refresh", "11 fog 0"}));
    BackendCalls().clear();
    MxLib::GraphicsApiType = 0;
    // Under software no back end is called, but the setting below is still stored in the draw
    // settings.
    EXPECT_EQ(MxLib::FogEnableSet(1), 0);
    EXPECT_EQ(MxLib::FogEnableApply(), 0);
    EXPECT_TRUE(BackendCalls().empty());
    EXPECT_EQ(MxLib::DrawSettingsGet().fogEnable, 1);
}

TEST_F(GraphicsPlatformDispatchTest, SettingsAreRefusedOnceTheLibraryRuns) {
    // 4 is refused. The lines below show that 1 sets direct3D11Forbidden and 3 clears it.
    EXPECT_EQ(MxLib::Direct3DVersionSet(4), -1);
    EXPECT_EQ(MxLib::Direct3DVersionSet(1), 0);
    EXPECT_EQ(MxLib::GraphicsPlatformStateGet().direct3D11Forbidden, 1);
    EXPECT_EQ(MxLib::Direct3DVersionSet(3), 0);
    EXPECT_EQ(MxLib::GraphicsPlatformStateGet().direct3D11Forbidden, 0);
    EXPECT_EQ(screen().hardwareRefused, 0);
    // From here on the library runs, and every start-up setting below must answer -1.
    StartLibrary();
    EXPECT_EQ(MxLib::Direct3D11UseSet(0), -1);
    EXPECT_EQ(MxLib::Direct3DVersionSet(3), -1);
    EXPECT_EQ(MxLib::HardwareUseSet(1), -1);
    EXPECT_EQ(MxLib::HardwareRenderSet(0), -1);
    // The GDI flag is still accepted and read back once the library runs.
    EXPECT_EQ(MxLib::GdiUseFlagSet(1), 0) << "the GDI flag is not a start-up setting";
    EXPECT_EQ(MxLib::GdiUseFlagGet(), 1);
}

TEST_F(GraphicsPlatformDispatchTest, RefreshRateBelow20IsUnknown) {
    struct {
        int reported, want;
    } const cases[] = {{0, -1}, {1, -1}, {19, -1}, {20, 20}, {144, 144}, {-1, -1}};
    // The headless window reports each rate. Any value below 20, including 0 and -1, comes back as
    // -1; 20 and above pass through.
    for (const auto& c : cases) {
        display().SetWindowRefreshRate(c.reported);
        EXPECT_EQ(MxLib::DisplayRefreshRateGet(), c.want) << c.reported;
    }
}

// The DirectDraw object is reported whoever made it: the Direct3D 9 start-up makes one as the
// software renderer does, and the window part's full-screen deactivation asks for it.
int g_directDraw = 0;

// g_directDraw is the one flag shared by the Direct3D 9 start-up and the vertical-blank table, so
// either can make the object and the query sees it.
TEST_F(GraphicsPlatformDispatchTest, TheDirectDrawObjectIsReportedWhoeverMadeIt) {
    MxLib::GFX_BACKEND d3d9 = FakeD3D9();
    // Replaces the fake start-up so that success also makes the DirectDraw object, the way a
    // Direct3D 9 start does.
    d3d9.PlatformStartup = [] {
        if (g_d3d9Start < 0) return -1;
        g_directDraw = 1;
        MxLib::GraphicsStateGet().hardwareActive = 1;
        return 0;
    };
    // Its ObjectExists reads g_directDraw at each call, so a later reset of the flag shows whether
    // the query asks live.
    MxLib::GFX_VBLANK_BACKEND vblank;
    vblank.ObjectCreate = [] { return g_directDraw = 1, 0; };
    vblank.ObjectRelease = [] { return g_directDraw = 0, 0; };
    vblank.ObjectExists = [] { return g_directDraw; };
    vblank.VSyncCalibrate = [] {};
    vblank.VSyncWait = [] {};
    struct {
        const char* name;
        int hardwareRefused, d3d9Start;
        int wantApi, wantObject;
    } const cases[] = {
        {"Direct3D 9 made it", 0, 0, 1, 1},
        {"the software renderer made it after Direct3D 9 failed", 0, -1, 0, 1},
        {"the software renderer asked for", 1, 0, 0, 1},
    };
    // In the second and third rows the flag becomes 1 only through vblank.ObjectCreate, which the
    // software start calls.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearGraphics();
        g_directDraw = 0;
        MxLib::GfxBackendSet(MxLib::kGraphicsApiD3D9, &d3d9);
        MxLib::GfxVBlankBackendSet(&vblank);
        ASSERT_EQ(MxLib::HardwareRenderSet(c.hardwareRefused ? 0 : 1), 0);
        // Direct3D 11 is forbidden in every row, so Direct3D 9 is the only hardware candidate.
        ASSERT_EQ(MxLib::Direct3D11UseSet(0), 0);
        g_d3d9Start = c.d3d9Start;
        // The object must not exist before the start, so a 1 afterwards can only come from this
        // start.
        EXPECT_EQ(MxLib::DirectDrawObjectExists(), 0);
        ASSERT_EQ(MxLib::GraphicsInitPlatform(), 0);
        EXPECT_EQ(MxLib::GraphicsApiType, c.wantApi);
        EXPECT_EQ(MxLib::DirectDrawObjectExists(), c.wantObject);
        // Clearing the flag by hand drops the answer to 0, so the query reads the object's state
        // rather than a copy taken at start-up.
        g_directDraw = 0;
        EXPECT_EQ(MxLib::DirectDrawObjectExists(), 0) << "released by its owner";
    }
}

// Exclusive full screen left and taken again as the window loses and regains activation: Direct3D
// 11 switches its output, Direct3D 9 ends its device and makes it again without a mode change, the
// software renderer makes its vertical-blank object anew.
TEST_F(GraphicsPlatformDispatchTest, TheWindowPartLeavesAndRetakesExclusiveFullScreen) {
    // Copies of the fakes, extended with the full-screen, teardown and restore members this test
    // needs.
    MxLib::GFX_BACKEND d3d11 = FakeD3D11(), d3d9 = FakeD3D9();
    d3d11.FullscreenStateSet = [](int flag) {
        BackendCalls().push_back("11 full screen " + std::to_string(flag));
        return 0;
    };
    d3d9.GraphSystemTeardown = [] { BackendCalls().push_back("9 teardown"); };
    d3d9.GraphSystemRestore = [](int change, int w, int h, int bits, int rate) {
        BackendCalls().push_back("9 restore " + std::to_string(change) + " " + std::to_string(w) + " " +
                                 std::to_string(h) + " " + std::to_string(bits) + " " + std::to_string(rate));
        return 0;
    };
    MxLib::GFX_VBLANK_BACKEND vblank;
    vblank.ObjectCreate = [] { return BackendCalls().push_back("create"), 0; };
    vblank.ObjectRelease = [] { return BackendCalls().push_back("release"), 0; };
    vblank.VSyncCalibrate = [] { BackendCalls().push_back("calibrate"); };
    vblank.VSyncWait = [] {};
    struct {
        const char* name;
        int api, hardwareActive;
        std::vector<std::string> wantLeave, wantRetake;
    } const cases[] = {
        {"Direct3D 11", 2, 1, {"11 full screen 0"}, {"11 full screen 1"}},
        {"Direct3D 9", 1, 1, {"9 teardown"}, {"9 restore 0 -1 -1 -1 -1"}},
        {"software", 0, 0, {}, {"release", "create", "calibrate"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearGraphics();
        MxLib::WindowPartHooksGet() = {};
        // Installs the graphics part's hooks into the window-part table cleared just above, so
        // FullScreenOutputSet below comes from the graphics part.
        MxLib::GraphicsHooksInstall();
        MxLib::GfxBackendSet(MxLib::kGraphicsApiD3D11, &d3d11);
        MxLib::GfxBackendSet(MxLib::kGraphicsApiD3D9, &d3d9);
        MxLib::GfxVBlankBackendSet(&vblank);
        MxLib::GraphicsApiType = c.api;
        screen().hardwareActive = c.hardwareActive;
        // Marks a vertical-blank object as already made; for software, leaving then does nothing,
        // and retaking releases it before making a new one.
        MxLib::GraphicsPlatformStateGet().vblankObject = 1;
        // The hook is called directly with 0 to leave and 1 to retake, as the window part does on
        // losing and regaining activation.
        const auto fullScreenOutput = MxLib::WindowPartHooksGet().FullScreenOutputSet;
        ASSERT_NE(fullScreenOutput, nullptr);
        BackendCalls().clear();
        EXPECT_EQ(fullScreenOutput(0), 0);
        EXPECT_EQ(BackendCalls(), c.wantLeave);
        BackendCalls().clear();
        // For Direct3D 9 the restore gets change 0 and -1 for width, height, bits and rate, so no
        // mode change is asked for.
        EXPECT_EQ(fullScreenOutput(1), 0);
        EXPECT_EQ(BackendCalls(), c.wantRetake);
    }
    MxLib::GraphicsApiType = 0;
}

using GraphicsPresentTest = GraphicsPlatformFixture;

// Only Direct3D 11 is registered, and its start answers 0, so it becomes the active API.
TEST_F(GraphicsPresentTest, HardwarePresentGoesToTheBackEnd) {
    const MxLib::GFX_BACKEND d3d11 = FakeD3D11();
    MxLib::GfxBackendSet(MxLib::kGraphicsApiD3D11, &d3d11);
    g_d3d11Start = 0;
    ASSERT_EQ(MxLib::GraphicsInitPlatform(), 0);
    BackendCalls().clear();
    // The present answers the fake's 7, not 0, so the return value comes straight from the back
    // end.
    EXPECT_EQ(MxLib::Gfx_FramePresent(), 7);
    EXPECT_EQ(BackendCalls(), std::vector<std::string>{"11 present"});
    // No frame reaches the headless display: the hardware path does not copy the screen.
    EXPECT_EQ(display().PresentCount(), 0u);
}

TEST_F(GraphicsPresentTest, WindowedPresentCopiesTheScreen) {
    // 64 x 48 at 16 bits makes the main screen RGB565.
    ASSERT_EQ(MxLib::ScreenModeSet(64, 48, 16, 0), 0);
    StartLibrary();
    ASSERT_EQ(MxLib::GraphicsInit(), 0);
    MxLib::MEMIMG& img = screen().mainScreen;
    for (int y = 0; y < 48; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(img.pixels + y * img.store->pitch);
        // Fills red with x, green with y and blue with 31, so each pixel's expected colour can be
        // worked out from its place.
        for (int x = 0; x < 64; ++x) row[x] = uint16_t((x & 31) << 11 | (y & 63) << 5 | 31);
    }
    MxLib::WINDOW_STATE& w = MxLib::WindowStateGet();
    // At scale 2 the frame is 128 x 96. Centred in a 200 x 100 client it lands at x = (200 - 128)
    // / 2 = 36 and y = (100 - 96) / 2 = 2.
    w.scaleX = w.scaleY = 2.0;
    w.clientRect = {0, 0, 200, 100};
    ASSERT_EQ(MxLib::Gfx_FramePresent(), 0);
    const Platform::CapturedPresent& shot = display().Presents().back();
    EXPECT_EQ(shot.request.dstX, 36);
    EXPECT_EQ(shot.request.dstY, 2);
    EXPECT_EQ(shot.request.dstWidth, 128);
    EXPECT_EQ(shot.request.dstHeight, 96);
    EXPECT_EQ(shot.request.source.format, Platform::PixelFormat::RGB565);
    ASSERT_EQ(shot.pixels.size(), 64u * 48u);
    // Pure RGB565 channels expand by bit replication: red 31 -> 255, blue 31 -> 255.
    EXPECT_EQ(shot.pixels[0], 0x0000FFu);
    EXPECT_EQ(shot.pixels[31], 0xFF00FFu);
    // Pixel x = 1, y = 47: red 1 widens to (1 << 3) | (1 >> 2) = 8, green 47 to (47 << 2) | (47 >>
    // 4) = 190 = 0xBE, and blue 31 to 255.
    EXPECT_EQ(shot.pixels[47 * 64 + 1], 0x08BEFFu);
    EXPECT_GT(display().VBlankWaits(), 0);
    // With vertical sync off the next present must not wait on the display's vertical blank, so
    // the wait count stays the same.
    screen().vsyncOff = 1;
    const int waits = display().VBlankWaits();
    MxLib::Gfx_FramePresent();
    EXPECT_EQ(display().VBlankWaits(), waits);
}

// A maximised window that stretches shows the frame scaled to fit its client area (less a
// pixel each way) and centred, where the mouse mapping expects it; one that does not stretch,
// and a restored one, show it unscaled at the client origin.
TEST_F(GraphicsPresentTest, AMaximisedWindowShowsTheFrameWhereTheMouseMapsIt) {
    // Sets the desktop's work area, which the maximised window fills, so the client size below
    // follows from it.
    Platform::DesktopInfo desktop;
    desktop.width = 1920, desktop.height = 1080;
    desktop.workRight = 1920, desktop.workBottom = 1040;
    platform_.window.SetDesktop(desktop);
    ASSERT_EQ(MxLib::ScreenModeSet(640, 480, 32, 0), 0);
    ASSERT_EQ(MxLib::WindowStyleModeSet(7), 0);
    StartLibrary();
    ASSERT_EQ(MxLib::GraphicsInit(), 0);
    const struct {
        const char* what;
        int stretch;
        bool maximise, scaled;
    } cases[] = {
        {"maximised, stretching", 1, true, true},
        {"restored", 1, false, false},
        {"maximised, not stretching", 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(MxLib::WindowResizableSet(1, c.stretch), 0);
        // Sends the system command that maximises or restores the window. MessagePump then handles
        // it, so the window state is read after the resulting resize.
        platform_.window.SystemCommand(c.maximise ? 0xF030 : 0xF120);
        MxLib::MessagePump();
        const MxLib::WINDOW_STATE& w = MxLib::WindowStateGet();
        ASSERT_EQ(w.maximised, c.maximise ? 1 : 0);
        const int cw = w.clientRect.right - w.clientRect.left, ch = w.clientRect.bottom - w.clientRect.top;
        // One pixel is taken off each side before fitting. For a 1920 x 1017 client, for example,
        // the scale is min(1919 / 640, 1016 / 480) = 2.1167, the frame is drawn at 1354 x 1016,
        // and it is placed at x = (1920 - 1354) / 2 = 283.
        const double scale = c.scaled ? std::min((cw - 1) / 640.0, (ch - 1) / 480.0) : 1.0;
        ASSERT_GT(scale, c.scaled ? 1.5 : 0.0) << cw << " x " << ch;
        ASSERT_EQ(MxLib::Gfx_FramePresent(), 0);
        const Platform::PresentRequest& r = display().Presents().back().request;
        // Truncating with int() matches how the present is expected to size the frame.
        const int dw = int(640 * scale), dh = int(480 * scale);
        EXPECT_EQ(r.dstWidth, dw);
        EXPECT_EQ(r.dstHeight, dh);
        EXPECT_EQ(r.dstX, c.scaled ? (cw - dw) / 2 : 0);
        EXPECT_EQ(r.dstY, c.scaled ? (ch - dh) / 2 : 0);
        // The middle of each shown pixel maps back to that pixel of the frame, or to one beside
        // it near the far edges: the shown size is truncated, the mapping divides by the rate.
        for (const auto& [x, y] : {std::pair{0, 0}, {639, 479}, {320, 17}, {5, 400}}) {
            // Maps the middle of frame pixel (x, y) to where it is shown. WindowPosToDrawPos must
            // undo that to within one pixel, since the truncated size and the division by the rate
            // can round apart.
            const int shownX = r.dstX + int((x + 0.5) * r.dstWidth / 640);
            const int shownY = r.dstY + int((y + 0.5) * r.dstHeight / 480);
            int drawX = -1, drawY = -1;
            MxLib::WindowPosToDrawPos(w.clientRect.left + shownX, w.clientRect.top + shownY, &drawX, &drawY);
            EXPECT_NEAR(drawX, x, 1) << shownX;
            EXPECT_NEAR(drawY, y, 1) << shownY;
        }
    }
    MxLib::GraphicsTerminate();
}

TEST_F(GraphicsPresentTest, TenBlackFillsFollowADisplayModeChange) {
    display().SetDisplays({DisplayWith(1920, 1080, {{640, 480, 32, 60}, {1280, 960, 32, 60}})});
    ASSERT_EQ(MxLib::ScreenModeSet(640, 480, 32, 0), 0);
    // The test expects the full-screen start to ask for the 1280 x 960 mode rather than the 640 x
    // 480 one.
    MxLib::FullScreenResolutionModeSet(3);
    StartLibrary();
    // The library started graphics windowed; they start again in full screen.
    MxLib::GraphicsTerminate();
    // Setting windowMode to 0 makes the GraphicsInit that follows start in full screen, which
    // requests the mode change.
    MxLib::WindowStateGet().windowMode = 0;
    ASSERT_EQ(MxLib::GraphicsInit(), 0);
    ASSERT_EQ(display().ModeRequests().size(), 1u);
    EXPECT_EQ(display().ModeRequests()[0].width, 1280);
    // The start presented six frames; four fills are left.
    for (int i = 0; i < 6; ++i) MxLib::Gfx_FramePresent();
    int fills = 0;
    // Walks every captured present: each must fill the whole 1280 x 960 mode at x 0, and black
    // fills are counted.
    for (const auto& shot : display().Presents()) {
        EXPECT_EQ(shot.request.dstX, 0);
        EXPECT_EQ(shot.request.dstWidth, 1280);
        EXPECT_EQ(shot.request.dstHeight, 960);
        if (shot.request.blackFill) {
            ++fills;
            EXPECT_EQ(shot.request.fillWidth, 1280);
            EXPECT_EQ(shot.request.fillHeight, 960);
        }
    }
    EXPECT_EQ(fills, 2) << "of the last four presents, the first two fill";
    // After all twelve presents the black-fill countdown has run out.
    EXPECT_EQ(MxLib::GraphicsPlatformStateGet().blackFillCountdown, 0);
    // The end gives the desktop its mode back.
    MxLib::GraphicsTerminate();
    // Ending graphics gives the desktop back its mode exactly once and leaves the display's own
    // vertical-blank service closed.
    EXPECT_EQ(display().Restores(), 1);
    EXPECT_FALSE(display().VBlankIsOpen());
}

// Where a back end owns the vertical-blank wait (the DirectDraw object on Windows), the software
// renderer makes it at each start of the graphics part and measures the frame period once the
// display has its mode, gives it back at a restore and at the end, and waits on it before each
// present unless vertical sync is off; the display seam's own service then stays unused.
Platform::HeadlessDisplay* g_vblankDisplay = nullptr;

// The fake vertical-blank table logs its calls. Its calibrate logs how many mode changes the
// display has seen, so the log shows whether measuring came after the mode was set.
TEST_F(GraphicsPresentTest, AnOwnedVerticalBlankIsMadeMeasuredAndWaitedOn) {
    MxLib::GFX_VBLANK_BACKEND vblank;
    vblank.ObjectCreate = [] {
        BackendCalls().push_back("create");
        return 0;
    };
    vblank.ObjectRelease = [] {
        BackendCalls().push_back("release");
        return 0;
    };
    vblank.VSyncCalibrate = [] {
        BackendCalls().push_back("calibrate after " + std::to_string(g_vblankDisplay->ModeRequests().size()) +
                                 " mode changes");
    };
    vblank.VSyncWait = [] { BackendCalls().push_back("wait"); };
    // The lambdas cannot capture, so they reach the fixture's display through this global.
    g_vblankDisplay = &display();
    display().SetDisplays({DisplayWith(1920, 1080, {{640, 480, 32, 60}, {1280, 960, 32, 60}})});
    ASSERT_EQ(MxLib::ScreenModeSet(640, 480, 32, 0), 0);
    MxLib::FullScreenResolutionModeSet(3);
    MxLib::GfxVBlankBackendSet(&vblank);
    StartLibrary();
    MxLib::GraphicsTerminate();
    MxLib::WindowStateGet().windowMode = 0;
    BackendCalls().clear();
    ASSERT_EQ(MxLib::GraphicsInit(), 0);
    // The start presents six frames.
    std::vector<std::string> want = {"create", "calibrate after 1 mode changes"};
    // One wait comes before each of the six presents that the start makes.
    want.insert(want.end(), 6, "wait");
    EXPECT_EQ(BackendCalls(), want);
    EXPECT_EQ(MxLib::DirectDrawObjectExists(), 1);
    BackendCalls().clear();
    MxLib::Gfx_FramePresent();
    screen().vsyncOff = 1;
    // With vsyncOff at 1 this present does not wait, so the five steps here log only one "wait".
    MxLib::Gfx_FramePresent();
    screen().vsyncOff = 0;
    // The restore releases the object, makes it again and measures again after the restore's mode
    // change, which is the display's second.
    ASSERT_EQ(MxLib::Gfx_GraphSystemRestore(0, -1, -1, -1, -1), 0);
    MxLib::GraphicsTerminate();
    EXPECT_EQ(BackendCalls(),
              (std::vector<std::string>{"wait", "release", "create", "calibrate after 2 mode changes", "release"}));
    // The display's own vertical-blank service is never opened or waited on, because the back end
    // owns the wait.
    EXPECT_EQ(display().VBlankOpens(), 0);
    EXPECT_EQ(display().VBlankWaits(), 0);
}

// The full-screen scaling mode picks the filter of the stretch: 0 smooth, 1 nearest pixel;
// a window is always stretched by the nearest pixel.
TEST_F(GraphicsPresentTest, FullScreenScalingModeChoosesTheFilter) {
    // Starts in full screen at 1280 x 960, so a 640 x 480 frame is stretched.
    display().SetDisplays({DisplayWith(1920, 1080, {{640, 480, 32, 60}, {1280, 960, 32, 60}})});
    ASSERT_EQ(MxLib::ScreenModeSet(640, 480, 32, 0), 0);
    MxLib::FullScreenResolutionModeSet(3);
    StartLibrary();
    MxLib::GraphicsTerminate();
    MxLib::WindowStateGet().windowMode = 0;
    ASSERT_EQ(MxLib::GraphicsInit(), 0);
    struct {
        int windowMode, scaling;
        bool smooth;
    } const cases[] = {{0, 0, true}, {0, 1, false}, {1, 0, false}, {1, 1, false}};
    // Only windowMode 0 with scaling 0 is smooth; every window, and scaling 1, uses the nearest
    // pixel.
    for (const auto& c : cases) {
        MxLib::WindowStateGet().windowMode = c.windowMode;
        MxLib::FullScreenScalingModeSet(c.scaling, 0);
        MxLib::WINDOW_STATE& w = MxLib::WindowStateGet();
        // Scale 2 on a 1280 x 960 client makes each present a stretch, as the dstWidth check
        // confirms.
        w.scaleX = w.scaleY = 2.0;
        w.clientRect = {0, 0, 1280, 960};
        const uint64_t before = display().PresentCount();
        MxLib::Gfx_FramePresent();
        ASSERT_EQ(display().PresentCount(), before + 1);
        EXPECT_NE(display().Presents().back().request.dstWidth, 640) << "a stretch";
        EXPECT_EQ(display().Presents().back().request.smooth, c.smooth) << c.windowMode << " " << c.scaling;
    }
    MxLib::WindowStateGet().windowMode = 1;
    MxLib::GraphicsTerminate();
}

// Checks the timer that keeps presenting while the front screen is the draw screen, and when a
// tick stops it.
TEST_F(GraphicsPresentTest, FrontScreenTimerPresentsWhileActive) {
    StartLibrary();
    // An inactive window would hold every draw-screen change.
    MxLib::WindowStateGet().active = 1;
    ASSERT_EQ(MxLib::GraphicsInit(), 0);
    // The start leaves the front screen as the draw screen, so its refresh runs.
    EXPECT_EQ(MxLib::DrawScreenGet(), MxLib::kScreenFront);
    EXPECT_TRUE(display().TimerIsSet());
    // Switching to the back screen leaves the timer set until its next tick, which then stops it.
    ASSERT_EQ(MxLib::DrawScreenSet(MxLib::kScreenBack), 0);
    ASSERT_TRUE(display().FireTimer());
    EXPECT_FALSE(display().TimerIsSet()) << "the first tick after the change stops the timer";
    ASSERT_EQ(MxLib::DrawScreenSet(MxLib::kScreenBack), 0);
    EXPECT_FALSE(display().TimerIsSet());
    // Returning to the front screen sets the timer again, with a 32 period.
    ASSERT_EQ(MxLib::DrawScreenSet(MxLib::kScreenFront), 0);
    ASSERT_TRUE(display().TimerIsSet());
    EXPECT_EQ(display().TimerPeriod(), 32u);

    MxLib::WindowStateGet().active = 1;
    uint64_t presents = display().PresentCount();
    ASSERT_TRUE(display().FireTimer());
    EXPECT_EQ(display().PresentCount(), presents + 1);
    EXPECT_TRUE(display().TimerIsSet());

    // While the window is inactive a tick presents nothing, but the timer stays set.
    MxLib::WindowStateGet().active = 0;
    presents = display().PresentCount();
    ASSERT_TRUE(display().FireTimer());
    EXPECT_EQ(display().PresentCount(), presents) << "an inactive window is not refreshed";
    EXPECT_TRUE(display().TimerIsSet());

    // The draw screen is written directly, bypassing DrawScreenSet, so only the next tick sees it
    // is no longer the front screen and stops.
    MxLib::DrawSettingsGet().drawScreen = -2;
    ASSERT_TRUE(display().FireTimer());
    EXPECT_FALSE(display().TimerIsSet()) << "the first tick after the change stops the timer";
    // The end of graphics stops a running refresh.
    MxLib::WindowStateGet().active = 1;
    ASSERT_EQ(MxLib::DrawScreenSet(MxLib::kScreenFront), 0);
    ASSERT_TRUE(display().TimerIsSet());
    // Ending graphics stops a running timer itself.
    MxLib::GraphicsTerminate();
    EXPECT_FALSE(display().TimerIsSet());
}

TEST_F(GraphicsPresentTest, WindowPartCallsTheInstalledHooks) {
    EXPECT_EQ(MxLib::WindowPartHooksGet().FramePresentForWindow, nullptr);
    // The library start installs the window part's hooks and starts graphics.
    StartLibrary();
    // After LibraryStart the hooks are filled in and graphics is already initialised, so the
    // GraphicsInit below is a repeat start.
    EXPECT_NE(MxLib::WindowPartHooksGet().FramePresentForWindow, nullptr);
    EXPECT_EQ(MxLib::GraphicsStateGet().initialised, 1);
    ASSERT_EQ(MxLib::GraphicsInit(), 0);
    MxLib::WindowStateGet().active = 1;
    ASSERT_EQ(MxLib::DrawScreenSet(MxLib::kScreenBack), 0);
    const uint64_t presents = display().PresentCount();
    int w = 0, h = 0;
    MxLib::WindowStateGet().clientWidth = 640;
    MxLib::WindowStateGet().clientHeight = 480;
    // A repaint of the whole 640 x 480 client presents once.
    MxLib::WindowPaint(0, 0, 640, 480);
    EXPECT_EQ(display().PresentCount(), presents + 1) << "a whole repaint presents";
    MxLib::WindowDrawSizeGet(&w, &h);
    EXPECT_EQ(w, 640);
    // Activation asks the Direct3D 9 device whether it was lost.
    const MxLib::GFX_BACKEND* const installed = MxLib::GfxBackendGet(MxLib::kGraphicsApiD3D9);
    const MxLib::GFX_BACKEND d3d9 = FakeD3D9();
    MxLib::GfxBackendSet(MxLib::kGraphicsApiD3D9, &d3d9);
    MxLib::GraphicsApiType = MxLib::kGraphicsApiD3D9;
    BackendCalls().clear();
    ASSERT_NE(MxLib::WindowPartHooksGet().DeviceRecoverCheck, nullptr);
    // Under Direct3D 9 the device check hook reaches only the fake's DeviceLostCheck.
    MxLib::WindowPartHooksGet().DeviceRecoverCheck();
    EXPECT_EQ(BackendCalls(), std::vector<std::string>{"9 lost check"});
    MxLib::GraphicsApiType = MxLib::kGraphicsApiSoftware;
    // The fake lives in this scope: the restart below would start on it, and the end of graphics
    // after the test would shut it down through a pointer into a stack that is gone.
    MxLib::GfxBackendSet(MxLib::kGraphicsApiD3D9, installed);
    // The window-mode switch restarts graphics through the screen-mode change.
    EXPECT_EQ(MxLib::ChangeWindowMode(0), 0);
    // Checks the log for the line that the screen-mode change writes when it starts, then that
    // graphics is initialised again.
    EXPECT_TRUE(LogHas("画面モード変更処理を開始します"));
    EXPECT_EQ(screen().initialised, 1);
}

}  // namespace
}  // namespace GraphicsPlatformTest
