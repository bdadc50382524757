#include "mxlib/core/conflict_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "mxlib/core/lock.h"

namespace {

using namespace MxLib;
using namespace std::chrono_literals;

class ConflictGuardTest : public ::testing::Test {
protected:
    void TearDown() override { ConflictGuardTerm(guard.get()); }

    int Waiters() {
        if (!guard->eventsCreated.load()) return 0;
        LockScope scope(&guard->lock, __FILE__, __LINE__);
        return guard->waiterCount;
    }
    // Waits until `count` threads are queued.
    bool QueuedEventually(int count) {
        for (int i = 0; i < 2000; ++i) {
            if (Waiters() == count) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    std::unique_ptr<CONFLICT_GUARD> guard = std::make_unique<CONFLICT_GUARD>();
};

// Threads that queue while the guard is held are let in one by one in arrival order, and
// a thread arriving while the guard is free but others still wait queues behind them.
TEST_F(ConflictGuardTest, HandsOverInArrivalOrder) {
    constexpr int kThreads = 6;
    std::vector<int> order;  // written only inside the guard
    std::vector<std::thread> threads;
    ConflictGuardEnter(guard.get());
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([this, i, &order] {
            ConflictGuardEnter(guard.get());
            order.push_back(i);
            std::this_thread::sleep_for(1ms);
            ConflictGuardLeave(guard.get());
        });
        ASSERT_TRUE(QueuedEventually(i + 1)) << i;
    }
    ConflictGuardLeave(guard.get());
    // Free now or soon, but others still queue: this thread goes last.
    ConflictGuardEnter(guard.get());
    order.push_back(kThreads);
    ConflictGuardLeave(guard.get());
    for (auto& thread : threads) thread.join();
    const std::vector<int> expected{0, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(guard->state.load(), 0u);
    EXPECT_EQ(guard->nesting, 0);
    EXPECT_EQ(guard->owner.load(), kConflictGuardNoOwner);
    EXPECT_EQ(guard->waiterCount, 0);
}

// The owner enters again without blocking; others get in only after the outermost leave.
TEST_F(ConflictGuardTest, OwnerNestsAndOthersWaitForTheOutermostLeave) {
    std::atomic<bool> otherIn{false};
    ConflictGuardEnter(guard.get());
    ConflictGuardEnter(guard.get());
    EXPECT_EQ(guard->nesting, 2);
    std::thread other([&] {
        ConflictGuardEnter(guard.get());
        otherIn = true;
        ConflictGuardLeave(guard.get());
    });
    ASSERT_TRUE(QueuedEventually(1));
    ConflictGuardLeave(guard.get());
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(otherIn) << "let in while the owner still held one level";
    EXPECT_EQ(guard->state.load(), kConflictGuardInUse | kConflictGuardQueued);
    ConflictGuardLeave(guard.get());
    other.join();
    EXPECT_TRUE(otherIn);
    EXPECT_EQ(guard->nesting, 0);
}

// A thread that left may take the free guard again at once when nobody waits; after the
// guard's events were closed the next enter makes them again.
TEST_F(ConflictGuardTest, ReentersAfterLeaveAndAfterTerm) {
    for (int round = 0; round < 2; ++round) {
        ConflictGuardEnter(guard.get());
        EXPECT_EQ(guard->eventsCreated.load(), 1);
        EXPECT_EQ(guard->nesting, 1);
        ConflictGuardLeave(guard.get());
        ConflictGuardEnter(guard.get());
        EXPECT_EQ(guard->nesting, 1);
        ConflictGuardLeave(guard.get());
        ConflictGuardTerm(guard.get());
        EXPECT_EQ(guard->eventsCreated.load(), 0);
        EXPECT_EQ(guard->waiters[0].event, nullptr);
    }
}

// Many threads hammering the guard: never two inside at once.
TEST_F(ConflictGuardTest, MutualExclusionUnderContention) {
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                ConflictGuardEnter(guard.get());
                ConflictGuardEnter(guard.get());
                if (inside.fetch_add(1) != 0) ++overlaps;
                ++counter;
                inside.fetch_sub(1);
                ConflictGuardLeave(guard.get());
                ConflictGuardLeave(guard.get());
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(counter, 8 * 200);
    EXPECT_EQ(guard->waiterCount, 0);
}

}  // namespace
