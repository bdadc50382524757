#pragma once
// The commands that steer a runner: loops, labels, the end of an event, the temporary
// erase, the return to the title and the end of the game, the screen freeze, waits, move
// routes, event calls and reservations, the call of a common event by name (which can first
// load a ".common" file), the restart of the program and the abandon request.
#include <cstdint>
#include <string>

class Game_CommandRunner;

// Installs the handlers of codes 170-180, 201, 202, 210, 211, 213, 230, 231, 300, 498, 1001
// and 1002.
void InstallFlowCommands();

// To the innermost loop's end line (popping both loop stacks); nothing when no loop is open
// or its end is not found.
void LeaveLoop(Game_CommandRunner& runner);
// Back to the innermost loop's start line, using one pass.
void RepeatLoop(Game_CommandRunner& runner);

// Why the game last went back to the title (2: an event asked for it); read as a system value.
extern int32_t TitleReturnReason;

// What ends or restarts the program. The shell installs them; without them the run state
// alone asks the main loop to quit.
struct Game_ProgramControl {
    void (*endGame)() = nullptr;
    // Flushes what must survive, stops the layer and starts the executable again with the
    // given command line; does not return.
    void (*restartProgram)(const std::string& commandLine) = nullptr;
};
extern Game_ProgramControl ProgramControl;

// Runs after a ".common" file added common events, so that they are pre-compiled like the
// rest; null: nothing.
extern void (*CommonEventsChangedHook)();
