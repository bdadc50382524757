#pragma once
// The vertex batch of the Direct3D 11 back end: one persistently mapped 64 KB dynamic buffer
// into which every 2D draw appends its vertices, drawn with one call when the kind of vertex,
// the topology or a state changes or the buffer is full.
#include <cstdint>

#include "mxlib/core/async_load.h"
#include "mxlib/graphics/d3d11/d3d11_api.h"

namespace MxLib {

inline constexpr int kD3D11BatchBytes = 65536;
inline constexpr int kD3D11VertexLayoutCount = 8;
// Bytes a vertex of each standard layout: 2D untextured, 2D textured, 2D blend-textured, 3D
// untextured, 3D textured, 3D lit, 3D shader vertex, 2D user-shader vertex.
inline constexpr int kD3D11LayoutStrides[kD3D11VertexLayoutCount] = {20, 28, 40, 16, 24, 48, 88, 40};
inline constexpr int kD3D11LitLayout = 5;

struct D3D11VertexBatch {
    uint8_t* mapped;
    uint8_t* write;
    ID3D11Buffer* buffer;
    int count;
    int vertexKind;   // 0 2D, 1 3D
    int textureKind;  // 0 untextured, 1 one texture, 2 with the blend texture
    D3D11_PRIMITIVE_TOPOLOGY topology;
    uint32_t diffuse;
    int suppress;  // what is gathered is discarded (a border draw at 255)
};
D3D11VertexBatch& D3D11VertexBatchGet();
// The batch's starting values (one texture, white, nothing gathered), its buffer mapped.
void D3D11Gfx_VertexBatchReset();

// The input layouts of the standard vertex formats and of the simple transfer's two forms.
struct D3D11BaseInputLayouts {
    ID3D11InputLayout* standard[kD3D11VertexLayoutCount];
    ID3D11InputLayout* transfer;   // POSITION, TEXCOORD0, TEXCOORD1: 24 bytes
    ID3D11InputLayout* transfer8;  // POSITION, TEXCOORD0-7: 72 bytes
};
D3D11BaseInputLayouts& D3D11BaseInputLayoutsGet();
int D3D11Gfx_BaseInputLayoutsCreate();
int D3D11Gfx_BaseInputLayoutsRelease();

int D3D11Gfx_StandardVertexBufferCreate();
int D3D11Gfx_StandardVertexBufferRelease();
// The layout index of the batch's vertex and texture kinds.
int D3D11Gfx_BatchLayoutIndex(int vertexKind, int textureKind);
// Draws what is gathered (vertexKind -1 keeps the kind) and maps the buffer afresh; from a
// loader thread (async) the flush is posted to the main thread.
int D3D11Gfx_VertexBatchFlush(int vertexKind, int async);
int D3D11Gfx_VertexBatchFlushRun(MAIN_THREAD_REQUEST* request);
// Room for `count` 2D vertices drawn as `topology`: flushes first when the kind, the topology
// or the room left asks for it; null without a device.
void* D3D11Gfx_VertexBatchAppend(int count, D3D11_PRIMITIVE_TOPOLOGY topology);
struct D3D11CommonVertexBuffer {
    ID3D11Buffer* buffer;
    int bytes;
};
D3D11CommonVertexBuffer& D3D11CommonVertexBufferGet();
// The common buffers carry caller geometry that does not go through the batch; they only grow.
// The bytes of `count` entries of `stride` bytes in a common buffer; -1 when a buffer cannot
// hold them.
int D3D11Gfx_CommonBufferBytes(int count, int stride);
// Grows the common vertex buffer to hold `bytes`.
int D3D11Gfx_CommonVertexBufferSetup(int bytes);
int D3D11Gfx_CommonVertexBufferRelease();

struct D3D11CommonIndexBuffers {
    ID3D11Buffer* buffer16;
    int bytes16;
    ID3D11Buffer* buffer32;
    int bytes32;
};
D3D11CommonIndexBuffers& D3D11CommonIndexBuffersGet();
int D3D11Gfx_CommonIndexBufferSetup(int bytes, DXGI_FORMAT format);
int D3D11Gfx_CommonIndexBufferRelease(DXGI_FORMAT format);
// Caller vertices of a standard layout drawn at once through the common buffers.
int D3D11Gfx_CommonBufferDraw(int layout, D3D11_PRIMITIVE_TOPOLOGY topology, const void* vertices, int count,
                              int setShader);
int D3D11Gfx_CommonBufferIndexedDraw(int layout, D3D11_PRIMITIVE_TOPOLOGY topology, const void* vertices,
                                     int vertexCount, const void* indices, int indexCount, DXGI_FORMAT format,
                                     int setShader);
// The strip indices of a grid of `columns` x `rows` vertices, band by band with degenerate
// joins, in runs that fit `limit` indices; `draw(indices, count)` takes each run.
template <typename Draw>
void D3D11Gfx_StripIndicesBuild(int columns, int rows, int limit, uint16_t* indices, Draw draw) {
    int count = 0;
    for (int band = 0; band + 1 < rows; ++band) {
        if (count + 2 * columns + 2 > limit) {
            draw(indices, count);
            count = 0;
        } else if (count != 0) {
            indices[count++] = uint16_t((band + 1) * columns);
        }
        for (int c = 0; c < columns; ++c) {
            indices[count++] = uint16_t((band + 1) * columns + c);
            indices[count++] = uint16_t(band * columns + c);
        }
        if (band + 2 < rows) {
            indices[count] = indices[count - 1];
            ++count;
        }
    }
    if (count) draw(indices, count);
}
// A grid of 2D textured vertices, row by row, drawn as triangle strips; -1 below 2 x 2.
int D3D11Gfx_StripIndexDraw(const void* gridVertices, int columns, int rows);

// The draw colour of the draw settings packed in the device's colour order.
uint32_t D3D11Gfx_DiffuseColorPack();
// Stores the packed draw colour in the batch, where the draws take it; run on every change of
// brightness, blend mode or blend parameter, and when the device's colour order is known.
int D3D11Gfx_DiffuseColorRefresh();

}  // namespace MxLib
