// Triangles: which pixels the walk covers, clipping, and the flat-colour rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mxlib/graphics/soft/memimg.h"
#include "mxlib/graphics/soft/memimg_reference.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "mxlib/graphics/soft/memimg_test_image.h"
#include "mxlib/graphics/soft/memimg_triangle.h"

namespace MxLib {
namespace {

void TriTestState(int mode, int param, uint32_t bright, MX_RECT area) {
    static const int tablesBuilt = MemImgTablesInit();
    (void)tablesBuilt;
    MemImgBlendModeSet(mode, param);
    MemImgDrawBrightSet(bright);
    MemImgDrawAreaSet(&area);
}

using TriPixels = std::set<std::pair<int, int>>;
using TriCounts = std::map<std::pair<int, int>, int>;

// How many times a flat triangle gives each pixel of a 64 x 64 image the rule: adding blue 1 onto
// black counts them.
TriCounts TriCoverCounts(std::array<MEMIMG_VERTEX, 3> v, MX_RECT area = {0, 0, 64, 64}) {
    TriTestState(2, 255, 0xFFFFFFFF, area);
    MemImgTestImage img(64, 64, 1);
    MemImgTriangle(&img.image, nullptr, v.data(), 0, nullptr, 1);
    TriCounts out;
    for (auto p : img.Drawn()) out[p] = int(img.Get(p.first, p.second));
    return out;
}

TriPixels TriCover(std::array<MEMIMG_VERTEX, 3> v, MX_RECT area = {0, 0, 64, 64}) {
    TriPixels out;
    for (auto& [p, k] : TriCoverCounts(v, area)) out.insert(p);
    return out;
}

std::map<int, std::pair<int, int>> TriRowRanges(const TriPixels& p) {
    std::map<int, std::pair<int, int>> rows;
    for (auto [x, y] : p) {
        auto it = rows.find(y);
        if (it == rows.end())
            rows[y] = {x, x};
        else
            it->second = {std::min(it->second.first, x), std::max(it->second.second, x)};
    }
    return rows;
}

TEST(MemImgTriangleWalk, CoversTheWorkedTriangles) {
    // Flat top: row k from column 0 to 10 - k, rows 0 to 9.
    TriPixels top = TriCover({{{0, 0, 0, 0}, {10, 0, 0, 0}, {0, 10, 0, 0}}});
    EXPECT_EQ(top.size(), 65u);
    auto rows = TriRowRanges(top);
    ASSERT_EQ(rows.size(), 10u);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(rows[k], std::make_pair(0, 10 - k)) << "row " << k;
    // Flat bottom: one pixel at the top vertex, row 10 not drawn.
    TriPixels bottom = TriCover({{{5, 0, 0, 0}, {0, 10, 0, 0}, {10, 10, 0, 0}}});
    auto brows = TriRowRanges(bottom);
    EXPECT_EQ(brows[0], std::make_pair(5, 5));
    EXPECT_EQ(brows.size(), 10u);
    EXPECT_EQ(brows.count(10), 0u);
    for (int k = 1; k < 10; ++k) EXPECT_LE(brows[k].first, brows[k - 1].first);
    // A top vertex above row 0 starts the walk one row below its own (rows truncate toward
    // zero) and covers as many rows as its height from there, whichever side the middle vertex
    // lies on: its lowest drawn row is the bottom vertex's, and no row is walked twice (a blend
    // would apply twice).
    for (const std::array<MEMIMG_VERTEX, 3>& v :
         {std::array<MEMIMG_VERTEX, 3>{{{5, -1, 0, 0}, {0, 10, 0, 0}, {12, 20, 0, 0}}},
          std::array<MEMIMG_VERTEX, 3>{{{5, -1, 0, 0}, {12, 10, 0, 0}, {0, 20, 0, 0}}},
          std::array<MEMIMG_VERTEX, 3>{{{5, -5, 0, 0}, {0, 10, 0, 0}, {12, 20, 0, 0}}}}) {
        SCOPED_TRACE(v[0].y);
        auto arows = TriRowRanges(TriCover(v));
        EXPECT_EQ(arows.begin()->first, 0);
        EXPECT_EQ(arows.rbegin()->first, 20);
        for (auto& [p, k] : TriCoverCounts(v)) EXPECT_EQ(k, 1) << p.first << "," << p.second;
    }
    for (auto& [p, k] : TriCoverCounts({{{5, 0, 0, 0}, {0, 10, 0, 0}, {12, 20, 0, 0}}})) EXPECT_EQ(k, 1);
    // Nothing at all without area.
    EXPECT_TRUE(TriCover({{{1, 1, 0, 0}, {5, 5, 0, 0}, {9, 9, 0, 0}}}).empty());
    EXPECT_TRUE(TriCover({{{3, 3, 0, 0}, {3, 3, 0, 0}, {3, 3, 0, 0}}}).empty());
    EXPECT_TRUE(TriCover({{{3, 3, 0, 0}, {30, 3, 0, 0}, {9, 3, 0, 0}}}).empty());
}

TEST(MemImgTriangleWalk, OrderAndWindingDoNotMatter) {
    std::mt19937 rng(1401);
    auto range = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int it = 0; it < 80; ++it) {
        std::array<MEMIMG_VERTEX, 3> v;
        for (auto& p : v) p = {range(-8, 70), range(-8, 70), 0, 0};
        TriPixels want = TriCover(v);
        std::array<int, 3> perm = {0, 1, 2};
        while (std::next_permutation(perm.begin(), perm.end())) {
            std::array<MEMIMG_VERTEX, 3> w = {v[size_t(perm[0])], v[size_t(perm[1])], v[size_t(perm[2])]};
            ASSERT_EQ(TriCover(w), want) << it;
        }
    }
}

// What a clipped triangle draws is the unclipped one cut to the area, and nothing outside the area is
// written, also for vertices far outside the fixed-point range.
TEST(MemImgTriangleWalk, ClippingCutsTheTriangleToTheArea) {
    std::mt19937 rng(1402);
    auto range = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int it = 0; it < 500; ++it) {
        std::array<MEMIMG_VERTEX, 3> v;
        for (auto& p : v) p = {range(-20, 84), range(-20, 84), 0, 0};
        MX_RECT area = {range(0, 30), range(0, 30), range(30, 64), range(30, 64)};
        TriPixels whole = TriCover(v), cut = TriCover(v, area), want;
        for (auto [x, y] : whole)
            if (x >= area.left && x < area.right && y >= area.top && y < area.bottom) want.insert({x, y});
        ASSERT_EQ(cut, want) << it;
    }
    for (int it = 0; it < 300; ++it) {
        std::array<MEMIMG_VERTEX, 3> v;
        for (auto& p : v) p = {int(rng()) >> range(0, 20), int(rng()) >> range(0, 20), 0, 0};
        MX_RECT area = {range(0, 30), range(0, 30), range(30, 64), range(30, 64)};
        for (auto [x, y] : TriCover(v, area))
            ASSERT_TRUE(x >= area.left && x < area.right && y >= area.top && y < area.bottom) << it;
    }
}

