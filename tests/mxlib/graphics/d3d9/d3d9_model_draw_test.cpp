// Model drawing on Direct3D 9: what a material and a matrix decide (blend factors per blend mode,
// the material digits of the shader selection indices, full-brightness colours against Python's
// colorsys, processor-side skinning against NumPy), then small models
// drawn on the system's device: the states a model's draw sets read back from the device, which
// draw call each triangle list takes, the matrices the model shaders get, and the meshes that
// draw nothing.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "mxlib/core/math.h"
#include "mxlib/core/memory.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/light.h"
#include "mxlib/graphics/shadow_map.h"
#include "mxlib/graphics/transform_state.h"
#include "mxlib/model/model.h"
#include "mxlib/model/model_backend.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_fixture.h"
// The back end's own headers follow the fixture's.
#include "d3d9_model_builder.h"
#include "mxlib/graphics/d3d9/d3d9_backend.h"
#include "mxlib/graphics/d3d9/d3d9_model_buffer.h"
#include "mxlib/graphics/d3d9/d3d9_model_draw.h"
#include "mxlib/graphics/d3d9/d3d9_model_shader.h"
#include "mxlib/graphics/d3d9/d3d9_prepare.h"
#include "mxlib/graphics/d3d9/d3d9_shader.h"
#include "support/container_growth_limited.h"

namespace d3d9_model_draw_test {

using namespace MxLib;
using TestSupport::D3D9Calls;

TEST(D3D9ModelDraw, BlendFactorsFollowTheBlendTable) {
    constexpr int kLeft = -7;  // what the record held before
    struct Case {
        int mode, premultiplied;
        int set, blend, src, dest, op;
    } cases[] = {
        {0, 0, 0, 0, kLeft, kLeft, kLeft},
        {1, 0, 1, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},
        {1, 1, 1, 1, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},
        {2, 0, 1, 1, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD},
        {2, 1, 1, 1, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD},
        {3, 0, 1, 1, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT},
        {3, 1, 1, 1, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT},
        {4, 1, 1, 1, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD},
        {11, 0, 1, 1, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD},
        // Mode 10 ignores the premultiplied flag.
        {10, 1, 1, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},
        {14, 1, 1, 1, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD},
        // Modes without factors leave the record as it was.
        {5, 0, 0, kLeft, kLeft, kLeft, kLeft},
        {9, 0, 0, kLeft, kLeft, kLeft, kLeft},
        {12, 0, 0, kLeft, kLeft, kLeft, kLeft},
        {13, 0, 0, kLeft, kLeft, kLeft, kLeft},
        {15, 0, 0, kLeft, kLeft, kLeft, kLeft},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " premultiplied " << c.premultiplied);
        D3D9BlendInfo info{};
        info.alphaBlendEnable = info.srcBlend = info.destBlend = info.blendOp = kLeft;
        EXPECT_EQ(MV1_D3D9_BlendFactorsSet(c.mode, c.premultiplied, &info), c.set);
        EXPECT_EQ(info.alphaBlendEnable, c.blend);
        EXPECT_EQ(info.srcBlend, c.src);
        EXPECT_EQ(info.destBlend, c.dest);
        EXPECT_EQ(info.blendOp, c.op);
    }
}

