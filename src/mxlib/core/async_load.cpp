/*
 * Runs queued load items on a pool of worker threads and lets those workers hand work back to the
 * main thread. AsyncLoadInit makes the shared lock, AsyncLoadSetup spawns the threads, and
 * AsyncWorkersClose then AsyncLoadTerm take them down again. Items sit in a fixed slot table under
 * the one lock: the ordinary workers take the oldest free item, while one extra worker runs only
 * the item the main thread demands through AsyncLoadRunOnMainThread. A worker that needs the main
 * thread queues a request and parks until AsyncProcessMainThreadRequests serves it.
 * AsyncWorkersWake picks which parked worker resumes, keeping the awake count near activeMax.
 * Little-endian helpers pack and unpack item parameters.
 */
#include "mxlib/core/async_load.h"

#include <atomic>
#include <cstring>

#include "mxlib/core/clock.h"
#include "mxlib/core/lock.h"
#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/core/system_services.h"

namespace MxLib {

namespace {

// All pool state, guarded by lock except where read through Load/Store or the atomics. Add and
// delete keep two invariants: slots at or past usedEnd are empty, and itemCount counts the filled
// slots. awakeCount counts workers not parked: ParkAndRelease lowers it, and whoever wakes a
// worker raises it.
struct AsyncState {
    int initialised = 0;
    uint32_t mainThreadId = 0;
    // Raised only by AsyncWorkersClose; each worker checks it at the top of its loop and leaves
    // when it is set.
    std::atomic<int> endFlag{0};
    int workerCount = 0;
    // The cap AsyncWorkersWake compares awakeCount against; before AsyncLoadInit it may hold an
    // unclamped count for AsyncLoadSetup to apply.
    int activeMax = 0;
    int awakeCount = 0;
    TRACED_LOCK lock;
    // Hand-off to the extra worker: set by AsyncLoadRunOnMainThread, cleared by the extra worker
    // under the lock after its run.
    std::atomic<int> runNowFlag{0};
    int runNowIndex = -1;
    ASYNC_LOAD_ITEM* items[kAsyncItemMax] = {};
    int itemCount = 0;
    int usedEnd = 0;
    ASYNC_WORKER workers[kAsyncThreadCount] = {};
    // Pending main-thread requests, oldest first; a thread has at most one, since each requester
    // parks until it is served.
    MAIN_THREAD_REQUEST* requests[kAsyncThreadCount] = {};
    int requestCount = 0;
};

AsyncState g_async;

// Holds the pool lock for one scope. Several paths take the lock while already holding it (a
// worker's delete, wakes from inside request handling), so the lock must allow re-entry by the
// same thread.
class AsyncLock {
public:
    AsyncLock() { LockAcquire(&g_async.lock, __FILE__, __LINE__); }
    ~AsyncLock() { LockRelease(&g_async.lock); }
    AsyncLock(const AsyncLock&) = delete;
    AsyncLock& operator=(const AsyncLock&) = delete;
};

// Atomic access to plain int fields that workers poll without the lock, such as usedEnd and the
// worker flags.
int Load(int& field) {
    return std::atomic_ref<int>(field).load();
}
void Store(int& field, int value) {
    std::atomic_ref<int>(field).store(value);
}

// Parks the calling worker; the lock is held on entry and released before suspending.
void ParkAndRelease(ASYNC_WORKER& w, bool waitingForReply) {
    // The worker is marked asleep before the lock drops, so a waker holding the lock sees it as
    // parkable; a wake that lands before the suspend fails, and AsyncWorkersWake retries it.
    Store(w.sleeping, 1);
    w.sleepTime = ClockMs();
    --g_async.awakeCount;
    if (waitingForReply) Store(w.waitingForReply, 1);
    LockRelease(&g_async.lock);
    OsThreadSuspendSelf();
}

// Loop of one worker thread. Ordinary workers take any queued item; the extra worker takes only
// items[runNowIndex] while runNowFlag is set. The first check runs without the lock and only
// decides whether to look again under it.
void AsyncWorkerMain(THREAD_RECORD*, void* user) {
    auto& w = *static_cast<ASYNC_WORKER*>(user);
    const bool extra = &w == &g_async.workers[kAsyncExtraWorker];
    while (!g_async.endFlag) {
        bool nothing = extra ? g_async.runNowFlag == 0 : Load(g_async.usedEnd) == 0;
        if (!nothing) {
            LockAcquire(&g_async.lock, __FILE__, __LINE__);
            ASYNC_LOAD_ITEM* item = nullptr;
            if (extra) {
                if (g_async.runNowFlag && g_async.runNowIndex >= 0) item = g_async.items[g_async.runNowIndex];
            } else {
                // Only slots below usedEnd are scanned, since the invariant keeps every slot past
                // it empty.
                for (int i = 0; i < g_async.usedEnd; ++i) {
                    ASYNC_LOAD_ITEM* candidate = g_async.items[i];
                    if (!candidate || candidate->running) continue;
                    // Older first; on equal stamps the later slot.
                    if (!item || candidate->timeStamp <= item->timeStamp) item = candidate;
                }
            }
            if (item) {
                item->running = 1;
                w.busy = 1;
                w.currentItem = item;
                // The lock is dropped during the run, so the item's function can add items and
                // post main-thread requests, and other workers can take work.
                LockRelease(&g_async.lock);
                item->function(item);
                LockAcquire(&g_async.lock, __FILE__, __LINE__);
                // With refuse 0 the item is removed even though it is marked running; this also
                // sets any completion flag a main-thread waiter left, then frees the item.
                AsyncLoadDelete(item->index, 0);
                w.busy = 0;
                w.currentItem = nullptr;
                // Clearing this under the lock tells AsyncLoadRunOnMainThread that the demanded
                // item has finished.
                if (extra) g_async.runNowFlag = 0;
                LockRelease(&g_async.lock);
                continue;
            }
            // Every listed item is already running. Before parking, this worker calls for another
            // wake with an allowance of one, because it still counts as awake.
            if (!extra) AsyncWorkersWake(1);
            ParkAndRelease(w, false);
            continue;
        }
        // Nothing is queued, so the worker parks; once woken, the loop checks endFlag and the
        // queue again.
        LockAcquire(&g_async.lock, __FILE__, __LINE__);
        ParkAndRelease(w, false);
    }
    // Setting finished tells AsyncWorkersClose it may close the thread, and the exiting thread
    // leaves the awake count.
    LockScope lock(&g_async.lock, __FILE__, __LINE__);
    Store(w.finished, 1);
    --g_async.awakeCount;
}

bool Wake(ASYNC_WORKER& w) {
    return OsThreadWake(&w.thread) == 1;
}

bool InRange(int index) {
    return index >= 0 && index < kAsyncItemMax;
}

}  // namespace

// Returns 1 only after AsyncLoadInit and only on the thread whose id it was given; the main-only
// entry points return -1 anywhere else.
int OsThreadIsMain() {
    return g_async.initialised && OsThreadCurrentId() == g_async.mainThreadId ? 1 : 0;
}

// Returns -1 if already initialised or if the lock cannot be made; the stored id is what
// OsThreadIsMain compares against.
int AsyncLoadInit(uint32_t mainThreadId) {
    if (g_async.initialised) return -1;
    LogPutUtf16(u"非同期読み込み処理の初期化...");
    // Without its lock no item can be queued or served: the start fails.
    if (LockInit(&g_async.lock) < 0) {
        LogPutUtf16(u"\n");
        return -1;
    }
    g_async.mainThreadId = mainThreadId;
    LogPutUtf16(u"成功\n");
    g_async.initialised = 1;
    return 0;
}

// Before initialisation the count is stored as given, and AsyncLoadSetup passes any nonzero value
// back through here. After initialisation it is clamped to 1..kAsyncWorkerCount, so 0 gives 1.
int AsyncWorkerCountSet(int count) {
    if (!g_async.initialised) {
        g_async.activeMax = count;
        return 0;
    }
    if (count < 1) count = 1;
    AsyncLock lock;
    g_async.activeMax = count < kAsyncWorkerCount ? count : kAsyncWorkerCount;
    return 0;
}

// Spawns every thread, the extra worker included, each counted as asleep with awakeCount at 0.
// With no count set earlier, the cap is the processor count minus one, at least 1: 8 gives 7, and
// 1 gives 1. A failed spawn returns -1 at once and leaves the threads already started.
int AsyncLoadSetup(int processors) {
    g_async.workerCount = kAsyncWorkerCount;
    if (g_async.activeMax != 0)
        AsyncWorkerCountSet(g_async.activeMax);
    else
        g_async.activeMax = processors - 1 < 1 ? 1 : processors - 1;
    for (auto& w : g_async.workers) w = ASYNC_WORKER{};
    g_async.awakeCount = 0;
    const int now = ClockMs();
    for (int i = 0; i < kAsyncThreadCount; ++i) {
        ASYNC_WORKER& w = g_async.workers[i];
        w.sleeping = 1;
        w.sleepTime = now;
        if (OsThreadSpawn(&w.thread, &AsyncWorkerMain, &w) < 0) return -1;
        OsThreadPrioritySet(&w.thread, i == kAsyncExtraWorker ? 2 : 1);
    }
    SleepMs(16);
    return 0;
}

// Only the header is zeroed; the parameterSize bytes after it are left as allocated. The sum check
// catches wraparound: with parameterSize 0xFFFFFFF0 and a header larger than 16 bytes, the sum
// wraps below parameterSize, so null is returned.
ASYNC_LOAD_ITEM* AsyncLoadItemAlloc(uint32_t parameterSize) {
    const uint32_t bytes = parameterSize + uint32_t(sizeof(ASYNC_LOAD_ITEM));
    auto* item = static_cast<ASYNC_LOAD_ITEM*>(bytes < parameterSize ? nullptr : MX_ALLOC(bytes));
    if (!item) {
        LogPrintfUtf16(u"非同期読み込みデータを格納するメモリ領域 %dByte の確保に失敗しました", int(bytes));
        return nullptr;
    }
    std::memset(static_cast<void*>(item), 0, sizeof *item);
    item->index = -1;
    item->parameterSize = parameterSize;
    return item;
}

// Returns -1 when all kAsyncItemMax slots are filled; otherwise returns 0 and writes the slot to
// indexOut. A new item goes at usedEnd, and an empty slot from the front is reused only once
// usedEnd reaches the table end; one must exist, since itemCount is below the maximum.
int AsyncLoadAdd(ASYNC_LOAD_ITEM* item, HANDLE_ID handle, int* indexOut) {
    int slot;
    {
        AsyncLock lock;
        if (g_async.itemCount >= kAsyncItemMax) {
            LogPutUtf16(u"非同期読み込みデータの数が許容量を越えました終了します");
            return -1;
        }
        slot = g_async.usedEnd;
        if (slot >= kAsyncItemMax) {
            slot = 0;
            while (g_async.items[slot]) ++slot;
        }
        item->index = slot;
        // Hidden from the workers (marked running) until the caller's handle knows it.
        item->running = handle >= 0 ? 1 : 0;
        item->completionFlag = nullptr;
        // Workers take the smallest stamp first, so items start roughly in the order they were
        // added.
        item->timeStamp = ClockMs();
        g_async.items[slot] = item;
        if (slot == g_async.usedEnd) Store(g_async.usedEnd, slot + 1);
        ++g_async.itemCount;
        if (indexOut) *indexOut = slot;
        if (handle < 0) {
            AsyncWorkersWake(0);
            return 0;
        }
    }
    HandleAsyncLoadBegin(handle, slot);
    AsyncLock lock;
    item->running = 0;
    AsyncWorkersWake(0);
    return 0;
}

// Returns -1 for an uninitialised pool, an out-of-range index or an empty slot, and -2 for a
// running item when refused. For example, with items at 0 and 3 and usedEnd 4, deleting 3 walks
// past empty slots 2 and 1 and sets usedEnd to 1.
int AsyncLoadDelete(int index, int refuseWhileRunning) {
    if (!g_async.initialised) return -1;
    AsyncLock lock;
    if (!InRange(index) || !g_async.items[index]) return -1;
    ASYNC_LOAD_ITEM* item = g_async.items[index];
    if (item->running && refuseWhileRunning) return -2;
    // The flag lives in the frame of a main thread waiting in AsyncLoadRunOnMainThread, and
    // setting it ends that wait.
    if (item->completionFlag) Store(*item->completionFlag, 1);
    --g_async.itemCount;
    g_async.items[index] = nullptr;
    if (index == g_async.usedEnd - 1) {
        int end = index;
        while (end > 0 && !g_async.items[end - 1]) --end;
        Store(g_async.usedEnd, end);
    }
    MemFree(item);
    return 0;
}

int AsyncLoadPendingCount() {
    if (!g_async.initialised) return 0;
    AsyncLock lock;
    return g_async.itemCount;
}

// First resumes one worker whose main-thread request has been served, regardless of the cap. Then,
// while awakeCount is below activeMax plus extraAllowance, it resumes one ordinary worker: a busy
// one with the oldest current item, otherwise the idle one that has slept longest. Returns 0 in
// every case.
int AsyncWorkersWake(int extraAllowance) {
    if (!g_async.initialised) return 0;
    AsyncLock lock;
    // Reply pass: a worker whose request has been served goes on.
    for (auto& w : g_async.workers) {
        if (!w.thread.thread || Load(w.finished) || !Load(w.sleeping) || !w.busy || !Load(w.waitingForReply) ||
            Load(w.waitingForMainThread))
            continue;
        if (Wake(w)) {
            Store(w.waitingForReply, 0);
            Store(w.sleeping, 0);
            ++g_async.awakeCount;
            break;
        }
    }
    // The allowance lets a caller that is about to park count itself out: with activeMax 2, two
    // awake including the caller and an allowance of 1, 2 is below 3, so another worker is woken.
    if (g_async.awakeCount >= g_async.activeMax + extraAllowance) return 0;
    ASYNC_WORKER* lastFailed = nullptr;
    int failures = 0;
    for (;;) {
        ASYNC_WORKER* choice = nullptr;
        for (int i = 0; i < kAsyncWorkerCount; ++i) {
            ASYNC_WORKER& w = g_async.workers[i];
            if (!w.thread.thread || Load(w.finished) || !Load(w.sleeping) || !w.busy || Load(w.waitingForMainThread))
                continue;
            // Workers waiting on the main thread stay parked; busy and currentItem are set
            // together, so currentItem is valid here.
            if (!choice || w.currentItem->timeStamp < choice->currentItem->timeStamp) choice = &w;
        }
        if (!choice) {
            for (int i = 0; i < kAsyncWorkerCount; ++i) {
                ASYNC_WORKER& w = g_async.workers[i];
                if (!w.thread.thread || Load(w.finished) || !Load(w.sleeping) || Load(w.waitingForMainThread)) continue;
                if (!choice || w.sleepTime < choice->sleepTime) choice = &w;
            }
        }
        if (!choice) return 0;
        if (Wake(*choice)) {
            Store(choice->sleeping, 0);
            ++g_async.awakeCount;
            return 0;
        }
        // The thread had not suspended itself yet; three misses of one worker end the try.
        failures = choice == lastFailed ? failures + 1 : 1;
        lastFailed = choice;
        if (failures >= 3) return 0;
    }
}

// Called by a worker from inside an item's function, without the lock held. It finds the caller's
// slot by thread id, queues the request, and parks until the main thread has run request->function
// and a reply pass wakes it; it then returns the stored result. Returns -1 without parking when
// the pool is uninitialised, the queue is full or the caller is not a pool thread.
int AsyncMainThreadRequest(MAIN_THREAD_REQUEST* request) {
    if (!g_async.initialised) return -1;
    LockAcquire(&g_async.lock, __FILE__, __LINE__);
    if (g_async.requestCount >= kAsyncThreadCount) {
        LockRelease(&g_async.lock);
        LogPutUtf16(u"非同期読み込みスレッドからメインスレッドへの処理依頼数が許容量を越えました終了します");
        return -1;
    }
    const uint32_t self = OsThreadCurrentId();
    int index = -1;
    for (int i = 0; i < kAsyncThreadCount; ++i)
        if (g_async.workers[i].thread.thread && g_async.workers[i].thread.threadId == self) index = i;
    if (index < 0) {
        LockRelease(&g_async.lock);
        LogPutUtf16(u"非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました");
        return -1;
    }
    request->result = 0;
    request->workerIndex = index;
    g_async.requests[g_async.requestCount++] = request;
    ASYNC_WORKER& w = g_async.workers[index];
    Store(w.waitingForMainThread, 1);
    AsyncWorkersWake(1);  // this worker is about to park
    ParkAndRelease(w, true);
    return request->result;
}

// Main thread only. Serves queued requests in order, at least one per call, and stops once more
// than 2 ms have passed; unserved requests slide to the front. Each serve clears the worker's wait
// flag, and the reply pass of the wake call that follows resumes that worker.
int AsyncProcessMainThreadRequests() {
    if (!OsThreadIsMain()) return -1;
    AsyncLock lock;
    const int start = ClockMs();
    int served = 0;
    while (served < g_async.requestCount) {
        if (served > 0 && ClockMs() - start > 2) break;
        MAIN_THREAD_REQUEST* request = g_async.requests[served];
        request->result = request->function(request);
        Store(g_async.workers[request->workerIndex].waitingForMainThread, 0);
        ++served;
        AsyncWorkersWake(0);
    }
    if (served > 0) {
        for (int i = served; i < g_async.requestCount; ++i) g_async.requests[i - served] = g_async.requests[i];
        g_async.requestCount -= served;
    }
    if (g_async.itemCount > 0) {
        // Tops up the awake workers toward activeMax minus one (1 when activeMax is 1), capped by
        // the number of pending items. With activeMax 4, five items and one worker awake, the
        // target is 3 and two wake calls are made.
        int target = g_async.activeMax == 1 ? 1 : g_async.activeMax - 1;
        if (target > g_async.itemCount) target = g_async.itemCount;
        for (int lacking = target - g_async.awakeCount; lacking > 0; --lacking) AsyncWorkersWake(0);
    }
    return 0;
}

// Main thread only; returns 0 once the item has run, or -1 for a bad or empty slot. In one of
// three cases, a worker already runs the item and this waits for it, no threads exist and the item
// runs here, or the extra worker is told to run it now.
int AsyncLoadRunOnMainThread(int index) {
    if (!OsThreadIsMain()) return -1;
    ASYNC_WORKER& extra = g_async.workers[kAsyncExtraWorker];
    {
        LockAcquire(&g_async.lock, __FILE__, __LINE__);
        if (!InRange(index) || !g_async.items[index]) {
            LockRelease(&g_async.lock);
            return -1;
        }
        ASYNC_LOAD_ITEM* item = g_async.items[index];
        if (item->running) {
            // A worker has it: wait for that run instead of running it twice.
            int done = 0;
            item->completionFlag = &done;
            LockRelease(&g_async.lock);
            // Requests are served during the wait, because the worker running the item may itself
            // be parked on one. done lives in this frame, so the wait cannot return before the
            // delete has written to it.
            while (!Load(done)) {
                AsyncProcessMainThreadRequests();
                SleepMs(0);
            }
            return 0;
        }
        if (!OsThreadHasHandle(&extra.thread)) {
            // No workers were started: the item runs here, on the main thread.
            item->running = 1;
            LockRelease(&g_async.lock);
            item->function(item);
            AsyncLoadDelete(index, 0);
            return 0;
        }
        // The item is marked running so ordinary workers skip it, and the extra worker is counted
        // awake before the wake.
        item->running = 1;
        g_async.runNowIndex = index;
        g_async.runNowFlag = 1;
        Store(extra.sleeping, 0);
        ++g_async.awakeCount;
        LockRelease(&g_async.lock);
    }
    while (!Wake(extra)) SleepMs(0);
    // Waits until the extra worker has cleared runNowFlag and parked again, serving requests
    // meanwhile; a nonzero message-pump result ends the wait early.
    while (g_async.runNowFlag || !Load(extra.sleeping)) {
        if (CallMessagePump() != 0) break;
        AsyncProcessMainThreadRequests();
        SleepMs(1);
    }
    return 0;
}

// Raises endFlag, then for each started thread keeps serving requests and waking threads until it
// reports finished, and closes it. Requests are served because a worker parked on one cannot reach
// its exit otherwise. Ordinary workers get a wake only while none is awake. endFlag is cleared
// once every thread is closed.
int AsyncWorkersClose() {
    if (!g_async.initialised) return 0;
    g_async.endFlag = 1;
    for (int i = 0; i < kAsyncThreadCount; ++i) {
        ASYNC_WORKER& w = g_async.workers[i];
        if (!OsThreadHasHandle(&w.thread)) continue;
        while (!Load(w.finished)) {
            AsyncProcessMainThreadRequests();
            if (i == kAsyncExtraWorker) {
                // The extra worker is closed too, so no thread outlives the layer.
                if (Load(w.sleeping) && Wake(w)) {
                    AsyncLock lock;
                    Store(w.sleeping, 0);
                    ++g_async.awakeCount;
                }
            } else {
                bool anyAwake;
                {
                    AsyncLock lock;
                    anyAwake = g_async.awakeCount > 0;
                }
                if (!anyAwake) AsyncWorkersWake(0);
            }
            SleepMs(1);
        }
        OsThreadClose(&w.thread);
    }
    g_async.endFlag = 0;
    return 0;
}

int AsyncLoadIsInitialised() {
    return g_async.initialised ? 1 : 0;
}

// This deletes the lock the workers take, so AsyncWorkersClose must come first. activeMax returns
// to 0, so the next setup falls back to the processor count unless a count is set first.
int AsyncLoadTerm() {
    if (!g_async.initialised) return -1;
    LockDelete(&g_async.lock);
    g_async.initialised = 0;
    g_async.mainThreadId = 0;
    g_async.activeMax = 0;
    return 0;
}

// These accessors read without the lock, so a value may have changed by the time the caller uses
// it.
int AsyncActiveMaximum() {
    return g_async.activeMax;
}
int AsyncAwakeCount() {
    return g_async.awakeCount;
}
int AsyncUsedAreaEnd() {
    return Load(g_async.usedEnd);
}
int AsyncRequestCount() {
    return g_async.requestCount;
}
const ASYNC_WORKER* AsyncWorker(int index) {
    return index >= 0 && index < kAsyncThreadCount ? &g_async.workers[index] : nullptr;
}

// ---- parameter packing: little-endian, no alignment

namespace {
// With a null buffer nothing is written and only offset advances, so one pass can size a parameter
// block and a second can fill it.
void PutBytes(unsigned char* buffer, uint32_t* offset, const void* data, uint32_t size) {
    if (buffer) std::memcpy(buffer + *offset, data, size);
    *offset += size;
}
void PutU16(unsigned char* buffer, uint32_t* offset, uint16_t v) {
    const unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
    PutBytes(buffer, offset, b, 2);
}
uint16_t GetU16(const unsigned char* buffer, uint32_t* offset) {
    const uint16_t v = uint16_t(buffer[*offset] | buffer[*offset + 1] << 8);
    *offset += 2;
    return v;
}
}  // namespace

// Four bytes, lowest first: 0x01020304 packs as 04 03 02 01.
void AsyncParamPutInt(unsigned char* buffer, uint32_t* offset, int32_t value) {
    unsigned char b[4];
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(uint32_t(value) >> (8 * i));
    PutBytes(buffer, offset, b, 4);
}

void AsyncParamPutInt64(unsigned char* buffer, uint32_t* offset, int64_t value) {
    unsigned char b[8];
    for (int i = 0; i < 8; ++i) b[i] = uint8_t(uint64_t(value) >> (8 * i));
    PutBytes(buffer, offset, b, 8);
}

// The length field counts bytes, its own two included: "ab" packs as 8, then 'a', 'b' and 0, each
// two bytes. A null string packs as a length of 2 alone, which AsyncParamGetString returns as
// null; an empty string packs as 4.
void AsyncParamPutString(unsigned char* buffer, uint32_t* offset, const char16_t* value) {
    if (!value) {
        PutU16(buffer, offset, 2);
        return;
    }
    uint32_t units = 0;
    while (value[units]) ++units;
    // The 16-bit length covers itself, the characters and the terminator.
    const uint32_t maxUnits = (65535 - 2) / 2 - 1;
    // Longer strings keep their first 32765 units and still get a terminator, for a length of
    // 65534.
    if (units > maxUnits) units = maxUnits;
    PutU16(buffer, offset, uint16_t(2 + (units + 1) * 2));
    for (uint32_t i = 0; i < units; ++i) PutU16(buffer, offset, uint16_t(value[i]));
    PutU16(buffer, offset, 0);
}

void AsyncParamPutBlock(unsigned char* buffer, uint32_t* offset, const void* data, uint32_t size) {
    // Blocks over 65533 bytes are cut, so the size plus the 2-byte field fits in 16 bits.
    if (size > 65533) size = 65533;
    PutU16(buffer, offset, uint16_t(size + 2));
    PutBytes(buffer, offset, data, size);
}

int32_t AsyncParamGetInt(const unsigned char* buffer, uint32_t* offset) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(buffer[*offset + i]) << (8 * i);
    *offset += 4;
    return int32_t(v);
}

