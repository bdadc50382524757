#pragma once
// Clocks and sleep.
#include <cstdint>

namespace Platform {

class ClockService {
public:
    virtual ~ClockService() = default;
    // Monotonic high-resolution counter and its ticks per second.
    virtual uint64_t Counter() = 0;
    virtual uint64_t CounterFrequency() = 0;
    // Milliseconds since an arbitrary start, like a system tick count.
    virtual uint32_t TickMs() = 0;
    virtual void SleepMs(uint32_t ms) = 0;

    // Microseconds on the monotonic counter.
    uint64_t NowUs();
};

}  // namespace Platform
