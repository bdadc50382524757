#pragma once
// Graph filters on Direct3D 9: each pass one quad of the source drawn through a filter pixel
// shader into a graph, with the pass's parameters in pixel constants of constant set 1; the
// shaders are loaded by name from the embedded filter code on first use and kept as Shader
// handles; work graphs are pooled by format class, power-of-two size and slot.
#include "mxlib/graphics/graph_filter.h"
#include "mxlib/graphics/graphics_platform.h"

namespace MxLib {

// A vertex of a filter's own quad (D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX8): the filters
// whose shaders read several texture coordinates give four of them.
struct D3D9FilterVertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float uv[8][2];
};

// The filter bodies as the front end's filter dispatch calls them.
const GFX_FILTER_BACKEND& D3D9Filter_BackendGet();

// A Shader handle made from the named entry of the filter code; -1 when the entry is missing,
// ships empty or the device refuses it.
HANDLE_ID D3D9Filter_ShaderLoad(const char* fileName, int shaderKind);
// The pooled drawable graph for (float class 0-1, bits, size rounded up to powers of two, slot
// 0-1); made on first request, -1 (logged) when it cannot be made.
HANDLE_ID D3D9Filter_WorkTextureGet(int floatClass, int bits, int width, int height, int slot);
// The 256 x 1 graph the gradient map looks its values up in; -1 until a map has made it.
HANDLE_ID D3D9Filter_LookupGraphGet();

int D3D9Filter_PassesBegin(GRAPH_FILTER_INFO* info, const GRAPH_FILTER_PARAMS* params);
int D3D9Filter_PassRun(GRAPH_FILTER_INFO* info, HANDLE_ID* source, HANDLE_ID* result);
int D3D9Filter_ResultCopy(GRAPH_FILTER_INFO* info, HANDLE_ID result, int hasResult);
int D3D9Filter_PassesEnd();

// Deletes the filter shaders and frees the expanded filter code (device rebuild: made again on
// the new device). The work, lookup and gamma graphs stay: they get new textures with every graph
// (the lookup table is written at every use, the gamma graph's curve is forgotten, to be written
// again).
void D3D9Filter_DeviceObjectsRelease();
// The above and the work, lookup and gamma graphs too (back-end shut-down).
void D3D9Filter_Release();
// Forgets every filter shader and lookup graph slot (start-up: the next pass makes them again).
int D3D9Filter_ShaderCacheReset();

}  // namespace MxLib
