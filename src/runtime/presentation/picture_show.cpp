// Showing an image, capture, shape or frame image in a picture, and loading its image.
#include "runtime/presentation/picture.h"

void Game_Picture::Show(int, int, int, int, int, int, int, int, int, int, int, int, int, int, bool, int,
                        const std::string&) {}

bool Game_Picture::LoadImage(int, int, const std::string&) { return false; }

bool Game_Picture::LoadImagePrivate(int, int, const std::string&) { return false; }
