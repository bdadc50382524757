// Graph filters on the Direct3D 11 device against the software filters: the same graph
// filtered both ways, the passes and work graphs they take, and what a mode change releases.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dxbc_filter_table.inc"
#include "mxlib/core/handle.h"
#include "mxlib/core/library.h"
#include "mxlib/graphics/device_filter_pictures.h"
#include "mxlib/graphics/device_heap_once.h"
#include "mxlib/graphics/device_lost_texture_cases.h"
#include "mxlib/graphics/device_movie_check.h"
#include "mxlib/graphics/device_scale_cases.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/draw_screen_access.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_filter.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graph_transfer.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/shadow_map.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "mxlib/graphics/transform_state.h"
#include "mxlib/image/base_image.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d11/d3d11_fixture.h"
// The back end's own headers follow the fixture's.
#include "mxlib/graphics/d3d11/d3d11_backend.h"
#include "mxlib/graphics/d3d11/d3d11_constants.h"
#include "mxlib/graphics/d3d11/d3d11_filter.h"
#include "mxlib/graphics/d3d11/d3d11_prepare.h"
#include "mxlib/graphics/d3d11/d3d11_shadow.h"
#include "mxlib/graphics/d3d11/d3d11_state.h"
#include "mxlib/graphics/d3d11/d3d11_texture.h"
#include "support/log_lines.h"

namespace d3d11_filter_test {

using namespace MxLib;

using namespace DeviceFilterTest;

int g_draws = 0;
int g_pixelShaders = 0;

void Count(const char* method) {
    if (std::strcmp(method, "Draw") == 0) ++g_draws;
    if (std::strcmp(method, "CreatePixelShader") == 0) ++g_pixelShaders;
}

class D3D11FilterTest : public TestSupport::D3D11NativeTest {
protected:
    void SetUp() override {
        Open(64, 48);
        if (HasFatalFailure() || IsSkipped()) return;
        savedSoft_ = MemImgState;
        savedLibrary_ = LibSystemStateGet();
        savedPlatform_ = GraphicsPlatformStateGet();
        GfxBackendSet(kGraphicsApiD3D11, &D3D11Gfx_BackendGet());
        GfxFilterBackendSet(kGraphicsApiD3D11, &D3D11Filter_BackendGet());
        LibSystemStateGet().initialised = 1;
        MainScreenSizeSet(40, 40);
        GraphicsStateGet().colorBits = 32;
        started_ = true;
        ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
        ASSERT_EQ(GraphicsApiType, kGraphicsApiD3D11);
        ASSERT_EQ(PixelShadersUsable(), 1);
    }
    void TearDown() override {
        if (started_) {
            D3D11ApiCallHookSet(nullptr);
            D3D11Gfx_DrawSettingTextureSet(nullptr, nullptr);
            std::memset(&D3D11DrawPrepStateGet(), 0, sizeof(D3D11DrawPrepState));
            GraphicsTerminate();
            GraphicsApiType = kGraphicsApiSoftware;
            GfxFilterBackendSet(kGraphicsApiD3D11, nullptr);
            GfxBackendSet(kGraphicsApiD3D11, nullptr);
            GraphFilterCachesReset();
            LibSystemStateGet() = savedLibrary_;
            GraphicsPlatformStateGet() = savedPlatform_;
            MemImgState = savedSoft_;
        }
        D3D11NativeTest::TearDown();
    }

    // The picture filtered by `apply` on a hardware graph: through the device, then through
    // the software filters (the device's filter bodies removed).
    void BothWays(const std::vector<uint32_t>& picture, int width, int height,
                  const std::function<int(HANDLE_ID)>& apply, std::vector<uint32_t>* hard, std::vector<uint32_t>* soft,
                  bool drawable = false) {
        for (int device = 1; device >= 0; --device) {
            GfxFilterBackendSet(kGraphicsApiD3D11, device ? &D3D11Filter_BackendGet() : nullptr);
            const HANDLE_ID graph =
                drawable ? DrawableGraphOf(picture, width, height) : GraphOf(picture, width, height);
            ASSERT_GT(graph, 0);
            ASSERT_EQ(apply(graph), 0) << folder_.ReadLog();
            *(device ? hard : soft) = Pixels(graph, width, height);
            EXPECT_EQ(GraphDelete(graph), 0);
        }
        GfxFilterBackendSet(kGraphicsApiD3D11, &D3D11Filter_BackendGet());
    }

    bool started_ = false;
    MEMIMG_STATE savedSoft_{};
    LIB_SYSTEM_STATE savedLibrary_{};
    GRAPHICS_PLATFORM_STATE savedPlatform_{};
};

// The blur of the last filter run as the device passes run it, on a picture in a texture
// `textureWidth` wide (past the picture the column an upload repeats, then cleared texels), its
// work texture `workHeight` high.
std::vector<uint32_t> DeviceBlur(const std::vector<uint32_t>& picture, int w, int h, int textureWidth, int workHeight,
                                 bool uploaded = true) {
    const GAUSS_WEIGHT_TABLE& t = GaussWeightTableGet();
    return GaussPassesModel(
        [&](int x, int y) {
            if (x < w) return picture[size_t(y * w + x)];
            return x == w && uploaded ? picture[size_t(y * w + w - 1)] : 0u;
        },
        textureWidth, w, h, workHeight, t.weights, t.size / 2, false);
}

// The source graph of the cases that filter into another graph.
HANDLE_ID g_source = -1;

struct FilterCase {
    const char* name;
    bool premultiplied;
    std::function<int(HANDLE_ID)> apply;
    bool identity = false;  // the filter leaves this picture as it was
};

// Every filter the player's screen effects run, and the colour filters beside them, on a small
// picture: the device gives the software filter's bytes, since the shaders count as it does (the
// blur and the down-scaling, which read their rectangles otherwise, and the level filter, which
// reads its curve between entries, have tests of their own).
TEST_F(D3D11FilterTest, FiltersMatchTheSoftwareFilters) {
    const FilterCase cases[] = {
        {"gauss none", false, [](HANDLE_ID g) { return GraphFilterApply(g, kFilterGauss, 16, 0); }, true},
        {"hsb", false, [](HANDLE_ID g) { return GraphFilterApply(g, kFilterHsb, 0, 60, 100, 30); }},
        {"hsb back", false, [](HANDLE_ID g) { return GraphFilterApply(g, kFilterHsb, 0, -150, -80, -60); }},
        {"hsb lock", false, [](HANDLE_ID g) { return GraphFilterApply(g, kFilterHsb, 1, 200, -50, -40); }},
        {"hsb lock full", false, [](HANDLE_ID g) { return GraphFilterApply(g, kFilterHsb, 1, 360, 255, 255); }},
        {"hsb premultiplied", true,
         [](HANDLE_ID g) {
             return GraphFilterApply(g, kFilterPmaFirst + kFilterHsb - kFilterBrightClip, 0, 90, 60, 20);
         }},
        {"mono", false, [](HANDLE_ID g) { return GraphFilterApply(g, kFilterMono, -60, 90); }},
        {"mono plain", false, [](HANDLE_ID g) { return GraphFilterApply(g, kFilterMono, 0, 0); }},
        {"invert", false, [](HANDLE_ID g) { return GraphFilterApply(g, kFilterInvert); }},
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
        // Unfilled in place: what is clipped keeps the graph's own pixels.
        {"bright clip less", false, [](HANDLE_ID g) { return GraphFilterApply(g, kFilterBrightClip, 2, 128, 0); },
         true},
        {"bright clip greater filled", false,
         [](HANDLE_ID g) { return GraphFilterApply(g, kFilterBrightClip, 5, 100, 1, 0x20A040, 180); }},
        {"bright clip premultiplied", true,
         [](HANDLE_ID g) { return GraphFilterApply(g, kFilterPmaFirst, 2, 90, 1, 0x804020, 255); }},
        {"bright clip greater premultiplied", true,
         [](HANDLE_ID g) { return GraphFilterApply(g, kFilterPmaFirst, 5, 60, 0); }, true},
        {"brightness scale", false, [](HANDLE_ID g) { return GraphFilterApply(g, kFilterBrightnessScale, 40, 200); }},
        {"brightness scale premultiplied", true,
         [](HANDLE_ID g) {
             return GraphFilterApply(g, kFilterPmaFirst + kFilterBrightnessScale - kFilterBrightClip, 0, 128);
         }},
        {"invert premultiplied", true,
         [](HANDLE_ID g) { return GraphFilterApply(g, kFilterPmaFirst + kFilterInvert - kFilterBrightClip); }},
    };
    constexpr int kW = 19, kH = 13;
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> hard, soft;
        BothWays(Picture(kW, kH, c.premultiplied), kW, kH, c.apply, &hard, &soft);
        ASSERT_EQ(hard.size(), size_t(kW * kH));
        std::string where;
        EXPECT_EQ(Worst(hard, soft, kW, &where), 0) << where;
        EXPECT_EQ(hard == Picture(kW, kH, c.premultiplied), c.identity);
    }
}

