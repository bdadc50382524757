// Start-up and shut-down of the Direct3D 9 back end: the object and the device ladder, the
// capabilities and formats, the back-buffer lock test, the pixel-offset probe, the scene bracket.
#include "mxlib/graphics/d3d9/d3d9_device.h"

#include <cstring>

#include "mxlib/core/clock.h"
#include "mxlib/core/log.h"
#include "mxlib/core/window_state.h"
#include "mxlib/graphics/d3d9/d3d9_constants.h"
#include "mxlib/graphics/d3d9/d3d9_filter.h"
#include "mxlib/graphics/d3d9/d3d9_screen.h"
#include "mxlib/graphics/d3d9/d3d9_shader.h"
#include "mxlib/graphics/d3d9/d3d9_shadow.h"
#include "mxlib/graphics/d3d9/d3d9_state.h"
#include "mxlib/graphics/d3d9/d3d9_texture.h"
#include "mxlib/graphics/d3d9/d3d9_vsync.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/draw_screen_access.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/screen_mode.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "mxlib/model/model.h"

// The Win32 function table's monitor query (its header cannot follow <windows.h>).
namespace Platform::Native {
BOOL WinGetMonitorInfo(HMONITOR monitor, MONITORINFO* info);
}

namespace MxLib {

namespace {

D3D9GfxState g_d3d9{};

HRESULT DeviceFormatCheck(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) {
    return D3D9Api_Direct3DCheckDeviceFormat(g_d3d9.adapter, D3DDEVTYPE_HAL, g_d3d9.screenFormat, usage, type, format);
}

int DeviceDepthCheck(D3DFORMAT depth) {
    return D3D9Gfx_DepthFormatCheck(g_d3d9.adapter, D3DDEVTYPE_HAL, g_d3d9.screenFormat, g_d3d9.screenFormat, depth);
}

void Utf16FromSystem(const char* text, char16_t* out, int capacity) {
    wchar_t wide[256];
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 256);
    int i = 0;
    for (; n > 0 && i < capacity - 1 && wide[i]; ++i) out[i] = char16_t(wide[i]);
    out[i] = 0;
}

void CapabilitiesRead() {
    D3D9GfxState& s = g_d3d9;
    GRAPHICS_STATE& gs = GraphicsStateGet();
    D3D9Api_GetDeviceCaps(&s.caps);
    const D3DCAPS9& c = s.caps;
    s.maxTextureBlendStages = int(c.MaxTextureBlendStages);
    s.simultaneousRenderTargets = c.NumSimultaneousRTs > 8 ? 8 : int(c.NumSimultaneousRTs);
    gs.renderTargetCount = s.simultaneousRenderTargets;
    s.tempRegister = (c.PrimitiveMiscCaps & D3DPMISCCAPS_TSSARGTEMP) ? 1 : 0;
    s.blendOp = (c.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP) ? 1 : 0;
    gs.blendOpsSupported = s.blendOp;
    s.separateAlphaBlend = (c.PrimitiveMiscCaps & D3DPMISCCAPS_SEPARATEALPHABLEND) ? 1 : 0;
    // The device puts pixel centres on whole coordinates: 2D positions go half a pixel over.
    gs.pixelCentre = 0;
    D3D9Gfx_ShaderVersionFlagsSet(s, c);
    gs.powerOfTwoRequired = (c.TextureCaps & D3DPTEXTURECAPS_POW2) ? 1 : 0;
    gs.squareRequired = (c.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) ? 1 : 0;
    gs.powerOfTwoConditional = (c.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) ? 1 : 0;
    s.maxTextureWidth = c.MaxTextureWidth ? int(c.MaxTextureWidth) : 256;
    s.maxTextureHeight = c.MaxTextureHeight ? int(c.MaxTextureHeight) : 256;
    gs.maxTextureSize = s.maxTextureWidth < s.maxTextureHeight ? s.maxTextureWidth : s.maxTextureHeight;
    s.maxPrimitiveCount = int(c.MaxPrimitiveCount);
    s.maxVertexIndex = int(c.MaxVertexIndex);
    // A new device starts with its own material sources: the next set of each must reach it.
    D3D9DeviceState& cache = D3D9DeviceStateGet();
    cache.diffuseSource = cache.specularSource = 255;
    cache.changed = 1;
}

void CapabilitiesLog() {
    const D3D9GfxState& s = g_d3d9;
    static const struct {
        D3DFORMAT format;
        const char16_t* name;
    } kFetch[] = {{D3DFMT_A8R8G8B8, u"A8R8G8B8"},
                  {D3DFMT_X8R8G8B8, u"X8R8G8B8"},
                  {D3DFMT_R5G6B5, u"R5G6B5"},
                  {D3DFMT_A1R5G5B5, u"A1R5G5B5"},
                  {D3DFMT_X1R5G5B5, u"X1R5G5B5"}};
    for (const auto& f : kFetch) {
        const bool usable = SUCCEEDED(DeviceFormatCheck(D3DUSAGE_QUERY_VERTEXTEXTURE, D3DRTYPE_TEXTURE, f.format));
        // The printf form ends the line itself.
        LogPrintfUtf16(usable ? u"%s カラーフォーマットは頂点テクスチャフェッチに使用できます"
                              : u"%s カラーフォーマットは頂点テクスチャフェッチに使用できません",
                       f.name);
    }
    LogPrintfUtf16(u"一度に描画できるプリミティブの最大数:%d", s.maxPrimitiveCount);
    LogPrintfUtf16(u"対応している最大頂点インデックス:%d", s.maxVertexIndex);
    LogPrintfUtf16(u"同時にレンダリングできるバッファの数:%d", s.simultaneousRenderTargets);
    LogPrintfUtf16(u"最大テクスチャサイズ　幅:%d 高さ:%d", s.maxTextureWidth, s.maxTextureHeight);
    LogPrintfUtf16(u"テクスチャステージテンポラリレジスタ：%s", s.tempRegister ? u"使用可" : u"使用不可");
    LogPrintfUtf16(u"減算合成のハードウェア対応：%s", s.blendOp ? u"ネイティブ" : u"エミュレート");
    if (s.mixedVertexProcessing) {
        LogPrintfUtf16(u"ハードウェア頂点シェーダーバージョンコード：%x",
                       unsigned(s.caps.VertexShaderVersion & 0xFFFF));
        LogPutUtf16(u"エミュレーション頂点シェーダーバージョンコード：エミュレーション無し\n");
    } else {
        LogPrintfUtf16(u"ハードウェア頂点シェーダーバージョンコード：%x",
                       unsigned(s.objectVertexShaderVersion & 0xFFFF));
        LogPrintfUtf16(u"エミュレーション頂点シェーダーバージョンコード：%x",
                       unsigned(s.caps.VertexShaderVersion & 0xFFFF));
    }
    LogPrintfUtf16(u"ピクセルシェーダーバージョンコード：%x", unsigned(s.caps.PixelShaderVersion & 0xFFFF));
}

// Copies s rows of the back buffer through a lock; the counter ticks it took, or 0 on failure.
uint64_t LockPathTime(int size, const D3DLOCKED_RECT& dest) {
    const RECT r{0, 0, size, size};
    const int bytes = size * D3D9Gfx_FormatBytesPerPixel(g_d3d9.screenFormat);
    const uint64_t start = PerfCounterNow();
    D3DLOCKED_RECT source;
    if (FAILED(D3D9Api_SurfaceLockRect(g_d3d9.backBuffer, &source, &r, D3DLOCK_READONLY))) return 0;
    for (int y = 0; y < size; ++y)
        std::memcpy(static_cast<uint8_t*>(dest.pBits) + y * dest.Pitch,
                    static_cast<const uint8_t*>(source.pBits) + y * source.Pitch, size_t(bytes));
    D3D9Api_SurfaceUnlockRect(g_d3d9.backBuffer);
    const uint64_t took = PerfCounterNow() - start;
    return took ? took : 1;
}

// The same copy through a render target and GetRenderTargetData; ~0 when a step failed.
uint64_t TargetPathTime(int size, const D3DLOCKED_RECT& dest) {
    const RECT r{0, 0, size, size};
    const int bytes = size * D3D9Gfx_FormatBytesPerPixel(g_d3d9.screenFormat);
    const uint64_t start = PerfCounterNow();
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* memory = nullptr;
    bool copied = false;
    if (SUCCEEDED(D3D9Api_CreateRenderTarget(UINT(size), UINT(size), g_d3d9.screenFormat, D3DMULTISAMPLE_NONE, 0, FALSE,
                                             &target, nullptr)) &&
        SUCCEEDED(D3D9Api_CreateOffscreenPlainSurface(UINT(size), UINT(size), g_d3d9.screenFormat, D3DPOOL_SYSTEMMEM,
                                                      &memory, nullptr)) &&
        SUCCEEDED(D3D9Api_StretchRect(g_d3d9.backBuffer, &r, target, nullptr, D3DTEXF_NONE)) &&
        SUCCEEDED(D3D9Api_GetRenderTargetData(target, memory))) {
        D3DLOCKED_RECT source;
        if (SUCCEEDED(D3D9Api_SurfaceLockRect(memory, &source, nullptr, D3DLOCK_READONLY))) {
            for (int y = 0; y < size; ++y)
                std::memcpy(static_cast<uint8_t*>(dest.pBits) + y * dest.Pitch,
                            static_cast<const uint8_t*>(source.pBits) + y * source.Pitch, size_t(bytes));
            D3D9Api_SurfaceUnlockRect(memory);
            copied = true;
        }
    }
    D3D9Api_Drop(memory);
    D3D9Api_Drop(target);
    // The path's cost includes releasing its two surfaces.
    return copied ? PerfCounterNow() - start : ~uint64_t(0);
}

void BackBufferLockTest() {
    D3D9GfxState& s = g_d3d9;
    const GRAPHICS_STATE& gs = GraphicsStateGet();
    s.backBufferLock = 0;
    if (s.multisampleCount) {
        LogPutUtf16(u"フルシーンアンチエイリアスを使用する場合はバックバッファはロックできません\n");
        return;
    }
    uint64_t lockTime = 0, targetTime = 0;
    for (int pass = 0; pass < 3; ++pass) {
        int size = 256;
        while (size > gs.mainWidth || size > gs.mainHeight) size /= 2;
        lockTime = targetTime = 0;
        IDirect3DSurface9* memory = nullptr;
        if (size <= 0 || FAILED(D3D9Api_CreateOffscreenPlainSurface(UINT(size), UINT(size), s.screenFormat,
                                                                    D3DPOOL_SYSTEMMEM, &memory, nullptr)))
            continue;
        D3DLOCKED_RECT dest;
        const RECT r{0, 0, size, size};
        if (SUCCEEDED(D3D9Api_SurfaceLockRect(memory, &dest, &r, D3DLOCK_READONLY))) {
            lockTime = LockPathTime(size, dest);
            targetTime = TargetPathTime(size, dest);
            D3D9Api_SurfaceUnlockRect(memory);
        }
        D3D9Api_Drop(memory);
    }
    if (lockTime == 0 || targetTime == 0) {
        LogPutUtf16(u"バックバッファはロックできません\n");
        return;
    }
    const uint64_t never = ~uint64_t(0);
    LogPrintfUtf16(u"バックバッファロック転送の時間:%dnsec  一時的な描画可能バッファを使用した転送の時間:%dnsec",
                   int(PerfCountToNs(lockTime)), targetTime == never ? -1 : int(PerfCountToNs(targetTime)));
    if (lockTime < targetTime) {
        s.backBufferLock = 1;
        LogPutUtf16(u"バックバッファロックを使用します\n");
    } else {
        LogPutUtf16(u"バックバッファロックを使用しません\n");
    }
}

D3D9PixelProbe FrontEndProbe() {
    const GRAPHICS_STATE& gs = GraphicsStateGet();
    const uint32_t background = ScreenColorFromRgb(gs.backgroundR, gs.backgroundG, gs.backgroundB);
    D3D9PixelProbe p;
    p.background = DrawScreenPixelGet(16, 3);
    CircleDraw(16, 16, 10, ScreenColorFromRgb(255, 255, 255), 1, 1);
    p.left = DrawScreenPixelGet(5, 16);
    p.right = DrawScreenPixelGet(26, 16);
    BoxDraw(5, 5, 28, 28, background, 1);
    return p;
}

}  // namespace

