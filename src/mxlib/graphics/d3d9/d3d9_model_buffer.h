#pragma once
// The vertex and index buffers of models on Direct3D 9: a base's triangle lists packed into
// shared sets by vertex layout, a model's own dynamic vertex buffers for lists whose vertices
// its shapes move, the shapes themselves, and the vertex writing all of them share.
#include <cstdint>

#include "mxlib/core/handle.h"
#include "mxlib/model/model_records.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_api.h"

namespace MxLib {

// A set takes lists while it stays within these.
inline constexpr int kMV1D3D9SetMaxVertices = 0x5FFFF;
inline constexpr int kMV1D3D9SetMaxIndices = 0xBFFFF;
// Indices are 16-bit and relative to a list's first vertex: a list (with all its copies) may
// have no more vertices than they reach.
inline constexpr int kMV1D3D9ListMaxVertices = 0x10000;

// Position, normal, diffuse and specular colours and `sets` four-float texture sets (0-8).
DWORD MV1_D3D9_VertexFvf(int sets);

struct MV1_D3D9_LAYOUT {
    int kind;      // 0 rigid, 1 four bones, 2 eight bones
    int tangents;  // tangent and binormal before the normal
    int uvSets;    // 0, 2-8
    int stride;    // bytes between vertices
    int written;   // bytes of each vertex written (a rigid vertex leaves its last 32 bytes)
    DWORD fvf;     // 0 where only a declaration reads it
    int needsShaders;
};
// The layout of key 0-53: u + 9 x (tangents + 2 x kind), u the UV sets with 1 counted as 2.
// Keys outside give a zero layout.
MV1_D3D9_LAYOUT MV1_D3D9_LayoutGet(int key);
// The key of a triangle list of kind 0-2; -1 for kind 3 (never in a set) or bad values.
int MV1_D3D9_LayoutKey(int kind, int replicated, int tangents, int uvSets);
// The key of a list of a base: its kind, its mesh's UV sets and whether its material maps
// normals (tangents).
int MV1_D3D9_ListKey(const MODEL_BASE_REC* base, const MODEL_TRIANGLE_LIST* list);

// One vertex as the buffers take it, gathered from a list's records.
struct MV1_D3D9_VERTEX {
    float position[3];
    float normal[3];
    float tangent[3];
    float binormal[3];
    uint32_t diffuse, specular;  // ARGB
    float uv[2][2];
    uint8_t bones[8];  // indices into the list's bone frames
    float weights[8];
};
// Vertex `index` of `list`; with `shaped` (the model mesh's shape work) its moved position and
// normal. Colours turn from the records' byte order into the device's.
void MV1_D3D9_ListVertexGet(const MODEL_TRIANGLE_LIST* list, int index, const MODEL_SHAPE_WORK_VERTEX* shaped,
                            MV1_D3D9_VERTEX* out);
// UV set `set` of a vertex of a mesh with `sourceUvSets` as the layouts hold it (u, v, 1, 1): a
// mesh with one set gives it as the first and the second; the records hold two at most.
void MV1_D3D9_UvSetGet(const MV1_D3D9_VERTEX& v, int sourceUvSets, int set, float out[4]);
// Writes vertex `v` in `layout` at `out`; `boneOffset` is added to each bone index before it is
// made a register number (bone x 3). A rigid vertex in a skinned layout takes bone 0 at weight 1.
// `sourceKind` is the list's own kind; `sourceUvSets` the mesh's UV sets (one set is written twice).
void MV1_D3D9_VertexWrite(uint8_t* out, const MV1_D3D9_LAYOUT& layout, const MV1_D3D9_VERTEX& v, int sourceKind,
                          int sourceUvSets, int boneOffset);

// The device buffers of a set, kept at the end of the set's allocation.
struct MODEL_VERTEX_BUFFER {
    DWORD fvf;
    IDirect3DVertexBuffer9* vertexBuffer;
    IDirect3DIndexBuffer9* indexBuffer;
};
inline MODEL_VERTEX_BUFFER* MV1_D3D9_SetBuffers(const MODEL_VERTEX_BUFFER_SET* set) {
    return static_cast<MODEL_VERTEX_BUFFER*>(set->buffers);
}
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(MODEL_VERTEX_BUFFER_SET) + sizeof(MODEL_VERTEX_BUFFER) == 44, "a set is one 44-byte block");
#endif

// Whether a list of `vertices` and `indices` (own plus outline, all copies) can be placed: within
// the 16-bit reach and within one set.
bool MV1_D3D9_ListFits(int vertices, int64_t indices);
// Places the base's lists of kind 0-2 in sets, chaining a new set when one would pass a bound;
// no device call. A list that does not fit is left out (logged). 0, or -1 when a set cannot
// be allocated (then nothing stays placed).
int MV1_D3D9_ListsPlace(MODEL_BASE_REC* base);
// Unlocks, releases and frees every set of the base, clearing the key tables and the lists'
// places.
void MV1_D3D9_SetsFree(MODEL_BASE_REC* base, int async);

// The bodies of the model back-end interface for the buffers.
int MV1_D3D9_BaseBuffersCreate(HANDLE_ID baseHandle, int keep, int async);
int MV1_D3D9_ModelBuffersCreate(HANDLE_ID modelHandle, int async);
int MV1_D3D9_ModelPrepare(HANDLE_ID modelHandle);
int MV1_D3D9_BaseBuffersRelease(HANDLE_ID baseHandle);
int MV1_D3D9_ModelBuffersRelease(HANDLE_ID modelHandle);

// The rate a shape is applied at: mode 0 its own rate plus each attachment's rate times its
// weight (attachments in use and not paused), mode 1 its own rate; 0 for other modes and rates
// below 1e-7.
float MV1_D3D9_ShapeRate(const MODEL_REC* model, const MODEL_BASE_SHAPE& shape);

}  // namespace MxLib
