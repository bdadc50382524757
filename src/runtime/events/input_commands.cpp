/*
 * Carries out event commands 123, 125 and 126, plus the per-frame step that serves runners waiting
 * on command 123. For command 123, bits 8 to 11 of the option word pick the device, the low nibble
 * picks a mode, and bits 0x10, 0x20 and 0x40 ask for the decide, cancel and sub buttons. Bit 0x80
 * makes command 123 only mark the runner as waiting. The installed step then calls
 * EvaluateKeyInput each frame until it stores a value. Commands 125 and 126 only write flags in
 * the global InputState, through the button-bit table shared by both.
 */
#include "runtime/events/input_commands.h"

#include <algorithm>
#include <array>
#include <vector>

#include "mxlib/input/input_system.h"
#include "runtime/events/command_runner.h"
#include "runtime/events/event_host.h"
#include "runtime/events/system_values.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/input_state.h"
#include "runtime/shell/key_config.h"

// alloc-ok-file: integer results: nothing grows here

namespace {

// A missing argument reads as 0, so a short line behaves as if all its option bits were clear.
int32_t InputArg(const Game_EventCommand& line, size_t i) {
    return i < line.intArgs.size() ? line.intArgs[i] : 0;
}

// An event key code as an index of the key tables: below the range index 0, above it 255.
size_t InputKeyIndex(int32_t code) {
    // The subtraction is done in 64 bits so that extreme codes cannot overflow. For example, code
    // 165 gives 65, code 50 gives 0 and code 400 gives 255.
    return size_t(std::clamp<int64_t>(int64_t(code) - 100, 0, 255));
}

// With no store, both repeat settings below read as 0: repeat pulses never end a wait and held
// buttons never suppress repeats.
int32_t InputSystemValue(int32_t number) {
    return EventHost.store ? ReadSystemValue(*EventHost.store, number) : 0;
}

// The actions of the button bits of commands 125 and 126 (bit 3 is not used).
struct InputButtonBit {
    // The mask of this button in the option word of command 125 or 126.
    uint32_t bit;
    // An index into the per-action flag arrays; in CmdSimulateKeyInput it must stay below 7 and
    // follow that function's flag order.
    int action;
};
// Bit 0x08 has no entry, so a set bit 3 changes nothing.
constexpr InputButtonBit kInputButtonBits[] = {{0x01, kActionDecide}, {0x02, kActionCancel}, {0x04, kActionSub},
                                               {0x10, kActionDown},   {0x20, kActionLeft},   {0x40, kActionRight},
                                               {0x80, kActionUp}};

// Buttons are checked before directions, so a held decide returns 10 even when a direction is also
// asked for. Directions use numpad values: 8 up, 2 down, 4 left, 6 right. An immediate read uses
// held states, while a wait uses press edges and repeat pulses.
int32_t EvaluateBasicActions(uint32_t option, bool waiting) {
    const Game_InputState& s = InputState;
    const int32_t mode = int32_t(option & 0x0F);
    if (!waiting) {
        if ((option & 0x10) && s.decideHeld) return 10;
        if ((option & 0x20) && s.cancelHeld) return 11;
        if ((option & 0x40) && s.subHeld) return 12;
        switch (mode) {
            case 1: return s.dir4;
            case 2: return s.dir8;
            case 3: return s.upHeld ? 8 : 0;
            case 4: return s.downHeld ? 2 : 0;
            case 5: return s.leftHeld ? 4 : 0;
            case 6: return s.rightHeld ? 6 : 0;
            case 7: return s.dirVertical;
            case 8: return s.dirHorizontal;
            default: return 0;
        }
    }
    // While a repeating decide (or cancel) is held, the repeats after it do not count.
    bool repeats = true;
    // A setting of 1 lets repeat pulses of that button count as presses. Any odd setting
    // suppresses the following checks while the button is held. For example, with setting 3 and
    // decide held but not newly pressed, mode 1 returns 0 instead of dir4Repeat.
    const int32_t decideRepeats = InputSystemValue(59);
    const int32_t cancelRepeats = InputSystemValue(60);
    if (option & 0x10) {
        if (s.decidePressed || (decideRepeats == 1 && s.decideRepeat)) return 10;
        if ((decideRepeats & 1) && s.decideHeld) repeats = false;
    }
    if (option & 0x20) {
        if (s.cancelPressed || (cancelRepeats == 1 && repeats && s.cancelRepeat)) return 11;
        if ((cancelRepeats & 1) && s.cancelHeld) repeats = false;
    }
    if ((option & 0x40) && s.subPressed) return 12;
    // A single direction counts on its own press, or while held on a four-way repeat pulse;
    // dir4Repeat is the repeat clock for all four directions.
    const auto single = [&](bool pressed, bool held, int32_t value) {
        return pressed || (held && repeats && s.dir4Repeat != 0) ? value : 0;
    };
    switch (mode) {
        case 1: return repeats ? s.dir4Repeat : 0;
        case 2: return repeats ? s.dir8Repeat : 0;
        case 3: return single(s.upPressed, s.upHeld, 8);
        case 4: return single(s.downPressed, s.downHeld, 2);
        case 5: return single(s.leftPressed, s.leftHeld, 4);
        case 6: return single(s.rightPressed, s.rightHeld, 6);
        case 7: return repeats ? s.dirVerticalRepeat : 0;
        case 8: return repeats ? s.dirHorizontalRepeat : 0;
        default: return 0;
    }
}

// Only mode 0 depends on waiting. Position and wheel are returned as they are, so a wait on them
// ends as soon as they read nonzero.
int32_t EvaluateMouse(uint32_t option, bool waiting) {
    const Game_InputState& s = InputState;
    switch (option & 0x0F) {
        case 0:
            if ((option & 0x10) && (waiting ? s.mouseLeftPressed : s.mouseLeftHeld)) return 20;
            if ((option & 0x20) && (waiting ? s.mouseRightPressed : s.mouseRightHeld)) return 21;
            if ((option & 0x40) && (waiting ? s.mouseMiddlePressed : s.mouseMiddleHeld)) return 22;
            return 0;
        case 1: return s.mouseX;
        case 2: return s.mouseY;
        case 3: return s.mouseWheel;
        default: return 0;
    }
}

// Axes ignore waiting, so a wait on an axis ends on its first nonzero reading.
int32_t EvaluatePadAxes(uint32_t option) {
    const Game_InputState& s = InputState;
    switch (option & 0x0F) {
        case 1: return s.stickLeftY;
        case 2: return s.stickLeftX;
        case 3: return StickAngle(s.stickLeftX, s.stickLeftY);
        case 4: return StickStrength(s.stickLeftX, s.stickLeftY);
        case 5: return s.stickRightY;
        case 6: return s.stickRightX;
        case 7: return StickAngle(s.stickRightX, s.stickRightY);
        case 8: return StickStrength(s.stickRightX, s.stickRightY);
        case 9: return s.triggerLeft;
        case 10: return s.triggerRight;
        case 11: return s.axisZ;
        case 12: return s.axisRx;
        case 13: return s.axisRy;
        case 14: return s.axisRz;
        default: return 0;
    }
}

// An angle of -1 returns 0 in every mode. The ranges include their bounds, so angle 4500 counts as
// both up and right in modes 3 to 8. Mode 2 only maps exact multiples of 4500; for example, 4500
// gives 9. Mode 7 checks down before up, and mode 8 checks left before right.
int32_t EvaluateHat(uint32_t option) {
    const int32_t angle = InputState.hatAngle;
    if (angle == -1) return 0;
    const bool up = angle <= 4500 || angle >= 31500;
    const bool down = angle >= 13500 && angle <= 22500;
    const bool left = angle >= 22500 && angle <= 31500;
    const bool right = angle >= 4500 && angle <= 13500;
    switch (option & 0x0F) {
        case 1:
            switch (InputState.hat4) {
                case 0: return 8;
                case 9000: return 6;
                case 18000: return 2;
                case 27000: return 4;
                default: return 0;
            }
        case 2:
            switch (angle) {
                case 0: return 8;
                case 4500: return 9;
                case 9000: return 6;
                case 13500: return 3;
                case 18000: return 2;
                case 22500: return 1;
                case 27000: return 4;
                case 31500: return 7;
                default: return 0;
            }
        case 3: return up ? 8 : 0;
        case 4: return down ? 2 : 0;
        case 5: return left ? 4 : 0;
        case 6: return right ? 6 : 0;
        case 7: return down ? 2 : up ? 8 : 0;
        case 8: return left ? 4 : right ? 6 : 0;
        default: return 0;
    }
}

// Argument 3, read as a value, gives the touch point index. A point that is absent or cannot be
// read returns -1, which is nonzero and so ends a wait.
int32_t EvaluateTouch(Game_CommandRunner& runner, const Game_EventCommand& line, uint32_t option) {
    const int32_t n = runner.ReadIntValue(InputArg(line, 3));
    int x = -1, y = -1, id = -1;
    if (n >= MxLib::TouchPointCountGet() || MxLib::TouchInputGet(n, &x, &y, &id, nullptr) != 0) return -1;
    // A scale of 0 or less counts as 1. For example, x 641 at scale 2 with width 640 becomes 320,
    // which is within [0, 320].
    const int32_t scale = ScreenScale > 0 ? ScreenScale : 1;
    switch (option & 0x0F) {
        case 1: return std::clamp(x / scale, 0, std::max(ScreenWidth / scale, 0));
        case 2: return std::clamp(y / scale, 0, std::max(ScreenHeight / scale, 0));
        // The negation goes through unsigned arithmetic to avoid signed overflow.
        case 3: return id < 0 ? int32_t(0u - uint32_t(id)) : id;
        default: return -1;
    }
}

}  // namespace

