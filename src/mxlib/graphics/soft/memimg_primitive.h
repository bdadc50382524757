#pragma once
// One-colour primitives of the software renderer: the filled box, the line and the line list.
#include <cstdint>

#include "mxlib/graphics/soft/memimg.h"

namespace MxLib {

struct MEMIMG_LINE {
    int32_t x1, y1, x2, y2;
    int32_t colour;
    int32_t param;  // not read here; the front end stores its blend parameter in it
};

// rect: x1, y1, x2, y2 in any order, or null for the whole image.
void MemImgFillBox(MEMIMG* dest, const int* rect, uint32_t colour);
// Covers (x1, y1) but not (x2, y2).
void MemImgLine(MEMIMG* dest, int x1, int y1, int x2, int y2, uint32_t colour);
void MemImgLineList(MEMIMG* dest, const MEMIMG_LINE* lines, int count);

}  // namespace MxLib
