#pragma once
// The integer stepping of one-pixel circles and ovals, shared by the software renderer and the
// hardware back ends so that both cover the same pixels. A walk hands its pen the points of an
// outline or the row spans of a filled shape, in drawing order and unclipped; the pen clips, and
// for filled shapes lets only the first span that reaches a row fill it.
#include <algorithm>
#include <cstdint>

#include "mxlib/graphics/soft/rect_clip.h"

namespace MxLib::round_shape {

template <class Pen>
void CircleOutlineWalk(const Pen& pen, int64_t cx, int64_t cy, int64_t r, int64_t sx, int64_t sy) {
    if (sy == 0) {
        pen.Point(cx - r, cy);
        pen.Point(cx + r - sx, cy);
    }
    if (sx == 0) {
        pen.Point(cx, cy + r - sy);
        pen.Point(cx, cy - r);
    }
    int64_t d = 3 - 2 * r, yy = r;
    if (d >= 0) {
        yy = r - 1;
        d = d - 4 * yy + 6;
    } else {
        d += 6;
    }
    if (yy < 1) return;
    int64_t xx = 1;
    do {
        pen.Point(cx - yy, cy + xx - sy);
        pen.Point(cx + yy - sx, cy + xx - sy);
        pen.Point(cx - yy, cy - xx);
        pen.Point(cx + yy - sx, cy - xx);
        pen.Point(cx - xx, cy + yy - sy);
        pen.Point(cx + xx - sx, cy + yy - sy);
        pen.Point(cx - xx, cy - yy);
        pen.Point(cx + xx - sx, cy - yy);
        if (d >= 0) {
            --yy;
            d -= 4 * yy;
        }
        ++xx;
        d += 4 * xx + 2;
    } while (yy >= xx);
}

template <class Pen>
void CircleFillWalk(const Pen& pen, int64_t cx, int64_t cy, int64_t r, int64_t sx, int64_t sy) {
    if (sy == 0) pen.Span(cy, cx - r, cx + r - sx);
    int64_t d = 3 - 2 * r, yy = r;
    if (d >= 0) {
        pen.Span(cy + r - sy, cx, cx - sx);
        pen.Span(cy - r, cx, cx - sx);
        yy = r - 1;
        d = d - 4 * yy + 6;
    } else {
        d += 6;
    }
    if (yy < 1) return;
    int64_t xx = 1;
    do {
        pen.Span(cy + xx - sy, cx - yy, cx + yy - sx);
        pen.Span(cy - xx, cx - yy, cx + yy - sx);
        if (d >= 0) {
            pen.Span(cy + yy - sy, cx - xx, cx + xx - sx);
            pen.Span(cy - yy, cx - xx, cx + xx - sx);
            --yy;
            d -= 4 * yy;
        }
        ++xx;
        d += 4 * xx + 2;
    } while (yy >= xx);
}

// The oval's quarter walk from the end of the major axis (u = a) to the end of the minor one.
struct OvalQuarterWalk {
    int64_t a, b, k, u, v, e, h, q;
    bool vAdvanced;

    OvalQuarterWalk(int64_t major, int64_t minor)
        : a(major),
          b(minor),
          k(major * major / minor),
          u(major),
          v(0),
          e(3 - 2 * major),
          h(3 - 4 * major),
          q(0),
          vAdvanced(false) {}

