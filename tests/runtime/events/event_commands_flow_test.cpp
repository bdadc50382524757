#include <gtest/gtest.h>

#include <algorithm>

#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graphics_fixture.h"
#include "runtime/events/event_commands.h"
#include "runtime/events/event_commands_fixture.h"
#include "runtime/events/system_values.h"
#include "runtime/events/variable_store.h"
#include "runtime/shell/game_random.h"
#include "runtime/shell/global_objects.h"
#include "support/common_event_writer.h"
#include "support/container_growth_limited.h"
#include "support/game_folder_names.h"

namespace {

using EventCommandSupport::EndLine;
using EventCommandSupport::Ln;
using EventCommandSupport::V;
using EventTestSupport::ShownError;

class FlowCommandTest : public EventCommandSupport::EventCommandTest {};

struct LoopCase {
    const char* name;
    std::vector<Game_EventCommand> lines;
    int32_t v0, v1;
};

// Adds 1 to variable i.
Game_EventCommand Inc(int32_t i, int8_t indent) {
    return Ln({121, V(i), 1}, indent);
}

TEST_F(FlowCommandTest, LoopsRunTheirBodiesAsCounted) {
    SetVar(9, 4);
    const std::vector<LoopCase> cases = {
        {"counted 3", {Ln({179, 3}), Inc(0, 1), Ln({498})}, 3, 0},
        {"counted from a variable", {Ln({179, V(9)}), Inc(0, 1), Ln({498})}, 4, 0},
        {"count 0 skips the body", {Ln({179, 0}), Inc(0, 1), Ln({498}), Inc(1, 0)}, 0, 1},
        {"negative count skips the body", {Ln({179, -2}), Inc(0, 1), Ln({498}), Inc(1, 0)}, 0, 1},
        {"nested 2 x 3", {Ln({179, 2}), Ln({179, 3}, 1), Inc(0, 2), Ln({498}, 1), Inc(1, 1), Ln({498})}, 6, 2},
        {"break from an endless loop",
         {Ln({170}), Inc(0, 1), Ln({111, 1, V(0), 5, 0x11}, 1), Ln({401, 1}, 1), Ln({171}, 2), Ln({499}, 1), Ln({498}),
          Inc(1, 0)},
         5,
         1},
        {"continue on the last pass leaves", {Ln({179, 2}), Inc(0, 1), Ln({176}, 1), Inc(1, 1), Ln({498})}, 2, 0},
        {"continue skips the rest of the body",
         {Ln({179, 3}), Inc(0, 1), Ln({111, 1, V(0), 2, 0x12}, 1), Ln({401, 1}, 1), Ln({176}, 2), Ln({499}, 1),
          Inc(1, 1), Ln({498})},
         3,
         2},
        {"loop end, break and continue without a loop do nothing", {Ln({498}), Ln({171}), Ln({176}), Inc(0, 0)}, 1, 0},
    };
    for (const auto& c : cases) {
        SetVar(0, 0);
        SetVar(1, 0);
        Game_CommandRunner r;
        Begin(r, c.lines);
        Finish(r);
        EXPECT_FALSE(r.IsRunning()) << c.name;
        EXPECT_EQ(Var(0), c.v0) << c.name;
        EXPECT_EQ(Var(1), c.v1) << c.name;
        EXPECT_TRUE(r.loopIndents.empty() && r.loopCounts.empty()) << c.name;
    }
}

TEST_F(FlowCommandTest, WalksStopAtTheEndsOfTheList) {
    // A loop end whose start is gone walks back past line 0; a break whose end is missing
    // finds nothing: the list ends rather than running outside it.
    Game_CommandRunner r;
    Begin(r, {Inc(0, 0), Ln({498}, 3)});
    r.loopIndents = {3};
    r.loopCounts = {5};
    Finish(r);
    EXPECT_FALSE(r.IsRunning());
    EXPECT_EQ(Var(0), 1);
    Begin(r, {Ln({170}, 2), Ln({171}, 3), Inc(1, 3)});
    Finish(r, 5);
    EXPECT_FALSE(r.IsRunning());
    EXPECT_EQ(Var(1), 1) << "no loop end: the break changes nothing";
}

TEST_F(FlowCommandTest, LabelJumpsKeepTheLoopStacks) {
    // Forward past lines.
    Game_CommandRunner r;
    Begin(r, {Ln({213}, 0, {"A"}), Inc(0, 0), Ln({212}, 0, {"A"}), Inc(1, 0)});
    Finish(r);
    EXPECT_EQ(Var(0), 0);
    EXPECT_EQ(Var(1), 1);

    // Backward, as a loop; the label text is expanded on both sides.
    SetVar(0, 0);
    SetVar(5, 7);
    Begin(r, {Ln({212}, 0, {"top7"}), Inc(0, 0), Ln({111, 1, V(0), 3, 0x14}), Ln({401, 1}), Ln({213}, 1, {"top\\v[5]"}),
              Ln({499})});
    Finish(r);
    EXPECT_EQ(Var(0), 3);

    // A label that no line carries: the next line runs.
    SetVar(1, 0);
    Begin(r, {Ln({213}, 0, {"nowhere"}), Inc(1, 0)});
    Finish(r);
    EXPECT_EQ(Var(1), 1);

    // Into a counted loop from outside: its entry is pushed with count 0.
    Begin(r, {Ln({213}, 0, {"in"}), Ln({179, 5}), Ln({212}, 1, {"in"}), Ln({180, 1}, 1), Ln({498})});
    Frame(r);
    EXPECT_EQ(r.loopIndents, std::vector<int32_t>{0});
    EXPECT_EQ(r.loopCounts, std::vector<int32_t>{0});
    Finish(r);
    EXPECT_TRUE(r.loopIndents.empty());

    // Into an endless loop: count 2000000000.
    Begin(r, {Ln({213}, 0, {"in"}), Ln({170}), Ln({212}, 1, {"in"}), Ln({180, 1}, 1), Ln({171}, 1), Ln({498})});
    Frame(r);
    EXPECT_EQ(r.loopCounts, std::vector<int32_t>{2000000000});
    Finish(r);
    EXPECT_TRUE(r.loopIndents.empty());

    // Out of a loop: its entry is popped.
    Begin(r, {Ln({170}), Ln({213}, 1, {"out"}), Ln({498}), Ln({212}, 0, {"out"}), Ln({180, 1})});
    Frame(r);
    EXPECT_TRUE(r.loopIndents.empty());
    EXPECT_TRUE(r.loopCounts.empty());

    // Back into a loop that has ended: its entry comes back.
    SetVar(0, 0);
    Begin(r, {Ln({179, 1}), Ln({212}, 1, {"b"}), Inc(0, 1), Ln({180, 1}, 1), Ln({498}), Ln({111, 1, V(0), 2, 0x14}),
              Ln({401, 1}), Ln({213}, 1, {"b"}), Ln({499})});
    Frame(r);  // first pass waits inside the loop
    EXPECT_EQ(r.loopIndents, std::vector<int32_t>{0});
    Frame(r);  // the loop ends, the jump re-enters it and waits again
    EXPECT_EQ(Var(0), 2);
    EXPECT_EQ(r.loopIndents, std::vector<int32_t>{0});
    EXPECT_EQ(r.loopCounts, std::vector<int32_t>{0});
    Finish(r);
    EXPECT_TRUE(r.loopIndents.empty());
}

TEST_F(FlowCommandTest, PrecompiledJumpAppliesItsOperations) {
    Game_CommandRunner r;
    Begin(r, {Ln({213}, 0, {"x"}), Inc(0, 0), Ln({180, 1}), Inc(1, 0)});
    // Label at line 1 (so line 2 runs next); push (4, 9), then pop, then push (2, 7).
    r.ownCommands[0].jumpTargets = {0, 1, 3, 4, 9, -1, 0, 2, 7};
    Frame(r);
    EXPECT_EQ(Var(0), 0);
    EXPECT_EQ(r.loopIndents, std::vector<int32_t>{2});
    EXPECT_EQ(r.loopCounts, std::vector<int32_t>{7});
    // Damaged targets (more operations than pairs) do nothing.
    Begin(r, {Ln({213}, 0, {"x"}), Inc(0, 0)});
    r.ownCommands[0].jumpTargets = {0, 1, 5, 4};
    Finish(r);
    EXPECT_EQ(Var(0), 1);
}

TEST_F(FlowCommandTest, WaitsResumeAfterTheirFrames) {
    struct WaitCase {
        int32_t count;
        int frameOfNextLine;
    };
    for (const WaitCase c : {WaitCase{3, 4}, WaitCase{1, 2}, WaitCase{0, 1}, WaitCase{-5, 1}}) {
        SetVar(0, 0);
        Game_CommandRunner r;
        Begin(r, {Ln({180, c.count}), Inc(0, 0)});
        int frame = 0;
        while (Var(0) == 0 && frame < 10) {
            Frame(r);
            ++frame;
        }
        EXPECT_EQ(frame, c.frameOfNextLine) << c.count;
    }
}

TEST_F(FlowCommandTest, CommonEventCallsPassParametersAndReturnValues) {
    // Common event 1 adds its two integer parameters into its slot 2 and returns slot 2.
    commons.events[1].commands = {Ln({121, 1600002, 1600000}), Ln({121, 1600002, 1600001}), EndLine()};
    commons.events[1].returnSlot = 2;
    store->WriteStringVariable(3000000, nullptr, "from S0");
    Game_CommandRunner r;
    const int32_t twoIntsOneString = 2 | (1 << 4) | (1 << 24);
    Begin(r, {Ln({210, 500001, twoIntsOneString, 7, V(8), 3000000, V(5)}), Inc(1, 0)});
    SetVar(8, 30);
    Frame(r);
    EXPECT_EQ(store->commonSelfInts[1][0], 7);
    EXPECT_EQ(store->commonSelfInts[1][1], 30);
    EXPECT_EQ(store->commonSelfStrings[1][0], "from S0");
    EXPECT_EQ(Var(5), 37) << "the return value";
    EXPECT_EQ(Var(1), 1) << "the caller goes on in the same frame";
    EXPECT_TRUE(r.child.empty());

    // A literal string parameter (expanded) and a string return slot.
    commons.events[2].commands = {EndLine()};
    commons.events[2].returnSlot = 5;
    SetVar(3, 12);
    const int32_t oneLiteral = (1 << 4) | (1 << 12) | (1 << 24);
    Begin(r, {Ln({210, 500002, oneLiteral, 0, 3000004}, 0, {"", "n=\\v[3]"})});
    Finish(r);
    EXPECT_EQ(store->ReadStringVariable(3000004, nullptr), "n=12");

    // Without bit 24, or with no return slot, nothing is returned.
    SetVar(5, 0);
    Begin(r, {Ln({210, 500001, 2, 1, 2, V(5)})});
    Finish(r);
    EXPECT_EQ(Var(5), 0);
    commons.events[1].returnSlot = -1;
    Begin(r, {Ln({210, 500001, 2 | (1 << 24), 1, 2, V(5)})});
    Finish(r);
    EXPECT_EQ(Var(5), 0);
}

TEST_F(FlowCommandTest, CalledRunnersTakeTheirCallersPlace) {
    commons.events[1].commands = {Ln({180, 2}), EndLine()};
    Game_CommandRunner r;
    Begin(r, {Ln({210, 500001, 0}), Inc(0, 0)});
    r.isMainRunner = true;
    r.isParallel = 1;
    r.callDepth = 7;
    Frame(r);
    ASSERT_EQ(r.child.size(), 1u);
    const Game_CommandRunner& child = r.child[0];
    EXPECT_EQ(child.commonEventId, 1);
    EXPECT_EQ(child.callDepth, 8);
    EXPECT_TRUE(child.isMainRunner);
    EXPECT_EQ(child.isParallel, 1);
    EXPECT_EQ(child.caller, &r);
    EXPECT_EQ(Var(0), 0) << "the caller waits for its child";
    Finish(r);
    EXPECT_EQ(Var(0), 1);

    // Relative codes from common event 1, limited to the list.
    struct RelativeCase {
        int32_t code, called;
    };
    for (const RelativeCase c : {RelativeCase{600100, 1}, RelativeCase{600099, 0}, RelativeCase{600101, 2},
                                 RelativeCase{600000, 0}, RelativeCase{650000, 2}}) {
        for (auto& slots : store->commonSelfInts) slots[0] = 0;
        Begin(r, {Ln({210, c.code, 1, 42})}, -1, 1);
        commons.events[1].commands = {EndLine()};
        Finish(r);
        EXPECT_EQ(store->commonSelfInts[size_t(c.called)][0], 42) << c.code;
    }
}

TEST_F(FlowCommandTest, CallsThatCannotBeMadeAreReported) {
    Game_CommandRunner r;
    Begin(r, {Ln({210, 500007, 0}), Inc(0, 0)});
    Finish(r);
    EXPECT_TRUE(Errors().empty()) << "outside test play: silent";
    EXPECT_EQ(Var(0), 1);

    TestPlayFlag = 1;
    Begin(r, {Ln({210, 500007, 0}), Ln({210, 53, 4})});
    Finish(r);
    ASSERT_EQ(Errors().size(), 2u);
    EXPECT_EQ(Errors()[0].title, "【テストプレイ専用エラー】");
    EXPECT_EQ(Errors()[0].message, "存在しないコモンEv7を呼び出そうとしました");
    EXPECT_EQ(Errors()[1].message, "存在しないマップEv53,ページ4を呼び出そうとしました");
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(Errors()[i].location, "") << "a title and a message, no location line";

    Errors().clear();
    commons.events[2].name = "deep";
    Begin(r, {Ln({210, 500002, 0})});
    r.callDepth = 501;
    Frame(r);
    EXPECT_TRUE(r.child.empty());
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].message, "コモンイベント 2 [deep]");
    EXPECT_NE(Errors()[0].location, "") << "the depth box keeps its location line";
}

