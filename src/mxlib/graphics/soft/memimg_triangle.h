#pragma once
// The software renderer's triangle: flat-coloured, or mapped from a source image.
#include <cstdint>

#include "mxlib/graphics/soft/memimg.h"

namespace MxLib {

struct MEMIMG_VERTEX {
    int32_t x, y;  // destination pixel
    int32_t u, v;  // source texel corner; unused by a flat triangle
};

// Vertices in any order and either winding. source null: a flat triangle of colour, in the
// destination's pixel format. Draws nothing when it cannot be drawn.
void MemImgTriangle(MEMIMG* dest, const MEMIMG* source, const MEMIMG_VERTEX* vertices, int trans, const MEMIMG* blend,
                    uint32_t colour);

// Draws the whole source onto a four-cornered shape: corners[0..3] are where the source's top-left,
// top-right, bottom-left and bottom-right corners land, as x, y pairs.
void MemImgQuadTransform(MEMIMG* dest, const MEMIMG* source, const int32_t* corners, int trans, const MEMIMG* blend);

}  // namespace MxLib
