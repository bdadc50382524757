// Vertex and index buffers of buffer handles under Direct3D 11.
#include "mxlib/graphics/d3d11/d3d11_buffer.h"

#include "mxlib/core/log.h"
#include "mxlib/graphics/d3d11/d3d11_state.h"

namespace MxLib {

// The handle's old buffer is dropped before anything is checked, so a zero-sized record or a
// failed create leaves the handle with no buffer rather than a stale one. elementSize is stored
// first so later uploads use this record's size. The byte width is size x count: 12-byte elements
// x 100 make a 1200-byte buffer.
int D3D11Gfx_BufferObjectCreate(VERTEXBUFFER_RECORD* record, int indexBuffer) {
    D3D11BufferObject* b = D3D11Gfx_BufferObjectOf(record->platform);
    D3D11Api_Drop(b->buffer, &D3D11Api_BufferRelease);
    b->elementSize = record->elementSize;
    if (record->elementSize <= 0 || record->elementCount <= 0) return -1;
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = UINT(record->elementSize) * UINT(record->elementCount);
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = indexBuffer ? D3D11_BIND_INDEX_BUFFER : D3D11_BIND_VERTEX_BUFFER;
    if (D3D11Api_CreateBuffer(&desc, nullptr, &b->buffer) != S_OK) {
        b->buffer = nullptr;
        LogPutUtf16(indexBuffer ? u"インデックスバッファハンドル用のインデックスバッファの作成に失敗しました\n"
                                : u"頂点バッファハンドル用の頂点バッファの作成に失敗しました\n");
        return -1;
    }
    // The buffer is made empty, and the handle's copy, when it has one, is sent through
    // BufferUpload from element 0, the same path later updates take.
    if (record->contents) D3D11Gfx_BufferUpload(record->platform, 0, record->contents, record->elementCount);
    return 0;
}

int D3D11Gfx_BufferUpload(void* platform, int start, const void* data, int count) {
    const D3D11BufferObject* b = D3D11Gfx_BufferObjectOf(platform);
    // With no buffer, or with no elements, nothing is sent and 0 is still returned.
    if (!b->buffer || count <= 0) return 0;
    const UINT size = UINT(b->elementSize);
    // The box spans bytes on the x axis only: start 10, count 5 and 12-byte elements give left 120
    // and right 180, which is elements 10 to 14.
    const D3D11_BOX box{UINT(start) * size, 0, 0, UINT(start + count) * size, 1, 1};
    D3D11Api_UpdateSubresource(b->buffer, 0, &box, data, 0, 0);
    return 0;
}

int D3D11Gfx_BufferObjectRelease(void* platform) {
    D3D11BufferObject* b = D3D11Gfx_BufferObjectOf(platform);
    // A later buffer may be made at the same address: the cache must not take it for bound.
    D3D11DeviceState& s = D3D11DeviceStateGet();
    if (b->buffer && s.vertexBuffer == b->buffer) s.vertexBuffer = nullptr;
    if (b->buffer && s.indexBuffer == b->buffer) s.indexBuffer = nullptr;
    D3D11Api_Drop(b->buffer, &D3D11Api_BufferRelease);
    return 0;
}

}  // namespace MxLib
