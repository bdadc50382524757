#pragma once
// What the back end draws into: the draw area with its viewport and the matrix that takes
// pixel positions to clip space.
#include <cstdint>

#include "mxlib/graphics/d3d11/d3d11_api.h"

namespace MxLib {

struct BASEIMAGE;
struct GRAPH_RECORD;
struct LIGHT_PARAMS;
struct MAT4F;
struct SHADOWMAP_RECORD;

// A render-target slot holding this code stands for the view the state cache holds for it.
inline constexpr int kD3D11CachedTargetCode = -6;

// Transposed copies into the base vertex constants (screen matrix at 0, projection at 64).
int D3D11Gfx_StateScreenMatrixSet(const MAT4F* matrix);
int D3D11Gfx_StateProjectionMatrixSet(const MAT4F* matrix);
// The matrix that takes pixel positions inside the viewport (left, top, width, height) to clip space.
void D3D11Gfx_ScreenMatrixBuild(float left, float top, float width, float height, MAT4F* out);
// The draw area of the draw settings as the viewport, with its screen matrix; -1 for an empty area.
int D3D11Gfx_DrawAreaApply();

// Render target 0 = the screen: the sub back buffer, else the main window's back buffer; the
// mask's work screen instead while masking is in use.
int D3D11Gfx_ScreenTargetBind();
// Render target 0 = `shadowMap` with its own depth buffer, else `graph` (a drawable graph, at the
// face and mip of the draw settings) or, for a screen code, the screen; then the depth buffer that
// fits it. A multisampled `previous` graph is resolved into its texture.
int D3D11Gfx_DrawScreenSet(int screen, int face, int mip, GRAPH_RECORD* graph, GRAPH_RECORD* previous,
                           SHADOWMAP_RECORD* shadowMap, SHADOWMAP_RECORD* previousShadowMap);
// The same with a given target view (and depth view) in place of the screen; the mask's work
// screen while masking is in use.
int D3D11Gfx_DrawScreenTargetsSet(int screen, int face, int mip, GRAPH_RECORD* graph, GRAPH_RECORD* previous,
                                  SHADOWMAP_RECORD* shadowMap, SHADOWMAP_RECORD* previousShadowMap,
                                  ID3D11RenderTargetView* view = nullptr, ID3D11DepthStencilView* depthView = nullptr);
// After a draw-screen change: the process made DPI aware, and the front screen refreshed by a timer.
int D3D11Gfx_DrawScreenSetFinish(int screen);
// Render target `slot` = a drawable graph's face and mip; a bad or no handle empties the slot.
// -1 without several render targets, or for a graph that is no render target.
int D3D11Gfx_ShaderRenderTargetSet(int slot, int graph, int face, int mip);
// The draw screen as a masked draw reads and writes it: `texture` and `view` are single-sample
// (with `resolve` set, multisampled drawing is resolved into them first); `target` is the view
// draws go to and `targetTexture` the texture it belongs to.
struct D3D11DrawScreenTarget {
    ID3D11Texture2D* texture;
    ID3D11ShaderResourceView* view;
    ID3D11Texture2D* targetTexture;
    ID3D11RenderTargetView* target;
};
int D3D11Gfx_DrawScreenTargetGet(D3D11DrawScreenTarget* out, int resolve);
// The draw-target-alpha flag of the draw settings: 1 while the only target is a hardware graph
// with an alpha channel.
int D3D11Gfx_DrawTargetAlphaUpdate();
// The depth buffer of the shadow map drawn into, else `view`, else the user's depth graph when it
// fits the draw screen, else the graph's own, else the default one when the target has its size,
// else none.
int D3D11Gfx_DepthBufferBindForScreen(ID3D11DepthStencilView* view);
int D3D11Gfx_DepthBufferSelect();
// The 3D projection (projection x viewport) into the base vertex constants.
int D3D11Gfx_ProjectionMatrixRefresh();
int D3D11Gfx_ProjectionMatrixApply();
// The front end's setters, handed to the state cache; 0, or -1 without a device.
int D3D11Gfx_DrawModeSet(int mode);
int D3D11Gfx_FogColorSet(uint32_t colour);
int D3D11Gfx_FogStartEndSet(float start, float end);
int D3D11Gfx_TextureAddressUVSet(int u, int v, int slot);
int D3D11Gfx_TextureTransformSet(int use, const MAT4F* matrix);
int D3D11Gfx_ViewMatrixSet(const MAT4F* matrix);
int D3D11Gfx_WorldMatrixSet(const MAT4F* matrix);
int D3D11Gfx_LightEnableSet(int index, int enable);
int D3D11Gfx_LightSet(int index, const LIGHT_PARAMS* light);
// Every bound render target to the background colour, then the bound depth buffer to 1; 0 also
// without a device.
int D3D11Gfx_DrawScreenClear();

// The colour added to every drawn pixel, 0-255 a channel.
int D3D11Gfx_DrawAddColorApply(int r, int g, int b);
// Unbinds `view` from every shader-resource slot that holds it, then releases it.
int D3D11Gfx_ShaderResourceUnbindRelease(ID3D11ShaderResourceView* view);
// A rectangle of a graph's texture (slice and mip) or, without one, of the screen (the sub back
// buffer, else the window's back buffer) mapped for reading until the unlock; -1 when it cannot
// be read.
// A graph's rectangle is in graph coordinates and lies inside its texture piece `piece`.
int D3D11Gfx_DrawScreenLock(const RECT* rect, BASEIMAGE* out, const GRAPH_RECORD* graph, int arraySlice, int mip,
                            int piece = 0);
int D3D11Gfx_DrawScreenUnlock();
// One pixel of the draw screen as 0xFFRRGGBB, or -1.
int D3D11Gfx_DrawScreenPixelGet(int x, int y);

// Every render-target piece of a drawable graph cleared to the colour (0-255 a channel); 2 for a
// graph that is no render target.
int D3D11Gfx_GraphFill(GRAPH_RECORD* graph, int r, int g, int b, int a);
// A rectangle of `source` (null: the screen) into `dest` at (destX, destY): drawn on the device
// into a drawable graph, read back and sent into the textures of any other.
int D3D11Gfx_DrawScreenToGraphCopy(GRAPH_RECORD* dest, GRAPH_RECORD* source, int screen, int face, int mip, int x1,
                                   int y1, int x2, int y2, int destX, int destY);

}  // namespace MxLib