TEST_F(FlowCommandTest, MapEventCallsRunAPageCopy) {
    Game_Event& event = MapEvent(53);
    event.definition.pages.resize(2);
    event.definition.pages[1].commands = {Inc(0, 0), EndLine()};
    event.definition.pages[1].conditions.slotFlags[0] = 0x01;  // 0 > 0: page 0 stays in force
    event.commands = {Ln({121, V(1), 5}), EndLine()};
    Game_CommandRunner r;
    Begin(r, {Ln({210, 53, 1}), Ln({210, 53, -1}), Ln({210, -1, 1})}, 53);
    Finish(r);
    EXPECT_EQ(Var(0), 2) << "page 1, by id and as the running event";
    EXPECT_EQ(Var(1), 5) << "the active page";
    EXPECT_GE(event.refreshCount, 1) << "the active page is chosen again first";

    // A page number from a variable (stored as code - 1; the value is the page + 1).
    SetVar(4, 2);
    Begin(r, {Ln({210, 53, V(4) - 1})});
    Frame(r);
    EXPECT_EQ(Var(0), 3);

    // The child of a map-event call starts counting depth again and is no main runner.
    event.definition.pages[1].commands = {Ln({180, 1}), EndLine()};
    Begin(r, {Ln({210, 53, 1})});
    r.isMainRunner = true;
    r.callDepth = 3;
    Frame(r);
    ASSERT_EQ(r.child.size(), 1u);
    EXPECT_EQ(r.child[0].callDepth, 0);
    EXPECT_FALSE(r.child[0].isMainRunner);
    EXPECT_EQ(r.child[0].mapEventId, 53);
}

