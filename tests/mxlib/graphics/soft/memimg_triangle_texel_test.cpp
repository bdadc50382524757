// Which texel each pixel of a textured triangle shows: enlarged, shrunk, mirrored, turned and
// clipped triangles against the set-up and walk written out plainly, one pixel at a time, in
// 64-bit integers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mxlib/graphics/soft/memimg.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "mxlib/graphics/soft/memimg_test_image.h"
#include "mxlib/graphics/soft/memimg_triangle.h"

namespace MxLib {
namespace {
namespace texel_placement {

using Triangle = std::array<MEMIMG_VERTEX, 3>;
// Pixel (x, y) to the texel (column, row) it shows.
using TexelMap = std::map<std::pair<int, int>, std::pair<int, int>>;

constexpr int64_t kOne = 262144;

// Whole pixels of a fixed-point value, truncated toward zero.
int64_t Whole(int64_t fixed) {
    return fixed / kOne;
}

// The triangle's texels as its set-up and walk give them. `mended`: a coordinate that falls down
// the rows and is exactly the same along each row starts one unit back, unless the top vertex
// lies above row 0 and the leftmost one does not; where a coordinate changes exactly along one
// axis only, a pixel whose exact coordinate has reached the far edge (passed it, where the
// coordinate starts a unit back) is left out.
void PlainTriangle(const Triangle& tri, int sw, int sh, const MX_RECT& area, bool mended, TexelMap* out) {
    int64_t X[3], Y[3], U[3], V[3];
    for (int i = 0; i < 3; ++i) {
        X[i] = tri[size_t(i)].x * kOne + kOne / 2;
        Y[i] = tri[size_t(i)].y * kOne + kOne / 2;
        U[i] = tri[size_t(i)].u * kOne;
        V[i] = tri[size_t(i)].v * kOne;
    }
    auto sorted = [](const int64_t* key) {
        std::array<int, 3> o = {0, 1, 2};
        for (size_t i = 0; i < 2; ++i)
            for (size_t j = i + 1; j < 3; ++j)
                if (key[o[i]] > key[o[j]]) std::swap(o[i], o[j]);
        return o;
    };
    const std::array<int, 3> a = sorted(X), ys = sorted(Y);
    const int A0 = a[0], A1 = a[1], A2 = a[2];
    const int64_t dx1 = Whole(X[A1] - X[A0]), dy1 = Whole(Y[A1] - Y[A0]), du1 = Whole(U[A1] - U[A0]),
                  dv1 = Whole(V[A1] - V[A0]);
    const int64_t dx2 = Whole(X[A2] - X[A0]), dy2 = Whole(Y[A2] - Y[A0]), du2 = Whole(U[A2] - U[A0]),
                  dv2 = Whole(V[A2] - V[A0]);
    const int64_t det = dx2 * dy1 - dx1 * dy2;
    if (det == 0) return;
    const int64_t nux = du2 * dy1 - du1 * dy2, nuy = du1 * dx2 - du2 * dx1;
    const int64_t nvx = dv2 * dy1 - dv1 * dy2, nvy = dv1 * dx2 - dv2 * dx1;
    auto gradient = [det](int64_t numerator) { return int64_t(double(numerator) * 262144.0 / double(det)); };
    const int64_t dudx = gradient(nux), dudy = gradient(nuy), dvdx = gradient(nvx), dvdy = gradient(nvy);
    const int64_t x0 = Whole(X[A0]), y0 = Whole(Y[A0]);
    // Signs of the exact plane.
    const int64_t sign = det < 0 ? -1 : 1;
    const bool sameSide = (tri[size_t(ys[0])].y < 0) == (tri[size_t(A0)].y < 0);
    const bool uBefore = mended && sameSide && nuy * sign < 0 && nux == 0;
    const bool vBefore = mended && sameSide && nvy * sign < 0 && nvx == 0;
    const bool uCut = mended && (nux == 0 || nuy == 0), vCut = mended && (nvx == 0 || nvy == 0);
    const int64_t U0 = U[A0] - (uBefore ? 1 : 0), V0 = V[A0] - (vBefore ? 1 : 0);
    // Whether the exact coordinate at + (cols * nx + rows * ny) / det has reached size.
    auto reached = [det](int64_t at, int64_t nx, int64_t ny, int64_t cols, int64_t rows, int64_t size, bool before) {
        int64_t lhs = at * det + cols * nx + rows * ny, rhs = size * det;
        if (det < 0) lhs = -lhs, rhs = -rhs;
        return before ? lhs > rhs : lhs >= rhs;
    };

    struct Segment {
        int64_t startX, startY, step, rows;
    };
    auto segment = [](int64_t fromX, int64_t fromY, int64_t toX, int64_t toY) {
        const int64_t rows = Whole(toY - fromY);
        return Segment{fromX, fromY, (toX - fromX) / rows, rows};
    };
    std::vector<Segment> left, right;
    const int T = ys[0], M = ys[1], B = ys[2];
    if (Y[T] == Y[M]) {
        const int topLeft = X[T] > X[M] ? M : T, other = topLeft == T ? M : T;
        left = {segment(X[topLeft], Y[topLeft], X[B], Y[B])};
        right = {segment(X[other], Y[other], X[B], Y[B])};
    } else if (Y[M] == Y[B]) {
        const int leftEnd = X[M] > X[B] ? B : M, rightEnd = leftEnd == M ? B : M;
        left = {segment(X[T], Y[T], X[leftEnd], Y[leftEnd])};
        right = {segment(X[T], Y[T], X[rightEnd], Y[rightEnd])};
    } else {
        const double s2 = double(X[B] - X[T]) / (double(Y[B] - Y[T]) / 262144.0);
        const double s1 = double(X[M] - X[T]) / (double(Y[M] - Y[T]) / 262144.0);
        if (s2 > s1) {
            left = {segment(X[T], Y[T], X[M], Y[M]), segment(X[M], Y[M], X[B], Y[B])};
            right = {segment(X[T], Y[T], X[B], Y[B])};
        } else {
            right = {segment(X[T], Y[T], X[M], Y[M]), segment(X[M] + 1, Y[M], X[B], Y[B])};
            left = {segment(X[T], Y[T], X[B], Y[B])};
        }
    }

    size_t li = 0, ri = 0;
    int64_t lx = left[0].startX, rx = right[0].startX, lrows = left[0].rows, rrows = right[0].rows;
    int64_t y = Whole(left[0].startY), x = Whole(lx), n = Whole(rx) - x;
    for (;;) {
        int64_t px = x, pn = n;
        if (px < area.left) pn -= area.left - px, px = area.left;
        int64_t u = U0 + (px - x0) * dudx + (y - y0) * dudy, v = V0 + (px - x0) * dvdx + (y - y0) * dvdy;
        pn += 1;
        if (y >= area.top && y < area.bottom && px < area.right && pn > 0) {
            for (; pn > 0 && px < area.right; ++px, --pn, u += dudx, v += dvdx) {
                if (u < 0 || u >= sw * kOne || v < 0 || v >= sh * kOne) continue;
                if ((uCut && reached(tri[size_t(A0)].u, nux, nuy, px - x0, y - y0, sw, uBefore)) ||
                    (vCut && reached(tri[size_t(A0)].v, nvx, nvy, px - x0, y - y0, sh, vBefore)))
                    continue;
                (*out)[{int(px), int(y)}] = {int(u / kOne), int(v / kOne)};
            }
        }
        rx += right[ri].step;
        lx += left[li].step;
        x = Whole(lx);
        n = Whole(rx) - x;
        y += 1;
        --lrows;
        --rrows;
        if (lrows == 0) {
            if (++li == left.size()) return;
            lx = left[li].startX;
            lrows = left[li].rows;
            y = Whole(left[li].startY);
            x = Whole(lx);
            n = Whole(rx) - x;
        }
        if (rrows == 0) {
            if (++ri == right.size()) return;
            rx = right[ri].startX;
            rrows = right[ri].rows;
            n = Whole(rx) - x;
        }
    }
}

// The two triangles of a source of sw x sh on four corners: top left, top right, bottom left,
// bottom right, where the source's (0, 0), (w, 0), (0, h) and (w, h) land.
std::vector<Triangle> Quad(int sw, int sh, std::array<std::pair<int, int>, 4> at) {
    const MEMIMG_VERTEX a = {at[0].first, at[0].second, 0, 0}, b = {at[1].first, at[1].second, sw, 0};
    const MEMIMG_VERTEX c = {at[2].first, at[2].second, 0, sh}, d = {at[3].first, at[3].second, sw, sh};
    return {{a, b, c}, {b, c, d}};
}

// The texel a pixel shows, (-1, -1) where none was drawn.
std::pair<int, int> TexelAt(const TexelMap& m, int x, int y) {
    auto it = m.find({x, y});
    return it == m.end() ? std::make_pair(-1, -1) : it->second;
}

uint32_t TexelColour(int column, int row) {
    return 0x01000000u | uint32_t(row + 1) << 8 | uint32_t(column + 1);
}

constexpr int kW = 48, kH = 40;

class TriTexelPlacement : public testing::Test {
protected:
    TriTexelPlacement() {
        static const int tablesBuilt = MemImgTablesInit();
        (void)tablesBuilt;
        MemImgBlendModeSet(0, 255);
        MemImgDrawBrightSet(0xFFFFFFFF);
    }
    ~TriTexelPlacement() override { MemImgState = saved_; }

