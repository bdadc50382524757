// Shadow maps on the system's Direct3D 9 through the front end's use slots: the constants the
// shaders read of the maps in use (light matrices against NumPy, terms as goldens), the maps in
// texture stages 8-10 through the state cache, the shader choice, and drawing into a map with its
// own depth surface, also across a rebuilt device.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mxlib/core/handle.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/light.h"
#include "mxlib/graphics/shadow_map.h"
#include "mxlib/graphics/transform_state.h"
#include "mxlib/image/base_image.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_fixture.h"
// The back end's own headers follow the fixture's.
#include "mxlib/graphics/d3d9/d3d9_backend.h"
#include "mxlib/graphics/d3d9/d3d9_screen.h"
#include "mxlib/graphics/d3d9/d3d9_shader.h"
#include "mxlib/graphics/d3d9/d3d9_shadow.h"
#include "shadow_oracle.inc"

namespace d3d9_shadow_test {

using namespace MxLib;
using TestSupport::D3D9Calls;

// The back end is the front end's (its bodies behind the dispatchers) on a started device; the
// "ShadowMap" handles are the test's and go with it.
class D3D9ShadowTest : public TestSupport::D3D9NativeTest {
protected:
    void SetUp() override {
        savedUse_ = ShadowMapUseStateGet();
        savedSettings_ = DrawSettingsGet();
        savedTransform_ = TransformStateGet();
        savedLights_ = std::make_unique<LIGHT_STATE>(LightStateGet());
        Open(64, 48);
        if (HasFatalFailure() || IsSkipped()) return;
        Start();
        ASSERT_EQ(D3D9Gfx_DeviceStateInit(), 0);
        ownTable_ = !g_HandleManageArray[kHandleTypeShadowMap].initialised;
        if (ownTable_) {
            ASSERT_EQ(HandleManageInit(kHandleTypeShadowMap, sizeof(SHADOWMAP_RECORD), 16, ShadowMapHandleInitCallback,
                                       ShadowMapHandleTerminateCallback, nullptr, "ShadowMap"),
                      0);
        }
        savedApi_ = GraphicsApiType;
        savedBackend_ = GfxBackendGet(kGraphicsApiD3D9);
        GfxBackendSet(kGraphicsApiD3D9, &D3D9Gfx_BackendGet());
        GraphicsApiType = kGraphicsApiD3D9;
        active_ = true;
    }
    void TearDown() override {
        if (active_) {
            // Deleting a map empties its slots and releases its objects through the back end.
            for (const HANDLE_ID handle : handles_) HandleDelete(handle, 0, 0);
            ShadowMapUseStateGet() = savedUse_;
            GraphicsApiType = savedApi_;
            GfxBackendSet(kGraphicsApiD3D9, savedBackend_);
            if (ownTable_) HandleManageTerm(kHandleTypeShadowMap);
        }
        D3D9NativeTest::TearDown();
        DrawSettingsGet() = savedSettings_;
        TransformStateGet() = savedTransform_;
        LightStateGet() = *savedLights_;
    }

    // A map of the size and kind, its device objects made; null (reported) when they were not.
    SHADOWMAP_RECORD* Map(int width, int height, int bits, int isFloat, HANDLE_ID* handle) {
        *handle = HandleAdd(kHandleTypeShadowMap, 0, -1);
        SHADOWMAP_RECORD* r = ShadowMapRecordGet(*handle, 0);
        EXPECT_NE(r, nullptr);
        if (!r) return nullptr;
        handles_.push_back(*handle);
        r->width = width, r->height = height;
        r->bitDepth = bits, r->floatFlag = isFloat;
        EXPECT_EQ(D3D9Gfx_ShadowMapCreate(r, 0), 0) << folder_.ReadLog();
        return r;
    }

