#pragma once
// The software renderer's rotated, scaled and mirrored blit.
#include "mxlib/graphics/soft/memimg.h"

namespace MxLib {

// Draws the whole source turned by angle (radians, clockwise on screen) about the destination pixel
// (cx, cy), scaled along its own axes; mirrorX / mirrorY flip it through the quad transform.
void MemImgRotateBlit(MEMIMG* dest, const MEMIMG* source, int cx, int cy, float angle, float xScale, float yScale,
                      int trans, int mirrorX, int mirrorY, const MEMIMG* blend);

}  // namespace MxLib
