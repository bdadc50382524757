#pragma once
// The player's first window: starts the layer, clears the window every frame at 60 frames
// a second and stops the layer when the window is closed. The game main takes this place
// later.
#include <cstdint>
#include <string>

#include "platform/services.h"

namespace Startup {

struct ClearWindowOptions {
    // alloc-ok: a fixed title
    std::string title = "Tarq Player";  // UTF-8
    uint32_t clearColor = 0x00336699;   // XRGB8888
    uint64_t maxFrames = 0;             // 0: until the window is closed
};

// The layer's draw screen until the graphics part sets its own.
inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;

// Microseconds from one frame to the next: a shade under 1/60 s, as the frame loop paces.
inline constexpr uint64_t kFramePeriodUs = 16650;

// Waits until more than kFramePeriodUs have passed since `previousUs`; sleeps while
// more than 2 ms remain, then spins. Returns the time the frame starts.
uint64_t WaitForNextFrame(Platform::ClockService& clock, uint64_t previousUs);

// Runs over the installed platform services. 0 when the window was closed (or maxFrames
// were shown), 1 when the layer could not start.
int RunClearWindow(const ClearWindowOptions& options);

}  // namespace Startup
