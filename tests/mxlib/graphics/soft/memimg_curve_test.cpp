// The circle and the oval: which pixels they cover, how often, and the rule each pixel gets.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "mxlib/graphics/soft/memimg.h"
#include "mxlib/graphics/soft/memimg_primitive.h"
#include "mxlib/graphics/soft/memimg_reference.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "mxlib/graphics/soft/memimg_test_image.h"
#include "platform/services.h"
#include "support/refusing_pages.h"

namespace MxLib {
namespace {

using CurveCounts = std::map<std::pair<int, int>, int>;  // pixel, relative to the centre -> times drawn

// Sets the same process-wide state as the blit tests. Tables are built once, on the first call.
void CurveTestState(int mode, int param, uint32_t bright, MX_RECT area) {
    static const int tablesBuilt = MemImgTablesInit();
    (void)tablesBuilt;
    MemImgBlendModeSet(mode, param);
    MemImgDrawBrightSet(bright);
    MemImgDrawAreaSet(&area);
}

// A radius up to 59 at the centre 64 keeps every shape inside the 128 by 128 image.
constexpr int kCurveSize = 128, kCurveCentre = 64;

// Adding blue 1 per plot onto black counts how many times each pixel was given the rule.
template <class Draw>
CurveCounts CurveCount(Draw draw, MX_RECT area = {0, 0, kCurveSize, kCurveSize}) {
    // Mode 2 at parameter 255 with colour 1 adds 1 to blue per plot. Starting from black, a
    // pixel's value is the number of times it was plotted.
    CurveTestState(2, 255, 0xFFFFFFFF, area);
    MemImgTestImage img(kCurveSize, kCurveSize, 1);
    draw(&img.image, 1u);
    CurveCounts out;
    // Keys are relative to the centre, so goldens do not depend on where the shape was drawn.
    for (auto [x, y] : img.Drawn()) out[{x - kCurveCentre, y - kCurveCentre}] = int(img.Get(x, y));
    return out;
}

CurveCounts CircleCounts(int r, bool fill, int sx = 0, int sy = 0) {
    return CurveCount([&](MEMIMG* d, uint32_t c) { MemImgCircle(d, kCurveCentre, kCurveCentre, r, c, fill, sx, sy); });
}
CurveCounts OvalCounts(int rx, int ry, bool fill, int sx = 0, int sy = 0) {
    return CurveCount([&](MEMIMG* d, uint32_t c) { MemImgOval(d, kCurveCentre, kCurveCentre, rx, ry, c, fill, sx, sy); });
}

// Counts pixels plotted exactly twice.
int CurveTwice(const CurveCounts& c) {
    int n = 0;
    for (auto& [p, k] : c) n += k == 2;
    return n;
}
// The highest plot count, 0 for an empty shape.
int CurveMost(const CurveCounts& c) {
    int n = 0;
    for (auto& [p, k] : c) n = std::max(n, k);
    return n;
}
// Pixels per row, from the top row down.
std::vector<int> CurveRows(const CurveCounts& c) {
    std::map<int, int> rows;
    for (auto& [p, k] : c) ++rows[p.second];
    std::vector<int> out;
    for (auto& [y, n] : rows) out.push_back(n);
    return out;
}
struct CurveBox {
    int left, top, right, bottom;  // inclusive, relative to the centre
    bool operator==(const CurveBox&) const = default;
};
CurveBox CurveBounds(const CurveCounts& c) {
    // Starts inverted, so an empty shape keeps left > right.
    CurveBox b{1000, 1000, -1000, -1000};
    for (auto& [p, k] : c) {
        b.left = std::min(b.left, p.first);
        b.right = std::max(b.right, p.first);
        b.top = std::min(b.top, p.second);
        b.bottom = std::max(b.bottom, p.second);
    }
    return b;
}

struct CurveGolden {
    const char* what;
    bool oval;
    int rx, ry, fill, sx, sy;
    int pixels, twice;
    std::vector<int> rows;  // empty: not checked
    CurveBox box;           // left > right: not checked
};

TEST(MemImgCurve, CoverageOfTheWorkedExamples) {
    // left > right marks a golden whose box is not checked.
    const CurveBox any{1, 0, 0, 0};
    // Read a row as follows: "circle 1" draws the four axis pixels once each, in rows 1, 2, 1.
    // "oval 5 0" draws nothing. A negative radius x draws like its positive.
    const CurveGolden goldens[] = {
        {"circle 0 filled", false, 0, 0, 1, 0, 0, 1, 0, {1}, {0, 0, 0, 0}},
        {"circle 1", false, 1, 0, 0, 0, 0, 4, 0, {1, 2, 1}, {-1, -1, 1, 1}},
        {"circle 1 filled", false, 1, 0, 1, 0, 0, 5, 0, {1, 3, 1}, {-1, -1, 1, 1}},
        {"circle 2", false, 2, 0, 0, 0, 0, 12, 0, {3, 2, 2, 2, 3}, {-2, -2, 2, 2}},
        {"circle 2 filled", false, 2, 0, 1, 0, 0, 21, 0, {3, 5, 5, 5, 3}, {-2, -2, 2, 2}},
        {"circle 3", false, 3, 0, 0, 0, 0, 16, 4, {}, {-3, -3, 3, 3}},
        {"circle 5", false, 5, 0, 0, 0, 0, 28, 0, {}, {-5, -5, 5, 5}},
        {"circle 5 filled", false, 5, 0, 1, 0, 0, 97, 0, {}, {-5, -5, 5, 5}},
        {"circle 2 x shift", false, 2, 0, 0, 1, 0, 10, 0, {2, 2, 2, 2, 2}, {-2, -2, 1, 2}},
        {"circle 2 x shift filled", false, 2, 0, 1, 1, 0, 16, 0, {2, 4, 4, 4, 2}, {-2, -2, 1, 2}},
        {"circle 2 both shifts filled", false, 2, 0, 1, 1, 1, 12, 0, {2, 4, 4, 2}, {-2, -2, 1, 1}},
        {"oval 1 1", true, 1, 1, 0, 0, 0, 4, 0, {1, 2, 1}, {-1, -1, 1, 1}},
        {"oval 1 1 filled", true, 1, 1, 1, 0, 0, 5, 0, {1, 3, 1}, {-1, -1, 1, 1}},
        {"oval 2 1", true, 2, 1, 0, 0, 0, 6, 2, {1, 4, 1}, {-2, -1, 2, 1}},
        {"oval 2 1 filled", true, 2, 1, 1, 0, 0, 7, 0, {1, 5, 1}, {-2, -1, 2, 1}},
        {"oval 1 2", true, 1, 2, 0, 0, 0, 6, 2, {1, 1, 2, 1, 1}, {-1, -2, 1, 2}},
        {"oval 1 2 filled", true, 1, 2, 1, 0, 0, 7, 0, {1, 1, 3, 1, 1}, {-1, -2, 1, 2}},
        {"oval 5 3", true, 5, 3, 0, 0, 0, 28, 0, {5, 4, 4, 2, 4, 4, 5}, {-5, -3, 5, 3}},
        {"oval 5 3 filled", true, 5, 3, 1, 0, 0, 61, 0, {5, 9, 11, 11, 11, 9, 5}, {-5, -3, 5, 3}},
        {"oval 3 5", true, 3, 5, 0, 0, 0, 28, 0, {}, {-3, -5, 3, 5}},
        {"oval 3 5 filled", true, 3, 5, 1, 0, 0, 61, 0, {3, 5, 5, 7, 7, 7, 7, 7, 5, 5, 3}, {-3, -5, 3, 5}},
        {"oval 10 5", true, 10, 5, 0, 0, 0, 52, 0, {}, {-10, -5, 10, 5}},
        {"oval 10 5 filled", true, 10, 5, 1, 0, 0, 171, 0, {5, 13, 17, 19, 21, 21, 21, 19, 17, 13, 5}, {-10, -5, 10, 5}},
        {"oval 10 1", true, 10, 1, 0, 0, 0, 22, 18, {1, 20, 1}, {-10, -1, 10, 1}},
        {"oval 10 1 filled", true, 10, 1, 1, 0, 0, 23, 0, {1, 21, 1}, {-10, -1, 10, 1}},
        {"oval -5 3", true, -5, 3, 1, 0, 0, 61, 0, {5, 9, 11, 11, 11, 9, 5}, {-5, -3, 5, 3}},
        {"oval 5 0", true, 5, 0, 1, 0, 0, 0, 0, {}, any},
        {"oval 5 3 x shift", true, 5, 3, 0, 1, 0, 26, 0, {}, {-5, -3, 4, 3}},
        {"oval 5 3 y shift", true, 5, 3, 0, 0, 1, 26, 0, {}, {-5, -3, 5, 2}},
        {"oval 5 3 both shifts", true, 5, 3, 0, 1, 1, 24, 0, {}, {-5, -3, 4, 2}},
        {"oval 3 5 x shift", true, 3, 5, 0, 1, 0, 26, 0, {}, {-3, -5, 2, 5}},
        {"oval 3 5 y shift", true, 3, 5, 0, 0, 1, 26, 0, {}, {-3, -5, 3, 4}},
        {"oval 10 5 y shift filled", true, 10, 5, 1, 0, 1, 150, 0, {}, {-10, -5, 10, 4}},
    };
    for (const CurveGolden& g : goldens) {
        SCOPED_TRACE(g.what);
        CurveCounts c = g.oval ? OvalCounts(g.rx, g.ry, g.fill, g.sx, g.sy) : CircleCounts(g.rx, g.fill, g.sx, g.sy);
        EXPECT_EQ(int(c.size()), g.pixels);
        EXPECT_EQ(CurveTwice(c), g.twice);
        EXPECT_LE(CurveMost(c), 2);
        if (!g.rows.empty()) {
            EXPECT_EQ(CurveRows(c), g.rows);
        }
        if (g.box.left <= g.box.right) {
            EXPECT_EQ(CurveBounds(c), g.box);
        }
        // Only outlines may plot a pixel twice; every filled golden plots each pixel at most once.
        if (g.fill) {
            EXPECT_EQ(CurveMost(c), c.empty() ? 0 : 1) << "a filled shape blends each pixel once";
        }
    }
    // The exact pixels where the text names them.
    EXPECT_EQ(CircleCounts(3, false).count({2, 2}) ? CircleCounts(3, false).at({2, 2}) : 0, 2);
    // Radius 0 plots its single pixel four times.
    EXPECT_EQ(CircleCounts(0, false), (CurveCounts{{{0, 0}, 4}}));
    EXPECT_EQ(OvalCounts(2, 1, false), (CurveCounts{{{-2, 0}, 1}, {{-1, 0}, 2}, {{1, 0}, 2}, {{2, 0}, 1}, {{0, -1}, 1}, {{0, 1}, 1}}));
    CurveCounts shifted = CircleCounts(2, false, 1, 0);
    // The x shift pulls the right half in by one column, so the right edge is at 1 instead of 2.
    for (auto p : {std::pair{-2, -1}, {-2, 0}, {-2, 1}, {-1, -2}, {-1, 2}, {0, -2}, {0, 2}, {1, -1}, {1, 0}, {1, 1}})
        EXPECT_EQ(shifted.count(p), 1u) << p.first << "," << p.second;
    CurveCounts thin = OvalCounts(10, 1, false);
    // The thin oval's centre is left undrawn, its tips are plotted once and the pixels next to
    // them twice.
    EXPECT_EQ(thin.count({0, 0}), 0u);
    EXPECT_EQ(thin.at({10, 0}), 1);
    EXPECT_EQ(thin.at({9, 0}), 2);
    // The oval of radii 3 and 5 is the 5-by-3 one turned.
    CurveCounts wide = OvalCounts(5, 3, false), tall = OvalCounts(3, 5, false), turned;
    // Swapping x and y turns the 5 by 3 outline into the 3 by 5 one, plot counts included.
    for (auto& [p, k] : wide) turned[{p.second, p.first}] = k;
    EXPECT_EQ(tall, turned);
}

TEST(MemImgCurve, RepeatedPixelsBlendAgain) {
    struct Case {
        bool oval;
        int rx, ry, fill;
        int x, y;
        uint32_t want;
    };
    // Mode 1 at P = 128 onto 0x40 under 0x80: once gives 0x60, twice 0x70, four times 0x7C.
    const Case cases[] = {{false, 0, 0, 0, 0, 0, 0x7C7C7C}, {false, 0, 0, 1, 0, 0, 0x606060}, {true, 2, 1, 0, 2, 0, 0x606060},
                          {true, 2, 1, 0, 1, 0, 0x707070},  {true, 2, 1, 0, 0, 1, 0x606060}, {true, 2, 1, 0, 0, 0, 0x404040}};
    for (const Case& c : cases) {
        CurveTestState(1, 128, 0xFFFFFFFF, {0, 0, 16, 16});
        MemImgTestImage img(16, 16, 1);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) img.Set(x, y, 0x404040);
        if (c.oval) MemImgOval(&img.image, 8, 8, c.rx, c.ry, 0x808080, c.fill, 0, 0);
        else MemImgCircle(&img.image, 8, 8, c.rx, 0x808080, c.fill, 0, 0);
        EXPECT_EQ(img.Get(8 + c.x, 8 + c.y), c.want) << c.rx << "x" << c.ry << " at " << c.x << "," << c.y;
    }
}

TEST(MemImgCurve, OvalWithEqualRadiiIsTheCircle) {
    for (int r = 1; r <= 59; ++r) {
        for (int fill = 0; fill < 2; ++fill) {
            CurveCounts circle = CircleCounts(r, fill), oval = OvalCounts(r, r, fill);
            // Pixel sets are compared, not counts, because the circle outline can plot a pixel
            // twice (radius 3 does at four pixels), while the equal-radii oval must plot each
            // pixel once.
            std::set<std::pair<int, int>> a, b;
            for (auto& [p, k] : circle) a.insert(p);
            for (auto& [p, k] : oval) b.insert(p);
            ASSERT_EQ(a, b) << "r " << r << " fill " << fill;
            ASSERT_EQ(CurveMost(oval), 1) << "r " << r << " fill " << fill;
        }
    }
}

// Shapes that cross the draw area's edges: what is drawn is the unclipped shape cut to the area, and the
// pixels next to the area stay untouched.
TEST(MemImgCurve, ClippingCutsTheShapeToTheArea) {
    std::mt19937 rng(2407);
    auto range = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int it = 0; it < 600; ++it) {
        bool oval = range(0, 1) == 1;
        // Circles take radii 0 to 20; ovals also take negative radii.
        int rx = range(oval ? -20 : 0, 20), ry = range(-20, 20), fill = range(0, 1), sx = range(0, 1), sy = range(0, 1);
        int cx = range(-10, 40) + kCurveCentre, cy = range(-10, 40) + kCurveCentre;
        MX_RECT area = {range(0, 20), range(0, 20), range(20, 40), range(20, 40)};
        // One time in ten the area has zero width and must draw nothing.
        if (range(0, 9) == 0) area.right = area.left;
        // Areas are drawn relative to the centre and then moved by it, like the shapes, so whole
        // and cut share coordinates.
        area = {area.left + kCurveCentre, area.top + kCurveCentre, area.right + kCurveCentre, area.bottom + kCurveCentre};
        auto draw = [&](MEMIMG* d, uint32_t c) {
            if (oval) MemImgOval(d, cx, cy, rx, ry, c, fill, sx, sy);
            else MemImgCircle(d, cx, cy, rx, c, fill, sx, sy);
        };
        // whole uses the full image as area and cut uses the random one; want is whole with pixels
        // outside the area removed.
        CurveCounts whole = CurveCount(draw), cut = CurveCount(draw, area);
        CurveCounts want;
        for (auto& [p, k] : whole) {
            int x = p.first + kCurveCentre, y = p.second + kCurveCentre;
            if (x >= area.left && x < area.right && y >= area.top && y < area.bottom) want[p] = k;
        }
        if (fill && oval && sy == 1) {
            // Two spans reach a row next to the centre here; one left or right of the area leaves the
            // row to the other, so only the bounds hold.
            for (auto& [p, k] : cut) {
                int x = p.first + kCurveCentre, y = p.second + kCurveCentre;
                ASSERT_TRUE(x >= area.left && x < area.right && y >= area.top && y < area.bottom);
            }
            continue;
        }
        ASSERT_EQ(cut, want) << (oval ? "oval " : "circle ") << cx << "," << cy << " r " << rx << "," << ry << " fill "
                             << fill << " shifts " << sx << sy << " area " << area.left << "," << area.top << ","
                             << area.right << "," << area.bottom;
    }
}

