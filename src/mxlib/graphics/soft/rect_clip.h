#pragma once
// The rectangle of the draw calls and its clip; the graphics front end owns them once it lands.
#include <cstdint>

namespace MxLib {

// Left, top, right, bottom; right and bottom exclusive.
struct MX_RECT {
    int32_t left, top, right, bottom;
};

// Raises a reversed right (bottom) to left (top), then clamps each edge into bound.
int RectClip(MX_RECT* rect, const MX_RECT* bound);

}  // namespace MxLib
