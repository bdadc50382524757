#pragma once
// The graph draws of the Direct3D 11 back end: each piece of a graph becomes a quad in the vertex
// batch, placed, clipped and coloured as the front end's draw settings ask.
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/rotate_map.h"

namespace MxLib {

struct GRAPH_QUAD_LIST;

// The graph draws; each returns 0, or -1 without a device. `blend` is the blend graph, null for
// none; `exact` asks for texels mapped one to one.
int D3D11Gfx_GraphDraw(int x, int y, float xf, float yf, GRAPH_RECORD* graph, GRAPH_RECORD* blend, int trans,
                       int exact);
int D3D11Gfx_GraphExtendDraw(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                             GRAPH_RECORD* graph, GRAPH_RECORD* blend, int trans, int exact);
// Corners 1 top-left, 2 top-right, 3 bottom-left, 4 bottom-right of the image.
int D3D11Gfx_GraphModifyDraw(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, GRAPH_RECORD* graph,
                             GRAPH_RECORD* blend, int trans, int exact);
int D3D11Gfx_GraphModifyDrawF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                              GRAPH_RECORD* graph, GRAPH_RECORD* blend, int trans, int exact);
// One piece onto four corners; `simple` skips the grid a quad that is no parallelogram needs.
int D3D11Gfx_TextureModifyDraw(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                               const GRAPH_DRAW_PIECE* piece, int simple);
int D3D11Gfx_GraphRotateDraw(int x, int y, float cx, float cy, double scale, double angle, GRAPH_RECORD* graph,
                             GRAPH_RECORD* blend, int trans, int turnX, int turnY, int exactCentre);
int D3D11Gfx_GraphRotateFastDraw(int x, int y, float cx, float cy, float scale, float angle, GRAPH_RECORD* graph,
                                 GRAPH_RECORD* blend, int trans, int turnX, int turnY);
// -1 unless the graph is one piece.
int D3D11Gfx_QuadrangleGraphDrawF(const GRAPH_QUAD_LIST* list, GRAPH_RECORD* graph, GRAPH_RECORD* blend);
// Caller vertices of the 2D textured layout (colours blue, green, red, alpha) as `topology`, with
// the texture of draw piece `pieceIndex` of `graph`, or untextured without one.
int D3D11Gfx_UserPrimitive2DDraw(void* vertices, int count, int topology, GRAPH_RECORD* graph, int trans, int extraFlag,
                                 int pieceIndex);

}  // namespace MxLib
