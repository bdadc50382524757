#include "mxlib/graphics/soft/memimg_triangle.h"

#include <algorithm>
#include <array>
#include <cmath>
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

// One texel coordinate over the destination: its value at the reference vertex, its exact
// gradients (numerators over the determinant, per pixel in 2^-18 texels) and the steps the
// spans take. A sample on a texel edge belongs to the texel after it, as the exact coordinates
// have it, unless `before`: then to the texel before it, and the origin lies one unit back.
// Steps and values are rounded the same way, so stepping never carries a sample across the
// edge it meets exactly: a step that fell short let a scaled image's column (row) on its far
// edge w (h) pass the texel test, and one that ran past left out a mirror's last column.
// Truncated gradients also drift apart in the two triangles of one quad, tearing a scaled
// picture by a row along its diagonal; the exact plane keeps both halves on one grid.
struct TriPlane {
    int32_t origin;
    double alongX, alongY, det;
    int32_t stepX, stepY;
    bool before;

    // The coordinate at `cols`, `rows` from the reference vertex, worked out from the exact
    // gradients at the start of every row and span piece: the rounded steps are not carried
    // across rows or far along one, which at strong magnification would run past the far
    // edge and leave its last columns and rows undrawn.
    int32_t At(int32_t cols, int32_t rows) const {
        const double q = (double(cols) * alongX + double(rows) * alongY) * 262144.0 / det;
        const double r = std::clamp(before ? std::floor(q) : std::ceil(q), -4.0e18, 4.0e18);
        return TriWrap(int64_t(origin) + int64_t(r));
    }
    // How far its steps are within one unit per pixel of the exact value on both sides of a
    // texel edge: pieces of a span no longer than this cannot step past a whole pixel's change.
    int64_t Reach() const {
        const int64_t steepest = std::max(std::llabs(stepX), std::llabs(stepY));
        return steepest == 0 ? INT64_MAX : std::max<int64_t>(1, steepest / 2);
    }
};

// Everything a triangle settles before its first row.
struct TriSetup {
    TriEdge left, right;
    int32_t x0, y0;  // the plane's reference vertex
    int32_t dudx, dudy, dvdx, dvdy;
    TriPlane u, v;
    // Pixels one span piece may step before its texel coordinates are worked out again.
    int32_t piece;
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
    // The walk leaves out the bottom vertex's row, so a texel coordinate that falls down the rows
    // (an image flipped top to bottom, or turned) would show its first texel row nowhere: its
    // top row samples the far edge. There a sample on a texel edge belongs to the texel before
    // it. Along a row both end columns are walked, so a left-to-right mirror keeps the exact
    // rule: it shows every texel one column on from the unmirrored image.
    auto plane = [det](int32_t origin, int32_t px, int32_t qx, int32_t py, int32_t qy) {
        const double alongX = double(TriSub(px, qx)), alongY = double(TriSub(py, qy));
        const bool before = alongY * double(det) < 0;
        auto step = [&](double along) {
            const double g = along * 262144.0 / double(det);
            return DoubleToInt(before ? std::floor(g) : std::ceil(g));
        };
        return TriPlane{
            TriSub(origin, before ? 1 : 0), alongX, alongY, double(det), step(alongX), step(alongY), before};
    };
    t->u = plane(U[a0], TriMul(du2, dy1), TriMul(du1, dy2), TriMul(du1, dx2), TriMul(du2, dx1));
    t->v = plane(V[a0], TriMul(dv2, dy1), TriMul(dv1, dy2), TriMul(dv1, dx2), TriMul(dv2, dx1));
    t->dudx = t->u.stepX;
    t->dudy = t->u.stepY;
    t->dvdx = t->v.stepX;
    t->dvdy = t->v.stepY;
    t->x0 = TriWhole(X[a0]);
    t->y0 = TriWhole(Y[a0]);
    t->piece = int32_t(std::min<int64_t>({t->u.Reach(), t->v.Reach(), INT32_MAX}));

