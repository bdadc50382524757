#include "mxlib/input/input_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "mxlib/core/window_hooks.h"
#include "mxlib/core/window_state.h"
#include "mxlib/graphics/graphics_platform_fixture.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/screen_mode.h"
#include "mxlib/input/input_fixture.h"

namespace {

using namespace MxLib;
using InputTest::InputFixture;

// Key state: the virtual key the system reports and the scan code the layer reads it at.
struct KeyCase {
    int virtualKey;
    std::vector<int> scanCodes;
};

const KeyCase kKeyCases[] = {
    {0x41, {0x1E}},        // A
    {0x5A, {0x2C}},        // Z
    {0x30, {0x0B}},        // 0
    {0x0D, {0x1C, 0x9C}},  // Enter, also the numeric pad's Enter
    {0x25, {0xCB}},        // Left
    {0x28, {0xD0}},        // Down
    {0x60, {0x52}},        // numeric pad 0
    {0x6F, {0xB5}},        // numeric pad /
    {0xA1, {0x36}},        // right Shift
    {0xA3, {0x9D}},        // right Ctrl
    {0x7B, {0x58}},        // F12
    {0x1B, {0x01}},        // Escape
    {0x20, {0x39}},        // Space
    {0xDC, {0x7D}},        // the yen key
};

TEST_F(InputFixture, EachVirtualKeyLandsOnItsScanCodesAndNoOther) {
    ASSERT_EQ(InputSystemInit(), 0);
    for (const KeyCase& c : kKeyCases) {
        Key(c.virtualKey, true);
        uint8_t all[256];
        ASSERT_EQ(KeyboardStateGetAll(all), 0);
        for (int code = 0; code < 256; ++code) {
            const bool expected = std::find(c.scanCodes.begin(), c.scanCodes.end(), code) != c.scanCodes.end();
            EXPECT_EQ(all[code], expected ? 1 : 0) << "vk " << c.virtualKey << " code " << code;
        }
        Key(c.virtualKey, false);
        EXPECT_EQ(KeyHitCheck(c.scanCodes[0]), 0);
    }
    EXPECT_EQ(VirtualKeyToScanCode(0x07), -1) << "a virtual key without a row";
}

TEST_F(InputFixture, OneKeyboardReadAMillisecondAndNoneOffTheWindowThread) {
    ASSERT_EQ(InputSystemInit(), 0);
    Tick();
    EXPECT_EQ(KeyboardStateUpdate(0), 1);
    devices().SetKey(0x41, true);
    EXPECT_EQ(KeyboardStateUpdate(0), 0) << "same millisecond";
    EXPECT_EQ(KeyHitCheck(0x1E), 0);
    Tick();
    EXPECT_EQ(KeyHitCheck(0x1E), 1);
    WindowStateGet().windowThreadId = 0;
    devices().SetKey(0x41, false);
    Tick();
    EXPECT_EQ(KeyboardStateUpdate(0), 0);
    EXPECT_EQ(KeyHitCheck(0x1E), 1) << "a read from another thread changes nothing";
}

TEST_F(InputFixture, OutOfRangeKeyCodesAreNeverDown) {
    ASSERT_EQ(InputSystemInit(), 0);
    for (int vk = 1; vk < 256; ++vk) devices().SetKey(vk, true);
    Tick();
    EXPECT_EQ(KeyHitCheck(-1), 0);
    EXPECT_EQ(KeyHitCheck(256), 0);
    EXPECT_EQ(KeyHitCheck(0x7FFFFFFF), 0);
    EXPECT_EQ(KeyHitCheck(0x1E), 1);
}

// A keyboard read that asks for the keyboard again from inside itself, as a message handled
// during the read would.
class ReenteringKeyboard final : public Platform::InputService {
public:
    bool VirtualKeyState(uint8_t out[256]) override {
        ++reads;
        std::memset(out, 0, 256);
        out[0x41] = 0x80;
        nested = KeyHitCheck(0x1E);
        return true;
    }
    bool CursorPosition(int& x, int& y) override { return x = y = 0, true; }
    bool CursorPositionSet(int, int) override { return true; }
    bool XInputAvailable() override { return false; }
    bool XInputState(int, Platform::XInputReading&) override { return false; }
    bool XInputVibrate(int, uint16_t, uint16_t) override { return false; }
    bool JoystickCaps(int, uint32_t&) override { return false; }
    bool JoystickState(int, Platform::JoystickReading&) override { return false; }
    int reads = 0;
    int nested = -1;
};

TEST_F(InputFixture, AKeyCheckInsideAKeyboardRefreshReadsTheStoredState) {
    ReenteringKeyboard keyboard;
    Platform::Services services = Platform::Installed();
    services.input = &keyboard;
    Platform::Install(services);
    ASSERT_EQ(InputSystemInit(), 0);
    Tick();
    EXPECT_EQ(KeyHitCheck(0x1E), 1);
    EXPECT_EQ(keyboard.reads, 1) << "the nested check did not read again";
    EXPECT_EQ(keyboard.nested, 0) << "it saw the state stored before the read";
    Platform::Install(platform_.Services());
}

TEST_F(InputFixture, KeyboardBitMapsKeysOntoPadButtons) {
    ASSERT_EQ(InputSystemInit(), 0);
    struct {
        int virtualKey;
        int bits;
    } cases[] = {
        {0x25, 0x2},   {0x27, 0x4},    {0x26, 0x8},    {0x28, 0x1},  {0x64, 0x2},   {0x62, 0x1},  // arrows, pad 4 and 2
        {0x5A, 0x10},  {0x58, 0x20},   {0x43, 0x40},   {0x41, 0x80}, {0x53, 0x100}, {0x44, 0x200}, {0x51, 0x400},
        {0x57, 0x800}, {0x1B, 0x1000}, {0x20, 0x2000}, {0x42, 0},
    };
    for (const auto& c : cases) {
        Key(c.virtualKey, true);
        EXPECT_EQ(JoypadButtonsGet(0x1001), c.bits) << "vk " << c.virtualKey;
        EXPECT_EQ(JoypadButtonsGet(0x1000), c.bits) << "the keyboard alone reads pad 1's map";
        EXPECT_EQ(JoypadButtonsGet(1), 0) << "no pad, no keyboard bit";
        EXPECT_EQ(JoypadButtonsGet(0x1002), 0) << "pad 2's map is empty";
        EXPECT_EQ(JoypadButtonsGet(0x1011), 0) << "pad 17 has no row";
        Key(c.virtualKey, false);
    }
    const int keys[4] = {0x1E, 0, -5, 0};
    ASSERT_EQ(JoypadKeyMapSet(1, 31, keys), 0);
    Key(0x41, true);
    EXPECT_EQ(uint32_t(JoypadButtonsGet(0x1002)), 0x80000000u);
}

TEST_F(InputFixture, KeyMapAndDeadZoneSurviveARestart) {
    ASSERT_EQ(InputSystemInit(), 0);
    const int keys[4] = {0x30, 0, 0, 0};
    JoypadKeyMapSet(0, 4, keys);
    input().deadZoneFixed = 1234;
    input().wheelSum = 77;
    ASSERT_EQ(InputSystemTerm(), 0);
    ASSERT_EQ(InputSystemInit(), 0);
    EXPECT_EQ(input().keyMap[0][4][0], 0x30);
    EXPECT_EQ(input().deadZoneFixed, 1234);
    EXPECT_EQ(input().wheelSum, 0) << "the rest is cleared";
}

TEST_F(InputFixture, QueriesStartThePartOnDemand) {
    EXPECT_EQ(input().started, 0);
    EXPECT_EQ(JoypadCountGet(), 0) << "the start's result, not a count";
    EXPECT_EQ(input().started, 1);
    ASSERT_EQ(InputSystemTerm(), 0);
    WindowStateGet().closePosted = 1;
    EXPECT_EQ(KeyHitCheck(0x1E), 0);
    EXPECT_EQ(input().started, 0) << "no start once the layer posted its close";
}

TEST_F(InputFixture, WheelGivesWholeNotchesAndKeepsTheRest) {
    struct {
        int sum;
        int clear;
        int notches;
        int left;
    } cases[] = {{250, 1, 2, 10}, {-250, 1, -2, -10}, {-360, 0, -3, -360}, {119, 1, 0, 119}, {0, 1, 0, 0}};
    for (const auto& c : cases) {
        MouseWheelAccumSet(0, c.sum);
        EXPECT_EQ(MouseWheelGet(c.clear), c.notches) << c.sum;
        EXPECT_EQ(MouseWheelAccumGet(0), c.left) << c.sum;
    }
}

TEST_F(InputFixture, MouseButtonsComeFromTheKeyStateAndExtrasOnlyFromVista) {
    ASSERT_EQ(InputSystemInit(), 0);
    for (const int vk : {1, 2, 4, 5, 6}) devices().SetKey(vk, true);
    WindowStateGet().osVersionCode = 0x107;  // XP
    Tick();
    EXPECT_EQ(MouseButtonsGet(), 7);
    WindowStateGet().osVersionCode = 0x10C;
    Tick();
    EXPECT_EQ(MouseButtonsGet(), 31);
    devices().SetKey(2, false);
    Tick();
    EXPECT_EQ(MouseButtonsGet(), 29);
}

TEST_F(InputFixture, MousePositionFollowsTheWindowScale) {
    WINDOW_STATE& w = WindowStateGet();
    w.windowMode = 1;
    w.clientRect = {100, 50, 100 + 1280, 50 + 960};
    w.scaleX = w.scaleY = 2.0;
    devices().SetCursor(100 + 300, 50 + 101);
    int x = 0, y = 0;
    EXPECT_EQ(MousePositionGet(&x, &y), 0);
    EXPECT_EQ(x, 150);
    EXPECT_EQ(y, 50);
    EXPECT_EQ(MousePositionSet(10, 20), 0);
    devices().CursorPosition(x, y);
    EXPECT_EQ(x, 120);
    EXPECT_EQ(y, 90);
    MousePositionSet(-5, 5000);
    devices().CursorPosition(x, y);
    EXPECT_EQ(x, 100) << "clamped to the screen's left";
    EXPECT_EQ(y, 50 + 960) << "and to its bottom";
}

// Where the cursor a game sets lands in a window: scaled, clamped to the scaled screen, and
// centred when a maximised window stretches the screen into a larger client area. Reading back
// gives the position set where no half pixel of centring is lost.
TEST_F(InputFixture, MousePositionSetLandsOnTheScaledScreenInAWindow) {
    const struct Case {
        const char* what;
        int maximised, noStretch;
        int x, y;
        int wantX, wantY;  // in the client area
        bool readsBack;
    } cases[] = {
        {"scaled", 0, 0, 10, 20, 20, 40, true},
        {"maximised, centred in the client area", 1, 0, 10, 20, 20 + 61, 40, false},
        {"maximised without stretching: not centred", 1, 1, 10, 20, 20, 40, false},
        {"far right and below: the screen's corner", 0, 0, 0x7FFFFFF0, 0x40000000, 1280, 960, false},
        {"far left and above: the origin", 0, 0, -0x7FFFFFF0, -0x40000000, 0, 0, false},
        {"far, maximised", 1, 0, 0x7FFFFFF0, 0x7FFFFFF0, 1280 + 61, 960, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WINDOW_STATE& w = WindowStateGet();
        w.windowMode = 1;
        // Maximised, the scale is the one that fits the screen into the client area (its size
        // less one): 2 here, the height binding; the bars beside are 61 pixels wide.
        w.clientRect = w.maximisedClientRect = {100, 50, 100 + 1402, 50 + 961};
        w.scaleX = w.scaleY = 2.0;
        w.maximised = c.maximised;
        w.noStretch = c.noStretch;
        ASSERT_EQ(MousePositionSet(c.x, c.y), 0);
        int x = 0, y = 0;
        devices().CursorPosition(x, y);
        EXPECT_EQ(x, 100 + c.wantX);
        EXPECT_EQ(y, 50 + c.wantY);
        if (c.readsBack) {
            ASSERT_EQ(MousePositionGet(&x, &y), 0);
            EXPECT_EQ(x, c.x);
            EXPECT_EQ(y, c.y);
        }
    }
    WindowStateGet().maximised = WindowStateGet().noStretch = 0;
}

TEST_F(InputFixture, ClickLogInsertsTheMissingReleaseBetweenTwoPresses) {
    MouseClickLogStock(1, 5, 6, 0, 0);
    MouseClickLogStock(1, 7, 8, 0, 0);
    MouseClickLogStock(2, 1, 1, 0, 0);
    // The release the log already stands in for is only remembered as the button's last.
    MouseClickLogStock(1, 9, 9, 1, 0);
    const INPUT_SYSTEM& in = input();
    ASSERT_EQ(in.clickLogCount, 4);
    const MOUSE_CLICK_LOG_ENTRY expected[] = {{0, 1, 5, 6, 0}, {1, 1, -100, -100, 1}, {0, 1, 7, 8, 0}, {0, 2, 1, 1, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(in.clickLog[i].kind, expected[i].kind) << i;
        EXPECT_EQ(in.clickLog[i].button, expected[i].button) << i;
        EXPECT_EQ(in.clickLog[i].x, expected[i].x) << i;
        EXPECT_EQ(in.clickLog[i].y, expected[i].y) << i;
        EXPECT_EQ(in.clickLog[i].synthetic, expected[i].synthetic) << i;
    }
    EXPECT_EQ(in.clickLast[0].kind, 1);
    EXPECT_EQ(in.clickLast[0].x, 9);
    EXPECT_EQ(in.clickLast[1].button, 2);
}

TEST_F(InputFixture, FullMouseLogsDropNewEvents) {
    for (int i = 0; i < 70; ++i) {
        MouseInputLogStock(1, i, i);
        MouseClickLogStock(4, i, i, i & 1, 0);
    }
    EXPECT_EQ(input().mouseLogCount, 64);
    EXPECT_EQ(input().mouseLog[63].x, 63);
    EXPECT_EQ(input().clickLogCount, 64);
    EXPECT_EQ(input().clickLog[63].x, 63);
}

TEST_F(InputFixture, TouchSampleReplacesTheLastAndEmptyHasNoPoints) {
    TOUCH_SAMPLE sample;
    sample.pointCount = 2;
    sample.points[1] = {0, 42, 300, 200};
    TouchInputAdd(&sample);
    int x = 0, y = 0, id = 0, device = -1;
    EXPECT_EQ(TouchPointCountGet(), 2);
    EXPECT_EQ(TouchInputGet(1, &x, &y, &id, &device), 0);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(id, 42);
    EXPECT_EQ(device, 0);
    EXPECT_EQ(TouchInputGet(2, &x, nullptr, nullptr, nullptr), -1);
    TOUCH_SAMPLE empty;
    TouchInputAdd(&empty);
    EXPECT_EQ(TouchInputGet(0, &x, &y, &id, &device), -1);
    TOUCH_SAMPLE hostile;
    hostile.pointCount = 1000;
    TouchInputAdd(&hostile);
    EXPECT_EQ(TouchPointCountGet(), 16) << "never more points than the sample holds";
}

}  // namespace

namespace {

using namespace MxLib;
using MouseFullScreenTest = GraphicsPlatformTest::GraphicsPlatformFixture;

// In full screen the picture is fitted into the display with bars beside it or above and
// below it: the cursor a game sets lands on the draw-screen pixel it names, and reading the
// cursor back gives the position set.
TEST_F(MouseFullScreenTest, SetThenGetRoundTripsThroughTheFittedPicture) {
    struct Point {
        int x, y;
    };
    const struct Case {
        const char* name;
        int mode, displayW, displayH;
        Point one;  // where the cursor lands for draw position (1, 1)
    } cases[] = {
        {"bars beside, scaled by 2.25", 0, 1920, 1080, {240 + 3, 3}},
        {"bars above and below, scaled by 2", 1, 1280, 1024, {2, 32 + 2}},
    };
    ASSERT_EQ(ChangeWindowMode(0), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearGraphics();
        display().SetDisplays(
            {GraphicsPlatformTest::DisplayWith(c.displayW, c.displayH, {{c.displayW, c.displayH, 32, 60}})});
        ASSERT_EQ(ScreenModeSet(640, 480, 32, 0), 0);
        FullScreenResolutionModeSet(c.mode);
        FullScreenDisplayModeSelect();
        GraphicsHooksInstall();
        int cx = 0, cy = 0;
        ASSERT_EQ(MousePositionSet(1, 1), 0);
        platform_.input.CursorPosition(cx, cy);
        EXPECT_EQ(cx, c.one.x);
        EXPECT_EQ(cy, c.one.y);
        for (const Point p : {Point{0, 0}, Point{1, 1}, Point{320, 240}, Point{639, 479}, Point{17, 401}}) {
            ASSERT_EQ(MousePositionSet(p.x, p.y), 0);
            int x = -1, y = -1;
            ASSERT_EQ(MousePositionGet(&x, &y), 0);
            EXPECT_EQ(x, p.x);
            EXPECT_EQ(y, p.y);
        }
        // Far beyond the screen on either side: beyond the display on that same side, where the
        // system holds the cursor at the display's edge.
        ASSERT_EQ(MousePositionSet(0x7FFFFFF0, 0x7FFFFFF0), 0);
        platform_.input.CursorPosition(cx, cy);
        EXPECT_GE(cx, c.displayW);
        EXPECT_GE(cy, c.displayH);
        ASSERT_EQ(MousePositionSet(-0x7FFFFFF0, -0x7FFFFFF0), 0);
        platform_.input.CursorPosition(cx, cy);
        EXPECT_LT(cx, 0);
        EXPECT_LT(cy, 0);
        WindowPartHooksGet() = {};
    }
    // A display mode of its own asked for and none chosen yet: no picture to map into, so the
    // position goes to the system as it is, and reads back as it is.
    ClearGraphics();
    FullScreenResolutionModeSet(3);
    GraphicsHooksInstall();
    ASSERT_EQ(MousePositionSet(5, 6), 0);
    int cx = 0, cy = 0;
    platform_.input.CursorPosition(cx, cy);
    EXPECT_EQ(cx, 5);
    EXPECT_EQ(cy, 6);
    ASSERT_EQ(MousePositionGet(&cx, &cy), 0);
    EXPECT_EQ(cx, 5);
    EXPECT_EQ(cy, 6);
    ChangeWindowMode(1);
}

}  // namespace
