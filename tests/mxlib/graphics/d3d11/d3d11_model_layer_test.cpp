#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mxlib/core/math.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/light.h"
#include "mxlib/graphics/shader_handle.h"
#include "mxlib/graphics/shadow_map.h"
#include "mxlib/graphics/transform_state.h"
#include "mxlib/model/model.h"
#include "mxlib/model/model_backend.h"

#include "mxlib/graphics/d3d11/d3d11_layer_fixture.h"
// After the fixture: <windows.h> defines some of the layer's names as macros.
#include "dxbc_geometry_shader.inc"
#include "mxlib/graphics/d3d11/d3d11_constants.h"
#include "mxlib/graphics/d3d11/d3d11_light.h"
#include "mxlib/graphics/d3d11/d3d11_model_builder.h"
#include "mxlib/graphics/d3d11/d3d11_model_draw.h"
#include "mxlib/graphics/d3d11/d3d11_shader.h"
#include "mxlib/graphics/d3d11/d3d11_shadow.h"
#include "mxlib/graphics/d3d11/d3d11_state.h"
#include "mxlib/graphics/d3d11/d3d11_target.h"
#include "mxlib/graphics/d3d11/d3d11_texture.h"
#include "mxlib/graphics/d3d11/d3d11_transfer.h"

namespace d3d11_model_layer_test {

using namespace MxLib;
using namespace d3d11_model_builder;

// The model module on the layer started with Direct3D 11: its hooks reach this back end's
// bodies through the model back-end interface, and the textures it makes are what meshes bind.
class D3D11ModelLayerTest : public d3d11_layer_test::D3D11LayerPathTest {
protected:
    void SetUp() override {
        D3D11LayerPathTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        savedBackEnd_ = MV1_BackEndGet(kGraphicsApiD3D11);
        savedShadowUse_ = ShadowMapUseStateGet();
        MV1_BackEndSet(kGraphicsApiD3D11, &MV1_D3D11_BackEndGet());
        ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
        ASSERT_EQ(GraphicsApiType, kGraphicsApiD3D11);
        ASSERT_EQ(MV1_ModuleInit(), 0);
        ASSERT_EQ(MV1_ModuleStateGet().initialised, 1);
        live_ = D3D11ApiGlobalsGet().liveCounts[kD3D11LiveBuffer];
    }
    void TearDown() override {
        model_.reset();
        // Emptied before the graphics part ends, so its maps go without touching the slots.
        if (started_) ShadowMapUseStateGet() = savedShadowUse_;
        MV1_ModuleTerminate();
        if (started_) MV1_BackEndSet(kGraphicsApiD3D11, savedBackEnd_);
        D3D11LayerPathTest::TearDown();
    }
    int LiveBuffers() const { return D3D11ApiGlobalsGet().liveCounts[kD3D11LiveBuffer] - live_; }
    // The texels of the texture behind a view.
    static std::vector<uint32_t> Texels(ID3D11ShaderResourceView* view) {
        ID3D11Resource* resource = nullptr;
        view->GetResource(&resource);
        std::vector<uint32_t> out = TestSupport::D3D11TestTexelsRead(static_cast<ID3D11Texture2D*>(resource));
        resource->Release();
        return out;
    }
    static ID3D11ShaderResourceView* GraphView(HANDLE_ID graph) {
        const D3D11GraphTexture* t = D3D11Gfx_GraphFirstTextureGet(GraphRecordGet(graph, 1));
        return t ? t->view : nullptr;
    }

    // A model of one triangle list of `kind` (skinned by two bones), its corners at `corners`
    // with the bone weights `weights` (eight per corner); null when it cannot be made.
    TestModel* TriangleModel(int kind, int bump, const float (*corners)[3], const float* weights,
                             std::vector<uint16_t> outline = {}) {
        ListPlan plan;
        plan.kind = kind;
        plan.bump = bump;
        plan.boneCount = kind ? 2 : 0;
        plan.outline = std::move(outline);
        model_ = std::make_unique<TestModel>(std::vector<ListPlan>{plan}, 0);
        if (!model_->base_) return nullptr;
        for (int i = 0; i < 3; ++i) {
            std::memcpy(model_->positions_[0][size_t(i)].position, corners[i], sizeof corners[i]);
            for (int k = 0; k < 8; ++k) model_->bones_[0][size_t(i)].weight[k] = weights[k];
        }
        return model_.get();
    }

