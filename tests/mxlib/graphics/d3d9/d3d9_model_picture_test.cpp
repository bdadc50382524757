// One toon model drawn by the layer on Direct3D 11 and on Direct3D 9, read back and compared: the
// outlines of a rigid list and of a skinned list with another matrix, near the origin and, with
// double-precision matrices, far from it under a camera close to the model.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mxlib/core/async_load.h"
#include "mxlib/core/math.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/light.h"
#include "mxlib/graphics/transform_state.h"
#include "mxlib/model/model.h"
#include "mxlib/model/model_backend.h"

#include "mxlib/graphics/d3d11/d3d11_layer_fixture.h"
// After the fixture: <windows.h> defines some of the layer's names as macros.
#include "mxlib/graphics/d3d11/d3d11_model_builder.h"
#include "mxlib/graphics/d3d9/d3d9_backend.h"
#include "mxlib/graphics/d3d9/d3d9_constants.h"
#include "mxlib/graphics/d3d9/d3d9_device.h"
#include "mxlib/graphics/d3d9/d3d9_model_draw.h"
#include "mxlib/graphics/d3d9/d3d9_pool.h"
#include "mxlib/graphics/d3d9/d3d9_state.h"

namespace d3d9_model_picture_test {

using namespace MxLib;
using d3d11_layer_test::kSize;
using d3d11_model_builder::ListPlan;
using d3d11_model_builder::TestModel;

// The outline's colour, whole bytes so both back ends land on it exactly.
constexpr uint32_t kOutline = 0x40C080;

// Where the model stands: in single or double precision, moved `away` along x and y with the view
// bringing it back before the camera.
struct Placement {
    bool doubles;
    double away;
};

// The layer started on each back end in turn (the Direct3D 9 back end's records put back after).
class D3D9ModelPictureTest : public d3d11_layer_test::D3D11LayerPathTest {
protected:
    void SetUp() override {
        D3D11LayerPathTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        savedBackEnd_ = std::make_unique<D3D9GfxState>(D3D9GfxStateGet());
        savedManager_ = std::make_unique<D3D9ShaderConstantManager>(D3D9ShaderConstantManagerGet());
        savedCache_ = std::make_unique<D3D9DeviceState>(D3D9DeviceStateGet());
        savedPool_ = std::make_unique<D3D9SysMemPool>(D3D9SysMemPoolGet());
        savedTransform_ = std::make_unique<TRANSFORM_STATE>(TransformStateGet());
        savedLighting_ = LightStateGet().lightingDisabled;
        savedModelBackEnds_[0] = MV1_BackEndGet(kGraphicsApiD3D9);
        savedModelBackEnds_[1] = MV1_BackEndGet(kGraphicsApiD3D11);
    }
    void TearDown() override {
        if (started_) {
            model_.reset();
            MV1_ModuleTerminate();
            GraphicsTerminate();
            GraphicsPlatformStateGet().direct3D11Forbidden = 0;
            MV1_BackEndSet(kGraphicsApiD3D9, savedModelBackEnds_[0]);
            MV1_BackEndSet(kGraphicsApiD3D11, savedModelBackEnds_[1]);
            GfxBackendSet(kGraphicsApiD3D9, nullptr);
            GfxMaskBackendSet(kGraphicsApiD3D9, nullptr);
            GfxFilterBackendSet(kGraphicsApiD3D9, nullptr);
            D3D9GfxStateGet() = *savedBackEnd_;
            D3D9ShaderConstantManagerGet() = *savedManager_;
            D3D9DeviceStateGet() = *savedCache_;
            D3D9SysMemPoolGet() = *savedPool_;
            TransformStateGet() = *savedTransform_;
            LightStateGet().lightingDisabled = savedLighting_;
        }
        D3D11LayerPathTest::TearDown();
    }

