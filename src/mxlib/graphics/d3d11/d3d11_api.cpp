// The Direct3D 11 and DXGI call wrappers with their live-object counts, and the loading of the
// two modules, the factory and the device.
#include "mxlib/graphics/d3d11/d3d11_api.h"

#include <algorithm>

#include "mxlib/core/log.h"
#include "mxlib/core/window_state.h"
#include "mxlib/graphics/d3d11/d3d11_device.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/screen_mode.h"

namespace MxLib {

namespace {

// Zero-initialised at start-up, so every pointer starts null and every live count starts at 0;
// every function in this file reads and writes this one shared instance.
D3D11ApiGlobals g_d3d11Api{};
D3D11ApiCallHook g_callHook = nullptr;
D3D11ApiCreateHook g_createHook = nullptr;

// Reports `method` to the call hook before the wrapped call is made; with no hook set it does
// nothing.
void Note(const char* method) {
    if (g_callHook) g_callHook(method);
}

// Releases one reference when the pointer is set and always leaves it null, so calling it twice on
// the same field, or on a field never filled, does nothing the second time.
template <typename T>
void ComRelease(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// Only an exact S_OK adds to the count: a creation that returns S_FALSE or any failure code leaves
// `liveCounts[kind]` unchanged. The result is passed back untouched.
HRESULT CountCreate(HRESULT result, D3D11LiveKind kind) {
    if (result == S_OK) ++g_d3d11Api.liveCounts[kind];
    return result;
}

// The count goes down before Release is called, and the value returned is the reference count that
// Release reports. The object must not be null.
ULONG CountRelease(IUnknown* object, D3D11LiveKind kind) {
    --g_d3d11Api.liveCounts[kind];
    return object->Release();
}

// A module that was never loaded gives nullptr, so callers treat it the same as a missing entry
// point.
FARPROC ModuleEntry(HMODULE module, const char* name) {
    return module ? GetProcAddress(module, name) : nullptr;
}

// Looks up a factory entry point and creates the factory it makes, with the log lines of the
// step; 0 when the factory was made.
template <typename Factory>
int FactoryTry(int log, const char* entry, const char16_t* lookupLine, const char16_t* createLine, bool withFlags,
               Factory** out) {
    // Each step logs its opening text and then either a success or a failure word. This makes two
    // log pairs per factory attempt: one for the lookup and one for the creation.
    if (log) LogPutUtf16(lookupLine);
    const FARPROC proc = ModuleEntry(g_d3d11Api.dxgiModule, entry);
    if (!proc) {
        if (log) LogPutUtf16(u"失敗\n");
        return -1;
    }
    if (log) LogPutUtf16(u"成功\n");
    if (log) LogPutUtf16(createLine);
    HRESULT result;
    void* made = nullptr;
    // CreateDXGIFactory2 takes a leading flags argument (0 here); CreateDXGIFactory1 and
    // CreateDXGIFactory take only the interface id and the out pointer.
    if (withFlags) {
        using Create2 = HRESULT(WINAPI*)(UINT, REFIID, void**);
        result = reinterpret_cast<Create2>(reinterpret_cast<void*>(proc))(0, __uuidof(Factory), &made);
    } else {
        using Create = HRESULT(WINAPI*)(REFIID, void**);
        result = reinterpret_cast<Create>(reinterpret_cast<void*>(proc))(__uuidof(Factory), &made);
    }
    // A null object counts as a failure even when the HRESULT reports success. `*out` is written
    // only on success, so on failure the caller's field keeps its earlier value.
    if (FAILED(result) || !made) {
        if (log) LogPutUtf16(u"失敗\n");
        return -1;
    }
    if (log) LogPutUtf16(u"成功\n");
    *out = static_cast<Factory*>(made);
    return 0;
}

// Queries `from` for interface T and always logs, whatever the log setting of the caller. It
// returns a new reference, or nullptr when `from` is null or the query fails.
template <typename T>
T* QueryLogged(IUnknown* from, const char16_t* line) {
    LogPutUtf16(line);
    void* made = nullptr;
    if (from && SUCCEEDED(from->QueryInterface(__uuidof(T), &made)) && made) {
        LogPutUtf16(u"成功\n");
        return static_cast<T*>(made);
    }
    LogPutUtf16(u"失敗\n");
    return nullptr;
}

// Releases the context before the device, then every adapter level and the DXGI device, and nulls
// each one. Because each pointer is checked first, it works on a partly built set after a failed
// creation.
void DeviceObjectsDrop() {
    D3D11ApiGlobals& g = g_d3d11Api;
    ComRelease(g.context);
    ComRelease(g.device);
    ComRelease(g.adapter);
    ComRelease(g.adapter1);
    ComRelease(g.adapter2);
    ComRelease(g.adapter3);
    ComRelease(g.adapter4);
    ComRelease(g.dxgiDevice);
}

}  // namespace

// Gives callers direct access to the shared state, including the module handles, interface
// pointers and live counts.
D3D11ApiGlobals& D3D11ApiGlobalsGet() {
    return g_d3d11Api;
}

void D3D11ApiCallHookSet(D3D11ApiCallHook hook) {
    g_callHook = hook;
}

void D3D11ApiCreateHookSet(D3D11ApiCreateHook hook) {
    g_createHook = hook;
}

// Returns 0 once d3d11.dll is loaded and -1 otherwise; the handle is kept in the shared state for
// D3D11Api_DeviceCreate.
int D3D11Api_DllLoad() {
    LogPutUtf16(u"d3d11.dll の読み込み.... ");
    g_d3d11Api.d3d11Module = LoadLibraryW(L"d3d11.dll");
    if (!g_d3d11Api.d3d11Module) {
        LogPutUtf16(u"失敗\n");
        return -1;
    }
    LogPutUtf16(u"成功\n");
    return 0;
}

// Returns 0 without logging when the module is not loaded, so repeated calls are harmless.
int D3D11Api_DllFree() {
    if (!g_d3d11Api.d3d11Module) return 0;
    LogPutUtf16(u"d3d11.dll の解放 1\n");
    FreeLibrary(g_d3d11Api.d3d11Module);
    g_d3d11Api.d3d11Module = nullptr;
    return 0;
}

// Must follow D3D11Api_DllLoad: on failure it also frees d3d11.dll, so a failed load leaves
// neither module loaded.
int DxgiApi_DllLoad(int log) {
    if (log) LogPutUtf16(u"dxgi.dll の読み込み.... ");
    g_d3d11Api.dxgiModule = LoadLibraryW(L"dxgi.dll");
    if (!g_d3d11Api.dxgiModule) {
        if (g_d3d11Api.d3d11Module) FreeLibrary(g_d3d11Api.d3d11Module);
        g_d3d11Api.d3d11Module = nullptr;
        if (log) LogPutUtf16(u"失敗\n");
        return -1;
    }
    if (log) LogPutUtf16(u"成功\n");
    return 0;
}

int DxgiApi_DllFree(int log) {
    if (!g_d3d11Api.dxgiModule) return 0;
    if (log) LogPutUtf16(u"dxgi.dll の解放 1\n");
    FreeLibrary(g_d3d11Api.dxgiModule);
    g_d3d11Api.dxgiModule = nullptr;
    return 0;
}

// `factory` is the only field that holds its own reference: `factory1` or `factory2` is the same
// object as `factory`, so those two are only nulled. `factory6` came from a separate
// QueryInterface and is released on its own.
int DxgiApi_FactoryRelease() {
    D3D11ApiGlobals& g = g_d3d11Api;
    ComRelease(g.factory);
    g.factory1 = nullptr;
    g.factory2 = nullptr;
    ComRelease(g.factory6);
    return 0;
}

// Tries CreateDXGIFactory2, then CreateDXGIFactory1, then CreateDXGIFactory, and stops at the
// first one that succeeds. `factory` then points at whichever object was made.
int DxgiApi_FactoryCreate(int log) {
    D3D11ApiGlobals& g = g_d3d11Api;
    // Drops any factory from an earlier call first, so calling this twice does not leak the first
    // factory.
    DxgiApi_FactoryRelease();
    if (FactoryTry(log, "CreateDXGIFactory2", u"API CreateDXGIFactory2 のアドレスを取得します.... ",
                   u"IDXGIFactory2 を作成します.... ", true, &g.factory2) == 0)
        g.factory = g.factory2;
    if (!g.factory && FactoryTry(log, "CreateDXGIFactory1", u"API CreateDXGIFactory1 のアドレスを取得します.... ",
                                 u"IDXGIFactory1 を作成します.... ", false, &g.factory1) == 0)
        g.factory = g.factory1;
    // Only when all three attempts fail does the call return -1. For example, with only
    // CreateDXGIFactory1 present, `factory1` and `factory` are set and `factory2` stays null.
    if (!g.factory && FactoryTry(log, "CreateDXGIFactory", u"API CreateDXGIFactory のアドレスを取得します.... ",
                                 u"IDXGIFactory を作成します.... ", false, &g.factory) != 0)
        return -1;
    // The log text speaks of an address, but `factory6` is obtained by QueryInterface on the
    // factory in use. Its absence is not an error and the result is still 0.
    if (log) LogPutUtf16(u"API CreateDXGIFactory6 のアドレスを取得します.... ");
    void* six = nullptr;
    if (SUCCEEDED(g.factory->QueryInterface(__uuidof(IDXGIFactory6), &six)) && six) {
        g.factory6 = static_cast<IDXGIFactory6*>(six);
        if (log) LogPutUtf16(u"成功\n");
    } else if (log) {
        LogPutUtf16(u"失敗\n");
    }
    return 0;
}

int DxgiApi_FactoryExists() {
    return g_d3d11Api.factory ? 1 : 0;
}

int DxgiApi_Factory6Exists() {
    return g_d3d11Api.factory6 ? 1 : 0;
}

// Requires a created factory; the index counts in the factory's own adapter order.
HRESULT DxgiApi_EnumAdapters(UINT index, IDXGIAdapter** out) {
    return g_d3d11Api.factory->EnumAdapters(index, out);
}

// Requires `factory6`; the adapter is requested as IDXGIAdapter and written into `out`.
HRESULT DxgiApi_EnumAdapterByGpuPreference(UINT index, DXGI_GPU_PREFERENCE preference, IDXGIAdapter** out) {
    return g_d3d11Api.factory6->EnumAdapterByGpuPreference(index, preference, __uuidof(IDXGIAdapter),
                                                           reinterpret_cast<void**>(out));
}

HRESULT DxgiApi_AdapterEnumOutputs(IDXGIAdapter* adapter, UINT index, IDXGIOutput** out) {
    return adapter->EnumOutputs(index, out);
}

HRESULT DxgiApi_AdapterGetDesc(IDXGIAdapter* adapter, DXGI_ADAPTER_DESC* desc) {
    return adapter->GetDesc(desc);
}

HRESULT DxgiApi_OutputGetDesc(IDXGIOutput* output, DXGI_OUTPUT_DESC* desc) {
    return output->GetDesc(desc);
}

// Requires D3D11Api_DllLoad and DxgiApi_FactoryCreate first. It returns 0 once the device and
// context exist, and -1 after logging otherwise.
int D3D11Api_DeviceCreate() {
    D3D11ApiGlobals& g = g_d3d11Api;
    D3D11GfxState& state = D3D11GfxStateGet();
    // Returns -1 without logging when d3d11.dll was never loaded.
    if (!g.d3d11Module) return -1;
    // Calls DwmCompositionSet(1) whenever the window mode is nonzero or the full-screen mode is
    // zero, before any device step.
    if (WindowModeGet() != 0 || FullScreenModeGet() == 0) DwmCompositionSet(1);

    LogPutUtf16(u"API D3D11CreateDevice のアドレスを取得します.... ");
    const auto create = reinterpret_cast<PFN_D3D11_CREATE_DEVICE>(
        reinterpret_cast<void*>(ModuleEntry(g.d3d11Module, "D3D11CreateDevice")));
    if (!create) {
        LogPutUtf16(u"失敗\n");
        return -1;
    }
    LogPutUtf16(u"成功\n");

    LogPutUtf16(u"IDXGIAdapter を取得します.... ");
    const WindowRect& client = WindowStateGet().clientRect;
    const RECT window{client.left, client.top, client.right, client.bottom};
    // The chosen index is written back into the graphics state, so later code sees the adapter
    // actually used.
    state.adapterIndex = D3D11Gfx_AdapterChoose(state.adapters, state.adapterCount, state.adapterIndex, window);
    // With `factory6` the index is taken in high-performance order; without it, it is taken in the
    // factory's plain enumeration order.
    const HRESULT got = g.factory6 ? DxgiApi_EnumAdapterByGpuPreference(
                                         UINT(state.adapterIndex), DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE, &g.adapter)
                                   : DxgiApi_EnumAdapters(UINT(state.adapterIndex), &g.adapter);
    // A failed or empty enumeration releases whatever was acquired and returns -1 before any
    // device is made.
    if (FAILED(got) || !g.adapter) {
        LogPutUtf16(u"失敗\n");
        DeviceObjectsDrop();
        return -1;
    }
    LogPutUtf16(u"成功\n");
    // Each adapter level is queried from the one before it, so the chain stops at the first
    // missing interface. For example, if IDXGIAdapter2 is absent, `adapter3` and `adapter4` stay
    // null.
    g.adapter1 = QueryLogged<IDXGIAdapter1>(g.adapter, u"IDXGIAdapter1 を取得します.... ");
    if (g.adapter1) g.adapter2 = QueryLogged<IDXGIAdapter2>(g.adapter1, u"IDXGIAdapter2 を取得します.... ");
    if (g.adapter2) g.adapter3 = QueryLogged<IDXGIAdapter3>(g.adapter2, u"IDXGIAdapter3 を取得します.... ");
    if (g.adapter3) g.adapter4 = QueryLogged<IDXGIAdapter4>(g.adapter3, u"IDXGIAdapter4 を取得します.... ");

    LogPutUtf16(u"Direct3D 11 FeatureLevel 11_0 以上を対象とします\n");
    // Levels are offered in order, 11_1 first and then 11_0; the level actually granted is written
    // into `state.featureLevel`.
    static const D3D_FEATURE_LEVEL kLevels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
    LogPutUtf16(u"ID3D11Device オブジェクトを取得します.... ");
    // D3D_DRIVER_TYPE_UNKNOWN is the driver type Direct3D requires when an explicit adapter is
    // passed. The single-threaded flag means device and context calls must all come from one
    // thread.
    const HRESULT made = create(g.adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_SINGLETHREADED,
                                kLevels, 2, D3D11_SDK_VERSION, &g.device, &state.featureLevel, &g.context);
    // Only S_OK is accepted; on any other result all the adapters are released as well as any
    // partial device.
    if (made != S_OK) {
        LogPutUtf16(u"失敗\n");
        DeviceObjectsDrop();
        return -1;
    }
    LogPutUtf16(u"成功\n");
    // A missing IDXGIDevice1 is not a failure; it only skips the frame-latency setting.
    g.dxgiDevice = QueryLogged<IDXGIDevice1>(g.device, u"IDXGIDevice1 を取得します.... ");
    if (g.dxgiDevice) {
        // A maximum latency of 1 lets the CPU queue at most one frame ahead of the GPU.
        g.dxgiDevice->SetMaximumFrameLatency(1);
        LogPutUtf16(u"IDXGIDevice1->SetMaximunFrameLatency( 1 ); を実行しました\n");
    }
    return 0;
}

// Unbinds all context state and flushes before releasing, then drops the factory too. After this,
// DxgiApi_FactoryCreate must run again before the next D3D11Api_DeviceCreate.
int D3D11Api_DeviceRelease() {
    D3D11ApiGlobals& g = g_d3d11Api;
    if (g.context) {
        g.context->ClearState();
        g.context->Flush();
    }
    DeviceObjectsDrop();
    DxgiApi_FactoryRelease();
    return 0;
}

int D3D11Api_DeviceExists() {
    return g_d3d11Api.device ? 1 : 0;
}

// Logs one line per kind with a positive count, then the sum of the logged counts. Always returns
// 0.
int D3D11Api_LiveObjectLog() {
    static const char16_t* const kLines[kD3D11LiveKindCount] = {u"ID3D11Buffer : %d",
                                                                u"ID3D11Texture1D : %d",
                                                                u"ID3D11Texture2D : %d",
                                                                u"ID3D11Texture3D : %d",
                                                                u"ID3D11ShaderResourceView : %d",
                                                                u"ID3D11RenderTargetView : %d",
                                                                u"ID3D11DepthStencilView : %d",
                                                                u"ID3D11InputLayout : %d",
                                                                u"ID3D11VertexShader : %d",
                                                                nullptr,
                                                                u"ID3D11PixelShader : %d",
                                                                u"ID3D11BlendState : %d",
                                                                u"ID3D11DepthStencilState : %d",
                                                                u"ID3D11RasterizerState : %d",
                                                                u"ID3D11SamplerState : %d"};
    LogPutUtf16(u"Direct3D11 のオブジェクト数を出力\n");
    int total = 0;
    // Geometry shaders stay out of the list and of the total.
    for (int kind = 0; kind < kD3D11LiveKindCount; ++kind) {
        const int count = g_d3d11Api.liveCounts[kind];
        // Counts of zero or below are skipped from both the lines and the total. The
        // geometry-shader slot has no text in `kLines`, so it is skipped whatever its count.
        if (count <= 0 || kind == kD3D11LiveGeometryShader) continue;
        LogPrintfUtf16(kLines[kind], count);
        total += count;
    }
    LogPrintfUtf16(u"Direct3D11 のオブジェクト合計数 : %d", total);
    return 0;
}

// Uncounted release for interfaces outside the fifteen kinds; the object must not be null.
ULONG DxApi_Release(IUnknown* object) {
    return object->Release();
}

// Requires a created device; it does not report to the call hook.
HRESULT D3D11Api_CheckFormatSupport(DXGI_FORMAT format, UINT* support) {
    return g_d3d11Api.device->CheckFormatSupport(format, support);
}

// Each generated wrapper first reports the method to the call hook, then asks the create hook. A
// failing code from the hook is returned without touching the device or the count, so tests can
// force a failure path. Otherwise the device method runs and an S_OK result adds one to the
// matching live count.
#define TARQ_D3D11_CREATE(Wrapper, Method, Kind, Params, Args)                 \
    HRESULT Wrapper Params {                                                   \
        Note(#Method);                                                         \
        if (const HRESULT forced = g_createHook ? g_createHook(#Method) : S_OK; \
            FAILED(forced))                                                    \
            return forced;                                                     \
        return CountCreate(g_d3d11Api.device->Method Args, Kind);              \
    }

// Every wrapper generated here counts under the kind given as its third argument. This includes
// geometry shaders, which are counted even though D3D11Api_LiveObjectLog leaves them out.
TARQ_D3D11_CREATE(D3D11Api_CreateBuffer, CreateBuffer, kD3D11LiveBuffer,
                  (const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data, ID3D11Buffer** out),
                  (desc, data, out))
TARQ_D3D11_CREATE(D3D11Api_CreateTexture2D, CreateTexture2D, kD3D11LiveTexture2D,
                  (const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture2D** out),
                  (desc, data, out))
TARQ_D3D11_CREATE(D3D11Api_CreateTexture3D, CreateTexture3D, kD3D11LiveTexture3D,
                  (const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture3D** out),
                  (desc, data, out))
TARQ_D3D11_CREATE(D3D11Api_CreateShaderResourceView, CreateShaderResourceView, kD3D11LiveShaderResourceView,
                  (ID3D11Resource * resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                   ID3D11ShaderResourceView** out),
                  (resource, desc, out))
TARQ_D3D11_CREATE(D3D11Api_CreateRenderTargetView, CreateRenderTargetView, kD3D11LiveRenderTargetView,
                  (ID3D11Resource * resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc, ID3D11RenderTargetView** out),
                  (resource, desc, out))
TARQ_D3D11_CREATE(D3D11Api_CreateDepthStencilView, CreateDepthStencilView, kD3D11LiveDepthStencilView,
                  (ID3D11Resource * resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc, ID3D11DepthStencilView** out),
                  (resource, desc, out))
TARQ_D3D11_CREATE(D3D11Api_CreateInputLayout, CreateInputLayout, kD3D11LiveInputLayout,
                  (const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* code, SIZE_T size,
                   ID3D11InputLayout** out),
                  (elements, count, code, size, out))
TARQ_D3D11_CREATE(D3D11Api_CreateVertexShader, CreateVertexShader, kD3D11LiveVertexShader,
                  (const void* code, SIZE_T size, ID3D11ClassLinkage* linkage, ID3D11VertexShader** out),
                  (code, size, linkage, out))
TARQ_D3D11_CREATE(D3D11Api_CreateGeometryShader, CreateGeometryShader, kD3D11LiveGeometryShader,
                  (const void* code, SIZE_T size, ID3D11ClassLinkage* linkage, ID3D11GeometryShader** out),
                  (code, size, linkage, out))
TARQ_D3D11_CREATE(D3D11Api_CreatePixelShader, CreatePixelShader, kD3D11LivePixelShader,
                  (const void* code, SIZE_T size, ID3D11ClassLinkage* linkage, ID3D11PixelShader** out),
                  (code, size, linkage, out))
TARQ_D3D11_CREATE(D3D11Api_CreateBlendState, CreateBlendState, kD3D11LiveBlendState,
                  (const D3D11_BLEND_DESC* desc, ID3D11BlendState** out), (desc, out))
TARQ_D3D11_CREATE(D3D11Api_CreateDepthStencilState, CreateDepthStencilState, kD3D11LiveDepthStencilState,
                  (const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** out), (desc, out))
TARQ_D3D11_CREATE(D3D11Api_CreateRasterizerState, CreateRasterizerState, kD3D11LiveRasterizerState,
                  (const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** out), (desc, out))
TARQ_D3D11_CREATE(D3D11Api_CreateSamplerState, CreateSamplerState, kD3D11LiveSamplerState,
                  (const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** out), (desc, out))
#undef TARQ_D3D11_CREATE

#define TARQ_D3D11_RELEASE(Wrapper, Type, Kind) \
    ULONG Wrapper(Type* object) {               \
        return CountRelease(object, Kind);      \
    }
TARQ_D3D11_RELEASE(D3D11Api_BufferRelease, ID3D11Buffer, kD3D11LiveBuffer)
TARQ_D3D11_RELEASE(D3D11Api_Texture2DRelease, ID3D11Texture2D, kD3D11LiveTexture2D)
TARQ_D3D11_RELEASE(D3D11Api_Texture3DRelease, ID3D11Texture3D, kD3D11LiveTexture3D)
TARQ_D3D11_RELEASE(D3D11Api_ShaderResourceViewRelease, ID3D11ShaderResourceView, kD3D11LiveShaderResourceView)
TARQ_D3D11_RELEASE(D3D11Api_RenderTargetViewRelease, ID3D11RenderTargetView, kD3D11LiveRenderTargetView)
TARQ_D3D11_RELEASE(D3D11Api_DepthStencilViewRelease, ID3D11DepthStencilView, kD3D11LiveDepthStencilView)
TARQ_D3D11_RELEASE(D3D11Api_InputLayoutRelease, ID3D11InputLayout, kD3D11LiveInputLayout)
TARQ_D3D11_RELEASE(D3D11Api_VertexShaderRelease, ID3D11VertexShader, kD3D11LiveVertexShader)
TARQ_D3D11_RELEASE(D3D11Api_GeometryShaderRelease, ID3D11GeometryShader, kD3D11LiveGeometryShader)
TARQ_D3D11_RELEASE(D3D11Api_PixelShaderRelease, ID3D11PixelShader, kD3D11LivePixelShader)
TARQ_D3D11_RELEASE(D3D11Api_BlendStateRelease, ID3D11BlendState, kD3D11LiveBlendState)
TARQ_D3D11_RELEASE(D3D11Api_DepthStencilStateRelease, ID3D11DepthStencilState, kD3D11LiveDepthStencilState)
TARQ_D3D11_RELEASE(D3D11Api_RasterizerStateRelease, ID3D11RasterizerState, kD3D11LiveRasterizerState)
TARQ_D3D11_RELEASE(D3D11Api_SamplerStateRelease, ID3D11SamplerState, kD3D11LiveSamplerState)
#undef TARQ_D3D11_RELEASE

int D3D11Api_MultisampleFit(DXGI_FORMAT format, UINT* samples, UINT* quality, int strict) {
    // `count` is shared by both fits, so the depth check starts from whatever count the colour
    // check settled on.
    UINT count = *samples;
    // Lowers the count until `f` offers at least one quality level for it; false when strict
    // forbids lowering.
    auto fit = [&](DXGI_FORMAT f, UINT& levels) {
        // Counts of 1 or less are never checked and always fit. For example, a starting count of 8
        // where the format first offers levels at 4 is lowered 8, 7, 6, 5, 4 unless `strict` is
        // set.
        while (count > 1) {
            levels = 0;
            if (g_d3d11Api.device->CheckMultisampleQualityLevels(f, count, &levels) == S_OK && levels > 0) return true;
            // With `strict`, the first unsupported count fails the whole fit and the sample count
            // is left as the caller gave it.
            if (strict) return false;
            --count;
        }
        // Reaching a count of 1 counts as a fit with `levels` left at 0.
        return true;
    };
    UINT colourLevels = 0, depthLevels = 0;
    // The depth format is only checked when the colour format fitted; on any failure `*quality` is
    // set to 0 and -1 is returned.
    if (!fit(format, colourLevels) || !fit(DXGI_FORMAT_D16_UNORM, depthLevels)) {
        *quality = 0;
        return -1;
    }
    *samples = count;
    *quality = count <= 1 ? 0 : std::min(*quality, std::min(colourLevels, depthLevels) - 1);
    // The quality is capped at the lower of the two level counts minus one, so it stays inside the
    // valid range. For example, asking for quality 3 with 2 colour levels and 8 depth levels gives
    // min(3, 2 - 1) = 1. For a count of 1 or less the quality is always 0, which avoids
    // subtracting from zero levels.
    return 0;
}

// Accessors like this one do not report to the call hook and do not change any live count.
void D3D11Api_Texture2DGetDesc(ID3D11Texture2D* texture, D3D11_TEXTURE2D_DESC* desc) {
    texture->GetDesc(desc);
}

void D3D11Api_RenderTargetViewGetDesc(ID3D11RenderTargetView* view, D3D11_RENDER_TARGET_VIEW_DESC* desc) {
    view->GetDesc(desc);
}

void D3D11Api_ViewGetResource(ID3D11View* view, ID3D11Resource** resource) {
    view->GetResource(resource);
}

// Every immediate-context wrapper from here on requires a created context and reports its name to
// the call hook before the call.
void D3D11Api_ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT colour[4]) {
    Note("ClearRenderTargetView");
    g_d3d11Api.context->ClearRenderTargetView(view, colour);
}

void D3D11Api_ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth, UINT8 stencil) {
    Note("ClearDepthStencilView");
    g_d3d11Api.context->ClearDepthStencilView(view, flags, depth, stencil);
}

void D3D11Api_CopyResource(ID3D11Resource* dest, ID3D11Resource* source) {
    Note("CopyResource");
    g_d3d11Api.context->CopyResource(dest, source);
}

void D3D11Api_CopySubresourceRegion(ID3D11Resource* dest, UINT destSub, ID3D11Resource* source, UINT sourceSub) {
    Note("CopySubresourceRegion");
    // The destination origin is 0, 0, 0 and a null source box copies the whole source subresource.
    g_d3d11Api.context->CopySubresourceRegion(dest, destSub, 0, 0, 0, source, sourceSub, nullptr);
}

void D3D11Api_ResolveSubresource(ID3D11Resource* dest, UINT destSub, ID3D11Resource* source, UINT sourceSub,
                                 DXGI_FORMAT format) {
    Note("ResolveSubresource");
    g_d3d11Api.context->ResolveSubresource(dest, destSub, source, sourceSub, format);
}

void D3D11Api_UpdateSubresource(ID3D11Resource* dest, UINT sub, const D3D11_BOX* box, const void* data, UINT rowPitch,
                                UINT depthPitch) {
    Note("UpdateSubresource");
    g_d3d11Api.context->UpdateSubresource(dest, sub, box, data, rowPitch, depthPitch);
}

// The mapped result is returned unchanged; the caller must call D3D11Api_Unmap with the same
// resource and subresource after a successful map.
HRESULT D3D11Api_Map(ID3D11Resource* resource, UINT sub, D3D11_MAP type, UINT flags, D3D11_MAPPED_SUBRESOURCE* mapped) {
    Note("Map");
    return g_d3d11Api.context->Map(resource, sub, type, flags, mapped);
}

void D3D11Api_Unmap(ID3D11Resource* resource, UINT sub) {
    Note("Unmap");
    g_d3d11Api.context->Unmap(resource, sub);
}

// Draws `count` vertices starting at vertex `start`, using whatever input, shader and output state
// was bound before.
void D3D11Api_Draw(UINT count, UINT start) {
    Note("Draw");
    g_d3d11Api.context->Draw(count, start);
}

// `baseVertex` is added to each index read from the bound index buffer.
void D3D11Api_DrawIndexed(UINT count, UINT startIndex, INT baseVertex) {
    Note("DrawIndexed");
    g_d3d11Api.context->DrawIndexed(count, startIndex, baseVertex);
}

void D3D11Api_IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) {
    Note("IASetIndexBuffer");
    g_d3d11Api.context->IASetIndexBuffer(buffer, format, offset);
}

void D3D11Api_IASetInputLayout(ID3D11InputLayout* layout) {
    Note("IASetInputLayout");
    g_d3d11Api.context->IASetInputLayout(layout);
}

void D3D11Api_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
    Note("IASetPrimitiveTopology");
    g_d3d11Api.context->IASetPrimitiveTopology(topology);
}

