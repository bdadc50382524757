#pragma once
// The input part over headless devices, in a layer folder of its own, on the window's
// thread, with a clock the test moves one millisecond a read.
#include <gtest/gtest.h>

#include "mxlib/core/system_services.h"
#include "mxlib/core/window_state.h"
#include "mxlib/input/input_system.h"
#include "platform/headless.h"
#include "support/layer_folder.h"

namespace InputTest {

class InputFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.Enter("input_test_"));
        MxLib::WindowStateGet().windowThreadId = MxLib::CoreThreadId();
        MxLib::WindowStateGet().active = 1;
        Tick();
    }
    void TearDown() override {
        MxLib::InputSystemTerm();
        MxLib::InputSystemReset();
        folder_.Leave();
    }
    // Reads are limited to one a millisecond: move to the next one.
    void Tick() { platform_.clock.AdvanceUs(1000); }
    Platform::HeadlessInput& devices() { return platform_.input; }
    MxLib::INPUT_SYSTEM& input() { return MxLib::InputSystemGet(); }
    // Presses (or releases) a virtual key and moves to the next millisecond.
    void Key(int virtualKey, bool down) {
        devices().SetKey(virtualKey, down);
        Tick();
    }

    Platform::HeadlessPlatform platform_;
    Platform::HeadlessPlatform::Scope scope_{platform_};
    TestSupport::LayerFolder folder_;
};

}  // namespace InputTest
