#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/shadow_map.h"
#include "mxlib/graphics/transform_state.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d11/d3d11_fixture.h"
// The back end's own headers follow the fixture's.
#include "mxlib/graphics/d3d11/d3d11_batch.h"
#include "mxlib/graphics/d3d11/d3d11_constants.h"
#include "mxlib/graphics/d3d11/d3d11_light.h"
#include "mxlib/graphics/d3d11/d3d11_prepare.h"
#include "mxlib/graphics/d3d11/d3d11_shader.h"
#include "mxlib/graphics/d3d11/d3d11_state.h"
#include "mxlib/graphics/d3d11/d3d11_target.h"
#include "support/largest_allocation.h"

namespace d3d11_3d_test {

using namespace MxLib;

constexpr int kScreen = 16;

// The lit 3D vertex layout.
struct Vertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t diffuse, specular;
    float u, v, u2, v2;
};
static_assert(sizeof(Vertex) == 48, "the lit layout's stride");

struct Colour {
    float r, g, b, a;
};

float Saturate(float x) {
    return std::min(1.0f, std::max(0.0f, x));
}

// Fixed-function vertex lighting as the Direct3D 9 documentation states it (view space, local
// viewer, eye at the origin): what the per-vertex shaders must reproduce.
struct Lit {
    Colour diffuse, specular;
};
Lit FixedFunctionLight(const float p[3], const float n[3], const LIGHT_PARAMS* lights, int count,
                       const D3D11Material& m, const float globalAmbient[4]) {
    auto dot = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    auto unit = [&](float* a) {
        const float length = std::sqrt(dot(a, a));
        for (int i = 0; i < 3; ++i) a[i] /= length;
    };
    float diffuse[3] = {}, ambient[3] = {}, specular[3] = {};
    for (int i = 0; i < count; ++i) {
        const LIGHT_PARAMS& l = lights[i];
        float toLight[3], atten = 1.0f, spot = 1.0f;
        if (l.type == 3) {
            for (int c = 0; c < 3; ++c) toLight[c] = -l.direction[c];
            unit(toLight);
        } else {
            for (int c = 0; c < 3; ++c) toLight[c] = l.position[c] - p[c];
            const float d = std::sqrt(dot(toLight, toLight));
            unit(toLight);
            atten = d > l.range ? 0.0f : 1.0f / (l.attenuation[0] + l.attenuation[1] * d + l.attenuation[2] * d * d);
            if (l.type == 2) {
                float axis[3] = {l.direction[0], l.direction[1], l.direction[2]};
                unit(axis);
                const float rho = -dot(axis, toLight);
                const float inner = std::cos(l.theta / 2), outer = std::cos(l.phi / 2);
                spot = rho > inner ? 1.0f : rho <= outer ? 0.0f : std::pow((rho - outer) / (inner - outer), l.falloff);
            }
        }
        const float nl = dot(n, toLight);
        for (int c = 0; c < 3; ++c) {
            diffuse[c] += atten * spot * std::max(nl, 0.0f) * l.diffuse[c];
            ambient[c] += atten * spot * l.ambient[c];
        }
        if (nl > 0) {
            float eye[3] = {-p[0], -p[1], -p[2]};
            unit(eye);
            float half[3] = {eye[0] + toLight[0], eye[1] + toLight[1], eye[2] + toLight[2]};
            unit(half);
            const float s = std::pow(std::max(dot(n, half), 0.0f), m.power);
            for (int c = 0; c < 3; ++c) specular[c] += atten * spot * s * l.specular[c];
        }
    }
    Lit out{};
    float* d = &out.diffuse.r;
    float* s = &out.specular.r;
    for (int c = 0; c < 3; ++c) {
        d[c] = Saturate(m.diffuse[c] * diffuse[c] + m.ambient[c] * (ambient[c] + globalAmbient[c]) + m.emissive[c]);
        s[c] = Saturate(m.specular[c] * specular[c]);
    }
    out.diffuse.a = m.diffuse[3];
    return out;
}

// The quad over the whole target at depth `z` facing the eye; its corners top-left, top-right,
// bottom-left, bottom-right, drawn as (0, 1, 2), (3, 2, 1).
const float kCorners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};

