#pragma once
// Drawing models on Direct3D 9: the device set-up of a model, the blend factors, textures and
// shader choice a material gives, each triangle list drawn through the model shaders or from a
// processor copy (skinned and, for toon materials, lit there), and the outline of toon meshes.
#include <cstdint>

#include "mxlib/model/model_backend.h"
#include "mxlib/model/model_records.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_blend.h"

namespace MxLib {

// The blend factors of a model blend mode into `info`: modes 1-4, 10, 11 and 14 set them and the
// blending flag; mode 0 clears the flag and leaves the factors; other modes leave the record as
// it was. 1 when the mode has factors of its own.
int MV1_D3D9_BlendFactorsSet(int mode, int premultiplied, D3D9BlendInfo* info);

// What of a material the model-shader choice reads.
struct MV1_D3D9_MATERIAL_SHADING {
    int type;               // 0 plain, 1 and 2 toon, 3-8 special
    int diffuseGradBlend;   // toon type 1
    int specularGradBlend;  // toon type 1
    int sphereMode;         // toon type 2 with a sphere map: 1 or 2 (0 none)
    int diffuseTextureCount;
    int secondBlendType;  // the second diffuse texture's blend type
    int normalMap;
    int specular;
    int specularMap;
};
// Adds a material's digits to the four selection indices of the light and fog set-up
// (vertex-lighting vertex and pixel shaders, pixel-lighting vertex and pixel shaders).
void MV1_D3D9_ShaderIndicesAdjust(int index[4], const MV1_D3D9_MATERIAL_SHADING& material);
// The index with the digit of weight `weight` and `count` values made 0.
int MV1_D3D9_DigitClear(int index, int weight, int count);

// The colour of the same hue and saturation at full brightness.
void RgbToMaxBrightRgb(float r, float g, float b, float* outR, float* outG, float* outB);

// Processor-side skinning of one vertex: with a first weight of 1 its first bone's matrix alone,
// else the weighted sum over the non-zero weights; positions take the offset column, normals do
// not. `matrices` (floats, or doubles with `doubles`) by bone; bones outside `boneCount` or
// without a matrix add nothing.
void MV1_D3D9_SkinVertex(const float position[3], const float normal[3], const uint8_t* bones, const float* weights,
                         int weightCount, const MAT3X4* const* matrices, int boneCount, int doubles,
                         float outPosition[3], float outNormal[3]);

// What a mesh's material gives the shader choice.
MV1_D3D9_MATERIAL_SHADING MV1_D3D9_MaterialShadingGet(const MODEL_MODEL_MATERIAL* material, int specular);

// The bodies of the model back-end interface on this back end (drawing here, buffers in
// d3d9_model_buffer); the base's prepared data and the module's end need nothing.
const MODEL_BACKEND& MV1_D3D9_BackendGet();
// The drawing bodies.
int MV1_D3D9_DrawBegin(MODEL_REC* model);
// Closes the masked draw the draw's begin opened.
int MV1_D3D9_DrawEnd();
void MV1_D3D9_MeshDraw(MODEL_MESH* mesh, int listIndex);
// The list's software copy and outline positions freed.
int MV1_D3D9_BaseRelease(MODEL_TRIANGLE_LIST* list);

// The software copy of a list (made when missing): position, normal, diffuse and specular
// colours, the mesh's UV sets as four floats each, then two four-float sets the toon lighting
// fills; false when it cannot be allocated. A list whose indices reach past its vertices gets
// none (it would be drawn from outside the copy).
bool MV1_D3D9_VertexCopyBuild(MODEL_TRIANGLE_LIST* list);
// Lights the software copy of a toon list on the processor with the front end's lights: each
// vertex (moved by `world` when given, its normal normalised with `normalize`) sums the diffuse
// and specular light it gets. Type 2 writes diffuse and specular colours (vertex or material
// colour times the sums, plus the ambient and emissive terms) and the summed diffuse intensity
// as the first extra texture set, with a sphere map the view-space normal as the second; type 1
// writes the sums at full brightness as colours and the largest channel of each sum as the two
// extra sets, where its gradation textures look them up. With the front end's lighting off the
// vertex stands in full light: a white diffuse sum with intensity 1 and no specular (type 2:
// the vertex or material colour alone).
void MV1_D3D9_ToonLightingCompute(MODEL_TRIANGLE_LIST* list, const MODEL_MODEL_MATERIAL* material, int normalize,
                                  const MAT4F* world);

// The UV sets of the software copy of a list of a mesh with `meshUvSets`.
inline int MV1_D3D9_CopyUvSets(int meshUvSets) {
    return meshUvSets < 0 ? 0 : meshUvSets > 6 ? 6 : meshUvSets;
}

}  // namespace MxLib