TEST(MemImgTriangleFlat, WorkedPixelValues) {
    struct Golden {
        const char* what;
        int colorType, mode, param;
        uint32_t bright, colour, dest, want;
    };
    const uint32_t W = 0xFFFFFFFFu;
    const Golden goldens[] = {
        {"16-bit tint through the table", 0, 0, 0, 0x808080, 0xF81F, 0, 0x780F},
        {"bits above 16 ignored", 0, 0, 0, 0x808080, 0x1F81F, 0, 0x780F},
        {"white leaves the colour", 1, 0, 0, 0x00FFFFFF, 0xAB123456, 0x11111111, 0xAB123456},
        {"a bright byte of 254", 1, 0, 0, 0x00FEFFFF, 0x00FFFFFF, 0, 0x00FEFFFF},
        {"bright 0 keeps the fourth byte", 1, 0, 0, 0, 0xAB123456, 0, 0xAB000000},
        {"mode 1 p 254", 1, 1, 254, W, 0xFF, 0x33000000, 0x330000FD},
        {"mode 1 p 255 is a store", 1, 1, 255, W, 0xAB123456, 0, 0xAB123456},
        {"mode 1 p 0", 1, 1, 0, W, 0xFFFFFF, 0x123456, 0x123456},
        {"mode 4 white 32", 1, 4, 0, W, 0xFFFFFF, 0x44FF8001, 0x44FE7F00},
        {"mode 4 white 16", 0, 4, 0, W, 0xFFFF, 0xF800, 0xF000},
        {"mode 3 black 16", 0, 3, 255, W, 0, 0, 0x0800},
        {"mode 3 black 32", 1, 3, 255, W, 0, 0xFF000000, 0x00010100},
        {"mode 2 zero amount", 1, 2, 1, W, 0x808080, 0xFF123456, 0x00123456},
        {"mode 2 green 200 carries into red", 1, 2, 255, W, 0xC800, 0x6400, 0x1FF00},
        {"mode 2 green 16 carries into red", 0, 2, 255, W, 40 << 5, 40 << 5, 0x0FC0},
        {"mode 10 p 0", 1, 10, 0, W, 0, 0x123456, 0x123456},
        {"mode 7", 1, 7, 128, W, 0xFFFFFF, 0x123456, 0x123456},
    };
    for (const Golden& g : goldens) {
        SCOPED_TRACE(g.what);
        TriTestState(g.mode, g.param, g.bright, {0, 0, 4, 4});
        MemImgTestImage img(4, 4, g.colorType);
        img.Set(0, 0, g.dest);
        const MEMIMG_VERTEX v[3] = {{0, 0, 0, 0}, {4, 0, 0, 0}, {0, 4, 0, 0}};
        MemImgTriangle(&img.image, nullptr, v, 0, nullptr, g.colour);
        EXPECT_EQ(img.Get(0, 0), g.want);
    }
    // Palette and alpha destinations are refused.
    TriTestState(0, 0, W, {0, 0, 4, 4});
    MemImgTestImage pal(4, 4, 1, 1, 0), alpha(4, 4, 1, 0, 1);
    const MEMIMG_VERTEX v[3] = {{0, 0, 0, 0}, {4, 0, 0, 0}, {0, 4, 0, 0}};
    MemImgTriangle(&pal.image, nullptr, v, 0, nullptr, 5);
    MemImgTriangle(&alpha.image, nullptr, v, 0, nullptr, 5);
    EXPECT_TRUE(pal.Drawn().empty());
    EXPECT_TRUE(alpha.Drawn().empty());
}

