// Graph filters on Direct3D 11: the filter code table, the pooled work graphs, where each pass
// reads and writes, the one-quad pass, and the bodies of the filters the shaders exist for.
#include "mxlib/graphics/d3d11/d3d11_filter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "mxlib/core/log.h"
#include "mxlib/core/math.h"
#include "mxlib/core/memory.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graph_transfer.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/shader_handle.h"
#include "mxlib/graphics/shadow_map.h"
#include "mxlib/graphics/transform_state.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d11/d3d11_constants.h"
#include "mxlib/graphics/d3d11/d3d11_device.h"
#include "mxlib/graphics/d3d11/d3d11_shader.h"
#include "mxlib/graphics/d3d11/d3d11_shadow.h"
#include "mxlib/graphics/d3d11/d3d11_state.h"
#include "mxlib/graphics/d3d11/d3d11_texture.h"
#include "mxlib/graphics/d3d11/d3d11_transfer.h"
#include "mxlib/graphics/d3d11/d3d11_user_shader.h"


namespace MxLib {

namespace {

#include "mxlib/graphics/d3d11/d3d11_filter_code.inc"

constexpr int kFilterShaderCount = kD3D11FilterCodeCount - 1;
constexpr int kFormatClasses = 2;  // integer and float work graphs
constexpr int kExponents = 18;

struct FilterTables {
    uint8_t* code = nullptr;  // the expanded filter code, while open
    D3D11ShaderCode entries[kD3D11FilterCodeCount] = {};
    // One Shader handle per named shader, -1 until loaded; a deleted handle resets its slot.
    int shaders[kFilterShaderCount];
    uint8_t* mixCode = nullptr;  // the expanded prebuilt channel mixes, while open
    D3D11ShaderCode mixEntries[kD3D11RgbaMixCodeCount] = {};
    int mixes[kD3D11RgbaMixCodeCount];
    FilterTables() {
        std::fill(std::begin(shaders), std::end(shaders), -1);
        std::fill(std::begin(mixes), std::end(mixes), -1);
    }
};
FilterTables g_filter;

// The pooled work graphs, -1 until made; a deleted graph resets its entry. They are graphs like
// any other: a new device gives them new textures, so they outlive the filter shaders.
struct FilterWorkGraphs {
    HANDLE_ID graphs[kFormatClasses][kExponents][kExponents][2];
    FilterWorkGraphs() { std::fill(&graphs[0][0][0][0], &graphs[0][0][0][0] + sizeof graphs / sizeof(HANDLE_ID), -1); }
};
FilterWorkGraphs g_filterWork;

const std::vector<uint8_t>& FilterCodeStream() {
    static std::vector<uint8_t> stream;
    return D3D11Gfx_EmbeddedTextKept(stream, kD3D11FilterCodeText);
}

// The index of a shader name in the table (entry 0 lists the names), or -1.
int FilterShaderIndex(const char* name) {
    if (!g_filter.code) {
        g_filter.code = D3D11Gfx_ShaderCodeBlockExpand(FilterCodeStream(), kD3D11FilterCodeCount, g_filter.entries);
        if (!g_filter.code) return -1;
    }
    return D3D11Gfx_CodeTableNameIndex(g_filter.entries[0], kFilterShaderCount, name);
}

// The cached Shader handle of a filter shader, loaded on first use; -1 when it cannot be, logged
// with `failure` and the name.
HANDLE_ID FilterShader(const char* name, const char16_t* failure = u"フィルター用シェーダーの作成に失敗しました %s") {
    const int index = FilterShaderIndex(name);
    if (index >= 0 && g_filter.shaders[index] >= 0) return g_filter.shaders[index];
    const HANDLE_ID handle = D3D11Filter_ShaderLoad(name, kShaderKindPixel);
    if (handle < 0) {
        char16_t wide[64] = {};
        for (size_t i = 0; i + 1 < std::size(wide) && name[i]; ++i) wide[i] = char16_t(uint8_t(name[i]));
        LogPrintfUtf16(failure, wide);
        return -1;
    }
    // The load decodes the code again when the first decode had no memory: the index is the one
    // found now.
    const int slot = FilterShaderIndex(name);
    if (slot < 0) return handle;
    g_filter.shaders[slot] = handle;
    HandleLostPtrSet(handle, &g_filter.shaders[slot]);
    return handle;
}

int Exponent(int size) {
    int e = 0;
    while (e < kExponents - 1 && (1 << e) < size) ++e;
    return e;
}

// The device objects of a graph's first piece, or of a shadow map, and where the graph starts in
// its texture.
struct Surface {
    ID3D11Texture2D* texture = nullptr;
    ID3D11ShaderResourceView* view = nullptr;
    ID3D11RenderTargetView* target = nullptr;
    int x = 0, y = 0;
    int width = 0, height = 0;  // the graph's or shadow map's size
};

bool GraphSurface(HANDLE_ID handle, Surface* out, bool depth = false) {
    GRAPH_RECORD* graph = GraphRecordGet(handle, 0);
    if (!graph || !graph->orig || !graph->orig->desc[kDescHardware] || graph->drawPieceCount < 1) return false;
    const GRAPH_DRAW_PIECE& piece = GraphDrawPiecesGet(graph)[0];
    const D3D11GraphTexture* t = D3D11Gfx_PieceTextureGet(piece.origPiece);
    if (depth) {
        if (!t || !t->depthTexture || !t->depthView) return false;
        *out =
            Surface{t->depthTexture, t->depthView, nullptr, piece.sourceX, piece.sourceY, graph->width, graph->height};
        return true;
    }
    if (!t || !t->texture || !t->view) return false;
    *out = Surface{t->texture,   t->view,      t->targets ? t->targets[0] : nullptr, piece.sourceX, piece.sourceY,
                   graph->width, graph->height};
    return true;
}

// A Graph, else a ShadowMap (its colour texture and views).
bool HandleSurface(HANDLE_ID handle, Surface* out, bool depth = false) {
    if (GraphSurface(handle, out, depth)) return true;
    const SHADOWMAP_RECORD* map = ShadowMapRecordGet(handle, 0);
    if (depth || !map || !map->platform || map->width <= 0) return false;
    const D3D11ShadowMapObjects* objects = D3D11Gfx_ShadowMapObjectsGet(map);
    if (!objects->texture || !objects->view) return false;
    *out = Surface{objects->texture, objects->view, objects->target, 0, 0, map->width, map->height};
    return true;
}

// The screen when no destination graph is given: the sub back buffer, else the window's.
Surface ScreenSurface() {
    const D3D11GfxState& g = D3D11GfxStateGet();
    if (g.subBackBuffer.texture) return Surface{g.subBackBuffer.texture, nullptr, g.subBackBuffer.target, 0, 0};
    const auto& window = g.outputWindows[g.mainOutputWindow];
    return Surface{window.backBuffer, nullptr, window.backBufferTarget, 0, 0};
}

int TextureWidth(ID3D11Texture2D* texture, int* height) {
    D3D11_TEXTURE2D_DESC desc{};
    D3D11Api_Texture2DGetDesc(texture, &desc);
    *height = int(desc.Height);
    return int(desc.Width);
}

float* FilterConstants() {
    return static_cast<float*>(D3D11StandardConstantsGet().filterPS->data);
}

// Rows (float4) of the filter constants.
void RowWrite(int row, float x, float y, float z, float w) {
    const float values[4] = {x, y, z, w};
    std::memcpy(FilterConstants() + 4 * row, values, sizeof values);
}

void RowWrite(int row, const FLOAT_COLOR& colour) {
    RowWrite(row, colour.r, colour.g, colour.b, colour.a);
}

void RowWriteInts(int row, int32_t x, int32_t y, int32_t z, int32_t w) {
    const int32_t values[4] = {x, y, z, w};
    std::memcpy(FilterConstants() + 4 * row, values, sizeof values);
}

void LumaRowWrite(int row, float w) {
    RowWrite(row, 0.299f, 0.587f, 0.114f, w);
}

// The constants written so far go to the device.
void FilterConstantsUpload() {
    D3D11ConstantBuffer* buffer = D3D11StandardConstantsGet().filterPS;
    buffer->dirty = 1;
    D3D11Gfx_ConstantBufferUpdate(buffer);
}

struct QuadOptions {
    int bilinear = 0;
    int divisor = 1;
    HANDLE_ID second = -1;
    bool secondDepth = false;         // the second graph's depth texture, not its colour
    const float* vertices = nullptr;  // four custom vertices (the simple transfer's layout)
    HANDLE_ID third = -1;
    int thirdWrap = 0;
    const RECT* sourceRect = nullptr;  // instead of the info's source rectangle
};

// One filter pass: the info's source through the shader into the info's target.
int QuadRender(HANDLE_ID shader, const GRAPH_FILTER_INFO* info, const QuadOptions& q) {
    Surface source, target, second, third;
    if (!HandleSurface(info->passSource, &source)) return -1;
    if (info->passTarget == -2) {
        target = ScreenSurface();
    } else if (!HandleSurface(info->passTarget, &target)) {
        return -1;
    }
    // Handle 0: the plain copy of the simple transfer.
    ID3D11PixelShader* pixelShader = shader ? D3D11Gfx_UserPixelShaderGet(ShaderRecordGet(shader, 0)) : nullptr;
    if ((shader && !pixelShader) || !target.target) return -1;
    const RECT from = q.sourceRect ? *q.sourceRect
                                   : RECT{info->srcX1 + source.x, info->srcY1 + source.y, info->srcX2 + source.x,
                                          info->srcY2 + source.y};
    const int w = (info->srcX2 - info->srcX1) / q.divisor, h = (info->srcY2 - info->srcY1) / q.divisor;
    const RECT into{info->destX + target.x, info->destY + target.y, info->destX + target.x + w,
                    info->destY + target.y + h};
    const HANDLE_ID secondHandle = info->isBlend ? info->blendGraph : q.second;
    RECT secondRect{};
    if (secondHandle >= 0) {
        if (!HandleSurface(secondHandle, &second, q.secondDepth && !info->isBlend)) return -1;
        secondRect = RECT{second.x, second.y, second.x + second.width, second.y + second.height};
        if (info->blendPosEnable) {
            secondRect.left = second.x + info->blendX;
            secondRect.top = second.y + info->blendY;
            secondRect.right = info->blendSizeEnable ? second.x + info->blendX2 : secondRect.left + w;
            secondRect.bottom = info->blendSizeEnable ? second.y + info->blendY2 : secondRect.top + h;
        }
    }
    if (q.third >= 0 && !HandleSurface(q.third, &third)) return -1;
    D3D11ConstantBuffer* constants = D3D11StandardConstantsGet().filterPS;
    ID3D11Buffer* buffer = constants->buffer;
    D3D11Gfx_StatePSConstantBuffersSet(3, 1, &buffer);
    D3D11Gfx_SimpleTransfer(source.texture, source.view, &from, target.texture, target.target, &into, q.bilinear,
                            info->resultBlendMode == 1, nullptr, pixelShader, second.texture, second.view,
                            second.texture ? &secondRect : nullptr, q.vertices, third.texture, third.view,
                            static_cast<unsigned char>(q.thirdWrap));
    // A multisampled graph is drawn into through its multisampled texture: the texture it is drawn
    // and read with takes the result.
    if (const GRAPH_RECORD* graph = info->passTarget == -2 ? nullptr : GraphRecordGet(info->passTarget, 0))
        if (const D3D11GraphTexture* t = D3D11Gfx_GraphFirstTextureGet(graph); t && t->multisampleTexture)
            D3D11Gfx_TextureResolve(t, 0, D3D11GfxStateGet().textureFormats[graph->orig->formatIndex]);
    return 0;
}

// The shader of a filter or -1; the filter draws nothing and reports -1 without a device.
HANDLE_ID ShaderOrFail(const char* name) {
    return D3D11Api_DeviceExists() ? FilterShader(name) : -1;
}

int FilterRun(const char* name, GRAPH_FILTER_INFO* info, const QuadOptions& q = QuadOptions{}) {
    const HANDLE_ID shader = ShaderOrFail(name);
    if (shader < 0) return -1;
    FilterConstantsUpload();
    return QuadRender(shader, info, q);
}

// ---- the filters

int Mono(GRAPH_FILTER_INFO* info, float cb, float cr) {
    if (!D3D11Api_DeviceExists()) return -1;
    LumaRowWrite(0, 0.0f);
    RowWrite(1, 1.402f * cr, 0.34414f * cb - 0.71414f * cr, 1.772f * cb, 0.0f);
    return FilterRun("Mono.pso", info);
}

int Gauss(GRAPH_FILTER_INFO* info, int size, float, const float* weights) {
    static const char* const kNames[3] = {"Gauss_08Pixel_PS.pso", "Gauss_16Pixel_PS.pso", "Gauss_32Pixel_PS.pso"};
    if (!D3D11Api_DeviceExists()) return -1;
    const int kernel = size == 16 ? 1 : size == 32 ? 2 : 0;
    const HANDLE_ID shader = FilterShader(kNames[kernel]);
    if (shader < 0) return -1;
    Surface source;
    if (!HandleSurface(info->passSource, &source)) return -1;
    int textureHeight = 0;
    const int textureWidth = TextureWidth(source.texture, &textureHeight);
    float* c = FilterConstants();
    std::memcpy(c, weights, 16 * sizeof(float));
    const bool across = info->passIndex == 0;
    for (int i = 0; i < 16; ++i) {
        const float offset = i == 0 ? 0.0f : float(2 * i) - 0.5f;
        c[16 + 2 * i] = across ? offset / float(textureWidth) : 0.0f;
        c[17 + 2 * i] = across ? 0.0f : offset / float(textureHeight);
    }
    FilterConstantsUpload();
    QuadOptions q;
    q.bilinear = 1;
    if (QuadRender(shader, info, q) < 0) return -1;
    // The second pass reads below the rectangle: the source's last row repeated down to the
    // bottom of the texture stands there.
    Surface target;
    if (across && info->passTarget != -2 && HandleSurface(info->passTarget, &target) && target.target) {
        int targetHeight = 0;
        TextureWidth(target.texture, &targetHeight);
        const int w = info->srcX2 - info->srcX1, bottom = target.y + info->destY + (info->srcY2 - info->srcY1);
        if (bottom < targetHeight) {
            const RECT row{info->srcX1 + source.x, info->srcY2 + source.y - 1, info->srcX2 + source.x,
                           info->srcY2 + source.y};
            const RECT strip{target.x + info->destX, bottom, target.x + info->destX + w, targetHeight};
            if (D3D11Gfx_SimpleTransfer(source.texture, source.view, &row, target.texture, target.target, &strip, 0, 0,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0) < 0)
                return -1;
        }
    }
    return 0;
}

int Hsb(GRAPH_FILTER_INFO* info, int hueType, float hue, float saturation, float brightness, int pma) {
    static const char* const kNames[4] = {"Hsb_HSB_BASE.pso", "Hsb_HSB_BASE_PMA.pso", "Hsb_HSB_HLOCK.pso",
                                          "Hsb_HSB_HLOCK_PMA.pso"};
    if (!D3D11Api_DeviceExists()) return -1;
    RowWrite(0, hue, saturation > 0.0f ? saturation * 5.0f : saturation, brightness, 0.0f);
    RowWrite(1, 0.5f, 0.5f, 0.5f, 0.5f);
    RowWrite(2, 1.0f, 1.0f, 1.0f, 1.0f);
    return FilterRun(kNames[(pma ? 1 : 0) + 2 * (hueType == 1 ? 1 : 0)], info);
}

int Invert(GRAPH_FILTER_INFO* info, int pma) {
    return FilterRun(pma ? "Invert_PMA.pso" : "Invert.pso", info);
}

// Each straight channel through the front end's gamma table graph, read bilinearly between its
// texels, over the output range.
int Level(GRAPH_FILTER_INFO* info, float inMin, float inMax, float, float outMin, float outMax, int pma) {
    const HANDLE_ID shader = ShaderOrFail(pma ? "Level_PMA.pso" : "Level.pso");
    if (shader < 0) return -1;
    const HANDLE_ID gamma = LevelGammaGraphGet();
    if (!GraphRecordGet(gamma, 0)) return -1;
    // An empty input range is a step at its minimum.
    RowWrite(0, inMin, inMax > inMin ? 1.0f / (inMax - inMin) : std::numeric_limits<float>::infinity(), outMin,
             outMax);
    FilterConstantsUpload();
    QuadOptions q;
    q.bilinear = 1;
    q.second = gamma;
    return QuadRender(shader, info, q);
}

int Blend(GRAPH_FILTER_INFO* info, int) {
    if (!D3D11Api_DeviceExists()) return -1;
    const char* name = BlendShaderFileName(info->kind);
    if (!name) return -1;
    RowWrite(0, info->blendRatio, info->blendRatio, info->blendRatio, info->blendRatio);
    QuadOptions q;
    q.bilinear = info->bilinearSampling;
    return FilterRun(name, info, q);
}

int YuvToRgb(GRAPH_FILTER_INFO* info, HANDLE_ID uvGraph) {
    static const char* const kNames[4] = {"Y2uv2ToRgb.pso", "Y2uv1ToRgb.pso", "Y2uv2ToRgb_RRA.pso",
                                          "Y2uv1ToRgb_RRA.pso"};
    const bool rra = info->kind == kFilterYuvToRgbYRra || info->kind == kFilterYuvToRgbYuvRra;
    const bool withUv = uvGraph >= 0;
    const HANDLE_ID shader = ShaderOrFail(kNames[(withUv ? 1 : 0) + (rra ? 2 : 0)]);
    if (shader < 0) return -1;
    const GRAPH_RECORD* luma = info->srcRecord;
    const GRAPH_RECORD* chroma = withUv ? GraphRecordGet(uvGraph, 0) : nullptr;
    Surface source, uv;
    // A plane the device cannot read fails the pass, so that the caller's own copy runs.
    if (!luma || !HandleSurface(info->passSource, &source) || (withUv && (!chroma || !GraphSurface(uvGraph, &uv))))
        return -1;
    int textureHeight = 0;
    const int textureWidth = TextureWidth(source.texture, &textureHeight);
    const float r = float(luma->width) / float(textureWidth);
    if (!withUv) {
        // Luma alone: no chroma to scale to; the alpha kinds find theirs half the picture further.
        if (rra) RowWrite(0, 0.0f, 0.0f, r * 0.5f, 0.0f);
        RowWriteInts(3, luma->width / 2, 0, 0, 0);
        FilterConstantsUpload();
        return QuadRender(shader, info, QuadOptions{});
    }
    int gx = 1, gy = 1;
    if (!FilterYuvLayout(luma->width, luma->height, chroma->width, chroma->height, &gx, &gy)) return -1;
    int uvTextureHeight = 0;
    const int uvTextureWidth = TextureWidth(uv.texture, &uvTextureHeight);
    const float ux = float(chroma->width) / float(uvTextureWidth), uy = float(chroma->height) / float(uvTextureHeight);
    RowWrite(0, ux / r, uy / (float(luma->height) / float(textureHeight)), r * 0.5f, ux * 0.5f);
    // The layout in whole numbers, as the software conversion steps through the chroma graph.
    RowWriteInts(1, gx, gy, chroma->width - 1, chroma->height - 1);
    RowWriteInts(2, info->srcX1 + source.x, info->srcY1 + source.y, uv.x, uv.y);
    RowWriteInts(3, luma->width / 2, chroma->width / 2, 0, 0);
    FilterConstantsUpload();
    QuadOptions q;
    q.second = uvGraph;
    return QuadRender(shader, info, q);
}

int PremultipliedAlpha(GRAPH_FILTER_INFO* info) {
    return FilterRun("PremultipliedAlpha.pso", info);
}

int InterpolatedAlpha(GRAPH_FILTER_INFO* info) {
    return FilterRun("InterpolatedAlpha.pso", info);
}

int Replacement(GRAPH_FILTER_INFO* info, uint32_t target, uint32_t replacement, int pma) {
    if (!D3D11Api_DeviceExists()) return -1;
    auto byte = [](uint32_t colour, int shift) { return float((colour >> shift) & 0xFF) / 255.0f; };
    RowWrite(0, byte(target, 16), byte(target, 8), byte(target, 0), byte(target, 24));
    RowWrite(1, byte(replacement, 16), byte(replacement, 8), byte(replacement, 0), byte(replacement, 24));
    return FilterRun(pma ? "Replacement_PMA.pso" : "Replacement.pso", info);
}

int TwoColor(GRAPH_FILTER_INFO* info, float threshold, const FLOAT_COLOR* low, const FLOAT_COLOR* high, int pma) {
    if (!D3D11Api_DeviceExists()) return -1;
    LumaRowWrite(0, threshold / 255.0f);
    RowWrite(1, *low);
    RowWrite(2, *high);
    return FilterRun(pma ? "TwoColor_PMA.pso" : "TwoColor.pso", info);
}

int GradientMap(GRAPH_FILTER_INFO* info, HANDLE_ID gradient, int reverse, int pma) {
    static const char* const kNames[4] = {"GradientMap.pso", "GradientMap_PMA.pso", "GradientMapRev.pso",
                                          "GradientMapRev_PMA.pso"};
    if (!D3D11Api_DeviceExists()) return -1;
    const GRAPH_RECORD* graph = GraphRecordGet(gradient, 0);
    Surface surface;
    if (!graph || !GraphSurface(gradient, &surface)) return -1;
    LumaRowWrite(0, 0.0f);
    RowWriteInts(1, graph->width, surface.x, surface.y, 0);
    QuadOptions q;
    q.second = gradient;
    return FilterRun(kNames[(pma ? 1 : 0) + (reverse ? 2 : 0)], info, q);
}

int DownScale(GRAPH_FILTER_INFO* info, int divisor) {
    Surface source;
    if (!D3D11Api_DeviceExists()) return -1;
    if (!HandleSurface(info->passSource, &source)) return -1;
    // The whole rectangle over the divided size: a size that is no multiple of the divisor
    // spreads the boxes over all of it.
    QuadOptions q;
    q.divisor = divisor;
    // One to one, the average of one pixel is the pixel: a plain copy.
    if (divisor == 1) return QuadRender(0, info, q) < 0 ? -1 : 0;
    int textureHeight = 0;
    const int textureWidth = TextureWidth(source.texture, &textureHeight);
    float* c = FilterConstants();
    // The sample offsets, x fastest: (0, 0) for 2; -1, 1 across and down for 4; -3 to 3 for 8.
    static constexpr float kTwo[1] = {0.0f}, kFour[2] = {-1.0f, 1.0f}, kEight[4] = {-3.0f, -1.0f, 1.0f, 3.0f};
    const int side = divisor == 2 ? 1 : divisor == 4 ? 2 : 4;
    const float* steps = divisor == 2 ? kTwo : divisor == 4 ? kFour : kEight;
    for (int i = 0; i < side * side; ++i) {
        c[2 * i] = steps[i % side] / float(textureWidth);
        c[2 * i + 1] = steps[i / side] / float(textureHeight);
    }
    q.bilinear = 1;
    return FilterRun(divisor == 2 ? "DownScaleX2.pso" : divisor == 4 ? "DownScaleX4.pso" : "DownScaleX8.pso", info, q);
}

int BrightClip(GRAPH_FILTER_INFO* info, int compare, float threshold, int fill, const FLOAT_COLOR* fillColor, int pma) {
    static const char* const kNames[8] = {"BrightClipLess.pso",        "BrightClipLess_PMA.pso",
                                          "BrightClipFillLess.pso",    "BrightClipFillLess_PMA.pso",
                                          "BrightClipGreater.pso",     "BrightClipGreater_PMA.pso",
                                          "BrightClipFillGreater.pso", "BrightClipFillGreater_PMA.pso"};
    const bool filled = fill == 1 && fillColor;
    const HANDLE_ID shader = ShaderOrFail(kNames[(pma ? 1 : 0) + 2 * ((filled ? 1 : 0) + 2 * (compare == 5 ? 1 : 0))]);
    if (shader < 0) return -1;
    RowWrite(0, threshold, threshold, threshold, threshold);
    LumaRowWrite(1, 0.0f);
    if (filled) RowWrite(2, *fillColor);
    FilterConstantsUpload();
    // Unfilled, the pixels past the threshold keep what the destination holds: a work graph
    // standing in for the destination starts as a copy of it.
    if (!filled && info->passTarget != info->destination && info->destination != -2) {
        GRAPH_FILTER_INFO copy = *info;
        copy.passSource = info->destination;
        const int w = info->srcX2 - info->srcX1, h = info->srcY2 - info->srcY1;
        Surface destination;
        if (!HandleSurface(info->destination, &destination)) return -1;
        const RECT from{info->destX + destination.x, info->destY + destination.y, info->destX + destination.x + w,
                        info->destY + destination.y + h};
        QuadOptions q;
        q.sourceRect = &from;
        if (QuadRender(0, &copy, q) < 0) return -1;
    }
    return QuadRender(shader, info, QuadOptions{});
}

int BrightnessScale(GRAPH_FILTER_INFO* info, int lower, int upper, int pma) {
    if (!D3D11Api_DeviceExists()) return -1;
    RowWrite(0, float(lower) / 255.0f, 255.0f / float(upper - lower), 0.0f, 0.0f);
    RowWriteInts(1, lower, 1044480 / (upper - lower), 0, 0);
    return FilterRun(pma ? "BrightnessScale_PMA.pso" : "BrightnessScale.pso", info);
}

// The prebuilt mix of source selectors (0-3 each), made into a Shader handle on first use; -1
// (logged) when it cannot be.
HANDLE_ID RgbaMixPrebuilt(int red, int green, int blue, int alpha, int pma) {
    const int index = (pma ? 1 : 0) + 2 * (alpha + 4 * (blue + 4 * (green + 4 * red)));
    HANDLE_ID& slot = g_filter.mixes[index];
    if (slot >= 0) return slot;
    if (!g_filter.mixCode) {
        static std::vector<uint8_t> stream;
        D3D11Gfx_EmbeddedTextKept(stream, kD3D11RgbaMixCodeText);
        g_filter.mixCode = D3D11Gfx_ShaderCodeBlockExpand(stream, kD3D11RgbaMixCodeCount, g_filter.mixEntries);
    }
    const D3D11ShaderCode& code = g_filter.mixEntries[index];
    slot =
        g_filter.mixCode && code.code ? ShaderHandleCreate(kShaderKindPixel, code.code, code.size, 0, 0, nullptr) : -1;
    if (slot < 0) {
        LogPutUtf16(u"RGBAMixS フィルター用シェーダーの作成に失敗しました");
        return -1;
    }
    HandleLostPtrSet(slot, &slot);
    return slot;
}

// The channel mix: a prebuilt shader when every selector names one graph's channel, a named one
// for one channel thrice (or red, green, blue) with the other graph's alpha, else the general
// shader. Selectors of the blend graph alone run as the source's with the two graphs swapped.
int RgbaMix(GRAPH_FILTER_INFO* info, int red, int green, int blue, int alpha, int pma) {
    if (!D3D11Api_DeviceExists()) return -1;
    static const char* const kLetters[4] = {"R", "G", "B", "A"};
    int sel[4] = {red, green, blue, alpha};
    auto in = [&](int low, int high) {
        return std::all_of(sel, sel + 3, [&](int s) { return s >= low && s <= high; });
    };
    const GRAPH_RECORD* source = info->srcRecord;
    const GRAPH_RECORD* blend = info->blendRecord;
    const int w = info->srcX2 - info->srcX1, h = info->srcY2 - info->srcY1;
    bool general = std::any_of(sel, sel + 4, [](int s) { return s < 0 || s > 7; }) || !source || !blend ||
                   source->width != blend->width || source->height != blend->height ||
                   (info->blendPosEnable && (info->blendX != info->srcX1 || info->blendY != info->srcY1)) ||
                   (info->blendSizeEnable && (info->blendX2 != info->srcX1 + w || info->blendY2 != info->srcY1 + h));
    // The swap reads the blend graph where the pass reads its source: a gathered source (a work
    // graph standing in for the source) keeps the general shader.
    const bool swappable = info->passSource == info->source;
    bool swap = false;
    HANDLE_ID shader = -1;
    if (!general && in(0, 3) && sel[3] >= 0 && sel[3] <= 3) {
        shader = RgbaMixPrebuilt(sel[0], sel[1], sel[2], sel[3], pma);
    } else if (!general && swappable && in(4, 7) && sel[3] >= 4) {
        swap = true;
        for (int& s : sel) s -= 4;
        shader = RgbaMixPrebuilt(sel[0], sel[1], sel[2], sel[3], pma);
    } else {
        const bool grey = sel[0] == sel[1] && sel[1] == sel[2] && sel[0] != 3 && sel[0] != 7;
        const bool plain = (sel[0] == 0 && sel[1] == 1 && sel[2] == 2) || (sel[0] == 4 && sel[1] == 5 && sel[2] == 6);
        if (!general && (grey || plain) && (in(0, 3) || swappable)) {
            if (in(4, 7)) {
                swap = true;
                for (int k = 0; k < 3; ++k) sel[k] -= 4;
                sel[3] += 4;
            }
            char name[48];
            std::snprintf(name, sizeof name, "RGBAMix_S%sS%sS%sB%s%s.pso", kLetters[sel[0]], kLetters[sel[1]],
                          kLetters[sel[2]], kLetters[sel[3] - 4], pma ? "_PMA" : "");
            shader = FilterShader(name, u"RGBAMixS フィルター用シェーダーの作成に失敗しました %s");
        } else {
            shader = FilterShader(pma ? "RGBAMix_Base_PMA.pso" : "RGBAMix_Base.pso");
        }
    }
    if (shader < 0) return -1;
    RowWrite(0, float(sel[0]) + 0.5f, float(sel[1]) + 0.5f, float(sel[2]) + 0.5f, float(sel[3]) + 0.5f);
    FilterConstantsUpload();
    if (swap) std::swap(info->passSource, info->blendGraph);
    QuadOptions q;
    q.bilinear = info->bilinearSampling;
    const int drawn = QuadRender(shader, info, q);
    if (swap) std::swap(info->passSource, info->blendGraph);
    return drawn;
}

// Scaling to a size of its own: one quad over the destination's (0, 0) to (width, height), the
// whole source texture stretched over it; the shader reads its texels from the first of the
// coordinate pairs and reaches the other columns with the step constant.
int Resample(GRAPH_FILTER_INFO* info, int width, int height, bool cubic) {
    const HANDLE_ID shader = ShaderOrFail(cubic ? "Bicubic.pso" : "Lanczos3.pso");
    if (shader < 0) return -1;
    Surface source;
    if (!HandleSurface(info->passSource, &source)) return -1;
    int textureHeight = 0;
    const int textureWidth = TextureWidth(source.texture, &textureHeight);
    const float tw = float(textureWidth), th = float(textureHeight);
    RowWrite(0, tw, th, (cubic ? 2.0f : 1.0f) / tw, 0.0f);
    FilterConstantsUpload();
    float vertices[4 * 21] = {};
    for (int i = 0; i < 4; ++i) {
        const float u = float(i & 1), v = float(i >> 1);
        float* out = vertices + i * 21;
        out[0] = u * float(width);
        out[1] = v * float(height);
        out[2] = cubic ? 0.2f : 0.0f;
        out[3] = 1.0f;
        for (int k = 0; k < (cubic ? 8 : 6); ++k) {
            const float dx = cubic ? (k < 4 ? -1.5f : -0.5f) : -0.5f;
            const float dy = cubic ? float(k % 4) - 1.5f : float(k) - 2.5f;
            out[5 + 2 * k] = u + dx / tw;
            out[6 + 2 * k] = v + dy / th;
        }
    }
    return D3D11Filter_QuadRender(shader, info, 0, 1, -1, 0, vertices, -1, 0);
}

int Bicubic(GRAPH_FILTER_INFO* info, int width, int height) {
    return Resample(info, width, height, true);
}

int Lanczos3(GRAPH_FILTER_INFO* info, int width, int height) {
    return Resample(info, width, height, false);
}

// The occlusion of the depth graph's scene, its blur, then its mix into the unfiltered graph.
int Ssao(GRAPH_FILTER_INFO* info, HANDLE_ID depth, const float* values, int color, float mix, HANDLE_ID mixGraph) {
    static const char* const kNames[3] = {"SSAO.pso", "SSAO_Blur.pso", "SSAO_MIX.pso"};
    const int pass = std::clamp(info->passIndex, 0, 2);
    const HANDLE_ID shader = ShaderOrFail(kNames[pass]);
    if (shader < 0) return -1;
    Surface source;
    if (!HandleSurface(info->passSource, &source)) return -1;
    int textureHeight = 0;
    const float tw = float(TextureWidth(source.texture, &textureHeight)), th = float(textureHeight);
    QuadOptions q;
    if (pass == 0) {
        const TRANSFORM_STATE& t = TransformStateGet();
        MAT4F inverse{};
        MatrixInverseF(&inverse, &t.projectionF);
        RowWrite(0, values[0], values[1], values[2], values[3]);
        RowWrite(1, float(t.nearZ), float(t.farZ), tw, th);
        for (int i = 0; i < 4; ++i) {
            RowWrite(2 + i, t.projectionF.m[0][i], t.projectionF.m[1][i], t.projectionF.m[2][i], t.projectionF.m[3][i]);
            RowWrite(6 + i, inverse.m[0][i], inverse.m[1][i], inverse.m[2][i], inverse.m[3][i]);
        }
        std::memcpy(FilterConstants() + 4 * 10, kD3D11SsaoSamples, sizeof kD3D11SsaoSamples);
        q.second = depth;
        q.secondDepth = true;
        q.third = NoiseGraphGet();
        q.thirdWrap = 1;
    } else if (pass == 1) {
        RowWrite(0, 0.1f, 0.0f, 0.0f, 0.0f);
        RowWrite(1, tw, th, 0.0f, 0.0f);
        q.second = depth;
        q.secondDepth = true;
    } else {
        int r = 0, g = 0, b = 0;
        ScreenColorToRgb(uint32_t(color), &r, &g, &b);
        RowWrite(0, float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, 0.0f);
        FilterConstants()[4] = mix;
        q.second = mixGraph;
    }
    FilterConstantsUpload();
    return QuadRender(shader, info, q);
}

int FloatColorScale(GRAPH_FILTER_INFO* info, const float* values) {
    if (!D3D11Api_DeviceExists()) return -1;
    std::memcpy(FilterConstants(), values, 8 * sizeof(float));
    return FilterRun("FloatColorScale.pso", info);
}

GFX_FILTER_BACKEND Build() {
    GFX_FILTER_BACKEND b;
    b.PassesBegin = &D3D11Filter_PassesBegin;
    b.PassTargetGet = &D3D11Filter_PassRun;
    b.ResultCopy = &D3D11Filter_ResultCopy;
    // The passes drew behind the state cache's back: every cached state goes to the device again.
    b.PassesEnd = [] { return D3D11Api_DeviceExists() ? D3D11Gfx_StateReapplyAll() : 0; };
    b.Mono = &Mono;
    b.Gauss = &Gauss;
    b.Hsb = &Hsb;
    b.Invert = &Invert;
    b.Level = &Level;
    b.Blend = &Blend;
    b.YuvToRgb = &YuvToRgb;
    b.PremultipliedAlpha = &PremultipliedAlpha;
    b.InterpolatedAlpha = &InterpolatedAlpha;
    b.Replacement = &Replacement;
    b.TwoColor = &TwoColor;
    b.GradientMap = &GradientMap;
    b.DownScale = &DownScale;
    b.BrightClip = &BrightClip;
    b.BrightnessScale = &BrightnessScale;
    b.RgbaMix = &RgbaMix;
    b.Bicubic = &Bicubic;
    b.Lanczos3 = &Lanczos3;
    b.Ssao = &Ssao;
    b.FloatColorScale = &FloatColorScale;
    b.ShaderCacheReset = &D3D11Filter_ShaderCacheReset;
    return b;
}

}  // namespace

const GFX_FILTER_BACKEND& D3D11Filter_BackendGet() {
    static const GFX_FILTER_BACKEND backend = Build();
    return backend;
}

int D3D11Filter_QuadRender(HANDLE_ID shader, const GRAPH_FILTER_INFO* info, int bilinear, int divisor, HANDLE_ID second,
                           int secondDepth, const float* vertices, HANDLE_ID third, int thirdFlag) {
    QuadOptions q;
    q.bilinear = bilinear;
    q.divisor = divisor < 1 ? 1 : divisor;
    q.second = second;
    q.secondDepth = secondDepth != 0;
    q.vertices = vertices;
    q.third = third;
    q.thirdWrap = thirdFlag;
    return QuadRender(shader, info, q);
}

HANDLE_ID D3D11Filter_ShaderLoad(const char* fileName, int shaderKind) {
    const int index = FilterShaderIndex(fileName);
    if (index < 0) return -1;
    const D3D11ShaderCode& code = g_filter.entries[index + 1];
    if (!code.code) return -1;
    return ShaderHandleCreate(shaderKind, code.code, code.size, 0, 0, nullptr);
}

HANDLE_ID D3D11Filter_WorkTextureGet(int formatClass, int width, int height, int slot) {
    const int ew = Exponent(width), eh = Exponent(height);
    HANDLE_ID& entry = g_filterWork.graphs[std::clamp(formatClass, 0, kFormatClasses - 1)][ew][eh][slot & 1];
    if (entry >= 0 && GraphRecordGet(entry, 0)) return entry;
    GRAPH_CREATE_PARAMS params{};
    ScreenCreateParamsInit(&params, 32, 1);
    params.words[kCreateDrawableFloat] = formatClass;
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

int D3D11Filter_PassesBegin(GRAPH_FILTER_INFO* info, const GRAPH_FILTER_PARAMS*) {
    info->passCount = 1;
    info->useWorkTarget = 0;
    if (!info->isBlend && info->kind == kFilterGauss) {
        info->passCount = 2;
        info->useWorkTarget = 1;
    } else if (!info->isBlend && info->kind == kFilterSsao) {
        info->passCount = 3;
        info->useWorkTarget = 1;
    }
    if (info->srcX1 != info->destX || info->srcY1 != info->destY) info->useWorkTarget = 1;
    // A multisampled draw screen holds what was drawn in its multisampled texture: a pass may read
    // it (as its source, blend graph or a further texture), so the draws still pending go in and it
    // is resolved into the texture the passes sample.
    const GRAPH_RECORD* screen = info->screenRecord;
    if (const D3D11GraphTexture* t = screen && screen->orig ? D3D11Gfx_GraphFirstTextureGet(screen) : nullptr;
        t && D3D11Api_DeviceExists()) {
        D3D11Gfx_PendingDrawsFlush();
        const DRAW_SETTINGS& s = DrawSettingsGet();
        const int mips = std::max(1, int(screen->orig->desc[kDescMipLevels]));
        D3D11Gfx_TextureResolve(t, s.surfaceIndex[0] * mips + s.mipLevel[0],
                                D3D11GfxStateGet().textureFormats[screen->orig->formatIndex]);
    }
    return 0;
}

int D3D11Filter_PassRun(GRAPH_FILTER_INFO* info, HANDLE_ID* source, HANDLE_ID* result) {
    if (!D3D11Api_DeviceExists()) return -1;
    GRAPH_RECORD* graph = GraphRecordGet(*source, 0);
    const SHADOWMAP_RECORD* sourceMap = graph ? nullptr : ShadowMapRecordGet(*source, 0);
    if (graph ? !graph->orig : !sourceMap) return -1;
    const int sourceClass = graph ? (graph->orig->desc[kDescFloat] ? 1 : 0) : (sourceMap->floatFlag ? 1 : 0);
    const HANDLE_ID destination = info->destination;
    const GRAPH_RECORD* dest = destination == -2 ? nullptr : GraphRecordGet(destination, 0);
    const SHADOWMAP_RECORD* destMap = destination == -2 || dest ? nullptr : ShadowMapRecordGet(destination, 0);
    if (destination != -2 && !dest && !destMap) return -1;
    const int destClass =
        dest ? (dest->orig && dest->orig->desc[kDescFloat] ? 1 : 0) : (destMap && destMap->floatFlag ? 1 : 0);
    if (sourceMap) {
        // A shadow map is one texture of its own size: never gathered. Read and written at once
        // (a filter of a map into itself) the device would read nothing, so the result goes to a
        // work graph then too.
        if (info->passIndex > 0) {
            const int w = info->srcX2 - info->srcX1, h = info->srcY2 - info->srcY1;
            info->srcX1 = info->destX, info->srcY1 = info->destY;
            info->srcX2 = info->destX + w, info->srcY2 = info->destY + h;
        }
        const bool ping = info->useWorkTarget && (info->passIndex % 2) == (info->passCount % 2);
        const bool itself = destination == *source;
        *result = destination;
        if (ping || itself) {
            *result = D3D11Filter_WorkTextureGet(destClass, sourceMap->width, sourceMap->height, ping ? 0 : 1);
            if (*result < 0) return -1;
        }
        return 0;
    }
    const GRAPH_FILTER_PASS_ROUTE route = GraphFilterPassRoute(info, graph, *source, dest);
    *result = destination;
    if (route.resultSlot >= 0) {
        *result = D3D11Filter_WorkTextureGet(destClass, route.workWidth, route.workHeight, route.resultSlot);
        if (*result < 0) return -1;
    }
    if (route.gather) {
        const HANDLE_ID work =
            D3D11Filter_WorkTextureGet(sourceClass, graph->width, graph->height, route.resultSlot == 0 ? 1 : 0);
        Surface into;
        if (work < 0 || !GraphSurface(work, &into)) return -1;
        const GRAPH_DRAW_PIECE* pieces = GraphDrawPiecesGet(graph);
        for (int i = 0; i < graph->drawPieceCount; ++i) {
            // A piece that cannot be read (its texture a restore could not make) would leave the
            // work graph's old pixels in the pass's source.
            const D3D11GraphTexture* t = D3D11Gfx_PieceTextureGet(pieces[i].origPiece);
            if (!t || !t->texture || !t->view) return -1;
            const RECT from{pieces[i].sourceX, pieces[i].sourceY, pieces[i].sourceX + pieces[i].width,
                            pieces[i].sourceY + pieces[i].height};
            const RECT to{pieces[i].destX, pieces[i].destY, pieces[i].destX + pieces[i].width,
                          pieces[i].destY + pieces[i].height};
            if (D3D11Gfx_SimpleTransfer(t->texture, t->view, &from, into.texture, into.target, &to, 0, 0, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0) < 0)
                return -1;
        }
        *source = work;
    }
    return 0;
}

int D3D11Filter_ResultCopy(GRAPH_FILTER_INFO* info, HANDLE_ID result, int hasResult) {
    // A shadow map takes the result through the device: the graph copy reaches graphs alone.
    if (hasResult >= 0 && result != info->destination && info->destination != -2 &&
        !GraphRecordGet(info->destination, 0) && ShadowMapRecordGet(info->destination, 0)) {
        GRAPH_FILTER_INFO copy = *info;
        copy.isBlend = 0;
        copy.passSource = result;
        copy.passTarget = info->destination;
        copy.resultBlendMode = 0;
        const int w = (info->srcX2 - info->srcX1) / info->reduceDivisor;
        const int h = (info->srcY2 - info->srcY1) / info->reduceDivisor;
        copy.srcX1 = info->destX, copy.srcY1 = info->destY;
        copy.srcX2 = info->destX + w, copy.srcY2 = info->destY + h;
        return QuadRender(0, &copy, QuadOptions{}) < 0 ? -1 : 0;
    }
    return GraphFilterResultCopy(info, result, hasResult);
}

int D3D11Filter_ShaderCacheReset() {
    for (HANDLE_ID& shader : g_filter.shaders) FilterSlotForget(shader);
    for (HANDLE_ID& shader : g_filter.mixes) FilterSlotForget(shader);
    return 0;
}

void D3D11Filter_DeviceObjectsRelease() {
    LevelGammaGraphForget();
    for (int& shader : g_filter.shaders)
        if (shader >= 0) HandleDelete(shader, 0, 0);
    for (int& shader : g_filter.mixes)
        if (shader >= 0) HandleDelete(shader, 0, 0);
    MX_FREE(g_filter.code);
    MX_FREE(g_filter.mixCode);
    g_filter = FilterTables{};
}

void D3D11Filter_Release() {
    D3D11Filter_DeviceObjectsRelease();
    LevelGammaGraphRelease();
    HANDLE_ID* work = &g_filterWork.graphs[0][0][0][0];
    for (size_t i = 0; i < sizeof g_filterWork.graphs / sizeof(HANDLE_ID); ++i)
        if (work[i] >= 0) GraphDelete(work[i]);
    g_filterWork = FilterWorkGraphs{};
}

}  // namespace MxLib
