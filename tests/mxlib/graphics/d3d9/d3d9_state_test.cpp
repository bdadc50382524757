/*
 * Tests the Direct3D 9 back end's cached device state on a real device, reading values back from
 * the device and counting the calls recorded by D3D9Calls. RunRanks computes, independently, the
 * dense numbering of non-increasing light-type runs that the standard-shader selection uses. The
 * state tests check that setters skip calls that change nothing, that re-apply and restore send
 * the cache again, and that user shaders keep their code and bind only as their kind. The fixture
 * opens a 64×48 window, starts the device and rebuilds the cache, saves the shader selection,
 * transform and draw settings, and clears the recorded calls before each test.
 */
#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "mxlib/core/handle.h"
#include "mxlib/core/memory.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/shader_handle.h"
#include "mxlib/graphics/transform_state.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_fixture.h"
// The back end's own headers follow the fixture's.
#include "mxlib/graphics/d3d9/d3d9_shader.h"

namespace d3d9_state_test {

using namespace MxLib;
using TestSupport::D3D9Calls;

// The rank of each non-increasing run among all of them in lexicographic order: counting through
// every run of base-4 digits, the first digit most significant, visits them in that order.
template <int length, int values>
std::vector<int> RunRanks() {
    // One slot per possible key: each digit takes two bits, so a length-6 key spans 4096 values.
    // Keys that are not a non-increasing run keep -1.
    std::vector<int> rank(size_t(1) << (2 * length), -1);
    int next = 0;
    for (int key = 0; key < int(rank.size()); ++key) {
        bool ok = true;
        // Starting from values - 1 caps the first digit. With values 3, a key whose first digit is
        // 3 fails, so every digit of a kept run lies in 0..2.
        int previous = values - 1;
        for (int i = length - 1; i >= 0; --i) {
            // Digit i is read from the top, so the first digit is the most significant. For length
            // 3, key 37 (binary 100101) gives the digits 2, 1, 1.
            const int digit = key >> (2 * i) & 3;
            ok = ok && digit <= previous;
            previous = digit;
        }
        // Ranks are dense and follow increasing key order. For length 3 and values 4: 000→0,
        // 100→1, 110→2, 111→3, 200→4, 210→5, and so on up to 310→11.
        if (ok) rank[size_t(key)] = next++;
    }
    return rank;
}

template <int length>
void Digits(int key, int* out) {
    // Inverse of the key packing used above: out[0] is the most significant digit.
    for (int i = 0; i < length; ++i) out[i] = key >> (2 * (length - 1 - i)) & 3;
}

TEST(D3D9LightRunTest, RunsAreNumberedDenselyInNestedLoopOrder) {
    // The reduced numbering allows only three values per digit, so it uses values 3.
    const std::vector<int> six = RunRanks<6, 4>(), three = RunRanks<3, 4>(), reduced = RunRanks<3, 3>();
    int t[6];
    for (int key = 0; key < 4096; ++key) {
        // Keys that are not runs have no number to compare against.
        if (six[size_t(key)] < 0) continue;
        Digits<6>(key, t);
        EXPECT_EQ(D3D9Gfx_SixLightNumber(t), six[size_t(key)]) << key;
    }
    for (int key = 0; key < 64; ++key) {
        if (three[size_t(key)] < 0) continue;
        Digits<3>(key, t);
        EXPECT_EQ(D3D9Gfx_ThreeLightNumber(t), three[size_t(key)]) << key;
    }
    // Point and spot reduce alike; directional is the highest value.
    struct Case {
        int types[3];
        int number;
    };
    const Case cases[] = {{{0, 0, 0}, 0}, {{1, 0, 0}, 1}, {{2, 1, 0}, 2}, {{2, 2, 2}, 3},
                          {{3, 0, 0}, 4}, {{3, 2, 1}, 6}, {{3, 3, 2}, 8}, {{3, 3, 3}, 9}};
    for (const Case& c : cases) {
        EXPECT_EQ(D3D9Gfx_ReducedThreeLightNumber(c.types), c.number) << c.types[0] << c.types[1] << c.types[2];
        int r[3];
        // Mirrors the reduction expected of the back end: 3 becomes 2, 1 or 2 becomes 1, and 0
        // stays 0. For example, {3, 2, 1} becomes (2, 1, 1), which is key 32 + 4 + 1 = 37 with
        // rank 6.
        for (int i = 0; i < 3; ++i) r[i] = c.types[i] == 3 ? 2 : c.types[i] != 0;
        EXPECT_EQ(c.number, reduced[size_t(r[0] * 16 + r[1] * 4 + r[2])]);
    }
    // There are C(9,3) = 84 non-increasing runs of six digits over four values, so the highest
    // rank is 83. For three digits there are C(6,3) = 20, so the highest rank is 19.
    EXPECT_EQ(*std::max_element(six.begin(), six.end()), 83);
    EXPECT_EQ(*std::max_element(three.begin(), three.end()), 19);
}

class D3D9StateTest : public TestSupport::D3D9NativeTest {
protected:
    void SetUp() override {
        // Each test draws on a 64×48 window, which is what the whole-window scissor test relies
        // on.
        Open(64, 48);
        if (HasFatalFailure() || IsSkipped()) return;
        Start();
        // Rebuilds the cache from the device, so every test starts from the same cached state.
        ASSERT_EQ(D3D9Gfx_DeviceStateInit(), 0);
        savedShaders_ = std::make_unique<D3D9StandardShaders>(D3D9StandardShadersGet());
        savedTransform_ = std::make_unique<TRANSFORM_STATE>(TransformStateGet());
        savedSettings_ = std::make_unique<DRAW_SETTINGS>(DrawSettingsGet());
        // Calls made during start-up are dropped, so Count sees only the calls the test itself
        // caused.
        D3D9Calls().calls.clear();
    }
    void TearDown() override {
        // The pointer is null when SetUp returned early through a skip or a failure; then there is
        // nothing to put back.
        if (savedShaders_) {
            // Only the selection indices: the objects are the device's and go with it.
            std::memcpy(D3D9StandardShadersGet().useIndex, savedShaders_->useIndex, sizeof(savedShaders_->useIndex));
            D3D9StandardShadersGet().moreThanThreeLights = savedShaders_->moreThanThreeLights;
            TransformStateGet() = *savedTransform_;
            DrawSettingsGet() = *savedSettings_;
        }
        D3D9NativeTest::TearDown();
    }
    static D3D9DeviceState& S() { return D3D9DeviceStateGet(); }
    static DWORD DeviceRenderState(D3DRENDERSTATETYPE state) {
        DWORD value = 0;
        // Reads the device itself rather than the cache, so tests see what was really sent. The
        // result stays 0 if the call fails.
        D3D9ApiGlobalsGet().device->GetRenderState(state, &value);
        return value;
    }
    static DWORD DeviceStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) {
        DWORD value = 0;
        D3D9ApiGlobalsGet().device->GetTextureStageState(stage, type, &value);
        return value;
    }
    static IDirect3DTexture9* Texture() {
        IDirect3DTexture9* texture = nullptr;
        // A helper that returns a value cannot use ASSERT, so a failure yields null and the caller
        // checks for it.
        EXPECT_EQ(D3D9Api_CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr), S_OK);
        return texture;
    }
    std::unique_ptr<D3D9StandardShaders> savedShaders_;
    std::unique_ptr<TRANSFORM_STATE> savedTransform_;
    std::unique_ptr<DRAW_SETTINGS> savedSettings_;
};

