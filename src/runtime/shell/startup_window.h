#pragma once
// The player's first window: opens it, clears it every frame at 60 frames a second
// and ends when the window is closed. The game main takes this place later.
#include <cstdint>
#include <string>

#include "platform/services.h"

namespace Startup {

struct ClearWindowOptions {
    int width = 640;
    int height = 480;
    std::string title = "Tarq Player";
    uint32_t clearColor = 0x00336699;  // XRGB8888
    uint64_t maxFrames = 0;            // 0: until the window is closed
};

// Microseconds from one frame to the next: a shade under 1/60 s, as the frame loop paces.
inline constexpr uint64_t kFramePeriodUs = 16650;

// Waits until more than kFramePeriodUs have passed since `previousUs`; sleeps while
// more than 2 ms remain, then spins. Returns the time the frame starts.
uint64_t WaitForNextFrame(Platform::ClockService& clock, uint64_t previousUs);

// 0 when the window was closed (or maxFrames were shown), 1 when it could not be opened.
int RunClearWindow(const Platform::Services& services, const ClearWindowOptions& options);

}  // namespace Startup
