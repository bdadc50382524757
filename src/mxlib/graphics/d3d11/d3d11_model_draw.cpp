// Model drawing on Direct3D 11: states, textures, shaders and matrices of each mesh.
#include "mxlib/graphics/d3d11/d3d11_model_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mxlib/core/log.h"
#include "mxlib/core/math.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/light.h"
#include "mxlib/graphics/shader_handle.h"
#include "mxlib/graphics/shadow_map.h"
#include "mxlib/graphics/transform_state.h"
#include "mxlib/model/model.h"
#include "mxlib/model/model_matrix.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d11/d3d11_constants.h"
#include "mxlib/graphics/d3d11/d3d11_device.h"
#include "mxlib/graphics/d3d11/d3d11_light.h"
#include "mxlib/graphics/d3d11/d3d11_model_buffer.h"
#include "mxlib/graphics/d3d11/d3d11_prepare.h"
#include "mxlib/graphics/d3d11/d3d11_shadow.h"
#include "mxlib/graphics/d3d11/d3d11_state.h"
#include "mxlib/graphics/d3d11/d3d11_texture.h"
#include "mxlib/graphics/d3d11/d3d11_user_shader.h"

namespace MxLib {

namespace {

// The skinning constants hold this many 3x4 matrices.
constexpr int kLocalMatrices = 54;
// Byte offset in the base vertex constants at which MV1_D3D11_WorldMatrixSet writes a frame's
// compact 3x4 matrix.
constexpr int kModelWorldRows = 176;
// Slots bound when the front end's user shaders are off: the mesh's textures sit in slots 0 to 7
// and the shadow maps from slot 8, and 11 slots are sent. UserTexturesPut can raise this count but
// never lowers it.
constexpr int kTextureSlots = 11;
// Gradation, brightness-volume and shadow-map slots are always sampled clamped and linear. The W
// address of every model texture is clamped too.
constexpr int kFilterLinear = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
constexpr int kAddressClamp = D3D11_TEXTURE_ADDRESS_CLAMP;
// The filter of a texture's filter kind, or of the front end's draw mode: point, linear, anisotropic.
constexpr int kFilterByMode[3] = {D3D11_FILTER_MIN_MAG_MIP_POINT, kFilterLinear, D3D11_FILTER_ANISOTROPIC};

// Sub-tables of the shadow-map and unlit pixel runs, by material family.
constexpr int kShadowPixelToon1 = 0, kShadowPixelToon2 = 8, kShadowPixelOther = 20;
// Each family's entries lie end to end within its run, and the sizes given to SubEntry match.
// Unlit runs give toon-2 entries 0 to 1, toon-1 entries 2 to 9 and other materials 10 to 19. The
// shadow runs above give toon-1 0 to 7, toon-2 8 to 19 and other 20 to 23.
constexpr int kUnlitPixelToon2 = 0, kUnlitPixelToon1 = 2, kUnlitPixelOther = 10;

// Entry `index` of model code run `run`, -1 when the index lies outside the run.
int Entry(int run, int index) {
    // Turns a run-local index into a global code entry by adding the run's first entry. The range
    // check keeps an index from landing in the following run.
    return index >= 0 && index < kD3D11ModelCodeRuns[run] ? D3D11Gfx_ModelCodeRunFirst(run) + index : -1;
}
// Entry `index` of a family's sub-table of `size` entries at `offset` in `run`.
int SubEntry(int run, int offset, int size, int index) {
    // The family size is checked first, so an index too large for its family gives -1 rather than
    // an entry of the next family in the same run. For example, toon-1 unlit index 8 gives -1,
    // although offset 2 + 8 = 10 still lies inside the run.
    return index >= 0 && index < size ? Entry(run, offset + index) : -1;
}

// True only when there is a code table and the entry holds compiled code. MV1_D3D11_ShaderChoose
// relies on this to drop from per-pixel to per-vertex shaders.
bool HoldsCode(const D3D11ShaderCode* code, int entry) {
    return code && entry >= 0 && code[entry].code != nullptr;
}

// A shadow map being drawn marks a depth pass into that map. This pass forces blend mode 0 and
// cull mode 0 and skips outlines.
bool ShadowDrawing() {
    return D3D11Gfx_ShadowMapDrawingGet() != nullptr;
}

// A mesh's container is its frame, and the frame's container is the model. The result is null for
// a mesh without a frame.
MODEL_REC* MeshModel(const MODEL_MESH* mesh) {
    return mesh->container ? mesh->container->container : nullptr;
}

// The model texture `index` of the mesh's model, null for none.
const MODEL_TEXTURE* ModelTexture(const MODEL_MESH* mesh, int index) {
    const MODEL_REC* model = MeshModel(mesh);
    // Rejects a missing texture table or base, and any index outside the base's texture count.
    // Negative indices, used for "no texture", therefore give null.
    if (!model || !model->textures || !model->base || index < 0 || index >= model->base->textureCount) return nullptr;
    return &model->textures[index];
}

ID3D11ShaderResourceView* PlaceholderView(int black) {
    return MV1_D3D11_TexNoneTextureGet(black);
}
// Called only with a material's negative gradation index, which selects one of the module's
// default gradation graphs.
ID3D11ShaderResourceView* ToonDefaultView(int kind) {
    return MV1_D3D11_GraphTextureGet(MV1_ToonTextureDefaultGet(kind));
}

bool DoublePrecision() {
    return TransformStateGet().doublePrecisionMatrix != 0;
}

// A frame's matrix as the shaders take it. In double precision without shadow maps the view is
// folded in (in doubles) and the device's view becomes identity, noted in `viewFolded`.
MAT3X4F ShaderMatrix(const MAT3X4& matrix, int doubleShadow, bool* viewFolded) {
    MAT3X4F out;
    // In single precision the float half of the matrix is sent unchanged, and `viewFolded` is
    // never touched.
    if (!DoublePrecision()) return matrix.f;
    // With shadow maps in use the view stays on the device, so the double matrix is only rounded
    // to floats.
    if (doubleShadow) return *Mat3x4DToMat3x4F(&out, &matrix.d);
    MAT3X4D view, product;
    // World times view is formed in doubles before rounding, so large world translations keep
    // their precision. The result is a world-view matrix.
    Mat3x4MulD(&product, &matrix.d, MatrixDToMat3x4D(&view, &TransformStateGet().view));
    // The identity view is set only once across calls that share `viewFolded`, so skinning many
    // bones resets it once. ListDraw restores the float view after the draw.
    if (!*viewFolded) {
        MAT4F identity;
        MatrixIdentityF(&identity);
        D3D11Gfx_StateViewMatrixSet(&identity);
        *viewFolded = true;
    }
    return *Mat3x4DToMat3x4F(&out, &product);
}

// Double precision with a shadow map in use: frames' matrices are rounded, the view kept.
int DoubleShadowGet() {
    // Returns 1 only when both double precision and at least one shadow map are in use. In that
    // case ShaderMatrix rounds without folding the view in.
    return DoublePrecision() && ShadowMapUseStateGet().count > 0 ? 1 : 0;
}

// Sets all three address modes and the filter of one sampler slot.
void SamplerSet(int slot, int addressU, int addressV, int addressW, int filter) {
    D3D11Gfx_StateTextureAddressUSet(addressU, slot);
    D3D11Gfx_StateTextureAddressVSet(addressV, slot);
    D3D11Gfx_StateTextureAddressWSet(addressW, slot);
    D3D11Gfx_StateSamplerFilterSet(filter, slot);
}

// The view of a model texture with its sampler in `slot`; null (and no sampler) for none.
ID3D11ShaderResourceView* TextureSlot(const MODEL_TEXTURE* texture, int slot) {
    // The sampler is changed only when a view exists, so an empty slot keeps whatever sampler
    // state an earlier draw left.
    ID3D11ShaderResourceView* view = texture ? MV1_D3D11_MeshTextureGet(texture) : nullptr;
    if (view) {
        // Filter kinds outside 0 to 2 fall back to filter value 0.
        const int filter =
            texture->filterMode >= 0 && texture->filterMode <= 2 ? kFilterByMode[texture->filterMode] : 0;
        // U and V follow the texture's own addressing, while W is always clamped.
        SamplerSet(slot, texture->addressU, texture->addressV, kAddressClamp, filter);
    }
    return view;
}

// The front end's shader textures (graphs or shadow maps) over the mesh's own in their slots,
// sampled as the front end's addressing and draw mode say; the number of slots to bind.
int UserTexturesPut(ID3D11ShaderResourceView* views[kShaderTextureSlots]) {
    // Only slots with a positive handle are touched. The mesh's views in the other slots stay as
    // they are.
    const SHADER_BIND_STATE& binds = ShaderBindStateGet();
    const DRAW_SETTINGS& d = DrawSettingsGet();
    // Starts at the default count, so user textures in low slots never shrink the bound range.
    int count = kTextureSlots;
    for (int slot = 0; slot < kShaderTextureSlots; ++slot) {
        const HANDLE_ID handle = binds.textures[slot];
        if (handle <= 0) continue;
        ID3D11ShaderResourceView* view = MV1_D3D11_GraphTextureGet(handle);
        // A handle that is not a graph is tried as a shadow map. If it is neither, the slot is
        // bound as null, replacing the mesh's view.
        if (!view)
            if (const SHADOWMAP_RECORD* map = ShadowMapRecordGet(handle, 1))
                view = D3D11Gfx_ShadowMapObjectsGet(map)->view;
        views[slot] = view;
        // Every user slot takes the front end's draw mode as its filter. Values outside 0 to 2
        // give 0.
        const int filter = d.drawMode >= 0 && d.drawMode <= 2 ? kFilterByMode[d.drawMode] : 0;
        SamplerSet(slot, d.textureAddressU[slot], d.textureAddressV[slot], d.textureAddressW[slot], filter);
        // Raises the count to cover the highest filled slot. For example, a user texture only in
        // slot 12 gives max(11, 13) = 13 slots.
        count = std::max(count, slot + 1);
    }
    return count;
}

// Diffuse, ambient, specular and emissive are each the material's colour times the row of the same
// index in the mesh's accumulated colour scale. When the scale flag is off they are left unscaled.
void MaterialColoursGet(const MODEL_MESH* mesh, D3D11Material* out) {
    const MODEL_MODEL_MATERIAL& m = *mesh->material;
    const float* own[4] = {m.diffuse, m.ambient, m.specular, m.emissive};
    float* colours[4] = {out->diffuse, out->ambient, out->specular, out->emissive};
    const MODEL_DRAW_STATE& state = mesh->drawStateAccumulated;
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c)
            colours[i][c] = own[i][c] * (state.colorScaleFlag ? state.colorScale.v[i][c] : 1.0f);
    // The specular power is never scaled.
    out->power = m.power;
}

// The factor colour, add colour and blend a mesh draws with (both passes).
void BlendStatesSet(const MODEL_MESH* mesh) {
    const MODEL_MODEL_MATERIAL& m = *mesh->material;
    // -1 means no override. Otherwise the mesh's own parameter, and below its own mode, replaces
    // the material's.
    const int param = mesh->blendParamOverride != -1 ? mesh->blendParamOverride : m.blendParam;
    // Only the factor's alpha varies: the blend parameter scaled to 0..1 and then by opacity. For
    // example, parameter 128 at opacity 0.5 gives 128 * 0.5 / 255, about 0.251.
    const float factor[4] = {1.0f, 1.0f, 1.0f, float(param) * mesh->drawStateAccumulated.opacity / 255.0f};
    D3D11Gfx_StateFactorColorSet(factor);
    DrawAddColorSet(m.addColor[0], m.addColor[1], m.addColor[2]);
    // Shadow-map passes always blend with mode 0, whatever the mesh or material asks.
    const int mode = ShadowDrawing() ? 0 : mesh->blendModeOverride != -1 ? mesh->blendModeOverride : m.blendMode;
    const MODEL_REC* model = MeshModel(mesh);
    // Modes without a row give -1, and the blend state set by the previous draw is then left in
    // place.
    const int row = MV1_D3D11_BlendRowGet(mode, model ? model->premultipliedAlpha : 0);
    static const int kUser[7] = {0, 1, 0, 0, 1, 0, 0};
    // The front end's keep-destination-alpha setting is passed with every model blend.
    if (row >= 0) D3D11Gfx_StateBlendModeSet(row, kUser, DrawSettingsGet().keepDestAlpha);
}

// The replication count of a list's chunks of instances, never more than the skinning constants hold.
int ChunkSize(const MODEL_TRIANGLE_LIST& list, int matricesPerInstance) {
    // The bones per instance share the constant space. For example, a list with 10 bones fits 54 /
    // 10 = 5 instances per chunk, and a rigid list (1 matrix) fits up to 54.
    const int byConstants = kLocalMatrices / std::max(1, matricesPerInstance);
    // Clamped to at least 1, so a zero replication count still draws one instance per chunk. The
    // result never exceeds the list's own replication count.
    return std::max(1, std::min(std::max(1, list.replicationCount), byConstants));
}

// One draw of the bound list, counted as the front end counts every draw call.
void IndexedDraw(int indexCount, int firstIndex, int baseVertex) {
    // Pending state changes are applied before each draw, so the constants and bindings written
    // just before it take effect.
    D3D11Gfx_PendingStatesApplyEntry();
    // The base vertex shifts the 16-bit indices onto the list's vertices within the shared set.
    D3D11Api_DrawIndexed(UINT(indexCount), UINT(firstIndex), baseVertex);
    ++GraphicsStateGet().drawCallCount;
}

// Writes matrix `slot` into the skinning constants' memory. Callers keep `slot` below
// kLocalMatrices and mark the buffer dirty once after all their writes.
void LocalMatrixPut(int slot, const MAT3X4F& matrix) {
    D3D11ConstantBuffer* local = D3D11StandardConstantsGet().localVS;
    std::memcpy(static_cast<uint8_t*>(local->data) + size_t(slot) * sizeof(MAT3X4F), &matrix, sizeof(MAT3X4F));
}

// Draws the list's instances in chunks: per instance its frame's matrix (rigid) or its bones'.
void InstancesDraw(const MODEL_MESH* mesh, const MODEL_TRIANGLE_LIST& list, int indexCount, int firstIndex,
                   int baseVertex) {
    const MODEL_FRAME* frame = mesh->container;
    const MODEL_REC* model = frame->container;
    const MODEL_BASE_REC* base = model->base;
    // A rigid list needs one matrix per instance (its frame's). A skinned list needs one per bone,
    // capped at the constants' room.
    const bool rigid = list.kind == kModelTriangleListRigid;
    const int perInstance = rigid ? 1 : std::min(list.boneCount, kLocalMatrices);
    const int chunk = ChunkSize(list, perInstance);
    // The frame's position in the model's frame array, which is also its column within each
    // instance's run of matrices.
    const int frameIndex = int(frame - model->frames);
    D3D11ConstantBuffer* local = D3D11StandardConstantsGet().localVS;
    // The loop never runs when the model has no instance matrices, so nothing is drawn in that
    // case.
    for (int first = 0; first < model->instanceCount && model->instanceMatrices; first += chunk) {
        const int count = std::min(chunk, model->instanceCount - first);
        for (int i = 0; i < count; ++i) {
            // Instance matrices are stored frameCount per instance, so instance first + i starts
            // at (first + i) * frameCount.
            const MAT3X4F* instance = model->instanceMatrices + size_t(first + i) * size_t(base->frameCount);
            for (int b = 0; b < perInstance; ++b) {
                int at = frameIndex;
                if (!rigid) {
                    const MAT3X4* bone = MV1_D3D11_BoneMatrixGet(frame, &list, b);
                    // A bone's matrix slot is mapped back to a frame index by its offset in the
                    // model's skin matrix array. Bones without a slot are skipped and keep their
                    // earlier constants.
                    at = bone && model->skinMatrices ? int(bone - model->skinMatrices) : -1;
                }
                // Instance i fills constants i * perInstance onward. For example, with 5 bones per
                // instance, instance 2 fills constants 10 to 14, and count * perInstance never
                // passes 54.
                if (at >= 0 && at < base->frameCount) LocalMatrixPut(i * perInstance + b, instance[at]);
            }
        }
        local->dirty = 1;
        // A whole chunk goes in one call, reading count times the list's indices from its first
        // index. The copies' indices therefore lie one after another in the index buffer.
        IndexedDraw(indexCount * count, firstIndex, baseVertex);
    }
}

// Binds the list's buffers and draws `indexCount` indices from `firstIndex` (main or outline).
void ListDraw(MODEL_MESH* mesh, MODEL_TRIANGLE_LIST& list, MODEL_TRIANGLE_LIST_ENTRY* entry, int indexCount,
              int firstIndex) {
    MODEL_FRAME* frame = mesh->container;
    const MODEL_REC* model = frame->container;
    const MODEL_VERTEX_BUFFER_SET* set = list.vertexBufferSet;
    ID3D11Buffer** buffers = MV1_D3D11_SetBuffers(set);
    // Indices are always 16-bit and come from the set's second buffer.
    D3D11Gfx_StateIndexBufferSet(buffers[1], DXGI_FORMAT_R16_UINT);
    // A model's own vertex buffer, made where its shapes move vertices, replaces the shared set's.
    // It holds only this list, so the base vertex becomes 0.
    auto* own = entry ? static_cast<ID3D11Buffer*>(entry->vertexBuffer) : nullptr;
    D3D11Gfx_StateVertexBufferSet(own ? own : buffers[0], UINT(set->vertexStride));
    const int baseVertex = own ? 0 : list.firstVertex;
    // A list skinned on the processor is rebuilt in world space by MV1_D3D11_FrameVertexBuild
    // before its draw, so the world matrix is set to identity. The identity is replaced again in
    // MV1_D3D11_DrawEnd.
    if (list.kind == kModelTriangleListSkinFree) {
        MAT4F identity;
        MatrixIdentityF(&identity);
        D3D11Gfx_StateWorldMatrixSet(&identity);
        MV1_D3D11_FrameVertexBuild(frame, &list, entry);
        IndexedDraw(indexCount, firstIndex, baseVertex);
        return;
    }
    // A replicated base draws every instance in chunks, with per-instance matrices, instead of one
    // world or skin set.
    if (model->base->replicationFlag) {
        InstancesDraw(mesh, list, indexCount, firstIndex, baseVertex);
        return;
    }
    const int doubleShadow = DoubleShadowGet();
    if (list.kind == kModelTriangleListRigid)
        MV1_D3D11_WorldMatrixSet(frame->localWorldMatrix, doubleShadow);
    else
        MV1_D3D11_SkinMatricesSet(frame, &list, doubleShadow);
    IndexedDraw(indexCount, firstIndex, baseVertex);
    // Restores the float view that ShaderMatrix replaced with identity when it folded the view
    // into the matrices.
    if (DoublePrecision() && !doubleShadow) D3D11Gfx_StateViewMatrixSet(&TransformStateGet().viewF);
}

// The shader object of model code entry `entry`, made on first use; null when it cannot be.
template <typename T>
T* ShaderMake(T** objects, int entry, const D3D11ShaderCode* code, int (*create)(const D3D11ShaderCode*, T**, int)) {
    // A negative entry, meaning no fitting shader, gives null, which the caller logs as a failure.
    if (entry < 0) return nullptr;
    T*& object = objects[entry];
    // Objects are cached per code entry, and later calls reuse the cached object once `create` has
    // filled the slot.
    if (!object) create(&code[entry], &object, 1);
    return object;
}

// Makes on first use and binds the chosen vertex and pixel shader where `vertex` and `pixel` ask
// for them; false after a logged failure. The model's own vertex shader draws without a geometry
// stage unless `keepGeometry` (a user geometry shader is in force).
bool ModelShadersBind(const MV1_D3D11_SHADER_CHOICE& choice, const D3D11ShaderCode* code, bool vertex, bool pixel,
                      bool keepGeometry) {
    D3D11ModelShaders& shaders = D3D11ModelShadersGet();
    if (vertex) {
        ID3D11VertexShader* object = ShaderMake(shaders.vertex, choice.vertex, code, &D3D11Gfx_VertexShadersCreate);
        if (!object) {
            LogPutUtf16(choice.perPixel ? u"MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その１\n"
                                        : u"MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その２\n");
            return false;
        }
        D3D11Gfx_StateVertexShaderSet(object, 0);
    }
    // A geometry shader left bound by an earlier draw is reset, unless a user geometry shader was
    // just set for this draw.
    if (!keepGeometry && D3D11DeviceStateGet().geometryShader) D3D11Gfx_StateGeometryShaderReset();
    if (pixel) {
        ID3D11PixelShader* object = ShaderMake(shaders.pixel, choice.pixel, code, &D3D11Gfx_PixelShadersCreate);
        if (!object) {
            LogPutUtf16(choice.perPixel ? u"MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その１\n"
                                        : u"MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その２\n");
            return false;
        }
        D3D11Gfx_StatePixelShaderSet(object, 0);
    }
    return true;
}

// The kind the shaders are chosen by: rigid lists of a replicated base skin by their copy.
int ShaderKind(const MODEL_BASE_REC* base, const MODEL_TRIANGLE_LIST& list) {
    // A rigid list of a replicated base is drawn through per-instance matrices in the skinning
    // constants, so it takes kind 1 (four-bone) shaders and layout.
    return list.kind == kModelTriangleListRigid && base->replicationFlag ? 1 : list.kind;
}

// The outline's width in world units, widened where it would be thinner than its dot width.
float OutlineWidthGet(const MODEL_MESH* mesh) {
    const MODEL_MODEL_MATERIAL& m = *mesh->material;
    const MAT3X4& world = mesh->container->localWorldMatrix;
    const MAT4D& view = TransformStateGet().view;
    const bool doubles = DoublePrecision();
    // The frame's world translation, read in whichever precision the matrices are held.
    const double x = doubles ? world.d.m[0][3] : world.f.m[0][3];
    const double y = doubles ? world.d.m[1][3] : world.f.m[1][3];
    const double z = doubles ? world.d.m[2][3] : world.f.m[2][3];
    const double w = m.outlineWidth;
    // Projects the frame origin and a point w units along the view matrix's first column, then
    // compares their screen x positions.
    const VECTOR3D a = WorldPosToScreenD(x, y, z);
    const VECTOR3D b = WorldPosToScreenD(x + w * view.m[0][0], y + w * view.m[1][0], z + w * view.m[2][0]);
    const double distance = std::fabs(b.x - a.x);
    // A dot width below 1e-7 is treated as 1.125 dots.
    const double dot = m.outlineDotWidth < 1e-7f ? 1.125 : double(m.outlineDotWidth);
    if (distance >= dot) return m.outlineWidth;
    // The width is scaled up until it spans the dot width. For example, width 0.1 spanning 0.5
    // dots with a dot width of 1.125 becomes 0.1 * 2.25 = 0.225. A span below 1e-8 gives w * 1e7.
    return float(distance < 1e-8 ? w * 1e7 : w * (dot / distance));
}

}  // namespace

