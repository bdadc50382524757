/*
 * Vertex and index buffer writes copy caller data into the handle's CPU-side contents and then
 * pass the same range to the matching platform upload routine. Both buffer types share the record
 * layout and these init and terminate callbacks.
 */
#include "mxlib/graphics/buffer_handle.h"

#include <cstring>

#include "mxlib/core/memory.h"
#include "mxlib/graphics/graphics_platform.h"

namespace MxLib {

namespace {

using BufferUpload = int (*)(void* buffer, int first, const void* data, int count);

int BufferWrite(int type, BufferUpload upload, int start, const void* data, int count, HANDLE_ID handle) {
    auto* r = reinterpret_cast<VERTEXBUFFER_RECORD*>(HandleRecordGet(handle, type, 0));
    // The bounds check widens to 64 bits so start + count cannot overflow; with elementCount 100,
    // start 90 and count 20 the sum is 110, so it returns -1.
    if (!r || !r->contents || start < 0 || count < 0 || int64_t(start) + count > r->elementCount) return -1;
    std::memcpy(static_cast<uint8_t*>(r->contents) + size_t(start) * size_t(r->elementSize), data,
                size_t(count) * size_t(r->elementSize));
    return upload(r->platform, start, data, count) < 0 ? -1 : 0;
}

}  // namespace

int BufferHandleInit(VERTEXBUFFER_RECORD* record) {
    // The platform pointer aims into the record's own platformArea, so no separate allocation is
    // needed.
    record->platform = record->platformArea;
    return 0;
}

int BufferHandleTerminate(VERTEXBUFFER_RECORD* record) {
    Gfx_BufferObjectRelease(record->platform);
    if (record->contents) MX_FREE(record->contents);
    // Clearing contents keeps a second terminate from freeing it again.
    record->contents = nullptr;
    return 0;
}

void BufferHandleInitCallback(HANDLE_HEADER* record) {
    BufferHandleInit(reinterpret_cast<VERTEXBUFFER_RECORD*>(record));
}

int BufferHandleTerminateCallback(HANDLE_HEADER* record) {
    return BufferHandleTerminate(reinterpret_cast<VERTEXBUFFER_RECORD*>(record));
}

int VertexBufferWrite(int start, const void* data, int count, HANDLE_ID handle) {
    return BufferWrite(kHandleTypeVertexBuffer, Gfx_VertexBufferUpload, start, data, count, handle);
}

int IndexBufferWrite(int start, const void* data, int count, HANDLE_ID handle) {
    return BufferWrite(kHandleTypeIndexBuffer, Gfx_IndexBufferUpload, start, data, count, handle);
}

}  // namespace MxLib
