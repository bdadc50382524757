// The mask screen's Direct3D 9 bodies behind the front end's mask table.
#include "mxlib/graphics/d3d9/d3d9_mask.h"

#include <algorithm>
#include <cstring>

#include "mxlib/core/log.h"
#include "mxlib/graphics/draw_screen_access.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/mask_screen.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_api_posted.h"
#include "mxlib/graphics/d3d9/d3d9_device.h"
#include "mxlib/graphics/d3d9/d3d9_screen.h"
#include "mxlib/graphics/d3d9/d3d9_shader.h"
#include "mxlib/graphics/d3d9/d3d9_state.h"
#include "mxlib/graphics/d3d9/d3d9_texture.h"

namespace MxLib {

namespace {

constexpr int kScreenFormatIndex = 49;
constexpr int kMaskFormatIndex = 50;
// The channel forms of the mask shaders run a, r, g, b; every mask image format keeps the mask in
// its alpha.
constexpr int kMaskChannelAlpha = 0;

D3D9MaskScreen g_mask{};

bool Empty(const MX_RECT* rect) {
    return !rect || rect->right <= rect->left || rect->bottom <= rect->top;
}

// Surfaces are copied only after the queued vertices are drawn and the scene is closed.
void Opening() {
    D3D9Gfx_VertexBatchFlush(0);
    D3D9Gfx_PendingModelDrawFlush();
    D3D9Gfx_SceneEnd();
}

// Where the mask byte sits in a texel of the image: the texel size and the byte within it
// (size 0: the format receives nothing).
struct TexelPlace {
    int size, byte;
};
TexelPlace PlaceOf(D3DFORMAT format) {
    if (format == D3DFMT_A8R8G8B8) return {4, 3};
    if (format == D3DFMT_A1R5G5B5 || format == D3DFMT_A4R4G4B4) return {2, 1};
    return {0, 0};
}

// Each row of `rect` of the image texture through `write(row, y)`; false when it cannot be locked.
template <typename Write>
bool ImageRowsWrite(const RECT& rect, Write write) {
    D3DLOCKED_RECT locked{};
    if (FAILED(D3D9Api_TextureLockRectAsync(g_mask.image, 0, &locked, &rect, 0, 0))) return false;
    for (LONG y = rect.top; y < rect.bottom; ++y)
        write(static_cast<uint8_t*>(locked.pBits) + intptr_t(y - rect.top) * locked.Pitch, y);
    D3D9Api_TextureUnlockRectAsync(g_mask.image, 0, 0);
    return true;
}

// Every render target that is `surface` takes `by`; without one, target 0 the draw screen and
// the others none.
void TargetsReplace(IDirect3DSurface9* surface, IDirect3DSurface9* by) {
    if (!surface) return;
    for (int i = 0; i < 8; ++i) {
        if (D3D9DeviceStateGet().renderTargets[i] != surface) continue;
        D3D9Gfx_StateRenderTargetSet(by ? by : i == 0 ? D3D9Gfx_DrawScreenSurfaceGet() : nullptr, i);
    }
}

void TextureDrop(IDirect3DTexture9*& texture) {
    D3D9Gfx_StageTextureForget(texture);
    D3D9Api_Drop(texture);
}

// The composite of a masked draw: the mask screen's colour where the mask image's alpha is 0
// (reversed: where it is not).
D3D9BlendInfo CompositeRecord(bool reverse) {
    D3D9BlendInfo r{};
    r.alphaTestEnable = 1;
    r.alphaRef = 0;
    r.alphaFunc = reverse ? D3DCMP_NOTEQUAL : D3DCMP_EQUAL;
    r.alphaBlendEnable = 0;
    r.separateAlphaEnable = -1;
    r.srcBlend = r.destBlend = r.blendOp = -1;
    r.srcBlendAlpha = r.destBlendAlpha = r.blendOpAlpha = -1;
    r.textureFactor = 0xFFFFFFFFu;
    r.stageCount = 3;
    for (D3D9TextureStageInfo& stage : r.stages) stage = kD3D9StageLeftAlone;
    r.stages[0] = D3D9TextureStageInfo{g_mask.screen,    0, -1, D3DTA_CURRENT, -1, D3DTOP_SELECTARG1, D3DTA_TEXTURE, -1,
                                       D3DTOP_SELECTARG1};
    r.stages[1] = D3D9TextureStageInfo{g_mask.image,     1, -1, D3DTA_TEXTURE, -1, D3DTOP_SELECTARG1, D3DTA_CURRENT, -1,
                                       D3DTOP_SELECTARG1};
    r.stages[2].colorOp = r.stages[2].alphaOp = D3DTOP_DISABLE;
    return r;
}

}  // namespace

D3D9MaskScreen& D3D9MaskScreenGet() {
    return g_mask;
}

int D3D9Mask_ScreenCreatePrepare() {
    // A growth whose creation failed left its previous objects: they go first.
    TextureDrop(g_mask.previousImage);
    D3D9Api_Drop(g_mask.previousScreenSurface);
    TextureDrop(g_mask.previousScreen);
    g_mask.previousImage = g_mask.image;
    g_mask.previousScreen = g_mask.screen;
    g_mask.previousScreenSurface = g_mask.screenSurface;
    g_mask.image = nullptr;
    g_mask.screen = nullptr;
    g_mask.screenSurface = nullptr;
    return 0;
}

int D3D9Mask_ScreenCreate(int width, int height) {
    if (!D3D9Api_DeviceExists()) return -1;
    const D3D9GfxState& g = D3D9GfxStateGet();
    if (!g.textureFormats[kScreenFormatIndex]) {
        LogPutUtf16(u"マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした");
        return -1;
    }
    const D3DFORMAT imageFormat = g.textureFormats[kMaskFormatIndex];
    if (!imageFormat) {
        LogPutUtf16(u"マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした");
        return -1;
    }
    const UINT w = D3D9Gfx_PowerOfTwoAtLeast(width), h = D3D9Gfx_PowerOfTwoAtLeast(height);
    g_mask.textureWidth = int(w);
    g_mask.textureHeight = int(h);
    if (!g_mask.image) {
        if (FAILED(D3D9Api_CreateTexture(w, h, 1, D3DUSAGE_DYNAMIC, imageFormat, D3DPOOL_DEFAULT, &g_mask.image,
                                         nullptr))) {
            g_mask.image = nullptr;
            LogPutUtf16(u"マスク用イメージテクスチャの作成に失敗しました");
            return -1;
        }
        g_mask.imageFormat = imageFormat;
        const COLOR_FORMAT* f = D3D9Gfx_FormatToColorData(imageFormat);
        const size_t row = size_t(w) * (f ? f->bytesPerPixel : 0);
        ImageRowsWrite(RECT{0, 0, LONG(w), LONG(h)}, [row](uint8_t* at, LONG) { std::memset(at, 0, row); });
    }
    if (!g_mask.screen && FAILED(D3D9Api_CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, g.screenFormat, D3DPOOL_DEFAULT,
                                                       &g_mask.screen, nullptr))) {
        g_mask.screen = nullptr;
        LogPutUtf16(u"マスク用スクリーンテクスチャの作成に失敗しました");
        return -1;
    }
    if (!g_mask.screenSurface && FAILED(D3D9Api_TextureGetSurfaceLevel(g_mask.screen, 0, &g_mask.screenSurface))) {
        g_mask.screenSurface = nullptr;
        return -1;
    }
    return 0;
}

