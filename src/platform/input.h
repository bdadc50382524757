#pragma once
// Input devices: the keyboard and mouse as the system's virtual-key state, the cursor, and
// game pads in two forms, XInput-style controllers (user indices 0 to 3) and plain
// joysticks read as the system joystick service reports them.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

// One reading of an XInput-style controller, as XInput reports it (stick Y up positive).
struct XInputReading {
    uint16_t buttons = 0;  // XInput's button word (0x1000 A, 0x0001 pad up, ...)
    uint8_t leftTrigger = 0;
    uint8_t rightTrigger = 0;
    int16_t leftX = 0, leftY = 0, rightX = 0, rightY = 0;
};

// Capability flags of a joystick, as the joystick service numbers them.
inline constexpr uint32_t kJoystickHasZ = 0x1;
inline constexpr uint32_t kJoystickHasR = 0x2;
inline constexpr uint32_t kJoystickHasU = 0x4;
inline constexpr uint32_t kJoystickHasV = 0x8;
inline constexpr uint32_t kJoystickHasPov = 0x10;
inline constexpr uint32_t kJoystickPovCentred = 0xFFFF;

// One reading of a joystick: axes 0 to 65535 (0x7FFF centred), a button bit set, the
// point-of-view hat in hundredths of a degree (kJoystickPovCentred when centred).
struct JoystickReading {
    uint32_t x = 0x7FFF, y = 0x7FFF, z = 0x7FFF, r = 0x7FFF, u = 0x7FFF, v = 0x7FFF;
    uint32_t buttons = 0;
    uint32_t pov = kJoystickPovCentred;
};

// One reading of the DirectInput mouse: movement since the last reading and the wheel in
// its units (120 a notch), eight buttons with bit 7 down.
struct DirectInputMouseReading {
    int32_t x = 0, y = 0, z = 0;
    uint8_t buttons[8] = {};
};

// One attached DirectInput game controller as the system lists it.
struct DirectInputPadInfo {
    // The product GUID as it lies in memory, like the instance GUID; a HID device's Data1 is
    // product id << 16 | vendor id.
    std::array<uint8_t, 16> productGuid{};
    std::u16string instanceName;
    std::u16string productName;
    // The instance GUID as it lies in memory (Data1, Data2 and Data3 little-endian, then Data4).
    std::array<uint8_t, 16> instanceGuid{};
};

// What opening a DirectInput device reports step by step (written to the caller's log as
// given, line ends included), and, for a game controller, the caller's say on the device once
// its names are read: false gives the device up. Any part may be null.
struct DirectInputOpenSteps {
    void* user = nullptr;
    void (*log)(void* user, const char16_t* text) = nullptr;
    bool (*accept)(void* user, const DirectInputPadInfo& read) = nullptr;
};

// One reading of an opened DirectInput game controller (DIJOYSTATE): axes already in
// -1000 .. 1000 after the device's dead zone, hats in hundredths of a degree, bit 7 down.
struct DirectInputPadReading {
    int32_t x = 0, y = 0, z = 0, rx = 0, ry = 0, rz = 0;
    int32_t slider[2] = {};
    uint32_t pov[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    uint8_t buttons[32] = {};
};

// DirectInput's cooperative level DISCL_BACKGROUND | DISCL_NONEXCLUSIVE.
inline constexpr uint32_t kDirectInputBackgroundShared = 10;

// What making the DirectInput 8 object came to: none was had, one was had but refused its
// Initialize (it is released again), or one is ready.
enum class DirectInputCreation { Refused, InitializeFailed, Ready };

class InputService {
public:
    virtual ~InputService() = default;
    // The keyboard and mouse buttons by Windows virtual-key number, bit 7 down (1 left,
    // 2 right, 4 middle, 5 and 6 the extra buttons); false when it cannot be read.
    virtual bool VirtualKeyState(uint8_t out[256]) = 0;
    // The cursor in screen coordinates.
    virtual bool CursorPosition(int& x, int& y) = 0;
    virtual bool CursorPositionSet(int x, int y) = 0;

    // XInput-style controllers: whether the library that reads them is there at all, the
    // reading of one user index (false when none is connected there), its motors (0 to
    // 65535 each).
    virtual bool XInputAvailable() = 0;
    virtual bool XInputState(int userIndex, XInputReading& out) = 0;
    virtual bool XInputVibrate(int userIndex, uint16_t leftMotor, uint16_t rightMotor) = 0;

