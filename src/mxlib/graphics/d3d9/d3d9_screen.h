#pragma once
// The draw-screen operations of the Direct3D 9 back end on the back screen (the sub back buffer
// when it exists, else the back buffer), and the present with the sub back buffer.
#include "mxlib/graphics/d3d9/d3d9_api.h"
#include "mxlib/image/base_image.h"

namespace MxLib {

struct D3D9ScreenLock {
    IDirect3DSurface9* pooled;  // the pooled system-memory surface of the lock, or null
    int poolIndex;              // -1 when none
    IDirect3DSurface9* direct;  // the surface locked directly, or null
};
D3D9ScreenLock& D3D9ScreenLockGet();

// The back screen: the sub back buffer when it exists, else the back buffer.
IDirect3DSurface9* D3D9Gfx_BackScreenGet();
int D3D9Gfx_DrawScreenClear(const RECT* rect);
int D3D9Gfx_DrawScreenLock(const RECT& rect, BASEIMAGE* out, int readOnly);
int D3D9Gfx_DrawScreenUnlock();
// The colour at (x, y) as 0xFF000000 | red << 16 | green << 8 | blue; -1 when it cannot be read.
int D3D9Gfx_DrawScreenPixelGet(int x, int y);
int D3D9Gfx_DrawAreaApply();
int D3D9Gfx_DrawAddColorApply();

// What a window present shows where: the part of the sub back buffer and the client rectangle
// it goes to.
struct D3D9PresentInput {
    int width, height;  // the main screen
    double scaleX, scaleY;
    int centred;  // maximised, not resizable by the user, no explicit scale
    RECT client;
    int emulation320x240;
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
int D3D9Gfx_SubBackBufferRelease();
int D3D9Gfx_FramePresent();
int D3D9Api_PresentToWindow();

}  // namespace MxLib
