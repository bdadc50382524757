// Draw-screen operations on the back screen and the present.
#include "mxlib/graphics/d3d9/d3d9_screen.h"

#include <cstdlib>
#include <cstring>

#include "mxlib/core/log.h"
#include "mxlib/core/window_hooks.h"
#include "mxlib/core/window_state.h"
#include "mxlib/graphics/d3d9/d3d9_constants.h"
#include "mxlib/graphics/d3d9/d3d9_device.h"
#include "mxlib/graphics/d3d9/d3d9_graph.h"
#include "mxlib/graphics/d3d9/d3d9_mask.h"
#include "mxlib/graphics/d3d9/d3d9_pool.h"
#include "mxlib/graphics/d3d9/d3d9_shadow.h"
#include "mxlib/graphics/d3d9/d3d9_state.h"
#include "mxlib/graphics/d3d9/d3d9_texture.h"
#include "mxlib/graphics/d3d9/d3d9_vsync.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graph_transfer.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/screen_mode.h"
#include "mxlib/graphics/transform_state.h"
#include "platform/services.h"

namespace MxLib {

namespace {

// The single open draw-screen lock. It holds either the surface locked where it lies, or a pooled
// system-memory copy together with its pool index. D3D9Gfx_DrawScreenUnlock undoes whichever is
// set and puts this initial value back. A second lock taken before the unlock overwrites it.
D3D9ScreenLock g_lock{nullptr, -1, nullptr};

// The off-screen back screen drawn into in place of the device back buffer. `texture` is set only
// on the render-target-texture path, where `surface` is its level 0; otherwise `surface` is a
// plain render target. `width` and `height` are the size made, rounded to powers of two when the
// device needs that.
struct SubBackBuffer {
    IDirect3DTexture9* texture;
    IDirect3DSurface9* surface;
    int width, height;
};
// Empty until D3D9Gfx_SubBackBufferCreate runs. While `surface` is null, D3D9Gfx_BackScreenGet
// falls back to the device back buffer.
SubBackBuffer g_sub{};

// Surfaces are touched only after the queued vertices are drawn and the scene is closed.
void SurfaceOpening() {
    // The flush comes first because the queued vertices belong to the render target that is
    // current now; ending the scene before them would leave them unsent.
    D3D9Gfx_VertexBatchFlush(0);
    D3D9Gfx_SceneEnd();
}

// Each channel is masked to its low byte before packing. For example, a red value of 300 gives 300
// & 0xFF = 44.
D3DCOLOR Background() {
    const GRAPHICS_STATE& gs = GraphicsStateGet();
    return D3DCOLOR_ARGB(gs.backgroundA & 0xFF, gs.backgroundR & 0xFF, gs.backgroundG & 0xFF, gs.backgroundB & 0xFF);
}

// The front end's draw-screen graph when it is a hardware graph with textures, else null.
GRAPH_RECORD* HardwareGraph(HANDLE_ID handle) {
    // Non-positive handles name screens rather than graphs, so they never reach the record lookup.
    if (handle <= 0) return nullptr;  // the screen codes
    GRAPH_RECORD* r = GraphRecordGet(handle, 0);
    return r && r->orig && r->orig->desc[kDescHardware] && r->orig->pieceCount > 0 ? r : nullptr;
}

// Precondition: the graph has at least one piece. Every caller here has passed HardwareGraph or an
// equal pieceCount check first.
const D3D9GraphTexture* FirstTexture(const GRAPH_RECORD* graph) {
    return D3D9Gfx_PieceTextureGet(&graph->orig->pieces[0]);
}

// Where drawing into `graph` goes: its multisampled target when it has one, else surface `index`.
IDirect3DSurface9* GraphTarget(const GRAPH_RECORD* graph, int index) {
    // A multisampled target wins whatever the index. Otherwise an index outside 0..5 falls back to
    // surface 0; for example, index 6 or -1 both pick surfaces[0].
    const D3D9GraphTexture* t = FirstTexture(graph);
    return t->multisample ? t->multisample : t->surfaces[index >= 0 && index < 6 ? index : 0];
}

// NaN and negatives fail `v > 0` and give 0. 1.0 and above clamp to 255. Values in between
// truncate, so 0.5 gives 127.
int FloatChannelByte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return int(v * 255.0f);
}

}  // namespace

D3D9ScreenLock& D3D9ScreenLockGet() {
    return g_lock;
}

// Precedence: the sub back buffer when it has been made, else the device back buffer.
IDirect3DSurface9* D3D9Gfx_BackScreenGet() {
    return g_sub.surface ? g_sub.surface : D3D9GfxStateGet().backBuffer;
}

