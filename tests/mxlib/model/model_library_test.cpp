// The model module starts with the library, after the graphics, and ends with it; a module
// start that fails fails the library start and runs the whole shut-down.
#include <gtest/gtest.h>

#include <string>

#include "mxlib/core/handle.h"
#include "mxlib/core/library.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/model/model.h"
#include "platform/headless.h"
#include "support/layer_folder.h"

namespace {

using namespace MxLib;

// The headless display, except that once the library counts as started (the draw screen is
// set just before the modules start) the graphics part reports a hardware back end, so the
// model module starts for real.
class HardwareClaimingDisplay final : public Platform::DisplayService {
public:
    explicit HardwareClaimingDisplay(Platform::HeadlessPlatform& platform) : platform_(platform) {}
    bool Displays(std::vector<Platform::DisplayDesc>& out) override { return inner().Displays(out); }
    int DisplayDeviceCount() override { return inner().DisplayDeviceCount(); }
    bool ScreenMetrics(Platform::DisplayModeDesc& out) override { return inner().ScreenMetrics(out); }
    bool ChangeMode(const Platform::DisplayModeRequest& request) override { return inner().ChangeMode(request); }
    void RestoreMode() override { inner().RestoreMode(); }
    bool CursorPosition(int& x, int& y) override { return inner().CursorPosition(x, y); }
    int WindowRefreshRate() override { return inner().WindowRefreshRate(); }
    bool Present(const Platform::PresentRequest& request) override {
        if (LibSystemStateGet().initialised && LibSystemStateGet().initialising) GraphicsStateGet().hardwareActive = 1;
        return inner().Present(request);
    }
    bool VBlankOpen() override { return inner().VBlankOpen(); }
    void VBlankClose() override { inner().VBlankClose(); }
    void VBlankWait() override { inner().VBlankWait(); }
    void TimerSet(uint32_t periodMs, Platform::DisplayTimerProc proc, void* user) override {
        inner().TimerSet(periodMs, proc, user);
    }
    void TimerKill() override {
        // The graphics end: a type a test took is given back before the layer's memory ends.
        if (releaseTakenType) HandleManageTerm(kHandleTypeModelBase);
        releaseTakenType = false;
        inner().TimerKill();
    }

    bool releaseTakenType = false;

private:
    Platform::HeadlessDisplay& inner() { return platform_.display; }
    Platform::HeadlessPlatform& platform_;
};

class ModelLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.Enter("model_library_test_"));
        Platform::Services services = platform_.Services();
        services.display = &display_;
        Platform::Install(services);
    }
    void TearDown() override {
        LibraryStop();
        MV1_ModuleTerminate();
        GraphicsStateGet().hardwareActive = 0;
        folder_.Leave();
    }

    Platform::HeadlessPlatform platform_;
    Platform::HeadlessPlatform::Scope scope_{platform_};
    HardwareClaimingDisplay display_{platform_};
    TestSupport::LayerFolder folder_;
};

TEST_F(ModelLibraryTest, ModelsStartWithTheLibraryAndEndWithIt) {
    ASSERT_EQ(LibraryStart(), 0);
    EXPECT_EQ(MV1_ModuleStateGet().initialised, 1);
    EXPECT_EQ(g_HandleManageArray[kHandleTypeModelBase].initialised, 1);
    EXPECT_EQ(g_HandleManageArray[kHandleTypeModel].initialised, 1);
    const HANDLE_ID base = HandleAdd(kHandleTypeModelBase, 0, -1);
    ASSERT_GT(base, 0);
    ASSERT_EQ(LibraryStop(), 0);
    EXPECT_EQ(MV1_ModuleStateGet().initialised, 0);
    EXPECT_EQ(g_HandleManageArray[kHandleTypeModelBase].initialised, 0);
    EXPECT_EQ(g_HandleManageArray[kHandleTypeModel].initialised, 0);
}

TEST_F(ModelLibraryTest, AModelTypeThatCannotBeRegisteredLeavesTheStartGoingOn) {
    // The model-base type is taken, so the module cannot register it: the game draws no
    // models, and the library starts all the same.
    ASSERT_EQ(HandleManageInit(kHandleTypeModelBase, sizeof(HANDLE_HEADER), 1, nullptr, nullptr, nullptr, "Taken"), 0);
    display_.releaseTakenType = true;
    ASSERT_EQ(LibraryStart(), 0);
    EXPECT_EQ(MV1_ModuleStateGet().initialised, 1);
    EXPECT_EQ(g_HandleManageArray[kHandleTypeModel].initialised, 1);
    EXPECT_EQ(LibSystemStateGet().initialised, 1);
    EXPECT_TRUE(platform_.window.IsOpen());
    EXPECT_EQ(folder_.ReadLog().find("DArorizの初期化処理失敗"), std::string::npos);
    ASSERT_EQ(LibraryStop(), 0);
    EXPECT_EQ(MV1_ModuleStateGet().initialised, 0);
    EXPECT_EQ(g_HandleManageArray[kHandleTypeModel].initialised, 0);
}

}  // namespace