// While the save-loaded flag is set or text entry reports 1, the function returns without writing,
// so a wait simply continues on the next frame.
void EvaluateKeyInput(Game_CommandRunner& runner) {
    if (SaveLoadedFlag) return;
    if (EventHost.systemState && EventHost.systemState->textEntryResult == 1) return;
    const bool waiting = runner.keyWait;
    const std::vector<Game_EventCommand>* list = runner.Commands();
    // While waiting, the runner's index has already moved past the command, so its line is one
    // entry back.
    const int64_t at = int64_t(runner.lineIndex) - (waiting ? 1 : 0);
    if (!list || at < 0 || at >= int64_t(list->size())) {
        // The command's line is gone (its list was replaced): nothing can end the wait.
        runner.keyWait = false;
        return;
    }
    const Game_EventCommand& line = (*list)[size_t(at)];
    const uint32_t option = uint32_t(InputArg(line, 2));
    int32_t value = 0;
    switch ((option >> 8) & 0x0F) {
        case 0: value = EvaluateBasicActions(option, waiting); break;
        case 1:
            // CmdKeyInput fills this same per-runner state beforehand with a call whose first
            // argument is true.
            value = GetPressedKeyCode(false, waiting, runner.keyInputKeyState, runner.keyInputTestCode);
            break;
        case 2:
            value = GetPressedPadButton(false, waiting, runner.keyInputPadState, runner.keyInputTestCode);
            break;
        case 3: value = EvaluateMouse(option, waiting); break;
        case 4: value = EvaluatePadAxes(option); break;
        case 5: value = EvaluateHat(option); break;
        case 6: value = EvaluateTouch(runner, line, option); break;
        default: value = 0; break;
    }
    const int32_t target = InputArg(line, 1);
    // An immediate read stores even 0. A wait stores only a nonzero value, and storing it ends the
    // wait.
    if (!waiting) {
        runner.WriteIntValue(target, value);
    } else if (value != 0) {
        runner.WriteIntValue(target, value);
        runner.keyWait = false;
    }
}

