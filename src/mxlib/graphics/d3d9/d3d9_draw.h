#pragma once
// Graph draws of the Direct3D 9 back end: each piece of a graph as a textured quad in the batch.
#include "mxlib/graphics/graph_record.h"

namespace MxLib {

// The graph at (x, y) (xf, yf when not `integerPosition`); 0, or -1 without a device or with a
// blend graph (not drawn by this back end yet).
int D3D9Gfx_GraphDraw(int x, int y, float xf, float yf, GRAPH_RECORD* graph, GRAPH_RECORD* blend, int trans,
                      int integerPosition);
// The graph stretched over (x1, y1)-(x2, y2); a reversed rectangle mirrors it.
int D3D9Gfx_GraphExtendDraw(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                            GRAPH_RECORD* graph, GRAPH_RECORD* blend, int trans, int integerPosition);

}  // namespace MxLib
