// The heap's consistency check and its dump lines.
#include <cstring>

#include "mxlib/core/heap.h"
#include "mxlib/core/heap_poison.h"
#include "mxlib/core/log.h"
#include "mxlib/file/code_page.h"
#include "mxlib/file/formatted_output.h"

namespace MxLib {

namespace {

using heap_detail::Addr;
using heap_detail::Used;

// Holds the heap's lock for as long as the check or the dump runs. The destructor releases it on
// every early return, including each return Report(...). Copying is deleted so the lock is
// released exactly once.
class CheckLock {
public:
    // The position given to LockAcquire is this constructor's own place in this file, not the
    // caller's.
    explicit CheckLock(TAGGED_HEAP* heap) : heap_(heap) { LockAcquire(&heap->Lock, __FILE__, __LINE__); }
    ~CheckLock() { LockRelease(&heap_->Lock); }
    CheckLock(const CheckLock&) = delete;
    CheckLock& operator=(const CheckLock&) = delete;

private:
    TAGGED_HEAP* heap_;
};

// Logs the first inconsistency found and hands it on as a fault; the check then fails.
MX_HEAP_RAW int Report(const char16_t* message, const MemTag* tag) {
    heap_detail::LogAndFault(message, tag);
    // This is the failure code that HeapErrorCheck passes straight out to its caller.
    return -1;
}

// Arguments are passed by value to the formatting logger. Callers cast them to int, long long or
// unsigned long long so they match the %d, %lld and %ll016x conversions.
template <typename... Args>
MX_HEAP_RAW int ReportFormat(const char16_t* format, const MemTag* tag, Args... args) {
    heap_detail::LogAndFaultFormat(tag, format, args...);
    return -1;
}

}  // namespace

// Runs the heap's consistency checks in the order of the numbered comments and stops at the first
// failure, returning -1. It returns 0 only when every check passes. The heap's lock is held from
// here to each return.
MX_HEAP_RAW int HeapErrorCheck(TAGGED_HEAP* heap) {
    CheckLock lock(heap);
    // In separate-info mode a tag is held apart from its memory, and AllocAddress gives the start
    // of that memory. Otherwise the tag itself sits at the start, so the tag's own address is
    // used.
    const bool sep = heap->UseSeparateInfo != 0;

    // 1, 2: every tag is sound, lies in its block's tag area and is aligned.
    uint64_t tagSum = 0;
    for (const MemTag* t = heap->FirstTag; t; t = t->Next) {
        if (t->MagicID != kMemTagMagic)
            return Report(
                u"HeapErrorCheck Error : メモリタグの MagicID "
                u"が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています",
                nullptr);
        const HeapMemInfo* block = t->UseHeapMem;
        const uintptr_t start = sep ? t->AllocAddress : Addr(t);
        // The range test is done in 64 bits so that start plus size cannot wrap. Example: First
        // 0x1000 and UsableSize 0x400 end at 0x1400. A tag at 0x1300 of size 0x100 passes, but
        // size 0x101 fails. A tag with no block also fails.
        if (!block || start < block->First || uint64_t(start) + t->Size > uint64_t(block->First) + block->UsableSize)
            return Report(sep ? u"HeapErrorCheck Error : メモリタグが確保したヒープメモリの範囲にありません  "
                                u"Heap->UseSeparateInfo = TRUE"
                              : u"HeapErrorCheck Error : メモリタグが確保したヒープメモリの範囲にありません  "
                                u"Heap->UseSeparateInfo = FALSE",
                          t);
        // Guard bytes are checked only when tags sit inline with their memory.
        if (!sep && !heap_detail::GuardsIntact(t))
            return Report(
                u"HeapErrorCheck Error : "
                u"デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます",
                t);
        tagSum += t->Size;
    }
    // Alignment gets its own pass, so a range fault on any tag is reported before a misaligned
    // start on any tag. The & 15 test requires 16-byte alignment.
    for (const MemTag* t = heap->FirstTag; t; t = t->Next) {
        if (((sep ? t->AllocAddress : Addr(t)) & 15) != 0)
            return Report(sep ? u"HeapErrorCheck Error : メモリタグのアラインが不正です  Heap->UseSeparateInfo = TRUE"
                              : u"HeapErrorCheck Error : メモリタグのアラインが不正です  Heap->UseSeparateInfo = FALSE",
                          t);
    }

    // 3: the sizes add up.
    const long long totals = (long long)heap->TotalUseSize + heap->TotalFreeSize;
    // Every byte of every tag must be counted as either used or free.
    if ((long long)tagSum != totals)
        return ReportFormat(
            u"HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:%lld   ( Heap->TotalUseSize + "
            u"Heap->TotalFreeSize ):%lld",
            nullptr, (long long)tagSum, totals);
    uint64_t blockSum = 0;
    // The tags must also cover the usable bytes of the block list exactly.
    for (const HeapMemInfo* b = heap->HeapMemList; b; b = b->Next) blockSum += b->UsableSize;
    if (blockSum != tagSum)
        return ReportFormat(u"HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:%lld   TotalSize2:%lld",
                            nullptr, (long long)tagSum, (long long)blockSum);

    // 4: neighbours touch. Every link is checked before any pair of free neighbours, so a
    // broken chain is the one reported when both are found.
    for (const MemTag* t = heap->FirstTag; t; t = t->Next) {
        // Flags, not null pointers, decide whether a neighbour must exist. A flagged neighbour
        // that is null counts as a broken link.
        const uintptr_t start = sep ? t->AllocAddress : Addr(t);
        if (t->Flags & kTagHasPrev) {
            const MemTag* p = t->Prev;
            const uintptr_t pStart = p ? (sep ? p->AllocAddress : Addr(p)) : 0;
            // Example: a previous tag at 0x2000 of size 0x40 ends at 0x2040, so this tag must
            // start at 0x2040.
            if (!p || pStart + p->Size != start) {
                // A missing previous tag is reported with an end of 0.
                const unsigned long long pe = p ? (unsigned long long)(pStart + p->Size) : 0;
                return sep ? ReportFormat(
                                 u"HeapErrorCheck Error : メモリタグの連結情報が不正です  ( MemTag->Prev->AllocAddress "
                                 u"+ MemTag->Prev->Size ):0x%ll016x  MemTag->AllocAddress:0x%ll016x",
                                 t, pe, (unsigned long long)start)
                           : ReportFormat(
                                 u"HeapErrorCheck Error : メモリタグの連結情報が不正です  ( MemTag->Prev + "
                                 u"MemTag->Prev->Size ):0x%ll016x  MemTag:0x%ll016x",
                                 t, pe, (unsigned long long)start);
            }
        }
        if (t->Flags & kTagHasNext) {
            const MemTag* n = t->Next;
            const uintptr_t nStart = n ? (sep ? n->AllocAddress : Addr(n)) : 0;
            // This is the mirror of the previous-link test: this tag's end must be the next tag's
            // start.
            if (!n || nStart != start + t->Size) {
                return sep ? ReportFormat(
                                 u"HeapErrorCheck Error : メモリタグの連結情報が不正です  "
                                 u"MemTag->Next->AllocAddress:0x%ll016x  ( MemTag->AllocAddress + MemTag->Size "
                                 u"):0x%ll016x",
                                 t, (unsigned long long)nStart, (unsigned long long)(start + t->Size))
                           : ReportFormat(
                                 u"HeapErrorCheck Error : メモリタグの連結情報が不正です  MemTag->Next:0x%ll016x  ( "
                                 u"MemTag + MemTag->Size ):0x%ll016x",
                                 t, (unsigned long long)nStart, (unsigned long long)(start + t->Size));
            }
        }
    }

    // 5: no two free tags of a block are neighbours (the links are sound by now).
    for (const MemTag* t = heap->FirstTag; t; t = t->Next) {
        if (Used(t)) continue;
        // Prev and Next are dereferenced only when their flag is set; step 4 has already shown
        // they are non-null.
        if ((t->Flags & kTagHasPrev) && !Used(t->Prev))
            return Report(u"HeapErrorCheck Error : 空きメモリタグが下位メモリアドレス方向に連続しています", t);
        if ((t->Flags & kTagHasNext) && !Used(t->Next))
            return Report(u"HeapErrorCheck Error : 空きメモリタグが上位メモリアドレス方向に連続しています", t);
    }

    // 6: the spare records of separate-info mode.
    if (sep) {
        // In separate-info mode, each spare list must hold exactly the array slots not yet in use.
        int tags = 0, blocks = 0;
        for (const MemTag* t = heap->SepTagSpare; t; t = t->ListNext) ++tags;
        for (const HeapMemInfo* b = heap->SepHeapMemSpare; b; b = b->Next) ++blocks;
        const int tagSpare = int(heap->SepTagArrayLength - heap->SepTagArrayUseNum);
        const int blockSpare = int(heap->SepHeapMemArrayLength - heap->SepHeapMemArrayUseNum);
        if (tags != tagSpare)
            return ReportFormat(
                u"HeapErrorCheck Error : タグ配列分離タイプの未使用タグの数が一致しません  TagNum:%d  ( "
                u"Heap->SepTagArrayLength - Heap->SepTagArrayUseNum ):%d",
                nullptr, tags, tagSpare);
        if (blocks != blockSpare)
            return ReportFormat(
                u"HeapErrorCheck Error : ヒープメモリ情報分離タイプの未使用情報の数が一致しません  HeapMemNum:%d  ( "
                u"Heap->SepHeapMemArrayLength - Heap->SepHeapMemArrayUseNum ):%d",
                nullptr, blocks, blockSpare);
    }

    // 7: the used list.
    int useNum = 0;
    long long useSize = 0;
    // The used list is walked through ListNext, which is separate from the Next chain of
    // neighbours.
    for (const MemTag* t = heap->UseFirst; t; t = t->ListNext) {
        if (!Used(t))
            return Report(u"HeapErrorCheck Error : 使用メモリタグのリストの中に空きメモリタグがありました", t);
        ++useNum;
        useSize += t->Size;
    }
    if (useNum != int(heap->UseTagNum))
        return ReportFormat(u"HeapErrorCheck Error : 使用メモリタグの数が一致しません  UseNum:%d  Heap->UseTagNum:%d",
                            nullptr, useNum, int(heap->UseTagNum));
    if (useSize != (long long)heap->TotalUseSize)
        return ReportFormat(
            u"HeapErrorCheck Error : 使用メモリのサイズが一致しません  TotalUseSize:%lld  Heap->TotalUseSize:%lld",
            nullptr, useSize, (long long)heap->TotalUseSize);

    // 8: the free structure.
    int freeNum = 0;
    long long freeSize = 0;
    // Each of the 32 first-level bits must be set exactly when its second-level mask is non-zero.
    // Each second-level bit must be set exactly when its free list is non-empty.
    if (heap->Mode == kHeapModeTlsf) {
        for (int i = 0; i < 32; ++i) {
            const bool row = (heap->FirstLevelBits >> i) & 1;
            if (row && heap->SecondLevelBits[i] == 0)
                return Report(u"HeapErrorCheck Error : TLSFエラー\u3000\u3000カテゴリ１テーブルエラー", nullptr);
            if (!row && heap->SecondLevelBits[i] != 0)
                return Report(u"HeapErrorCheck Error : TLSFエラー\u3000\u3000カテゴリ１テーブルエラー", nullptr);
            for (int j = 0; j < 32; ++j) {
                const bool bit = (heap->SecondLevelBits[i] >> j) & 1;
                if (bit != (heap->FreeLists[i][j] != nullptr))
                    return Report(u"HeapErrorCheck Error : TLSFエラー\u3000\u3000カテゴリ２テーブルエラー", nullptr);
                for (const MemTag* t = heap->FreeLists[i][j]; t; t = t->ListNext) {
                    int fl, sl;
                    // The size class is recomputed from the tag's size. It must match both the
                    // list the tag was found in and the FLI and SLI the tag stores, and the list
                    // position is checked first.
                    HeapSizeClass(t->Size, &fl, &sl);
                    if (fl != i || sl != j)
                        return ReportFormat(
                            u"HeapErrorCheck Error : TLSFエラー\u3000\u3000空きメモリタグサイズエラー  MSB:%d  i:%d  "
                            u"SLI:%d  j:%d",
                            t, fl, i, sl, j);
                    if (t->FLI != fl || t->SLI != sl)
                        return ReportFormat(
                            u"HeapErrorCheck Error : TLSFエラー\u3000\u3000空きメモリタグカテゴリ情報エラー  "
                            u"MemTag->FLI:%d  MSB:%d  MemTag->SLI:%d  SLI:%d",
                            t, int(t->FLI), fl, int(t->SLI), sl);
                    if (Used(t))
                        return Report(
                            u"HeapErrorCheck Error : "
                            u"TLSFエラー\u3000\u3000空きメモリタグリストに使用メモリタグが含まれていました",
                            t);
                    ++freeNum;
                    freeSize += t->Size;
                }
            }
        }
    } else {
        // Outside TLSF mode, all free tags share the single list that starts at FreeFirst.
        for (const MemTag* t = heap->FreeFirst; t; t = t->ListNext) {
            if (Used(t))
                return Report(u"HeapErrorCheck Error : 空きメモリタグのリストの中に使用メモリタグがありました", t);
            ++freeNum;
            freeSize += t->Size;
        }
    }
    // In TLSF mode the count and size are summed over every list, so they are compared once
    // against the heap's totals.
    if (freeNum != int(heap->FreeTagNum))
        return ReportFormat(u"HeapErrorCheck Error : 空きメモリタグの数が一致しません  FreeNum:%d  Heap->FreeTagNum:%d",
                            nullptr, freeNum, int(heap->FreeTagNum));
    if (freeSize != (long long)heap->TotalFreeSize)
        return ReportFormat(
            u"HeapErrorCheck Error : 空きメモリのサイズが一致しません  TotalFreeSize:%lld  Heap->TotalFreeSize:%lld",
            nullptr, freeSize, (long long)heap->TotalFreeSize);

    // 9: user memory.
    for (const MemTag* t = heap->UseFirst; t; t = t->ListNext) {
        if (t->UserAddress % heap->Aligned != 0)
            return ReportFormat(
                u"HeapErrorCheck Error : ユーザーメモリのアラインが指定されたアラインと異なります  "
                u"MemTag->UserAddress:0x%ll016x  Heap->Aligned:0x%08x",
                t, (unsigned long long)t->UserAddress, unsigned(heap->Aligned));
        bool inside;
        if (sep) {
            const HeapMemInfo* b = t->UseHeapMem;
            // In separate-info mode the whole user range must lie inside the tag's block.
            inside = t->UserAddress >= b->First &&
                     uint64_t(t->UserAddress) + t->UserSize <= uint64_t(b->First) + b->UsableSize;
        } else {
            uint32_t distance;
            // Without separate info, the four bytes just before the user memory hold the distance
            // back to the tag. They are read through RawCopy because the heap's own bytes may be
            // poisoned. Example: a tag at 0x5000 with UserAddress 0x5040 must store 0x40.
            heap_poison::RawCopy(&distance, reinterpret_cast<const void*>(t->UserAddress - 4), 4);
            inside = t->UserAddress - distance == Addr(t);
        }
        if (!inside)
            return Report(sep ? u"HeapErrorCheck Error : ユーザーメモリが確保したヒープメモリの範囲にありません  "
                                u"Heap->UseSeparateInfo = TRUE"
                              : u"HeapErrorCheck Error : ユーザーメモリが確保したヒープメモリの範囲にありません  "
                                u"Heap->UseSeparateInfo = FALSE",
                          t);
    }
    // Reached only when every step above has passed.
    return 0;
}

// Writes one terminated dump line for a tag and returns its length. It returns 0 when the buffer
// is empty or formatting fails.
MX_HEAP_RAW int HeapTagLine(const MemTag* tag, char* buffer, size_t bufferSize) {
    if (bufferSize == 0) return 0;
    // The line number is built from Line plus the bits of Flags selected by kTagLineHighMask,
    // shifted up by 16.
    const unsigned line = unsigned(tag->Line) | (unsigned(tag->Flags & kTagLineHighMask) << 16);
    const unsigned id = unsigned(tag->IDLow) | (unsigned(tag->IDHigh) << 16);
    // The extra zeroed byte makes sure the copied File field ends in a terminator even if the
    // field fills all its bytes.
    char file[sizeof tag->File + 1] = {};
    heap_poison::RawCopy(file, tag->File, sizeof tag->File);
    // The capacity is capped at the largest int, since CpSnprintf takes its size as an int.
    const int capacity = bufferSize > 0x7FFFFFFF ? 0x7FFFFFFF : int(bufferSize);
    const int n = CpSnprintf(
        CP_ASCII, 0, DefaultNarrowCodePage(), DefaultWideCodePage(), buffer, capacity,
        "\tsize:%10d(%10.3fkb)  user size:%10d(%10.3fkb)  time:%05d  file:%-26s  line:%-6d  ID:%-5d  addr:%08llx",
        int(tag->Size), double(float(tag->Size) / 1024.0f), int(tag->UserSize), double(float(tag->UserSize) / 1024.0f),
        int(tag->Time), file, int(line), int(id), (unsigned long long)tag->UserAddress);
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    // A length at or past the buffer is clamped to the last usable position, so appends start at
    // the terminator.
    size_t used = size_t(n) < bufferSize ? size_t(n) : bufferSize - 1;
    // Adds a piece only if the whole piece and its terminator fit. A piece that does not fit is
    // dropped, but a shorter later piece such as "]\n" may still fit.
    auto append = [&](const char* text) {
        const size_t length = std::strlen(text);
        if (used + length >= bufferSize) return;
        std::memcpy(buffer + used, text, length + 1);
        used += length;
    };
    append("  data:[");
    // At most the first 16 bytes of user data are shown.
    const uint32_t count = tag->UserSize < 16 ? tag->UserSize : 16;
    const auto* data = reinterpret_cast<const unsigned char*>(tag->UserAddress);
    static const char kHex[] = "0123456789abcdef";
    for (uint32_t i = 0; i < count; ++i) {
        // Each byte becomes two lowercase hex digits and a space; for example, 0x3A becomes "3a ".
        const char group[4] = {kHex[data[i] >> 4], kHex[data[i] & 15], ' ', '\0'};
        append(group);
    }
    // Removes the space after the last group. If every group was dropped, the line ends in "[" and
    // nothing is removed.
    if (count > 0 && used > 0 && buffer[used - 1] == ' ') {
        buffer[used - 1] = '\0';
        --used;
    }
    append("]\n");
    return int(used);
}

// HeapTagOf resolves the pointer, treating it as a tag itself when isTag is set. The result is 0
// whether or not a line is printed, and unlike the dump this takes no lock.
MX_HEAP_RAW int HeapTagPrint(const void* pointer, int isTag) {
    const MemTag* tag = HeapTagOf(pointer, isTag);
    if (!tag) return 0;
    // A line longer than this buffer is cut short by HeapTagLine's clamping.
    char line[512];
    HeapTagLine(tag, line, sizeof line);
    LogPut(line);
    return 0;
}

// Logs one line for each tag on the used list while holding the heap's lock.
MX_HEAP_RAW int HeapTagDump(TAGGED_HEAP* heap) {
    CheckLock lock(heap);
    char line[512];
    for (const MemTag* t = heap->UseFirst; t; t = t->ListNext) {
        HeapTagLine(t, line, sizeof line);
        LogPut(line);
    }
    return 0;
}

}  // namespace MxLib
