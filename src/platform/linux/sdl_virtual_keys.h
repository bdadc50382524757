#pragma once
// SDL's key positions as Windows virtual-key numbers, the numbering the layer reads keys in.
#include <SDL_scancode.h>

namespace Platform::Native {

// The virtual key of a key position; 0 for a key without one.
int SdlVirtualKeyOf(SDL_Scancode code);

}  // namespace Platform::Native
