#include "runtime/map/map_state.h"

#include "runtime/events/event_host.h"
#include "runtime/events/variable_store.h"

Game_Event* Game_MapState::FindEvent(int32_t id) {
    const int32_t index = mapData.FindEventIndex(id);
    if (index < 0 || size_t(index) >= events.size()) return nullptr;
    return &events[size_t(index)];
}

void Game_MapState::RefreshAllPages() {
    if (mapNumber >= 0) {
        for (auto& event : events) {
            if (EventHost.store) EventHost.store->selfMapOverride = mapNumber;
            event.RefreshPage(false);
        }
    }
    pageRefreshRequested = false;
}
