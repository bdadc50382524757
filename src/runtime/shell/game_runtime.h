#pragma once
// The run state of the player and the short-lived state that crosses subsystems: the
// pending place move, the message and choice waiters, the transition bookkeeping, the
// per-frame counters, the executed-line counter and the runner being executed. One global
// object, replaced by a freshly constructed one at every (re)start of the game.
#include <array>
#include <cstdint>
#include <string>

#include "platform/system_info.h"
#include "runtime/shell/runner_link.h"

// The executed-line counter at which the interpreter stops for the frame.
inline constexpr int32_t kExecutedLineLimit = 5000000;

class Game_Runtime {
public:
    // Fields in their fixed order; "(R)" marks those that Reset sets.
    int32_t runState = 0;  // 1 running, 0 back to the title, -1 quit
    std::string messageText;  // (R)
    std::string messageText2;
    std::string transitionImagePath;
    std::string choiceText;
    int32_t messageWaitMode = -1;     // (R) 1: the message waiter waits for the window to close
    int32_t messageWindowKind = 99;   // (R)
    std::array<int32_t, 3> choiceLayout{};  // (R)
    int32_t choiceIndent = -1;        // (R)
    int32_t reservedEvent = -1;       // (R)
    uint8_t windowOpen = 0;           // (R)
    uint8_t pendingPlaceMove = 0;
    uint8_t transitionRunning = 0;
    int32_t pendingMap = 0;
    int32_t pendingX = 0;
    int32_t pendingY = 0;
    int32_t pendingMoveOption = 0;
    Game_RunnerHandle messageWaiter;  // (R)
    Game_RunnerHandle choiceWaiter;   // (R)
    int32_t windowState = 0;
    uint8_t windowFlag = 0;
    uint8_t drawingHeld = 0;
    uint8_t transitionWaits = 0;
    uint8_t plainFade = 1;
    int32_t transitionCounter = 20;
    int32_t preparedLength = 20;
    int32_t preparedImage = 0;
    int32_t oldScreenBuffer = 0;
    uint8_t placeMoveUnderWay = 0;
    uint8_t stateReplaced = 0;
    int32_t capturedScreen = 0;
    int32_t messageSystemValue = 0;
    uint8_t messageWindowFlag = 0;
    uint8_t messageCloseFlag = 0;  // (R)
    int32_t titleInfoCountdown = 0;
    int32_t chosenIndex = -1;  // (R)
    std::array<uint8_t, 2> choiceFlags{};  // (R)
    uint8_t tileFlagsStale = 0;
    std::array<int64_t, 5> frameStampsUs{};  // newest first
    std::array<int64_t, 5> drawTimesUs{};
    Platform::OsVersionRaw osVersion;
    std::array<std::string, 3> strings;
    uint8_t characterGraphicsChanged = 0;
    std::array<std::string, 10> texts;
    int32_t textInputState = 0;
    int32_t midiListId = 0;
    uint8_t midiPaused = 0;
    std::array<int32_t, 2> systemValues{};  // (R)
    std::array<int32_t, 3> soundEntriesPerKind{};
    std::array<int32_t, 3> namedSlotCursors{};
    uint8_t panoramaChanged = 0;
    uint8_t fogChanged = 0;
    int32_t musicEntryVolume = 0;  // (R)
    int32_t soundEntryVolume = 0;  // (R)
    int32_t executedLines = 0;
    std::array<int32_t, 2> oldTextMode{};  // (R)
    int32_t lastByNameVolume = 0;
    int32_t mouseConfinementSwitch = 1;
    int32_t mouseConfinementSetting = 0;
    int32_t downloadStatus = 0;
    uint8_t reloadMapTiles = 0;
    std::string errorText;  // the last error box's text (`LastErrorText`, system string 54)
    uint8_t tileCacheStale = 1;
    Game_RunnerHandle runnerBeingExecuted;
    int32_t tileDrawValue = 0;
    int32_t frameWaitAdjustmentMs = 0;
    // The tile layers' visible range as they last took it: column start and end, row start and
    // end, column and row offsets; slot 0 at -99999 marks it stale. The row start is the view's
    // row shift, which the map view lowers and the characters' screen positions read.
    std::array<int32_t, 6> tileDrawCache{};  // (R)
    static constexpr size_t kViewRowShift = 2;
    int32_t playTimeBaseMs = 0;
    int32_t runningTransitionMode = -1;
    int32_t runningTransitionImage = -1;
    int32_t drawnRemaining = -1;
    int32_t runningTransitionLength = -1;
    int32_t clearAndFlipRequest = 0;
    // Addresses of the map view's panorama and fog, stored when the view is rebuilt.
    void* panoramaLink = nullptr;
    void* fogLink = nullptr;
    int32_t messageOption = 0;

    // Every field at its initial value; the OS version record from the system.
    Game_Runtime();
    // The fields marked (R).
    void Reset();

    // Records the runner that waits for the message window and how it waits.
    void SetMessageWaiter(int32_t mode, const Game_RunnerHandle& runner);
    // The message window closed: a runner waiting in mode 1 goes on. A waiter that no
    // longer exists is forgotten.
    void ReleaseMessageWaiter();
    // Records the runner that waits for a choice and the indent whose branch it selects.
    void SetChoiceWaiter(int32_t indent, const Game_RunnerHandle& runner);
    // A choice was made: the waiting runner takes the index for the recorded indent.
    void ReportChoice(int32_t index);

    // The sound entries per kind from the system database (its types 1, 2 and 3, less the
    // ten reserved slots of each) and the named-slot cursors at 0.
    void InitSoundSlotCounts();

    // Stores the confinement switch (-1 keeps it, other values are clamped to 0..1), then
    // keeps the cursor inside the game's picture in the window while the switch and the
    // setting are on in windowed mode, and releases it otherwise.
    void ConfineMouse(int32_t confine);

    // Deletes both transition buffers and makes them again at the screen's size (the old
    // screen of a transition and the captured screen of a freeze); no reserved event.
    void CreateTransitionBuffers();
    // One frame of a running transition, drawn by the frame's drawing: the old screen
    // fades out (or wipes through the blend image) over the new one. When it has run out,
    // a place move under way captures the emptied screen and runs it again; otherwise the
    // transition ends.
    void DrawTransition();
    // Ends a transition at once.
    void StopTransition();
    // The captured screen at the origin, opaque: what a frozen screen shows.
    void DrawCapturedScreen();

    // Per frame: the transition counter and the drawn remaining fall by `frameStep`, not
    // below -10; while the main window is active the mouse confinement is applied again.
    void FrameUpdate(int32_t frameStep);

    // Prepares the next transition: number 0 and up loads the blend image of system
    // database type 11 entry `number`, -2 loads the image named last again, any other
    // negative number a plain fade. The length and the wait flag are kept for -2.
    void LoadTransitionImage(int32_t number, int32_t length, int32_t waits);
};

// The one run state of the process.
extern Game_Runtime Runtime;
