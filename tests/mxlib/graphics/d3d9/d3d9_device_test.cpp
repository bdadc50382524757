#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mxlib/core/log.h"
#include "mxlib/core/async_load.h"
#include "mxlib/core/clock.h"
#include "mxlib/core/thread.h"
#include "mxlib/core/window_state.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_platform.h"
#include "platform/headless.h"
#include "support/layer_folder.h"
#include "support/log_lines.h"
#include "support/win_api_swap.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_fixture.h"
// The back end's own headers follow the fixture's.
#include "mxlib/graphics/d3d9/d3d9_api_posted.h"
#include "mxlib/graphics/d3d9/d3d9_backend.h"
#include "mxlib/graphics/d3d9/d3d9_prepare.h"
#include "mxlib/graphics/d3d9/d3d9_screen.h"
#include "mxlib/graphics/d3d9/d3d9_vsync.h"

namespace d3d9_device_test {

using namespace MxLib;
using TestSupport::D3D9Calls;

// ---- the format tables against a device that offers only some formats

struct FakeAdapter {
    std::vector<D3DFORMAT> refused;       // everything else passes CheckDeviceFormat
    std::vector<D3DFORMAT> depthRefused;  // depth formats that fail the depth pair
};
FakeAdapter g_adapter;

HRESULT FakeCheck(DWORD, D3DRESOURCETYPE, D3DFORMAT format) {
    return std::find(g_adapter.refused.begin(), g_adapter.refused.end(), format) != g_adapter.refused.end() ? E_FAIL
                                                                                                            : S_OK;
}
int FakeDepthCheck(D3DFORMAT format) {
    const auto& r = g_adapter.depthRefused;
    return std::find(r.begin(), r.end(), format) != r.end() ? -1 : 0;
}

class D3D9FormatTableTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.Enter("d3d9_formats_")); }
    void TearDown() override {
        g_adapter = FakeAdapter{};
        folder_.Leave();
    }
    int Build(D3DFORMAT screen, int bits) {
        return D3D9Gfx_FormatTablesBuild(&FakeCheck, &FakeDepthCheck, screen, bits, formats_, depth_);
    }

    Platform::HeadlessPlatform platform_;
    Platform::HeadlessPlatform::Scope scope_{platform_};
    TestSupport::LayerFolder folder_;
    D3DFORMAT formats_[kD3D9TextureFormatCount];
    D3DFORMAT depth_[3];
};

TEST_F(D3D9FormatTableTest, MissingFormatsFallBackAsTheTableSays) {
    struct Case {
        const char* name;
        FakeAdapter adapter;
        D3DFORMAT screen;
        int bits;
        std::vector<std::pair<int, D3DFORMAT>> expect;
        D3DFORMAT depth24, depth32;
    };
    const Case cases[] = {
        {"everything offered",
         {},
         D3DFMT_X8R8G8B8,
         32,
         {{0, D3DFMT_X8R8G8B8},
          {2, D3DFMT_A8R8G8B8},
          {5, D3DFMT_A8R8G8B8},
          {6, D3DFMT_R5G6B5},
          {8, D3DFMT_A4R4G4B4},
          {10, D3DFMT_A1R5G5B5},
          {12, D3DFMT_DXT1},
          {16, D3DFMT_DXT5},
          {17, D3DFMT_A8R8G8B8},
          {19, D3DFMT_UNKNOWN},
          {35, D3DFMT_X1R5G5B5},
          {36, D3DFMT_X8R8G8B8},
          {41, D3DFMT_L8},
          {49, D3DFMT_X8R8G8B8},
          {50, D3DFMT_A8R8G8B8}},
         D3DFMT_D24X8,
         D3DFMT_D32},
        {"a 16-bit screen takes the 16-bit rows",
         {},
         D3DFMT_R5G6B5,
         16,
         {{0, D3DFMT_R5G6B5},
          {3, D3DFMT_A4R4G4B4},
          {4, D3DFMT_A1R5G5B5},
          {35, D3DFMT_R5G6B5},
          {49, D3DFMT_R5G6B5},
          {50, D3DFMT_A1R5G5B5}},
         D3DFMT_D24X8,
         D3DFMT_D32},
        {"no 32-bit colour, no compressed formats",
         {{D3DFMT_X8R8G8B8, D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT5}, {}},
         D3DFMT_X8R8G8B8,
         32,
         {{7, D3DFMT_R5G6B5}, {12, D3DFMT_A1R5G5B5}, {13, D3DFMT_A8R8G8B8}, {14, D3DFMT_DXT3}, {36, D3DFMT_R5G6B5}},
         D3DFMT_D24X8,
         D3DFMT_D32},
        {"float formats missing",
         {{D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F, D3DFMT_R16F}, {}},
         D3DFMT_X8R8G8B8,
         32,
         {{25, D3DFMT_UNKNOWN}, {26, D3DFMT_UNKNOWN}, {29, D3DFMT_G16R16F}, {40, D3DFMT_UNKNOWN}},
         D3DFMT_D24X8,
         D3DFMT_D32},
        {"32-bit depth refused, as the system here does",
         {{}, {D3DFMT_D32}},
         D3DFMT_X8R8G8B8,
         32,
         {},
         D3DFMT_D24X8,
         D3DFMT_D24X8},
        // No candidate passes: the entry says so, never keeps an older value.
        {"no depth format passes",
         {{}, {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D32}},
         D3DFMT_X8R8G8B8,
         32,
         {},
         D3DFMT_D16,
         D3DFMT_UNKNOWN},
    };
    for (const Case& c : cases) {
        g_adapter = c.adapter;
        depth_[2] = D3DFMT_D32;  // what an earlier start-up left
        ASSERT_EQ(Build(c.screen, c.bits), 0) << c.name;
        for (const auto& [index, format] : c.expect)
            EXPECT_EQ(formats_[index], format) << c.name << ", index " << index;
        EXPECT_EQ(depth_[0], D3DFMT_D16) << c.name;
        EXPECT_EQ(depth_[1], c.depth24) << c.name;
        EXPECT_EQ(depth_[2], c.depth32) << c.name;
    }
}

