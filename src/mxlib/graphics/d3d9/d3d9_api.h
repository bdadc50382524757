#pragma once
// The Direct3D 9 and DirectDraw 7 call wrappers: every call of the back end into Direct3D 9
// goes through one of these, which keep the interface pointers. Windows targets only (this
// folder and src/platform/windows/ alone see the system headers).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h.
#include <d3d9.h>
#include <ddraw.h>

#include <cstdint>

namespace MxLib {

struct D3D9ApiGlobals {
    IDirectDraw7* directDraw;
    uint64_t vsyncPeriod;    // performance-counter ticks between vertical blanks; 0 unmeasured
    uint64_t vsyncLastTime;  // counter at the last vertical blank waited for
    HMODULE d3d9Module;
    IDirect3D9* direct3D;  // the 9Ex object too when one was made
    IDirect3D9Ex* direct3DEx;
    IDirect3DDevice9* device;  // the 9Ex device too when one was made
    IDirect3DDevice9Ex* deviceEx;
    IDirect3DSwapChain9* swapChain;
};
D3D9ApiGlobals& D3D9ApiGlobalsGet();

// When set, the wrappers of object creations, device creations and device calls report their
// method name before the call; a failing result from the hook is returned in place of the call
// (tests record the calls and make chosen ones fail).
using D3D9ApiCallHook = HRESULT (*)(const char* method);
void D3D9ApiCallHookSet(D3D9ApiCallHook hook);

// Modules, objects and the device (steps and messages of the back end's start-up).
int D3D9Api_DllLoad();
int D3D9Api_DllFree();
int D3D9Api_ObjectCreate();
ULONG D3D9Api_ObjectRelease();
int D3D9Api_ObjectExists();
int D3D9Api_ExObjectExists();
int D3D9Api_DeviceCreate();
int D3D9Api_DeviceRelease();
int D3D9Api_DeviceExists();
// Fits a multisample type and quality to what the adapter offers for `format` and 16-bit depth.
int D3D9Api_MultisampleFit(D3DFORMAT format, int* samples, int* quality, int strict);
// Release of any COM object (kept with the Direct3D 11 wrappers).
ULONG DxApi_Release(IUnknown* object);
// Releases `object` when there is one, and forgets it.
template <typename T>
void D3D9Api_Drop(T*& object) {
    if (object) object->Release();
    object = nullptr;
}
// The smallest power of two not below `value` (1 for values up to 1).
inline unsigned D3D9Gfx_PowerOfTwoAtLeast(int value) {
    unsigned p = 1;
    while (p < unsigned(value)) p <<= 1;
    return p;
}

// IDirect3D9 (the object of the record).
HRESULT D3D9Api_Direct3DCheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                               D3DFORMAT targetFormat, D3DFORMAT depthFormat);
HRESULT D3D9Api_Direct3DCheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                          D3DRESOURCETYPE resourceType, D3DFORMAT format);
HRESULT D3D9Api_Direct3DGetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier);
HMONITOR D3D9Api_Direct3DGetAdapterMonitor(UINT adapter);
HRESULT D3D9Api_Direct3DGetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps);
HRESULT D3D9Api_Direct3DGetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode);
UINT D3D9Api_Direct3DGetAdapterModeCount(UINT adapter, D3DFORMAT format);

// IDirect3DDevice9 (the device of the record; no check for a missing device).
HRESULT D3D9Api_BeginScene();
HRESULT D3D9Api_EndScene();
HRESULT D3D9Api_Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil);
HRESULT D3D9Api_ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour);
HRESULT D3D9Api_CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture9** out, HANDLE* shared);
HRESULT D3D9Api_CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                          DWORD quality, BOOL discard, IDirect3DSurface9** out, HANDLE* shared);
HRESULT D3D9Api_CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** out, HANDLE* shared);
HRESULT D3D9Api_CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** out);
HRESULT D3D9Api_CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                   DWORD quality, BOOL lockable, IDirect3DSurface9** out, HANDLE* shared);
HRESULT D3D9Api_CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** out, HANDLE* shared);
HRESULT D3D9Api_CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** out);
HRESULT D3D9Api_CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out);
HRESULT D3D9Api_CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out);
HRESULT D3D9Api_CreateVertexShader(const DWORD* code, IDirect3DVertexShader9** out);
HRESULT D3D9Api_CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                    D3DPOOL pool, IDirect3DVolumeTexture9** out, HANDLE* shared);
HRESULT D3D9Api_DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertexCount,
                                     UINT startIndex, UINT primitiveCount);