// A map event whose page calls itself starts each child at depth 0, as the call does; the
// chain of callers is held to 500 runners instead of running the stack out.
TEST_F(FlowCommandTest, AMapEventCallingItselfStopsAtTheCallLimit) {
    Game_Event& event = MapEvent(53);
    event.definition.pages.resize(1);
    event.definition.pages[0].commands = {Ln({210, 53, 0}), Inc(0, 0), EndLine()};
    Game_CommandRunner r;
    Begin(r, {Ln({210, 53, 0})});
    Finish(r);
    EXPECT_FALSE(r.IsRunning());
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].message, "マップEv 53 ");
    EXPECT_EQ(Var(0), 500) << "every page below the limit ran on";
}

TEST_F(FlowCommandTest, ReservationsAndErases) {
    Game_CommandRunner r;
    MapEvent(53).commands = {EndLine()};
    Begin(r, {Ln({211, 500002}), Ln({211, 53}), Ln({211, 77})});
    Finish(r);
    EXPECT_EQ(run.reservedEvent, 2);
    EXPECT_TRUE(MapEvent(53).startRequested);

    // Another event: it fades, the next line runs in the next frame.
    Begin(r, {Ln({173, 0, 10}), Inc(0, 0)});
    Frame(r);
    EXPECT_EQ(MapEvent(0).eraseDuration, 10);
    EXPECT_EQ(Var(0), 0);
    Frame(r);
    EXPECT_EQ(Var(0), 1);

    // The running event: erased at once, its list ends.
    Begin(r, {Ln({173, -1, -4}), Inc(0, 0)}, 53);
    Finish(r);
    EXPECT_EQ(MapEvent(53).eraseDuration, 0);
    EXPECT_EQ(MapEvent(53).opacity, 0);
    EXPECT_EQ(Var(0), 1);

    // A common event cannot erase itself: reported, and the line is passed.
    Begin(r, {Ln({173, -1, 0}), Inc(1, 0)}, -1, 2);
    EXPECT_LE(Finish(r), 3);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].title, "【エラー】イベントの一時消去：コモンイベントを一時消去することはできません。");
    EXPECT_EQ(Var(1), 1);
}

