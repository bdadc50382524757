// The mask screen's Direct3D 11 bodies behind the front end's mask table.
#include "mxlib/graphics/d3d11/d3d11_mask.h"

#include <algorithm>

#include "mxlib/core/log.h"
#include "mxlib/graphics/d3d11/d3d11_device.h"
#include "mxlib/graphics/d3d11/d3d11_shader.h"
#include "mxlib/graphics/d3d11/d3d11_state.h"
#include "mxlib/graphics/d3d11/d3d11_transfer.h"
#include "mxlib/graphics/draw_screen_access.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/mask_screen.h"

namespace MxLib {

namespace {

// Positions in the graphics state's texture format table that ScreenCreate reads for the work
// screen and the mask image. An entry of DXGI_FORMAT_UNKNOWN at either position makes creation log
// a message and return -1.
constexpr int kScreenFormatIndex = 49;
constexpr int kMaskFormatIndex = 50;
// Used for both the work screen texture and its render target view. The entry at
// kScreenFormatIndex is only checked for being supported.
constexpr DXGI_FORMAT kScreenFormat = DXGI_FORMAT_R8G8B8A8_UNORM;

// Zero-initialized at start. Every function below reads or changes this one set of objects, so the
// whole back end has a single mask screen.
D3D11MaskScreenObjects g_mask{};

// A null rectangle, or one with no width or no height, counts as empty; e.g. {5, 5, 5, 9} is empty
// because right equals left.
bool Empty(const MX_RECT* rect) {
    return !rect || rect->right <= rect->left || rect->bottom <= rect->top;
}

RECT ToRect(const MX_RECT& rect) {
    return RECT{rect.left, rect.top, rect.right, rect.bottom};
}

// The rectangle of the mask buffer (within the mask image) sent into the mask image.
void ImageUpload(MX_RECT rect) {
    // The rectangle is clipped to the area that both the texture and the front end's buffer cover,
    // so the box stays inside both. For example, a 640x480 texture with an 800x600 buffer gives
    // bounds of 640x480. The source starts at row top, column left of the buffer, with rows
    // m.pitch apart. Nothing happens without an image texture or a buffer.
    const MASK_SCREEN_STATE& m = MaskScreenStateGet();
    if (!g_mask.image || !m.buffer) return;
    D3D11_TEXTURE2D_DESC desc{};
    D3D11Api_Texture2DGetDesc(g_mask.image, &desc);
    const MX_RECT bounds{0, 0, std::min(int(desc.Width), m.bufferWidth), std::min(int(desc.Height), m.bufferHeight)};
    RectClip(&rect, &bounds);
    if (Empty(&rect)) return;
    const D3D11_BOX box{UINT(rect.left), UINT(rect.top), 0, UINT(rect.right), UINT(rect.bottom), 1};
    D3D11Api_UpdateSubresource(g_mask.image, 0, &box, m.buffer + size_t(rect.top) * size_t(m.pitch) + rect.left,
                               UINT(m.pitch), 0);
}

// Only S_OK counts as made. Any other result nulls the out pointer, logs the message and returns
// false, which lets a chain of || calls skip every creation after the first failure.
template <typename T>
bool Made(HRESULT result, T*& object, const char16_t* failure) {
    if (result == S_OK) return true;
    object = nullptr;
    LogPutUtf16(failure);
    return false;
}

// Render target 0 = the draw screen itself (a masked draw's real target).
void DrawScreenBind() {
    // Asks for the draw screen's target with argument 0 and binds it to slot 0 only when the call
    // returns 0. On any other result, slot 0 is left as it is.
    D3D11DrawScreenTarget t;
    if (D3D11Gfx_DrawScreenTargetGet(&t, 0) == 0) D3D11Gfx_StateRenderTargetSet(t.targetTexture, t.target, 0);
}

// A depth buffer bound with the work screen must have its size; the default one when it does.
void DepthFitToScreen() {
    // Does nothing without a bound depth target or a work screen, and keeps the bound depth target
    // when its size already equals the work screen's. Otherwise the default depth buffer is bound
    // if its size matches; e.g. a 1024x768 work screen with a 640x480 bound depth and a 1024x768
    // default takes the default. With no match, depth is unbound.
    const D3D11DeviceState& s = D3D11DeviceStateGet();
    if (!s.depthTarget || !g_mask.screen) return;
    D3D11_TEXTURE2D_DESC desc{};
    D3D11Api_Texture2DGetDesc(g_mask.screen, &desc);
    if (s.depthTargetDesc.Width == desc.Width && s.depthTargetDesc.Height == desc.Height) return;
    const D3D11DefaultDepthBuffer& depth = D3D11GfxStateGet().depthBuffer;
    if (UINT(depth.width) == desc.Width && UINT(depth.height) == desc.Height)
        D3D11Gfx_StateDepthTargetSet(depth.texture, depth.view);
    else
        D3D11Gfx_StateDepthTargetSet(nullptr, nullptr);
}

// Every cached render-target slot that holds `texture` takes `by` (without one, slot 0 the draw
// screen and the others nothing).
void TargetSlotsReplace(ID3D11Texture2D* texture, ID3D11Texture2D* by, ID3D11RenderTargetView* byTarget) {
    // A null texture matches nothing. Slots are compared by their cached textures, so every slot
    // holding `texture` changes, not just slot 0.
    if (!texture) return;
    const D3D11DeviceState& s = D3D11DeviceStateGet();
    for (int slot = 0; slot < kD3D11RenderTargetSlots; ++slot) {
        if (s.targets[slot] != texture) continue;
        if (by)
            D3D11Gfx_StateRenderTargetSet(by, byTarget, slot);
        else if (slot == 0)
            DrawScreenBind();
        else
            D3D11Gfx_StateRenderTargetSet(nullptr, nullptr, slot);
    }
}

// The views are released before the texture they were made from.
void ScreenDrop(ID3D11Texture2D*& texture, ID3D11ShaderResourceView*& view, ID3D11RenderTargetView*& target) {
    D3D11Api_Drop(target, &D3D11Api_RenderTargetViewRelease);
    D3D11Api_Drop(view, &D3D11Api_ShaderResourceViewRelease);
    D3D11Api_Drop(texture, &D3D11Api_Texture2DRelease);
}

void ImageDrop() {
    D3D11Api_Drop(g_mask.imageView, &D3D11Api_ShaderResourceViewRelease);
    D3D11Api_Drop(g_mask.image, &D3D11Api_Texture2DRelease);
}

}  // namespace

D3D11MaskScreenObjects& D3D11MaskScreenObjectsGet() {
    return g_mask;
}

int D3D11Mask_ScreenCreatePrepare() {
    // Moves the current work screen into the previous fields so ScreenCreateFinish can copy its
    // pixels, and leaves screen null so ScreenCreate makes a new one. The mask image is dropped so
    // ScreenCreate rebuilds it at the new size. The expected order is this call, then
    // ScreenCreate, then ScreenCreateFinish.
    g_mask.previous = g_mask.screen;
    g_mask.previousView = g_mask.screenView;
    g_mask.previousTarget = g_mask.screenTarget;
    g_mask.screen = nullptr;
    g_mask.screenView = nullptr;
    g_mask.screenTarget = nullptr;
    ImageDrop();
    return 0;
}

int D3D11Mask_ScreenCreate(int width, int height) {
    // Returns -1 without a device or when either format table entry is unknown. Each later failure
    // also returns -1, and whatever was made before it stays in g_mask.
    if (!D3D11Api_DeviceExists()) return -1;
    const D3D11GfxState& g = D3D11GfxStateGet();
    const DXGI_FORMAT screenFormat = g.textureFormats[kScreenFormatIndex];
    const DXGI_FORMAT maskFormat = g.textureFormats[kMaskFormatIndex];
    if (screenFormat == DXGI_FORMAT_UNKNOWN) {
        LogPutUtf16(u"マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした");
        return -1;
    }
    if (maskFormat == DXGI_FORMAT_UNKNOWN) {
        LogPutUtf16(u"マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした");
        return -1;
    }
    // One description serves both textures; only Format and BindFlags change between the mask
    // image and the work screen.
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = UINT(width);
    desc.Height = UINT(height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    D3D11_SHADER_RESOURCE_VIEW_DESC view{};
    view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    view.Texture2D.MipLevels = 1;
    // The image is made only when absent, and is filled at once from the mask buffer over the new
    // size (clipped by ImageUpload).
    if (!g_mask.image) {
        desc.Format = view.Format = maskFormat;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        if (!Made(D3D11Api_CreateTexture2D(&desc, nullptr, &g_mask.image), g_mask.image,
                  u"マスクイメージ用テクスチャの作成に失敗しました") ||
            !Made(D3D11Api_CreateShaderResourceView(g_mask.image, &view, &g_mask.imageView), g_mask.imageView,
                  u"マスクイメージテクスチャ用シェーダーリソースビューの作成に失敗しました"))
            return -1;
        ImageUpload(MX_RECT{0, 0, width, height});
    }
    // The work screen is also a shader resource, so that later transfers can read it back onto the
    // real target.
    if (!g_mask.screen) {
        // The work screen takes the screen's own format, whatever the colour depth: its pixels go
        // back onto the screen unchanged.
        desc.Format = view.Format = kScreenFormat;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
        D3D11_RENDER_TARGET_VIEW_DESC target{};
        target.Format = kScreenFormat;
        target.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
        if (!Made(D3D11Api_CreateTexture2D(&desc, nullptr, &g_mask.screen), g_mask.screen,
                  u"マスク用スクリーンテクスチャの作成に失敗しました\n") ||
            !Made(D3D11Api_CreateShaderResourceView(g_mask.screen, &view, &g_mask.screenView), g_mask.screenView,
                  u"マスクスクリーンテクスチャ用シェーダーリソースビューの作成に失敗しました") ||
            !Made(D3D11Api_CreateRenderTargetView(g_mask.screen, &target, &g_mask.screenTarget), g_mask.screenTarget,
                  u"マスクスクリーンテクスチャ用レンダーターゲットビューの作成に失敗しました"))
            return -1;
    }
    return 0;
}

int D3D11Mask_ScreenCreateFinish(int previousWidth, int previousHeight) {
    // The previous size bounds both the re-upload of mask bytes and the pixel copy. For example,
    // after growing from 640x480 to 800x600, {0, 0, 640, 480} is copied to the same place in the
    // new screen.
    const MX_RECT carried{0, 0, previousWidth, previousHeight};
    ImageUpload(carried);
    if (g_mask.previous) {
        if (g_mask.screen && !Empty(&carried)) {
            const RECT r = ToRect(carried);
            D3D11Gfx_SimpleTransfer(g_mask.previous, g_mask.previousView, &r, g_mask.screen, g_mask.screenTarget, &r, 0,
                                    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        }
        // Any slot that still held the old work screen now holds the new one. When slot 0 is that
        // screen, the depth buffer is fitted to its size.
        TargetSlotsReplace(g_mask.previous, g_mask.screen, g_mask.screenTarget);
        if (D3D11DeviceStateGet().targets[0] == g_mask.screen) DepthFitToScreen();
        // The transfer drew behind the state cache's back.
        D3D11Gfx_StateReapplyAll();
    }
    // The old work screen is dropped whether or not a copy was made.
    ScreenDrop(g_mask.previous, g_mask.previousView, g_mask.previousTarget);
    return 0;
}

int D3D11Mask_DrawBegin(const MX_RECT* rect) {
    // Does nothing and returns 0 unless masking is in use, a work screen exists and the rectangle
    // has area.
    if (!MaskScreenStateGet().useFlag || !g_mask.screen || Empty(rect)) return 0;
    D3D11DrawScreenTarget& saved = g_mask.saved;
    // The real target is kept in g_mask.saved for DrawAfter. When it cannot be read or has no
    // view, saved is cleared so that DrawAfter, which needs saved.target, does nothing.
    if (D3D11Gfx_DrawScreenTargetGet(&saved, 1) != 0 || !saved.view) {
        saved = D3D11DrawScreenTarget{};
        return 0;
    }
    // The work screen starts from the real target's pixels inside the rectangle, so any pixel the
    // masked draw leaves untouched goes back with its old value.
    const RECT r = ToRect(*rect);
    D3D11Gfx_SimpleTransfer(saved.texture, saved.view, &r, g_mask.screen, g_mask.screenTarget, &r, 0, 0, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    // The draw goes on under the cache's states: the work screen with the draw area's viewport.
    return D3D11Gfx_StateReapplyAll() < 0 ? -1 : 0;
}

int D3D11Mask_DrawAfter(const MX_RECT* rect) {
    const D3D11DrawScreenTarget& saved = g_mask.saved;
    // On top of DrawBegin's conditions, this needs the real target saved by DrawBegin and the mask
    // image view.
    if (!MaskScreenStateGet().useFlag || !g_mask.screen || !g_mask.imageView || !saved.target || Empty(rect)) return 0;
    const RECT r = ToRect(*rect);
    // The work screen's rectangle goes onto the saved target through the base mask shader, with
    // the mask image read over the same rectangle. The result is -1 only when reapplying the
    // cached states fails.
    D3D11Gfx_SimpleTransfer(g_mask.screen, g_mask.screenView, &r, saved.targetTexture, saved.target, &r, 0, 0, nullptr,
                            D3D11BaseShadersGet().mask, g_mask.image, g_mask.imageView, &r, nullptr, nullptr, nullptr,
                            0);
    return D3D11Gfx_StateReapplyAll() < 0 ? -1 : 0;
}

// The flag argument is not read; the whole mask buffer area is sent to the image texture again.
int D3D11Mask_ScreenFill(int) {
    const MASK_SCREEN_STATE& m = MaskScreenStateGet();
    ImageUpload(MX_RECT{0, 0, m.bufferWidth, m.bufferHeight});
    return 0;
}

int D3D11Mask_ImageTextureUpdate(const MX_RECT* rect) {
    // A null rectangle sends nothing.
    if (rect) ImageUpload(*rect);
    return 0;
}

int D3D11Mask_UseFlagSet() {
    if (!D3D11Api_DeviceExists()) return 0;
    // Batched vertices are flushed before slot 0 changes, so they are drawn to the target that was
    // current when they were batched.
    Gfx_VertexBatchFlush(0);
    // With masking in use and a work screen present, the work screen becomes slot 0; otherwise
    // slot 0 goes back to the draw screen. The depth fit runs after the Z buffer state refresh,
    // and the draw area is applied last, for the new target.
    const bool masked = MaskScreenStateGet().useFlag && g_mask.screen;
    if (masked)
        D3D11Gfx_StateRenderTargetSet(g_mask.screen, g_mask.screenTarget, 0);
    else
        DrawScreenBind();
    ZBufferStateRefresh();
    if (masked) DepthFitToScreen();
    D3D11Gfx_DrawAreaApply();
    return 0;
}

int D3D11Mask_ScreenRelease() {
    // Without a device, the objects are only dropped and no slot is rebound. With a device, slots
    // holding the work screen or the previous one are cleared first, with slot 0 going back to the
    // draw screen.
    if (D3D11Api_DeviceExists()) {
        // Nothing stays bound to what goes.
        TargetSlotsReplace(g_mask.screen, nullptr, nullptr);
        TargetSlotsReplace(g_mask.previous, nullptr, nullptr);
    }
    ScreenDrop(g_mask.screen, g_mask.screenView, g_mask.screenTarget);
    ScreenDrop(g_mask.previous, g_mask.previousView, g_mask.previousTarget);
    ImageDrop();
    // A cleared saved target makes DrawAfter do nothing until the next successful DrawBegin.
    g_mask.saved = D3D11DrawScreenTarget{};
    return 0;
}

const GFX_MASK_BACKEND& D3D11Mask_BackendGet() {
    // Filled once on the first call, as a function-local static, with the nine entry points above;
    // every call returns the same table.
    static const GFX_MASK_BACKEND backend = [] {
        GFX_MASK_BACKEND b;
        b.ScreenCreatePrepare = &D3D11Mask_ScreenCreatePrepare;
        b.ScreenCreate = &D3D11Mask_ScreenCreate;
        b.ScreenCreateFinish = &D3D11Mask_ScreenCreateFinish;
        b.DrawBegin = &D3D11Mask_DrawBegin;
        b.DrawAfter = &D3D11Mask_DrawAfter;
        b.ScreenFill = &D3D11Mask_ScreenFill;
        b.ImageTextureUpdate = &D3D11Mask_ImageTextureUpdate;
        b.UseFlagSet = &D3D11Mask_UseFlagSet;
        b.ScreenRelease = &D3D11Mask_ScreenRelease;
        return b;
    }();
    return backend;
}

}  // namespace MxLib