// Every mode and format against the slow reference on random pixels: the circle against the reference's
// own walk, the oval against the reference rule applied as many times as the oval covers each pixel.
TEST(MemImgCurve, RulesMatchTheReferenceOverRandomPixels) {
    std::mt19937 rng(2408);
    auto range = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto pick = [&](std::initializer_list<uint32_t> v) { return *(v.begin() + range(0, int(v.size()) - 1)); };
    for (int it = 0; it < 1500; ++it) {
        int colorType = range(0, 1);
        // Modes 7 and -1 are drawn too.
        int mode = int(pick({0, 1, 2, 3, 4, 10, 11, 7, uint32_t(-1)}));
        int param = int(pick({0, 1, 128, 255, uint32_t(rng()) & 0xFF}));
        uint32_t bright = pick({0xFFFFFFFF, 0x00FEFFFF, uint32_t(rng())});
        // 16-bit colours are masked to their low 16 bits.
        uint32_t colour = uint32_t(rng()) & (colorType == 1 ? 0xFFFFFFFFu : 0xFFFFu);
        MX_RECT area = {range(0, 8), range(0, 8), range(20, 40), range(20, 40)};
        bool oval = range(0, 1) == 1;
        int cx = range(0, 40), cy = range(0, 40), rx = range(0, 24), ry = range(1, 24), fill = range(0, 1);
        int sx = range(0, 1), sy = range(0, 1);
        CurveTestState(mode, param, bright, area);
        MemImgTestImage img(40, 40, colorType), want(40, 40, colorType);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                uint32_t v = uint32_t(rng());
                img.Set(x, y, v);
                want.Set(x, y, v);
            }
        if (oval) {
            MemImgOval(&img.image, cx, cy, rx, ry, colour, fill, sx, sy);
            // The oval's plot counts come from the same oval drawn around the 128-image centre,
            // with the area moved by the same amount.
            CurveCounts counts = CurveCount([&](MEMIMG* d, uint32_t c) {
                MemImgOval(d, cx + kCurveCentre, cy + kCurveCentre, rx, ry, c, fill, sx, sy);
            }, {area.left + kCurveCentre, area.top + kCurveCentre, area.right + kCurveCentre, area.bottom + kCurveCentre});
            // CurveCount set mode 2 for counting, so the test's own settings must be restored
            // before the reference rule runs.
            CurveTestState(mode, param, bright, area);
            for (auto& [p, k] : counts) {
                uint32_t v = want.Get(p.first, p.second);
                // The reference rule is applied once per plot, in place, so a pixel plotted twice
                // blends twice.
                for (int i = 0; i < k; ++i) MemImgReferencePrimitivePixel(colorType, &v, colour);
                want.Set(p.first, p.second, v);
            }
        } else {
            MemImgCircle(&img.image, cx, cy, rx, colour, fill, sx, sy);
            MemImgReferenceCircle(&want.image, cx, cy, rx, colour, fill, sx, sy);
        }
        ASSERT_EQ(img.Bytes(), want.Bytes()) << "iteration " << it << (oval ? " oval" : " circle") << " type "
                                             << colorType << " mode " << mode << " p " << param << " fill " << fill
                                             << " r " << rx << "," << ry << " shifts " << sx << sy;
    }
}

