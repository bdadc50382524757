#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "runtime/map/game_player.h"
#include "runtime/map/map_test_fixture.h"
#include "runtime/shell/input_state.h"

namespace {

using MapTestSupport::kOpen;
using MapTestSupport::kWall;
using MapTestSupport::MapTest;

// An open 40 x 30 map (80 x 60 half tiles) with the player at grid (10, 10), standing.
class PlayerTest : public MapTest {
protected:
    void SetUp() override {
        MapTest::SetUp();
        ResetInputState();
        ForgetInputPollMemoryForTesting();
        LoadOpenMap(40, 30);
        Put(player, 10, 10);
        systemState.followingFlag = 1;
    }
    void TearDown() override {
        ResetInputState();
        ForgetInputPollMemoryForTesting();
        MapTest::TearDown();
    }
    // Frames of the update until the player stands (at most 100).
    void Arrive() {
        for (int i = 0; i < 100; ++i) {
            player.FrameUpdate(false, true);
            if (!player.UpdateMovingFlag()) return;
        }
    }
    // One step by input, then the frames until it arrives.
    void StepByInput(int32_t dir8) {
        InputState.dir8 = dir8;
        player.FrameUpdate(true, false);
        InputState.dir8 = 0;
        Arrive();
    }
    // A map event at grid (x, y) whose page in force starts by `kind` and has a list.
    Game_Event& TriggerEvent(int32_t id, int32_t x, int32_t y, int32_t kind, bool visible = true) {
        Game_Event& e = AddEvent(id, x, y, visible);
        e.triggerKind = kind;
        e.commands.resize(2);
        e.passThrough = !visible;
        return e;
    }
    void Enable(InputAction action, bool on) { InputState.playerInputEnabled[size_t(action)] = on; }
};

// The global player is built before the entry point: that constructor reads neither the basic
// data nor the system values; the player of the (re)start does.
TEST_F(PlayerTest, TheProgramStartPlayerReadsNoOtherGlobal) {
    basic.byteSettings.assign(16, 0);
    basic.byteSettings[8] = 1;  // two steps a tile
    basic.byteSettings[9] = 1;  // tall characters
    ApplySystemVariable(*store, 36, 3);
    const Game_Player start{Game_Player::kProgramStart};
    const Game_Player restart;
    EXPECT_FALSE(start.tall);
    EXPECT_EQ(start.stepWidth, 1);
    EXPECT_EQ(start.pageOptions, std::vector<uint8_t>{0});
    EXPECT_TRUE(restart.tall);
    EXPECT_EQ(restart.stepWidth, 2);
    EXPECT_EQ(restart.pageOptions, std::vector<uint8_t>{3});
    for (const Game_Player* p : {&start, &restart}) {
        ASSERT_EQ(p->followers.size(), 5u);
        EXPECT_TRUE(p->isPlayer);
        EXPECT_EQ(p->followers[4].id, -7);
        EXPECT_TRUE(p->followers[4].isFollower);
        EXPECT_EQ(p->followers[4].tall, p == &restart);
    }
}

TEST_F(PlayerTest, InputStepsFollowTheDirectionModeAndTheEnabledKeys) {
    struct Case {
        int32_t mode, dir8, dir4;
        std::vector<InputAction> disabled;
        int32_t dx, dy;
    };
    const std::vector<Case> cases = {
        {8, 2, 0, {}, 0, 1},
        {8, 9, 0, {}, 1, -1},
        {8, 1, 0, {}, -1, 1},
        {8, 1, 0, {kActionLeft}, 0, 1},                // the vertical part alone
        {8, 1, 0, {kActionDown}, -1, 0},               // the horizontal part alone
        {8, 1, 0, {kActionDown, kActionLeft}, 0, 0},
        {8, 6, 0, {kActionRight}, 0, 0},
        {8, 0, 6, {}, 0, 0},                           // eight-direction mode reads dir8
        {4, 3, 6, {}, 1, 0},                           // four-direction mode reads dir4
        {4, 0, 8, {kActionUp}, 0, 0},
        {0, 2, 2, {}, 0, 0},                           // no input movement
    };
    for (const Case& c : cases) {
        ResetInputState();
        ForgetInputPollMemoryForTesting();
        Put(player, 10, 10);
        basic.byteSettings[2] = uint8_t(c.mode);
        for (InputAction a : c.disabled) Enable(a, false);
        InputState.dir8 = c.dir8;
        InputState.dir4 = c.dir4;
        player.FrameUpdate(true, false);
        EXPECT_EQ(player.gridX - 10, c.dx) << c.mode << " " << c.dir8 << " " << c.dir4;
        EXPECT_EQ(player.gridY - 10, c.dy) << c.mode << " " << c.dir8 << " " << c.dir4;
    }
}

TEST_F(PlayerTest, InputIsIgnoredWhileSomethingHoldsThePlayer) {
    std::vector<Game_EventCommand> list(2);
    const std::vector<std::pair<std::string, std::function<void(bool)>>> holds = {
        {"moving", [&](bool on) { player.preciseX = on ? 10 * 64 - 8 : 10 * 64; }},
        {"main runner", [&](bool on) {
             if (on) systemState.mainRunner.Start(&list, -1, -1);
             else systemState.mainRunner.Clear();
         }},
        {"forced route", [&](bool on) { player.forcedRouteRunning = on; }},
        {"window", [&](bool on) { run.windowOpen = on; }},
        {"transition", [&](bool on) { run.transitionRunning = run.transitionWaits = on; }},
    };
    for (const auto& [name, hold] : holds) {
        Put(player, 10, 10);
        hold(true);
        InputState.dir8 = 6;
        player.FrameUpdate(true, false);
        EXPECT_EQ(player.gridX, 10) << name;
        hold(false);
        player.FrameUpdate(true, false);
        EXPECT_EQ(player.gridX, 11) << name << " released";
    }
    run.transitionRunning = 1;  // a transition alone does not hold the player
    Put(player, 10, 10);
    player.FrameUpdate(true, false);
    EXPECT_EQ(player.gridX, 11);
}

TEST_F(PlayerTest, AWallTurnsOnlyAPlayerWithoutFixedDirectionAndStillTouchesItsEvent) {
    std::vector<int32_t> cells(20 * 15, kOpen);
    cells[5 * 20 + 6] = kWall;  // half tiles (12, 10) .. (13, 11)
    LoadMap(20, 15, cells);
    player.passThrough = false;
    player.direction = 2;
    player.directionFixed = true;
    TriggerEvent(1, 13, 10, 3);
    map.events.back().passThrough = true;
    InputState.dir8 = 6;
    player.FrameUpdate(true, false);
    EXPECT_EQ(player.gridX, 10) << "blocked";
    EXPECT_EQ(player.direction, 2) << "a fixed direction does not turn";
    EXPECT_FALSE(map.events[0].startRequested) << "the event is past the half tile of tolerance";
    Put(player, 11, 10);
    player.FrameUpdate(true, false);
    EXPECT_EQ(player.gridX, 11);
    EXPECT_TRUE(map.events[0].startRequested) << "touched although the step is blocked";
    player.directionFixed = false;
    player.FrameUpdate(true, false);
    EXPECT_EQ(player.direction, 6) << "turns when not fixed";
}

// The trail after GatherFollowers: after the player's j-th step, follower n has made
// max(0, j - n x spacing) steps, each the player's step n x spacing steps earlier.
TEST_F(PlayerTest, FollowersWalkThePlayersTrailSpacedBySteps) {
    const std::vector<int32_t> path = {6, 2, 6, 6, 2, 2, 6, 2, 6, 6, 6, 2};
    for (int32_t spacing : {1, 2}) {
        ApplySystemVariable(*store, 37, spacing);
        Put(player, 4, 4);
        player.GatherFollowers();
        ASSERT_EQ(player.stepHistory.size(), 100u);
        std::vector<std::pair<int32_t, int32_t>> trail = {{4, 4}};
        for (size_t j = 0; j < path.size(); ++j) {
            StepByInput(path[j]);
            trail.push_back({player.gridX, player.gridY});
            ASSERT_EQ(trail.back(), std::make_pair(4 + int32_t(std::count(path.begin(), path.begin() + int(j) + 1, 6)),
                                                   4 + int32_t(std::count(path.begin(), path.begin() + int(j) + 1, 2))));
            EXPECT_EQ(player.stepHistory.size(), 100u) << "one in, one out";
            for (int32_t n = 1; n <= 5; ++n) {
                const int32_t behind = std::max<int32_t>(0, int32_t(j) + 1 - n * spacing);
                Game_Character& f = player.followers[size_t(n - 1)];
                EXPECT_EQ(std::make_pair(f.gridX, f.gridY), trail[size_t(behind)])
                    << "spacing " << spacing << " step " << j + 1 << " follower " << n;
                EXPECT_FALSE(f.UpdateMovingFlag()) << "arrived with the player";
            }
        }
    }
}

TEST_F(PlayerTest, InFormationEveryFollowerTakesThePlayersStepAtOnce) {
    player.GatherFollowers();
    player.formationMode = true;
    StepByInput(2);
    StepByInput(6);
    for (const Game_Character& f : player.followers) {
        EXPECT_EQ(f.gridX, 11);
        EXPECT_EQ(f.gridY, 11);
    }
    EXPECT_EQ(player.formationDirection, 6);
    EXPECT_EQ(player.stepHistory.size(), 100u) << "formation steps leave the trail alone";
}

// The spacing is a 16-bit value: at the widest ones the pixel trail runs far past 65536
// moves, and the last follower still repeats the move 15 x spacing moves back.
TEST_F(PlayerTest, AtWideSpacingsTheLastFollowerStillFindsItsPixelMove) {
    for (const int32_t spacing : {5000, 32767}) {
        SCOPED_TRACE(spacing);
        ApplySystemVariable(*store, 37, spacing);
        player.GatherFollowers();
        // After the next move goes in front, entry 15 x spacing is the oldest one here.
        player.pixelHistoryX.assign(size_t(15) * size_t(spacing), 0);
        player.pixelHistoryY.assign(size_t(15) * size_t(spacing), 0);
        player.pixelHistoryX.back() = 2;
        const int32_t lastX = player.followers[4].preciseX;
        const int32_t firstX = player.followers[0].preciseX;
        player.RecordPixelMove(0, 1);
        player.UpdateFollowers();
        EXPECT_EQ(player.pixelHistoryX.size(), size_t(15) * size_t(spacing) + 1);
        EXPECT_EQ(player.pixelHistoryX.back(), 2) << "the oldest move is kept";
        EXPECT_EQ(player.followers[4].preciseX, lastX + 2 * 4) << "two pixels right";
        EXPECT_EQ(player.followers[0].preciseX, firstX) << "follower 1 repeats a move of none";
    }
}

// In formation the followers do not shorten the pixel trail; it grows up to the longest the
// spacing reads (18 x spacing moves and the one coming in) and no further.
TEST_F(PlayerTest, InFormationThePixelTrailKeepsWhatTheSpacingNeeds) {
    constexpr int32_t kSpacing = 5000;
    constexpr size_t kLongest = size_t(18) * kSpacing + 1;
    ApplySystemVariable(*store, 37, kSpacing);
    player.formationMode = true;
    struct Case {
        size_t before, after;
    };
    for (const Case c : {Case{65536, 65537}, Case{kLongest - 1, kLongest}, Case{kLongest, kLongest}}) {
        SCOPED_TRACE(c.before);
        player.pixelHistoryX.assign(c.before, 1);
        player.pixelHistoryY.assign(c.before, 1);
        player.RecordPixelMove(3, -3);
        player.UpdateFollowers();
        EXPECT_EQ(player.pixelHistoryX.size(), c.after);
        EXPECT_EQ(player.pixelHistoryY.size(), c.after);
        EXPECT_EQ(player.pixelHistoryX.front(), 3);
        EXPECT_EQ(player.pixelHistoryY.front(), -3);
    }
}

TEST_F(PlayerTest, FollowersStandStillWhileTheyAreNotShown) {
    systemState.followingFlag = 0;
    player.GatherFollowers();
    for (int i = 0; i < 4; ++i) StepByInput(6);
    for (const Game_Character& f : player.followers) EXPECT_EQ(f.gridX, 10);
}

TEST_F(PlayerTest, FollowerShadowsComeFromTheirSystemValues) {
    ApplySystemVariable(*store, 36, 7);
    ApplySystemVariable(*store, 87, -1);
    ApplySystemVariable(*store, 88, -2);
    ApplySystemVariable(*store, 89, 3);
    player.FrameUpdate(false, true);
    EXPECT_EQ(player.pageOptions[0], 7);
    EXPECT_EQ(player.followers[0].pageOptions[0], 7) << "the player's";
    EXPECT_EQ(player.followers[1].pageOptions[0], 255) << "none";
    EXPECT_EQ(player.followers[2].pageOptions[0], 3);
}

TEST_F(PlayerTest, TheDisplayFollowsOncePastTheScreenCentre) {
    // 640 x 480 with 32-pixel tiles: a half tile is 16 pixels, so the centre of a player
    // at half tile x is at 16 x + 16 pixels; the display moves once it passes 320 (+ the
    // offset).
    struct Case {
        int32_t offset, from;
        int32_t displayX;
    };
    const std::vector<Case> cases = {
        {0, 18, 0},    // 304 -> 320: the centre reaches 320 and stops
        {0, 19, 64},   // past it: the display moves with the player
        {16, 19, 0},   // 16 pixels further right first
        {16, 20, 64},
        {-16, 18, 64},
    };
    for (const Case& c : cases) {
        ApplySystemVariable(*store, 131, c.offset);
        map.displayX = 0;
        Put(player, c.from, 10);
        StepByInput(6);
        EXPECT_EQ(map.displayX, c.displayX) << c.offset << " " << c.from;
    }
    // Back left the display follows below the threshold.
    ApplySystemVariable(*store, 131, 0);
    Put(player, 12, 10);
    map.displayX = 4 * 64;
    StepByInput(4);
    EXPECT_EQ(map.displayX, 3 * 64);
    // Down and up with the vertical offset.
    Put(player, 14, 14);
    map.displayY = 0;
    StepByInput(2);
    EXPECT_EQ(map.displayY, 64) << "the centre passes 240";
    StepByInput(8);
    EXPECT_EQ(map.displayY, 0);
}

TEST_F(PlayerTest, CenteringClampsToTheMapUnlessItLoops) {
    struct Case {
        bool loops;
        int32_t x, y;
        int32_t displayX, displayY;
    };
    const std::vector<Case> cases = {
        {false, 0, 0, 0, 0},
        {true, 0, 0, (2 * 32) - 2 * 640, (2 * 32) - 2 * 480},
        {false, 20, 14, (20 * 2 + 2) * 32 - 2 * 640, (14 * 2 + 2) * 32 - 2 * 480},
        {false, 79, 59, (40 * 32 - 640) * 4, (30 * 32 - 480) * 4},  // the far corner
    };
    for (const Case& c : cases) {
        map.loopX = map.loopY = c.loops;
        player.PlaceAndCenter(c.x, c.y);
        EXPECT_EQ(player.gridX, c.x);
        EXPECT_EQ(map.displayX, c.displayX) << c.loops << " " << c.x;
        EXPECT_EQ(map.displayY, c.displayY) << c.loops << " " << c.y;
    }
}

TEST_F(PlayerTest, OnALoopingMapThePlayerComesBackAtTheOtherEdge) {
    map.loopX = true;
    Put(player, 79, 10);
    map.displayX = 60 * 64;
    StepByInput(6);
    EXPECT_EQ(player.gridX, 0);
    EXPECT_EQ(player.preciseX, 0);
    EXPECT_EQ(map.displayX, 60 * 64 + 64 - 80 * 64) << "followed, then moved one map back with the player";
    // With the camera locked the display stays and the player alone wraps.
    systemState.scrollLock = 1;
    Put(player, 79, 10);
    map.displayX = 60 * 64;
    StepByInput(6);
    EXPECT_EQ(player.gridX, 0);
    EXPECT_EQ(player.preciseX, 0);
    EXPECT_EQ(map.displayX, 60 * 64);
    systemState.scrollLock = 0;
    map.loopY = true;
    Put(player, 10, 0);
    StepByInput(8);
    EXPECT_EQ(player.gridY, 59);
    EXPECT_EQ(player.preciseY, 59 * 64);
    systemState.scrollLock = 1;
    map.displayX = 60 * 64;
    player.MoveByOffset(40, 0);
    EXPECT_EQ(map.displayX, 60 * 64) << "pixel moves do not move a locked camera";
}

TEST_F(PlayerTest, WalkingOntoAPlayerTouchEventStartsItOnce) {
    TriggerEvent(1, 11, 10, 3, false);
    StepByInput(6);
    EXPECT_TRUE(map.events[0].startRequested) << "on arrival";
    map.events[0].ClearStartRequest();
    for (int i = 0; i < 3; ++i) player.FrameUpdate(true, true);
    EXPECT_FALSE(map.events[0].startRequested) << "not again while standing";
}

TEST_F(PlayerTest, AnEventTouchEventBesideAStandingPlayerIsRequestedEveryFrame) {
    TriggerEvent(1, 11, 10, 4, false);
    TriggerEvent(2, 12, 10, 4, false);  // one half tile too far
    for (int i = 0; i < 3; ++i) {
        player.FrameUpdate(false, true);
        EXPECT_TRUE(map.events[0].startRequested);
        EXPECT_FALSE(map.events[1].startRequested);
        map.events[0].ClearStartRequest();
    }
    std::vector<Game_EventCommand> list(2);
    systemState.mainRunner.Start(&list, -1, -1);
    player.FrameUpdate(false, true);
    EXPECT_FALSE(map.events[0].startRequested) << "not while the main runner runs";
}

TEST_F(PlayerTest, TheActionKeyStartsTheEventInFrontOrAcrossACounter) {
    struct Case {
        int32_t direction, ex, ey;
        bool counter;
        bool started;
    };
    const std::vector<Case> cases = {
        {6, 11, 10, false, true},
        {6, 12, 10, false, true},   // the half tile of tolerance
        {6, 13, 10, false, false},
        {4, 9, 10, false, true},
        {2, 10, 11, false, true},
        {8, 10, 9, false, true},
        {2, 10, 8, false, false},   // behind the player
        {6, 13, 10, true, true},    // two half tiles beyond the counter
        {6, 15, 10, true, false},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> cells(20 * 15, kOpen);
        if (c.counter) cells[5 * 20 + 5] = MapTestSupport::kSpecial;  // half tiles (10..11, 10..11)
        map.chipFlags[32 + MapTestSupport::kSpecial] = ChipFlag::kCounter;
        LoadMap(20, 15, cells);
        map.events.clear();
        map.mapData.events.clear();
        Put(player, c.counter ? 11 : 10, 10);
        if (c.counter) Put(player, 9, 10);
        player.direction = int16_t(c.direction);
        TriggerEvent(1, c.ex, c.ey, 0);
        InputState.decidePressed = true;
        player.FrameUpdate(true, false);
        EXPECT_EQ(map.events[0].startRequested, c.started)
            << c.direction << " (" << c.ex << ", " << c.ey << ") counter " << c.counter;
    }
    InputState.decidePressed = true;
    Enable(kActionDecide, false);
    map.events[0].ClearStartRequest();
    player.FrameUpdate(true, false);
    EXPECT_FALSE(map.events[0].startRequested) << "the decide key disabled";
}

// The first event the key meets answers it, whether its start takes or not: the key does not
// reach an event behind it.
TEST_F(PlayerTest, TheActionKeyStopsAtTheFirstEventItMeets) {
    player.direction = 6;
    Game_Event& empty = TriggerEvent(1, 11, 10, 0);
    empty.commands.clear();  // its start does not take
    TriggerEvent(2, 12, 10, 0);
    EXPECT_TRUE(player.CheckActionTriggers(TriggerKinds({0})));
    EXPECT_FALSE(map.events[0].startRequested);
    EXPECT_FALSE(map.events[1].startRequested) << "the second event is not asked";
    map.events[0].commands.resize(2);
    EXPECT_TRUE(player.CheckActionTriggers(TriggerKinds({0})));
    EXPECT_TRUE(map.events[0].startRequested);
    EXPECT_FALSE(map.events[1].startRequested);
}

TEST_F(PlayerTest, OlderDataRunOneUpdateThatStepsAdvancesAndReadsTheActionKey) {
    TriggerEvent(1, 12, 10, 0);
    player.direction = 6;
    InputState.dir8 = 6;
    InputState.decidePressed = true;
    player.FrameUpdate(true, true);
    EXPECT_EQ(player.gridX, 11);
    EXPECT_EQ(player.preciseX, 10 * 64 + 8) << "stepped and moved in the same call";
    EXPECT_FALSE(map.events[0].startRequested) << "the action key waits while the player moves";
    InputState.dir8 = 0;
    for (int i = 0; i < 7; ++i) player.FrameUpdate(true, true);
    EXPECT_FALSE(player.UpdateMovingFlag());
    player.FrameUpdate(true, true);
    EXPECT_TRUE(map.events[0].startRequested) << "standing, facing it, decide pressed";
}

TEST_F(PlayerTest, TouchChecksStartOnlyTouchKindsThatBlock) {
    TriggerEvent(1, 12, 10, 3);            // solid player touch
    TriggerEvent(2, 12, 12, 0);            // action key: not by touch
    TriggerEvent(3, 10, 12, 3, false);     // walk-on: started by the overlap test instead
    EXPECT_TRUE(player.CheckTouchTriggers(11, 10, 0));
    EXPECT_TRUE(map.events[0].startRequested);
    EXPECT_FALSE(player.CheckTouchTriggers(11, 12, 0));
    EXPECT_FALSE(player.CheckTouchTriggers(10, 12, 0));
    EXPECT_FALSE(map.events[2].startRequested);
}

}  // namespace
