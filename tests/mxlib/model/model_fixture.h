#pragma once
// The model module started as under a hardware back end, its back-end calls going to a
// recording back end registered for the Direct3D 9 api type; everything put back afterwards.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "model_builder.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/model/model.h"
#include "mxlib/model/model_backend.h"

namespace ModelTest {

// What the recording back end saw.
struct BackendLog {
    int drawBegins = 0;
    int drawEnds = 0;
    int prepares = 0;
    int terminates = 0;
    std::vector<const MxLib::MODEL_MESH*> meshesDrawn;
    std::vector<MxLib::HANDLE_ID> baseBuffersCreated;
    std::vector<MxLib::HANDLE_ID> baseBuffersReleased;
    std::vector<MxLib::HANDLE_ID> modelBuffersReleased;
    std::vector<const MxLib::MODEL_TRIANGLE_LIST*> listsReleased;
};

inline BackendLog& Log() {
    static BackendLog log;
    return log;
}

inline const MxLib::MODEL_BACKEND& RecordingBackend() {
    static const MxLib::MODEL_BACKEND backend = [] {
        MxLib::MODEL_BACKEND b;
        b.DrawBegin = [](MxLib::MODEL_REC*) { return ++Log().drawBegins, 0; };
        b.MeshDraw = [](MxLib::MODEL_MESH* mesh, int) { Log().meshesDrawn.push_back(mesh); };
        b.DrawEnd = [] { return ++Log().drawEnds, 0; };
        b.ModelPrepare = [](MxLib::HANDLE_ID) { return ++Log().prepares, 0; };
        b.BaseBuffersCreate = [](MxLib::HANDLE_ID base, int, int) {
            return Log().baseBuffersCreated.push_back(base), 0;
        };
        b.BaseRelease = [](MxLib::MODEL_TRIANGLE_LIST* list) { return Log().listsReleased.push_back(list), 0; };
        b.BaseBuffersRelease = [](MxLib::HANDLE_ID base) { return Log().baseBuffersReleased.push_back(base), 0; };
        b.ModelBuffersRelease = [](MxLib::HANDLE_ID model) { return Log().modelBuffersReleased.push_back(model), 0; };
        b.Terminate = [] { return ++Log().terminates, 0; };
        return b;
    }();
    return backend;
}

// Installs the recording back end under an api type (Direct3D 9 unless told) and makes that
// type current, for the scope's life.
class RecordingBackendScope {
public:
    explicit RecordingBackendScope(int api = MxLib::kGraphicsApiD3D9)
        : api_(api), savedApi_(MxLib::GraphicsApiType), savedBackend_(MxLib::MV1_BackEndGet(api)) {
        MxLib::MV1_BackEndSet(api, &RecordingBackend());
        MxLib::GraphicsApiType = api;
        Log() = BackendLog{};
    }
    ~RecordingBackendScope() {
        MxLib::GraphicsApiType = savedApi_;
        MxLib::MV1_BackEndSet(api_, savedBackend_);
        Log() = BackendLog{};
    }

private:
    int api_;
    int savedApi_;
    const MxLib::MODEL_BACKEND* savedBackend_;
};

// MV1_ModuleInit as under a hardware back end.
inline int ModuleStartAsHardware() {
    MxLib::GRAPHICS_STATE& g = MxLib::GraphicsStateGet();
    const int saved = g.hardwareActive;
    g.hardwareActive = 1;
    const int result = MxLib::MV1_ModuleInit();
    g.hardwareActive = saved;
    return result;
}

class ModelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        backend_ = std::make_unique<RecordingBackendScope>();
        ASSERT_EQ(ModuleStartAsHardware(), 0);
    }
    void TearDown() override {
        MxLib::MV1_ModuleTerminate();
        backend_.reset();
    }
    // The indexes of the meshes the back end drew, in order.
    static std::vector<int> Drawn(const TestSupport::TestModel& model) {
        std::vector<int> out;
        for (const MxLib::MODEL_MESH* mesh : Log().meshesDrawn) out.push_back(model.MeshIndex(mesh));
        return out;
    }

private:
    std::unique_ptr<RecordingBackendScope> backend_;
};

}  // namespace ModelTest