// Bit 0x1000 together with a fourth argument stores a test code, read as a value, on the runner;
// otherwise the code is 0. It is kept on the runner because a waiting runner evaluates the line on
// later frames.
bool CmdKeyInput(Game_CommandRunner& runner) {
    const Game_EventCommand* line = runner.currentLine;
    if (!line) return true;
    const uint32_t option = uint32_t(InputArg(*line, 2));
    runner.keyInputTestCode = (option & 0x1000) && line->intArgs.size() >= 4 ? runner.ReadIntValue(line->intArgs[3]) : 0;
    if (!(option & 0x80)) {
        EvaluateKeyInput(runner);
        return true;
    }
    // For keyboard and pad, the runner's state is primed now with test code -1, so later frames
    // compare against it.
    runner.keyWait = true;
    const uint32_t device = (option >> 8) & 0x0F;
    if (device == 1) GetPressedKeyCode(true, false, runner.keyInputKeyState, -1);
    if (device == 2) GetPressedPadButton(true, false, runner.keyInputPadState, -1);
    return true;
}

// The top four bits pick the group: 0 is action buttons, 1 is the key given by argument 2 read as
// a value, and 2 is mouse. Flags are only ever set to true here; for example, bits 0x11 set
// simDecide and simDown.
bool CmdSimulateKeyInput(Game_CommandRunner& runner) {
    const Game_EventCommand* line = runner.currentLine;
    if (!line) return true;
    Game_InputState& s = InputState;
    const uint32_t bits = uint32_t(InputArg(*line, 1));
    switch (bits >> 28) {
        case 0: {
            std::array<bool*, 7> flags{&s.simDecide, &s.simCancel, &s.simSub, &s.simUp,
                                       &s.simDown,   &s.simLeft,   &s.simRight};
            for (const InputButtonBit& b : kInputButtonBits)
                if (bits & b.bit) *flags[size_t(b.action)] = true;
            break;
        }
        case 1: s.simKeys[InputKeyIndex(runner.ReadIntValue(InputArg(*line, 2)))] = true; break;
        case 2:
            if (bits & 0x01) s.simMouseLeft = true;
            if (bits & 0x02) s.simMouseRight = true;
            if (bits & 0x04) s.simMouseMiddle = true;
            if (bits & 0x08) {
                s.simMouseX = runner.ReadIntValue(InputArg(*line, 2));
                s.simMouseY = runner.ReadIntValue(InputArg(*line, 3));
            }
            if (bits & 0x10) {
                s.simWheelSet = true;
                s.simWheel = runner.ReadIntValue(InputArg(*line, 2));
            }
            break;
        default: break;
    }
    return true;
}

