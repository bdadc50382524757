/*
 * Tests the event command runner with handlers registered for a few codes: 180 waits, 121 marks,
 * 101 waits for a message window and 250 sets the database read-error flag. The marking handlers
 * record into the static `Seen()` list. Command lists are built with `Line`, whose first argument
 * is the code, and a list is run through `Start` and then `Frame`, which resets the step counter
 * as the map update would and calls `FrameUpdate`. A fake microsecond clock replaces the host
 * clock. The tests cover waits and their order, the per-frame line budget, fast arithmetic,
 * condition and database forms, argument rebinding, character lookup, child runners and return
 * values, copies relinking their callers, run-state waiters, abandoning a run and error places.
 * Two further fixtures check value-watch traces and the place named by a page-condition error.
 */
#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>

#include "runtime/events/bound_value.h"
#include "runtime/events/command_runner.h"
#include "runtime/events/event_test_fixture.h"
#include "runtime/map/map_test_fixture.h"
#include "support/container_growth_limited.h"

namespace {

using EventTestSupport::kIdleLocation;
using EventTestSupport::ShownError;

// Lines a test handler saw, by code; the handlers of the test commands below.
std::vector<int32_t>& Seen() {
    // A function-local static, so it outlives each test; SetUp clears it.
    static std::vector<int32_t> seen;
    return seen;
}
bool& WindowBusy() {
    // Read by TestMessage; SetUp sets it back to false.
    static bool busy = false;
    return busy;
}
// 180: wait args[1] frames.
bool TestWait(Game_CommandRunner& r) {
    Seen().push_back(180);
    // The value is stored as it is; AWaitOfOneResumesInTheNextFrameAndANegativeWaitNotAtAll shows
    // that -5 does not hold the runner.
    r.waitFrames = r.currentLine->intArgs[1];
    return true;
}
// 121: a line that does not end the step; records args[1].
bool TestMark(Game_CommandRunner& r) {
    const auto& args = r.currentLine->intArgs;
    Seen().push_back(args.size() > 1 ? args[1] : 0);
    if (args.size() > 2) r.WriteIntValue(args[2], 1);
    return true;
}
// 101: a message that waits for its window; busy window: not done.
bool TestMessage(Game_CommandRunner& r) {
    Seen().push_back(101);
    // Returning false leaves the runner on this line, and the handler runs again the next frame.
    if (WindowBusy()) return false;
    // This flag holds the runner until someone clears it, standing in for the window reporting
    // back.
    r.messageWait = true;
    return true;
}
// 250: reads a database cell outside a type (sets the read-error flag).
bool TestBadDbRead(Game_CommandRunner&) {
    // Only sets the global flag; the runner reports the error and clears the flag, as
    // ADatabaseReadErrorIsReportedOncePerStep shows.
    DatabaseErrorFlag = 1;
    return true;
}

// Builds a command line; intArgs[0] is its code, and indent selects the branch-selection slot a
// condition uses.
Game_EventCommand Line(std::initializer_list<int32_t> args, int8_t indent = 0) {
    Game_EventCommand line;
    line.intArgs = args;
    line.indent = indent;
    return line;
}

// The time returned by FakeClock; the budget test sets it to control the frame duration that the
// message reports.
uint64_t& FakeClockUs() {
    static uint64_t us = 0;
    return us;
}
uint64_t FakeClock() {
    return FakeClockUs();
}

class CommandRunnerTest : public EventTestSupport::EventHostTest {
protected:
    // The base SetUp runs first, then the shared statics are reset and the handlers registered, so
    // no state leaks between tests.
    void SetUp() override {
        EventHostTest::SetUp();
        Seen().clear();
        WindowBusy() = false;
        SetCommandHandler(180, TestWait);
        SetCommandHandler(121, TestMark);
        SetCommandHandler(101, TestMessage);
        EventHost.clockUs = FakeClock;
        FakeClockUs() = 0;
    }
    void TearDown() override {
        // Unregisters code 250 too, though only one test registers it, and clears the error flag
        // that handler sets.
        for (int32_t code : {180, 121, 101, 250}) SetCommandHandler(code, nullptr);
        DatabaseErrorFlag = 0;
        EventHostTest::TearDown();
    }
    // One frame: the map update resets the step counter, then the runner runs.
    void Frame(Game_CommandRunner& r) {
        // Without this reset executedLines would add up across frames and reach
        // kExecutedLineLimit.
        run.executedLines = 0;
        r.FrameUpdate();
    }
    // Owned by the fixture, so the pointer given to Start stays valid for the whole test.
    std::vector<Game_EventCommand> list;
};

TEST_F(CommandRunnerTest, RunsALineByLineAndCountsEveryStep) {
    list = {Line({121, 1}), Line({103}), Line({4321}), Line({121, 2}), Line({-1})};
    Game_CommandRunner r;
    // The second and third arguments are the map event and common event ids, as the "Ev7 Common3"
    // message in ADatabaseReadErrorIsReportedOncePerStep shows; -1 means none.
    r.Start(&list, -1, -1);
    EXPECT_TRUE(r.IsRunning());
    Frame(r);
    EXPECT_EQ(Seen(), (std::vector<int32_t>{1, 2}));
    EXPECT_FALSE(r.IsRunning());
    EXPECT_EQ(r.lineIndex, 0) << "ended at -1, then advanced once";
    // Two passes of the frame update and four lines; the end line is not counted.
    EXPECT_EQ(run.executedLines, 6);
}

// A damaged file's codes at the ends of the range are unknown lines like any other.
TEST_F(CommandRunnerTest, CodesAtTheEndsOfTheRangeAreUnknownLines) {
    // The smallest and largest int32 codes are skipped like 4321, and the line after them still
    // runs.
    list = {Line({121, 1}), Line({INT32_MIN}), Line({INT32_MIN + 1}), Line({INT32_MAX}), Line({121, 2}), Line({-1})};
    Game_CommandRunner r;
    r.Start(&list, -1, -1);
    Frame(r);
    EXPECT_EQ(Seen(), (std::vector<int32_t>{1, 2}));
    EXPECT_FALSE(r.IsRunning());
}

TEST_F(CommandRunnerTest, AWaitOfOneResumesInTheNextFrameAndANegativeWaitNotAtAll) {
    list = {Line({180, 1}), Line({121, 7}), Line({180, -5}), Line({121, 8}), Line({-1})};
    Game_CommandRunner r;
    r.Start(&list, -1, -1);
    Frame(r);
    EXPECT_EQ(Seen(), (std::vector<int32_t>{180}));
    // The wait of 1 set in the first frame is already counted down to 0 by the end of that frame.
    EXPECT_EQ(r.waitFrames, 0);
    Frame(r);
    EXPECT_EQ(Seen(), (std::vector<int32_t>{180, 7, 180, 8}));
    // At frame step 2 a wait of 3 takes two frames.
    FrameStep = 2;
    list = {Line({180, 3}), Line({121, 9}), Line({-1})};
    r.Start(&list, -1, -1);
    Seen().clear();
    Frame(r);
    Frame(r);
    EXPECT_TRUE(Seen() == std::vector<int32_t>{180});
    Frame(r);
    EXPECT_EQ(Seen(), (std::vector<int32_t>{180, 9}));
}

TEST_F(CommandRunnerTest, AMessageLineRepeatsWhileTheWindowIsBusyAndTheNextLineRunsWhenItReportsBack) {
    list = {Line({101}), Line({121, 1}), Line({-1})};
    Game_CommandRunner r;
    r.Start(&list, -1, -1);
    // With the window busy, the message line runs again each frame and lineIndex stays at 0.
    WindowBusy() = true;
    Frame(r);
    Frame(r);
    EXPECT_EQ(Seen(), (std::vector<int32_t>{101, 101}));
    EXPECT_EQ(r.lineIndex, 0);
    WindowBusy() = false;
    Frame(r);
    // Once the window is free, the message line completes, but the runner now waits on
    // messageWait.
    EXPECT_TRUE(r.messageWait);
    Frame(r);
    EXPECT_EQ(Seen().size(), 3u) << "held by the open window";
    r.messageWait = false;  // the window reports back
    Frame(r);
    EXPECT_EQ(Seen(), (std::vector<int32_t>{101, 101, 101, 1}));
}

// Each wait holds the runner at its line; the ones tested earlier hold the later ones too
// (a held frame wait is not counted down, the key step does not run).
TEST_F(CommandRunnerTest, WaitsHoldInTheirOrder) {
    // Static because the lambda given to SetKeyInputStep has no captures, so it can only reach
    // state with static storage.
    static int keySteps = 0;
    keySteps = 0;
    SetKeyInputStep([](Game_CommandRunner&) { ++keySteps; });
    struct Hold {
        const char* name;
        // Each hold sets and clears state on the runner or on the fixture's run, player and map,
        // so the functions take both.
        void (*set)(CommandRunnerTest&, Game_CommandRunner&);
        void (*clear)(CommandRunnerTest&, Game_CommandRunner&);
    };
    const Hold holds[] = {
        {"download", [](CommandRunnerTest&, Game_CommandRunner& r) { r.downloadWait = 1; },
         [](CommandRunnerTest&, Game_CommandRunner& r) { r.downloadWait = 0; }},
        {"message", [](CommandRunnerTest&, Game_CommandRunner& r) { r.messageWait = true; },
         [](CommandRunnerTest&, Game_CommandRunner& r) { r.messageWait = false; }},
        {"transition",
         [](CommandRunnerTest& t, Game_CommandRunner&) { t.run.transitionRunning = t.run.transitionWaits = true; },
         [](CommandRunnerTest& t, Game_CommandRunner&) { t.run.transitionRunning = false; }},
        {"route",
         [](CommandRunnerTest& t, Game_CommandRunner& r) {
             // -2 names the player, as FindCharacterById shows, and the player's forced route
             // keeps this wait active.
             r.routeWaitCharacter = -2;
             t.player.forcedRouteRunning = true;
         },
         [](CommandRunnerTest& t, Game_CommandRunner&) { t.player.forcedRouteRunning = false; }},
        {"all routes",
         [](CommandRunnerTest& t, Game_CommandRunner& r) {
             r.moveWaitAll = true;
             t.map.events[1].forcedRouteRunning = true;
         },
         [](CommandRunnerTest& t, Game_CommandRunner&) { t.map.events[1].forcedRouteRunning = false; }},
        {"scroll",
         [](CommandRunnerTest& t, Game_CommandRunner& r) {
             r.scrollWait = true;
             t.map.scrollRestY = 8;
         },
         [](CommandRunnerTest& t, Game_CommandRunner&) { t.map.scrollRestY = 0; }},
        {"key", [](CommandRunnerTest&, Game_CommandRunner& r) { r.keyWait = true; },
         [](CommandRunnerTest&, Game_CommandRunner& r) { r.keyWait = false; }},
    };
    // The key hold is last in the table, so only its pass has no other hold set alongside it.
    const size_t keyHold = std::size(holds) - 1;
    // The route wait looks up the character of argument 1 of the current line.
    list = {Line({121, 1, -2}), Line({121, 2}), Line({-1})};
    for (size_t h = 0; h < std::size(holds); ++h) {
        Game_CommandRunner r;
        r.Start(&list, -1, -1);
        Frame(r);  // runs line 0 and 1; now hold before line 2 would... restart instead:
        r.Start(&list, -1, -1);
        r.currentLine = &list[0];
        Seen().clear();
        keySteps = 0;
        r.waitFrames = 2;
        // Sets hold h and every hold after it, so each pass checks that the hold at h wins over
        // all the later ones.
        for (size_t k = h; k < std::size(holds); ++k) holds[k].set(*this, r);
        Frame(r);
        Frame(r);
        EXPECT_TRUE(Seen().empty()) << holds[h].name;
        EXPECT_EQ(r.waitFrames, 2) << holds[h].name << ": a held runner does not count its wait down";
        // keySteps reaches 2 only on the pass where the key wait is the only hold.
        EXPECT_EQ(keySteps, h == keyHold ? 2 : 0) << holds[h].name << ": only the key wait runs the key step";
        for (size_t k = h; k < std::size(holds); ++k) holds[k].clear(*this, r);
        Frame(r);
        Frame(r);
        EXPECT_TRUE(Seen().empty()) << holds[h].name << ": the frame wait holds next";
        Frame(r);
        EXPECT_EQ(Seen(), (std::vector<int32_t>{1, 2})) << holds[h].name;
        // Once the runner is released, the route and scroll waits are reset: the character to
        // -1000, and the flags to false.
        EXPECT_EQ(r.routeWaitCharacter, -1000);
        EXPECT_FALSE(r.moveWaitAll || r.scrollWait);
    }
    SetKeyInputStep(nullptr);
    // After the frame wait: a place move to another map and the way back to the title hold
    // the runner, but a frame wait counts down before them.
    for (int hold = 0; hold < 2; ++hold) {
        Game_CommandRunner r;
        r.Start(&list, -1, -1);
        r.waitFrames = 1;
        // Pass 0 holds with a pending place move to map 9; pass 1 holds with runState 0.
        run.pendingPlaceMove = hold == 0;
        run.pendingMap = 9;
        run.runState = hold == 1 ? 0 : 1;
        Seen().clear();
        Frame(r);
        Frame(r);
        EXPECT_EQ(r.waitFrames, 0);
        EXPECT_TRUE(Seen().empty()) << hold;
        // pendingPlaceMove is still set on pass 0, but once the pending map is 4 the runner is
        // released.
        run.pendingMap = 4;
        run.runState = 1;
        Frame(r);
        EXPECT_EQ(Seen(), (std::vector<int32_t>{1, 2})) << hold;
    }
}

TEST_F(CommandRunnerTest, TheLineBudgetReportsAnEndlessLoopAndWaitsThreeFrames) {
    // Line 1 jumps back to line 0 for ever.
    list = {Line({121, 1}), Line({498000}), Line({-1})};
    list[1].jumpTargets = {-1};
    for (const auto& [ms, detail] : std::vector<std::pair<int, std::string>>{
             {40, "1フレームの処理時間が 40 msになっています、1フレームの処理はなるべく16ms以下にしてください"},
             {16, ""}}) {
        Errors().clear();
        Game_CommandRunner r;
        r.Start(&list, -1, -1);
        // The frame started at 1,000,000 µs and the clock reads ms later, so the detail names 40
        // ms in the first pass and is empty at 16 ms.
        run.frameStampsUs[0] = 1000000;
        FakeClockUs() = 1000000 + uint64_t(ms) * 1000;
        // 20 lines short of the limit, so the endless loop reaches the limit within this frame.
        run.executedLines = kExecutedLineLimit - 20;
        Seen().clear();
        r.FrameUpdate();
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_EQ(Errors()[0],
                  (ShownError{"1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります", detail,
                              "処理地点:【行 1 】"}));
        EXPECT_EQ(run.executedLines, 0) << "the counter starts again for the runners after it";
        EXPECT_EQ(r.waitFrames, 2) << "three frames, the first counted in this one";
        const size_t ran = Seen().size();
        EXPECT_GT(ran, 5u);
        // Two more frames held, then it runs again.
        Frame(r);
        Frame(r);
        EXPECT_EQ(Seen().size(), ran);
        // FrameUpdate is called directly, without Frame, so this pass starts near the limit and
        // still gets to run lines.
        run.executedLines = kExecutedLineLimit - 10;
        r.FrameUpdate();
        EXPECT_GT(Seen().size(), ran);
    }
    // The dispatcher alone stops at the limit with the line done.
    Game_CommandRunner r;
    r.Start(&list, -1, -1);
    run.executedLines = kExecutedLineLimit;
    Seen().clear();
    // Called on the dispatcher alone at the limit, it returns true and runs nothing; lineIndex is
    // left at -1.
    EXPECT_TRUE(r.ExecuteCommands());
    EXPECT_TRUE(Seen().empty());
    EXPECT_EQ(r.lineIndex, -1) << "FrameUpdate's advance brings it back to line 0";
}

TEST_F(CommandRunnerTest, AStateReplacedFlagStopsTheDispatcherBeforeAnyLine) {
    list = {Line({121, 1}), Line({-1})};
    Game_CommandRunner r;
    r.Start(&list, -1, -1);
    run.stateReplaced = true;
    EXPECT_TRUE(r.ExecuteCommands());
    EXPECT_TRUE(Seen().empty());
}

TEST_F(CommandRunnerTest, LinesOutsideTheListEndIt) {
    // No end line, and jumps past either end.
    for (int32_t target : {-1000, 1, 99}) {
        list = {Line({121, 1}), Line({498000})};
        list[1].jumpTargets = {target};
        Game_CommandRunner r;
        r.Start(&list, -1, -1);
        Frame(r);
        EXPECT_FALSE(r.IsRunning()) << target;
    }
    list = {Line({121, 1})};
    Game_CommandRunner r;
    r.Start(&list, -1, -1);
    Frame(r);
    EXPECT_FALSE(r.IsRunning());
    Seen().clear();
    // Pseudo-codes from a file, without the targets and bindings only the pre-compiler
    // writes, do nothing.
    list = {Line({111002, 1, 2}, -3), Line({210010}), Line({250100, 1}), Line({420000}),
            Line({176000}),           Line({121, 5}), Line({-1})};
    r.Start(&list, -1, -1);
    Frame(r);
    EXPECT_EQ(Seen(), (std::vector<int32_t>{5}));
}

TEST_F(CommandRunnerTest, FastFormsComputeInWrappingArithmetic) {
    struct Case {
        int32_t code;
        int32_t p0, p1, p2;
        int32_t expected;
    };
    // The last digit combines P1 and P2: 0 adds, 1 subtracts, 2 multiplies. The tens digit applies
    // that to P0: 0 assigns, 1 adds, 2 subtracts, 3 multiplies, 4 divides. For example, 210021
    // gives 9 - (2 - 3) = 10. Overflow wraps: INT_MIN / -1 gives INT_MIN, and 65536 * 65536 gives
    // 0. Dividing by 0 leaves P0, so 7 stays 7.
    const Case cases[] = {
        {210000, 9, 2, 3, 5},
        {210001, 9, 2, 3, -1},
        {210002, 9, 2, 3, 6},
        {210010, 9, 2, 3, 14},
        {210011, 9, 2, 3, 8},
        {210012, 9, 2, 3, 15},
        {210020, 9, 2, 3, 4},
        {210021, 9, 2, 3, 10},
        {210022, 9, 2, 3, 3},
        {210030, 9, 2, 3, 45},
        {210031, 9, 2, 3, -9},
        {210032, 9, 2, 3, 54},
        {210040, -9, 2, 0, -4},
        {210041, 9, 2, 4, -4},
        {210040, INT_MIN, -1, 0, INT_MIN},
        {210000, 0, INT_MAX, 1, INT_MIN},
        {210002, 65536, 65536, 0, 0},
        {210040, 7, 0, 0, 7},
    };
    for (const auto& c : cases) {
        store->variableSets[0][0] = c.p0;
        store->variableSets[0][1] = c.p1;
        store->variableSets[0][2] = c.p2;
        list = {Line({c.code}), Line({-1})};
        // The three operands are bound to variables 0, 1 and 2 of set 0, and the result lands in
        // variable 0.
        list[0].boundValues = {BindVariableSet(0, 0), BindVariableSet(0, 1), BindVariableSet(0, 2)};
        Game_CommandRunner r;
        r.Start(&list, -1, -1);
        Frame(r);
        EXPECT_EQ(store->variableSets[0][0], c.expected) << c.code << " " << c.p0 << " " << c.p1 << " " << c.p2;
    }
}

TEST_F(CommandRunnerTest, FastConditionsAndLoopsJump) {
    struct Case {
        int32_t code;
        int32_t a, b;
        bool holds;
    };
    // The operands are bound to line arguments 1 and 2, so a and b come from intArgs.
    const Case cases[] = {
        {111000, 3, 2, true}, {111000, 2, 2, false}, {111001, 2, 2, true}, {111001, 1, 2, false},
        {111002, 2, 2, true}, {111002, 1, 2, false}, {111003, 2, 2, true}, {111003, 3, 2, false},
        {111004, 1, 2, true}, {111004, 2, 2, false}, {111005, 1, 2, true}, {111005, 2, 2, false},
        {111006, 7, 6, true}, {111006, 5, 6, false},
    };
    for (const auto& c : cases) {
        // 0: condition; 1: marks 1 (not reached); 2: marks "holds"; 3: end; 4: marks "fails".
        list = {Line({c.code}, 1), Line({121, 1}), Line({121, 100}), Line({-1}), Line({121, 200}), Line({-1})};
        list[0].jumpTargets.assign(11, 0);
        list[0].jumpTargets[6] = 1;
        list[0].jumpTargets[10] = 3;
        list[0].boundValues = {BindLineArgument(1), BindLineArgument(2)};
        list[0].intArgs = {c.code, c.a, c.b};
        Game_CommandRunner r;
        r.Start(&list, -1, -1);
        r.branchSelection[1] = 5;
        Seen().clear();
        Frame(r);
        EXPECT_EQ(Seen(), (std::vector<int32_t>{c.holds ? 100 : 200})) << c.code << " " << c.a << " " << c.b;
        // Either way, the branch-selection slot at the condition's indent 1 ends at -100,
        // replacing the 5 set before the frame.
        EXPECT_EQ(r.branchSelection[1], -100);
    }
    // A counted loop by 498001: three passes of line 0, then on past the loop end.
    list = {Line({121, 1}), Line({498001}), Line({121, 2}), Line({-1})};
    list[1].jumpTargets = {-1};
    Game_CommandRunner r;
    r.Start(&list, -1, -1);
    r.loopIndents = {0};
    r.loopCounts = {2};
    Seen().clear();
    Frame(r);
    EXPECT_EQ(Seen(), (std::vector<int32_t>{1, 1, 1, 2}));
    // 420000: the selected case is entered, another skipped to T[1] - 1.
    list = {Line({420000, 4}), Line({121, 1}), Line({121, 2}), Line({-1})};
    list[0].jumpTargets = {0, 2};
    for (int32_t selected : {4, 3}) {
        r.Start(&list, -1, -1);
        r.branchSelection[0] = selected;
        Seen().clear();
        Frame(r);
        EXPECT_EQ(Seen(), selected == 4 ? (std::vector<int32_t>{1, 2}) : (std::vector<int32_t>{2})) << selected;
    }
}

TEST_F(CommandRunnerTest, DatabaseFastFormsReadWriteAndGrow) {
    struct Case {
        int32_t code;
        int32_t op;
        int32_t cell, value;
        int32_t expectedCell, expectedVar;
    };
    // 250100 applies op to the cell with the value: op 1 adds, giving 5 + 3 = 8; op 4 divides,
    // giving 7 / 2 = 3, and leaves the cell at 7 when the value is 0; INT_MIN / -1 wraps to
    // INT_MIN, and INT_MIN % -1 gives 0. 250101 applies op to the variable with the cell, so op 1
    // gives 3 + 5 = 8.
    const Case cases[] = {
        {250100, 0, 5, 3, 3, 3},         {250100, 1, 5, 3, 8, 3}, {250100, 2, 5, 3, 2, 3},
        {250100, 3, 5, 3, 15, 3},        {250100, 4, 7, 2, 3, 2}, {250100, 4, 7, 0, 7, 0},
        {250100, 5, 7, 3, 1, 3},         {250100, 5, 7, 0, 1, 0}, {250100, 6, 5, 3, 5, 3},
        {250100, 7, 5, 3, 3, 3},         {250100, 9, 5, 3, 5, 3}, {250100, 4, INT_MIN, -1, INT_MIN, -1},
        {250100, 5, INT_MIN, -1, 0, -1}, {250101, 0, 5, 3, 5, 5}, {250101, 1, 5, 3, 5, 8},
        {250101, 5, 0, 3, 0, 1},  // a remainder by 0 gives 1 here (0 in the general form)
    };
    for (const auto& c : cases) {
        user.types[0].data[1].ints[1] = c.cell;
        store->variableSets[0][2] = c.value;
        list = {Line({c.code, 0}), Line({-1})};
        // The bindings are the database type, the data number variable, the value variable and
        // line argument 2; jumpTargets[2] carries the op.
        list[0].boundValues = {BindDatabase(0), BindVariableSet(0, 1), BindVariableSet(0, 2), BindLineArgument(2)};
        list[0].jumpTargets = {0, 1, c.op, 0, 1};
        store->variableSets[0][1] = 1;  // data number
        Game_CommandRunner r;
        r.Start(&list, -1, -1);
        Frame(r);
        EXPECT_EQ(user.types[0].data[1].ints[1], c.expectedCell) << c.code << " op " << c.op;
        EXPECT_EQ(store->variableSets[0][2], c.expectedVar) << c.code << " op " << c.op;
    }
    // Data 5 does not exist: the write grows the type first (flag 0); the read takes the
    // default P[3] (flag not 1).
    list = {Line({250100, 0}), Line({250101, 0, 99}), Line({-1})};
    for (auto& line : list) line.jumpTargets = {0, 1, 0, 0, 0};
    list[0].boundValues = {BindDatabase(0), BindVariableSet(0, 1), BindVariableSet(0, 2)};
    list[1].boundValues = {BindDatabase(0), BindVariableSet(0, 3), BindVariableSet(0, 4), BindLineArgument(2)};
    store->variableSets[0][1] = 5;
    store->variableSets[0][2] = 66;
    store->variableSets[0][3] = 8;
    Game_CommandRunner r;
    r.Start(&list, -1, -1);
    Frame(r);
    EXPECT_EQ(user.DataCount(0), 6);
    EXPECT_EQ(user.types[0].data[5].ints[1], 66);
    EXPECT_EQ(store->variableSets[0][4], 99);
    // Rows past those a cell code names are written and read: the write grows the type to
    // hold any row it names. Only a row the memory cannot hold, or one whose count would not
    // fit, is not made: the write then goes nowhere and is reported as an access outside the
    // type, and the read takes the default.
    const struct {
        // For example, data 20000 written to 6 rows grows the type to 20001 rows, while data 10050
        // fits within 10100 rows and adds none.
        int32_t rowsBefore, data, rowsAfter, read;
        bool reported;
    } rowCases[] = {
        {6, 9999, 10000, 66, false},      {6, 10000, 10001, 66, false},     {6, 20000, 20001, 66, false},
        {10100, 10050, 10100, 66, false}, {10100, 10100, 10101, 66, false}, {10100, 10101, 10102, 66, false},
        {6, INT_MAX, 6, 99, true},        {6, INT_MAX - 1, 6, 99, true},    {6, 50000000, 6, 99, true},
    };
    for (const auto& c : rowCases) {
        user.SetDataCount(0, c.rowsBefore);
        store->variableSets[0][1] = c.data;
        store->variableSets[0][3] = c.data;
        store->variableSets[0][4] = 0;
        Errors().clear();
        r.Start(&list, -1, -1);
        {
            // Growth inside this frame is capped at 4 << 20 bytes, so 50000000 rows cannot be
            // made, while 20001 rows can.
            TestSupport::ContainerGrowthLimited limited(4 << 20);
            Frame(r);
        }
        EXPECT_EQ(user.DataCount(0), c.rowsAfter) << c.rowsBefore << " rows, data " << c.data;
        EXPECT_EQ(store->variableSets[0][4], c.read) << c.rowsBefore << " rows, data " << c.data;
        ASSERT_EQ(Errors().size(), c.reported ? 1u : 0u) << c.rowsBefore << " rows, data " << c.data;
        if (c.reported) {
            EXPECT_NE(Errors()[0].title.find("DBの存在しない部分"), std::string::npos) << Errors()[0].title;
        }
    }
    // Back to the six rows the later steps expect.
    user.SetDataCount(0, 6);
    // A negative data number is reported and does nothing.
    store->variableSets[0][1] = -4;
    Errors().clear();
    r.Start(&list, -1, -1);
    Frame(r);
    ASSERT_FALSE(Errors().empty());
    EXPECT_EQ(Errors()[0], (ShownError{"DB操作：データ番号がマイナスです！ => データ -4", "処理地点:【行 0 】", ""}));
}

TEST_F(CommandRunnerTest, ArgumentsAreReboundToTheRunningEvent) {
    Game_CommandRunner r;
    r.mapEventId = 53;
    r.commonEventId = 2;
    r.startMapNumber = 4;
    store->commonSelfInts[2][3] = 23;
    MapEvent(53).gridX = 14;
    store->WriteIntVariable(1000537, 537, nullptr);
    // Codes like -5 and 999999 read as themselves. 1600003 is common event 2's self integer 3.
    // 1100007 becomes map event 53's variable 1000000 + 53 * 10 + 7 = 1000537. 9190002 reads event
    // 53's gridX.
    const std::pair<int32_t, int32_t> reads[] = {
        {-5, -5}, {999999, 999999}, {1600003, 23}, {1100007, 537}, {1000537, 537}, {9190000, 7}, {9190002, 14},
    };
    for (const auto& [code, expected] : reads) EXPECT_EQ(r.ReadIntValue(code), expected) << code;
    // Code 1600006 lands in commonSelfStrings[2][1].
    r.WriteStringValue(1600006, "six");
    EXPECT_EQ(store->commonSelfStrings[2][1], "six");
    EXPECT_EQ(r.ReadStringValue(1600006), "six");
    // The same mapping on a write: self 1 of event 53 is 1000531.
    r.WriteIntValue(1100001, 11);
    EXPECT_EQ(store->ReadIntVariable(1000531, nullptr), 11);

    // Without a map event the self variable write is refused with its message.
    r.mapEventId = -1;
    // With mapEventId -1 there is no event to bind the self code to, so the write is refused and
    // the earlier value 11 stays.
    r.WriteIntValue(1100001, 12);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0],
              (ShownError{"マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => 1100001",
                          kIdleLocation, ""}));
    EXPECT_EQ(store->ReadIntVariable(1000531, nullptr), 11);
}

