/*
 * Tests MxLib's clock, timer counter, global state and fatal-error functions against a headless
 * platform whose clock moves 10 µs each time it is read. The fixture installs that platform
 * through a scope for the whole test and re-runs the counter setup at start and end. It also swaps
 * in a static message pump whose call count and end threshold the wait tests steer. ClockWaitMs is
 * checked for when it sleeps and pumps, and for ending early when the pump asks. Conversions are
 * checked both with the default microsecond counter and with the millisecond timer.
 */
#include <gtest/gtest.h>

#include <string>

#include "mxlib/core/clock.h"
#include "mxlib/core/system_services.h"
#include "platform/headless.h"

namespace {

using namespace MxLib;

class ClockTest : public ::testing::Test {
protected:
    // The pump counters are static so that the plain function pointer handed to MessagePumpHookSet
    // can reach them. Both are reset here because static members outlive each fixture instance.
    void SetUp() override {
        platform_.clock.SetStepPerReadUs(10);  // a spinning reader sees time pass
        PerfCounterSetup();
        pumps_ = 0;
        pumpResult_ = 0;
    }
    // The hook is cleared and the platform scope dropped before PerfCounterSetup runs again. The
    // counter setup is then redone without the headless platform installed.
    void TearDown() override {
        MessagePumpHookSet(nullptr);
        scope_.reset();
        PerfCounterSetup();
    }
    // Counts every call and returns 1, asking the wait to end, once the count reaches pumpResult_.
    // A pumpResult_ of 0 never asks. With pumpResult_ at 3, the calls return 0, 0, then 1.
    static int Pump() {
        ++pumps_;
        return pumps_ >= pumpResult_ && pumpResult_ != 0 ? 1 : 0;
    }

