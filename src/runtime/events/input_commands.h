#pragma once
// The event commands that meet the player's input: 123 reads a key, button, mouse, pad or
// touch value into a variable, at once or by waiting for the next press; 125 simulates
// input for the next poll; 126 switches input on or off.
#include <cstdint>

class Game_CommandRunner;

// Command 123. Ends the step (always true).
bool CmdKeyInput(Game_CommandRunner& runner);
// Command 125.
bool CmdSimulateKeyInput(Game_CommandRunner& runner);
// Command 126.
bool CmdKeyInputEnable(Game_CommandRunner& runner);

// Reads the device of the runner's command-123 line and stores the value: the line at the
// runner's line index at once, or, while the runner waits for a key, the line before it
// every frame until a value other than 0 ends the wait.
void EvaluateKeyInput(Game_CommandRunner& runner);

// Installs the three handlers and the key-input step of waiting runners.
void RegisterInputCommands();