TEST_F(D3D9FormatTableTest, ARequiredKindWithoutFormatStopsTheSetUpWithItsLine) {
    struct Case {
        std::vector<D3DFORMAT> refused;
        const char* line;
    };
    const Case cases[] = {
        {{D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}, "使用できる 16bit カラーフォーマットが見つかりませんでした"},
        {{D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8}, "使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした"},
    };
    for (const Case& c : cases) {
        g_adapter.refused = c.refused;
        EXPECT_EQ(Build(D3DFMT_X8R8G8B8, 32), -1);
        EXPECT_NE(folder_.ReadLog().find(c.line), std::string::npos) << c.line;
    }
}

TEST_F(D3D9FormatTableTest, LogLinesNameTheChoices) {
    g_adapter.refused = {D3DFMT_DXT2, D3DFMT_A16B16G16R16};
    ASSERT_EQ(Build(D3DFMT_X8R8G8B8, 32), 0);
    const std::string log = folder_.ReadLog();
    // Whole lines: the compressed kinds' lines end before the next kind's line.
    for (const char* line :
         {"16bit カラーフォーマットは D3DFMT_R5G6B5 です", "32bit Zバッファフォーマットは D3DFMT_D32 です",
          "ＤＸＴ１テクスチャフォーマットはD3DFMT_DXT1 です", "ＤＸＴ２テクスチャフォーマットは使えません",
          "ＤＸＴ５テクスチャフォーマットはD3DFMT_DXT5 です",
          "使用できるABGR整数16ビット型カラーフォーマットがありませんでした",
          "描画用 16bit カラーフォーマットは D3DFMT_R5G5B5 です",
          "描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは D3DFMT_G32R32F です"})
        EXPECT_EQ(TestSupport::LogLineCount(log, line), 1) << line << "\n" << log;
    EXPECT_EQ(TestSupport::LogLineCount(log, ""), 0) << log;
}

// The screen-format lines: a format outside the table gets its number, then the screen-format
// line without a name, each on its own line.
TEST_F(D3D9FormatTableTest, TheScreenFormatLinesEndEachLine) {
    D3D9Gfx_ScreenFormatLog(D3DFMT_X8R8G8B8);
    D3D9Gfx_ScreenFormatLog(D3DFMT_A8R8G8B8);
    LogPutUtf16(u"next\n");
    EXPECT_EQ(TestSupport::LogLines(folder_.ReadLog()),
              (std::vector<std::string>{"画面のフォーマットは D3DFMT_X8R8G8B8 です",
                                        "バックバッファが対応していないフォーマット 21 です",
                                        "画面のフォーマットは  です", "next"}));
}

// ---- the vertical-blank wait against a fake clock and a fake blank

struct FakeDisplay {
    uint64_t now = 1000;
    uint64_t period = 0;  // ticks between blanks
    uint64_t jitter = 0;  // added to every other blank
    int blanks = 0;
    int sleeps1 = 0, sleeps0 = 0, sleeps5 = 0;
};
FakeDisplay g_display;

void FakeBlank() {
    FakeDisplay& d = g_display;
    ++d.blanks;
    const uint64_t next = (d.now / d.period + 1) * d.period;
    d.now = next + (d.blanks % 2 ? d.jitter : 0);
}
uint64_t FakeNow() {
    return g_display.now;
}
void FakeSleep(int ms) {
    if (ms == 0) ++g_display.sleeps0;
    if (ms == 1) ++g_display.sleeps1;
    if (ms == 5) ++g_display.sleeps5;
    g_display.now += PerfCountFromMs(uint64_t(ms));
}

class D3D9VSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = D3D9ApiGlobalsGet();
        // The wait only asks whether an object exists; the fake services never reach it.
        D3D9ApiGlobalsGet().directDraw = reinterpret_cast<IDirectDraw7*>(&g_display);
        DDrawVSyncServicesGet() = {&FakeBlank, &FakeNow, &FakeSleep};
        g_display = FakeDisplay{};
        g_display.period = PerfCounterFrequency() / 60;
    }
    void TearDown() override {
        DDrawVSyncServicesReset();
        D3D9ApiGlobalsGet() = saved_;
    }
    D3D9ApiGlobals saved_{};
};

TEST_F(D3D9VSyncTest, CalibrationMeasuresTheBlankPeriod) {
    DDrawApi_VSyncCalibrate();
    const D3D9ApiGlobals& g = D3D9ApiGlobalsGet();
    EXPECT_EQ(g.vsyncPeriod, g_display.period);
    // The first interval differs from "none" and restarts the run; ten agreeing ones follow.
    EXPECT_EQ(g_display.sleeps5, 11);
    EXPECT_EQ(g.vsyncLastTime, g_display.now);
}

TEST_F(D3D9VSyncTest, ABlankThatNeverSettlesLeavesThePeriodUnmeasured) {
    g_display.jitter = PerfCountFromMs(2);
    DDrawApi_VSyncCalibrate();
    EXPECT_EQ(D3D9ApiGlobalsGet().vsyncPeriod, 0u);
    EXPECT_EQ(g_display.sleeps5, 60);
}

TEST_F(D3D9VSyncTest, TheWaitSleepsInMillisecondsUntilShortlyBeforeTheBlank) {
    struct Case {
        const char* name;
        uint64_t period;  // measured period; 0 unmeasured
        int sinceLastMs;  // time since the last blank when the wait starts
        int sleeps1;
    };
    const uint64_t p = PerfCounterFrequency() / 60;  // 16.67 ms: sleeps until 13.67 ms
    const Case cases[] = {
        {"early in the frame", p, 2, 12},
        {"already past the margin", p, 15, 0},
        {"unmeasured: a 4 ms margin", 0, 1, 3},
    };
    for (const Case& c : cases) {
        D3D9ApiGlobals& g = D3D9ApiGlobalsGet();
        g_display.now = 100 * p;  // on a blank
        g.vsyncLastTime = g_display.now;
        g.vsyncPeriod = c.period;
        g_display.now += PerfCountFromMs(uint64_t(c.sinceLastMs));
        g_display.sleeps1 = g_display.blanks = 0;
        DDrawApi_VSyncWait();
        EXPECT_EQ(g_display.sleeps1, c.sleeps1) << c.name;
        EXPECT_EQ(g_display.blanks, 1) << c.name;
        EXPECT_EQ(g.vsyncLastTime, 101 * p) << c.name;  // stamped at the blank it waited for
    }
}

TEST_F(D3D9VSyncTest, WithoutAnObjectNothingWaits) {
    D3D9ApiGlobalsGet().directDraw = nullptr;
    DDrawApi_VSyncCalibrate();
    EXPECT_EQ(g_display.blanks, 0);
    EXPECT_EQ(g_display.sleeps1 + g_display.sleeps5, 0);
}

