// Picture movement and the free transform by four corners.
#include "runtime/presentation/picture.h"

void Game_Picture::Move(int, int, int, int, int, int, int, int, int, int, int, bool) {}

void Game_Picture::MoveFreeTransform(int, int, int, int, int, int, int, int, int, int, int, int, int, int, int, int,
                                     int, bool) {}

void Game_Picture::ShowFreeTransform(int, int, int, int, int, int, int, int, int, int, int, int, int, int, int, int,
                                     int, int, int, int, bool, int, const std::string&) {}
