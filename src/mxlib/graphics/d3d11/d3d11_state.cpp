// The render-state cache: setters that compare before they send, and the state objects built
// from caches keyed by their description right before a draw.
#include "mxlib/graphics/d3d11/d3d11_state.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <initializer_list>

#include "mxlib/core/log.h"
#include "mxlib/core/math.h"
#include "mxlib/graphics/d3d11/d3d11_batch.h"
#include "mxlib/graphics/d3d11/d3d11_blend.h"
#include "mxlib/graphics/d3d11/d3d11_constants.h"
#include "mxlib/graphics/d3d11/d3d11_light.h"
#include "mxlib/graphics/d3d11/d3d11_prepare.h"
#include "mxlib/graphics/d3d11/d3d11_target.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_filter.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/transform_state.h"
#include "mxlib/model/model.h"

namespace MxLib {

namespace {

// One cache shared by every setter in this file. With `force` set, each setter sends its value
// even when it matches the cache.
D3D11DeviceState g_state{};

// Draws already queued were made under the old state, so every setter that changes state calls
// this before it writes.
void PendingFlush() {
    D3D11Gfx_PendingDrawsFlush();
}

bool NoDevice() {
    return !D3D11Api_DeviceExists();
}

// The index of one of the eighteen filters the sampler cache keys; -1 for the others.
int FilterIndex(D3D11_FILTER filter) {
    const int f = int(filter);
    if (f == D3D11_FILTER_ANISOTROPIC) return 8;
    if (f == D3D11_FILTER_COMPARISON_ANISOTROPIC) return 17;
    static const int kPlain[8] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15};
    for (int i = 0; i < 8; ++i) {
        if (f == kPlain[i]) return i;
        if (f == (kPlain[i] | 0x80)) return 9 + i;
    }
    return -1;
}

// Only width and height are compared; formats and sample counts are ignored.
bool SameTargetSize(const D3D11_TEXTURE2D_DESC& a, const D3D11_TEXTURE2D_DESC& b) {
    return a.Width == b.Width && a.Height == b.Height;
}

using AddressField = D3D11_TEXTURE_ADDRESS_MODE D3D11_SAMPLER_DESC::*;

// Slot -1 means all sixteen samplers; any other slot outside 0-15 fails with -1. When the mode
// differs in any slot, each slot is marked dirty, and the sampler objects are built later in
// SamplerStatesApply.
int AddressSet(std::initializer_list<AddressField> fields, int mode, int slot) {
    if (NoDevice()) return -1;
    if (slot > 15 || slot < -1) return -1;
    const int first = slot < 0 ? 0 : slot, last = slot < 0 ? 15 : slot;
    bool same = true;
    for (int i = first; i <= last; ++i)
        for (AddressField f : fields) same = same && g_state.samplers[i].*f == mode;
    if (same && !g_state.force) return 0;
    PendingFlush();
    for (int i = first; i <= last; ++i) {
        for (AddressField f : fields) g_state.samplers[i].*f = D3D11_TEXTURE_ADDRESS_MODE(mode);
        g_state.samplerDirty[i] = 1;
    }
    g_state.samplersDirty = 1;
    g_state.prepStale = 1;
    return 0;
}

}  // namespace

// Both the vertex batch and the model module's pending draws are flushed.
void D3D11Gfx_PendingDrawsFlush() {
    Gfx_VertexBatchFlush(0);
    MV1_PendingDrawFlush();
}

D3D11DeviceState& D3D11DeviceStateGet() {
    return g_state;
}

// The mode, all seven user values and keepAlpha must match for the call to do nothing. The blend
// object itself is chosen later in BlendStateApply.
int D3D11Gfx_StateBlendModeSet(int mode, const int user[7], int keepAlpha) {
    if (NoDevice()) return -1;
    D3D11DeviceState& s = g_state;
    if (!s.force && s.blendMode == mode && std::memcmp(s.blendUser, user, sizeof(s.blendUser)) == 0 &&
        s.keepAlpha == keepAlpha)
        return 0;
    PendingFlush();
    s.blendMode = mode;
    std::memcpy(s.blendUser, user, sizeof(s.blendUser));
    s.keepAlpha = keepAlpha;
    s.blendDirty = 1;
    s.prepStale = 1;
    return 0;
}

int D3D11Gfx_StateCullModeSet(int cull) {
    if (NoDevice()) return -1;
    // Cull 1 culls back faces, 2 front faces, and any other value none.
    const D3D11_CULL_MODE mode = cull == 1 ? D3D11_CULL_BACK : cull == 2 ? D3D11_CULL_FRONT : D3D11_CULL_NONE;
    if (!g_state.force && g_state.raster.CullMode == mode) return 0;
    PendingFlush();
    g_state.raster.CullMode = mode;
    g_state.rasterDirty = 1;
    g_state.prepStale = 1;
    return 0;
}

int D3D11Gfx_StateFillModeSet(int fill) {
    if (NoDevice()) return -1;
    if (!g_state.force && g_state.raster.FillMode == fill) return 0;
    PendingFlush();
    // `fill` is taken as the D3D11 fill-mode value as it stands.
    g_state.raster.FillMode = D3D11_FILL_MODE(fill);
    g_state.rasterDirty = 1;
    g_state.prepStale = 1;
    return 0;
}

int D3D11Gfx_StateDepthBiasSet(int bias) {
    if (NoDevice()) return -1;
    if (!g_state.force && g_state.raster.DepthBias == bias) return 0;
    PendingFlush();
    g_state.raster.DepthBias = bias;
    g_state.rasterDirty = 1;
    g_state.prepStale = 1;
    return 0;
}

int D3D11Gfx_StateZEnableSet(int enable) {
    if (NoDevice()) return -1;
    if (!g_state.force && g_state.depth.DepthEnable == enable) return 0;
    PendingFlush();
    g_state.depth.DepthEnable = enable;
    g_state.depthDirty = 1;
    g_state.prepStale = 1;
    return 0;
}

int D3D11Gfx_StateZWriteEnableSet(int enable) {
    if (NoDevice()) return -1;
    const D3D11_DEPTH_WRITE_MASK mask = enable ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
    if (!g_state.force && g_state.depth.DepthWriteMask == mask) return 0;
    PendingFlush();
    g_state.depth.DepthWriteMask = mask;
    g_state.depthDirty = 1;
    g_state.prepStale = 1;
    return 0;
}

