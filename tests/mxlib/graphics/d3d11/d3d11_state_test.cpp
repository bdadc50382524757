/*
 * Tests the D3D11 back end's state cache. Setters record pending device state,
 * D3D11Gfx_PendingStatesApply or the single-state apply calls send it, and an API hook records the
 * name of each device call in g_calls. The fixture opens a 64 x 48 device, starts it and
 * initialises the state before it installs the hook, so the tests count only the calls they cause.
 * Each test checks call counts, live object counts, fields of D3D11DeviceStateGet() or bytes of
 * the standard constant buffers. The no-device test uses no fixture and expects every setter it
 * calls to refuse.
 */
#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d11/d3d11_fixture.h"
// The back end's own headers follow the fixture's.
#include "mxlib/graphics/d3d11/d3d11_blend.h"
#include "mxlib/graphics/d3d11/d3d11_constants.h"
#include "mxlib/graphics/d3d11/d3d11_light.h"
#include "mxlib/graphics/d3d11/d3d11_state.h"

namespace d3d11_state_test {

using namespace MxLib;

// Shared by the hook and the tests. It is cleared in SetUp, TearDown and Apply, and before any
// step whose calls alone are counted.
std::vector<std::string> g_calls;

// The hook installed in SetUp, which receives each device method's name as it is called.
void Record(const char* method) {
    g_calls.push_back(method);
}

// The state cache on a started device, with every device call it makes recorded.
class D3D11StateTest : public TestSupport::D3D11NativeTest {
protected:
    // Initialisation comes before the hook, so its creates and binds never show in g_calls. If
    // Open failed or the test was skipped, there is no device and the rest is not run.
    void SetUp() override {
        Open(64, 48);
        if (HasFatalFailure() || IsSkipped()) return;
        Start();
        ASSERT_EQ(D3D11Gfx_StateInit(64, 48), 0);
        D3D11ApiCallHookSet(&Record);
        g_calls.clear();
    }
    // The hook is removed before the base teardown, so the device calls made at shutdown are not
    // recorded.
    void TearDown() override {
        D3D11ApiCallHookSet(nullptr);
        g_calls.clear();
        D3D11NativeTest::TearDown();
    }
    // Counts exact name matches, so "OMSetBlendState" does not count "OMSetBlendFactor"-style
    // neighbours.
    static int Calls(const char* method) { return int(std::count(g_calls.begin(), g_calls.end(), method)); }
    // The number of device objects of one kind that are alive now, used to show that an object was
    // created or released.
    static int Live(D3D11LiveKind kind) { return D3D11ApiGlobalsGet().liveCounts[kind]; }
    // Clears first, so the counts that follow cover only this flush.
    static void Apply() {
        g_calls.clear();
        D3D11Gfx_PendingStatesApply();
    }
};

TEST_F(D3D11StateTest, BlendModesAreMadeOnceAndSentOnlyWhenTheyChange) {
    const int none[7] = {};
    // An all-zero parameter array with mode 1 must be accepted (0), because later modes use the
    // same array.
    ASSERT_EQ(D3D11Gfx_StateBlendModeSet(1, none, 0), 0);
    Apply();
    // The first use of mode 1 creates its object once and binds it once.
    EXPECT_EQ(Calls("CreateBlendState"), 1);
    EXPECT_EQ(Calls("OMSetBlendState"), 1);
    // The same mode again: no flush, no device call.
    g_calls.clear();
    ASSERT_EQ(D3D11Gfx_StateBlendModeSet(1, none, 0), 0);
    Apply();
    // The mode is unchanged, so nothing is pending and the flush makes no device call.
    EXPECT_TRUE(g_calls.empty()) << g_calls.size();
    // Another mode and back: the first object comes from the cache.
    D3D11Gfx_StateBlendModeSet(2, none, 0);
    Apply();
    // Mode 2 is new, so one object is created for it.
    EXPECT_EQ(Calls("CreateBlendState"), 1);
    D3D11Gfx_StateBlendModeSet(1, none, 0);
    Apply();
    // Mode 1's object was kept from the first flush, so it is only re-bound.
    EXPECT_EQ(Calls("CreateBlendState"), 0);
    EXPECT_EQ(Calls("OMSetBlendState"), 1);
    // Forced: re-bound, nothing re-created.
    D3D11DeviceStateGet().force = 1;
    D3D11Gfx_StateBlendModeSet(1, none, 0);
    // Cleared after the setter, so only the apply's calls are counted.
    g_calls.clear();
    D3D11Gfx_BlendStateApply();
    D3D11DeviceStateGet().force = 0;
    EXPECT_EQ(Calls("CreateBlendState"), 0);
    EXPECT_EQ(Calls("OMSetBlendState"), 1);
}

TEST_F(D3D11StateTest, TheUserEquationMakesItsOwnObjectEachTimeAndReleasesTheLast) {
    const int user[7] = {1, 4, 5, 0, 1, 0, 0};
    D3D11Gfx_StateBlendModeSet(kD3D11BlendModeUser, user, 0);
    Apply();
    // The live count after the first user blend object exists.
    const int live = Live(kD3D11LiveBlendState);
    for (int i = 0; i < 3; ++i) {
        g_calls.clear();
        D3D11Gfx_BlendStateApply();
        // Each apply creates a fresh object, yet the live count stays the same, so the previous
        // owned object is released in the same step.
        EXPECT_EQ(Calls("CreateBlendState"), 1);
        EXPECT_EQ(Live(kD3D11LiveBlendState), live);
    }
    // blendOwned marks that the bound object belongs to the state rather than to a mode cache.
    EXPECT_EQ(D3D11DeviceStateGet().blendOwned, 1);
}

TEST_F(D3D11StateTest, SamplersOutsideTheCacheAreOwnedAndSentInRuns) {
    const int live = Live(kD3D11LiveSamplerState);
    // A value set on one slot leaves maxAnisotropy at -1, since the slots no longer share a value.
    ASSERT_EQ(D3D11Gfx_StateMaxAnisotropySet(4, 3), 0);
    EXPECT_EQ(D3D11DeviceStateGet().maxAnisotropy, -1);
    Apply();
    EXPECT_EQ(Calls("CreateSamplerState"), 1);
    // Anisotropy 4 is outside the cache, so the flush creates one extra sampler and flags slot 3
    // as owning it.
    EXPECT_EQ(Live(kD3D11LiveSamplerState), live + 1);
    EXPECT_EQ(D3D11DeviceStateGet().samplerOwned[3], 1);
    // Back to 16: the owned object goes, the cached one serves.
    D3D11Gfx_StateMaxAnisotropySet(16, 3);
    Apply();
    EXPECT_EQ(Calls("CreateSamplerState"), 0);
    // The live count returns to its starting value, showing the owned sampler for 4 was released.
    EXPECT_EQ(Live(kD3D11LiveSamplerState), live);
    // Slots 2, 3 and 7 changed: two runs, two calls.
    for (int slot : {2, 3, 7}) D3D11Gfx_StateTextureAddressSet(D3D11_TEXTURE_ADDRESS_WRAP, slot);
    Apply();
    EXPECT_EQ(Calls("PSSetSamplers"), 2);
    // Clamped values.
    D3D11Gfx_StateMaxAnisotropySet(0, -1);
    EXPECT_EQ(D3D11DeviceStateGet().samplers[9].MaxAnisotropy, 1u);
    EXPECT_EQ(D3D11DeviceStateGet().maxAnisotropy, 1);
    // 40 is lowered to 16 and, being set on one slot, resets maxAnisotropy to -1.
    D3D11Gfx_StateMaxAnisotropySet(40, 3);
    EXPECT_EQ(D3D11DeviceStateGet().samplers[3].MaxAnisotropy, 16u);
    EXPECT_EQ(D3D11DeviceStateGet().maxAnisotropy, -1);
    // Slots run from 0 to 15, so 16 is refused.
    EXPECT_EQ(D3D11Gfx_StateTextureAddressSet(D3D11_TEXTURE_ADDRESS_WRAP, 16), -1);
    EXPECT_EQ(D3D11Gfx_StateDrawModeSet(3), -1);
    // Draw mode 1 reaches slot 15, the last one, with trilinear filtering. Draw mode 3 was
    // refused.
    ASSERT_EQ(D3D11Gfx_StateDrawModeSet(1), 0);
    EXPECT_EQ(D3D11DeviceStateGet().samplers[15].Filter, D3D11_FILTER_MIN_MAG_MIP_LINEAR);
    EXPECT_EQ(D3D11DeviceStateGet().drawMode, 1);
}

// The custom description starts as a plain copy on every target: blending off, ONE/ZERO/ADD for
// colour and alpha, all channels written; the device takes it as mode -1.
TEST_F(D3D11StateTest, TheCustomBlendDescriptionStartsAsAPlainCopy) {
    const D3D11_BLEND_DESC& d = D3D11DeviceStateGet().customBlend;
    EXPECT_FALSE(d.AlphaToCoverageEnable);
    EXPECT_FALSE(d.IndependentBlendEnable);
    for (int i = 0; i < 8; ++i) {
        const D3D11_RENDER_TARGET_BLEND_DESC& t = d.RenderTarget[i];
        EXPECT_FALSE(t.BlendEnable) << i;
        EXPECT_EQ(t.SrcBlend, D3D11_BLEND_ONE) << i;
        EXPECT_EQ(t.DestBlend, D3D11_BLEND_ZERO) << i;
        EXPECT_EQ(t.BlendOp, D3D11_BLEND_OP_ADD) << i;
        EXPECT_EQ(t.SrcBlendAlpha, D3D11_BLEND_ONE) << i;
        EXPECT_EQ(t.DestBlendAlpha, D3D11_BLEND_ZERO) << i;
        EXPECT_EQ(t.BlendOpAlpha, D3D11_BLEND_OP_ADD) << i;
        EXPECT_EQ(t.RenderTargetWriteMask, D3D11_COLOR_WRITE_ENABLE_ALL) << i;
    }
    const int none[7] = {};
    // Mode -1 builds an object from customBlend. It is created at the flush and is owned, like the
    // user equation's object.
    ASSERT_EQ(D3D11Gfx_StateBlendModeSet(-1, none, 0), 0);
    Apply();
    EXPECT_EQ(Calls("CreateBlendState"), 1);
    EXPECT_EQ(D3D11DeviceStateGet().blendOwned, 1);
    // Returns to mode 0 and flushes before the test ends.
    ASSERT_EQ(D3D11Gfx_StateBlendModeSet(0, none, 0), 0);
    Apply();
}

// Which slots an addressing setter reaches: any negative slot means all sixteen for the
// three-coordinate setter, only -1 for the one-coordinate ones.
TEST_F(D3D11StateTest, AddressingSlotsOfEachSetter) {
    using Setter = int (*)(int, int);
    // One setter call, the slot it is given, the result it must return, and whether it reaches all
    // slots.
    struct Case {
        const char* name;
        Setter set;
        int slot;
        int result;
        bool all;  // every slot takes the mode; otherwise only `slot`, or none when refused
    };
    const Case cases[] = {
        {"UVW -1", &D3D11Gfx_StateTextureAddressSet, -1, 0, true},
        {"UVW -2", &D3D11Gfx_StateTextureAddressSet, -2, 0, true},
        {"UVW 5", &D3D11Gfx_StateTextureAddressSet, 5, 0, false},
        {"UVW 16", &D3D11Gfx_StateTextureAddressSet, 16, -1, false},
        {"U -1", &D3D11Gfx_StateTextureAddressUSet, -1, 0, true},
        {"U -2", &D3D11Gfx_StateTextureAddressUSet, -2, -1, false},
        {"V -3", &D3D11Gfx_StateTextureAddressVSet, -3, -1, false},
        {"W 16", &D3D11Gfx_StateTextureAddressWSet, 16, -1, false},
    };
    D3D11DeviceState& s = D3D11DeviceStateGet();
    for (const Case& c : cases) {
        // Every slot is reset to CLAMP first, so only this case's MIRROR shows. Example: "U -2"
        // returns -1, so all sixteen AddressU fields must stay CLAMP.
        ASSERT_EQ(D3D11Gfx_StateTextureAddressSet(D3D11_TEXTURE_ADDRESS_CLAMP, -1), 0);
        EXPECT_EQ(c.set(D3D11_TEXTURE_ADDRESS_MIRROR, c.slot), c.result) << c.name;
        for (int slot = 0; slot < 16; ++slot) {
            // A refused call reaches no slot. An accepted one reaches all slots or only its own.
            const bool reached = c.result == 0 && (c.all || slot == c.slot);
            const D3D11_TEXTURE_ADDRESS_MODE want =
                reached ? D3D11_TEXTURE_ADDRESS_MIRROR : D3D11_TEXTURE_ADDRESS_CLAMP;
            const D3D11_SAMPLER_DESC& d = s.samplers[slot];
            // Reads the coordinate the setter writes. The three-coordinate setter is checked
            // through AddressU.
            const D3D11_TEXTURE_ADDRESS_MODE got = c.set == &D3D11Gfx_StateTextureAddressVSet   ? d.AddressV
                                                   : c.set == &D3D11Gfx_StateTextureAddressWSet ? d.AddressW
                                                                                                : d.AddressU;
            EXPECT_EQ(got, want) << c.name << " slot " << slot;
        }
    }
    // Leaves all slots clamped for later tests.
    D3D11Gfx_StateTextureAddressSet(D3D11_TEXTURE_ADDRESS_CLAMP, -1);
}

TEST_F(D3D11StateTest, CullCodesAndTheRasterizerCache) {
    struct Case {
        int code;
        D3D11_CULL_MODE mode;
    };
    // Codes 2, 1 and 5 map to front, back and none, and each overwrites the pending rasterizer
    // description.
    for (const Case& c : {Case{2, D3D11_CULL_FRONT}, Case{1, D3D11_CULL_BACK}, Case{5, D3D11_CULL_NONE}}) {
        D3D11Gfx_StateCullModeSet(c.code);
        EXPECT_EQ(D3D11DeviceStateGet().raster.CullMode, c.mode) << c.code;
    }
    Apply();
    // Only the last pending state is sent at the flush, in one RSSetState.
    EXPECT_EQ(Calls("RSSetState"), 1);
    const int live = Live(kD3D11LiveRasterizerState);
    D3D11Gfx_StateCullModeSet(2);
    Apply();
    D3D11Gfx_StateCullModeSet(0);
    Apply();
    EXPECT_EQ(Calls("CreateRasterizerState"), 0);  // culling off was cached at the start
    // Culling front made one new rasterizer object. The create count covers only the last flush,
    // because Apply clears g_calls.
    EXPECT_EQ(Live(kD3D11LiveRasterizerState), live + 1);
}

TEST_F(D3D11StateTest, RenderTargetsViewportsAndShaderResources) {
    // The screen's default depth buffer (64 x 48) would fit none of these targets.
    ASSERT_EQ(D3D11Gfx_StateDepthTargetSet(nullptr, nullptr), 0);
    // A view of mip 2 of a 256 x 64 texture: the viewport becomes 64 x 16; mip 0 leaves it.
    D3D11_TEXTURE2D_DESC desc{};
    // Three mips of 256 x 64. Mip 2 is 256 >> 2 = 64 by 64 >> 2 = 16, which is the viewport
    // expected below.
    desc.Width = 256, desc.Height = 64, desc.MipLevels = 3, desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    ID3D11Texture2D* texture = nullptr;
    ASSERT_EQ(D3D11Api_CreateTexture2D(&desc, nullptr, &texture), S_OK);
    D3D11_RENDER_TARGET_VIEW_DESC viewDesc{};
    viewDesc.Format = desc.Format;
    viewDesc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    ID3D11RenderTargetView* mip0 = nullptr;
    ID3D11RenderTargetView* mip2 = nullptr;
    ASSERT_EQ(D3D11Api_CreateRenderTargetView(texture, &viewDesc, &mip0), S_OK);
    viewDesc.Texture2D.MipSlice = 2;
    ASSERT_EQ(D3D11Api_CreateRenderTargetView(texture, &viewDesc, &mip2), S_OK);
    D3D11DeviceState& s = D3D11DeviceStateGet();
    // Binding a target at slot 0 sizes the viewport to the view's mip.
    ASSERT_EQ(D3D11Gfx_StateRenderTargetSet(texture, mip2, 0), 0);
    EXPECT_EQ(s.viewport.Width, 64.0f);
    EXPECT_EQ(s.viewport.Height, 16.0f);
    const D3D11_VIEWPORT whole{0, 0, 64, 48, 0, 1};
    D3D11Gfx_StateViewportSet(&whole);
    // The viewport stays 64 x 48 with mip 0, not 256 x 64.
    D3D11Gfx_StateRenderTargetSet(texture, mip0, 0);
    EXPECT_EQ(s.viewport.Width, 64.0f);
    EXPECT_EQ(s.viewport.Height, 48.0f);
    // The same pair again sends nothing.
    g_calls.clear();
    D3D11Gfx_StateRenderTargetSet(texture, mip0, 0);
    D3D11Gfx_StateViewportSet(&whole);
    EXPECT_TRUE(g_calls.empty());

    // A second target of another size leaves the binding as it was.
    TestSupport::D3D11TestTexture small = TestSupport::D3D11TestTextureMake(8, 8, {});
    g_calls.clear();
    // 8 x 8 differs from slot 0's 256 x 64 target, so slot 1 is not bound and no call is made.
    D3D11Gfx_StateRenderTargetSet(small.texture, small.target, 1);
    EXPECT_EQ(Calls("OMSetRenderTargets"), 0);
    // Clearing slot 1 changes the binding, so it is sent.
    D3D11Gfx_StateRenderTargetSet(nullptr, nullptr, 1);
    EXPECT_EQ(Calls("OMSetRenderTargets"), 1);

    // Four views from slot 0 of which slots 1 and 3 changed: slots 1-3 go in one call per stage.
    ID3D11ShaderResourceView* views[4] = {nullptr, small.view, nullptr, small.view};
    g_calls.clear();
    // The views are bound to the pixel, vertex and geometry stages, with one call each.
    D3D11Gfx_StateShaderResourcesSet(0, 4, views);
    EXPECT_EQ(Calls("PSSetShaderResources"), 1);
    EXPECT_EQ(Calls("VSSetShaderResources"), 1);
    EXPECT_EQ(Calls("GSSetShaderResources"), 1);
    ID3D11ShaderResourceView* bound[4] = {};
    // The D3D11 Get methods add a reference to each returned view, so the loop below releases
    // them.
    D3D11ApiGlobalsGet().context->PSGetShaderResources(0, 4, bound);
    EXPECT_EQ(bound[1], small.view);
    EXPECT_EQ(bound[3], small.view);
    for (ID3D11ShaderResourceView* v : bound)
        if (v) v->Release();
    g_calls.clear();
    // The same four views again match the cache, so there is no call.
    D3D11Gfx_StateShaderResourcesSet(0, 4, views);
    EXPECT_TRUE(g_calls.empty());
    ID3D11ShaderResourceView* clear[4] = {};
    // Clears the slots before the small texture is released, so no released view stays bound.
    D3D11Gfx_StateShaderResourcesSet(0, 4, clear);

    // Unbinds slot 0 before its views and texture are released.
    D3D11Gfx_StateRenderTargetSet(nullptr, nullptr, 0);
    small.Release();
    D3D11Api_RenderTargetViewRelease(mip0);
    D3D11Api_RenderTargetViewRelease(mip2);
    D3D11Api_Texture2DRelease(texture);
}

TEST_F(D3D11StateTest, ADeletedConstantBufferLeavesTheSlotCache) {
    D3D11ConstantBuffer* buffer = D3D11Gfx_ConstantBufferCreate(16, 0);
    ASSERT_NE(buffer, nullptr);
    ID3D11Buffer* raw = buffer->buffer;
    // Binds the buffer at slot 5 of the pixel stage, and the cache remembers it.
    EXPECT_EQ(D3D11Gfx_StatePSConstantBuffersSet(5, 1, &raw), 0);
    g_calls.clear();
    // The same buffer at the same slot makes no device call.
    D3D11Gfx_StatePSConstantBuffersSet(5, 1, &raw);
    EXPECT_TRUE(g_calls.empty());
    // Slots 13 and 14 would pass D3D11's fourteen constant-buffer slots (0 to 13), so the call is
    // refused.
    EXPECT_EQ(D3D11Gfx_StatePSConstantBuffersSet(13, 2, &raw), -1);
    D3D11Gfx_ConstantBufferDelete(buffer);
    // Deleting the buffer also clears the slot that held it, so the cache keeps no pointer to the
    // freed buffer.
    EXPECT_EQ(D3D11DeviceStateGet().psConstants[5], nullptr);
    ID3D11Buffer* nothing = nullptr;
    D3D11Gfx_StatePSConstantBuffersSet(5, 1, &nothing);
}

// No fixture runs, so no device exists and each call below returns -1, including the state
// initialisation.
TEST(D3D11StateNoDeviceTest, SettersRefuseWithoutADevice) {
    const int none[7] = {};
    EXPECT_EQ(D3D11Gfx_StateBlendModeSet(1, none, 0), -1);
    EXPECT_EQ(D3D11Gfx_StateCullModeSet(1), -1);
    EXPECT_EQ(D3D11Gfx_StateDrawModeSet(0), -1);
    EXPECT_EQ(D3D11Gfx_StateRenderTargetSet(nullptr, nullptr, 0), -1);
    EXPECT_EQ(D3D11Gfx_StateInit(64, 48), -1);
}

// Fog, lights and material land in the common and base vertex constants as the shaders read them.
TEST_F(D3D11StateTest, FogLightsAndMaterialFillTheirConstants) {
    const D3D11StandardConstants& c = D3D11StandardConstantsGet();
    // Both lambdas read floats at a byte offset into the constant buffer's CPU copy.
    auto common = [&](int offset) {
        return reinterpret_cast<const float*>(static_cast<uint8_t*>(c.common->data) + offset);
    };
    auto baseVS = [&](int offset) {
        return reinterpret_cast<const float*>(static_cast<uint8_t*>(c.baseVS->data) + offset);
    };
    // The starting material and fog.
    EXPECT_FLOAT_EQ(common(672)[0], 0.8f);
    EXPECT_FLOAT_EQ(common(720)[0], 20.0f);
    EXPECT_FLOAT_EQ(common(736)[0], 1.0f);
    // With start 0 and end 1, the two fog terms are end/(end-start) = 1 and -1/(end-start) = -1.
    EXPECT_FLOAT_EQ(common(736)[1], -1.0f);
    EXPECT_FLOAT_EQ(baseVS(240)[2], 1.0f) << "specular on";

    // Start 10 and end 110 give 110/100 = 1.1 and -1/100 = -0.01. The third and fourth terms are 1
    // and e.
    ASSERT_EQ(D3D11Gfx_StateFogStartEndSet(10.0f, 110.0f), 0);
    EXPECT_FLOAT_EQ(common(736)[0], 1.1f);
    EXPECT_FLOAT_EQ(common(736)[1], -0.01f);
    EXPECT_FLOAT_EQ(common(736)[2], 1.0f);
    EXPECT_FLOAT_EQ(common(736)[3], 2.7182817f);
    // 0x33, 0x66 and 0x99 over 255 give 0.2, 0.4 and 0.6, with alpha 1.
    ASSERT_EQ(D3D11Gfx_StateFogColorSet(0x336699u), 0);
    const float fog[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(common(752)[i], fog[i]);

    // The second colour is 0.5 grey and the fourth is (0.1, 0.2, 0.3), which the light checks
    // below multiply and copy.
    D3D11Material material{{1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 1}, {}, {0.1f, 0.2f, 0.3f, 0}, 0.0f};
    const float extension[4] = {7, 8, 9, 10};
    ASSERT_EQ(D3D11Gfx_StateMaterialSet(&material, extension), 0);
    EXPECT_FLOAT_EQ(common(720)[0], 1e-11f) << "a power of 0 is kept just above it";
    // The third value of the extension array lands in the last float after the power.
    EXPECT_FLOAT_EQ(common(720)[3], 9.0f);
    LIGHT_PARAMS light{};
    light.type = 2;
    light.position[0] = 1, light.position[1] = 2, light.position[2] = 3;
    light.direction[0] = 0, light.direction[1] = 0, light.direction[2] = 1;
    light.ambient[0] = light.ambient[1] = light.ambient[2] = 0.6f, light.ambient[3] = 1;
    // A range of 5 is stored squared as 25.
    light.range = 5;
    light.theta = light.phi = 1.0f;
    ASSERT_EQ(D3D11Gfx_StateLightSet(4, &light), 0);
    // Index 6 is past the six lights. The light setter still returns 0, while enabling it is
    // refused.
    EXPECT_EQ(D3D11Gfx_StateLightSet(6, &light), 0) << "beyond the six lights nothing is written";
    EXPECT_EQ(D3D11Gfx_StateLightEnableSet(6, 1), -1);
    ASSERT_EQ(D3D11Gfx_StateLightEnableSet(0, 1), 0);
    ASSERT_EQ(D3D11Gfx_StateLightEnableSet(4, 1), 0);
    // highestLight follows the highest enabled index. After light 4 is disabled it falls back to
    // light 0.
    EXPECT_EQ(D3D11LightingStateGet().highestLight, 4);
    const float* block = common(112 * 4);
    int type = 0;
    // The type shares the block with floats, so it is copied out as an integer.
    std::memcpy(&type, block, 4);
    EXPECT_EQ(type, 2);
    EXPECT_FLOAT_EQ(block[7], 25.0f) << "range squared";
    EXPECT_FLOAT_EQ(block[19], 100000.0f) << "equal cone angles";
    // Light ambient 0.6 times material ambient 0.5 gives 0.3.
    EXPECT_FLOAT_EQ(block[20], 0.3f) << "light ambient x material ambient";
    EXPECT_FLOAT_EQ(common(704)[2], 0.3f) << "emissive with no global ambient";
    ASSERT_EQ(D3D11Gfx_StateLightEnableSet(4, 0), 0);
    EXPECT_EQ(D3D11LightingStateGet().highestLight, 0);

    // The view: the lights move into view space, its columns go to the base vertex constants.
    MAT4F view{};
    for (int i = 0; i < 4; ++i) view.m[i][i] = 1.0f;
    view.m[3][0] = 10, view.m[3][1] = 20, view.m[3][2] = 30;
    // A translation of (10, 20, 30) moves the light position (1, 2, 3) to (11, 22, 33), while the
    // direction (0, 0, 1) keeps z = 1.
    ASSERT_EQ(D3D11Gfx_StateViewMatrixSet(&view), 0);
    EXPECT_FLOAT_EQ(block[4], 11.0f);
    EXPECT_FLOAT_EQ(block[5], 22.0f);
    EXPECT_FLOAT_EQ(block[6], 33.0f);
    EXPECT_FLOAT_EQ(block[10], 1.0f) << "a direction is only turned";
    // The translation appears as the fourth float of each stored row of four, so 10 is at index 3
    // and 20 at index 7.
    EXPECT_FLOAT_EQ(baseVS(128)[3], 10.0f);
    EXPECT_FLOAT_EQ(baseVS(128)[7], 20.0f);
    // Both buffers are marked for upload after these writes.
    EXPECT_TRUE(c.common->dirty && c.baseVS->dirty);
}

}  // namespace d3d11_state_test
#endif
