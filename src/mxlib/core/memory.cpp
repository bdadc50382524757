// The allocation front end: every block of the layer comes from one of two tagged heaps,
// small requests and large ones apart, and is counted in the live totals.
#include "mxlib/core/memory.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "mxlib/core/clock.h"
#include "mxlib/core/heap.h"
#include "mxlib/core/heap_poison.h"
#include "mxlib/core/lock.h"
#include "mxlib/core/log.h"
#include "mxlib/file/formatted_output.h"

namespace MxLib {

namespace {

constexpr uint32_t kSmallGrowth = 4194304;
constexpr uint32_t kLargeGrowth = 33554432;

struct MemoryState {
    // The live totals in one word, so that each allocation and each free costs one atomic
    // operation: the count of blocks in the high half, the sum of their user sizes (modulo
    // 2^32, as the totals are reported) in the low half. Each block adds and later takes away
    // the same amount, so a carry out of the low half is always taken back.
    std::atomic<uint64_t> totals{0};
    uint32_t TotalSize() const { return uint32_t(totals.load(std::memory_order_relaxed)); }
    int AllocCount() const { return int(uint32_t(totals.load(std::memory_order_relaxed) >> 32)); }
    // Set once both heaps are set up. Allocation and freeing read it without the front end's
    // lock: each heap has a lock of its own and the totals are atomic.
    std::atomic<int> initialised{0};
    TAGGED_HEAP small;
    TAGGED_HEAP large;
    // The first block of each heap, obtained here and kept until the heaps end.
    unsigned char smallFirst[kHeapInfoRecordBytes] = {};
    unsigned char largeFirst[kHeapInfoRecordBytes] = {};
    TRACED_LOCK lock;
    std::atomic<int> lockMade{0};
};

// Made on first use by whichever entry comes first; lives for the process.
MemoryState& State() {
    static MemoryState storage;
    return storage;
}

// The front end's lock, made by the first entry that needs it. While it cannot be had no heap
// starts, so nothing is allocated, and the entries that take it do nothing.
bool LockMade(MemoryState& s) {
    if (s.lockMade.load(std::memory_order_acquire)) return true;
    static std::mutex making;
    std::lock_guard guard(making);
    if (!s.lockMade.load(std::memory_order_relaxed) && LockInit(&s.lock) == 0)
        s.lockMade.store(1, std::memory_order_release);
    return s.lockMade.load(std::memory_order_relaxed) != 0;
}

class MemLock {
public:
    explicit MemLock(int line) : state_(State()), held_(LockMade(state_)) {
        if (held_) LockAcquire(&state_.lock, __FILE__, line);
    }
    ~MemLock() {
        if (held_) LockRelease(&state_.lock);
    }
    MemLock(const MemLock&) = delete;
    MemLock& operator=(const MemLock&) = delete;
    bool held() const { return held_; }
    MemoryState& operator*() { return state_; }

private:
    MemoryState& state_;
    bool held_;
};

// Each heap starts with a block of its growth unit that it does not own: a heap gives the
// blocks it obtained itself back as soon as they empty, and a heap whose last block came
// and went with every short-lived allocation (a file read whole, then freed) would map and
// unmap memory each time. Later blocks come and go as the heap needs them.
int SetupHeap(TAGGED_HEAP* heap, uint32_t growth, unsigned char* first) {
    if (HeapPageAlloc(nullptr, first, growth) < 0) return -1;
    if (HeapSetup(heap, kHeapModeTlsf, 16, 1, growth, nullptr, HeapPageAlloc, HeapPageAddress, HeapPageSize,
                  HeapPageFree, HeapPageAddress(nullptr, first), HeapPageSize(nullptr, first), 0, 0, nullptr, 0,
                  nullptr) < 0) {
        HeapPageFree(nullptr, first);
        return -1;
    }
    return 0;
}

void EndHeap(TAGGED_HEAP* heap, unsigned char* first) {
    HeapTerminate(heap);
    HeapPageFree(nullptr, first);
}

int InitLocked(MemoryState& s) {
    if (s.initialised.load(std::memory_order_relaxed)) return 0;
    if (SetupHeap(&s.small, kSmallGrowth, s.smallFirst) < 0) return -1;
    if (SetupHeap(&s.large, kLargeGrowth, s.largeFirst) < 0) {
        EndHeap(&s.small, s.smallFirst);
        return -1;
    }
    s.initialised.store(1, std::memory_order_release);
    return 0;
}

void LogTotals(const MemoryState& s) {
    char line[128] = {};
    NarrowSnprintf(line, sizeof line, "\tTotal size:%d(%.3fkb)  Alloc num:%d", int(s.TotalSize()),
                   double(float(s.TotalSize()) * (1.0f / 1024.0f)), s.AllocCount());
    LogPut(line);
}

}  // namespace

int MemInit() {
    MemLock lock(__LINE__);
    if (!lock.held()) return -1;
    return InitLocked(*lock);
}

void* MemAlloc(uint32_t size, uint32_t alignment, const char* file, int line) {
    MemoryState& s = State();
    if (!s.initialised.load(std::memory_order_acquire)) {
        MemLock lock(__LINE__);
        if (!lock.held() || InitLocked(s) < 0) return nullptr;
    }
    if (size == 0) size = 1;
    TAGGED_HEAP* heap = size <= kMemSmallHeapLimit ? &s.small : &s.large;
    void* p = HeapAllocMemory(heap, size, alignment, 0, file, line);
    if (!p) {
        MemDump();
        MemCheck();
        return nullptr;
    }
    s.totals.fetch_add((uint64_t(1) << 32) + size, std::memory_order_relaxed);  // the block's user size
    return p;
}

void* MemAllocDefault(uint32_t size, const char* file, int line) {
    return MemAlloc(size, 0, file, line);
}

void* MemAllocZeroed(uint32_t size, const char* file, int line) {
    void* p = MemAllocDefault(size, file, line);
    if (p) std::memset(p, 0, size);
    return p;
}

void* MemRealloc(void* pointer, uint32_t size, uint32_t alignment, const char* file, int line) {
    if (!pointer) return MemAlloc(size, alignment, file, line);
    MemoryState& s = State();
    const uint32_t old = GetAllocSize(pointer, 0);
    void* p = ReallocMemory(pointer, 0, size, alignment, file, line);
    if (!p) {
        MemDump();
        return nullptr;
    }
    // A shrink adds the two's complement of the difference to the whole word; it never
    // borrows, the old size being part of the sum.
    s.totals.fetch_add(uint64_t(int64_t(GetAllocSize(p, 0)) - int64_t(old)), std::memory_order_relaxed);
    return p;
}

void* MemReallocDefault(void* pointer, uint32_t size, const char* file, int line) {
    return MemRealloc(pointer, size, 0, file, line);
}

int MemFree(void* pointer) {
    if (!pointer) return 0;
    MemoryState& s = State();
    s.totals.fetch_sub((uint64_t(1) << 32) + GetAllocSize(pointer, 0), std::memory_order_relaxed);
    FreeMemory(pointer, 0);
    return 0;
}

int MemDump() {
    MemLock lock(__LINE__);
    if (!lock.held()) return 0;
    MemoryState& s = *lock;
    LogPut("\n");
    LogPut("Alloc memory dump\n");
    if (s.initialised) {
        HeapTagDump(&s.small);
        HeapTagDump(&s.large);
    }
    LogTotals(s);
    LogPut("\n");
    return 0;
}

int MemCheck() {
    MemLock lock(__LINE__);
    if (!lock.held()) return 0;
    MemoryState& s = *lock;
    if (!s.initialised) return 0;
    if (HeapErrorCheck(&s.small) != 0) return -1;
    if (HeapErrorCheck(&s.large) != 0) return -1;
    return 0;
}

int MemLogTotals() {
    LogTotals(State());
    return 0;
}

int MemAllocCount() {
    return State().AllocCount();
}
uint32_t MemTotalSize() {
    return State().TotalSize();
}

int MemFrameUpdate() {
    MemLock lock(__LINE__);
    if (!lock.held()) return 0;
    MemoryState& s = *lock;
    if (!s.initialised) return 0;
    const int ms = ClockMs();
    const uint32_t seconds = uint32_t(ms < 0 ? 0 : ms / 1000);
    HeapClockSet(&s.small, seconds);
    HeapClockSet(&s.large, seconds);
    return 0;
}

int MemTerminate() {
    MemLock lock(__LINE__);
    if (!lock.held()) return 0;
    MemoryState& s = *lock;
    if (!s.initialised) return 0;
    s.initialised.store(0, std::memory_order_release);
    EndHeap(&s.small, s.smallFirst);
    EndHeap(&s.large, s.largeFirst);
    return 0;
}

MX_HEAP_RAW TAGGED_HEAP* MemHeapOf(const void* pointer) {
    const MemTag* tag = HeapTagOf(pointer, 0);
    return tag ? tag->Heap : nullptr;
}

TAGGED_HEAP* MemSmallHeap() {
    return &State().small;
}
TAGGED_HEAP* MemLargeHeap() {
    return &State().large;
}

}  // namespace MxLib