TEST(D3D9ModelDraw, MaterialDigitsGoIntoTheSelectionIndices) {
    // Light and fog set-up: three-light number 5 with fog mode 1 and shadow maps in use, reduced
    // number 3, fog 1 with shadow maps, six-light number 30 with shadow maps.
    const int lit[4] = {2 * (5 + 20 * 1) + 960, 2 * (3 + 9600), 1 + 24, 2 * 30 + 80640};
    struct Case {
        const char* name;
        MV1_D3D9_MATERIAL_SHADING material;
        int start[4];
        int expected[4];
    } cases[] = {
        {"plain", {0, 0, 0, 0, 0, 0, 0, 0, 0}, {lit[0], lit[1], lit[2], lit[3]}, {lit[0], lit[1], lit[2], lit[3]}},
        // Special types drop the light and fog digits (and the first index's specular and group)
        // and take their type digit.
        {"special 4",
         {4, 0, 0, 0, 0, 0, 0, 0, 0},
         {lit[0], lit[1], lit[2], lit[3]},
         {960, 4 * 230400 + 19200, 25, 80640}},
        {"special 8 with a normal map",
         {8, 0, 0, 0, 0, 0, 1, 0, 0},
         {lit[0] + 1 + 3840 * 2, lit[1] + 1, lit[2], lit[3] + 1},
         {960 + 160, 8 * 230400 + 19201 + 20, 29, 80641 + 168}},
        {"toon 1 with everything",
         {1, 2, 1, 0, 2, 2, 1, 1, 1},
         {lit[0], lit[1], lit[2], lit[3]},
         {lit[0] + 160 + 1, lit[1] + 1920 + 160 + 80 + 3840 * 3 + 20 + 1 + 40, lit[2] + 4,
          lit[3] + 161280 + 1344 + 672 + 16128 * 3 + 168 + 1 + 336}},
        // The specular gradation counts only with specular on.
        {"toon 1 without specular", {1, 0, 1, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0}, {0, 1920, 0, 161280}},
        {"toon 2, sphere mode 1", {2, 0, 0, 1, 0, 0, 0, 0, 0}, {0, 0, 0, 0}, {0, 2880 + 640, 0, 169344 + 5376}},
        {"toon 2, sphere mode 2", {2, 0, 0, 2, 0, 0, 0, 0, 0}, {0, 0, 0, 0}, {0, 2880 + 320, 0, 169344 + 2688}},
        {"second texture blend 0", {0, 0, 0, 0, 2, 0, 0, 0, 0}, {0, 0, 0, 0}, {0, 3840, 0, 16128}},
        {"one texture", {0, 0, 0, 0, 1, 3, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int index[4] = {c.start[0], c.start[1], c.start[2], c.start[3]};
        MV1_D3D9_ShaderIndicesAdjust(index, c.material);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(index[i], c.expected[i]) << "index " << i + 1;
    }
    EXPECT_EQ(MV1_D3D9_DigitClear(1234567, 100, 10), 1234067);
    EXPECT_EQ(MV1_D3D9_DigitClear(1234567, 100, 4), 1234467);
}

TEST(D3D9ModelDraw, FullBrightnessKeepsHueAndSaturationAsColorsysSays) {
    // Expected: colorsys.hsv_to_rgb(h, s, 1.0) of colorsys.rgb_to_hsv(r, g, b).
    struct Case {
        float in[3], out[3];
    } cases[] = {
        {{0.2f, 0.4f, 0.8f}, {0.25f, 0.5f, 1.0f}},
        {{0.9f, 0.3f, 0.6f}, {1.0f, 0.333333333f, 0.666666667f}},
        {{0.5f, 0.5f, 0.1f}, {1.0f, 1.0f, 0.2f}},
        {{0.25f, 0.75f, 0.5f}, {0.333333333f, 1.0f, 0.666666667f}},
        {{0.3f, 0.2f, 0.25f}, {1.0f, 0.666666667f, 0.833333333f}},
        {{1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
        // Grey and black give white.
        {{0.1f, 0.1f, 0.1f}, {1.0f, 1.0f, 1.0f}},
        {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        float out[3];
        RgbToMaxBrightRgb(c.in[0], c.in[1], c.in[2], &out[0], &out[1], &out[2]);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.out[i], 1e-6) << c.in[0] << " " << c.in[1] << " " << c.in[2];
    }
}

TEST(D3D9ModelDraw, SkinningAgreesWithNumPy) {
    // Bone 0 turns and moves, bone 1 scales by 2 and moves; NumPy's weighted sums of M @ p, the
    // same in floats and in doubles.
    MAT3X4 bones[2][2];
    const float m0[3][4] = {{0, -1, 0, 1}, {1, 0, 0, 2}, {0, 0, 1, 3}};
    const float m1[3][4] = {{2, 0, 0, -1}, {0, 2, 0, 0}, {0, 0, 2, 0.5f}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            bones[0][0].f.m[r][c] = m0[r][c], bones[0][1].f.m[r][c] = m1[r][c];
            bones[1][0].d.m[r][c] = m0[r][c], bones[1][1].d.m[r][c] = m1[r][c];
        }
    const float position[3] = {1, 2, 3}, normal[3] = {0, 0, 1};
    struct Case {
        uint8_t bones[4];
        float weights[4];
        float position[3], normal[3];
    } cases[] = {
        // A first weight of 1 takes the first bone alone, whatever follows.
        {{0, 1, 0, 0}, {1.0f, 0.75f, 0, 0}, {-1, 3, 6}, {0, 0, 1}},
        {{0, 1, 0, 0}, {0.25f, 0.75f, 0, 0}, {0.5f, 3.75f, 6.375f}, {0, 0, 1.75f}},
        // A bone outside the list's bones adds nothing.
        {{1, 7, 0, 0}, {0.5f, 0.5f, 0, 0}, {0.5f, 2, 3.25f}, {0, 0, 1}},
    };
    for (int doubles = 0; doubles < 2; ++doubles) {
        const MAT3X4* table[2] = {&bones[doubles][0], &bones[doubles][1]};
        for (const Case& c : cases) {
            float p[3], n[3];
            MV1_D3D9_SkinVertex(position, normal, c.bones, c.weights, 4, table, 2, doubles, p, n);
            for (int i = 0; i < 3; ++i) {
                EXPECT_FLOAT_EQ(p[i], c.position[i]) << doubles << " " << i;
                EXPECT_FLOAT_EQ(n[i], c.normal[i]) << doubles << " " << i;
            }
        }
    }
}

// A model drawn on a started device, with the front end's records it touches put back after.
class D3D9ModelDrawTest : public TestSupport::D3D9NativeTest {
protected:
    void SetUp() override {
        savedSettings_ = std::make_unique<DRAW_SETTINGS>(DrawSettingsGet());
        savedTransform_ = std::make_unique<TRANSFORM_STATE>(TransformStateGet());
        savedShadow_ = ShadowMapUseStateGet();
        savedModule_ = MV1_ModuleStateGet();
        Open(64, 48);
        if (HasFatalFailure() || IsSkipped()) return;
        Start();
        ASSERT_EQ(D3D9Gfx_DeviceStateInit(), 0);
        GraphicsStateGet().hardwareActive = 1;
        model_ = std::make_unique<TestSupport::D3D9TestModel>();
    }
    void TearDown() override {
        model_.reset();
        for (const auto& [array, entry] : installed_) D3D9Gfx_ModelShaderCodeSet(array, entry, nullptr, 0);
        if (savedSettings_) DrawSettingsGet() = *savedSettings_;
        if (savedTransform_) TransformStateGet() = *savedTransform_;
        ShadowMapUseStateGet() = savedShadow_;
        if (shadowMap_ > 0) HandleDelete(shadowMap_, 0, 0);
        if (ownShadowType_) HandleManageTerm(kHandleTypeShadowMap);
        if (MV1_ModuleStateGet().drawWork != savedModule_.drawWork) MX_FREE(MV1_ModuleStateGet().drawWork);
        // Placeholders a draw made go with the test.
        for (int i = 0; i < 2; ++i) {
            const HANDLE_ID made = MV1_ModuleStateGet().texNone[i];
            if (made != savedModule_.texNone[i] && made != -1) HandleDelete(made, 0, 0);
        }
        MV1_ModuleStateGet() = savedModule_;
        TestSupport::D3D9NativeTest::TearDown();
    }
    // Code for every entry of every model-shader array: whatever the digits pick can be made.
    bool InstallShaders() {
        vertex_ = TestSupport::D3D9Assembled("vs_2_0\ndcl_position v0\nmov oPos, v0\n");
        pixel_ = TestSupport::D3D9Assembled("ps_2_0\nmov oC0, c0\n");
        if (vertex_.empty() || pixel_.empty()) return false;
        const int sizes[kD3D9ModelShaderArrayCount] = {3840, 12, 3, 12, 48, 9, 7680, 4, 1600, 5, 12, 1, 1, 32256, 6720};
        for (int a = 0; a < kD3D9ModelShaderArrayCount; ++a) {
            const std::vector<uint8_t>& code = a <= kD3D9PixelLightingVS ? vertex_ : pixel_;
            for (int e = 0; e < sizes[a]; ++e) {
                if (D3D9Gfx_ModelShaderCodeSet(a, e, code.data(), int(code.size())) != 0) return false;
                installed_.push_back({a, e});
            }
        }
        return true;
    }
    int Draws(const char* method) { return D3D9Calls().Count(method); }
    // Whether the front end draws into a shadow map: a "ShadowMap" handle of the test's as the
    // map drawn into, or none.
    void ShadowDraw(bool on) {
        if (on && shadowMap_ <= 0) {
            if (!g_HandleManageArray[kHandleTypeShadowMap].initialised) {
                ASSERT_EQ(HandleManageInit(kHandleTypeShadowMap, sizeof(SHADOWMAP_RECORD), 4, nullptr, nullptr, nullptr,
                                           "ShadowMap"),
                          0);
                ownShadowType_ = true;
            }
            shadowMap_ = HandleAdd(kHandleTypeShadowMap, 0, -1);
            ASSERT_GT(shadowMap_, 0);
        }
        ShadowMapUseStateGet().drawing = on ? shadowMap_ : -1;
    }
    HANDLE_ID shadowMap_ = -1;
    bool ownShadowType_ = false;
    static DWORD RenderState(D3DRENDERSTATETYPE state) {
        DWORD value = 0;
        D3D9ApiGlobalsGet().device->GetRenderState(state, &value);
        return value;
    }
    std::unique_ptr<TestSupport::D3D9TestModel> model_;
    std::vector<std::pair<int, int>> installed_;
    std::vector<uint8_t> vertex_, pixel_;
    std::unique_ptr<DRAW_SETTINGS> savedSettings_;
    std::unique_ptr<TRANSFORM_STATE> savedTransform_;
    SHADOWMAP_USE_STATE savedShadow_{};
    MV1_MODULE_STATE savedModule_{};
};

TEST_F(D3D9ModelDrawTest, ToonMeshesGetAnOutlineUnlessSwitchedOffOrDrawnIntoAShadowMap) {
    GraphicsStateGet().shadersUsable = 0;
    const HANDLE_ID savedPlaceholders[2] = {MV1_ModuleStateGet().texNone[0], MV1_ModuleStateGet().texNone[1]};
    struct Case {
        const char* name;
        int type;
        float width, dotWidth;
        int off, shadow;
        int draws;
    } cases[] = {
        {"toon type 1", 1, 0.5f, 1e-6f, 0, 0, 2},
        {"toon type 2", 2, 0.5f, 1e-6f, 0, 0, 2},
        {"a plain material", 0, 0.5f, 1e-6f, 0, 0, 1},
        {"outline switched off", 1, 0.5f, 1e-6f, 1, 0, 1},
        {"drawn into a shadow map", 1, 0.5f, 1e-6f, 0, 1, 1},
        {"no width at all", 2, 0.0f, 0.0f, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::D3D9ModelListPlan plan;
        plan.materialType = c.type;
        plan.outline = {2, 1, 0};
        model_.reset();
        model_ = std::make_unique<TestSupport::D3D9TestModel>();
        model_->Build({plan});
        MODEL_MODEL_MATERIAL& material = model_->modelMaterials_[0];
        material.outlineWidth = c.width;
        material.outlineDotWidth = c.dotWidth;
        material.outlineColor[0] = 1.0f;
        material.outlineColor[3] = 1.0f;
        model_->model->outlineOff = c.off;
        ShadowDraw(c.shadow != 0);
        MV1_D3D9_DrawBegin(model_->model);
        D3D9Calls() = {};
        MV1_D3D9_MeshDraw(&model_->meshes_[0], -1);
        EXPECT_EQ(Draws("DrawIndexedPrimitiveUP"), c.draws);
        if (c.draws == 2) {
            // Moved by the frame's (10, 20, 30) and out along the normal (0, 1, 0) by the width, in
            // the outline colour, drawn with front faces culled under an identity world matrix.
            const float* outline = model_->lists_[0].outlinePositions;
            ASSERT_NE(outline, nullptr);
            EXPECT_EQ(outline[4], 11.0f);
            EXPECT_EQ(outline[5], 22.0f);
            EXPECT_EQ(outline[6], 29.0f);
            D3DMATRIX world;
            ASSERT_EQ(D3D9ApiGlobalsGet().device->GetTransform(D3DTS_WORLD, &world), S_OK);
            EXPECT_EQ(world._41, 0.0f);
            EXPECT_EQ(world._11, 1.0f);
            uint32_t colour;
            std::memcpy(&colour, outline + 7, 4);
            EXPECT_EQ(colour, 0xFFFF0000u);
            EXPECT_EQ(D3D9DeviceStateGet().cullMode, 2);
            DWORD fvf = 0;
            D3D9ApiGlobalsGet().device->GetFVF(&fvf);
            EXPECT_EQ(fvf, DWORD(D3DFVF_XYZ | D3DFVF_DIFFUSE));
            const auto* widths = reinterpret_cast<const float*>(
                D3D9ShaderConstantManagerGet().areas[kD3D9ConstVertexFloat][2].values + 42 * 16);
            EXPECT_EQ(widths[0], 0.5f);
            EXPECT_EQ(widths[3], 0.5f);
        }
    }
    for (int i = 0; i < 2; ++i) {
        HANDLE_ID& made = MV1_ModuleStateGet().texNone[i];
        if (made != savedPlaceholders[i] && made != -1) HandleDelete(made, 0, 0);
        made = savedPlaceholders[i];
    }
}

TEST_F(D3D9ModelDrawTest, TheModelModuleReachesTheseBodiesOnceTheBackEndIsRegistered) {
    GraphicsStateGet().shadersUsable = 0;
    TestSupport::D3D9ModelListPlan rigid, skinned;
    skinned.kind = 1;
    skinned.boneCount = 3;
    model_->Build({rigid, skinned});
    const int savedApi = GraphicsApiType;
    GraphicsApiType = kGraphicsApiD3D9;
    // Before the back end registers itself the interface does nothing.
    MV1_BackEndSet(kGraphicsApiD3D9, nullptr);
    EXPECT_EQ(MV1_BackEndBaseBuffersCreate(model_->baseHandle, 1, 0), 0);
    EXPECT_EQ(model_->base->buffersCreated, 0);
    MV1_BackEndSet(kGraphicsApiD3D9, &MV1_D3D9_BackendGet());
    EXPECT_EQ(MV1_BackEndBaseBuffersCreate(model_->baseHandle, 1, 0), 0);
    EXPECT_EQ(model_->base->buffersCreated, D3D9GfxStateGet().vertexShader20);
    // The module's draw of the model: both meshes, each from its processor copy.
    D3D9Calls() = {};
    EXPECT_EQ(MV1_ModelDraw(model_->model), 0);
    EXPECT_EQ(Draws("DrawIndexedPrimitiveUP"), 2);
    EXPECT_NE(model_->lists_[1].softVertexCopy, nullptr);
    EXPECT_EQ(MV1_BackEndBaseBuffersRelease(model_->baseHandle), 0);
    EXPECT_EQ(model_->base->buffersCreated, 0);
    EXPECT_EQ(MV1_BackEndBaseRelease(&model_->lists_[1]), 0);
    EXPECT_EQ(model_->lists_[1].softVertexCopy, nullptr);
    MV1_BackEndSet(kGraphicsApiD3D9, nullptr);
    GraphicsApiType = savedApi;
}

TEST_F(D3D9ModelDrawTest, DrawBeginSetsTheModelsDepthFillAndPremultipliedStates) {
    model_->Build({TestSupport::D3D9ModelListPlan{}});
    MODEL_REC* m = model_->model;
    struct Case {
        int zEnable, zWrite, zFunc, wireframe, premultiplied;
    } cases[] = {{1, 1, D3DCMP_LESSEQUAL, 0, 0}, {0, 0, D3DCMP_ALWAYS, 1, 1}, {1, 0, D3DCMP_GREATER, 0, 1}};
    DrawSettingsGet().addColorF[0] = 0.25f;
    DrawSettingsGet().addColorF[1] = 0.5f;
    DrawSettingsGet().addColorF[2] = 1.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zEnable << c.zWrite << c.zFunc << c.wireframe << c.premultiplied);
        m->zEnable = c.zEnable;
        m->zWriteEnable = c.zWrite;
        m->zFunc = c.zFunc;
        m->wireframe = uint8_t(c.wireframe);
        m->premultipliedAlpha = uint8_t(c.premultiplied);
        EXPECT_EQ(MV1_D3D9_DrawBegin(m), 0);
        EXPECT_EQ(RenderState(D3DRS_ZENABLE), DWORD(c.zEnable));
        EXPECT_EQ(RenderState(D3DRS_ZWRITEENABLE), DWORD(c.zWrite));
        EXPECT_EQ(RenderState(D3DRS_ZFUNC), DWORD(c.zFunc));
        EXPECT_EQ(RenderState(D3DRS_FILLMODE), DWORD(c.wireframe ? D3DFILL_WIREFRAME : D3DFILL_SOLID));
        EXPECT_EQ(RenderState(D3DRS_SHADEMODE), DWORD(D3DSHADE_GOURAUD));
        const D3D9DeviceState& s = D3D9DeviceStateGet();
        EXPECT_EQ(s.drawMode, 3);
        EXPECT_EQ(s.alphaTestMode, -1);
        EXPECT_EQ(s.alphaTestRef, 0);
        // Pixel register 22: the premultiplied flag, then the add colour.
        float reg[4] = {};
        ASSERT_EQ(D3D9ApiGlobalsGet().device->GetPixelShaderConstantF(22, reg, 1), S_OK);
        EXPECT_EQ(reg[0], c.premultiplied ? 1.0f : 0.0f);
        EXPECT_EQ(reg[1], 0.25f);
        EXPECT_EQ(reg[2], 0.5f);
        EXPECT_EQ(reg[3], 1.0f);
        EXPECT_EQ(TransformStateGet().worldSynced, 0);
    }
}

// The front end's calls reach this back end while it lives.
class FrontEndOnD3D9 {
public:
    FrontEndOnD3D9() : api_(GraphicsApiType), backend_(GfxBackendGet(kGraphicsApiD3D9)) {
        GfxBackendSet(kGraphicsApiD3D9, &D3D9Gfx_BackendGet());
        GraphicsApiType = kGraphicsApiD3D9;
    }
    FrontEndOnD3D9(const FrontEndOnD3D9&) = delete;
    FrontEndOnD3D9& operator=(const FrontEndOnD3D9&) = delete;
    ~FrontEndOnD3D9() {
        GraphicsApiType = api_;
        GfxBackendSet(kGraphicsApiD3D9, backend_);
    }

private:
    int api_;
    const GFX_BACKEND* backend_;
};

// A model draw goes through the front end's 3D set-up: with the set-up already done it hands no
// transform over, otherwise the pending ones go to the device. The meshes load their own world
// matrices, so the set-up counts as not done afterwards: the next 3D draw loads the front end's
// world matrix again.
TEST_F(D3D9ModelDrawTest, DrawBeginGoesThroughTheThreeDimensionalSetUp) {
    model_->Build({TestSupport::D3D9ModelListPlan{}});
    GRAPHICS_STATE& g = GraphicsStateGet();
    const int savedHardware = g.hardwareActive;
    g.hardwareActive = 1;
    TRANSFORM_STATE& t = TransformStateGet();
    t.viewSynced = 0;
    DrawSettingsGet().setup3D = 1;
    EXPECT_EQ(MV1_D3D9_DrawBegin(model_->model), 0);
    EXPECT_EQ(t.viewSynced, 0) << "the set-up was done";
    DrawSettingsGet().setup3D = 0;
    t.worldSynced = 0;
    EXPECT_EQ(MV1_D3D9_DrawBegin(model_->model), 0);
    EXPECT_EQ(t.viewSynced, 1);
    EXPECT_EQ(t.projectionSynced, 1);
    EXPECT_EQ(DrawSettingsGet().setup3D, 0);
    EXPECT_EQ(t.worldSynced, 0) << "the meshes load their own";
    // A mesh drawn from its processor copy leaves the frame's matrix as the device's world.
    const FrontEndOnD3D9 frontEnd;
    GraphicsStateGet().shadersUsable = 0;
    MV1_D3D9_MeshDraw(&model_->meshes_[0], -1);
    D3DMATRIX world{};
    ASSERT_EQ(D3D9ApiGlobalsGet().device->GetTransform(D3DTS_WORLD, &world), S_OK);
    EXPECT_EQ(world._41, 10.0f);
    EXPECT_EQ(Draw3DSetup(0), 0);
    EXPECT_EQ(t.worldSynced, 1);
    ASSERT_EQ(D3D9ApiGlobalsGet().device->GetTransform(D3DTS_WORLD, &world), S_OK);
    EXPECT_EQ(world._41, t.worldF.m[3][0]) << "the front end's world is back";
    EXPECT_EQ(world._42, t.worldF.m[3][1]);
    DrawSettingsGet().setup3D = 0;
    g.hardwareActive = savedHardware;
}

// Without shaders the diffuse texture's coordinate transform (the frame's, scaled by the texture's
// U and V scale) goes through the front end onto stages 0 to 3, so that the next 3D or 2D set-up
// turns it off again; a mesh with neither turns off what an earlier mesh left on.
TEST_F(D3D9ModelDrawTest, WithoutShadersTheTextureTransformGoesThroughTheFrontEnd) {
    const FrontEndOnD3D9 frontEnd;
    GraphicsStateGet().shadersUsable = 0;
    const float frameRows[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0.25f, 0.5f, 1, 0}, {0, 0, 0, 1}};
    struct Case {
        int frameTransform;
        float scaleU, scaleV;
        int use;
        float row0[4], row1[4], row2[4];
    } cases[] = {
        {1, 1.0f, 1.0f, 1, {1, 0, 0, 0}, {0, 1, 0, 0}, {0.25f, 0.5f, 1, 0}},
        {0, 2.0f, 0.5f, 1, {2, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 1, 0}},
        {1, 2.0f, 1.0f, 1, {2, 0, 0, 0}, {0, 1, 0, 0}, {0.25f, 0.5f, 1, 0}},
        {0, 1.00005f, 1.0f, 0, {}, {}, {}},
        {0, 1.0f, 1.0f, 0, {}, {}, {}},
    };
    IDirect3DDevice9* device = D3D9ApiGlobalsGet().device;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameTransform << " " << c.scaleU << " " << c.scaleV);
        model_.reset();
        model_ = std::make_unique<TestSupport::D3D9TestModel>();
        model_->Build({TestSupport::D3D9ModelListPlan{}});
        MODEL_TEXTURE texture{};
        texture.scaleU = c.scaleU;
        texture.scaleV = c.scaleV;
        model_->base->textureCount = 1;
        model_->model->textures = &texture;
        MODEL_MODEL_MATERIAL& material = model_->modelMaterials_[0];
        material.diffuseTextureCount = 1;
        material.diffuseTextures[0] = 0;
        model_->modelFrame_.textureTransformFlag = c.frameTransform;
        std::memcpy(model_->modelFrame_.textureTransform.m, frameRows, sizeof(frameRows));
        // What an earlier mesh left on every stage.
        D3DMATRIX earlier{};
        earlier._11 = earlier._22 = earlier._33 = earlier._44 = 3.0f;
        D3D9Gfx_StateTextureTransformSet(1, earlier, -1);
        TransformStateGet().textureTransformSynced = 1;

        MV1_D3D9_DrawBegin(model_->model);
        MV1_D3D9_MeshDraw(&model_->meshes_[0], -1);
        EXPECT_EQ(TransformStateGet().textureTransformSynced, 0);
        for (int stage = 0; stage < 4; ++stage) {
            SCOPED_TRACE(stage);
            DWORD flags = 0;
            ASSERT_EQ(device->GetTextureStageState(DWORD(stage), D3DTSS_TEXTURETRANSFORMFLAGS, &flags), S_OK);
            EXPECT_EQ(flags != 0, c.use != 0);
            if (!c.use) continue;
            D3DMATRIX m{};
            ASSERT_EQ(device->GetTransform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + stage), &m), S_OK);
            for (int col = 0; col < 4; ++col) {
                EXPECT_EQ(m.m[0][col], c.row0[col]) << col;
                EXPECT_EQ(m.m[1][col], c.row1[col]) << col;
                EXPECT_EQ(m.m[2][col], c.row2[col]) << col;
            }
        }
        // The next 3D set-up turns the model's transform off.
        DrawSettingsGet().setup3D = 0;
        EXPECT_EQ(Draw3DSetup(0), 0);
        DWORD flags = 1;
        ASSERT_EQ(device->GetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, &flags), S_OK);
        EXPECT_EQ(flags, 0u);
        model_->model->textures = nullptr;
        model_->base->textureCount = 0;
    }
}