// Filters from one graph into a rectangle of another, drawable or not: the destination outside
// the rectangle, and the pixels an unfilled clip leaves, keep what they held.
TEST_F(D3D11FilterTest, FiltersIntoAnotherGraphMatchTheSoftwareFilters) {
    const FilterCase cases[] = {
        {"bright clip less", false,
         [](HANDLE_ID d) {
             return GraphFilterRectToGraph(g_source, d, 2, 1, 15, 12, 3, 0, kFilterBrightClip, 2, 128, 0);
         }},
        {"bright clip greater premultiplied", true,
         [](HANDLE_ID d) {
             return GraphFilterRectToGraph(g_source, d, 0, 0, 19, 13, 0, 0, kFilterPmaFirst, 5, 60, 0);
         }},
        {"down scale 2", false,
         [](HANDLE_ID d) { return GraphFilterRectToGraph(g_source, d, 1, 1, 17, 11, 4, 2, kFilterDownScale, 2); }},
        {"down scale 4", false,
         [](HANDLE_ID d) { return GraphFilterRectToGraph(g_source, d, 0, 0, 16, 12, 0, 0, kFilterDownScale, 4); }},
        {"hsb moved", false,
         [](HANDLE_ID d) { return GraphFilterRectToGraph(g_source, d, 0, 0, 12, 9, 6, 4, kFilterHsb, 0, 90, 60, 0); }},
    };
    constexpr int kW = 19, kH = 13;
    for (const FilterCase& c : cases)
        for (int drawable = 0; drawable < 2; ++drawable) {
            SCOPED_TRACE(std::string(c.name) + (drawable ? " drawable" : ""));
            std::vector<uint32_t> results[2];
            for (int device = 1; device >= 0; --device) {
                GfxFilterBackendSet(kGraphicsApiD3D11, device ? &D3D11Filter_BackendGet() : nullptr);
                g_source = GraphOf(Picture(kW, kH, c.premultiplied), kW, kH);
                ASSERT_GT(g_source, 0);
                std::vector<uint32_t> background(size_t(kW * kH), 0xC0408020u);
                HANDLE_ID destination = -1;
                if (drawable) {
                    destination = ScreenGraphCreate(kW, kH, 1);
                    ASSERT_GT(destination, 0);
                    ASSERT_EQ(GraphFill(destination, 0x40, 0x80, 0x20, 0xC0, nullptr), 0);
                } else {
                    destination = GraphOf(background, kW, kH);
                    ASSERT_GT(destination, 0);
                }
                ASSERT_EQ(c.apply(destination), 0) << folder_.ReadLog();
                results[device] = Pixels(destination, kW, kH);
                EXPECT_NE(results[device], background);
                EXPECT_EQ(GraphDelete(destination), 0);
                EXPECT_EQ(GraphDelete(g_source), 0);
            }
            GfxFilterBackendSet(kGraphicsApiD3D11, &D3D11Filter_BackendGet());
            std::string where;
            EXPECT_EQ(Worst(results[1], results[0], kW, &where), 0) << where;
        }
}

// Filters and blends with one of their graphs missing its texture fail; with their textures
// they draw.
TEST_F(D3D11FilterTest, AFilterIntoAGraphWithoutItsTextureFails) {
    LostTextureCasesCheck(&D3D11Gfx_GraphOrigTextureRelease, [this] { return folder_.ReadLog(); });
}

// The level filter on the device: each straight channel's place in the input range, (c - min) /
// (max - min) limited to 0-1, is read from the front end's gamma table graph between its texels
// (255 x the place, bilinearly), then spread over the output range: output min + curve x (output
// max - output min). Its constants are (min, 1 / (max - min), output min, output max); an empty
// input range is a step: below its minimum the curve's start, from the minimum on its end.
TEST_F(D3D11FilterTest, TheLevelFilterReadsTheGammaGraphBetweenItsTexels) {
    constexpr int kW = 19, kH = 13;
    for (const LevelCase& c : kLevelCases) {
        SCOPED_TRACE(c.name);
        const int kind = c.premultiplied ? kFilterPmaFirst + kFilterLevel - kFilterBrightClip : kFilterLevel;
        const std::vector<uint32_t> picture = Picture(kW, kH, c.premultiplied);
        // The picture as a graph holds it.
        const HANDLE_ID made = GraphOf(picture, kW, kH);
        ASSERT_GT(made, 0);
        const std::vector<uint32_t> before = Pixels(made, kW, kH);
        EXPECT_EQ(GraphDelete(made), 0);
        std::vector<uint32_t> hard, soft;
        BothWays(
            picture, kW, kH,
            [&](HANDLE_ID g) { return GraphFilterApply(g, kind, c.min, c.max, c.gamma, c.outMin, c.outMax); }, &hard,
            &soft);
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
        // The constants stay as the device's run left them (the software run writes none).
        const auto* k = static_cast<const float*>(D3D11StandardConstantsGet().filterPS->data);
        EXPECT_EQ(std::vector<float>(k, k + 4), LevelConstantsOf(LevelLimitsOf(c.min, c.max, c.outMin, c.outMax)));
    }
}

// The player's screen effects blur and recolour a graph that is drawn into, in place: the
// result is copied back from the work graphs on the device; the colours are the software
// filter's, the blur the device passes' (which read past the picture what its texture holds).
TEST_F(D3D11FilterTest, ScreenEffectFiltersOnADrawnGraph) {
    const FilterCase cases[] = {
        {"blur", false, [](HANDLE_ID g) { return GraphFilterApply(g, kFilterGauss, 8, 300); }},
        {"strong blur", false, [](HANDLE_ID g) { return GraphFilterApply(g, kFilterGauss, 16, 1500); }},
        {"hsb", false, [](HANDLE_ID g) { return GraphFilterApply(g, kFilterHsb, 0, -120, 80, -30); }},
        {"hsb hue fixed", false, [](HANDLE_ID g) { return GraphFilterApply(g, kFilterHsb, 1, 300, 0, 10); }},
    };
    constexpr int kW = 21, kH = 15;
    const std::vector<uint32_t> picture = Picture(kW, kH, false);
    int textureWidth = 0, textureHeight = 0;
    ASSERT_TRUE(DrawableTextureSize(picture, kW, kH, &textureWidth, &textureHeight));
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> hard, soft;
        BothWays(picture, kW, kH, c.apply, &hard, &soft, true);
        const bool blur = std::string(c.name).find("blur") != std::string::npos;
        const std::vector<uint32_t> expected =
            blur ? DeviceBlur(picture, kW, kH, textureWidth, PowerOfTwo(textureHeight)) : soft;
        std::string where;
        EXPECT_LE(Worst(hard, expected, kW, &where), blur ? kBlurTolerance : 0) << where;
        EXPECT_NE(hard, picture);
    }
}