    // What the renderer draws, as texels; with `trans` through the loops beside the plain copy
    // (no texel has the transparent colour).
    static TexelMap Drawn(const std::vector<Triangle>& tris, int sw, int sh, const MX_RECT& area, bool trans,
                          int dw = kW, int dh = kH) {
        MemImgTestImage src(sw, sh, 1), dst(dw, dh, 1);
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x) src.Set(x, y, TexelColour(x, y));
        src.image.store->transparentFlag = trans ? 1 : 0;
        src.image.store->transparentColor = 0;
        MemImgDrawAreaSet(&area);
        for (const Triangle& t : tris) MemImgTriangle(&dst.image, &src.image, t.data(), trans ? 1 : 0, nullptr, 0);
        TexelMap out;
        for (auto [x, y] : dst.Drawn()) {
            const uint32_t c = dst.Get(x, y);
            out[{x, y}] = {int(c & 0xFF) - 1, int(c >> 8 & 0xFF) - 1};
        }
        return out;
    }
    static TexelMap Plain(const std::vector<Triangle>& tris, int sw, int sh, const MX_RECT& area, bool mended) {
        TexelMap out;
        for (const Triangle& t : tris) PlainTriangle(t, sw, sh, area, mended, &out);
        return out;
    }
    // The texel columns (rows) a map shows.
    static std::vector<int> Shown(const TexelMap& m, bool rows) {
        std::vector<int> out;
        for (auto& [p, t] : m) out.push_back(rows ? t.second : t.first);
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }

private:
    MEMIMG_STATE saved_ = MemImgState;
};

// A 10 x 10 picture on the four corners (0, 0), (30, 0), (0, 30), (30, 30): the texel step is a
// third of a texel truncated, so column 3 still shows texel 0; column 30, whose coordinate is the
// far edge exactly, is not drawn.
TEST_F(TriTexelPlacement, ThreeTimesEnlargedPictureHasAFourColumnFirstTexel) {
    const TexelMap got =
        Drawn(Quad(10, 10, {{{0, 0}, {30, 0}, {0, 30}, {30, 30}}}), 10, 10, {0, 0, kW, kH}, false);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(TexelAt(got, x, 0), std::make_pair(0, 0)) << "column " << x;
    EXPECT_EQ(TexelAt(got, 4, 0), std::make_pair(1, 0));
    EXPECT_EQ(TexelAt(got, 29, 0), std::make_pair(9, 0));
    EXPECT_EQ(TexelAt(got, 29, 29), std::make_pair(9, 9));
    EXPECT_EQ(got.count({30, 0}), 0u);
    EXPECT_EQ(got.size(), 900u);
}

// Triangles and four-cornered pictures, enlarged, shrunk, mirrored, turned and clipped, texel for
// texel as the plain walk gives them, through the plain copy and through the other loops.
TEST_F(TriTexelPlacement, TexelsAreWhereThePlainWalkPutsThem) {
    const MX_RECT whole = {0, 0, kW, kH};
    const struct Case {
        const char* name;
        int sw, sh;
        std::vector<Triangle> tris;
        MX_RECT area;
    } cases[] = {
        {"10 x 10 flipped top to bottom across row 0", 10, 10, Quad(10, 10, {{{20, 5}, {30, 5}, {20, -5}, {30, -5}}}),
         whole},
        {"8 x 6 flipped on a triangle across row 0, its leftmost vertex on top", 8, 6,
         {{{{5, -4, 0, 6}, {30, -4, 8, 6}, {11, 27, 0, 0}}}}, whole},
        {"8 x 6 flipped on a triangle across row 0, its leftmost vertex below", 8, 6,
         {{{{20, -4, 0, 6}, {30, -4, 8, 6}, {5, 27, 4, 0}}}}, whole},
        {"6 x 4 twice, turned half round across row 0", 6, 4, Quad(6, 4, {{{20, 5}, {8, 5}, {20, -3}, {8, -3}}}),
         whole},
        {"5 x 3 turned a quarter anticlockwise across row 0", 5, 3, Quad(5, 3, {{{2, 2}, {2, -3}, {5, 2}, {5, -3}}}),
         whole},
        {"10 x 10 three times", 10, 10, Quad(10, 10, {{{2, 1}, {32, 1}, {2, 31}, {32, 31}}}), whole},
        {"5 x 5 on 7 x 13", 5, 5, Quad(5, 5, {{{4, 3}, {11, 3}, {4, 16}, {11, 16}}}), whole},
        {"12 x 9 on 7 x 5", 12, 9, Quad(12, 9, {{{1, 1}, {8, 1}, {1, 6}, {8, 6}}}), whole},
        {"4 x 3 three times, mirrored left to right", 4, 3, Quad(4, 3, {{{13, 2}, {1, 2}, {13, 11}, {1, 11}}}),
         whole},
        {"5 x 3 flipped top to bottom", 5, 3, Quad(5, 3, {{{3, 9}, {8, 9}, {3, 6}, {8, 6}}}), whole},
        {"5 x 3 twice, flipped top to bottom", 5, 3, Quad(5, 3, {{{3, 10}, {13, 10}, {3, 4}, {13, 4}}}), whole},
        {"5 x 3 three times, flipped top to bottom", 5, 3, Quad(5, 3, {{{3, 12}, {18, 12}, {3, 3}, {18, 3}}}),
         whole},
        {"5 x 3 on 8 x 5, turned half round", 5, 3,
         Quad(5, 3, {{{20, 14}, {12, 14}, {20, 9}, {12, 9}}}), whole},
        {"5 x 3 turned a quarter clockwise", 5, 3, Quad(5, 3, {{{10, 2}, {10, 7}, {7, 2}, {7, 7}}}), whole},
        {"5 x 3 twice, turned a quarter anticlockwise", 5, 3, Quad(5, 3, {{{3, 14}, {3, 4}, {9, 14}, {9, 4}}}),
         whole},
        {"4 x 4 turned an eighth anticlockwise", 4, 4, Quad(4, 4, {{{10, 14}, {14, 10}, {14, 18}, {18, 14}}}),
         whole},
        {"6 x 4 twice, turned an eighth clockwise and flipped", 6, 4,
         Quad(6, 4, {{{8, 20}, {20, 32}, {16, 12}, {28, 24}}}), whole},
        {"6 x 3 sheared down the columns", 6, 3, Quad(6, 3, {{{30, 29}, {36, 19}, {30, 32}, {36, 22}}}), whole},
        {"2 x 4 twice, sheared along the rows", 2, 4, Quad(2, 4, {{{28, 29}, {30, 29}, {30, 33}, {32, 33}}}),
         whole},
        {"8 x 6 on a slanted triangle", 8, 6, {{{{5, 2, 0, 0}, {30, 9, 8, 0}, {11, 27, 0, 6}}}}, whole},
        {"8 x 6 on a slanted triangle, texels falling", 8, 6, {{{{5, 2, 8, 6}, {30, 9, 0, 6}, {11, 27, 8, 0}}}},
         whole},
        {"10 x 10 three times, clipped at the left", 10, 10, Quad(10, 10, {{{2, 1}, {32, 1}, {2, 31}, {32, 31}}}),
         {9, 0, kW, kH}},
        {"4 x 3 three times mirrored, clipped at the left", 4, 3,
         Quad(4, 3, {{{13, 2}, {1, 2}, {13, 11}, {1, 11}}}), {5, 0, kW, kH}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TexelMap want = Plain(c.tris, c.sw, c.sh, c.area, true);
        ASSERT_FALSE(want.empty());
        for (const bool trans : {false, true}) {
            const TexelMap got = Drawn(c.tris, c.sw, c.sh, c.area, trans);
            EXPECT_EQ(got.size(), want.size()) << "trans " << trans;
            for (auto& [p, t] : want) {
                auto it = got.find(p);
                ASSERT_TRUE(it != got.end()) << "not drawn: " << p.first << "," << p.second << " trans " << trans;
                ASSERT_EQ(it->second, t) << "at " << p.first << "," << p.second << " trans " << trans;
            }
        }
    }
}

// What each of the two departures from the plain steps keeps from happening, shown on the plain
// steps themselves: a picture enlarged by a factor that is no power of two repeats its last
// column at the far corner, whose coordinate is the far edge exactly; and a picture flipped top
// to bottom by a power of two has its top row on the far edge, left out, and its first texel row
// partly on the bottom vertex's row, which the walk leaves out: at its own size that row of the
// picture is lost.
TEST_F(TriTexelPlacement, FarEdgesAndFlippedRowsDepartFromThePlainSteps) {
    const MX_RECT whole = {0, 0, kW, kH};
    for (int size : {6, 7, 12, 30}) {
        SCOPED_TRACE(size);
        const std::vector<Triangle> quad = Quad(4, 4, {{{2, 2}, {2 + size, 2}, {2, 2 + size}, {2 + size, 2 + size}}});
        const TexelMap plain = Plain(quad, 4, 4, whole, false), got = Drawn(quad, 4, 4, whole, false);
        EXPECT_EQ(plain.count({2 + size, 2}), 1u) << "the plain steps draw the far column";
        EXPECT_EQ(got.count({2 + size, 2}), 0u);
        EXPECT_EQ(got.size(), size_t(size * size));
    }
    // Turned by an eighth, every texel row and column already shows on the plain steps: there
    // nothing starts a unit back, so the picture does not slide by a pixel.
    {
        const std::vector<Triangle> turned = Quad(4, 4, {{{10, 14}, {14, 10}, {14, 18}, {18, 14}}});
        const TexelMap plain = Plain(turned, 4, 4, whole, false), got = Drawn(turned, 4, 4, whole, false);
        const std::vector<int> all = {0, 1, 2, 3};
        EXPECT_EQ(Shown(plain, false), all);
        EXPECT_EQ(Shown(plain, true), all);
        EXPECT_EQ(Shown(got, false), all);
        EXPECT_EQ(Shown(got, true), all);
        EXPECT_EQ(TexelAt(got, 10, 14), std::make_pair(0, 0)) << "the first texel on the left corner";
        EXPECT_EQ(got.count({14, 10}), 0u) << "the top corner lies on the far edge";
    }
    // A picture sheared down its columns at its own size: the walk leaves out a pixel of its
    // near edge, so the one on its far edge is the only sample of its texel and stays.
    {
        const std::vector<Triangle> sheared = Quad(6, 3, {{{30, 29}, {36, 19}, {30, 32}, {36, 22}}});
        const TexelMap got = Drawn(sheared, 6, 3, whole, false);
        EXPECT_EQ(got.size(), 18u);
        std::set<std::pair<int, int>> texels;
        for (auto& [p, t] : got) texels.insert(t);
        EXPECT_EQ(texels.size(), 18u) << "every texel once";
        EXPECT_EQ(TexelAt(got, 33, 27), std::make_pair(3, 2));
    }
    for (int scale : {1, 2, 4}) {
        SCOPED_TRACE(scale);
        const int h = 3 * scale;
        const std::vector<Triangle> flip = Quad(5, 3, {{{2, 2 + h}, {2 + 5 * scale, 2 + h}, {2, 2}, {2 + 5 * scale, 2}}});
        const TexelMap plain = Plain(flip, 5, 3, whole, false), got = Drawn(flip, 5, 3, whole, false);
        EXPECT_EQ(plain.count({2, 2}), 0u) << "the plain steps leave the top row out";
        const std::vector<int> plainRows = scale == 1 ? std::vector<int>{1, 2} : std::vector<int>{0, 1, 2};
        EXPECT_EQ(Shown(plain, true), plainRows)
            << "at its own size the plain steps lose texel row 0";
        EXPECT_EQ(Shown(got, true), (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(got.size(), size_t(5 * scale * h));
        for (int x = 0; x < 5 * scale; ++x) {
            EXPECT_EQ(TexelAt(got, 2 + x, 2), std::make_pair(x / scale, 2)) << x;
            EXPECT_EQ(TexelAt(got, 2 + x, 1 + h), std::make_pair(x / scale, 0)) << x;
        }
    }
    // Turned a quarter anticlockwise at its own size, the texel columns run up the rows: the
    // plain steps lose texel column 0 the same way.
    const std::vector<Triangle> turned = Quad(5, 3, {{{2, 7}, {2, 2}, {5, 7}, {5, 2}}});
    const TexelMap plain = Plain(turned, 5, 3, whole, false), got = Drawn(turned, 5, 3, whole, false);
    EXPECT_EQ(Shown(plain, false), (std::vector<int>{1, 2, 3, 4})) << "the plain steps lose texel column 0";
    EXPECT_EQ(Shown(got, false), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(got.size(), 15u);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(TexelAt(got, 2 + x, 2 + y), std::make_pair(4 - y, x)) << x << "," << y;
}

// The mends key on the exact plane: a 1 x 1 picture turned a half over 640 x 480 and sheared by a
// row changes its texel row along each row by less than a unit a pixel, so its steps are those of
// an upright half turn, yet nothing starts a unit back and no far edge is cut; the exact half turn
// beside it starts a unit back. Both leave out column 0, where the mirrored texel column starts
// on the far edge.
TEST_F(TriTexelPlacement, MendsKeyOnTheExactPlane) {
    const MX_RECT screen = {0, 0, 640, 480};
    for (const bool sheared : {true, false}) {
        SCOPED_TRACE(sheared ? "sheared" : "exact half turn");
        const std::vector<Triangle> quad = Quad(1, 1, {{{640, 480}, {0, sheared ? 479 : 480}, {640, 0}, {0, 0}}});
        const TexelMap got = Drawn(quad, 1, 1, screen, false, 640, 480);
        std::map<int, int> rows;
        for (auto& [p, t] : got) ++rows[p.second];
        EXPECT_EQ(rows.size(), 480u);
        EXPECT_EQ(rows[0], 639) << "the top row";
        EXPECT_EQ(rows[479], 639) << "the bottom row";
        EXPECT_EQ(got, Plain(quad, 1, 1, screen, true));
    }
}

// A walk whose top vertex lies above row 0 starts a row low: a flipped picture crossing the top
// of the screen keeps its bottom row and tears nowhere; on screen it starts its texels a unit back.
TEST_F(TriTexelPlacement, FlippedPictureAcrossRowZeroKeepsItsBottomRow) {
    const MX_RECT whole = {0, 0, kW, kH};
    for (const int top : {-5, 5}) {
        SCOPED_TRACE(top);
        const TexelMap got = Drawn(Quad(10, 10, {{{20, top + 10}, {30, top + 10}, {20, top}, {30, top}}}), 10, 10,
                                   whole, false);
        // Rows of a vertex above row 0 truncate toward zero: the walk starts on the row below it.
        const int first = top < 0 ? top + 1 : top;
        TexelMap want;
        for (int y = std::max(first, 0); y < first + 10; ++y)
            for (int x = 20; x < 30; ++x) want[{x, y}] = {x - 20, first + 9 - y};
        EXPECT_EQ(got, want);
    }
}

}  // namespace texel_placement
}  // namespace
}  // namespace MxLib
