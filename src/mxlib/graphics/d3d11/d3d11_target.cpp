// What the back end draws into: the draw area with its viewport and matrices, the draw screen
// and its depth buffer, clears and fills of targets, copies into graphs and the read-back.
#include "mxlib/graphics/d3d11/d3d11_target.h"

#include <algorithm>
#include <cstring>

#include "mxlib/core/log.h"
#include "mxlib/core/math.h"
#include "mxlib/core/window_hooks.h"
#include "mxlib/graphics/d3d11/d3d11_constants.h"
#include "mxlib/graphics/d3d11/d3d11_device.h"
#include "mxlib/graphics/d3d11/d3d11_light.h"
#include "mxlib/graphics/d3d11/d3d11_mask.h"
#include "mxlib/graphics/d3d11/d3d11_output.h"
#include "mxlib/graphics/d3d11/d3d11_prepare.h"
#include "mxlib/graphics/d3d11/d3d11_shadow.h"
#include "mxlib/graphics/d3d11/d3d11_state.h"
#include "mxlib/graphics/d3d11/d3d11_texture.h"
#include "mxlib/graphics/d3d11/d3d11_transfer.h"
#include "mxlib/graphics/draw_screen_access.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_query.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graph_transfer.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/mask_screen.h"
#include "mxlib/graphics/transform_state.h"
#include "mxlib/image/base_image.h"
#include "platform/services.h"

// The Win32 function table of the platform part, loaded once with the process made DPI aware (its
// header cannot follow <windows.h>).
namespace Platform::Native {
void WinApiEnsure();
}

namespace MxLib {

namespace {

ID3D11Texture2D* g_lockStaging = nullptr;

int MatrixStore(const MAT4F* matrix, int offset) {
    D3D11ConstantBuffer* buffer = D3D11StandardConstantsGet().baseVS;
    if (!buffer) return -1;
    float* out = reinterpret_cast<float*>(static_cast<uint8_t*>(buffer->data) + offset);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) out[column * 4 + row] = matrix->m[row][column];
    buffer->dirty = 1;
    return 0;
}

int GraphMipLevels(const GRAPH_RECORD* graph) {
    return std::max(1, int(graph->orig->desc[kDescMipLevels]));
}

DXGI_FORMAT GraphFormat(const GRAPH_RECORD* graph) {
    return D3D11GfxStateGet().textureFormats[graph->orig->formatIndex];
}

// The render-target view of a drawable graph's face and mip, null when it has none.
ID3D11RenderTargetView* GraphTargetView(const GRAPH_RECORD* graph, int face, int mip) {
    const D3D11GraphTexture* t = D3D11Gfx_GraphFirstTextureGet(graph);
    if (!t || !t->targets || face < 0 || mip < 0 || mip >= GraphMipLevels(graph)) return nullptr;
    if (face >= (graph->orig->desc[kDescCube] ? 6 : 1)) return nullptr;
    return t->targets[face * GraphMipLevels(graph) + mip];
}

// The screen's single-sample texture, its multisampled one resolved into it first.
ID3D11Texture2D* ScreenTextureResolved(ID3D11ShaderResourceView** view) {
    const D3D11GfxState& g = D3D11GfxStateGet();
    const D3D11SubBackBuffer& sub = g.subBackBuffer;
    if (sub.texture) {
        if (sub.multisampleTexture)
            D3D11Api_ResolveSubresource(sub.texture, 0, sub.multisampleTexture, 0, DXGI_FORMAT_R8G8B8A8_UNORM);
        if (view) *view = sub.view;
        return sub.texture;
    }
    // Without a sub back buffer (a window, just after a restart) the main back buffer is the screen.
    const D3D11OutputWindow& main = g.outputWindows[g.mainOutputWindow];
    if (view) *view = main.backBufferView;
    return main.backBuffer;
}

}  // namespace

int D3D11Gfx_StateScreenMatrixSet(const MAT4F* matrix) {
    return MatrixStore(matrix, 0);
}

