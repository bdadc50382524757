// The Direct3D 9 objects of shadow maps, the constants the shaders read of the maps in use, and
// the maps as textures and as the target of a draw.
#include "mxlib/graphics/d3d9/d3d9_shadow.h"

#include <algorithm>

#include "mxlib/core/log.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d11/d3d11_shadow.h"
#include "mxlib/graphics/d3d9/d3d9_api_posted.h"
#include "mxlib/graphics/d3d9/d3d9_constants.h"
#include "mxlib/graphics/d3d9/d3d9_device.h"
#include "mxlib/graphics/d3d9/d3d9_screen.h"
#include "mxlib/graphics/d3d9/d3d9_shader.h"
#include "mxlib/graphics/d3d9/d3d9_state.h"

namespace MxLib {

int D3D9Gfx_ShadowMapCreate(SHADOWMAP_RECORD* record, int async) {
    if (!D3D9Api_DeviceExists()) return -1;
    const D3D9GfxState& g = D3D9GfxStateGet();
    // Both back ends index their format tables alike.
    D3D11Gfx_ShadowMapFormatsChoose(record->bitDepth, record->floatFlag, &record->colorFormatIndex,
                                    &record->depthFormatIndex);
    const D3DFORMAT colour = g.textureFormats[record->colorFormatIndex];
    if (colour == D3DFMT_UNKNOWN) {
        LogPutUtf16(u"シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
        return -1;
    }
    if (record->width < 1 || record->height < 1) return 0;
    D3D9ShadowMapSurfaces* s = D3D9Gfx_ShadowMapSurfacesOf(record);
    const UINT width = UINT(record->width), height = UINT(record->height);
    if (!s->depth) {
        const D3DFORMAT depth = g.depthFormats[record->depthFormatIndex];
        // A depth kind the device offers none of is never asked for.
        if (depth == D3DFMT_UNKNOWN || FAILED(D3D9Api_CreateDepthStencilSurfaceAsync(
                                           width, height, depth, D3DMULTISAMPLE_NONE, 0, FALSE, &s->depth, async))) {
            s->depth = nullptr;
            LogPutUtf16(u"シャドウマップ用深度サーフェスの作成に失敗しました\n");
            return -1;
        }
    }
    if (!s->texture && FAILED(D3D9Api_CreateTextureAsync(width, height, 1, D3DUSAGE_RENDERTARGET, colour,
                                                         D3DPOOL_DEFAULT, &s->texture, async))) {
        s->texture = nullptr;
        LogPutUtf16(u"シャドウマップ用テクスチャの作成に失敗しました\n");
        return -1;
    }
    // A texture made by an earlier call whose surface fetch failed gets its surface now.
    if (!s->surface && FAILED(D3D9Api_TextureGetSurfaceLevelAsync(s->texture, 0, &s->surface, async))) {
        s->surface = nullptr;
        LogPutUtf16(u"シャドウマップ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
        return -1;
    }
    return 0;
}

int D3D9Gfx_ShadowMapRelease(SHADOWMAP_RECORD* record) {
    D3D9ShadowMapSurfaces* s = D3D9Gfx_ShadowMapSurfacesOf(record);
    // Stages 8-10 take shadow maps: a bound texture would outlive its handle on the device.
    D3D9Gfx_StageTextureForget(s->texture);
    // So would the map as the draw target; drawing goes to the back screen instead.
    if (s->surface && D3D9Api_DeviceExists() && D3D9DeviceStateGet().renderTargets[0] == s->surface) {
        D3D9Gfx_StateRenderTargetSet(D3D9Gfx_BackScreenGet(), 0);
        D3D9Api_SetDepthStencilSurface(D3D9GfxStateGet().depthBuffer);
    }
    D3D9Api_Drop(s->depth);
    D3D9Api_Drop(s->surface);
    D3D9Api_Drop(s->texture);
    return 0;
}

void D3D9Gfx_ShadowMapMatrixApply() {
    if (!D3D9Api_DeviceExists()) return;
    D3D9Gfx_VertexBatchFlush(0);
    float registers[kShadowMapUseSlots][16];
    for (int slot = 0; slot < kShadowMapUseSlots; ++slot) ShadowMapSlotMatrixGet(slot, registers[slot]);
    D3D9Gfx_ShaderConstantWrite(&D3D9ShaderConstantManagerGet(), kD3D9ConstVertexFloat, 0, kD3D9ShadowMatrixConstant,
                                registers, 4 * kShadowMapUseSlots, 1);
}

void D3D9Gfx_ShadowMapPixelConstantsApply() {
    if (!D3D9Api_DeviceExists()) return;
    D3D9Gfx_VertexBatchFlush(0);
    float terms[16] = {};
    for (int slot = 0; slot < kShadowMapUseSlots; ++slot) ShadowMapSlotTermsGet(slot, terms + 5 * slot);
    D3D9Gfx_ShaderConstantWrite(&D3D9ShaderConstantManagerGet(), kD3D9ConstPixelFloat, 0, kD3D9ShadowTermsConstant,
                                terms, 4, 1);
}

int D3D9Gfx_ShadowMapDrawEnd() {
    return D3D9Gfx_ShaderUseIndexRefresh();
}

int D3D9Gfx_ShadowMapUseRefresh() {
    // What is queued was gathered with the maps of before.
    D3D9Gfx_VertexBatchFlush(0);
    D3D9Gfx_PendingModelDrawFlush();
    D3D9Gfx_ShaderUseIndexRefresh();
    D3D9DeviceState& s = D3D9DeviceStateGet();
    s.blendChanged = s.changed = 1;
    return 0;
}

int D3D9Gfx_ShadowMapStagesSet(D3D9BlendInfo* record, int built) {
    if (ShadowMapUseStateGet().count <= 0) return 0;
    // Fixed function runs the stages up to the first disabled one, and now the stages past the
    // program are applied too.
    if (built)
        for (int i = record->stageCount; i < kD3D9StageMax; ++i) {
            D3D9TextureStageInfo& stage = record->stages[i];
            stage.colorOp = stage.alphaOp = D3DTOP_DISABLE;
            stage.colorArg1 = stage.colorArg2 = stage.alphaArg1 = stage.alphaArg2 = D3DTA_DIFFUSE;
        }
    for (int slot = 0; slot < kShadowMapUseSlots; ++slot) {
        const int stage = kD3D9ShadowStage + slot;
        SHADOWMAP_RECORD* map = ShadowMapUsedRecordGet(slot);
        record->stages[stage].texture = map ? D3D9Gfx_ShadowMapSurfacesOf(map)->texture : nullptr;
        D3D9Gfx_StateTextureAddressSet(D3DTADDRESS_CLAMP, stage);
        for (const int kind : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER})
            D3D9Gfx_StateSamplerFilterSet(stage, kind, D3DTEXF_LINEAR);
    }
    record->stageCount = std::max(record->stageCount, kD3D9ShadowStage + kShadowMapUseSlots);
    return 1;
}

}  // namespace MxLib
