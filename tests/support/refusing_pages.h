#pragma once
// The system's memory pages, refusing every reservation from a size on: a test reaches the
// branch taken when a large allocation cannot be had while small ones still succeed.
#include <cstddef>

#include "platform/memory_pages.h"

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

}  // namespace TestSupport
