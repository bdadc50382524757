#pragma once
// The variable operation command (121): a value calculated from two operands, combined
// with the target by an assignment kind and written, for one variable or a run of them;
// a string target receives the operands' texts instead.
#include <cstdint>

class Game_CommandRunner;

// Runs the runner's current line; always true (the command never ends the step).
bool CmdVariableOperation(Game_CommandRunner& runner);
// The value clamped to -2,000,000,000 .. 2,000,000,000.
int32_t LimitToTwoBillion(int64_t value);
// When enabled, the value clamped to -999,999 .. 999,999; otherwise unchanged.
int32_t LimitToSixDigits(bool enabled, int32_t value);
// Installs the handler of command 121 in the command table.
void InstallVariableOperationCommand();
