#pragma once
// The state of the map being played: its data, its live events and its scroll.
#include <cstdint>
#include <vector>

#include "runtime/data/map_file.h"
#include "runtime/map/game_event.h"

class Game_MapState {
public:
    Game_MapData mapData;
    int32_t mapNumber = -1;
    int32_t scrollRestX = 0;
    int32_t scrollRestY = 0;
    bool pageRefreshRequested = false;
    std::vector<Game_Event> events;  // in the order of the map data's events

    bool IsScrolling() const { return scrollRestX > 0 || scrollRestY > 0; }
    // The live event with that id; null when the map does not hold it.
    Game_Event* FindEvent(int32_t id);
    // Chooses every event's page again (the store reads the map's own self variables).
    void RefreshAllPages();
};