int D3D11Gfx_StateZFuncSet(int func) {
    if (NoDevice()) return -1;
    if (!g_state.force && g_state.depth.DepthFunc == func) return 0;
    PendingFlush();
    g_state.depth.DepthFunc = D3D11_COMPARISON_FUNC(func);
    g_state.depthDirty = 1;
    g_state.prepStale = 1;
    return 0;
}

int D3D11Gfx_StateSamplerFilterSet(int filter, int slot) {
    if (NoDevice()) return -1;
    // A slot above 15 is ignored and returns 0, while a negative slot means all of them.
    if (slot > 15) return 0;
    D3D11DeviceState& s = g_state;
    const int first = slot < 0 ? 0 : slot, last = slot < 0 ? 15 : slot;
    bool same = true;
    for (int i = first; i <= last; ++i) same = same && s.samplers[i].Filter == filter;
    if (same && !s.force) return 0;
    PendingFlush();
    for (int i = first; i <= last; ++i) {
        s.samplers[i].Filter = D3D11_FILTER(filter);
        s.samplerDirty[i] = 1;
    }
    s.samplersDirty = 1;
    s.prepStale = 1;
    // A drawMode of -1 stops StateReapplyAll from setting a draw mode again; StateDrawModeSet
    // writes its own mode back right after its call here.
    if (slot >= 0 || filter == 0 || filter == 0x15 || filter == 0x55) s.drawMode = -1;
    return 0;
}

int D3D11Gfx_StateDrawModeSet(int mode) {
    // Mode 0 is point, 1 linear and 2 anisotropic, for all sixteen samplers.
    static const int kFilters[3] = {D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_FILTER_MIN_MAG_MIP_LINEAR,
                                    D3D11_FILTER_ANISOTROPIC};
    if (NoDevice()) return -1;
    if (mode < 0 || mode > 2) return -1;
    D3D11Gfx_StateSamplerFilterSet(kFilters[mode], -1);
    g_state.drawMode = mode;
    return 0;
}

int D3D11Gfx_StateMaxAnisotropySet(int value, int slot) {
    if (NoDevice()) return -1;
    if (slot > 15) return 0;
    D3D11DeviceState& s = g_state;
    // Clamped to 1-16: 0 becomes 1 and 32 becomes 16.
    value = value < 1 ? 1 : value > 16 ? 16 : value;
    const int first = slot < 0 ? 0 : slot, last = slot < 0 ? 15 : slot;
    bool same = true;
    for (int i = first; i <= last; ++i) same = same && s.samplers[i].MaxAnisotropy == UINT(value);
    // For an all-slots call, a recorded value that differs still forces the send even when every
    // sampler already matches.
    if (same && !s.force && (slot >= 0 || s.maxAnisotropy == value)) return 0;
    PendingFlush();
    for (int i = first; i <= last; ++i) {
        s.samplers[i].MaxAnisotropy = UINT(value);
        s.samplerDirty[i] = 1;
    }
    s.samplersDirty = 1;
    s.prepStale = 1;
    // The recorded value is -1 after a one-slot change, and StateReset then falls back to slot 0's
    // value.
    s.maxAnisotropy = slot < 0 ? value : -1;
    return 0;
}

int D3D11Gfx_StateTextureAddressSet(int mode, int slot) {
    // Any negative slot means all of them here; the one-coordinate setters take only -1.
    return AddressSet({&D3D11_SAMPLER_DESC::AddressU, &D3D11_SAMPLER_DESC::AddressV, &D3D11_SAMPLER_DESC::AddressW},
                      mode, slot < 0 ? -1 : slot);
}

int D3D11Gfx_StateTextureAddressUSet(int mode, int slot) {
    return AddressSet({&D3D11_SAMPLER_DESC::AddressU}, mode, slot);
}

int D3D11Gfx_StateTextureAddressVSet(int mode, int slot) {
    return AddressSet({&D3D11_SAMPLER_DESC::AddressV}, mode, slot);
}

int D3D11Gfx_StateTextureAddressWSet(int mode, int slot) {
    return AddressSet({&D3D11_SAMPLER_DESC::AddressW}, mode, slot);
}

int D3D11Gfx_StateTextureAddressUVWSet(int u, int v, int w, int slot) {
    // The setters run in order U, V, W, and the first failure stops the rest.
    if (D3D11Gfx_StateTextureAddressUSet(u, slot) < 0 || D3D11Gfx_StateTextureAddressVSet(v, slot) < 0 ||
        D3D11Gfx_StateTextureAddressWSet(w, slot) < 0)
        return -1;
    return 0;
}

int D3D11Gfx_StateViewportRectSet(float left, float top, float right, float bottom) {
    // The size comes from the edges, and the depth range is always 0 to 1.
    const D3D11_VIEWPORT viewport{left, top, right - left, bottom - top, 0.0f, 1.0f};
    return D3D11Gfx_StateViewportSet(&viewport);
}

int D3D11Gfx_StateViewportSet(const D3D11_VIEWPORT* viewport) {
    if (NoDevice()) return -1;
    D3D11_VIEWPORT& v = g_state.viewport;
    // The depth range is not compared, so a viewport differing only there is not sent.
    const bool same = v.TopLeftX == viewport->TopLeftX && v.TopLeftY == viewport->TopLeftY &&
                      v.Width == viewport->Width && v.Height == viewport->Height;
    if (same && !g_state.force) return 0;
    // Under force no flush is needed, because StateReapplyAll flushes before it forces.
    if (!g_state.force) PendingFlush();
    D3D11Api_RSSetViewports(1, viewport);
    v = *viewport;
    return 0;
}

