#include "runtime/map/game_event.h"

void Game_Event::RefreshPage(bool) {
    ++refreshCount;
}

void Game_Event::RequestStart() {
    if (!commands.empty() && eraseDuration == -1) startRequested = true;
}