IDirect3DSurface9* D3D9Gfx_DrawScreenSurfaceGet() {
    // A shadow map being drawn takes precedence over the front end's draw screen, but only when
    // its surface exists.
    if (SHADOWMAP_RECORD* map = ShadowMapDrawingRecordGet(); map && D3D9Gfx_ShadowMapSurfacesOf(map)->surface)
        return D3D9Gfx_ShadowMapSurfacesOf(map)->surface;
    const DRAW_SETTINGS& s = DrawSettingsGet();
    const GRAPH_RECORD* graph = HardwareGraph(s.drawScreen);
    return graph ? GraphTarget(graph, s.surfaceIndex[0]) : D3D9Gfx_BackScreenGet();
}

// Returns -1 without a device, or when `shadowMap` lacks its surface. The order matters: queued
// vertices are flushed, the bound texture is dropped, the graph being left is resolved, the target
// is switched, depth is chosen, and finally the target-alpha flag is updated.
int D3D9Gfx_DrawScreenSet(int index, GRAPH_RECORD* next, GRAPH_RECORD* previous, SHADOWMAP_RECORD* shadowMap) {
    if (!D3D9Api_DeviceExists() || (shadowMap && !D3D9Gfx_ShadowMapSurfacesOf(shadowMap)->surface)) return -1;
    SurfaceOpening();
    D3D9DeviceState& state = D3D9DeviceStateGet();
    // A graph is never drawn into while it is the texture drawn with.
    if (state.drawTexture || state.force) D3D9Gfx_DrawSettingTextureSet(nullptr);
    // The graph being left gets its multisampled drawing resolved, with `index`, before another
    // target replaces it.
    if (previous && previous->orig && previous->orig->desc[kDescHardware] && previous->orig->pieceCount > 0)
        D3D9Gfx_MultiSampleResolve(&previous->orig->pieces[0], index);
    const bool graph = next && next->orig && next->orig->desc[kDescHardware] && next->orig->pieceCount > 0;
    if (shadowMap) {
        // The map draws with its own depth surface.
        const D3D9ShadowMapSurfaces* m = D3D9Gfx_ShadowMapSurfacesOf(shadowMap);
        D3D9Gfx_StateRenderTargetSet(m->surface, 0);
        D3D9Api_SetDepthStencilSurface(m->depth);
    } else {
        D3D9Gfx_StateRenderTargetSet(graph ? GraphTarget(next, index) : D3D9Gfx_BackScreenGet(), 0);
        // Depth is chosen from the front end's drawScreen setting, not from `next`. The settings
        // must therefore already name the new screen when this is called.
        D3D9Gfx_DepthBufferSelect();
    }
    D3D9Gfx_DrawTargetAlphaUpdate();
    return 0;
}

// The flag is 1 only when every extra render-target slot is free and the draw screen is a hardware
// graph with alpha. A change marks the settings and the blend as changed, so the next draw
// prepares again. The function always returns 0.
int D3D9Gfx_DrawTargetAlphaUpdate() {
    DRAW_SETTINGS& s = DrawSettingsGet();
    bool slotsFree = true;
    for (const HANDLE_ID slot : s.renderTargets) slotsFree = slotsFree && slot <= 0;
    const GRAPH_RECORD* graph = HardwareGraph(s.drawScreen);
    const int flag = slotsFree && graph && graph->orig->desc[kDescAlpha] ? 1 : 0;
    if (flag == s.drawTargetAlpha) return 0;
    s.drawTargetAlpha = flag;
    s.stateChanged = 1;
    D3D9DeviceState& state = D3D9DeviceStateGet();
    state.blendChanged = state.changed = 1;
    return 0;
}

// Slot n (1 to 7) keeps its graph in renderTargets[n-1] and its surface index in surfaceIndex[n];
// surfaceIndex[0] belongs to the draw screen. Returns -1 without shader support or a device, or
// when the slot is out of range.
int D3D9Gfx_ShaderRenderTargetSet(int slot, HANDLE_ID graph, int index) {
    if (!GraphicsStateGet().shadersUsable || !D3D9Api_DeviceExists() || slot < 1 || slot > 7) return -1;
    SurfaceOpening();
    D3D9DeviceState& state = D3D9DeviceStateGet();
    if (state.drawTexture || state.force) D3D9Gfx_DrawSettingTextureSet(nullptr);
    DRAW_SETTINGS& s = DrawSettingsGet();
    // The graph currently in the slot is resolved before it is replaced or cleared.
    if (const GRAPH_RECORD* held = HardwareGraph(s.renderTargets[slot - 1]))
        D3D9Gfx_MultiSampleResolve(&held->orig->pieces[0], s.surfaceIndex[slot]);
    GRAPH_RECORD* record = HardwareGraph(graph);
    // A handle of 0, or one that is not a hardware graph with pieces, unbinds the slot and clears
    // its settings entries.
    if (!record) {
        s.renderTargets[slot - 1] = 0;
        s.surfaceIndex[slot] = 0;
        D3D9Gfx_StateRenderTargetSet(nullptr, slot);
        D3D9Gfx_DrawTargetAlphaUpdate();
        return 0;
    }
    // A hardware graph that is not drawable is refused after the old occupant has already been
    // resolved.
    if (!record->orig->desc[kDescDrawable]) return -1;
    D3D9Gfx_StateRenderTargetSet(GraphTarget(record, index), slot);
    D3D9Gfx_DrawTargetAlphaUpdate();
    return 0;
}

