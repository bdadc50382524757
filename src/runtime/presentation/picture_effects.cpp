// Picture properties, effects and the private filtered copy of the image.
#include "runtime/presentation/picture.h"

int Game_Picture::GetProperty(int) { return -1; }

void Game_Picture::ApplyEffect(int, int, int, int, int) {}

int Game_Picture::ApplyFilter(const std::vector<int32_t>&) { return -1; }

void Game_Picture::MakePrivateCopy() {}

void Game_Picture::DropPrivateCopy() {}

void Game_Picture::RebindSnapshot() {}

void Game_Picture::StepEffects() {}
