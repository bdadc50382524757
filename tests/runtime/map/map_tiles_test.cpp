// Tile-layer arithmetic: autotile quarter pieces, the piece-code query, draw classes and the
// visible range of both range modes.
#include <gtest/gtest.h>

#include <array>

#include "runtime/map/map_state.h"
#include "runtime/map/map_tiles.h"

namespace {

TEST(MapTiles, AutotileQuarterPiecesGoldens) {
    struct Case {
        int32_t value, frames, tick;
        std::array<int32_t, 4> pieces;
    };
    const Case cases[] = {
        {203012, 3, 4, {39, 4, 21, 34}},  // k = 1
        {200000, 1, 0, {1, 2, 3, 4}},     // shape 0 everywhere: the first tile-sized shape
        {204444, 1, 7, {17, 18, 19, 20}},  // the fill shape, one frame
        {201234, 2, 3, {11, 20, 31, 40}},   // k = 1, two frames side by side
        {3204321, 4, 5, {67, 52, 43, 28}}, // the last autotile
        {203012, 0, 9, {13, 2, 7, 12}},    // an image narrower than a tile counts one frame
    };
    for (const Case& c : cases)
        EXPECT_EQ(AutotileQuarterPieces(c.value, c.frames, c.tick), c.pieces) << c.value << " " << c.frames;
}

TEST(MapTiles, DrawClassOfFlags) {
    struct Case {
        int32_t flags;
        uint8_t drawClass;
    };
    const Case cases[] = {{0, 0},     {0xF, 0},     {0x10, 2},  {0x100, 1},
                          {0x110, 2}, {0x20 | 0x40, 0}, {0x200 | 0x100, 1}};
    for (const Case& c : cases) EXPECT_EQ(TileDrawClassOf(c.flags), c.drawClass) << c.flags;
}

TEST(MapTiles, PieceCodeQuery) {
    Game_MapState map;
    map.mapData.info.width = 2;
    map.mapData.info.height = 2;
    map.mapData.ResetTileLayers();
    // Layer 1, cell (1, 0): autotile 1 with shape digits 3, 0, 1, 2.
    map.mapData.layers[size_t((1 * 2 + 1) * 2 + 0)] = 203012;
    MapView_TileLayers tiles(map);
    tiles.autotileFrames[0] = 3;
    tiles.autotileTick = 4;
    EXPECT_EQ(tiles.AutotilePieceCode(0, 7, 2, 0, 1, 0), 4123);
    EXPECT_EQ(tiles.AutotilePieceCode(0, 7, 3, 0, 1, 1), 1);  // odd x, even y: the hundreds digit
    EXPECT_EQ(tiles.AutotilePieceCode(0, 7, 2, 1, 1, 1), 2);  // even x, odd y: the tens digit
    EXPECT_EQ(tiles.AutotilePieceCode(1, 7, 2, 0, 1, 0), 2);
    EXPECT_EQ(tiles.AutotilePieceCode(2, 7, 2, 0, 1, 0), 3);
    EXPECT_EQ(tiles.AutotilePieceCode(3, 7, 2, 0, 1, 0), -1);
    EXPECT_EQ(tiles.AutotilePieceCode(3, 7, 2, 0, 1, 1), 39);
    EXPECT_EQ(tiles.AutotilePieceCode(3, 7, 3, 1, 1, 1), 34);
    EXPECT_EQ(tiles.AutotilePieceCode(4, 7, 2, 0, 1, 0), 60);
    EXPECT_EQ(tiles.AutotilePieceCode(5, 7, 2, 0, 1, 0), 7);
    EXPECT_EQ(tiles.AutotilePieceCode(9, 7, 2, 0, 1, 0), 9);
    // Positions outside the map wrap; a layer outside 0 .. 2 reads as empty.
    EXPECT_EQ(tiles.AutotilePieceCode(0, 7, -2, 4, 1, 0), 4123);
    EXPECT_EQ(tiles.AutotilePieceCode(2, 7, 2, 0, 5, 0), 0);
}

TEST(MapTiles, StretchedEdgesWithAndWithoutSubPixel) {
    struct Case {
        const char* what;
        int32_t x, y, w, h, scale, zoom, cx, cy;
        MapView_TileStretch edges;
        double lowered;  // what the sub-pixel setting adds to the bottom edge
    };
    const Case cases[] = {
        {"zoom 200 from the corner", 16, 16, 16, 16, 1, 200, 0, 0, {32, 32, 64, 64}, 1.0},
        {"screen scale 2 alone", 3, 5, 8, 8, 2, 100, 10, 10, {6, 10, 22, 26}, 1.0},
        {"zoom 150 about (32, 24)", 0, 0, 16, 16, 1, 150, 32, 24, {-16, -12, 8, 12}, 0.75},
        {"zoom 50, scale 2 about (20, 20)", 8, 4, 16, 16, 2, 50, 20, 20, {28, 24, 44, 40}, 0.5},
        {"zoom 133: fractions kept", 1, 1, 8, 8, 1, 133, 0, 0, {1.33, 1.33, 11.97, 11.97}, 0.665},
    };
    for (const Case& c : cases) {
        const MapView_TileStretch plain = TileStretchRect(c.x, c.y, c.w, c.h, c.scale, c.zoom, c.cx, c.cy, false);
        const MapView_TileStretch sub = TileStretchRect(c.x, c.y, c.w, c.h, c.scale, c.zoom, c.cx, c.cy, true);
        EXPECT_NEAR(plain.x1, c.edges.x1, 1e-9) << c.what;
        EXPECT_NEAR(plain.y1, c.edges.y1, 1e-9) << c.what;
        EXPECT_NEAR(plain.x2, c.edges.x2, 1e-9) << c.what;
        EXPECT_NEAR(plain.y2, c.edges.y2, 1e-9) << c.what;
        EXPECT_EQ(sub.x1, plain.x1) << c.what;
        EXPECT_EQ(sub.y1, plain.y1) << c.what;
        EXPECT_EQ(sub.x2, plain.x2) << c.what;
        EXPECT_NEAR(sub.y2 - plain.y2, c.lowered, 1e-9) << c.what;
    }
}

TEST(MapTiles, VisibleRangeTable) {
    struct Case {
        const char* what;
        MapView_TileRangeInput in;
        MapView_TileRange out;
    };
    const Case cases[] = {
        {"mode 0, 640 x 480, 16", {640, 480, 1, 16, 100, 0, 0, 0}, {-1, 42, -1, 32, 1, 2}},
        {"mode 0, 650 x 490, 32", {650, 490, 1, 32, 100, 0, 0, 0}, {-1, 22, -1, 17, 1, 2}},
        {"mode 0, screen scale 2", {1280, 960, 2, 16, 100, 0, 0, 0}, {-1, 42, -1, 32, 1, 2}},
        // A screen wider than a table row keeps its columns (the tables' rows widen); the rows
        // stop at the tables' 200.
        {"mode 0, 4000 wide", {4000, 480, 1, 16, 100, 0, 0, 0}, {-1, 252, -1, 32, 1, 2}},
        {"mode 0, 4000 high", {640, 4000, 1, 16, 100, 0, 0, 0}, {-1, 42, -1, 198, 1, 2}},
        // A zoom centre far right: the columns' table indexes pass 200 (they wrap in the row).
        {"mode 1, zoom 200 about (6400, 0)", {640, 480, 1, 16, 200, 6400, 0, 1}, {199, 223, -1, 18, 1, 2}},
        {"mode 1, zoom 100", {640, 480, 1, 16, 100, 0, 0, 1}, {-1, 43, -1, 33, 1, 2}},
        {"mode 1, zoom 200 about the centre", {640, 480, 1, 16, 200, 320, 240, 1}, {9, 33, 6, 25, 1, 2}},
        {"mode 1, zoom 50", {640, 480, 1, 16, 50, 320, 240, 1}, {-22, 69, -17, 54, 22, 17}},
        {"mode 1, zoom 10: 150 about the middle", {640, 480, 1, 16, 10, 320, 240, 1}, {-40, 109, -45, 104, 40, 45}},
        // The chip-picture mode's ten further rows above come before the cap and the offset.
        {"mode 1, ten rows above", {640, 480, 1, 16, 100, 320, 240, 1, 10}, {-1, 43, -11, 33, 1, 11}},
        {"mode 1, zoom 10, ten rows above", {640, 480, 1, 16, 10, 320, 240, 1, 10}, {-40, 109, -50, 99, 40, 50}},
    };
    for (const Case& c : cases) {
        const MapView_TileRange r = ComputeTileRange(c.in);
        EXPECT_EQ(r.columnStart, c.out.columnStart) << c.what;
        EXPECT_EQ(r.columnEnd, c.out.columnEnd) << c.what;
        EXPECT_EQ(r.rowStart, c.out.rowStart) << c.what;
        EXPECT_EQ(r.rowEnd, c.out.rowEnd) << c.what;
        EXPECT_EQ(r.columnOffset, c.out.columnOffset) << c.what;
        EXPECT_EQ(r.rowOffset, c.out.rowOffset) << c.what;
        // Every row of the range lies inside the tables' 200 rows; a range of mode 1 has fewer
        // columns than a table row holds.
        EXPECT_GE(r.columnStart + r.columnOffset, 0) << c.what;
        if (c.in.rangeMode == 1) {
            EXPECT_LT(r.columnEnd - r.columnStart, MapView_TileLayers::kTableSide) << c.what;
        }
        EXPECT_GE(r.rowStart + r.rowOffset, 0) << c.what;
        EXPECT_LE(r.rowEnd + r.rowOffset, MapView_TileLayers::kTableSide) << c.what;
    }
}

}  // namespace
