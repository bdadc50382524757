// The vertex batch, its flush, and the standard input layouts.
#include "mxlib/graphics/d3d11/d3d11_batch.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>

#include "mxlib/core/clock.h"
#include "mxlib/core/log.h"
#include "mxlib/graphics/d3d11/d3d11_device.h"
#include "mxlib/graphics/d3d11/d3d11_shader.h"
#include "mxlib/graphics/d3d11/d3d11_state.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_state.h"

namespace MxLib {

namespace {

// The one vertex batch that the append, flush and reset code all share; it is zero-initialised, so
// it has no buffer and is not mapped until D3D11Gfx_StandardVertexBufferCreate and a reset or
// flush map it.
D3D11VertexBatch g_batch{};
// The common vertex buffer starts empty and is created on the first draw through it.
D3D11CommonVertexBuffer g_commonVertices{};
// Two common index buffers, one for each index width, each grown on its own.
D3D11CommonIndexBuffers g_commonIndices{};

// Grows a dynamic buffer to `need` bytes plus 16 KB, rounded to 16; -1 (logged) when it fails.
int BufferGrow(ID3D11Buffer*& buffer, int& bytes, int need, UINT bind, const char16_t* failure) {
    // The buffer only grows: one that is already big enough is kept, even if it is much larger
    // than `need`.
    if (buffer && bytes >= need) return 0;
    // The old buffer is released before the new size is checked, so a failed growth leaves no
    // buffer and 0 bytes rather than the old one.
    D3D11Api_Drop(buffer, &D3D11Api_BufferRelease);
    bytes = 0;
    // This adds 16 KB of slack and rounds up to 16 bytes, in 64 bits so that a `need` near INT_MAX
    // cannot overflow. For example, need 100 gives (100 + 16399) / 16 * 16 = 16496.
    const int64_t grown = (int64_t(need) + 16399) / 16 * 16;
    // A negative request, or one whose grown size exceeds an int, is logged with the requested
    // bytes.
    if (need < 0 || grown > INT_MAX) {
        LogPrintfUtf16(failure, need);
        return -1;
    }
    const int size = int(grown);
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = UINT(size);
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = bind;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    // When creation fails, the log shows the grown size that was attempted rather than `need`.
    if (D3D11Api_CreateBuffer(&desc, nullptr, &buffer) != S_OK) {
        buffer = nullptr;
        LogPrintfUtf16(failure, size);
        return -1;
    }
    bytes = size;
    return 0;
}

// The map uses WRITE_DISCARD, so the old contents are gone. The caller must have grown the buffer
// to at least `bytes` first. If the map fails, nothing is copied and false is returned.
bool BufferFill(ID3D11Buffer* buffer, const void* data, size_t bytes) {
    D3D11_MAPPED_SUBRESOURCE mapped;
    if (D3D11Api_Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != S_OK) return false;
    std::memcpy(mapped.pData, data, bytes);
    D3D11Api_Unmap(buffer, 0);
    return true;
}
// Ten input layouts in all: the eight standard formats and the two transfer forms.
D3D11BaseInputLayouts g_layouts{};

// Shorthands for the element formats. Only C, the 4-byte colour, is swapped to
// blue-green-red-alpha order by LayoutCreate.
constexpr DXGI_FORMAT F4 = DXGI_FORMAT_R32G32B32A32_FLOAT, F3 = DXGI_FORMAT_R32G32B32_FLOAT,
                      F2 = DXGI_FORMAT_R32G32_FLOAT, C = DXGI_FORMAT_R8G8B8A8_UNORM;

// One input element. Each format's last offset plus its size equals that layout's stride; for
// example layout 1 ends with TEXCOORD0 at 20 + 8 = 28.
struct Element {
    const char* name;
    UINT index;
    DXGI_FORMAT format;
    UINT offset;
};

// The eight standard formats' elements; an empty name ends a list.
const Element kFormats[kD3D11VertexLayoutCount][10] = {
    {{"POSITION", 0, F4, 0}, {"COLOR", 0, C, 16}},
    {{"POSITION", 0, F4, 0}, {"COLOR", 0, C, 16}, {"TEXCOORD", 0, F2, 20}},
    {{"POSITION", 0, F4, 0},
     {"COLOR", 0, C, 16},
     {"COLOR", 1, C, 20},
     {"TEXCOORD", 0, F2, 24},
     {"TEXCOORD", 1, F2, 32}},
    {{"POSITION", 0, F3, 0}, {"COLOR", 0, C, 12}},
    {{"POSITION", 0, F3, 0}, {"COLOR", 0, C, 12}, {"TEXCOORD", 0, F2, 16}},
    {{"POSITION", 0, F3, 0},
     {"NORMAL", 0, F3, 12},
     {"COLOR", 0, C, 24},
     {"COLOR", 1, C, 28},
     {"TEXCOORD", 0, F2, 32},
     {"TEXCOORD", 1, F2, 40}},
    {{"POSITION", 0, F3, 0},
     {"POSITION", 1, F4, 12},
     {"NORMAL", 0, F3, 28},
     {"TANGENT", 0, F3, 40},
     {"BINORMAL", 0, F3, 52},
     {"COLOR", 0, C, 64},
     {"COLOR", 1, C, 68},
     {"TEXCOORD", 0, F2, 72},
     {"TEXCOORD", 1, F2, 80}},
    {{"POSITION", 0, F4, 0},
     {"COLOR", 0, C, 16},
     {"COLOR", 1, C, 20},
     {"TEXCOORD", 0, F2, 24},
     {"TEXCOORD", 1, F2, 32}},
};

// The remaining entries are zero-filled, so their null name ends the list after three elements.
const Element kTransfer[10] = {{"POSITION", 0, F2, 0}, {"TEXCOORD", 0, F2, 8}, {"TEXCOORD", 1, F2, 16}};
// Nine elements; the last ends at 64 + 8 = 72 bytes.
const Element kTransfer8[10] = {{"POSITION", 0, F2, 0},  {"TEXCOORD", 0, F2, 8},  {"TEXCOORD", 1, F2, 16},
                                {"TEXCOORD", 2, F2, 24}, {"TEXCOORD", 3, F2, 32}, {"TEXCOORD", 4, F2, 40},
                                {"TEXCOORD", 5, F2, 48}, {"TEXCOORD", 6, F2, 56}, {"TEXCOORD", 7, F2, 64}};

// A layout of `elements` against the signature of base-code entry `entry`; colours in blue,
// green, red, alpha order when the device takes them so.
bool LayoutCreate(const Element (&elements)[10], int entry, ID3D11InputLayout** out) {
    // The layout must match the input signature of this base-code entry's vertex shader.
    const D3D11ShaderCode& vs = D3D11Gfx_BaseShaderCodeGet()[entry];
    // The colour order is read when the layout is created, so it is fixed into each layout.
    const bool bgra = D3D11GfxStateGet().vertexColorBgra != 0;
    D3D11_INPUT_ELEMENT_DESC descs[10];
    UINT count = 0;
    // At most ten elements, so `descs` cannot overflow; the first null name stops the copy.
    for (const Element& e : elements) {
        if (!e.name) break;
        const DXGI_FORMAT format = e.format == C && bgra ? DXGI_FORMAT_B8G8R8A8_UNORM : e.format;
        descs[count++] = {e.name, e.index, format, 0, e.offset, D3D11_INPUT_PER_VERTEX_DATA, 0};
    }
    // Missing shader code or a failed creation leaves `*out` null and returns false.
    if (vs.code && D3D11Api_CreateInputLayout(descs, count, vs.code, SIZE_T(vs.size), out) == S_OK) return true;
    *out = nullptr;
    return false;
}

// Vertices of each layout that the batch holds, so that no append divides.
constexpr auto kCapacities = [] {
    std::array<int, kD3D11VertexLayoutCount> c{};
    // Integer division rounds down; for example 65536 / 20 = 3276 untextured 2D vertices, and
    // 65536 / 28 = 2340 textured ones.
    for (int i = 0; i < kD3D11VertexLayoutCount; ++i) c[size_t(i)] = kD3D11BatchBytes / kD3D11LayoutStrides[i];
    return c;
}();

// Returns whether the batch is mapped. An already mapped batch is kept as it is, and a batch with
// no buffer cannot be mapped. A fresh map starts writing at the beginning of new memory.
bool MapBatch() {
    if (g_batch.mapped || !g_batch.buffer) return g_batch.mapped != nullptr;
    D3D11_MAPPED_SUBRESOURCE mapped;
    if (D3D11Api_Map(g_batch.buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != S_OK) return false;
    g_batch.mapped = static_cast<uint8_t*>(mapped.pData);
    g_batch.write = g_batch.mapped;
    return true;
}

}  // namespace

namespace {

// The lit 3D layout draws through the 3D shaders chosen for the settings; the others through
// their standard vertex shader.
bool StandardVertexShaderSet(int layout) {
    // A failure to set up the 3D shaders makes the caller skip the draw.
    if (layout == kD3D11LitLayout) return Graphics_D3D11_Shader_Normal3DDraw_Setup() != 0;
    D3D11Gfx_StateVertexShaderSet(D3D11BaseShadersGet().vertex[layout], 1);
    // The standard vertices go straight to the rasteriser, never through a user geometry
    // shader that a model draw left bound.
    D3D11Gfx_StateGeometryShaderReset();
    return true;
}

}  // namespace

D3D11VertexBatch& D3D11VertexBatchGet() {
    return g_batch;
}

D3D11BaseInputLayouts& D3D11BaseInputLayoutsGet() {
    return g_layouts;
}

// Needs a device and the base shader code. Any existing layouts are released first, so a repeat
// call replaces them. The first failure returns -1, and layouts made before it stay until the next
// release.
int D3D11Gfx_BaseInputLayoutsCreate() {
    if (!D3D11Api_DeviceExists()) return -1;
    D3D11Gfx_BaseInputLayoutsRelease();
    if (!D3D11Gfx_BaseShaderCodeGet()) return -1;
    LogPutUtf16(u"各種 ID3D11InputLayout の作成.... ");
    for (int f = 0; f < kD3D11VertexLayoutCount; ++f) {
        // The standard formats use consecutive base-code entries, starting at
        // kD3D11BaseStandardVertex.
        if (!LayoutCreate(kFormats[f], kD3D11BaseStandardVertex + f, &g_layouts.standard[f])) {
            LogPutUtf16(u"標準描画用の ID3D11InputLayout の作成に失敗\n");
            return -1;
        }
    }
    if (!LayoutCreate(kTransfer, kD3D11BaseTransferVertex, &g_layouts.transfer)) {
        LogPutUtf16(u"単純転送用の ID3D11InputLayout の作成に失敗\n");
        return -1;
    }
    if (!LayoutCreate(kTransfer8, kD3D11BaseTransfer8TexcoordVertex, &g_layouts.transfer8)) {
        LogPutUtf16(u"テクスチャ座標8個の単純転送用の ID3D11InputLayout の作成に失敗\n");
        return -1;
    }
    LogPutUtf16(u"成功\n");
    return 0;
}

int D3D11Gfx_BaseInputLayoutsRelease() {
    // Covers all ten layouts: the eight standard ones and the two transfer forms.
    for (ID3D11InputLayout*& layout : g_layouts.standard) D3D11Api_Drop(layout, &D3D11Api_InputLayoutRelease);
    D3D11Api_Drop(g_layouts.transfer, &D3D11Api_InputLayoutRelease);
    D3D11Api_Drop(g_layouts.transfer8, &D3D11Api_InputLayoutRelease);
    return 0;
}

// The buffer is created with the fixed batch size and is not mapped here;
// D3D11Gfx_VertexBatchReset or a flush maps it.
int D3D11Gfx_StandardVertexBufferCreate() {
    LogPutUtf16(u"標準描画用の頂点バッファの作成.... ");
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = kD3D11BatchBytes;
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    if (D3D11Api_CreateBuffer(&desc, nullptr, &g_batch.buffer) != S_OK) {
        g_batch.buffer = nullptr;
        LogPutUtf16(u"失敗\n");
        return -1;
    }
    LogPutUtf16(u"成功\n");
    return 0;
}

int D3D11Gfx_StandardVertexBufferRelease() {
    // The batch stays mapped between draws, so it must be unmapped before its buffer is released.
    if (g_batch.mapped) D3D11Api_Unmap(g_batch.buffer, 0);
    if (g_batch.buffer) D3D11Api_BufferRelease(g_batch.buffer);
    g_batch.buffer = nullptr;
    g_batch.mapped = g_batch.write = nullptr;
    g_batch.count = 0;
    return 0;
}

// Any nonzero vertexKind selects the 3D row, and a textureKind outside 0 to 2 counts as 0. For
// example, (0, 2) gives layout 2, the blend-textured 2D layout.
int D3D11Gfx_BatchLayoutIndex(int vertexKind, int textureKind) {
    static const int kIndex[2][3] = {{0, 1, 2}, {3, 4, 0}};
    return kIndex[vertexKind ? 1 : 0][textureKind >= 0 && textureKind <= 2 ? textureKind : 0];
}

void D3D11Gfx_VertexBatchReset() {
    D3D11VertexBatch& b = g_batch;
    b.textureKind = 1;
    b.diffuse = 0xFFFFFFFFu;
    b.suppress = 0;
    b.count = 0;
    b.vertexKind = 0;
    // Rewinding discards anything gathered. An unmapped batch is mapped if it has a buffer.
    if (b.mapped)
        b.write = b.mapped;
    else
        MapBatch();
}

int D3D11Gfx_VertexBatchFlushRun(MAIN_THREAD_REQUEST* request) {
    // The vertex kind travels through the request as a pointer-sized integer, and the flush runs
    // synchronously on the main thread.
    return D3D11Gfx_VertexBatchFlush(int(intptr_t(request->parameters[0])), 0);
}

int D3D11Gfx_VertexBatchFlush(int vertexKind, int async) {
    if (async) {
        MAIN_THREAD_REQUEST request{};
        request.function = &D3D11Gfx_VertexBatchFlushRun;
        request.parameters[0] = uintptr_t(intptr_t(vertexKind));
        // In the async case the result is the posting's result, not the flush's.
        return AsyncMainThreadRequest(&request);
    }
    if (!D3D11Api_DeviceExists()) return -1;
    D3D11VertexBatch& b = g_batch;
    int result = 0;
    // An empty batch, a pending end request or a suppressed batch draws nothing, but it is still
    // emptied below.
    if (b.count != 0 && !EndRequestGet() && !b.suppress) {
        // The layout comes from the kind that was gathered; the `vertexKind` argument applies only
        // to what follows.
        const int layout = D3D11Gfx_BatchLayoutIndex(b.vertexKind, b.textureKind);
        // The buffer must be unmapped before the GPU draws from it.
        if (b.mapped) {
            D3D11Api_Unmap(b.buffer, 0);
            b.mapped = b.write = nullptr;
        }
        D3D11Gfx_StatePrimitiveTopologySet(b.topology);
        D3D11Gfx_StateInputLayoutSet(g_layouts.standard[layout]);
        // Without its shaders the batch is dropped, never drawn through stale ones.
        if (StandardVertexShaderSet(layout)) {
            D3D11Gfx_StateVertexBufferSet(b.buffer, UINT(kD3D11LayoutStrides[layout]));
            D3D11Gfx_PendingStatesApply();
            D3D11Api_Draw(UINT(b.count), 0);
            ++GraphicsStateGet().drawCallCount;
        } else {
            result = -1;
        }
    }
    // The count is cleared whether the batch was drawn, skipped or dropped.
    b.count = 0;
    // A negative kind leaves the current kind in place.
    if (vertexKind >= 0) b.vertexKind = vertexKind;
    if (b.mapped) {
        // Nothing was drawn from it: the gathered bytes are simply overwritten.
        b.write = b.mapped;
    } else {
        // After a draw the buffer is remapped with discard, so later appends do not touch the
        // memory being drawn.
        MapBatch();
    }
    return result;
}

void* D3D11Gfx_VertexBatchAppend(int count, D3D11_PRIMITIVE_TOPOLOGY topology) {
    D3D11VertexBatch& b = g_batch;
    // Appends always use a 2D layout, so a 3D batch (vertexKind != 0) is flushed first.
    const int layout = D3D11Gfx_BatchLayoutIndex(0, b.textureKind);
    // The batch never fills its last slot. A mapped batch implies the device: its buffer goes
    // (unmapped) before the device does.
    if (b.vertexKind != 0 || b.topology != topology || b.count + count >= kCapacities[size_t(layout)] || !b.mapped) {
        if (!D3D11Api_DeviceExists()) return nullptr;
        // Flushing with kind 0 also switches the batch to 2D.
        D3D11Gfx_VertexBatchFlush(0, 0);
        b.topology = topology;
        // If the remap failed, there is no room to return.
        if (!b.mapped) return nullptr;
    }
    // The caller writes `count` vertices of the layout's stride at this address.
    void* at = b.write;
    b.write += size_t(count) * size_t(kD3D11LayoutStrides[layout]);
    b.count += count;
    return at;
}

D3D11CommonVertexBuffer& D3D11CommonVertexBufferGet() {
    return g_commonVertices;
}

int D3D11Gfx_CommonBufferBytes(int count, int stride) {
    // The buffer grows past the list by up to 16 KB, and its size is an int.
    const int64_t bytes = int64_t(count) * stride;
    // The INT_MAX - 16399 limit keeps the size plus BufferGrow's slack within an int. For example,
    // 1000 vertices of 28 bytes give 28000.
    return count < 0 || stride < 0 || bytes > INT_MAX - 16399 ? -1 : int(bytes);
}

int D3D11Gfx_CommonVertexBufferSetup(int bytes) {
    D3D11CommonVertexBuffer& c = g_commonVertices;
    if (c.buffer && c.bytes >= bytes) return 0;
    // A buffer that goes must not stay bound.
    if (c.buffer && D3D11DeviceStateGet().vertexBuffer == c.buffer) D3D11Gfx_StateVertexBufferSet(nullptr, 0);
    return BufferGrow(c.buffer, c.bytes, bytes, D3D11_BIND_VERTEX_BUFFER,
                      u"汎用描画用の頂点バッファの作成に失敗しました( サイズ %d byte )");
}

int D3D11Gfx_CommonVertexBufferRelease() {
    D3D11DeviceState& s = D3D11DeviceStateGet();
    if (g_commonVertices.buffer && s.vertexBuffer == g_commonVertices.buffer) {
        ID3D11Buffer* none = nullptr;
        const UINT zero = 0;
        // Without a device only the cached state is cleared; the buffer is still dropped.
        if (D3D11Api_DeviceExists()) D3D11Api_IASetVertexBuffers(0, 1, &none, &zero, &zero);
        s.vertexBuffer = nullptr;
    }
    D3D11Api_Drop(g_commonVertices.buffer, &D3D11Api_BufferRelease);
    g_commonVertices.bytes = 0;
    return 0;
}

D3D11CommonIndexBuffers& D3D11CommonIndexBuffersGet() {
    return g_commonIndices;
}

int D3D11Gfx_CommonIndexBufferSetup(int bytes, DXGI_FORMAT format) {
    // Any format other than R16_UINT uses the 32-bit buffer.
    const bool narrow = format == DXGI_FORMAT_R16_UINT;
    ID3D11Buffer*& buffer = narrow ? g_commonIndices.buffer16 : g_commonIndices.buffer32;
    int& size = narrow ? g_commonIndices.bytes16 : g_commonIndices.bytes32;
    if (buffer && size >= bytes) return 0;
    // Releasing unbinds the buffer if it is bound, before BufferGrow makes the larger one.
    D3D11Gfx_CommonIndexBufferRelease(format);
    return BufferGrow(buffer, size, bytes, D3D11_BIND_INDEX_BUFFER,
                      u"汎用描画用のインデックスバッファの作成に失敗しました( サイズ %d byte )");
}

int D3D11Gfx_CommonIndexBufferRelease(DXGI_FORMAT format) {
    const bool narrow = format == DXGI_FORMAT_R16_UINT;
    D3D11DeviceState& s = D3D11DeviceStateGet();
    ID3D11Buffer* buffer = narrow ? g_commonIndices.buffer16 : g_commonIndices.buffer32;
    // The buffer is unbound only if it is the one of this format's width that is bound.
    if (buffer && s.indexBuffer == buffer) {
        if (D3D11Api_DeviceExists()) D3D11Api_IASetIndexBuffer(nullptr, DXGI_FORMAT_R16_UINT, 0);
        s.indexBuffer = nullptr;
        // The cached format goes back to R16_UINT, to match the unbind call just made.
        s.indexFormat = DXGI_FORMAT_R16_UINT;
    }
    D3D11Api_Drop(narrow ? g_commonIndices.buffer16 : g_commonIndices.buffer32, &D3D11Api_BufferRelease);
    (narrow ? g_commonIndices.bytes16 : g_commonIndices.bytes32) = 0;
    return 0;
}

int D3D11Gfx_CommonBufferDraw(int layout, D3D11_PRIMITIVE_TOPOLOGY topology, const void* vertices, int count,
                              int setShader) {
    return D3D11Gfx_CommonBufferIndexedDraw(layout, topology, vertices, count, nullptr, 0, DXGI_FORMAT_UNKNOWN,
                                            setShader);
}

int D3D11Gfx_CommonBufferIndexedDraw(int layout, D3D11_PRIMITIVE_TOPOLOGY topology, const void* vertices,
                                     int vertexCount, const void* indices, int indexCount, DXGI_FORMAT format,
                                     int setShader) {
    if (!D3D11Api_DeviceExists() || layout < 0 || layout >= kD3D11VertexLayoutCount) return -1;
    const int stride = kD3D11LayoutStrides[layout];
    const int vertexBytes = D3D11Gfx_CommonBufferBytes(vertexCount, stride);
    // The vertices are uploaded before the indices. A failure at any step returns -1 before any
    // state changes or draws.
    if (vertexBytes < 0 || D3D11Gfx_CommonVertexBufferSetup(vertexBytes) != 0 ||
        !BufferFill(g_commonVertices.buffer, vertices, size_t(vertexBytes)))
        return -1;
    ID3D11Buffer* indexBuffer = nullptr;
    if (indices) {
        // Index entries are 2 bytes for R16_UINT and 4 bytes otherwise.
        const int indexBytes = D3D11Gfx_CommonBufferBytes(indexCount, format == DXGI_FORMAT_R16_UINT ? 2 : 4);
        if (indexBytes < 0 || D3D11Gfx_CommonIndexBufferSetup(indexBytes, format) != 0) return -1;
        indexBuffer = format == DXGI_FORMAT_R16_UINT ? g_commonIndices.buffer16 : g_commonIndices.buffer32;
        if (!BufferFill(indexBuffer, indices, size_t(indexBytes))) return -1;
    }
    D3D11Gfx_StatePrimitiveTopologySet(topology);
    D3D11Gfx_StateInputLayoutSet(g_layouts.standard[layout]);
    // With setShader 0 the caller's shaders stay bound.
    if (setShader && !StandardVertexShaderSet(layout)) return -1;
    D3D11Gfx_StateVertexBufferSet(g_commonVertices.buffer, UINT(stride));
    D3D11Gfx_PendingStatesApply();
    if (indexBuffer) {
        D3D11Gfx_StateIndexBufferSet(indexBuffer, format);
        // Every uploaded index is drawn from the start of the buffer, with base vertex 0.
        D3D11Api_DrawIndexed(UINT(indexCount), 0, 0);
    } else {
        D3D11Api_Draw(UINT(vertexCount), 0);
    }
    ++GraphicsStateGet().drawCallCount;
    return 0;
}

int D3D11Gfx_StripIndexDraw(const void* gridVertices, int columns, int rows) {
    constexpr int kIndexMax = 1000;
    // One band must fit the index list, and every vertex a 16-bit index.
    if (columns < 2 || rows < 2 || 2 * columns + 2 > kIndexMax || int64_t(columns) * rows > 65536) return -1;
    // Without a device the call quietly does nothing and reports success.
    if (!D3D11Api_DeviceExists()) return 0;
    // Batched vertices are drawn first, so draw order is kept.
    D3D11Gfx_VertexBatchFlush(0, 0);
    uint16_t indices[kIndexMax];
    // For a 3 x 3 grid the indices are 3,0,4,1,5,2, then a repeated 2, then 6 and 6,3,7,4,8,5: 14
    // in all. Each run re-uploads the whole grid with the 2D textured layout, and a run's failure
    // is ignored.
    D3D11Gfx_StripIndicesBuild(columns, rows, kIndexMax, indices, [&](const uint16_t* run, int count) {
        D3D11Gfx_CommonBufferIndexedDraw(1, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, gridVertices, columns * rows, run,
                                         count, DXGI_FORMAT_R16_UINT, 1);
    });
    return 0;
}

uint32_t D3D11Gfx_DiffuseColorPack() {
    const DRAW_SETTINGS& d = DrawSettingsGet();
    // Alpha is the blend parameter's low byte when a blend mode is set, and 255 when none is.
    const uint32_t alpha = d.blendMode != 0 ? uint32_t(d.blendParam) & 0xFF : 255u;
    const uint32_t r = d.brightR, g = d.brightG, b = d.brightB;
    // For example, opaque red (255, 0, 0) packs to 0xFFFF0000 in blue-green-red-alpha order, and
    // to 0xFF0000FF otherwise.
    return D3D11GfxStateGet().vertexColorBgra ? alpha << 24 | r << 16 | g << 8 | b : alpha << 24 | b << 16 | g << 8 | r;
}

int D3D11Gfx_DiffuseColorRefresh() {
    D3D11VertexBatchGet().diffuse = D3D11Gfx_DiffuseColorPack();
    return 0;
}

}  // namespace MxLib
