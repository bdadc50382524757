#pragma once
// Filling software images by pixel-format conversion: from another software image, and from a
// base image (how loaded pictures become software images).
#include "mxlib/graphics/soft/memimg.h"

namespace MxLib {

// Converts `area` of source (null: all of it) into destination's format at (x, y). Nothing is
// clipped: the caller keeps both rectangles inside their images. Negative on failure.
int MemImgConvertBlit(MEMIMG* destination, const MEMIMG* source, const MX_RECT* area, int x, int y);

// Fills the rectangle (destinationX, destinationY, width, height) of destination from source at
// (sourceX, sourceY), alpha from alphaImage when given; a palette destination takes the
// source's palette, and a destination without alpha keeps its transparent colour only when
// transparentFlag is set.
void MemImgFromBaseImage(const BASEIMAGE* source, const BASEIMAGE* alphaImage, MEMIMG* destination, int sourceX,
                         int sourceY, int width, int height, int destinationX, int destinationY, int transparentFlag);

}  // namespace MxLib
