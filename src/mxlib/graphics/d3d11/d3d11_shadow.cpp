// Shadow maps on Direct3D 11: their textures and views, the constants the shaders read of the
// maps in use, and the map as the target of a draw.
#include "mxlib/graphics/d3d11/d3d11_shadow.h"

#include "mxlib/core/log.h"
#include "mxlib/graphics/graphics_platform.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d11/d3d11_api_posted.h"
#include "mxlib/graphics/d3d11/d3d11_constants.h"
#include "mxlib/graphics/d3d11/d3d11_device.h"
#include "mxlib/graphics/d3d11/d3d11_prepare.h"
#include "mxlib/graphics/d3d11/d3d11_state.h"
#include "mxlib/graphics/d3d11/d3d11_target.h"

namespace MxLib {

namespace {

// Each used-map slot s binds its view and sampler at this base plus s, so slot 2 lands at register
// 10.
constexpr int kShadowViewSlot = 8;  // pixel-stage views and samplers 8-10

// Describes a single-level, non-array, single-sample 2D texture of the record's size with default
// usage. The depth and colour textures both take their size from here, so they always match as one
// draw target.
D3D11_TEXTURE2D_DESC ShadowTextureDesc(const SHADOWMAP_RECORD* r, DXGI_FORMAT format, UINT bind) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = UINT(r->width), desc.Height = UINT(r->height);
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = bind;
    return desc;
}

}  // namespace

// With bitDepth 16, the colour index is 42, or 43 when floatFlag is set, and the depth index is 0.
// Any other depth, such as 32, gives colour index 44 and depth index 2. These are indices into the
// state's textureFormats and depthFormats tables.
void D3D11Gfx_ShadowMapFormatsChoose(int bitDepth, int floatFlag, int* colorIndex, int* depthIndex) {
    if (bitDepth == 16) {
        *colorIndex = floatFlag ? 43 : 42;
        *depthIndex = 0;
    } else {
        *colorIndex = 44;
        *depthIndex = 2;
    }
}

