#pragma once
// Shadow maps on Direct3D 11: the colour and depth textures of a "ShadowMap" handle, what the
// shaders read of the maps in use (their views, view-projection matrices, comparison terms and
// light masks), and the map as a draw target.
#include "mxlib/graphics/shadow_map.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d11/d3d11_api.h"

namespace MxLib {

struct D3D11ShadowMapObjects {
    ID3D11Texture2D* texture;
    ID3D11ShaderResourceView* view;
    ID3D11RenderTargetView* target;
    ID3D11Texture2D* depthTexture;
    ID3D11DepthStencilView* depthView;
};
static_assert(sizeof(D3D11ShadowMapObjects) <= sizeof(SHADOWMAP_RECORD::platformArea),
              "a shadow map's objects fit its platform area");
inline D3D11ShadowMapObjects* D3D11Gfx_ShadowMapObjectsGet(const SHADOWMAP_RECORD* shadowMap) {
    return static_cast<D3D11ShadowMapObjects*>(shadowMap->platform);
}

// The colour and depth format-table indices of a map of `bitDepth` bits with `floatFlag`.
void D3D11Gfx_ShadowMapFormatsChoose(int bitDepth, int floatFlag, int* colorIndex, int* depthIndex);

// Whatever the map lacks of its textures and views, at its recorded size; 0, or -1 after a logged
// failure. A map not set up yet (no size) has nothing to make.
int D3D11Gfx_ShadowMapCreate(SHADOWMAP_RECORD* shadowMap, int async);
int D3D11Gfx_ShadowMapRelease(SHADOWMAP_RECORD* shadowMap);

// The comparison terms and light masks of the three use slots into the shadow pixel constants,
// and the slots' view-projection matrices into the other vertex constants; nothing without a device.
void D3D11Gfx_ShadowMapPixelConstantsApply();
void D3D11Gfx_ShadowMapMatrixApply();
// A use slot changed: the shaders are chosen again before the next draw.
int D3D11Gfx_ShadowMapUseRefresh();
// The views of the maps in use into pixel slots 8-10, each with a clamped linear sampler.
void D3D11Gfx_ShadowMapViewsBind();
// The map a draw goes into, null when the draw screen is none.
SHADOWMAP_RECORD* D3D11Gfx_ShadowMapDrawingGet();

}  // namespace MxLib