uint32_t TriTableTint(int colorType, uint32_t colour, uint32_t bright) {
    auto t = [](uint32_t c, uint32_t b) { return b * c / 255; };
    uint32_t br = bright >> 16 & 0xFF, bg = bright >> 8 & 0xFF, bb = bright & 0xFF;
    if (colorType == 1)
        return (colour & 0xFF000000u) | t(colour >> 16 & 0xFF, br) << 16 | t(colour >> 8 & 0xFF, bg) << 8 |
               t(colour & 0xFF, bb);
    return t(colour >> 11 & 31, br) << 11 | t(colour >> 5 & 63, bg) << 5 | t(colour & 31, bb);
}

// Every mode and format on random pixels: covered pixels take the reference rule of the colour tinted
// as floor(b * c / 255), each exactly once; the rest stay.
TEST(MemImgTriangleFlat, RulesMatchTheReferenceOverRandomPixels) {
    std::mt19937 rng(1403);
    auto range = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto pick = [&](std::initializer_list<uint32_t> v) { return *(v.begin() + range(0, int(v.size()) - 1)); };
    for (int it = 0; it < 1000; ++it) {
        int colorType = range(0, 1);
        int mode = int(pick({0, 1, 2, 3, 4, 10, 11, 5, 12, uint32_t(-1)}));
        int param = int(pick({0, 1, 128, 254, 255, uint32_t(rng()) & 0xFF}));
        uint32_t bright = pick({0xFFFFFFFF, 0x00FEFFFF, 0, uint32_t(rng())});
        uint32_t colour = uint32_t(rng()) & (colorType == 1 ? 0xFFFFFFFFu : 0xFFFFu);
        std::array<MEMIMG_VERTEX, 3> v;
        for (auto& p : v) p = {range(-10, 74), range(-10, 74), 0, 0};
        MX_RECT area = {range(0, 20), range(0, 20), range(44, 64), range(44, 64)};
        TriCounts cover = TriCoverCounts(v, area);
        TriTestState(mode, param, bright, area);
        MemImgTestImage img(64, 64, colorType), want(64, 64, colorType);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                uint32_t value = uint32_t(rng());
                img.Set(x, y, value);
                want.Set(x, y, value);
            }
        MemImgTriangle(&img.image, nullptr, v.data(), 0, nullptr, colour);
        MemImgDrawBrightSet(0xFFFFFFFF);
        uint32_t tinted = TriTableTint(colorType, colour, bright);
        for (auto& [p, k] : cover) {
            uint32_t value = want.Get(p.first, p.second);
            for (int i = 0; i < k; ++i) MemImgReferencePrimitivePixel(colorType, &value, tinted);
            want.Set(p.first, p.second, value);
        }
        ASSERT_EQ(img.Bytes(), want.Bytes()) << "iteration " << it << " type " << colorType << " mode " << mode << " p "
                                             << param << std::hex << " bright " << bright << " colour " << colour;
    }
}

}  // namespace
}  // namespace MxLib

namespace MxLib {
namespace {

// A triangle mapping its source one to one draws, in every mode, format, source kind and option,
// exactly what the textured reference draws on the pixels it covers, and nothing elsewhere.
class TriTexturedDifferential : public testing::Test, protected MemImgRandomImages {
protected:
    TriTexturedDifferential() : MemImgRandomImages(1404) {}

