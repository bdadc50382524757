/*
 * Tests the Direct3D 11 back end in two stages: first pure functions fed with made-up inputs
 * (format tables built through FakeCheck, the shut-down live-object log, colour descriptors,
 * adapter choice), then the system's own Direct3D 11 device through D3D11NativeTest (start-up and
 * shut-down, constant buffers, calls posted from a loader thread, multisample fitting). Shared
 * globals carry data between the pieces: g_fake steers FakeCheck, liveCounts drives the
 * live-object log and g_posted collects what the loader thread saw. Each fixture saves the globals
 * it changes in SetUp and puts them back in TearDown, so tests can run in any order. Device tests
 * compare the live counts after shut-down with those saved at SetUp, so every object they make
 * must be released.
 */
#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mxlib/core/async_load.h"
#include "mxlib/core/thread.h"
#include "platform/headless.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d11/d3d11_fixture.h"
// The back end's own headers follow the fixture's.
#include "mxlib/graphics/d3d11/d3d11_api_posted.h"
#include "mxlib/graphics/d3d11/d3d11_batch.h"
#include "mxlib/graphics/d3d11/d3d11_constants.h"

namespace d3d11_device_test {

using namespace MxLib;

// ---- the format tables against a device that offers only some formats

struct FakeDevice {
    // Formats for which FakeCheck returns E_FAIL; an empty list means every format is offered.
    std::vector<DXGI_FORMAT> refused;  // everything else supports texture, target and depth
    bool failWithoutFlags = false;     // a refused format returns E_FAIL and leaves the flags word alone
};
// The one device state FakeCheck reads; TearDown resets it so each test starts with every format
// offered.
FakeDevice g_fake;

// Answers the format-support query given to D3D11Gfx_FormatTablesBuild: a refused format fails,
// and any other reports 2D texture, render target and depth-stencil support together.
HRESULT FakeCheck(DXGI_FORMAT format, UINT* support) {
    if (std::find(g_fake.refused.begin(), g_fake.refused.end(), format) != g_fake.refused.end()) {
        // With failWithoutFlags set the caller's flags word keeps whatever it held, so a builder
        // that trusts the flags after a failure would see the previous format's answer.
        if (!g_fake.failWithoutFlags) *support = 0;
        return E_FAIL;
    }
    *support = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_RENDER_TARGET | D3D11_FORMAT_SUPPORT_DEPTH_STENCIL;
    return S_OK;
}

// Builds the format tables inside a layer folder whose log the tests read back.
class D3D11FormatTableTest : public ::testing::Test {
protected:
    // Entering the folder first gives the builder's log lines a file; failing here stops the test
    // before Build runs.
    void SetUp() override { ASSERT_TRUE(folder_.Enter("d3d11_formats_")); }
    void TearDown() override {
        // g_fake is reset before the folder is left so the next test sees the full set of formats.
        g_fake = FakeDevice{};
        folder_.Leave();
    }
    // Fills formats_ and depth_ from FakeCheck for a screen of the given bit depth; the tables are
    // read back by index.
    void Build(int screenBits) { D3D11Gfx_FormatTablesBuild(&FakeCheck, screenBits, formats_, depth_); }

