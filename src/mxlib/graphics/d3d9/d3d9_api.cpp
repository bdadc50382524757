// The Direct3D 9 call wrappers, and the creation of the Direct3D 9 object and of the device.
#include "mxlib/graphics/d3d9/d3d9_api.h"

#include <string>

#include "mxlib/core/log.h"
#include "mxlib/core/window_state.h"
#include "mxlib/graphics/d3d9/d3d9_device.h"
#include "mxlib/graphics/d3d9/d3d9_state.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/screen_mode.h"
#include "mxlib/graphics/soft/memimg_state.h"

// Whether the system has the desktop composition switch (the function table's header cannot
// follow <windows.h>).
namespace Platform::Native {
bool WinDwmCompositionOffered();
}

namespace MxLib {

namespace {

// Holds the module, the Direct3D objects, the device and the swap chain that every wrapper in this
// file reads.
D3D9ApiGlobals g_d3d9Api{};
// The hook consulted before each hooked call; while it is null, every call goes through.
D3D9ApiCallHook g_callHook = nullptr;

// The hook's verdict on a call about to be made: S_OK lets it through.
HRESULT Note(const char* method) {
    // The hook's result is what a wrapper returns when it fails; the real call is then never made.
    return g_callHook ? g_callHook(method) : S_OK;
}

// What is drawn or cleared while target 0 is empty goes nowhere (the device still holds the
// target before).
#define D3D9_TARGET_CALL(method, call)                       \
    do {                                                     \
        if (D3D9Gfx_StateDrawTargetMissing()) return S_OK;   \
        D3D9_CALL(method, call);                             \
    } while (0)

// Asks the hook first and otherwise returns the device call's own HRESULT. Because the macro
// contains `return`, it can only be the whole body of a function returning HRESULT.
// D3D9_TARGET_CALL, defined above it, expands it only at its points of use.
#define D3D9_CALL(method, call)             \
    do {                                    \
        const HRESULT noted = Note(method); \
        if (FAILED(noted)) return noted;    \
        return call;                        \
    } while (0)

// Exclusive full screen needs window mode 0 and a full-screen mode other than 0; window mode 0
// with full-screen mode 0 takes the windowed branch of device creation.
bool ExclusiveFullScreen() {
    return WindowModeGet() == 0 && FullScreenModeGet() != 0;
}

// CreateDeviceEx or CreateDevice with one behaviour; S_OK when the device was made.
HRESULT DeviceTry(UINT adapter, DWORD behaviour, D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* mode) {
    // The working copy `p` is what is handed to the creation call, so a second try starts from the
    // caller's unchanged parameters. The display mode is only passed on to CreateDeviceEx.
    D3D9ApiGlobals& g = g_d3d9Api;
    const HWND focus = reinterpret_cast<HWND>(MainWindowGet());
    D3DPRESENT_PARAMETERS p = *parameters;  // a failed creation may have changed them
    // Without it the device drops the x87 unit to single precision for the whole process,
    // and the game's long double arithmetic gives other results.
    behaviour |= D3DCREATE_FPU_PRESERVE;
    if (g.direct3DEx) {
        const HRESULT noted = Note("CreateDeviceEx");
        if (FAILED(noted)) return noted;
        IDirect3DDevice9Ex* made = nullptr;
        const HRESULT result = g.direct3DEx->CreateDeviceEx(adapter, D3DDEVTYPE_HAL, focus, behaviour, &p, mode, &made);
        // The Ex device is stored in both slots as one object with one reference;
        // D3D9Api_DeviceRelease releases it once through `device` and clears both.
        if (SUCCEEDED(result)) g.deviceEx = made, g.device = made;
        return result;
    }
    const HRESULT noted = Note("CreateDevice");
    if (FAILED(noted)) return noted;
    // Without the Ex object, the device is written straight into the global slot, and the mode
    // argument is not used.
    return g.direct3D->CreateDevice(adapter, D3DDEVTYPE_HAL, focus, behaviour, &p, &g.device);
}

}  // namespace

D3D9ApiGlobals& D3D9ApiGlobalsGet() {
    return g_d3d9Api;
}

void D3D9ApiCallHookSet(D3D9ApiCallHook hook) {
    g_callHook = hook;
}

// Only loads the module; the creation functions are looked up from it later, in
// D3D9Api_ObjectCreate.
int D3D9Api_DllLoad() {
    g_d3d9Api.d3d9Module = LoadLibraryW(L"d3d9.dll");
    if (!g_d3d9Api.d3d9Module) {
        LogPutUtf16(u"d3d9.dll の読み込みに失敗しました\n");
        return -1;
    }
    return 0;
}

// Without a loaded module it only clears the slot, after which D3D9Api_ObjectCreate finds no
// creation function.
int D3D9Api_DllFree() {
    if (g_d3d9Api.d3d9Module) FreeLibrary(g_d3d9Api.d3d9Module);
    g_d3d9Api.d3d9Module = nullptr;
    return 0;
}

// Releases any earlier object first. It tries the Ex object unless exOff is set, and falls back to
// the plain object when the Ex function is absent, refused by the hook, or fails. exOff is set
// when an Ex device cannot be made, so the next call here goes straight to the plain object.
int D3D9Api_ObjectCreate() {
    D3D9ApiGlobals& g = g_d3d9Api;
    D3D9Api_ObjectRelease();
    g.direct3DEx = nullptr;
    if (!D3D9GfxStateGet().exOff) {
        LogPutUtf16(u"IDirect3D9Ex オブジェクトを取得します.... ");
        using CreateEx = HRESULT(WINAPI*)(UINT, IDirect3D9Ex**);
        const auto create = reinterpret_cast<CreateEx>(
            reinterpret_cast<void*>(g.d3d9Module ? GetProcAddress(g.d3d9Module, "Direct3DCreate9Ex") : nullptr));
        IDirect3D9Ex* made = nullptr;
        // An Ex object is stored in both slots, so the plain path below is skipped.
        if (create && SUCCEEDED(Note("Direct3DCreate9Ex")) && SUCCEEDED(create(D3D_SDK_VERSION, &made)) && made)
            g.direct3DEx = made, g.direct3D = made;
    }
    if (!g.direct3D) {
        LogPutUtf16(u"IDirect3D9 オブジェクトを取得します.... ");
        using Create = IDirect3D9*(WINAPI*)(UINT);
        const auto create = reinterpret_cast<Create>(
            reinterpret_cast<void*>(g.d3d9Module ? GetProcAddress(g.d3d9Module, "Direct3DCreate9") : nullptr));
        if (!create) {
            LogPutUtf16(u"Direct3DCreate9 APIのアドレス取得に失敗しました\n");
            return -1;
        }
        // A refusal by the hook leaves the object null, which is then logged and reported like a
        // failed creation.
        if (SUCCEEDED(Note("Direct3DCreate9"))) g.direct3D = create(D3D_SDK_VERSION);
        if (!g.direct3D) {
            LogPutUtf16(u"IDirect3D9 オブジェクトの取得に失敗しました\n");
            return -1;
        }
    }
    LogPutUtf16(u"成功\n");
    return 0;
}

// One Release through `direct3D` covers the Ex object as well, since both slots hold the same
// object. The returned count is what the object reports, or 0 when there was none.
ULONG D3D9Api_ObjectRelease() {
    D3D9ApiGlobals& g = g_d3d9Api;
    ULONG result = 0;
    if (g.direct3D) result = g.direct3D->Release();
    g.direct3D = nullptr;
    g.direct3DEx = nullptr;
    return result;
}

int D3D9Api_ObjectExists() {
    return g_d3d9Api.direct3D ? 1 : 0;
}

int D3D9Api_ExObjectExists() {
    return g_d3d9Api.direct3DEx ? 1 : 0;
}

int D3D9Api_DeviceExists() {
    return g_d3d9Api.device ? 1 : 0;
}

// The swap chain taken at device creation is dropped before the device itself is released.
int D3D9Api_DeviceRelease() {
    D3D9ApiGlobals& g = g_d3d9Api;
    D3D9Api_Drop(g.swapChain);
    if (g.device) {
        LogPutUtf16(u"Direct3DDevice9 の解放 2\n");
        g.device->Release();
    }
    g.device = nullptr;
    g.deviceEx = nullptr;
    return 0;
}

// Picks the adapter, fills the present parameters for exclusive full screen or a window, fits
// multisampling and chooses vertex processing from the caps. Creation is tried twice, and then the
// first frames are cleared. Returns 0, -1, or -2 when an Ex device failed; -2 sets exOff so that a
// new object and device can be made without Ex.
int D3D9Api_DeviceCreate() {
    D3D9ApiGlobals& g = g_d3d9Api;
    D3D9GfxState& s = D3D9GfxStateGet();
    GRAPHICS_STATE& gs = GraphicsStateGet();
    if (!g.direct3D) return -1;
    // The chosen display index is used only when it is in range; index 2 on a system with two
    // adapters falls back to adapter 0.
    s.adapter = gs.displayChosen && gs.displayIndex >= 0 ? UINT(gs.displayIndex) : 0;
    if (s.adapter >= g.direct3D->GetAdapterCount()) s.adapter = 0;

    D3DPRESENT_PARAMETERS p{};
    D3DDISPLAYMODEEX modeEx{};
    D3DDISPLAYMODEEX* modeArgument = nullptr;
    if (ExclusiveFullScreen()) {
        FullScreenDisplayModeSelect();
        const int bits = gs.colorBits;
        // For 16 bits R5G6B5 is taken when the adapter lists any mode in it; otherwise X1R5G5B5 is
        // used.
        if (bits == 16) {
            p.BackBufferFormat =
                D3D9Api_Direct3DGetAdapterModeCount(s.adapter, D3DFMT_R5G6B5) > 0 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5;
        } else if (bits == 32) {
            p.BackBufferFormat = D3DFMT_X8R8G8B8;
        } else {
            LogPutUtf16(u"非対応のバックバッファービット深度が指定されました\n");
            return -1;
        }
        p.BackBufferWidth = UINT(gs.chosenModeWidth);
        p.BackBufferHeight = UINT(gs.chosenModeHeight);
        p.BackBufferCount = 1;
        p.Windowed = FALSE;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.FullScreen_RefreshRateInHz = UINT(gs.chosenModeRate);
        // The Ex display mode repeats the size, refresh rate and format of the parameters; it
        // matters only for CreateDeviceEx.
        modeEx.Size = sizeof(modeEx);
        modeEx.Width = p.BackBufferWidth;
        modeEx.Height = p.BackBufferHeight;
        modeEx.RefreshRate = p.FullScreen_RefreshRateInHz;
        modeEx.Format = p.BackBufferFormat;
        modeEx.ScanLineOrdering = D3DSCANLINEORDERING_PROGRESSIVE;
        modeArgument = &modeEx;
        LogPrintfUtf16(u"画面解像度を %u x %u  リフレッシュレートを %dHz に変更します", p.BackBufferWidth,
                       p.BackBufferHeight, int(p.FullScreen_RefreshRateInHz));
        // Composition is switched off for exclusive full screen, but the line is logged only when
        // the system offers the switch.
        DwmCompositionSet(0);
        if (Platform::Native::WinDwmCompositionOffered()) LogPutUtf16(u"Desktop Window Manager を無効にしました\n");
    } else {
        // The display mode of the adapter the device is made on, not of the default one.
        D3DDISPLAYMODE display{};
        D3D9Api_Direct3DGetAdapterDisplayMode(s.adapter, &display);
        p.BackBufferFormat = display.Format;
        p.BackBufferCount = 1;
        p.Windowed = TRUE;
        // A multisampled device needs the DISCARD swap effect; without multisampling, COPY keeps
        // the back buffer's contents across presents.
        p.SwapEffect = s.multisampleCount ? D3DSWAPEFFECT_DISCARD : D3DSWAPEFFECT_COPY;
        // Window mode 0 with full-screen mode 0 takes the selected display mode's size; every
        // other windowed case takes the main screen size.
        if (WindowModeGet() == 0 && FullScreenModeGet() == 0) {
            FullScreenDisplayModeSelect();
            p.BackBufferWidth = UINT(gs.chosenModeWidth);
            p.BackBufferHeight = UINT(gs.chosenModeHeight);
        } else {
            p.BackBufferWidth = UINT(gs.mainWidth);
            p.BackBufferHeight = UINT(gs.mainHeight);
        }
        // The colour depth and the default memory-image colour type follow the desktop format; any
        // other format leaves both as they were.
        if (display.Format == D3DFMT_X8R8G8B8) {
            gs.colorBits = 32;
            MemImgDefaultColorTypeSet(1);
        } else if (display.Format == D3DFMT_R5G6B5 || display.Format == D3DFMT_X1R5G5B5 ||
                   display.Format == D3DFMT_A1R5G5B5) {
            gs.colorBits = 16;
            MemImgDefaultColorTypeSet(0);
        }
        DwmCompositionSet(1);
    }
    // Lowers the requested sample count and quality to what the adapter accepts, never failing.
    // Without multisampling the quality is forced to 0.
    if (s.multisampleCount) {
        D3D9Api_MultisampleFit(p.BackBufferFormat, &s.multisampleCount, &s.multisampleQuality, 0);
    } else {
        s.multisampleQuality = 0;
    }
    p.MultiSampleType = D3DMULTISAMPLE_TYPE(s.multisampleCount);
    p.MultiSampleQuality = DWORD(s.multisampleQuality);
    p.hDeviceWindow = reinterpret_cast<HWND>(PresentWindowGet());
    p.EnableAutoDepthStencil = FALSE;
    // The back buffer is made lockable only when there is no multisampling.
    p.Flags = s.multisampleCount ? 0 : D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    p.PresentationInterval = gs.vsyncOff ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_ONE;

    D3DCAPS9 objectCaps{};
    D3D9Api_Direct3DGetDeviceCaps(s.adapter, D3DDEVTYPE_HAL, &objectCaps);
    // The low 16 bits of each version hold major and minor: 0x0300 (3.0) passes, 0x0101 (1.1) does
    // not. Both vertex and pixel versions must be at least 2.0.
    s.mixedVertexProcessing =
        (objectCaps.VertexShaderVersion & 0xFFFF) >= 0x200 && (objectCaps.PixelShaderVersion & 0xFFFF) >= 0x200;
    s.objectVertexShaderVersion = objectCaps.VertexShaderVersion;

    LogPutUtf16(g.direct3DEx ? u"IDirect3DDevice9Ex オブジェクトを取得します.... "
                             : u"IDirect3DDevice9 オブジェクトを取得します.... ");
    // Without that capability the first try already asks for software processing, so the second
    // try repeats the same flag.
    const DWORD hardware =
        s.mixedVertexProcessing ? D3DCREATE_MIXED_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    bool firstTry = true;
    // After a failure, the second try uses software processing, and the mixed flag is cleared for
    // the log line and for later readers.
    HRESULT made = DeviceTry(s.adapter, hardware, &p, modeArgument);
    if (FAILED(made)) {
        firstTry = false;
        s.mixedVertexProcessing = 0;
        made = DeviceTry(s.adapter, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, modeArgument);
    }
    if (FAILED(made)) {
        if (g.direct3DEx) {
            s.exOff = 1;
            LogPutUtf16(u"Direct3DDevice9Ex の作成に失敗しました\n");
            return -2;
        }
        LogPutUtf16(u"Direct3DDevice9 の作成に失敗しました\n");
        return -1;
    }
    // The line names the processing the device was made with: a first try without the
    // hardware's vertex shaders already runs in software.
    LogPutUtf16(firstTry && s.mixedVertexProcessing ? u"ハードウエア頂点演算を使用します\n"
                                                    : u"ソフトウエア頂点演算を使用します\n");
    // Only an Ex device has the frame latency set, limited to one queued frame.
    if (g.deviceEx) g.deviceEx->SetMaximumFrameLatency(1);

    // The background colour, each component masked to 8 bits, is used in window mode 1 or
    // full-screen mode 2; otherwise 0 is used.
    const bool background = WindowModeGet() == 1 || gs.fullScreenMode == 2;
    const D3DCOLOR clear = background ? D3DCOLOR_ARGB(gs.backgroundA & 0xFF, gs.backgroundR & 0xFF,
                                                      gs.backgroundG & 0xFF, gs.backgroundB & 0xFF)
                                      : 0;
    D3D9Api_SetRenderState(D3DRS_ZENABLE, 1);
    // Three rounds of clear and present, then one more clear. The frames presented and the next
    // back buffer all hold the clear colour before anything is drawn.
    for (int i = 0; i < 3; ++i) {
        D3D9Api_Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0);
        D3D9Api_Present(nullptr, nullptr, reinterpret_cast<HWND>(PresentWindowGet()), nullptr);
    }
    D3D9Api_Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0);
    // Swap chain 0 is kept in the globals until D3D9Api_DeviceRelease drops it.
    D3D9Api_GetSwapChain(0, &g.swapChain);
    // Ten char16 units cover the nine characters of the name plus the terminating null.
    std::char_traits<char16_t>::copy(gs.apiName, u"DirectX 9", 10);
    return 0;
}

