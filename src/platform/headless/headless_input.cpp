/*
 * Fakes keyboard, cursor, XInput pads and joysticks with state that a test sets directly or that
 * HeadlessWindow feeds in through Observe as events are taken. Keys are indexed 0 to 255 and
 * VirtualKeyState reads them as a whole table. Pads occupy slots 0 to 3, and joysticks are
 * numbered in the order AddJoystick adds them. Read counters let tests check how often each source
 * was polled.
 */
#include <cstring>

#include "platform/headless_input.h"

// alloc-ok-file: the headless services serve the tests: what they keep is what a test scripted, played or drew

namespace Platform {

bool HeadlessInput::VirtualKeyState(uint8_t out[256]) {
    ++keyReads_;
    if (refuseKeys_) return false;
    std::memcpy(out, keys_.data(), keys_.size());
    return true;
}

bool HeadlessInput::CursorPosition(int& x, int& y) {
    x = cursorX_;
    y = cursorY_;
    return true;
}

bool HeadlessInput::CursorPositionSet(int x, int y) {
    SetCursor(x, y);
    return true;
}

void HeadlessInput::SetKey(int virtualKey, bool down) {
    if (virtualKey < 0 || virtualKey > 255) return;
    // The high bit marks a key as down; releasing it clears the whole byte.
    keys_[size_t(virtualKey)] = down ? 0x80 : 0;
}

void HeadlessInput::Observe(const WindowEvent& event, int clientLeft, int clientTop) {
    using Type = WindowEvent::Type;
    switch (event.type) {
        case Type::KeyDown:
        case Type::KeyUp: SetKey(event.key, event.type == Type::KeyDown); break;
        case Type::MouseDown:
        case Type::MouseUp:
        case Type::MouseMove:
            // Event positions are client-relative, so adding the client origin gives the desktop
            // position kept as the cursor.
            SetCursor(clientLeft + event.x, clientTop + event.y);
            // Button codes double as key indices, so a mouse press shows up as a down key in
            // VirtualKeyState.
            if (event.type != Type::MouseMove) SetKey(event.button, event.type == Type::MouseDown);
            break;
        default: break;
    }
}

bool HeadlessInput::XInputState(int userIndex, XInputReading& out) {
    ++xinputReads_;
    // Reads fail for indices outside 0 to 3 and for slots not marked as connected.
    if (!xinputAvailable_ || userIndex < 0 || userIndex > 3 || !xinputConnected_[size_t(userIndex)]) return false;
    out = xinput_[size_t(userIndex)];
    return true;
}

bool HeadlessInput::XInputVibrate(int userIndex, uint16_t leftMotor, uint16_t rightMotor) {
    if (!xinputAvailable_ || userIndex < 0 || userIndex > 3 || !xinputConnected_[size_t(userIndex)]) return false;
    vibrations_.push_back({userIndex, leftMotor, rightMotor});
    return true;
}

void HeadlessInput::SetXInput(int userIndex, bool connected, const XInputReading& reading) {
    if (userIndex < 0 || userIndex > 3) return;
    xinputConnected_[size_t(userIndex)] = connected;
    xinput_[size_t(userIndex)] = reading;
}

int HeadlessInput::AddJoystick(uint32_t caps) {
    Joystick joystick;
    joystick.caps = caps;
    joysticks_.push_back(joystick);
    // Returns the new joystick's id, which is its index in the order added; the first one is 0.
    return int(joysticks_.size()) - 1;
}

void HeadlessInput::SetJoystick(int id, const JoystickReading& reading) {
    if (id >= 0 && size_t(id) < joysticks_.size()) joysticks_[size_t(id)].reading = reading;
}

void HeadlessInput::FailJoystick(int id, bool fail) {
    if (id >= 0 && size_t(id) < joysticks_.size()) joysticks_[size_t(id)].fail = fail;
}

bool HeadlessInput::JoystickCaps(int id, uint32_t& caps) {
    if (id < 0 || size_t(id) >= joysticks_.size()) return false;
    caps = joysticks_[size_t(id)].caps;
    return true;
}

bool HeadlessInput::JoystickState(int id, JoystickReading& out) {
    ++joystickReads_;
    if (id < 0 || size_t(id) >= joysticks_.size() || joysticks_[size_t(id)].fail) return false;
    out = joysticks_[size_t(id)].reading;
    return true;
}

}  // namespace Platform