TEST(MemImgCurve, RefusedDestinationsStayUntouched) {
    CurveTestState(0, 0, 0xFFFFFFFF, {0, 0, 16, 16});
    // A 32-bit palette destination and a 16-bit destination with alpha. No circle or oval may
    // touch either, outline or filled.
    MemImgTestImage pal(16, 16, 1, 1, 0), alpha16(16, 16, 0, 0, 1);
    for (MemImgTestImage* img : {&pal, &alpha16}) {
        for (int fill = 0; fill < 2; ++fill) {
            MemImgCircle(&img->image, 8, 8, 5, 0xFFFF, fill, 0, 0);
            MemImgOval(&img->image, 8, 8, 5, 3, 0xFFFF, fill, 0, 0);
        }
        EXPECT_TRUE(img->Drawn().empty());
    }
    MemImgTestImage ok(16, 16, 1);
    // Left equals right, so the area is empty and nothing may be drawn.
    CurveTestState(0, 0, 0xFFFFFFFF, {4, 4, 4, 12});
    MemImgCircle(&ok.image, 8, 8, 5, 1, 1, 0, 0);
    MemImgOval(&ok.image, 8, 8, 5, 3, 1, 0, 0, 0);
    EXPECT_TRUE(ok.Drawn().empty()) << "an empty draw area";
}

