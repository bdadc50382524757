// Shadow maps on the system's Direct3D 11: their textures in each kind, made once and released
// with the handle and the device objects, the constants the shaders read of the maps in use
// (light matrices against NumPy), drawing into a map with its own depth buffer, and the maps'
// views beside a draw.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "mxlib/core/handle.h"
#include "mxlib/font/font_handle.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/light.h"
#include "mxlib/graphics/shadow_map.h"
#include "mxlib/graphics/transform_state.h"
#include "mxlib/image/base_image.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d11/d3d11_layer_fixture.h"
// The back end's own headers follow the fixture's.
#include "mxlib/graphics/d3d11/d3d11_constants.h"
#include "mxlib/graphics/d3d11/d3d11_device.h"
#include "mxlib/graphics/d3d11/d3d11_prepare.h"
#include "mxlib/graphics/d3d11/d3d11_shadow.h"
#include "mxlib/graphics/d3d11/d3d11_state.h"
#include "mxlib/graphics/d3d11/d3d11_texture.h"
#include "shadow_oracle.inc"

namespace d3d11_shadow_test {

using namespace MxLib;

class D3D11ShadowMapTest : public d3d11_layer_test::D3D11LayerPathTest {
protected:
    void SetUp() override {
        D3D11LayerPathTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        savedUse_ = ShadowMapUseStateGet();
        savedSettings_ = DrawSettingsGet();
        savedTransform_ = TransformStateGet();
        const int* live = D3D11ApiGlobalsGet().liveCounts;
        std::copy(live, live + kD3D11LiveKindCount, before_);
        ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
        ASSERT_EQ(GraphicsApiType, kGraphicsApiD3D11);
        // No text here: the default font's cache texture would count among the live objects.
        FontSystemTerm();
        std::copy(live, live + kD3D11LiveKindCount, counts_);
    }
    void TearDown() override {
        if (started_) {
            // Emptied before the graphics part ends, so the maps go without touching the slots.
            ShadowMapUseStateGet() = savedUse_;
            DrawSettingsGet() = savedSettings_;
            TransformStateGet() = savedTransform_;
        }
        D3D11LayerPathTest::TearDown();
    }

    // A "ShadowMap" handle set up at the size and kind; its device objects are not made yet.
    SHADOWMAP_RECORD* Map(int width, int height, int bits, int isFloat, HANDLE_ID* handle) {
        *handle = HandleAdd(kHandleTypeShadowMap, 0, -1);
        SHADOWMAP_RECORD* r = ShadowMapRecordGet(*handle, 0);
        if (!r) return nullptr;
        r->width = width, r->height = height;
        r->bitDepth = bits, r->floatFlag = isFloat;
        return r;
    }
    // Objects of a kind made since the graphics part started, or since before it with `sinceStart` 0.
    int Live(int kind, bool sinceStart = true) const {
        return D3D11ApiGlobalsGet().liveCounts[kind] - (sinceStart ? counts_ : before_)[kind];
    }

    SHADOWMAP_USE_STATE savedUse_{};
    DRAW_SETTINGS savedSettings_{};
    TRANSFORM_STATE savedTransform_{};
    int before_[kD3D11LiveKindCount] = {};
    int counts_[kD3D11LiveKindCount] = {};
};

// The red channel of every texel of a one-channel texture, as a float.
std::vector<float> RedChannel(ID3D11Texture2D* texture) {
    BASEIMAGE image{};
    ID3D11Texture2D* staging = nullptr;
    std::vector<float> out;
    if (D3D11Gfx_TextureReadbackMap(texture, 0, 0, nullptr, &image, &staging) != 0) return out;
    D3D11_TEXTURE2D_DESC desc;
    D3D11Api_Texture2DGetDesc(texture, &desc);
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(image.pixels) + size_t(y) * size_t(image.pitch);
        for (int x = 0; x < image.width; ++x) {
            if (desc.Format == DXGI_FORMAT_R32_FLOAT) {
                float v;
                std::memcpy(&v, row + 4 * x, 4);
                out.push_back(v);
            } else {
                uint16_t v;
                std::memcpy(&v, row + 2 * x, 2);
                out.push_back(desc.Format == DXGI_FORMAT_R16_FLOAT ? HalfToFloat(v) : float(v) / 65535.0f);
            }
        }
    }
    D3D11Gfx_TextureReadbackUnmap(staging);
    return out;
}

