// Start-up and shut-down of the Direct3D 11 back end: the adapter table and the adapter
// choice, the device, the formats and the capabilities, the default depth buffer.
#include "mxlib/graphics/d3d11/d3d11_device.h"

#include <cstring>

#include "mxlib/core/handle.h"
#include "mxlib/core/log.h"
#include "mxlib/core/window_state.h"
#include "mxlib/graphics/d3d11/d3d11_batch.h"
#include "mxlib/graphics/d3d11/d3d11_buffer.h"
#include "mxlib/graphics/d3d11/d3d11_constants.h"
#include "mxlib/graphics/d3d11/d3d11_filter.h"
#include "mxlib/graphics/d3d11/d3d11_light.h"
#include "mxlib/graphics/d3d11/d3d11_prepare.h"
#include "mxlib/graphics/d3d11/d3d11_shader.h"
#include "mxlib/graphics/d3d11/d3d11_shadow.h"
#include "mxlib/graphics/d3d11/d3d11_state.h"
#include "mxlib/graphics/d3d11/d3d11_target.h"
#include "mxlib/graphics/d3d11/d3d11_texture.h"
#include "mxlib/graphics/d3d11/d3d11_user_shader.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/mask_screen.h"
#include "mxlib/graphics/screen_mode.h"
#include "mxlib/graphics/shader_handle.h"
#include "mxlib/graphics/soft/rect_clip.h"
#include "mxlib/input/input_system.h"
#include "mxlib/model/model.h"

