#pragma once
// What the interpreter and the variable store reach outside themselves: the run state, the
// map, the player, the system state, the databases, the basic data, the common events and
// the layer's clock and text entry. One global instance whose members point at the global
// objects from the start (address constants, so it is ready before any constructor runs);
// tests point them at objects of their own. Errors, location texts and random numbers are
// the shell's own.
#include <cstdint>
#include <string>
#include <vector>

// alloc-ok-file: a hook that gives a text: declarations, nothing grows here

class Game_Database;
class Game_Runtime;
class Game_MapState;
class Game_Player;
class Game_SystemState;
class Game_VariableStore;
struct Game_BasicInfo;
struct Game_CommonEventList;

// The layer's text-entry field of a typed text: its creation (the maximum length in
// bytes, whether Escape cancels it, the text it starts with; the field becomes the active
// one) giving its handle, its state (0 typing, 1 entered, 2 cancelled), its text, and its
// deletion.
using EventClockUsFn = uint64_t (*)();
using EventTextEntryCreateFn = int32_t (*)(int32_t maxLength, bool escapeCancels, const std::string& startText);
using EventTextEntryStateFn = int32_t (*)(int32_t handle);
using EventTextEntryTextFn = std::string (*)(int32_t handle);
using EventTextEntryDeleteFn = void (*)(int32_t handle);

struct Game_EventHost {
    Game_Runtime* run = nullptr;               // the run state
    Game_VariableStore* store = nullptr;       // the store; null: none
    Game_SystemState* systemState = nullptr;   // null: none
    Game_MapState* mapState = nullptr;         // null: no map
    Game_Player* player = nullptr;             // null: no player
    Game_Database* userDatabase = nullptr;     // null: the loaded databases
    Game_Database* variableDatabase = nullptr;
    Game_Database* systemDatabase = nullptr;
    Game_BasicInfo* basicInfo = nullptr;       // null: the loaded basic data
    Game_CommonEventList* commonEvents = nullptr;  // null: the loaded common events
    int32_t frameStep = 1;

    EventClockUsFn clockUs = nullptr;                  // null: the layer's microsecond clock
    EventTextEntryCreateFn textEntryCreate = nullptr;  // null: a field that reads as cancelled
    EventTextEntryStateFn textEntryState = nullptr;    // null: every entry reads as cancelled
    EventTextEntryTextFn textEntryText = nullptr;
    EventTextEntryDeleteFn textEntryDelete = nullptr;
    void (*stopTransition)() = nullptr;        // null: the transition flag is cleared

    Game_Runtime& Run() { return *run; }
    Game_Database& UserDb();
    Game_Database& VariableDb();
    Game_Database& SystemDb();
    Game_BasicInfo& Basic();
    Game_CommonEventList& CommonEvents();
    int32_t CurrentMapNumber() const;
    // Word setting 15 of the basic data: the compatibility version.
    int32_t CompatibilityVersion();
    uint64_t ClockUs();
};

// Points at the global objects.
extern Game_EventHost EventHost;
// The host as the global objects make it, for tests that put it back.
Game_EventHost GlobalEventHost();