int D3D9Mask_ScreenCreateFinish(int previousWidth, int previousHeight) {
    const MX_RECT carried{0, 0, previousWidth, previousHeight};
    D3D9Mask_ImageTextureUpdate(&carried);
    TextureDrop(g_mask.previousImage);
    if (g_mask.previousScreenSurface) {
        if (g_mask.screenSurface && !Empty(&carried)) {
            Opening();
            const RECT r{0, 0, previousWidth, previousHeight};
            D3D9Api_StretchRect(g_mask.previousScreenSurface, &r, g_mask.screenSurface, &r, D3DTEXF_NONE);
        }
        TargetsReplace(g_mask.previousScreenSurface, g_mask.screenSurface);
        D3D9Api_Drop(g_mask.previousScreenSurface);
    }
    TextureDrop(g_mask.previousScreen);
    return 0;
}

int D3D9Mask_ScreenRelease() {
    // Nothing stays bound to what goes.
    if (D3D9Api_DeviceExists()) {
        TargetsReplace(g_mask.screenSurface, nullptr);
        TargetsReplace(g_mask.previousScreenSurface, nullptr);
    }
    D3D9Api_Drop(g_mask.screenSurface);
    D3D9Api_Drop(g_mask.previousScreenSurface);
    TextureDrop(g_mask.screen);
    TextureDrop(g_mask.previousScreen);
    TextureDrop(g_mask.image);
    TextureDrop(g_mask.previousImage);
    g_mask.drawScreenSurface = nullptr;
    return 0;
}