// Precedence: a shadow map's own depth; then the main buffer while masking; then, for a graph
// target, the user depth graph if it covers the graph, else the graph's own depth, else the main
// buffer if it is large enough; then, for the back screen, the user depth graph if it covers the
// draw screen. Example: a 512x512 graph without depth and a 640x480 main buffer fail the size test
// (480 < 512), so no depth surface is set.
int D3D9Gfx_DepthBufferSelect() {
    if (!D3D9Api_DeviceExists()) return 0;
    D3D9GfxState& d = D3D9GfxStateGet();
    const DRAW_SETTINGS& s = DrawSettingsGet();
    // The graph named as depth target lends its depth surface to any target it covers.
    const GRAPH_RECORD* user = HardwareGraph(GraphicsStateGet().userDepthGraph);
    IDirect3DSurface9* userDepth = user ? FirstTexture(user)->depth : nullptr;
    // The user graph covers a target when it is at least as large on both axes. For example,
    // 1024x1024 covers 800x600, but 1024x512 does not.
    const auto covers = [&](int width, int height) {
        return userDepth && user->width >= width && user->height >= height;
    };
    IDirect3DSurface9* depth = d.depthBuffer;
    if (SHADOWMAP_RECORD* map = ShadowMapDrawingRecordGet()) {
        depth = D3D9Gfx_ShadowMapSurfacesOf(map)->depth;
    } else if (D3D9Mask_TargetGet()) {
        // Drawing goes into the mask screen, which has the screen's size.
        depth = d.depthBuffer;
    } else if (const GRAPH_RECORD* graph = HardwareGraph(s.drawScreen)) {
        if (covers(graph->width, graph->height)) {
            depth = userDepth;
        } else {
            depth = FirstTexture(graph)->depth;
            if (!depth && d.depthBuffer) {
                D3DSURFACE_DESC desc{};
                d.depthBuffer->GetDesc(&desc);
                // A depth buffer smaller than the target cannot be used with it.
                if (int(desc.Width) >= graph->width && int(desc.Height) >= graph->height) depth = d.depthBuffer;
            }
        }
    } else if (covers(s.drawScreenWidth, s.drawScreenHeight)) {
        depth = userDepth;
    }
    D3D9Api_SetDepthStencilSurface(depth);
    return 0;
}

// Returns 0 for a null graph, and for a hardware drawable graph whose first piece has a depth
// surface. Everything else gets -1.
int D3D9Gfx_RenderTargetGraphCheck(const GRAPH_RECORD* graph) {
    if (!graph) return 0;
    const GRAPH_ORIG* orig = graph->orig;
    if (orig && orig->desc[kDescHardware] && orig->desc[kDescDrawable] && orig->pieceCount > 0 &&
        D3D9Gfx_PieceTextureGet(&orig->pieces[0])->depth)
        return 0;
    return -1;
}

// There are two paths. A StretchRect is used when `dest` is a hardware drawable graph and both
// surfaces exist. Otherwise the pixels are locked and blitted through an image. The destination
// rectangle keeps the source's size: x1=10, x2=110 and destX=5 give 5..105.
int D3D9Gfx_DrawScreenToGraphCopy(GRAPH_RECORD* dest, GRAPH_RECORD* source, int index, int x1, int y1, int x2, int y2,
                                  int destX, int destY) {
    if (!D3D9Api_DeviceExists()) return -1;
    SurfaceOpening();
    const RECT from{x1, y1, x2, y2};
    // A source graph whose texture a restore could not make has nothing to give; without its
    // surface the lock below would read the draw screen.
    if (source && HardwareGraph(source->header.handle) && !GraphTarget(source, index)) return -1;
    if (dest->orig && dest->orig->desc[kDescHardware] && dest->orig->desc[kDescDrawable] &&
        dest->orig->pieceCount > 0) {
        // The draw screen, or a hardware source graph; another graph goes through the lock.
        IDirect3DSurface9* sourceSurface = nullptr;
        // A source graph that is not hardware leaves sourceSurface null, so it falls through to
        // the lock path below.
        if (!source)
            sourceSurface = D3D9Gfx_DrawScreenSurfaceGet();
        else if (HardwareGraph(source->header.handle))
            sourceSurface = GraphTarget(source, index);
        IDirect3DSurface9* to = FirstTexture(dest)->surfaces[0];
        if (sourceSurface && to) {
            const RECT at{destX, destY, destX + (x2 - x1), destY + (y2 - y1)};
            return FAILED(D3D9Api_StretchRect(sourceSurface, &from, to, &at, D3DTEXF_NONE)) ? -1 : 0;
        }
    }
    // Into a graph that is no render target: read through the lock, from the source graph when
    // there is one.
    IDirect3DSurface9* read = source && HardwareGraph(source->header.handle) ? GraphTarget(source, index) : nullptr;
    BASEIMAGE image;
    if (D3D9Gfx_DrawScreenLock(from, &image, 1, read) != 0) return -1;
    // The locked image starts at the source rectangle's corner, so the whole image is (0,0) to its
    // size.
    const MX_RECT whole{0, 0, x2 - x1, y2 - y1};
    const int result = ImageToGraphBlt(&whole, destX, destY, dest->header.handle, &image, nullptr, 0, 0, 0, nullptr);
    // The image's pixels point into locked memory, so the unlock must wait until the blit has read
    // them.
    D3D9Gfx_DrawScreenUnlock();
    return result < 0 ? -1 : 0;
}

