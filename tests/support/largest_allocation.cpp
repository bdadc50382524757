#include "support/largest_allocation.h"

#if defined(__SANITIZE_ADDRESS__)
#define TARQ_ALLOCATIONS_SEEN 1
// The sanitizer's own interface; GCC ships no header for it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*allocated)(const volatile void*, size_t),
                                                         void (*freed)(const volatile void*));
#else
#define TARQ_ALLOCATIONS_SEEN 0
#endif

namespace TestSupport {

namespace {

// Only the watching thread's blocks count: other threads of the program allocate meanwhile.
thread_local size_t* g_largest = nullptr;

#if TARQ_ALLOCATIONS_SEEN
void OnAllocate(const volatile void*, size_t bytes) {
    if (g_largest && bytes > *g_largest) *g_largest = bytes;
}
void OnFree(const volatile void*) {}

bool Installed() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnAllocate, OnFree) != 0;
    return installed;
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

}  // namespace TestSupport