    // Vertex registers 44-55 and pixel registers 18-21 as the device holds them.
    struct Registers {
        float matrices[3][16];
        float terms[16];
    };
    static Registers Read() {
        Registers r{};
        IDirect3DDevice9* device = D3D9ApiGlobalsGet().device;
        EXPECT_EQ(device->GetVertexShaderConstantF(kD3D9ShadowMatrixConstant, r.matrices[0], 12), S_OK);
        EXPECT_EQ(device->GetPixelShaderConstantF(kD3D9ShadowTermsConstant, r.terms, 4), S_OK);
        return r;
    }
    static IDirect3DBaseTexture9* Bound(int stage) {
        IDirect3DBaseTexture9* texture = nullptr;
        EXPECT_EQ(D3D9ApiGlobalsGet().device->GetTexture(DWORD(stage), &texture), S_OK);
        if (texture) texture->Release();  // the device keeps its own reference
        return texture;
    }

    SHADOWMAP_USE_STATE savedUse_{};
    DRAW_SETTINGS savedSettings_{};
    TRANSFORM_STATE savedTransform_{};
    std::unique_ptr<LIGHT_STATE> savedLights_;
    const GFX_BACKEND* savedBackend_ = nullptr;
    int savedApi_ = 0;
    bool ownTable_ = false, active_ = false;
    std::vector<HANDLE_ID> handles_;
};

const float kEmptyTerms[5] = {1, 0, 1, 1, 1};

void ExpectEmptyMatrix(const float* m, const char* what) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], i % 4 == 3 ? -1.0f : 0.0f) << what << " " << i;
}

// Each slot's light view-projection reaches vertex registers 44 + 4 slot transposed (register i =
// column i), as NumPy computes it from the light's direction and the area; an empty slot is four
// registers of (0, 0, 0, -1) from the start, and again when its map is deleted.
TEST_F(D3D9ShadowTest, MatrixRegistersMatchNumPyAndEmptySlotsPutEverythingOutside) {
    Registers r = Read();
    for (int slot = 0; slot < 3; ++slot) {
        ExpectEmptyMatrix(r.matrices[slot], "at start");
        for (int k = 0; k < 5; ++k) EXPECT_EQ(r.terms[5 * slot + k], kEmptyTerms[k]) << "slot " << slot << " " << k;
    }
    EXPECT_EQ(r.terms[15], 0.0f);

    int index = 0;
    for (const ShadowOracleCase& c : kShadowOracle) {
        SCOPED_TRACE(testing::Message() << "case " << index);
        const int slot = index++ % 3;
        HANDLE_ID handle = -1;
        SHADOWMAP_RECORD* map = Map(16, 16, 16, 0, &handle);
        ASSERT_NE(map, nullptr);
        ASSERT_EQ(ShadowMapUseSet(slot, handle), 0);
        map->useUserArea = 1;
        for (int i = 0; i < 8; ++i) map->userArea[i] = VECTOR3D{c.corners[i][0], c.corners[i][1], c.corners[i][2]};
        ASSERT_EQ(ShadowMapLightDirectionSet(handle, VECTOR3F{c.direction[0], c.direction[1], c.direction[2]}), 0);
        r = Read();
        for (int reg = 0; reg < 4; ++reg)
            for (int k = 0; k < 4; ++k) {
                const double expected = c.viewProjection[k * 4 + reg];
                EXPECT_NEAR(r.matrices[slot][reg * 4 + k], expected, 2e-6 + 1e-5 * std::fabs(expected))
                    << "register " << reg << " component " << k;
            }
        // The other slots stay empty.
        for (int other = 0; other < 3; ++other)
            if (other != slot) ExpectEmptyMatrix(r.matrices[other], "other slot");
        ASSERT_EQ(HandleDelete(handle, 0, 0), 0);
        EXPECT_EQ(ShadowMapUseStateGet().slots[slot], 0);
        ExpectEmptyMatrix(Read().matrices[slot], "deleted");
    }
}