TEST_F(CommandRunnerTest, SelfVariablesAreThoseOfTheMapTheListStartedOn) {
    store->selfMapOverride = 2;
    // The reads below show that the first write went to map 2's self variables and the second to
    // the current map's.
    store->WriteIntVariable(1000001, 20, nullptr);
    store->WriteIntVariable(1000001, 40, nullptr);
    Game_CommandRunner r;
    r.startMapNumber = 2;
    r.mapEventId = 0;
    EXPECT_EQ(r.ReadIntValue(1100001), 20);
    r.commonEventId = 1;
    EXPECT_EQ(r.ReadIntValue(1000001), 40) << "a common event of version 317 or later uses the current map";
    // Below 317 a common event falls back to the start map again.
    basic.wordSettings[15] = 316;
    EXPECT_EQ(r.ReadIntValue(1000001), 20);
}

TEST_F(CommandRunnerTest, FindCharacterById) {
    Game_CommandRunner r;
    store->variableSets[0][7] = 53;
    // -3 to -7 are followers 0 to 4, and -2 is the player. -1 is the running map event, so it
    // gives none while mapEventId is unset. 0 to 53 are map event ids, and event 1 does not exist.
    // 2000007 reads variable 7, which holds 53.
    const std::pair<int32_t, Game_Character*> cases[] = {
        {-8, nullptr},
        {-100, nullptr},
        {-7, &player.followers[4]},
        {-3, &player.followers[0]},
        {-2, &player},
        {-1, nullptr},
        {0, &MapEvent(0)},
        {53, &MapEvent(53)},
        {1, nullptr},
        {2000007, &MapEvent(53)},
    };
    for (const auto& [id, expected] : cases) EXPECT_EQ(r.FindCharacter(id), expected) << id;
    r.mapEventId = 53;
    EXPECT_EQ(r.FindCharacter(-1), &MapEvent(53));
    // An event the map data holds but the live list does not reach gives none.
    map.events.pop_back();
    EXPECT_EQ(r.FindCharacter(53), nullptr);
}

