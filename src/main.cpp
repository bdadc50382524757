// The player's entry point: the game main over this target's platform services.
#include "platform/command_line.h"
#include "platform/services.h"
#include "runtime/shell/game_main.h"
#ifdef _WIN32
#include "mxlib/graphics/d3d11/d3d11_backend.h"
#include "mxlib/graphics/d3d9/d3d9_backend.h"
#endif

int main(int argc, char** argv) {
    Platform::Install(Platform::NativeServices());
#ifdef _WIN32
    // Direct3D 11 first; Direct3D 9 when the game asks for it or no Direct3D 11 device can be made.
    MxLib::D3D11Gfx_BackendRegister();
    MxLib::D3D9Gfx_BackendRegister();
#endif
    return RunGame(Platform::ProcessCommandLine(argc, argv));
}
