/*
 * Tests the native thread service: a spawned thread runs its body only after its first Wake, Wake
 * reports whether the thread was waiting, a thread can suspend itself and be woken again, and
 * destroying a never-woken thread does not hang. Locks are checked to be reentrant for their
 * owner, to keep other threads out until every Enter is matched by a Leave, and to keep a shared
 * counter exact under contention.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/services.h"

namespace {

using namespace std::chrono_literals;

// Polls up to 1000 times 5 ms apart, about five seconds, and checks once more after the last
// sleep.
template <typename Condition>
bool Eventually(Condition condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

class Threads : public ::testing::Test {
protected:
    Platform::ThreadService& threads = *Platform::NativeServices().threads;
};

TEST_F(Threads, StartSuspendedAndRunOnWake) {
    struct Shared {
        std::atomic<int> runs{0};
        std::atomic<uint32_t> id{0};
        Platform::ThreadService* threads;
    } shared;
    shared.threads = &threads;
    auto thread = threads.Spawn(
        [](void* user) {
            auto* s = static_cast<Shared*>(user);
            s->id = s->threads->CurrentThreadId();
            ++s->runs;
            s->threads->SuspendSelf();
            ++s->runs;
        },
        &shared);
    ASSERT_NE(thread, nullptr);
    // A body that ran at spawn would have incremented runs within these 30 ms.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(shared.runs, 0) << "the body ran before the first wake";

    EXPECT_TRUE(thread->Wake());
    ASSERT_TRUE(Eventually([&] { return shared.runs == 1; }));
    EXPECT_EQ(shared.id.load(), thread->Id());
    EXPECT_NE(thread->Id(), threads.CurrentThreadId());

    // The thread suspends itself after its first step; a wake lets it finish.
    bool woke = false;
    // The retries cover the time until the thread reaches SuspendSelf; a Wake before that finds it
    // running and returns false.
    ASSERT_TRUE(Eventually([&] { return woke = thread->Wake(); }));
    thread->Join();
    EXPECT_EQ(shared.runs, 2);
    EXPECT_FALSE(thread->Wake()) << "a finished thread is not suspended";
}

TEST_F(Threads, WakeOfARunningThreadReportsFalse) {
    std::atomic<bool> stop{false};
    auto thread = threads.Spawn(
        [](void* user) {
            while (!static_cast<std::atomic<bool>*>(user)->load()) std::this_thread::sleep_for(1ms);
        },
        &stop);
    ASSERT_NE(thread, nullptr);
    // The first Wake starts the spawned thread; the second finds it running in its loop.
    ASSERT_TRUE(thread->Wake());
    EXPECT_FALSE(thread->Wake());
    // Every level from -1 to 4 goes to a running thread; the test asks only that it still stops
    // and joins afterwards.
    for (int level = -1; level <= 4; ++level) thread->SetPriority(level);
    stop = true;
    thread->Join();
}

TEST_F(Threads, DestroyingAnUnwokenThreadDoesNotHang) {
    std::atomic<int> runs{0};
    auto thread = threads.Spawn([](void* user) { ++*static_cast<std::atomic<int>*>(user); }, &runs);
    ASSERT_NE(thread, nullptr);
    // Resetting the only owner destroys the never-woken thread; runs being 1 right after shows the
    // body ran to its end first.
    thread.reset();
    EXPECT_EQ(runs, 1);
}

TEST_F(Threads, LockIsReentrantForItsOwnerAndExcludesOthers) {
    auto lock = threads.CreateLock();
    lock->Enter();
    // The lock is now held twice by this thread, so two Leave calls are needed before any other
    // thread can enter.
    ASSERT_TRUE(lock->TryEnter()) << "the owner may enter again";

    struct Probe {
        Platform::Lock* lock;
        std::atomic<int> tryResult{-1};
        std::atomic<bool> entered{false};
    } probe{lock.get()};
    auto other = threads.Spawn(
        [](void* user) {
            auto* p = static_cast<Probe*>(user);
            p->tryResult = p->lock->TryEnter() ? 1 : 0;
            p->lock->Enter();  // blocks until the owner has left twice
            p->entered = true;
            p->lock->Leave();
        },
        &probe);
    ASSERT_NE(other, nullptr);
    other->Wake();
    ASSERT_TRUE(Eventually([&] { return probe.tryResult != -1; }));
    EXPECT_EQ(probe.tryResult, 0);
    lock->Leave();
    // 30 ms in which the other thread would enter if one Leave had released the lock.
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(probe.entered) << "one leave of two let another thread in";
    lock->Leave();
    other->Join();
    EXPECT_TRUE(probe.entered);
}

TEST_F(Threads, LockKeepsACounterConsistentUnderContention) {
    auto lock = threads.CreateLock();
    struct Shared {
        Platform::Lock* lock;
        long counter = 0;
    } shared{lock.get()};
    std::vector<std::unique_ptr<Platform::Thread>> workers;
    for (int i = 0; i < 4; ++i) {
        workers.push_back(threads.Spawn(
            [](void* user) {
                auto* s = static_cast<Shared*>(user);
                // Four workers times 20000 increments give 80000; counter is a plain long, so an
                // increment made outside the lock could be lost and show in the total, and the
                // nested Enter tests reentry under contention.
                for (int n = 0; n < 20000; ++n) {
                    s->lock->Enter();
                    s->lock->Enter();
                    ++s->counter;
                    s->lock->Leave();
                    s->lock->Leave();
                }
            },
            &shared));
        ASSERT_NE(workers.back(), nullptr);
    }
    for (auto& worker : workers) worker->Wake();
    for (auto& worker : workers) worker->Join();
    EXPECT_EQ(shared.counter, 80000);
}

}  // namespace
