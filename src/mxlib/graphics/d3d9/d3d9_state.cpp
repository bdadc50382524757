// The render-state cache, the draw settings of the blend record and its application, and the
// 2D vertex batch.
#include "mxlib/graphics/d3d9/d3d9_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mxlib/core/async_load.h"
#include "mxlib/core/clock.h"
#include "mxlib/core/log.h"
#include "mxlib/graphics/d3d9/d3d9_constants.h"
#include "mxlib/graphics/d3d9/d3d9_device.h"
#include "mxlib/graphics/d3d9/d3d9_graph.h"
#include "mxlib/graphics/d3d9/d3d9_shader.h"
#include "mxlib/graphics/d3d9/d3d9_shadow.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_filter.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/shader_handle.h"
#include "mxlib/graphics/transform_state.h"
#include "mxlib/model/model.h"

namespace MxLib {

namespace {

// The single cache of what the device was last sent; each setter compares with it, sends, then
// updates it.
D3D9DeviceState g_state{};
// Called before state changes and batch appends so queued model draws are drawn under the state
// they were queued with; a null hook turns this off.
D3D9PendingDrawFlushHook g_pendingDrawFlush = &MV1_PendingDrawFlush;

bool NoDevice() {
    return !D3D9Api_DeviceExists();
}

// Before a change: the queued vertices are drawn with the state they were queued under.
void Flush() {
    // With force set nothing is flushed; the queued vertices wait for the next unforced flush.
    if (g_state.force) return;
    D3D9Gfx_VertexBatchFlush(0);
    D3D9Gfx_PendingModelDrawFlush();
}

// Force makes every comparison fail, so the setters re-send even unchanged values.
bool Same(int cached, int value) {
    return !g_state.force && cached == value;
}

// Always constant set 0 of the manager; `count` is in registers of four floats.
void ConstantsWrite(int kind, int first, const float* values, int count) {
    D3D9Gfx_ShaderConstantWrite(&D3D9ShaderConstantManagerGet(), kind, 0, first, values, count, 1);
}

// The viewport as the device has it; the screen constant maps the batch's screen positions into it
// for the standard 2D vertex shader: (2 / width, -2 / height, -1 - 2 x / width, 1 + 2 y / height).
void ViewportKeep(const D3DVIEWPORT9& v) {
    g_state.viewport = v;
    // Zero sizes count as 1 so nothing divides by zero. Example: a 640 by 480 viewport at X 100
    // gives x scale 0.003125 and x offset -1.3125, so screen x 100 maps to -1 and 740 to 1; y 0
    // maps to 1 and 480 to -1.
    const float w = float(std::max<DWORD>(v.Width, 1)), h = float(std::max<DWORD>(v.Height, 1));
    const float screen[4] = {2.0f / w, -2.0f / h, -1.0f - 2.0f * float(v.X) / w, 1.0f + 2.0f * float(v.Y) / h};
    ConstantsWrite(kD3D9ConstVertexFloat, kD3D9ScreenConstant, screen, 1);
}

void TransposedWrite(int first, const D3DMATRIX& m) {
    float t[16];
    // Register r receives column r of the matrix, as t[r * 4 + c] = m[c][r].
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) t[r * 4 + c] = m.m[c][r];
    ConstantsWrite(kD3D9ConstVertexFloat, first, t, 4);
}

void FogConstantsWrite() {
    const D3D9DeviceState& s = g_state;
    // A zero range writes zeros instead of dividing. Example: start 10, end 110 gives 1.1 and
    // -0.01, so 1.1 - 0.01 * depth runs from 1 at depth 10 to 0 at depth 110; the registers go to
    // vertex constant 10.
    const float range = s.fogEnd - s.fogStart;
    const float v[4] = {range != 0 ? s.fogEnd / range : 0, range != 0 ? -1.0f / range : 0, s.fogDensity, 2.7182817f};
    ConstantsWrite(kD3D9ConstVertexFloat, 10, v, 1);
}

int Result(HRESULT h) {
    return FAILED(h) ? -1 : 0;
}

// Bytes per vertex of the untextured, textured and blend-textured arrays (texture modes 0, 1 and
// 2).
const int kStrides[3] = {20, 28, 40};
// Vertices each array can hold; the append path draws before a batch would reach this count.
const int kCapacities[3] = {kD3D9BatchUntexturedCapacity, kD3D9BatchTexturedCapacity, kD3D9BatchBlendCapacity};

uint8_t* ArrayOf(int mode) {
    D3D9VertexBatch& b = g_state.batch;
    return mode == 0 ? b.untextured : mode == 1 ? b.textured : b.blendTextured;
}

// Lists divide by the vertices of a primitive; every other type (strips and fans) takes n - 2.
// Example: 6 list vertices make 2 triangles, 6 strip vertices 4.
UINT PrimitiveCount(D3DPRIMITIVETYPE type, int n) {
    switch (type) {
        case D3DPT_POINTLIST: return UINT(n);
        case D3DPT_LINELIST: return UINT(n / 2);
        case D3DPT_LINESTRIP: return UINT(n - 1);
        case D3DPT_TRIANGLELIST: return UINT(n / 3);
        default: return UINT(n - 2);
    }
}

// The vertex formats by batch vertex type (texture mode + 1 for the 2D types).
const DWORD kFvfByType[10] = {0x144, 0x44, 0x144, 0x2C4, 0x2C4, 0x42, 0x142, 0x2D2, 0x2D2, 0x844};

// Draws from the start of the mode's array and counts one call; count and write are left alone for
// the callers to reset.
void BatchDraw() {
    D3D9VertexBatch& b = g_state.batch;
    D3D9Gfx_StateFvfSet(kFvfByType[b.textureMode + 1]);
    D3D9Api_DrawPrimitiveUP(b.primitive, PrimitiveCount(b.primitive, b.count), ArrayOf(b.textureMode),
                            UINT(kStrides[b.textureMode]));
    ++GraphicsStateGet().drawCallCount;
}

// Changing mode drops any count held and points the write position at the start of the new array.
void BatchModeSet(int mode) {
    D3D9VertexBatch& b = g_state.batch;
    b.textureMode = mode;
    b.count = 0;
    b.write = ArrayOf(mode);
}

void RenderState(D3DRENDERSTATETYPE state, DWORD value) {
    D3D9Api_SetRenderState(state, value);
}

// A blend-cache value: -1 leaves the device alone (forced: re-sends the cached value when it is
// a real factor or operation).
void BlendValueApply(D3DRENDERSTATETYPE state, int value, int* cached) {
    if (g_state.force) {
        if (value == -1) {
            if (*cached > 1) RenderState(state, DWORD(*cached));
            return;
        }
    } else if (value == -1 || value == *cached) {
        return;
    }
    RenderState(state, DWORD(value));
    *cached = value;
}

// Unlike blend values, a forced -1 sends nothing here.
void PlainValueApply(D3DRENDERSTATETYPE state, int value, int* cached) {
    if (value == -1 || (!g_state.force && value == *cached)) return;
    RenderState(state, DWORD(value));
    *cached = value;
}

void StageTextureBind(int stage, void* texture) {
    D3D9TextureStageInfo& cached = g_state.blend.stages[stage];
    if (!g_state.force && cached.texture == texture) return;
    D3D9Api_SetTexture(DWORD(stage), static_cast<IDirect3DBaseTexture9*>(texture));
    // Stages 0-3 are also bound to vertex texture samplers 0-3, so vertex shaders read the same
    // four textures.
    if (stage < 4)
        D3D9Api_SetTexture(D3DVERTEXTEXTURESAMPLER0 + DWORD(stage), static_cast<IDirect3DBaseTexture9*>(texture));
    cached.texture = texture;
}

void StageValueApply(int stage, D3DTEXTURESTAGESTATETYPE type, int value, int16_t* cached) {
    if (value == -1 || (!g_state.force && value == *cached)) return;
    // The cache is 16-bit; values are sent as DWORD and stored back truncated.
    D3D9Api_SetTextureStageState(DWORD(stage), type, DWORD(value));
    *cached = int16_t(value);
}

// Re-binds the textures of the blend record without rebuilding it.
void TexturesRebind() {
    // Only stage bindings change here; which stage takes the draw and blend textures follows
    // blendGraphType and, for type 1, textureAlpha.
    D3D9DeviceState& s = g_state;
    if (s.blendTexture) {
        if (s.blendGraphType == 0) {
            StageTextureBind(0, s.blendTexture);
            StageTextureBind(1, s.drawTexture);
            StageTextureBind(3, s.drawTexture);
        } else if (s.blendGraphType == 1) {
            StageTextureBind(0, s.blendTexture);
            StageTextureBind(s.textureAlpha ? 2 : 1, s.drawTexture);
        } else {
            StageTextureBind(0, s.drawTexture);
            StageTextureBind(1, s.blendTexture);
        }
    } else {
        StageTextureBind(0, s.drawTexture);
    }
}

// The texture factor as pixel constant 5 (blue, green, red, alpha).
void TextureFactorConstantApply(uint32_t factor) {
    // Pixel constant 5 as blue, green, red, alpha, sent only when the floats differ from the
    // cache. Example: factor 0xFF804020 gives (0.125, 0.251, 0.502, 1).
    const float v[4] = {float(factor & 0xFF) / 255.0f, float(factor >> 8 & 0xFF) / 255.0f,
                        float(factor >> 16 & 0xFF) / 255.0f, float(factor >> 24) / 255.0f};
    if (!g_state.force && std::memcmp(v, g_state.textureFactor, sizeof(v)) == 0) return;
    std::memcpy(g_state.textureFactor, v, sizeof(v));
    ConstantsWrite(kD3D9ConstPixelFloat, 5, v, 1);
}

// With `shader` the stages only bind textures and the standard pixel shader draws. With shadow
// maps in use every stage up to theirs is applied.
void RecordApply(const D3D9BlendInfo& r, int keepStages, IDirect3DPixelShader9* shader, int shadowMaps) {
    D3D9DeviceState& s = g_state;
    D3D9BlendInfo& c = s.blend;
    const D3D9GfxState& gfx = D3D9GfxStateGet();
    PlainValueApply(D3DRS_ALPHAFUNC, r.alphaFunc, &c.alphaFunc);
    PlainValueApply(D3DRS_ALPHAREF, r.alphaRef, &c.alphaRef);
    PlainValueApply(D3DRS_ALPHATESTENABLE, r.alphaTestEnable, &c.alphaTestEnable);
    PlainValueApply(D3DRS_ALPHABLENDENABLE, r.alphaBlendEnable, &c.alphaBlendEnable);
    // The render state is compared with the cached record's factor; the pixel-constant copy below
    // keeps its own float cache, so the two are checked separately.
    if (s.force || r.textureFactor != c.textureFactor) {
        RenderState(D3DRS_TEXTUREFACTOR, r.textureFactor);
        c.textureFactor = r.textureFactor;
    }
    TextureFactorConstantApply(r.textureFactor);
    BlendValueApply(D3DRS_SRCBLEND, r.srcBlend, &c.srcBlend);
    BlendValueApply(D3DRS_DESTBLEND, r.destBlend, &c.destBlend);
    BlendValueApply(D3DRS_BLENDOP, r.blendOp, &c.blendOp);
    PlainValueApply(D3DRS_SEPARATEALPHABLENDENABLE, r.separateAlphaEnable, &c.separateAlphaEnable);
    BlendValueApply(D3DRS_SRCBLENDALPHA, r.srcBlendAlpha, &c.srcBlendAlpha);
    BlendValueApply(D3DRS_DESTBLENDALPHA, r.destBlendAlpha, &c.destBlendAlpha);
    BlendValueApply(D3DRS_BLENDOPALPHA, r.blendOpAlpha, &c.blendOpAlpha);

    // One stage past the program is sent too, so the stage ending it reaches the device; the count
    // is capped at kD3D9StageMax. Example: a two-stage program applies stages 0, 1 and 2.
    const int applied = r.stageCount + 1 > kD3D9StageMax ? kD3D9StageMax : r.stageCount + 1;
    int i = 0;
    for (; i < (s.force ? kD3D9StageMax : applied); ++i) {
        // Unforced and without keepStages or shadow maps, from stage 2 on the loop stops at once
        // when a standard shader draws, or when the previous cached stage is disabled, since fixed
        // function reads no further.
        if (!s.force && !keepStages && !shadowMaps && i >= 2 &&
            (shader || s.blend.stages[i - 1].alphaOp == D3DTOP_DISABLE))
            break;
        D3D9TextureStageInfo& cached = c.stages[i];
        const D3D9TextureStageInfo& want = r.stages[i];
        // Reached only under force, when the loop covers every stage.
        if (i >= applied) {  // forced: the stages past the record get their defaults
            D3D9TextureStageInfo none{};
            none.colorOp = none.alphaOp = D3DTOP_DISABLE;
            none.colorArg1 = none.colorArg2 = none.alphaArg1 = none.alphaArg2 = D3DTA_DIFFUSE;
            StageTextureBind(i, nullptr);
            // Sent without a cache check, so the device is known to read coordinate set 0 there.
            D3D9Api_SetTextureStageState(DWORD(i), D3DTSS_TEXCOORDINDEX, 0);
            cached.texCoordIndex = 0;
            StageValueApply(i, D3DTSS_ALPHAOP, none.alphaOp, &cached.alphaOp);
            StageValueApply(i, D3DTSS_ALPHAARG1, none.alphaArg1, &cached.alphaArg1);
            StageValueApply(i, D3DTSS_ALPHAARG2, none.alphaArg2, &cached.alphaArg2);
            StageValueApply(i, D3DTSS_COLOROP, none.colorOp, &cached.colorOp);
            StageValueApply(i, D3DTSS_COLORARG1, none.colorArg1, &cached.colorArg1);
            StageValueApply(i, D3DTSS_COLORARG2, none.colorArg2, &cached.colorArg2);
            continue;
        }
        StageTextureBind(i, want.texture);
        // -1 leaves the index alone, and stages beyond the device's blend stages take none.
        if (want.texCoordIndex != -1 && i < gfx.maxTextureBlendStages &&
            (s.force || want.texCoordIndex != cached.texCoordIndex)) {
            D3D9Api_SetTextureStageState(DWORD(i), D3DTSS_TEXCOORDINDEX, DWORD(want.texCoordIndex));
            cached.texCoordIndex = want.texCoordIndex;
        }
        // With keepStages only textures and coordinate sets change; operations and shaders stay as
        // they were.
        if (keepStages) continue;
        if (shader) {
            // Set on each pass; after the first the cached pointer turns the call into nothing.
            D3D9Gfx_StatePixelShaderSet(shader, 1);
            continue;
        }
        // Stages that draw through fixed function need no pixel shader, so any one bound, standard
        // or not, is removed.
        D3D9Gfx_StatePixelShaderReset(0);
        // The result argument exists only where the device has a temp register: 1 writes to temp,
        // 0 to current.
        if (gfx.tempRegister && want.resultTemp != -1 && (s.force || want.resultTemp != cached.resultTemp)) {
            D3D9Api_SetTextureStageState(DWORD(i), D3DTSS_RESULTARG, want.resultTemp ? D3DTA_TEMP : D3DTA_CURRENT);
            cached.resultTemp = want.resultTemp;
        }
        StageValueApply(i, D3DTSS_ALPHAOP, want.alphaOp, &cached.alphaOp);
        StageValueApply(i, D3DTSS_ALPHAARG1, want.alphaArg1, &cached.alphaArg1);
        StageValueApply(i, D3DTSS_ALPHAARG2, want.alphaArg2, &cached.alphaArg2);
        StageValueApply(i, D3DTSS_COLOROP, want.colorOp, &cached.colorOp);
        StageValueApply(i, D3DTSS_COLORARG1, want.colorArg1, &cached.colorArg1);
        StageValueApply(i, D3DTSS_COLORARG2, want.colorArg2, &cached.colorArg2);
    }
    // Unforced, stages past the last one handled lose any texture still bound, so an old texture
    // is not sampled or kept alive by a binding.
    if (!s.force)
        for (; i < kD3D9StageMax; ++i)
            if (c.stages[i].texture) StageTextureBind(i, nullptr);
    // The cache takes the record's count; D3D9Gfx_DrawStateApply sets it back to the program's own
    // count afterwards.
    c.stageCount = r.stageCount;
}

// The seven registers of light `i` (0-5): position and direction in view space, the three
// colours, then (range squared, falloff, attenuation 0, 1) and (attenuation 2, cos(phi / 2),
// 1 / (cos(theta / 2) - cos(phi / 2)), 0); lights 0-3 also their colours and flags.
void LightBlockWrite(int i) {
    const D3D9DeviceState& s = g_state;
    const D3DLIGHT9& l = s.lights[i];
    const D3DMATRIX& v = s.view;
    float block[7][4] = {};
    for (int c = 0; c < 3; ++c) {
        // The position takes the view's translation row, the direction does not: a direction is
        // only turned.
        block[0][c] = l.Position.x * v.m[0][c] + l.Position.y * v.m[1][c] + l.Position.z * v.m[2][c] + v.m[3][c];
        block[1][c] = l.Direction.x * v.m[0][c] + l.Direction.y * v.m[1][c] + l.Direction.z * v.m[2][c];
    }
    block[0][3] = 1.0f;
    const D3DCOLORVALUE* colours[3] = {&l.Diffuse, &l.Specular, &l.Ambient};
    for (int k = 0; k < 3; ++k) std::memcpy(block[2 + k], colours[k], sizeof(block[0]));
    // A spot whose cones match would divide by zero, so 100000 stands in. Example: theta 0.5 and
    // phi 1.0 give cos 0.25 = 0.969, cos 0.5 = 0.878 and a scale of about 10.95.
    const float inner = std::cos(l.Theta / 2), outer = std::cos(l.Phi / 2), spread = inner - outer;
    const float b5[4] = {l.Range * l.Range, l.Falloff, l.Attenuation0, l.Attenuation1};
    const float b6[4] = {l.Attenuation2, outer, std::fabs(spread) < 1e-7f ? 100000.0f : 1.0f / spread, 0.0f};
    std::memcpy(block[5], b5, sizeof(b5));
    std::memcpy(block[6], b6, sizeof(b6));
    // Lights 0-3 also feed the vertex shader: seven registers from 14 + 7i, the three colours to
    // pixel 9 + 3i, and booleans 4 + 3i (enabled), 5 + 3i (point or spot) and 6 + 3i (spot).
    // Example: light 1 takes vertex 21-27, pixel 12-14 and booleans 7-9.
    if (i < 4) {
        ConstantsWrite(kD3D9ConstVertexFloat, 14 + 7 * i, block[0], 7);
        ConstantsWrite(kD3D9ConstPixelFloat, 9 + 3 * i, block[2], 3);
        D3D9ShaderConstantManager& m = D3D9ShaderConstantManagerGet();
        if (GraphicsStateGet().shadersUsable) {
            const int on = s.lightEnabled[i];
            D3D9Gfx_ShaderConstantWrite(&m, kD3D9ConstVertexBool, 0, 4 + 3 * i, &on, 1, 1);
        }
        // A spot light sets both flags, as it also has a position.
        const int kinds[2] = {l.Type == D3DLIGHT_POINT || l.Type == D3DLIGHT_SPOT, l.Type == D3DLIGHT_SPOT};
        D3D9Gfx_ShaderConstantWrite(&m, kD3D9ConstVertexBool, 0, 5 + 3 * i, kinds, 2, 1);
    }
    // All six lights go to the pixel constants, seven registers from 32 + 7i: light 5 takes 67-73.
    ConstantsWrite(kD3D9ConstPixelFloat, 32 + 7 * i, block[0], 7);
}

// Vertex constant 43: where the diffuse and specular colours come from, as 1.0 or 0.0.
void SourceConstantWrite() {
    // Vertex constant 43, rewritten whenever either source setter sends.
    const float v[4] = {g_state.diffuseSource ? 1.0f : 0.0f, g_state.specularSource ? 1.0f : 0.0f, 0, 0};
    ConstantsWrite(kD3D9ConstVertexFloat, 43, v, 1);
}

}  // namespace