    std::unique_ptr<TestModel> model_;
    int live_ = 0;
    const MODEL_BACKEND* savedBackEnd_ = nullptr;
    SHADOWMAP_USE_STATE savedShadowUse_{};
};

// Rebuilding after a reset and releasing at shut-down reach the bodies; deleting the base
// releases its buffers.
TEST_F(D3D11ModelLayerTest, ModuleHooksReachTheBuffers) {
    ListPlan plain;
    ListPlan bumped;
    bumped.bump = 1;
    model_ = std::make_unique<TestModel>(std::vector<ListPlan>{plain, bumped}, 0);
    ASSERT_NE(model_->base_, nullptr);
    EXPECT_EQ(MV1_BaseBuffersCreateAll(0), 0);
    EXPECT_EQ(model_->base_->buffersCreated, 1);
    EXPECT_EQ(LiveBuffers(), 4);
    EXPECT_EQ(MV1_BuffersReleaseAll(), 0);
    EXPECT_EQ(model_->base_->buffersCreated, 0);
    EXPECT_EQ(LiveBuffers(), 0);
    EXPECT_EQ(MV1_BaseBuffersCreateAll(0), 0);
    EXPECT_EQ(LiveBuffers(), 4);
    EXPECT_EQ(HandleDelete(model_->baseHandle_, 0, 0), 0);
    model_->baseHandle_ = -1;
    EXPECT_EQ(LiveBuffers(), 0);
}

// A toon mesh without textures of its own binds the white placeholder in slot 0 and the default
// toon texture in slot 3; a model texture binds its graph's view with the texture's addressing
// and filter in its sampler.
TEST_F(D3D11ModelLayerTest, MeshBindsTheModulesTexturesAndItsOwn) {
    model_ = std::make_unique<TestModel>(std::vector<ListPlan>{ListPlan{}}, 0);
    MODEL_REC* model = model_->ModelMake();
    ASSERT_NE(model, nullptr);
    model_->baseMaterials_[0].type = 1;
    MODEL_MESH* mesh = &model_->modelMeshes_[0];
    MV1_D3D11_MeshTexturesSet(mesh);
    const D3D11DeviceState& s = D3D11DeviceStateGet();
    ASSERT_NE(s.views[0], nullptr);
    EXPECT_EQ(s.views[0], GraphView(MV1_ModuleStateGet().texNone[0]));
    EXPECT_EQ(Texels(s.views[0])[0], 0xFFFFFFFFu) << "opaque white";
    ASSERT_NE(s.views[3], nullptr);
    EXPECT_EQ(s.views[3], GraphView(MV1_ModuleStateGet().toonDefault));
    const std::vector<uint32_t> toon = Texels(s.views[3]);
    ASSERT_GE(toon.size(), 256u);
    // Columns 0, 64, 128, 192 of the first row: 00, 55, AA, FF in each channel.
    const uint32_t greys[4] = {0x00, 0x55, 0xAA, 0xFF};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(toon[size_t(64 * i)] & 0xFFFFFFu, greys[i] * 0x010101u) << i;
    EXPECT_EQ(s.views[4], s.views[3]) << "the specular gradation takes the same default";
    ASSERT_NE(MV1_D3D11_TexNoneTextureGet(1), nullptr);
    EXPECT_EQ(Texels(MV1_D3D11_TexNoneTextureGet(1))[0] & 0xFFFFFFu, 0u) << "black";

    const HANDLE_ID graph = d3d11_layer_test::SolidGraph(4, 4, 0x123456);
    ASSERT_GT(graph, 0);
    MODEL_BASE_TEXTURE baseTexture{};
    baseTexture.graph = graph;
    baseTexture.alphaGraph = -1;
    baseTexture.hasImage = 1;
    MODEL_TEXTURE texture{};
    texture.baseData = &baseTexture;
    texture.addressU = D3D11_TEXTURE_ADDRESS_WRAP;
    texture.addressV = D3D11_TEXTURE_ADDRESS_MIRROR;
    texture.filterMode = 1;
    texture.scaleU = texture.scaleV = 1.0f;
    model_->base_->textureCount = 1;
    model->textures = &texture;
    model_->materials_[0].diffuseTextureCount = 1;
    model_->materials_[0].diffuseTextures[0] = 0;
    MV1_D3D11_MeshTexturesSet(mesh);
    EXPECT_EQ(s.views[0], GraphView(graph));
    EXPECT_EQ(s.samplers[0].AddressU, D3D11_TEXTURE_ADDRESS_WRAP);
    EXPECT_EQ(s.samplers[0].AddressV, D3D11_TEXTURE_ADDRESS_MIRROR);
    EXPECT_EQ(s.samplers[0].AddressW, D3D11_TEXTURE_ADDRESS_CLAMP);
    EXPECT_EQ(s.samplers[0].Filter, D3D11_FILTER_MIN_MAG_MIP_LINEAR);
    model->textures = nullptr;
    model_->base_->textureCount = 0;
    ID3D11ShaderResourceView* none[1] = {};
    D3D11Gfx_StateShaderResourcesSet(0, 1, none);
    EXPECT_EQ(GraphDelete(graph), 0);
}

// With the module's user-shader flag the front end's shader textures replace the mesh's slots,
// sampled by its addressing and draw mode, and its user shaders stand for the model's: when
// binding one fails, the model's own are made instead (here: a special material, whose pixel
// shader does not exist, which is logged).
TEST_F(D3D11ModelLayerTest, UserShaderModeTakesTheFrontEndsTexturesAndShaders) {
    model_ = std::make_unique<TestModel>(std::vector<ListPlan>{ListPlan{}}, 0);
    MODEL_REC* model = model_->ModelMake();
    ASSERT_NE(model, nullptr);
    MODEL_MESH* mesh = &model_->modelMeshes_[0];
    const SHADER_BIND_STATE savedBinds = ShaderBindStateGet();
    const DRAW_SETTINGS savedSettings = DrawSettingsGet();
    MV1_ModuleStateGet().useUserShader = 1;
    const HANDLE_ID graph = d3d11_layer_test::SolidGraph(4, 4, 0x654321);
    ASSERT_GT(graph, 0);
    ShaderBindStateGet().textures[12] = graph;
    DrawSettingsGet().textureAddressU[12] = D3D11_TEXTURE_ADDRESS_MIRROR;
    DrawSettingsGet().textureAddressV[12] = D3D11_TEXTURE_ADDRESS_WRAP;
    DrawSettingsGet().textureAddressW[12] = D3D11_TEXTURE_ADDRESS_CLAMP;
    DrawSettingsGet().drawMode = 2;
    MV1_D3D11_MeshTexturesSet(mesh);
    const D3D11DeviceState& s = D3D11DeviceStateGet();
    EXPECT_EQ(s.views[12], GraphView(graph));
    EXPECT_EQ(s.samplers[12].AddressU, D3D11_TEXTURE_ADDRESS_MIRROR);
    EXPECT_EQ(s.samplers[12].AddressV, D3D11_TEXTURE_ADDRESS_WRAP);
    EXPECT_EQ(s.samplers[12].Filter, D3D11_FILTER_ANISOTROPIC);

    // No user shader set: nothing fails, the model's shaders are not looked for.
    ShaderBindStateGet().vertexShader = ShaderBindStateGet().pixelShader = 0;
    const size_t logged = folder_.ReadLog().size();
    EXPECT_EQ(MV1_D3D11_ShaderSetup(mesh, 0, 0), 1);
    EXPECT_EQ(folder_.ReadLog().size(), logged);
    // A pixel shader handle that names nothing fails: the model's own, which the code lacks (a
    // second texture of a blend kind no shader knows).
    ShaderBindStateGet().pixelShader = HandleMake(kHandleTypeShader, 1, 3);
    model_->materials_[0].diffuseTextureCount = 2;
    model_->materials_[0].diffuseTextureBlendType[1] = 99;
    EXPECT_EQ(MV1_D3D11_ShaderSetup(mesh, 0, 0), 0);
    EXPECT_NE(folder_.ReadLog().find("MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました"),
              std::string::npos);

    MV1_ModuleStateGet().useUserShader = 0;
    ShaderBindStateGet() = savedBinds;
    DrawSettingsGet() = savedSettings;
    ID3D11ShaderResourceView* none[kShaderTextureSlots] = {};
    D3D11Gfx_StateShaderResourcesSet(0, kShaderTextureSlots, none);
    EXPECT_EQ(GraphDelete(graph), 0);
}

// A model draw goes through the front end's 3D set-up: with the set-up already done it hands
// nothing over; otherwise the pending transforms go to the device first. Either way it leaves
// the world and the transform set for the 2D path to load again.
TEST_F(D3D11ModelLayerTest, DrawBeginHandsThePendingTransformsOver) {
    model_ = std::make_unique<TestModel>(std::vector<ListPlan>{ListPlan{}}, 0);
    MODEL_REC* model = model_->ModelMake();
    ASSERT_NE(model, nullptr);
    TRANSFORM_STATE& t = TransformStateGet();
    const MAT4F savedView = t.viewF;
    MatrixIdentityF(&t.viewF);
    t.viewF.m[3][0] = 2.0f, t.viewF.m[3][1] = -3.0f, t.viewF.m[3][2] = 5.0f;
    t.viewSynced = 0;
    DrawSettingsGet().setup3D = 1;
    EXPECT_EQ(MV1_D3D11_DrawBegin(model), 0);
    EXPECT_EQ(t.viewSynced, 0) << "the set-up was done";
    EXPECT_EQ(DrawSettingsGet().setup3D, 0);
    EXPECT_EQ(MV1_D3D11_DrawEnd(), 0);
    EXPECT_EQ(MV1_D3D11_DrawBegin(model), 0);
    EXPECT_EQ(t.viewSynced, 1);
    EXPECT_EQ(t.projectionSynced, 1);
    EXPECT_EQ(t.worldSynced, 0);
    EXPECT_EQ(DrawSettingsGet().setup3D, 0);
    // The view's rows in the base vertex constants: its translation in their fourth column.
    const auto* rows =
        reinterpret_cast<const float*>(static_cast<const uint8_t*>(D3D11StandardConstantsGet().baseVS->data) + 128);
    EXPECT_EQ(rows[3], 2.0f);
    EXPECT_EQ(rows[7], -3.0f);
    EXPECT_EQ(rows[11], 5.0f);
    EXPECT_EQ(MV1_D3D11_DrawEnd(), 0);
    t.viewF = savedView;
    t.viewSynced = 0;
}

// ---- drawn pixels --------------------------------------------------------------------------

struct Point {
    float x, y;
};

// Clip space to the screen's pixels (the projection and view are identity).
Point ScreenOf(float x, float y) {
    return {(x + 1.0f) * 0.5f * float(d3d11_layer_test::kSize), (1.0f - y) * 0.5f * float(d3d11_layer_test::kSize)};
}

// The barycentric weights of pixel (x, y)'s centre in triangle t, and its distance in pixels
// from the nearest edge (negative outside).
float EdgeDistance(const Point t[3], int x, int y, float weights[3]) {
    const float px = float(x) + 0.5f, py = float(y) + 0.5f;
    const float area = (t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[2].x - t[0].x) * (t[1].y - t[0].y);
    float nearest = 1e9f;
    for (int i = 0; i < 3; ++i) {
        const Point& a = t[(i + 1) % 3];
        const Point& b = t[(i + 2) % 3];
        weights[i] = ((b.x - a.x) * (py - a.y) - (px - a.x) * (b.y - a.y)) / area;
        const float length = std::hypot(b.x - a.x, b.y - a.y);
        nearest = std::min(nearest, weights[i] * std::fabs(area) / length);
    }
    return nearest;
}

uint32_t Channel(uint32_t rgb, int shift) {
    return rgb >> shift & 0xFF;
}

// A graph one texel high with the given ARGB texels.
HANDLE_ID RowGraph(const std::vector<uint32_t>& texels) {
    return d3d11_layer_test::PixelGraph(int(texels.size()), 1, texels);
}

// Screen pixels that differ from the wanted colour by more than 2 in a channel; the first three
// described.
struct Mismatches {
    int count = 0;
    std::string first;
    void Check(uint32_t got, uint32_t want, int x, int y) {
        got &= 0xFFFFFF;
        if (d3d11_layer_test::Close(got, want, 2) || ++count > 3) return;
        char text[80];
        snprintf(text, sizeof text, " (%d, %d): %06x, want %06x", x, y, got, want);
        first += text;
    }
};

struct LightingKept {
    int32_t saved = LightStateGet().lightingDisabled;
    ~LightingKept() { LightStateGet().lightingDisabled = saved; }
};

// Bone 0 moves by (0.3, 0.1); bone 1 turns a quarter about z and halves x and y.
struct TwoBones {
    MAT3X4 bones[2] = {};
    MAT3X4* pointers[2] = {&bones[0], &bones[1]};
    TwoBones(const TwoBones&) = delete;  // the pointers point into this one
    TwoBones& operator=(const TwoBones&) = delete;
    TwoBones() {
        for (MAT3X4& b : bones)
            for (int r = 0; r < 3; ++r) b.f.m[r][r] = 1.0f;
        bones[0].f.m[0][3] = 0.3f, bones[0].f.m[1][3] = 0.1f;
        bones[1].f.m[0][0] = bones[1].f.m[1][1] = 0.0f;
        bones[1].f.m[0][1] = -0.5f, bones[1].f.m[1][0] = 0.5f;
    }
};

// The frame moved by (0.2, 0.1) with the two bones, the buffers made, and the view and
// projection identity, so clip space is the screen's.
void FramePlace(TestModel& t, TwoBones& bones) {
    t.modelFrame_.localWorldMatrix.f.m[0][3] = 0.2f;
    t.modelFrame_.localWorldMatrix.f.m[1][3] = 0.1f;
    t.modelFrame_.boneMatrixCount = 2;
    t.modelFrame_.boneMatrices = bones.pointers;
    ASSERT_EQ(MV1_BaseBuffersCreateAll(0), 0);
    MAT4F identity{};
    for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
    ASSERT_EQ(D3D11Gfx_StateViewMatrixSet(&identity), 0);
    ASSERT_EQ(D3D11Gfx_StateProjectionMatrixSet(&identity), 0);
}

float Dot3(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
void Normalize3(float v[3]) {
    const float length = std::sqrt(Dot3(v, v));
    for (int i = 0; i < 3; ++i) v[i] /= length;
}

// The sums of the fixed-function light equations at a view-space position and unit normal with
// a local viewer: diffuse light, specular light, and each light's ambient part times the
// material's ambient.
struct LightSums {
    float diffuse[3] = {}, specular[3] = {}, ambient[3] = {};
    // Light `l` added; `shadowed` takes its diffuse and specular parts, not its ambient one.
    void Add(const LIGHT_PARAMS& l, const float materialAmbient[3], const float at[3], const float n[3], float power,
             bool shadowed) {
        float toLight[3], attenuation = 1.0f;
        if (l.type == kLightTypeDirectional) {
            for (int i = 0; i < 3; ++i) toLight[i] = -l.direction[i];
        } else {
            for (int i = 0; i < 3; ++i) toLight[i] = l.position[i] - at[i];
            const float squared = Dot3(toLight, toLight), distance = std::sqrt(squared);
            attenuation = squared <= l.range * l.range
                              ? 1.0f / (l.attenuation[0] + l.attenuation[1] * distance + l.attenuation[2] * squared)
                              : 0.0f;
            if (l.type == kLightTypeSpot) {
                float axis[3] = {l.direction[0], l.direction[1], l.direction[2]};
                Normalize3(axis);
                const float rho = -Dot3(axis, toLight) / distance;
                const float outer = std::cos(l.phi * 0.5f), inner = std::cos(l.theta * 0.5f);
                const float x = std::clamp((rho - outer) / (inner - outer), 0.0f, 1.0f);
                attenuation *= x > 0.0f ? std::pow(x, l.falloff) : 0.0f;
            }
        }
        Normalize3(toLight);
        for (int ch = 0; ch < 3; ++ch) ambient[ch] += l.ambient[ch] * materialAmbient[ch] * attenuation;
        if (shadowed) attenuation = 0.0f;
        const float nl = std::max(Dot3(n, toLight), 0.0f);
        float half[3];
        const float eye = std::sqrt(Dot3(at, at));
        for (int i = 0; i < 3; ++i) half[i] = toLight[i] - at[i] / eye;
        Normalize3(half);
        const float highlight = nl > 0.0f ? std::pow(std::max(Dot3(n, half), 0.0f), power) : 0.0f;
        for (int ch = 0; ch < 3; ++ch) {
            diffuse[ch] += l.diffuse[ch] * nl * attenuation;
            specular[ch] += l.specular[ch] * highlight * attenuation;
        }
    }
};

// Model textures of graphs, clamped, at their own scale.
struct ModelTextures {
    std::vector<MODEL_BASE_TEXTURE> bases;
    std::vector<MODEL_TEXTURE> textures;
    ModelTextures(const ModelTextures&) = delete;  // the textures point into the bases
    ModelTextures& operator=(const ModelTextures&) = delete;
    explicit ModelTextures(const std::vector<HANDLE_ID>& graphs) : bases(graphs.size()), textures(graphs.size()) {
        for (size_t i = 0; i < graphs.size(); ++i) {
            bases[i].graph = graphs[i];
            bases[i].alphaGraph = -1;
            bases[i].hasImage = 1;
            textures[i].baseData = &bases[i];
            textures[i].addressU = textures[i].addressV = D3D11_TEXTURE_ADDRESS_CLAMP;
            textures[i].scaleU = textures[i].scaleV = 1.0f;
        }
    }
};

// A shadow map in use in slot 0 whose clip space is the screen's, cleared to `depth` (1 behind
// everything, 0 in front), no bias.
void ShadowMapPut(float depth, HANDLE_ID* map) {
    *map = HandleAdd(kHandleTypeShadowMap, 0, -1);
    SHADOWMAP_RECORD* r = ShadowMapRecordGet(*map, 0);
    ASSERT_NE(r, nullptr);
    r->width = r->height = 16;
    r->bitDepth = 32;
    r->params[0] = r->params[2] = 0.0f;
    for (int i = 0; i < 4; ++i) r->lightViewProjection.m[i][i] = 1.0f;
    ASSERT_EQ(D3D11Gfx_ShadowMapCreate(r, 0), 0);
    const FLOAT clear[4] = {depth, depth, depth, depth};
    D3D11Api_ClearRenderTargetView(D3D11Gfx_ShadowMapObjectsGet(r)->target, clear);
    ASSERT_EQ(ShadowMapUseSet(0, *map), 0);
}

// Lights made for one case, deleted with it.
struct CaseLights {
    std::vector<HANDLE_ID> handles;
    CaseLights() = default;
    CaseLights(const CaseLights&) = delete;
    CaseLights& operator=(const CaseLights&) = delete;
    ~CaseLights() {
        for (const HANDLE_ID handle : handles) LightHandleDelete(handle);
    }
};

// One triangle of a model drawn through the module: rigid by its frame's matrix, or skinned by
// two bones with known weights; its texels times the vertex colour (unlit) or the colours the
// front end's lights give the material (lit per vertex by one directional light; per pixel by
// four or six lights of every type, from a normal map where there is one), the specular colour
// times the specular map's texel, the second texture over them, the fog, the add colour, the
// alpha test, the mesh's opacity through the alpha blend, and a shadow map in use taking the
// first three lights' diffuse and specular parts. Toon materials with the lighting off stand in
// full light: type 1 the texel through the top of its diffuse gradation plus the bottom of its
// specular one, type 2 the texel times the vertex colour through the top of its diffuse
// gradation. Special materials (types 3-8) draw unlit whatever the lighting. The oracle places
// the corners by the matrices and weights with the normals, tangents and binormals skinned the
// same way, lights them by the fixed-function equations at the corners (per vertex) or at each
// pixel (per pixel), and colours each pixel by its barycentric weights; pixels within a pixel of
// an edge or of the texture's seam are left out.
TEST_F(D3D11ModelLayerTest, TrianglesDrawWhereTheirMatricesPutThem) {
    const LightingKept lightingKept;
    // Texels: the left half of the texture and its right half; the normal map's (a tilt) and the
    // specular map's single texels.
    const uint32_t left = 0xC86432, right = 0x28DC78, second = 0x80FF40, fogColour = 0x406080;
    const uint32_t normalTexel = 0xC060D8, specularTexel = 0x80C040;
    // Gradations whose ends differ from each other and from white: full light reads the top of
    // the diffuse one (type 2's own) and the bottom of the specular one (type 1's own).
    const uint32_t gradationTop = 0xA0C0E0, shineBottom = 0x302010;
    // Type 1's diffuse gradation is the module's default toon texture (index -1): its top as the
    // device holds it.
    ID3D11ShaderResourceView* toonDefault = GraphView(MV1_ToonTextureDefaultGet(-1));
    ASSERT_NE(toonDefault, nullptr);
    const uint32_t defaultTop = Texels(toonDefault).back() & 0xFFFFFF;
    // Textures 0 the diffuse one, 1 the second, 2 the normal map, 3 the specular map, 4 and 5 the
    // diffuse and the specular gradation.
    constexpr int kTextures = 6;
    const HANDLE_ID graphs[kTextures] = {RowGraph({0xFF000000u | left, 0xFF000000u | right}),
                                         d3d11_layer_test::SolidGraph(2, 2, second),
                                         d3d11_layer_test::SolidGraph(2, 2, normalTexel),
                                         d3d11_layer_test::SolidGraph(2, 2, specularTexel),
                                         RowGraph({0xFF000000u, 0xFF808080u, 0xFF000000u | gradationTop}),
                                         RowGraph({0xFF000000u | shineBottom, 0xFFFFFFFFu, 0xFFFFFFFFu})};
    for (const HANDLE_ID g : graphs) ASSERT_GT(g, 0);
    ModelTextures textures(std::vector<HANDLE_ID>(graphs, graphs + kTextures));

    // The triangle in its model space, corners with texture coordinates (0, 0), (1, 0), (0, 1).
    const float corners[3][3] = {{-0.6f, -0.5f, 0.5f}, {0.4f, -0.5f, 0.5f}, {-0.6f, 0.5f, 0.5f}};
    const float uvs[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    const uint32_t diffuse = 0xFF80FF40;  // the vertex colour, ARGB
    TwoBones twoBones;
    const MAT3X4* bones = twoBones.bones;
    // Lit: every corner's normal, tangent and binormal; the front end's default light (made
    // directional) and the further lights, behind the triangle as the normal faces away from
    // the eye; the material's colours.
    const float normal[3] = {0.8f, 0.0f, 0.6f}, tangent[3] = {0.6f, 0.0f, -0.8f}, binormal[3] = {0.0f, 1.0f, 0.0f};
    LIGHT_RECORD* light = LightRecordGet(GraphicsStateGet().defaultLight);
    ASSERT_NE(light, nullptr);
    LIGHT_PARAMS& l = light->params;
    l.type = kLightTypeDirectional;
    const float lightColours[2][3] = {{0.8f, 0.6f, 0.4f}, {0.2f, 0.2f, 0.2f}};  // diffuse, ambient
    std::memcpy(l.diffuse, lightColours[0], sizeof lightColours[0]);
    std::memcpy(l.ambient, lightColours[1], sizeof lightColours[1]);
    const auto further = [](int type, std::vector<float> at, std::vector<float> direction, std::vector<float> colour,
                            float range, std::vector<float> attenuation) {
        LIGHT_PARAMS p{};
        p.type = type;
        for (int i = 0; i < 3; ++i) {
            p.position[i] = at[size_t(i)], p.direction[i] = direction[size_t(i)];
            p.diffuse[i] = colour[size_t(i)], p.specular[i] = colour[size_t(2 - i)], p.ambient[i] = 0.1f * colour[0];
            p.attenuation[i] = attenuation[size_t(i)];
        }
        p.range = range;
        p.falloff = 1.0f;
        p.theta = 1.0f, p.phi = 1.6f;
        return p;
    };
    // In the order they are made: a directional light, a spot light whose cone's edge crosses
    // the triangle, a point light, a directional light, a point light whose range ends inside it.
    const LIGHT_PARAMS furtherLights[5] = {
        further(kLightTypeDirectional, {0, 0, 0}, {-0.2f, 0.3f, -1.0f}, {0.1f, 0.15f, 0.2f}, 0, {0, 0, 0}),
        further(kLightTypeSpot, {-0.1f, 0.0f, 1.5f}, {0.0f, 0.0f, -1.0f}, {0.2f, 0.1f, 0.15f}, 10, {1, 0.5f, 0}),
        further(kLightTypePoint, {0.3f, -0.2f, 1.2f}, {0, 0, 0}, {0.3f, 0.2f, 0.1f}, 10, {0.5f, 0.5f, 0.2f}),
        further(kLightTypeDirectional, {0, 0, 0}, {0.6f, -0.1f, -0.8f}, {0.05f, 0.1f, 0.05f}, 0, {0, 0, 0}),
        further(kLightTypePoint, {-0.5f, 0.4f, 0.9f}, {0, 0, 0}, {0.2f, 0.2f, 0.3f}, 0.8f, {1, 0, 0}),
    };
    const float materialDiffuse[3] = {0.9f, 0.7f, 0.5f}, materialAmbient[3] = {0.2f, 0.3f, 0.4f},
                emissive[3] = {0.05f, 0.0f, 0.1f}, materialSpecular[3] = {0.9f, 0.8f, 0.7f}, power = 6.0f;

    struct Case {
        const char* name;
        int kind, bump, fog;
        float weights[8];  // per bone entry; entry k names bone (corner + k) % 2
        int addRed;
        int second;    // the second texture's blend kind + 1, 0 without
        bool discard;  // the alpha test (less than 128) drops every pixel
        bool lit;
        bool halfOpaque;        // the mesh's opacity 0.5, blended by its alpha
        int shadow;             // a shadow map in use: 1 whose depth lies behind everything, 2 in front
        int type = 0;           // the material's type: 1 and 2 toon, 3-8 special
        int toonP = 0;          // toon type 1's first mode word is 2
        int lights = 1;         // lit: 1, or 4 and 6 (lit per pixel)
        bool specular = false;  // a specular material with a specular map, the default light's highlight on it
        // The model's premultiplied flag: its colour takes the mesh's opacity, blended through the
        // premultiplied row, so with opaque texels it lands as the straight blend does.
        bool premultiplied = false;
    } cases[] = {
        // clang-format off
        {"rigid", 0, 0, 0, {}, 0, 0, false, false, false, 0},
        {"rigid, fog and add colour", 0, 0, 3, {}, 40, 0, false, false, false, 0},
        {"four bones", 1, 0, 0, {0.75f, 0.25f}, 0, 0, false, false, false, 0},
        {"eight bones, normal maps", 2, 1, 0, {0.5f, 0.25f, 0, 0, 0.125f, 0.125f}, 0, 0, false, false, false, 0},
        {"rigid, second texture multiplied", 0, 0, 0, {}, 0, 3, false, false, false, 0},
        {"rigid, alpha test", 0, 0, 0, {}, 0, 0, true, false, false, 0},
        {"rigid, half opaque", 0, 0, 0, {}, 0, 0, false, false, true, 0},
        {"lit, rigid", 0, 0, 0, {}, 0, 0, false, true, false, 0},
        {"lit, four bones, fog", 1, 0, 3, {0.75f, 0.25f}, 0, 0, false, true, false, 0},
        {"lit, eight bones, second added", 2, 0, 0, {0.5f, 0.25f, 0, 0, 0.125f, 0.125f}, 0, 2, false, true, false, 0},
        {"lit, four bones, shadow map behind", 1, 0, 0, {0.75f, 0.25f}, 0, 0, false, true, false, 1},
        {"lit, rigid, in the shadow", 0, 0, 0, {}, 0, 0, false, true, false, 2},
        {"lit, four bones, in the shadow", 1, 0, 0, {0.75f, 0.25f}, 0, 0, false, true, false, 2},
        {"toon 1, rigid", 0, 0, 0, {}, 0, 0, false, false, false, 0, 1, 0},
        {"toon 1 mode 2, four bones, fog and add colour", 1, 0, 3, {0.75f, 0.25f}, 40, 0, false, false, false, 0, 1, 1},
        {"toon 2, 8 bones, bumps", 2, 1, 0, {0.5f, 0.25f, 0, 0, 0.125f, 0.125f}, 0, 0, false, false, false, 0, 2, 0},
        {"toon 2, half opaque", 0, 0, 0, {}, 0, 0, false, false, true, 0, 2, 0},
        {"toon 1, alpha test", 0, 0, 0, {}, 0, 0, true, false, false, 0, 1, 0},
        {"toon 2, alpha test", 0, 0, 0, {}, 0, 0, true, false, false, 0, 2, 0},
        {"special type 3, four bones", 1, 0, 0, {0.75f, 0.25f}, 40, 0, false, false, false, 0, 3, 0},
        {"special type 8, lighting on", 0, 0, 0, {}, 0, 0, false, true, false, 0, 8, 0},
        {"special type 5, alpha test", 0, 0, 0, {}, 0, 0, true, false, false, 0, 5, 0},
        {"lit, rigid, specular map", 0, 0, 0, {}, 0, 0, false, true, false, 0, 0, 0, 1, true},
        {"lit, four bones, specular map in the shadow", 1, 0, 0, {0.75f, 0.25f}, 0, 0, false, true, false, 2, 0, 0, 1, true},
        {"per pixel, rigid", 0, 0, 0, {}, 0, 0, false, true, false, 0, 0, 0, 4},
        {"per pixel, four bones, fog, add colour", 1, 0, 3, {0.75f, 0.25f}, 40, 0, false, true, false, 0, 0, 0, 4},
        {"per pixel, 8 bones, bump", 2, 1, 0, {0.5f, 0.25f, 0, 0, 0.125f, 0.125f}, 0, 0, false, true, false, 0, 0, 0, 4},
        {"per pixel, rigid, normal map, specular map", 0, 1, 0, {}, 0, 0, false, true, false, 0, 0, 0, 4, true},
        {"per pixel, four bones, specular map", 1, 0, 0, {0.75f, 0.25f}, 0, 0, false, true, false, 0, 0, 0, 4, true},
        {"per pixel, shadow map behind", 0, 0, 0, {}, 0, 0, false, true, false, 1, 0, 0, 4, true},
        {"per pixel, 4 bones, normal map, shadowed", 1, 1, 0, {0.75f, 0.25f}, 0, 0, false, true, false, 2, 0, 0, 4, true},
        {"per pixel, 8 bones, times 2nd", 2, 0, 0, {0.5f, 0.25f, 0, 0, 0.125f, 0.125f}, 0, 3, false, true, false, 0, 0, 0, 4},
        {"per pixel, six lights", 0, 0, 0, {}, 0, 0, false, true, false, 0, 0, 0, 6, true},
        {"6 lights, 4 bones, bump, shadow, half opaque", 1, 1, 0, {0.75f, 0.25f}, 0, 0, false, true, true, 2, 0, 0, 6, true},
        {"rigid, half opaque, premultiplied", 0, 0, 0, {}, 0, 0, false, false, true, 0, 0, 0, 1, false, true},
        {"per pixel, half opaque, premultiplied", 0, 0, 0, {}, 0, 0, false, true, true, 0, 0, 0, 4, true, true},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(TriangleModel(c.kind, c.bump, corners, c.weights), nullptr);
        TestModel& t = *model_;
        for (int i = 0; i < 3; ++i) {
            t.vertices_[0][size_t(i)].diffuse = diffuse;
            std::memcpy(t.vertices_[0][size_t(i)].uv[0], uvs[i], sizeof uvs[i]);
            std::memcpy(t.normals_[size_t(i)].normal, normal, sizeof normal);
            std::memcpy(t.normals_[size_t(i)].tangent, tangent, sizeof tangent);
            std::memcpy(t.normals_[size_t(i)].binormal, binormal, sizeof binormal);
        }
        t.meshes_[0].useVertexDiffuse = c.lit ? 0 : 1;
        t.baseMaterials_[0].normalMaps[0] = 2;
        LightStateGet().lightingDisabled = c.lit ? 0 : 1;
        t.baseMaterials_[0].type = c.type;
        // The default light's highlight falls on the triangle in the specular cases.
        const float towards[2][3] = {{-1.0f, 0.4f, -0.3f}, {-0.45f, 0.05f, -0.9f}};
        std::memcpy(l.direction, towards[c.specular], sizeof l.direction);
        for (int ch = 0; ch < 3; ++ch) l.specular[ch] = c.specular ? 0.6f + 0.1f * float(ch) : 0.0f;
        light->changed = 1;
        LightStateGet().lightsChanged = 1;
        CaseLights caseLights;
        for (int i = 0; i < c.lights - 1; ++i) {
            const HANDLE_ID handle = LightHandleCreate();
            ASSERT_GT(handle, 0);
            caseLights.handles.push_back(handle);
            LightRecordGet(handle)->params = furtherLights[i];
        }
        t.base_->textureCount = kTextures;
        MODEL_REC* model = t.ModelMake();
        ASSERT_NE(model, nullptr);
        t.DrawReady();
        model->textures = textures.textures.data();
        model->premultipliedAlpha = c.premultiplied ? 1 : 0;
        MODEL_MODEL_MATERIAL& m = t.materials_[0];
        m.diffuseTextureCount = c.second ? 2 : 1;
        m.diffuseTextures[0] = 0;
        m.diffuseTextures[1] = 1;
        m.diffuseTextureBlendType[1] = c.second - 1;
        m.diffuseGradTexture = c.type == 2 ? 4 : -1;
        m.specularGradTexture = c.type == 1 ? 5 : -1;
        m.diffuseGradBlendType = c.toonP ? 2 : 0;
        m.specularMapCount = c.specular ? 1 : 0;
        m.specularMaps[0] = 3;
        m.addColor[0] = c.addRed;
        m.alphaTestEnable = c.discard ? 1 : 0;
        m.alphaFunc = D3D11_COMPARISON_LESS;
        m.alphaRef = 128;
        m.blendMode = c.halfOpaque ? 1 : 0;
        t.modelMeshes_[0].drawStateAccumulated.opacity = c.halfOpaque ? 0.5f : 1.0f;
        for (int ch = 0; ch < 3; ++ch) {
            m.diffuse[ch] = materialDiffuse[ch], m.ambient[ch] = materialAmbient[ch], m.emissive[ch] = emissive[ch];
            m.specular[ch] = c.specular ? materialSpecular[ch] : 0.0f;
        }
        m.power = power;
        ASSERT_NO_FATAL_FAILURE(FramePlace(t, twoBones));
        ASSERT_EQ(FogEnableSet(c.fog ? 1 : 0), 0);  // the model draw takes it from the front end
        ASSERT_EQ(D3D11Gfx_StateFogModeSet(c.fog), 0);
        ASSERT_EQ(D3D11Gfx_StateFogColorSet(fogColour), 0);
        ASSERT_EQ(D3D11Gfx_StateFogStartEndSet(0.0f, 1.0f), 0);
        HANDLE_ID map = 0;
        if (c.shadow) {
            ASSERT_NO_FATAL_FAILURE(ShadowMapPut(c.shadow == 1 ? 1.0f : 0.0f, &map));
        }
        // The gradation slots as an earlier draw may leave them: wrapping, point sampled, so
        // a gradation read at its end comes from the other end unless the mesh sets them.
        for (int slot : {3, 4}) {
            ASSERT_EQ(D3D11Gfx_StateTextureAddressUSet(D3D11_TEXTURE_ADDRESS_WRAP, slot), 0);
            ASSERT_EQ(D3D11Gfx_StateTextureAddressVSet(D3D11_TEXTURE_ADDRESS_WRAP, slot), 0);
            ASSERT_EQ(D3D11Gfx_StateSamplerFilterSet(D3D11_FILTER_MIN_MAG_MIP_POINT, slot), 0);
        }
        const std::vector<uint32_t> before = d3d11_layer_test::ScreenPixels();
        ASSERT_EQ(MV1_ModelDraw(model), 0);
        const std::vector<uint32_t> after = d3d11_layer_test::ScreenPixels();
        if (c.shadow) {
            ASSERT_EQ(ShadowMapUseSet(0, 0), 0);
            EXPECT_EQ(HandleDelete(map, 0, 0), 0);
        }
        ASSERT_EQ(FogEnableSet(0), 0);
        // Special materials draw unlit whatever the lighting; toon ones stand in full light here.
        const bool shaded = c.lit && c.type == 0;
        const bool perPixel = shaded && c.lights > 3;
        if (perPixel) {
            // Four lights or more are lit per pixel: the per-pixel pair of these keys is bound.
            const int s = c.shadow ? 1 : 0;
            const int vertex = c.fog + 4 * (c.bump + 2 * (c.kind + 3 * s));
            const int pixel = 2 * (c.lights - 1 + 6 * (c.bump + 2 * (c.second + 5 * s)));
            const D3D11ModelShaders& shaders = D3D11ModelShadersGet();
            const D3D11DeviceState& device = D3D11DeviceStateGet();
            EXPECT_EQ(device.vertexShader,
                      shaders.vertex[D3D11Gfx_ModelCodeRunFirst(kMV1D3D11PerPixelVertex) + vertex]);
            EXPECT_EQ(device.pixelShader, shaders.pixel[D3D11Gfx_ModelCodeRunFirst(kMV1D3D11PerPixelPixel) + pixel]);
            EXPECT_NE(device.pixelShader, nullptr);
        }

        // Where the corners land and where their normals, tangents and binormals point: by the
        // frame's matrix (a translation), or by the weighted bones.
        Point screen[3];
        float at[3][3], axes[3][3][3];  // [corner][normal, tangent, binormal][x, y, z]
        const float* directions[3] = {normal, tangent, binormal};
        for (int i = 0; i < 3; ++i) {
            for (int r = 0; r < 3; ++r) {
                at[i][r] = c.kind ? 0.0f : corners[i][r] + (r == 0 ? 0.2f : r == 1 ? 0.1f : 0.0f);
                for (int a = 0; a < 3; ++a) axes[i][a][r] = c.kind ? 0.0f : directions[a][r];
            }
            for (int k = 0; k < 8 && c.kind; ++k)
                for (int r = 0; r < 3; ++r) {
                    const MAT3X4F& b = bones[(i + k) % 2].f;
                    for (int a = 0; a < 3; ++a) axes[i][a][r] += c.weights[k] * Dot3(b.m[r], directions[a]);
                    at[i][r] += c.weights[k] * (Dot3(b.m[r], corners[i]) + b.m[r][3]);
                }
            screen[i] = ScreenOf(at[i][0], at[i][1]);
        }
        // The lights as the front end placed them on the device; the shadow map takes the
        // first three.
        std::vector<std::pair<const LIGHT_PARAMS*, bool>> lit;
        lit.emplace_back(&l, c.shadow == 2 && light->deviceIndex < 3);
        for (const HANDLE_ID handle : caseLights.handles) {
            const LIGHT_RECORD* r = LightRecordGet(handle);
            lit.emplace_back(&r->params, c.shadow == 2 && r->deviceIndex < 3);
        }
        // The lit diffuse and specular colours at a point with a normal (not of unit length).
        const float* global = D3D11LightingStateGet().globalAmbient;
        const auto lightAt = [&](const float point[3], const float n[3], float out[2][3]) {
            float unit[3] = {n[0], n[1], n[2]};
            Normalize3(unit);
            LightSums sums;
            for (const auto& [params, shadowed] : lit) sums.Add(*params, materialAmbient, point, unit, power, shadowed);
            for (int ch = 0; ch < 3; ++ch) {
                out[0][ch] = std::min(1.0f, materialDiffuse[ch] * sums.diffuse[ch] + sums.ambient[ch] +
                                                materialAmbient[ch] * global[ch] + emissive[ch]);
                out[1][ch] = c.specular ? std::min(1.0f, materialSpecular[ch] * sums.specular[ch]) : 0.0f;
            }
        };
        float colours[3][2][3] = {};  // per corner: diffuse, specular
        for (int i = 0; i < 3; ++i) {
            if (shaded)
                lightAt(at[i], axes[i][0], colours[i]);
            else
                for (int ch = 0; ch < 3; ++ch)
                    colours[i][0][ch] = c.type == 1 ? 1.0f
                                        : c.lit     ? materialDiffuse[ch]
                                                    : float(Channel(diffuse, 16 - 8 * ch)) / 255.0f;
        }
        // Full light: the gradations' ends.
        const uint32_t top = c.type == 1 ? defaultTop : c.type == 2 ? gradationTop : 0xFFFFFF;
        const uint32_t shine = c.type == 1 ? shineBottom : 0;
        // The normal map's texel as a tangent-space normal.
        float tilt[3];
        for (int a = 0; a < 3; ++a) tilt[a] = float(Channel(normalTexel, 16 - 8 * a)) / 255.0f * 2.0f - 1.0f;
        // Per pixel: lit at the interpolated position and normal (from the normal map: the tilt
        // along the interpolated unit tangent, binormal and normal).
        const auto pixelColours = [&](const float w[3], float out[2][3]) {
            if (!perPixel) {
                for (int k = 0; k < 2; ++k)
                    for (int ch = 0; ch < 3; ++ch)
                        out[k][ch] = w[0] * colours[0][k][ch] + w[1] * colours[1][k][ch] + w[2] * colours[2][k][ch];
                return;
            }
            float point[3], frame[3][3], n[3] = {};
            for (int r = 0; r < 3; ++r) {
                point[r] = w[0] * at[0][r] + w[1] * at[1][r] + w[2] * at[2][r];
                for (int a = 0; a < 3; ++a)
                    frame[a][r] = w[0] * axes[0][a][r] + w[1] * axes[1][a][r] + w[2] * axes[2][a][r];
            }
            for (float* axis : frame) Normalize3(axis);
            for (int r = 0; r < 3; ++r)
                n[r] = c.bump ? tilt[0] * frame[1][r] + tilt[1] * frame[2][r] + tilt[2] * frame[0][r] : frame[0][r];
            lightAt(point, n, out);
        };
        // Linear fog from 0 to 1 at the depth 0.5: half the fog colour.
        const float fog = c.fog ? 0.5f : 1.0f;
        int inside = 0, checked = 0;
        Mismatches wrong;
        for (int y = 0; y < d3d11_layer_test::kSize; ++y)
            for (int x = 0; x < d3d11_layer_test::kSize; ++x) {
                float w[3];
                const float distance = EdgeDistance(screen, x, y, w);
                if (std::fabs(distance) < 1.0f) continue;
                const float u = w[1] * uvs[1][0];
                const float seam = std::fabs(u - 0.5f) * (screen[1].x - screen[0].x);
                const bool in = distance > 0 && !c.discard;
                if (in && seam < 1.0f) continue;
                uint32_t want = before[size_t(y * d3d11_layer_test::kSize + x)] & 0xFFFFFF;
                if (in) {
                    ++inside;
                    const uint32_t texel = u < 0.5f ? left : right;
                    float colour[2][3];
                    pixelColours(w, colour);
                    want = 0;
                    for (int shift = 0; shift < 24; shift += 8) {
                        const int ch = 2 - shift / 8;
                        float v =
                            float(Channel(texel, shift)) / 255.0f * colour[0][ch] * float(Channel(top, shift)) / 255.0f;
                        v = std::min(1.0f, v + float(Channel(shine, shift)) / 255.0f);
                        if (c.second == 3) v *= float(Channel(second, shift)) / 255.0f;
                        if (c.second == 2) v = std::min(1.0f, v + float(Channel(second, shift)) / 255.0f);
                        const float map = c.specular ? float(Channel(specularTexel, shift)) / 255.0f : 1.0f;
                        v = std::min(1.0f, v + colour[1][ch] * map);
                        v = float(Channel(fogColour, shift)) / 255.0f +
                            (v - float(Channel(fogColour, shift)) / 255.0f) * fog;
                        if (shift == 16) v += float(c.addRed) / 255.0f;
                        if (c.halfOpaque)
                            v = 0.5f * std::min(v, 1.0f) +
                                0.5f * float(Channel(before[size_t(y * d3d11_layer_test::kSize + x)], shift)) / 255.0f;
                        want |= uint32_t(std::lround(std::min(v, 1.0f) * 255.0f)) << shift;
                    }
                }
                ++checked;
                wrong.Check(after[size_t(y * d3d11_layer_test::kSize + x)], want, x, y);
            }
        EXPECT_EQ(wrong.count, 0) << wrong.first;
        EXPECT_GT(checked, 400);
        if (!c.discard) {
            EXPECT_GT(inside, 25);
        }
        model->textures = nullptr;
        model_.reset();
    }
    for (const HANDLE_ID g : graphs) EXPECT_EQ(GraphDelete(g), 0);
}

// Channel `ch` (0 red) of a 0xRRGGBB colour, from 0 to 1.
float Unit(uint32_t rgb, int ch) {
    return float(Channel(rgb, 16 - 8 * ch)) / 255.0f;
}

// A toon mesh lit by the front end's directional light (per vertex), or by four equal ones
// (per pixel), every corner with the same normal, so the light and the colours are the same over
// the whole triangle. Type 1: the texel times the lights' diffuse colour at its greatest
// brightness (the oracle: the layer's own conversion of the byte colour, the lights' colours
// chosen as even byte values so the volume holds them exactly) and the diffuse gradation at its
// largest channel (the default one: four bands), plus the specular gradation at the specular
// light's largest channel. Type 2: the texel times the lit colour and the diffuse gradation at
// the summed intensity of the lights, the sphere map added or multiplied, plus the specular. A
// shadow map in front takes the first three lights away. The oracle sums the lights by the
// fixed-function equations.
TEST_F(D3D11ModelLayerTest, ToonMeshesTakeTheirGradationsFromTheLight) {
    const LightingKept lightingKept;
    const uint32_t texel = 0xC0A080;
    const std::vector<uint32_t> diffuseGradation = {0xFF402010, 0xFF604020, 0xFFA08040, 0xFFE0C080},
                                specularGradation = {0xFF000000, 0xFF301008, 0xFF104020, 0xFF205060},
                                sphere = {0xFF101030, 0xFF305010};
    const HANDLE_ID graphs[4] = {d3d11_layer_test::SolidGraph(2, 2, texel), RowGraph(diffuseGradation),
                                 RowGraph(specularGradation), RowGraph(sphere)};
    for (HANDLE_ID graph : graphs) {
        ASSERT_GT(graph, 0);
    }
    ModelTextures textures({graphs[0], graphs[1], graphs[2], graphs[3]});
    const float corners[3][3] = {{-0.6f, -0.5f, 0.5f}, {0.4f, -0.5f, 0.5f}, {-0.6f, 0.5f, 0.5f}};
    LIGHT_RECORD* light = LightRecordGet(GraphicsStateGet().defaultLight);
    ASSERT_NE(light, nullptr);
    LIGHT_PARAMS& l = light->params;
    l.type = kLightTypeDirectional;
    l.direction[0] = l.direction[1] = 0.0f, l.direction[2] = 1.0f;  // towards the triangle
    const float materialDiffuse[3] = {0.9f, 0.7f, 0.5f}, materialAmbient[3] = {0.2f, 0.3f, 0.4f},
                emissive[3] = {0.05f, 0.0f, 0.1f};
    const int greys[4] = {0x00, 0x55, 0xAA, 0xFF};  // the default toon texture's bands

    struct Case {
        const char* name;
        int type;
        float intensity;  // N.L: the normal (sqrt(1 - i^2), 0, -i) against the lights
        int diffuse[3];   // the lights' together, in bytes
        float specular[3];
        int sphere;  // the blend type: 1 added, 2 multiplied; 0 none
        float materialSpecular;
        int addRed;
        bool shadowed;            // a shadow map in front
        int lights = 1;           // 4: lit per pixel
        bool halfOpaque = false;  // the mesh's opacity 0.5 on a premultiplied model
    } cases[] = {
        {"toon 1, first band", 1, 1.0f, {40, 20, 10}, {}, 0, 0, 0, false},
        {"toon 1, second band", 1, 1.0f, {100, 60, 24}, {0.3f, 0.1f, 0.2f}, 0, 0, 0, false},
        {"toon 1, third band, add colour", 1, 1.0f, {160, 40, 100}, {}, 0, 0, 40, false},
        {"toon 1, fourth band", 1, 1.0f, {220, 110, 56}, {0.2f, 0.6f, 0.1f}, 0, 0, 0, false},
        {"toon 1, in the shadow", 1, 1.0f, {220, 110, 56}, {0.2f, 0.6f, 0.1f}, 0, 0, 0, true},
        {"toon 2", 2, 0.6f, {204, 204, 204}, {}, 0, 0, 0, false},
        {"toon 2, sphere added", 2, 0.6f, {204, 153, 102}, {}, 1, 0, 0, false},
        {"toon 2, sphere multiplied, specular", 2, 0.6f, {204, 153, 102}, {0.4f, 0.4f, 0.4f}, 2, 0.5f, 0, false},
        {"toon 2, sphere added, in the shadow", 2, 0.6f, {204, 153, 102}, {0.4f, 0.4f, 0.4f}, 1, 0.5f, 0, true},
        {"per pixel, toon 1", 1, 1.0f, {160, 40, 100}, {0.2f, 0.6f, 0.1f}, 0, 0, 0, false, 4},
        {"per pixel, toon 1, three in the shadow", 1, 1.0f, {240, 160, 80}, {0.8f, 0.4f, 0.4f}, 0, 0, 0, true, 4},
        {"per pixel, toon 2, add colour", 2, 0.2f, {204, 153, 102}, {}, 0, 0, 40, false, 4},
        {"per pixel, toon 2, sphere multiplied", 2, 0.6f, {204, 153, 102}, {0.4f, 0.4f, 0.4f}, 2, 0.5f, 0, false, 4},
        {"toon 1, half opaque, premultiplied", 1, 1.0f, {220, 110, 56}, {}, 0, 0, 0, false, 1, true},
        {"per pixel, toon 2, half opaque, premultiplied", 2, 0.6f, {204, 153, 102}, {}, 2, 0, 0, false, 4, true},
        {"per pixel, toon 2, sphere added, shadow", 2, 0.6f, {204, 153, 102}, {0.4f, 0.4f, 0.4f}, 1, 0.5f, 0, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model_ = std::make_unique<TestModel>(std::vector<ListPlan>{ListPlan{}}, 0);
        ASSERT_NE(model_->base_, nullptr);
        TestModel& t = *model_;
        const float normal[3] = {std::sqrt(1.0f - c.intensity * c.intensity), 0.0f, -c.intensity};
        for (int i = 0; i < 3; ++i) {
            std::memcpy(t.positions_[0][size_t(i)].position, corners[i], sizeof corners[i]);
            std::memcpy(t.normals_[size_t(i)].normal, normal, sizeof normal);
        }
        t.meshes_[0].useVertexDiffuse = 0;
        t.baseMaterials_[0].type = c.type;
        LightStateGet().lightingDisabled = 0;
        // Each light its share of the colours.
        for (int ch = 0; ch < 3; ++ch) {
            l.diffuse[ch] = float(c.diffuse[ch]) / 255.0f / float(c.lights);
            l.specular[ch] = c.specular[ch] / float(c.lights);
            l.ambient[ch] = 0.2f / float(c.lights);
        }
        light->changed = 1;
        LightStateGet().lightsChanged = 1;
        CaseLights caseLights;
        for (int i = 1; i < c.lights; ++i) {
            const HANDLE_ID handle = LightHandleCreate();
            ASSERT_GT(handle, 0);
            caseLights.handles.push_back(handle);
            LightRecordGet(handle)->params = l;
        }
        t.base_->textureCount = 4;
        MODEL_REC* model = t.ModelMake();
        ASSERT_NE(model, nullptr);
        t.DrawReady();
        model->textures = textures.textures.data();
        model->premultipliedAlpha = c.halfOpaque ? 1 : 0;
        t.modelMeshes_[0].drawStateAccumulated.opacity = c.halfOpaque ? 0.5f : 1.0f;
        MODEL_MODEL_MATERIAL& m = t.materials_[0];
        m.blendMode = c.halfOpaque ? 1 : 0;
        m.diffuseTextureCount = 1;
        m.diffuseTextures[0] = 0;
        m.diffuseGradTexture = c.type == 2 ? 1 : -1;
        m.specularGradTexture = 2;
        m.sphereMapTexture = c.sphere ? 3 : -1;
        m.sphereMapBlendType = c.sphere;
        m.addColor[0] = c.addRed;
        for (int ch = 0; ch < 3; ++ch) {
            m.diffuse[ch] = materialDiffuse[ch], m.ambient[ch] = materialAmbient[ch], m.emissive[ch] = emissive[ch];
            m.specular[ch] = c.materialSpecular;
        }
        TwoBones unused;
        ASSERT_NO_FATAL_FAILURE(FramePlace(t, unused));
        HANDLE_ID map = 0;
        if (c.shadowed) {
            ASSERT_NO_FATAL_FAILURE(ShadowMapPut(0.0f, &map));
        }
        const std::vector<uint32_t> before = d3d11_layer_test::ScreenPixels();
        ASSERT_EQ(MV1_ModelDraw(model), 0);
        const std::vector<uint32_t> after = d3d11_layer_test::ScreenPixels();
        if (c.shadowed) {
            ASSERT_EQ(ShadowMapUseSet(0, 0), 0);
            EXPECT_EQ(HandleDelete(map, 0, 0), 0);
        }

        if (c.lights > 3) {
            // Four lights are lit per pixel: the per-pixel toon pixel of these keys is bound.
            const int s = c.shadowed ? 1 : 0, sphereDigit = c.sphere == 1 ? 2 : c.sphere == 2 ? 1 : 0;
            const int pixel =
                c.type == 1 ? D3D11Gfx_ModelCodeRunFirst(kMV1D3D11PerPixelToon1Pixel) + 2 * (c.lights - 1 + 6 * 8 * s)
                            : D3D11Gfx_ModelCodeRunFirst(kMV1D3D11PerPixelToon2Pixel) +
                                  2 * (c.lights - 1 + 6 * (3 * s + sphereDigit));
            EXPECT_EQ(D3D11DeviceStateGet().pixelShader, D3D11ModelShadersGet().pixel[pixel]);
            EXPECT_NE(D3D11DeviceStateGet().pixelShader, nullptr);
        }

        // The lights as the front end placed them on the device; the shadow map takes the first
        // three. The specular term is 1 on the lit side (the material's power is 0).
        LightSums sums;
        float share = 0.0f;  // the summed intensity
        const auto add = [&](const LIGHT_RECORD* r) {
            const bool shadowed = c.shadowed && r->deviceIndex < 3;
            sums.Add(r->params, materialAmbient, corners[0], normal, 0.0f, shadowed);
            share += shadowed ? 0.0f : c.intensity;
        };
        add(light);
        for (const HANDLE_ID handle : caseLights.handles) add(LightRecordGet(handle));
        const float *d = sums.diffuse, *specular = sums.specular;
        const auto column = [](float x, size_t width) {
            return std::min(width - 1, size_t(std::max(0.0f, x) * float(width)));
        };
        const float largest = std::max({d[0], d[1], d[2]});
        const uint32_t specularTexel = specularGradation[column(std::max({specular[0], specular[1], specular[2]}), 4)];
        uint32_t brightest = 0xFFFFFF;  // dim colours (every channel under 16) stay white
        const int bytes[3] = {int(std::lround(d[0] * 255.0f)), int(std::lround(d[1] * 255.0f)),
                              int(std::lround(d[2] * 255.0f))};
        if (std::max({bytes[0], bytes[1], bytes[2]}) >= 16) {
            unsigned char rgb[3];
            RgbToMaxBrightnessRgb(bytes[0], bytes[1], bytes[2], &rgb[0], &rgb[1], &rgb[2]);
            brightest = uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
        }
        const float* global = D3D11LightingStateGet().globalAmbient;
        float colour[3];
        for (int ch = 0; ch < 3; ++ch) {
            float v = 0.0f;
            if (c.type == 1) {
                v = Unit(texel, ch) * Unit(brightest, ch) * float(greys[column(largest, 4)]) / 255.0f +
                    Unit(specularTexel, ch);
            } else {
                const float lit = std::min(1.0f, materialDiffuse[ch] * d[ch] + sums.ambient[ch] +
                                                     materialAmbient[ch] * global[ch] + emissive[ch]);
                v = Unit(texel, ch) * lit * Unit(diffuseGradation[column(std::min(share, 1.0f), 4)], ch);
                const float sphereTexel = Unit(sphere[1], ch);  // the normal leans right: u 0.9
                if (c.sphere == 1) v = std::min(1.0f, v + sphereTexel);
                if (c.sphere == 2) v *= sphereTexel;
                v += std::min(1.0f, specular[ch] * c.materialSpecular);
            }
            colour[ch] = std::min(1.0f, std::min(1.0f, v) + (ch == 0 ? float(c.addRed) / 255.0f : 0.0f));
        }
        // Over what lay there, half and half when half opaque.
        const auto over = [&](uint32_t under) {
            uint32_t out = 0;
            for (int ch = 0; ch < 3; ++ch) {
                const float v = c.halfOpaque ? 0.5f * colour[ch] + 0.5f * Unit(under, ch) : colour[ch];
                out |= uint32_t(std::lround(v * 255.0f)) << (16 - 8 * ch);
            }
            return out;
        };
        Point screen[3];
        for (int i = 0; i < 3; ++i) screen[i] = ScreenOf(corners[i][0] + 0.2f, corners[i][1] + 0.1f);
        int inside = 0;
        Mismatches wrong;
        for (int y = 0; y < d3d11_layer_test::kSize; ++y)
            for (int x = 0; x < d3d11_layer_test::kSize; ++x) {
                float w[3];
                const float distance = EdgeDistance(screen, x, y, w);
                if (std::fabs(distance) < 1.0f) continue;
                const size_t at = size_t(y * d3d11_layer_test::kSize + x);
                inside += distance > 0;
                wrong.Check(after[at], distance > 0 ? over(before[at]) : before[at] & 0xFFFFFF, x, y);
            }
        EXPECT_EQ(wrong.count, 0) << wrong.first;
        EXPECT_GT(inside, 25);
        model->textures = nullptr;
        model_.reset();
    }
    for (HANDLE_ID graph : graphs) EXPECT_EQ(GraphDelete(graph), 0);
}

// A toon mesh's outline: its triangle again, every corner moved out along its unit normal (by
// the frame's matrix or skinned by the bones) by the outline width, in the outline colour with
// front faces culled. Outside the mesh's own triangle only the outline can colour a pixel; the
// oracle places both triangles and expects the outline colour where the moved one alone lies.
TEST_F(D3D11ModelLayerTest, ToonOutlinesLieAlongTheirNormals) {
    const LightingKept lightingKept;
    const float corners[3][3] = {{-0.6f, -0.5f, 0.5f}, {0.4f, -0.5f, 0.5f}, {-0.6f, 0.5f, 0.5f}};
    const float normal[3] = {1.2f, 1.6f, 0.0f};  // not of unit length
    const float width = 0.4f, outlineColour[3] = {0.25f, 0.75f, 0.5f};
    TwoBones twoBones;
    const MAT3X4* bones = twoBones.bones;
    struct Case {
        const char* name;
        int kind, type;
        float weights[8];  // per bone entry; entry k names bone (corner + k) % 2
    } cases[] = {
        {"rigid, toon type 1", 0, 1, {}},
        {"four bones, toon type 2", 1, 2, {0.75f, 0.25f}},
        {"eight bones, toon type 1", 2, 1, {0.5f, 0.25f, 0, 0, 0.125f, 0.125f}},
    };
    LightStateGet().lightingDisabled = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(TriangleModel(c.kind, 0, corners, c.weights, {0, 1, 2}), nullptr);
        TestModel& t = *model_;
        for (int i = 0; i < 3; ++i) std::memcpy(t.normals_[size_t(i)].normal, normal, sizeof normal);
        t.baseMaterials_[0].type = c.type;
        MODEL_REC* model = t.ModelMake();
        ASSERT_NE(model, nullptr);
        t.DrawReady();
        MODEL_MODEL_MATERIAL& m = t.materials_[0];
        std::memcpy(m.outlineColor, outlineColour, sizeof outlineColour);
        m.outlineColor[3] = 0.0f;  // the outline is opaque whatever its alpha
        m.outlineWidth = width;
        // The front end's own camera measures the width on screen; a tiny dot width keeps it.
        m.outlineDotWidth = 1e-6f;
        ASSERT_NO_FATAL_FAILURE(FramePlace(t, twoBones));
        const std::vector<uint32_t> before = d3d11_layer_test::ScreenPixels();
        ASSERT_EQ(MV1_ModelDraw(model), 0);
        const std::vector<uint32_t> after = d3d11_layer_test::ScreenPixels();

        Point mesh[3], outline[3];
        for (int i = 0; i < 3; ++i) {
            float p[2] = {}, n[2] = {};
            for (int k = 0; k < 8 && c.kind; ++k)
                for (int r = 0; r < 2; ++r) {
                    const MAT3X4F& b = bones[(i + k) % 2].f;
                    n[r] += c.weights[k] * (b.m[r][0] * normal[0] + b.m[r][1] * normal[1] + b.m[r][2] * normal[2]);
                    p[r] += c.weights[k] * (b.m[r][0] * corners[i][0] + b.m[r][1] * corners[i][1] +
                                            b.m[r][2] * corners[i][2] + b.m[r][3]);
                }
            if (!c.kind) {
                p[0] = corners[i][0] + 0.2f, p[1] = corners[i][1] + 0.1f;
                n[0] = normal[0], n[1] = normal[1];
            }
            const float length = std::hypot(n[0], n[1]);  // every normal lies in the xy plane
            mesh[i] = ScreenOf(p[0], p[1]);
            outline[i] = ScreenOf(p[0] + width * n[0] / length, p[1] + width * n[1] / length);
        }
        uint32_t want = 0;
        for (int ch = 0; ch < 3; ++ch) want |= uint32_t(std::lround(outlineColour[ch] * 255.0f)) << (16 - 8 * ch);
        int coloured = 0;
        Mismatches wrong;
        for (int y = 0; y < d3d11_layer_test::kSize; ++y)
            for (int x = 0; x < d3d11_layer_test::kSize; ++x) {
                float w[3];
                if (EdgeDistance(mesh, x, y, w) > -1.0f) continue;
                const float distance = EdgeDistance(outline, x, y, w);
                if (std::fabs(distance) < 1.0f) continue;
                const size_t at = size_t(y * d3d11_layer_test::kSize + x);
                const uint32_t expected = distance > 0 ? want : before[at] & 0xFFFFFF;
                coloured += distance > 0;
                wrong.Check(after[at], expected, x, y);
            }
        EXPECT_EQ(wrong.count, 0) << wrong.first;
        EXPECT_GT(coloured, 10);
        model_.reset();
    }
}

// Drawn into a shadow map (as the front end sets one up: the map the target with its own depth
// buffer, cleared), a model mesh of any family leaves the depth of its sloping triangle in the
// map's texels it covers and nothing elsewhere; a mesh whose alpha test fails leaves nothing.
// The oracle interpolates the corners' depths by each texel centre's barycentric weights.
TEST_F(D3D11ModelLayerTest, MeshesLeaveTheirDepthInAShadowMap) {
    // The draw screen's set-up writes both; the next test finds them as they were.
    struct Kept {
        DRAW_SETTINGS settings = DrawSettingsGet();
        TRANSFORM_STATE transform = TransformStateGet();
        ~Kept() { DrawSettingsGet() = settings, TransformStateGet() = transform; }
    } const kept;
    constexpr int kSize = d3d11_layer_test::kSize;
    const float corners[3][3] = {{-0.6f, -0.5f, 0.2f}, {0.4f, -0.5f, 0.5f}, {-0.6f, 0.5f, 0.8f}};
    TwoBones twoBones;
    const MAT3X4* bones = twoBones.bones;
    struct Case {
        const char* name;
        int kind, bump, type;
        float weights[8];  // per bone entry; entry k names bone (corner + k) % 2
        int sphereMode;    // toon type 2 with a sphere map of this mode
        bool discard;      // the alpha test (less than 128) drops every pixel
    } cases[] = {
        {"rigid", 0, 0, 0, {}, 0, false},
        {"four bones, toon type 1", 1, 0, 1, {0.75f, 0.25f}, 0, false},
        {"eight bones, normal maps, toon type 2 with an added sphere map",
         2,
         1,
         2,
         {0.5f, 0.25f, 0, 0, 0.125f, 0.125f},
         1,
         false},
        {"rigid, normal maps, special type 4", 0, 1, 4, {}, 0, false},
        {"four bones, toon type 2, alpha test", 1, 0, 2, {0.75f, 0.25f}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(TriangleModel(c.kind, c.bump, corners, c.weights), nullptr);
        TestModel& t = *model_;
        t.baseMaterials_[0].type = c.type;
        MODEL_REC* model = t.ModelMake();
        ASSERT_NE(model, nullptr);
        t.DrawReady();
        MODEL_MODEL_MATERIAL& m = t.materials_[0];
        m.sphereMapTexture = c.sphereMode ? 0 : -1;  // a texture the model lacks: no view
        m.sphereMapBlendType = c.sphereMode;
        m.alphaTestEnable = c.discard ? 1 : 0;
        m.alphaFunc = D3D11_COMPARISON_LESS;
        m.alphaRef = 128;

        HANDLE_ID map = HandleAdd(kHandleTypeShadowMap, 0, -1);
        SHADOWMAP_RECORD* r = ShadowMapRecordGet(map, 0);
        ASSERT_NE(r, nullptr);
        r->width = r->height = kSize;
        r->bitDepth = 32;
        r->floatFlag = 1;
        ASSERT_EQ(D3D11Gfx_ShadowMapCreate(r, 0), 0);
        const D3D11ShadowMapObjects* objects = D3D11Gfx_ShadowMapObjectsGet(r);
        ASSERT_EQ(Gfx_DrawScreenSet(map, 0, 0, nullptr, nullptr, r, nullptr), 0);
        ShadowMapUseStateGet().drawing = map;
        ASSERT_EQ(Gfx_DepthBufferSelect(), 0);
        DrawAreaSetDirect(MX_RECT{0, 0, kSize, kSize});
        ASSERT_EQ(Gfx_DrawScreenClear(nullptr), 0);
        ASSERT_NO_FATAL_FAILURE(FramePlace(t, twoBones));
        const std::vector<uint32_t> before = TestSupport::D3D11TestTexelsRead(objects->texture);
        ASSERT_EQ(MV1_ModelDraw(model), 0);
        const std::vector<uint32_t> after = TestSupport::D3D11TestTexelsRead(objects->texture);
        ShadowMapUseStateGet().drawing = -1;
        ASSERT_EQ(DrawScreenSet(kScreenBack), 0);
        EXPECT_EQ(HandleDelete(map, 0, 0), 0);
        ASSERT_EQ(after.size(), size_t(kSize * kSize));
        ASSERT_EQ(before.size(), after.size());

        // Skinning moves x and y alone (the weights add up to 1), so every corner keeps its depth.
        Point screen[3];
        for (int i = 0; i < 3; ++i) {
            float p[2] = {};
            for (int k = 0; k < 8 && c.kind; ++k)
                for (int row = 0; row < 2; ++row) {
                    const MAT3X4F& b = bones[(i + k) % 2].f;
                    p[row] += c.weights[k] * (b.m[row][0] * corners[i][0] + b.m[row][1] * corners[i][1] +
                                              b.m[row][2] * corners[i][2] + b.m[row][3]);
                }
            if (!c.kind) p[0] = corners[i][0] + 0.2f, p[1] = corners[i][1] + 0.1f;
            screen[i] = ScreenOf(p[0], p[1]);
        }
        int covered = 0, wrong = 0;
        std::string first;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                float w[3];
                const float distance = EdgeDistance(screen, x, y, w);
                if (std::fabs(distance) < 1.0f) continue;
                const size_t at = size_t(y * kSize + x);
                float got, want;
                std::memcpy(&got, &after[at], sizeof got);
                std::memcpy(&want, &before[at], sizeof want);
                if (distance > 0 && !c.discard) {
                    want = w[0] * corners[0][2] + w[1] * corners[1][2] + w[2] * corners[2][2];
                    ++covered;
                }
                if (std::fabs(got - want) <= 1e-4f || ++wrong > 3) continue;
                first += " (" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(got) + ", want " +
                         std::to_string(want);
            }
        EXPECT_EQ(wrong, 0) << first;
        if (!c.discard) {
            EXPECT_GT(covered, 25);
        }
        model_.reset();
    }
}

int g_indexedDraws = 0;
void CountIndexedDraws(const char* method) {
    if (std::strcmp(method, "DrawIndexed") == 0) ++g_indexedDraws;
}

// In the module's user-shader mode a mesh draws through the front end's user vertex, geometry
// and pixel shaders (here the geometry shader moves every triangle a quarter of the screen to
// the right), in both passes, and through the model's own shaders for the stages without one;
// the outline pass follows the model's outline setting of that mode, not the one of ordinary
// drawing. The next 2D draw takes the geometry shader off again. Without the flag the model's
// own shaders draw the mesh where it lies, whatever geometry shader is set.
// The user shaders are the model's unlit ones, so the main pass shows the material's white and
// the outline pass (its triangle not moved out along the normals) paints it in the outline colour.
TEST_F(D3D11ModelLayerTest, UserShaderModeDrawsThroughTheUserGeometryShader) {
    const LightingKept lightingKept;
    LightStateGet().lightingDisabled = 1;
    struct Kept {
        SHADER_BIND_STATE binds = ShaderBindStateGet();
        ~Kept() {
            D3D11ApiCallHookSet(nullptr);
            MV1_ModuleStateGet().useUserShader = 0;
            ShaderBindStateGet() = binds;
        }
    } kept;
    ASSERT_TRUE(D3D11Gfx_ModelShaderCodeOpen());
    const D3D11ShaderCode* code = D3D11Gfx_ModelShaderCodeGet();
    // The rigid unlit vertex shader without fog, and the unlit pixel shader of plain materials.
    const D3D11ShaderCode& vertexCode = code[D3D11Gfx_ModelCodeRunFirst(kMV1D3D11UnlitVertex)];
    const D3D11ShaderCode& pixelCode = code[D3D11Gfx_ModelCodeRunFirst(kMV1D3D11UnlitPixel) + 10];
    const HANDLE_ID vertex = ShaderHandleCreate(kShaderKindVertex, vertexCode.code, vertexCode.size, 0, 0, nullptr);
    const HANDLE_ID pixel = ShaderHandleCreate(kShaderKindPixel, pixelCode.code, pixelCode.size, 0, 0, nullptr);
    const HANDLE_ID geometry =
        ShaderHandleCreate(kShaderKindGeometry, kGeometryShiftCode, int(sizeof kGeometryShiftCode), 0, 0, nullptr);
    ASSERT_GT(vertex, 0) << folder_.ReadLog();
    ASSERT_GT(pixel, 0) << folder_.ReadLog();
    ASSERT_GT(geometry, 0) << folder_.ReadLog();
    ShaderBindStateGet().geometryShader = geometry;
    const void* geometryObject = ShaderRecordGet(geometry, 0)->platformArea[0];

    const float corners[3][3] = {{-0.6f, -0.5f, 0.5f}, {0.4f, -0.5f, 0.5f}, {-0.6f, 0.5f, 0.5f}};
    const float outlineColour[3] = {0.25f, 0.75f, 0.5f};
    uint32_t outlined = 0;
    for (int ch = 0; ch < 3; ++ch) outlined |= uint32_t(std::lround(outlineColour[ch] * 255.0f)) << (16 - 8 * ch);
    struct Case {
        const char* name;
        int userShader;
        bool userVertexAndPixel;  // else only the geometry shader is set
        int outlineOff, outlineOffUserShader;
        bool shifted;
        int draws;
        uint32_t colour;  // of the moved mesh's pixels
    } cases[] = {
        {"user shaders, outline on in that mode", 1, true, 1, 0, true, 2, outlined},
        {"user shaders, outline off in that mode", 1, true, 0, 1, true, 1, 0xFFFFFF},
        // The model's own outline lies over its triangle, nearer the viewer.
        {"the model's own shaders through the user geometry shader", 1, false, 1, 0, true, 2, outlined},
        {"the model's own shaders", 0, true, 0, 1, false, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float weights[8] = {};
        ASSERT_NE(TriangleModel(0, 0, corners, weights, {0, 1, 2}), nullptr);
        TestModel& t = *model_;
        // Straight at the viewer: the model's own outline lies over the triangle.
        for (int i = 0; i < 3; ++i) t.normals_[size_t(i)].normal[2] = -1.0f;
        t.baseMaterials_[0].type = 1;
        MODEL_REC* model = t.ModelMake();
        ASSERT_NE(model, nullptr);
        t.DrawReady();
        model->outlineOff = c.outlineOff;
        model->outlineOffUserShader = c.outlineOffUserShader;
        MODEL_MODEL_MATERIAL& m = t.materials_[0];
        std::memcpy(m.outlineColor, outlineColour, sizeof outlineColour);
        m.outlineWidth = 0.05f;
        m.outlineDotWidth = 1e-6f;
        TwoBones twoBones;
        ASSERT_NO_FATAL_FAILURE(FramePlace(t, twoBones));
        MV1_ModuleStateGet().useUserShader = c.userShader;
        ASSERT_EQ(VertexShaderBind(c.userVertexAndPixel ? vertex : 0), 0);
        ASSERT_EQ(PixelShaderBind(c.userVertexAndPixel ? pixel : 0), 0);

        const std::vector<uint32_t> before = d3d11_layer_test::ScreenPixels();
        g_indexedDraws = 0;
        const int counted = GraphicsStateGet().drawCallCount;
        D3D11ApiCallHookSet(&CountIndexedDraws);
        ASSERT_EQ(MV1_ModelDraw(model), 0);
        D3D11ApiCallHookSet(nullptr);
        EXPECT_EQ(g_indexedDraws, c.draws);
        EXPECT_EQ(GraphicsStateGet().drawCallCount - counted, c.draws) << "each draw counted";
        EXPECT_EQ(D3D11DeviceStateGet().geometryShader, c.shifted ? geometryObject : nullptr);
        const std::vector<uint32_t> after = d3d11_layer_test::ScreenPixels();

        // Where the triangle lies and where the geometry shader moves it; pixels within a pixel
        // of either's edges are left out.
        Point mesh[3], moved[3];
        for (int i = 0; i < 3; ++i) {
            mesh[i] = ScreenOf(corners[i][0] + 0.2f, corners[i][1] + 0.1f);
            moved[i] = ScreenOf(corners[i][0] + 0.2f + kGeometryShift, corners[i][1] + 0.1f);
        }
        int drawn = 0, left = 0;
        Mismatches wrong;
        for (int y = 0; y < d3d11_layer_test::kSize; ++y)
            for (int x = 0; x < d3d11_layer_test::kSize; ++x) {
                float w[3];
                const float inMesh = EdgeDistance(mesh, x, y, w), inMoved = EdgeDistance(moved, x, y, w);
                if (std::fabs(inMesh) < 1.0f || std::fabs(inMoved) < 1.0f) continue;
                const size_t at = size_t(y * d3d11_layer_test::kSize + x);
                const bool covered = c.shifted ? inMoved > 0 : inMesh > 0;
                if (!covered) {
                    wrong.Check(after[at], before[at] & 0xFFFFFF, x, y);
                    ++left;
                } else if (c.shifted) {
                    wrong.Check(after[at], c.colour, x, y);
                    ++drawn;
                } else {
                    drawn += (after[at] & 0xFFFFFF) != (before[at] & 0xFFFFFF);
                }
            }
        EXPECT_EQ(wrong.count, 0) << wrong.first;
        EXPECT_GT(drawn, 25);
        EXPECT_GT(left, 25);

        // A copy and a 2D draw after the model's go straight to the screen; the copy leaves the
        // geometry shader bound, the 2D draw takes it off.
        if (c.shifted) {
            const HANDLE_ID solid = d3d11_layer_test::SolidGraph(4, 4, 0x607080u);
            ASSERT_GT(solid, 0);
            const D3D11GraphTexture* texture = D3D11Gfx_GraphFirstTextureGet(GraphRecordGet(solid, 0));
            D3D11DrawScreenTarget screen{};
            ASSERT_EQ(D3D11Gfx_DrawScreenTargetGet(&screen, 0), 0);
            ASSERT_NE(texture, nullptr);
            const RECT to{30, 2, 34, 6};
            D3D11Gfx_SimpleTransfer(texture->texture, texture->view, nullptr, screen.targetTexture, screen.target, &to,
                                    0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
            EXPECT_EQ(D3D11DeviceStateGet().geometryShader, geometryObject);
            EXPECT_EQ(d3d11_layer_test::ScreenPixels()[size_t(3 * d3d11_layer_test::kSize + 31)] & 0xFFFFFF, 0x607080u);
            EXPECT_EQ(GraphDelete(solid), 0);
            ASSERT_EQ(BoxDraw(2, 2, 6, 6, 0x102030u, 1), 0);
            EXPECT_EQ(d3d11_layer_test::ScreenPixels()[size_t(3 * d3d11_layer_test::kSize + 3)] & 0xFFFFFF, 0x102030u);
            EXPECT_EQ(D3D11DeviceStateGet().geometryShader, nullptr);
        }
        model_.reset();
    }
    EXPECT_EQ(HandleDelete(geometry, 0, 0), 0);
    EXPECT_EQ(ShaderBindStateGet().geometryShader, 0) << "a deleted shader leaves its slot";
    EXPECT_EQ(HandleDelete(pixel, 0, 0), 0);
    EXPECT_EQ(HandleDelete(vertex, 0, 0), 0);
}

}  // namespace d3d11_model_layer_test
#endif
