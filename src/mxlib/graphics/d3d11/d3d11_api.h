#pragma once
// The Direct3D 11 and DXGI call wrappers: every call of the back end into Direct3D 11 goes
// through one of these, which keep the interface pointers and count the live objects of
// fifteen kinds. Windows targets only (this folder and src/platform/windows/ alone see the
// system headers).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h.
#include <d3d11.h>
#include <dxgi1_6.h>

namespace MxLib {

enum D3D11LiveKind : int {
    kD3D11LiveBuffer,
    kD3D11LiveTexture1D,
    kD3D11LiveTexture2D,
    kD3D11LiveTexture3D,
    kD3D11LiveShaderResourceView,
    kD3D11LiveRenderTargetView,
    kD3D11LiveDepthStencilView,
    kD3D11LiveInputLayout,
    kD3D11LiveVertexShader,
    kD3D11LiveGeometryShader,
    kD3D11LivePixelShader,
    kD3D11LiveBlendState,
    kD3D11LiveDepthStencilState,
    kD3D11LiveRasterizerState,
    kD3D11LiveSamplerState,
    kD3D11LiveKindCount
};

struct D3D11ApiGlobals {
    HMODULE d3d11Module;
    HMODULE dxgiModule;
    IDXGIDevice1* dxgiDevice;
    IDXGIAdapter* adapter;
    IDXGIAdapter1* adapter1;
    IDXGIAdapter2* adapter2;
    IDXGIAdapter3* adapter3;
    IDXGIAdapter4* adapter4;
    IDXGIFactory* factory;  // the factory in use; factory 1 and 2 name the same object
    IDXGIFactory1* factory1;
    IDXGIFactory2* factory2;
    IDXGIFactory6* factory6;
    ID3D11Device* device;
    ID3D11DeviceContext* context;
    int liveCounts[kD3D11LiveKindCount];  // never reset: a second start-up counts on
};
D3D11ApiGlobals& D3D11ApiGlobalsGet();

// When set, every context call and every object creation is reported by the wrapper's method
// name before it is made (tests count the calls the back end makes).
using D3D11ApiCallHook = void (*)(const char* method);
void D3D11ApiCallHookSet(D3D11ApiCallHook hook);
// When set, asked before every object creation: a failure code it gives is returned in place of
// the creation (tests reach the failure paths the device never takes).
using D3D11ApiCreateHook = HRESULT (*)(const char* method);
void D3D11ApiCreateHookSet(D3D11ApiCreateHook hook);

// Modules, factories and the device.
int D3D11Api_DllLoad();
int D3D11Api_DllFree();
int DxgiApi_DllLoad(int log);
int DxgiApi_DllFree(int log);
int DxgiApi_FactoryCreate(int log);
int DxgiApi_FactoryRelease();
int DxgiApi_FactoryExists();
int DxgiApi_Factory6Exists();
int D3D11Api_DeviceCreate();
int D3D11Api_DeviceRelease();
int D3D11Api_DeviceExists();
int D3D11Api_LiveObjectLog();
// Calls Release on an interface outside the fifteen counted kinds (adapters, outputs, swap chains).
ULONG DxApi_Release(IUnknown* object);
// Releases `object` through its counting wrapper when there is one, and forgets it.
template <typename T>
void D3D11Api_Drop(T*& object, ULONG (*release)(T*)) {
    if (object) release(object);
    object = nullptr;
}

// Device.
HRESULT D3D11Api_CheckFormatSupport(DXGI_FORMAT format, UINT* support);
HRESULT D3D11Api_CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data, ID3D11Buffer** out);
HRESULT D3D11Api_CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                 ID3D11Texture2D** out);
HRESULT D3D11Api_CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                 ID3D11Texture3D** out);
HRESULT D3D11Api_CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                          ID3D11ShaderResourceView** out);
HRESULT D3D11Api_CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                        ID3D11RenderTargetView** out);
HRESULT D3D11Api_CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                        ID3D11DepthStencilView** out);
HRESULT D3D11Api_CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* code, SIZE_T size,
                                   ID3D11InputLayout** out);
HRESULT D3D11Api_CreateVertexShader(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage,
                                    ID3D11VertexShader** out);
HRESULT D3D11Api_CreateGeometryShader(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage,
                                      ID3D11GeometryShader** out);
HRESULT D3D11Api_CreatePixelShader(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage, ID3D11PixelShader** out);
HRESULT D3D11Api_CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** out);
HRESULT D3D11Api_CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** out);
HRESULT D3D11Api_CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** out);
HRESULT D3D11Api_CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** out);
// Fits a sample count and quality to what the device offers for `format` (and for 16-bit depth).
int D3D11Api_MultisampleFit(DXGI_FORMAT format, UINT* samples, UINT* quality, int strict);

// Releases: the count goes down first, then Release; the reference count is returned.
ULONG D3D11Api_BufferRelease(ID3D11Buffer* object);
ULONG D3D11Api_Texture2DRelease(ID3D11Texture2D* object);
ULONG D3D11Api_Texture3DRelease(ID3D11Texture3D* object);
ULONG D3D11Api_ShaderResourceViewRelease(ID3D11ShaderResourceView* object);
ULONG D3D11Api_RenderTargetViewRelease(ID3D11RenderTargetView* object);
ULONG D3D11Api_DepthStencilViewRelease(ID3D11DepthStencilView* object);
ULONG D3D11Api_InputLayoutRelease(ID3D11InputLayout* object);
ULONG D3D11Api_VertexShaderRelease(ID3D11VertexShader* object);
ULONG D3D11Api_GeometryShaderRelease(ID3D11GeometryShader* object);
ULONG D3D11Api_PixelShaderRelease(ID3D11PixelShader* object);
ULONG D3D11Api_BlendStateRelease(ID3D11BlendState* object);
ULONG D3D11Api_DepthStencilStateRelease(ID3D11DepthStencilState* object);
ULONG D3D11Api_RasterizerStateRelease(ID3D11RasterizerState* object);
ULONG D3D11Api_SamplerStateRelease(ID3D11SamplerState* object);