// Tries the cases in order: outline in a shadow pass, outline, shadow pass, material types 3 to 8,
// unlit, then per-pixel lighting, else per-vertex. The third field is 1 only for the per-pixel
// pick, and either entry is -1 when its table has none.
MV1_D3D11_SHADER_CHOICE MV1_D3D11_ShaderChoose(const MV1_D3D11_SHADER_KEYS& k, const D3D11ShaderCode* code) {
    // kb joins tangents and skinning kind. For example, bump 1 with kind 2 gives 1 + 4 = 5.
    const int a = k.alpha, b = k.bump, f = k.fog, s = k.shadow, kb = k.bump + 2 * k.kind;
    if (k.outline && k.shadowDraw)
        return {Entry(kMV1D3D11OutlineShadowVertex, kb), SubEntry(kMV1D3D11ShadowPixel, kShadowPixelOther, 4, a), 0};
    if (k.outline)
        return {Entry(kMV1D3D11OutlineVertex, f + 4 * kb), SubEntry(kMV1D3D11UnlitPixel, kUnlitPixelOther, 10, a), 0};
    if (k.shadowDraw) {
        const int pixel = k.type == 1   ? SubEntry(kMV1D3D11ShadowPixel, kShadowPixelToon1, 8, a + 2 * k.toonP)
                          : k.type == 2 ? SubEntry(kMV1D3D11ShadowPixel, kShadowPixelToon2, 12, a + 4 * k.sphere)
                                        : SubEntry(kMV1D3D11ShadowPixel, kShadowPixelOther, 4, a);
        return {Entry(kMV1D3D11ShadowVertex, kb), pixel, 0};
    }
    // Material types 3 to 8 ignore fog and lighting. Their pixel entry is a + 2 * type; for
    // example, type 4 with the alpha key gives entry 9 of the run.
    if (k.type >= 3 && k.type <= 8)
        return {Entry(kMV1D3D11UnlitVertex, 4 * kb), Entry(kMV1D3D11SpecialPixel, a + 2 * k.type), 0};
    if (!k.lighting) {
        const int pixel = k.type == 1   ? SubEntry(kMV1D3D11UnlitPixel, kUnlitPixelToon1, 8, a + 2 * k.toonP)
                          : k.type == 2 ? SubEntry(kMV1D3D11UnlitPixel, kUnlitPixelToon2, 2, a)
                                        : SubEntry(kMV1D3D11UnlitPixel, kUnlitPixelOther, 10, a + 2 * k.multi);
        return {Entry(kMV1D3D11UnlitVertex, f + 4 * kb), pixel, 0};
    }
    const int p = k.toonP, q = k.toonQ, r = k.sphere, m = k.multi, n = k.lights;
    // Each family's pixel index for a light index `lights` counted in `base` steps.
    const auto familyPixel = [&](int run1, int run2, int runOther, int lights, int base) {
        // A mixed-radix index: alpha digit, light index, then bump, toon keys and shadow. For
        // example, type 0 with a=1, light index 2, base 6, b=1, m=0, s=0 gives 1 + 2 * (2 + 6 * 1)
        // = 17.
        if (k.type == 1) return Entry(run1, a + 2 * (lights + base * (b + 2 * (q + 2 * (p + 2 * s)))));
        if (k.type == 2) return Entry(run2, a + 2 * (lights + base * (3 * s + r)));
        return Entry(runOther, a + 2 * (lights + base * (b + 2 * (m + 5 * s))));
    };
    // Digits are fog, bump, kind and shadow. For example, f=1, b=0, kind 2, s=1 gives 1 + 4 * (0 +
    // 2 * (2 + 3)) = 41.
    const int v1 = Entry(kMV1D3D11PerPixelVertex, f + 4 * (b + 2 * (k.kind + 3 * s)));
    // The per-pixel tables count one to six lights from digit 0.
    const int p1 = n >= 1 && n <= 6 ? familyPixel(kMV1D3D11PerPixelToon1Pixel, kMV1D3D11PerPixelToon2Pixel,
                                                  kMV1D3D11PerPixelPixel, n - 1, 6)
                                    : -1;
    // Per-pixel shaders are used only when wanted and when both chosen entries hold compiled code.
    if (k.perPixelWanted && HoldsCode(code, v1) && HoldsCode(code, p1)) return {v1, p1, 1};
    const D3D11LightCombinations& c = D3D11LightCombinationsGet();
    const int* t = k.lightTypes;
    const auto code3 = [](int type) { return type == 3 ? 2 : type != 0 ? 1 : 0; };
    // Only the first three lights' types select per-vertex shaders. Any type outside 0 to 3 makes
    // both per-vertex entries -1.
    const bool typesValid = std::all_of(t, t + 3, [](int type) { return type >= 0 && type <= 3; });
    const int l4 = typesValid ? c.three[t[0]][t[1]][t[2]] : -1;
    // The pixel tables take a coarser code per light: 0 for none, 2 for type 3, and 1 for any
    // other type.
    const int l3 = typesValid ? c.codes[code3(t[0])][code3(t[1])][code3(t[2])] : -1;
    // The per-vertex vertex run holds 20 light combinations per per-pixel vertex entry. For
    // example, per-pixel index 41 with combination 7 gives 7 + 20 * 41 = 827.
    const int v2 = v1 >= 0 && l4 >= 0 ? Entry(kMV1D3D11PerVertexVertex,
                                              l4 + 20 * (v1 - D3D11Gfx_ModelCodeRunFirst(kMV1D3D11PerPixelVertex)))
                                      : -1;
    const int p2 = l3 >= 0 ? familyPixel(kMV1D3D11PerVertexToon1Pixel, kMV1D3D11PerVertexToon2Pixel,
                                         kMV1D3D11PerVertexPixel, l3, 10)
                           : -1;
    return {v2, p2, 0};
}

