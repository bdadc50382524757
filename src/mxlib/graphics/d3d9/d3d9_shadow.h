#pragma once
// The Direct3D 9 objects of a "ShadowMap" handle, kept in the handle's platform area.
#include "mxlib/graphics/d3d9/d3d9_api.h"
#include "mxlib/graphics/shadow_map.h"

namespace MxLib {

struct D3D9ShadowMapSurfaces {
    IDirect3DTexture9* texture;  // the render target that receives the depth
    IDirect3DSurface9* surface;  // its level 0
    IDirect3DSurface9* depth;    // the depth-stencil surface drawn with
};
static_assert(sizeof(D3D9ShadowMapSurfaces) <= sizeof(SHADOWMAP_RECORD::platformArea), "the surfaces fit the area");
inline D3D9ShadowMapSurfaces* D3D9Gfx_ShadowMapSurfacesOf(SHADOWMAP_RECORD* record) {
    return static_cast<D3D9ShadowMapSurfaces*>(record->platform);
}

// Whatever the map lacks of its depth surface, texture and the texture's surface, at its recorded
// size and in the formats its bit depth and float flag ask for; 0, or -1 after a logged failure.
// A map not set up yet (no size) has nothing to make.
int D3D9Gfx_ShadowMapCreate(SHADOWMAP_RECORD* record, int async);
// Releases the depth surface, the texture's surface and the texture, in this order; the stages
// and the draw target let go of them first.
int D3D9Gfx_ShadowMapRelease(SHADOWMAP_RECORD* record);

}  // namespace MxLib
