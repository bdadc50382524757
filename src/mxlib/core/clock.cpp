#include "mxlib/core/clock.h"

#include <atomic>
#include <cstdarg>
#include <ctime>
#include <mutex>

#include "mxlib/core/log.h"
#include "mxlib/core/math.h"
#include "mxlib/core/system_services.h"
#include "mxlib/core/thread.h"
#include "mxlib/file/code_page.h"
#include "mxlib/file/formatted_output.h"

namespace MxLib {

namespace {
std::atomic<int> g_setUp{0};
std::atomic<int> g_counterUsed{0};
std::atomic<uint64_t> g_frequency{0};
std::atomic<int> g_endRequest{0};
std::atomic<int> g_asyncLoadFlag{0};
int g_lastErrorCode = 0;
char16_t g_lastErrorText[kLastErrorTextBytes / 2] = {};

void EnsureSetup() {
    if (!g_setUp.load(std::memory_order_acquire)) PerfCounterSetup();
}

uint64_t ScaleDown(uint64_t value, uint64_t multiplier, uint64_t divisor) {
    uint64_t high, low;
    Mul64To128(value, multiplier, high, low);
    return Div128By64(high, low, divisor);
}
}  // namespace

void PerfCounterSetup() {
    const uint64_t frequency = CoreClock().CounterFrequency();
    g_frequency = frequency;
    g_counterUsed = frequency != 0 ? 1 : 0;
    g_setUp.store(1, std::memory_order_release);
}

void PerfCounterUseSet(int use) {
    EnsureSetup();
    g_counterUsed = use && g_frequency != 0 ? 1 : 0;
}

namespace {
bool g_timerPeriodHeld = false;
int g_timerPeriodMs = 0;
}  // namespace

int TimerPeriodHold() {
    if (!g_timerPeriodHeld) {
        g_timerPeriodMs = int(CoreClock().TimerPeriodBegin());
        g_timerPeriodHeld = true;
    }
    return g_timerPeriodMs;
}

void TimerPeriodRelease() {
    if (!g_timerPeriodHeld) return;
    CoreClock().TimerPeriodEnd();
    g_timerPeriodHeld = false;
}

int PerfCounterUsed() {
    EnsureSetup();
    return g_counterUsed;
}

uint64_t PerfCounterFrequency() {
    EnsureSetup();
    return g_frequency;
}

int ClockMs() {
    return int(CoreClock().TickMs() & 0x7FFFFFFFu);
}

uint64_t ClockUs() {
    EnsureSetup();
    if (g_counterUsed) return ScaleDown(CoreClock().Counter(), 1000000, g_frequency);
    return uint64_t(CoreClock().TickMs()) * 1000;
}

uint64_t PerfCounterNow() {
    EnsureSetup();
    return g_counterUsed ? CoreClock().Counter() : uint64_t(CoreClock().TickMs());
}

// With the millisecond timer the counter counts milliseconds, so every conversion
// below works in that unit: a wait then lasts what was asked.
uint64_t PerfCountFromMs(uint64_t ms) {
    EnsureSetup();
    if (!g_counterUsed) return ms;
    uint64_t high, low;
    Mul64To128(ms, g_frequency, high, low);
    if (high == 0) return low / 1000;
    return Div128By64(high, low, 1000);
}

uint64_t PerfCountToUs(uint64_t ticks) {
    EnsureSetup();
    if (!g_counterUsed) return ticks * 1000;
    if ((ticks >> 32) < 256) return ticks * 1000000 / g_frequency;
    return ScaleDown(ticks, 1000000, g_frequency);
}

uint64_t PerfCountToNs(uint64_t ticks) {
    EnsureSetup();
    if (!g_counterUsed) return ticks * 1000000;
    if ((ticks >> 32) == 0) return ticks * 1000000000 / g_frequency;
    return ScaleDown(ticks, 1000000000, g_frequency);
}

namespace {

// Short enough for the window to answer at once to a person; input is read once a frame.
constexpr uint64_t kWaitSliceUs = 4000;

uint64_t PerfCountFromUs(uint64_t us) {
    EnsureSetup();
    return g_counterUsed ? ScaleDown(us, g_frequency, 1000000) : us / 1000;
}

// Waits until the counter reaches `target`: sleeps of at most kWaitSliceUs with the message
// pump between them, so the window keeps answering, then a spin over the last stretch the
// system's sleep cannot end exactly. False when the pump reported the end.
bool WaitUntilCount(uint64_t target) {
    Platform::ClockService& clock = CoreClock();
    const uint64_t slack = PerfCountFromUs(clock.SleepSlackUs());
    for (uint64_t now = PerfCounterNow(); now + slack < target; now = PerfCounterNow()) {
        if (CallMessagePump() != 0) return false;
        const uint64_t left = PerfCountToUs(target - slack - now);
        if (left > 0) clock.SleepUs(uint32_t(left < kWaitSliceUs ? left : kWaitSliceUs));
    }
    while (PerfCounterNow() < target) {
    }
    return true;
}

}  // namespace

int ClockWaitMs(int ms) {
    WaitUntilCount(PerfCounterNow() + PerfCountFromMs(uint64_t(ms < 0 ? 0 : ms)));
    return 0;
}

int ClockWaitUntilUs(uint64_t us) {
    return WaitUntilCount(PerfCountFromUs(us)) ? 0 : -1;
}

int EndRequestSet() {
    g_endRequest = 1;
    return 0;
}
int EndRequestClear() {
    g_endRequest = 0;
    return 0;
}
int EndRequestGet() {
    return g_endRequest;
}

int LastErrorSet(int code, const char16_t* text) {
    g_lastErrorCode = code;
    size_t n = 0;
    if (text) {
        while (n < kLastErrorTextBytes / 2 - 1 && text[n] != 0) {
            g_lastErrorText[n] = text[n];
            ++n;
        }
        // Never cut a surrogate pair in half.
        if (n > 0 && text[n] != 0 && g_lastErrorText[n - 1] >= 0xD800 && g_lastErrorText[n - 1] < 0xDC00) --n;
    }
    g_lastErrorText[n] = 0;
    return 0;
}

int LastErrorCode() {
    return g_lastErrorCode;
}
const char16_t* LastErrorText() {
    return g_lastErrorText;
}

void FatalError(const char16_t* text) {
    LogPutWide(text ? text : u"");
    LogPutWide(u"\n");
    CallLibraryEnd();
    CallProcessExit(-1);
}

// The default wide format is UTF-16 here, so no conversion is needed.
void FatalErrorUtf16(const char16_t* text) {
    FatalError(text);
}

void FatalErrorFormat(const char16_t* format, ...) {
    char16_t message[1024 + 1];
    va_list args;
    va_start(args, format);
    const int n =
        CpVsnprintf(CP_UTF16LE, 1, DefaultNarrowCodePage(), CP_UTF16LE, message, 1024, format ? format : u"", args);
    va_end(args);
    if (n < 0) message[0] = 0;
    FatalErrorUtf16(message);
}

int AsyncLoadFlagGet() {
    return g_asyncLoadFlag != 0 ? 1 : 0;
}
int AsyncLoadFlagSet(int flag) {
    g_asyncLoadFlag = flag;
    return 0;
}

namespace {
std::mutex g_timeMutex;  // std::localtime shares one result record

void FromTime(std::time_t seconds, DATE_TIME_REC* out) {
    std::lock_guard lock(g_timeMutex);
    const std::tm* t = std::localtime(&seconds);
    if (!t) {
        *out = DATE_TIME_REC{};
        return;
    }
    *out = {t->tm_year + 1900, t->tm_mon + 1, t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec};
}
}  // namespace

int LocalDateTimeGet(DATE_TIME_REC* out) {
    FromTime(std::time(nullptr), out);
    return 0;
}

void FileTimeToDateTime(uint64_t fileTime, DATE_TIME_REC* out) {
    // 11,644,473,600 seconds lie between 1601-01-01 and 1970-01-01.
    const int64_t seconds = int64_t(fileTime / 10000000u) - 11644473600LL;
    FromTime(std::time_t(seconds), out);
}

}  // namespace MxLib
