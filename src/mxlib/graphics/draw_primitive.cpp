/*
 * Draws the untextured shapes, sending each either to the hardware back end's Gfx_ calls or to the
 * software steps that write into the current draw target through the MemImg routines. Each public
 * draw first checks the graphics state, then computes a bounding rectangle that a MaskDrawScope
 * (and, on hardware, a SubBlendEmulateScope) holds open around the drawing itself. Thick circles
 * and ovals in software are built as a per-row span table in work buffer 1: midpoint walks of an
 * outer and an inner shape record each row's outer extent and hole edges, and ThickRowsWalk then
 * turns the rows into horizontal lines. Thick straight lines become a filled quadrangle offset
 * half the thickness to each side.
 */
#include "mxlib/graphics/draw_primitive.h"

#include <cmath>
#include <cstring>

#include "mxlib/core/window_state.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/mask_screen.h"
#include "mxlib/graphics/round_shape.h"
#include "mxlib/graphics/soft/memimg_primitive.h"
#include "mxlib/graphics/soft/memimg_triangle.h"

namespace MxLib {

namespace {

// The opening checks of the primitives: true when the draw goes on.
bool PrimitiveEnter() {
    // Nothing is drawn before initialisation, without a software target, or into an empty draw
    // area; WindowInactiveWait runs only once these checks have passed.
    const GRAPHICS_STATE& g = GraphicsStateGet();
    if (!g.initialised || !g.drawTarget || DrawSettingsGet().emptyArea) return false;
    WindowInactiveWait();
    return true;
}

// With a hardware back end the shapes go to it: there is no software screen to draw into.
bool HardwarePrimitiveEnter() {
    if (!GraphicsStateGet().initialised || DrawSettingsGet().emptyArea) return false;
    WindowInactiveWait();
    // The 2D setup runs on every hardware shape, and only after the entry checks have passed.
    Draw2DSetup();
    return true;
}

// The bracket rectangles of the shapes, the same for both renderers.
MX_RECT StraightBounds(int x1, int y1, int x2, int y2) {
    // Straight shapes pass a reach of 0: the rectangle spans the two corners as given.
    return MaskDrawBounds({x1, x2}, {y1, y2}, 0);
}

MX_RECT CircleBounds(int x, int y, int r, int dx, int dy) {
    // Both the centre and the centre moved by dx, dy are covered, each with the radius plus one
    // around it; int64_t keeps x + dx and r + 1 from overflowing int near its limits.
    return MaskDrawBounds({x, x + int64_t(dx)}, {y, y + int64_t(dy)}, int64_t(r) + 1);
}

MX_RECT CircleThickBounds(int x, int y, int r, int thickness) {
    // The reach r + |thickness| + 1 exceeds the outer radius r + thickness / 2 used by
    // CircleThickSpansBuild, so the whole ring lies inside; e.g. r 10 and thickness 4 give a reach
    // of 15 against an outer radius of 12.
    return MaskDrawBounds({x}, {y}, int64_t(r) + std::abs(int64_t(thickness)) + 1);
}

MX_RECT OvalBounds(int x, int y, int rx, int ry, int dx, int dy) {
    // The oval's own extents x ± rx and y ± ry are listed, so only a reach of one is added; dx and
    // dy widen the right and lower edges.
    return MaskDrawBounds({x - int64_t(rx), x + int64_t(rx) + dx}, {y - int64_t(ry), y + int64_t(ry) + dy}, 1);
}

MX_RECT OvalThickBounds(int x, int y, int rx, int ry, int thickness) {
    // Thick ovals add |thickness| + 1 around the plain extents.
    return MaskDrawBounds({x - int64_t(rx), x + int64_t(rx)}, {y - int64_t(ry), y + int64_t(ry)},
                          std::abs(int64_t(thickness)) + 1);
}

MX_RECT QuadrangleBounds(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
    return MaskDrawBounds({x1, x2, x3, x4}, {y1, y2, y3, y4}, 1);
}

MX_RECT TriangleBounds(int x1, int y1, int x2, int y2, int x3, int y3) {
    return MaskDrawBounds({x1, x2, x3}, {y1, y2, y3}, 1);
}

// A shape of the hardware back end, bracketed by the mask as the software step is, and by the
// subtraction's emulation where the device needs it. The rectangles cover every pixel the shape
// can touch (a thick outline reaches past its radius by half its thickness).
template <typename Draw>
int HardwareShapeDraw(const MX_RECT& bounds, Draw draw) {
    // The entry checks run first, so a refused draw opens no bracket; the mask scope is built
    // before the emulation scope and is therefore destroyed after it, which keeps the emulation's
    // closing step inside the mask bracket.
    if (!HardwarePrimitiveEnter()) return 0;
    const MaskDrawScope mask(bounds);
    const SubBlendEmulateScope emulate(bounds, true);
    return draw();
}

MEMIMG_LINE PrimLine(int x1, int y1, int x2, int y2, uint32_t colour) {
    // Each outline line carries the blend parameter the settings hold at the moment the line is
    // built.
    return {x1, y1, x2, y2, int32_t(colour), DrawSettingsGet().blendParam};
}

void SpanPut(THICK_SPAN_ROW* table, int top, int bottom, int px, int py, int cx, bool outer) {
    // Rows outside top .. bottom - 1 are dropped, and the table is indexed by absolute y. The x is
    // clamped to the int16_t range of the row fields.
    if (py < top || py >= bottom) return;
    THICK_SPAN_ROW& row = table[py];
    const int16_t x = int16_t(px < -32768 ? -32768 : px > 32767 ? 32767 : px);
    if (outer) {
        // An outer point widens the row to the leftmost and rightmost x seen; flags 1 and 2 mark
        // that a value is present, so the zeroed table's 0 is never taken as a bound.
        if (!(row.flags & 1) || x < row.outerLeft) row.outerLeft = x;
        if (!(row.flags & 2) || x > row.outerRight) row.outerRight = x;
        row.flags = int16_t(row.flags | 3);
        return;
    }
    // Inner points left of the centre keep the rightmost x, and those right of it keep the
    // leftmost, which gives the hole's edges nearest the centre; a point exactly at cx counts for
    // both sides.
    if (px <= cx && (!(row.flags & 4) || x > row.innerLeft)) {
        row.innerLeft = x;
        row.flags = int16_t(row.flags | 4);
    }
    if (px >= cx && (!(row.flags & 8) || x < row.innerRight)) {
        row.innerRight = x;
        row.flags = int16_t(row.flags | 8);
    }
}

void CircleSpans(int cx, int cy, int radius, bool outer, THICK_SPAN_ROW* table, int top, int bottom) {
    // Midpoint circle walk over one octant from (0, r) while x <= y, mirrored to all eight
    // octants; d is the decision value, starting at 3 - 2r (for r 2, d starts at -1, so the first
    // step keeps y).
    int x = 0, y = radius, d = 3 - 2 * radius;
    while (x <= y) {
        const int pts[8][2] = {{x, y}, {y, x}, {-x, y}, {-y, x}, {x, -y}, {y, -x}, {-x, -y}, {-y, -x}};
        for (const auto& p : pts) SpanPut(table, top, bottom, cx + p[0], cy + p[1], cx, outer);
        if (d < 0) {
            d += 4 * x + 6;
        } else {
            d += 4 * (x - y) + 10;
            --y;
        }
        ++x;
    }
}

void OvalSpans(int cx, int cy, int rx, int ry, bool outer, THICK_SPAN_ROW* table, int top, int bottom) {
    auto put4 = [&](int x, int y) {
        SpanPut(table, top, bottom, cx + x, cy + y, cx, outer);
        SpanPut(table, top, bottom, cx - x, cy + y, cx, outer);
        SpanPut(table, top, bottom, cx + x, cy - y, cx, outer);
        SpanPut(table, top, bottom, cx - x, cy - y, cx, outer);
    };
    // Midpoint ellipse in two regions, with the decision value scaled by four so it stays
    // integral; the squared radii are int64_t because rx * rx overflows int past 46340.
    const int64_t a2 = int64_t(rx) * rx, b2 = int64_t(ry) * ry;
    // Region 1: steps along x while the slope is shallower than 1.
    int64_t x = 0, y = ry;
    int64_t d = 4 * b2 - 4 * a2 * ry + a2;
    // Region 1 stops once b2 x exceeds a2 y, the point where the slope passes 1.
    while (b2 * x <= a2 * y) {
        put4(int(x), int(y));
        if (d >= 0) {
            --y;
            d -= 8 * a2 * y;
        }
        ++x;
        d += 4 * b2 * (2 * x + 1);
    }
    // Region 2: steps along y.
    x = rx;
    y = 0;
    d = 4 * a2 - 4 * b2 * rx + b2;
    // Region 2 starts at (rx, 0) and climbs until a2 y exceeds b2 x, so the two regions meet near
    // slope 1; points written twice change nothing, since SpanPut keeps only extremes.
    while (a2 * y <= b2 * x) {
        put4(int(x), int(y));
        if (d >= 0) {
            --x;
            d -= 8 * b2 * x;
        }
        ++y;
        d += 4 * a2 * (2 * y + 1);
    }
}

// Outlines beyond this radius would take millions of steps for rows far off any screen.
constexpr int kThickRadiusMax = 1 << 20;

// Row pen handed to ThickRowsWalk: each span it reports for row y becomes one horizontal
// MemImgLine on the target, with the end given as xr + 1.
struct SoftRowPen {
    MEMIMG* target;
    uint32_t colour;
    void Line(int64_t y, int64_t xl, int64_t xr) const {
        MemImgLine(target, int(xl), int(y), int(xr + 1), int(y), colour);
    }
};

void SpanTableDraw(const THICK_SPAN_ROW* table, uint32_t colour) {
    // Only the draw area's rows are walked, the same rows the build step wrote.
    const MX_RECT& area = DrawSettingsGet().drawArea;
    round_shape::ThickRowsWalk(SoftRowPen{GraphicsStateGet().drawTarget, colour}, table, area.top, area.bottom);
}

}  // namespace

THICK_SPAN_ROW* ThickSpanTableGet() {
    const MX_RECT& area = DrawSettingsGet().drawArea;
    // One row per y from 0 to the area's bottom, so rows can be indexed by screen y; e.g. a bottom
    // of 480 takes 480 rows of ten bytes, 4800 in all. At least one byte is reserved when bottom
    // is 0.
    const uint32_t bytes = uint32_t(area.bottom) * sizeof(THICK_SPAN_ROW);
    if (WorkBufferReserve(1, bytes < 1 ? 1 : bytes) < 0) return nullptr;
    auto* table = static_cast<THICK_SPAN_ROW*>(GraphicsStateGet().workBuffers[1]);
    // Zeroing clears every row's flags, so no bound is left over from an earlier outline that
    // shared the buffer.
    std::memset(table, 0, bytes);
    return table;
}

int CircleThickSpansBuild(int x, int y, int radius, int thickness, THICK_SPAN_ROW* table, int top, int bottom) {
    // The limits are checked before any row is written, so a refused outline leaves the table
    // zeroed.
    if (radius > kThickRadiusMax || thickness > kThickRadiusMax || thickness < -kThickRadiusMax) return -1;
    // d is half the thickness rounded toward zero; the outer radius is r + d and the inner r - d,
    // plus one when the thickness is even. E.g. r 10: thickness 4 gives outer 12 and inner 9,
    // thickness 5 gives outer 12 and inner 8.
    const int d = thickness / 2;
    CircleSpans(x, y, radius + d, true, table, top, bottom);
    CircleSpans(x, y, radius - d + (thickness % 2 == 0 ? 1 : 0), false, table, top, bottom);
    return 0;
}

int OvalThickSpansBuild(int x, int y, int rx, int ry, int thickness, THICK_SPAN_ROW* table, int top, int bottom) {
    if (rx > kThickRadiusMax || ry > kThickRadiusMax || thickness > kThickRadiusMax || thickness < -kThickRadiusMax)
        return -1;
    const int d = thickness / 2;
    const int e = thickness % 2 == 0 ? 1 : 0;
    // Same radii as the circle, taken per axis; e.g. rx 10, ry 6 and thickness 4 give outer 12 by
    // 8 and inner 9 by 5.
    const int orx = rx + d, ory = ry + d, irx = rx - d + e, iry = ry - d + e;
    // An inner radius of zero or less would leave no hole to bound the rows, so the outline is
    // refused.
    if (orx <= 0 || ory <= 0 || irx <= 0 || iry <= 0) return -1;
    OvalSpans(x, y, orx, ory, true, table, top, bottom);
    OvalSpans(x, y, irx, iry, false, table, top, bottom);
    return 0;
}

int SoftFillBoxDraw(int x1, int y1, int x2, int y2, uint32_t colour) {
    // The mask bracket stays open until the return, so the fill lands inside it.
    const MaskDrawScope mask(StraightBounds(x1, y1, x2, y2));
    const int rect[4] = {x1, y1, x2, y2};
    MemImgFillBox(GraphicsStateGet().drawTarget, rect, colour);
    return 0;
}

int SoftLineDraw(int x1, int y1, int x2, int y2, uint32_t colour) {
    const MaskDrawScope mask(StraightBounds(x1, y1, x2, y2));
    MemImgLine(GraphicsStateGet().drawTarget, x1, y1, x2, y2, colour);
    return 0;
}

int SoftLineBoxDraw(int x1, int y1, int x2, int y2, uint32_t colour) {
    const MaskDrawScope mask(StraightBounds(x1, y1, x2, y2));
    // The outline's right and bottom sides run along x2 - 1 and y2 - 1: the corner x2, y2 is one
    // past the last column and row drawn.
    const MEMIMG_LINE lines[4] = {PrimLine(x1, y1, x2 - 1, y1, colour), PrimLine(x2 - 1, y1, x2 - 1, y2 - 1, colour),
                                  PrimLine(x2 - 1, y2 - 1, x1, y2 - 1, colour), PrimLine(x1, y2 - 1, x1, y1, colour)};
    MemImgLineList(GraphicsStateGet().drawTarget, lines, 4);
    return 0;
}

int SoftCircleDraw(int x, int y, int r, uint32_t colour, int fill, int dx, int dy) {
    const MaskDrawScope mask(CircleBounds(x, y, r, dx, dy));
    MemImgCircle(GraphicsStateGet().drawTarget, x, y, r, colour, fill, dx, dy);
    return 0;
}

int SoftOvalDraw(int x, int y, int rx, int ry, uint32_t colour, int fill, int dx, int dy) {
    const MaskDrawScope mask(OvalBounds(x, y, rx, ry, dx, dy));
    MemImgOval(GraphicsStateGet().drawTarget, x, y, rx, ry, colour, fill, dx, dy);
    return 0;
}

int SoftCircleThickDraw(int x, int y, int r, uint32_t colour, int thickness) {
    // As on the hardware back ends: an outline of one pixel or less is no thick outline.
    if (thickness <= 1) return 0;
    // The table is fetched before the mask bracket opens, so a failed buffer returns -1 with no
    // bracket.
    THICK_SPAN_ROW* table = ThickSpanTableGet();
    if (!table) return -1;
    const MaskDrawScope mask(CircleThickBounds(x, y, r, thickness));
    const MX_RECT& area = DrawSettingsGet().drawArea;
    // A radius or thickness beyond the limit draws nothing and still returns 0.
    if (CircleThickSpansBuild(x, y, r, thickness, table, area.top, area.bottom) < 0) return 0;
    SpanTableDraw(table, colour);
    return 0;
}

int SoftOvalThickDraw(int x, int y, int rx, int ry, uint32_t colour, int thickness) {
    if (thickness <= 1) return 0;
    THICK_SPAN_ROW* table = ThickSpanTableGet();
    if (!table) return -1;
    const MaskDrawScope mask(OvalThickBounds(x, y, rx, ry, thickness));
    const MX_RECT& area = DrawSettingsGet().drawArea;
    // Here a refused outline, including one whose hole would vanish, returns -1.
    if (OvalThickSpansBuild(x, y, rx, ry, thickness, table, area.top, area.bottom) < 0) return -1;
    SpanTableDraw(table, colour);
    return 0;
}

int SoftQuadrangleDraw(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, uint32_t colour, int fill) {
    const MaskDrawScope mask(QuadrangleBounds(x1, y1, x2, y2, x3, y3, x4, y4));
    const GRAPHICS_STATE& g = GraphicsStateGet();
    // A filled quadrangle is split along the diagonal from corner 2 to corner 4 into triangles (1,
    // 2, 4) and (3, 4, 2), so the corners are taken as going around the shape in order.
    if (fill) {
        const MEMIMG_VERTEX first[3] = {{x1, y1, 0, 0}, {x2, y2, 0, 0}, {x4, y4, 0, 0}};
        const MEMIMG_VERTEX second[3] = {{x3, y3, 0, 0}, {x4, y4, 0, 0}, {x2, y2, 0, 0}};
        MemImgTriangle(g.drawTarget, nullptr, first, 0, g.blendImage, colour);
        MemImgTriangle(g.drawTarget, nullptr, second, 0, g.blendImage, colour);
        return 0;
    }
    const MEMIMG_LINE lines[4] = {PrimLine(x1, y1, x2, y2, colour), PrimLine(x2, y2, x3, y3, colour),
                                  PrimLine(x3, y3, x4, y4, colour), PrimLine(x4, y4, x1, y1, colour)};
    MemImgLineList(g.drawTarget, lines, 4);
    return 0;
}

int SoftTriangleDraw(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill) {
    const MaskDrawScope mask(TriangleBounds(x1, y1, x2, y2, x3, y3));
    const GRAPHICS_STATE& g = GraphicsStateGet();
    if (fill) {
        const MEMIMG_VERTEX v[3] = {{x1, y1, 0, 0}, {x2, y2, 0, 0}, {x3, y3, 0, 0}};
        MemImgTriangle(g.drawTarget, nullptr, v, 0, g.blendImage, colour);
        return 0;
    }
    const MEMIMG_LINE lines[3] = {PrimLine(x1, y1, x2, y2, colour), PrimLine(x2, y2, x3, y3, colour),
                                  PrimLine(x3, y3, x1, y1, colour)};
    MemImgLineList(g.drawTarget, lines, 3);
    return 0;
}

int BoxDraw(int x1, int y1, int x2, int y2, uint32_t colour, int fill) {
    return fill ? FillBoxDraw(x1, y1, x2, y2, colour) : LineBoxDraw(x1, y1, x2, y2, colour);
}

int FillBoxDraw(int x1, int y1, int x2, int y2, uint32_t colour) {
    // The lambda captures the arguments by reference and runs only after HardwareShapeDraw's entry
    // checks pass.
    if (GraphicsStateGet().hardwareActive)
        return HardwareShapeDraw(StraightBounds(x1, y1, x2, y2),
                                 [&] { return Gfx_FillBoxDraw(x1, y1, x2, y2, colour); });
    if (!PrimitiveEnter()) return 0;
    return SoftFillBoxDraw(x1, y1, x2, y2, colour);
}

int LineBoxDraw(int x1, int y1, int x2, int y2, uint32_t colour) {
    if (GraphicsStateGet().hardwareActive)
        return HardwareShapeDraw(StraightBounds(x1, y1, x2, y2),
                                 [&] { return Gfx_LineBoxDraw(x1, y1, x2, y2, colour); });
    if (!PrimitiveEnter()) return 0;
    return SoftLineBoxDraw(x1, y1, x2, y2, colour);
}

int LineDraw(int x1, int y1, int x2, int y2, uint32_t colour, int thickness) {
    // Thicknesses above 1 go to ThickLineDraw, which sends 1 or less back here with 1, so the two
    // never call each other in a loop.
    if (thickness > 1) return ThickLineDraw(x1, y1, x2, y2, colour, thickness);
    if (GraphicsStateGet().hardwareActive)
        return HardwareShapeDraw(StraightBounds(x1, y1, x2, y2), [&] { return Gfx_LineDraw(x1, y1, x2, y2, colour); });
    if (!PrimitiveEnter()) return 0;
    return SoftLineDraw(x1, y1, x2, y2, colour);
}

int ThickLineDraw(int x1, int y1, int x2, int y2, uint32_t colour, int t) {
    if (t <= 1) return LineDraw(x1, y1, x2, y2, colour, 1);
    // An odd thickness on a vertical or horizontal line becomes a box centred on the line: x 10
    // with thickness 3 gives the box 9 .. 12. Even thicknesses cannot centre on a pixel and take
    // the quadrangle.
    if (x1 == x2 && t % 2 == 1) return FillBoxDraw(x1 - t / 2, y1, x1 - t / 2 + t, y2, colour);
    if (y1 == y2 && t % 2 == 1) return FillBoxDraw(x1, y1 - t / 2, x2, y1 - t / 2 + t, colour);
    const GRAPHICS_STATE& g = GraphicsStateGet();
    // Entry checks of its own: the software path needs a draw target, the hardware one does not.
    if (!g.initialised || (!g.hardwareActive && !g.drawTarget)) return 0;
    WindowInactiveWait();
    // h and v give the perpendicular: the offset (s v, s h) is (dy, -dx) scaled to half the
    // thickness. E.g. (0, 0) to (10, 0) with thickness 4: s is 0.2, the offset is (0, -2), and the
    // corners are (0, -2), (10, -2), (10, 2), (0, 2).
    const float h = float(x1 - x2), v = float(y2 - y1);
    const float length = std::sqrt(h * h + v * v);
    // Two equal end points give no direction to thicken along.
    if (length == 0.0f) return 0;
    const float s = (float(t) * 0.5f) / length;
    const float ox = s * v, oy = s * h;
    if (g.hardwareActive) {
        Draw2DSetup();
        const float fx1 = float(x1), fy1 = float(y1), fx2 = float(x2), fy2 = float(y2);
        // The software step's bracket, over the same corners cut to whole pixels: unbracketed, the
        // line would land in the mask screen's work image and be lost.
        const MaskDrawScope mask(QuadrangleBounds(int(fx1 + ox), int(fy1 + oy), int(fx2 + ox), int(fy2 + oy),
                                                  int(fx2 - ox), int(fy2 - oy), int(fx1 - ox), int(fy1 - oy)));
        return Gfx_QuadrangleDrawF(fx1 + ox, fy1 + oy, fx2 + ox, fy2 + oy, fx2 - ox, fy2 - oy, fx1 - ox, fy1 - oy,
                                   colour, 1);
    }
    // The software step casts each corner to int, truncating toward zero, and fills the quadrangle
    // going around p1 + o, p2 + o, p2 - o, p1 - o.
    return SoftQuadrangleDraw(int(float(x1) + ox), int(float(y1) + oy), int(float(x2) + ox), int(float(y2) + oy),
                              int(float(x2) - ox), int(float(y2) - oy), int(float(x1) - ox), int(float(y1) - oy),
                              colour, 1);
}

int CircleDraw(int x, int y, int radius, uint32_t colour, int fill, int thickness) {
    if (GraphicsStateGet().hardwareActive) {
        // Any thickness other than 1 takes the thick path; a negative radius draws nothing.
        if (radius < 0) return 0;
        if (thickness == 1)
            return HardwareShapeDraw(CircleBounds(x, y, radius, 0, 0),
                                     [&] { return Gfx_CircleDraw(x, y, radius, colour, fill, 0, 0); });
        return HardwareShapeDraw(CircleThickBounds(x, y, radius, thickness),
                                 [&] { return Gfx_CircleThickDraw(x, y, radius, colour, thickness); });
    }
    if (!PrimitiveEnter() || radius < 0) return 0;
    // In software, a thickness of 0 or less reaches SoftCircleThickDraw and draws nothing.
    if (thickness == 1) return SoftCircleDraw(x, y, radius, colour, fill, 0, 0);
    return SoftCircleThickDraw(x, y, radius, colour, thickness);
}

int OvalDraw(int x, int y, int rx, int ry, uint32_t colour, int fill, int thickness) {
    if (GraphicsStateGet().hardwareActive) {
        // Ovals need both radii positive, whereas a circle accepts a radius of 0.
        if (rx <= 0 || ry <= 0) return 0;
        if (thickness == 1)
            return HardwareShapeDraw(OvalBounds(x, y, rx, ry, 0, 0),
                                     [&] { return Gfx_OvalDraw(x, y, rx, ry, colour, fill, 0, 0); });
        return HardwareShapeDraw(OvalThickBounds(x, y, rx, ry, thickness),
                                 [&] { return Gfx_OvalThickDraw(x, y, rx, ry, colour, thickness); });
    }
    if (!PrimitiveEnter() || rx <= 0 || ry <= 0) return 0;
    if (thickness == 1) return SoftOvalDraw(x, y, rx, ry, colour, fill, 0, 0);
    return SoftOvalThickDraw(x, y, rx, ry, colour, thickness);
}

int TriangleDraw(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill) {
    if (GraphicsStateGet().hardwareActive)
        return HardwareShapeDraw(TriangleBounds(x1, y1, x2, y2, x3, y3),
                                 [&] { return Gfx_TriangleDraw(x1, y1, x2, y2, x3, y3, colour, fill); });
    if (!PrimitiveEnter()) return 0;
    return SoftTriangleDraw(x1, y1, x2, y2, x3, y3, colour, fill);
}

}  // namespace MxLib
