// Vertex and index buffers of buffer handles under Direct3D 9.
#include "mxlib/graphics/d3d9/d3d9_buffer.h"

#include <cstring>

#include "mxlib/core/log.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_api_posted.h"

namespace MxLib {

namespace {

// Locks the byte range from first * elementSize for count * elementSize bytes, copies into it and
// unlocks. Example: 32-byte elements, first 10 and count 4 lock 128 bytes at offset 320. A missing
// buffer or a count of 0 or less returns 0.
int Upload(void* platform, int first, const void* data, int count, int async) {
    const D3D9BufferObject* b = D3D9Gfx_BufferObjectOf(platform);
    if (!b->buffer || count <= 0) return 0;
    void* locked = nullptr;
    const UINT size = UINT(b->elementSize);
    if (FAILED(D3D9Api_IndexBufferLockAsync(b->buffer, UINT(first) * size, UINT(count) * size, &locked, 0, async))) {
        LogPutUtf16(b->index ? u"インデックスバッファのロックに失敗しました\n"
                             : u"頂点バッファのロックに失敗しました\n");
        return -1;
    }
    std::memcpy(locked, data, size_t(count) * size);
    D3D9Api_IndexBufferUnlockAsync(b->buffer, async);
    return 0;
}

}  // namespace

// The area's earlier buffer goes through D3D9Api_Drop before a new one is made. The length is
// elementSize × elementCount; for example, 300 two-byte indices give 600 bytes in INDEX16 format.
int D3D9Gfx_BufferObjectCreate(VERTEXBUFFER_RECORD* record, int indexBuffer, int async) {
    D3D9BufferObject* b = D3D9Gfx_BufferObjectOf(record->platform);
    D3D9Api_Drop(b->buffer);
    b->elementSize = record->elementSize;
    b->index = indexBuffer;
    const UINT length = UINT(record->elementSize) * UINT(record->elementCount);
    if (indexBuffer) {
        IDirect3DIndexBuffer9* made = nullptr;
        const D3DFORMAT format = record->elementSize == 4 ? D3DFMT_INDEX32 : D3DFMT_INDEX16;
        if (D3D9Api_CreateIndexBufferAsync(length, D3DUSAGE_WRITEONLY, format, D3DPOOL_DEFAULT, &made, async) < 0) {
            LogPutUtf16(u"インデックスバッファの作成に失敗しました\n");
            return -1;
        }
        b->buffer = made;
    } else {
        // Fixed-function 3D vertices carry their format; a user shader's come with a declaration.
        const DWORD fvf =
            record->type == 0 ? D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2 : 0;
        IDirect3DVertexBuffer9* made = nullptr;
        if (D3D9Api_CreateVertexBufferAsync(length, D3DUSAGE_WRITEONLY, fvf, D3DPOOL_DEFAULT, &made, async) < 0) {
            LogPutUtf16(u"頂点バッファの作成に失敗しました\n");
            return -1;
        }
        b->buffer = made;
    }
    // The buffer is filled only when the record keeps contents, and the upload uses the same async
    // flag as the creation.
    return record->contents ? Upload(record->platform, 0, record->contents, record->elementCount, async) : 0;
}

int D3D9Gfx_BufferUpload(void* platform, int first, const void* data, int count) {
    return Upload(platform, first, data, count, 0);
}

int D3D9Gfx_BufferObjectRelease(void* platform) {
    D3D9Api_Drop(D3D9Gfx_BufferObjectOf(platform)->buffer);
    return 0;
}

}  // namespace MxLib