// The buffer, stride and offset arrays must each hold `count` entries, starting at `slot`.
void D3D11Api_IASetVertexBuffers(UINT slot, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                                 const UINT* offsets) {
    Note("IASetVertexBuffers");
    g_d3d11Api.context->IASetVertexBuffers(slot, count, buffers, strides, offsets);
}

void D3D11Api_OMSetBlendState(ID3D11BlendState* state, const FLOAT factor[4], UINT mask) {
    Note("OMSetBlendState");
    g_d3d11Api.context->OMSetBlendState(state, factor, mask);
}

void D3D11Api_OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT reference) {
    Note("OMSetDepthStencilState");
    g_d3d11Api.context->OMSetDepthStencilState(state, reference);
}

// Binds `count` render targets and one depth view together; a null depth view unbinds depth.
void D3D11Api_OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth) {
    Note("OMSetRenderTargets");
    g_d3d11Api.context->OMSetRenderTargets(count, views, depth);
}

void D3D11Api_RSSetState(ID3D11RasterizerState* state) {
    Note("RSSetState");
    g_d3d11Api.context->RSSetState(state);
}

void D3D11Api_RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) {
    Note("RSSetViewports");
    g_d3d11Api.context->RSSetViewports(count, viewports);
}

// Binds the shader without class instances: the instance array is null and its count is 0. Every
// shader-stage wrapper below does the same.
void D3D11Api_VSSetShader(ID3D11VertexShader* shader) {
    Note("VSSetShader");
    g_d3d11Api.context->VSSetShader(shader, nullptr, 0);
}