TEST_F(CommandRunnerTest, BindMoveRouteBindsTheMovedCharacter) {
    Game_MoveRoute route;
    Game_MoveCommand c28;
    c28.code = 28;
    c28.intArgs = {1100002, 1100003};
    Game_MoveCommand c1;
    c1.code = 1;
    c1.intArgs = {1100002, 2000005, 1000001, 9190002, 5, 3000000};
    route.commands = {c28, c1};
    store->variableSets[0][5] = 55;
    MapEvent(53).gridX = 8;
    store->WriteIntVariable(1000532, 532, nullptr);
    // The moved character is argument 1 of the current line, 53, not the running event 0.
    Game_EventCommand line = Line({201, 53});
    Game_CommandRunner r;
    r.mapEventId = 0;
    r.startMapNumber = 4;
    r.currentLine = &line;

    Game_MoveRoute bound = r.BindMoveRoute(route);
    // Self codes are bound to event 53: 1100003 becomes 1000533. The first argument of command 28
    // is left as written.
    EXPECT_EQ(bound.commands[0].intArgs, (std::vector<int32_t>{1100002, 1000533}));
    // 1100002 becomes 1000532, 9190002 reads event 53's gridX 8, and 3000000 becomes -1; the codes
    // 2000005 and 1000001 stay.
    EXPECT_EQ(bound.commands[1].intArgs, (std::vector<int32_t>{1000532, 2000005, 1000001, 8, 5, -1}));
    // Binding does not change the runner's own event.
    EXPECT_EQ(r.mapEventId, 0);

    // At 324 the arguments are replaced by their values: 1000532 holds 532, variable 5 holds 55,
    // and 1100003 reads 0.
    basic.wordSettings[15] = 324;
    Errors().clear();
    bound = r.BindMoveRoute(route);
    EXPECT_EQ(bound.commands[0].intArgs, (std::vector<int32_t>{1100002, 0}));
    EXPECT_EQ(bound.commands[1].intArgs, (std::vector<int32_t>{532, 55, 0, 8, 5, -1}));
}

