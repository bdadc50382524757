// A DirectInput pad whose read fails, inside the running layer: the read passes the window's
// messages once before taking the device back, so a pad unplugged meanwhile is seen gone at
// once and a lost one is read again.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "mxlib/core/window_fixture.h"
#include "mxlib/input/input_system.h"
#include "support/fake_direct_input.h"

namespace {

using namespace MxLib;
using namespace WindowTest;
using Type = Platform::WindowEvent::Type;

class DirectInputPadRead : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        WINDOW_PART_HOOKS& hooks = WindowPartHooksGet();
        hooks.InputDevicesReacquire = nullptr;
        // Each pass of the message pump shows in the list of the pad's steps.
        hooks.SoundPumpWork = [] { Calls().push_back("pump"); };
        Platform::Services services = platform_.Services();
        services.input = &fake_;
        Platform::Install(services);
        fake_.padSteps = &Calls();
        MouseDirectInputUseSet(1);
        Platform::DirectInputPadInfo stick;
        stick.instanceName = stick.productName = u"Stick";
        fake_.attached.push_back(stick);
        ASSERT_EQ(LibraryStart(), 0);
        Post(Type::Activate);
        Pump();
        ASSERT_EQ(JoypadCountGet(), 1);
    }
    void TearDown() override {
        LibraryStop();
        InputSystemReset();
        WindowFixture::TearDown();
    }
    // One pump pass a millisecond later.
    void Pump() {
        Tick();
        MessageLoopStep();
    }
    // Reads are made once a millisecond: move to the next one.
    void Tick() { platform_.clock.AdvanceUs(1000); }
    Platform::DirectInputPadReading& Reading() {
        return fake_.readings[size_t(InputSystemGet().pads[0].directInputPad)];
    }

    TestSupport::FakeDirectInput fake_{platform_.input};
};

// A lost device is taken back as it was, else in the shared background mode, with a message
// pass before each new try; one that cannot be had back keeps the last reading.
TEST_F(DirectInputPadRead, ALostPadIsTakenBackAndReadAgain) {
    const struct {
        const char* name;
        int failures;
        std::deque<bool> acquire;
        bool level;
        std::vector<std::string> steps;
        bool fresh;
    } rows[] = {
        {"read at once", 0, {}, true, {"read 0"}, true},
        {"taken back", 1, {true}, true, {"read 0", "pump", "acquire 0", "pump", "read 0"}, true},
        {"taken back shared",
         1,
         {false, true},
         true,
         {"read 0", "pump", "acquire 0", "level 0 10", "acquire 0", "pump", "read 0"},
         true},
        {"shared mode refused", 1, {false}, false, {"read 0", "pump", "acquire 0", "level 0 10"}, false},
        {"refused in the shared mode",
         1,
         {false, false},
         true,
         {"read 0", "pump", "acquire 0", "level 0 10", "acquire 0"},
         false},
        {"still lost after", 2, {true}, true, {"read 0", "pump", "acquire 0", "pump", "read 0"}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Reading().x = 100;
        Tick();
        JOYPAD_STATE state{};
        ASSERT_EQ(JoypadStateGet(1, &state), 0);
        ASSERT_EQ(state.X, 100);

        Reading().x = 500;
        Reading().buttons[2] = 0x80;
        fake_.padReadFailures = row.failures;
        fake_.acquireAnswers = row.acquire;
        fake_.levelAnswer = row.level;
        Tick();
        Calls().clear();
        EXPECT_EQ(JoypadStateUpdate(0), 0);
        EXPECT_EQ(Calls(), row.steps);
        ASSERT_EQ(JoypadStateGet(1, &state), 0);
        EXPECT_EQ(state.X, row.fresh ? 500 : 100);
        EXPECT_EQ(state.Buttons[2], row.fresh ? 0x80 : 0);
        Reading().buttons[2] = 0;
        fake_.padReadFailures = 0;
        fake_.acquireAnswers.clear();
    }
}

// An unplugged pad fails its read; the message pass inside the read takes the device change,
// which registers the pads again without it: the read reports it gone, and the queries give a
// cleared state instead of the last one, so a held direction is let go.
TEST_F(DirectInputPadRead, APadUnpluggedDuringTheReadIsGoneAtOnce) {
    for (const bool buttons : {false, true}) {
        SCOPED_TRACE(buttons ? "buttons" : "state");
        if (JoypadCountGet() == 0) {
            fake_.attached.resize(1);
            fake_.padLost = false;
            Post(Type::DeviceChange);
            Pump();
            ASSERT_EQ(JoypadCountGet(), 1);
        }
        Reading().x = -1000;  // left held
        Reading().pov[0] = 9000;
        Tick();
        ASSERT_EQ(JoypadButtonsGet(1) & 2, 2);

        const std::string handle = std::to_string(InputSystemGet().pads[0].directInputPad);
        fake_.attached.clear();
        fake_.padLost = true;
        Post(Type::DeviceChange);
        Tick();
        Calls().clear();
        JOYPAD_STATE state{};
        state.X = 7;
        if (buttons) {
            EXPECT_EQ(JoypadButtonsGet(1), 0);
        } else {
            EXPECT_EQ(JoypadStateGet(1, &state), -1);
            EXPECT_EQ(state.X, 0);
            EXPECT_EQ(state.POV[0], kPovCentred);
        }
        EXPECT_EQ(JoypadCountGet(), 0);
        EXPECT_EQ(Calls(), (std::vector<std::string>{"read " + handle, "pump"})) << "nothing taken back";
    }
}

// The read gives up when its message pass reports the end of the run; the pad's last state
// stays.
TEST_F(DirectInputPadRead, TheReadGivesUpWhenTheRunEnds) {
    Reading().x = 300;
    Tick();
    ASSERT_EQ(JoypadStateUpdate(0), 0);
    fake_.padLost = true;
    Post(Type::Quit);
    Tick();
    Calls().clear();
    EXPECT_EQ(JoypadStateUpdate(0), -1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"read 0", "pump"}));
    EXPECT_EQ(InputSystemGet().pads[0].state.X, 300);
}

}  // namespace
