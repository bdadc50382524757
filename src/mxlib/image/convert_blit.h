#pragma once
// The one pixel-format conversion of the layer: a rectangle of one pixel block copied into
// another, between any two formats a COLOR_FORMAT describes.
#include <cstdint>

#include "mxlib/image/base_image.h"

namespace MxLib {

// Left, top, right, bottom; right and bottom exclusive.
struct IMAGE_RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

int ConvertBlitImage(void* destPixels, int destPitch, const COLOR_FORMAT* destFormat, const void* srcPixels,
                     int srcPitch, const COLOR_FORMAT* srcFormat, const void* maskPixels, int maskPitch,
                     const COLOR_FORMAT* maskFormat, int destX, int destY, const IMAGE_RECT* srcRect,
                     int transAlphaTest, uint32_t transColor, int alphaOnly, int redIsAlpha, int matchPalette);

// The format-pair loops alone (the step before the general path): 1 when a loop for the
// pair exists and ran, 0 when the pair has none. Exposed for tests and benchmarks.
int ConvertBlitPairLoop(void* destPixels, int destPitch, const COLOR_FORMAT* destFormat, const void* srcPixels,
                        int srcPitch, const COLOR_FORMAT* srcFormat, int destX, int destY, const IMAGE_RECT* srcRect,
                        int transAlphaTest, uint32_t transColor);

}  // namespace MxLib