    int T = ys[0], M = ys[1], B = ys[2];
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
    intptr_t pitch = ds->pitch;
    int bytes = ds->colorType == 1 ? 4 : 2;
    const uint32_t du = uint32_t(t.dudx), dv = uint32_t(t.dvdx);
    // The texel coordinates of a column (at or right of the reference vertex's) come from the
    // plane at the start of its piece, pieces lying at multiples of `t.piece` from the reference
    // column, and the steps from there: the same for a pixel however its span was clipped.
    auto pieceStart = [&](int32_t cols) { return cols - cols % t.piece; };
    auto coordinate = [&](const TriPlane& plane, int32_t cols, int32_t rows) {
        const int32_t base = pieceStart(cols);
        return uint32_t(plane.At(base, rows)) + uint32_t(cols - base) * uint32_t(plane.stepX);
    };
    // Draws `count` pixels of row y from column `from`, piece by piece.
    auto draw = [&](uint8_t* row, int32_t y, int32_t from, int32_t count) {
        const int32_t rows = TriSub(y, t.y0);
        while (count > 0) {
            const int32_t cols = TriSub(from, t.x0);
            const int32_t n = int32_t(std::min<int64_t>(count, int64_t(pieceStart(cols)) + t.piece - cols));
            spanFn(c, tex, row + intptr_t(from) * bytes, n, coordinate(t.u, cols, rows), coordinate(t.v, cols, rows),
                   du, dv);
            from += n;
            count -= n;
        }
    };
    // A plain copy whose texel column depends on the column alone and whose texel row on the row
    // alone shows, on a row with the texel row of the last span drawn, the same pixels where both
    // spans cover texels inside the source: those are copied from the last span (an enlarged
    // picture repeats most rows). Not when the source's pixels may be the destination's. The
    // exact gradients decide, not the rounded steps: a step rounds to 0 for a change of less
    // than a unit a pixel, which over a full screen still crosses a texel edge.
    if (index == memimg_kernel::LoopIndex(0, memimg_kernel::kDirect, false, true, false) && t.u.alongY == 0 &&
        t.v.alongX == 0 && !TriPixelsMayOverlap(dest, source)) {
        struct {
            int32_t y = 0, x = 0, end = 0;
            uint32_t texelRow = 0;
            bool shown = false;
        } last;
        // Whether every pixel of the row from `from` for `count` maps inside the source.
        auto inside = [&](int32_t from, int32_t count) {
            while (count > 0) {
                const int32_t cols = TriSub(from, t.x0);
                const int32_t n = int32_t(std::min<int64_t>(count, int64_t(pieceStart(cols)) + t.piece - cols));
                const uint32_t u = coordinate(t.u, cols, 0);
                if (u >= tex.width || memimg_texel::TexelRunLength(u, du, tex.width, uint32_t(n)) != uint32_t(n))
                    return false;
                from += n;
                count -= n;
            }
            return true;
        };
        TriWalk(t, area, [&](int32_t y, int32_t x, int32_t count) {
            uint8_t* row = origin + intptr_t(y) * pitch;
            const int32_t end = x + count, from = std::max(x, last.x), to = std::min(end, last.end);
            const uint32_t v = uint32_t(t.v.At(0, TriSub(y, t.y0))), texelRow = v >> 18;
            if (last.shown && texelRow == last.texelRow && v < tex.height && from < to && inside(from, to - from)) {
                if (x < from) draw(row, y, x, from - x);
                std::memmove(row + intptr_t(from) * bytes, origin + intptr_t(last.y) * pitch + intptr_t(from) * bytes,
                             size_t(to - from) * size_t(bytes));
                if (to < end) draw(row, y, to, end - to);
            } else {
                draw(row, y, x, count);
            }
            last = {y, x, end, texelRow, true};
        });
        return;
    }
    TriWalk(t, area, [&](int32_t y, int32_t x, int32_t count) { draw(origin + intptr_t(y) * pitch, y, x, count); });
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
