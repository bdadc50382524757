/*
 * Reads graph records, the graph handle manager and the graphics and draw settings to answer size,
 * count and capability questions; no function here changes them.
 */
#include "mxlib/graphics/graph_query.h"

#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_state.h"

namespace MxLib {

int GraphCountGet() {
    const HANDLE_MANAGER& manager = g_HandleManageArray[kHandleTypeGraph];
    return manager.initialised ? manager.count : 0;
}

// A hardware graph reports its first texture piece, or, when no pieces are cut yet, the first size
// TextureSizeListUp gives for the original. A software graph reports the record's own size.
// Returns -1 for a bad handle or a failed size list.
int GraphTextureSizeGet(HANDLE_ID handle, int* width, int* height) {
    const GRAPH_RECORD* r = GraphRecordGet(handle, 0);
    if (!r || !r->orig) return -1;
    int w = r->width, h = r->height;
    if (r->orig->desc[kDescHardware] && r->orig->pieceCount > 0) {
        w = r->orig->pieces[0].textureWidth;
        h = r->orig->pieces[0].textureHeight;
    } else if (r->orig->desc[kDescHardware]) {
        // No pieces cut yet: the first piece the device's sizes would give.
        const GRAPHICS_STATE& g = GraphicsStateGet();
        const TEXTURE_SIZE_CAPS caps{g.maxTextureSize, g.powerOfTwoRequired, g.powerOfTwoConditional, g.mainWidth};
        int16_t sizes[32];
        if (TextureSizeListUp(r->orig->width, sizes, 1, 0, 0, 0, caps) < 1) return -1;
        w = sizes[0];
        if (TextureSizeListUp(r->orig->height, sizes, 1, 0, 0, 0, caps) < 1) return -1;
        h = sizes[0];
    }
    if (width) *width = w;
    if (height) *height = h;
    return 0;
}

int GraphMultiSampleCheck(HANDLE_ID handle) {
    const GRAPH_RECORD* r = GraphRecordGet(handle, 0);
    if (!r || !r->orig || !r->orig->desc[kDescHardware]) return 0;
    return r->orig->desc[kDescMultiSample] != 0 ? 1 : 0;
}

int BlendGraphSizeCheck(const GRAPH_RECORD* record) {
    const HANDLE_ID blendHandle = DrawSettingsGet().blendGraph;
    // Only the software renderer reads the blend graph here, and a handle below 1 means none is
    // set.
    if (GraphicsStateGet().hardwareActive || blendHandle < 1) return 0;
    const GRAPH_RECORD* blend = GraphRecordGet(blendHandle, 0);
    if (!blend || blend->width < record->width || blend->height < record->height) return -1;
    return 0;
}

// Halves level times with integer division, then lifts zero to 1: 300x40 is 37x5 at level 3 and
// 4x1 at level 6.
int MipLevelSizeCalc(int width, int height, int level, int* levelWidth, int* levelHeight) {
    for (int i = 0; i < level; ++i) {
        width /= 2;
        height /= 2;
    }
    if (levelWidth) *levelWidth = width <= 0 ? 1 : width;
    if (levelHeight) *levelHeight = height <= 0 ? 1 : height;
    return 0;
}

}  // namespace MxLib
