// The input part inside the running layer: started and ended with the library, refreshed by
// the message pump, fed by the window's key, mouse and device messages.
#include <gtest/gtest.h>

#include "mxlib/core/window_fixture.h"
#include "mxlib/input/ime_state.h"
#include "mxlib/input/input_system.h"
#include "mxlib/input/key_input.h"
#include "support/log_lines.h"

namespace {

using namespace MxLib;
using namespace WindowTest;
using Type = Platform::WindowEvent::Type;

// Runs the whole library over the window fixture, so each test drives input only through the
// message pump and the window's events.
class InputWiring : public WindowFixture {
protected:
    void SetUp() override {
        // The base set-up comes first so the window's hooks exist before one of them is cleared.
        WindowFixture::SetUp();
        // Every input entry is the input part's own here.
        WindowPartHooksGet().InputDevicesReacquire = nullptr;
    }
    // One pump pass a millisecond later.
    int Pump() {
        // The clock moves before the step because keyboard reads are limited to one a millisecond;
        // without it a pass in the same millisecond would not refresh the key state.
        platform_.clock.AdvanceUs(1000);
        return MessageLoopStep();
    }
};

TEST_F(InputWiring, TheLibraryStartsAndEndsTheInputPart) {
    platform_.input.SetXInput(1, true);
    ASSERT_EQ(LibraryStart(), 0);
    EXPECT_EQ(InputSystemGet().started, 1);
    EXPECT_EQ(InputSystemGet().padCount, 1);
    // The initialisation line must come right after the pad count line, so the count is logged
    // before initialisation is reported.
    EXPECT_EQ(TestSupport::LogLineAfter(ReadLog(), "パッドの数は 1 個です"), "入力関連の初期化をしました");
    EXPECT_TRUE(LogHas("XInput 対応コントローラー No.1 を入力ナンバー 0 で登録します"));
    LibraryStop();
    EXPECT_EQ(InputSystemGet().started, 0);
}

TEST_F(InputWiring, ScriptedKeysAndButtonsReachTheKeyStateThroughThePump) {
    window().CountFramesByPumps(true);
    ASSERT_EQ(LibraryStart(), 0);
    const int base = window().PumpCalls();
    // Events are scheduled by pump call number: Z (virtual key 90) and mouse button 2 go down two
    // passes on, Z comes up six passes on.
    Script(("at " + std::to_string(base + 2) + " keydown 90\nat " + std::to_string(base + 2) +
            " mousedown 10 20 2\nat " + std::to_string(base + 6) + " keyup 90\n")
               .c_str());
    // The baseline is taken after the script is set, so only reads made by the four passes below
    // are counted.
    const int reads = platform_.input.KeyStateReads();
    for (int i = 0; i < 4; ++i) Pump();
    EXPECT_GT(platform_.input.KeyStateReads(), reads) << "each pass refreshes the keyboard";
    // Scan code 0x2C is Z, and bit 0x10 below is Z on pad 1's keyboard map.
    EXPECT_EQ(InputSystemGet().keyState[0x2C] & 0x80, 0x80) << "Z down, read by the pump's own refresh";
    EXPECT_EQ(MouseButtonsGet() & 2, 2);
    EXPECT_EQ(JoypadButtonsGet(0x1001) & 0x10, 0x10);
    EXPECT_EQ(InputSystemGet().clickLogCount, 1) << "the press went into the click log";
    EXPECT_EQ(InputSystemGet().mouseLogCount, 1);
    EXPECT_EQ(InputSystemGet().mouseLog[0].button, 2);
    // Six more passes take the pump past the key-up's call number, so Z reads as released.
    for (int i = 0; i < 6; ++i) Pump();
    EXPECT_EQ(KeyHitCheck(0x2C), 0);
}

TEST_F(InputWiring, ADeviceChangeRegistersThePadsAgain) {
    ASSERT_EQ(LibraryStart(), 0);
    // No pads are attached yet, so the count starts at zero.
    EXPECT_EQ(JoypadCountGet(), 0);
    platform_.input.SetXInput(3, true);
    Post(Type::DeviceChange);
    Pump();
    EXPECT_EQ(JoypadCountGet(), 1);
    EXPECT_EQ(InputSystemGet().pads[0].xinputIndex, 3);
}

// Without DirectInput the joysticks of the system's joystick service follow the XInput pads,
// at the start and at every device change alike: one there at the start stays, one plugged
// in later comes in, one pulled out goes.
TEST_F(InputWiring, ADeviceChangeKeepsTheJoysticksWithoutDirectInput) {
    platform_.input.SetXInput(0, true);
    platform_.input.AddJoystick(Platform::kJoystickHasZ);
    ASSERT_EQ(LibraryStart(), 0);
    ASSERT_EQ(InputSystemGet().directInputStarted, 0);
    // Two pads at the start: the XInput pad and the one joystick.
    EXPECT_EQ(JoypadCountGet(), 2);
    EXPECT_EQ(TestSupport::LogLineAfter(ReadLog(), "ジョイパッドの初期化は正常に終了しました"), "パッドの数は 2 個です");
    const struct {
        const char* name;
        int joysticks;  // attached after the change
        int count;
    } steps[] = {{"nothing changed", 1, 2}, {"a second plugged in", 2, 3}, {"both pulled out", 0, 1}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // All joysticks are removed first, so each step starts from exactly the number it lists;
        // the first joystick added always has a Z axis.
        platform_.input.RemoveJoysticks();
        for (int i = 0; i < step.joysticks; ++i) platform_.input.AddJoystick(i == 0 ? Platform::kJoystickHasZ : 0);
        Post(Type::DeviceChange);
        Pump();
        ASSERT_EQ(JoypadCountGet(), step.count);
        EXPECT_EQ(InputSystemGet().pads[0].xinputIndex, 0) << "the XInput pad first";
        for (int i = 1; i < step.count; ++i) {
            EXPECT_EQ(InputSystemGet().pads[i].xinputIndex, -1);
            EXPECT_EQ(InputSystemGet().pads[i].joystickCaps, i == 1 ? Platform::kJoystickHasZ : 0u);
        }
    }
}

TEST_F(InputWiring, LosingTheFocusSilencesTheMotors) {
    platform_.input.SetXInput(0, true);
    ASSERT_EQ(LibraryStart(), 0);
    // The window is made active first, so the motor below is allowed to play.
    Post(Type::Activate);
    Pump();
    JOYPAD_MOTOR& m = InputSystemGet().pads[0].motors[0];
    m.playing = 1;
    m.power = 10000;
    m.playTime = -1;
    // A power of 10000 comes out as 65535 on the left motor in the next pass's vibration.
    Pump();
    ASSERT_FALSE(platform_.input.Vibrations().empty());
    EXPECT_EQ(platform_.input.Vibrations().back().left, 65535);
    Post(Type::Deactivate);
    Post(Type::AppDeactivate);
    Pump();
    // After deactivation the last vibration sent has zero on the left motor.
    EXPECT_EQ(platform_.input.Vibrations().back().left, 0);
}

TEST_F(InputWiring, ThePumpEditsTheActiveFieldWithTypedTextAndKeys) {
    ASSERT_EQ(LibraryStart(), 0);
    const int field = KeyInputCreate(20, 1, 0, 0, 0, 0);
    ASSERT_EQ(KeyInputActivate(field), 0);
    window().CountFramesByPumps(true);
    const int at = window().PumpCalls() + 1;
    // The text and the Left key arrive in the same pass, so Left moves the cursor back one place
    // from the end of the five characters.
    Script(("at " + std::to_string(at) + " text héllo\nat " + std::to_string(at) + " keydown 37\n").c_str());
    Pump();
    Pump();
    EXPECT_EQ(std::u16string(KeyInputTextGet(field)), u"héllo");
    KEY_INPUT_VIEW view{};
    KeyInputViewGet(field, &view);
    EXPECT_EQ(view.cursor, 4) << "the Left key reached the field as its editing code";
    Platform::WindowEvent enter;
    enter.type = Type::Char;
    // A typed carriage return ends the entry, which KeyInputCheck then reports as 1.
    enter.ch = U'\r';
    Post(enter);
    Pump();
    EXPECT_EQ(KeyInputCheck(field), 1);
    LibraryStop();
    EXPECT_EQ(KeyInputCheck(field), -1) << "the library's end deletes the fields";
}

TEST_F(InputWiring, TheInputMethodsCompositionComesThroughThePumpAndItsResultAsTypedText) {
    ASSERT_EQ(LibraryStart(), 0);
    const int field = KeyInputCreate(20, 1, 0, 0, 0, 0);
    ASSERT_EQ(KeyInputActivate(field), 0);
    window().CountFramesByPumps(true);
    const int at = window().PumpCalls() + 1;
    Script(("at " + std::to_string(at) + " compose 1 なまえ\nat " + std::to_string(at + 4) + " compose 0\nat " +
            std::to_string(at + 4) + " text 名前\n")
               .c_str());
    // Two passes reach the scheduled pass, where the composition is shown with its cursor at 1.
    Pump();
    Pump();
    EXPECT_EQ(std::u16string(ImeStateGet().composition), u"なまえ");
    EXPECT_EQ(ImeStateGet().compositionCursor, 1);
    EXPECT_EQ(ImeStateGet().compositionActive, 1);
    // These passes go past the pass where the composition ends and its result arrives as typed
    // text.
    for (int i = 0; i < 6; ++i) Pump();
    EXPECT_EQ(ImeStateGet().compositionActive, 0);
    EXPECT_EQ(std::u16string(KeyInputTextGet(field)), u"名前");
    LibraryStop();
}

}  // namespace
