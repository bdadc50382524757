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

}  // namespace MxLib