D3D9GfxState& D3D9GfxStateGet() {
    return g_d3d9;
}

void D3D9Gfx_ShaderVersionFlagsSet(D3D9GfxState& s, const D3DCAPS9& caps) {
    const DWORD vs = caps.VertexShaderVersion & 0xFFFF, ps = caps.PixelShaderVersion & 0xFFFF;
    s.vertexShader20 = vs >= 0x200;
    s.pixelShader20 = ps >= 0x200;
    // Shader model 3 goes by pairs: the device refuses a 3.0 vertex shader beside a 2.0 pixel shader.
    s.vertexShader30 = s.pixelShader30 = vs >= 0x300 && ps >= 0x300;
}

int D3D9Gfx_DepthFormatCheck(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT targetFormat,
                             D3DFORMAT depthFormat) {
    if (FAILED(D3D9Api_Direct3DCheckDeviceFormat(adapter, type, adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                                 depthFormat)))
        return -1;
    if (FAILED(D3D9Api_Direct3DCheckDepthStencilMatch(adapter, type, adapterFormat, targetFormat, depthFormat)))
        return -1;
    return 0;
}

void D3D9Gfx_ScreenFormatLog(D3DFORMAT format) {
    const char16_t* name = format == D3DFMT_X8R8G8B8 ? u"D3DFMT_X8R8G8B8"
                           : format == D3DFMT_R5G6B5 ? u"D3DFMT_R5G6B5"
                           : format == D3DFMT_X1R5G5B5 ? u"D3DFMT_X1R5G5B5"
                                                       : nullptr;
    if (!name) {
        LogPrintfUtf16(u"バックバッファが対応していないフォーマット %d です", int(format));
        // The screen-format line without a name, ended as the named one is.
        name = u"";
    }
    LogPrintfUtf16(u"画面のフォーマットは %s です", name);
}