// Maps a blend mode to a row of the state layer's blend table. Modes 1 and 2 have separate rows
// for premultiplied alpha, and unlisted modes give -1.
int MV1_D3D11_BlendRowGet(int mode, int premultipliedAlpha) {
    switch (mode) {
        case 0:
        case 4:
        case 10:
        case 11:
        case 14: return mode;
        case 1: return premultipliedAlpha ? 17 : 1;
        case 2: return premultipliedAlpha ? 18 : 2;
        case 3: return 16;
        default: return -1;
    }
}

int MV1_D3D11_DrawBegin(MODEL_REC* model) {
    // Batched vertices are flushed before the model's states replace the ones they were queued
    // under.
    Gfx_VertexBatchFlush(0);
    LightsRefresh();
    MV1_ModuleStateGet().worldMatrixIdentity = 0;
    D3D11Gfx_StateZEnableSet(model->zEnable);
    D3D11Gfx_StateZWriteEnableSet(model->zWriteEnable);
    D3D11Gfx_StateZFuncSet(model->zFunc);
    D3D11Gfx_StateDepthBiasSet(model->depthBias);
    FogEnableApply();
    // The model's anisotropy goes to samplers 0 to 2 only.
    for (int sampler = 0; sampler < 3; ++sampler) D3D11Gfx_StateMaxAnisotropySet(model->maxAnisotropy, sampler);
    D3D11Gfx_StateFillModeSet(model->wireframe ? D3D11_FILL_WIREFRAME : D3D11_FILL_SOLID);
    Draw3DSetup(0);
    TRANSFORM_STATE& t = TransformStateGet();
    // The 2D path loads its world transform and the transform set again, and prepares everything.
    t.worldSynced = 0;
    DrawSettingsGet().setup3D = 0;
    D3D11DeviceStateGet().prepStale = 1;
    D3D11DrawPrepState& prep = D3D11DrawPrepStateGet();
    prep.shaderStale = 1;
    prep.setupNeeded = 1;
    // Colour-by-alpha follows the model's premultiplied-alpha flag for the whole model draw.
    D3D11Gfx_StateColorByAlphaSet(model->premultipliedAlpha);
    return 0;
}