// The terms of the three slots in pixel registers 18-21, five a slot: the map's two depth biases,
// then per light sent to the device (at most three) 0 where the map does not shadow it.
TEST_F(D3D9ShadowTest, PixelTermsFollowTheSlotsAndTheLightsSent) {
    HANDLE_ID a = -1, b = -1;
    ASSERT_NE(Map(8, 8, 16, 0, &a), nullptr);
    SHADOWMAP_RECORD* rb = Map(8, 8, 32, 0, &b);
    ASSERT_NE(rb, nullptr);
    rb->params[0] = 0.25f, rb->params[1] = 0.5f, rb->params[2] = 0.125f;

    // Four lights in the table, sent in the order the cases give.
    LIGHT_RECORD lights[4] = {};
    LIGHT_STATE& table = LightStateGet();
    for (int i = 0; i < 4; ++i) table.slots[10 + i] = &lights[i];
    struct Case {
        const char* what;
        int sent;
        int order[4];
        int use[4][3];  // per light, per slot
        HANDLE_ID* slots[3];
        float expected[16];
    };
    const Case cases[] = {
        {"no light sent",
         0,
         {},
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
         {&a, nullptr, &b},
         {0.002f, 0.0007f, 1, 1, 1, 1, 0, 1, 1, 1, 0.25f, 0.125f, 1, 1, 1, 0}},
        {"two lights, the second not shadowed by slot 0",
         2,
         {0, 1},
         {{1, 1, 1}, {0, 1, 1}, {1, 1, 1}, {1, 1, 1}},
         {&a, &b, nullptr},
         {0.002f, 0.0007f, 1, 0, 1, 0.25f, 0.125f, 1, 1, 1, 1, 0, 1, 1, 1, 0}},
        {"four lights in another order: only the first three count",
         4,
         {3, 2, 1, 0},
         {{0, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 0, 1}},
         {nullptr, &a, &b},
         {1, 0, 1, 1, 1, 0.002f, 0.0007f, 0, 1, 0, 0.25f, 0.125f, 1, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 4; ++i) {
            std::copy(c.use[i], c.use[i] + 3, lights[i].shadowMapUse);
            table.deviceOrder[i] = 10 + c.order[i];
        }
        table.sentCount = c.sent;
        for (int slot = 0; slot < 3; ++slot) ASSERT_EQ(ShadowMapUseSet(slot, c.slots[slot] ? *c.slots[slot] : 0), 0);
        // The front end hands the terms over again when it has sent its lights.
        Gfx_ShadowMapPixelConstantsApply();
        const Registers r = Read();
        for (int i = 0; i < 16; ++i) EXPECT_EQ(r.terms[i], c.expected[i]) << i;
    }
}

// The model shaders' selection follows the slots and the draw into a map: the shadow digits of
// the four indices (no light, no fog).
TEST_F(D3D9ShadowTest, TheShaderChoiceFollowsTheSlotsAndTheDrawIntoAMap) {
    if (!GraphicsStateGet().shadersUsable) GTEST_SKIP() << "no programmable shaders on this device";
    HANDLE_ID a = -1;
    ASSERT_NE(Map(4, 4, 16, 0, &a), nullptr);
    struct Case {
        bool inUse, drawing;
        int indices[4];
    };
    const Case cases[] = {
        {false, false, {0, 0, 0, 0}},
        {true, false, {960, 19200, 24, 80640}},
        {false, true, {3840, 76800, 0, 0}},
        {true, true, {4800, 96000, 24, 80640}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "in use " << c.inUse << ", drawing " << c.drawing);
        ShadowMapUseStateGet().drawing = c.drawing ? a : -1;
        ASSERT_EQ(ShadowMapUseSet(1, c.inUse ? a : 0), 0);
        const int* index = D3D9StandardShadersGet().useIndex;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(index[i], c.indices[i]) << "index " << i + 1;
    }
    // The end of a draw into a map chooses again without the drawing digit; the map stays in use.
    ShadowMapUseStateGet().drawing = -1;
    ASSERT_EQ(Gfx_ShadowMapDrawEnd(), 0);
    EXPECT_EQ(D3D9StandardShadersGet().useIndex[0], 960);
    EXPECT_EQ(D3D9StandardShadersGet().useIndex[1], 19200);
}

// While maps are in use, stages 8-10 carry the slots' maps (nothing for an empty slot) with clamped
// linear samplers beside every kind of record; the stages between the program and the maps do
// nothing; applying the same again sends nothing; emptied slots unbind the stages.
TEST_F(D3D9ShadowTest, StagesEightToTenCarryTheMapsInUse) {
    HANDLE_ID a = -1, b = -1;
    SHADOWMAP_RECORD* ra = Map(4, 4, 16, 0, &a);
    SHADOWMAP_RECORD* rb = Map(4, 4, 32, 0, &b);
    ASSERT_TRUE(ra && rb);
    IDirect3DTexture9* ta = D3D9Gfx_ShadowMapSurfacesOf(ra)->texture;
    IDirect3DTexture9* tb = D3D9Gfx_ShadowMapSurfacesOf(rb)->texture;
    IDirect3DTexture9* drawn = TestSupport::TextureMake(std::vector<uint32_t>(16, 0xFF808080u), 4);
    ASSERT_NE(drawn, nullptr);
    IDirect3DDevice9* device = D3D9ApiGlobalsGet().device;
    D3D9DeviceState& state = D3D9DeviceStateGet();
    const int none[6] = {};

    enum Kind { kUntextured, kTextured, kStandardShader, kCallerRecord };
    struct Case {
        const char* what;
        Kind kind;
        int programCount;
    };
    const Case cases[] = {
        {"untextured through the stages", kUntextured, 1},
        {"textured through the stages", kTextured, 1},
        {"textured through the standard shader", kStandardShader, 1},
        {"a caller's record keeping its stages", kCallerRecord, 2},
    };
    const auto apply = [&](Kind kind) {
        if (kind == kCallerRecord) {
            D3D9BlendInfo info{-1, -1, -1, -1, -1, 0xFFFFFFFFu, -1, -1, -1, -1, -1, -1, 2, {}};
            for (D3D9TextureStageInfo& stage : info.stages) stage = kD3D9StageLeftAlone;
            info.stages[0].texture = drawn;
            info.stages[1].texture = drawn;
            info.stages[9].texture = drawn;  // a user texture where a map goes
            ASSERT_EQ(D3D9Gfx_StateBlendInfoSet(info, 1, 0, 1), 0);
            return;
        }
        D3D9Gfx_DrawSettingTextureSet(kind == kUntextured ? nullptr : drawn);
        D3D9Gfx_DrawSettingBlendModeSet(0, 0, none, 0, 0);
        state.blendChanged = 1;
        ASSERT_EQ(D3D9Gfx_DrawStateApply(nullptr, 0, 1, kind == kStandardShader ? 1 : 0), 0);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.kind == kStandardShader && !GraphicsStateGet().shadersUsable) continue;
        ASSERT_EQ(ShadowMapUseSet(0, a), 0);
        ASSERT_EQ(ShadowMapUseSet(2, b), 0);
        EXPECT_EQ(state.blendChanged, 1) << "a slot change rebuilds the record";
        apply(c.kind);
        EXPECT_EQ(Bound(8), ta);
        EXPECT_EQ(Bound(9), nullptr);
        EXPECT_EQ(Bound(10), tb);
        EXPECT_EQ(Bound(0), c.kind == kUntextured ? nullptr : drawn);
        for (DWORD sampler = 8; sampler <= 10; ++sampler) {
            DWORD value = 0;
            for (const D3DSAMPLERSTATETYPE address : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW}) {
                ASSERT_EQ(device->GetSamplerState(sampler, address, &value), S_OK);
                EXPECT_EQ(value, DWORD(D3DTADDRESS_CLAMP)) << sampler << " " << address;
            }
            for (const D3DSAMPLERSTATETYPE filter : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER}) {
                ASSERT_EQ(device->GetSamplerState(sampler, filter, &value), S_OK);
                EXPECT_EQ(value, DWORD(D3DTEXF_LINEAR)) << sampler << " " << filter;
            }
        }
        EXPECT_EQ(state.drawMode, 3) << "filters set one by one";
        EXPECT_EQ(state.blend.stageCount, c.programCount) << "the cache keeps the program's count";
        if (c.kind == kUntextured || c.kind == kTextured) {
            // Fixed function stops at the first disabled stage: every stage past the program is one.
            for (DWORD stage = DWORD(c.programCount); stage < 8; ++stage) {
                DWORD op = 0;
                ASSERT_EQ(device->GetTextureStageState(stage, D3DTSS_COLOROP, &op), S_OK);
                EXPECT_EQ(op, DWORD(D3DTOP_DISABLE)) << "stage " << stage;
                ASSERT_EQ(device->GetTextureStageState(stage, D3DTSS_ALPHAOP, &op), S_OK);
                EXPECT_EQ(op, DWORD(D3DTOP_DISABLE)) << "stage " << stage;
            }
        }
        // The same again finds every texture, sampler and stage state in the cache.
        D3D9Calls().calls.clear();
        apply(c.kind);
        EXPECT_EQ(D3D9Calls().Count("SetTexture"), 0);
        EXPECT_EQ(D3D9Calls().Count("SetSamplerState"), 0);
        EXPECT_EQ(D3D9Calls().Count("SetTextureStageState"), 0);

        // Emptied slots: the next record leaves the maps' stages unbound.
        ASSERT_EQ(ShadowMapUseSet(0, 0), 0);
        ASSERT_EQ(ShadowMapUseSet(2, 0), 0);
        apply(c.kind);
        for (const int stage : {8, 9, 10}) EXPECT_EQ(Bound(stage), nullptr) << stage;
        EXPECT_EQ(state.blend.stages[8].texture, nullptr);
    }
    D3D9Gfx_DrawSettingTextureSet(nullptr);
    D3D9BlendInfo clear{-1, -1, -1, -1, -1, 0xFFFFFFFFu, -1, -1, -1, -1, -1, -1, 0, {}};
    ASSERT_EQ(D3D9Gfx_StateBlendInfoSet(clear, 1, 0, 0), 0);
    drawn->Release();

    // A map that goes while in use leaves no stage holding its texture.
    ASSERT_EQ(ShadowMapUseSet(1, a), 0);
    state.blendChanged = 1;
    ASSERT_EQ(D3D9Gfx_DrawStateApply(nullptr, 0, 1, 0), 0);
    EXPECT_EQ(Bound(9), ta);
    ASSERT_EQ(HandleDelete(a, 0, 0), 0);
    EXPECT_EQ(Bound(9), nullptr);
    EXPECT_EQ(ShadowMapUseStateGet().count, 0);
}