    Platform::HeadlessPlatform platform_;
    // Created with the fixture, so the headless platform is installed before any test body runs.
    // It is reset explicitly in TearDown instead of at destruction.
    std::unique_ptr<Platform::HeadlessPlatform::Scope> scope_ =
        std::make_unique<Platform::HeadlessPlatform::Scope>(platform_);
    static inline int pumps_ = 0;
    static inline int pumpResult_ = 0;
};

TEST_F(ClockTest, WaitPumpsThenSpins) {
    MessagePumpHookSet(&Pump);
    struct Case {
        int ms;
        bool pumps;
    } cases[] = {{0, false}, {4, false}, {16, true}};
    for (const Case& c : cases) {
        pumps_ = 0;
        const uint64_t sleeps = platform_.clock.Sleeps();
        const uint64_t start = ClockUs();
        EXPECT_EQ(ClockWaitMs(c.ms), 0);
        const uint64_t waited = ClockUs() - start;
        EXPECT_GE(waited, uint64_t(c.ms) * 1000) << c.ms;
        // The upper bound allows at most 1.1 ms of overrun past the requested wait.
        EXPECT_LT(waited, uint64_t(c.ms) * 1000 + 1100) << c.ms;
        if (c.pumps) {
            // About 12 ms of sleeps of at most 4 ms with a pump before each; the last 4 ms
            // (this clock's sleep slack) spin.
            EXPECT_GE(platform_.clock.Sleeps() - sleeps, 3u);
            EXPECT_LE(platform_.clock.Sleeps() - sleeps, 4u);
            // Exactly one pump per sleep: the hook runs before each sleep and not during the
            // closing spin.
            EXPECT_EQ(uint64_t(pumps_), platform_.clock.Sleeps() - sleeps);
        } else {
            EXPECT_EQ(pumps_, 0);
            EXPECT_EQ(platform_.clock.Sleeps(), sleeps);
        }
    }
}

TEST_F(ClockTest, WaitEndsWhenThePumpAsksToEnd) {
    MessagePumpHookSet(&Pump);
    pumpResult_ = 3;
    const uint64_t start = ClockUs();
    // A wait cut short by the pump still returns 0.
    EXPECT_EQ(ClockWaitMs(100), 0);
    EXPECT_EQ(pumps_, 3);
    // Ending on the third pump, far less than the requested 100 ms has passed.
    EXPECT_LT(ClockUs() - start, 10000u);
}

// With the millisecond timer, the counter and its conversions agree in milliseconds.
TEST_F(ClockTest, MillisecondTimerWaitsTheRequestedTime) {
    PerfCounterUseSet(0);
    EXPECT_EQ(PerfCounterUsed(), 0);
    // With the millisecond timer one count is one millisecond. So 16 ms is 16 counts, 16 counts
    // are 16000 µs, and 2 counts are 2,000,000 ns.
    EXPECT_EQ(PerfCountFromMs(16), 16u);
    EXPECT_EQ(PerfCountToUs(16), 16000u);
    EXPECT_EQ(PerfCountToNs(2), 2000000u);
    platform_.clock.SetUs(42000);
    // Set to 42000 µs, the counter reads 42 while ClockUs still reports microseconds.
    EXPECT_EQ(PerfCounterNow(), 42u);
    EXPECT_EQ(ClockUs(), 42000u);
    // Switches back to the microsecond counter that the other fixture tests expect.
    PerfCounterUseSet(1);
    EXPECT_EQ(PerfCounterUsed(), 1);
}

TEST_F(ClockTest, Conversions) {
    // The headless counter ticks at 1 MHz, so a tick is one microsecond and a nanosecond figure is
    // ticks times 1000.
    EXPECT_EQ(PerfCounterFrequency(), 1000000u);
    EXPECT_EQ(PerfCountFromMs(16), 16000u);
    EXPECT_EQ(PerfCountToUs(123456), 123456u);
    EXPECT_EQ(PerfCountToNs(7), 7000u);
    // Above 2^40 ticks the wide path keeps the result exact.
    const uint64_t big = (uint64_t(1) << 41) + 3;
    EXPECT_EQ(PerfCountToUs(big), big);
    EXPECT_EQ(PerfCountToNs(big), big * 1000);
    EXPECT_EQ(PerfCountFromMs(uint64_t(1) << 60), (uint64_t(1) << 60) * 1000);
    platform_.clock.SetUs(5000000);
    // 5,000,000 µs reads back as 5000 ms.
    EXPECT_EQ(ClockMs(), 5000);
    // The millisecond clock never goes negative.
    platform_.clock.SetUs((uint64_t(1) << 31) * 1000 + 7000);
    // (2^31 × 1000 + 7000) µs is 2^31 ms plus 7 ms. ClockMs reports 7, so the millisecond count
    // wraps at 2^31 instead of turning negative.
    EXPECT_EQ(ClockMs(), 7);
}

TEST(ClockState, EndRequestLastErrorAndAsyncFlag) {
    // Cleared first because the end request is process-wide state that another test may have left
    // set.
    EndRequestClear();
    EXPECT_EQ(EndRequestGet(), 0);
    EndRequestSet();
    EXPECT_EQ(EndRequestGet(), 1);
    EndRequestClear();

    LastErrorSet(0x1010003, u"window failed");
    EXPECT_EQ(LastErrorCode(), 0x1010003);
    EXPECT_EQ(std::u16string(LastErrorText()), u"window failed");
    // A null text reads back as an empty string, while the code is still stored.
    LastErrorSet(5, nullptr);
    EXPECT_EQ(std::u16string(LastErrorText()), u"");
    std::u16string longText(5000, u'x');
    LastErrorSet(6, longText.c_str());
    // A 5000-character text is cut to 4095 characters.
    EXPECT_EQ(std::u16string(LastErrorText()).size(), 4095u);

    EXPECT_EQ(AsyncLoadFlagGet(), 0);
    AsyncLoadFlagSet(7);
    // Any nonzero value sets the flag, which then reads back as 1.
    EXPECT_EQ(AsyncLoadFlagGet(), 1);
    AsyncLoadFlagSet(0);
}

TEST(ClockState, FileTimeOfTheUnixEpochDay) {
    DATE_TIME_REC t;
    // 2001-09-09 01:46:40 UTC; any time zone keeps the year and month.
    FileTimeToDateTime((1000000000ull + 11644473600ull) * 10000000ull, &t);
    EXPECT_EQ(t.year, 2001);
    EXPECT_EQ(t.month, 9);
    DATE_TIME_REC now;
    LocalDateTimeGet(&now);
    // Only a lower bound on the year is checked, since the local time depends on the machine
    // running the test.
    EXPECT_GE(now.year, 2024);
}

}  // namespace

namespace {

// Thrown from the exit hook, so control comes back to the test instead of the process ending.
struct ProcessEnded {
    int code;
};

int g_libraryEnds = 0;

// The fatal error ends the library, then the process; here the exit throws instead.
TEST(FatalErrorPath, EndsTheLibraryThenTheProcess) {
    g_libraryEnds = 0;
    // Counting the library-end hook's calls shows it ran exactly once before the exit hook threw.
    MxLib::LibraryEndHookSet([] { ++g_libraryEnds; });
    MxLib::ProcessExitHookSet([](int code) { throw ProcessEnded{code}; });
    try {
        MxLib::FatalErrorUtf16(u"broken");
        // Reached only if FatalErrorUtf16 returns without calling the exit hook.
        ADD_FAILURE() << "returned";
    } catch (const ProcessEnded& e) {
        // A fatal error exits with code -1.
        EXPECT_EQ(e.code, -1);
    }
    EXPECT_EQ(g_libraryEnds, 1);
    // Both hooks are cleared so later tests get the default library end and process exit again.
    MxLib::LibraryEndHookSet(nullptr);
    MxLib::ProcessExitHookSet(nullptr);
}

}  // namespace
