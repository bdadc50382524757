#pragma once
// Virtual-memory pages: reserve address space, then commit and release parts of it.
#include <cstddef>

namespace Platform {

class MemoryPageService {
public:
    virtual ~MemoryPageService() = default;
    virtual size_t PageSize() = 0;
    // Reserves address space without backing; null on failure.
    virtual void* Reserve(size_t bytes) = 0;
    // Makes reserved pages readable and writable, zero-filled the first time.
    virtual bool Commit(void* address, size_t bytes) = 0;
    virtual bool Decommit(void* address, size_t bytes) = 0;
    // Releases a whole reservation made by Reserve.
    virtual bool Release(void* address, size_t bytes) = 0;
};

}  // namespace Platform