void D3D11Api_PSSetShader(ID3D11PixelShader* shader) {
    Note("PSSetShader");
    g_d3d11Api.context->PSSetShader(shader, nullptr, 0);
}

void D3D11Api_GSSetShader(ID3D11GeometryShader* shader) {
    Note("GSSetShader");
    g_d3d11Api.context->GSSetShader(shader, nullptr, 0);
}

void D3D11Api_HSSetShader(ID3D11HullShader* shader) {
    Note("HSSetShader");
    g_d3d11Api.context->HSSetShader(shader, nullptr, 0);
}

void D3D11Api_DSSetShader(ID3D11DomainShader* shader) {
    Note("DSSetShader");
    g_d3d11Api.context->DSSetShader(shader, nullptr, 0);
}

void D3D11Api_CSSetShader(ID3D11ComputeShader* shader) {
    Note("CSSetShader");
    g_d3d11Api.context->CSSetShader(shader, nullptr, 0);
}

// Binds `count` constant buffers starting at slot `first` for the vertex stage.
void D3D11Api_VSSetConstantBuffers(UINT first, UINT count, ID3D11Buffer* const* buffers) {
    Note("VSSetConstantBuffers");
    g_d3d11Api.context->VSSetConstantBuffers(first, count, buffers);
}

void D3D11Api_PSSetConstantBuffers(UINT first, UINT count, ID3D11Buffer* const* buffers) {
    Note("PSSetConstantBuffers");
    g_d3d11Api.context->PSSetConstantBuffers(first, count, buffers);
}

