/*
 * Runs a tagged heap over memory blocks attached by HeapAttachMemory, either given by the caller
 * or obtained through allocation callbacks such as the system-page ones at the end. Each block
 * starts as one free MemTag; Carve splits tags and Release merges them. All tags are linked in one
 * heap-wide tag list, together with a used list and either an address-ordered first-fit free list
 * or two-level size-class lists with bitmaps. Tags sit inline before user memory, between 0xAA
 * guard bytes, or come from a caller's array when UseSeparateInfo is set, and the block then holds
 * user data alone. Allocation, freeing and block changes take the heap lock, and corruption is
 * logged and passed to the fault handler.
 */
#include "mxlib/core/heap.h"

#include <atomic>
#include <bit>
#include <cstdarg>
#include <cstring>

#include "mxlib/core/clock.h"
#include "mxlib/core/heap_poison.h"
#include "mxlib/core/log.h"
#include "mxlib/core/system_services.h"
#include "mxlib/file/code_page.h"
#include "mxlib/file/formatted_output.h"

namespace MxLib {

namespace {

// Atomic, so HeapFaultHandlerSet may change it from any thread; Fault reads it once per fault.
std::atomic<HeapFaultHandler> g_faultHandler{nullptr};

using heap_detail::Addr;
// a must be a power of two: AlignUp(0x1234, 16) is 0x1240 and AlignDown gives 0x1230.
MX_HEAP_RAW inline uintptr_t AlignUp(uintptr_t v, uintptr_t a) {
    return (v + a - 1) & ~(a - 1);
}
MX_HEAP_RAW inline uintptr_t AlignDown(uintptr_t v, uintptr_t a) {
    return v & ~(a - 1);
}

using heap_detail::Used;
// These flags tell whether a neighbour lies in the same block. The tag list itself runs on across
// blocks, so merges test the flags before they touch Prev or Next.
MX_HEAP_RAW inline bool HasNext(const MemTag* t) {
    return (t->Flags & kTagHasNext) != 0;
}
MX_HEAP_RAW inline bool HasPrev(const MemTag* t) {
    return (t->Flags & kTagHasPrev) != 0;
}

// Where a tag's span starts, where its user memory may end, and the lowest user address.
MX_HEAP_RAW inline uintptr_t SpanStart(const TAGGED_HEAP* h, const MemTag* t) {
    return h->UseSeparateInfo ? t->AllocAddress : Addr(t);
}
MX_HEAP_RAW inline uintptr_t UserEnd(const TAGGED_HEAP* h, const MemTag* t) {
    // An inline span ends with its tail guard, which user memory must not reach.
    return h->UseSeparateInfo ? t->AllocAddress + t->Size : Addr(t) + t->Size - kHeapGuardBytes;
}
// The user address above a tag with the usual 16-byte alignment.
constexpr uint32_t kHeapUserStart = (kHeapUserOffset + 15) / 16 * 16;

MX_HEAP_RAW inline uintptr_t UserMin(const TAGGED_HEAP* h, const MemTag* t) {
    return h->UseSeparateInfo ? t->AllocAddress : Addr(t) + kHeapUserOffset;
}

// A tag carved out of a span starts zeroed. Stored a word at a time: a block clear of the
// whole record costs more than the rest of a small allocation.
MX_HEAP_RAW inline void ClearTag(MemTag* t) {
    // With poisoning active, the fill goes through heap_poison::RawFill instead of the direct
    // stores.
    if constexpr (heap_poison::kActive) {
        heap_poison::RawFill(t, 0, sizeof *t);
    } else {
        // 112 bytes on 64-bit builds, 72 on 32-bit ones: 16-byte stores and an 8-byte tail.
        static_assert(sizeof(MemTag) % 8 == 0);
        static constexpr uint64_t kZero[2] = {};
        // Inline tags sit on 16-byte boundaries. A block's first tag and a split remainder are
        // aligned up to 16, and a top tag is aligned down to an alignment of at least 16.
        auto* out = static_cast<unsigned char*>(__builtin_assume_aligned(t, 16));
        size_t i = 0;
        for (; i + 16 <= sizeof(MemTag); i += 16) __builtin_memcpy(out + i, kZero, 16);
        if (i < sizeof(MemTag)) __builtin_memcpy(out + i, kZero, 8);
    }
}

MX_HEAP_RAW void GuardWrite(unsigned char* guard) {
    // Each guard is kHeapGuardBytes of 0xAA: the head guard sits just after the tag record and the
    // tail guard at the end of the span. GuardsIntact compares both on free and on realloc.
    heap_poison::RawFill(guard, 0xAA, kHeapGuardBytes);
}
MX_HEAP_RAW void GuardFillHead(MemTag* t) {
    GuardWrite(reinterpret_cast<unsigned char*>(t) + kMemTagBytes);
}
MX_HEAP_RAW void GuardFillTail(MemTag* t) {
    GuardWrite(reinterpret_cast<unsigned char*>(t) + t->Size - kHeapGuardBytes);
}
MX_HEAP_RAW void GuardFill(MemTag* t) {
    GuardFillHead(t);
    GuardFillTail(t);
}

class HeapLock {
public:
    // Acquires in the constructor and releases in the destructor, passing the caller's line to the
    // lock.
    explicit HeapLock(TAGGED_HEAP* heap, int line) : heap_(heap) { LockAcquire(&heap->Lock, __FILE__, line); }
    ~HeapLock() { LockRelease(&heap_->Lock); }
    HeapLock(const HeapLock&) = delete;
    HeapLock& operator=(const HeapLock&) = delete;

private:
    TAGGED_HEAP* heap_;
};

// ---- stamping

MX_HEAP_RAW void TagStamp(TAGGED_HEAP* heap, MemTag* t, bool used, const char* file, int line) {
    t->MagicID = kMemTagMagic;
    // The used bit and the high line bits are replaced; HasPrev and HasNext are kept.
    t->Flags = uint8_t((t->Flags & ~(kTagUsed | kTagLineHighMask)) | (used ? kTagUsed : 0));
    heap_poison::RawFill(t->File, 0, sizeof t->File);
    // A null file becomes NoName for a used tag and Free for a free one; the File buffer is zeroed
    // first.
    const char* name = file ? file : (used ? "NoName" : "Free");
    size_t length = std::strlen(name);
    // A name over 17 characters keeps only its last 17, so a 30-character path loses its first 13.
    if (length >= 17) {
        name += length - 17;
        length = 17;
    }
    heap_poison::RawCopy(t->File, name, length);
    // A negative line stores 0. The low 16 bits go to Line, and the bits above them, shifted down,
    // go into Flags under kTagLineHighMask.
    const uint32_t l = line < 0 ? 0u : uint32_t(line);
    t->Line = uint16_t(l);
    t->Flags = uint8_t(t->Flags | ((l >> 16) & kTagLineHighMask));
    t->Heap = heap;
    // The 24-bit serial is split into its top 8 bits and its low 16, and it wraps to 0 after
    // 0xFFFFFF.
    t->IDHigh = uint8_t(heap->IDCounter >> 16);
    t->IDLow = uint16_t(heap->IDCounter);
    heap->IDCounter = heap->IDCounter + 1 >= 0x1000000 ? 0 : heap->IDCounter + 1;
    // Time holds the heap clock set by HeapClockSet.
    t->Time = heap->Clock;
}

// ---- tag list, used list, free structures

MX_HEAP_RAW void TagListInsertAfter(TAGGED_HEAP* h, MemTag* after, MemTag* t) {
    // A null `after` inserts at the head of the heap-wide list; FirstTag and LastTag follow the
    // ends.
    t->Prev = after;
    t->Next = after ? after->Next : h->FirstTag;
    if (t->Next)
        t->Next->Prev = t;
    else
        h->LastTag = t;
    if (after)
        after->Next = t;
    else
        h->FirstTag = t;
}

MX_HEAP_RAW void TagListRemove(TAGGED_HEAP* h, MemTag* t) {
    if (t->Prev)
        t->Prev->Next = t->Next;
    else
        h->FirstTag = t->Next;
    if (t->Next)
        t->Next->Prev = t->Prev;
    else
        h->LastTag = t->Prev;
    t->Prev = t->Next = nullptr;
}

// A doubly linked list over ListPrev/ListNext with head and tail pointers.
MX_HEAP_RAW void LinkAfter(MemTag*& head, MemTag*& tail, MemTag* after, MemTag* t) {
    // Serves both the used list and the first-fit free list through the head and tail passed in; a
    // null `after` inserts at the head.
    t->ListPrev = after;
    t->ListNext = after ? after->ListNext : head;
    if (t->ListNext)
        t->ListNext->ListPrev = t;
    else
        tail = t;
    if (after)
        after->ListNext = t;
    else
        head = t;
}

MX_HEAP_RAW void Unlink(MemTag*& head, MemTag*& tail, MemTag* t) {
    if (t->ListPrev)
        t->ListPrev->ListNext = t->ListNext;
    else
        head = t->ListNext;
    if (t->ListNext)
        t->ListNext->ListPrev = t->ListPrev;
    else
        tail = t->ListPrev;
    t->ListPrev = t->ListNext = nullptr;
}

MX_HEAP_RAW void TlsfInsert(TAGGED_HEAP* h, MemTag* t) {
    int fl, sl;
    // Each tag records its class, so TlsfRemove finds the right list; callers take a tag out
    // before Absorb changes its size. New tags go to the front of their list, and both bitmap
    // levels mark the list as non-empty.
    HeapSizeClass(t->Size, &fl, &sl);
    t->FLI = uint8_t(fl);
    t->SLI = uint8_t(sl);
    MemTag*& head = h->FreeLists[fl][sl];
    t->ListPrev = nullptr;
    t->ListNext = head;
    if (head) head->ListPrev = t;
    head = t;
    h->SecondLevelBits[fl] |= 1u << sl;
    h->FirstLevelBits |= 1u << fl;
}

// When a class list empties, its second-level bit is cleared, and the first-level bit goes too
// once the row has none left.
MX_HEAP_RAW void TlsfRemove(TAGGED_HEAP* h, MemTag* t) {
    const int fl = t->FLI, sl = t->SLI;
    MemTag*& head = h->FreeLists[fl][sl];
    if (t->ListPrev)
        t->ListPrev->ListNext = t->ListNext;
    else
        head = t->ListNext;
    if (t->ListNext) t->ListNext->ListPrev = t->ListPrev;
    t->ListPrev = t->ListNext = nullptr;
    if (!head) {
        h->SecondLevelBits[fl] &= ~(1u << sl);
        if (h->SecondLevelBits[fl] == 0) h->FirstLevelBits &= ~(1u << fl);
    }
}

MX_HEAP_RAW void FreeRemove(TAGGED_HEAP* h, MemTag* t) {
    if (h->Mode == kHeapModeTlsf)
        TlsfRemove(h, t);
    else
        Unlink(h->FreeFirst, h->FreeLast, t);
}

// First-fit: after the nearest free tag that precedes in the tag list, or at the head.
MX_HEAP_RAW void FirstFitFile(TAGGED_HEAP* h, MemTag* t) {
    MemTag* before = t->Prev;
    while (before && Used(before)) before = before->Prev;
    LinkAfter(h->FreeFirst, h->FreeLast, before, t);
}

MX_HEAP_RAW void UsedListFile(TAGGED_HEAP* h, MemTag* t) {
    // The used list keeps the same tag-list order among used tags.
    MemTag* before = t->Prev;
    while (before && !Used(before)) before = before->Prev;
    LinkAfter(h->UseFirst, h->UseLast, before, t);
}

// ---- separate-info records

MX_HEAP_RAW MemTag* SpareTagTake(TAGGED_HEAP* h) {
    // Spare records are chained through ListNext. A taken record is zeroed and counted; null means
    // the caller's array is exhausted.
    MemTag* t = h->SepTagSpare;
    if (!t) return nullptr;
    h->SepTagSpare = t->ListNext;
    std::memset(static_cast<void*>(t), 0, sizeof *t);
    ++h->SepTagArrayUseNum;
    return t;
}

MX_HEAP_RAW void SpareTagGive(TAGGED_HEAP* h, MemTag* t) {
    std::memset(static_cast<void*>(t), 0, sizeof *t);
    t->ListNext = h->SepTagSpare;
    h->SepTagSpare = t;
    --h->SepTagArrayUseNum;
}

// ---- carving and releasing

MX_HEAP_RAW void* Carve(TAGGED_HEAP* h, MemTag* t, uintptr_t user, uint32_t size, uint32_t rounded, uint32_t a,
                        bool top, const char* file, int line) {
    // Splits free tag t for size bytes, rounded up to rounded, at address user. Separate mode
    // needs a spare record for any split, and this is checked before any counter changes. A top
    // carve takes the high end and leaves the low part free in place; a bottom carve takes the low
    // end, and a large enough remainder becomes a new free tag. Returns the user pointer inline
    // and the record in separate mode.
    const bool sep = h->UseSeparateInfo != 0;
    if (sep && !h->SepTagSpare) return nullptr;
    ++h->UseTagNum;
    ++t->UseHeapMem->UseMemTagCount;

    if (top) {
        const uintptr_t spanEnd = SpanStart(h, t) + t->Size;
        // Inline, the new tag goes kHeapUserOffset below the user address, aligned down; in
        // separate mode its span starts at the user address itself.
        const uintptr_t place = sep ? user : AlignDown(user - kHeapUserOffset, a);
        // With a wide alignment the rounded place can fall below the span: no room then.
        const uintptr_t below = place - SpanStart(h, t);
        // The low part must still hold a tag and its guards (16 bytes in separate mode) to remain
        // a free tag of its own.
        if (place >= SpanStart(h, t) && below >= (sep ? 16u : kHeapTagOverhead)) {
            MemTag* n = sep ? SpareTagTake(h) : reinterpret_cast<MemTag*>(place);
            if (!sep) ClearTag(n);
            if (sep) n->AllocAddress = place;
            n->Flags = uint8_t(kTagHasPrev | (t->Flags & kTagHasNext));
            TagStamp(h, n, true, file, line);
            n->Size = uint32_t(spanEnd - place);
            n->UseHeapMem = t->UseHeapMem;
            n->UserSize = size;
            n->UserAddress = user;
            t->Flags |= kTagHasNext;
            // t stays free and keeps its free-list place; only its size shrinks. Top carves come
            // only from the first-fit search, whose list is not sorted by size.
            t->Size = uint32_t(below);
            TagListInsertAfter(h, t, n);
            if (!sep) {
                const uint32_t distance = uint32_t(user - place);
                // HeapTagOf reads this distance from the four bytes below a user pointer to find
                // the tag.
                heap_poison::RawCopy(reinterpret_cast<void*>(user - 4), &distance, 4);
                GuardFill(n);
                GuardFill(t);
            }
            UsedListFile(h, n);
            // Only n's span moves from free to used; FreeTagNum does not change because t stays
            // free.
            h->TotalFreeSize -= n->Size;
            h->TotalUseSize += n->Size;
            if (!sep) heap_poison::HeapOpen(reinterpret_cast<void*>(user), size);
            return sep ? static_cast<void*>(n) : reinterpret_cast<void*>(user);
        }
        // Too little below: the whole tag is used.
    }

    t->UserSize = size;
    t->UserAddress = user;
    if (!sep) {
        const uint32_t distance = uint32_t(user - Addr(t));
        heap_poison::RawCopy(reinterpret_cast<void*>(user - 4), &distance, 4);
    }
    // First-fit remembers t's list predecessor, so that a remainder can take t's place and keep
    // the order.
    MemTag* listBefore = nullptr;
    if (h->Mode == kHeapModeTlsf) {
        TlsfRemove(h, t);
    } else {
        listBefore = t->ListPrev;
        Unlink(h->FreeFirst, h->FreeLast, t);
    }
    TagStamp(h, t, true, file, line);
    UsedListFile(h, t);

    uintptr_t next = 0;
    uintptr_t rem = 0;
    // Inline, the remainder starts 16-aligned after the user bytes and the tail guard. In separate
    // mode it starts right after the rounded request: user 0x2000 with rounded 64 leaves a
    // remainder at 0x2040.
    if (!top) {
        if (sep) {
            next = user + rounded;
            rem = t->AllocAddress + t->Size - next;
        } else {
            next = AlignUp(user + rounded + kHeapGuardBytes, 16);
            rem = Addr(t) + t->Size - next;
        }
    }
    // A top carve that reaches this point uses the whole tag. So does a remainder too small for a
    // tag (under 16 bytes in separate mode), and then the free-tag count drops.
    if (!top && rem >= (sep ? 16u : kHeapTagOverhead)) {
        MemTag* f = sep ? SpareTagTake(h) : reinterpret_cast<MemTag*>(next);
        if (!sep) ClearTag(f);
        if (sep) f->AllocAddress = next;
        f->Flags = uint8_t(kTagHasPrev | (t->Flags & kTagHasNext));
        TagStamp(h, f, false, nullptr, 0);
        f->UseHeapMem = t->UseHeapMem;
        f->Size = uint32_t(rem);
        t->Flags |= kTagHasNext;
        // t now ends where the remainder begins.
        t->Size = uint32_t(next - SpanStart(h, t));
        if (!sep) {
            // F ends where the carved span ended, on its tail guard already; the carved
            // tag keeps its head guard. Only the two new guards are written.
            GuardFillHead(f);
            GuardFillTail(t);
        }
        TagListInsertAfter(h, t, f);
        if (h->Mode == kHeapModeTlsf)
            TlsfInsert(h, f);
        else
            LinkAfter(h->FreeFirst, h->FreeLast, listBefore, f);
    } else {
        --h->FreeTagNum;
    }
    // The totals move by t's final size, after any split.
    h->TotalFreeSize -= t->Size;
    h->TotalUseSize += t->Size;
    (void)a;
    if (!sep) heap_poison::HeapOpen(reinterpret_cast<void*>(user), size);
    return sep ? static_cast<void*>(t) : reinterpret_cast<void*>(user);
}

// Absorbs `victim` (the free tag after `t` in the same block) into `t`.
MX_HEAP_RAW void Absorb(TAGGED_HEAP* h, MemTag* t, MemTag* victim) {
    // victim must already be out of the free structures. t takes victim's HasNext, so the merged
    // tag reaches as far as victim did.
    t->Size += victim->Size;
    t->Flags = uint8_t((t->Flags & ~kTagHasNext) | (victim->Flags & kTagHasNext));
    TagListRemove(h, victim);
    if (h->UseSeparateInfo) SpareTagGive(h, victim);
    --h->FreeTagNum;
}

// keepPlace, used by ReallocMemory, skips the merge with the tag below, which would move the tag's
// start away from the user address, and never hands the block back. The tag becomes free and
// leaves the used list before any merge. In size-class mode each neighbour leaves its list before
// its size changes, and the merged tag is filed once at the end.
MX_HEAP_RAW void Release(TAGGED_HEAP* h, MemTag* t, bool keepPlace) {
    HeapMemInfo* block = t->UseHeapMem;
    if (!h->UseSeparateInfo) heap_poison::HeapClose(t, t->Size);
    --h->UseTagNum;
    --block->UseMemTagCount;
    ++h->FreeTagNum;
    h->TotalUseSize -= t->Size;
    h->TotalFreeSize += t->Size;
    t->Flags &= uint8_t(~kTagUsed);
    Unlink(h->UseFirst, h->UseLast, t);

    bool inFreeList = false;  // first-fit: already holds a place in the free list
    // In first-fit mode the lower tag already holds its place in the free list, so the merged tag
    // keeps that place.
    if (!keepPlace && HasPrev(t) && t->Prev && !Used(t->Prev)) {
        MemTag* previous = t->Prev;
        if (h->Mode == kHeapModeTlsf) TlsfRemove(h, previous);
        Absorb(h, previous, t);
        t = previous;
        inFreeList = h->Mode != kHeapModeTlsf;
    }
    // A free upper neighbour is absorbed even when the place is kept: a resize grows into it.
    if (HasNext(t) && t->Next && !Used(t->Next)) {
        MemTag* next = t->Next;
        if (h->Mode == kHeapModeTlsf) {
            TlsfRemove(h, next);
        } else if (inFreeList) {
            Unlink(h->FreeFirst, h->FreeLast, next);
        } else {
            // The tag takes the absorbed tag's place in the free list.
            MemTag* before = next->ListPrev;
            Unlink(h->FreeFirst, h->FreeLast, next);
            LinkAfter(h->FreeFirst, h->FreeLast, before, t);
            inFreeList = true;
        }
        Absorb(h, t, next);
    }
    if (h->Mode == kHeapModeTlsf) {
        TlsfInsert(h, t);
    } else if (!inFreeList) {
        FirstFitFile(h, t);
    }
    // A block obtained through the callbacks goes back once it holds no used tag; caller-given
    // blocks stay attached.
    if (!keepPlace && block->UseMemTagCount == 0 && (block->Flags & 1)) {
        SubHeapMemory(h, reinterpret_cast<void*>(block->Address));
    }
}

MX_HEAP_RAW void* GrowAndAlloc(TAGGED_HEAP* h, uint32_t size, uint32_t t, uint32_t a, int fromTop, const char* file,
                               int line);

MX_HEAP_RAW void* AllocInner(TAGGED_HEAP* h, uint32_t size, uint32_t alignment, int fromTop, const char* file, int line,
                             bool mayGrow) {
    // Returns null for size 0, an alignment that is not a power of two, a request too large for
    // 32-bit sizes, or no room. Alignment 0 takes the heap's own, and anything below 16 becomes
    // 16. With size 100 and alignment 16, t is 112.
    if (size == 0) return nullptr;
    uint32_t a = alignment == 0 ? h->Aligned : alignment;
    if (a < 16) a = 16;
    if (a & (a - 1)) return nullptr;  // alignments are powers of two
    const uint64_t t64 = (uint64_t(size) + a - 1) & ~uint64_t(a - 1);
    const bool sep = h->UseSeparateInfo != 0;
    // Requests whose size arithmetic leaves 32 bits are refused before any search.
    if (t64 + kHeapTagOverhead + 2ull * a > 0xFFFFFFFFull) return nullptr;
    const uint32_t t = uint32_t(t64);

    if (h->Mode == kHeapModeTlsf) {
        // Fast path: with the heap's usual alignment a tag's span holds the request exactly
        // when it has room for the fields, the request and the tail guard. A few free tags of
        // that span's own class are tried before the search, which looks a class higher so
        // that any tag it finds fits; an exact fit is taken whole, with nothing to split.
        if (!sep && a == 16) {
            const uint32_t exact = kHeapUserStart + t + kHeapGuardBytes;
            int efl, esl;
            HeapSizeClass(exact, &efl, &esl);
            int probes = 0;
            for (MemTag* tag = h->FreeLists[efl][esl]; tag && probes < 4; tag = tag->ListNext, ++probes)
                if (tag->Size >= exact) return Carve(h, tag, Addr(tag) + kHeapUserStart, size, t, a, false, file, line);
        }
        // need covers the request, the tag overhead and an alignment's slack: it is t plus the
        // overhead plus a, rounded up to a. The class is then raised one step, so every tag found
        // is at least need. need 1000 falls in class (9, 30) and the search starts at (9, 31);
        // need 1020 falls in (9, 31) and moves to (10, 0).
        const uint32_t need = uint32_t((uint64_t(t) + (sep ? 0 : kHeapTagOverhead) + 2ull * a - 1) & ~uint64_t(a - 1));
        int fl, sl;
        HeapSizeClass(need, &fl, &sl);
        if (++sl == 32) {
            sl = 0;
            ++fl;
        }
        MemTag* tag = nullptr;
        // Search order: the raised class first, then a larger second level in the same row through
        // its bitmap, then the lowest non-empty higher row and its lowest list.
        if (fl < 32 && h->FreeLists[fl][sl]) {
            tag = h->FreeLists[fl][sl];
        } else {
            const uint32_t m = fl < 32 ? h->SecondLevelBits[fl] & (~0u << sl) : 0;
            if (m != 0) {
                tag = h->FreeLists[fl][BitLowestIndex32(m)];
            } else {
                ++fl;
                if (fl >= 32) return nullptr;
                const uint32_t rows = h->FirstLevelBits & (~0u << fl);
                // When no row is left, the heap grows once if growth is allowed.
                if (rows == 0) return mayGrow ? GrowAndAlloc(h, size, t, a, fromTop, file, line) : nullptr;
                const int r = BitLowestIndex32(rows);
                tag = h->FreeLists[r][BitLowestIndex32(h->SecondLevelBits[r])];
            }
        }
        if (!tag) return nullptr;
        const uintptr_t user = AlignUp(UserMin(h, tag), a);
        const uintptr_t limit = sep ? user + t : user + t + kHeapGuardBytes;
        // A tag found here that is too small for the request breaks the class rule, and it is
        // reported as a fault with its size.
        if (limit > SpanStart(h, tag) + tag->Size) {
            const char16_t* m =
                sep ? u"TLSF カテゴリ構造エラー 1  MemTag->Size %d" : u"TLSF カテゴリ構造エラー 2  MemTag->Size %d";
            heap_detail::LogAndFaultFormat(nullptr, m, int(tag->Size));
            return nullptr;
        }
        return Carve(h, tag, user, size, t, a, false, file, line);
    }

    if (h->Mode == kHeapModeFirstFit) {
        // Bottom-up first fit walks the free list in order. It takes the first tag whose room,
        // from the aligned user start to the user end and rounded down to a, holds t.
        if (!fromTop) {
            for (MemTag* tag = h->FreeFirst; tag; tag = tag->ListNext) {
                const uintptr_t user = AlignUp(UserMin(h, tag), a);
                const uintptr_t end = UserEnd(h, tag);
                // The aligned start can pass the end of a small tag, and the subtraction below
                // would then wrap.
                if (end < user) continue;
                if (AlignDown(end - user, a) >= t) return Carve(h, tag, user, size, t, a, false, file, line);
            }
        } else {
            // From the top, the walk starts at the last free tag and places the request as high as
            // its alignment allows, below the tail guard.
            for (MemTag* tag = h->FreeLast; tag; tag = tag->ListPrev) {
                const uint32_t spare =
                    sep ? tag->Size : (tag->Size < kHeapTopOverhead ? 0 : tag->Size - kHeapTopOverhead);
                if (spare < t) continue;
                const uintptr_t user = AlignDown(UserEnd(h, tag) - t, a);
                if (user >= UserMin(h, tag)) return Carve(h, tag, user, size, t, a, true, file, line);
            }
        }
        return mayGrow ? GrowAndAlloc(h, size, t, a, fromTop, file, line) : nullptr;
    }
    // An unknown mode allocates nothing.
    return nullptr;
}

MX_HEAP_RAW void* GrowAndAlloc(TAGGED_HEAP* h, uint32_t size, uint32_t t, uint32_t a, int fromTop, const char* file,
                               int line) {
    // Only heaps with AutoAlloc grow. In size-class mode, e starts at t and grows by the larger of
    // 1 MiB and 1 % of e until its class reaches the raised search class. A 64-byte request gives
    // e = 64 + 0x100000, whose top bit 20 already passes class 6. First-fit mode uses t as it is.
    if (!h->AutoAlloc) return nullptr;
    uint64_t e = t;
    if (h->Mode == kHeapModeTlsf) {
        int fl, sl;
        HeapSizeClass(t, &fl, &sl);
        if (++sl == 32) {
            sl = 0;
            ++fl;
        }
        for (;;) {
            e += e / 100 > 0x100000 ? e / 100 : 0x100000;
            if (e > 0xFFFFFFFFull) return nullptr;
            const int high = BitHighestIndex32(uint32_t(e));
            const int fifth = high < 5 ? 0 : int((uint32_t(e) >> (high - 5)) & 31);
            if (high > fl || fifth >= sl) break;
        }
    }
    // The block asked for is GrowthUnit plus e. The unit halves after each failure, and growth
    // gives up once it falls below 1 MiB, so a unit that starts below 1 MiB gets one try.
    uint32_t u = h->GrowthUnit;
    for (;;) {
        if (uint64_t(u) + e <= 0xFFFFFFF0ull && HeapAttachMemory(h, nullptr, uint32_t(u + e)) == 0) break;
        u /= 2;
        if (u < 0x100000) return nullptr;
    }
    // The new block fits the request; it is not grown a second time.
    return AllocInner(h, size, a, fromTop, file, line, false);
}

}  // namespace

// ---- helpers shared with the check

namespace heap_detail {

// The tag, if there is one, is printed first; without a handler the error is fatal.
MX_HEAP_RAW void Fault(const char16_t* message, const MemTag* tag) {
    if (tag) HeapTagPrint(tag, 1);
    HeapFaultHandler handler = g_faultHandler;
    if (handler)
        handler(message);
    else
        FatalError(message);
}

MX_HEAP_RAW void LogLine(const char16_t* message) {
    LogPutUtf16(message);
    LogPutUtf16(u"\n");
}

MX_HEAP_RAW void LogAndFault(const char16_t* message, const MemTag* tag) {
    LogLine(message);
    Fault(message, tag);
}

MX_HEAP_RAW void LogAndFaultFormat(const MemTag* tag, const char16_t* format, ...) {
    // Formatted into a fixed buffer of kHeapReportUnits units plus a terminator; a failed format
    // leaves an empty message.
    char16_t message[kHeapReportUnits + 1];
    va_list args;
    va_start(args, format);
    const int n =
        CpVsnprintf(CP_UTF16LE, 1, DefaultNarrowCodePage(), CP_UTF16LE, message, kHeapReportUnits, format, args);
    va_end(args);
    if (n < 0) message[0] = 0;
    LogAndFault(message, tag);
}

// Meaningful only for inline tags; the callers skip it in separate mode.
MX_HEAP_RAW bool GuardsIntact(const MemTag* tag) {
    const auto* base = reinterpret_cast<const unsigned char*>(tag);
    return heap_poison::RawAllEqual(base + kMemTagBytes, 0xAA, kHeapGuardBytes) &&
           heap_poison::RawAllEqual(base + tag->Size - kHeapGuardBytes, 0xAA, kHeapGuardBytes);
}

MX_HEAP_RAW bool IsFree(const MemTag* tag) {
    return !Used(tag);
}

}  // namespace heap_detail

void HeapFaultHandlerSet(HeapFaultHandler handler) {
    g_faultHandler = handler;
}

// ---- bits and classes

// The bit scans compile to single instructions; they give what smearing and counting gives.
int BitCount32(uint32_t v) {
    return std::popcount(v);
}

// Both scans return -1 for 0; 0x50 gives highest 6 and lowest 4.
int BitHighestIndex32(uint32_t v) {
    return v == 0 ? -1 : 31 - std::countl_zero(v);
}

int BitLowestIndex32(uint32_t v) {
    return v == 0 ? -1 : std::countr_zero(v);
}

// The first level is the top bit and the second is the next five bits below it, so each
// power-of-two range splits into 32 lists. 1000 has top bit 9, and (1000 - 512) >> 4 = 30, giving
// (9, 30). Sizes below 32 all take second level 0.
MX_HEAP_RAW void HeapSizeClass(uint32_t size, int* fli, int* sli) {
    const int fl = BitHighestIndex32(size);
    *fli = fl;
    *sli = fl < 5 ? 0 : int((size & ((1u << fl) - 1)) >> (fl - 5));
}

// ---- set-up and blocks

MX_HEAP_RAW int HeapSetup(TAGGED_HEAP* heap, uint32_t mode, uint32_t alignment, uint32_t autoAlloc, uint32_t growthUnit,
                          void* callbackData, HeapAllocCallback alloc, HeapAddressCallback address,
                          HeapSizeCallback size, HeapFreeCallback free, void* firstBlock, uint32_t firstBlockSize,
                          uint32_t useSeparateInfo, uint32_t tagArrayLength, MemTag* tagArray, uint32_t memArrayLength,
                          HeapMemInfo* memArray) {
    // The heap is zeroed before its lock is made, and a failed lock returns -1 before anything
    // else; the rest of the set-up runs under the lock.
    std::memset(static_cast<void*>(heap), 0, sizeof *heap);
    if (LockInit(&heap->Lock) < 0) return -1;
    HeapLock lock(heap, __LINE__);
    heap->Mode = mode;
    heap->AutoAlloc = autoAlloc;
    heap->GrowthUnit = growthUnit;
    heap->CallbackData = callbackData;
    heap->AllocCallback = alloc;
    heap->AddressCallback = address;
    heap->SizeCallback = size;
    heap->FreeCallback = free;
    // A nonzero alignment is rounded up to a multiple of 16: 20 becomes 32.
    heap->Aligned = alignment == 0 ? 16 : (alignment + 15) / 16 * 16;
    if (useSeparateInfo) {
        if (tagArrayLength == 0 || memArrayLength == 0 || !tagArray || !memArray) return -1;
        heap->UseSeparateInfo = 1;
        heap->SepTagArrayLength = tagArrayLength;
        heap->SepTagArray = tagArray;
        heap->SepHeapMemArrayLength = memArrayLength;
        heap->SepHeapMemArray = memArray;
        std::memset(static_cast<void*>(tagArray), 0, sizeof(MemTag) * tagArrayLength);
        std::memset(static_cast<void*>(memArray), 0, sizeof(HeapMemInfo) * memArrayLength);
        // Both caller arrays are zeroed and chained through their next fields into the spare lists
        // that SpareTagTake and HeapAttachMemory draw on.
        for (uint32_t i = 0; i < tagArrayLength; ++i)
            tagArray[i].ListNext = i + 1 < tagArrayLength ? &tagArray[i + 1] : nullptr;
        for (uint32_t i = 0; i < memArrayLength; ++i)
            memArray[i].Next = i + 1 < memArrayLength ? &memArray[i + 1] : nullptr;
        heap->SepTagSpare = tagArray;
        heap->SepHeapMemSpare = memArray;
    }
    if (firstBlock && firstBlockSize) {
        // The first block is optional, but if it fails to attach, the set-up fails.
        if (HeapAttachMemory(heap, firstBlock, firstBlockSize) < 0) return -1;
    }
    return 0;
}

// Adds one block with a single free tag spanning its usable part. A caller's address is used as
// given; a null address asks AllocCallback for memory and keeps its info record for FreeCallback.
// On any failure it returns -1 and gives back memory it obtained.
MX_HEAP_RAW int HeapAttachMemory(TAGGED_HEAP* heap, void* address, uint32_t size) {
    HeapLock lock(heap, __LINE__);
    const bool sep = heap->UseSeparateInfo != 0;
    unsigned char info[kHeapInfoRecordBytes] = {};
    bool obtained = false;
    uintptr_t base;
    uint32_t blockSize;
    if (address) {
        if (size == 0) return -1;
        base = Addr(address);
        blockSize = size;
        const uintptr_t alignedSize = AlignDown(base + size, 16) - AlignUp(base, 16);
        // Inline only: a region with no aligned 16-byte span, where alignedSize would wrap, or one
        // under kHeapMinBlock aligned bytes is refused.
        if (!sep && (AlignUp(base, 16) > AlignDown(base + size, 16) || alignedSize < kHeapMinBlock)) {
            LogPrintfUtf16(u"ヒープのサイズ( %dbyte )が小さすぎます、最低でも %dbyte 必要です", int(alignedSize),
                           int(kHeapMinBlock));
            return -1;
        }
    } else {
        if (!heap->AutoAlloc || !heap->AllocCallback) return -1;
        // The request is at least 1 MiB, plus 16, rounded up to 16: a size of 0x100000 asks for
        // 0x100010.
        const uint64_t request = ((size > 0x100000 ? uint64_t(size) : 0x100000ull) + 31) & ~uint64_t(15);
        if (request > 0xFFFFFFF0ull) return -1;
        if (!sep && request < kHeapMinBlock) {
            LogPrintfUtf16(u"ヒープの自動確保サイズ( %dbyte )が小さすぎます、最低でも %dbyte 必要です", int(request),
                           int(kHeapMinBlock));
            return -1;
        }
        if (heap->AllocCallback(heap->CallbackData, info, uint32_t(request)) < 0) {
            LogPrintfUtf16(u"ヒープ用メモリの確保に失敗しました");
            return -1;
        }
        base = Addr(heap->AddressCallback(heap->CallbackData, info));
        blockSize = heap->SizeCallback(heap->CallbackData, info);
        obtained = true;
    }

    HeapMemInfo* block;
    const uintptr_t alignedStart = AlignUp(base, 16);
    if (sep) {
        block = heap->SepHeapMemSpare;
        if (!block) {
            if (obtained) heap->FreeCallback(heap->CallbackData, info);
            return -1;
        }
        heap->SepHeapMemSpare = block->Next;
        ++heap->SepHeapMemArrayUseNum;
    } else {
        // Inline, the block record sits at the start of its own memory and the first tag follows
        // it, 16-aligned; in separate mode both come from the caller's arrays.
        block = reinterpret_cast<HeapMemInfo*>(alignedStart);
    }
    heap_poison::RawFill(block, 0, sizeof *block);
    block->Address = base;
    block->Size = blockSize;
    block->AlignedAddress = alignedStart;
    block->AlignedSize = uint32_t(AlignDown(base + blockSize, 16) - alignedStart);
    block->First = sep ? alignedStart : AlignUp(alignedStart + sizeof(HeapMemInfo), 16);
    // UsableSize is the length from First to the block's end, rounded down to 16.
    block->UsableSize = uint32_t(AlignDown(base + blockSize - block->First, 16));
    if (obtained) {
        // Flag bit 1 marks memory obtained through the callbacks; Release, SubHeapMemory and
        // HeapTerminate hand only such blocks to FreeCallback.
        block->Flags = 1;
        heap_poison::RawCopy(block->Info, info, sizeof info);
    }
    block->Prev = nullptr;
    // New blocks go to the front of the block list.
    block->Next = heap->HeapMemList;
    if (block->Next) block->Next->Prev = block;
    heap->HeapMemList = block;

    MemTag* tag;
    if (sep) {
        tag = SpareTagTake(heap);
        if (!tag) {
            heap->HeapMemList = block->Next;
            if (block->Next) block->Next->Prev = nullptr;
            block->Next = heap->SepHeapMemSpare;
            heap->SepHeapMemSpare = block;
            --heap->SepHeapMemArrayUseNum;
            if (obtained) heap->FreeCallback(heap->CallbackData, info);
            return -1;
        }
        tag->AllocAddress = block->First;
    } else {
        tag = reinterpret_cast<MemTag*>(block->First);
        heap_poison::RawFill(tag, 0, sizeof *tag);
    }
    // The tag starts with neither neighbour flag, so merges never cross the block's edges; it goes
    // to the head of the heap-wide tag list.
    TagStamp(heap, tag, false, nullptr, 0);
    tag->Size = block->UsableSize;
    tag->UseHeapMem = block;
    block->FirstTag = tag;
    if (!sep) GuardFill(tag);
    TagListInsertAfter(heap, nullptr, tag);
    if (heap->Mode == kHeapModeTlsf)
        TlsfInsert(heap, tag);
    else
        LinkAfter(heap->FreeFirst, heap->FreeLast, nullptr, tag);
    ++heap->FreeTagNum;
    heap->TotalFreeSize += tag->Size;
    // Nothing of a new block is handed out yet.
    if (!sep) heap_poison::HeapClose(reinterpret_cast<void*>(base), blockSize);
    return 0;
}

// Detaches a block whose memory holds only its one free tag. A used tag, a mismatched tag or a
// second tag in the block is logged as a fault and returns -1. address is the block's own start:
// separate mode searches for the block by it, and inline mode computes the record at its
// 16-aligned start.
MX_HEAP_RAW int SubHeapMemory(TAGGED_HEAP* heap, void* address) {
    HeapLock lock(heap, __LINE__);
    HeapMemInfo* block = nullptr;
    if (heap->UseSeparateInfo) {
        for (HeapMemInfo* b = heap->HeapMemList; b; b = b->Next)
            if (b->Address == Addr(address)) {
                block = b;
                break;
            }
        if (!block) {
            LogPrintfUtf16(
                u"SubHeapMemory Error : 指定されたメモリアドレスを持つヒープメモリが見つかりません  "
                u"HeapAddress:0x%ll016x",
                (unsigned long long)Addr(address));
            heap_detail::Fault(u"SubHeapMemory Error", nullptr);
            return -1;
        }
    } else {
        block = reinterpret_cast<HeapMemInfo*>(AlignUp(Addr(address), 16));
    }
    MemTag* tag = block->FirstTag;
    if (block->UseMemTagCount != 0) {
        LogPrintfUtf16(
            u"SubHeapMemory Error : 使用しているメモリタグがある状態でヒープメモリを外そうとしました  "
            u"HeapMemInfo->UseMemTagCount:%d",
            int(block->UseMemTagCount));
        heap_detail::Fault(u"SubHeapMemory Error", nullptr);
        return -1;
    }
    if (Used(tag)) {
        heap_detail::LogLine(u"SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用メモリタグでした");
        heap_detail::Fault(u"SubHeapMemory Error", tag);
        return -1;
    }
    if (tag->UseHeapMem != block) {
        LogPrintfUtf16(
            u"SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用しているヒープメモリ情報と一致しません "
            u"MemTag->UseHeapMem:0x%ll016x  HeapMemInfo:0x%ll016x",
            (unsigned long long)Addr(tag->UseHeapMem), (unsigned long long)Addr(block));
        heap_detail::Fault(u"SubHeapMemory Error", tag);
        return -1;
    }
    // A next tag that belongs to this block means the block is split into more than one tag.
    if (tag->Next && tag->Next->UseHeapMem == block) {
        heap_detail::LogLine(u"SubHeapMemory Error : ヒープメモリを使用している使用メモリタグが二つ以上あります");
        heap_detail::Fault(u"SubHeapMemory Error", tag);
        return -1;
    }
    heap->TotalFreeSize -= tag->Size;
    --heap->FreeTagNum;
    FreeRemove(heap, tag);
    TagListRemove(heap, tag);
    if (heap->UseSeparateInfo) SpareTagGive(heap, tag);

    if (block->Prev)
        block->Prev->Next = block->Next;
    else
        heap->HeapMemList = block->Next;
    if (block->Next) block->Next->Prev = block->Prev;
    unsigned char info[kHeapInfoRecordBytes];
    // The info record is copied out first, because inline it lives in the memory about to be
    // handed back.
    heap_poison::RawCopy(info, block->Info, sizeof info);
    const bool obtained = (block->Flags & 1) != 0;
    // Caller-given memory is only detached; FreeCallback runs for obtained blocks alone.
    if (heap->UseSeparateInfo) {
        std::memset(static_cast<void*>(block), 0, sizeof *block);
        block->Next = heap->SepHeapMemSpare;
        heap->SepHeapMemSpare = block;
        --heap->SepHeapMemArrayUseNum;
    } else {
        // The memory goes back to its owner as ordinary memory.
        heap_poison::HeapOpen(reinterpret_cast<void*>(block->Address), block->Size);
    }
    if (obtained) heap->FreeCallback(heap->CallbackData, info);
    return 0;
}

// ---- allocation

MX_HEAP_RAW void* HeapAllocMemory(TAGGED_HEAP* heap, uint32_t size, uint32_t alignment, int fromTop, const char* file,
                                  int line) {
    // Growth is allowed here; the retry inside GrowAndAlloc does not grow again.
    HeapLock lock(heap, __LINE__);
    return AllocInner(heap, size, alignment, fromTop, file, line, true);
}

// isTag means the pointer is already a tag, as separate-mode allocations return. Otherwise the
// distance Carve stored in the four bytes below the user pointer leads back to the tag.
MX_HEAP_RAW MemTag* HeapTagOf(const void* pointer, int isTag) {
    if (!pointer) return nullptr;
    if (isTag) return const_cast<MemTag*>(static_cast<const MemTag*>(pointer));
    uint32_t distance;
    heap_poison::RawCopy(&distance, static_cast<const unsigned char*>(pointer) - 4, 4);
    return reinterpret_cast<MemTag*>(Addr(pointer) - distance);
}

// Null is ignored, and every path returns 0. The magic is checked before the lock because the tag
// names the heap whose lock is taken; the guards and the used flag are checked under the lock,
// which catches overruns and double frees.
MX_HEAP_RAW int FreeMemory(void* pointer, int isTag) {
    if (!pointer) return 0;
    MemTag* tag = HeapTagOf(pointer, isTag);
    if (tag->MagicID != kMemTagMagic) {
        const char16_t* m =
            u"FreeMemory Error : メモリタグの MagicID "
            u"が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています";
        heap_detail::LogAndFault(m, nullptr);
        return 0;
    }
    TAGGED_HEAP* heap = tag->Heap;
    HeapLock lock(heap, __LINE__);
    if (!heap->UseSeparateInfo && !heap_detail::GuardsIntact(tag)) {
        const char16_t* m =
            u"FreeMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます";
        heap_detail::LogAndFault(m, tag);
        return 0;
    }
    if (!Used(tag)) {
        const char16_t* m = u"FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました";
        heap_detail::LogAndFault(m, tag);
        return 0;
    }
    Release(heap, tag, false);
    return 0;
}

// Reads without the heap lock and returns the requested size, not the span; it gives 0 for null
// and, after logging, for a bad or freed tag.
MX_HEAP_RAW uint32_t GetAllocSize(const void* pointer, int isTag) {
    const MemTag* tag = HeapTagOf(pointer, isTag);
    if (!tag) return 0;
    if (tag->MagicID != kMemTagMagic) {
        const char16_t* m =
            u"GetAllocSize Error : メモリタグの MagicID "
            u"が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています";
        heap_detail::LogAndFault(m, nullptr);
        return 0;
    }
    if (!Used(tag)) {
        const char16_t* m = u"GetAllocSize Error : 解放済みのメモリに対して確保メモリサイズの取得を行おうとしました";
        heap_detail::LogAndFault(m, tag);
        return 0;
    }
    return tag->UserSize;
}

MX_HEAP_RAW void* ReallocMemory(void* pointer, int isTag, uint32_t size, uint32_t alignment, const char* file,
                                int line) {
    // Null gives null without allocating, and so does size 0, which leaves the block untouched;
    // AllocInner's size and alignment rules apply.
    if (!pointer) return nullptr;
    MemTag* tag = HeapTagOf(pointer, isTag);
    if (tag->MagicID != kMemTagMagic) {
        const char16_t* m =
            u"ReallocMemory Error : メモリタグの MagicID "
            u"が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています";
        heap_detail::LogAndFault(m, nullptr);
        return nullptr;
    }
    TAGGED_HEAP* heap = tag->Heap;
    HeapLock lock(heap, __LINE__);
    if (size == 0) return nullptr;
    uint32_t a = alignment == 0 ? heap->Aligned : alignment;
    if (a < 16) a = 16;
    if (a & (a - 1)) return nullptr;
    const uint64_t t64 = (uint64_t(size) + a - 1) & ~uint64_t(a - 1);
    if (t64 + kHeapTagOverhead + 2ull * a > 0xFFFFFFFFull) return nullptr;
    const uint32_t t = uint32_t(t64);
    const bool sep = heap->UseSeparateInfo != 0;
    if (!sep && !heap_detail::GuardsIntact(tag)) {
        const char16_t* m =
            u"ReallocMemory Error : "
            u"デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます";
        heap_detail::LogAndFault(m, tag);
        return nullptr;
    }
    if (!Used(tag)) {
        const char16_t* m = u"ReallocMemory Error : 解放済みのメモリに対して再確保をしようとしました";
        heap_detail::LogAndFault(m, tag);
        return nullptr;
    }
    // The same size only restamps the file and line and returns the same pointer.
    if (size == tag->UserSize) {
        TagStamp(heap, tag, true, file, line);
        return pointer;
    }
    const uintptr_t user = tag->UserAddress;
    const uintptr_t available = UserEnd(heap, tag) - user;
    const MemTag* next = HasNext(tag) ? tag->Next : nullptr;
    const bool nextFree = next && !Used(next);
    // The same place still fits only when the user address keeps the wanted alignment.
    if ((user & (a - 1)) == 0 &&
        (AlignDown(available, a) >= t || (nextFree && AlignDown(available + next->Size, a) >= t))) {
        if (sep && !heap->SepTagSpare) {
            // Carving needs one spare record for a remainder; fall through to a move.
        } else {
            // Release with keepPlace frees the tag without moving its start and absorbs a free
            // upper neighbour; Carve then takes the tag again at the same user address and splits
            // off what is left.
            Release(heap, tag, true);
            return Carve(heap, tag, user, size, t, a, false, file, line);
        }
    }
    // Otherwise a new block is allocated with growth allowed, and the old one is released after
    // the copy.
    void* fresh = AllocInner(heap, size, alignment, 0, file, line, true);
    if (!fresh) return nullptr;
    void* freshUser = sep ? reinterpret_cast<void*>(static_cast<MemTag*>(fresh)->UserAddress) : fresh;
    // The contents move with the block whichever side its tags live on. Only the bytes the
    // old block held are copied; the rest of its span is the heap's.
    const uint32_t copy = tag->UserSize < size ? tag->UserSize : size;
    std::memcpy(freshUser, reinterpret_cast<void*>(user), copy);
    Release(heap, tag, false);
    return fresh;
}

// Only the low 16 bits are kept, so 70000 seconds stores 4464; TagStamp copies the value into each
// tag's Time.
MX_HEAP_RAW int HeapClockSet(TAGGED_HEAP* heap, uint32_t seconds) {
    heap->Clock = uint16_t(seconds);
    return 0;
}

MX_HEAP_RAW int HeapTerminate(TAGGED_HEAP* heap) {
    // A heap whose set-up could not have its lock holds nothing.
    if (!heap->Lock.section) return 0;
    {
        HeapLock lock(heap, __LINE__);
        // next is read first, because an inline block record lives in the memory being handed
        // back. Caller-given blocks are only opened again, and obtained ones go to FreeCallback.
        for (HeapMemInfo* block = heap->HeapMemList; block;) {
            HeapMemInfo* next = block->Next;
            unsigned char info[kHeapInfoRecordBytes];
            heap_poison::RawCopy(info, block->Info, sizeof info);
            const bool obtained = (block->Flags & 1) != 0;
            if (!heap->UseSeparateInfo) heap_poison::HeapOpen(reinterpret_cast<void*>(block->Address), block->Size);
            if (obtained) heap->FreeCallback(heap->CallbackData, info);
            block = next;
        }
    }
    LockDelete(&heap->Lock);
    // Zeroing leaves Lock.section null, so a second call returns at once.
    std::memset(static_cast<void*>(heap), 0, sizeof *heap);
    return 0;
}

// ---- system pages

int HeapPageAlloc(void*, void* info, uint32_t size) {
    // Reserves and commits whole pages, releases the reservation if the commit fails, and writes
    // the address and byte size as two words into info. With 4096-byte pages, a request of
    // 0x100010 becomes 0x101000.
    auto& pages = CorePages();
    const uint64_t page = pages.PageSize();
    // The heap keeps a block's size in 32 bits: a region that rounds up past them is refused,
    // and the growth retries with a smaller unit.
    const uint64_t rounded = (uint64_t(size) + page - 1) / page * page;
    if (rounded > 0xFFFFFFFFull) return -1;
    const size_t bytes = size_t(rounded);
    void* address = pages.Reserve(bytes);
    if (!address) return -1;
    if (!pages.Commit(address, bytes)) {
        pages.Release(address, bytes);
        return -1;
    }
    const uintptr_t words[2] = {Addr(address), uintptr_t(bytes)};
    std::memcpy(info, words, sizeof words);
    return 0;
}

// Reads back the first word that HeapPageAlloc stored.
void* HeapPageAddress(void*, void* info) {
    uintptr_t words[2];
    std::memcpy(words, info, sizeof words);
    return reinterpret_cast<void*>(words[0]);
}

// Reads the second word; HeapPageAlloc refused sizes beyond 32 bits, so the cast keeps the value
// whole.
uint32_t HeapPageSize(void*, void* info) {
    uintptr_t words[2];
    std::memcpy(words, info, sizeof words);
    return uint32_t(words[1]);
}

// Releases the whole region using the stored address and size.
void HeapPageFree(void*, void* info) {
    uintptr_t words[2];
    std::memcpy(words, info, sizeof words);
    CorePages().Release(reinterpret_cast<void*>(words[0]), size_t(words[1]));
}

}  // namespace MxLib
