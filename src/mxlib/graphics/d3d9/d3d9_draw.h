#pragma once
// Graph draws of the Direct3D 9 back end: each piece of a graph as a textured quad in the batch.
#include "mxlib/graphics/graph_record.h"

namespace MxLib {

// The graph at (xf, yf), (x, y) its whole-pixel position for the draw-area test; the pieces
// are clipped to the draw area when the graph lies partly outside it. 0 (also when nothing is
// drawn), or -1 without a device or with a blend graph (not drawn by this back end yet).
int D3D9Gfx_GraphDraw(int x, int y, float xf, float yf, GRAPH_RECORD* graph, GRAPH_RECORD* blend, int trans,
                      int wholePixel);
// The graph stretched over (x1f, y1f)-(x2f, y2f); a reversed rectangle mirrors it. -1 also for an
// empty rectangle.
int D3D9Gfx_GraphExtendDraw(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                            GRAPH_RECORD* graph, GRAPH_RECORD* blend, int trans, int wholePixel);

}  // namespace MxLib