// A null `rect` clears the whole surface. Without a device the function returns 0.
int D3D9Gfx_DrawScreenClear(const RECT* rect) {
    if (!D3D9Api_DeviceExists()) return 0;
    SurfaceOpening();
    // While masking, render target 0 is the mask screen: the clear goes to the draw screen itself.
    IDirect3DSurface9* target = D3D9Gfx_DrawScreenSurfaceGet();
    // A drawable graph whose texture a device restore could not make again has no surface.
    if (!target) return -1;
    IDirect3DSurface9* mask = D3D9Mask_TargetGet();
    // While masking, the mask screen is target 0. The draw screen is bound only for the clear, and
    // the mask is bound again below.
    if (mask) D3D9Gfx_StateRenderTargetSet(target, 0);
    // The clear reaches as far as the viewport: the whole draw screen.
    D3DSURFACE_DESC desc{};
    target->GetDesc(&desc);
    D3D9Gfx_StateViewportSet({0, 0, desc.Width, desc.Height, 0.0f, 1.0f});
    const D3DRECT area = rect ? D3DRECT{rect->left, rect->top, rect->right, rect->bottom} : D3DRECT{};
    D3D9Api_Clear(rect ? 1 : 0, rect ? &area : nullptr, D3DCLEAR_TARGET, Background(), 1.0f, 0);
    // Depth is cleared to 1.0 in a separate call, and only when the main depth buffer exists.
    if (D3D9GfxStateGet().depthBuffer)
        D3D9Api_Clear(rect ? 1 : 0, rect ? &area : nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    if (mask) D3D9Gfx_StateRenderTargetSet(mask, 0);
    const MX_RECT& a = DrawSettingsGet().drawArea;
    // The viewport goes back to the draw area only when that area is non-empty; otherwise the
    // full-surface viewport stays.
    if (a.right > a.left && a.bottom > a.top)
        D3D9Gfx_StateViewportSet({DWORD(a.left), DWORD(a.top), DWORD(a.right - a.left), DWORD(a.bottom - a.top), 0, 1});
    return 0;
}

// The direct path locks the surface itself. The copy path stretches the rectangle into a temporary
// render target of the same size, reads that into a pooled system-memory surface, and locks the
// copy whole. Either way the image's pitch comes from the surface actually locked.
int D3D9Gfx_DrawScreenLock(const RECT& rect, BASEIMAGE* out, int readOnly, IDirect3DSurface9* surface) {
    if (!D3D9Api_DeviceExists()) return -1;
    SurfaceOpening();
    IDirect3DSurface9* source = surface ? surface : D3D9Gfx_DrawScreenSurfaceGet();
    if (!source) return -1;
    D3DSURFACE_DESC desc{};
    source->GetDesc(&desc);
    // The image points into the surface read: a rectangle must lie inside it.
    if (rect.left < 0 || rect.top < 0 || rect.left >= rect.right || rect.top >= rect.bottom ||
        rect.right > LONG(desc.Width) || rect.bottom > LONG(desc.Height))
        return -1;
    const int width = int(rect.right - rect.left), height = int(rect.bottom - rect.top);
    const DWORD flags = readOnly ? D3DLOCK_READONLY : 0;
    D3DLOCKED_RECT locked{};
    bool done = false;
    // A managed graph's surface is no StretchRect source: it is read where it lies.
    const bool direct =
        desc.Pool == D3DPOOL_MANAGED || (D3D9GfxStateGet().backBufferLock && source == D3D9GfxStateGet().backBuffer);
    // A failed direct lock is not final: it falls back to the copy path.
    if (direct && SUCCEEDED(D3D9Api_SurfaceLockRect(source, &locked, &rect, flags))) {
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
        // The pool index is stored in g_lock, so the unlock can hand the surface back.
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
        // The temporary target is released whether or not the copy succeeded; only the pooled copy
        // stays held.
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

// The pooled copy is checked before the direct surface. With nothing locked, the function only
// resets g_lock.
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

// Reads one pixel through a read-only lock and packs it as 0xFFRRGGBB with full alpha. Returns -1
// when the lock fails.
int D3D9Gfx_DrawScreenPixelGet(int x, int y) {
    BASEIMAGE image;
    if (D3D9Gfx_DrawScreenLock(RECT{x, y, x + 1, y + 1}, &image, 1) != 0) return -1;
    const COLOR_FORMAT& f = image.colorFormat;
    int rgb[3] = {0, 0, 0};
    if (f.floatFlag) {
        // Float formats read half or single floats from the pixel's first bytes, taking the first
        // three channels as red, green and blue in memory order.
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
        // At most four bytes are read, so wider formats contribute only their first four bytes.
        std::memcpy(&pixel, image.pixels, f.bytesPerPixel > 4 ? 4 : f.bytesPerPixel);
        const auto channel = [&](uint32_t mask, int shift, int width) {
            if (!width) return 0;
            // Each field is scaled to 0..255 by its width. In a 5-bit field, 31 gives 255 and 16
            // gives 16*255/31 = 131.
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

// Returns -1 for an empty area or without a device. The viewport always follows the area. The
// scissor is sent only when it differs from the cached one or under force, and the scene is ended
// first.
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
    D3D9Gfx_ProjectionMatrixRefresh(0, 1);
    return 0;
}

int D3D9Gfx_ProjectionMatrixApply() {
    // The front end keeps no separate 2D projection or adjust matrix: its projection serves both.
    const TRANSFORM_STATE& t = TransformStateGet();
    MAT4F product;
    // The projection and viewport matrices are multiplied in this argument order; the result is
    // copied raw into the device matrix.
    MatrixMultiplyF(&product, &t.projectionF, &t.viewportF);
    D3DMATRIX matrix;
    static_assert(sizeof(matrix) == sizeof(product.m), "a matrix as the device takes it");
    std::memcpy(&matrix, product.m, sizeof(matrix));
    D3D9Gfx_StateProjectionMatrixSet(matrix);
    return 0;
}

// A nonzero value in either argument reapplies the projection; 0 and 0 do nothing.
int D3D9Gfx_ProjectionMatrixRefresh(int first, int second) {
    return first || second ? D3D9Gfx_ProjectionMatrixApply() : 0;
}

int D3D9Gfx_DrawAddColorApply() {
    // Vertices already queued were drawn with the old add colour, so they are flushed first,
    // except under force.
    if (!D3D9DeviceStateGet().force) D3D9Gfx_VertexBatchFlush(0);
    const float* add = DrawSettingsGet().addColorF;
    // Pixel constant 22 receives 0 in its first component, followed by the add colour's red, green
    // and blue.
    const float v[4] = {0.0f, add[0], add[1], add[2]};
    D3D9Gfx_ShaderConstantWrite(&D3D9ShaderConstantManagerGet(), kD3D9ConstPixelFloat, 0, 22, v, 1, 1);
    return 0;
}

int D3D9Gfx_SubBackBufferPrepare() {
    // The sub back buffer is made here only when not windowed and the full-screen mode is nonzero.
    if (WindowModeGet() == 0 && FullScreenModeGet() != 0) D3D9Gfx_SubBackBufferCreate();
    return 0;
}

// An existing sub back buffer returns 0 at once. Without multisampling, a render-target texture is
// tried first, sized to powers of two when required: 800x600 becomes 1024x1024. With
// multisampling, or if the texture fails, a plain render target is made at the main size.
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
            // The formatted log adds the line end itself: one more would leave an empty line.
            LogPrintfUtf16(u"サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ",
                           int(d.screenFormat), width, height);
        } else if (FAILED(D3D9Api_TextureGetSurfaceLevel(g_sub.texture, 0, &g_sub.surface))) {
            LogPutUtf16(u"サブバックバッファ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
            D3D9Gfx_SubBackBufferRelease();
            return -1;
        }
    }
    // Reached with multisampling, or after the texture could not be made; any texture left behind
    // is dropped before the fallback.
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
    // The back buffer's current picture moves into the new sub buffer, and the back buffer is then
    // filled with 0.
    D3D9Api_StretchRect(d.backBuffer, nullptr, g_sub.surface, nullptr, D3DTEXF_NONE);
    D3D9Api_ColorFill(d.backBuffer, nullptr, 0);
    D3D9DeviceState& s = D3D9DeviceStateGet();
    const int force = s.force;
    // Force makes the state cache send the target even if it believes that target is already
    // bound.
    s.force = 1;
    // While masking is in use the mask screen keeps the screen's draws.
    IDirect3DSurface9* mask = D3D9Mask_TargetGet();
    D3D9Gfx_StateRenderTargetSet(mask ? mask : g_sub.surface, 0);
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
    // Outside full-screen mode 2 (including any window), each present ensures the sub back buffer
    // exists.
    if (WindowModeGet() == 1 || GraphicsStateGet().fullScreenMode != 2) D3D9Gfx_SubBackBufferCreate();
    return D3D9Api_PresentToWindow();
}

// Example: a 640x480 picture at scale 1.5 gives 960x720. Centred in a 1920x1080 client, that is
// left (1920-960)/2 = 480 and top (1080-720)/2 = 180. In a 961-wide client, left is 0 and right
// 960, which snaps to 961.
void D3D9Gfx_PresentRectsCalc(const D3D9PresentInput& in, RECT* source, RECT* dest) {
    *source = RECT{0, 0, in.width, in.height};
    const LONG w = LONG(in.width * in.scaleX), h = LONG(in.height * in.scaleY);
    *dest = RECT{0, 0, w, h};
    if (in.centred) {
        // Centred, the halves divided toward zero; an edge within a pixel of the client's sticks to it.
        const RECT& c = in.client;
        RECT& d = *dest;
        d.left = (c.right - w - c.left) / 2;
        d.top = (c.bottom - h - c.top) / 2;
        d.right = d.left + w;
        d.bottom = d.top + h;
        if (std::abs(d.left - c.left) <= 1) d.left = c.left;
        if (std::abs(d.top - c.top) <= 1) d.top = c.top;
        if (std::abs(d.right - c.right) <= 1) d.right = c.right;
        if (std::abs(d.bottom - c.bottom) <= 1) d.bottom = c.bottom;
    }
    // A tool bar overrides the vertical placement. The picture sits below a top bar, or against
    // the client's bottom edge otherwise.
    if (in.toolbarHeight > 0) {
        if (in.toolbarTop) {
            dest->top = in.toolbarHeight;
            dest->bottom = dest->top + h;
        } else {
            dest->bottom = in.clientHeight;
            dest->top = dest->bottom - h;
        }
    }
    // 320x240 emulation overrides everything above: the 320x240 source goes to 640x480 times the
    // scale.
    if (in.emulation320x240) {
        *source = RECT{0, 0, 320, 240};
        *dest = RECT{0, 0, LONG(in.scaleX * 640), LONG(in.scaleY * 480)};
    }
}

// Produces up to four bands: top and bottom span the client's full width, while left and right
// span only the destination's height. Returns the count. A client of {0,0,1920,1080} around a
// destination of {480,180,1440,900} gives four bands.
int D3D9Gfx_MarginBands(const RECT& c, const RECT& d, RECT out[4]) {
    int n = 0;
    if (c.top != d.top) out[n++] = RECT{c.left, c.top, c.right, d.top};
    if (c.bottom != d.bottom) out[n++] = RECT{c.left, d.bottom, c.right, c.bottom};
    if (c.left != d.left) out[n++] = RECT{c.left, d.top, d.left, d.bottom};
    if (c.right != d.right) out[n++] = RECT{d.right, d.top, c.right, d.bottom};
    return n;
}

// Margins are painted on the next three presents after each size change; the function returns the
// number of bands painted.
int D3D9Api_PresentMarginsPaint(const RECT& dest) {
    D3D9GfxState& d = D3D9GfxStateGet();
    // Every size change restarts the count, also one back to a client rectangle seen before (a
    // maximise after a restore): the window class paints no background of its own.
    WINDOW_STATE& ws = WindowStateGet();
    if (ws.windowSizeChanged) {
        ws.windowSizeChanged = 0;
        d.borderCountdown = 3;
    }
    if (d.borderCountdown <= 0) return 0;
    --d.borderCountdown;
    const HWND window = reinterpret_cast<HWND>(PresentWindowGet());
    RECT client{};
    GetClientRect(window, &client);
    RECT bands[4];
    const int n = D3D9Gfx_MarginBands(client, dest, bands);
    HDC dc = n ? GetDC(window) : nullptr;
    if (!dc) return 0;
    const GRAPHICS_STATE& gs = GraphicsStateGet();
    // A brush of the background colour is created only when a background has been set, and deleted
    // after use. Otherwise the stock black brush is used.
    HBRUSH own = gs.backgroundSet ? CreateSolidBrush(RGB(gs.backgroundR, gs.backgroundG, gs.backgroundB)) : nullptr;
    const HBRUSH brush = own ? own : static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    for (int i = 0; i < n; ++i) FillRect(dc, &bands[i], brush);
    if (own) DeleteObject(own);
    ReleaseDC(window, dc);
    return n;
}

namespace {

// The state a full-screen blit changes and puts back.
struct BlitSaved {
    // Saves all eight render targets, the viewport, and stage 0's magnification and minification
    // filters.
    IDirect3DSurface9* targets[8];
    D3DVIEWPORT9 viewport;
    DWORD magFilter, minFilter;
};

// Binds target 0 to the device back buffer rather than the sub buffer, unbinds 1 to 7, and clears
// to the background colour.
BlitSaved BlitBegin() {
    D3D9DeviceState& s = D3D9DeviceStateGet();
    BlitSaved saved{};
    std::memcpy(saved.targets, s.renderTargets, sizeof(saved.targets));
    saved.viewport = s.viewport;
    saved.magFilter = DWORD(s.samplers[0].magFilter);
    saved.minFilter = DWORD(s.samplers[0].minFilter);
    D3D9Gfx_StateRenderTargetSet(D3D9GfxStateGet().backBuffer, 0);
    for (int i = 1; i < 8; ++i) D3D9Gfx_StateRenderTargetSet(nullptr, i);
    D3D9Api_Clear(0, nullptr, D3DCLEAR_TARGET, Background(), 1.0f, 0);
    return saved;
}

// The filters are restored straight to the device, since the blit set them past the cache. The
// viewport is sent under force so the device gets it even when the cache already matches.
void BlitEnd(const BlitSaved& saved) {
    D3D9DeviceState& s = D3D9DeviceStateGet();
    for (int i = 0; i < 8; ++i) D3D9Gfx_StateRenderTargetSet(saved.targets[i], i);
    D3D9Api_SetSamplerState(0, D3DSAMP_MAGFILTER, saved.magFilter);
    D3D9Api_SetSamplerState(0, D3DSAMP_MINFILTER, saved.minFilter);
    const int force = s.force;
    s.force = 1;
    D3D9Gfx_StateViewportSet(saved.viewport);
    s.force = force;
}

}  // namespace

// Returns -1 without a sub back buffer. A multisampled buffer has no texture, so it is stretched.
// A textured one is drawn as a filtered quad into the fit rectangle.
int D3D9Api_SubBackBufferBlit(const RECT& source) {
    if (!g_sub.surface) return -1;
    FullScreenFitRectCalc();
    const GRAPHICS_STATE& gs = GraphicsStateGet();
    const RECT dest{gs.fitLeft, gs.fitTop, gs.fitRight, gs.fitBottom};
    const bool point = gs.fullScreenScalingMode == 1;
    D3D9DeviceState& s = D3D9DeviceStateGet();
    if (!g_sub.texture) {
        // A multisampled sub back buffer: cleared around, then stretched.
        const bool linear = !point && (D3D9GfxStateGet().caps.StretchRectFilterCaps & D3DPTFILTERCAPS_MAGFLINEAR);
        // Used only for its clear: the target is the back buffer and the area around the fit
        // rectangle gets the background, then the saved states go straight back.
        BlitEnd(BlitBegin());
        const HRESULT h = D3D9Api_StretchRect(g_sub.surface, &source, D3D9GfxStateGet().backBuffer, &dest,
                                              linear ? D3DTEXF_LINEAR : D3DTEXF_POINT);
        if (FAILED(h)) {
            LogPrintfUtf16(u"Direct3DDevice9 StretchRect 失敗 箇所３ 戻り値 0x%08x", unsigned(h));
            return -1;
        }
        return 0;
    }
    const BlitSaved saved = BlitBegin();
    D3D9Gfx_SceneBegin();
    const DWORD filter = point ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    D3D9Api_SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    D3D9Api_SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    // The cached depth-test state is kept so it can be put back after the quad.
    const int zEnable = s.zEnable;
    D3D9Gfx_StateZEnableSet(0);
    D3D9Gfx_StateVertexShaderReset(0);
    D3D9Gfx_StatePixelShaderReset(0);
    D3D9Gfx_StateVertexBufferSet(nullptr, 0);
    D3D9Gfx_StateIndexBufferSet(nullptr);
    D3D9BlendInfo blend{};
    blend.alphaTestEnable = blend.alphaBlendEnable = 0;
    blend.alphaRef = blend.alphaFunc = blend.separateAlphaEnable = -1;
    blend.srcBlend = blend.destBlend = blend.blendOp = -1;
    blend.srcBlendAlpha = blend.destBlendAlpha = blend.blendOpAlpha = -1;
    blend.textureFactor = 0xFFFFFFFFu;
    blend.stageCount = 2;
    for (D3D9TextureStageInfo& stage : blend.stages) stage = kD3D9StageLeftAlone;
    // Only stage 0 samples the sub texture, taking colour and alpha from it unchanged. Disabling
    // stage 1 ends the stage cascade there.
    blend.stages[0] = D3D9TextureStageInfo{
        g_sub.texture, 0, -1, D3DTA_CURRENT, -1, D3DTOP_SELECTARG1, D3DTA_TEXTURE, -1, D3DTOP_SELECTARG1};
    blend.stages[1].colorOp = blend.stages[1].alphaOp = D3DTOP_DISABLE;
    D3D9Gfx_StateBlendInfoSet(blend, 0, 0, 0);
    D3D9Gfx_StateFvfSet(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    struct Vertex {
        float x, y, z, rhw;
        DWORD colour;
        float u, v;
    };
    // Texture coordinates are the source rectangle over the texture size: 0..800 on a 1024-wide
    // texture gives u from 0 to 0.78125. The -0.5 shift follows Direct3D 9's rule for mapping
    // pixel centres to texel centres.
    const float w = float(g_sub.width), h = float(g_sub.height);
    const Vertex quad[4] = {
        {float(dest.left) - 0.5f, float(dest.top) - 0.5f, 0, 1, 0xFFFFFFFFu, float(source.left) / w,
         float(source.top) / h},
        {float(dest.right) - 0.5f, float(dest.top) - 0.5f, 0, 1, 0xFFFFFFFFu, float(source.right) / w,
         float(source.top) / h},
        {float(dest.left) - 0.5f, float(dest.bottom) - 0.5f, 0, 1, 0xFFFFFFFFu, float(source.left) / w,
         float(source.bottom) / h},
        {float(dest.right) - 0.5f, float(dest.bottom) - 0.5f, 0, 1, 0xFFFFFFFFu, float(source.right) / w,
         float(source.bottom) / h},
    };
    // The blit's quad is drawn at once, past the batch.
    D3D9Api_DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    D3D9Gfx_SceneEnd();
    BlitEnd(saved);
    D3D9Gfx_StateZEnableSet(zEnable);
    return 0;
}

int D3D9Api_PresentTimerSetup(int flag) {
    // The timer is set only for a nonzero flag; both paths return 0.
    if (flag) Platform::Displays().TimerSet(kFrontScreenTimerMs, &FrontScreenTimerProc, nullptr);
    return 0;
}

int D3D9Gfx_DrawScreenSetFinish(int drawScreen) {
    // Only drawing to the front screen starts the present timer.
    return D3D9Api_PresentTimerSetup(drawScreen == kScreenFront);
}

// Builds the placement input from the window state and works out the rectangles. It then moves the
// sub buffer into the back buffer, by a StretchRect in a window or full-screen mode 2 and by the
// filtered blit otherwise. While minimised it skips the present, only waiting for vsync when
// running in the background with vsync on. Full screen presents the whole buffer; a window
// presents source to dest.
int D3D9Api_PresentToWindow() {
    const GRAPHICS_STATE& gs = GraphicsStateGet();
    const D3D9GfxState& d = D3D9GfxStateGet();
    const WINDOW_STATE& ws = WindowStateGet();
    const bool window = WindowModeGet() == 1;
    const HWND target = reinterpret_cast<HWND>(PresentWindowGet());
    D3D9PresentInput in{};
    in.width = gs.mainWidth, in.height = gs.mainHeight;
    in.scaleX = in.scaleY = 1.0;
    WindowScaleGet(&in.scaleX, &in.scaleY);
    // A maximised window that stretches the picture fits and centres it, as the window part
    // scales it and maps the mouse (a resizable window too: the game's always is).
    in.centred = window && ws.maximised && !ws.noStretch;
    if (in.centred) GetClientRect(target, &in.client);
    if (window && (in.toolbarHeight = ToolbarHeightPx()) > 0) {
        RECT client{};
        GetClientRect(target, &client);
        in.toolbarTop = ws.resizable || ws.scaleSet;
        in.clientHeight = int(client.bottom - client.top);
    }
    // 320x240 emulation applies only in a window, or when full-screen mode 0 was requested.
    in.emulation320x240 = gs.emulation320x240 && (window || gs.fullScreenModeRequested == 0);
    RECT source, dest;
    D3D9Gfx_PresentRectsCalc(in, &source, &dest);
    SurfaceOpening();
    if (g_sub.surface) {
        if (window || gs.fullScreenMode == 2) {
            const HRESULT h = D3D9Api_StretchRect(g_sub.surface, &source, d.backBuffer, nullptr, D3DTEXF_NONE);
            if (FAILED(h)) {
                LogPrintfUtf16(window ? u"Direct3DDevice9 StretchRect 失敗 箇所１ 戻り値 0x%08x"
                                      : u"Direct3DDevice9 StretchRect 失敗 箇所２ 戻り値 0x%08x",
                               unsigned(h));
                return -1;
            }
        } else if (D3D9Api_SubBackBufferBlit(source) != 0) {
            // A plain log line has no line end of its own: without one the next line runs on.
            LogPutUtf16(u"サブバックバッファの内容をバックバッファへ転送する処理が失敗しました\n");
            return -1;
        }
    }
    IDirect3DSwapChain9* chain = D3D9ApiGlobalsGet().swapChain;
    if (!chain) return 0;
    if (ws.minimised) {
        if (RunInBackgroundGet() && !gs.vsyncOff) DDrawApi_VSyncWait();
        return 0;
    }
    // Full screen presents without rectangles, so the whole back buffer fills the screen.
    if (!window) return FAILED(D3D9Api_SwapChainPresent(chain, nullptr, nullptr, target, nullptr, 0)) ? -1 : 0;
    if (FAILED(D3D9Api_SwapChainPresent(chain, &source, &dest, target, nullptr, 0))) return -1;
    // The tool bar's window paints around the picture itself.
    if (in.centred && in.toolbarHeight <= 0) D3D9Api_PresentMarginsPaint(dest);
    return 0;
}

}  // namespace MxLib