void D3D9Gfx_SceneBegin() {
    if (!D3D9Api_ObjectExists() || g_d3d9.sceneOpen) return;
    D3D9Api_BeginScene();
    g_d3d9.sceneOpen = 1;
    // A new scene prepares its first draw again.
    D3D9DeviceStateGet().lastPrepareFlags = 0;
}

void D3D9Gfx_SceneEnd() {
    if (!D3D9Api_ObjectExists() || !g_d3d9.sceneOpen) return;
    D3D9Api_EndScene();
    g_d3d9.sceneOpen = 0;
}

int D3D9Gfx_DialogBoxModeSet(int flag) {
    if (!D3D9Api_DeviceExists()) return 0;
    D3D9Gfx_SceneEnd();
    D3D9Api_SetDialogBoxMode(flag ? TRUE : FALSE);
    return 0;
}

int D3D9Gfx_ShaderModelGet() {
    if (D3D9Api_DeviceExists() && !GraphicsStateGet().shadersUsable) return 0;
    if (!D3D9Api_ObjectExists()) return 0;
    D3DCAPS9 caps{};
    D3D9Api_Direct3DGetDeviceCaps(g_d3d9.adapter, D3DDEVTYPE_HAL, &caps);
    const DWORD vs = caps.VertexShaderVersion & 0xFFFF, ps = caps.PixelShaderVersion & 0xFFFF;
    if (vs < 0x200 && ps < 0x200) return 0;
    if (vs >= 0x300 && ps >= 0x300) return 300;
    return 200;
}

