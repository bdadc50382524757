#pragma once
// Graph draws of the Direct3D 9 back end: each piece of a graph as a textured quad in the batch
// (with a blend graph, as blend-textured vertices), quads onto four corners, and grids of
// vertices as indexed strips.
#include <cstdint>

#include "mxlib/graphics/graph_record.h"

namespace MxLib {

struct GRAPH_QUAD_LIST;

// The draw flags of a textured draw of `graph`: texture, transparency, the graph's alpha kinds
// and `extra`.
uint32_t D3D9Gfx_GraphDrawFlags(const GRAPH_RECORD* graph, int trans, uint32_t extra);

// The graph at (xf, yf), (x, y) its whole-pixel position for the draw-area test; the pieces
// are clipped to the draw area when the graph lies partly outside it. 0 (also when nothing is
// drawn), or -1 without a device.
int D3D9Gfx_GraphDraw(int x, int y, float xf, float yf, GRAPH_RECORD* graph, GRAPH_RECORD* blend, int trans,
                      int wholePixel);
// The graph stretched over (x1f, y1f)-(x2f, y2f); a reversed rectangle mirrors it. -1 also for an
// empty rectangle.
int D3D9Gfx_GraphExtendDraw(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                            GRAPH_RECORD* graph, GRAPH_RECORD* blend, int trans, int wholePixel);
// The graph onto four whole-pixel corners (top-left, top-right, bottom-left, bottom-right): an
// upright rectangle as ExtendDraw, without a blend graph as ModifyDrawF half a pixel up and left,
// with one as two triangles split along the graph's diagonal.
int D3D9Gfx_GraphModifyDraw(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, GRAPH_RECORD* graph,
                            GRAPH_RECORD* blend, int trans, int flag);
// The graph onto four float corners; each piece where the bilinear map of the corners puts it.
int D3D9Gfx_GraphModifyDrawF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                             GRAPH_RECORD* graph, GRAPH_RECORD* blend, int trans, int flag);
// The graph turned by `angle` (radians, clockwise on screen), scaled and mirrored (turnX, turnY)
// about the integer point (x, y), on the pixels the software renderer's rotated blit covers
// for every size; -1 also for a zero scale. The float centre and `flag` are not read.
int D3D9Gfx_GraphRotateDraw(int x, int y, float cx, float cy, double scale, double angle, GRAPH_RECORD* graph,
                            GRAPH_RECORD* blend, int trans, int turnX, int turnY, int flag);
// The same; the software renderer's fast rotated blit covers the same pixels.
int D3D9Gfx_GraphRotateFastDraw(int x, int y, float cx, float cy, float scale, float angle, GRAPH_RECORD* graph,
                                GRAPH_RECORD* blend, int trans, int turnX, int turnY);
// One texture piece onto four corners: a parallelogram as one quad of the batch, any other
// quadrangle as an 8 x 8 grid drawn as strips.
void D3D9Gfx_TextureModifyDraw(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                               const GRAPH_DRAW_PIECE* piece);
// A grid of textured vertices (rows of `columns`) as indexed triangle strips, outside the batch.
// 0 (also without a device); -1 for fewer than 2 columns or rows, or a grid whose rows do not fit
// one draw's index list.
int D3D9Gfx_StripIndexDraw(const void* gridVertices, int columns, int rows);
// A caller's quads of a one-piece graph; -1 without a device or for a graph of several pieces.
int D3D9Gfx_QuadrangleGraphDrawF(const GRAPH_QUAD_LIST* list, GRAPH_RECORD* graph, GRAPH_RECORD* blend);

}  // namespace MxLib
