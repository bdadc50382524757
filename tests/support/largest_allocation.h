#pragma once
// The largest single block the calling thread takes from the allocator while a watch lives,
// seen through the address sanitizer's allocation hooks, or on Windows through operator new. A
// container that bypasses the growth limit shows here, where nothing else would tell it from
// one that honours it.
#include <cstddef>

namespace TestSupport {

class LargestAllocationWatch {
public:
    LargestAllocationWatch();
    ~LargestAllocationWatch();
    LargestAllocationWatch(const LargestAllocationWatch&) = delete;
    LargestAllocationWatch& operator=(const LargestAllocationWatch&) = delete;

    // False in builds without the sanitizer: Largest() then stays 0.
    static bool Sees();
    size_t Largest() const { return largest_; }

private:
    size_t largest_ = 0;
    size_t* outer_;
};

// While a guard lives, blocks above `bytes` that the calling thread asks of operator new fail
// with std::bad_alloc, as on the 32-bit program once its address space is spent. Only where
// Refuses() (the Windows test programs); elsewhere the guard does nothing.
class AllocationsRefusedAbove {
public:
    explicit AllocationsRefusedAbove(size_t bytes);
    ~AllocationsRefusedAbove();
    AllocationsRefusedAbove(const AllocationsRefusedAbove&) = delete;
    AllocationsRefusedAbove& operator=(const AllocationsRefusedAbove&) = delete;

    static bool Refuses();

private:
    size_t outer_;
};

}  // namespace TestSupport
