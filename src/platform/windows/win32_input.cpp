// Input devices on Windows: the Win32 key state and cursor, XInput controllers through the
// first XInput library that loads, and the system joystick service (winmm), both loaded by
// name so the program imports neither.
#include "platform/windows/native.h"

#include <cstring>

#include "platform/input.h"
#include "platform/windows/win32_dinput.h"

namespace Platform::Native {

namespace {

// The records as the two libraries lay them out.
struct XInputGamepadRecord {
    WORD wButtons;
    BYTE bLeftTrigger;
    BYTE bRightTrigger;
    SHORT sThumbLX, sThumbLY, sThumbRX, sThumbRY;
};
// dwPacketNumber is filled in but not passed on; only the Gamepad part reaches XInputReading.
struct XInputStateRecord {
    DWORD dwPacketNumber;
    XInputGamepadRecord Gamepad;
};
struct XInputVibrationRecord {
    WORD wLeftMotorSpeed;
    WORD wRightMotorSpeed;
};
struct JoyInfoExRecord {
    DWORD dwSize, dwFlags, dwXpos, dwYpos, dwZpos, dwRpos, dwUpos, dwVpos, dwButtons, dwButtonNumber, dwPOV,
        dwReserved1, dwReserved2;
};
// Thirteen DWORDs of 4 bytes each make 52, the size JoystickState writes into dwSize.
static_assert(sizeof(JoyInfoExRecord) == 52);
// JOYCAPSW is 728 bytes; only wCaps is read, at its offset.
constexpr size_t kJoyCapsBytes = 728;
// wMid, wPid, szPname[32], six X/Y/Z limits, wNumButtons, two periods, six R/U/V limits.
constexpr size_t kJoyCapsCapsOffset = 2 + 2 + 32 * 2 + 6 * 4 + 3 * 4 + 6 * 4;
// Passed as dwFlags to ask joyGetPosEx for every field of the record.
constexpr DWORD kJoyReturnAll = 0xFF;

using XInputGetStateFn = DWORD(WINAPI*)(DWORD, XInputStateRecord*);
using XInputSetStateFn = DWORD(WINAPI*)(DWORD, XInputVibrationRecord*);
using JoyGetDevCapsFn = UINT(WINAPI*)(UINT_PTR, void*, UINT);
using JoyGetPosExFn = UINT(WINAPI*)(UINT, JoyInfoExRecord*);

// Turns an export into a typed pointer. A null module gives null, so callers need only test the
// pointer. The detour through void* converts the function pointer type that GetProcAddress
// returns.
template <typename Fn>
Fn Entry(HMODULE module, const char* name) {
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

class Win32Input final : public InputService {
public:
    // Fills all 256 virtual-key entries; a nonzero result from GetKeyboardState means success.
    bool VirtualKeyState(uint8_t out[256]) override { return GetKeyboardState(out) != 0; }

    bool CursorPosition(int& x, int& y) override {
        POINT p{};
        if (!GetCursorPos(&p)) return false;
        x = p.x;
        y = p.y;
        return true;
    }

    bool CursorPositionSet(int x, int y) override { return SetCursorPos(x, y) != 0; }

    bool XInputAvailable() override {
        // The library is loaded on the first XInput call of any kind, and only once.
        LoadXInput();
        return getState_ != nullptr;
    }

    bool XInputState(int userIndex, XInputReading& out) override {
        LoadXInput();
        // XInput serves user slots 0 to 3. Any other index, or a missing library, fails before the
        // call.
        if (!getState_ || userIndex < 0 || userIndex > 3) return false;
        XInputStateRecord state{};
        // A nonzero code, such as for a slot with no controller, fails and leaves out as it was.
        if (getState_(DWORD(userIndex), &state) != ERROR_SUCCESS) return false;
        out.buttons = state.Gamepad.wButtons;
        out.leftTrigger = state.Gamepad.bLeftTrigger;
        out.rightTrigger = state.Gamepad.bRightTrigger;
        out.leftX = state.Gamepad.sThumbLX;
        out.leftY = state.Gamepad.sThumbLY;
        out.rightX = state.Gamepad.sThumbRX;
        out.rightY = state.Gamepad.sThumbRY;
        return true;
    }

    bool XInputVibrate(int userIndex, uint16_t leftMotor, uint16_t rightMotor) override {
        LoadXInput();
        if (!setState_ || userIndex < 0 || userIndex > 3) return false;
        // Each motor's speed runs from 0 to 65535, and 0 on both stops the vibration.
        XInputVibrationRecord vibration{leftMotor, rightMotor};
        return setState_(DWORD(userIndex), &vibration) == ERROR_SUCCESS;
    }

    // Reads JOYCAPSW into a zeroed buffer of its full size and copies wCaps out at byte 128
    // (2+2+64+24+12+24). memcpy is used because the byte buffer gives no alignment for a UINT.
    bool JoystickCaps(int id, uint32_t& caps) override {
        LoadWinmm();
        if (!getDevCaps_ || id < 0) return false;
        unsigned char record[kJoyCapsBytes] = {};
        // A nonzero MMRESULT fails and leaves caps unchanged.
        if (getDevCaps_(UINT_PTR(id), record, UINT(sizeof record)) != 0) return false;
        UINT value = 0;
        std::memcpy(&value, record + kJoyCapsCapsOffset, sizeof value);
        caps = value;
        return true;
    }

    bool JoystickState(int id, JoystickReading& out) override {
        LoadWinmm();
        if (!getPosEx_ || id < 0) return false;
        JoyInfoExRecord info{};
        info.dwSize = sizeof info;
        info.dwFlags = kJoyReturnAll;
        // Positions and buttons reach out only when joyGetPosEx returns 0.
        if (getPosEx_(UINT(id), &info) != 0) return false;
        out.x = info.dwXpos;
        out.y = info.dwYpos;
        out.z = info.dwZpos;
        out.r = info.dwRpos;
        out.u = info.dwUpos;
        out.v = info.dwVpos;
        out.buttons = info.dwButtons;
        out.pov = info.dwPOV;
        return true;
    }

    // Every DirectInput call forwards to directInput_, whose destructor calls its Release.
    DirectInputCreation DirectInputCreate() override { return directInput_.Create(); }
    bool DirectInputMouseOpen(uintptr_t window) override { return directInput_.MouseOpen(window); }
    bool DirectInputKeyboardOpen(uintptr_t window, const DirectInputOpenSteps* steps) override {
        return directInput_.KeyboardOpen(window, steps);
    }
    int DirectInputGameControllerCount() override { return directInput_.GameControllerCount(); }
    bool DirectInputKeyboardState(uint8_t out[256]) override { return directInput_.KeyboardState(out); }
    bool DirectInputKeyboardSignalled() override { return directInput_.KeyboardSignalled(); }
    bool DirectInputMouseState(DirectInputMouseReading& out) override { return directInput_.MouseState(out); }
    int DirectInputPadsList(std::vector<DirectInputPadInfo>& out) override { return directInput_.PadsList(out); }
    bool DirectInputPadIsXInputDevice(uint32_t product) override { return directInput_.PadIsXInputDevice(product); }
    int DirectInputPadOpen(int listed, uintptr_t window, int32_t deadZone, const DirectInputOpenSteps* steps) override {
        return directInput_.PadOpen(listed, window, deadZone, steps);
    }
    bool DirectInputPadState(int handle, DirectInputPadReading& out) override {
        return directInput_.PadState(handle, out);
    }
    bool DirectInputPadAcquire(int handle) override { return directInput_.PadAcquire(handle); }
    bool DirectInputPadCooperativeLevelSet(int handle, uintptr_t window, uint32_t level) override {
        return directInput_.PadCooperativeLevelSet(handle, window, level);
    }
    bool DirectInputPadSignalled(int handle) override { return directInput_.PadSignalled(handle); }
    void DirectInputPadReacquire(int handle, uintptr_t window, bool active) override {
        directInput_.PadReacquire(handle, window, active);
    }
    void DirectInputPadDeadZoneSet(int handle, int32_t deadZone) override {
        directInput_.PadDeadZoneSet(handle, deadZone);
    }
    bool DirectInputPadMotor(int handle, int motor, int32_t magnitude, bool play) override {
        return directInput_.PadMotor(handle, motor, magnitude, play);
    }
    void DirectInputPadsRelease() override { directInput_.PadsRelease(); }
    void DirectInputReacquire() override { directInput_.Reacquire(); }
    void DirectInputRelease() override { directInput_.Release(); }

private:
    void LoadXInput() {
        if (xinputTried_) return;
        // Set before loading, so a failed load is never tried again, and XInputAvailable keeps
        // returning false.
        xinputTried_ = true;
        // The loop stops at the first library that loads. When none loads, xinput_ stays null, and
        // both entries below resolve to null.
        for (const char* name : {"xinput1_4.dll", "xinput1_3.dll", "xinput9_1_0.dll"}) {
            xinput_ = LoadLibraryA(name);
            if (xinput_) break;
        }
        getState_ = Entry<XInputGetStateFn>(xinput_, "XInputGetState");
        setState_ = Entry<XInputSetStateFn>(xinput_, "XInputSetState");
    }

    void LoadWinmm() {
        if (winmmTried_) return;
        // A single attempt: without winmm.dll, both joystick entries stay null and the joystick
        // calls return false.
        winmmTried_ = true;
        winmm_ = LoadLibraryA("winmm.dll");
        // The wide caps entry matches the 728-byte JOYCAPSW layout that JoystickCaps reads.
        getDevCaps_ = Entry<JoyGetDevCapsFn>(winmm_, "joyGetDevCapsW");
        getPosEx_ = Entry<JoyGetPosExFn>(winmm_, "joyGetPosEx");
    }

    bool xinputTried_ = false;
    HMODULE xinput_ = nullptr;
    XInputGetStateFn getState_ = nullptr;
    XInputSetStateFn setState_ = nullptr;
    bool winmmTried_ = false;
    HMODULE winmm_ = nullptr;
    JoyGetDevCapsFn getDevCaps_ = nullptr;
    JoyGetPosExFn getPosEx_ = nullptr;
    Win32DirectInput directInput_;
};

}  // namespace

}  // namespace Platform::Native

namespace Platform {

// One input service for the program, built on the first call, so XInput and winmm are each loaded
// at most once.
InputService* NativeInput() {
    static Native::Win32Input input;
    return &input;
}

}  // namespace Platform