// ---- the pixel-offset probe's decision

std::vector<D3D9PixelProbe> g_probes;
int g_probeRuns = 0;
D3D9PixelProbe FakeProbe() {
    return g_probes[size_t(g_probeRuns++)];
}

TEST(D3D9PixelOffsetTest, LitMeansUnlikeTheBackground) {
    // Opaque black reads as 0xFF000000, never 0; white reads as 0xFFFFFFFF, -1 as an int.
    const int black = int(0xFF000000u), white = -1, grey = int(0xFF404040u);
    struct Case {
        const char* name;
        std::vector<D3D9PixelProbe> probes;
        int runs;
        float start;
    };
    const int lit = int(0xFFF0F0F0u);
    const Case cases[] = {
        {"black background, circle reaches the right pixel only", {{black, lit, black}}, 1, -0.5f},
        {"grey background", {{grey, lit, grey}}, 1, -0.5f},
        {"left lit at first, right at the second probe", {{lit, lit, black}, {black, lit, black}}, 2, -0.1f},
        {"left lit both times", {{lit, lit, black}, {lit, lit, black}}, 2, 0.0f},
        {"right pixel never lit", {{black, black, black}, {black, black, black}}, 2, 0.0f},
        {"the white circle reads as -1 and is lit", {{black, white, black}}, 1, -0.5f},
        {"on a white background only a change is lit", {{white, white, white}, {white, lit, white}}, 2, -0.1f},
    };
    const D3D9GfxState saved = D3D9GfxStateGet();
    for (const Case& c : cases) {
        g_probes = c.probes;
        g_probeRuns = 0;
        EXPECT_EQ(D3D9Gfx_PixelOffsetCalibrateWith(&FakeProbe), 0);
        EXPECT_EQ(g_probeRuns, c.runs) << c.name;
        EXPECT_EQ(D3D9GfxStateGet().circleStartOffset, c.start) << c.name;
        EXPECT_EQ(D3D9GfxStateGet().circleEndOffset, -0.1f) << c.name;
    }
    D3D9GfxStateGet() = saved;
}

// ---- start-up on the system's Direct3D 9

class D3D9DeviceTest : public TestSupport::D3D9NativeTest {
protected:
    void SetUp() override { Open(64, 48); }
};

TEST_F(D3D9DeviceTest, StartsWithCapabilitiesAndFormatsAndShutsDown) {
    Start();
    const D3D9GfxState& s = D3D9GfxStateGet();
    EXPECT_EQ(D3D9Api_DeviceExists(), 1);
    EXPECT_EQ(GraphicsStateGet().hardwareActive, 1);
    EXPECT_EQ(std::u16string(GraphicsStateGet().apiName), u"DirectX 9");
    EXPECT_NE(s.backBuffer, nullptr);
    EXPECT_NE(s.depthBuffer, nullptr);
    EXPECT_NE(D3D9ApiGlobalsGet().swapChain, nullptr);
    EXPECT_NE(D3D9ApiGlobalsGet().directDraw, nullptr);
    EXPECT_EQ(s.screenFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(s.textureFormats[9], D3DFMT_A8R8G8B8);
    EXPECT_GT(s.maxTextureWidth, 0);
    EXPECT_GE(s.maxTextureBlendStages, 2);
    const std::string log = folder_.ReadLog();
    for (const char* line :
         {"画面のフォーマットは D3DFMT_X8R8G8B8 です", "アルファ付き 32bit カラーフォーマットは D3DFMT_A8R8G8B8 です",
          "ピクセルシェーダーバージョンコード：", "初期化に成功しました"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    // The 9Ex object was tried first and served.
    EXPECT_EQ(D3D9Calls().Count("Direct3DCreate9Ex"), 1);
    EXPECT_EQ(D3D9Calls().Count("CreateDeviceEx"), 1);
    EXPECT_EQ(D3D9Calls().Count("CreateDevice"), 0);
    EXPECT_EQ(D3D9Gfx_Shutdown(), 0);
    EXPECT_EQ(D3D9Api_DeviceExists(), 0);
    EXPECT_EQ(D3D9Api_ObjectExists(), 0);
    EXPECT_EQ(D3D9ApiGlobalsGet().directDraw, nullptr);
    EXPECT_EQ(D3D9ApiGlobalsGet().d3d9Module, nullptr);
}

// The start-up's lines each end: the vertex-fetch lines once, the emulation line before the
// pixel-shader line, and no line twice.
TEST_F(D3D9DeviceTest, TheCapabilityLinesEachEndOnce) {
    Start();
    const std::string log = folder_.ReadLog();
    const std::vector<std::string> lines = TestSupport::LogLines(log);
    for (const char* format : {"A8R8G8B8", "X8R8G8B8", "R5G6B5", "A1R5G5B5", "X1R5G5B5"}) {
        const std::string base = std::string(format) + " カラーフォーマットは頂点テクスチャフェッチに使用";
        EXPECT_EQ(TestSupport::LogLineCount(log, base + "できます") + TestSupport::LogLineCount(log, base + "できません"),
                  1)
            << format << "\n" << log;
    }
    if (D3D9GfxStateGet().mixedVertexProcessing) {
        EXPECT_EQ(TestSupport::LogLineCount(log, "エミュレーション頂点シェーダーバージョンコード：エミュレーション無し"),
                  1)
            << log;
    }
    const std::string pixel = "ピクセルシェーダーバージョンコード：";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.compare(0, pixel.size(), pixel) == 0; }),
              1)
        << log;
    EXPECT_EQ(TestSupport::LogLineCount(log, ""), 0) << log;
    EXPECT_EQ(D3D9Gfx_Shutdown(), 0);
}

