#pragma once
// The runner of one parallel common event (start kind 2 while its condition holds, kind 3
// always): it holds a command runner while the event may run, starts the event's list
// again whenever the runner has finished, and drives it once per frame. The application
// owns the list of these runners: built when the frame loop starts, after a save is loaded
// and after the data are reloaded; it runs on across map changes.
#include <cstdint>
#include <vector>

#include "runtime/events/command_runner.h"

class Game_CommonEventRunner {
public:
    int32_t commonEventIndex = -1;
    std::vector<Game_CommandRunner> runner;  // zero or one

    explicit Game_CommonEventRunner(int32_t commonEventIndex);

    // The low 4 bits of the common event's start flags; 0 for an index past the list.
    int32_t StartKind() const;
    // The start condition; a code of the running common event's self variables means this
    // common event's own.
    bool IsConditionMet() const;
    // The common event's own list, or null.
    std::vector<Game_EventCommand>* CommandList() const;
    // Creates the runner when the event may run and has none; removes it (wherever it is in
    // its list) when it may not.
    void CheckTrigger();
    // Starts the list again when the runner is idle, then runs the runner's frame.
    void FrameUpdate();
    // The text-input field of the runner, when it waits for typed text.
    void ApplyTextInputColors();
};

// The runners of every common event of start kind 2 or 3, in the order of the list.
std::vector<Game_CommonEventRunner> BuildCommonEventRunners();
// The trigger check of every runner in order (at each page refresh).
void CheckCommonEventTriggers(std::vector<Game_CommonEventRunner>& runners);
// The frame of every runner in order.
void UpdateCommonEventRunners(std::vector<Game_CommonEventRunner>& runners);