int D3D9Gfx_UseDirect3D9ExSet(int flag) {
    if (GraphicsStateGet().initialised) return -1;
    HardwareRenderSet(1);
    HardwareUseSet(1);
    Direct3D11UseSet(0);
    g_d3d9.exOff = flag ? 0 : 1;
    return 0;
}

int D3D9Gfx_ZBufferCreate() {
    D3D9GfxState& s = g_d3d9;
    if (!D3D9Api_DeviceExists()) return -1;
    D3D9Api_Drop(s.depthBuffer);
    LogPutUtf16(u"Ｚバッファを作成します.... ");
    const GRAPHICS_STATE& gs = GraphicsStateGet();
    const UINT width = D3D9Gfx_PowerOfTwoAtLeast(gs.mainWidth), height = D3D9Gfx_PowerOfTwoAtLeast(gs.mainHeight);
    if (FAILED(D3D9Api_CreateDepthStencilSurface(width, height, s.depthFormats[0],
                                                 D3DMULTISAMPLE_TYPE(s.multisampleCount), DWORD(s.multisampleQuality),
                                                 TRUE, &s.depthBuffer, nullptr))) {
        LogPutUtf16(u"Ｚバッファの作成に失敗しました\n");
        return -1;
    }
    D3D9Api_SetDepthStencilSurface(s.depthBuffer);
    D3D9Api_Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    LogPutUtf16(u"成功\n");
    return 0;
}

