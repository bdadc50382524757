/*
 * Keeps the installed set of services in one global that Install overwrites and Installed reads.
 * It also gives the clock service's shared conversions: monotonic microseconds from the counter,
 * and calendar fields in universal time through std::chrono or in local time through
 * std::localtime.
 */
#include "platform/services.h"

#include <chrono>
#include <ctime>
#include <mutex>

namespace Platform {

namespace {
Services g_installed;
}

void Install(const Services& services) {
    g_installed = services;
}

const Services& Installed() {
    return g_installed;
}

uint64_t ClockService::NowUs() {
    const uint64_t counter = Counter();
    // The return splits the counter: with frequency 10,000,000 and counter 25,000,000 it gives 2 ×
    // 1,000,000 + 5,000,000 × 1,000,000 / 10,000,000 = 2,500,000 microseconds.
    const uint64_t frequency = CounterFrequency();
    // Split to keep counter * 1,000,000 from overflowing 64 bits.
    return counter / frequency * 1000000u + counter % frequency * 1000000u / frequency;
}

CalendarTime UniversalCalendarTime(int64_t seconds) {
    using namespace std::chrono;
    const sys_seconds at{std::chrono::seconds(seconds)};
    // floor keeps a time before 1970 on its own day: -1 second gives 1969-12-31 at 23:59:59.
    const sys_days day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss<std::chrono::seconds> time{at - day};
    CalendarTime out;
    out.year = int32_t(date.year());
    out.month = int32_t(unsigned(date.month()));
    out.day = int32_t(unsigned(date.day()));
    out.hour = int32_t(time.hours().count());
    out.minute = int32_t(time.minutes().count());
    out.second = int32_t(time.seconds().count());
    return out;
}

int64_t ClockService::WallClockSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

CalendarTime ClockService::Calendar(int64_t seconds, bool universal) {
    if (universal) return UniversalCalendarTime(seconds);
    static std::mutex localTimeMutex;  // std::localtime shares one result record
    std::lock_guard lock(localTimeMutex);
    const std::time_t at = std::time_t(seconds);
    const std::tm* t = std::localtime(&at);
    if (!t) return UniversalCalendarTime(seconds);
    return {t->tm_year + 1900, t->tm_mon + 1, t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec, t->tm_isdst > 0};
}

}  // namespace Platform
