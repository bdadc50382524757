#include "runtime/map/game_player.h"

Game_Player::Game_Player() {
    isPlayer = true;
    diagonalSlide = true;
    followers.resize(5);
    for (int i = 0; i < 5; ++i) {
        followers[size_t(i)].id = -3 - i;
        followers[size_t(i)].isFollower = true;
        followers[size_t(i)].passThrough = true;
    }
}

void Game_Player::RecordStep(int32_t direction) {
    if (formationMode) {
        formationDirection = direction;
    } else {
        stepHistory.insert(stepHistory.begin(), direction);
        if (stepHistory.size() > kStepHistoryLength) stepHistory.resize(kStepHistoryLength);
    }
    steppedThisFrame = true;
}