// A 32-bit destination with alpha is drawn as a 32-bit one without: the same pixels get the same
// rule, and the alpha byte takes what the rule writes into the fourth byte.
TEST(MemImgCurve, AThirtyTwoBitDestinationWithAlphaIsDrawn) {
    struct Case {
        int mode, param;
        bool oval;
        int fill;
        uint32_t colour;
    };
    const Case cases[] = {{0, 0, false, 0, 0xAB123456}, {0, 0, false, 1, 0xAB123456}, {0, 0, true, 0, 0xAB123456},
                          {0, 0, true, 1, 0xAB123456},  {1, 128, false, 1, 0x808080}, {2, 255, false, 0, 0x808080},
                          {2, 200, true, 1, 0xC0C0C0},  {3, 255, false, 1, 0x000000}, {11, 77, true, 0, 0x406080}};
    std::mt19937 rng(2409);
    for (const Case& c : cases) {
        CurveTestState(c.mode, c.param, 0xFFFFFFFF, {2, 2, 30, 30});
        // Both images get the same random bytes, the alpha image only differing by its alpha flag.
        MemImgTestImage alpha(32, 32, 1, 0, 1), plain(32, 32, 1);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                uint32_t v = uint32_t(rng());
                alpha.Set(x, y, v);
                plain.Set(x, y, v);
            }
        const std::vector<uint8_t> before = alpha.Bytes();
        for (MemImgTestImage* img : {&alpha, &plain}) {
            if (c.oval)
                MemImgOval(&img->image, 16, 16, 9, 5, c.colour, c.fill, 0, 0);
            else
                MemImgCircle(&img->image, 16, 16, 7, c.colour, c.fill, 0, 0);
        }
        // Checks that something was drawn, so the equality below is not two untouched images.
        EXPECT_NE(alpha.Bytes(), before) << "mode " << c.mode << (c.oval ? " oval" : " circle") << " fill " << c.fill;
        EXPECT_EQ(alpha.Bytes(), plain.Bytes())
            << "mode " << c.mode << (c.oval ? " oval" : " circle") << " fill " << c.fill;
    }
    // The store writes the colour's top byte into the alpha byte.
    CurveTestState(0, 0, 0xFFFFFFFF, {0, 0, 16, 16});
    MemImgTestImage alpha(16, 16, 1, 0, 1);
    MemImgCircle(&alpha.image, 8, 8, 3, 0xAB123456, 1, 0, 0);
    // The top byte 0xAB lands in the alpha byte unchanged.
    EXPECT_EQ(alpha.Get(8, 8), 0xAB123456u);
    // Four below the centre is outside the filled radius 3, so it stays 0.
    EXPECT_EQ(alpha.Get(8, 12), 0u);
}