// The first bound colour target sets the size; any other target, or the depth target, of another
// size stops the call before binding, and it still returns 0.
int D3D11Gfx_RenderTargetsApply() {
    D3D11DeviceState& s = g_state;
    const D3D11_TEXTURE2D_DESC* reference = nullptr;
    for (int i = 0; i < kD3D11RenderTargetSlots; ++i) {
        if (!s.targets[i]) continue;
        if (!reference)
            reference = &s.targetDescs[i];
        else if (!SameTargetSize(*reference, s.targetDescs[i]))
            return 0;  // targets of different sizes cannot draw together: the last binding stays
    }
    if (reference && s.depthTarget && !SameTargetSize(*reference, s.depthTargetDesc)) return 0;
    D3D11Api_OMSetRenderTargets(kD3D11RenderTargetSlots, s.targetViews, s.depthView);
    return 0;
}

int D3D11Gfx_StateRenderTargetSet(ID3D11Texture2D* texture, ID3D11RenderTargetView* view, int slot) {
    if (NoDevice()) return -1;
    if (slot < 0 || slot >= kD3D11RenderTargetSlots) return 0;
    D3D11DeviceState& s = g_state;
    if (!s.force && s.targets[slot] == texture && s.targetViews[slot] == view) return 0;
    PendingFlush();
    s.targets[slot] = texture;
    s.targetViews[slot] = view;
    // The description is cleared first, so an empty slot holds zero size.
    s.targetDescs[slot] = D3D11_TEXTURE2D_DESC{};
    if (texture) D3D11Api_Texture2DGetDesc(texture, &s.targetDescs[slot]);
    D3D11Gfx_RenderTargetsApply();
    // A view of a smaller mip gets a viewport of that mip's size. For a 1024×512 texture, mip 2
    // gives 256×128 and mip 10 gives 1×1, as each side stays at least 1. At mip 0 the viewport is
    // left as it is.
    if (slot == 0 && texture && view) {
        D3D11_RENDER_TARGET_VIEW_DESC viewDesc;
        D3D11Api_RenderTargetViewGetDesc(view, &viewDesc);
        UINT mip = 0;
        if (viewDesc.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2D) mip = viewDesc.Texture2D.MipSlice;
        if (viewDesc.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2DARRAY) mip = viewDesc.Texture2DArray.MipSlice;
        const UINT width = std::max(1u, s.targetDescs[0].Width >> mip);
        const UINT height = std::max(1u, s.targetDescs[0].Height >> mip);
        if (width != s.targetDescs[0].Width || height != s.targetDescs[0].Height) {
            const D3D11_VIEWPORT viewport{0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f};
            D3D11Gfx_StateViewportSet(&viewport);
        }
    }
    return 0;
}

int D3D11Gfx_StateDepthTargetSet(ID3D11Texture2D* texture, ID3D11DepthStencilView* view) {
    if (NoDevice()) return -1;
    D3D11DeviceState& s = g_state;
    if (!s.force && s.depthTarget == texture && s.depthView == view) return 0;
    PendingFlush();
    s.depthTarget = texture;
    s.depthView = view;
    s.depthTargetDesc = D3D11_TEXTURE2D_DESC{};
    if (texture) D3D11Api_Texture2DGetDesc(texture, &s.depthTargetDesc);
    return D3D11Gfx_RenderTargetsApply();
}

// Only the range from the first to the last changed slot is sent, to the pixel, vertex and
// geometry stages together. With first 8, count 3 and only slot 9 changed, one view goes to slot
// 9.
int D3D11Gfx_StateShaderResourcesSet(int first, int count, ID3D11ShaderResourceView* const* views) {
    if (NoDevice()) return -1;
    if (first < 0 || count <= 0 || first + count > kD3D11ShaderResourceSlots) return -1;
    D3D11DeviceState& s = g_state;
    int low = -1, high = -1;
    for (int i = 0; i < count; ++i) {
        if (s.force || s.views[first + i] != views[i]) {
            if (low < 0) low = i;
            high = i;
        }
    }
    if (low < 0) return 0;
    PendingFlush();
    for (int i = low; i <= high; ++i) s.views[first + i] = views[i];
    const UINT start = UINT(first + low), span = UINT(high - low + 1);
    D3D11Api_PSSetShaderResources(start, span, views + low);
    D3D11Api_VSSetShaderResources(start, span, views + low);
    D3D11Api_GSSetShaderResources(start, span, views + low);
    return 0;
}

int D3D11Gfx_StateVertexShaderSet(ID3D11VertexShader* shader, int standard) {
    D3D11DeviceState& s = g_state;
    // The comparison comes before the device check, so an unchanged shader returns 0 even with no
    // device.
    if (!s.force && s.vertexShader == shader) return 0;
    if (NoDevice()) return -1;
    D3D11Api_VSSetShader(shader);
    s.vertexShader = shader;
    s.vertexShaderStandard = standard;
    // A non-standard shader marks the preparation stale; a standard one does not.
    if (!standard) s.prepStale = 1;
    return 0;
}

int D3D11Gfx_StatePixelShaderSet(ID3D11PixelShader* shader, int standard) {
    D3D11DeviceState& s = g_state;
    if (!s.force && s.pixelShader == shader) return 0;
    if (NoDevice()) return -1;
    D3D11Api_PSSetShader(shader);
    s.pixelShader = shader;
    s.pixelShaderStandard = standard;
    if (!standard) s.prepStale = 1;
    return 0;
}

int D3D11Gfx_StateInputLayoutSet(ID3D11InputLayout* layout) {
    D3D11DeviceState& s = g_state;
    if (!s.force && s.inputLayout == layout) return 0;
    if (NoDevice()) return -1;
    // A null layout is cached but not sent.
    if (layout) D3D11Api_IASetInputLayout(layout);
    s.inputLayout = layout;
    s.prepStale = 1;
    return 0;
}

int D3D11Gfx_StateVertexBufferSet(ID3D11Buffer* buffer, UINT stride) {
    D3D11DeviceState& s = g_state;
    if (!s.force && s.vertexBuffer == buffer && s.vertexStride == stride) return 0;
    if (NoDevice()) return -1;
    // A null buffer is cached but not bound; offset and slot are always 0.
    if (buffer) {
        const UINT offset = 0;
        D3D11Api_IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    }
    s.vertexBuffer = buffer;
    s.vertexStride = stride;
    return 0;
}

int D3D11Gfx_StateIndexBufferSet(ID3D11Buffer* buffer, DXGI_FORMAT format) {
    D3D11DeviceState& s = g_state;
    if (!s.force && s.indexBuffer == buffer && s.indexFormat == format) return 0;
    if (NoDevice()) return -1;
    if (buffer) D3D11Api_IASetIndexBuffer(buffer, format, 0);
    s.indexBuffer = buffer;
    s.indexFormat = format;
    return 0;
}

