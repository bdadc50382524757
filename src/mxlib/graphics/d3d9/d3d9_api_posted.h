/*
 * Declares a posted form of each Direct3D 9 call a loader thread may need: creating textures,
 * surfaces, shaders and buffers, locking and unlocking them, filling, copying and releasing them,
 * and fitting a multisample setting. Each `...Async` function takes the device call's own
 * arguments plus `async`, and is paired with a `...AsyncRun` function that takes the posted
 * MAIN_THREAD_REQUEST and returns int for the main thread to run. Results return through the int
 * of D3D9Api_MainThreadPost, which is wide enough for an HRESULT or a ULONG, both 32 bits on
 * Windows. Because the poster waits, out-parameters on the loader's stack stay live until the main
 * thread has written them.
 */
#pragma once
// The posted forms of the Direct3D 9 wrappers: with the async flag (the caller runs on a loader
// thread) the call is handed to the main thread, which runs it in its message pump, and the
// result comes back; without it the call is made at once.
#include <initializer_list>

#include "mxlib/core/async_load.h"
#include "mxlib/graphics/d3d9/d3d9_api.h"

namespace MxLib {

// Hands `run` with the arguments (one word each) to the main thread and waits for its result.
int D3D9Api_MainThreadPost(MainThreadRequestFunction run, std::initializer_list<uintptr_t> arguments);
// The reference count comes back as a ULONG; when posted, it passes through the int result of
// D3D9Api_MainThreadPost, so counts past INT_MAX would not come back unchanged.
ULONG D3D9Api_ReleaseAsync(IUnknown* object, int async);
int D3D9Api_ReleaseAsyncRun(MAIN_THREAD_REQUEST* request);
// `rect` may be null, and its pointer is sent as a single word, so the rectangle it points to must
// stay unchanged until the call returns.
HRESULT D3D9Api_ColorFillAsync(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour, int async);
int D3D9Api_ColorFillAsyncRun(MAIN_THREAD_REQUEST* request);
// Each creation call writes the new object through `out`; with `async` set, that write happens on
// the main thread before the waiting caller resumes, so `out` may point at a local variable.
HRESULT D3D9Api_CreateCubeTextureAsync(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                       IDirect3DCubeTexture9** out, int async);
int D3D9Api_CreateCubeTextureAsyncRun(MAIN_THREAD_REQUEST* request);
HRESULT D3D9Api_CreateDepthStencilSurfaceAsync(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                               DWORD quality, BOOL discard, IDirect3DSurface9** out, int async);
int D3D9Api_CreateDepthStencilSurfaceAsyncRun(MAIN_THREAD_REQUEST* request);
HRESULT D3D9Api_CreateOffscreenPlainSurfaceAsync(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                 IDirect3DSurface9** out, int async);
int D3D9Api_CreateOffscreenPlainSurfaceAsyncRun(MAIN_THREAD_REQUEST* request);
// Only the token stream's address is passed, with no length, so when posted the main thread reads
// `code` straight from the caller's memory while the caller waits.
HRESULT D3D9Api_CreatePixelShaderAsync(const DWORD* code, IDirect3DPixelShader9** out, int async);
int D3D9Api_CreatePixelShaderAsyncRun(MAIN_THREAD_REQUEST* request);
HRESULT D3D9Api_CreateRenderTargetAsync(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                        DWORD quality, BOOL lockable, IDirect3DSurface9** out, int async);
int D3D9Api_CreateRenderTargetAsyncRun(MAIN_THREAD_REQUEST* request);
HRESULT D3D9Api_CreateTextureAsync(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                   IDirect3DTexture9** out, int async);
int D3D9Api_CreateTextureAsyncRun(MAIN_THREAD_REQUEST* request);
HRESULT D3D9Api_CreateVertexShaderAsync(const DWORD* code, IDirect3DVertexShader9** out, int async);
int D3D9Api_CreateVertexShaderAsyncRun(MAIN_THREAD_REQUEST* request);
// The optional source rectangle and destination point travel as pointers, one word each, so the
// caller's RECT and POINT must outlive the call, which they do because the poster waits.
HRESULT D3D9Api_UpdateSurfaceAsync(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                   const POINT* destPoint, int async);
int D3D9Api_UpdateSurfaceAsyncRun(MAIN_THREAD_REQUEST* request);
HRESULT D3D9Api_UpdateTextureAsync(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest, int async);
int D3D9Api_UpdateTextureAsyncRun(MAIN_THREAD_REQUEST* request);
// The locked pitch and bits pointer are written into `locked`; the caller then fills the memory
// itself, and the matching unlock has its own posted form, so a loader can lock, fill and unlock
// without touching the device.
HRESULT D3D9Api_SurfaceLockRectAsync(IDirect3DSurface9* surface, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags,
                                     int async);
int D3D9Api_SurfaceLockRectAsyncRun(MAIN_THREAD_REQUEST* request);
HRESULT D3D9Api_SurfaceUnlockRectAsync(IDirect3DSurface9* surface, int async);
int D3D9Api_SurfaceUnlockRectAsyncRun(MAIN_THREAD_REQUEST* request);
HRESULT D3D9Api_TextureGetSurfaceLevelAsync(IDirect3DTexture9* texture, UINT level, IDirect3DSurface9** out, int async);
int D3D9Api_TextureGetSurfaceLevelAsyncRun(MAIN_THREAD_REQUEST* request);
// Locking a texture level returns its bits through `locked` in the same way as a surface lock;
// `level` picks the mip level and must also be passed to the unlock.
HRESULT D3D9Api_TextureLockRectAsync(IDirect3DTexture9* texture, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                                     DWORD flags, int async);
int D3D9Api_TextureLockRectAsyncRun(MAIN_THREAD_REQUEST* request);
HRESULT D3D9Api_TextureUnlockRectAsync(IDirect3DTexture9* texture, UINT level, int async);
int D3D9Api_TextureUnlockRectAsyncRun(MAIN_THREAD_REQUEST* request);
HRESULT D3D9Api_CubeTextureGetCubeMapSurfaceAsync(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                                  IDirect3DSurface9** out, int async);
int D3D9Api_CubeTextureGetCubeMapSurfaceAsyncRun(MAIN_THREAD_REQUEST* request);
// A cube face is picked by `face` and `level` together, and the same pair must reach
// CubeTextureUnlockRectAsync.
HRESULT D3D9Api_CubeTextureLockRectAsync(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                         D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags, int async);
int D3D9Api_CubeTextureLockRectAsyncRun(MAIN_THREAD_REQUEST* request);
HRESULT D3D9Api_CubeTextureUnlockRectAsync(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                           int async);
int D3D9Api_CubeTextureUnlockRectAsyncRun(MAIN_THREAD_REQUEST* request);
// Buffers: -1 without a device or when the creation failed, else 0.
int D3D9Api_CreateIndexBufferAsync(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                   IDirect3DIndexBuffer9** out, int async);
int D3D9Api_CreateIndexBufferAsyncRun(MAIN_THREAD_REQUEST* request);
int D3D9Api_CreateVertexBufferAsync(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out,
                                    int async);
int D3D9Api_CreateVertexBufferAsyncRun(MAIN_THREAD_REQUEST* request);
// The mapped address comes back through `data`; when posted, it is written on the main thread
// before the caller resumes, and it stays usable until IndexBufferUnlockAsync is called.
HRESULT D3D9Api_IndexBufferLockAsync(IDirect3DResource9* buffer, UINT offset, UINT size, void** data, DWORD flags,
                                     int async);
int D3D9Api_IndexBufferLockAsyncRun(MAIN_THREAD_REQUEST* request);
HRESULT D3D9Api_IndexBufferUnlockAsync(IDirect3DResource9* buffer, int async);
int D3D9Api_IndexBufferUnlockAsyncRun(MAIN_THREAD_REQUEST* request);
// D3D9Api_MultisampleFit, on the main thread when `async` (a loader thread asks).
int D3D9Api_MultisampleFitAsync(D3DFORMAT format, int* samples, int* quality, int strict, int async);
int D3D9Api_MultisampleFitAsyncRun(MAIN_THREAD_REQUEST* request);

}  // namespace MxLib
