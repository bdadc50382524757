#pragma once
// The layer's heaps with no room left and the system refusing the pages of the next allocation
// alone: that allocation fails, the ones after it get new pages, as when memory comes back
// between two tries of the same work. Each allocation that fails logs the heap's dump, so the
// test keeps a log of its own.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mxlib/core/memory.h"
#include "platform/memory_pages.h"
#include "platform/services.h"

namespace DeviceHeapOnce {

// A heap that finds no pages for a request asks again for less (its growth unit halved, down to
// a floor), so one allocation makes a run of ever smaller reservations; a later allocation
// starts again from the whole unit. The run is refused whole: refusing its first reservation
// alone lets the heap's smaller try succeed and the allocation with it.
class PagesRefusingOnce final : public Platform::MemoryPageService {
public:
    explicit PagesRefusingOnce(Platform::MemoryPageService& inner) : inner_(inner) {}
    size_t PageSize() override { return inner_.PageSize(); }
    void* Reserve(size_t bytes) override {
        if (refuseAll_) return nullptr;
        if (armed_ || (lastRefused_ != 0 && bytes < lastRefused_)) {
            if (armed_) ++refusedAllocations_;
            armed_ = false;
            lastRefused_ = bytes;
            return nullptr;
        }
        lastRefused_ = 0;  // a try not smaller than the last: another allocation, served
        return inner_.Reserve(bytes);
    }
    bool Commit(void* address, size_t bytes) override { return inner_.Commit(address, bytes); }
    bool Decommit(void* address, size_t bytes) override { return inner_.Decommit(address, bytes); }
    bool Release(void* address, size_t bytes) override { return inner_.Release(address, bytes); }

    // From now on the reservations of one allocation are refused, then every one is served.
    void RefuseOnce() { refuseAll_ = false, armed_ = true; }
    int RefusedAllocations() const { return refusedAllocations_; }

private:
    Platform::MemoryPageService& inner_;
    bool refuseAll_ = true, armed_ = false;
    size_t lastRefused_ = 0;
    int refusedAllocations_ = 0;
};

class HeapFullOnce {
public:
    HeapFullOnce() : was_(Platform::Installed()), pages_(*was_.pages) {
        MxLib::MemInit();
        Platform::Services refusing = was_;
        refusing.pages = &pages_;
        Platform::Install(refusing);
        // Large-heap sizes first, then the small heap's down to its smallest block.
        for (uint32_t size :
             {4u << 20, 256u << 10, MxLib::kMemSmallHeapLimit + 1, MxLib::kMemSmallHeapLimit, 4096u, 256u, 16u})
            for (void* p; (p = MX_ALLOC(size)) != nullptr;) held_.push_back(p);
        pages_.RefuseOnce();
    }
    ~HeapFullOnce() {
        for (void* p : held_) MX_FREE(p);
        Platform::Install(was_);
    }
    HeapFullOnce(const HeapFullOnce&) = delete;
    HeapFullOnce& operator=(const HeapFullOnce&) = delete;

    // 1 once an allocation was refused, 0 while the refusal waits.
    int Refused() const { return pages_.RefusedAllocations(); }

private:
    Platform::Services was_;
    PagesRefusingOnce pages_;
    std::vector<void*> held_;
};

}  // namespace DeviceHeapOnce
