/*
 * Creates shader handles, reaches their records, and keeps the shared bindings of shaders and
 * textures in one SHADER_BIND_STATE. Binding checks that a handle names a shader of the right
 * kind. Ending a shader's record clears each shader slot still holding it, so those slots do not
 * keep the handle past its record.
 */
#include "mxlib/graphics/shader_handle.h"

#include "mxlib/core/memory.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/shadow_map.h"

namespace MxLib {

namespace {

// A slot holding 0 means nothing is bound.
SHADER_BIND_STATE g_shaderBinds{};

int ShaderBind(HANDLE_ID handle, int kind, HANDLE_ID* slot) {
    // A handle of 0 or less unbinds. A positive one must name a shader record of the same kind;
    // otherwise the call gives -1 and leaves the slot unchanged.
    if (handle > 0) {
        const SHADER_RECORD* r = ShaderRecordGet(handle, 0);
        if (!r || r->kind != kind) return -1;
    }
    *slot = handle > 0 ? handle : 0;
    return 0;
}

}  // namespace

SHADER_BIND_STATE& ShaderBindStateGet() {
    return g_shaderBinds;
}

HANDLE_ID ShaderHandleCreate(int kind, const void* code, int size, int flag, int asyncFlag, void* asyncContext) {
    // Nothing turns asynchronous loading on, so a shader is always made at once.
    (void)asyncFlag;
    // Creation needs a device, usable shaders and running graphics.
    if (!Gfx_DeviceExists() || !GraphicsStateGet().shadersUsable || !GraphicsStateGet().initialised) return -1;
    const HANDLE_ID handle = HandleAdd(kHandleTypeShader, asyncContext != nullptr, -1);
    if (handle < 0) return -1;
    const int result = Gfx_UserShaderCreate(handle, kind, code, size, flag, asyncContext != nullptr);
    // When an async context is given, the load is ended whether creation succeeded or not; a
    // failed handle is then deleted.
    if (asyncContext) HandleAsyncLoadEnd(handle);
    if (result < 0) {
        HandleDelete(handle, 0, 0);
        return -1;
    }
    return handle;
}

HANDLE_ID PixelShaderCreate(const void* code, int size) {
    return ShaderHandleCreate(kShaderKindPixel, code, size, 0, 0, nullptr);
}

SHADER_RECORD* ShaderRecordGet(HANDLE_ID handle, int noWait) {
    return reinterpret_cast<SHADER_RECORD*>(HandleRecordGet(handle, kHandleTypeShader, noWait));
}

int ShaderHandleInit(SHADER_RECORD* record) {
    record->platform = record->platformArea;
    return 0;
}

int ShaderHandleTerminate(SHADER_RECORD* record) {
    const HANDLE_ID handle = record->header.handle;
    // Clears each of the four shader slots that holds this handle; texture slots are not touched.
    for (HANDLE_ID* bound : {&g_shaderBinds.vertexShader, &g_shaderBinds.vertexShaderSecond, &g_shaderBinds.pixelShader,
                             &g_shaderBinds.geometryShader})
        if (*bound == handle) *bound = 0;
    // The code copy is freed and nulled before the platform shader is released.
    if (record->codeCopy) MX_FREE(record->codeCopy);
    record->codeCopy = nullptr;
    Gfx_UserShaderRelease(record->platform);
    return 0;
}

void ShaderHandleInitCallback(HANDLE_HEADER* record) {
    ShaderHandleInit(reinterpret_cast<SHADER_RECORD*>(record));
}

int ShaderHandleTerminateCallback(HANDLE_HEADER* record) {
    return ShaderHandleTerminate(reinterpret_cast<SHADER_RECORD*>(record));
}

int PixelShaderBind(HANDLE_ID handle) {
    return ShaderBind(handle, kShaderKindPixel, &g_shaderBinds.pixelShader);
}

int VertexShaderBind(HANDLE_ID handle) {
    return ShaderBind(handle, kShaderKindVertex, &g_shaderBinds.vertexShader);
}

int ShaderTextureBind(int slot, HANDLE_ID handle) {
    // The slot range is checked first. A handle of -1 clears the slot; any other handle must name
    // a graph or a shadow map.
    if (slot < 0 || slot >= kShaderTextureSlots) return -1;
    HANDLE_ID& stored = g_shaderBinds.textures[slot];
    if (handle == -1) {
        stored = 0;
        return 0;
    }
    if (!GraphRecordGet(handle, 0) && !ShadowMapRecordGet(handle, 0)) return -1;
    stored = handle;
    return 0;
}

}  // namespace MxLib
