#pragma once
// The Direct3D 11 buffers of "VertexBuffer" and "IndexBuffer" handles, kept in the handle's
// platform area with the element size they were made for.
#include "mxlib/graphics/buffer_handle.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d11/d3d11_api.h"

namespace MxLib {

struct D3D11BufferObject {
    ID3D11Buffer* buffer;  // null until made, and after a release
    int elementSize;
};
static_assert(sizeof(D3D11BufferObject) <= sizeof(VERTEXBUFFER_RECORD::platformArea), "the buffer fits its area");
inline D3D11BufferObject* D3D11Gfx_BufferObjectOf(void* platform) {
    return static_cast<D3D11BufferObject*>(platform);
}

// A default-usage buffer of the handle's element size x count, bound as vertex or index buffer,
// filled from the handle's copy; 0, or -1 after a logged failure (the handle then has none).
int D3D11Gfx_BufferObjectCreate(VERTEXBUFFER_RECORD* record, int indexBuffer);
// `count` elements from element `start` into the buffer; nothing without one.
int D3D11Gfx_BufferUpload(void* platform, int start, const void* data, int count);
int D3D11Gfx_BufferObjectRelease(void* platform);

}  // namespace MxLib