// Checks the target format and the D16 depth format in turn. On each failed check, the sample
// count drops by one until the format accepts it. With strict, the first failure returns -1 with
// quality 0 and the count unchanged. When the count reaches 0, multisampling is off and the result
// is 0.
int D3D9Api_MultisampleFit(D3DFORMAT format, int* samples, int* quality, int strict) {
    D3D9ApiGlobals& g = g_d3d9Api;
    if (!g.direct3D) return -1;
    const D3D9GfxState& s = D3D9GfxStateGet();
    // The check runs in windowed terms for window mode 1 or full-screen mode 0, which matches the
    // Windowed flag of device creation.
    const BOOL windowed = WindowModeGet() == 1 || FullScreenModeGet() == 0;
    DWORD levels[2] = {0, 0};
    const D3DFORMAT formats[2] = {format, D3DFMT_D16};
    const auto check = [&](int f) {
        const HRESULT noted = Note("CheckDeviceMultiSampleType");
        if (FAILED(noted)) return noted;
        return g.direct3D->CheckDeviceMultiSampleType(s.adapter, D3DDEVTYPE_HAL, formats[f], windowed,
                                                      D3DMULTISAMPLE_TYPE(*samples), &levels[f]);
    };
    for (int f = 0; f < 2; ++f) {
        while (FAILED(check(f))) {
            if (strict) {
                *quality = 0;
                return -1;
            }
            if (--*samples <= 0) {
                *samples = 0;
                *quality = 0;
                return 0;
            }
        }
    }
    // The quality is capped at the smaller level count minus one. With levels 4 and 2 and a
    // requested quality of 3, `most` is 1 and the quality becomes 1. With a level count of 0,
    // `most` is -1 and any quality becomes 0.
    const int most = int(levels[0] < levels[1] ? levels[0] : levels[1]) - 1;
    if (most < *quality) *quality = most < 0 ? 0 : most;
    return 0;
}

