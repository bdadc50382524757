#pragma once
// The Direct3D 9 objects of a "ShadowMap" handle, kept in the handle's platform area, what the
// shaders read of the maps in use, and the maps as textures and as the target of a draw.
#include "mxlib/graphics/d3d9/d3d9_api.h"
#include "mxlib/graphics/d3d9/d3d9_blend.h"
#include "mxlib/graphics/shadow_map.h"

namespace MxLib {

// Vertex registers 44-55: the use slots' view-projections, four a slot; pixel registers 18-21:
// five terms a slot (16 floats, the last 0); texture stages 8-10: the maps of the slots.
inline constexpr int kD3D9ShadowMatrixConstant = 44;
inline constexpr int kD3D9ShadowTermsConstant = 18;
inline constexpr int kD3D9ShadowStage = 8;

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

// The use slots' view-projections and terms into their shader constants (constant set 0);
// nothing without a device.
void D3D9Gfx_ShadowMapMatrixApply();
void D3D9Gfx_ShadowMapPixelConstantsApply();
// A draw into a map ended: the model shaders are chosen again.
int D3D9Gfx_ShadowMapDrawEnd();
// A use slot changed: the shaders are chosen again and the blend record rebuilt before the next draw.
int D3D9Gfx_ShadowMapUseRefresh();
// While maps are in use: stages 8-10 of `record` take the slots' maps (none for an empty slot),
// their samplers clamped and linear, and the record's count covers them. In a record built from
// the draw settings (`built`), the stages past its program do nothing. 1 with maps in use, else 0.
int D3D9Gfx_ShadowMapStagesSet(D3D9BlendInfo* record, int built);

}  // namespace MxLib