int D3D9Mask_ScreenFill(int) {
    // The front end has filled its buffer: the image follows it, so the two never disagree.
    const MASK_SCREEN_STATE& m = MaskScreenStateGet();
    const MX_RECT whole{0, 0, m.bufferWidth, m.bufferHeight};
    D3D9Mask_ImageTextureUpdate(&whole);
    return 0;
}

int D3D9Mask_ImageTextureUpdate(const MX_RECT* rect) {
    const MASK_SCREEN_STATE& m = MaskScreenStateGet();
    const TexelPlace place = PlaceOf(g_mask.imageFormat);
    if (!rect || !g_mask.image || !m.buffer || !place.size) return 0;
    // Never past the buffer or the texture.
    MX_RECT r = *rect;
    const MX_RECT bounds{0, 0, std::min(m.bufferWidth, g_mask.textureWidth),
                         std::min(m.bufferHeight, g_mask.textureHeight)};
    RectClip(&r, &bounds);
    if (Empty(&r)) return 0;
    const int width = r.right - r.left;
    const bool locked = ImageRowsWrite(RECT{r.left, r.top, r.right, r.bottom}, [&](uint8_t* at, LONG y) {
        const uint8_t* from = m.buffer + size_t(y) * size_t(m.pitch) + r.left;
        // Every byte but 0 holds back: in full, also where the alpha has one or four bits.
        for (int x = 0; x < width; ++x) at[x * place.size + place.byte] = from[x] ? 0xFF : 0;
    });
    return locked ? 0 : -1;
}

int D3D9Mask_DrawBegin(const MX_RECT* rect) {
    if (!MaskScreenStateGet().useFlag || !g_mask.screenSurface || Empty(rect)) return 0;
    Opening();
    g_mask.drawScreenSurface = D3D9Gfx_DrawScreenSurfaceGet();
    // A draw screen without its surface (a graph a restore could not make) is an empty target:
    // the masked draw goes into the mask screen and no further.
    if (!g_mask.drawScreenSurface) return 0;
    const RECT r{rect->left, rect->top, rect->right, rect->bottom};
    D3D9Api_StretchRect(g_mask.drawScreenSurface, &r, g_mask.screenSurface, &r, D3DTEXF_NONE);
    return 0;
}