struct Kind {
    int bits, isFloat;
    int colorIndex, depthIndex;
    DXGI_FORMAT colour, depth;
};
const Kind kKinds[] = {
    {16, 0, 42, 0, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_D16_UNORM},
    {16, 1, 43, 0, DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_D16_UNORM},
    {32, 0, 44, 2, DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32_TYPELESS},
    {32, 1, 44, 2, DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32_TYPELESS},
};

TEST_F(D3D11ShadowMapTest, MapsAreMadeOnceInTheirKindAndLeaveNothingBehind) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(testing::Message() << k.bits << " bits, float " << k.isFloat);
        HANDLE_ID handle = -1;
        SHADOWMAP_RECORD* r = Map(24, 16, k.bits, k.isFloat, &handle);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(D3D11Gfx_ShadowMapCreate(r, 0), 0) << folder_.ReadLog();
        EXPECT_EQ(r->colorFormatIndex, k.colorIndex);
        EXPECT_EQ(r->depthFormatIndex, k.depthIndex);
        const D3D11ShadowMapObjects* o = D3D11Gfx_ShadowMapObjectsGet(r);
        ASSERT_TRUE(o->texture && o->view && o->target && o->depthTexture && o->depthView);
        D3D11_TEXTURE2D_DESC colour, depth;
        D3D11Api_Texture2DGetDesc(o->texture, &colour);
        D3D11Api_Texture2DGetDesc(o->depthTexture, &depth);
        EXPECT_EQ(colour.Format, k.colour);
        EXPECT_EQ(depth.Format, k.depth);
        EXPECT_EQ(colour.Width, 24u);
        EXPECT_EQ(depth.Height, 16u);
        EXPECT_EQ(colour.BindFlags, UINT(D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE));
        EXPECT_EQ(depth.BindFlags, UINT(D3D11_BIND_DEPTH_STENCIL));
        EXPECT_EQ(Live(kD3D11LiveTexture2D), 2);
        EXPECT_EQ(Live(kD3D11LiveShaderResourceView), 1);
        EXPECT_EQ(Live(kD3D11LiveRenderTargetView), 1);
        EXPECT_EQ(Live(kD3D11LiveDepthStencilView), 1);

        // A second creation makes nothing.
        ASSERT_EQ(D3D11Gfx_ShadowMapCreate(r, 0), 0);
        EXPECT_EQ(Live(kD3D11LiveTexture2D), 2);

        // The device objects go before a new device and come back at the recorded size.
        ASSERT_EQ(D3D11Gfx_DeviceObjectsRelease(), 0);
        EXPECT_FALSE(o->texture || o->view || o->target || o->depthTexture || o->depthView);
        EXPECT_EQ(Live(kD3D11LiveTexture2D), 0);
        ASSERT_EQ(D3D11Gfx_DeviceObjectsCreate(), 0);
        ASSERT_NE(o->texture, nullptr);
        D3D11Api_Texture2DGetDesc(o->texture, &colour);
        EXPECT_EQ(colour.Height, 16u);
        EXPECT_EQ(Live(kD3D11LiveTexture2D), 2);

        // Deleting the handle releases every object.
        ASSERT_EQ(HandleDelete(handle, 0, 0), 0);
        for (int kind = 0; kind < kD3D11LiveKindCount; ++kind) EXPECT_EQ(Live(kind), 0) << "kind " << kind;
    }

    // A map not set up has nothing to make; one whose kind the device lacks is refused and logged.
    HANDLE_ID handle = -1;
    SHADOWMAP_RECORD* r = Map(-1, -1, 32, 0, &handle);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(D3D11Gfx_ShadowMapCreate(r, 0), 0);
    EXPECT_EQ(D3D11Gfx_ShadowMapObjectsGet(r)->texture, nullptr);
    r->width = r->height = 8;
    DXGI_FORMAT& format = D3D11GfxStateGet().textureFormats[44];
    const DXGI_FORMAT saved = format;
    format = DXGI_FORMAT_UNKNOWN;
    EXPECT_EQ(D3D11Gfx_ShadowMapCreate(r, 0), -1);
    format = saved;
    EXPECT_EQ(D3D11Gfx_ShadowMapObjectsGet(r)->depthTexture, nullptr);
    EXPECT_NE(folder_.ReadLog().find(
                  "シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\r\n"),
              std::string::npos);
    ASSERT_EQ(D3D11Gfx_ShadowMapCreate(r, 0), 0);

    // Shut-down with a map alive leaves no object of any kind.
    GraphicsTerminate();
    for (int kind = 0; kind < kD3D11LiveKindCount; ++kind) EXPECT_EQ(Live(kind, false), 0) << "kind " << kind;
}

