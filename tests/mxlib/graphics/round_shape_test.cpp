// The hardware back ends' round shapes: the vertices a pen emits cover, as points and as
// one-pixel lines, exactly the pixels the software renderer gives the rule, as often; and they
// are handed over in chunks that fit the work buffer.
#include "mxlib/graphics/round_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "mxlib/graphics/soft/memimg.h"
#include "mxlib/graphics/soft/memimg_primitive.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "mxlib/graphics/soft/memimg_test_image.h"

namespace MxLib {
namespace {

using Counts = std::map<std::pair<int, int>, int>;  // pixel -> times drawn

constexpr int kImage = 96;
// The Direct3D 11 placement: points a tenth into the pixel, lines a fifth below the row's top.
constexpr round_shape::VertexOffsets kOffsets{0.1f, 0.1f, 0.1f, 0.1f, 0.2f};

struct Shape {
    bool oval;
    int cx, cy, rx, ry;  // the circle reads rx
    int fill, sx, sy;
    MX_RECT area;
};

class RoundShapeTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = MemImgState;
        MemImgTablesInit();
    }
    void TearDown() override { MemImgState = saved_; }

    // Adding blue 1 per plot onto black counts how often the software renderer gives each pixel
    // the rule.
    static Counts Soft(const Shape& s) {
        MemImgBlendModeSet(2, 255);
        MemImgDrawBrightSet(0xFFFFFF);
        MemImgDrawAreaSet(&s.area);
        MemImgTestImage img(kImage, kImage, 1);
        if (s.oval)
            MemImgOval(&img.image, s.cx, s.cy, s.rx, s.ry, 1, s.fill, s.sx, s.sy);
        else
            MemImgCircle(&img.image, s.cx, s.cy, s.rx, 1, s.fill, s.sx, s.sy);
        Counts out;
        for (auto [x, y] : img.Drawn()) out[{x, y}] = int(img.Get(x, y));
        return out;
    }

    // Runs the shape's walk through a vertex pen; every chunk handed over is kept.
    static std::vector<std::vector<round_shape::Vertex2D>> Chunks(const Shape& s) {
        std::vector<round_shape::Vertex2D> buffer(round_shape::kVertexChunk);
        std::vector<uint8_t> rows(size_t(std::max(s.area.bottom, 1)));
        std::vector<std::vector<round_shape::Vertex2D>> chunks;
        const round_shape::VertexPen pen(
            buffer.data(), s.area, rows.data(), 0.5f, 0xFF00FF00u, kOffsets,
            [&](const round_shape::Vertex2D* v, int count) { chunks.emplace_back(v, v + count); });
        if (s.oval)
            round_shape::OvalWalk(pen, s.cx, s.cy, s.rx, s.ry, s.sx, s.sy, s.fill != 0);
        else if (s.fill)
            round_shape::CircleFillWalk(pen, s.cx, s.cy, s.rx, s.sx, s.sy);
        else
            round_shape::CircleOutlineWalk(pen, s.cx, s.cy, s.rx, s.sx, s.sy);
        pen.Finish();
        return chunks;
    }

    // The pixels a device lights: a point's pixel, and along a line the pixels whose centres lie
    // from its start (included) to its end (left out).
    static Counts Raster(const Shape& s) {
        Counts out;
        for (const auto& chunk : Chunks(s)) {
            if (!s.fill) {
                for (const auto& v : chunk) ++out[{int(std::floor(v.x)), int(std::floor(v.y))}];
                continue;
            }
            EXPECT_EQ(chunk.size() % 2, 0u);
            for (size_t i = 0; i + 1 < chunk.size(); i += 2) {
                EXPECT_EQ(chunk[i].y, chunk[i + 1].y);
                for (int x = int(std::floor(chunk[i].x)) - 1; x <= int(std::ceil(chunk[i + 1].x)); ++x)
                    if (float(x) + 0.5f >= chunk[i].x && float(x) + 0.5f < chunk[i + 1].x)
                        ++out[{x, int(std::floor(chunk[i].y))}];
            }
        }
        return out;
    }

    MEMIMG_STATE saved_{};
};

// Radius 0 and 1, every trim, rows above and below the area, both sides cut, wide, tall and thin
// ovals, equal radii.
TEST_F(RoundShapeTest, ThePensPixelsAreTheSoftwareRenderers) {
    const MX_RECT whole{0, 0, kImage, kImage}, inner{20, 30, 70, 60};
    std::vector<Shape> shapes;
    for (int fill = 0; fill < 2; ++fill)
        for (int trim = 0; trim < 4; ++trim) {
            const int sx = trim & 1, sy = trim >> 1;
            for (int r : {0, 1, 2, 3, 5, 17}) shapes.push_back({false, 48, 48, r, 0, fill, sx, sy, whole});
            shapes.push_back({false, 45, 32, 20, 0, fill, sx, sy, inner});  // rows above the area
            shapes.push_back({false, 60, 58, 14, 0, fill, sx, sy, inner});  // rows below, right side cut
            shapes.push_back({false, 22, 45, 9, 0, fill, sx, sy, inner});   // left side cut
            for (auto [rx, ry] : {std::pair{1, 1}, {2, 1}, {1, 2}, {10, 1}, {3, 30}, {30, 12}, {9, 9}, {40, 2}})
                shapes.push_back({true, 48, 48, rx, ry, fill, sx, sy, whole});
            shapes.push_back({true, 40, 35, 30, 12, fill, sx, sy, inner});
            shapes.push_back({true, 50, 40, 6, 25, fill, sx, sy, inner});
        }
    for (const Shape& s : shapes) {
        const Counts soft = Soft(s);
        EXPECT_EQ(Raster(s), soft) << (s.oval ? "oval " : "circle ") << s.rx << "x" << s.ry << " at (" << s.cx << ", "
                                   << s.cy << ") fill " << s.fill << " trims " << s.sx << s.sy;
    }
}

// A filled circle of radius 1 with both trims covers what the software renderer covers: no
// pixel, and no zero-length line is sent either.
TEST_F(RoundShapeTest, AFilledUnitCircleWithBothTrimsSendsNothing) {
    const Shape s{false, 48, 48, 1, 0, 1, 1, 1, {0, 0, kImage, kImage}};
    EXPECT_TRUE(Soft(s).empty());
    EXPECT_TRUE(Chunks(s).empty());
}

// Chunks hold kVertexChunk vertices but the last; a span's two vertices stay in one chunk.
TEST_F(RoundShapeTest, ShapesBeyondOneChunkAreHandedOverInFullChunks) {
    const MX_RECT tall{0, 0, 1100, 1100};
    struct Case {
        Shape shape;
        std::vector<size_t> sizes;
    };
    // An outline of radius 375 has 8 x 265 + 4 = 2,124 points; a disc has two vertices a row
    // (1,100 rows cut to the area; 999 rows one short of a full chunk).
    const Case cases[] = {
        {{false, 550, 550, 375, 0, 0, 0, 0, tall}, {2000, 124}},
        {{false, 550, 550, 700, 0, 1, 0, 0, tall}, {2000, 200}},
        {{false, 550, 550, 499, 0, 1, 0, 0, tall}, {1998}},
    };
    for (const Case& c : cases) {
        std::vector<size_t> sizes;
        for (const auto& chunk : Chunks(c.shape)) sizes.push_back(chunk.size());
        EXPECT_EQ(sizes, c.sizes) << "radius " << c.shape.rx << " fill " << c.shape.fill;
    }
}

}  // namespace
}  // namespace MxLib