D3D9DeviceState& D3D9DeviceStateGet() {
    return g_state;
}

// ---- render states

int D3D9Gfx_StateCullModeSet(int mode) {
    if (NoDevice()) return 0;
    if (Same(g_state.cullMode, mode)) return 0;
    Flush();
    static const DWORD kCull[3] = {D3DCULL_NONE, D3DCULL_CCW, D3DCULL_CW};
    // Modes 0, 1 and 2 send no culling, counter-clockwise and clockwise; any other mode sends no
    // culling but is cached as given.
    RenderState(D3DRS_CULLMODE, kCull[mode >= 0 && mode < 3 ? mode : 0]);
    g_state.cullMode = mode;
    g_state.changed = 1;
    return 0;
}

int D3D9Gfx_StateDrawModeSet(int mode) {
    // Mode 3, filters set one by one, is refused here; it is what D3D9Gfx_StateSamplerFilterSet
    // leaves behind.
    if (NoDevice() || mode < 0 || mode > 2) return -1;
    if (Same(g_state.drawMode, mode)) return 0;
    Flush();
    // Rows by mode: point, linear, and linear with anisotropic minification.
    static const int kFilters[3][3] = {{D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT},
                                       {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
                                       {D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR}};
    // All 16 samplers, each filter compared with its cache unless forced.
    for (int i = 0; i < 16; ++i) {
        D3D9SamplerCache& c = g_state.samplers[i];
        const int* f = kFilters[mode];
        if (g_state.force || c.magFilter != f[0]) D3D9Api_SetSamplerState(DWORD(i), D3DSAMP_MAGFILTER, DWORD(f[0]));
        if (g_state.force || c.minFilter != f[1]) D3D9Api_SetSamplerState(DWORD(i), D3DSAMP_MINFILTER, DWORD(f[1]));
        if (g_state.force || c.mipFilter != f[2]) D3D9Api_SetSamplerState(DWORD(i), D3DSAMP_MIPFILTER, DWORD(f[2]));
        c.magFilter = f[0], c.minFilter = f[1], c.mipFilter = f[2];
    }
    g_state.drawMode = mode;
    g_state.changed = 1;
    return 0;
}

int D3D9Gfx_StateSamplerFilterSet(int sampler, int kind, int filter) {
    // Bad input is ignored with 0, and nothing is flushed before the change.
    if (NoDevice() || sampler < 0 || sampler > 15 || kind < D3DSAMP_MAGFILTER || kind > D3DSAMP_MIPFILTER) return 0;
    D3D9SamplerCache& c = g_state.samplers[sampler];
    int* cached = kind == D3DSAMP_MAGFILTER ? &c.magFilter : kind == D3DSAMP_MINFILTER ? &c.minFilter : &c.mipFilter;
    // Compared with the cache even under force.
    if (*cached != filter) D3D9Api_SetSamplerState(DWORD(sampler), D3DSAMPLERSTATETYPE(kind), DWORD(filter));
    *cached = filter;
    // Mode 3 matches none of modes 0-2, so the next D3D9Gfx_StateDrawModeSet is never skipped as
    // unchanged.
    g_state.drawMode = 3;
    g_state.changed = 1;
    return 0;
}

int D3D9Gfx_StateTextureAddressSet(int mode, int sampler) {
    return D3D9Gfx_StateTextureAddressUVWSet(mode, mode, mode, sampler);
}

int D3D9Gfx_StateTextureAddressUVWSet(int u, int v, int w, int sampler) {
    if (NoDevice()) return 0;
    // A negative sampler means all 16; above 15 gives -1.
    if (sampler > 15) return -1;
    const int first = sampler < 0 ? 0 : sampler, last = sampler < 0 ? 15 : sampler;
    bool all = true;
    for (int i = first; i <= last; ++i) {
        const D3D9SamplerCache& c = g_state.samplers[i];
        all = all && c.addressU == u && c.addressV == v && c.addressW == w;
    }
    // Nothing is sent when each sampler of the range already has all three modes.
    if (all && !g_state.force) return 0;
    Flush();
    HRESULT firstResult = S_OK;
    for (int i = first; i <= last; ++i) {
        D3D9SamplerCache& c = g_state.samplers[i];
        const HRESULT h = D3D9Api_SetSamplerState(DWORD(i), D3DSAMP_ADDRESSU, DWORD(u));
        // Only the first sampler's U result decides the return value.
        if (i == first) firstResult = h;
        D3D9Api_SetSamplerState(DWORD(i), D3DSAMP_ADDRESSV, DWORD(v));
        D3D9Api_SetSamplerState(DWORD(i), D3DSAMP_ADDRESSW, DWORD(w));
        c.addressU = u, c.addressV = v, c.addressW = w;
    }
    g_state.changed = 1;
    return Result(firstResult);
}

namespace {

// One address coordinate of a sampler, or of all 16 with -1; the result of the first call.
int AddressSet(D3DSAMPLERSTATETYPE type, int D3D9SamplerCache::*field, int mode, int sampler) {
    // `field` names the cached member matching `type`, so one body serves U, V and W.
    if (NoDevice()) return 0;
    if (sampler > 15) return -1;
    const int first = sampler < 0 ? 0 : sampler, last = sampler < 0 ? 15 : sampler;
    bool all = true;
    for (int i = first; i <= last; ++i) all = all && g_state.samplers[i].*field == mode;
    if (all && !g_state.force) return 0;
    Flush();
    HRESULT firstResult = S_OK;
    for (int i = first; i <= last; ++i) {
        const HRESULT h = D3D9Api_SetSamplerState(DWORD(i), type, DWORD(mode));
        if (i == first) firstResult = h;
        g_state.samplers[i].*field = mode;
    }
    g_state.changed = 1;
    return Result(firstResult);
}

void TransformSend(int stage, const D3DMATRIX& matrix) {
    D3D9Api_SetTransform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + stage), &matrix);
}

}  // namespace

