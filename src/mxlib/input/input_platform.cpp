// The device half of the input part: the platform start and end, the key state read from
// the system's virtual-key state, the mouse buttons and wheel. Devices are reached through
// the platform's input service; the start takes the path of a system without DirectInput
// (keyboard and mouse from the virtual-key state, pads from XInput and the joystick
// service).
#include <cstring>
#include <iterator>

#include "mxlib/core/clock.h"
#include "mxlib/core/library.h"
#include "mxlib/core/log.h"
#include "mxlib/core/system_services.h"
#include "mxlib/core/window_state.h"
#include "mxlib/input/input_system.h"
#include "platform/services.h"

namespace MxLib {

namespace {

// Vista and later report the two extra mouse buttons in the key state.
constexpr int kOsVersionVista = 0x108;

// Set while InputPlatformInit runs: its message pass and pad registration may re-enter.
int g_inputPlatformStarting = 0;

struct VkScanRow {
    uint8_t virtualKey;
    uint8_t scanCode;
};

// The virtual keys as the key state stores them, by DirectInput scan code.
constexpr VkScanRow kVkScanRows[] = {
    // Letters.
    {0x41, 0x1E},
    {0x42, 0x30},
    {0x43, 0x2E},
    {0x44, 0x20},
    {0x45, 0x12},
    {0x46, 0x21},
    {0x47, 0x22},
    {0x48, 0x23},
    {0x49, 0x17},
    {0x4A, 0x24},
    {0x4B, 0x25},
    {0x4C, 0x26},
    {0x4D, 0x32},
    {0x4E, 0x31},
    {0x4F, 0x18},
    {0x50, 0x19},
    {0x51, 0x10},
    {0x52, 0x13},
    {0x53, 0x1F},
    {0x54, 0x14},
    {0x55, 0x16},
    {0x56, 0x2F},
    {0x57, 0x11},
    {0x58, 0x2D},
    {0x59, 0x15},
    {0x5A, 0x2C},
    // Digits.
    {0x30, 0x0B},
    {0x31, 0x02},
    {0x32, 0x03},
    {0x33, 0x04},
    {0x34, 0x05},
    {0x35, 0x06},
    {0x36, 0x07},
    {0x37, 0x08},
    {0x38, 0x09},
    {0x39, 0x0A},
    // Arrows.
    {0x25, 0xCB},
    {0x26, 0xC8},
    {0x27, 0xCD},
    {0x28, 0xD0},
    // Punctuation.
    {0xBB, 0x27},
    {0xBA, 0x92},
    {0xDB, 0x1A},
    {0xDD, 0x1B},
    {0xC0, 0x91},
    {0xE2, 0x2B},
    {0xBC, 0x33},
    {0xDE, 0x90},
    {0xDF, 0x29},
    {0xBD, 0x0C},
    {0xDC, 0x7D},
    {0xBE, 0x34},
    {0xBF, 0x35},
    // Editing and control.
    {0x2E, 0xD3},
    {0x1B, 0x01},
    {0x20, 0x39},
    {0x08, 0x0E},
    {0x09, 0x0F},
    {0x0D, 0x1C},
    // Numeric pad; Enter also sets the numeric pad's Enter.
    {0x90, 0x45},
    {0x60, 0x52},
    {0x61, 0x4F},
    {0x62, 0x50},
    {0x63, 0x51},
    {0x64, 0x4B},
    {0x65, 0x4C},
    {0x66, 0x4D},
    {0x67, 0x47},
    {0x68, 0x48},
    {0x69, 0x49},
    {0x6A, 0x37},
    {0x6B, 0x4E},
    {0x6D, 0x4A},
    {0x6E, 0x53},
    {0x6F, 0xB5},
    {0x0D, 0x9C},
    // Modifiers and others.
    {0xA0, 0x2A},
    {0xA1, 0x36},
    {0xA2, 0x1D},
    {0xA3, 0x9D},
    {0x21, 0xC9},
    {0x22, 0xD1},
    {0x23, 0xCF},
    {0x24, 0xC7},
    {0x2D, 0xD2},
    {0xA4, 0x38},
    {0xA5, 0xB8},
    {0x91, 0x46},
    {0x5D, 0xDD},
    {0x14, 0x3A},
    {0x2C, 0xB7},
    {0x13, 0xC5},
    {0x5B, 0xDB},
    {0x5C, 0xDC},
    {0xF4, 0x94},
    {0x1C, 0x79},
    {0x1D, 0x7B},
    {0xF2, 0x70},
    // Function keys.
    {0x70, 0x3B},
    {0x71, 0x3C},
    {0x72, 0x3D},
    {0x73, 0x3E},
    {0x74, 0x3F},
    {0x75, 0x40},
    {0x76, 0x41},
    {0x77, 0x42},
    {0x78, 0x43},
    {0x79, 0x44},
    {0x7A, 0x57},
    {0x7B, 0x58},
};
static_assert(std::size(kVkScanRows) == 110);

// The default key map: pad 1's buttons and their keys (scan codes).
struct KeyMapRow {
    int button;
    int keys[2];
};
constexpr KeyMapRow kDefaultKeyMap[] = {
    {0, {0x50, 0xD0}}, {1, {0x4B, 0xCB}}, {2, {0x4D, 0xCD}}, {3, {0x48, 0xC8}}, {4, {0x2C, 0}},
    {5, {0x2D, 0}},    {6, {0x2E, 0}},    {7, {0x1E, 0}},    {8, {0x1F, 0}},    {9, {0x20, 0}},
    {10, {0x10, 0}},   {11, {0x11, 0}},   {12, {0x01, 0}},   {13, {0x39, 0}},
};

void DefaultKeyMapSet(INPUT_SYSTEM& in) {
    std::memset(in.keyMap, 0, sizeof in.keyMap);
    for (const KeyMapRow& row : kDefaultKeyMap)
        for (int k = 0; k < 2; ++k) in.keyMap[0][row.button][k] = row.keys[k];
}

bool ExtraMouseButtons() {
    return WindowStateGet().osVersionCode >= kOsVersionVista;
}

// The DirectInput keyboard and mouse are read when asked for, or on systems before Vista.
bool DirectInputKeyboardInUse(const INPUT_SYSTEM& in) {
    return in.directInputStarted && in.directInputKeyboard && (in.useDirectInput || !ExtraMouseButtons());
}
bool DirectInputMouseInUse(const INPUT_SYSTEM& in) {
    return in.directInputStarted && in.directInputMouse && (in.useDirectInput || !ExtraMouseButtons());
}

void DirectInputDevicesOpen(INPUT_SYSTEM& in, Platform::InputService& devices) {
    const uintptr_t window = MainWindowGet();
    LogPutUtf16(u"マウスデバイスの初期化... ");
    in.directInputMouse = devices.DirectInputMouseOpen(window) ? 1 : 0;
    LogPutUtf16(in.directInputMouse ? u"初期化成功\n" : u"マウスデバイスの取得に失敗しました\n");
    in.keyboardUpdateTime = uint32_t(ClockMs());
    LogPutUtf16(u"キーボードデバイスの初期化... ");
    // A refused buffer or notification is written on the line the keyboard's start opened.
    const Platform::DirectInputOpenSteps steps{nullptr, [](void*, const char16_t* text) { LogPutUtf16(text); },
                                               nullptr};
    in.directInputKeyboard = devices.DirectInputKeyboardOpen(window, &steps) ? 1 : 0;
    LogPutUtf16(in.directInputKeyboard ? u"初期化成功\n" : u"キーボードデバイスの取得に失敗しました\n");
    in.keyboardUpdateTime = uint32_t(ClockMs());
}

// The key state by DirectInput key code; the right shift comes from the system's key state,
// which tells it from the left one.
int DirectInputKeyboardUpdate(INPUT_SYSTEM& in, int pump) {
    const uint32_t now = uint32_t(ClockMs());
    Platform::InputService* devices = Platform::Input();
    // Read again within the same millisecond only when the device has news.
    if (now == in.keyboardUpdateTime && !(devices && devices->DirectInputKeyboardSignalled())) return 0;
    if (pump && MessagePump() != 0) return 0;
    if (!in.directInputStarted || !devices || !devices->DirectInputKeyboardState(in.keyState)) return 0;
    in.keyboardUpdateTime = now;
    uint8_t virtualKeys[256] = {};
    if (devices->VirtualKeyState(virtualKeys)) in.keyState[0x36] = virtualKeys[0xA1];
    return 1;
}

// Mouse buttons (virtual keys 1, 2, 4, then 5 and 6) as the bit set 1, 2, 4, 8, 16.
int MouseBitsOf(const uint8_t virtualKeys[256]) {
    int bits = 0;
    if (virtualKeys[1] & 0x80) bits |= 1;
    if (virtualKeys[2] & 0x80) bits |= 2;
    if (virtualKeys[4] & 0x80) bits |= 4;
    if (ExtraMouseButtons()) {
        if (virtualKeys[5] & 0x80) bits |= 8;
        if (virtualKeys[6] & 0x80) bits |= 16;
    }
    return bits;
}

}  // namespace

int VirtualKeyToScanCode(int virtualKey) {
    for (const VkScanRow& row : kVkScanRows)
        if (row.virtualKey == virtualKey) return row.scanCode;
    return -1;
}

void KeyStateFromVirtualKeys(const uint8_t virtualKeys[256], uint8_t keyState[256]) {
    std::memset(keyState, 0, 256);
    for (const VkScanRow& row : kVkScanRows) keyState[row.scanCode] = virtualKeys[row.virtualKey];
}

int MouseDirectInputUseSet(int flag) {
    INPUT_SYSTEM& in = InputSystemGet();
    in.useDirectInput = flag;
    in.noDirectInput = flag == 0 ? 1 : 0;
    return 0;
}

int InputPlatformInit() {
    INPUT_SYSTEM& in = InputSystemGet();
    if (in.platformStarted || g_inputPlatformStarting) return 0;
    g_inputPlatformStarting = 1;

    {
        INPUT_SYSTEM kept;
        kept.started = in.started;
        std::memcpy(kept.keyMap, in.keyMap, sizeof in.keyMap);
        kept.keyMapInitialised = in.keyMapInitialised;
        kept.deadZoneInitialised = in.deadZoneInitialised;
        kept.deadZoneFixed = in.deadZoneFixed;
        kept.deadZone = in.deadZone;
        kept.useDirectInput = in.useDirectInput;
        kept.noDirectInput = in.noDirectInput;
        in = kept;
    }

    Platform::InputService* devices = Platform::Input();
    LogPutUtf16(u"XInput DLL の読み込み中... ");
    in.xinputLoaded = devices && devices->XInputAvailable() ? 1 : 0;
    LogPutUtf16(in.xinputLoaded ? u"成功\n" : u"失敗、XInputは使用しません\n");

    if (!in.noDirectInput) {
        LogPutUtf16(u"DirectInput関係初期化処理\n");
        LogIndentIn();
        LogPutUtf16(u"DirectInput8 の取得を試みます...");
        const Platform::DirectInputCreation made =
            devices ? devices->DirectInputCreate() : Platform::DirectInputCreation::Refused;
        if (made != Platform::DirectInputCreation::Refused) {
            LogPutUtf16(u"成功\n");
            LogIndentIn();
            LogPutUtf16(u"引き続き初期化処理... ");
            LogPutUtf16(made == Platform::DirectInputCreation::Ready ? u"初期化成功\n" : u"初期化に失敗。");
            // Given back on a failed Initialize too, or every later line of the log would
            // stand one level deeper.
            LogIndentOut();
        } else {
            LogPutUtf16(u"取得に失敗。");
        }
        if (made == Platform::DirectInputCreation::Ready) {
            in.directInputStarted = 1;
            // The pads are registered before the keyboard and mouse, inside the DirectInput
            // section of the log, which that section's own last line closes.
            if (!LibSystemStateGet().initialising) MessagePump();
            JoypadReinit();
            DirectInputDevicesOpen(in, *devices);
            LogIndentOut();
            LogPutUtf16(u"DirectInput 関連の初期化は正常に終了しました\n");
        } else {
            LogPutUtf16(u"DirectInput を使用しません。\n");
            LogIndentOut();
            in.noDirectInput = 1;
        }
    }

    if (!in.directInputStarted) {
        LogIndentIn();
        // During the library's start the window's first messages wait for the parts started
        // after this one (typed text would be taken before its buffer starts).
        if (!LibSystemStateGet().initialising) MessagePump();
        JoypadReinit();  // the XInput pads, then the joystick service's
        LogPutFormatUtf16(u"パッドの数は %d 個です\n", in.padCount);
        LogIndentOut();
        LogPutUtf16(u"入力関連の初期化をしました\n");
    }
    in.platformStarted = 1;

    if (!in.keyMapInitialised) {
        DefaultKeyMapSet(in);
        in.keyMapInitialised = 1;
    }
    g_inputPlatformStarting = 0;
    return 0;
}

int InputPlatformTerm() {
    INPUT_SYSTEM& in = InputSystemGet();
    if (!in.platformStarted) return 0;
    if (in.directInputStarted) {
        LogPutUtf16(u"DirectInput 関連の終了処理... 完了\n");
        if (Platform::InputService* devices = Platform::Input()) devices->DirectInputRelease();
        in.directInputStarted = in.directInputKeyboard = in.directInputMouse = 0;
    } else {
        LogPutUtf16(u"入力関連の終了処理... 完了\n");
    }
    in.platformStarted = 0;
    return 0;
}

int KeyboardStateUpdate(int pump) {
    INPUT_SYSTEM& in = InputSystemGet();
    if (DirectInputKeyboardInUse(in)) return DirectInputKeyboardUpdate(in, pump);
    if (CoreThreadId() != WindowStateGet().windowThreadId) return 0;
    const uint32_t now = uint32_t(ClockMs());
    if (now == in.keyboardUpdateTime) return 0;
    in.keyboardUpdateTime = now;
    if (pump && MessagePump() != 0) return 0;
    uint8_t virtualKeys[256] = {};
    Platform::InputService* devices = Platform::Input();
    // A state that cannot be read counts as no key down.
    if (devices && !devices->VirtualKeyState(virtualKeys)) std::memset(virtualKeys, 0, sizeof virtualKeys);
    KeyStateFromVirtualKeys(virtualKeys, in.keyState);
    in.keyStateMouse[0] = (virtualKeys[1] & 0x80) ? 1 : 0;
    in.keyStateMouse[1] = (virtualKeys[2] & 0x80) ? 1 : 0;
    in.keyStateMouse[2] = (virtualKeys[4] & 0x80) ? 1 : 0;
    if (ExtraMouseButtons()) {
        in.keyStateMouse[3] = (virtualKeys[5] & 0x80) ? 1 : 0;
        in.keyStateMouse[4] = (virtualKeys[6] & 0x80) ? 1 : 0;
    }
    in.keyStateMouseSet = 1;
    return 1;
}

int MouseButtonsPlatformGet() {
    INPUT_SYSTEM& in = InputSystemGet();
    if (DirectInputMouseInUse(in) && WindowStateGet().active) {
        Platform::DirectInputMouseReading mouse;
        if (!Platform::Input()->DirectInputMouseState(mouse)) return 0;
        in.wheelSum += mouse.z;
        int bits = 0;
        for (int k = 0; k < 8; ++k)
            if (mouse.buttons[k] & 0x80) bits |= 1 << k;
        return bits;
    }
    KeyboardStateRefresh(1);
    if (in.keyStateMouseSet) {
        int bits = 0;
        if (in.keyStateMouse[0]) bits |= 1;
        if (in.keyStateMouse[1]) bits |= 2;
        if (in.keyStateMouse[2]) bits |= 4;
        if (ExtraMouseButtons()) {
            if (in.keyStateMouse[3]) bits |= 8;
            if (in.keyStateMouse[4]) bits |= 16;
        }
        return bits;
    }
    uint8_t virtualKeys[256] = {};
    Platform::InputService* devices = Platform::Input();
    if (!devices || !devices->VirtualKeyState(virtualKeys)) return 0;
    return MouseBitsOf(virtualKeys);
}

int MouseWheelPlatformGet(int clear) {
    INPUT_SYSTEM& in = InputSystemGet();
    if (DirectInputMouseInUse(in)) {
        MouseButtonsGet();
        const int notches = in.wheelSum / 120;
        if (clear) in.wheelSum -= notches * 120;
        return notches;
    }
    const int sum = MouseWheelAccumGet(0);
    const int notches = sum / 120;
    if (clear) MouseWheelAccumSet(0, sum - notches * 120);
    return notches;
}

int InputDevicesReacquire() {
    // Only DirectInput devices are held; nothing without DirectInput.
    INPUT_SYSTEM& in = InputSystemGet();
    if (!in.directInputStarted) return 0;
    Platform::InputService* devices = Platform::Input();
    if (!devices) return 0;
    const uintptr_t window = MainWindowGet();
    const bool active = WindowIsActive() != 0;
    for (int i = 0; i < in.padCount; ++i)
        if (in.pads[i].directInputPad >= 0) devices->DirectInputPadReacquire(in.pads[i].directInputPad, window, active);
    devices->DirectInputReacquire();
    return 0;
}

}  // namespace MxLib