int D3D11Gfx_StateProjectionMatrixSet(const MAT4F* matrix) {
    return MatrixStore(matrix, 64);
}

void D3D11Gfx_ScreenMatrixBuild(float left, float top, float width, float height, MAT4F* out) {
    std::memset(out, 0, sizeof(*out));
    out->m[0][0] = 2.0f / width;
    out->m[1][1] = -2.0f / height;
    out->m[2][2] = 1.0f;
    out->m[3][0] = -1.0f - 2.0f * left / width;
    out->m[3][1] = 1.0f + 2.0f * top / height;
    out->m[3][3] = 1.0f;
}

int D3D11Gfx_DrawAreaApply() {
    if (!D3D11Api_DeviceExists()) return -1;
    const MX_RECT& area = DrawSettingsGet().drawArea;
    const int width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 0) return -1;
    const D3D11_VIEWPORT viewport{float(area.left), float(area.top), float(width), float(height), 0.0f, 1.0f};
    D3D11Gfx_StateViewportSet(&viewport);
    D3D11Gfx_ProjectionMatrixRefresh();
    DrawSettingsGet().setup2D = 0;  // the front end's 2D set-up is renewed before the next draw
    // The 2D vertex shaders take pixel positions through this matrix to the viewport's clip space.
    MAT4F screen;
    D3D11Gfx_ScreenMatrixBuild(viewport.TopLeftX, viewport.TopLeftY, viewport.Width, viewport.Height, &screen);
    return D3D11Gfx_StateScreenMatrixSet(&screen);
}

int D3D11Gfx_DrawAddColorApply(int r, int g, int b) {
    const float colour[4] = {float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, 0.0f};
    return D3D11Gfx_StateAddColorSet(colour);
}

int D3D11Gfx_ShaderResourceUnbindRelease(ID3D11ShaderResourceView* view) {
    if (!view) return 0;
    D3D11DeviceState& s = D3D11DeviceStateGet();
    bool held = false;
    for (int slot = 0; slot < kD3D11ShaderResourceSlots; ++slot) {
        if (s.views[slot] != view) continue;
        ID3D11ShaderResourceView* none = nullptr;
        D3D11Gfx_StateShaderResourcesSet(slot, 1, &none);  // flushes before the first
        held = true;
    }
    if (held) {
        // The draw texture may have been this view: the next draw sets its texture again.
        D3D11DrawPrepState& prep = D3D11DrawPrepStateGet();
        if (prep.texture && !s.force) Gfx_VertexBatchFlush(0);
        prep.setupNeeded = 1;
        prep.texture = nullptr;
        prep.textureView = nullptr;
        prep.shaderStale = 1;
    }
    D3D11Api_ShaderResourceViewRelease(view);
    return 0;
}

int D3D11Gfx_ScreenTargetBind() {
    if (!D3D11Api_DeviceExists()) return -1;
    // While masking is in use the mask's work screen takes the screen's draws.
    const D3D11MaskScreenObjects& mask = D3D11MaskScreenObjectsGet();
    if (MaskScreenStateGet().useFlag && mask.screen)
        return D3D11Gfx_StateRenderTargetSet(mask.screen, mask.screenTarget, 0);
    const D3D11GfxState& g = D3D11GfxStateGet();
    if (g.subBackBuffer.texture) {
        ID3D11Texture2D* texture =
            g.subBackBuffer.multisampleTexture ? g.subBackBuffer.multisampleTexture : g.subBackBuffer.texture;
        return D3D11Gfx_StateRenderTargetSet(texture, g.subBackBuffer.target, 0);
    }
    const D3D11OutputWindow& main = g.outputWindows[g.mainOutputWindow];
    return D3D11Gfx_StateRenderTargetSet(main.backBuffer, main.backBufferTarget, 0);
}

