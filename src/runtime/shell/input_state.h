#pragma once
// The runtime's one view of the keyboard, the mouse and the first game pad. Once a frame,
// before the game updates, PollInput reads the devices through the layer, applies the
// input switches and what events simulated, and derives the game's actions, direction
// codes in numeric-keypad form, pressed-this-poll flags and key repeat. Its settings (key
// assignment, key repeat, hat, stick, cursor and pad-layout switches) are read from the
// global system state each poll, so a game's change takes effect at once and is saved.
#include <array>
#include <cstdint>

#include "mxlib/input/input_system.h"
#include "runtime/shell/key_config.h"

// Scan codes the poll reads by name.
inline constexpr int kScanEscape = 1;
inline constexpr int kScanBackSpace = 14;
inline constexpr int kScanEnter = 28;
inline constexpr int kScanLeftCtrl = 29;
inline constexpr int kScanLeftShift = 42;
inline constexpr int kScanRightShift = 54;
inline constexpr int kScanLeftAlt = 56;
inline constexpr int kScanSpace = 57;
inline constexpr int kScanPadEnter = 156;
inline constexpr int kScanRightCtrl = 157;
inline constexpr int kScanRightAlt = 184;
inline constexpr int kScanUp = 200;
inline constexpr int kScanLeft = 203;
inline constexpr int kScanRight = 205;
inline constexpr int kScanDown = 208;

// The value of a simulated cursor coordinate that simulates nothing.
inline constexpr int32_t kNoSimulatedMouse = -1000;

// The seven switched actions, in the order of the switch tables.
enum InputAction : int { kActionDecide, kActionCancel, kActionSub, kActionUp, kActionDown, kActionLeft, kActionRight };

