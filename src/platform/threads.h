#pragma once
// Threads and re-entrant locks.
#include <cstdint>
#include <memory>

namespace Platform {

// A re-entrant lock: the owning thread may enter again and must leave as often.
class Lock {
public:
    virtual ~Lock() = default;
    virtual void Enter() = 0;
    virtual bool TryEnter() = 0;
    virtual void Leave() = 0;
};

// A thread that starts suspended: its body runs only after the first Wake.
// The level of Thread::SetPriority that keeps a device fed ahead of everything else.
constexpr int kThreadPriorityTimeCritical = 4;

class Thread {
public:
    virtual ~Thread() = default;
    // True when the thread was suspended (in SuspendSelf, or freshly started) and now runs.
    virtual bool Wake() = 0;
    // Priority levels 0 lowest, 1 below normal, 2 normal, 3 highest, 4 time-critical (the
    // sound threads); others are ignored.
    virtual void SetPriority(int level) = 0;
    virtual uint32_t Id() const = 0;
    // Waits until the body has returned.
    virtual void Join() = 0;
};

// An event object that threads wait on. A manual-reset event stays signalled until Reset;
// an auto-reset one lets exactly one waiter through and resets itself.
class Event {
public:
    virtual ~Event() = default;
    virtual void Set() = 0;
    virtual void Reset() = 0;
    // Waits without time-out until the event is signalled.
    virtual void Wait() = 0;
    // Waits at most `ms` milliseconds (0: only looks); true when the event was signalled.
    virtual bool WaitMs(uint32_t ms) = 0;
};

class ThreadService {
public:
    using Body = void (*)(void* user);
    virtual ~ThreadService() = default;
    virtual std::unique_ptr<Lock> CreateLock() = 0;
    // Null when the system cannot create the thread.
    virtual std::unique_ptr<Thread> Spawn(Body body, void* user) = 0;
    // Suspends the calling thread (one spawned by Spawn) until its Wake.
    virtual void SuspendSelf() = 0;
    virtual uint32_t CurrentThreadId() = 0;
    // Created unsignalled; null when the system cannot create it. (Not "CreateEvent":
    // windows.h makes that name a macro.)
    virtual std::unique_ptr<Event> NewEvent(bool manualReset) = 0;
};

}  // namespace Platform