// The comparison terms and light masks of the three use slots, for lights in the front end's
// order (directional lights in slot order; disabled ones skipped, at most three counted).
TEST_F(D3D11ShadowMapTest, PixelConstantsFollowTheSlotsAndTheEnabledLights) {
    HANDLE_ID a = -1, b = -1, gone = -1;
    ASSERT_NE(Map(8, 8, 16, 0, &a), nullptr);
    SHADOWMAP_RECORD* rb = Map(8, 8, 32, 0, &b);
    ASSERT_NE(rb, nullptr);
    rb->params[0] = 0.25f, rb->params[1] = 0.5f, rb->params[2] = 0.125f;
    ASSERT_NE(Map(8, 8, 16, 0, &gone), nullptr);
    ASSERT_EQ(HandleDelete(gone, 0, 0), 0);

    LIGHT_RECORD* lights[4] = {LightRecordGet(GraphicsStateGet().defaultLight)};
    for (int i = 1; i < 4; ++i) lights[i] = LightRecordGet(DirLightHandleCreate(0.0f, -1.0f, float(i)));
    for (LIGHT_RECORD* l : lights) ASSERT_NE(l, nullptr);

    struct Case {
        const char* what;
        int enabled[4];
        int use[4][3];  // per light, per slot
        HANDLE_ID* slots[3];
        float expected[3][8];
    };
    const Case cases[] = {
        {"two lights, the second not shadowed by slot 0",
         {0, 1, 1, 0},
         {{0, 0, 0}, {1, 1, 1}, {0, 1, 1}, {1, 1, 1}},
         {&a, nullptr, nullptr},
         {{0.002f, 0.0007f, 1, 0, 1, 0, 0, 0}, {1, 0, 1, 1, 1, 0, 0, 0}, {1, 0, 1, 1, 1, 0, 0, 0}}},
        {"four lights: only the first three count",
         {1, 1, 1, 1},
         {{1, 0, 1}, {1, 1, 1}, {1, 0, 1}, {0, 0, 0}},
         {nullptr, &b, &a},
         {{1, 0, 1, 1, 1, 0, 0, 0}, {0.25f, 0.125f, 0, 1, 0, 0, 0, 0}, {0.002f, 0.0007f, 1, 1, 1, 0, 0, 0}}},
        {"no light; a deleted map in slot 2",
         {0, 0, 0, 0},
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
         {&b, nullptr, &gone},
         {{0.25f, 0.125f, 1, 1, 1, 0, 0, 0}, {1, 0, 1, 1, 1, 0, 0, 0}, {1, 0, 1, 1, 1, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 4; ++i) {
            lights[i]->enabled = c.enabled[i];
            std::copy(c.use[i], c.use[i] + 3, lights[i]->shadowMapUse);
        }
        for (int slot = 0; slot < 3; ++slot) ASSERT_EQ(ShadowMapUseSet(slot, c.slots[slot] ? *c.slots[slot] : 0), 0);
        LightStateGet().lightsChanged = 1;
        ASSERT_EQ(LightsRefresh(), 0);
        D3D11ConstantBuffer* buffer = D3D11StandardConstantsGet().shadowPS;
        EXPECT_EQ(buffer->dirty, 1);
        const auto* words = static_cast<const float*>(buffer->data);
        for (int slot = 0; slot < 3; ++slot)
            for (int w = 0; w < 8; ++w)
                EXPECT_EQ(words[slot * 8 + w], c.expected[slot][w]) << "slot " << slot << " word " << w;
    }
    EXPECT_EQ(ShadowMapUseSet(3, a), -1);
    EXPECT_EQ(ShadowMapUseStateGet().count, 2);
}

// The light view-projection of each slot reaches the vertex constants transposed, as NumPy
// computes it from the light's direction and the area; it takes the area's corners into the
// map's box. Empty slots and deleted maps give the matrix that puts every point outside.
TEST_F(D3D11ShadowMapTest, MatrixConstantsMatchNumPyAndMapTheAreaIntoTheBox) {
    const float* words = static_cast<const float*>(D3D11StandardConstantsGet().otherVS->data);
    int index = 0;
    for (const ShadowOracleCase& c : kShadowOracle) {
        SCOPED_TRACE(testing::Message() << "case " << index);
        const int slot = index++ % 3;
        HANDLE_ID handle = -1;
        SHADOWMAP_RECORD* r = Map(16, 16, 16, 0, &handle);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(ShadowMapUseSet(slot, handle), 0);
        r->useUserArea = 1;
        for (int i = 0; i < 8; ++i) r->userArea[i] = VECTOR3D{c.corners[i][0], c.corners[i][1], c.corners[i][2]};
        ASSERT_EQ(ShadowMapLightDirectionSet(handle, VECTOR3F{c.direction[0], c.direction[1], c.direction[2]}), 0);
        EXPECT_EQ(D3D11StandardConstantsGet().otherVS->dirty, 1);
        const float* m = words + 16 * slot;
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column) {
                const double expected = c.viewProjection[column * 4 + row];
                EXPECT_NEAR(m[row * 4 + column], expected, 2e-6 + 1e-5 * std::fabs(expected))
                    << "row " << row << " column " << column;
            }
        // As the shader reads the rows: every corner lands inside x, y in [-1, 1], z in [0, 1].
        for (const auto& p : c.corners) {
            float out[3];
            for (int axis = 0; axis < 3; ++axis) {
                const float* row = m + 4 * axis;
                out[axis] = float(p[0]) * row[0] + float(p[1]) * row[1] + float(p[2]) * row[2] + row[3];
            }
            EXPECT_LE(std::fabs(out[0]), 1.0001f);
            EXPECT_LE(std::fabs(out[1]), 1.0001f);
            EXPECT_GE(out[2], -1e-4f);
            EXPECT_LE(out[2], 1.0001f);
        }
        // Deleting the map empties its slot.
        ASSERT_EQ(HandleDelete(handle, 0, 0), 0);
        EXPECT_EQ(ShadowMapUseStateGet().slots[slot], 0);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], i % 4 == 3 ? -1.0f : 0.0f) << i;
    }
    // A slot left holding a deleted map's handle reads as empty.
    HANDLE_ID handle = -1;
    ASSERT_NE(Map(4, 4, 16, 0, &handle), nullptr);
    ASSERT_EQ(ShadowMapUseSet(1, handle), 0);
    EXPECT_EQ(words[16], 1.0f);           // the map set up but not yet aimed: the identity
    ShadowMapUseStateGet().slots[1] = 0;  // deleted behind the slot's back
    ASSERT_EQ(HandleDelete(handle, 0, 0), 0);
    ShadowMapUseStateGet().slots[1] = handle;
    Gfx_ShadowMapMatrixApply();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(words[16 + i], i % 4 == 3 ? -1.0f : 0.0f) << i;
}