// What the rasteriser makes of four corner colours at pixel (x, y): each triangle's colours
// interpolated linearly (w is 1 everywhere).
Colour Interpolated(const Colour corner[4], int x, int y) {
    const float u = (float(x) + 0.5f) / kScreen, v = (float(y) + 0.5f) / kScreen;
    Colour out;
    float* o = &out.r;
    for (int c = 0; c < 4; ++c) {
        const float tl = (&corner[0].r)[c], tr = (&corner[1].r)[c], bl = (&corner[2].r)[c], br = (&corner[3].r)[c];
        o[c] = u + v <= 1 ? tl + u * (tr - tl) + v * (bl - tl) : br + (1 - u) * (bl - br) + (1 - v) * (tr - br);
    }
    return out;
}

uint32_t PackColour(float r, float g, float b, float a) {
    auto byte = [](float x) { return uint32_t(std::lround(Saturate(x) * 255.0f)); };
    return D3D11GfxStateGet().vertexColorBgra ? byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b)
                                              : byte(a) << 24 | byte(b) << 16 | byte(g) << 8 | byte(r);
}

const D3D11Material kMaterial{
    {0.9f, 0.7f, 0.5f, 1.0f}, {0.2f, 0.3f, 0.4f, 1.0f}, {0.6f, 0.6f, 0.6f, 0.0f}, {0.05f, 0.0f, 0.1f, 0.0f}, 8.0f};
const float kGlobal[4] = {0.1f, 0.1f, 0.2f, 0.0f};

// A directional light slanting into the scene, its colours scaled by `scale`.
LIGHT_PARAMS DirectionalLight(float scale) {
    LIGHT_PARAMS l{};
    l.type = 3;
    l.diffuse[0] = 0.8f * scale, l.diffuse[1] = 0.6f * scale, l.diffuse[2] = 0.4f * scale;
    l.specular[0] = l.specular[1] = l.specular[2] = 0.5f * scale;
    l.ambient[0] = l.ambient[1] = l.ambient[2] = 0.2f;
    l.direction[0] = 0.3f, l.direction[1] = -0.4f, l.direction[2] = 1.0f;
    return l;
}

class D3D113DTest : public TestSupport::D3D11NativeTest {
protected:
    void SetUp() override {
        Open(kScreen, kScreen);
        if (HasFatalFailure() || IsSkipped()) return;
        Start();
        savedPrep_ = D3D11DrawPrepStateGet();
        savedLighting_ = D3D11LightingStateGet();
        savedShadow_ = ShadowMapUseStateGet();
        savedSettings_ = DrawSettingsGet();
    }
    void TearDown() override {
        if (installed_) {
            D3D11DrawPrepStateGet() = savedPrep_;
            D3D11LightingStateGet() = savedLighting_;
            ShadowMapUseStateGet() = savedShadow_;
            DrawSettingsGet() = savedSettings_;
        }
        D3D11NativeTest::TearDown();
    }