// Exclusive full screen switches desktop composition off and says so on a line of its own, before
// the device is asked for.
TEST_F(D3D9DeviceTest, ExclusiveFullScreenLogsTheCompositionSwitch) {
    struct Restore {
        int windowMode = WindowStateGet().windowMode, fullScreenMode = GraphicsStateGet().fullScreenMode;
        ~Restore() {
            WindowStateGet().windowMode = windowMode;
            GraphicsStateGet().fullScreenMode = fullScreenMode;
        }
    } restore;
    WindowStateGet().windowMode = 0;
    GraphicsStateGet().fullScreenMode = 2;
    // No device is made: the display stays as it is.
    D3D9Calls().failures["CreateDeviceEx"] = 100;
    D3D9Calls().failures["CreateDevice"] = 100;
    EXPECT_EQ(D3D9Gfx_PlatformStartup(), -1);
    const std::string log = folder_.ReadLog();
    // Once per try of the device ladder, each a whole line.
    const std::string line = "Desktop Window Manager を無効にしました";
    int mentions = 0;
    for (const std::string& l : TestSupport::LogLines(log)) mentions += l.find("Desktop Window Manager") != std::string::npos;
    EXPECT_GE(TestSupport::LogLineCount(log, line), 1) << log;
    EXPECT_EQ(TestSupport::LogLineCount(log, line), mentions) << log;
}

// Opening a scene forgets the flags of the last draw preparation, so the scene's first draw
// prepares its states again; a scene already open keeps them.
TEST_F(D3D9DeviceTest, ANewSceneForgetsTheLastPreparation) {
    Start();
    ASSERT_EQ(D3D9Gfx_DeviceStateInit(), 0);
    D3D9DeviceState& s = D3D9DeviceStateGet();
    D3D9Gfx_SceneBegin();
    D3D9Gfx_DrawPrepare(kD3D9DrawDiffuseColour);
    ASSERT_EQ(D3D9GfxStateGet().sceneOpen, 1);
    ASSERT_EQ(s.lastPrepareFlags, int(kD3D9DrawDiffuseColour));
    D3D9Gfx_SceneBegin();
    EXPECT_EQ(s.lastPrepareFlags, int(kD3D9DrawDiffuseColour)) << "the scene was open";
    D3D9Gfx_SceneEnd();
    D3D9Gfx_SceneBegin();
    EXPECT_EQ(s.lastPrepareFlags, 0);
    EXPECT_TRUE(D3D9Gfx_DrawPrepareNeeded(kD3D9DrawDiffuseColour));
    EXPECT_EQ(D3D9Gfx_Shutdown(), 0);
}

// The device leaves the process's x87 precision alone: long double sums keep their low bits.
TEST_F(D3D9DeviceTest, StartUpKeepsTheFloatingPointPrecision) {
    Start();
    volatile long double sum = 1.0L;
    sum = sum + 1e-12L;
    EXPECT_NE(sum, 1.0L) << "single precision after the device was made";
    volatile double plain = 1.0;
    plain = plain + 1e-12;
    EXPECT_NE(plain, 1.0);
    EXPECT_EQ(D3D9Gfx_Shutdown(), 0);
}

// A 9Ex device that cannot be made in either vertex-processing mode leads to exactly one more
// pass with a plain Direct3D 9 object.
TEST_F(D3D9DeviceTest, AFailing9ExDeviceRetriesOnceWithPlainDirect3D9) {
    D3D9Calls().failures["CreateDeviceEx"] = 2;
    Start();
    const std::vector<std::string> creations = [] {
        std::vector<std::string> out;
        for (const std::string& c : D3D9Calls().calls)
            if (c.rfind("Direct3DCreate", 0) == 0 || c.rfind("CreateDevice", 0) == 0) out.push_back(c);
        return out;
    }();
    EXPECT_EQ(creations, (std::vector<std::string>{"Direct3DCreate9Ex", "CreateDeviceEx", "CreateDeviceEx",
                                                   "Direct3DCreate9", "CreateDevice"}));
    EXPECT_EQ(D3D9GfxStateGet().exOff, 1);
    EXPECT_EQ(D3D9Api_ExObjectExists(), 0);
    EXPECT_EQ(D3D9Api_DeviceExists(), 1);
    EXPECT_NE(folder_.ReadLog().find("Direct3DDevice9Ex の作成に失敗しました"), std::string::npos);
}

// The device kind the program's Direct3D setting asks for: kind 1 a plain Direct3D 9 object
// (no 9Ex tried), kind 2 9Ex first; both forbid Direct3D 11 and ask for hardware drawing.
TEST_F(D3D9DeviceTest, TheDirect3DSettingChoosesTheObjectKind) {
    const GFX_BACKEND* offered = GfxBackendGet(kGraphicsApiD3D9);
    const GRAPHICS_PLATFORM_STATE savedPlatform = GraphicsPlatformStateGet();
    D3D9Gfx_BackendRegister();
    struct Case {
        int kind;
        int exOffBefore;
        std::vector<std::string> objects;
    };
    const Case cases[] = {
        {1, 0, {"Direct3DCreate9"}},
        {2, 1, {"Direct3DCreate9Ex"}},
        {1, 0, {"Direct3DCreate9"}},
    };
    for (const Case& c : cases) {
        D3D9GfxStateGet().exOff = c.exOffBefore;
        GraphicsPlatformStateGet().direct3D11Forbidden = 0;
        GraphicsStateGet().hardwareRefused = 1;
        ASSERT_EQ(Direct3DVersionSet(c.kind), 0);
        EXPECT_EQ(GraphicsPlatformStateGet().direct3D11Forbidden, 1) << c.kind;
        EXPECT_EQ(GraphicsStateGet().hardwareRefused, 0) << c.kind;
        D3D9Calls().calls.clear();
        Start();
        std::vector<std::string> objects;
        for (const std::string& call : D3D9Calls().calls)
            if (call.rfind("Direct3DCreate", 0) == 0) objects.push_back(call);
        EXPECT_EQ(objects, c.objects) << c.kind;
        EXPECT_EQ(D3D9Api_DeviceExists(), 1) << c.kind;
        D3D9Gfx_PlatformShutdown();
    }
    GfxBackendSet(kGraphicsApiD3D9, offered);
    GraphicsPlatformStateGet() = savedPlatform;
}