namespace {

// The view a clear of render-target slot `slot` reaches; null skips the slot. The screen is the
// sub back buffer or the window's back buffer even while masking draws into the work screen.
ID3D11RenderTargetView* ClearTargetView(int slot) {
    const DRAW_SETTINGS& s = DrawSettingsGet();
    const HANDLE_ID handle = slot == 0 ? s.drawScreen : s.renderTargets[slot - 1];
    if (handle == 0) return nullptr;
    if (handle > 0) {
        if (const SHADOWMAP_RECORD* map = ShadowMapRecordGet(handle, 0))
            return D3D11Gfx_ShadowMapObjectsGet(map)->target;
        if (const GRAPH_RECORD* graph = GraphRecordGet(handle, 0))
            return GraphTargetView(graph, s.surfaceIndex[slot], s.mipLevel[slot]);
    }
    if (handle == kD3D11CachedTargetCode) return D3D11DeviceStateGet().targetViews[slot];
    if (slot != 0) return nullptr;
    const D3D11GfxState& g = D3D11GfxStateGet();
    if (g.subBackBuffer.texture) return g.subBackBuffer.target;
    return g.outputWindows[g.mainOutputWindow].backBufferTarget;
}

}  // namespace

int D3D11Gfx_DrawScreenClear() {
    if (!D3D11Api_DeviceExists()) return 0;
    const GRAPHICS_STATE& gs = GraphicsStateGet();
    const FLOAT colour[4] = {float(gs.backgroundR) / 255.0f, float(gs.backgroundG) / 255.0f,
                             float(gs.backgroundB) / 255.0f, float(gs.backgroundA) / 255.0f};
    for (int slot = 0; slot < kD3D11RenderTargetSlots; ++slot) {
        ID3D11RenderTargetView* view = ClearTargetView(slot);
        if (!view) continue;
        D3D11Gfx_PendingDrawsFlush();
        D3D11Api_ClearRenderTargetView(view, colour);
    }
    const D3D11DeviceState& s = D3D11DeviceStateGet();
    if (s.depthView) {
        D3D11Gfx_PendingDrawsFlush();
        D3D11Api_ClearDepthStencilView(s.depthView, D3D11_CLEAR_DEPTH, 1.0f, 0);
    }
    return 0;
}

int D3D11Gfx_DrawScreenLock(const RECT* rect, BASEIMAGE* out, const GRAPH_RECORD* graph, int arraySlice, int mip,
                            int piece) {
    if (!D3D11Api_DeviceExists() || g_lockStaging) return -1;
    D3D11Gfx_PendingDrawsFlush();
    ID3D11Texture2D* source = nullptr;
    RECT area = *rect;
    if (graph) {
        if (piece < 0 || piece >= graph->drawPieceCount) return -1;
        const GRAPH_DRAW_PIECE& p = GraphDrawPiecesGet(graph)[piece];
        if (const D3D11GraphTexture* t = D3D11Gfx_PieceTextureGet(p.origPiece)) {
            // A multisampled graph still drawn into shows what it holds so far.
            D3D11Gfx_TextureResolve(t, arraySlice * GraphMipLevels(graph) + mip, GraphFormat(graph));
            source = t->texture;
            // The piece covers its place in the graph from its place in the texture (a derived
            // graph lies inside its piece's texture).
            const int dx = p.sourceX - p.destX, dy = p.sourceY - p.destY;
            area = RECT{rect->left + dx, rect->top + dy, rect->right + dx, rect->bottom + dy};
        }
    } else {
        source = ScreenTextureResolved(nullptr);
        arraySlice = mip = 0;
    }
    if (!source || D3D11Gfx_TextureReadbackMap(source, arraySlice, mip, &area, out, &g_lockStaging) != 0) {
        LogPutUtf16(u"描画対象バッファのロックに失敗しました\n");
        return -1;
    }
    return 0;
}

int D3D11Gfx_DrawScreenUnlock() {
    D3D11Gfx_TextureReadbackUnmap(g_lockStaging);
    g_lockStaging = nullptr;
    return 0;
}