    // The target, the identity world, view and projection, the standard constants bound, no
    // blending, no alpha test, nothing textured.
    void Prepare() {
        ASSERT_EQ(D3D11Gfx_StateInit(kScreen, kScreen), 0);
        target_ = TestSupport::D3D11TestTextureMake(
            kScreen, kScreen, std::vector<uint32_t>(kScreen * kScreen, 0xFF000000u), DXGI_FORMAT_R8G8B8A8_UNORM);
        const D3D11StandardConstants& c = D3D11StandardConstantsGet();
        for (int i = 0; i < 4; ++i) identity_.m[i][i] = 1.0f;
        ASSERT_EQ(D3D11Gfx_StateProjectionMatrixSet(&identity_), 0);
        ASSERT_EQ(D3D11Gfx_StateViewMatrixSet(&identity_), 0);
        auto* world = reinterpret_cast<float*>(static_cast<uint8_t*>(c.baseVS->data) + 176);
        std::memset(world, 0, 48);
        world[0] = world[5] = world[10] = 1.0f;
        c.baseVS->dirty = 1;
        ID3D11Buffer* vs[2] = {c.common->buffer, c.baseVS->buffer};
        ID3D11Buffer* ps[2] = {c.common->buffer, c.basePS->buffer};
        D3D11Gfx_StateVSConstantBuffersSet(0, 2, vs);
        D3D11Gfx_StatePSConstantBuffersSet(0, 2, ps);
        D3D11Gfx_StateRenderTargetSet(target_.texture, target_.target, 0);
        const D3D11_VIEWPORT viewport{0, 0, float(kScreen), float(kScreen), 0, 1};
        D3D11Gfx_StateViewportSet(&viewport);
        const int none[7] = {};
        D3D11Gfx_StateBlendModeSet(0, none, 0);
        D3D11Gfx_StateAlphaTestFuncSet(D3D11_COMPARISON_GREATER);
        D3D11Gfx_StateAlphaTestRefSet(-1);
        D3D11DrawPrepState& prep = D3D11DrawPrepStateGet();
        prep.blendMode = 0;
        prep.texture = nullptr;
        prep.textureView = nullptr;
        prep.colourIgnore = 0;
        DrawSettingsGet().drawTargetAlpha = 0;
        ShadowMapUseStateGet().count = 0;
        ShadowMapUseStateGet().drawing = -1;
    }
    void Finish() {
        D3D11Gfx_StateRenderTargetSet(nullptr, nullptr, 0);
        target_.Release();
    }
    // The colour sources and the specular switch of the base vertex constants.
    void SourcesSet(float diffuse, float specular, float enable) {
        auto* v = reinterpret_cast<float*>(static_cast<uint8_t*>(D3D11StandardConstantsGet().baseVS->data) + 240);
        v[0] = diffuse, v[1] = specular, v[2] = enable;
        D3D11StandardConstantsGet().baseVS->dirty = 1;
    }
    // Lighting on with the material colours (not the vertex's), specular on, and a global ambient.
    void MaterialPrepare() {
        ASSERT_EQ(D3D11Gfx_StateLightingSet(1), 0);
        SourcesSet(0, 0, 1);
        const float extension[4] = {};
        ASSERT_EQ(D3D11Gfx_StateMaterialSet(&kMaterial, extension), 0);
        std::memcpy(D3D11LightingStateGet().globalAmbient, kGlobal, sizeof(kGlobal));
    }
    // The quad at depth z, each corner's normal towards the eye, through the common buffer.
    std::vector<uint32_t> QuadDraw(float z, const uint32_t diffuse[4], ID3D11Texture2D* target = nullptr) {
        Vertex corners[4];
        for (int i = 0; i < 4; ++i)
            corners[i] = {kCorners[i][0], kCorners[i][1], z, 0, 0, -1, diffuse[i], 0, 0, 0, 0, 0};
        const Vertex quad[6] = {corners[0], corners[1], corners[2], corners[3], corners[2], corners[1]};
        EXPECT_EQ(D3D11Gfx_CommonBufferDraw(kD3D11LitLayout, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, quad, 6, 1), 0);
        return TestSupport::D3D11TestTexelsRead(target ? target : target_.texture);
    }

    TestSupport::D3D11TestTexture target_;
    MAT4F identity_{};
    D3D11DrawPrepState savedPrep_{};
    D3D11LightingState savedLighting_{};
    SHADOWMAP_USE_STATE savedShadow_{};
    DRAW_SETTINGS savedSettings_{};
};

// The worst channel difference of an R8G8B8A8 picture from the expected colours (red, green,
// blue only).
int WorstChannel(const std::vector<uint32_t>& picture, const std::vector<Colour>& expected) {
    int worst = 0;
    for (size_t i = 0; i < picture.size() && i < expected.size(); ++i) {
        const float* e = &expected[i].r;
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int(picture[i] >> (8 * c) & 0xFF) - int(std::lround(e[c] * 255.0f))));
    }
    return worst;
}

// The light-combination numbers: every non-increasing tuple counted once, the first element
// slowest; a directional, then a point light, then none is (3, 1, 0) in the three-light table
// and (2, 1, 0) among the codes, which it keeps as types; other tuples read 0.
TEST_F(D3D113DTest, LightCombinationsNumberTheNonIncreasingTuples) {
    const D3D11LightCombinations& c = D3D11LightCombinationsGet();
    EXPECT_EQ(c.six[3][3][3][3][3][3], 83);
    EXPECT_EQ(c.three[3][3][3], 19);
    EXPECT_EQ(c.codes[2][2][2], 9);
    EXPECT_EQ(c.three[1][0][0], 1);
    EXPECT_EQ(c.three[2][0][0], 4);
    const int b = c.three[3][1][0];
    EXPECT_EQ(b, 11);
    EXPECT_EQ(std::vector<int>(c.threeTuples[b], c.threeTuples[b] + 3), (std::vector<int>{3, 1, 0}));
    const int code = c.codes[2][1][0];
    EXPECT_EQ(code, 5);
    EXPECT_EQ(std::vector<int>(c.codeTuples[code], c.codeTuples[code] + 3), (std::vector<int>{3, 1, 0}));
    EXPECT_EQ(c.three[1][3][0], 0);
    EXPECT_EQ(c.six[0][1][0][0][0][0], 0);
    // Each number has exactly one tuple, which maps back to it.
    for (int n = 0; n < 84; ++n) {
        const uint8_t* t = c.sixTuples[n];
        EXPECT_EQ(c.six[t[0]][t[1]][t[2]][t[3]][t[4]][t[5]], n);
    }
}