// The erase reads its event first and its frames only when an erase starts, so random
// codes draw in that order or not at all.
TEST_F(FlowCommandTest, AnEraseReadsItsFramesAfterItsEventAndOnlyWhenOneStarts) {
    GameRandom(int32_t(GameRandomMode::Set), 12345);
    const uint32_t first = uint32_t(GameRandom(int32_t(GameRandomMode::Next)));
    const uint32_t second = uint32_t(GameRandom(int32_t(GameRandomMode::Next)));
    ASSERT_NE(first % 10000, second % 10000);
    GameRandom(int32_t(GameRandomMode::Set), 12345);
    Game_CommandRunner r;
    Begin(r, {Ln({173, 8000000, 8009999})});  // event 0 through a draw, random frames
    Frame(r);
    EXPECT_EQ(MapEvent(0).eraseDuration, int32_t(second % 10000));

    // No such event, or another map's event erasing itself: nothing drawn for the frames.
    struct Row {
        const char* what;
        std::vector<Game_EventCommand> lines;
        int32_t mapEvent, startMap;
    };
    const Row rows[] = {
        {"no such event", {Ln({173, 77, 8009999})}, -1, 0},
        {"the running event, started on another map", {Ln({173, -1, 8009999})}, 0, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        GameRandom(int32_t(GameRandomMode::Set), 12345);
        Begin(r, row.lines, row.mapEvent);
        r.startMapNumber = row.startMap;
        Frame(r);
        EXPECT_EQ(uint32_t(GameRandom(int32_t(GameRandomMode::Next))), first);
    }
}

TEST_F(FlowCommandTest, EndsTitleRestartAndAbandon) {
    Game_CommandRunner r;
    Begin(r, {Ln({172}), Inc(0, 0)});
    Finish(r);
    EXPECT_EQ(Var(0), 0);

    Begin(r, {Ln({174}), Inc(0, 0)});
    Frame(r);
    EXPECT_EQ(run.runState, 0);
    EXPECT_EQ(TitleReturnReason, 2);
    EXPECT_FALSE(r.IsRunning());

    static int ended = 0;
    static std::string restartedWith;
    static int32_t runStateAtRestart = 0;
    ProgramControl.endGame = [] { ++ended; };
    ProgramControl.restartProgram = [](const std::string& line) {
        restartedWith = line;
        runStateAtRestart = EventHost.Run().runState;
    };
    run.runState = 1;
    Begin(r, {Ln({175})});
    Frame(r);
    EXPECT_EQ(run.runState, -1);
    EXPECT_EQ(ended, 1);
    run.runState = 1;
    CommandLine = "-f Game";
    Begin(r, {Ln({1001})});
    Frame(r);
    EXPECT_EQ(restartedWith, "-f Game");
    EXPECT_EQ(runStateAtRestart, 1) << "the save writes flushed by the restart can still report";
    EXPECT_EQ(run.runState, -1);
    CommandLine.clear();

    // 1002 asks a running main runner to abandon its event.
    run.runState = 1;
    systemState.mainRunner.Setup(true);
    systemState.mainRunner.ownCommands = {Ln({180, 100}), EndLine()};
    systemState.mainRunner.Start(&systemState.mainRunner.ownCommands, -1, -1);
    Begin(r, {Ln({1002})});
    Frame(r);
    EXPECT_EQ(systemState.mainRunner.abortRequest, 1);

    // Freeze, unfreeze and moving during events are system-state flags; 202 waits.
    Begin(r, {Ln({177}), Ln({230})});
    Finish(r);
    EXPECT_EQ(systemState.mapVisible, 0);
    EXPECT_EQ(systemState.eventsMoveDuringMain, 1);
    Begin(r, {Ln({178}), Ln({231}), Ln({202})});
    Finish(r);
    EXPECT_EQ(systemState.mapVisible, 1);
    EXPECT_EQ(systemState.eventsMoveDuringMain, 0);
}

// 1002 in a common event that the main event called, directly or through another common
// event, abandons the main event: the common events stop at once and the main event's later
// lines never run. From a parallel runner it ends the main event the same way.
TEST_F(FlowCommandTest, AbandoningFromACalledCommonEventEndsTheMainEvent) {
    struct Case {
        const char* what;
        std::vector<Game_EventCommand> main;
        bool parallel;  // 1002 from a runner of its own instead
    } cases[] = {
        {"called directly", {Ln({210, 500001, 0}), Inc(0, 0)}, false},
        {"called through another common event", {Ln({210, 500002, 0}), Inc(0, 0)}, false},
        {"a parallel runner", {Ln({180, 5}), Inc(0, 0)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetVar(0, 0);
        SetVar(1, 0);
        commons.events[1].commands = {Ln({1002}), Inc(1, 0), Ln({180, 3}), Inc(1, 0), EndLine()};
        commons.events[2].commands = {Ln({210, 500001, 0}), Inc(1, 0), EndLine()};
        Game_CommandRunner& main = systemState.mainRunner;
        Begin(main, c.main);
        main.isMainRunner = true;
        Frame(main);
        if (c.parallel) {
            Game_CommandRunner other;
            Begin(other, {Ln({1002}), Inc(1, 0)});
            Frame(other);
        }
        EXPECT_EQ(main.abortRequest, 1) << "the main runner's request stands";
        Finish(main, 10);
        EXPECT_FALSE(main.IsRunning());
        EXPECT_TRUE(main.child.empty());
        EXPECT_EQ(main.abortRequest, 0);
        EXPECT_EQ(Var(0), 0) << "the main event is abandoned";
        if (!c.parallel) {
            EXPECT_EQ(Var(1), 0) << "no line after 1002 runs in the called events";
        }
    }
}

TEST_F(FlowCommandTest, MoveRoutesStartAndWait) {
    Game_MoveRoute route;
    route.option5 = 4;  // wait for the route
    route.commands.resize(1);
    route.commands[0].code = 1;
    Game_CommandRunner r;
    Begin(r, {Ln({201, -2}), Inc(0, 0)});
    r.ownCommands[0].routes = {route};
    Frame(r);
    EXPECT_TRUE(player.forcedRouteRunning);
    EXPECT_EQ(r.routeWaitCharacter, -2);
    EXPECT_EQ(Var(0), 0);
    player.forcedRouteRunning = false;
    Frame(r);
    EXPECT_EQ(Var(0), 1);
    // No such character: nothing, the line is done.
    Begin(r, {Ln({201, 99}), Inc(0, 0)});
    r.ownCommands[0].routes = {route};
    Finish(r);
    EXPECT_EQ(Var(0), 2);
}

TEST_F(FlowCommandTest, TheImmediateRouteFlagRunsASecondPassAtOnce) {
    // Turns end a pass: the first pass faces left, a second one faces up.
    Game_MoveRoute route;
    route.commands.resize(2);
    route.commands[0].code = 9;
    route.commands[1].code = 11;
    for (const int32_t immediate : {0, 1}) {
        systemState.immediateRoute = immediate;
        player.direction = 2;
        Game_CommandRunner r;
        Begin(r, {Ln({201, -2})});
        r.ownCommands[0].routes = {route};
        Frame(r);
        EXPECT_EQ(player.direction, immediate ? 8 : 4) << immediate;
        EXPECT_EQ(player.routeIndex, immediate ? 2 : 1) << immediate;
        player.forcedRouteRunning = false;
    }
    systemState.immediateRoute = 0;
}

// System value 50, written by an event, is the flag both readers see: the move-route command
// takes a second pass at once, and the map's executor goes on with a forced route while its
// character is still jumping.
TEST_F(FlowCommandTest, SystemValue50IsTheImmediateRouteFlag) {
    Game_MoveRoute route;
    route.commands.resize(2);
    route.commands[0].code = 9;
    route.commands[1].code = 11;
    for (const int32_t immediate : {0, 1}) {
        SCOPED_TRACE(immediate);
        systemState.immediateRoute = 0;
        player.direction = 2;
        Game_CommandRunner r;
        // Command 121 here adds its second argument to the value its first one names.
        Begin(r, {Ln({121, 9000050, immediate}), Ln({201, -2})});
        r.ownCommands[1].routes = {route};
        Frame(r);
        EXPECT_EQ(systemState.immediateRoute, immediate);
        EXPECT_EQ(ReadSystemValue(*store, 50), immediate);
        EXPECT_EQ(player.direction, immediate ? 8 : 4);
        // The map's executor, the route rewound, the character in mid-jump.
        player.routeIndex = 0;
        player.direction = 2;
        player.jumpCounter = 3;
        player.RunForcedMoveRoute();
        EXPECT_EQ(player.direction, immediate ? 4 : 2);
        EXPECT_EQ(player.routeIndex, immediate ? 1 : 0);
        player.jumpCounter = 0;
        player.forcedRouteRunning = false;
    }
    // Written by the state (a loaded save), the value reads it back.
    systemState.immediateRoute = 1;
    EXPECT_EQ(store->ReadIntVariable(9000050, nullptr), 1);
    systemState.immediateRoute = 0;
}

// The software renderer's pixel readers, outside its fixture.
struct FreezeGfx : GfxTest::GraphicsFixture {
    using GraphicsFixture::Pixel;
    using GraphicsFixture::ScreenPixel;
};

TEST_F(FlowCommandTest, FreezingCopiesTheScreenIntoTheCapturedGraph) {
    struct GraphicsScope {
        int32_t width = ScreenWidth, height = ScreenHeight;
        GraphicsScope() {
            GfxTest::GraphicsStateClear();
            MxLib::EndRequestClear();
            MxLib::LibSystemStateGet().initialised = 1;
            MxLib::MainScreenSizeSet(40, 30);
            MxLib::GraphicsStateGet().colorBits = 32;
        }
        ~GraphicsScope() {
            GfxTest::GraphicsStateClear();
            MxLib::LibSystemStateGet().initialised = 0;
            ScreenWidth = width;
            ScreenHeight = height;
        }
    } scope;
    ASSERT_EQ(MxLib::GraphicsInit(), 0);
    ASSERT_EQ(MxLib::DrawScreenSet(MxLib::kScreenBack), 0);
    ScreenWidth = 40;
    ScreenHeight = 30;
    ASSERT_EQ(MxLib::FillBoxDraw(5, 6, 20, 12, MxLib::ScreenColorFromRgb(200, 40, 10)), 0);

    // No captured graph yet: the flag alone changes.
    run.capturedScreen = 0;
    Game_CommandRunner r;
    Begin(r, {Ln({177})});
    Finish(r);
    EXPECT_EQ(systemState.mapVisible, 0);

    run.capturedScreen = MxLib::ScreenGraphCreate(40, 30, 0);
    ASSERT_GT(run.capturedScreen, 0);
    systemState.mapVisible = 1;
    Begin(r, {Ln({177})});
    Finish(r);
    EXPECT_EQ(systemState.mapVisible, 0);
    const MxLib::MEMIMG& captured = MxLib::GraphRecordGet(run.capturedScreen, 0)->image;
    for (auto [x, y] : {std::pair{0, 0}, std::pair{5, 6}, std::pair{19, 11}, std::pair{20, 12}, std::pair{39, 29}})
        EXPECT_EQ(FreezeGfx::Pixel(captured, x, y) & 0xFFFFFF, FreezeGfx::ScreenPixel(x, y) & 0xFFFFFF)
            << x << "," << y;
    EXPECT_NE(FreezeGfx::ScreenPixel(5, 6) & 0xFFFFFF, FreezeGfx::ScreenPixel(0, 0) & 0xFFFFFF);
    run.capturedScreen = 0;
}

class CommonFileCallTest : public EventCommandSupport::EventCommandTest {
protected:
    void SetUp() override {
        EventCommandTest::SetUp();
        // The ".common" loader fills the loaded common events.
        EventHost.commonEvents = nullptr;
        LoadedCommonEvents.events.resize(2);
        store = std::make_unique<Game_VariableStore>();
        EventHost.store = store.get();
        CommonEventNameMap.clear();
        CommonFileSlotMap.clear();
    }
    void TearDown() override {
        CommonEventNameMap.clear();
        CommonFileSlotMap.clear();
        CommonEventsChangedHook = nullptr;
        EventCommandTest::TearDown();
    }
    static TestSupport::CommonEventRecipe Named(const std::string& name,
                                                std::vector<TestSupport::CommandRecipe> lines) {
        TestSupport::CommonEventRecipe e;
        e.name = name;
        TestSupport::CommandRecipe end;
        end.ints = {-1};
        lines.push_back(end);
        e.commands = lines;
        return e;
    }
};

TEST_F(CommonFileCallTest, LoadsOnceAndCallsByName) {
    TestSupport::CommandRecipe add;
    add.ints = {121, V(0), 1600000};
    Put("extra.common", TestSupport::BuildCommonInsertFile({Named("first", {add}), Named("second", {})}));
    static int changed = 0;
    CommonEventsChangedHook = [] { ++changed; };
    Game_CommandRunner r;
    Begin(r, {Ln({300, 0, 1, 5}, 0, {"extra.common"}), Ln({300, 0, 1, 6}, 0, {"extra.common"}),
              Ln({300, 0, 1, 100}, 0, {"first"}), Ln({300, 0, 0}, 0, {"unknown"})});
    r.isMainRunner = true;
    Finish(r);
    EXPECT_EQ(LoadedCommonEvents.Count(), 4);
    EXPECT_EQ(changed, 1) << "loaded once";
    EXPECT_EQ(CommonFileSlotMap.at("extra.common"), 2);
    EXPECT_EQ(CommonEventNameMap.at("second"), 3);
    EXPECT_EQ(Var(0), 111);
    EXPECT_EQ(store->commonSelfInts.size(), 4u);
    EXPECT_TRUE(Errors().empty());
}

// Self variables for the loaded common events that the memory cannot hold fail the load as
// a whole: the list, the store and the file's slot are as they were, and nothing is called.
TEST_F(CommonFileCallTest, ALoadWhoseSelfVariablesTheMemoryCannotHoldChangesNothing) {
    // One common event before the load and forty in the file: the list of 41 fits, the self
    // variables of forty new common events (100 integers and 5 strings each) do not.
    LoadedCommonEvents.Resize(1);
    store->Reset();
    TestSupport::CommandRecipe add;
    add.ints = {121, V(0), 1600000};
    TestSupport::CommonEventRecipe later = Named("later", {});
    later.sections = 0;  // the shortest record
    std::vector<TestSupport::CommonEventRecipe> events(40, later);
    events[0] = Named("first", {add});
    const TestSupport::DataBytes file = TestSupport::BuildCommonInsertFile(events);
    const size_t limit = std::max(file.size(), 41 * sizeof(Game_CommonEvent));
    ASSERT_LT(limit, 40 * (100 * sizeof(int32_t) + 5 * sizeof(std::string)));
    Put("extra.common", file);
    const auto ints = store->commonSelfInts;
    const auto strings = store->commonSelfStrings;
    const auto call = [&] {
        Game_CommandRunner r;
        Begin(r, {Ln({300, 0, 1, 5}, 0, {"extra.common"})});
        r.isMainRunner = true;
        Finish(r);
    };
    {
        TestSupport::ContainerGrowthLimited limited(limit);
        call();
    }
    EXPECT_EQ(LoadedCommonEvents.Count(), 1);
    EXPECT_EQ(CommonFileSlotMap.count("extra.common"), 0u);
    EXPECT_EQ(CommonEventNameMap.count("first"), 0u);
    EXPECT_EQ(store->commonSelfInts, ints);
    EXPECT_EQ(store->commonSelfStrings, strings);
    EXPECT_EQ(Var(0), 0);
    EXPECT_TRUE(Errors().empty());
    // With the memory, the same load goes through.
    call();
    EXPECT_EQ(LoadedCommonEvents.Count(), 41);
    EXPECT_EQ(CommonFileSlotMap.at("extra.common"), 1);
    EXPECT_EQ(store->commonSelfInts.size(), 41u);
    EXPECT_EQ(store->commonSelfStrings.size(), 41u);
}

// A load extends the common self variables for its common events and never shortens them:
// a save or a write may have made them longer than the list.
TEST_F(CommonFileCallTest, ALoadKeepsSelfVariablesPastTheListsEnd) {
    store->Reset();
    // As a save of a game that had loaded more common events leaves them.
    store->commonSelfInts.resize(9, std::vector<int32_t>(100, 0));
    store->WriteIntVariable(15000000 + 8 * 100 + 1, 77, nullptr);
    store->WriteStringVariable(15000000 + 8 * 100 + 5, nullptr, "kept");
    ASSERT_EQ(store->commonSelfStrings.size(), 9u);
    Put("extra.common", TestSupport::BuildCommonInsertFile({Named("first", {}), Named("second", {})}));
    Game_CommandRunner r;
    Begin(r, {Ln({300, 0, 1, 5}, 0, {"extra.common"})});
    r.isMainRunner = true;
    Finish(r);
    EXPECT_EQ(LoadedCommonEvents.Count(), 4);
    EXPECT_EQ(store->ReadIntVariable(15000000 + 8 * 100 + 1, nullptr), 77);
    EXPECT_EQ(store->ReadStringVariable(15000000 + 8 * 100 + 5, nullptr), "kept");
    EXPECT_EQ(store->commonSelfInts.size(), 9u);
    EXPECT_EQ(store->commonSelfStrings.size(), 9u);
    EXPECT_EQ(store->commonSelfInts[3].size(), 100u) << "the new common events have theirs";
}

// The game's installer prepares the common events a ".common" file adds, before the call
// runs them, so they take the fast forms like those loaded at start-up.
TEST_F(CommonFileCallTest, TheInstalledCommandsPrepareTheLoadedCommonEvents) {
    InstallEventCommands();
    TestSupport::CommandRecipe note;
    note.ints = {106};
    note.strings = {"note"};
    TestSupport::CommandRecipe add;  // variable 0 += own variable 0
    add.ints = {121, V(0), 1600000, 0, 1 << 8};
    TestSupport::CommandRecipe loop;
    loop.ints = {179, 3};
    TestSupport::CommandRecipe loopEnd;
    loopEnd.ints = {498};
    TestSupport::CommandRecipe inLoop = add;
    inLoop.indent = 1;
    Put("extra.common", TestSupport::BuildCommonInsertFile({Named("first", {note, note, add, loop, inLoop, loopEnd})}));
    Game_CommandRunner r;
    Begin(r, {Ln({300, 0, 1, 5}, 0, {"extra.common"})});
    r.isMainRunner = true;
    Finish(r);
    EXPECT_TRUE(Errors().empty());
    ASSERT_EQ(LoadedCommonEvents.Count(), 3);
    const auto& lines = LoadedCommonEvents.events[2].commands;
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0].intArgs[0], 103000) << "the comment run is skipped in one step";
    EXPECT_EQ(lines[5].intArgs[0], 498001) << "the counted loop end jumps by its target";
    EXPECT_FALSE(lines[5].jumpTargets.empty());
    // The prepared lines ran: the parameter added once before and three times in the loop.
    EXPECT_EQ(Var(0), 20);
}

// In test play a ".common" load prepares every common event again, and a value watch makes
// it put back copies of all the lists: runners in those lists read their lines anew (the
// loading call's parameters, a waiting move route's character) instead of the freed ones.
TEST_F(CommonFileCallTest, RunnersInReplacedListsReadTheirLinesAnew) {
    InstallEventCommands();
    TestPlayFlag = 1;
    TestSupport::CommandRecipe add;  // variable 0 += own variable 0
    add.ints = {121, V(0), 1600000, 0, 1 << 8};
    Put("extra.common", TestSupport::BuildCommonInsertFile({Named("first", {add})}));
    Game_MoveRoute route;
    route.option5 = 4;  // wait for the route
    route.commands.resize(1);
    route.commands[0].code = 1;
    auto& events = LoadedCommonEvents.events;
    events[0].commands = {Ln({201, -2}), Ln({121, V(1), 1, 0, 1 << 8}), Ln({106}, 0, {"ValWatch:ON=2000005"}),
                          EndLine()};
    events[0].commands[0].routes = {route};
    events[1].commands = {Ln({300, 0, 1, 5}, 0, {"extra.common"}), EndLine()};

    Game_CommandRunner waiter;
    waiter.Setup(false);
    waiter.Start(&events[0].commands, -1, 0);
    Frame(waiter);
    ASSERT_EQ(waiter.routeWaitCharacter, -2);
    ASSERT_TRUE(player.forcedRouteRunning);

    Game_CommandRunner loader;
    loader.Setup(false);
    loader.isMainRunner = true;
    loader.Start(&events[1].commands, -1, 1);
    Finish(loader);
    ASSERT_EQ(LoadedCommonEvents.Count(), 3);
    EXPECT_EQ(Var(0), 5) << "the parameter of the line that loaded the file";

    Frame(waiter);
    EXPECT_EQ(Var(1), 0) << "still waiting for the player's route";
    player.forcedRouteRunning = false;
    Frame(waiter);
    EXPECT_EQ(Var(1), 1);
}

// Every command of the event language has its handler once the game installs them, and
// the no-op, the label and unknown codes have none.
TEST(EventCommandTable, TheGameInstallsAHandlerForEveryCommand) {
    ClearCommandHandlers();
    InstallEventCommands();
    const int32_t handled[] = {101, 102, 104, 105, 106, 107, 111, 112, 121, 122, 123,  124,  125,  126,  130, 140, 141,
                               150, 151, 160, 161, 162, 170, 171, 172, 173, 174, 175,  176,  177,  178,  179, 180, 201,
                               202, 210, 211, 213, 220, 221, 222, 230, 231, 240, 241,  242,  250,  251,  252, 260, 270,
                               280, 281, 290, 300, 401, 402, 420, 421, 498, 499, 1000, 1001, 1002, 10001};
    for (const int32_t code : handled) EXPECT_TRUE(HasCommandHandler(code)) << code;
    for (const int32_t code : {103, 212, 108, 999, 10000}) EXPECT_FALSE(HasCommandHandler(code)) << code;
    ClearCommandHandlers();
    CommonEventsChangedHook = nullptr;
}

// A common event that inserts itself by name stops at the call limit with one box, as a
// self-call does, instead of nesting runners until the stack runs out.
TEST_F(CommonFileCallTest, SelfInsertionStopsAtTheCallLimit) {
    LoadedCommonEvents.events[1].name = "self";
    LoadedCommonEvents.events[1].commands = {Ln({300, 0, 0}, 0, {"self"}), Ln({121, V(0), 1}), EndLine()};
    CommonEventNameMap["self"] = 1;
    Game_CommandRunner r;
    Begin(r, {Ln({300, 0, 0}, 0, {"self"})});
    r.isMainRunner = true;
    Finish(r);
    EXPECT_FALSE(r.IsRunning());
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].title, "コモン挿入：500階層以上呼び出そうとしています！処理を見直してください。");
    EXPECT_EQ(Var(0), 501) << "every inserted level up to the limit ran on";
}

