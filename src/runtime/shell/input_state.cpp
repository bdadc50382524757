/*
 * Polls the keyboard, the first joypad, the mouse and the window once per frame into the global
 * InputState, then works out pressed, latched, direction-code and repeat forms by comparing with
 * what the previous poll left in g_inputPoll. PollInputFor reads the raw devices first. It then
 * either reads the live actions and hands their eight-bit mask to the replay link's recorder, or
 * takes directions and actions from the link's player. The derive steps run after either path, so
 * played frames get pressed and repeat forms in the same way as live ones. Simulated input set
 * between polls is merged during a full poll and cleared at its end.
 */
#include "runtime/shell/input_state.h"

#include <algorithm>
#include <cmath>

#include "mxlib/core/library.h"
#include "mxlib/core/window_state.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/global_objects.h"

namespace {

// The state at start-up: every switch on, nothing simulated, the hat centred.
Game_InputState InputStateInitial() {
    Game_InputState s;
    s.keyEnabled.fill(true);
    s.inputEnabled.fill(true);
    s.playerInputEnabled.fill(true);
    // Every hat entry starts centred, so the hat reads as untouched until a pad is polled.
    for (uint32_t& pov : s.padState.POV) pov = MxLib::kPovCentred;
    return s;
}

}  // namespace

Game_InputState InputState = InputStateInitial();
// Each hook of the link is tested before it is called, so a link with no hooks leaves polling
// unrecorded and never plays back.
Game_InputReplayLink InputReplayLink;