// The choice by lighting, light types, fog, shadow maps and the alpha test; every chosen entry
// is made and bound.
TEST_F(D3D113DTest, ChoiceFollowsLightingFogShadowAndAlphaTest) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    ASSERT_EQ(D3D11Gfx_Shader3DCodeOpen(), 1);
    D3D11LightingState& l = D3D11LightingStateGet();
    const D3D11LightCombinations& c = D3D11LightCombinationsGet();
    const int types[kD3D11LightMax] = {3, 2, 1, 1, 0, 0};
    for (int i = 0; i < kD3D11LightMax; ++i) l.lights[i].type = types[i];
    std::fill(std::begin(l.lightEnable), std::end(l.lightEnable), 0);
    l.fogEnable = 0;
    l.fogMode = 3;

    struct Case {
        int lighting, lights, fogEnable, shadowed, drawing, func, blendMode;
        int vertex, pixel;
    } cases[] = {
        // Unlit: fog off selects index 0 whatever the mode; kind of the blend row, variant by the function.
        {0, 0, 0, 0, -1, D3D11_COMPARISON_GREATER, 0, kD3D113DUnlitVertex, kD3D113DUnlitPixel},
        {0, 0, 1, 0, -1, D3D11_COMPARISON_LESS, 0, kD3D113DUnlitVertex + 3, kD3D113DUnlitPixel + 1},
        {0, 0, 0, 0, -1, D3D11_COMPARISON_GREATER, 10, kD3D113DUnlitVertex, kD3D113DUnlitPixel + 2 * 2},
        // Lit by a directional, a spot and a point light: per vertex; (3, 2, 1) has codes (2, 1, 1).
        {1, 3, 0, 0, -1, D3D11_COMPARISON_GREATER, 0, kD3D113DPerVertexVertex + c.three[3][2][1],
         kD3D113DPerVertexPixel + 2 * 7 * c.codes[2][1][1]},
        {1, 3, 1, 1, -1, D3D11_COMPARISON_GREATER, 0, kD3D113DPerVertexVertex + c.three[3][2][1] + 20 * (3 + 4),
         kD3D113DPerVertexPixel + 2 * 7 * (c.codes[2][1][1] + 10)},
        // Four lights light per pixel: (3, 2, 1, 1, 0, 0).
        {1, 4, 0, 0, -1, D3D11_COMPARISON_GREATER, 0, kD3D113DPerPixelVertex,
         kD3D113DPerPixelPixel + 2 * 7 * c.six[3][2][1][1][0][0]},
        {1, 4, 1, 1, -1, D3D11_COMPARISON_LESS, 10, kD3D113DPerPixelVertex + 3 + 4,
         kD3D113DPerPixelPixel + 1 + 2 * (2 + 7 * (c.six[3][2][1][1][0][0] + 84))},
        // Drawing into a shadow map wins over everything.
        {1, 3, 1, 1, 5, D3D11_COMPARISON_LESS, 0, kD3D113DShadowMapVertex, kD3D113DShadowMapPixel + 1},
    };
    for (const Case& k : cases) {
        l.lightingEnable = k.lighting;
        for (int i = 0; i < kD3D11LightMax; ++i) l.lightEnable[i] = i < k.lights;
        l.fogEnable = k.fogEnable;
        ShadowMapUseStateGet().count = k.shadowed;
        ShadowMapUseStateGet().drawing = k.drawing;
        D3D11Gfx_StateAlphaTestFuncSet(k.func);
        D3D11DrawPrepStateGet().blendMode = k.blendMode;
        const D3D11Shader3DChoice choice = D3D11Gfx_Shader3DChoose();
        EXPECT_EQ(choice.vertex, k.vertex) << &k - cases;
        EXPECT_EQ(choice.pixel, k.pixel) << &k - cases;
        ASSERT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1) << &k - cases << folder_.ReadLog();
        EXPECT_EQ(D3D11DeviceStateGet().vertexShader, D3D11Shaders3DGet().vertex[choice.vertex]);
        EXPECT_EQ(D3D11DeviceStateGet().pixelShader, D3D11Shaders3DGet().pixel[choice.pixel]);
        EXPECT_EQ(D3D11DeviceStateGet().pixelShaderStandard, 0);
    }
    Finish();
}

