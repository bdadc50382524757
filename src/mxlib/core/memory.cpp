// Interim allocation over the C library until the layer's own heap takes its place;
// keeps the size in front of the block so MemRealloc can copy.
#include "mxlib/core/memory.h"

#include <cstdlib>
#include <cstring>

namespace MxLib {

namespace {
constexpr size_t kHeader = 16;
}

void* MemAlloc(uint32_t size, uint32_t, const char*, int) {
    auto* block = static_cast<unsigned char*>(std::malloc(size_t(size) + kHeader));
    if (!block) return nullptr;
    std::memcpy(block, &size, sizeof size);
    return block + kHeader;
}

void* MemAllocDefault(uint32_t size, const char* file, int line) { return MemAlloc(size, 0, file, line); }

void* MemAllocZeroed(uint32_t size, const char* file, int line) {
    void* p = MemAllocDefault(size, file, line);
    if (p) std::memset(p, 0, size);
    return p;
}

void* MemRealloc(void* pointer, uint32_t size, uint32_t alignment, const char* file, int line) {
    void* fresh = MemAlloc(size, alignment, file, line);
    if (!fresh || !pointer) return fresh;
    uint32_t old;
    std::memcpy(&old, static_cast<unsigned char*>(pointer) - kHeader, sizeof old);
    std::memcpy(fresh, pointer, old < size ? old : size);
    MemFree(pointer);
    return fresh;
}

void* MemReallocDefault(void* pointer, uint32_t size, const char* file, int line) {
    return MemRealloc(pointer, size, 0, file, line);
}

int MemFree(void* pointer) {
    if (pointer) std::free(static_cast<unsigned char*>(pointer) - kHeader);
    return 0;
}

}  // namespace MxLib
