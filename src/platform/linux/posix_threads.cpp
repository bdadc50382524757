#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "platform/linux/native.h"

namespace Platform::Native {

namespace {

class PosixLock final : public Lock {
public:
    void Enter() override { mutex_.lock(); }
    bool TryEnter() override { return mutex_.try_lock(); }
    void Leave() override { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

// Suspension is a flag under a mutex: a thread waits while it is set, Wake clears it.
struct ThreadState {
    std::mutex mutex;
    std::condition_variable resumed;
    bool suspended = true;  // a new thread waits for its first Wake
    ThreadService::Body body = nullptr;
    void* user = nullptr;
    uint32_t id = 0;
    std::mutex idMutex;
    std::condition_variable idKnown;
};

thread_local ThreadState* t_self = nullptr;

void WaitWhileSuspended(ThreadState& state) {
    std::unique_lock lock(state.mutex);
    state.resumed.wait(lock, [&] { return !state.suspended; });
}

class PosixThread final : public Thread {
public:
    PosixThread(ThreadService::Body body, void* user) : state_(std::make_unique<ThreadState>()) {
        state_->body = body;
        state_->user = user;
        ThreadState* state = state_.get();
        thread_ = std::thread([state] {
            {
                std::lock_guard lock(state->idMutex);
                state->id = uint32_t(::gettid());
            }
            state->idKnown.notify_all();
            t_self = state;
            WaitWhileSuspended(*state);
            state->body(state->user);
        });
        std::unique_lock lock(state->idMutex);
        state->idKnown.wait(lock, [&] { return state->id != 0; });
    }
    ~PosixThread() override {
        if (thread_.joinable()) {
            // A thread still waiting for its first wake is let go so it can finish.
            Wake();
            thread_.join();
        }
    }
    bool Wake() override {
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->suspended) return false;
            state_->suspended = false;
        }
        state_->resumed.notify_all();
        return true;
    }
    void SetPriority(int) override {
        // Raising priorities needs privileges on Linux; all threads keep the default.
    }
    uint32_t Id() const override { return state_->id; }
    void Join() override {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::unique_ptr<ThreadState> state_;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<Lock> PosixThreads::CreateLock() {
    return std::make_unique<PosixLock>();
}

std::unique_ptr<Thread> PosixThreads::Spawn(Body body, void* user) {
    try {
        return std::make_unique<PosixThread>(body, user);
    } catch (const std::system_error&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void PosixThreads::SuspendSelf() {
    ThreadState* self = t_self;
    if (!self) return;  // only threads made by Spawn can be woken again
    {
        std::lock_guard lock(self->mutex);
        self->suspended = true;
    }
    WaitWhileSuspended(*self);
}

uint32_t PosixThreads::CurrentThreadId() {
    // A thread's id never changes; asking the kernel each time made every pump step pay a system call.
    thread_local const uint32_t id = uint32_t(::gettid());
    return id;
}

}  // namespace Platform::Native

namespace Platform::Native {

namespace {

class PosixEvent final : public Event {
public:
    explicit PosixEvent(bool manualReset) : manualReset_(manualReset) {}
    void Set() override {
        {
            std::lock_guard lock(mutex_);
            signalled_ = true;
        }
        if (manualReset_)
            changed_.notify_all();
        else
            changed_.notify_one();
    }
    void Reset() override {
        std::lock_guard lock(mutex_);
        signalled_ = false;
    }
    void Wait() override {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return signalled_; });
        if (!manualReset_) signalled_ = false;
    }
    bool WaitMs(uint32_t ms) override {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return signalled_; })) return false;
        if (!manualReset_) signalled_ = false;
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_ = false;
    const bool manualReset_;
};

}  // namespace

std::unique_ptr<Event> PosixThreads::NewEvent(bool manualReset) {
    // Callers take a null event for one that cannot be made.
    return std::unique_ptr<Event>(new (std::nothrow) PosixEvent(manualReset));
}

}  // namespace Platform::Native