    // The model on the screen of the layer started on `api`, as 0xFFRRGGBB; empty when a step
    // failed (reported).
    std::vector<uint32_t> Picture(int api, const Placement& at) {
        D3D11Gfx_BackendRegister();
        D3D9Gfx_BackendRegister();
        GraphicsPlatformStateGet().direct3D11Forbidden = api == kGraphicsApiD3D9;
        // The Direct3D 9 screen's read-back stages through surfaces of the main thread.
        if (AsyncLoadInit(OsThreadCurrentId()) != 0) {
            ADD_FAILURE() << "no main thread";
            return {};
        }
        struct AsyncEnd {
            ~AsyncEnd() { AsyncLoadTerm(); }
        } asyncEnd;
        std::vector<uint32_t> out;
        if (GraphicsInit() != 0 || GraphicsApiType != api) {
            ADD_FAILURE() << "the layer did not start on " << api << ": " << folder_.ReadLog();
            GraphicsTerminate();
            return out;
        }
        EXPECT_EQ(MV1_ModuleInit(), 0);
        if (ModelDraw(at)) out = d3d11_layer_test::ScreenPixels();
        model_.reset();
        MV1_ModuleTerminate();
        GraphicsTerminate();
        GraphicsApiType = kGraphicsApiSoftware;
        return out;
    }

    // Two toon meshes of one triangle each: list 0 rigid, under the frame's matrix; list 1
    // skinned by one bone whose matrix turns a quarter about z, halves and moves. Their normals,
    // not of unit length, lie in the screen's plane, so the outlines show beside the triangles, as
    // wide as the outline's width whatever the lengths and the scale.
    bool ModelDraw(const Placement& at) {
        ListPlan rigid, skinned;
        rigid.outline = skinned.outline = {0, 1, 2};
        skinned.kind = 1;
        skinned.boneCount = 1;
        model_ = std::make_unique<TestModel>(std::vector<ListPlan>{rigid, skinned}, 0);
        TestModel& t = *model_;
        if (!t.base_) return false;
        const float corners[2][3][3] = {{{-0.9f, -0.7f, 0.5f}, {-0.2f, -0.7f, 0.5f}, {-0.9f, 0.0f, 0.5f}},
                                        {{-0.6f, -0.6f, 0.5f}, {0.6f, -0.6f, 0.5f}, {-0.6f, 0.6f, 0.5f}}};
        const float normal[3] = {1.2f, 1.6f, 0.0f};
        for (int l = 0; l < 2; ++l)
            for (int i = 0; i < 3; ++i) {
                std::memcpy(t.positions_[size_t(l)][size_t(i)].position, corners[l][i], sizeof corners[l][i]);
                std::memcpy(t.normals_[size_t(3 * l + i)].normal, normal, sizeof normal);
            }
        for (MODEL_MATERIAL& m : t.baseMaterials_) m.type = 1;
        MODEL_REC* model = t.ModelMake();
        if (!model) return false;
        t.DrawReady();
        for (MODEL_MODEL_MATERIAL& m : t.materials_) {
            m.outlineColor[0] = float(kOutline >> 16) / 255.0f;
            m.outlineColor[1] = float(kOutline >> 8 & 0xFF) / 255.0f;
            m.outlineColor[2] = float(kOutline & 0xFF) / 255.0f;
            m.outlineColor[3] = 1.0f;
            m.outlineWidth = 0.125f;
            m.outlineDotWidth = 1e-6f;  // the width as given
        }
        // The frame moves by (0.2, 0.1); the bone turns a quarter, halves x and y and moves by
        // (0.4, 0.3).
        const double frame[3][4] = {{1, 0, 0, at.away + 0.2}, {0, 1, 0, at.away + 0.1}, {0, 0, 1, 0}};
        const double bone[3][4] = {{0, -0.5, 0, at.away + 0.4}, {0.5, 0, 0, at.away + 0.3}, {0, 0, 1, 0}};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) {
                if (at.doubles) {
                    t.modelFrame_.localWorldMatrix.d.m[r][c] = frame[r][c];
                    bone_.d.m[r][c] = bone[r][c];
                } else {
                    t.modelFrame_.localWorldMatrix.f.m[r][c] = float(frame[r][c]);
                    bone_.f.m[r][c] = float(bone[r][c]);
                }
            }
        // Both back ends' bone tables: by the frame's matrix slots, and by frame.
        bonePointer_ = &bone_;
        t.modelFrame_.boneMatrixCount = 1;
        t.modelFrame_.boneMatrices = &bonePointer_;
        model->skinMatrices = &bone_;
        model->skinMatrixTable = &bonePointer_;
        if (MV1_BaseBuffersCreateAll(0) != 0) return false;

