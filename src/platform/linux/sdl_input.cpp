// Input devices over SDL2: the keyboard and mouse state in Windows' virtual-key numbering,
// SDL game controllers in place of XInput controllers, other joysticks in place of the
// system joystick service.
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/input.h"
#include "platform/linux/sdl_virtual_keys.h"

// alloc-ok-file: the lists of the system's pads

namespace Platform::Native {

namespace {

// At most this many game controllers are opened as controllers; a fifth one, like any device SDL
// cannot map, is opened as a plain joystick in Refresh.
constexpr int kXInputSlots = 4;

// SDL axes run -32768..32767; the joystick service's run 0..65535.
uint32_t JoystickAxis(SDL_Joystick* joystick, int axis) {
    // An axis the joystick lacks reads 0x7FFF.
    if (axis >= SDL_JoystickNumAxes(joystick)) return 0x7FFF;
    // Shifting by 32768 maps -32768 to 0, 0 to 32768 and 32767 to 65535.
    return uint32_t(int(SDL_JoystickGetAxis(joystick, axis)) + 32768);
}

uint32_t PovOfHat(Uint8 hat) {
    // Hat positions become hundredths of a degree clockwise from up (right is 9000, 90 degrees);
    // centred or any other value gives kJoystickPovCentred.
    switch (hat) {
        case SDL_HAT_UP: return 0;
        case SDL_HAT_RIGHTUP: return 4500;
        case SDL_HAT_RIGHT: return 9000;
        case SDL_HAT_RIGHTDOWN: return 13500;
        case SDL_HAT_DOWN: return 18000;
        case SDL_HAT_LEFTDOWN: return 22500;
        case SDL_HAT_LEFT: return 27000;
        case SDL_HAT_LEFTUP: return 31500;
        default: return kJoystickPovCentred;
    }
}

uint8_t Trigger(SDL_GameController* controller, SDL_GameControllerAxis axis) {
    const int value = SDL_GameControllerGetAxis(controller, axis);  // 0..32767
    // The clamp keeps a negative reading at 0; 32767 gives 255 and 16384 gives 16384*255/32767 =
    // 127.
    return uint8_t(std::clamp(value, 0, 32767) * 255 / 32767);
}

// SDL's stick Y grows downward; XInput's upward.
int16_t Flipped(int16_t value) {
    // -32768 has no positive int16 counterpart, so it becomes 32767; any other value is negated,
    // 100 giving -100.
    return int16_t(value == -32768 ? 32767 : -value);
}

class SdlInput final : public InputService {
public:
    ~SdlInput() override { CloseAll(); }

    bool VirtualKeyState(uint8_t out[256]) override {
        // Cleared first, so a false return leaves every key up.
        std::memset(out, 0, 256);
        // Keyboard state needs the video subsystem; it is not started here.
        if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
        // Pumping events brings SDL's keyboard and mouse state up to date before they are read.
        SDL_PumpEvents();
        int count = 0;
        const Uint8* keys = SDL_GetKeyboardState(&count);
        if (!keys) return false;
        for (int code = 0; code < count; ++code) {
            if (!keys[code]) continue;
            const int vk = SdlVirtualKeyOf(SDL_Scancode(code));
            // 0x80 marks a key down; scancodes with no key number below 256 are dropped.
            if (vk > 0 && vk < 256) out[vk] = 0x80;
        }
        // Windows keeps both the sided and the plain modifier keys.
        if (out[0xA0] | out[0xA1]) out[0x10] = 0x80;
        if (out[0xA2] | out[0xA3]) out[0x11] = 0x80;
        if (out[0xA4] | out[0xA5]) out[0x12] = 0x80;
        const Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
        // Mouse buttons take the Windows key numbers 1, 2, 4, 5 and 6: left, right, middle, and
        // the two extra buttons.
        if (buttons & SDL_BUTTON_LMASK) out[1] = 0x80;
        if (buttons & SDL_BUTTON_RMASK) out[2] = 0x80;
        if (buttons & SDL_BUTTON_MMASK) out[4] = 0x80;
        if (buttons & SDL_BUTTON_X1MASK) out[5] = 0x80;
        if (buttons & SDL_BUTTON_X2MASK) out[6] = 0x80;
        return true;
    }

    bool CursorPosition(int& x, int& y) override {
        if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
        // Desktop coordinates, not the window's.
        SDL_GetGlobalMouseState(&x, &y);
        return true;
    }

    bool CursorPositionSet(int x, int y) override {
        if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
        return SDL_WarpMouseGlobal(x, y) == 0;
    }

    // True once the subsystems start, whether or not a controller is attached.
    bool XInputAvailable() override { return Start(); }

