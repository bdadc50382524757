// The constant-buffer records and the seven standard buffers.
#include "mxlib/graphics/d3d11/d3d11_constants.h"

#include "mxlib/core/lock.h"
#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/graphics/d3d11/d3d11_api_posted.h"
#include "mxlib/graphics/d3d11/d3d11_state.h"

namespace MxLib {

namespace {

// Every live record sits in one doubly linked list, newest at the head, so Delete unlinks a record
// through its own links without a search. count changes with each link and unlink.
struct ConstantBufferList {
    TRACED_LOCK lock;
    D3D11ConstantBuffer* head = nullptr;
    int count = 0;
};
ConstantBufferList g_list;
D3D11StandardConstants g_standard{};

// Null while the lock cannot be had.
TRACED_LOCK* ListLock() {
    // The lock is made on first use. When that fails, null is returned and the next call tries
    // again.
    if (!g_list.lock.section && LockInit(&g_list.lock) < 0) return nullptr;
    return &g_list.lock;
}

// The standard buffers' sizes, in the order of D3D11StandardConstants.
constexpr int kStandardSizes[7] = {768, 256, 288, 2592, 80, 96, 1280};

// The member pointers are in the order of kStandardSizes, so one index pairs each standard slot
// with its size in ConstantBuffersCreate, and ConstantBuffersDelete walks the same slots.
D3D11ConstantBuffer* D3D11StandardConstants::*const kStandardSlots[7] = {
    &D3D11StandardConstants::common,  &D3D11StandardConstants::baseVS, &D3D11StandardConstants::otherVS,
    &D3D11StandardConstants::localVS, &D3D11StandardConstants::basePS, &D3D11StandardConstants::shadowPS,
    &D3D11StandardConstants::filterPS};

}  // namespace

D3D11StandardConstants& D3D11StandardConstantsGet() {
    return g_standard;
}

D3D11ConstantBuffer* D3D11ConstantBufferListHead() {
    return g_list.head;
}

int D3D11ConstantBufferCount() {
    return g_list.count;
}

D3D11ConstantBuffer* D3D11Gfx_ConstantBufferCreate(int size, int async) {
    TRACED_LOCK* lock = ListLock();
    if (!lock) {
        LogPutUtf16(u"定数バッファ情報を格納するメモリ領域の確保に失敗しました\n");
        return nullptr;
    }
    LockScope scope(lock, __FILE__, __LINE__);
    // The size is checked under the lock: 0, a negative value or 100 is refused, while 112 passes.
    if (size <= 0 || size % 16 != 0) {
        LogPutUtf16(u"定数バッファのサイズは１６の倍数である必要があります\n");
        return nullptr;
    }
    // One zeroed block holds the record followed by its CPU copy. data needs no allocation of its
    // own, freeing the record frees the copy, and dirty, next and previous start at 0.
    auto* record = static_cast<D3D11ConstantBuffer*>(MX_ALLOC_ZEROED(uint32_t(sizeof(D3D11ConstantBuffer) + size)));
    if (!record) {
        LogPutUtf16(u"定数バッファ情報を格納するメモリ領域の確保に失敗しました\n");
        return nullptr;
    }
    record->size = size;
    record->data = record + 1;
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = UINT(size);
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    // A failed create frees the record before it is linked, so the list holds only records that
    // have a buffer.
    if (D3D11Api_CreateBufferAsync(&desc, nullptr, &record->buffer, async) != S_OK) {
        LogPutUtf16(u"定数バッファ用の ID3D11Buffer の作成に失敗しました\n");
        MX_FREE(record);
        return nullptr;
    }
    record->next = g_list.head;
    if (g_list.head) g_list.head->previous = record;
    g_list.head = record;
    ++g_list.count;
    return record;
}

int D3D11Gfx_ConstantBufferDelete(D3D11ConstantBuffer* record) {
    if (!record) return 0;
    TRACED_LOCK* lock = ListLock();
    if (!lock) return -1;  // no buffer was made without it
    LockScope scope(lock, __FILE__, __LINE__);
    // The state cache forgets the buffer before its release, so a new buffer later made at the
    // same address is not taken as already bound.
    D3D11Gfx_StateConstantBufferForget(record->buffer);
    if (record->buffer) D3D11Api_BufferRelease(record->buffer);
    if (record->previous)
        record->previous->next = record->next;
    else
        g_list.head = record->next;
    if (record->next) record->next->previous = record->previous;
    --g_list.count;
    MX_FREE(record);
    return 0;
}

int D3D11Gfx_ConstantBufferUpdate(D3D11ConstantBuffer* record) {
    // A null box replaces the whole buffer with the CPU copy. The flag is cleared after the
    // upload, so a second call with no new mark sends nothing.
    if (!record->dirty) return 0;
    D3D11Api_UpdateSubresource(record->buffer, 0, nullptr, record->data, 0, 0);
    record->dirty = 0;
    return 0;
}

void D3D11Gfx_PSConstantBuffersBind(int first, int count, D3D11ConstantBuffer* const* buffers) {
    if (first < 0 || count <= 0 || first + count > kD3D11ConstantBufferSlots) return;
    ID3D11Buffer* objects[kD3D11ConstantBufferSlots];
    // A null entry binds null to its slot. The local array has room for every slot, and the range
    // check above keeps count within it.
    for (int i = 0; i < count; ++i) objects[i] = buffers[i] ? buffers[i]->buffer : nullptr;
    D3D11Gfx_StatePSConstantBuffersSet(first, count, objects);
}

int D3D11Gfx_ShaderConstantBufferRelease(void* platform) {
    auto** slot = static_cast<D3D11ConstantBuffer**>(platform);
    if (slot && *slot) {
        D3D11Gfx_ConstantBufferDelete(*slot);
        *slot = nullptr;
    }
    return 0;
}

int D3D11Gfx_ConstantBuffersCreate() {
    LogPutUtf16(u"各種シェーダー用定数バッファの作成.... ");
    for (int i = 0; i < 7; ++i) {
        // Each slot is made in turn. On the first failure every standard slot is deleted and
        // nulled, with ConstantBufferDelete passing over the null ones.
        D3D11ConstantBuffer*& slot = g_standard.*kStandardSlots[i];
        slot = D3D11Gfx_ConstantBufferCreate(kStandardSizes[i], 0);
        if (!slot) {
            LogPutUtf16(u"失敗\n");
            D3D11Gfx_ConstantBuffersDelete();
            return -1;
        }
    }
    LogPutUtf16(u"成功\n");
    return 0;
}

int D3D11Gfx_ConstantBuffersDelete() {
    // Nulling each slot after its deletion lets ConstantBuffersCreate run again later.
    for (D3D11ConstantBuffer* D3D11StandardConstants::*slot : kStandardSlots) {
        D3D11Gfx_ConstantBufferDelete(g_standard.*slot);
        g_standard.*slot = nullptr;
    }
    return 0;
}

}  // namespace MxLib