// A mesh puts its material on the device: the front end's own goes back before the front end's
// next lit draw, with shaders and without.
TEST_F(D3D9ModelDrawTest, TheFrontEndsMaterialGoesBackAfterAMesh) {
    struct LightingOn {
        LightingOn() : saved(LightStateGet().lightingDisabled) { LightStateGet().lightingDisabled = 0; }
        ~LightingOn() { LightStateGet().lightingDisabled = saved; }
        int saved;
    } lightingOn;
    DRAW_SETTINGS& settings = DrawSettingsGet();
    const MATERIAL_PARAMS frontEnd{{0.8f, 0.8f, 0.8f, 1.0f}, {}, {0.8f, 0.8f, 0.8f, 0.0f}, {}, 20.0f};
    IDirect3DDevice9* device = D3D9ApiGlobalsGet().device;
    for (int shaders : {0, 1}) {
        SCOPED_TRACE(shaders);
        if (shaders) {
            ASSERT_TRUE(InstallShaders());
        }
        GraphicsStateGet().shadersUsable = shaders;
        model_.reset();
        model_ = std::make_unique<TestSupport::D3D9TestModel>();
        model_->Build({TestSupport::D3D9ModelListPlan{}});
        const float diffuse[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        std::memcpy(model_->modelMaterials_[0].diffuse, diffuse, sizeof diffuse);
        settings.material = frontEnd;
        settings.materialChanged = 1;
        D3D9Gfx_DrawPrepare(kD3D9DrawLighting);
        D3DMATERIAL9 m{};
        ASSERT_EQ(device->GetMaterial(&m), S_OK);
        ASSERT_EQ(m.Diffuse.r, 0.8f);
        ASSERT_EQ(settings.materialChanged, 0);
        MV1_D3D9_DrawBegin(model_->model);
        MV1_D3D9_MeshDraw(&model_->meshes_[0], -1);
        ASSERT_EQ(device->GetMaterial(&m), S_OK);
        EXPECT_EQ(m.Diffuse.r, 0.25f) << "the mesh's material";
        EXPECT_EQ(settings.materialChanged, 1);
        D3D9Gfx_DrawPrepare(kD3D9DrawLighting);
        ASSERT_EQ(device->GetMaterial(&m), S_OK);
        EXPECT_EQ(m.Diffuse.r, 0.8f);
        EXPECT_EQ(m.Diffuse.a, 1.0f);
        EXPECT_EQ(m.Power, 20.0f);
        EXPECT_EQ(settings.materialChanged, 0);
    }
}

TEST_F(D3D9ModelDrawTest, MeshesWithoutVisibleDiffuseAlphaDrawNothing) {
    struct Case {
        float alpha, scaleAlpha;  // scale alpha < 0: the mesh has no colour scale
        int draws;
    } cases[] = {{0.0f, -1, 0}, {1e-7f, -1, 0}, {1.0f, 1e-8f, 0}, {0.5f, -1, 1}, {0.5f, 0.5f, 1}};
    GraphicsStateGet().shadersUsable = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.alpha << " " << c.scaleAlpha);
        TestSupport::D3D9ModelListPlan plan;
        plan.diffuseAlpha = c.alpha;
        model_.reset();
        model_ = std::make_unique<TestSupport::D3D9TestModel>();
        model_->Build({plan});
        MODEL_MESH& mesh = model_->meshes_[0];
        if (c.scaleAlpha >= 0) {
            mesh.drawStateAccumulated.colorScaleFlag = 1;
            for (auto& row : mesh.drawStateAccumulated.colorScale.v) row[0] = row[1] = row[2] = row[3] = 1.0f;
            mesh.drawStateAccumulated.colorScale.v[0][3] = c.scaleAlpha;
        }
        D3D9Calls() = {};
        MV1_D3D9_DrawBegin(model_->model);
        MV1_D3D9_MeshDraw(&mesh, -1);
        EXPECT_EQ(Draws("DrawIndexedPrimitiveUP") + Draws("DrawIndexedPrimitive"), c.draws);
    }
}

