#pragma once
// Headless input devices: a key state, a cursor and pads that the test sets. The headless
// window also feeds its scripted key and mouse events in, so a scripted key press shows in
// the key state once the window has delivered it, as on a real system.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/input.h"
#include "platform/window.h"

namespace Platform {

class HeadlessInput final : public InputService {
public:
    bool VirtualKeyState(uint8_t out[256]) override;
    bool CursorPosition(int& x, int& y) override;
    bool CursorPositionSet(int x, int y) override;
    bool XInputAvailable() override { return xinputAvailable_; }
    bool XInputState(int userIndex, XInputReading& out) override;
    bool XInputVibrate(int userIndex, uint16_t leftMotor, uint16_t rightMotor) override;
    bool JoystickCaps(int id, uint32_t& caps) override;
    bool JoystickState(int id, JoystickReading& out) override;

    // Virtual keys (mouse buttons are virtual keys 1, 2, 4, 5 and 6).
    void SetKey(int virtualKey, bool down);
    void ReleaseAll() { keys_.fill(0); }
    void SetCursor(int x, int y) {
        cursorX_ = x;
        cursorY_ = y;
    }
    void RefuseKeyState(bool refuse) { refuseKeys_ = refuse; }
    // A window event taken by the application: keys and buttons go down and up, the cursor
    // follows the mouse (client coordinates plus the client origin).
    void Observe(const WindowEvent& event, int clientLeft, int clientTop);

    void SetXInputAvailable(bool available) { xinputAvailable_ = available; }
    // Connects (or with connected false, unplugs) the controller at a user index 0 to 3.
    void SetXInput(int userIndex, bool connected, const XInputReading& reading = {});
    // Joysticks are numbered in the order they are added.
    int AddJoystick(uint32_t caps);
    void SetJoystick(int id, const JoystickReading& reading);
    // Makes reads of a joystick fail (unplugged) until reset.
    void FailJoystick(int id, bool fail);
    void RemoveJoysticks() { joysticks_.clear(); }

    struct Vibration {
        int userIndex;
        uint16_t left;
        uint16_t right;
    };
    const std::vector<Vibration>& Vibrations() const { return vibrations_; }
    int XInputReads() const { return xinputReads_; }
    int JoystickReads() const { return joystickReads_; }
    int KeyStateReads() const { return keyReads_; }

private:
    struct Joystick {
        uint32_t caps = 0;
        JoystickReading reading;
        bool fail = false;
    };
    std::array<uint8_t, 256> keys_{};
    bool refuseKeys_ = false;
    int cursorX_ = 0, cursorY_ = 0;
    bool xinputAvailable_ = true;
    std::array<bool, 4> xinputConnected_{};
    std::array<XInputReading, 4> xinput_{};
    std::vector<Joystick> joysticks_;
    std::vector<Vibration> vibrations_;
    int xinputReads_ = 0;
    int joystickReads_ = 0;
    int keyReads_ = 0;
};

}  // namespace Platform
