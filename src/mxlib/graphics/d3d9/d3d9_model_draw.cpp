// Model drawing on Direct3D 9.
#include "mxlib/graphics/d3d9/d3d9_model_draw.h"

#include <algorithm>
#include <utility>

// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_api.h"

namespace MxLib {

namespace {

template <typename Matrix>
void ModelSkinVertex(const float position[3], const float normal[3], const uint8_t* bones, const float* weights,
                     int weightCount, const Matrix* const* boneMatrices, int boneCount, float outPosition[3],
                     float outNormal[3]) {
    double p[3] = {0, 0, 0}, n[3] = {0, 0, 0};
    const bool single = weightCount > 0 && weights[0] == 1.0f;
    for (int w = 0; w < (single ? 1 : weightCount); ++w) {
        const double weight = single ? 1.0 : double(weights[w]);
        if (weight == 0.0 || bones[w] >= boneCount || !boneMatrices[bones[w]]) continue;
        const auto& m = boneMatrices[bones[w]]->m;
        for (int r = 0; r < 3; ++r) {
            p[r] += weight * (double(m[r][0]) * position[0] + double(m[r][1]) * position[1] +
                              double(m[r][2]) * position[2] + double(m[r][3]));
            n[r] += weight * (double(m[r][0]) * normal[0] + double(m[r][1]) * normal[1] + double(m[r][2]) * normal[2]);
        }
    }
    for (int r = 0; r < 3; ++r) {
        outPosition[r] = float(p[r]);
        outNormal[r] = float(n[r]);
    }
}

}  // namespace

int MV1_D3D9_BlendFactorsSet(int mode, int premultiplied, D3D9BlendInfo* info) {
    const int source = premultiplied ? D3DBLEND_ONE : D3DBLEND_SRCALPHA;
    int src = 0, dest = 0, op = D3DBLENDOP_ADD;
    switch (mode) {
        case 0: info->alphaBlendEnable = 0; return 0;
        case 1: src = source, dest = D3DBLEND_INVSRCALPHA; break;
        case 2: src = source, dest = D3DBLEND_ONE; break;
        case 3: src = source, dest = D3DBLEND_ONE, op = D3DBLENDOP_REVSUBTRACT; break;
        case 4:
        case 11: src = D3DBLEND_ZERO, dest = D3DBLEND_SRCCOLOR; break;
        case 10: src = D3DBLEND_SRCALPHA, dest = D3DBLEND_INVSRCALPHA; break;
        case 14: src = D3DBLEND_ONE, dest = D3DBLEND_ZERO; break;
        default: return 0;
    }
    info->srcBlend = src;
    info->destBlend = dest;
    info->blendOp = op;
    info->alphaBlendEnable = 1;
    return 1;
}

int MV1_D3D9_DigitClear(int index, int weight, int count) {
    return index - index / weight % count * weight;
}

void MV1_D3D9_ShaderIndicesAdjust(int index[4], const MV1_D3D9_MATERIAL_SHADING& m) {
    int& first = index[0];
    int& second = index[1];
    int& third = index[2];
    int& fourth = index[3];
    if (m.type >= 3 && m.type <= 8) {
        fourth = MV1_D3D9_DigitClear(fourth, 2, 84);
        second = MV1_D3D9_DigitClear(second, 2, 10);
        for (const auto& [weight, count] : {std::pair{3840, 3}, {2, 20}, {40, 4}, {160, 2}, {1, 2}})
            first = MV1_D3D9_DigitClear(first, weight, count);
        second += m.type * 230400;
    } else if (m.type == 1) {
        second += 1920, fourth += 161280;
        if (m.diffuseGradBlend == 2) second += 160, fourth += 1344;
        if (m.specularGradBlend == 1 && m.specular) second += 80, fourth += 672;
    } else if (m.type == 2) {
        second += 2880, fourth += 169344;
        if (m.sphereMode == 2) second += 320, fourth += 2688;
        if (m.sphereMode == 1) second += 640, fourth += 5376;
    }
    if (m.diffuseTextureCount > 1) {
        second += 3840 * (m.secondBlendType + 1);
        fourth += 16128 * (m.secondBlendType + 1);
    }
    if (m.normalMap) first += 160, second += 20, third += 4, fourth += 168;
    if (m.specular) first += 1, second += 1, fourth += 1;
    if (m.specularMap) second += 40, fourth += 336;
}

void RgbToMaxBrightRgb(float r, float g, float b, float* outR, float* outG, float* outB) {
    const float high = std::max({r, g, b}), low = std::min({r, g, b});
    if (r + g + b < 1e-5f || high - low < 1e-5f) {
        *outR = *outG = *outB = 1.0f;
        return;
    }
    const float saturation = (high - low) / high;
    const auto bright = [&](float c) {
        if (c == high) return 1.0f;
        if (c == low) return 1.0f - saturation;
        return 1.0f - saturation * (1.0f - (c - low) / (high - low));
    };
    *outR = bright(r);
    *outG = bright(g);
    *outB = bright(b);
}

MAT3X4D* Mat3x4MulD(MAT3X4D* out, const MAT3X4D* a, const MAT3X4D* b) {
    MAT3X4D r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = b->m[i][0] * a->m[0][j] + b->m[i][1] * a->m[1][j] + b->m[i][2] * a->m[2][j];
        r.m[i][3] = b->m[i][0] * a->m[0][3] + b->m[i][1] * a->m[1][3] + b->m[i][2] * a->m[2][3] + b->m[i][3];
    }
    *out = r;
    return out;
}

void MV1_D3D9_SkinVertexF(const float position[3], const float normal[3], const uint8_t* bones, const float* weights,
                          int weightCount, const MAT3X4F* const* boneMatrices, int boneCount, float outPosition[3],
                          float outNormal[3]) {
    ModelSkinVertex(position, normal, bones, weights, weightCount, boneMatrices, boneCount, outPosition, outNormal);
}

void MV1_D3D9_SkinVertexD(const float position[3], const float normal[3], const uint8_t* bones, const float* weights,
                          int weightCount, const MAT3X4D* const* boneMatrices, int boneCount, float outPosition[3],
                          float outNormal[3]) {
    ModelSkinVertex(position, normal, bones, weights, weightCount, boneMatrices, boneCount, outPosition, outNormal);
}

}  // namespace MxLib