// ---- IDirect3D9

HRESULT D3D9Api_Direct3DCheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                               D3DFORMAT targetFormat, D3DFORMAT depthFormat) {
    // The IDirect3D9 wrappers call the object directly, without the hook, and need
    // D3D9Api_ObjectCreate to have succeeded.
    return g_d3d9Api.direct3D->CheckDepthStencilMatch(adapter, type, adapterFormat, targetFormat, depthFormat);
}
HRESULT D3D9Api_Direct3DCheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                          D3DRESOURCETYPE resourceType, D3DFORMAT format) {
    return g_d3d9Api.direct3D->CheckDeviceFormat(adapter, type, adapterFormat, usage, resourceType, format);
}
HRESULT D3D9Api_Direct3DGetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) {
    return g_d3d9Api.direct3D->GetAdapterIdentifier(adapter, flags, identifier);
}
HMONITOR D3D9Api_Direct3DGetAdapterMonitor(UINT adapter) {
    return g_d3d9Api.direct3D->GetAdapterMonitor(adapter);
}
HRESULT D3D9Api_Direct3DGetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) {
    return g_d3d9Api.direct3D->GetDeviceCaps(adapter, type, caps);
}
HRESULT D3D9Api_Direct3DGetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) {
    return g_d3d9Api.direct3D->GetAdapterDisplayMode(adapter, mode);
}
UINT D3D9Api_Direct3DGetAdapterModeCount(UINT adapter, D3DFORMAT format) {
    return g_d3d9Api.direct3D->GetAdapterModeCount(adapter, format);
}

