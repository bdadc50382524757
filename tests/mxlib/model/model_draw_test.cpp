// The draw of one model through the back-end interface: the order of the meshes handed to the
// back end, what is culled, and the colours, opacity and visibility frames and meshes inherit.
#include <gtest/gtest.h>

#include "../graphics/graphics_fixture.h"
#include "model_fixture.h"
#include "mxlib/graphics/transform_state.h"
#include "mxlib/model/model.h"

namespace {

using namespace MxLib;
using ModelTest::Log;
using TestSupport::ModelFramePlan;
using TestSupport::ModelPlan;
using TestSupport::TestModel;

class ModelDrawTest : public ModelTest::ModelFixture {
protected:
    static ModelPlan OneFrame(int meshes) {
        ModelPlan plan;
        ModelFramePlan frame;
        frame.meshCount = meshes;
        frame.noCull = true;
        plan.frames.push_back(frame);
        return plan;
    }
};

// Opaque meshes first, then the semi-transparent ones, then the late ones, each in drawing
// order; hidden meshes not at all. The semi-transparent draw mode picks the passes.
TEST_F(ModelDrawTest, OpaqueThenSemiTransparentThenLate) {
    ModelPlan plan = OneFrame(6);
    plan.materialCount = 6;
    plan.meshMaterials = {0, 1, 2, 3, 4, 5};
    TestModel m(plan);
    m.Mesh(1)->blendModeOverride = 0;  // no blending counts as semi-transparent
    m.Mesh(2)->material->diffuse[3] = 0.5f;
    m.Mesh(2)->baseData->semiTransLate = 1;
    m.Mesh(4)->drawState.opacity = 0.5f;
    m.Mesh(5)->drawState.visible = 0;
    m.Mesh(5)->baseData->semiTransLate = 1;
    m.Model()->instanceCount = 7;
    ASSERT_EQ(MV1_ModelDraw(m.Model()), 0);
    EXPECT_EQ(Drawn(m), (std::vector<int>{0, 3, 1, 4, 2}));
    EXPECT_EQ(Log().drawBegins, 1);
    EXPECT_EQ(Log().drawEnds, 1);
    EXPECT_EQ(Log().prepares, 0) << "a base without shapes is not prepared";
    EXPECT_EQ(m.Model()->instanceCount, 0);

    int& mode = MV1_ModuleStateGet().semiTransDrawMode;
    const struct {
        int mode;
        std::vector<int> drawn;
    } kModes[] = {{1, {1, 4, 2}}, {2, {0, 3}}, {0, {0, 3, 1, 4, 2}}};
    for (const auto& c : kModes) {
        mode = c.mode;
        Log().meshesDrawn.clear();
        ASSERT_EQ(MV1_ModelDraw(m.Model()), 0);
        EXPECT_EQ(Drawn(m), c.drawn) << c.mode;
    }
    mode = 0;
}

// With sorting by material every visible mesh goes into the opaque pass, ordered by material;
// meshes of one material keep their drawing order.
TEST_F(ModelDrawTest, SortByMaterialDrawsEverythingOpaqueInMaterialOrder) {
    ModelPlan plan = OneFrame(5);
    plan.materialCount = 3;
    plan.sortByMaterial = true;
    plan.meshMaterials = {2, 0, 1, 0, 2};
    TestModel m(plan);
    m.Mesh(3)->blendModeOverride = 0;  // semi-transparent, still in the one pass
    MV1_ModuleStateGet().semiTransDrawMode = 2;
    ASSERT_EQ(MV1_ModelDraw(m.Model()), 0);
    MV1_ModuleStateGet().semiTransDrawMode = 0;
    EXPECT_EQ(Drawn(m), (std::vector<int>{1, 3, 2, 0, 4}));
    m.MarkAllChanged();
    Log().meshesDrawn.clear();
    ASSERT_EQ(MV1_ModelDraw(m.Model()), 0);
    EXPECT_EQ(Drawn(m), (std::vector<int>{1, 3, 2, 0, 4}));
}

// Opacity and visibility multiply down the tree from the model's own values; colour scales
// multiply element by element where both are set, and are passed down where only one is.
TEST_F(ModelDrawTest, FramesAndMeshesInheritColourOpacityAndVisibility) {
    ModelPlan plan;
    plan.frames.resize(5);
    for (ModelFramePlan& f : plan.frames) f.noCull = true, f.meshCount = 1;
    plan.frames[1].parent = 0;
    plan.frames[2].parent = 0;
    plan.frames[3].parent = 2;
    plan.frames[4].parent = 1;
    TestModel m(plan);
    MODEL_REC* model = m.Model();
    model->drawState.opacity = 0.5f;
    model->drawState.colorScaleFlag = 1;
    for (int v = 0; v < 4; ++v)
        for (int c = 0; c < 4; ++c) model->drawState.colorScale.v[v][c] = 0.5f;
    // Frame 1 has a scale of its own; frame 4 below it none; frame 2 is hidden, and with it
    // frame 3 though frame 3 itself is visible.
    m.Frame(1)->drawState.colorScaleFlag = 1;
    for (int v = 0; v < 4; ++v)
        for (int c = 0; c < 4; ++c) m.Frame(1)->drawState.colorScale.v[v][c] = float(v + 1) * 0.25f;
    m.Frame(1)->drawState.opacity = 0.5f;
    m.Frame(2)->drawState.visible = 0;
    m.Mesh(4)->drawState.opacity = 0.5f;
    ASSERT_EQ(MV1_ModelDraw(model), 0);
    EXPECT_EQ(Drawn(m), (std::vector<int>{0, 1, 4})) << "the hidden frame's subtree is not drawn";

    const struct {
        int frame;
        bool visible;
        float opacity;
        float scale1;  // the accumulated scale of the second vector
    } kFrames[] = {{0, true, 0.5f, 0.5f},
                   {1, true, 0.25f, 0.25f},
                   {2, false, 0.5f, 0.5f},
                   {3, false, 0.5f, 0.5f},
                   {4, true, 0.25f, 0.25f}};
    for (const auto& c : kFrames) {
        const MODEL_DRAW_STATE& a = m.Frame(c.frame)->drawStateAccumulated;
        EXPECT_EQ(a.visible != 0, c.visible) << c.frame;
        EXPECT_FLOAT_EQ(a.opacity, c.opacity) << c.frame;
        EXPECT_EQ(a.colorScaleFlag, 1) << c.frame;
        EXPECT_FLOAT_EQ(a.colorScale.v[1][2], c.scale1) << c.frame;
    }
    const MODEL_DRAW_STATE& mesh4 = m.Mesh(4)->drawStateAccumulated;
    EXPECT_FLOAT_EQ(mesh4.opacity, 0.125f);
    EXPECT_FLOAT_EQ(mesh4.colorScale.v[3][0], 0.5f);

    // A change of one frame refreshes it and what lies below it, not its siblings.
    m.Frame(1)->drawState.opacity = 1.0f;
    m.Frame(2)->drawState.opacity = 0.0f;
    m.MarkFrameChanged(1);
    Log().meshesDrawn.clear();
    ASSERT_EQ(MV1_ModelDraw(model), 0);
    EXPECT_FLOAT_EQ(m.Frame(4)->drawStateAccumulated.opacity, 0.5f);
    EXPECT_FLOAT_EQ(m.Mesh(4)->drawStateAccumulated.opacity, 0.25f);
    EXPECT_FLOAT_EQ(m.Frame(2)->drawStateAccumulated.opacity, 0.5f) << "an unchanged sibling is left alone";
}

// Without scales anywhere the accumulated flag stays clear; a mesh's own scale alone is taken.
TEST_F(ModelDrawTest, ColourScaleOnlyWhereOneIsSet) {
    TestModel m(OneFrame(2));
    m.Mesh(1)->drawState.colorScaleFlag = 1;
    m.Mesh(1)->drawState.colorScale.v[0][3] = 0.5f;
    ASSERT_EQ(MV1_ModelDraw(m.Model()), 0);
    EXPECT_EQ(m.Frame(0)->drawStateAccumulated.colorScaleFlag, 0);
    EXPECT_EQ(m.Mesh(0)->drawStateAccumulated.colorScaleFlag, 0);
    EXPECT_EQ(m.Mesh(1)->drawStateAccumulated.colorScaleFlag, 1);
    EXPECT_FLOAT_EQ(m.Mesh(1)->drawStateAccumulated.colorScale.v[0][3], 0.5f);
    // Its scale's alpha below 1 makes it semi-transparent: drawn after the opaque one.
    EXPECT_EQ(Drawn(m), (std::vector<int>{0, 1}));
    EXPECT_EQ(MV1_MeshSemiTransStateGet(m.modelHandle, 1), 1);
}

// The frame walk keeps at most 1024 pending frames: a tree that needs more is refreshed as far
// as the stack reaches and never written past it.
TEST_F(ModelDrawTest, FrameWalkPastItsStackIsRefusedNotOverrun) {
    constexpr int kLevels = 1100;
    ModelPlan plan;
    // Level i: a frame that leads on and a leaf beside it, both children of the level before.
    for (int i = 0; i < kLevels; ++i) {
        ModelFramePlan lead, leaf;
        lead.parent = leaf.parent = i == 0 ? -1 : 2 * (i - 1);
        lead.noCull = leaf.noCull = true;
        plan.frames.push_back(lead);
        plan.frames.push_back(leaf);
    }
    plan.frames.back().meshCount = 1;
    TestModel m(plan);
    MV1_FrameDrawStateRefresh(m.Frame(0), nullptr);
    EXPECT_EQ(m.Frame(0)->drawStateAccumulated.visible, 1);
    EXPECT_EQ(m.Frame(2 * 500)->drawStateAccumulated.visible, 1);
    EXPECT_EQ(m.Frame(2 * (kLevels - 1))->drawStateAccumulated.visible, 0) << "beyond the stack: not reached";
}

// A mesh is opaque only under alpha blending at full strength with every colour, its opacity
// and its first texture opaque; anything else makes it semi-transparent.
TEST_F(ModelDrawTest, SemiTransparencyDecision) {
    ModelPlan plan = OneFrame(1);
    plan.textureCount = 1;
    const struct {
        const char* name;
        void (*change)(TestModel&);
        int expected;
    } kCases[] = {
        {"plain", [](TestModel&) {}, 0},
        {"blend mode 0", [](TestModel& m) { m.Mesh(0)->material->blendMode = 0; }, 1},
        {"blend mode 2", [](TestModel& m) { m.Mesh(0)->blendModeOverride = 2; }, 1},
        {"parameter 254", [](TestModel& m) { m.Mesh(0)->material->blendParam = 254; }, 1},
        {"override parameter 255",
         [](TestModel& m) {
             m.Mesh(0)->material->blendParam = 10;
             m.Mesh(0)->blendParamOverride = 255;
         },
         0},
        {"diffuse alpha", [](TestModel& m) { m.Mesh(0)->material->diffuse[3] = 0.99f; }, 1},
        {"vertex colours opaque",
         [](TestModel& m) {
             m.Mesh(0)->baseData->useVertexDiffuse = 1;
             m.Mesh(0)->material->diffuse[3] = 0.5f;
         },
         0},
        {"vertex colours translucent",
         [](TestModel& m) {
             m.Mesh(0)->baseData->useVertexDiffuse = 1;
             m.Mesh(0)->baseData->notOneDiffuseAlpha = 1;
         },
         1},
        {"opacity", [](TestModel& m) { m.Mesh(0)->drawState.opacity = 0.5f; }, 1},
        {"frame opacity", [](TestModel& m) { m.Frame(0)->drawState.opacity = 0.5f; }, 1},
        {"texture alpha",
         [](TestModel& m) {
             m.Mesh(0)->material->diffuseTextureCount = 1;
             m.Model()->textures[0].baseData->graphHasAlpha = 1;
         },
         1},
        {"texture alpha image chosen",
         [](TestModel& m) {
             m.Mesh(0)->material->diffuseTextureCount = 1;
             m.Model()->textures[0].baseData->graphHasAlpha = 1;
             m.Model()->textures[0].baseData->useAlphaGraphFlag = 1;
         },
         0},
        {"user graph without alpha",
         [](TestModel& m) {
             m.Mesh(0)->material->diffuseTextureCount = 1;
             m.Model()->textures[0].baseData->graphHasAlpha = 1;
             m.Model()->textures[0].useUserGraph = 1;
         },
         0},
        {"replacement graph with alpha",
         [](TestModel& m) {
             m.Mesh(0)->material->diffuseTextureCount = 1;
             m.Model()->textures[0].useReplacementGraph = 1;
             m.Model()->textures[0].replacementGraphHasAlpha = 1;
         },
         1},
    };
    for (const auto& c : kCases) {
        TestModel m(plan);
        c.change(m);
        EXPECT_EQ(MV1_MeshSemiTransStateGet(m.modelHandle, 0), c.expected) << c.name;
        // Decided once: a change that is not marked leaves the answer as it was.
        m.Mesh(0)->drawState.opacity = 0.25f;
        EXPECT_EQ(MV1_MeshSemiTransStateGet(m.modelHandle, 0), c.expected) << c.name;
        m.MarkMeshChanged(0);
        EXPECT_EQ(MV1_MeshSemiTransStateGet(m.modelHandle, 0), 1) << c.name;
        EXPECT_EQ(HandleDelete(m.modelHandle, 0, 0), 0);
        EXPECT_EQ(HandleDelete(m.baseHandle, 0, 0), 0);
    }
    TestModel m(plan);
    EXPECT_EQ(MV1_MeshSemiTransStateGet(m.modelHandle, 1), -1);
    EXPECT_EQ(MV1_MeshSemiTransStateGet(m.modelHandle, -1), -1);
    EXPECT_EQ(MV1_MeshSemiTransStateGet(m.baseHandle, 0), -1);
}

TEST_F(ModelDrawTest, ShapesArePreparedBeforeTheDraw) {
    TestModel m(OneFrame(1));
    m.Base()->shapeCount = 1;
    ASSERT_EQ(MV1_ModelDraw(m.Model()), 0);
    EXPECT_EQ(Log().prepares, 1);
    m.Base()->shapeCount = 0;
}

// Culling runs on a started front end with a camera: boxes outside the view are not drawn,
// unless the frame or a replicated base says so.
class ModelCullTest : public ModelDrawTest {
protected:
    void SetUp() override {
        savedTransform_ = TransformStateGet();
        GfxTest::GraphicsTestStart(640, 480, 32);
        ModelDrawTest::SetUp();
        const VECTOR3D eye{0, 0, -100}, target{0, 0, 0}, up{0, 1, 0};
        ASSERT_EQ(CameraPositionTargetUpSetD(&eye, &target, &up), 0);
    }
    void TearDown() override {
        ModelDrawTest::TearDown();
        GfxTest::GraphicsTestEnd();
        TransformStateGet() = savedTransform_;
    }
    TRANSFORM_STATE savedTransform_{};
    // Frames: 0 at the target, 1 far to the side, 2 behind the camera, 3 far to the side but
    // never culled, 4 at the target but moved aside by its matrix.
    static ModelPlan Frames() {
        ModelPlan plan;
        plan.frames.resize(5);
        for (ModelFramePlan& f : plan.frames) f.meshCount = 1;
        const float offsets[3][3] = {{0, 0, 0}, {5000, 0, 0}, {0, 0, -500}};
        for (int i = 0; i < 3; ++i)
            for (int a = 0; a < 3; ++a) {
                plan.frames[size_t(i)].boxMin[a] = offsets[i][a] - 10;
                plan.frames[size_t(i)].boxMax[a] = offsets[i][a] + 10;
            }
        plan.frames[3] = plan.frames[1];
        plan.frames[3].noCull = true;
        return plan;
    }
};

TEST_F(ModelCullTest, FramesOutsideTheViewAreNotDrawn) {
    TestModel m(Frames());
    m.Frame(4)->localWorldMatrix.f.m[1][3] = 3000.0f;
    ASSERT_EQ(MV1_ModelDraw(m.Model()), 0);
    EXPECT_EQ(Drawn(m), (std::vector<int>{0, 3}));

    ModelPlan replicated = Frames();
    replicated.replication = true;
    TestModel r(replicated);
    Log().meshesDrawn.clear();
    ASSERT_EQ(MV1_ModelDraw(r.Model()), 0);
    EXPECT_EQ(Drawn(r), (std::vector<int>{0, 1, 2, 3, 4})) << "a replicated base is never culled";
}

}  // namespace
