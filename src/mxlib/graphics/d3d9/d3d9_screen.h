#pragma once
// The draw-screen operations of the Direct3D 9 back end on the back screen (the sub back buffer
// when it exists, else the back buffer), and the present with the sub back buffer.
#include "mxlib/core/handle.h"
#include "mxlib/graphics/d3d9/d3d9_api.h"
#include "mxlib/image/base_image.h"

namespace MxLib {

struct GRAPH_RECORD;
struct SHADOWMAP_RECORD;

struct D3D9ScreenLock {
    IDirect3DSurface9* pooled;  // the pooled system-memory surface of the lock, or null
    int poolIndex;              // -1 when none
    IDirect3DSurface9* direct;  // the surface locked directly, or null
};
D3D9ScreenLock& D3D9ScreenLockGet();

// The back screen: the sub back buffer when it exists, else the back buffer.
IDirect3DSurface9* D3D9Gfx_BackScreenGet();
// What drawing goes into: the shadow map drawn into, else the front end's draw-screen graph (its
// multisampled target when it has one, else its surface `index`), else the back screen.
IDirect3DSurface9* D3D9Gfx_DrawScreenSurfaceGet();
int D3D9Gfx_DrawScreenClear(const RECT* rect);
// Drawing goes into `shadowMap` with its depth surface, else into `next` (its surface `index`), or
// into the back screen without either; what was drawn into a multisampled `previous` is resolved
// into its texture first. -1 without a device or for a map without its objects.
int D3D9Gfx_DrawScreenSet(int index, GRAPH_RECORD* next, GRAPH_RECORD* previous, SHADOWMAP_RECORD* shadowMap = nullptr);
// Render target `slot` (1-7) of the user's shaders: the render-target graph `graph` (surface
// `index`), or none for a handle that names no graph; -1 without shaders or a device, or for a graph
// that is no render target (the slot stays as it was).
int D3D9Gfx_ShaderRenderTargetSet(int slot, HANDLE_ID graph, int index);
// Whether drawing goes into a graph with an alpha channel (and into no shader render target),
// kept in the draw settings; a change rebuilds the blend record.
int D3D9Gfx_DrawTargetAlphaUpdate();
// The depth surface that fits the draw screen: a shadow map's own, a graph's own, else the main
// depth buffer when it covers the screen, else none.
int D3D9Gfx_DepthBufferSelect();
// 0 for no graph, or for a render-target graph with a depth surface of its own; -1 otherwise.
int D3D9Gfx_RenderTargetGraphCheck(const GRAPH_RECORD* graph);
// The rectangle (x1, y1)-(x2, y2) of `source` (null: the draw screen) into `dest` at (destX,
// destY): a render-target copy on the device, else through a lock and the image transfer.
int D3D9Gfx_DrawScreenToGraphCopy(GRAPH_RECORD* dest, GRAPH_RECORD* source, int index, int x1, int y1, int x2, int y2,
                                  int destX, int destY);
// `rect` of `surface` (null: the draw screen) as an image: a managed surface, or the back buffer
// where it may be, locked where it lies, else copied through a render target into system memory.
int D3D9Gfx_DrawScreenLock(const RECT& rect, BASEIMAGE* out, int readOnly, IDirect3DSurface9* surface = nullptr);
int D3D9Gfx_DrawScreenUnlock();
// The colour at (x, y) as 0xFF000000 | red << 16 | green << 8 | blue; -1 when it cannot be read.
int D3D9Gfx_DrawScreenPixelGet(int x, int y);
int D3D9Gfx_DrawAreaApply();
// The front end's projection times its viewport matrix to the device and to vertex constants 2-5.
int D3D9Gfx_ProjectionMatrixApply();
// The same, unless both flags are 0.
int D3D9Gfx_ProjectionMatrixRefresh(int first, int second);
int D3D9Gfx_DrawAddColorApply();

// What a window present shows where: the area of the sub back buffer and the client rectangle
// it goes to.
struct D3D9PresentInput {
    int width, height;  // the main screen
    double scaleX, scaleY;
    int centred;  // maximised, stretching the picture to fit
    RECT client;
    int emulation320x240;
    // With a tool bar the picture sits below it when the window is resizable or scaled, else at
    // the client's bottom.
    int toolbarHeight;  // 0 without one
    int toolbarTop;
    int clientHeight;
};
void D3D9Gfx_PresentRectsCalc(const D3D9PresentInput& in, RECT* source, RECT* dest);
// The bands of `client` outside `dest` (top, bottom, left, right, each only where the edges
// differ); their count.
int D3D9Gfx_MarginBands(const RECT& client, const RECT& dest, RECT out[4]);
// Paints the margins around `dest` on the three flips after the client rectangle changed;
// the number of bands painted.
int D3D9Api_PresentMarginsPaint(const RECT& dest);
// Copies `source` of the sub back buffer into the full-screen fit rectangle of the back buffer.
int D3D9Api_SubBackBufferBlit(const RECT& source);
// With the flag, arms the window timer that presents the front screen every 32 ms.
int D3D9Api_PresentTimerSetup(int flag);
// After a change of draw screen: the front screen is presented by the timer.
int D3D9Gfx_DrawScreenSetFinish(int drawScreen);
int D3D9Gfx_SubBackBufferCreate();
// In exclusive full screen the sub back buffer is made when missing (draws go there); 0.
int D3D9Gfx_SubBackBufferPrepare();
int D3D9Gfx_SubBackBufferRelease();
int D3D9Gfx_FramePresent();
int D3D9Api_PresentToWindow();

}  // namespace MxLib
