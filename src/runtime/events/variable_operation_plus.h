#pragma once
// The variable operation+ command (124): a value the plain variable operation cannot reach
// (a map character's state, a map position's tiles and events, a runtime value, or a
// picture's property), combined with a target variable by an operator and written.
#include <cstdint>

class Game_CommandRunner;

// Runs the runner's current line; always true (the command never ends the step).
bool CmdVariableOperationPlus(Game_CommandRunner& runner);
// Installs the handler of command 124 in the command table.
void InstallVariableOperationPlusCommand();

// Test play shows the position-outside-the-map error once per run; set at program start.
extern bool PositionErrorOnce;
