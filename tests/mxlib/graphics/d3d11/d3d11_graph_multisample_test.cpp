// Multisampled graphs on the system's Direct3D 11: drawn into through a multisampled texture with a
// depth buffer of its own, resolved into the graph's texture when it is read, filled, copied or no
// longer the draw screen; what they show equals a plain graph's picture away from slanted edges.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "mxlib/core/handle.h"
#include "mxlib/core/window_hooks.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/draw_screen_access.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graph_transfer.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d11/d3d11_layer_fixture.h"
// The back end's own headers follow the fixture's.
#include "mxlib/graphics/d3d11/d3d11_state.h"
#include "mxlib/graphics/d3d11/d3d11_texture.h"

namespace d3d11_graph_multisample_test {

using namespace MxLib;
using d3d11_layer_test::GraphPixels;

class D3D11MultisampleGraphTest : public d3d11_layer_test::D3D11LayerPathTest {};

constexpr int kW = 24, kH = 20;

// A drawable graph of kW x kH with `samples` samples asked for (0: none), made by the layer.
HANDLE_ID DrawableGraph(int samples) {
    GRAPH_CREATE_PARAMS params;
    GraphCreateParamsCapture(&params);
    params.words[kCreateDrawable] = 1;
    params.words[kCreateMultiSample] = samples;
    return GraphCreateBlankWithParams(&params, kW, kH, 1, 0, 0, 0, nullptr);
}

const D3D11GraphTexture* Texture(HANDLE_ID graph) {
    return D3D11Gfx_PieceTextureGet(GraphRecordGet(graph, 0)->orig->pieces);
}

// The same scene in a graph: a fill, boxes, a line, a triangle, a circle and a graph drawn.
void Scene(HANDLE_ID target, HANDLE_ID tile) {
    DrawScreenSet(target);
    GraphFill(target, 20, 40, 60, 255, nullptr);
    BoxDraw(2, 2, 10, 7, 0xE08020u, 1);
    BoxDraw(12, 1, 22, 9, 0x20C0E0u, 0);
    LineDraw(1, 18, 22, 11, 0xFFFFFFu, 1);
    TriangleDraw(3, 17, 11, 9, 14, 18, 0x80FF40u, 1);
    CircleDraw(18, 14, 4, 0xC040C0u, 1, 1);
    GraphDraw(15, 3, tile, 0);
    DrawScreenSet(kScreenBack);
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > tolerance) return false;
    return true;
}

// Pixels of `multi` away from `plain` by more than 2 a channel that are not on an edge of the
// plain picture (a pixel with a neighbour of another colour), listed.
std::string OffEdges(const std::vector<uint32_t>& plain, const std::vector<uint32_t>& multi) {
    std::string out;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint32_t p = plain[size_t(y * kW + x)], m = multi[size_t(y * kW + x)];
            if (Near(p, m, 2)) continue;
            bool edge = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < kW && ny < kH && plain[size_t(ny * kW + nx)] != p) edge = true;
                }
            if (!edge) out += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    return out;
}

