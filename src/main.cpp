// The player's entry point: the game main over this target's platform services.
#include <string>

#include "platform/services.h"
#include "runtime/shell/game_main.h"

int main(int argc, char** argv) {
    Platform::Install(Platform::NativeServices());
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    return RunGame(commandLine);
}
