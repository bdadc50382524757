#pragma once
// A slow software renderer written straight from the per-channel formulas, one pixel at a
// time with every setting tested per pixel. The tests hold the fast loops to it bit for bit.
#include <cstdint>

#include "mxlib/graphics/soft/memimg.h"

namespace MxLib {

void MemImgReferenceBlit(MEMIMG* dest, const MEMIMG* source, int x, int y, int transparent, const MEMIMG* blend);
// The source drawn one texel per pixel with its top-left texel at (x, y), under the textured rules
// of triangles and rotated blits rather than the blits' own.
void MemImgReferenceTexturedBlit(MEMIMG* dest, const MEMIMG* source, int x, int y, int trans, const MEMIMG* blend);
void MemImgReferenceStretchBlit(MEMIMG* dest, const MEMIMG* source, const int* rect, int transparent,
                                const MEMIMG* blend);
// The primitive pixel rule for one destination pixel of colour type 0 or 1, under the current state.
// Returns false when the draw would touch no pixel.
bool MemImgReferencePrimitivePixel(int colorType, uint32_t* pixel, uint32_t colour);
// The circle as the plain midpoint walk (x from 0 while x <= y), each covered pixel given the rule
// above, a filled disc one widest span per row.
void MemImgReferenceCircle(MEMIMG* dest, int cx, int cy, int radius, uint32_t colour, int fill, int xShift,
                           int yShift);

}  // namespace MxLib
