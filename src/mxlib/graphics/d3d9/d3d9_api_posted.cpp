// The posted forms of the Direct3D 9 wrappers.
#include "mxlib/graphics/d3d9/d3d9_api_posted.h"

#include <initializer_list>

namespace MxLib {

namespace {

// The one Lock and Unlock pair serves both buffer kinds, told apart by the resource type.
HRESULT BufferLock(IDirect3DResource9* buffer, UINT offset, UINT size, void** data, DWORD flags) {
    // The index-buffer overload is taken only when the resource reports D3DRTYPE_INDEXBUFFER.
    // Every other type, vertex buffers included, falls through to the vertex-buffer overload. So
    // `buffer` must be one of those two kinds, and it must not be null, since GetType is called on
    // it first.
    if (buffer->GetType() == D3DRTYPE_INDEXBUFFER)
        return D3D9Api_IndexBufferLock(static_cast<IDirect3DIndexBuffer9*>(buffer), offset, size, data, flags);
    // The static_cast only picks the vertex-buffer overload of the shared wrapper name; the same
    // object is passed on.
    return D3D9Api_IndexBufferLock(static_cast<IDirect3DVertexBuffer9*>(buffer), offset, size, data, flags);
}
// Mirrors BufferLock: the same GetType test picks the Unlock overload, so a buffer unlocked here
// goes through the same overload that locked it.
HRESULT BufferUnlock(IDirect3DResource9* buffer) {
    if (buffer->GetType() == D3DRTYPE_INDEXBUFFER)
        return D3D9Api_IndexBufferUnlock(static_cast<IDirect3DIndexBuffer9*>(buffer));
    return D3D9Api_IndexBufferUnlock(static_cast<IDirect3DVertexBuffer9*>(buffer));
}

// Returns 0 on success and -1 on failure rather than an HRESULT. With no device in the record it
// fails at once without calling the wrapper, so the call hook sees nothing and `out` stays as the
// caller passed it.
int IndexBufferCreate(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** out) {
    if (!D3D9ApiGlobalsGet().device) return -1;
    // Every failing HRESULT collapses to -1, and the exact code is not kept.
    return SUCCEEDED(D3D9Api_CreateIndexBuffer(length, usage, format, pool, out)) ? 0 : -1;
}
// Same contract as IndexBufferCreate, for vertex buffers: 0 only when a device exists and creation
// succeeds, -1 otherwise.
int VertexBufferCreate(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out) {
    if (!D3D9ApiGlobalsGet().device) return -1;
    return SUCCEEDED(D3D9Api_CreateVertexBuffer(length, usage, fvf, pool, out)) ? 0 : -1;
}

}  // namespace

// Packs one call into a main-thread request. `run` is stored as the function, the arguments are
// copied in list order into parameters[0], [1] and onward, and the int from AsyncMainThreadRequest
// comes back unchanged; callers cast it to HRESULT or ULONG. Pointers travel as addresses only, so
// a Run function reads the caller's data through them at the time it runs.
int D3D9Api_MainThreadPost(MainThreadRequestFunction run, std::initializer_list<uintptr_t> arguments) {
    // Value-initialised, so slots past the last argument hold 0 and no field is left
    // indeterminate.
    MAIN_THREAD_REQUEST request{};
    request.function = run;
    int i = 0;
    // A value's position in the list is the slot index its Run function reads. For ColorFill,
    // surface goes to 0, rect to 1 and colour to 2. Reordering entries here without reordering the
    // reads there would hand wrong values to the call.
    for (uintptr_t argument : arguments) request.parameters[i++] = argument;
    return AsyncMainThreadRequest(&request);
}

// With async 0 the release runs on the calling thread, and the COM reference count left after it
// is returned. Otherwise the release is posted, and the value returned is the posting result cast
// to ULONG, not a reference count.
ULONG D3D9Api_ReleaseAsync(IUnknown* object, int async) {
    if (!async) return object->Release();
    // The object goes into slot 0 as its address, and ReleaseAsyncRun turns it back into
    // IUnknown*.
    return ULONG(D3D9Api_MainThreadPost(&D3D9Api_ReleaseAsyncRun, {reinterpret_cast<uintptr_t>(object)}));
}
// Run side of ReleaseAsync: reads slot 0 back as the object and returns the count from Release as
// an int.
int D3D9Api_ReleaseAsyncRun(MAIN_THREAD_REQUEST* request) {
    const auto object = reinterpret_cast<IUnknown*>(request->parameters[0]);
    return int(object->Release());
}

// Every *Async function below has this shape. Async 0 calls the wrapper directly and returns its
// result. Any other value posts the matching *AsyncRun with the arguments in a fixed slot order,
// and the posting result is cast to the return type.
HRESULT D3D9Api_ColorFillAsync(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour, int async) {
    if (!async) return D3D9Api_ColorFill(surface, rect, colour);
    // D3DCOLOR is a 32-bit DWORD, so widening it to uintptr_t here and narrowing it in the Run
    // function gives back the same value; for example 0xFF00FF00 stays 0xFF00FF00.
    return HRESULT(D3D9Api_MainThreadPost(
        &D3D9Api_ColorFillAsyncRun,
        {reinterpret_cast<uintptr_t>(surface), reinterpret_cast<uintptr_t>(rect), uintptr_t(colour)}));
}
// Reads the three slots in the order ColorFillAsync wrote them: surface, rect, colour.
int D3D9Api_ColorFillAsyncRun(MAIN_THREAD_REQUEST* request) {
    const auto surface = reinterpret_cast<IDirect3DSurface9*>(request->parameters[0]);
    const auto rect = reinterpret_cast<const RECT*>(request->parameters[1]);
    const auto colour = D3DCOLOR(request->parameters[2]);
    return int(D3D9Api_ColorFill(surface, rect, colour));
}

// No shared-handle argument is offered. Both paths pass nullptr for it, so the posted request
// needs only six slots.
HRESULT D3D9Api_CreateCubeTextureAsync(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                       IDirect3DCubeTexture9** out, int async) {
    if (!async) return D3D9Api_CreateCubeTexture(edge, levels, usage, format, pool, out, nullptr);
    return HRESULT(D3D9Api_MainThreadPost(&D3D9Api_CreateCubeTextureAsyncRun,
                                          {uintptr_t(edge), uintptr_t(levels), uintptr_t(usage), uintptr_t(format),
                                           uintptr_t(pool), reinterpret_cast<uintptr_t>(out)}));
}
// Enumerations such as D3DFORMAT and D3DPOOL were stored as their integer values and are cast back
// here. Slot 5 holds the address the created texture is written to.
int D3D9Api_CreateCubeTextureAsyncRun(MAIN_THREAD_REQUEST* request) {
    const auto edge = UINT(request->parameters[0]);
    const auto levels = UINT(request->parameters[1]);
    const auto usage = DWORD(request->parameters[2]);
    const auto format = D3DFORMAT(request->parameters[3]);
    const auto pool = D3DPOOL(request->parameters[4]);
    const auto out = reinterpret_cast<IDirect3DCubeTexture9**>(request->parameters[5]);
    return int(D3D9Api_CreateCubeTexture(edge, levels, usage, format, pool, out, nullptr));
}

// Seven slots are posted. `discard` goes in as its BOOL integer (TRUE 1, FALSE 0) and is recovered
// with BOOL() in the Run function.
HRESULT D3D9Api_CreateDepthStencilSurfaceAsync(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                               DWORD quality, BOOL discard, IDirect3DSurface9** out, int async) {
    if (!async)
        return D3D9Api_CreateDepthStencilSurface(width, height, format, samples, quality, discard, out, nullptr);
    return HRESULT(D3D9Api_MainThreadPost(&D3D9Api_CreateDepthStencilSurfaceAsyncRun,
                                          {uintptr_t(width), uintptr_t(height), uintptr_t(format), uintptr_t(samples),
                                           uintptr_t(quality), uintptr_t(discard), reinterpret_cast<uintptr_t>(out)}));
}
// Unpacks slots 0 to 6 in the order the posting function wrote them, and creates the surface with
// no shared handle.
int D3D9Api_CreateDepthStencilSurfaceAsyncRun(MAIN_THREAD_REQUEST* request) {
    const auto width = UINT(request->parameters[0]);
    const auto height = UINT(request->parameters[1]);
    const auto format = D3DFORMAT(request->parameters[2]);
    const auto samples = D3DMULTISAMPLE_TYPE(request->parameters[3]);
    const auto quality = DWORD(request->parameters[4]);
    const auto discard = BOOL(request->parameters[5]);
    const auto out = reinterpret_cast<IDirect3DSurface9**>(request->parameters[6]);
    return int(D3D9Api_CreateDepthStencilSurface(width, height, format, samples, quality, discard, out, nullptr));
}

// Follows the other creation forms with five slots, and the shared handle is fixed at nullptr.
HRESULT D3D9Api_CreateOffscreenPlainSurfaceAsync(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                 IDirect3DSurface9** out, int async) {
    if (!async) return D3D9Api_CreateOffscreenPlainSurface(width, height, format, pool, out, nullptr);
    return HRESULT(D3D9Api_MainThreadPost(
        &D3D9Api_CreateOffscreenPlainSurfaceAsyncRun,
        {uintptr_t(width), uintptr_t(height), uintptr_t(format), uintptr_t(pool), reinterpret_cast<uintptr_t>(out)}));
}
// Slot 4 carries the caller's out pointer, and the new surface is written through it when this
// function executes.
int D3D9Api_CreateOffscreenPlainSurfaceAsyncRun(MAIN_THREAD_REQUEST* request) {
    const auto width = UINT(request->parameters[0]);
    const auto height = UINT(request->parameters[1]);
    const auto format = D3DFORMAT(request->parameters[2]);
    const auto pool = D3DPOOL(request->parameters[3]);
    const auto out = reinterpret_cast<IDirect3DSurface9**>(request->parameters[4]);
    return int(D3D9Api_CreateOffscreenPlainSurface(width, height, format, pool, out, nullptr));
}

// Only the addresses of the shader code and of the out slot are posted. The byte code itself is
// not copied, so it is read from the caller's memory when the Run function executes.
HRESULT D3D9Api_CreatePixelShaderAsync(const DWORD* code, IDirect3DPixelShader9** out, int async) {
    if (!async) return D3D9Api_CreatePixelShader(code, out);
    return HRESULT(D3D9Api_MainThreadPost(&D3D9Api_CreatePixelShaderAsyncRun,
                                          {reinterpret_cast<uintptr_t>(code), reinterpret_cast<uintptr_t>(out)}));
}
int D3D9Api_CreatePixelShaderAsyncRun(MAIN_THREAD_REQUEST* request) {
    const auto code = reinterpret_cast<const DWORD*>(request->parameters[0]);
    const auto out = reinterpret_cast<IDirect3DPixelShader9**>(request->parameters[1]);
    return int(D3D9Api_CreatePixelShader(code, out));
}

// Laid out like the depth-stencil form, with `lockable` in slot 5 where that form keeps `discard`.
HRESULT D3D9Api_CreateRenderTargetAsync(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                        DWORD quality, BOOL lockable, IDirect3DSurface9** out, int async) {
    if (!async) return D3D9Api_CreateRenderTarget(width, height, format, samples, quality, lockable, out, nullptr);
    return HRESULT(D3D9Api_MainThreadPost(&D3D9Api_CreateRenderTargetAsyncRun,
                                          {uintptr_t(width), uintptr_t(height), uintptr_t(format), uintptr_t(samples),
                                           uintptr_t(quality), uintptr_t(lockable), reinterpret_cast<uintptr_t>(out)}));
}
int D3D9Api_CreateRenderTargetAsyncRun(MAIN_THREAD_REQUEST* request) {
    const auto width = UINT(request->parameters[0]);
    const auto height = UINT(request->parameters[1]);
    const auto format = D3DFORMAT(request->parameters[2]);
    const auto samples = D3DMULTISAMPLE_TYPE(request->parameters[3]);
    const auto quality = DWORD(request->parameters[4]);
    const auto lockable = BOOL(request->parameters[5]);
    const auto out = reinterpret_cast<IDirect3DSurface9**>(request->parameters[6]);
    return int(D3D9Api_CreateRenderTarget(width, height, format, samples, quality, lockable, out, nullptr));
}

// Seven slots in this order: width, height, levels, usage, format, pool, then the out pointer.
// D3D9Api_CreateTextureAsyncRun reads them by these indices.
HRESULT D3D9Api_CreateTextureAsync(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                   IDirect3DTexture9** out, int async) {
    if (!async) return D3D9Api_CreateTexture(width, height, levels, usage, format, pool, out, nullptr);
    return HRESULT(D3D9Api_MainThreadPost(&D3D9Api_CreateTextureAsyncRun,
                                          {uintptr_t(width), uintptr_t(height), uintptr_t(levels), uintptr_t(usage),
                                           uintptr_t(format), uintptr_t(pool), reinterpret_cast<uintptr_t>(out)}));
}
int D3D9Api_CreateTextureAsyncRun(MAIN_THREAD_REQUEST* request) {
    const auto width = UINT(request->parameters[0]);
    const auto height = UINT(request->parameters[1]);
    const auto levels = UINT(request->parameters[2]);
    const auto usage = DWORD(request->parameters[3]);
    const auto format = D3DFORMAT(request->parameters[4]);
    const auto pool = D3DPOOL(request->parameters[5]);
    const auto out = reinterpret_cast<IDirect3DTexture9**>(request->parameters[6]);
    return int(D3D9Api_CreateTexture(width, height, levels, usage, format, pool, out, nullptr));
}

// Mirrors CreatePixelShaderAsync for vertex shaders: `code` and `out` travel as addresses.
HRESULT D3D9Api_CreateVertexShaderAsync(const DWORD* code, IDirect3DVertexShader9** out, int async) {
    if (!async) return D3D9Api_CreateVertexShader(code, out);
    return HRESULT(D3D9Api_MainThreadPost(&D3D9Api_CreateVertexShaderAsyncRun,
                                          {reinterpret_cast<uintptr_t>(code), reinterpret_cast<uintptr_t>(out)}));
}
int D3D9Api_CreateVertexShaderAsyncRun(MAIN_THREAD_REQUEST* request) {
    const auto code = reinterpret_cast<const DWORD*>(request->parameters[0]);
    const auto out = reinterpret_cast<IDirect3DVertexShader9**>(request->parameters[1]);
    return int(D3D9Api_CreateVertexShader(code, out));
}

// A null sourceRect or destPoint posts as 0 and comes back as a null pointer in the Run function,
// so the Direct3D call sees the same null on both paths.
HRESULT D3D9Api_UpdateSurfaceAsync(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                   const POINT* destPoint, int async) {
    if (!async) return D3D9Api_UpdateSurface(source, sourceRect, dest, destPoint);
    return HRESULT(D3D9Api_MainThreadPost(&D3D9Api_UpdateSurfaceAsyncRun,
                                          {reinterpret_cast<uintptr_t>(source), reinterpret_cast<uintptr_t>(sourceRect),
                                           reinterpret_cast<uintptr_t>(dest), reinterpret_cast<uintptr_t>(destPoint)}));
}
int D3D9Api_UpdateSurfaceAsyncRun(MAIN_THREAD_REQUEST* request) {
    const auto source = reinterpret_cast<IDirect3DSurface9*>(request->parameters[0]);
    const auto sourceRect = reinterpret_cast<const RECT*>(request->parameters[1]);
    const auto dest = reinterpret_cast<IDirect3DSurface9*>(request->parameters[2]);
    const auto destPoint = reinterpret_cast<const POINT*>(request->parameters[3]);
    return int(D3D9Api_UpdateSurface(source, sourceRect, dest, destPoint));
}

HRESULT D3D9Api_UpdateTextureAsync(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest, int async) {
    if (!async) return D3D9Api_UpdateTexture(source, dest);
    return HRESULT(D3D9Api_MainThreadPost(&D3D9Api_UpdateTextureAsyncRun,
                                          {reinterpret_cast<uintptr_t>(source), reinterpret_cast<uintptr_t>(dest)}));
}
int D3D9Api_UpdateTextureAsyncRun(MAIN_THREAD_REQUEST* request) {
    const auto source = reinterpret_cast<IDirect3DBaseTexture9*>(request->parameters[0]);
    const auto dest = reinterpret_cast<IDirect3DBaseTexture9*>(request->parameters[1]);
    return int(D3D9Api_UpdateTexture(source, dest));
}

// On the posted path, `locked` is an address the Run function fills with the pitch and bits
// pointer. The filled D3DLOCKED_RECT is there once the request has run.
HRESULT D3D9Api_SurfaceLockRectAsync(IDirect3DSurface9* surface, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags,
                                     int async) {
    if (!async) return D3D9Api_SurfaceLockRect(surface, locked, rect, flags);
    return HRESULT(D3D9Api_MainThreadPost(&D3D9Api_SurfaceLockRectAsyncRun,
                                          {reinterpret_cast<uintptr_t>(surface), reinterpret_cast<uintptr_t>(locked),
                                           reinterpret_cast<uintptr_t>(rect), uintptr_t(flags)}));
}
int D3D9Api_SurfaceLockRectAsyncRun(MAIN_THREAD_REQUEST* request) {
    const auto surface = reinterpret_cast<IDirect3DSurface9*>(request->parameters[0]);
    const auto locked = reinterpret_cast<D3DLOCKED_RECT*>(request->parameters[1]);
    const auto rect = reinterpret_cast<const RECT*>(request->parameters[2]);
    const auto flags = DWORD(request->parameters[3]);
    return int(D3D9Api_SurfaceLockRect(surface, locked, rect, flags));
}

// Pairs with SurfaceLockRectAsync. Passing the same async value to both keeps lock and unlock on
// the same path.
HRESULT D3D9Api_SurfaceUnlockRectAsync(IDirect3DSurface9* surface, int async) {
    if (!async) return D3D9Api_SurfaceUnlockRect(surface);
    return HRESULT(D3D9Api_MainThreadPost(&D3D9Api_SurfaceUnlockRectAsyncRun, {reinterpret_cast<uintptr_t>(surface)}));
}
int D3D9Api_SurfaceUnlockRectAsyncRun(MAIN_THREAD_REQUEST* request) {
    const auto surface = reinterpret_cast<IDirect3DSurface9*>(request->parameters[0]);
    return int(D3D9Api_SurfaceUnlockRect(surface));
}

// The level's surface is written through `out`. With async 0 it is there on return; otherwise it
// is there once the posted request has run.
HRESULT D3D9Api_TextureGetSurfaceLevelAsync(IDirect3DTexture9* texture, UINT level, IDirect3DSurface9** out,
                                            int async) {
    if (!async) return D3D9Api_TextureGetSurfaceLevel(texture, level, out);
    return HRESULT(D3D9Api_MainThreadPost(
        &D3D9Api_TextureGetSurfaceLevelAsyncRun,
        {reinterpret_cast<uintptr_t>(texture), uintptr_t(level), reinterpret_cast<uintptr_t>(out)}));
}
int D3D9Api_TextureGetSurfaceLevelAsyncRun(MAIN_THREAD_REQUEST* request) {
    const auto texture = reinterpret_cast<IDirect3DTexture9*>(request->parameters[0]);
    const auto level = UINT(request->parameters[1]);
    const auto out = reinterpret_cast<IDirect3DSurface9**>(request->parameters[2]);
    return int(D3D9Api_TextureGetSurfaceLevel(texture, level, out));
}

// Unlike the forms above, this calls the texture's own LockRect rather than a D3D9Api wrapper, so
// the call hook is not consulted on either path.
HRESULT D3D9Api_TextureLockRectAsync(IDirect3DTexture9* texture, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                                     DWORD flags, int async) {
    if (!async) return texture->LockRect(level, locked, rect, flags);
    return HRESULT(D3D9Api_MainThreadPost(
        &D3D9Api_TextureLockRectAsyncRun,
        {reinterpret_cast<uintptr_t>(texture), uintptr_t(level), reinterpret_cast<uintptr_t>(locked),
         reinterpret_cast<uintptr_t>(rect), uintptr_t(flags)}));
}
// Unpacks five slots. `rect` may be null, which asks Direct3D to lock the whole level.
int D3D9Api_TextureLockRectAsyncRun(MAIN_THREAD_REQUEST* request) {
    const auto texture = reinterpret_cast<IDirect3DTexture9*>(request->parameters[0]);
    const auto level = UINT(request->parameters[1]);
    const auto locked = reinterpret_cast<D3DLOCKED_RECT*>(request->parameters[2]);
    const auto rect = reinterpret_cast<const RECT*>(request->parameters[3]);
    const auto flags = DWORD(request->parameters[4]);
    return int(texture->LockRect(level, locked, rect, flags));
}

// Calls the method directly, as TextureLockRectAsync does. `level` must be the one that was
// locked.
HRESULT D3D9Api_TextureUnlockRectAsync(IDirect3DTexture9* texture, UINT level, int async) {
    if (!async) return texture->UnlockRect(level);
    return HRESULT(D3D9Api_MainThreadPost(&D3D9Api_TextureUnlockRectAsyncRun,
                                          {reinterpret_cast<uintptr_t>(texture), uintptr_t(level)}));
}
int D3D9Api_TextureUnlockRectAsyncRun(MAIN_THREAD_REQUEST* request) {
    const auto texture = reinterpret_cast<IDirect3DTexture9*>(request->parameters[0]);
    const auto level = UINT(request->parameters[1]);
    return int(texture->UnlockRect(level));
}

// The cube face is an enumeration posted as its integer value in slot 1, between the texture and
// the level.
HRESULT D3D9Api_CubeTextureGetCubeMapSurfaceAsync(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                                  IDirect3DSurface9** out, int async) {
    if (!async) return texture->GetCubeMapSurface(face, level, out);
    return HRESULT(D3D9Api_MainThreadPost(
        &D3D9Api_CubeTextureGetCubeMapSurfaceAsyncRun,
        {reinterpret_cast<uintptr_t>(texture), uintptr_t(face), uintptr_t(level), reinterpret_cast<uintptr_t>(out)}));
}
int D3D9Api_CubeTextureGetCubeMapSurfaceAsyncRun(MAIN_THREAD_REQUEST* request) {
    const auto texture = reinterpret_cast<IDirect3DCubeTexture9*>(request->parameters[0]);
    const auto face = D3DCUBEMAP_FACES(request->parameters[1]);
    const auto level = UINT(request->parameters[2]);
    const auto out = reinterpret_cast<IDirect3DSurface9**>(request->parameters[3]);
    return int(texture->GetCubeMapSurface(face, level, out));
}

// Six slots, with face and level after the texture. The locked rectangle is written through
// `locked`.
HRESULT D3D9Api_CubeTextureLockRectAsync(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                         D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags, int async) {
    if (!async) return texture->LockRect(face, level, locked, rect, flags);
    return HRESULT(D3D9Api_MainThreadPost(
        &D3D9Api_CubeTextureLockRectAsyncRun,
        {reinterpret_cast<uintptr_t>(texture), uintptr_t(face), uintptr_t(level), reinterpret_cast<uintptr_t>(locked),
         reinterpret_cast<uintptr_t>(rect), uintptr_t(flags)}));
}
int D3D9Api_CubeTextureLockRectAsyncRun(MAIN_THREAD_REQUEST* request) {
    const auto texture = reinterpret_cast<IDirect3DCubeTexture9*>(request->parameters[0]);
    const auto face = D3DCUBEMAP_FACES(request->parameters[1]);
    const auto level = UINT(request->parameters[2]);
    const auto locked = reinterpret_cast<D3DLOCKED_RECT*>(request->parameters[3]);
    const auto rect = reinterpret_cast<const RECT*>(request->parameters[4]);
    const auto flags = DWORD(request->parameters[5]);
    return int(texture->LockRect(face, level, locked, rect, flags));
}

// Calls the method directly, like the cube lock it pairs with. Face and level must match that
// lock.
HRESULT D3D9Api_CubeTextureUnlockRectAsync(IDirect3DCubeTexture9* texture, D3DCUBEMAP_FACES face, UINT level,
                                           int async) {
    if (!async) return texture->UnlockRect(face, level);
    return HRESULT(D3D9Api_MainThreadPost(&D3D9Api_CubeTextureUnlockRectAsyncRun,
                                          {reinterpret_cast<uintptr_t>(texture), uintptr_t(face), uintptr_t(level)}));
}
int D3D9Api_CubeTextureUnlockRectAsyncRun(MAIN_THREAD_REQUEST* request) {
    const auto texture = reinterpret_cast<IDirect3DCubeTexture9*>(request->parameters[0]);
    const auto face = D3DCUBEMAP_FACES(request->parameters[1]);
    const auto level = UINT(request->parameters[2]);
    return int(texture->UnlockRect(face, level));
}

// Returns an int, not an HRESULT. On the direct path it is the 0 or -1 of IndexBufferCreate; on
// the posted path it is the result of AsyncMainThreadRequest.
int D3D9Api_CreateIndexBufferAsync(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                   IDirect3DIndexBuffer9** out, int async) {
    if (!async) return IndexBufferCreate(length, usage, format, pool, out);
    return D3D9Api_MainThreadPost(
        &D3D9Api_CreateIndexBufferAsyncRun,
        {uintptr_t(length), uintptr_t(usage), uintptr_t(format), uintptr_t(pool), reinterpret_cast<uintptr_t>(out)});
}
// The device check in IndexBufferCreate runs here, when the request executes, not when it was
// posted.
int D3D9Api_CreateIndexBufferAsyncRun(MAIN_THREAD_REQUEST* request) {
    // `p` is a short alias for the parameter slots. Its indices follow the order written by
    // CreateIndexBufferAsync.
    const uintptr_t* p = request->parameters;
    return IndexBufferCreate(UINT(p[0]), DWORD(p[1]), D3DFORMAT(p[2]), D3DPOOL(p[3]),
                             reinterpret_cast<IDirect3DIndexBuffer9**>(p[4]));
}
// Same layout as the index-buffer form, with the FVF code in slot 2 where that form keeps the
// index format.
int D3D9Api_CreateVertexBufferAsync(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out,
                                    int async) {
    if (!async) return VertexBufferCreate(length, usage, fvf, pool, out);
    return D3D9Api_MainThreadPost(
        &D3D9Api_CreateVertexBufferAsyncRun,
        {uintptr_t(length), uintptr_t(usage), uintptr_t(fvf), uintptr_t(pool), reinterpret_cast<uintptr_t>(out)});
}
int D3D9Api_CreateVertexBufferAsyncRun(MAIN_THREAD_REQUEST* request) {
    const uintptr_t* p = request->parameters;
    return VertexBufferCreate(UINT(p[0]), DWORD(p[1]), DWORD(p[2]), D3DPOOL(p[3]),
                              reinterpret_cast<IDirect3DVertexBuffer9**>(p[4]));
}
// Takes the buffer as IDirect3DResource9 so one posted pair handles both buffer kinds. Whether it
// is an index or a vertex buffer is decided by GetType inside BufferLock, on whichever thread runs
// it.
HRESULT D3D9Api_IndexBufferLockAsync(IDirect3DResource9* buffer, UINT offset, UINT size, void** data, DWORD flags,
                                     int async) {
    if (!async) return BufferLock(buffer, offset, size, data, flags);
    return HRESULT(D3D9Api_MainThreadPost(&D3D9Api_IndexBufferLockAsyncRun,
                                          {reinterpret_cast<uintptr_t>(buffer), uintptr_t(offset), uintptr_t(size),
                                           reinterpret_cast<uintptr_t>(data), uintptr_t(flags)}));
}
// Casts slot 0 back to IDirect3DResource9*, the same static type that was posted. This keeps
// BufferLock's GetType dispatch valid.
int D3D9Api_IndexBufferLockAsyncRun(MAIN_THREAD_REQUEST* request) {
    const uintptr_t* p = request->parameters;
    return int(BufferLock(reinterpret_cast<IDirect3DResource9*>(p[0]), UINT(p[1]), UINT(p[2]),
                          reinterpret_cast<void**>(p[3]), DWORD(p[4])));
}
// Takes either buffer kind, as the lock form does. The lock and unlock of one buffer end up in
// matching overloads through the same GetType test.
HRESULT D3D9Api_IndexBufferUnlockAsync(IDirect3DResource9* buffer, int async) {
    if (!async) return BufferUnlock(buffer);
    return HRESULT(D3D9Api_MainThreadPost(&D3D9Api_IndexBufferUnlockAsyncRun, {reinterpret_cast<uintptr_t>(buffer)}));
}
int D3D9Api_IndexBufferUnlockAsyncRun(MAIN_THREAD_REQUEST* request) {
    return int(BufferUnlock(reinterpret_cast<IDirect3DResource9*>(request->parameters[0])));
}

// `samples` and `quality` are posted as addresses, and the fitted values come back through them.
// On the posted path the int returned is the posting result, not the fit result.
int D3D9Api_MultisampleFitAsync(D3DFORMAT format, int* samples, int* quality, int strict, int async) {
    if (!async) return D3D9Api_MultisampleFit(format, samples, quality, strict);
    return D3D9Api_MainThreadPost(&D3D9Api_MultisampleFitAsyncRun,
                                  {uintptr_t(format), reinterpret_cast<uintptr_t>(samples),
                                   reinterpret_cast<uintptr_t>(quality), uintptr_t(strict)});
}
// Slots 0 to 3 hold format, samples, quality and strict, matching MultisampleFitAsync. The fit's
// int result is returned unchanged.
int D3D9Api_MultisampleFitAsyncRun(MAIN_THREAD_REQUEST* request) {
    const uintptr_t* p = request->parameters;
    return D3D9Api_MultisampleFit(D3DFORMAT(p[0]), reinterpret_cast<int*>(p[1]), reinterpret_cast<int*>(p[2]),
                                  int(p[3]));
}

}  // namespace MxLib