int MV1_D3D11_DrawEnd() {
    // Restores the front end's float world matrix, which ListDraw replaces for processor-skinned
    // lists.
    D3D11Gfx_StateWorldMatrixSet(&TransformStateGet().worldF);
    return 0;
}

bool MV1_D3D11_MeshMaterialStateSet(MODEL_MESH* mesh) {
    D3D11Material material;
    MaterialColoursGet(mesh, &material);
    // A mesh whose scaled diffuse alpha is at most 1e-7 is not drawn at all, and
    // MV1_D3D11_MeshRender returns before binding textures.
    if (material.diffuse[3] <= 1e-7f) return false;
    // The front end takes the extension and sends its own material again before its next draw.
    DRAW_SETTINGS& settings = DrawSettingsGet();
    std::memcpy(settings.materialExtension, mesh->material->extension, sizeof settings.materialExtension);
    settings.materialChanged = 1;
    D3D11Gfx_StateMaterialSet(&material, mesh->material->extension);
    // Shadow-map passes use cull mode 0, and other passes use the mesh's own cull mode.
    D3D11Gfx_StateCullModeSet(ShadowDrawing() ? 0 : mesh->baseData->cullMode);
    BlendStatesSet(mesh);
    const MODEL_BASE_MESH& base = *mesh->baseData;
    // Specular is enabled for vertex specular, or when any scaled specular channel exceeds 1e-5.
    // Its alpha is not checked.
    const bool specular = base.useVertexSpecular || material.specular[0] > 0.00001f ||
                          material.specular[1] > 0.00001f || material.specular[2] > 0.00001f;
    D3D11Gfx_StateSpecularEnableSet(specular ? 1 : 0);
    D3D11Gfx_StateDiffuseSourceSet(base.useVertexDiffuse);
    D3D11Gfx_StateSpecularSourceSet(base.useVertexSpecular);
    return true;
}