int D3D11Gfx_DrawScreenPixelGet(int x, int y) {
    const RECT one{x, y, x + 1, y + 1};
    BASEIMAGE image{};
    const DRAW_SETTINGS& s = DrawSettingsGet();
    const GRAPH_RECORD* graph = s.drawScreen >= 0 ? GraphRecordGet(s.drawScreen, 0) : nullptr;
    if (graph) {
        // A graph drawn into at a mip level is read at that level, which is smaller.
        int width = 0, height = 0;
        MipLevelSizeCalc(graph->width, graph->height, s.mipLevel[0], &width, &height);
        if (x < 0 || y < 0 || x >= width || y >= height) return -1;
    }
    if (D3D11Gfx_DrawScreenLock(&one, &image, graph, s.surfaceIndex[0], s.mipLevel[0]) != 0) return -1;
    const uint32_t colour = D3D11Gfx_PixelColorRead(image);
    D3D11Gfx_DrawScreenUnlock();
    return int(colour);
}

int D3D11Gfx_DrawScreenSet(int screen, int face, int mip, GRAPH_RECORD* graph, GRAPH_RECORD* previous,
                           SHADOWMAP_RECORD* shadowMap, SHADOWMAP_RECORD* previousShadowMap) {
    return D3D11Gfx_DrawScreenTargetsSet(screen, face, mip, graph, previous, shadowMap, previousShadowMap);
}

int D3D11Gfx_DrawScreenTargetsSet(int screen, int, int, GRAPH_RECORD* graph, GRAPH_RECORD* previous,
                                  SHADOWMAP_RECORD* shadowMap, SHADOWMAP_RECORD*, ID3D11RenderTargetView* view,
                                  ID3D11DepthStencilView* depthView) {
    if (!D3D11Api_DeviceExists()) return -1;
    D3D11Gfx_PendingDrawsFlush();
    // The new target must not stay bound as a texture of the pixel stage.
    D3D11Gfx_DrawSettingTextureSet(nullptr, nullptr);
    static ID3D11ShaderResourceView* const kNone[kD3D11ShaderResourceSlots] = {};
    D3D11Gfx_StateShaderResourcesSet(0, kD3D11ShaderResourceSlots, kNone);
    const DRAW_SETTINGS& s = DrawSettingsGet();
    if (const D3D11GraphTexture* t = D3D11Gfx_GraphFirstTextureGet(previous))
        D3D11Gfx_TextureResolve(t, s.surfaceIndex[0] * GraphMipLevels(previous), GraphFormat(previous));
    // The views of the shadow maps in use went with the others.
    if (ShadowMapUseStateGet().count > 0) D3D11DrawPrepStateGet().setupNeeded = 1;
    const D3D11MaskScreenObjects& mask = D3D11MaskScreenObjectsGet();
    if (MaskScreenStateGet().useFlag && mask.screen && mask.screenTarget) {
        D3D11Gfx_StateRenderTargetSet(mask.screen, mask.screenTarget, 0);
    } else if (shadowMap) {
        const D3D11ShadowMapObjects* o = D3D11Gfx_ShadowMapObjectsGet(shadowMap);
        if (!o->target) return -1;
        D3D11Gfx_StateRenderTargetSet(o->texture, o->target, 0);
        // What is drawn into a shadow map is tested against its own depth.
        return D3D11Gfx_StateDepthTargetSet(o->depthTexture, o->depthView);
    } else if (graph && screen >= 0) {
        const D3D11GraphTexture* t = D3D11Gfx_GraphFirstTextureGet(graph);
        ID3D11RenderTargetView* target = GraphTargetView(graph, s.surfaceIndex[0], s.mipLevel[0]);
        // A graph without its texture or view (a rebuild could not make them) is an empty target:
        // nothing drawn for it may land in the one bound before.
        ID3D11Texture2D* texture = !target ? nullptr : t->multisampleTexture ? t->multisampleTexture : t->texture;
        D3D11Gfx_StateRenderTargetSet(texture, target, 0);
    } else if (view) {
        ID3D11Resource* resource = nullptr;
        D3D11Api_ViewGetResource(view, &resource);
        D3D11Gfx_StateRenderTargetSet(static_cast<ID3D11Texture2D*>(resource), view, 0);
        if (resource) resource->Release();
    } else {
        D3D11Gfx_ScreenTargetBind();
    }
    return D3D11Gfx_DepthBufferBindForScreen(depthView);
}

