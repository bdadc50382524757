#pragma once
// The system's memory pages, refusing every reservation from a size on: a test reaches the
// branch taken when a large allocation cannot be had while small ones still succeed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mxlib/core/memory.h"
#include "platform/memory_pages.h"
#include "platform/services.h"

namespace TestSupport {

class PagesRefusingLarge final : public Platform::MemoryPageService {
public:
    PagesRefusingLarge(Platform::MemoryPageService& inner, size_t limit) : inner_(inner), limit_(limit) {}
    size_t PageSize() override { return inner_.PageSize(); }
    void* Reserve(size_t bytes) override { return bytes >= limit_ ? nullptr : inner_.Reserve(bytes); }
    bool Commit(void* address, size_t bytes) override { return inner_.Commit(address, bytes); }
    bool Decommit(void* address, size_t bytes) override { return inner_.Decommit(address, bytes); }
    bool Release(void* address, size_t bytes) override { return inner_.Release(address, bytes); }

private:
    Platform::MemoryPageService& inner_;
    size_t limit_;
};

// The layer's heaps with no room left: no new pages, and every free block of `smallest` bytes
// or more taken (16: all; above kMemSmallHeapLimit: the large heap's alone), so that the next
// allocation of that size fails; all given back, with the pages, when it goes. Each
// allocation that fails logs the heap's dump, so the test keeps a log of its own.
class LayerHeapFilled {
public:
    explicit LayerHeapFilled(uint32_t smallest = 16) : was_(Platform::Installed()), pages_(*was_.pages, 0) {
        MxLib::MemInit();  // the heaps' first blocks, while pages can still be had
        Platform::Services refusing = was_;
        refusing.pages = &pages_;
        Platform::Install(refusing);
        // Large-heap sizes first, then the small heap's down to its smallest block.
        for (uint32_t size :
             {4u << 20, 256u << 10, MxLib::kMemSmallHeapLimit + 1, MxLib::kMemSmallHeapLimit, 4096u, 256u, 16u})
            if (size >= smallest)
                for (void* p; (p = MX_ALLOC(size)) != nullptr;) held_.push_back(p);
    }
    ~LayerHeapFilled() {
        for (void* p : held_) MX_FREE(p);
        Platform::Install(was_);
    }
    LayerHeapFilled(const LayerHeapFilled&) = delete;
    LayerHeapFilled& operator=(const LayerHeapFilled&) = delete;

private:
    Platform::Services was_;
    PagesRefusingLarge pages_;
    std::vector<void*> held_;
};

}  // namespace TestSupport
