#pragma once
// What the interpreter and the variable store reach outside themselves: the run state's
// fields, the map, the player, the system state, the databases, the basic data, the common
// events, and the services of the shell. One global instance; the shell points its members
// at the global objects, tests point them at objects of their own.
#include <cstdint>
#include <string>
#include <vector>

class Game_CommandRunner;
class Game_Database;
class Game_MapState;
class Game_Player;
class Game_SystemState;
class Game_VariableStore;
struct Game_BasicInfo;
struct Game_CommonEventList;

// The fields of the run state that the interpreter reads and writes.
struct Game_EventRunFields {
    int32_t runState = 1;           // 1 running, 0 back to the title, -1 quit
    int32_t executedLines = 0;      // steps of this frame, shared by every runner
    Game_CommandRunner* runnerBeingExecuted = nullptr;
    bool stateReplaced = false;
    bool pendingPlaceMove = false;
    int32_t pendingMap = -1;
    bool transitionRunning = false;
    bool transitionWaits = false;
    bool placeMoveUnderWay = false;
    uint64_t newestFrameStampUs = 0;
    int32_t reservedEvent = -1;
    int32_t textInputState = 0;
    bool characterGraphicsChanged = false;
    bool saveLoaded = false;
    bool escapePressed = false;     // input state
    bool simEnter = false;          // input state
    // The current-execution globals the error location text reads.
    int32_t currentMapEventId = -1;
    int32_t currentCommonEventId = -1;
    int32_t currentLineIndex = -1;
    // Test-play debug window and the codes of its value watch.
    bool debugWindowOpen = false;
    bool debugTextChanged = false;
    std::string debugText;
    std::vector<int32_t> valueWatchCodes;
};

// The in-game error box: flag, title, message, location.
using EventErrorBoxFn = void (*)(bool flushPendingSaves, std::string, std::string, std::string);
using EventRandomFn = int32_t (*)();
using EventClockUsFn = uint64_t (*)();
using EventLocationFn = std::string (*)();
// The layer's text-entry field of a typed text: its state (0 typing, 1 entered, 2
// cancelled), its text, and its deletion.
using EventTextEntryStateFn = int32_t (*)(int32_t handle);
using EventTextEntryTextFn = std::string (*)(int32_t handle);
using EventTextEntryDeleteFn = void (*)(int32_t handle);

struct Game_EventHost {
    Game_EventRunFields* run = nullptr;        // null: the host's own fields
    Game_VariableStore* store = nullptr;       // the global store
    Game_SystemState* systemState = nullptr;   // the global system state
    Game_MapState* mapState = nullptr;         // null: no map
    Game_Player* player = nullptr;             // null: no player
    Game_Database* userDatabase = nullptr;     // null: the loaded databases
    Game_Database* variableDatabase = nullptr;
    Game_Database* systemDatabase = nullptr;
    Game_BasicInfo* basicInfo = nullptr;       // null: the loaded basic data
    Game_CommonEventList* commonEvents = nullptr;  // null: the loaded common events
    int32_t frameStep = 1;

    EventErrorBoxFn errorBox = nullptr;        // null: the runtime's error box
    EventRandomFn random = nullptr;            // null: the stand-in generator below
    EventClockUsFn clockUs = nullptr;          // null: the layer's microsecond clock
    EventLocationFn errorLocation = nullptr;   // null: the runtime's location text
    EventTextEntryStateFn textEntryState = nullptr;    // null: every entry reads as cancelled
    EventTextEntryTextFn textEntryText = nullptr;
    EventTextEntryDeleteFn textEntryDelete = nullptr;
    void (*stopTransition)() = nullptr;        // null: the transition flag is cleared

    Game_EventRunFields& Run();
    Game_Database& UserDb();
    Game_Database& VariableDb();
    Game_Database& SystemDb();
    Game_BasicInfo& Basic();
    Game_CommonEventList& CommonEvents();
    int32_t CurrentMapNumber() const;
    // Word setting 15 of the basic data: the compatibility version.
    int32_t CompatibilityVersion();
    int32_t Random();
    uint64_t ClockUs();
    std::string Location();
    void ShowError(std::string title, std::string message, std::string location);

private:
    Game_EventRunFields ownRun_;
};

extern Game_EventHost EventHost;

// Stand-in for the shell's game random generator until it lands: the multiplicative
// generator x16807 mod 2^31-1, stepped again while above 2,000,000,000; a zero state is
// seeded from the clock. To be replaced by the shell's GameRandom at merge.
int32_t EventStandInRandom();
void EventStandInRandomSeed(int32_t seed);
