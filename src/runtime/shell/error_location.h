#pragma once
// The text that names where in the game's events an error arose.
#include <cstdint>
#include <string>

class Game_LinkedRunner;

// The current execution point, written by the interpreter before it runs a runner's lines
// and by a map event's page refresh; -1 in an id means none. All start at 0.
extern int32_t CurrentMapEventId;
extern int32_t CurrentCommonEventId;
extern int32_t CurrentLineIndex;

// The location line of an error: the runner being executed (the run state's), its line and
// the chain of its callers; without a runner, the current execution point.
std::string AppendErrorLocation();

// The chain of runners through `runner`: upward from it to its outermost caller, each entry
// followed by " <- \r\n" before the next, or downward from the outermost caller through the
// children, joined by " -> \r\n". Empty for no runner.
std::string FormatCallChain(const Game_LinkedRunner* runner, bool upward);
