#pragma once
// The Direct3D 11 back end's bodies as the graphics platform layer calls them.

namespace MxLib {

struct GFX_BACKEND;

// The table of the bodies this back end has; the others stay null (software behaviour).
const GFX_BACKEND& D3D11Gfx_BackendGet();
// The player's registration of the table. Direct3D 11 starts only when asked for by name
// (Direct3DVersionSet(3)) until it draws all the player draws (text, circles, masks).
void D3D11Gfx_BackendRegister();

}  // namespace MxLib