// Every shader of the 3D table is accepted by the device.
TEST_F(D3D113DTest, EveryShaderOfTheTableIsAccepted) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    ASSERT_EQ(D3D11Gfx_Shader3DCodeOpen(), 1);
    const D3D11ShaderCode* code = D3D11Gfx_Shader3DCodeGet();
    const int vertexRuns[][2] = {{kD3D113DPerPixelVertex, 8},
                                 {kD3D113DShadowMapVertex, 1},
                                 {kD3D113DUnlitVertex, 4},
                                 {kD3D113DPerVertexVertex, 160}};
    const int pixelRuns[][2] = {{kD3D113DPerPixelPixel, 2352},
                                {kD3D113DShadowMapPixel, 2},
                                {kD3D113DUnlitPixel, 14},
                                {kD3D113DPerVertexPixel, 280}};
    for (const auto& run : vertexRuns)
        for (int i = run[0]; i < run[0] + run[1]; ++i) {
            ID3D11VertexShader* shader = nullptr;
            ASSERT_NE(code[i].code, nullptr) << i;
            ASSERT_EQ(D3D11Api_CreateVertexShader(code[i].code, SIZE_T(code[i].size), nullptr, &shader), S_OK) << i;
            D3D11Api_VertexShaderRelease(shader);
        }
    for (const auto& run : pixelRuns)
        for (int i = run[0]; i < run[0] + run[1]; ++i) {
            ID3D11PixelShader* shader = nullptr;
            ASSERT_NE(code[i].code, nullptr) << i;
            ASSERT_EQ(D3D11Api_CreatePixelShader(code[i].code, SIZE_T(code[i].size), nullptr, &shader), S_OK) << i;
            D3D11Api_PixelShaderRelease(shader);
        }
    Finish();
}

// Unlit: the vertex colours interpolated, blended into the fog colour by the linear fog of the
// view depth.
TEST_F(D3D113DTest, UnlitVerticesDrawTheirColoursThroughTheFog) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    ASSERT_EQ(D3D11Gfx_StateLightingSet(0), 0);
    SourcesSet(1, 1, 0);
    const Colour corners[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
    uint32_t packed[4];
    for (int i = 0; i < 4; ++i) packed[i] = PackColour(corners[i].r, corners[i].g, corners[i].b, corners[i].a);
    struct Case {
        int fog;
        float z;
    } cases[] = {{0, 0.5f}, {1, 0.25f}, {1, 0.75f}};
    for (const Case& k : cases) {
        ASSERT_EQ(D3D11Gfx_StateFogEnableSet(k.fog), 0);
        ASSERT_EQ(D3D11Gfx_StateFogModeSet(3), 0);
        ASSERT_EQ(D3D11Gfx_StateFogColorSet(0x406080), 0);
        ASSERT_EQ(D3D11Gfx_StateFogStartEndSet(0.0f, 1.0f), 0);
        D3D11StandardConstantsGet().common->dirty = 1;
        const std::vector<uint32_t> picture = QuadDraw(k.z, packed);
        // Linear fog from 0 to 1: the factor is 1 - z; the colour goes towards 0x406080 by z.
        const float f = k.fog ? 1.0f - k.z : 1.0f;
        const Colour fogColour{0x40 / 255.0f, 0x60 / 255.0f, 0x80 / 255.0f, 1};
        std::vector<Colour> expected;
        for (int y = 0; y < kScreen; ++y)
            for (int x = 0; x < kScreen; ++x) {
                Colour c = Interpolated(corners, x, y);
                c.r = fogColour.r + (c.r - fogColour.r) * f;
                c.g = fogColour.g + (c.g - fogColour.g) * f;
                c.b = fogColour.b + (c.b - fogColour.b) * f;
                expected.push_back(c);
            }
        EXPECT_LE(WorstChannel(picture, expected), 2) << "fog " << k.fog << " z " << k.z;
    }
    Finish();
}