int D3D9Gfx_DeviceSetup() {
    D3D9GfxState& s = g_d3d9;
    GRAPHICS_STATE& gs = GraphicsStateGet();
    if (!D3D9Api_ObjectExists()) return -1;
    D3D9Api_DeviceRelease();
    D3D9Api_Drop(s.backBuffer);
    // The old device's targets go with it: the new one's first picture is drawn and cleared
    // before its back buffer is known, even when the old draw screen was an empty target.
    D3D9Gfx_StateDeviceObjectsForget();
    s.sceneOpen = 0;
    if (D3D9Gfx_ShaderModelGet() < 200) s.multisampleCount = s.multisampleQuality = 0;

    // The ladder: as asked, at 32-bit colour, at 800 x 600, at 1024 x 768.
    int made = D3D9Api_DeviceCreate();
    for (int step = 0; made == -1 && step < 3; ++step) {
        if (step == 0) {
            gs.colorBits = 32;
            MemImgDefaultColorTypeSet(1);
        } else if (step == 1) {
            MainScreenSizeSet(800, 600);
        } else {
            MainScreenSizeSet(1024, 768);
        }
        made = D3D9Api_DeviceCreate();
    }
    if (made != 0) return made;
    DDrawApi_VSyncCalibrate();

    D3D9Api_GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &s.backBuffer);
    D3D9Gfx_StateDeviceObjectsForget();
    LogPutUtf16(u"成功\n");
    if (WindowModeGet() == 0 && FullScreenModeGet() != 0) {
        // Through the table: a system without working W functions answers through the A one.
        MONITORINFOEXW info{};
        info.cbSize = sizeof(info);
        if (Platform::Native::WinGetMonitorInfo(D3D9Api_Direct3DGetAdapterMonitor(s.adapter),
                                                reinterpret_cast<MONITORINFO*>(&info))) {
            int32_t* rect = gs.fullScreenDisplayRect;
            rect[0] = info.rcMonitor.left, rect[1] = info.rcMonitor.top;
            rect[2] = info.rcMonitor.right, rect[3] = info.rcMonitor.bottom;
        }
    }
    CapabilitiesRead();

    // The adapter the device runs on (not always the first one).
    D3DADAPTER_IDENTIFIER9 id{};
    if (SUCCEEDED(D3D9Api_Direct3DGetAdapterIdentifier(s.adapter, 0, &id))) {
        Utf16FromSystem(id.Driver, s.driver, 256);
        Utf16FromSystem(id.Description, s.description, 256);
        LogPrintfUtf16(u"Driver:%s  Description:%s", s.driver, s.description);
    }

    D3DSURFACE_DESC desc{};
    if (s.backBuffer) s.backBuffer->GetDesc(&desc);
    s.screenFormat = desc.Format;
    D3D9Gfx_ScreenFormatLog(desc.Format);
    if (D3D9Gfx_FormatTablesBuild(&DeviceFormatCheck, &DeviceDepthCheck, s.screenFormat, gs.colorBits, s.textureFormats,
                                  s.depthFormats) != 0)
        return -1;
    CapabilitiesLog();
    BackBufferLockTest();
    return 0;
}

