// Graph filters on Direct3D 9: the filter code table, the pooled work graphs, where each pass
// reads and writes, the one-quad pass, and the bodies of the filters the shaders exist for.
#include "mxlib/graphics/d3d9/d3d9_filter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "mxlib/core/handle.h"
#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graph_transfer.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/light.h"
#include "mxlib/graphics/shader_handle.h"
#include "mxlib/graphics/texture_depth_state.h"
#include "mxlib/image/base_image.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_constants.h"
#include "mxlib/graphics/d3d9/d3d9_device.h"
#include "mxlib/graphics/d3d9/d3d9_graph.h"
#include "mxlib/graphics/d3d9/d3d9_prepare.h"
#include "mxlib/graphics/d3d9/d3d9_screen.h"
#include "mxlib/graphics/d3d9/d3d9_shader.h"
#include "mxlib/graphics/d3d9/d3d9_shape.h"
#include "mxlib/graphics/d3d9/d3d9_state.h"


namespace MxLib {

namespace {

#include "mxlib/graphics/d3d9/d3d9_filter_code.inc"
#include "mxlib/graphics/d3d9/d3d9_rgba_mix_code.inc"

constexpr int kFilterShaderCount = kD3D9FilterCodeCount - 1;
constexpr int kExponents = 18;
constexpr DWORD kQuadFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;
constexpr DWORD kListFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX8;
static_assert(sizeof(D3D9FilterVertex) == 84, "a listed vertex is the layout kListFvf names");

struct FilterTables {
    uint8_t* code = nullptr;  // the expanded filter code, while open
    D3D9ShaderCode entries[kD3D9FilterCodeCount] = {};
    // One Shader handle per named shader, -1 until loaded; a deleted handle resets its slot.
    int shaders[kFilterShaderCount];
    HANDLE_ID lookup = -1;  // 256 x 1: a filter's output per value (level, gradient map)
    // The channel mix's indexed shaders: the expanded code while open, one handle per entry.
    uint8_t* mixCode = nullptr;
    D3D9ShaderCode mixEntries[kD3D9RgbaMixCodeCount] = {};
    HANDLE_ID mix[kD3D9RgbaMixCodeCount];
    FilterTables() {
        std::fill(std::begin(shaders), std::end(shaders), -1);
        std::fill(std::begin(mix), std::end(mix), -1);
    }
};
FilterTables g_filter;

// The pooled work graphs, -1 until made; a deleted graph resets its entry. They are graphs like
// any other: a new device gives them new textures, so they outlive the filter shaders.
struct FilterWorkGraphs {
    // [float class][32-bit float][width exponent][height exponent][slot]
    HANDLE_ID graphs[2][2][kExponents][kExponents][2];
    FilterWorkGraphs() {
        std::fill(&graphs[0][0][0][0][0], &graphs[0][0][0][0][0] + sizeof graphs / sizeof(HANDLE_ID), -1);
    }
};
FilterWorkGraphs g_filterWork;

// What a run replaces, kept from its start to its end: the render targets and depth surface of
// the device, and the front end's settings a pass would otherwise draw with.
struct D3D9FilterSavedDrawParams {
    int open = 0;
    IDirect3DSurface9* targets[8] = {};
    IDirect3DSurface9* depth = nullptr;
    int blendMode = 0, blendParam = 0;
    int alphaTestMode = 0, alphaTestRef = 0;
    int zBufferUse = 0, drawMode = 0, fogEnable = 0, lightingEnable = 0;
};
D3D9FilterSavedDrawParams g_saved;

// The front end's shader bindings a pass replaces with its own.
struct D3D9FilterShaderUse {
    HANDLE_ID vertexShader, pixelShader;
    HANDLE_ID textures[2];
};

D3D9FilterShaderUse ShaderUseGet() {
    const SHADER_BIND_STATE& b = ShaderBindStateGet();
    return D3D9FilterShaderUse{b.vertexShader, b.pixelShader, {b.textures[0], b.textures[1]}};
}

// Keeps the render targets (setting all but the first to none) and the depth surface (setting
// none: the work graphs may be larger than it), and the front end's settings, which the run
// replaces with its own: no depth test, the output blend, bilinear draws, no fog or lighting.
void D3D9Filter_DrawParamSave(D3D9FilterSavedDrawParams* save, int outputBlendMode) {
    if (save->open) return;
    save->open = 1;
    const DRAW_SETTINGS& settings = DrawSettingsGet();
    save->zBufferUse = settings.depth3D[0];
    save->blendMode = settings.blendMode, save->blendParam = settings.blendParam;
    save->drawMode = settings.drawMode;
    save->alphaTestMode = settings.alphaTestMode, save->alphaTestRef = settings.alphaTestRef;
    save->fogEnable = settings.fogEnable;
    save->lightingEnable = LightStateGet().lightingDisabled ? 0 : 1;
    ZBufferUseSet(0);
    BlendModeSet(outputBlendMode ? outputBlendMode : 14, 255);
    DrawModeSet(1);
    AlphaTestSet(8, 0);
    FogEnableSet(0);
    LightingEnableSet(0);
    if (!D3D9Api_DeviceExists()) return;
    D3D9Gfx_VertexBatchFlush(0);
    D3D9Gfx_PendingModelDrawFlush();
    const int count = std::clamp(D3D9GfxStateGet().simultaneousRenderTargets, 1, 8);
    for (int i = 0; i < count; ++i) {
        save->targets[i] = D3D9DeviceStateGet().renderTargets[i];
        if (i > 0 && save->targets[i]) D3D9Gfx_StateRenderTargetSet(nullptr, i);
    }
    save->depth = nullptr;
    D3D9Api_GetDepthStencilSurface(&save->depth);
    D3D9Api_SetDepthStencilSurface(nullptr);
}

// Puts back what the save kept; the passes sent everything else through the state cache, so the
// next draw's preparation sets it again from the front end's settings.
int D3D9Filter_DrawParamRestore(D3D9FilterSavedDrawParams* save) {
    if (!save->open) return 0;
    save->open = 0;
    if (D3D9Api_DeviceExists()) {
        D3D9Api_SetDepthStencilSurface(save->depth);
        // Target 0 was empty when the draw screen had no surface: it is empty again.
        for (int i = 0; i < 8; ++i)
            if (save->targets[i] || i == 0) D3D9Gfx_StateRenderTargetSet(save->targets[i], i);
        D3D9Gfx_StateViewportToDrawArea();
    }
    if (save->depth) save->depth->Release();
    save->depth = nullptr;
    std::fill(std::begin(save->targets), std::end(save->targets), nullptr);
    LightingEnableSet(save->lightingEnable);
    FogEnableSet(save->fogEnable);
    AlphaTestSet(save->alphaTestMode, save->alphaTestRef);
    DrawModeSet(save->drawMode);
    BlendModeSet(save->blendMode, save->blendParam);
    ZBufferUseSet(save->zBufferUse);
    return 0;
}

// Gives the front end back the shader bindings a pass replaced (a texture slot kept as none is
// cleared).
int D3D9Filter_ShaderUseSet(const D3D9FilterShaderUse* use) {
    for (int slot = 0; slot < 2; ++slot) ShaderTextureBind(slot, use->textures[slot] == 0 ? -1 : use->textures[slot]);
    VertexShaderBind(use->vertexShader);
    PixelShaderBind(use->pixelShader);
    return 0;
}

const std::vector<uint8_t>& FilterCodeStream() {
    static std::vector<uint8_t> stream;
    return D3D11Gfx_EmbeddedTextKept(stream, kD3D9FilterCodeText);
}

// The index of a shader name in the table (entry 0 lists the names), or -1.
int FilterShaderIndex(const char* name) {
    if (!g_filter.code) {
        g_filter.code = D3D11Gfx_ShaderCodeBlockExpand(FilterCodeStream(), kD3D9FilterCodeCount, g_filter.entries);
        if (!g_filter.code) return -1;
    }
    return D3D11Gfx_CodeTableNameIndex(g_filter.entries[0], kFilterShaderCount, name);
}

// The Shader handle of a filter shader, loaded on first use; -1 when it cannot be, logged with
// `failure` and the name.
HANDLE_ID FilterShader(const char* name, const char16_t* failure = u"フィルター用シェーダーの作成に失敗しました %s") {
    if (!D3D9Api_DeviceExists()) return -1;
    const int index = FilterShaderIndex(name);
    HANDLE_ID handle = index >= 0 ? g_filter.shaders[index] : -1;
    if (handle < 0) {
        handle = D3D9Filter_ShaderLoad(name, kShaderKindPixel);
        if (handle < 0) {
            char16_t wide[64] = {};
            for (size_t i = 0; i + 1 < std::size(wide) && name[i]; ++i) wide[i] = char16_t(uint8_t(name[i]));
            LogPrintfUtf16(failure, wide);
            return -1;
        }
        // The load decodes the code again when the first decode had no memory: the index is the
        // one found now.
        const int slot = FilterShaderIndex(name);
        if (slot < 0) return handle;
        g_filter.shaders[slot] = handle;
        HandleLostPtrSet(handle, &g_filter.shaders[slot]);
    }
    return handle;
}

const std::vector<uint8_t>& MixCodeStream() {
    static std::vector<uint8_t> stream;
    return D3D11Gfx_EmbeddedTextKept(stream, kD3D9RgbaMixCodeText);
}

// The channel mix's indexed shader of `index`, made on first use; -1 (logged) when it cannot be.
HANDLE_ID RgbaMixIndexedShader(int index) {
    HANDLE_ID& slot = g_filter.mix[index];
    if (slot >= 0) return slot;
    if (!g_filter.mixCode)
        g_filter.mixCode = D3D11Gfx_ShaderCodeBlockExpand(MixCodeStream(), kD3D9RgbaMixCodeCount, g_filter.mixEntries);
    const D3D9ShaderCode& code = g_filter.mixEntries[index];
    const HANDLE_ID handle =
        g_filter.mixCode && code.code && code.size ? PixelShaderCreate(code.code, int(code.size)) : -1;
    if (handle < 0) {
        LogPutUtf16(u"RGBAMixS フィルター用シェーダーの作成に失敗しました");
        return -1;
    }
    slot = handle;
    HandleLostPtrSet(handle, &slot);
    return handle;
}

// The device's pixel shader the front end has bound, or null.
IDirect3DPixelShader9* BoundPixelShader() {
    const HANDLE_ID handle = ShaderBindStateGet().pixelShader;
    const SHADER_RECORD* record = handle > 0 ? ShaderRecordGet(handle, 0) : nullptr;
    return record ? static_cast<IDirect3DPixelShader9*>(D3D9Gfx_ShaderObjectOf(record->platform)->shader) : nullptr;
}

int Exponent(int size) {
    int e = 0;
    while (e < kExponents - 1 && (1 << e) < size) ++e;
    return e;
}

// The device objects of a graph's first piece, and where the graph starts in its texture.
struct Surface {
    HANDLE_ID handle = -1;
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* target = nullptr;  // what a pass draws into
    const GRAPH_ORIG_PIECE* piece = nullptr;
    int x = 0, y = 0;
    int width = 1, height = 1;  // of the texture
};

bool GraphSurface(HANDLE_ID handle, Surface* out) {
    GRAPH_RECORD* graph = GraphRecordGet(handle, 0);
    if (!graph || !graph->orig || !graph->orig->desc[kDescHardware] || graph->drawPieceCount < 1) return false;
    const GRAPH_DRAW_PIECE& piece = GraphDrawPiecesGet(graph)[0];
    const D3D9GraphTexture* t = D3D9Gfx_PieceTextureGet(piece.origPiece);
    if (!t || !t->texture) return false;
    *out = Surface{handle,
                   t->texture,
                   t->multisample ? t->multisample : t->surfaces[0],
                   piece.origPiece,
                   piece.sourceX,
                   piece.sourceY,
                   piece.origPiece->textureWidth,
                   piece.origPiece->textureHeight};
    return true;
}

// Float class and channel bits of a graph's format (0 and 32 for an integer one).
void FormatOf(const GRAPH_RECORD* graph, int* floatClass, int* bits) {
    *floatClass = graph && graph->orig && graph->orig->desc[kDescFloat] ? 1 : 0;
    *bits = *floatClass ? (graph->orig->desc[kDescChannelBits] == 32 ? 32 : 16) : 32;
}

// The pass's constants: rows (float4) of pixel constant set 1 from register 0, sent at once and
// given back after the pass.
struct Constants {
    float rows[64][4] = {};
    int count = 0;
    void Row(int row, float x, float y, float z, float w) {
        rows[row][0] = x, rows[row][1] = y, rows[row][2] = z, rows[row][3] = w;
        count = std::max(count, row + 1);
    }
};

struct QuadVertex {
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float u0, v0, u1, v1;
};

// The stages and blend of a pass: the source texture's colour and alpha as they are (the stages
// serve a copy without a shader; a shader reads the same textures), no alpha test, and either
// no blending or the output blended by its alpha.
D3D9BlendInfo PassRecord(IDirect3DTexture9* source, IDirect3DTexture9* second, int blend) {
    D3D9BlendInfo r{};
    r.alphaTestEnable = 0;
    r.alphaRef = 0;
    r.alphaFunc = D3DCMP_ALWAYS;
    r.alphaBlendEnable = blend ? 1 : 0;
    r.separateAlphaEnable = 0;
    r.textureFactor = 0xFFFFFFFFu;
    r.srcBlend = blend ? D3DBLEND_SRCALPHA : -1;
    r.destBlend = blend ? D3DBLEND_INVSRCALPHA : -1;
    r.blendOp = blend ? D3DBLENDOP_ADD : -1;
    r.srcBlendAlpha = r.destBlendAlpha = r.blendOpAlpha = -1;
    for (D3D9TextureStageInfo& stage : r.stages) stage = kD3D9StageLeftAlone;
    r.stageCount = second ? 2 : 1;
    r.stages[0] =
        D3D9TextureStageInfo{source, 0, 0, D3DTA_TEXTURE, -1, D3DTOP_SELECTARG1, D3DTA_TEXTURE, -1, D3DTOP_SELECTARG1};
    if (second)
        r.stages[1] = D3D9TextureStageInfo{
            second, 1, 0, D3DTA_CURRENT, -1, D3DTOP_SELECTARG1, D3DTA_CURRENT, -1, D3DTOP_SELECTARG1};
    D3D9TextureStageInfo& last = r.stages[r.stageCount];
    last.colorOp = last.alphaOp = D3DTOP_DISABLE;
    return r;
}

// One quad: `from` (texels of the source texture) onto (x, y) of the target, w x h pixels;
// with `shader` (the device's object of the front end's bound pixel shader) through the front
// end's shader bindings, `second` bound as shader texture 1; without, the fixed-function stages
// copy the texture, blended by its alpha with `blend`.
// A caller's vertex list (four D3D9FilterVertex records) replaces the quad built here. The
// textures are read by point, or with `bilinear` through the bilinear sampler.
void QuadDraw(IDirect3DPixelShader9* shader, const Surface& source, const RECT& from, const Surface& target, int x,
              int y, int w, int h, int blend, const Surface* second = nullptr, const RECT* secondRect = nullptr,
              const D3D9FilterVertex* vertices = nullptr, bool bilinear = false) {
    D3D9Gfx_VertexBatchFlush(0);
    D3D9Gfx_PendingModelDrawFlush();
    D3D9Gfx_StateRenderTargetSet(target.target, 0);
    D3DSURFACE_DESC desc{};
    target.target->GetDesc(&desc);
    D3D9Gfx_StateViewportSet(D3DVIEWPORT9{0, 0, desc.Width, desc.Height, 0.0f, 1.0f});
    D3D9Gfx_SceneBegin();
    // Through the state cache: the next draw's preparation sets the front end's states again.
    // A filter's output replaces the target's alpha, whatever the game's draws keep.
    D3D9Gfx_DrawSettingAlphaKeepSet(0);
    if (shader) {
        // A shader pass draws as the user's shaders draw: the settings the run put in place (its
        // blend and alpha test), the bound pixel shader and shader textures.
        const DRAW_SETTINGS& settings = DrawSettingsGet();
        D3D9Gfx_DrawSettingAlphaTestSet(settings.alphaTestMode, settings.alphaTestRef);
        D3D9Gfx_ShaderDrawPrepare(0, 0, 1, 1);
    } else {
        D3D9Gfx_StateFogEnableSet(0);
        D3D9Gfx_DrawSettingAlphaTestSet(-1, 0);
        D3D9Gfx_StateBlendInfoSet(PassRecord(source.texture, second ? second->texture : nullptr, blend), 0, 0, 0);
    }
    // Pretransformed vertices, all drawn: no depth test, and no cull mode a game set for its 3D
    // draws, which would drop the quad.
    D3D9Gfx_StateVertexShaderSet(nullptr, 0);
    D3D9Gfx_StateFvfSet(vertices ? kListFvf : kQuadFvf);
    D3D9Gfx_StateZEnableSet(0);
    D3D9Gfx_StateCullModeSet(0);
    // Most shaders read whole texels at their centres; the blur and the level filter read
    // between them.
    const DWORD filter = bilinear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    for (int sampler = 0; sampler < (second ? 2 : 1); ++sampler) {
        D3D9Gfx_StateSamplerFilterSet(sampler, D3DSAMP_MAGFILTER, filter);
        D3D9Gfx_StateSamplerFilterSet(sampler, D3DSAMP_MINFILTER, filter);
        D3D9Gfx_StateSamplerFilterSet(sampler, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    }
    const float l = float(x) - 0.5f, t = float(y) - 0.5f, r = float(x + w) - 0.5f, b = float(y + h) - 0.5f;
    const float u1 = float(from.left) / float(source.width), v1 = float(from.top) / float(source.height);
    const float u2 = float(from.right) / float(source.width), v2 = float(from.bottom) / float(source.height);
    float s1 = 0.0f, t1 = 0.0f, s2 = 0.0f, t2 = 0.0f;
    if (second && secondRect) {
        s1 = float(secondRect->left) / float(second->width), t1 = float(secondRect->top) / float(second->height);
        s2 = float(secondRect->right) / float(second->width), t2 = float(secondRect->bottom) / float(second->height);
    }
    const QuadVertex quad[4] = {{l, t, 0.0f, 1.0f, 0, 0, u1, v1, s1, t1},
                                {r, t, 0.0f, 1.0f, 0, 0, u2, v1, s2, t1},
                                {l, b, 0.0f, 1.0f, 0, 0, u1, v2, s1, t2},
                                {r, b, 0.0f, 1.0f, 0, 0, u2, v2, s2, t2}};
    if (vertices) {
        D3D9Api_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, sizeof(D3D9FilterVertex));
    } else {
        D3D9Api_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
    }
    ++GraphicsStateGet().drawCallCount;
    if (target.piece && target.target != D3D9Gfx_PieceTextureGet(target.piece)->surfaces[0]) {
        D3D9Gfx_SceneEnd();
        D3D9Gfx_MultiSampleResolve(target.piece, 0);
    }
}

// One filter pass: the info's source rectangle through the shader into the info's target at the
// destination position, with `constants` in set 1. The pass goes through the front end's
// bindings (its shader, the source as shader texture 0 and a second graph as texture 1), which
// are given back after it. -1 when either graph cannot take part.
// A divisor above 1 reads whole divisor x divisor boxes and writes one pixel of each.
int D3D9Filter_QuadRender(HANDLE_ID shader, const GRAPH_FILTER_INFO* info, const Constants& constants,
                          const Surface* second = nullptr, const RECT* secondRect = nullptr, int divisor = 1,
                          const D3D9FilterVertex* vertices = nullptr, bool bilinear = false) {
    Surface source, target;
    if (!GraphSurface(info->passSource, &source)) return -1;
    if (info->passTarget == -2) {
        target.target = D3D9Gfx_BackScreenGet();
        if (!target.target) return -1;
    } else if (!GraphSurface(info->passTarget, &target)) {
        return -1;
    }
    const D3D9FilterShaderUse kept = ShaderUseGet();
    VertexShaderBind(0);
    PixelShaderBind(shader > 0 ? shader : 0);
    ShaderTextureBind(0, info->passSource);
    if (second) ShaderTextureBind(1, second->handle > 0 ? second->handle : -1);
    D3D9ShaderConstantManager& manager = D3D9ShaderConstantManagerGet();
    D3D9Gfx_ShaderConstantUseMaskApply(&manager, 3);
    D3D9Gfx_ShaderConstantWrite(&manager, kD3D9ConstPixelFloat, 1, 0, constants.rows, constants.count, 0);
    const int w = (info->srcX2 - info->srcX1) / divisor, h = (info->srcY2 - info->srcY1) / divisor;
    const RECT from{info->srcX1 + source.x, info->srcY1 + source.y, info->srcX1 + source.x + w * divisor,
                    info->srcY1 + source.y + h * divisor};
    QuadDraw(BoundPixelShader(), source, from, target, info->destX + target.x, info->destY + target.y, w, h,
             info->resultBlendMode == 1, second, secondRect, vertices, bilinear);
    D3D9Filter_ShaderUseSet(&kept);
    D3D9Gfx_ShaderConstantErase(&manager, kD3D9ConstPixelFloat, 1, 0, constants.count);
    return 0;
}

int FilterRun(const char* name, const GRAPH_FILTER_INFO* info, const Constants& constants) {
    const HANDLE_ID shader = FilterShader(name);
    if (shader < 0) return -1;
    return D3D9Filter_QuadRender(shader, info, constants);
}

bool IsHsb(const GRAPH_FILTER_INFO* info) {
    return !info->isBlend &&
           (info->kind == kFilterHsb || info->kind == kFilterPmaFirst + kFilterHsb - kFilterBrightClip);
}

// ---- the filters

int Mono(GRAPH_FILTER_INFO* info, float cb, float cr) {
    Constants c;
    c.Row(0, 0.299f, 0.587f, 0.114f, 0.0f);
    c.Row(1, 1.402f * cr, 0.34414f * cb - 0.71414f * cr, 1.772f * cb, 0.0f);
    // The offsets in whole 1/4096 steps, cut as the software filter cuts them.
    c.Row(2, float(int(cr * 1.402f * 255.0f * 4096.0f)), float(int((cb * 0.34414f - cr * 0.71414f) * 255.0f * 4096.0f)),
          float(int(cb * 1.772f * 255.0f * 4096.0f)), 0.0f);
    return FilterRun("Mono.pso", info, c);
}

int Gauss(GRAPH_FILTER_INFO* info, int size, float, const float* weights) {
    static const char* const kNames[3] = {"Gauss_08Pixel_PS.pso", "Gauss_16Pixel_PS.pso", "Gauss_32Pixel_PS.pso"};
    const HANDLE_ID shader = FilterShader(kNames[size == 16 ? 1 : size == 32 ? 2 : 0]);
    if (shader < 0) return -1;
    Surface source;
    if (!GraphSurface(info->passSource, &source)) return -1;
    const float W = float(source.width), H = float(source.height);
    const bool across = info->passIndex == 0;
    Constants c;
    c.Row(0, W, H, 0.0f, 0.0f);
    for (int i = 0; i < 16; ++i) {
        c.rows[1 + i / 4][i % 4] = weights[i];
        const float offset = i == 0 ? 0.0f : float(2 * i) - 0.5f;
        c.Row(5 + i, across ? offset / W : 0.0f, across ? 0.0f : offset / H, 0.0f, 0.0f);
    }
    if (D3D9Filter_QuadRender(shader, info, c, nullptr, nullptr, 1, nullptr, true) < 0) return -1;
    // The second pass reads below the rectangle: the last row the first wrote, repeated down to
    // the bottom of the texture, stands there. The strip is a white textured draw of the front
    // end's kind; it reads the row at its centre, so the run's bilinear sampling takes that row
    // alone.
    Surface target;
    GRAPH_RECORD* written = across && info->passTarget != -2 ? GraphRecordGet(info->passTarget, 0) : nullptr;
    if (written && GraphSurface(info->passTarget, &target)) {
        const int w = info->srcX2 - info->srcX1, x = info->destX + target.x;
        const int bottom = info->destY + target.y + (info->srcY2 - info->srcY1);
        if (bottom > 0 && bottom < target.height) {
            struct StripVertex {
                float x, y, z, rhw;
                DWORD colour;
                float u, v;
            };
            const float l = float(x) - 0.5f, r = float(x + w) - 0.5f;
            const float t = float(bottom) - 0.5f, b = float(target.height) - 0.5f;
            const float u1 = float(x) / float(target.width), u2 = float(x + w) / float(target.width);
            const float v = (float(bottom - 1) + 0.5f) / float(target.height);
            const StripVertex strip[4] = {{l, t, 0.0f, 1.0f, 0xFFFFFFFFu, u1, v},
                                          {r, t, 0.0f, 1.0f, 0xFFFFFFFFu, u2, v},
                                          {l, b, 0.0f, 1.0f, 0xFFFFFFFFu, u1, v},
                                          {r, b, 0.0f, 1.0f, 0xFFFFFFFFu, u2, v}};
            static_assert(sizeof(StripVertex) == 28, "the front end's textured 2D vertex");
            if (D3D9Gfx_Primitive2DDraw(strip, 4, D3DPT_TRIANGLESTRIP, written, 1, 0) < 0) return -1;
        }
    }
    return 0;
}

int Hsb(GRAPH_FILTER_INFO* info, int hueType, float hue, float saturation, float brightness, int pma) {
    static const char* const kNames[6] = {"Hsb_RGB_TO_HSB.pso",     "Hsb_RGB_TO_HSB_PMA.pso", "Hsb_HSB_TO_RGB.pso",
                                          "Hsb_HSB_TO_RGB_PMA.pso", "Hsb_HSB_HLOCK.pso",      "Hsb_HSB_HLOCK_PMA.pso"};
    const int step = hueType == 1 ? 2 : std::clamp(info->passIndex, 0, 1);
    const float s = saturation > 0.0f ? saturation * 5.0f : saturation;
    Constants c;
    c.Row(0, hue, s, brightness, 0.0f);
    c.Row(1, 0.5f, 0.5f, 0.5f, 0.5f);
    c.Row(2, 1.0f, 1.0f, 1.0f, 1.0f);
    // Hue, saturation and brightness in whole 1/256 steps, and the fixed hue, as the software
    // filter counts them.
    const int H = int(hue * 256.0f);
    c.Row(3, float(H), float(int(s * 256.0f)), float(int(brightness * 256.0f)), float(H >= 1536 ? H - 1536 : H));
    return FilterRun(kNames[(pma ? 1 : 0) + 2 * step], info, c);
}

int Invert(GRAPH_FILTER_INFO* info, int pma) {
    return FilterRun(pma ? "Invert_PMA.pso" : "Invert.pso", info, Constants{});
}

// The table the software gradient map builds (256 entries of blue, green, red, alpha) as the
// 256 x 1 graph the shader looks each value up in, taken as it is (no colour made transparent).
bool LookupTable(const uint8_t table[256][4], Surface* out) {
    BASEIMAGE image{};
    if (BaseImageCreateArgb8(256, 1, &image) != 0) return false;
    std::memcpy(image.pixels, table, 256 * 4);
    int& noTrans = GraphicsStateGet().create.noTransColorConversion;
    const int kept = noTrans;
    noTrans = 1;
    HANDLE_ID& graph = g_filter.lookup;
    if (graph >= 0 && GraphRecordGet(graph, 0)) {
        BitmapOrImageToGraphBlt(&image, nullptr, 0, 0, graph);
    } else if ((graph = GraphCreateFromBaseImage(&image)) >= 0) {
        HandleLostPtrSet(graph, &graph);
    }
    noTrans = kept;
    BaseImageRelease(&image);
    return graph >= 0 && GraphSurface(graph, out);
}

// Each straight channel through the front end's gamma table graph, read bilinearly between its
// texels, over the output range.
int Level(GRAPH_FILTER_INFO* info, float inMin, float inMax, float, float outMin, float outMax, int pma) {
    const HANDLE_ID shader = FilterShader(pma ? "Level_PMA.pso" : "Level.pso");
    if (shader < 0) return -1;
    Surface gamma;
    if (!GraphSurface(LevelGammaGraphGet(), &gamma)) return -1;
    Constants c;
    // An empty input range is a step at its minimum.
    c.Row(0, inMin, inMax > inMin ? 1.0f / (inMax - inMin) : std::numeric_limits<float>::infinity(), outMin, outMax);
    return D3D9Filter_QuadRender(shader, info, c, &gamma, nullptr, 1, nullptr, true);
}

// The blend graph and the texels of it over the quad: the graph whole, or from its given start
// (to its given end).
bool BlendGraphSurface(const GRAPH_FILTER_INFO* info, Surface* second, RECT* rect) {
    const GRAPH_RECORD* graph = GraphRecordGet(info->blendGraph, 0);
    if (!graph || !GraphSurface(info->blendGraph, second)) return false;
    *rect = RECT{second->x, second->y, second->x + graph->width, second->y + graph->height};
    if (info->blendPosEnable) {
        const int w = info->srcX2 - info->srcX1, h = info->srcY2 - info->srcY1;
        rect->left = second->x + info->blendX, rect->top = second->y + info->blendY;
        rect->right = info->blendSizeEnable ? second->x + info->blendX2 : rect->left + w;
        rect->bottom = info->blendSizeEnable ? second->y + info->blendY2 : rect->top + h;
    }
    return true;
}

int Blend(GRAPH_FILTER_INFO* info, int) {
    const char* name = BlendShaderFileName(info->kind);
    const HANDLE_ID shader = name ? FilterShader(name) : -1;
    Surface second;
    RECT rect;
    if (shader < 0 || !BlendGraphSurface(info, &second, &rect)) return -1;
    const float ratio = info->blendRatio;
    Constants c;
    c.Row(0, ratio, ratio, ratio, ratio);
    c.Row(1, 1.0f, 1.0f, 1.0f, 1.0f);
    // The ratio in whole 1/256 steps, as the software blend takes it.
    c.Row(2, float(int(ratio * 256.0f)), 0.0f, 0.0f, 0.0f);
    return D3D9Filter_QuadRender(shader, info, c, &second, &rect);
}

int YuvToRgb(GRAPH_FILTER_INFO* info, HANDLE_ID uvGraph) {
    static const char* const kNames[4] = {"Y2uv2ToRgb.pso", "Y2uv1ToRgb.pso", "Y2uv2ToRgb_RRA.pso",
                                          "Y2uv1ToRgb_RRA.pso"};
    const bool rra = info->kind == kFilterYuvToRgbYRra || info->kind == kFilterYuvToRgbYuvRra;
    const HANDLE_ID shader = FilterShader(kNames[(uvGraph >= 0 ? 1 : 0) + (rra ? 2 : 0)]);
    if (shader < 0) return -1;
    const GRAPH_RECORD* luma = info->srcRecord;
    const GRAPH_RECORD* chroma = GraphRecordGet(uvGraph, 0);
    Surface source, uv;
    // A plane the device cannot read fails the pass, so that the caller's own copy runs.
    if (!luma || !chroma || !GraphSurface(info->passSource, &source) || !GraphSurface(uvGraph, &uv)) return -1;
    // As the software conversion: the alpha kinds take a double-width picture whole.
    if (rra && (info->srcX1 != 0 || info->srcY1 != 0 || info->srcX2 != luma->width / 2 || info->srcY2 != luma->height))
        return -1;
    int gx = 1, gy = 1;
    if (!FilterYuvLayout(luma->width, luma->height, chroma->width, chroma->height, &gx, &gy)) return -1;
    const float r = float(luma->width) / float(source.width);
    const float ux = float(chroma->width) / float(uv.width), uy = float(chroma->height) / float(uv.height);
    Constants c;
    c.Row(0, ux / r, uy / (float(luma->height) / float(source.height)), r * 0.5f, ux * 0.5f);
    // The layout in whole numbers, as the software conversion steps through the chroma graph.
    c.Row(1, float(gx), float(gy), float(chroma->width - 1), float(chroma->height - 1));
    c.Row(2, float(info->srcX1 + source.x), float(info->srcY1 + source.y), float(uv.x), float(uv.y));
    c.Row(3, float(luma->width / 2), float(chroma->width / 2), 0.0f, 0.0f);
    c.Row(4, float(source.width), float(source.height), float(uv.width), float(uv.height));
    c.Row(5, 1.0f / float(gx), 1.0f / float(gy), 0.0f, 0.0f);
    return D3D9Filter_QuadRender(shader, info, c, &uv);
}

int PremultipliedAlpha(GRAPH_FILTER_INFO* info) {
    return FilterRun("PremultipliedAlpha.pso", info, Constants{});
}

int InterpolatedAlpha(GRAPH_FILTER_INFO* info) {
    return FilterRun("InterpolatedAlpha.pso", info, Constants{});
}

// A channel of a float colour as a whole value, as the software filters take it.
int UnitByte(float f) {
    return std::clamp(int(f * 255.0f), 0, 255);
}

// A colour's whole channels (red, green, blue, alpha), premultiplied for pma as the software
// filters premultiply them.
void WholeRow(Constants* c, int row, const int rgba[4], int pma) {
    for (int i = 0; i < 3; ++i) c->rows[row][i] = float(pma ? AlphaMulTable[rgba[i]][rgba[3]] : rgba[i]);
    c->rows[row][3] = float(rgba[3]);
    c->count = std::max(c->count, row + 1);
}

int Replacement(GRAPH_FILTER_INFO* info, uint32_t target, uint32_t replacement, int pma) {
    auto byte = [](uint32_t colour, int shift) { return int((colour >> shift) & 0xFF); };
    Constants c;
    c.Row(0, float(byte(target, 16)) / 255.0f, float(byte(target, 8)) / 255.0f, float(byte(target, 0)) / 255.0f,
          float(byte(target, 24)) / 255.0f);
    c.Row(1, float(byte(replacement, 16)) / 255.0f, float(byte(replacement, 8)) / 255.0f,
          float(byte(replacement, 0)) / 255.0f, float(byte(replacement, 24)) / 255.0f);
    const int from[4] = {byte(target, 16), byte(target, 8), byte(target, 0), byte(target, 24)};
    const int to[4] = {byte(replacement, 16), byte(replacement, 8), byte(replacement, 0), byte(replacement, 24)};
    WholeRow(&c, 2, from, 0);
    WholeRow(&c, 3, to, pma);
    return FilterRun(pma ? "Replacement_PMA.pso" : "Replacement.pso", info, c);
}

int TwoColor(GRAPH_FILTER_INFO* info, float threshold, const FLOAT_COLOR* low, const FLOAT_COLOR* high, int pma) {
    Constants c;
    c.Row(0, 0.299f, 0.587f, 0.114f, threshold / 255.0f);
    c.Row(1, low->r, low->g, low->b, low->a);
    c.Row(2, high->r, high->g, high->b, high->a);
    const int lowWhole[4] = {UnitByte(low->r), UnitByte(low->g), UnitByte(low->b), UnitByte(low->a)};
    const int highWhole[4] = {UnitByte(high->r), UnitByte(high->g), UnitByte(high->b), UnitByte(high->a)};
    WholeRow(&c, 3, lowWhole, pma);
    WholeRow(&c, 4, highWhole, pma);
    c.Row(5, float(int(threshold * 4096.0f)), 0.0f, 0.0f, 0.0f);
    return FilterRun(pma ? "TwoColor_PMA.pso" : "TwoColor.pso", info, c);
}

int DownScale(GRAPH_FILTER_INFO* info, int divisor) {
    if (!D3D9Api_DeviceExists()) return -1;
    // One to one, the average of one pixel is the pixel: a plain copy.
    if (divisor <= 1) return D3D9Filter_QuadRender(0, info, Constants{}) < 0 ? -1 : 0;
    const HANDLE_ID shader = FilterShader(divisor == 2   ? "DownScaleX2.pso"
                                          : divisor == 4 ? "DownScaleX4.pso"
                                                         : "DownScaleX8.pso");
    Surface source;
    if (shader < 0) return -1;
    if (!GraphSurface(info->passSource, &source)) return -1;
    // Each texel of the box, from its centre, x fastest.
    Constants c;
    const float centre = float(divisor - 1) * 0.5f;
    for (int i = 0; i < divisor * divisor; ++i)
        c.Row(i, (float(i % divisor) - centre) / float(source.width),
              (float(i / divisor) - centre) / float(source.height), 0.0f, 0.0f);
    return D3D9Filter_QuadRender(shader, info, c, nullptr, nullptr, divisor);
}

int BrightClip(GRAPH_FILTER_INFO* info, int compare, float threshold, int fill, const FLOAT_COLOR* fillColor, int pma) {
    static const char* const kNames[8] = {"BrightClipLess.pso",        "BrightClipLess_PMA.pso",
                                          "BrightClipFillLess.pso",    "BrightClipFillLess_PMA.pso",
                                          "BrightClipGreater.pso",     "BrightClipGreater_PMA.pso",
                                          "BrightClipFillGreater.pso", "BrightClipFillGreater_PMA.pso"};
    const bool filled = fill == 1 && fillColor;
    const HANDLE_ID shader = FilterShader(kNames[(pma ? 1 : 0) + 2 * ((filled ? 1 : 0) + 2 * (compare == 5 ? 1 : 0))]);
    if (shader < 0) return -1;
    Constants c;
    c.Row(0, threshold, threshold, threshold, threshold);
    c.Row(1, 0.299f, 0.587f, 0.114f, 0.0f);
    if (filled) {
        c.Row(2, fillColor->r, fillColor->g, fillColor->b, fillColor->a);
        const int whole[4] = {UnitByte(fillColor->r), UnitByte(fillColor->g), UnitByte(fillColor->b),
                              UnitByte(fillColor->a)};
        WholeRow(&c, 3, whole, pma);
    }
    c.Row(5, float(int(threshold * 255.0f * 4096.0f)), 0.0f, 0.0f, 0.0f);
    // Unfilled, the clipped pixels keep what the destination holds: a work graph standing in for
    // the destination starts as a copy of it.
    if (!filled && info->passTarget != info->destination && info->destination != -2) {
        Surface destination, target;
        if (!GraphSurface(info->destination, &destination) || !GraphSurface(info->passTarget, &target)) return -1;
        const int w = info->srcX2 - info->srcX1, h = info->srcY2 - info->srcY1;
        const RECT from{info->destX + destination.x, info->destY + destination.y, info->destX + destination.x + w,
                        info->destY + destination.y + h};
        QuadDraw(nullptr, destination, from, target, info->destX + target.x, info->destY + target.y, w, h, 0);
    }
    return D3D9Filter_QuadRender(shader, info, c);
}

int GradientMap(GRAPH_FILTER_INFO* info, HANDLE_ID gradient, int reverse, int pma) {
    static const char* const kNames[4] = {"GradientMap.pso", "GradientMap_PMA.pso", "GradientMapRev.pso",
                                          "GradientMapRev_PMA.pso"};
    const HANDLE_ID shader = FilterShader(kNames[(pma ? 1 : 0) + (reverse ? 2 : 0)]);
    if (shader < 0) return -1;
    // The gradient's entries as the software filter takes them: reversed and premultiplied here.
    BASEIMAGE image{};
    if (GraphRectToBaseImage(gradient, &image, nullptr) != 0) return -1;
    uint8_t table[256][4];
    const auto* row = static_cast<const uint8_t*>(image.pixels);
    for (int i = 0; i < 256; ++i) {
        uint8_t* e = table[reverse ? 255 - i : i];
        std::memcpy(e, row + ((i * image.width) >> 8) * 4, 4);
        if (pma)
            for (int k = 0; k < 3; ++k) e[k] = AlphaMulTable[e[k]][e[3]];
    }
    BaseImageRelease(&image);
    Surface lookup;
    if (!LookupTable(table, &lookup)) return -1;
    Constants c;
    c.Row(0, 0.299f, 0.587f, 0.114f, 0.0f);
    c.Row(1, 1.0f / float(lookup.width), 0.5f / float(lookup.height), 0.0f, 0.0f);
    return D3D9Filter_QuadRender(shader, info, c, &lookup);
}

// The channel mix: selectors 0-3 pick the source's red, green, blue or alpha, 4-7 the blend
// graph's, others go to the general shader. Picks of whole channels from graphs that line up take
// a shader made for them: all four from one graph (an indexed shader; from the blend graph with
// the two graphs swapped for the pass), or one channel or red, green and blue in order from one
// graph with the alpha from the other (a named shader).
int D3D9Filter_RgbaMix(GRAPH_FILTER_INFO* info, int red, int green, int blue, int alpha, int pma) {
    if (!D3D9Api_DeviceExists()) return -1;
    const auto source = [](int s) { return s >= 0 && s <= 3; };
    const auto blend = [](int s) { return s >= 4 && s <= 7; };
    const auto picked = [&](int s) { return source(s) || blend(s); };
    const GRAPH_RECORD* first = GraphRecordGet(info->source, 0);
    const GRAPH_RECORD* second = GraphRecordGet(info->blendGraph, 0);
    const bool lined = first && second && first->width == second->width && first->height == second->height &&
                       (!info->blendPosEnable || (info->blendX == info->srcX1 && info->blendY == info->srcY1)) &&
                       (!info->blendSizeEnable || (info->blendX2 == info->srcX2 && info->blendY2 == info->srcY2));
    int r = red, g = green, b = blue, a = alpha;
    bool swap = false;
    HANDLE_ID shader = -1;
    if (lined && picked(r) && picked(g) && picked(b) && picked(a)) {
        char name[32] = {};
        if (source(r) && source(g) && source(b) && source(a)) {
            shader = RgbaMixIndexedShader(pma + 2 * (a + 4 * (b + 4 * (g + 4 * r))));
            if (shader < 0) return -1;
        } else if (blend(r) && blend(g) && blend(b) && blend(a)) {
            swap = true, r -= 4, g -= 4, b -= 4, a -= 4;
            shader = RgbaMixIndexedShader(pma + 2 * (a + 4 * (b + 4 * (g + 4 * r))));
            if (shader < 0) return -1;
        } else if ((r == g && g == b && r != 3 && r != 7) || (r == 0 && g == 1 && b == 2) ||
                   (r == 4 && g == 5 && b == 6)) {
            if (blend(r)) swap = true, r -= 4, g -= 4, b -= 4, a += 4;
            static const char kLetters[] = "RGBA";
            std::snprintf(name, sizeof name, "RGBAMix_S%cS%cS%cB%c%s.pso", kLetters[r], kLetters[g], kLetters[b],
                          kLetters[a - 4], pma ? "_PMA" : "");
            shader = FilterShader(name, u"RGBAMixS フィルター用シェーダーの作成に失敗しました %s");
            if (shader < 0) return -1;
        }
    }
    if (shader < 0) {
        r = red, g = green, b = blue, a = alpha;
        shader = FilterShader(pma ? "RGBAMix_Base_PMA.pso" : "RGBAMix_Base.pso");
        if (shader < 0) return -1;
    }
    // The swap holds for this pass only.
    GRAPH_FILTER_INFO pass = *info;
    if (swap) std::swap(pass.passSource, pass.blendGraph);
    Surface other;
    RECT rect;
    if (!BlendGraphSurface(&pass, &other, &rect)) return -1;
    Constants c;
    c.Row(0, info->blendRatio, info->blendRatio, info->blendRatio, info->blendRatio);
    c.Row(1, float(r) + 0.5f, float(g) + 0.5f, float(b) + 0.5f, float(a) + 0.5f);
    // The general shader's picks as one-hot weights of the source's channels and the blend graph's.
    const int selectors[4] = {red, green, blue, alpha};
    c.count = 10;
    for (int k = 0; k < 4; ++k)
        if (picked(selectors[k])) c.rows[2 + 2 * k + selectors[k] / 4][selectors[k] % 4] = 1.0f;
    return D3D9Filter_QuadRender(shader, &pass, c, &other, &rect);
}

int BrightnessScale(GRAPH_FILTER_INFO* info, int lower, int upper, int pma) {
    Constants c;
    c.Row(0, float(lower) / 255.0f, 255.0f / float(upper - lower), 0.0f, 0.0f);
    // The stretch in whole steps, as the software filter takes it (a whole number / 4096 is exact).
    c.Row(3, float(lower), float(1044480 / (upper - lower)) / 4096.0f, 0.0f, 0.0f);
    return FilterRun(pma ? "BrightnessScale_PMA.pso" : "BrightnessScale.pso", info, c);
}

// Scaling to a size of its own: the whole source texture stretched over (0, 0) to (width, height)
// of the target; the shader reads its texels from the first coordinate set and reaches the other
// columns with the step constant.
int Resample(GRAPH_FILTER_INFO* info, int width, int height, bool cubic) {
    const HANDLE_ID shader = FilterShader(cubic ? "Bicubic.pso" : "Lanczos3.pso");
    if (shader < 0) return -1;
    Surface source;
    if (!GraphSurface(info->passSource, &source)) return -1;
    const float W = float(source.width), H = float(source.height);
    Constants c;
    c.Row(0, W, H, 0.0f, 0.0f);
    c.Row(1, (cubic ? 2.0f : 1.0f) / W, 0.0f, 0.0f, 0.0f);
    D3D9FilterVertex vertices[4] = {};
    for (int i = 0; i < 4; ++i) {
        const float u = float(i & 1), v = float(i >> 1);
        D3D9FilterVertex& out = vertices[i];
        out.x = u * float(width) - 0.5f;
        out.y = v * float(height) - 0.5f;
        out.rhw = 1.0f;
        for (int k = 0; k < (cubic ? 8 : 6); ++k) {
            const float dx = cubic ? (k < 4 ? -1.5f : -0.5f) : -0.5f;
            const float dy = cubic ? float(k % 4) - 1.5f : float(k) - 2.5f;
            out.uv[k][0] = u + dx / W;
            out.uv[k][1] = v + dy / H;
        }
    }
    return D3D9Filter_QuadRender(shader, info, c, nullptr, nullptr, 1, vertices);
}

// The blur, hue/saturation/brightness, YUV, down-scale, blend and scaling shaders are pixel
// shader 3.0 code: model 2's instruction limits do not hold them. A model 2 device runs every
// filter in software (one path for the whole run), while its base drawing keeps its shaders.
int FilterShadersUsable() {
    return D3D9GfxStateGet().pixelShader30 ? 1 : 0;
}

GFX_FILTER_BACKEND Build() {
    GFX_FILTER_BACKEND b;
    b.PassesBegin = &D3D9Filter_PassesBegin;
    b.PassTargetGet = &D3D9Filter_PassRun;
    b.ResultCopy = &D3D9Filter_ResultCopy;
    b.PassesEnd = &D3D9Filter_PassesEnd;
    b.Mono = &Mono;
    b.Gauss = &Gauss;
    b.Hsb = &Hsb;
    b.Invert = &Invert;
    b.Level = &Level;
    b.Blend = &Blend;
    b.RgbaMix = &D3D9Filter_RgbaMix;
    b.YuvToRgb = &YuvToRgb;
    b.PremultipliedAlpha = &PremultipliedAlpha;
    b.InterpolatedAlpha = &InterpolatedAlpha;
    b.Replacement = &Replacement;
    b.TwoColor = &TwoColor;
    b.GradientMap = &GradientMap;
    b.DownScale = &DownScale;
    b.BrightClip = &BrightClip;
    b.BrightnessScale = &BrightnessScale;
    b.Bicubic = [](GRAPH_FILTER_INFO* info, int width, int height) { return Resample(info, width, height, true); };
    b.Lanczos3 = [](GRAPH_FILTER_INFO* info, int width, int height) { return Resample(info, width, height, false); };
    b.ShaderCacheReset = &D3D9Filter_ShaderCacheReset;
    b.ShadersUsable = &FilterShadersUsable;
    return b;
}

}  // namespace

const GFX_FILTER_BACKEND& D3D9Filter_BackendGet() {
    static const GFX_FILTER_BACKEND backend = Build();
    return backend;
}

HANDLE_ID D3D9Filter_ShaderLoad(const char* fileName, int shaderKind) {
    const int index = FilterShaderIndex(fileName);
    if (index < 0) return -1;
    const D3D9ShaderCode& code = g_filter.entries[index + 1];
    if (!code.code || !code.size) return -1;
    return ShaderHandleCreate(shaderKind, code.code, code.size, 0, 0, nullptr);
}

HANDLE_ID D3D9Filter_WorkTextureGet(int floatClass, int bits, int width, int height, int slot) {
    const int ew = Exponent(width), eh = Exponent(height);
    const int isFloat = floatClass != 0 ? 1 : 0;
    HANDLE_ID& entry = g_filterWork.graphs[isFloat][isFloat && bits == 32 ? 1 : 0][ew][eh][slot & 1];
    if (entry >= 0 && GraphRecordGet(entry, 0)) return entry;
    GRAPH_CREATE_PARAMS params{};
    ScreenCreateParamsInit(&params, 32, 1);
    if (isFloat) {
        params.words[kCreateDrawableFloat] = 1;
        params.words[kCreateDrawableChannels] = 4;
        params.words[kCreateChannelBits] = bits;
    }
    const HANDLE_ID graph = GraphCreateBlankWithParams(&params, 1 << ew, 1 << eh, 0, 0, 0, 0, nullptr);
    if (graph < 0) {
        LogPrintfUtf16(u"作業用描画可能テクスチャの作成に失敗しました Size:%dx%d", 1 << ew, 1 << eh);
        entry = -1;
        return -1;
    }
    entry = graph;
    HandleLostPtrSet(graph, &entry);
    return graph;
}

int D3D9Filter_PassesBegin(GRAPH_FILTER_INFO* info, const GRAPH_FILTER_PARAMS* params) {
    info->passCount = 1;
    if (!info->isBlend && (info->kind == kFilterGauss || (IsHsb(info) && params->hsbHueType != 1))) info->passCount = 2;
    // A multisampled draw screen holds its pixels in its multisampled target until resolved, and
    // a pass may read it (as its source, blend graph, gradient or UV graph): draws still batched go
    // in first, then it is resolved into the texture the passes sample.
    if (const GRAPH_RECORD* screen = info->screenRecord;
        screen && screen->orig && screen->orig->desc[kDescHardware] && screen->orig->pieceCount > 0) {
        D3D9Gfx_VertexBatchFlush(0);
        D3D9Gfx_SceneEnd();
        D3D9Gfx_MultiSampleResolve(&screen->orig->pieces[0], DrawSettingsGet().surfaceIndex[0]);
    }
    // Every run writes apart from what it reads.
    info->useWorkTarget = 1;
    if (!PixelShadersUsable()) info->passCount = 1;
    D3D9Filter_DrawParamSave(&g_saved, info->resultBlendMode);
    return 0;
}

int D3D9Filter_PassesEnd() {
    return D3D9Filter_DrawParamRestore(&g_saved);
}

int D3D9Filter_PassRun(GRAPH_FILTER_INFO* info, HANDLE_ID* source, HANDLE_ID* result) {
    if (!D3D9Api_DeviceExists()) return -1;
    GRAPH_RECORD* graph = GraphRecordGet(*source, 0);
    if (!graph || !graph->orig) return -1;
    int sourceClass = 0, sourceBits = 32, destClass = 0, destBits = 32;
    FormatOf(graph, &sourceClass, &sourceBits);
    const HANDLE_ID destination = info->destination;
    const GRAPH_RECORD* dest = destination == -2 ? nullptr : GraphRecordGet(destination, 0);
    if (destination != -2 && !dest) return -1;
    FormatOf(dest, &destClass, &destBits);
    *result = destination;
    if (!PixelShadersUsable()) return 0;
    const GRAPH_FILTER_PASS_ROUTE route = GraphFilterPassRoute(info, graph, *source, dest);
    if (route.resultSlot >= 0) {
        *result = D3D9Filter_WorkTextureGet(destClass, destBits, route.workWidth, route.workHeight, route.resultSlot);
        if (*result < 0) return -1;
    }
    if (route.gather) {
        const HANDLE_ID work = D3D9Filter_WorkTextureGet(sourceClass, sourceBits, graph->width, graph->height,
                                                         route.resultSlot == 0 ? 1 : 0);
        Surface into;
        if (work < 0 || !GraphSurface(work, &into)) return -1;
        const GRAPH_DRAW_PIECE* pieces = GraphDrawPiecesGet(graph);
        for (int i = 0; i < graph->drawPieceCount; ++i) {
            // A piece that cannot be read (its texture a restore could not make) would leave the
            // work graph's old pixels in the pass's source.
            const D3D9GraphTexture* t = D3D9Gfx_PieceTextureGet(pieces[i].origPiece);
            if (!t || !t->texture) return -1;
            Surface from;
            from.texture = t->texture;
            from.width = pieces[i].origPiece->textureWidth;
            from.height = pieces[i].origPiece->textureHeight;
            const RECT rect{pieces[i].sourceX, pieces[i].sourceY, pieces[i].sourceX + pieces[i].width,
                            pieces[i].sourceY + pieces[i].height};
            QuadDraw(nullptr, from, rect, into, pieces[i].destX, pieces[i].destY, pieces[i].width, pieces[i].height, 0);
        }
        *source = work;
    }
    return 0;
}

int D3D9Filter_ResultCopy(GRAPH_FILTER_INFO* info, HANDLE_ID result, int hasResult) {
    if (!PixelShadersUsable()) return 0;
    return GraphFilterResultCopy(info, result, hasResult);
}

HANDLE_ID D3D9Filter_LookupGraphGet() {
    return g_filter.lookup;
}

int D3D9Filter_ShaderCacheReset() {
    for (HANDLE_ID& shader : g_filter.shaders) FilterSlotForget(shader);
    for (HANDLE_ID& shader : g_filter.mix) FilterSlotForget(shader);
    FilterSlotForget(g_filter.lookup);
    return 0;
}

void D3D9Filter_DeviceObjectsRelease() {
    LevelGammaGraphForget();
    for (int& shader : g_filter.shaders)
        if (shader >= 0) HandleDelete(shader, 0, 0);
    for (HANDLE_ID& shader : g_filter.mix)
        if (shader >= 0) HandleDelete(shader, 0, 0);
    MX_FREE(g_filter.code);
    MX_FREE(g_filter.mixCode);
    // The lookup graph is a graph like any other: a new device gives it a new texture, and each
    // gradient map writes its table into it before reading it.
    const HANDLE_ID lookup = g_filter.lookup;
    g_filter = FilterTables{};
    g_filter.lookup = lookup;
}

void D3D9Filter_Release() {
    D3D9Filter_DeviceObjectsRelease();
    // Its lost pointer puts the slot back to -1.
    if (g_filter.lookup >= 0) GraphDelete(g_filter.lookup);
    g_filter.lookup = -1;
    LevelGammaGraphRelease();
    HANDLE_ID* work = &g_filterWork.graphs[0][0][0][0][0];
    for (size_t i = 0; i < sizeof g_filterWork.graphs / sizeof(HANDLE_ID); ++i)
        if (work[i] >= 0) GraphDelete(work[i]);
    g_filterWork = FilterWorkGraphs{};
}

}  // namespace MxLib
