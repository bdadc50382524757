/*
 * Tests the typed handle tables: value packing, creation and lookup, check values that make stale
 * handles fail, slot choice, deferred and refused deletion, record resizing, async load counting,
 * concurrent use, and the pointer-list helpers. Most tests use a fixture that initialises table 29
 * with 64 Record slots, a counting init callback and a delete callback that refuses when the
 * record's refuse field is set. The fixture terminates the table afterwards. A handle packs its
 * type, a check value and a slot index, and a lookup must match all three. g_HandleManageArray is
 * global and its check counters outlive a table, so some tests search for the counter's wrap
 * instead of assuming a starting value.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "mxlib/core/async_load.h"
#include "mxlib/core/handle.h"
#include "mxlib/core/thread.h"

namespace {

using namespace MxLib;

// The header comes first, so the HANDLE_HEADER pointer the library returns can be cast to the
// whole record.
struct Record {
    HANDLE_HEADER header;
    int value;
    int refuse;
};

int g_inits = 0;
int g_deletes = 0;
void CountInit(HANDLE_HEADER*) {
    ++g_inits;
}
// Returning 1 refuses the delete and keeps the record. Every call is counted either way.
int MaybeRefuse(HANDLE_HEADER* h) {
    ++g_deletes;
    return reinterpret_cast<Record*>(h)->refuse ? 1 : 0;
}

// A fixture over one unused handle type.
class HandleTest : public ::testing::Test {
protected:
    static constexpr int kType = 29;
    void SetUp() override {
        g_inits = g_deletes = 0;
        // A record size of sizeof(Record) leaves room behind the header for the test's value and
        // refuse fields.
        ASSERT_EQ(HandleManageInit(kType, sizeof(Record), 64, CountInit, MaybeRefuse, nullptr, "Test"), 0);
    }
    void TearDown() override { HandleManageTerm(kType); }
};

TEST(HandlePacking, Layout) {
    // Type 17 sits from bit 26 (0x44000000) and check 1 from bit 18 (0x40000); index 0 adds
    // nothing, giving 0x44040000.
    EXPECT_EQ(HandleMake(17, 1, 0), 0x44040000);
    EXPECT_EQ(HandleMake(31, 254, 0x3FFFF), 0x7FFBFFFF);
    // Even with type 31, check 254 and the largest index 0x3FFFF, bit 31 stays clear, so the
    // packed value is non-negative.
    EXPECT_GE(HandleMake(31, 254, 0x3FFFF), 0);
}

TEST(HandlePacking, FirstFileHandle) {
    HANDLE_MANAGER& files = g_HandleManageArray[kHandleTypeFile];
    // Skipped when the file table is live, since initialising and terminating it here would
    // disturb its users.
    if (files.initialised) GTEST_SKIP() << "the file table is in use";
    const int saved = files.nextCheck;
    // From a nextCheck of 0, the first handle takes check 1 in slot 0, which is the value built in
    // the Layout test.
    files.nextCheck = 0;  // as in a fresh process
    ASSERT_EQ(HandleManageInit(kHandleTypeFile, sizeof(HANDLE_HEADER), 32768, nullptr, nullptr, nullptr, "File"), 0);
    EXPECT_EQ(HandleAdd(kHandleTypeFile, 0, -1), 0x44040000);
    HandleManageTerm(kHandleTypeFile);
    // The saved counter is put back, raised to 1 if it was 0.
    files.nextCheck = std::max(saved, 1);
}

TEST_F(HandleTest, CreateLookupAndInit) {
    // A second init of an already initialised type fails with -1.
    EXPECT_EQ(HandleManageInit(kType, sizeof(Record), 64, nullptr, nullptr, nullptr, "Again"), -1);
    const HANDLE_ID h = HandleAdd(kType, 0, -1);
    ASSERT_GE(h, 0);
    EXPECT_EQ((uint32_t(h) & kHandleTypeBitsMask) >> kHandleTypeShift, uint32_t(kType));
    HANDLE_HEADER* record = HandleLookup(h);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->handle, h);
    // A record added outside any load has no load item, shown as -1.
    EXPECT_EQ(record->loadItem, -1);
    EXPECT_EQ(record->recordSize, sizeof(Record));
    EXPECT_EQ(g_inits, 1);
    // Invalid values: negative, another type, beyond the table, a wrong check value.
    EXPECT_EQ(HandleLookup(-1), nullptr);
    EXPECT_EQ(HandleLookup(h ^ (1 << kHandleTypeShift)), nullptr);
    // Index 64 is one past the 64-slot table, so the lookup fails even with the right type and
    // check value.
    EXPECT_EQ(HandleLookup(HandleMake(kType, record->checkValue, 64)), nullptr);
    EXPECT_EQ(HandleLookup(h ^ (1 << kHandleCheckShift)), nullptr);
}

TEST_F(HandleTest, StaleHandlesAreRefusedAfterDeleteAndReuse) {
    const HANDLE_ID first = HandleAdd(kType, 0, -1);
    int lost = 0;
    // Registers an int that the delete sets to -1, so a holder of that pointer learns the handle
    // is gone.
    HandleLostPtrSet(first, &lost);
    ASSERT_EQ(HandleDelete(first, 0, 0), 0);
    EXPECT_EQ(lost, -1);
    EXPECT_EQ(HandleLookup(first), nullptr);
    // Deleting the stale handle again fails with -1.
    EXPECT_EQ(HandleDelete(first, 0, 0), -1);
    const HANDLE_ID second = HandleAdd(kType, 0, -1);  // the same slot, a new check value
    EXPECT_EQ(second & int(kHandleIndexMask), first & int(kHandleIndexMask));
    EXPECT_NE(second, first);
    EXPECT_EQ(HandleLookup(first), nullptr);
    EXPECT_NE(HandleLookup(second), nullptr);
}

TEST_F(HandleTest, CheckValuesCycleAndSkip255) {
    std::vector<int> checks;
    for (int i = 0; i < 257; ++i) {
        const HANDLE_ID h = HandleAdd(kType, 0, -1);
        // Each add follows a delete, so the recorded check values show the table's counter
        // advancing once per add.
        checks.push_back(HandleLookup(h)->checkValue);
        HandleDelete(h, 0, 0);
    }
    // The counter survives from earlier tests: find where it passes 254.
    const auto wrap = std::find(checks.begin(), checks.end(), 254);
    ASSERT_NE(wrap, checks.end());
    ASSERT_LT(wrap + 2, checks.end());
    // After 254 the counter goes to 0 and then 1, and no handle is ever given 255.
    EXPECT_EQ(*(wrap + 1), 0);
    EXPECT_EQ(*(wrap + 2), 1);
    EXPECT_EQ(std::count(checks.begin(), checks.end(), 255), 0);
}

TEST_F(HandleTest, ReuseValueAndSlotChoice) {
    // The reuse value asks for slot 40 with check 77, and the free slot is granted as asked.
    const HANDLE_ID wanted = HandleMake(kType, 77, 40);
    EXPECT_EQ(HandleAdd(kType, 0, wanted), wanted);
    // Taken slot: another slot, the check value of the reuse value.
    const HANDLE_ID again = HandleAdd(kType, 0, wanted);
    EXPECT_NE(again, wanted);
    EXPECT_EQ(HandleLookup(again)->checkValue, 77);
    EXPECT_EQ(again & int(kHandleIndexMask), 41);  // next to the highest used
    // A reuse index beyond the table counts as none.
    const HANDLE_ID beyond = HandleAdd(kType, 0, HandleMake(kType, 5, 1000));
    // An index of 1000 lies beyond the 64-slot table and is ignored, so the slot after the highest
    // used one, 42, is taken.
    EXPECT_EQ(beyond & int(kHandleIndexMask), 42);
}

TEST_F(HandleTest, FullTableRefusesAndScansForHoles) {
    std::vector<HANDLE_ID> all;
    for (int i = 0; i < 64; ++i) all.push_back(HandleAdd(kType, 0, -1));
    EXPECT_EQ(std::count(all.begin(), all.end(), -1), 0);
    // With all 64 slots in use, the 65th add fails with -1.
    EXPECT_EQ(HandleAdd(kType, 0, -1), -1);
    HandleDelete(all[20], 0, 0);
    const HANDLE_ID hole = HandleAdd(kType, 0, -1);
    // The next add finds the hole left at slot 20 by the delete.
    EXPECT_EQ(hole & int(kHandleIndexMask), 20);
}

TEST_F(HandleTest, DeferredDeletion) {
    // Deferred deletion needs the async-load state, which records this thread as the main thread.
    ASSERT_EQ(AsyncLoadInit(OsThreadCurrentId()), 0);
    const HANDLE_ID h = HandleAdd(kType, 0, -1);
    EXPECT_EQ(HandleDelete(h, 1, 0), 0);
    EXPECT_NE(HandleLookup(h), nullptr);  // valid until the run
    // While the delete is queued, a further delete of the handle fails, whether deferred or
    // immediate.
    EXPECT_EQ(HandleDelete(h, 1, 0), -1);
    EXPECT_EQ(HandleDelete(h, 0, 0), -1);
    int result = -5;
    // Run from another thread, HandleDeferredDeleteRun refuses with -1 and leaves the queue as it
    // was.
    std::thread([&] { result = HandleDeferredDeleteRun(1); }).join();
    EXPECT_EQ(result, -1);  // main thread only
    EXPECT_EQ(HandleDeferredDeleteRun(1), 0);
    EXPECT_EQ(HandleLookup(h), nullptr);
    // The run empties the queue and the record is gone.
    EXPECT_EQ(g_HandleManageArray[kType].deferredCount, 0);
    AsyncLoadTerm();
}

TEST_F(HandleTest, RefusingDeleteCallbackKeepsTheRecord) {
    const HANDLE_ID h = HandleAdd(kType, 0, -1);
    reinterpret_cast<Record*>(HandleLookup(h))->refuse = 1;
    // The delete call returns 0 even though the callback refused and the record stays.
    EXPECT_EQ(HandleDelete(h, 0, 0), 0);
    EXPECT_NE(HandleLookup(h), nullptr);
    const HANDLE_ID other = HandleAdd(kType, 0, -1);
    HandleDeleteAll(kType, nullptr);  // passes over the refusing record
    EXPECT_NE(HandleLookup(h), nullptr);
    // The record whose callback does not refuse is deleted by HandleDeleteAll.
    EXPECT_EQ(HandleLookup(other), nullptr);
}

TEST_F(HandleTest, DeleteAllWithATest) {
    std::vector<HANDLE_ID> handles;
    for (int i = 0; i < 10; ++i) {
        handles.push_back(HandleAdd(kType, 0, -1));
        reinterpret_cast<Record*>(HandleLookup(handles.back()))->value = i;
    }
    // The test returns nonzero for odd values. Those records are kept and the even ones deleted,
    // leaving 5 of 10.
    HandleDeleteAll(kType, [](HANDLE_HEADER* h) { return reinterpret_cast<Record*>(h)->value % 2; });
    for (int i = 0; i < 10; ++i) EXPECT_EQ(HandleLookup(handles[i]) != nullptr, i % 2 == 1) << i;
    EXPECT_EQ(g_HandleManageArray[kType].count, 5);
}

TEST_F(HandleTest, ResizeKeepsListsLinked) {
    const HANDLE_ID a = HandleAdd(kType, 0, -1);
    const HANDLE_ID b = HandleAdd(kType, 0, -1);
    const HANDLE_ID c = HandleAdd(kType, 0, -1);
    HandleDelete(b, 1, 0);  // queued: its deferred node moves too
    reinterpret_cast<Record*>(HandleLookup(b))->value = 99;
    // Growing to 100000 bytes succeeds, and a second call at the size the record already has also
    // returns 0.
    ASSERT_EQ(HandleDataResize(b, 100000), 0);
    ASSERT_EQ(HandleDataResize(b, 100000), 0);
    auto* moved = reinterpret_cast<Record*>(HandleLookup(b));
    EXPECT_EQ(moved->value, 99);
    EXPECT_EQ(moved->header.recordSize, 100000u);
    // Walk the live list from both ends.
    HANDLE_MANAGER& m = g_HandleManageArray[kType];
    std::vector<HANDLE_ID> forward, backward;
    for (auto* n = m.live.head.next; n != &m.live.tail; n = n->next) forward.push_back(n->handle);
    for (auto* n = m.live.tail.prev; n != &m.live.head; n = n->prev) backward.push_back(n->handle);
    // The live list holds the newest record first, so the order is c, b, a.
    EXPECT_EQ(forward, (std::vector<HANDLE_ID>{c, b, a}));
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(forward, backward);
    // The single queued deferred node now points at the record's new address.
    EXPECT_EQ(m.deferredList.head.next->data, moved);
    EXPECT_EQ(m.deferredList.tail.prev->data, moved);
    // A handle to an unused slot cannot be resized.
    EXPECT_EQ(HandleDataResize(HandleMake(kType, 1, 63), 200), -1);
}

TEST_F(HandleTest, LoadCountingAndDeleteWhenLoaded) {
    const HANDLE_ID h = HandleAdd(kType, 1, -1);  // made on a load worker: one pending load
    EXPECT_EQ(HandleIsAsyncLoading(h), 1);
    static HANDLE_ID completed;
    completed = -1;
    HANDLE_HEADER* record = HandleLookup(h);
    record->completion = [](HANDLE_ID handle, void*) { completed = handle; };
    record->deleteWhenLoaded = 1;
    // Begin adds a second pending load, so the first End leaves one pending and runs no
    // completion.
    EXPECT_EQ(HandleAsyncLoadBegin(h, -1), 0);
    EXPECT_EQ(HandleAsyncLoadEnd(h), 0);
    EXPECT_EQ(completed, -1);
    EXPECT_EQ(HandleAsyncLoadEnd(h), 0);
    // The last End runs the completion with the handle, then deletes the record because
    // deleteWhenLoaded is set.
    EXPECT_EQ(completed, h);
    EXPECT_EQ(HandleLookup(h), nullptr);
    // For a deleted handle, HandleIsAsyncLoading reports -1.
    EXPECT_EQ(HandleIsAsyncLoading(h), -1);
}

// Asked for a record whose one load is still queued, the item runs now (here on the main
// thread, as no workers were started) and the record comes back loaded.
TEST_F(HandleTest, RecordGetRunsTheQueuedLoadAtOnce) {
    ASSERT_EQ(AsyncLoadInit(OsThreadCurrentId()), 0);
    // Static so that the captureless item function can reach it.
    static HANDLE_ID loading;
    loading = HandleAdd(kType, 0, -1);
    ASYNC_LOAD_ITEM* item = AsyncLoadItemAlloc(0);
    ASSERT_NE(item, nullptr);
    item->function = [](ASYNC_LOAD_ITEM*) {
        reinterpret_cast<Record*>(HandleLookup(loading))->value = 42;
        // The item ends the handle's load itself, bringing its pending count to 0.
        return HandleAsyncLoadEnd(loading);
    };
    // Adding the item with the handle counts one pending load on that handle.
    ASSERT_EQ(AsyncLoadAdd(item, loading), 0);
    ASSERT_EQ(HandleIsAsyncLoading(loading), 1);
    // Mode 1 returns the record without running the queued item.
    EXPECT_EQ(reinterpret_cast<Record*>(HandleRecordGet(loading, kType, 1))->value, 0) << "no wait: as it stands";
    // Mode 0 runs the queued item before returning, so the record comes back with the value the
    // item wrote.
    const auto* record = reinterpret_cast<Record*>(HandleRecordGet(loading, kType, 0));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->value, 42);
    EXPECT_EQ(HandleIsAsyncLoading(loading), 0);
    EXPECT_EQ(AsyncLoadPendingCount(), 0);
    AsyncLoadTerm();
}

TEST(HandleConcurrency, ManyThreadsCreateAndDelete) {
    constexpr int kType = 30;
    constexpr int kThreads = 8, kEach = 2000;
    // Sized for every handle all threads could make, so no add fails for lack of room.
    ASSERT_EQ(HandleManageInit(kType, sizeof(HANDLE_HEADER), kThreads * kEach, nullptr, nullptr, nullptr, "Busy"), 0);
    std::vector<std::vector<HANDLE_ID>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const HANDLE_ID h = HandleAdd(kType, 0, -1);
                made[t].push_back(h);
                if (i % 3 == 0) {
                    // Delete every third at once; its slot may go to another thread.
                    HandleDelete(h, 0, 0);
                    // Marked -2 so the checks below skip handles already deleted.
                    made[t].back() = -2;
                }
            }
        });
    for (auto& t : threads) t.join();
    std::set<HANDLE_ID> unique;
    size_t live = 0;
    for (auto& list : made)
        for (HANDLE_ID h : list) {
            if (h == -2) continue;
            ASSERT_GE(h, 0);
            ASSERT_NE(HandleLookup(h), nullptr);
            unique.insert(h);
            ++live;
        }
    // All live values are distinct: no two threads got the same handle, even when slots were
    // reused between them.
    EXPECT_EQ(unique.size(), live);
    EXPECT_EQ(g_HandleManageArray[kType].count, int(live));
    threads.clear();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (HANDLE_ID h : made[t])
                if (h >= 0) {
                    EXPECT_EQ(HandleDelete(h, 0, 0), 0);
                }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(g_HandleManageArray[kType].count, 0);
    EXPECT_EQ(HandleManageTerm(kType), 0);
    // A second term of the same type fails with -1.
    EXPECT_EQ(HandleManageTerm(kType), -1);
}

TEST(HandleLists, PointerList) {
    PTR_LIST list;
    // PtrListInit links the head and tail sentinels to each other. Each insert places the new node
    // right after the given one, so a is followed by b.
    PtrListInit(&list.head, &list.tail);
    PTR_LIST_NODE a, b;
    int x = 1, y = 2;
    PtrListInsert(&a, &list.head, &x);
    PtrListInsert(&b, &a, &y);
    EXPECT_EQ(list.head.next->data, &x);
    EXPECT_EQ(list.tail.prev->data, &y);
    // Removing a joins head straight to b in both directions.
    PtrListRemove(&a);
    EXPECT_EQ(list.head.next, &b);
    EXPECT_EQ(b.prev, &list.head);
}

}  // namespace