TEST_F(D3D9StateTest, SelectionIndicesFollowLightsAndFog) {
    // The selection indices checked below are computed with shaders marked usable.
    GraphicsStateGet().shadersUsable = 1;
    ASSERT_EQ(D3D9Gfx_StateLightingSet(1), 0);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    D3D9Gfx_StateLightSet(0, light);
    light.Type = D3DLIGHT_POINT;
    D3D9Gfx_StateLightSet(1, light);
    D3D9Gfx_StateLightEnableSet(0, 1);
    D3D9Gfx_StateLightEnableSet(1, 1);
    D3D9Gfx_StateFogVertexModeSet(D3DFOG_LINEAR);
    D3D9Gfx_StateFogEnableSet(1);
    // This is the device-side copy of the vertex boolean constants that the constant manager
    // keeps.
    const auto vertexBools =
        reinterpret_cast<const int*>(D3D9ShaderConstantManagerGet().device[kD3D9ConstVertexBool].values);
    EXPECT_EQ(vertexBools[0], 1);  // linear
    EXPECT_EQ(vertexBools[1], 0);
    EXPECT_EQ(vertexBools[2], 0);
    EXPECT_EQ(vertexBools[3], 1);  // fog in use
    const std::vector<int> six = RunRanks<6, 4>();
    const D3D9StandardShaders& sh = D3D9StandardShadersGet();
    // Lights (directional, point, none): three-light number 11, reduced (2, 1, 0) number 5.
    EXPECT_EQ(sh.useIndex[0], 2 * (11 + 20 * 3));
    EXPECT_EQ(sh.useIndex[1], 2 * 5);
    // Slot 2 holds the fog value alone: 3 with linear fog on, and 0 once fog is off.
    EXPECT_EQ(sh.useIndex[2], 3);
    // The six-light key (3, 1, 0, 0, 0, 0) puts the directional light in the top digit (shift 10)
    // and the point light in the next one (shift 8).
    EXPECT_EQ(sh.useIndex[3], 2 * six[size_t(3 << 10 | 1 << 8)]);
    EXPECT_EQ(sh.moreThanThreeLights, 0);
    // A fourth light in use; then lighting off counts no light at all.
    for (int i = 2; i < 4; ++i) {
        D3D9Gfx_StateLightSet(i, light);
        D3D9Gfx_StateLightEnableSet(i, 1);
    }
    EXPECT_EQ(sh.moreThanThreeLights, 1);
    D3D9Gfx_StateLightingSet(0);
    EXPECT_EQ(sh.moreThanThreeLights, 0);
    // With no lights counted, the light number is 0 and only the fog term 20 × 3 remains. The 20
    // is the count of three-light numbers.
    EXPECT_EQ(sh.useIndex[0], 2 * 20 * 3);
    EXPECT_EQ(sh.useIndex[3], 0);
    // Fog off leaves the fog digits 0.
    D3D9Gfx_StateFogEnableSet(0);
    EXPECT_EQ(sh.useIndex[0], 0);
    EXPECT_EQ(sh.useIndex[2], 0);
}