// Builds the depth texture and its view first, then the colour texture with its target and shader
// views. A step is skipped when its object already exists, so a later call after a failure resumes
// at the step that failed. A failing step nulls its own pointer and returns -1, and the objects
// made before it stay in place. Both format indices are written to the record before any early
// return.
int D3D11Gfx_ShadowMapCreate(SHADOWMAP_RECORD* r, int async) {
    if (!D3D11Api_DeviceExists()) return -1;
    const D3D11GfxState& g = D3D11GfxStateGet();
    D3D11Gfx_ShadowMapFormatsChoose(r->bitDepth, r->floatFlag, &r->colorFormatIndex, &r->depthFormatIndex);
    const DXGI_FORMAT colour = g.textureFormats[r->colorFormatIndex];
    // This check comes before the size check, so even a record of size 0 reports a missing colour
    // format.
    if (colour == DXGI_FORMAT_UNKNOWN) {
        LogPutUtf16(u"シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
        return -1;
    }
    // With a width or height below 1, the call returns 0 and makes no objects.
    if (r->width < 1 || r->height < 1) return 0;
    D3D11ShadowMapObjects* o = D3D11Gfx_ShadowMapObjectsGet(r);
    const D3D11DepthFormats& depth = g.depthFormats[r->depthFormatIndex];
    if (!o->depthTexture) {
        const D3D11_TEXTURE2D_DESC desc = ShadowTextureDesc(r, depth.texture, D3D11_BIND_DEPTH_STENCIL);
        if (D3D11Api_CreateTexture2DAsync(&desc, nullptr, &o->depthTexture, async) != S_OK) {
            o->depthTexture = nullptr;
            LogPutUtf16(u"シャドウマップ用深度バッファテクスチャの作成に失敗しました\n");
            return -1;
        }
    }
    if (!o->depthView) {
        D3D11_DEPTH_STENCIL_VIEW_DESC desc{};
        desc.Format = depth.depthStencil;
        desc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
        if (D3D11Api_CreateDepthStencilViewAsync(o->depthTexture, &desc, &o->depthView, async) != S_OK) {
            o->depthView = nullptr;
            LogPutUtf16(u"シャドウマップ用深度ステンシルビューの作成に失敗しました\n");
            return -1;
        }
    }
    if (!o->texture) {
        const D3D11_TEXTURE2D_DESC desc =
            ShadowTextureDesc(r, colour, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
        if (D3D11Api_CreateTexture2DAsync(&desc, nullptr, &o->texture, async) != S_OK) {
            o->texture = nullptr;
            LogPutUtf16(u"シャドウマップ用テクスチャの作成に失敗しました\n");
            return -1;
        }
    }
    if (!o->target) {
        D3D11_RENDER_TARGET_VIEW_DESC desc{};
        desc.Format = colour;
        desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
        if (D3D11Api_CreateRenderTargetViewAsync(o->texture, &desc, &o->target, async) != S_OK) {
            o->target = nullptr;
            LogPrintfUtf16(
                u"シャドウマップ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ",
                int(colour), r->width, r->height);
            return -1;
        }
    }
    if (!o->view) {
        D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
        desc.Format = colour;
        desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        desc.Texture2D.MipLevels = 1;
        if (D3D11Api_CreateShaderResourceViewAsync(o->texture, &desc, &o->view, async) != S_OK) {
            o->view = nullptr;
            LogPrintfUtf16(
                u"シャドウマップ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ",
                int(colour), r->width, r->height);
            return -1;
        }
    }
    return 0;
}

int D3D11Gfx_ShadowMapRelease(SHADOWMAP_RECORD* r) {
    D3D11ShadowMapObjects* o = D3D11Gfx_ShadowMapObjectsGet(r);
    if (D3D11Api_DeviceExists()) {
        // The cache must not keep naming targets that go.
        const D3D11DeviceState& s = D3D11DeviceStateGet();
        // Unbinding before the releases below keeps the cached state from naming a view that is
        // about to be freed. Only slot 0 of the cached targets is compared.
        if (o->target && s.targetViews[0] == o->target) D3D11Gfx_StateRenderTargetSet(nullptr, nullptr, 0);
        if (o->depthView && s.depthView == o->depthView) D3D11Gfx_StateDepthTargetSet(nullptr, nullptr);
    }
    D3D11Api_Drop(o->texture, &D3D11Api_Texture2DRelease);
    // The shader view is released through the helper that also unbinds it, and its pointer is
    // cleared here by hand rather than by Drop.
    D3D11Gfx_ShaderResourceUnbindRelease(o->view);
    o->view = nullptr;
    D3D11Api_Drop(o->target, &D3D11Api_RenderTargetViewRelease);
    D3D11Api_Drop(o->depthTexture, &D3D11Api_Texture2DRelease);
    D3D11Api_Drop(o->depthView, &D3D11Api_DepthStencilViewRelease);
    return 0;
}

// Fills the shadow pixel constants with eight floats per slot, so slot 1 starts at word 8. Setting
// dirty marks the buffer's data as changed. With no device or no buffer, the call does nothing.
void D3D11Gfx_ShadowMapPixelConstantsApply() {
    D3D11ConstantBuffer* buffer = D3D11StandardConstantsGet().shadowPS;
    if (!D3D11Api_DeviceExists() || !buffer) return;
    auto* words = static_cast<float*>(buffer->data);
    // Eight words a slot: its five terms, then three left at 0.
    for (int slot = 0; slot < kShadowMapUseSlots; ++slot) ShadowMapSlotTermsGet(slot, words + 8 * slot);
    buffer->dirty = 1;
}

// Sixteen floats per slot, one 4x4 matrix each, in the other vertex constants, so slot 2 starts at
// word 32.
void D3D11Gfx_ShadowMapMatrixApply() {
    D3D11ConstantBuffer* buffer = D3D11StandardConstantsGet().otherVS;
    if (!D3D11Api_DeviceExists() || !buffer) return;
    auto* words = static_cast<float*>(buffer->data);
    for (int slot = 0; slot < kShadowMapUseSlots; ++slot) ShadowMapSlotMatrixGet(slot, words + 16 * slot);
    buffer->dirty = 1;
}

int D3D11Gfx_ShadowMapUseRefresh() {
    // Vertices already queued are drawn first, under the shadow-map use that was in force when
    // they were queued.
    Gfx_VertexBatchFlush(0);
    // Marking the shader choice and draw preparation stale makes the next draw choose and prepare
    // again for the new shadow-map use.
    D3D11DrawPrepStateGet().shaderStale = 1;
    D3D11DeviceStateGet().prepStale = 1;
    return 0;
}

void D3D11Gfx_ShadowMapViewsBind() {
    // With no maps in use, nothing is bound. A slot with no record or no view is skipped, and
    // whatever is bound there stays.
    if (ShadowMapUseStateGet().count <= 0) return;
    for (int slot = 0; slot < kShadowMapUseSlots; ++slot) {
        const SHADOWMAP_RECORD* r = ShadowMapUsedRecordGet(slot);
        ID3D11ShaderResourceView* view = r ? D3D11Gfx_ShadowMapObjectsGet(r)->view : nullptr;
        if (!view) continue;
        D3D11Gfx_StateShaderResourcesSet(kShadowViewSlot + slot, 1, &view);
        // Each bound map gets clamp addressing and linear filtering on the sampler at the same
        // slot as its view.
        D3D11Gfx_StateTextureAddressSet(D3D11_TEXTURE_ADDRESS_CLAMP, kShadowViewSlot + slot);
        D3D11Gfx_StateSamplerFilterSet(D3D11_FILTER_MIN_MAG_MIP_LINEAR, kShadowViewSlot + slot);
    }
}

SHADOWMAP_RECORD* D3D11Gfx_ShadowMapDrawingGet() {
    return ShadowMapDrawingRecordGet();
}

}  // namespace MxLib
