// Graph filters on the Direct3D 9 device against the software filters: the same graph filtered
// both ways, the passes, constants and work graphs they take, and the filter shader code.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "mxlib/core/async_load.h"
#include "mxlib/core/handle.h"
#include "mxlib/core/library.h"
#include "mxlib/core/memory.h"
#include "mxlib/core/thread.h"
#include "mxlib/font/font_handle.h"
#include "mxlib/graphics/device_filter_pictures.h"
#include "mxlib/graphics/device_heap_once.h"
#include "mxlib/graphics/device_lost_texture_cases.h"
#include "mxlib/graphics/device_movie_check.h"
#include "mxlib/graphics/device_scale_cases.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_filter.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/light.h"
#include "mxlib/graphics/shader_handle.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "mxlib/graphics/texture_depth_state.h"
#include "support/source_folder.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_fixture.h"
// The back end's own headers follow the fixture's.
#include "mxlib/graphics/d3d9/d3d9_backend.h"
#include "mxlib/graphics/d3d9/d3d9_filter.h"
#include "mxlib/graphics/d3d9/d3d9_graph.h"
#include "mxlib/graphics/d3d9/d3d9_restore.h"
#include "mxlib/graphics/d3d9/d3d9_shader.h"
// After the back end's: the compiler interface.
#include <d3dcompiler.h>

namespace d3d9_filter_test {

using namespace MxLib;
using namespace DeviceFilterTest;
using TestSupport::D3D9Calls;

std::filesystem::path FilterFolder() {
    return std::filesystem::path(TestSupport::SourceFolder()) / "tools" / "d3d9_shaders" / "filters";
}

std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every filter source, assembled again by the system's assembler, gives the token stream kept
// beside it.
TEST(D3D9FilterCodeTest, TheSourcesAssembleToTheKeptTokenStreams) {
    HMODULE compiler = LoadLibraryW(L"d3dcompiler_47.dll");
    ASSERT_NE(compiler, nullptr);
    using Assemble = HRESULT(WINAPI*)(const void*, SIZE_T, const char*, const D3D_SHADER_MACRO*, ID3DInclude*, UINT,
                                      ID3DBlob**, ID3DBlob**);
    const auto assemble = reinterpret_cast<Assemble>(reinterpret_cast<void*>(GetProcAddress(compiler, "D3DAssemble")));
    ASSERT_NE(assemble, nullptr);
    int sources = 0;
    for (const auto& entry : std::filesystem::directory_iterator(FilterFolder())) {
        if (entry.path().extension() != ".asm") continue;
        ++sources;
        const std::vector<uint8_t> text = FileBytes(entry.path());
        ID3DBlob* code = nullptr;
        ID3DBlob* errors = nullptr;
        const std::string name = entry.path().filename().string();
        ASSERT_EQ(assemble(text.data(), text.size(), name.c_str(), nullptr, nullptr, 0, &code, &errors), S_OK)
            << name << ": " << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        const auto* bytes = static_cast<const uint8_t*>(code->GetBufferPointer());
        std::filesystem::path kept = entry.path();
        kept.replace_extension(".pso");
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + code->GetBufferSize()), FileBytes(kept)) << name;
        code->Release();
        if (errors) errors->Release();
    }
    FreeLibrary(compiler);
    EXPECT_EQ(sources, 107);
}

// Device calls of the run under way, by name.
int Calls(const char* method) {
    return D3D9Calls().Count(method);
}

class D3D9FilterTest : public TestSupport::D3D9NativeTest {
protected:
    void SetUp() override {
        Open(64, 48);
        if (HasFatalFailure() || IsSkipped()) return;
        savedSoft_ = MemImgState;
        savedLibrary_ = LibSystemStateGet();
        savedPlatform_ = GraphicsPlatformStateGet();
        GfxBackendSet(kGraphicsApiD3D9, &D3D9Gfx_BackendGet());
        GraphicsPlatformStateGet().direct3D11Forbidden = 1;
        LibSystemStateGet().initialised = 1;
        MainScreenSizeSet(40, 40);
        GraphicsStateGet().colorBits = 32;
        started_ = true;
        ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
        ASSERT_EQ(GraphicsApiType, kGraphicsApiD3D9);
        // No text here: the default font's cache graph, which a device rebuild deletes with the
        // font until its next use, would count among the graphs these tests count.
        FontSystemTerm();
        ASSERT_EQ(PixelShadersUsable(), 1);
        ASSERT_EQ(GfxFilterBackendCurrent(), &D3D9Filter_BackendGet());
        // The system-memory surfaces the transfers go through belong to the main thread.
        ASSERT_EQ(AsyncLoadInit(OsThreadCurrentId()), 0);
        asyncStarted_ = true;
    }
    void TearDown() override {
        if (asyncStarted_) AsyncLoadTerm();
        if (started_) {
            GraphicsTerminate();
            EXPECT_EQ(GfxFilterBackendCurrent(), nullptr);
            GraphicsApiType = kGraphicsApiSoftware;
            GfxFilterBackendSet(kGraphicsApiD3D9, nullptr);
            GfxBackendSet(kGraphicsApiD3D9, nullptr);
            GraphFilterCachesReset();
            LibSystemStateGet() = savedLibrary_;
            GraphicsPlatformStateGet() = savedPlatform_;
            MemImgState = savedSoft_;
        }
        D3D9NativeTest::TearDown();
    }

    // The picture filtered by `apply`: through the device, then through the software filters
    // (the device's filter bodies removed).
    // `before` is the graph as made (the transfer into the texture takes opaque black as the
    // transparent colour).
    void BothWays(const std::vector<uint32_t>& picture, int width, int height,
                  const std::function<int(HANDLE_ID)>& apply, std::vector<uint32_t>* hard, std::vector<uint32_t>* soft,
                  std::vector<uint32_t>* before = nullptr, bool drawable = true) {
        for (int device = 1; device >= 0; --device) {
            GfxFilterBackendSet(kGraphicsApiD3D9, device ? &D3D9Filter_BackendGet() : nullptr);
            const HANDLE_ID graph =
                drawable ? DrawableGraphOf(picture, width, height) : GraphOf(picture, width, height);
            ASSERT_GT(graph, 0) << folder_.ReadLog();
            if (before) *before = Pixels(graph, width, height);
            ASSERT_EQ(apply(graph), 0) << folder_.ReadLog();
            *(device ? hard : soft) = Pixels(graph, width, height);
            EXPECT_EQ(GraphDelete(graph), 0);
        }
        GfxFilterBackendSet(kGraphicsApiD3D9, &D3D9Filter_BackendGet());
    }

    bool started_ = false;
    bool asyncStarted_ = false;
    MEMIMG_STATE savedSoft_{};
    LIB_SYSTEM_STATE savedLibrary_{};
    GRAPHICS_PLATFORM_STATE savedPlatform_{};
};

struct FilterCase {
    const char* name;
    bool premultiplied;
    std::function<int(HANDLE_ID)> apply;
    bool identity = false;  // the filter leaves this picture as it was
    int tolerance = 1;      // the largest difference from the software filter
};

// How far the two-pass hue/saturation/brightness filter stands from the software filter: its
// first pass hands hue and saturation on in the destination's 8-bit channels, the hue in steps
// of 1536 / 255 of its 1/256 sixths (at most 3 off, which moves a channel by as much), the
// saturation in steps of 256 / 255 (a level more at most).
constexpr int kHsbStoredTolerance = 4;

// The blur of the last filter run as the device passes run it, on a picture in a texture
// `textureWidth` wide (past the picture the texels `beyond` gives), its work texture
// `workHeight` high, the last row pass 0 wrote repeated below it.
std::vector<uint32_t> DeviceBlur(const std::vector<uint32_t>& picture, int w, int h, int textureWidth, int workHeight,
                                 const std::function<uint32_t(int, int)>& beyond) {
    const GAUSS_WEIGHT_TABLE& t = GaussWeightTableGet();
    return GaussPassesModel(
        [&](int x, int y) { return x < w ? picture[size_t(y * w + x)] : beyond(x, y); }, textureWidth, w, h,
        workHeight, t.weights, t.size / 2, true);
}

