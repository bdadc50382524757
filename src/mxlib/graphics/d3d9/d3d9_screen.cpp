// Draw-screen operations on the back screen and the present.
#include "mxlib/graphics/d3d9/d3d9_screen.h"

#include <cstring>

#include "mxlib/core/log.h"
#include "mxlib/core/window_state.h"
#include "mxlib/graphics/d3d9/d3d9_constants.h"
#include "mxlib/graphics/d3d9/d3d9_device.h"
#include "mxlib/graphics/d3d9/d3d9_pool.h"
#include "mxlib/graphics/d3d9/d3d9_state.h"
#include "mxlib/graphics/d3d9/d3d9_texture.h"
#include "mxlib/graphics/d3d9/d3d9_vsync.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/screen_mode.h"

namespace MxLib {

namespace {

D3D9ScreenLock g_lock{nullptr, -1, nullptr};

struct SubBackBuffer {
    IDirect3DTexture9* texture;
    IDirect3DSurface9* surface;
    int width, height;
};
SubBackBuffer g_sub{};

// Surfaces are touched only after the queued vertices are drawn and the scene is closed.
void SurfaceOpening() {
    D3D9Gfx_VertexBatchFlush(0);
    D3D9Gfx_SceneEnd();
}

D3DCOLOR Background() {
    const GRAPHICS_STATE& gs = GraphicsStateGet();
    return D3DCOLOR_ARGB(gs.backgroundA & 0xFF, gs.backgroundR & 0xFF, gs.backgroundG & 0xFF, gs.backgroundB & 0xFF);
}

int FloatChannelByte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return int(v * 255.0f);
}

}  // namespace

D3D9ScreenLock& D3D9ScreenLockGet() {
    return g_lock;
}

IDirect3DSurface9* D3D9Gfx_BackScreenGet() {
    return g_sub.surface ? g_sub.surface : D3D9GfxStateGet().backBuffer;
}

