/*
 * Keeps per-stage texture address modes and the 3D depth switch in DRAW_SETTINGS. Each setter
 * returns early when nothing changes. Otherwise it flushes the batch so already queued draws keep
 * the old state, stores the new values and sets stateChanged.
 */
#include "mxlib/graphics/texture_depth_state.h"

#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"

namespace MxLib {

int TextureAddressModeSet(int modeU, int modeV, int stage) {
    DRAW_SETTINGS& s = DrawSettingsGet();
    if (stage >= kTextureStages || stage < -1) return 0;
    // Stage -1 covers stages 0 to 15; any other valid stage covers just that one.
    const int first = stage < 0 ? 0 : stage, end = stage < 0 ? kTextureStages : stage + 1;
    bool same = true;
    // The early return needs every covered stage to match both modes already.
    for (int i = first; i < end; ++i) same = same && s.textureAddressU[i] == modeU && s.textureAddressV[i] == modeV;
    if (same) return 0;
    DrawBatchFlush();
    for (int i = first; i < end; ++i) {
        s.textureAddressU[i] = modeU;
        s.textureAddressV[i] = modeV;
    }
    s.stateChanged = 1;
    // The hardware receives the stage as given, -1 included.
    if (GraphicsStateGet().hardwareActive) Gfx_TextureAddressUVSet(modeU, modeV, stage);
    return 0;
}

int ZBufferUseSet(int flag) {
    DRAW_SETTINGS& s = DrawSettingsGet();
    if (s.depth3D[0] == flag) return 0;
    DrawBatchFlush();
    s.depth3D[0] = flag;
    s.stateChanged = 1;
    return 0;
}

}  // namespace MxLib