    // One step; true when it moved the position.
    bool Step() {
        vAdvanced = false;
        if (e < 0) {
            // Sub-steps that leave v and u alone and e negative are taken together: a thin oval
            // would otherwise walk about a * a / b of them one by one.
            int64_t rise = 4 * v + 2;
            int64_t quiet = (k - 1 - q) / b;
            int64_t beforeNonNegative = (-e + rise - 1) / rise;
            int64_t n = std::min(quiet, beforeNonNegative);
            if (n > 0) {
                q += n * b;
                e += n * rise;
                h += n * 4 * v;
                return false;
            }
            AdvanceMinor();
            e += 4 * v + 2;
            h += 4 * v;
            return vAdvanced;
        }
        --u;
        if (h >= 0) {
            e -= 4 * u;
            h += 2 - 4 * u;
        } else {
            AdvanceMinor();
            e += 4 * (v - u) + 2;
            h += 4 * (v - u) + 2;
        }
        return true;
    }
    void AdvanceMinor() {
        q += b;
        if (q >= k) {
            q -= k;
            ++v;
            vAdvanced = true;
        }
    }
};

// Radii of at least 1; sx and sy 0 or 1.
template <class Pen>
void OvalWalk(const Pen& pen, int64_t x, int64_t y, int64_t rx, int64_t ry, int64_t sx, int64_t sy, bool fill) {
    const bool wide = rx >= ry;
    OvalQuarterWalk w(wide ? rx : ry, wide ? ry : rx);
    const int64_t a = w.a;
    if (!fill) {
        // A tall oval's tips lie on its vertical axis, so their one-pixel trim is sx, and the points
        // of its middle row take sy: tied the other way round, a trimmed outline would draw one
        // pair twice and leave the other out.
        if (wide && sy == 0) {
            pen.Point(x - a, y);
            pen.Point(x + a - sx, y);
        } else if (!wide && sx == 0) {
            pen.Point(x, y - a);
            pen.Point(x, y + a - sy);
        }
        for (;;) {
            bool moved = w.Step();
            if (w.u <= 0) break;
            if (!moved) continue;
            if (wide) {
                pen.Point(x - w.u, y + w.v - sy);
                pen.Point(x + w.u - sx, y + w.v - sy);
                pen.Point(x - w.u, y - w.v);
                pen.Point(x + w.u - sx, y - w.v);
            } else {
                pen.Point(x + w.v - sx, y - w.u);
                pen.Point(x + w.v - sx, y + w.u - sy);
                pen.Point(x - w.v, y - w.u);
                pen.Point(x - w.v, y + w.u - sy);
            }
        }
        if (wide && sx == 0) {
            pen.Point(x, y - w.v);
            pen.Point(x, y + w.v - sy);
        } else if (!wide && sy == 0) {
            pen.Point(x - w.v, y);
            pen.Point(x + w.v - sx, y);
        }
    } else if (wide) {
        if (sy == 0) pen.Span(y, x - a, x + a - sx);
        for (;;) {
            w.Step();
            if (w.u < 0) break;
            if (!w.vAdvanced) continue;
            pen.Span(y + w.v - sy, x - w.u, x + w.u - sx);
            pen.Span(y - w.v, x - w.u, x + w.u - sx);
        }
    } else {
        for (;;) {
            if (w.e >= 0) {
                pen.Span(y - w.u, x - w.v, x + w.v - sx);
                pen.Span(y + w.u - sy, x - w.v, x + w.v - sx);
            }
            w.Step();
            if (w.u < 0) break;
        }
    }
}

// The row lines of a thick outline's span table (the front end's THICK_SPAN_ROW), rows top to
// bottom - 1: the whole outer span, or when the row has a hole, the two parts either side of it.
template <class Pen, class Row>
void ThickRowsWalk(const Pen& pen, const Row* table, int top, int bottom) {
    for (int y = top; y < bottom; ++y) {
        const Row& row = table[y];
        if (row.flags == 0) continue;
        if ((row.flags & 12) && row.innerLeft < row.innerRight) {
            pen.Line(y, row.outerLeft, row.innerLeft);
            pen.Line(y, row.innerRight, row.outerRight);
        } else {
            pen.Line(y, row.outerLeft, row.outerRight);
        }
    }
}

inline bool PointInside(const MX_RECT& a, int64_t x, int64_t y) {
    return x >= a.left && x < a.right && y >= a.top && y < a.bottom;
}

// A filled shape's span of row y: false when the row lies outside `area`, the span misses it or
// the row map already has the row. Otherwise the row is marked (even for a reversed span, which
// covers nothing) and xl, xr are cut to the area; true when pixels remain.
inline bool SpanTake(const MX_RECT& a, uint8_t* rows, int64_t y, int64_t& xl, int64_t& xr) {
    if (y < a.top || y >= a.bottom || xr < a.left || xl >= a.right || rows[y] != 0) return false;
    rows[y] = 1;
    xl = std::max<int64_t>(xl, a.left);
    xr = std::min<int64_t>(xr, a.right - 1);
    return xr >= xl;
}

// The hardware back ends draw round shapes from work buffer 0 in draws of at most this many
// 2D untextured vertices (x, y, z, rhw, colour).
constexpr int kVertexChunk = 2000;

struct Vertex2D {
    float x, y, z, rhw;
    uint32_t colour;
};
static_assert(sizeof(Vertex2D) == 20, "the 2D untextured vertex");

// Where a back end puts the vertices of a pixel: a point at (x + pointX, y + pointY); a span from
// xl to xr as a line from (xl + spanStartX, y + spanY) to (xr + 1 + spanEndX, y + spanY).
struct VertexOffsets {
    float pointX, pointY, spanStartX, spanEndX, spanY;
};

// A pen that writes points, or spans as line pairs, into `buffer` (kVertexChunk vertices) and
// hands each full chunk, and at Finish what is left, to draw(vertices, count). rows: the filled
// shape's cleared row map of area.bottom bytes.
template <class Draw>
class VertexPen {
public:
    VertexPen(Vertex2D* buffer, const MX_RECT& area, uint8_t* rows, float z, uint32_t colour,
              const VertexOffsets& offsets, Draw draw)
        : buffer_(buffer), area_(area), rows_(rows), z_(z), colour_(colour), o_(offsets), draw_(draw) {}

    void Point(int64_t x, int64_t y) const {
        if (PointInside(area_, x, y)) Put(float(x) + o_.pointX, float(y) + o_.pointY);
    }
    void Span(int64_t y, int64_t xl, int64_t xr) const {
        if (SpanTake(area_, rows_, y, xl, xr)) LinePut(y, xl, xr);
    }
    // A row line of a thick outline, row y inside the area: no row map.
    void Line(int64_t y, int64_t xl, int64_t xr) const {
        xl = std::max<int64_t>(xl, area_.left);
        xr = std::min<int64_t>(xr, area_.right - 1);
        if (xr >= xl) LinePut(y, xl, xr);
    }
    void Finish() const {
        if (count_ != 0) draw_(buffer_, count_);
        count_ = 0;
    }

private:
    void LinePut(int64_t y, int64_t xl, int64_t xr) const {
        Put(float(xl) + o_.spanStartX, float(y) + o_.spanY);
        Put(float(xr + 1) + o_.spanEndX, float(y) + o_.spanY);
    }
    // Checked per vertex: a chunk never outgrows the buffer, and a span's pair (the count is even
    // while spans are written) never straddles two chunks.
    void Put(float x, float y) const {
        buffer_[count_++] = {x, y, z_, 1.0f, colour_};
        if (count_ == kVertexChunk) Finish();
    }

    Vertex2D* buffer_;
    const MX_RECT& area_;
    uint8_t* rows_;
    float z_;
    uint32_t colour_;
    VertexOffsets o_;
    Draw draw_;
    mutable int count_ = 0;
};

}  // namespace MxLib::round_shape