// The filters the player's screen effects run, and the colour filters beside them, on a small
// picture: the device gives the software filter's bytes within one level (the shaders count in
// whole numbers held in floats), the two-pass hue filter within what its stored first pass
// loses. The blur and the level filter, which sample between texels, have tests of their own.
TEST_F(D3D9FilterTest, FiltersMatchTheSoftwareFilters) {
    const int hsbPma = kFilterPmaFirst + kFilterHsb - kFilterBrightClip;
    const FilterCase cases[] = {
        {"gauss none", false, [](HANDLE_ID g) { return GraphFilterApply(g, kFilterGauss, 16, 0); }, true},
        {"hsb", false, [](HANDLE_ID g) { return GraphFilterApply(g, kFilterHsb, 0, 60, 100, 30); }, false,
         kHsbStoredTolerance},
        {"hsb back", false, [](HANDLE_ID g) { return GraphFilterApply(g, kFilterHsb, 0, -150, -80, -60); },
         false, kHsbStoredTolerance},
        {"hsb lock", false, [](HANDLE_ID g) { return GraphFilterApply(g, kFilterHsb, 1, 200, -50, -40); }},
        {"hsb lock full", false, [](HANDLE_ID g) { return GraphFilterApply(g, kFilterHsb, 1, 360, 255, 255); }},
        {"hsb premultiplied", true, [&](HANDLE_ID g) { return GraphFilterApply(g, hsbPma, 0, 90, 60, 20); },
         false, kHsbStoredTolerance},
        {"hsb lock premultiplied", true, [&](HANDLE_ID g) { return GraphFilterApply(g, hsbPma, 1, 30, 40, -20); }},
        {"premultiply", false, [](HANDLE_ID g) { return GraphFilterApply(g, kFilterPremultipliedAlpha); }},
        {"unpremultiply", true, [](HANDLE_ID g) { return GraphFilterApply(g, kFilterInterpolatedAlpha); }},
        {"replacement", false,
         [](HANDLE_ID g) { return GraphFilterApply(g, kFilterReplacement, 0, 0, 0, 255, 10, 200, 30, 128); }},
        {"replacement premultiplied", true,
         [](HANDLE_ID g) {
             return GraphFilterApply(g, kFilterPmaFirst + kFilterReplacement - kFilterBrightClip, 0, 0, 0, 255, 10, 200,
                                     30, 128);
         }},
        {"two colour", false,
         [](HANDLE_ID g) { return GraphFilterApply(g, kFilterTwoColor, 100, 0x3080C0, 200, 0xE0F010, 90); }},
        {"two colour premultiplied", true,
         [](HANDLE_ID g) {
             return GraphFilterApply(g, kFilterPmaFirst + kFilterTwoColor - kFilterBrightClip, 160, 0x3080C0, 200,
                                     0xE0F010, 90);
         }},
        {"down scale 1", false, [](HANDLE_ID g) { return GraphFilterApply(g, kFilterDownScale, 1); }, true},
        {"down scale 2", false, [](HANDLE_ID g) { return GraphFilterApply(g, kFilterDownScale, 2); }},
        {"down scale 4", false, [](HANDLE_ID g) { return GraphFilterApply(g, kFilterDownScale, 4); }},
        {"down scale 8", false, [](HANDLE_ID g) { return GraphFilterApply(g, kFilterDownScale, 8); }},
        // Unfilled in place: what is clipped keeps the graph's own pixels.
        {"bright clip less", false, [](HANDLE_ID g) { return GraphFilterApply(g, kFilterBrightClip, 2, 128, 0); },
         true},
        {"bright clip greater filled", false,
         [](HANDLE_ID g) { return GraphFilterApply(g, kFilterBrightClip, 5, 100, 1, 0x20A040, 180); }},
        {"bright clip premultiplied", true,
         [](HANDLE_ID g) { return GraphFilterApply(g, kFilterPmaFirst, 2, 90, 1, 0x804020, 255); }},
        {"brightness scale", false, [](HANDLE_ID g) { return GraphFilterApply(g, kFilterBrightnessScale, 40, 200); }},
        {"brightness scale premultiplied", true,
         [](HANDLE_ID g) {
             return GraphFilterApply(g, kFilterPmaFirst + kFilterBrightnessScale - kFilterBrightClip, 0, 128);
         }},
        {"mono", false, [](HANDLE_ID g) { return GraphFilterApply(g, kFilterMono, -60, 90); }},
        {"mono plain", false, [](HANDLE_ID g) { return GraphFilterApply(g, kFilterMono, 0, 0); }},
        {"invert", false, [](HANDLE_ID g) { return GraphFilterApply(g, kFilterInvert); }},
        {"invert premultiplied", true,
         [](HANDLE_ID g) { return GraphFilterApply(g, kFilterPmaFirst + kFilterInvert - kFilterBrightClip); }},
    };
    constexpr int kW = 19, kH = 13;
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> hard, soft, before;
        BothWays(Picture(kW, kH, c.premultiplied), kW, kH, c.apply, &hard, &soft, &before);
        ASSERT_EQ(hard.size(), size_t(kW * kH));
        std::string where;
        EXPECT_LE(Worst(hard, soft, kW, &where), c.tolerance) << where;
        EXPECT_EQ(hard == before, c.identity)
            << std::hex << hard[5] << " " << soft[5] << " " << before[5] << " " << Picture(kW, kH, c.premultiplied)[5];
    }
}

// Filters from one graph into a rectangle of another, drawable or not: the destination outside
// the rectangle keeps what it held. (The blur, which reads past its rectangle what the textures
// hold there, has tests of its own.)
TEST_F(D3D9FilterTest, FiltersIntoAnotherGraphMatchTheSoftwareFilters) {
    constexpr int kW = 19, kH = 13;
    struct Case {
        const char* name;
        std::function<int(HANDLE_ID, HANDLE_ID)> apply;
        int tolerance = 1;
    };
    const Case cases[] = {
        {"hsb moved",
         [](HANDLE_ID s, HANDLE_ID d) {
             return GraphFilterRectToGraph(s, d, 0, 0, 12, 9, 6, 4, kFilterHsb, 0, 90, 60, 0);
         },
         kHsbStoredTolerance},
        {"bright clip less",
         [](HANDLE_ID s, HANDLE_ID d) {
             return GraphFilterRectToGraph(s, d, 2, 1, 15, 12, 3, 0, kFilterBrightClip, 2, 128, 0);
         }},
        {"down scale 2",
         [](HANDLE_ID s, HANDLE_ID d) {
             return GraphFilterRectToGraph(s, d, 1, 1, 18, 12, 4, 2, kFilterDownScale, 2);
         }},
        {"mono moved",
         [](HANDLE_ID s, HANDLE_ID d) { return GraphFilterRectToGraph(s, d, 2, 1, 15, 12, 3, 0, kFilterMono, 30, 0); }},
    };
    for (const Case& c : cases)
        for (int drawable = 0; drawable < 2; ++drawable) {
            SCOPED_TRACE(std::string(c.name) + (drawable ? " drawable" : ""));
            std::vector<uint32_t> results[2];
            for (int device = 1; device >= 0; --device) {
                GfxFilterBackendSet(kGraphicsApiD3D9, device ? &D3D9Filter_BackendGet() : nullptr);
                const HANDLE_ID source = GraphOf(Picture(kW, kH, false), kW, kH);
                ASSERT_GT(source, 0);
                const std::vector<uint32_t> background(size_t(kW * kH), 0xC0408020u);
                const HANDLE_ID destination =
                    drawable ? DrawableGraphOf(background, kW, kH) : GraphOf(background, kW, kH);
                ASSERT_GT(destination, 0);
                ASSERT_EQ(c.apply(source, destination), 0) << folder_.ReadLog();
                results[device] = Pixels(destination, kW, kH);
                EXPECT_EQ(GraphDelete(destination), 0);
                EXPECT_EQ(GraphDelete(source), 0);
            }
            GfxFilterBackendSet(kGraphicsApiD3D9, &D3D9Filter_BackendGet());
            std::string where;
            EXPECT_LE(Worst(results[1], results[0], kW, &where), c.tolerance) << where;
            EXPECT_EQ(results[1][0], 0xC0408020u);
        }
}

// A device of shader model 2 (vertex and pixel shader 2.x, not 3.0) keeps its base shaders, but
// the blur, hue, YUV, down-scale and blend shaders are 3.0 code it cannot make: there every
// filter gives the software filter's pixels, asks the device for no filter shader and logs no
// failure, and a movie still shows its frames. With shader model 3 the passes take the shaders
// again.
TEST_F(D3D9FilterTest, AShaderModel2DeviceRunsTheFiltersInSoftware) {
    D3D9GfxState& caps = D3D9GfxStateGet();
    ASSERT_TRUE(caps.vertexShader20 && caps.pixelShader20 && caps.pixelShader30);
    caps.vertexShader30 = caps.pixelShader30 = 0;
    D3D9Gfx_BaseShadersCreate();
    ASSERT_EQ(GraphicsStateGet().shadersUsable, 1) << folder_.ReadLog();
    EXPECT_EQ(PixelShadersUsable(), 0);

    constexpr int kW = 19, kH = 13;
    std::vector<uint32_t> other = Picture(kW, kH, false);
    std::reverse(other.begin(), other.end());
    const auto blend = [&](HANDLE_ID g, int kind) {
        const HANDLE_ID b = DrawableGraphOf(other, kW, kH);
        EXPECT_GT(b, 0);
        const int result = GraphBlendApply(g, b, 200, kind);
        EXPECT_EQ(GraphDelete(b), 0);
        return result;
    };
    const auto moved = [&](HANDLE_ID g, int kind, int a, int b, int c, int d) {
        const HANDLE_ID source = GraphOf(other, kW, kH);
        EXPECT_GT(source, 0);
        const int result = GraphFilterRectToGraph(source, g, 1, 2, 15, 12, 4, 1, kind, a, b, c, d);
        EXPECT_EQ(GraphDelete(source), 0);
        return result;
    };
    const struct {
        const char* name;
        std::function<int(HANDLE_ID)> apply;
    } cases[] = {
        {"blur 16", [](HANDLE_ID g) { return GraphFilterApply(g, kFilterGauss, 16, 150); }},
        {"blur 8", [](HANDLE_ID g) { return GraphFilterApply(g, kFilterGauss, 8, 400); }},
        {"blur 32", [](HANDLE_ID g) { return GraphFilterApply(g, kFilterGauss, 32, 900); }},
        {"hsb", [](HANDLE_ID g) { return GraphFilterApply(g, kFilterHsb, 0, 60, 100, 30); }},
        {"hsb lock", [](HANDLE_ID g) { return GraphFilterApply(g, kFilterHsb, 1, 200, -50, -40); }},
        {"hsb moved", [&](HANDLE_ID g) { return moved(g, kFilterHsb, 0, 90, 60, 0); }},
        {"invert", [](HANDLE_ID g) { return GraphFilterApply(g, kFilterInvert); }},
        {"level", [](HANDLE_ID g) { return GraphFilterApply(g, kFilterLevel, 20, 230, 160, 10, 250); }},
        {"mono", [](HANDLE_ID g) { return GraphFilterApply(g, kFilterMono, -60, 90); }},
        {"brightness scale", [](HANDLE_ID g) { return GraphFilterApply(g, kFilterBrightnessScale, 40, 200); }},
        {"down scale 2", [](HANDLE_ID g) { return GraphFilterApply(g, kFilterDownScale, 2); }},
        {"blend multiply", [&](HANDLE_ID g) { return blend(g, kBlendMultiply); }},
        {"blend overlay", [&](HANDLE_ID g) { return blend(g, kBlendOverlay); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        D3D9Calls().calls.clear();
        std::vector<uint32_t> device, soft, before;
        BothWays(Picture(kW, kH, false), kW, kH, c.apply, &device, &soft, &before);
        EXPECT_EQ(Calls("CreatePixelShader"), 0);
        EXPECT_EQ(device, soft);
        EXPECT_NE(soft, before);
    }
    // A movie's planes are combined by the software conversion.
    D3D9Calls().calls.clear();
    DeviceMovieTest::MovieShowsTheFullRangeConversion();
    EXPECT_EQ(Calls("CreatePixelShader"), 0);
    const std::string log = folder_.ReadLog();
    EXPECT_EQ(log.find("フィルター用シェーダーの作成に失敗しました"), std::string::npos) << log;
    EXPECT_EQ(log.find("ピクセルシェーダーの作成に失敗しました"), std::string::npos) << log;

    caps.vertexShader30 = caps.pixelShader30 = 1;
    D3D9Gfx_BaseShadersCreate();
    ASSERT_EQ(PixelShadersUsable(), 1);
    const HANDLE_ID graph = DrawableGraphOf(Picture(kW, kH, false), kW, kH);
    ASSERT_GT(graph, 0);
    D3D9Calls().calls.clear();
    EXPECT_EQ(GraphFilterApply(graph, kFilterGauss, 16, 150), 0) << folder_.ReadLog();
    EXPECT_EQ(Calls("CreatePixelShader"), 1);
    EXPECT_EQ(GraphDelete(graph), 0);
}

// The pixel constants of set 1, rows 0-20, at each device draw.
std::vector<std::vector<float>> g_rowsAtDraws;

HRESULT RecordRows(const char* method) {
    if (std::strcmp(method, "DrawPrimitiveUP") == 0) {
        const auto* rows =
            reinterpret_cast<const float*>(D3D9ShaderConstantManagerGet().areas[kD3D9ConstPixelFloat][1].values);
        g_rowsAtDraws.emplace_back(rows, rows + 21 * 4);
    }
    return TestSupport::D3D9RecordCall(method);
}

// `run` with the device's draws of it recorded (on the device's run only).
int RecordingRows(const std::function<int()>& run) {
    if (!GfxFilterBackendCurrent()) return run();
    g_rowsAtDraws.clear();
    D3D9ApiCallHookSet(&RecordRows);
    const int result = run();
    D3D9ApiCallHookSet(&TestSupport::D3D9RecordCall);
    return result;
}

// The blur on the device: pass 0 across, each weight after the first on the two bilinear samples
// halfway between its pair of pixels, the last row pass 0 wrote then repeated below the
// rectangle to the bottom of its texture, pass 1 down. Its constants: c0 the source texture's
// size, c1-c4 the 16 weights, c5-c20 the offsets 0, 1.5, 3.5, ... 29.5 texels over the texture's
// width on pass 0 and its height on pass 1. (Here the texture's edges are the picture's, where
// the sampler repeats what the software blur repeats; a gathered part shows where they part.)
TEST_F(D3D9FilterTest, TheBlurSamplesPixelPairsAndRepeatsTheLastWrittenRow) {
    // As wide as its texture: past the picture the sampler repeats its edge.
    constexpr int kW = 32, kH = 13;
    const std::vector<uint32_t> picture = Picture(kW, kH, false);
    int textureWidth = 0, textureHeight = 0;
    ASSERT_TRUE(DrawableTextureSize(picture, kW, kH, &textureWidth, &textureHeight));
    ASSERT_EQ(textureWidth, kW);
    const int workHeight = PowerOfTwo(textureHeight);
    struct Case {
        int size, strength;
    };
    for (const Case& c : {Case{8, 150}, Case{16, 400}, Case{32, 1000}}) {
        SCOPED_TRACE(c.size);
        std::vector<uint32_t> hard, soft;
        BothWays(
            picture, kW, kH,
            [&](HANDLE_ID g) {
                return RecordingRows([&] { return GraphFilterApply(g, kFilterGauss, c.size, c.strength); });
            },
            &hard, &soft);
        const std::vector<uint32_t> expected =
            DeviceBlur(picture, kW, kH, kW, workHeight, [](int, int) { return 0u; });
        std::string where;
        EXPECT_LE(Worst(hard, expected, kW, &where), kBlurTolerance) << where;
        // Pass 0's work graph (slot 0, the source texture's size) below the rectangle: its last row.
        const std::vector<uint32_t> work =
            Pixels(D3D9Filter_WorkTextureGet(0, 32, kW, textureHeight, 0), kW, workHeight);
        ASSERT_EQ(work.size(), size_t(kW * workHeight));
        ASSERT_GT(workHeight, kH);
        for (int y = kH; y < workHeight; ++y)
            for (int x = 0; x < kW; ++x)
                EXPECT_EQ(work[size_t(y * kW + x)], work[size_t((kH - 1) * kW + x)]) << x << ", " << y;
        // Pass 0, the repeated row, pass 1.
        ASSERT_EQ(g_rowsAtDraws.size(), 3u);
        const GAUSS_WEIGHT_TABLE& t = GaussWeightTableGet();
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass);
            const std::vector<float>& rows = g_rowsAtDraws[size_t(pass * 2)];
            // The source texture: the graph's, then the work graph's.
            EXPECT_EQ(rows[0], float(kW));
            EXPECT_EQ(rows[1], float(pass == 0 ? textureHeight : workHeight));
            for (int i = 0; i < 16; ++i) EXPECT_EQ(rows[size_t(4 + i)], t.weights[i]) << i;
            for (int i = 0; i < 16; ++i) {
                const float texels = i == 0 ? 0.0f : float(2 * i) - 0.5f;
                EXPECT_EQ(rows[size_t(4 * (5 + i))], pass == 0 ? texels / float(kW) : 0.0f) << i;
                EXPECT_EQ(rows[size_t(4 * (5 + i) + 1)], pass == 0 ? 0.0f : texels / float(workHeight)) << i;
            }
        }
    }
}

