// Model vertex and index buffers on Direct3D 9.
#include "mxlib/graphics/d3d9/d3d9_model_buffer.h"

#include <cstring>

#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/model/model.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_api_posted.h"
#include "mxlib/graphics/d3d9/d3d9_device.h"

namespace MxLib {

namespace {

// Bytes of a vertex before its UV sets, [kind][tangents]; a rigid vertex without tangents is
// given 32 more bytes of stride than it writes.
constexpr int kModelVertexHead[3][2] = {{32, 56}, {52, 76}, {72, 96}};

bool ModelSetsDeviceReady() {
    return GraphicsStateGet().hardwareActive && D3D9GfxStateGet().vertexShader20;
}

// For example, replicationCount 4 gives 4 copies when the base replicates, and 1 when it does not;
// a count of 0 or 1 also gives 1.
int ModelListCopies(const MODEL_BASE_REC* base, const MODEL_TRIANGLE_LIST* list) {
    return base->replicationFlag && list->replicationCount > 1 ? list->replicationCount : 1;
}

// Splices the set out of its key's doubly linked chain: a head hands keyFirst to its next, a tail
// hands keyLast to its prev. Both counters drop, but the set's own links and memory are left for
// the caller.
void ModelSetUnlink(MODEL_BASE_REC* base, int key, MODEL_VERTEX_BUFFER_SET* set) {
    (set->prev ? set->prev->next : base->keyFirst[key]) = set->next;
    (set->next ? set->next->prev : base->keyLast[key]) = set->prev;
    --base->keyCount[key];
    --base->vertexBufferSetCount;
}

// Unlocks and releases a set's buffers and frees it (it is unlinked by the caller).
void ModelSetDestroy(MODEL_VERTEX_BUFFER_SET* set, int async) {
    // Only existing buffers are touched; non-null vertexData or indexData means the lock taken at
    // creation is still open, so it is closed before the release.
    MODEL_VERTEX_BUFFER* b = MV1_D3D9_SetBuffers(set);
    if (b->vertexBuffer) {
        if (set->vertexData) D3D9Api_IndexBufferUnlockAsync(b->vertexBuffer, async);
        D3D9Api_ReleaseAsync(b->vertexBuffer, async);
    }
    if (b->indexBuffer) {
        if (set->indexData) D3D9Api_IndexBufferUnlockAsync(b->indexBuffer, async);
        D3D9Api_ReleaseAsync(b->indexBuffer, async);
    }
    // The set and its buffers share one allocation, so a single free covers both.
    MX_FREE(set);
}

// Forgets the places in `set` (every place with null).
void ModelPlacesClear(MODEL_BASE_REC* base, const MODEL_VERTEX_BUFFER_SET* set) {
    // Null clears every list, as SetsFree does; otherwise only the lists placed in that set are
    // cleared.
    for (int i = 0; i < base->triangleListCount; ++i) {
        MODEL_TRIANGLE_LIST& list = base->triangleLists[i];
        if (set && list.vertexBufferSet != set) continue;
        list.vertexBufferSet = nullptr;
        list.firstVertex = list.firstIndex = list.firstOutlineIndex = 0;
    }
}

MODEL_VERTEX_BUFFER_SET* ModelSetAppend(MODEL_BASE_REC* base, int key) {
    // One zeroed block holds the set followed by its MODEL_VERTEX_BUFFER, so links, counts, fvf
    // and buffer pointers all start at zero or null.
    void* block = MX_ALLOC_ZEROED(uint32_t(sizeof(MODEL_VERTEX_BUFFER_SET) + sizeof(MODEL_VERTEX_BUFFER)));
    if (!block) return nullptr;
    auto* set = static_cast<MODEL_VERTEX_BUFFER_SET*>(block);
    // The buffers sit just past the set in the same block, which is what MV1_D3D9_SetBuffers casts
    // back.
    set->buffers = set + 1;
    // The set is appended at the tail of the key's chain; in an empty chain it also becomes the
    // head.
    set->prev = base->keyLast[key];
    (set->prev ? set->prev->next : base->keyFirst[key]) = set;
    base->keyLast[key] = set;
    ++base->keyCount[key];
    ++base->vertexBufferSetCount;
    return set;
}

// Copies and advances the cursor, so VertexWrite lays its fields back to back.
void Put(uint8_t*& out, const void* data, size_t size) {
    std::memcpy(out, data, size);
    out += size;
}

// Bytes red, green, blue, alpha as the device's ARGB colour.
uint32_t DeviceColor(uint32_t rgbaBytes) {
    // Reads the bytes in memory order, so bytes 10 20 30 40 (hex) become 0x40102030.
    uint8_t c[4];
    std::memcpy(c, &rgbaBytes, 4);
    return uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
}

// The vertices of a list, every copy, at `out`.
void ModelListVerticesWrite(uint8_t* out, const MV1_D3D9_LAYOUT& layout, const MODEL_TRIANGLE_LIST* list, int copies,
                            const MODEL_SHAPE_WORK_VERTEX* shaped) {
    // The mesh's own set count is passed through, so a one-set mesh still fills every UV set of
    // the layout.
    const int uvSets = list->container->uvSetCount;
    // Copies follow one another; copy c offsets its bones by c x boneCount. The cursor advances by
    // stride, not by written, so a rigid vertex's padding is never written.
    for (int copy = 0; copy < copies; ++copy)
        for (int i = 0; i < list->vertexCount; ++i, out += layout.stride) {
            MV1_D3D9_VERTEX v;
            MV1_D3D9_ListVertexGet(list, i, shaped, &v);
            MV1_D3D9_VertexWrite(out, layout, v, list->kind, uvSets, copy * list->boneCount);
        }
}

// The indices of a list, every copy, then its outline indices, every copy.
void ModelListIndicesWrite(uint16_t* out, const MODEL_TRIANGLE_LIST* list, int copies) {
    // Own indices come first and outline indices second, so the outline block starts indexCount x
    // copies after firstIndex, matching firstOutlineIndex.
    for (int pass = 0; pass < 2; ++pass) {
        // Copy c shifts each index by c x vertexCount. For example, index 5 of copy 2 in a
        // 100-vertex list becomes 205; ListsPlace keeps vertices x copies within 0x10000, so the
        // result fits 16 bits.
        const uint16_t* indices = pass ? list->outlineIndices : list->indices;
        const int count = pass ? list->outlineIndexCount : list->indexCount;
        // A block without its array keeps its place, as zeros: the buffer's own bytes are undefined.
        for (int copy = 0; copy < copies; ++copy)
            for (int i = 0; i < count; ++i) *out++ = indices ? uint16_t(indices[i] + copy * list->vertexCount) : 0;
    }
}

// The model's meshes and their lists with the back end's entries, frame by frame.
template <typename Visit>
void ModelMeshesVisit(MODEL_REC* model, Visit visit) {
    // model->frames parallels the base frames, and each frame's meshes parallel its base frame's
    // meshes.
    const MODEL_BASE_REC* base = model->base;
    for (int f = 0; f < base->frameCount; ++f) {
        MODEL_FRAME& frame = model->frames[f];
        for (int m = 0; m < frame.baseData->meshCount; ++m) visit(frame, frame.meshes[m]);
    }
}

bool ModelModuleReady() {
    return MV1_ModuleStateGet().initialised != 0;
}

// Null also when the record has no base, so callers may use model->base without checking.
MODEL_REC* ModelGet(HANDLE_ID handle, int noWait) {
    auto* model = reinterpret_cast<MODEL_REC*>(HandleRecordGet(handle, kHandleTypeModel, noWait));
    return model && model->base ? model : nullptr;
}

// The shapes of a dirty frame: the work arrays reset from the base vertices, the shapes added
// at their rates, then each list's own buffer (or shaped-source array) rewritten.
void ModelFrameShapesApply(MODEL_REC* model, MODEL_FRAME& frame) {
    // The reset must come first: the shapes add onto the work arrays, so without it each call
    // would pile its deltas onto the last.
    const MODEL_BASE_FRAME* bf = frame.baseData;
    for (int m = 0; m < bf->meshCount; ++m) {
        MODEL_MESH& mesh = frame.meshes[m];
        const MODEL_BASE_MESH* bm = mesh.baseData;
        // Meshes without shapes or without a work array are skipped here and again in the write
        // pass.
        if (!bm->shapeFlag || !mesh.shapeWork) continue;
        // A mesh may come without positions or vertex records: those vertices start at zero.
        for (int v = 0; v < bm->vertexCount; ++v) {
            MODEL_SHAPE_WORK_VERTEX& w = mesh.shapeWork[v];
            if (bm->positions)
                std::memcpy(w.position, bm->positions[v], sizeof(w.position));
            else
                std::memset(w.position, 0, sizeof(w.position));
            // The normal is reached through the mesh vertex's normalIndex into the frame's table,
            // with the index bounds-checked.
            const int n = bm->vertices ? bm->vertices[v].normalIndex : -1;
            if (bf->normals && n >= 0 && n < bf->normalCount)
                std::memcpy(w.normal, bf->normals[n].normal, sizeof(w.normal));
            else
                std::memset(w.normal, 0, sizeof(w.normal));
        }
    }
    // While shapes are suspended the work arrays keep the base values, and the write pass still
    // runs, so the buffers show the unshaped model.
    if (!model->shapeSuspended)
        for (int s = 0; s < bf->shapeCount; ++s) {
            const MODEL_BASE_SHAPE& shape = bf->shapes[s];
            // ShapeRate returns exactly 0 for negligible or negative rates, which skips the shape.
            const float rate = MV1_D3D9_ShapeRate(model, shape);
            // The mesh index comes from the pointer distance into this base frame's meshes; a
            // shape whose mesh lies outside them is skipped.
            const int m = int(shape.mesh - bf->meshes);
            if (rate == 0.0f || !shape.vertices || m < 0 || m >= bf->meshCount) continue;
            MODEL_MESH& mesh = frame.meshes[m];
            if (!mesh.shapeWork) continue;
            for (int i = 0; i < shape.vertexCount; ++i) {
                const MODEL_BASE_SHAPE_VERTEX& d = shape.vertices[i];
                // Delta targets are checked against the target mesh's vertex count.
                if (d.vertex < 0 || d.vertex >= shape.mesh->vertexCount) continue;
                MODEL_SHAPE_WORK_VERTEX& w = mesh.shapeWork[d.vertex];
                // For example, rate 0.5 with a delta of 2 adds 1 to that component.
                for (int c = 0; c < 3; ++c) {
                    w.position[c] += rate * d.position[c];
                    w.normal[c] += rate * d.normal[c];
                }
            }
        }
    for (int m = 0; m < bf->meshCount; ++m) {
        MODEL_MESH& mesh = frame.meshes[m];
        const MODEL_BASE_MESH* bm = mesh.baseData;
        if (!bm->shapeFlag || !mesh.shapeWork) continue;
        for (int k = 0; k < bm->triangleListCount; ++k) {
            const MODEL_TRIANGLE_LIST* list = &bm->triangleLists[k];
            MODEL_TRIANGLE_LIST_ENTRY& entry = mesh.triangleListEntries[k];
            // A list with its own dynamic buffer is rewritten whole, with all its copies, under a
            // discard lock. A failed lock leaves the old contents until the frame is next marked
            // dirty.
            if (auto* buffer = static_cast<IDirect3DVertexBuffer9*>(entry.vertexBuffer)) {
                // The layout comes from the same key as the base set's, so its stride matches the
                // set stride the buffer was sized with.
                const MV1_D3D9_LAYOUT layout = MV1_D3D9_LayoutGet(MV1_D3D9_ListKey(model->base, list));
                void* data = nullptr;
                if (FAILED(D3D9Api_IndexBufferLock(buffer, 0, 0, &data, D3DLOCK_DISCARD))) continue;
                ModelListVerticesWrite(static_cast<uint8_t*>(data), layout, list, ModelListCopies(model->base, list),
                                       mesh.shapeWork);
                D3D9Api_IndexBufferUnlock(buffer);
                continue;
            }
            // Without a buffer, the shaped vertices are kept in list order in an array that is
            // allocated once and kept until ModelBuffersRelease; if allocation fails the list is
            // skipped.
            if (!entry.shapedSource) {
                entry.shapedSource = MX_ALLOC(uint32_t(sizeof(MODEL_SHAPE_WORK_VERTEX)) * uint32_t(list->vertexCount));
                if (!entry.shapedSource) continue;
            }
            auto* out = static_cast<MODEL_SHAPE_WORK_VERTEX*>(entry.shapedSource);
            for (int i = 0; i < list->vertexCount; ++i) {
                // A missing or out-of-range mesh vertex yields a zeroed work vertex.
                const int v = list->positions ? list->positions[i].meshVertex : -1;
                out[i] = v >= 0 && v < bm->vertexCount ? mesh.shapeWork[v] : MODEL_SHAPE_WORK_VERTEX{};
            }
        }
    }
}

}  // namespace

// The set count goes into the texture-count bits, and each set is declared with four floats to
// match the 16 bytes written per UV set. For example, 2 sets give a count of 2 with sizes 4 for
// sets 0 and 1.
DWORD MV1_D3D9_VertexFvf(int sets) {
    DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | DWORD(sets << D3DFVF_TEXCOUNT_SHIFT);
    for (int i = 0; i < sets; ++i) fvf |= D3DFVF_TEXCOORDSIZE4(i);
    return fvf;
}

// For example, key 29 gives uvSets 2, tangents 1, kind 1; written is 76 + 32 = 108 and so is
// stride. Key 2 gives rigid without tangents: written 64, stride 96.
MV1_D3D9_LAYOUT MV1_D3D9_LayoutGet(int key) {
    if (key < 0 || key >= kModelVertexBufferKeyCount) return {};
    MV1_D3D9_LAYOUT l{};
    l.uvSets = key % 9;
    l.tangents = key / 9 % 2;
    l.kind = key / 18;
    l.written = kModelVertexHead[l.kind][l.tangents] + 16 * l.uvSets;
    l.stride = l.written + (l.kind == 0 && !l.tangents ? 32 : 0);
    // Only the rigid layout without tangents gets an FVF; every other layout leaves fvf at 0.
    l.needsShaders = l.kind != 0 || l.tangents;
    if (!l.needsShaders) l.fvf = MV1_D3D9_VertexFvf(l.uvSets);
    return l;
}

// A replicated rigid list is promoted to the four-bone kind, because only a layout with bone
// indices carries a copy's bone offset. For example, kind 0, replicated, no tangents and 1 UV set
// gives key 2 + 9 x 2 = 20.
int MV1_D3D9_LayoutKey(int kind, int replicated, int tangents, int uvSets) {
    if (kind < 0 || kind > 2 || uvSets < 0 || uvSets > 8) return -1;
    const int k = kind == 0 && replicated ? 1 : kind;
    const int u = uvSets == 1 ? 2 : uvSets;
    return u + 9 * ((tangents ? 1 : 0) + 2 * k);
}

int MV1_D3D9_ListKey(const MODEL_BASE_REC* base, const MODEL_TRIANGLE_LIST* list) {
    const MODEL_BASE_MESH* mesh = list->container;
    // A mesh without a material, or whose material has no normal map, gets a layout without
    // tangents.
    const int tangents = mesh->material && mesh->material->normalMapCount > 0;
    return MV1_D3D9_LayoutKey(list->kind, base->replicationFlag, tangents, mesh->uvSetCount);
}

void MV1_D3D9_ListVertexGet(const MODEL_TRIANGLE_LIST* list, int index, const MODEL_SHAPE_WORK_VERTEX* shaped,
                            MV1_D3D9_VERTEX* out) {
    *out = MV1_D3D9_VERTEX{};
    // A list without positions, a mesh without vertex records or a frame without normals gives
    // zeros where they would be read.
    if (!list->positions) return;
    const MODEL_TRIANGLE_LIST_POSITION& p = list->positions[index];
    std::memcpy(out->position, p.position, sizeof(out->position));
    const MODEL_BASE_MESH* mesh = list->container;
    // Colours, UVs and shaped values are read only when the list position maps to a valid mesh
    // vertex record.
    if (mesh->vertices && p.meshVertex >= 0 && p.meshVertex < mesh->vertexCount) {
        const MODEL_BASE_MESH_VERTEX& mv = mesh->vertices[p.meshVertex];
        const MODEL_BASE_FRAME* frame = mesh->container;
        if (frame->normals && mv.normalIndex >= 0 && mv.normalIndex < frame->normalCount) {
            const MODEL_BASE_NORMAL& n = frame->normals[mv.normalIndex];
            std::memcpy(out->normal, n.normal, sizeof(out->normal));
            std::memcpy(out->tangent, n.tangent, sizeof(out->tangent));
            std::memcpy(out->binormal, n.binormal, sizeof(out->binormal));
        }
        out->diffuse = DeviceColor(mv.diffuse);
        out->specular = DeviceColor(mv.specular);
        std::memcpy(out->uv, mv.uv, sizeof(out->uv));
        // shaped is indexed by mesh vertex, not list vertex. Tangent and binormal keep their base
        // values.
        if (shaped) {
            std::memcpy(out->position, shaped[p.meshVertex].position, sizeof(out->position));
            std::memcpy(out->normal, shaped[p.meshVertex].normal, sizeof(out->normal));
        }
    }
    // Bone data is copied only for the skinned kinds; other kinds keep zeros.
    if ((list->kind == kModelTriangleListSkin4 || list->kind == kModelTriangleListSkin8) && list->bones) {
        std::memcpy(out->bones, list->bones[index].boneIndex, sizeof(out->bones));
        std::memcpy(out->weights, list->bones[index].weight, sizeof(out->weights));
    }
}

// Field order is position, then bone indices and weights for kinds 1 and 2, then tangent and
// binormal, normal, both colours and the UV sets. This gives heads of 32, 52 and 72 bytes, plus 24
// with tangents.
void MV1_D3D9_VertexWrite(uint8_t* out, const MV1_D3D9_LAYOUT& layout, const MV1_D3D9_VERTEX& v, int sourceKind,
                          int sourceUvSets, int boneOffset) {
    Put(out, v.position, 12);
    if (layout.kind != 0) {
        const int bones = layout.kind == 1 ? 4 : 8;
        uint8_t indices[8];
        float weights[8];
        const bool rigid = sourceKind == kModelTriangleListRigid;
        for (int i = 0; i < bones; ++i) {
            // For example, bone 2 with offset 10 becomes register 36. A rigid source puts the
            // offset bone in every slot, with all the weight on slot 0.
            indices[i] = uint8_t(((rigid ? 0 : v.bones[i]) + boneOffset) * 3);
            weights[i] = rigid ? (i == 0 ? 1.0f : 0.0f) : v.weights[i];
        }
        Put(out, indices, size_t(bones));
        Put(out, weights, size_t(bones) * 4);
    }
    if (layout.tangents) {
        Put(out, v.tangent, 12);
        Put(out, v.binormal, 12);
    }
    Put(out, v.normal, 12);
    Put(out, &v.diffuse, 4);
    Put(out, &v.specular, 4);
    // The layout may ask for more sets than the mesh has; UvSetGet fills those.
    for (int i = 0; i < layout.uvSets; ++i) {
        float set[4];
        MV1_D3D9_UvSetGet(v, sourceUvSets, i, set);
        Put(out, set, 16);
    }
}

void MV1_D3D9_UvSetGet(const MV1_D3D9_VERTEX& v, int sourceUvSets, int set, float out[4]) {
    // A one-set mesh reads set 0 for every layout set; set 2 or higher gives (0, 0, 1, 1). For
    // example, a source with 1 set in a 2-set layout writes (u0, v0, 1, 1) twice.
    const int from = sourceUvSets == 1 ? 0 : set;
    out[0] = from < 2 ? v.uv[from][0] : 0.0f;
    out[1] = from < 2 ? v.uv[from][1] : 0.0f;
    out[2] = out[3] = 1.0f;
}

bool MV1_D3D9_ListFits(int vertices, int64_t indices) {
    // Indices are 16-bit and relative to the list's first vertex.
    return vertices >= 0 && vertices <= kMV1D3D9ListMaxVertices && indices >= 0 && indices <= kMV1D3D9SetMaxIndices;
}

// Each list's place is cleared first, so a list that is skipped keeps no stale place.
int MV1_D3D9_ListsPlace(MODEL_BASE_REC* base) {
    for (int i = 0; i < base->triangleListCount; ++i) {
        MODEL_TRIANGLE_LIST* list = &base->triangleLists[i];
        list->vertexBufferSet = nullptr;
        list->firstVertex = list->firstIndex = list->firstOutlineIndex = 0;
        const int key = MV1_D3D9_ListKey(base, list);
        if (key < 0) continue;
        // The vertex and index totals are 64-bit, so count x copies cannot overflow before it is
        // checked.
        const int copies = ModelListCopies(base, list);
        const int64_t vertices = int64_t(list->vertexCount) * copies;
        const int64_t indices = (int64_t(list->indexCount) + list->outlineIndexCount) * copies;
        // A list 16-bit indices cannot address, or that no set could hold, is left out, never overrun.
        if (vertices > INT32_MAX || !MV1_D3D9_ListFits(int(vertices), indices)) {
            // The message is picked by rechecking the vertices alone: a vertex overflow names
            // vertices, otherwise indices.
            LogPutUtf16(
                vertices > INT32_MAX || !MV1_D3D9_ListFits(int(vertices), 0)
                    ? u"モデルのトライアングルリストの頂点が多すぎるため頂点バッファに入れません\n"
                    : u"モデルのトライアングルリストのインデックスが多すぎるためインデックスバッファに入れません\n");
            continue;
        }
        // Only the key's last set is tried, so sets fill in list order and are never revisited.
        // For example, a set holding 0x5F000 vertices plus a 0x2000-vertex list passes 0x5FFFF and
        // starts a new set.
        MODEL_VERTEX_BUFFER_SET* set = base->keyLast[key];
        if (!set || set->vertexCount + vertices > kMV1D3D9SetMaxVertices ||
            set->indexCount + indices > kMV1D3D9SetMaxIndices) {
            set = ModelSetAppend(base, key);
            // SetsFree drops every set and clears every place, so a failure leaves nothing placed.
            if (!set) {
                MV1_D3D9_SetsFree(base, 0);
                return -1;
            }
        }
        list->vertexBufferSet = set;
        list->firstVertex = set->vertexCount;
        list->firstIndex = set->indexCount;
        // For example, a set already holding 300 indices and a 60-index list with 2 copies give
        // firstIndex 300 and firstOutlineIndex 420.
        list->firstOutlineIndex = set->indexCount + int(int64_t(list->indexCount) * copies);
        set->vertexCount += int(vertices);
        set->indexCount += int(indices);
    }
    // A last set that took no index draws nothing.
    for (int key = 0; key < kModelVertexBufferKeyCount; ++key) {
        // Only each key's last set is checked. It has no device buffers yet, so a plain free is
        // enough.
        MODEL_VERTEX_BUFFER_SET* last = base->keyLast[key];
        if (last && last->indexCount == 0) {
            ModelPlacesClear(base, last);
            ModelSetUnlink(base, key, last);
            MX_FREE(last);
        }
    }
    return 0;
}

// next is read before each destroy, because the destroy frees the set.
void MV1_D3D9_SetsFree(MODEL_BASE_REC* base, int async) {
    for (int key = 0; key < kModelVertexBufferKeyCount; ++key) {
        for (MODEL_VERTEX_BUFFER_SET* set = base->keyFirst[key]; set;) {
            MODEL_VERTEX_BUFFER_SET* next = set->next;
            ModelSetDestroy(set, async);
            set = next;
        }
        base->keyCount[key] = 0;
        base->keyFirst[key] = base->keyLast[key] = nullptr;
    }
    base->vertexBufferSetCount = 0;
    ModelPlacesClear(base, nullptr);
}

// The handle is looked up with async as its no-wait flag. The call returns 0 without work when the
// device is not ready or the buffers already exist.
int MV1_D3D9_BaseBuffersCreate(HANDLE_ID baseHandle, int keep, int async) {
    auto* base = reinterpret_cast<MODEL_BASE_REC*>(HandleRecordGet(baseHandle, kHandleTypeModelBase, async));
    if (!base) return -1;
    if (!ModelSetsDeviceReady() || base->buffersCreated) return 0;
    base->keepFlag = keep;
    // Any earlier sets are freed before placing again.
    MV1_D3D9_SetsFree(base, async);
    if (MV1_D3D9_ListsPlace(base) < 0) return -1;
    const int shaders = GraphicsStateGet().shadersUsable;
    for (int key = 0; key < kModelVertexBufferKeyCount; ++key) {
        const MV1_D3D9_LAYOUT layout = MV1_D3D9_LayoutGet(key);
        // Layouts that need shaders get no buffers without shader support; their sets are dropped
        // in the final pass and their lists lose their places.
        if (layout.needsShaders && !shaders) continue;
        for (MODEL_VERTEX_BUFFER_SET* set = base->keyFirst[key]; set; set = set->next) {
            MODEL_VERTEX_BUFFER* b = MV1_D3D9_SetBuffers(set);
            // The stride and FVF are recorded on the set for ModelBuffersCreate to reuse.
            set->vertexStride = layout.stride;
            b->fvf = layout.fvf;
            // The chain stops at the first failure; each buffer stays locked until every list has
            // been written. The index buffer takes 2 bytes per index.
            const bool made =
                D3D9Api_CreateVertexBufferAsync(UINT(set->vertexCount) * UINT(layout.stride), D3DUSAGE_WRITEONLY,
                                                layout.fvf, D3DPOOL_DEFAULT, &b->vertexBuffer, async) >= 0 &&
                SUCCEEDED(D3D9Api_IndexBufferLockAsync(b->vertexBuffer, 0, 0, &set->vertexData, 0, async)) &&
                D3D9Api_CreateIndexBufferAsync(UINT(set->indexCount) * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                               D3DPOOL_DEFAULT, &b->indexBuffer, async) >= 0 &&
                SUCCEEDED(D3D9Api_IndexBufferLockAsync(b->indexBuffer, 0, 0, &set->indexData, 0, async));
            // Any failure frees every set, including buffers already made.
            if (!made) {
                LogPutUtf16(u"モデルの頂点バッファの作成に失敗しました\n");
                MV1_D3D9_SetsFree(base, async);
                return -1;
            }
        }
    }
    for (int i = 0; i < base->triangleListCount; ++i) {
        const MODEL_TRIANGLE_LIST* list = &base->triangleLists[i];
        const MODEL_VERTEX_BUFFER_SET* set = list->vertexBufferSet;
        // Unplaced lists, and lists whose set was never locked, are skipped.
        if (!set || !set->vertexData || !set->indexData) continue;
        const int copies = ModelListCopies(base, list);
        // The vertex offset is firstVertex x stride bytes; the index pointer advances by
        // firstIndex 16-bit units.
        ModelListVerticesWrite(static_cast<uint8_t*>(set->vertexData) + size_t(list->firstVertex) * set->vertexStride,
                               MV1_D3D9_LayoutGet(MV1_D3D9_ListKey(base, list)), list, copies, nullptr);
        ModelListIndicesWrite(static_cast<uint16_t*>(set->indexData) + list->firstIndex, list, copies);
    }
    // Sets missing either buffer are dropped with their lists' places. The rest are unlocked, and
    // their data pointers are nulled so ModelSetDestroy does not unlock them again.
    for (int key = 0; key < kModelVertexBufferKeyCount; ++key)
        for (MODEL_VERTEX_BUFFER_SET* set = base->keyFirst[key]; set;) {
            MODEL_VERTEX_BUFFER_SET* next = set->next;
            MODEL_VERTEX_BUFFER* b = MV1_D3D9_SetBuffers(set);
            if (!b->vertexBuffer || !b->indexBuffer) {
                ModelPlacesClear(base, set);
                ModelSetUnlink(base, key, set);
                ModelSetDestroy(set, async);
            } else {
                D3D9Api_IndexBufferUnlockAsync(b->vertexBuffer, async);
                D3D9Api_IndexBufferUnlockAsync(b->indexBuffer, async);
                set->vertexData = set->indexData = nullptr;
            }
            set = next;
        }
    // The base is marked before the models are visited; each fully loaded model (no pending loads)
    // then gets its own buffers.
    base->buffersCreated = 1;
    for (MODEL_REC* model = base->firstModel; model; model = model->next)
        if (model->header.pendingLoads <= 0) MV1_D3D9_ModelBuffersCreate(model->header.handle, async);
    return 0;
}

int MV1_D3D9_ModelBuffersCreate(HANDLE_ID modelHandle, int async) {
    if (!ModelModuleReady()) return -1;
    MODEL_REC* model = ModelGet(modelHandle, async);
    if (!model) return -1;
    // Rigid lists need ModelSetsDeviceReady; skinned lists need shader support.
    const int rigid = ModelSetsDeviceReady(), skinned = GraphicsStateGet().shadersUsable;
    if (!rigid && !skinned) return 0;
    for (int f = 0; f < model->base->frameCount; ++f) {
        MODEL_FRAME& frame = model->frames[f];
        // Frames without shapes are skipped entirely and are not marked dirty.
        if (frame.baseData->shapeCount == 0) continue;
        for (int m = 0; m < frame.baseData->meshCount; ++m) {
            MODEL_MESH& mesh = frame.meshes[m];
            const MODEL_BASE_MESH* bm = mesh.baseData;
            if (!bm->shapeFlag) continue;
            for (int k = 0; k < bm->triangleListCount; ++k) {
                const MODEL_TRIANGLE_LIST* list = &bm->triangleLists[k];
                MODEL_TRIANGLE_LIST_ENTRY& entry = mesh.triangleListEntries[k];
                const MODEL_VERTEX_BUFFER_SET* set = list->vertexBufferSet;
                // Only placed lists without a buffer yet get one, so repeated calls do not
                // duplicate buffers.
                if (!set || entry.vertexBuffer) continue;
                if (list->kind == kModelTriangleListRigid ? !rigid : !skinned) continue;
                IDirect3DVertexBuffer9* buffer = nullptr;
                // Sized like the list's span in its set: vertexCount x copies x the set stride.
                // Dynamic usage allows the discard locks in ModelFrameShapesApply. If creation
                // fails the entry stays null and the shapes go to shapedSource instead.
                const UINT vertices = UINT(list->vertexCount) * UINT(ModelListCopies(model->base, list));
                if (D3D9Api_CreateVertexBufferAsync(
                        vertices * UINT(set->vertexStride), D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC,
                        MV1_D3D9_SetBuffers(set)->fvf, D3DPOOL_DEFAULT, &buffer, async) >= 0)
                    entry.vertexBuffer = buffer;
            }
        }
        // Every frame with shapes is marked, so the next ModelPrepare writes the new buffers.
        model->shapeChanged = 1;
        frame.vertexBufferDirty = 1;
    }
    return 0;
}

int MV1_D3D9_ModelPrepare(HANDLE_ID modelHandle) {
    if (!ModelModuleReady()) return 0;
    MODEL_REC* model = ModelGet(modelHandle, 0);
    // The flag is cleared before the work, and only dirty frames that have shapes are rewritten.
    if (!model || !model->shapeChanged) return 0;
    model->shapeChanged = 0;
    for (int f = 0; f < model->base->frameCount; ++f) {
        MODEL_FRAME& frame = model->frames[f];
        if (frame.baseData->shapeCount == 0 || !frame.vertexBufferDirty) continue;
        frame.vertexBufferDirty = 0;
        ModelFrameShapesApply(model, frame);
    }
    return 0;
}

int MV1_D3D9_BaseBuffersRelease(HANDLE_ID baseHandle) {
    auto* base = reinterpret_cast<MODEL_BASE_REC*>(HandleRecordGet(baseHandle, kHandleTypeModelBase, 0));
    if (!base) return -1;
    // Sets are freed when the base was built or holds any sets; then each fully loaded model's own
    // buffers are released.
    if (base->buffersCreated || base->vertexBufferSetCount) {
        MV1_D3D9_SetsFree(base, 0);
        base->buffersCreated = 0;
    }
    for (MODEL_REC* model = base->firstModel; model; model = model->next)
        if (model->header.pendingLoads <= 0) MV1_D3D9_ModelBuffersRelease(model->header.handle);
    return 0;
}

int MV1_D3D9_ModelBuffersRelease(HANDLE_ID modelHandle) {
    MODEL_REC* model = ModelGet(modelHandle, 1);
    if (!model) return -1;
    ModelMeshesVisit(model, [model](MODEL_FRAME& frame, MODEL_MESH& mesh) {
        bool released = false;
        for (int k = 0; k < mesh.baseData->triangleListCount; ++k) {
            MODEL_TRIANGLE_LIST_ENTRY& entry = mesh.triangleListEntries[k];
            if (entry.vertexBuffer) D3D9Api_ReleaseAsync(static_cast<IUnknown*>(entry.vertexBuffer), 0);
            // True only when something existed, so frames are marked dirty only after a real
            // release.
            released = released || entry.vertexBuffer || entry.shapedSource;
            entry.vertexBuffer = nullptr;
            MX_FREE(entry.shapedSource);
            // Nulled so that ModelFrameShapesApply allocates the array afresh.
            entry.shapedSource = nullptr;
        }
        // What the shapes wrote is gone: they are applied again before the next draw.
        if (released && frame.baseData->shapeCount) {
            frame.vertexBufferDirty = 1;
            model->shapeChanged = 1;
        }
    });
    return 0;
}

float MV1_D3D9_ShapeRate(const MODEL_REC* model, const MODEL_BASE_SHAPE& shape) {
    float rate = 0.0f;
    if (shape.mode == 1) {
        rate = shape.rate;
    } else if (shape.mode == 0) {
        rate = shape.rate;
        // The loop runs only when attachments exist. Each counting attachment must be in use, not
        // paused, hold a rate table, and the shape's rateIndex must be non-negative. For example,
        // own rate 0.2 plus 0.5 x weight 0.6 gives 0.5.
        for (int i = 0; i < model->animSlotCount && model->animAttaches; ++i) {
            const MODEL_ANIM_ATTACH& a = model->animAttaches[i];
            if (a.inUse && !a.paused && a.shapeRates && shape.rateIndex >= 0)
                rate += a.shapeRates[shape.rateIndex] * a.blendWeight;
        }
    }
    // Negative totals also fall below 1e-7, so they come back as 0; for example, -0.3 gives 0.
    return rate < 1e-7f ? 0.0f : rate;
}

}  // namespace MxLib
