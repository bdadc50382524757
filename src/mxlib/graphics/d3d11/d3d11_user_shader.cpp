// Shader handles' device objects on Direct3D 11.
#include "mxlib/graphics/d3d11/d3d11_user_shader.h"

#include <cstdint>
#include <cstring>

#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/graphics/shader_handle.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d11/d3d11_api_posted.h"
#include "mxlib/graphics/d3d11/d3d11_state.h"

namespace MxLib {

namespace {

// The platform area: the object, its kind, the size of the kept code.
void** Area(void* platform) {
    // The area is read as three pointer-sized slots: [0] the device object, [1] the kind as an
    // integer, [2] the code size as an integer.
    return static_cast<void**>(platform);
}

// Vertex and pixel shaders are released through the async-capable calls. Any other kind is taken
// for a geometry shader and released directly, whatever `async` says.
void ObjectRelease(void* object, intptr_t kind, int async) {
    if (!object) return;
    if (kind == kShaderKindVertex)
        D3D11Api_VertexShaderReleaseAsync(static_cast<ID3D11VertexShader*>(object), async);
    else if (kind == kShaderKindPixel)
        D3D11Api_PixelShaderReleaseAsync(static_cast<ID3D11PixelShader*>(object), async);
    else
        D3D11Api_GeometryShaderRelease(static_cast<ID3D11GeometryShader*>(object));
}

}  // namespace

// Every return goes through `done`, so with freeCode the caller's buffer is freed on success and
// on each failure alike. Without async, the handle's pending load is waited for first.
int D3D11Gfx_UserShaderCreate(int handle, int kind, const void* code, int size, int freeCode, int async) {
    auto done = [&](int result) {
        if (freeCode) MX_FREE(const_cast<void*>(code));
        return result;
    };
    if (!async) HandleWaitAsyncLoad(handle);
    SHADER_RECORD* record = ShaderRecordGet(handle, 1);
    // A missing record, null code or a size of 0 or less fails before any device call.
    if (!record || !code || size <= 0) return done(-1);
    void* object = nullptr;
    HRESULT made = E_FAIL;
    // A kind other than vertex, pixel or geometry leaves `made` at E_FAIL, so the call fails
    // without a log line.
    if (kind == kShaderKindVertex) {
        made = D3D11Api_CreateVertexShaderAsync(code, SIZE_T(size), nullptr,
                                                reinterpret_cast<ID3D11VertexShader**>(&object), async);
        if (made != S_OK) LogPutUtf16(u"頂点シェーダーの作成に失敗しました\n");
    } else if (kind == kShaderKindPixel) {
        made = D3D11Api_CreatePixelShaderAsync(code, SIZE_T(size), nullptr,
                                               reinterpret_cast<ID3D11PixelShader**>(&object), async);
        if (made != S_OK) LogPutUtf16(u"ピクセルシェーダーの作成に失敗しました\n");
    } else if (kind == kShaderKindGeometry) {
        made = D3D11Api_CreateGeometryShaderAsync(code, SIZE_T(size), nullptr,
                                                  reinterpret_cast<ID3D11GeometryShader**>(&object), async);
        if (made != S_OK) LogPutUtf16(u"ジオメトリシェーダーの作成に失敗しました\n");
    }
    if (made != S_OK) return done(-1);
    // A zeroed copy of the code is kept so that D3D11Gfx_UserShaderObjectCreate can make the
    // object again later. If the copy cannot be allocated, the new object is released and the
    // record stays as it was.
    void* copy = MX_ALLOC_ZEROED(uint32_t(size));
    if (!copy) {
        LogPutUtf16(u"メモリの確保に失敗しました");
        ObjectRelease(object, kind, async);
        return done(-1);
    }
    std::memcpy(copy, code, size_t(size));
    record->kind = kind;
    record->codeCopy = copy;
    // The three slots are filled only after both the object and the copy exist.
    Area(record->platform)[0] = object;
    Area(record->platform)[1] = reinterpret_cast<void*>(intptr_t(kind));
    Area(record->platform)[2] = reinterpret_cast<void*>(intptr_t(size));
    return done(0);
}

// When the object is bound in the cache, pending draws are flushed first so that draws queued with
// it go out before it is released. The cache entries are cleared only after that.
int D3D11Gfx_UserShaderObjectRelease(SHADER_RECORD* record) {
    void** area = Area(record->platform);
    D3D11DeviceState& s = D3D11DeviceStateGet();
    // The cache must not take a later object at the same address for bound.
    if (area[0] && (s.vertexShader == area[0] || s.pixelShader == area[0] || s.geometryShader == area[0])) {
        D3D11Gfx_PendingDrawsFlush();
        if (s.vertexShader == area[0]) s.vertexShader = nullptr;
        if (s.pixelShader == area[0]) s.pixelShader = nullptr;
        if (s.geometryShader == area[0]) s.geometryShader = nullptr;
    }
    D3D11Gfx_UserShaderRelease(record->platform);
    return 0;
}

// Does nothing and returns 0 when the object already exists, or when there is no kept code or
// size. The object is made again with the synchronous create call of the record's kind and the
// size from slot 2. On failure slot 0 goes back to null and the result is -1.
int D3D11Gfx_UserShaderObjectCreate(SHADER_RECORD* record) {
    void** area = Area(record->platform);
    const auto size = SIZE_T(reinterpret_cast<intptr_t>(area[2]));
    if (area[0] || !record->codeCopy || size == 0) return 0;
    HRESULT made = E_FAIL;
    if (record->kind == kShaderKindVertex)
        made = D3D11Api_CreateVertexShader(record->codeCopy, size, nullptr,
                                           reinterpret_cast<ID3D11VertexShader**>(&area[0]));
    else if (record->kind == kShaderKindPixel)
        made = D3D11Api_CreatePixelShader(record->codeCopy, size, nullptr,
                                          reinterpret_cast<ID3D11PixelShader**>(&area[0]));
    else if (record->kind == kShaderKindGeometry)
        made = D3D11Api_CreateGeometryShader(record->codeCopy, size, nullptr,
                                             reinterpret_cast<ID3D11GeometryShader**>(&area[0]));
    if (made == S_OK) return 0;
    area[0] = nullptr;
    return -1;
}

// Only slot 0 is cleared; the kind and size slots stay, and the record's code copy is untouched,
// so the object can be made again from them. The release is always synchronous.
int D3D11Gfx_UserShaderRelease(void* platform) {
    void** area = Area(platform);
    ObjectRelease(area[0], reinterpret_cast<intptr_t>(area[1]), 0);
    area[0] = nullptr;
    return 0;
}

// Reads slot 0 without looking at the area's kind slot; the record's kind alone decides.
ID3D11PixelShader* D3D11Gfx_UserPixelShaderGet(const SHADER_RECORD* record) {
    if (!record || record->kind != kShaderKindPixel) return nullptr;
    return static_cast<ID3D11PixelShader*>(static_cast<void* const*>(record->platform)[0]);
}

namespace {

// The object of a Shader handle of `kind`, its load finished; null for none.
void* UserObject(int handle, int kind) {
    // A record of another kind, or one without a platform area, gives null, which each of the
    // three Set functions below turns into -1.
    const SHADER_RECORD* record = ShaderRecordGet(handle, 0);
    return record && record->kind == kind && record->platform ? Area(record->platform)[0] : nullptr;
}

}  // namespace

int D3D11Gfx_StateUserVertexShaderSet(int handle) {
    auto* shader = static_cast<ID3D11VertexShader*>(UserObject(handle, kShaderKindVertex));
    return shader ? D3D11Gfx_StateVertexShaderSet(shader, 0) : -1;
}

int D3D11Gfx_StateUserGeometryShaderSet(int handle) {
    auto* shader = static_cast<ID3D11GeometryShader*>(UserObject(handle, kShaderKindGeometry));
    return shader ? D3D11Gfx_StateGeometryShaderSet(shader) : -1;
}

int D3D11Gfx_StateUserPixelShaderSet(int handle) {
    auto* shader = static_cast<ID3D11PixelShader*>(UserObject(handle, kShaderKindPixel));
    return shader ? D3D11Gfx_StatePixelShaderSet(shader, 0) : -1;
}

}  // namespace MxLib
