// The model module's start and end, its handle types and their terminate steps, the hooks the
// graphics part calls, the back-end dispatch, the compact matrices and the change bits.
#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include <cstring>

#include "../graphics/graphics_fixture.h"
#include "../graphics/graphics_platform_fixture.h"
#include "model_fixture.h"
#include "mxlib/core/memory.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/screen_mode.h"
#include "mxlib/graphics/transform_state.h"
#include "mxlib/model/model.h"
#include "mxlib/model/model_backend.h"
#include "mxlib/model/model_matrix.h"

namespace {

using namespace MxLib;
using ModelTest::Log;
using TestSupport::ModelFramePlan;
using TestSupport::ModelPlan;
using TestSupport::TestModel;

ModelPlan TwoFramesTwoMeshes(int listsPerMesh = 0) {
    ModelPlan plan;
    plan.frames.resize(2);
    plan.frames[0].meshCount = 1;
    plan.frames[1].meshCount = 1;
    plan.frames[1].parent = 0;
    plan.triangleListsPerMesh = listsPerMesh;
    return plan;
}

// Under the software renderer the module stays off: no handle types, nothing drawn, the hooks
// harmless.
TEST(ModelModuleSoftware, StaysOffWithoutAHardwareBackEnd) {
    ASSERT_EQ(GraphicsStateGet().hardwareActive, 0);
    EXPECT_EQ(MV1_ModuleInit(), 0);
    EXPECT_EQ(MV1_ModuleStateGet().initialised, 0);
    EXPECT_EQ(g_HandleManageArray[kHandleTypeModelBase].initialised, 0);
    EXPECT_EQ(g_HandleManageArray[kHandleTypeModel].initialised, 0);
    EXPECT_EQ(MV1_BaseBuffersCreateAll(0), -1);
    EXPECT_EQ(MV1_BuffersReleaseAll(), 0);
    EXPECT_EQ(MV1_ModelDeleteAll(), 0);
    EXPECT_EQ(MV1_ModelBaseDeleteAll(), 0);
    EXPECT_EQ(MV1_PendingDrawFlush(), 0);
    MODEL_REC record{};
    EXPECT_EQ(MV1_ModelDraw(&record), -1);
    EXPECT_EQ(MV1_AnimDetach(HandleMake(kHandleTypeModel, 1, 0), 0), -1);
    EXPECT_EQ(MV1_MeshSemiTransStateGet(HandleMake(kHandleTypeModel, 1, 0), 0), -1);
    EXPECT_EQ(MV1_ModuleTerminate(), 0);
}

class ModelModuleTest : public ModelTest::ModelFixture {};

TEST_F(ModelModuleTest, StartRegistersBothTypesAndEndRemovesThem) {
    const HANDLE_MANAGER& bases = g_HandleManageArray[kHandleTypeModelBase];
    const HANDLE_MANAGER& models = g_HandleManageArray[kHandleTypeModel];
    ASSERT_EQ(bases.initialised, 1);
    ASSERT_EQ(models.initialised, 1);
    EXPECT_STREQ(bases.typeName, "ModelBase");
    EXPECT_STREQ(models.typeName, "Model");
    EXPECT_EQ(bases.maximum, 0x8000);
    EXPECT_EQ(models.maximum, 0x8000);
    const MV1_MODULE_STATE& s = MV1_ModuleStateGet();
    EXPECT_EQ(s.texNone[0], -1);
    EXPECT_EQ(s.toonDefault, -1);
    EXPECT_EQ(s.gradation, -1);
    EXPECT_EQ(ModelTest::ModuleStartAsHardware(), 0) << "a second start changes nothing";

    TestModel m(TwoFramesTwoMeshes());
    ASSERT_EQ(MV1_ModelDraw(m.Model()), 0);
    EXPECT_GT(MV1_ModuleStateGet().drawWorkCapacity, 0);
    EXPECT_EQ(MV1_ModuleTerminate(), 0);
    EXPECT_EQ(bases.initialised, 0);
    EXPECT_EQ(models.initialised, 0);
    EXPECT_EQ(MV1_ModuleStateGet().initialised, 0);
    EXPECT_EQ(MV1_ModuleStateGet().drawWork, nullptr);
    EXPECT_EQ(MV1_ModuleStateGet().drawWorkCapacity, 0);
    EXPECT_EQ(Log().terminates, 1);
    EXPECT_EQ(Log().modelBuffersReleased, (std::vector<HANDLE_ID>{m.modelHandle}));
    EXPECT_EQ(Log().baseBuffersReleased, (std::vector<HANDLE_ID>{m.baseHandle}));
    EXPECT_EQ(MV1_ModuleTerminate(), 0);
}

// The base is held by its handle and by every model: deleting the handle while a model uses it
// only lowers the count; the model's end releases the base.
TEST_F(ModelModuleTest, ModelBaseLivesWhileAModelUsesIt) {
    TestModel m(TwoFramesTwoMeshes(2));
    ASSERT_EQ(HandleDelete(m.baseHandle, 0, 0), 0);
    ASSERT_NE(m.Base(), nullptr);
    EXPECT_EQ(m.Base()->userCount, 1);
    EXPECT_TRUE(Log().baseBuffersReleased.empty());
    const MODEL_TRIANGLE_LIST* lists = m.Base()->triangleLists;

    ASSERT_EQ(HandleDelete(m.modelHandle, 0, 0), 0);
    EXPECT_EQ(m.Model(), nullptr);
    EXPECT_EQ(m.Base(), nullptr);
    EXPECT_EQ(Log().modelBuffersReleased, (std::vector<HANDLE_ID>{m.modelHandle}));
    EXPECT_EQ(Log().baseBuffersReleased, (std::vector<HANDLE_ID>{m.baseHandle}));
    ASSERT_EQ(Log().listsReleased.size(), 4u) << "every triangle list's back-end part";
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(Log().listsReleased[i], lists + i);
}

// Deleting a model unlinks it from its base's list of models.
TEST_F(ModelModuleTest, ModelEndUnlinksItFromItsBase) {
    TestModel m(TwoFramesTwoMeshes());
    MODEL_BASE_REC* base = m.Base();
    // A second model of the same base, linked after the first.
    const HANDLE_ID second = HandleAdd(kHandleTypeModel, 0, -1);
    auto* model2 = reinterpret_cast<MODEL_REC*>(HandleRecordGet(second, kHandleTypeModel, 1));
    model2->base = base;
    model2->baseHandle = m.baseHandle;
    model2->prev = m.Model();
    m.Model()->next = model2;
    base->lastModel = model2;
    base->modelCount = 2;
    base->userCount = 3;
    ASSERT_EQ(HandleDelete(m.modelHandle, 0, 0), 0);
    EXPECT_EQ(base->firstModel, model2);
    EXPECT_EQ(base->lastModel, model2);
    EXPECT_EQ(model2->prev, nullptr);
    EXPECT_EQ(base->modelCount, 1);
    EXPECT_EQ(base->userCount, 2);
    ASSERT_EQ(HandleDelete(second, 0, 0), 0);
    EXPECT_EQ(base->firstModel, nullptr);
    EXPECT_EQ(base->lastModel, nullptr);
    EXPECT_EQ(base->modelCount, 0);
}

TEST_F(ModelModuleTest, DeleteAllOfModelsThenBases) {
    TestModel a(TwoFramesTwoMeshes()), b(TwoFramesTwoMeshes());
    EXPECT_EQ(MV1_ModelDeleteAll(), 0);
    EXPECT_EQ(a.Model(), nullptr);
    EXPECT_EQ(b.Model(), nullptr);
    ASSERT_NE(a.Base(), nullptr) << "the base handles still hold them";
    EXPECT_EQ(MV1_ModelBaseDeleteAll(), 0);
    EXPECT_EQ(a.Base(), nullptr);
    EXPECT_EQ(b.Base(), nullptr);
}

// Buffers are made for every base after a device reset, lowest slot first, and released for
// every base and then every model at a back end's shut-down.
TEST_F(ModelModuleTest, BuffersMadeAndReleasedForEveryBaseAndModel) {
    TestModel a(TwoFramesTwoMeshes()), b(TwoFramesTwoMeshes());
    EXPECT_EQ(MV1_BaseBuffersCreateAll(0), 0);
    EXPECT_EQ(Log().baseBuffersCreated, (std::vector<HANDLE_ID>{a.baseHandle, b.baseHandle}));
    EXPECT_EQ(MV1_BuffersReleaseAll(), 0);
    EXPECT_EQ(Log().baseBuffersReleased, (std::vector<HANDLE_ID>{a.baseHandle, b.baseHandle}));
    EXPECT_EQ(Log().modelBuffersReleased, (std::vector<HANDLE_ID>{a.modelHandle, b.modelHandle}));
}

// The pending draw: nothing when none is pending; else drawn once, by the module's flush and by
// the front end's batch flush that every state setter runs.
TEST_F(ModelModuleTest, PendingDrawIsDrawnOnceByEveryFlush) {
    TestModel m(TwoFramesTwoMeshes());
    EXPECT_EQ(MV1_PendingDrawFlush(), 0);
    EXPECT_EQ(Log().drawBegins, 0);
    MV1_MODULE_STATE& s = MV1_ModuleStateGet();
    s.pendingModel = m.Model();
    EXPECT_EQ(MV1_PendingDrawFlush(), 0);
    EXPECT_EQ(s.pendingModel, nullptr);
    EXPECT_EQ(Log().drawBegins, 1);
    EXPECT_EQ(MV1_PendingDrawFlush(), 0);
    EXPECT_EQ(Log().drawBegins, 1);
    s.pendingModel = m.Model();
    EXPECT_EQ(DrawBatchFlush(), 0);
    EXPECT_EQ(s.pendingModel, nullptr);
    EXPECT_EQ(Log().drawBegins, 2);
    // A pending model that is deleted is no longer pending.
    s.pendingModel = m.Model();
    ASSERT_EQ(HandleDelete(m.modelHandle, 0, 0), 0);
    EXPECT_EQ(s.pendingModel, nullptr);
}

// Each back-end operation goes to the body registered for the api type in use; with no body
// (or the software renderer) it does nothing and gives 0.
TEST_F(ModelModuleTest, BackEndCallsFollowTheApiType) {
    TestModel m(TwoFramesTwoMeshes(1));
    MODEL_TRIANGLE_LIST* list = &m.Base()->triangleLists[0];
    const auto callAll = [&] {
        EXPECT_EQ(MV1_BackEndDrawBegin(m.Model()), 0);
        MV1_BackEndMeshDraw(m.Mesh(0), -1);
        EXPECT_EQ(MV1_BackEndDrawEnd(), 0);
        EXPECT_EQ(MV1_BackEndModelPrepare(m.modelHandle), 0);
        EXPECT_EQ(MV1_BackEndBaseBuffersCreate(m.baseHandle, 1, 0), 0);
        EXPECT_EQ(MV1_BackEndModelBuffersCreate(m.modelHandle, 0), 0);
        EXPECT_EQ(MV1_BackEndBasePrepareRelease(m.Base()), 0);
        EXPECT_EQ(MV1_BackEndBaseRelease(list), 0);
        EXPECT_EQ(MV1_BackEndBaseBuffersRelease(m.baseHandle), 0);
        EXPECT_EQ(MV1_BackEndModelBuffersRelease(m.modelHandle), 0);
        EXPECT_EQ(MV1_BackEndTerminate(), 0);
    };
    const int saved = GraphicsApiType;
    for (const int api : {kGraphicsApiSoftware, kGraphicsApiD3D11, 7, -1}) {
        const MODEL_BACKEND* savedD3D11 = MV1_BackEndGet(kGraphicsApiD3D11);
        MV1_BackEndSet(kGraphicsApiD3D11, nullptr);
        GraphicsApiType = api;
        callAll();
        GraphicsApiType = saved;
        MV1_BackEndSet(kGraphicsApiD3D11, savedD3D11);
        EXPECT_EQ(Log().drawBegins + Log().drawEnds + Log().prepares + Log().terminates, 0) << api;
        EXPECT_TRUE(Log().meshesDrawn.empty()) << api;
    }
    callAll();
    EXPECT_EQ(Log().drawBegins, 1);
    EXPECT_EQ(Log().meshesDrawn, (std::vector<const MODEL_MESH*>{m.Mesh(0)}));
    EXPECT_EQ(Log().drawEnds, 1);
    EXPECT_EQ(Log().prepares, 1);
    EXPECT_EQ(Log().baseBuffersCreated, (std::vector<HANDLE_ID>{m.baseHandle}));
    EXPECT_EQ(Log().listsReleased, (std::vector<const MODEL_TRIANGLE_LIST*>{list}));
    EXPECT_EQ(Log().terminates, 1);
    Log() = ModelTest::BackendLog{};
}

// Detaching an animation marks every frame it moved, frees its binding and marks the shapes
// for the next prepare; a slot outside the table is refused.
TEST_F(ModelModuleTest, AnimationDetach) {
    TestModel m(TwoFramesTwoMeshes());
    MODEL_REC* model = m.Model();
    m.Base()->frames[1].shapeCount = 1;
    std::memset(model->changeBits, 0, size_t(model->changeBitsSize));
    MODEL_ANIM_ATTACH attaches[2] = {};
    MODEL_ANIM_BINDING* frameTable[2 * 2] = {};
    model->animAttaches = attaches;
    model->animSlotCount = 2;
    model->animFrameTable = frameTable;
    model->animAttachCount = 1;
    attaches[1].inUse = 1;
    attaches[1].bindingCount = 2;
    attaches[1].bindings = static_cast<MODEL_ANIM_BINDING*>(MX_ALLOC_ZEROED(2 * sizeof(MODEL_ANIM_BINDING)));
    attaches[1].bindings[1].frame = m.Frame(0);
    frameTable[0 * 2 + 1] = &attaches[1].bindings[1];
    frameTable[1 * 2 + 1] = &attaches[1].bindings[1];
    frameTable[0 * 2 + 0] = &attaches[1].bindings[0];
    model->matricesValid = 1;
    model->animStateFlag = 1;

    EXPECT_EQ(MV1_AnimDetach(m.modelHandle, 2), -1);
    EXPECT_EQ(MV1_AnimDetach(m.modelHandle, -1), -1);
    EXPECT_EQ(MV1_AnimDetach(m.baseHandle, 1), -1);
    EXPECT_EQ(model->matricesValid, 1);
    EXPECT_EQ(MV1_AnimDetach(m.modelHandle, 1), 0);
    EXPECT_EQ(attaches[1].inUse, 0);
    EXPECT_EQ(attaches[1].bindings, nullptr);
    EXPECT_EQ(frameTable[1], nullptr);
    EXPECT_EQ(frameTable[3], nullptr);
    EXPECT_NE(frameTable[0], nullptr) << "other slots keep their entries";
    EXPECT_TRUE(MV1_ChangeBitsTest(&m.Frame(0)->transformChange));
    EXPECT_TRUE(MV1_ChangeBitsTest(&m.Mesh(1)->drawStateChange)) << "below the moved frame";
    EXPECT_EQ(model->shapeChanged, 1);
    EXPECT_EQ(m.Frame(0)->vertexBufferDirty, 0);
    EXPECT_EQ(m.Frame(1)->vertexBufferDirty, 1) << "the frame with shapes";
    EXPECT_EQ(model->animAttachCount, 0);
    EXPECT_EQ(model->matricesValid, 0);
    EXPECT_EQ(model->animStateFlag, 0);
    // A free slot: only the flags are cleared.
    model->matricesValid = 1;
    EXPECT_EQ(MV1_AnimDetach(m.modelHandle, 0), 0);
    EXPECT_EQ(model->animAttachCount, 0);
    EXPECT_EQ(model->matricesValid, 0);
    model->animAttaches = nullptr;
    model->animFrameTable = nullptr;
}

// Information blocks and derived mesh copies are addressed by frame and mesh index: the model,
// a frame, a mesh of the model or a mesh of a frame; each is freed once and its slot cleared.
TEST_F(ModelModuleTest, InformationBlocksAndMeshCopiesByAddress) {
    ModelPlan plan;
    plan.frames.resize(2);
    plan.frames[0].meshCount = 1;
    plan.frames[1].meshCount = 2;
    TestModel m(plan);
    MODEL_REC* model = m.Model();
    const auto info = [] {
        auto* block = static_cast<MODEL_INFO_BLOCK*>(MX_ALLOC_ZEROED(sizeof(MODEL_INFO_BLOCK)));
        auto* head = static_cast<MODEL_INFO_NODE*>(MX_ALLOC_ZEROED(sizeof(MODEL_INFO_NODE)));
        // The head belongs to the block's owner; the chain after it to the block.
        head->next = static_cast<MODEL_INFO_NODE*>(MX_ALLOC_ZEROED(sizeof(MODEL_INFO_NODE)));
        head->next->next = static_cast<MODEL_INFO_NODE*>(MX_ALLOC_ZEROED(sizeof(MODEL_INFO_NODE)));
        block->chainHead = head;
        return block;
    };
    const struct {
        int frame, mesh;
        MODEL_INFO_BLOCK** slot;
    } kInfo[] = {{-1, -1, &model->info},
                 {1, -1, &m.Frame(1)->info},
                 {-1, 2, &m.Mesh(2)->info},
                 {5, 0, &m.Mesh(0)->info},
                 {1, 1, &m.Frame(1)->meshes[1].info}};
    for (const auto& c : kInfo) {
        MODEL_INFO_BLOCK* block = info();
        MODEL_INFO_NODE* head = block->chainHead;
        *c.slot = block;
        EXPECT_EQ(MV1_ChainInfoRelease(m.modelHandle, c.frame, c.mesh), 0) << c.frame << " " << c.mesh;
        EXPECT_EQ(*c.slot, nullptr) << c.frame << " " << c.mesh;
        EXPECT_EQ(MV1_ChainInfoRelease(m.modelHandle, c.frame, c.mesh), 0) << "an empty slot";
        MX_FREE(head);
    }
    for (const auto& bad : {std::pair{-1, 3}, std::pair{0, 1}, std::pair{2, -1}, std::pair{1, 2}})
        EXPECT_EQ(MV1_ChainInfoRelease(m.modelHandle, bad.first, bad.second), -1) << bad.first << " " << bad.second;
    EXPECT_EQ(MV1_ChainInfoRelease(m.baseHandle, -1, -1), -1);

    const struct {
        int frame, a, b, mesh;
        MODEL_MESH_COPY* copy;
    } kCopies[] = {{-1, 0, 0, -1, &model->meshCopies[0]},     {-1, 7, 1, -1, &model->meshCopies[3]},
                   {0, 0, 1, -1, &m.Frame(0)->meshCopies[1]}, {1, 1, 0, -1, &m.Frame(1)->meshCopies[2]},
                   {-1, 1, 0, 1, &m.Mesh(1)->meshCopies[1]},  {1, 0, 1, 0, &m.Mesh(1)->meshCopies[0]}};
    for (const auto& c : kCopies) {
        c.copy->copy = MX_ALLOC(16);
        c.copy->valid = 1;
        EXPECT_EQ(MV1_MeshCopyRelease(m.modelHandle, c.frame, c.a, c.b, c.mesh), 0);
        EXPECT_EQ(c.copy->copy, nullptr);
        EXPECT_EQ(c.copy->valid, 0);
    }
    EXPECT_EQ(MV1_MeshCopyRelease(m.modelHandle, 0, 0, 0, 1), -1);
    // What is left is freed with the model.
    m.Mesh(2)->meshCopies[1].copy = MX_ALLOC(16);
    m.Frame(0)->meshCopies[3].copy = MX_ALLOC(16);
    model->info = info();
    MX_FREE(model->info->chainHead);
    model->info->chainHead = nullptr;
}

// A model with rigid bodies takes its physics world with it: the world and its companions are
// deleted, the body entries driven by the physics cleared, the others left to their owner.
TEST_F(ModelModuleTest, ModelEndReleasesItsPhysics) {
    TestModel m(TwoFramesTwoMeshes());
    MODEL_REC* model = m.Model();
    MODEL_PHYSICS_WORLD& world = model->physicsWorld;
    world.collisionConfiguration = new btDefaultCollisionConfiguration();
    world.dispatcher = new btCollisionDispatcher(world.collisionConfiguration);
    world.broadphase = new btDbvtBroadphase();
    world.solver = new btSequentialImpulseConstraintSolver();
    world.dynamicsWorld =
        new btDiscreteDynamicsWorld(world.dispatcher, world.broadphase, world.solver, world.collisionConfiguration);
    btSphereShape shape(1.0f);
    auto* motion = new btDefaultMotionState();
    auto* body = new btRigidBody(btRigidBody::btRigidBodyConstructionInfo(1.0f, motion, &shape));
    MODEL_PHYSICS_RIGID_BODY bodies[2] = {{0, body, motion, &shape}, {1, nullptr, nullptr, &shape}};
    MODEL_PHYSICS_JOINT joints[1] = {{0, nullptr}};
    model->rigidBodies = bodies;
    model->joints = joints;
    m.Base()->rigidBodyCount = 2;
    m.Base()->jointCount = 1;
    ASSERT_EQ(HandleDelete(m.modelHandle, 0, 0), 0);
    EXPECT_EQ(bodies[0].body, nullptr);
    EXPECT_EQ(bodies[0].motionState, nullptr);
    EXPECT_EQ(bodies[1].shape, &shape) << "not driven by the physics: left alone";
}

// Setting a frame's bits marks it and everything below it, once; clearing takes them away. A
// mesh has only its own bit.
TEST_F(ModelModuleTest, ChangeBitsCoverAFrameAndWhatLiesBelowIt) {
    TestModel m(TwoFramesTwoMeshes());
    MODEL_REC* model = m.Model();
    std::memset(model->changeBits, 0, size_t(model->changeBitsSize));
    MV1_ChangeBitsSet(&m.Mesh(1)->drawStateChange);
    EXPECT_TRUE(MV1_ChangeBitsTest(&m.Mesh(1)->drawStateChange));
    EXPECT_FALSE(MV1_ChangeBitsTest(&m.Frame(1)->drawStateChange));
    MV1_ChangeBitsClear(&m.Mesh(1)->drawStateChange);
    EXPECT_FALSE(MV1_ChangeBitsTest(&m.Mesh(1)->drawStateChange));

    MV1_ChangeBitsSet(&m.Frame(0)->drawStateChange);
    for (const MODEL_CHANGE_CHECK* check : {&m.Frame(0)->drawStateChange, &m.Frame(1)->drawStateChange,
                                            &m.Mesh(0)->drawStateChange, &m.Mesh(1)->drawStateChange})
        EXPECT_TRUE(MV1_ChangeBitsTest(check));
    // Already set: the frame's own bit stops a second pass from touching the rest.
    MV1_ChangeBitsClear(&m.Mesh(1)->drawStateChange);
    MV1_ChangeBitsSet(&m.Frame(0)->drawStateChange);
    EXPECT_FALSE(MV1_ChangeBitsTest(&m.Mesh(1)->drawStateChange));
    MV1_ChangeBitsClear(&m.Frame(0)->drawStateChange);
    for (int i = 0; i < model->changeBitsSize; ++i) EXPECT_EQ(model->changeBits[i], 0) << i;
    MV1_ChangeBitsSet(&m.Frame(1)->drawStateChange);
    EXPECT_FALSE(MV1_ChangeBitsTest(&m.Frame(0)->drawStateChange));
    EXPECT_FALSE(MV1_ChangeBitsTest(&m.Mesh(0)->drawStateChange));
    EXPECT_TRUE(MV1_ChangeBitsTest(&m.Mesh(1)->drawStateChange));
}

// Graphics that end take every model and base with them.
TEST(ModelModuleGraphics, GraphicsEndDeletesModelsAndBases) {
    GfxTest::GraphicsTestStart(64, 48, 32);
    ASSERT_EQ(ModelTest::ModuleStartAsHardware(), 0);
    TestModel m(TwoFramesTwoMeshes());
    ASSERT_NE(m.Model(), nullptr);
    GfxTest::GraphicsTestEnd();
    EXPECT_EQ(m.Model(), nullptr);
    EXPECT_EQ(m.Base(), nullptr);
    EXPECT_EQ(MV1_ModuleTerminate(), 0);
}

// A change of screen mode restarts the graphics, which takes the models and bases with it.
class ModelScreenModeTest : public GraphicsPlatformTest::GraphicsPlatformFixture {};

TEST_F(ModelScreenModeTest, ScreenModeChangeDeletesModelsAndBases) {
    StartLibrary();
    ASSERT_EQ(GraphicsInit(), 0);
    ASSERT_EQ(ModelTest::ModuleStartAsHardware(), 0);
    TestModel m(TwoFramesTwoMeshes());
    ASSERT_NE(m.Model(), nullptr);
    ASSERT_EQ(ScreenModeChange(-1, -1, -1, 1, -1, 0), 0);
    EXPECT_EQ(m.Model(), nullptr);
    EXPECT_EQ(m.Base(), nullptr);
    EXPECT_EQ(MV1_ModuleTerminate(), 0);
}

// The 3x4 compact matrix against the layer's 4x4 products: its 4x4 form is the transpose of its
// rows with (0, 0, 0, 1) last, and the product applies the first matrix, then the second.
TEST(ModelMatrix, CompactMatricesAgreeWithTheFourByFourForms) {
    MAT3X4D a, b;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            a.m[r][c] = 0.5 * r - 0.25 * c + (r == c ? 1.0 : 0.0) + (c == 3 ? 10.0 * (r + 1) : 0.0);
            b.m[r][c] = 0.125 * (r + 1) * (c - 1) + (r == c ? 2.0 : 0.0);
        }
    const auto fourByFour = [](const MAT3X4D& m) {
        MAT4D out{};
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 3; ++r) out.m[c][r] = m.m[r][c];
        out.m[3][3] = 1.0;
        return out;
    };
    MAT3X4D product;
    Mat3x4MulD(&product, &a, &b);
    const MAT4D fa = fourByFour(a), fb = fourByFour(b);
    MAT4D expected;
    MatrixMultiplyD(&expected, &fa, &fb);  // row vectors: a first, then b
    MAT3X4D back;
    EXPECT_EQ(MatrixDToMat3x4D(&back, &expected), &back);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_DOUBLE_EQ(product.m[r][c], back.m[r][c]) << r << c;
    Mat3x4MulD(&a, &a, &b);  // the output may be an input
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_DOUBLE_EQ(a.m[r][c], product.m[r][c]) << r << c;

    MAT3X4 slot;
    Mat3x4DToMat3x4F(&slot.f, &b);
    MAT4F f;
    Mat3x4ToMatrixF(&f, &slot);
    const MAT4D fbd = fourByFour(b);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(f.m[r][c], float(fbd.m[r][c])) << r << c;
    // With the double-precision flag the same slot is read as doubles.
    TransformStateGet().doublePrecisionMatrix = 1;
    slot.d = b;
    Mat3x4ToMatrixF(&f, &slot);
    TransformStateGet().doublePrecisionMatrix = 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(f.m[r][c], float(fbd.m[r][c])) << r << c;
}

}  // namespace
