/*
 * Tests of move routes on an open map: settings and waits, blocked and skipped steps, forced
 * routes that put the event's own route aside, turning and facing, approaching the player, random
 * arguments, variable rebinding and touch starts. Every test in MoveRouteTest works on event 1,
 * which SetUp places on a 10 x 8 map. It builds commands with Move and Route and starts them with
 * BeginForcedRoute or RunOwnMoveRoute. It then drives frames through UpdateMovement or FrameUpdate
 * and reads the character's fields.
 */
#include <gtest/gtest.h>

#include "runtime/map/map_test_fixture.h"

namespace {

using MapTestSupport::kOpen;
using MapTestSupport::kWall;
using MapTestSupport::MapTest;

// Builds one command from its code and integer arguments; a command with no arguments gets an
// empty list.
Game_MoveCommand Move(uint8_t code, std::vector<int32_t> args = {}) {
    Game_MoveCommand command;
    command.code = code;
    command.intArgs = std::move(args);
    return command;
}

// The options byte goes into option5, where the tests pass kRepeat or kSkip one at a time.
Game_MoveRoute Route(std::vector<Game_MoveCommand> commands, uint8_t options = 0) {
    Game_MoveRoute route;
    route.commands = std::move(commands);
    route.option5 = options;
    return route;
}

// kRepeat makes a route start over at its end and never hand control back; kSkip passes over a
// step that cannot be taken.
constexpr uint8_t kRepeat = 1;
constexpr uint8_t kSkip = 2;

// Codes of the move commands used here.
constexpr uint8_t kDown = 0, kLeft = 1, kRight = 2, kUp = 3;

// An open 10 x 8 map with event 1 at grid (4, 4), stepping by half tiles.
class MoveRouteTest : public MapTest {
protected:
    void SetUp() override {
        MapTest::SetUp();
        LoadOpenMap(10, 8);
        AddEvent(1, 4, 4);
    }
    // The first event in map.events is the one SetUp added, so this stays valid only while no test
    // clears the event list.
    Game_Event& Walker() { return map.events[0]; }
    // Frames of UpdateMovement until the walker stands again.
    void Arrive() {
        // The walker may still be moving or jumping, so both are checked; the 100-frame bound
        // keeps a walker that never stands from hanging the test.
        for (int i = 0; i < 100 && (Walker().UpdateMovingFlag() || Walker().IsJumping()); ++i) Walker().UpdateMovement();
    }
};

TEST_F(MoveRouteTest, SettingsRunTogetherWithTheMoveThatFollowsThem) {
    // The wait's argument 2000000 names a variable, and 7 is stored there so the expected counter
    // comes from the variable, not the number.
    store->WriteIntVariable(2000000, 7, nullptr);
    // All three settings and the wait run inside the start call; routeIndex 3 then points at the
    // step the wait holds.
    Walker().BeginForcedRoute(Route({Move(29, {5}), Move(30, {2}), Move(47, {2000000}), Move(kDown)}));
    EXPECT_EQ(Walker().moveSpeed, 5);
    EXPECT_EQ(Walker().moveFrequency, 2);
    EXPECT_EQ(Walker().waitCounter, 7) << "a wait reads a variable";
    EXPECT_EQ(Walker().routeIndex, 3);
    EXPECT_EQ(Walker().gridY, 4) << "the wait holds the step";

    // The same number given to code 29 is kept as its low 16 bits rather than read as a variable.
    Walker().BeginForcedRoute(Route({Move(29, {2000000}), Move(33), Move(34), Move(kDown)}));
    EXPECT_EQ(Walker().moveSpeed, int16_t(2000000 & 0xFFFF)) << "the speed is the raw number";
    EXPECT_EQ(Walker().gridY, 5) << "three settings and the step in one call";
    EXPECT_EQ(Walker().routeIndex, 4);
}

TEST_F(MoveRouteTest, ABlockedStepHoldsTheRouteUnlessSkipping) {
    map.chipFlags[32] = 0x4;  // every tile closed on the right: no step right at all
    Walker().BeginForcedRoute(Route({Move(kRight), Move(kDown)}));
    // Five frames against the closed side leave the index at 0; only the direction changes.
    for (int i = 0; i < 5; ++i) Walker().UpdateMovement();
    EXPECT_EQ(Walker().routeIndex, 0);
    EXPECT_EQ(Walker().direction, 6) << "it turned first";
    map.chipFlags[32] = 0;
    // With the flag cleared, the held command completes on the next frame.
    Walker().UpdateMovement();
    EXPECT_EQ(Walker().gridX, 5);
    EXPECT_EQ(Walker().routeIndex, 1);
    // The walker must stand before the next route so its first step is not folded into a running
    // move.
    Arrive();

    map.chipFlags[32] = 0x4;
    // With kSkip the blocked step is passed over inside the start call, so the index is already 1
    // before any frame.
    Walker().BeginForcedRoute(Route({Move(kRight), Move(kDown)}, kSkip));
    EXPECT_EQ(Walker().routeIndex, 1) << "skipped";
    const int32_t y = Walker().gridY;
    Walker().UpdateMovement();
    EXPECT_EQ(Walker().gridY, y + 1);
}

TEST_F(MoveRouteTest, AWaitHoldsTheNextCommandForItsFrames) {
    Walker().BeginForcedRoute(Route({Move(47, {10}), Move(kDown)}));
    int frames = 0;
    while (Walker().gridY == 4 && frames < 50) {
        Walker().UpdateMovement();
        ++frames;
    }
    // The start call sets a counter of 10, which is spent over ten frames; the step lands on the
    // eleventh.
    EXPECT_EQ(frames, 11);
}

TEST_F(MoveRouteTest, ForcedRoutesPutTheOwnRouteAsideUntilTheyEnd) {
    Walker().ownRoute = Route({Move(kRight), Move(kRight), Move(kRight)});
    // routeIndex here is the own route's position, and it must come back unchanged once the forced
    // routes end.
    Walker().routeIndex = 2;
    Walker().BeginForcedRoute(Route({Move(kDown)}));
    EXPECT_TRUE(Walker().forcedRouteRunning);
    EXPECT_EQ(Walker().gridY, 5);
    Walker().BeginForcedRoute(Route({Move(kUp)}));  // replaces the running forced route
    EXPECT_EQ(Walker().savedRoute.commands.size(), 3u) << "the own route stays put aside";
    // The loop is bounded at 40 frames so a route that never ends fails rather than hangs.
    for (int i = 0; i < 40 && Walker().forcedRouteRunning; ++i) Walker().UpdateMovement();
    EXPECT_FALSE(Walker().forcedRouteRunning);
    EXPECT_EQ(Walker().gridY, 4) << "down, then up";
    EXPECT_EQ(Walker().ownRoute.commands.size(), 3u);
    EXPECT_EQ(Walker().routeIndex, 2);
    EXPECT_TRUE(Walker().savedRoute.commands.empty());
    EXPECT_EQ(Walker().moveCounter, 0);

    Walker().BeginForcedRoute(Route({}));
    EXPECT_FALSE(Walker().forcedRouteRunning) << "an empty route ends at once";
}

TEST_F(MoveRouteTest, ARepeatingRouteNeverGivesControlBack) {
    // The walker steps right and then left, so after 300 frames it sits at x 4 or 5 and the route
    // is still running.
    Walker().BeginForcedRoute(Route({Move(kRight), Move(kLeft)}, kRepeat));
    for (int i = 0; i < 300; ++i) Walker().UpdateMovement();
    EXPECT_TRUE(Walker().forcedRouteRunning);
    EXPECT_GE(Walker().gridX, 4);
    EXPECT_LE(Walker().gridX, 5);
}

TEST_F(MoveRouteTest, TurningResetsTheMoveCounterAndFollowsTheGraphicsMode) {
    Walker().moveCounter = 50;
    Walker().BeginForcedRoute(Route({Move(8)}));
    EXPECT_EQ(Walker().moveCounter, 0);

    struct Case {
        bool eight;
        int16_t from;
        bool clockwise;
        int16_t to;
    };
    // Directions are keypad numbers (2 down, 4 left, 6 right, 8 up). With eight-direction graphics
    // a turn moves one eighth, so 1 goes to 4 and 2 to 1. Without them it moves a quarter, so 4
    // goes to 8. A diagonal 1 without them, and 5, stay as they are.
    const Case cases[] = {{true, 1, true, 4},   {true, 2, true, 1},   {true, 3, true, 2},  {true, 9, false, 8},
                          {true, 4, false, 1},  {false, 4, true, 8},  {false, 6, true, 2}, {false, 2, false, 6},
                          {false, 1, true, 1},  {true, 5, true, 5}};
    for (const auto& c : cases) {
        Walker().eightDirectionGraphics = c.eight;
        Walker().direction = c.from;
        if (c.clockwise) Walker().TurnClockwise();
        else Walker().TurnCounterClockwise();
        EXPECT_EQ(Walker().direction, c.to) << c.eight << " " << c.from << " " << c.clockwise;
    }
    Walker().eightDirectionGraphics = false;
    Walker().direction = 6;
    // Without eight-direction graphics each diagonal facing lands on one of its axes, depending on
    // the direction before: 6 then down-left gives 4, then up-right gives 6, then down-right gives
    // 2.
    Walker().FaceDownLeft();
    EXPECT_EQ(Walker().direction, 4);
    Walker().FaceUpRight();
    EXPECT_EQ(Walker().direction, 6);
    Walker().FaceDownRight();
    EXPECT_EQ(Walker().direction, 2);
}

TEST_F(MoveRouteTest, FaceTowardChoosesTheSectorOfTheAngle) {
    struct Case {
        int32_t dx, dy;
        int16_t expected;
    };
    // Offsets grow downward, so (0, 5) faces 2. The angle picks one of eight sectors: (-10, -1),
    // only slightly up, stays in the left sector 4, and a zero offset gives 8.
    const Case cases[] = {{1, 1, 3},  {0, -5, 8}, {5, 0, 6},   {0, 5, 2}, {-5, 0, 4},
                          {-1, 1, 1}, {-1, -1, 7}, {1, -1, 9}, {0, 0, 8}, {-10, -1, 4}};
    for (const auto& c : cases) {
        Walker().direction = 5;
        Walker().FaceToward(c.dx, c.dy);
        EXPECT_EQ(Walker().direction, c.expected) << c.dx << "," << c.dy;
    }
    Walker().eightDirectionGraphics = false;
    // The last case left direction 4, so this expectation holds whether the call turns the walker
    // or leaves it.
    Walker().FaceToward(1, 1);
    EXPECT_EQ(Walker().direction, 4) << "only with eight-direction graphics";
}

TEST_F(MoveRouteTest, FacingThePlayerUsesTheRatioOfTheDistances) {
    struct Case {
        int32_t px, py;
        int16_t toward, away;
    };
    // Positions are relative to the walker at (4, 4). (8, 8) gives offsets 4 and 4 and faces 3,
    // while (16, 6) gives 12 and 2 and faces straight right; facing away gives the opposite
    // direction.
    const Case cases[] = {
        {4, 10, 2, 8}, {10, 4, 6, 4}, {8, 8, 3, 7}, {0, 0, 7, 3}, {16, 6, 6, 4},  // 12 > 3 x 2
    };
    for (const auto& c : cases) {
        Put(player, c.px, c.py);
        Walker().FacePlayer();
        EXPECT_EQ(Walker().direction, c.toward) << c.px << "," << c.py;
        Walker().FaceAwayFromPlayer();
        EXPECT_EQ(Walker().direction, c.away) << c.px << "," << c.py;
    }
}

TEST_F(MoveRouteTest, FourDirectionApproachTakesTheLongerAxisFirst) {
    // Setting 4 approaches along one axis, 8 also diagonally, and 0, as below, takes no step
    // toward the player.
    basic.byteSettings[2] = 4;
    Put(Walker(), 6, 5);
    Put(player, 1, 4);  // dx 5, dy 1
    Walker().StepTowardPlayer();
    EXPECT_EQ(Walker().gridX, 5);
    EXPECT_EQ(Walker().gridY, 5);
    Put(Walker(), 6, 5);
    Put(player, 3, 2);  // dx 3, dy 3: either axis
    Walker().StepTowardPlayer();
    // With equal offsets either axis may be taken, so exactly one coordinate must have changed.
    EXPECT_TRUE((Walker().gridX == 6) != (Walker().gridY == 5));

    basic.byteSettings[2] = 8;
    Put(Walker(), 6, 6);
    Put(player, 1, 4);  // dx 5, dy 2: the diagonal up-left
    Walker().StepTowardPlayer();
    EXPECT_EQ(Walker().gridX, 5);
    EXPECT_EQ(Walker().gridY, 5);
    // approachSlide is set by the diagonal approach just taken.
    EXPECT_TRUE(Walker().approachSlide);
    basic.byteSettings[2] = 0;
    Put(Walker(), 6, 6);
    Walker().StepTowardPlayer();
    EXPECT_EQ(Walker().gridX, 6) << "another setting: no step toward";
    Walker().StepAwayFromPlayer();
    EXPECT_EQ(Walker().gridX, 7) << "but away by the four-direction rule";

    basic.byteSettings[2] = 4;
    // Cells are tiles in rows of 10, indexed y x 10 + x.
    std::vector<int32_t> cells(80, kOpen);
    cells[3 * 10 + 2] = kWall;  // tile (2, 3), left of the walker's feet
    LoadMap(10, 8, cells);
    Put(Walker(), 6, 5);
    // The player is still at (1, 4), so the longer axis is horizontal; with the left blocked, the
    // walker steps up to grid y 4.
    Walker().StepTowardPlayer();
    EXPECT_EQ(Walker().gridX, 6);
    EXPECT_EQ(Walker().gridY, 4) << "blocked horizontally: vertically";
}

TEST_F(MoveRouteTest, StepsTowardATargetEndWhenItIsReached) {
    Walker().BeginForcedRoute(Route({Move(54, {2, 2}), Move(kDown)}));
    EXPECT_EQ(Walker().routeIndex, 1) << "standing on the target tile: on to the next command";
    EXPECT_EQ(Walker().gridY, 4);
    Walker().UpdateMovement();
    EXPECT_EQ(Walker().gridY, 5);
    Arrive();
    // After the last step lands, one more frame finds no command left and ends the forced route.
    Walker().UpdateMovement();
    EXPECT_FALSE(Walker().forcedRouteRunning);

    // The start call takes one step toward this target, and the route keeps running until the
    // walker reaches it.
    Walker().BeginForcedRoute(Route({Move(54, {4, 2})}));
    EXPECT_EQ(Walker().gridX, 5);
    EXPECT_EQ(Walker().routeIndex, 1);
    EXPECT_TRUE(Walker().forcedRouteRunning);
    AddEvent(7, 9, 5);
    // With the first argument true, the second names an event: 7 was just added and gives true,
    // while an unknown or negative number gives false.
    EXPECT_TRUE(map.events[0].StepTowardTarget(true, 7, 0));
    EXPECT_FALSE(map.events[0].StepTowardTarget(true, 99, 0)) << "no such event";
    EXPECT_FALSE(map.events[0].StepTowardTarget(true, -1, 0));
    EXPECT_FALSE(map.events[0].StepTowardTarget(true, -9, 0));
}

// Random codes in both arguments of a jump and of a step toward a tile draw argument 0
// first: the route gives the same result as a call with draws made in that order, for a
// seed whose two draws swapped would give another.
TEST_F(MoveRouteTest, RandomRouteArgumentsAreDrawnInTheirOrder) {
    constexpr int32_t kRandom = 8000004;  // 0 .. 4
    basic.byteSettings[2] = 4;
    // Seeds the generator and reads the random variable twice, returning both draws in order.
    const auto draws = [&](uint32_t seed) {
        GameRandom(int32_t(GameRandomMode::Set), seed);
        const int32_t first = store->ReadIntVariable(kRandom, nullptr);
        return std::pair(first, store->ReadIntVariable(kRandom, nullptr));
    };
    // Where a walker at grid (4, 4) ends after `act`, starting from the seed.
    const auto after = [&](uint32_t seed, auto act) {
        Put(Walker(), 4, 4);
        // Clears jumpCounter so that every run starts from the same state, whatever the previous
        // run did.
        Walker().jumpCounter = 0;
        GameRandom(int32_t(GameRandomMode::Set), seed);
        act();
        return std::pair(Walker().gridX, Walker().gridY);
    };
    struct Case {
        uint8_t code;
        void (*call)(Game_Character&, int32_t, int32_t);
    };
    const Case cases[] = {
        {21, [](Game_Character& who, int32_t a, int32_t b) { who.Jump(a, b); }},
        {54, [](Game_Character& who, int32_t a, int32_t b) { who.StepTowardTarget(false, a, b); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.code));
        uint32_t seed = 1;
        std::pair<int32_t, int32_t> inOrder, swapped;
        // Searches for a seed where swapping the two draws changes where the walker ends; without
        // one the order could not be told apart.
        for (; seed < 1000; ++seed) {
            const auto [first, second] = draws(seed);
            const int32_t a = first, b = second;
            inOrder = after(seed, [&] {
                // Repeating the draws leaves the generator where the route's own two draws would
                // leave it.
                draws(seed);
                c.call(Walker(), a, b);
            });
            swapped = after(seed, [&] {
                draws(seed);
                c.call(Walker(), b, a);
            });
            if (inOrder != swapped) break;
        }
        ASSERT_NE(inOrder, swapped) << "no seed tells the orders apart";
        // Both arguments are the random code, so the route draws them itself and must match the
        // in-order call.
        const auto byRoute = after(seed, [&] { Walker().BeginForcedRoute(Route({Move(c.code, {kRandom, kRandom})})); });
        EXPECT_EQ(byRoute, inOrder);
    }
}

TEST_F(MoveRouteTest, SettingCommandsChangeTheCharacterAndItsVariables) {
    EventHost.Basic().wordSettings[15] = 306;
    // Code 45 with 300 gives opacity 255, and with -4 below it gives 0. The variable ends at 14,
    // that is 9 set and then 5 more. The route ends inside the start call after its last command.
    Walker().BeginForcedRoute(Route({Move(45, {300}), Move(58, {12}), Move(49), Move(57), Move(38), Move(40),
                                     Move(36), Move(28, {2000003, 9}), Move(55, {2000003, 5}), Move(42), Move(99)}));
    EXPECT_EQ(Walker().opacity, 255);
    EXPECT_EQ(Walker().altitude, 12);
    EXPECT_EQ(Walker().stepWidth, 2);
    EXPECT_EQ(Walker().basePattern, 4);
    EXPECT_EQ(Walker().pattern, 4);
    EXPECT_TRUE(Walker().passThrough);
    EXPECT_TRUE(Walker().drawnAbove);
    EXPECT_TRUE(Walker().directionFixed);
    EXPECT_EQ(store->ReadIntVariable(2000003, nullptr), 14);
    EXPECT_TRUE(map.pageRefreshRequested);
    EXPECT_FALSE(Walker().forcedRouteRunning);

    // Only this value of the setting changes; the same code 50 then leaves pattern at 4.
    EventHost.Basic().wordSettings[15] = 305;
    Walker().BeginForcedRoute(Route({Move(50), Move(45, {-4})}));
    EXPECT_EQ(Walker().basePattern, 0);
    EXPECT_EQ(Walker().pattern, 4) << "older data leaves the pattern";
    EXPECT_EQ(Walker().opacity, 0);
}

TEST_F(MoveRouteTest, OwnRoutesRebindSelfVariablesAndRefuseCommonOnes) {
    // The first command sets event 1's self variable 3 from 1190000 + 2, read as its self variable
    // 2 where 66 is stored. The second targets 1600001, which raises the one error.
    Walker().ownRoute = Route({Move(28, {1100003, 1190000 + 2}), Move(28, {1600001, 4})});
    Walker().moveType = 1;
    store->WriteIntVariable(1000012, 66, nullptr);  // event 1's self variable 2
    Walker().RunOwnMoveRoute();
    EXPECT_EQ(store->ReadIntVariable(1000013, nullptr), 66) << "1100003 is event 1's self variable 3";
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].title, "[動作指定]ではコモンセルフ変数を利用できません。");

    Errors().clear();
    // The player's route is checked when it starts, and the self variable is refused.
    player.BeginForcedRoute(Route({Move(28, {1100003, 1})}));
    ASSERT_EQ(Errors().size(), 1u) << "validation";
    EXPECT_EQ(Errors()[0].title, "[動作指定]主人公あるいは仲間に対してはセルフ変数を利用できません。");
}