// Shader model 3 only as a pair: a 3.0 vertex shader beside a 2.0 pixel shader is refused by the
// device, so a device with only one of them at 3.0 is a shader model 2 device.
TEST(D3D9ShaderVersionTest, ThreePointZeroNeedsBothShaders) {
    struct Case {
        DWORD vs, ps;
        int vs20, ps20, vs30, ps30;
    };
    const Case cases[] = {
        {0xFFFE0300, 0xFFFF0300, 1, 1, 1, 1}, {0xFFFE0300, 0xFFFF0200, 1, 1, 0, 0},
        {0xFFFE0200, 0xFFFF0300, 1, 1, 0, 0}, {0xFFFE0200, 0xFFFF0200, 1, 1, 0, 0},
        {0xFFFE0300, 0xFFFF0104, 1, 0, 0, 0}, {0xFFFE0101, 0xFFFF0300, 0, 1, 0, 0},
        {0xFFFE0000, 0xFFFF0000, 0, 0, 0, 0}, {0xFFFE0301, 0xFFFF0400, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        D3DCAPS9 caps{};
        caps.VertexShaderVersion = c.vs;
        caps.PixelShaderVersion = c.ps;
        D3D9GfxState s{};
        s.vertexShader30 = s.pixelShader30 = 1;
        D3D9Gfx_ShaderVersionFlagsSet(s, caps);
        const std::string name = std::to_string(c.vs & 0xFFFF) + "/" + std::to_string(c.ps & 0xFFFF);
        EXPECT_EQ(s.vertexShader20, c.vs20) << name;
        EXPECT_EQ(s.pixelShader20, c.ps20) << name;
        EXPECT_EQ(s.vertexShader30, c.vs30) << name;
        EXPECT_EQ(s.pixelShader30, c.ps30) << name;
    }
}

// The probe draws through the front end with every cached state sent to the device first.
int g_callsBeforeProbe = -1;
D3D9PixelProbe CountingProbe() {
    if (g_callsBeforeProbe < 0) g_callsBeforeProbe = D3D9Calls().Count("SetRenderState");
    return D3D9PixelProbe{int(0xFF000000u), -1, int(0xFF000000u)};
}
TEST_F(D3D9DeviceTest, TheOffsetProbeDrawsOnReappliedStates) {
    Start();
    ASSERT_EQ(D3D9Gfx_DeviceStateInit(), 0);
    D3D9Calls().calls.clear();
    g_callsBeforeProbe = -1;
    EXPECT_EQ(D3D9Gfx_PixelOffsetCalibrateWith(&CountingProbe), 0);
    EXPECT_GT(g_callsBeforeProbe, 0);
    EXPECT_EQ(D3D9GfxStateGet().circleStartOffset, -0.5f);
    EXPECT_EQ(D3D9GfxStateGet().circleEndOffset, -0.1f);
}

// A new device starts with the vertex colours as material sources, whatever the cache held
// for the last device: the first set of either source reaches it.
TEST_F(D3D9DeviceTest, ANewDeviceTakesTheFirstMaterialSources) {
    D3D9DeviceStateGet().diffuseSource = D3D9DeviceStateGet().specularSource = 0;
    Start();
    EXPECT_EQ(D3D9Gfx_StateDiffuseSourceSet(0), 0);
    EXPECT_EQ(D3D9Gfx_StateSpecularSourceSet(0), 0);
    DWORD diffuse = 9, specular = 9;
    D3D9ApiGlobalsGet().device->GetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, &diffuse);
    D3D9ApiGlobalsGet().device->GetRenderState(D3DRS_SPECULARMATERIALSOURCE, &specular);
    EXPECT_EQ(diffuse, DWORD(D3DMCS_MATERIAL));
    EXPECT_EQ(specular, DWORD(D3DMCS_MATERIAL));
}

// The state refresh the front end asks for sends the cached states to the device again,
// whatever was set behind the cache's back; without a device it refuses.
TEST_F(D3D9DeviceTest, TheStateRefreshSendsTheCacheToTheDeviceAgain) {
    EXPECT_EQ(D3D9Gfx_DeviceStateRefresh(), -1);
    Start();
    ASSERT_EQ(D3D9Gfx_DeviceStateInit(), 0);
    IDirect3DDevice9* device = D3D9ApiGlobalsGet().device;
    const struct {
        D3DRENDERSTATETYPE state;
        bool factor;  // a blend factor, else a switch
    } rows[] = {
        {D3DRS_SRCBLEND, true},   {D3DRS_DESTBLEND, true}, {D3DRS_ALPHABLENDENABLE, false},
        {D3DRS_FOGENABLE, false}, {D3DRS_ZENABLE, false},  {D3DRS_ALPHATESTENABLE, false},
    };
    const GFX_BACKEND* offered = GfxBackendGet(kGraphicsApiD3D9);
    const int api = GraphicsApiType;
    GfxBackendSet(kGraphicsApiD3D9, &D3D9Gfx_BackendGet());
    GraphicsApiType = kGraphicsApiD3D9;
    // Alpha blending, so the blend factors are in use; what the refresh leaves on the device,
    // then the same after each state was turned behind the cache.
    const DRAW_SETTINGS settings = DrawSettingsGet();
    DrawSettingsGet().blendMode = 1;
    DrawSettingsGet().blendParam = 128;
    EXPECT_EQ(Gfx_DeviceStateRefresh(), 0);
    DWORD cached[std::size(rows)];
    for (size_t i = 0; i < std::size(rows); ++i) {
        device->GetRenderState(rows[i].state, &cached[i]);
        const DWORD other =
            rows[i].factor ? (cached[i] == D3DBLEND_ZERO ? D3DBLEND_ONE : D3DBLEND_ZERO) : (cached[i] ? 0 : 1);
        device->SetRenderState(rows[i].state, other);
    }
    EXPECT_EQ(Gfx_DeviceStateRefresh(), 0);
    DrawSettingsGet() = settings;
    GraphicsApiType = api;
    GfxBackendSet(kGraphicsApiD3D9, offered);
    EXPECT_EQ(D3D9DeviceStateGet().force, 0);
    for (size_t i = 0; i < std::size(rows); ++i) {
        DWORD now = 99;
        device->GetRenderState(rows[i].state, &now);
        EXPECT_EQ(now, cached[i]) << rows[i].state;
    }
}