int D3D11Gfx_StateGeometryShaderSet(ID3D11GeometryShader* shader) {
    D3D11DeviceState& s = g_state;
    if (!s.force && s.geometryShader == shader) return 0;
    if (NoDevice()) return -1;
    D3D11Api_GSSetShader(shader);
    s.geometryShader = shader;
    s.prepStale = 1;
    return 0;
}

int D3D11Gfx_StateGeometryShaderReset() {
    D3D11DeviceState& s = g_state;
    if (!s.force && !s.geometryShader) return 0;
    if (NoDevice()) return -1;
    D3D11Api_GSSetShader(nullptr);
    s.geometryShader = nullptr;
    return 0;
}

int D3D11Gfx_StateVertexShaderReset(int keep) {
    D3D11DeviceState& s = g_state;
    // With `keep`, a standard vertex shader stays bound; otherwise the shader and the input layout
    // are both cleared.
    if (!s.force && keep && s.vertexShaderStandard) return 0;
    if (NoDevice()) return -1;
    D3D11Api_VSSetShader(nullptr);
    s.vertexShader = nullptr;
    s.vertexShaderStandard = 0;
    s.inputLayout = nullptr;
    D3D11Api_IASetInputLayout(nullptr);
    return 0;
}

int D3D11Gfx_StatePrimitiveTopologySet(D3D11_PRIMITIVE_TOPOLOGY topology) {
    if (NoDevice()) return -1;
    if (!g_state.force && g_state.topology == topology) return 0;
    // Topology changes send without flushing pending draws.
    D3D11Api_IASetPrimitiveTopology(topology);
    g_state.topology = topology;
    return 0;
}

namespace {

int ConstantBuffersSet(ID3D11Buffer** cache, int first, int count, ID3D11Buffer* const* buffers,
                       void (*bind)(UINT, UINT, ID3D11Buffer* const*)) {
    if (NoDevice()) return -1;
    if (first < 0 || count <= 0 || first + count > kD3D11ConstantBufferSlots) return -1;
    // The buffers are compared as pointers, with no flush before binding.
    if (!g_state.force && std::memcmp(cache + first, buffers, sizeof(ID3D11Buffer*) * size_t(count)) == 0) return 0;
    bind(UINT(first), UINT(count), buffers);
    std::memcpy(cache + first, buffers, sizeof(ID3D11Buffer*) * size_t(count));
    return 0;
}

}  // namespace

int D3D11Gfx_StateVSConstantBuffersSet(int first, int count, ID3D11Buffer* const* buffers) {
    return ConstantBuffersSet(g_state.vsConstants, first, count, buffers, &D3D11Api_VSSetConstantBuffers);
}

int D3D11Gfx_StatePSConstantBuffersSet(int first, int count, ID3D11Buffer* const* buffers) {
    return ConstantBuffersSet(g_state.psConstants, first, count, buffers, &D3D11Api_PSSetConstantBuffers);
}

// Clearing every slot that held the buffer means a later set with any buffer at that address is
// sent rather than taken as unchanged.
void D3D11Gfx_StateConstantBufferForget(ID3D11Buffer* buffer) {
    for (int i = 0; i < kD3D11ConstantBufferSlots; ++i) {
        if (g_state.vsConstants[i] == buffer) g_state.vsConstants[i] = nullptr;
        if (g_state.psConstants[i] == buffer) g_state.psConstants[i] = nullptr;
    }
}

namespace {

// A value of the base pixel constants, written (after a flush) only when it changes.
int PixelConstantSet(int offset, const void* value, size_t bytes) {
    if (NoDevice()) return -1;
    D3D11ConstantBuffer* buffer = D3D11StandardConstantsGet().basePS;
    if (!buffer) return -1;
    uint8_t* at = static_cast<uint8_t*>(buffer->data) + offset;
    if (!g_state.force && std::memcmp(at, value, bytes) == 0) return 0;
    PendingFlush();
    std::memcpy(at, value, bytes);
    buffer->dirty = 1;
    return 0;
}

}  // namespace

int D3D11Gfx_StateAlphaTestFuncSet(int func) {
    return PixelConstantSet(32, &func, sizeof(func));
}

int D3D11Gfx_StateAlphaTestRefSet(int ref) {
    // The reference maps 0-255 onto 0-1: 128 becomes about 0.502.
    const float value = float(ref) / 255.0f;
    return PixelConstantSet(20, &value, sizeof(value));
}

int D3D11Gfx_StateFactorColorSet(const float colour[4]) {
    return PixelConstantSet(0, colour, sizeof(float) * 4);
}

int D3D11Gfx_StateAddColorSet(const float colour[4]) {
    return PixelConstantSet(64, colour, sizeof(float) * 4);
}

int D3D11Gfx_StateColorByAlphaSet(int flag) {
    // Unlike the others, this writes and flushes without comparing first.
    if (NoDevice()) return -1;
    D3D11ConstantBuffer* buffer = D3D11StandardConstantsGet().basePS;
    if (!buffer) return -1;
    PendingFlush();
    const float value = flag ? 1.0f : 0.0f;
    std::memcpy(static_cast<uint8_t*>(buffer->data) + 16, &value, sizeof value);
    buffer->dirty = 1;
    return 0;
}

int D3D11Gfx_StateTextureTransformSet(int use, const MAT4F* matrix) {
    if (NoDevice()) return -1;
    D3D11DeviceState& s = g_state;
    // Turning off a transform that is already off does nothing.
    if (!use && !s.textureTransformUse && !s.force) return 0;
    D3D11ConstantBuffer* buffer = D3D11StandardConstantsGet().otherVS;
    if (!buffer) return -1;
    PendingFlush();
    s.textureTransformUse = use ? 1 : 0;
    // When unused, or with a null matrix, the identity is kept.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) s.textureTransform[r][c] = use && matrix ? matrix->m[r][c] : float(r == c);
    // The first two columns as two rows.
    float* rows = reinterpret_cast<float*>(static_cast<uint8_t*>(buffer->data) + 192);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c) rows[r * 4 + c] = s.textureTransform[c][r];
    buffer->dirty = 1;
    return 0;
}