// ---- IDirect3DDevice9

#define DEV g_d3d9Api.device

// Device wrappers ask the hook under the method's name before calling the device, and return its
// failure in place of the call.
HRESULT D3D9Api_BeginScene() {
    D3D9_CALL("BeginScene", DEV->BeginScene());
}
HRESULT D3D9Api_EndScene() {
    D3D9_CALL("EndScene", DEV->EndScene());
}
HRESULT D3D9Api_Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) {
    // Clear and the draw calls use D3D9_TARGET_CALL: while target 0 is missing, they return S_OK
    // without asking the hook or touching the device.
    D3D9_TARGET_CALL("Clear", DEV->Clear(count, rects, flags, colour, z, stencil));
}
HRESULT D3D9Api_ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour) {
    D3D9_CALL("ColorFill", DEV->ColorFill(surface, rect, colour));
}
HRESULT D3D9Api_CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture9** out, HANDLE* shared) {
    D3D9_CALL("CreateCubeTexture", DEV->CreateCubeTexture(edge, levels, usage, format, pool, out, shared));
}
HRESULT D3D9Api_CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                          DWORD quality, BOOL discard, IDirect3DSurface9** out, HANDLE* shared) {
    D3D9_CALL("CreateDepthStencilSurface",
              DEV->CreateDepthStencilSurface(width, height, format, samples, quality, discard, out, shared));
}
HRESULT D3D9Api_CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** out, HANDLE* shared) {
    D3D9_CALL("CreateOffscreenPlainSurface",
              DEV->CreateOffscreenPlainSurface(width, height, format, pool, out, shared));
}
HRESULT D3D9Api_CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** out) {
    D3D9_CALL("CreatePixelShader", DEV->CreatePixelShader(code, out));
}
HRESULT D3D9Api_CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                   DWORD quality, BOOL lockable, IDirect3DSurface9** out, HANDLE* shared) {
    D3D9_CALL("CreateRenderTarget",
              DEV->CreateRenderTarget(width, height, format, samples, quality, lockable, out, shared));
}
HRESULT D3D9Api_CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** out, HANDLE* shared) {
    D3D9_CALL("CreateTexture", DEV->CreateTexture(width, height, levels, usage, format, pool, out, shared));
}
HRESULT D3D9Api_CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** out) {
    D3D9_CALL("CreateIndexBuffer", DEV->CreateIndexBuffer(length, usage, format, pool, out, nullptr));
}
HRESULT D3D9Api_CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out) {
    D3D9_CALL("CreateVertexBuffer", DEV->CreateVertexBuffer(length, usage, fvf, pool, out, nullptr));
}
HRESULT D3D9Api_CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out) {
    D3D9_CALL("CreateVertexDeclaration", DEV->CreateVertexDeclaration(elements, out));
}
HRESULT D3D9Api_CreateVertexShader(const DWORD* code, IDirect3DVertexShader9** out) {
    D3D9_CALL("CreateVertexShader", DEV->CreateVertexShader(code, out));
}
HRESULT D3D9Api_CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                    D3DPOOL pool, IDirect3DVolumeTexture9** out, HANDLE* shared) {
    D3D9_CALL("CreateVolumeTexture",
              DEV->CreateVolumeTexture(width, height, depth, levels, usage, format, pool, out, shared));
}
HRESULT D3D9Api_DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertexCount,
                                     UINT startIndex, UINT primitiveCount) {
    D3D9_TARGET_CALL("DrawIndexedPrimitive",
              DEV->DrawIndexedPrimitive(type, baseVertex, minIndex, vertexCount, startIndex, primitiveCount));
}
HRESULT D3D9Api_DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT primitiveCount,
                                       const void* indices, D3DFORMAT indexFormat, const void* vertices, UINT stride) {
    D3D9_TARGET_CALL("DrawIndexedPrimitiveUP", DEV->DrawIndexedPrimitiveUP(type, minIndex, vertexCount, primitiveCount,
                                                                    indices, indexFormat, vertices, stride));
}
HRESULT D3D9Api_DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) {
    D3D9_TARGET_CALL("DrawPrimitiveUP", DEV->DrawPrimitiveUP(type, primitiveCount, vertices, stride));
}
HRESULT D3D9Api_GetBackBuffer(UINT chain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** out) {
    D3D9_CALL("GetBackBuffer", DEV->GetBackBuffer(chain, index, type, out));
}
HRESULT D3D9Api_GetDepthStencilSurface(IDirect3DSurface9** out) {
    D3D9_CALL("GetDepthStencilSurface", DEV->GetDepthStencilSurface(out));
}
HRESULT D3D9Api_GetDeviceCaps(D3DCAPS9* caps) {
    D3D9_CALL("GetDeviceCaps", DEV->GetDeviceCaps(caps));
}
HRESULT D3D9Api_GetMaterial(D3DMATERIAL9* material) {
    D3D9_CALL("GetMaterial", DEV->GetMaterial(material));
}
HRESULT D3D9Api_GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* dest) {
    D3D9_CALL("GetRenderTargetData", DEV->GetRenderTargetData(target, dest));
}
HRESULT D3D9Api_GetSwapChain(UINT index, IDirect3DSwapChain9** out) {
    D3D9_CALL("GetSwapChain", DEV->GetSwapChain(index, out));
}
HRESULT D3D9Api_TestCooperativeLevel() {
    D3D9_CALL("TestCooperativeLevel", DEV->TestCooperativeLevel());
}
HRESULT D3D9Api_LightEnable(DWORD index, BOOL enable) {
    D3D9_CALL("LightEnable", DEV->LightEnable(index, enable));
}
HRESULT D3D9Api_Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty) {
    D3D9_CALL("Present", DEV->Present(source, dest, window, dirty));
}
HRESULT D3D9Api_SetDepthStencilSurface(IDirect3DSurface9* surface) {
    D3D9_CALL("SetDepthStencilSurface", DEV->SetDepthStencilSurface(surface));
}
HRESULT D3D9Api_SetDialogBoxMode(BOOL enable) {
    D3D9_CALL("SetDialogBoxMode", DEV->SetDialogBoxMode(enable));
}
HRESULT D3D9Api_SetFVF(DWORD fvf) {
    D3D9_CALL("SetFVF", DEV->SetFVF(fvf));
}
HRESULT D3D9Api_SetIndices(IDirect3DIndexBuffer9* buffer) {
    D3D9_CALL("SetIndices", DEV->SetIndices(buffer));
}
HRESULT D3D9Api_SetLight(DWORD index, const D3DLIGHT9* light) {
    D3D9_CALL("SetLight", DEV->SetLight(index, light));
}
HRESULT D3D9Api_SetMaterial(const D3DMATERIAL9* material) {
    D3D9_CALL("SetMaterial", DEV->SetMaterial(material));
}
HRESULT D3D9Api_SetPixelShader(IDirect3DPixelShader9* shader) {
    D3D9_CALL("SetPixelShader", DEV->SetPixelShader(shader));
}
HRESULT D3D9Api_SetPixelShaderConstantB(UINT first, const BOOL* values, UINT count) {
    D3D9_CALL("SetPixelShaderConstantB", DEV->SetPixelShaderConstantB(first, values, count));
}
HRESULT D3D9Api_SetPixelShaderConstantF(UINT first, const float* values, UINT count) {
    D3D9_CALL("SetPixelShaderConstantF", DEV->SetPixelShaderConstantF(first, values, count));
}
HRESULT D3D9Api_SetPixelShaderConstantI(UINT first, const int* values, UINT count) {
    D3D9_CALL("SetPixelShaderConstantI", DEV->SetPixelShaderConstantI(first, values, count));
}
HRESULT D3D9Api_SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    D3D9_CALL("SetRenderState", DEV->SetRenderState(state, value));
}
HRESULT D3D9Api_SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
    D3D9_CALL("SetRenderTarget", DEV->SetRenderTarget(index, surface));
}
HRESULT D3D9Api_SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    D3D9_CALL("SetSamplerState", DEV->SetSamplerState(sampler, type, value));
}
HRESULT D3D9Api_SetScissorRect(const RECT* rect) {
    D3D9_CALL("SetScissorRect", DEV->SetScissorRect(rect));
}
HRESULT D3D9Api_SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
    D3D9_CALL("SetStreamSource", DEV->SetStreamSource(stream, buffer, offset, stride));
}
HRESULT D3D9Api_SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    D3D9_CALL("SetTexture", DEV->SetTexture(stage, texture));
}
HRESULT D3D9Api_SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    D3D9_CALL("SetTextureStageState", DEV->SetTextureStageState(stage, type, value));
}
HRESULT D3D9Api_SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    D3D9_CALL("SetTransform", DEV->SetTransform(state, matrix));
}
HRESULT D3D9Api_SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
    D3D9_CALL("SetVertexDeclaration", DEV->SetVertexDeclaration(declaration));
}
HRESULT D3D9Api_SetVertexShader(IDirect3DVertexShader9* shader) {
    D3D9_CALL("SetVertexShader", DEV->SetVertexShader(shader));
}
HRESULT D3D9Api_SetVertexShaderConstantB(UINT first, const BOOL* values, UINT count) {
    D3D9_CALL("SetVertexShaderConstantB", DEV->SetVertexShaderConstantB(first, values, count));
}
HRESULT D3D9Api_SetVertexShaderConstantF(UINT first, const float* values, UINT count) {
    D3D9_CALL("SetVertexShaderConstantF", DEV->SetVertexShaderConstantF(first, values, count));
}
HRESULT D3D9Api_SetVertexShaderConstantI(UINT first, const int* values, UINT count) {
    D3D9_CALL("SetVertexShaderConstantI", DEV->SetVertexShaderConstantI(first, values, count));
}
HRESULT D3D9Api_SetViewport(const D3DVIEWPORT9* viewport) {
    D3D9_CALL("SetViewport", DEV->SetViewport(viewport));
}
HRESULT D3D9Api_StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                            const RECT* destRect, D3DTEXTUREFILTERTYPE filter) {
    D3D9_CALL("StretchRect", DEV->StretchRect(source, sourceRect, dest, destRect, filter));
}
HRESULT D3D9Api_UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                              const POINT* destPoint) {
    D3D9_CALL("UpdateSurface", DEV->UpdateSurface(source, sourceRect, dest, destPoint));
}
HRESULT D3D9Api_UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) {
    D3D9_CALL("UpdateTexture", DEV->UpdateTexture(source, dest));
}

