#include "mxlib/graphics/soft/memimg_triangle.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "mxlib/core/math.h"
#include "mxlib/graphics/soft/memimg_blit_kernel.h"
#include "mxlib/graphics/soft/memimg_primitive_rule.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "mxlib/graphics/soft/memimg_texel.h"

namespace MxLib {

namespace {

// Positions and texel coordinates are 14.18 fixed point and wrap as 32-bit two's complement.
constexpr int32_t kTriOne = 0x40000;

int32_t TriWrap(int64_t v) {
    return int32_t(uint32_t(uint64_t(v)));
}
int32_t TriSub(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) - uint32_t(b));
}
int32_t TriAdd(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) + uint32_t(b));
}
int32_t TriMul(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) * uint32_t(b));
}
// Whole pixels truncate toward zero, so a negative vertex lands one pixel right of (or below) itself.
int32_t TriWhole(int32_t fixed) {
    return fixed / kTriOne;
}

struct TriSegment {
    int32_t startX, startY, step, rows;
};

struct TriEdge {
    TriSegment seg[2];
    int count;
};

TriSegment TriSegmentMake(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    TriSegment s{x0, y0, 0, TriWhole(TriSub(y1, y0))};
    if (s.rows > 0) s.step = int32_t(int64_t(TriSub(x1, x0)) / s.rows);
    return s;
}

// a / b rounded down, b > 0.
int64_t TriFloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return q * b != a && a < 0 ? q - 1 : q;
}

// One texel coordinate over the triangle: its value at the reference vertex and its steps per
// pixel, truncated toward zero; and the same plane exactly, in texels, for the far-edge test:
// start + (cols * alongX + rows * alongY) / det, det > 0.
struct TriTexel {
    int32_t origin, stepX, stepY;
    int64_t start, alongX, alongY, det;
    // A sample on a texel edge belongs to the texel before it (origin one unit back).
    bool before;
    // The coordinate changes along the columns only or along the rows only (an upright, mirrored,
    // flipped or quarter-turned picture): only there is the far edge cut.
    bool cuts;

    // Narrows [lo, hi] (columns from the reference vertex's, on row `rows` from its row) to the
    // columns whose exact coordinate lies before the far edge `size`. Truncated steps fall short
    // of the exact ones, so a scaled picture's pixels on or past its far edge would still pass
    // the texel test and repeat its last column (row). On a slanted picture the walk leaves out
    // the matching pixel on the near edge, so there the far one is kept.
    void CutAtFarEdge(int64_t size, int64_t rows, int64_t* lo, int64_t* hi) const {
        if (!cuts) return;
        // Clamped so that vertices far outside the fixed-point range cannot overflow.
        const int64_t room = std::clamp<int64_t>(size - start, -(int64_t(1) << 30), int64_t(1) << 30);
        rows = std::clamp<int64_t>(rows, -(int64_t(1) << 30), int64_t(1) << 30);
        // Inside while cols * alongX <= limit.
        const int64_t limit = room * det - rows * alongY - (before ? 0 : 1);
        if (alongX > 0) {
            *hi = std::min(*hi, TriFloorDiv(limit, alongX));
        } else if (alongX < 0) {
            *lo = std::max(*lo, -TriFloorDiv(limit, -alongX));
        } else if (limit < 0) {
            *hi = *lo - 1;
        }
    }
};

// Everything a triangle settles before its first row.
struct TriSetup {
    TriEdge left, right;
    int32_t x0, y0;  // the plane's reference vertex
    TriTexel u, v;
};