// The blur on the device: pass 0 across, each weight after the first on the two samples halfway
// between its pair of pixels, the source's last row then repeated below the rectangle, pass 1
// down. Where the software blur repeats its blurred last row the device reads that source row.
TEST_F(D3D11FilterTest, TheBlurSamplesPixelPairsAndRepeatsTheSourcesLastRow) {
    // As wide as its texture: past the picture the sampler repeats its edge.
    constexpr int kW = 32, kH = 13;
    const std::vector<uint32_t> picture = Picture(kW, kH, false);
    struct Case {
        int size, strength;
    };
    for (const Case& c : {Case{8, 150}, Case{16, 400}, Case{32, 1000}}) {
        SCOPED_TRACE(c.size);
        std::vector<uint32_t> hard, soft;
        BothWays(
            picture, kW, kH, [&](HANDLE_ID g) { return GraphFilterApply(g, kFilterGauss, c.size, c.strength); }, &hard,
            &soft);
        const std::vector<uint32_t> expected = DeviceBlur(picture, kW, kH, kW, 16);
        std::string where;
        EXPECT_LE(Worst(hard, expected, kW, &where), kBlurTolerance) << where;
        EXPECT_GT(Worst(soft, expected, kW, &where), kBlurTolerance) << "the software blur near the bottom";
    }
}

// The blur's own values: the 16 weights in rows 0-3, then the offsets 0, 1.5, 3.5, ... 29.5
// texels over the source texture's width on pass 0 (y 0) and over its height on pass 1 (x 0);
// after pass 0 the source's last row stretched from the rectangle's bottom to the texture's.
TEST_F(D3D11FilterTest, TheBlurPassesWriteTheirOffsetsAndRepeatTheLastRow) {
    constexpr int kW = 32, kH = 16, kRows = 13;
    const std::vector<uint32_t> picture = Picture(kW, kH, false);
    const HANDLE_ID source = GraphOf(picture, kW, kH);
    const HANDLE_ID target = ScreenGraphCreate(kW, kH, 1);
    ASSERT_GT(source, 0);
    ASSERT_GT(target, 0);
    float weights[16];
    for (int i = 0; i < 16; ++i) weights[i] = 0.01f * float(i + 1);
    GRAPH_FILTER_INFO info{};
    info.kind = kFilterGauss;
    info.source = info.passSource = source;
    info.destination = info.passTarget = target;
    info.blendGraph = -1;
    info.srcX2 = kW, info.srcY2 = kRows;
    info.reduceDivisor = 1;
    info.passCount = 2;
    const auto* c = static_cast<const float*>(D3D11StandardConstantsGet().filterPS->data);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        info.passIndex = pass;
        ASSERT_EQ(D3D11Filter_BackendGet().Gauss(&info, 16, 0.0f, weights), 0);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(c[i], weights[i]) << i;
        for (int i = 0; i < 16; ++i) {
            const float texels = i == 0 ? 0.0f : float(2 * i) - 0.5f;
            EXPECT_EQ(c[16 + 2 * i], pass == 0 ? texels / float(kW) : 0.0f) << i;
            EXPECT_EQ(c[17 + 2 * i], pass == 0 ? 0.0f : texels / float(kH)) << i;
        }
        if (pass > 0) continue;
        const std::vector<uint32_t> got = Pixels(target, kW, kH);
        ASSERT_EQ(got.size(), size_t(kW * kH));
        for (int y = kRows; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                EXPECT_EQ(got[size_t(y * kW + x)], picture[size_t((kRows - 1) * kW + x)]) << x << ", " << y;
    }
    EXPECT_EQ(GraphDelete(target), 0);
    EXPECT_EQ(GraphDelete(source), 0);
}

// Down-scaling takes the whole rectangle over its size divided (cut) by the divisor: where the
// size is no multiple of it the boxes spread over the rectangle, the last reaching its end; each
// output pixel is the average of the box its centre falls in the middle of. The sample offsets
// are the divisor's over the texture size.
TEST_F(D3D11FilterTest, DownScalingTakesTheWholeRectangle) {
    struct Case {
        int divisor, width, height;
    };
    // Sizes whose box starts fall clear of halves.
    const Case cases[] = {{2, 16, 12}, {4, 16, 12}, {8, 16, 16}, {2, 21, 13}, {4, 19, 14}, {8, 19, 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.divisor) + " of " + std::to_string(c.width) + "x" + std::to_string(c.height));
        const std::vector<uint32_t> picture = Picture(c.width, c.height, false);
        std::vector<uint32_t> hard, soft;
        BothWays(
            picture, c.width, c.height, [&](HANDLE_ID g) { return GraphFilterApply(g, kFilterDownScale, c.divisor); },
            &hard, &soft);
        const int w = c.width / c.divisor, h = c.height / c.divisor, shift = c.divisor == 2 ? 2 : c.divisor == 4 ? 4 : 6;
        // Past the result the graph keeps its pixels, as the software filter leaves them.
        std::vector<uint32_t> expected = soft;
        const auto start = [&](int i, int size, int cells) {
            return int(std::lround((i + 0.5) * size / cells - c.divisor / 2.0));
        };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int x0 = start(x, c.width, w), y0 = start(y, c.height, h);
                uint32_t out = 0;
                for (int k = 0; k < 32; k += 8) {
                    int sum = 0;
                    for (int j = 0; j < c.divisor; ++j)
                        for (int i = 0; i < c.divisor; ++i) sum += int(picture[size_t((y0 + j) * c.width + x0 + i)] >> k & 0xFF);
                    out |= uint32_t(sum >> shift) << k;
                }
                expected[size_t(y * c.width + x)] = out;
            }
        std::string where;
        EXPECT_EQ(Worst(hard, expected, c.width, &where), 0) << where;
        if (c.width % c.divisor == 0 && c.height % c.divisor == 0) {
            EXPECT_EQ(hard, soft);
        } else {
            EXPECT_NE(hard, soft) << "the software filter reads whole boxes from the start";
        }
        if (c.divisor != 8 || c.width != 16) continue;
        const auto* k = static_cast<const float*>(D3D11StandardConstantsGet().filterPS->data);
        const float steps[4] = {-3.0f, -1.0f, 1.0f, 3.0f};
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(k[2 * i], steps[i % 4] / 16.0f) << i;
            EXPECT_EQ(k[2 * i + 1], steps[i / 4] / 16.0f) << i;
        }
    }
}

