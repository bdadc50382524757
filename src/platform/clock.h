#pragma once
// Clocks and sleep.
#include <cstdint>

namespace Platform {

// A wall-clock time as a calendar shows it.
struct CalendarTime {
    int32_t year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    bool daylightSaving = false;
    bool operator==(const CalendarTime&) const = default;
};

// The calendar fields of `seconds` since 1970-01-01 00:00 in universal time.
CalendarTime UniversalCalendarTime(int64_t seconds);

class ClockService {
public:
    virtual ~ClockService() = default;
    // Monotonic high-resolution counter and its ticks per second.
    virtual uint64_t Counter() = 0;
    virtual uint64_t CounterFrequency() = 0;
    // Milliseconds since an arbitrary start, like a system tick count.
    virtual uint32_t TickMs() = 0;
    virtual void SleepMs(uint32_t ms) = 0;
    // Sleeps about `us` microseconds (whole milliseconds where the system sleeps no finer).
    virtual void SleepUs(uint32_t us) { SleepMs((us + 999) / 1000); }
    // How far a sleep may run over what was asked: a wait that must end exactly spins
    // this last stretch instead of sleeping it.
    virtual uint32_t SleepSlackUs() const { return 4000; }
    // Asks the system for its finest timer period, which sleeps and TickMs then keep to;
    // returns that period in milliseconds (0 when the system has no such setting). Every
    // call is matched by one TimerPeriodEnd.
    virtual uint32_t TimerPeriodBegin() { return 0; }
    virtual void TimerPeriodEnd() {}

    // Seconds since 1970-01-01 00:00 universal time on the wall clock.
    virtual int64_t WallClockSeconds();
    // The calendar fields of a wall-clock time, in universal or in the user's local time.
    virtual CalendarTime Calendar(int64_t seconds, bool universal);

    // Microseconds on the monotonic counter.
    uint64_t NowUs();
};

}  // namespace Platform
