// Direct3D 11 through the layer: device objects of shader, vertex-buffer and index-buffer handles
// across a screen-mode change, the depth buffer's bit depth, several render targets in one draw,
// the clear while masking, the cache re-sent after a restore, and the bodies of the back end's
// table reached through the front end's dispatch.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mxlib/core/handle.h"
#include "mxlib/core/memory.h"
#include "mxlib/core/window_hooks.h"
#include "mxlib/graphics/buffer_handle.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/mask_screen.h"
#include "mxlib/graphics/shader_handle.h"
#include "mxlib/graphics/transform_state.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d11/d3d11_layer_fixture.h"
// The back end's own headers follow the fixture's.
#include "mxlib/graphics/d3d11/d3d11_batch.h"
#include "mxlib/graphics/d3d11/d3d11_buffer.h"
#include "mxlib/graphics/d3d11/d3d11_constants.h"
#include "mxlib/graphics/d3d11/d3d11_device.h"
#include "mxlib/graphics/d3d11/d3d11_light.h"
#include "mxlib/graphics/d3d11/d3d11_mask.h"
#include "mxlib/graphics/d3d11/d3d11_shader.h"
#include "mxlib/graphics/d3d11/d3d11_shape.h"
#include "mxlib/graphics/d3d11/d3d11_state.h"
#include "mxlib/graphics/d3d11/d3d11_target.h"
#include "mxlib/graphics/d3d11/d3d11_texture.h"
#include "mxlib/graphics/d3d11/d3d11_transfer.h"
#include "mxlib/graphics/d3d11/d3d11_user_shader.h"

namespace d3d11_restore_test {

using namespace MxLib;
using namespace d3d11_layer_test;

// A pixel shader (made with the project's emitter) for the standard 2D untextured vertices: the
// vertex colour into target 0 and, red and blue exchanged, into target 1.
const uint32_t kTwoTargetPixelShader[] = {
    0x43425844u, 0x7D0FFE6Eu, 0x90B39C4Eu, 0xF3E02596u, 0x7C22E671u, 0x00000001u, 0x0000012Cu, 0x00000003u, 0x0000002Cu,
    0x00000080u, 0x000000CCu, 0x4E475349u, 0x0000004Cu, 0x00000002u, 0x00000008u, 0x00000038u, 0x00000000u, 0x00000001u,
    0x00000003u, 0x00000000u, 0x00000F0Fu, 0x00000044u, 0x00000000u, 0x00000000u, 0x00000003u, 0x00000001u, 0x00000F0Fu,
    0x505F5653u, 0x7469736Fu, 0x006E6F69u, 0x4F4C4F43u, 0xABAB0052u, 0x4E47534Fu, 0x00000044u, 0x00000002u, 0x00000008u,
    0x00000038u, 0x00000000u, 0x00000000u, 0x00000003u, 0x00000000u, 0x0000000Fu, 0x00000038u, 0x00000001u, 0x00000000u,
    0x00000003u, 0x00000001u, 0x0000000Fu, 0x545F5653u, 0x65677261u, 0xABAB0074u, 0x52444853u, 0x00000058u, 0x00000040u,
    0x00000016u, 0x03001062u, 0x001010F2u, 0x00000001u, 0x03000065u, 0x001020F2u, 0x00000000u, 0x03000065u, 0x001020F2u,
    0x00000001u, 0x05000036u, 0x001020F2u, 0x00000000u, 0x00101E46u, 0x00000001u, 0x05000036u, 0x001020F2u, 0x00000001u,
    0x00101C66u, 0x00000001u, 0x0100003Eu};

// The 2D untextured vertex of the standard layout 0; colours are stored blue, green, red, alpha.
struct Vertex0 {
    float x, y, z, rhw;
    uint32_t colour;
};

// A quad from (x0, y0) to (x1, y1) as two triangles of six vertices.
std::vector<Vertex0> Quad(float x0, float y0, float x1, float y1, uint32_t argb) {
    const Vertex0 a{x0, y0, 0, 1, argb}, b{x1, y0, 0, 1, argb}, c{x0, y1, 0, 1, argb}, d{x1, y1, 0, 1, argb};
    return {a, b, c, d, c, b};
}

uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) {
    return pixels[size_t(y * kSize + x)] & 0xFFFFFFu;
}

class D3D11RestoreTest : public D3D11LayerPathTest {
protected:
    void SetUp() override {
        D3D11LayerPathTest::SetUp();
        if (!started_) return;
        GfxMaskBackendSet(kGraphicsApiD3D11, &D3D11Mask_BackendGet());
        ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
        ASSERT_EQ(GraphicsApiType, kGraphicsApiD3D11);
    }
    // A handle of a vertex or index buffer with room for `count` elements, as a loader makes one.
    static VERTEXBUFFER_RECORD* BufferMake(int type, int elementSize, int count, HANDLE_ID* handle) {
        *handle = HandleAdd(type, 0, -1);
        auto* r = reinterpret_cast<VERTEXBUFFER_RECORD*>(HandleLookup(*handle));
        if (!r) return nullptr;
        r->elementSize = elementSize, r->elementCount = count;
        r->contents = MX_ALLOC_ZEROED(uint32_t(elementSize * count));
        return r;
    }
};

