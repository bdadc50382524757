#pragma once
// A map event of the current map: the page in force, its appearance and route, its start
// triggers, the temporary erase and the parallel runner of a parallel page.
#include <cstdint>
#include <vector>

#include "runtime/data/event_data.h"
#include "runtime/events/command_runner.h"
#include "runtime/map/game_character.h"

class Game_Event : public Game_Character {
public:
    int32_t mapNumber = -1;
    std::vector<Game_CommandRunner> parallelRunner;  // zero or one
    int32_t currentPage = -1;
    int32_t appliedPage = -1;  // the page whose appearance and route were applied last
    Game_EventPage activePage;
    int32_t triggerKind = 0;  // 0 action key, 1 autorun, 2 parallel, 3 player touch, 4 event touch
    bool startRequested = false;
    Game_MapEventData definition;
    std::vector<Game_EventCommand> commands;  // the list of the page in force
    int32_t eraseCounter = -1;
    int32_t eraseDuration = -1;  // -1: no erase running
    int32_t eraseStartOpacity = 255;
    int32_t refreshCount = 0;  // page refreshes seen

    Game_Event() = default;
    // An event of map `number` built from its definition, placed on its tile, with the
    // page whose conditions hold in force.
    Game_Event(int32_t number, Game_MapEventData eventDefinition);

    void RefreshPage(bool keepCurrent) override;
    void RequestStart();
    void ClearStartRequest() { startRequested = false; }
    // Fades the event out over `frames`; it is erased for the rest of the map visit.
    void BeginTemporaryErase(int32_t frames);
    // The extra collision height (`vertical`) or width of the page in force, in half tiles.
    int32_t ExtraSize(bool vertical) const;
    // Whether the player could step onto this event.
    bool IsWalkOn() const;
    // The event's own start test: event touch by a player on it, and autorun.
    void CheckSelfTriggers();
    // The event tries to step into (x, y): an event-touch start when the player is there.
    void CheckBumpTouch(int32_t x, int32_t y);
    // The per-frame update: erase, movement, autonomous moves, the loop wrap, triggers and
    // the parallel runner.
    void FrameUpdate();
    // The text-input field of the parallel runner, when it waits for typed text.
    void ApplyTextInputColors();

private:
    void ApplyPage(int32_t page);
    void ClearAppearance();
    // Removes the parallel runner, then makes a new one when `create`; while the runner
    // runs its frame, the change waits until it returns.
    void ReplaceParallelRunner(bool create);
    bool parallelBusy_ = false;
    int32_t parallelPending_ = 0;  // 1 remove, 2 replace
};

// Raised by the shell during the one map update that follows loading a save or reloading
// the game data: page refreshes then keep the restored appearance.
extern bool MapRestoringUpdate;
