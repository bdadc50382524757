#include "support/largest_allocation.h"

#if defined(__SANITIZE_ADDRESS__)
#define TARQ_ALLOCATIONS_SEEN 1
// The sanitizer's own interface; GCC ships no header for it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*allocated)(const volatile void*, size_t),
                                                         void (*freed)(const volatile void*));
#elif defined(_WIN32)
// Without the sanitizer the Windows test programs see the blocks of operator new, which every
// standard container takes its memory from.
#define TARQ_ALLOCATIONS_SEEN 1
#include <cstdlib>
#include <new>
#else
#define TARQ_ALLOCATIONS_SEEN 0
#endif

namespace TestSupport {

namespace {

// Only the watching thread's blocks count: other threads of the program allocate meanwhile.
thread_local size_t* g_largest = nullptr;
// Blocks above this fail on the guarding thread.
thread_local size_t g_refusedAbove = size_t(-1);

#if TARQ_ALLOCATIONS_SEEN
void OnAllocate(const volatile void*, size_t bytes) {
    if (g_largest && bytes > *g_largest) *g_largest = bytes;
}
#if defined(__SANITIZE_ADDRESS__)
void OnFree(const volatile void*) {}

bool Installed() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnAllocate, OnFree) != 0;
    return installed;
}
#else
bool Installed() {
    return true;
}
#endif
#endif

#if TARQ_ALLOCATIONS_SEEN && !defined(__SANITIZE_ADDRESS__)
// Seen, then taken as the library's own operator new takes it (the other forms come here).
void* NewSeen(std::size_t bytes) {
    if (bytes > g_refusedAbove) throw std::bad_alloc();
    OnAllocate(nullptr, bytes);
    for (;;) {
        if (void* block = std::malloc(bytes ? bytes : 1)) return block;
        const std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}
#endif

}  // namespace

bool LargestAllocationWatch::Sees() {
#if TARQ_ALLOCATIONS_SEEN
    return Installed();
#else
    return false;
#endif
}

LargestAllocationWatch::LargestAllocationWatch() : outer_(g_largest) {
    Sees();
    g_largest = &largest_;
}

LargestAllocationWatch::~LargestAllocationWatch() {
    g_largest = outer_;
}

bool AllocationsRefusedAbove::Refuses() {
#if TARQ_ALLOCATIONS_SEEN && !defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

AllocationsRefusedAbove::AllocationsRefusedAbove(size_t bytes) : outer_(g_refusedAbove) {
    g_refusedAbove = bytes;
}

AllocationsRefusedAbove::~AllocationsRefusedAbove() {
    g_refusedAbove = outer_;
}

}  // namespace TestSupport

#if TARQ_ALLOCATIONS_SEEN && !defined(__SANITIZE_ADDRESS__)
void* operator new(std::size_t bytes) {
    return TestSupport::NewSeen(bytes);
}
#endif