int D3D9Gfx_DrawScreenClear(const RECT* rect) {
    if (!D3D9Api_DeviceExists()) return 0;
    SurfaceOpening();
    const GRAPHICS_STATE& gs = GraphicsStateGet();
    D3D9Gfx_StateViewportSet({0, 0, DWORD(gs.mainWidth), DWORD(gs.mainHeight), 0.0f, 1.0f});
    const D3DRECT area = rect ? D3DRECT{rect->left, rect->top, rect->right, rect->bottom} : D3DRECT{};
    D3D9Api_Clear(rect ? 1 : 0, rect ? &area : nullptr, D3DCLEAR_TARGET, Background(), 1.0f, 0);
    if (D3D9GfxStateGet().depthBuffer)
        D3D9Api_Clear(rect ? 1 : 0, rect ? &area : nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    const MX_RECT& a = DrawSettingsGet().drawArea;
    if (a.right > a.left && a.bottom > a.top)
        D3D9Gfx_StateViewportSet({DWORD(a.left), DWORD(a.top), DWORD(a.right - a.left), DWORD(a.bottom - a.top), 0, 1});
    return 0;
}

int D3D9Gfx_DrawScreenLock(const RECT& rect, BASEIMAGE* out, int readOnly) {
    if (!D3D9Api_DeviceExists()) return -1;
    SurfaceOpening();
    IDirect3DSurface9* source = D3D9Gfx_BackScreenGet();
    D3DSURFACE_DESC desc{};
    source->GetDesc(&desc);
    const int width = int(rect.right - rect.left), height = int(rect.bottom - rect.top);
    const DWORD flags = readOnly ? D3DLOCK_READONLY : 0;
    D3DLOCKED_RECT locked{};
    bool done = false;
    if (D3D9GfxStateGet().backBufferLock && source == D3D9GfxStateGet().backBuffer &&
        SUCCEEDED(D3D9Api_SurfaceLockRect(source, &locked, &rect, flags))) {
        g_lock.direct = source;
        done = true;
    }
    if (!done) {
        IDirect3DSurface9* target = nullptr;
        if (FAILED(D3D9Api_CreateRenderTarget(UINT(width), UINT(height), desc.Format, D3DMULTISAMPLE_NONE, 0, FALSE,
                                              &target, nullptr))) {
            LogPutUtf16(u"バックバッファロック用描画可能サーフェスの作成に失敗しました\n");
            return -1;
        }
        const int index = D3D9Gfx_SysMemSurfaceAcquireWait(width, height, desc.Format, 0);
        if (index < 0) {
            LogPutUtf16(u"バックバッファロック用システムメモリサーフェスの作成に失敗しました\n");
            target->Release();
            return -1;
        }
        IDirect3DSurface9* memory = D3D9SysMemPoolGet().surfaces[index].object;
        const bool copied = SUCCEEDED(D3D9Api_StretchRect(source, &rect, target, nullptr, D3DTEXF_NONE)) &&
                            SUCCEEDED(D3D9Api_GetRenderTargetData(target, memory)) &&
                            SUCCEEDED(D3D9Api_SurfaceLockRect(memory, &locked, nullptr, flags));
        target->Release();
        if (!copied) {
            D3D9Gfx_SysMemSurfaceRelease(index, 0);
            return -1;
        }
        g_lock.pooled = memory;
        g_lock.poolIndex = index;
    }
    *out = BASEIMAGE{};
    if (const COLOR_FORMAT* f = D3D9Gfx_FormatToColorData(desc.Format)) out->colorFormat = *f;
    out->width = width, out->height = height;
    out->pitch = locked.Pitch;
    out->pixels = locked.pBits;
    return 0;
}

int D3D9Gfx_DrawScreenUnlock() {
    if (g_lock.pooled) {
        D3D9Api_SurfaceUnlockRect(g_lock.pooled);
        D3D9Gfx_SysMemSurfaceRelease(g_lock.poolIndex, 0);
    } else if (g_lock.direct) {
        D3D9Api_SurfaceUnlockRect(g_lock.direct);
    }
    g_lock = D3D9ScreenLock{nullptr, -1, nullptr};
    return 0;
}

int D3D9Gfx_DrawScreenPixelGet(int x, int y) {
    BASEIMAGE image;
    if (D3D9Gfx_DrawScreenLock(RECT{x, y, x + 1, y + 1}, &image, 1) != 0) return -1;
    const COLOR_FORMAT& f = image.colorFormat;
    int rgb[3] = {0, 0, 0};
    if (f.floatFlag) {
        for (int c = 0; c < 3 && c < f.channelCount; ++c) {
            float v;
            if (f.channelBits == 16) {
                uint16_t h;
                std::memcpy(&h, static_cast<const uint8_t*>(image.pixels) + 2 * c, 2);
                v = HalfToFloat(h);
            } else {
                std::memcpy(&v, static_cast<const uint8_t*>(image.pixels) + 4 * c, 4);
            }
            rgb[c] = FloatChannelByte(v);
        }
    } else {
        uint32_t pixel = 0;
        std::memcpy(&pixel, image.pixels, f.bytesPerPixel > 4 ? 4 : f.bytesPerPixel);
        const auto channel = [&](uint32_t mask, int shift, int width) {
            if (!width) return 0;
            const uint32_t v = (pixel & mask) >> shift, top = (1u << width) - 1;
            return int(v * 255 / top);
        };
        rgb[0] = channel(f.redMask, f.redShift, f.redWidth);
        rgb[1] = channel(f.greenMask, f.greenShift, f.greenWidth);
        rgb[2] = channel(f.blueMask, f.blueShift, f.blueWidth);
    }
    D3D9Gfx_DrawScreenUnlock();
    return int(0xFF000000u | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]));
}

int D3D9Gfx_DrawAreaApply() {
    const MX_RECT& a = DrawSettingsGet().drawArea;
    if (!D3D9Api_DeviceExists() || a.right <= a.left || a.bottom <= a.top) return -1;
    D3D9Gfx_StateViewportSet({DWORD(a.left), DWORD(a.top), DWORD(a.right - a.left), DWORD(a.bottom - a.top), 0, 1});
    const RECT scissor{a.left, a.top, a.right, a.bottom};
    D3D9DeviceState& s = D3D9DeviceStateGet();
    if (s.force || std::memcmp(&s.scissor, &scissor, sizeof(scissor)) != 0) {
        D3D9Gfx_SceneEnd();
        D3D9Api_SetScissorRect(&scissor);
        s.scissor = scissor;
    }
    return 0;
}

int D3D9Gfx_DrawAddColorApply() {
    if (!D3D9DeviceStateGet().force) D3D9Gfx_VertexBatchFlush(0);
    const float* add = DrawSettingsGet().addColorF;
    const float v[4] = {0.0f, add[0], add[1], add[2]};
    D3D9Gfx_ShaderConstantWrite(&D3D9ShaderConstantManagerGet(), kD3D9ConstPixelFloat, 0, 22, v, 1, 1);
    return 0;
}