int D3D11Gfx_StateTextureIgnoreSet(int colour, int alpha) {
    const float c = colour ? 1.0f : 0.0f;
    const float words[4] = {c, c, c, alpha ? 1.0f : 0.0f};
    return PixelConstantSet(48, words, sizeof(words));
}

// Mode -1 uses the custom description and the user mode builds from the seven user values; both
// create a new object each time, which this cache owns and releases next time. Other modes are
// cached per mode and keepAlpha.
int D3D11Gfx_BlendStateApply() {
    D3D11DeviceState& s = g_state;
    s.blendDirty = 0;
    if (s.blendOwned) D3D11Api_BlendStateRelease(s.blendObject);
    s.blendObject = nullptr;
    s.blendOwned = 0;
    ID3D11BlendState* object = nullptr;
    if (s.blendMode == -1 || s.blendMode == kD3D11BlendModeUser) {
        D3D11_BLEND_DESC desc = s.customBlend;
        if (s.blendMode == kD3D11BlendModeUser) D3D11Gfx_BlendDescBuild(s.blendMode, s.blendUser, 0, &desc);
        if (D3D11Api_CreateBlendState(&desc, &object) != S_OK) {
            LogPutUtf16(s.blendMode == -1 ? u"ID3D11BlendState の作成に失敗しました　箇所１\n"
                                          : u"ID3D11BlendState の作成に失敗しました　箇所３\n");
            return -1;
        }
        s.blendOwned = 1;
    } else {
        if (s.blendMode < 0 || s.blendMode >= kD3D11BlendModeCount) return -1;
        // For example, mode 3 with keepAlpha uses slot 7.
        ID3D11BlendState*& slot = s.blendCache[s.blendMode * 2 + (s.keepAlpha ? 1 : 0)];
        if (!slot) {
            D3D11_BLEND_DESC desc;
            D3D11Gfx_BlendDescBuild(s.blendMode, s.blendUser, s.keepAlpha, &desc);
            if (D3D11Api_CreateBlendState(&desc, &slot) != S_OK) {
                slot = nullptr;
                LogPutUtf16(u"ID3D11BlendState の作成に失敗しました　箇所２\n");
                return -1;
            }
        }
        object = slot;
    }
    s.blendObject = object;
    // The blend factor is zero and the sample mask takes every sample.
    const FLOAT factor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    D3D11Api_OMSetBlendState(object, factor, 0xFFFFFFFF);
    return 0;
}

int D3D11Gfx_DepthStencilStateApply() {
    D3D11DeviceState& s = g_state;
    s.depthDirty = 0;
    if (s.depthOwned) D3D11Api_DepthStencilStateRelease(s.depthObject);
    s.depthObject = nullptr;
    s.depthOwned = 0;
    const D3D11_DEPTH_STENCIL_DESC& d = s.depth;
    auto plainFace = [](const D3D11_DEPTH_STENCILOP_DESC& f) {
        return f.StencilFailOp == D3D11_STENCIL_OP_KEEP && f.StencilDepthFailOp == D3D11_STENCIL_OP_KEEP &&
               f.StencilPassOp == D3D11_STENCIL_OP_KEEP && f.StencilFunc == D3D11_COMPARISON_ALWAYS;
    };
    // Only states with stencil off and default masks and face operations, and a depth function
    // from 1 to 8, are cached; any other is created afresh and owned.
    const bool cacheable = !d.StencilEnable && d.StencilReadMask == 0xFF && d.StencilWriteMask == 0xFF &&
                           plainFace(d.FrontFace) && plainFace(d.BackFace) && d.DepthFunc >= 1 && d.DepthFunc <= 8;
    ID3D11DepthStencilState* object = nullptr;
    if (cacheable) {
        // Enabled, writing, with LESS_EQUAL (4) gives 18 + 9 + 4 = 31; the keys run from 1 to 35.
        const int key =
            (d.DepthEnable ? 1 : 0) * 18 + (d.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL ? 9 : 0) + int(d.DepthFunc);
        ID3D11DepthStencilState*& slot = s.depthCache[key];
        if (!slot && D3D11Api_CreateDepthStencilState(&d, &slot) != S_OK) {
            slot = nullptr;
            LogPutUtf16(u"ID3D11DepthStencilState の作成に失敗しました　箇所２\n");
            return -1;
        }
        object = slot;
    } else {
        if (D3D11Api_CreateDepthStencilState(&d, &object) != S_OK) {
            LogPutUtf16(u"ID3D11DepthStencilState の作成に失敗しました　箇所１\n");
            return -1;
        }
        s.depthOwned = 1;
    }
    s.depthObject = object;
    D3D11Api_OMSetDepthStencilState(object, 0);
    return 0;
}

int D3D11Gfx_RasterizerStateApply() {
    D3D11DeviceState& s = g_state;
    s.rasterDirty = 0;
    if (s.rasterOwned) D3D11Api_RasterizerStateRelease(s.rasterObject);
    s.rasterObject = nullptr;
    s.rasterOwned = 0;
    const D3D11_RASTERIZER_DESC& r = s.raster;
    // Only states without bias, scissor or line antialiasing, wound clockwise, with a known fill
    // and cull mode, are cached.
    const bool cacheable = !r.FrontCounterClockwise && r.DepthBias == 0 && r.DepthBiasClamp == 0.0f &&
                           r.SlopeScaledDepthBias == 0.0f && !r.ScissorEnable && !r.AntialiasedLineEnable &&
                           (r.FillMode == D3D11_FILL_WIREFRAME || r.FillMode == D3D11_FILL_SOLID) &&
                           r.CullMode >= D3D11_CULL_NONE && r.CullMode <= D3D11_CULL_BACK;
    ID3D11RasterizerState* object = nullptr;
    if (cacheable) {
        // The defaults from StateInit (solid 3, cull none 1, depth clip and multisample on) give 1
        // + 2·(1 + 2·(3 + 4·1)) = 31.
        const int key = (r.MultisampleEnable ? 1 : 0) +
                        2 * ((r.DepthClipEnable ? 1 : 0) + 2 * (int(r.FillMode) + 4 * int(r.CullMode)));
        ID3D11RasterizerState*& slot = s.rasterCache[key];
        if (!slot && D3D11Api_CreateRasterizerState(&r, &slot) != S_OK) {
            slot = nullptr;
            LogPutUtf16(u"ID3D11RasterizerState の作成に失敗しました　箇所２\n");
            return -1;
        }
        object = slot;
    } else {
        if (D3D11Api_CreateRasterizerState(&r, &object) != S_OK) {
            LogPutUtf16(u"ID3D11RasterizerState の作成に失敗しました　箇所１\n");
            return -1;
        }
        s.rasterOwned = 1;
    }
    s.rasterObject = object;
    D3D11Api_RSSetState(object);
    return 0;
}

