#include "runtime/events/tile_commands.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "runtime/data/tile_set.h"
#include "runtime/events/event_commands_fixture.h"

namespace {

using EventCommandSupport::Ln;
using EventCommandSupport::V;

constexpr int32_t kPlain = 7;  // a plain chip's value in every cell

class TileCommandTest : public EventCommandSupport::EventCommandTest {
protected:
    void SetUp() override {
        EventCommandTest::SetUp();
        InstallTileCommands();
        keptTileSets = LoadedTileSets;
        MakeMap(6, 5);
        map.chipFlags.assign(64, 0);
        map.initialChipFlags = map.chipFlags;
    }
    void TearDown() override {
        LoadedTileSets = keptTileSets;
        EventCommandTest::TearDown();
    }
    void MakeMap(int32_t width, int32_t height) {
        map.mapData.info.width = width;
        map.mapData.info.height = height;
        map.mapData.layers.assign(size_t(width * height * 3), kPlain);
    }
    int32_t& Cell(int layer, int32_t x, int32_t y) { return map.mapData.Tile(layer, x, y); }
    void Run(Game_EventCommand line) {
        runner = Game_CommandRunner();
        Begin(runner, {std::move(line)});
        Frame(runner);
        ASSERT_FALSE(runner.IsRunning()) << "the line ends the step and is done";
    }
    Game_CommandRunner runner;
    Game_TileSetList keptTileSets;
};

TEST_F(TileCommandTest, ImageIndexesOfOlderDataSkipSixteenSlots) {
    struct Case {
        int32_t version, utf8, index, direction, want;
    } const cases[] = {
        {229, 1, 20, 1, 36},  {229, 1, 20, -1, -1},
        {229, 1, 40, -1, 24}, {229, 1, 15, 1, 15},
        {229, 1, 16, -1, -1}, {229, 1, 31, -1, -1},
        {229, 1, 32, -1, 16}, {229, 1, 5, -1, 5},
        {229, 1, 20, 2, 20},  {330, 0, 20, 1, 36},
        {230, 1, 20, 1, 20},  {230, 1, 40, -1, 40},
        {330, 1, 16, -1, 16}, {229, 1, INT32_MAX, 1, INT32_MAX},
    };
    for (const Case& c : cases) {
        basic.wordSettings[15] = c.version;
        basic.utf8 = c.utf8;
        EXPECT_EQ(RemapTileSetImageIndex(c.index, c.direction), c.want)
            << c.version << "/" << c.utf8 << ": " << c.index << " dir " << c.direction;
    }
}

TEST_F(TileCommandTest, AutotileShapesFromTheirNeighbours) {
    // Chip 5's autotile (T = 6) among plain chips: alone in the middle every quarter is
    // cut off; in the corner the edges outside the map count as joined.
    MakeMap(3, 3);
    const int32_t* layer = map.mapData.layers.data();
    Cell(0, 1, 1) = 604444;
    EXPECT_EQ(ReshapedAutotile(layer, 3, 3, 1, 1), 600000);
    Cell(0, 1, 1) = kPlain;
    Cell(0, 0, 0) = 604444;
    EXPECT_EQ(ReshapedAutotile(layer, 3, 3, 0, 0), 604120);
    // Joined right and below but not diagonally: the inner corner quarter is 3.
    Cell(0, 1, 0) = 600000;
    Cell(0, 0, 1) = 612345;
    EXPECT_EQ(ReshapedAutotile(layer, 3, 3, 0, 0), 604443);
    Cell(0, 1, 1) = 699999;
    EXPECT_EQ(ReshapedAutotile(layer, 3, 3, 0, 0), 604444);
    // Autotile 1 and plain chips keep their values.
    Cell(0, 2, 2) = 104444;
    EXPECT_EQ(ReshapedAutotile(layer, 3, 3, 2, 2), 104444);
    EXPECT_EQ(ReshapedAutotile(layer, 3, 3, 2, 0), kPlain);
}

TEST_F(TileCommandTest, SetTileFillsClipsAndReshapesTheRing) {
    // A variable holds chip numbers as the map stores them (data 330, UTF-8: no remap).
    basic.utf8 = 1;
    SetVar(1, 5);
    // 4 x 3 of chip 5 at (1, 1) on layer 2; the ring cell (5, 1) already holds chip 5's autotile.
    Cell(1, 5, 1) = 600000;
    Run(Ln({242, 2, 1, 1, 4, 3, V(1)}));
    EXPECT_EQ(Cell(0, 1, 1), kPlain) << "other layers untouched";
    EXPECT_EQ(Cell(1, 1, 1), 600214) << "top-left corner of the block";
    EXPECT_EQ(Cell(1, 2, 2), 604444) << "strictly inside: kept as filled";
    EXPECT_EQ(Cell(1, 3, 2), 604444);
    EXPECT_EQ(Cell(1, 4, 1), 602243) << "top-right, joined to the ring cell on its right";
    EXPECT_EQ(Cell(1, 5, 1), 602222) << "the ring cell joins the block on its left";
    EXPECT_EQ(Cell(1, 4, 3), 604120);
    EXPECT_EQ(Cell(1, 0, 0), kPlain);
    EXPECT_EQ(Cell(1, 1, 4), kPlain);
}

TEST_F(TileCommandTest, SetTileRefusesWhatLiesOutsideAndClipsAtTheEdge) {
    const std::vector<int32_t> before = map.mapData.layers;
    SetVar(2, -5);
    const Game_EventCommand refused[] = {
        Ln({242, 0, 0, 0, 1, 1, 5}),    Ln({242, 4, 0, 0, 1, 1, 5}),  Ln({242, 1, 6, 0, 1, 1, 5}),
        Ln({242, 1, 0, 5, 1, 1, 5}),    Ln({242, 1, -1, 0, 1, 1, 5}), Ln({242, 1, 0, 0, 1, 1, V(2)}),
        Ln({242, 1, 0, 0, 1, 1, 1000}),  // chip 1024: past the chip flags
    };
    for (const Game_EventCommand& line : refused) {
        Run(line);
        EXPECT_EQ(map.mapData.layers, before) << line.intArgs[1] << "," << line.intArgs[2] << "," << line.intArgs[3];
    }
    // Literal 16 is chip 40, a plain chip stored as 8: the part that fits is filled, nothing
    // reshaped; a width or height of 0 or less fills nothing.
    Run(Ln({242, 1, 4, 3, 3, 2, 16}));
    EXPECT_EQ(Cell(0, 4, 3), 8);
    EXPECT_EQ(Cell(0, 5, 4), 8);
    EXPECT_EQ(Cell(0, 3, 3), kPlain);
    Run(Ln({242, 1, 0, 0, 0, 3, 16}));
    Run(Ln({242, 1, 0, 0, INT32_MIN + 1, INT32_MIN + 1, 16}));
    EXPECT_EQ(Cell(0, 0, 0), kPlain);
    // Autotile 1 (chip 0) is never reshaped.
    Run(Ln({242, 3, 2, 2, 1, 1, 0}));
    EXPECT_EQ(Cell(2, 2, 2), 104444);
}

TEST_F(TileCommandTest, ChipFlagsChangeAndComeBack) {
    Run(Ln({240, 10, 0x55}));  // literal 10 is chip 34
    EXPECT_EQ(map.chipFlags[34], 0x55);
    EXPECT_EQ(run.tileFlagsStale, 1);
    systemState.mapDrawMode = 1;
    Run(Ln({240, 10, 0x66}));
    EXPECT_EQ(map.chipFlags[35], 0x66) << "drawn by chip: one further";
    SetVar(3, 9);
    Run(Ln({240, V(3), 0x77}));  // variables give stored chips
    EXPECT_EQ(map.chipFlags[10], 0x77);
    run.tileFlagsStale = 0;
    Run(Ln({240, -1000000, 0}));
    EXPECT_EQ(map.chipFlags, map.initialChipFlags);
    EXPECT_EQ(run.tileFlagsStale, 1);
}

TEST_F(TileCommandTest, SwitchTilesetCopiesTheSetOrDoesNothing) {
    Game_TileSet other;
    other.name = "other";
    for (size_t i = 0; i < other.imageFiles.size(); ++i) other.imageFiles[i] = "img" + std::to_string(i);
    other.chipFlags.assign(40, 3);
    other.chipTags.assign(40, 9);
    LoadedTileSets.sets = {Game_TileSet(), other};
    map.chipFlags[0] = 1;
    run.characterGraphicsChanged = 0;
    Run(Ln({241, 2}));
    EXPECT_EQ(map.chipFlags[0], 1) << "a number equal to the count does nothing";
    EXPECT_EQ(run.characterGraphicsChanged, 0);
    Run(Ln({241, 1}));
    EXPECT_EQ(map.tileSet.name, "other");
    EXPECT_EQ(map.baseImageName, "img0");
    EXPECT_EQ(map.autotileImageNames[0], "img1");
    EXPECT_EQ(map.autotileImageNames[30], "img31");
    EXPECT_EQ(map.chipFlags, other.chipFlags);
    EXPECT_EQ(map.initialChipFlags, other.chipFlags);
    EXPECT_EQ(map.chipTags, other.chipTags);
    EXPECT_EQ(run.characterGraphicsChanged, 1);
    EXPECT_EQ(run.tileFlagsStale, 1);
}

}  // namespace