void D3D11Api_VSSetShaderResources(UINT first, UINT count, ID3D11ShaderResourceView* const* views) {
    Note("VSSetShaderResources");
    g_d3d11Api.context->VSSetShaderResources(first, count, views);
}

void D3D11Api_PSSetShaderResources(UINT first, UINT count, ID3D11ShaderResourceView* const* views) {
    Note("PSSetShaderResources");
    g_d3d11Api.context->PSSetShaderResources(first, count, views);
}

void D3D11Api_GSSetShaderResources(UINT first, UINT count, ID3D11ShaderResourceView* const* views) {
    Note("GSSetShaderResources");
    g_d3d11Api.context->GSSetShaderResources(first, count, views);
}

// Binds `count` samplers starting at slot `first` for the pixel stage only.
void D3D11Api_PSSetSamplers(UINT first, UINT count, ID3D11SamplerState* const* samplers) {
    Note("PSSetSamplers");
    g_d3d11Api.context->PSSetSamplers(first, count, samplers);
}

// Requires both a factory and a device; the swap chain is built for the device from
// D3D11Api_DeviceCreate.
HRESULT DxgiApi_CreateSwapChain(DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** out) {
    Note("CreateSwapChain");
    return g_d3d11Api.factory->CreateSwapChain(g_d3d11Api.device, desc, out);
}