// An own route rebinds the running event's information only where a command reads the
// argument as a value; the raw settings keep the number as written. A forced route
// rebinds every argument.
TEST_F(MoveRouteTest, OwnRoutesRebindInformationOnlyInValueArguments) {
    struct Case {
        bool forced;
        uint8_t code;
        int16_t Game_Character::*field;
        int16_t expected;
    };
    const int32_t information = 9190003;
    // Settings read raw keep only the low 16 bits of the number as written.
    const int16_t raw = int16_t(uint32_t(information) & 0xFFFF);
    // A forced route turns 9190003 into 9100000 + 10 x event id 1 + 3, then keeps the low 16 bits.
    const int16_t rebound = int16_t(uint32_t(9100000 + 1 * 10 + 3) & 0xFFFF);
    const std::vector<Case> cases = {
        {false, 29, &Game_Character::moveSpeed, raw},         {false, 30, &Game_Character::moveFrequency, raw},
        {false, 31, &Game_Character::animationSpeed, raw},    {true, 29, &Game_Character::moveSpeed, rebound},
        {true, 31, &Game_Character::animationSpeed, rebound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.forced ? "forced" : "own") + " command " + std::to_string(c.code));
        Game_Event& ev = Walker();
        // Clearing the put-aside route and the running flag makes each case start with no forced
        // route in effect.
        ev.savedRoute.commands.clear();
        ev.forcedRouteRunning = false;
        // Zeroing the field first means a value left by the previous case cannot pass this one.
        ev.*c.field = 0;
        if (c.forced) {
            ev.BeginForcedRoute(Route({Move(c.code, {information})}));
        } else {
            ev.ownRoute = Route({Move(c.code, {information})});
            ev.routeIndex = 0;
            ev.RunOwnMoveRoute();
        }
        EXPECT_EQ(ev.*c.field, c.expected);
    }
    EXPECT_TRUE(Errors().empty());
}

