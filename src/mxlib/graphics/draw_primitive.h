#pragma once
// The untextured primitives (boxes, lines of any thickness, circles, ovals, triangles) and their
// software steps, with the per-row span table of thick outlines.
#include <cstdint>

namespace MxLib {

// One row of a thick outline: outer left and right, inner left and right, flags (1 outer left,
// 2 outer right, 4 inner left, 8 inner right set).
struct THICK_SPAN_ROW {
    int16_t outerLeft, outerRight, innerLeft, innerRight, flags;
};

int BoxDraw(int x1, int y1, int x2, int y2, uint32_t colour, int fill);
int FillBoxDraw(int x1, int y1, int x2, int y2, uint32_t colour);
int LineBoxDraw(int x1, int y1, int x2, int y2, uint32_t colour);
int LineDraw(int x1, int y1, int x2, int y2, uint32_t colour, int thickness);
int ThickLineDraw(int x1, int y1, int x2, int y2, uint32_t colour, int thickness);
int CircleDraw(int x, int y, int radius, uint32_t colour, int fill, int thickness);
int OvalDraw(int x, int y, int rx, int ry, uint32_t colour, int fill, int thickness);
int TriangleDraw(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill);

// Work buffer 1 grown to the draw area's rows and zeroed; null when it cannot grow.
THICK_SPAN_ROW* ThickSpanTableGet();
// Rows top .. bottom - 1 of the draw area are written; table holds at least bottom rows. -1 (the
// table untouched) for radii or thicknesses beyond 2^20, and for an oval whose hole would vanish.
int CircleThickSpansBuild(int x, int y, int radius, int thickness, THICK_SPAN_ROW* table, int top, int bottom);
int OvalThickSpansBuild(int x, int y, int rx, int ry, int thickness, THICK_SPAN_ROW* table, int top, int bottom);

int SoftFillBoxDraw(int x1, int y1, int x2, int y2, uint32_t colour);
int SoftLineDraw(int x1, int y1, int x2, int y2, uint32_t colour);
int SoftLineBoxDraw(int x1, int y1, int x2, int y2, uint32_t colour);
int SoftCircleDraw(int x, int y, int r, uint32_t colour, int fill, int dx, int dy);
int SoftOvalDraw(int x, int y, int rx, int ry, uint32_t colour, int fill, int dx, int dy);
int SoftCircleThickDraw(int x, int y, int r, uint32_t colour, int thickness);
int SoftOvalThickDraw(int x, int y, int rx, int ry, uint32_t colour, int thickness);
int SoftQuadrangleDraw(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, uint32_t colour, int fill);
int SoftTriangleDraw(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill);

}  // namespace MxLib