// In group 0, bit 0x200 turns both tables off for each chosen action. Bit 0x100 alone turns off
// only player input; for example, 0x101 leaves decide in inputEnabled true but makes
// playerInputEnabled false.
bool CmdKeyInputEnable(Game_CommandRunner& runner) {
    const Game_EventCommand* line = runner.currentLine;
    if (!line) return true;
    Game_InputState& s = InputState;
    const uint32_t bits = uint32_t(InputArg(*line, 1));
    switch (bits >> 28) {
        case 0:
            for (const InputButtonBit& b : kInputButtonBits) {
                if (!(bits & b.bit)) continue;
                s.inputEnabled[size_t(b.action)] = !(bits & 0x200);
                s.playerInputEnabled[size_t(b.action)] = (bits & 0x300) == 0;
            }
            break;
        case 1: {
            // In group 1, bit 0x100 disables and its absence enables. The low nibble picks
            // keyboard, mouse, pad or all three.
            const bool value = !(bits & 0x100);
            switch (bits & 0x0F) {
                case 0:
                    // The raw -1 is tested before the argument is read as a value, so -1 always
                    // selects every key.
                    if (InputArg(*line, 2) == -1)
                        s.keyEnabled.fill(value);
                    else
                        s.keyEnabled[InputKeyIndex(runner.ReadIntValue(InputArg(*line, 2)))] = value;
                    break;
                case 1: s.mouseEnabled = value; break;
                case 2: s.padEnabled = value; break;
                case 3:
                    s.keyEnabled.fill(value);
                    s.mouseEnabled = value;
                    s.padEnabled = value;
                    break;
                default: break;
            }
            break;
        }
        default: break;
    }
    return true;
}

// The key-input step is what lets a waiting command 123 finish on later frames.
void RegisterInputCommands() {
    SetCommandHandler(123, CmdKeyInput);
    SetCommandHandler(125, CmdSimulateKeyInput);
    SetCommandHandler(126, CmdKeyInputEnable);
    SetKeyInputStep(EvaluateKeyInput);
}
