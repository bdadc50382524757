#pragma once
// The vertex and index buffers of models on Direct3D 9: a base's triangle lists packed into
// shared sets by vertex layout, a model's own dynamic vertex buffers for lists whose vertices
// its shapes move, and the vertex writing both share.
#include <cstdint>

#include "mxlib/graphics/d3d9/d3d9_api.h"

namespace MxLib {

// Position, normal, diffuse and specular colours and `sets` four-float texture sets (0-8).
DWORD MV1_D3D9_VertexFvf(int sets);

// Layout keys: u + 9 x (tangents + 2 x kind), u the UV sets with 1 counted as 2.
inline constexpr int kMV1D3D9LayoutKeyCount = 54;
// A set takes lists while it stays within these.
inline constexpr int kMV1D3D9SetMaxVertices = 0x5FFFF;
inline constexpr int kMV1D3D9SetMaxIndices = 0xBFFFF;
// Indices are 16-bit and relative to a list's first vertex: a list (with all its copies) may
// have no more vertices than they reach.
inline constexpr int kMV1D3D9ListMaxVertices = 0x10000;

struct MV1_D3D9_LAYOUT {
    int kind;        // 0 rigid, 1 four bones, 2 eight bones
    int tangents;    // tangent and binormal before the normal
    int uvSets;      // 0, 2-8
    int stride;      // bytes between vertices
    int written;     // bytes of each vertex written (a rigid vertex leaves its last 32 bytes)
    DWORD fvf;       // 0 where only a declaration reads it
    int needsShaders;
};
// The layout of key 0-53 (key -1 and others outside give a zero layout).
MV1_D3D9_LAYOUT MV1_D3D9_LayoutGet(int key);
// The key of a triangle list of kind 0-2; -1 for kind 3 (never in a set) or bad values.
int MV1_D3D9_LayoutKey(int kind, int replicated, int tangents, int uvSets);

// One source vertex as the buffers take it.
struct MV1_D3D9_VERTEX {
    float position[3];
    float normal[3];
    float tangent[3];
    float binormal[3];
    uint32_t diffuse, specular;  // ARGB
    float uv[8][2];
    uint8_t bones[8];  // indices into the list's bone frames
    float weights[8];
};
// Writes vertex `v` in `layout` at `out`; `boneOffset` is added to each bone index before it is
// made a register index (bone x 3). A rigid vertex in a skinned layout takes bone 0 at weight 1.
// `sourceKind` is the list's own kind; `sourceUvSets` the mesh's UV sets (one set is written twice).
void MV1_D3D9_VertexWrite(uint8_t* out, const MV1_D3D9_LAYOUT& layout, const MV1_D3D9_VERTEX& v, int sourceKind,
                          int sourceUvSets, int boneOffset);

struct MODEL_VERTEX_BUFFER_SET;
// The device buffers of a set, kept at the end of the set's allocation.
struct MODEL_VERTEX_BUFFER {
    DWORD fvf;
    IDirect3DVertexBuffer9* vertexBuffer;
    IDirect3DIndexBuffer9* indexBuffer;
};
struct MODEL_VERTEX_BUFFER_SET {
    int32_t vertexCount;
    int32_t indexCount;
    void* vertexData;  // while locked
    void* indexData;
    int32_t stride;
    MODEL_VERTEX_BUFFER* buffer;
    MODEL_VERTEX_BUFFER_SET* next;
    MODEL_VERTEX_BUFFER_SET* previous;
};
#if !defined(_WIN64)
static_assert(sizeof(MODEL_VERTEX_BUFFER_SET) + sizeof(MODEL_VERTEX_BUFFER) == 44, "a set is one 44-byte block");
#endif

struct MV1_D3D9_KEY_SETS {
    int32_t count;
    MODEL_VERTEX_BUFFER_SET* first;
    MODEL_VERTEX_BUFFER_SET* last;
};
// What a base keeps for this back end.
struct MV1_D3D9_BASE_BUFFERS {
    int32_t setTotal;
    int32_t created;
    MV1_D3D9_KEY_SETS keys[kMV1D3D9LayoutKeyCount];
    int32_t keep;
};

// Where a list lies in its set (counts of replicated lists include every copy).
struct MV1_D3D9_LIST_PLACE {
    MODEL_VERTEX_BUFFER_SET* set;  // null: not in a set
    int32_t firstVertex;
    int32_t firstIndex;
    int32_t firstOutlineIndex;
};

// A triangle list as the buffer build reads it.
using MV1_D3D9_VertexFetch = void (*)(const void* context, int index, MV1_D3D9_VERTEX* out);
struct MV1_D3D9_LIST_SOURCE {
    int kind;  // 0-3
    int tangents;
    int uvSets;
    int replication;  // copies in the set (1 unless the base replicates)
    int boneCount;    // bone frames of the list (1 for a rigid one)
    int vertexCount;
    int indexCount;
    int outlineIndexCount;
    const uint16_t* indices;
    const uint16_t* outlineIndices;
    MV1_D3D9_VertexFetch fetch;
    const void* context;
    MV1_D3D9_LIST_PLACE* place;  // written by the build
};

// The key of a list source (its base replicating when `replication` > 1 or `replicatedBase`).
int MV1_D3D9_ListKey(const MV1_D3D9_LIST_SOURCE& list, int replicatedBase);
// Places the lists of kind 0-2 in sets, chaining a new set when one would pass a bound; no
// device call. A list past the 16-bit reach is left out (logged). 0, or -1 when a set cannot
// be allocated (then nothing stays placed).
int MV1_D3D9_ListsPlace(MV1_D3D9_BASE_BUFFERS* base, MV1_D3D9_LIST_SOURCE* lists, int count, int replicatedBase);
// The whole build: nothing without hardware drawing with vertex shader 2.0 or when built;
// places, creates, fills and unlocks. Every set of every key goes when any creation fails.
int MV1_D3D9_BaseBuffersBuild(MV1_D3D9_BASE_BUFFERS* base, MV1_D3D9_LIST_SOURCE* lists, int count,
                              int replicatedBase, int keep, int async);
// Releases and frees every set, clearing the key tables and the lists' places.
int MV1_D3D9_BaseBuffersFree(MV1_D3D9_BASE_BUFFERS* base, MV1_D3D9_LIST_SOURCE* lists, int count, int async);

// A model's own dynamic vertex buffer of a list placed in a set (the set's stride and format);
// 0, or -1 (the list keeps none).
int MV1_D3D9_OwnBufferCreate(const MV1_D3D9_LIST_PLACE& place, int vertexCount, IDirect3DVertexBuffer9** out,
                             int async);
// Rewrites an own buffer (locked with discard) from `vertices`; -1 when it cannot be locked.
int MV1_D3D9_OwnBufferFill(IDirect3DVertexBuffer9* buffer, const MV1_D3D9_LAYOUT& layout,
                           const MV1_D3D9_LIST_SOURCE& list, const MV1_D3D9_VERTEX* vertices);

// One shape of a frame: its mode (0 animated, 1 own rate only), own rate and vertex deltas.
struct MV1_D3D9_SHAPE_DELTA {
    int vertex;
    float position[3];
    float normal[3];
};
// The rate a shape is applied at: mode 0 its own rate plus each attachment's rate times its
// weight, mode 1 its own rate; 0 for other modes and rates below 1e-7.
float MV1_D3D9_ShapeRate(int mode, float ownRate, const float* attachmentRates, const float* attachmentWeights,
                         int attachmentCount);
// Adds rate x each delta to the work positions and normals (6 floats per vertex); deltas outside
// the vertex count are skipped.
void MV1_D3D9_ShapeApply(float* work, int vertexCount, const MV1_D3D9_SHAPE_DELTA* deltas, int deltaCount,
                         float rate);

}  // namespace MxLib
