#pragma once
// Handles: 32-bit values naming the layer's objects. Bits 26-30 hold the type, 18-25 a
// check value, 0-17 the slot index; a negative value is never valid. One table per type
// owns the records, whose first part is HANDLE_HEADER.
#include <atomic>
#include <cstdint>

#include "mxlib/core/lock.h"

namespace MxLib {

using HANDLE_ID = int32_t;

constexpr int kHandleTypeCount = 32;
constexpr uint32_t kHandleTypeBitsMask = 0x7C000000;
constexpr uint32_t kHandleCheckMask = 0x03FC0000;
constexpr uint32_t kHandleIndexMask = 0x0003FFFF;
constexpr int kHandleTypeShift = 26;
constexpr int kHandleCheckShift = 18;
constexpr uint32_t kHandleMaxSlots = kHandleIndexMask + 1;
constexpr uint16_t kHandleSlotFree = 0xFFFF;

// The layer's handle types.
enum HandleType : int {
    kHandleTypeGraph = 1,
    kHandleTypeSoftImage = 2,
    kHandleTypeSound = 3,
    kHandleTypeSoftSound = 4,
    kHandleTypeMusic = 5,
    kHandleTypeMovie = 6,
    kHandleTypeMask = 7,
    kHandleTypeFont = 8,
    kHandleTypeKeyInput = 9,
    kHandleTypeNetwork = 10,
    kHandleTypeLight = 11,
    kHandleTypeShader = 12,
    kHandleTypeModelBase = 13,
    kHandleTypeModel = 14,
    kHandleTypeVertexBuffer = 15,
    kHandleTypeIndexBuffer = 16,
    kHandleTypeFile = 17,
    kHandleTypeShadowMap = 18,
    kHandleTypeShaderConstantBuffer = 19,
    kHandleTypeLive2DModel = 20,
};

constexpr HANDLE_ID HandleMake(int type, int check, int index) {
    return HANDLE_ID((uint32_t(check) << kHandleCheckShift) | (uint32_t(type) << kHandleTypeShift) | uint32_t(index));
}

struct HANDLE_LIST_NODE {
    HANDLE_ID handle;
    void* data;
    HANDLE_LIST_NODE* prev;
    HANDLE_LIST_NODE* next;
};

struct HANDLE_LIST {
    HANDLE_LIST_NODE head;
    HANDLE_LIST_NODE tail;
};

struct PTR_LIST_NODE {
    void* data;
    PTR_LIST_NODE* prev;
    PTR_LIST_NODE* next;
};

struct PTR_LIST {
    PTR_LIST_NODE head;
    PTR_LIST_NODE tail;
};

using HandleCompletionCallback = void (*)(HANDLE_ID handle, void* data);

struct HANDLE_HEADER {
    int checkValue;
    HANDLE_ID handle;
    uint32_t recordSize;
    int* lostHandle;
    int pendingLoads;
    int loadResult;
    int loadItem;
    int deleteWhenLoaded;
    HandleCompletionCallback completion;
    void* completionData;
    HANDLE_LIST_NODE liveNode;
    int deferred;
    HANDLE_LIST_NODE deferredNode;
};

using HandleInitCallback = void (*)(HANDLE_HEADER* record);
using HandleDeleteCallback = int (*)(HANDLE_HEADER* record);
using HandleDumpCallback = int (*)(HANDLE_HEADER* record);
using HandleTest = int (*)(HANDLE_HEADER* record);

struct HANDLE_MANAGER {
    int initialised;
    HANDLE_HEADER** slots;
    // The check value of each slot's record (kHandleSlotFree when empty), so that a lookup
    // validates without touching the record.
    uint16_t* slotChecks;
    HANDLE_LIST live;
    uint32_t typeBits;
    uint32_t recordSize;
    int maximum;
    int count;
    int lowestIndex;
    int highestIndex;
    int nextCheck;
    TRACED_LOCK lock;
    HandleInitCallback initCallback;
    HandleDeleteCallback deleteCallback;
    HandleDumpCallback dumpCallback;
    const char* typeName;
    char16_t typeNameWide[64];
    int deferredCount;
    HANDLE_LIST deferredList;
};

extern HANDLE_MANAGER g_HandleManageArray[kHandleTypeCount];

int HandleManageInit(int type, uint32_t recordSize, int maximum, HandleInitCallback init, HandleDeleteCallback del,
                     HandleDumpCallback dump, const char* typeName);
int HandleManageTerm(int type);
HANDLE_ID HandleAdd(int type, int loadThread, HANDLE_ID reuse);
int HandleDelete(HANDLE_ID handle, int defer, int fromLoadThread);
int HandleDeleteAll(int type, HandleTest test);
int HandleDeferredDeleteRun(int untilEmpty);
int HandleLostPtrSet(HANDLE_ID handle, int* lost);
int HandleDataResize(HANDLE_ID handle, uint32_t newSize);
int HandleAsyncLoadBegin(HANDLE_ID handle, int loadItem);
int HandleAsyncLoadEnd(HANDLE_ID handle);
int HandleIsAsyncLoading(HANDLE_ID handle);
int HandleWaitAsyncLoad(HANDLE_ID handle);
// The record of a handle of the given type, or null; noWait 0 first waits for a pending load.
HANDLE_HEADER* HandleRecordGet(HANDLE_ID handle, int type, int noWait);

int HandleListInit(HANDLE_LIST_NODE* head, HANDLE_LIST_NODE* tail);
int HandleListInsert(HANDLE_LIST_NODE* node, HANDLE_LIST_NODE* after, HANDLE_ID handle, void* data);
int HandleListRemove(HANDLE_LIST_NODE* node);
int PtrListInit(PTR_LIST_NODE* head, PTR_LIST_NODE* tail);
int PtrListInsert(PTR_LIST_NODE* node, PTR_LIST_NODE* after, void* data);
int PtrListRemove(PTR_LIST_NODE* node);

// Lock-free validation: a shift and a mask choose the table and the slot, one compare
// checks the value.
inline HANDLE_HEADER* HandleLookup(HANDLE_ID handle) {
    if (handle < 0) return nullptr;
    const uint32_t value = uint32_t(handle);
    HANDLE_MANAGER& manager = g_HandleManageArray[value >> kHandleTypeShift];
    if (!std::atomic_ref<int>(manager.initialised).load(std::memory_order_acquire)) return nullptr;
    const uint32_t index = value & kHandleIndexMask;
    if (index >= uint32_t(manager.maximum)) return nullptr;
    const uint16_t check = std::atomic_ref<uint16_t>(manager.slotChecks[index]).load(std::memory_order_acquire);
    if (check != (value & kHandleCheckMask) >> kHandleCheckShift) return nullptr;
    return std::atomic_ref<HANDLE_HEADER*>(manager.slots[index]).load(std::memory_order_acquire);
}

}  // namespace MxLib