TEST_F(D3D9ModelDrawTest, ToonMaterialsWithoutShadersAreLitOnTheProcessor) {
    GraphicsStateGet().shadersUsable = 0;
    // One directional light shining straight down on normals pointing up: the diffuse sum is
    // the light's colour, the specular sum 0.
    const LIGHT_STATE savedLights = LightStateGet();
    LIGHT_RECORD light{};
    light.enabled = 1;
    light.params.type = D3DLIGHT_DIRECTIONAL;
    light.params.direction[1] = -1.0f;
    light.params.diffuse[0] = 0.8f, light.params.diffuse[1] = 0.4f, light.params.diffuse[2] = 0.2f;
    LightStateGet().slots[0] = &light;
    LightStateGet().mark = 1;
    LightStateGet().lightingDisabled = 0;
    struct Case {
        int type;
        bool off;                    // the front end's lighting off, the material tinted
        uint32_t diffuse, specular;  // ARGB of the lit vertex
        float first, second;         // the extra texture sets' first coordinates
    } cases[] = {
        // Type 1: the sums at full brightness, (0.8, 0.4, 0.2) -> (1, 0.5, 0.25), black -> white;
        // bytes x 255 cut below 255. The sets: the largest channel of each sum.
        {1, false, 0xFEFE7F3Fu, 0xFEFEFEFEu, 0.8f, 0.0f},
        // Type 2: the material's white diffuse times the sum (no ambient, no emissive); the first
        // set the summed intensity.
        {2, false, 0xFECC6633u, 0xFE000000u, 1.0f, 0.0f},
        // Lighting off, full light whatever the light: type 1 a white diffuse sum (the material
        // never tints it) at the top of its diffuse gradation, the bottom of its specular one;
        // type 2 the material's diffuse alone, without its emissive, at the top of its gradation.
        {1, true, 0xFEFEFEFEu, 0xFEFEFEFEu, 1.0f, 0.0f},
        {2, true, 0xFE7F3FFEu, 0xFE000000u, 1.0f, 0.0f},
    };
    // With shaders available a list without buffers (as one whose shader set-up failed) still
    // draws from its copy, lit here.
    for (const bool shaders : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << c.type << (c.off ? ", lighting off" : "") << (shaders ? ", shaders" : ""));
            GraphicsStateGet().shadersUsable = shaders ? 1 : 0;
            TestSupport::D3D9ModelListPlan plan;
            plan.materialType = c.type;
            model_.reset();
            model_ = std::make_unique<TestSupport::D3D9TestModel>();
            model_->Build({plan});
            LightStateGet().lightingDisabled = c.off ? 1 : 0;
            if (c.off) {
                MODEL_MODEL_MATERIAL& m = model_->modelMaterials_[0];
                m.diffuse[0] = 0.5f, m.diffuse[1] = 0.25f;
                m.emissive[0] = m.emissive[1] = m.emissive[2] = 0.25f;
            }
            MV1_D3D9_DrawBegin(model_->model);
            MV1_D3D9_MeshDraw(&model_->meshes_[0], -1);
            const MODEL_TRIANGLE_LIST& list = model_->lists_[0];
            ASSERT_NE(list.softVertexCopy, nullptr);
            for (int i = 0; i < 3; ++i) {
                const uint8_t* v = static_cast<const uint8_t*>(list.softVertexCopy) + size_t(i) * list.softVertexStride;
                uint32_t diffuse, specular;
                float sets[8];
                std::memcpy(&diffuse, v + 24, 4);
                std::memcpy(&specular, v + 28, 4);
                std::memcpy(sets, v + 48, 32);
                EXPECT_EQ(diffuse, c.diffuse) << i;
                EXPECT_EQ(specular, c.specular) << i;
                EXPECT_FLOAT_EQ(sets[0], c.first) << i;
                EXPECT_FLOAT_EQ(sets[4], c.second) << i;
            }
            // A second draw lights from the records' colours again, not from the lit copy.
            MV1_D3D9_MeshDraw(&model_->meshes_[0], -1);
            uint32_t again;
            std::memcpy(&again, static_cast<const uint8_t*>(list.softVertexCopy) + 24, 4);
            EXPECT_EQ(again, c.diffuse);
        }
    LightStateGet() = savedLights;
}

