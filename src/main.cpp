// The player's entry point: the game main over this target's platform services.
#include "platform/command_line.h"
#include "platform/services.h"
#include "runtime/shell/game_main.h"

int main(int argc, char** argv) {
    Platform::Install(Platform::NativeServices());
    return RunGame(Platform::ProcessCommandLine(argc, argv));
}