TEST_F(CommandRunnerTest, StartTriggeredEventTakesReservedThenMapEventsThenAutorunCommons) {
    commons.events[1].commands = {Line({121, 11}), Line({-1})};
    commons.events[2].commands = {Line({121, 22, 2000000}), Line({-1})};  // ends its own condition
    commons.events[2].startFlags = 0x21;                                  // autorun while variable 2000000 == 0
    MapEvent(53).commands = {Line({121, 53}), Line({-1})};
    MapEvent(53).startRequested = true;
    MapEvent(53).direction = 8;
    Game_CommandRunner& r = systemState.mainRunner;
    // Setup(true) collects the autorun common events; only common 2 has autorun flags.
    r.Setup(true);
    ASSERT_EQ(r.autorunCommonEvents.size(), 1u);
    run.reservedEvent = 1;
    Frame(r);
    // One frame runs, in order, the reserved common 1, the requested map event 53 and autorun
    // common 2. Common 2 writes 1 to 2000000, which ends its own condition, so it runs only once.
    EXPECT_EQ(Seen(), (std::vector<int32_t>{11, 53, 22}));
    EXPECT_EQ(run.reservedEvent, -1);
    EXPECT_FALSE(MapEvent(53).startRequested);
    EXPECT_TRUE(MapEvent(53).facingPlayer == false) << "the ended event took back its facing";
    EXPECT_EQ(r.commonEventId, 2);
}