// A filter written into a multisampled graph lands in its multisampled texture; the graph is then
// drawn as it holds that result, as a graph without samples would be.
TEST_F(D3D11FilterTest, AFilterIntoAMultisampledGraphIsWhatItThenDraws) {
    constexpr int kW = 13, kH = 7;
    std::vector<uint32_t> drawn[2];
    for (const int samples : {0, 4}) {
        GRAPH_CREATE_PARAMS params{};
        ScreenCreateParamsInit(&params, 32, 1);
        params.words[kCreateMultiSample] = samples;
        const HANDLE_ID target = GraphCreateBlankWithParams(&params, kW, kH, 0, 0, 0, 0, nullptr);
        ASSERT_GT(target, 0) << folder_.ReadLog();
        if (samples && !D3D11Gfx_GraphFirstTextureGet(GraphRecordGet(target, 0))->multisampleTexture) {
            GraphDelete(target);
            GTEST_SKIP() << "the device has no multisampled texture";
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

// A multisampled draw screen holds what was drawn in its multisampled texture: a filter that
// reads it, as its source or as the blend graph, sees those pixels, as it does once the draw
// screen has moved away.
TEST_F(D3D11FilterTest, AMultisampledDrawScreenIsResolvedBeforeAPassReadsIt) {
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
            if (!D3D11Gfx_GraphFirstTextureGet(GraphRecordGet(screen, 0))->multisampleTexture) {
                GraphDelete(screen);
                GTEST_SKIP() << "the device has no multisampled texture";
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

// The gradient map, both ways round, straight and premultiplied, picks the software map's
// colours from a gradient graph.
TEST_F(D3D11FilterTest, GradientMapsMatchTheSoftwareMap) {
    constexpr int kW = 19, kH = 13, kGradient = 37;
    std::vector<uint32_t> gradient;
    for (int i = 0; i < kGradient; ++i)
        gradient.push_back(uint32_t(40 + i * 5) << 24 | uint32_t(i * 7) << 16 | uint32_t(255 - i * 6) << 8 |
                           uint32_t(i * 13 % 256));
    for (int kind : {int(kFilterGradientMap), kFilterPmaFirst + kFilterGradientMap - kFilterBrightClip})
        for (int reverse : {0, 1}) {
            SCOPED_TRACE("kind " + std::to_string(kind) + " reverse " + std::to_string(reverse));
            const bool premultiplied = kind != kFilterGradientMap;
            std::vector<uint32_t> hard, soft;
            BothWays(
                Picture(kW, kH, premultiplied), kW, kH,
                [&](HANDLE_ID g) {
                    const HANDLE_ID map = GraphOf(gradient, kGradient, 1);
                    EXPECT_GT(map, 0);
                    const int result = GraphFilterApply(g, kind, map, reverse);
                    EXPECT_EQ(GraphDelete(map), 0);
                    return result;
                },
                &hard, &soft);
            std::string where;
            EXPECT_EQ(Worst(hard, soft, kW, &where), 0) << where;
            EXPECT_NE(hard, Picture(kW, kH, premultiplied));
        }
}

// Every blend kind, straight and premultiplied, at two ratios: the device gives the software
// blend's bytes (soft light, whose power is taken in floats, within one level).
TEST_F(D3D11FilterTest, BlendsMatchTheSoftwareBlends) {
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
            std::vector<uint32_t> hard, soft;
            BothWays(
                Picture(kW, kH, premultiplied), kW, kH,
                [&](HANDLE_ID g) {
                    const HANDLE_ID blend = GraphOf(other, kW, kH);
                    EXPECT_GT(blend, 0);
                    const int result = GraphBlendApply(g, blend, ratio, kind);
                    EXPECT_EQ(GraphDelete(blend), 0);
                    return result;
                },
                &hard, &soft);
            std::string where;
            const int softLight = kind % kBlendPmaFirst == kBlendSoftLight;
            EXPECT_LE(Worst(hard, soft, kW, &where), softLight) << where;
            EXPECT_NE(hard, Picture(kW, kH, premultiplied));
        }
    }
}

// YUV to RGB with a chroma graph of each layout, and the alpha taken from the right halves of a
// double-width picture: the software conversion's bytes; from loaded planes into a loaded graph,
// and from planes drawn into (as a movie's frames are) into a graph drawn into.
TEST_F(D3D11FilterTest, YuvToRgbMatchesTheSoftwareConversion) {
    struct Case {
        int width, height, uvWidth, uvHeight, kind;
    };
    const Case cases[] = {
        {16, 10, 8, 5, kFilterYuvToRgbYuv},   {15, 9, 7, 4, kFilterYuvToRgbYuv},
        {16, 10, 16, 10, kFilterYuvToRgbYuv}, {16, 10, 8, 10, kFilterYuvToRgbYuv},
        {16, 10, 4, 10, kFilterYuvToRgbYuv},  {24, 10, 12, 5, kFilterYuvToRgbYuvRra},
    };
    for (const Case& c : cases)
        for (int drawn = 0; drawn < 2; ++drawn) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " kind " + std::to_string(c.kind) +
                         (drawn ? " drawn" : ""));
            // Luma in the blue channel; U in blue and V in green of the chroma graph.
            std::vector<uint32_t> luma, chroma;
            for (int i = 0; i < c.width * c.height; ++i) luma.push_back(0xFF000000u | uint32_t(i * 47 % 256));
            for (int i = 0; i < c.uvWidth * c.uvHeight; ++i)
                chroma.push_back(0xFF000000u | uint32_t(i * 89 % 256) << 8 | uint32_t(255 - i * 61 % 256));
            const int outWidth = c.kind == kFilterYuvToRgbYuvRra ? c.width / 2 : c.width;
            std::vector<uint32_t> hard, soft;
            BothWays(
                std::vector<uint32_t>(size_t(outWidth * c.height), 0x00123456u), outWidth, c.height,
                [&](HANDLE_ID out) {
                    const HANDLE_ID y =
                        drawn ? DrawableGraphOf(luma, c.width, c.height) : GraphOf(luma, c.width, c.height);
                    const HANDLE_ID uv =
                        drawn ? DrawableGraphOf(chroma, c.uvWidth, c.uvHeight) : GraphOf(chroma, c.uvWidth, c.uvHeight);
                    EXPECT_GT(y, 0);
                    EXPECT_GT(uv, 0);
                    const int result =
                        c.kind == kFilterYuvToRgbYuvRra
                            ? GraphFilterRectToGraph(y, out, 0, 0, c.width / 2, c.height, 0, 0, c.kind, uv)
                            : GraphFilterToGraph(y, out, c.kind, uv);
                    EXPECT_EQ(GraphDelete(uv), 0);
                    EXPECT_EQ(GraphDelete(y), 0);
                    return result;
                },
                &hard, &soft, drawn != 0);
            std::string where;
            EXPECT_EQ(Worst(hard, soft, outWidth, &where), 0) << where;
            EXPECT_NE(hard[0], 0x00123456u);
        }
}

// The channel mix: selectors of the source, of the blend graph, mixed, and out of range.
TEST_F(D3D11FilterTest, ChannelMixesMatchTheSoftwareMix) {
    constexpr int kW = 13, kH = 7;
    std::vector<uint32_t> other = Picture(kW, kH, false);
    std::reverse(other.begin(), other.end());
    const int selectors[][4] = {{4, 5, 6, 7}, {0, 0, 0, 7}, {2, 1, 0, 3}, {3, 8, 4, -1}, {6, 6, 6, 1},
                                {0, 1, 2, 5}, {4, 5, 6, 1}, {4, 4, 4, 3}, {3, 3, 3, 4}};
    for (int kind : {int(kBlendRgbaMix), kBlendPmaFirst + kBlendRgbaMix})
        for (const auto& sel : selectors) {
            SCOPED_TRACE("kind " + std::to_string(kind) + " selectors " + std::to_string(sel[0]) +
                         std::to_string(sel[1]) + std::to_string(sel[2]) + std::to_string(sel[3]));
            std::vector<uint32_t> hard, soft;
            BothWays(
                Picture(kW, kH, false), kW, kH,
                [&](HANDLE_ID g) {
                    const HANDLE_ID blend = GraphOf(other, kW, kH);
                    EXPECT_GT(blend, 0);
                    const int result = GraphBlendApply(g, blend, 255, kind, sel[0], sel[1], sel[2], sel[3]);
                    EXPECT_EQ(GraphDelete(blend), 0);
                    return result;
                },
                &hard, &soft);
            std::string where;
            EXPECT_EQ(Worst(hard, soft, kW, &where), 0) << where;
            EXPECT_NE(hard, Picture(kW, kH, false));
        }
}

// The channel mix picks its shader by the selectors: those of the blend graph alone run the
// source's shader with the graphs swapped, so each pair below makes one shader between them;
// selectors out of range, or graphs of two sizes, take the general one.
TEST_F(D3D11FilterTest, ChannelMixesShareTheirShaders) {
    constexpr int kW = 9, kH = 5;
    std::vector<uint32_t> other = Picture(kW, kH, false);
    std::reverse(other.begin(), other.end());
    const HANDLE_ID blend = GraphOf(other, kW, kH);
    const HANDLE_ID smaller = GraphOf(other, kW - 1, kH);
    ASSERT_GT(blend, 0);
    ASSERT_GT(smaller, 0);
    struct Step {
        int sel[4];
        HANDLE_ID blendGraph;
        int made;  // pixel shaders made by this mix
    };
    const Step steps[] = {
        {{0, 1, 2, 3}, blend, 1}, {{4, 5, 6, 7}, blend, 0},   {{1, 1, 1, 6}, blend, 1},
        {{5, 5, 5, 2}, blend, 0}, {{0, 1, 2, 7}, blend, 1},   {{4, 5, 6, 3}, blend, 0},
        {{2, 0, 1, 9}, blend, 1}, {{3, 2, 1, 0}, smaller, 0}, {{7, 6, 5, 4}, blend, 1},
    };
    D3D11ApiCallHookSet(&Count);
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.sel[0]) + std::to_string(step.sel[1]) + std::to_string(step.sel[2]) +
                     std::to_string(step.sel[3]));
        const HANDLE_ID graph = GraphOf(Picture(kW, kH, false), kW, kH);
        ASSERT_GT(graph, 0);
        g_pixelShaders = 0;
        ASSERT_EQ(GraphBlendApply(graph, step.blendGraph, 255, kBlendRgbaMix, step.sel[0], step.sel[1], step.sel[2],
                                  step.sel[3]),
                  0);
        EXPECT_EQ(g_pixelShaders, step.made);
        EXPECT_EQ(GraphDelete(graph), 0);
    }
    D3D11ApiCallHookSet(nullptr);
    EXPECT_EQ(GraphDelete(smaller), 0);
    EXPECT_EQ(GraphDelete(blend), 0);
}

