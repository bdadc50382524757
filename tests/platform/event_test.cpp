/*
 * Tests the events made by the native thread service. A manual-reset event stays signalled until
 * Reset, while an auto-reset event lets one waiter through per Set. WaitMs returns false on
 * timeout and true when it takes the signal. Threads and short sleeps check that waiters block.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/services.h"

namespace {

using namespace std::chrono_literals;

// The function-local static builds the native services once, on the first call, and every test
// shares that copy.
Platform::ThreadService& NativeThreads() {
    static const Platform::Services native = Platform::NativeServices();
    return *native.threads;
}

TEST(PlatformEvent, ManualResetStaysSignalledUntilReset) {
    auto event = NativeThreads().NewEvent(true);
    ASSERT_TRUE(event);
    event->Set();
    event->Wait();
    event->Wait();  // still signalled
    event->Reset();
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        event->Wait();
        woke = true;
    });
    // The sleep gives the waiter time to block. The check can only show that it did not get
    // through within 30 ms.
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(woke) << "a reset event let a waiter through";
    event->Set();
    waiter.join();
    EXPECT_TRUE(woke);
}

TEST(PlatformEvent, AutoResetLetsOneWaiterThroughPerSet) {
    auto event = NativeThreads().NewEvent(false);
    ASSERT_TRUE(event);
    std::atomic<int> through{0};
    std::thread a([&] {
        event->Wait();
        ++through;
    });
    std::thread b([&] {
        event->Wait();
        ++through;
    });
    std::this_thread::sleep_for(20ms);
    event->Set();
    // This waits up to about 200 ms for the first waiter, then 20 ms more, so a single Set that
    // wrongly released both threads would show as a count of 2.
    for (int i = 0; i < 200 && through < 1; ++i) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(through, 1);
    event->Set();
    a.join();
    b.join();
    EXPECT_EQ(through, 2);
}

TEST(PlatformEvent, TimedWaitTimesOutOrTakesTheSignal) {
    for (const bool manualReset : {true, false}) {
        SCOPED_TRACE(manualReset ? "manual reset" : "auto reset");
        auto event = NativeThreads().NewEvent(manualReset);
        ASSERT_TRUE(event);
        EXPECT_FALSE(event->WaitMs(0));
        EXPECT_FALSE(event->WaitMs(20));
        event->Set();
        EXPECT_TRUE(event->WaitMs(0));
        // Only a manual-reset event is still signalled after a waiter went through.
        EXPECT_EQ(event->WaitMs(0), manualReset);
        event->Reset();
        std::thread setter([&] {
            std::this_thread::sleep_for(20ms);
            event->Set();
        });
        EXPECT_TRUE(event->WaitMs(10000));
        setter.join();
    }
}

}  // namespace