TEST_F(MoveRouteTest, EventsRunTheirOwnRouteWhenTheirFrequencyAllows) {
    Walker().ownRoute = Route({Move(kDown)}, kRepeat);
    Walker().moveType = 1;
    Walker().moveFrequency = 1;  // more than 20 frames of rest
    int frames = 0;
    while (Walker().gridY == 4 && frames < 100) {
        Walker().FrameUpdate();
        ++frames;
    }
    // The walker rests for 20 frames and takes its step on the 21st.
    EXPECT_EQ(frames, 21);
}

TEST_F(MoveRouteTest, TouchingStepsStartAnEventTouchWhenThePlayerIsInTheWay) {
    player.passThrough = false;
    Put(player, 4, 5);
    // Trigger kind 4 with a non-empty command list lets a blocked step start the event; the player
    // stands directly below and does not pass through.
    Walker().triggerKind = 4;
    Walker().commands = {Game_EventCommand()};
    Walker().ownRoute = Route({Move(kDown)});
    Walker().RunOwnMoveRoute();
    EXPECT_TRUE(Walker().startRequested);
    // The step into the player is refused, so the walker stays on row 4.
    EXPECT_EQ(Walker().gridY, 4);

    Walker().startRequested = false;
    Walker().routeIndex = 0;
    Walker().BeginForcedRoute(Route({Move(kDown)}));
    EXPECT_FALSE(Walker().startRequested) << "forced routes step plainly";
}

}  // namespace
