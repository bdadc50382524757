#pragma once
// The Direct3D 9 back end's bodies as the graphics platform layer calls them.

namespace MxLib {

struct GFX_BACKEND;
struct GFX_VBLANK_BACKEND;

// The table of the bodies this back end has; the others stay null (software behaviour).
const GFX_BACKEND& D3D9Gfx_BackendGet();
// The DirectDraw object's vertical-blank wait, which the software renderer uses too.
const GFX_VBLANK_BACKEND& D3D9Gfx_VBlankBackendGet();
// The table offered to the layer's start, with the mask bodies and the vertical-blank wait.
void D3D9Gfx_BackendRegister();

}  // namespace MxLib
