// The Direct3D 9 objects of shadow maps.
#include "mxlib/graphics/d3d9/d3d9_shadow.h"

#include "mxlib/core/log.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d11/d3d11_shadow.h"
#include "mxlib/graphics/d3d9/d3d9_api_posted.h"
#include "mxlib/graphics/d3d9/d3d9_device.h"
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
    D3D9Api_Drop(s->depth);
    D3D9Api_Drop(s->surface);
    D3D9Api_Drop(s->texture);
    return 0;
}

}  // namespace MxLib