    void RunOne(int colorType, int kind, int mode, bool withBlend, int tint, int trans, int param, bool turned) {
        TriTestState(mode, param, tint == 0 ? 0xFFFFFFFF : (tint == 1 ? 0x00FFFFFE : R()),
                     {Range(0, 6), Range(0, 6), Range(10, 30), Range(10, 20)});
        MemImgBlendGraphTableSet(Range(0, 255), Range(0, 255));
        int sw = Range(1, 16), sh = Range(1, 10), x = Range(0, 12), y = Range(0, 8);
        MemImgTestImage src(sw, sh, colorType, kind == 2, kind == 1), fast(30, 20, colorType), ref(30, 20, colorType),
            blend(sw + Range(0, 2), sh + Range(0, 2), 2);
        Fill(src, kind, colorType);
        Fill(fast, 0, colorType);
        std::memcpy(ref.image.store->pixels, fast.image.store->pixels, size_t(fast.image.store->pitch) * 20);
        std::vector<uint8_t> before = fast.Bytes();
        Fill(blend, 0, 2);
        src.image.store->transparentFlag = Range(0, 5) != 0;
        src.image.store->transparentColor = Range(0, 4) == 0 ? R() : src.Get(Range(0, sw - 1), Range(0, sh - 1));
        const MEMIMG* b = withBlend ? &blend.image : nullptr;
        // Either half of the quad, each vertex carrying its own texel corner. Turned a quarter clockwise,
        // the texel coordinate runs down the rows and back along the columns, so that a column's
        // sample meets the texel edge v = H first and the picture starts one column in.
        int half = Range(0, 1);
        std::array<MEMIMG_VERTEX, 3> v;
        if (!turned) {
            v = half == 0
                    ? std::array<MEMIMG_VERTEX, 3>{{{x, y, 0, 0}, {x + sw, y, sw, 0}, {x, y + sh, 0, sh}}}
                    : std::array<MEMIMG_VERTEX, 3>{{{x + sw, y, sw, 0}, {x, y + sh, 0, sh}, {x + sw, y + sh, sw, sh}}};
        } else {
            v = half == 0
                    ? std::array<MEMIMG_VERTEX, 3>{{{x, y, 0, sh}, {x + sh, y, 0, 0}, {x, y + sw, sw, sh}}}
                    : std::array<MEMIMG_VERTEX, 3>{{{x + sh, y, 0, 0}, {x, y + sw, sw, sh}, {x + sh, y + sw, sw, 0}}};
        }
        MemImgTriangle(&fast.image, &src.image, v.data(), trans, b, 0);
        // The reference draws the turned picture as a plain placement of a turned copy.
        int rw = turned ? sh : sw, rh = turned ? sw : sh, rx = turned ? x + 1 : x;
        MemImgTestImage turnedSrc(rw, rh, colorType, kind == 2, kind == 1), turnedBlend(rw, rh, 2);
        const MEMIMG* shown = &src.image;
        const MEMIMG* shownBlend = b;
        if (turned) {
            for (int j = 0; j < rh; ++j)
                for (int i = 0; i < rw; ++i) {
                    turnedSrc.Set(i, j, src.Get(j, sh - 1 - i));
                    turnedBlend.Set(i, j, blend.Get(j, sh - 1 - i));
                }
            if (kind == 2) std::memcpy(turnedSrc.image.store->palette, src.image.store->palette, 1024);
            turnedSrc.image.store->transparentFlag = src.image.store->transparentFlag;
            turnedSrc.image.store->transparentColor = src.image.store->transparentColor;
            shown = &turnedSrc.image;
            shownBlend = withBlend ? &turnedBlend.image : nullptr;
        }
        MemImgReferenceTexturedBlit(&ref.image, shown, rx, y, trans, shownBlend);
        MX_RECT area = MemImgState.drawArea;
        TriCounts cover = TriCoverCounts(v, area);
        for (int py = 0; py < 20; ++py)
            for (int px = 0; px < 30; ++px) {
                bool inside = cover.count({px, py}) != 0 && px >= rx && px < rx + rw && py < y + rh;
                uint32_t want = inside ? ref.Get(px, py) : 0;
                if (!inside)
                    std::memcpy(&want, before.data() + py * fast.image.store->pitch + px * fast.Bpp(),
                                size_t(fast.Bpp()));
                ASSERT_EQ(fast.Get(px, py), want)
                    << "at " << px << "," << py << " type " << colorType << " kind " << kind << " mode " << mode
                    << " p " << param << " blend " << withBlend << " tint " << tint << " trans " << trans << " source "
                    << sw << "x" << sh << " at " << x << "," << y << " turned " << turned;
            }
    }
};

TEST_F(TriTexturedDifferential, EveryKernelMatchesTheTexturedReference) {
    for (int colorType = 0; colorType < 2; ++colorType)
        for (int kind = 0; kind < 3; ++kind)
            for (int mode : {0, 1, 2, 3, 4, 10, 11, 6})
                for (int withBlend = 0; withBlend < 2; ++withBlend)
                    for (int tint = 0; tint < 3; ++tint)
                        for (int trans = 0; trans < 2; ++trans)
                            for (int param : {0, 128, 255, -1})
                                for (bool turned : {false, true})
                                    ASSERT_NO_FATAL_FAILURE(RunOne(colorType, kind, mode, withBlend != 0, tint, trans,
                                                                   param < 0 ? Range(0, 255) : param, turned));
}

TEST(MemImgTriangleTextured, QuadsPlaceAndScaleTheirTexels) {
    std::mt19937 rng(1405);
    for (int scale = 1; scale <= 2; ++scale) {  // exact in 14.18 fixed point
        for (auto [w, h] : {std::pair{7, 5}, {16, 16}, {1, 1}, {33, 17}}) {
            TriTestState(0, 0, 0xFFFFFFFF, {0, 0, 120, 70});
            MemImgTestImage src(w, h, 1), dst(120, 70, 1);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) src.Set(x, y, (uint32_t(rng()) & 0xFFFFFF) | 0x01000000u);
            int x0 = 3, y0 = 2, W = w * scale, H = h * scale;
            const MEMIMG_VERTEX a[3] = {{x0, y0, 0, 0}, {x0 + W, y0, w, 0}, {x0, y0 + H, 0, h}};
            const MEMIMG_VERTEX b[3] = {{x0 + W, y0, w, 0}, {x0, y0 + H, 0, h}, {x0 + W, y0 + H, w, h}};
            MemImgTriangle(&dst.image, &src.image, a, 0, nullptr, 0);
            MemImgTriangle(&dst.image, &src.image, b, 0, nullptr, 0);
            EXPECT_EQ(dst.Drawn().size(), size_t(W * H)) << w << "x" << h << " scale " << scale;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    ASSERT_EQ(dst.Get(x0 + x, y0 + y), src.Get(x / scale, y / scale))
                        << w << "x" << h << " scale " << scale << " at " << x << "," << y;
        }
    }
}

TEST(MemImgTriangleTextured, RefusesWhatItCannotDraw) {
    TriTestState(0, 0, 0xFFFFFFFF, {0, 0, 16, 16});
    MemImgTestImage src(8, 8, 1), src16(8, 8, 0), dst(16, 16, 1), smallBlend(7, 8, 2), wide(8192, 1, 1);
    for (int i = 0; i < 8; ++i) src.Set(i, i, 0x123456);
    wide.Set(0, 0, 0x123456);
    const MEMIMG_VERTEX v[3] = {{0, 0, 0, 0}, {16, 0, 8, 0}, {0, 16, 0, 8}};
    MemImgTriangle(&dst.image, &src16.image, v, 0, nullptr, 0);
    MemImgTriangle(&dst.image, &src.image, v, 0, &smallBlend.image, 0);
    MemImgTriangle(&dst.image, &wide.image, v, 0, nullptr, 0);
    EXPECT_TRUE(dst.Drawn().empty());
    MemImgTriangle(&dst.image, &src.image, v, 0, nullptr, 0);
    EXPECT_FALSE(dst.Drawn().empty());
}

}  // namespace
}  // namespace MxLib