// The first channel of every texel of a map's texture, read back through system memory.
std::vector<float> FirstChannel(IDirect3DSurface9* surface) {
    std::vector<float> out;
    D3DSURFACE_DESC desc{};
    if (FAILED(surface->GetDesc(&desc))) return out;
    IDirect3DSurface9* memory = nullptr;
    if (FAILED(D3D9ApiGlobalsGet().device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                                       D3DPOOL_SYSTEMMEM, &memory, nullptr)))
        return out;
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(D3D9ApiGlobalsGet().device->GetRenderTargetData(surface, memory)) &&
        SUCCEEDED(memory->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        int bytes = 0;
        switch (desc.Format) {
            case D3DFMT_L16:
            case D3DFMT_R16F: bytes = 2; break;
            case D3DFMT_G16R16:
            case D3DFMT_G16R16F:
            case D3DFMT_R32F: bytes = 4; break;
            case D3DFMT_A16B16G16R16:
            case D3DFMT_A16B16G16R16F:
            case D3DFMT_G32R32F: bytes = 8; break;
            case D3DFMT_A32B32G32R32F: bytes = 16; break;
            default: break;
        }
        for (UINT y = 0; bytes && y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x) {
                const uint8_t* at =
                    static_cast<const uint8_t*>(locked.pBits) + y * UINT(locked.Pitch) + x * UINT(bytes);
                uint16_t word;
                float value;
                std::memcpy(&word, at, 2);
                std::memcpy(&value, at, 4);
                switch (desc.Format) {
                    case D3DFMT_L16:
                    case D3DFMT_G16R16:
                    case D3DFMT_A16B16G16R16: out.push_back(float(word) / 65535.0f); break;
                    case D3DFMT_R16F:
                    case D3DFMT_G16R16F:
                    case D3DFMT_A16B16G16R16F: out.push_back(HalfToFloat(word)); break;
                    default: out.push_back(value); break;
                }
            }
        memory->UnlockRect();
    }
    memory->Release();
    return out;
}

