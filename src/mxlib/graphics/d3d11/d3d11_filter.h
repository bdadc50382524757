#pragma once
// Graph filters on Direct3D 11: each pass one quad of the source drawn through a filter pixel
// shader into a graph, with the pass's parameters in the filter constant buffer; the shaders are
// loaded by name from the embedded filter code on first use and kept as Shader handles; work
// graphs are pooled by format class and power-of-two size.
#include "mxlib/graphics/graph_filter.h"

namespace MxLib {

// The filter bodies as the front end's filter dispatch calls them.
const GFX_FILTER_BACKEND& D3D11Filter_BackendGet();

// A Shader handle made from the named entry of the filter code; -1 when the entry is missing,
// ships empty or the device refuses it.
HANDLE_ID D3D11Filter_ShaderLoad(const char* fileName, int shaderKind);
// The pooled drawable graph for (format class, size rounded up to powers of two, slot 0-1);
// made on first request, -1 when it cannot be made.
HANDLE_ID D3D11Filter_WorkTextureGet(int formatClass, int width, int height, int slot);

// One pass: the info's pass source through the shader (0: a plain copy) into its pass target;
// optional second graph (its depth texture with `secondDepth`; the blend graph of a blend run),
// four custom vertices in the simple transfer's layout, and a third graph (sampled wrapping
// with `thirdFlag`). -1 when a handle or the shader is not valid (nothing drawn).
int D3D11Filter_QuadRender(HANDLE_ID shader, const GRAPH_FILTER_INFO* info, int bilinear, int divisor, HANDLE_ID second,
                           int secondDepth, const float* vertices, HANDLE_ID third, int thirdFlag);

int D3D11Filter_PassesBegin(GRAPH_FILTER_INFO* info, const GRAPH_FILTER_PARAMS* params);
int D3D11Filter_PassRun(GRAPH_FILTER_INFO* info, HANDLE_ID* source, HANDLE_ID* result);
int D3D11Filter_ResultCopy(GRAPH_FILTER_INFO* info, HANDLE_ID result, int hasResult);

// Deletes the filter shaders and frees the expanded filter code (mode change: made again on the
// new device). The work graphs and the gamma graph stay: they get new textures with every graph
// (the gamma graph's curve is forgotten, to be written again).
void D3D11Filter_DeviceObjectsRelease();
// The above and the work graphs and the gamma graph too (back-end shut-down).
void D3D11Filter_Release();
// Every cached filter shader slot back to -1, the handles left as they are.
int D3D11Filter_ShaderCacheReset();

}  // namespace MxLib