TEST_F(D3D9StateTest, TextureTransformsAreSentOnlyWhileInUse) {
    D3DMATRIX m{};
    // A diagonal of 2 lets the read-back at the end tell the sent matrix apart from the identity.
    for (int i = 0; i < 4; ++i) m.m[i][i] = 2.0f;
    struct Step {
        int use, stage;
        int stageStates, transforms;
        DWORD flagsOfStage;
    };
    const Step steps[] = {
        {1, -1, 4, 4, D3DTTFF_COUNT3},  // stages 0-3 at once, always
        {1, 1, 0, 1, D3DTTFF_COUNT3},   // already on: only the matrix again
        {0, 1, 1, 0, 0},                // off
        {0, 1, 0, 0, 0},                // off and off: nothing
        {1, 5, 1, 1, D3DTTFF_COUNT3},   // a stage past the first four
        {0, -1, 4, 0, 0},
    };
    for (const Step& st : steps) {
        D3D9Calls().calls.clear();
        EXPECT_EQ(D3D9Gfx_StateTextureTransformSet(st.use, m, st.stage), 0);
        EXPECT_EQ(D3D9Calls().Count("SetTextureStageState"), st.stageStates) << st.use << " " << st.stage;
        EXPECT_EQ(D3D9Calls().Count("SetTransform"), st.transforms) << st.use << " " << st.stage;
        // Stage -1 covers stages 0-3, and stage 2 is checked as one of them.
        const DWORD stage = st.stage < 0 ? 2 : DWORD(st.stage);
        EXPECT_EQ(DeviceStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS), st.flagsOfStage) << st.stage;
    }
    // Stage 5 was turned on with the matrix, and the final step turned off only stages 0-3 without
    // sending transforms, so stage 5 still holds the matrix.
    D3DMATRIX got{};
    D3D9ApiGlobalsGet().device->GetTransform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + 5), &got);
    EXPECT_EQ(got.m[1][1], 2.0f);
    // A stage the device does not have is left alone.
    D3D9Calls().calls.clear();
    // maxTextureBlendStages is one past the last stage the device has.
    EXPECT_EQ(D3D9Gfx_StateTextureTransformSet(1, m, D3D9GfxStateGet().maxTextureBlendStages), 0);
    EXPECT_EQ(D3D9Calls().calls.size(), 0u);
}

TEST_F(D3D9StateTest, AddressCoordinatesAreSetOneByOne) {
    struct Step {
        int which, mode, sampler, result, calls;
    };
    const Step steps[] = {
        {0, D3DTADDRESS_CLAMP, -1, 0, 0},  // every sampler already clamps
        {0, D3DTADDRESS_WRAP, -1, 0, 16},  // all sixteen
        {1, D3DTADDRESS_MIRROR, 3, 0, 1},   {1, D3DTADDRESS_MIRROR, 3, 0, 0},
        {2, D3DTADDRESS_BORDER, 16, -1, 0},  // no such sampler
        {2, D3DTADDRESS_WRAP, 15, 0, 1},
    };
    using Setter = int (*)(int, int);
    // Step::which indexes this table: 0 is U, 1 is V and 2 is W.
    const Setter setters[3] = {D3D9Gfx_StateTextureAddressUSet, D3D9Gfx_StateTextureAddressVSet,
                               D3D9Gfx_StateTextureAddressWSet};
    for (const Step& st : steps) {
        D3D9Calls().calls.clear();
        EXPECT_EQ(setters[st.which](st.mode, st.sampler), st.result) << st.which << " " << st.sampler;
        EXPECT_EQ(D3D9Calls().Count("SetSamplerState"), st.calls) << st.which << " " << st.sampler;
    }
    const D3DSAMPLERSTATETYPE types[3] = {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW};
    // Final states of samplers 3 and 15. U is wrap everywhere from the second step, V is mirror
    // only at 3, and W is wrap only at 15, since the border request for sampler 16 failed and
    // changed nothing.
    const DWORD expect[3][2] = {{D3DTADDRESS_WRAP, D3DTADDRESS_WRAP},
                                {D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP},
                                {D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP}};
    for (int t = 0; t < 3; ++t) {
        for (int k = 0; k < 2; ++k) {
            DWORD value = 0;
            // k chooses between sampler 3 and sampler 15.
            D3D9ApiGlobalsGet().device->GetSamplerState(k == 0 ? 3 : 15, types[t], &value);
            EXPECT_EQ(value, expect[t][k]) << t << " " << k;
        }
    }
}