// Drawing into a map: its colour texture takes the draws' red and its own depth buffer the
// depth test, in each kind; the views of the maps in use sit beside a later draw.
TEST_F(D3D11ShadowMapTest, DrawsGoIntoTheMapWithItsDepthAndMapsInUseAreBound) {
    constexpr int kW = 8, kH = 6;
    GRAPHICS_STATE& g = GraphicsStateGet();
    const int background[4] = {g.backgroundR, g.backgroundG, g.backgroundB, g.backgroundA};
    g.backgroundR = 0x40;
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(testing::Message() << k.bits << " bits, float " << k.isFloat);
        HANDLE_ID handle = -1;
        SHADOWMAP_RECORD* r = Map(kW, kH, k.bits, k.isFloat, &handle);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(D3D11Gfx_ShadowMapCreate(r, 0), 0);
        const D3D11ShadowMapObjects* o = D3D11Gfx_ShadowMapObjectsGet(r);
        ASSERT_EQ(Gfx_DrawScreenSet(handle, 0, 0, nullptr, nullptr, r, nullptr), 0);
        DrawSettingsGet().drawScreen = handle;  // as the front end records it: the clear reaches the map
        ShadowMapUseStateGet().drawing = handle;
        EXPECT_EQ(D3D11DeviceStateGet().targetViews[0], o->target);
        ASSERT_EQ(Gfx_DepthBufferSelect(), 0);
        EXPECT_EQ(D3D11DeviceStateGet().depthView, o->depthView);
        DrawAreaSetDirect(MX_RECT{0, 0, kW, kH});
        ASSERT_EQ(Gfx_DrawScreenClear(nullptr), 0);

        // The near box first; the far one behind it shows only around it.
        DRAW_SETTINGS& s = DrawSettingsGet();
        s.depth2D[0] = s.depth2D[1] = 1;
        s.depthValue2D = 0.25f;
        s.stateChanged = 1;
        ASSERT_EQ(Gfx_FillBoxDraw(1, 1, 4, 3, 0xC00000u), 0);
        s.depthValue2D = 0.5f;
        ASSERT_EQ(Gfx_FillBoxDraw(0, 0, 6, 5, 0x800000u), 0);
        Gfx_VertexBatchFlush(0);
        ShadowMapUseStateGet().drawing = -1;
        ASSERT_EQ(DrawScreenSet(kScreenBack), 0);
        s.depth2D[0] = s.depth2D[1] = 0;

        const std::vector<float> red = RedChannel(o->texture);
        ASSERT_EQ(red.size(), size_t(kW * kH));
        const float tolerance = k.bits == 16 && k.isFloat ? 1e-3f : 1e-5f;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const int expected = x >= 1 && x < 4 && y >= 1 && y < 3 ? 0xC0 : x < 6 && y < 5 ? 0x80 : 0x40;
                EXPECT_NEAR(red[size_t(y * kW + x)], float(expected) / 255.0f, tolerance) << x << "," << y;
            }
        ASSERT_EQ(HandleDelete(handle, 0, 0), 0);
    }
    g.backgroundR = background[0], g.backgroundG = background[1], g.backgroundB = background[2];
    g.backgroundA = background[3];

    // Maps in use: their views in pixel slots 8-10 with clamped linear samplers; an empty slot
    // binds nothing.
    HANDLE_ID a = -1, b = -1;
    SHADOWMAP_RECORD* ra = Map(4, 4, 16, 0, &a);
    SHADOWMAP_RECORD* rb = Map(4, 4, 32, 0, &b);
    ASSERT_TRUE(ra && rb);
    ASSERT_EQ(D3D11Gfx_ShadowMapCreate(ra, 0), 0);
    ASSERT_EQ(D3D11Gfx_ShadowMapCreate(rb, 0), 0);
    ASSERT_EQ(ShadowMapUseSet(0, a), 0);
    ASSERT_EQ(ShadowMapUseSet(2, b), 0);
    DrawAreaSetDirect(MX_RECT{0, 0, d3d11_layer_test::kSize, d3d11_layer_test::kSize});
    ASSERT_EQ(Gfx_FillBoxDraw(0, 0, 2, 2, 0xFFFFFFu), 0);
    Gfx_VertexBatchFlush(0);
    const D3D11DeviceState& state = D3D11DeviceStateGet();
    EXPECT_EQ(state.views[8], D3D11Gfx_ShadowMapObjectsGet(ra)->view);
    EXPECT_EQ(state.views[9], nullptr);
    EXPECT_EQ(state.views[10], D3D11Gfx_ShadowMapObjectsGet(rb)->view);
    // The draw's own filter then goes to every sampler, as the draw mode does after each set-up;
    // the set-up alone leaves the maps' samplers linear.
    ASSERT_EQ(D3D11Gfx_StandardDrawSetup(), 0);
    for (const int slot : {8, 10}) {
        EXPECT_EQ(state.samplers[slot].Filter, D3D11_FILTER_MIN_MAG_MIP_LINEAR) << slot;
        EXPECT_EQ(state.samplers[slot].AddressU, D3D11_TEXTURE_ADDRESS_CLAMP) << slot;
        EXPECT_EQ(state.samplers[slot].AddressW, D3D11_TEXTURE_ADDRESS_CLAMP) << slot;
    }
    // A map that goes leaves no view of it bound.
    ASSERT_EQ(HandleDelete(b, 0, 0), 0);
    EXPECT_EQ(state.views[10], nullptr);
    ASSERT_EQ(HandleDelete(a, 0, 0), 0);
    EXPECT_EQ(state.views[8], nullptr);
}

}  // namespace d3d11_shadow_test
#endif
