#pragma once
// The player character and its five followers.
#include <cstdint>
#include <vector>

#include "runtime/map/game_character.h"

class Game_Player : public Game_Character {
public:
    bool positionChanged = false;
    bool formationMode = false;  // the followers copy the player's step at once
    int32_t formationDirection = 0;
    std::vector<Game_Character> followers;

    // The most steps the history keeps: the longest trail the followers read.
    static constexpr size_t kStepHistoryLength = 100;

    Game_Player();

    // Called by every step the player takes.
    void RecordStep(int32_t direction);
};
