#pragma once
// The mask screen's state and the bracket every front-end draw takes while masking is in
// effect. The mask buffer, its work image and the Mask handles come later; until then the
// state stays off and the bracket only counts, clips and reports its rectangle.
#include <cstdint>

#include "mxlib/graphics/soft/rect_clip.h"

namespace MxLib {

struct MASK_SCREEN_STATE {
    int32_t initialised = 0;
    int32_t bufferWidth = 0, bufferHeight = 0;
    uint8_t* buffer = nullptr;
    int32_t pitch = 0;
    int32_t created = 0;
    int32_t useFlag = 0;
    // Use flag and created both set: the front end brackets its draws only while this is set.
    int32_t inEffect = 0;
    // Open MaskDrawBegin calls; only the outermost pair saves and composites.
    int32_t nesting = 0;
};

MASK_SCREEN_STATE& MaskScreenStateGet();
int MaskScreenUseGet();

// The bracket around one draw; the rectangle (right and bottom exclusive) is the draw's
// bounding box. A rectangle that clips to nothing is skipped by both halves alike.
int MaskDrawBegin(MX_RECT rect);
int MaskDrawAfter(MX_RECT rect);

// Watches the rectangle, clipped, of every outermost bracket that is not empty, at the point
// where a back end's mask step would take it (tests; a null observer watches nothing).
struct MASK_DRAW_OBSERVER {
    void (*begin)(const MX_RECT& rect, void* user) = nullptr;
    void (*after)(const MX_RECT& rect, void* user) = nullptr;
    void* user = nullptr;
};
void MaskDrawObserverSet(const MASK_DRAW_OBSERVER* observer);

}  // namespace MxLib