// A ".common" name (relative to the game folder) loads whatever characters it holds while
// it stays in the folder; one that leaves it or names a device loads nothing, even where
// such a file stands.
TEST_F(CommonFileCallTest, EveryNameInsideTheFolderLoadsAndNoOtherDoes) {
    const auto names = TestSupport::GameFolderNames(".common");
    const auto file = TestSupport::BuildCommonInsertFile({Named("first", {})});
    TestSupport::PutGameFolderNames(names, "", [&](const std::string& path) {
        // Nothing is put beside the test's own folder.
        if (path.rfind("../", 0) != 0 && path.rfind("..\\", 0) != 0) Put(path, file);
    });
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        const int32_t before = LoadedCommonEvents.Count();
        Game_CommandRunner r;
        Begin(r, {Ln({300, 0, 0}, 0, {n.name})});
        r.isMainRunner = true;
        Finish(r);
        EXPECT_EQ(CommonFileSlotMap.count(n.name), n.inside ? 1u : 0u);
        EXPECT_EQ(LoadedCommonEvents.Count(), before + (n.inside ? 1 : 0));
    }
    EXPECT_TRUE(Errors().empty());
}

TEST_F(CommonFileCallTest, RefusesUnsafePathsAndParallelRunners) {
    Put("extra.common", TestSupport::BuildCommonInsertFile({Named("first", {})}));
    TestPlayFlag = 1;
    for (const char* path :
         {"../extra.common", "/tmp/x.common", "C:x.common", "a/../../x.common", "\\\\host\\x.common", "NUL.common"}) {
        Errors().clear();
        Game_CommandRunner r;
        Begin(r, {Ln({300, 0, 0}, 0, {path})});
        r.isMainRunner = true;
        Finish(r);
        EXPECT_EQ(LoadedCommonEvents.Count(), 2) << path;
        EXPECT_TRUE(CommonFileSlotMap.empty()) << path;
        EXPECT_TRUE(r.child.empty()) << path;
        ASSERT_EQ(Errors().size(), 2u) << path;
        EXPECT_EQ(Errors()[1].message, path);
    }
    // A parallel runner may not load one.
    Errors().clear();
    Game_CommandRunner r;
    Begin(r, {Ln({300, 0, 0}, 0, {"extra.common"})});
    Finish(r);
    EXPECT_EQ(LoadedCommonEvents.Count(), 2);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].title, "【エラー】並列イベント中では.commonファイルの読み込みはできません。");
}

}  // namespace
