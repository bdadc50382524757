// The posted forms of the Direct3D 11 wrappers.
#include "mxlib/graphics/d3d11/d3d11_api_posted.h"

#include <initializer_list>

namespace MxLib {

namespace {

// Hands the call to the main thread and waits for its result.
int Post(MainThreadRequestFunction run, std::initializer_list<uintptr_t> arguments) {
    // The request is value-initialised, so any parameter slot a call leaves unfilled reads as
    // zero. It lives in Post's stack frame, so the address handed on is only valid while Post is
    // running.
    MAIN_THREAD_REQUEST request{};
    request.function = run;
    int i = 0;
    // Values go into parameters in list order, starting at slot 0, so each Run function must read
    // the same indices its Async function writes. The longest list here, for UpdateSubresource,
    // fills slots 0 to 5, so parameters needs room for at least six. Pointers and integers share
    // the one uintptr_t slot type.
    for (uintptr_t argument : arguments) request.parameters[i++] = argument;
    // The int from AsyncMainThreadRequest is returned unchanged. The callers turn it back into
    // HRESULT, ULONG or int, or drop it for the wrappers that return nothing.
    return AsyncMainThreadRequest(&request);
}

}  // namespace

void D3D11Api_ClearDepthStencilViewAsync(ID3D11DepthStencilView* view, UINT flags, const FLOAT* depth, UINT8 stencil,
                                         int async) {
    // Zero runs the call on the current thread with no request built; any non-zero value posts it.
    if (!async) {
        D3D11Api_ClearDepthStencilView(view, flags, *depth, stencil);
        return;
    }
    // Only the depth's address is posted, so the FLOAT it points to must still hold the wanted
    // value when the Run function dereferences it on the main thread. The stencil widens from
    // UINT8 unchanged, so 200 goes in as 200.
    Post(&D3D11Api_ClearDepthStencilViewAsyncRun,
         {reinterpret_cast<uintptr_t>(view), uintptr_t(flags), reinterpret_cast<uintptr_t>(depth), uintptr_t(stencil)});
}

// Reads view, flags, depth pointer and stencil, in the order they were packed. The UINT8 cast on
// slot 3 keeps the low eight bits, which restores the stencil exactly because only eight were
// stored.
int D3D11Api_ClearDepthStencilViewAsyncRun(MAIN_THREAD_REQUEST* request) {
    D3D11Api_ClearDepthStencilView(
        reinterpret_cast<ID3D11DepthStencilView*>(request->parameters[0]), UINT(request->parameters[1]),
        *reinterpret_cast<const FLOAT*>(request->parameters[2]), UINT8(request->parameters[3]));
    // The clear yields no value, so 0 is what Post returns, and the posting function discards it.
    return 0;
}

// The colour stays an address on both paths, because the plain wrapper takes the pointer too, so
// nothing is dereferenced here.
void D3D11Api_ClearRenderTargetViewAsync(ID3D11RenderTargetView* view, const FLOAT* colour, int async) {
    if (!async) {
        D3D11Api_ClearRenderTargetView(view, colour);
        return;
    }
    // The colour array is read only when the main thread runs the request, so it must stay
    // readable until then.
    Post(&D3D11Api_ClearRenderTargetViewAsyncRun,
         {reinterpret_cast<uintptr_t>(view), reinterpret_cast<uintptr_t>(colour)});
}

// Slot 1 goes straight to the plain wrapper as the colour pointer, with no copy of the array.
int D3D11Api_ClearRenderTargetViewAsyncRun(MAIN_THREAD_REQUEST* request) {
    D3D11Api_ClearRenderTargetView(reinterpret_cast<ID3D11RenderTargetView*>(request->parameters[0]),
                                   reinterpret_cast<const FLOAT*>(request->parameters[1]));
    return 0;
}

// mapped is an output. On the posted path the main thread writes through the caller's pointer, and
// the caller sees the filled structure once Post has returned.
HRESULT D3D11Api_MapAsync(ID3D11Resource* resource, UINT sub, D3D11_MAP type, UINT flags,
                          D3D11_MAPPED_SUBRESOURCE* mapped, int async) {
    if (!async) {
        return D3D11Api_Map(resource, sub, type, flags, mapped);
    }
    // The HRESULT makes a round trip through int. HRESULT is a 32-bit signed LONG and int is 32
    // bits on Windows, so a negative failure code comes back with the same bits.
    return HRESULT(Post(&D3D11Api_MapAsyncRun, {reinterpret_cast<uintptr_t>(resource), uintptr_t(sub), uintptr_t(type),
                                                uintptr_t(flags), reinterpret_cast<uintptr_t>(mapped)}));
}

// Slot 2 holds the D3D11_MAP enumerator as an integer and slot 4 holds the output pointer. The
// wrapper's HRESULT becomes this function's int result.
int D3D11Api_MapAsyncRun(MAIN_THREAD_REQUEST* request) {
    return int(D3D11Api_Map(reinterpret_cast<ID3D11Resource*>(request->parameters[0]), UINT(request->parameters[1]),
                            D3D11_MAP(request->parameters[2]), UINT(request->parameters[3]),
                            reinterpret_cast<D3D11_MAPPED_SUBRESOURCE*>(request->parameters[4])));
}

void D3D11Api_UnmapAsync(ID3D11Resource* resource, UINT sub, int async) {
    if (!async) {
        D3D11Api_Unmap(resource, sub);
        return;
    }
    // A UINT widens to uintptr_t without change here, and UINT() narrows it back on the main
    // thread.
    Post(&D3D11Api_UnmapAsyncRun, {reinterpret_cast<uintptr_t>(resource), uintptr_t(sub)});
}

int D3D11Api_UnmapAsyncRun(MAIN_THREAD_REQUEST* request) {
    D3D11Api_Unmap(reinterpret_cast<ID3D11Resource*>(request->parameters[0]), UINT(request->parameters[1]));
    return 0;
}

// box and data travel as addresses, so the source bytes must stay unchanged until the main thread
// has run the update. A pointer cast to uintptr_t and back yields the original pointer, so a null
// box arrives as null.
void D3D11Api_UpdateSubresourceAsync(ID3D11Resource* dest, UINT sub, const D3D11_BOX* box, const void* data,
                                     UINT rowPitch, UINT depthPitch, int async) {
    if (!async) {
        D3D11Api_UpdateSubresource(dest, sub, box, data, rowPitch, depthPitch);
        return;
    }
    Post(&D3D11Api_UpdateSubresourceAsyncRun,
         {reinterpret_cast<uintptr_t>(dest), uintptr_t(sub), reinterpret_cast<uintptr_t>(box),
          reinterpret_cast<uintptr_t>(data), uintptr_t(rowPitch), uintptr_t(depthPitch)});
}

// Slots 4 and 5 are the row pitch and the depth pitch. Both are UINT, so swapping their order here
// or in the Async function would silently pass one as the other.
int D3D11Api_UpdateSubresourceAsyncRun(MAIN_THREAD_REQUEST* request) {
    D3D11Api_UpdateSubresource(reinterpret_cast<ID3D11Resource*>(request->parameters[0]), UINT(request->parameters[1]),
                               reinterpret_cast<const D3D11_BOX*>(request->parameters[2]),
                               reinterpret_cast<const void*>(request->parameters[3]), UINT(request->parameters[4]),
                               UINT(request->parameters[5]));
    return 0;
}

// On the posted path desc and data are read, and out is written, by the main thread, so all three
// pointers must stay valid until the request has run.
HRESULT D3D11Api_CreateBufferAsync(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                   ID3D11Buffer** out, int async) {
    if (!async) {
        return D3D11Api_CreateBuffer(desc, data, out);
    }
    return HRESULT(
        Post(&D3D11Api_CreateBufferAsyncRun,
             {reinterpret_cast<uintptr_t>(desc), reinterpret_cast<uintptr_t>(data), reinterpret_cast<uintptr_t>(out)}));
}

// Returns the wrapper's HRESULT cast to int; D3D11Api_CreateBufferAsync casts it back to HRESULT.
int D3D11Api_CreateBufferAsyncRun(MAIN_THREAD_REQUEST* request) {
    return int(D3D11Api_CreateBuffer(reinterpret_cast<const D3D11_BUFFER_DESC*>(request->parameters[0]),
                                     reinterpret_cast<const D3D11_SUBRESOURCE_DATA*>(request->parameters[1]),
                                     reinterpret_cast<ID3D11Buffer**>(request->parameters[2])));
}

// Uses the buffer's three-slot layout of description, initial data and output pointer; the new
// texture reaches the caller through out.
HRESULT D3D11Api_CreateTexture2DAsync(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                      ID3D11Texture2D** out, int async) {
    if (!async) {
        return D3D11Api_CreateTexture2D(desc, data, out);
    }
    return HRESULT(
        Post(&D3D11Api_CreateTexture2DAsyncRun,
             {reinterpret_cast<uintptr_t>(desc), reinterpret_cast<uintptr_t>(data), reinterpret_cast<uintptr_t>(out)}));
}

int D3D11Api_CreateTexture2DAsyncRun(MAIN_THREAD_REQUEST* request) {
    return int(D3D11Api_CreateTexture2D(reinterpret_cast<const D3D11_TEXTURE2D_DESC*>(request->parameters[0]),
                                        reinterpret_cast<const D3D11_SUBRESOURCE_DATA*>(request->parameters[1]),
                                        reinterpret_cast<ID3D11Texture2D**>(request->parameters[2])));
}

// Same layout and HRESULT round trip as the 2D texture, with the 3D description type.
HRESULT D3D11Api_CreateTexture3DAsync(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                      ID3D11Texture3D** out, int async) {
    if (!async) {
        return D3D11Api_CreateTexture3D(desc, data, out);
    }
    return HRESULT(
        Post(&D3D11Api_CreateTexture3DAsyncRun,
             {reinterpret_cast<uintptr_t>(desc), reinterpret_cast<uintptr_t>(data), reinterpret_cast<uintptr_t>(out)}));
}

int D3D11Api_CreateTexture3DAsyncRun(MAIN_THREAD_REQUEST* request) {
    return int(D3D11Api_CreateTexture3D(reinterpret_cast<const D3D11_TEXTURE3D_DESC*>(request->parameters[0]),
                                        reinterpret_cast<const D3D11_SUBRESOURCE_DATA*>(request->parameters[1]),
                                        reinterpret_cast<ID3D11Texture3D**>(request->parameters[2])));
}

// desc is passed as an address like the others, so a null desc goes through unchanged and the
// plain wrapper sees it as null.
HRESULT D3D11Api_CreateShaderResourceViewAsync(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                               ID3D11ShaderResourceView** out, int async) {
    if (!async) {
        return D3D11Api_CreateShaderResourceView(resource, desc, out);
    }
    return HRESULT(Post(
        &D3D11Api_CreateShaderResourceViewAsyncRun,
        {reinterpret_cast<uintptr_t>(resource), reinterpret_cast<uintptr_t>(desc), reinterpret_cast<uintptr_t>(out)}));
}

int D3D11Api_CreateShaderResourceViewAsyncRun(MAIN_THREAD_REQUEST* request) {
    return int(D3D11Api_CreateShaderResourceView(
        reinterpret_cast<ID3D11Resource*>(request->parameters[0]),
        reinterpret_cast<const D3D11_SHADER_RESOURCE_VIEW_DESC*>(request->parameters[1]),
        reinterpret_cast<ID3D11ShaderResourceView**>(request->parameters[2])));
}

HRESULT D3D11Api_CreateRenderTargetViewAsync(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                             ID3D11RenderTargetView** out, int async) {
    if (!async) {
        return D3D11Api_CreateRenderTargetView(resource, desc, out);
    }
    return HRESULT(Post(
        &D3D11Api_CreateRenderTargetViewAsyncRun,
        {reinterpret_cast<uintptr_t>(resource), reinterpret_cast<uintptr_t>(desc), reinterpret_cast<uintptr_t>(out)}));
}

int D3D11Api_CreateRenderTargetViewAsyncRun(MAIN_THREAD_REQUEST* request) {
    return int(
        D3D11Api_CreateRenderTargetView(reinterpret_cast<ID3D11Resource*>(request->parameters[0]),
                                        reinterpret_cast<const D3D11_RENDER_TARGET_VIEW_DESC*>(request->parameters[1]),
                                        reinterpret_cast<ID3D11RenderTargetView**>(request->parameters[2])));
}

// Same three-slot layout as the render target view: resource, desc, out.
HRESULT D3D11Api_CreateDepthStencilViewAsync(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                             ID3D11DepthStencilView** out, int async) {
    if (!async) {
        return D3D11Api_CreateDepthStencilView(resource, desc, out);
    }
    return HRESULT(Post(
        &D3D11Api_CreateDepthStencilViewAsyncRun,
        {reinterpret_cast<uintptr_t>(resource), reinterpret_cast<uintptr_t>(desc), reinterpret_cast<uintptr_t>(out)}));
}

int D3D11Api_CreateDepthStencilViewAsyncRun(MAIN_THREAD_REQUEST* request) {
    return int(
        D3D11Api_CreateDepthStencilView(reinterpret_cast<ID3D11Resource*>(request->parameters[0]),
                                        reinterpret_cast<const D3D11_DEPTH_STENCIL_VIEW_DESC*>(request->parameters[1]),
                                        reinterpret_cast<ID3D11DepthStencilView**>(request->parameters[2])));
}

// SIZE_T is pointer-sized on Windows, so size fits a uintptr_t slot with no loss. code is the
// bytecode's address and must stay valid until the main thread has created the shader.
HRESULT D3D11Api_CreateVertexShaderAsync(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage,
                                         ID3D11VertexShader** out, int async) {
    if (!async) {
        return D3D11Api_CreateVertexShader(code, size, linkage, out);
    }
    return HRESULT(Post(&D3D11Api_CreateVertexShaderAsyncRun,
                        {reinterpret_cast<uintptr_t>(code), uintptr_t(size), reinterpret_cast<uintptr_t>(linkage),
                         reinterpret_cast<uintptr_t>(out)}));
}

// Slot 1 is the byte count. Slot 2 is the class linkage pointer, which may be null and comes back
// exactly as given.
int D3D11Api_CreateVertexShaderAsyncRun(MAIN_THREAD_REQUEST* request) {
    return int(D3D11Api_CreateVertexShader(reinterpret_cast<const void*>(request->parameters[0]),
                                           SIZE_T(request->parameters[1]),
                                           reinterpret_cast<ID3D11ClassLinkage*>(request->parameters[2]),
                                           reinterpret_cast<ID3D11VertexShader**>(request->parameters[3])));
}

HRESULT D3D11Api_CreateGeometryShaderAsync(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage,
                                           ID3D11GeometryShader** out, int async) {
    if (!async) {
        return D3D11Api_CreateGeometryShader(code, size, linkage, out);
    }
    return HRESULT(Post(&D3D11Api_CreateGeometryShaderAsyncRun,
                        {reinterpret_cast<uintptr_t>(code), uintptr_t(size), reinterpret_cast<uintptr_t>(linkage),
                         reinterpret_cast<uintptr_t>(out)}));
}

int D3D11Api_CreateGeometryShaderAsyncRun(MAIN_THREAD_REQUEST* request) {
    return int(D3D11Api_CreateGeometryShader(reinterpret_cast<const void*>(request->parameters[0]),
                                             SIZE_T(request->parameters[1]),
                                             reinterpret_cast<ID3D11ClassLinkage*>(request->parameters[2]),
                                             reinterpret_cast<ID3D11GeometryShader**>(request->parameters[3])));
}

HRESULT D3D11Api_CreatePixelShaderAsync(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage,
                                        ID3D11PixelShader** out, int async) {
    if (!async) {
        return D3D11Api_CreatePixelShader(code, size, linkage, out);
    }
    return HRESULT(Post(&D3D11Api_CreatePixelShaderAsyncRun,
                        {reinterpret_cast<uintptr_t>(code), uintptr_t(size), reinterpret_cast<uintptr_t>(linkage),
                         reinterpret_cast<uintptr_t>(out)}));
}

int D3D11Api_CreatePixelShaderAsyncRun(MAIN_THREAD_REQUEST* request) {
    return int(D3D11Api_CreatePixelShader(reinterpret_cast<const void*>(request->parameters[0]),
                                          SIZE_T(request->parameters[1]),
                                          reinterpret_cast<ID3D11ClassLinkage*>(request->parameters[2]),
                                          reinterpret_cast<ID3D11PixelShader**>(request->parameters[3])));
}

// The result type is plain int, so Post's value needs no conversion. samples and quality are
// addresses, so anything D3D11Api_MultisampleFit writes through them reaches the caller's
// variables.
int D3D11Api_MultisampleFitAsync(DXGI_FORMAT format, UINT* samples, UINT* quality, int strict, int async) {
    if (!async) {
        return D3D11Api_MultisampleFit(format, samples, quality, strict);
    }
    // strict goes in through uintptr_t and comes back through int in the Run function. For
    // example, -1 becomes a large unsigned value here and narrows back to -1 there under
    // two's-complement conversion.
    return int(Post(&D3D11Api_MultisampleFitAsyncRun, {uintptr_t(format), reinterpret_cast<uintptr_t>(samples),
                                                       reinterpret_cast<uintptr_t>(quality), uintptr_t(strict)}));
}

// Slot 0 carries the DXGI_FORMAT enumerator as an integer.
int D3D11Api_MultisampleFitAsyncRun(MAIN_THREAD_REQUEST* request) {
    return int(D3D11Api_MultisampleFit(DXGI_FORMAT(request->parameters[0]),
                                       reinterpret_cast<UINT*>(request->parameters[1]),
                                       reinterpret_cast<UINT*>(request->parameters[2]), int(request->parameters[3])));
}

// The ULONG from the release wrapper makes a 32-bit round trip: it becomes an int on the
// main-thread side and a ULONG again here, with the same bits on Windows, where both types are 32
// bits.
ULONG D3D11Api_BufferReleaseAsync(ID3D11Buffer* object, int async) {
    if (!async) {
        return D3D11Api_BufferRelease(object);
    }
    return ULONG(Post(&D3D11Api_BufferReleaseAsyncRun, {reinterpret_cast<uintptr_t>(object)}));
}

int D3D11Api_BufferReleaseAsyncRun(MAIN_THREAD_REQUEST* request) {
    return int(D3D11Api_BufferRelease(reinterpret_cast<ID3D11Buffer*>(request->parameters[0])));
}

// This release pair and the ones that follow use the buffer's layout: one slot, holding the object
// pointer.
ULONG D3D11Api_Texture2DReleaseAsync(ID3D11Texture2D* object, int async) {
    if (!async) {
        return D3D11Api_Texture2DRelease(object);
    }
    return ULONG(Post(&D3D11Api_Texture2DReleaseAsyncRun, {reinterpret_cast<uintptr_t>(object)}));
}

int D3D11Api_Texture2DReleaseAsyncRun(MAIN_THREAD_REQUEST* request) {
    return int(D3D11Api_Texture2DRelease(reinterpret_cast<ID3D11Texture2D*>(request->parameters[0])));
}

ULONG D3D11Api_Texture3DReleaseAsync(ID3D11Texture3D* object, int async) {
    if (!async) {
        return D3D11Api_Texture3DRelease(object);
    }
    return ULONG(Post(&D3D11Api_Texture3DReleaseAsyncRun, {reinterpret_cast<uintptr_t>(object)}));
}

int D3D11Api_Texture3DReleaseAsyncRun(MAIN_THREAD_REQUEST* request) {
    return int(D3D11Api_Texture3DRelease(reinterpret_cast<ID3D11Texture3D*>(request->parameters[0])));
}

ULONG D3D11Api_DepthStencilViewReleaseAsync(ID3D11DepthStencilView* object, int async) {
    if (!async) {
        return D3D11Api_DepthStencilViewRelease(object);
    }
    return ULONG(Post(&D3D11Api_DepthStencilViewReleaseAsyncRun, {reinterpret_cast<uintptr_t>(object)}));
}

int D3D11Api_DepthStencilViewReleaseAsyncRun(MAIN_THREAD_REQUEST* request) {
    return int(D3D11Api_DepthStencilViewRelease(reinterpret_cast<ID3D11DepthStencilView*>(request->parameters[0])));
}

ULONG D3D11Api_VertexShaderReleaseAsync(ID3D11VertexShader* object, int async) {
    if (!async) {
        return D3D11Api_VertexShaderRelease(object);
    }
    return ULONG(Post(&D3D11Api_VertexShaderReleaseAsyncRun, {reinterpret_cast<uintptr_t>(object)}));
}

int D3D11Api_VertexShaderReleaseAsyncRun(MAIN_THREAD_REQUEST* request) {
    return int(D3D11Api_VertexShaderRelease(reinterpret_cast<ID3D11VertexShader*>(request->parameters[0])));
}

ULONG D3D11Api_PixelShaderReleaseAsync(ID3D11PixelShader* object, int async) {
    if (!async) {
        return D3D11Api_PixelShaderRelease(object);
    }
    return ULONG(Post(&D3D11Api_PixelShaderReleaseAsyncRun, {reinterpret_cast<uintptr_t>(object)}));
}

// Like every release Run function here, this returns the wrapper's ULONG cast to int.
int D3D11Api_PixelShaderReleaseAsyncRun(MAIN_THREAD_REQUEST* request) {
    return int(D3D11Api_PixelShaderRelease(reinterpret_cast<ID3D11PixelShader*>(request->parameters[0])));
}

}  // namespace MxLib