int D3D9Gfx_StateTextureAddressUSet(int mode, int sampler) {
    return AddressSet(D3DSAMP_ADDRESSU, &D3D9SamplerCache::addressU, mode, sampler);
}

int D3D9Gfx_StateTextureAddressVSet(int mode, int sampler) {
    return AddressSet(D3DSAMP_ADDRESSV, &D3D9SamplerCache::addressV, mode, sampler);
}

int D3D9Gfx_StateTextureAddressWSet(int mode, int sampler) {
    return AddressSet(D3DSAMP_ADDRESSW, &D3D9SamplerCache::addressW, mode, sampler);
}

int D3D9Gfx_StateTextureTransformSet(int use, const D3DMATRIX& matrix, int stage) {
    D3D9DeviceState& s = g_state;
    // A negative stage sets stages 0-3 with no cache check; any use other than 1 turns them off.
    if (stage < 0) {
        D3D9Gfx_VertexBatchFlush(0);
        for (int i = 0; i < 4; ++i) {
            D3D9Api_SetTextureStageState(DWORD(i), D3DTSS_TEXTURETRANSFORMFLAGS, use == 1 ? D3DTTFF_COUNT3 : 0);
            if (use == 1) TransformSend(i, matrix);
            s.textureTransformUse[i] = use;
            s.textureTransforms[i] = matrix;
        }
        s.changed = 1;
        return 0;
    }
    // Stages at or past the device's blend stages, and past 8, are ignored with 0.
    if (stage >= std::min(D3D9GfxStateGet().maxTextureBlendStages, 8)) return 0;
    // Off and staying off needs nothing sent.
    if (!s.textureTransformUse[stage] && !use) return 0;
    Flush();
    if (use) {
        // The flag is sent only when turning on or forced.
        if (!s.textureTransformUse[stage] || s.force)
            D3D9Api_SetTextureStageState(DWORD(stage), D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
        // Sent on every call with the flag on: a new matrix under an unchanged flag must reach the device.
        TransformSend(stage, matrix);
    } else {
        D3D9Api_SetTextureStageState(DWORD(stage), D3DTSS_TEXTURETRANSFORMFLAGS, 0);
    }
    s.textureTransformUse[stage] = use;
    // The matrix is kept even when off, so D3D9Gfx_DrawStateRestore can send it again.
    s.textureTransforms[stage] = matrix;
    s.changed = 1;
    return 0;
}

int D3D9Gfx_StateTexCoordIndexReset() {
    if (NoDevice()) return 0;
    // Each supported stage, at most 16, reads coordinate set i, sent without a cache check.
    const int stages = std::min(D3D9GfxStateGet().maxTextureBlendStages, 16);
    for (int i = 0; i < stages; ++i) {
        D3D9Api_SetTextureStageState(DWORD(i), D3DTSS_TEXCOORDINDEX, DWORD(i));
        g_state.blend.stages[i].texCoordIndex = i;
    }
    g_state.changed = 1;
    return 0;
}

int D3D9Gfx_StateScissorRectSet(const RECT& rect) {
    if (NoDevice()) return -1;
    const RECT& c = g_state.scissor;
    if (!g_state.force && c.left == rect.left && c.top == rect.top && c.right == rect.right && c.bottom == rect.bottom)
        return 0;
    Flush();
    // The scene is closed before the change; the next flush or shape begins it again.
    D3D9Gfx_SceneEnd();
    const HRESULT h = D3D9Api_SetScissorRect(&rect);
    g_state.scissor = rect;
    g_state.changed = 1;
    return Result(h);
}

// `value` may be derived from v while the cache keeps v itself; `noDevice` is what the setter
// returns without a device.
#define D3D9_SIMPLE_STATE(name, field, state, value, noDevice)  \
    int name(int v) {                                           \
        if (NoDevice()) return noDevice;                        \
        if (Same(g_state.field, v)) return 0;                   \
        Flush();                                                \
        const HRESULT h = D3D9Api_SetRenderState(state, value); \
        g_state.field = v;                                      \
        g_state.changed = 1;                                    \
        return Result(h);                                       \
    }

// Only 1 turns depth testing on; the cache still keeps the value as given.
D3D9_SIMPLE_STATE(D3D9Gfx_StateZEnableSet, zEnable, D3DRS_ZENABLE, DWORD(v == 1), -1)
D3D9_SIMPLE_STATE(D3D9Gfx_StateZFuncSet, zFunc, D3DRS_ZFUNC, DWORD(v), -1)
D3D9_SIMPLE_STATE(D3D9Gfx_StateZWriteEnableSet, zWrite, D3DRS_ZWRITEENABLE, DWORD(v), -1)
D3D9_SIMPLE_STATE(D3D9Gfx_StateFillModeSet, fillMode, D3DRS_FILLMODE, DWORD(v), -1)
D3D9_SIMPLE_STATE(D3D9Gfx_StateShadeModeSet, shadeMode, D3DRS_SHADEMODE, DWORD(v), 0)
D3D9_SIMPLE_STATE(D3D9Gfx_StateSpecularEnableSet, specularEnable, D3DRS_SPECULARENABLE, DWORD(v), 0)

#undef D3D9_SIMPLE_STATE

int D3D9Gfx_StateFogEnableSet(int flag) {
    if (NoDevice()) return 0;
    if (Same(g_state.fogEnable, flag)) return 0;
    Flush();
    // Any non-zero flag is sent as 1.
    const HRESULT h = D3D9Api_SetRenderState(D3DRS_FOGENABLE, DWORD(flag != 0));
    g_state.fogEnable = flag;
    g_state.changed = 1;
    const int on = flag != 0;
    // Vertex boolean 3 mirrors the fog switch; the shader selection depends on fog, so the indices
    // are refreshed.
    D3D9Gfx_ShaderConstantWrite(&D3D9ShaderConstantManagerGet(), kD3D9ConstVertexBool, 0, 3, &on, 1, 1);
    D3D9Gfx_ShaderUseIndexRefresh();
    return Result(h);
}

int D3D9Gfx_StateFogVertexModeSet(int mode) {
    if (NoDevice()) return 0;
    if (Same(g_state.fogMode, mode)) return 0;
    Flush();
    const HRESULT h = D3D9Api_SetRenderState(D3DRS_FOGVERTEXMODE, DWORD(mode));
    g_state.fogMode = mode;
    if (GraphicsStateGet().shadersUsable) {
        // Vertex booleans 0-3: linear, exp, exp2, any fog. Example: D3DFOG_EXP gives (0, 1, 0, 1).
        const int flags[4] = {mode == D3DFOG_LINEAR, mode == D3DFOG_EXP, mode == D3DFOG_EXP2, mode != D3DFOG_NONE};
        D3D9Gfx_ShaderConstantWrite(&D3D9ShaderConstantManagerGet(), kD3D9ConstVertexBool, 0, 0, flags, 4, 1);
    }
    D3D9Gfx_ShaderUseIndexRefresh();
    return Result(h);
}

int D3D9Gfx_StateFogColorSet(uint32_t colour) {
    if (NoDevice()) return 0;
    if (!g_state.force && g_state.fogColor == colour) return 0;
    Flush();
    const HRESULT h = D3D9Api_SetRenderState(D3DRS_FOGCOLOR, colour);
    g_state.fogColor = colour;
    // Pixel constant 8 as red, green, blue and alpha 1. Example: 0x00FF8000 gives (1, 0.502, 0,
    // 1).
    const float v[4] = {float(colour >> 16 & 0xFF) / 255.0f, float(colour >> 8 & 0xFF) / 255.0f,
                        float(colour & 0xFF) / 255.0f, 1.0f};
    ConstantsWrite(kD3D9ConstPixelFloat, 8, v, 1);
    return Result(h);
}

int D3D9Gfx_StateFogStartEndSet(float start, float end) {
    if (NoDevice()) return 0;
    // Flushed whatever happens, as start and end are compared separately below.
    Flush();
    DWORD bits;
    if (g_state.force || g_state.fogStart != start) {
        // Render states take floats as their raw 32 bits.
        std::memcpy(&bits, &start, 4);
        D3D9Api_SetRenderState(D3DRS_FOGSTART, bits);
        g_state.fogStart = start;
        // The fog constants are rewritten after each half, twice when both change; the result is 0
        // whatever the device returns.
        FogConstantsWrite();
    }
    if (g_state.force || g_state.fogEnd != end) {
        std::memcpy(&bits, &end, 4);
        D3D9Api_SetRenderState(D3DRS_FOGEND, bits);
        g_state.fogEnd = end;
        FogConstantsWrite();
    }
    return 0;
}

int D3D9Gfx_StateFogDensitySet(float density) {
    if (NoDevice()) return 0;
    if (!g_state.force && g_state.fogDensity == density) return 0;
    Flush();
    DWORD bits;
    std::memcpy(&bits, &density, 4);
    const HRESULT h = D3D9Api_SetRenderState(D3DRS_FOGDENSITY, bits);
    g_state.fogDensity = density;
    FogConstantsWrite();
    return Result(h);
}

int D3D9Gfx_StateMaterialSet(const D3DMATERIAL9& m) {
    if (NoDevice()) return 0;
    const float* extension = DrawSettingsGet().materialExtension;
    // The draw settings' material extension counts as part of the material, so a change to it
    // alone re-sends.
    if (!g_state.force && std::memcmp(&m, &g_state.material, sizeof(m)) == 0 &&
        std::memcmp(extension, g_state.materialExtension, sizeof(g_state.materialExtension)) == 0)
        return 0;
    Flush();
    g_state.material = m;
    std::memcpy(g_state.materialExtension, extension, sizeof(g_state.materialExtension));
    // Three registers: diffuse, specular, then power and the three extension floats; written to
    // vertex 11-13 and pixel 2-4.
    const float vertex[12] = {m.Diffuse.r,  m.Diffuse.g,  m.Diffuse.b, m.Diffuse.a,  m.Specular.r, m.Specular.g,
                              m.Specular.b, m.Specular.a, m.Power,     extension[0], extension[1], extension[2]};
    ConstantsWrite(kD3D9ConstVertexFloat, 11, vertex, 3);
    ConstantsWrite(kD3D9ConstPixelFloat, 2, vertex, 3);
    // The light colour constants multiply by the material's ambient, so they follow a material
    // change.
    D3D9Gfx_LightColorConstantsApply();
    g_state.changed = 1;
    return Result(D3D9Api_SetMaterial(&m));
}

int D3D9Gfx_StateWorldMatrixSet(const D3DMATRIX& matrix) {
    if (NoDevice()) return 0;
    // No flush and no cache for the world matrix; it is transposed into vertex 94-97.
    D3D9Api_SetTransform(D3DTS_WORLDMATRIX(0), &matrix);
    TransposedWrite(94, matrix);
    return 0;
}

int D3D9Gfx_StateProjectionMatrixSet(const D3DMATRIX& matrix) {
    if (NoDevice()) return 0;
    // The projection flushes first and goes to vertex 2-5.
    Flush();
    D3D9Api_SetTransform(D3DTS_PROJECTION, &matrix);
    TransposedWrite(2, matrix);
    return 0;
}

int D3D9Gfx_StateViewMatrixSet(const D3DMATRIX& matrix) {
    if (NoDevice()) return 0;
    D3D9Api_SetTransform(D3DTS_VIEW, &matrix);
    // The view goes to vertex 6-9; the light blocks are in view space, so all six are rewritten.
    TransposedWrite(6, matrix);
    g_state.view = matrix;
    for (int i = 0; i < 6; ++i) LightBlockWrite(i);
    return 0;
}

int D3D9Gfx_StateAmbientSet(uint32_t argb) {
    if (NoDevice()) return 0;
    Flush();
    const HRESULT h = D3D9Api_SetRenderState(D3DRS_AMBIENT, argb);
    // Sent on every call and kept as floats in red, green, blue, alpha order for the light colour
    // constants.
    const float v[4] = {float(argb >> 16 & 0xFF) / 255.0f, float(argb >> 8 & 0xFF) / 255.0f,
                        float(argb & 0xFF) / 255.0f, float(argb >> 24) / 255.0f};
    std::memcpy(g_state.ambient, v, sizeof(v));
    D3D9Gfx_LightColorConstantsApply();
    g_state.changed = 1;
    return Result(h);
}

int D3D9Gfx_StateLightingSet(int flag) {
    if (NoDevice()) return 0;
    if (Same(g_state.lighting, flag)) return 0;
    // Not flushed first, unlike most setters.
    const HRESULT h = D3D9Api_SetRenderState(D3DRS_LIGHTING, DWORD(flag));
    g_state.lighting = flag;
    g_state.changed = 1;
    D3D9Gfx_ShaderUseIndexRefresh();
    return Result(h);
}

int D3D9Gfx_StateLightEnableSet(int index, int flag) {
    if (NoDevice()) return 0;
    D3D9DeviceState& s = g_state;
    Flush();
    const HRESULT h = D3D9Api_LightEnable(DWORD(index), flag ? TRUE : FALSE);
    // The device gets any index; only 0-255 are cached and reach the constants.
    if (index >= 0 && index < 256) {
        s.lightEnabled[index] = flag ? 1 : 0;
        // Example: lights 0, 2 and 5 on, then 5 turned off: the search passes 4 and 3 and stops at
        // 2. Turning every light off leaves 0.
        if (flag && index > s.highestLight) {
            s.highestLight = index;
        } else if (!flag && index == s.highestLight) {
            int lower = index - 1;
            while (lower >= 0 && !s.lightEnabled[lower]) --lower;
            s.highestLight = lower < 0 ? 0 : lower;
        }
        if (index < 6) LightBlockWrite(index);
        D3D9Gfx_LightColorConstantsApply();
        D3D9Gfx_ShaderUseIndexRefresh();
    }
    s.changed = 1;
    return Result(h);
}

int D3D9Gfx_StateLightSet(int index, const D3DLIGHT9& light) {
    if (NoDevice()) return 0;
    Flush();
    const HRESULT h = D3D9Api_SetLight(DWORD(index), &light);
    if (index >= 0 && index < 256) {
        g_state.lights[index] = light;
        if (index < 6) LightBlockWrite(index);
        D3D9Gfx_LightColorConstantsApply();
        D3D9Gfx_ShaderUseIndexRefresh();
    }
    g_state.changed = 1;
    return Result(h);
}

int D3D9Gfx_LightColorConstantsApply() {
    const D3D9DeviceState& s = g_state;
    const D3DCOLORVALUE& m = s.material.Ambient;
    // For each enabled light up to the highest, its ambient times the material's ambient
    // overwrites the ambient register of its block: vertex 18 + 7i and pixel 11 + 3i for lights
    // 0-3, pixel 36 + 7i for lights 0-5.
    for (int i = 0; i <= s.highestLight && i < 256; ++i) {
        if (!s.lightEnabled[i]) continue;
        const D3DCOLORVALUE& a = s.lights[i].Ambient;
        const float p[4] = {a.r * m.r, a.g * m.g, a.b * m.b, a.a * m.a};
        if (i < 4) {
            ConstantsWrite(kD3D9ConstVertexFloat, 18 + 7 * i, p, 1);
            ConstantsWrite(kD3D9ConstPixelFloat, 11 + 3 * i, p, 1);
        }
        if (i < 6) ConstantsWrite(kD3D9ConstPixelFloat, 36 + 7 * i, p, 1);
    }
    const D3DCOLORVALUE& e = s.material.Emissive;
    // Scene ambient times material ambient plus emissive, to vertex and pixel register 1. Example:
    // ambient 0.5, material ambient 1 and emissive 0.1 give 0.6.
    const float q[4] = {s.ambient[0] * m.r + e.r, s.ambient[1] * m.g + e.g, s.ambient[2] * m.b + e.b,
                        s.ambient[3] * m.a + e.a};
    ConstantsWrite(kD3D9ConstVertexFloat, 1, q, 1);
    ConstantsWrite(kD3D9ConstPixelFloat, 1, q, 1);
    return 0;
}

int D3D9Gfx_StateDiffuseSourceSet(int flag) {
    if (NoDevice()) return 0;
    if (Same(g_state.diffuseSource, flag)) return 0;
    Flush();
    // Any non-zero flag sends 1 here; the specular setter sends 2.
    const HRESULT h = D3D9Api_SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, DWORD(flag != 0));
    g_state.diffuseSource = flag;
    SourceConstantWrite();
    g_state.changed = 1;
    return Result(h);
}