    // Joysticks by id from 0: capability flags (false when there is no joystick with this
    // id) and a reading.
    virtual bool JoystickCaps(int id, uint32_t& caps) = 0;
    virtual bool JoystickState(int id, JoystickReading& out) = 0;

    // DirectInput 8, where the system has it (the defaults answer as a system without it).
    // Create makes the object through COM on a thread whose apartment is entered; the keyboard and mouse open in the
    // background, non-exclusive mode for the window given; reads re-acquire a lost device once. Release ends all.
    virtual DirectInputCreation DirectInputCreate() { return DirectInputCreation::Refused; }
    virtual bool DirectInputMouseOpen(uintptr_t /*window*/) { return false; }
    virtual bool DirectInputKeyboardOpen(uintptr_t /*window*/, const DirectInputOpenSteps* /*steps*/) { return false; }
    // The attached game controllers; -1 when they cannot be listed.
    virtual int DirectInputGameControllerCount() { return -1; }
    // The keyboard by DirectInput key code (scan code), bit 7 down; a read clears the
    // keyboard's notification.
    virtual bool DirectInputKeyboardState(uint8_t /*out*/[256]) { return false; }
    // Whether the keyboard's notification event tells of new data since its last read; a
    // device without an event has none to tell.
    virtual bool DirectInputKeyboardSignalled() { return false; }
    virtual bool DirectInputMouseState(DirectInputMouseReading& /*out*/) { return false; }
    // Game controllers. List enumerates the attached ones (-1 when they cannot be listed) and
    // keeps them for Open, which opens entry `listed` for the window, with the axes in
    // -1000 .. 1000, the dead zone given (1/10000 of the range) and both motors' effects;
    // it returns a handle, or -1 when the device cannot be used or is not accepted.
    virtual int DirectInputPadsList(std::vector<DirectInputPadInfo>& /*out*/) { return -1; }
    // Whether the product is an XInput controller that the system also offers to DirectInput.
    virtual bool DirectInputPadIsXInputDevice(uint32_t /*product*/) { return false; }
    virtual int DirectInputPadOpen(int /*listed*/, uintptr_t /*window*/, int32_t /*deadZone*/,
                                   const DirectInputOpenSteps* /*steps*/) {
        return -1;
    }
    // One read (Poll, then the device state); false when the device does not give it, lost or
    // unplugged. Nothing is taken back here: the caller decides. A read clears the
    // controller's notification.
    virtual bool DirectInputPadState(int /*handle*/, DirectInputPadReading& /*out*/) { return false; }
    // Takes a controller back in its present cooperative level; false when refused.
    virtual bool DirectInputPadAcquire(int /*handle*/) { return false; }
    // Sets a controller's cooperative level (DISCL_ flags, as kDirectInputBackgroundShared) for
    // the window; false when refused.
    virtual bool DirectInputPadCooperativeLevelSet(int /*handle*/, uintptr_t /*window*/, uint32_t /*level*/) {
        return false;
    }
    // Whether the controller's notification event tells of new data since its last read.
    virtual bool DirectInputPadSignalled(int /*handle*/) { return false; }
    // Takes a controller back after the window's activation changed: exclusively while the
    // window is active, shared otherwise or when that is refused.
    virtual void DirectInputPadReacquire(int /*handle*/, uintptr_t /*window*/, bool /*active*/) {}
    virtual void DirectInputPadDeadZoneSet(int /*handle*/, int32_t /*deadZone*/) {}
    // Motor 0 (constant force) or 1 (sine) at a magnitude 0 .. 10000: start it playing, or
    // stop it; false when the pad has no effect for that motor.
    virtual bool DirectInputPadMotor(int /*handle*/, int /*motor*/, int32_t /*magnitude*/, bool /*play*/) {
        return false;
    }
    virtual void DirectInputPadsRelease() {}
    // Takes the keyboard back after the window was activated.
    virtual void DirectInputReacquire() {}
    virtual void DirectInputRelease() {}
};

// This target's own input devices; the object lives for the process.
InputService* NativeInput();

}  // namespace Platform
