// Draw preparation and the standard shader set-up.
#include "mxlib/graphics/d3d11/d3d11_prepare.h"

#include <cstring>

#include "mxlib/graphics/d3d11/d3d11_batch.h"
#include "mxlib/graphics/d3d11/d3d11_blend.h"
#include "mxlib/graphics/d3d11/d3d11_constants.h"
#include "mxlib/graphics/d3d11/d3d11_light.h"
#include "mxlib/graphics/d3d11/d3d11_shader.h"
#include "mxlib/graphics/d3d11/d3d11_shadow.h"
#include "mxlib/graphics/d3d11/d3d11_state.h"
#include "mxlib/graphics/d3d11/d3d11_texture.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/light.h"
#include "mxlib/graphics/transform_state.h"

namespace MxLib {

namespace {

// The one preparation record of the back end. Each setter below compares its arguments with it to
// skip repeats. D3D11Gfx_StandardDrawSetup and D3D11Gfx_DrawPrepare read it, and
// D3D11DrawPrepStateGet hands the same object to the 3D shader choice.
D3D11DrawPrepState g_prep{};

// Pending draws are flushed before any setting changes, so that vertices already queued are drawn
// under the state they were queued with and not under the new one.
void Flush() {
    D3D11Gfx_PendingDrawsFlush();
}

// Raises both flags. shaderStale makes D3D11Gfx_DrawPrepare run the standard set-up again, and the
// device's prepStale makes D3D11Gfx_DrawPrepareNeeded report true for the next draw.
void Stale() {
    g_prep.shaderStale = 1;
    D3D11DeviceStateGet().prepStale = 1;
}

// Words of the base pixel constants the standard shaders read.
void BasePixelWordsWrite(int offset, const void* value, size_t bytes) {
    // Offsets are in bytes. When the base pixel buffer does not exist the write is skipped, but
    // the caller still records its flag in g_prep.
    D3D11ConstantBuffer* buffer = D3D11StandardConstantsGet().basePS;
    if (!buffer) return;
    std::memcpy(static_cast<uint8_t*>(buffer->data) + offset, value, bytes);
    // The dirty mark is raised only when bytes were written.
    buffer->dirty = 1;
}

}  // namespace

D3D11DrawPrepState& D3D11DrawPrepStateGet() {
    return g_prep;
}

// Returns -1 without a device and 0 otherwise. An unchanged texture and view pair is skipped
// unless the device's force flag is set, which D3D11Gfx_DrawSettingsReapply does. setupNeeded
// makes the next preparation rebind the views even when the shader choice stays the same.
int D3D11Gfx_DrawSettingTextureSet(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view) {
    if (!D3D11Api_DeviceExists()) return -1;
    if (!D3D11DeviceStateGet().force && g_prep.texture == texture && g_prep.textureView == view) return 0;
    Flush();
    // Only a texture appearing or going changes the shader's table.
    if ((g_prep.texture != nullptr) != (texture != nullptr)) g_prep.shaderStale = 1;
    g_prep.setupNeeded = 1;
    g_prep.texture = texture;
    g_prep.textureView = view;
    D3D11DeviceStateGet().prepStale = 1;
    return 0;
}

int D3D11Gfx_DrawSettingBlendTextureSet(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view, int width,
                                        int height) {
    if (!D3D11Api_DeviceExists()) return -1;
    if (!D3D11DeviceStateGet().force && g_prep.blendTexture == texture && g_prep.blendTextureView == view) return 0;
    Flush();
    if ((g_prep.blendTexture != nullptr) != (texture != nullptr)) g_prep.shaderStale = 1;
    g_prep.setupNeeded = 1;
    g_prep.blendTexture = texture;
    g_prep.blendTextureView = view;
    // Size and reciprocal are kept only when a texture is given; for example, a width of 256
    // stores 256.0 and 0.00390625. Clearing the texture leaves the old values in place.
    if (texture) {
        g_prep.blendTextureSize[0] = float(width), g_prep.blendTextureSize[1] = float(height);
        g_prep.blendTextureInverse[0] = 1.0f / float(width), g_prep.blendTextureInverse[1] = 1.0f / float(height);
    }
    D3D11DeviceStateGet().prepStale = 1;
    return 0;
}

// Type 0 compares one parameter, type 1 compares two (border parameter and range), and type 2 has
// none. params must hold at least that many values. Any other type skips the comparison and the
// flush and only records the type. Every path that gets past its check marks both stale flags.
int D3D11Gfx_DrawSettingBlendParamSet(int type, const int* params) {
    if (!D3D11Api_DeviceExists()) return -1;
    const bool force = D3D11DeviceStateGet().force != 0;
    if (type == 0) {
        if (!force && g_prep.blendType == 0 && g_prep.blendParam0 == params[0]) return 0;
        Flush();
        g_prep.blendParam0 = params[0];
    } else if (type == 1) {
        if (!force && g_prep.blendType == 1 && g_prep.blendBorderParam == params[0] &&
            g_prep.blendBorderRange == params[1])
            return 0;
        Flush();
        g_prep.blendBorderParam = params[0];
        g_prep.blendBorderRange = params[1];
    } else if (type == 2) {
        if (!force && g_prep.blendType == 2) return 0;
        Flush();
    }
    // The type is written after the parameters, so a type 1 setting reaches
    // D3D11Gfx_StandardDrawSetup with its border parameter and range already in place.
    g_prep.blendType = type;
    Stale();
    return 0;
}

int D3D11Gfx_DrawSettingAlphaTestSet(int mode, int ref) {
    if (!D3D11Api_DeviceExists()) return -1;
    // A change of either mode or reference counts, so a new reference alone also re-chooses the
    // shader.
    if (!D3D11DeviceStateGet().force && g_prep.alphaTestMode == mode && g_prep.alphaTestRef == ref) return 0;
    Flush();
    g_prep.alphaTestMode = mode;
    g_prep.alphaTestRef = ref;
    Stale();
    return 0;
}

int D3D11Gfx_DrawSettingBlendModeSet(int mode, const int user[7], int alphaTest, int alpha) {
    if (!D3D11Api_DeviceExists()) return -1;
    // The seven user values are compared as raw bytes together with the mode and both texture
    // alpha flags. A change in any one of them flushes and re-chooses.
    if (!D3D11DeviceStateGet().force && g_prep.blendMode == mode &&
        std::memcmp(g_prep.blendUser, user, sizeof(g_prep.blendUser)) == 0 && g_prep.textureAlphaTest == alphaTest &&
        g_prep.textureAlpha == alpha)
        return 0;
    Flush();
    g_prep.blendMode = mode;
    std::memcpy(g_prep.blendUser, user, sizeof(g_prep.blendUser));
    g_prep.textureAlphaTest = alphaTest;
    g_prep.textureAlpha = alpha;
    Stale();
    return 0;
}

int D3D11Gfx_DrawSettingAlphaKeepSet(int flag) {
    if (!D3D11Api_DeviceExists()) return -1;
    if (!D3D11DeviceStateGet().force && g_prep.keepAlpha == flag) return 0;
    Flush();
    g_prep.keepAlpha = flag;
    Stale();
    return 0;
}

int D3D11Gfx_DrawSettingTextureColorIgnoreSet(int flag) {
    if (!D3D11Api_DeviceExists()) return -1;
    // The same 0 or 1 value goes into three consecutive floats at bytes 48 to 59 of the base pixel
    // constants. Only shaderStale is raised here, but D3D11Gfx_DrawPrepareNeeded checks it too, so
    // the next draw still prepares.
    if (!D3D11DeviceStateGet().force && g_prep.colourIgnore == flag) return 0;
    Flush();
    g_prep.colourIgnore = flag;
    const float value = flag ? 1.0f : 0.0f;
    const float words[3] = {value, value, value};
    BasePixelWordsWrite(48, words, sizeof words);
    g_prep.shaderStale = 1;
    return 0;
}

int D3D11Gfx_DrawSettingTextureAlphaIgnoreSet(int flag) {
    if (!D3D11Api_DeviceExists()) return -1;
    if (!D3D11DeviceStateGet().force && g_prep.alphaIgnore == flag) return 0;
    Flush();
    g_prep.alphaIgnore = flag;
    const float value = flag ? 1.0f : 0.0f;
    // One float at byte 60, just after the three colour-ignore words.
    BasePixelWordsWrite(60, &value, sizeof value);
    g_prep.shaderStale = 1;
    return 0;
}

int D3D11Gfx_DrawSettingPixelIntFlagSet(int flag) {
    if (!D3D11Api_DeviceExists()) return -1;
    if (!D3D11DeviceStateGet().force && g_prep.pixelInt == flag) return 0;
    Flush();
    g_prep.pixelInt = flag;
    const int32_t value = flag ? 1 : 0;
    // A 32-bit integer at byte 36, written as 0 or 1 whatever non-zero value flag holds.
    BasePixelWordsWrite(36, &value, sizeof value);
    g_prep.shaderStale = 1;
    return 0;
}

int D3D11Gfx_DrawBlendGraphSet(GRAPH_RECORD* graph, int type, const int* params) {
    if (!D3D11Api_DeviceExists()) return -1;
    const GRAPH_ORIG* orig = graph ? graph->orig : nullptr;
    // Only a hardware graph with at least one piece is used. Its first piece's texture and texture
    // size become the blend texture, and then the type and parameters are set.
    if (orig && orig->desc[kDescHardware] && orig->pieceCount > 0) {
        const GRAPH_ORIG_PIECE& first = orig->pieces[0];
        const D3D11GraphTexture* t = D3D11Gfx_PieceTextureGet(&first);
        D3D11Gfx_DrawSettingBlendTextureSet(t->texture, t->view, first.textureWidth, first.textureHeight);
        D3D11Gfx_DrawSettingBlendParamSet(type, params);
        return 0;
    }
    // Any other case clears the front end's blend graph and drops the blend texture. Under force
    // the flush is skipped but the flags are still raised. shaderStale is raised only when a blend
    // texture was actually present.
    DrawSettingsGet().blendGraph = -1;
    const bool force = D3D11DeviceStateGet().force != 0;
    if (g_prep.blendTexture || force) {
        if (!force) Flush();
        g_prep.setupNeeded = 1;
        D3D11DeviceStateGet().prepStale = 1;
        if (g_prep.blendTexture) g_prep.shaderStale = 1;
        g_prep.blendTexture = nullptr;
        g_prep.blendTextureView = nullptr;
    }
    return 0;
}

int D3D11Gfx_StandardDrawSetup() {
    if (!D3D11Api_DeviceExists()) return -1;
    D3D11DeviceState& state = D3D11DeviceStateGet();
    // Both flags are cleared before the choice, while prepStale is raised. As a result, a set-up
    // run from inside D3D11Gfx_DrawPrepare leaves the next draw needing preparation again.
    g_prep.shaderStale = 0;
    g_prep.setupNeeded = 0;
    state.prepStale = 1;
    D3D11StandardChoiceInput in{};
    in.blendMode = g_prep.blendMode;
    in.targetHasAlpha = DrawSettingsGet().drawTargetAlpha;
    in.textured = g_prep.texture != nullptr;
    // Without a blend texture the chooser gets -1 rather than the stored type. With type 1, the
    // border parameter travels as the first parameter and the range as the second.
    in.blendTexture = g_prep.blendTexture ? g_prep.blendType : -1;
    in.textureAlpha = g_prep.textureAlpha;
    in.textureAlphaTest = g_prep.textureAlphaTest;
    in.depthTest = state.depth.DepthEnable;
    in.colourIgnore = g_prep.colourIgnore;
    in.alphaTestMode = g_prep.alphaTestMode;
    in.alphaTestRef = g_prep.alphaTestRef;
    in.blendParam0 = g_prep.blendType == 1 ? g_prep.blendBorderParam : g_prep.blendParam0;
    in.blendParam1 = g_prep.blendBorderRange;
    const D3D11StandardChoice choice = D3D11Gfx_StandardShaderChoose(in);
    D3D11VertexBatch& batch = D3D11VertexBatchGet();
    batch.textureKind = choice.textureKind;
    batch.suppress = choice.suppress;
    ID3D11ShaderResourceView* views[2] = {g_prep.textureView, g_prep.blendTextureView};
    // Binds the first textureKind entries of views from slot 0, so the blend view is bound only
    // when the choice asks for two.
    if (choice.textureKind > 0) D3D11Gfx_StateShaderResourcesSet(0, choice.textureKind, views);
    D3D11Gfx_ShadowMapViewsBind();
    D3D11Gfx_StateAlphaTestRefSet(choice.alphaRef);
    D3D11Gfx_StateAlphaTestFuncSet(choice.alphaFunc);
    if (choice.hasFactor) D3D11Gfx_StateFactorColorSet(choice.factor);
    D3D11Gfx_StateBlendModeSet(choice.mode, g_prep.blendUser, g_prep.keepAlpha);
    // The chosen table and index select the object through D3D11Gfx_StandardPixelShaderGet; a pair
    // outside its ranges gives null.
    D3D11Gfx_StatePixelShaderSet(D3D11Gfx_StandardPixelShaderGet(choice.table, choice.index), 1);
    return 0;
}

bool D3D11Gfx_DrawPrepareNeeded(uint32_t flags) {
    // Preparation is needed if the front end changed its settings, if either stale flag is up, or
    // if the flags differ from the previous preparation.
    return DrawSettingsGet().stateChanged || g_prep.shaderStale || D3D11DeviceStateGet().prepStale ||
           flags != g_prep.lastFlags;
}

void D3D11Gfx_DrawPrepare(uint32_t flags) {
    DRAW_SETTINGS& settings = DrawSettingsGet();
    D3D11DeviceState& state = D3D11DeviceStateGet();
    // Both flags are cleared first. Setters called further down may raise them again, and any flag
    // they raise is then left for the next check.
    state.prepStale = 0;
    settings.stateChanged = 0;

    const D3D11LightingState& lighting = D3D11LightingStateGet();
    LIGHT_STATE& lights = LightStateGet();
    // Lighting is on only when the draw asks for it and the front end has not disabled it. Changed
    // lights go through LightsRefresh; otherwise lighting is switched on only if it is off. Any
    // other case switches it off.
    if ((flags & kD3D11DrawLighting) && !lights.lightingDisabled) {
        if (lights.lightsChanged)
            LightsRefresh();
        else if (!lighting.lightingEnable)
            D3D11Gfx_StateLightingSet(1);
    } else if (lighting.lightingEnable) {
        D3D11Gfx_StateLightingSet(0);
    }
    if (settings.materialChanged) {
        settings.materialChanged = 0;
        static_assert(sizeof(D3D11Material) == sizeof(MATERIAL_PARAMS), "the front end's material as the state's");
        D3D11Material material;
        std::memcpy(&material, &settings.material, sizeof material);
        D3D11Gfx_StateMaterialSet(&material, settings.materialExtension);
    }
    // The state cache takes the front end's source values the other way round: a front-end value
    // of 0 becomes 1, and any other value becomes 0.
    const int diffuseSource = settings.diffuseMaterialSource == 0 ? 1 : 0;
    const int specularSource = settings.specularMaterialSource == 0 ? 1 : 0;
    if (lighting.diffuseSource != diffuseSource) D3D11Gfx_StateDiffuseSourceSet(diffuseSource);
    if (lighting.specularSource != specularSource) D3D11Gfx_StateSpecularSourceSet(specularSource);
    const int specular = (flags & kD3D11DrawSpecular) ? 1 : 0;
    if (lighting.specularEnable != specular) D3D11Gfx_StateSpecularEnableSet(specular);

    // Depth: the 3D set or the 2D set; switched off, writing goes off with the test.
    const int32_t* depth = flags & kD3D11DrawDepth3D ? settings.depth3D : settings.depth2D;
    // The array holds enable, write, compare function and bias in that order. Switching depth off
    // touches the device only when it is currently on.
    if (!depth[0]) {
        if (state.depth.DepthEnable) {
            D3D11Gfx_StateZEnableSet(0);
            D3D11Gfx_StateZWriteEnableSet(0);
        }
    } else {
        D3D11Gfx_StateZEnableSet(1);
        D3D11Gfx_StateZWriteEnableSet(depth[1]);
        D3D11Gfx_StateZFuncSet(depth[2]);
        D3D11Gfx_StateDepthBiasSet(depth[3]);
    }
    D3D11Gfx_StateFillModeSet(settings.fillMode);
    // Fog follows the front end only for draws that carry the fog flag.
    const int fog = (flags & kD3D11DrawFog) ? settings.fogEnable : 0;
    if (lighting.fogEnable != fog) D3D11Gfx_StateFogEnableSet(fog);

    if (!(flags & kD3D11DrawOwnShaders)) {
        int alpha = 0, alphaTest = 0;
        const bool texturedTrans =
            (flags & (kD3D11DrawTextured | kD3D11DrawTrans)) == (kD3D11DrawTextured | kD3D11DrawTrans);
        // Example: a textured transparent draw with the texture-alpha flag in blend mode 0 and
        // draw mode 1, without the exact flag, gets alpha 1 and alpha test 0. The same draw with
        // the exact flag takes both values from its own flags. Any blend mode other than 0 and 8
        // forces alpha.
        if (texturedTrans && (flags & (kD3D11DrawTextureAlpha | kD3D11DrawTextureAlphaTest))) {
            if (settings.blendMode != 0 && settings.blendMode != 8) {
                alpha = 1;
            } else if (!(flags & kD3D11DrawExact) && settings.drawMode == 1) {
                alpha = 1;  // bilinear sampling blends a cut-out's edge
            } else {
                alpha = (flags & kD3D11DrawTextureAlpha) ? 1 : 0;
                alphaTest = (flags & kD3D11DrawTextureAlphaTest) ? 1 : 0;
            }
        }
        D3D11Gfx_DrawSettingTextureColorIgnoreSet(settings.textureColorIgnore);
        D3D11Gfx_DrawSettingAlphaKeepSet(settings.keepDestAlpha);
        // The front end keeps no user blend equation yet: its seven values are all 0.
        const int user[7] = {};
        D3D11Gfx_DrawSettingBlendModeSet(settings.blendMode, user, alphaTest, alpha);
        D3D11Gfx_DrawSettingAlphaTestSet(settings.alphaTestMode, settings.alphaTestRef);
        // The standard set-up runs only when something changed it or when a pixel shader other
        // than the standard one is bound.
        if (g_prep.shaderStale || g_prep.setupNeeded || !state.pixelShaderStandard) D3D11Gfx_StandardDrawSetup();
    }
    if (state.drawMode != settings.drawMode) D3D11Gfx_StateDrawModeSet(settings.drawMode);
    if (state.maxAnisotropy != settings.maxAnisotropy) D3D11Gfx_StateMaxAnisotropySet(settings.maxAnisotropy, -1);
    // Draws without the culling flag always cull nothing.
    if (!(flags & kD3D11DrawCulling)) {
        D3D11Gfx_StateCullModeSet(0);
    } else {
        D3D11Gfx_StateCullModeSet(settings.cullMode);
    }
    // The front end keeps no texture transform of its own: one a model draw left behind is
    // turned off before the next draw, or it would stay in the cache while marked applied.
    TRANSFORM_STATE& transform = TransformStateGet();
    if (!transform.textureTransformSynced) {
        D3D11Gfx_StateTextureTransformSet(0, nullptr);
        transform.textureTransformSynced = 1;
        state.prepStale = 1;
    }
    if (flags & kD3D11DrawAddressing) {
        // With the addressing flag, all 16 slots take the front end's modes, and a slot whose U
        // and V agree is set in one call. Without it, only slots 0 to 3 are set to clamp.
        for (int slot = 0; slot < 16; ++slot) {
            if (settings.textureAddressU[slot] == settings.textureAddressV[slot]) {
                D3D11Gfx_StateTextureAddressSet(settings.textureAddressU[slot], slot);
            } else {
                D3D11Gfx_StateTextureAddressUSet(settings.textureAddressU[slot], slot);
                D3D11Gfx_StateTextureAddressVSet(settings.textureAddressV[slot], slot);
            }
        }
    } else {
        for (int slot = 0; slot < 4; ++slot) D3D11Gfx_StateTextureAddressSet(D3D11_TEXTURE_ADDRESS_CLAMP, slot);
    }
    // Recorded last, so D3D11Gfx_DrawPrepareNeeded compares the next draw's flags with those of
    // this completed preparation.
    g_prep.lastFlags = flags;
}

int D3D11Gfx_DrawSettingsReapply() {
    if (!D3D11Api_DeviceExists()) return -1;
    D3D11Gfx_StateReapplyAll();
    D3D11DeviceState& state = D3D11DeviceStateGet();
    // With force set, every setter below writes even values equal to the cached ones.
    state.force = 1;
    int user[7];
    // A local copy, because the setter copies its argument into g_prep.blendUser itself.
    std::memcpy(user, g_prep.blendUser, sizeof user);
    D3D11Gfx_DrawSettingBlendModeSet(g_prep.blendMode, user, g_prep.textureAlphaTest, g_prep.textureAlpha);
    // Flags 0 select the unlit, 2D-depth, fog-less path with the standard shaders, no culling and
    // clamped slots 0 to 3. The force flag is cleared afterwards.
    D3D11Gfx_DrawPrepare(0);
    state.force = 0;
    return 0;
}

}  // namespace MxLib
