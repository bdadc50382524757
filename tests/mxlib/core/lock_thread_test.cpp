/*
 * Tests for the core lock and thread wrappers. The first two tests cover a traced lock that
 * records its last locker and keeps other threads out. The third covers an OS thread that waits
 * until woken. The last test is table-driven: each case runs once while a
 * TestSupport::LocksRefused scope is active, then again after that scope has ended. It installs
 * native platform services, writes a small temporary file for the archive case, and restores the
 * previous services at the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mxlib/core/async_load.h"
#include "mxlib/core/conflict_guard.h"
#include "mxlib/core/handle.h"
#include "mxlib/core/heap.h"
#include "mxlib/core/lock.h"
#include "mxlib/core/system_services.h"
#include "mxlib/core/thread.h"
#include "mxlib/file/archive_directory.h"
#include "mxlib/file/platform_file.h"
#include "mxlib/live2d/cubism_framework.h"
#include "platform/services.h"
#include "support/refusing_locks.h"
#include "support/temp_folder.h"

namespace {

using namespace MxLib;

TEST(TracedLock, RecordsTheLastEntry) {
    TRACED_LOCK lock;
    LockInit(&lock);
    const std::string longPath(600, 'p');
    LockAcquire(&lock, longPath.c_str(), 12);
    // Only the first 511 characters of a 600-character file name are expected to be kept.
    EXPECT_EQ(std::string(lock.lockerFile), longPath.substr(0, 511));
    LockAcquire(&lock, "inner.cpp", 34);  // re-entry by the owner
    EXPECT_STREQ(lock.lockerFile, "inner.cpp");
    EXPECT_EQ(lock.lockerLine, 34);
    EXPECT_EQ(lock.lockerThread, OsThreadCurrentId());
    // One release for each acquire, because the owner took the lock twice.
    LockRelease(&lock);
    LockRelease(&lock);
    LockDelete(&lock);
}

TEST(TracedLock, ExcludesOtherThreads) {
    TRACED_LOCK lock;
    LockInit(&lock);
    int counter = 0;
    std::vector<std::thread> threads;
    // Four threads times 20000 increments gives the expected 80000. Any increment lost to a race
    // makes the final count smaller.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                // The scope acquires the lock when it is built and releases it at the end of each
                // iteration. This keeps the unguarded increment inside the lock.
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
    // The pause gives the spawned thread time to run if it were not held. Stage still being 0
    // afterwards shows that it waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(shared.stage, 0);       // nothing runs before the first wake
    OsThreadPrioritySet(&record, 4);  // ignored
    // The first wake reports 1 because the thread has been parked since it was spawned.
    EXPECT_EQ(OsThreadWake(&record), 1);
    while (shared.stage != 1) std::this_thread::yield();
    // Waking a thread that runs (or has not parked yet) reports 0.
    while (OsThreadWake(&record) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The checks after this call expect the thread body to have finished and the handle to be
    // gone.
    OsThreadClose(&record);
    EXPECT_EQ(shared.stage, 2);
    EXPECT_EQ(shared.id, record.threadId);
    EXPECT_EQ(OsThreadHasHandle(&record), 0);
}

// Every part that makes a lock of its own fails its own step when the lock cannot be had,
// leaves nothing half made, and works once locks can be had again.
constexpr int kUnusedHandleType = 29;

struct LockCase {
    const char* name;
    std::function<void()> refused;  // run while no lock can be had
    std::function<void()> again;    // run once locks can be had
};

TEST(LockRefusal, EachPartFailsItsOwnStepAndWorksOnceALockCanBeHad) {
    const Platform::Services was = Platform::Installed();
    Platform::Install(Platform::NativeServices());
    const std::string folder = TestSupport::MakeTempFolder("lock_refusal_");
    ASSERT_FALSE(folder.empty());
    const std::string file = folder + "/data.bin";
    {
        auto out = Platform::Files().Open(file, Platform::OpenMode::Write);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->Write("abc", 3), 3);
    }
    const std::u16string path = Utf8PathToWide(file);

    // One static 64 KiB block, aligned to 16 bytes, serves as the heap's memory in both heap
    // steps.
    alignas(16) static unsigned char block[64 * 1024];
    TAGGED_HEAP heap{};
    auto guard = std::make_unique<CONFLICT_GUARD>();
    const LockCase cases[] = {
        {"heap",
         [&] {
             EXPECT_EQ(HeapSetup(&heap, kHeapModeTlsf, 16, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, block,
                                 sizeof block, 0, 0, nullptr, 0, nullptr),
                       -1);
             EXPECT_EQ(HeapTerminate(&heap), 0);
         },
         [&] {
             ASSERT_EQ(HeapSetup(&heap, kHeapModeTlsf, 16, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, block,
                                 sizeof block, 0, 0, nullptr, 0, nullptr),
                       0);
             EXPECT_NE(HeapAllocMemory(&heap, 100, 0, 0, __FILE__, __LINE__), nullptr);
             EXPECT_EQ(HeapTerminate(&heap), 0);
         }},
        {"handle table",
         [&] {
             EXPECT_EQ(HandleManageInit(kUnusedHandleType, sizeof(HANDLE_HEADER), 8, nullptr, nullptr, nullptr, "Test"),
                       -1);
             // With the table's init refused, adding and terminating on that type must both report
             // -1.
             EXPECT_EQ(HandleAdd(kUnusedHandleType, 0, -1), -1);
             EXPECT_EQ(HandleManageTerm(kUnusedHandleType), -1);
         },
         [&] {
             ASSERT_EQ(HandleManageInit(kUnusedHandleType, sizeof(HANDLE_HEADER), 8, nullptr, nullptr, nullptr, "Test"),
                       0);
             EXPECT_GE(HandleAdd(kUnusedHandleType, 0, -1), 0);
             EXPECT_EQ(HandleManageTerm(kUnusedHandleType), 0);
         }},
        {"asynchronous loading",
         [&] {
             // Asserting that loading is not yet initialised ensures the -1 below comes from the
             // refused lock.
             ASSERT_EQ(AsyncLoadIsInitialised(), 0);
             EXPECT_EQ(AsyncLoadInit(CoreThreadId()), -1);
             EXPECT_EQ(AsyncLoadIsInitialised(), 0);
         },
         [&] {
             EXPECT_EQ(AsyncLoadInit(CoreThreadId()), 0);
             EXPECT_EQ(AsyncLoadPendingCount(), 0);
             EXPECT_EQ(AsyncLoadTerm(), 0);
         }},
        {"archive directories",
         [&] {
             // Terminating first makes Init try to build its lock again, instead of finding one
             // that already exists.
             ArchiveDirTerm();
             EXPECT_EQ(ArchiveDirInit(), -1);
             // A failed open yields a zero handle, and closing a zero handle reports -1.
             EXPECT_EQ(ArchiveDirFileOpen(path.c_str(), 0, 1, 0), STREAM_HANDLE(0));
             EXPECT_EQ(ArchiveDirFileClose(STREAM_HANDLE(0)), -1);
         },
         [&] {
             const STREAM_HANDLE stream = ArchiveDirFileOpen(path.c_str(), 0, 1, 0);
             EXPECT_NE(stream, STREAM_HANDLE(0));
             EXPECT_EQ(ArchiveDirFileClose(stream), 0);
         }},
        {"Live2D names", [&] { EXPECT_EQ(CubismIdTableCreate(), nullptr); },
         [&] {
             CUBISM_ID_TABLE* table = CubismIdTableCreate();
             EXPECT_NE(table, nullptr);
             CubismIdTableDelete(table);
         }},
        {"thread guard",
         [&] {
             // Without its lock the guard lets its caller through unguarded rather than never.
             ConflictGuardEnter(guard.get());
             // No event is made while the lock is refused. The second step expects exactly one
             // event on the first guarded entry.
             EXPECT_EQ(guard->eventsCreated.load(), 0);
             ConflictGuardLeave(guard.get());
         },
         [&] {
             ConflictGuardEnter(guard.get());
             EXPECT_EQ(guard->eventsCreated.load(), 1);
             ConflictGuardLeave(guard.get());
             ConflictGuardTerm(guard.get());
         }},
    };
    // Each refused step runs before its second step. The second step passes only if the refused
    // one left nothing behind; for example, handle init has to succeed on the same type.
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.name);
        {
            TestSupport::LocksRefused refused;
            c.refused();
            // A count above zero shows that the case really asked for a lock. Without it, the
            // expected failures could come from something else.
            EXPECT_GT(refused.Refused(), 0);
        }
        c.again();
    }
    // The folder is removed and the previous services are restored after all cases have run.
    TestSupport::RemoveTree(folder);
    Platform::Install(was);
}

}  // namespace