int D3D9Gfx_StateSpecularSourceSet(int flag) {
    if (NoDevice()) return 0;
    if (Same(g_state.specularSource, flag)) return 0;
    Flush();
    const HRESULT h = D3D9Api_SetRenderState(D3DRS_SPECULARMATERIALSOURCE, flag ? 2u : 0u);
    g_state.specularSource = flag;
    SourceConstantWrite();
    g_state.changed = 1;
    return Result(h);
}

int D3D9Gfx_StateDepthBiasSet(int bits) {
    if (NoDevice()) return -1;
    if (Same(g_state.depthBias, bits)) return 0;
    Flush();
    D3D9Api_SetRenderState(D3DRS_DEPTHBIAS, DWORD(bits));
    g_state.depthBias = bits;
    g_state.changed = 1;
    return 0;
}

int D3D9Gfx_StateMaxAnisotropySet(int anisotropy, int sampler) {
    if (NoDevice()) return 0;
    D3D9DeviceState& s = g_state;
    const int most = int(D3D9GfxStateGet().caps.MaxAnisotropy);
    // Zero or less becomes 1, and a device cap above 0 bounds the rest. Example: asking 16 with a
    // cap of 8 sends 8.
    const int value = anisotropy <= 0 ? 1 : (most > 0 && anisotropy > most ? most : anisotropy);
    if (sampler < 0) {
        if (Same(s.maxAnisotropy, value)) return 0;
        Flush();
        // The all-sampler value reaches the first max(stageCount, 4) samplers, at most 16;
        // D3D9Gfx_DrawStateApply sends it again when the stage count changes.
        const int count = s.blend.stageCount > 4 ? s.blend.stageCount : 4;
        for (int i = 0; i < count && i < 16; ++i) {
            if (!s.force && s.samplers[i].maxAnisotropy == value) continue;
            D3D9Api_SetSamplerState(DWORD(i), D3DSAMP_MAXANISOTROPY, DWORD(value));
            s.samplers[i].maxAnisotropy = value;
        }
        s.maxAnisotropy = value;
    } else {
        if (sampler > 15) return 0;
        if (s.force || s.samplers[sampler].maxAnisotropy != value)
            D3D9Api_SetSamplerState(DWORD(sampler), D3DSAMP_MAXANISOTROPY, DWORD(value));
        s.samplers[sampler].maxAnisotropy = value;
        // -1 marks the samplers as no longer alike, so the next all-sampler call is not skipped.
        s.maxAnisotropy = -1;
    }
    s.changed = 1;
    return 0;
}

