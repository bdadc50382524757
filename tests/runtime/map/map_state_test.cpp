/*
 * Tests the map state behind the MapTest fixture: Reset, the mapping from cell values to chips,
 * the tile queries that read the chip-flag and chip-tag tables, bounds with and without looping,
 * and FrameUpdate. Each test either sets fields of `map` directly or writes and reads a small map
 * through LoadMap, then checks the query methods. LoadMap does not touch chipFlags or chipTags, so
 * flags set before a load still apply to the map that gets loaded. The queries take positions on a
 * grid of two cells per tile, which is why the parity and quarter cases below matter.
 */
#include <gtest/gtest.h>

#include <climits>

#include "runtime/map/map_test_fixture.h"

namespace {

using MapTestSupport::kEmpty;
using MapTestSupport::kOpen;
using MapTestSupport::kSpecial;
using MapTestSupport::kWall;
using MapTestSupport::MapTest;

using MapStateTest = MapTest;

// Reset restores the map number, display origin, zoom, shake position, events and reserved list,
// but it leaves the loop flags, the scroll step, the shake offsets and the 40-entry chip table as
// they were.
TEST_F(MapStateTest, ResetClearsTheMapButKeepsScrollLoopsAndChipTables) {
    map.displayX = 40;
    map.loopX = true;
    map.scrollStepX = 9;
    map.zoom.currentZoom = 50;
    map.shakeX.position = 77;
    map.shakeOffsetX = 3;
    map.reservedList = {1};
    AddEvent(1, 0, 0);
    map.Reset();
    EXPECT_EQ(map.mapNumber, -1);
    EXPECT_EQ(map.displayX, 0);
    EXPECT_EQ(map.zoom.currentZoom, 100);
    EXPECT_EQ(map.zoom.startZoom, 100);
    EXPECT_EQ(map.shakeX.position, 0);
    EXPECT_TRUE(map.events.empty());
    EXPECT_TRUE(map.reservedList.empty());
    EXPECT_TRUE(map.loopX);
    EXPECT_EQ(map.scrollStepX, 9);
    EXPECT_EQ(map.shakeOffsetX, 3) << "the offsets are not touched";
    EXPECT_EQ(map.chipFlags.size(), 40u);
}

// Cell values from a map file or an event, hostile ones included, never index outside the
// chip tables: every query answers for them (the sanitizers watch the reads).
TEST_F(MapStateTest, CellValuesMapToChipsAndHostileValuesStayInsideTheTables) {
    struct Case {
        int32_t value;
        int32_t chip;
    };
    // Below 100000 the chip is value + 32, so 7 gives 39, -1 gives 31 and -32 gives 0; anything
    // that would fall below 0 answers -1. From 100000 up the chip is value / 100000 - 1, so 100000
    // gives 0, 203012 gives 1 and INT_MAX gives 21473.
    const Case cases[] = {
        {0, 32},           {7, 39},           {99999, 100031}, {100000, 0},  {199999, 0},      {200000, 1},
        {203012, 1},       {3200000, 31},     {3299999, 31},   {-1, 31},     {-32, 0},         {-33, -1},
        {INT_MIN, -1},     {INT_MAX, 21473},  {3300000, 32},   {-100000, -1}, {999999999, 9998},
    };
    LoadMap(1, 1, {kOpen});
    for (const auto& c : cases) {
        // Set in place: a first cell of -1 in a file means "no tiles stored".
        map.mapData.layers.assign(3, c.value);
        EXPECT_EQ(map.TileChipAt(0, 0, 0), c.chip) << c.value;
        // On a 1 x 1 map, cell (1, 1) still lies on tile (0, 0), and layer 2 reads the same value.
        EXPECT_EQ(map.TileChipAt(1, 1, 2), c.chip) << c.value;
        // The fixture's chipFlags holds 40 entries, so any chip outside 0 .. 39 has no flags and
        // has to refuse both passage and walking.
        const bool known = c.chip >= 0 && c.chip < 40;
        if (!known) {
            EXPECT_FALSE(map.CanPassTile(0, 0, 0, 1, false)) << c.value;
            EXPECT_FALSE(map.IsTileWalkable(0, 0)) << c.value;
        }
        // These two are called only so that their reads are watched; their results are not
        // checked.
        map.IsHalfHideAt(0, 0);
        map.IsCounterAt(0, 0);
        // The fixture fills every tag with 0, so any answer other than 0 would mean a read from
        // outside the table.
        EXPECT_EQ(map.TileTagAt(0, 0), 0) << c.value;
    }
    // A layer index outside 0 .. 2 names no chip.
    EXPECT_EQ(map.TileChipAt(0, 0, 3), -1);
    EXPECT_EQ(map.TileChipAt(0, 0, -1), -1);
}

TEST_F(MapStateTest, QueriesOnAMapWithoutLayersAnswerNo) {
    map.mapData.layers.clear();
    EXPECT_EQ(map.TileChipAt(0, 0, 0), -1);
    EXPECT_FALSE(map.CanPassTile(0, 0, 2, 1, false));
    EXPECT_FALSE(map.IsTileWalkable(0, 0));
    EXPECT_FALSE(map.IsCounterAt(0, 0));
    // With the flag table emptied too, the half-hide query has no table left to read.
    map.chipFlags.clear();
    EXPECT_FALSE(map.IsHalfHideAt(0, 0));
}

// The map is 3 x 2 tiles, which is 6 x 4 cells; the query rejects a position whose right neighbour
// x + 1 falls off the map.
TEST_F(MapStateTest, LoopingWrapsPositionsAndBounds) {
    LoadMap(3, 2, {kOpen, kOpen, kSpecial, kOpen, kOpen, kOpen});
    EXPECT_FALSE(map.IsInMapBounds(-5, 0, false));
    EXPECT_FALSE(map.IsInMapBounds(5, 0, false)) << "x + 1 would be off the map";
    EXPECT_TRUE(map.IsInMapBounds(4, 2, false));
    // The last argument admits y = -1 here and nowhere without it.
    EXPECT_TRUE(map.IsInMapBounds(0, -1, true));
    EXPECT_FALSE(map.IsInMapBounds(0, -1, false));
    EXPECT_EQ(map.TileChipAt(-1, 0, 0), 32 + kSpecial) << "the last column, whatever the loop flags";
    map.loopX = true;
    // Looping in x frees only the columns; row 3 is still past the 4 cell rows.
    EXPECT_TRUE(map.IsInMapBounds(-5, 0, false));
    EXPECT_FALSE(map.IsInMapBounds(0, 3, false));
}

// CanPassTile over a 2 x 2 map whose every tile has one flag word: the answer depends on
// the flag bits, the direction, the step width and the parity of the position.
TEST_F(MapStateTest, CanPassTileFollowsFlagsDirectionStepWidthAndParity) {
    struct Case {
        int32_t flags;
        int32_t direction;
        int32_t stepWidth;
        int32_t x, y;
        bool expected;
    };
    // Each case gives the same flags to all four tiles. Bits 0x1, 0x2, 0x4 and 0x8 go with
    // directions 2, 4, 6 and 8; 0x20 turns them into quarter bits.
    const Case cases[] = {
        {0x0, 2, 1, 0, 0, true},
        {0x1, 2, 1, 0, 0, false},  // bottom edge: an even y leaves its tile downward
        {0x1, 2, 1, 0, 1, true},   // an odd y is mid-tile
        {0x1, 2, 2, 0, 1, false},  // whole-tile steps always cross it
        {0x1, 8, 1, 0, 0, true},   // other directions pass
        {0x8, 8, 1, 0, 1, false},
        {0x8, 8, 1, 0, 0, true},
        {0x8, 8, 2, 0, 0, false},
        {0x4, 6, 1, 0, 0, false},
        {0x4, 6, 1, 1, 0, false},
        {0x4, 4, 1, 0, 0, true},
        {0x2, 4, 1, 0, 0, false},
        {0x2, 4, 1, 1, 0, false},
        {0x2, 4, 2, 2, 0, false},
        {0x2, 6, 2, 0, 0, true},
        {0xF, 0, 1, 0, 0, false},
        {0x7, 0, 1, 0, 0, true},
        {0x20, 2, 1, 0, 0, true},
        {0x20 | 0x8, 2, 2, 0, 0, false},  // a quarter chip with any quarter refuses whole tiles
        {0x20 | 0x2, 0, 1, 0, 0, false},  // cell (0, 1) of the foot row: bottom-left
        {0x20 | 0x2, 0, 1, 0, 1, true},
        {0x20 | 0x4, 0, 1, 0, 1, false},  // column 1, foot row 2: top-right
        {0x20 | 0xF, 2, 1, 0, 0, false},
        {0x10, 2, 1, 0, 0, true},
    };
    for (const auto& c : cases) {
        // The map is reloaded for every case so that no case leaves a change behind for the next.
        LoadMap(2, 2, std::vector<int32_t>(4, kSpecial));
        map.chipFlags[32 + kSpecial] = c.flags;
        EXPECT_EQ(map.CanPassTile(c.x, c.y, c.direction, c.stepWidth, false), c.expected)
            << std::hex << c.flags << std::dec << " dir " << c.direction << " w " << c.stepWidth << " at " << c.x << ","
            << c.y;
    }
}

TEST_F(MapStateTest, CanPassTileLooksThroughEmptyLayersAndJudgesBelowOnRequest) {
    map.chipFlags[32 + kSpecial] = 0x200;
    // Value 200000 is autotile chip 1, as in the cell-value cases.
    map.chipFlags[1] = 0;  // autotile 1: open, without 0x200
    LoadMap(1, 1, {kWall}, {kEmpty}, {kEmpty});
    EXPECT_FALSE(map.CanPassTile(0, 0, 0, 1, false)) << "empty layers 2 and 1 are looked through";
    LoadMap(1, 1, {kOpen}, {kWall}, {kSpecial});
    EXPECT_FALSE(map.CanPassTile(0, 0, 0, 1, false)) << "0x200 over a closed chip";
    LoadMap(1, 1, {kOpen}, {kWall}, {200000});
    EXPECT_TRUE(map.CanPassTile(0, 0, 0, 1, false)) << "no 0x200: the top chip alone decides";
    LoadMap(1, 1, {kSpecial}, {kEmpty}, {kSpecial});
    EXPECT_TRUE(map.CanPassTile(0, 0, 0, 1, false)) << "0x200 down to layer 0 passes";
    LoadMap(1, 1, {kEmpty}, {kEmpty}, {kEmpty});
    EXPECT_TRUE(map.CanPassTile(0, 0, 0, 1, false)) << "all empty: chip 0";
}

// On the 1 x 1 map, flags 0x20 | 0x8 close only the top-left cell (0, 0).
TEST_F(MapStateTest, IsTileWalkableTestsQuartersAndLooksThroughAboveChips) {
    map.chipFlags[32 + kSpecial] = 0x20 | 0x8;
    LoadMap(1, 1, {kSpecial});
    EXPECT_FALSE(map.IsTileWalkable(0, 0));
    EXPECT_TRUE(map.IsTileWalkable(1, 0));
    EXPECT_TRUE(map.IsTileWalkable(0, 1));
    EXPECT_TRUE(map.IsTileWalkable(1, 1));
    EXPECT_FALSE(map.IsTileWalkable(2, 0)) << "off the map";
    map.chipFlags[32 + kSpecial] = 0x10;
    LoadMap(1, 1, {kWall}, {kEmpty}, {kSpecial});
    EXPECT_FALSE(map.IsTileWalkable(0, 0)) << "a chip drawn above is looked through";
    LoadMap(1, 1, {kOpen}, {kEmpty}, {kSpecial});
    EXPECT_TRUE(map.IsTileWalkable(0, 0));
}

TEST_F(MapStateTest, HalfHideCounterAndTagQueries) {
    map.chipFlags[32 + kSpecial] = 0x40 | 0x80;
    map.chipTags[32 + kSpecial] = 3;
    map.chipTags[32 + kWall] = 5;
    // Row 0: special, open; row 1: special, special.
    LoadMap(2, 2, {kSpecial, kOpen, kSpecial, kSpecial});
    EXPECT_TRUE(map.IsHalfHideAt(0, 0)) << "foot cells (0, 1) and (1, 1) both on tile (0, 0)";
    EXPECT_FALSE(map.IsHalfHideAt(1, 0)) << "foot cell (2, 1) is on the open tile";
    EXPECT_TRUE(map.IsCounterAt(0, 0));
    EXPECT_EQ(map.TileTagAt(1, 0), 3) << "tag 0 beside tag 3";
    LoadMap(2, 1, {kSpecial, kWall});
    EXPECT_EQ(map.TileTagAt(1, 0), 5) << "the higher of two tags";
    // With no map number, all three queries answer no or 0, even though the layers are still
    // loaded.
    map.mapNumber = -1;
    EXPECT_FALSE(map.IsHalfHideAt(0, 0));
    EXPECT_FALSE(map.IsCounterAt(0, 0));
    EXPECT_EQ(map.TileTagAt(1, 0), 0);
}

TEST_F(MapStateTest, FrameUpdateScrollsCountsAndStopsAfterASaveLoad) {
    LoadOpenMap(40, 30);
    map.scrollDirX = 6;
    map.scrollRestX = 10;
    map.scrollStepX = 4;
    run.executedLines = 99;
    std::vector<int32_t> origins;
    for (int i = 0; i < 4; ++i) {
        map.FrameUpdate();
        origins.push_back(map.displayX);
    }
    // The scroll moves 4 a frame until it has covered 10 (4, 8, then 10) and then stays there.
    EXPECT_EQ(origins, (std::vector<int32_t>{4, 8, 10, 10}));
    EXPECT_EQ(run.executedLines, 0);
    EXPECT_EQ(map.animationCounter, 4);
    // From 2399999 one frame brings the counter back to 0.
    map.animationCounter = 2399999;
    map.FrameUpdate();
    EXPECT_EQ(map.animationCounter, 0);

    AddEvent(1, 0, 0);
    AddEvent(2, 4, 0);
    map.events[0].moveType = 0;
    // With the flag set, the update ends after event 0: the counter does not advance and event 1's
    // wait is never counted down.
    SaveLoadedFlag = true;
    map.events[1].waitCounter = 5;
    map.FrameUpdate();
    EXPECT_EQ(map.animationCounter, 0) << "the update stops after the first event";
    EXPECT_EQ(map.events[1].waitCounter, 5);
    SaveLoadedFlag = false;
}

TEST_F(MapStateTest, FrameUpdateRefreshesPagesWhenAsked) {
    AddEvent(1, 0, 0);
    map.pageRefreshRequested = true;
    map.FrameUpdate();
    EXPECT_EQ(map.events[0].refreshCount, 1);
    EXPECT_FALSE(map.pageRefreshRequested);
    // The request is cleared after one refresh, so a second frame refreshes nothing.
    map.FrameUpdate();
    EXPECT_EQ(map.events[0].refreshCount, 1);
}

}  // namespace
