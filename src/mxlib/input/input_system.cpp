// The portable half of the input part: start and end, the queries, the key map, the
// direction bits, the mouse logs, touch and the timing of pad motors.
#include "mxlib/input/input_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mxlib/core/clock.h"
#include "mxlib/core/log.h"
#include "mxlib/core/window_hooks.h"
#include "mxlib/core/window_state.h"
#include "mxlib/file/code_page.h"
#include "mxlib/input/ime_state.h"
#include "mxlib/input/key_input.h"
#include "platform/services.h"

namespace MxLib {

namespace {

INPUT_SYSTEM g_input;
// Outside the record, so clearing the record never clears it.
int g_keyboardRefreshGuard = 0;

// Every query begins here; true when the query must return `result` instead.
bool InputQueryPreamble(int& result) {
    // Inside key input processing the pump returns at once, so waiting there for the window
    // would never end.
    if (!WindowIsActive() && !WindowStateGet().inActivationProcessing && !KeyInputProcessingMarked())
        WindowInactiveWait();
    // Once the system is started the query goes on. Before that, the first query starts it and
    // returns 0 when the window is closing, or else the start's own result (0 or -1), in place of
    // a reading. So a first KeyHitCheck reports 0 and a first KeyboardStateGetAll leaves `out`
    // untouched.
    if (g_input.started) return false;
    result = WindowCloseRequested() ? 0 : InputSystemInit();
    return true;
}

// The pad index of an input number, or -1 outside the registered pads.
int PadIndexOf(int input) {
    // Strips the keyboard bit and counts pads from 1. With 3 pads, 0x1002 gives index 1, 0 gives
    // -1 and 4 gives 3, which is then -1.
    const int index = (input & ~kInputKeyboardBit) - 1;
    return index >= 0 && index < g_input.padCount ? index : -1;
}

void CentrePovs(JOYPAD_STATE& state) {
    for (uint32_t& pov : state.POV) pov = kPovCentred;
}

// Gives the eight POV angles the same direction bits that JoypadButtonsGet sets from the stick: 1
// down, 2 left, 4 right, 8 up. For example, 4500 (up-right) is 8|4 = 0xC. Centred and every other
// value give no bits.
uint32_t PovDirectionBits(uint32_t pov) {
    switch (pov) {
        case 0: return 0x8;
        case 4500: return 0xC;
        case 9000: return 0x4;
        case 13500: return 0x5;
        case 18000: return 0x1;
        case 22500: return 0x3;
        case 27000: return 0x2;
        case 31500: return 0xA;
        default: return 0;
    }
}

// Only pads with an XInput index take part in the timing and stopping here.
bool MotorUsable(const JOYPAD_REC& pad) {
    return pad.xinputIndex >= 0;
}

}  // namespace

INPUT_SYSTEM& InputSystemGet() {
    return g_input;
}

// The guard is cleared as well, because it lives outside the record.
void InputSystemReset() {
    g_input = INPUT_SYSTEM{};
    g_keyboardRefreshGuard = 0;
}

int InputSystemInit() {
    if (g_input.started) return 0;
    // Set before the platform start, so code run by InputPlatformInit that tests `started` already
    // sees it. A failed start puts it back to 0.
    g_input.started = 1;
    // The default dead zone is set only once. A value already in place survives a later term and
    // start.
    if (!g_input.deadZoneInitialised) {
        g_input.deadZoneInitialised = 1;
        g_input.deadZoneFixed = kDefaultDeadZoneFixed;
        g_input.deadZone = 0.35;
    }
    if (InputPlatformInit() != 0) {
        g_input.started = 0;
        return -1;
    }
    // Covers all sixteen records, registered or not.
    for (JOYPAD_REC& pad : g_input.pads) CentrePovs(pad.state);
    return 0;
}

// A second term does nothing and returns 0. Any negative platform result becomes -1.
int InputSystemTerm() {
    if (!g_input.started) return 0;
    const int result = InputPlatformTerm();
    g_input.started = 0;
    return result < 0 ? -1 : 0;
}

int JoypadReinit() {
    // JoypadSetup releases every pad before registering them again, so input numbers may change.
    if (!g_input.started || JoypadSetup() < 0) return -1;
    LogPutUtf16(u"ジョイパッドの初期化は正常に終了しました\n");
    return 0;
}

int JoypadReleaseAll() {
    if (!g_input.started) return -1;
    JoypadPlatformRelease();
    return 0;
}

int KeyboardStateRefresh(int pump) {
    // A nested call made while KeyboardStateUpdate runs returns 0 and leaves the key state as it
    // is.
    if (g_keyboardRefreshGuard) return 0;
    g_keyboardRefreshGuard = 1;
    const int result = KeyboardStateUpdate(pump);
    g_keyboardRefreshGuard = 0;
    return result;
}

int KeyHitCheck(int code) {
    int result = 0;
    if (InputQueryPreamble(result)) return result;
    KeyboardStateRefresh(1);
    // A code from outside the key table is never down.
    if (code < 0 || code > 255) return 0;
    // Only bit 7 of a scan code's byte counts as down.
    return (g_input.keyState[code] & 0x80) ? 1 : 0;
}

int KeyboardStateGetAll(uint8_t out[256]) {
    int result = 0;
    if (InputQueryPreamble(result)) return result;
    KeyboardStateRefresh(1);
    for (int i = 0; i < 256; ++i) out[i] = (g_input.keyState[i] & 0x80) ? 1 : 0;
    return 0;
}

int JoypadCountGet() {
    int result = 0;
    if (InputQueryPreamble(result)) return result;
    return g_input.padCount;
}

int JoypadStateGet(int input, JOYPAD_STATE* out) {
    int result = 0;
    if (InputQueryPreamble(result)) return result;
    // The index is checked again after the update. The header says a failed DirectInput read may
    // register the pads again, which can leave fewer pads.
    const int index = PadIndexOf(input);
    if (index >= 0) {
        JoypadStateUpdate(index);
        if (index < g_input.padCount) {
            if (out) *out = g_input.pads[index].state;
            return 0;
        }
    }
    // A failed query still gives a defined state: all zero with the POVs centred.
    if (out) {
        *out = JOYPAD_STATE{};
        CentrePovs(*out);
    }
    return -1;
}

// The result's bits are 0 down, 1 left, 2 right, 3 up, and then pad buttons 0 to 23 at bits 4 to
// 27. The key map ORs its button k into bit k. For example, pad 1 with X = -500 and mapped button
// 5 held, asked as 0x1001, gives 2 | 0x20 = 0x22.
int JoypadButtonsGet(int input) {
    int result = 0;
    if (InputQueryPreamble(result)) return result;
    uint32_t bits = 0;
    const bool keyboard = (input & kInputKeyboardBit) != 0;
    const int index = PadIndexOf(input);
    if (index >= 0) {
        JoypadStateUpdate(index);
        // The pad went away during the update. Without the keyboard bit nothing is reported; with
        // it, only the key map is read.
        if (index >= g_input.padCount) {
            if (!keyboard) return 0;
        } else {
            const JOYPAD_STATE& s = g_input.pads[index].state;
            if (s.X < 0) bits |= 2;
            if (s.X > 0) bits |= 4;
            if (s.Y < 0) bits |= 8;
            if (s.Y > 0) bits |= 1;
            bits |= PovDirectionBits(s.POV[0]);
            for (int k = 0; k < 24; ++k)
                if (s.Buttons[k] & 0x80) bits |= 1u << (k + 4);
        }
    }
    if (keyboard) {
        KeyboardStateRefresh(1);
        // The bare keyboard bit (0x1000) gives row -1, which becomes row 0, the key map of pad 1.
        // Rows from 16 up are skipped.
        int row = (input & ~kInputKeyboardBit) - 1;
        if (row < 0) row = 0;
        if (row < kJoypadMax) {
            for (int button = 0; button < kJoypadKeyMapButtons; ++button)
                for (const int32_t key : g_input.keyMap[row][button])
                    if (key > 0 && key < 256 && (g_input.keyState[key] & 0x80)) bits |= 1u << button;
        }
    }
    return int(bits);
}

int JoypadIsXInput(int input) {
    int result = 0;
    if (InputQueryPreamble(result)) return result;
    const int index = PadIndexOf(input);
    // Reads no state; this answers only from the registration.
    if (index < 0) return -1;
    return g_input.pads[index].xinputIndex >= 0 ? 1 : 0;
}

int JoypadTypeGet(int input) {
    int result = 0;
    if (InputQueryPreamble(result)) return result;
    if (PadIndexOf(input) < 0) return -1;
    return JoypadTypePlatformGet(input);
}

int JoypadXInputStateGet(int input, XINPUT_PAD_STATE* out) {
    int result = 0;
    if (InputQueryPreamble(result)) return result;
    const int index = PadIndexOf(input);
    // Only XInput pads have this record. Any other pad gets a zeroed record and -1.
    if (index >= 0 && g_input.pads[index].xinputIndex >= 0) {
        JoypadStateUpdate(index);
        if (index < g_input.padCount) {
            if (out) *out = g_input.pads[index].xinput;
            return 0;
        }
    }
    if (out) *out = XINPUT_PAD_STATE{};
    return -1;
}

int JoypadDeadZoneSet(int input, double zone) {
    // The zone is clamped to 0 to 1 and stored as a fraction of 65536, truncated. For example, 0.5
    // becomes 32768. The device is told only when the fixed value changes; other pad kinds use
    // deadZoneFixed on each read.
    zone = std::clamp(zone, 0.0, 1.0);
    int result = 0;
    if (InputQueryPreamble(result)) return result;
    const int index = PadIndexOf(input);
    // An unknown input number is ignored but still returns 0.
    if (index < 0) return 0;
    JOYPAD_REC& pad = g_input.pads[index];
    pad.deadZone = zone;
    const int32_t fixed = int32_t(zone * 65536);
    if (fixed != pad.deadZoneFixed) {
        pad.deadZoneFixed = fixed;
        JoypadDeadZoneApply(&pad);
    }
    return 0;
}

int JoypadNameGetW(int input, char16_t* instanceName, char16_t* productName) {
    int result = 0;
    if (InputQueryPreamble(result)) return result;
    const int index = PadIndexOf(input);
    // Pads from the joystick service have neither handle, so they have no names here.
    if (index < 0 || (g_input.pads[index].xinputIndex < 0 && g_input.pads[index].directInputPad < 0)) return -1;
    const JOYPAD_REC& pad = g_input.pads[index];
    // Copies the full kJoypadNameUnits units, so each buffer passed must hold that many.
    if (instanceName) std::memcpy(instanceName, pad.instanceName, sizeof pad.instanceName);
    if (productName) std::memcpy(productName, pad.productName, sizeof pad.productName);
    return 0;
}

int JoypadNameGet(int input, char* instanceName, int instanceBytes, char* productName, int productBytes) {
    char16_t instance[kJoypadNameUnits] = {}, product[kJoypadNameUnits] = {};
    const int result = JoypadNameGetW(input, instance, product);
    if (result != 0) return result;
    // -1 tells the conversion that the source ends at its terminator.
    if (instanceName && instanceBytes > 0)
        ConvertString(instance, -1, CP_UTF16LE, instanceName, instanceBytes, DefaultNarrowCodePage());
    if (productName && productBytes > 0)
        ConvertString(product, -1, CP_UTF16LE, productName, productBytes, DefaultNarrowCodePage());
    return 0;
}

int JoypadVibrationStop(int input, int motor) {
    int result = 0;
    if (InputQueryPreamble(result)) return result;
    const int index = PadIndexOf(input);
    if (index < 0) return 0;
    // A negative motor stops both motors through two nested calls. Motors above 1 are ignored.
    if (motor < 0) {
        JoypadVibrationStop(input, 0);
        JoypadVibrationStop(input, 1);
        return 0;
    }
    if (motor > 1) return 0;
    JOYPAD_REC& pad = g_input.pads[index];
    JOYPAD_MOTOR& m = pad.motors[motor];
    if (MotorUsable(pad) && m.playing) {
        m.playing = 0;
        // The power goes back to 10000, and the change is sent at once rather than on the next
        // process pass.
        m.power = 10000;
        JoypadVibrationApply();
    }
    return 0;
}

int JoypadVibrationProcess() {
    if (!g_input.started) return 0;
    // Elapsed time adds up from ClockMs differences per motor. A negative playTime never ends. For
    // example, with playTime 500 and calls at 1000, 1300 and 1600 after a start at 1000, elapsed
    // reaches 300 and then 600, and the motor stops.
    const int32_t now = ClockMs();
    for (int index = 0; index < g_input.padCount; ++index) {
        for (int motor = 0; motor < 2; ++motor) {
            JOYPAD_REC& pad = g_input.pads[index];
            JOYPAD_MOTOR& m = pad.motors[motor];
            if (!MotorUsable(pad) || !m.playing || m.playTime < 0 || now == m.lastProcessTime) continue;
            // If the clock went backwards, the last time is pulled down to now, so nothing
            // negative is added.
            if (now < m.lastProcessTime) m.lastProcessTime = now;
            m.elapsed += now - m.lastProcessTime;
            m.lastProcessTime = now;
            // index + 1 turns the record index back into an input number for the stop.
            if (m.elapsed >= m.playTime) JoypadVibrationStop(index + 1, motor);
        }
    }
    // Every motor's result goes out in one pass, after the timing.
    if (g_input.started) JoypadVibrationApply();
    return 0;
}

int JoypadVibrationApply() {
    if (g_input.started) JoypadVibrationPlatformApply();
    return 0;
}

// Unlike the queries, this takes a 0-based pad index. Keys are stored as given; only those from 1
// to 255 count when read.
int JoypadKeyMapSet(int padIndex, int button, const int keys[kJoypadKeyMapKeys]) {
    if (padIndex < 0 || padIndex >= kJoypadMax || button < 0 || button >= kJoypadKeyMapButtons) return -1;
    for (int k = 0; k < kJoypadKeyMapKeys; ++k) g_input.keyMap[padIndex][button][k] = keys[k];
    return 0;
}

int MouseButtonsGet() {
    return MouseButtonsPlatformGet();
}

int MouseWheelGet(int clear) {
    return MouseWheelPlatformGet(clear);
}

int MousePositionGet(int* x, int* y) {
    int sx = 0, sy = 0;
    // With no input service, the point (0, 0) is converted.
    if (Platform::InputService* input = Platform::Input()) input->CursorPosition(sx, sy);
    WindowPosToDrawPos(sx, sy, x, y);
    return 0;
}

int MousePositionSet(int x, int y) {
    const WINDOW_STATE& w = WindowStateGet();
    int sx = x, sy = y;
    // Window mode 1: the position is scaled and clamped to the scaled drawing area, then offset by
    // the client origin. For example, with 640x480 and a scale of 2, x = 100 gives 200 and x =
    // 10000 gives 1280. A maximised, stretched client 1600 wide adds (1600 - 1280) / 2 = 160.
    if (WindowModeGet() == 1) {
        double scaleX = 1, scaleY = 1;
        WindowScaleGet(&scaleX, &scaleY);
        int screenWidth = 640, screenHeight = 480;
        WindowDrawSizeGet(&screenWidth, &screenHeight);
        const int limitX = int(screenWidth * scaleX), limitY = int(screenHeight * scaleY);
        // Clamped before the conversion: a far position from a game, scaled, passes the int
        // range, and the conversion would land it at the other edge.
        const auto scaled = [](int value, double scale, int limit) {
            return int(std::clamp(std::trunc(value * scale), 0.0, double(limit)));
        };
        sx = scaled(x, scaleX, limitX);
        sy = scaled(y, scaleY, limitY);
        sx += w.clientRect.left;
        sy += w.clientRect.top;
        if (w.maximised && !w.noStretch) {
            sx += (w.clientRect.Width() - limitX) / 2;
            sy += (w.clientRect.Height() - limitY) / 2;
        }
    } else if (const auto map = WindowPartHooksGet().ScreenToWindowPos) {
        // Full screen: into the picture as the display shows it, fitted and centred. A position
        // farther out than any screen is held where, scaled up to a display, it stays in the int
        // range and off the display on its own side.
        constexpr int kFar = 1 << 15;
        // If the mapping fails, the unmapped position is used.
        if (map(std::clamp(x, -kFar, kFar), std::clamp(y, -kFar, kFar), &sx, &sy) < 0) sx = x, sy = y;
    }
    if (Platform::InputService* input = Platform::Input()) input->CursorPositionSet(sx, sy);
    return 0;
}

int MouseInputLogStock(int button, int x, int y) {
    // Entries past kMouseLogMax are dropped without error. Each entry's kind is 0.
    if (g_input.mouseLogCount >= kMouseLogMax) return 0;
    MOUSE_INPUT_LOG_ENTRY& entry = g_input.mouseLog[g_input.mouseLogCount++];
    entry = {0, button, x, y};
    return 0;
}

int MouseClickLogStock(int button, int x, int y, int kind, int synthetic) {
    if (g_input.clickLogCount >= kMouseLogMax) return 0;
    // Buttons 2 and 4 get slots 1 and 2; all other buttons share slot 0.
    const int slot = button == 2 ? 1 : button == 4 ? 2 : 0;
    const MOUSE_CLICK_LOG_ENTRY entry{kind, button, x, y, synthetic};
    if (synthetic == 0) {
        // A real event whose latest same-button, same-kind entry is synthetic takes that entry's
        // place. It is kept only as the slot's last event and is not logged again.
        for (int i = g_input.clickLogCount - 1; i >= 0; --i) {
            const MOUSE_CLICK_LOG_ENTRY& latest = g_input.clickLog[i];
            if (latest.button != button || latest.kind != kind) continue;
            if (latest.synthetic == 1) {
                g_input.clickLast[slot] = entry;
                g_input.clickLastSet[slot] = 1;
                return 0;
            }
            break;
        }
        // Two real events of the same kind in a row get an opposite-kind synthetic entry at (-100,
        // -100) between them. For example, press, press is logged as press, synthetic release,
        // press.
        if (g_input.clickLastSet[slot] && g_input.clickLast[slot].kind == kind) {
            const MOUSE_CLICK_LOG_ENTRY inserted{kind == 0 ? 1 : 0, button, -100, -100, 1};
            g_input.clickLog[g_input.clickLogCount++] = inserted;
            g_input.clickLast[slot] = inserted;
            // If the inserted entry filled the log, the real event is dropped.
            if (g_input.clickLogCount >= kMouseLogMax) return 0;
        }
    }
    g_input.clickLog[g_input.clickLogCount++] = entry;
    g_input.clickLast[slot] = entry;
    g_input.clickLastSet[slot] = 1;
    return 0;
}

int TouchInputAdd(const TOUCH_SAMPLE* sample) {
    if (!sample) return -1;
    // The new sample replaces the whole previous one. Its count is held between 0 and
    // kTouchPointsMax, so queries never index past the array.
    g_input.touch = *sample;
    g_input.touch.pointCount = std::clamp(g_input.touch.pointCount, 0, kTouchPointsMax);
    return 0;
}

int TouchPointCountGet() {
    return g_input.touch.pointCount;
}

int TouchInputGet(int index, int* x, int* y, int* id, int* device) {
    if (index < 0 || index >= g_input.touch.pointCount) return -1;
    const TOUCH_POINT& point = g_input.touch.points[index];
    if (x) *x = point.x;
    if (y) *y = point.y;
    if (id) *id = point.id;
    if (device) *device = point.device;
    return 0;
}

// These functions only store the flags. Nothing in this file reads them.
int InputNotifyFlag1Set() {
    g_input.notifyFlag1 = 1;
    return 0;
}
int InputNotifyFlag1Clear() {
    g_input.notifyFlag1 = 0;
    return 0;
}
int InputNotifyFlag2Set() {
    g_input.notifyFlag2 = 1;
    return 0;
}
int InputNotifyFlag2Clear() {
    g_input.notifyFlag2 = 0;
    return 0;
}

namespace {

// These wrappers fit the input functions to the hook signatures, most of which discard the result.
void HookInputDevicesReacquire() {
    InputDevicesReacquire();
}
void HookVibrationApply() {
    JoypadVibrationApply();
}
void HookJoypadReinit() {
    JoypadReinit();
}
int HookMousePositionGet(int* x, int* y) {
    return MousePositionGet(x, y);
}
void HookMouseInputLogStock(int button, int x, int y) {
    MouseInputLogStock(button, x, y);
}
void HookMouseClickLogStock(int button, int x, int y, int kind, int synthetic) {
    MouseClickLogStock(button, x, y, kind, synthetic);
}
void HookTouchInputAdd(const TOUCH_INPUT_RECORD& record) {
    TOUCH_SAMPLE sample;
    sample.time = uint64_t(record.timeUs);
    // The count is clamped before the loop, so at most kTouchPointsMax points are read from the
    // record. timeUs becomes the sample's time.
    sample.pointCount = std::clamp(record.pointCount, 0, kTouchPointsMax);
    for (int i = 0; i < sample.pointCount; ++i)
        sample.points[i] = {record.points[i].device, record.points[i].id, record.points[i].x, record.points[i].y};
    TouchInputAdd(&sample);
}

}  // namespace

// Because filled entries are skipped, a second call changes nothing.
void InputHooksInstall() {
    // An entry already set (a recording hook of a test) is left in place.
    WINDOW_PART_HOOKS& hooks = WindowPartHooksGet();
    if (!hooks.InputDevicesReacquire) hooks.InputDevicesReacquire = &HookInputDevicesReacquire;
    if (!hooks.JoypadVibrationApply) hooks.JoypadVibrationApply = &HookVibrationApply;
    if (!hooks.JoypadReinit) hooks.JoypadReinit = &HookJoypadReinit;
    if (!hooks.MousePositionGet) hooks.MousePositionGet = &HookMousePositionGet;
    if (!hooks.MouseInputLogStock) hooks.MouseInputLogStock = &HookMouseInputLogStock;
    if (!hooks.MouseClickLogStock) hooks.MouseClickLogStock = &HookMouseClickLogStock;
    if (!hooks.TouchInputAdd) hooks.TouchInputAdd = &HookTouchInputAdd;
    if (!hooks.ImeWanted) hooks.ImeWanted = &ImeWantedGet;
    if (!hooks.ImeRefresh) hooks.ImeRefresh = &ImeActivationRefresh;
}

}  // namespace MxLib
