#pragma once
// The runtime's input over headless devices: the layer's input part runs on the test's
// thread with an active window, the clock moves a millisecond before each poll (the layer
// reads a device at most once a millisecond), and the input state, its settings and the
// shell's screen globals are put back afterwards.
#include <gtest/gtest.h>

#include "mxlib/core/system_services.h"
#include "mxlib/core/window_state.h"
#include "mxlib/input/input_system.h"
#include "platform/headless.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/input_state.h"
#include "support/input_settings_guard.h"
#include "support/layer_folder.h"

namespace InputStateTest {

// Windows virtual keys the tests press.
inline constexpr int kVkUp = 0x26, kVkDown = 0x28, kVkLeft = 0x25, kVkRight = 0x27;
inline constexpr int kVkEnter = 0x0D, kVkEscape = 0x1B, kVkSpace = 0x20, kVkZ = 0x5A, kVkX = 0x58;
inline constexpr int kVkA = 0x41, kVkLeftShift = 0xA0, kVkF12 = 0x7B;
inline constexpr int kVkMouseLeft = 0x01, kVkMouseRight = 0x02;

class InputStateFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.Enter("rtinput_"));
        MxLib::WindowStateGet().windowThreadId = MxLib::CoreThreadId();
        MxLib::WindowStateGet().active = 1;
        ScreenWidth = 640;
        ScreenHeight = 480;
        ScreenScale = 1;
        FrameStep = 1;
        ResetInputState();
        ForgetInputPollMemoryForTesting();
        InputReplayLink = Game_InputReplayLink();
    }
    void TearDown() override {
        MxLib::InputSystemTerm();
        MxLib::InputSystemReset();
        ResetInputState();
        ForgetInputPollMemoryForTesting();
        InputReplayLink = Game_InputReplayLink();
        ScreenWidth = 640;
        ScreenHeight = 480;
        ScreenScale = 1;
        FrameStep = 1;
        folder_.Leave();
    }

public:
    // Starts the layer's input part once the devices are set up.
    void StartDevices() { ASSERT_EQ(MxLib::InputSystemInit(), 0); }
    void Tick() { platform_.clock.AdvanceUs(1000); }
    void Poll() {
        Tick();
        PollInput();
    }
    void Key(int virtualKey, bool down) { devices().SetKey(virtualKey, down); }
    void SetActive(bool active) { MxLib::WindowStateGet().active = active ? 1 : 0; }
    Platform::HeadlessInput& devices() { return platform_.input; }
    Game_InputState& state() { return InputState; }

    Platform::HeadlessPlatform platform_;
    Platform::HeadlessPlatform::Scope scope_{platform_};
    TestSupport::LayerFolder folder_;
    TestSupport::InputSettingsGuard settings_;
};

}  // namespace InputStateTest
