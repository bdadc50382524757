/*
 * Tests how a Game_Character moves on the fixture's map: grid steps, diagonal slides, jumps, the
 * walk animation and pixel-offset moves. Each test builds its map with LoadWithWalls or a LoadMap
 * call of its own. It then calls a step, Jump or MoveByOffset and, where timing matters, drives
 * frames with UpdateMovement through FramesToArrive. Positions are in half-tile grid cells.
 * preciseX and preciseY hold quarter pixels at 64 per cell, so a cell is 16 pixels. The fixture's
 * map, store, basic, player and FrameStep are shared state that tests change directly.
 */
#include <gtest/gtest.h>

#include "runtime/map/map_test_fixture.h"

namespace {

using MapTestSupport::kOpen;
using MapTestSupport::kWall;
using MapTestSupport::MapTest;

// A 10 x 8 open map with walls where the test puts them, and one walker at grid (4, 4).
class CharacterMovementTest : public MapTest {
protected:
    // The base SetUp runs first so the fixture is ready before the walker is placed; no map is
    // loaded yet, so each test must load one.
    void SetUp() override {
        MapTest::SetUp();
        walker.id = 100;
        walker.graphicName = "walker.png";
        Put(walker, 4, 4);
    }
    // Walls are in tile coordinates on the 10 x 8 tile map, stored row-major. Grid (4, 4) is tile
    // (2, 2), and wall (1, 2) lands at index 21 and covers grid columns 2 and 3.
    void LoadWithWalls(std::initializer_list<std::pair<int, int>> walls) {
        std::vector<int32_t> cells(80, kOpen);
        for (const auto& [x, y] : walls) cells[size_t(y * 10 + x)] = kWall;
        LoadMap(10, 8, cells);
    }
    // Frames of UpdateMovement until the walker stands (at most 500).
    int FramesToArrive() {
        // A do-while, so at least one frame runs even if the walker is already standing; the 500
        // cap keeps a stuck move from hanging the test.
        int frames = 0;
        do {
            walker.UpdateMovement();
            ++frames;
        } while ((walker.UpdateMovingFlag() || walker.IsJumping()) && frames < 500);
        return frames;
    }
    Game_Character walker;
};

// The grid position changes at once; only preciseY catches up frame by frame.
TEST_F(CharacterMovementTest, AStepTakesTheFramesItsSpeedGives) {
    LoadWithWalls({});
    walker.StepDown(false);
    EXPECT_EQ(walker.gridY, 5);
    EXPECT_EQ(walker.lastStepDirection, 2);
    EXPECT_EQ(walker.moveCounter, 0);
    EXPECT_EQ(FramesToArrive(), 8) << "64 quarter pixels at 8 per frame";
    // 5 cells of 64 quarter pixels: 320.
    EXPECT_EQ(walker.preciseY, 5 * 64);
    walker.isPlayer = true;  // the player's table: word 2s + 1
    walker.moveSpeed = 5;
    walker.StepRight(false);
    EXPECT_EQ(FramesToArrive(), 2);
    FrameStep = 2;
    walker.moveSpeed = 3;
    walker.StepUp(false);
    // 64 quarter pixels in 4 frames means 16 per frame at speed 3 with the doubled frame step.
    EXPECT_EQ(FramesToArrive(), 4) << "the frame step doubles the distance per frame";
}

// The values written to store entries 129 and 130 set the per-frame distance: with 70 one frame
// advances 5 quarter pixels on each axis, with 5 the distance is raised to the minimum of 1.
TEST_F(CharacterMovementTest, DiagonalsMoveEachAxisAtItsRate) {
    LoadWithWalls({});
    ApplySystemVariable(*store, 129, 70);
    ApplySystemVariable(*store, 130, 70);
    walker.StepDownRight(false);
    EXPECT_EQ(walker.gridX, 5);
    EXPECT_EQ(walker.gridY, 5);
    walker.UpdateMovement();
    EXPECT_EQ(walker.preciseX, 4 * 64 + 5);
    EXPECT_EQ(walker.preciseY, 4 * 64 + 5);
    ApplySystemVariable(*store, 129, 5);
    ApplySystemVariable(*store, 130, 5);
    walker.UpdateMovement();
    EXPECT_EQ(walker.preciseX, 4 * 64 + 6) << "at least 1 quarter pixel";
}

// StepDownLeft(true) turns to direction 1 even though it does not move; with diagonalSlide the
// down part is taken, the facing stays 1 and lastStepDirection records the part actually walked.
TEST_F(CharacterMovementTest, ABlockedDiagonalSlidesAlongItsFreePartWhenAllowed) {
    LoadWithWalls({{1, 2}});  // left of the walker's tile
    walker.StepDownLeft(true);
    EXPECT_EQ(walker.gridX, 4);
    EXPECT_EQ(walker.gridY, 4) << "no slide: no move";
    EXPECT_EQ(walker.direction, 1) << "but it turned";
    walker.diagonalSlide = true;
    walker.StepDownLeft(false);
    EXPECT_EQ(walker.gridX, 4);
    EXPECT_EQ(walker.gridY, 5);
    EXPECT_EQ(walker.direction, 1);
    EXPECT_EQ(walker.lastStepDirection, 2);
}

// stepWidth 2 makes each step a whole tile, two grid cells. Put resets the position but not
// lastStepDirection, so the second call sees the earlier down step and tries the side part first.
TEST_F(CharacterMovementTest, TwoBlockedDiagonalsAlternateTheirParts) {
    LoadWithWalls({{1, 3}});  // the down-left diagonal tile
    walker.stepWidth = 2;
    walker.approachSlide = true;
    walker.StepDownLeft(false);
    EXPECT_EQ(walker.gridX, 4);
    EXPECT_EQ(walker.gridY, 6) << "down first";
    Put(walker, 4, 4);
    walker.StepDownLeft(false);
    EXPECT_EQ(walker.gridX, 2) << "the last step was down: the side part first";
    EXPECT_EQ(walker.gridY, 4);
    EXPECT_EQ(walker.lastStepDirection, 4);
}

// The wall at tile (2, 3) is directly below the walker's tile (2, 2), so every StepDown here is
// refused.
TEST_F(CharacterMovementTest, ABlockedStepTurnsOnlyWhenAskedTo) {
    LoadWithWalls({{2, 3}});
    walker.stepWidth = 2;
    walker.direction = 8;
    walker.StepDown(false);
    EXPECT_EQ(walker.direction, 8);
    EXPECT_EQ(walker.gridY, 4);
    walker.StepDown(true);
    EXPECT_EQ(walker.direction, 2);
    EXPECT_EQ(walker.gridY, 4);
    walker.direction = 8;
    // With directionFixed the free StepUp moves two cells to gridY 2 yet leaves the facing at 8.
    walker.directionFixed = true;
    walker.StepUp(true);
    EXPECT_EQ(walker.gridY, 2);
    EXPECT_EQ(walker.direction, 8);
}

// Jump offsets are in steps of stepWidth: Jump(-2, 0) from gridX 4 lands on 0, and Jump(2, 0)
// targets tile (4, 2), the wall. The jump turns the walker even when refused, and it lasts twice
// jumpHalf frames: 16.
TEST_F(CharacterMovementTest, JumpsTurnCheckTheTargetAndLastByTheirLength) {
    LoadWithWalls({{4, 2}});
    walker.stepWidth = 2;
    walker.direction = 2;
    walker.Jump(2, 0);
    EXPECT_EQ(walker.direction, 6);
    EXPECT_EQ(walker.gridX, 4) << "the target tile is a wall";
    EXPECT_FALSE(walker.IsJumping());
    walker.Jump(-2, 0);
    EXPECT_EQ(walker.direction, 4);
    EXPECT_EQ(walker.gridX, 0);
    EXPECT_EQ(walker.jumpHalf, 8);
    EXPECT_EQ(FramesToArrive(), 16);
    EXPECT_EQ(walker.preciseX, 0);
    walker.direction = 8;
    walker.Jump(0, 0);
    EXPECT_EQ(walker.direction, 8) << "a jump in place does not turn";
    EXPECT_EQ(walker.jumpCounter, 12);
}

// Patterns change at frames 17, 34 and 51, once each time the counter passes 16, stepping 2, 1, 0;
// 40 standing frames later the walker is back on basePattern with animationStep reset.
TEST_F(CharacterMovementTest, WalkingAnimatesThroughTheCycleAndRestsOnItsBasePattern) {
    LoadWithWalls({});
    walker.moveSpeed = 0;    // 1 quarter pixel a frame: 64 frames a step
    walker.animationSpeed = 3;  // threshold 16
    walker.StepRight(false);
    std::vector<std::pair<int, int>> changes;
    int16_t shown = walker.pattern;
    for (int frame = 1; frame <= 64; ++frame) {
        walker.UpdateMovement();
        if (walker.pattern != shown) changes.emplace_back(frame, walker.pattern);
        shown = walker.pattern;
    }
    EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{17, 2}, {34, 1}, {51, 0}}));
    for (int frame = 0; frame < 40; ++frame) walker.UpdateMovement();
    EXPECT_EQ(walker.pattern, walker.basePattern);
    EXPECT_EQ(walker.animationStep, 0);
}