// A filled shape whose row map (a byte per row down to the draw area's bottom) cannot be had
// draws nothing. The image is tall in name only: its rows share one row of pixels, so the map is
// larger than any heap has free while the pixels stay few.
TEST(MemImgCurve, AFilledShapeWithoutItsRowMapDrawsNothing) {
    // 96 << 20 = 100663296 rows: a map of one byte per row is that many bytes.
    constexpr int kRows = 96 << 20;
    for (bool refused : {false, true}) {
        for (bool oval : {false, true}) {
            MemImgTestImage img(16, 16, 1);
            MEMIMG tall = img.image;
            tall.height = kRows;
            const intptr_t pitch = img.image.store->pitch;
            // A pitch of 0 makes every row address the same 16 pixels; the pitch is restored
            // before the pixels are read.
            img.image.store->pitch = 0;
            CurveTestState(0, 0, 0xFFFFFFFF, {0, 0, 16, kRows});
            const Platform::Services was = Platform::Installed();
            // Wraps the installed page services, or the native ones when none are installed, with
            // the map's size as the threshold. It is installed only in the refused case.
            TestSupport::PagesRefusingLarge pages(was.pages ? *was.pages : *Platform::NativeServices().pages, size_t(kRows));
            Platform::Services services = was;
            if (refused) services.pages = &pages;
            Platform::Install(services);
            if (oval)
                MemImgOval(&tall, 8, 8, 3, 2, 0x123456, 1, 0, 0);
            else
                MemImgCircle(&tall, 8, 8, 3, 0x123456, 1, 0, 0);
            // The services are restored right after the draw, before any check, so later code gets
            // the real pages.
            Platform::Install(was);
            img.image.store->pitch = pitch;
            // With the map, the shape is drawn; without it, no pixel changes.
            EXPECT_EQ(img.Drawn().empty(), refused) << (oval ? "oval" : "circle") << (refused ? " refused" : "");
        }
    }
}

