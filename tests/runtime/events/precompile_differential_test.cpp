// Common events run once in their general form and once pre-compiled must leave the same
// variables, except where the prepared forms are meant to differ (no limits, no clamp).
// Map events' lists, bound instead, must match their plain run in everything: variables,
// line counts and where a frame's budget ends. The loop, label and branch commands run
// through their real general handlers.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <utility>

#include "runtime/events/command_runner.h"
#include "runtime/events/database_commands.h"
#include "runtime/events/event_commands_flow.h"
#include "runtime/events/event_commands_message.h"
#include "runtime/events/event_test_fixture.h"
#include "runtime/events/variable_operation.h"
#include "runtime/shell/global_objects.h"
#include "support/common_event_writer.h"

namespace {

constexpr int32_t kDiffLiteral = 0x10;

Game_EventCommand DiffLine(std::vector<int32_t> args, int8_t indent, std::vector<std::string> strings = {}) {
    Game_EventCommand line;
    line.intArgs = std::move(args);
    line.indent = indent;
    line.stringArgs = std::move(strings);
    return line;
}
Game_EventCommand DiffCalc(int32_t target, int32_t a, int32_t b, int32_t assign, int32_t calc, int8_t indent,
                           int32_t flags = 0) {
    return DiffLine({121, target, a, b, flags | (assign << 8) | (calc << 12)}, indent);
}
int32_t DiffVar(int32_t i) {
    return 2000000 + i;
}

class PrecompileDifferentialTest : public EventTestSupport::EventHostTest {
protected:
    void SetUp() override {
        EventHostTest::SetUp();
        InstallVariableOperationCommand();
        InstallFlowCommands();
        InstallMessageCommands();
        InstallDatabaseCommands();
    }
    struct Values {
        std::vector<std::vector<int32_t>> sets;
        std::vector<std::vector<int32_t>> commonSelf;
        bool operator==(const Values&) const = default;
    };
    // Runs every common event from a fresh store and the same random seed.
    Values RunAll() {
        store->Reset();
        GameRandom(int32_t(GameRandomMode::Set), 12345);
        for (size_t e = 0; e < commons.events.size(); ++e) {
            Game_CommandRunner r;
            r.Start(&commons.events[e].commands, -1, int32_t(e));
            for (int frame = 0; frame < 1000 && r.IsRunning(); ++frame) {
                run.executedLines = 0;
                r.FrameUpdate();
            }
            EXPECT_FALSE(r.IsRunning()) << e;
        }
        return {store->variableSets, store->commonSelfInts};
    }
};

// Every calculation kind with every assignment kind, in a counted loop, on operands that
// change each pass and stay far from the limits.
std::vector<Game_EventCommand> DiffCalculationTable() {
    std::vector<Game_EventCommand> lines = {
        DiffCalc(DiffVar(1), 7, 0, 0, 0, 0),
        DiffCalc(DiffVar(2), -3, 0, 0, 0, 0),
        DiffLine({179, 6}, 0),
        DiffCalc(DiffVar(1), 5, 0, 1, 0, 1),
        DiffCalc(DiffVar(2), DiffVar(1), 2, 2, 2, 1),
    };
    int32_t target = 10;
    for (int32_t assign = 0; assign <= 11; ++assign) {
        for (int32_t calc = 0; calc <= 6; ++calc, ++target) {
            lines.push_back(DiffCalc(DiffVar(target), target, 0, 0, 0, 1));
            lines.push_back(DiffCalc(DiffVar(target), DiffVar(1), DiffVar(2), assign, calc, 1));
            lines.push_back(DiffCalc(DiffVar(95), DiffVar(target), 0, 1, 0, 1));
        }
    }
    // Operand 2 of 0: the one-operand forms.
    for (int32_t assign : {0, 1, 2, 3, 4, 5, 8, 9}) lines.push_back(DiffCalc(DiffVar(96), DiffVar(1), 0, assign, 0, 1));
    // A divisor that is 0 (3 & 4) in every dividing shape.
    lines.push_back(DiffCalc(DiffVar(97), 3, 4, 0, 5, 1));
    lines.push_back(DiffCalc(DiffVar(98), DiffVar(1), DiffVar(97), 0, 3, 1));
    lines.push_back(DiffCalc(DiffVar(98), DiffVar(1), DiffVar(97), 4, 0, 1));
    lines.push_back(DiffCalc(DiffVar(99), DiffVar(1), DiffVar(97), 5, 4, 1));
    lines.push_back(DiffLine({111, 1, DiffVar(1), 20, kDiffLiteral | 0}, 1));
    lines.push_back(DiffLine({401, 1}, 1));
    lines.push_back(DiffLine({171}, 2));
    lines.push_back(DiffLine({499}, 1));
    lines.push_back(DiffLine({498}, 0));
    lines.push_back(DiffLine({-1}, 0));
    return lines;
}

// Nested loops with breaks and continues, conditions with several comparisons and an else,
// comments, a loop of zero passes and the common event's own variables.
std::vector<Game_EventCommand> DiffBranchesAndLoops() {
    return {
        DiffLine({106}, 0, {"note a"}),
        DiffLine({106}, 0, {"note b"}),
        DiffCalc(1600000, 0, 0, 0, 0, 0),
        DiffCalc(DiffVar(5), 3, 0, 0, 0, 0),
        DiffLine({170}, 0),
        /* 5 */ DiffCalc(1600000, 1, 0, 1, 0, 1),
        DiffLine({111, 2, 1600000, 30, kDiffLiteral | 1, DiffVar(3), DiffVar(5), 0}, 1),
        DiffLine({401, 1}, 1),
        DiffLine({171}, 2),
        DiffLine({401, 2}, 1),
        /* 10 */ DiffLine({171}, 2),
        DiffLine({499}, 1),
        DiffLine({111, 1, 1600000, 1, kDiffLiteral | 6}, 1),
        DiffLine({401, 1}, 1),
        DiffLine({106}, 2, {"odd"}),
        /* 15 */ DiffLine({103}, 2),
        DiffLine({176}, 2),
        DiffLine({420, 0}, 1),
        DiffCalc(DiffVar(4), 1600000, 0, 1, 0, 2),
        DiffLine({179, DiffVar(5)}, 2),
        /* 20 */ DiffCalc(DiffVar(6), 1, 0, 1, 0, 3),
        DiffLine({111, 1, DiffVar(6), 25, kDiffLiteral | 0}, 3),
        DiffLine({401, 1}, 3),
        DiffLine({171}, 4),
        DiffLine({499}, 3),
        /* 25 */ DiffLine({498}, 2),
        DiffLine({499}, 1),
        DiffLine({179, 0}, 1),
        DiffCalc(DiffVar(7), 1000, 0, 1, 0, 2),
        DiffLine({498}, 1),
        /* 30 */ DiffLine({111, 3, DiffVar(4), 0, kDiffLiteral | 4, DiffVar(4), 30, kDiffLiteral | 2, DiffVar(6), 7, kDiffLiteral | 6}, 1),
        DiffLine({401, 1}, 1),
        DiffCalc(DiffVar(9), 1, 0, 1, 0, 2),
        DiffLine({401, 2}, 1),
        DiffCalc(DiffVar(10), 1, 0, 1, 0, 2),
        /* 35 */ DiffLine({401, 3}, 1),
        DiffCalc(DiffVar(11), 1, 0, 1, 0, 2),
        DiffLine({420, 0}, 1),
        DiffCalc(DiffVar(12), 1, 0, 1, 0, 2),
        DiffLine({499}, 1),
        /* 40 */ DiffLine({111, 1, DiffVar(6), 3, kDiffLiteral | 9}, 1),
        DiffLine({401, 1}, 1),
        DiffCalc(DiffVar(13), 1, 0, 1, 0, 2),
        DiffLine({499}, 1),
        DiffLine({498}, 0),
        /* 45 */ DiffLine({-1}, 0),
    };
}

// Jumps to labels: backwards out of a loop (its stack entry dropped), forwards past the
// loop's end, and to a label whose name is not there (the jump is ignored); the common
// event's own variables.
std::vector<Game_EventCommand> DiffLabelJumps() {
    return {
        DiffCalc(1600020, 0, 0, 0, 0, 0),
        DiffLine({212}, 0, {"top"}),
        DiffCalc(1600020, 1, 0, 1, 0, 0),
        DiffLine({170}, 0),
        DiffCalc(1600021, 1600020, 0, 1, 0, 1),
        /* 5 */ DiffLine({111, 1, 1600020, 5, kDiffLiteral | 4}, 1),
        DiffLine({401, 1}, 1),
        DiffLine({213}, 2, {"top"}),
        DiffLine({499}, 1),
        DiffLine({213}, 1, {"nowhere"}),
        /* 10 */ DiffLine({213}, 1, {"end"}),
        DiffCalc(1600022, 1000, 0, 1, 0, 1),
        DiffLine({498}, 0),
        DiffCalc(1600022, 1, 0, 1, 0, 0),
        DiffLine({212}, 0, {"end"}),
        /* 15 */ DiffCalc(1600023, 1600021, 0, 1, 0, 0),
        DiffLine({170}, 0),
        DiffCalc(1600024, 1, 0, 1, 0, 1),
        DiffLine({171}, 1),
        DiffLine({498}, 0),
        /* 20 */ DiffLine({-1}, 0),
    };
}

TEST_F(PrecompileDifferentialTest, PreparedCommonEventsLeaveTheSameVariablesAsTheGeneralForms) {
    commons.events[0].commands = DiffCalculationTable();
    commons.events[1].commands = DiffBranchesAndLoops();
    commons.events[2].commands = DiffBranchesAndLoops();
    commons.events.resize(4);
    commons.events[3].commands = DiffLabelJumps();
    const Values general = RunAll();
    store->PrecompileCommonEvents();
    // The loops, conditions and calculations were prepared.
    EXPECT_EQ(commons.events[0].commands[3].intArgs[0], 210010);
    EXPECT_EQ(commons.events[1].commands[0].intArgs[0], 103000);
    EXPECT_EQ(commons.events[1].commands[44].intArgs[0], 498000);
    EXPECT_EQ(commons.events[1].commands[12].intArgs[0], 111006);
    EXPECT_FALSE(commons.events[3].commands[7].jumpTargets.empty()) << "the jump out of the loop";
    EXPECT_FALSE(commons.events[3].commands[10].jumpTargets.empty()) << "the jump past the loop's end";
    const Values prepared = RunAll();
    EXPECT_EQ(prepared, general);
    // The runs did something worth comparing.
    EXPECT_NE(general.sets[0][95], 0);
    EXPECT_EQ(general.commonSelf[1][0], 30);
    EXPECT_NE(general.sets[0][4], 0);
    EXPECT_EQ(general.sets[0][7], 0);
    EXPECT_EQ(general.commonSelf[3][21], 15);
    EXPECT_EQ(general.commonSelf[3][22], 0);
    EXPECT_EQ(general.commonSelf[3][23], 15);
    EXPECT_EQ(general.commonSelf[3][24], 1);
    // Preparing again changes nothing that runs.
    store->PrecompileCommonEvents();
    EXPECT_EQ(RunAll(), general);
}

TEST_F(PrecompileDifferentialTest, PreparedCalculationsDoNotLimitTheirResults) {
    commons.events.resize(1);
    commons.events[0].commands = {DiffCalc(DiffVar(3), 40000, 50000, 0, 2, 0), DiffCalc(DiffVar(0), DiffVar(3), 1, 0, 0, 0),
                                  DiffCalc(DiffVar(1), 100000, 100000, 0, 2, 0),
                                  DiffCalc(DiffVar(2), 100000, 0, 0, 0, 0), DiffCalc(DiffVar(2), DiffVar(2), 0, 3, 0, 0),
                                  DiffLine({-1}, 0)};
    const Values general = RunAll();
    store->PrecompileCommonEvents();
    const Values prepared = RunAll();
    EXPECT_EQ(general.sets[0][0], 2000000000);
    EXPECT_EQ(prepared.sets[0][0], 2000000001);
    EXPECT_EQ(general.sets[0][1], 2000000000);
    EXPECT_EQ(prepared.sets[0][1], int32_t(uint32_t(100000) * 100000u));
    EXPECT_EQ(general.sets[0][2], 2000000000);
    EXPECT_EQ(prepared.sets[0][2], int32_t(uint32_t(100000) * 100000u));
}

// Every operation of command 250 on a variable-database cell, with zero divisors and the
// values at the limits, written and read back in both forms; they agree but for the
// remainder by 0.
TEST_F(PrecompileDifferentialTest, PreparedDatabaseLinesGiveTheGeneralFormsResults) {
    constexpr int32_t kReadCell = 1 << 12;
    std::vector<Game_EventCommand> lines;
    int32_t target = 0;
    for (int32_t op = 0; op <= 7; ++op) {
        for (const auto& [a, b] : {std::pair{17, 5}, {17, 0}, {-17, 5}, {-17, 0}, {INT_MIN, -1}, {INT_MIN, 1}}) {
            lines.push_back(DiffLine({250, 0, 1, 0, 0, a}, 0));
            lines.push_back(DiffLine({250, 0, 1, 0, op << 4, b}, 0));
            lines.push_back(DiffLine({250, 0, 1, 0, kReadCell, DiffVar(target)}, 0));
            lines.push_back(DiffLine({250, 0, 1, 0, kReadCell | (op << 4), DiffVar(target + 1)}, 0));
            target += 2;
        }
    }
    lines.push_back(DiffLine({-1}, 0));
    commons.events.resize(1);
    commons.events[0].commands = lines;
    const Values general = RunAll();
    store->PrecompileCommonEvents();
    EXPECT_EQ(commons.events[0].commands[1].intArgs[0], 250100);
    EXPECT_EQ(commons.events[0].commands[2].intArgs[0], 250101);
    const Values prepared = RunAll();
    EXPECT_EQ(general.sets[0][2 * (5 * 6 + 1)], 0) << "17 mod 0";
    EXPECT_EQ(general.sets[0][2 * (4 * 6 + 1)], 17) << "17 / 0";
    // The one place the forms differ: a prepared remainder by 0 gives 1. Written into the
    // cell by 17 and -17 mod 0 (read back plainly), and read into a variable from the cell
    // that INT_MIN mod -1 and mod 1 leave at 0.
    Values expected = general;
    for (const size_t i : {2 * (5 * 6 + 1), 2 * (5 * 6 + 3), 2 * (5 * 6 + 4) + 1, 2 * (5 * 6 + 5) + 1})
        expected.sets[0][i] = 1;
    EXPECT_EQ(prepared, expected);
}

// A prepared read of a row that does not exist gives its own type's field default, also for a
// type numbered past 255 (whose low byte names another type). The general form, which reaches
// a cell through its variable code, can name only types below 100; there the two agree.
TEST_F(PrecompileDifferentialTest, PreparedReadsOfMissingRowsTakeTheirOwnTypesDefault) {
    constexpr int32_t kReadCell = 1 << 12;
    variable.types.assign(300, EventTestSupport::MakeDbType(1, 0, 1));
    variable.typeInfos.assign(300, Game_DbTypeInfo());
    const struct {
        int32_t type, defaultValue;
    } types[] = {{0, 5}, {1, 6}, {44, 8}, {256, 77}, {257, 78}, {300 - 1, 79}};
    std::vector<Game_EventCommand> lines;
    for (size_t i = 0; i < std::size(types); ++i) {
        variable.typeInfos[size_t(types[i].type)].defaults = {types[i].defaultValue};
        lines.push_back(DiffLine({250, types[i].type, 9, 0, kReadCell, DiffVar(int32_t(i))}, 0));
    }
    lines.push_back(DiffLine({-1}, 0));
    commons.events.resize(1);
    commons.events[0].commands = lines;
    const Values general = RunAll();
    store->PrecompileCommonEvents();
    for (size_t i = 0; i < std::size(types); ++i) EXPECT_EQ(commons.events[0].commands[i].intArgs[0], 250101) << i;
    const Values prepared = RunAll();
    for (size_t i = 0; i < std::size(types); ++i) {
        EXPECT_EQ(prepared.sets[0][i], types[i].defaultValue) << types[i].type;
        if (types[i].type < 100) {
            EXPECT_EQ(general.sets[0][i], types[i].defaultValue) << types[i].type;
        }
    }
}

// ---- map events' lists: bound against plain ---------------------------------------------

constexpr int32_t kDiffSixDigits = 1 << 0, kDiffReal = 1 << 1, kDiffLiteralA = 1 << 2, kDiffLiteralB = 1 << 3;
constexpr int32_t kDiffSelf = 1100000;  // the running map event's own variables (left general)

// What a run leaves and where it stands, after its first frame and at its end.
struct MapRunState {
    std::vector<std::vector<int32_t>> sets;
    std::vector<std::vector<std::vector<int32_t>>> mapSelf;
    int32_t selfMapOverride = 0;
    int32_t lineIndex = 0;
    int32_t executedLines = 0;
    bool running = false;
    std::vector<int32_t> loopCounts, loopIndents;
    std::vector<int32_t> selections;
    int32_t waitFrames = 0;
    bool pageRefresh = false;
    bool operator==(const MapRunState&) const = default;
    friend void PrintTo(const MapRunState& s, std::ostream* os) {
        *os << "{line " << s.lineIndex << ", counted " << s.executedLines << ", running " << s.running << "}";
    }
};

class BoundMapListTest : public PrecompileDifferentialTest {
protected:
    // Runs map event 53's first page, plain or bound, as a parallel runner does (in place)
    // or as the main runner does (on a copy). The first frame's budget ends after about
    // `firstBudget` lines; the later frames have the whole budget.
    std::pair<MapRunState, MapRunState> RunMapEvent(std::vector<Game_EventPage> pages, bool bound, int32_t firstBudget,
                                                    bool mainRunner = false) {
        store->Reset();
        store->variableSets[0][90] = INT_MIN;
        store->variableSets[0][91] = 2000000000;
        store->variableSets[0][92] = -2000000000;
        store->variableSets[0][93] = 7;
        GameRandom(int32_t(GameRandomMode::Set), 4321);
        Game_Event& event = MapEvent(53);
        if (bound)
            for (Game_EventPage& page : pages) BindEventLines(page.commands);
        event.definition.pages = std::move(pages);
        event.currentPage = event.appliedPage = 0;
        event.activePage = event.definition.pages[0];
        event.commands = event.activePage.commands;
        Game_CommandRunner r;
        if (mainRunner) {
            r.ownCommands = event.commands;
            r.Start(&r.ownCommands, 53, -1);
            r.isMainRunner = true;
        } else {
            r.Start(&event.commands, 53, -1);
        }
        map.pageRefreshRequested = false;
        run.executedLines = kExecutedLineLimit - firstBudget;
        r.FrameUpdate();
        const MapRunState first = Snapshot(r);
        for (int frame = 0; frame < 50 && r.IsRunning(); ++frame) {
            run.executedLines = 0;
            r.FrameUpdate();
        }
        return {first, Snapshot(r)};
    }
    MapRunState Snapshot(const Game_CommandRunner& r) const {
        return {store->variableSets,
                store->mapSelfVariables,
                store->selfMapOverride,
                r.lineIndex,
                run.executedLines,
                r.IsRunning(),
                r.loopCounts,
                r.loopIndents,
                std::vector<int32_t>(r.branchSelection.begin(), r.branchSelection.begin() + 8),
                r.waitFrames,
                map.pageRefreshRequested};
    }
    static std::vector<Game_EventPage> OnePage(std::vector<Game_EventCommand> lines) {
        Game_EventPage page;
        page.commands = std::move(lines);
        return {page};
    }
    // The lines a whole plain run counts.
    int32_t CountedLines(const std::vector<Game_EventPage>& pages, bool mainRunner = false) {
        return RunMapEvent(pages, false, kExecutedLineLimit, mainRunner).first.executedLines;
    }
    // The bound run matches the plain one when the first frame ends after every line count
    // up to a whole run; `stride` thins the sweep of long lists.
    void ExpectSameRuns(const std::vector<Game_EventPage>& pages, bool mainRunner = false, int32_t stride = 1) {
        const int32_t total = CountedLines(pages, mainRunner);
        ASSERT_GT(total, 0);
        for (int32_t budget = 1; budget <= total + 2; budget += stride) {
            const auto plain = RunMapEvent(pages, false, budget, mainRunner);
            const auto bound = RunMapEvent(pages, true, budget, mainRunner);
            ASSERT_EQ(bound.first, plain.first) << "the first frame, budget " << budget;
            ASSERT_EQ(bound.second, plain.second) << "the end, budget " << budget;
        }
    }
    static int32_t Code(const std::vector<Game_EventPage>& pages, size_t line) {
        return pages[0].commands[line].intArgs[0];
    }
};

// Every assignment and calculation on values at and beyond the limits of 2,000,000,000,
// with six digits, real numbers, literal flags, zero divisors, random numbers, operands and
// targets outside the variable set, and lines that stay general beside bound ones.
std::vector<Game_EventCommand> MapLimitsList() {
    std::vector<Game_EventCommand> lines;
    int32_t target = 0;
    const std::pair<int32_t, int32_t> operands[] = {
        {DiffVar(91), DiffVar(91)}, {DiffVar(92), DiffVar(91)}, {DiffVar(90), -1}, {DiffVar(93), 0}};
    for (int32_t assign = 0; assign <= 12; ++assign) {
        for (int32_t calc = 0; calc <= 7; ++calc) {
            const auto& [a, b] = operands[size_t(assign + calc) % 4];
            const int32_t flags = (calc == 2 && assign % 3 == 0) ? kDiffSixDigits : (assign == 4 ? kDiffReal : 0);
            lines.push_back(DiffCalc(DiffVar(target), DiffVar(91), 0, 0, 0, 0));
            lines.push_back(DiffCalc(DiffVar(target), a, b, assign, calc, 0, flags));
            lines.push_back(DiffCalc(DiffVar(94), DiffVar(target), 0, 1, 0, 0));
            target = (target + 1) % 60;
        }
    }
    lines.push_back(DiffCalc(DiffVar(61), 3000000, 2999999, 0, 0, 0, kDiffLiteralA | kDiffLiteralB));
    lines.push_back(DiffCalc(DiffVar(62), DiffVar(150), 5, 1, 0, 0));   // an operand past the set: 0
    lines.push_back(DiffCalc(DiffVar(150), 5, 0, 0, 0, 0));             // a target past the set
    lines.push_back(DiffCalc(kDiffSelf + 1, DiffVar(61), 3, 0, 2, 0));  // general, between bound lines
    lines.push_back(DiffCalc(DiffVar(63), kDiffSelf + 1, 3, 0, 3, 0));
    lines.push_back(DiffCalc(DiffVar(64), 9000010, 0, 0, 0, 0));  // a system value, general
    lines.push_back(DiffCalc(DiffVar(65), DiffVar(64), DiffVar(63), 1, 6, 0));
    lines.push_back(DiffLine({111, 0}, 0));
    lines.push_back(
        DiffLine({111, 3, DiffVar(91), DiffVar(92), 1, DiffVar(90), 2000005, kDiffLiteral | 5, DiffVar(150), 0, 2}, 0));
    lines.push_back(DiffLine({111, 2, kDiffSelf + 1, 0, 0, DiffVar(93), 7, kDiffLiteral | 9}, 0));
    // Operators 7 to 15 never hold, whatever their low bits.
    lines.push_back(DiffLine({111, 2, DiffVar(93), 7, kDiffLiteral | 10, DiffVar(93), 7, kDiffLiteral | 2}, 0));
    lines.push_back(DiffCalc(DiffVar(66), DiffVar(91), DiffVar(91), 0, 0, 0));
    lines.push_back(DiffLine({-1}, 0));
    return lines;
}

// Nested and endless loops with breaks and continues, conditions with case entries and an
// else, runs of comments inside and outside the loops, a line without a handler, and jumps
// to labels into and out of loops.
std::vector<Game_EventCommand> MapLoopsAndBranchesList() {
    return {
        DiffLine({106}, 0, {"a"}),
        DiffLine({106}, 0, {"run"}),
        DiffLine({106}, 0, {"of comments"}),
        DiffCalc(DiffVar(5), 3, 0, 0, 0, 0),
        DiffLine({170}, 0),
        /* 5 */ DiffCalc(DiffVar(1), 1, 0, 1, 0, 1),
        DiffLine({106}, 1, {"in"}),
        DiffLine({106}, 1, {"the loop"}),
        DiffLine({111, 2, DiffVar(1), 6, kDiffLiteral | 1, DiffVar(3), DiffVar(5), 0}, 1),
        DiffLine({401, 1}, 1),
        /* 10 */ DiffLine({171}, 2),
        DiffLine({401, 2}, 1),
        DiffLine({171}, 2),
        DiffLine({420, 0}, 1),
        DiffLine({103}, 2),
        /* 15 */ DiffLine({111, 1, DiffVar(1), 1, kDiffLiteral | 6}, 2),
        DiffLine({401, 1}, 2),
        DiffLine({176}, 3),
        DiffLine({499}, 2),
        DiffLine({179, DiffVar(5)}, 2),
        /* 20 */ DiffCalc(DiffVar(6), 1, 0, 1, 0, 3),
        DiffLine({106}, 3, {"x"}),
        DiffLine({106}, 3, {"y"}),
        DiffLine({498}, 2),
        DiffLine({499}, 1),
        /* 25 */ DiffLine({498}, 0),
        DiffLine({212}, 0, {"back"}),
        DiffCalc(DiffVar(7), 1, 0, 1, 0, 0),
        DiffLine({179, 4}, 0),
        DiffCalc(DiffVar(8), 1, 0, 1, 0, 1),
        /* 30 */ DiffLine({111, 1, DiffVar(7), 3, kDiffLiteral | 4}, 1),
        DiffLine({401, 1}, 1),
        DiffLine({213}, 2, {"back"}),
        DiffLine({499}, 1),
        DiffLine({498}, 0),
        /* 35 */ DiffLine({213}, 0, {"ahead"}),
        DiffLine({179, 2}, 0),
        DiffLine({212}, 1, {"ahead"}),
        DiffCalc(DiffVar(9), 1, 0, 1, 0, 1),
        DiffLine({498}, 0),
        /* 40 */ DiffLine({-1}, 0),
    };
}

TEST_F(BoundMapListTest, BoundListsMatchTheirPlainRunsAtEveryFramesEnd) {
    const auto limits = OnePage(MapLimitsList());
    const auto loops = OnePage(MapLoopsAndBranchesList());
    // A loop end with no earlier line of its indent walks off the list's start and ends
    // it; a case entry with no later line of its indent walks off the end.
    const auto walkOff = OnePage({DiffLine({179, 3}, 1), DiffCalc(DiffVar(1), 1, 0, 1, 0, 1), DiffLine({498}, 0),
                                  DiffCalc(DiffVar(2), 1, 0, 1, 0, 0), DiffLine({-1}, 0)});
    const auto openBranch = OnePage({DiffLine({111, 1, DiffVar(1), 0, kDiffLiteral | 5}, 0), DiffLine({401, 1}, 0),
                                     DiffCalc(DiffVar(2), 1, 0, 1, 0, 1), DiffLine({-1}, 1)});
    // A database read leaves the self-map override set; a bound line's reads of a variable
    // use it up as the general reads do, a condition of literals only does not.
    constexpr int32_t kDbCell = 1100000100;  // the variable database, type 0, data 1, field 0
    const auto overrides =
        OnePage({DiffLine({111, 1, kDbCell, 0, kDiffLiteral}, 0), DiffCalc(DiffVar(71), 5, 0, 0, 0, 0),
                 DiffLine({111, 1, kDbCell, 0, kDiffLiteral}, 0), DiffLine({111, 1, DiffVar(71), 3, kDiffLiteral}, 0),
                 DiffLine({111, 1, kDbCell, 0, kDiffLiteral}, 0), DiffLine({111, 1, 5, 3, kDiffLiteral}, 0),
                 DiffLine({-1}, 0)});
    // The lists were bound where the general forms allow it, and only there.
    auto bound = limits;
    BindEventLines(bound[0].commands);
    EXPECT_EQ(Code(bound, 1), kBoundCalculationCode);
    EXPECT_EQ(Code(bound, 13 * 8 * 3 + 3), 121) << "a self variable stays general";
    EXPECT_EQ(Code(bound, 13 * 8 * 3 + 8), kBoundConditionCode);
    EXPECT_EQ(Code(bound, 13 * 8 * 3 + 9), 111) << "a side of a self variable stays general";
    bound = loops;
    BindEventLines(bound[0].commands);
    EXPECT_EQ(Code(bound, 0), 106) << "comments stay one line each";
    EXPECT_EQ(Code(bound, 13), 420000);
    EXPECT_EQ(Code(bound, 25), 498001);
    EXPECT_EQ(bound[0].commands[25].jumpTargets, std::vector<int32_t>{4});
    EXPECT_EQ(Code(bound, 8), kBoundConditionCode);
    const auto boundAgain = [&] {
        auto twice = bound;
        BindEventLines(twice[0].commands);
        return twice[0].commands;
    }();
    for (size_t i = 0; i < boundAgain.size(); ++i) {
        EXPECT_EQ(boundAgain[i].intArgs, bound[0].commands[i].intArgs) << "binding twice, line " << i;
        EXPECT_EQ(boundAgain[i].jumpTargets, bound[0].commands[i].jumpTargets) << "binding twice, line " << i;
    }

    ExpectSameRuns(limits, false, 7);
    ExpectSameRuns(loops);
    ExpectSameRuns(loops, true);
    ExpectSameRuns(overrides);
    EXPECT_EQ(RunMapEvent(overrides, true, kExecutedLineLimit).second.selfMapOverride, map.mapNumber);
    ExpectSameRuns(walkOff);
    ExpectSameRuns(openBranch);
    // The runs did something worth comparing.
    const MapRunState end = RunMapEvent(loops, true, kExecutedLineLimit).second;
    EXPECT_FALSE(end.running);
    EXPECT_EQ(end.sets[0][1], 6);
    EXPECT_EQ(end.sets[0][6], 6) << "three passes on each even count";
    EXPECT_EQ(end.sets[0][8], 6) << "two jumps back out of the loop, then its four passes";
    EXPECT_EQ(end.sets[0][9], 1) << "the jump into the loop's last pass";
    const MapRunState limited = RunMapEvent(limits, true, kExecutedLineLimit).second;
    EXPECT_EQ(limited.sets[0][66], 2000000000) << "2e9 + 2e9, limited";
    EXPECT_EQ(limited.sets[0][61], 5999999) << "literals by their flags";
}

// The value watch sees every write of the general form, so a bound line runs general
// while the debug window is open; both leave the same trace.
TEST_F(BoundMapListTest, TheValueWatchSeesTheBoundLinesWrites) {
    const auto pages =
        OnePage({DiffCalc(DiffVar(3), 4, 5, 0, 0, 0), DiffCalc(DiffVar(3), DiffVar(3), 2, 3, 0, 0), DiffLine({-1}, 0)});
    DebugWindowOpen = 1;
    ValueWatchList.insert(DiffVar(3));
    // The debug text is the process's: an earlier test's lines may stand in it.
    DebugText.clear();
    RunMapEvent(pages, false, kExecutedLineLimit);
    const std::string plain = DebugText;
    DebugText.clear();
    RunMapEvent(pages, true, kExecutedLineLimit);
    EXPECT_EQ(DebugText, plain);
    EXPECT_NE(plain.find("2000003 = 99"), std::string::npos) << plain;
}

// The running list changes under the runner: a call of the running event's active page
// switches its page, and the runner goes on in the new page's lines; the new page's own
// binding holds there.
TEST_F(BoundMapListTest, APageSwitchUnderTheRunnerKeepsThePlainRun) {
    std::vector<Game_EventPage> pages(2);
    pages[0].commands = {
        DiffCalc(DiffVar(1), 4, 0, 1, 0, 0),
        DiffLine({179, 3}, 0),
        DiffCalc(DiffVar(2), 1, 0, 1, 0, 1),
        DiffLine({210, -1, -1}, 1),  // page 1 holds from here on
        DiffCalc(DiffVar(3), 100, 0, 1, 0, 1),
        DiffLine({498}, 0),
        DiffLine({-1}, 0),
    };
    pages[1].conditions.slotFlags[0] = 0x01;  // variable 2 > 0
    pages[1].conditions.variables[0] = DiffVar(2);
    pages[1].commands = {
        DiffLine({106}, 0, {"page 1"}),
        DiffLine({170}, 0),
        DiffCalc(DiffVar(4), DiffVar(4), DiffVar(1), 1, 0, 1),
        DiffLine({111, 1, DiffVar(4), 30, kDiffLiteral | 1}, 1),
        DiffLine({401, 1}, 1),
        DiffLine({171}, 2),
        DiffLine({499}, 1),
        DiffLine({498}, 0),
        DiffCalc(DiffVar(5), DiffVar(4), 7, 0, 4, 0),
        DiffLine({-1}, 0),
    };
    ExpectSameRuns(pages);
    ExpectSameRuns(pages, true);
    const MapRunState end = RunMapEvent(pages, true, kExecutedLineLimit).second;
    EXPECT_FALSE(end.running);
    // v4 = 2 v4 + 4: four passes of the page-1 child (60), then one of the runner in page 1.
    EXPECT_EQ(end.sets[0][4], 124);
    EXPECT_EQ(end.sets[0][5], 124 % 7);
    EXPECT_EQ(end.sets[0][3], 0) << "page 0's line after the call never ran";
}

// A ".common" file inserted from a map event's list grows and prepares the common events
// again while the list runs; its bound lines go on as the plain ones do.
TEST_F(BoundMapListTest, AnInsertedCommonFileUnderTheRunnerKeepsThePlainRun) {
    const Game_CommonEventList savedCommons = LoadedCommonEvents;
    const auto savedNames = CommonEventNameMap;
    const auto savedSlots = CommonFileSlotMap;
    TestSupport::CommandRecipe add;  // variable 1 += the first parameter
    add.ints = {121, DiffVar(1), 1600000, 0, 1 << 8};
    TestSupport::CommandRecipe end;
    end.ints = {-1};
    TestSupport::CommonEventRecipe inserted;
    inserted.name = "inserted";
    inserted.commands = {add, end};
    Put("extra.common", TestSupport::BuildCommonInsertFile({inserted}));
    const auto pages = OnePage({
        DiffCalc(DiffVar(1), DiffVar(91), 0, 0, 0, 0),
        DiffLine({179, 3}, 0),
        DiffLine({300, 0, 1, 5}, 1, {"extra.common"}),
        DiffCalc(DiffVar(2), DiffVar(1), 0, 1, 0, 1),
        DiffLine({498}, 0),
        DiffLine({-1}, 0),
    });
    std::vector<MapRunState> runs;
    for (bool bound : {false, true}) {
        EventHost.commonEvents = nullptr;
        LoadedCommonEvents = commons;
        CommonEventNameMap.clear();
        CommonFileSlotMap.clear();
        CommonEventsChangedHook = [] { EventHost.store->PrecompileCommonEvents(); };
        const auto [first, last] = RunMapEvent(pages, bound, kExecutedLineLimit, true);
        runs.push_back(last);
        EXPECT_EQ(LoadedCommonEvents.Count(), 4);
    }
    EXPECT_EQ(runs[1], runs[0]);
    EXPECT_EQ(runs[0].sets[0][1], 2000000015) << "the prepared common event does not limit";
    EXPECT_EQ(runs[0].sets[0][2], 2000000000) << "the map event's line does";
    LoadedCommonEvents = savedCommons;
    CommonEventNameMap = savedNames;
    CommonFileSlotMap = savedSlots;
}

}  // namespace
