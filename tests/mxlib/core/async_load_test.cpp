/*
 * Exercises the async loader in four layers: the parameter block packer and reader, the item table
 * with no threads, worker threads with their ordering, run-now and main-thread requests, and the
 * item header layout. Each test brackets its work with AsyncLoadInit and AsyncLoadTerm because the
 * table is process-wide and a second Init is refused. Item functions receive only their item, so
 * the tests that run items reach their shared Journal through g_journal, which is set before the
 * first item runs and cleared at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mxlib/core/async_load.h"
#include "mxlib/core/memory.h"
#include "mxlib/core/thread.h"

namespace {

using namespace MxLib;
using namespace std::chrono_literals;

// Three passes share one cursor pattern: a null buffer only advances size, then the same calls
// write into a buffer of that size, then Get calls read back in the same order. The string u"abc"
// adds 10 bytes (4 to 14), a null string 2, a 3-byte block 5 and an int64 8, giving 29.
TEST(AsyncParams, PackingLayout) {
    uint32_t size = 0;
    AsyncParamPutInt(nullptr, &size, 0);
    EXPECT_EQ(size, 4u);
    AsyncParamPutString(nullptr, &size, u"abc");
    EXPECT_EQ(size, 14u);  // 2 + 3 units + terminator
    AsyncParamPutString(nullptr, &size, nullptr);
    EXPECT_EQ(size, 16u);
    const unsigned char block[3] = {9, 8, 7};
    AsyncParamPutBlock(nullptr, &size, block, 3);
    AsyncParamPutInt64(nullptr, &size, 0);
    EXPECT_EQ(size, 16u + 5 + 8);

    std::vector<unsigned char> buffer(size);
    uint32_t at = 0;
    // The writing pass must end exactly at the sized total, so the sizing and writing passes have
    // to issue identical calls.
    AsyncParamPutInt(buffer.data(), &at, -7);
    AsyncParamPutString(buffer.data(), &at, u"abc");
    AsyncParamPutString(buffer.data(), &at, nullptr);
    AsyncParamPutBlock(buffer.data(), &at, block, 3);
    AsyncParamPutInt64(buffer.data(), &at, 0x0102030405060708ll);
    EXPECT_EQ(at, size);
    // The word here reads 10, the same number of bytes the sizing pass added for this string.
    EXPECT_EQ(buffer[4], 10);  // the string's length word, little-endian
    EXPECT_EQ(buffer[5], 0);
    EXPECT_EQ(buffer[6], 'a');

    at = 0;
    EXPECT_EQ(AsyncParamGetInt(buffer.data(), &at), -7);
    EXPECT_EQ(std::u16string(AsyncParamGetString(buffer.data(), &at)), u"abc");
    EXPECT_EQ(AsyncParamGetString(buffer.data(), &at), nullptr);
    uint32_t blockSize = 0;
    const auto* got = static_cast<const unsigned char*>(AsyncParamGetBlock(buffer.data(), &at, &blockSize));
    EXPECT_EQ(blockSize, 3u);
    EXPECT_EQ(got[2], 7);
    EXPECT_EQ(AsyncParamGetInt64(buffer.data(), &at), 0x0102030405060708ll);
}

// The item table without workers.
TEST(AsyncTable, UsedAreaAndRefusals) {
    // Init binds the given thread as the main thread; a second Init before Term answers -1.
    ASSERT_EQ(AsyncLoadInit(OsThreadCurrentId()), 0);
    EXPECT_EQ(AsyncLoadInit(OsThreadCurrentId()), -1);
    // The worker count is clamped: 0 still gives an active maximum of 1, and 100 gives 32.
    AsyncWorkerCountSet(0);
    EXPECT_EQ(AsyncActiveMaximum(), 1);
    AsyncWorkerCountSet(100);
    EXPECT_EQ(AsyncActiveMaximum(), 32);
    int indices[3];
    for (int& index : indices) {
        ASYNC_LOAD_ITEM* item = AsyncLoadItemAlloc(0);
        item->function = [](ASYNC_LOAD_ITEM*) { return 0; };
        ASSERT_EQ(AsyncLoadAdd(item, -1, &index), 0);
    }
    EXPECT_EQ(indices[2], 2);
    EXPECT_EQ(AsyncUsedAreaEnd(), 3);
    // After slot 1 is deleted, a second delete of it answers -1, and pending drops from 3 to 1
    // once slots 1 and 2 are gone.
    EXPECT_EQ(AsyncLoadDelete(1, 1), 0);
    EXPECT_EQ(AsyncUsedAreaEnd(), 3);  // a middle slot leaves the end
    EXPECT_EQ(AsyncLoadDelete(1, 1), -1);
    EXPECT_EQ(AsyncLoadDelete(2, 1), 0);
    EXPECT_EQ(AsyncUsedAreaEnd(), 1);  // moves down past the empty slot
    EXPECT_EQ(AsyncLoadPendingCount(), 1);
    EXPECT_EQ(AsyncLoadDelete(0, 0), 0);
    EXPECT_EQ(AsyncUsedAreaEnd(), 0);
    // Only worker threads may send requests; from here it answers -1 and queues nothing.
    MAIN_THREAD_REQUEST request{};
    request.function = [](MAIN_THREAD_REQUEST*) { return 1; };
    EXPECT_EQ(AsyncMainThreadRequest(&request), -1);  // not a worker
    EXPECT_EQ(AsyncRequestCount(), 0);
    EXPECT_EQ(AsyncLoadTerm(), 0);
    EXPECT_EQ(AsyncLoadTerm(), -1);
}

// Filled from worker threads: runs is guarded by mutex, while the atomics carry single values
// across threads without it.
struct Journal {
    std::mutex mutex;
    std::vector<std::pair<int, uint32_t>> runs;  // tag, thread
    std::atomic<int> requestResult{0};
    std::atomic<uint32_t> requestThread{0};
    std::atomic<bool> release{false};
};

Journal* g_journal = nullptr;

// Tag 100 blocks in AsyncMainThreadRequest until the main thread serves it, and tag 200 spins
// until release is set; the run is logged only afterwards, so a held item shows up in runs only
// once it has been let go.
int RecordRun(ASYNC_LOAD_ITEM* item) {
    uint32_t at = 0;
    const int tag = AsyncParamGetInt(item->Parameters(), &at);
    if (tag == 100) {
        // Ask the main thread for something.
        MAIN_THREAD_REQUEST request{};
        request.function = [](MAIN_THREAD_REQUEST*) {
            g_journal->requestThread = OsThreadCurrentId();
            return 42;
        };
        g_journal->requestResult = AsyncMainThreadRequest(&request);
    }
    if (tag == 200) {
        while (!g_journal->release) std::this_thread::sleep_for(1ms);
    }
    std::lock_guard lock(g_journal->mutex);
    g_journal->runs.push_back({tag, OsThreadCurrentId()});
    return 0;
}

// Sizes the parameters with a null buffer first, so the item is allocated with exactly the bytes
// the write then fills.
ASYNC_LOAD_ITEM* MakeItem(int tag) {
    uint32_t size = 0;
    AsyncParamPutInt(nullptr, &size, tag);
    ASYNC_LOAD_ITEM* item = AsyncLoadItemAlloc(size);
    uint32_t at = 0;
    AsyncParamPutInt(item->Parameters(), &at, tag);
    item->function = RecordRun;
    return item;
}

// The main thread must keep serving requests while it waits; otherwise a worker blocked on a
// request never finishes and the pending count never reaches 0.
template <typename Condition>
bool PumpUntil(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        AsyncProcessMainThreadRequests();
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(AsyncWorkers, OrderRunNowRequestsAndClose) {
    Journal journal;
    g_journal = &journal;
    const uint32_t main = OsThreadCurrentId();
    ASSERT_EQ(AsyncLoadInit(main), 0);
    EXPECT_EQ(OsThreadIsMain(), 1);
    // Queued before the workers exist, with stamps 5, 3, 3.
    int index[3];
    const int stamps[3] = {5, 3, 3};
    for (int i = 0; i < 3; ++i) {
        ASYNC_LOAD_ITEM* item = MakeItem(i);
        ASSERT_EQ(AsyncLoadAdd(item, -1, &index[i]), 0);
        // Stamps are set after Add but before AsyncLoadSetup starts any worker, so no item has run
        // yet.
        item->timeStamp = stamps[i];
    }
    ASSERT_EQ(AsyncLoadSetup(8), 0);
    EXPECT_EQ(AsyncActiveMaximum(), 7);
    AsyncWorkerCountSet(1);  // one worker at a time: a strict order

    // Slot 0 is wanted now: the extra worker runs it (a normal worker may meanwhile take
    // the others).
    ASSERT_EQ(AsyncLoadRunOnMainThread(index[0]), 0);
    ASSERT_TRUE(PumpUntil([] { return AsyncLoadPendingCount() == 0; }));
    {
        std::lock_guard lock(journal.mutex);
        ASSERT_EQ(journal.runs.size(), 3u);
        std::vector<int> normal;
        for (const auto& [tag, thread] : journal.runs) {
            if (tag == 0)
                EXPECT_EQ(thread, AsyncWorker(kAsyncExtraWorker)->thread.threadId);
            else
                normal.push_back(tag);
        }
        EXPECT_EQ(normal, (std::vector<int>{2, 1}));  // equal stamps: the later slot first
    }

    // A worker asks the main thread, which serves it in the pump.
    ASSERT_EQ(AsyncLoadAdd(MakeItem(100)), 0);
    ASSERT_TRUE(PumpUntil([] { return AsyncLoadPendingCount() == 0; }));
    EXPECT_EQ(journal.requestResult, 42);
    EXPECT_EQ(journal.requestThread, main);

    // A running item is not withdrawn, and run-now waits for it instead of running it twice.
    int blocked = -1;
    ASSERT_EQ(AsyncLoadAdd(MakeItem(200), -1, &blocked), 0);
    // Waits until a worker actually holds the tag-200 item, so the delete below meets a running
    // item rather than a queued one.
    ASSERT_TRUE(PumpUntil([&] {
        for (int i = 0; i < kAsyncWorkerCount; ++i)
            if (AsyncWorker(i)->busy) return true;
        return false;
    }));
    // Withdrawing a running item answers -2 and leaves it to finish.
    EXPECT_EQ(AsyncLoadDelete(blocked, 1), -2);
    // RunOnMainThread blocks this thread until the held item ends, so the release has to come from
    // another thread.
    std::thread releaser([&] {
        std::this_thread::sleep_for(30ms);
        journal.release = true;
    });
    EXPECT_EQ(AsyncLoadRunOnMainThread(blocked), 0);
    releaser.join();
    {
        std::lock_guard lock(journal.mutex);
        EXPECT_EQ(std::count_if(journal.runs.begin(), journal.runs.end(), [](auto& r) { return r.first == 200; }), 1);
    }
    EXPECT_EQ(AsyncLoadPendingCount(), 0);

    // After closing, every thread slot, the extra worker's included, has given up its handle, and
    // after Term this thread is no longer the main thread.
    AsyncWorkersClose();
    for (int i = 0; i < kAsyncThreadCount; ++i) EXPECT_EQ(OsThreadHasHandle(&AsyncWorker(i)->thread), 0) << i;
    EXPECT_EQ(AsyncLoadTerm(), 0);
    EXPECT_EQ(OsThreadIsMain(), 0);
    g_journal = nullptr;
}

}  // namespace

namespace {

// With no workers set up, run-now executes the item on the calling thread; the slot is then free,
// so a second run-now on it answers -1.
TEST(AsyncTable, RunNowWithoutWorkersRunsOnTheMainThread) {
    Journal journal;
    g_journal = &journal;
    ASSERT_EQ(AsyncLoadInit(OsThreadCurrentId()), 0);
    int index = -1;
    ASSERT_EQ(AsyncLoadAdd(MakeItem(7), -1, &index), 0);
    EXPECT_EQ(AsyncLoadRunOnMainThread(index), 0);
    ASSERT_EQ(journal.runs.size(), 1u);
    EXPECT_EQ(journal.runs[0].second, OsThreadCurrentId());
    EXPECT_EQ(AsyncLoadPendingCount(), 0);
    EXPECT_EQ(AsyncLoadRunOnMainThread(index), -1);
    AsyncLoadTerm();
    g_journal = nullptr;
}

static_assert(sizeof(void*) != 4 || sizeof(ASYNC_LOAD_ITEM) == 24);

TEST(AsyncTable, ItemHeaderOn32BitBuilds) {
    if constexpr (sizeof(void*) == 4) {
        EXPECT_EQ(sizeof(ASYNC_LOAD_ITEM), 24u);  // the item block is the parameters plus 24 bytes
    }
    // The item and its parameters are one allocation with the parameters right after the header,
    // so a single MemFree releases both.
    ASYNC_LOAD_ITEM* item = AsyncLoadItemAlloc(10);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Parameters(), reinterpret_cast<unsigned char*>(item) + sizeof(ASYNC_LOAD_ITEM));
    MemFree(item);
}

}  // namespace