TEST_F(CommandRunnerTest, ACalledChildRunsFirstAndItsReturnValueIsCopiedInTheSameFrame) {
    store->commonSelfInts[1][3] = 77;
    store->WriteStringVariable(15000105, nullptr, "back");
    for (const auto& [source, target] :
         std::vector<std::pair<int32_t, int32_t>>{{15000103, 2000001}, {15000105, 3000001}}) {
        std::vector<Game_EventCommand> called = {Line({121, 2}), Line({-1})};
        list = {Line({121, 1}), Line({121, 3}), Line({-1})};
        Game_CommandRunner r;
        r.Start(&list, -1, -1);
        // AddChild returns the child stored in the caller, and the child's caller points back to
        // r.
        Game_CommandRunner& child = r.AddChild(Game_CommandRunner());
        // The child runs common 1, so source code 15000103 names commonSelfInts[1][3], which holds
        // 77.
        child.Start(&called, -1, 1);
        EXPECT_EQ(child.caller, &r);
        r.returnTarget = target;
        r.returnSource = source;
        Seen().clear();
        Frame(r);
        // The child's mark 2 comes before the caller's 1 and 3, so a child runs ahead of its
        // caller within one frame.
        EXPECT_EQ(Seen(), (std::vector<int32_t>{2, 1, 3}));
        EXPECT_TRUE(r.child.empty());
        EXPECT_EQ(r.returnTarget, 0);
    }
    EXPECT_EQ(store->variableSets[0][1], 77);
    ASSERT_GT(store->stringVariables.size(), 1u);
    EXPECT_EQ(store->stringVariables[1], "back");
}

