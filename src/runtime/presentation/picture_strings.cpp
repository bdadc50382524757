// String pictures, erasing, the delayed-command queue and the per-frame update.
#include "runtime/presentation/picture.h"

void Game_Picture::ShowString(int, int, int, int, int, int, int, int, int, int, int, int, bool, const std::string&) {}

void Game_Picture::Erase(int, int, int) {}

void Game_Picture::EraseNow() {
    erased = true;
    hidden = true;
    handle = previousHandle = 0;
}

std::string Game_Picture::FormatWatchTrace(int) const { return std::string(); }

void Game_Picture::Update() { TickTransition(); }
