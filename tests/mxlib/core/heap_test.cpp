/*
 * Tests the tagged heap, which precedes each allocation with a MemTag holding its size, user size,
 * id, file, line and flags, and keeps a guard at the span's end. Placement uses TLSF or first-fit
 * over blocks that come from a given buffer or grow through page callbacks. The fixture sends
 * faults to g_faults instead of ending the process, and wraps the page allocator to record each
 * growth request and the number of live regions. Tags and block records are poisoned in sanitizer
 * builds, so the tests read and edit them only through Peek, PeekBlock and Poke. Random runs check
 * the heap against a map model after every step, with tags kept either inside the arena or in
 * separate arrays.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "mxlib/core/heap.h"
#include "mxlib/core/heap_poison.h"
#include "mxlib/core/system_services.h"
#include "platform/headless.h"
#include "support/layer_folder.h"

namespace {

using namespace MxLib;

// The record layouts of the 32-bit build; the 32-bit build checks them
// while compiling.
static_assert(sizeof(void*) != 4 || sizeof(MemTag) == 72);
static_assert(sizeof(void*) != 4 || kHeapUserOffset == 92);
static_assert(sizeof(void*) != 4 || kHeapTagOverhead == 144);
static_assert(sizeof(void*) != 4 || kHeapMinBlock == 224);

TEST(HeapLayout, PinnedFiguresOn32BitBuilds) {
    if constexpr (sizeof(void*) == 4) {
        EXPECT_EQ(kMemTagBytes, 72u);
        EXPECT_EQ(kHeapUserOffset, 92u);
        EXPECT_EQ(kHeapTagOverhead, 144u);
        EXPECT_EQ(kHeapTopOverhead, 108u);
        EXPECT_EQ(kHeapMemInfoSpan, 80u);
        EXPECT_EQ(kHeapMinBlock, 224u);
    } else {
        // The 72-byte tag of 32-bit builds is pinned above; wider tags keep 16-byte steps.
        EXPECT_EQ(kMemTagBytes % 16, 0u);
    }
    // Size sits at byte 32 of the tag on every build, not only on 32-bit ones.
    EXPECT_EQ(offsetof(MemTag, Size), 32u);
}

// Tags and guards are poisoned in sanitizer builds; the tests read and write them through
// copies made without instrumentation.
MemTag Peek(const MemTag* tag) {
    MemTag copy;
    heap_poison::RawCopy(&copy, tag, sizeof copy);
    return copy;
}
HeapMemInfo PeekBlock(const HeapMemInfo* block) {
    HeapMemInfo copy;
    heap_poison::RawCopy(&copy, block, sizeof copy);
    return copy;
}
template <typename Edit>
void Poke(MemTag* tag, Edit edit) {
    // Reads the whole tag, lets edit change the copy, then writes it back in one raw copy, so only
    // the edited fields change.
    MemTag copy = Peek(tag);
    edit(copy);
    heap_poison::RawCopy(tag, &copy, sizeof copy);
}

// Faults are recorded instead of ending the test program.
std::vector<std::u16string> g_faults;
// Keeps each message so tests can count faults and search their text.
void RecordFault(const char16_t* message) {
    g_faults.emplace_back(message);
}

// Shared with the page callbacks through their data pointer. It records every size requested and
// the count of regions not yet freed.
struct PageRecorder {
    std::vector<uint32_t> requests;
    int live = 0;
};

int RecordingAlloc(void* data, void* info, uint32_t size) {
    auto* r = static_cast<PageRecorder*>(data);
    r->requests.push_back(size);
    // Only a successful allocation counts as live, so live returns to 0 once every region has gone
    // back.
    const int result = HeapPageAlloc(nullptr, info, size);
    if (result == 0) ++r->live;
    return result;
}
void RecordingFree(void* data, void* info) {
    --static_cast<PageRecorder*>(data)->live;
    HeapPageFree(nullptr, info);
}

class HeapTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_faults.clear();
        HeapFaultHandlerSet(&RecordFault);
    }
    void TearDown() override {
        if (set_) HeapTerminate(&heap_);
        HeapFaultHandlerSet(nullptr);
    }
    void SetupAuto(uint32_t mode, uint32_t unit) {
        // Unlike SetupGiven, this heap starts with no block and grows by unit through the
        // recording callbacks.
        ASSERT_EQ(HeapSetup(&heap_, mode, 16, 1, unit, &pages_, RecordingAlloc, HeapPageAddress, HeapPageSize,
                            RecordingFree, nullptr, 0, 0, 0, nullptr, 0, nullptr),
                  0);
        set_ = true;
    }
    // A heap over a block of our own, without growth.
    void SetupGiven(uint32_t mode, uint32_t bytes) {
        // The 16 spare bytes let the start be rounded up to a 16-byte boundary while still leaving
        // the full byte count usable.
        block_.assign(bytes + 16, 0);
        auto base = reinterpret_cast<uintptr_t>(block_.data());
        void* aligned = reinterpret_cast<void*>((base + 15) & ~uintptr_t(15));
        ASSERT_EQ(HeapSetup(&heap_, mode, 16, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, aligned, bytes, 0, 0,
                            nullptr, 0, nullptr),
                  0);
        set_ = true;
    }
    // The id is stored split between IDLow and IDHigh, the high part above bit 16; this joins them
    // into one value.
    static uint32_t Id(const MemTag* t) { return uint32_t(Peek(t).IDLow) | uint32_t(Peek(t).IDHigh) << 16; }

    TAGGED_HEAP heap_{};
    PageRecorder pages_;
    std::vector<unsigned char> block_;
    // Set only after a setup succeeds, so TearDown terminates only a heap that was set up. Tests
    // that terminate by hand clear it.
    bool set_ = false;
};

TEST_F(HeapTest, FirstAllocationGrowsByItsExactRequest) {
    SetupAuto(kHeapModeTlsf, 4194304);
    void* p = HeapAllocMemory(&heap_, 100, 0, 0, "a.cpp", 10);
    ASSERT_NE(p, nullptr);
    // A single growth request covers the first allocation.
    ASSERT_EQ(pages_.requests.size(), 1u);
    EXPECT_EQ(pages_.requests[0], 5243008u);  // 4,194,304 + 1,048,576 + 112, plus 31, down to 16
    const MemTag* tag = HeapTagOf(p, 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    // The user pointer lies at least kHeapUserOffset past its tag, at the 16-byte alignment.
    EXPECT_GE(reinterpret_cast<uintptr_t>(p), reinterpret_cast<uintptr_t>(tag) + kHeapUserOffset);
    EXPECT_EQ(GetAllocSize(p, 0), 100u);
    EXPECT_EQ(HeapErrorCheck(&heap_), 0);

    // The only allocation gone, the block goes back to the system.
    FreeMemory(p, 0);
    EXPECT_EQ(pages_.live, 0);
    // With the region returned, no block is listed and neither free nor used tags remain.
    EXPECT_EQ(heap_.HeapMemList, nullptr);
    EXPECT_EQ(heap_.FreeTagNum, 0u);
    EXPECT_EQ(heap_.UseTagNum, 0u);
    EXPECT_TRUE(g_faults.empty());
}

TEST_F(HeapTest, EmptyBlockPassesTheCheck) {
    SetupGiven(kHeapModeTlsf, 4096);
    EXPECT_EQ(heap_.FreeTagNum, 1u);
    // A fresh block is one free tag spanning everything except the block record's span.
    EXPECT_EQ(heap_.TotalFreeSize, 4096u - kHeapMemInfoSpan);
    EXPECT_EQ(Peek(heap_.FirstTag).Size, PeekBlock(heap_.HeapMemList).UsableSize);
    EXPECT_EQ(HeapErrorCheck(&heap_), 0);
}

TEST_F(HeapTest, BlockBelowTheMinimumIsRefused) {
    alignas(16) static unsigned char small[512];
    // One 16-byte step below kHeapMinBlock is refused with -1, and exactly kHeapMinBlock is
    // accepted.
    EXPECT_EQ(HeapSetup(&heap_, kHeapModeTlsf, 16, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, small,
                        kHeapMinBlock - 16, 0, 0, nullptr, 0, nullptr),
              -1);
    // Terminated after the refused setup so that the second attempt starts from a fresh record.
    HeapTerminate(&heap_);
    EXPECT_EQ(HeapSetup(&heap_, kHeapModeTlsf, 16, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, small,
                        kHeapMinBlock, 0, 0, nullptr, 0, nullptr),
              0);
    set_ = true;
}

// A remainder below the overhead stays with the allocation; one of the overhead splits.
TEST_F(HeapTest, RemainderSplitThreshold) {
    // The split threshold is the tag overhead rounded up to 16; on 32-bit builds 144 is already a
    // multiple of 16.
    const uint32_t split = (kHeapTagOverhead + 15) / 16 * 16;
    if constexpr (sizeof(void*) == 4) {
        EXPECT_EQ(split, 144u);
    }
    const uint32_t userStart = (kHeapUserOffset + 15) / 16 * 16;
    for (uint32_t rem : {split - 16, split}) {
        SCOPED_TRACE(rem);
        const uint32_t usable = 1024;
        SetupGiven(kHeapModeTlsf, usable + kHeapMemInfoSpan);
        // The request leaves exactly rem bytes after the aligned user start, the user bytes and
        // the tail guard. That remainder is what the allocator must either keep or split off.
        const uint32_t t = usable - userStart - kHeapGuardBytes - rem;
        void* p = HeapAllocMemory(&heap_, t, 0, 0, "r.cpp", 1);
        ASSERT_NE(p, nullptr);
        const MemTag* tag = HeapTagOf(p, 0);
        // Sixteen bytes short of the overhead, the remainder stays inside the allocation. At the
        // overhead it becomes a free tag of its own directly after.
        if (rem < kHeapTagOverhead) {
            EXPECT_EQ(Peek(tag).Size, usable);
            EXPECT_EQ(heap_.FreeTagNum, 0u);
        } else {
            EXPECT_EQ(Peek(tag).Size, usable - rem);
            EXPECT_EQ(heap_.FreeTagNum, 1u);
            EXPECT_EQ(Peek(Peek(tag).Next).Size, rem);
        }
        EXPECT_EQ(HeapErrorCheck(&heap_), 0);
        // Each row builds its own heap, so the previous one is terminated and set_ cleared.
        HeapTerminate(&heap_);
        set_ = false;
    }
}

TEST_F(HeapTest, FreeingNeighboursMergesThem) {
    // Both freeing orders must merge: the lower block first, then the upper one, and the reverse.
    for (bool firstFirst : {true, false}) {
        SetupGiven(kHeapModeTlsf, 64 * 1024);
        void* a = HeapAllocMemory(&heap_, 100, 0, 0, "m.cpp", 1);
        void* b = HeapAllocMemory(&heap_, 200, 0, 0, "m.cpp", 2);
        void* c = HeapAllocMemory(&heap_, 300, 0, 0, "m.cpp", 3);
        ASSERT_TRUE(a && b && c);
        const uint32_t spanA = Peek(HeapTagOf(a, 0)).Size, spanB = Peek(HeapTagOf(b, 0)).Size;
        FreeMemory(firstFirst ? a : b, 0);
        FreeMemory(firstFirst ? b : a, 0);
        EXPECT_EQ(heap_.FreeTagNum, 2u);  // the merged pair, and the block's remainder after c
        const MemTag* first = heap_.FirstTag;
        EXPECT_FALSE(Peek(first).Flags & kTagUsed);
        // The first tag is free and spans both freed allocations.
        EXPECT_EQ(Peek(first).Size, spanA + spanB);
        EXPECT_EQ(HeapErrorCheck(&heap_), 0);
        HeapTerminate(&heap_);
        set_ = false;
    }
}

// A freed block between used ones is taken whole by the next request that fits it
// exactly, before any larger free span is split; one of another class leaves it alone.
TEST_F(HeapTest, AFreedBlockIsReusedWholeByARequestOfItsSize) {
    SetupGiven(kHeapModeTlsf, 256 * 1024);
    // Sizes from several size classes, so the exact reuse is checked in each.
    for (uint32_t size : {1u, 24u, 200u, 4000u}) {
        SCOPED_TRACE(size);
        void* a = HeapAllocMemory(&heap_, size, 0, 0, "x.cpp", 1);
        void* b = HeapAllocMemory(&heap_, 16, 0, 0, "x.cpp", 2);
        ASSERT_TRUE(a && b);
        const uint32_t span = Peek(HeapTagOf(a, 0)).Size;
        FreeMemory(a, 0);
        const uint32_t freeTags = heap_.FreeTagNum;
        // A much larger request cannot fit the freed span and has to be placed elsewhere.
        void* other = HeapAllocMemory(&heap_, size * 4 + 4096, 0, 0, "x.cpp", 3);
        EXPECT_NE(other, a);
        void* again = HeapAllocMemory(&heap_, size, 0, 0, "x.cpp", 4);
        // The same size gets back the same address and span, and the free tag count drops by one.
        EXPECT_EQ(again, a);
        EXPECT_EQ(Peek(HeapTagOf(again, 0)).Size, span);
        EXPECT_EQ(heap_.FreeTagNum, freeTags - 1);
        EXPECT_EQ(HeapErrorCheck(&heap_), 0);
        FreeMemory(other, 0);
    }
    EXPECT_TRUE(g_faults.empty());
}

TEST_F(HeapTest, ResizeInPlaceAndSameSize) {
    SetupGiven(kHeapModeTlsf, 64 * 1024);
    void* p = HeapAllocMemory(&heap_, 100, 0, 0, "z.cpp", 1);
    const uint32_t id = Id(HeapTagOf(p, 0));
    // A resize to the same size keeps the address but stamps the tag with a new id and the new
    // line.
    EXPECT_EQ(ReallocMemory(p, 0, 100, 0, "z.cpp", 2), p);
    EXPECT_NE(Id(HeapTagOf(p, 0)), id);
    EXPECT_EQ(Peek(HeapTagOf(p, 0)).Line, 2);
    // The upper neighbour is free and large: the block grows where it is.
    std::memset(p, 0x5A, 100);
    EXPECT_EQ(ReallocMemory(p, 0, 5000, 0, "z.cpp", 3), p);
    EXPECT_EQ(GetAllocSize(p, 0), 5000u);
    EXPECT_EQ(static_cast<unsigned char*>(p)[99], 0x5A);
    EXPECT_EQ(HeapErrorCheck(&heap_), 0);
    // Shrinking gives the tail back.
    EXPECT_EQ(ReallocMemory(p, 0, 50, 0, "z.cpp", 4), p);
    // The freed tail merges with the free space above it, leaving one free tag.
    EXPECT_EQ(heap_.FreeTagNum, 1u);
    EXPECT_EQ(HeapErrorCheck(&heap_), 0);
    // Size 0 is refused and keeps the block.
    EXPECT_EQ(ReallocMemory(p, 0, 0, 0, "z.cpp", 5), nullptr);
    EXPECT_EQ(GetAllocSize(p, 0), 50u);
    // A used upper neighbour forces a move that keeps the contents.
    void* q = HeapAllocMemory(&heap_, 64, 0, 0, "z.cpp", 6);
    ASSERT_NE(q, nullptr);
    // q sits right above p, so growing to 4000 bytes has to move the block and copy the 50 kept
    // bytes.
    void* moved = ReallocMemory(p, 0, 4000, 0, "z.cpp", 7);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, p);
    EXPECT_EQ(static_cast<unsigned char*>(moved)[49], 0x5A);
    EXPECT_EQ(HeapErrorCheck(&heap_), 0);
    EXPECT_TRUE(g_faults.empty());
}

TEST_F(HeapTest, RequestTooLargeReturnsNullAndFreesTheLock) {
    SetupAuto(kHeapModeTlsf, 4194304);
    // A request near the 32-bit limit cannot be met, and size 0 is refused; both return null.
    EXPECT_EQ(HeapAllocMemory(&heap_, 0xFFFFFF00u, 0, 0, "big.cpp", 1), nullptr);
    EXPECT_EQ(HeapAllocMemory(&heap_, 0, 0, 0, "big.cpp", 1), nullptr);
    // TryEnter succeeds, so the failed allocations did not leave the heap lock held.
    EXPECT_TRUE(heap_.Lock.section->TryEnter());
    heap_.Lock.section->Leave();
}

TEST_F(HeapTest, IdCounterWrapsAt24Bits) {
    SetupGiven(kHeapModeTlsf, 64 * 1024);
    // Starting at the top of the 24-bit range shows the next id wrapping to 0.
    heap_.IDCounter = 0xFFFFFF;
    void* p = HeapAllocMemory(&heap_, 16, 0, 0, "id.cpp", 1);
    EXPECT_EQ(Id(HeapTagOf(p, 0)), 0xFFFFFFu);
    EXPECT_EQ(Id(Peek(HeapTagOf(p, 0)).Next), 0u);  // the free remainder took the next id
    void* q = HeapAllocMemory(&heap_, 16, 0, 0, "id.cpp", 2);
    // Ids keep counting after the wrap, so q gets 1.
    EXPECT_EQ(Id(HeapTagOf(q, 0)), 1u);
}

TEST_F(HeapTest, FileNamesKeepTheirLast17Characters) {
    SetupGiven(kHeapModeTlsf, 64 * 1024);
    const std::string forty = "0123456789012345678901234567890123456789";
    void* p = HeapAllocMemory(&heap_, 16, 0, 0, forty.c_str(), 1);
    void* q = HeapAllocMemory(&heap_, 16, 0, 0, "short", 262143);
    void* r = HeapAllocMemory(&heap_, 16, 0, 0, nullptr, -5);
    // Only the last 17 characters of a 40-character name are kept, those from index 23 on.
    EXPECT_STREQ(Peek(HeapTagOf(p, 0)).File, forty.substr(23).c_str());
    EXPECT_STREQ(Peek(HeapTagOf(q, 0)).File, "short");
    EXPECT_STREQ(Peek(HeapTagOf(r, 0)).File, "NoName");
    EXPECT_EQ(Peek(HeapTagOf(q, 0)).Line, 0xFFFF);
    EXPECT_EQ(Peek(HeapTagOf(q, 0)).Flags & kTagLineHighMask, 3);
    // A negative line is stored as 0.
    EXPECT_EQ(Peek(HeapTagOf(r, 0)).Line, 0);
}

TEST_F(HeapTest, SizeClasses) {
    struct Case {
        uint32_t size;
        int fli, sli;
    } cases[] = {{16, 4, 0},   {31, 4, 0},    {32, 5, 0},           {33, 5, 1},           {63, 5, 31},
                 {112, 6, 24}, {1024, 10, 0}, {0x80000000u, 31, 0}, {0xFFFFFFFFu, 31, 31}};
    for (const Case& c : cases) {
        int fl, sl;
        HeapSizeClass(c.size, &fl, &sl);
        EXPECT_EQ(fl, c.fli) << c.size;
        EXPECT_EQ(sl, c.sli) << c.size;
    }
    // Both bit searches return -1 for 0.
    EXPECT_EQ(BitHighestIndex32(0), -1);
    EXPECT_EQ(BitLowestIndex32(0), -1);
    EXPECT_EQ(BitLowestIndex32(0x80000000u), 31);
    EXPECT_EQ(BitLowestIndex32(12), 2);
    EXPECT_EQ(BitCount32(0xF0F0F0F0u), 16);
    for (uint32_t v = 1; v != 0; v <<= 1) {
        // OR-ing in bit 0 leaves v's bit as the highest, and OR-ing in bit 31 leaves it as the
        // lowest, so each search must find exactly v's bit.
        EXPECT_EQ(BitHighestIndex32(v | 1), __builtin_ctz(v));
        EXPECT_EQ(BitLowestIndex32(v | 0x80000000u), __builtin_ctz(v));
    }
}

// Misuse is detected, reported and refused.
TEST_F(HeapTest, CorruptionAndMisuseAreDetected) {
    SetupGiven(kHeapModeTlsf, 64 * 1024);
    auto* p = static_cast<unsigned char*>(HeapAllocMemory(&heap_, 20, 0, 0, "g.cpp", 7));
    ASSERT_NE(p, nullptr);
    const MemTag* tag = HeapTagOf(p, 0);
    // One byte past the user memory lies in slack or the tail guard; break the guard itself.
    unsigned char* tail = reinterpret_cast<unsigned char*>(const_cast<MemTag*>(tag)) + Peek(tag).Size - kHeapGuardBytes;
    heap_poison::RawFill(tail, 0, 1);
    // The broken guard byte makes the check fail and report exactly one fault.
    EXPECT_EQ(HeapErrorCheck(&heap_), -1);
    ASSERT_EQ(g_faults.size(), 1u);
    EXPECT_NE(g_faults[0].find(u"デバッグ領域の破壊"), std::u16string::npos);
    FreeMemory(p, 0);  // refused: the guard is broken
    EXPECT_EQ(g_faults.size(), 2u);
    // The refused free leaves the allocation counted as used.
    EXPECT_EQ(heap_.UseTagNum, 1u);
    heap_poison::RawFill(tail, 0xAA, 1);
    // With the guard byte set back to 0xAA, the check passes again.
    EXPECT_EQ(HeapErrorCheck(&heap_), 0);
    FreeMemory(p, 0);
    EXPECT_EQ(heap_.UseTagNum, 0u);
    g_faults.clear();
    // Freeing twice.
    auto* q = static_cast<unsigned char*>(HeapAllocMemory(&heap_, 20, 0, 0, "g.cpp", 8));
    void* keep = HeapAllocMemory(&heap_, 20, 0, 0, "g.cpp", 9);  // keeps q's tag in place
    (void)keep;
    FreeMemory(q, 0);
    // The second free of q is reported as a fault rather than carried out.
    FreeMemory(q, 0);
    ASSERT_EQ(g_faults.size(), 1u);
    EXPECT_NE(g_faults[0].find(u"解放済み"), std::u16string::npos);
    // A pointer that was never allocated.
    alignas(16) unsigned char junk[256] = {};
    std::memset(junk, 0, sizeof junk);
    const uint32_t distance = 8;
    // junk holds only a distance word 4 bytes before the pointer. The size query returns 0, and
    // both it and the free add a fault, bringing the count to 3.
    std::memcpy(junk + 32 - 4, &distance, 4);
    EXPECT_EQ(GetAllocSize(junk + 32, 0), 0u);
    FreeMemory(junk + 32, 0);
    EXPECT_EQ(g_faults.size(), 3u);
    // None of the misuse above changed the heap's consistency.
    EXPECT_EQ(HeapErrorCheck(&heap_), 0);
}

// The check runs its steps in order over the whole heap: a broken chain late in the tag
// list is reported before two free neighbours early in it.
TEST_F(HeapTest, CheckReportsABrokenChainBeforeFreeNeighbours) {
    SetupGiven(kHeapModeTlsf, 64 * 1024);
    void* a = HeapAllocMemory(&heap_, 40, 0, 0, "n.cpp", 1);
    void* b = HeapAllocMemory(&heap_, 40, 0, 0, "n.cpp", 2);
    void* c = HeapAllocMemory(&heap_, 40, 0, 0, "n.cpp", 3);
    ASSERT_TRUE(a && b && c);
    MemTag* tagA = HeapTagOf(a, 0);
    MemTag* tagB = HeapTagOf(b, 0);
    MemTag* last = heap_.LastTag;  // the block's free remainder, with no tag after it
    ASSERT_EQ(Peek(last).Next, nullptr);
    // Each row breaks the heap in one or two ways and names the single report expected. When both
    // breaks are present, the chain fault is the one reported.
    const struct {
        bool freeNeighbours, brokenChain;
        const char16_t* expected;
    } kCases[] = {
        {true, false, u"空きメモリタグが上位メモリアドレス方向に連続しています"},
        {false, true, u"メモリタグの連結情報が不正です"},
        {true, true, u"メモリタグの連結情報が不正です"},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(testing::Message() << row.freeNeighbours << row.brokenChain);
        g_faults.clear();
        if (row.freeNeighbours) {
            // Clearing the used flag on a and b makes two free tags adjacent, which merging never
            // leaves in a valid heap.
            Poke(tagA, [](MemTag& t) { t.Flags &= uint8_t(~kTagUsed); });
            Poke(tagB, [](MemTag& t) { t.Flags &= uint8_t(~kTagUsed); });
        }
        // Setting kTagHasNext on the last tag claims a successor that does not exist.
        if (row.brokenChain) Poke(last, [](MemTag& t) { t.Flags |= kTagHasNext; });
        EXPECT_EQ(HeapErrorCheck(&heap_), -1);
        ASSERT_EQ(g_faults.size(), 1u);
        EXPECT_NE(g_faults[0].find(row.expected), std::u16string::npos);
        // Every row restores all three tags, so the following row starts from a heap that passes.
        Poke(tagA, [](MemTag& t) { t.Flags |= kTagUsed; });
        Poke(tagB, [](MemTag& t) { t.Flags |= kTagUsed; });
        Poke(last, [](MemTag& t) { t.Flags &= uint8_t(~kTagHasNext); });
        g_faults.clear();
        EXPECT_EQ(HeapErrorCheck(&heap_), 0);
        EXPECT_TRUE(g_faults.empty());
    }
}

// Each report is a log line of its own, the tag's dump line after it; a formatted report
// reaches the fault with its values filled in.
TEST_F(HeapTest, ReportsAreWholeLogLines) {
    Platform::HeadlessPlatform platform;
    Platform::HeadlessPlatform::Scope scope(platform);
    TestSupport::LayerFolder folder;
    ASSERT_TRUE(folder.Enter("heap_report_"));
    SetupGiven(kHeapModeTlsf, 64 * 1024);
    auto* p = static_cast<unsigned char*>(HeapAllocMemory(&heap_, 3, 0, 0, "r.cpp", 5));
    ASSERT_NE(p, nullptr);
    p[0] = p[1] = p[2] = 0x5A;
    ASSERT_NE(HeapAllocMemory(&heap_, 3, 0, 0, "r.cpp", 6), nullptr);  // keeps p's tag where it is once freed
    MemTag* tag = HeapTagOf(p, 0);
    char dump[512];
    HeapTagLine(tag, dump, sizeof dump);
    std::string dumpLine(dump);
    ASSERT_EQ(dumpLine.back(), '\n');
    // The log ends lines with CR LF, so the expected dump line gets a CR inserted before its LF.
    dumpLine.insert(dumpLine.size() - 1, "\r");

    unsigned char* tail = reinterpret_cast<unsigned char*>(tag) + Peek(tag).Size - kHeapGuardBytes;
    heap_poison::RawFill(tail, 0, 1);
    EXPECT_EQ(HeapErrorCheck(&heap_), -1);
    heap_poison::RawFill(tail, 0xAA, 1);
    const long long total = (long long)heap_.TotalUseSize + heap_.TotalFreeSize;
    // Pushing the free total 16 bytes over makes the totals disagree, which is the second report;
    // it is put back at once.
    heap_.TotalFreeSize += 16;
    EXPECT_EQ(HeapErrorCheck(&heap_), -1);
    heap_.TotalFreeSize -= 16;
    FreeMemory(p, 0);
    // The double free is the third report, followed in the log by the freed tag's dump line.
    FreeMemory(p, 0);

    const std::string sizes = "TotalSize:" + std::to_string(total) +
                              "   ( Heap->TotalUseSize + Heap->TotalFreeSize ):" + std::to_string(total + 16);
    // The log starts with a UTF-8 byte order mark, and each line begins with "0:".
    const std::string expected =
        "\xEF\xBB\xBF" "0:HeapErrorCheck Error : "
        "デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます\r\n0:" +
        dumpLine + "0:HeapErrorCheck Error : 総メモリサイズが一致しません  " + sizes +
        "\r\n0:FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました\r\n0:\tsize:";
    const std::string log = folder.ReadLog();
    EXPECT_EQ(log.substr(0, expected.size()), expected);
    EXPECT_EQ(log.find('\n', expected.size()), log.size() - 1) << "the freed tag's line ends the log";
    ASSERT_EQ(g_faults.size(), 3u);
    // The totals report reaches the fault handler with its numbers already formatted in.
    EXPECT_EQ(g_faults[1].substr(g_faults[1].find(u"TotalSize:")), std::u16string(sizes.begin(), sizes.end()));
    folder.Leave();
}

int RefuseGrowth(void*, void*, uint32_t) {
    return -1;
}

// A growth the system refuses is a line of its own each time, stamped like every other.
TEST_F(HeapTest, ARefusedGrowthIsAWholeLine) {
    Platform::HeadlessPlatform platform;
    Platform::HeadlessPlatform::Scope scope(platform);
    TestSupport::LayerFolder folder;
    ASSERT_TRUE(folder.Enter("heap_growth_"));
    // Growth is on with unit 0, and the page allocator refuses every request.
    ASSERT_EQ(HeapSetup(&heap_, kHeapModeTlsf, 16, 1, 0, nullptr, RefuseGrowth, HeapPageAddress, HeapPageSize,
                        HeapPageFree, nullptr, 0, 0, 0, nullptr, 0, nullptr),
              0);
    set_ = true;
    EXPECT_EQ(HeapAllocMemory(&heap_, 64, 0, 0, "g.cpp", 1), nullptr);
    EXPECT_EQ(HeapAllocMemory(&heap_, 64, 0, 0, "g.cpp", 2), nullptr);
    // Each failed growth writes its own log line, and the second allocation tries to grow again.
    EXPECT_EQ(folder.ReadLog(), "\xEF\xBB\xBF"
                                "0:ヒープ用メモリの確保に失敗しました\r\n"
                                "0:ヒープ用メモリの確保に失敗しました\r\n");
    folder.Leave();
}

// A block's size is kept in 32 bits: a request whose page-rounded region would not fit them is
// refused rather than recorded as a block of 0 bytes; one that fits keeps its rounded size.
TEST(HeapPages, RegionSizeFitsTheBlockRecord) {
    unsigned char info[kHeapInfoRecordBytes] = {};
    const uint32_t page = uint32_t(CorePages().PageSize());
    ASSERT_GT(page, 16u);
    const uint32_t pastTheLastPage = 0xFFFFFFFFu - page + 2;  // rounds up to 2^32
    const int result = HeapPageAlloc(nullptr, info, pastTheLastPage);
    if (result == 0) {
        const uint32_t size = HeapPageSize(nullptr, info);
        HeapPageFree(nullptr, info);
        FAIL() << "region of " << size << " bytes recorded for a request of " << pastTheLastPage;
    }
    // A request whose rounding passes the last page must fail rather than wrap to a 0-byte region.
    EXPECT_LT(result, 0);

    ASSERT_EQ(HeapPageAlloc(nullptr, info, page + 1), 0);
    // page + 1 bytes round up to two pages.
    EXPECT_EQ(HeapPageSize(nullptr, info), 2 * page);
    EXPECT_NE(HeapPageAddress(nullptr, info), nullptr);
    HeapPageFree(nullptr, info);
}

TEST_F(HeapTest, DumpLineFormat) {
    SetupGiven(kHeapModeTlsf, 64 * 1024);
    // A fixed clock and id make the dump line's time and ID fields predictable.
    heap_.Clock = 42;
    heap_.IDCounter = 7;
    auto* p = static_cast<unsigned char*>(HeapAllocMemory(&heap_, 3, 0, 0, "dir/source.cpp", 123));
    p[0] = 0x01;
    p[1] = 0xAB;
    p[2] = 0xFF;
    const MemTag* tag = HeapTagOf(p, 0);
    char line[512];
    HeapTagLine(tag, line, sizeof line);
    char expected[512];
    // Sizes are printed in 10 columns with kilobytes to 3 places, the time in 5 digits, the file
    // name padded, the address in at least 8 hex digits, and the user bytes in hex.
    std::snprintf(
        expected, sizeof expected,
        "\tsize:%10u(%10.3fkb)  user size:         3(     0.003kb)  time:00042  file:dir/source.cpp              "
        "line:123     ID:7      addr:%08llx  data:[01 ab ff]\n",
        Peek(tag).Size, double(float(Peek(tag).Size) / 1024.0f), (unsigned long long)reinterpret_cast<uintptr_t>(p));
    EXPECT_STREQ(line, expected);
    if constexpr (sizeof(void*) == 4) {
        // On 32-bit builds a 3-byte request takes a 128-byte span.
        EXPECT_EQ(Peek(tag).Size, 128u);
        EXPECT_NE(std::string(line).find("size:       128(     0.125kb)"), std::string::npos);
    }
}

// ---- long random runs against a model

struct Live {
    // The model's record of an allocation: its requested size and the byte it was filled with.
    uint32_t size;
    unsigned char fill;
};

// separate selects how live is keyed: by tag address when tags are kept apart, by user address
// otherwise. Contents are checked only in the second case, since in separate mode the arena is
// never written.
void CheckAgainstModel(TAGGED_HEAP* heap, const std::map<uintptr_t, Live>& live, bool separate) {
    ASSERT_EQ(HeapErrorCheck(heap), 0);
    ASSERT_EQ(heap->UseTagNum, live.size());
    // Every used tag is one of ours, once.
    size_t listed = 0;
    uintptr_t previousEnd = 0;
    // Walks the used-tag list; every tag must match a model entry and its user size.
    for (const MemTag* t = heap->UseFirst; t; t = Peek(t).ListNext, ++listed) {
        const uintptr_t key = separate ? reinterpret_cast<uintptr_t>(t) : Peek(t).UserAddress;
        auto it = live.find(key);
        ASSERT_NE(it, live.end());
        ASSERT_EQ(Peek(t).UserSize, it->second.size);
    }
    ASSERT_EQ(listed, live.size());
    // No two allocations overlap, and every one holds its own bytes.
    std::vector<std::pair<uintptr_t, uint32_t>> spans;
    for (const auto& [key, l] : live) {
        const uintptr_t user = separate ? reinterpret_cast<const MemTag*>(key)->UserAddress : key;
        spans.push_back({user, l.size});
        if (!separate) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(user);
            ASSERT_EQ(bytes[0], l.fill);
            ASSERT_EQ(bytes[l.size - 1], l.fill);
            ASSERT_EQ(bytes[l.size / 2], l.fill);
        }
    }
    std::sort(spans.begin(), spans.end());
    // Sorted by address, each allocation must start at or after the previous one's end and on the
    // heap's alignment.
    for (const auto& [user, size] : spans) {
        ASSERT_GE(user, previousEnd);
        ASSERT_EQ(user % heap->Aligned, 0u);
        previousEnd = user + size;
    }
}

// Half the steps allocate (every step when nothing is live), two in ten resize a random live
// entry, and three in ten free one. After each step the heap is checked against the model.
void RandomRun(TAGGED_HEAP* heap, bool separate, bool fromTop, uint32_t maxSize, int steps, unsigned seed) {
    std::mt19937 rng(seed);
    std::map<uintptr_t, Live> live;
    std::vector<uintptr_t> keys;
    auto user = [&](uintptr_t key) {
        return separate ? reinterpret_cast<unsigned char*>(reinterpret_cast<MemTag*>(key)->UserAddress)
                        : reinterpret_cast<unsigned char*>(key);
    };
    // Sizes up to 256 bytes 60% of the time, up to 4096 bytes 35%, and up to maxSize 5%.
    auto pickSize = [&] {
        const uint32_t r = rng() % 100;
        if (r < 60) return 1 + rng() % 256;
        if (r < 95) return 1 + rng() % 4096;
        return 1 + rng() % maxSize;
    };
    for (int step = 0; step < steps; ++step) {
        const uint32_t action = rng() % 10;
        if (live.empty() || action < 5) {
            const uint32_t size = pickSize();
            // One allocation in eight asks for 64-byte alignment.
            const uint32_t alignment = rng() % 8 == 0 ? 64 : 0;
            // With fromTop, the last argument is chosen at random as 0 or 1 for each allocation.
            void* p = HeapAllocMemory(heap, size, alignment, fromTop ? int(rng() % 2) : 0, "run.cpp", step);
            if (p) {
                const auto key = reinterpret_cast<uintptr_t>(p);
                const unsigned char fill = uint8_t(rng());
                if (!separate) std::memset(user(key), fill, size);
                // A newly returned address must not already be live in the model.
                ASSERT_EQ(live.count(key), 0u);
                live[key] = {size, fill};
            }
        } else if (action < 7) {
            auto it = std::next(live.begin(), long(rng() % live.size()));
            const uint32_t size = pickSize();
            void* p = ReallocMemory(reinterpret_cast<void*>(it->first), separate, size, 0, "run.cpp", step);
            if (p) {
                Live l = it->second;
                if (!separate) {
                    // Kept bytes survive; the rest takes the block's fill again.
                    const uint32_t kept = std::min(l.size, size);
                    const auto* bytes = static_cast<unsigned char*>(p);
                    // Checking the last kept byte shows the contents were carried over up to the
                    // end of the kept part.
                    ASSERT_EQ(bytes[kept - 1], l.fill);
                }
                live.erase(it);
                const auto key = reinterpret_cast<uintptr_t>(p);
                l.size = size;
                // Refilled to the new size so later checks see the fill across the whole
                // allocation.
                if (!separate) std::memset(user(key), l.fill, size);
                live[key] = l;
            }
        } else {
            auto it = std::next(live.begin(), long(rng() % live.size()));
            FreeMemory(reinterpret_cast<void*>(it->first), separate);
            live.erase(it);
        }
        CheckAgainstModel(heap, live, separate);
        // A failed ASSERT in CheckAgainstModel only leaves that function, so the run checks for it
        // here and stops.
        if (::testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << "at step " << step;
            return;
        }
    }
    // Everything still live is freed, so the final check sees an empty heap.
    while (!live.empty()) {
        FreeMemory(reinterpret_cast<void*>(live.begin()->first), separate);
        live.erase(live.begin());
    }
    CheckAgainstModel(heap, live, separate);
}

TEST_F(HeapTest, RandomRunTlsfWithGrowth) {
    // A small growth unit so that blocks come and go often.
    SetupAuto(kHeapModeTlsf, 0x100000);
    RandomRun(&heap_, false, false, 3 * 1024 * 1024, 4000, 1);
    // All grown regions went back to the system.
    EXPECT_EQ(pages_.live, 0);
    EXPECT_TRUE(g_faults.empty());
}

TEST_F(HeapTest, RandomRunFirstFitFromBothEnds) {
    SetupAuto(kHeapModeFirstFit, 0x100000);
    RandomRun(&heap_, false, true, 256 * 1024, 3000, 2);
    EXPECT_EQ(pages_.live, 0);
    EXPECT_TRUE(g_faults.empty());
}

TEST_F(HeapTest, RandomRunSeparateInfo) {
    for (uint32_t mode : {kHeapModeTlsf, kHeapModeFirstFit}) {
        SCOPED_TRACE(mode);
        // The tag and block records live in their own arrays, apart from the arena they describe.
        std::vector<MemTag> tags(600);
        std::vector<HeapMemInfo> blocks(4);
        std::vector<unsigned char> arena(2 * 1024 * 1024);
        ASSERT_EQ(HeapSetup(&heap_, mode, 16, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, arena.data(),
                            uint32_t(arena.size()), 1, uint32_t(tags.size()), tags.data(), uint32_t(blocks.size()),
                            blocks.data()),
                  0);
        set_ = true;
        // The managed memory itself is never written.
        std::fill(arena.begin(), arena.end(), 0x77);
        RandomRun(&heap_, true, mode == kHeapModeFirstFit, 64 * 1024, 3000, 3 + mode);
        // The arena still holds only the fill, so neither the heap nor the run wrote into it.
        EXPECT_TRUE(std::all_of(arena.begin(), arena.end(), [](unsigned char b) { return b == 0x77; }));
        // After everything is freed, the arena is a single free tag again.
        EXPECT_EQ(heap_.FreeTagNum, 1u);
        HeapTerminate(&heap_);
        set_ = false;
    }
    EXPECT_TRUE(g_faults.empty());
}

// With the tags kept apart, a resize that has to move the block still takes its contents
// along; the rest of the managed memory is left as it was.
TEST_F(HeapTest, SeparateInfoResizeThatMovesKeepsTheContents) {
    struct Row {
        uint32_t mode;
        uint32_t from, to;
    };
    for (const Row& r : {Row{kHeapModeTlsf, 64, 4000}, Row{kHeapModeFirstFit, 64, 4000}, Row{kHeapModeTlsf, 300, 2000},
                         Row{kHeapModeFirstFit, 1000, 1500}}) {
        SCOPED_TRACE(testing::Message() << r.mode << " " << r.from << " -> " << r.to);
        std::vector<MemTag> tags(16);
        std::vector<HeapMemInfo> blocks(2);
        std::vector<unsigned char> arena(64 * 1024, 0x77);
        ASSERT_EQ(HeapSetup(&heap_, r.mode, 16, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, arena.data(),
                            uint32_t(arena.size()), 1, uint32_t(tags.size()), tags.data(), uint32_t(blocks.size()),
                            blocks.data()),
                  0);
        set_ = true;
        auto* p = static_cast<MemTag*>(HeapAllocMemory(&heap_, r.from, 0, 0, "s.cpp", 1));
        ASSERT_NE(p, nullptr);
        // A used neighbour right above keeps the block from growing where it is.
        ASSERT_NE(HeapAllocMemory(&heap_, 16, 0, 0, "s.cpp", 2), nullptr);
        auto* old = reinterpret_cast<unsigned char*>(Peek(p).UserAddress);
        for (uint32_t i = 0; i < r.from; ++i) old[i] = uint8_t(i * 7 + 1);
        // In separate mode the tag pointer is the allocation's handle, passed to ReallocMemory
        // with separate set to 1.
        auto* moved = static_cast<MemTag*>(ReallocMemory(p, 1, r.to, 0, "s.cpp", 3));
        ASSERT_NE(moved, nullptr);
        auto* fresh = reinterpret_cast<unsigned char*>(Peek(moved).UserAddress);
        ASSERT_NE(fresh, old);
        for (uint32_t i = 0; i < r.from; ++i) ASSERT_EQ(fresh[i], uint8_t(i * 7 + 1)) << i;
        // Past the copied bytes the new block is as the arena was.
        EXPECT_TRUE(std::all_of(fresh + r.from, fresh + r.to, [](unsigned char b) { return b == 0x77; }));
        EXPECT_EQ(HeapErrorCheck(&heap_), 0);
        HeapTerminate(&heap_);
        set_ = false;
    }
    EXPECT_TRUE(g_faults.empty());
}

TEST_F(HeapTest, SeparateInfoNeedsItsArrays) {
    // Separate mode with no arrays and no arena is refused at setup.
    EXPECT_EQ(HeapSetup(&heap_, kHeapModeTlsf, 16, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 1, 0,
                        nullptr, 0, nullptr),
              -1);
    HeapTerminate(&heap_);
}

TEST_F(HeapTest, OtherModesRefuseEveryAllocation) {
    // Mode 7 is neither TLSF nor first-fit, and the allocation returns null.
    SetupGiven(7, 64 * 1024);
    EXPECT_EQ(HeapAllocMemory(&heap_, 16, 0, 0, "x.cpp", 1), nullptr);
}

}  // namespace

namespace {

// Thrown by the exit hook so that a fatal error hands control back to the test.
struct Ended {};

// Without a handler of its own, a detected corruption is a fatal error.
TEST(HeapFault, DefaultIsFatal) {
    // No fault handler is set, so a detected fault takes the fatal path and reaches this exit
    // hook.
    MxLib::ProcessExitHookSet([](int) { throw Ended{}; });
    alignas(16) static unsigned char block[4096];
    TAGGED_HEAP heap{};
    ASSERT_EQ(HeapSetup(&heap, kHeapModeTlsf, 16, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, block,
                        sizeof block, 0, 0, nullptr, 0, nullptr),
              0);
    auto* p = static_cast<unsigned char*>(HeapAllocMemory(&heap, 10, 0, 0, "f.cpp", 1));
    ASSERT_NE(p, nullptr);
    MemTag* tag = HeapTagOf(p, 0);
    // A flipped bit in the magic id makes the free fatal.
    Poke(tag, [](MemTag& t) { t.MagicID ^= 1; });
    EXPECT_THROW(FreeMemory(p, 0), Ended);
    Poke(tag, [](MemTag& t) { t.MagicID ^= 1; });
    Poke(tag, [](MemTag& t) { t.Size += 16; });  // breaks the tail guard's place and the totals
    EXPECT_THROW(HeapErrorCheck(&heap), Ended);
    Poke(tag, [](MemTag& t) { t.Size -= 16; });
    // The heap's lock was left on the way out.
    EXPECT_TRUE(heap.Lock.section->TryEnter());
    heap.Lock.section->Leave();
    // With the tag restored, the free and the check both succeed.
    FreeMemory(p, 0);
    EXPECT_EQ(HeapErrorCheck(&heap), 0);
    HeapTerminate(&heap);
    // Clearing the hook brings back the normal process exit.
    MxLib::ProcessExitHookSet(nullptr);
}

}  // namespace
