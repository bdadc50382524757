#include "runtime/map/game_player.h"

Game_Player::Game_Player() {
    isPlayer = true;
    followers.resize(5);
    for (int i = 0; i < 5; ++i) {
        followers[size_t(i)].id = -3 - i;
        followers[size_t(i)].isFollower = true;
    }
}