namespace {

// Every joypad call here reads pad 1 only.
constexpr int kInputPad1 = 1;
// Bits of padButtons: 7 and 8 feed the triggers of a pad read without XInput; 11 and 12 are set
// from XInput triggers.
constexpr uint32_t kPadButton7Bit = 0x400;
constexpr uint32_t kPadButton8Bit = 0x800;
constexpr uint32_t kPadButton11Bit = 0x4000;
constexpr uint32_t kPadButton12Bit = 0x8000;

// What the poll remembers of the previous poll for its pressed forms.
struct InputPollMemory {
    // The dead zone is set once, on the first poll.
    bool firstPollDone = false;
    bool up = false, down = false, left = false, right = false;
    bool ctrl = false, shift = false, alt = false, print = false, enter = false, windowsKey = false;
    bool escape = false;
    bool decideLive = false, cancelLive = false, subLive = false, button11Live = false;
    bool decideHeld = false, cancelHeld = false, subHeld = false, button11Held = false;
    std::array<bool, 11> functionKeys{};  // F2 to F12
    int32_t dir8 = 0;
    // Polls that the same non-zero dir8 has lasted since it last changed.
    int32_t repeatCount = 0;
    // Whether the window was active one and two polls back; the wheel needs both.
    bool activeBefore = false, activeTwoBefore = false;
};
// Survives ResetInputState; only ForgetInputPollMemoryForTesting clears it.
InputPollMemory g_inputPoll;

bool InputKeyAt(const std::array<bool, 256>& keys, int32_t index) {
    // The bounds test makes an unset or out-of-range key code read as not held instead of indexing
    // outside the array.
    return index >= 0 && index < 256 && keys[size_t(index)];
}

// The configured key of an action, looked up at its code less 100.
bool InputConfiguredKey(const Game_InputState& s, int action) {
    // A configured code of 128 reads keys[28]; a code below 100 gives a negative index and reads
    // as not held.
    return InputKeyAt(s.keys, SystemState.keyConfig.keyConfigKeys[size_t(action)] - 100);
}
bool InputConfiguredButtons(const Game_InputState& s, int action) {
    // True when any of the action's configured buttons is down.
    return (s.padButtons & uint32_t(SystemState.keyConfig.keyConfigPadButtons[size_t(action)])) != 0;
}

bool InputRepeatTime(int32_t count, int32_t first, int32_t interval) {
    // True on the poll where count reaches first, then every interval polls after it: with first 3
    // and interval 2, counts 3, 5 and 7 fire, while 4 and counts below 3 do not.
    return count == first || (count > first && (count - first) % interval == 0);
}

void InputReadPad(Game_InputState& s, bool active) {
    // Buttons are cleared on every poll; an inactive window or a disabled pad gives no buttons and
    // a zeroed state with the hat centred.
    s.padButtons = 0;
    if (active && s.padEnabled) {
        s.padButtons = uint32_t(MxLib::JoypadButtonsGet(kInputPad1));
        MxLib::JoypadStateGet(kInputPad1, &s.padState);
        MxLib::JoypadXInputStateGet(kInputPad1, &s.padXInputState);
        if (MxLib::JoypadIsXInput(kInputPad1) == 1) {
            // An XInput trigger pressed to 10 or more also counts as button 11 (left) or 12
            // (right).
            if (s.padXInputState.LeftTrigger >= 10) s.padButtons |= kPadButton11Bit;
            if (s.padXInputState.RightTrigger >= 10) s.padButtons |= kPadButton12Bit;
        }
        MxLib::JoypadStateGet(kInputPad1, &s.padState);
        // A centred reading restores the trust in the hat that StartFramePolling may have
        // withdrawn.
        if (s.padState.POV[0] == MxLib::kPovCentred) s.hatTrusted = true;
    } else {
        s.padState = {};
        s.padState.POV[0] = MxLib::kPovCentred;
    }
}

void InputReadKeys(Game_InputState& s, bool active) {
    // previousKeys keeps the last poll's keys before they are overwritten.
    s.previousKeys = s.keys;
    uint8_t read[256] = {};
    MxLib::KeyboardStateGetAll(read);
    for (size_t i = 0; i < 256; ++i) {
        s.rawKeys[i] = read[i] != 0;
        // rawKeys always holds the device reading; keys holds it only while the window is active.
        s.keys[i] = active && s.rawKeys[i];
    }
}

// A trigger of a pad read without XInput, under the standard layout.
int32_t InputStandardTrigger(int type, bool down, int32_t axis) {
    // A released button gives 0. Types 6 to 9 give a full 1000. Types 3 to 5 map the axis onto
    // half the range, so axis 200 gives 600. Other types pass the axis through, or give 1000 when
    // it reads 0.
    if (!down) return 0;
    if (type >= 6 && type <= 9) return 1000;
    if (type >= 3 && type <= 5) return (axis + 1000) / 2;
    return axis == 0 ? 1000 : axis;
}

void InputReadSticks(Game_InputState& s, bool active) {
    if (!(active && s.padEnabled)) {
        // Sticks are zeroed, and -1 in a trigger means there is no reading.
        s.stickLeftX = s.stickLeftY = s.stickRightX = s.stickRightY = s.axisZ = 0;
        s.triggerLeft = s.triggerRight = -1;
        return;
    }
    MxLib::JOYPAD_STATE pad{};
    MxLib::JoypadStateGet(kInputPad1, &pad);
    s.stickLeftX = pad.X;
    s.stickLeftY = pad.Y;
    s.stickRightX = pad.Rx;
    s.stickRightY = pad.Ry;
    s.axisZ = pad.Z;
    s.axisX = pad.X;
    s.axisY = pad.Y;
    s.axisRx = pad.Rx;
    s.axisRy = pad.Ry;
    s.axisRz = pad.Rz;
    if (MxLib::JoypadIsXInput(kInputPad1) == 1) {
        // XInput triggers are scaled from 0-255 to 0-1000: 255 gives 1000 and 128 gives 501.
        s.triggerLeft = int32_t(s.padXInputState.LeftTrigger) * 1000 / 255;
        s.triggerRight = int32_t(s.padXInputState.RightTrigger) * 1000 / 255;
        return;
    }
    s.triggerLeft = s.triggerRight = -1;
    // Without XInput, triggers stay at -1 unless padInputOn is at least 1.
    if (SystemState.padInputOn < 1) return;
    const int type = MxLib::JoypadTypeGet(kInputPad1);
    if (!(type >= 6 && type <= 9)) {
        // Types outside 6 to 9 take the right stick from Z and Rz; Rx and Ry then feed the
        // triggers below.
        s.stickRightX = pad.Z;
        s.stickRightY = pad.Rz;
    }
    s.triggerLeft = InputStandardTrigger(type, (s.padButtons & kPadButton7Bit) != 0, pad.Rx);
    s.triggerRight = InputStandardTrigger(type, (s.padButtons & kPadButton8Bit) != 0, pad.Ry);
}

void InputReadHat(Game_InputState& s, bool active) {
    if (!(active && s.padEnabled)) {
        // -1 in all three hat fields means no hat reading.
        s.hatAngle = s.hatLastCardinal = s.hat4 = -1;
        return;
    }
    s.hatAngle = s.padState.POV[0] == MxLib::kPovCentred ? -1 : int32_t(s.padState.POV[0]);
    const int32_t angle = s.hatAngle;
    // A cardinal angle, a multiple of 9000 below 36000, sets both the four-way value and the
    // remembered cardinal.
    if (angle >= 0 && angle % 9000 == 0 && angle < 36000) {
        s.hatLastCardinal = s.hat4 = angle;
        return;
    }
    // A diagonal gives the component the last cardinal direction did not.
    switch (angle) {
        // For example, a last cardinal of 0 followed by 4500 gives hat4 9000. Angles other than
        // the four diagonals leave hat4 as it was.
        case 4500: s.hat4 = s.hatLastCardinal == 0 ? 9000 : 0; break;
        case 13500: s.hat4 = s.hatLastCardinal == 18000 ? 9000 : 18000; break;
        case 22500: s.hat4 = s.hatLastCardinal == 18000 ? 27000 : 18000; break;
        case 31500: s.hat4 = s.hatLastCardinal == 0 ? 27000 : 0; break;
        default: break;
    }
}

bool InputHatIn(int32_t angle, int action) {
    // Each direction covers a quarter turn, including both of its diagonals, so 4500 counts as
    // both up and right. A centred hat (-1) counts as none.
    if (angle < 0) return false;
    switch (action) {
        case kActionUp: return angle <= 4500 || angle >= 31500;
        case kActionRight: return angle >= 4500 && angle <= 13500;
        case kActionDown: return angle >= 13500 && angle <= 22500;
        case kActionLeft: return angle >= 22500 && angle <= 31500;
        default: return false;
    }
}

bool InputStickIn(int32_t angle, int action) {
    switch (action) {
        // Angles come from StickAngle in tenths of a degree. Each arc is 1350 wide, so
        // neighbouring arcs overlap by 450 and a diagonal stick gives two directions.
        case kActionUp: return angle >= 2025 && angle <= 3375;
        case kActionDown: return angle >= 225 && angle <= 1575;
        case kActionLeft: return angle >= 1125 && angle <= 2475;
        case kActionRight: return angle <= 675 || angle >= 2925;
        default: return false;
    }
}

void InputReadDirections(Game_InputState& s, bool active) {
    // A direction comes from the stick only when the option is on and the stick's strength is at
    // least 50, for example x 30 and y 40.
    const int32_t angle = StickAngle(s.stickLeftX, s.stickLeftY);
    const bool stick = SystemState.padStickDirections != 0 && StickStrength(s.stickLeftX, s.stickLeftY) >= 50;
    // The hat is ignored while StartFramePolling or InputReadPad has marked it untrusted.
    const bool hat = s.hatTrusted && SystemState.padHatDirections != 0;
    const auto direction = [&](int action, bool simulated, int arrow, int keypad) {
        // A simulated direction is held even when the window is inactive or the action is switched
        // off.
        if (simulated) return true;
        if (active && s.inputEnabled[size_t(action)] &&
            ((stick && InputStickIn(angle, action)) || s.keys[size_t(arrow)] || s.keys[size_t(keypad)]))
            return true;
        // The hat is not gated by inputEnabled.
        return hat && InputHatIn(s.hatAngle, action);
    };
    s.upHeld = direction(kActionUp, s.simUp, kScanUp, 72);
    s.downHeld = direction(kActionDown, s.simDown, kScanDown, 80);
    s.leftHeld = direction(kActionLeft, s.simLeft, kScanLeft, 75);
    s.rightHeld = direction(kActionRight, s.simRight, kScanRight, 77);
}

void InputReadMouse(Game_InputState& s, bool active) {
    // The position is read from the device only when the window is active and the mouse is
    // enabled; a simulated coordinate overrides each axis on its own.
    const bool read = active && s.mouseEnabled;
    bool moved = false;
    int32_t x = s.mouseWindowX, y = s.mouseWindowY;
    if (read) {
        int rx = 0, ry = 0;
        MxLib::MousePositionGet(&rx, &ry);
        x = rx;
        y = ry;
        moved = true;
    }
    if (s.simMouseX != kNoSimulatedMouse) {
        x = s.simMouseX;
        moved = true;
    }
    if (s.simMouseY != kNoSimulatedMouse) {
        y = s.simMouseY;
        moved = true;
    }
    const bool inside = x >= 0 && x <= ScreenWidth && y >= 0 && y <= ScreenHeight;
    const int buttons = read ? MxLib::MouseButtonsGet() : 0;
    const auto button = [&](bool simulated, int bit, bool& held, bool& pressed, bool& last) {
        const bool down = (buttons & bit) != 0;
        // A button becomes held only inside the screen area, but once held it stays held outside,
        // so a drag past the edge is kept.
        held = simulated || (read && down && (inside || last));
        pressed = held && !last;
        last = held;
    };
    button(s.simMouseLeft, 1, s.mouseLeftHeld, s.mouseLeftPressed, s.mouseLeftLast);
    button(s.simMouseRight, 2, s.mouseRightHeld, s.mouseRightPressed, s.mouseRightLast);
    button(s.simMouseMiddle, 4, s.mouseMiddleHeld, s.mouseMiddlePressed, s.mouseMiddleLast);
    if (s.simWheelSet) {
        s.mouseWheel = s.simWheel;
    } else if (read) {
        const int notches = MxLib::MouseWheelGet(1);
        // A wheel turned while the window was coming back is not the game's.
        s.mouseWheel = g_inputPoll.activeBefore && g_inputPoll.activeTwoBefore ? notches : 0;
    } else {
        s.mouseWheel = 0;
    }

    if (moved) {
        s.mouseWindowX = x;
        s.mouseWindowY = y;
    }
    // The cursor is shown when the window is inactive or y is below -1, and hidden when y is 0 or
    // more; at exactly -1 it is left as it was.
    if (SystemState.mouseCursorShown == 0) {
        if (!active || s.mouseWindowY < -1)
            MxLib::MouseCursorShow(1);
        else if (s.mouseWindowY >= 0)
            MxLib::MouseCursorShow(0);
    }
    if (moved) {
        // Game coordinates are clamped to the screen, then divided by the scale: x 650 on a
        // 640-wide screen at scale 2 gives 320.
        int32_t gx = std::clamp(x, 0, std::max(ScreenWidth, 0));
        int32_t gy = std::clamp(y, 0, std::max(ScreenHeight, 0));
        if (ScreenScale >= 2) {
            gx /= ScreenScale;
            gy /= ScreenScale;
        }
        s.mouseX = gx;
        s.mouseY = gy;
    }
    // Deltas are taken on every poll, so a poll with no movement gives 0.
    s.mouseDeltaX = s.mouseX - s.mouseLastX;
    s.mouseDeltaY = s.mouseY - s.mouseLastY;
    s.mouseLastX = s.mouseX;
    s.mouseLastY = s.mouseY;
}

void InputReadModifiers(Game_InputState& s, bool active) {
    InputPollMemory& m = g_inputPoll;
    const auto& k = s.keys;
    // These use keys after the enable and simulation merge in PollInputFor. The Windows key reads
    // rawKeys instead, so neither affects it.
    const bool ctrl = active && (k[kScanLeftCtrl] || k[kScanRightCtrl]);
    const bool shift = active && (k[kScanLeftShift] || k[kScanRightShift]);
    const bool alt = active && (k[kScanLeftAlt] || k[kScanRightAlt]);
    const bool print = active && (k[183] || k[70] || k[197]);
    const bool enter = active && k[kScanEnter];
    const bool windowsKey = active && (s.rawKeys[219] || s.rawKeys[220]);
    s.ctrlHeld = ctrl;
    s.ctrlPressed = ctrl && !m.ctrl;
    s.shiftHeld = shift;
    s.shiftPressed = shift && !m.shift;
    // Alt has no pressed form.
    s.altHeld = alt;
    s.printKeyHeld = print;
    s.printKeyPressed = print && !m.print;
    s.enterHeld = enter;
    s.enterPressed = enter && !m.enter;
    s.windowsKeyHeld = windowsKey;
    s.windowsKeyPressed = windowsKey && !m.windowsKey;
    m.ctrl = ctrl;
    m.shift = shift;
    m.alt = alt;
    m.print = print;
    m.enter = enter;
    m.windowsKey = windowsKey;
}

void InputSetLive(Game_InputState& s, bool decide, bool cancel, bool sub, bool button11) {
    // The live forms keep their own memory, separate from the held forms, so a replayed frame does
    // not disturb the edges of the keys that control playback.
    InputPollMemory& m = g_inputPoll;
    s.decideLive = decide;
    s.cancelLive = cancel;
    s.subLive = sub;
    s.button11Live = button11;
    s.decideLivePressed = decide && !m.decideLive;
    s.cancelLivePressed = cancel && !m.cancelLive;
    s.subLivePressed = sub && !m.subLive;
    s.button11LivePressed = button11 && !m.button11Live;
    m.decideLive = decide;
    m.cancelLive = cancel;
    m.subLive = sub;
    m.button11Live = button11;
}

void InputReadActions(Game_InputState& s, bool active) {
    const auto& k = s.keys;
    const auto& on = s.inputEnabled;
    // A simulated action counts even when its switch is off. The fixed keys back up the configured
    // key and buttons.
    const bool decide = s.simDecide || (on[kActionDecide] && (InputConfiguredButtons(s, kActionDecide) ||
                                                              InputConfiguredKey(s, kActionDecide) || k[kScanEnter] ||
                                                              k[kScanSpace] || k[kScanPadEnter]));
    const bool cancel = s.simCancel || (on[kActionCancel] && (InputConfiguredButtons(s, kActionCancel) ||
                                                              InputConfiguredKey(s, kActionCancel) || k[82] || k[210] ||
                                                              k[kScanEscape] || k[kScanBackSpace]));
    const bool sub = s.simSub || (on[kActionSub] && (InputConfiguredButtons(s, kActionSub) || k[kScanLeftShift] ||
                                                     k[kScanRightShift] || InputConfiguredKey(s, kActionSub)));
    // Button 11 comes only from pad bit 11, and only while the window is active.
    InputSetLive(s, decide, cancel, sub, active && (s.padButtons & kPadButton11Bit) != 0);
    // Escape ignores inputEnabled.
    s.escapeHeld = k[kScanEscape];
    s.escapePressed = s.escapeHeld && !g_inputPoll.escape;
    g_inputPoll.escape = s.escapeHeld;
}

uint8_t InputActionBits(const Game_InputState& s) {
    // The replay mask is up 1, down 2, left 4, right 8, decide 16, cancel 32, sub 64 and button 11
    // 128; up with decide gives 17. Playback unpacks the same order.
    return uint8_t((s.upHeld ? 1 : 0) | (s.downHeld ? 2 : 0) | (s.leftHeld ? 4 : 0) | (s.rightHeld ? 8 : 0) |
                   (s.decideHeld ? 16 : 0) | (s.cancelHeld ? 32 : 0) | (s.subHeld ? 64 : 0) |
                   (s.button11Held ? 128 : 0));
}

// The live actions that control a playback, read without simulation, switches or the
// window test; then the recorded frame takes the directions and the actions.
void InputPlayReplayFrame(Game_InputState& s) {
    const auto& k = s.keys;
    const bool decide = InputConfiguredButtons(s, kActionDecide) || InputConfiguredKey(s, kActionDecide) ||
                        k[kScanEnter] || k[kScanSpace];
    const bool cancel = InputConfiguredButtons(s, kActionCancel) || InputConfiguredKey(s, kActionCancel) || k[82] ||
                        k[210] || k[148] || k[kScanEscape] || k[kScanBackSpace];
    const bool sub = InputConfiguredButtons(s, kActionSub) || k[kScanLeftShift] || k[kScanRightShift] ||
                     InputConfiguredKey(s, kActionSub);
    // During playback, button 11 has no live form.
    InputSetLive(s, decide, cancel, sub, false);
    // With no player hook the mask is 0, so nothing is held.
    const uint8_t bits = InputReplayLink.playFrame ? InputReplayLink.playFrame() : 0;
    s.upHeld = bits & 1;
    s.downHeld = bits & 2;
    s.leftHeld = bits & 4;
    s.rightHeld = bits & 8;
    s.decideHeld = bits & 16;
    s.cancelHeld = bits & 32;
    s.subHeld = bits & 64;
    s.button11Held = bits & 128;
}

void InputDeriveActions(Game_InputState& s) {
    InputPollMemory& m = g_inputPoll;
    s.decidePressed = s.decideHeld && !m.decideHeld;
    s.cancelPressed = s.cancelHeld && !m.cancelHeld;
    s.subPressed = s.subHeld && !m.subHeld;
    s.button11Pressed = s.button11Held && !m.button11Held;
    m.decideHeld = s.decideHeld;
    m.cancelHeld = s.cancelHeld;
    m.subHeld = s.subHeld;
    m.button11Held = s.button11Held;
    // Counts consecutive held polls: 1 on the first, and 0 again on release.
    s.decideHeldPolls = s.decideHeld ? s.decideHeldPolls + 1 : 0;
    s.cancelHeldPolls = s.cancelHeld ? s.cancelHeldPolls + 1 : 0;
}

// Per axis the direction pressed last wins; on its release the other, still held, takes
// over.
void InputLatchAxis(bool a, bool aBefore, bool b, bool bBefore, bool& aLatched, bool& bLatched) {
    // With up held, a press of down latches down and unlatches up; releasing down latches up again
    // while up is still held. If both are pressed in the same poll, b wins because it is checked
    // second.
    if (a && !aBefore) {
        aLatched = true;
        bLatched = false;
    }
    if (b && !bBefore) {
        bLatched = true;
        aLatched = false;
    }
    if (!a && aBefore) {
        aLatched = false;
        if (b) bLatched = true;
    }
    if (!b && bBefore) {
        bLatched = false;
        if (a) aLatched = true;
    }
}

void InputDeriveDirections(Game_InputState& s) {
    InputPollMemory& m = g_inputPoll;
    const std::array<bool, 4> held{s.upHeld, s.downHeld, s.leftHeld, s.rightHeld};
    const std::array<bool, 4> before{m.up, m.down, m.left, m.right};
    std::array<bool, 4> pressed{}, released{};
    for (size_t i = 0; i < 4; ++i) {
        pressed[i] = held[i] && !before[i];
        released[i] = !held[i] && before[i];
    }
    InputLatchAxis(held[0], before[0], held[1], before[1], s.upLatched, s.downLatched);
    InputLatchAxis(held[2], before[2], held[3], before[3], s.leftLatched, s.rightLatched);

    // dir8 follows the numeric keypad: 8 up, 2 down, 4 left, 6 right, 7, 9, 1 and 3 for diagonals,
    // and 0 for none.
    if (s.upLatched)
        s.dir8 = s.leftLatched ? 7 : s.rightLatched ? 9 : 8;
    else if (s.downLatched)
        s.dir8 = s.leftLatched ? 1 : s.rightLatched ? 3 : 2;
    else
        s.dir8 = s.leftLatched ? 4 : s.rightLatched ? 6 : 0;
    s.dirVertical = s.upLatched ? 8 : s.downLatched ? 2 : 0;
    s.dirHorizontal = s.leftLatched ? 4 : s.rightLatched ? 6 : 0;

    // The most recently pressed held direction; a released one hands over in a fixed order.
    std::array<bool*, 4> latest{&s.upLatest, &s.downLatest, &s.leftLatest, &s.rightLatest};
    // When the latest direction is released and no other is latest, the first held one in its row
    // takes over: up hands to down, then left, then right; left hands to right, then up, then
    // down.
    static constexpr std::array<std::array<size_t, 3>, 4> kHandOver{{{1, 2, 3}, {0, 2, 3}, {3, 0, 1}, {2, 0, 1}}};
    for (size_t i = 0; i < 4; ++i) {
        if (pressed[i]) {
            for (bool* flag : latest) *flag = false;
            *latest[i] = true;
        }
    }
    for (size_t i = 0; i < 4; ++i) {
        if (!released[i]) continue;
        *latest[i] = false;
        // Another direction is still the latest, so nothing hands over.
        if (s.upLatest || s.downLatest || s.leftLatest || s.rightLatest) continue;
        for (size_t next : kHandOver[i]) {
            if (held[next]) {
                *latest[next] = true;
                break;
            }
        }
    }
    // When several directions are pressed in one poll, the later index wins in both loops: right
    // beats left, left beats down, and down beats up.
    static constexpr std::array<int32_t, 4> kCodes{8, 2, 4, 6};
    s.dir4 = 0;
    for (size_t i = 0; i < 4; ++i)
        if (*latest[i]) s.dir4 = kCodes[i];

    s.upPressed = pressed[0];
    s.downPressed = pressed[1];
    s.leftPressed = pressed[2];
    s.rightPressed = pressed[3];
    s.dir4Pressed = 0;
    for (size_t i = 0; i < 4; ++i)
        if (pressed[i]) s.dir4Pressed = kCodes[i];
    // A vertical press counts only when that press also won the latch.
    s.dirVerticalPressed = (s.upLatched && pressed[0]) || (s.downLatched && pressed[1]) ? s.dirVertical : 0;
    s.dirHorizontalPressed = (s.leftLatched && pressed[2]) || (s.rightLatched && pressed[3]) ? s.dirHorizontal : 0;
    m.up = held[0];
    m.down = held[1];
    m.left = held[2];
    m.right = held[3];
}

void InputDeriveRepeats(Game_InputState& s) {
    InputPollMemory& m = g_inputPoll;
    const bool changed = s.dir8 != m.dir8;
    // Any change of dir8, or no direction, restarts the count.
    m.repeatCount = (s.dir8 == 0 || changed) ? 0 : m.repeatCount + 1;
    m.dir8 = s.dir8;
    const int32_t step = FrameStep > 0 ? FrameStep : 1;
    // Delay and interval are divided by FrameStep (at least 1) so that they count polls: a delay
    // of 24 and an interval of 6 with a step of 2 repeat at counts 12, 15, 18 and so on.
    const int32_t first = std::max(1, SystemState.keyRepeatDelay / step);
    const int32_t interval = std::max(1, SystemState.keyRepeatInterval / step);
    s.dir8Changed = changed ? s.dir8 : 0;
    // Outside repeat polls, the repeat forms carry only fresh presses; on repeat polls they carry
    // the held direction.
    s.dir4Repeat = s.dir4Pressed;
    s.dir8Repeat = s.dir8Changed;
    s.dirVerticalRepeat = s.dirVerticalPressed;
    s.dirHorizontalRepeat = s.dirHorizontalPressed;
    if (InputRepeatTime(m.repeatCount, first, interval)) {
        s.dir4Repeat = s.dir4;
        s.dir8Repeat = s.dir8;
        s.dirVerticalRepeat = s.dirVertical;
        s.dirHorizontalRepeat = s.dirHorizontal;
    }
    // With a first of 1, a decide repeat fires on the press poll itself, because decideHeldPolls
    // is 1 there.
    s.decideRepeat = InputRepeatTime(s.decideHeldPolls, first, interval) ? 1 : 0;
    s.cancelRepeat = InputRepeatTime(s.cancelHeldPolls, first, interval) ? 1 : 0;
}

void InputReadFunctionKeys(Game_InputState& s, bool active) {
    static constexpr std::array<int, 11> kScans{60, 61, 62, 63, 64, 65, 66, 67, 68, 87, 88};  // F2 to F12
    std::array<bool*, 11> held{&s.f2Held, &s.f3Held, &s.f4Held, &s.f5Held,  &s.f6Held, &s.f7Held,
                               &s.f8Held, &s.f9Held, &s.f10Held, &s.f11Held, &s.f12Held};
    std::array<bool*, 11> pressed{&s.f2Pressed, &s.f3Pressed, &s.f4Pressed,  &s.f5Pressed,  &s.f6Pressed, &s.f7Pressed,
                                  &s.f8Pressed, &s.f9Pressed, &s.f10Pressed, &s.f11Pressed, &s.f12Pressed};
    auto& before = g_inputPoll.functionKeys;
    s.f10Released = false;
    for (size_t i = 0; i < kScans.size(); ++i) {
        const bool down = active && s.keys[size_t(kScans[i])];
        *held[i] = down;
        *pressed[i] = down && !before[i];
        // Index 8 is F10, whose release is also reported.
        if (i == 8) s.f10Released = before[i] && !down;
        before[i] = down;
    }
}

}  // namespace