TEST_F(D3D11MultisampleGraphTest, AMultisampledGraphDrawsWhatAPlainOneDrawsAwayFromSlantedEdges) {
    ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
    const int* live = D3D11ApiGlobalsGet().liveCounts;
    const int textures = live[kD3D11LiveTexture2D], depthViews = live[kD3D11LiveDepthStencilView];
    const HANDLE_ID plain = DrawableGraph(0), multi = DrawableGraph(4);
    const HANDLE_ID tile = d3d11_layer_test::SolidGraph(5, 4, 0x4060F0u);
    ASSERT_GT(plain, 0);
    ASSERT_GT(multi, 0) << folder_.ReadLog();
    ASSERT_GT(tile, 0);

    // The plain graph draws into its texture with a one-sample depth buffer of its own (drawable
    // graphs ask for one); the multisampled one into a texture of the fitted sample count, with a
    // depth buffer of the same count.
    const D3D11GraphTexture* p = Texture(plain);
    const D3D11GraphTexture* m = Texture(multi);
    EXPECT_EQ(p->multisampleTexture, nullptr);
    ASSERT_NE(p->depthTexture, nullptr);
    D3D11_TEXTURE2D_DESC plainDepth{};
    D3D11Api_Texture2DGetDesc(p->depthTexture, &plainDepth);
    EXPECT_EQ(plainDepth.SampleDesc.Count, 1u);
    ASSERT_NE(m->multisampleTexture, nullptr);
    ASSERT_NE(m->depthTexture, nullptr);
    D3D11_TEXTURE2D_DESC samples{}, single{}, depth{};
    D3D11Api_Texture2DGetDesc(m->multisampleTexture, &samples);
    D3D11Api_Texture2DGetDesc(m->texture, &single);
    D3D11Api_Texture2DGetDesc(m->depthTexture, &depth);
    EXPECT_GT(samples.SampleDesc.Count, 1u);
    EXPECT_LE(samples.SampleDesc.Count, 4u);
    EXPECT_EQ(single.SampleDesc.Count, 1u);
    EXPECT_EQ(depth.SampleDesc.Count, samples.SampleDesc.Count);
    EXPECT_EQ(depth.Width, UINT(kW));
    EXPECT_EQ(live[kD3D11LiveTexture2D] - textures, 2 + 3 + 1);
    EXPECT_EQ(live[kD3D11LiveDepthStencilView] - depthViews, 2);
    ASSERT_EQ(DrawScreenSet(multi), 0);
    EXPECT_EQ(D3D11DeviceStateGet().targets[0], m->multisampleTexture);
    EXPECT_EQ(D3D11DeviceStateGet().depthView, m->depthViews[0]);
    ASSERT_EQ(DrawScreenSet(kScreenBack), 0);

    Scene(plain, tile);
    Scene(multi, tile);
    const std::vector<uint32_t> plainPixels = GraphPixels(plain, kW, kH);
    const std::vector<uint32_t> multiPixels = GraphPixels(multi, kW, kH);
    ASSERT_EQ(plainPixels.size(), size_t(kW * kH));
    ASSERT_EQ(multiPixels.size(), size_t(kW * kH));
    EXPECT_EQ(OffEdges(plainPixels, multiPixels), "");
    // Slanted edges are smoothed: some pixels lie between the plain picture's colours.
    int between = 0;
    for (size_t i = 0; i < plainPixels.size(); ++i) between += !Near(plainPixels[i], multiPixels[i], 2);
    EXPECT_GT(between, 0);
    // Axis-aligned boxes cover whole pixels: the same picture there.
    for (int y = 2; y < 7; ++y)
        for (int x = 2; x < 10; ++x) EXPECT_EQ(multiPixels[size_t(y * kW + x)], 0xFFE08020u) << x << "," << y;

    // Drawn onto the screen, the graph shows its resolved picture.
    ASSERT_EQ(DrawScreenClear(nullptr), 0);
    ASSERT_EQ(GraphDraw(4, 6, multi, 0), 0);
    EXPECT_EQ(uint32_t(DrawScreenPixelGet(4 + 5, 6 + 4)), 0xFFE08020u);

    // Read while still the draw screen, and filled, it shows what it holds at once.
    ASSERT_EQ(DrawScreenSet(multi), 0);
    ASSERT_EQ(BoxDraw(0, 0, 3, 3, 0x102030u, 1), 0);
    EXPECT_EQ(uint32_t(DrawScreenPixelGet(1, 1)), 0xFF102030u);
    ASSERT_EQ(DrawScreenSet(kScreenBack), 0);
    ASSERT_EQ(GraphFill(multi, 200, 10, 90, 255, nullptr), 0);
    ASSERT_EQ(GraphDraw(0, 0, multi, 0), 0);
    EXPECT_EQ(uint32_t(DrawScreenPixelGet(kW - 1, kH - 1)), 0xFFC80A5Au);
    EXPECT_EQ(GraphPixels(multi, kW, kH), std::vector<uint32_t>(size_t(kW * kH), 0xFFC80A5Au));
    // A copy of the screen into it reaches its texture too.
    ASSERT_EQ(BoxDraw(0, 0, kW, kH, 0x336699u, 1), 0);
    ASSERT_EQ(DrawScreenToGraphCopy(0, 0, kW, kH, multi), 0);
    ASSERT_EQ(DrawScreenClear(nullptr), 0);
    ASSERT_EQ(GraphDraw(3, 2, multi, 0), 0);
    EXPECT_EQ(uint32_t(DrawScreenPixelGet(3 + kW - 1, 2 + kH - 1)), 0xFF336699u);
    EXPECT_EQ(GraphPixels(multi, kW, kH), std::vector<uint32_t>(size_t(kW * kH), 0xFF336699u));

    EXPECT_EQ(GraphDelete(tile), 0);
    EXPECT_EQ(GraphDelete(plain), 0);
    EXPECT_EQ(GraphDelete(multi), 0);
    EXPECT_EQ(live[kD3D11LiveTexture2D], textures);
    EXPECT_EQ(live[kD3D11LiveDepthStencilView], depthViews);
}

