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

// A flag read without the guard's lock. The window state's reset moves the guard whole while
// no thread is inside it, so a move carries the value.
struct CONFLICT_GUARD_FLAG : std::atomic<int> {
    CONFLICT_GUARD_FLAG() : std::atomic<int>(0) {}
    CONFLICT_GUARD_FLAG& operator=(CONFLICT_GUARD_FLAG&& other) noexcept {
        store(other.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }
};

struct CONFLICT_GUARD {
    struct Waiter {
        uint32_t threadId = 0;
        // Manual-reset, unsignalled while the slot is free; it moves with its waiter.
        std::unique_ptr<Platform::Event> event;
    };
    int nesting = 0;
    int inUse = 0;
    uint32_t owner = kConflictGuardNoOwner;
    Waiter waiters[kConflictGuardWaiterMax];
    // Set (release) once the events and the lock are made, so entries after the first read it alone.
    CONFLICT_GUARD_FLAG eventsCreated;
    int waiterCount = 0;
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
