/*
 * Keeps one record table per handle type. HandleManageInit makes a type's slot and check arrays
 * and its lock. HandleAdd picks a slot, allocates a zeroed record, builds its handle from check
 * value, type and index, and publishes it so that HandleLookup can validate handles without the
 * lock. Deletion either frees at once through HandleFree or queues the record for
 * HandleDeferredDeleteRun on the main thread. pendingLoads counts asynchronous loads between
 * HandleAsyncLoadBegin and HandleAsyncLoadEnd, and freeing and HandleRecordGet wait for it to
 * reach zero.
 */
#include "mxlib/core/handle.h"

#include <cstring>

#include "mxlib/core/async_load.h"
#include "mxlib/core/clock.h"
#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/core/thread.h"
#include "mxlib/file/code_page.h"

namespace MxLib {

HANDLE_MANAGER g_HandleManageArray[kHandleTypeCount];

namespace {

// Pairs with HandleLookup's acquire load: a lookup that sees 1 also sees the arrays written before
// it.
void SetInitialised(HANDLE_MANAGER& m, int value) {
    std::atomic_ref<int>(m.initialised).store(value, std::memory_order_release);
}

// A filled slot is published before its check value, an emptied one after it.
void SetSlot(HANDLE_MANAGER& m, int index, HANDLE_HEADER* record) {
    // HandleLookup reads the check before the slot, so a matching check always comes with the
    // record stored before it; clearing the check first turns new lookups away before the slot
    // empties.
    std::atomic_ref<uint16_t> check(m.slotChecks[index]);
    std::atomic_ref<HANDLE_HEADER*> slot(m.slots[index]);
    if (record) {
        slot.store(record, std::memory_order_release);
        check.store(uint16_t(record->checkValue), std::memory_order_release);
    } else {
        check.store(kHandleSlotFree, std::memory_order_release);
        slot.store(nullptr, std::memory_order_release);
    }
}

// The registered name in the default narrow code page, as UTF-16 for messages.
void NameToWide(const char* name, char16_t* out, size_t capacity) {
    ConvertString(name ? name : "", -1, DefaultNarrowCodePage(), out, int(capacity * sizeof(char16_t)), CP_UTF16LE);
}

bool TypeInRange(int type) {
    return type >= 0 && type < kHandleTypeCount;
}

// Only the sign is checked here. A non-negative value shifted right by 26 is at most 31, so it
// stays inside the array: 0x0C040005 gives type 3.
HANDLE_MANAGER* ManagerOf(HANDLE_ID handle) {
    if (handle < 0) return nullptr;
    return &g_HandleManageArray[uint32_t(handle) >> kHandleTypeShift];
}

void Unlink(HANDLE_LIST_NODE* node) {
    HandleListRemove(node);
}

// Runs after the slot is emptied and count lowered. With slots 2, 5 and 9 filled, freeing 9 scans
// down and stops at 5. Freeing the lowest slot scans up, no further than highestIndex, and freeing
// an inner slot leaves both bounds as they were.
void AdjustBounds(HANDLE_MANAGER& m, int freed) {
    if (m.count == 0) {
        m.lowestIndex = m.highestIndex = 0;
    } else if (freed == m.highestIndex) {
        int i = freed - 1;
        while (i > 0 && !m.slots[i]) --i;
        m.highestIndex = i;
    } else if (freed == m.lowestIndex) {
        int i = freed + 1;
        while (i < m.highestIndex && !m.slots[i]) ++i;
        m.lowestIndex = i;
    }
}

// Frees a record; the type's lock is held by the caller. 0 when freed, 1 when the delete
// callback kept it.
int HandleFree(HANDLE_MANAGER& m, HANDLE_HEADER* record, bool force = false) {
    // A loading record cannot go yet. A queued item is cancelled through AsyncLoadDelete; only a
    // -2 reply, or pending loads with no item, leads to the wait for the count to drop.
    if (record->pendingLoads > 0) {
        bool wait = true;
        if (record->loadItem >= 0) {
            const int r = AsyncLoadDelete(record->loadItem, 1);
            wait = r == -2;  // still running on a worker
        }
        if (wait) {
            // Let the worker finish: it needs this lock for HandleAsyncLoadEnd.
            LockRelease(&m.lock);
            // Read atomically, because the worker lowers it while no lock is held here.
            while (std::atomic_ref<int>(record->pendingLoads).load() > 0) {
                AsyncProcessMainThreadRequests();
                SleepMs(0);
            }
            LockAcquire(&m.lock, __FILE__, __LINE__);
        }
    }
    // force comes only from HandleManageTerm, so a refusal cannot outlive the table.
    if (!force && m.deleteCallback && m.deleteCallback(record) == 1) {
        // The deletion is refused; a queued deferred deletion is dropped with it.
        if (record->deferred) {
            Unlink(&record->deferredNode);
            record->deferred = 0;
            --m.deferredCount;
        }
        return 1;
    }
    // The owner's variable learns of the loss before the memory goes.
    if (record->lostHandle) *record->lostHandle = -1;
    Unlink(&record->liveNode);
    if (record->deferred) {
        Unlink(&record->deferredNode);
        record->deferred = 0;
        --m.deferredCount;
    }
    const int index = int(uint32_t(record->handle) & kHandleIndexMask);
    SetSlot(m, index, nullptr);
    MemFree(record);
    --m.count;
    AdjustBounds(m, index);
    return 0;
}

}  // namespace

// Head and tail are sentinels with handle -1 and no data; an empty list is the head linked
// straight to the tail.
int HandleListInit(HANDLE_LIST_NODE* head, HANDLE_LIST_NODE* tail) {
    head->handle = tail->handle = -1;
    head->data = tail->data = nullptr;
    head->prev = nullptr;
    head->next = tail;
    tail->prev = head;
    tail->next = nullptr;
    return 0;
}

// `after` must have a next node: the head or any linked node qualifies, the tail never does.
int HandleListInsert(HANDLE_LIST_NODE* node, HANDLE_LIST_NODE* after, HANDLE_ID handle, void* data) {
    node->handle = handle;
    node->data = data;
    node->prev = after;
    node->next = after->next;
    after->next->prev = node;
    after->next = node;
    return 0;
}

// Null neighbours are allowed and the node's links are cleared, so a second removal changes
// nothing.
int HandleListRemove(HANDLE_LIST_NODE* node) {
    if (node->prev) node->prev->next = node->next;
    if (node->next) node->next->prev = node->prev;
    node->prev = node->next = nullptr;
    return 0;
}

int PtrListInit(PTR_LIST_NODE* head, PTR_LIST_NODE* tail) {
    head->data = tail->data = nullptr;
    head->prev = nullptr;
    head->next = tail;
    tail->prev = head;
    tail->next = nullptr;
    return 0;
}

int PtrListInsert(PTR_LIST_NODE* node, PTR_LIST_NODE* after, void* data) {
    node->data = data;
    node->prev = after;
    node->next = after->next;
    after->next->prev = node;
    after->next = node;
    return 0;
}

// Both neighbours must exist; unlike HandleListRemove, the node keeps its old links afterwards.
int PtrListRemove(PTR_LIST_NODE* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    return 0;
}

// Returns -1 for a type outside 0-31, a type already set up, a maximum of 0 or above 262144, a
// record smaller than its header, or a failed allocation or lock.
int HandleManageInit(int type, uint32_t recordSize, int maximum, HandleInitCallback init, HandleDeleteCallback del,
                     HandleDumpCallback dump, const char* typeName) {
    if (!TypeInRange(type)) return -1;
    HANDLE_MANAGER& m = g_HandleManageArray[type];
    if (m.initialised) return -1;
    // Slots are addressed by 18 bits, and every record starts with its header.
    if (maximum <= 0 || uint32_t(maximum) > kHandleMaxSlots || recordSize < sizeof(HANDLE_HEADER)) return -1;
    // nextCheck survives the clear, so a type that is set up again continues its check sequence
    // instead of restarting it.
    const int nextCheck = m.nextCheck;
    std::memset(static_cast<void*>(&m), 0, sizeof m);
    m.nextCheck = nextCheck;
    m.recordSize = recordSize;
    m.maximum = maximum;
    m.typeBits = uint32_t(type) << kHandleTypeShift;
    m.initCallback = init;
    m.deleteCallback = del;
    m.dumpCallback = dump;
    m.typeName = typeName;
    NameToWide(typeName, m.typeNameWide, 64);
    m.slots = static_cast<HANDLE_HEADER**>(MX_ALLOC_ZEROED(uint32_t(maximum) * uint32_t(sizeof(HANDLE_HEADER*))));
    m.slotChecks = static_cast<uint16_t*>(MX_ALLOC(uint32_t(maximum) * uint32_t(sizeof(uint16_t))));
    if (!m.slots || !m.slotChecks) {
        MemFree(m.slots);
        MemFree(m.slotChecks);
        m.slots = nullptr;
        m.slotChecks = nullptr;
        return -1;
    }
    // Without its lock the table cannot be shared: the type stays unusable, as without memory.
    if (LockInit(&m.lock) < 0) {
        MemFree(m.slots);
        MemFree(m.slotChecks);
        m.slots = nullptr;
        m.slotChecks = nullptr;
        return -1;
    }
    // Every slot starts marked free before initialised is published.
    for (int i = 0; i < maximum; ++i) m.slotChecks[i] = kHandleSlotFree;
    HandleListInit(&m.live.head, &m.live.tail);
    HandleListInit(&m.deferredList.head, &m.deferredList.tail);
    SetInitialised(m, 1);
    return 0;
}

// HandleDeleteAll runs first and honours the delete callbacks. initialised is then cleared under
// the lock, so a HandleAdd waiting for that lock rechecks the flag and fails.
int HandleManageTerm(int type) {
    if (!TypeInRange(type)) return -1;
    HANDLE_MANAGER& m = g_HandleManageArray[type];
    if (!m.initialised) return -1;
    HandleDeleteAll(type, nullptr);
    {
        LockScope lock(&m.lock, __FILE__, __LINE__);
        // Records whose delete callback refused still go with their table.
        for (int i = 0; i < m.maximum && m.count > 0; ++i)
            if (m.slots[i]) HandleFree(m, m.slots[i], true);
        SetInitialised(m, 0);
    }
    MemFree(m.slots);
    MemFree(m.slotChecks);
    LockDelete(&m.lock);
    const int nextCheck = m.nextCheck;
    std::memset(static_cast<void*>(&m), 0, sizeof m);
    m.nextCheck = nextCheck;
    return 0;
}

// Returns -1 when the type is unset, full or out of memory. A nonzero loadThread starts the record
// with one pending load, so the record stays unsettled until HandleAsyncLoadEnd.
HANDLE_ID HandleAdd(int type, int loadThread, HANDLE_ID reuse) {
    if (!TypeInRange(type)) return -1;
    HANDLE_MANAGER& m = g_HandleManageArray[type];
    if (!m.initialised) return -1;
    LockAcquire(&m.lock, __FILE__, __LINE__);
    // Checked again here, because HandleManageTerm may have run between the first check and the
    // acquire.
    if (!m.initialised) {
        LockRelease(&m.lock);
        return -1;
    }
    if (m.count == m.maximum) {
        LockRelease(&m.lock);
        LogPrintfUtf16(u"%sハンドルの数が限界数( %d )に達していて新たなハンドルを作成できません", m.typeNameWide,
                       m.maximum);
        return -1;
    }
    // A reuse value whose index lies beyond the table addresses no slot: it counts as none.
    const bool reuseGiven = reuse >= 0 && int(uint32_t(reuse) & kHandleIndexMask) < m.maximum;
    int index;
    // Slots are tried in this order: the requested free slot, slot 0 for an empty table, one above
    // the highest, one below the lowest but never 0, and then a scan. With maximum 8, highest 7
    // and lowest 3, the pick is 2. The scan ends because count is below maximum.
    if (reuseGiven && !m.slots[uint32_t(reuse) & kHandleIndexMask]) {
        index = int(uint32_t(reuse) & kHandleIndexMask);
    } else if (m.count == 0) {
        index = 0;
    } else if (m.highestIndex + 1 < m.maximum) {
        index = m.highestIndex + 1;
    } else if (m.lowestIndex - 1 >= 1) {
        index = m.lowestIndex - 1;
    } else {
        index = 0;
        while (m.slots[index]) ++index;
    }
    auto* record = static_cast<HANDLE_HEADER*>(MX_ALLOC_ZEROED(m.recordSize));
    if (!record) {
        LockRelease(&m.lock);
        LogPrintfUtf16(u"%sハンドルのデータを格納するメモリ領域の確保に失敗しました", m.typeNameWide);
        return -1;
    }
    int check;
    // A non-negative reuse gives its check bits even when its index was refused above. Otherwise
    // the counter runs from 1 to 254 and then 0, never 255; a fresh table starts at 1.
    if (reuse >= 0) {
        check = int((uint32_t(reuse) >> kHandleCheckShift) & 255);
    } else {
        m.nextCheck = m.nextCheck + 1 == 255 ? 0 : m.nextCheck + 1;
        check = m.nextCheck;
    }
    record->checkValue = check;
    record->recordSize = m.recordSize;
    record->deleteWhenLoaded = 0;
    record->completion = nullptr;
    record->completionData = nullptr;
    record->loadItem = -1;
    if (loadThread) record->pendingLoads = 1;
    // Type 3, check 1 and index 5 give 0x0C040005.
    record->handle = HANDLE_ID((uint32_t(check) << kHandleCheckShift) | m.typeBits | uint32_t(index));
    ++m.count;
    if (m.count == 1) {
        m.lowestIndex = m.highestIndex = index;
    } else {
        if (index < m.lowestIndex) m.lowestIndex = index;
        if (index > m.highestIndex) m.highestIndex = index;
    }
    HandleListInsert(&record->liveNode, &m.live.head, record->handle, record);
    // Published only after the header is filled; initCallback then runs while the lock is still
    // held.
    SetSlot(m, index, record);
    if (m.initCallback) m.initCallback(record);
    // Read before unlocking, because after that another thread may delete the record.
    const HANDLE_ID handle = record->handle;
    LockRelease(&m.lock);
    return handle;
}

// Returns -1 for an unknown or already queued handle, and 0 otherwise, even when the callback
// refuses. Deferred and load-thread deletions go to the list head; HandleDeferredDeleteRun takes
// from the tail, oldest first.
int HandleDelete(HANDLE_ID handle, int defer, int fromLoadThread) {
    HANDLE_MANAGER* m = ManagerOf(handle);
    if (!m || !m->initialised) return -1;
    LockScope lock(&m->lock, __FILE__, __LINE__);
    HANDLE_HEADER* record = HandleLookup(handle);
    if (!record || record->deferred) return -1;
    if (defer || fromLoadThread) {
        HandleListInsert(&record->deferredNode, &m->deferredList.head, handle, record);
        record->deferred = 1;
        ++m->deferredCount;
        return 0;
    }
    HandleFree(*m, record);
    return 0;
}

// highestIndex is read again at each step because HandleFree may lower it. A test that returns
// nonzero keeps the record. Always returns 0.
int HandleDeleteAll(int type, HandleTest test) {
    if (!TypeInRange(type)) return 0;
    HANDLE_MANAGER& m = g_HandleManageArray[type];
    if (!m.initialised) return 0;
    LockScope lock(&m.lock, __FILE__, __LINE__);
    // One pass upwards: a record that cannot be deleted (its callback refuses) is passed
    // over instead of being tried again for ever.
    for (int i = m.lowestIndex; m.count > 0 && i <= m.highestIndex; ++i) {
        HANDLE_HEADER* record = m.slots[i];
        if (!record) continue;
        if (test && test(record) != 0) continue;
        HandleFree(m, record);
    }
    return 0;
}

// Main thread only. For each type it frees the oldest queued records, stopping at one still
// loading, which holds back the rest of that queue, or once 2 ms have passed since the call began.
// A type frees at least one record per pass unless its oldest record is loading. With untilEmpty
// set, it serves main-thread requests and repeats until every queue is empty.
int HandleDeferredDeleteRun(int untilEmpty) {
    if (!OsThreadIsMain()) return -1;
    const int start = ClockMs();
    for (;;) {
        int total = 0;
        for (auto& m : g_HandleManageArray) {
            if (!m.initialised || m.deferredCount == 0) continue;
            LockScope lock(&m.lock, __FILE__, __LINE__);
            while (m.deferredCount > 0) {
                // A refused deletion drops the entry as well, so the loop still advances.
                auto* record = static_cast<HANDLE_HEADER*>(m.deferredList.tail.prev->data);
                if (record->pendingLoads > 0) break;
                HandleFree(m, record);
                if (m.deferredCount == 0 || ClockMs() - start >= 2) break;
            }
            total += m.deferredCount;
        }
        if (!untilEmpty || total == 0) break;
        AsyncProcessMainThreadRequests();
    }
    return 0;
}

// Set without the lock; HandleFree writes -1 through this pointer when the record goes.
int HandleLostPtrSet(HANDLE_ID handle, int* lost) {
    HANDLE_HEADER* record = HandleLookup(handle);
    if (!record) return -1;
    record->lostHandle = lost;
    return 0;
}

// The unlocked lookup only rejects bad handles early; the lookup under the lock is the one relied
// on. The same size returns 0 with nothing touched.
int HandleDataResize(HANDLE_ID handle, uint32_t newSize) {
    HANDLE_MANAGER* m = ManagerOf(handle);
    if (!m || !HandleLookup(handle)) return -1;
    LockScope lock(&m->lock, __FILE__, __LINE__);
    HANDLE_HEADER* record = HandleLookup(handle);
    if (!record) return -1;
    if (newSize == record->recordSize) return 0;
    if (newSize < sizeof(HANDLE_HEADER)) return -1;
    auto* moved = static_cast<HANDLE_HEADER*>(MX_REALLOC(record, newSize));
    if (!moved) return -1;
    moved->recordSize = newSize;
    // The slot and the list neighbours still point at the old address.
    if (moved != record) {
        SetSlot(*m, int(uint32_t(handle) & kHandleIndexMask), moved);
        // The list neighbours still point at the old place.
        moved->liveNode.data = moved;
        moved->liveNode.prev->next = &moved->liveNode;
        moved->liveNode.next->prev = &moved->liveNode;
        if (moved->deferred) {
            moved->deferredNode.data = moved;
            moved->deferredNode.prev->next = &moved->deferredNode;
            moved->deferredNode.next->prev = &moved->deferredNode;
        }
    }
    return 0;
}

// A later item replaces an earlier one; HandleRecordGet runs the item and HandleFree cancels it.
int HandleAsyncLoadBegin(HANDLE_ID handle, int loadItem) {
    HANDLE_MANAGER* m = ManagerOf(handle);
    if (!m || !HandleLookup(handle)) return -1;
    LockScope lock(&m->lock, __FILE__, __LINE__);
    HANDLE_HEADER* record = HandleLookup(handle);
    if (!record) return -1;
    std::atomic_ref<int>(record->pendingLoads).fetch_add(1);
    record->loadItem = loadItem;
    return 0;
}

// Returns -1 when nothing is pending. Only the last outstanding load runs the completion callback,
// under the lock. It then frees a deleteWhenLoaded record if the record is still at its handle and
// not queued.
int HandleAsyncLoadEnd(HANDLE_ID handle) {
    HANDLE_MANAGER* m = ManagerOf(handle);
    if (!m || !HandleLookup(handle)) return -1;
    LockScope lock(&m->lock, __FILE__, __LINE__);
    HANDLE_HEADER* record = HandleLookup(handle);
    if (!record || record->pendingLoads <= 0) return -1;
    if (std::atomic_ref<int>(record->pendingLoads).fetch_sub(1) == 1) {
        if (record->completion) record->completion(handle, record->completionData);
        if (record->deleteWhenLoaded && HandleLookup(handle) == record && !record->deferred) HandleFree(*m, record);
    }
    return 0;
}

int HandleIsAsyncLoading(HANDLE_ID handle) {
    HANDLE_MANAGER* m = ManagerOf(handle);
    if (!m || !HandleLookup(handle)) return -1;
    LockScope lock(&m->lock, __FILE__, __LINE__);
    HANDLE_HEADER* record = HandleLookup(handle);
    if (!record) return -1;
    return record->pendingLoads > 0 ? 1 : 0;
}

// Returns null for a negative handle or one of another type; with noWait set, a loading record is
// returned as it is.
HANDLE_HEADER* HandleRecordGet(HANDLE_ID handle, int type, int noWait) {
    if (handle < 0 || int((uint32_t(handle) & kHandleTypeBitsMask) >> kHandleTypeShift) != type) return nullptr;
    HANDLE_HEADER* header = HandleLookup(handle);
    if (!header || noWait || header->pendingLoads <= 0) return header;
    // A load still queued for this record alone runs now instead of waiting its turn.
    if (header->pendingLoads == 1 && header->loadItem >= 0) AsyncLoadRunOnMainThread(header->loadItem);
    // A run cut short by the end of the application, or an item a worker already finished,
    // still leaves the record settled before it is handed out.
    header = HandleLookup(handle);
    // Off the main thread the wait fails, and the unsettled record is withheld.
    if (header && std::atomic_ref<int>(header->pendingLoads).load() > 0 && HandleWaitAsyncLoad(handle) < 0)
        return nullptr;
    return HandleLookup(handle);
}

// Main thread only. The pending state is read under the lock, which is then released so the loads
// can finish. The loop polls every millisecond and also stops once the handle no longer leads to
// the same record address; it returns 0 in that case too.
int HandleWaitAsyncLoad(HANDLE_ID handle) {
    if (!OsThreadIsMain()) return -1;
    HANDLE_MANAGER* m = ManagerOf(handle);
    if (!m || !HandleLookup(handle)) return -1;
    LockAcquire(&m->lock, __FILE__, __LINE__);
    HANDLE_HEADER* record = HandleLookup(handle);
    if (!record) {
        LockRelease(&m->lock);
        return -1;
    }
    const bool pending = record->pendingLoads > 0;
    LockRelease(&m->lock);
    if (pending) {
        // The record may go while we wait (a failed load deletes its handle).
        while (HandleLookup(handle) == record && std::atomic_ref<int>(record->pendingLoads).load() > 0) {
            AsyncProcessMainThreadRequests();
            SleepMs(1);
        }
    }
    return 0;
}

}  // namespace MxLib