// Setting byteSettings[7] to 5 makes the first UpdateMovement replace the threshold table; a later
// update by another character must not shorten it again.
TEST_F(CharacterMovementTest, FivePatternGraphicsShortenTheThresholdsOncePerRun) {
    LoadWithWalls({});
    basic.byteSettings[7] = 5;
    walker.UpdateMovement();
    std::vector<int32_t> table;
    for (int i = 0; i < 7; ++i) table.push_back(CharacterAnimationThreshold(i));
    EXPECT_EQ(table, (std::vector<int32_t>{0, 3, 5, 8, 12, 40, 63}));
    Game_Character other;
    other.UpdateMovement();
    EXPECT_EQ(CharacterAnimationThreshold(1), 3) << "not halved again";
    EXPECT_EQ(CharacterAnimationThreshold(99), 63) << "indices outside 0 .. 6 are clamped";
}

// 20 pixels is one 16-pixel cell plus 4, so gridX 5, offset 4 and preciseX up by 80 quarter
// pixels.
TEST_F(CharacterMovementTest, PixelMovesCrossCellsAndStopAtWalls) {
    LoadWithWalls({{1, 2}});
    walker.MoveByOffset(20, 0);
    EXPECT_EQ(walker.gridX, 5);
    EXPECT_EQ(walker.pixelOffsetX, 4);
    EXPECT_EQ(walker.preciseX, 4 * 64 + 80);
    EXPECT_EQ(walker.pixelCrossed, 1);
    EXPECT_EQ(walker.pixelDoneX, 20);
    EXPECT_EQ(walker.pixelRequestX, 20);
    EXPECT_FALSE(walker.UpdateMovingFlag()) << "the offset counts as standing";

    // From offset 3 a move of -5 would enter grid column 3, part of the wall at tile (1, 2), so
    // only 3 pixels are done.
    Put(walker, 4, 4);
    walker.pixelOffsetX = 3;
    walker.preciseX += 12;
    walker.pixelDoneX = 0;
    walker.MoveByOffset(-5, 0);
    EXPECT_EQ(walker.pixelOffsetX, 0);
    EXPECT_EQ(walker.gridX, 4);
    EXPECT_EQ(walker.preciseX, 4 * 64);
    EXPECT_EQ(walker.pixelDoneX, -3);

    Put(walker, 4, 4);
    // 64 - 40 = 24 pixels from the top is cell 1 plus 8, since the offset is always counted
    // forward from the cell's edge.
    walker.MoveByOffset(0, -40);  // up 2.5 half tiles
    EXPECT_EQ(walker.gridY, 1);
    EXPECT_EQ(walker.pixelOffsetY, 8);
    EXPECT_EQ(walker.preciseY, 4 * 64 - 160);
    EXPECT_EQ(walker.stepWidth, 1);
}

