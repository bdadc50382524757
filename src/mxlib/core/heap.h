#pragma once
// TAGGED_HEAP: the layer's own heap. It carves attached or obtained memory blocks into
// allocations, each described by a MemTag that records size, addresses, the caller's
// file and line, an allocation id and a time stamp. Free space is indexed by a two-level
// segregated fit (TLSF, mode 1) or a first-fit list (mode 0). Tags normally live in front
// of their allocation, guarded by 16 bytes of 0xAA on both sides; in separate-info mode
// tags and block records come from caller arrays and the managed memory is never written.
#include <cstddef>
#include <cstdint>

#include "mxlib/core/heap_poison.h"
#include "mxlib/core/lock.h"

namespace MxLib {

struct TAGGED_HEAP;
struct HeapMemInfo;

constexpr uint32_t kMemTagMagic = 0x4D454D44;  // "DMEM"
constexpr uint32_t kHeapModeFirstFit = 0;
constexpr uint32_t kHeapModeTlsf = 1;

enum MemTagFlag : uint8_t {
    kTagLineHighMask = 0x03,  // bits 16-17 of the line
    kTagUsed = 0x04,
    kTagHasNext = 0x08,
    kTagHasPrev = 0x10,
};

struct MemTag {
    uint32_t MagicID;
    char File[18];
    uint8_t Flags;
    uint8_t FLI;
    uint8_t SLI;
    uint8_t IDHigh;
    uint16_t IDLow;
    uint16_t Time;
    uint16_t Line;
    uint32_t Size;
    uintptr_t AllocAddress;
    uintptr_t UserAddress;
    uint32_t UserSize;
    MemTag* Prev;
    MemTag* Next;
    MemTag* ListPrev;
    MemTag* ListNext;
    TAGGED_HEAP* Heap;
    HeapMemInfo* UseHeapMem;
};

constexpr size_t kHeapInfoRecordBytes = 32;

struct HeapMemInfo {
    uintptr_t Address;
    uint32_t Size;
    uintptr_t AlignedAddress;
    uint32_t AlignedSize;
    uintptr_t First;
    uint32_t UsableSize;
    uint32_t UseMemTagCount;
    MemTag* FirstTag;
    HeapMemInfo* Prev;
    HeapMemInfo* Next;
    uint32_t Flags;  // bit 0: obtained through the alloc callback
    unsigned char Info[kHeapInfoRecordBytes];
};

// Layout figures, derived from the records (72-byte tags on 32-bit builds).
constexpr uint32_t kHeapGuardBytes = 16;
constexpr uint32_t kMemTagBytes = uint32_t(sizeof(MemTag));
// Fields, head guard and the distance word: the lowest user address above a tag.
constexpr uint32_t kHeapUserOffset = kMemTagBytes + kHeapGuardBytes + 4;
// The smallest span worth a tag of its own, and the overhead of a TLSF search.
constexpr uint32_t kHeapTagOverhead = (kMemTagBytes + 72 + 15) / 16 * 16;
// A first-fit from-top candidate needs this much beside the request.
constexpr uint32_t kHeapTopOverhead = kMemTagBytes + 36;
constexpr uint32_t kHeapMemInfoSpan = uint32_t((sizeof(HeapMemInfo) + 15) / 16 * 16);
constexpr uint32_t kHeapMinBlock = kHeapMemInfoSpan + kHeapTagOverhead;

using HeapAllocCallback = int (*)(void* data, void* info, uint32_t size);
using HeapAddressCallback = void* (*)(void* data, void* info);
using HeapSizeCallback = uint32_t (*)(void* data, void* info);
using HeapFreeCallback = void (*)(void* data, void* info);

struct TAGGED_HEAP {
    uint32_t AutoAlloc;
    uint32_t GrowthUnit;
    void* CallbackData;
    HeapAllocCallback AllocCallback;
    HeapAddressCallback AddressCallback;
    HeapSizeCallback SizeCallback;
    HeapFreeCallback FreeCallback;
    uint32_t Mode;
    uint32_t Aligned;
    uint32_t IDCounter;
    uint16_t Clock;
    uint32_t UseSeparateInfo;
    uint32_t SepTagArrayLength, SepTagArrayUseNum;
    MemTag* SepTagArray;
    MemTag* SepTagSpare;
    uint32_t SepHeapMemArrayLength, SepHeapMemArrayUseNum;
    HeapMemInfo* SepHeapMemArray;
    HeapMemInfo* SepHeapMemSpare;
    HeapMemInfo* HeapMemList;
    uint32_t FreeTagNum;
    uint32_t TotalFreeSize;
    MemTag* FirstTag;
    MemTag* LastTag;
    uint32_t UseTagNum;
    uint32_t TotalUseSize;
    MemTag* UseFirst;
    MemTag* UseLast;
    TRACED_LOCK Lock;
    uint32_t FirstLevelBits;
    uint32_t SecondLevelBits[32];
    MemTag* FreeLists[32][32];
    MemTag* FreeFirst;
    MemTag* FreeLast;
};

int HeapSetup(TAGGED_HEAP* heap, uint32_t mode, uint32_t alignment, uint32_t autoAlloc, uint32_t growthUnit,
              void* callbackData, HeapAllocCallback alloc, HeapAddressCallback address, HeapSizeCallback size,
              HeapFreeCallback free, void* firstBlock, uint32_t firstBlockSize, uint32_t useSeparateInfo,
              uint32_t tagArrayLength, MemTag* tagArray, uint32_t memArrayLength, HeapMemInfo* memArray);
int HeapAttachMemory(TAGGED_HEAP* heap, void* address, uint32_t size);
int SubHeapMemory(TAGGED_HEAP* heap, void* address);
void* HeapAllocMemory(TAGGED_HEAP* heap, uint32_t size, uint32_t alignment, int fromTop, const char* file, int line);
int FreeMemory(void* pointer, int isTag);
uint32_t GetAllocSize(const void* pointer, int isTag);
void* ReallocMemory(void* pointer, int isTag, uint32_t size, uint32_t alignment, const char* file, int line);
int HeapErrorCheck(TAGGED_HEAP* heap);
int HeapTagDump(TAGGED_HEAP* heap);
int HeapTagPrint(const void* pointer, int isTag);
int HeapClockSet(TAGGED_HEAP* heap, uint32_t seconds);
int HeapTerminate(TAGGED_HEAP* heap);

// The system-page callbacks of the memory front end.
int HeapPageAlloc(void* data, void* info, uint32_t size);
void* HeapPageAddress(void* data, void* info);
uint32_t HeapPageSize(void* data, void* info);
void HeapPageFree(void* data, void* info);

// Size classes and the bit helpers behind them; each bit helper gives -1 for 0.
int BitCount32(uint32_t value);
int BitHighestIndex32(uint32_t value);
int BitLowestIndex32(uint32_t value);
void HeapSizeClass(uint32_t size, int* fli, int* sli);

// What happens after a detected misuse or corruption has been logged. The default ends
// the process through FatalError; when a handler returns, the operation fails instead.
using HeapFaultHandler = void (*)(const char16_t* message);
void HeapFaultHandlerSet(HeapFaultHandler handler);

// The tag of a used allocation (the word before a user address leads back to it).
MemTag* HeapTagOf(const void* pointer, int isTag);

// The dump line of one tag, without writing it; returns its length.
int HeapTagLine(const MemTag* tag, char* buffer, size_t bufferSize);

namespace heap_detail {
MX_HEAP_RAW inline uintptr_t Addr(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}
// Tags are poisoned in sanitizer builds; the heap reads them uninstrumented.
MX_HEAP_RAW inline bool Used(const MemTag* t) {
    return (t->Flags & kTagUsed) != 0;
}
void Fault(const char16_t* message, const MemTag* tag);
// A report is one log line.
void LogLine(const char16_t* message);
// Writes the message to the log as a line, then faults.
void LogAndFault(const char16_t* message, const MemTag* tag);
// The same for a formatted report: the fault gets the expanded text.
constexpr int kHeapReportUnits = 1024;
void LogAndFaultFormat(const MemTag* tag, const char16_t* format, ...);
bool GuardsIntact(const MemTag* tag);
bool IsFree(const MemTag* tag);
}  // namespace heap_detail

}  // namespace MxLib