    bool XInputState(int userIndex, XInputReading& out) override {
        if (userIndex < 0 || userIndex >= kXInputSlots || !Start()) return false;
        // Slot numbers follow the order of game controllers in SDL's device list.
        Refresh();
        if (size_t(userIndex) >= controllers_.size()) return false;
        SDL_GameController* c = controllers_[size_t(userIndex)];
        // A controller unplugged since the last Refresh reads as absent.
        if (!SDL_GameControllerGetAttached(c)) return false;
        static constexpr struct {
            SDL_GameControllerButton button;
            uint16_t mask;
        } kButtons[] = {
            {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x0001},
            {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x0002},
            {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x0004},
            {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x0008},
            {SDL_CONTROLLER_BUTTON_START, 0x0010},
            {SDL_CONTROLLER_BUTTON_BACK, 0x0020},
            {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0x0040},
            {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0x0080},
            {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x0100},
            {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x0200},
            {SDL_CONTROLLER_BUTTON_A, 0x1000},
            {SDL_CONTROLLER_BUTTON_B, 0x2000},
            {SDL_CONTROLLER_BUTTON_X, 0x4000},
            {SDL_CONTROLLER_BUTTON_Y, 0x8000},
        };
        // Reset so button bits build from zero and nothing from an earlier reading survives.
        out = {};
        for (const auto& b : kButtons)
            if (SDL_GameControllerGetButton(c, b.button)) out.buttons = uint16_t(out.buttons | b.mask);
        out.leftTrigger = Trigger(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
        out.rightTrigger = Trigger(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
        out.leftX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
        out.leftY = Flipped(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
        out.rightX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
        out.rightY = Flipped(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
        return true;
    }

    bool XInputVibrate(int userIndex, uint16_t leftMotor, uint16_t rightMotor) override {
        // Neither starts nor refreshes: it uses the controllers as last opened, so an index past
        // them fails.
        if (userIndex < 0 || size_t(userIndex) >= controllers_.size()) return false;
        // Renewed by the layer at least once a second while it runs.
        return SDL_GameControllerRumble(controllers_[size_t(userIndex)], leftMotor, rightMotor, 2000) == 0;
    }

    bool JoystickCaps(int id, uint32_t& caps) override {
        if (!Start()) return false;
        Refresh();
        // `id` indexes only the devices opened as joysticks, not the game controllers.
        if (id < 0 || size_t(id) >= joysticks_.size()) return false;
        SDL_Joystick* j = joysticks_[size_t(id)];
        const int axes = SDL_JoystickNumAxes(j);
        caps = 0;
        // Each axis past X and Y adds one capability in turn: 4 axes give Z and R, 6 give Z, R, U
        // and V.
        if (axes > 2) caps |= kJoystickHasZ;
        if (axes > 3) caps |= kJoystickHasR;
        if (axes > 4) caps |= kJoystickHasU;
        if (axes > 5) caps |= kJoystickHasV;
        if (SDL_JoystickNumHats(j) > 0) caps |= kJoystickHasPov;
        return true;
    }

    bool JoystickState(int id, JoystickReading& out) override {
        // Neither starts nor refreshes, so the joysticks must already be opened by an earlier
        // JoystickCaps or XInputState call.
        if (id < 0 || size_t(id) >= joysticks_.size()) return false;
        SDL_JoystickUpdate();
        SDL_Joystick* j = joysticks_[size_t(id)];
        if (!SDL_JoystickGetAttached(j)) return false;
        out = {};
        out.x = JoystickAxis(j, 0);
        out.y = JoystickAxis(j, 1);
        out.z = JoystickAxis(j, 2);
        out.r = JoystickAxis(j, 3);
        out.u = JoystickAxis(j, 4);
        out.v = JoystickAxis(j, 5);
        // The buttons field holds 32 bits; buttons past the 32nd are not read.
        const int buttons = std::min(SDL_JoystickNumButtons(j), 32);
        for (int b = 0; b < buttons; ++b)
            if (SDL_JoystickGetButton(j, b)) out.buttons |= 1u << b;
        // Only the first hat is reported.
        if (SDL_JoystickNumHats(j) > 0) out.pov = PovOfHat(SDL_JoystickGetHat(j, 0));
        return true;
    }

private:
    // A failed start is remembered and never retried.
    bool Start() {
        if (started_) return true;
        if (failed_) return false;
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK) != 0) {
            failed_ = true;
            return false;
        }
        started_ = true;
        return true;
    }

    // The devices open now: game controllers first, then the joysticks SDL cannot map.
    // They are opened again only when the attached set changed.
    void Refresh() {
        SDL_JoystickUpdate();
        const int count = SDL_NumJoysticks();
        std::vector<SDL_JoystickID> ids;
        // Instance ids in device order; they change when a device is replugged.
        for (int i = 0; i < count; ++i) ids.push_back(SDL_JoystickGetDeviceInstanceID(i));
        // An unchanged list, order included, keeps the open handles.
        if (ids == openIds_) return;
        // Any change closes everything and reopens, so slots and joystick ids may shift.
        CloseAll();
        openIds_ = ids;
        for (int i = 0; i < count; ++i) {
            // Once four controllers are open, further game controllers take the joystick branch.
            if (SDL_IsGameController(i) && controllers_.size() < size_t(kXInputSlots)) {
                if (SDL_GameController* c = SDL_GameControllerOpen(i)) controllers_.push_back(c);
            } else if (SDL_Joystick* j = SDL_JoystickOpen(i)) {
                joysticks_.push_back(j);
            }
        }
    }

    void CloseAll() {
        for (SDL_GameController* c : controllers_) SDL_GameControllerClose(c);
        for (SDL_Joystick* j : joysticks_) SDL_JoystickClose(j);
        controllers_.clear();
        joysticks_.clear();
        // Clearing the ids makes the next Refresh reopen everything.
        openIds_.clear();
    }

    bool started_ = false;
    bool failed_ = false;
    std::vector<SDL_JoystickID> openIds_;
    std::vector<SDL_GameController*> controllers_;
    std::vector<SDL_Joystick*> joysticks_;
};

}  // namespace

}  // namespace Platform::Native

namespace Platform {

InputService* NativeInput() {
    // One instance for the process; its destructor closes the devices at exit.
    static Native::SdlInput input;
    return &input;
}

}  // namespace Platform