// 1000000007 = 3,125,000 × 320 + 7. The grid is not wrapped into the map, so the checks reduce it
// modulo 20 themselves.
TEST_F(CharacterMovementTest, HugePixelMovesOnALoopingMapEndWhereTheWholeWalkWould) {
    LoadWithWalls({});
    map.loopX = true;  // a lap is 20 half tiles of 16 pixels: 320 pixels
    walker.MoveByOffset(1000000007, 0);  // 3,125,000 laps and 7 pixels
    EXPECT_EQ(((walker.gridX % 20) + 20) % 20, 4);
    EXPECT_EQ(walker.pixelOffsetX, 7);
    EXPECT_EQ(walker.pixelCrossed, 1);
    walker.MoveByOffset(-1000000007, 0);
    EXPECT_EQ(((walker.gridX % 20) + 20) % 20, 4);
    EXPECT_EQ(walker.pixelOffsetX, 0);
}

// Moves of more than two laps on a looping 20-tile row (a lap is 40 half tiles of 16
// pixels, 640 pixels): the grid position and the pixels done are those of the whole walk,
// half tile by half tile, from grid 0. A wall stops the walk at the cell where a move of a
// few tiles toward it stops.
TEST_F(CharacterMovementTest, PixelMovesOfManyLapsKeepEveryLapTheyWalk) {
    // For each case, gridX × 16 + offsetX equals dx: for -1300 that is -82 × 16 + 12. The offset
    // stays within 0 .. 15, so left moves round down.
    struct Case {
        const char* name;
        int32_t dx;
        int32_t gridX, offsetX;
    };
    const Case open[] = {
        {"1300 right", 1300, 81, 4},        // 81 half tiles and 4 pixels
        {"1300 left", -1300, -82, 12},      // 82 back, then 12 forward in the cell
        {"two laps exactly", 1280, 80, 0},  // never cut
        {"ten laps and 5", 6405, 400, 5},
        {"ten laps and 5 left", -6405, -401, 11},
    };
    // A 20 x 15 map looping on X with, if asked, a wall down tile column 10, grid columns 20 and
    // 21; it returns a new character at grid (0, 4).
    const auto fresh = [this](bool wall) {
        std::vector<int32_t> cells(20 * 15, kOpen);
        if (wall)
            for (int y = 0; y < 15; ++y) cells[size_t(y * 20 + 10)] = kWall;
        LoadMap(20, 15, cells);
        map.loopX = true;
        Game_Character who;
        who.graphicName = "walker.png";
        Put(who, 0, 4);
        return who;
    };
    for (const Case& c : open) {
        SCOPED_TRACE(c.name);
        Game_Character who = fresh(false);
        who.MoveByOffset(c.dx, 0);
        EXPECT_EQ(who.gridX, c.gridX);
        EXPECT_EQ(who.pixelOffsetX, c.offsetX);
        EXPECT_EQ(who.pixelDoneX, c.dx);
        EXPECT_EQ(who.preciseX, c.gridX * 64 + 4 * c.offsetX);
    }
    // A walk of many laps must stop exactly where a 400-pixel walk does: at the first wall it
    // meets, whichever way it goes.
    for (const int32_t dx : {1300, -1300, 100000, -100000}) {
        SCOPED_TRACE(dx);
        Game_Character near = fresh(true);
        near.MoveByOffset(dx > 0 ? 400 : -400, 0);  // 25 half tiles: past the wall either way
        Game_Character far = fresh(true);
        far.MoveByOffset(dx, 0);
        EXPECT_EQ(far.gridX, near.gridX);
        EXPECT_EQ(far.pixelOffsetX, near.pixelOffsetX);
        EXPECT_EQ(far.preciseX, near.preciseX);
        EXPECT_EQ(far.pixelDoneX, near.pixelDoneX);
        EXPECT_NE(far.gridX, 0) << "it walked up to the wall";
    }
}

// Put at grid (20, 14) is pixel (320, 224), 16 pixels per cell; walker's identical move afterwards
// must leave the display where the player left it.
TEST_F(CharacterMovementTest, ThePlayersPixelMovesMoveTheCamera) {
    LoadOpenMap(60, 40);
    Put(player, 20, 14);  // (320, 224) pixels: a move of 8 passes the camera's thresholds
    player.MoveByOffset(8, 8);
    EXPECT_EQ(map.displayX, 32);
    EXPECT_EQ(map.displayY, 32);
    Put(walker, 20, 14);
    walker.MoveByOffset(8, 8);
    EXPECT_EQ(map.displayX, 32) << "only the player moves the display";
}

}  // namespace