int D3D9Gfx_Startup() {
    GraphicsStateGet().hardwareActive = 0;
    // Only what the start-up made goes: the front end keeps its display list for the software
    // renderer that follows. The back buffer's reference would keep the device alive.
    const auto fail = [] {
        D3D9GfxState& s = g_d3d9;
        D3D9Api_Drop(s.depthBuffer);
        D3D9Api_Drop(s.backBuffer);
        D3D9Api_DeviceRelease();
        s.sceneOpen = 0;
        D3D9Api_ObjectRelease();
        D3D9Api_DllFree();
        DDrawApi_ObjectRelease();
        return -1;
    };
    if (D3D9Api_DllLoad() != 0) return fail();
    if (DDrawApi_ObjectCreate() < 0) return fail();
    for (;;) {
        if (D3D9Api_ObjectCreate() != 0) return fail();
        const int setup = D3D9Gfx_DeviceSetup();
        if (setup == -2) continue;  // the 9Ex-off flag is set now: a plain object next
        if (setup != 0) return fail();
        break;
    }
    if (D3D9Gfx_ZBufferCreate() != 0) return fail();
    D3D9Gfx_BaseShadersCreate();
    if (GraphicsStateGet().shadersUsable) {
        D3D9Gfx_VertexDeclarationsCreate();
        D3D9Gfx_MaxBrightnessVolumeCreate();
        // In exclusive full screen the first frame already draws into the sub back buffer.
        if (WindowModeGet() == 0 && FullScreenModeGet() != 0) D3D9Gfx_SubBackBufferCreate();
    }
    GraphicsStateGet().hardwareActive = 1;
    return 0;
}

int D3D9Gfx_Shutdown() {
    D3D9GfxState& s = g_d3d9;
    MV1_BuffersReleaseAll();
    D3D9Gfx_VertexDeclarationsRelease();
    D3D9Gfx_ShadersRelease();
    D3D9Gfx_SubBackBufferRelease();
    D3D9Api_Drop(s.depthBuffer);
    D3D9Api_Drop(s.backBuffer);
    // The model drawing binds the volume to a stage: the cache must not keep it.
    D3D9Gfx_StageTextureForget(s.brightnessVolume);
    D3D9Api_Drop(s.brightnessVolume);
    D3D9Api_DeviceRelease();
    s.sceneOpen = 0;
    D3D9Api_ObjectRelease();
    DDrawApi_ObjectRelease();
    if (D3D9ApiGlobalsGet().d3d9Module) LogPutUtf16(u"d3d9.dll の解放 1\n");
    D3D9Api_DllFree();
    DisplayListFree();
    return 0;
}

int D3D9Gfx_PlatformStartup() {
    if (D3D9Gfx_Startup() != 0) return -1;
    D3D9ShaderConstantManager& manager = D3D9ShaderConstantManagerGet();
    D3D9Gfx_ShaderConstantManagerInit(&manager);
    D3D9Gfx_ShaderConstantUseMaskApply(&manager, 1);
    // The shadow constants start as the slots are: empty until a map is put in one.
    D3D9Gfx_ShadowMapMatrixApply();
    D3D9Gfx_ShadowMapPixelConstantsApply();
    GfxFilterBackendSet(kGraphicsApiD3D9, &D3D9Filter_BackendGet());
    return 0;
}

bool D3D9Gfx_ProbePixelLit(int pixel, int background) {
    // A read never gives 0 (opaque black is 0xFF000000), and white gives -1 like a failed read:
    // only a change from the background tells that the circle reached the pixel.
    return pixel != background;
}

int D3D9Gfx_PixelOffsetCalibrateWith(D3D9PixelProbeRun probe) {
    D3D9GfxState& s = g_d3d9;
    // The probe draws through the front end: the device must hold every cached state first.
    D3D9Gfx_StateReapplyAll();
    // A row line ends inside the next pixel's diamond, not on its corner: on the corner, whether
    // the row's last pixel is lit turns on rounding (lost with a draw area that does not start
    // at the screen's corner).
    s.circleEndOffset = -0.1f;
    s.circleStartOffset = -0.5f;
    D3D9PixelProbe p = probe();
    if (!D3D9Gfx_ProbePixelLit(p.left, p.background) && D3D9Gfx_ProbePixelLit(p.right, p.background)) return 0;
    s.circleStartOffset = -0.1f;
    p = probe();
    if (D3D9Gfx_ProbePixelLit(p.left, p.background) || !D3D9Gfx_ProbePixelLit(p.right, p.background))
        s.circleStartOffset = 0.0f;
    return 0;
}

int D3D9Gfx_PixelOffsetCalibrate() {
    return D3D9Gfx_PixelOffsetCalibrateWith(&FrontEndProbe);
}

}  // namespace MxLib