int D3D9Gfx_StateFvfSet(DWORD fvf) {
    if (NoDevice()) return -1;
    D3D9DeviceState& s = g_state;
    // An FVF of 0 is ignored unless forced.
    if (fvf == 0 && !s.force) return 0;
    // An unchanged FVF is still sent while a declaration is active, since the declaration replaced
    // it on the device.
    if (!s.force && s.fvf == fvf && !s.vertexDeclaration) return 0;
    if (s.vertexDeclaration) {
        D3D9Api_SetVertexDeclaration(nullptr);
        s.vertexDeclaration = nullptr;
    }
    D3D9Api_SetFVF(fvf);
    s.fvf = fvf;
    s.changed = 1;
    return 0;
}

int D3D9Gfx_StatePixelShaderSet(IDirect3DPixelShader9* shader, int standard) {
    if (NoDevice()) return -1;
    if (!g_state.force && g_state.pixelShader == shader) return 0;
    D3D9Api_SetPixelShader(shader);
    g_state.pixelShader = shader;
    g_state.pixelShaderStandard = standard;
    // Standard shaders leave `changed` alone.
    if (!standard) g_state.changed = 1;
    return 0;
}

int D3D9Gfx_StatePixelShaderReset(int keepStandard) {
    if (NoDevice()) return -1;
    D3D9DeviceState& s = g_state;
    // keepStandard leaves a standard shader bound.
    if (!s.force && (!s.pixelShader || (keepStandard && s.pixelShaderStandard))) return 0;
    D3D9Api_SetPixelShader(nullptr);
    s.pixelShader = nullptr;
    s.pixelShaderStandard = 0;
    return 0;
}

int D3D9Gfx_StateVertexShaderSet(IDirect3DVertexShader9* shader, int standard) {
    if (NoDevice()) return -1;
    if (!g_state.force && g_state.vertexShader == shader) return 0;
    D3D9Api_SetVertexShader(shader);
    g_state.vertexShader = shader;
    g_state.vertexShaderStandard = standard;
    return 0;
}

int D3D9Gfx_StateVertexShaderReset(int keepStandard) {
    if (NoDevice()) return -1;
    D3D9DeviceState& s = g_state;
    if (!s.force && ((!s.vertexShader && !s.vertexDeclaration) || (keepStandard && s.vertexShaderStandard))) return 0;
    if (s.force || s.vertexShader) D3D9Api_SetVertexShader(nullptr);
    if (s.force || s.vertexDeclaration) D3D9Api_SetVertexDeclaration(nullptr);
    s.vertexShader = nullptr;
    s.vertexDeclaration = nullptr;
    s.vertexShaderStandard = 0;
    // fvf 0 makes the next D3D9Gfx_StateFvfSet send whatever value it has.
    s.fvf = 0;
    return 0;
}

int D3D9Gfx_StateUserPixelShaderSet(int handle) {
    const SHADER_RECORD* record = ShaderRecordGet(handle, 0);
    // Only a live Shader handle of the pixel kind is taken; its device object comes from the
    // platform area.
    if (NoDevice() || !record || record->kind != kShaderKindPixel) return -1;
    return D3D9Gfx_StatePixelShaderSet(
        static_cast<IDirect3DPixelShader9*>(D3D9Gfx_ShaderObjectOf(record->platform)->shader), 0);
}

int D3D9Gfx_StateUserVertexShaderSet(int handle) {
    const SHADER_RECORD* record = ShaderRecordGet(handle, 0);
    if (NoDevice() || !record || record->kind != kShaderKindVertex) return -1;
    return D3D9Gfx_StateVertexShaderSet(
        static_cast<IDirect3DVertexShader9*>(D3D9Gfx_ShaderObjectOf(record->platform)->shader), 0);
}

int D3D9Gfx_StateVertexDeclarationSet(IDirect3DVertexDeclaration9* declaration) {
    if (NoDevice()) return -1;
    if (!g_state.force && g_state.vertexDeclaration == declaration) return 0;
    D3D9Api_SetVertexDeclaration(declaration);
    g_state.vertexDeclaration = declaration;
    // The declaration replaces the FVF, so the FVF cache is cleared and the next FVF set is sent.
    g_state.fvf = 0;
    return 0;
}

int D3D9Gfx_StateLibVertexDeclarationSet(int tangents, int skinning, int extraSets) {
    if (NoDevice() || tangents < 0 || tangents > 1 || skinning < 0 || skinning > 2 || extraSets < 0 || extraSets > 8)
        return -1;
    // Entry 12 + (tangents * 3 + skinning) * 9 + extraSets. Example: tangents 1, skinning 2, 3
    // extra sets give 60; the largest is 65.
    return D3D9Gfx_StateVertexDeclarationSet(
        D3D9StandardShadersGet().declarations[kD3D9ModelDeclarationFirst + (tangents * 3 + skinning) * 9 + extraSets]);
}

int D3D9Gfx_StateIndexBufferSet(IDirect3DIndexBuffer9* buffer) {
    if (NoDevice()) return -1;
    if (!g_state.force && g_state.indexBuffer == buffer) return 0;
    // A null buffer is cached but not sent; the next real buffer then differs from the cache and
    // is sent.
    if (buffer) D3D9Api_SetIndices(buffer);
    g_state.indexBuffer = buffer;
    return 0;
}

int D3D9Gfx_StateVertexBufferSet(IDirect3DVertexBuffer9* buffer, int stride) {
    if (NoDevice()) return -1;
    if (!g_state.force && g_state.streamBuffer == buffer && g_state.streamStride == stride) return 0;
    // As with index buffers, null is cached without being sent.
    if (buffer) D3D9Api_SetStreamSource(0, buffer, 0, UINT(stride));
    g_state.streamBuffer = buffer;
    g_state.streamStride = stride;
    return 0;
}

int D3D9Gfx_StateRenderTargetSet(IDirect3DSurface9* surface, int index) {
    if (NoDevice() || index < 0 || index > 7) return -1;
    if (!g_state.force && g_state.renderTargets[index] == surface) return 0;
    Flush();
    D3D9Gfx_SceneEnd();
    // The device refuses none for target 0.
    const HRESULT h = index == 0 && !surface ? S_OK : D3D9Api_SetRenderTarget(DWORD(index), surface);
    g_state.renderTargets[index] = surface;
    // Target 0 set to none marks the draw target missing.
    if (index == 0) g_state.drawTargetMissing = !surface;
    g_state.changed = 1;
    if (index == 0 && surface) {
        D3DSURFACE_DESC desc{};
        surface->GetDesc(&desc);
        // The device resets its viewport to the full target when target 0 changes, so the cache
        // and the screen constant follow.
        ViewportKeep({0, 0, desc.Width, desc.Height, 0.0f, 1.0f});
    }
    return Result(h);
}

bool D3D9Gfx_StateDrawTargetMissing() {
    return g_state.drawTargetMissing != 0;
}

int D3D9Gfx_StateViewportSet(const D3DVIEWPORT9& v) {
    if (NoDevice()) return -1;
    const D3DVIEWPORT9& c = g_state.viewport;
    // Only position and size are compared; a change of depth range alone is not sent.
    if (!g_state.force && c.X == v.X && c.Y == v.Y && c.Width == v.Width && c.Height == v.Height) return 0;
    Flush();
    D3D9Gfx_SceneEnd();
    const HRESULT h = D3D9Api_SetViewport(&v);
    // On failure the cached viewport and screen constant keep their old values.
    if (FAILED(h)) {
        LogPutFormatUtf16(u"ビューポートのセットに失敗しました ErrorCode %x\n", unsigned(h));
        return -1;
    }
    ViewportKeep(v);
    g_state.changed = 1;
    return 0;
}

int D3D9Gfx_StateViewportToDrawArea() {
    const MX_RECT& a = DrawSettingsGet().drawArea;
    if (a.right <= a.left || a.bottom <= a.top) return -1;
    const int force = g_state.force;
    // Forced so the device gets it even when the cache matches; the caller's force is put back.
    g_state.force = 1;
    const int result =
        D3D9Gfx_StateViewportSet({DWORD(a.left), DWORD(a.top), DWORD(a.right - a.left), DWORD(a.bottom - a.top), 0, 1});
    g_state.force = force;
    return result;
}