HRESULT DxgiApi_CreateSwapChainForHwnd(HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                       const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullScreen, IDXGIOutput* restrictTo,
                                       IDXGISwapChain1** out) {
    // Requires `factory2`, which is set only when the CreateDXGIFactory2 path succeeded;
    // DxgiApi_FactoryRelease nulls it.
    Note("CreateSwapChainForHwnd");
    return g_d3d11Api.factory2->CreateSwapChainForHwnd(g_d3d11Api.device, window, desc, fullScreen, restrictTo, out);
}

HRESULT DxgiApi_MakeWindowAssociation(HWND window, UINT flags) {
    // Unlike the swap-chain creators, this call is not reported to the call hook.
    return g_d3d11Api.factory->MakeWindowAssociation(window, flags);
}

HRESULT DxgiApi_SwapChainGetBuffer(IDXGISwapChain* chain, UINT index, ID3D11Texture2D** out) {
    // A successful fetch adds a Texture2D to the live count, so each back buffer must be released
    // through D3D11Api_Texture2DRelease to keep the count balanced.
    return CountCreate(chain->GetBuffer(index, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(out)),
                       kD3D11LiveTexture2D);
}

HRESULT DxgiApi_SwapChainGetContainingOutput(IDXGISwapChain* chain, IDXGIOutput** out) {
    return chain->GetContainingOutput(out);
}

HRESULT DxgiApi_SwapChainGetDesc(IDXGISwapChain* chain, DXGI_SWAP_CHAIN_DESC* desc) {
    return chain->GetDesc(desc);
}

// Present is not reported to the call hook, so hook-based call counts leave out every presented
// frame.
HRESULT DxgiApi_SwapChainPresent(IDXGISwapChain* chain, UINT interval, UINT flags) {
    return chain->Present(interval, flags);
}

HRESULT DxgiApi_SwapChainResizeBuffers(IDXGISwapChain* chain, UINT count, UINT width, UINT height, DXGI_FORMAT format,
                                       UINT flags) {
    // Reported to the call hook before the call.
    Note("ResizeBuffers");
    return chain->ResizeBuffers(count, width, height, format, flags);
}

HRESULT DxgiApi_SwapChainSetFullscreenState(IDXGISwapChain* chain, BOOL fullScreen, IDXGIOutput* output) {
    Note("SetFullscreenState");
    return chain->SetFullscreenState(fullScreen, output);
}

// Blocks until the output's next vertical blank; not reported to the call hook.
HRESULT DxgiApi_OutputWaitForVBlank(IDXGIOutput* output) {
    return output->WaitForVBlank();
}

}  // namespace MxLib