// A long, thin oval walks about a * a / b sub-steps; it must still give its exact pixels.
TEST(MemImgCurve, ThinOvalsKeepTheirPixels) {
    CurveTestState(2, 255, 0xFFFFFFFF, {0, 0, 2100, 8});
    MemImgTestImage img(2100, 8, 1);
    MemImgOval(&img.image, 1050, 4, 1000, 1, 1, 0, 0, 0);
    std::set<std::pair<int, int>> drawn = img.Drawn();
    // Row 4 runs from 50 to 2050, 2001 pixels, less the undrawn centre, giving 2000. The two
    // pixels above and below the centre bring the total to 2002.
    EXPECT_EQ(drawn.size(), 2002u);
    EXPECT_EQ(img.Get(1050, 4), 0u);
    EXPECT_EQ(img.Get(50, 4), 1u);
    EXPECT_EQ(img.Get(51, 4), 2u);
    EXPECT_EQ(img.Get(1050, 3), 1u);
    EXPECT_EQ(img.Get(1050, 5), 1u);
    MemImgTestImage big(8, 8, 1);
    CurveTestState(0, 0, 0xFFFFFFFF, {0, 0, 8, 8});
    // A radius of 1000000 on an 8-wide image, filled: the whole centre row plus one pixel above
    // and below it.
    MemImgOval(&big.image, 4, 4, 1000000, 1, 1, 1, 0, 0);
    EXPECT_EQ(big.Drawn().size(), 8u + 2u) << "the centre row and the two tips";
}

}  // namespace
}  // namespace MxLib
