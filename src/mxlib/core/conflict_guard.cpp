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
    LockInit(&guard->lock);
    guard->eventsCreated.store(1, std::memory_order_release);
    return true;
}

void Take(CONFLICT_GUARD* guard, uint32_t self) {
    ++guard->nesting;
    guard->inUse = 1;
    guard->owner = self;
    LockRelease(&guard->lock);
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
    for (;;) {
        LockAcquire(&guard->lock, kGuardLockFile, kGuardEnterLine);
        if ((guard->inUse && guard->owner == self) || (!guard->inUse && guard->waiterCount == 0) ||
            (!guard->inUse && guard->owner == self)) {
            Take(guard, self);
            return;
        }
        if (!guard->inUse && guard->waiters[0].threadId == self) {
            // The first waiter leaves the queue; its event goes to the slot that falls free.
            auto event = std::move(guard->waiters[0].event);
            const int last = guard->waiterCount - 1;
            for (int i = 0; i < last; ++i) guard->waiters[i] = std::move(guard->waiters[i + 1]);
            guard->waiters[last].event = std::move(event);
            guard->waiters[last].threadId = 0;
            --guard->waiterCount;
            Take(guard, self);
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
        LockRelease(&guard->lock);
        event->Wait();
        event->Reset();
    }
}

void ConflictGuardLeave(CONFLICT_GUARD* guard) {
    if (!guard->eventsCreated.load(std::memory_order_acquire)) return;
    LockAcquire(&guard->lock, kGuardLockFile, kGuardLeaveLine);
    Platform::Event* wake = nullptr;
    if (guard->nesting == 1) {
        guard->inUse = 0;
        guard->owner = kConflictGuardNoOwner;
        if (guard->waiterCount > 0) wake = guard->waiters[0].event.get();
    }
    --guard->nesting;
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
