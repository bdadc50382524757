#pragma once
// The Direct3D 11 back end's bodies as the graphics platform layer calls them.

namespace MxLib {

struct GFX_BACKEND;

// The table of the bodies this back end has; the others stay null (software behaviour).
const GFX_BACKEND& D3D11Gfx_BackendGet();
// The player's registration of the table, with the mask and filter bodies: the layer's start
// tries Direct3D 11 first unless the game asks for software or Direct3D 9.
void D3D11Gfx_BackendRegister();

}  // namespace MxLib