namespace MxLib {
namespace {

TEST(MemImgQuadTransform, DrawsTheSourceOrRejectsByItsBox) {
    TriTestState(0, 0, 0xFFFFFFFF, {20, 20, 60, 60});
    MemImgTestImage src(6, 4, 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) src.Set(x, y, 0x01000000u | uint32_t(y * 16 + x + 1));
    // Unturned, then mirrored left to right by swapping points 0 and 1 and points 2 and 3: the
    // mirror's left column maps onto the far edge w and is left out, its right one is walked and
    // shows texel 0, so it lies one column on.
    {
        MemImgTestImage dst(80, 80, 1);
        const int32_t plain[8] = {30, 30, 36, 30, 30, 34, 36, 34};
        MemImgQuadTransform(&dst.image, &src.image, plain, 0, nullptr);
        EXPECT_EQ(dst.Drawn().size(), 24u);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) EXPECT_EQ(dst.Get(30 + x, 30 + y), src.Get(x, y)) << x << "," << y;
        MemImgTestImage mirrored(80, 80, 1);
        const int32_t flop[8] = {36, 30, 30, 30, 36, 34, 30, 34};
        MemImgQuadTransform(&mirrored.image, &src.image, flop, 0, nullptr);
        EXPECT_EQ(mirrored.Drawn().size(), 24u);
        for (int y = 0; y < 4; ++y)
            for (int x = 31; x <= 36; ++x) EXPECT_EQ(mirrored.Get(x, 30 + y), src.Get(36 - x, y)) << x << "," << y;
    }
    // Shapes whose box misses the area draw nothing; one across its edge draws only inside it.
    for (auto [x, y] : {std::pair{0, 30}, {70, 30}, {30, 0}, {30, 70}, {14, 30}}) {
        MemImgTestImage dst(80, 80, 1);
        const int32_t pts[8] = {x, y, x + 6, y, x, y + 4, x + 6, y + 4};
        MemImgQuadTransform(&dst.image, &src.image, pts, 0, nullptr);
        EXPECT_TRUE(dst.Drawn().empty()) << x << "," << y;
    }
    MemImgTestImage dst(80, 80, 1);
    const int32_t across[8] = {17, 30, 23, 30, 17, 34, 23, 34};
    MemImgQuadTransform(&dst.image, &src.image, across, 0, nullptr);
    EXPECT_EQ(dst.Drawn().size(), 12u);
    EXPECT_EQ(dst.Get(20, 30), src.Get(3, 0));
}

}  // namespace
}  // namespace MxLib