// Bicubic and Lanczos-3 scaling, which only the devices run, against NumPy's computation of the
// same kernels over each picture: up, down, by fractions and one to one (the picture itself).
TEST_F(D3D11FilterTest, ScalingFiltersMatchTheKernels) {
    for (const ScaleOracleCase& c : kScaleOracleCases) ScaleCaseCheck(c, [this] { return folder_.ReadLog(); });
}

// Every shader of the filter table that is not shipped empty is accepted by the device as a
// Shader handle; the empty ones, and names not in the table, give -1.
TEST_F(D3D11FilterTest, TheDeviceAcceptsEveryFilterShader) {
    for (const FilterTableRow& row : kFilterTableRows) {
        const HANDLE_ID shader = D3D11Filter_ShaderLoad(row.name, 1);
        if (row.size == 0) {
            EXPECT_EQ(shader, -1) << row.name;
            continue;
        }
        EXPECT_GE(shader, 0) << row.name << "\n" << folder_.ReadLog();
        if (shader >= 0) {
            EXPECT_EQ(HandleDelete(shader, 0, 0), 0);
        }
    }
    EXPECT_EQ(D3D11Filter_ShaderLoad("Missing.pso", 1), -1);
}

// The float colour scale, which only the devices run: each channel times the first four values
// plus the last four, as NumPy computes it.
TEST_F(D3D11FilterTest, FloatColorScaleMatchesItsFormula) {
    constexpr int kW = kColorScaleWidth, kH = kColorScaleHeight;
    const std::vector<uint32_t> source(kColorScaleSource, kColorScaleSource + kW * kH);
    for (const ColorScaleOracleCase& c : kColorScaleOracleCases) {
        SCOPED_TRACE(std::to_string(c.values[0]) + " " + std::to_string(c.values[4]));
        const HANDLE_ID graph = GraphOf(source, kW, kH);
        const HANDLE_ID destination = ScreenGraphCreate(kW, kH, 1);
        ASSERT_GT(graph, 0);
        ASSERT_GT(destination, 0);
        const double* v = c.values;
        ASSERT_EQ(GraphFilterToGraph(graph, destination, kFilterFloatColorScale, v[0], v[1], v[2], v[3], v[4], v[5],
                                     v[6], v[7]),
                  0)
            << folder_.ReadLog();
        std::string where;
        EXPECT_LE(
            Worst(Pixels(destination, kW, kH), std::vector<uint32_t>(c.expected, c.expected + kW * kH), kW, &where), 1)
            << where;
        EXPECT_EQ(GraphDelete(destination), 0);
        EXPECT_EQ(GraphDelete(graph), 0);
    }
}

// A filter's shader is made once and kept; the cache reset of every start-up forgets it (the
// handle stays), so that the next run makes it again, and so does a mix of the prebuilt table.
TEST_F(D3D11FilterTest, TheShaderCacheResetMakesTheShadersAgain) {
    constexpr int kW = 6, kH = 4;
    const HANDLE_ID graph = GraphOf(Picture(kW, kH, false), kW, kH);
    const HANDLE_ID blend = GraphOf(Picture(kW, kH, true), kW, kH);
    ASSERT_GT(graph, 0);
    ASSERT_GT(blend, 0);
    auto made = [&] {
        g_pixelShaders = 0;
        EXPECT_EQ(GraphFilterApply(graph, kFilterInvert), 0);
        EXPECT_EQ(GraphBlendApply(graph, blend, 255, kBlendRgbaMix, 2, 1, 0, 3), 0);
        return g_pixelShaders;
    };
    D3D11ApiCallHookSet(&Count);
    EXPECT_EQ(made(), 2);
    EXPECT_EQ(made(), 0);
    EXPECT_EQ(FilterShaderHandlesReset(), 0);
    EXPECT_EQ(made(), 2);
    int w = 0, h = 0;
    MainScreenSizeGet(&w, &h);
    ASSERT_EQ(D3D11Gfx_StateInit(w, h), 0);
    EXPECT_EQ(made(), 2);
    D3D11ApiCallHookSet(nullptr);
    EXPECT_EQ(GraphDelete(blend), 0);
    EXPECT_EQ(GraphDelete(graph), 0);
}

// The blend-graph setting reaches the back end: the blend texture with its wipe parameters
// (clamped), and clearing the setting lets the texture go.
TEST_F(D3D11FilterTest, TheBlendGraphSettingReachesTheBackEnd) {
    const HANDLE_ID graph = GraphOf(Picture(8, 8, false), 8, 8);
    ASSERT_GT(graph, 0);
    const D3D11DrawPrepState& prep = D3D11DrawPrepStateGet();
    ASSERT_EQ(BlendGraphSet(graph, 1, 300, 64), 0);
    EXPECT_EQ(DrawSettingsGet().blendGraph, graph);
    EXPECT_NE(prep.blendTexture, nullptr);
    EXPECT_EQ(prep.blendType, 1);
    EXPECT_EQ(prep.blendBorderParam, 255);
    EXPECT_EQ(prep.blendBorderRange, 64);
    ASSERT_EQ(BlendGraphSet(graph, 0, 99, 0), 0);
    EXPECT_EQ(prep.blendType, 0);
    EXPECT_EQ(prep.blendParam0, 99);
    ASSERT_EQ(BlendGraphSet(-1, 0, 0, 0), 0);
    EXPECT_EQ(DrawSettingsGet().blendGraph, -1);
    EXPECT_EQ(prep.blendTexture, nullptr);
    EXPECT_EQ(GraphDelete(graph), 0);
}

