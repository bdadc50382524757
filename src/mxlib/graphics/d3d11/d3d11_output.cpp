// Output windows with their swap chains and back buffers, the sub back buffer, and where the
// present puts the picture.
#include "mxlib/graphics/d3d11/d3d11_output.h"

#include <algorithm>
#include <cstring>

#include "mxlib/core/log.h"
#include "mxlib/core/window_state.h"
#include "mxlib/graphics/d3d11/d3d11_device.h"
#include "mxlib/graphics/d3d11/d3d11_state.h"
#include "mxlib/graphics/d3d11/d3d11_target.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/screen_mode.h"

namespace MxLib {

namespace {

// Returns null for an index outside 0 to kD3D11OutputWindowMax - 1, but does not check whether the
// record is in use, so callers test `used` themselves.
D3D11OutputWindow* RecordGet(int index) {
    if (index < 0 || index >= kD3D11OutputWindowMax) return nullptr;
    return &D3D11GfxStateGet().outputWindows[index];
}

// Releases the optional IDXGIOutput1 first, then the output, then the swap chain, and nulls each
// pointer, so a second call on the same record does nothing.
void OutputsRelease(D3D11OutputWindow& r) {
    if (r.output1) DxApi_Release(r.output1);
    if (r.output) DxApi_Release(r.output);
    if (r.swapChain) DxApi_Release(r.swapChain);
    r.output1 = nullptr;
    r.output = nullptr;
    r.swapChain = nullptr;
}

// The back buffer's views and texture go before the swap chain they were taken from. The record's
// `used` flag and the window count are left to the caller.
void RecordObjectsRelease(int index) {
    D3D11Gfx_OutputWindowBufferRelease(index);
    OutputsRelease(*RecordGet(index));
}

}  // namespace

// Returns the slot of a window that is already registered without creating anything, the new slot
// on success, or -1 when the table is full or creation fails.
int D3D11Gfx_OutputWindowAdd(HWND window, int main) {
    D3D11GfxState& g = D3D11GfxStateGet();
    int lastUsed = -1, lastFreeBefore = -1;
    for (int i = 0; i < kD3D11OutputWindowMax; ++i) {
        const D3D11OutputWindow& r = g.outputWindows[i];
        if (!r.used) continue;
        // A match returns before dead windows are pruned below, so a registered window never gets
        // a second record.
        if (r.window == window) return i;
        // Keeps the highest free slot that lies in a gap before the last used slot. For example,
        // with slots 0, 1 and 4 in use the gaps are 2 and 3, so it picks 3. With no gap it stays
        // -1.
        for (int f = lastUsed + 1; f < i; ++f) lastFreeBefore = f;
        lastUsed = i;
    }
    // Windows destroyed without being removed lose their records here, which frees slots and
    // lowers the count before the capacity check.
    for (int i = 0; i < kD3D11OutputWindowMax; ++i)
        if (g.outputWindows[i].used && !IsWindow(g.outputWindows[i].window)) D3D11Gfx_OutputWindowRemove(nullptr, i);
    if (g.outputWindowCount >= kD3D11OutputWindowMax) return -1;
    int index = lastFreeBefore;
    // Pruning may leave the chosen gap stale, and with no gap the scan falls back to the first
    // free slot from 0. The count check above guarantees that the while loop finds one.
    if (index < 0 || g.outputWindows[index].used) {
        index = 0;
        while (g.outputWindows[index].used) ++index;
    }
    D3D11OutputWindow& r = g.outputWindows[index];
    // Zeroing leaves every object pointer null, so the release on failure below only touches what
    // creation actually made.
    std::memset(&r, 0, sizeof(r));
    r.window = window;
    r.main = main;
    // The buffer setup needs the swap chain, so the order is fixed. If either step fails, the slot
    // stays unused and the count is unchanged.
    if (D3D11Gfx_SwapChainCreate(index) != 0 || D3D11Gfx_OutputWindowBufferSetup(index) != 0) {
        RecordObjectsRelease(index);
        return -1;
    }
    r.used = 1;
    ++g.outputWindowCount;
    return index;
}

// A non-null window takes precedence over `index`. If the window is not found, the index becomes
// -1 and the call returns -1.
int D3D11Gfx_OutputWindowRemove(HWND window, int index) {
    D3D11GfxState& g = D3D11GfxStateGet();
    if (window) {
        index = -1;
        for (int i = 0; i < kD3D11OutputWindowMax && index < 0; ++i)
            if (g.outputWindows[i].used && g.outputWindows[i].window == window) index = i;
    }
    D3D11OutputWindow* r = RecordGet(index);
    if (!r || !r->used) return -1;
    RecordObjectsRelease(index);
    r->used = 0;
    --g.outputWindowCount;
    return 0;
}

// Gives a single sample {1, 0} when fewer than two samples are asked for or the feature level is
// below 10_0. Otherwise the fitted count and quality are written back to the state, so later calls
// start from values that already fit.
DXGI_SAMPLE_DESC D3D11Gfx_ScreenSamplesFit() {
    GRAPHICS_STATE& s = GraphicsStateGet();
    if (s.multisampleCount < 2 || D3D11GfxStateGet().featureLevel < D3D_FEATURE_LEVEL_10_0) return {1, 0};
    UINT count = UINT(s.multisampleCount), quality = UINT(std::max(s.multisampleQuality, 0));
    D3D11Api_MultisampleFit(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 0);
    s.multisampleCount = int(count);
    s.multisampleQuality = int(quality);
    return {count, quality};
}

int D3D11Gfx_SwapChainCreate(int index) {
    D3D11GfxState& g = D3D11GfxStateGet();
    D3D11ApiGlobals& api = D3D11ApiGlobalsGet();
    D3D11OutputWindow& r = *RecordGet(index);
    GRAPHICS_STATE& s = GraphicsStateGet();
    // Exclusive full screen only when the window mode is 0 and a full-screen mode is set.
    // Everything else sizes the chain to the main screen.
    r.fullScreen = WindowModeGet() == 0 && FullScreenModeGet() != 0;
    int width = 0, height = 0;
    if (r.fullScreen) {
        // The selection fills chosenModeWidth and chosenModeHeight, which are read next, so it
        // must run first.
        FullScreenDisplayModeSelect();
        width = s.chosenModeWidth;
        height = s.chosenModeHeight;
        g.mainFullScreen = 1;
        LogPrintfUtf16(u"[フルスクリーンモード %dx%d]", width, height);
    } else {
        MainScreenSizeGet(&width, &height);
        g.mainFullScreen = 0;
        const WindowRect& c = WindowStateGet().clientRect;
        LogPrintfUtf16(u"[ウインドウモード %dx%d ( %d, %d )-( %d, %d )]", width, height, c.left, c.top, c.right,
                       c.bottom);
    }
    const DXGI_SAMPLE_DESC samples = D3D11Gfx_ScreenSamplesFit();
    const UINT usage = DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT;
    // A refresh rate of zero or less falls back to 60/1.
    const DXGI_RATIONAL refresh{UINT(s.refreshRate > 0 ? s.refreshRate : 60), 1};
    HRESULT result;
    IDXGISwapChain* chain = nullptr;
    // With factory2 the description is split into DXGI_SWAP_CHAIN_DESC1 plus a full-screen part.
    // The legacy path folds the same values, two buffers, discard effect and mode switching, into
    // one DXGI_SWAP_CHAIN_DESC.
    if (api.factory2) {
        LogPutUtf16(u"IDXGISwapChain2 を作成します.... ");
        DXGI_SWAP_CHAIN_DESC1 desc{};
        desc.Width = UINT(width);
        desc.Height = UINT(height);
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc = samples;
        desc.BufferUsage = usage;
        desc.BufferCount = 2;
        desc.Scaling = DXGI_SCALING_STRETCH;
        desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
        desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
        desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
        DXGI_SWAP_CHAIN_FULLSCREEN_DESC full{};
        full.RefreshRate = refresh;
        full.Windowed = r.fullScreen ? FALSE : TRUE;
        IDXGISwapChain1* chain1 = nullptr;
        result = DxgiApi_CreateSwapChainForHwnd(r.window, &desc, &full, nullptr, &chain1);
        chain = chain1;
    } else {
        LogPutUtf16(u"IDXGISwapChain を作成します.... ");
        DXGI_SWAP_CHAIN_DESC desc{};
        desc.BufferDesc.Width = UINT(width);
        desc.BufferDesc.Height = UINT(height);
        desc.BufferDesc.RefreshRate = refresh;
        desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc = samples;
        desc.BufferUsage = usage;
        desc.BufferCount = 2;
        desc.OutputWindow = r.window;
        desc.Windowed = r.fullScreen ? FALSE : TRUE;
        desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
        desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
        result = DxgiApi_CreateSwapChain(&desc, &chain);
    }
    const char16_t* returnLine = api.factory2 ? u"IDXGIFactory2->CreateSwapChainForHwnd の戻り値：0x%08x"
                                              : u"IDXGIFactory->CreateSwapChain の戻り値：0x%08x";
    // Failure is judged by the chain pointer alone, and the HRESULT only goes to the log.
    if (!chain) {
        LogPrintfUtf16(u"失敗 エラーコード：0x%08x", unsigned(result));
        return -1;
    }
    r.swapChain = chain;
    // DXGI is told not to watch the window's messages and not to handle Alt+Enter, so mode changes
    // stay with this layer.
    DxgiApi_MakeWindowAssociation(r.window, DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER);
    LogPutUtf16(u"成功\n");
    LogPrintfUtf16(returnLine, unsigned(result));
    // The created description is kept in the record. It may differ from what was asked for.
    DxgiApi_SwapChainGetDesc(chain, &r.swapChainDesc);
    LogPutUtf16(u"IDXGIOutput を取得します.... ");
    // Without the containing output the whole record is released, the new swap chain included, and
    // creation fails.
    const HRESULT outputResult = DxgiApi_SwapChainGetContainingOutput(chain, &r.output);
    if (FAILED(outputResult) || !r.output) {
        r.output = nullptr;
        LogPrintfUtf16(u"失敗 エラーコード：0x%08x", unsigned(outputResult));
        RecordObjectsRelease(index);
        return -1;
    }
    void* one = nullptr;
    // IDXGIOutput1 is optional. When the query fails, output1 stays null from the earlier zeroing
    // or release.
    if (SUCCEEDED(r.output->QueryInterface(__uuidof(IDXGIOutput1), &one))) r.output1 = static_cast<IDXGIOutput1*>(one);
    LogPutUtf16(u"成功\n");
    return 0;
}

// Takes buffer 0 of the chain, caches its description, then makes a shader view and a
// render-target view. A failing step returns -1 and leaves the objects made before it for the
// caller's release.
int D3D11Gfx_OutputWindowBufferSetup(int index) {
    D3D11OutputWindow* r = RecordGet(index);
    if (!r) return -1;
    // Only exactly S_OK counts as success, not every SUCCEEDED code.
    if (DxgiApi_SwapChainGetBuffer(r->swapChain, 0, &r->backBuffer) != S_OK) {
        r->backBuffer = nullptr;
        LogPutUtf16(u"スワップチェインのバッファの ID3D11Texture2D の取得に失敗しました\n");
        return -1;
    }
    D3D11Api_Texture2DGetDesc(r->backBuffer, &r->backBufferDesc);
    if (D3D11Api_CreateShaderResourceView(r->backBuffer, nullptr, &r->backBufferView) != S_OK) {
        r->backBufferView = nullptr;
        LogPutUtf16(u"スワップチェインのバッファの ID3D11ShaderResourceView の作成に失敗しました\n");
        return -1;
    }
    if (D3D11Api_CreateRenderTargetView(r->backBuffer, nullptr, &r->backBufferTarget) != S_OK) {
        r->backBufferTarget = nullptr;
        LogPutUtf16(u"スワップチェインのバッファの ID3D11RenderTargetView の作成に失敗しました\n");
        return -1;
    }
    return 0;
}

// The two views go before the texture they were made on.
int D3D11Gfx_OutputWindowBufferRelease(int index) {
    D3D11OutputWindow* r = RecordGet(index);
    if (!r) return -1;
    D3D11Api_Drop(r->backBufferView, &D3D11Api_ShaderResourceViewRelease);
    D3D11Api_Drop(r->backBufferTarget, &D3D11Api_RenderTargetViewRelease);
    D3D11Api_Drop(r->backBuffer, &D3D11Api_Texture2DRelease);
    return 0;
}

namespace {

// Unbinds the record's back buffer from the cached render targets; the slot it held, or -1.
int BackBufferUnbind(const D3D11OutputWindow& r) {
    // The loop does not run when the record has no back buffer. If several slots hold it, the
    // highest one is the one returned and unbound.
    int boundSlot = -1;
    const D3D11DeviceState& state = D3D11DeviceStateGet();
    for (int slot = 0; slot < kD3D11RenderTargetSlots && r.backBuffer; ++slot)
        if (state.targets[slot] == r.backBuffer) boundSlot = slot;
    if (boundSlot >= 0) D3D11Gfx_StateRenderTargetSet(nullptr, nullptr, boundSlot);
    return boundSlot;
}

}  // namespace

int D3D11Gfx_OutputWindowRecreate(int index) {
    D3D11OutputWindow* r = RecordGet(index);
    if (!r || !r->used) return -1;
    const int boundSlot = BackBufferUnbind(*r);
    // DXGI does not allow a swap chain to be released while it is in full screen, so it is
    // switched to windowed first.
    if (r->fullScreen && r->swapChain) DxgiApi_SwapChainSetFullscreenState(r->swapChain, FALSE, nullptr);
    RecordObjectsRelease(index);
    // Recreation reruns the whole setup, so the new chain follows the current window and
    // full-screen modes and sample settings.
    if (D3D11Gfx_SwapChainCreate(index) != 0 || D3D11Gfx_OutputWindowBufferSetup(index) != 0) {
        RecordObjectsRelease(index);
        return -1;
    }
    // The new back buffer takes the same render-target slot the old one held.
    if (boundSlot >= 0) D3D11Gfx_StateRenderTargetSet(r->backBuffer, r->backBufferTarget, boundSlot);
    return 0;
}

int D3D11Gfx_OutputWindowBufferResize(int index, int width, int height) {
    D3D11OutputWindow* r = RecordGet(index);
    // Rejects non-positive sizes and a missing swap chain before anything is unbound or released.
    if (!r || width <= 0 || height <= 0 || !r->swapChain) return -1;
    // The buffers cannot be resized while a view of them is bound.
    const int boundSlot = BackBufferUnbind(*r);
    // ResizeBuffers fails while any reference to the chain's buffers remains, so the texture and
    // both views are dropped first.
    D3D11Gfx_OutputWindowBufferRelease(index);
    // Keeps two buffers and the R8G8B8A8 format with no flags. A failure leaves the record without
    // buffers and returns -1.
    if (FAILED(DxgiApi_SwapChainResizeBuffers(r->swapChain, 2, UINT(width), UINT(height), DXGI_FORMAT_R8G8B8A8_UNORM,
                                              0))) {
        LogPutUtf16(u"バックバッファのサイズ変更に失敗しました\n");
        return -1;
    }
    if (D3D11Gfx_OutputWindowBufferSetup(index) != 0) return -1;
    if (boundSlot >= 0) D3D11Gfx_StateRenderTargetSet(r->backBuffer, r->backBufferTarget, boundSlot);
    return 0;
}

// Acts only on the main window and only when the flag differs from the cached state. Entering full
// screen targets the main output, and leaving passes null.
int D3D11Gfx_FullscreenStateSet(int flag) {
    D3D11GfxState& g = D3D11GfxStateGet();
    D3D11OutputWindow& main = g.outputWindows[g.mainOutputWindow];
    if (!main.swapChain || flag == g.mainFullScreen) return 0;
    DxgiApi_SwapChainSetFullscreenState(main.swapChain, flag ? TRUE : FALSE, flag ? main.output : nullptr);
    g.mainFullScreen = flag;
    return 0;
}

// Returns 0 at once when the sub back buffer already exists, so repeated calls from the compose
// path are cheap.
int D3D11Gfx_SubBackBufferCreate() {
    D3D11SubBackBuffer& b = D3D11GfxStateGet().subBackBuffer;
    if (b.texture) return 0;
    if (!D3D11Api_DeviceExists()) return -1;
    // Pending batched vertices are drawn before the screen target is rebound at the end of this
    // function.
    Gfx_VertexBatchFlush(0);
    MainScreenSizeGet(&b.width, &b.height);
    b.format = DXGI_FORMAT_R8G8B8A8_UNORM;
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = UINT(b.width);
    desc.Height = UINT(b.height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = b.format;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    desc.SampleDesc = D3D11Gfx_ScreenSamplesFit();
    // A multisampled texture is made only for more than one sample. Draws go to it, and it is
    // resolved into the single-sample texture before presenting.
    if (desc.SampleDesc.Count > 1 && D3D11Api_CreateTexture2D(&desc, nullptr, &b.multisampleTexture) != S_OK) {
        b.multisampleTexture = nullptr;
        LogPrintfUtf16(
            u"サブバックバッファマルチサンプリング用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ",
            int(b.format), b.width, b.height);
        return -1;
    }
    // The plain texture is always single-sample, because the shader view and the resolve
    // destination need that.
    desc.SampleDesc = DXGI_SAMPLE_DESC{1, 0};
    if (D3D11Api_CreateTexture2D(&desc, nullptr, &b.texture) != S_OK) {
        b.texture = nullptr;
        LogPrintfUtf16(u"サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ",
                       int(b.format), b.width, b.height);
        return -1;
    }
    D3D11_RENDER_TARGET_VIEW_DESC target{};
    target.Format = b.format;
    target.ViewDimension = b.multisampleTexture ? D3D11_RTV_DIMENSION_TEXTURE2DMS : D3D11_RTV_DIMENSION_TEXTURE2D;
    // The render-target view is on the multisampled texture when there is one. The shader view
    // below is always on the plain texture.
    if (D3D11Api_CreateRenderTargetView(b.multisampleTexture ? b.multisampleTexture : b.texture, &target, &b.target) !=
        S_OK) {
        b.target = nullptr;
        LogPrintfUtf16(
            u"サブバックバッファ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ",
            int(b.format), b.width, b.height);
        return -1;
    }
    D3D11_SHADER_RESOURCE_VIEW_DESC view{};
    view.Format = b.format;
    view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    view.Texture2D.MipLevels = 1;
    if (D3D11Api_CreateShaderResourceView(b.texture, &view, &b.view) != S_OK) {
        b.view = nullptr;
        LogPrintfUtf16(
            u"サブバックバッファ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ",
            int(b.format), b.width, b.height);
        return -1;
    }
    // What the window shows so far carries over, and the draws go here from now on.
    const D3D11GfxState& g = D3D11GfxStateGet();
    const D3D11OutputWindow& main = g.outputWindows[g.mainOutputWindow];
    if (main.backBuffer && main.backBufferView) {
        // The copy covers the smaller of the two sizes. For example, a back buffer of 800 x 600
        // and a sub buffer of 640 x 480 give {0, 0, 640, 480}.
        const RECT shown{0, 0, std::min(LONG(main.backBufferDesc.Width), LONG(b.width)),
                         std::min(LONG(main.backBufferDesc.Height), LONG(b.height))};
        D3D11Gfx_SimpleTransfer(main.backBuffer, main.backBufferView, &shown,
                                b.multisampleTexture ? b.multisampleTexture : b.texture, b.target, &shown, 0, 0,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        const FLOAT none[4] = {};
        // The back buffer is then cleared to transparent black.
        D3D11Api_ClearRenderTargetView(main.backBufferTarget, none);
    }
    D3D11Gfx_ScreenTargetBind();
    return 0;
}

// Creates the sub back buffer only in exclusive full screen. The compose path handles the other
// modes.
int D3D11Gfx_SubBackBufferPrepare() {
    if (WindowModeGet() == 0 && FullScreenModeGet() != 0) D3D11Gfx_SubBackBufferCreate();
    return 0;
}

int D3D11Gfx_SubBackBufferRelease() {
    D3D11SubBackBuffer& b = D3D11GfxStateGet().subBackBuffer;
    D3D11Api_Drop(b.view, &D3D11Api_ShaderResourceViewRelease);
    D3D11Api_Drop(b.target, &D3D11Api_RenderTargetViewRelease);
    D3D11Api_Drop(b.multisampleTexture, &D3D11Api_Texture2DRelease);
    D3D11Api_Drop(b.texture, &D3D11Api_Texture2DRelease);
    return 0;
}

// The source always starts as the whole sub back buffer and the destination as an empty rectangle.
// A full-screen mode other than 0 to 3 keeps it empty, and the clipping below then leaves it
// alone.
D3D11PresentRects D3D11Gfx_PresentRectsCalc(const D3D11PresentInput& in) {
    D3D11PresentRects out{{0, 0, in.width, in.height}, {0, 0, 0, 0}};
    if (!in.windowed) {
        if (in.fullScreenMode == 2)
            out.dest = {0, 0, in.width, in.height};
        else if (in.fullScreenMode == 0 || in.fullScreenMode == 1 || in.fullScreenMode == 3)
            out.dest = in.fit;
    } else if (in.emulation320x240) {
        // Emulation reads only the top-left 320 x 240 and draws it at 640 x 480 times the window
        // scale. For example, a scale of 1.5 gives 960 x 720.
        out.source = {0, 0, 320, 240};
        out.dest = {0, 0, LONG(640 * in.scaleX), LONG(480 * in.scaleY)};
    } else {
        const LONG w = LONG(in.width * in.scaleX), h = LONG(in.height * in.scaleY);
        LONG left = 0, top = 0;
        if (in.centred) {
            const RECT& m = in.maximisedClient;
            // Centres the scaled picture in the maximised client area. For example, a width of
            // 1920 and w = 1280 give left = 320.
            left = (m.right - w - m.left) / 2;
            top = (m.bottom - h - m.top) / 2;
        }
        out.dest = {left, top, left + w, top + h};
        // A toolbar moves the picture: below the toolbar when it is on top, otherwise flush with
        // the client's bottom edge. The height stays h.
        if (in.toolbarHeight > 0) {
            if (in.toolbarTop) {
                out.dest.top = in.toolbarHeight;
                out.dest.bottom = out.dest.top + h;
            } else {
                out.dest.bottom = in.clientHeight;
                out.dest.top = out.dest.bottom - h;
            }
        }
    }
    // What reaches past the back buffer is cut off both rectangles alike.
    if (out.dest.right > in.backWidth && out.dest.right > 0) {
        const unsigned right = unsigned(out.dest.right);
        out.source.right -= LONG((right - unsigned(in.backWidth)) * unsigned(out.source.right) / right);
        out.dest.right = in.backWidth;
    }
    if (out.dest.bottom > in.backHeight && out.dest.bottom > 0) {
        const unsigned bottom = unsigned(out.dest.bottom);
        out.source.bottom -= LONG((bottom - unsigned(in.backHeight)) * unsigned(out.source.bottom) / bottom);
        out.dest.bottom = in.backHeight;
    }
    return out;
}

// Returns -1 without a device, 1 when the main window is unused or gone, and 0 otherwise, whether
// or not a copy was made.
int D3D11Gfx_BackBufferCompose() {
    D3D11GfxState& g = D3D11GfxStateGet();
    if (!D3D11Api_DeviceExists()) return -1;
    const WINDOW_STATE& w = WindowStateGet();
    GRAPHICS_STATE& s = GraphicsStateGet();
    // Every case except exclusive full-screen mode 2 draws into the sub back buffer.
    if (w.windowMode != 0 || s.fullScreenMode != 2) D3D11Gfx_SubBackBufferCreate();
    // What the batch holds belongs to this frame; the copy below also draws behind the cache.
    Gfx_VertexBatchFlush(0);
    D3D11OutputWindow& main = g.outputWindows[g.mainOutputWindow];
    if (!main.used || !IsWindow(main.window)) return 1;
    const int clientWidth = w.clientRect.Width(), clientHeight = w.clientRect.Height();
    // A client size that no longer matches the back buffer first gets a sub back buffer, so the
    // picture is not lost, and then a resized back buffer.
    if (clientWidth > 0 && clientHeight > 0 &&
        (UINT(clientWidth) != main.backBufferDesc.Width || UINT(clientHeight) != main.backBufferDesc.Height)) {
        D3D11Gfx_SubBackBufferCreate();
        D3D11Gfx_OutputWindowBufferResize(g.mainOutputWindow, clientWidth, clientHeight);
    }
    const D3D11SubBackBuffer& sub = g.subBackBuffer;
    if (sub.texture && main.backBufferTarget) {
        D3D11PresentInput in{};
        in.width = sub.width;
        in.height = sub.height;
        in.backWidth = int(main.backBufferDesc.Width);
        in.backHeight = int(main.backBufferDesc.Height);
        in.windowed = w.windowMode != 0;
        in.fullScreenMode = s.fullScreenMode;
        if (!in.windowed) {
            FullScreenFitRectCalc();
            in.fit = {s.fitLeft, s.fitTop, s.fitRight, s.fitBottom};
        }
        in.emulation320x240 = s.emulation320x240;
        WindowScaleGet(&in.scaleX, &in.scaleY);
        // A maximised window that stretches the picture fits and centres it, as the window part
        // scales it and maps the mouse (a resizable window too: the game's always is).
        in.centred = w.maximised && !w.noStretch;
        in.maximisedClient = {w.maximisedClientRect.left, w.maximisedClientRect.top, w.maximisedClientRect.right,
                              w.maximisedClientRect.bottom};
        in.toolbarHeight = ToolbarHeightPx();
        in.toolbarTop = w.resizable || w.scaleSet;
        in.clientHeight = clientHeight;
        const D3D11PresentRects rects = D3D11Gfx_PresentRectsCalc(in);
        // When the sizes differ, the copy may not cover the back buffer, so it is first filled
        // with the background colour, scaled from 0 to 255 into 0 to 1.
        if (sub.width != in.backWidth || sub.height != in.backHeight) {
            const FLOAT background[4] = {s.backgroundR / 255.0f, s.backgroundG / 255.0f, s.backgroundB / 255.0f,
                                         s.backgroundA / 255.0f};
            D3D11Api_ClearRenderTargetView(main.backBufferTarget, background);
        }
        // A multisampled sub buffer cannot be sampled directly. It is resolved into the plain
        // texture that the transfer reads.
        if (sub.multisampleTexture)
            D3D11Api_ResolveSubresource(sub.texture, 0, sub.multisampleTexture, 0, DXGI_FORMAT_R8G8B8A8_UNORM);
        // Smoothed unless the screen scaling asks for nearest texels (320 x 240 emulation does).
        const int bilinear = s.fullScreenScalingMode ? 0 : 1;
        D3D11Gfx_SimpleTransfer(sub.texture, sub.view, &rects.source, main.backBuffer, main.backBufferTarget,
                                &rects.dest, bilinear, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, 0);
    }
    return 0;
}

int D3D11Gfx_FramePresent() {
    const int composed = D3D11Gfx_BackBufferCompose();
    // A compose result of 1, meaning no usable main window, counts as success without presenting.
    // -1 is passed on.
    if (composed != 0) return composed > 0 ? 0 : -1;
    const D3D11GfxState& g = D3D11GfxStateGet();
    const D3D11OutputWindow& main = g.outputWindows[g.mainOutputWindow];
    const WINDOW_STATE& w = WindowStateGet();
    const GRAPHICS_STATE& s = GraphicsStateGet();
    if (main.swapChain) {
        // Sync interval 1 waits for vertical blank unless vsync is turned off. A negative HRESULT
        // from Present fails the frame.
        const int vsync = s.vsyncOff ? 0 : 1;
        if (DxgiApi_SwapChainPresent(main.swapChain, UINT(vsync), 0) < 0) return -1;
        // A minimised window running in the background still keeps the frame rate.
        if (w.runInBackground && vsync && w.minimised && main.output) DxgiApi_OutputWaitForVBlank(main.output);
    }
    // The transfer drew behind the state cache's back.
    Gfx_DeviceStateRefresh();
    return 0;
}

}  // namespace MxLib
