/*
 * Tests the allocator front end against its own counters: MemAllocCount and MemTotalSize must
 * track every alloc, realloc and free, and MemCheck must report the heaps consistent. Blocks go to
 * a small or a large heap by size. A random run compares the counters with a model map of live
 * blocks and their fill bytes. When built with the sanitizer, death tests show that the layer's
 * poisoning reports overruns and use after free.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <thread>

#include "mxlib/core/heap.h"
#include "mxlib/core/heap_poison.h"
#include "mxlib/core/memory.h"

namespace {

using namespace MxLib;

// A size-0 request still gives a block, counted and sized as 1 byte; freeing null returns 0 and
// changes no count.
TEST(Memory, SizeZeroCountsOneByte) {
    const int count = MemAllocCount();
    const uint32_t total = MemTotalSize();
    void* p = MemAllocDefault(0, "m.cpp", 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(GetAllocSize(p, 0), 1u);
    EXPECT_EQ(MemAllocCount(), count + 1);
    EXPECT_EQ(MemTotalSize(), total + 1);
    MemFree(p);
    EXPECT_EQ(MemAllocCount(), count);
    EXPECT_EQ(MemTotalSize(), total);
    EXPECT_EQ(MemFree(nullptr), 0);
    EXPECT_EQ(MemAllocCount(), count);
}

// 0x10000 bytes still goes to the small heap; one byte more goes to the large heap.
TEST(Memory, SmallAndLargeHeapsSplitAt64K) {
    void* small = MemAllocDefault(0x10000, "m.cpp", 2);
    void* large = MemAllocDefault(0x10001, "m.cpp", 3);
    ASSERT_TRUE(small && large);
    EXPECT_EQ(MemHeapOf(small), MemSmallHeap());
    EXPECT_EQ(MemHeapOf(large), MemLargeHeap());
    MemFree(small);
    MemFree(large);
}

TEST(Memory, ZeroedAndAligned) {
    auto* p = static_cast<unsigned char*>(MemAllocZeroed(1000, "m.cpp", 4));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(std::all_of(p, p + 1000, [](unsigned char b) { return b == 0; }));
    // The second argument is the alignment: 256 here.
    void* q = MemAlloc(100, 256, "m.cpp", 5);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 256, 0u);
    MemFree(p);
    MemFree(q);
}

TEST(Memory, ReallocEdges) {
    const int count = MemAllocCount();
    const uint32_t total = MemTotalSize();
    void* p = MemRealloc(nullptr, 40, 0, "m.cpp", 6);  // behaves as MemAlloc
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(MemTotalSize(), total + 40);
    std::memset(p, 0x3C, 40);
    // A size of 0 is refused with null, and the old block stays live, sized at 40 and still
    // counted.
    EXPECT_EQ(MemRealloc(p, 0, 0, "m.cpp", 7), nullptr);  // refused, block kept and counted
    EXPECT_EQ(GetAllocSize(p, 0), 40u);
    EXPECT_EQ(MemAllocCount(), count + 1);
    // 100000 bytes is past the 64K split. Byte 39, the last of the old contents, must survive the
    // move.
    void* q = MemReallocDefault(p, 100000, "m.cpp", 8);  // moves to the large heap's size range
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(q)[39], 0x3C);
    EXPECT_EQ(MemTotalSize(), total + 100000);
    EXPECT_EQ(MemAllocCount(), count + 1);
    MemFree(q);
    EXPECT_EQ(MemTotalSize(), total);
    EXPECT_EQ(MemCheck(), 0);
}

// If MemCheck left its lock held, the other thread's allocation would block and the join would
// never return.
TEST(Memory, CheckLeavesTheLockFree) {
    EXPECT_EQ(MemCheck(), 0);
    std::thread other([] {
        void* p = MX_ALLOC(10);
        MX_FREE(p);
    });
    other.join();
}

TEST(Memory, RandomRunThroughTheFrontEnd) {
    // A fixed seed makes the 3000 steps the same on every run.
    std::mt19937 rng(11);
    std::map<void*, std::pair<uint32_t, unsigned char>> live;
    const int count = MemAllocCount();
    const uint32_t total = MemTotalSize();
    uint64_t modelTotal = total;
    for (int step = 0; step < 3000; ++step) {
        const uint32_t action = rng() % 10;
        // One size in 20 ranges up to 300000 bytes, reaching the large heap; the rest stay under
        // 2001.
        const uint32_t size = rng() % 20 == 0 ? 1 + rng() % 300000 : 1 + rng() % 2000;
        // Actions 0 to 4 allocate, 5 and 6 reallocate, and 7 to 9 free; an empty map forces an
        // allocation.
        if (live.empty() || action < 5) {
            void* p = MX_ALLOC(size);
            ASSERT_NE(p, nullptr);
            const unsigned char fill = uint8_t(rng());
            std::memset(p, fill, size);
            live[p] = {size, fill};
            modelTotal += size;
        } else if (action < 7) {
            auto it = std::next(live.begin(), long(rng() % live.size()));
            auto [oldSize, fill] = it->second;
            void* p = MX_REALLOC(it->first, size);
            ASSERT_NE(p, nullptr);
            // The last byte both sizes share must still hold the old fill.
            ASSERT_EQ(static_cast<unsigned char*>(p)[std::min(oldSize, size) - 1], fill);
            live.erase(it);
            // Refilling the whole new size keeps the final last-byte check valid after a grow.
            std::memset(p, fill, size);
            live[p] = {size, fill};
            modelTotal = modelTotal - oldSize + size;
        } else {
            auto it = std::next(live.begin(), long(rng() % live.size()));
            MX_FREE(it->first);
            modelTotal -= it->second.first;
            live.erase(it);
        }
        ASSERT_EQ(MemTotalSize(), modelTotal);
        ASSERT_EQ(MemAllocCount(), count + int(live.size()));
        ASSERT_EQ(MemCheck(), 0) << "step " << step;
    }
    for (auto& [p, l] : live) {
        const auto* bytes = static_cast<unsigned char*>(p);
        ASSERT_EQ(bytes[l.first - 1], l.second);
        MX_FREE(p);
    }
    EXPECT_EQ(MemTotalSize(), total);
    EXPECT_EQ(MemAllocCount(), count);
}

#ifdef MX_HEAP_ASAN
// The sanitizer sees the layer's blocks: a byte past either end of a block, and a block
// after it was freed, are reported like the C library's, in the small and the large heap.
TEST(MemoryDeathTest, OverrunsAndUseAfterFreeAreReported) {
    enum Misuse { kWriteAfterEnd, kReadAfterEnd, kReadBeforeStart, kReadAfterFree, kWriteAfterFree };
    const struct {
        uint32_t size;
        Misuse misuse;
    } cases[] = {{13, kWriteAfterEnd},   {13, kReadAfterEnd},      {16, kReadAfterEnd}, {0x10001, kWriteAfterEnd},
                 {40, kReadBeforeStart}, {13, kReadAfterFree},     {0x10001, kWriteAfterFree}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " " << int(c.misuse));
        // A second live block of the same size keeps the heap's memory mapped, so a freed block is
        // still mapped and the access is caught as poison.
        void* keep = MX_ALLOC(c.size);  // keeps the heap's memory mapped after the free
        // volatile keeps the compiler from dropping the bad accesses.
        auto* p = static_cast<volatile unsigned char*>(MX_ALLOC(c.size));
        ASSERT_TRUE(keep && p);
        p[0] = 1;
        p[c.size - 1] = 2;
        EXPECT_EQ(p[0] + p[c.size - 1], 3);  // every byte handed out is usable
        if (c.misuse == kReadAfterFree || c.misuse == kWriteAfterFree) MX_FREE(const_cast<unsigned char*>(p));
        const auto misuse = [&] {
            switch (c.misuse) {
            case kWriteAfterEnd: p[c.size] = 3; break;
            case kReadAfterEnd: (void)p[c.size]; break;
            case kReadBeforeStart: (void)p[-1]; break;
            case kReadAfterFree: (void)p[0]; break;
            case kWriteAfterFree: p[c.size - 1] = 4; break;
            }
        };
        // The expected report names poisoned memory, which shows the layer marks these bytes
        // itself.
        EXPECT_DEATH(misuse(), "AddressSanitizer: use-after-poison");
        // The freed cases were already released above, so only the others are freed here.
        if (c.misuse != kReadAfterFree && c.misuse != kWriteAfterFree) MX_FREE(const_cast<unsigned char*>(p));
        MX_FREE(keep);
    }
}
#endif

}  // namespace
