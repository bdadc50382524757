#pragma once
// "Shader" handles: programmable shaders the back ends create, the bound vertex and pixel
// shader, and the sixteen shader texture slots of user-shader drawing.
#include <cstdint>

#include "mxlib/core/handle.h"

namespace MxLib {

constexpr int kShaderKindVertex = 0;
constexpr int kShaderKindPixel = 1;
constexpr int kShaderKindGeometry = 2;
constexpr int kShaderTextureSlots = 16;

struct SHADER_RECORD {
    HANDLE_HEADER header;
    int32_t kind;
    void* codeCopy;  // kept by the back end, freed with the handle
    void* platform;  // points at platformArea
    void* platformArea[4];
};

struct SHADER_BIND_STATE {
    HANDLE_ID vertexShader;  // 0 = none
    HANDLE_ID vertexShaderSecond;
    HANDLE_ID pixelShader;
    HANDLE_ID textures[kShaderTextureSlots];  // graph or "ShadowMap" handles, 0 = none
    HANDLE_ID geometryShader;                 // 0 = none; read by model drawing in user-shader mode
};

SHADER_BIND_STATE& ShaderBindStateGet();

HANDLE_ID ShaderHandleCreate(int kind, const void* code, int size, int flag, int asyncFlag, void* asyncContext);
HANDLE_ID PixelShaderCreate(const void* code, int size);
SHADER_RECORD* ShaderRecordGet(HANDLE_ID handle, int noWait);
int ShaderHandleInit(SHADER_RECORD* record);
int ShaderHandleTerminate(SHADER_RECORD* record);
int PixelShaderBind(HANDLE_ID handle);
int VertexShaderBind(HANDLE_ID handle);
int ShaderTextureBind(int slot, HANDLE_ID handle);

// The handle-table callbacks of the type.
void ShaderHandleInitCallback(HANDLE_HEADER* record);
int ShaderHandleTerminateCallback(HANDLE_HEADER* record);

}  // namespace MxLib