int D3D9Gfx_StateBaseSet() {
    if (NoDevice()) return -1;
    D3D9DeviceState& s = g_state;
    Flush();
    // Samplers 0-3 re-send their cached U and V addressing.
    for (int i = 0; i < 4; ++i) {
        D3D9Api_SetSamplerState(DWORD(i), D3DSAMP_ADDRESSU, DWORD(s.samplers[i].addressU));
        D3D9Api_SetSamplerState(DWORD(i), D3DSAMP_ADDRESSV, DWORD(s.samplers[i].addressV));
    }
    // Coordinate sets 0, 1, 1, 0 for stages 0-3, written to the cache as well.
    static const int kTexCoord[4] = {0, 1, 1, 0};
    for (int i = 0; i < 4; ++i) {
        D3D9Api_SetTextureStageState(DWORD(i), D3DTSS_TEXCOORDINDEX, DWORD(kTexCoord[i]));
        s.blend.stages[i].texCoordIndex = kTexCoord[i];
        if (D3D9GfxStateGet().tempRegister) {
            D3D9Api_SetTextureStageState(DWORD(i), D3DTSS_RESULTARG, D3DTA_CURRENT);
            s.blend.stages[i].resultTemp = 0;
        }
    }
    RenderState(D3DRS_SHADEMODE, DWORD(s.shadeMode));
    RenderState(D3DRS_LIGHTING, DWORD(s.lighting));
    // Culling and dithering are sent off without the cull cache changing.
    RenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    RenderState(D3DRS_DITHERENABLE, 0);
    const float vertex0[4] = {0, 1, 0, 0}, pixel0[4] = {0, 0.5f, 1, 2};
    ConstantsWrite(kD3D9ConstVertexFloat, 0, vertex0, 1);
    ConstantsWrite(kD3D9ConstPixelFloat, 0, pixel0, 1);
    const int force = s.force;
    s.force = 1;
    // Under force the shaders and declaration are cleared on the device even when the cache says
    // none is set.
    D3D9Gfx_StateVertexShaderReset(0);
    D3D9Gfx_StatePixelShaderReset(0);
    s.force = force;
    // Cache only: the next stream or index buffer set is sent.
    s.streamBuffer = nullptr;
    s.indexBuffer = nullptr;
    return 0;
}

// ---- draw settings

int D3D9Gfx_StageTextureForget(const void* texture) {
    if (NoDevice() || !texture) return 0;
    for (int i = 0; i < kD3D9StageMax; ++i) {
        if (g_state.blend.stages[i].texture != texture) continue;
        // Flushed before each unbinding, as queued vertices may still use the texture.
        Flush();
        StageTextureBind(i, nullptr);
    }
    return 0;
}

int D3D9Gfx_DrawSettingTextureSet(IDirect3DBaseTexture9* texture) {
    if (NoDevice()) return -1;
    D3D9DeviceState& s = g_state;
    if (!s.force && s.drawTexture == texture) return 0;
    Flush();
    // Only a change between textured and untextured rebuilds the record; a swap between two
    // textures just rebinds through textureChanged.
    if ((s.drawTexture == nullptr) != (texture == nullptr)) s.blendChanged = 1;
    s.drawTexture = texture;
    s.textureChanged = 1;
    s.changed = 1;
    return 0;
}

int D3D9Gfx_DrawSettingBlendModeSet(int mode, int customEnable, const int custom[6], int alphaTestGraph,
                                    int textureAlpha) {
    if (NoDevice()) return -1;
    D3D9DeviceState& s = g_state;
    // Each field and all six custom values are compared.
    if (!s.force && s.blendMode == mode && s.customEnable == customEnable &&
        std::memcmp(s.custom, custom, sizeof(s.custom)) == 0 && s.alphaTestGraph == alphaTestGraph &&
        s.textureAlpha == textureAlpha)
        return 0;
    Flush();
    s.blendMode = mode;
    s.customEnable = customEnable;
    std::memcpy(s.custom, custom, sizeof(s.custom));
    s.alphaTestGraph = alphaTestGraph;
    s.textureAlpha = textureAlpha;
    s.changed = s.blendChanged = 1;
    return 0;
}

int D3D9Gfx_DrawSettingAlphaTestSet(int mode, int reference) {
    if (NoDevice()) return -1;
    D3D9DeviceState& s = g_state;
    if (!s.force && s.alphaTestMode == mode && s.alphaTestRef == reference) return 0;
    Flush();
    s.alphaTestMode = mode;
    s.alphaTestRef = reference;
    s.changed = s.blendChanged = 1;
    return 0;
}

int D3D9Gfx_DrawSettingDiffuseColorUseSet(int flag) {
    if (NoDevice()) return -1;
    if (Same(g_state.useDiffuseColor, flag)) return 0;
    Flush();
    g_state.useDiffuseColor = flag;
    g_state.changed = g_state.blendChanged = 1;
    return 0;
}

int D3D9Gfx_DrawSettingDiffuseAlphaUseSet(int flag) {
    if (NoDevice()) return -1;
    if (Same(g_state.useDiffuseAlpha, flag)) return 0;
    Flush();
    g_state.useDiffuseAlpha = flag;
    g_state.changed = g_state.blendChanged = 1;
    return 0;
}

int D3D9Gfx_DrawSettingBlendTextureSet(IDirect3DBaseTexture9* texture, int width, int height) {
    if (NoDevice()) return -1;
    D3D9DeviceState& s = g_state;
    if (!s.force && s.blendTexture == texture) return 0;
    Flush();
    if ((s.blendTexture == nullptr) != (texture == nullptr)) s.blendChanged = 1;
    s.blendTexture = texture;
    // Size and inverse size are kept only for a real texture; a size of 0 gives inverse 0.
    if (texture) {
        s.blendTextureWidth = width;
        s.blendTextureHeight = height;
        s.blendTextureInvWidth = width > 0 ? 1.0f / float(width) : 0.0f;
        s.blendTextureInvHeight = height > 0 ? 1.0f / float(height) : 0.0f;
    }
    s.textureChanged = 1;
    s.changed = 1;
    return 0;
}

int D3D9Gfx_DrawSettingBlendParamSet(int type, const int values[2]) {
    if (NoDevice()) return -1;
    D3D9DeviceState& s = g_state;
    // Type 2 carries no values; type 0 compares values[0], type 1 both.
    if (!s.force && s.blendGraphType == type &&
        (type == 2 || (type == 0 && s.blendValue == values[0]) ||
         (type == 1 && s.borderParam == values[0] && s.borderRange == values[1])))
        return 0;
    Flush();
    if (type == 0) {
        s.blendValue = values[0];
    } else if (type == 1) {
        s.borderParam = values[0];
        s.borderRange = values[1];
    }
    s.blendGraphType = type;
    s.changed = s.blendChanged = 1;
    return 0;
}

int D3D9Gfx_DrawSettingTextureColorIgnoreSet(int flag) {
    if (NoDevice()) return -1;
    if (Same(g_state.textureColorIgnore, flag)) return 0;
    Flush();
    g_state.textureColorIgnore = flag;
    g_state.changed = g_state.blendChanged = 1;
    return 0;
}

int D3D9Gfx_DrawSettingAlphaKeepSet(int flag) {
    if (NoDevice()) return -1;
    if (Same(g_state.keepDestAlpha, flag)) return 0;
    Flush();
    g_state.keepDestAlpha = flag;
    g_state.changed = g_state.blendChanged = 1;
    return 0;
}

int D3D9Gfx_VertexInputSelect(int type) {
    // The same formats as kFvfByType; types outside 0-9 give -1.
    static const DWORD kFormats[10] = {0x144, 0x44, 0x144, 0x2C4, 0x2C4, 0x42, 0x142, 0x2D2, 0x2D2, 0x844};
    if (type < 0 || type > 9) return -1;
    return D3D9Gfx_StateFvfSet(kFormats[type]);
}

// ---- the blend record

namespace {

// The texture of the white graph (made on first use), which the untextured programs of kinds 3
// and 6 multiply by; none while it is being made (its load may come back here) or when it cannot
// be had.
IDirect3DTexture9* WhiteTextureGet() {
    // Loading the white graph may come back here; the flag makes that inner call return null.
    static bool making = false;
    if (making) return nullptr;
    making = true;
    const HANDLE_ID handle = WhiteGraphGet();
    making = false;
    GRAPH_RECORD* r = handle > 0 ? GraphRecordGet(handle, 0) : nullptr;
    // Usable only as a hardware graph with at least one piece; the texture of piece 0 is taken.
    if (!r || !r->orig || !r->orig->desc[kDescHardware] || r->orig->pieceCount < 1) return nullptr;
    return D3D9Gfx_PieceTextureGet(&r->orig->pieces[0])->texture;
}

}  // namespace

