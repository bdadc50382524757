#include "mxlib/core/conflict_guard.h"

#include <mutex>

#include "mxlib/core/system_services.h"
#include "mxlib/core/window_state.h"

namespace MxLib {

namespace {

// Where the guard's lock is recorded as taken, for tracing a hang.
constexpr const char* kGuardLockFile = "MxWindow";
constexpr int kGuardEnterLine = 1674;
constexpr int kGuardLeaveLine = 1850;

// Threads that arrive together at a guard without events must not each make them; once made,
// entries see the flag alone.
std::mutex g_creation;

bool EventsCreate(CONFLICT_GUARD* guard) {
    for (auto& waiter : guard->waiters) {
        waiter.threadId = 0;
        waiter.event = CoreThreads().NewEvent(true);
        if (!waiter.event) return false;
    }
    // Without its lock no thread can be queued either: the guard stays unmade, as without
    // its events.
    if (LockInit(&guard->lock) < 0) {
        for (auto& waiter : guard->waiters) waiter.event.reset();
        return false;
    }
    guard->eventsCreated.store(1, std::memory_order_release);
    return true;
}

void Take(CONFLICT_GUARD* guard, uint32_t self) {
    guard->owner.store(self, std::memory_order_relaxed);
    guard->nesting = 1;
}

}  // namespace

void ConflictGuardEnter(CONFLICT_GUARD* guard) {
    // Without the events no thread can be made to wait; the caller then runs unguarded
    // rather than never returning.
    if (!guard->eventsCreated.load(std::memory_order_acquire)) {
        std::lock_guard creation(g_creation);
        if (!guard->eventsCreated.load(std::memory_order_relaxed) && !EventsCreate(guard)) return;
    }
    const uint32_t self = CoreThreadId();
    uint32_t seen = 0;
    if (guard->state.compare_exchange_strong(seen, kConflictGuardInUse, std::memory_order_acquire)) {
        Take(guard, self);
        return;
    }
    // Only this thread can have made itself the owner.
    if ((seen & kConflictGuardInUse) && guard->owner.load(std::memory_order_relaxed) == self) {
        ++guard->nesting;
        return;
    }
    for (;;) {
        LockAcquire(&guard->lock, kGuardLockFile, kGuardEnterLine);
        seen = guard->state.load(std::memory_order_acquire);
        if (!(seen & kConflictGuardInUse) && guard->waiterCount == 0) {
            // Free with nobody waiting; another thread may take it first.
            const bool taken =
                guard->state.compare_exchange_strong(seen, kConflictGuardInUse, std::memory_order_acquire);
            if (taken) Take(guard, self);
            LockRelease(&guard->lock);
            if (taken) return;
            continue;
        }
        if (!(seen & kConflictGuardInUse) && guard->waiters[0].threadId == self) {
            // The first waiter leaves the queue; its event goes to the slot that falls free.
            auto event = std::move(guard->waiters[0].event);
            const int last = guard->waiterCount - 1;
            for (int i = 0; i < last; ++i) guard->waiters[i] = std::move(guard->waiters[i + 1]);
            guard->waiters[last].event = std::move(event);
            guard->waiters[last].threadId = 0;
            --guard->waiterCount;
            // The queued bit keeps every other entry out until this store.
            guard->state.store(kConflictGuardInUse | (guard->waiterCount > 0 ? kConflictGuardQueued : 0),
                               std::memory_order_relaxed);
            Take(guard, self);
            LockRelease(&guard->lock);
            return;
        }
        if (guard->waiterCount == kConflictGuardWaiterMax) {
            LockRelease(&guard->lock);
            CoreClock().SleepMs(1);
            continue;
        }
        CONFLICT_GUARD::Waiter& slot = guard->waiters[guard->waiterCount];
        slot.threadId = self;
        Platform::Event* event = slot.event.get();
        ++guard->waiterCount;
        // From here the owner's leave cannot pass without waking the queue's first. A guard
        // left free just before has woken the first already, unless the queue was empty and
        // this thread is its first: then it takes the guard on the next pass.
        const uint32_t before = guard->state.fetch_or(kConflictGuardQueued, std::memory_order_acq_rel);
        const bool takeNext = !(before & kConflictGuardInUse) && guard->waiters[0].threadId == self;
        LockRelease(&guard->lock);
        if (takeNext) continue;
        event->Wait();
        event->Reset();
    }
}

void ConflictGuardLeave(CONFLICT_GUARD* guard) {
    if (!guard->eventsCreated.load(std::memory_order_acquire)) return;
    if (guard->nesting != 1) {
        --guard->nesting;
        return;
    }
    guard->nesting = 0;
    guard->owner.store(kConflictGuardNoOwner, std::memory_order_relaxed);
    uint32_t seen = kConflictGuardInUse;
    if (guard->state.compare_exchange_strong(seen, 0, std::memory_order_release)) return;
    // Threads wait: the first is woken. None can leave the queue while this thread is inside.
    LockAcquire(&guard->lock, kGuardLockFile, kGuardLeaveLine);
    guard->state.fetch_and(~kConflictGuardInUse, std::memory_order_release);
    Platform::Event* wake = guard->waiterCount > 0 ? guard->waiters[0].event.get() : nullptr;
    LockRelease(&guard->lock);
    if (wake) {
        wake->Set();
        CoreClock().SleepMs(0);
    }
}

void ConflictGuardTerm(CONFLICT_GUARD* guard) {
    std::lock_guard creation(g_creation);
    if (!guard->eventsCreated.load(std::memory_order_relaxed)) return;
    guard->eventsCreated.store(0, std::memory_order_relaxed);
    for (auto& waiter : guard->waiters) {
        waiter.event.reset();
        waiter.threadId = 0;
    }
    LockDelete(&guard->lock);
}

void ConflictGuardEnter() {
    ConflictGuardEnter(&WindowStateGet().conflictGuard);
}

void ConflictGuardLeave() {
    ConflictGuardLeave(&WindowStateGet().conflictGuard);
}

void ConflictGuardTerm() {
    ConflictGuardTerm(&WindowStateGet().conflictGuard);
}

}  // namespace MxLib
