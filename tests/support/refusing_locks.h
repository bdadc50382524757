#pragma once
// The system's threads with no lock to be had: a test reaches the branch a part takes when
// its lock cannot be made. Installed for the object's life.
#include <memory>

#include "platform/services.h"
#include "platform/threads.h"

namespace TestSupport {

class LocksRefused final : public Platform::ThreadService {
public:
    LocksRefused()
        : was_(Platform::Installed()), real_(was_.threads ? was_.threads : Platform::NativeServices().threads) {
        Platform::Services refusing = was_;
        refusing.threads = this;
        Platform::Install(refusing);
    }
    ~LocksRefused() override { Platform::Install(was_); }
    LocksRefused(const LocksRefused&) = delete;
    LocksRefused& operator=(const LocksRefused&) = delete;

    std::unique_ptr<Platform::Lock> CreateLock() override {
        ++refused_;
        return nullptr;
    }
    std::unique_ptr<Platform::Thread> Spawn(Body body, void* user) override { return real_->Spawn(body, user); }
    void SuspendSelf() override { real_->SuspendSelf(); }
    uint32_t CurrentThreadId() override { return real_->CurrentThreadId(); }
    std::unique_ptr<Platform::Event> NewEvent(bool manualReset) override { return real_->NewEvent(manualReset); }
    int Refused() const { return refused_; }

private:
    Platform::Services was_;
    Platform::ThreadService* real_;
    int refused_ = 0;
};

}  // namespace TestSupport