namespace MxLib {

namespace {

// The back end's one global record, zero at start; functions here use g_d3d11 directly, and others
// reach it through D3D11GfxStateGet.
D3D11GfxState g_d3d11{};

// This is whole containment in desktop coordinates: an output from (0,0) to (1920,1080) holds a
// window from (100,100) to (900,700), but not one whose right edge is 2000.
bool OutputHolds(const DXGI_OUTPUT_DESC& output, const RECT& window) {
    const RECT& r = output.DesktopCoordinates;
    return r.left <= window.left && r.top <= window.top && r.right >= window.right && r.bottom >= window.bottom;
}

// Any enumerated output counts here, whether it is attached to the desktop or not.
bool AdapterHolds(const D3D11AdapterInfo& adapter, const RECT& window) {
    for (int o = 0; o < adapter.outputCount; ++o)
        if (OutputHolds(adapter.outputs[o], window)) return true;
    return false;
}

// The area of the adapter's last attached output that the window covers.
int64_t AdapterOverlap(const D3D11AdapterInfo& adapter, const RECT& window) {
    // The area starts empty, so an adapter with no attached output scores 0. Each attached output
    // overwrites the area, which leaves the last one.
    MX_RECT area{0, 0, 0, 0};
    for (int o = 0; o < adapter.outputCount; ++o) {
        const DXGI_OUTPUT_DESC& d = adapter.outputs[o];
        if (d.AttachedToDesktop)
            area = {d.DesktopCoordinates.left, d.DesktopCoordinates.top, d.DesktopCoordinates.right,
                    d.DesktopCoordinates.bottom};
    }
    const MX_RECT bound{window.left, window.top, window.right, window.bottom};
    // The output's rectangle is cut to the window: an output of (0,0)-(1920,1080) and a window of
    // (1800,100)-(2200,500) leave (1800,100)-(1920,500), an area of 120 x 400 = 48000.
    RectClip(&area, &bound);
    // The 64-bit product keeps large rectangles from overflowing int.
    return int64_t(area.right - area.left) * int64_t(area.bottom - area.top);
}

HRESULT DeviceFormatCheck(DXGI_FORMAT format, UINT* support) {
    return D3D11Api_CheckFormatSupport(format, support);
}

// The capability fields of the front end for feature levels 11_0 and 11_1.
void CapabilitiesSet() {
    // These values are written as constants, not read from the device.
    GRAPHICS_STATE& s = GraphicsStateGet();
    s.blendOpsSupported = 1;
    s.squareRequired = 0;
    s.powerOfTwoRequired = 0;
    s.powerOfTwoConditional = 1;
    s.maxTextureSize = 16384;
    s.renderTargetCount = 8;
    s.pixelCentre = 1;
    g_d3d11.maxTextureWidth = 16384;
    g_d3d11.maxTextureHeight = 16384;
    g_d3d11.vertexColorBgra = 1;
}

// Nothing the cache names as bound exists any more; its settings stay for the next device.
void BoundObjectsForget() {
    // Only the cache's pointers and descriptions are cleared. No object is released here.
    D3D11DeviceState& s = D3D11DeviceStateGet();
    std::memset(s.views, 0, sizeof s.views);
    std::memset(s.vsConstants, 0, sizeof s.vsConstants);
    std::memset(s.psConstants, 0, sizeof s.psConstants);
    s.vertexShader = nullptr;
    s.vertexShaderStandard = 0;
    s.pixelShader = nullptr;
    s.pixelShaderStandard = 0;
    s.geometryShader = nullptr;
    s.indexBuffer = nullptr;
    s.inputLayout = nullptr;
    s.vertexBuffer = nullptr;
    s.vertexStride = 0;
    std::memset(s.targets, 0, sizeof s.targets);
    std::memset(s.targetDescs, 0, sizeof s.targetDescs);
    std::memset(s.targetViews, 0, sizeof s.targetViews);
    s.depthTarget = nullptr;
    s.depthTargetDesc = D3D11_TEXTURE2D_DESC{};
    s.depthView = nullptr;
    // The draw-preparation record's texture pointers are cleared too, so the next draw binds its
    // textures afresh instead of taking them for bound.
    D3D11DrawPrepState& prep = D3D11DrawPrepStateGet();
    prep.texture = nullptr;
    prep.textureView = nullptr;
    prep.blendTexture = nullptr;
    prep.blendTextureView = nullptr;
}

// The view is dropped before the texture it was made on.
void DepthBufferRelease() {
    D3D11DefaultDepthBuffer& d = g_d3d11.depthBuffer;
    D3D11Api_Drop(d.view, &D3D11Api_DepthStencilViewRelease);
    D3D11Api_Drop(d.texture, &D3D11Api_Texture2DRelease);
}

}  // namespace

D3D11GfxState& D3D11GfxStateGet() {
    return g_d3d11;
}

// The adapter in use is tested first, so a window that still fits keeps it. The overlap pass needs
// strictly more area, so ties keep the lower index, and no overlap at all returns `current`, even
// -1. Example: overlaps of 48000 and 112000 choose adapter 1.
int D3D11Gfx_AdapterChoose(const D3D11AdapterInfo* adapters, int count, int current, const RECT& window) {
    if (current >= 0 && current < count && AdapterHolds(adapters[current], window)) return current;
    for (int a = 0; a < count; ++a)
        if (AdapterHolds(adapters[a], window)) return a;
    int best = current;
    int64_t bestArea = 0;
    for (int a = 0; a < count; ++a) {
        const int64_t area = AdapterOverlap(adapters[a], window);
        if (area > bestArea) {
            bestArea = area;
            best = a;
        }
    }
    return best;
}

int D3D11Gfx_AdapterEnumerate() {
    // Enumeration runs once; later calls keep the table as it stands.
    if (g_d3d11.adaptersEnumerated) return 0;
    // When no factory exists, one is made for the walk and freed at the end, which leaves DXGI as
    // it was found. DeviceSetup makes its factory before calling here, so that factory is kept.
    const bool ownFactory = !DxgiApi_FactoryExists();
    if (ownFactory) {
        if (DxgiApi_DllLoad(1) < 0) return -1;
        if (DxgiApi_FactoryCreate(1) < 0) {
            DxgiApi_DllFree(1);
            return -1;
        }
    }
    LogPutUtf16(u"IDXGIAdapter を列挙\n");
    g_d3d11.adapterCount = 0;
    for (UINT index = 0; index < UINT(kD3D11AdapterMax); ++index) {
        IDXGIAdapter* adapter = nullptr;
        // With the newer factory, adapters come high-performance first; otherwise they come in the
        // factory's own order. Both loops stop at the first failure or null, so the filled slots
        // run on from 0 with no gap.
        const HRESULT got = DxgiApi_Factory6Exists() ? DxgiApi_EnumAdapterByGpuPreference(
                                                           index, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE, &adapter)
                                                     : DxgiApi_EnumAdapters(index, &adapter);
        if (FAILED(got) || !adapter) break;
        D3D11AdapterInfo& info = g_d3d11.adapters[index];
        std::memset(&info, 0, sizeof(info));
        DxgiApi_AdapterGetDesc(adapter, &info.description);
        LogPrintfUtf16(u"\tAdapter No.%d Desc:%s  VRAM:%dMB", int(index),
                       reinterpret_cast<const char16_t*>(info.description.Description),
                       int(info.description.DedicatedVideoMemory >> 20));
        for (UINT o = 0; o < UINT(kD3D11AdapterOutputMax); ++o) {
            IDXGIOutput* output = nullptr;
            if (FAILED(DxgiApi_AdapterEnumOutputs(adapter, o, &output)) || !output) break;
            DXGI_OUTPUT_DESC& desc = info.outputs[o];
            DxgiApi_OutputGetDesc(output, &desc);
            LogPrintfUtf16(u"\t\tOutput Device No.%d Name:%s ( %d, %d )-( %d, %d )", int(o),
                           reinterpret_cast<const char16_t*>(desc.DeviceName), int(desc.DesktopCoordinates.left),
                           int(desc.DesktopCoordinates.top), int(desc.DesktopCoordinates.right),
                           int(desc.DesktopCoordinates.bottom));
            // outputCount follows the last output described, so it ends at the first gap.
            info.outputCount = int(o) + 1;
            // Only the descriptions are kept: each output and each adapter is released once it is
            // described.
            DxApi_Release(output);
        }
        DxApi_Release(adapter);
        // adapterCount is set after each adapter is described, so a stop leaves it at the number
        // already read.
        g_d3d11.adapterCount = int(index) + 1;
    }
    g_d3d11.adaptersEnumerated = 1;
    if (ownFactory) {
        DxgiApi_FactoryRelease();
        DxgiApi_DllFree(1);
    }
    return 0;
}

// Any old device goes first. The factory is made before enumeration so that AdapterEnumerate uses
// it rather than making and freeing its own; it stays until Shutdown releases it.
int D3D11Gfx_DeviceSetup() {
    D3D11Api_DeviceRelease();
    if (DxgiApi_FactoryCreate(1) < 0 || D3D11Gfx_AdapterEnumerate() < 0 || D3D11Api_DeviceCreate() < 0) return -1;
    // The present window is registered as an output window, and a failure there fails the set-up;
    // mainOutputWindow then names slot 0.
    if (D3D11Gfx_OutputWindowAdd(reinterpret_cast<HWND>(PresentWindowGet()), 1) < 0) return -1;
    g_d3d11.mainOutputWindow = 0;
    // This runs only in full-screen mode. The display list is built on demand, and the in-use
    // display's rectangle is copied in left, top, right, bottom order; with no display in use, the
    // old rectangle stays.
    if (WindowModeGet() == 0 && FullScreenModeGet() != 0) {
        if (!DisplayListBuilt()) DisplayInfoSetup();
        if (const DISPLAY_INFO* display = DisplayInUseGet()) {
            int32_t* rect = GraphicsStateGet().fullScreenDisplayRect;
            rect[0] = display->left, rect[1] = display->top, rect[2] = display->right, rect[3] = display->bottom;
        }
    }
    CapabilitiesSet();

    const DXGI_ADAPTER_DESC& adapter = g_d3d11.adapters[g_d3d11.adapterIndex].description;
    LogPrintfWide(u"Graphics Device:%s", reinterpret_cast<const char16_t*>(adapter.Description));
    // The screen format is fixed, not asked of the device. The colour bits go to the format
    // tables.
    g_d3d11.screenFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
    LogPrintfUtf16(u"画面のフォーマットは %s です", D3D11Gfx_FormatName(g_d3d11.screenFormat));
    D3D11Gfx_FormatTablesBuild(&DeviceFormatCheck, ScreenColorBitsGet(), g_d3d11.textureFormats, g_d3d11.depthFormats);
    LogPrintfUtf16(u"使用する機能レベル:%s", g_d3d11.featureLevel == D3D_FEATURE_LEVEL_11_1
                                                 ? u"D3D_FEATURE_LEVEL_11_1"
                                                 : u"D3D_FEATURE_LEVEL_11_0");
    LogPrintfUtf16(u"同時にレンダリングできるバッファの数:%d", GraphicsStateGet().renderTargetCount);
    LogPrintfUtf16(u"最大テクスチャサイズ　幅:%d 高さ:%d", g_d3d11.maxTextureWidth, g_d3d11.maxTextureHeight);
    D3D11Gfx_FormatToColorData(DXGI_FORMAT_R8G8B8A8_UNORM);
    return 0;
}

// Each 9_x level gives 200, each 10_x level 400 and each 11_x level 500; for example, 10_1 gives
// 400.
int D3D11Gfx_ShaderModelGet() {
    switch (g_d3d11.featureLevel) {
        case D3D_FEATURE_LEVEL_9_1:
        case D3D_FEATURE_LEVEL_9_2:
        case D3D_FEATURE_LEVEL_9_3: return 200;
        case D3D_FEATURE_LEVEL_10_0:
        case D3D_FEATURE_LEVEL_10_1: return 400;
        case D3D_FEATURE_LEVEL_11_0:
        case D3D_FEATURE_LEVEL_11_1: return 500;
        default: return 0;
    }
}

int D3D11Gfx_ZBufferCreate() {
    // A device is needed. Any earlier depth buffer is released first, so a call after a resize
    // replaces it.
    if (!D3D11Api_DeviceExists()) return -1;
    DepthBufferRelease();
    LogPutUtf16(u"深度バッファを作成します.... ");
    D3D11DefaultDepthBuffer& d = g_d3d11.depthBuffer;
    MainScreenSizeGet(&d.width, &d.height);
    const GRAPHICS_STATE& gs = GraphicsStateGet();
    // The requested bits count only when they were chosen. 24 maps to index 1, 32 to index 2, and
    // anything else to index 0, which is 16 bits. So a request of 8 gives a 16-bit buffer, and
    // d.bits records 16.
    const int chosen = gs.zBufferBitsChosen ? gs.zBufferBits : 16;
    const int index = chosen == 24 ? 1 : chosen == 32 ? 2 : 0;
    d.bits = index == 1 ? 24 : index == 2 ? 32 : 16;
    const D3D11DepthFormats& formats = g_d3d11.depthFormats[index];
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = UINT(d.width);
    desc.Height = UINT(d.height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = formats.texture;
    // The depth buffer serves the screen's targets: it takes their sampling.
    desc.SampleDesc = D3D11Gfx_ScreenSamplesFit();
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    if (D3D11Api_CreateTexture2D(&desc, nullptr, &d.texture) != S_OK) {
        d.texture = nullptr;
        LogPutUtf16(u"深度バッファ用 Texture2D の作成に失敗しました\n");
        return -1;
    }
    D3D11_DEPTH_STENCIL_VIEW_DESC view{};
    view.Format = formats.depthStencil;
    // The view's dimension must match the texture's sampling: a sample count above 1 takes the
    // multisample dimension.
    view.ViewDimension = desc.SampleDesc.Count > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D;
    if (D3D11Api_CreateDepthStencilView(d.texture, &view, &d.view) != S_OK) {
        d.view = nullptr;
        LogPutUtf16(u"深度バッファ用 DepthStencilView の作成に失敗しました\n");
        // After a view failure, the texture stays in d.texture until the next DepthBufferRelease.
        return -1;
    }
    // The buffer is bound through the state cache and then cleared to 1.0, the far end of the
    // depth range; only depth is cleared, not stencil.
    D3D11Gfx_StateDepthTargetSet(d.texture, d.view);
    D3D11Api_ClearDepthStencilView(d.view, D3D11_CLEAR_DEPTH, 1.0f, 0);
    LogPutUtf16(u"成功\n");
    return 0;
}

int D3D11Gfx_Startup() {
    // The && chain stops at the first failure, so each step runs only after every step before it
    // has succeeded.
    const bool device = D3D11Api_DllLoad() == 0 && DxgiApi_DllLoad(1) == 0 && D3D11Gfx_DeviceSetup() == 0 &&
                        D3D11Gfx_StandardVertexBufferCreate() == 0 && D3D11Gfx_BaseShadersCreate() == 0 &&
                        D3D11Gfx_ConstantBuffersCreate() == 0 && D3D11Gfx_BaseInputLayoutsCreate() == 0;
    if (device) D3D11Gfx_MaxBrightnessVolumeCreate();  // the model drawing alone needs it
    // The rest run only with a device, and the sub back buffer is made only in full-screen mode.
    // Any failure shuts the whole back end down and returns -1.
    if (!device || D3D11Gfx_SimpleTransferSetup() != 0 || D3D11Gfx_ZBufferCreate() != 0 ||
        (WindowModeGet() == 0 && FullScreenModeGet() != 0 && D3D11Gfx_SubBackBufferCreate() != 0)) {
        D3D11Gfx_Shutdown();
        return -1;
    }
    // hardwareActive is set only after every step has succeeded.
    GraphicsStateGet().hardwareActive = 1;
    return 0;
}

int D3D11Gfx_Shutdown() {
    // The users of the device's objects go first: model buffers, the transfer set-up, state
    // objects, buffers, layouts, shaders and constant buffers. The windows and the device itself
    // come later.
    MV1_BuffersReleaseAll();
    D3D11Gfx_SimpleTransferRelease();
    D3D11Gfx_SamplerStatesRelease();
    D3D11Gfx_RasterizerStatesRelease();
    D3D11Gfx_DepthStencilStatesRelease();
    D3D11Gfx_BlendStatesRelease();
    D3D11Gfx_CommonVertexBufferRelease();
    D3D11Gfx_CommonIndexBufferRelease(DXGI_FORMAT_R16_UINT);
    D3D11Gfx_CommonIndexBufferRelease(DXGI_FORMAT_R32_UINT);
    D3D11Gfx_StandardVertexBufferRelease();
    D3D11Gfx_BaseInputLayoutsRelease();
    D3D11Gfx_ModelInputLayoutsRelease();
    D3D11Gfx_ShadersRelease();
    D3D11Gfx_ConstantBuffersDelete();
    D3D11Gfx_TextureCommonBufferFree();
    // Full screen is left on the main swap chain before the output windows are removed, since DXGI
    // needs a swap chain out of full screen before it is released.
    D3D11OutputWindow& main = g_d3d11.outputWindows[g_d3d11.mainOutputWindow];
    if (g_d3d11.mainFullScreen && main.swapChain) {
        g_d3d11.mainFullScreen = 0;
        DxgiApi_SwapChainSetFullscreenState(main.swapChain, FALSE, nullptr);
    }
    DepthBufferRelease();
    D3D11Gfx_SubBackBufferRelease();
    D3D11Api_Drop(g_d3d11.maxBrightnessVolumeView, &D3D11Api_ShaderResourceViewRelease);
    D3D11Api_Drop(g_d3d11.maxBrightnessVolume, &D3D11Api_Texture3DRelease);
    for (int i = 0; i < kD3D11OutputWindowMax; ++i) D3D11Gfx_OutputWindowRemove(nullptr, i);
    // The device goes after everything made on it, and the factory and libraries go after the
    // device. The live-object log then reports what remains.
    D3D11Api_DeviceRelease();
    DxgiApi_FactoryRelease();
    D3D11Api_DllFree();
    DxgiApi_DllFree(1);
    D3D11Api_LiveObjectLog();
    // The cache is cleared last, so it names nothing that was just released.
    BoundObjectsForget();
    return 0;
}

namespace {

// Calls visit(record) for every live handle of `type`, lowest slot first, its load finished.
template <typename Record, typename Visit>
void RecordsWalk(int type, Visit visit) {
    HANDLE_MANAGER& m = g_HandleManageArray[type];
    // A handle type whose manager is not initialised is skipped.
    if (!m.initialised) return;
    // Slots run from the lowest to the highest index inclusive; empty slots are null and are
    // skipped.
    for (int i = m.lowestIndex; i <= m.highestIndex; ++i) {
        auto* r = reinterpret_cast<Record*>(m.slots[i]);
        if (!r) continue;
        HandleWaitAsyncLoad(r->header.handle);
        visit(r);
    }
}

// Calls visit(orig, record) for the GRAPH_ORIG of every live graph handle, lowest slot first.
template <typename Visit>
void GraphOrigsWalk(Visit visit) {
    RecordsWalk<GRAPH_RECORD>(kHandleTypeGraph, [&](GRAPH_RECORD* r) {
        // Graph records without a GRAPH_ORIG are skipped.
        if (r->orig) visit(r->orig, r);
    });
}

}  // namespace

int D3D11Gfx_DeviceObjectsRelease() {
    // Made again on first use on the new device.
    D3D11Filter_DeviceObjectsRelease();
    GraphOrigsWalk([](GRAPH_ORIG* orig, GRAPH_RECORD* record) {
        D3D11Gfx_GraphOrigTextureRelease(orig);
        // What owns the graph learns that its pixels are gone (a font cache makes its texture again).
        if (record->lostFlag) *record->lostFlag = 1;
    });
    RecordsWalk<SHADOWMAP_RECORD>(kHandleTypeShadowMap, &D3D11Gfx_ShadowMapRelease);
    // Both buffer types share VERTEXBUFFER_RECORD and one release call.
    for (const int type : {kHandleTypeVertexBuffer, kHandleTypeIndexBuffer})
        RecordsWalk<VERTEXBUFFER_RECORD>(type,
                                         [](VERTEXBUFFER_RECORD* r) { D3D11Gfx_BufferObjectRelease(r->platform); });
    RecordsWalk<SHADER_RECORD>(kHandleTypeShader, &D3D11Gfx_UserShaderObjectRelease);
    D3D11Gfx_DrawSettingTextureSet(nullptr, nullptr);
    D3D11Gfx_DrawSettingBlendTextureSet(nullptr, nullptr, 0, 0);
    BoundObjectsForget();
    return 0;
}

int D3D11Gfx_DeviceObjectsCreate() {
    // Objects are made again in the same type order as they were released. Results are not
    // collected, so a handle whose create fails is left without its object, and 0 is still
    // returned.
    GraphOrigsWalk([](GRAPH_ORIG* orig, GRAPH_RECORD*) { D3D11Gfx_GraphOrigTextureCreate(orig, 0); });
    RecordsWalk<SHADOWMAP_RECORD>(kHandleTypeShadowMap, [](SHADOWMAP_RECORD* r) { D3D11Gfx_ShadowMapCreate(r, 0); });
    RecordsWalk<VERTEXBUFFER_RECORD>(kHandleTypeVertexBuffer,
                                     [](VERTEXBUFFER_RECORD* r) { D3D11Gfx_BufferObjectCreate(r, 0); });
    // The flag 1 makes index buffers bound as index buffers; the 0 above makes vertex buffers.
    RecordsWalk<VERTEXBUFFER_RECORD>(kHandleTypeIndexBuffer,
                                     [](VERTEXBUFFER_RECORD* r) { D3D11Gfx_BufferObjectCreate(r, 1); });
    RecordsWalk<SHADER_RECORD>(kHandleTypeShader, &D3D11Gfx_UserShaderObjectCreate);
    return 0;
}

int D3D11Gfx_GraphSystemTeardown() {
    // The mask screen is released before the device objects; GraphSystemRestore brings it back
    // with MaskScreenRestore.
    MaskScreenRelease();
    D3D11Gfx_DeviceObjectsRelease();
    const int result = D3D11Gfx_Shutdown();
    // The next device prepares its first draw afresh.
    D3D11DrawPrepStateGet().lastFlags = 0;
    return result;
}

int D3D11Gfx_GraphSystemRestore(int changeSize, int width, int height, int colorBits, int refreshRate) {
    D3D11Gfx_GraphSystemTeardown();
    GRAPHICS_STATE& gs = GraphicsStateGet();
    // Only changeSize 1 takes the new size, colour bits and refresh rate. Any other value leaves
    // them as they are, ignores those arguments and restarts the input system.
    if (changeSize == 1) {
        MainScreenSizeSet(width, height);
        gs.colorBits = colorBits;
        gs.refreshRate = refreshRate;
    } else {
        InputSystemTerm();
        InputSystemInit();
    }
    // The requested full-screen mode becomes the current one before the new start-up runs.
    gs.fullScreenMode = gs.fullScreenModeRequested;
    // A start-up that fails leaves no device; the steps below then do nothing.
    D3D11Gfx_Startup();
    // The handles' device objects are made after start-up, on the new device.
    D3D11Gfx_DeviceObjectsCreate();
    int screenWidth = 0, screenHeight = 0;
    MainScreenSizeGet(&screenWidth, &screenHeight);
    if (D3D11Api_DeviceExists()) {
        // The new device takes every setting the cache kept, the screen bound.
        D3D11Gfx_ScreenTargetBind();
        D3D11Gfx_StateReset();
        D3D11Gfx_FrontLightingResend();
        // A window-mode switch under way makes the swap chain again, as full screen does.
        if (WindowModeGet() == 1 && !WindowStateGet().changingMode)
            D3D11Gfx_OutputWindowBufferResize(g_d3d11.mainOutputWindow, screenWidth, screenHeight);
        else
            D3D11Gfx_OutputWindowRecreate(g_d3d11.mainOutputWindow);
    }
    // The draw area covers the whole screen whether or not a device was made.
    DrawAreaSet(0, 0, screenWidth, screenHeight);
    // After the screen is bound: the work screen takes its place again while masking is in use.
    MaskScreenRestore();
    return 0;
}

int D3D11Gfx_StartupFinish() {
    // Every cached state is sent to the device before the first clear.
    D3D11Gfx_StateReapplyAll();
    D3D11Gfx_DrawScreenClear();
    return 0;
}

int D3D11Gfx_PlatformStartup() {
    // Any non-zero start-up result becomes -1.
    return D3D11Gfx_Startup() == 0 ? 0 : -1;
}

int D3D11Gfx_PlatformShutdown() {
    // The filter's objects are released before the device goes, and the shader archive is closed
    // after it.
    D3D11Filter_Release();
    D3D11Gfx_Shutdown();
    D3D11Gfx_ShaderArchiveClose();
    return 0;
}

}  // namespace MxLib
