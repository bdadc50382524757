// The model buffer sets of Direct3D 11: placement, creation, upload and release, the vertex
// writer and the shared work buffer.
#include "mxlib/graphics/d3d11/d3d11_model_buffer.h"

#include <cstdint>
#include <cstring>

#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/graphics/d3d11/d3d11_api_posted.h"
#include "mxlib/graphics/transform_state.h"

namespace MxLib {

namespace {

// The one work buffer, used by ShapedListUpload and the WorkBuffer functions. Its contents are not
// kept when it grows.
struct WorkBuffer {
    void* data = nullptr;
    int capacity = 0;
};
WorkBuffer g_work;

// Each Put helper writes at the cursor and advances it by the bytes written, so consecutive calls
// lay out a vertex field after field.
void FloatsPut(uint8_t*& cursor, const float* values, int count) {
    std::memcpy(cursor, values, sizeof(float) * size_t(count));
    cursor += sizeof(float) * size_t(count);
}

// Writes the input bytes in the order 2, 1, 0, 3; e.g. {10, 20, 30, 40} is stored as {30, 20, 10,
// 40}.
void ColourPut(uint8_t*& cursor, const uint8_t rgba[4]) {
    const uint8_t bgra[4] = {rgba[2], rgba[1], rgba[0], rgba[3]};
    std::memcpy(cursor, bgra, 4);
    cursor += 4;
}

// Always writes 16 bytes: u and v (or 0 and 0 for a null pointer), followed by 1 and 1.
void UvPut(uint8_t*& cursor, const float* uv) {
    const float set[4] = {uv ? uv[0] : 0.0f, uv ? uv[1] : 0.0f, 1.0f, 1.0f};
    FloatsPut(cursor, set, 4);
}

// Writes 20 bytes: four bone bytes, each the index times 3 cut to 8 bits, then four float weights.
void BlendPut(uint8_t*& cursor, const uint8_t bones[4], const float weights[4]) {
    for (int i = 0; i < 4; ++i) cursor[i] = uint8_t(bones[i] * 3);
    cursor += 4;
    FloatsPut(cursor, weights, 4);
}

// A byte range [first, end) of a buffer, as a box one row and one slice deep.
D3D11_BOX BytesBox(UINT first, UINT end) {
    return D3D11_BOX{first, 0, 0, end, 1, 1};
}

}  // namespace

// Any kind not listed gives -1, which makes BaseBuffersCreate leave that list out. Kind 0 takes
// key 1 only when the base replicates.
int MV1_D3D11_SkinningKeyGet(int kind, int replicated) {
    switch (kind) {
        case 0: return replicated ? 1 : 0;
        case 1: return 1;
        case 2: return 2;
        case 3: return 0;
        default: return -1;
    }
}

// Sizes follow VertexWrite: position 12, normal 12, two colours of 4 and two UV sets of 16 make
// 64, and tangent plus binormal add 24 for 88. Each blend group adds 20 bytes (4 bone bytes and 16
// of weights), so key 1 adds 20 and key 2 adds 40; e.g. bump with key 2 is 128.
int MV1_D3D11_VertexSizeGet(int bump, int skinning) {
    const int base = bump ? 88 : 64;
    if (skinning == 1) return base + 20;
    if (skinning == 2) return base + 40;
    return base;
}

// 0x10000 vertices is the most that 16-bit indices starting at 0 can reach. Negative counts never
// fit.
bool MV1_D3D11_ListFits(int vertices, int64_t indices) {
    // Indices are 16-bit and relative to the list's first vertex.
    return vertices >= 0 && vertices <= 0x10000 && indices >= 0 && indices <= kMV1D3D11SetIndexMax;
}

MODEL_VERTEX_BUFFER_SET* MV1_D3D11_SetPlace(MODEL_BASE_REC* base, int slot, int vertices, int indices) {
    // The slot's last set is reused while both totals stay within their limits. Otherwise a zeroed
    // set is appended to the slot's list, with room right after it for the two buffer pointers
    // that `buffers` points to. Only an allocation failure gives null.
    MODEL_VERTEX_BUFFER_SET* set = base->keyLast[slot];
    if (set && set->vertexCount + vertices <= kMV1D3D11SetVertexMax &&
        set->indexCount + indices <= kMV1D3D11SetIndexMax)
        return set;
    constexpr size_t kBytes = sizeof(MODEL_VERTEX_BUFFER_SET) + 2 * sizeof(ID3D11Buffer*);
    set = static_cast<MODEL_VERTEX_BUFFER_SET*>(MX_ALLOC_ZEROED(uint32_t(kBytes)));
    if (!set) return nullptr;
    set->buffers = set + 1;
    set->prev = base->keyLast[slot];
    if (set->prev)
        set->prev->next = set;
    else
        base->keyFirst[slot] = set;
    base->keyLast[slot] = set;
    ++base->keyCount[slot];
    ++base->vertexBufferSetCount;
    return set;
}

// Unlinks the set from the slot's doubly linked list, moving the slot's first or last pointer when
// the set is at an end. It then frees the set's processor copies and releases each buffer present
// in the given async mode.
void MV1_D3D11_SetFree(MODEL_BASE_REC* base, int slot, MODEL_VERTEX_BUFFER_SET* set, int async) {
    if (set->prev)
        set->prev->next = set->next;
    else
        base->keyFirst[slot] = set->next;
    if (set->next)
        set->next->prev = set->prev;
    else
        base->keyLast[slot] = set->prev;
    --base->keyCount[slot];
    --base->vertexBufferSetCount;
    MX_FREE(set->vertexData);
    MX_FREE(set->indexData);
    ID3D11Buffer** buffers = MV1_D3D11_SetBuffers(set);
    for (int i = 0; i < 2; ++i)
        if (buffers[i]) D3D11Api_BufferReleaseAsync(buffers[i], async);
    MX_FREE(set);
}

void MV1_D3D11_VertexWrite(uint8_t*& cursor, const float position[3], const float normal[3], const uint8_t diffuse[4],
                           const uint8_t specular[4], const float* uv0, const float* uv1, const float* tangent,
                           const float* binormal, const uint8_t* indices0, const float* weights0,
                           const uint8_t* indices1, const float* weights1) {
    // Field offsets are position 0, normal 12, diffuse 24, specular 28 and UVs 32 and 48. Tangent
    // and binormal follow at 64 and 76 when both are given, then one or two blend groups.
    // FrameVertexBuild relies on position being at 0 and normal at 12.
    FloatsPut(cursor, position, 3);
    FloatsPut(cursor, normal, 3);
    ColourPut(cursor, diffuse);
    ColourPut(cursor, specular);
    UvPut(cursor, uv0);
    // Without a second UV set the first one is written twice, so the vertex size stays fixed.
    UvPut(cursor, uv1 ? uv1 : uv0);
    if (tangent && binormal) {
        FloatsPut(cursor, tangent, 3);
        FloatsPut(cursor, binormal, 3);
    }
    if (indices0 && weights0) BlendPut(cursor, indices0, weights0);
    if (indices1 && weights1) BlendPut(cursor, indices1, weights1);
}

int MV1_D3D11_WorkBufferReserve(int size) {
    // The buffer only grows. The old block is freed before the new one is allocated, so earlier
    // contents are lost.
    if (size <= g_work.capacity) return 0;
    MX_FREE(g_work.data);
    g_work = WorkBuffer{};
    // Headroom of 16 KB, rounded to 16 bytes.
    const int64_t rounded = (int64_t(size) + 16399) / 16 * 16;
    // A size past INT32_MAX is treated as a failed allocation. On failure, data stays null and
    // capacity stays 0, so the next call tries again.
    g_work.data = rounded <= INT32_MAX ? MX_ALLOC(uint32_t(rounded)) : nullptr;
    if (!g_work.data) {
        LogPrintfUtf16(u"モデル処理用の汎用バッファの作成に失敗しました( サイズ %d byte )", int(rounded));
        return -1;
    }
    g_work.capacity = int(rounded);
    return 0;
}

void* MV1_D3D11_WorkBufferGet() {
    return g_work.data;
}

int MV1_D3D11_WorkBufferCapacity() {
    return g_work.capacity;
}

// Frees the work buffer and resets its capacity, so a later reserve allocates afresh.
int MV1_D3D11_Terminate() {
    MX_FREE(g_work.data);
    g_work = WorkBuffer{};
    return 0;
}

namespace {

MODEL_BASE_REC* BaseGet(HANDLE_ID handle, int noWait) {
    return reinterpret_cast<MODEL_BASE_REC*>(HandleRecordGet(handle, kHandleTypeModelBase, noWait));
}

MODEL_REC* ModelGet(HANDLE_ID handle, int noWait) {
    return reinterpret_cast<MODEL_REC*>(HandleRecordGet(handle, kHandleTypeModel, noWait));
}

// Runs `body` for every live model of `base` without a pending load, lowest slot first.
template <typename Body>
void ModelsOfBase(const MODEL_BASE_REC* base, Body body) {
    // Walks the slots from the lowest to the highest used index, never past the maximum. Models
    // with loads still pending are skipped.
    const HANDLE_MANAGER& manager = g_HandleManageArray[kHandleTypeModel];
    if (!manager.initialised) return;
    for (int i = manager.lowestIndex; i <= manager.highestIndex && i < manager.maximum; ++i) {
        const auto* model = reinterpret_cast<const MODEL_REC*>(manager.slots[i]);
        if (model && model->base == base && model->header.pendingLoads == 0) body(model->header.handle);
    }
}

int ListBump(const MODEL_TRIANGLE_LIST& list) {
    // A list counts as bump-mapped when its mesh's material has at least one normal map.
    const MODEL_MATERIAL* material = list.container ? list.container->material : nullptr;
    return material && material->normalMapCount > 0 ? 1 : 0;
}

int ListReplication(const MODEL_BASE_REC* base, const MODEL_TRIANGLE_LIST& list) {
    // Copies are made only when the base replicates and the list asks for more than one; otherwise
    // the count is 1.
    return base->replicationFlag && list.replicationCount > 1 ? list.replicationCount : 1;
}

constexpr float kZero3[3] = {0.0f, 0.0f, 0.0f};

// The mesh vertex behind vertex `i` of `list`, null when the loader's data does not hold it.
const MODEL_BASE_MESH_VERTEX* MeshVertex(const MODEL_TRIANGLE_LIST& list, int i) {
    const MODEL_BASE_MESH* mesh = list.container;
    // A list without positions and a mesh index outside the mesh both give null; callers then fall
    // back to white colours and zero vectors.
    const int v = list.positions ? list.positions[i].meshVertex : -1;
    return mesh && mesh->vertices && v >= 0 && v < mesh->vertexCount ? &mesh->vertices[v] : nullptr;
}

const MODEL_BASE_NORMAL* BaseNormal(const MODEL_TRIANGLE_LIST& list, const MODEL_BASE_MESH_VERTEX* vertex) {
    const MODEL_BASE_FRAME* frame = list.container ? list.container->container : nullptr;
    // Returns null when the vertex, its frame or the frame's normals are missing, or when the
    // normal index is out of range.
    if (!vertex || !frame || !frame->normals) return nullptr;
    return vertex->normalIndex >= 0 && vertex->normalIndex < frame->normalCount ? &frame->normals[vertex->normalIndex]
                                                                                : nullptr;
}

// Vertex `i` of `list` in the layout (bump, skinning). `copy` >= 0 writes replication `copy`:
// for a rigid list the copy is its one bone, for a skinned list its bones follow the copies
// before it. `position` and `normal` replace the base's when given.
void ListVertexWrite(uint8_t*& cursor, const MODEL_TRIANGLE_LIST& list, int i, int bump, int skinning, int copy,
                     const float* position, const float* normal) {
    // Missing data falls back to white colours, no UVs (written as 0, 0), and zero position,
    // normal, tangent and binormal.
    const MODEL_BASE_MESH_VERTEX* vertex = MeshVertex(list, i);
    const MODEL_BASE_NORMAL* normals = BaseNormal(list, vertex);
    const uint8_t white[4] = {255, 255, 255, 255};
    uint8_t diffuse[4], specular[4];
    std::memcpy(diffuse, vertex ? &vertex->diffuse : static_cast<const void*>(white), 4);
    std::memcpy(specular, vertex ? &vertex->specular : static_cast<const void*>(white), 4);
    const int uvSets = vertex && list.container ? list.container->uvSetCount : 0;
    const float* uv0 = uvSets >= 1 ? vertex->uv[0] : nullptr;
    const float* uv1 = uvSets >= 2 ? vertex->uv[1] : nullptr;
    if (!position) position = list.positions ? list.positions[i].position : kZero3;
    if (!normal) normal = normals ? normals->normal : kZero3;
    const float* tangent = bump ? (normals ? normals->tangent : kZero3) : nullptr;
    const float* binormal = bump ? (normals ? normals->binormal : kZero3) : nullptr;
    uint8_t bones[8] = {};
    float weights[8] = {};
    const bool skinned = list.kind == kModelTriangleListSkin4 || list.kind == kModelTriangleListSkin8;
    // Skinned lists offset their bone indices by copy times the list's bone count; e.g. with 5
    // bones, copy 2 turns bone 3 into 13. Other lists use bone `copy` (or 0) with full weight. A
    // copy of -1 adds no offset.
    if (skinning >= 1 && skinned && list.bones) {
        const int offset = copy > 0 ? copy * list.boneCount : 0;
        for (int b = 0; b < 8; ++b) bones[b] = uint8_t(list.bones[i].boneIndex[b] + offset);
        std::memcpy(weights, list.bones[i].weight, sizeof weights);
    } else if (skinning >= 1) {
        bones[0] = uint8_t(copy > 0 ? copy : 0);
        weights[0] = 1.0f;
    }
    // Key 1 writes bones 0 to 3, key 2 also writes bones 4 to 7, and key 0 writes no blend data.
    MV1_D3D11_VertexWrite(cursor, position, normal, diffuse, specular, uv0, uv1, tangent, binormal,
                          skinning >= 1 ? bones : nullptr, weights, skinning >= 2 ? bones + 4 : nullptr, weights + 4);
}

// The list's vertices and indices into its set's processor copies.
void ListWrite(const MODEL_BASE_REC* base, const MODEL_TRIANGLE_LIST& list) {
    // Needs the set's processor copies, so it runs after SetBuffersCreate and before SetUpload
    // frees them.
    MODEL_VERTEX_BUFFER_SET* set = list.vertexBufferSet;
    const int skinning = MV1_D3D11_SkinningKeyGet(list.kind, base->replicationFlag);
    const int replication = ListReplication(base, list);
    const bool copies = base->replicationFlag != 0 && list.kind != kModelTriangleListSkinFree;
    // Copies are written back to back from the list's first vertex. `copies` is false for
    // free-skinned lists and when the base does not replicate, so those lists pass -1.
    uint8_t* cursor = static_cast<uint8_t*>(set->vertexData) + size_t(list.firstVertex) * size_t(set->vertexStride);
    for (int copy = 0; copy < replication; ++copy)
        for (int i = 0; i < list.vertexCount; ++i)
            ListVertexWrite(cursor, list, i, ListBump(list), skinning, copies ? copy : -1, nullptr, nullptr);
    auto* indices = static_cast<uint16_t*>(set->indexData);
    // Each copy's indices are shifted by copy times the vertex count. For example, 10 vertices, 6
    // indices and 3 copies fill 18 slots, and index 4 of copy 2 becomes 24. A null source writes
    // nothing.
    const auto block = [&](const uint16_t* source, int count, int first) {
        if (!source) return;
        for (int copy = 0; copy < replication; ++copy)
            for (int i = 0; i < count; ++i)
                indices[first + copy * count + i] = uint16_t(source[i] + copy * list.vertexCount);
    };
    block(list.indices, list.indexCount, list.firstIndex);
    block(list.outlineIndices, list.outlineIndexCount, list.firstOutlineIndex);
}

void PlacementClear(MODEL_TRIANGLE_LIST& list) {
    list.vertexBufferSet = nullptr;
    list.firstVertex = list.firstIndex = list.firstOutlineIndex = 0;
}

// Frees `set` after clearing the placements of the lists in it.
void SetDrop(MODEL_BASE_REC* base, int slot, MODEL_VERTEX_BUFFER_SET* set, int async) {
    // Placements are cleared first so no list is left pointing at the freed set.
    for (int i = 0; i < base->triangleListCount; ++i)
        if (base->triangleLists[i].vertexBufferSet == set) PlacementClear(base->triangleLists[i]);
    MV1_D3D11_SetFree(base, slot, set, async);
}

void SetsTakeDown(MODEL_BASE_REC* base, int async) {
    // Frees every set of every slot from the front, then clears all placements and counters so
    // that a later create starts from nothing.
    for (int slot = 0; slot < kModelVertexBufferKeyCount; ++slot)
        while (base->keyFirst[slot]) MV1_D3D11_SetFree(base, slot, base->keyFirst[slot], async);
    for (int i = 0; i < base->triangleListCount; ++i) PlacementClear(base->triangleLists[i]);
    std::memset(base->keyCount, 0, sizeof base->keyCount);
    base->vertexBufferSetCount = 0;
}

// Both buffers of a set and its processor copies; -1 when one cannot be made.
int SetBuffersCreate(MODEL_VERTEX_BUFFER_SET* set, int stride, int async) {
    // Vertex bytes are count times stride and index bytes are count times 2. On failure, what was
    // already made stays in the set, and the caller frees it with SetsTakeDown.
    set->vertexStride = stride;
    ID3D11Buffer** buffers = MV1_D3D11_SetBuffers(set);
    const uint32_t bytes[2] = {uint32_t(set->vertexCount) * uint32_t(stride), uint32_t(set->indexCount) * 2u};
    const UINT binds[2] = {D3D11_BIND_VERTEX_BUFFER, D3D11_BIND_INDEX_BUFFER};
    void** copies[2] = {&set->vertexData, &set->indexData};
    for (int i = 0; i < 2; ++i) {
        const D3D11_BUFFER_DESC desc{bytes[i], D3D11_USAGE_DEFAULT, binds[i], 0, 0, 0};
        if (D3D11Api_CreateBufferAsync(&desc, nullptr, &buffers[i], async) != S_OK) {
            buffers[i] = nullptr;
            return -1;
        }
        *copies[i] = MX_ALLOC_ZEROED(bytes[i]);
        if (!*copies[i]) return -1;
    }
    return 0;
}

void SetUpload(MODEL_VERTEX_BUFFER_SET* set, int async) {
    ID3D11Buffer** buffers = MV1_D3D11_SetBuffers(set);
    // Sends both processor copies whole and then frees them; afterwards the set has only its
    // device buffers.
    D3D11_BOX box = BytesBox(0, UINT(set->vertexCount * set->vertexStride));
    D3D11Api_UpdateSubresourceAsync(buffers[0], 0, &box, set->vertexData, 0, 0, async);
    box = BytesBox(0, UINT(set->indexCount * 2));
    D3D11Api_UpdateSubresourceAsync(buffers[1], 0, &box, set->indexData, 0, 0, async);
    MX_FREE(set->vertexData);
    MX_FREE(set->indexData);
    set->vertexData = set->indexData = nullptr;
}

// The place of `element` in the base's array `first` of `count`, or -1.
template <typename T>
int IndexIn(const T* element, const T* first, int count) {
    // Uses the pointer difference from the array start. A null array, or a result outside [0,
    // count), gives -1.
    const ptrdiff_t at = first ? element - first : -1;
    return at >= 0 && at < count ? int(at) : -1;
}

// The model's record of base frame `frame`, null when it has none.
MODEL_FRAME* ModelFrame(MODEL_REC* model, const MODEL_BASE_FRAME* frame) {
    // The model's arrays run parallel to the base's, so a base element's index picks the matching
    // model record.
    const MODEL_BASE_REC* base = model->base;
    const int i = IndexIn(frame, static_cast<const MODEL_BASE_FRAME*>(base->frames), base->frameCount);
    return i >= 0 && model->frames ? &model->frames[i] : nullptr;
}

MODEL_MESH* ModelMesh(MODEL_REC* model, const MODEL_BASE_MESH* mesh) {
    const MODEL_BASE_REC* base = model->base;
    const int i = IndexIn(mesh, static_cast<const MODEL_BASE_MESH*>(base->meshes), base->meshCount);
    return i >= 0 && model->meshes ? &model->meshes[i] : nullptr;
}

MODEL_TRIANGLE_LIST_ENTRY* ModelListEntry(MODEL_REC* model, const MODEL_TRIANGLE_LIST* list) {
    const MODEL_BASE_REC* base = model->base;
    const int i = IndexIn(list, static_cast<const MODEL_TRIANGLE_LIST*>(base->triangleLists), base->triangleListCount);
    return i >= 0 && model->triangleListEntries ? &model->triangleListEntries[i] : nullptr;
}

// The shape work of a mesh vertex, null outside the mesh.
MODEL_SHAPE_WORK_VERTEX* WorkVertex(const MODEL_MESH* mesh, int vertex) {
    // Checks the index against the base mesh's vertex count. A negative index, such as the -1
    // callers pass when a list has no positions, gives null.
    return mesh && mesh->shapeWork && vertex >= 0 && vertex < mesh->baseData->vertexCount ? &mesh->shapeWork[vertex]
                                                                                          : nullptr;
}

// Runs `body` for every triangle list of every mesh with shapes of `frame`.
template <typename Body>
void ShapeLists(const MODEL_BASE_FRAME* frame, Body body) {
    // Meshes without shapeFlag are skipped.
    for (int m = 0; m < frame->meshCount; ++m) {
        MODEL_BASE_MESH& mesh = frame->meshes[m];
        if (!mesh.shapeFlag) continue;
        for (int l = 0; l < mesh.triangleListCount; ++l) body(mesh, mesh.triangleLists[l]);
    }
}

float ShapeRate(const MODEL_REC* model, const MODEL_BASE_SHAPE& shape) {
    // A non-zero mode uses the shape's rate alone. Mode 0 adds, for each in-use and unpaused
    // attachment, its rate for the shape times its blend weight; e.g. 0.2 plus 0.5 at weight 0.6
    // gives 0.5.
    if (shape.mode != 0) return shape.rate;
    float rate = shape.rate;
    for (int a = 0; a < model->animSlotCount && model->animAttaches; ++a) {
        const MODEL_ANIM_ATTACH& attach = model->animAttaches[a];
        if (attach.inUse && !attach.paused && attach.shapeRates && shape.rateIndex >= 0)
            rate += attach.shapeRates[shape.rateIndex] * attach.blendWeight;
    }
    return rate;
}

// The list's vertices from the shape work into the work buffer, uploaded into its own buffer.
void ShapedListUpload(MODEL_REC* model, MODEL_MESH* mesh, const MODEL_TRIANGLE_LIST& list,
                      MODEL_TRIANGLE_LIST_ENTRY* entry) {
    const MODEL_VERTEX_BUFFER_SET* set = list.vertexBufferSet;
    // Writes each vertex with the shaped position and normal where the shape work has them, and
    // the base's otherwise, with no copies or bone offsets. It then replaces the entry's own
    // buffer from byte 0. Nothing is sent if the work buffer cannot grow.
    if (!set || list.vertexCount <= 0) return;
    const int bytes = list.vertexCount * set->vertexStride;
    if (MV1_D3D11_WorkBufferReserve(bytes) < 0) return;
    uint8_t* cursor = static_cast<uint8_t*>(g_work.data);
    const int skinning = MV1_D3D11_SkinningKeyGet(list.kind, model->base->replicationFlag);
    for (int i = 0; i < list.vertexCount; ++i) {
        const MODEL_SHAPE_WORK_VERTEX* work = WorkVertex(mesh, list.positions ? list.positions[i].meshVertex : -1);
        ListVertexWrite(cursor, list, i, ListBump(list), skinning, -1, work ? work->position : nullptr,
                        work ? work->normal : nullptr);
    }
    const D3D11_BOX box = BytesBox(0, UINT(bytes));
    D3D11Api_UpdateSubresourceAsync(static_cast<ID3D11Buffer*>(entry->vertexBuffer), 0, &box, g_work.data, 0, 0, 0);
}

// (x, y, z) through a 3x4 matrix of floats or doubles, in its precision; without the constant
// column for a direction.
template <typename M, typename T>
void Transform(const M& m, const float in[3], bool position, T out[3]) {
    // Each row r is the dot product with the first three columns, plus the fourth column for
    // positions only.
    for (int r = 0; r < 3; ++r)
        out[r] = m.m[r][0] * T(in[0]) + m.m[r][1] * T(in[1]) + m.m[r][2] * T(in[2]) + (position ? m.m[r][3] : T(0));
}

// The weighted sum of a vertex's bones applied to its position and normal, in the precision of
// the matrices (`member`); the entries end at bone -1, and a first weight of exactly 1 is alone.
template <typename T, typename M>
void VertexSkin(const MODEL_FRAME* frame, const MODEL_TRIANGLE_LIST* list, const MODEL_TRIANGLE_LIST_FREE_BONE* bones,
                int count, M MAT3X4::*member, const float* source, const float* sourceNormal, float position[3],
                float normal[3]) {
    T p[3] = {}, n[3] = {};
    // Stops at the first bone of -1 or after count entries. Zero weights and bones without a
    // matrix add nothing, so the weights actually used need not sum to 1.
    for (int b = 0; bones && b < count && bones[b].boneIndex != -1; ++b) {
        // A first weight of exactly 1.0 is taken as the only bone, even if more bones follow.
        const bool alone = b == 0 && bones[0].weight == 1.0f;
        const T weight = alone ? T(1) : T(bones[b].weight);
        const MAT3X4* matrix = MV1_D3D11_BoneMatrixGet(frame, list, bones[b].boneIndex);
        if (weight == T(0) || !matrix) continue;
        T bp[3], bn[3];
        Transform(matrix->*member, source, true, bp);
        Transform(matrix->*member, sourceNormal, false, bn);
        for (int c = 0; c < 3; ++c) p[c] += weight * bp[c], n[c] += weight * bn[c];
        if (alone) break;
    }
    // Sums are kept in T and narrowed to float only at the end.
    for (int c = 0; c < 3; ++c) position[c] = float(p[c]), normal[c] = float(n[c]);
}

}  // namespace

int MV1_D3D11_BaseBuffersCreate(HANDLE_ID baseHandle, int keep, int async) {
    // Returns at once when buffers already exist. Otherwise the key lists and counts are reset
    // before placement.
    MODEL_BASE_REC* base = BaseGet(baseHandle, 0);
    if (!base) return -1;
    if (base->buffersCreated) return 0;
    // keepFlag is only stored here.
    base->keepFlag = keep;
    std::memset(base->keyCount, 0, sizeof base->keyCount);
    std::memset(base->keyFirst, 0, sizeof base->keyFirst);
    std::memset(base->keyLast, 0, sizeof base->keyLast);
    base->vertexBufferSetCount = 0;

    for (int i = 0; i < base->triangleListCount; ++i) {
        MODEL_TRIANGLE_LIST& list = base->triangleLists[i];
        PlacementClear(list);
        const int skinning = MV1_D3D11_SkinningKeyGet(list.kind, base->replicationFlag);
        const int replication = ListReplication(base, list);
        // Totals are computed in 64 bits so that a large list times its copies is measured exactly
        // before the fit check.
        const int64_t vertices = int64_t(list.vertexCount) * replication;
        const int64_t indices = (int64_t(list.indexCount) + list.outlineIndexCount) * replication;
        // A list 16-bit indices cannot address is left out, never overrun.
        if (skinning < 0 || vertices > INT32_MAX || !MV1_D3D11_ListFits(int(vertices), indices)) continue;
        const int slot = MV1_D3D11_LayoutSlot(ListBump(list), skinning);
        MODEL_VERTEX_BUFFER_SET* set = MV1_D3D11_SetPlace(base, slot, int(vertices), int(indices));
        if (!set) {
            SetsTakeDown(base, async);
            return -1;
        }
        // The list takes the next range of its slot's current set: its first vertex and index are
        // the set's counts so far, and its outline indices follow all copies of the main indices.
        list.vertexBufferSet = set;
        list.firstVertex = set->vertexCount;
        list.firstIndex = set->indexCount;
        list.firstOutlineIndex = list.firstIndex + list.indexCount * replication;
        set->vertexCount += int(vertices);
        set->indexCount += int(indices);
    }
    // A slot's last set that received no indices is freed before any buffer is made.
    for (int slot = 0; slot < kModelVertexBufferKeyCount; ++slot)
        if (base->keyLast[slot] && base->keyLast[slot]->indexCount == 0)
            SetDrop(base, slot, base->keyLast[slot], async);

    // Every set of every layout gets buffers with the stride its layout needs. Any failure takes
    // every set down and returns -1.
    for (int skinning = 0; skinning < 3; ++skinning)
        for (int bump = 0; bump < 2; ++bump) {
            const int slot = MV1_D3D11_LayoutSlot(bump, skinning);
            for (MODEL_VERTEX_BUFFER_SET* set = base->keyFirst[slot]; set; set = set->next)
                if (SetBuffersCreate(set, MV1_D3D11_VertexSizeGet(bump, skinning), async) < 0) {
                    SetsTakeDown(base, async);
                    return -1;
                }
        }
    // Vertices and indices are first written into the processor copies; then each set is uploaded
    // whole and its copies are freed.
    for (int i = 0; i < base->triangleListCount; ++i)
        if (base->triangleLists[i].vertexBufferSet) ListWrite(base, base->triangleLists[i]);
    for (int slot = 0; slot < kModelVertexBufferKeyCount; ++slot)
        for (MODEL_VERTEX_BUFFER_SET* set = base->keyFirst[slot]; set; set = set->next) SetUpload(set, async);

    // Models already made from this base get their own shape data now.
    base->buffersCreated = 1;
    ModelsOfBase(base, [async](HANDLE_ID model) { MV1_D3D11_ModelBuffersCreate(model, async); });
    return 0;
}

int MV1_D3D11_ModelBuffersCreate(HANDLE_ID modelHandle, int async) {
    // Returns 0 when the model manager is not initialised, and -1 when the model is not found or
    // has no base. With async, the record is fetched without waiting.
    if (!g_HandleManageArray[kHandleTypeModel].initialised) return 0;
    MODEL_REC* model = ModelGet(modelHandle, async ? 1 : 0);
    if (!model || !model->base) return -1;
    MODEL_BASE_REC* base = model->base;
    for (int f = 0; f < base->frameCount; ++f) {
        const MODEL_BASE_FRAME& frame = base->frames[f];
        // Only frames with modelBufferFlag get per-model data.
        if (!frame.modelBufferFlag) continue;
        bool failed = false;
        ShapeLists(&frame, [&](MODEL_BASE_MESH&, MODEL_TRIANGLE_LIST& list) {
            MODEL_TRIANGLE_LIST_ENTRY* entry = ModelListEntry(model, &list);
            if (failed || !entry) return;
            // Free-skinned lists get a position copy of 3 floats per vertex. Other lists get their
            // own vertex buffer, sized as the list's vertex count times its set's stride. Data
            // that already exists is kept.
            if (list.kind == kModelTriangleListSkinFree) {
                if (entry->positionCopy) return;
                entry->positionCopy = static_cast<float*>(MX_ALLOC(uint32_t(list.vertexCount) * 12u));
                failed = entry->positionCopy == nullptr;
            } else {
                if (entry->vertexBuffer || !list.vertexBufferSet) return;
                const D3D11_BUFFER_DESC desc{uint32_t(list.vertexCount) * uint32_t(list.vertexBufferSet->vertexStride),
                                             D3D11_USAGE_DEFAULT,
                                             D3D11_BIND_VERTEX_BUFFER,
                                             0,
                                             0,
                                             0};
                ID3D11Buffer* buffer = nullptr;
                failed = D3D11Api_CreateBufferAsync(&desc, nullptr, &buffer, async) != S_OK;
                entry->vertexBuffer = failed ? nullptr : buffer;
            }
            // A success marks the model and the frame so that the next ModelPrepare rebuilds the
            // shape. After one failure the remaining lists are skipped and -1 is returned.
            if (failed) return;
            model->shapeChanged = 1;
            model->frames[f].vertexBufferDirty = 1;
        });
        if (failed) return -1;
    }
    return 0;
}

int MV1_D3D11_ModelPrepare(HANDLE_ID modelHandle) {
    if (!g_HandleManageArray[kHandleTypeModel].initialised) return 0;
    MODEL_REC* model = ModelGet(modelHandle, 0);
    // Runs only when a shape change is pending, and clears that flag first.
    if (!model || !model->base || !model->shapeChanged) return 0;
    model->shapeChanged = 0;
    MODEL_BASE_REC* base = model->base;
    // Pass 1 resets the shape work of each shaped mesh whose frame is dirty to the base positions
    // and normals. It must come before pass 2, which clears the dirty flags that pass 1 reads.
    for (int m = 0; m < base->meshCount; ++m) {
        const MODEL_BASE_MESH& baseMesh = base->meshes[m];
        const MODEL_FRAME* frame = baseMesh.container ? ModelFrame(model, baseMesh.container) : nullptr;
        MODEL_MESH* mesh = model->meshes ? &model->meshes[m] : nullptr;
        if (!mesh || !baseMesh.shapeFlag || !frame || !frame->vertexBufferDirty || !mesh->shapeWork) continue;
        for (int v = 0; v < baseMesh.vertexCount; ++v) {
            MODEL_SHAPE_WORK_VERTEX& work = mesh->shapeWork[v];
            std::memcpy(work.position, baseMesh.positions ? baseMesh.positions[v] : kZero3, 12);
            const MODEL_BASE_NORMAL* normal = nullptr;
            if (baseMesh.vertices) {
                const int n = baseMesh.vertices[v].normalIndex;
                const MODEL_BASE_FRAME* f = baseMesh.container;
                normal = f->normals && n >= 0 && n < f->normalCount ? &f->normals[n] : nullptr;
            }
            std::memcpy(work.normal, normal ? normal->normal : kZero3, 12);
        }
    }
    for (int f = 0; f < base->frameCount; ++f) {
        const MODEL_BASE_FRAME& baseFrame = base->frames[f];
        if (!model->frames) break;
        MODEL_FRAME& frame = model->frames[f];
        if (baseFrame.shapeCount <= 0 || !frame.vertexBufferDirty) continue;
        frame.vertexBufferDirty = 0;
        // Shape offsets are added scaled by their rate. Rates under 1e-7 leave the base shape, and
        // so does every shape while shapeSuspended is set.
        for (int s = 0; s < baseFrame.shapeCount && !model->shapeSuspended; ++s) {
            const MODEL_BASE_SHAPE& shape = baseFrame.shapes[s];
            const float rate = ShapeRate(model, shape);
            MODEL_MESH* mesh = shape.mesh ? ModelMesh(model, shape.mesh) : nullptr;
            if (rate < 1e-7f || !mesh || !shape.vertices) continue;
            for (int v = 0; v < shape.vertexCount; ++v) {
                MODEL_SHAPE_WORK_VERTEX* work = WorkVertex(mesh, shape.vertices[v].vertex);
                if (!work) continue;
                for (int c = 0; c < 3; ++c) {
                    work->position[c] += rate * shape.vertices[v].position[c];
                    work->normal[c] += rate * shape.vertices[v].normal[c];
                }
            }
        }
        // The result goes either to the free-skinned list's position copy (work position, else
        // list position, else zero) or to the list's own buffer.
        ShapeLists(&baseFrame, [&](MODEL_BASE_MESH& baseMesh, MODEL_TRIANGLE_LIST& list) {
            MODEL_TRIANGLE_LIST_ENTRY* entry = ModelListEntry(model, &list);
            MODEL_MESH* mesh = ModelMesh(model, &baseMesh);
            if (!entry || !mesh) return;
            if (list.kind == kModelTriangleListSkinFree) {
                if (!entry->positionCopy) return;
                for (int i = 0; i < list.vertexCount; ++i) {
                    const MODEL_TRIANGLE_LIST_POSITION* p = list.positions ? &list.positions[i] : nullptr;
                    const MODEL_SHAPE_WORK_VERTEX* work = WorkVertex(mesh, p ? p->meshVertex : -1);
                    std::memcpy(entry->positionCopy + 3 * i, work ? work->position : p ? p->position : kZero3, 12);
                }
            } else if (entry->vertexBuffer) {
                ShapedListUpload(model, mesh, list, entry);
            }
        });
    }
    return 0;
}

const MAT3X4* MV1_D3D11_BoneMatrixGet(const MODEL_FRAME* frame, const MODEL_TRIANGLE_LIST* list, int bone) {
    // Maps a list-local bone to the frame's matrix through boneFrames. Any out-of-range index or
    // missing array gives null.
    if (bone < 0 || bone >= list->boneCount || !list->boneFrames || !frame->boneMatrices) return nullptr;
    const int at = list->boneFrames[bone];
    return at >= 0 && at < frame->boneMatrixCount ? frame->boneMatrices[at] : nullptr;
}

void MV1_D3D11_FrameVertexBuild(const MODEL_FRAME* frame, MODEL_TRIANGLE_LIST* list,
                                const MODEL_TRIANGLE_LIST_ENTRY* entry) {
    MODEL_VERTEX_BUFFER_SET* set = list->vertexBufferSet;
    // Builds only while builtThisDraw is clear, and only for placed lists that have vertices.
    if (list->builtThisDraw || !set || list->vertexCount <= 0) return;
    const int stride = set->vertexStride;
    // The template is made once in the no-blend layout; later calls overwrite only its position
    // and normal.
    if (!list->vertexTemplate) {
        list->vertexTemplate = MX_ALLOC(uint32_t(list->vertexCount) * uint32_t(stride));
        if (!list->vertexTemplate) return;
        uint8_t* cursor = static_cast<uint8_t*>(list->vertexTemplate);
        for (int i = 0; i < list->vertexCount; ++i)
            ListVertexWrite(cursor, *list, i, ListBump(*list), 0, -1, nullptr, nullptr);
    }
    const int perVertex = list->freeBonesPerVertex;
    const bool doubles = TransformStateGet().doublePrecisionMatrix != 0;
    for (int i = 0; i < list->vertexCount; ++i) {
        // The shaped position copy takes precedence over the base position.
        const float* source = entry && entry->positionCopy ? entry->positionCopy + 3 * i
                              : list->positions            ? list->positions[i].position
                                                           : kZero3;
        const MODEL_BASE_NORMAL* normals = BaseNormal(*list, MeshVertex(*list, i));
        const float* sourceNormal = normals ? normals->normal : kZero3;
        const MODEL_TRIANGLE_LIST_FREE_BONE* bones =
            list->freeBones ? list->freeBones + size_t(i) * size_t(perVertex) : nullptr;
        float position[3], normal[3];
        // The matrix precision follows the transform state's double-precision flag.
        if (doubles)
            VertexSkin<double>(frame, list, bones, perVertex, &MAT3X4::d, source, sourceNormal, position, normal);
        else
            VertexSkin<float>(frame, list, bones, perVertex, &MAT3X4::f, source, sourceNormal, position, normal);
        uint8_t* vertex = static_cast<uint8_t*>(list->vertexTemplate) + size_t(i) * size_t(stride);
        std::memcpy(vertex, position, 12);
        std::memcpy(vertex + 12, normal, 12);
    }
    list->builtThisDraw = 1;
    // Replaces only the list's byte range in the set's vertex buffer; e.g. first vertex 100, 20
    // vertices and stride 64 give bytes 6400 to 7680.
    const D3D11_BOX box =
        BytesBox(UINT(list->firstVertex * stride), UINT((list->firstVertex + list->vertexCount) * stride));
    D3D11Api_UpdateSubresource(MV1_D3D11_SetBuffers(set)[0], 0, &box, list->vertexTemplate, 0, 0);
}

int MV1_D3D11_BaseRelease(MODEL_TRIANGLE_LIST* list) {
    // Frees the skinning template only.
    MX_FREE(list->vertexTemplate);
    list->vertexTemplate = nullptr;
    return 0;
}

int MV1_D3D11_BaseBuffersRelease(HANDLE_ID baseHandle) {
    MODEL_BASE_REC* base = BaseGet(baseHandle, 0);
    if (!base) return -1;
    if (!base->buffersCreated) return 0;
    // Takes all sets down synchronously, then releases the per-model data of every model that uses
    // this base.
    SetsTakeDown(base, 0);
    base->buffersCreated = 0;
    ModelsOfBase(base, [](HANDLE_ID model) { MV1_D3D11_ModelBuffersRelease(model); });
    return 0;
}

int MV1_D3D11_ModelBuffersRelease(HANDLE_ID modelHandle) {
    // Fetches the record without waiting. It frees the position copies and releases the own vertex
    // buffers of every list entry, nulling each one.
    MODEL_REC* model = ModelGet(modelHandle, 1);
    if (!model) return -1;
    if (!model->base || !model->triangleListEntries) return 0;
    for (int i = 0; i < model->base->triangleListCount; ++i) {
        MODEL_TRIANGLE_LIST_ENTRY& entry = model->triangleListEntries[i];
        MX_FREE(entry.positionCopy);
        entry.positionCopy = nullptr;
        if (entry.vertexBuffer) D3D11Api_BufferRelease(static_cast<ID3D11Buffer*>(entry.vertexBuffer));
        entry.vertexBuffer = nullptr;
    }
    return 0;
}

}  // namespace MxLib
