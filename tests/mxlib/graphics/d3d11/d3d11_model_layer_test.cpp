#ifdef _WIN32
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/shader_handle.h"
#include "mxlib/model/model.h"
#include "mxlib/model/model_backend.h"

#include "mxlib/graphics/d3d11/d3d11_layer_fixture.h"
// After the fixture: <windows.h> defines some of the layer's names as macros.
#include "mxlib/graphics/d3d11/d3d11_model_builder.h"
#include "mxlib/graphics/d3d11/d3d11_model_draw.h"
#include "mxlib/graphics/d3d11/d3d11_state.h"
#include "mxlib/graphics/d3d11/d3d11_texture.h"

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
        MV1_BackEndSet(kGraphicsApiD3D11, &MV1_D3D11_BackEndGet());
        ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
        ASSERT_EQ(GraphicsApiType, kGraphicsApiD3D11);
        ASSERT_EQ(MV1_ModuleInit(), 0);
        ASSERT_EQ(MV1_ModuleStateGet().initialised, 1);
        live_ = D3D11ApiGlobalsGet().liveCounts[kD3D11LiveBuffer];
    }
    void TearDown() override {
        model_.reset();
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

    std::unique_ptr<TestModel> model_;
    int live_ = 0;
    const MODEL_BACKEND* savedBackEnd_ = nullptr;
};

// Rebuilding after a reset and releasing at shut-down reach the bodies; deleting the base
// releases its buffers.
TEST_F(D3D11ModelLayerTest, ModuleHooksReachTheBuffers) {
    ListSpec plain;
    ListSpec bumped;
    bumped.bump = 1;
    model_ = std::make_unique<TestModel>(std::vector<ListSpec>{plain, bumped}, 0);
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
    model_ = std::make_unique<TestModel>(std::vector<ListSpec>{ListSpec{}}, 0);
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
// binding one fails, the model's own are made instead (here: none exist, which is logged).
TEST_F(D3D11ModelLayerTest, UserShaderModeTakesTheFrontEndsTexturesAndShaders) {
    model_ = std::make_unique<TestModel>(std::vector<ListSpec>{ListSpec{}}, 0);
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
    // A pixel shader handle that names nothing fails: the model's own, which the code lacks.
    ShaderBindStateGet().pixelShader = HandleMake(kHandleTypeShader, 1, 3);
    EXPECT_EQ(MV1_D3D11_ShaderSetup(mesh, 0, 0), 0);
    EXPECT_NE(folder_.ReadLog().find("MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました"), std::string::npos);

    MV1_ModuleStateGet().useUserShader = 0;
    ShaderBindStateGet() = savedBinds;
    DrawSettingsGet() = savedSettings;
    ID3D11ShaderResourceView* none[kShaderTextureSlots] = {};
    D3D11Gfx_StateShaderResourcesSet(0, kShaderTextureSlots, none);
    EXPECT_EQ(GraphDelete(graph), 0);
}

}  // namespace d3d11_model_layer_test
#endif