// A returned text the memory cannot copy fails the call's line with the interpreter's memory
// box, which names the caller's place, and the caller goes on without it; with the memory the
// text arrives whole.
TEST_F(CommandRunnerTest, AReturnedTextTheMemoryCannotCopyFailsTheCallAndTheCallerGoesOn) {
    const std::string big(50000, 'r');
    store->WriteStringVariable(15000105, nullptr, big);
    for (const bool limited : {true, false}) {
        SCOPED_TRACE(limited ? "limited" : "whole");
        std::vector<Game_EventCommand> called = {Line({121, 2}), Line({-1})};
        list = {Line({121, 1}), Line({210}), Line({121, 3}), Line({-1})};
        store->WriteStringVariable(3000001, nullptr, "old");
        Game_CommandRunner r;
        r.Start(&list, 53, -1);
        r.lineIndex = 2;  // past the call on line 1
        r.AddChild(Game_CommandRunner()).Start(&called, 53, 1);
        r.returnTarget = 3000001;
        r.returnSource = 15000105;
        Seen().clear();
        Errors().clear();
        {
            TestSupport::ContainerGrowthLimited limit;
            // Only half the text's size may be grown, so the copy of the returned text fails.
            if (limited) limit.Limit(big.size() / 2);
            Frame(r);
        }
        EXPECT_EQ(Seen(), (std::vector<int32_t>{2, 3})) << "the caller goes on";
        EXPECT_TRUE(r.child.empty());
        EXPECT_EQ(r.returnTarget, 0);
        EXPECT_EQ(r.returnSource, 0);
        EXPECT_FALSE(r.IsRunning());
        if (!limited) {
            EXPECT_TRUE(store->ReadStringVariable(3000001, nullptr) == big);
            EXPECT_TRUE(Errors().empty());
            continue;
        }
        // A failed copy leaves the target with its old text.
        EXPECT_EQ(store->ReadStringVariable(3000001, nullptr), "old");
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_EQ(Errors()[0].title, "メモリが確保できませんでした");
        EXPECT_EQ(Errors()[0].message, "処理地点:【マップEv 53 行 1 】");
    }
    EXPECT_TRUE(store->ReadStringVariable(15000105, nullptr) == big) << "the called event keeps its text";
}