// Ambient occlusion, which only Direct3D 11 runs: a scene's depth drawn into a drawable graph
// with a 32-bit depth buffer, its colour the picture; the three passes (occlusion from the depth,
// its blur, the mix into the unfiltered graph) give what NumPy computes from the same depth,
// projection, noise tile and samples.
TEST_F(D3D11FilterTest, AmbientOcclusionMatchesItsFormula) {
    constexpr int kN = kSsaoSize;
    GRAPH_CREATE_PARAMS params{};
    ScreenCreateParamsInit(&params, 32, 1);
    params.words[kCreateDepthBuffer] = 1;
    params.words[kCreateDepthBits] = 32;
    const HANDLE_ID scene = GraphCreateBlankWithParams(&params, kN, kN, 0, 0, 0, 0, nullptr);
    const HANDLE_ID out = ScreenGraphCreate(kN, kN, 1);
    ASSERT_GT(scene, 0);
    ASSERT_GT(out, 0);
    ASSERT_EQ(DrawScreenSet(scene), 0);
    ASSERT_EQ(DrawScreenClear(nullptr), 0);
    DRAW_SETTINGS& settings = DrawSettingsGet();
    const DRAW_SETTINGS saved = settings;
    settings.depth2D[0] = settings.depth2D[1] = 1;
    settings.depth2D[2] = 8;  // always: each box replaces the depth under it
    for (const SsaoBox& box : kSsaoBoxes) {
        settings.depthValue2D = box.depth;
        ASSERT_EQ(BoxDraw(box.x1, box.y1, box.x2, box.y2, 0xFFFFFFu, 1), 0);
    }
    DrawBatchFlush();
    std::memcpy(settings.depth2D, saved.depth2D, sizeof saved.depth2D);
    settings.depthValue2D = saved.depthValue2D;
    ASSERT_EQ(DrawScreenSet(saved.drawScreen), 0);
    // The colour under the depth: the picture, written past the depth buffer.
    BASEIMAGE image{};
    ASSERT_EQ(BaseImageCreateArgb8(kN, kN, &image), 0);
    for (int y = 0; y < kN; ++y)
        std::memcpy(static_cast<uint8_t*>(image.pixels) + y * image.pitch, kSsaoSource + y * kN, kN * 4);
    ASSERT_GE(BitmapOrImageToGraphBlt(&image, nullptr, 0, 0, scene), 0);
    BaseImageRelease(&image);
    MAT4D projection{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) projection.m[i][j] = kSsaoProjection[i][j];
    ASSERT_EQ(ProjectionUserMatrixSet(&projection), 0);
    ASSERT_EQ(GraphFilterToGraph(scene, out, kFilterSsao, scene, kSsaoParams[0], kSsaoParams[1], kSsaoParams[2],
                                 kSsaoParams[3],
                                 int(ScreenColorFromRgb(kSsaoColour[0], kSsaoColour[1], kSsaoColour[2])), kSsaoRatio),
              0)
        << folder_.ReadLog();
    std::string where;
    EXPECT_LE(Worst(Pixels(out, kN, kN), std::vector<uint32_t>(kSsaoExpected, kSsaoExpected + kN * kN), kN, &where), 2)
        << where;
    EXPECT_EQ(GraphDelete(out), 0);
    EXPECT_EQ(GraphDelete(scene), 0);
}

// YUV to RGB from the luma graph alone (kinds 13 and 15, which the software path refuses): with
// no chroma, U and V stand at 128 and every channel is the luma; the alpha kind takes its alpha
// from the luma half the picture further on, whatever rectangle it converts.
TEST_F(D3D11FilterTest, YuvToRgbWithoutAChromaGraphGivesTheLuma) {
    constexpr int kW = 12, kH = 5;
    std::vector<uint32_t> luma;
    for (int i = 0; i < kW * kH; ++i)
        luma.push_back(0xFF000000u | uint32_t(i * 53 % 256) << 8 | uint32_t(i * 47 % 256));
    for (int kind : {int(kFilterYuvToRgbY), int(kFilterYuvToRgbYRra)}) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        const bool rra = kind == kFilterYuvToRgbYRra;
        const int outWidth = rra ? kW / 2 : kW;
        const HANDLE_ID y = GraphOf(luma, kW, kH);
        const HANDLE_ID out = ScreenGraphCreate(outWidth, kH, 1);
        ASSERT_GT(y, 0);
        ASSERT_GT(out, 0);
        ASSERT_EQ(rra ? GraphFilterRectToGraph(y, out, 0, 0, kW / 2, kH, 0, 0, kind) : GraphFilterToGraph(y, out, kind),
                  0)
            << folder_.ReadLog();
        const std::vector<uint32_t> result = Pixels(out, outWidth, kH);
        ASSERT_EQ(result.size(), size_t(outWidth * kH));
        for (int j = 0; j < kH; ++j)
            for (int i = 0; i < outWidth; ++i) {
                const uint32_t value = luma[size_t(j * kW + i)] & 0xFF;
                const uint32_t alpha = rra ? luma[size_t(j * kW + i + kW / 2)] & 0xFF : 255u;
                EXPECT_EQ(result[size_t(j * outWidth + i)], alpha << 24 | value << 16 | value << 8 | value)
                    << i << "," << j;
            }
        // Any other rectangle of the picture's left half: each pixel finds its alpha half the
        // picture further on.
        if (rra) {
            ASSERT_EQ(GraphFilterRectToGraph(y, out, 1, 1, kW / 2, kH, 0, 0, kFilterYuvToRgbYRra), 0) << folder_.ReadLog();
            const std::vector<uint32_t> part = Pixels(out, outWidth, kH);
            ASSERT_EQ(part.size(), result.size());
            for (int j = 0; j < kH; ++j)
                for (int i = 0; i < outWidth; ++i) {
                    uint32_t want = result[size_t(j * outWidth + i)];
                    if (i < kW / 2 - 1 && j < kH - 1) {
                        const uint32_t value = luma[size_t((j + 1) * kW + i + 1)] & 0xFF;
                        const uint32_t alpha = luma[size_t((j + 1) * kW + i + 1 + kW / 2)] & 0xFF;
                        want = alpha << 24 | value << 16 | value << 8 | value;
                    }
                    EXPECT_EQ(part[size_t(j * outWidth + i)], want) << "part " << i << "," << j;
                }
        }
        EXPECT_EQ(GraphDelete(out), 0);
        EXPECT_EQ(GraphDelete(y), 0);
    }
}

// A shadow map takes part in a filter like a graph: filtered into (its one channel, red, keeps
// the result), read from, and filtered into itself through a work graph and back.
TEST_F(D3D11FilterTest, ShadowMapsAreFilteredLikeGraphs) {
    constexpr int kW = 8, kH = 6;
    const std::vector<uint32_t> picture = Picture(kW, kH, false);
    const HANDLE_ID graph = GraphOf(picture, kW, kH);
    const HANDLE_ID out = ScreenGraphCreate(kW, kH, 1);
    ASSERT_GT(graph, 0);
    ASSERT_GT(out, 0);
    const HANDLE_ID map = HandleAdd(kHandleTypeShadowMap, 0, -1);
    SHADOWMAP_RECORD* record = ShadowMapRecordGet(map, 0);
    ASSERT_NE(record, nullptr);
    record->width = kW, record->height = kH, record->bitDepth = 32, record->floatFlag = 1;
    ASSERT_EQ(D3D11Gfx_ShadowMapCreate(record, 0), 0) << folder_.ReadLog();
    auto read = [&] {
        EXPECT_EQ(GraphFilterRectToGraph(map, out, 0, 0, kW, kH, 0, 0, kFilterFloatColorScale, 1.0, 1.0, 1.0, 1.0, 0.0,
                                         0.0, 0.0, 0.0),
                  0);
        return Pixels(out, kW, kH);
    };
    // Into the map, then out of it: red inverted, the channels a one-channel map lacks 0, alpha 1.
    ASSERT_EQ(GraphFilterToGraph(graph, map, kFilterInvert), 0) << folder_.ReadLog();
    std::vector<uint32_t> expected;
    for (uint32_t p : picture) expected.push_back(0xFF000000u | (255u - (p >> 16 & 0xFF)) << 16);
    EXPECT_EQ(read(), expected);
    // An unfilled clip of it into itself keeps what it holds where the brightness falls below the
    // limit and takes its own pixels elsewhere: the work graph it goes through starts as a copy.
    ASSERT_EQ(GraphFilterRectToGraph(map, map, 0, 0, kW, kH, 0, 0, kFilterBrightClip, 2, 60, 0), 0)
        << folder_.ReadLog();
    EXPECT_EQ(read(), expected);
    // Into itself: inverted back.
    ASSERT_EQ(GraphFilterRectToGraph(map, map, 0, 0, kW, kH, 0, 0, kFilterInvert), 0) << folder_.ReadLog();
    expected.clear();
    for (uint32_t p : picture) expected.push_back(0xFF000000u | (p & 0xFF0000u));
    EXPECT_EQ(read(), expected);
    EXPECT_EQ(HandleDelete(map, 0, 0), 0);
    EXPECT_EQ(GraphDelete(out), 0);
    EXPECT_EQ(GraphDelete(graph), 0);
}

