#pragma once
// Unscaled and stretched blits between software images, under the renderer's draw settings.
#include "mxlib/graphics/soft/memimg.h"

namespace MxLib {

void MemImgBlit(MEMIMG* dest, const MEMIMG* source, int x, int y, int transparent, const MEMIMG* blend);
// rect: x1, y1, x2, y2; corners given right to left or bottom to top mirror the image.
void MemImgStretchBlit(MEMIMG* dest, const MEMIMG* source, const int* rect, int transparent, const MEMIMG* blend);

}  // namespace MxLib
