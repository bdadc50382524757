#pragma once
// One-colour primitives of the software renderer: the filled box, the line, the line list, the
// circle and the oval.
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
// Outline or filled disc. A non-zero shift moves the right (x) or lower (y) half one pixel in,
// for a circle of even width or height.
void MemImgCircle(MEMIMG* dest, int cx, int cy, int radius, uint32_t colour, int fill, int xShift, int yShift);
// Axis-aligned oval; a negative radius counts as its magnitude, a radius of 0 draws nothing.
void MemImgOval(MEMIMG* dest, int x, int y, int xRadius, int yRadius, uint32_t colour, int fill, int xShift,
                int yShift);

}  // namespace MxLib