// A filter whose shader cannot be made logs the shader's name, draws nothing and reports -1.
TEST_F(D3D11FilterTest, AFilterWithoutItsShaderIsLoggedAndSkipped) {
    constexpr int kW = 8, kH = 6;
    const std::vector<uint32_t> picture = Picture(kW, kH, false);
    const HANDLE_ID graph = GraphOf(picture, kW, kH);
    ASSERT_GT(graph, 0);
    const HANDLE_ID destination = ScreenGraphCreate(kW, kH, 1);
    ASSERT_GT(destination, 0);
    const std::vector<uint32_t> before = Pixels(destination, kW, kH);
    GRAPH_FILTER_INFO info{};
    info.kind = kFilterFloatColorScale;
    info.source = info.passSource = graph;
    info.destination = info.passTarget = destination;
    info.blendGraph = -1;
    info.srcX2 = kW, info.srcY2 = kH;
    info.reduceDivisor = 1;
    const float values[8] = {1, 1, 1, 1, 0.5f, 0.5f, 0.5f, 0.5f};
    // Shader handles cannot be made while programmable shaders are off.
    GraphicsStateGet().shadersUsable = 0;
    EXPECT_EQ(D3D11Filter_BackendGet().FloatColorScale(&info, values), -1);
    GraphicsStateGet().shadersUsable = 1;
    EXPECT_EQ(Pixels(destination, kW, kH), before);
    EXPECT_NE(folder_.ReadLog().find("FloatColorScale.pso"), std::string::npos) << folder_.ReadLog();
    EXPECT_EQ(D3D11Filter_ShaderLoad("Missing.pso", 1), -1);
    EXPECT_EQ(GraphDelete(destination), 0);
    EXPECT_EQ(GraphDelete(graph), 0);
}

// The filter code's first decode finds no memory and the shader load's own decode, once memory is
// back, succeeds: the shader goes into its own slot and is kept, made once for both runs.
TEST_F(D3D11FilterTest, AShaderLoadedWhenTheDecodeIsTriedAgainIsKept) {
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
    D3D11Filter_DeviceObjectsRelease();  // the code and the shaders go, as at a mode change
    const int shaders = g_HandleManageArray[kHandleTypeShader].count;
    g_pixelShaders = 0;
    D3D11ApiCallHookSet(&Count);
    {
        DeviceHeapOnce::HeapFullOnce full;
        EXPECT_EQ(D3D11Filter_BackendGet().Invert(&info, 0), 0) << folder_.ReadLog();
        ASSERT_EQ(full.Refused(), 1) << "the first decode found memory";
    }
    EXPECT_EQ(D3D11Filter_BackendGet().Invert(&info, 0), 0);
    D3D11ApiCallHookSet(nullptr);
    EXPECT_EQ(g_pixelShaders, 1);
    EXPECT_EQ(g_HandleManageArray[kHandleTypeShader].count, shaders + 1);
    EXPECT_EQ(GraphDelete(destination), 0);
    EXPECT_EQ(GraphDelete(graph), 0);
}

// A channel mix whose shader cannot be made writes its own line alone: the named shader's with
// the name (the printf form ends it), the prebuilt one's as its text stands, without a line end.
TEST_F(D3D11FilterTest, AChannelMixWithoutItsShaderWritesItsOwnLineAlone) {
    constexpr int kW = 8, kH = 6;
    const HANDLE_ID graph = GraphOf(Picture(kW, kH, false), kW, kH);
    const HANDLE_ID blend = GraphOf(Picture(kW, kH, true), kW, kH);
    ASSERT_GT(graph, 0);
    ASSERT_GT(blend, 0);
    GRAPH_FILTER_INFO info{};
    info.isBlend = 1;
    info.kind = kBlendRgbaMix;
    info.source = info.passSource = graph;
    info.destination = info.passTarget = graph;
    info.blendGraph = blend;
    info.srcX2 = kW, info.srcY2 = kH;
    info.reduceDivisor = 1;
    info.srcRecord = GraphRecordGet(graph, 0);
    info.blendRecord = GraphRecordGet(blend, 0);
    // Shader handles cannot be made while programmable shaders are off.
    GraphicsStateGet().shadersUsable = 0;
    EXPECT_EQ(D3D11Filter_BackendGet().RgbaMix(&info, 0, 0, 0, 7, 0), -1);
    EXPECT_EQ(D3D11Filter_BackendGet().RgbaMix(&info, 0, 1, 2, 3, 0), -1);
    GraphicsStateGet().shadersUsable = 1;
    const std::vector<std::string> lines = TestSupport::LogLines(folder_.ReadLog());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "RGBAMixS フィルター用シェーダーの作成に失敗しました RGBAMix_SRSRSRBA.pso");
    EXPECT_EQ(lines.back(), "RGBAMixS フィルター用シェーダーの作成に失敗しました<no line end>");
    EXPECT_EQ(GraphDelete(blend), 0);
    EXPECT_EQ(GraphDelete(graph), 0);
}

// A filter onto the screen lands there; what is drawn after it is drawn with the layer's own
// states again (the passes set the device's behind the state cache).
TEST_F(D3D11FilterTest, AFilterOntoTheScreenThenDrawsGoOnAsBefore) {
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
    ASSERT_EQ(Gfx_DrawAreaApply(), 0);
    ASSERT_EQ(BoxDraw(20, 20, 24, 23, 0x30A0F0u, 1), 0);
    ASSERT_EQ(GraphDraw(26, 20, graph, 0), 0);
    EXPECT_EQ(uint32_t(DrawScreenPixelGet(21, 21)) & 0xFFFFFFu, 0x30A0F0u);
    EXPECT_EQ(uint32_t(DrawScreenPixelGet(19, 21)) & 0xFFFFFFu, 0u);
    // An opaque pixel of the picture, drawn as it is.
    EXPECT_EQ(uint32_t(DrawScreenPixelGet(26, 20)) & 0xFFFFFFu, picture[0] & 0xFFFFFFu);
    EXPECT_EQ(GraphDelete(graph), 0);
}

// Passes and work graphs, counted by the device calls they make: the blur runs two quads
// through one pair of pooled work graphs, rounded up to powers of two, made once and then
// reused; a filter into a drawable graph writes straight into it.
TEST_F(D3D11FilterTest, PassesRunThroughPooledWorkGraphs) {
    constexpr int kW = 300, kH = 1;
    const HANDLE_ID graph = GraphOf(Picture(kW, kH, false), kW, kH);
    ASSERT_GT(graph, 0);
    const int& textures = D3D11ApiGlobalsGet().liveCounts[kD3D11LiveTexture2D];
    const int before = textures;
    D3D11ApiCallHookSet(&Count);
    g_draws = g_pixelShaders = 0;
    ASSERT_EQ(GraphFilterApply(graph, kFilterGauss, 16, 300), 0);
    // Two passes: across into work graph 0, down into work graph 1, copied back through the CPU
    // (the graph is no render target).
    EXPECT_EQ(g_draws, 2);
    EXPECT_EQ(g_pixelShaders, 1);
    EXPECT_EQ(textures, before + 2);
    for (int slot = 0; slot < 2; ++slot) {
        const HANDLE_ID work = D3D11Filter_WorkTextureGet(0, kW, kH, slot);
        int w = 0, h = 0;
        ASSERT_EQ(GraphSizeGet(work, &w, &h), 0);
        EXPECT_EQ(w, 512);
        EXPECT_EQ(h, 1);
    }
    EXPECT_EQ(textures, before + 2) << "the filter made the work graphs";

    // Again: the same shader and work graphs, nothing made.
    g_draws = g_pixelShaders = 0;
    ASSERT_EQ(GraphFilterApply(graph, kFilterGauss, 16, 300), 0);
    EXPECT_EQ(g_draws, 2);
    EXPECT_EQ(g_pixelShaders, 0);
    EXPECT_EQ(textures, before + 2);

    // One pass into a drawable graph of its own: one quad, no work graph, no copy.
    const HANDLE_ID drawable = ScreenGraphCreate(kW, kH, 1);
    ASSERT_GT(drawable, 0);
    std::vector<uint32_t> inverted = Pixels(graph, kW, kH);
    for (uint32_t& p : inverted) p ^= 0x00FFFFFFu;
    const int withDrawable = textures;
    g_draws = 0;
    ASSERT_EQ(GraphFilterToGraph(graph, drawable, kFilterInvert), 0);
    EXPECT_EQ(g_draws, 1);
    EXPECT_EQ(textures, withDrawable);
    EXPECT_EQ(Pixels(drawable, kW, kH), inverted);

    // The blur into it: across into the work graph, down straight into the destination.
    g_draws = 0;
    ASSERT_EQ(GraphFilterToGraph(graph, drawable, kFilterGauss, 8, 200), 0);
    EXPECT_EQ(g_draws, 2);
    EXPECT_EQ(textures, withDrawable);
    D3D11ApiCallHookSet(nullptr);
    EXPECT_EQ(GraphDelete(drawable), 0);
    EXPECT_EQ(GraphDelete(graph), 0);
}

