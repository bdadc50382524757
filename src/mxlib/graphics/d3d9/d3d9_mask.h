#pragma once
// The mask screen on Direct3D 9: the front end's mask bytes held in the alpha of a mask image
// texture, and a mask screen (a render-target texture) that takes the draws while masking is in
// use. Each masked draw copies its rectangle of the draw screen into the mask screen first and
// afterwards puts the rectangle back through the mask image with the fixed-function alpha test,
// which passes where the mask byte is 0.
#include "mxlib/graphics/d3d9/d3d9_api.h"

namespace MxLib {

struct GFX_MASK_BACKEND;
struct MX_RECT;

struct D3D9MaskScreen {
    // Powers of two covering the size the textures were made for.
    int textureWidth, textureHeight;
    IDirect3DTexture9* image;
    D3DFORMAT imageFormat;
    IDirect3DTexture9* screen;
    IDirect3DSurface9* screenSurface;
    // Held between the two steps of a growth, until their contents are carried over.
    IDirect3DTexture9* previousImage;
    IDirect3DTexture9* previousScreen;
    IDirect3DSurface9* previousScreenSurface;
    // What the masked draw in progress goes back onto.
    IDirect3DSurface9* drawScreenSurface;
};
D3D9MaskScreen& D3D9MaskScreenGet();

int D3D9Mask_ScreenCreatePrepare();
int D3D9Mask_ScreenCreate(int width, int height);
int D3D9Mask_ScreenCreateFinish(int previousWidth, int previousHeight);
int D3D9Mask_ScreenRelease();
int D3D9Mask_ScreenFill(int flag);
// -1 when the image texture cannot be locked.
int D3D9Mask_ImageTextureUpdate(const MX_RECT* rect);
int D3D9Mask_DrawBegin(const MX_RECT* rect);
int D3D9Mask_DrawAfter(const MX_RECT* rect);
int D3D9Mask_UseFlagSet();

// The mask screen's surface while masking is in use, else null: what takes the screen's draws
// in place of the draw screen.
IDirect3DSurface9* D3D9Mask_TargetGet();

// The front end's mask table of this back end.
const GFX_MASK_BACKEND& D3D9Mask_BackendGet();

}  // namespace MxLib