namespace MxLib {
namespace {

// Whole pixels truncate toward zero, so a vertex at -1 lands on column (or row) 0. A quad one pixel
// left of the image draws what the same quad at column 0 draws, texel 0 on column 0 where texel 1
// belongs; one pixel above, it shows texel row 0 on row 0 and draws rows 0 to 3 where only three
// rows of the image are on it.
TEST(MemImgQuadTransform, CornersAtMinusOneLandOnZero) {
    TriTestState(0, 0, 0xFFFFFFFF, {0, 0, 20, 20});
    MemImgTestImage src(4, 4, 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) src.Set(x, y, 0x01000000u | uint32_t(y * 16 + x + 1));
    MemImgTestImage left(20, 20, 1), inside(20, 20, 1), above(20, 20, 1);
    const int32_t fromLeft[8] = {-1, 0, 3, 0, -1, 4, 3, 4};
    const int32_t at0[8] = {0, 0, 4, 0, 0, 4, 4, 4};
    const int32_t fromAbove[8] = {0, -1, 4, -1, 0, 3, 4, 3};
    MemImgQuadTransform(&left.image, &src.image, fromLeft, 0, nullptr);
    MemImgQuadTransform(&inside.image, &src.image, at0, 0, nullptr);
    MemImgQuadTransform(&above.image, &src.image, fromAbove, 0, nullptr);
    EXPECT_EQ(left.Bytes(), inside.Bytes());
    EXPECT_EQ(left.Get(0, 1), src.Get(0, 1));
    std::set<int> rows;
    for (auto [x, y] : above.Drawn()) rows.insert(y);
    EXPECT_EQ(rows, (std::set<int>{0, 1, 2, 3}));
    for (int x = 0; x < 4; ++x) EXPECT_EQ(above.Get(x, 0), src.Get(x, 0)) << x;
}

}  // namespace
}  // namespace MxLib

namespace MxLib {
namespace {

// Whole textured triangles against the same triangles drawn one pixel at a time (the draw area
// narrowed to that pixel, so no run, four-pixel step or repeated row is involved): enlarged,
// shrunk, mirrored and turned pictures, vertices off the image, clipped areas, odd widths, both
// formats, the plain copy and the rules beside it. A source sharing the destination's pixels is
// held to the triangle drawn one row at a time instead, which reads and writes in the same order.
class TriSpanDifferential : public testing::Test, protected MemImgRandomImages {
protected:
    TriSpanDifferential() : MemImgRandomImages(1406) {}
    ~TriSpanDifferential() override { MemImgState = saved_; }

    enum Shape { kUpright, kAnyVertices, kSharedPixels };