int64_t AsyncParamGetInt64(const unsigned char* buffer, uint32_t* offset) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(buffer[*offset + i]) << (8 * i);
    *offset += 8;
    return int64_t(v);
}

// Returns a pointer into buffer, not a copy, and moves offset past the characters and the
// terminator.
const char16_t* AsyncParamGetString(const unsigned char* buffer, uint32_t* offset) {
    const uint16_t length = GetU16(buffer, offset);
    if (length <= 2) return nullptr;
    const auto* text = reinterpret_cast<const char16_t*>(buffer + *offset);
    *offset += length - 2u;
    return text;
}

// A length below 2 gives an empty block; the returned pointer points into buffer.
const void* AsyncParamGetBlock(const unsigned char* buffer, uint32_t* offset, uint32_t* size) {
    const uint16_t length = GetU16(buffer, offset);
    const void* data = buffer + *offset;
    const uint32_t n = length >= 2 ? length - 2u : 0u;
    if (size) *size = n;
    *offset += n;
    return data;
}

}  // namespace MxLib

namespace MxLib {

namespace {

// The arguments of one COM creation, held in the requesting worker's frame, with the two 16-byte
// ids copied by value.
struct ComRequestArguments {
    uint8_t classId[16];
    void* outer;
    uint32_t context;
    uint8_t interfaceId[16];
    void** object;
};

// Runs on the main thread inside AsyncProcessMainThreadRequests; its return value becomes the
// worker's result.
int ComCreateRequest(MAIN_THREAD_REQUEST* request) {
    const auto* arguments = reinterpret_cast<const ComRequestArguments*>(request->parameters[0]);
    return CoreCom().CreateInstance(arguments->classId, arguments->outer, arguments->context, arguments->interfaceId,
                                    arguments->object);
}

}  // namespace

// Off the load threads the instance is created directly. From a load thread, the creation is
// queued to the main thread and the caller parks until it is served, getting -1 if it could not be
// queued.
int32_t ComCreateOnMainThread(const void* classId, void* outer, uint32_t context, const void* interfaceId,
                              void** object, int fromLoadThread) {
    if (!fromLoadThread) return CoreCom().CreateInstance(classId, outer, context, interfaceId, object);
    // The worker waits until the main thread has served the request, so its copies live long enough.
    ComRequestArguments arguments;
    std::memcpy(arguments.classId, classId, 16);
    arguments.outer = outer;
    arguments.context = context;
    std::memcpy(arguments.interfaceId, interfaceId, 16);
    arguments.object = object;
    MAIN_THREAD_REQUEST request{};
    request.function = ComCreateRequest;
    request.parameters[0] = reinterpret_cast<uintptr_t>(&arguments);
    return AsyncMainThreadRequest(&request);
}

}  // namespace MxLib