void MV1_D3D11_OutlineStateSet(MODEL_MESH* mesh, float width) {
    D3D11Material outline{};
    std::memcpy(outline.diffuse, mesh->material->outlineColor, sizeof outline.diffuse);
    // The outline is opaque, whatever alpha its stored colour has. It also draws with no material
    // extension and no specular.
    outline.diffuse[3] = 1.0f;
    const float none[4] = {};
    DrawSettingsGet().materialChanged = 1;
    D3D11Gfx_StateMaterialSet(&outline, none);
    D3D11Gfx_StateModelVertexParamSet(width);
    D3D11Gfx_StateCullModeSet(2);
    BlendStatesSet(mesh);
    D3D11Gfx_StateSpecularEnableSet(0);
}

void MV1_D3D11_MeshTexturesSet(MODEL_MESH* mesh) {
    const MODEL_MODEL_MATERIAL& m = *mesh->material;
    const MODEL_MATERIAL* baseMaterial = m.baseData;
    const MODEL_FRAME* frame = mesh->container;
    const MODEL_TEXTURE* diffuse = m.diffuseTextureCount > 0 ? ModelTexture(mesh, m.diffuseTextures[0]) : nullptr;
    const float u = diffuse ? diffuse->scaleU : 1.0f, v = diffuse ? diffuse->scaleV : 1.0f;
    // A texture transform is sent when the frame has one, or when the first diffuse texture scales
    // its coordinates. The scale multiplies the diagonal; for example, scaleU 2 on an identity
    // transform doubles u.
    if (frame->textureTransformFlag || std::fabs(u - 1.0f) > 0.0001f || std::fabs(v - 1.0f) > 0.0001f) {
        MAT4F transform = frame->textureTransform;
        transform.m[0][0] *= u;
        transform.m[1][1] *= v;
        D3D11Gfx_StateTextureTransformSet(1, &transform);
        // Marks the transform state so the 2D path sends its own texture transform again.
        TransformStateGet().textureTransformSynced = 0;
    } else {
        D3D11Gfx_StateTextureTransformSet(0, nullptr);
    }

    ID3D11ShaderResourceView* views[kShaderTextureSlots] = {};
    views[0] = TextureSlot(diffuse, 0);
    // Slots 0 and 2 never stay empty: a missing or viewless texture gets the placeholder. Slot 1
    // may stay null.
    if (!views[0]) views[0] = PlaceholderView(0);
    if (baseMaterial && baseMaterial->normalMapCount > 0)
        views[1] = TextureSlot(ModelTexture(mesh, baseMaterial->normalMaps[0]), 1);
    views[2] = m.specularMapCount > 0 ? TextureSlot(ModelTexture(mesh, m.specularMaps[0]), 2) : nullptr;
    if (!views[2]) views[2] = PlaceholderView(0);
    const int type = baseMaterial ? baseMaterial->type : 0;
    // Material types 1 and 2 add the gradations (slots 3 and 4), a sphere map (5) and the
    // brightness volume (6).
    if (type == 1 || type == 2) {
        // Without its own diffuse gradation, type 1 takes the module's default and type 2 the
        // placeholder.
        views[3] = m.diffuseGradTexture >= 0 ? TextureSlot(ModelTexture(mesh, m.diffuseGradTexture), 3)
                   : type == 1               ? ToonDefaultView(m.diffuseGradTexture)
                                             : PlaceholderView(0);
        views[4] = m.specularGradTexture >= 0 ? TextureSlot(ModelTexture(mesh, m.specularGradTexture), 4)
                                              : ToonDefaultView(m.specularGradTexture);
        // The module's gradations are read at their very ends: a sampler left wrapping by an
        // earlier draw would fetch the opposite end.
        if (m.diffuseGradTexture < 0) SamplerSet(3, kAddressClamp, kAddressClamp, kAddressClamp, kFilterLinear);
        if (m.specularGradTexture < 0) SamplerSet(4, kAddressClamp, kAddressClamp, kAddressClamp, kFilterLinear);
        if (m.sphereMapTexture >= 0) {
            const MODEL_TEXTURE* sphere = ModelTexture(mesh, m.sphereMapTexture);
            // A sphere texture with no image gets the placeholder with `black` set, unless its
            // blend type is 2.
            views[5] = sphere && sphere->baseData && !sphere->baseData->hasImage
                           ? PlaceholderView(m.sphereMapBlendType == 2 ? 0 : 1)
                           : TextureSlot(sphere, 5);
        }
        D3D11GfxState& g = D3D11GfxStateGet();
        // Created on first need, then kept in the graphics state for later draws.
        if (!g.maxBrightnessVolumeView) D3D11Gfx_MaxBrightnessVolumeCreate();
        views[6] = g.maxBrightnessVolumeView;
        SamplerSet(6, kAddressClamp, kAddressClamp, kAddressClamp, kFilterLinear);
    }
    if (m.diffuseTextureCount >= 2) views[7] = TextureSlot(ModelTexture(mesh, m.diffuseTextures[1]), 7);
    const SHADOWMAP_USE_STATE& shadow = ShadowMapUseStateGet();
    // Shadow maps fill slots from 8 on. Empty use slots, and maps without a view, leave their slot
    // null.
    for (int i = 0; i < kShadowMapUseSlots; ++i) {
        const SHADOWMAP_RECORD* map = shadow.slots[i] ? ShadowMapRecordGet(shadow.slots[i], 1) : nullptr;
        const D3D11ShadowMapObjects* objects = map ? D3D11Gfx_ShadowMapObjectsGet(map) : nullptr;
        if (!objects || !objects->view) continue;
        views[8 + i] = objects->view;
        SamplerSet(8 + i, kAddressClamp, kAddressClamp, kAddressClamp, kFilterLinear);
    }
    // With user shaders the front end's textures overwrite the mesh's in their slots. Otherwise
    // exactly 11 slots are bound.
    const int count = MV1_ModuleStateGet().useUserShader ? UserTexturesPut(views) : kTextureSlots;
    D3D11Gfx_StateShaderResourcesSet(0, count, views);
}