TEST_F(CommandRunnerTest, CopiesAndMovesRelinkTheChildToItsCaller) {
    Game_CommandRunner a;
    a.AddChild(Game_CommandRunner()).AddChild(Game_CommandRunner());
    // The copy's children point at the copy, at each level.
    Game_CommandRunner b = a;
    EXPECT_EQ(b.child[0].caller, &b);
    EXPECT_EQ(b.child[0].child[0].caller, &b.child[0]);
    std::vector<Game_CommandRunner> many;
    // Twenty push_backs make the vector reallocate; each element's children must still point at
    // that element.
    for (int i = 0; i < 20; ++i) many.push_back(a);
    for (auto& r : many) {
        EXPECT_EQ(r.child[0].caller, &r);
        EXPECT_EQ(r.child[0].child[0].caller, &r.child[0]);
    }
    Game_CommandRunner moved = std::move(many[3]);
    EXPECT_EQ(moved.child[0].caller, &moved);

    // A copy that runs its own list reads its current line from its own copy, and a
    // destroyed runner is no longer the one being executed.
    Game_CommandRunner original;
    original.ownCommands = {Line({121, 1}), Line({201, -2}), Line({-1})};
    original.Start(&original.ownCommands, -1, -1);
    original.currentLine = &original.ownCommands[1];
    {
        Game_CommandRunner copy = original;
        // A runner running its own list has its currentLine re-pointed into its own copy of the
        // list.
        EXPECT_EQ(copy.currentLine, &copy.ownCommands[1]);
        run.runnerBeingExecuted = copy.Handle();
        EXPECT_EQ(run.runnerBeingExecuted.Get(), &copy);
    }
    // The handle becomes empty once the copy it named is destroyed.
    EXPECT_FALSE(run.runnerBeingExecuted);
}

TEST_F(CommandRunnerTest, AnErrorInACalledEventNamesItsPlaceAndItsCallers) {
    // Map event 53 at line 1 has called common event 2, whose line 1 writes the running map
    // event's self variable, which a common event cannot.
    std::vector<Game_EventCommand> childList = {Line({121, 7}), Line({121, 8, 1100001}), Line({-1})};
    list = {Line({121, 1}), Line({121, 2}), Line({-1})};
    Game_CommandRunner r;
    r.Start(&list, 53, -1);
    r.lineIndex = 1;
    r.AddChild(Game_CommandRunner()).Start(&childList, -1, 2);
    Frame(r);
    ASSERT_EQ(Errors().size(), 1u);
    // This error gives its location line as the message.
    EXPECT_EQ(Errors()[0].message, "処理地点:【コモンEv 2 行 1 】       <=[ Ev53  line0 ]");
    EXPECT_EQ(run.runnerBeingExecuted.Get(), &r) << "the caller runs on after its child ended";
    // After the child ends, the current ids go back to the caller's: map event 53 and no common
    // event.
    EXPECT_EQ(CurrentMapEventId, 53);
    EXPECT_EQ(CurrentCommonEventId, -1);
}

TEST_F(CommandRunnerTest, TheRunStateReleasesItsWaitersAndForgetsRunnersThatAreGone) {
    std::vector<Game_CommandRunner> runners(1);
    runners[0].messageWait = true;
    run.SetMessageWaiter(1, runners[0].Handle());
    run.SetChoiceWaiter(3, runners[0].Handle());
    // The waiter follows its runner when the container moves it.
    runners.reserve(64);
    run.ReleaseMessageWaiter();
    EXPECT_FALSE(runners[0].messageWait);
    runners[0].messageWait = true;
    // The choice 2 goes to branchSelection slot 3, the slot given to SetChoiceWaiter, and the
    // message wait ends.
    run.ReportChoice(2);
    EXPECT_EQ(runners[0].branchSelection[3], 2);
    EXPECT_FALSE(runners[0].messageWait);
    // A runner destroyed while it waits is no longer reached.
    runners.clear();
    EXPECT_FALSE(run.messageWaiter);
    // With the runner gone both waiters are empty, so these calls reach nothing.
    run.ReportChoice(1);
    run.ReleaseMessageWaiter();
    EXPECT_FALSE(run.choiceWaiter);
}

