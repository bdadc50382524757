#pragma once
// Drawing models on Direct3D 9: the blend factors and shader choice a material gives, the
// matrices and the processor-side skinning of the fixed-function path.
#include <cstdint>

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

// 3x4 matrices: row r gives output coordinate r as m[r][0] x + m[r][1] y + m[r][2] z + m[r][3].
struct MAT3X4D {
    double m[3][4];
};
struct MAT3X4F {
    float m[3][4];
};
// The matrix that applies `a`, then `b`.
MAT3X4D* Mat3x4MulD(MAT3X4D* out, const MAT3X4D* a, const MAT3X4D* b);

// Processor-side skinning of one vertex: with a first weight of 1 its first bone's matrix alone,
// else the weighted sum over the non-zero weights; positions take the offset column, normals do
// not. Bones outside `boneCount` count as absent.
void MV1_D3D9_SkinVertexF(const float position[3], const float normal[3], const uint8_t* bones, const float* weights,
                          int weightCount, const MAT3X4F* const* boneMatrices, int boneCount, float outPosition[3],
                          float outNormal[3]);
void MV1_D3D9_SkinVertexD(const float position[3], const float normal[3], const uint8_t* bones, const float* weights,
                          int weightCount, const MAT3X4D* const* boneMatrices, int boneCount, float outPosition[3],
                          float outNormal[3]);

}  // namespace MxLib