int D3D9Gfx_SubBackBufferCreate() {
    if (g_sub.surface) return 0;
    if (!D3D9Api_DeviceExists()) return -1;
    SurfaceOpening();
    D3D9GfxState& d = D3D9GfxStateGet();
    const GRAPHICS_STATE& gs = GraphicsStateGet();
    int width = gs.mainWidth, height = gs.mainHeight;
    if (gs.powerOfTwoRequired) {
        width = int(D3D9Gfx_PowerOfTwoAtLeast(width));
        height = int(D3D9Gfx_PowerOfTwoAtLeast(height));
    }
    if (!d.multisampleCount && !d.multisampleQuality) {
        if (FAILED(D3D9Api_CreateTexture(UINT(width), UINT(height), 1, D3DUSAGE_RENDERTARGET, d.screenFormat,
                                         D3DPOOL_DEFAULT, &g_sub.texture, nullptr))) {
            LogPrintfUtf16(u"サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                           int(d.screenFormat), width, height);
        } else if (FAILED(D3D9Api_TextureGetSurfaceLevel(g_sub.texture, 0, &g_sub.surface))) {
            LogPutUtf16(u"サブバックバッファ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
            D3D9Gfx_SubBackBufferRelease();
            return -1;
        }
    }
    if (!g_sub.surface) {
        D3D9Api_Drop(g_sub.texture);
        width = gs.mainWidth, height = gs.mainHeight;
        if (FAILED(D3D9Api_CreateRenderTarget(UINT(width), UINT(height), d.screenFormat,
                                              D3DMULTISAMPLE_TYPE(d.multisampleCount), DWORD(d.multisampleQuality),
                                              FALSE, &g_sub.surface, nullptr))) {
            LogPutUtf16(u"サブバックバッファの作成に失敗しました\n");
            return -1;
        }
    }
    g_sub.width = width, g_sub.height = height;
    D3D9Api_StretchRect(d.backBuffer, nullptr, g_sub.surface, nullptr, D3DTEXF_NONE);
    D3D9Api_ColorFill(d.backBuffer, nullptr, 0);
    D3D9DeviceState& s = D3D9DeviceStateGet();
    const int force = s.force;
    s.force = 1;
    D3D9Gfx_StateRenderTargetSet(g_sub.surface, 0);
    s.force = force;
    return 0;
}

int D3D9Gfx_SubBackBufferRelease() {
    D3D9Api_Drop(g_sub.surface);
    D3D9Api_Drop(g_sub.texture);
    g_sub = SubBackBuffer{};
    return 0;
}

int D3D9Gfx_FramePresent() {
    if (WindowModeGet() == 1 || GraphicsStateGet().fullScreenMode != 2) D3D9Gfx_SubBackBufferCreate();
    return D3D9Api_PresentToWindow();
}

int D3D9Api_PresentToWindow() {
    const GRAPHICS_STATE& gs = GraphicsStateGet();
    const D3D9GfxState& d = D3D9GfxStateGet();
    const bool window = WindowModeGet() == 1;
    const RECT source{0, 0, gs.mainWidth, gs.mainHeight};
    double sx = 1.0, sy = 1.0;
    WindowScaleGet(&sx, &sy);
    const RECT dest{0, 0, LONG(gs.mainWidth * sx), LONG(gs.mainHeight * sy)};
    SurfaceOpening();
    if (g_sub.surface) {
        const HRESULT h = D3D9Api_StretchRect(g_sub.surface, &source, d.backBuffer, nullptr, D3DTEXF_NONE);
        if (FAILED(h)) {
            LogPrintfUtf16(window ? u"Direct3DDevice9 StretchRect 失敗 箇所１ 戻り値 0x%08x"
                                  : u"Direct3DDevice9 StretchRect 失敗 箇所２ 戻り値 0x%08x",
                           unsigned(h));
            return -1;
        }
    }
    IDirect3DSwapChain9* chain = D3D9ApiGlobalsGet().swapChain;
    if (!chain) return 0;
    if (WindowStateGet().minimised) {
        if (RunInBackgroundGet() && !gs.vsyncOff) DDrawApi_VSyncWait();
        return 0;
    }
    const HWND target = reinterpret_cast<HWND>(PresentWindowGet());
    const HRESULT h = window ? D3D9Api_SwapChainPresent(chain, &source, &dest, target, nullptr, 0)
                             : D3D9Api_SwapChainPresent(chain, nullptr, nullptr, target, nullptr, 0);
    return FAILED(h) ? -1 : 0;
}

}  // namespace MxLib