// Lit per vertex and per pixel: directional, point and spot lights in the combinations the
// tables number, with ambient, attenuation, range, cone and specular, against the
// fixed-function equations at the corners (interpolated) or at each pixel.
TEST_F(D3D113DTest, LitVerticesMatchTheFixedFunctionLighting) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    ASSERT_NO_FATAL_FAILURE(MaterialPrepare());
    const D3D11Material& material = kMaterial;
    const float* global = kGlobal;
    const LIGHT_PARAMS directional = DirectionalLight(1.0f);
    LIGHT_PARAMS point{};
    point.type = 1;
    point.diffuse[0] = 0.3f, point.diffuse[1] = 0.9f, point.diffuse[2] = 0.5f;
    point.specular[0] = 0.7f, point.specular[1] = 0.2f, point.specular[2] = 0.2f;
    point.ambient[2] = 0.3f;
    point.position[0] = 0.6f, point.position[1] = 0.5f, point.position[2] = 0.1f;
    point.range = 1.6f;  // the far corners are out of range
    point.attenuation[0] = 0.5f, point.attenuation[1] = 0.4f, point.attenuation[2] = 0.3f;
    LIGHT_PARAMS spot = point;
    spot.type = 2;
    spot.diffuse[0] = 0.9f, spot.diffuse[1] = 0.2f, spot.diffuse[2] = 0.6f;
    spot.position[0] = -0.2f, spot.position[1] = 0.1f, spot.position[2] = -0.5f;
    spot.direction[0] = -0.4f, spot.direction[1] = 0.3f, spot.direction[2] = 1.0f;
    spot.range = 10.0f;
    spot.theta = 0.6f, spot.phi = 1.5f, spot.falloff = 1.7f;

    struct Case {
        const char* name;
        std::vector<LIGHT_PARAMS> lights;
    } cases[] = {
        {"directional", {directional}},
        {"directional, point", {directional, point}},
        {"directional, spot, point", {directional, spot, point}},
        {"spot, spot", {spot, spot}},
    };
    for (const Case& k : cases) {
        for (int i = 0; i < kD3D11LightMax; ++i) {
            const int on = i < int(k.lights.size());
            if (on) {
                ASSERT_EQ(D3D11Gfx_StateLightSet(i, &k.lights[size_t(i)]), 0);
            }
            ASSERT_EQ(D3D11Gfx_StateLightEnableSet(i, on), 0);
        }
        // The lights into view space by the identity view.
        ASSERT_EQ(D3D11Gfx_StateViewMatrixSet(&identity_), 0);
        ASSERT_EQ(D3D11Gfx_LightColorConstantsApply(), 0);
        D3D11StandardConstantsGet().common->dirty = 1;
        const float z = 0.5f;
        Colour diffuse[4], specular[4];
        for (int i = 0; i < 4; ++i) {
            const float p[3] = {kCorners[i][0], kCorners[i][1], z}, n[3] = {0, 0, -1};
            const Lit lit = FixedFunctionLight(p, n, k.lights.data(), int(k.lights.size()), material, global);
            diffuse[i] = lit.diffuse, specular[i] = lit.specular;
        }
        const uint32_t unused[4] = {};
        std::vector<uint32_t> picture = QuadDraw(z, unused);
        std::vector<Colour> expected, perPixel;
        for (int y = 0; y < kScreen; ++y)
            for (int x = 0; x < kScreen; ++x) {
                const Colour d = Interpolated(diffuse, x, y), s = Interpolated(specular, x, y);
                expected.push_back({Saturate(d.r + s.r), Saturate(d.g + s.g), Saturate(d.b + s.b), 1});
                // Per pixel: the same equations at the pixel's own point of the quad.
                const float p[3] = {(float(x) + 0.5f) / 8 - 1, 1 - (float(y) + 0.5f) / 8, z}, n[3] = {0, 0, -1};
                const Lit lit = FixedFunctionLight(p, n, k.lights.data(), int(k.lights.size()), material, global);
                perPixel.push_back({Saturate(lit.diffuse.r + lit.specular.r), Saturate(lit.diffuse.g + lit.specular.g),
                                    Saturate(lit.diffuse.b + lit.specular.b), 1});
            }
        EXPECT_LE(WorstChannel(picture, expected), 2) << k.name;
        // Not trivially black or white: the lights reach the quad unevenly.
        EXPECT_NE(picture.front() & 0xFFFFFF, picture.back() & 0xFFFFFF) << k.name;

        D3D11GfxStateGet().perPixelLighting = 1;
        picture = QuadDraw(z, unused);
        D3D11GfxStateGet().perPixelLighting = 0;
        EXPECT_LE(WorstChannel(picture, perPixel), 2) << k.name << " per pixel";
        // Per pixel the highlights differ from their interpolation between the corners.
        EXPECT_GT(WorstChannel(picture, expected), 2) << k.name << " per pixel";
    }
    Finish();
}

