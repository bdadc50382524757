#pragma once
// Untextured shapes of the Direct3D 9 back end (the straight ones appended to the vertex batch,
// circles and ovals stepped on the CPU and drawn in chunks) and caller vertex lists.
#include <cstdint>

namespace MxLib {

struct GRAPH_RECORD;

// Each returns 0 (also when nothing was visible), or -1 without a device; `colour` is a screen
// colour value.
int D3D9Gfx_FillBoxDraw(int x1, int y1, int x2, int y2, uint32_t colour);
int D3D9Gfx_LineDraw(int x1, int y1, int x2, int y2, uint32_t colour);
int D3D9Gfx_LineBoxDraw(int x1, int y1, int x2, int y2, uint32_t colour);
int D3D9Gfx_TriangleDraw(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill);
// Whether a filled triangle goes 1, 3, 2 under the front end's winding mode: 1 turns it so the
// cross product of its edges is positive, 2 so it is negative, any other mode keeps the order.
bool D3D9Gfx_TriangleSecondThirdSwapped(int x1, int y1, int x2, int y2, int x3, int y3, int winding);
// Corners in drawing order, outside the batch.
int D3D9Gfx_QuadrangleDrawF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                            uint32_t colour, int fill);
// One-pixel outline (points) or filled shape (a line per row); a non-zero trim moves the right
// (trimX) or lower (trimY) half one pixel in. The pixels are the software renderer's.
int D3D9Gfx_CircleDraw(int cx, int cy, int r, uint32_t colour, int fill, int trimX, int trimY);
// -1 also for a zero radius.
int D3D9Gfx_OvalDraw(int cx, int cy, int rx, int ry, uint32_t colour, int fill, int trimX, int trimY);
// A line per row of the front end's span table; -1 also for a thickness below 2.
int D3D9Gfx_CircleThickDraw(int cx, int cy, int r, uint32_t colour, int thickness);
int D3D9Gfx_OvalThickDraw(int cx, int cy, int rx, int ry, uint32_t colour, int thickness);
// A caller's list of 28-byte textured vertices (x, y, z, rhw, colour, u, v) of primitive type
// `primitive` (1 points to 6 a fan), textured by draw piece `pieceIndex` of `graph` or untextured
// without one; `alphaBlend` takes the vertex alpha and the fog. -1 also for an unknown type, no
// whole primitive or a piece the graph has not.
int D3D9Gfx_UserPrimitive2DDraw(const void* vertices, int count, int primitive, GRAPH_RECORD* graph, int trans,
                                int alphaBlend, int pieceIndex);
// The same through the fixed 2D textured vertex format, as the graph filters draw.
int D3D9Gfx_Primitive2DDraw(const void* vertices, int count, int primitive, GRAPH_RECORD* graph, int trans,
                            int pieceIndex);

}  // namespace MxLib