// Accessors, one per interface.
void D3D11Api_Texture2DGetDesc(ID3D11Texture2D* texture, D3D11_TEXTURE2D_DESC* desc);
void D3D11Api_RenderTargetViewGetDesc(ID3D11RenderTargetView* view, D3D11_RENDER_TARGET_VIEW_DESC* desc);
void D3D11Api_ViewGetResource(ID3D11View* view, ID3D11Resource** resource);
HRESULT DxgiApi_AdapterGetDesc(IDXGIAdapter* adapter, DXGI_ADAPTER_DESC* desc);
HRESULT DxgiApi_OutputGetDesc(IDXGIOutput* output, DXGI_OUTPUT_DESC* desc);

// Immediate context.
void D3D11Api_ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT colour[4]);
void D3D11Api_ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth, UINT8 stencil);
void D3D11Api_CopyResource(ID3D11Resource* dest, ID3D11Resource* source);
// A whole subresource into subresource `destSub` at its origin.
void D3D11Api_CopySubresourceRegion(ID3D11Resource* dest, UINT destSub, ID3D11Resource* source, UINT sourceSub);
void D3D11Api_ResolveSubresource(ID3D11Resource* dest, UINT destSub, ID3D11Resource* source, UINT sourceSub,
                                 DXGI_FORMAT format);
void D3D11Api_UpdateSubresource(ID3D11Resource* dest, UINT sub, const D3D11_BOX* box, const void* data, UINT rowPitch,
                                UINT depthPitch);
HRESULT D3D11Api_Map(ID3D11Resource* resource, UINT sub, D3D11_MAP type, UINT flags, D3D11_MAPPED_SUBRESOURCE* mapped);
void D3D11Api_Unmap(ID3D11Resource* resource, UINT sub);
void D3D11Api_Draw(UINT count, UINT start);
void D3D11Api_DrawIndexed(UINT count, UINT startIndex, INT baseVertex);
void D3D11Api_IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset);
void D3D11Api_IASetInputLayout(ID3D11InputLayout* layout);
void D3D11Api_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology);
void D3D11Api_IASetVertexBuffers(UINT slot, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                                 const UINT* offsets);
void D3D11Api_OMSetBlendState(ID3D11BlendState* state, const FLOAT factor[4], UINT mask);
void D3D11Api_OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT reference);
void D3D11Api_OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth);
void D3D11Api_RSSetState(ID3D11RasterizerState* state);
void D3D11Api_RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports);
void D3D11Api_VSSetShader(ID3D11VertexShader* shader);
void D3D11Api_PSSetShader(ID3D11PixelShader* shader);
void D3D11Api_GSSetShader(ID3D11GeometryShader* shader);
void D3D11Api_HSSetShader(ID3D11HullShader* shader);
void D3D11Api_DSSetShader(ID3D11DomainShader* shader);
void D3D11Api_CSSetShader(ID3D11ComputeShader* shader);
void D3D11Api_VSSetConstantBuffers(UINT first, UINT count, ID3D11Buffer* const* buffers);
void D3D11Api_PSSetConstantBuffers(UINT first, UINT count, ID3D11Buffer* const* buffers);
void D3D11Api_VSSetShaderResources(UINT first, UINT count, ID3D11ShaderResourceView* const* views);
void D3D11Api_PSSetShaderResources(UINT first, UINT count, ID3D11ShaderResourceView* const* views);
void D3D11Api_GSSetShaderResources(UINT first, UINT count, ID3D11ShaderResourceView* const* views);
void D3D11Api_PSSetSamplers(UINT first, UINT count, ID3D11SamplerState* const* samplers);

// DXGI.
HRESULT DxgiApi_EnumAdapters(UINT index, IDXGIAdapter** out);
HRESULT DxgiApi_EnumAdapterByGpuPreference(UINT index, DXGI_GPU_PREFERENCE preference, IDXGIAdapter** out);
HRESULT DxgiApi_AdapterEnumOutputs(IDXGIAdapter* adapter, UINT index, IDXGIOutput** out);
HRESULT DxgiApi_CreateSwapChain(DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** out);
HRESULT DxgiApi_CreateSwapChainForHwnd(HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                       const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullScreen, IDXGIOutput* restrictTo,
                                       IDXGISwapChain1** out);
HRESULT DxgiApi_MakeWindowAssociation(HWND window, UINT flags);
// Counts the back buffer as a Texture2D: release it with D3D11Api_Texture2DRelease.
HRESULT DxgiApi_SwapChainGetBuffer(IDXGISwapChain* chain, UINT index, ID3D11Texture2D** out);
HRESULT DxgiApi_SwapChainGetContainingOutput(IDXGISwapChain* chain, IDXGIOutput** out);
HRESULT DxgiApi_SwapChainGetDesc(IDXGISwapChain* chain, DXGI_SWAP_CHAIN_DESC* desc);
HRESULT DxgiApi_SwapChainPresent(IDXGISwapChain* chain, UINT interval, UINT flags);
HRESULT DxgiApi_SwapChainResizeBuffers(IDXGISwapChain* chain, UINT count, UINT width, UINT height, DXGI_FORMAT format,
                                       UINT flags);
HRESULT DxgiApi_SwapChainSetFullscreenState(IDXGISwapChain* chain, BOOL fullScreen, IDXGIOutput* output);
HRESULT DxgiApi_OutputWaitForVBlank(IDXGIOutput* output);

}  // namespace MxLib
