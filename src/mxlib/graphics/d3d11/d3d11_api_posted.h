/*
 * Declares the posted wrappers in pairs. Each XAsync function packs its arguments into a
 * MAIN_THREAD_REQUEST's parameters as uintptr_t values and hands the request over. The matching
 * XAsyncRun reads the same slots in the same order, calls the plain D3D11Api_ function and returns
 * its result as int. The Async side then turns that int back into HRESULT, ULONG or int, or
 * ignores it for calls that return nothing. Nothing checks that the two sides of a pair agree,
 * since every slot has the same type, so a change to one side's argument order or count must be
 * made in the other too. async_load.h supplies the request type and d3d11_api.h supplies the plain
 * wrappers.
 */
#pragma once
// The posted forms of the wrappers: with the async flag (the caller runs on a loader thread)
// the call is handed to the main thread, which runs it in its message pump, and the result
// comes back; without it the call is made at once. A colour or a depth travels by pointer.
#include "mxlib/core/async_load.h"
#include "mxlib/graphics/d3d11/d3d11_api.h"

namespace MxLib {

// Each Async declaration takes the wrapped call's arguments plus a trailing async flag; a zero
// flag calls the plain D3D11Api_ function directly on the calling thread.
void D3D11Api_ClearDepthStencilViewAsync(ID3D11DepthStencilView* view, UINT flags, const FLOAT* depth, UINT8 stencil,
                                         int async);
// The Run functions are declared here because the cpp file takes their addresses inside the Async
// functions, before it defines them.
int D3D11Api_ClearDepthStencilViewAsyncRun(MAIN_THREAD_REQUEST* request);
void D3D11Api_ClearRenderTargetViewAsync(ID3D11RenderTargetView* view, const FLOAT* colour, int async);
int D3D11Api_ClearRenderTargetViewAsyncRun(MAIN_THREAD_REQUEST* request);
// On the posted path the main thread writes the result through mapped, so the caller may read that
// structure only after this call has returned.
HRESULT D3D11Api_MapAsync(ID3D11Resource* resource, UINT sub, D3D11_MAP type, UINT flags,
                          D3D11_MAPPED_SUBRESOURCE* mapped, int async);
int D3D11Api_MapAsyncRun(MAIN_THREAD_REQUEST* request);
void D3D11Api_UnmapAsync(ID3D11Resource* resource, UINT sub, int async);
int D3D11Api_UnmapAsyncRun(MAIN_THREAD_REQUEST* request);
void D3D11Api_UpdateSubresourceAsync(ID3D11Resource* dest, UINT sub, const D3D11_BOX* box, const void* data,
                                     UINT rowPitch, UINT depthPitch, int async);
int D3D11Api_UpdateSubresourceAsyncRun(MAIN_THREAD_REQUEST* request);
HRESULT D3D11Api_CreateBufferAsync(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                   ID3D11Buffer** out, int async);
int D3D11Api_CreateBufferAsyncRun(MAIN_THREAD_REQUEST* request);
HRESULT D3D11Api_CreateTexture2DAsync(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                      ID3D11Texture2D** out, int async);
int D3D11Api_CreateTexture2DAsyncRun(MAIN_THREAD_REQUEST* request);
HRESULT D3D11Api_CreateTexture3DAsync(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                      ID3D11Texture3D** out, int async);
int D3D11Api_CreateTexture3DAsyncRun(MAIN_THREAD_REQUEST* request);
HRESULT D3D11Api_CreateShaderResourceViewAsync(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                               ID3D11ShaderResourceView** out, int async);
int D3D11Api_CreateShaderResourceViewAsyncRun(MAIN_THREAD_REQUEST* request);
HRESULT D3D11Api_CreateRenderTargetViewAsync(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                             ID3D11RenderTargetView** out, int async);
int D3D11Api_CreateRenderTargetViewAsyncRun(MAIN_THREAD_REQUEST* request);
HRESULT D3D11Api_CreateDepthStencilViewAsync(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                             ID3D11DepthStencilView** out, int async);
int D3D11Api_CreateDepthStencilViewAsyncRun(MAIN_THREAD_REQUEST* request);
HRESULT D3D11Api_CreateVertexShaderAsync(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage,
                                         ID3D11VertexShader** out, int async);
int D3D11Api_CreateVertexShaderAsyncRun(MAIN_THREAD_REQUEST* request);
HRESULT D3D11Api_CreateGeometryShaderAsync(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage,
                                           ID3D11GeometryShader** out, int async);
int D3D11Api_CreateGeometryShaderAsyncRun(MAIN_THREAD_REQUEST* request);
HRESULT D3D11Api_CreatePixelShaderAsync(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage,
                                        ID3D11PixelShader** out, int async);
int D3D11Api_CreatePixelShaderAsyncRun(MAIN_THREAD_REQUEST* request);
int D3D11Api_MultisampleFitAsync(DXGI_FORMAT format, UINT* samples, UINT* quality, int strict, int async);
int D3D11Api_MultisampleFitAsyncRun(MAIN_THREAD_REQUEST* request);
// The release functions return the ULONG from the plain release wrappers; when posted, that value
// comes back through the request's int result.
ULONG D3D11Api_BufferReleaseAsync(ID3D11Buffer* object, int async);
int D3D11Api_BufferReleaseAsyncRun(MAIN_THREAD_REQUEST* request);
ULONG D3D11Api_Texture2DReleaseAsync(ID3D11Texture2D* object, int async);
int D3D11Api_Texture2DReleaseAsyncRun(MAIN_THREAD_REQUEST* request);
ULONG D3D11Api_Texture3DReleaseAsync(ID3D11Texture3D* object, int async);
int D3D11Api_Texture3DReleaseAsyncRun(MAIN_THREAD_REQUEST* request);
ULONG D3D11Api_DepthStencilViewReleaseAsync(ID3D11DepthStencilView* object, int async);
int D3D11Api_DepthStencilViewReleaseAsyncRun(MAIN_THREAD_REQUEST* request);
ULONG D3D11Api_VertexShaderReleaseAsync(ID3D11VertexShader* object, int async);
int D3D11Api_VertexShaderReleaseAsyncRun(MAIN_THREAD_REQUEST* request);
ULONG D3D11Api_PixelShaderReleaseAsync(ID3D11PixelShader* object, int async);
int D3D11Api_PixelShaderReleaseAsyncRun(MAIN_THREAD_REQUEST* request);

}  // namespace MxLib