// The level filter on the device: each straight channel's place in the input range, (c - min) /
// (max - min) limited to 0-1, is read from the front end's gamma table graph between its texels
// (255 x the place, bilinearly), then spread over the output range: output min + curve x (output
// max - output min). Its constants are (min, 1 / (max - min), output min, output max); an empty
// input range is a step: below its minimum the curve's start, from the minimum on its end.
TEST_F(D3D9FilterTest, TheLevelFilterReadsTheGammaGraphBetweenItsTexels) {
    constexpr int kW = 19, kH = 13;
    for (const LevelCase& c : kLevelCases) {
        SCOPED_TRACE(c.name);
        const int kind = c.premultiplied ? kFilterPmaFirst + kFilterLevel - kFilterBrightClip : kFilterLevel;
        const std::vector<uint32_t> picture = Picture(kW, kH, c.premultiplied);
        std::vector<uint32_t> hard, soft, before;
        BothWays(
            picture, kW, kH,
            [&](HANDLE_ID g) {
                return RecordingRows([&] { return GraphFilterApply(g, kind, c.min, c.max, c.gamma, c.outMin, c.outMax); });
            },
            &hard, &soft, &before);
        const std::vector<uint32_t> expected =
            LevelModel(before, c.premultiplied, c.min, c.max, c.gamma, c.outMin, c.outMax);
        std::string where;
        EXPECT_LE(Worst(hard, expected, kW, &where), 1) << where;
        if (c.min == 30) {
            EXPECT_GT(Worst(soft, expected, kW, &where), 1) << "the software filter's own table";
        }
        // A step reads only the curve's ends, so the device gives the software filter's pixels,
        // the minimum itself included.
        if (c.min == c.max) {
            EXPECT_LE(Worst(hard, soft, kW, &where), 1) << where;
        }
        ASSERT_FALSE(g_rowsAtDraws.empty());
        const std::vector<float>& rows = g_rowsAtDraws[0];
        EXPECT_EQ(std::vector<float>(rows.begin(), rows.begin() + 4),
                  LevelConstantsOf(LevelLimitsOf(c.min, c.max, c.outMin, c.outMax)));
    }
}

// The level filter's gamma curve reaches the device as the front end's 256 x 1 graph, each texel
// the curve's value T[i] = trunc(PowFloat(i / 255, 1 / gamma) x 255) in every colour channel;
// the graph is remade only when the gamma moves (by more than 0.0001), and made again after it
// is deleted.
TEST_F(D3D9FilterTest, TheLevelPassHasTheFrontEndsGammaTableGraph) {
    const HANDLE_ID graph = DrawableGraphOf(Picture(8, 4, false), 8, 4);
    ASSERT_GT(graph, 0);
    auto expectCurve = [&](HANDLE_ID gamma, float g) {
        const std::vector<uint32_t> got = Pixels(gamma, 256, 1);
        ASSERT_EQ(got.size(), 256u);
        for (int i = 0; i < 256; ++i) {
            const float v = PowFloat(float(i) / 255.0f, 1.0f / g) * 255.0f;
            const uint32_t t = uint32_t(v > 255.0f ? 255 : std::min(255, int(v)));
            EXPECT_EQ(got[size_t(i)] & 0xFFFFFFu, t << 16 | t << 8 | t) << i;
        }
    };
    EXPECT_EQ(LevelGammaGraphGet(), -1);
    ASSERT_EQ(GraphFilterApply(graph, kFilterLevel, 0, 255, 160, 0, 255), 0) << folder_.ReadLog();
    const HANDLE_ID made = LevelGammaGraphGet();
    ASSERT_GT(made, 0);
    int w = 0, h = 0;
    ASSERT_EQ(GraphSizeGet(made, &w, &h), 0);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 1);
    expectCurve(made, 1.6f);
    // At the gamma it holds the graph is left as it is (a texel marked here stays marked); at
    // another it is rebuilt.
    BASEIMAGE mark{};
    ASSERT_EQ(BaseImageCreateXrgb8(1, 1, &mark), 0);
    std::memset(mark.pixels, 77, 4);
    ASSERT_GE(BitmapOrImageToGraphBlt(&mark, nullptr, 0, 0, made), 0);
    BaseImageRelease(&mark);
    ASSERT_EQ(GraphFilterApply(graph, kFilterLevel, 0, 255, 160, 0, 255), 0);
    EXPECT_EQ(LevelGammaGraphGet(), made);
    EXPECT_EQ(Pixels(made, 1, 1).at(0) & 0xFFFFFFu, 0x4D4D4Du);
    ASSERT_EQ(GraphFilterApply(graph, kFilterLevel, 0, 255, 250, 0, 255), 0);
    EXPECT_EQ(LevelGammaGraphGet(), made);
    expectCurve(made, 2.5f);
    // Deleted, it is made again for the next pass.
    ASSERT_EQ(GraphDelete(made), 0);
    EXPECT_EQ(LevelGammaGraphGet(), -1);
    ASSERT_EQ(GraphFilterApply(graph, kFilterLevel, 0, 255, 250, 0, 255), 0);
    ASSERT_GT(LevelGammaGraphGet(), 0);
    expectCurve(LevelGammaGraphGet(), 2.5f);
    EXPECT_EQ(GraphDelete(graph), 0);
}

// The gradient map, straight and premultiplied, forwards and reversed, with opaque black among
// the gradient's entries.
TEST_F(D3D9FilterTest, GradientMapsMatchTheSoftwareMap) {
    constexpr int kW = 19, kH = 13, kGradient = 37;
    std::vector<uint32_t> gradient;
    for (int i = 0; i < kGradient; ++i)
        gradient.push_back(i % 9 == 4 ? 0xFF000000u
                                      : uint32_t(40 + i * 5) << 24 | uint32_t(i * 7) << 16 |
                                            uint32_t(255 - i * 6) << 8 | uint32_t(i * 13 % 256));
    for (int kind : {int(kFilterGradientMap), kFilterPmaFirst + kFilterGradientMap - kFilterBrightClip})
        for (int reverse : {0, 1}) {
            SCOPED_TRACE("kind " + std::to_string(kind) + " reverse " + std::to_string(reverse));
            const bool premultiplied = kind != kFilterGradientMap;
            std::vector<uint32_t> hard, soft, before;
            BothWays(
                Picture(kW, kH, premultiplied), kW, kH,
                [&](HANDLE_ID g) {
                    const HANDLE_ID map = DrawableGraphOf(gradient, kGradient, 1);
                    EXPECT_GT(map, 0);
                    const int result = GraphFilterApply(g, kind, map, reverse);
                    EXPECT_EQ(GraphDelete(map), 0);
                    return result;
                },
                &hard, &soft, &before);
            std::string where;
            EXPECT_LE(Worst(hard, soft, kW, &where), 1) << where;
            EXPECT_NE(hard, before);
        }
}