// A user pixel shader made before a screen-mode change draws the same after it: its object is
// released with the old device and made again from the kept code on the new one, and the cache
// binds the new object.
TEST_F(D3D11RestoreTest, AUserShaderDrawsTheSameAfterAScreenModeChange) {
    const D3D11ShaderCode& code = D3D11Gfx_BaseShaderCodeGet()[kD3D11BaseTransferPixel];
    ASSERT_NE(code.code, nullptr);
    const HANDLE_ID shader = PixelShaderCreate(code.code, code.size);
    ASSERT_GT(shader, 0) << folder_.ReadLog();
    const int pixelShaders = D3D11ApiGlobalsGet().liveCounts[kD3D11LivePixelShader];
    auto draw = [&] {
        DrawScreenClear(nullptr);
        // A graph made now: what matters is the shader, not whether graph contents survive.
        const HANDLE_ID red = SolidGraph(8, 8, 0xE02010u);
        EXPECT_GT(red, 0);
        const D3D11GraphTexture* t = D3D11Gfx_GraphFirstTextureGet(GraphRecordGet(red, 0));
        D3D11DrawScreenTarget screen{};
        EXPECT_EQ(D3D11Gfx_DrawScreenTargetGet(&screen, 0), 0);
        ID3D11PixelShader* object = D3D11Gfx_UserPixelShaderGet(ShaderRecordGet(shader, 0));
        EXPECT_NE(object, nullptr);
        if (!t || !object) return std::vector<uint32_t>();
        const RECT to{4, 6, 12, 14};
        D3D11Gfx_SimpleTransfer(t->texture, t->view, nullptr, screen.targetTexture, screen.target, &to, 0, 0, nullptr,
                                object, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        EXPECT_EQ(D3D11Gfx_StateUserPixelShaderSet(shader), 0);
        EXPECT_EQ(D3D11DeviceStateGet().pixelShader, object);
        const std::vector<uint32_t> pixels = ScreenPixels();
        GraphDelete(red);
        return pixels;
    };
    const std::vector<uint32_t> before = draw();
    ASSERT_EQ(before.size(), size_t(kSize * kSize));
    EXPECT_EQ(At(before, 5, 7), 0xE02010u);
    EXPECT_EQ(At(before, 1, 1), 0u);
    ASSERT_EQ(Gfx_GraphSystemRestore(1, kSize, kSize, 32, 0), 0) << folder_.ReadLog();
    ASSERT_TRUE(D3D11Api_DeviceExists());
    // One object per handle: the old one went with the old device.
    EXPECT_EQ(D3D11ApiGlobalsGet().liveCounts[kD3D11LivePixelShader], pixelShaders);
    const std::vector<uint32_t> after = draw();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(Differences(before, after, 0, 0), "");
    EXPECT_EQ(HandleDelete(shader, 0, 0), 0);
    EXPECT_EQ(D3D11ApiGlobalsGet().liveCounts[kD3D11LivePixelShader], pixelShaders - 1);
}

// Vertex and index buffer handles: contents written through the front end reach the device
// buffers, a quad drawn from them shows, a screen-mode change makes the buffers again with the
// kept contents, a later partial write reaches the new buffer, and deleting the handles releases
// the buffers.
TEST_F(D3D11RestoreTest, BufferHandlesUploadDrawSurviveARestoreAndRelease) {
    HANDLE_ID vertexHandle = -1, indexHandle = -1;
    VERTEXBUFFER_RECORD* vertices = BufferMake(kHandleTypeVertexBuffer, int(sizeof(Vertex0)), 4, &vertexHandle);
    VERTEXBUFFER_RECORD* indices = BufferMake(kHandleTypeIndexBuffer, 2, 6, &indexHandle);
    ASSERT_NE(vertices, nullptr);
    ASSERT_NE(indices, nullptr);
    const int buffers = D3D11ApiGlobalsGet().liveCounts[kD3D11LiveBuffer];
    ASSERT_EQ(D3D11Gfx_BufferObjectCreate(vertices, 0), 0) << folder_.ReadLog();
    ASSERT_EQ(D3D11Gfx_BufferObjectCreate(indices, 1), 0) << folder_.ReadLog();
    EXPECT_EQ(D3D11ApiGlobalsGet().liveCounts[kD3D11LiveBuffer], buffers + 2);
    auto corners = [](uint32_t argb) {
        const std::vector<Vertex0> q = Quad(8, 8, 24, 24, argb);
        return std::vector<Vertex0>{q[0], q[1], q[2], q[3]};
    };
    const uint16_t order[6] = {0, 1, 2, 3, 2, 1};
    ASSERT_EQ(VertexBufferWrite(0, corners(0xFF3366CCu).data(), 4, vertexHandle), 0);
    ASSERT_EQ(IndexBufferWrite(0, order, 6, indexHandle), 0);
    auto draw = [&] {
        DrawScreenClear(nullptr);
        D3D11Gfx_DrawSettingTextureSet(nullptr, nullptr);
        D3D11Gfx_DrawPrepare(kD3D11DrawUntextured);
        D3D11Gfx_StandardDrawSetup();
        D3D11Gfx_StatePrimitiveTopologySet(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        D3D11Gfx_StateInputLayoutSet(D3D11BaseInputLayoutsGet().standard[0]);
        D3D11Gfx_StateVertexShaderSet(D3D11BaseShadersGet().vertex[0], 1);
        D3D11Gfx_StateVertexBufferSet(D3D11Gfx_BufferObjectOf(vertices->platform)->buffer, UINT(sizeof(Vertex0)));
        D3D11Gfx_StateIndexBufferSet(D3D11Gfx_BufferObjectOf(indices->platform)->buffer, DXGI_FORMAT_R16_UINT);
        D3D11Gfx_PendingStatesApply();
        D3D11Api_DrawIndexed(6, 0, 0);
        return ScreenPixels();
    };
    const std::vector<uint32_t> before = draw();
    EXPECT_EQ(At(before, 10, 10), 0x3366CCu);
    EXPECT_EQ(At(before, 4, 4), 0u);
    ASSERT_EQ(Gfx_GraphSystemRestore(1, kSize, kSize, 32, 0), 0) << folder_.ReadLog();
    ASSERT_NE(D3D11Gfx_BufferObjectOf(vertices->platform)->buffer, nullptr);
    ASSERT_NE(D3D11Gfx_BufferObjectOf(indices->platform)->buffer, nullptr);
    EXPECT_EQ(draw(), before);
    // The last corner alone: the triangle (3, 2, 1) takes its colour where it is nearest.
    ASSERT_EQ(VertexBufferWrite(3, corners(0xFF10F080u).data() + 3, 1, vertexHandle), 0);
    const std::vector<uint32_t> after = draw();
    EXPECT_EQ(At(after, 9, 9), 0x3366CCu) << "the first corners were not written";
    EXPECT_NE(At(after, 22, 22), 0x3366CCu);
    // A write past the end is refused before it reaches the device.
    EXPECT_EQ(VertexBufferWrite(3, corners(0).data(), 2, vertexHandle), -1);
    D3D11Gfx_StateVertexBufferSet(nullptr, 0);
    D3D11Gfx_StateIndexBufferSet(nullptr, DXGI_FORMAT_R16_UINT);
    const int live = D3D11ApiGlobalsGet().liveCounts[kD3D11LiveBuffer];
    EXPECT_EQ(HandleDelete(vertexHandle, 0, 0), 0);
    EXPECT_EQ(HandleDelete(indexHandle, 0, 0), 0);
    EXPECT_EQ(D3D11ApiGlobalsGet().liveCounts[kD3D11LiveBuffer], live - 2);
}

// The default depth buffer takes the bit depth the settings ask for (16 when none is chosen),
// is made again at that depth by a screen-mode change and is bound again afterwards.
TEST_F(D3D11RestoreTest, TheDepthBufferTakesTheAskedBitsAcrossARestore) {
    struct Case {
        int chosen, bits, index;
    };
    const Case cases[] = {{0, 16, 0}, {16, 16, 0}, {24, 24, 1}, {32, 32, 2}, {8, 16, 0}};
    for (const Case& c : cases) {
        GraphicsStateGet().zBufferBits = c.chosen;
        GraphicsStateGet().zBufferBitsChosen = c.chosen != 0;
        ASSERT_EQ(Gfx_GraphSystemRestore(1, kSize, kSize, 32, 0), 0) << folder_.ReadLog();
        const D3D11DefaultDepthBuffer& depth = D3D11GfxStateGet().depthBuffer;
        ASSERT_NE(depth.texture, nullptr) << c.chosen;
        D3D11_TEXTURE2D_DESC desc{};
        D3D11Api_Texture2DGetDesc(depth.texture, &desc);
        EXPECT_EQ(desc.Format, D3D11GfxStateGet().depthFormats[c.index].texture) << c.chosen;
        EXPECT_EQ(depth.bits, c.bits) << c.chosen;
        EXPECT_EQ(int(desc.Width), kSize);
        EXPECT_EQ(D3D11DeviceStateGet().depthView, depth.view) << c.chosen;
        ID3D11RenderTargetView* target = nullptr;
        ID3D11DepthStencilView* bound = nullptr;
        D3D11ApiGlobalsGet().context->OMGetRenderTargets(1, &target, &bound);
        EXPECT_EQ(bound, depth.view) << c.chosen;
        if (target) target->Release();
        if (bound) bound->Release();
    }
    GraphicsStateGet().zBufferBits = GraphicsStateGet().zBufferBitsChosen = 0;
}

// Multisampling asked for by the settings: the count is fitted to the device, and the swap chain,
// the sub back buffer and the depth buffer take it; a box drawn there reads back resolved.
TEST_F(D3D11RestoreTest, AMultisampledScreenDrawsAndReadsBack) {
    GraphicsStateGet().multisampleCount = 4;
    GraphicsStateGet().multisampleQuality = 0;
    ASSERT_EQ(Gfx_GraphSystemRestore(1, kSize, kSize, 32, 0), 0) << folder_.ReadLog();
    ASSERT_TRUE(D3D11Api_DeviceExists()) << folder_.ReadLog();
    ASSERT_EQ(Gfx_FramePresent(), 0);
    const int fitted = GraphicsStateGet().multisampleCount;
    EXPECT_GE(fitted, 1);
    EXPECT_LE(fitted, 4);
    const D3D11SubBackBuffer& sub = D3D11GfxStateGet().subBackBuffer;
    ASSERT_NE(sub.texture, nullptr);
    EXPECT_EQ(sub.multisampleTexture != nullptr, fitted >= 2);
    D3D11_TEXTURE2D_DESC depth{};
    D3D11Api_Texture2DGetDesc(D3D11GfxStateGet().depthBuffer.texture, &depth);
    EXPECT_EQ(int(depth.SampleDesc.Count), fitted >= 2 ? fitted : 1);
    DrawScreenClear(nullptr);
    BoxDraw(4, 4, 20, 20, 0x3366CCu, 1);
    const std::vector<uint32_t> pixels = ScreenPixels();
    EXPECT_EQ(At(pixels, 10, 10), 0x3366CCu);
    EXPECT_EQ(At(pixels, 30, 30), 0u);
    GraphicsStateGet().multisampleCount = 0;
    ASSERT_EQ(Gfx_GraphSystemRestore(1, kSize, kSize, 32, 0), 0);
    EXPECT_EQ(D3D11GfxStateGet().subBackBuffer.multisampleTexture, nullptr);
}

// The count and quality asked for are fitted to what the device offers for the screen format and
// the depth format (asked of the device here), written back into the settings, and the swap
// chain and the sub back buffer are made with them. A device that offers no multisampling fits
// the count to 1, and the run says so: the multisampled swap chain is then not reached.
TEST_F(D3D11RestoreTest, TheSwapChainIsMadeWithTheFittedSamples) {
    ID3D11Device* device = D3D11ApiGlobalsGet().device;
    UINT count = 4, levels = 1;
    for (; count > 1; --count) {
        UINT colour = 0, depth = 0;
        if (device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, count, &colour) == S_OK && colour > 0 &&
            device->CheckMultisampleQualityLevels(DXGI_FORMAT_D16_UNORM, count, &depth) == S_OK && depth > 0) {
            levels = std::min(colour, depth);
            break;
        }
    }
    const UINT quality = count > 1 ? std::min(1u, levels - 1) : 0;
    if (count < 2)
        std::printf(
            "note: this device offers no multisampling; 4 samples are fitted to 1 and the swap chain "
            "is single-sampled\n");
    GraphicsStateGet().multisampleCount = 4;
    GraphicsStateGet().multisampleQuality = 1;
    ASSERT_EQ(Gfx_GraphSystemRestore(1, kSize, kSize, 32, 0), 0) << folder_.ReadLog();
    EXPECT_EQ(GraphicsStateGet().multisampleCount, int(count));
    EXPECT_EQ(GraphicsStateGet().multisampleQuality, int(quality));
    const D3D11GfxState& g = D3D11GfxStateGet();
    const D3D11OutputWindow& main = g.outputWindows[g.mainOutputWindow];
    ASSERT_NE(main.swapChain, nullptr);
    DXGI_SWAP_CHAIN_DESC made{};
    ASSERT_EQ(main.swapChain->GetDesc(&made), S_OK);
    EXPECT_EQ(made.SampleDesc.Count, count);
    EXPECT_EQ(made.SampleDesc.Quality, quality);
    EXPECT_EQ(main.swapChainDesc.SampleDesc.Count, count);
    ASSERT_EQ(Gfx_FramePresent(), 0);
    if (count > 1) {
        ASSERT_NE(g.subBackBuffer.multisampleTexture, nullptr);
        D3D11_TEXTURE2D_DESC sub{};
        D3D11Api_Texture2DGetDesc(g.subBackBuffer.multisampleTexture, &sub);
        EXPECT_EQ(sub.SampleDesc.Count, count);
        EXPECT_EQ(sub.SampleDesc.Quality, quality);
    }
    GraphicsStateGet().multisampleCount = GraphicsStateGet().multisampleQuality = 0;
    ASSERT_EQ(Gfx_GraphSystemRestore(1, kSize, kSize, 32, 0), 0);
    EXPECT_EQ(g.outputWindows[g.mainOutputWindow].swapChainDesc.SampleDesc.Count, 1u);
}

// Two graphs as render targets 0 and 1: one draw with a shader of two outputs writes both. The
// further slot is set through the front end, which records it; a graph that is no render target
// is refused by the back end, a slot past the device's count by the front end, and an empty
// handle empties the slot.
TEST_F(D3D11RestoreTest, OneDrawWritesTwoRenderTargets) {
    const HANDLE_ID first = ScreenGraphCreate(16, 16, 0), second = ScreenGraphCreate(16, 16, 0);
    const HANDLE_ID plain = SolidGraph(16, 16, 0x808080u);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    ASSERT_GT(plain, 0);
    const HANDLE_ID shader = PixelShaderCreate(kTwoTargetPixelShader, int(sizeof kTwoTargetPixelShader));
    ASSERT_GT(shader, 0) << folder_.ReadLog();
    ASSERT_EQ(DrawScreenSet(first), 0);
    ASSERT_EQ(ShaderRenderTargetSet(1, second, 0, 0), 0);
    EXPECT_EQ(DrawSettingsGet().renderTargets[0], second);
    EXPECT_EQ(ShaderRenderTargetSet(2, plain, 0, 0), -1) << "not a render target";
    EXPECT_EQ(ShaderRenderTargetSet(GraphicsStateGet().renderTargetCount, second, 0, 0), -1) << "no such slot";
    const D3D11DeviceState& s = D3D11DeviceStateGet();
    ASSERT_NE(s.targetViews[1], nullptr);
    DrawScreenClear(nullptr);
    D3D11Gfx_DrawSettingTextureSet(nullptr, nullptr);
    D3D11Gfx_DrawPrepare(kD3D11DrawUntextured);
    D3D11Gfx_StandardDrawSetup();
    ASSERT_EQ(D3D11Gfx_StateUserPixelShaderSet(shader), 0);
    const std::vector<Vertex0> quad = Quad(2, 2, 10, 10, 0xFF2060E0u);
    ASSERT_EQ(D3D11Gfx_CommonBufferDraw(0, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, quad.data(), 6, 1), 0);
    const std::vector<uint32_t> a = GraphPixels(first, 16, 16), b = GraphPixels(second, 16, 16);
    ASSERT_EQ(a.size(), size_t(256));
    ASSERT_EQ(b.size(), size_t(256));
    EXPECT_EQ(a[5 * 16 + 5] & 0xFFFFFFu, 0x2060E0u);
    EXPECT_EQ(b[5 * 16 + 5] & 0xFFFFFFu, 0xE06020u);
    EXPECT_EQ(a[12 * 16 + 12] & 0xFFFFFFu, 0u);
    EXPECT_EQ(b[12 * 16 + 12] & 0xFFFFFFu, 0u);
    // An empty handle empties the slot.
    EXPECT_EQ(ShaderRenderTargetSet(1, 0, 0, 0), 0);
    EXPECT_EQ(s.targetViews[1], nullptr);
    EXPECT_EQ(DrawSettingsGet().renderTargets[0], 0);
    ASSERT_EQ(DrawScreenSet(kScreenBack), 0);
}

// A handle that names no graph empties the slot it was given, slot 0 as well: the draw screen
// then holds no handle, so a clear reaches no target instead of the screen.
TEST_F(D3D11RestoreTest, AHandleOfNoGraphEmptiesTheSlot) {
    struct Case {
        int slot;
        HANDLE_ID handle;
    };
    const HANDLE_ID gone = ScreenGraphCreate(16, 16, 0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(GraphDelete(gone), 0);
    for (const Case& c : {Case{0, gone}, Case{1, gone}, Case{0, 0x7FFFFFF0}}) {
        const HANDLE_ID target = ScreenGraphCreate(16, 16, 0);
        ASSERT_GT(target, 0);
        ASSERT_EQ(DrawScreenSet(target), 0);
        if (c.slot > 0) {
            ASSERT_EQ(ShaderRenderTargetSet(c.slot, target, 0, 0), 0);
        }
        // A face or mip other than 0 keeps slot 0 on this path rather than the draw-screen one.
        EXPECT_EQ(ShaderRenderTargetSet(c.slot, c.handle, c.slot == 0 ? 1 : 0, 0), 0) << c.slot;
        const DRAW_SETTINGS& d = DrawSettingsGet();
        EXPECT_EQ(c.slot == 0 ? d.drawScreen : d.renderTargets[c.slot - 1], 0) << c.slot;
        EXPECT_EQ(d.surfaceIndex[c.slot], 0) << c.slot;
        EXPECT_EQ(D3D11DeviceStateGet().targetViews[c.slot], nullptr) << c.slot;
        ASSERT_EQ(DrawScreenSet(kScreenBack), 0);
        GraphDelete(target);
    }
}

// A multisampled graph in a further slot keeps its place when another graph is refused there:
// what is drawn into it afterwards reaches its texture when it leaves the slot.
TEST_F(D3D11RestoreTest, ARefusedGraphLeavesTheSlotsGraphToBeResolvedWhenItLeaves) {
    GRAPH_CREATE_PARAMS params;
    GraphCreateParamsCapture(&params);
    params.words[kCreateDrawable] = 1;
    params.words[kCreateMultiSample] = 4;
    // Targets drawn together share their size and sample count.
    const HANDLE_ID first = GraphCreateBlankWithParams(&params, 16, 16, 1, 0, 0, 0, nullptr);
    const HANDLE_ID second = GraphCreateBlankWithParams(&params, 16, 16, 1, 0, 0, 0, nullptr);
    const HANDLE_ID plain = SolidGraph(16, 16, 0x808080u);
    ASSERT_GT(first, 0) << folder_.ReadLog();
    ASSERT_GT(second, 0) << folder_.ReadLog();
    ASSERT_GT(plain, 0);
    const D3D11GraphTexture* t = D3D11Gfx_GraphFirstTextureGet(GraphRecordGet(second, 0));
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->multisampleTexture, nullptr) << "the device makes no multisampled graph";
    const HANDLE_ID shader = PixelShaderCreate(kTwoTargetPixelShader, int(sizeof kTwoTargetPixelShader));
    ASSERT_GT(shader, 0) << folder_.ReadLog();
    ASSERT_EQ(DrawScreenSet(first), 0);
    ASSERT_EQ(ShaderRenderTargetSet(1, second, 0, 0), 0);
    EXPECT_EQ(ShaderRenderTargetSet(1, plain, 0, 0), -1);
    EXPECT_EQ(D3D11DeviceStateGet().targets[1], t->multisampleTexture) << "the slot keeps its graph";
    D3D11Gfx_DrawSettingTextureSet(nullptr, nullptr);
    D3D11Gfx_DrawPrepare(kD3D11DrawUntextured);
    D3D11Gfx_StandardDrawSetup();
    ASSERT_EQ(D3D11Gfx_StateUserPixelShaderSet(shader), 0);
    const std::vector<Vertex0> quad = Quad(0, 0, 16, 16, 0xFF2060E0u);
    ASSERT_EQ(D3D11Gfx_CommonBufferDraw(0, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, quad.data(), 6, 1), 0);
    D3D11Gfx_PendingDrawsFlush();
    // The texture as it stands, without a read that would resolve it first.
    const std::vector<uint32_t> before = TestSupport::D3D11TestTexelsRead(t->texture);
    ASSERT_EQ(ShaderRenderTargetSet(1, 0, 0, 0), 0);
    const std::vector<uint32_t> after = TestSupport::D3D11TestTexelsRead(t->texture);
    ASSERT_EQ(after.size(), size_t(256));
    EXPECT_NE(after, before) << "the slot's draw was resolved into the texture";
    // Red and blue exchanged into target 1; the texture holds red in its lowest byte.
    for (const int at : {0, 5 * 16 + 5, 255}) EXPECT_EQ(after[size_t(at)] & 0xFFFFFFu, 0x2060E0u) << at;
    ASSERT_EQ(DrawScreenSet(kScreenBack), 0);
}

// Clearing while masking clears the real screen, so that the previous frame does not stay where
// nothing is drawn; draws under the mask still land only where it lets them through.
TEST_F(D3D11RestoreTest, ClearingWhileMaskingClearsTheScreen) {
    ASSERT_EQ(MaskScreenCreate(), 0);
    BoxDraw(0, 0, kSize, kSize, 0x40C040u, 1);
    ASSERT_EQ(At(ScreenPixels(), 20, 20), 0x40C040u);
    ASSERT_EQ(MaskScreenUseSet(1), 0);
    ASSERT_NE(D3D11MaskScreenObjectsGet().screen, nullptr);
    ASSERT_EQ(D3D11DeviceStateGet().targets[0], D3D11MaskScreenObjectsGet().screen);
    GraphicsStateGet().backgroundR = 10, GraphicsStateGet().backgroundG = 20, GraphicsStateGet().backgroundB = 30;
    ASSERT_EQ(DrawScreenClear(nullptr), 0);
    ASSERT_EQ(MaskScreenUseSet(0), 0);
    const std::vector<uint32_t> cleared = ScreenPixels();
    EXPECT_EQ(At(cleared, 0, 0), 0x0A141Eu);
    EXPECT_EQ(At(cleared, 20, 20), 0x0A141Eu);
    EXPECT_EQ(At(cleared, kSize - 1, kSize - 1), 0x0A141Eu);
    GraphicsStateGet().backgroundR = GraphicsStateGet().backgroundG = GraphicsStateGet().backgroundB = 0;
    ASSERT_EQ(MaskScreenDelete(), 0);
}

std::vector<std::string> g_calls;

void Record(const char* method) {
    g_calls.push_back(method);
}

// Re-applying sends every cached state: each state object, shader, buffer and layout is bound
// once (the blend and pixel shader at least once: the standard set-up chooses them too), the
// unused stages are unbound, and the standard constant buffers are uploaded and bound.
TEST_F(D3D11RestoreTest, ReapplyingSendsEveryCachedState) {
    BoxDraw(1, 1, 5, 5, 0xFFFFFFu, 1);
    Gfx_VertexBatchFlush(0);
    D3D11ApiCallHookSet(&Record);
    g_calls.clear();
    ASSERT_EQ(D3D11Gfx_StateReapplyAll(), 0);
    D3D11ApiCallHookSet(nullptr);
    auto calls = [](const char* method) { return int(std::count(g_calls.begin(), g_calls.end(), method)); };
    for (const char* once : {"RSSetState", "OMSetDepthStencilState", "IASetPrimitiveTopology", "IASetInputLayout",
                             "VSSetShader", "GSSetShader", "IASetVertexBuffers", "HSSetShader", "DSSetShader",
                             "CSSetShader", "PSSetConstantBuffers", "VSSetConstantBuffers"})
        EXPECT_EQ(calls(once), 1) << once;
    for (const char* some : {"OMSetBlendState", "PSSetShader", "PSSetSamplers", "OMSetRenderTargets", "RSSetViewports",
                             "UpdateSubresource"})
        EXPECT_GE(calls(some), 1) << some;
    EXPECT_EQ(D3D11DeviceStateGet().force, 0);
    g_calls.clear();
}

// After a screen-mode change the cache's settings reach the new device: a sampler's addressing
// and the world matrix set before it are in force after it.
TEST_F(D3D11RestoreTest, TheCachedSettingsReachTheNewDevice) {
    ASSERT_EQ(D3D11Gfx_StateTextureAddressSet(D3D11_TEXTURE_ADDRESS_WRAP, 5), 0);
    MAT4D world{};
    for (int i = 0; i < 4; ++i) world.m[i][i] = 1.0;
    world.m[3][0] = 7.0;
    ASSERT_EQ(WorldMatrixSet(&world), 0);
    ASSERT_EQ(Gfx_GraphSystemRestore(1, kSize, kSize, 32, 0), 0) << folder_.ReadLog();
    BoxDraw(1, 1, 5, 5, 0xFFFFFFu, 1);
    Gfx_VertexBatchFlush(0);
    EXPECT_EQ(D3D11DeviceStateGet().samplers[5].AddressU, D3D11_TEXTURE_ADDRESS_WRAP);
    ID3D11SamplerState* sampler = nullptr;
    D3D11ApiGlobalsGet().context->PSGetSamplers(5, 1, &sampler);
    ASSERT_NE(sampler, nullptr);
    D3D11_SAMPLER_DESC desc{};
    sampler->GetDesc(&desc);
    sampler->Release();
    EXPECT_EQ(desc.AddressU, D3D11_TEXTURE_ADDRESS_WRAP);
    const float* base = static_cast<const float*>(D3D11StandardConstantsGet().baseVS->data);
    EXPECT_EQ(base[176 / 4 + 3], 7.0f) << "the world rows hold the translation last";
    world.m[3][0] = 0.0;
    WorldMatrixSet(&world);
}

// The simple transfer puts back what the cache holds and counts its draw.
TEST_F(D3D11RestoreTest, TheSimpleTransferRestoresTheCachedStateAndCountsItsDraw) {
    BoxDraw(1, 1, 5, 5, 0xFFFFFFu, 1);
    Gfx_VertexBatchFlush(0);
    const HANDLE_ID graph = SolidGraph(8, 8, 0x102030u), target = ScreenGraphCreate(8, 8, 0);
    ASSERT_GT(graph, 0);
    ASSERT_GT(target, 0);
    const D3D11GraphTexture* from = D3D11Gfx_GraphFirstTextureGet(GraphRecordGet(graph, 0));
    const D3D11GraphTexture* to = D3D11Gfx_GraphFirstTextureGet(GraphRecordGet(target, 0));
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
    const uint32_t draws = GraphicsStateGet().drawCallCount;
    ASSERT_EQ(D3D11Gfx_SimpleTransfer(from->texture, from->view, nullptr, to->texture, to->targets[0], nullptr, 0, 0,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0),
              0);
    EXPECT_EQ(GraphicsStateGet().drawCallCount, draws + 1);
    const D3D11DeviceState& s = D3D11DeviceStateGet();
    ID3D11DeviceContext* context = D3D11ApiGlobalsGet().context;
    ID3D11PixelShader* pixel = nullptr;
    context->PSGetShader(&pixel, nullptr, nullptr);
    EXPECT_EQ(pixel, s.pixelShader);
    if (pixel) pixel->Release();
    ID3D11RenderTargetView* bound = nullptr;
    context->OMGetRenderTargets(1, &bound, nullptr);
    EXPECT_EQ(bound, s.targetViews[0]);
    if (bound) bound->Release();
    ID3D11BlendState* blend = nullptr;
    FLOAT factor[4];
    UINT mask = 0;
    context->OMGetBlendState(&blend, factor, &mask);
    EXPECT_EQ(blend, s.blendObject);
    if (blend) blend->Release();
    D3D11_VIEWPORT viewport{};
    UINT count = 1;
    context->RSGetViewports(&count, &viewport);
    EXPECT_EQ(viewport.Width, s.viewport.Width);
    EXPECT_EQ(GraphPixels(target, 8, 8)[9] & 0xFFFFFFu, 0x102030u);
}

// Every body the back end's table must hold is there, and the thin ones reach the state cache
// through the front end's dispatch.
TEST_F(D3D11RestoreTest, TheTableHoldsEveryBodyAndTheSettersReachTheCache) {
    const GFX_BACKEND& b = D3D11Gfx_BackendGet();
    const std::pair<const char*, const void*> slots[] = {
        {"StartupFinish", reinterpret_cast<const void*>(b.StartupFinish)},
        {"DrawScreenSetFinish", reinterpret_cast<const void*>(b.DrawScreenSetFinish)},
        {"SubBackBufferPrepare", reinterpret_cast<const void*>(b.SubBackBufferPrepare)},
        {"CompressedImageConvertCheck", reinterpret_cast<const void*>(b.CompressedImageConvertCheck)},
        {"DeviceStateRefresh", reinterpret_cast<const void*>(b.DeviceStateRefresh)},
        {"ShaderRenderTargetSet", reinterpret_cast<const void*>(b.ShaderRenderTargetSet)},
        {"DrawModeSet", reinterpret_cast<const void*>(b.DrawModeSet)},
        {"BlendGraphSet", reinterpret_cast<const void*>(b.BlendGraphSet)},
        {"FogColorSet", reinterpret_cast<const void*>(b.FogColorSet)},
        {"FogStartEndSet", reinterpret_cast<const void*>(b.FogStartEndSet)},
        {"LightEnableSet", reinterpret_cast<const void*>(b.LightEnableSet)},
        {"LightSet", reinterpret_cast<const void*>(b.LightSet)},
        {"WorldMatrixSet", reinterpret_cast<const void*>(b.WorldMatrixSet)},
        {"ViewMatrixSet", reinterpret_cast<const void*>(b.ViewMatrixSet)},
        {"TextureTransformSet", reinterpret_cast<const void*>(b.TextureTransformSet)},
        {"TextureAddressUVSet", reinterpret_cast<const void*>(b.TextureAddressUVSet)},
        {"VertexBufferUpload", reinterpret_cast<const void*>(b.VertexBufferUpload)},
        {"IndexBufferUpload", reinterpret_cast<const void*>(b.IndexBufferUpload)},
        {"BufferObjectRelease", reinterpret_cast<const void*>(b.BufferObjectRelease)},
        {"ShaderConstantBufferRelease", reinterpret_cast<const void*>(b.ShaderConstantBufferRelease)},
        {"ProjectionMatrixApply", reinterpret_cast<const void*>(b.ProjectionMatrixApply)},
        {"DrawScreenSet", reinterpret_cast<const void*>(b.DrawScreenSet)},
        {"DepthBufferSelect", reinterpret_cast<const void*>(b.DepthBufferSelect)},
    };
    for (const auto& [name, body] : slots) EXPECT_NE(body, nullptr) << name;

    const D3D11DeviceState& s = D3D11DeviceStateGet();
    const D3D11LightingState& l = D3D11LightingStateGet();
    ASSERT_EQ(Gfx_DrawModeSet(1), 0);
    EXPECT_EQ(s.drawMode, 1);
    EXPECT_EQ(s.samplers[0].Filter, D3D11_FILTER_MIN_MAG_MIP_LINEAR);
    ASSERT_EQ(Gfx_DrawModeSet(0), 0);
    ASSERT_EQ(Gfx_TextureAddressUVSet(D3D11_TEXTURE_ADDRESS_WRAP, D3D11_TEXTURE_ADDRESS_MIRROR, 3), 0);
    EXPECT_EQ(s.samplers[3].AddressU, D3D11_TEXTURE_ADDRESS_WRAP);
    EXPECT_EQ(s.samplers[3].AddressV, D3D11_TEXTURE_ADDRESS_MIRROR);
    ASSERT_EQ(Gfx_FogColorSet(0xFF8000u), 0);
    EXPECT_EQ(l.fogColor, 0xFF8000u);
    const float* fog =
        reinterpret_cast<const float*>(static_cast<uint8_t*>(D3D11StandardConstantsGet().common->data) + 752);
    EXPECT_FLOAT_EQ(fog[0], 1.0f);
    EXPECT_FLOAT_EQ(fog[1], 128.0f / 255.0f);
    ASSERT_EQ(Gfx_FogStartEndSet(10.0f, 110.0f), 0);
    EXPECT_FLOAT_EQ(l.fogStart, 10.0f);
    EXPECT_FLOAT_EQ(l.fogEnd, 110.0f);
    MAT4F scale{};
    for (int i = 0; i < 4; ++i) scale.m[i][i] = i == 0 ? 2.0f : 1.0f;
    ASSERT_EQ(Gfx_TextureTransformSet(1, &scale, -1), 0);
    EXPECT_EQ(s.textureTransformUse, 1);
    EXPECT_EQ(s.textureTransform[0][0], 2.0f);
    ASSERT_EQ(Gfx_TextureTransformSet(0, nullptr, -1), 0);
    LIGHT_PARAMS light{};
    light.type = kLightTypeDirectional;
    light.diffuse[0] = 0.5f;
    light.direction[2] = 1.0f;
    ASSERT_EQ(Gfx_LightSet(2, &light), 0);
    ASSERT_EQ(Gfx_LightEnableSet(2, 1), 0);
    EXPECT_EQ(l.lights[2].diffuse[0], 0.5f);
    EXPECT_EQ(l.lightEnable[2], 1);
    EXPECT_EQ(Gfx_LightEnableSet(9, 1), -1);
    ASSERT_EQ(Gfx_LightEnableSet(2, 0), 0);
}

// The draw-setting words the standard shaders read: texture-alpha ignore and the pixel integer flag.
TEST_F(D3D11RestoreTest, TheIgnoreAndPixelIntegerWordsAreWritten) {
    const uint8_t* base = static_cast<const uint8_t*>(D3D11StandardConstantsGet().basePS->data);
    ASSERT_EQ(D3D11Gfx_DrawSettingTextureAlphaIgnoreSet(1), 0);
    ASSERT_EQ(D3D11Gfx_DrawSettingPixelIntFlagSet(1), 0);
    ASSERT_EQ(D3D11Gfx_DrawSettingTextureColorIgnoreSet(1), 0);
    float alphaIgnore = 0, colourIgnore[3] = {};
    int32_t pixelInt = 0;
    std::memcpy(&alphaIgnore, base + 60, 4);
    std::memcpy(&pixelInt, base + 36, 4);
    std::memcpy(colourIgnore, base + 48, 12);
    EXPECT_EQ(alphaIgnore, 1.0f);
    EXPECT_EQ(pixelInt, 1);
    EXPECT_EQ(colourIgnore[2], 1.0f);
    EXPECT_EQ(D3D11DrawPrepStateGet().shaderStale, 1);
    D3D11Gfx_DrawSettingTextureAlphaIgnoreSet(0);
    D3D11Gfx_DrawSettingPixelIntFlagSet(0);
    D3D11Gfx_DrawSettingTextureColorIgnoreSet(0);
    std::memcpy(&pixelInt, base + 36, 4);
    EXPECT_EQ(pixelInt, 0);
}

// A blend graph reaches the back end through the front end's dispatch: a hardware graph's
// texture and the wipe's parameters; none clears the setting and the texture.
TEST_F(D3D11RestoreTest, TheBlendGraphReachesTheBackEnd) {
    const HANDLE_ID blend = SolidGraph(8, 8, 0x808080u);
    ASSERT_GT(blend, 0);
    const int params[2] = {128, 64};
    ASSERT_EQ(Gfx_BlendGraphSet(GraphRecordGet(blend, 0), 1, params), 0);
    const D3D11DrawPrepState& prep = D3D11DrawPrepStateGet();
    EXPECT_EQ(prep.blendTexture, D3D11Gfx_GraphFirstTextureGet(GraphRecordGet(blend, 0))->texture);
    EXPECT_EQ(prep.blendType, 1);
    EXPECT_EQ(prep.blendBorderParam, 128);
    EXPECT_EQ(prep.blendBorderRange, 64);
    DrawSettingsGet().blendGraph = blend;
    ASSERT_EQ(Gfx_BlendGraphSet(nullptr, 1, params), 0);
    EXPECT_EQ(DrawSettingsGet().blendGraph, -1);
    EXPECT_EQ(prep.blendTexture, nullptr);
}

// A ShaderConstantBuffer handle's buffer: bound to pixel slots through the list form, deleted
// through the front end's dispatch (the cached slot forgets it).
TEST_F(D3D11RestoreTest, ShaderConstantBuffersBindAndRelease) {
    const int count = D3D11ConstantBufferCount();
    D3D11ConstantBuffer* buffer = D3D11Gfx_ConstantBufferCreate(32, 0);
    ASSERT_NE(buffer, nullptr);
    D3D11Gfx_PSConstantBuffersBind(6, 1, &buffer);
    EXPECT_EQ(D3D11DeviceStateGet().psConstants[6], buffer->buffer);
    D3D11Gfx_PSConstantBuffersBind(13, 2, &buffer);  // past the last slot: nothing
    EXPECT_EQ(D3D11DeviceStateGet().psConstants[13], nullptr);
    D3D11ConstantBuffer* slot = buffer;
    ASSERT_EQ(Gfx_ShaderConstantBufferRelease(&slot), 0);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(D3D11ConstantBufferCount(), count);
    EXPECT_EQ(D3D11DeviceStateGet().psConstants[6], nullptr);
    EXPECT_EQ(Gfx_ShaderConstantBufferRelease(&slot), 0) << "an empty slot is left alone";
}

// Filled triangles follow the winding mode: 0 keeps the corners, 1 and 2 order them by the sign
// of the cross product (mode 1 exchanges below 1, mode 2 from 0 up).
TEST(D3D11TriangleWindingTest, TheModesOrderTheCorners) {
    struct Case {
        int winding, x2, y2, x3, y3;
        bool swapped;
    };
    // From (0, 0): (4, 0), (0, 4) has cross 16; the reverse -16; collinear points 0.
    const Case cases[] = {{0, 4, 0, 0, 4, false}, {0, 0, 4, 4, 0, false}, {1, 4, 0, 0, 4, false},
                          {1, 0, 4, 4, 0, true},  {1, 2, 2, 4, 4, true},  {2, 4, 0, 0, 4, true},
                          {2, 0, 4, 4, 0, false}, {2, 2, 2, 4, 4, true},  {7, 0, 4, 4, 0, false}};
    for (const Case& c : cases)
        EXPECT_EQ(D3D11Gfx_TriangleSecondThirdSwapped(0, 0, c.x2, c.y2, c.x3, c.y3, c.winding), c.swapped)
            << c.winding << " " << c.x2 << "," << c.y2;
    // Edges longer than an int holds: cross 8e18, positive.
    EXPECT_FALSE(D3D11Gfx_TriangleSecondThirdSwapped(-2000000000, 0, 2000000000, 0, 0, 2000000000, 1));
    EXPECT_TRUE(D3D11Gfx_TriangleSecondThirdSwapped(-2000000000, 0, 2000000000, 0, 0, 2000000000, 2));
}

// A filled box is clipped to the draw area unless the no-clip flag is set.
TEST_F(D3D11RestoreTest, FilledBoxesObeyTheNoClipFlag) {
    ASSERT_EQ(DrawAreaSet(10, 10, 30, 30), 0);
    for (const int noClip : {0, 1}) {
        Gfx_VertexBatchFlush(0);
        GraphicsStateGet().noClip = noClip;
        ASSERT_EQ(D3D11Gfx_FillBoxDraw(2, 4, 20, 20, 0xFFFFFFu), 0);
        const D3D11VertexBatch& batch = D3D11VertexBatchGet();
        ASSERT_EQ(batch.count, 6) << noClip;
        const auto* v = reinterpret_cast<const Vertex0*>(batch.mapped);
        EXPECT_EQ(v[0].x, noClip ? 2.0f : 10.0f);
        EXPECT_EQ(v[0].y, noClip ? 4.0f : 10.0f);
        EXPECT_EQ(v[3].x, 20.0f);
    }
    GraphicsStateGet().noClip = 0;
    Gfx_VertexBatchFlush(0);
    ASSERT_EQ(DrawAreaSet(0, 0, kSize, kSize), 0);
}

// Thick outlines of one pixel or less draw nothing on either renderer, as the devices' rule is;
// a thicker one draws the same pixels on both.
TEST_F(D3D11PlayerFrameTest, ThinThickOutlinesDrawNothingOnEitherRenderer) {
    auto scene = [] {
        DrawScreenClear(nullptr);
        for (const int thickness : {0, -1, -5}) {
            CircleDraw(12, 12, 8, 0xFF8040u, 1, thickness);
            OvalDraw(28, 28, 9, 5, 0x40FF80u, 0, thickness);
        }
        CircleDraw(12, 28, 6, 0x4080FFu, 0, 3);
        return ScreenPixels();
    };
    std::vector<uint32_t> soft, hard;
    BothWays(scene, &soft, &hard);
    ASSERT_EQ(soft.size(), size_t(kSize * kSize));
    EXPECT_EQ(Differences(soft, hard, 0, 0), "");
    for (const std::vector<uint32_t>* picture : {&soft, &hard}) {
        int thin = 0, thick = 0;
        for (const uint32_t p : *picture) {
            thin += (p & 0xFFFFFFu) == 0xFF8040u || (p & 0xFFFFFFu) == 0x40FF80u;
            thick += (p & 0xFFFFFFu) == 0x4080FFu;
        }
        EXPECT_EQ(thin, 0);
        EXPECT_GT(thick, 0);
    }
}

// A screen-mode change in a window resizes the new swap chain's buffers to the screen; while a
// window-mode switch is under way the swap chain is made again instead. Either way the window
// keeps a back buffer of the screen's size, and nothing of the old one is left alive.
TEST_F(D3D11RestoreTest, AWindowModeSwitchMakesTheSwapChainAgain) {
    struct Case {
        const char* name;
        int changingMode;
        int chains, resizes;
    };
    const Case cases[] = {{"a size change resizes", 0, 1, 1}, {"a window-mode switch makes it again", 1, 2, 0}};
    auto calls = [](const char* method) { return int(std::count(g_calls.begin(), g_calls.end(), method)); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Gfx_GraphSystemRestore(1, kSize, kSize, 32, 0), 0) << folder_.ReadLog();
        const int textures = D3D11ApiGlobalsGet().liveCounts[kD3D11LiveTexture2D];
        g_calls.clear();
        D3D11ApiCallHookSet(&Record);
        WindowStateGet().changingMode = c.changingMode;
        const int restored = Gfx_GraphSystemRestore(1, kSize, kSize, 32, 0);
        WindowStateGet().changingMode = 0;
        D3D11ApiCallHookSet(nullptr);
        ASSERT_EQ(restored, 0) << folder_.ReadLog();
        EXPECT_EQ(calls("CreateSwapChainForHwnd") + calls("CreateSwapChain"), c.chains);
        EXPECT_EQ(calls("ResizeBuffers"), c.resizes);
        const D3D11GfxState& g = D3D11GfxStateGet();
        const D3D11OutputWindow& main = g.outputWindows[g.mainOutputWindow];
        EXPECT_EQ(g.outputWindowCount, 1);
        ASSERT_NE(main.swapChain, nullptr);
        ASSERT_NE(main.backBufferTarget, nullptr);
        EXPECT_EQ(int(main.backBufferDesc.Width), kSize);
        EXPECT_EQ(int(main.backBufferDesc.Height), kSize);
        EXPECT_EQ(D3D11ApiGlobalsGet().liveCounts[kD3D11LiveTexture2D], textures);
        DrawScreenClear(nullptr);
        BoxDraw(4, 4, 20, 20, 0x3366CCu, 1);
        EXPECT_EQ(Gfx_FramePresent(), 0);
        EXPECT_EQ(At(ScreenPixels(), 10, 10), 0x3366CCu);
    }
    g_calls.clear();
}

