// The Direct3D 9 objects of shadow maps.
#include "mxlib/graphics/d3d9/d3d9_shadow.h"

#include "mxlib/graphics/d3d9/d3d9_state.h"

namespace MxLib {

int D3D9Gfx_ShadowMapRelease(SHADOWMAP_RECORD* record) {
    D3D9ShadowMapSurfaces* s = D3D9Gfx_ShadowMapSurfacesOf(record);
    // Stages 8-10 take shadow maps: a bound texture would outlive its handle on the device.
    D3D9Gfx_StageTextureForget(s->texture);
    D3D9Api_Drop(s->depth);
    D3D9Api_Drop(s->surface);
    D3D9Api_Drop(s->texture);
    return 0;
}

}  // namespace MxLib
