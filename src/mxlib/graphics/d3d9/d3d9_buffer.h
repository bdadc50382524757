#pragma once
// The Direct3D 9 buffers of "VertexBuffer" and "IndexBuffer" handles, kept in the handle's
// platform area and made again from the handle's kept contents after a device rebuild.
#include "mxlib/graphics/buffer_handle.h"
#include "mxlib/graphics/d3d9/d3d9_api.h"

namespace MxLib {

struct D3D9BufferObject {
    IDirect3DResource9* buffer;  // IDirect3DVertexBuffer9 or IDirect3DIndexBuffer9, or null
    int32_t elementSize;
    int32_t index;  // 1: an index buffer
};
static_assert(sizeof(D3D9BufferObject) <= sizeof(VERTEXBUFFER_RECORD::platformArea), "the buffer fits its area");
inline D3D9BufferObject* D3D9Gfx_BufferObjectOf(void* platform) {
    return static_cast<D3D9BufferObject*>(platform);
}

// The device buffer of a handle's record (index buffers of 4-byte elements take 32-bit indices,
// others 16-bit), filled with the record's kept contents; 0, or -1 (logged).
int D3D9Gfx_BufferObjectCreate(VERTEXBUFFER_RECORD* record, int indexBuffer, int async);
// `count` elements from element `first` into the record's buffer (vertex and index buffers
// alike); 0 without a buffer, -1 when the buffer cannot be locked (logged).
int D3D9Gfx_BufferUpload(void* platform, int first, const void* data, int count);
int D3D9Gfx_BufferObjectRelease(void* platform);

}  // namespace MxLib
