/*
 * Tests the input event commands. Command 123 reads a key, button, mouse, stick, hat or touch
 * value into a variable, either at once or by waiting for a new press. Command 125 feeds simulated
 * input into the next poll, and 126 switches actions, keys, the mouse and the pad on and off. The
 * fixture brings up the input system over the host's headless input device and clock, registers
 * the three commands and unregisters them at the end. Immediate calls the handler directly and
 * reads the target variable back, while Frame polls and then runs a runner's frame, the order the
 * waiting tests rely on.
 */
#include "runtime/events/input_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mxlib/core/system_services.h"
#include "mxlib/core/window_state.h"
#include "mxlib/input/input_system.h"
#include "runtime/events/command_runner.h"
#include "runtime/events/event_test_fixture.h"
#include "runtime/shell/input_state.h"
#include "support/input_settings_guard.h"

namespace {

constexpr int32_t kTarget = 2000005;  // normal variable 5
// Windows virtual-key codes for Z, A, Up, Right and Escape, as passed to the headless device's
// SetKey.
constexpr int kVkZ = 0x5A, kVkA = 0x41, kVkUp = 0x26, kVkRight = 0x27, kVkEscape = 0x1B;

// Builds a command line with integer arguments only; the first argument is the command code.
Game_EventCommand InputLine(std::initializer_list<int32_t> args) {
    Game_EventCommand line;
    line.intArgs = args;
    return line;
}

// Option word of command 123: device in bits 8-11, sub-kind in bits 0-3, buttons 4-6.
constexpr int32_t KeyOption(int32_t device, int32_t sub, int32_t buttons = 0, bool wait = false) {
    // Bit 7 asks for the waiting form. Example: KeyOption(0, 1, 1, true) is 0x91 and KeyOption(4,
    // 7) is 0x407.
    return (device << 8) | sub | (buttons << 4) | (wait ? 0x80 : 0);
}

// Fixture over the headless input the host test installs. Each test leaves the input system, the
// window state and the input globals reset.
class InputCommandTest : public EventTestSupport::EventHostTest {
protected:
    void SetUp() override {
        EventHostTest::SetUp();
        MxLib::InputSystemReset();
        // Input is set up as if the window were active and belonged to this thread, before
        // InputSystemInit is required to succeed.
        MxLib::WindowStateGet().windowThreadId = MxLib::CoreThreadId();
        MxLib::WindowStateGet().active = 1;
        ASSERT_EQ(MxLib::InputSystemInit(), 0);
        ResetInputState();
        // Forgetting what earlier polls saw keeps a key held in one test from counting as old or
        // new in the next.
        ForgetInputPollMemoryForTesting();
        // A 640 x 480 screen at scale 1. The touch test changes the scale, and TearDown puts it
        // back.
        ScreenWidth = 640;
        ScreenHeight = 480;
        ScreenScale = 1;
        RegisterInputCommands();
    }
    void TearDown() override {
        // The handlers and the key-input step are cleared so no other test dispatches into these
        // commands.
        for (int32_t code : {123, 125, 126}) SetCommandHandler(code, nullptr);
        SetKeyInputStep(nullptr);
        MxLib::InputSystemTerm();
        MxLib::InputSystemReset();
        MxLib::WindowStateReset();
        ResetInputState();
        ForgetInputPollMemoryForTesting();
        ScreenScale = 1;
        EventHostTest::TearDown();
    }
    Platform::HeadlessInput& Devices() { return *static_cast<Platform::HeadlessInput*>(Platform::Installed().input); }
    TestSupport::InputSettingsGuard settings_;
    // Each poll moves the headless clock on by 1000 microseconds, so successive polls see time
    // pass. Held-for counts below are in polls.
    void Poll() {
        static_cast<Platform::HeadlessClock*>(Platform::Installed().clock)->AdvanceUs(1000);
        PollInput();
    }
    // One frame: input is polled, then the runner runs.
    void Frame(Game_CommandRunner& r) {
        Poll();
        run.executedLines = 0;
        r.FrameUpdate();
    }
    // Runs one command-123 line at once and gives the value it stored.
    int32_t Immediate(std::initializer_list<int32_t> args) {
        store->WriteIntVariable(kTarget, -777, nullptr);
        // A -1 line ends the list.
        list = {InputLine(args), InputLine({-1})};
        Game_CommandRunner r;
        r.Start(&list, -1, -1);
        r.currentLine = &list[0];
        CmdKeyInput(r);
        return Value();
    }
    int32_t Value() { return store->ReadIntVariable(kTarget, nullptr); }
    std::vector<Game_EventCommand> list;
};

// ---- command 123, immediate form, every device ---------------------------------------------

TEST_F(InputCommandTest, TheImmediateFormStoresWhatIsHeldNowForEveryDevice) {
    // The state is written directly, with no poll, so each device's reading stays fixed for all
    // the cases.
    Game_InputState& s = InputState;
    s.decideHeld = true;
    s.dir4 = 6;
    s.dir8 = 9;
    s.upHeld = s.rightHeld = true;
    s.dirVertical = 8;
    s.dirHorizontal = 6;
    // Key index 30 is held; the keyboard scan reports 100 plus the index, which is 130.
    s.keys[30] = true;
    // Pad button n sits at bit n + 3 and is reported as 300 + n. With 0x40 and 0x100 held, the
    // scan reports 303, the lower button.
    s.padButtons = 0x40 | 0x100;
    s.mouseRightHeld = true;
    s.mouseX = 12;
    s.mouseY = 34;
    s.mouseWheel = -2;
    s.stickLeftX = 0;
    // The left stick at (0, 1000) gives angle 900 in tenths of a degree and strength 1000.
    s.stickLeftY = 1000;
    // The right stick at (-600, 800) gives atan2(800, -600) = 126.87 degrees, stored as 1269, and
    // strength sqrt(600² + 800²) = 1000.
    s.stickRightX = -600;
    s.stickRightY = 800;
    s.triggerLeft = 39;
    s.axisRz = -5;
    // The hat angle 13500 comes out as 3 in the 8-way mode, and hat4's 18000 comes out as 2 in the
    // 4-way mode. These are keypad digits like the keyboard directions 8 and 6.
    s.hatAngle = 13500;
    s.hat4 = 18000;
    struct Case {
        const char* what;
        int32_t option;
        int32_t value;
    } cases[] = {
        {"nothing asked", KeyOption(0, 0), 0},
        {"decide before the direction", KeyOption(0, 1, 1), 10},
        {"cancel not held: the direction", KeyOption(0, 1, 2), 6},
        {"8-way", KeyOption(0, 2), 9},
        {"up", KeyOption(0, 3), 8},
        {"down", KeyOption(0, 4), 0},
        {"right", KeyOption(0, 6), 6},
        {"vertical", KeyOption(0, 7), 8},
        {"horizontal", KeyOption(0, 8), 6},
        {"mode 9", KeyOption(0, 9), 0},
        {"keyboard scan", KeyOption(1, 0), 130},
        {"pad scan", KeyOption(2, 0), 303},
        {"mouse buttons: right", KeyOption(3, 0, 7), 21},
        {"mouse left only", KeyOption(3, 0, 1), 0},
        {"mouse x", KeyOption(3, 1), 12},
        {"mouse y", KeyOption(3, 2), 34},
        {"wheel", KeyOption(3, 3), -2},
        {"mouse 4", KeyOption(3, 4), 0},
        {"left stick y", KeyOption(4, 1), 1000},
        {"left stick x", KeyOption(4, 2), 0},
        {"left stick angle: down", KeyOption(4, 3), 900},
        {"left strength", KeyOption(4, 4), 1000},
        {"right stick angle: down-left", KeyOption(4, 7), 1269},
        {"right strength", KeyOption(4, 8), 1000},
        {"left trigger", KeyOption(4, 9), 39},
        {"Rz", KeyOption(4, 14), -5},
        {"axes 15", KeyOption(4, 15), 0},
        {"hat 4-way", KeyOption(5, 1), 2},
        {"hat 8-way", KeyOption(5, 2), 3},
        {"hat up", KeyOption(5, 3), 0},
        {"hat down", KeyOption(5, 4), 2},
        {"hat right", KeyOption(5, 6), 6},
        {"hat vertical", KeyOption(5, 7), 2},
        {"hat horizontal", KeyOption(5, 8), 6},
        {"device 7", KeyOption(7, 1), 0},
        {"device 15", KeyOption(15, 1), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Immediate({123, kTarget, c.option}), c.value) << c.what;
    // A hat angle of -1 is centred, which gives 0 in every sub-mode.
    s.hatAngle = -1;
    for (int sub = 0; sub < 16; ++sub) EXPECT_EQ(Immediate({123, kTarget, KeyOption(5, sub)}), 0) << "centred " << sub;
}

TEST_F(InputCommandTest, OneKeyOrButtonIsTestedByTheCodeOfArgumentThree) {
    InputState.keys[1] = true;    // Escape: never found by the scan
    InputState.padButtons = 0x20;  // button 2
    // Escape is key index 1, which the scan skips, so the plain scan stores 0.
    EXPECT_EQ(Immediate({123, kTarget, KeyOption(1, 0)}), 0);
    // Bit 0x1000 tests the single code given in argument three. Code 101 is key index 1, which is
    // held, so 101 is stored; code 102 is not held and gives 0.
    EXPECT_EQ(Immediate({123, kTarget, KeyOption(1, 0) | 0x1000, 101}), 101);
    EXPECT_EQ(Immediate({123, kTarget, KeyOption(1, 0) | 0x1000, 102}), 0);
    store->WriteIntVariable(2000001, 302, nullptr);
    // A code of 2000001 is a variable reference and is read as 302: pad button 2, which is held.
    EXPECT_EQ(Immediate({123, kTarget, KeyOption(2, 0) | 0x1000, 2000001}), 302) << "the code read as a value";
    EXPECT_EQ(Immediate({123, kTarget, KeyOption(2, 0) | 0x1000}), 302) << "no fourth argument: the scan";
}

TEST_F(InputCommandTest, TouchPointsAreScaledClampedAndMissingOnesGiveMinusOne) {
    MxLib::TOUCH_SAMPLE sample;
    sample.pointCount = 2;
    sample.points[0] = {0, -7, 300, 1000};
    sample.points[1] = {0, 4, -20, 50};
    ASSERT_EQ(MxLib::TouchInputAdd(&sample), 0);
    // At scale 2, point 0's 300 comes back as 150 and its 1000 is held to 240, while point 1's -20
    // comes back as 0.
    ScreenScale = 2;
    EXPECT_EQ(Immediate({123, kTarget, KeyOption(6, 1), 0}), 150);
    EXPECT_EQ(Immediate({123, kTarget, KeyOption(6, 2), 0}), 240) << "clamped to the screen";
    EXPECT_EQ(Immediate({123, kTarget, KeyOption(6, 3), 0}), 7);
    // The fourth argument picks the touch point. Index 2 is past the count of 2 and -1 is below 0,
    // and both give -1.
    EXPECT_EQ(Immediate({123, kTarget, KeyOption(6, 1), 1}), 0);
    EXPECT_EQ(Immediate({123, kTarget, KeyOption(6, 4), 1}), -1);
    EXPECT_EQ(Immediate({123, kTarget, KeyOption(6, 1), 2}), -1) << "past the count";
    EXPECT_EQ(Immediate({123, kTarget, KeyOption(6, 1), -1}), -1);
}

// ---- command 123, waiting form -------------------------------------------------------------

TEST_F(InputCommandTest, TheWaitingFormWaitsForANewPressAndGoesOnAfterIt) {
    // A keyboard scan in the waiting form.
    list = {InputLine({123, kTarget, KeyOption(1, 0, 0, true)}), InputLine({-1})};
    Game_CommandRunner r;
    Devices().SetKey(kVkA, true);  // held before the command
    // Polled before the start so A counts as already held when the wait begins.
    Poll();
    r.Start(&list, -1, -1);
    store->WriteIntVariable(kTarget, -1, nullptr);
    // The first frame runs the command, which starts waiting.
    Frame(r);
    EXPECT_TRUE(r.keyWait);
    Frame(r);
    Frame(r);
    EXPECT_TRUE(r.keyWait) << "a key held from before is no new press";
    EXPECT_EQ(Value(), -1);
    // Z is a new press, and its scan value 144 is stored.
    Devices().SetKey(kVkZ, true);
    Frame(r);
    EXPECT_FALSE(r.keyWait);
    EXPECT_EQ(Value(), 144);
    EXPECT_TRUE(r.IsRunning()) << "the line after the command runs next frame";
    Frame(r);
    EXPECT_FALSE(r.IsRunning());
}

TEST_F(InputCommandTest, WaitingOnTheMouseXWaitsWhileTheCursorIsAtZero) {
    list = {InputLine({123, kTarget, KeyOption(3, 1, 0, true)}), InputLine({-1})};
    Game_CommandRunner r;
    r.Start(&list, -1, -1);
    // A cursor at x 0 counts as nothing to report, so the wait goes on.
    Devices().SetCursor(0, 5);
    Frame(r);
    Frame(r);
    EXPECT_TRUE(r.keyWait);
    Devices().SetCursor(9, 5);
    Frame(r);
    EXPECT_FALSE(r.keyWait);
    EXPECT_EQ(Value(), 9);
}

TEST_F(InputCommandTest, WaitingForATouchWithoutPointsEndsAtOnceWithMinusOne) {
    // Touch point 0 is asked for while no touch sample was ever added.
    list = {InputLine({123, kTarget, KeyOption(6, 1, 0, true), 0}), InputLine({-1})};
    Game_CommandRunner r;
    r.Start(&list, -1, -1);
    Frame(r);
    EXPECT_FALSE(r.keyWait);
    EXPECT_EQ(Value(), -1);
}

TEST_F(InputCommandTest, ARepeatingDecideHoldsBackTheRepeatsAfterIt) {
    ApplySystemVariable(*store, 59, 1);
    // Decide held since before the command, then up pressed while decide is held.
    list = {InputLine({123, kTarget, KeyOption(0, 1, 1, true)}), InputLine({-1})};
    Game_CommandRunner r;
    Devices().SetKey(kVkZ, true);
    Poll();
    r.Start(&list, -1, -1);
    Frame(r);  // decide held 2 polls
    Devices().SetKey(kVkUp, true);
    Frame(r);
    EXPECT_TRUE(r.keyWait) << "a new direction counts not while a repeating decide is held";
    // Twelve more frames bring decide to 15 polls held, still short of its first repeat.
    for (int i = 0; i < 12; ++i) Frame(r);
    EXPECT_TRUE(r.keyWait);
    Frame(r);  // decide held 16 polls: its first repeat
    EXPECT_FALSE(r.keyWait);
    // 10 is what the decide button stores, as in the immediate cases.
    EXPECT_EQ(Value(), 10);

    // Mode 3 still reports a newly pressed up.
    list = {InputLine({123, kTarget, KeyOption(0, 3, 1, true)}), InputLine({-1})};
    // Up is released and one frame polled before the new start, so the later press counts as new.
    Devices().SetKey(kVkUp, false);
    Frame(r);
    r.Start(&list, -1, -1);
    Frame(r);
    EXPECT_TRUE(r.keyWait);
    Devices().SetKey(kVkUp, true);
    Frame(r);
    EXPECT_FALSE(r.keyWait);
    EXPECT_EQ(Value(), 8);
}

TEST_F(InputCommandTest, WaitingOnAPadButtonNeedsItReleasedFirst) {
    list = {InputLine({123, kTarget, KeyOption(2, 0, 0, true)}), InputLine({-1})};
    Game_CommandRunner r;
    r.Start(&list, -1, -1);
    // Button 1 (bit 0x10) is held when the command runs, so its code 301 is remembered.
    InputState.padButtons = 0x10;
    r.currentLine = &list[0];
    r.lineIndex = 0;
    CmdKeyInput(r);
    EXPECT_EQ(r.keyInputPadState, 301) << "what is held at the command is remembered";
    // The runner is moved past the command, then the wait is evaluated directly three times: held,
    // released, then pressed again.
    r.lineIndex = 1;
    EvaluateKeyInput(r);
    EXPECT_TRUE(r.keyWait);
    InputState.padButtons = 0;
    EvaluateKeyInput(r);
    InputState.padButtons = 0x10;
    EvaluateKeyInput(r);
    EXPECT_FALSE(r.keyWait);
    EXPECT_EQ(Value(), 301);
}

TEST_F(InputCommandTest, NothingIsEvaluatedWhileATextEntryRunsOrASaveWasLoaded) {
    InputState.decideHeld = true;
    // A running text entry blocks evaluation, so the -777 written by Immediate stays.
    systemState.textEntryResult = 1;
    EXPECT_EQ(Immediate({123, kTarget, KeyOption(0, 0, 1)}), -777);
    systemState.textEntryResult = 0;
    // A loaded save blocks evaluation the same way.
    SaveLoadedFlag = true;
    EXPECT_EQ(Immediate({123, kTarget, KeyOption(0, 0, 1)}), -777);
    SaveLoadedFlag = false;
    EXPECT_EQ(Immediate({123, kTarget, KeyOption(0, 0, 1)}), 10);
}

// ---- commands 125 and 126 --------------------------------------------------------------------

TEST_F(InputCommandTest, SimulatedInputReachesTheNextPollOnly) {
    struct Case {
        const char* what;
        std::vector<int32_t> args;
        // A member pointer picks which held flag of InputState the case checks.
        bool Game_InputState::*flag;
    } cases[] = {
        {"0x88: bit 3 is unused, bit 7 is up", {125, 0x88}, &Game_InputState::upHeld},
        {"decide", {125, 0x01}, &Game_InputState::decideHeld},
        {"sub", {125, 0x04}, &Game_InputState::subHeld},
        {"down", {125, 0x10}, &Game_InputState::downHeld},
        {"mouse middle", {125, 0x20000004}, &Game_InputState::mouseMiddleHeld},
        {"mouse right", {125, 0x20000002}, &Game_InputState::mouseRightHeld},
    };
    // Each case runs command 125 on a fresh runner, then expects the flag in the first poll and
    // its absence in the second.
    for (const Case& c : cases) {
        Game_EventCommand line;
        line.intArgs = c.args;
        Game_CommandRunner r;
        r.currentLine = &line;
        EXPECT_TRUE(CmdSimulateKeyInput(r));
        Poll();
        EXPECT_TRUE(InputState.*c.flag) << c.what;
        Poll();
        EXPECT_FALSE(InputState.*c.flag) << c.what << ": one poll only";
    }
    Game_EventCommand line = InputLine({125, 0x88});
    Game_CommandRunner r;
    r.currentLine = &line;
    CmdSimulateKeyInput(r);
    // 0x88 sets only the up flag; bit 3 sets no simulated flag.
    EXPECT_TRUE(InputState.simUp);
    EXPECT_FALSE(InputState.simDecide || InputState.simCancel || InputState.simSub || InputState.simDown ||
                 InputState.simLeft || InputState.simRight);
    ClearSimulatedInput();
    // In keyboard mode the code minus 100 is held within 0 to 255, so 99 gives index 0, 400 gives
    // 255 and 128 gives 28.
    for (auto [code, index] : {std::pair{99, 0}, std::pair{400, 255}, std::pair{128, 28}, std::pair{INT32_MIN, 0}}) {
        line = InputLine({125, 0x10000000, code});
        CmdSimulateKeyInput(r);
        EXPECT_TRUE(InputState.simKeys[size_t(index)]) << code;
        ClearSimulatedInput();
    }
    // Mouse mode with bits 0x08 and 0x10. The variable reference 2000001 is read as 77, and the
    // checks show x and the wheel taking 77 while y takes the literal 40.
    line = InputLine({125, 0x20000018, 2000001, 40});
    store->WriteIntVariable(2000001, 77, nullptr);
    CmdSimulateKeyInput(r);
    EXPECT_EQ(InputState.simMouseX, 77);
    EXPECT_EQ(InputState.simMouseY, 40);
    EXPECT_TRUE(InputState.simWheelSet);
    EXPECT_EQ(InputState.simWheel, 77);
    ClearSimulatedInput();
    // Mode 3 is not one the command acts on.
    line = InputLine({125, 0x30000001});
    CmdSimulateKeyInput(r);
    EXPECT_FALSE(InputState.simDecide) << "another mode does nothing";
}

TEST_F(InputCommandTest, TheSimulatedEnterEndsATypedTextInput) {
    // A typed text: the runner polls the entry until Escape or a simulated Enter ends it.
    static int32_t entryState = 0;
    entryState = 0;
    EventHost.textEntryState = [](int32_t) { return entryState; };
    EventHost.textEntryText = [](int32_t) { return std::string("typed"); };
    EventHost.textEntryDelete = [](int32_t) {};
    list = {InputLine({-1})};
    Game_CommandRunner r;
    r.Start(&list, -1, -1);
    // A non-zero handle marks a typed text in progress. Its text goes to string variable 3000001
    // when the entry ends.
    r.textInputHandle = 5;
    r.textInputTarget = 3000001;
    Frame(r);
    EXPECT_EQ(r.textInputHandle, 5) << "still typing";
    // Simulated key index 28, Enter, ends the entry on the next frame and stores the typed text.
    InputState.simKeys[28] = true;
    Frame(r);
    EXPECT_EQ(r.textInputHandle, 0);
    EXPECT_EQ(store->ReadStringVariable(3000001, nullptr), "typed");

    r.Start(&list, -1, -1);
    r.textInputHandle = 6;
    // Escape on the device cancels instead, and the entry's result becomes -1.
    Devices().SetKey(kVkEscape, true);
    Frame(r);
    EXPECT_EQ(r.textInputHandle, 0) << "Escape cancels";
    EXPECT_EQ(systemState.textEntryResult, -1);
}

// A save taken during a typed text copies the runners: a copy does not own the entry, so
// when the copy goes (the save cache emptied) the entry is neither deleted nor answered, and
// the runner that owns it still ends it with what was typed.
TEST_F(InputCommandTest, ACopyOfARunnerLeavesItsTextEntryAlone) {
    static int32_t deleted = 0;
    deleted = 0;
    EventHost.textEntryState = [](int32_t) { return 1; };
    EventHost.textEntryText = [](int32_t) { return std::string("typed"); };
    EventHost.textEntryDelete = [](int32_t) { ++deleted; };
    list = {InputLine({-1})};
    for (const char* how : {"copy", "assignment", "child of a copy"}) {
        SCOPED_TRACE(how);
        deleted = 0;
        store->WriteStringVariable(3000001, nullptr, "before");
        systemState.textEntryResult = 1;
        Game_CommandRunner r;
        r.Start(&list, -1, -1);
        // In the child case the typing runner is a child of r, and the copy below is made of its
        // parent.
        Game_CommandRunner& typing = std::string(how) == "child of a copy" ? r.AddChild(Game_CommandRunner()) : r;
        typing.textInputHandle = 5;
        typing.textInputTarget = 3000001;
        typing.textInputText = "prefix ";
        {
            std::optional<Game_CommandRunner> copy;
            if (std::string(how) == "assignment") {
                copy.emplace();
                *copy = r;
            } else {
                copy.emplace(r);
            }
        }
        EXPECT_EQ(deleted, 0);
        EXPECT_EQ(store->ReadStringVariable(3000001, nullptr), "before");
        EXPECT_EQ(systemState.textEntryResult, 1) << "still typing";
        EXPECT_EQ(typing.textInputHandle, 5);
        // The frame checks apply only when r itself is the typing runner.
        if (&typing != &r) continue;
        Frame(r);
        EXPECT_EQ(deleted, 1);
        // The stored text is the runner's prefix followed by what was typed.
        EXPECT_EQ(store->ReadStringVariable(3000001, nullptr), "prefix typed");
        EXPECT_EQ(systemState.textEntryResult, 0);
    }
}

TEST_F(InputCommandTest, SwitchesTurnActionsKeysMouseAndPadOnAndOff) {
    Game_EventCommand line;
    Game_CommandRunner r;
    r.currentLine = &line;
    auto run126 = [&](std::initializer_list<int32_t> args) {
        line = InputLine(args);
        EXPECT_TRUE(CmdKeyInputEnable(r));
    };
    Game_InputState& s = InputState;
    run126({126, 0x100 | 0x01 | 0x80});  // bits 8-9 = 1: off for the player only
    EXPECT_TRUE(s.inputEnabled[kActionDecide]);
    EXPECT_FALSE(s.playerInputEnabled[kActionDecide]);
    EXPECT_FALSE(s.playerInputEnabled[kActionUp]);
    EXPECT_TRUE(s.playerInputEnabled[kActionCancel]);
    run126({126, 0x200 | 0x02 | 0x08});  // off entirely; bit 3 names nothing
    EXPECT_FALSE(s.inputEnabled[kActionCancel]);
    EXPECT_FALSE(s.playerInputEnabled[kActionCancel]);
    // Mode 3 in bits 8-9 turns Right off here as well.
    run126({126, 0x300 | 0x40});
    EXPECT_FALSE(s.inputEnabled[kActionRight]);
    run126({126, 0x42});  // bits 8-9 = 0: on for everyone
    EXPECT_TRUE(s.inputEnabled[kActionCancel] && s.playerInputEnabled[kActionCancel]);
    EXPECT_TRUE(s.inputEnabled[kActionRight] && s.playerInputEnabled[kActionRight]);

    // Keyboard mode: sub-mode 0x100 turns keys off and 0 turns them on; -1 means every key.
    run126({126, 0x10000100, -1});
    EXPECT_EQ(std::count(s.keyEnabled.begin(), s.keyEnabled.end(), true), 0) << "every key off";
    run126({126, 0x10000000, -1});
    EXPECT_EQ(std::count(s.keyEnabled.begin(), s.keyEnabled.end(), true), 256);
    // Codes have 100 taken off and are held to 0 to 255: 144 is key 44, 50 is key 0 and 9999 is
    // key 255.
    run126({126, 0x10000100, 144});
    EXPECT_FALSE(s.keyEnabled[44]);
    run126({126, 0x10000100, 50});
    EXPECT_FALSE(s.keyEnabled[0]);
    run126({126, 0x10000100, 9999});
    EXPECT_FALSE(s.keyEnabled[255]);
    EXPECT_EQ(std::count(s.keyEnabled.begin(), s.keyEnabled.end(), false), 3);
    // Sub-mode 1 is the mouse and 2 the pad. Sub-mode 3 with the on bit turns both on and, as the
    // count shows, every key as well.
    run126({126, 0x10000101});
    EXPECT_FALSE(s.mouseEnabled);
    run126({126, 0x10000102});
    EXPECT_FALSE(s.padEnabled);
    run126({126, 0x10000003});
    EXPECT_TRUE(s.mouseEnabled && s.padEnabled);
    EXPECT_EQ(std::count(s.keyEnabled.begin(), s.keyEnabled.end(), true), 256);
    run126({126, 0x10000104});
    run126({126, 0x20000101});
    EXPECT_TRUE(s.mouseEnabled) << "other sub-modes and modes do nothing";

    // Switched off, Z no longer decides in the next poll.
    run126({126, 0x10000100, 144});
    Devices().SetKey(kVkZ, true);
    Poll();
    EXPECT_FALSE(s.decideHeld);
    Devices().SetKey(kVkRight, true);
    // Right is turned off entirely, so the held Right key is not seen in the next poll.
    run126({126, 0x240});
    Poll();
    EXPECT_FALSE(s.rightHeld);
}

TEST_F(InputCommandTest, TheInterpreterRunsTheCommandsThroughItsTable) {
    list = {InputLine({126, 0x10000101}), InputLine({125, 0x01}), InputLine({123, kTarget, KeyOption(0, 0, 1, true)}),
            InputLine({-1})};
    Game_CommandRunner r;
    r.Start(&list, -1, -1);
    Frame(r);  // 126 and 125 go on in the same frame; 123 starts the wait
    EXPECT_FALSE(InputState.mouseEnabled);
    EXPECT_TRUE(r.keyWait);
    // The waiting form has stored 0 so far.
    EXPECT_EQ(Value(), 0);
    Frame(r);  // the poll sees the simulated decide
    EXPECT_FALSE(r.keyWait);
    EXPECT_EQ(Value(), 10);
}

}  // namespace
