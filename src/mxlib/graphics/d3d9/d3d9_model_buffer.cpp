// Model vertex and index buffers on Direct3D 9.
#include "mxlib/graphics/d3d9/d3d9_model_buffer.h"

#include <cstring>

#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/graphics/graphics_state.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_api_posted.h"
#include "mxlib/graphics/d3d9/d3d9_device.h"

namespace MxLib {

namespace {

// Bytes of the part before the UV sets, [kind][tangents]; a rigid vertex without tangents is
// given 32 more bytes of stride than it writes.
constexpr int kModelVertexHead[3][2] = {{32, 56}, {52, 76}, {72, 96}};

bool ModelBuffersDeviceReady() {
    return GraphicsStateGet().hardwareActive && D3D9GfxStateGet().vertexShader20;
}

void ModelSetUnlink(MV1_D3D9_KEY_SETS& key, MODEL_VERTEX_BUFFER_SET* set) {
    (set->previous ? set->previous->next : key.first) = set->next;
    (set->next ? set->next->previous : key.last) = set->previous;
    --key.count;
}

// Unlocks and releases a set's buffers and frees it (it is unlinked by the caller).
void ModelSetDestroy(MODEL_VERTEX_BUFFER_SET* set, int async) {
    MODEL_VERTEX_BUFFER* b = set->buffer;
    if (b->vertexBuffer) {
        if (set->vertexData) D3D9Api_IndexBufferUnlockAsync(b->vertexBuffer, async);
        D3D9Api_ReleaseAsync(b->vertexBuffer, async);
    }
    if (b->indexBuffer) {
        if (set->indexData) D3D9Api_IndexBufferUnlockAsync(b->indexBuffer, async);
        D3D9Api_ReleaseAsync(b->indexBuffer, async);
    }
    MX_FREE(set);
}

void ModelPlacesClear(MV1_D3D9_LIST_SOURCE* lists, int count, const MODEL_VERTEX_BUFFER_SET* set) {
    for (int i = 0; i < count; ++i)
        if (lists[i].place && (!set || lists[i].place->set == set)) *lists[i].place = MV1_D3D9_LIST_PLACE{};
}

void ModelSetsFreeAll(MV1_D3D9_BASE_BUFFERS* base, int async) {
    for (MV1_D3D9_KEY_SETS& key : base->keys) {
        for (MODEL_VERTEX_BUFFER_SET* set = key.first; set;) {
            MODEL_VERTEX_BUFFER_SET* next = set->next;
            ModelSetDestroy(set, async);
            set = next;
        }
        key = MV1_D3D9_KEY_SETS{};
    }
    base->setTotal = 0;
}

MODEL_VERTEX_BUFFER_SET* ModelSetAppend(MV1_D3D9_BASE_BUFFERS* base, MV1_D3D9_KEY_SETS& key) {
    void* block = MX_ALLOC_ZEROED(uint32_t(sizeof(MODEL_VERTEX_BUFFER_SET) + sizeof(MODEL_VERTEX_BUFFER)));
    if (!block) return nullptr;
    auto* set = static_cast<MODEL_VERTEX_BUFFER_SET*>(block);
    set->buffer = reinterpret_cast<MODEL_VERTEX_BUFFER*>(set + 1);
    set->previous = key.last;
    (key.last ? key.last->next : key.first) = set;
    key.last = set;
    ++key.count;
    ++base->setTotal;
    return set;
}

void Put(uint8_t*& out, const void* data, size_t size) {
    std::memcpy(out, data, size);
    out += size;
}

// The vertices of a list, every copy, at `out`.
void ModelListVerticesWrite(uint8_t* out, const MV1_D3D9_LAYOUT& layout, const MV1_D3D9_LIST_SOURCE& list) {
    for (int copy = 0; copy < list.replication; ++copy)
        for (int i = 0; i < list.vertexCount; ++i) {
            MV1_D3D9_VERTEX v{};
            list.fetch(list.context, i, &v);
            MV1_D3D9_VertexWrite(out, layout, v, list.kind, list.uvSets, copy * list.boneCount);
            out += layout.stride;
        }
}

// The indices of a list, every copy, then its outline indices, every copy.
void ModelListIndicesWrite(uint16_t* out, const MV1_D3D9_LIST_SOURCE& list) {
    for (int pass = 0; pass < 2; ++pass) {
        const uint16_t* indices = pass ? list.outlineIndices : list.indices;
        const int count = pass ? list.outlineIndexCount : list.indexCount;
        for (int copy = 0; copy < list.replication; ++copy)
            for (int i = 0; i < count; ++i) *out++ = uint16_t(indices[i] + copy * list.vertexCount);
    }
}

}  // namespace

MV1_D3D9_LAYOUT MV1_D3D9_LayoutGet(int key) {
    if (key < 0 || key >= kMV1D3D9LayoutKeyCount) return {};
    MV1_D3D9_LAYOUT l{};
    l.uvSets = key % 9;
    l.tangents = key / 9 % 2;
    l.kind = key / 18;
    const int head = kModelVertexHead[l.kind][l.tangents];
    l.written = head + 16 * l.uvSets;
    l.stride = l.written + (l.kind == 0 && !l.tangents ? 32 : 0);
    l.needsShaders = l.kind != 0 || l.tangents;
    if (!l.needsShaders) l.fvf = MV1_D3D9_VertexFvf(l.uvSets);
    return l;
}

DWORD MV1_D3D9_VertexFvf(int sets) {
    DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | DWORD(sets << D3DFVF_TEXCOUNT_SHIFT);
    for (int i = 0; i < sets; ++i) fvf |= D3DFVF_TEXCOORDSIZE4(i);
    return fvf;
}

int MV1_D3D9_LayoutKey(int kind, int replicated, int tangents, int uvSets) {
    if (kind < 0 || kind > 2 || uvSets < 0 || uvSets > 8) return -1;
    const int k = kind == 0 && replicated ? 1 : kind;
    const int u = uvSets == 1 ? 2 : uvSets;
    return u + 9 * ((tangents ? 1 : 0) + 2 * k);
}

void MV1_D3D9_VertexWrite(uint8_t* out, const MV1_D3D9_LAYOUT& layout, const MV1_D3D9_VERTEX& v, int sourceKind,
                          int sourceUvSets, int boneOffset) {
    Put(out, v.position, 12);
    if (layout.kind != 0) {
        const int bones = layout.kind == 1 ? 4 : 8;
        uint8_t indices[8];
        float weights[8];
        for (int i = 0; i < bones; ++i) {
            const bool rigid = sourceKind == 0;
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
    for (int i = 0; i < layout.uvSets; ++i) {
        const int from = sourceUvSets == 1 ? 0 : i;
        const float set[4] = {v.uv[from][0], v.uv[from][1], 1.0f, 1.0f};
        Put(out, set, 16);
    }
}

int MV1_D3D9_ListKey(const MV1_D3D9_LIST_SOURCE& list, int replicatedBase) {
    return MV1_D3D9_LayoutKey(list.kind, replicatedBase, list.tangents, list.uvSets);
}

int MV1_D3D9_ListsPlace(MV1_D3D9_BASE_BUFFERS* base, MV1_D3D9_LIST_SOURCE* lists, int count, int replicatedBase) {
    for (int i = 0; i < count; ++i) {
        MV1_D3D9_LIST_SOURCE& list = lists[i];
        if (list.place) *list.place = MV1_D3D9_LIST_PLACE{};
        const int key = MV1_D3D9_ListKey(list, replicatedBase);
        if (key < 0 || !list.place) continue;
        const int copies = list.replication < 1 ? 1 : list.replication;
        const int64_t vertices = int64_t(list.vertexCount) * copies;
        const int64_t indices = (int64_t(list.indexCount) + list.outlineIndexCount) * copies;
        if (vertices > kMV1D3D9ListMaxVertices) {
            LogPutUtf16(u"モデルのトライアングルリストの頂点が多すぎるため頂点バッファに入れません\n");
            continue;
        }
        MV1_D3D9_KEY_SETS& k = base->keys[key];
        MODEL_VERTEX_BUFFER_SET* set = k.last;
        if (!set || (set->vertexCount && (set->vertexCount + vertices > kMV1D3D9SetMaxVertices ||
                                          set->indexCount + indices > kMV1D3D9SetMaxIndices))) {
            set = ModelSetAppend(base, k);
            if (!set) {
                ModelSetsFreeAll(base, 0);
                ModelPlacesClear(lists, count, nullptr);
                return -1;
            }
        }
        list.place->set = set;
        list.place->firstVertex = set->vertexCount;
        list.place->firstIndex = set->indexCount;
        list.place->firstOutlineIndex = set->indexCount + int32_t(list.indexCount * copies);
        set->vertexCount += int32_t(vertices);
        set->indexCount += int32_t(indices);
    }
    // A last set that took no index draws nothing.
    for (MV1_D3D9_KEY_SETS& k : base->keys) {
        MODEL_VERTEX_BUFFER_SET* last = k.last;
        if (last && last->indexCount == 0) {
            ModelPlacesClear(lists, count, last);
            ModelSetUnlink(k, last);
            --base->setTotal;
            MX_FREE(last);
        }
    }
    return 0;
}

int MV1_D3D9_BaseBuffersBuild(MV1_D3D9_BASE_BUFFERS* base, MV1_D3D9_LIST_SOURCE* lists, int count,
                              int replicatedBase, int keep, int async) {
    if (!ModelBuffersDeviceReady() || base->created || base->setTotal) return 0;
    base->keep = keep;
    for (MV1_D3D9_KEY_SETS& k : base->keys) k = MV1_D3D9_KEY_SETS{};
    if (MV1_D3D9_ListsPlace(base, lists, count, replicatedBase) < 0) return -1;
    const int shaders = GraphicsStateGet().shadersUsable;
    for (int key = 0; key < kMV1D3D9LayoutKeyCount; ++key) {
        const MV1_D3D9_LAYOUT layout = MV1_D3D9_LayoutGet(key);
        if (layout.needsShaders && !shaders) continue;
        for (MODEL_VERTEX_BUFFER_SET* set = base->keys[key].first; set; set = set->next) {
            MODEL_VERTEX_BUFFER* b = set->buffer;
            set->stride = layout.stride;
            b->fvf = layout.fvf;
            const bool made =
                D3D9Api_CreateVertexBufferAsync(UINT(set->vertexCount) * UINT(layout.stride), D3DUSAGE_WRITEONLY,
                                                layout.fvf, D3DPOOL_DEFAULT, &b->vertexBuffer, async) >= 0 &&
                SUCCEEDED(D3D9Api_IndexBufferLockAsync(b->vertexBuffer, 0, 0, &set->vertexData, 0, async)) &&
                D3D9Api_CreateIndexBufferAsync(UINT(set->indexCount) * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                               D3DPOOL_DEFAULT, &b->indexBuffer, async) >= 0 &&
                SUCCEEDED(D3D9Api_IndexBufferLockAsync(b->indexBuffer, 0, 0, &set->indexData, 0, async));
            if (!made) {
                LogPutUtf16(u"モデルの頂点バッファの作成に失敗しました\n");
                ModelSetsFreeAll(base, async);
                ModelPlacesClear(lists, count, nullptr);
                return -1;
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        const MV1_D3D9_LIST_SOURCE& list = lists[i];
        const MODEL_VERTEX_BUFFER_SET* set = list.place ? list.place->set : nullptr;
        if (!set || !set->vertexData || !set->indexData) continue;
        const MV1_D3D9_LAYOUT layout = MV1_D3D9_LayoutGet(MV1_D3D9_ListKey(list, replicatedBase));
        ModelListVerticesWrite(static_cast<uint8_t*>(set->vertexData) + size_t(list.place->firstVertex) * layout.stride,
                               layout, list);
        ModelListIndicesWrite(static_cast<uint16_t*>(set->indexData) + list.place->firstIndex, list);
    }
    for (MV1_D3D9_KEY_SETS& k : base->keys)
        for (MODEL_VERTEX_BUFFER_SET* set = k.first; set;) {
            MODEL_VERTEX_BUFFER_SET* next = set->next;
            if (!set->buffer->vertexBuffer || !set->buffer->indexBuffer) {
                ModelPlacesClear(lists, count, set);
                ModelSetUnlink(k, set);
                --base->setTotal;
                ModelSetDestroy(set, async);
            } else {
                D3D9Api_IndexBufferUnlockAsync(set->buffer->vertexBuffer, async);
                D3D9Api_IndexBufferUnlockAsync(set->buffer->indexBuffer, async);
                set->vertexData = set->indexData = nullptr;
            }
            set = next;
        }
    base->created = 1;
    return 0;
}

int MV1_D3D9_BaseBuffersFree(MV1_D3D9_BASE_BUFFERS* base, MV1_D3D9_LIST_SOURCE* lists, int count, int async) {
    ModelSetsFreeAll(base, async);
    ModelPlacesClear(lists, count, nullptr);
    base->created = 0;
    return 0;
}

int MV1_D3D9_OwnBufferCreate(const MV1_D3D9_LIST_PLACE& place, int vertexCount, IDirect3DVertexBuffer9** out,
                             int async) {
    *out = nullptr;
    if (!place.set || vertexCount <= 0) return -1;
    return D3D9Api_CreateVertexBufferAsync(UINT(vertexCount) * UINT(place.set->stride),
                                           D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, place.set->buffer->fvf,
                                           D3DPOOL_DEFAULT, out, async);
}

int MV1_D3D9_OwnBufferFill(IDirect3DVertexBuffer9* buffer, const MV1_D3D9_LAYOUT& layout,
                           const MV1_D3D9_LIST_SOURCE& list, const MV1_D3D9_VERTEX* vertices) {
    void* data = nullptr;
    if (FAILED(D3D9Api_IndexBufferLock(buffer, 0, 0, &data, D3DLOCK_DISCARD))) return -1;
    auto* out = static_cast<uint8_t*>(data);
    for (int copy = 0; copy < list.replication; ++copy)
        for (int i = 0; i < list.vertexCount; ++i, out += layout.stride)
            MV1_D3D9_VertexWrite(out, layout, vertices[i], list.kind, list.uvSets, copy * list.boneCount);
    D3D9Api_IndexBufferUnlock(buffer);
    return 0;
}

float MV1_D3D9_ShapeRate(int mode, float ownRate, const float* attachmentRates, const float* attachmentWeights,
                         int attachmentCount) {
    float rate = 0.0f;
    if (mode == 1) {
        rate = ownRate;
    } else if (mode == 0) {
        rate = ownRate;
        for (int i = 0; i < attachmentCount; ++i) rate += attachmentRates[i] * attachmentWeights[i];
    }
    return rate < 1e-7f ? 0.0f : rate;
}

void MV1_D3D9_ShapeApply(float* work, int vertexCount, const MV1_D3D9_SHAPE_DELTA* deltas, int deltaCount,
                         float rate) {
    if (rate < 1e-7f) return;
    for (int i = 0; i < deltaCount; ++i) {
        const MV1_D3D9_SHAPE_DELTA& d = deltas[i];
        if (d.vertex < 0 || d.vertex >= vertexCount) continue;
        float* w = work + size_t(d.vertex) * 6;
        for (int c = 0; c < 3; ++c) {
            w[c] += rate * d.position[c];
            w[3 + c] += rate * d.normal[c];
        }
    }
}

}  // namespace MxLib
