#pragma once
// What the back end draws into: the draw area with its viewport and the matrix that takes
// pixel positions to clip space.
#include "mxlib/graphics/d3d11/d3d11_api.h"

namespace MxLib {

struct BASEIMAGE;
struct MAT4F;

// Transposed copies into the base vertex constants (screen matrix at 0, projection at 64).
int D3D11Gfx_StateScreenMatrixSet(const MAT4F* matrix);
int D3D11Gfx_StateProjectionMatrixSet(const MAT4F* matrix);
// The matrix that takes pixel positions inside the viewport (left, top, width, height) to clip space.
void D3D11Gfx_ScreenMatrixBuild(float left, float top, float width, float height, MAT4F* out);
// The draw area of the draw settings as the viewport, with its screen matrix; -1 for an empty area.
int D3D11Gfx_DrawAreaApply();

// Render target 0 = the draw screen: the sub back buffer, else the main window's back buffer.
int D3D11Gfx_ScreenTargetBind();
// Every bound render target to the background colour, then the bound depth buffer to 1; 0 also
// without a device.
int D3D11Gfx_DrawScreenClear();

// The colour added to every drawn pixel, 0-255 a channel.
int D3D11Gfx_DrawAddColorApply(int r, int g, int b);
// Unbinds `view` from every shader-resource slot that holds it, then releases it.
int D3D11Gfx_ShaderResourceUnbindRelease(ID3D11ShaderResourceView* view);
// A rectangle of the screen (the sub back buffer, else the window's back buffer) mapped for
// reading until the unlock; -1 when it cannot be read.
int D3D11Gfx_DrawScreenLock(const RECT* rect, BASEIMAGE* out);
int D3D11Gfx_DrawScreenUnlock();
// One pixel of the screen as 0xFFRRGGBB, or -1.
int D3D11Gfx_DrawScreenPixelGet(int x, int y);

}  // namespace MxLib