// With a shadow map in use, the lights its masks name leave out the pixels the map sees
// something nearer at (its depth less its bias), per vertex and per pixel; a map masking no
// light changes nothing. The map's clip space here is the view's, so each pixel reads its texel.
TEST_F(D3D113DTest, ShadowMapsInUseTakeTheirLightsFromShadowedPixels) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    std::vector<uint32_t> depths(kScreen * kScreen);
    for (int i = 0; i < kScreen * kScreen; ++i) {
        const float d = i % kScreen < kScreen / 2 ? 0.2f : 1.0f;
        std::memcpy(&depths[size_t(i)], &d, 4);
    }
    auto map = TestSupport::D3D11TestTextureMake(kScreen, kScreen, depths, DXGI_FORMAT_R32_FLOAT);
    const D3D11StandardConstants& c = D3D11StandardConstantsGet();
    auto* matrices = static_cast<float*>(c.otherVS->data);
    std::memset(matrices, 0, 192);
    for (int i = 0; i < 4; ++i) matrices[i * 5] = 1.0f;  // slot 0: identity
    for (int slot = 1; slot < 3; ++slot)
        for (int row = 0; row < 4; ++row) matrices[16 * slot + 4 * row + 3] = -1.0f;  // empty slots
    c.otherVS->dirty = 1;
    ID3D11Buffer* vs = c.otherVS->buffer;
    ID3D11Buffer* ps = c.shadowPS->buffer;
    D3D11Gfx_StateVSConstantBuffersSet(2, 1, &vs);
    D3D11Gfx_StatePSConstantBuffersSet(2, 1, &ps);
    D3D11Gfx_StateShaderResourcesSet(8, 1, &map.view);
    D3D11Gfx_StateSamplerFilterSet(D3D11_FILTER_MIN_MAG_MIP_POINT, 8);
    ShadowMapUseStateGet().count = 1;

    ASSERT_NO_FATAL_FAILURE(MaterialPrepare());
    const D3D11Material& material = kMaterial;
    const float* global = kGlobal;
    const LIGHT_PARAMS light = DirectionalLight(0.75f);
    ASSERT_EQ(D3D11Gfx_StateLightSet(0, &light), 0);
    ASSERT_EQ(D3D11Gfx_StateLightEnableSet(0, 1), 0);
    for (int i = 1; i < kD3D11LightMax; ++i) ASSERT_EQ(D3D11Gfx_StateLightEnableSet(i, 0), 0);
    ASSERT_EQ(D3D11Gfx_StateViewMatrixSet(&identity_), 0);
    ASSERT_EQ(D3D11Gfx_LightColorConstantsApply(), 0);
    c.common->dirty = 1;
    // Shadowed, only the light's ambient stays.
    LIGHT_PARAMS dark = light;
    std::memset(dark.diffuse, 0, sizeof(dark.diffuse));
    std::memset(dark.specular, 0, sizeof(dark.specular));

    const float z = 0.5f;
    for (int perPixel = 0; perPixel < 2; ++perPixel)
        for (float mask : {1.0f, 0.0f}) {
            auto* terms = static_cast<float*>(c.shadowPS->data);
            const float slots[3][8] = {{0.002f, 0.0007f, mask, mask, mask}, {1, 0, 1, 1, 1}, {1, 0, 1, 1, 1}};
            std::memcpy(terms, slots, sizeof(slots));
            c.shadowPS->dirty = 1;
            D3D11GfxStateGet().perPixelLighting = perPixel;
            const uint32_t unused[4] = {};
            const std::vector<uint32_t> picture = QuadDraw(z, unused);
            D3D11GfxStateGet().perPixelLighting = 0;
            Colour corners[2][4];
            for (int i = 0; i < 4; ++i)
                for (int shadowed = 0; shadowed < 2; ++shadowed) {
                    const float p[3] = {kCorners[i][0], kCorners[i][1], z}, n[3] = {0, 0, -1};
                    const Lit lit = FixedFunctionLight(p, n, shadowed ? &dark : &light, 1, material, global);
                    corners[shadowed][i] = {lit.diffuse.r + lit.specular.r, lit.diffuse.g + lit.specular.g,
                                            lit.diffuse.b + lit.specular.b, 1};
                }
            std::vector<Colour> expected;
            for (int y = 0; y < kScreen; ++y)
                for (int x = 0; x < kScreen; ++x) {
                    const int shadowed = mask != 0 && x < kScreen / 2;
                    if (!perPixel) {
                        expected.push_back(Interpolated(corners[shadowed], x, y));
                        continue;
                    }
                    const float p[3] = {(float(x) + 0.5f) / 8 - 1, 1 - (float(y) + 0.5f) / 8, z}, n[3] = {0, 0, -1};
                    const Lit lit = FixedFunctionLight(p, n, shadowed ? &dark : &light, 1, material, global);
                    expected.push_back({lit.diffuse.r + lit.specular.r, lit.diffuse.g + lit.specular.g,
                                        lit.diffuse.b + lit.specular.b, 1});
                }
            EXPECT_LE(WorstChannel(picture, expected), 2) << "per pixel " << perPixel << " mask " << mask;
            if (mask != 0) {
                EXPECT_NE(picture.front(), picture.back());
            }
        }
    ID3D11ShaderResourceView* none = nullptr;
    D3D11Gfx_StateShaderResourcesSet(8, 1, &none);
    map.Release();
    Finish();
}

