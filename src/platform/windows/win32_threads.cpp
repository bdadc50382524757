/*
 * Gives the platform layer its locks, threads and events on top of the system calls reached
 * through WinApi(). A thread is created suspended, with a heap-held StartInfo carrying the body
 * and its argument, so the body runs only after the first Wake. Win32Thread owns both the handle
 * and that StartInfo, which must outlive the running thread because Entry reads it. Destroying a
 * thread that has not finished resumes it in case it is still suspended, then waits for it to end
 * before closing the handle. Locks wrap a critical section and events wrap an unnamed system
 * event, each released with its object.
 */
#include <memory>
#include <new>

#include "platform/windows/native.h"
#include "platform/windows/win_api_table.h"

namespace Platform::Native {

namespace {

// A critical section, set up at construction and deleted at destruction, so it must not be held
// when the object goes.
class Win32Lock final : public Lock {
public:
    Win32Lock() { WinApi().InitializeCriticalSection(&section_); }
    ~Win32Lock() override { WinApi().DeleteCriticalSection(&section_); }
    void Enter() override { WinApi().EnterCriticalSection(&section_); }
    bool TryEnter() override { return TryEnterCriticalSection(&section_) != 0; }
    void Leave() override { WinApi().LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};

// What Entry needs on the new thread; the Win32Thread keeps it, so its address stays valid for the
// thread's whole run.
struct StartInfo {
    ThreadService::Body body;
    void* user;
};

// Runs the body with its user pointer on the new thread; the thread's exit code is always 0.
DWORD WINAPI Entry(void* parameter) {
    auto* start = static_cast<StartInfo*>(parameter);
    start->body(start->user);
    return 0;
}

class Win32Thread final : public Thread {
public:
    // Takes ownership of the start block; no thread exists until Start.
    explicit Win32Thread(std::unique_ptr<StartInfo> start) : start_(std::move(start)) {}
    // Creates the thread, suspended; false when the system cannot.
    bool Start() {
        // Stack size 0 takes the process default; the system writes the id into id_ for Id().
        handle_ = WinApi().CreateThread(nullptr, 0, &Entry, start_.get(), CREATE_SUSPENDED, &id_);
        return handle_ != nullptr;
    }
    ~Win32Thread() override {
        if (handle_ == nullptr) return;
        // A thread still waiting for its first wake is let go so it can finish.
        if (WinApi().WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT) {
            Wake();
            // Waits without limit: a body that never returns blocks the destructor here.
            WinApi().WaitForSingleObject(handle_, INFINITE);
        }
        WinApi().CloseHandle(handle_);
    }
    bool Wake() override {
        // ResumeThread returns the previous suspend count, or -1 on failure.
        const DWORD previous = WinApi().ResumeThread(handle_);
        // True only when the thread was suspended: the first Wake after Start sees count 1 and
        // returns true, a Wake on a running thread sees 0 and returns false.
        return previous != DWORD(-1) && previous > 0;
    }
    void SetPriority(int level) override {
        static const int kPriorities[] = {THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
                                          THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_TIME_CRITICAL};
        static_assert(sizeof(kPriorities) / sizeof(kPriorities[0]) == kThreadPriorityTimeCritical + 1);
        // Levels outside 0 to kThreadPriorityTimeCritical are ignored; level 2 maps to normal
        // priority.
        if (level >= 0 && level <= kThreadPriorityTimeCritical) WinApi().SetThreadPriority(handle_, kPriorities[level]);
    }
    uint32_t Id() const override { return id_; }
    // The handle stays open after the join; only the destructor closes it.
    void Join() override { WinApi().WaitForSingleObject(handle_, INFINITE); }

private:
    HANDLE handle_ = nullptr;
    DWORD id_ = 0;
    std::unique_ptr<StartInfo> start_;
};

}  // namespace

std::unique_ptr<Lock> Win32Threads::CreateLock() {
    return std::make_unique<Win32Lock>();
}

std::unique_ptr<Thread> Win32Threads::Spawn(Body body, void* user) {
    // The memory comes before the thread: a thread made and then dropped for want of it would
    // stay suspended for good.
    std::unique_ptr<Win32Thread> thread;
    try {
        thread = std::make_unique<Win32Thread>(std::make_unique<StartInfo>(StartInfo{body, user}));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // With handle_ still null the dropped object's destructor does nothing.
    if (!thread->Start()) return nullptr;
    return thread;
}

void Win32Threads::SuspendSelf() {
    auto& api = WinApi();
    // The pseudo-handle stands for the calling thread, which stays suspended until something
    // resumes it.
    api.SuspendThread(api.GetCurrentThread());
}

uint32_t Win32Threads::CurrentThreadId() {
    return WinApi().GetCurrentThreadId();
}

}  // namespace Platform::Native

namespace Platform::Native {

namespace {

// Owns the event handle and closes it on destruction.
class Win32Event final : public Event {
public:
    explicit Win32Event(HANDLE handle) : handle_(handle) {}
    ~Win32Event() override { WinApi().CloseHandle(handle_); }
    void Set() override { WinApi().SetEvent(handle_); }
    void Reset() override { WinApi().ResetEvent(handle_); }
    void Wait() override { WinApi().WaitForSingleObject(handle_, INFINITE); }
    // True only when signalled within `ms`; a time-out or a failed wait gives false.
    bool WaitMs(uint32_t ms) override { return WinApi().WaitForSingleObject(handle_, ms) == WAIT_OBJECT_0; }

private:
    HANDLE handle_;
};

}  // namespace

std::unique_ptr<Event> Win32Threads::NewEvent(bool manualReset) {
    // Unnamed, so the narrow form the table holds is the same call.
    HANDLE handle = WinApi().CreateEventA(nullptr, manualReset ? TRUE : FALSE, FALSE, nullptr);
    if (!handle) return nullptr;
    // Callers take a null event for one that cannot be made.
    auto* event = new (std::nothrow) Win32Event(handle);
    if (!event) WinApi().CloseHandle(handle);
    return std::unique_ptr<Event>(event);
}

}  // namespace Platform::Native
