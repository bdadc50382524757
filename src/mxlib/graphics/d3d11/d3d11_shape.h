#pragma once
// Untextured shapes of the Direct3D 11 back end: the straight ones appended to the vertex batch,
// circles and ovals stepped on the CPU and drawn in chunks.
#include <cstdint>

namespace MxLib {

// Each does nothing without a device; `colour` is a screen colour value.
int D3D11Gfx_LineDraw(int x1, int y1, int x2, int y2, uint32_t colour);
int D3D11Gfx_LineBoxDraw(int x1, int y1, int x2, int y2, uint32_t colour);
int D3D11Gfx_FillBoxDraw(int x1, int y1, int x2, int y2, uint32_t colour);
// A filled triangle's corners follow the front end's winding mode.
int D3D11Gfx_TriangleDraw(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill);
// Whether winding mode 1 or 2 draws the corners as 1, 3, 2 (by the sign of the cross product
// (x2 - x1)(y3 - y1) - (x3 - x1)(y2 - y1)); mode 0 and others keep 1, 2, 3.
bool D3D11Gfx_TriangleSecondThirdSwapped(int x1, int y1, int x2, int y2, int x3, int y3, int winding);
// Corners in drawing order; filled as the triangles (1, 2, 4) and (3, 4, 2).
int D3D11Gfx_QuadrangleDrawF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                             uint32_t colour, int fill);
// One-pixel outline (points) or filled shape (a line per row); a non-zero trim moves the right
// (trimX) or lower (trimY) half one pixel in. The pixels are the software renderer's.
int D3D11Gfx_CircleDraw(int cx, int cy, int r, uint32_t colour, int fill, int trimX, int trimY);
int D3D11Gfx_OvalDraw(int cx, int cy, int rx, int ry, uint32_t colour, int fill, int trimX, int trimY);
// Outlines thicker than one pixel, a line per row from the front end's span table.
int D3D11Gfx_CircleThickDraw(int cx, int cy, int r, uint32_t colour, int thickness);
int D3D11Gfx_OvalThickDraw(int cx, int cy, int rx, int ry, uint32_t colour, int thickness);

}  // namespace MxLib