        TransformStateGet().doublePrecisionMatrix = at.doubles ? 1 : 0;
        LightStateGet().lightingDisabled = 1;
        MAT4D view, identity;
        MatrixIdentityD(&identity);
        MatrixIdentityD(&view);
        view.m[3][0] = view.m[3][1] = -at.away;
        EXPECT_EQ(ViewMatrixSet(&view), 0);
        EXPECT_EQ(ProjectionMatrixSet(&identity), 0);
        EXPECT_EQ(DrawScreenClear(nullptr), 0);
        EXPECT_EQ(MV1_ModelDraw(model), 0);
        EXPECT_EQ(MV1_PendingDrawFlush(), 0);
        return true;
    }

    std::unique_ptr<TestModel> model_;
    MAT3X4 bone_{};
    MAT3X4* bonePointer_ = nullptr;
    std::unique_ptr<D3D9GfxState> savedBackEnd_;
    std::unique_ptr<D3D9ShaderConstantManager> savedManager_;
    std::unique_ptr<D3D9DeviceState> savedCache_;
    std::unique_ptr<D3D9SysMemPool> savedPool_;
    std::unique_ptr<TRANSFORM_STATE> savedTransform_;
    int32_t savedLighting_ = 0;
    const MODEL_BACKEND* savedModelBackEnds_[2] = {};
};

// The outline pixels of both pictures: where one shows the outline's colour the other shows it
// within half a pixel. Direct3D 9 samples a pixel at its whole coordinates where Direct3D 11 takes
// its centre, so the picture there lies half a pixel further right and down and an edge may land
// one pixel right or down of Direct3D 11's; apart from that the two rasterise the same triangles
// in the same colour, exactly.
std::string OutlineDifferences(const std::vector<uint32_t>& d3d11, const std::vector<uint32_t>& d3d9, int* outline) {
    const auto at = [](const std::vector<uint32_t>& picture, int x, int y) {
        return x < 0 || y < 0 || x >= kSize || y >= kSize ? 0u : picture[size_t(y * kSize + x)] & 0xFFFFFF;
    };
    // Whether `other` shows `colour` at (x, y) or at the pixels half a pixel away in direction d.
    const auto within = [&](const std::vector<uint32_t>& other, int x, int y, int d, uint32_t colour) {
        for (int dy = 0; dy <= 1; ++dy)
            for (int dx = 0; dx <= 1; ++dx)
                if (at(other, x + d * dx, y + d * dy) == colour) return true;
        return false;
    };
    std::string out;
    int count = 0;
    *outline = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const uint32_t a = at(d3d11, x, y), b = at(d3d9, x, y);
            *outline += a == kOutline;
            if ((a != kOutline || within(d3d9, x, y, 1, a)) && (b != kOutline || within(d3d11, x, y, -1, b))) continue;
            if (++count <= 4) {
                char text[80];
                snprintf(text, sizeof text, " (%d, %d): Direct3D 11 %06x, Direct3D 9 %06x", x, y, a, b);
                out += text;
            }
        }
    return count ? std::to_string(count) + " pixels" + out : std::string();
}

TEST_F(D3D9ModelPictureTest, OutlinesMatchTheDirect3D11Picture) {
    const Placement placements[] = {{false, 0.0}, {true, 1e7}};
    for (const Placement& at : placements) {
        SCOPED_TRACE(testing::Message() << (at.doubles ? "double precision" : "single precision") << " at " << at.away);
        const std::vector<uint32_t> d3d11 = Picture(kGraphicsApiD3D11, at);
        const std::vector<uint32_t> d3d9 = Picture(kGraphicsApiD3D9, at);
        ASSERT_EQ(d3d11.size(), size_t(kSize * kSize));
        ASSERT_EQ(d3d9.size(), d3d11.size());
        int outline = 0;
        EXPECT_EQ(OutlineDifferences(d3d11, d3d9, &outline), "");
        EXPECT_GT(outline, 40);
    }
}

}  // namespace d3d9_model_picture_test
#endif
