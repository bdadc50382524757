/*
 * Clamps a draw rectangle into a bound and always returns 0.
 */
#include "mxlib/graphics/soft/rect_clip.h"


namespace MxLib {

// Raising reversed edges first keeps right >= left, since clamping preserves order. Example: left
// 10, right 5 and bound 0..8 become right 10, then both clamp to 8, giving an empty width.
int RectClip(MX_RECT* rect, const MX_RECT* bound) {
    if (rect->right < rect->left) rect->right = rect->left;
    if (rect->bottom < rect->top) rect->bottom = rect->top;
    auto clamp = [](int32_t v, int32_t lo, int32_t hi) { return v > hi ? hi : (v < lo ? lo : v); };
    rect->bottom = clamp(rect->bottom, bound->top, bound->bottom);
    rect->top = clamp(rect->top, bound->top, bound->bottom);
    rect->right = clamp(rect->right, bound->left, bound->right);
    rect->left = clamp(rect->left, bound->left, bound->right);
    return 0;
}

}  // namespace MxLib