int D3D11Gfx_SamplerStatesApply() {
    D3D11DeviceState& s = g_state;
    s.samplersDirty = 0;
    int runStart = -1;
    // Consecutive rebuilt slots go out in one call: with slots 0, 1 and 5 rebuilt, the calls send
    // (0, 2) and (5, 1).
    auto sendRun = [&](int end) {
        if (runStart >= 0) D3D11Api_PSSetSamplers(UINT(runStart), UINT(end - runStart), s.samplerObjects + runStart);
        runStart = -1;
    };
    for (int i = 0; i < kD3D11SamplerSlots; ++i) {
        // A clean slot ends the current run and is not sent again.
        if (!s.samplerDirty[i] && !s.force) {
            sendRun(i);
            continue;
        }
        s.samplerDirty[i] = 0;
        if (s.samplerOwned[i]) D3D11Api_SamplerStateRelease(s.samplerObjects[i]);
        s.samplerObjects[i] = nullptr;
        s.samplerOwned[i] = 0;
        const D3D11_SAMPLER_DESC& d = s.samplers[i];
        const int filter = FilterIndex(d.Filter);
        // Only anisotropy 1, 2 and 16 are cached, as keys 0, 1 and 2.
        const int anisotropy = d.MaxAnisotropy == 1 ? 0 : d.MaxAnisotropy == 2 ? 1 : d.MaxAnisotropy == 16 ? 2 : -1;
        const bool address = d.AddressU >= 1 && d.AddressU <= 5 && d.AddressV >= 1 && d.AddressV <= 5 &&
                             d.AddressW >= 1 && d.AddressW <= 5;
        const bool cacheable = filter >= 0 && anisotropy >= 0 && address && d.MipLODBias == 0.0f &&
                               d.ComparisonFunc == D3D11_COMPARISON_ALWAYS && d.BorderColor[0] == 0.0f &&
                               d.BorderColor[1] == 0.0f && d.BorderColor[2] == 0.0f && d.BorderColor[3] == 0.0f &&
                               d.MinLOD == -FLT_MAX && d.MaxLOD == FLT_MAX;
        if (cacheable) {
            // Filter index 0, every address mode 3 (clamp) and anisotropy 16 give 2 + 3·(3 + 6·(3
            // + 6·3)) = 389.
            const int key = anisotropy + 3 * (d.AddressW + 6 * (d.AddressV + 6 * (d.AddressU + 6 * filter)));
            ID3D11SamplerState*& slot = s.samplerCache[key];
            if (!slot && D3D11Api_CreateSamplerState(&d, &slot) != S_OK) {
                slot = nullptr;
                LogPutUtf16(u"ID3D11SamplerState の作成に失敗しました　箇所２\n");
                return -1;
            }
            s.samplerObjects[i] = slot;
        } else {
            if (D3D11Api_CreateSamplerState(&d, &s.samplerObjects[i]) != S_OK) {
                s.samplerObjects[i] = nullptr;
                LogPutUtf16(u"ID3D11SamplerState の作成に失敗しました　箇所１\n");
                return -1;
            }
            s.samplerOwned[i] = 1;
        }
        if (runStart < 0) runStart = i;
    }
    sendRun(kD3D11SamplerSlots);
    return 0;
}

// Called before a draw: the sampler, rasterizer, depth and blend groups are rebuilt when dirty or
// forced, then each standard constant buffer is updated. The groups' return values are not
// checked.
int D3D11Gfx_PendingStatesApply() {
    D3D11DeviceState& s = g_state;
    if (s.samplersDirty || s.force) D3D11Gfx_SamplerStatesApply();
    if (s.rasterDirty || s.force) D3D11Gfx_RasterizerStateApply();
    if (s.depthDirty || s.force) D3D11Gfx_DepthStencilStateApply();
    if (s.blendDirty || s.force) D3D11Gfx_BlendStateApply();
    const D3D11StandardConstants& c = D3D11StandardConstantsGet();
    for (D3D11ConstantBuffer* buffer : {c.common, c.baseVS, c.otherVS, c.localVS, c.basePS, c.shadowPS, c.filterPS})
        if (buffer) D3D11Gfx_ConstantBufferUpdate(buffer);
    return 0;
}

int D3D11Gfx_PendingStatesApplyEntry() {
    D3D11Gfx_PendingStatesApply();
    return 0;
}

namespace {

// One state group's objects: the current one when it is owned, and every cached one.
template <typename T, size_t N>
void GroupRelease(int& dirty, T*& current, int& owned, T* (&cache)[N], ULONG (*release)(T*)) {
    dirty = 0;
    if (owned) release(current);
    current = nullptr;
    owned = 0;
    for (T*& object : cache) D3D11Api_Drop(object, release);
}

}  // namespace

int D3D11Gfx_BlendStatesRelease() {
    D3D11DeviceState& s = g_state;
    GroupRelease(s.blendDirty, s.blendObject, s.blendOwned, s.blendCache, &D3D11Api_BlendStateRelease);
    return 0;
}

int D3D11Gfx_DepthStencilStatesRelease() {
    D3D11DeviceState& s = g_state;
    GroupRelease(s.depthDirty, s.depthObject, s.depthOwned, s.depthCache, &D3D11Api_DepthStencilStateRelease);
    return 0;
}

int D3D11Gfx_RasterizerStatesRelease() {
    D3D11DeviceState& s = g_state;
    GroupRelease(s.rasterDirty, s.rasterObject, s.rasterOwned, s.rasterCache, &D3D11Api_RasterizerStateRelease);
    return 0;
}