// Made again, a graph that no longer needs a depth buffer of its own lets its old one go: it
// draws with the screen's; one whose sample count differs from the screen's keeps its own.
TEST_F(D3D11MultisampleGraphTest, AGraphMadeAgainWithoutNeedOfItsOwnDepthBufferReleasesIt) {
    ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
    ASSERT_EQ(GraphicsStateGet().multisampleCount > 1, false) << "the screen is not multisampled";
    const int* live = D3D11ApiGlobalsGet().liveCounts;
    const int textures = live[kD3D11LiveTexture2D], depthViews = live[kD3D11LiveDepthStencilView],
              views = live[kD3D11LiveShaderResourceView];
    struct Case {
        int samples;
        bool keeps;
    };
    for (const Case& c : {Case{0, false}, Case{4, true}}) {
        const HANDLE_ID graph = DrawableGraph(c.samples);
        ASSERT_GT(graph, 0) << folder_.ReadLog();
        GRAPH_ORIG* orig = GraphRecordGet(graph, 0)->orig;
        const D3D11GraphTexture* t = Texture(graph);
        ASSERT_NE(t->depthTexture, nullptr) << "drawable graphs ask for a depth buffer";
        const bool hadView = t->depthView != nullptr;
        orig->depthBufferFlag = 0;
        ASSERT_EQ(D3D11Gfx_GraphOrigTextureCreate(orig, 0), 0) << folder_.ReadLog();
        EXPECT_EQ(t->depthTexture != nullptr, c.keeps) << c.samples;
        EXPECT_EQ(t->depthViews != nullptr, c.keeps) << c.samples;
        EXPECT_EQ(t->depthView != nullptr, c.keeps && hadView) << c.samples;
        const int gone = c.keeps ? 0 : 1;
        EXPECT_EQ(live[kD3D11LiveDepthStencilView] - depthViews, 1 - gone) << c.samples;
        EXPECT_EQ(live[kD3D11LiveTexture2D] - textures, (c.samples ? 2 : 1) + 1 - gone) << c.samples;
        EXPECT_EQ(live[kD3D11LiveShaderResourceView] - views, 1 + (hadView ? 1 - gone : 0)) << c.samples;
        // It still takes draws.
        ASSERT_EQ(DrawScreenSet(graph), 0);
        ASSERT_EQ(BoxDraw(0, 0, kW, kH, 0x336699u, 1), 0);
        ASSERT_EQ(DrawScreenSet(kScreenBack), 0);
        EXPECT_EQ(GraphPixels(graph, kW, kH), std::vector<uint32_t>(size_t(kW * kH), 0xFF336699u)) << c.samples;
        EXPECT_EQ(GraphDelete(graph), 0);
        EXPECT_EQ(live[kD3D11LiveTexture2D], textures);
        EXPECT_EQ(live[kD3D11LiveDepthStencilView], depthViews);
        EXPECT_EQ(live[kD3D11LiveShaderResourceView], views);
    }
}

}  // namespace d3d11_graph_multisample_test
#endif
