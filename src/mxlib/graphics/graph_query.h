#pragma once
// Questions asked of graphs: how many exist, their texture size, multisampling, whether the
// current blend graph covers a graph about to be drawn, and the size of a mip level.
#include "mxlib/core/handle.h"

namespace MxLib {

struct GRAPH_RECORD;

int GraphCountGet();
int GraphTextureSizeGet(HANDLE_ID handle, int* width, int* height);
int GraphMultiSampleCheck(HANDLE_ID handle);
// 0 when the graph may be drawn with the current blend graph, -1 when the software renderer
// would read outside it.
int BlendGraphSizeCheck(const GRAPH_RECORD* record);
int MipLevelSizeCalc(int width, int height, int level, int* levelWidth, int* levelHeight);

}  // namespace MxLib