// A device set up again (after a loss) takes the game's addressing from the draw settings, 0
// standing for clamp, and its filters from the draw mode the cache had.
TEST_F(D3D9StateTest, StateInitTakesTheDrawSettingsAddressingAndTheCachedDrawMode) {
    struct Case {
        int drawMode;
        DWORD mag, min, mip;
    };
    const Case cases[] = {
        {0, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT},
        {1, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
        {2, D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR},
        {3, D3DTEXF_LINEAR, D3DTEXF_POINT, D3DTEXF_NONE},  // custom filters are sent as cached
    };
    IDirect3DDevice9* d = D3D9ApiGlobalsGet().device;
    for (const Case& c : cases) {
        DRAW_SETTINGS& settings = DrawSettingsGet();
        // Sampler 5 gets wrap, 0 and mirror. Sampler 0's U is set to 0 as well, to show the
        // rewrite of 0 is not limited to one sampler.
        settings.textureAddressU[5] = D3DTADDRESS_WRAP;
        settings.textureAddressV[5] = 0;
        settings.textureAddressW[5] = D3DTADDRESS_MIRROR;
        settings.textureAddressU[0] = 0;
        // The cache is seeded with linear, point and none filters and anisotropy 4. Mode 3 must
        // send these unchanged, while the other modes replace them. Both drawMode and the cache
        // are reset on every pass, since the init leaves drawMode at 3.
        S().drawMode = c.drawMode;
        for (D3D9SamplerCache& sampler : S().samplers) {
            sampler.magFilter = D3DTEXF_LINEAR;
            sampler.minFilter = D3DTEXF_POINT;
            sampler.mipFilter = D3DTEXF_NONE;
            sampler.maxAnisotropy = 4;
        }
        ASSERT_EQ(D3D9Gfx_DeviceStateInit(), 0);
        EXPECT_EQ(settings.textureAddressV[5], int(D3DTADDRESS_CLAMP)) << "0 is stored back as clamp";
        EXPECT_EQ(settings.textureAddressU[0], int(D3DTADDRESS_CLAMP));
        const std::pair<D3DSAMPLERSTATETYPE, DWORD> expected[] = {{D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP},
                                                                  {D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP},
                                                                  {D3DSAMP_ADDRESSW, D3DTADDRESS_MIRROR},
                                                                  {D3DSAMP_MAGFILTER, c.mag},
                                                                  {D3DSAMP_MINFILTER, c.min},
                                                                  {D3DSAMP_MIPFILTER, c.mip}};
        for (const auto& [type, value] : expected) {
            DWORD got = 0;
            d->GetSamplerState(5, type, &got);
            EXPECT_EQ(got, value) << "draw mode " << c.drawMode << ", state " << type;
        }
        const D3D9SamplerCache& cached = S().samplers[5];
        EXPECT_EQ(cached.addressU, int(D3DTADDRESS_WRAP)) << c.drawMode;
        EXPECT_EQ(cached.addressV, int(D3DTADDRESS_CLAMP)) << c.drawMode;
        EXPECT_EQ(cached.addressW, int(D3DTADDRESS_MIRROR)) << c.drawMode;
        EXPECT_EQ(DWORD(cached.magFilter), c.mag) << c.drawMode;
        // The cached anisotropy comes back as 1 in every mode, even though the cache held 4.
        EXPECT_EQ(cached.maxAnisotropy, 1) << c.drawMode;
        EXPECT_EQ(S().drawMode, 3) << "the cache's draw mode is custom afterwards";
    }
}

// The front end's material extension goes to the shaders beside the material's power (vertex
// register 13, pixel register 4), and a change of it alone sends the material again.
TEST_F(D3D9StateTest, TheMaterialExtensionGoesBesideThePower) {
    IDirect3DDevice9* device = D3D9ApiGlobalsGet().device;
    D3DMATERIAL9 material{};
    material.Diffuse = {0.5f, 0.25f, 1.0f, 1.0f};
    material.Power = 12.0f;
    struct Case {
        const char* name;
        float extension[4];
        int sends;
    };
    const Case cases[] = {
        {"a new material, no extension", {0, 0, 0, 0}, 1},
        {"the same material, an extension", {0.25f, 0.5f, 2.0f, 7.0f}, 1},
        {"both the same again", {0.25f, 0.5f, 2.0f, 7.0f}, 0},
        {"the extension alone differs", {0.25f, 0.5f, 3.0f, 7.0f}, 1},
        {"only its fourth value differs", {0.25f, 0.5f, 3.0f, 1.0f}, 1},
        {"back to none", {0, 0, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        // The material stays the same across cases, so after the first case the number of sends
        // depends on the extension alone.
        std::memcpy(DrawSettingsGet().materialExtension, c.extension, sizeof c.extension);
        D3D9Calls().calls.clear();
        EXPECT_EQ(D3D9Gfx_StateMaterialSet(material), 0) << c.name;
        EXPECT_EQ(D3D9Calls().Count("SetMaterial"), c.sends) << c.name;
        float vertex[4] = {}, pixel[4] = {};
        ASSERT_EQ(device->GetVertexShaderConstantF(13, vertex, 1), S_OK);
        ASSERT_EQ(device->GetPixelShaderConstantF(4, pixel, 1), S_OK);
        // Each register holds the power followed by the first three extension values. The fourth
        // value still counts as a change (the fifth case sends) but never reaches a register.
        const std::vector<float> expected{12.0f, c.extension[0], c.extension[1], c.extension[2]};
        EXPECT_EQ(std::vector<float>(vertex, vertex + 4), expected) << c.name;
        EXPECT_EQ(std::vector<float>(pixel, pixel + 4), expected) << c.name;
    }
}

TEST_F(D3D9StateTest, ScissorBuffersAndVertexInput) {
    const RECT whole{0, 0, 64, 48}, part{4, 4, 20, 10};
    // The whole window matches what the device already has after start-up, so nothing is sent.
    EXPECT_EQ(D3D9Gfx_StateScissorRectSet(whole), 0);
    EXPECT_EQ(D3D9Calls().Count("SetScissorRect"), 0);
    EXPECT_EQ(D3D9Gfx_StateScissorRectSet(part), 0);
    EXPECT_EQ(D3D9Calls().Count("SetScissorRect"), 1);
    RECT got{};
    D3D9ApiGlobalsGet().device->GetScissorRect(&got);
    EXPECT_EQ(got.right, 20);
    // The re-apply of everything sends the cached rectangle again.
    D3D9ApiGlobalsGet().device->SetScissorRect(&whole);
    EXPECT_EQ(D3D9Gfx_StateReapplyAll(), 0);
    D3D9ApiGlobalsGet().device->GetScissorRect(&got);
    EXPECT_TRUE(EqualRect(&got, &part));
    // A null buffer is only remembered; the same buffer again sends nothing.
    D3D9Calls().calls.clear();
    EXPECT_EQ(D3D9Gfx_StateIndexBufferSet(nullptr), 0);
    EXPECT_EQ(D3D9Gfx_StateVertexBufferSet(nullptr, 28), 0);
    EXPECT_EQ(D3D9Calls().calls.size(), 0u);
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(D3D9ApiGlobalsGet().device->CreateVertexBuffer(256, 0, 0, D3DPOOL_DEFAULT, &buffer, nullptr), S_OK);
    EXPECT_EQ(D3D9Gfx_StateVertexBufferSet(buffer, 28), 0);
    // The second call finds the same buffer and stride cached and sends nothing.
    EXPECT_EQ(D3D9Gfx_StateVertexBufferSet(buffer, 28), 0);
    EXPECT_EQ(D3D9Calls().Count("SetStreamSource"), 1);
    D3D9Gfx_StateBaseSet();  // forgets the stream without a call
    EXPECT_EQ(S().streamBuffer, nullptr);
    // StateBaseSet cleared the cache without touching the device, so the buffer is unbound here
    // before it is released.
    D3D9ApiGlobalsGet().device->SetStreamSource(0, nullptr, 0, 0);
    buffer->Release();
    // Each batch vertex type has its format.
    const DWORD formats[10] = {0x144, 0x44, 0x144, 0x2C4, 0x2C4, 0x42, 0x142, 0x2D2, 0x2D2, 0x844};
    for (int type = 0; type < 10; ++type) {
        EXPECT_EQ(D3D9Gfx_VertexInputSelect(type), 0);
        DWORD fvf = 0;
        D3D9ApiGlobalsGet().device->GetFVF(&fvf);
        EXPECT_EQ(fvf, formats[type]) << type;
    }
    EXPECT_EQ(D3D9Gfx_VertexInputSelect(10), -1);
    // The model declarations by their three indices.
    ASSERT_EQ(D3D9Gfx_VertexDeclarationsCreate(), 0);
    // The indices (1, 2, 8) select the last declaration, and the cached FVF is 0 while a
    // declaration is in use.
    EXPECT_EQ(D3D9Gfx_StateLibVertexDeclarationSet(1, 2, 8), 0);
    EXPECT_EQ(S().vertexDeclaration, D3D9StandardShadersGet().declarations[kD3D9DeclarationCount - 1]);
    EXPECT_EQ(S().fvf, 0u);
    EXPECT_EQ(D3D9Gfx_StateLibVertexDeclarationSet(0, 3, 0), -1);
    // The declarations made for this test are released before teardown.
    D3D9Gfx_VertexDeclarationsRelease();
}

TEST_F(D3D9StateTest, BlendSettingsRaiseTheRebuildOnlyWhenItMatters) {
    IDirect3DTexture9* a = Texture();
    IDirect3DTexture9* b = Texture();
    ASSERT_TRUE(a && b);
    // value[0] = 128 feeds type 0. border gives the parameter 40 and the range 64 that type 1
    // uses.
    const int value[2] = {128, 0}, border[2] = {40, 64};
    struct Step {
        const char* name;
        int (*run)(IDirect3DTexture9*, IDirect3DTexture9*, const int*, const int*);
        int blendChanged, changed;
    };
    // Replacing one texture with another raises only changed. Turning the blend texture on or off,
    // or changing its type or flags, raises both flags. Type 2 repeated with different parameters
    // raises neither.
    const Step steps[] = {
        {"none to a texture", [](auto a, auto, auto, auto) { return D3D9Gfx_DrawSettingBlendTextureSet(a, 4, 4); }, 1,
         1},
        {"a texture to another", [](auto, auto b, auto, auto) { return D3D9Gfx_DrawSettingBlendTextureSet(b, 8, 2); },
         0, 1},
        {"the same texture", [](auto, auto b, auto, auto) { return D3D9Gfx_DrawSettingBlendTextureSet(b, 8, 2); }, 0,
         0},
        {"type 0 value", [](auto, auto, auto v, auto) { return D3D9Gfx_DrawSettingBlendParamSet(0, v); }, 1, 1},
        {"the same value", [](auto, auto, auto v, auto) { return D3D9Gfx_DrawSettingBlendParamSet(0, v); }, 0, 0},
        {"type 1 border", [](auto, auto, auto, auto r) { return D3D9Gfx_DrawSettingBlendParamSet(1, r); }, 1, 1},
        {"type 2", [](auto, auto, auto, auto r) { return D3D9Gfx_DrawSettingBlendParamSet(2, r); }, 1, 1},
        {"type 2 again", [](auto, auto, auto v, auto) { return D3D9Gfx_DrawSettingBlendParamSet(2, v); }, 0, 0},
        {"colour ignored", [](auto, auto, auto, auto) { return D3D9Gfx_DrawSettingTextureColorIgnoreSet(1); }, 1, 1},
        {"alpha kept", [](auto, auto, auto, auto) { return D3D9Gfx_DrawSettingAlphaKeepSet(1); }, 1, 1},
        {"alpha kept again", [](auto, auto, auto, auto) { return D3D9Gfx_DrawSettingAlphaKeepSet(1); }, 0, 0},
        {"back to none", [](auto, auto, auto, auto) { return D3D9Gfx_DrawSettingBlendTextureSet(nullptr, 0, 0); }, 1,
         1},
    };
    for (const Step& st : steps) {
        // Both flags are cleared before each step, so each row shows the effect of that step
        // alone.
        S().blendChanged = S().changed = 0;
        EXPECT_EQ(st.run(a, b, value, border), 0) << st.name;
        EXPECT_EQ(S().blendChanged, st.blendChanged) << st.name;
        EXPECT_EQ(S().changed, st.changed) << st.name;
    }
    // The type 2 steps left the value from type 0 and the border from type 1 in place.
    EXPECT_EQ(S().blendValue, 128);
    EXPECT_EQ(S().borderParam, 40);
    EXPECT_EQ(S().borderRange, 64);
    EXPECT_EQ(S().blendGraphType, 2);
    // 0.125 is 1 / 8, taken from texture b's width of 8.
    EXPECT_FLOAT_EQ(S().blendTextureInvWidth, 0.125f);
    // Keeping the destination alpha makes the applied record blend alpha apart: (zero, one).
    EXPECT_EQ(D3D9Gfx_DrawStateApply(nullptr, 0, 1, 0), 0);
    EXPECT_EQ(DeviceRenderState(D3DRS_SEPARATEALPHABLENDENABLE), 1u);
    EXPECT_EQ(DeviceRenderState(D3DRS_SRCBLENDALPHA), DWORD(D3DBLEND_ZERO));
    EXPECT_EQ(DeviceRenderState(D3DRS_DESTBLENDALPHA), DWORD(D3DBLEND_ONE));
    a->Release();
    b->Release();
}

// Keeping the destination alpha applies to every mode, the user's equation (32) included; modes 25
// and 32 blend alpha with their colour factors (no separate alpha).
TEST_F(D3D9StateTest, KeptAlphaCoversEveryModeAndMode25HasNoSeparateAlpha) {
    struct Case {
        const char* name;
        int mode, keep;
        DWORD separate, src, dest, op;  // the alpha factors sent; src 0: not checked
    };
    const Case cases[] = {
        {"mode 25", 25, 0, FALSE, 0, 0, 0},
        {"mode 25, kept", 25, 1, TRUE, D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLENDOP_ADD},
        {"mode 32: the user's alpha factors unused", 32, 0, FALSE, 0, 0, 0},
        {"mode 32, kept", 32, 1, TRUE, D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLENDOP_ADD},
    };
    // Source alpha, inverse source alpha, add; alpha one, zero, min.
    const int custom[6] = {4, 5, 0, 1, 0, 3};
    for (const Case& c : cases) {
        D3D9Gfx_DrawSettingAlphaKeepSet(c.keep);
        // The custom factors are passed every time, but only mode 32 would read them.
        ASSERT_EQ(D3D9Gfx_DrawSettingBlendModeSet(c.mode, 1, custom, 0, 0), 0) << c.name;
        ASSERT_EQ(D3D9Gfx_DrawStateApply(nullptr, 0, 1, 0), 0) << c.name;
        EXPECT_EQ(DeviceRenderState(D3DRS_ALPHABLENDENABLE), DWORD(TRUE)) << c.name;
        EXPECT_EQ(DeviceRenderState(D3DRS_SEPARATEALPHABLENDENABLE), c.separate) << c.name;
        // Rows with src 0 check only the two enable states.
        if (!c.src) continue;
        EXPECT_EQ(DeviceRenderState(D3DRS_SRCBLENDALPHA), c.src) << c.name;
        EXPECT_EQ(DeviceRenderState(D3DRS_DESTBLENDALPHA), c.dest) << c.name;
        EXPECT_EQ(DeviceRenderState(D3DRS_BLENDOPALPHA), c.op) << c.name;
    }
    // Turns alpha keeping off so it does not carry over into what follows.
    D3D9Gfx_DrawSettingAlphaKeepSet(0);
}

// After a reset the device has its defaults again; the restore brings back what the cache holds.
TEST_F(D3D9StateTest, TheRestoreSendsTheCacheAgain) {
    // Each value is set through the cache first.
    D3D9Gfx_StateCullModeSet(2);
    D3D9Gfx_StateFogColorSet(0x00123456u);
    D3D9Gfx_StateZFuncSet(D3DCMP_GREATER);
    D3D9Gfx_StateTextureAddressUSet(D3DTADDRESS_MIRROR, 6);
    D3DMATRIX m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    D3D9Gfx_StateTextureTransformSet(1, m, 2);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {1, 0, 0, 1};
    light.Range = 5;
    D3D9Gfx_StateLightSet(4, light);
    D3D9Gfx_StateLightEnableSet(4, 1);
    DrawSettingsGet().drawArea = MX_RECT{2, 3, 30, 40};
    IDirect3DDevice9* d = D3D9ApiGlobalsGet().device;
    // These direct device calls bypass the cache, leaving the device different from what the cache
    // holds, as after a reset.
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_FOGCOLOR, 0);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    d->SetSamplerState(6, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetTextureStageState(2, D3DTSS_TEXTURETRANSFORMFLAGS, 0);
    d->LightEnable(4, FALSE);
    const TRANSFORM_STATE before = TransformStateGet();

    EXPECT_EQ(D3D9Gfx_DrawStateRestore(), 0);
    // The cached cull mode 2 is sent as clockwise culling.
    EXPECT_EQ(DeviceRenderState(D3DRS_CULLMODE), DWORD(D3DCULL_CW));
    EXPECT_EQ(DeviceRenderState(D3DRS_FOGCOLOR), 0x00123456u);
    EXPECT_EQ(DeviceRenderState(D3DRS_ZFUNC), DWORD(D3DCMP_GREATER));
    DWORD address = 0;
    d->GetSamplerState(6, D3DSAMP_ADDRESSU, &address);
    EXPECT_EQ(address, DWORD(D3DTADDRESS_MIRROR));
    EXPECT_EQ(DeviceStageState(2, D3DTSS_TEXTURETRANSFORMFLAGS), DWORD(D3DTTFF_COUNT3));
    BOOL enabled = FALSE;
    d->GetLightEnable(4, &enabled);
    EXPECT_TRUE(enabled);
    D3DVIEWPORT9 viewport{};
    d->GetViewport(&viewport);
    // The viewport comes from drawArea {2, 3, 30, 40}: X is the left edge 2, and the height is 40
    // - 3 = 37.
    EXPECT_EQ(viewport.X, 2u);
    EXPECT_EQ(viewport.Height, 37u);
    RECT scissor{};
    d->GetScissorRect(&scissor);
    EXPECT_EQ(scissor.bottom, 40);
    // The restore turns forcing on only while it sends and leaves it off afterwards, which the
    // final check also shows.
    EXPECT_EQ(S().force, 0);
    // The restore leaves the world transform untouched.
    EXPECT_EQ(std::memcmp(&before.world, &TransformStateGet().world, sizeof(before.world)), 0);
    // Forced no longer: the same value again sends nothing.
    D3D9Calls().calls.clear();
    D3D9Gfx_StateCullModeSet(2);
    D3D9Gfx_StateScissorRectSet(RECT{2, 3, 30, 40});
    EXPECT_EQ(D3D9Calls().calls.size(), 0u);
}

// The anisotropy set for all samplers reaches the stages in use: a record with more stages than
// the last takes it to its new ones.
TEST_F(D3D9StateTest, ALongerProgramTakesTheAnisotropyToItsNewStages) {
    // The steps need a limit of at least 2 to tell the samplers apart.
    const int most = int(D3D9GfxStateGet().caps.MaxAnisotropy);
    if (most < 2) GTEST_SKIP() << "no anisotropic filtering on this device";
    const auto record = [](int stages) {
        D3D9BlendInfo r{};
        // Every field is -1 and every stage is left alone, so between steps only the stage count
        // differs.
        r.alphaTestEnable = r.alphaRef = r.alphaFunc = r.alphaBlendEnable = r.separateAlphaEnable = -1;
        r.srcBlend = r.destBlend = r.blendOp = r.srcBlendAlpha = r.destBlendAlpha = r.blendOpAlpha = -1;
        r.textureFactor = 0xFFFFFFFFu;
        r.stageCount = stages;
        for (D3D9TextureStageInfo& stage : r.stages) stage = kD3D9StageLeftAlone;
        return r;
    };
    IDirect3DDevice9* d = D3D9ApiGlobalsGet().device;
    const auto anisotropy = [d](DWORD sampler) {
        DWORD v = 0;
        d->GetSamplerState(sampler, D3DSAMP_MAXANISOTROPY, &v);
        return v;
    };
    // A one-stage record comes first, then anisotropy 2 is set for every sampler (-1).
    ASSERT_EQ(D3D9Gfx_StateBlendInfoSet(record(1), 0, 0, 0), 0);
    ASSERT_EQ(D3D9Gfx_StateMaxAnisotropySet(2, -1), 0);
    struct Step {
        int stages;
        DWORD expected[8];  // samplers 0-7 afterwards
    };
    const Step steps[] = {
        {1, {2, 2, 2, 2, 1, 1, 1, 1}},  // the stages of the one-stage record and the first four
        {6, {2, 2, 2, 2, 2, 2, 1, 1}},  // six stages: samplers 4 and 5 join
        {3, {2, 2, 2, 2, 2, 2, 1, 1}},  // fewer: nothing is taken back
    };
    for (const Step& st : steps) {
        ASSERT_EQ(D3D9Gfx_StateBlendInfoSet(record(st.stages), 0, 0, 0), 0);
        for (DWORD sampler = 0; sampler < 8; ++sampler)
            EXPECT_EQ(anisotropy(sampler), st.expected[sampler]) << st.stages << " stages, sampler " << sampler;
    }
    // The cache keeps the value that was set for all samplers.
    EXPECT_EQ(S().maxAnisotropy, 2);
    // Puts the anisotropy back to 1 for the tests that follow.
    D3D9Gfx_StateMaxAnisotropySet(1, -1);
}

// A pixel shader passing the diffuse colour on (ps_2_0: dcl v0; mov oC0, v0), optionally with a
// constant-table comment after the version token giving `constants` descriptions.
std::vector<DWORD> PassThroughShader(bool comment, DWORD constants) {
    // The version token comes first.
    std::vector<DWORD> code = {0xFFFF0200u};
    if (comment) {
        // The fifth entry carries the description count given by constants.
        const DWORD table[8] = {0x42415443u, 28, 0, 0xFFFF0200u, constants, 28, 0, 0};
        // A comment token carries its length, 8 DWORDs, in the high word; the table filling them
        // follows it.
        code.push_back(0xFFFEu | 8u << 16);
        code.insert(code.end(), table, table + 8);
    }
    const DWORD body[] = {0x0200001Fu, 0x80000000u, 0x900F0000u, 0x02000001u, 0x800F0800u, 0x90E40000u, 0x0000FFFFu};
    code.insert(code.end(), body, body + 7);
    return code;
}

TEST_F(D3D9StateTest, UserShadersKeepTheirCodeAndBindByKind) {
    // The shader handle table may already be set up; this test initialises it, and terminates it
    // at the end, only when it was not.
    const bool ownTable = !g_HandleManageArray[kHandleTypeShader].initialised;
    if (ownTable) {
        ASSERT_EQ(HandleManageInit(kHandleTypeShader, sizeof(SHADER_RECORD), 16, ShaderHandleInitCallback,
                                   ShaderHandleTerminateCallback, nullptr, "Shader"),
                  0);
    }
    struct Case {
        const char* name;
        bool comment;
        DWORD constants;
        int kept;  // descriptions the handle keeps
    };
    // The last table claims more descriptions than the code holds: only the one that fits is kept.
    const Case cases[] = {
        {"no table", false, 0, 0}, {"one constant", true, 1, 1}, {"a count past the code", true, 1000, 1}};
    for (const Case& c : cases) {
        const std::vector<DWORD> code = PassThroughShader(c.comment, c.constants);
        const HANDLE_ID handle = HandleAdd(kHandleTypeShader, 0, -1);
        ASSERT_GE(handle, 0);
        // The size is given in bytes: four per DWORD.
        const int size = int(code.size() * 4);
        ASSERT_EQ(D3D9Gfx_UserShaderCreate(handle, kShaderKindPixel, code.data(), size, 0, 0), 0) << c.name;
        SHADER_RECORD* record = ShaderRecordGet(handle, 1);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->kind, kShaderKindPixel);
        EXPECT_EQ(std::memcmp(record->codeCopy, code.data(), size_t(size)), 0) << c.name;
        const D3D9ShaderObject* object = D3D9Gfx_ShaderObjectOf(record->platform);
        EXPECT_EQ(object->constantCount, c.kept) << c.name;
        // With a table present, the descriptions pointer lands 40 bytes into the kept copy;
        // without one it is null.
        EXPECT_EQ(object->constants, c.comment ? static_cast<const uint8_t*>(record->codeCopy) + 40 : nullptr);
        // Bound as a pixel shader, refused as a vertex shader.
        EXPECT_EQ(D3D9Gfx_StateUserPixelShaderSet(handle), 0);
        IDirect3DPixelShader9* bound = nullptr;
        D3D9ApiGlobalsGet().device->GetPixelShader(&bound);
        EXPECT_EQ(static_cast<IUnknown*>(bound), object->shader) << c.name;
        if (bound) bound->Release();
        // A handle of pixel kind is refused when bound as a vertex shader.
        EXPECT_EQ(D3D9Gfx_StateUserVertexShaderSet(handle), -1);
        // Unbinds the shader, releases the object and deletes the handle, so each case starts
        // afresh.
        D3D9Gfx_StatePixelShaderReset(0);
        EXPECT_EQ(D3D9Gfx_UserShaderRelease(record->platform), 0);
        EXPECT_EQ(object->shader, nullptr);
        ASSERT_EQ(HandleDelete(handle, 0, 0), 0);
    }
    // A kind no back end has, and code the device refuses: nothing is made, the caller's code freed.
    const std::vector<DWORD> code = PassThroughShader(false, 0);
    const HANDLE_ID handle = HandleAdd(kHandleTypeShader, 0, -1);
    for (int kind : {kShaderKindGeometry, kShaderKindVertex}) {
        // Allocated with the library's allocator and never freed by the test, because the failing
        // create takes it over.
        void* owned = MX_ALLOC(uint32_t(code.size() * 4));
        std::memcpy(owned, code.data(), code.size() * 4);
        EXPECT_EQ(D3D9Gfx_UserShaderCreate(handle, kind, owned, int(code.size() * 4), 1, 0), -1) << kind;
        // After either failure the record keeps no code and no device object.
        EXPECT_EQ(ShaderRecordGet(handle, 1)->codeCopy, nullptr);
        EXPECT_EQ(D3D9Gfx_ShaderObjectOf(ShaderRecordGet(handle, 1)->platform)->shader, nullptr);
    }
    // The unsupported kind and the failed vertex shader creation each leave their own line in the
    // log.
    EXPECT_NE(folder_.ReadLog().find("対応していないタイプのシェーダーを作成しようとしました"), std::string::npos);
    EXPECT_NE(folder_.ReadLog().find("頂点シェーダーの作成に失敗しました"), std::string::npos);
    HandleDelete(handle, 0, 0);
    // A deleted handle can no longer be bound.
    EXPECT_EQ(D3D9Gfx_StateUserPixelShaderSet(handle), -1);
    if (ownTable) HandleManageTerm(kHandleTypeShader);
}

}  // namespace d3d9_state_test
#endif