int D3D9Mask_DrawAfter(const MX_RECT* rect) {
    IDirect3DSurface9* target = g_mask.drawScreenSurface;
    if (!MaskScreenStateGet().useFlag || !g_mask.screenSurface || !g_mask.image || !target || Empty(rect)) return 0;
    g_mask.drawScreenSurface = nullptr;
    D3D9DeviceState& s = D3D9DeviceStateGet();
    D3D9Gfx_VertexBatchFlush(0);
    D3D9Gfx_PendingModelDrawFlush();
    D3D9Gfx_StateRenderTargetSet(target, 0);
    D3D9Gfx_SceneBegin();
    const int zEnable = s.zEnable;
    D3D9Gfx_StateZEnableSet(0);
    D3D9Gfx_StateVertexShaderReset(0);
    D3D9Gfx_StatePixelShaderReset(0);
    D3D9Gfx_StateVertexBufferSet(nullptr, 0);
    D3D9Gfx_StateIndexBufferSet(nullptr);
    D3D9Gfx_StateViewportToDrawArea();
    // A game's alpha test would take the record's place; its next draw sets it again.
    D3D9Gfx_DrawSettingAlphaTestSet(-1, 0);
    // Texel for texel: a linear filter could let a held-back neighbour's alpha into an edge.
    for (int sampler = 0; sampler < 2; ++sampler) {
        D3D9Gfx_StateSamplerFilterSet(sampler, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        D3D9Gfx_StateSamplerFilterSet(sampler, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    }
    // With shaders a mask shader takes the stages' place: the same colour, with the mask from the
    // image's alpha as its alpha; a reversing one turns the mask over itself, the test staying "equal".
    const bool reverse = MaskScreenStateGet().reverseFlag != 0;
    IDirect3DPixelShader9* shader = nullptr;
    if (GraphicsStateGet().shadersUsable) {
        const D3D9StandardShaders& standard = D3D9StandardShadersGet();
        shader = reverse ? standard.maskChannel[kMaskChannelAlpha][1] : standard.maskBlend;
    }
    D3D9Gfx_StateBlendInfoSet(CompositeRecord(reverse && !shader), 0, 0, 0);
    if (shader) D3D9Gfx_StatePixelShaderSet(shader, 1);
    D3D9Gfx_SceneBegin();
    D3D9Gfx_StateFvfSet(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2);
    struct Vertex {
        float x, y, z, rhw;
        DWORD diffuse, specular;
        float u0, v0, u1, v1;
    };
    static_assert(sizeof(Vertex) == 40, "the vertex of the composite's format");
    const float iw = 1.0f / float(g_mask.textureWidth), ih = 1.0f / float(g_mask.textureHeight);
    const auto corner = [&](LONG x, LONG y) {
        const float u = float(x) * iw, v = float(y) * ih;
        return Vertex{float(x) - 0.5f, float(y) - 0.5f, 0.0f, 1.0f, 0xFFFFFFFFu, 0u, u, v, u, v};
    };
    const Vertex quad[4] = {corner(rect->left, rect->top), corner(rect->right, rect->top),
                            corner(rect->left, rect->bottom), corner(rect->right, rect->bottom)};
    D3D9Api_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    if (shader) D3D9Gfx_StatePixelShaderReset(0);
    D3D9Gfx_SceneEnd();
    D3D9Gfx_SceneBegin();
    D3D9Gfx_StateZEnableSet(zEnable);
    // The mask screen takes the draws again, and is no texture while it does.
    D3D9Gfx_StageTextureForget(g_mask.screen);
    D3D9Gfx_StateRenderTargetSet(g_mask.screenSurface, 0);
    D3D9Gfx_StateViewportToDrawArea();
    return 0;
}

int D3D9Mask_UseFlagSet() {
    if (!D3D9Api_DeviceExists()) return 0;
    D3D9Gfx_VertexBatchFlush(0);
    D3D9Gfx_PendingModelDrawFlush();
    IDirect3DSurface9* mask = D3D9Mask_TargetGet();
    D3D9Gfx_StateRenderTargetSet(mask ? mask : D3D9Gfx_DrawScreenSurfaceGet(), 0);
    ZBufferStateRefresh();
    D3D9Gfx_StateViewportToDrawArea();
    return 0;
}

IDirect3DSurface9* D3D9Mask_TargetGet() {
    return MaskScreenStateGet().useFlag ? g_mask.screenSurface : nullptr;
}

const GFX_MASK_BACKEND& D3D9Mask_BackendGet() {
    static const GFX_MASK_BACKEND backend = [] {
        GFX_MASK_BACKEND b;
        b.ScreenCreatePrepare = &D3D9Mask_ScreenCreatePrepare;
        b.ScreenCreate = &D3D9Mask_ScreenCreate;
        b.ScreenCreateFinish = &D3D9Mask_ScreenCreateFinish;
        b.DrawBegin = &D3D9Mask_DrawBegin;
        b.DrawAfter = &D3D9Mask_DrawAfter;
        b.ScreenFill = &D3D9Mask_ScreenFill;
        b.ImageTextureUpdate = &D3D9Mask_ImageTextureUpdate;
        b.UseFlagSet = &D3D9Mask_UseFlagSet;
        b.ScreenRelease = &D3D9Mask_ScreenRelease;
        return b;
    }();
    return backend;
}

}  // namespace MxLib