int D3D11Gfx_DrawScreenSetFinish(int screen) {
    Platform::Native::WinApiEnsure();
    if (screen == kScreenFront) Platform::Displays().TimerSet(kFrontScreenTimerMs, &FrontScreenTimerProc, nullptr);
    return 0;
}

namespace {

// What each further render-target slot holds, so that a multisampled graph is resolved when it
// leaves its slot.
struct SlotTarget {
    HANDLE_ID graph;
    int face, mip;
};
SlotTarget g_slotTargets[kD3D11RenderTargetSlots];

}  // namespace

int D3D11Gfx_ShaderRenderTargetSet(int slot, HANDLE_ID graph, int face, int mip) {
    if (!D3D11Api_DeviceExists() || GraphicsStateGet().renderTargetCount <= 1) return -1;
    if (slot < 0 || slot >= kD3D11RenderTargetSlots) return -1;
    D3D11Gfx_PendingDrawsFlush();
    D3D11Gfx_DrawSettingTextureSet(nullptr, nullptr);
    SlotTarget& held = g_slotTargets[slot];
    if (held.graph > 0) {
        if (const GRAPH_RECORD* before = GraphRecordGet(held.graph, 0))
            if (const D3D11GraphTexture* t = D3D11Gfx_GraphFirstTextureGet(before))
                D3D11Gfx_TextureResolve(t, held.face * GraphMipLevels(before) + held.mip, GraphFormat(before));
    }
    DRAW_SETTINGS& s = DrawSettingsGet();
    if (const GRAPH_RECORD* record = graph > 0 ? GraphRecordGet(graph, 0) : nullptr) {
        // A refused graph leaves the slot bound as it was, so its record stays too: what is drawn
        // there from now on is resolved when the graph leaves.
        if (!record->orig || !record->orig->desc[kDescDrawable]) return -1;
        const D3D11GraphTexture* t = D3D11Gfx_GraphFirstTextureGet(record);
        ID3D11RenderTargetView* target = GraphTargetView(record, face, mip);
        if (!t || !target) return -1;
        D3D11Gfx_StateRenderTargetSet(t->multisampleTexture ? t->multisampleTexture : t->texture, target, slot);
        held = SlotTarget{graph, face, mip};
        if (slot == 0) ZBufferStateRefresh();
        return 0;
    }
    held = SlotTarget{};
    // The emptied slot holds no handle, slot 0 included: nothing is drawn or cleared there.
    if (slot > 0)
        s.renderTargets[slot - 1] = 0;
    else
        s.drawScreen = 0;
    s.surfaceIndex[slot] = 0;
    s.mipLevel[slot] = 0;
    D3D11Gfx_StateRenderTargetSet(nullptr, nullptr, slot);
    return 0;
}

