/*
 * Tests of how the map view moves: the steps a scroll takes and its frame-by-frame run, clamping
 * and wrapping when the view shifts, the screen-shake swing and its settling, zoom interpolation,
 * and camera following. Each test drives the fixture's map directly. Where edges matter, it first
 * loads an open map of a given size in tiles.
 */
#include <gtest/gtest.h>

#include <climits>

#include "runtime/map/map_test_fixture.h"

namespace {

using MapTestSupport::MapTest;

using MapScrollTest = MapTest;

TEST_F(MapScrollTest, ScrollStepsSplitTheDistanceAlongTheDiagonal) {
    // Inputs are the distance and speed. Expected results are the per-frame steps and direction
    // codes. Speeds 0 to 7 give 2^(speed+1), and 9 and 10 give 2^speed. For 300,400 at speed 3 the
    // base is 16, so the steps are 16 x 3 / 5 = 9 and 16 x 4 / 5 = 12. A distance of 0 takes the
    // same direction code as a negative one.
    struct Case {
        int32_t dx, dy, speed;
        int32_t stepX, stepY, dirX, dirY;
    };
    const Case cases[] = {
        {100, 0, 1, 4, 1, 6, 8},        // 2^(1+1), and the idle axis steps 1
        {300, 400, 3, 9, 12, 6, 2},     // base 16 split 3:4:5
        {-300, -400, 3, 9, 12, 4, 8},
        {100, 0, 8, 100 * 64, 1, 6, 8}, // speed 8 covers the distance at once
        {64, 0, 0, 2, 1, 6, 8},
        {64, 0, 7, 256, 1, 6, 8},
        {64, 0, 9, 512, 1, 6, 8},
        {64, 0, 10, 1024, 1, 6, 8},
        {0, 0, 3, 1, 1, 4, 8},          // nothing to scroll: steps 1, rests 0
    };
    for (const auto& c : cases) {
        map.StartScroll(c.dx, c.dy, c.speed);
        EXPECT_EQ(map.scrollStepX, c.stepX) << c.dx << "," << c.dy << " at " << c.speed;
        EXPECT_EQ(map.scrollStepY, c.stepY) << c.dx << "," << c.dy << " at " << c.speed;
        EXPECT_EQ(map.scrollDirX, c.dirX);
        EXPECT_EQ(map.scrollDirY, c.dirY);
        // The rest is the absolute distance, whatever the speed.
        EXPECT_EQ(map.scrollRestX, std::abs(c.dx));
    }
    // Negating INT_MIN would overflow, so the test expects the rest to stop at INT_MAX.
    map.StartScroll(INT_MIN, INT_MIN, 30);  // hostile event arguments: no overflow
    EXPECT_EQ(map.scrollRestX, INT_MAX);
}

TEST_F(MapScrollTest, ScrollRunsFrameByFrameUntilTheRestIsCovered) {
    LoadOpenMap(100, 100);
    // The rest is 100 and the step is 4 at speed 1, so 100 / 4 = 25 frames. The 100-frame cap
    // keeps a broken scroll from looping forever.
    map.StartScroll(100, 0, 1);
    int frames = 0;
    while (map.IsScrolling() && frames < 100) {
        map.UpdateScroll();
        ++frames;
    }
    EXPECT_EQ(frames, 25);
    EXPECT_EQ(map.displayX, 100);
    // 40 up at speed 8 covers the distance in one frame, and the origin, already 0, cannot go
    // higher.
    map.StartScroll(0, -40, 8);
    map.UpdateScroll();
    EXPECT_FALSE(map.IsScrolling());
    EXPECT_EQ(map.displayY, 0) << "clamped at the top edge";
}

TEST_F(MapScrollTest, ShiftsClampOrWrapAtTheMapEdges) {
    LoadOpenMap(10, 10);  // 320 pixels: narrower and lower than the screen
    map.ShiftViewRight(50);
    EXPECT_EQ(map.displayX, 0);
    map.ShiftViewDown(50);
    EXPECT_EQ(map.displayY, 0);
    LoadOpenMap(30, 20);  // 960 x 640 pixels: largest origins (320 x 4, 160 x 4)
    map.ShiftViewRight(5000);
    EXPECT_EQ(map.displayX, 1280);
    map.ShiftViewDown(5000);
    EXPECT_EQ(map.displayY, 640);
    map.ShiftViewLeft(5000);
    EXPECT_EQ(map.displayX, 0);
    map.ShiftViewUp(100);
    // 640 - 100 = 540: shifting up clamps only at 0.
    EXPECT_EQ(map.displayY, 540);
    map.loopX = true;
    map.ShiftViewLeft(10);
    // The span is 30 x 32 x 4 = 3840. From origin 0 the result is 3840 - 10 + 0 = 3830.
    EXPECT_EQ(map.displayX, 30 * 32 * 4 - 10) << "wraps to span x 4 - remainder";
    map.ShiftViewRight(20);
    EXPECT_EQ(map.displayX, 30 * 32 * 4 + 10) << "no wrap going right";
}

// A left or up shift on a looping axis takes (span x 4 - n + origin) with C's remainder: a
// shift of more than a lap plus the origin in one go keeps the negative remainder, which the
// readers of the origin wrap into the map.
TEST_F(MapScrollTest, ALoopingShiftBackKeepsTheRemaindersSign) {
    // The spans are 3840 and 2560. Tracing (span - n + origin) % span: left by a lap gives 3840 -
    // 4340 + 200 = -300. Up past a lap gives 2560 - 3000 = -440. Left by INT32_MAX gives 3840 -
    // 2147483647 = -2147479807, whose remainder is -2047. Within a lap, 3840 - 10 + 100 = 3930
    // leaves 90.
    struct Case {
        const char* what;
        bool up;
        int32_t origin, n, result;
    };
    const Case cases[] = {
        {"left within a lap", false, 100, 10, 90},
        {"left by a lap", false, 200, 3840 + 500, -300},
        {"left past a lap and the origin", false, 100, 3840 + 100 + 40, -40},
        {"left by the most an int holds", false, 0, INT32_MAX, -2047},
        {"up past a lap", true, 0, 3000, -440},
        {"up within a lap", true, 0, 40, 2520},
    };
    LoadOpenMap(30, 20);  // spans of 3840 and 2560 quarter pixels
    map.loopX = true;
    map.loopY = true;
    for (const Case& c : cases) {
        // A reference to whichever origin the case moves, so a single check covers both axes.
        int32_t& origin = c.up ? map.displayY : map.displayX;
        origin = c.origin;
        if (c.up)
            map.ShiftViewUp(c.n);
        else
            map.ShiftViewLeft(c.n);
        EXPECT_EQ(origin, c.result) << c.what;
    }
}

TEST_F(MapScrollTest, ShakeReversesAtTheAmplitudeAndComesToRest) {
    map.SetScreenShake(2, 1, 1, 100000);  // squared amplitude 4: reverses past +-512
    // framesLeft is one more than the frame count given.
    EXPECT_EQ(map.shakeX.framesLeft, 100001);
    int32_t highest = 0;
    int32_t lowest = 0;
    for (int i = 0; i < 400; ++i) {
        map.UpdateScreenShake();
        highest = std::max(highest, map.shakeX.position);
        lowest = std::min(lowest, map.shakeX.position);
    }
    // 1 x 4 x 64 / 10 = 25 per frame.
    EXPECT_EQ(highest, 525);
    EXPECT_EQ(lowest, -525);
    EXPECT_EQ(map.shakeX.framesLeft, 100001) << "never runs out by itself";
    // The axis argument 1 moves only the horizontal shake.
    EXPECT_EQ(map.shakeY.position, 0);
    map.StopScreenShake();
    int frames = 0;
    // After the stop the shake still runs until the position returns to 0. The 100-frame cap
    // bounds a shake that never settles.
    while (map.shakeX.position != 0 && frames < 100) {
        map.UpdateScreenShake();
        ++frames;
    }
    EXPECT_LT(frames, 50) << "rests once the position crosses 0";
    map.UpdateScreenShake();
    EXPECT_EQ(map.shakeX.position, 0);
}

TEST_F(MapScrollTest, ShakeOffsetsScaleByTheTileByteAndHugeArgumentsDoNotOverflow) {
    map.SetScreenShake(3, 2, 0, 5);  // vertical: 4 x 9 x 64 / 10 = 230 per frame
    map.FrameUpdate();
    EXPECT_EQ(map.shakeY.position, 230);
    // 32 x 230 / 2048 = 7360 / 2048, which is 3 in integer division.
    EXPECT_EQ(map.shakeOffsetY, 32 * 230 / 2048);
    EXPECT_EQ(map.shakeOffsetX, 0);
    map.SetScreenShake(7, 9, 2, 5);  // no such axis
    EXPECT_EQ(map.shakeX.squaredAmplitude, 0);
    // 100000 squared is 10^10, past int32. The test only expects the shake to move and to run
    // without trouble.
    map.SetScreenShake(100000, 100000, 1, INT_MAX);
    for (int i = 0; i < 5; ++i) map.UpdateScreenShake();
    EXPECT_NE(map.shakeX.position, 0);
}

TEST_F(MapScrollTest, ZoomInterpolatesAndRestartsFromTheShownZoom) {
    // Zoom 100 to 200 over 10 frames: after 5 frames it is halfway, at 150.
    map.StartZoomChange(100, 50, 200, 10);
    for (int i = 0; i < 5; ++i) map.UpdateZoom();
    EXPECT_EQ(map.zoom.currentZoom, 150);
    EXPECT_EQ(map.zoom.currentX, 100) << "from zoom 100 the centre starts at the target";
    map.StartZoomChange(300, 50, 100, 4);
    EXPECT_EQ(map.zoom.startZoom, 150) << "the zoom shown now, not the old start";
    EXPECT_EQ(map.zoom.startX, 100);
    map.UpdateZoom();
    // From 150 to 100 over 4 frames, after one frame: 100 - 3 x (-50) / 4 = 100 + 37 = 137.
    EXPECT_EQ(map.zoom.currentZoom, 100 - 3 * (100 - 150) / 4);
    EXPECT_EQ(map.zoom.currentX, 300 - 3 * 200 / 4);
    for (int i = 0; i < 3; ++i) map.UpdateZoom();
    EXPECT_EQ(map.zoom.currentZoom, 100);
    EXPECT_EQ(map.zoom.startZoom, 100);
    // A 0-frame change must reach the target on the next update, without dividing by zero.
    map.StartZoomChange(0, 0, 50, 0);
    map.UpdateZoom();
    EXPECT_EQ(map.zoom.currentZoom, 50) << "0 frames: the target at once";
    map.StartZoomChange(0, 0, 100, 0);
    map.UpdateZoom();
    EXPECT_EQ(map.zoom.currentZoom, 100);
}

TEST_F(MapScrollTest, CameraFollowsOncePastTheScreenCentre) {
    LoadOpenMap(60, 60);
    // Screen 640 x 480, tile 32: thresholds (640 - 32) x 2 = 1216 and (480 - 32) x 2 = 896.
    map.FollowWithCamera(0, 0, 40, 40, 1200, 880);
    EXPECT_EQ(map.displayX, 0);
    EXPECT_EQ(map.displayY, 0);
    map.FollowWithCamera(0, 0, 40, 40, 1220, 900);
    EXPECT_EQ(map.displayX, 40);
    EXPECT_EQ(map.displayY, 40);
    ApplySystemVariable(*store, 131, 100);  // camera 100 pixels right: threshold 1616
    // 1220 is under the 1616 threshold, so the origin stays at 40.
    map.FollowWithCamera(0, 0, 40, 0, 1220, 0);
    EXPECT_EQ(map.displayX, 40);
    map.FollowWithCamera(40, 40, 0, 0, 1500, 100);
    EXPECT_EQ(map.displayX, 0);
    EXPECT_EQ(map.displayY, 0);
}

}  // namespace
