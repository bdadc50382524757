#pragma once
// Tagged memory allocation: every block of the layer records the source file and line
// of the call that made it.
#include <cstdint>

namespace MxLib {

void* MemAlloc(uint32_t size, uint32_t alignment, const char* file, int line);
void* MemAllocDefault(uint32_t size, const char* file, int line);
void* MemAllocZeroed(uint32_t size, const char* file, int line);
void* MemRealloc(void* pointer, uint32_t size, uint32_t alignment, const char* file, int line);
void* MemReallocDefault(void* pointer, uint32_t size, const char* file, int line);
int MemFree(void* pointer);
int MemDump();
int MemCheck();
int MemLogTotals();
int MemAllocCount();
uint32_t MemTotalSize();
int MemInit();
int MemFrameUpdate();
int MemTerminate();

// Requests up to this size come from the small heap, larger ones from the large heap.
constexpr uint32_t kMemSmallHeapLimit = 0x10000;
struct TAGGED_HEAP;
// The heap a live block came from (for diagnostics and tests).
TAGGED_HEAP* MemHeapOf(const void* pointer);
TAGGED_HEAP* MemSmallHeap();
TAGGED_HEAP* MemLargeHeap();

}  // namespace MxLib

// The usual entries, tagged with the caller's own file and line.
#define MX_ALLOC(size) ::MxLib::MemAllocDefault((size), __FILE__, __LINE__)
#define MX_ALLOC_ZEROED(size) ::MxLib::MemAllocZeroed((size), __FILE__, __LINE__)
#define MX_REALLOC(pointer, size) ::MxLib::MemReallocDefault((pointer), (size), __FILE__, __LINE__)
#define MX_FREE(pointer) ::MxLib::MemFree(pointer)