int D3D11Gfx_DrawScreenTargetGet(D3D11DrawScreenTarget* out, int resolve) {
    *out = D3D11DrawScreenTarget{};
    if (!D3D11Api_DeviceExists()) return -1;
    const DRAW_SETTINGS& s = DrawSettingsGet();
    if (s.drawScreen >= 0) {
        const GRAPH_RECORD* graph = GraphRecordGet(s.drawScreen, 0);
        const D3D11GraphTexture* t = D3D11Gfx_GraphFirstTextureGet(graph);
        ID3D11RenderTargetView* target = GraphTargetView(graph, s.surfaceIndex[0], s.mipLevel[0]);
        if (!t || !target) return -1;
        if (resolve && t->multisampleTexture) {
            const UINT sub = UINT(s.surfaceIndex[0] * GraphMipLevels(graph));
            D3D11Api_ResolveSubresource(t->texture, sub, t->multisampleTexture, sub,
                                        D3D11GfxStateGet().textureFormats[graph->orig->formatIndex]);
        }
        *out = {t->texture, t->view, t->multisampleTexture ? t->multisampleTexture : t->texture, target};
        return 0;
    }
    const D3D11GfxState& g = D3D11GfxStateGet();
    const D3D11SubBackBuffer& sub = g.subBackBuffer;
    if (sub.texture) {
        ID3D11Texture2D* texture = sub.texture;
        ID3D11ShaderResourceView* view = sub.view;
        if (resolve) texture = ScreenTextureResolved(&view);
        *out = {texture, view, sub.multisampleTexture ? sub.multisampleTexture : sub.texture, sub.target};
        return 0;
    }
    const D3D11OutputWindow& main = g.outputWindows[g.mainOutputWindow];
    *out = {main.backBuffer, main.backBufferView, main.backBuffer, main.backBufferTarget};
    return main.backBufferTarget ? 0 : -1;
}

int D3D11Gfx_DrawTargetAlphaUpdate() {
    DRAW_SETTINGS& s = DrawSettingsGet();
    bool alpha = s.drawScreen >= 0;
    for (const HANDLE_ID slot : s.renderTargets) alpha = alpha && slot <= 0;
    if (alpha) {
        const GRAPH_RECORD* graph = GraphRecordGet(s.drawScreen, 0);
        alpha = graph && graph->orig && graph->orig->desc[kDescHardware] && graph->orig->desc[kDescAlpha];
    }
    if (s.drawTargetAlpha == (alpha ? 1 : 0)) return 0;
    s.drawTargetAlpha = alpha ? 1 : 0;
    // Blending into a target with alpha keeps the target's alpha apart: the preparation is redone.
    D3D11DrawPrepState& prep = D3D11DrawPrepStateGet();
    prep.setupNeeded = 1;
    prep.shaderStale = 1;
    s.stateChanged = 1;
    return 0;
}

int D3D11Gfx_DepthBufferSelect() {
    return D3D11Gfx_DepthBufferBindForScreen(nullptr);
}

namespace {

// The depth texture of a graph and its view of `mip`; false when it has none.
bool GraphDepth(const GRAPH_RECORD* graph, int mip, ID3D11Texture2D** texture, ID3D11DepthStencilView** view) {
    const D3D11GraphTexture* t = D3D11Gfx_GraphFirstTextureGet(graph);
    if (!t || !t->depthTexture || !t->depthViews) return false;
    *texture = t->depthTexture;
    *view = t->depthViews[std::clamp(mip, 0, GraphMipLevels(graph) - 1)];
    return true;
}

void GraphSize(const GRAPH_RECORD* graph, int* width, int* height) {
    *width = *height = 0;
    // A graph whose texture a rebuild could not make has no size here.
    if (const D3D11GraphTexture* t = D3D11Gfx_GraphFirstTextureGet(graph); t && t->texture) {
        D3D11_TEXTURE2D_DESC desc{};
        D3D11Api_Texture2DGetDesc(t->texture, &desc);
        *width = int(desc.Width), *height = int(desc.Height);
    }
}

}  // namespace

