#pragma once
// The Direct3D 11 side of Shader handles: the shader object made from the handle's code, kept
// in the record's platform area with its kind.
#include "mxlib/graphics/d3d11/d3d11_api.h"

namespace MxLib {

struct SHADER_RECORD;

// Kind 0 vertex, 1 pixel, 2 geometry; the code is copied into the record; with freeCode the
// caller's buffer is freed whatever the outcome. 0 or -1.
int D3D11Gfx_UserShaderCreate(int handle, int kind, const void* code, int size, int freeCode, int async);
// `platform` is the record's platform area.
int D3D11Gfx_UserShaderRelease(void* platform);
// The handle's shader object released (the cache forgets it), respectively made again from the
// kept code on the current device; 0, or -1 when the device refuses the code.
int D3D11Gfx_UserShaderObjectRelease(SHADER_RECORD* record);
int D3D11Gfx_UserShaderObjectCreate(SHADER_RECORD* record);
// Binds the geometry shader of a Shader handle of kind 2; -1 for a bad handle or another kind.
int D3D11Gfx_StateUserGeometryShaderSet(int handle);
// The pixel shader object of a Shader handle of kind 1, or null.
ID3D11PixelShader* D3D11Gfx_UserPixelShaderGet(const SHADER_RECORD* record);
// Bind the shader of a Shader handle of the vertex, respectively pixel, kind as a non-standard
// shader, its pending load finished first; -1 for a bad handle or one of another kind.
int D3D11Gfx_StateUserVertexShaderSet(int handle);
int D3D11Gfx_StateUserPixelShaderSet(int handle);

}  // namespace MxLib
