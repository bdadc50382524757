/*
 * Checks the joypad layer from two sides. One side is the pure conversions that turn stick, axis,
 * trigger and directional-pad readings into axes from -1000 to 1000 and POV angles in hundredths
 * of a degree. The other is the pad table that InputSystemInit builds from the fixture's fake
 * devices. Devices are set up before InputSystemInit registers them. Each Tick advances the fake
 * clock a millisecond, so the next query reads the devices again. Input numbers given to the
 * Joypad calls start at 1, while input().pads is indexed from 0.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mxlib/core/clock.h"
#include "mxlib/core/window_state.h"
#include "mxlib/input/input_fixture.h"
#include "mxlib/input/input_system.h"

namespace {

using namespace MxLib;
using InputTest::InputFixture;

// The default dead zone 22937 (0.35 of 65536) covers 22937 * 32768 >> 16 = 11468 of the travel.
// The expected axes follow (|value| - 11468) * 1000 / 21299, truncated: 22117 gives 499.98, hence
// 499, and 22118 gives 500.02, hence 500.
TEST(JoypadConversion, XInputSticksWithTheDefaultDeadZone) {
    struct {
        int32_t value;
        int32_t axis;
    } cases[] = {{32767, 1000}, {-32768, -1000}, {11468, 0},   {-11468, 0},    {0, 0},      {11469, 0},
                 {11490, 1},    {22117, 499},    {22118, 500}, {-22118, -500}, {32766, 999}};
    for (const auto& c : cases) EXPECT_EQ(XInputStickConvert(c.value, kDefaultDeadZoneFixed), c.axis) << c.value;
    // With no dead zone the value scales over the whole 32767: 100 * 1000 / 32767 = 3.05,
    // truncated to 3.
    EXPECT_EQ(XInputStickConvert(100, 0), 3) << "no dead zone: 100 * 1000 / 32767";
    // A dead zone of 65536 swallows the whole travel, so even 30000 reads as 0.
    EXPECT_EQ(XInputStickConvert(30000, 65536), 0) << "a dead zone of the whole travel";
}

TEST(JoypadConversion, JoystickAxesWithTheDefaultDeadZone) {
    // dz = 22937 * 32768 >> 16 = 11468; lo = 21300.
    struct {
        uint32_t value;
        int32_t axis;
    } cases[] = {{0, -1000},         {0x7FFF, 0},        {0xFFFF, 1000},     {32768 - 11468, 0},
                 {32768 + 11468, 0}, {32768 - 11469, 0}, {10650, -500},      {1, -999},
                 {32768 + 11469, 0}, {65000, 974},       {32768 + 11490, 1}, {32768 + 11489, 0}};
    // 0 is full negative and 0xFFFF full positive. 10650 lies 22118 below the centre, which is
    // 10650 past the dead zone, half of the 21300 range, so it gives -500.
    for (const auto& c : cases) EXPECT_EQ(JoystickAxisConvert(c.value, kDefaultDeadZoneFixed), c.axis) << c.value;
    // At 65536 the dead zone covers the whole half-travel, which leaves a range of zero.
    EXPECT_EQ(JoystickAxisConvert(100, 65536), 0) << "a dead zone of the whole travel never divides by zero";
}

// Both triggers fold into one Z axis: the left trigger pushes it positive, the right one negative,
// and both fully pressed cancel to 0.
TEST(JoypadConversion, TriggersMakeZ) {
    EXPECT_EQ(XInputTriggersToZ(255, 0, kDefaultDeadZoneFixed), 1000);
    EXPECT_EQ(XInputTriggersToZ(0, 255, kDefaultDeadZoneFixed), -1000);
    EXPECT_EQ(XInputTriggersToZ(255, 255, kDefaultDeadZoneFixed), 0);
    // The trigger dead zone 89 matches 22937 * 255 >> 16 = 89.25, truncated. One step past it, 90
    // gives 1 * 1000 / 166 = 6.02, hence 6.
    EXPECT_EQ(XInputTriggersToZ(89, 0, kDefaultDeadZoneFixed), 0) << "dzt = 89";
    EXPECT_EQ(XInputTriggersToZ(90, 0, kDefaultDeadZoneFixed), 6);
}

TEST(JoypadConversion, DirectionalPadToPov) {
    // up 1, down 2, left 4, right 8: the first matching rule wins.
    struct {
        uint16_t buttons;
        uint32_t pov;
    } cases[] = {{0, kPovCentred}, {1, 0},      {9, 4500},   {8, 9000},   {0xA, 13500},
                 {2, 18000},       {6, 22500},  {4, 27000},  {5, 31500},  {0xD, 4500},
                 {3, 0},           {0xC, 9000}, {0xF, 4500}, {0x1001, 0}, {0xE, 13500}};
    // Among clashing bits, up beats down (3 gives 0) and right beats left (0xC gives 9000).
    // Diagonals with right beat those with left (0xD gives 4500, 0xE gives 13500), and bits above
    // the four directions are ignored (0x1001 gives 0).
    for (const auto& c : cases) EXPECT_EQ(XInputPadToPov(c.buttons), c.pov) << c.buttons;
}

TEST(JoypadConversion, ControllerTypesByProduct) {
    struct {
        uint16_t vendor, product;
        int type;
    } cases[] = {{0x045E, 0x028E, 1}, {0x045E, 0x02FF, 2}, {0x054C, 0x0268, 3}, {0x054C, 0x05C4, 4},
                 {0x054C, 0x09CC, 4}, {0x054C, 0x0CE6, 5}, {0x057E, 0x2006, 6}, {0x057E, 0x2007, 7},
                 {0x057E, 0x2009, 8}, {0x0F0D, 0x00C1, 9}, {0x045E, 0x0000, 0}, {0x028E, 0x045E, 0}};
    // Only the exact vendor and product pair selects a type: an unknown product gives 0, and the
    // same two numbers swapped give 0 as well.
    for (const auto& c : cases) EXPECT_EQ(JoypadTypeOfProduct(c.vendor, c.product), c.type);
}

class JoypadTest : public InputFixture {
protected:
    // Tests that need the right stick or the triggers set them on the returned copy.
    Platform::XInputReading Reading(uint16_t buttons, int16_t lx = 0, int16_t ly = 0) {
        Platform::XInputReading r;
        r.buttons = buttons;
        r.leftX = lx;
        r.leftY = ly;
        return r;
    }
};

// Slot 2 is connected before slot 0, yet the pads come out in slot order with the joystick after
// both. So input 1 is slot 0, input 2 is slot 2 and input 3 is the joystick.
TEST_F(JoypadTest, XInputPadsComeFirstThenJoysticks) {
    devices().SetXInput(2, true);
    devices().SetXInput(0, true);
    const int stick = devices().AddJoystick(Platform::kJoystickHasPov);
    ASSERT_EQ(stick, 0);
    ASSERT_EQ(InputSystemInit(), 0);
    EXPECT_EQ(JoypadCountGet(), 3);
    EXPECT_EQ(input().pads[0].xinputIndex, 0);
    EXPECT_EQ(input().pads[1].xinputIndex, 2);
    EXPECT_EQ(input().pads[2].xinputIndex, -1);
    EXPECT_EQ(JoypadIsXInput(1), 1);
    // The 0x1000 bit of an input number is ignored here, so 0x1002 still names the second pad.
    EXPECT_EQ(JoypadIsXInput(0x1002), 1);
    EXPECT_EQ(JoypadIsXInput(3), 0);
    // Only three pads exist, so 4 gives -1 while the joystick at 3 gives 0.
    EXPECT_EQ(JoypadIsXInput(4), -1);
    EXPECT_EQ(JoypadTypeGet(1), 2);
    EXPECT_EQ(JoypadTypeGet(3), -1) << "a joystick-service pad";
    char16_t instance[kJoypadNameUnits] = {}, product[kJoypadNameUnits] = {};
    EXPECT_EQ(JoypadNameGetW(2, instance, product), 0);
    EXPECT_EQ(std::u16string(instance), u"Controller (XBOX 360 For Windows)");
    EXPECT_EQ(std::u16string(product), u"Controller (XBOX 360 For Windows)");
    EXPECT_EQ(JoypadNameGetW(3, instance, product), -1);
    char narrow[8] = {};
    // An 8-byte buffer holds seven characters and the terminator, so the name is cut to "Control".
    EXPECT_EQ(JoypadNameGet(1, narrow, sizeof narrow, nullptr, 0), 0);
    EXPECT_EQ(std::string(narrow), "Control") << "cut to the buffer given";
}

// With XInput unavailable, the connected slot 0 is not registered, and of the 17 joysticks only 16
// get pads.
TEST_F(JoypadTest, WithoutXInputOnlyJoysticksRegisterAndAtMost16) {
    devices().SetXInputAvailable(false);
    devices().SetXInput(0, true);
    for (int i = 0; i < 17; ++i) devices().AddJoystick(0);
    ASSERT_EQ(InputSystemInit(), 0);
    EXPECT_EQ(JoypadCountGet(), 16);
    EXPECT_EQ(JoypadIsXInput(1), 0);
}

TEST_F(JoypadTest, XInputReadingBecomesThePadState) {
    devices().SetXInput(0, true);
    ASSERT_EQ(InputSystemInit(), 0);
    // Buttons 0x5 are up and left on the pad, 0x80 the right stick press and 0x1000 the A button.
    // The left stick is pushed fully right and up.
    Platform::XInputReading r = Reading(0x1000 | 0x0080 | 0x0005, 32767, 32767);
    r.rightX = -32768;
    r.rightY = -32768;
    r.leftTrigger = 255;
    devices().SetXInput(0, true, r);
    Tick();
    JOYPAD_STATE s;
    ASSERT_EQ(JoypadStateGet(1, &s), 0);
    EXPECT_EQ(s.X, 1000);
    EXPECT_EQ(s.Y, -1000) << "stick up is negative";
    EXPECT_EQ(s.Rx, -1000);
    EXPECT_EQ(s.Ry, 1000);
    EXPECT_EQ(s.Z, 1000);
    // Up and left together give 31500.
    EXPECT_EQ(s.POV[0], 31500u);
    EXPECT_EQ(s.POV[1], kPovCentred);
    EXPECT_EQ(s.Buttons[0], 128) << "A";
    EXPECT_EQ(s.Buttons[9], 128) << "right stick press";
    EXPECT_EQ(s.Buttons[1], 0);
    XINPUT_PAD_STATE raw;
    ASSERT_EQ(JoypadXInputStateGet(1, &raw), 0);
    // The raw record keeps one entry per button bit, so 0x1000 lands at index 12 and up at index
    // 0, while the mapped state puts A at Buttons[0].
    EXPECT_EQ(raw.Buttons[12], 1);
    EXPECT_EQ(raw.Buttons[0], 1);
    EXPECT_EQ(raw.Buttons[1], 0);
    EXPECT_EQ(raw.ThumbLY, 32767);
    EXPECT_EQ(raw.LeftTrigger, 255);
    // Stick right, up and left on the pad: right wins over the first up-left rule.
    EXPECT_EQ(JoypadButtonsGet(1), 0x4 | 0x8 | 0x10 | 0x2000 | 0xA);
}

// Only the eight exact angles set direction bits: 4000, between two of them, sets none.
TEST_F(JoypadTest, PovGivesDirectionsOnlyAtExactAngles) {
    devices().AddJoystick(Platform::kJoystickHasPov);
    devices().SetXInputAvailable(false);
    ASSERT_EQ(InputSystemInit(), 0);
    struct {
        uint32_t pov;
        int bits;
    } cases[] = {{4500, 0xC}, {4000, 0}, {0, 8}, {18000, 1}, {22500, 3}, {31500, 0xA}, {0xFFFF, 0}};
    // In the mask of JoypadButtonsGet, 1 is down, 2 left, 4 right and 8 up. So 4500 sets right and
    // up (0xC) and 22500 sets down and left (3).
    for (const auto& c : cases) {
        Platform::JoystickReading r;
        r.pov = c.pov;
        devices().SetJoystick(0, r);
        Tick();
        EXPECT_EQ(JoypadButtonsGet(1), c.bits) << c.pov;
    }
    JOYPAD_STATE s;
    JoypadStateGet(1, &s);
    EXPECT_EQ(s.POV[0], kPovCentred) << "0xFFFF from the service is centred";
}

TEST_F(JoypadTest, JoystickAxesButtonsAndCapabilities) {
    devices().SetXInputAvailable(false);
    // Only Z and V are declared, so R and U are ignored: their axes stay 0 although a reading of 0
    // would otherwise give -1000.
    devices().AddJoystick(Platform::kJoystickHasZ | Platform::kJoystickHasV);
    ASSERT_EQ(InputSystemInit(), 0);
    Platform::JoystickReading r;
    r.x = 0;
    r.y = 0xFFFF;
    r.z = 0;
    r.r = 0;
    r.u = 0;
    r.v = 0xFFFF;
    r.buttons = 0x1 | 0x800000 | 0x1000000;
    devices().SetJoystick(0, r);
    Tick();
    JOYPAD_STATE s;
    ASSERT_EQ(JoypadStateGet(1, &s), 0);
    EXPECT_EQ(s.X, -1000);
    EXPECT_EQ(s.Y, 1000);
    EXPECT_EQ(s.Z, -1000);
    EXPECT_EQ(s.Rz, 0) << "no R axis";
    EXPECT_EQ(s.Rx, 0) << "no U axis";
    EXPECT_EQ(s.Ry, 1000);
    EXPECT_EQ(s.Buttons[0], 128);
    EXPECT_EQ(s.Buttons[23], 128);
    EXPECT_EQ(s.Buttons[24], 0) << "buttons past 24 are not read";
    // X at 0 sets left (2) and Y at 0xFFFF sets down (1). Button n sets 0x10 << n, so button 0
    // gives 0x10 and button 23 gives 1 << 27.
    EXPECT_EQ(JoypadButtonsGet(1), 0x2 | 0x1 | 0x10 | (1 << 27));
    // Once reads fail, the next read zeroes the axes and centres the POV, and JoypadStateGet still
    // returns 0.
    devices().FailJoystick(0, true);
    Tick();
    ASSERT_EQ(JoypadStateGet(1, &s), 0);
    EXPECT_EQ(s.X, 0) << "a failed read clears the state";
    EXPECT_EQ(s.POV[0], kPovCentred);
}

TEST_F(JoypadTest, PadReadsOnceAMillisecond) {
    devices().SetXInput(0, true);
    ASSERT_EQ(InputSystemInit(), 0);
    Tick();
    JoypadStateGet(1, nullptr);
    // The count is taken after a first query in this millisecond, so the later queries in the same
    // millisecond must add no read.
    const int reads = devices().XInputReads();
    JoypadStateGet(1, nullptr);
    JoypadButtonsGet(1);
    EXPECT_EQ(devices().XInputReads(), reads);
    // A new millisecond lets the next query read once more.
    Tick();
    JoypadButtonsGet(1);
    EXPECT_EQ(devices().XInputReads(), reads + 1);
}

TEST_F(JoypadTest, InvalidInputNumbers) {
    devices().SetXInput(0, true);
    devices().SetXInput(1, true);
    ASSERT_EQ(InputSystemInit(), 0);
    // Two pads are registered, so 3, 5 and 17 lie past the end and 0 and -1 lie below 1. 0x1005 is
    // still 5 once its high bit is ignored.
    for (const int bad : {0, 3, 5, 17, -1, 0x1000 | 5}) {
        JOYPAD_STATE s;
        // The 0x55 fill shows that a failing call still clears the record it was given and centres
        // every POV.
        std::memset(&s, 0x55, sizeof s);
        EXPECT_EQ(JoypadStateGet(bad, &s), -1) << bad;
        EXPECT_EQ(s.X, 0);
        EXPECT_EQ(s.Buttons[3], 0);
        for (const uint32_t pov : s.POV) EXPECT_EQ(pov, kPovCentred);
        XINPUT_PAD_STATE x;
        std::memset(&x, 0x55, sizeof x);
        EXPECT_EQ(JoypadXInputStateGet(bad, &x), -1);
        EXPECT_EQ(x.ThumbLX, 0);
        EXPECT_EQ(JoypadTypeGet(bad), -1);
        // A bad number is not an error for these two calls: setting a dead zone and stopping
        // vibration both return 0.
        EXPECT_EQ(JoypadDeadZoneSet(bad, 0.5), 0);
        EXPECT_EQ(JoypadVibrationStop(bad, -1), 0);
    }
}

TEST_F(JoypadTest, DeadZoneIsClampedAndUsedByTheNextRead) {
    devices().SetXInput(0, true, Reading(0, 16000));
    ASSERT_EQ(InputSystemInit(), 0);
    struct {
        double zone;
        int32_t fixed;
    } cases[] = {{1.5, 65536}, {-0.2, 0}, {0.5, 32768}, {0.35, 22937}};
    // The zone is clamped to 0..1 and stored as a fraction of 65536, truncated: 0.35 * 65536 =
    // 22937.6 becomes 22937.
    for (const auto& c : cases) {
        JoypadDeadZoneSet(1, c.zone);
        EXPECT_EQ(input().pads[0].deadZoneFixed, c.fixed) << c.zone;
    }
    // At 0.5 the dead zone covers 32768 * 32768 >> 16 = 16384 of the travel, more than the
    // reading's 16000.
    JoypadDeadZoneSet(1, 0.5);
    Tick();
    JOYPAD_STATE s;
    JoypadStateGet(1, &s);
    EXPECT_EQ(s.X, 0) << "16000 lies inside half the travel";
    JoypadDeadZoneSet(1, 0.0);
    Tick();
    JoypadStateGet(1, &s);
    // With no dead zone, 16000 scales to 16000 * 1000 / 32767 = 488.
    EXPECT_EQ(s.X, 16000 * 1000 / 32767);
}

TEST_F(JoypadTest, AFailedXInputReadResetsTheRawRecordAndPovsOnly) {
    devices().SetXInput(0, true, Reading(0x1000 | 1, 32767));
    ASSERT_EQ(InputSystemInit(), 0);
    Tick();
    JoypadButtonsGet(1);
    // Disconnecting slot 0 makes the next read fail. The pad stays registered, so JoypadStateGet
    // still returns 0.
    devices().SetXInput(0, false);
    Tick();
    JOYPAD_STATE s;
    ASSERT_EQ(JoypadStateGet(1, &s), 0);
    EXPECT_EQ(s.POV[0], kPovCentred);
    XINPUT_PAD_STATE x;
    JoypadXInputStateGet(1, &x);
    EXPECT_EQ(x.Buttons[12], 0);
    EXPECT_EQ(x.ThumbLX, 0);
}

TEST_F(JoypadTest, MotorsStopAfterTheirPlayTimeAndGoQuietWhenInactive) {
    devices().SetXInput(0, true);
    ASSERT_EQ(InputSystemInit(), 0);
    // motors[1] drives the right value sent to the device. Power runs to 10000, so 5000 sends 5000
    // * 65535 / 10000 = 32767 after truncation. playTime counts milliseconds from lastProcessTime.
    JOYPAD_MOTOR& m = input().pads[0].motors[1];
    m.playing = 1;
    m.power = 5000;
    m.playTime = 30;
    m.lastProcessTime = ClockMs();
    JoypadVibrationProcess();
    ASSERT_FALSE(devices().Vibrations().empty());
    EXPECT_EQ(devices().Vibrations().back().right, 5000 * 65535 / 10000);
    EXPECT_EQ(devices().Vibrations().back().left, 0);
    // At 20 ms the motor is short of its 30 and keeps playing.
    platform_.clock.AdvanceUs(20000);
    JoypadVibrationProcess();
    EXPECT_EQ(m.playing, 1);
    platform_.clock.AdvanceUs(10000);
    JoypadVibrationProcess();
    EXPECT_EQ(m.playing, 0) << "30 ms played";
    EXPECT_EQ(devices().Vibrations().back().right, 0);

    m.playing = 1;
    // A playTime of -1 plays without end, so only the window state decides what is sent below.
    m.playTime = -1;
    JoypadVibrationApply();
    EXPECT_NE(devices().Vibrations().back().right, 0);
    WindowStateGet().active = 0;
    JoypadVibrationApply();
    EXPECT_EQ(devices().Vibrations().back().right, 0) << "silent while the window is inactive";
    // The count of sends shows that an unchanged value is not sent again.
    const size_t sent = devices().Vibrations().size();
    JoypadVibrationApply();
    EXPECT_EQ(devices().Vibrations().size(), sent) << "nothing new to send";
    RunInBackgroundSet(1);
    JoypadVibrationApply();
    EXPECT_NE(devices().Vibrations().back().right, 0) << "running in the background keeps it";
    RunInBackgroundSet(0);
    WindowStateGet().active = 1;
    // Stopping every motor with -1 also sets power back to 10000.
    EXPECT_EQ(JoypadVibrationStop(1, -1), 0);
    EXPECT_EQ(m.playing, 0);
    EXPECT_EQ(m.power, 10000);
}

}  // namespace
