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
#include "mxlib/graphics/d3d11/d3d11_target.h"
#include "mxlib/graphics/d3d11/d3d11_texture.h"
#include "mxlib/graphics/d3d9/d3d9_device.h"
#include "mxlib/graphics/d3d9/d3d9_graph.h"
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

// What writes into a graph or reads the screen draws the pending model first, so that what it
// writes or reads comes after it.
TEST_F(ModelD3D11HooksTest, ImageTransfersAndScreenLocksDrawThePendingModelFirst) {
    ModelTest::RecordingBackendScope backend(kGraphicsApiD3D11);
    ASSERT_EQ(ModelTest::ModuleStartAsHardware(), 0);
    TestModel m(OneMesh());
    const BASEIMAGE image{};
    const MX_RECT empty{0, 0, 0, 0};
    const struct {
        const char* name;
        void (*run)(const BASEIMAGE& image, const MX_RECT& empty);
    } cases[] = {
        {"image to graph",
         [](const BASEIMAGE& image, const MX_RECT& empty) {
             EXPECT_EQ(D3D11Gfx_ImageToGraphBlt(&empty, 0, 0, -1, &image, nullptr, 0, 0, 0, 0), 0);
         }},
        {"screen lock",
         [](const BASEIMAGE&, const MX_RECT&) {
             const RECT rect{0, 0, 1, 1};
             BASEIMAGE out{};
             if (D3D11Gfx_DrawScreenLock(&rect, &out, nullptr, 0, 0) == 0) D3D11Gfx_DrawScreenUnlock();
         }},
    };
    for (const auto& c : cases) {
        const int draws = Log().drawBegins;
        MV1_ModuleStateGet().pendingModel = m.Model();
        c.run(image, empty);
        EXPECT_EQ(MV1_ModuleStateGet().pendingModel, nullptr) << c.name;
        EXPECT_EQ(Log().drawBegins, draws + 1) << c.name;
    }
    MV1_ModuleStateGet().pendingModel = nullptr;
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

// An image written into a graph comes after the pending model's draw.
TEST_F(ModelD3D9HooksTest, ImageTransfersDrawThePendingModelFirst) {
    ModelTest::RecordingBackendScope backend(kGraphicsApiD3D9);
    ASSERT_EQ(ModelTest::ModuleStartAsHardware(), 0);
    TestModel m(OneMesh());
    const BASEIMAGE image{};
    const MX_RECT empty{0, 0, 0, 0};
    const int draws = Log().drawBegins;
    MV1_ModuleStateGet().pendingModel = m.Model();
    EXPECT_EQ(D3D9Gfx_ImageToGraphBlt(&empty, 0, 0, -1, &image, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(MV1_ModuleStateGet().pendingModel, nullptr);
    EXPECT_EQ(Log().drawBegins, draws + 1);
    MV1_ModuleStateGet().pendingModel = nullptr;
    EXPECT_EQ(MV1_ModuleTerminate(), 0);
}
#endif

}  // namespace