// In exclusive full screen the sub back buffer is made at start-up, so the frame drawn before
// the first present already goes into it.
bool g_goFullScreen = false;
HRESULT FullScreenAfterTheDevice(const char* method) {
    // The window is swapped for exclusive full screen once the device is made windowed.
    if (g_goFullScreen && std::strcmp(method, "CreateDepthStencilSurface") == 0) {
        WindowStateGet().windowMode = 0;
        GraphicsStateGet().fullScreenMode = 2;
        g_goFullScreen = false;
    }
    return TestSupport::D3D9RecordCall(method);
}
TEST_F(D3D9DeviceTest, ExclusiveFullScreenDrawsIntoTheSubBackBufferFromTheStart) {
    const int windowMode = WindowStateGet().windowMode, fullScreenMode = GraphicsStateGet().fullScreenMode;
    g_goFullScreen = true;
    D3D9ApiCallHookSet(&FullScreenAfterTheDevice);
    Start();
    D3D9ApiCallHookSet(&TestSupport::D3D9RecordCall);
    ASSERT_FALSE(g_goFullScreen);
    WindowStateGet().windowMode = windowMode;
    GraphicsStateGet().fullScreenMode = fullScreenMode;
    if (!GraphicsStateGet().shadersUsable) GTEST_SKIP() << "the sub back buffer comes with the shaders";
    IDirect3DSurface9* sub = D3D9Gfx_BackScreenGet();
    ASSERT_NE(sub, D3D9GfxStateGet().backBuffer);
    EXPECT_EQ(D3D9DeviceStateGet().renderTargets[0], sub);
    // A clear before any present lands in it.
    GraphicsStateGet().backgroundR = 10, GraphicsStateGet().backgroundG = 200, GraphicsStateGet().backgroundB = 30;
    ASSERT_EQ(D3D9Gfx_DrawScreenClear(nullptr), 0);
    D3D9Gfx_SceneEnd();
    D3DSURFACE_DESC desc;
    sub->GetDesc(&desc);
    IDirect3DSurface9* memory = nullptr;
    ASSERT_EQ(
        D3D9Api_CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &memory, nullptr),
        S_OK);
    ASSERT_EQ(D3D9Api_GetRenderTargetData(sub, memory), S_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(memory->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
    EXPECT_EQ(*static_cast<const uint32_t*>(locked.pBits) & 0xFFFFFFu, 0x0AC81Eu);
    memory->UnlockRect();
    memory->Release();
}

// In exclusive full screen the set-up takes the display's rectangle into the front end's display
// rectangle and leaves the fit rectangle to the front end. It asks the system table: on a system
// whose W functions do not work the A function answers.
struct MonitorAsks {
    int count = 0;
    HMONITOR monitor = nullptr;
    BOOL(WINAPI* system)(HMONITOR, LPMONITORINFO) = nullptr;
};
MonitorAsks g_monitorAsks;
BOOL WINAPI MonitorInfoCounted(HMONITOR monitor, LPMONITORINFO info) {
    ++g_monitorAsks.count;
    g_monitorAsks.monitor = monitor;
    return g_monitorAsks.system(monitor, info);
}
HRESULT FullScreenAtTheBackBuffer(const char* method) {
    // The device is made windowed; the set-up goes on as in exclusive full screen.
    if (g_goFullScreen && std::strcmp(method, "GetBackBuffer") == 0) {
        WindowStateGet().windowMode = 0;
        GraphicsStateGet().fullScreenMode = 2;
        g_goFullScreen = false;
    }
    return TestSupport::D3D9RecordCall(method);
}
TEST_F(D3D9DeviceTest, ExclusiveFullScreenTakesTheDisplayRectangleThroughTheSystemTable) {
    struct Restore {
        int windowMode = WindowStateGet().windowMode, fullScreenMode = GraphicsStateGet().fullScreenMode;
        ~Restore() {
            TestSupport::WinApiNarrowForce(false);
            if (g_monitorAsks.system)
                TestSupport::WinApiEntrySwap("GetMonitorInfoA", reinterpret_cast<void*>(g_monitorAsks.system));
            g_monitorAsks = MonitorAsks{};
            g_goFullScreen = false;
            D3D9ApiCallHookSet(&TestSupport::D3D9RecordCall);
            WindowStateGet().windowMode = windowMode;
            GraphicsStateGet().fullScreenMode = fullScreenMode;
        }
    } restore;
    GRAPHICS_STATE& gs = GraphicsStateGet();
    gs.fitLeft = 1, gs.fitTop = 2, gs.fitRight = 3, gs.fitBottom = 4;
    for (int32_t& edge : gs.fullScreenDisplayRect) edge = -7;
    TestSupport::WinApiNarrowForce(true);
    g_monitorAsks.system = reinterpret_cast<BOOL(WINAPI*)(HMONITOR, LPMONITORINFO)>(
        TestSupport::WinApiEntrySwap("GetMonitorInfoA", reinterpret_cast<void*>(&MonitorInfoCounted)));
    ASSERT_NE(g_monitorAsks.system, nullptr);
    g_goFullScreen = true;
    D3D9ApiCallHookSet(&FullScreenAtTheBackBuffer);
    Start();
    ASSERT_FALSE(g_goFullScreen);
    const HMONITOR monitor = D3D9Api_Direct3DGetAdapterMonitor(D3D9GfxStateGet().adapter);
    EXPECT_GE(g_monitorAsks.count, 1);
    EXPECT_EQ(g_monitorAsks.monitor, monitor);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoW(monitor, &info));
    EXPECT_EQ(
        std::vector<int32_t>(std::begin(gs.fullScreenDisplayRect), std::end(gs.fullScreenDisplayRect)),
        (std::vector<int32_t>{info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom}));
    EXPECT_EQ((std::vector<int32_t>{gs.fitLeft, gs.fitTop, gs.fitRight, gs.fitBottom}),
              (std::vector<int32_t>{1, 2, 3, 4}));
}

// The first picture: the back buffer cleared to the background colour and shown three times, then
// cleared once more; at the program's first start the state cache knows no draw target yet.
TEST_F(D3D9DeviceTest, TheFirstStartClearsTheBackBufferToTheBackgroundColour) {
    D3D9DeviceStateGet().renderTargets[0] = nullptr;
    GRAPHICS_STATE& gs = GraphicsStateGet();
    gs.backgroundR = 0x12, gs.backgroundG = 0x9A, gs.backgroundB = 0xC4, gs.backgroundA = 0xFF;
    Start();
    EXPECT_EQ(TestSupport::D3D9FirstPictureCalls(D3D9Calls().calls),
              (std::vector<std::string>{"Clear", "Present", "Clear", "Present", "Clear", "Present", "Clear"}));
    IDirect3DSurface9* back = D3D9GfxStateGet().backBuffer;
    ASSERT_NE(back, nullptr);
    D3DSURFACE_DESC desc;
    back->GetDesc(&desc);
    IDirect3DSurface9* memory = nullptr;
    ASSERT_EQ(
        D3D9Api_CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &memory, nullptr),
        S_OK);
    ASSERT_EQ(D3D9Api_GetRenderTargetData(back, memory), S_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(memory->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{63, 47}, std::pair{31, 20}})
        EXPECT_EQ(reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch)[x] &
                      0xFFFFFFu,
                  0x129AC4u)
            << x << ", " << y;
    memory->UnlockRect();
    memory->Release();
}