bool TriSetupMake(const MEMIMG_VERTEX* vert, TriSetup* t) {
    int32_t X[3], Y[3], U[3], V[3];
    for (int i = 0; i < 3; ++i) {
        X[i] = TriWrap(int64_t(vert[i].x) * kTriOne + kTriOne / 2);
        Y[i] = TriWrap(int64_t(vert[i].y) * kTriOne + kTriOne / 2);
        U[i] = TriWrap(int64_t(vert[i].u) * kTriOne);
        V[i] = TriWrap(int64_t(vert[i].v) * kTriOne);
    }
    auto order = [](const int32_t* key) {
        std::array<int, 3> o = {0, 1, 2};
        for (int i = 0; i < 2; ++i)
            for (int j = i + 1; j < 3; ++j)
                if (key[o[size_t(i)]] > key[o[size_t(j)]]) std::swap(o[size_t(i)], o[size_t(j)]);
        return o;
    };
    std::array<int, 3> a = order(X), ys = order(Y);
    int a0 = a[0], a1 = a[1], a2 = a[2];
    int32_t dx1 = TriWhole(TriSub(X[a1], X[a0])), dy1 = TriWhole(TriSub(Y[a1], Y[a0]));
    int32_t du1 = TriWhole(TriSub(U[a1], U[a0])), dv1 = TriWhole(TriSub(V[a1], V[a0]));
    int32_t dx2 = TriWhole(TriSub(X[a2], X[a0])), dy2 = TriWhole(TriSub(Y[a2], Y[a0]));
    int32_t du2 = TriWhole(TriSub(U[a2], U[a0])), dv2 = TriWhole(TriSub(V[a2], V[a0]));
    int32_t det = TriSub(TriMul(dx2, dy1), TriMul(dx1, dy2));
    if (det == 0) return false;
    // The walk leaves out the bottom vertex's row, so where a texel coordinate falls down the
    // rows and stays the same along each row (a picture flipped top to bottom, or turned by a
    // quarter or a half) its top row would sample the far edge and its first texel row (column)
    // would show nowhere: there a sample on a texel edge belongs to the texel before it. At
    // other angles every texel row already shows, and the samples stay where the steps put them.
    // Rows of vertices above row 0 truncate toward zero, so a walk whose top vertex lies above
    // row 0 starts a row low and already reaches the bottom vertex's row: unless the plane's
    // reference vertex lies above row 0 too (and is a row low with it), every texel row shows
    // there and nothing starts a unit back.
    const int T = ys[0];
    const bool walkReachesBottom = (Y[T] < 0) != (Y[a0] < 0);
    auto texel = [det, walkReachesBottom](int32_t origin, int32_t start, int32_t px, int32_t qx, int32_t py,
                                          int32_t qy) {
        const int32_t alongX = TriSub(px, qx), alongY = TriSub(py, qy);
        auto gradient = [det](int32_t along) { return DoubleToInt(double(along) * 262144.0 / double(det)); };
        TriTexel c{origin, gradient(alongX), gradient(alongY), start, alongX, alongY, det, false, false};
        if (c.det < 0) c.alongX = -c.alongX, c.alongY = -c.alongY, c.det = -c.det;
        // Keyed on the exact plane: a sheared picture whose change along a row is less than a
        // unit a pixel steps as if upright, yet its texel edges are slanted.
        c.before = c.alongY < 0 && c.alongX == 0 && !walkReachesBottom;
        c.cuts = c.alongX == 0 || c.alongY == 0;
        if (c.before) c.origin = TriSub(origin, 1);
        return c;
    };
    t->u = texel(U[a0], vert[a0].u, TriMul(du2, dy1), TriMul(du1, dy2), TriMul(du1, dx2), TriMul(du2, dx1));
    t->v = texel(V[a0], vert[a0].v, TriMul(dv2, dy1), TriMul(dv1, dy2), TriMul(dv1, dx2), TriMul(dv2, dx1));
    t->x0 = TriWhole(X[a0]);
    t->y0 = TriWhole(Y[a0]);

    const int M = ys[1], B = ys[2];
    if (Y[T] == Y[M]) {
        int topLeft = X[T] > X[M] ? M : T, other = topLeft == T ? M : T;
        t->left = {{TriSegmentMake(X[topLeft], Y[topLeft], X[B], Y[B])}, 1};
        t->right = {{TriSegmentMake(X[other], Y[other], X[B], Y[B])}, 1};
    } else if (Y[M] == Y[B]) {
        int leftEnd = X[M] > X[B] ? B : M, rightEnd = leftEnd == M ? B : M;
        t->left = {{TriSegmentMake(X[T], Y[T], X[leftEnd], Y[leftEnd])}, 1};
        t->right = {{TriSegmentMake(X[T], Y[T], X[rightEnd], Y[rightEnd])}, 1};
    } else {
        double s2 = double(TriSub(X[B], X[T])) / (double(TriSub(Y[B], Y[T])) / 262144.0);
        double s1 = double(TriSub(X[M], X[T])) / (double(TriSub(Y[M], Y[T])) / 262144.0);
        TriSegment longEdge = TriSegmentMake(X[T], Y[T], X[B], Y[B]);
        if (s2 > s1) {
            t->left = {{TriSegmentMake(X[T], Y[T], X[M], Y[M]), TriSegmentMake(X[M], Y[M], X[B], Y[B])}, 2};
            t->right = {{longEdge}, 1};
        } else {
            // The right edge's lower segment starts one unit right of the middle vertex.
            int32_t mx = TriAdd(X[M], 1);
            t->right = {{TriSegmentMake(X[T], Y[T], X[M], Y[M]), TriSegmentMake(mx, Y[M], X[B], Y[B])}, 2};
            t->left = {{longEdge}, 1};
        }
    }
    // Out-of-range vertices can wrap an edge to no rows or a negative count: nothing sensible to walk.
    for (const TriEdge* e : {&t->left, &t->right})
        for (int i = 0; i < e->count; ++i)
            if (e->seg[i].rows <= 0) return false;
    return true;
}

