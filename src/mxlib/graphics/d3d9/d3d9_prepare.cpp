// The draw preparation.
#include "mxlib/graphics/d3d9/d3d9_prepare.h"

#include <cstring>

#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/light.h"
#include "mxlib/graphics/shader_handle.h"
#include "mxlib/graphics/shadow_map.h"
#include "mxlib/graphics/transform_state.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_constants.h"
#include "mxlib/graphics/d3d9/d3d9_device.h"
#include "mxlib/graphics/d3d9/d3d9_graph.h"
#include "mxlib/graphics/d3d9/d3d9_shader.h"
#include "mxlib/graphics/d3d9/d3d9_shadow.h"
#include "mxlib/graphics/d3d9/d3d9_state.h"

namespace MxLib {

namespace {

// True only when all three brightness components are 255.
bool BrightnessIsWhite(const DRAW_SETTINGS& settings) {
    return settings.brightR == 255 && settings.brightG == 255 && settings.brightB == 255;
}

}  // namespace

// A prepare is needed when the front end's settings changed, the device state changed, or the
// flags differ from the last prepare. Two draws with the same flags and nothing changed skip it.
bool D3D9Gfx_DrawPrepareNeeded(uint32_t flags) {
    const D3D9DeviceState& s = D3D9DeviceStateGet();
    return DrawSettingsGet().stateChanged || s.changed || uint32_t(s.lastPrepareFlags) != flags;
}

// Both change flags are cleared first, so a step below that sets `s.changed` again (the cull or
// texture-transform reset) makes the next DrawPrepareNeeded true once more.
void D3D9Gfx_DrawPrepare(uint32_t flags) {
    D3D9DeviceState& s = D3D9DeviceStateGet();
    DRAW_SETTINGS& settings = DrawSettingsGet();
    s.changed = 0;
    settings.stateChanged = 0;
    const bool shadersUsable = GraphicsStateGet().shadersUsable != 0;
    // Unless shaders are kept, shaders are reset and the cached index and stream buffers are
    // forgotten, so the next draw binds its own.
    if (!(flags & kD3D9DrawKeepShaders)) {
        D3D9Gfx_StateVertexShaderReset(1);
        D3D9Gfx_StatePixelShaderReset(1);
        s.indexBuffer = nullptr;
        s.streamBuffer = nullptr;
    }
    // Lit draws take the front end's lights (sent again when its list changed) and material; a
    // material source of 0 has the vertex colour stand for that material colour.
    const LIGHT_STATE& lights = LightStateGet();
    if ((flags & kD3D9DrawLighting) && !lights.lightingDisabled) {
        if (lights.lightsChanged || lights.resendAll) LightsRefresh();
        if (!s.lighting) D3D9Gfx_StateLightingSet(1);
        if (settings.materialChanged) {
            settings.materialChanged = 0;
            static_assert(sizeof(D3DMATERIAL9) == sizeof(MATERIAL_PARAMS), "the front end's material as the device's");
            D3DMATERIAL9 material;
            std::memcpy(&material, &settings.material, sizeof material);
            D3D9Gfx_StateMaterialSet(material);
        }
        // A source of 0 in the settings becomes device source 1 (vertex colour); any other value
        // becomes 0 (material).
        const int diffuseSource = settings.diffuseMaterialSource == 0 ? 1 : 0;
        const int specularSource = settings.specularMaterialSource == 0 ? 1 : 0;
        if (s.diffuseSource != diffuseSource) D3D9Gfx_StateDiffuseSourceSet(diffuseSource);
        if (s.specularSource != specularSource) D3D9Gfx_StateSpecularSourceSet(specularSource);
    } else if (s.lighting) {
        D3D9Gfx_StateLightingSet(0);
    }
    const bool specular = (flags & kD3D9DrawSpecular) != 0;
    D3D9Gfx_StateSpecularEnableSet(specular ? 1 : 0);

    const bool depth3D = (flags & kD3D9Draw3DDepth) != 0;
    // Each depth row holds enable, write, compare function and bias, in that order, for 3D or 2D
    // draws.
    const int32_t* depth = depth3D ? settings.depth3D : settings.depth2D;
    if (depth[0]) {
        D3D9Gfx_StateZEnableSet(1);
        D3D9Gfx_StateZWriteEnableSet(depth[1]);
        D3D9Gfx_StateZFuncSet(depth[2]);
        D3D9Gfx_StateDepthBiasSet(depth[3]);
    } else {
        if (s.zEnable == 1) D3D9Gfx_StateZEnableSet(0);
        // With depth off, z writing is switched off only for 2D draws; a 3D draw keeps its current
        // z-write state.
        if (!depth3D && s.zWrite) D3D9Gfx_StateZWriteEnableSet(0);
    }
    D3D9Gfx_StateFillModeSet(settings.fillMode);
    // Fog follows the settings, and only for draws whose flags ask for fog.
    D3D9Gfx_StateFogEnableSet((flags & kD3D9DrawFog) ? settings.fogEnable : 0);

    // Shaders are refused only for draws that have both 3D depth and specular. Whether a standard
    // pixel shader is bound must match this, and a mismatch re-applies the draw state.
    const bool shadersAllowed = !depth3D || !specular;
    if (flags & kD3D9DrawKeepBlend) {
        if (shadersUsable && shadersAllowed != (s.pixelShader && s.pixelShaderStandard))
            D3D9Gfx_DrawStateApply(nullptr, 0, 1, shadersAllowed ? 1 : 0);
    } else {
        // `alphaTestGraph` and `textureAlpha` are decided only for textured, transparent draws
        // whose graph has alpha or an alpha test.
        int alphaTestGraph = 0, textureAlpha = 0;
        if ((flags & kD3D9DrawTextured) && (flags & kD3D9DrawTransparent) &&
            (flags & (kD3D9DrawGraphAlpha | kD3D9DrawGraphAlphaTest))) {
            const int mode = settings.blendMode;
            // For example, blend mode 2 always takes texture alpha. So does mode 0 with draw mode
            // 1 when no whole-pixel alpha test was asked for. In other cases the two graph flags
            // decide.
            if ((mode != 0 && mode != 8) || (!(flags & kD3D9DrawWholePixelAlphaTest) && settings.drawMode == 1)) {
                textureAlpha = 1;
            } else {
                alphaTestGraph = (flags & kD3D9DrawGraphAlphaTest) ? 1 : 0;
                textureAlpha = (flags & kD3D9DrawGraphAlpha) ? 1 : 0;
            }
        }
        const bool white = BrightnessIsWhite(settings);
        // Kept so that D3D9Gfx_DiffuseColorRefresh can tell when the brightness crosses white.
        s.preparedWhite = white ? 1 : 0;
        // Glyphs always take the draw colour.
        D3D9Gfx_DrawSettingDiffuseColorUseSet(((flags & kD3D9DrawDiffuseColour) || !white || TextDrawingFlag) ? 1 : 0);
        // The draw colour's alpha is used when the draw asks for it or any blend mode other than 0
        // is set.
        D3D9Gfx_DrawSettingDiffuseAlphaUseSet(((flags & kD3D9DrawDiffuseAlpha) || settings.blendMode != 0) ? 1 : 0);
        D3D9Gfx_DrawSettingTextureColorIgnoreSet(settings.textureColorIgnore);
        D3D9Gfx_DrawSettingAlphaKeepSet(settings.keepDestAlpha);
        // No custom blend: custom enable 0 and six zero values.
        const int none[6] = {};
        D3D9Gfx_DrawSettingBlendModeSet(settings.blendMode, 0, none, alphaTestGraph, textureAlpha);
        D3D9Gfx_DrawSettingAlphaTestSet(settings.alphaTestMode, settings.alphaTestRef);
        const bool choiceStale = shadersUsable && shadersAllowed != (s.pixelShader && s.pixelShaderStandard);
        if (s.blendChanged || s.textureChanged || choiceStale) {
            // A stale shader choice is forced through as a blend change, so the apply rebuilds the
            // blend with the new choice.
            if (choiceStale) s.blendChanged = 1;
            D3D9Gfx_DrawStateApply(nullptr, 0, 1, shadersAllowed ? 1 : 0);
        }
    }
    D3D9Gfx_StateShadeModeSet((flags & kD3D9DrawGouraud) ? D3DSHADE_GOURAUD : D3DSHADE_FLAT);
    // Draw modes outside 0..2 are not sent to the device.
    if (settings.drawMode >= 0 && settings.drawMode <= 2) D3D9Gfx_StateDrawModeSet(settings.drawMode);
    D3D9Gfx_StateMaxAnisotropySet(settings.maxAnisotropy, -1);
    if (flags & kD3D9DrawCullFromSettings) {
        D3D9Gfx_StateCullModeSet(settings.cullMode);
    } else if (s.cullMode != 0) {
        // Vertices already batched were made for the old cull mode, so they are drawn first.
        // During a forced refresh this flush is skipped.
        if (!s.force) D3D9Gfx_VertexBatchFlush(0);
        // Written to the device directly, with the cache updated by hand and the state marked
        // changed.
        D3D9Api_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        s.cullMode = 0;
        s.changed = 1;
    }
    // A texture transform the model part left on the device goes: the front end keeps none of
    // its own.
    TRANSFORM_STATE& transform = TransformStateGet();
    if (!transform.textureTransformSynced) {
        D3DMATRIX identity{};
        identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
        D3D9Gfx_StateTextureTransformSet(0, identity, -1);
        transform.textureTransformSynced = 1;
        s.changed = 1;
    }
    if (flags & kD3D9DrawAddressFromSettings) {
        // With settings, all eight samplers take their U and V address modes from the settings and
        // keep their cached W. Otherwise the first four are clamped.
        for (int i = 0; i < 8; ++i) {
            const D3D9SamplerCache& c = s.samplers[i];
            if (c.addressU != settings.textureAddressU[i] || c.addressV != settings.textureAddressV[i])
                D3D9Gfx_StateTextureAddressUVWSet(settings.textureAddressU[i], settings.textureAddressV[i], c.addressW,
                                                  i);
        }
    } else {
        for (int i = 0; i < 4; ++i) {
            const D3D9SamplerCache& c = s.samplers[i];
            if (c.addressU != D3DTADDRESS_CLAMP || c.addressV != D3DTADDRESS_CLAMP)
                D3D9Gfx_StateTextureAddressSet(D3DTADDRESS_CLAMP, i);
        }
    }
    // Stored so that D3D9Gfx_DrawPrepareNeeded can compare the next draw's flags.
    s.lastPrepareFlags = int(flags);
}

// Prepares a draw with the user's shaders and textures; the return value is the pixel shader set,
// or -1 for a declaration above 1.
int D3D9Gfx_ShaderDrawPrepare(uint32_t flags, int declaration, int twoD, int constantSet) {
    D3D9DeviceState& s = D3D9DeviceStateGet();
    const DRAW_SETTINGS& settings = DrawSettingsGet();
    if (s.drawTexture) D3D9Gfx_DrawSettingTextureSet(nullptr);
    // These bits are added to the caller's flags, so the prepare key of every shader draw includes
    // them.
    flags |= 0x7500u;
    if (D3D9Gfx_DrawPrepareNeeded(flags)) D3D9Gfx_DrawPrepare(flags);
    D3D9Gfx_ShaderConstantUseMaskApply(&D3D9ShaderConstantManagerGet(), constantSet ? 3 : 9);
    // The declaration and FVF are cleared and the state is marked changed, so the next draw sets
    // its own vertex format.
    D3D9Gfx_StateVertexDeclarationSet(nullptr);
    s.fvf = 0;
    s.changed = 1;

    D3D9BlendInfo record{};
    record.alphaTestEnable = 1;
    // Alpha testing is always on: an alpha test mode of -1 becomes GREATER with reference 0, so
    // only pixels with alpha above 0 pass.
    record.alphaFunc = settings.alphaTestMode == -1 ? D3DCMP_GREATER : settings.alphaTestMode;
    record.alphaRef = settings.alphaTestMode == -1 ? 0 : settings.alphaTestRef;
    record.textureFactor = 0xFFFFFFFFu;
    // A blend mode out of range falls back to row 0.
    const int mode = settings.blendMode >= 0 && settings.blendMode < kD3D9BlendModeCount ? settings.blendMode : 0;
    const D3D9BlendModeRow& row = D3D9BlendModeTable[mode];
    record.srcBlend = row.src, record.destBlend = row.dest, record.blendOp = row.op;
    record.srcBlendAlpha = row.srcAlpha, record.destBlendAlpha = row.destAlpha, record.blendOpAlpha = row.opAlpha;
    record.alphaBlendEnable = row.blend, record.separateAlphaEnable = row.separate;
    // Blend mode 3 becomes reverse subtraction of source alpha times source from destination, only
    // when the graphics state's `blendOp` is nonzero.
    if (mode == 3 && D3D9GfxStateGet().blendOp)
        record.srcBlend = D3DBLEND_SRCALPHA, record.destBlend = D3DBLEND_ONE, record.blendOp = D3DBLENDOP_REVSUBTRACT;
    const SHADER_BIND_STATE& binds = ShaderBindStateGet();
    // Each stage starts left alone with its own texcoord index. `stageCount` ends one past the
    // last stage that got a texture: textures in slots 0 and 2 give 3, with stage 1 left alone.
    for (int i = 0; i < kD3D9StageMax; ++i) {
        D3D9TextureStageInfo& stage = record.stages[i];
        stage = kD3D9StageLeftAlone;
        stage.texCoordIndex = i;
        // A graph gives the texture its first draw piece reads (a graph cut from a larger one may
        // start in a later texture), a shadow map the texture drawn into.
        const HANDLE_ID handle = i < kShaderTextureSlots ? binds.textures[i] : 0;
        const GRAPH_RECORD* graph = handle > 0 ? GraphRecordGet(handle, 0) : nullptr;
        // A handle is looked up as a shadow map only when it is no graph.
        SHADOWMAP_RECORD* map = handle > 0 && !graph ? ShadowMapRecordGet(handle, 0) : nullptr;
        if (graph && graph->orig && graph->orig->desc[kDescHardware] && graph->orig->pieceCount > 0) {
            const GRAPH_ORIG_PIECE* piece =
                graph->drawPieceCount > 0 ? GraphDrawPiecesGet(graph)[0].origPiece : &graph->orig->pieces[0];
            const D3D9GraphTexture* t = D3D9Gfx_PieceTextureGet(piece);
            stage.texture = t->texture ? static_cast<IDirect3DBaseTexture9*>(t->texture) : t->cube;
            record.stageCount = i + 1;
        } else if (map && D3D9Gfx_ShadowMapSurfacesOf(map)->texture) {
            stage.texture = D3D9Gfx_ShadowMapSurfacesOf(map)->texture;
            record.stageCount = i + 1;
        }
    }
    // Batched vertices and pending model draws are drawn before the state changes under them.
    // Afterwards the blend, texture and general change flags are set, so the next standard prepare
    // rebuilds everything.
    D3D9Gfx_VertexBatchFlush(0);
    D3D9Gfx_PendingModelDrawFlush();
    D3D9Gfx_DrawStateApply(&record, 1, 1, 1);
    s.blendChanged = s.textureChanged = s.changed = 1;
    D3D9Gfx_StateTexCoordIndexReset();

    // A negative declaration draws with the fixed vertex shader path and one of two FVFs, chosen
    // by `twoD`.
    if (declaration < 0) {
        D3D9Gfx_StateVertexShaderReset(1);
        D3D9Gfx_StateFvfSet(twoD ? 0x2C4 : 0x2D2);
    } else {
        // The user declarations follow the ten 2D types.
        if (declaration > 1) return -1;
        D3D9Gfx_StateVertexDeclarationSet(D3D9StandardShadersGet().declarations[10 + declaration]);
        D3D9Gfx_StateUserVertexShaderSet(binds.vertexShader);
    }
    return D3D9Gfx_StateUserPixelShaderSet(binds.pixelShader);
}

// Only a hardware graph with pieces gives a blend texture: the first piece's texture with its
// texture size, plus the type and values. A null graph or any other graph clears the blend graph
// to -1 and unsets the texture; both cases return 0.
int D3D9Gfx_BlendGraphSet(GRAPH_RECORD* graph, int type, const int values[2]) {
    if (!D3D9Api_DeviceExists()) return -1;
    const GRAPH_ORIG* orig = graph ? graph->orig : nullptr;
    if (orig && orig->desc[kDescHardware] && orig->pieceCount > 0) {
        const GRAPH_ORIG_PIECE& first = orig->pieces[0];
        D3D9Gfx_DrawSettingBlendTextureSet(D3D9Gfx_PieceDrawTextureGet(&first), first.textureWidth,
                                           first.textureHeight);
        D3D9Gfx_DrawSettingBlendParamSet(type, values);
        return 0;
    }
    DrawSettingsGet().blendGraph = -1;
    D3D9Gfx_DrawSettingBlendTextureSet(nullptr, 0, 0);
    return 0;
}

int D3D9Gfx_DiffuseColorRefresh() {
    const DRAW_SETTINGS& settings = DrawSettingsGet();
    // Alpha is 255 under blend mode 0, else the low byte of `blendParam`. Blend mode 1 with param
    // 0x180 and brightness 255, 128, 0 gives diffuse 0x80FF8000.
    const uint32_t alpha = settings.blendMode == 0 ? 255u : uint32_t(settings.blendParam & 0xFF);
    D3D9DeviceState& s = D3D9DeviceStateGet();
    s.batch.diffuse = alpha << 24 | uint32_t(settings.brightR) << 16 | uint32_t(settings.brightG) << 8 | settings.brightB;
    // Whether the texture colour is multiplied by the draw colour follows the brightness: a
    // change across white is a change the next draw must be prepared for.
    if ((BrightnessIsWhite(settings) ? 1 : 0) != s.preparedWhite) s.changed = 1;
    return 0;
}

// Reapplies every cached device state, then sends the cached blend mode again and runs a full
// prepare with no flags. `force` is set only for this span, so the prepare's cull change skips its
// batch flush.
int D3D9Gfx_DeviceStateRefresh() {
    if (!D3D9Api_DeviceExists()) return -1;
    D3D9Gfx_StateReapplyAll();
    D3D9DeviceState& s = D3D9DeviceStateGet();
    s.force = 1;
    D3D9Gfx_DrawSettingBlendModeSet(s.blendMode, s.customEnable, s.custom, s.alphaTestGraph, s.textureAlpha);
    D3D9Gfx_DrawPrepare(0);
    s.force = 0;
    return 0;
}

}  // namespace MxLib