int D3D11Gfx_DepthBufferBindForScreen(ID3D11DepthStencilView* view) {
    if (!D3D11Api_DeviceExists()) return -1;
    if (const SHADOWMAP_RECORD* map = D3D11Gfx_ShadowMapDrawingGet()) {
        const D3D11ShadowMapObjects* o = D3D11Gfx_ShadowMapObjectsGet(map);
        return D3D11Gfx_StateDepthTargetSet(o->depthTexture, o->depthView);
    }
    if (view) {
        ID3D11Resource* resource = nullptr;
        D3D11Api_ViewGetResource(view, &resource);
        D3D11Gfx_StateDepthTargetSet(static_cast<ID3D11Texture2D*>(resource), view);
        if (resource) resource->Release();
        return 0;
    }
    const D3D11DefaultDepthBuffer& depth = D3D11GfxStateGet().depthBuffer;
    const DRAW_SETTINGS& s = DrawSettingsGet();
    const int mip = s.mipLevel[0];
    const int userHandle = GraphicsStateGet().userDepthGraph;
    const GRAPH_RECORD* user = userHandle > 0 ? GraphRecordGet(userHandle, 0) : nullptr;
    ID3D11Texture2D* texture = nullptr;
    ID3D11DepthStencilView* target = nullptr;
    int userWidth = 0, userHeight = 0;
    GraphSize(user, &userWidth, &userHeight);
    const GRAPH_RECORD* graph = s.drawScreen > 0 ? GraphRecordGet(s.drawScreen, 0) : nullptr;
    if (!D3D11Gfx_GraphFirstTextureGet(graph)) {
        int width = 0, height = 0;
        MainScreenSizeGet(&width, &height);
        if (userWidth == width && userHeight == height && GraphDepth(user, mip, &texture, &target))
            return D3D11Gfx_StateDepthTargetSet(texture, target);
        return D3D11Gfx_StateDepthTargetSet(depth.texture, depth.view);
    }
    int width = 0, height = 0;
    GraphSize(graph, &width, &height);
    if (user && userWidth >= width && userHeight >= height && GraphDepth(user, mip, &texture, &target))
        return D3D11Gfx_StateDepthTargetSet(texture, target);
    if (GraphDepth(graph, mip, &texture, &target)) return D3D11Gfx_StateDepthTargetSet(texture, target);
    // The screen's depth buffer fits only a target of its size.
    if (mip == 0 && width == depth.width && height == depth.height)
        return D3D11Gfx_StateDepthTargetSet(depth.texture, depth.view);
    return D3D11Gfx_StateDepthTargetSet(nullptr, nullptr);
}

int D3D11Gfx_GraphFill(GRAPH_RECORD* graph, int r, int g, int b, int a) {
    if (!D3D11Api_DeviceExists()) return -1;
    if (!graph || !graph->orig || !graph->orig->desc[kDescDrawable]) return 2;
    Gfx_VertexBatchFlush(0);
    const FLOAT colour[4] = {float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, float(a) / 255.0f};
    const GRAPH_DRAW_PIECE* pieces = GraphDrawPiecesGet(graph);
    for (int i = 0; i < graph->drawPieceCount; ++i) {
        const D3D11GraphTexture* t = D3D11Gfx_PieceTextureGet(pieces[i].origPiece);
        if (!t->targets || !t->targets[0]) continue;
        D3D11Api_ClearRenderTargetView(t->targets[0], colour);
        // A multisampled graph's texture takes the fill too: it may be drawn before it is a target again.
        D3D11Gfx_TextureResolve(t, 0, GraphFormat(graph));
    }
    return 0;
}

