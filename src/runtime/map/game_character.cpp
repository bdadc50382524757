#include "runtime/map/game_character.h"

#include <utility>

#include "runtime/events/event_host.h"
#include "runtime/shell/game_runtime.h"

void Game_Character::RefreshPage(bool) {}

void Game_Character::SetGraphicName(const std::string& name) {
    if (erased && !isPlayer && !isFollower) return;
    graphicName = name;
    graphicKind = 0;
    if (name.find("T.png") != std::string::npos || name.find("T.PNG") != std::string::npos) graphicKind = 1;
    if (name.find("TX.png") != std::string::npos || name.find("TX.PNG") != std::string::npos) graphicKind = 2;
    if (name.find("$.png") != std::string::npos || name.find("$.PNG") != std::string::npos) graphicKind = -1;
    EventHost.Run().characterGraphicsChanged = true;
}

void Game_Character::MoveByOffset(int32_t dx, int32_t dy) {
    preciseX = int32_t(uint32_t(preciseX) + uint32_t(dx) * 4u);
    preciseY = int32_t(uint32_t(preciseY) + uint32_t(dy) * 4u);
}

void Game_Character::BeginForcedRoute(Game_MoveRoute route) {
    if (!forcedRouteRunning) {
        savedRoute = ownRoute;
    }
    ownRoute = std::move(route);
    routeIndex = 0;
    forcedRouteRunning = !ownRoute.commands.empty();
}

void Game_Character::FacePlayerOnStart() {
    if (facingPlayer) return;
    rememberedDirection = direction;
    facingPlayer = true;
}

void Game_Character::RestoreFacing() {
    if (!facingPlayer) return;
    facingPlayer = false;
    if (!directionFixed && rememberedDirection != 0) direction = int16_t(rememberedDirection);
}
