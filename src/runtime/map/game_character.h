#pragma once
// A map character: the player, a follower or a map event. This holds what the event
// interpreter and the variable store read and write; movement, drawing and the route
// engine fill in behind the same members.
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/data/event_data.h"

class Game_Character {
public:
    std::string graphicName;
    int32_t id = -2;
    int32_t gridX = 0;  // half tiles
    int32_t gridY = 0;
    int32_t preciseX = 0;  // quarter pixels
    int32_t preciseY = 0;
    int16_t opacity = 255;
    int16_t direction = 2;
    int16_t graphicKind = 0;
    bool forcedRouteRunning = false;
    bool isPlayer = false;
    bool eightDirectionGraphics = false;
    int32_t rememberedDirection = 0;
    Game_MoveRoute ownRoute;
    Game_MoveRoute savedRoute;
    int16_t routeIndex = 0;
    bool directionFixed = false;
    bool facingPlayer = false;
    bool erased = false;
    bool isFollower = false;
    int32_t altitude = 0;
    std::vector<uint8_t> pageOptions{255};  // [0]: shadow number, 255 none

    virtual ~Game_Character() = default;
    Game_Character() = default;
    Game_Character(const Game_Character&) = default;
    Game_Character& operator=(const Game_Character&) = default;

    // The page refresh: nothing for the player and the followers.
    virtual void RefreshPage(bool keepCurrent);

    int32_t PixelX() const { return preciseX / 4; }
    int32_t PixelY() const { return preciseY / 4; }
    void SetGraphicName(const std::string& name);
    // Moves by a pixel offset (passability comes with the movement engine).
    void MoveByOffset(int32_t dx, int32_t dy);
    void BeginForcedRoute(Game_MoveRoute route);
    void FacePlayerOnStart();
    void RestoreFacing();
};