    // platform_ is declared before scope_, so it is built first and outlives the scope that binds
    // it.
    Platform::HeadlessPlatform platform_;
    Platform::HeadlessPlatform::Scope scope_{platform_};
    TestSupport::LayerFolder folder_;
    // Indexed by the layer's texture-format number; the cases read single entries such as 6, 12 or
    // 26.
    DXGI_FORMAT formats_[kD3D11TextureFormatCount];
    // Depth choices for 16, 24 and 32 bits at indices 0, 1 and 2, as the depth test and the log
    // lines pair them.
    D3D11DepthFormats depth_[3];
};

// Each case names the formats refused, the screen depth and the entries it checks; entries not
// listed are not checked for that case.
TEST_F(D3D11FormatTableTest, MissingFormatsFallBackAsTheTableSays) {
    struct Case {
        const char* name;
        std::vector<DXGI_FORMAT> refused;
        int screenBits;
        std::vector<std::pair<int, DXGI_FORMAT>> expect;
    };
    // For example, the second case refuses B5G6R5, B5G5R5A1 and B8G8R8X8 at 16 bits, so every
    // listed entry that would take one of them ends on R8G8B8A8.
    const Case cases[] = {
        {"everything offered",
         {},
         32,
         {{0, DXGI_FORMAT_R8G8B8A8_UNORM},
          {6, DXGI_FORMAT_B5G6R5_UNORM},
          {7, DXGI_FORMAT_B8G8R8X8_UNORM},
          {8, DXGI_FORMAT_B4G4R4A4_UNORM},
          {10, DXGI_FORMAT_B5G5R5A1_UNORM},
          {12, DXGI_FORMAT_BC1_UNORM},
          {13, DXGI_FORMAT_R8G8B8A8_UNORM},
          {19, DXGI_FORMAT_UNKNOWN},
          {26, DXGI_FORMAT_R32G32B32A32_FLOAT},
          {35, DXGI_FORMAT_B5G6R5_UNORM},
          {36, DXGI_FORMAT_B8G8R8X8_UNORM},
          {49, DXGI_FORMAT_B8G8R8X8_UNORM},
          {50, DXGI_FORMAT_R8_UNORM}}},
        {"no 16-bit colour, then no 32-bit either",
         {DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B5G5R5A1_UNORM, DXGI_FORMAT_B8G8R8X8_UNORM},
         16,
         {{6, DXGI_FORMAT_R8G8B8A8_UNORM},
          {7, DXGI_FORMAT_R8G8B8A8_UNORM},
          {10, DXGI_FORMAT_R8G8B8A8_UNORM},
          {35, DXGI_FORMAT_R8G8B8A8_UNORM},
          {49, DXGI_FORMAT_R8G8B8A8_UNORM}}},
        {"only the second 16-bit candidate",
         {DXGI_FORMAT_B5G6R5_UNORM},
         16,
         {{6, DXGI_FORMAT_B5G5R5A1_UNORM}, {35, DXGI_FORMAT_B8G8R8X8_UNORM}, {49, DXGI_FORMAT_B8G8R8X8_UNORM}}},
        {"no BC1: DXT1 takes the alpha-test 16-bit format",
         {DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_BC3_UNORM},
         32,
         {{12, DXGI_FORMAT_B5G5R5A1_UNORM}, {16, DXGI_FORMAT_R8G8B8A8_UNORM}}},
        {"float formats missing",
         {DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT},
         32,
         {{25, DXGI_FORMAT_UNKNOWN},
          {26, DXGI_FORMAT_UNKNOWN},
          {39, DXGI_FORMAT_UNKNOWN},
          {40, DXGI_FORMAT_UNKNOWN},
          {29, DXGI_FORMAT_R16_FLOAT}}},
    };
    // Cases share the fixture; each one replaces the refused list and rebuilds, so the tables hold
    // only that case's results.
    for (const Case& c : cases) {
        g_fake.refused = c.refused;
        Build(c.screenBits);
        // Each pair is a table index and the format it must hold; the message names the case and
        // index when it differs.
        for (const auto& [index, format] : c.expect)
            EXPECT_EQ(formats_[index], format) << c.name << ", index " << index;
    }
}

// A refused check that leaves the flags word alone must not pass on what the last check wrote.
TEST_F(D3D11FormatTableTest, AFailedCheckNeverPassesOnEarlierFlags) {
    // Same refusal as the "only the second 16-bit candidate" case, but the failed check leaves the
    // flags word untouched.
    g_fake.refused = {DXGI_FORMAT_B5G6R5_UNORM};
    g_fake.failWithoutFlags = true;
    // Before B5G6R5 is checked, a supported format's check has already written all three support
    // bits into the word.
    Build(16);
    // The expected entries match the case where the refusal clears the flags, so only the result
    // code decides.
    EXPECT_EQ(formats_[35], DXGI_FORMAT_B8G8R8X8_UNORM);
    EXPECT_EQ(formats_[6], DXGI_FORMAT_B5G5R5A1_UNORM);
}

// Each case lists the refused depth formats and the expected 24-bit view, 32-bit view and 32-bit
// texture.
TEST_F(D3D11FormatTableTest, DepthFormatsFallBackToTheNextSmaller) {
    struct Case {
        std::vector<DXGI_FORMAT> refused;
        DXGI_FORMAT view24, view32, texture32;
    };
    // Refusing D32 moves the 32-bit choice to D24S8 with an R24G8 typeless texture; refusing D24S8
    // as well moves both to D16.
    const Case cases[] = {
        {{}, DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_D32_FLOAT, DXGI_FORMAT_R32_TYPELESS},
        {{DXGI_FORMAT_D32_FLOAT},
         DXGI_FORMAT_D24_UNORM_S8_UINT,
         DXGI_FORMAT_D24_UNORM_S8_UINT,
         DXGI_FORMAT_R24G8_TYPELESS},
        {{DXGI_FORMAT_D32_FLOAT, DXGI_FORMAT_D24_UNORM_S8_UINT},
         DXGI_FORMAT_D16_UNORM,
         DXGI_FORMAT_D16_UNORM,
         DXGI_FORMAT_D16_UNORM},
    };
    // The 16-bit entry is checked in every case: none of the refusal lists touches D16.
    for (const Case& c : cases) {
        g_fake.refused = c.refused;
        Build(32);
        // The 16-bit depth buffer pairs D16 with an R16 shader view.
        EXPECT_EQ(depth_[0].depthStencil, DXGI_FORMAT_D16_UNORM);
        EXPECT_EQ(depth_[0].shaderResource, DXGI_FORMAT_R16_UNORM);
        EXPECT_EQ(depth_[1].depthStencil, c.view24);
        EXPECT_EQ(depth_[2].depthStencil, c.view32);
        EXPECT_EQ(depth_[2].texture, c.texture32);
    }
}

// BC1, R16G16B16A16_UNORM and D32 are refused, so the log holds lines for formats chosen and for
// formats unavailable.
TEST_F(D3D11FormatTableTest, EveryChoiceIsLogged) {
    g_fake.refused = {DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM, DXGI_FORMAT_D32_FLOAT};
    Build(32);
    const std::string log = folder_.ReadLog();
    // Each line, with its CRLF ending, must occur somewhere in the log; their order is not
    // checked.
    for (const char* line : {
             "16bit Zバッファフォーマットは DXGI_FORMAT_D16_UNORM です\r\n",
             "24bit Zバッファフォーマットは DXGI_FORMAT_D24_UNORM_S8_UINT です\r\n",
             "32bit Zバッファフォーマットは DXGI_FORMAT_D24_UNORM_S8_UINT です\r\n",
             "16bit カラーフォーマットは DXGI_FORMAT_B5G6R5_UNORM です\r\n",
             "ＤＸＴ１テクスチャフォーマットは使えません\r\n",
             "ＤＸＴ２テクスチャフォーマットは使えません\r\n",
             "ＤＸＴ３テクスチャフォーマットは DXGI_FORMAT_BC2_UNORM です\r\n",
             "使用できる ABGR 整数 16 ビット型カラーフォーマットがありませんでした\r\n",
             "描画用 32bit カラーフォーマットは DXGI_FORMAT_B8G8R8X8_UNORM です\r\n",
             "使用できる描画用 ABGR 整数 16 ビット型カラーフォーマットがありませんでした\r\n",
         })
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

// ---- the live-object lines of the shut-down log

class D3D11LiveObjectLogTest : public ::testing::Test {
protected:
    // The live counts are saved because LogFor overwrites them; TearDown copies them back.
    void SetUp() override {
        ASSERT_TRUE(folder_.Enter("d3d11_live_"));
        std::copy(std::begin(D3D11ApiGlobalsGet().liveCounts), std::end(D3D11ApiGlobalsGet().liveCounts), kept_);
    }
    void TearDown() override {
        std::copy(std::begin(kept_), std::end(kept_), D3D11ApiGlobalsGet().liveCounts);
        folder_.Leave();
    }
    // The lines logged for these counts (every other kind 0), without their time stamps.
    std::string LogFor(const std::vector<std::pair<D3D11LiveKind, int>>& counts) {
        // Every kind is zeroed first so only the given counts reach the log.
        std::fill(std::begin(D3D11ApiGlobalsGet().liveCounts), std::end(D3D11ApiGlobalsGet().liveCounts), 0);
        for (const auto& [kind, count] : counts) D3D11ApiGlobalsGet().liveCounts[kind] = count;
        // The log call returns 0; its lines are appended to the folder's log.
        EXPECT_EQ(D3D11Api_LiveObjectLog(), 0);
        const std::string log = folder_.ReadLog();
        // The last header marks where this call's output starts, so earlier calls in the same file
        // are skipped; with no header the whole log comes back and the comparison fails with it in
        // view.
        const size_t header = log.rfind("Direct3D11 のオブジェクト数を出力");
        if (header == std::string::npos) return log;
        // Backs up to the start of the header's line so its time stamp is included and stripped
        // with the others.
        const size_t previous = log.rfind('\n', header);
        std::string added = log.substr(previous == std::string::npos ? 0 : previous + 1);
        if (added.rfind("\xEF\xBB\xBF", 0) == 0) added.erase(0, 3);  // the file's byte-order mark
        std::string lines;
        // Walks the added text line by line, keeping each newline, so the result can be compared
        // with CRLF-ended expectations.
        for (size_t at = 0; at < added.size();) {
            size_t end = added.find('\n', at);
            end = end == std::string::npos ? added.size() : end + 1;
            const std::string line = added.substr(at, end - at);
            const size_t colon = line.find(':');
            // A line is stamped when its first non-digit character is a colon after at least one
            // digit: "123:text" keeps "text", while "ID3D11Buffer : 2" starts with a letter and is
            // kept whole.
            const bool stamped =
                colon != std::string::npos && colon > 0 && line.find_first_not_of("0123456789") == colon;
            lines += stamped ? line.substr(colon + 1) : line;
            at = end;
        }
        return lines;
    }

    Platform::HeadlessPlatform platform_;
    Platform::HeadlessPlatform::Scope scope_{platform_};
    TestSupport::LayerFolder folder_;
    // Starts zeroed; SetUp fills it before any test changes the counts.
    int kept_[kD3D11LiveKindCount] = {};
};

// A clean shut-down still writes the header and a total of 0.
TEST_F(D3D11LiveObjectLogTest, ListsTheKindsLeftAliveWithoutGeometryShaders) {
    const std::string header = "Direct3D11 のオブジェクト数を出力\r\n";
    struct Case {
        const char* name;
        std::vector<std::pair<D3D11LiveKind, int>> counts;
        std::string expect;
    };
    // In the third case the kinds come out in the log's own order (buffer, pixel shader, sampler),
    // not the order given, and the total is 2 + 5 + 1 = 8: geometry shaders and the negative
    // texture count are not added.
    const Case cases[] = {
        {"a clean shut-down", {}, header + "Direct3D11 のオブジェクト合計数 : 0\r\n"},
        {"geometry shaders are neither listed nor summed",
         {{kD3D11LiveGeometryShader, 3}},
         header + "Direct3D11 のオブジェクト合計数 : 0\r\n"},
        {"the kinds in their order, a negative count left out",
         {{kD3D11LiveSamplerState, 1},
          {kD3D11LiveBuffer, 2},
          {kD3D11LiveGeometryShader, 4},
          {kD3D11LivePixelShader, 5},
          {kD3D11LiveTexture2D, -1}},
         header + "ID3D11Buffer : 2\r\nID3D11PixelShader : 5\r\nID3D11SamplerState : 1\r\n" +
             "Direct3D11 のオブジェクト合計数 : 8\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(LogFor(c.counts), c.expect) << c.name;
}

// Descriptors come from the format's channel masks: RGBA8 keeps red in the low byte and alpha in
// the high byte, 565 has a six-bit green, and the half float has one float channel.
TEST(D3D11FormatColorDataTest, DescriptorsFollowTheFormatMasks) {
    const COLOR_FORMAT* rgba = D3D11Gfx_FormatToColorData(DXGI_FORMAT_R8G8B8A8_UNORM);
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(rgba->redMask, 0xFFu);
    EXPECT_EQ(rgba->alphaMask, 0xFF000000u);
    EXPECT_EQ(rgba->bytesPerPixel, 4);
    const COLOR_FORMAT* r565 = D3D11Gfx_FormatToColorData(DXGI_FORMAT_B5G6R5_UNORM);
    ASSERT_NE(r565, nullptr);
    EXPECT_EQ(r565->greenMask, 0x07E0u);
    EXPECT_EQ(r565->bytesPerPixel, 2);
    const COLOR_FORMAT* half = D3D11Gfx_FormatToColorData(DXGI_FORMAT_R16_FLOAT);
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->channelCount, 1);
    EXPECT_EQ(half->floatFlag, 1);
    // BC1 is block-compressed and has no per-pixel descriptor, so the lookup gives null.
    EXPECT_EQ(D3D11Gfx_FormatToColorData(DXGI_FORMAT_BC1_UNORM), nullptr);
}

// ---- the adapter whose monitor shows the window

D3D11AdapterInfo Adapter(std::initializer_list<RECT> outputs, bool attached = true) {
    // One output per rectangle, stored from index 0 in the order given; all of an adapter's
    // outputs share the attached flag.
    D3D11AdapterInfo info{};
    for (const RECT& r : outputs) {
        DXGI_OUTPUT_DESC& d = info.outputs[info.outputCount++];
        d.DesktopCoordinates = r;
        d.AttachedToDesktop = attached ? TRUE : FALSE;
    }
    return info;
}

// Window rectangles are compared with the outputs' desktop rectangles: left and right are two
// side-by-side 1920x1080 monitors, distant touches neither.
TEST(D3D11AdapterChooseTest, TheMonitorHoldingTheWindowOrOverlappingItMostWins) {
    const RECT left{0, 0, 1920, 1080}, right{1920, 0, 3840, 1080}, distant{5000, 0, 6000, 1000};
    struct Case {
        const char* name;
        std::vector<D3D11AdapterInfo> adapters;
        int current;
        RECT window;
        int expect;
    };
    // A window of 1800..2440 overlaps left by 120 pixels and right by 520, so "across two
    // monitors" picks adapter 1; 1600..2240 overlaps each by 320, and the tie goes to adapter 0
    // although adapter 1 is in use.
    const Case cases[] = {
        {"wholly on the second adapter's monitor", {Adapter({left}), Adapter({right})}, 0, {2000, 100, 2640, 580}, 1},
        {"the adapter in use keeps a window it holds",
         {Adapter({left, right}), Adapter({right})},
         1,
         {2000, 100, 2640, 580},
         1},
        {"the first adapter that holds it",
         {Adapter({distant}), Adapter({right}), Adapter({right})},
         0,
         {2000, 100, 2640, 580},
         1},
        {"across two monitors: the larger overlap", {Adapter({left}), Adapter({right})}, 0, {1800, 0, 2440, 480}, 1},
        {"equal overlaps: the earlier adapter", {Adapter({left}), Adapter({right})}, 1, {1600, 0, 2240, 480}, 0},
        {"no overlap: the adapter in use", {Adapter({left}), Adapter({right})}, 1, {8000, 0, 8640, 480}, 1},
        {"a detached monitor does not count", {Adapter({right}, false), Adapter({left})}, 0, {1800, 0, 2440, 480}, 1},
        {"the last attached output of an adapter counts",
         {Adapter({right, distant}), Adapter({left})},
         0,
         {1800, 0, 2440, 480},
         1},
    };
    // The adapter array and count go in with the index in use and the window rectangle; the result
    // is an adapter index.
    for (const Case& c : cases)
        EXPECT_EQ(D3D11Gfx_AdapterChoose(c.adapters.data(), int(c.adapters.size()), c.current, c.window), c.expect)
            << c.name;
}

// ---- the device under the system's Direct3D 11

class D3D11DeviceTest : public TestSupport::D3D11NativeTest {
protected:
    // Open comes from the base fixture; the live counts are saved after it so each test can check
    // that shut-down returns them to these values.
    void SetUp() override {
        Open(320, 240);
        std::copy(std::begin(D3D11ApiGlobalsGet().liveCounts), std::end(D3D11ApiGlobalsGet().liveCounts), counts_);
    }
    // What the shut-down log sums: the kinds with live objects, geometry shaders left out.
    int CountTotal() const {
        int total = 0;
        for (int kind = 0; kind < kD3D11LiveKindCount; ++kind) {
            const int c = D3D11ApiGlobalsGet().liveCounts[kind];
            // Negative and zero counts are skipped and geometry shaders are never added, as in the
            // log test's third case.
            if (c > 0 && kind != kD3D11LiveGeometryShader) total += c;
        }
        return total;
    }

    int counts_[kD3D11LiveKindCount] = {};
};

// Runs the whole platform start-up on the real device and checks its results, the log and the live
// counts after shut-down.
TEST_F(D3D11DeviceTest, StartsClearsReadsBackPresentsAndLeavesNoObjects) {
    ASSERT_EQ(D3D11Gfx_PlatformStartup(), 0) << folder_.ReadLog();
    D3D11GfxState& g = D3D11GfxStateGet();
    // The device must come up at feature level 11.1 or 11.0.
    EXPECT_TRUE(g.featureLevel == D3D_FEATURE_LEVEL_11_1 || g.featureLevel == D3D_FEATURE_LEVEL_11_0);
    EXPECT_EQ(GraphicsStateGet().hardwareActive, 1);
    EXPECT_EQ(GraphicsStateGet().maxTextureSize, 16384);
    // The main window was opened at 320x240, so the depth buffer's width follows it.
    EXPECT_EQ(g.textureFormats[9], DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(g.depthBuffer.width, 320);
    ASSERT_NE(g.depthBuffer.view, nullptr);

    // The main output window's record holds the swap chain, back buffer and render target view
    // used below.
    D3D11OutputWindow& main = g.outputWindows[g.mainOutputWindow];
    ASSERT_EQ(main.used, 1);
    EXPECT_EQ(main.backBufferDesc.Width, 320u);
    EXPECT_EQ(main.backBufferDesc.Height, 240u);
    // A second add of the same window gives the record it has.
    EXPECT_EQ(D3D11Gfx_OutputWindowAdd(main.window, 1), g.mainOutputWindow);

    // Clears to red 1.0, green 0.2, blue 0.6, alpha 1.0: the bytes 0xFF, 0x33, 0x99, 0xFF, read as
    // a little-endian word from the R8G8B8A8 back buffer, give 0xFF9933FF.
    const FLOAT colour[4] = {1.0f, 0.2f, 0.6f, 1.0f};
    D3D11Api_ClearRenderTargetView(main.backBufferTarget, colour);
    const std::vector<uint32_t> texels = TestSupport::D3D11TestTexelsRead(main.backBuffer);
    ASSERT_EQ(texels.size(), size_t(320 * 240));
    EXPECT_TRUE(std::all_of(texels.begin(), texels.end(), [](uint32_t t) { return t == 0xFF9933FFu; }));
    // A successful present is any non-negative HRESULT.
    EXPECT_GE(DxgiApi_SwapChainPresent(main.swapChain, 0, 0), 0);

    // A resize gives new buffers of the asked size; a zero size is refused.
    EXPECT_EQ(D3D11Gfx_OutputWindowBufferResize(g.mainOutputWindow, 400, 300), 0);
    EXPECT_EQ(main.backBufferDesc.Width, 400u);
    // Asking for a zero width returns -1; the next resize still succeeds at 400x300.
    EXPECT_EQ(D3D11Gfx_OutputWindowBufferResize(g.mainOutputWindow, 0, 300), -1);
    EXPECT_EQ(D3D11Gfx_OutputWindowBufferResize(g.mainOutputWindow, 400, 300), 0);

    // The sub back buffer takes 320, the size given to Open, not the 400 of the resize.
    EXPECT_EQ(D3D11Gfx_SubBackBufferCreate(), 0);
    EXPECT_EQ(g.subBackBuffer.width, 320);
    ASSERT_NE(g.subBackBuffer.view, nullptr);

    // Shut-down releases the device and every object counted at start-up.
    EXPECT_EQ(D3D11Gfx_PlatformShutdown(), 0);
    EXPECT_EQ(D3D11Api_DeviceExists(), 0);
    for (int kind = 0; kind < kD3D11LiveKindCount; ++kind)
        EXPECT_EQ(D3D11ApiGlobalsGet().liveCounts[kind], counts_[kind]) << "kind " << kind;

    // Each line must appear somewhere in the log; the whole log is printed with a missing one.
    const std::string log = folder_.ReadLog();
    for (const char* line :
         {"d3d11.dll の読み込み.... 成功\r\n", "ID3D11Device オブジェクトを取得します.... 成功\r\n",
          "画面のフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です\r\n", "最大テクスチャサイズ　幅:16384 高さ:16384\r\n",
          "深度バッファを作成します.... 成功\r\n", "Direct3D11 のオブジェクト数を出力\r\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // After shut-down the counts equal those at SetUp, so the printed total must be their sum
    // under the log's rule.
    const std::string total = "Direct3D11 のオブジェクト合計数 : " + std::to_string(CountTotal()) + "\r\n";
    EXPECT_NE(log.find(total), std::string::npos) << log;
}

// Start-up makes seven standard constant buffers; the test adds one of its own, uploads it and
// removes it.
TEST_F(D3D11DeviceTest, ConstantBuffersUploadTheirCopyWhenDirtyAndLeaveTheListAsFound) {
    ASSERT_EQ(D3D11Gfx_PlatformStartup(), 0) << folder_.ReadLog();
    const D3D11StandardConstants& standard = D3D11StandardConstantsGet();
    const D3D11ConstantBuffer* made[] = {standard.common, standard.baseVS,   standard.otherVS, standard.localVS,
                                         standard.basePS, standard.shadowPS, standard.filterPS};
    // Every standard size is a multiple of 16: 768 is 48 × 16 and 2592 is 162 × 16.
    const int sizes[] = {768, 256, 288, 2592, 80, 96, 1280};
    for (int i = 0; i < 7; ++i) {
        ASSERT_NE(made[i], nullptr) << i;
        EXPECT_EQ(made[i]->size, sizes[i]);
    }
    // The count before the test's own buffer, to check that deleting it restores the list.
    const int count = D3D11ConstantBufferCount();

    // 20 bytes is not a multiple of 16: creation fails with null and logs the second message
    // checked at the end.
    EXPECT_EQ(D3D11Gfx_ConstantBufferCreate(20, 0), nullptr);
    D3D11ConstantBuffer* buffer = D3D11Gfx_ConstantBufferCreate(32, 0);
    ASSERT_NE(buffer, nullptr);
    // A new buffer goes to the head of the list.
    EXPECT_EQ(D3D11ConstantBufferListHead(), buffer);
    EXPECT_EQ(D3D11ConstantBufferCount(), count + 1);
    const float values[8] = {1, 2, 3, 4, 0.5f, -1, 0, 255};
    auto* data = static_cast<float*>(buffer->data);
    EXPECT_EQ(data[7], 0.0f);  // the copy starts zeroed
    std::memcpy(data, values, sizeof(values));
    // Not dirty: nothing goes up; dirty: the copy goes up once.
    auto readBack = [&] {
        D3D11_BUFFER_DESC desc{32, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
        ID3D11Buffer* staging = nullptr;
        std::vector<float> out(8, -7.0f);
        if (D3D11Api_CreateBuffer(&desc, nullptr, &staging) != S_OK) return out;
        D3D11Api_CopyResource(staging, buffer->buffer);
        D3D11_MAPPED_SUBRESOURCE mapped;
        if (D3D11Api_Map(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
            std::memcpy(out.data(), mapped.pData, 32);
            D3D11Api_Unmap(staging, 0);
        }
        D3D11Api_BufferRelease(staging);
        return out;
    };
    // With dirty clear the update uploads nothing, and the device buffer still reads back 0.
    EXPECT_EQ(D3D11Gfx_ConstantBufferUpdate(buffer), 0);
    EXPECT_EQ(readBack()[0], 0.0f);
    buffer->dirty = 1;
    // The update uploads the CPU copy and clears dirty.
    EXPECT_EQ(D3D11Gfx_ConstantBufferUpdate(buffer), 0);
    EXPECT_EQ(buffer->dirty, 0);
    EXPECT_EQ(readBack(), std::vector<float>(values, values + 8));
    EXPECT_EQ(D3D11Gfx_ConstantBufferDelete(buffer), 0);
    EXPECT_EQ(D3D11ConstantBufferCount(), count);
    // Removing the head leaves filterPS at the head: the last standard buffer in the made list.
    EXPECT_EQ(D3D11ConstantBufferListHead(), standard.filterPS);

    EXPECT_EQ(D3D11Gfx_PlatformShutdown(), 0);
    // Shut-down empties the whole list and clears the standard pointers.
    EXPECT_EQ(D3D11ConstantBufferCount(), 0);
    EXPECT_EQ(D3D11StandardConstantsGet().common, nullptr);
    for (int kind = 0; kind < kD3D11LiveKindCount; ++kind)
        EXPECT_EQ(D3D11ApiGlobalsGet().liveCounts[kind], counts_[kind]) << "kind " << kind;
    const std::string log = folder_.ReadLog();
    for (const char* line : {"各種シェーダー用定数バッファの作成.... 成功\r\n",
                             "定数バッファのサイズは１６の倍数である必要があります\r\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

// What a loader thread's posted calls did, and on which threads the device saw them.
struct PostedJournal {
    std::atomic<int> done{0};
    HRESULT created = E_FAIL;
    int released = -1;
    int flushed = -1;
    std::vector<uint32_t> callThreads;  // written by the main thread only
    uint32_t worker = 0;
};
// Points at the test's journal only while the loader runs; both callbacks write through it.
PostedJournal* g_posted = nullptr;

// Call hook: records the id of the thread that made each hooked device call; the call's name is
// ignored here.
void NoteThread(const char*) {
    g_posted->callThreads.push_back(MxLib::OsThreadCurrentId());
}

// Runs on a loader thread, making every device call with the posting flag 1 so the call is handed
// to the main thread.
int PostedWork(ASYNC_LOAD_ITEM*) {
    // The worker's id, later checked against the main thread's.
    g_posted->worker = OsThreadCurrentId();
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = desc.Height = 4;
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    ID3D11Texture2D* texture = nullptr;
    g_posted->created = D3D11Api_CreateTexture2DAsync(&desc, nullptr, &texture, 1);
    const uint32_t texels[16] = {};
    // The row pitch is 16 bytes: 4 texels of 4 bytes each.
    D3D11Api_UpdateSubresourceAsync(texture, 0, nullptr, texels, 16, 0, 1);
    // The returned count is what remains after the release; 0 means the texture is gone.
    g_posted->released = int(D3D11Api_Texture2DReleaseAsync(texture, 1));
    g_posted->flushed = D3D11Gfx_VertexBatchFlush(-1, 1);
    // Set last, after every other field has been written.
    g_posted->done = 1;
    return 0;
}

// A loader thread's calls run on the main thread while it pumps, with the results a direct
// call gives, and the live counts kept.
TEST_F(D3D11DeviceTest, PostedCallsRunOnTheMainThread) {
    ASSERT_EQ(D3D11Gfx_PlatformStartup(), 0) << folder_.ReadLog();
    PostedJournal journal;
    g_posted = &journal;
    const uint32_t main = OsThreadCurrentId();
    // The main thread's id is given so posted calls can be run on it.
    ASSERT_EQ(AsyncLoadInit(main), 0);
    ASSERT_EQ(AsyncLoadSetup(2), 0);
    D3D11ApiCallHookSet(&NoteThread);
    // The item's function is run by a loader thread once the item is added.
    ASYNC_LOAD_ITEM* item = AsyncLoadItemAlloc(0);
    item->function = PostedWork;
    ASSERT_EQ(AsyncLoadAdd(item), 0);
    // Posted calls run only while the main thread pumps them, so the loop keeps pumping until done
    // or 20 seconds pass.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!journal.done && std::chrono::steady_clock::now() < deadline) {
        AsyncProcessMainThreadRequests();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The hook is removed before the workers close so no later call writes to the journal.
    D3D11ApiCallHookSet(nullptr);
    AsyncWorkersClose();
    AsyncLoadTerm();
    // Cleared before the checks so nothing writes through it after the journal goes out of scope.
    g_posted = nullptr;
    ASSERT_EQ(journal.done, 1);
    EXPECT_NE(journal.worker, main);
    EXPECT_EQ(journal.created, S_OK);
    EXPECT_EQ(journal.released, 0);
    EXPECT_EQ(journal.flushed, 0);              // posted like the calls: the device exists only for the main thread
    ASSERT_EQ(journal.callThreads.size(), 3u);  // the create, the update and the batch's map
    // Every hooked call, though asked for on the worker, ran on the main thread.
    for (uint32_t thread : journal.callThreads) EXPECT_EQ(thread, main);
    // Without the flag the call is made at once on the calling thread.
    ID3D11Buffer* buffer = nullptr;
    // A 16-byte default-usage constant buffer, made directly because the flag is 0.
    const D3D11_BUFFER_DESC desc{16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    EXPECT_EQ(D3D11Api_CreateBufferAsync(&desc, nullptr, &buffer, 0), S_OK);
    // The release with flag 0 returns the remaining count at once: 0.
    EXPECT_EQ(D3D11Api_BufferReleaseAsync(buffer, 0), 0u);
    EXPECT_EQ(D3D11Gfx_PlatformShutdown(), 0);
    for (int kind = 0; kind < kD3D11LiveKindCount; ++kind)
        EXPECT_EQ(D3D11ApiGlobalsGet().liveCounts[kind], counts_[kind]) << "kind " << kind;
}

// Builds only the device, without the platform start-up, and undoes each step in the reverse order
// at the end.
TEST_F(D3D11DeviceTest, MultisampleFitLowersTheCountToWhatTheFormatOffers) {
    ASSERT_EQ(D3D11Api_DllLoad(), 0);
    ASSERT_EQ(DxgiApi_DllLoad(1), 0);
    ASSERT_EQ(DxgiApi_FactoryCreate(1), 0);
    ASSERT_EQ(D3D11Gfx_AdapterEnumerate(), 0);
    ASSERT_EQ(D3D11Api_DeviceCreate(), 0);
    // One sample allows only quality 0, so the asked 5 is lowered to 0.
    UINT samples = 1, quality = 5;
    EXPECT_EQ(D3D11Api_MultisampleFit(DXGI_FORMAT_R8G8B8A8_UNORM, &samples, &quality, 0), 0);
    EXPECT_EQ(quality, 0u);
    // 4 samples of RGBA8 are required of every feature level 11 device.
    samples = 4, quality = 100;
    UINT levels = 0;
    // The device's own count of quality levels for 4 samples bounds what the fit may keep: 100
    // must come down to at most levels - 1.
    ASSERT_EQ(D3D11ApiGlobalsGet().device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 4, &levels), S_OK);
    EXPECT_EQ(D3D11Api_MultisampleFit(DXGI_FORMAT_R8G8B8A8_UNORM, &samples, &quality, 1), 0);
    EXPECT_EQ(samples, 4u);
    EXPECT_LE(quality, levels - 1);
    // A count the format never offers: lowered, or refused when strict.
    samples = 33, quality = 0;
    // With the strict flag an unoffered count fails with -1 and quality is set to 0.
    EXPECT_EQ(D3D11Api_MultisampleFit(DXGI_FORMAT_R8G8B8A8_UNORM, &samples, &quality, 1), -1);
    EXPECT_EQ(quality, 0u);
    samples = 33;
    // Without it the count is lowered to one the format offers: below 33 and at least the required
    // 4.
    EXPECT_EQ(D3D11Api_MultisampleFit(DXGI_FORMAT_R8G8B8A8_UNORM, &samples, &quality, 0), 0);
    EXPECT_LT(samples, 33u);
    EXPECT_GE(samples, 4u);
    D3D11Api_DeviceRelease();
    D3D11Api_DllFree();
    DxgiApi_DllFree(1);
}

}  // namespace d3d11_device_test
#endif