// The row and span walk. Span(y, x, count) draws count pixels of row y from column x; the walk
// has clipped the span to the area already.
template <class SpanFn>
void TriWalk(const TriSetup& t, const MX_RECT& area, SpanFn&& span) {
    int li = 0, ri = 0;
    int32_t lx = t.left.seg[0].startX, rx = t.right.seg[0].startX;
    int32_t lstep = t.left.seg[0].step, rstep = t.right.seg[0].step;
    int32_t lrows = t.left.seg[0].rows, rrows = t.right.seg[0].rows;
    int32_t y = TriWhole(t.left.seg[0].startY);
    int32_t x = TriWhole(lx);
    int32_t n = TriSub(TriWhole(rx), x);
    for (;;) {
        int32_t sx = x, sn = n;
        if (sx < area.left) {
            sn = TriSub(sn, TriSub(area.left, sx));
            sx = area.left;
        }
        sn = TriAdd(sn, 1);
        if (y >= area.top && y < area.bottom && sx < area.right && sn > 0) {
            int32_t count = int32_t(std::min<int64_t>(sn, int64_t(area.right) - sx));
            span(y, sx, count);
        }
        rx = TriAdd(rx, rstep);
        lx = TriAdd(lx, lstep);
        x = TriWhole(lx);
        n = TriSub(TriWhole(rx), x);
        y = TriAdd(y, 1);
        --lrows;
        --rrows;
        if (lrows == 0) {
            if (++li >= t.left.count) return;
            const TriSegment& s = t.left.seg[li];
            lx = s.startX;
            lstep = s.step;
            lrows = s.rows;
            // The second segment starts on the row the walk has reached: truncating its start
            // again would step back a row when the top vertex lies above row 0.
            x = TriWhole(lx);
            n = TriSub(TriWhole(rx), x);
        }
        if (rrows == 0) {
            if (++ri >= t.right.count) return;
            const TriSegment& s = t.right.seg[ri];
            rx = s.startX;
            rstep = s.step;
            rrows = s.rows;
            n = TriSub(TriWhole(rx), x);
        }
    }
}

template <bool Is32, int Mode>
void TriFlatDraw(const memimg_primitive::PrimitiveRule& r, const TriSetup& t, const MX_RECT& area, uint8_t* origin,
                 intptr_t pitch) {
    TriWalk(t, area, [&](int32_t y, int32_t x, int32_t count) {
        uint8_t* p = origin + intptr_t(y) * pitch + intptr_t(x) * (Is32 ? 4 : 2);
        for (int32_t i = 0; i < count; ++i, p += Is32 ? 4 : 2) {
            if constexpr (Is32) {
                memimg_kernel::Store32(
                    p, memimg_primitive::PrimitiveApply<true, Mode>(r, Mode == 0 ? 0 : memimg_kernel::Load32(p)));
            } else {
                memimg_kernel::Store16(
                    p, memimg_primitive::PrimitiveApply<false, Mode>(r, Mode == 0 ? 0 : memimg_kernel::Load16(p)));
            }
        }
    });
}