int MV1_D3D11_ShaderSetup(MODEL_MESH* mesh, int kind, int outline) {
    // Returns 0 when the model shader code cannot be opened, and the caller then skips the list.
    if (!D3D11Gfx_ModelShaderCodeOpen()) return 0;
    const D3D11ShaderCode* code = D3D11Gfx_ModelShaderCodeGet();
    const MODEL_MODEL_MATERIAL& m = *mesh->material;
    const MODEL_MATERIAL* baseMaterial = m.baseData;
    const D3D11LightingState& lighting = D3D11LightingStateGet();
    MV1_D3D11_SHADER_KEYS keys{};
    keys.outline = outline;
    keys.shadowDraw = ShadowDrawing() ? 1 : 0;
    keys.lighting = lighting.lightingEnable;
    // Processor-skinned lists reach the device already in world space, so they take rigid (kind 0)
    // shaders and layout.
    keys.kind = kind == kModelTriangleListSkinFree ? 0 : kind;
    // The alpha key is 1 only for an alpha test whose function is not GREATER.
    keys.alpha = m.alphaTestEnable && m.alphaFunc != D3D11_COMPARISON_GREATER ? 1 : 0;
    if (m.alphaTestEnable) D3D11Gfx_StateAlphaTestFuncSet(m.alphaFunc);
    // The reference is -1 when the alpha test is off.
    D3D11Gfx_StateAlphaTestRefSet(m.alphaTestEnable ? m.alphaRef : -1);
    keys.shadow = ShadowMapUseStateGet().count > 0 ? 1 : 0;
    // A fog mode outside 0 to 3 counts as no fog.
    keys.fog = lighting.fogEnable && lighting.fogMode >= 0 && lighting.fogMode <= 3 ? lighting.fogMode : 0;
    keys.bump = baseMaterial && baseMaterial->normalMapCount > 0 ? 1 : 0;
    keys.type = baseMaterial ? baseMaterial->type : 0;
    // multi is 0 with fewer than two diffuse textures, else the second texture's blend type plus
    // 1.
    keys.multi = m.diffuseTextureCount < 2 ? 0 : m.diffuseTextureBlendType[1] + 1;
    keys.toonP = m.diffuseGradBlendType == 2 ? 1 : 0;
    keys.toonQ = m.specularGradBlendType == 1 ? 1 : 0;
    // Without a sphere map the key is 0. Blend type 1 gives 2, blend type 2 gives 1, and any other
    // blend type gives 0.
    keys.sphere = m.sphereMapTexture < 0 ? 0 : m.sphereMapBlendType == 1 ? 2 : m.sphereMapBlendType == 2 ? 1 : 0;
    int enabled = 0;
    for (int i = 0; i < kD3D11LightMax; ++i) {
        enabled += lighting.lightEnable[i] ? 1 : 0;
        const int type = lighting.lights[i].type;
        // Only the first three lights record a type. Disabled lights and types outside 1 to 3
        // count as 0.
        if (i < 3) keys.lightTypes[i] = lighting.lightEnable[i] && type >= 1 && type <= 3 ? type : 0;
    }
    keys.lights = enabled;
    // Per-pixel lighting is wanted with more than three lights (the per-vertex key holds only
    // three types), or when the graphics state's shader-path flag is set.
    keys.perPixelWanted = enabled > 3 || D3D11GfxStateGet().shaderPath ? 1 : 0;
    const MV1_D3D11_SHADER_CHOICE choice = MV1_D3D11_ShaderChoose(keys, code);

    // The front end's user shaders, where it has them, stand for the model's own unless one fails;
    // a stage without one takes the model's own, never what an earlier draw left bound.
    bool ownVertex = true, ownPixel = true, userGeometry = false;
    if (MV1_ModuleStateGet().useUserShader) {
        const SHADER_BIND_STATE& binds = ShaderBindStateGet();
        // Each bound user shader is set first. If any of them fails, the model's own shaders
        // replace every stage, including user ones that were just set.
        const bool vertexFailed = binds.vertexShader > 0 && D3D11Gfx_StateUserVertexShaderSet(binds.vertexShader) < 0;
        const bool geometryFailed =
            binds.geometryShader > 0 && D3D11Gfx_StateUserGeometryShaderSet(binds.geometryShader) < 0;
        const bool pixelFailed = binds.pixelShader > 0 && D3D11Gfx_StateUserPixelShaderSet(binds.pixelShader) < 0;
        if (!vertexFailed && !geometryFailed && !pixelFailed) {
            ownVertex = binds.vertexShader <= 0;
            ownPixel = binds.pixelShader <= 0;
            userGeometry = binds.geometryShader > 0;
        }
    }
    if (!ModelShadersBind(choice, code, ownVertex, ownPixel, userGeometry)) return 0;
    // The input layout for this bump and kind pair is created on demand. A failure skips the list.
    if (Graphics_D3D11_InputLayout_Model_Create(keys.bump, keys.kind) < 0) return 0;
    D3D11Gfx_StateInputLayoutSet(D3D11ModelInputLayoutsGet().layout[keys.kind][keys.bump]);
    return 1;
}

