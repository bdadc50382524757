#pragma once
// The player character and its five followers.
#include <vector>

#include "runtime/map/game_character.h"

class Game_Player : public Game_Character {
public:
    std::vector<Game_Character> followers;

    Game_Player();
};