// Making the swap chain again binds the new back buffer in the render-target slot the old one
// held; a slot past the table, or one holding no window, is refused.
TEST_F(D3D11RestoreTest, RecreatingAnOutputWindowRebindsItsBackBuffer) {
    D3D11GfxState& g = D3D11GfxStateGet();
    const int index = g.mainOutputWindow;
    const D3D11OutputWindow& main = g.outputWindows[index];
    const D3D11DeviceState& s = D3D11DeviceStateGet();
    ID3D11Texture2D* const keptTarget = s.targets[1];
    ID3D11RenderTargetView* const keptView = s.targetViews[1];
    ASSERT_EQ(D3D11Gfx_StateRenderTargetSet(main.backBuffer, main.backBufferTarget, 1), 0);
    const int textures = D3D11ApiGlobalsGet().liveCounts[kD3D11LiveTexture2D];
    ASSERT_EQ(D3D11Gfx_OutputWindowRecreate(index), 0) << folder_.ReadLog();
    ASSERT_NE(main.backBuffer, nullptr);
    EXPECT_EQ(s.targets[1], main.backBuffer);
    EXPECT_EQ(s.targetViews[1], main.backBufferTarget);
    EXPECT_EQ(D3D11ApiGlobalsGet().liveCounts[kD3D11LiveTexture2D], textures);
    EXPECT_EQ(D3D11Gfx_StateRenderTargetSet(keptTarget, keptView, 1), 0);
    int unused = 0;
    while (g.outputWindows[unused].used) ++unused;
    for (int refused : {-1, unused, kD3D11OutputWindowMax})
        EXPECT_EQ(D3D11Gfx_OutputWindowRecreate(refused), -1) << refused;
}

}  // namespace d3d11_restore_test
#endif
