#pragma once
// The mask screen on Direct3D 11: the front end's mask bytes mirrored into a one-channel mask
// image, and a work screen that takes the draws while masking is in use. Each masked draw copies
// its rectangle of the real draw target into the work screen first and afterwards puts the
// rectangle back through the mask pixel shader, which passes only where the mask byte is 0.
#include "mxlib/graphics/d3d11/d3d11_api.h"
#include "mxlib/graphics/d3d11/d3d11_target.h"

namespace MxLib {

struct GFX_MASK_BACKEND;
struct MX_RECT;

struct D3D11MaskScreenObjects {
    ID3D11Texture2D* screen;
    ID3D11ShaderResourceView* screenView;
    ID3D11RenderTargetView* screenTarget;
    // The work screen of before a growth, until its contents are carried over.
    ID3D11Texture2D* previous;
    ID3D11ShaderResourceView* previousView;
    ID3D11RenderTargetView* previousTarget;
    ID3D11Texture2D* image;
    ID3D11ShaderResourceView* imageView;
    // The real draw target of the masked draw in progress.
    D3D11DrawScreenTarget saved;
};
D3D11MaskScreenObjects& D3D11MaskScreenObjectsGet();

int D3D11Mask_ScreenCreatePrepare();
int D3D11Mask_ScreenCreate(int width, int height);
int D3D11Mask_ScreenCreateFinish(int previousWidth, int previousHeight);
int D3D11Mask_DrawBegin(const MX_RECT* rect);
int D3D11Mask_DrawAfter(const MX_RECT* rect);
int D3D11Mask_ScreenFill(int flag);
int D3D11Mask_ImageTextureUpdate(const MX_RECT* rect);
int D3D11Mask_UseFlagSet();
int D3D11Mask_ScreenRelease();

// The front end's mask table of this back end.
const GFX_MASK_BACKEND& D3D11Mask_BackendGet();

}  // namespace MxLib