TEST_F(D3D9ModelDrawTest, IndicesPastTheListsVerticesAreNeverDrawnFromTheCopy) {
    GraphicsStateGet().shadersUsable = 0;
    struct Case {
        std::vector<uint16_t> indices, outline;
        int draws;
    } cases[] = {{{0, 1, 2}, {}, 1}, {{0, 1, 3}, {}, 0}, {{0, 1, 2}, {2, 1, 0xFFFF}, 0}};
    for (const Case& c : cases) {
        TestSupport::D3D9ModelListPlan plan;
        plan.indices = c.indices;
        plan.outline = c.outline;
        model_.reset();
        model_ = std::make_unique<TestSupport::D3D9TestModel>();
        model_->Build({plan});
        MV1_D3D9_DrawBegin(model_->model);
        D3D9Calls() = {};
        MV1_D3D9_MeshDraw(&model_->meshes_[0], -1);
        EXPECT_EQ(Draws("DrawIndexedPrimitiveUP"), c.draws);
        EXPECT_EQ(model_->lists_[0].softVertexCopy != nullptr, c.draws == 1);
    }
}

// Arrays the loader left out are never read on the way through memory: a list without its indices
// or outline indices leaves out the draw that takes them, and bones without their frames or
// without their table move nothing, so the copy's vertices lie at the origin.
TEST_F(D3D9ModelDrawTest, ListsDrawnFromMemoryReadNoArrayTheLoaderLeftOut) {
    GraphicsStateGet().shadersUsable = 0;
    const HANDLE_ID savedPlaceholders[2] = {MV1_ModuleStateGet().texNone[0], MV1_ModuleStateGet().texNone[1]};
    struct Case {
        const char* name;
        int kind;
        bool indices, outline, boneFrames;
        int draws;
        float x;  // of vertex 1 in the copy
    } cases[] = {
        {"everything there", 1, true, true, true, 2, 11.0f},
        {"no indices", 0, false, true, true, 1, 1.0f},
        {"no outline indices", 0, true, false, true, 1, 1.0f},
        {"no bone frames", 1, true, true, false, 2, 0.0f},
        {"free bones without their table", 3, true, true, true, 2, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::D3D9ModelListPlan plan;
        plan.kind = c.kind;
        plan.boneCount = 3;
        plan.materialType = 1;
        plan.outline = {2, 1, 0};
        model_.reset();
        model_ = std::make_unique<TestSupport::D3D9TestModel>();
        model_->Build({plan});
        MODEL_TRIANGLE_LIST& list = model_->lists_[0];
        if (!c.indices) list.indices = nullptr;
        if (!c.outline) list.outlineIndices = nullptr;
        if (!c.boneFrames) list.boneFrames = nullptr;
        list.freeBones = nullptr;
        list.freeBonesPerVertex = 2;
        MODEL_MODEL_MATERIAL& material = model_->modelMaterials_[0];
        material.outlineWidth = 0.5f;
        material.outlineDotWidth = 1e-6f;
        MV1_D3D9_DrawBegin(model_->model);
        D3D9Calls() = {};
        MV1_D3D9_MeshDraw(&model_->meshes_[0], -1);
        EXPECT_EQ(Draws("DrawIndexedPrimitiveUP"), c.draws);
        const auto* copy = static_cast<const uint8_t*>(list.softVertexCopy);
        ASSERT_NE(copy, nullptr);
        float p[3];
        std::memcpy(p, copy + list.softVertexStride, 12);
        EXPECT_FLOAT_EQ(p[0], c.x);
    }
    for (int i = 0; i < 2; ++i) {
        HANDLE_ID& made = MV1_ModuleStateGet().texNone[i];
        if (made != savedPlaceholders[i] && made != -1) HandleDelete(made, 0, 0);
        made = savedPlaceholders[i];
    }
}

TEST_F(D3D9ModelDrawTest, WithoutShadersEveryListIsDrawnFromItsCopy) {
    GraphicsStateGet().shadersUsable = 0;
    TestSupport::D3D9ModelListPlan rigid, skinned;
    skinned.kind = 1;
    skinned.boneCount = 3;
    model_->Build({rigid, skinned});
    ASSERT_EQ(MV1_D3D9_BaseBuffersCreate(model_->baseHandle, 1, 0), 0);
    MV1_D3D9_DrawBegin(model_->model);
    D3D9Calls() = {};
    IDirect3DDevice9* device = D3D9ApiGlobalsGet().device;
    // Rigid: the frame's world matrix on the device, the copy as it was made.
    MV1_D3D9_MeshDraw(&model_->meshes_[0], -1);
    EXPECT_EQ(Draws("DrawIndexedPrimitiveUP"), 1);
    D3DMATRIX world;
    ASSERT_EQ(device->GetTransform(D3DTS_WORLD, &world), S_OK);
    EXPECT_EQ(world._41, 10.0f);
    EXPECT_EQ(world._42, 20.0f);
    EXPECT_EQ(world._43, 30.0f);
    EXPECT_EQ(world._11, 1.0f);
    EXPECT_EQ(world._14, 0.0f);
    // One UV set: a copy of (1 + 4) x 16 bytes a vertex with 1 + 2 four-float sets.
    EXPECT_EQ(model_->lists_[0].softVertexStride, 80);
    DWORD fvf = 0;
    ASSERT_EQ(device->GetFVF(&fvf), S_OK);
    EXPECT_EQ(fvf, DWORD(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX3 |
                         D3DFVF_TEXCOORDSIZE4(0) | D3DFVF_TEXCOORDSIZE4(1) | D3DFVF_TEXCOORDSIZE4(2)));
    const auto* copy = static_cast<const uint8_t*>(model_->lists_[0].softVertexCopy);
    float p[3];
    uint32_t colour;
    std::memcpy(p, copy + 80, 12);
    std::memcpy(&colour, copy + 80 + 24, 4);
    EXPECT_EQ(p[0], 1.0f);
    EXPECT_EQ(p[1], 1.5f);
    EXPECT_EQ(colour, 0xFF312010u);
    // Skinned: identity on the device, the copy moved by its bones' weighted matrices (all three
    // bones are the frame's (10, 20, 30) move, weights summing to 1).
    MV1_D3D9_MeshDraw(&model_->meshes_[1], -1);
    EXPECT_EQ(Draws("DrawIndexedPrimitiveUP"), 2);
    EXPECT_EQ(Draws("DrawIndexedPrimitive"), 0);
    ASSERT_EQ(device->GetTransform(D3DTS_WORLD, &world), S_OK);
    EXPECT_EQ(world._41, 0.0f);
    EXPECT_EQ(world._11, 1.0f);
    copy = static_cast<const uint8_t*>(model_->lists_[1].softVertexCopy);
    std::memcpy(p, copy + 80, 12);
    EXPECT_FLOAT_EQ(p[0], 11.0f);
    EXPECT_FLOAT_EQ(p[1], 21.5f);
    EXPECT_FLOAT_EQ(p[2], 29.0f);
}

// A skinned list whose bone work cannot be had is left undrawn, as one without its copy is;
// with the memory it draws.
TEST_F(D3D9ModelDrawTest, ASkinnedListWhoseBonesCannotBeHeldIsNotDrawn) {
    GraphicsStateGet().shadersUsable = 0;
    TestSupport::D3D9ModelListPlan skinned;
    skinned.kind = 1;
    skinned.boneCount = 3;
    model_->Build({skinned});
    ASSERT_EQ(MV1_D3D9_BaseBuffersCreate(model_->baseHandle, 1, 0), 0);
    MV1_D3D9_DrawBegin(model_->model);
    D3D9Calls() = {};
    {
        TestSupport::ContainerGrowthLimited limited(8);
        MV1_D3D9_MeshDraw(&model_->meshes_[0], -1);
    }
    EXPECT_EQ(Draws("DrawIndexedPrimitiveUP"), 0);
    MV1_D3D9_MeshDraw(&model_->meshes_[0], -1);
    EXPECT_EQ(Draws("DrawIndexedPrimitiveUP"), 1);
}

TEST_F(D3D9ModelDrawTest, ShaderDrawsTakeTheSetsBuffersAndTheirMatrices) {
    if (!D3D9GfxStateGet().vertexShader20 || !GraphicsStateGet().shadersUsable)
        GTEST_SKIP() << "the device runs no shaders";
    ASSERT_TRUE(InstallShaders());
    TestSupport::D3D9ModelListPlan rigid, skinned, free;
    skinned.kind = 1;
    skinned.boneCount = 3;
    free.kind = 3;
    model_->Build({rigid, skinned, free});
    // The skinned list's bones are frame 0's skinning matrix, set apart from the world matrix.
    const float skin[3][4] = {{2, 0, 0, 1}, {0, 2, 0, 2}, {0, 0, 2, 3}};
    std::memcpy(model_->model->skinMatrixTable[0]->f.m, skin, sizeof(skin));
    ASSERT_EQ(MV1_D3D9_BaseBuffersCreate(model_->baseHandle, 1, 0), 0);
    MV1_D3D9_DrawBegin(model_->model);
    IDirect3DDevice9* device = D3D9ApiGlobalsGet().device;
    const auto registers = [device](int first, int count) {
        std::vector<float> out(size_t(count) * 4);
        device->GetVertexShaderConstantF(UINT(first), out.data(), UINT(count));
        return out;
    };
    struct Case {
        int mesh;
        int indexed, fromCopy;
        std::vector<float> matrices;  // from register 94
    } cases[] = {
        {0, 1, 0, {1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30}},
        {1, 1, 0, {2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3, 2, 0, 0, 1, 0, 2,
                   0, 2, 0, 0, 2, 3, 2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3}},
        // A list with a free number of bones is always drawn from its copy.
        {2, 0, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mesh);
        D3D9Calls() = {};
        MV1_D3D9_MeshDraw(&model_->meshes_[size_t(c.mesh)], -1);
        EXPECT_EQ(Draws("DrawIndexedPrimitive"), c.indexed);
        EXPECT_EQ(Draws("DrawIndexedPrimitiveUP"), c.fromCopy);
        if (!c.indexed) continue;
        EXPECT_EQ(registers(94, int(c.matrices.size() / 4)), c.matrices);
        const MODEL_TRIANGLE_LIST& list = model_->lists_[size_t(c.mesh)];
        IDirect3DVertexBuffer9* stream = nullptr;
        UINT offset = 0, stride = 0;
        ASSERT_EQ(device->GetStreamSource(0, &stream, &offset, &stride), S_OK);
        EXPECT_EQ(stream, MV1_D3D9_SetBuffers(list.vertexBufferSet)->vertexBuffer);
        EXPECT_EQ(int(stride), list.vertexBufferSet->vertexStride);
        if (stream) stream->Release();
        IDirect3DIndexBuffer9* indices = nullptr;
        ASSERT_EQ(device->GetIndices(&indices), S_OK);
        EXPECT_EQ(indices, MV1_D3D9_SetBuffers(list.vertexBufferSet)->indexBuffer);
        if (indices) indices->Release();
        IDirect3DVertexShader9* shader = nullptr;
        device->GetVertexShader(&shader);
        EXPECT_NE(shader, nullptr);
        if (shader) shader->Release();
    }
}

TEST_F(D3D9ModelDrawTest, ReplicatedListsDrawTheInstancesInBatchesOfTheirCopies) {
    if (!D3D9GfxStateGet().vertexShader20 || !GraphicsStateGet().shadersUsable)
        GTEST_SKIP() << "the device runs no shaders";
    ASSERT_TRUE(InstallShaders());
    TestSupport::D3D9ModelListPlan rigid, skinned;
    rigid.replication = 2;
    skinned.kind = 1;
    skinned.boneCount = 2;
    skinned.replication = 2;
    model_->Build({rigid, skinned}, 1);
    ASSERT_EQ(MV1_D3D9_BaseBuffersCreate(model_->baseHandle, 1, 0), 0);
    // Six matrices: three instances of the rigid list, or of the two-bone list one instance per
    // pair; matrix k moves by (k, 0, 0).
    std::vector<MAT3X4F> instances(6);
    for (int k = 0; k < 6; ++k) instances[size_t(k)] = {{{1, 0, 0, float(k)}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    IDirect3DDevice9* device = D3D9ApiGlobalsGet().device;
    struct Case {
        int mesh, instances;
        int draws;
        std::vector<float> offsets;  // the x offsets of the last batch's matrices
    } cases[] = {
        {0, 3, 2, {2}},     // batches of 2 and 1
        {0, 4, 2, {2, 3}},  // 2 and 2
        {1, 3, 2, {4, 5}},  // two bones an instance: batches of 2 instances (4 matrices), then 1
        {0, 0, 0, {}},      // no instance, no draw
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mesh " << c.mesh << ", " << c.instances << " instances");
        model_->model->instanceCount = c.instances;
        model_->model->instanceMatrices = instances.data();
        MV1_D3D9_DrawBegin(model_->model);
        D3D9Calls() = {};
        MV1_D3D9_MeshDraw(&model_->meshes_[size_t(c.mesh)], -1);
        EXPECT_EQ(Draws("DrawIndexedPrimitive"), c.draws);
        EXPECT_EQ(Draws("DrawIndexedPrimitiveUP"), 0);
        for (size_t k = 0; k < c.offsets.size(); ++k) {
            float row[4] = {};
            device->GetVertexShaderConstantF(UINT(94 + 3 * k), row, 1);
            EXPECT_EQ(row[3], c.offsets[k]) << k;
        }
    }
    model_->model->instanceMatrices = nullptr;
}

TEST_F(D3D9ModelDrawTest, ToonMaterialsGiveTheShadersTheirOutlineTermsAndTheBrightnessVolume) {
    if (!D3D9GfxStateGet().vertexShader20 || !GraphicsStateGet().shadersUsable)
        GTEST_SKIP() << "the device runs no shaders";
    ASSERT_TRUE(InstallShaders());
    IDirect3DDevice9* device = D3D9ApiGlobalsGet().device;
    for (int type : {1, 2}) {
        SCOPED_TRACE(type);
        TestSupport::D3D9ModelListPlan plan;
        plan.materialType = type;
        plan.outline = {2, 1, 0};
        model_.reset();
        model_ = std::make_unique<TestSupport::D3D9TestModel>();
        model_->Build({plan});
        MODEL_MODEL_MATERIAL& material = model_->modelMaterials_[0];
        material.outlineColor[0] = 0.25f, material.outlineColor[1] = 0.5f, material.outlineColor[2] = 0.75f;
        material.outlineColor[3] = 1.0f;
        material.outlineWidth = 0.125f;
        model_->model->outlineOff = 1;
        ASSERT_EQ(MV1_D3D9_BaseBuffersCreate(model_->baseHandle, 1, 0), 0);
        MV1_D3D9_DrawBegin(model_->model);
        D3D9Calls() = {};
        MV1_D3D9_MeshDraw(&model_->meshes_[0], -1);
        EXPECT_EQ(Draws("DrawIndexedPrimitive"), 1);
        // Pixel registers 6 and 7: the outline colour, then 4 / width = 32.
        float terms[8] = {};
        ASSERT_EQ(device->GetPixelShaderConstantF(6, terms, 2), S_OK);
        EXPECT_EQ(std::vector<float>(terms, terms + 5), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f, 32.0f}));
        // Sampler 6 holds the full-brightness volume for type 1 only.
        IDirect3DBaseTexture9* bound = nullptr;
        ASSERT_EQ(device->GetTexture(6, &bound), S_OK);
        if (type == 1) {
            EXPECT_NE(bound, nullptr);
            EXPECT_EQ(static_cast<void*>(bound), static_cast<void*>(D3D9GfxStateGet().brightnessVolume));
        } else {
            EXPECT_EQ(bound, nullptr);
        }
        if (bound) bound->Release();
        DWORD address = 0;
        device->GetSamplerState(3, D3DSAMP_ADDRESSU, &address);
        EXPECT_EQ(address, DWORD(D3DTADDRESS_CLAMP));
        // With its outline, the list is drawn again from the set's buffers, front faces culled.
        model_->model->outlineOff = 0;
        D3D9Calls() = {};
        MV1_D3D9_MeshDraw(&model_->meshes_[0], -1);
        EXPECT_EQ(Draws("DrawIndexedPrimitive"), 2);
        EXPECT_EQ(D3D9DeviceStateGet().cullMode, 2);
        model_->lists_[0].outlineIndexCount = 0;
        D3D9Calls() = {};
        MV1_D3D9_MeshDraw(&model_->meshes_[0], -1);
        EXPECT_EQ(Draws("DrawIndexedPrimitive"), 1) << "a list without outline indices has no outline";
    }
}

// What the device held at each indexed draw: the first matrix registers and the view.
struct IndexedDraw {
    std::vector<float> registers;  // 94 to 102
    D3DMATRIX view;
};
std::vector<IndexedDraw>& IndexedDraws() {
    static std::vector<IndexedDraw> draws;
    return draws;
}
HRESULT IndexedDrawRecord(const char* method) {
    if (std::strcmp(method, "DrawIndexedPrimitive") == 0) {
        IDirect3DDevice9* device = D3D9ApiGlobalsGet().device;
        IndexedDraw d{std::vector<float>(36), {}};
        device->GetVertexShaderConstantF(94, d.registers.data(), 9);
        device->GetTransform(D3DTS_VIEW, &d.view);
        IndexedDraws().push_back(d);
    }
    return TestSupport::D3D9RecordCall(method);
}

// The outline through the shaders draws each list with that list's own matrices, as its main
// pass does: a rigid list the frame's world matrix, a skinned one its bones, also with the main
// pass off and after another mesh's draw; in double precision the world matrix and the bones with
// the view in them under an identity device view; a replicated base in batches of its copies.
TEST_F(D3D9ModelDrawTest, OutlinesDrawWithTheirListsOwnMatrices) {
    if (!D3D9GfxStateGet().vertexShader20 || !GraphicsStateGet().shadersUsable)
        GTEST_SKIP() << "the device runs no shaders";
    ASSERT_TRUE(InstallShaders());
    const float world[12] = {1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30};
    const float skin[12] = {2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3};
    const auto build = [&](int replication) {
        TestSupport::D3D9ModelListPlan rigid, skinned;
        rigid.materialType = skinned.materialType = 1;
        rigid.outline = skinned.outline = {2, 1, 0};
        skinned.kind = 1;
        skinned.boneCount = 2;
        rigid.replication = skinned.replication = 2;
        model_.reset();
        model_ = std::make_unique<TestSupport::D3D9TestModel>();
        model_->Build({rigid, skinned}, replication);
        for (MODEL_MODEL_MATERIAL& m : model_->modelMaterials_) m.outlineWidth = 0.5f, m.outlineColor[3] = 1.0f;
        std::memcpy(model_->model->skinMatrixTable[0]->f.m, skin, sizeof(skin));
        ASSERT_EQ(MV1_D3D9_BaseBuffersCreate(model_->baseHandle, 1, 0), 0);
    };
    const auto draw = [&](int mesh) {
        IndexedDraws().clear();
        MV1_D3D9_DrawBegin(model_->model);
        MV1_D3D9_MeshDraw(&model_->meshes_[size_t(mesh)], -1);
        MV1_D3D9_DrawEnd();
        return IndexedDraws();
    };
    const auto rows = [](const std::vector<float>& registers, int matrices) {
        return std::vector<float>(registers.begin(), registers.begin() + 12 * matrices);
    };
    D3D9ApiCallHookSet(&IndexedDrawRecord);
    build(0);
    // Main pass and outline of each list: the outline takes the same matrices.
    for (int mesh : {1, 0, 1}) {
        SCOPED_TRACE(mesh);
        const std::vector<IndexedDraw> draws = draw(mesh);
        ASSERT_EQ(draws.size(), 2u);
        const std::vector<float> expected =
            mesh == 0 ? std::vector<float>(world, world + 12)
                      : std::vector<float>{skin[0], skin[1], skin[2],  skin[3],  skin[4], skin[5], skin[6],  skin[7],
                                           skin[8], skin[9], skin[10], skin[11], skin[0], skin[1], skin[2],  skin[3],
                                           skin[4], skin[5], skin[6],  skin[7],  skin[8], skin[9], skin[10], skin[11]};
        for (const IndexedDraw& d : draws) EXPECT_EQ(rows(d.registers, mesh == 0 ? 1 : 2), expected);
    }
    // The main pass off: the outline of the rigid list after the skinned mesh's outline.
    model_->model->mainPassOff = 1;
    draw(1);
    std::vector<IndexedDraw> draws = draw(0);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(rows(draws[0].registers, 1), std::vector<float>(world, world + 12));
    model_->model->mainPassOff = 0;

    // Double precision: the world matrix takes the view (a move by (100, 200, 300)) in doubles;
    // both draws see it under an identity view, which is the view again afterwards.
    TRANSFORM_STATE& t = TransformStateGet();
    t.doublePrecisionMatrix = 1;
    const double worldD[3][4] = {{1, 0, 0, 10}, {0, 1, 0, 20}, {0, 0, 1, 30}};
    std::memcpy(model_->modelFrame_.localWorldMatrix.d.m, worldD, sizeof(worldD));
    MatrixIdentityD(&t.view);
    t.view.m[3][0] = 100, t.view.m[3][1] = 200, t.view.m[3][2] = 300;
    MatrixDoubleToFloat(&t.viewF, &t.view);
    t.viewSynced = 0;
    draws = draw(0);
    ASSERT_EQ(draws.size(), 2u);
    for (const IndexedDraw& d : draws) {
        EXPECT_EQ(rows(d.registers, 1), (std::vector<float>{1, 0, 0, 110, 0, 1, 0, 220, 0, 0, 1, 330}));
        EXPECT_EQ(d.view._41, 0.0f);
        EXPECT_EQ(d.view._43, 0.0f);
    }
    // The skinned list's bones take the view the same way.
    const double skinD[3][4] = {{2, 0, 0, 1}, {0, 2, 0, 2}, {0, 0, 2, 3}};
    std::memcpy(model_->model->skinMatrixTable[0]->d.m, skinD, sizeof(skinD));
    draws = draw(1);
    ASSERT_EQ(draws.size(), 2u);
    const std::vector<float> skinView{2, 0, 0, 101, 0, 2, 0, 202, 0, 0, 2, 303};
    std::vector<float> bothBones = skinView;
    bothBones.insert(bothBones.end(), skinView.begin(), skinView.end());
    for (const IndexedDraw& d : draws) {
        EXPECT_EQ(rows(d.registers, 2), bothBones);
        EXPECT_EQ(d.view._41, 0.0f);
    }
    D3DMATRIX after{};
    D3D9ApiGlobalsGet().device->GetTransform(D3DTS_VIEW, &after);
    EXPECT_EQ(after._41, 100.0f);
    t.doublePrecisionMatrix = 0;
    std::memcpy(model_->model->skinMatrixTable[0]->f.m, skin, sizeof(skin));

    // A replicated base: three instances in batches of two, for the main pass and the outline.
    build(1);
    std::vector<MAT3X4F> instances(3);
    for (int k = 0; k < 3; ++k) instances[size_t(k)] = {{{1, 0, 0, float(k)}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    model_->model->instanceCount = 3;
    model_->model->instanceMatrices = instances.data();
    draws = draw(0);
    ASSERT_EQ(draws.size(), 4u);
    // The last batch of each pass holds the third instance alone.
    EXPECT_EQ(draws[1].registers[3], 2.0f);
    EXPECT_EQ(draws[3].registers[3], 2.0f);
    model_->model->instanceMatrices = nullptr;
    D3D9ApiCallHookSet(&TestSupport::D3D9RecordCall);
}

TEST_F(D3D9ModelDrawTest, IntoAShadowMapMeshesDrawWithoutCullingOrBlending) {
    GraphicsStateGet().shadersUsable = 0;
    TestSupport::D3D9ModelListPlan plan;
    plan.cullMode = 2;
    plan.blendMode = 2;
    model_->Build({plan});
    struct Case {
        int shadow;
        int cull, blend, dest;
    } cases[] = {{0, 2, 1, D3DBLEND_ONE}, {1, 0, 0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shadow);
        ShadowDraw(c.shadow != 0);
        MV1_D3D9_DrawBegin(model_->model);
        MV1_D3D9_MeshDraw(&model_->meshes_[0], -1);
        const D3D9DeviceState& s = D3D9DeviceStateGet();
        EXPECT_EQ(s.cullMode, c.cull);
        EXPECT_EQ(s.blend.alphaBlendEnable, c.blend);
        if (c.blend) {
            EXPECT_EQ(s.blend.destBlend, c.dest);
        }
    }
}

}  // namespace d3d9_model_draw_test
#endif
