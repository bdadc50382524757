// The hooks the two hardware back ends and the front end run for the model module: the pending
// model draw before a state change, the model buffers released at a back end's shut-down and
// made again after a device reset.
#include <gtest/gtest.h>

#include "model_fixture.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/model/model.h"
#ifdef _WIN32
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d11/d3d11_fixture.h"
#include "mxlib/graphics/d3d9/d3d9_fixture.h"
// The back ends' own headers follow the fixtures'.
#include "mxlib/graphics/d3d11/d3d11_device.h"
#include "mxlib/graphics/d3d11/d3d11_state.h"
#include "mxlib/graphics/d3d9/d3d9_device.h"
#include "mxlib/graphics/d3d9/d3d9_restore.h"
#include "mxlib/graphics/d3d9/d3d9_state.h"
#endif

namespace {

using namespace MxLib;
using ModelTest::Log;
using TestSupport::ModelPlan;
using TestSupport::TestModel;

ModelPlan OneMesh() {
    ModelPlan plan;
    plan.frames.resize(1);
    plan.frames[0].meshCount = 1;
    plan.frames[0].noCull = true;
    return plan;
}

#ifndef _WIN32
// After a device reset the front end has the model bases' buffers made again.
TEST(ModelFrontEndHooks, DeviceResetMakesTheBaseBuffersAgain) {
    ModelTest::RecordingBackendScope backend;
    ASSERT_EQ(ModelTest::ModuleStartAsHardware(), 0);
    TestModel m(OneMesh());
    GRAPHICS_STATE& g = GraphicsStateGet();
    const int saved = g.hardwareActive;
    g.hardwareActive = 1;
    EXPECT_EQ(Gfx_GraphSystemRestore(0, 0, 0, 0, 0), 0);
    g.hardwareActive = saved;
    EXPECT_EQ(Log().baseBuffersCreated, (std::vector<HANDLE_ID>{m.baseHandle}));
    EXPECT_EQ(MV1_ModuleTerminate(), 0);
}
#else
class ModelD3D11HooksTest : public TestSupport::D3D11NativeTest {
protected:
    void SetUp() override {
        Open(64, 48);
        if (HasFatalFailure() || IsSkipped()) return;
        Start();
    }
};

TEST_F(ModelD3D11HooksTest, StateChangeDrawsThePendingModelAndShutDownReleasesBuffers) {
    ModelTest::RecordingBackendScope backend(kGraphicsApiD3D11);
    ASSERT_EQ(ModelTest::ModuleStartAsHardware(), 0);
    TestModel m(OneMesh());
    MV1_ModuleStateGet().pendingModel = m.Model();
    ASSERT_EQ(D3D11Gfx_StateFillModeSet(2), 0);
    EXPECT_EQ(MV1_ModuleStateGet().pendingModel, nullptr);
    EXPECT_EQ(Log().drawBegins, 1);
    EXPECT_EQ(D3D11Gfx_PlatformShutdown(), 0);
    EXPECT_EQ(Log().baseBuffersReleased, (std::vector<HANDLE_ID>{m.baseHandle}));
    EXPECT_EQ(Log().modelBuffersReleased, (std::vector<HANDLE_ID>{m.modelHandle}));
    EXPECT_EQ(MV1_ModuleTerminate(), 0);
}

class ModelD3D9HooksTest : public TestSupport::D3D9NativeTest {
protected:
    void SetUp() override {
        Open(64, 48);
        if (HasFatalFailure() || IsSkipped()) return;
        Start();
    }
};

TEST_F(ModelD3D9HooksTest, StateChangeRestoreAndShutDownReachTheModels) {
    ModelTest::RecordingBackendScope backend(kGraphicsApiD3D9);
    ASSERT_EQ(ModelTest::ModuleStartAsHardware(), 0);
    TestModel m(OneMesh());
    MV1_ModuleStateGet().pendingModel = m.Model();
    ASSERT_EQ(D3D9Gfx_StateCullModeSet(2), 0);
    EXPECT_EQ(MV1_ModuleStateGet().pendingModel, nullptr);
    EXPECT_EQ(Log().drawBegins, 1);
    ASSERT_EQ(D3D9Gfx_GraphSystemRestore(0, 0, 0, 0, 0), 0);
    EXPECT_EQ(Log().baseBuffersReleased, (std::vector<HANDLE_ID>{m.baseHandle})) << "the old device's";
    EXPECT_EQ(Log().baseBuffersCreated, (std::vector<HANDLE_ID>{m.baseHandle})) << "on the new device";
    EXPECT_EQ(MV1_ModuleTerminate(), 0);
}
#endif

}  // namespace
