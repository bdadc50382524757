#include "platform/windows/native.h"

namespace Platform::Native {

namespace {

class Win32Lock final : public Lock {
public:
    Win32Lock() { InitializeCriticalSection(&section_); }
    ~Win32Lock() override { DeleteCriticalSection(&section_); }
    void Enter() override { EnterCriticalSection(&section_); }
    bool TryEnter() override { return TryEnterCriticalSection(&section_) != 0; }
    void Leave() override { LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};

struct StartInfo {
    ThreadService::Body body;
    void* user;
};

DWORD WINAPI Entry(void* parameter) {
    auto* start = static_cast<StartInfo*>(parameter);
    start->body(start->user);
    return 0;
}

class Win32Thread final : public Thread {
public:
    Win32Thread(HANDLE handle, DWORD id, std::unique_ptr<StartInfo> start)
        : handle_(handle), id_(id), start_(std::move(start)) {}
    ~Win32Thread() override {
        // A thread still waiting for its first wake is let go so it can finish.
        if (WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT) {
            Wake();
            WaitForSingleObject(handle_, INFINITE);
        }
        CloseHandle(handle_);
    }
    bool Wake() override {
        const DWORD previous = ResumeThread(handle_);
        return previous != DWORD(-1) && previous > 0;
    }
    void SetPriority(int level) override {
        static const int kPriorities[] = {THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
                                          THREAD_PRIORITY_HIGHEST};
        if (level >= 0 && level <= 3) SetThreadPriority(handle_, kPriorities[level]);
    }
    uint32_t Id() const override { return id_; }
    void Join() override { WaitForSingleObject(handle_, INFINITE); }

private:
    HANDLE handle_;
    DWORD id_;
    std::unique_ptr<StartInfo> start_;
};

}  // namespace

std::unique_ptr<Lock> Win32Threads::CreateLock() {
    return std::make_unique<Win32Lock>();
}

std::unique_ptr<Thread> Win32Threads::Spawn(Body body, void* user) {
    auto start = std::make_unique<StartInfo>(StartInfo{body, user});
    DWORD id = 0;
    HANDLE handle = CreateThread(nullptr, 0, &Entry, start.get(), CREATE_SUSPENDED, &id);
    if (!handle) return nullptr;
    return std::make_unique<Win32Thread>(handle, id, std::move(start));
}

void Win32Threads::SuspendSelf() {
    SuspendThread(GetCurrentThread());
}

uint32_t Win32Threads::CurrentThreadId() {
    return GetCurrentThreadId();
}

}  // namespace Platform::Native

namespace Platform::Native {

namespace {

class Win32Event final : public Event {
public:
    explicit Win32Event(HANDLE handle) : handle_(handle) {}
    ~Win32Event() override { CloseHandle(handle_); }
    void Set() override { SetEvent(handle_); }
    void Reset() override { ResetEvent(handle_); }
    void Wait() override { WaitForSingleObject(handle_, INFINITE); }
    bool WaitMs(uint32_t ms) override { return WaitForSingleObject(handle_, ms) == WAIT_OBJECT_0; }

private:
    HANDLE handle_;
};

}  // namespace

std::unique_ptr<Event> Win32Threads::NewEvent(bool manualReset) {
    HANDLE handle = CreateEventW(nullptr, manualReset ? TRUE : FALSE, FALSE, nullptr);
    if (!handle) return nullptr;
    return std::make_unique<Win32Event>(handle);
}

}  // namespace Platform::Native
