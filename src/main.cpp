// The player's entry point: the game main over this target's platform services.
#include "platform/command_line.h"
#include "platform/services.h"
#include "runtime/shell/game_main.h"
#ifdef _WIN32
#include "mxlib/graphics/d3d11/d3d11_backend.h"
#endif

int main(int argc, char** argv) {
    Platform::Install(Platform::NativeServices());
#ifdef _WIN32
    MxLib::D3D11Gfx_BackendRegister();
#endif
    return RunGame(Platform::ProcessCommandLine(argc, argv));
}
