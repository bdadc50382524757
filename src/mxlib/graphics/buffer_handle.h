#pragma once
// "VertexBuffer" and "IndexBuffer" handles: a CPU copy of the contents that the back ends
// upload again after a device rebuild. Nothing in the system creates one yet.
#include <cstdint>

#include "mxlib/core/handle.h"

namespace MxLib {

struct VERTEXBUFFER_RECORD {
    HANDLE_HEADER header;
    int32_t elementSize;
    int32_t elementCount;
    // Vertex buffers: 0 fixed-function 3D vertices, 1 vertices for a user shader.
    // Index buffers: 0 16-bit, 1 32-bit.
    int32_t type;
    void* contents;  // elementSize x elementCount bytes
    void* platform;  // points at platformArea
    void* platformArea[4];
};

int BufferHandleInit(VERTEXBUFFER_RECORD* record);
int BufferHandleTerminate(VERTEXBUFFER_RECORD* record);
int VertexBufferWrite(int start, const void* data, int count, HANDLE_ID handle);
int IndexBufferWrite(int start, const void* data, int count, HANDLE_ID handle);

// The handle-table callbacks of both types.
void BufferHandleInitCallback(HANDLE_HEADER* record);
int BufferHandleTerminateCallback(HANDLE_HEADER* record);

}  // namespace MxLib