int D3D11Gfx_SamplerStatesRelease() {
    D3D11DeviceState& s = g_state;
    s.samplersDirty = 0;
    for (int i = 0; i < kD3D11SamplerSlots; ++i) {
        s.samplerDirty[i] = 0;
        if (s.samplerOwned[i]) D3D11Api_SamplerStateRelease(s.samplerObjects[i]);
        s.samplerObjects[i] = nullptr;
        s.samplerOwned[i] = 0;
    }
    for (ID3D11SamplerState*& object : s.samplerCache) D3D11Api_Drop(object, &D3D11Api_SamplerStateRelease);
    return 0;
}

// Unbinds the hull, domain and compute shaders and builds all four state groups from the cache,
// dirty or not.
int D3D11Gfx_StateBaseSet() {
    if (NoDevice()) return -1;
    PendingFlush();
    D3D11Api_HSSetShader(nullptr);
    D3D11Api_DSSetShader(nullptr);
    D3D11Api_CSSetShader(nullptr);
    D3D11Gfx_SamplerStatesApply();
    D3D11Gfx_RasterizerStateApply();
    D3D11Gfx_DepthStencilStateApply();
    D3D11Gfx_BlendStateApply();
    return 0;
}

int D3D11Gfx_StateReapplyAll() {
    if (NoDevice()) return -1;
    PendingFlush();
    D3D11DeviceState& s = g_state;
    // The setters change the cache as they send (the standard draw set-up among them): every
    // binding goes from the copy taken first.
    const D3D11DeviceState was = s;
    const D3D11DrawPrepState& prep = D3D11DrawPrepStateGet();
    const D3D11LightingState& l = D3D11LightingStateGet();
    // Force makes every setter below send, even when the cache already holds the value.
    s.force = 1;
    s.prepStale = 1;
    D3D11Gfx_StateFogEnableSet(l.fogEnable);
    D3D11Gfx_StateViewportSet(&was.viewport);
    D3D11Gfx_DrawSettingTextureSet(prep.texture, prep.textureView);
    D3D11Gfx_StateBaseSet();
    if (was.drawMode >= 0) D3D11Gfx_StateDrawModeSet(was.drawMode);
    D3D11Gfx_StandardDrawSetup();
    D3D11Gfx_StateZEnableSet(was.depth.DepthEnable);
    D3D11Gfx_StateZWriteEnableSet(was.depth.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL);
    D3D11Gfx_StateZFuncSet(was.depth.DepthFunc);
    D3D11Gfx_StateDepthBiasSet(was.raster.DepthBias);
    D3D11Gfx_StateFillModeSet(was.raster.FillMode);
    // The cull mode is turned back into the setter's numbering: front 2, back 1, none 0.
    D3D11Gfx_StateCullModeSet(was.raster.CullMode == D3D11_CULL_FRONT  ? 2
                              : was.raster.CullMode == D3D11_CULL_BACK ? 1
                                                                       : 0);
    const D3D11LightingState lighting = l;  // the setters write where they would read
    D3D11Gfx_StateMaterialSet(&lighting.material, lighting.materialExtension);
    D3D11Gfx_StateSpecularEnableSet(l.specularEnable);
    D3D11Gfx_StateDiffuseSourceSet(l.diffuseSource);
    D3D11Gfx_StateSpecularSourceSet(l.specularSource);
    D3D11Gfx_StatePrimitiveTopologySet(was.topology);
    D3D11Gfx_StateInputLayoutSet(was.inputLayout);
    D3D11Gfx_StateVertexShaderSet(was.vertexShader, was.vertexShaderStandard);
    D3D11Gfx_StateIndexBufferSet(was.indexBuffer, was.indexFormat);
    D3D11Gfx_StateGeometryShaderSet(was.geometryShader);
    D3D11Gfx_StatePixelShaderSet(was.pixelShader, was.pixelShaderStandard);
    D3D11Gfx_StateVertexBufferSet(was.vertexBuffer, was.vertexStride);
    for (int slot = 0; slot < kD3D11RenderTargetSlots; ++slot)
        D3D11Gfx_StateRenderTargetSet(was.targets[slot], was.targetViews[slot], slot);
    D3D11Gfx_StateDepthTargetSet(was.depthTarget, was.depthView);
    D3D11Gfx_StateViewportSet(&was.viewport);
    D3D11Gfx_StateShaderResourcesSet(0, kD3D11ShaderResourceSlots, was.views);
    const D3D11StandardConstants& c = D3D11StandardConstantsGet();
    for (D3D11ConstantBuffer* buffer : {c.common, c.baseVS, c.otherVS, c.localVS, c.basePS, c.shadowPS, c.filterPS}) {
        if (!buffer) continue;
        buffer->dirty = 1;
        D3D11Gfx_ConstantBufferUpdate(buffer);
    }
    if (c.common) {
        // Slots 0-3 of each stage: common, then the stage's own three buffers.
        ID3D11Buffer* vertex[4] = {c.common->buffer, c.baseVS->buffer, c.otherVS->buffer, c.localVS->buffer};
        ID3D11Buffer* pixel[4] = {c.common->buffer, c.basePS->buffer, c.shadowPS->buffer, c.filterPS->buffer};
        D3D11Gfx_StateVSConstantBuffersSet(0, 4, vertex);
        D3D11Gfx_StatePSConstantBuffersSet(0, 4, pixel);
    }
    // Force is cleared only at the end, so every setter above sent its value.
    s.force = 0;
    return 0;
}