#undef DEV

// ---- buffers, surfaces, textures

HRESULT D3D9Api_IndexBufferLock(IDirect3DIndexBuffer9* buffer, UINT offset, UINT size, void** data, DWORD flags) {
    // Locks and unlocks go straight to the object, without the hook. Overloads on the buffer type
    // serve index and vertex buffers under one name.
    return buffer->Lock(offset, size, data, flags);
}
HRESULT D3D9Api_IndexBufferLock(IDirect3DVertexBuffer9* buffer, UINT offset, UINT size, void** data, DWORD flags) {
    return buffer->Lock(offset, size, data, flags);
}
HRESULT D3D9Api_IndexBufferUnlock(IDirect3DIndexBuffer9* buffer) {
    return buffer->Unlock();
}
HRESULT D3D9Api_IndexBufferUnlock(IDirect3DVertexBuffer9* buffer) {
    return buffer->Unlock();
}
HRESULT D3D9Api_SurfaceLockRect(IDirect3DSurface9* surface, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    return surface->LockRect(locked, rect, flags);
}
HRESULT D3D9Api_SurfaceUnlockRect(IDirect3DSurface9* surface) {
    return surface->UnlockRect();
}
HRESULT D3D9Api_VolumeTextureLockBox(IDirect3DVolumeTexture9* texture, UINT level, D3DLOCKED_BOX* locked,
                                     const D3DBOX* box, DWORD flags) {
    return texture->LockBox(level, locked, box, flags);
}
HRESULT D3D9Api_VolumeTextureUnlockBox(IDirect3DVolumeTexture9* texture, UINT level) {
    return texture->UnlockBox(level);
}
HRESULT D3D9Api_TextureGetSurfaceLevel(IDirect3DTexture9* texture, UINT level, IDirect3DSurface9** out) {
    return texture->GetSurfaceLevel(level, out);
}

// Presenting through a swap chain asks the hook under its own name and is not suppressed when
// target 0 is missing, unlike the draws.
HRESULT D3D9Api_SwapChainPresent(IDirect3DSwapChain9* chain, const RECT* source, const RECT* dest, HWND window,
                                 const RGNDATA* dirty, DWORD flags) {
    D3D9_CALL("SwapChainPresent", chain->Present(source, dest, window, dirty, flags));
}

#undef D3D9_CALL

}  // namespace MxLib
