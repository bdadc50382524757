#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "mxlib/core/lock.h"
#include "mxlib/core/thread.h"

namespace {

using namespace MxLib;

TEST(TracedLock, RecordsTheLastEntry) {
    TRACED_LOCK lock;
    LockInit(&lock);
    const std::string longPath(600, 'p');
    LockAcquire(&lock, longPath.c_str(), 12);
    EXPECT_EQ(std::string(lock.lockerFile), longPath.substr(0, 511));
    LockAcquire(&lock, "inner.cpp", 34);  // re-entry by the owner
    EXPECT_STREQ(lock.lockerFile, "inner.cpp");
    EXPECT_EQ(lock.lockerLine, 34);
    EXPECT_EQ(lock.lockerThread, OsThreadCurrentId());
    LockRelease(&lock);
    LockRelease(&lock);
    LockDelete(&lock);
}

TEST(TracedLock, ExcludesOtherThreads) {
    TRACED_LOCK lock;
    LockInit(&lock);
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                LockScope scope(&lock, __FILE__, __LINE__);
                ++counter;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 80000);
    LockDelete(&lock);
}

TEST(OsThread, StartsSuspendedAndWakes) {
    struct Shared {
        std::atomic<int> stage{0};
        std::atomic<uint32_t> id{0};
    } shared;
    THREAD_RECORD record;
    ASSERT_EQ(OsThreadSpawn(
                  &record,
                  [](THREAD_RECORD* self, void* user) {
                      auto* s = static_cast<Shared*>(user);
                      s->id = OsThreadCurrentId();
                      s->stage = 1;
                      OsThreadSuspendSelf();
                      s->stage = 2;
                      (void)self;
                  },
                  &shared),
              0);
    EXPECT_EQ(OsThreadHasHandle(&record), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(shared.stage, 0);       // nothing runs before the first wake
    OsThreadPrioritySet(&record, 4);  // ignored
    EXPECT_EQ(OsThreadWake(&record), 1);
    while (shared.stage != 1) std::this_thread::yield();
    // Waking a thread that runs (or has not parked yet) reports 0.
    while (OsThreadWake(&record) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    OsThreadClose(&record);
    EXPECT_EQ(shared.stage, 2);
    EXPECT_EQ(shared.id, record.threadId);
    EXPECT_EQ(OsThreadHasHandle(&record), 0);
}

}  // namespace
