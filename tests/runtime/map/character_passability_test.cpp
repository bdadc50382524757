#include <gtest/gtest.h>

#include "runtime/map/map_test_fixture.h"

namespace {

using MapTestSupport::kOpen;
using MapTestSupport::kWall;
using MapTestSupport::MapTest;

// A 10 x 8 open map; the stepping event (id 1) stands at grid (4, 4) and steps right.
class CharacterPassabilityTest : public MapTest {
protected:
    void SetUp() override {
        MapTest::SetUp();
        LoadOpenMap(10, 8);
    }
};

// Who stands near the target of a step right from (4, 4) to (5, 4), and whether the step
// is refused.
TEST_F(CharacterPassabilityTest, OtherEventsBlockByTheirFootprint) {
    struct Case {
        int32_t otherX, otherY;
        bool otherVisible, otherTall, otherPassThrough;
        bool expectedFree;
    };
    const Case cases[] = {
        {6, 4, true, false, false, false},   // one half tile right of the target
        {7, 4, true, false, false, true},    // two half tiles away
        {4, 4, true, false, false, false},   // the column left of the target
        {5, 5, true, false, false, true},    // one row lower
        {5, 3, true, false, false, true},    // one row higher
        {5, 5, true, true, false, false},    // tall: covers the row above it
        {5, 3, true, true, false, true},     // tall: covers its own row and the one above
        {6, 4, false, false, false, false},  // invisible events block events
        {6, 4, true, false, true, true},     // pass-through events do not
    };
    for (const auto& c : cases) {
        map.events.clear();
        map.mapData.events.clear();
        AddEvent(1, 4, 4);
        Game_Event& other = AddEvent(2, c.otherX, c.otherY, c.otherVisible);
        other.tall = c.otherTall;
        other.passThrough = c.otherPassThrough;
        EXPECT_EQ(map.events[0].CanStep(4, 4, 6), c.expectedFree)
            << c.otherX << "," << c.otherY << " visible " << c.otherVisible << " tall " << c.otherTall;
    }
}

TEST_F(CharacterPassabilityTest, InvisibleEventsAndThePlayerLetEachOtherThrough) {
    AddEvent(2, 6, 4, false);
    player.passThrough = false;
    Put(player, 4, 4);
    EXPECT_TRUE(player.CanStep(4, 4, 6)) << "an event without a graphic never blocks the player";
    map.events[0].graphicName = "e.png";
    EXPECT_FALSE(player.CanStep(4, 4, 6));
    Game_Character& follower = player.followers[0];
    follower.passThrough = false;
    EXPECT_FALSE(follower.CanStep(4, 4, 6));
    map.events[0].graphicName.clear();
    EXPECT_TRUE(follower.CanStep(4, 4, 6));

    // The player at the target blocks an event with a graphic, not an invisible one.
    map.events.clear();
    map.mapData.events.clear();
    Put(player, 5, 4);
    Game_Event& walker = AddEvent(1, 4, 4);
    EXPECT_FALSE(walker.CanStep(4, 4, 6));
    walker.graphicName.clear();
    EXPECT_TRUE(walker.CanStep(4, 4, 6));
    player.passThrough = true;
    map.events[0].graphicName = "e.png";
    EXPECT_TRUE(map.events[0].CanStep(4, 4, 6));
}

TEST_F(CharacterPassabilityTest, PassThroughIgnoresEverythingButTheMapEdge) {
    std::vector<int32_t> cells(80, kOpen);
    cells[2 * 10 + 1] = kWall;  // tile (1, 2): half-tile columns 2 and 3
    LoadMap(10, 8, cells);
    AddEvent(2, 6, 4);
    Game_Event& walker = AddEvent(1, 4, 4);
    player.passThrough = false;
    Put(player, 4, 5);
    EXPECT_FALSE(walker.CanStep(4, 4, 6)) << "an event";
    EXPECT_FALSE(walker.CanStep(4, 4, 2)) << "the player";
    EXPECT_FALSE(walker.CanStep(4, 4, 4)) << "a wall";
    walker.passThrough = true;
    EXPECT_TRUE(walker.CanStep(4, 4, 6));
    EXPECT_TRUE(walker.CanStep(4, 4, 2));
    EXPECT_TRUE(walker.CanStep(4, 4, 4));
    EXPECT_TRUE(walker.CanStep(2, 4, 0)) << "onto the wall";
    EXPECT_FALSE(walker.CanStep(18, 4, 6)) << "off the map";
    EXPECT_FALSE(walker.CanStep(0, 0, 8));
}

TEST_F(CharacterPassabilityTest, TallHalfTileWalkersAreTestedOneRowHigher) {
    std::vector<int32_t> cells(80, kOpen);
    cells[2 * 10 + 1] = kWall;  // tile (1, 2): half-tile rows 4 and 5
    LoadMap(10, 8, cells);
    Game_Event& walker = AddEvent(1, 3, 5);
    // From (3, 5) left: the feet (row 6) pass below the wall; the row above (5) does not.
    EXPECT_TRUE(walker.CanStep(3, 5, 4));
    walker.tall = true;
    EXPECT_FALSE(walker.CanStep(3, 5, 4));
    walker.stepWidth = 2;
    EXPECT_TRUE(walker.CanStep(4, 5, 4)) << "whole-tile steps are tested once";
    walker.stepWidth = 1;
    EXPECT_FALSE(walker.CanStep(3, 0, 8)) << "the row above would leave the map";
    EXPECT_FALSE(map.IsInMapBounds(0, -2, true));
}

TEST_F(CharacterPassabilityTest, LoopingMapsCompareWrappedPositions) {
    LoadOpenMap(10, 8);
    map.loopX = true;
    AddEvent(2, 19, 4);
    Game_Event& walker = AddEvent(1, 2, 4);
    walker.stepWidth = 2;
    EXPECT_FALSE(walker.CanStep(2, 4, 4)) << "19 = (0 - 1 + 20) mod 20 meets the target 0";
    map.events[0].gridX = 10;
    EXPECT_TRUE(map.events[1].CanStep(2, 4, 4));
    EXPECT_TRUE(map.events[1].CanStep(0, 4, 4)) << "steps off the left edge onto the right";
}

// Others' positions are taken as (v + 2W) mod 2W: on an axis that does not loop the
// remainder keeps its sign, so a character far off the map blocks no cell on it; on a
// looping axis they are wrapped. A 20 x 15 map (40 x 30 half tiles); the walker steps right
// from (19, 10) into (20, 10), tile (10, 5).
TEST_F(CharacterPassabilityTest, PositionsOffTheMapWrapOnlyOnLoopingAxes) {
    struct Case {
        const char* name;
        bool loopX, loopY;
        int32_t otherX, otherY;
        bool expectedFree;
    };
    const Case cases[] = {
        {"tile (-30, 5), not looping", false, false, -60, 10, true},
        {"tile (-30, 5), looping", true, false, -60, 10, false},
        {"one map width off the left edge still meets", false, false, -20, 10, false},
        {"two map heights above, not looping", false, false, 20, -50, true},
        {"two map heights above, looping", false, true, 20, -50, false},
        {"one map height above still meets", false, false, 20, -20, false},
        {"past the right edge, looping", true, false, 100, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadOpenMap(20, 15);
        map.loopX = c.loopX;
        map.loopY = c.loopY;
        AddEvent(2, c.otherX, c.otherY);
        Game_Event& walker = AddEvent(1, 19, 10);
        EXPECT_EQ(walker.CanStep(19, 10, 6), c.expectedFree) << "an event";
        // Columns x - 1 and x: the walker at 19 is not among them.
        EXPECT_EQ(map.IsPositionFreeOfEvents(21, 10), c.expectedFree) << "the cell query";
        map.events.erase(map.events.begin());
        map.mapData.events.erase(map.mapData.events.begin());
        player.passThrough = false;
        Put(player, c.otherX, c.otherY);
        EXPECT_EQ(map.events[0].CanStep(19, 10, 6), c.expectedFree) << "the player";
        player.passThrough = true;
        map.events.clear();
        map.mapData.events.clear();
    }
}

TEST_F(CharacterPassabilityTest, StandingAndWalkOnQueries) {
    Game_Event& only = AddEvent(1, 5, 4);
    EXPECT_TRUE(map.IsPositionFreeOfEvents(4, 4)) << "column x + 1 is not tested";
    EXPECT_FALSE(map.IsPositionFreeOfEvents(5, 4));
    EXPECT_FALSE(map.IsPositionFreeOfEvents(6, 4));
    EXPECT_TRUE(map.IsPositionFreeOfEvents(5, 5));
    only.tall = true;
    EXPECT_FALSE(map.IsPositionFreeOfEvents(5, 5));
    only.graphicName.clear();
    EXPECT_TRUE(map.IsPositionFreeOfEvents(5, 4));

    EXPECT_TRUE(only.CanStep(5, 4, 0)) << "nothing else stands there";
    only.graphicName = "e.png";
    EXPECT_FALSE(only.IsWalkOn()) << "visible and solid";
    only.passThrough = true;
    EXPECT_TRUE(only.IsWalkOn());
    only.passThrough = false;
    only.graphicName.clear();
    EXPECT_TRUE(only.IsWalkOn()) << "invisible: the tile decides";
    std::vector<int32_t> cells(80, kWall);
    LoadMap(10, 8, cells);
    EXPECT_FALSE(map.events[0].IsWalkOn());
}

}  // namespace
