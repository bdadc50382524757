#pragma once
// A map event of the current map.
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
    int32_t triggerKind = 0;  // 1 autorun, 2 parallel
    bool startRequested = false;
    Game_MapEventData definition;
    std::vector<Game_EventCommand> commands;  // the list of the page in force
    int32_t eraseCounter = -1;
    int32_t eraseDuration = -1;
    int32_t refreshCount = 0;  // page refreshes seen (the page choice comes with the map)

    Game_Event() = default;
    // An event of map `number` built from its definition, placed on its tile.
    Game_Event(int32_t number, Game_MapEventData eventDefinition);

    void RefreshPage(bool keepCurrent) override;
    void RequestStart();
    void ClearStartRequest() { startRequested = false; }
    // The extra collision height (`vertical`) or width of the page, in half tiles.
    int32_t ExtraSize(bool vertical) const;
    // Whether the player could step onto this event.
    bool IsWalkOn() const;
    // The event tries to step into (x, y): an event-touch start when the player is there.
    void CheckBumpTouch(int32_t x, int32_t y);
    // The per-frame update: movement, autonomous moves and the loop wrap.
    void FrameUpdate();
};
