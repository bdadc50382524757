#pragma once
// The input part: keyboard, mouse, touch and up to 16 game pads. INPUT_SYSTEM keeps the
// key state (by DirectInput scan code), the pads with their readings, the key map that
// lets keys stand for pad buttons, the mouse logs and the touch sample; the devices are
// read through the platform's input service.
#include <array>
#include <cstdint>

#include "mxlib/core/window_hooks.h"

namespace MxLib {

inline constexpr int kJoypadMax = 16;
inline constexpr int kJoypadKeyMapButtons = 32;
inline constexpr int kJoypadKeyMapKeys = 4;
inline constexpr int kMouseLogMax = 64;
inline constexpr int kTouchPointsMax = 16;
inline constexpr int kJoypadNameUnits = 260;
inline constexpr uint32_t kPovCentred = 0xFFFFFFFFu;
// The keyboard bit of an input number.
inline constexpr int kInputKeyboardBit = 0x1000;
// 0.35 as the layer's fixed point (fraction x 65536).
inline constexpr int kDefaultDeadZoneFixed = 22937;

struct JOYPAD_STATE {
    int32_t X, Y, Z, Rx, Ry, Rz;  // -1000 .. 1000 after the dead zone; Y negative = up
    int32_t Slider[2];
    uint32_t POV[4];      // hundredths of a degree clockwise from up; kPovCentred
    uint8_t Buttons[32];  // bit 7 = pressed
};
static_assert(sizeof(JOYPAD_STATE) == 80);

struct XINPUT_PAD_STATE {
    uint8_t Buttons[16];  // 1 = pressed; byte k is bit k of XInput's button word
    uint8_t LeftTrigger;
    uint8_t RightTrigger;
    int16_t ThumbLX, ThumbLY, ThumbRX, ThumbRY;  // up positive
};
static_assert(sizeof(XINPUT_PAD_STATE) == 26);

struct JOYPAD_MOTOR {
    int32_t playing = 0;
    int32_t power = 0;     // 0 .. 10000
    int32_t playTime = 0;  // ms; negative = no limit
    int32_t elapsed = 0;
    int32_t lastProcessTime = 0;
    int32_t lastApplyTime = 0;
    int32_t appliedPlaying = 0;
    int32_t appliedPower = 0;
};

struct JOYPAD_REC {
    uint32_t updateTime = 0;
    JOYPAD_MOTOR motors[2];
    int32_t deadZoneFixed = 0;
    double deadZone = 0;
    JOYPAD_STATE state = {};
    XINPUT_PAD_STATE xinput = {};
    int32_t xinputIndex = -1;               // 0 .. 3 for an XInput pad
    uint32_t joystickCaps = 0;              // pads read through the joystick service
    int32_t directInputPad = -1;            // the platform's handle of a DirectInput pad
    std::array<uint8_t, 16> productGuid{};  // a DirectInput pad's product GUID as it lies in memory
    char16_t instanceName[kJoypadNameUnits] = {};
    char16_t productName[kJoypadNameUnits] = {};
};

struct TOUCH_POINT {
    int32_t device = 0;
    int32_t id = 0;
    int32_t x = 0;
    int32_t y = 0;
};
struct TOUCH_SAMPLE {
    uint64_t time = 0;
    int32_t pointCount = 0;
    TOUCH_POINT points[kTouchPointsMax] = {};
};

struct MOUSE_INPUT_LOG_ENTRY {
    int32_t kind = 0;
    int32_t button = 0;
    int32_t x = 0;
    int32_t y = 0;
};
struct MOUSE_CLICK_LOG_ENTRY {
    int32_t kind = 0;  // 0 press, 1 release
    int32_t button = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t synthetic = 0;
};

struct INPUT_SYSTEM {
    int32_t started = 0;
    uint32_t keyboardUpdateTime = 0;
    uint8_t keyState[256] = {};
    int32_t keyMapInitialised = 0;
    int32_t keyMap[kJoypadMax][kJoypadKeyMapButtons][kJoypadKeyMapKeys] = {};
    int32_t keyStateMouseSet = 0;
    uint8_t keyStateMouse[5] = {};
    int32_t wheelSum = 0;
    int32_t mouseLogCount = 0;
    MOUSE_INPUT_LOG_ENTRY mouseLog[kMouseLogMax] = {};
    int32_t clickLogCount = 0;
    MOUSE_CLICK_LOG_ENTRY clickLog[kMouseLogMax] = {};
    int32_t clickLastSet[3] = {};
    MOUSE_CLICK_LOG_ENTRY clickLast[3] = {};
    int32_t padCount = 0;
    JOYPAD_REC pads[kJoypadMax] = {};
    int32_t deadZoneInitialised = 0;
    int32_t deadZoneFixed = 0;
    double deadZone = 0;
    TOUCH_SAMPLE touch = {};
    // Platform fields.
    int32_t xinputLoaded = 0;
    int32_t noDirectInput = 0;
    int32_t useDirectInput = 0;
    // 0 not started, 1 started (the no-DirectInput form of the platform start).
    int32_t platformStarted = 0;
    // DirectInput: the object made, and the keyboard and mouse opened through it.
    int32_t directInputStarted = 0;
    int32_t directInputKeyboard = 0;
    int32_t directInputMouse = 0;
    int32_t xinputPadCount = 0;
    // Two notices the window passes on (its messages 0x046F and 0x0470).
    int32_t notifyFlag1 = 0;
    int32_t notifyFlag2 = 0;
};

INPUT_SYSTEM& InputSystemGet();
// Test support: the state as at process start.
void InputSystemReset();

// Start and end.
int InputSystemInit();
int InputSystemTerm();
int JoypadReinit();
int JoypadReleaseAll();

// Keyboard.
int KeyHitCheck(int code);
int KeyboardStateGetAll(uint8_t out[256]);
int KeyboardStateRefresh(int pump);

// Pads, by input number (pad 1 to 16, plus kInputKeyboardBit for the key map).
int JoypadCountGet();
int JoypadStateGet(int input, JOYPAD_STATE* out);
int JoypadButtonsGet(int input);
int JoypadIsXInput(int input);
int JoypadTypeGet(int input);
int JoypadXInputStateGet(int input, XINPUT_PAD_STATE* out);
int JoypadDeadZoneSet(int input, double zone);
int JoypadNameGetW(int input, char16_t* instanceName, char16_t* productName);
// Converted to the default narrow code page; each output holds at most its size in bytes,
// terminator included (a longer name is cut).
int JoypadNameGet(int input, char* instanceName, int instanceBytes, char* productName, int productBytes);
int JoypadVibrationStop(int input, int motor);
int JoypadVibrationProcess();
int JoypadVibrationApply();
// The key map: the keys (scan codes, up to 4, <= 0 empty) that press a pad button.
int JoypadKeyMapSet(int padIndex, int button, const int keys[kJoypadKeyMapKeys]);

// Mouse.
int MouseButtonsGet();
int MouseWheelGet(int clear);
int MousePositionGet(int* x, int* y);
int MousePositionSet(int x, int y);
int MouseInputLogStock(int button, int x, int y);
int MouseClickLogStock(int button, int x, int y, int kind, int synthetic);

// Touch.
int TouchInputAdd(const TOUCH_SAMPLE* sample);
int TouchPointCountGet();
int TouchInputGet(int index, int* x, int* y, int* id, int* device);

// The platform half: devices through the platform's input service.
int MouseDirectInputUseSet(int flag);
int InputPlatformInit();
int InputPlatformTerm();
int KeyboardStateUpdate(int pump);
int MouseButtonsPlatformGet();
int MouseWheelPlatformGet(int clear);
int InputDevicesReacquire();
// The DirectInput scan code of a Windows virtual key; -1 when the table has none. Enter
// (0x0D) also sets the numeric pad's Enter, 0x9C.
int VirtualKeyToScanCode(int virtualKey);
// Fills the key state from a Windows virtual-key state (bit 7 down).
void KeyStateFromVirtualKeys(const uint8_t virtualKeys[256], uint8_t keyState[256]);

// Pads on the platform.
int JoypadSetup();
// Refreshes pad `index`; -1 when a failed DirectInput read found the pad gone (the pads may
// have been registered again meanwhile), else 0.
int JoypadStateUpdate(int index);
int JoypadDeadZoneApply(JOYPAD_REC* pad);
int JoypadVibrationPlatformApply();
int JoypadTypePlatformGet(int input);
int JoypadPlatformRelease();
int JoypadJoystickServiceRegister();
// The conversions of raw readings (exposed for their tests).
int32_t JoystickAxisConvert(uint32_t value, int32_t deadZoneFixed);
int32_t XInputStickConvert(int32_t value, int32_t deadZoneFixed);
int32_t XInputTriggersToZ(int left, int right, int32_t deadZoneFixed);
uint32_t XInputPadToPov(uint16_t buttons);
// The DirectInput dead zone (1/10000 of the range) of a fixed-point dead zone.
int32_t DirectInputDeadZoneUnits(int32_t deadZoneFixed);
// Whether a DirectInput instance name names an Xbox 360 (kind 0) or Xbox One (kind 1)
// controller, in any case.
bool DirectInputNameIsXInput(const char16_t* instanceName, int kind);
// The controller type of a product: vendor and product id as a DirectInput product GUID
// carries them; 0 for an unknown product.
int JoypadTypeOfProduct(uint16_t vendor, uint16_t product);
// The controller type of a whole product GUID (as it lies in memory): only a HID device's
// GUID, whose last twelve bytes are six zero bytes and "PIDVID", names a known product.
int JoypadTypeOfProductGuid(const std::array<uint8_t, 16>& guid);
// The first 32 bits of a GUID as it lies in memory.
uint32_t GuidData1(const std::array<uint8_t, 16>& guid);

// The two notices of the window: set to 1 or cleared to 0; 0.
int InputNotifyFlag1Set();
int InputNotifyFlag1Clear();
int InputNotifyFlag2Set();
int InputNotifyFlag2Clear();

// The input part's entries of the window hooks.
void InputHooksInstall();

}  // namespace MxLib