struct Game_InputState {
    bool mouseLeftLast = false, mouseRightLast = false, mouseMiddleLast = false;
    bool upHeld = false, downHeld = false, leftHeld = false, rightHeld = false;
    bool ctrlHeld = false, shiftHeld = false;
    bool ctrlPressed = false, shiftPressed = false;
    bool altHeld = false;
    bool upPressed = false, downPressed = false, leftPressed = false, rightPressed = false;
    bool upLatched = false, downLatched = false, leftLatched = false, rightLatched = false;
    bool upLatest = false, downLatest = false, leftLatest = false, rightLatest = false;
    bool mouseLeftHeld = false, mouseRightHeld = false, mouseMiddleHeld = false;
    bool mouseLeftPressed = false, mouseRightPressed = false, mouseMiddlePressed = false;
    int32_t mouseX = 0, mouseY = 0;  // game pixels, clamped to the screen
    int32_t dir8 = 0;
    int32_t dir4 = 0;
    int32_t dir4Pressed = 0;
    int32_t dir4Repeat = 0;
    int32_t dir8Changed = 0;
    int32_t dir8Repeat = 0;
    int32_t mouseWheel = 0;
    int32_t mouseDeltaX = 0, mouseDeltaY = 0;
    int32_t dirVertical = 0, dirVerticalPressed = 0, dirVerticalRepeat = 0;
    int32_t dirHorizontal = 0, dirHorizontalPressed = 0, dirHorizontalRepeat = 0;
    // The actions from the devices, before an input replay.
    bool decideLive = false, cancelLive = false, subLive = false, button11Live = false;
    bool decideLivePressed = false, cancelLivePressed = false, subLivePressed = false, button11LivePressed = false;
    // The actions the game uses.
    bool decideHeld = false, cancelHeld = false, subHeld = false, button11Held = false;
    bool decidePressed = false, cancelPressed = false, subPressed = false, button11Pressed = false;
    bool f2Held = false, f2Pressed = false, f3Held = false, f3Pressed = false, f4Held = false, f4Pressed = false;
    bool f5Held = false, f5Pressed = false, f6Held = false, f6Pressed = false, f7Held = false, f7Pressed = false;
    bool f9Held = false, f9Pressed = false, f8Held = false, f8Pressed = false;
    bool f10Held = false, f10Pressed = false, f10Released = false;
    bool f11Held = false, f11Pressed = false, f12Held = false, f12Pressed = false;
    bool printKeyHeld = false, printKeyPressed = false;  // Print Screen, Scroll Lock or Pause
    int32_t mouseLastX = 0, mouseLastY = 0;
    int32_t mouseWindowX = 0, mouseWindowY = 0;  // before clamping and scaling
    std::array<bool, 256> keys{};          // effective: switches and simulation applied
    std::array<bool, 256> rawKeys{};       // as read, also while the window is inactive
    std::array<bool, 256> previousKeys{};  // `keys` of the previous poll
    int32_t decideRepeat = 0, cancelRepeat = 0;
    int32_t decideHeldPolls = 0, cancelHeldPolls = 0;
    bool enterHeld = false, enterPressed = false;
    uint32_t padButtons = 0;  // pad 1, with the trigger bits of an XInput pad
    bool simDecide = false, simCancel = false, simSub = false;
    bool simUp = false, simDown = false, simLeft = false, simRight = false;
    std::array<bool, 256> simKeys{};
    bool simMouseLeft = false, simMouseMiddle = false, simMouseRight = false, simWheelSet = false;
    int32_t simMouseX = kNoSimulatedMouse, simMouseY = kNoSimulatedMouse, simWheel = kNoSimulatedMouse;
    std::array<bool, 256> keyEnabled{};
    std::array<bool, 7> inputEnabled{};        // by InputAction
    std::array<bool, 7> playerInputEnabled{};  // honoured by the player's own movement
    bool mouseEnabled = true, padEnabled = true;
    bool escapeHeld = false, escapePressed = false;
    bool hatTrusted = true;  // the hat has been seen centred, so its directions count
    bool windowsKeyHeld = false, windowsKeyPressed = false;
    MxLib::JOYPAD_STATE padState{};
    MxLib::XINPUT_PAD_STATE padXInputState{};
    bool simEnter = false;  // the simulated Enter of this poll, kept after the clear
    int32_t hatAngle = -1;
    int32_t hatLastCardinal = -1;
    int32_t hat4 = -1;
    int32_t stickLeftX = 0, stickLeftY = 0;
    int32_t stickRightX = 0, stickRightY = 0;
    int32_t triggerLeft = 0, triggerRight = 0;
    int32_t axisZ = 0, axisX = 0, axisY = 0, axisRx = 0, axisRy = 0, axisRz = 0;
};

// How the poll meets an input replay: whether one is being played back, whether its end
// was asked for, the recorder of a frame's eight action bits and the player of one.
struct Game_InputReplayLink {
    bool (*playing)() = nullptr;
    bool (*endRequested)() = nullptr;
    void (*record)(uint8_t bits) = nullptr;
    uint8_t (*playFrame)() = nullptr;
};

extern Game_InputState InputState;
extern Game_InputReplayLink InputReplayLink;

// Every field at its initial value, the switches on. The poll keeps its own memory of the
// previous poll, so a key held across the reset reads as held, not as pressed.
void ResetInputState();
// Tests only: the poll forgets the previous poll too, as at the program's start.
void ForgetInputPollMemoryForTesting();
// Once when the frame loop starts: a pad whose hat is not centred now is not trusted until
// it has been seen centred.
void StartFramePolling();
// The per-frame poll.
void PollInput();
// The poll of a wait the player must close (the error box, the test-play screens): once a
// replay's end is requested it reads the live devices, where the frame's poll reads nothing.
void PollInputFor(bool forErrorBox);
// Simulated input lasts exactly one poll.
void ClearSimulatedInput();

struct ErrorBoxInput;
// What the error box reads of the input state after a poll.
ErrorBoxInput ErrorBoxInputFromState(const Game_InputState& state);
// Lets the error box poll this input state and run the layer's message pump while it
// waits for the player.
void InstallInputErrorBoxHooks();

// A stick's direction in tenths of a degree (0 right, 900 down, 1800 left, 2700 up) and
// its strength.
int32_t StickAngle(int32_t x, int32_t y);
int32_t StickStrength(int32_t x, int32_t y);
