/*
 * Tests the frame input poll: directions and their latches, key repeat timing, pad hat, stick and
 * triggers, actions and key configuration, switches, simulated input, an inactive window, a reset,
 * the mouse and the replay link. Each test calls StartDevices first, then sets fake device state
 * through the fixture (Key, SetHat, SetCursor, SetJoystick, SetXInput) and runs Poll, which reads
 * the devices and fills the global InputState that state() returns. Some tests change shared
 * globals such as FrameStep, ScreenScale and SystemState. The replay tests replace the hooks of
 * InputReplayLink with lambdas that read the file-scope globals, so the test decides what playback
 * reports.
 */
#include "runtime/shell/input_state.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/events/variable_store.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/input_test_fixture.h"
#include "runtime/shell/test_play_lists.h"

namespace {

using InputStateTest::InputStateFixture;
using namespace InputStateTest;

// ---- directions: latches, latest, 8- and 4-way codes ------------------------------------

struct DirectionStep {
    // Within a step, the presses are applied before the releases, and both happen before that
    // step's single poll.
    std::vector<int> down;  // virtual keys pressed before the poll
    std::vector<int> up;    // released before the poll
    // Expected codes after the poll. In this table they follow a numeric keypad: 8 up, 2 down, 4
    // left, 6 right, and the corners for diagonals, for example 9 for up with right.
    int32_t dir8, dir4, dir4Pressed, dirVertical, dirHorizontal;
};

// dir4Pressed is non-zero only on the poll of a new press. In step 3 down is released and up takes
// over, so dir4 reads 8 but dir4Pressed reads 0. dirVertical and dirHorizontal each keep the
// latched direction on their own axis.
TEST_F(InputStateFixture, LatchesGiveTheDirectionPressedLastAndHandBackOnRelease) {
    StartDevices();
    const DirectionStep steps[] = {
        {{kVkUp}, {}, 8, 8, 8, 8, 0},
        {{kVkDown}, {}, 2, 2, 2, 2, 0},          // both held: the later wins
        {{}, {kVkDown}, 8, 8, 0, 8, 0},          // up takes over without a new press
        {{kVkRight}, {}, 9, 6, 6, 8, 6},         // diagonal; dir4 is the one pressed last
        {{kVkLeft}, {}, 7, 4, 4, 8, 4},
        {{}, {kVkLeft}, 9, 6, 0, 8, 6},          // latest and latch pass back to right
        {{}, {kVkUp}, 6, 6, 0, 0, 6},
        {{}, {kVkRight}, 0, 0, 0, 0, 0},
        {{kVkLeft, kVkDown}, {}, 1, 4, 4, 2, 4},  // pressed together: left over down
    };
    // The step index is used only in the failure messages.
    int n = 0;
    for (const DirectionStep& step : steps) {
        for (int vk : step.down) Key(vk, true);
        for (int vk : step.up) Key(vk, false);
        Poll();
        EXPECT_EQ(state().dir8, step.dir8) << "step " << n;
        EXPECT_EQ(state().dir4, step.dir4) << "step " << n;
        EXPECT_EQ(state().dir4Pressed, step.dir4Pressed) << "step " << n;
        EXPECT_EQ(state().dirVertical, step.dirVertical) << "step " << n;
        EXPECT_EQ(state().dirHorizontal, step.dirHorizontal) << "step " << n;
        ++n;
    }
}

// The polls, counted from the press at 0, on which a held direction repeats, and those on
// which a held decide repeats.
std::vector<int> RepeatPolls(InputStateFixture& fixture, int virtualKey, bool decide, int polls) {
    // Holds the indices of the polls that reported a repeat. Poll 0 is the poll on which the key
    // goes down.
    std::vector<int> seen;
    // The key is pressed before the loop, so the first poll sees the press itself.
    fixture.devices().SetKey(virtualKey, true);
    for (int i = 0; i < polls; ++i) {
        // Each poll is preceded by a Tick, so the repeat timing sees one frame pass per poll.
        fixture.Tick();
        PollInput();
        const bool fired = decide ? InputState.decideRepeat != 0 : InputState.dir4Repeat != 0;
        if (fired) seen.push_back(i);
    }
    // The key is released again so that the next measurement starts from nothing held.
    fixture.devices().SetKey(virtualKey, false);
    return seen;
}

// At the default step, a held direction fires on its press, then 16 polls later, then every 5
// polls. Decide does not fire on its press poll, so its first repeat comes at 15.
TEST_F(InputStateFixture, RepeatComesOnThePressThenAfterTheDelayThenEachInterval) {
    StartDevices();
    EXPECT_EQ(RepeatPolls(*this, kVkUp, false, 40), (std::vector<int>{0, 16, 21, 26, 31, 36}));
    // This poll after the release clears the held state before the next key is measured.
    Poll();
    // Decide counts its press as the first held poll, so it repeats one poll earlier.
    EXPECT_EQ(RepeatPolls(*this, kVkZ, true, 30), (std::vector<int>{15, 20, 25}));
    Poll();
    // With FrameStep 2, the 16-poll delay becomes 8. The interval of 5 becomes 2, which is 5/2
    // rounded down.
    FrameStep = 2;  // a 30 fps game: delay 8 and interval 2 polls
    EXPECT_EQ(RepeatPolls(*this, kVkDown, false, 15), (std::vector<int>{0, 8, 10, 12, 14}));
    Poll();
    // A one-frame interval at step 2 would be half a poll. It is kept at one, so after the delay
    // the key repeats on polls 8, 9 and 10.
    SystemState.keyRepeatInterval = 1;  // never below one poll
    EXPECT_EQ(RepeatPolls(*this, kVkDown, false, 11), (std::vector<int>{0, 8, 9, 10}));
}

// dir8Changed carries the new code only on the poll where the direction changes, and reads 0 while
// it stays the same. A change also restarts the repeat delay, counted from the poll of the change.
TEST_F(InputStateFixture, ChangingDirectionRestartsTheRepeatAndReportsTheChange) {
    StartDevices();
    Key(kVkUp, true);
    Poll();
    EXPECT_EQ(state().dir8Changed, 8);
    EXPECT_EQ(state().dir8Repeat, 8);
    for (int i = 0; i < 10; ++i) Poll();
    EXPECT_EQ(state().dir8Changed, 0);
    Key(kVkRight, true);
    Poll();
    EXPECT_EQ(state().dir8Changed, 9);
    // The 15 polls after the change give no repeat, so the first repeat falls on the 16th.
    for (int i = 0; i < 15; ++i) {
        Poll();
        EXPECT_EQ(state().dir8Repeat, 0) << i;
    }
    Poll();
    EXPECT_EQ(state().dir8Repeat, 9) << "16 polls after the change";
    EXPECT_EQ(state().dirHorizontalRepeat, 6);
}

// ---- the pad: hat, stick, triggers -------------------------------------------------------

class PadInputTest : public InputStateFixture {
protected:
    // Only the hat angle is set. The other fields of the reading keep their defaults.
    void SetHat(uint32_t pov) {
        Platform::JoystickReading r;
        r.pov = pov;
        devices().SetJoystick(0, r);
    }
    // XInput is turned off, so the poll takes the joystick with a hat. This must be set before
    // StartDevices.
    void StartJoystick() {
        devices().SetXInputAvailable(false);
        devices().AddJoystick(Platform::kJoystickHasPov);
        StartDevices();
    }
};

// Hat angles are in hundredths of a degree: 9000 is right and 0xFFFF is centred. In this table
// each diagonal reduces to the cardinal 4500 further clockwise, for example 13500 reduces to
// 18000. The centred reading and 4000 keep the previous hat4.
TEST_F(PadInputTest, HatAnglesGiveEightWayCodesAndTheirFourWayReduction) {
    StartJoystick();
    struct {
        uint32_t pov;
        int32_t dir8;
        int32_t hat4;
    } cases[] = {
        {0, 8, 0},          {4500, 9, 9000},  // diagonal after up: the right component
        {9000, 6, 9000},    {13500, 3, 18000}, {18000, 2, 18000}, {22500, 1, 27000},
        {27000, 4, 27000},  {31500, 7, 0},     {0xFFFF, 0, 0},     // centred: hat4 kept
        {4000, 8, 0},       // within up's range; no cardinal or diagonal, so hat4 is kept
    };
    for (const auto& c : cases) {
        SetHat(c.pov);
        Poll();
        EXPECT_EQ(state().dir8, c.dir8) << c.pov;
        EXPECT_EQ(state().hat4, c.hat4) << c.pov;
    }
    // After the loop, 27000 is the last exact cardinal that was fed. The later 0xFFFF and 4000 do
    // not replace it, while hatAngle keeps the raw 4000.
    EXPECT_EQ(state().hatLastCardinal, 27000) << "diagonals and other angles leave it";
    EXPECT_EQ(state().hatAngle, 4000);
}

TEST_F(PadInputTest, AHatHeldAtTheStartCountsOnlyAfterItWasCentred) {
    StartJoystick();
    SetHat(9000);
    // The Tick gives the devices a reading before frame polling starts. A hat that is already held
    // at that point is not trusted until it has read as centred once.
    Tick();
    StartFramePolling();
    EXPECT_FALSE(state().hatTrusted);
    Poll();
    EXPECT_FALSE(state().rightHeld) << "never seen centred";
    SetHat(0xFFFF);
    Poll();
    EXPECT_TRUE(state().hatTrusted);
    SetHat(9000);
    Poll();
    EXPECT_TRUE(state().rightHeld);
}

// inputEnabled[kActionRight] gates only the keyboard's right. The hat is gated by the system
// switch padHatDirections.
TEST_F(PadInputTest, TheHatIgnoresTheDirectionSwitchButNotTheHatSwitch) {
    StartJoystick();
    state().inputEnabled[kActionRight] = false;
    Key(kVkRight, true);
    Poll();
    EXPECT_FALSE(state().rightHeld) << "the key obeys the switch";
    Key(kVkRight, false);
    SetHat(9000);
    Poll();
    EXPECT_TRUE(state().rightHeld) << "the hat does not";
    SystemState.padHatDirections = 0;
    Poll();
    EXPECT_FALSE(state().rightHeld);
}

// The angle is in tenths of a degree, counter-clockwise from +x, and lies in 0..3599: (1000,-1)
// gives 3599. The fraction is dropped, so (30,40) gives 531 and (-707,-707) gives a strength of
// 999. A small reading such as (49,0) is kept as it is.
TEST(StickGeometry, AngleAndStrength) {
    struct {
        int32_t x, y, angle, strength;
    } cases[] = {{1000, 0, 0, 1000},   {0, 1000, 900, 1000}, {-1000, 0, 1800, 1000}, {0, -1000, 2700, 1000},
                 {0, 0, 0, 0},         {49, 0, 0, 49},       {30, 40, 531, 50},      {-707, -707, 2250, 999},
                 {1000, -1, 3599, 1000}};
    for (const auto& c : cases) {
        EXPECT_EQ(StickAngle(c.x, c.y), c.angle) << c.x << "," << c.y;
        EXPECT_EQ(StickStrength(c.x, c.y), c.strength) << c.x << "," << c.y;
    }
}

// XInput's Y axis is positive upward, so (0,32767) is up. A diagonal reading sets both of its
// directions.
TEST_F(PadInputTest, TheLeftStickGivesDirectionsAndXInputTriggersGiveButtonBits) {
    devices().SetXInput(0, true);
    StartDevices();
    struct {
        int16_t x, y;  // XInput: up is positive
        bool up, down, left, right;
    } cases[] = {{32767, 0, false, false, false, true},
                 {0, 32767, true, false, false, false},
                 {-32768, 0, false, false, true, false},
                 {0, -32768, false, true, false, false},
                 {23000, 23000, true, false, false, true},
                 {0, 0, false, false, false, false}};
    for (const auto& c : cases) {
        Platform::XInputReading r;
        r.leftX = c.x;
        r.leftY = c.y;
        devices().SetXInput(0, true, r);
        Poll();
        EXPECT_EQ(state().upHeld, c.up) << c.x << "," << c.y;
        EXPECT_EQ(state().downHeld, c.down) << c.x << "," << c.y;
        EXPECT_EQ(state().leftHeld, c.left) << c.x << "," << c.y;
        EXPECT_EQ(state().rightHeld, c.right) << c.x << "," << c.y;
    }
    // Triggers scale from 0..255 to 0..1000. 255 gives 1000, and 10 gives 39, which is 10000/255
    // with the fraction dropped. Both 0xC000 button bits are set even though the left trigger
    // reads only 10.
    Platform::XInputReading r;
    r.leftX = 32767;
    r.leftTrigger = 10;
    r.rightTrigger = 255;
    devices().SetXInput(0, true, r);
    SystemState.padStickDirections = 0;
    Poll();
    EXPECT_FALSE(state().rightHeld) << "stick switch off";
    EXPECT_EQ(state().padButtons & 0xC000u, 0xC000u);
    EXPECT_EQ(state().triggerLeft, 39);
    EXPECT_EQ(state().triggerRight, 1000);
    EXPECT_TRUE(state().button11Live);
    // When the window is inactive, the pad reads as its empty values: no buttons, -1 for the
    // triggers and the hat angle, and 0 for the stick.
    SetActive(false);
    Poll();
    EXPECT_EQ(state().padButtons, 0u);
    EXPECT_EQ(state().triggerLeft, -1);
    EXPECT_EQ(state().stickLeftX, 0);
    EXPECT_EQ(state().hatAngle, -1);
}

// Raw axes span 0..0xFFFF and map to -1000..1000, so 0x7FFF reads as 0. Buttons are counted from
// 1, so 0x40 is button 7 and 0x80 is button 8.
TEST_F(PadInputTest, TheStandardLayoutMovesTheRightStickAndMakesTriggersOfButtonsSevenAndEight) {
    devices().SetXInputAvailable(false);
    devices().AddJoystick(Platform::kJoystickHasZ | Platform::kJoystickHasR | Platform::kJoystickHasU |
                          Platform::kJoystickHasV);
    StartDevices();
    SystemState.padInputOn = 0;  // system value 146
    Platform::JoystickReading r;
    r.z = 0;          // Z -1000
    r.r = 0xFFFF;     // Rz 1000
    r.u = 0xFFFF;     // Rx 1000
    r.v = 0x7FFF;     // Ry 0
    r.buttons = 0xC0;  // buttons 7 and 8
    devices().SetJoystick(0, r);
    // With padInputOn at 0, the right stick's X comes from the U axis and there is no trigger.
    Poll();
    EXPECT_EQ(state().stickRightX, 1000) << "without the layout: Rx";
    EXPECT_EQ(state().triggerLeft, -1);
    SystemState.padInputOn = 1;
    Poll();
    EXPECT_EQ(state().stickRightX, -1000) << "Z";
    EXPECT_EQ(state().stickRightY, 1000) << "Rz";
    EXPECT_EQ(state().triggerLeft, 1000) << "Rx while button 7 is down";
    EXPECT_EQ(state().triggerRight, 1000) << "an axis reading 0 gives 1000";
    EXPECT_EQ(state().axisRx, 1000);
    // Rx at 0 with button 7 still down gives a left trigger of -1000. Releasing button 8 drops the
    // right trigger to 0.
    r.u = 0;
    r.buttons = 0x40;
    devices().SetJoystick(0, r);
    Poll();
    EXPECT_EQ(state().triggerLeft, -1000);
    EXPECT_EQ(state().triggerRight, 0) << "button 8 up";
}

// ---- actions, switches, key configuration ------------------------------------------------

TEST_F(InputStateFixture, ActionsComeFromTheirKeysAndTheConfiguredOnes) {
    StartDevices();
    // Each key is pressed alone and then released with a poll of its own, so each case starts from
    // nothing held.
    struct {
        int vk;
        bool decide, cancel, sub;
    } cases[] = {{kVkZ, true, false, false},     {kVkEnter, true, false, false}, {kVkSpace, true, false, false},
                 {kVkX, false, true, false},     {kVkEscape, false, true, false}, {0x08, false, true, false},
                 {0x2D, false, true, false},     {0x60, false, true, false},     {kVkLeftShift, false, false, true},
                 {0x43, false, false, true},     {kVkA, false, false, false}};
    for (const auto& c : cases) {
        Key(c.vk, true);
        Poll();
        EXPECT_EQ(state().decideHeld, c.decide) << c.vk;
        EXPECT_EQ(state().cancelHeld, c.cancel) << c.vk;
        EXPECT_EQ(state().subHeld, c.sub) << c.vk;
        Key(c.vk, false);
        Poll();
    }
    // Configuring 130 makes A decide, as the line's comment says, and Z then stops acting as
    // decide.
    SystemState.keyConfig.keyConfigKeys[kActionDecide] = 100 + 30;  // A
    Key(kVkA, true);
    Poll();
    EXPECT_TRUE(state().decidePressed);
    Key(kVkA, false);
    Key(kVkZ, true);
    Poll();
    EXPECT_FALSE(state().decideHeld) << "Z is no longer decide";
}

// Writes go through the variable store's system numbers. 9000052 holds decide's key and 9000053
// holds cancel's, and the poll on the next frame already uses the new keys.
TEST_F(InputStateFixture, AGameRemappingItsKeysThroughSystemValuesChangesThemAtOnce) {
    StartDevices();
    Game_VariableStore store(Game_VariableStore::kProgramStart);
    store.systemState = &SystemState;
    store.WriteIntVariable(9000052, 100 + 30, nullptr);  // decide: A
    EXPECT_EQ(store.ReadStringVariable(9900001, nullptr), "A");
    EXPECT_EQ(store.ReadStringVariable(9900002, nullptr), "X");
    Key(kVkA, true);
    Poll();
    EXPECT_TRUE(state().decidePressed) << "the next frame decides with A";
    Key(kVkA, false);
    Key(kVkZ, true);
    Poll();
    EXPECT_FALSE(state().decideHeld) << "Z is no longer decide";
    Key(kVkZ, false);
    // Giving cancel the key that decide already uses moves decide to X. Reading 9000052 back then
    // gives 145, the value that now selects X.
    store.WriteIntVariable(9000053, 100 + 30, nullptr);  // cancel: A, decide takes X
    Key(kVkA, true);
    Poll();
    EXPECT_TRUE(state().cancelHeld);
    EXPECT_FALSE(state().decideHeld);
    Key(kVkA, false);
    Key(kVkX, true);
    Poll();
    EXPECT_TRUE(state().decideHeld);
    EXPECT_EQ(store.ReadIntVariable(9000052, nullptr), 145);
    Key(kVkX, false);
    // 9000015 and 9000016 set the repeat delay and interval. With 3 and 2, a held key repeats on
    // polls 0, 3, 5 and 7.
    store.WriteIntVariable(9000015, 3, nullptr);  // the repeat delay follows at once
    store.WriteIntVariable(9000016, 2, nullptr);
    EXPECT_EQ(RepeatPolls(*this, kVkUp, false, 8), (std::vector<int>{0, 3, 5, 7}));
}

// keyEnabled blocks a key from keys[] and from every action, while rawKeys still follows the
// device. inputEnabled blocks only the action: Enter still sets keys[28] and enterPressed.
TEST_F(InputStateFixture, SwitchesTurnKeysAndActionsOff) {
    StartDevices();
    state().keyEnabled[44] = false;  // Z
    Key(kVkZ, true);
    Poll();
    EXPECT_FALSE(state().keys[44]);
    EXPECT_TRUE(state().rawKeys[44]);
    EXPECT_FALSE(state().decideHeld);
    Key(kVkZ, false);
    state().inputEnabled[kActionDecide] = false;
    Key(kVkEnter, true);
    Poll();
    EXPECT_TRUE(state().keys[28]);
    EXPECT_FALSE(state().decideHeld);
    EXPECT_TRUE(state().enterPressed);
    state().simDecide = true;
    Poll();
    EXPECT_TRUE(state().decideHeld) << "simulation passes every switch";
}

// Each sim flag is consumed by one poll and cleared at its end. simKeys[kScanEnter] also sets
// simEnter for that poll. simMouseX returns to kNoSimulatedMouse.
TEST_F(InputStateFixture, SimulatedInputLastsExactlyOnePoll) {
    StartDevices();
    state().simDecide = true;
    state().simLeft = true;
    state().simKeys[kScanEnter] = true;
    Poll();
    EXPECT_TRUE(state().decidePressed);
    EXPECT_TRUE(state().leftHeld);
    EXPECT_TRUE(state().keys[kScanEnter]);
    EXPECT_TRUE(state().simEnter);
    EXPECT_FALSE(state().simDecide) << "cleared at the end of the poll";
    EXPECT_EQ(state().simMouseX, kNoSimulatedMouse);
    Poll();
    EXPECT_FALSE(state().decideHeld);
    EXPECT_FALSE(state().leftHeld);
    EXPECT_FALSE(state().simEnter);
}

// An inactive window clears the actions, the function keys, the mouse buttons, keys[] and dir8.
// rawKeys still mirrors the device.
TEST_F(InputStateFixture, AnInactiveWindowReadsAsReleasedWhileRawKeysFollow) {
    StartDevices();
    Key(kVkZ, true);
    Key(kVkUp, true);
    Key(kVkF12, true);
    Key(kVkMouseLeft, true);
    devices().SetCursor(10, 10);
    Poll();
    EXPECT_TRUE(state().decideHeld);
    EXPECT_TRUE(state().f12Pressed);
    EXPECT_TRUE(state().mouseLeftHeld);
    SetActive(false);
    Poll();
    EXPECT_FALSE(state().decideHeld);
    EXPECT_FALSE(state().upHeld);
    EXPECT_FALSE(state().f12Held);
    EXPECT_FALSE(state().mouseLeftHeld);
    EXPECT_FALSE(state().keys[44]);
    EXPECT_TRUE(state().rawKeys[44]);
    EXPECT_EQ(state().dir8, 0);
}

// Escape's pressed form and F10's released form each last exactly one poll. F10's released form
// comes on the poll after the key goes up.
TEST_F(InputStateFixture, EscapeAndFunctionKeysHaveTheirPressedAndReleasedForms) {
    StartDevices();
    Key(kVkEscape, true);
    Key(0x79, true);  // F10
    Poll();
    EXPECT_TRUE(state().escapeHeld);
    EXPECT_TRUE(state().escapePressed);
    EXPECT_TRUE(state().f10Pressed);
    Poll();
    EXPECT_TRUE(state().escapeHeld);
    EXPECT_FALSE(state().escapePressed);
    EXPECT_FALSE(state().f10Released);
    Key(0x79, false);
    Poll();
    EXPECT_TRUE(state().f10Released);
    Poll();
    EXPECT_FALSE(state().f10Released);
}

// A return to the title resets the record but not the poll's memory: keys still held read
// as held, not pressed anew, and a direction held across it gives no code until pressed again.
TEST_F(InputStateFixture, KeysHeldAcrossAResetAreNotPressedAgain) {
    // Keys held across the reset are reported as held but never as pressed. The direction stays 0
    // until up is released and pressed again, which the polls at the end of the test check.
    StartDevices();
    for (int vk : {kVkEnter, kVkF12, kVkUp}) Key(vk, true);
    Poll();
    ASSERT_TRUE(state().decidePressed && state().f12Pressed && state().upPressed);
    ASSERT_EQ(state().dir8, 8);
    ResetInputState();
    for (int poll = 0; poll < 3; ++poll) {
        Poll();
        EXPECT_TRUE(state().decideHeld && state().f12Held && state().upHeld) << poll;
        EXPECT_FALSE(state().decidePressed) << poll;
        EXPECT_FALSE(state().decideLivePressed) << poll;
        EXPECT_FALSE(state().enterPressed) << poll;
        EXPECT_FALSE(state().f12Pressed) << poll;
        EXPECT_FALSE(state().upPressed) << poll;
        EXPECT_EQ(state().dir8, 0) << poll;
        EXPECT_EQ(state().dir4, 0) << poll;
        EXPECT_EQ(state().dir4Pressed, 0) << poll;
        EXPECT_EQ(state().dir4Repeat, 0) << poll;
        EXPECT_EQ(state().dir8Repeat, 0) << poll;
    }
    Key(kVkUp, false);
    Poll();
    Key(kVkUp, true);
    Poll();
    EXPECT_TRUE(state().upPressed);
    EXPECT_EQ(state().dir8, 8);
    EXPECT_EQ(state().dir4, 8);
}

// ---- the mouse -----------------------------------------------------------------------------

TEST_F(InputStateFixture, APressInsideSurvivesLeavingTheScreenAndOneOutsideIsIgnored) {
    // A press that starts inside the screen stays held when the cursor is dragged out. mouseX and
    // mouseY are clamped to 640 by 480, while mouseWindowX keeps the raw 700. A press that starts
    // outside is ignored; the edge at (640,480) counts as inside, and there the held right button
    // reads as pressed.
    StartDevices();
    devices().SetCursor(100, 100);
    Key(kVkMouseLeft, true);
    Poll();
    EXPECT_TRUE(state().mouseLeftPressed);
    devices().SetCursor(700, 500);  // dragged outside
    Poll();
    EXPECT_TRUE(state().mouseLeftHeld);
    EXPECT_FALSE(state().mouseLeftPressed);
    EXPECT_EQ(state().mouseX, 640) << "clamped";
    EXPECT_EQ(state().mouseY, 480);
    EXPECT_EQ(state().mouseWindowX, 700);
    Key(kVkMouseLeft, false);
    Poll();
    Key(kVkMouseRight, true);
    Poll();
    EXPECT_FALSE(state().mouseRightHeld) << "pressed outside";
    devices().SetCursor(640, 480);  // the edge is inside
    Poll();
    EXPECT_TRUE(state().mouseRightPressed);
}

// At ScreenScale 2, the cursor at (101,51) reads as (50,25), rounded down. Moving to (121,41)
// gives (60,20), so the deltas are +10 and -5. A wheel count of 240 reads as 2 notches.
TEST_F(InputStateFixture, TheCursorIsScaledMovesAreCountedAndTheWheelIsConsumed) {
    StartDevices();
    ScreenScale = 2;
    devices().SetCursor(101, 51);
    Poll();
    Poll();
    Poll();  // the wheel counts once the window was active at the two polls before
    EXPECT_EQ(state().mouseX, 50);
    EXPECT_EQ(state().mouseY, 25);
    devices().SetCursor(121, 41);
    MxLib::MouseWheelAccumSet(0, 240);
    Poll();
    EXPECT_EQ(state().mouseDeltaX, 10);
    EXPECT_EQ(state().mouseDeltaY, -5);
    EXPECT_EQ(state().mouseWheel, 2);
    Poll();
    EXPECT_EQ(state().mouseWheel, 0) << "the read consumed the notches";
    EXPECT_EQ(state().mouseDeltaX, 0);
    // The simulated X of 300 goes through the same scaling and reads as 150. Y keeps the value
    // that was read.
    state().simMouseX = 300;
    state().simWheelSet = true;
    state().simWheel = -3;
    state().simMouseRight = true;
    Poll();
    EXPECT_EQ(state().mouseX, 150) << "a simulated coordinate replaces the read one";
    EXPECT_EQ(state().mouseY, 20);
    EXPECT_EQ(state().mouseWheel, -3);
    EXPECT_TRUE(state().mouseRightPressed);
    // When the window is inactive, mouseEnabled is set and the cursor moves to (0,0), yet the
    // position stays at 150 and the delta is 0.
    SetActive(false);
    state().mouseEnabled = true;
    devices().SetCursor(0, 0);
    Poll();
    EXPECT_EQ(state().mouseX, 150) << "no read, no simulation: the position stays";
    EXPECT_EQ(state().mouseDeltaX, 0);
}

// ---- input replay -------------------------------------------------------------------------

std::vector<uint8_t> g_replayRecorded;
// The file-scope globals below are what the replaced InputReplayLink hooks return, so each test
// controls playback by setting them.
uint8_t g_replayFrame = 0;
bool g_replayPlaying = false;
bool g_replayEnd = false;

// The recorded mask for up with Z is 0x11 (up 0x01, decide 0x10), and 0x28 plays right and cancel.
// While playback runs, nothing is recorded and the held actions come from the played mask.
// decideLivePressed still follows the real keys.
TEST_F(InputStateFixture, ARecordingGetsTheActionsAndAPlaybackReplacesThem) {
    StartDevices();
    g_replayRecorded.clear();
    InputReplayLink.record = [](uint8_t bits) { g_replayRecorded.push_back(bits); };
    InputReplayLink.playing = [] { return g_replayPlaying; };
    InputReplayLink.endRequested = [] { return g_replayEnd; };
    InputReplayLink.playFrame = [] { return g_replayFrame; };
    g_replayPlaying = g_replayEnd = false;
    Key(kVkUp, true);
    Key(kVkZ, true);
    Poll();
    ASSERT_EQ(g_replayRecorded, (std::vector<uint8_t>{0x11}));
    Key(kVkUp, false);
    Key(kVkZ, false);
    Poll();

    g_replayPlaying = true;
    g_replayFrame = 0x28;  // right and cancel
    Key(kVkEnter, true);
    Poll();
    EXPECT_EQ(g_replayRecorded.size(), 2u) << "nothing recorded while playing";
    EXPECT_TRUE(state().rightHeld);
    EXPECT_TRUE(state().cancelPressed);
    EXPECT_FALSE(state().decideHeld);
    EXPECT_TRUE(state().decideLivePressed) << "the live decide controls the playback";
    EXPECT_EQ(state().dir8, 6);

    // Once the end has been requested, the poll leaves the state it already had, so right stays
    // held.
    g_replayEnd = true;
    g_replayFrame = 0;
    Poll();
    EXPECT_TRUE(state().rightHeld) << "an ended playback changes nothing";
    g_replayPlaying = g_replayEnd = false;
}

// A test-play screen opened as a replay's end is requested is closed by the player's keys: its
// poll reads the live devices as the error box's does, while the frame's poll reads nothing.
TEST_F(InputStateFixture, ATestPlayScreenWaitReadsTheLiveKeysAfterAReplaysEnd) {
    // Playing is on and the end has been requested, so the frame's poll ignores the held Z.
    StartDevices();
    g_replayRecorded.clear();
    InputReplayLink.record = [](uint8_t bits) { g_replayRecorded.push_back(bits); };
    InputReplayLink.playing = [] { return g_replayPlaying; };
    InputReplayLink.endRequested = [] { return g_replayEnd; };
    InputReplayLink.playFrame = [] { return g_replayFrame; };
    g_replayPlaying = true;
    g_replayEnd = true;
    g_replayFrame = 0;
    Key(kVkZ, true);
    Poll();
    EXPECT_FALSE(state().decideHeld) << "the frame's poll reads nothing after the end";
    // The test-play host's poll reads the live devices directly, so the held Z shows, and the
    // recording hook stays empty.
    const TestPlayInput in = TestPlayInputHostInstalled().poll();
    EXPECT_TRUE(in.decideHeld) << "the screen's wait reads the held key";
    EXPECT_TRUE(g_replayRecorded.empty()) << "and records nothing";
    Key(kVkZ, false);
    g_replayPlaying = g_replayEnd = false;
}

}  // namespace