// The gradient's texture as it stands, top row, as 0xAARRGGBB.
std::vector<uint32_t> TextureRow(HANDLE_ID graph, int width) {
    const GRAPH_RECORD* record = GraphRecordGet(graph, 0);
    IDirect3DSurface9* face = D3D9Gfx_PieceTextureGet(&record->orig->pieces[0])->surfaces[0];
    IDirect3DSurface9* memory = nullptr;
    std::vector<uint32_t> row;
    D3DSURFACE_DESC desc;
    if (!face || FAILED(face->GetDesc(&desc)) ||
        D3D9Api_CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &memory,
                                            nullptr) != S_OK)
        return row;
    D3DLOCKED_RECT locked;
    if (D3D9Api_GetRenderTargetData(face, memory) == S_OK && SUCCEEDED(memory->LockRect(&locked, nullptr, 0))) {
        const auto* pixels = static_cast<const uint32_t*>(locked.pBits);
        row.assign(pixels, pixels + width);
        memory->UnlockRect();
    }
    memory->Release();
    return row;
}

// A gradient drawn into as the current draw screen holds its pixels in its multisampled target:
// the run resolves them into its texture first, and maps as it does once the draw screen has
// moved away.
TEST_F(D3D9FilterTest, AGradientThatIsTheDrawScreenIsResolvedFirst) {
    constexpr int kW = 11, kH = 5, kGradient = 16;
    std::vector<uint32_t> colours;
    for (int i = 0; i < kGradient; ++i) colours.push_back(0xFF000000u | uint32_t(i * 16) << 16 | uint32_t(200 - i * 9));
    for (int kind : {int(kFilterGradientMap), kFilterPmaFirst + kFilterGradientMap - kFilterBrightClip}) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        std::vector<uint32_t> results[2];
        for (const bool moveAway : {true, false}) {
            GRAPH_CREATE_PARAMS params{};
            ScreenCreateParamsInit(&params, 32, 1);
            params.words[kCreateMultiSample] = 4;
            const HANDLE_ID gradient = GraphCreateBlankWithParams(&params, kGradient, 1, 0, 0, 0, 0, nullptr);
            ASSERT_GT(gradient, 0) << folder_.ReadLog();
            if (!D3D9Gfx_PieceTextureGet(&GraphRecordGet(gradient, 0)->orig->pieces[0])->multisample) {
                GraphDelete(gradient);
                GTEST_SKIP() << "the device has no multisampled target";
            }
            const HANDLE_ID paint = GraphOf(colours, kGradient, 1);
            const HANDLE_ID graph = DrawableGraphOf(Picture(kW, kH, kind != kFilterGradientMap), kW, kH);
            ASSERT_GT(paint, 0);
            ASSERT_GT(graph, 0);
            ASSERT_EQ(DrawScreenSet(gradient), 0);
            ASSERT_EQ(GraphDraw(0, 0, paint, 0), 0);
            if (moveAway) {
                ASSERT_EQ(DrawScreenSet(-2), 0);
            }
            ASSERT_EQ(GraphFilterApply(graph, kind, gradient, 0), 0) << folder_.ReadLog();
            EXPECT_EQ(TextureRow(gradient, kGradient), colours);
            ASSERT_EQ(DrawScreenSet(-2), 0);
            results[moveAway ? 0 : 1] = Pixels(graph, kW, kH);
            EXPECT_EQ(GraphDelete(graph), 0);
            EXPECT_EQ(GraphDelete(paint), 0);
            EXPECT_EQ(GraphDelete(gradient), 0);
        }
        ASSERT_EQ(results[0].size(), size_t(kW * kH));
        EXPECT_NE(std::count(results[0].begin(), results[0].end(), 0u), kW * kH);
        EXPECT_EQ(results[1], results[0]);
    }
}

// A filter written into a multisampled graph lands in its multisampled target; the graph is then
// drawn as it holds that result, as a graph without samples would be.
TEST_F(D3D9FilterTest, AFilterIntoAMultisampledGraphIsWhatItThenDraws) {
    constexpr int kW = 13, kH = 7;
    std::vector<uint32_t> drawn[2];
    for (const int samples : {0, 4}) {
        GRAPH_CREATE_PARAMS params{};
        ScreenCreateParamsInit(&params, 32, 1);
        params.words[kCreateMultiSample] = samples;
        const HANDLE_ID target = GraphCreateBlankWithParams(&params, kW, kH, 0, 0, 0, 0, nullptr);
        ASSERT_GT(target, 0) << folder_.ReadLog();
        if (samples && !D3D9Gfx_PieceTextureGet(&GraphRecordGet(target, 0)->orig->pieces[0])->multisample) {
            GraphDelete(target);
            GTEST_SKIP() << "the device has no multisampled target";
        }
        const HANDLE_ID source = GraphOf(Picture(kW, kH, false), kW, kH);
        const HANDLE_ID shown = DrawableGraphOf(std::vector<uint32_t>(size_t(kW * kH), 0xFF000000u), kW, kH);
        ASSERT_GT(source, 0);
        ASSERT_GT(shown, 0);
        ASSERT_EQ(GraphFilterToGraph(source, target, kFilterInvert), 0) << folder_.ReadLog();
        ASSERT_EQ(DrawScreenSet(shown), 0);
        ASSERT_EQ(GraphDraw(0, 0, target, 0), 0);
        ASSERT_EQ(DrawScreenSet(-2), 0);
        drawn[samples ? 1 : 0] = Pixels(shown, kW, kH);
        EXPECT_EQ(GraphDelete(shown), 0);
        EXPECT_EQ(GraphDelete(source), 0);
        EXPECT_EQ(GraphDelete(target), 0);
    }
    EXPECT_NE(drawn[0], std::vector<uint32_t>(size_t(kW * kH), 0xFF000000u));
    EXPECT_EQ(drawn[1], drawn[0]);
}