int D3D9Gfx_DrawStateApply(const D3D9BlendInfo* info, int keepStages, int resolveHandles, int shadersAllowed) {
    if (NoDevice()) return -1;
    D3D9DeviceState& s = g_state;
    D3D9BlendInfo record;
    IDirect3DPixelShader9* shader = nullptr;
    if (info) {
        // Handles in a caller's record are resolved by the graph part; device pointers pass as they are.
        (void)resolveHandles;
        record = *info;
    } else {
        if (!s.force && !s.blendChanged) {
            // Nothing changed at all gives -1; only textures changed rebinds them to the cached
            // stages and returns 0.
            if (!s.textureChanged) return -1;
            TexturesRebind();
            s.textureChanged = 0;
            s.changed = 1;
            return 0;
        }
        // What is batched was batched under the record in force: it is drawn before the record is
        // built again (a stale shader choice rebuilds with nothing changed), never dropped.
        Flush();
        s.blendChanged = s.textureChanged = 0;
        s.changed = 1;
        D3D9BlendInput in{};
        in.blendMode = s.blendMode;
        in.customEnable = s.customEnable;
        std::memcpy(in.custom, s.custom, sizeof(in.custom));
        in.drawTexture = s.drawTexture;
        in.blendTexture = s.blendTexture;
        in.blendGraphType = s.blendGraphType;
        in.blendValue = s.blendValue;
        in.borderParam = s.borderParam;
        in.borderRange = s.borderRange;
        in.textureAlpha = s.textureAlpha;
        in.alphaTestGraph = s.alphaTestGraph;
        in.useDiffuseColor = s.useDiffuseColor;
        in.useDiffuseAlpha = s.useDiffuseAlpha;
        in.textureColorIgnore = s.textureColorIgnore;
        in.zEnabled = s.zEnable == 1;
        in.blendOpSupported = D3D9GfxStateGet().blendOp;
        in.targetHasAlpha = DrawSettingsGet().drawTargetAlpha;
        if (!s.drawTexture) {
            const int kind = D3D9BlendModeTable[D3D9Gfx_EffectiveBlendMode(in)].kind;
            // The white texture is fetched only for untextured programs of kinds 3 and 6.
            if (kind == 3 || kind == 6) in.whiteTexture = WhiteTextureGet();
        }
        // The builder also sets the batch's skip flag, which D3D9Gfx_VertexBatchFlush obeys.
        D3D9Gfx_BlendInfoBuild(in, &record, &s.batch.skip);
        // A border blend graph (type 1) with both textures writes its alpha terms to pixel
        // constant 6.
        if (s.drawTexture && s.blendTexture && s.blendGraphType == 1) {
            float border[4];
            D3D9Gfx_BorderTermsGet(record, border);
            ConstantsWrite(kD3D9ConstPixelFloat, kD3D9BorderConstant, border, 1);
        }
        // A forced re-send keeps the vertices of an unchanged kind for the same state.
        const int batchMode = !s.drawTexture ? 0 : s.blendTexture ? 2 : 1;
        if (s.batch.count == 0 || batchMode != s.batch.textureMode) BatchModeSet(batchMode);
        if (GraphicsStateGet().shadersUsable && shadersAllowed && !s.blendTexture) {
            // The standard pixel shader of the kind; a case without one draws through the stages.
            const D3D9StandardShaders& standard = D3D9StandardShadersGet();
            const int kind = D3D9BlendModeTable[D3D9Gfx_EffectiveBlendMode(in)].kind;
            // The opaque index is used when texture alpha, the alpha-test graph and depth testing
            // are all off.
            const bool opaque = !s.textureAlpha && !s.alphaTestGraph && !in.zEnabled;
            shader = s.drawTexture ? standard.textured[0][kind][s.textureColorIgnore ? 1 : 0][opaque ? 1 : 0][0]
                                   : standard.untextured[kind][0];
            if (shader) {
                record.stageCount = s.drawTexture ? 1 : 0;
                // With a standard shader every stage is left alone except stage 0, which carries
                // the draw texture with coordinate set 0.
                for (D3D9TextureStageInfo& stage : record.stages) {
                    stage = kD3D9StageLeftAlone;
                }
                record.stages[0].texture = s.drawTexture;
                record.stages[0].texCoordIndex = 0;
            }
        }
    }
    const int programCount = record.stageCount;
    // When the program's count changes, draw mode 0-2 and a shared anisotropy are forced out again
    // so the samplers of a longer program get them.
    if (programCount != s.blend.stageCount) {
        // The anisotropy for all samplers reaches as far as the cached count: a longer program's
        // new stages get it too.
        s.blend.stageCount = programCount;
        const int force = s.force, mode = s.drawMode;
        s.force = 1;
        if (mode >= 0 && mode <= 2) D3D9Gfx_StateDrawModeSet(mode);
        if (s.maxAnisotropy > 0) D3D9Gfx_StateMaxAnisotropySet(s.maxAnisotropy, -1);
        s.force = force;
    }
    // An alpha-test mode other than -1 overrides the record's test.
    if (s.alphaTestMode != -1) {
        record.alphaTestEnable = 1;
        record.alphaFunc = s.alphaTestMode;
        record.alphaRef = s.alphaTestRef;
    }
    // Only a record built here has its stages past the program disabled (built 1).
    const int shadowMaps = D3D9Gfx_ShadowMapStagesSet(&record, info ? 0 : 1);
    // Keeping the destination alpha: alpha becomes source times 0 plus destination times 1, so the
    // target's alpha is unchanged.
    if (s.keepDestAlpha) {
        record.separateAlphaEnable = 1;
        record.srcBlendAlpha = D3DBLEND_ZERO;
        record.destBlendAlpha = D3DBLEND_ONE;
        record.blendOpAlpha = D3DBLENDOP_ADD;
    }
    RecordApply(record, keepStages, shader, shadowMaps);
    // The cache keeps the program's own count: the maps' stages come and go with their use.
    s.blend.stageCount = programCount;
    return 0;
}

int D3D9Gfx_StateBlendInfoSet(const D3D9BlendInfo& info, int keepStages, int resolveHandles, int shadersAllowed) {
    D3D9Gfx_VertexBatchFlush(0);
    D3D9Gfx_DrawStateApply(&info, keepStages, resolveHandles, shadersAllowed);
    // Each flag is set, so the next own apply rebuilds from the draw settings over the caller's
    // record.
    g_state.blendChanged = g_state.textureChanged = g_state.changed = 1;
    return 0;
}

int D3D9Gfx_StateReapplyAll() {
    if (NoDevice()) return 0;
    D3D9DeviceState& s = g_state;
    // Everything below runs forced: each setter re-sends its cached value.
    s.force = s.changed = 1;
    D3D9Gfx_StateFogEnableSet(s.fogEnable);
    D3D9Gfx_StateViewportSet(s.viewport);
    D3D9Gfx_StateScissorRectSet(s.scissor);
    D3D9Gfx_DrawSettingTextureSet(s.drawTexture);
    D3D9Gfx_StateBaseSet();
    D3D9Gfx_StateDrawModeSet(s.drawMode);
    // Once through the stages, once with the standard shader where one serves.
    D3D9Gfx_DrawStateApply(nullptr, 0, 1, 0);
    D3D9Gfx_DrawStateApply(nullptr, 0, 1, 1);
    D3D9Gfx_StateZEnableSet(s.zEnable);
    D3D9Gfx_StateZWriteEnableSet(s.zWrite);
    D3D9Gfx_StateZFuncSet(s.zFunc);
    D3D9Gfx_StateDepthBiasSet(s.depthBias);
    D3D9Gfx_StateFillModeSet(s.fillMode);
    D3D9Gfx_StateCullModeSet(s.cullMode);
    D3D9Gfx_StateShadeModeSet(s.shadeMode);
    D3D9Gfx_StateMaterialSet(s.material);
    D3D9Gfx_StateSpecularEnableSet(s.specularEnable);
    D3D9Gfx_StateDiffuseSourceSet(s.diffuseSource);
    D3D9Gfx_StateSpecularSourceSet(s.specularSource);
    const D3D9ShaderConstantManager& m = D3D9ShaderConstantManagerGet();
    // The full constant mirrors go out: 256 vertex float, 224 pixel float and 16 each of integer
    // and boolean registers.
    D3D9Api_SetVertexShaderConstantF(0, reinterpret_cast<const float*>(m.device[kD3D9ConstVertexFloat].values), 256);
    D3D9Api_SetVertexShaderConstantI(0, reinterpret_cast<const int*>(m.device[kD3D9ConstVertexInt].values), 16);
    D3D9Api_SetVertexShaderConstantB(0, reinterpret_cast<const BOOL*>(m.device[kD3D9ConstVertexBool].values), 16);
    D3D9Api_SetPixelShaderConstantF(0, reinterpret_cast<const float*>(m.device[kD3D9ConstPixelFloat].values), 224);
    D3D9Api_SetPixelShaderConstantI(0, reinterpret_cast<const int*>(m.device[kD3D9ConstPixelInt].values), 16);
    D3D9Api_SetPixelShaderConstantB(0, reinterpret_cast<const BOOL*>(m.device[kD3D9ConstPixelBool].values), 16);
    s.force = 0;
    return 0;
}

int D3D9Gfx_DrawStateRestore() {
    if (NoDevice()) return -1;
    D3D9DeviceState& s = g_state;
    RenderState(D3DRS_DITHERENABLE, 0);
    s.force = s.changed = 1;
    // The cached draw texture is dropped before the settings are re-sent.
    s.drawTexture = nullptr;
    // Empty, with the next vertex at the start of its array again.
    BatchModeSet(s.batch.textureMode);
    D3D9Gfx_DrawSettingBlendModeSet(s.blendMode, s.customEnable, s.custom, s.alphaTestGraph, s.textureAlpha);
    D3D9Gfx_DrawSettingTextureColorIgnoreSet(s.textureColorIgnore);
    D3D9Gfx_DrawSettingAlphaKeepSet(s.keepDestAlpha);
    D3D9Gfx_StateCullModeSet(s.cullMode);
    D3D9Gfx_StateDrawModeSet(s.drawMode);
    D3D9Gfx_StateShadeModeSet(s.shadeMode);
    D3D9Gfx_StateMaxAnisotropySet(s.maxAnisotropy, -1);
    D3D9Gfx_StateCullModeSet(s.cullMode);
    // Samplers and texture transforms of the first 8 stages are re-sent.
    for (int i = 0; i < 8; ++i)
        D3D9Gfx_StateTextureAddressUVWSet(s.samplers[i].addressU, s.samplers[i].addressV, s.samplers[i].addressW, i);
    for (int i = 0; i < 8; ++i) D3D9Gfx_StateTextureTransformSet(s.textureTransformUse[i], s.textureTransforms[i], i);
    D3D9Gfx_StateFogEnableSet(s.fogEnable);
    D3D9Gfx_StateFogVertexModeSet(s.fogMode);
    D3D9Gfx_StateFogColorSet(s.fogColor);
    D3D9Gfx_StateFogStartEndSet(s.fogStart, s.fogEnd);
    D3D9Gfx_StateFogDensitySet(s.fogDensity);
    D3D9Gfx_StateZEnableSet(s.zEnable);
    D3D9Gfx_StateZWriteEnableSet(s.zWrite);
    D3D9Gfx_StateZFuncSet(s.zFunc);
    D3D9Gfx_StateDepthBiasSet(s.depthBias);
    D3D9Gfx_StateFillModeSet(s.fillMode);
    TransformsResend();
    D3D9Gfx_StateMaterialSet(s.material);
    D3D9Gfx_StateSpecularEnableSet(s.specularEnable);
    D3D9Gfx_StateDiffuseSourceSet(s.diffuseSource);
    D3D9Gfx_StateSpecularSourceSet(s.specularSource);
    // The float cache is turned back into bytes, rounding down. Example: 0.5 gives 127.
    const auto channel = [&](int i) { return uint32_t(s.ambient[i] * 255.0f) & 0xFF; };
    D3D9Gfx_StateAmbientSet(channel(3) << 24 | channel(0) << 16 | channel(1) << 8 | channel(2));
    D3D9Gfx_StateLightingSet(s.lighting);
    for (int i = 0; i < 256; ++i) {
        // Lights never set (type 0) are skipped.
        if (s.lights[i].Type == 0) continue;
        D3D9Gfx_StateLightSet(i, s.lights[i]);
        D3D9Gfx_StateLightEnableSet(i, s.lightEnabled[i]);
    }
    const MX_RECT& area = DrawSettingsGet().drawArea;
    // Viewport and scissor follow the draw area.
    const D3DVIEWPORT9 v = {
        DWORD(area.left), DWORD(area.top), DWORD(area.right - area.left), DWORD(area.bottom - area.top), 0.0f, 1.0f};
    D3D9Gfx_StateViewportSet(v);
    D3D9Gfx_StateScissorRectSet(RECT{area.left, area.top, area.right, area.bottom});
    D3D9Gfx_StateTexCoordIndexReset();
    D3D9Gfx_DrawStateApply(nullptr, 0, 1, 0);
    D3D9Gfx_DrawStateApply(nullptr, 0, 1, 1);
    // A full forced re-send closes the restore; it clears force itself, and the line below as
    // well.
    D3D9Gfx_StateReapplyAll();
    s.force = 0;
    return 0;
}

