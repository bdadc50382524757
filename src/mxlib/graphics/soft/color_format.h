#pragma once
// Stand-in for the image layer's pixel-format descriptor, holding only the fields the
// software renderer reads and fills. The image layer's own record replaces it.
#include <cstdint>

namespace MxLib {

struct COLOR_FORMAT {
    int32_t type;  // 0 plain, 1-5 block-compressed
    uint8_t bytesPerPixel;
    uint8_t colorBits;
    uint8_t redWidth, greenWidth, blueWidth, alphaWidth;
    uint8_t redShift, greenShift, blueShift, alphaShift;
    uint32_t redMask, greenMask, blueMask, alphaMask;
    uint32_t spareMask;
    int32_t alphaFlag;
    uint8_t palette[256][4];  // blue, green, red, fourth byte
};

}  // namespace MxLib