TEST_F(D3D9DeviceTest, TheDeviceLadderTriesColourThenTwoScreenSizes) {
    struct Case {
        int failures;  // failing CreateDevice calls: two per rung (hardware, then software processing)
        int result;
        int width, height;
    };
    const Case cases[] = {{2, 0, 64, 48}, {4, 0, 800, 600}, {6, 0, 1024, 768}, {8, -1, 1024, 768}};
    for (const Case& c : cases) {
        D3D9GfxStateGet().exOff = 1;
        GraphicsStateGet().colorBits = 16;
        MainScreenSizeSet(64, 48);
        D3D9Calls() = TestSupport::D3D9CallRecord{};
        D3D9Calls().failures["CreateDevice"] = c.failures;
        EXPECT_EQ(D3D9Gfx_PlatformStartup(), c.result) << c.failures;
        EXPECT_EQ(D3D9Calls().Count("CreateDevice"), c.result == 0 ? c.failures + 1 : 8) << c.failures;
        EXPECT_EQ(GraphicsStateGet().colorBits, 32) << c.failures;
        EXPECT_EQ(GraphicsStateGet().mainWidth, c.width) << c.failures;
        EXPECT_EQ(GraphicsStateGet().mainHeight, c.height) << c.failures;
        EXPECT_EQ(D3D9Api_DeviceExists(), c.result == 0 ? 1 : 0) << c.failures;
        D3D9Gfx_Shutdown();
    }
    EXPECT_NE(folder_.ReadLog().find("Direct3DDevice9 の作成に失敗しました"), std::string::npos);
}

// A start-up that fails after the device exists releases only what it made: the front end's
// display list stays for the software renderer, no library-release line is written, and no
// reference keeps the device alive.
IDirect3DDevice9* g_heldDevice = nullptr;
HRESULT HoldTheDevice(const char* method) {
    if (!g_heldDevice && std::strcmp(method, "CreateDepthStencilSurface") == 0) {
        g_heldDevice = D3D9ApiGlobalsGet().device;
        if (g_heldDevice) g_heldDevice->AddRef();
    }
    return TestSupport::D3D9RecordCall(method);
}
TEST_F(D3D9DeviceTest, AFailedStartUpKeepsTheDisplayListAndReleasesTheDevice) {
    ASSERT_EQ(DisplayInfoSetup(), 0);
    ASSERT_EQ(DisplayListBuilt(), 1);
    // The library stays loaded for the held device's last release.
    const HMODULE library = LoadLibraryW(L"d3d9.dll");
    ASSERT_NE(library, nullptr);
    g_heldDevice = nullptr;
    D3D9ApiCallHookSet(&HoldTheDevice);
    D3D9Calls().failures["CreateDepthStencilSurface"] = 1;
    EXPECT_EQ(D3D9Gfx_PlatformStartup(), -1);
    D3D9ApiCallHookSet(&TestSupport::D3D9RecordCall);
    const ULONG left = g_heldDevice ? g_heldDevice->Release() : ~0u;
    g_heldDevice = nullptr;
    FreeLibrary(library);
    EXPECT_EQ(left, 0u) << "a reference of the start-up kept the device";
    EXPECT_EQ(DisplayListBuilt(), 1);
    EXPECT_EQ(GraphicsStateGet().hardwareActive, 0);
    const D3D9GfxState& s = D3D9GfxStateGet();
    EXPECT_EQ(s.backBuffer, nullptr);
    EXPECT_EQ(s.depthBuffer, nullptr);
    EXPECT_EQ(s.sceneOpen, 0);
    EXPECT_EQ(D3D9Api_DeviceExists(), 0);
    EXPECT_EQ(D3D9Api_ObjectExists(), 0);
    EXPECT_EQ(D3D9ApiGlobalsGet().directDraw, nullptr);
    EXPECT_EQ(D3D9ApiGlobalsGet().d3d9Module, nullptr);
    // From the failure on: the device's release and nothing else.
    const std::vector<std::string> lines = TestSupport::LogLines(folder_.ReadLog());
    const auto failed =
        std::find(lines.begin(), lines.end(), "Ｚバッファを作成します.... Ｚバッファの作成に失敗しました");
    ASSERT_NE(failed, lines.end());
    EXPECT_EQ(std::vector<std::string>(failed + 1, lines.end()), std::vector<std::string>{"Direct3DDevice9 の解放 2"});
}

// ---- posted calls

struct PostedJournal {
    std::atomic<int> done{0};
    HRESULT created = E_FAIL, locked = E_FAIL, unlocked = E_FAIL;
    int buffer = -2;
    ULONG released = 99;
    uint32_t worker = 0;
};
PostedJournal* g_posted = nullptr;
std::vector<uint32_t> g_callThreads;

HRESULT NoteThread(const char*) {
    g_callThreads.push_back(OsThreadCurrentId());
    return S_OK;
}

int PostedWork(ASYNC_LOAD_ITEM*) {
    PostedJournal& j = *g_posted;
    j.worker = OsThreadCurrentId();
    IDirect3DSurface9* surface = nullptr;
    j.created = D3D9Api_CreateOffscreenPlainSurfaceAsync(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, 1);
    D3DLOCKED_RECT locked{};
    j.locked = D3D9Api_SurfaceLockRectAsync(surface, &locked, nullptr, 0, 1);
    j.unlocked = D3D9Api_SurfaceUnlockRectAsync(surface, 1);
    j.released = D3D9Api_ReleaseAsync(surface, 1);
    IDirect3DVertexBuffer9* buffer = nullptr;
    j.buffer = D3D9Api_CreateVertexBufferAsync(64, 0, 0, D3DPOOL_SYSTEMMEM, &buffer, 1);
    if (buffer) D3D9Api_ReleaseAsync(buffer, 1);
    j.done = 1;
    return 0;
}

