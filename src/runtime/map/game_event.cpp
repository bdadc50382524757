#include "runtime/map/game_event.h"

#include <utility>

#include "runtime/map/game_player.h"
#include "runtime/map/map_context.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/system_state.h"

Game_Event::Game_Event(int32_t number, Game_MapEventData eventDefinition)
    : mapNumber(number), definition(std::move(eventDefinition)) {
    id = definition.id;
    passThrough = true;
    PlaceOnMap(definition.x, definition.y, false);
    // Bits 6 and 7 of the first page's flags start the event half a tile higher or further
    // left.
    const uint8_t flags = definition.pages.empty() ? 0 : definition.pages[0].route.flags;
    if (flags & 0x40) {
        gridY -= 1;  // PlaceOnMap left it on the map
        preciseY = gridY * TileSize * 2;
    }
    if (flags & 0x80) {
        gridX -= 1;
        preciseX = gridX * TileSize * 2;
    }
    RefreshPage(false);
}

void Game_Event::RefreshPage(bool) {
    ++refreshCount;
}

void Game_Event::RequestStart() {
    if (!commands.empty() && eraseDuration == -1) startRequested = true;
}

int32_t Game_Event::ExtraSize(bool vertical) const {
    const size_t index = vertical ? 2 : 1;
    return index < pageOptions.size() ? pageOptions[index] : 0;
}

namespace {

bool EventMainRunnerIdle() {
    return !EventHost.systemState || !EventHost.systemState->mainRunner.IsRunning();
}

}  // namespace

bool Game_Event::IsWalkOn() const {
    if (HasGraphic() && !passThrough) return false;
    const Game_MapState* map = MapContext::Map();
    return map && map->CanPassTile(gridX, gridY, 0, MapContext::BasicByte(8) + 1, false);
}

void Game_Event::CheckBumpTouch(int32_t x, int32_t y) {
    Game_MapState* map = MapContext::Map();
    const Game_Player* player = MapContext::Player();
    if (!map || !player || !EventMainRunnerIdle() || !map->FindEvent(id)) return;
    const int64_t t = player->tall ? 1 : 0;
    const int64_t h = ExtraSize(true);
    const int64_t w = ExtraSize(false);
    const int64_t px = player->gridX;
    const int64_t py = player->gridY;
    if (py >= y - t - h && py - t <= y + h && px >= x - w - 1 && px <= x + w + 1) {
        if (triggerKind == 4 && !IsJumping() && !IsWalkOn()) RequestStart();
    }
}

void Game_Event::FrameUpdate() {
    UpdateMovement();
    if (EventMainRunnerIdle() && int64_t(moveCounter) > int64_t(moveFrequency) * moveFrequency * 20) {
        switch (moveType) {
            case 1: RunOwnMoveRoute(); break;
            case 2: MoveRandomly(); break;
            case 3: MoveTowardPlayer(); break;
            default: break;
        }
    }
    if (pixelRequestX != 0 && pixelRequestY != 0) {
        const int32_t ox = pixelOffsetX >= 1 ? 1 : 0;
        const int32_t oy = pixelOffsetY >= 1 ? 1 : 0;
        const int64_t tx = pixelRequestX > 0 ? int64_t(gridX) + 1 : int64_t(gridX) - 1 + ox;
        const int64_t ty = pixelRequestY > 0 ? int64_t(gridY) + 1 : int64_t(gridY) - 1 + oy;
        CheckBumpTouch(int32_t(uint32_t(tx)), int32_t(uint32_t(ty)));
    }
    // On a looping map an event that walked off one edge comes back at the other, keeping
    // the distance still to go.
    if (const Game_MapState* map = MapContext::Map()) {
        const int64_t w2 = 2 * int64_t(map->MapWidth());
        const int64_t h2 = 2 * int64_t(map->MapHeight());
        const int64_t unit = int64_t(TileSize) * 2;
        if (map->loopX && w2 > 0 &&
            ((gridX < 0 && preciseX >= gridX * unit) || (gridX >= w2 && preciseX <= gridX * unit))) {
            const int64_t shift = (gridX < 0 ? 1 : -1) * ((gridX < 0 ? -int64_t(gridX) + w2 - 1 : gridX) / w2);
            gridX = int32_t(gridX + shift * w2);
            preciseX = int32_t(preciseX + shift * w2 * unit);
        }
        if (map->loopY && h2 > 0 &&
            ((gridY < 0 && preciseY >= gridY * unit) || (gridY >= h2 && preciseY <= gridY * unit))) {
            const int64_t shift = (gridY < 0 ? 1 : -1) * ((gridY < 0 ? -int64_t(gridY) + h2 - 1 : gridY) / h2);
            gridY = int32_t(gridY + shift * h2);
            preciseY = int32_t(preciseY + shift * h2 * unit);
        }
    }
    pixelMoved = pixelCrossed = 0;
    pixelRequestX = pixelRequestY = 0;
    pixelDoneX = pixelDoneY = 0;
}