int D3D11Gfx_DrawScreenToGraphCopy(GRAPH_RECORD* dest, GRAPH_RECORD* source, int screen, int face, int mip, int x1,
                                   int y1, int x2, int y2, int destX, int destY) {
    if (!D3D11Api_DeviceExists() || !dest || !dest->orig) return -1;
    Gfx_VertexBatchFlush(0);
    if (!dest->orig->desc[kDescDrawable]) {
        // Through the CPU: the rectangle read back, then sent into the graph's textures.
        const MX_RECT rect{x1, y1, x2, y2};
        BASEIMAGE image{};
        if (DrawScreenLock(&rect, &image, screen, face, mip, 1, 0) < 0) return -1;
        const MX_RECT all{0, 0, image.width, image.height};
        const int result = ImageToGraphBlt(&all, destX, destY, dest->header.handle, &image, nullptr, 0, 0, 0, nullptr);
        DrawScreenUnlock();
        return result < 0 ? -1 : 0;
    }
    const D3D11GraphTexture* to = D3D11Gfx_GraphFirstTextureGet(dest);
    ID3D11RenderTargetView* target = GraphTargetView(dest, 0, 0);
    ID3D11Texture2D* texture = nullptr;
    ID3D11ShaderResourceView* view = nullptr;
    RECT from{x1, y1, x2, y2};
    if (source) {
        if (const D3D11GraphTexture* t = D3D11Gfx_GraphFirstTextureGet(source)) {
            // A source graph whose texture a restore could not make has nothing to give: the copy
            // fails rather than leave the destination as it was.
            if (!t->texture || !t->view) return -1;
            D3D11Gfx_TextureResolve(t, 0, GraphFormat(source));
            texture = t->texture, view = t->view;
            const GRAPH_DRAW_PIECE& piece = GraphDrawPiecesGet(source)[0];
            from = RECT{x1 + piece.sourceX, y1 + piece.sourceY, x2 + piece.sourceX, y2 + piece.sourceY};
        }
    } else {
        texture = ScreenTextureResolved(&view);
    }
    if (!to || !target || !texture || !view) return 0;
    // A texture cannot be read while it is drawn into.
    if (texture == to->texture) return -1;
    const GRAPH_DRAW_PIECE& piece = GraphDrawPiecesGet(dest)[0];
    const RECT into{destX + piece.sourceX, destY + piece.sourceY, destX + piece.sourceX + x2 - x1,
                    destY + piece.sourceY + y2 - y1};
    D3D11Gfx_SimpleTransfer(texture, view, &from, to->multisampleTexture ? to->multisampleTexture : to->texture, target,
                            &into, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    D3D11Gfx_TextureResolve(to, 0, GraphFormat(dest));
    // The transfer set the device's states behind the cache's back.
    return D3D11Gfx_StateReapplyAll();
}

int D3D11Gfx_ProjectionMatrixRefresh() {
    if (!D3D11Api_DeviceExists()) return -1;
    const TRANSFORM_STATE& t = TransformStateGet();
    MAT4F product;
    MatrixMultiplyF(&product, &t.projectionF, &t.viewportF);
    return D3D11Gfx_StateProjectionMatrixSet(&product);
}

int D3D11Gfx_ProjectionMatrixApply() {
    return D3D11Gfx_ProjectionMatrixRefresh() < 0 ? -1 : 0;
}

int D3D11Gfx_DrawModeSet(int mode) {
    if (!D3D11Api_DeviceExists()) return -1;
    D3D11Gfx_StateDrawModeSet(mode);
    return 0;
}

int D3D11Gfx_FogColorSet(uint32_t colour) {
    return D3D11Gfx_StateFogColorSet(colour) < 0 ? -1 : 0;
}

int D3D11Gfx_FogStartEndSet(float start, float end) {
    return D3D11Gfx_StateFogStartEndSet(start, end) < 0 ? -1 : 0;
}

int D3D11Gfx_TextureAddressUVSet(int u, int v, int slot) {
    if (!D3D11Api_DeviceExists()) return -1;
    D3D11Gfx_StateTextureAddressUSet(u, slot);
    D3D11Gfx_StateTextureAddressVSet(v, slot);
    return 0;
}

int D3D11Gfx_TextureTransformSet(int use, const MAT4F* matrix) {
    if (!D3D11Api_DeviceExists()) return -1;
    D3D11Gfx_StateTextureTransformSet(use, matrix);
    return 0;
}

int D3D11Gfx_ViewMatrixSet(const MAT4F* matrix) {
    if (!D3D11Api_DeviceExists()) return -1;
    D3D11Gfx_StateViewMatrixSet(matrix);
    return 0;
}

int D3D11Gfx_WorldMatrixSet(const MAT4F* matrix) {
    if (!D3D11Api_DeviceExists()) return -1;
    D3D11Gfx_StateWorldMatrixSet(matrix);
    return 0;
}

int D3D11Gfx_LightEnableSet(int index, int enable) {
    return D3D11Gfx_StateLightEnableSet(index, enable);
}

int D3D11Gfx_LightSet(int index, const LIGHT_PARAMS* light) {
    return D3D11Gfx_StateLightSet(index, light);
}

}  // namespace MxLib