int32_t StickAngle(int32_t x, int32_t y) {
    if (x == 0 && y == 0) return 0;
    // In tenths of a degree, from 0 to 3599. x 1000, y 0 gives 0 (right); y 1000 gives 900 (down);
    // x -1000 gives 1800; y -1000 gives 2700. The value 2700 - turn lies between 900 and 4500, so
    // the remainder is never negative.
    const double turn = std::atan2(double(x), -double(y)) / -3.1415926535 * 1800.0;
    return (2700 - int32_t(turn)) % 3600;
}

int32_t StickStrength(int32_t x, int32_t y) {
    // The squares in 32 bits, as the game's own arithmetic has them.
    const int32_t sum = int32_t(uint32_t(x) * uint32_t(x) + uint32_t(y) * uint32_t(y));
    // A wrapped or zero sum gives 0; the root is truncated, so x 30 and y 40 give 50.
    return sum > 0 ? int32_t(std::sqrt(double(sum))) : 0;
}

void ClearSimulatedInput() {
    Game_InputState& s = InputState;
    s.simDecide = s.simCancel = s.simSub = false;
    s.simUp = s.simDown = s.simLeft = s.simRight = false;
    s.simKeys.fill(false);
    s.simMouseLeft = s.simMouseMiddle = s.simMouseRight = s.simWheelSet = false;
    // kNoSimulatedMouse marks an axis or wheel with no override.
    s.simMouseX = s.simMouseY = s.simWheel = kNoSimulatedMouse;
}