    void RunOne(int colorType, int mode, int param, int kind, bool trans, Shape shape) {
        int dw = Range(9, 33), dh = Range(6, 24);
        MX_RECT area = {0, 0, dw, dh};
        if (Range(0, 1) != 0) area = {Range(0, 4), Range(0, 4), dw - Range(0, 4), dh - Range(0, 4)};
        TriTestState(mode, param, Range(0, 3) != 0 ? 0xFFFFFFFF : R(), area);
        MemImgTestImage fast(dw, dh, colorType), judge(dw, dh, colorType);
        Fill(fast, 0, colorType);
        std::memcpy(judge.image.store->pixels, fast.image.store->pixels, size_t(fast.image.store->pitch) * size_t(dh));
        int sw = Range(1, 12), sh = Range(1, 9);
        MemImgTestImage own(sw, sh, colorType, 0, kind);
        Fill(own, kind, colorType);
        own.image.store->transparentFlag = trans ? 1 : 0;
        own.image.store->transparentColor = own.Get(Range(0, sw - 1), Range(0, sh - 1));
        MEMIMG fastView{}, judgeView{};
        int vx = 0, vy = 0;
        if (shape == kSharedPixels) {
            sw = std::min(sw, dw), sh = std::min(sh, dh);
            vx = Range(0, dw - sw), vy = Range(0, dh - sh);
            MemImgDerive(&fastView, &fast.image, vx, vy, sw, sh);
            MemImgDerive(&judgeView, &judge.image, vx, vy, sw, sh);
        }
        std::array<MEMIMG_VERTEX, 3> v;
        if (shape == kAnyVertices) {
            for (MEMIMG_VERTEX& p : v) p = {Range(-8, dw + 8), Range(-8, dh + 8), Range(-2, sw + 2), Range(-2, sh + 2)};
        } else {
            // Three corners of an upright quad (either diagonal, either half), scaled either way,
            // perhaps mirrored, its texel corners now and then off the source; the shared source
            // only on the image, where rows come strictly in order.
            int lo = shape == kSharedPixels ? 0 : -6;
            int x = Range(lo, dw - 2), y = Range(lo, dh - 2), w = Range(1, 40), h = Range(1, 30);
            if (shape == kSharedPixels && Range(0, 1) == 0) x = vx, y = vy;
            auto off = [&]() { return Range(0, 3) == 0 ? Range(1, 2) : 0; };
            int u0 = -off(), u1 = sw + off(), v0 = -off(), v1 = sh + off();
            if (Range(0, 3) == 0) std::swap(u0, u1);
            if (Range(0, 3) == 0) std::swap(v0, v1);
            const MEMIMG_VERTEX corners[4] = {
                {x, y, u0, v0}, {x + w, y, u1, v0}, {x, y + h, u0, v1}, {x + w, y + h, u1, v1}};
            int skip = Range(0, 3);
            for (int i = 0, k = 0; i < 4; ++i)
                if (i != skip) v[size_t(k++)] = corners[i];
        }
        const MEMIMG* fastSource = shape == kSharedPixels ? &fastView : &own.image;
        const MEMIMG* judgeSource = shape == kSharedPixels ? &judgeView : &own.image;
        MemImgTriangle(&fast.image, fastSource, v.data(), trans ? 1 : 0, nullptr, 0);
        for (int y = area.top; y < area.bottom; ++y) {
            if (shape == kSharedPixels) {
                MX_RECT row = {area.left, y, area.right, y + 1};
                MemImgDrawAreaSet(&row);
                MemImgTriangle(&judge.image, judgeSource, v.data(), trans ? 1 : 0, nullptr, 0);
                continue;
            }
            for (int x = area.left; x < area.right; ++x) {
                MX_RECT pixel = {x, y, x + 1, y + 1};
                MemImgDrawAreaSet(&pixel);
                MemImgTriangle(&judge.image, judgeSource, v.data(), trans ? 1 : 0, nullptr, 0);
            }
        }
        if (shape == kSharedPixels) {
            MemImgTerminate(&fastView);
            MemImgTerminate(&judgeView);
        }
        ASSERT_EQ(fast.Bytes(), judge.Bytes())
            << "type " << colorType << " mode " << mode << " p " << param << " kind " << kind << " trans " << trans
            << " shape " << shape << " dest " << dw << "x" << dh << " source " << sw << "x" << sh << " at " << vx << ","
            << vy << " vertices " << v[0].x << "," << v[0].y << " " << v[1].x << "," << v[1].y << " " << v[2].x << ","
            << v[2].y << " texels " << v[0].u << "," << v[0].v << " " << v[1].u << "," << v[1].v << " " << v[2].u << ","
            << v[2].v;
    }

private:
    MEMIMG_STATE saved_ = MemImgState;
};

TEST_F(TriSpanDifferential, WholeTrianglesMatchTheirPixelsDrawnOneByOne) {
    for (int colorType = 0; colorType < 2; ++colorType)
        for (auto [mode, param] : {std::pair{0, 0}, {1, 255}, {1, 128}, {2, 255}})
            for (int kind = 0; kind < 2; ++kind)
                for (bool trans : {false, true})
                    for (Shape shape : {kUpright, kAnyVertices, kSharedPixels}) {
                        // The plain copy, which repeats rows, gets the most rounds.
                        const bool copy = (mode == 0 || param == 255) && kind == 0 && !trans;
                        for (int round = 0; round < (copy ? 60 : 6); ++round) {
                            if (shape == kSharedPixels && kind != 0) continue;
                            ASSERT_NO_FATAL_FAILURE(RunOne(colorType, mode, param, kind, trans, shape));
                        }
                    }
}

}  // namespace
}  // namespace MxLib

namespace MxLib {
namespace {

// Stretched quads of screen size in store mode, where a row may be copied from the row above,
// against the same quads with every pixel gathered: a source a few texels tall stretched over
// 1000 rows or the whole screen, its corners nudged by a pixel or two (its texel rows then tilt
// by far less than a texel along a row), perhaps mirrored; upright rectangles too, which keep
// the copy.
class QuadRowCopyDifferential : public testing::Test, protected MemImgRandomImages {
protected:
    QuadRowCopyDifferential() : MemImgRandomImages(10501) {}
    ~QuadRowCopyDifferential() override { MemImgState = saved_; }

    // The pixels that differ from the quad drawn one row at a time (the draw area narrowed to
    // that row, so no row is copied).
    size_t DifferingFromRows(int dw, int dh, const MemImgTestImage& source, const int32_t* corners) {
        const MX_RECT whole = {0, 0, dw, dh};
        TriTestState(0, 0, 0xFFFFFFFF, whole);
        MemImgTestImage fast(dw, dh, 1), judge(dw, dh, 1);
        Fill(fast, 0, 1);
        std::memcpy(judge.image.store->pixels, fast.image.store->pixels, size_t(fast.image.store->pitch) * size_t(dh));
        MemImgQuadTransform(&fast.image, &source.image, corners, 0, nullptr);
        for (int y = 0; y < dh; ++y) {
            const MX_RECT row = {0, y, dw, y + 1};
            MemImgDrawAreaSet(&row);
            MemImgQuadTransform(&judge.image, &source.image, corners, 0, nullptr);
        }
        return Differing(fast.image, judge.image);
    }

