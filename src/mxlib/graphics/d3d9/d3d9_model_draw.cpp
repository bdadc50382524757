// Model drawing on Direct3D 9.
#include "mxlib/graphics/d3d9/d3d9_model_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "mxlib/core/container_growth.h"
#include "mxlib/core/memory.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/light.h"
#include "mxlib/graphics/mask_screen.h"
#include "mxlib/graphics/shader_handle.h"
#include "mxlib/graphics/shadow_map.h"
#include "mxlib/graphics/transform_state.h"
#include "mxlib/model/model.h"
#include "mxlib/model/model_matrix.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_api.h"
#include "mxlib/graphics/d3d9/d3d9_constants.h"
#include "mxlib/graphics/d3d9/d3d9_device.h"
#include "mxlib/graphics/d3d9/d3d9_graph.h"
#include "mxlib/graphics/d3d9/d3d9_model_buffer.h"
#include "mxlib/graphics/d3d9/d3d9_model_shader.h"
#include "mxlib/graphics/d3d9/d3d9_shader.h"
#include "mxlib/graphics/d3d9/d3d9_shadow.h"
#include "mxlib/graphics/d3d9/d3d9_state.h"
#include "mxlib/graphics/d3d9/d3d9_texture.h"

namespace MxLib {

namespace {

template <typename Matrix>
void ModelSkinVertexBy(const float position[3], const float normal[3], const uint8_t* bones, const float* weights,
                       int weightCount, const MAT3X4* const* matrices, int boneCount, Matrix MAT3X4::*member,
                       float outPosition[3], float outNormal[3]) {
    double p[3] = {0, 0, 0}, n[3] = {0, 0, 0};
    const bool single = weightCount > 0 && weights[0] == 1.0f;
    for (int w = 0; w < (single ? 1 : weightCount); ++w) {
        const double weight = single ? 1.0 : double(weights[w]);
        if (weight == 0.0 || bones[w] >= boneCount || !matrices[bones[w]]) continue;
        const auto& m = (matrices[bones[w]]->*member).m;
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

// The first matrix register of the model shaders, three per matrix.
constexpr int kModelMatrixRegister = 94;
constexpr int kModelMatrixMax = (kD3D9ConstRegisterMax - kModelMatrixRegister) / 3;

bool ModelShadowDrawing() {
    return ShadowMapDrawingRecordGet() != nullptr;
}

IDirect3DTexture9* ModelGraphTexture(HANDLE_ID graph) {
    const GRAPH_RECORD* record = graph > 0 ? GraphRecordGet(graph, 0) : nullptr;
    if (!record || !record->orig || record->drawPieceCount < 1) return nullptr;
    const D3D9GraphTexture* t = D3D9Gfx_PieceTextureGet(GraphDrawPiecesGet(record)[0].origPiece);
    return t ? t->texture : nullptr;
}

// The graph a model texture shows: the user's, else the model's replacement, else the base's.
IDirect3DTexture9* ModelTextureGet(const MODEL_REC* model, int index) {
    if (index < 0 || index >= model->base->textureCount) return nullptr;
    const MODEL_TEXTURE& t = model->textures[index];
    if (t.useUserGraph) return ModelGraphTexture(t.userGraph);
    if (t.useReplacementGraph) return ModelGraphTexture(t.replacementGraph);
    return t.baseData ? ModelGraphTexture(t.baseData->graph) : nullptr;
}

// The 4x4 float form of a frame's world matrix (row vectors), made on first use.
const MAT4F& ModelFrameWorld4(MODEL_FRAME* frame) {
    if (!frame->localWorldMatrixF4Valid) {
        Mat3x4ToMatrixF(&frame->localWorldMatrixF4, &frame->localWorldMatrix);
        frame->localWorldMatrixF4Valid = 1;
    }
    return frame->localWorldMatrixF4;
}

// In double precision, unless shadow maps read the view, the view goes into a draw's matrices in
// doubles and the device draws under an identity view: a model far from the origin then keeps
// its place before a camera near it, which floats on the device would lose.
bool ModelViewInDoubles() {
    return TransformStateGet().doublePrecisionMatrix && ShadowMapUseStateGet().count == 0;
}

// The view as a 3x4 matrix in doubles.
MAT3X4D ModelView3x4() {
    MAT3X4D view;
    MatrixDToMat3x4D(&view, &TransformStateGet().view);
    return view;
}

// `m` followed by the view, in doubles.
MAT3X4D ModelWithView(const MAT3X4D& m) {
    const MAT3X4D view = ModelView3x4();
    MAT3X4D out;
    Mat3x4MulD(&out, &m, &view);
    return out;
}

// An identity view on the device for one draw (when asked), the front end's again after it.
class ModelViewIdentity {
public:
    explicit ModelViewIdentity(bool on) : on_(on) {
        if (!on_) return;
        D3DMATRIX identity{};
        identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
        D3D9Gfx_StateViewMatrixSet(identity);
    }
    ~ModelViewIdentity() {
        if (!on_) return;
        D3DMATRIX view;
        std::memcpy(&view, TransformStateGet().viewF.m, sizeof(view));
        D3D9Gfx_StateViewMatrixSet(view);
    }
    ModelViewIdentity(const ModelViewIdentity&) = delete;
    ModelViewIdentity& operator=(const ModelViewIdentity&) = delete;

private:
    bool on_;
};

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

void MV1_D3D9_SkinVertex(const float position[3], const float normal[3], const uint8_t* bones, const float* weights,
                         int weightCount, const MAT3X4* const* matrices, int boneCount, int doubles,
                         float outPosition[3], float outNormal[3]) {
    if (doubles)
        ModelSkinVertexBy(position, normal, bones, weights, weightCount, matrices, boneCount, &MAT3X4::d, outPosition,
                          outNormal);
    else
        ModelSkinVertexBy(position, normal, bones, weights, weightCount, matrices, boneCount, &MAT3X4::f, outPosition,
                          outNormal);
}

MV1_D3D9_MATERIAL_SHADING MV1_D3D9_MaterialShadingGet(const MODEL_MODEL_MATERIAL* material, int specular) {
    MV1_D3D9_MATERIAL_SHADING m{};
    const MODEL_MATERIAL* base = material->baseData;
    m.type = base ? base->type : 0;
    m.diffuseGradBlend = material->diffuseGradBlendType;
    m.specularGradBlend = material->specularGradBlendType;
    m.sphereMode = m.type == 2 && material->sphereMapTexture >= 0 ? material->sphereMapBlendType : 0;
    m.diffuseTextureCount = material->diffuseTextureCount;
    m.secondBlendType = material->diffuseTextureBlendType[1];
    m.normalMap = base && base->normalMapCount > 0;
    m.specular = specular;
    m.specularMap = material->specularMapCount > 0;
    return m;
}

int MV1_D3D9_DrawBegin(MODEL_REC* model) {
    D3D9ShaderConstantManager& constants = D3D9ShaderConstantManagerGet();
    // Sets 0 and 2 (the back end's and the model drawing's), and 3 with the user's shaders.
    const int user = MV1_ModuleStateGet().useUserShader && GraphicsStateGet().shadersUsable;
    D3D9Gfx_ShaderConstantUseMaskApply(&constants, user ? 13 : 5);
    // Under a mask the model draws into the mask screen over the draw area; the bracket stays
    // open for the model draws after it and the front end puts the area back through the mask.
    if (MASK_SCREEN_STATE& mask = MaskScreenStateGet(); mask.inEffect && !mask.modelDrawOpen) {
        mask.modelDrawOpen = 1;
        MaskDrawBegin(DrawSettingsGet().drawArea);
    }
    DrawBatchFlush();
    LightsRefresh();
    MV1_ModuleStateGet().worldMatrixIdentity = 0;
    D3D9Gfx_SceneBegin();
    D3D9Gfx_StateZEnableSet(model->zEnable);
    D3D9Gfx_StateZWriteEnableSet(model->zWriteEnable);
    D3D9Gfx_StateZFuncSet(model->zFunc);
    D3D9Gfx_StateDepthBiasSet(model->depthBias);
    D3D9Gfx_StateShadeModeSet(D3DSHADE_GOURAUD);
    FogEnableApply();
    for (int sampler = 0; sampler < 3; ++sampler) D3D9Gfx_StateMaxAnisotropySet(model->maxAnisotropy, sampler);
    D3D9Gfx_StateFillModeSet(model->wireframe ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
    Draw3DSetup(0);
    TRANSFORM_STATE& t = TransformStateGet();
    // The meshes load their own world matrices: the next 3D draw loads the front end's again.
    t.worldSynced = 0;
    DrawSettingsGet().setup3D = 0;
    D3D9DeviceState& s = D3D9DeviceStateGet();
    s.drawMode = 3;
    s.alphaTestMode = -1;
    s.alphaTestRef = 0;
    s.changed = 1;
    const float* add = DrawSettingsGet().addColorF;
    const float premultiplied[4] = {model->premultipliedAlpha ? 1.0f : 0.0f, add[0], add[1], add[2]};
    D3D9Gfx_ShaderConstantWrite(&constants, kD3D9ConstPixelFloat, 0, 22, premultiplied, 1, 1);
    return 0;
}

bool MV1_D3D9_VertexCopyBuild(MODEL_TRIANGLE_LIST* list) {
    if (list->softVertexCopy) return true;
    for (int pass = 0; pass < 2; ++pass) {
        const uint16_t* indices = pass ? list->outlineIndices : list->indices;
        const int count = pass ? list->outlineIndexCount : list->indexCount;
        // A missing array is not drawn from, so it bounds nothing.
        for (int i = 0; indices && i < count; ++i)
            if (indices[i] >= list->vertexCount) return false;
    }
    const int sets = MV1_D3D9_CopyUvSets(list->container->uvSetCount);
    const int stride = (sets + 4) * 16;
    auto* copy = static_cast<uint8_t*>(MX_ALLOC_ZEROED(uint32_t(stride) * uint32_t(list->vertexCount)));
    if (!copy) return false;
    for (int i = 0; i < list->vertexCount; ++i) {
        MV1_D3D9_VERTEX v;
        MV1_D3D9_ListVertexGet(list, i, nullptr, &v);
        uint8_t* out = copy + size_t(i) * stride;
        std::memcpy(out, v.position, 12);
        std::memcpy(out + 12, v.normal, 12);
        std::memcpy(out + 24, &v.diffuse, 4);
        std::memcpy(out + 28, &v.specular, 4);
        for (int u = 0; u < sets; ++u)
            MV1_D3D9_UvSetGet(v, list->container->uvSetCount, u, reinterpret_cast<float*>(out + 32 + 16 * u));
    }
    list->softVertexCopy = copy;
    list->softVertexStride = stride;
    return true;
}

void MV1_D3D9_ToonLightingCompute(MODEL_TRIANGLE_LIST* list, const MODEL_MODEL_MATERIAL* material, int normalize,
                                  const MAT4F* world) {
    if (!list->softVertexCopy) return;
    const LIGHT_STATE& lights = LightStateGet();
    const TRANSFORM_STATE& t = TransformStateGet();
    const float* sceneAmbient = D3D9DeviceStateGet().ambient;
    const MODEL_BASE_MESH* mesh = list->container;
    const int type = material->baseData ? material->baseData->type : 0;
    const int sets = MV1_D3D9_CopyUvSets(mesh->uvSetCount);
    const bool sphere = type == 2 && material->sphereMapTexture >= 0;
    const float power = std::max(material->power, 1e-11f);
    const auto dot = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const auto unit = [](float* v) {
        const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (l > 1e-20f) v[0] /= l, v[1] /= l, v[2] /= l;
    };
    const auto channel = [](uint32_t argb, int shift) { return float(argb >> shift & 0xFF) / 255.0f; };
    const auto colour = [](float a, const float rgb[3]) {
        const auto byte = [](float v) { return uint32_t(std::clamp(v * 255.0f, 0.0f, 254.9999f)); };
        return byte(a) << 24 | byte(rgb[0]) << 16 | byte(rgb[1]) << 8 | byte(rgb[2]);
    };
    for (int i = 0; i < list->vertexCount; ++i) {
        uint8_t* v = static_cast<uint8_t*>(list->softVertexCopy) + size_t(i) * list->softVertexStride;
        float p[3], n[3];
        std::memcpy(p, v, 12);
        std::memcpy(n, v + 12, 12);
        if (world) {
            const float q[3] = {p[0], p[1], p[2]}, m[3] = {n[0], n[1], n[2]};
            for (int c = 0; c < 3; ++c) {
                p[c] = q[0] * world->m[0][c] + q[1] * world->m[1][c] + q[2] * world->m[2][c] + world->m[3][c];
                n[c] = m[0] * world->m[0][c] + m[1] * world->m[1][c] + m[2] * world->m[2][c];
            }
        }
        if (normalize) unit(n);
        float toViewer[3] = {float(t.cameraPosition.x) - p[0], float(t.cameraPosition.y) - p[1],
                             float(t.cameraPosition.z) - p[2]};
        unit(toViewer);
        // With lighting off the model stands in full light: one white light square on it, no shine.
        const float full = lights.lightingDisabled ? 1.0f : 0.0f;
        float diffuse[3] = {full, full, full}, specular[3] = {0, 0, 0}, ambient[3] = {0, 0, 0}, intensitySum = full;
        for (int l = 0; l < lights.mark; ++l) {
            const LIGHT_RECORD* r = lights.slots[l];
            if (!r || !r->enabled || lights.lightingDisabled) continue;
            const LIGHT_PARAMS& light = r->params;
            float toLight[3], attenuation = 1.0f, spot = 1.0f;
            if (light.type == D3DLIGHT_DIRECTIONAL) {
                toLight[0] = -light.direction[0], toLight[1] = -light.direction[1], toLight[2] = -light.direction[2];
                unit(toLight);
            } else {
                toLight[0] = light.position[0] - p[0], toLight[1] = light.position[1] - p[1];
                toLight[2] = light.position[2] - p[2];
                const float d = std::sqrt(dot(toLight, toLight));
                unit(toLight);
                const float k = light.attenuation[0] + light.attenuation[1] * d + light.attenuation[2] * d * d;
                attenuation = k > 1e-20f ? 1.0f / k : 0.0f;
                if (light.type == D3DLIGHT_SPOT) {
                    float axis[3] = {light.direction[0], light.direction[1], light.direction[2]};
                    unit(axis);
                    const float rho = -dot(toLight, axis);
                    const float inner = std::cos(light.theta * 0.5f), outer = std::cos(light.phi * 0.5f);
                    spot = rho <= outer ? 0.0f : rho >= inner ? 1.0f : (rho - outer) / std::max(inner - outer, 1e-20f);
                }
            }
            const float intensity = std::max(0.0f, dot(n, toLight)) * attenuation * spot;
            float half[3] = {toLight[0] + toViewer[0], toLight[1] + toViewer[1], toLight[2] + toViewer[2]};
            unit(half);
            const float shine = intensity > 0 ? std::pow(std::max(0.0f, dot(n, half)), power) * attenuation * spot : 0;
            intensitySum += intensity;
            for (int c = 0; c < 3; ++c) {
                diffuse[c] += light.diffuse[c] * intensity;
                specular[c] += light.specular[c] * shine;
                ambient[c] += light.ambient[c] * attenuation * spot;
            }
        }
        // The vertex's own colours come from the records: the copy's are lit ones.
        MV1_D3D9_VERTEX source;
        MV1_D3D9_ListVertexGet(list, i, nullptr, &source);
        uint32_t vertexDiffuse = source.diffuse, vertexSpecular = source.specular;
        float* extra = reinterpret_cast<float*>(v + 32 + 16 * sets);
        float first[4] = {0, 0, 0, 1}, second[4] = {0, 0, 0, 1};
        float outDiffuse[3], outSpecular[3];
        float alpha = mesh->useVertexDiffuse ? channel(vertexDiffuse, 24) : material->diffuse[3];
        if (type == 2) {
            for (int c = 0; c < 3; ++c) {
                const float base = mesh->useVertexDiffuse ? channel(vertexDiffuse, 16 - 8 * c) : material->diffuse[c];
                const float shineBase =
                    mesh->useVertexSpecular ? channel(vertexSpecular, 16 - 8 * c) : material->specular[c];
                outDiffuse[c] = lights.lightingDisabled
                                    ? base
                                    : base * diffuse[c] + material->ambient[c] * (ambient[c] + sceneAmbient[c]) +
                                          material->emissive[c];
                outSpecular[c] = shineBase * specular[c];
            }
            first[0] = first[1] = intensitySum;
            if (sphere) {
                float viewNormal[3];
                for (int c = 0; c < 3; ++c)
                    viewNormal[c] = n[0] * t.viewF.m[0][c] + n[1] * t.viewF.m[1][c] + n[2] * t.viewF.m[2][c];
                second[0] = 0.5f + 0.5f * viewNormal[0];
                second[1] = 0.5f - 0.5f * viewNormal[1];
            }
        } else {
            RgbToMaxBrightRgb(diffuse[0], diffuse[1], diffuse[2], &outDiffuse[0], &outDiffuse[1], &outDiffuse[2]);
            RgbToMaxBrightRgb(specular[0], specular[1], specular[2], &outSpecular[0], &outSpecular[1], &outSpecular[2]);
            first[0] = first[1] = std::max({diffuse[0], diffuse[1], diffuse[2]});
            second[0] = second[1] = std::max({specular[0], specular[1], specular[2]});
        }
        vertexDiffuse = colour(alpha, outDiffuse);
        vertexSpecular = colour(1.0f, outSpecular);
        std::memcpy(v + 24, &vertexDiffuse, 4);
        std::memcpy(v + 28, &vertexSpecular, 4);
        std::memcpy(extra, first, 16);
        std::memcpy(extra + 4, second, 16);
    }
}

int MV1_D3D9_DrawEnd() {
    return 0;
}

int MV1_D3D9_BaseRelease(MODEL_TRIANGLE_LIST* list) {
    MX_FREE(list->softVertexCopy);
    list->softVertexCopy = nullptr;
    list->softVertexStride = 0;
    MX_FREE(list->outlinePositions);
    list->outlinePositions = nullptr;
    return 0;
}

namespace {

// Everything one mesh draw decides once for its lists.
struct ModelMeshPass {
    MODEL_MESH* mesh;
    MODEL_FRAME* frame;
    MODEL_REC* model;
    const MODEL_BASE_MESH* baseMesh;
    int shaders;
    int index[4];
    D3D9BlendInfo blend;
    int texturesMode;  // the mode the textures were set for, -1 not yet
    bool unlit;        // the device's lighting is off for the mesh's main pass
};

IDirect3DTexture9* ModelPlaceholder(int black) {
    return ModelGraphTexture(MV1_ModuleStateGet().texNone[black ? 1 : 0]);
}

// A gradation texture of a toon material: its own, or for a negative index the module's default
// (`placeholderInstead`: the white placeholder).
IDirect3DTexture9* ModelGradationTexture(const MODEL_REC* model, int index, bool placeholderInstead) {
    if (index >= 0) return ModelTextureGet(model, index);
    return placeholderInstead ? ModelPlaceholder(0) : ModelGraphTexture(MV1_ToonTextureDefaultGet(index));
}

// The sphere map of a toon material: the user's graph, the model's replacement (unless the
// texture keeps it from sphere maps), the base's alpha-image graph, a placeholder when the base
// texture has no image (white for sphere mode 2), else the base's graph.
IDirect3DTexture9* ModelSphereTexture(const MODEL_REC* model, const MODEL_MODEL_MATERIAL* material) {
    const int index = material->sphereMapTexture;
    if (index < 0 || index >= model->base->textureCount) return nullptr;
    const MODEL_TEXTURE& t = model->textures[index];
    if (t.useUserGraph) return ModelGraphTexture(t.userGraph);
    if (t.useReplacementGraph && !t.ignoreReplacementForSphere) return ModelGraphTexture(t.replacementGraph);
    const MODEL_BASE_TEXTURE* base = t.baseData;
    if (!base) return nullptr;
    if (base->alphaGraph != -1) return ModelGraphTexture(base->alphaGraph);
    if (!base->hasImage) return ModelPlaceholder(material->sphereMapBlendType == 2 ? 0 : 1);
    return ModelGraphTexture(base->graph);
}

// One fixed-function stage: `op` of the texture (arg 1) and what came before (arg 2); alpha
// passed on.
D3D9TextureStageInfo ModelStage(IDirect3DTexture9* texture, int texCoords, int op, int arg2 = D3DTA_CURRENT) {
    D3D9TextureStageInfo stage{};
    stage.texture = texture;
    stage.texCoordIndex = texCoords;
    stage.colorArg1 = stage.alphaArg1 = D3DTA_TEXTURE;
    stage.colorArg2 = stage.alphaArg2 = int16_t(arg2);
    stage.colorOp = int16_t(op);
    stage.alphaOp = D3DTOP_SELECTARG2;
    return stage;
}

// The placeholder textures, made on first use (their upload closes the scene).
void ModelPlaceholdersMake() {
    const MV1_MODULE_STATE& module = MV1_ModuleStateGet();
    if (module.texNone[0] != -1 && module.texNone[1] != -1) return;
    MV1_TexNoneImagesCreate();
    D3D9Gfx_SceneBegin();
}

// The textures of the mesh in the stages of its blend record, applied once per mesh (again when a
// list takes the other path).
void MV1_D3D9_MeshTexturesSet(ModelMeshPass& pass, int shaderMode) {
    if (pass.texturesMode == shaderMode) return;
    pass.texturesMode = shaderMode;
    // An untextured or toon mesh samples a placeholder from its first draw on.
    ModelPlaceholdersMake();
    const MODEL_MODEL_MATERIAL* material = pass.mesh->material;
    const MODEL_REC* model = pass.model;
    const int type = material->baseData ? material->baseData->type : 0;
    const bool toon = type == 1 || type == 2;
    D3D9BlendInfo& b = pass.blend;
    IDirect3DTexture9* diffuse =
        material->diffuseTextureCount > 0 ? ModelTextureGet(model, material->diffuseTextures[0]) : nullptr;
    if (!diffuse) diffuse = ModelPlaceholder(0);
    for (D3D9TextureStageInfo& stage : b.stages) stage = kD3D9StageLeftAlone;
    if (shaderMode) {
        const auto bind = [&b](int stage, IDirect3DTexture9* texture) {
            b.stages[stage].texture = texture;
            b.stageCount = std::max(b.stageCount, stage + 1);
        };
        b.stageCount = 0;
        bind(0, diffuse);
        if (material->baseData && material->baseData->normalMapCount > 0)
            bind(1, ModelTextureGet(model, material->baseData->normalMaps[0]));
        if (material->specularMapCount > 0)
            bind(2, ModelTextureGet(model, material->specularMaps[0]));
        else if (toon)
            bind(2, ModelPlaceholder(0));
        if (toon) {
            bind(3, ModelGradationTexture(model, material->diffuseGradTexture, type == 2));
            bind(4, ModelGradationTexture(model, material->specularGradTexture, false));
            if (material->sphereMapTexture >= 0) bind(5, ModelSphereTexture(model, material));
            const float outline[2][4] = {{material->outlineColor[0], material->outlineColor[1],
                                          material->outlineColor[2], material->outlineColor[3]},
                                         {4.0f / std::max(material->outlineWidth, 1e-6f), 0, 0, 0}};
            D3D9Gfx_ShaderConstantWrite(&D3D9ShaderConstantManagerGet(), kD3D9ConstPixelFloat, 2, 6, outline, 2, 1);
            for (int sampler : {3, 4, 6}) {
                for (int kind : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER})
                    D3D9Gfx_StateSamplerFilterSet(sampler, kind, D3DTEXF_LINEAR);
                D3D9Gfx_StateTextureAddressUVWSet(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, sampler);
            }
        }
        if (material->diffuseTextureCount > 1) bind(7, ModelTextureGet(model, material->diffuseTextures[1]));
        D3D9Gfx_ShadowMapStagesSet(&b, 0);
        // The front end's user textures, where set, over the model's.
        const SHADER_BIND_STATE& user = ShaderBindStateGet();
        for (int i = 0; i < kShaderTextureSlots && i < kD3D9StageMax; ++i)
            if (user.textures[i])
                if (IDirect3DTexture9* texture = ModelGraphTexture(user.textures[i])) bind(i, texture);
        // The diffuse texture's coordinate transform: the frame's (or identity), scaled.
        float rows[2][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}};
        if (pass.frame->textureTransformFlag)
            for (int r = 0; r < 2; ++r) std::memcpy(rows[r], pass.frame->textureTransform.m[r], sizeof(rows[r]));
        if (material->diffuseTextureCount > 0) {
            const int t = material->diffuseTextures[0];
            if (t >= 0 && t < model->base->textureCount) {
                const MODEL_TEXTURE& texture = model->textures[t];
                if (std::abs(texture.scaleU - 1.0f) > 1e-4f || std::abs(texture.scaleV - 1.0f) > 1e-4f)
                    for (int c = 0; c < 4; ++c) rows[0][c] *= texture.scaleU, rows[1][c] *= texture.scaleV;
            }
        }
        D3D9Gfx_ShaderConstantWrite(&D3D9ShaderConstantManagerGet(), kD3D9ConstVertexFloat, 2, 88, rows, 2, 1);
        D3D9Gfx_StateBlendInfoSet(b, 0, 0, 1);
        // The full-brightness volume for toon type 1, where the record leaves sampler 6 free.
        if (type == 1 && !b.stages[6].texture && D3D9Gfx_MaxBrightnessVolumeCreate() == 0) {
            IDirect3DVolumeTexture9* volume = D3D9GfxStateGet().brightnessVolume;
            D3D9Api_SetTexture(6, volume);
            D3D9DeviceStateGet().blend.stages[6].texture = volume;
        }
        return;
    }
    // The same transform through the front end, on stages 0 to 3, so that the next 2D draw turns it
    // off; a mesh without one turns off what an earlier mesh left.
    MAT4F transform;
    if (pass.frame->textureTransformFlag)
        transform = pass.frame->textureTransform;
    else
        MatrixIdentityF(&transform);
    bool scaled = false;
    if (material->diffuseTextureCount > 0) {
        const int t = material->diffuseTextures[0];
        if (t >= 0 && t < model->base->textureCount) {
            const MODEL_TEXTURE& texture = model->textures[t];
            if (std::abs(texture.scaleU - 1.0f) > 1e-4f || std::abs(texture.scaleV - 1.0f) > 1e-4f) {
                for (int c = 0; c < 4; ++c) transform.m[0][c] *= texture.scaleU, transform.m[1][c] *= texture.scaleV;
                scaled = true;
            }
        }
    }
    TextureTransformSet(pass.frame->textureTransformFlag || scaled ? 1 : 0, &transform, -1);
    // Fixed function: the diffuse texture with the vertex colour, then by material the second
    // texture, or the toon sphere map and gradations read through the copy's extra sets.
    const int extra = MV1_D3D9_CopyUvSets(pass.baseMesh->uvSetCount);
    int n = 0;
    b.stages[n] = ModelStage(diffuse, 0, diffuse ? D3DTOP_MODULATE : D3DTOP_SELECTARG2, D3DTA_DIFFUSE);
    b.stages[n++].alphaOp = diffuse ? D3DTOP_MODULATE : D3DTOP_SELECTARG2;
    if (!toon && material->diffuseTextureCount > 1) {
        const int blend = material->diffuseTextureBlendType[1];
        b.stages[n++] = ModelStage(ModelTextureGet(model, material->diffuseTextures[1]), 0,
                                   blend == 1   ? D3DTOP_ADD
                                   : blend == 2 ? D3DTOP_MODULATE
                                   : blend == 3 ? D3DTOP_MODULATE2X
                                                : D3DTOP_BLENDTEXTUREALPHA);
    }
    if (type == 2 && material->sphereMapTexture >= 0 && material->sphereMapBlendType >= 1)
        b.stages[n++] = ModelStage(ModelSphereTexture(model, material), extra + 1,
                                   material->sphereMapBlendType == 1 ? D3DTOP_ADD : D3DTOP_MODULATE);
    if (toon)
        b.stages[n++] =
            ModelStage(ModelGradationTexture(model, material->diffuseGradTexture, false), extra, D3DTOP_MODULATE);
    if (type == 1)
        b.stages[n++] =
            ModelStage(ModelGradationTexture(model, material->specularGradTexture, false), extra + 1, D3DTOP_ADD);
    D3D9TextureStageInfo& factor = b.stages[n++];
    factor = ModelStage(nullptr, 0, D3DTOP_MODULATE, D3DTA_TFACTOR);
    factor.colorArg1 = factor.alphaArg1 = D3DTA_CURRENT;
    factor.alphaOp = D3DTOP_MODULATE;
    D3D9TextureStageInfo& end = b.stages[n++];
    end = D3D9TextureStageInfo{};
    end.texCoordIndex = -1;
    end.colorOp = end.alphaOp = D3DTOP_DISABLE;
    b.stageCount = n;
    D3D9Gfx_StateBlendInfoSet(b, 0, 0, 0);
}

// The matrices of one draw from the model shaders' first matrix register; false when they do
// not fit the registers.
bool ModelMatricesWrite(const MAT3X4F* const* matrices, int count) {
    if (count < 1 || count > kModelMatrixMax) return false;
    float rows[kModelMatrixMax * 12];
    for (int i = 0; i < count; ++i) std::memcpy(rows + 12 * i, matrices[i]->m, 48);
    return D3D9Gfx_ShaderConstantWrite(&D3D9ShaderConstantManagerGet(), kD3D9ConstVertexFloat, 0, kModelMatrixRegister,
                                       rows, 3 * count, 1) == 0;
}

// What one shader draw of a list takes: the four selection indices before the list's skinning
// digits, the extra texture-coordinate sets of the declaration, and whether it is the outline.
struct ModelShaderDrawKind {
    int index[4];
    int extraSets;
    bool outline;
};

// The list through the model shaders from its set's buffers, with the matrices of this list
// written for the draw; false when it must take the software path.
bool ModelListShaderDraw(ModelMeshPass& pass, const MODEL_TRIANGLE_LIST* list, MODEL_TRIANGLE_LIST_ENTRY& entry,
                         const ModelShaderDrawKind& kind) {
    const MODEL_BASE_REC* base = pass.model->base;
    const MODEL_VERTEX_BUFFER_SET* set = list->vertexBufferSet;
    if (!pass.shaders || !set || list->kind > kModelTriangleListSkin8) return false;
    const MODEL_VERTEX_BUFFER* buffers = MV1_D3D9_SetBuffers(set);
    if (!buffers->vertexBuffer || !buffers->indexBuffer) return false;
    const bool replicated = base->replicationFlag != 0;
    const bool rigid = list->kind == kModelTriangleListRigid;
    const int skin = rigid ? (replicated ? 1 : 0) : list->kind;
    int first = kind.index[0] + 320 * skin, second = kind.index[1];
    const int third = kind.index[2] + 8 * skin;
    // The user's shaders, where set, stand in for the model shaders (not for the outline's).
    if (!kind.outline && MV1_ModuleStateGet().useUserShader) {
        const SHADER_BIND_STATE& user = ShaderBindStateGet();
        if (user.vertexShader && D3D9Gfx_StateUserVertexShaderSet(user.vertexShader) < 0) return false;
        if (user.pixelShader && D3D9Gfx_StateUserPixelShaderSet(user.pixelShader) < 0) return false;
        if (user.vertexShader) first = -1;
        if (user.pixelShader) second = -1;
    }
    const int declarationDigits = kind.index[0] + 320 * skin;
    if ((first >= 0 || second >= 0) && !D3D9Gfx_ModelShaderSetup(first, third, second, kind.index[3])) return false;
    // Matrices as floats: the frame's for a rigid list, the bones' for a skinned one. In
    // double precision each takes the view in doubles first (the device's view is identity for
    // the draw), unless shadow maps read the view.
    const bool doubles = TransformStateGet().doublePrecisionMatrix != 0;
    const bool viewInWorld = !replicated && ModelViewInDoubles();
    MAT3X4F storage[kModelMatrixMax];
    const MAT3X4F* matrices[kModelMatrixMax];
    int count = 0;
    const auto add = [&](const MAT3X4& m) {
        if (viewInWorld) {
            const MAT3X4D combined = ModelWithView(m.d);
            matrices[count] = Mat3x4DToMat3x4F(&storage[count], &combined);
        } else {
            matrices[count] = doubles ? Mat3x4DToMat3x4F(&storage[count], &m.d) : &m.f;
        }
        ++count;
    };
    if (rigid && !replicated) {
        add(pass.frame->localWorldMatrix);
    } else if (!rigid && !replicated) {
        if (list->boneCount > kModelMatrixMax) return false;
        for (int b = 0; b < list->boneCount; ++b) {
            const int f = list->boneFrames[b];
            if (f < 0 || f >= base->frameCount || !pass.model->skinMatrixTable[f]) return false;
            add(*pass.model->skinMatrixTable[f]);
        }
    }
    D3D9Gfx_StateLibVertexDeclarationSet(declarationDigits / 160 % 2, declarationDigits / 320 % 3, kind.extraSets);
    auto* own = static_cast<IDirect3DVertexBuffer9*>(entry.vertexBuffer);
    D3D9Gfx_StateVertexBufferSet(own ? own : buffers->vertexBuffer, set->vertexStride);
    if (!kind.outline) MV1_D3D9_MeshTexturesSet(pass, 1);
    D3D9Gfx_StateIndexBufferSet(buffers->indexBuffer);
    const int baseVertex = own ? 0 : list->firstVertex;
    const UINT firstIndex = UINT(kind.outline ? list->firstOutlineIndex : list->firstIndex);
    const int indexCount = kind.outline ? list->outlineIndexCount : list->indexCount;
    if (!replicated) {
        if (!ModelMatricesWrite(matrices, count)) return false;
        const ModelViewIdentity identityView(viewInWorld);
        D3D9Api_DrawIndexedPrimitive(D3DPT_TRIANGLELIST, baseVertex, 0, UINT(list->vertexCount), firstIndex,
                                     UINT(indexCount / 3));
        return true;
    }
    // Instances in batches of at most the list's copies: each instance's block of matrices (one
    // for a rigid list, one per bone for a skinned one).
    const int perInstance = rigid ? 1 : std::max(list->boneCount, 1);
    const int perDraw = std::min(std::max(list->replicationCount, 1), kModelMatrixMax / perInstance);
    if (perDraw < 1) return false;
    for (int done = 0; done < pass.model->instanceCount; done += perDraw) {
        const int batch = std::min(perDraw, pass.model->instanceCount - done);
        for (int i = 0; i < batch * perInstance; ++i)
            matrices[i] = &pass.model->instanceMatrices[size_t(done) * perInstance + i];
        if (!ModelMatricesWrite(matrices, batch * perInstance)) return true;
        D3D9Api_DrawIndexedPrimitive(D3DPT_TRIANGLELIST, baseVertex, 0, UINT(list->vertexCount * batch), firstIndex,
                                     UINT(indexCount * batch / 3));
    }
    return true;
}

// An identity world matrix on the device, once until a frame's matrix replaces it.
void ModelWorldIdentitySet() {
    if (MV1_ModuleStateGet().worldMatrixIdentity) return;
    D3DMATRIX identity{};
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
    D3D9Gfx_StateWorldMatrixSet(identity);
    MV1_ModuleStateGet().worldMatrixIdentity = 1;
}

// The software copy made ready for this draw, with the device's world matrix to go with it: a
// rigid list's (shaped) vertices under the frame's matrix, a skinned list's moved on the
// processor under identity. With `viewInDoubles` the view goes into the frame's matrix, or into
// the skinned positions and normals once they are lit, for a draw under an identity view. False
// when there is no copy.
bool ModelCopyPrepare(ModelMeshPass& pass, MODEL_TRIANGLE_LIST* list, const MODEL_TRIANGLE_LIST_ENTRY& entry,
                      bool viewInDoubles) {
    if (!MV1_D3D9_VertexCopyBuild(list)) return false;
    auto* copy = static_cast<uint8_t*>(list->softVertexCopy);
    const int stride = list->softVertexStride;
    const auto* shaped =
        pass.baseMesh->shapeFlag ? static_cast<const MODEL_SHAPE_WORK_VERTEX*>(entry.shapedSource) : nullptr;
    std::vector<float> viewSkinned;  // position and normal per vertex
    if (list->kind == kModelTriangleListRigid) {
        MAT4F combined;
        if (viewInDoubles) {
            MAT3X4F f;
            const MAT3X4D d = ModelWithView(pass.frame->localWorldMatrix.d);
            Mat3x4FToMatrixF(&combined, Mat3x4DToMat3x4F(&f, &d));
        }
        D3DMATRIX world;
        std::memcpy(&world, viewInDoubles ? combined.m : ModelFrameWorld4(pass.frame).m, sizeof(world));
        D3D9Gfx_StateWorldMatrixSet(world);
        MV1_ModuleStateGet().worldMatrixIdentity = 0;
        if (shaped)
            for (int i = 0; i < list->vertexCount; ++i) {
                std::memcpy(copy + size_t(i) * stride, shaped[i].position, 12);
                std::memcpy(copy + size_t(i) * stride + 12, shaped[i].normal, 12);
            }
    } else {
        ModelWorldIdentitySet();
        const MODEL_BASE_REC* base = pass.model->base;
        const int doubles = TransformStateGet().doublePrecisionMatrix != 0;
        // Sized by the model's counts: work that cannot be had leaves the list undrawn, as a
        // copy that cannot be had does.
        const size_t boneCount = size_t(std::max(list->boneCount, 0));
        std::vector<const MAT3X4*> bones;
        std::vector<MAT3X4> viewBones;
        std::vector<const MAT3X4*> viewBonePointers;
        if (!TryResize(bones, boneCount) || !TryResize(viewBones, viewInDoubles ? boneCount : 0) ||
            !TryResize(viewBonePointers, viewBones.size()) ||
            !TryResize(viewSkinned, viewInDoubles ? size_t(std::max(list->vertexCount, 0)) * 6 : 0))
            return false;
        // Without its bone frames a bone has no matrix and moves nothing.
        for (int b = 0; b < list->boneCount; ++b) {
            const int f = list->boneFrames ? list->boneFrames[b] : -1;
            bones[size_t(b)] = f >= 0 && f < base->frameCount ? pass.model->skinMatrixTable[f] : nullptr;
        }
        for (size_t b = 0; b < viewBones.size(); ++b)
            if (bones[b]) viewBones[b].d = ModelWithView(bones[b]->d), viewBonePointers[b] = &viewBones[b];
        for (int i = 0; i < list->vertexCount; ++i) {
            MV1_D3D9_VERTEX v;
            MV1_D3D9_ListVertexGet(list, i, nullptr, &v);
            if (shaped) {
                std::memcpy(v.position, shaped[i].position, 12);
                std::memcpy(v.normal, shaped[i].normal, 12);
            }
            uint8_t index[8] = {};
            float weight[8] = {};
            int count = list->kind == kModelTriangleListSkin4 ? 4 : 8;
            if (list->kind == kModelTriangleListSkinFree) {
                count = 0;
                // Without its bone table a vertex has no bone, as on the other back end.
                const MODEL_TRIANGLE_LIST_FREE_BONE* e =
                    list->freeBones ? list->freeBones + size_t(i) * list->freeBonesPerVertex : nullptr;
                for (int k = 0; e && k < list->freeBonesPerVertex && e[k].boneIndex >= 0 && count < 8; ++k, ++count)
                    index[count] = uint8_t(std::min(e[k].boneIndex, 255)), weight[count] = e[k].weight;
            } else {
                std::memcpy(index, v.bones, 8);
                std::memcpy(weight, v.weights, 32);
            }
            float p[3], n[3];
            MV1_D3D9_SkinVertex(v.position, v.normal, index, weight, count, bones.data(), list->boneCount, doubles, p,
                                n);
            std::memcpy(copy + size_t(i) * stride, p, 12);
            std::memcpy(copy + size_t(i) * stride + 12, n, 12);
            if (viewInDoubles)
                MV1_D3D9_SkinVertex(v.position, v.normal, index, weight, count, viewBonePointers.data(),
                                    list->boneCount, 1, &viewSkinned[size_t(i) * 6], &viewSkinned[size_t(i) * 6 + 3]);
        }
    }
    // Toon lists drawn without a shader are lit here (with shaders too: a free-bone list or a
    // failed shader set-up comes this way); normals are normalised when a matrix used scales.
    const int type = pass.mesh->material->baseData ? pass.mesh->material->baseData->type : 0;
    if (type == 1 || type == 2) {
        bool scales = false;
        const auto axis = [&scales](float x, float y, float z) {
            const float l = x * x + y * y + z * z;
            scales = scales || l < 0.999f || l > 1.001f;
        };
        const MAT4F* world = nullptr;
        if (list->kind == kModelTriangleListRigid) {
            world = &ModelFrameWorld4(pass.frame);
            for (int r = 0; r < 3; ++r) axis(world->m[r][0], world->m[r][1], world->m[r][2]);
        } else {
            const bool doubles = TransformStateGet().doublePrecisionMatrix != 0;
            for (int b = 0; b < list->boneCount; ++b) {
                const int f = list->boneFrames ? list->boneFrames[b] : -1;
                const MAT3X4* m = f >= 0 && f < pass.model->base->frameCount ? pass.model->skinMatrixTable[f] : nullptr;
                if (!m) continue;
                for (int c = 0; c < 3; ++c)
                    doubles ? axis(float(m->d.m[0][c]), float(m->d.m[1][c]), float(m->d.m[2][c]))
                            : axis(m->f.m[0][c], m->f.m[1][c], m->f.m[2][c]);
            }
        }
        MV1_D3D9_ToonLightingCompute(list, pass.mesh->material, scales, world);
    }
    // Lit where it stands in the world, drawn where it stands before the camera.
    for (size_t i = 0; i < viewSkinned.size() / 6; ++i) std::memcpy(copy + i * stride, &viewSkinned[i * 6], 24);
    return true;
}

// The list from its software copy through the fixed-function pipeline.
void ModelListSoftwareDraw(ModelMeshPass& pass, MODEL_TRIANGLE_LIST* list, const MODEL_TRIANGLE_LIST_ENTRY& entry) {
    MV1_D3D9_MeshTexturesSet(pass, 0);
    D3D9Gfx_StateVertexShaderReset(0);
    D3D9Gfx_StatePixelShaderReset(0);
    // Lit by the device, the draw keeps the view the lights are placed by.
    const bool viewInDoubles = pass.unlit && ModelViewInDoubles();
    // A list without its indices draws nothing (its buffer holds zeros in their place).
    if (!list->indices || !ModelCopyPrepare(pass, list, entry, viewInDoubles)) return;
    const int stride = list->softVertexStride;
    D3D9Gfx_StateIndexBufferSet(nullptr);
    D3D9Gfx_StateVertexBufferSet(nullptr, 0);
    D3D9Gfx_StateFvfSet(MV1_D3D9_VertexFvf(stride / 16 - 2));
    const ModelViewIdentity identityView(viewInDoubles);
    D3D9Api_DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(list->vertexCount), UINT(list->indexCount / 3),
                                   list->indices, D3DFMT_INDEX16, list->softVertexCopy, UINT(stride));
}

// The outline pass's stages: the white placeholder modulated with the diffuse colour, then the
// factor colour where the blend uses one (mode 11 takes it the other way round).
void MV1_D3D9_OutlineTextureStagesSet(D3D9BlendInfo& b, int mode) {
    ModelPlaceholdersMake();
    const MV1_MODULE_STATE& module = MV1_ModuleStateGet();
    for (D3D9TextureStageInfo& stage : b.stages) stage = kD3D9StageLeftAlone;
    int n = 0;
    D3D9TextureStageInfo& first = b.stages[n++];
    first.texture = ModelGraphTexture(module.texNone[0]);
    first.texCoordIndex = first.resultTemp = 0;
    first.colorArg1 = first.alphaArg1 = D3DTA_TEXTURE;
    first.colorArg2 = first.alphaArg2 = D3DTA_DIFFUSE;
    first.colorOp = first.alphaOp = D3DTOP_MODULATE;
    if (b.textureFactor != 0xFFFFFFFFu) {
        D3D9TextureStageInfo& factor = b.stages[n++];
        factor.texture = nullptr;
        factor.texCoordIndex = factor.resultTemp = 0;
        const int16_t current = D3DTA_CURRENT, tfactor = D3DTA_TFACTOR;
        factor.colorArg1 = factor.alphaArg1 = mode == 11 ? tfactor : current;
        factor.colorArg2 = factor.alphaArg2 = mode == 11 ? current : tfactor;
        factor.colorOp = factor.alphaOp = D3DTOP_MODULATE;
    }
    D3D9TextureStageInfo& end = b.stages[n++];
    end.texture = nullptr;
    end.colorOp = end.alphaOp = D3DTOP_DISABLE;
    b.stageCount = n;
    D3D9Gfx_StateBlendInfoSet(b, 0, 0, 1);
}

// The outline positions of a list (made when missing) from its prepared copy, in the space the
// outline is drawn in (`toDraw` takes the copy there): each vertex moved out along its unit normal
// by the width, so the outline keeps its width whatever the matrices scale, with the outline
// colour, 16 bytes each.
bool MV1_D3D9_OutlinePositionsBuild(MODEL_TRIANGLE_LIST* list, float width, uint32_t colour, const MAT3X4D& toDraw) {
    if (!list->outlinePositions) {
        list->outlinePositions = static_cast<float*>(MX_ALLOC(uint32_t(list->vertexCount + 1) * 16));
        if (!list->outlinePositions) return false;
    }
    const auto* copy = static_cast<const uint8_t*>(list->softVertexCopy);
    const auto& m = toDraw.m;
    for (int i = 0; i < list->vertexCount; ++i) {
        float p[6];
        std::memcpy(p, copy + size_t(i) * list->softVertexStride, sizeof(p));
        double at[3], n[3];
        for (int r = 0; r < 3; ++r) {
            at[r] = m[r][0] * p[0] + m[r][1] * p[1] + m[r][2] * p[2] + m[r][3];
            n[r] = m[r][0] * p[3] + m[r][1] * p[4] + m[r][2] * p[5];
        }
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const double out = length > 1e-20 ? double(width) / length : 0.0;
        float* entry = list->outlinePositions + 4 * i;
        for (int c = 0; c < 3; ++c) entry[c] = float(at[c] + n[c] * out);
        std::memcpy(entry + 3, &colour, 4);
    }
    return true;
}

// The outline's state: the outline colour as the material's diffuse (nothing else lit), the
// width for the outline shaders, front faces culled, the blend of the mesh's mode at the factor
// alpha, one textured stage, specular and lighting off.
void MV1_D3D9_OutlineStateSet(ModelMeshPass& pass, int mode, int param, float width) {
    const MODEL_MODEL_MATERIAL* material = pass.mesh->material;
    D3DMATERIAL9 outline{};
    outline.Diffuse = {material->outlineColor[0], material->outlineColor[1], material->outlineColor[2], 1.0f};
    D3D9Gfx_StateMaterialSet(outline);
    const float widths[4] = {width, width, width, width};
    D3D9Gfx_ShaderConstantWrite(&D3D9ShaderConstantManagerGet(), kD3D9ConstVertexFloat, 2, 42, widths, 1, 1);
    D3D9Gfx_StateCullModeSet(2);
    DrawAddColorSet(material->addColor[0], material->addColor[1], material->addColor[2]);
    D3D9BlendInfo& blend = pass.blend;
    const int alpha = std::clamp(int(float(param) * pass.mesh->drawStateAccumulated.opacity), 0, 255);
    blend.textureFactor = 0xFFFFFFu | uint32_t(alpha) << 24;
    if (mode == 0 || mode == 1 || mode == 10 || mode == 2 || mode == 4 || mode == 11)
        MV1_D3D9_BlendFactorsSet(mode, pass.model->premultipliedAlpha, &blend);
    D3D9Gfx_StateSpecularEnableSet(0);
    D3D9Gfx_StateLightingSet(0);
    MV1_D3D9_OutlineTextureStagesSet(blend, mode);
}

// The outline of a toon mesh: its lists drawn again, moved out along their normals, with the
// outline colour and front faces culled.
void ModelMeshOutlineDraw(ModelMeshPass& pass, int listIndex, int mode, int param) {
    const MODEL_MODEL_MATERIAL* material = pass.mesh->material;
    float width = material->outlineWidth;
    // A width below the dot width on screen is widened to it.
    const float dot = material->outlineDotWidth < 1e-7f ? 1.125f : material->outlineDotWidth;
    CombinedMatricesRefresh();
    const TRANSFORM_STATE& t = TransformStateGet();
    // The frame's origin, in doubles when its matrix is held so.
    const MAT3X4& frame = pass.frame->localWorldMatrix;
    const bool doubles = t.doublePrecisionMatrix != 0;
    const double ox = doubles ? frame.d.m[0][3] : frame.f.m[0][3], oy = doubles ? frame.d.m[1][3] : frame.f.m[1][3],
                 oz = doubles ? frame.d.m[2][3] : frame.f.m[2][3];
    const VECTOR3D a = WorldPosToScreenD(ox, oy, oz);
    const VECTOR3D b =
        WorldPosToScreenD(ox + t.view.m[0][0] * width, oy + t.view.m[1][0] * width, oz + t.view.m[2][0] * width);
    const double distance = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
    if (distance < dot) width *= distance < 1e-8 ? 1e7f : float(dot / distance);

    MV1_D3D9_OutlineStateSet(pass, mode, param, width);
    const uint32_t colour = 0xFF000000u | uint32_t(std::clamp(material->outlineColor[0], 0.0f, 1.0f) * 255) << 16 |
                            uint32_t(std::clamp(material->outlineColor[1], 0.0f, 1.0f) * 255) << 8 |
                            uint32_t(std::clamp(material->outlineColor[2], 0.0f, 1.0f) * 255);

    // The second group's outline shaders, by the fog mode in use; one texture set.
    const DRAW_SETTINGS& settings = DrawSettingsGet();
    const int fog = settings.fogEnable ? settings.fogMode : 0;
    const ModelShaderDrawKind outlineKind{{(fog + 192) * 40, 0, 0, 0}, 1, true};
    for (int k = 0; k < pass.baseMesh->triangleListCount; ++k) {
        if (listIndex >= 0 && k != listIndex) continue;
        MODEL_TRIANGLE_LIST* list = &pass.baseMesh->triangleLists[k];
        if (list->outlineIndexCount == 0) continue;
        if (ModelListShaderDraw(pass, list, pass.mesh->triangleListEntries[k], outlineKind)) continue;
        // Drawn from memory, a list without its outline indices has nothing to draw.
        if (!list->outlineIndices) continue;
        const bool viewInDoubles = ModelViewInDoubles();
        if (!ModelCopyPrepare(pass, list, pass.mesh->triangleListEntries[k], viewInDoubles)) continue;
        // A rigid list's copy lies in the frame's space, a skinned one's where it is drawn.
        MAT3X4D toDraw{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
        if (list->kind == kModelTriangleListRigid) {
            const MAT3X4& frame = pass.frame->localWorldMatrix;
            if (viewInDoubles) {
                toDraw = ModelWithView(frame.d);
            } else if (TransformStateGet().doublePrecisionMatrix) {
                toDraw = frame.d;
            } else {
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 4; ++c) toDraw.m[r][c] = frame.f.m[r][c];
            }
        }
        if (!MV1_D3D9_OutlinePositionsBuild(list, width, colour, toDraw)) continue;
        ModelWorldIdentitySet();
        D3D9Gfx_StateVertexShaderReset(0);
        D3D9Gfx_StatePixelShaderReset(0);
        D3D9Gfx_StateIndexBufferSet(nullptr);
        D3D9Gfx_StateVertexBufferSet(nullptr, 0);
        D3D9Gfx_StateFvfSet(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        const ModelViewIdentity identityView(viewInDoubles);
        D3D9Api_DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(list->vertexCount),
                                       UINT(list->outlineIndexCount / 3), list->outlineIndices, D3DFMT_INDEX16,
                                       list->outlinePositions, 16);
    }
    D3D9Gfx_StateLightingSet(!LightStateGet().lightingDisabled);
}

}  // namespace

void MV1_D3D9_MeshDraw(MODEL_MESH* mesh, int listIndex) {
    if (!D3D9Api_DeviceExists()) return;
    ModelMeshPass pass{};
    pass.texturesMode = -1;
    pass.mesh = mesh;
    pass.frame = mesh->container;
    pass.model = pass.frame->container;
    pass.baseMesh = mesh->baseData;
    pass.shaders = GraphicsStateGet().shadersUsable;
    const D3D9StandardShaders& standard = D3D9StandardShadersGet();
    std::copy(standard.useIndex, standard.useIndex + 4, pass.index);
    const MODEL_MODEL_MATERIAL* material = mesh->material;
    const int type = material->baseData ? material->baseData->type : 0;
    const bool shadow = ModelShadowDrawing();

    // The material times the mesh's colour scale.
    const MODEL_DRAW_STATE& drawn = mesh->drawStateAccumulated;
    const float* scale[4] = {nullptr, nullptr, nullptr, nullptr};
    if (drawn.colorScaleFlag)
        for (int i = 0; i < 4; ++i) scale[i] = drawn.colorScale.v[i];
    const auto scaled = [&scale](const float* colour, int row) {
        D3DCOLORVALUE c{colour[0], colour[1], colour[2], colour[3]};
        if (scale[row]) c.r *= scale[row][0], c.g *= scale[row][1], c.b *= scale[row][2], c.a *= scale[row][3];
        return c;
    };
    D3DMATERIAL9 device{scaled(material->diffuse, 0), scaled(material->ambient, 1), scaled(material->specular, 2),
                        scaled(material->emissive, 3), material->power};
    if (device.Diffuse.a <= 1e-7f) return;
    // The front end's material goes back before its next lit draw.
    DrawSettingsGet().materialChanged = 1;
    D3D9Gfx_StateMaterialSet(device);
    D3D9Gfx_StateCullModeSet(shadow ? 0 : pass.baseMesh->cullMode);
    DrawAddColorSet(material->addColor[0], material->addColor[1], material->addColor[2]);

    D3D9BlendInfo& b = pass.blend;
    b = D3D9DeviceStateGet().blend;
    b.alphaTestEnable = material->alphaTestEnable;
    b.alphaRef = material->alphaRef;
    b.alphaFunc = material->alphaFunc;
    b.separateAlphaEnable = 0;
    b.srcBlendAlpha = b.destBlendAlpha = b.blendOpAlpha = -1;
    const int param = mesh->blendParamOverride >= 0 ? mesh->blendParamOverride : material->blendParam;
    const int alpha = std::clamp(int(float(param) * drawn.opacity), 0, 255);
    b.textureFactor = 0xFFFFFFu | uint32_t(alpha) << 24;
    const int mode = mesh->blendModeOverride >= 0 ? mesh->blendModeOverride : material->blendMode;
    MV1_D3D9_BlendFactorsSet(shadow ? 0 : mode, pass.model->premultipliedAlpha, &b);

    bool specular = pass.baseMesh->useVertexSpecular || material->specular[0] > 1e-5f ||
                    material->specular[1] > 1e-5f || material->specular[2] > 1e-5f;
    const bool toonFixed = (type == 1 || type == 2) && !pass.shaders;
    if (toonFixed) specular = false;
    D3D9Gfx_StateSpecularEnableSet(specular);
    D3D9Gfx_StateDiffuseSourceSet(toonFixed ? 1 : pass.baseMesh->useVertexDiffuse);
    D3D9Gfx_StateSpecularSourceSet(toonFixed ? 1 : pass.baseMesh->useVertexSpecular);
    pass.unlit = (type >= 1 && type <= 8) || LightStateGet().lightingDisabled;
    D3D9Gfx_StateLightingSet(!pass.unlit);
    MV1_D3D9_ShaderIndicesAdjust(pass.index, MV1_D3D9_MaterialShadingGet(material, specular));

    const ModelShaderDrawKind mainKind{{pass.index[0], pass.index[1], pass.index[2], pass.index[3]}, 2, false};
    if (!pass.model->mainPassOff)
        for (int k = 0; k < pass.baseMesh->triangleListCount; ++k) {
            if (listIndex >= 0 && k != listIndex) continue;
            MODEL_TRIANGLE_LIST* list = &pass.baseMesh->triangleLists[k];
            MODEL_TRIANGLE_LIST_ENTRY& entry = mesh->triangleListEntries[k];
            if (!ModelListShaderDraw(pass, list, entry, mainKind)) ModelListSoftwareDraw(pass, list, entry);
        }
    if (!pass.model->outlineOff && (type == 1 || type == 2) && !shadow &&
        (material->outlineWidth > 1e-6f || material->outlineDotWidth > 1e-6f))
        ModelMeshOutlineDraw(pass, listIndex, mode, param);
}

const MODEL_BACKEND& MV1_D3D9_BackendGet() {
    static const MODEL_BACKEND backend = [] {
        MODEL_BACKEND b;
        b.DrawBegin = &MV1_D3D9_DrawBegin;
        b.MeshDraw = &MV1_D3D9_MeshDraw;
        b.DrawEnd = &MV1_D3D9_DrawEnd;
        b.ModelPrepare = &MV1_D3D9_ModelPrepare;
        b.BaseBuffersCreate = &MV1_D3D9_BaseBuffersCreate;
        b.ModelBuffersCreate = &MV1_D3D9_ModelBuffersCreate;
        b.BasePrepareRelease = [](MODEL_BASE_REC*) { return 0; };
        b.BaseRelease = &MV1_D3D9_BaseRelease;
        b.BaseBuffersRelease = &MV1_D3D9_BaseBuffersRelease;
        b.ModelBuffersRelease = &MV1_D3D9_ModelBuffersRelease;
        b.Terminate = [] { return 0; };
        return b;
    }();
    return backend;
}

}  // namespace MxLib