void MV1_D3D11_WorldMatrixSet(const MAT3X4& matrix, int doubleShadow) {
    bool viewFolded = false;
    const MAT3X4F rows = ShaderMatrix(matrix, doubleShadow, &viewFolded);
    // Writes into the base constants' memory and only marks them dirty. The upload happens at the
    // next IndexedDraw.
    D3D11ConstantBuffer* base = D3D11StandardConstantsGet().baseVS;
    // Row r of the compact matrix is row r the shaders read.
    std::memcpy(static_cast<uint8_t*>(base->data) + kModelWorldRows, &rows, sizeof rows);
    base->dirty = 1;
}

void MV1_D3D11_SkinMatricesSet(const MODEL_FRAME* frame, const MODEL_TRIANGLE_LIST* list, int doubleShadow) {
    // At most 54 bones are sent. Bones without a matrix slot keep their earlier constants.
    const int count = std::min(list->boneCount, kLocalMatrices);
    // Shared across all bones, so folding the view sets the identity view only once.
    bool viewFolded = false;
    for (int b = 0; b < count; ++b)
        if (const MAT3X4* bone = MV1_D3D11_BoneMatrixGet(frame, list, b))
            LocalMatrixPut(b, ShaderMatrix(*bone, doubleShadow, &viewFolded));
    D3D11StandardConstantsGet().localVS->dirty = 1;
}

