// Draw preparation and the standard shader set-up.
#include "mxlib/graphics/d3d11/d3d11_prepare.h"

#include <cstring>

#include "mxlib/graphics/d3d11/d3d11_batch.h"
#include "mxlib/graphics/d3d11/d3d11_blend.h"
#include "mxlib/graphics/d3d11/d3d11_shader.h"
#include "mxlib/graphics/d3d11/d3d11_shadow.h"
#include "mxlib/graphics/d3d11/d3d11_state.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_platform.h"

namespace MxLib {

namespace {

D3D11DrawPrepState g_prep{};

void Flush() {
    D3D11Gfx_PendingDrawsFlush();
}

void Stale() {
    g_prep.shaderStale = 1;
    D3D11DeviceStateGet().prepStale = 1;
}

}  // namespace

D3D11DrawPrepState& D3D11DrawPrepStateGet() {
    return g_prep;
}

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
    if (texture) {
        g_prep.blendTextureSize[0] = float(width), g_prep.blendTextureSize[1] = float(height);
        g_prep.blendTextureInverse[0] = 1.0f / float(width), g_prep.blendTextureInverse[1] = 1.0f / float(height);
    }
    D3D11DeviceStateGet().prepStale = 1;
    return 0;
}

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
    g_prep.blendType = type;
    Stale();
    return 0;
}

int D3D11Gfx_DrawSettingAlphaTestSet(int mode, int ref) {
    if (!D3D11Api_DeviceExists()) return -1;
    if (!D3D11DeviceStateGet().force && g_prep.alphaTestMode == mode && g_prep.alphaTestRef == ref) return 0;
    Flush();
    g_prep.alphaTestMode = mode;
    g_prep.alphaTestRef = ref;
    Stale();
    return 0;
}

int D3D11Gfx_DrawSettingBlendModeSet(int mode, const int user[7], int alphaTest, int alpha) {
    if (!D3D11Api_DeviceExists()) return -1;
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
    if (!D3D11DeviceStateGet().force && g_prep.colourIgnore == flag) return 0;
    Flush();
    g_prep.colourIgnore = flag;
    g_prep.shaderStale = 1;
    return 0;
}

int D3D11Gfx_StandardDrawSetup() {
    if (!D3D11Api_DeviceExists()) return -1;
    D3D11DeviceState& state = D3D11DeviceStateGet();
    g_prep.shaderStale = 0;
    g_prep.setupNeeded = 0;
    state.prepStale = 1;
    D3D11StandardChoiceInput in{};
    in.blendMode = g_prep.blendMode;
    in.targetHasAlpha = DrawSettingsGet().drawTargetAlpha;
    in.textured = g_prep.texture != nullptr;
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
    if (choice.textureKind > 0) D3D11Gfx_StateShaderResourcesSet(0, choice.textureKind, views);
    D3D11Gfx_ShadowMapViewsBind();
    D3D11Gfx_StateAlphaTestRefSet(choice.alphaRef);
    D3D11Gfx_StateAlphaTestFuncSet(choice.alphaFunc);
    if (choice.hasFactor) D3D11Gfx_StateFactorColorSet(choice.factor);
    D3D11Gfx_StateBlendModeSet(choice.mode, g_prep.blendUser, g_prep.keepAlpha);
    D3D11Gfx_StatePixelShaderSet(D3D11Gfx_StandardPixelShaderGet(choice.table, choice.index), 1);
    return 0;
}

bool D3D11Gfx_DrawPrepareNeeded(uint32_t flags) {
    return DrawSettingsGet().stateChanged || g_prep.shaderStale || D3D11DeviceStateGet().prepStale ||
           flags != g_prep.lastFlags;
}

void D3D11Gfx_DrawPrepare(uint32_t flags) {
    DRAW_SETTINGS& settings = DrawSettingsGet();
    D3D11DeviceState& state = D3D11DeviceStateGet();
    state.prepStale = 0;
    settings.stateChanged = 0;

    // Depth: the 3D set or the 2D set; switched off, writing goes off with the test.
    const int32_t* depth = flags & kD3D11DrawDepth3D ? settings.depth3D : settings.depth2D;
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

    if (!(flags & kD3D11DrawOwnShaders)) {
        int alpha = 0, alphaTest = 0;
        const bool texturedTrans =
            (flags & (kD3D11DrawTextured | kD3D11DrawTrans)) == (kD3D11DrawTextured | kD3D11DrawTrans);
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
        if (g_prep.shaderStale || g_prep.setupNeeded || !state.pixelShaderStandard) D3D11Gfx_StandardDrawSetup();
    }
    if (state.drawMode != settings.drawMode) D3D11Gfx_StateDrawModeSet(settings.drawMode);
    if (state.maxAnisotropy != settings.maxAnisotropy) D3D11Gfx_StateMaxAnisotropySet(settings.maxAnisotropy, -1);
    if (!(flags & kD3D11DrawCulling)) {
        D3D11Gfx_StateCullModeSet(0);
    } else {
        D3D11Gfx_StateCullModeSet(settings.cullMode);
    }
    if (flags & kD3D11DrawAddressing) {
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
    g_prep.lastFlags = flags;
}

int D3D11Gfx_DeviceStateRefresh() {
    if (!D3D11Api_DeviceExists()) return -1;
    D3D11Gfx_StateReapplyAll();
    D3D11DeviceState& state = D3D11DeviceStateGet();
    state.force = 1;
    D3D11Gfx_StateBlendModeSet(state.blendMode, state.blendUser, state.keepAlpha);
    state.force = 0;
    D3D11Gfx_DrawPrepare(g_prep.lastFlags);
    return 0;
}

}  // namespace MxLib
