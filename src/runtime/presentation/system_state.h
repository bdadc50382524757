#pragma once
// The saved system state: the main command runner and the system values that the event
// interpreter and the variable store touch. The windows, effects and the save section come
// with presentation behind the same members.
#include <array>
#include <cstdint>

#include "runtime/events/command_runner.h"

class Game_SystemState {
public:
    Game_CommandRunner mainRunner;
    int16_t playerShadow = 0;
    std::array<int32_t, 5> followerShadows{};
    int32_t textEntryResult = 0;  // 1 typing, 0 done, -1 cancelled or abandoned
    uint8_t followingFlag = 0;
    uint8_t mapVisible = 1;            // cleared while the screen is frozen (commands 177, 178)
    uint8_t eventsMoveDuringMain = 0;  // map events keep moving while the main runner runs
    int32_t immediateRoute = 0;        // system value 50: a forced route takes a second pass at once

    // Closes the message and the choice window, releasing their waiting runner.
    void CloseMessageWindows();
};