// Runs `work` on a loader thread while this (the main) thread serves its posted calls, with
// every device call's thread noted; false when the work did not finish.
bool RunOnLoader(int (*work)(ASYNC_LOAD_ITEM*), const std::atomic<int>& done) {
    g_callThreads.clear();
    if (AsyncLoadInit(OsThreadCurrentId()) != 0 || AsyncLoadSetup(2) != 0) return false;
    D3D9ApiCallHookSet(&NoteThread);
    ASYNC_LOAD_ITEM* item = AsyncLoadItemAlloc(0);
    item->function = work;
    const bool added = AsyncLoadAdd(item) == 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (added && !done && std::chrono::steady_clock::now() < deadline) {
        AsyncProcessMainThreadRequests();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    D3D9ApiCallHookSet(&TestSupport::D3D9RecordCall);
    AsyncWorkersClose();
    AsyncLoadTerm();
    return done == 1;
}

TEST_F(D3D9DeviceTest, PostedCallsRunOnTheMainThread) {
    Start();
    PostedJournal journal;
    g_posted = &journal;
    const uint32_t main = OsThreadCurrentId();
    const bool finished = RunOnLoader(&PostedWork, journal.done);
    g_posted = nullptr;
    ASSERT_TRUE(finished);
    EXPECT_NE(journal.worker, main);
    EXPECT_EQ(journal.created, S_OK);
    EXPECT_EQ(journal.locked, S_OK);
    EXPECT_EQ(journal.unlocked, S_OK);
    EXPECT_EQ(journal.released, 0u);
    EXPECT_EQ(journal.buffer, 0);
    // The surface and the buffer creations (locks are not device calls).
    ASSERT_EQ(g_callThreads.size(), 2u);
    EXPECT_EQ(g_callThreads[0], main);
    EXPECT_EQ(g_callThreads[1], main);
    // Without the flag the call is made at once; a buffer without a device is refused untouched.
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(D3D9Api_CreateOffscreenPlainSurfaceAsync(2, 2, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, 0), S_OK);
    EXPECT_EQ(D3D9Api_ReleaseAsync(surface, 0), 0u);
    D3D9Gfx_Shutdown();
    auto* untouched = reinterpret_cast<IDirect3DIndexBuffer9*>(&journal);
    EXPECT_EQ(D3D9Api_CreateIndexBufferAsync(64, 0, D3DFMT_INDEX16, D3DPOOL_SYSTEMMEM, &untouched, 0), -1);
    EXPECT_EQ(untouched, reinterpret_cast<IDirect3DIndexBuffer9*>(&journal));
    EXPECT_EQ(D3D9Api_DeviceRelease(), 0);  // nothing left: does nothing
}

// A multisample fit asked for from a loader thread: the checks run on the main thread and give
// what the same fit gives there.
struct FitJournal {
    std::atomic<int> done{0};
    uint32_t worker = 0;
    int result[2] = {-2, -2};
    int samples[2] = {}, quality[2] = {};
};
FitJournal* g_fit = nullptr;
// Past every count the device offers (16 is the highest type), with a quality past any level.
constexpr int kAskedSamples = 16, kAskedQuality = 7;

int FitWork(ASYNC_LOAD_ITEM*) {
    FitJournal& j = *g_fit;
    j.worker = OsThreadCurrentId();
    for (int strict = 0; strict < 2; ++strict) {
        j.samples[strict] = kAskedSamples, j.quality[strict] = kAskedQuality;
        j.result[strict] = D3D9Api_MultisampleFitAsync(D3D9GfxStateGet().screenFormat, &j.samples[strict],
                                                       &j.quality[strict], strict, 1);
    }
    j.done = 1;
    return 0;
}

TEST_F(D3D9DeviceTest, MultisampleFitPostedFromALoaderThread) {
    Start();
    FitJournal journal;
    g_fit = &journal;
    const uint32_t main = OsThreadCurrentId();
    const bool finished = RunOnLoader(&FitWork, journal.done);
    g_fit = nullptr;
    ASSERT_TRUE(finished);
    EXPECT_NE(journal.worker, main);
    ASSERT_FALSE(g_callThreads.empty());
    for (uint32_t thread : g_callThreads) EXPECT_EQ(thread, main);
    for (int strict = 0; strict < 2; ++strict) {
        SCOPED_TRACE(strict ? "no lowering" : "lowering");
        int samples = kAskedSamples, quality = kAskedQuality;
        const int direct = D3D9Api_MultisampleFitAsync(D3D9GfxStateGet().screenFormat, &samples, &quality, strict, 0);
        EXPECT_EQ(journal.result[strict], direct);
        EXPECT_EQ(journal.samples[strict], samples);
        EXPECT_EQ(journal.quality[strict], quality);
    }
    // Lowered until the device takes it: a count it offers, or none at all.
    EXPECT_EQ(journal.result[0], 0);
    EXPECT_LE(journal.samples[0], kAskedSamples);
    EXPECT_LE(journal.quality[0], kAskedQuality);
    if (journal.samples[0] == 0) {
        EXPECT_EQ(journal.quality[0], 0);
    }
    // Without lowering a refused count fails and leaves no quality.
    if (journal.result[1] != 0) {
        EXPECT_EQ(journal.quality[1], 0);
    }
    D3D9Gfx_Shutdown();
    // Without a Direct3D object there is nothing to ask.
    int samples = 4, quality = 0;
    EXPECT_EQ(D3D9Api_MultisampleFitAsync(D3DFMT_X8R8G8B8, &samples, &quality, 0, 0), -1);
}

// The platform operations the front end reaches through the back end's table.
TEST(D3D9BackendTableTest, TheTableCarriesTheStartUpFinishAndRefusesConstantBuffers) {
    const GFX_BACKEND& b = D3D9Gfx_BackendGet();
    EXPECT_EQ(b.StartupFinish, &D3D9Gfx_PixelOffsetCalibrate);
    EXPECT_EQ(b.UseDirect3D9ExSet, &D3D9Gfx_UseDirect3D9ExSet);
    const GFX_BACKEND* offered = GfxBackendGet(kGraphicsApiD3D9);
    const int api = GraphicsApiType;
    GfxBackendSet(kGraphicsApiD3D9, &b);
    GraphicsApiType = kGraphicsApiD3D9;
    int record = 0;
    EXPECT_EQ(Gfx_ShaderConstantBufferRelease(&record), -1);
    EXPECT_EQ(Gfx_ShaderConstantBufferRelease(nullptr), -1);
    GraphicsApiType = api;
    GfxBackendSet(kGraphicsApiD3D9, offered);
}

}  // namespace d3d9_device_test
#endif