int D3D11Gfx_StateReset() {
    if (NoDevice()) return -1;
    D3D11DeviceState& s = g_state;
    D3D11DrawPrepState& prep = D3D11DrawPrepStateGet();
    D3D11LightingState& l = D3D11LightingStateGet();
    // A shader that used the texture must be chosen again now that the texture is dropped.
    if (prep.texture) prep.shaderStale = 1;
    prep.texture = nullptr;
    prep.textureView = nullptr;
    s.force = 1;
    prep.setupNeeded = 1;
    prep.textureAlpha = prep.textureAlphaTest = 0;
    // Batched vertices are discarded, not drawn.
    D3D11VertexBatchGet().count = 0;
    int user[7];
    std::memcpy(user, prep.blendUser, sizeof user);
    D3D11Gfx_DrawSettingBlendModeSet(prep.blendMode, user, 0, 0);
    D3D11Gfx_DrawSettingTextureColorIgnoreSet(prep.colourIgnore);
    D3D11Gfx_DrawSettingTextureAlphaIgnoreSet(prep.alphaIgnore);
    D3D11Gfx_DrawSettingPixelIntFlagSet(prep.pixelInt);
    D3D11Gfx_DrawSettingAlphaKeepSet(prep.keepAlpha);
    D3D11Gfx_StateMaxAnisotropySet(s.maxAnisotropy < 0 ? int(s.samplers[0].MaxAnisotropy) : s.maxAnisotropy, -1);
    // The copy is taken after the anisotropy call, so it holds the samplers as that call left
    // them.
    const D3D11DeviceState was = s;
    for (int slot = 0; slot < kD3D11SamplerSlots; ++slot)
        D3D11Gfx_StateTextureAddressUVWSet(was.samplers[slot].AddressU, was.samplers[slot].AddressV,
                                           was.samplers[slot].AddressW, slot);
    MAT4F transform;
    std::memcpy(transform.m, was.textureTransform, sizeof transform.m);
    D3D11Gfx_StateTextureTransformSet(was.textureTransformUse, &transform);
    D3D11Gfx_StatePrimitiveTopologySet(was.topology);
    D3D11Gfx_StateFogEnableSet(l.fogEnable);
    D3D11Gfx_StateFogModeSet(l.fogMode);
    D3D11Gfx_StateFogColorSet(l.fogColor);
    D3D11Gfx_StateFogStartEndSet(l.fogStart, l.fogEnd);
    D3D11Gfx_FogParamUpload();
    TransformsResend();
    D3D11Gfx_LightColorConstantsApply();
    D3D11Gfx_StateLightingSet(l.lightingEnable);
    const D3D11LightingState lights = l;
    for (int i = 0; i < kD3D11LightMax; ++i) {
        // Lights of type 0 are skipped.
        if (lights.lights[i].type == 0) continue;
        D3D11Gfx_StateLightSet(i, &lights.lights[i]);
        D3D11Gfx_StateLightEnableSet(i, lights.lightEnable[i]);
    }
    s.force = 0;
    // The reset ends with a full reapply, which flushes and forces every binding again.
    return D3D11Gfx_StateReapplyAll();
}

int D3D11Gfx_StateInit(int screenWidth, int screenHeight) {
    if (NoDevice()) return -1;
    FilterShaderHandlesReset();
    D3D11DeviceState& s = g_state;
    s.raster = D3D11_RASTERIZER_DESC{};
    s.raster.FillMode = D3D11_FILL_SOLID;
    s.raster.CullMode = D3D11_CULL_NONE;
    s.raster.DepthClipEnable = TRUE;
    s.raster.MultisampleEnable = TRUE;
    // Force stays set while the defaults go in, so the setters below send even values the cache
    // already holds.
    s.force = 1;
    s.depth = D3D11_DEPTH_STENCIL_DESC{};
    s.depth.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
    s.depth.DepthFunc = D3D11_COMPARISON_LESS_EQUAL;
    s.depth.StencilReadMask = s.depth.StencilWriteMask = 0xFF;
    s.depth.FrontFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
    s.depth.BackFace = s.depth.FrontFace;
    // Blending off, with ONE/ZERO/ADD: the description of a plain copy.
    const int copy[7] = {0, 1, 0, 0, 1, 0, 0};
    D3D11Gfx_BlendDescBuild(kD3D11BlendModeUser, copy, 0, &s.customBlend);
    for (D3D11_SAMPLER_DESC& d : s.samplers) {
        d = D3D11_SAMPLER_DESC{};
        d.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
        d.AddressU = d.AddressV = d.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
        d.MaxAnisotropy = 16;
        d.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
        d.MinLOD = -FLT_MAX;
        d.MaxLOD = FLT_MAX;
    }
    DRAW_SETTINGS& settings = DrawSettingsGet();
    for (int slot = 0; slot < kD3D11SamplerSlots; ++slot) {
        // Address modes of 0 in the draw settings become clamp.
        for (int32_t* mode :
             {&settings.textureAddressU[slot], &settings.textureAddressV[slot], &settings.textureAddressW[slot]})
            if (*mode == 0) *mode = D3D11_TEXTURE_ADDRESS_CLAMP;
    }
    D3D11Gfx_StateDrawModeSet(0);
    D3D11Gfx_StateMaxAnisotropySet(16, -1);
    D3D11Gfx_StateTextureTransformSet(0, nullptr);
    D3D11Gfx_LightingStateInit();
    D3D11Gfx_StateViewportRectSet(0.0f, 0.0f, float(screenWidth), float(screenHeight));
    D3D11DrawPrepState& prep = D3D11DrawPrepStateGet();
    prep.colourIgnore = prep.alphaIgnore = prep.pixelInt = prep.keepAlpha = 0;
    D3D11Gfx_ScreenTargetBind();
    s.blendMode = 0;
    std::memset(s.blendUser, 0, sizeof(s.blendUser));
    s.keepAlpha = 0;
    prep.blendMode = 0;
    std::memset(prep.blendUser, 0, sizeof(prep.blendUser));
    D3D11Gfx_StatePrimitiveTopologySet(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    prep.alphaTestMode = -1;
    prep.alphaTestRef = 0;
    prep.blendTexture = nullptr;
    prep.blendTextureView = nullptr;
    prep.blendType = 0;
    prep.blendBorderParam = -1;
    prep.texture = nullptr;
    prep.textureView = nullptr;
    prep.textureAlpha = prep.textureAlphaTest = 0;
    // Force is cleared before the reapply, which sets and clears it again itself.
    s.force = 0;
    D3D11Gfx_StateReapplyAll();
    s.prepStale = 1;
    prep.shaderStale = 1;
    // The flags are set after the reapply, so the next draw chooses its shaders and preparation
    // anew.
    prep.setupNeeded = 0;
    D3D11Gfx_VertexBatchReset();
    return 0;
}

}  // namespace MxLib
