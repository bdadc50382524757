#pragma once
// CONFLICT_GUARD: lets one thread at a time into the layer's public entries. The owner may
// enter again (nesting); other threads queue and are let in strictly in arrival order.
#include <atomic>
#include <cstdint>
#include <memory>

#include "mxlib/core/lock.h"
#include "platform/threads.h"

namespace MxLib {

inline constexpr int kConflictGuardWaiterMax = 4096;
inline constexpr uint32_t kConflictGuardNoOwner = 0xFFFFFFFFu;

// The state bits: a thread is inside; threads wait in the queue.
inline constexpr uint32_t kConflictGuardInUse = 1, kConflictGuardQueued = 2;

// A value read without the guard's lock. The window state's reset moves the guard whole while
// no thread is inside it, so a move carries the value.
template <class T>
struct CONFLICT_GUARD_VALUE : std::atomic<T> {
    explicit CONFLICT_GUARD_VALUE(T value = T()) : std::atomic<T>(value) {}
    CONFLICT_GUARD_VALUE& operator=(CONFLICT_GUARD_VALUE&& other) noexcept {
        this->store(other.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }
};

// A thread takes a free guard nobody waits for, and leaves one nobody waits for, with one
// atomic exchange of `state`; the lock, the queue and the events serve the rest.
struct CONFLICT_GUARD {
    struct Waiter {
        uint32_t threadId = 0;
        // Manual-reset, unsignalled while the slot is free; it moves with its waiter.
        std::unique_ptr<Platform::Event> event;
    };
    int nesting = 0;  // the owner's alone
    CONFLICT_GUARD_VALUE<uint32_t> state;
    CONFLICT_GUARD_VALUE<uint32_t> owner{kConflictGuardNoOwner};
    Waiter waiters[kConflictGuardWaiterMax];
    // Set (release) once the events and the lock are made, so entries after the first read it alone.
    CONFLICT_GUARD_VALUE<int> eventsCreated;
    int waiterCount = 0;  // under the lock; kConflictGuardQueued is set while it is above 0
    TRACED_LOCK lock;
};

// On a given guard (tests use their own).
void ConflictGuardEnter(CONFLICT_GUARD* guard);
void ConflictGuardLeave(CONFLICT_GUARD* guard);
// Closes the events and the lock; the next Enter makes them again.
void ConflictGuardTerm(CONFLICT_GUARD* guard);

// On the layer's guard.
void ConflictGuardEnter();
void ConflictGuardLeave();
void ConflictGuardTerm();

}  // namespace MxLib
