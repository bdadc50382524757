// Drawing one picture: placement, effects, culling and the draw state.
#include "runtime/presentation/picture.h"

void Game_Picture::Draw(bool) {}