// The poll's memory of the previous poll stays: a key still held across a return to the
// title is not a new press.
void ResetInputState() {
    // Only the state is rebuilt; g_inputPoll is kept.
    InputState = InputStateInitial();
}

void ForgetInputPollMemoryForTesting() {
    g_inputPoll = InputPollMemory();
}

void StartFramePolling() {
    Game_InputState& s = InputState;
    s.hatTrusted = true;
    // Window messages are pumped before the hat is checked.
    MxLib::MessageLoopStep();
    MxLib::JOYPAD_STATE pad{};
    pad.POV[0] = MxLib::kPovCentred;
    MxLib::JoypadStateGet(kInputPad1, &pad);
    // A hat that is off-centre at the start of a frame stays distrusted until InputReadPad sees it
    // centred.
    if (pad.POV[0] != MxLib::kPovCentred) s.hatTrusted = false;
}

// `forErrorBox`: a wait the player closes polls (the error box, the test-play screens). Once a
// replay's end was asked for, the frame poll changes nothing, but the wait (the end's own box,
// or one open when the records ran out) reads the player's devices: nothing else could close it.
void PollInputFor(bool forErrorBox) {
    Game_InputState& s = InputState;
    bool replaying = InputReplayLink.playing && InputReplayLink.playing();
    const bool ended = replaying && InputReplayLink.endRequested && InputReplayLink.endRequested();
    // The frame poll leaves every field, simulated input included, exactly as it was.
    if (ended && !forErrorBox) return;
    // This is taken before an ended replay clears replaying, so input read for a wait after the
    // end is never recorded.
    const bool recording = !replaying;
    if (ended) replaying = false;

    // The playback path never sets ctrl, shift or escape, so they stay released while a replay
    // plays.
    s.upHeld = s.downHeld = s.leftHeld = s.rightHeld = false;
    s.ctrlHeld = s.shiftHeld = s.escapeHeld = false;
    const bool active = MxLib::WindowIsActive() != 0;
    if (!g_inputPoll.firstPollDone) {
        g_inputPoll.firstPollDone = true;
        MxLib::JoypadDeadZoneSet(kInputPad1, 0.15);
    }
    InputReadPad(s, active);
    InputReadKeys(s, active);
    InputReadSticks(s, active);
    InputReadHat(s, active);
    // The merge happens after rawKeys is filled and before the direction and action reads: a key
    // counts when it is both down and enabled, or when it is simulated.
    for (size_t i = 0; i < 256; ++i) s.keys[i] = (s.keys[i] && s.keyEnabled[i]) || s.simKeys[i];
    s.simEnter = s.simKeys[kScanEnter];

    if (!replaying) {
        InputReadDirections(s, active);
        InputReadMouse(s, active);
        InputReadModifiers(s, active);
        InputReadActions(s, active);
        s.decideHeld = s.decideLive;
        s.cancelHeld = s.cancelLive;
        s.subHeld = s.subLive;
        s.button11Held = s.button11Live;
        // Only live frames reach the recorder, as the eight-bit mask.
        if (recording && InputReplayLink.record) InputReplayLink.record(InputActionBits(s));
    } else {
        InputPlayReplayFrame(s);
    }
    // Repeats come last because they need the pressed forms from the direction step and the held
    // counts from the action step.
    InputDeriveActions(s);
    InputDeriveDirections(s);
    InputDeriveRepeats(s);
    InputReadFunctionKeys(s, active);
    // The window history shifts only after the mouse read has used it.
    g_inputPoll.activeTwoBefore = g_inputPoll.activeBefore;
    g_inputPoll.activeBefore = active;
    // Simulated input therefore lasts one full poll.
    ClearSimulatedInput();
}


// The frame poll, which changes nothing once a replay's end has been asked for.
void PollInput() {
    PollInputFor(false);
}

ErrorBoxInput ErrorBoxInputFromState(const Game_InputState& state) {
    ErrorBoxInput input;
    // Either F11 or F12 held counts as the hot key.
    input.hotKeyDown = state.f11Held || state.f12Held;
    input.decidePressed = state.decidePressed;
    input.mousePressed = state.mouseLeftPressed;
    input.decideHeld = state.decideHeld;
    input.mouseHeld = state.mouseLeftHeld;
    return input;
}

void InstallInputErrorBoxHooks() {
    ErrorBoxHooks& hooks = ErrorBoxHooksInstalled();
    // The error box pumps messages and polls through PollInputFor(true), so its wait reads the
    // player's devices even after a replay's end.
    hooks.pumpMessages = [] { return MxLib::MessageLoopStep() != 0; };
    hooks.pollInput = [] {
        PollInputFor(true);
        return ErrorBoxInputFromState(InputState);
    };
}