// Drawing into a shadow map writes each pixel's depth; the alpha test cuts by the colour's alpha.
TEST_F(D3D113DTest, ShadowMapDrawingWritesTheDepth) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    auto depth = TestSupport::D3D11TestTextureMake(kScreen, kScreen, std::vector<uint32_t>(kScreen * kScreen, 0u),
                                                   DXGI_FORMAT_R32_FLOAT);
    D3D11Gfx_StateRenderTargetSet(depth.texture, depth.target, 0);
    ShadowMapUseStateGet().drawing = 1;
    // Corners of alpha 0 and 1: with the test passing alpha above 0.5 only the nearer half of
    // the quad (by the interpolated alpha) is drawn.
    const uint32_t packed[4] = {PackColour(1, 1, 1, 1), PackColour(1, 1, 1, 1), PackColour(1, 1, 1, 0),
                                PackColour(1, 1, 1, 0)};
    D3D11Gfx_StateAlphaTestRefSet(128);
    const std::vector<uint32_t> picture = QuadDraw(0.375f, packed, depth.texture);
    ASSERT_EQ(picture.size(), size_t(kScreen * kScreen));
    for (int y = 0; y < kScreen; ++y) {
        float value;
        std::memcpy(&value, &picture[size_t(y * kScreen)], 4);
        // Alpha falls from 1 at the top to 0 at the bottom: rows above the middle pass.
        const float alpha = 1.0f - (float(y) + 0.5f) / kScreen;
        EXPECT_FLOAT_EQ(value, alpha * 255.0f > 128.0f ? 0.375f : 0.0f) << y;
    }
    D3D11Gfx_StateRenderTargetSet(nullptr, nullptr, 0);
    depth.Release();
    Finish();
}

#include "mxlib/graphics/d3d11/d3d11_3d_code.inc"

// The 3D code is decoded at the first lit draw, in the middle of a game: without memory for it the
// opening fails its own way and the code is decoded at the next opening, once memory is back.
TEST(D3D11EmbeddedCode, WithoutMemoryTheCodeIsLeftForTheNextOpening) {
    if (!TestSupport::AllocationsRefusedAbove::Refuses()) GTEST_SKIP() << "operator new is not watched here";
    std::vector<uint8_t> kept;
    {
        TestSupport::AllocationsRefusedAbove refused(0);
        EXPECT_NO_THROW(D3D11Gfx_EmbeddedTextKept(kept, kD3D113DCodeText));
        EXPECT_TRUE(kept.empty());
        D3D11ShaderCode entries[kD3D113DCodeCount] = {};
        EXPECT_EQ(D3D11Gfx_ShaderCodeBlockExpand(kept, kD3D113DCodeCount, entries), nullptr);
    }
    D3D11Gfx_EmbeddedTextKept(kept, kD3D113DCodeText);
    EXPECT_FALSE(kept.empty());
    EXPECT_EQ(kept, D3D11Gfx_EmbeddedTextDecode(kD3D113DCodeText));
}

}  // namespace d3d11_3d_test
#endif