HRESULT D3D9Api_DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT primitiveCount,
                                       const void* indices, D3DFORMAT indexFormat, const void* vertices, UINT stride);
HRESULT D3D9Api_DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride);
HRESULT D3D9Api_GetBackBuffer(UINT chain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** out);
HRESULT D3D9Api_GetDepthStencilSurface(IDirect3DSurface9** out);
HRESULT D3D9Api_GetDeviceCaps(D3DCAPS9* caps);
HRESULT D3D9Api_GetMaterial(D3DMATERIAL9* material);
HRESULT D3D9Api_GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* dest);
HRESULT D3D9Api_GetSwapChain(UINT index, IDirect3DSwapChain9** out);
HRESULT D3D9Api_TestCooperativeLevel();
HRESULT D3D9Api_LightEnable(DWORD index, BOOL enable);
HRESULT D3D9Api_Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty);
HRESULT D3D9Api_SetDepthStencilSurface(IDirect3DSurface9* surface);
HRESULT D3D9Api_SetDialogBoxMode(BOOL enable);
HRESULT D3D9Api_SetFVF(DWORD fvf);
HRESULT D3D9Api_SetIndices(IDirect3DIndexBuffer9* buffer);
HRESULT D3D9Api_SetLight(DWORD index, const D3DLIGHT9* light);
HRESULT D3D9Api_SetMaterial(const D3DMATERIAL9* material);
HRESULT D3D9Api_SetPixelShader(IDirect3DPixelShader9* shader);
HRESULT D3D9Api_SetPixelShaderConstantB(UINT first, const BOOL* values, UINT count);
HRESULT D3D9Api_SetPixelShaderConstantF(UINT first, const float* values, UINT count);
HRESULT D3D9Api_SetPixelShaderConstantI(UINT first, const int* values, UINT count);
HRESULT D3D9Api_SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
HRESULT D3D9Api_SetRenderTarget(DWORD index, IDirect3DSurface9* surface);
HRESULT D3D9Api_SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
HRESULT D3D9Api_SetScissorRect(const RECT* rect);
HRESULT D3D9Api_SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride);
HRESULT D3D9Api_SetTexture(DWORD stage, IDirect3DBaseTexture9* texture);
HRESULT D3D9Api_SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
HRESULT D3D9Api_SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);
HRESULT D3D9Api_SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
HRESULT D3D9Api_SetVertexShader(IDirect3DVertexShader9* shader);
HRESULT D3D9Api_SetVertexShaderConstantB(UINT first, const BOOL* values, UINT count);
HRESULT D3D9Api_SetVertexShaderConstantF(UINT first, const float* values, UINT count);
HRESULT D3D9Api_SetVertexShaderConstantI(UINT first, const int* values, UINT count);
HRESULT D3D9Api_SetViewport(const D3DVIEWPORT9* viewport);
HRESULT D3D9Api_StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                            const RECT* destRect, D3DTEXTUREFILTERTYPE filter);
HRESULT D3D9Api_UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                              const POINT* destPoint);
HRESULT D3D9Api_UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest);

// Buffers (one pair serves index and vertex buffers), surfaces, textures.
HRESULT D3D9Api_IndexBufferLock(IDirect3DIndexBuffer9* buffer, UINT offset, UINT size, void** data, DWORD flags);
HRESULT D3D9Api_IndexBufferLock(IDirect3DVertexBuffer9* buffer, UINT offset, UINT size, void** data, DWORD flags);
HRESULT D3D9Api_IndexBufferUnlock(IDirect3DIndexBuffer9* buffer);
HRESULT D3D9Api_IndexBufferUnlock(IDirect3DVertexBuffer9* buffer);
HRESULT D3D9Api_SurfaceLockRect(IDirect3DSurface9* surface, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
HRESULT D3D9Api_SurfaceUnlockRect(IDirect3DSurface9* surface);
HRESULT D3D9Api_VolumeTextureLockBox(IDirect3DVolumeTexture9* texture, UINT level, D3DLOCKED_BOX* locked,
                                     const D3DBOX* box, DWORD flags);
HRESULT D3D9Api_VolumeTextureUnlockBox(IDirect3DVolumeTexture9* texture, UINT level);
HRESULT D3D9Api_TextureGetSurfaceLevel(IDirect3DTexture9* texture, UINT level, IDirect3DSurface9** out);
HRESULT D3D9Api_SwapChainPresent(IDirect3DSwapChain9* chain, const RECT* source, const RECT* dest, HWND window,
                                 const RGNDATA* dirty, DWORD flags);

}  // namespace MxLib