// ---- the batch

void D3D9Gfx_PendingModelDrawFlushHookSet(D3D9PendingDrawFlushHook hook) {
    g_pendingDrawFlush = hook;
}

void D3D9Gfx_PendingModelDrawFlush() {
    // No hook, no model flush.
    if (g_pendingDrawFlush) g_pendingDrawFlush();
}

int D3D9Gfx_VertexBatchFlush(int async) {
    if (async) {
        MAIN_THREAD_REQUEST request{};
        // Async: a main-thread request runs the same flush, and its result is returned.
        request.function = [](MAIN_THREAD_REQUEST*) { return D3D9Gfx_VertexBatchFlush(0); };
        return AsyncMainThreadRequest(&request);
    }
    if (NoDevice()) return -1;
    D3D9VertexBatch& b = g_state.batch;
    // While the application ends, what is gathered is dropped.
    if (b.count != 0 && !EndRequestGet()) {
        D3D9Gfx_SceneBegin();
        if (!b.skip) BatchDraw();
    }
    // The batch is empty afterwards whether or not it was drawn.
    b.count = 0;
    b.write = ArrayOf(b.textureMode);
    return 0;
}

void* D3D9Gfx_VertexBatchAppend(int count, D3DPRIMITIVETYPE type) {
    if (NoDevice()) return nullptr;
    D3D9Gfx_PendingModelDrawFlush();
    D3D9VertexBatch& b = g_state.batch;
    // The batch is drawn when count plus new would reach capacity, so it never holds exactly its
    // capacity. Example: capacity C with C - 4 held and 4 asked draws first.
    if (b.primitive != type || b.count + count >= kCapacities[b.textureMode]) {
        if (b.count) {
            D3D9Gfx_SceneBegin();
            BatchDraw();
        }
        b.count = 0;
        b.write = ArrayOf(b.textureMode);
        b.primitive = type;
    }
    void* at = b.write;
    // The write position moves by the mode's stride: 3 textured vertices move it 84 bytes.
    b.write += count * kStrides[b.textureMode];
    b.count += count;
    return at;
}

int D3D9Gfx_StateDeviceObjectsForget() {
    // A new device holds no shader, declaration, stream or index buffer, and draws into its back
    // buffer: what the cache remembers of the old one must not stop the next set.
    D3D9DeviceState& s = g_state;
    s.vertexShader = nullptr;
    s.pixelShader = nullptr;
    s.vertexDeclaration = nullptr;
    s.vertexShaderStandard = s.pixelShaderStandard = 0;
    s.fvf = 0;
    s.indexBuffer = nullptr;
    s.streamBuffer = nullptr;
    s.streamStride = 0;
    for (IDirect3DSurface9*& target : s.renderTargets) target = nullptr;
    // After a reset only target 0 is known: the back buffer.
    s.renderTargets[0] = D3D9GfxStateGet().backBuffer;
    s.drawTargetMissing = 0;
    return 0;
}

int D3D9Gfx_DeviceDefaultsSend() {
    if (NoDevice()) return -1;
    // The states the cache does not hold, as every device of this back end starts with them.
    for (DWORD v = 0; v < 4; ++v) {
        // Vertex texture samplers 0-3, which the cache does not hold, get clamp and point
        // filtering.
        const DWORD sampler = D3DVERTEXTEXTURESAMPLER0 + v;
        D3D9Api_SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        D3D9Api_SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        D3D9Api_SetSamplerState(sampler, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
        D3D9Api_SetSamplerState(sampler, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        D3D9Api_SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        D3D9Api_SetSamplerState(sampler, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    }
    RenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    RenderState(D3DRS_LIGHTING, 1);
    RenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    RenderState(D3DRS_DITHERENABLE, 0);
    RenderState(D3DRS_SPECULARENABLE, 1);
    RenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
    RenderState(D3DRS_NORMALIZENORMALS, 1);
    RenderState(D3DRS_FOGENABLE, 0);
    RenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
    RenderState(D3DRS_FOGCOLOR, 0);
    RenderState(D3DRS_FOGSTART, 0);
    const float fogEnd = 1.0f;
    DWORD bits;
    std::memcpy(&bits, &fogEnd, 4);
    RenderState(D3DRS_FOGEND, bits);
    return 0;
}

void D3D9Gfx_StateBlendMirrorReset() {
    D3D9DeviceState& s = g_state;
    // Zeroed, then each stage gets disabled operations with texture and diffuse as its arguments.
    std::memset(&s.blend, 0, sizeof(s.blend));
    for (D3D9TextureStageInfo& stage : s.blend.stages) {
        stage.colorArg1 = stage.alphaArg1 = D3DTA_TEXTURE;
        stage.colorArg2 = stage.alphaArg2 = D3DTA_DIFFUSE;
        stage.colorOp = stage.alphaOp = D3DTOP_DISABLE;
    }
}

int D3D9Gfx_DeviceStateInit() {
    FilterShaderHandlesReset();
    D3D9DeviceState& s = g_state;
    D3D9VertexBatch& b = s.batch;
    const float one = 1.0f;
    // Each vertex of the three arrays gets zero at bytes 8-11 and float 1.0 at 12-15, blend
    // vertices also 0xFF bytes at 20-23, before the device check. Example: textured vertex 2
    // starts at byte 56, its 1.0 at 68.
    for (int mode = 0; mode < 3; ++mode) {
        uint8_t* at = ArrayOf(mode);
        for (int i = 0; i < kCapacities[mode]; ++i, at += kStrides[mode]) {
            std::memset(at + 8, 0, 4);
            std::memcpy(at + 12, &one, 4);
            if (mode == 2) std::memset(at + 20, 0xFF, 4);
        }
    }
    if (NoDevice()) return -1;
    // A device made again (after a loss or a mode change) keeps the game's addressing and
    // filtering: the addressing comes from the draw settings (0 meaning clamp), the filters
    // from the draw mode cached before.
    DRAW_SETTINGS& settings = DrawSettingsGet();
    static const int kModeFilters[3][3] = {{D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT},
                                           {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
                                           {D3DTEXF_ANISOTROPIC, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR}};
    for (int i = 0; i < 16; ++i) {
        D3D9SamplerCache& c = s.samplers[i];
        // A zero addressing in the draw settings becomes clamp and is written back to the
        // settings.
        for (int* mode : {&settings.textureAddressU[i], &settings.textureAddressV[i], &settings.textureAddressW[i]})
            if (*mode == 0) *mode = D3DTADDRESS_CLAMP;
        c.addressU = settings.textureAddressU[i];
        c.addressV = settings.textureAddressV[i];
        c.addressW = settings.textureAddressW[i];
        D3D9Api_SetSamplerState(DWORD(i), D3DSAMP_ADDRESSU, DWORD(c.addressU));
        D3D9Api_SetSamplerState(DWORD(i), D3DSAMP_ADDRESSV, DWORD(c.addressV));
        D3D9Api_SetSamplerState(DWORD(i), D3DSAMP_ADDRESSW, DWORD(c.addressW));
        // Draw modes 0-2 reset the sampler filters; mode 3 keeps the cached ones.
        if (s.drawMode >= 0 && s.drawMode <= 2) {
            c.magFilter = kModeFilters[s.drawMode][0];
            c.minFilter = kModeFilters[s.drawMode][1];
            c.mipFilter = kModeFilters[s.drawMode][2];
        }
        D3D9Api_SetSamplerState(DWORD(i), D3DSAMP_MAGFILTER, DWORD(c.magFilter));
        D3D9Api_SetSamplerState(DWORD(i), D3DSAMP_MINFILTER, DWORD(c.minFilter));
        D3D9Api_SetSamplerState(DWORD(i), D3DSAMP_MIPFILTER, DWORD(c.mipFilter));
        c.maxAnisotropy = 1;
    }
    D3D9Gfx_DeviceDefaultsSend();
    // The material cache is read back from the device.
    D3D9Api_GetMaterial(&s.material);

    D3D9Gfx_StateBlendMirrorReset();
    s.lighting = 1;
    s.maxAnisotropy = 1;
    s.view = D3DMATRIX{};
    for (int i = 0; i < 4; ++i) s.view.m[i][i] = 1.0f;
    s.shadeMode = D3DSHADE_FLAT;
    s.zEnable = 1, s.zFunc = D3DCMP_LESSEQUAL, s.zWrite = 0;
    s.cullMode = s.depthBias = 0;
    s.specularEnable = 1;
    s.fogEnable = s.fogMode = 0, s.fogColor = 0, s.fogStart = 0.0f, s.fogEnd = 1.0f;
    s.fillMode = D3DFILL_SOLID;
    const GRAPHICS_STATE& gs = GraphicsStateGet();
    s.viewport = {0, 0, DWORD(gs.mainWidth), DWORD(gs.mainHeight), 0.0f, 1.0f};
    s.scissor = {0, 0, gs.mainWidth, gs.mainHeight};
    // Draw mode 3 matches no mode, so the first D3D9Gfx_StateDrawModeSet is sent.
    s.drawMode = 3;
    s.renderTargets[0] = D3D9GfxStateGet().backBuffer;
    s.drawTargetMissing = 0;
    s.changed = s.blendChanged = 1;
    s.blendMode = 0;
    s.drawTexture = s.blendTexture = nullptr;
    s.blendGraphType = 0;
    s.keepDestAlpha = s.textureColorIgnore = s.useDiffuseColor = s.useDiffuseAlpha = 0;
    s.alphaTestMode = -1;
    s.borderParam = -1;
    b.count = 0;
    b.primitive = D3DPRIMITIVETYPE(-1);
    b.diffuse = 0xFFFFFFFFu;
    // The scene is marked closed before the re-send.
    D3D9GfxStateGet().sceneOpen = 0;

    // The forced full re-send writes the defaults above to the device; then the scene is begun and
    // the draw record applied once.
    D3D9Gfx_StateReapplyAll();
    D3D9Gfx_SceneBegin();
    D3D9Gfx_DrawStateApply(nullptr, 0, 1, 0);
    // The batch starts empty (a preset point at the origin would be drawn by the first flush).
    BatchModeSet(b.textureMode);
    // An empty point-list batch, so the first append of another type draws nothing first.
    b.primitive = D3DPT_POINTLIST;
    return 0;
}

}  // namespace MxLib