    // The pixels that differ from the quad drawn from a copy of the source that shares its store
    // with the destination, lying beside it: rows are never copied from such a source, and the
    // draw, held to the destination, never writes the copy.
    size_t DifferingFromShared(int dw, int dh, const MemImgTestImage& source, const int32_t* corners) {
        const int sw = source.image.width, sh = source.image.height;
        TriTestState(0, 0, 0xFFFFFFFF, {0, 0, dw, dh});
        // Both destinations start black; the shared source's store is otherwise black too.
        MemImgTestImage fast(dw, dh, 1), both(dw + sw, std::max(dh, sh), 1);
        MEMIMG judge{}, shared{};
        MemImgDerive(&judge, &both.image, 0, 0, dw, dh);
        MemImgDerive(&shared, &both.image, dw, 0, sw, sh);
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x) both.Set(dw + x, y, source.Get(x, y));
        MemImgQuadTransform(&fast.image, &source.image, corners, 0, nullptr);
        MemImgQuadTransform(&judge, &shared, corners, 0, nullptr);
        const size_t differ = Differing(fast.image, judge);
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x) EXPECT_EQ(both.Get(dw + x, y), source.Get(x, y)) << "the shared source";
        MemImgTerminate(&shared);
        MemImgTerminate(&judge);
        return differ;
    }

private:
    static size_t Differing(const MEMIMG& a, const MEMIMG& b) {
        size_t differ = 0;
        for (int y = 0; y < a.height; ++y) {
            const auto* ra = reinterpret_cast<const uint32_t*>(a.pixels + intptr_t(y) * a.store->pitch);
            const auto* rb = reinterpret_cast<const uint32_t*>(b.pixels + intptr_t(y) * b.store->pitch);
            for (int x = 0; x < a.width; ++x) differ += ra[x] != rb[x] ? 1 : 0;
        }
        return differ;
    }

    MEMIMG_STATE saved_ = MemImgState;
};

TEST_F(QuadRowCopyDifferential, ScreenSizedQuadsMatchTheQuadWithEveryPixelGathered) {
    {
        // A 10 x 3 source whose top edge falls one pixel over 1000 columns, its right column and
        // bottom row outside the image.
        MemImgTestImage source(10, 3, 1);
        Fill(source, 0, 1);
        const int32_t corners[8] = {0, 0, 1000, 1, 0, 1000, 1000, 1001};
        EXPECT_EQ(DifferingFromRows(1000, 1000, source, corners), 0u)
            << "10 x 3 to (0,0) (1000,1) (0,1000) (1000,1001)";
        EXPECT_EQ(DifferingFromShared(1000, 1000, source, corners), 0u) << "the same, against a shared source";
    }
    struct Screen {
        int w, h;
    };
    for (const Screen s : {Screen{1280, 960}, Screen{1920, 1080}}) {
        for (int q = 0; q < 30; ++q) {
            MemImgTestImage source(Range(2, 24), Range(2, 6), 1);
            Fill(source, 0, 1);
            // Corners a, b, c, d: top left, top right, bottom left, bottom right; when nudged, at
            // or past the image's left and right edges, so that whole rows of the source show.
            int32_t corners[8] = {0, 0, s.w, 0, 0, s.h, s.w, s.h};
            if (q % 6 != 0)
                for (int i = 0; i < 8; ++i)
                    corners[i] += i % 2 != 0 ? Range(-2, 2) : corners[i] == 0 ? Range(-2, 0) : Range(0, 2);
            if (Range(0, 2) == 0) {
                // Mirrored left to right: a with b, c with d.
                std::swap(corners[0], corners[2]), std::swap(corners[1], corners[3]);
                std::swap(corners[4], corners[6]), std::swap(corners[5], corners[7]);
            }
            if (Range(0, 2) == 0) {
                // Upside down: a with c, b with d.
                std::swap(corners[0], corners[4]), std::swap(corners[1], corners[5]);
                std::swap(corners[2], corners[6]), std::swap(corners[3], corners[7]);
            }
            std::string where;
            for (const int32_t c : corners) where += " " + std::to_string(c);
            // Now and then held to the rows drawn one at a time instead.
            const bool rows = q % 15 == 1;
            EXPECT_EQ(
                rows ? DifferingFromRows(s.w, s.h, source, corners) : DifferingFromShared(s.w, s.h, source, corners),
                0u)
                << s.w << " x " << s.h << " quad " << q << (rows ? " by rows" : "") << ", source " << source.image.width
                << " x " << source.image.height << ", corners" << where;
        }
    }
}

}  // namespace
}  // namespace MxLib
