#pragma once
// The vertex and index buffers of models on Direct3D 11: a base's triangle lists packed into
// shared buffer sets, one chain of sets per vertex layout; a model's own vertex buffers where its
// shapes move vertices; the vertices of lists skinned on the processor rebuilt per draw.
#include <cstdint>

#include "mxlib/core/handle.h"
#include "mxlib/model/model_records.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d11/d3d11_api.h"

namespace MxLib {

// A set holds at most this many vertices and indices.
inline constexpr int kMV1D3D11SetVertexMax = 0x60000;
inline constexpr int kMV1D3D11SetIndexMax = 0xC0000;
// The layout slot of (b, k) among the base's kModelVertexBufferKeyCount: 9 * (b + 2k) + u, where
// u (the Direct3D 9 back end's UV-set count) is 0 here.
constexpr int MV1_D3D11_LayoutSlot(int bump, int skinning) {
    return 9 * (bump + 2 * skinning);
}

// A set's two buffers, at the end of its allocation (MODEL_VERTEX_BUFFER_SET::buffers).
inline ID3D11Buffer** MV1_D3D11_SetBuffers(const MODEL_VERTEX_BUFFER_SET* set) {
    return static_cast<ID3D11Buffer**>(set->buffers);
}

// The skinning kind k of the layout of a triangle list of `kind` (0 rigid, 1 four-bone, 2 eight-bone, 3 on
// the processor); -1 for a kind that is not placed.
int MV1_D3D11_SkinningKeyGet(int kind, int replicated);
// Stride of the layout with tangents (`bump`) and skinning kind `skinning`; kinds other than 1
// and 2 give the rigid strides.
int MV1_D3D11_VertexSizeGet(int bump, int skinning);

// Whether a list of `vertices` (its replications included) can be addressed by 16-bit indices
// and its indices fit one set.
bool MV1_D3D11_ListFits(int vertices, int64_t indices);
// The set of layout slot `slot` of `base` that a list of `vertices` and `indices` goes into: the
// slot's last set while both still fit, else a new zero-filled set chained after it. Null when
// a set cannot be allocated.
MODEL_VERTEX_BUFFER_SET* MV1_D3D11_SetPlace(MODEL_BASE_REC* base, int slot, int vertices, int indices);
// Unlinks `set` from slot `slot`, frees its processor copies, releases its buffers, frees it and
// counts it off.
void MV1_D3D11_SetFree(MODEL_BASE_REC* base, int slot, MODEL_VERTEX_BUFFER_SET* set, int async);

// One vertex at `cursor` in the model layout, the cursor moved past it. Colours are red, green,
// blue, alpha bytes (stored blue first). Absent uv0 gives 0, 0; absent uv1 gives uv0; absent
// tangent/binormal or blend groups are not written. Blend indices are bone numbers (stored x 3).
void MV1_D3D11_VertexWrite(uint8_t*& cursor, const float position[3], const float normal[3], const uint8_t diffuse[4],
                           const uint8_t specular[4], const float* uv0, const float* uv1, const float* tangent,
                           const float* binormal, const uint8_t* indices0, const float* weights0,
                           const uint8_t* indices1, const float* weights1);

// The back-end bodies. Handles are checked as the model module checks them; a pending load is
// finished first unless said otherwise.
// Builds the base's buffer sets, then each of its models' own buffers; -1 for a bad handle or
// when the sets cannot be made (the base is then left without any).
int MV1_D3D11_BaseBuffersCreate(HANDLE_ID baseHandle, int keep, int async);
// The model's own vertex buffers (and position copies) for the lists its shapes move; with
// `async` a pending load is not waited for.
int MV1_D3D11_ModelBuffersCreate(HANDLE_ID modelHandle, int async);
// Applies the shapes and uploads the vertices they moved.
int MV1_D3D11_ModelPrepare(HANDLE_ID modelHandle);
// The matrix slot of bone `bone` of `list` (its number in the list's bone table) through the
// frame's bone table; null outside either table.
const MAT3X4* MV1_D3D11_BoneMatrixGet(const MODEL_FRAME* frame, const MODEL_TRIANGLE_LIST* list, int bone);
// Skins a list of kind 3 on the processor with the bone matrices of `frame` and uploads its
// part of its set, once per mesh draw.
void MV1_D3D11_FrameVertexBuild(const MODEL_FRAME* frame, MODEL_TRIANGLE_LIST* list,
                                const MODEL_TRIANGLE_LIST_ENTRY* entry);
int MV1_D3D11_BaseRelease(MODEL_TRIANGLE_LIST* list);
int MV1_D3D11_BaseBuffersRelease(HANDLE_ID baseHandle);
int MV1_D3D11_ModelBuffersRelease(HANDLE_ID modelHandle);

// The shared work buffer the shape uploads assemble vertices in.
int MV1_D3D11_WorkBufferReserve(int size);
void* MV1_D3D11_WorkBufferGet();
int MV1_D3D11_WorkBufferCapacity();
int MV1_D3D11_Terminate();

}  // namespace MxLib
