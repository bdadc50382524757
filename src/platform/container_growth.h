#pragma once
// Growth of a standard container whose size comes from outside (a file, a download, a save,
// a font size): memory that cannot be had is a failure the caller reports, never an exception
// that ends the program. The layer takes these under its own names.
#include <cstddef>
#include <new>
#include <stdexcept>

namespace Platform {

// Requests above this many bytes fail as memory that cannot be had. The program never
// lowers it; tests do, since a sanitized allocator ends the process instead of failing.
size_t& ContainerGrowthLimit();

// Resizes `c` to `n` elements, new ones value-initialized; false, with `c` as it was, when
// the memory cannot be had.
template <class C>
bool TryResize(C& c, size_t n) noexcept {
    if (n > c.size() && (n > ContainerGrowthLimit() / sizeof(typename C::value_type))) return false;
    try {
        c.resize(n);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

// Appends [first, last) to `c`; false, with `c` as it was, when the memory cannot be had.
template <class C, class It>
bool TryAppend(C& c, It first, It last) noexcept {
    const size_t n = size_t(last - first);
    if (c.size() + n > ContainerGrowthLimit() / sizeof(typename C::value_type)) return false;
    try {
        c.insert(c.end(), first, last);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

// Makes room for `n` elements; false, with `c` as it was, when the memory cannot be had.
template <class C>
bool TryReserve(C& c, size_t n) noexcept {
    if (n > c.capacity() && n > ContainerGrowthLimit() / sizeof(typename C::value_type)) return false;
    try {
        c.reserve(n);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

// Runs `grow`, which asks for about `bytes` bytes in all; false when they cannot be had. For
// growth the other forms do not cover: `grow` must leave its containers whole when it throws.
template <class F>
bool TryGrow(size_t bytes, F&& grow) noexcept {
    if (bytes > ContainerGrowthLimit()) return false;
    try {
        grow();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

}  // namespace Platform