using TriFlatFn = void (*)(const memimg_primitive::PrimitiveRule&, const TriSetup&, const MX_RECT&, uint8_t*, intptr_t);
template <bool Is32, size_t... I>
constexpr std::array<TriFlatFn, 7> TriFlatTable(std::index_sequence<I...>) {
    return {&TriFlatDraw<Is32, memimg_kernel::kModes[I]>...};
}
constexpr auto kTriFlat32 = TriFlatTable<true>(std::make_index_sequence<7>());
constexpr auto kTriFlat16 = TriFlatTable<false>(std::make_index_sequence<7>());

// Larger sources would wrap the fixed-point texel bound.
constexpr int32_t kTriMaxSource = 8191;

// Whether the bytes of two images' pixels may share memory.
bool TriPixelsMayOverlap(const MEMIMG* a, const MEMIMG* b) {
    auto span = [](const MEMIMG* m) {
        const intptr_t pitch = m->store->pitch, last = intptr_t(m->height - 1) * pitch;
        const uintptr_t start = reinterpret_cast<uintptr_t>(m->pixels);
        return std::pair{start + uintptr_t(std::min<intptr_t>(0, last)),
                         start + uintptr_t(std::max<intptr_t>(0, last)) + uintptr_t(std::abs(pitch))};
    };
    auto [aFrom, aTo] = span(a);
    auto [bFrom, bTo] = span(b);
    return aFrom < bTo && bFrom < aTo;
}

}  // namespace

void MemImgTriangle(MEMIMG* dest, const MEMIMG* source, const MEMIMG_VERTEX* vertices, int trans, const MEMIMG* blend,
                    uint32_t colour) {
    const MEMIMG_PIXELS* ds = dest->store;
    if (ds->colorType != 0 && ds->colorType != 1) return;
    if (source != nullptr && !memimg_kernel::PairDrawable(dest, source, blend)) return;
    if (ds->paletteFlag || ds->alphaFlag) return;
    if (source != nullptr && (source->width > kTriMaxSource || source->height > kTriMaxSource)) return;
    TriSetup t;
    if (!TriSetupMake(vertices, &t)) return;
    MX_RECT area = memimg_kernel::DrawAreaInside(dest);
    if (source == nullptr) {
        memimg_primitive::PrimitiveRule r;
        int index =
            memimg_primitive::PrimitiveRuleMake(ds->colorType, colour, memimg_primitive::PrimitiveTint::Table, &r);
        if (index < 0) return;
        (ds->colorType == 1 ? kTriFlat32 : kTriFlat16)[size_t(index)](r, t, area, dest->pixels, ds->pitch);
        return;
    }
    memimg_kernel::Context c;
    size_t index = 0;
    if (!memimg_kernel::ContextMake(&c, source->store, trans, blend != nullptr, &index)) return;
    memimg_texel::TexelSource tex{source->pixels,
                                  source->store->pitch,
                                  uint32_t(source->width) << 18,
                                  uint32_t(source->height) << 18,
                                  blend != nullptr ? blend->pixels : nullptr,
                                  blend != nullptr ? blend->store->pitch : 0};
    memimg_texel::TexelSpanFn spanFn =
        (ds->colorType == 1 ? memimg_texel::kTexelSpans32 : memimg_texel::kTexelSpans16)[index];
    uint8_t* origin = dest->pixels;
    const intptr_t pitch = ds->pitch;
    const int bytes = ds->colorType == 1 ? 4 : 2;
    const uint32_t du = uint32_t(t.u.stepX), dv = uint32_t(t.v.stepX);
    // A texel coordinate at column x of row y: from the reference vertex by whole steps, so the
    // same however the span was clipped.
    auto at = [&](const TriTexel& k, int32_t x, int32_t y) {
        return uint32_t(k.origin) + uint32_t(TriSub(x, t.x0)) * uint32_t(k.stepX) +
               uint32_t(TriSub(y, t.y0)) * uint32_t(k.stepY);
    };
    // The columns [*from, *to) of a span whose exact texel coordinates lie before the far edges.
    auto cut = [&](int32_t y, int32_t x, int32_t count, int32_t* from, int32_t* to) {
        const int64_t rows = int64_t(y) - t.y0, first = int64_t(x) - t.x0;
        int64_t lo = first, hi = first + count - 1;
        t.u.CutAtFarEdge(source->width, rows, &lo, &hi);
        t.v.CutAtFarEdge(source->height, rows, &lo, &hi);
        *from = lo > hi ? x : int32_t(t.x0 + lo);
        *to = lo > hi ? x : int32_t(t.x0 + hi + 1);
    };
    auto draw = [&](uint8_t* row, int32_t y, int32_t from, int32_t to) {
        if (from < to)
            spanFn(c, tex, row + intptr_t(from) * bytes, to - from, at(t.u, from, y), at(t.v, from, y), du, dv);
    };
    // A plain copy whose texel column depends on the column alone and whose texel row on the row
    // alone shows, on a row with the texel row of the last span drawn, the same pixels where both
    // spans cover texels inside the source: those are copied from the last span (an enlarged
    // picture repeats most rows). Not when the source's pixels may be the destination's.
    if (index == memimg_kernel::LoopIndex(0, memimg_kernel::kDirect, false, true, false) && t.u.stepY == 0 &&
        t.v.stepX == 0 && !TriPixelsMayOverlap(dest, source)) {
        struct {
            int32_t y = 0, from = 0, to = 0;
            uint32_t texelRow = 0;
        } last;
        // Whether every pixel from `from` up to `to` has its texel column inside the source.
        auto inside = [&](int32_t from, int32_t to) {
            const uint32_t u = at(t.u, from, 0), n = uint32_t(to - from);
            return u < tex.width && memimg_texel::TexelRunLength(u, du, tex.width, n) == n;
        };
        TriWalk(t, area, [&](int32_t y, int32_t x, int32_t count) {
            int32_t from = 0, to = 0;
            cut(y, x, count, &from, &to);
            uint8_t* row = origin + intptr_t(y) * pitch;
            const uint32_t v = at(t.v, from, y), texelRow = v >> 18;
            const int32_t same = std::max(from, last.from), end = std::min(to, last.to);
            if (v < tex.height && texelRow == last.texelRow && same < end && inside(same, end)) {
                draw(row, y, from, same);
                std::memmove(row + intptr_t(same) * bytes, origin + intptr_t(last.y) * pitch + intptr_t(same) * bytes,
                             size_t(end - same) * size_t(bytes));
                draw(row, y, end, to);
            } else {
                draw(row, y, from, to);
            }
            last = {y, from, to, texelRow};
        });
        return;
    }
    TriWalk(t, area, [&](int32_t y, int32_t x, int32_t count) {
        int32_t from = 0, to = 0;
        cut(y, x, count, &from, &to);
        draw(origin + intptr_t(y) * pitch, y, from, to);
    });
}