// Drawing into a map: the draw screen is its texture's surface with its own depth surface, the
// clear and the depth test reach both, in each kind; a rebuilt device draws into the new map
// objects; a map that goes while drawn into hands the target back to the back screen.
TEST_F(D3D9ShadowTest, DrawsGoIntoTheMapWithItsDepthAndAcrossARebuild) {
    constexpr int kW = 8, kH = 6;
    GRAPHICS_STATE& g = GraphicsStateGet();
    g.backgroundR = 0x40, g.backgroundG = g.backgroundB = 0;
    const auto target = [&] {
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(D3D9ApiGlobalsGet().device->GetRenderTarget(0, &surface), S_OK);
        if (surface) surface->Release();
        return surface;
    };
    const auto depth = [&] {
        IDirect3DSurface9* surface = nullptr;
        D3D9ApiGlobalsGet().device->GetDepthStencilSurface(&surface);
        if (surface) surface->Release();
        return surface;
    };
    // A near box, then a far one around it: the far one shows only where the near one is not.
    const auto scene = [&] {
        DrawSettingsGet().drawArea = MX_RECT{0, 0, kW, kH};
        ASSERT_EQ(Gfx_DrawScreenClear(nullptr), 0);
        const int none[6] = {};
        D3D9Gfx_DrawSettingTextureSet(nullptr);
        D3D9Gfx_DrawSettingBlendModeSet(0, 0, none, 0, 0);
        D3D9DeviceStateGet().blendChanged = 1;
        D3D9Gfx_DrawStateApply(nullptr, 0, 1, 0);
        D3D9Gfx_StateZEnableSet(1);
        D3D9Gfx_StateZWriteEnableSet(1);
        D3D9Gfx_StateZFuncSet(D3DCMP_LESSEQUAL);
        const auto box = [](float x0, float y0, float x1, float y1, float z, uint32_t colour) {
            struct Vertex {
                float x, y, z, rhw;
                uint32_t colour;
            };
            const Vertex corners[4] = {{x0 - 0.5f, y0 - 0.5f, z, 1, colour},
                                       {x1 - 0.5f, y0 - 0.5f, z, 1, colour},
                                       {x0 - 0.5f, y1 - 0.5f, z, 1, colour},
                                       {x1 - 0.5f, y1 - 0.5f, z, 1, colour}};
            const int order[6] = {0, 1, 2, 3, 2, 1};
            auto* at = static_cast<Vertex*>(D3D9Gfx_VertexBatchAppend(6, D3DPT_TRIANGLELIST));
            ASSERT_NE(at, nullptr);
            for (int i = 0; i < 6; ++i) at[i] = corners[order[i]];
        };
        box(1, 1, 4, 3, 0.25f, 0xFFC00000u);
        box(0, 0, 6, 5, 0.5f, 0xFF800000u);
        D3D9Gfx_VertexBatchFlush(0);
        D3D9Gfx_StateZEnableSet(0);
        D3D9Gfx_StateZWriteEnableSet(0);
    };
    const auto check = [&](SHADOWMAP_RECORD* map, float tolerance) {
        const std::vector<float> red = FirstChannel(D3D9Gfx_ShadowMapSurfacesOf(map)->surface);
        ASSERT_EQ(red.size(), size_t(kW * kH));
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const int expected = x >= 1 && x < 4 && y >= 1 && y < 3 ? 0xC0 : x < 6 && y < 5 ? 0x80 : 0x40;
                EXPECT_NEAR(red[size_t(y * kW + x)], float(expected) / 255.0f, tolerance) << x << "," << y;
            }
    };

    struct Kind {
        int bits, isFloat;
        float tolerance;
    };
    const Kind kinds[] = {{16, 0, 1e-4f}, {16, 1, 1e-3f}, {32, 0, 1e-5f}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(testing::Message() << k.bits << " bits, float " << k.isFloat);
        HANDLE_ID handle = -1;
        SHADOWMAP_RECORD* map = Map(kW, kH, k.bits, k.isFloat, &handle);
        ASSERT_NE(map, nullptr);
        const D3D9ShadowMapSurfaces* s = D3D9Gfx_ShadowMapSurfacesOf(map);
        ASSERT_EQ(Gfx_DrawScreenSet(handle, 0, 0, nullptr, nullptr, map, nullptr), 0);
        ShadowMapUseStateGet().drawing = handle;
        EXPECT_EQ(target(), s->surface);
        EXPECT_EQ(depth(), s->depth);
        ASSERT_EQ(Gfx_DepthBufferSelect(), 0);
        EXPECT_EQ(depth(), s->depth) << "the depth choice keeps the map's";
        EXPECT_EQ(D3D9Gfx_DrawScreenSurfaceGet(), s->surface);
        scene();
        check(map, k.tolerance);
        ShadowMapUseStateGet().drawing = -1;
        ASSERT_EQ(Gfx_DrawScreenSet(kScreenBack, 0, 0, nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(target(), D3D9Gfx_BackScreenGet());
        EXPECT_EQ(depth(), D3D9GfxStateGet().depthBuffer);
        ASSERT_EQ(HandleDelete(handle, 0, 0), 0);
    }

    // A rebuilt device: the map drawn into gets new objects and stays the draw screen; the slots'
    // constants reach the new device.
    HANDLE_ID handle = -1;
    SHADOWMAP_RECORD* map = Map(kW, kH, 32, 0, &handle);
    ASSERT_NE(map, nullptr);
    LightStateGet().sentCount = 0;
    ASSERT_EQ(ShadowMapUseSet(1, handle), 0);
    ASSERT_EQ(Gfx_DrawScreenSet(handle, 0, 0, nullptr, nullptr, map, nullptr), 0);
    ShadowMapUseStateGet().drawing = handle;
    ASSERT_EQ(D3D9Gfx_GraphSystemRestore(0, 0, 0, 0, 0), 0);
    const D3D9ShadowMapSurfaces* s = D3D9Gfx_ShadowMapSurfacesOf(map);
    ASSERT_NE(s->surface, nullptr) << folder_.ReadLog();
    EXPECT_EQ(target(), s->surface);
    EXPECT_EQ(depth(), s->depth);
    const Registers r = Read();
    for (int k = 0; k < 5; ++k) EXPECT_EQ(r.terms[5 + k], k == 0 ? 0.002f : k == 1 ? 0.0007f : 1.0f) << k;
    EXPECT_EQ(r.matrices[1][0], 1.0f) << "the map not yet aimed: the identity";
    scene();
    check(map, 1e-5f);

    // The map goes while drawn into: drawing goes to the back screen with the main depth buffer.
    ASSERT_EQ(HandleDelete(handle, 0, 0), 0);
    ShadowMapUseStateGet().drawing = -1;
    EXPECT_EQ(target(), D3D9Gfx_BackScreenGet());
    EXPECT_EQ(depth(), D3D9GfxStateGet().depthBuffer);
    EXPECT_EQ(D3D9DeviceStateGet().renderTargets[0], D3D9Gfx_BackScreenGet());
    // A map without its objects is refused as the draw screen.
    HANDLE_ID bare = HandleAdd(kHandleTypeShadowMap, 0, -1);
    handles_.push_back(bare);
    EXPECT_EQ(Gfx_DrawScreenSet(bare, 0, 0, nullptr, nullptr, ShadowMapRecordGet(bare, 0), nullptr), -1);
    EXPECT_EQ(target(), D3D9Gfx_BackScreenGet());
}

}  // namespace d3d9_shadow_test
#endif
