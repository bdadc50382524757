// The picture record: the transition tick and the picture's save record.
#include "runtime/presentation/picture.h"

#include <algorithm>

#include "runtime/shell/global_objects.h"

Game_PictureLayer PictureLayer;

void Game_Picture::TickTransition() { transitionLeft = std::max(transitionLeft - FrameStep, -1); }

bool Game_Picture::Save() const { return true; }

bool Game_Picture::Load(bool) { return true; }