TEST_F(CommandRunnerTest, AbandonEndsTheMainEventAndStartsTheNextInTheSameFrame) {
    Game_CommandRunner& r = systemState.mainRunner;
    r.Setup(true);
    list = {Line({121, 1}, 0), Line({101}, 3), Line({121, 2}), Line({-1})};
    r.Start(&list, -1, -1);
    r.lineIndex = 1;
    r.messageWait = true;
    r.moveWaitAll = true;
    player.forcedRouteRunning = true;
    r.AddChild(Game_CommandRunner()).AddChild(Game_CommandRunner());
    r.waitFrames = 9;
    // The abort runs in the next frame with a message wait, a wait for all routes, children and a
    // frame wait all pending.
    r.abortRequest = 1;
    Frame(r);
    EXPECT_EQ(r.abortRequest, 0);
    EXPECT_FALSE(r.IsRunning());
    EXPECT_TRUE(r.child.empty());
    EXPECT_FALSE(r.messageWait);
    EXPECT_FALSE(player.forcedRouteRunning);
    EXPECT_EQ(r.waitFrames, 0);
    // With the current line at indent 3, slots 0 and 2 read -100, while slot 3 stays 0.
    EXPECT_EQ(r.branchSelection[0], -100);
    EXPECT_EQ(r.branchSelection[2], -100);
    EXPECT_EQ(r.branchSelection[3], 0);
    EXPECT_TRUE(Seen().empty());
    // With an event waiting to start, it starts in the same frame.
    r.Start(&list, -1, -1);
    r.messageWait = true;
    r.abortRequest = 1;
    MapEvent(0).commands = {Line({121, 50}), Line({-1})};
    MapEvent(0).startRequested = true;
    // Map event 0 asked to start, so it runs in the same frame as the abort.
    Frame(r);
    EXPECT_EQ(Seen(), (std::vector<int32_t>{50}));
}

TEST_F(CommandRunnerTest, ADatabaseReadErrorIsReportedOncePerStep) {
    SetCommandHandler(250, TestBadDbRead);
    list = {Line({121, 1}), Line({250}), Line({180, 1}), Line({-1})};
    Game_CommandRunner r;
    r.Start(&list, 7, 3);
    Frame(r);
    ASSERT_EQ(Errors().size(), 1u);
    // The message names Line2, though the 250 line is at index 1; the flag is cleared after it is
    // reported.
    EXPECT_EQ(Errors()[0], (ShownError{"Ev7 Common3 Line2 DBの存在しない部分を読みに行こうとしました", "", ""}));
    EXPECT_EQ(DatabaseErrorFlag, 0);
}

TEST_F(CommandRunnerTest, TheCommandTableSaysWhichCodesEndTheStep) {
    // These codes end the step.
    for (int32_t code :
         {-1,  101, 102, 104, 105, 122, 123, 130, 151, 160, 161, 162, 172, 173, 174, 175, 177, 178,  180,  201,
          202, 210, 211, 220, 221, 222, 230, 231, 240, 241, 242, 260, 270, 280, 281, 290, 300, 1001, 1002, 10001})
        EXPECT_TRUE(CommandEndsStep(code)) << code;
    // These codes do not end the step; neither do 0, 500 or the fast-form codes.
    for (int32_t code : {103, 106, 107, 111, 112, 121, 124, 125, 126, 140, 141, 150,  170, 171, 176,    179,
                         212, 213, 250, 251, 252, 401, 402, 420, 421, 498, 499, 1000, 0,   500, 103000, 210000})
        EXPECT_FALSE(CommandEndsStep(code)) << code;
}

}  // namespace

namespace {

class ValueWatchTest : public CommandRunnerTest {};

TEST_F(ValueWatchTest, WatchedWritesAppendTheirTraceInTheDataCodePage) {
    // Traces are written only while the debug window is open, and only for the codes in the watch
    // list.
    DebugWindowOpen = 1;
    ValueWatchList = {2000001, 3000002};
    CurrentMapEventId = 3;
    CurrentCommonEventId = 2;
    CurrentLineIndex = 7;
    Game_CommandRunner r;
    r.WriteIntValue(2000001, 5);
    r.WriteIntValue(2000002, 6);  // not watched
    // With both ids at -1, the second trace names only the line.
    CurrentMapEventId = -1;
    CurrentCommonEventId = -1;
    r.WriteStringValue(3000002, "abc");
    // The cp932 bytes of the traces, as Python's codec encodes them.
    EXPECT_EQ(DebugText,
              "# ValWatch=>  2000001 = 5\r\n     -->[MapEv3/\xba\xd3\xdd"
              "2/7\x8d\x73]\r\n"
              "# ValWatch=>  3000002 = abc\r\n     -->[7\x8d\x73]\r\n");
    // The changed flag is set, and the watched write itself still lands.
    EXPECT_EQ(DebugTextChanged, 1);
    EXPECT_EQ(store->variableSets[0][1], 5);
    // A closed debug window traces nothing.
    DebugWindowOpen = 0;
    DebugText.clear();
    r.WriteIntValue(2000001, 9);
    EXPECT_TRUE(DebugText.empty());
}

// A page condition that fails in the map's update names the refreshed event with no line,
// though the last runner whose lines ran stays the one being executed for every other box.
class RunnerPlaceTest : public MapTestSupport::MapTest {};

TEST_F(RunnerPlaceTest, APageConditionAfterARunnersLinesNamesItsEvent) {
    AddEvent(7, 2, 2);
    Game_EventPage& page = map.events.back().definition.pages[0];
    page.conditions.slotFlags[0] = 0x21;
    // The page condition reads variable 1500000, which makes the refresh below report an error.
    page.conditions.variables[0] = 1500000;  // a retired range: reading it fails
    Game_EventCommand line, end;
    line.intArgs = {999};
    end.intArgs = {-1};
    std::vector<Game_EventCommand> lines{line, end};
    Game_CommandRunner runner;
    // Runner for map event 3; code 999 has no handler, so the list ends in one update.
    runner.Start(&lines, 3, -1);
    run.executedLines = 0;
    runner.FrameUpdate();
    ASSERT_FALSE(runner.IsRunning());
    EXPECT_EQ(run.runnerBeingExecuted.Get(), &runner) << "kept until another runner's lines or a load";
    Errors().clear();
    map.events.back().RefreshPage(false);
    const auto shown = Errors().Read();
    ASSERT_EQ(shown.size(), 1u);
    // The error names event 7, the refreshed event, with line -1, not the runner's event 3.
    EXPECT_EQ(shown[0].message + shown[0].location, "処理地点:【マップEv 7 行 -1 】");
    EXPECT_EQ(run.runnerBeingExecuted.Get(), &runner);
    // Cleared so the shared run state does not keep a handle to this test's runner.
    run.runnerBeingExecuted = {};
}

}  // namespace
