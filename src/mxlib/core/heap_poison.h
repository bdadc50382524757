#pragma once
// Address-sanitizer builds: the heap's own memory (free space, tags, guards, the slack
// after each block) is poisoned, and only the bytes handed out are addressable, so an
// overrun or a use after free of a heap block is reported. The heap's own code reads and
// writes its poisoned records without instrumentation (MX_HEAP_RAW); bulk fills of them go
// through HeapOpen/HeapClose. Elsewhere all of this compiles to nothing.
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define MX_HEAP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MX_HEAP_ASAN 1
#endif
#endif

#ifdef MX_HEAP_ASAN
#include <sanitizer/asan_interface.h>
#define MX_HEAP_RAW __attribute__((no_sanitize_address))
#else
#define MX_HEAP_RAW
#endif

namespace MxLib::heap_poison {

inline constexpr bool kActive =
#ifdef MX_HEAP_ASAN
    true;
#else
    false;
#endif

// Makes bytes addressable (handed out, or about to be written in bulk by the heap).
inline void HeapOpen(const void* address, size_t bytes) {
#ifdef MX_HEAP_ASAN
    ASAN_UNPOISON_MEMORY_REGION(address, bytes);
#else
    (void)address;
    (void)bytes;
#endif
}

// Makes bytes unaddressable again (the heap's own, or given back).
inline void HeapClose(const void* address, size_t bytes) {
#ifdef MX_HEAP_ASAN
    ASAN_POISON_MEMORY_REGION(address, bytes);
#else
    (void)address;
    (void)bytes;
#endif
}

}  // namespace MxLib::heap_poison

namespace MxLib::heap_poison {

// Bulk access to the heap's own poisoned bytes from uninstrumented code: the C library's
// routines are checked by the sanitizer whoever calls them, so these loop in that build.
MX_HEAP_RAW inline void RawFill(void* to, unsigned char value, size_t bytes) {
    if constexpr (kActive) {
        auto* p = static_cast<volatile unsigned char*>(to);
        for (size_t i = 0; i < bytes; ++i) p[i] = value;
    } else {
        __builtin_memset(to, value, bytes);
    }
}

MX_HEAP_RAW inline void RawCopy(void* to, const void* from, size_t bytes) {
    if constexpr (kActive) {
        auto* p = static_cast<volatile unsigned char*>(to);
        const auto* q = static_cast<const volatile unsigned char*>(from);
        for (size_t i = 0; i < bytes; ++i) p[i] = q[i];
    } else {
        __builtin_memcpy(to, from, bytes);
    }
}

MX_HEAP_RAW inline bool RawAllEqual(const void* at, unsigned char value, size_t bytes) {
    const auto* p = static_cast<const volatile unsigned char*>(at);
    unsigned char diff = 0;
    for (size_t i = 0; i < bytes; ++i) diff = static_cast<unsigned char>(diff | (p[i] ^ value));
    return diff == 0;
}

}  // namespace MxLib::heap_poison
