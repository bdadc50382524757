#pragma once
// Clocks and waits, the end request, the last error, the fatal error, the asynchronous-
// load flag and the local date and time.
#include <cstdint>

namespace MxLib {

struct DATE_TIME_REC {
    int year, month, day, hour, minute, second;
};

// Reads the counter frequency; the performance counter is used when it is not 0.
// Runs by itself on the first clock call; start-up runs it again.
void PerfCounterSetup();
// The window part may prefer the millisecond timer (0).
void PerfCounterUseSet(int use);
int PerfCounterUsed();
uint64_t PerfCounterFrequency();
// The system's finest timer period for sleeps and the millisecond timer, held from start-up
// to the window's end; returns the period in milliseconds (0 where the system has none).
// Holding it again while held changes nothing.
int TimerPeriodHold();
void TimerPeriodRelease();

int ClockMs();
uint64_t ClockUs();
uint64_t PerfCounterNow();
uint64_t PerfCountFromMs(uint64_t ms);
uint64_t PerfCountToUs(uint64_t ticks);
uint64_t PerfCountToNs(uint64_t ticks);
int ClockWaitMs(int ms);
// Waits until ClockUs reads `us`, pumping messages meanwhile; -1 when the pump reported the
// end of the program (the wait then stops), else 0.
int ClockWaitUntilUs(uint64_t us);

int EndRequestSet();
int EndRequestClear();
int EndRequestGet();

constexpr int kLastErrorTextBytes = 8192;
int LastErrorSet(int code, const char16_t* text);
int LastErrorCode();
const char16_t* LastErrorText();

[[noreturn]] void FatalError(const char16_t* text);
[[noreturn]] void FatalErrorUtf16(const char16_t* text);
// The message formatted by the layer's printf engine (UTF-16LE, at most 1,024 units).
[[noreturn]] void FatalErrorFormat(const char16_t* format, ...);

int AsyncLoadFlagGet();
int AsyncLoadFlagSet(int flag);

int LocalDateTimeGet(DATE_TIME_REC* out);
// A file time in 100-nanosecond units since 1601-01-01 UTC, as local date and time.
void FileTimeToDateTime(uint64_t fileTime, DATE_TIME_REC* out);

}  // namespace MxLib