// A graph that is a rectangle inside another graph's texture is first gathered into a work
// graph; the result lands in the rectangle alone, as the software filter's does.
TEST_F(D3D11FilterTest, ARectangleOfAGraphIsGatheredFirst) {
    constexpr int kW = 24, kH = 16;
    std::vector<uint32_t> hard, soft;
    BothWays(
        Picture(kW, kH, false), kW, kH,
        [](HANDLE_ID g) {
            const HANDLE_ID part = GraphDerive(5, 3, 13, 10, g);
            EXPECT_GT(part, 0);
            // Counted on the device run alone.
            if (GfxFilterBackendCurrent()) {
                D3D11ApiCallHookSet(&Count);
                g_draws = 0;
            }
            const int result = GraphFilterApply(part, kFilterGauss, 8, 200);
            D3D11ApiCallHookSet(nullptr);
            EXPECT_EQ(GraphDelete(part), 0);
            return result;
        },
        &hard, &soft);
    // The rectangle is blurred as gathered into a work graph of its own: past its right edge the
    // sampler finds that graph's cleared texels.
    const std::vector<uint32_t> picture = Picture(kW, kH, false);
    std::vector<uint32_t> part;
    for (int y = 3; y < 13; ++y)
        for (int x = 5; x < 18; ++x) part.push_back(picture[size_t(y * kW + x)]);
    const std::vector<uint32_t> blurred = DeviceBlur(part, 13, 10, 16, 16, false);
    std::vector<uint32_t> expected = picture;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 13; ++x) expected[size_t((y + 3) * kW + x + 5)] = blurred[size_t(y * 13 + x)];
    std::string where;
    EXPECT_LE(Worst(hard, expected, kW, &where), kBlurTolerance) << where;
    EXPECT_NE(hard, Picture(kW, kH, false));
    // The gathering copy, pass 0 and its repeated row, pass 1.
    EXPECT_EQ(g_draws, 1 + 2 + 1);
}

// A mode change (and a window-mode switch, which makes the device again without a new size)
// deletes the filter shaders with the device; the work graphs keep their handles, as every graph
// does, and get new textures, so the count of graph handles a game's checks read stays the same.
// Filters on the new device give the same pixels through the same work graphs.
TEST_F(D3D11FilterTest, AModeChangeReleasesShadersAndKeepsWorkGraphs) {
    constexpr int kW = 12, kH = 9;
    const std::vector<uint32_t> picture = Picture(kW, kH, false);
    const HANDLE_ID graph = GraphOf(picture, kW, kH);
    ASSERT_GT(graph, 0);
    const D3D11ApiGlobals& api = D3D11ApiGlobalsGet();
    const int shaders = api.liveCounts[kD3D11LivePixelShader];
    ASSERT_EQ(GraphFilterApply(graph, kFilterHsb, 0, 60, 100, 30), 0);
    ASSERT_EQ(GraphFilterApply(graph, kFilterGauss, 8, 200), 0);
    const std::vector<uint32_t> before = Pixels(graph, kW, kH);
    ASSERT_EQ(GraphDelete(graph), 0);
    const HANDLE_ID work[2] = {D3D11Filter_WorkTextureGet(0, kW, kH, 0), D3D11Filter_WorkTextureGet(0, kW, kH, 1)};
    ASSERT_GT(work[0], 0);
    ASSERT_GT(work[1], 0);
    EXPECT_EQ(api.liveCounts[kD3D11LivePixelShader], shaders + 2);
    const int textures = api.liveCounts[kD3D11LiveTexture2D];
    const HANDLE_MANAGER& graphs = g_HandleManageArray[kHandleTypeGraph];
    const int count = graphs.count;

    for (const int changeSize : {1, 0}) {
        SCOPED_TRACE(changeSize);
        ASSERT_EQ(Gfx_GraphSystemRestore(changeSize, 40, 40, 32, 0), 0);
        ASSERT_TRUE(D3D11Api_DeviceExists());
        // The next present makes the sub back buffer again.
        ASSERT_EQ(Gfx_FramePresent(), 0);
        EXPECT_EQ(graphs.count, count);
        for (const HANDLE_ID w : work) EXPECT_NE(GraphRecordGet(w, 0), nullptr);
        // The work graphs' textures are made again; the shaders are not.
        EXPECT_EQ(api.liveCounts[kD3D11LivePixelShader], shaders);
        EXPECT_EQ(api.liveCounts[kD3D11LiveTexture2D], textures);

        const HANDLE_ID again = GraphOf(picture, kW, kH);
        ASSERT_GT(again, 0);
        ASSERT_EQ(GraphFilterApply(again, kFilterHsb, 0, 60, 100, 30), 0);
        ASSERT_EQ(GraphFilterApply(again, kFilterGauss, 8, 200), 0);
        EXPECT_EQ(Pixels(again, kW, kH), before);
        EXPECT_EQ(GraphDelete(again), 0);
        EXPECT_EQ(graphs.count, count);
        EXPECT_EQ(D3D11Filter_WorkTextureGet(0, kW, kH, 0), work[0]);
        EXPECT_EQ(D3D11Filter_WorkTextureGet(0, kW, kH, 1), work[1]);
    }
}

// A device rebuild keeps the level filter's gamma table graph, as it keeps every graph (the count
// of graph handles a game's checks read stays the same), and forgets the curve it held: the next
// pass at the same gamma writes the curve into the new texture again (what the graph showed
// before the rebuild, here a marked curve, does not last) and gives the pixels of before. Each
// start-up forgets the graph and the filter shaders alike.
TEST_F(D3D11FilterTest, TheGammaGraphIsKeptAndWrittenAgainAfterARebuildAndMadeAgainAtStartUp) {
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
    ASSERT_EQ(Gfx_FramePresent(), 0);
    EXPECT_EQ(graphs.count, count);
    EXPECT_NE(GraphRecordGet(made, 0), nullptr);
    EXPECT_EQ(LevelGammaGraphGet(), made);
    EXPECT_EQ(level(), before);
    const HANDLE_ID again = LevelGammaGraphGet();
    ASSERT_EQ(again, made);
    ASSERT_EQ(Gfx_DeviceStateInit(), 0);
    EXPECT_EQ(LevelGammaGraphGet(), -1);
    EXPECT_EQ(GraphRecordGet(again, 0), nullptr);
    g_pixelShaders = 0;
    D3D11ApiCallHookSet(&Count);
    EXPECT_EQ(level(), before);
    D3D11ApiCallHookSet(nullptr);
    EXPECT_EQ(g_pixelShaders, 1);
    EXPECT_GT(LevelGammaGraphGet(), 0);
}

// The device's colours are those of the YUV filter with a chroma graph, not the decoder's
// studio-range RGB; a filter of the graph reads the frame due when it runs.
TEST_F(D3D11FilterTest, MovieFramesAreTheFullRangeConversionOfTheirPlanes) {
    DeviceMovieTest::MovieShowsTheFullRangeConversion();
}

TEST_F(D3D11FilterTest, AMovieFrameWithoutAReadablePlaneTakesTheRgbImage) {
    DeviceMovieTest::MovieFallsBackToItsRgbImageWithoutAPlane();
}

}  // namespace d3d11_filter_test
#endif