void MV1_D3D11_MeshRender(MODEL_MESH* mesh, int listIndex) {
    if (!D3D11Api_DeviceExists()) return;
    MODEL_REC* model = MeshModel(mesh);
    if (!model || !model->base || !mesh->material) return;
    D3D11Gfx_StatePrimitiveTopologySet(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    if (!MV1_D3D11_MeshMaterialStateSet(mesh)) return;
    MV1_D3D11_MeshTexturesSet(mesh);
    MODEL_BASE_MESH& baseMesh = *mesh->baseData;
    // Clears every list's built mark, so each processor-skinned list is rebuilt once for this mesh
    // draw.
    for (int i = 0; i < baseMesh.triangleListCount; ++i) baseMesh.triangleLists[i].builtThisDraw = 0;
    // A negative list index draws every list. Otherwise only that list is drawn, and an index past
    // the end draws none.
    const int first = listIndex < 0 ? 0 : listIndex;
    const int last = listIndex < 0 ? baseMesh.triangleListCount : std::min(listIndex + 1, baseMesh.triangleListCount);
    const auto entryOf = [&](int i) { return mesh->triangleListEntries ? &mesh->triangleListEntries[i] : nullptr; };
    if (!model->mainPassOff)
        for (int i = first; i < last; ++i) {
            MODEL_TRIANGLE_LIST& list = baseMesh.triangleLists[i];
            // A list without a set, or whose shaders fail, is skipped, and the remaining lists
            // still draw.
            if (!list.vertexBufferSet || !MV1_D3D11_ShaderSetup(mesh, ShaderKind(model->base, list), 0)) continue;
            ListDraw(mesh, list, entryOf(i), list.indexCount, list.firstIndex);
        }

    const MODEL_MATERIAL* baseMaterial = mesh->material->baseData;
    const int type = baseMaterial ? baseMaterial->type : 0;
    const MODEL_MODEL_MATERIAL& m = *mesh->material;
    const int outlineOff = MV1_ModuleStateGet().useUserShader ? model->outlineOffUserShader : model->outlineOff;
    // Outlines are drawn only for material types 1 and 2, outside shadow passes, when not switched
    // off for the current shader mode, and when either width exceeds 1e-6.
    if (outlineOff || (type != 1 && type != 2) || ShadowDrawing() ||
        (m.outlineWidth <= 1e-6f && m.outlineDotWidth <= 1e-6f))
        return;
    MV1_D3D11_OutlineStateSet(mesh, OutlineWidthGet(mesh));
    // The outline pass binds only the placeholder, in slot 0.
    ID3D11ShaderResourceView* white = PlaceholderView(0);
    D3D11Gfx_StateShaderResourcesSet(0, 1, &white);
    for (int i = first; i < last; ++i) {
        MODEL_TRIANGLE_LIST& list = baseMesh.triangleLists[i];
        if (list.outlineIndexCount == 0 || !list.vertexBufferSet) continue;
        if (!MV1_D3D11_ShaderSetup(mesh, ShaderKind(model->base, list), 1)) continue;
        ListDraw(mesh, list, entryOf(i), list.outlineIndexCount, list.firstOutlineIndex);
    }
}

// The view of the graph's first texture, or null when no texture is found.
ID3D11ShaderResourceView* MV1_D3D11_GraphTextureGet(HANDLE_ID graph) {
    const D3D11GraphTexture* texture = D3D11Gfx_GraphFirstTextureGet(GraphRecordGet(graph, 1));
    return texture ? texture->view : nullptr;
}

ID3D11ShaderResourceView* MV1_D3D11_TexNoneTextureGet(int black) {
    // On a miss, the module's placeholder images are made and then looked up once more.
    const HANDLE_ID& handle = MV1_ModuleStateGet().texNone[black ? 1 : 0];
    ID3D11ShaderResourceView* view = MV1_D3D11_GraphTextureGet(handle);
    if (view) return view;
    MV1_TexNoneImagesCreate();
    return MV1_D3D11_GraphTextureGet(handle);
}

// Precedence: the user graph, then the replacement graph, then the base's alpha graph if it is
// positive, else its plain graph.
ID3D11ShaderResourceView* MV1_D3D11_MeshTextureGet(const MODEL_TEXTURE* texture) {
    if (texture->useUserGraph) return MV1_D3D11_GraphTextureGet(texture->userGraph);
    if (texture->useReplacementGraph) return MV1_D3D11_GraphTextureGet(texture->replacementGraph);
    const MODEL_BASE_TEXTURE* base = texture->baseData;
    if (!base) return nullptr;
    return MV1_D3D11_GraphTextureGet(base->alphaGraph > 0 ? base->alphaGraph : base->graph);
}

// Built once on first call: the table the model module calls this back end through.
// BasePrepareRelease does nothing here and returns 0.
const MODEL_BACKEND& MV1_D3D11_BackEndGet() {
    static const MODEL_BACKEND backend = [] {
        MODEL_BACKEND b;
        b.DrawBegin = &MV1_D3D11_DrawBegin;
        b.MeshDraw = &MV1_D3D11_MeshRender;
        b.DrawEnd = &MV1_D3D11_DrawEnd;
        b.ModelPrepare = &MV1_D3D11_ModelPrepare;
        b.BaseBuffersCreate = &MV1_D3D11_BaseBuffersCreate;
        b.ModelBuffersCreate = &MV1_D3D11_ModelBuffersCreate;
        b.BasePrepareRelease = [](MODEL_BASE_REC*) { return 0; };
        b.BaseRelease = &MV1_D3D11_BaseRelease;
        b.BaseBuffersRelease = &MV1_D3D11_BaseBuffersRelease;
        b.ModelBuffersRelease = &MV1_D3D11_ModelBuffersRelease;
        b.Terminate = &MV1_D3D11_Terminate;
        return b;
    }();
    return backend;
}

}  // namespace MxLib
