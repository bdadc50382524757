// Common events run once in their general form and once pre-compiled must leave the same
// variables, except where the prepared forms are meant to differ (no limits, no clamp).
// The loop, label and branch commands run through their real general handlers.
#include <gtest/gtest.h>

#include <climits>
#include <utility>

#include "runtime/events/command_runner.h"
#include "runtime/events/database_commands.h"
#include "runtime/events/event_commands_flow.h"
#include "runtime/events/event_commands_message.h"
#include "runtime/events/event_test_fixture.h"
#include "runtime/events/variable_operation.h"

namespace {

constexpr int32_t kDiffLiteral = 0x10;

Game_EventCommand DiffLine(std::vector<int32_t> args, int8_t indent, std::vector<std::string> strings = {}) {
    Game_EventCommand line;
    line.intArgs = std::move(args);
    line.indent = indent;
    line.stringArgs = std::move(strings);
    return line;
}
Game_EventCommand DiffCalc(int32_t target, int32_t a, int32_t b, int32_t assign, int32_t calc, int8_t indent) {
    return DiffLine({121, target, a, b, (assign << 8) | (calc << 12)}, indent);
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
// values at the limits, written and read back in both forms.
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
    EXPECT_EQ(prepared, general);
    EXPECT_EQ(general.sets[0][2 * (5 * 6 + 1)], 0) << "17 mod 0";
    EXPECT_EQ(general.sets[0][2 * (4 * 6 + 1)], 17) << "17 / 0";
}

}  // namespace