void MemImgQuadTransform(MEMIMG* dest, const MEMIMG* source, const int32_t* corners, int trans, const MEMIMG* blend) {
    int64_t minX = corners[0], maxX = corners[0], minY = corners[1], maxY = corners[1];
    for (int i = 1; i < 4; ++i) {
        minX = std::min<int64_t>(minX, corners[2 * i]);
        maxX = std::max<int64_t>(maxX, corners[2 * i]);
        minY = std::min<int64_t>(minY, corners[2 * i + 1]);
        maxY = std::max<int64_t>(maxY, corners[2 * i + 1]);
    }
    // A box 2 pixels before and 4 after the corners, clamped into the area: empty means no triangle.
    const MX_RECT& a = MemImgState.drawArea;
    int64_t left = std::clamp<int64_t>(minX - 2, a.left, std::max(a.left, a.right));
    int64_t right = std::clamp<int64_t>(maxX + 4, a.left, std::max(a.left, a.right));
    int64_t top = std::clamp<int64_t>(minY - 2, a.top, std::max(a.top, a.bottom));
    int64_t bottom = std::clamp<int64_t>(maxY + 4, a.top, std::max(a.top, a.bottom));
    if (left == right || top == bottom) return;
    int32_t w = source->width, h = source->height;
    const MEMIMG_VERTEX va = {corners[0], corners[1], 0, 0}, vb = {corners[2], corners[3], w, 0};
    const MEMIMG_VERTEX vc = {corners[4], corners[5], 0, h}, vd = {corners[6], corners[7], w, h};
    const MEMIMG_VERTEX first[3] = {va, vb, vc}, second[3] = {vb, vc, vd};
    MemImgTriangle(dest, source, first, trans, blend, 0);
    MemImgTriangle(dest, source, second, trans, blend, 0);
}

}  // namespace MxLib