// A multisampled draw screen holds what was drawn in its multisampled target: a filter that
// reads it, as its source or as the blend graph, sees those pixels, as it does once the draw
// screen has moved away.
TEST_F(D3D9FilterTest, AMultisampledDrawScreenIsResolvedBeforeAPassReadsIt) {
    constexpr int kW = 13, kH = 7;
    const std::vector<uint32_t> background(size_t(kW * kH), 0x80204060u);
    struct Case {
        const char* name;
        std::function<int(HANDLE_ID, HANDLE_ID)> apply;
    };
    const Case cases[] = {
        {"source", [](HANDLE_ID screen, HANDLE_ID other) { return GraphFilterToGraph(screen, other, kFilterInvert); }},
        {"blend graph",
         [](HANDLE_ID screen, HANDLE_ID other) { return GraphBlendApply(other, screen, 255, kBlendNormal); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> results[2];
        for (const bool moveAway : {true, false}) {
            GRAPH_CREATE_PARAMS params{};
            ScreenCreateParamsInit(&params, 32, 1);
            params.words[kCreateMultiSample] = 4;
            const HANDLE_ID screen = GraphCreateBlankWithParams(&params, kW, kH, 0, 0, 0, 0, nullptr);
            ASSERT_GT(screen, 0) << folder_.ReadLog();
            if (!D3D9Gfx_PieceTextureGet(&GraphRecordGet(screen, 0)->orig->pieces[0])->multisample) {
                GraphDelete(screen);
                GTEST_SKIP() << "the device has no multisampled target";
            }
            const HANDLE_ID paint = GraphOf(Picture(kW, kH, false), kW, kH);
            const HANDLE_ID other = DrawableGraphOf(background, kW, kH);
            ASSERT_GT(paint, 0);
            ASSERT_GT(other, 0);
            ASSERT_EQ(DrawScreenSet(screen), 0);
            ASSERT_EQ(GraphDraw(0, 0, paint, 0), 0);
            if (moveAway) {
                ASSERT_EQ(DrawScreenSet(-2), 0);
            }
            ASSERT_EQ(c.apply(screen, other), 0) << folder_.ReadLog();
            ASSERT_EQ(DrawScreenSet(-2), 0);
            results[moveAway ? 0 : 1] = Pixels(other, kW, kH);
            EXPECT_EQ(GraphDelete(other), 0);
            EXPECT_EQ(GraphDelete(paint), 0);
            EXPECT_EQ(GraphDelete(screen), 0);
        }
        ASSERT_EQ(results[0].size(), size_t(kW * kH));
        EXPECT_NE(results[0], background);
        EXPECT_EQ(results[1], results[0]);
    }
}

// Every blend kind, straight and premultiplied, at two ratios: the device gives the software
// blend's bytes within one level (the alpha-channel kinds' sums pass 2^24; soft light takes its
// power in floats).
TEST_F(D3D9FilterTest, BlendsMatchTheSoftwareBlends) {
    constexpr int kW = 17, kH = 11;
    for (int kind = 0; kind <= kBlendKindLast; ++kind) {
        if (kind % kBlendPmaFirst == kBlendRgbaMix) continue;
        const bool premultiplied = kind >= kBlendPmaFirst;
        // The blend picture: the source picture turned around, with alphas of its own.
        std::vector<uint32_t> other = Picture(kW, kH, premultiplied);
        std::reverse(other.begin(), other.end());
        for (size_t i = 0; i < other.size(); i += 3) other[i] = (other[i] & 0x00FFFFFFu) | 0xFF000000u;
        for (int ratio : {255, 140}) {
            SCOPED_TRACE("kind " + std::to_string(kind) + " ratio " + std::to_string(ratio));
            std::vector<uint32_t> hard, soft, before;
            BothWays(
                Picture(kW, kH, premultiplied), kW, kH,
                [&](HANDLE_ID g) {
                    const HANDLE_ID blend = DrawableGraphOf(other, kW, kH);
                    EXPECT_GT(blend, 0);
                    const int result = GraphBlendApply(g, blend, ratio, kind);
                    EXPECT_EQ(GraphDelete(blend), 0);
                    return result;
                },
                &hard, &soft, &before);
            std::string where;
            EXPECT_LE(Worst(hard, soft, kW, &where), 1) << where;
            EXPECT_NE(hard, before);
        }
    }
}

// The channel mix: selectors of the source, of the blend graph, mixed, and out of range.
TEST_F(D3D9FilterTest, ChannelMixesMatchTheSoftwareMix) {
    constexpr int kW = 13, kH = 7;
    std::vector<uint32_t> other = Picture(kW, kH, false);
    std::reverse(other.begin(), other.end());
    const int selectors[][4] = {{4, 5, 6, 7}, {0, 0, 0, 7}, {2, 1, 0, 3}, {3, 8, 4, -1}, {6, 6, 6, 1}};
    for (int kind : {int(kBlendRgbaMix), kBlendPmaFirst + kBlendRgbaMix})
        for (const auto& sel : selectors) {
            SCOPED_TRACE("kind " + std::to_string(kind) + " selectors " + std::to_string(sel[0]) +
                         std::to_string(sel[1]) + std::to_string(sel[2]) + std::to_string(sel[3]));
            std::vector<uint32_t> hard, soft, before;
            BothWays(
                Picture(kW, kH, false), kW, kH,
                [&](HANDLE_ID g) {
                    const HANDLE_ID blend = DrawableGraphOf(other, kW, kH);
                    EXPECT_GT(blend, 0);
                    const int result = GraphBlendApply(g, blend, 255, kind, sel[0], sel[1], sel[2], sel[3]);
                    EXPECT_EQ(GraphDelete(blend), 0);
                    return result;
                },
                &hard, &soft, &before);
            std::string where;
            EXPECT_EQ(Worst(hard, soft, kW, &where), 0) << where;
            EXPECT_NE(hard, before);
        }
}

// The device's pixel shader at the last draw, as its token stream.
std::vector<uint8_t> g_drawnShader;
HRESULT NoteShaderAtDraw(const char* method) {
    if (std::strcmp(method, "DrawPrimitiveUP") == 0) {
        g_drawnShader.clear();
        if (IDirect3DPixelShader9* shader = D3D9DeviceStateGet().pixelShader) {
            UINT size = 0;
            shader->GetFunction(nullptr, &size);
            g_drawnShader.resize(size);
            shader->GetFunction(g_drawnShader.data(), &size);
        }
    }
    return TestSupport::D3D9RecordCall(method);
}

#include "mxlib/graphics/d3d9/d3d9_rgba_mix_code.inc"

std::vector<uint8_t> IndexedMixCode(int index) {
    D3D11ShaderCode entries[kD3D9RgbaMixCodeCount] = {};
    uint8_t* code = D3D11Gfx_ShaderCodeBlockExpand(D3D11Gfx_EmbeddedTextDecode(kD3D9RgbaMixCodeText),
                                                   kD3D9RgbaMixCodeCount, entries);
    const auto* bytes = static_cast<const uint8_t*>(entries[index].code);
    std::vector<uint8_t> out(bytes, bytes + (bytes ? entries[index].size : 0));
    MX_FREE(code);
    return out;
}

// Channel picks against NumPy's, each through the shader made for its picks: an indexed shader
// for four picks of one graph (the graphs swapped for the blend graph's), a named one for one
// channel or red, green and blue of one graph with the other's alpha, the general one else.
TEST_F(D3D9FilterTest, ChannelPicksTakeTheirShadersAndMatchNumPy) {
    const std::vector<uint32_t> source(kChannelMixSource, kChannelMixSource + kChannelMixWidth * kChannelMixHeight);
    const std::vector<uint32_t> blend(kChannelMixBlend, kChannelMixBlend + kChannelMixWidth * kChannelMixHeight);
    const auto indexed = [](int r, int g, int b, int a, int pma) {
        return IndexedMixCode(pma + 2 * (a + 4 * (b + 4 * (g + 4 * r))));
    };
    const auto named = [](const char* name) { return FileBytes(FilterFolder() / name); };
    for (int pma = 0; pma < 2; ++pma) {
        const std::vector<uint8_t> expected[] = {
            indexed(2, 1, 0, 3, pma),
            indexed(0, 1, 2, 3, pma),
            indexed(3, 0, 2, 1, pma),
            named(pma ? "RGBAMix_SRSRSRBA_PMA.pso" : "RGBAMix_SRSRSRBA.pso"),
            named(pma ? "RGBAMix_SBSBSBBG_PMA.pso" : "RGBAMix_SBSBSBBG.pso"),
            named(pma ? "RGBAMix_SRSGSBBR_PMA.pso" : "RGBAMix_SRSGSBBR.pso"),
            named(pma ? "RGBAMix_SRSGSBBA_PMA.pso" : "RGBAMix_SRSGSBBA.pso"),
            named(pma ? "RGBAMix_Base_PMA.pso" : "RGBAMix_Base.pso"),
        };
        ASSERT_EQ(std::size(expected), std::size(kChannelMixOracleCases));
        for (size_t n = 0; n < std::size(kChannelMixOracleCases); ++n) {
            const ChannelMixOracleCase& c = kChannelMixOracleCases[n];
            SCOPED_TRACE("pma " + std::to_string(pma) + " selectors " + std::to_string(c.selectors[0]) +
                         std::to_string(c.selectors[1]) + std::to_string(c.selectors[2]) +
                         std::to_string(c.selectors[3]));
            ASSERT_FALSE(expected[n].empty());
            const HANDLE_ID graph = DrawableGraphOf(source, kChannelMixWidth, kChannelMixHeight);
            const HANDLE_ID other = DrawableGraphOf(blend, kChannelMixWidth, kChannelMixHeight);
            ASSERT_GT(graph, 0);
            ASSERT_GT(other, 0);
            ASSERT_EQ(Pixels(graph, kChannelMixWidth, kChannelMixHeight), source);
            ASSERT_EQ(Pixels(other, kChannelMixWidth, kChannelMixHeight), blend);
            g_drawnShader.clear();
            D3D9ApiCallHookSet(&NoteShaderAtDraw);
            const int result = GraphBlendApply(graph, other, 255, pma ? kBlendPmaFirst + kBlendRgbaMix : kBlendRgbaMix,
                                               c.selectors[0], c.selectors[1], c.selectors[2], c.selectors[3]);
            D3D9ApiCallHookSet(&TestSupport::D3D9RecordCall);
            EXPECT_EQ(result, 0) << folder_.ReadLog();
            EXPECT_EQ(g_drawnShader, expected[n]);
            EXPECT_EQ(Pixels(graph, kChannelMixWidth, kChannelMixHeight),
                      std::vector<uint32_t>(c.expected, c.expected + kChannelMixWidth * kChannelMixHeight));
            EXPECT_EQ(GraphDelete(other), 0);
            EXPECT_EQ(GraphDelete(graph), 0);
        }
    }
    // Graphs of different sizes never line up: the general shader, whatever the picks.
    const HANDLE_ID graph = DrawableGraphOf(source, kChannelMixWidth, kChannelMixHeight);
    const HANDLE_ID wider = DrawableGraphOf(Picture(kChannelMixWidth + 1, kChannelMixHeight, false),
                                            kChannelMixWidth + 1, kChannelMixHeight);
    D3D9ApiCallHookSet(&NoteShaderAtDraw);
    EXPECT_EQ(GraphBlendApply(graph, wider, 255, kBlendRgbaMix, 2, 1, 0, 3), 0);
    D3D9ApiCallHookSet(&TestSupport::D3D9RecordCall);
    EXPECT_EQ(g_drawnShader, named("RGBAMix_Base.pso"));
    EXPECT_EQ(GraphDelete(wider), 0);
    EXPECT_EQ(GraphDelete(graph), 0);
}

// YUV to RGB with a chroma graph of each layout, and the alpha taken from the right halves of a
// double-width picture: the software conversion's bytes.
TEST_F(D3D9FilterTest, YuvToRgbMatchesTheSoftwareConversion) {
    struct Case {
        int width, height, uvWidth, uvHeight, kind;
    };
    const Case cases[] = {
        {16, 10, 8, 5, kFilterYuvToRgbYuv},   {15, 9, 7, 4, kFilterYuvToRgbYuv},
        {16, 10, 16, 10, kFilterYuvToRgbYuv}, {16, 10, 8, 10, kFilterYuvToRgbYuv},
        {16, 10, 4, 10, kFilterYuvToRgbYuv},  {24, 10, 12, 5, kFilterYuvToRgbYuvRra},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " kind " + std::to_string(c.kind));
        // Luma in the blue channel; U in blue and V in green of the chroma graph.
        std::vector<uint32_t> luma, chroma;
        for (int i = 0; i < c.width * c.height; ++i) luma.push_back(0xFF000000u | uint32_t(i * 47 % 256));
        for (int i = 0; i < c.uvWidth * c.uvHeight; ++i)
            chroma.push_back(0xFF000000u | uint32_t(i * 89 % 256) << 8 | uint32_t(255 - i * 61 % 256));
        const int outWidth = c.kind == kFilterYuvToRgbYuvRra ? c.width / 2 : c.width;
        std::vector<uint32_t> hard, soft, before;
        BothWays(
            std::vector<uint32_t>(size_t(outWidth * c.height), 0x00123456u), outWidth, c.height,
            [&](HANDLE_ID out) {
                const HANDLE_ID y = GraphOf(luma, c.width, c.height);
                const HANDLE_ID uv = GraphOf(chroma, c.uvWidth, c.uvHeight);
                EXPECT_GT(y, 0);
                EXPECT_GT(uv, 0);
                const int result = c.kind == kFilterYuvToRgbYuvRra
                                       ? GraphFilterRectToGraph(y, out, 0, 0, c.width / 2, c.height, 0, 0, c.kind, uv)
                                       : GraphFilterToGraph(y, out, c.kind, uv);
                EXPECT_EQ(GraphDelete(uv), 0);
                EXPECT_EQ(GraphDelete(y), 0);
                return result;
            },
            &hard, &soft, &before);
        std::string where;
        EXPECT_LE(Worst(hard, soft, outWidth, &where), 1) << where;
        EXPECT_NE(hard, before);
    }
}

// The pixel constants of set 1 at each draw: the blur's offset rows (5-7, x and y).
std::vector<float> g_offsets;

HRESULT RecordOffsets(const char* method) {
    if (std::strcmp(method, "DrawPrimitiveUP") == 0) {
        const auto* rows =
            reinterpret_cast<const float*>(D3D9ShaderConstantManagerGet().areas[kD3D9ConstPixelFloat][1].values);
        for (int row = 5; row < 8; ++row) g_offsets.insert(g_offsets.end(), rows + 4 * row, rows + 4 * row + 2);
    }
    return TestSupport::D3D9RecordCall(method);
}

// Passes and work graphs, counted by the device calls they make: the blur runs two quads through
// pooled work graphs rounded up to powers of two, made once and then reused, its first pass with
// offsets across and its second down; the colour filter runs two passes through work
// graphs of the graph's format, one with the hue fixed; a filter into a drawable graph writes
// straight into it.
TEST_F(D3D9FilterTest, PassesRunThroughPooledWorkGraphs) {
    constexpr int kW = 300, kH = 1;
    const HANDLE_ID graph = GraphOf(Picture(kW, kH, false), kW, kH);
    ASSERT_GT(graph, 0);
    D3D9Calls().calls.clear();
    g_offsets.clear();
    D3D9ApiCallHookSet(&RecordOffsets);
    const uint32_t counted = GraphicsStateGet().drawCallCount;
    ASSERT_EQ(GraphFilterApply(graph, kFilterGauss, 16, 300), 0);
    D3D9ApiCallHookSet(&TestSupport::D3D9RecordCall);
    EXPECT_EQ(Calls("DrawPrimitiveUP"), 2);
    EXPECT_EQ(GraphicsStateGet().drawCallCount - counted, 2u) << "each pass's draw counted";
    EXPECT_EQ(Calls("CreatePixelShader"), 1);
    const int made = Calls("CreateTexture");
    EXPECT_EQ(made, 2);
    // Across, by the graph's texture width; down, by the work graph's texture height (1).
    const float across = float(GraphRecordGet(graph, 0)->orig->pieces[0].textureWidth);
    const float expected[] = {0.0f, 0.0f, 1.5f / across, 0.0f, 3.5f / across, 0.0f, 0.0f, 0.0f, 0.0f, 1.5f, 0.0f, 3.5f};
    ASSERT_EQ(g_offsets.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_FLOAT_EQ(g_offsets[i], expected[i]) << i;
    for (int slot = 0; slot < 2; ++slot) {
        int w = 0, h = 0;
        ASSERT_EQ(GraphSizeGet(D3D9Filter_WorkTextureGet(0, 32, kW, kH, slot), &w, &h), 0);
        EXPECT_EQ(w, 512);
        EXPECT_EQ(h, 1);
    }

    // Again: the same shader and work graphs, nothing made.
    D3D9Calls().calls.clear();
    ASSERT_EQ(GraphFilterApply(graph, kFilterGauss, 16, 300), 0);
    EXPECT_EQ(Calls("DrawPrimitiveUP"), 2);
    EXPECT_EQ(Calls("CreatePixelShader"), 0);
    EXPECT_EQ(Calls("CreateTexture"), 0);

    // Hue, saturation and brightness: both passes through work graphs of the graph's own format
    // (it is no render target), the blur's, nothing made; two shaders; with the hue fixed, one
    // pass.
    D3D9Calls().calls.clear();
    ASSERT_EQ(GraphFilterApply(graph, kFilterHsb, 0, 60, 100, 30), 0);
    EXPECT_EQ(Calls("DrawPrimitiveUP"), 2);
    EXPECT_EQ(Calls("CreatePixelShader"), 2);
    EXPECT_EQ(Calls("CreateTexture"), 0) << "no float work graph";
    D3D9Calls().calls.clear();
    ASSERT_EQ(GraphFilterApply(graph, kFilterHsb, 1, 60, 100, 30), 0);
    EXPECT_EQ(Calls("DrawPrimitiveUP"), 1);
    EXPECT_EQ(Calls("CreatePixelShader"), 1);

    // One pass into a drawable graph of its own: one quad, no work graph, no copy.
    const HANDLE_ID drawable = ScreenGraphCreate(kW, kH, 1);
    ASSERT_GT(drawable, 0);
    std::vector<uint32_t> inverted = Pixels(graph, kW, kH);
    for (uint32_t& p : inverted) p ^= 0x00FFFFFFu;
    D3D9Calls().calls.clear();
    ASSERT_EQ(GraphFilterToGraph(graph, drawable, kFilterInvert), 0);
    EXPECT_EQ(Calls("DrawPrimitiveUP"), 1);
    EXPECT_EQ(Calls("CreateTexture"), 0);
    EXPECT_EQ(Pixels(drawable, kW, kH), inverted);
    EXPECT_EQ(GraphDelete(drawable), 0);
    EXPECT_EQ(GraphDelete(graph), 0);
}

// A graph that is a rectangle inside another graph's texture is first gathered into a work
// graph; the result lands in the rectangle alone, as the software filter's does.
TEST_F(D3D9FilterTest, ARectangleOfAGraphIsGatheredFirst) {
    constexpr int kW = 24, kH = 16;
    int draws = -1;
    std::vector<uint32_t> hard, soft;
    BothWays(
        Picture(kW, kH, false), kW, kH,
        [&](HANDLE_ID g) {
            const HANDLE_ID part = GraphDerive(5, 3, 13, 10, g);
            EXPECT_GT(part, 0);
            D3D9Calls().calls.clear();
            const int result = GraphFilterApply(part, kFilterGauss, 8, 200);
            if (GfxFilterBackendCurrent()) draws = Calls("DrawPrimitiveUP");
            EXPECT_EQ(GraphDelete(part), 0);
            return result;
        },
        &hard, &soft);
    // The rectangle is blurred as gathered into a work graph of its own (new, so cleared): past its
    // right edge the sampler finds that graph's cleared texels.
    const std::vector<uint32_t> picture = Picture(kW, kH, false);
    std::vector<uint32_t> part;
    for (int y = 3; y < 13; ++y)
        for (int x = 5; x < 18; ++x) part.push_back(picture[size_t(y * kW + x)]);
    const std::vector<uint32_t> blurred = DeviceBlur(part, 13, 10, 16, 16, [](int, int) { return 0u; });
    std::vector<uint32_t> expected = picture;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 13; ++x) expected[size_t((y + 3) * kW + x + 5)] = blurred[size_t(y * 13 + x)];
    std::string where;
    EXPECT_LE(Worst(hard, expected, kW, &where), kBlurTolerance) << where;
    EXPECT_NE(hard, Picture(kW, kH, false));
    // The gathering copy, pass 0 and its repeated row, pass 1.
    EXPECT_EQ(draws, 1 + 2 + 1);
}

// A graph cut from a graph of several textures, lying whole in a later texture, is read from
// that texture: the source of a pass is the texture the graph's drawing starts in.
TEST_F(D3D9FilterTest, AGraphInALaterTextureIsReadFromThatTexture) {
    constexpr int kW = 96, kH = 8, kFrom = 64, kPart = kW - kFrom;
    int& largest = GraphicsStateGet().maxTextureSize;
    const int kept = largest;
    largest = 64;
    const std::vector<uint32_t> picture = Picture(kW, kH, false);
    const HANDLE_ID graph = GraphOf(picture, kW, kH);
    largest = kept;
    ASSERT_GT(graph, 0);
    ASSERT_EQ(GraphRecordGet(graph, 0)->orig->pieceCount, 2);
    const HANDLE_ID part = GraphDerive(kFrom, 0, kPart, kH, graph);
    const HANDLE_ID into = ScreenGraphCreate(kPart, kH, 1);
    ASSERT_GT(part, 0);
    ASSERT_GT(into, 0);
    const std::vector<uint32_t> taken = Pixels(part, kPart, kH);
    D3D9Calls().calls.clear();
    ASSERT_EQ(GraphFilterRectToGraph(part, into, 0, 0, kPart, kH, 0, 0, kFilterInvert, 0), 0) << folder_.ReadLog();
    EXPECT_EQ(Calls("DrawPrimitiveUP"), 1);
    std::vector<uint32_t> inverted = taken;
    for (uint32_t& p : inverted) p ^= 0x00FFFFFFu;
    EXPECT_EQ(Pixels(into, kPart, kH), inverted);
    EXPECT_EQ(GraphDelete(into), 0);
    EXPECT_EQ(GraphDelete(part), 0);
    EXPECT_EQ(GraphDelete(graph), 0);
}

// Bicubic and Lanczos-3 scaling, which only the devices run, against NumPy's computation of the
// same kernels over each picture: up, down, by fractions and one to one (the picture itself).
TEST_F(D3D9FilterTest, ScalingFiltersMatchTheKernels) {
    for (const ScaleOracleCase& c : kScaleOracleCases) ScaleCaseCheck(c, [this] { return folder_.ReadLog(); });
}

// A filter whose shader ships empty logs the shader's name, draws nothing and fails. Every
// shader that does ship is accepted by the device.
TEST_F(D3D9FilterTest, AFilterWithoutItsShaderIsLoggedAndSkipped) {
    int shipped = 0;
    for (const auto& entry : std::filesystem::directory_iterator(FilterFolder())) {
        if (entry.path().extension() != ".pso") continue;
        ++shipped;
        const std::string name = entry.path().filename().string();
        const HANDLE_ID shader = D3D9Filter_ShaderLoad(name.c_str(), 1);
        EXPECT_GE(shader, 0) << name << "\n" << folder_.ReadLog();
        if (shader >= 0) {
            EXPECT_EQ(HandleDelete(shader, 0, 0), 0);
        }
    }
    EXPECT_EQ(shipped, 107);
    EXPECT_EQ(D3D9Filter_ShaderLoad("Y2uv2ToRgb.pso", 1), -1);
    EXPECT_EQ(D3D9Filter_ShaderLoad("Missing.pso", 1), -1);

    constexpr int kW = 8, kH = 6;
    const HANDLE_ID graph = GraphOf(Picture(kW, kH, false), kW, kH);
    ASSERT_GT(graph, 0);
    const HANDLE_ID destination = ScreenGraphCreate(kW, kH, 1);
    ASSERT_GT(destination, 0);
    const std::vector<uint32_t> before = Pixels(destination, kW, kH);
    // Luma alone, with no chroma graph: neither path converts it, and the call fails.
    EXPECT_EQ(GraphFilterToGraph(graph, destination, kFilterYuvToRgbY), -1);
    EXPECT_EQ(Pixels(destination, kW, kH), before);
    EXPECT_NE(folder_.ReadLog().find("Y2uv2ToRgb.pso"), std::string::npos) << folder_.ReadLog();
    EXPECT_EQ(GraphDelete(destination), 0);
    EXPECT_EQ(GraphDelete(graph), 0);
}

// Filters and blends with one of their graphs missing its texture fail; with their textures
// they draw.
TEST_F(D3D9FilterTest, AFilterIntoAGraphWithoutItsTextureFails) {
    LostTextureCasesCheck(&D3D9Gfx_GraphOrigTextureRelease, [this] { return folder_.ReadLog(); });
}

// The filter code's first decode finds no memory and the shader load's own decode, once memory is
// back, succeeds: the shader goes into its own slot and is kept, made once for both runs.
TEST_F(D3D9FilterTest, AShaderLoadedWhenTheDecodeIsTriedAgainIsKept) {
    constexpr int kW = 8, kH = 6;
    const HANDLE_ID graph = GraphOf(Picture(kW, kH, false), kW, kH);
    ASSERT_GT(graph, 0);
    const HANDLE_ID destination = ScreenGraphCreate(kW, kH, 1);
    ASSERT_GT(destination, 0);
    GRAPH_FILTER_INFO info{};
    info.kind = kFilterInvert;
    info.source = info.passSource = graph;
    info.destination = info.passTarget = destination;
    info.blendGraph = -1;
    info.srcX2 = kW, info.srcY2 = kH;
    info.reduceDivisor = 1;
    D3D9Filter_DeviceObjectsRelease();  // the code and the shaders go, as at a device rebuild
    const int shaders = g_HandleManageArray[kHandleTypeShader].count;
    D3D9Calls().calls.clear();
    {
        DeviceHeapOnce::HeapFullOnce full;
        EXPECT_EQ(D3D9Filter_BackendGet().Invert(&info, 0), 0) << folder_.ReadLog();
        ASSERT_EQ(full.Refused(), 1) << "the first decode found memory";
    }
    EXPECT_EQ(D3D9Filter_BackendGet().Invert(&info, 0), 0);
    EXPECT_EQ(D3D9Calls().Count("CreatePixelShader"), 1);
    EXPECT_EQ(g_HandleManageArray[kHandleTypeShader].count, shaders + 1);
    EXPECT_EQ(GraphDelete(destination), 0);
    EXPECT_EQ(GraphDelete(graph), 0);
}

// A filter onto the screen lands there; what is drawn after it is drawn with the layer's own
// states again (the passes set the device's through the state cache, the next draw's preparation
// sets the front end's again).
TEST_F(D3D9FilterTest, AFilterOntoTheScreenThenDrawsGoOnAsBefore) {
    constexpr int kW = 9, kH = 7;
    const std::vector<uint32_t> picture = Picture(kW, kH, false);
    const HANDLE_ID graph = GraphOf(picture, kW, kH);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(DrawScreenClear(nullptr), 0);
    ASSERT_EQ(GraphFilterRectToGraph(graph, -2, 0, 0, kW, kH, 5, 6, kFilterInvert), 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            ASSERT_EQ(uint32_t(DrawScreenPixelGet(5 + x, 6 + y)) & 0xFFFFFFu,
                      (picture[size_t(y * kW + x)] ^ 0xFFFFFFu) & 0xFFFFFFu)
                << x << "," << y;
    ASSERT_EQ(GraphDraw(26, 20, graph, 0), 0);
    EXPECT_EQ(uint32_t(DrawScreenPixelGet(25, 21)) & 0xFFFFFFu, 0u);
    // Opaque pixels of the picture, drawn as they are.
    for (int x : {1, 5})
        EXPECT_EQ(uint32_t(DrawScreenPixelGet(26 + x, 20 + x)) & 0xFFFFFFu, picture[size_t(x * kW + x)] & 0xFFFFFFu)
            << x;
    EXPECT_EQ(GraphDelete(graph), 0);
}

// What the front end had bound and set when a pass draws, and what it holds after the run.
struct FrontEndView {
    SHADER_BIND_STATE binds;
    int blendMode, blendParam, drawMode, alphaTestMode, alphaTestRef, zBufferUse, fogEnable, lightingDisabled;
    bool operator==(const FrontEndView& o) const {
        return binds.vertexShader == o.binds.vertexShader && binds.pixelShader == o.binds.pixelShader &&
               binds.textures[0] == o.binds.textures[0] && binds.textures[1] == o.binds.textures[1] &&
               blendMode == o.blendMode && blendParam == o.blendParam && drawMode == o.drawMode &&
               alphaTestMode == o.alphaTestMode && alphaTestRef == o.alphaTestRef && zBufferUse == o.zBufferUse &&
               fogEnable == o.fogEnable && lightingDisabled == o.lightingDisabled;
    }
};
FrontEndView FrontEndNow() {
    const DRAW_SETTINGS& s = DrawSettingsGet();
    return FrontEndView{ShaderBindStateGet(), s.blendMode,     s.blendParam,
                        s.drawMode,           s.alphaTestMode, s.alphaTestRef,
                        s.depth3D[0],         s.fogEnable,     LightStateGet().lightingDisabled};
}
std::vector<FrontEndView> g_atDraws;
HRESULT NoteFrontEndAtDraw(const char* method) {
    if (std::strcmp(method, "DrawPrimitiveUP") == 0) g_atDraws.push_back(FrontEndNow());
    return TestSupport::D3D9RecordCall(method);
}

// A run draws through the front end's bindings (its shader, the source as shader texture 0, a
// blend graph as texture 1) with the run's settings, and gives the game's bindings, settings and
// depth surface back afterwards.
TEST_F(D3D9FilterTest, ARunGivesTheFrontEndItsBindingsAndSettingsBack) {
    constexpr int kW = 6, kH = 5;
    const HANDLE_ID graph = DrawableGraphOf(Picture(kW, kH, false), kW, kH);
    const HANDLE_ID other = DrawableGraphOf(Picture(kW, kH, true), kW, kH);
    const HANDLE_ID gamesShader = D3D9Filter_ShaderLoad("Mono.pso", 1);
    ASSERT_GT(graph, 0);
    ASSERT_GT(other, 0);
    ASSERT_GT(gamesShader, 0);
    ASSERT_EQ(PixelShaderBind(gamesShader), 0);
    ASSERT_EQ(ShaderTextureBind(0, other), 0);
    ASSERT_EQ(BlendModeSet(1, 128), 0);
    ASSERT_EQ(DrawModeSet(0), 0);
    ASSERT_EQ(AlphaTestSet(4, 100), 0);
    ASSERT_EQ(ZBufferUseSet(1), 0);
    ASSERT_EQ(FogEnableSet(1), 0);
    ASSERT_EQ(LightingEnableSet(1), 0);
    const FrontEndView games = FrontEndNow();
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(D3D9Api_GetDepthStencilSurface(&depth), S_OK);
    g_atDraws.clear();
    D3D9ApiCallHookSet(&NoteFrontEndAtDraw);
    const int inverted = GraphFilterApply(graph, kFilterInvert, 0);
    const int mixed = GraphBlendApply(graph, other, 255, kBlendRgbaMix, 2, 1, 0, 7);
    D3D9ApiCallHookSet(&TestSupport::D3D9RecordCall);
    EXPECT_EQ(inverted, 0) << folder_.ReadLog();
    EXPECT_EQ(mixed, 0) << folder_.ReadLog();
    ASSERT_EQ(g_atDraws.size(), 2u);
    for (const FrontEndView& at : g_atDraws) {
        EXPECT_EQ(at.binds.vertexShader, 0);
        EXPECT_GT(at.binds.pixelShader, 0);
        EXPECT_NE(at.binds.pixelShader, gamesShader);
        EXPECT_EQ(at.binds.textures[0], graph);
        EXPECT_EQ(at.zBufferUse, 0);
        EXPECT_EQ(at.blendMode, 14);
        EXPECT_EQ(at.blendParam, 255);
        EXPECT_EQ(at.drawMode, 1);
        EXPECT_EQ(at.alphaTestMode, 8);
        EXPECT_EQ(at.fogEnable, 0);
        EXPECT_EQ(at.lightingDisabled, 1);
    }
    EXPECT_EQ(g_atDraws[0].binds.textures[1], 0);
    EXPECT_EQ(g_atDraws[1].binds.textures[1], other);
    EXPECT_TRUE(FrontEndNow() == games);
    IDirect3DSurface9* depthAfter = nullptr;
    ASSERT_EQ(D3D9Api_GetDepthStencilSurface(&depthAfter), S_OK);
    EXPECT_EQ(depthAfter, depth);
    depth->Release();
    depthAfter->Release();
    EXPECT_EQ(D3D9DeviceStateGet().fogEnable, 1);
    PixelShaderBind(0);
    ShaderTextureBind(0, -1);
    EXPECT_EQ(HandleDelete(gamesShader, 0, 0), 0);
    EXPECT_EQ(GraphDelete(other), 0);
    EXPECT_EQ(GraphDelete(graph), 0);
}

// The device's states when a pass draws.
struct DeviceAtDraw {
    DWORD alphaTest, alphaFunc, blend, source, destination, addressU;
};
std::vector<DeviceAtDraw> g_deviceAtDraws;
HRESULT NoteDeviceAtDraw(const char* method) {
    if (std::strcmp(method, "DrawPrimitiveUP") == 0) {
        IDirect3DDevice9* d = D3D9ApiGlobalsGet().device;
        DeviceAtDraw at{};
        d->GetRenderState(D3DRS_ALPHATESTENABLE, &at.alphaTest);
        d->GetRenderState(D3DRS_ALPHAFUNC, &at.alphaFunc);
        d->GetRenderState(D3DRS_ALPHABLENDENABLE, &at.blend);
        d->GetRenderState(D3DRS_SRCBLEND, &at.source);
        d->GetRenderState(D3DRS_DESTBLEND, &at.destination);
        d->GetSamplerState(0, D3DSAMP_ADDRESSU, &at.addressU);
        g_deviceAtDraws.push_back(at);
    }
    return TestSupport::D3D9RecordCall(method);
}

// A pass is prepared as a draw with the user's shaders: the run's settings reach the device (its
// blend mode 14 as a blend of one and zero, its alpha test mode 8 as a test that passes all),
// and so does the game's texture addressing, after a game's draw with alpha test and blending
// of its own.
TEST_F(D3D9FilterTest, PassesArePreparedAsDrawsWithTheUsersShaders) {
    constexpr int kW = 6, kH = 5;
    const HANDLE_ID graph = DrawableGraphOf(Picture(kW, kH, false), kW, kH);
    const HANDLE_ID other = DrawableGraphOf(Picture(kW, kH, true), kW, kH);
    ASSERT_GT(graph, 0);
    ASSERT_GT(other, 0);
    const FrontEndView games = FrontEndNow();
    struct Case {
        const char* name;
        std::function<int()> run;
        size_t passes;
    };
    const Case cases[] = {
        {"invert", [&] { return GraphFilterApply(graph, kFilterInvert, 0); }, 1},
        // Its two passes and the repeated row between them.
        {"gauss", [&] { return GraphFilterApply(graph, kFilterGauss, 8, 200); }, 3},
        {"channel mix", [&] { return GraphBlendApply(graph, other, 255, kBlendRgbaMix, 2, 1, 0, 7); }, 1},
    };
    ASSERT_EQ(TextureAddressModeSet(D3DTADDRESS_MIRROR, D3DTADDRESS_MIRROR, 0), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(AlphaTestSet(D3DCMP_GREATER, 200), 0);
        ASSERT_EQ(BlendModeSet(1, 128), 0);
        ASSERT_EQ(GraphDraw(0, 0, other, 1), 0);
        ASSERT_EQ(DrawBatchFlush(), 0);
        g_deviceAtDraws.clear();
        D3D9ApiCallHookSet(&NoteDeviceAtDraw);
        const int result = c.run();
        D3D9ApiCallHookSet(&TestSupport::D3D9RecordCall);
        EXPECT_EQ(result, 0) << folder_.ReadLog();
        ASSERT_EQ(g_deviceAtDraws.size(), c.passes);
        for (const DeviceAtDraw& at : g_deviceAtDraws) {
            EXPECT_EQ(at.alphaTest, DWORD(TRUE));
            EXPECT_EQ(at.alphaFunc, DWORD(D3DCMP_ALWAYS));
            EXPECT_EQ(at.blend, DWORD(TRUE));
            EXPECT_EQ(at.source, DWORD(D3DBLEND_ONE));
            EXPECT_EQ(at.destination, DWORD(D3DBLEND_ZERO));
            EXPECT_EQ(at.addressU, DWORD(D3DTADDRESS_MIRROR));
        }
    }
    TextureAddressModeSet(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, 0);
    AlphaTestSet(games.alphaTestMode, games.alphaTestRef);
    BlendModeSet(games.blendMode, games.blendParam);
    EXPECT_EQ(GraphDelete(other), 0);
    EXPECT_EQ(GraphDelete(graph), 0);
}

// A device rebuild (a mode change, or a lost device made again) deletes the filter shaders with
// the device; the work graphs keep their handles, as every graph does, and get new textures, so
// the count of graph handles a game's checks read stays the same. Filters on the new device give
// the same pixels through the same work graphs.
TEST_F(D3D9FilterTest, ADeviceRebuildReleasesShadersAndKeepsWorkGraphs) {
    constexpr int kW = 12, kH = 9;
    const std::vector<uint32_t> picture = Picture(kW, kH, false);
    const HANDLE_ID graph = GraphOf(picture, kW, kH);
    ASSERT_GT(graph, 0);
    ASSERT_EQ(GraphFilterApply(graph, kFilterHsb, 0, 60, 100, 30), 0);
    ASSERT_EQ(GraphFilterApply(graph, kFilterGauss, 8, 200), 0);
    const std::vector<uint32_t> before = Pixels(graph, kW, kH);
    ASSERT_EQ(GraphDelete(graph), 0);
    const HANDLE_ID work[2] = {D3D9Filter_WorkTextureGet(0, 32, kW, kH, 0),
                               D3D9Filter_WorkTextureGet(0, 32, kW, kH, 1)};
    ASSERT_GT(work[0], 0);
    ASSERT_GT(work[1], 0);
    const HANDLE_MANAGER& graphs = g_HandleManageArray[kHandleTypeGraph];
    const int count = graphs.count;

    for (const int changeSize : {1, 0}) {
        SCOPED_TRACE(changeSize);
        ASSERT_EQ(Gfx_GraphSystemRestore(changeSize, 40, 40, 32, 0), 0);
        EXPECT_EQ(graphs.count, count);
        for (const HANDLE_ID w : work) EXPECT_NE(GraphRecordGet(w, 0), nullptr);
        const HANDLE_ID again = GraphOf(picture, kW, kH);
        ASSERT_GT(again, 0);
        D3D9Calls().calls.clear();
        ASSERT_EQ(GraphFilterApply(again, kFilterHsb, 0, 60, 100, 30), 0);
        ASSERT_EQ(GraphFilterApply(again, kFilterGauss, 8, 200), 0);
        EXPECT_EQ(Calls("CreatePixelShader"), 3);
        EXPECT_EQ(Pixels(again, kW, kH), before);
        EXPECT_EQ(GraphDelete(again), 0);
        EXPECT_EQ(graphs.count, count);
        EXPECT_EQ(D3D9Filter_WorkTextureGet(0, 32, kW, kH, 0), work[0]);
        EXPECT_EQ(D3D9Filter_WorkTextureGet(0, 32, kW, kH, 1), work[1]);
    }
}

// A device rebuild keeps the level filter's gamma table graph, as it keeps every graph (the count
// of graph handles a game's checks read stays the same), and forgets the curve it held: the next
// pass at the same gamma writes the curve into the new texture again (what the graph showed
// before the rebuild, here a marked curve, does not last) and gives the pixels of before. Each
// start-up forgets the graph and the filter shaders alike.
TEST_F(D3D9FilterTest, TheGammaGraphIsKeptAndWrittenAgainAfterARebuildAndMadeAgainAtStartUp) {
    constexpr int kW = 12, kH = 9;
    const std::vector<uint32_t> picture = Picture(kW, kH, false);
    auto level = [&] {
        const HANDLE_ID graph = GraphOf(picture, kW, kH);
        EXPECT_GT(graph, 0);
        EXPECT_EQ(GraphFilterApply(graph, kFilterLevel, 30, 220, 160, 10, 240), 0);
        std::vector<uint32_t> out = Pixels(graph, kW, kH);
        EXPECT_EQ(GraphDelete(graph), 0);
        return out;
    };
    const std::vector<uint32_t> before = level();
    const HANDLE_ID made = LevelGammaGraphGet();
    ASSERT_GT(made, 0);
    BASEIMAGE mark{};
    ASSERT_EQ(BaseImageCreateXrgb8(256, 1, &mark), 0);
    std::memset(mark.pixels, 77, 256 * 4);
    ASSERT_GE(BitmapOrImageToGraphBlt(&mark, nullptr, 0, 0, made), 0);
    BaseImageRelease(&mark);
    const HANDLE_MANAGER& graphs = g_HandleManageArray[kHandleTypeGraph];
    const int count = graphs.count;
    ASSERT_EQ(Gfx_GraphSystemRestore(1, 40, 40, 32, 0), 0);
    EXPECT_EQ(graphs.count, count);
    EXPECT_NE(GraphRecordGet(made, 0), nullptr);
    EXPECT_EQ(LevelGammaGraphGet(), made);
    EXPECT_EQ(level(), before);
    const HANDLE_ID again = LevelGammaGraphGet();
    ASSERT_EQ(again, made);
    ASSERT_EQ(Gfx_DeviceStateInit(), 0);
    EXPECT_EQ(LevelGammaGraphGet(), -1);
    EXPECT_EQ(GraphRecordGet(again, 0), nullptr);
    D3D9Calls().calls.clear();
    EXPECT_EQ(level(), before);
    EXPECT_EQ(Calls("CreatePixelShader"), 1);
    EXPECT_GT(LevelGammaGraphGet(), 0);
}

// A device rebuild keeps the gradient map's lookup graph, as it keeps every graph (the count of
// graph handles a game's checks read stays the same): each map writes its table into the graph's
// new texture, so maps on the new device give the pixels of before, as the software map does.
// The back end's shut-down deletes it.
TEST_F(D3D9FilterTest, TheGradientLookupGraphIsKeptAcrossARebuildAndWrittenAgain) {
    constexpr int kW = 12, kH = 9, kGradient = 16;
    std::vector<uint32_t> colours;
    for (int i = 0; i < kGradient; ++i)
        colours.push_back(uint32_t(120 + i * 8) << 24 | uint32_t(i * 16) << 16 | uint32_t(250 - i * 11) << 8 |
                          uint32_t(i * 37 % 256));
    const std::vector<uint32_t> picture = Picture(kW, kH, false);
    const auto map = [&](HANDLE_ID graph) {
        const HANDLE_ID gradient = DrawableGraphOf(colours, kGradient, 1);
        EXPECT_GT(gradient, 0);
        const int result = GraphFilterApply(graph, kFilterGradientMap, gradient, 0);
        EXPECT_EQ(GraphDelete(gradient), 0);
        return result;
    };
    std::vector<uint32_t> before, soft, original;
    BothWays(picture, kW, kH, map, &before, &soft, &original);
    ASSERT_NE(before, original);
    const HANDLE_ID made = D3D9Filter_LookupGraphGet();
    ASSERT_GT(made, 0);
    const HANDLE_MANAGER& graphs = g_HandleManageArray[kHandleTypeGraph];
    const int count = graphs.count;
    for (const int changeSize : {1, 0}) {
        SCOPED_TRACE(changeSize);
        ASSERT_EQ(Gfx_GraphSystemRestore(changeSize, 40, 40, 32, 0), 0);
        EXPECT_EQ(graphs.count, count);
        EXPECT_NE(GraphRecordGet(made, 0), nullptr);
        EXPECT_EQ(D3D9Filter_LookupGraphGet(), made);
        std::vector<uint32_t> hard;
        BothWays(picture, kW, kH, map, &hard, &soft);
        EXPECT_EQ(hard, before);
        std::string where;
        EXPECT_LE(Worst(hard, soft, kW, &where), 1) << where;
        EXPECT_EQ(D3D9Filter_LookupGraphGet(), made);
        EXPECT_EQ(graphs.count, count);
    }
    D3D9Filter_Release();
    EXPECT_EQ(GraphRecordGet(made, 0), nullptr);
    EXPECT_EQ(D3D9Filter_LookupGraphGet(), -1);
}

// With pixel shaders the device's colours are those of the YUV filter with a chroma graph (the
// decoder has no platform surface to copy); a filter of the graph reads the frame due when it
// runs.
TEST_F(D3D9FilterTest, MovieFramesAreTheFullRangeConversionOfTheirPlanes) {
    DeviceMovieTest::MovieShowsTheFullRangeConversion();
}

TEST_F(D3D9FilterTest, AMovieFrameWithoutAReadablePlaneTakesTheRgbImage) {
    DeviceMovieTest::MovieFallsBackToItsRgbImageWithoutAPlane();
}

// Letting go of the device's objects tells the decoder of a movie playing into a graph to let
// go of its frame surface, which belongs to the device too.
TEST_F(D3D9FilterTest, ReleasingTheDeviceObjectsAsksAMoviesDecoderForItsSurface) {
    const MovieTest::OracleMovie& c = MovieTest::kMovieC;
    ASSERT_EQ(MovieModuleInit(), 0);
    struct ModuleEnd {
        ~ModuleEnd() { MovieModuleTerminate(); }
    } moduleEnd;
    const HANDLE_ID graph = GraphCreateFromFileImage(c.file, int(c.fileSize), nullptr, 0, 1, 0);
    ASSERT_GT(graph, 0);
    MOVIE_REC* movie = MovieDataGet(GraphRecordGet(graph, 0)->orig->movie);
    ASSERT_NE(movie, nullptr);
    ASSERT_EQ(movie->theoraFlag, 1);
    EXPECT_EQ(movie->theora->surfaceReleaseMark, 0);
    ASSERT_EQ(D3D9Gfx_DeviceObjectsRelease(), 0);
    EXPECT_EQ(movie->theora->surfaceReleaseMark, 1);
    ASSERT_EQ(D3D9Gfx_DeviceObjectsCreate(), 0);
    EXPECT_EQ(GraphDelete(graph), 0);
}

}  // namespace d3d9_filter_test
#endif
