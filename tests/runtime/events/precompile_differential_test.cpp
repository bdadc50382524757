// Common events run once in their general form and once pre-compiled must leave the same
// variables, except where the prepared forms are meant to differ (no limits, no clamp).
// The loop and branch commands run through small stand-ins of their general handlers here.
#include <gtest/gtest.h>

#include "runtime/events/command_runner.h"
#include "runtime/events/event_test_fixture.h"
#include "runtime/events/variable_operation.h"

namespace {

int32_t& DiffSelection(Game_CommandRunner& r) {
    return r.branchSelection[size_t(r.currentLine->indent)];
}
std::vector<Game_EventCommand>& DiffLines(Game_CommandRunner& r) {
    return *r.Commands();
}
bool DiffIsLoopEnd(int32_t code) {
    return code == 498 || (code >= 498000 && code <= 498999);
}
void DiffPop(Game_CommandRunner& r) {
    r.loopIndents.pop_back();
    r.loopCounts.pop_back();
}
void DiffLeaveLoop(Game_CommandRunner& r) {
    if (r.loopIndents.empty()) return;
    const auto& lines = DiffLines(r);
    for (size_t j = size_t(r.lineIndex) + 1; j + 1 < lines.size(); ++j) {
        if (DiffIsLoopEnd(lines[j].intArgs[0]) && lines[j].indent == r.loopIndents.back()) {
            r.lineIndex = int32_t(j);
            DiffPop(r);
            return;
        }
    }
}
void DiffRepeatLoop(Game_CommandRunner& r) {
    if (r.loopIndents.empty()) return;
    r.loopCounts.back() -= 1;
    const auto& lines = DiffLines(r);
    while (r.lineIndex > 0 && lines[size_t(r.lineIndex)].indent != r.loopIndents.back()) --r.lineIndex;
}
bool DiffLoopStart(Game_CommandRunner& r) {
    r.loopIndents.push_back(r.currentLine->indent);
    r.loopCounts.push_back(2000000000);
    return true;
}
bool DiffCountedLoop(Game_CommandRunner& r) {
    r.loopIndents.push_back(r.currentLine->indent);
    r.loopCounts.push_back(r.ReadIntValue(r.currentLine->intArgs[1]) - 1);
    if (r.ReadIntValue(r.currentLine->intArgs[1]) <= 0) DiffLeaveLoop(r);
    return true;
}
bool DiffLoopEnd(Game_CommandRunner& r) {
    if (r.loopCounts.empty()) return true;
    if (r.loopCounts.back() <= 0) {
        DiffPop(r);
        return true;
    }
    r.loopCounts.back() -= 1;
    const int32_t k = r.currentLine->indent;
    const auto& lines = DiffLines(r);
    do --r.lineIndex;
    while (r.lineIndex > 0 && lines[size_t(r.lineIndex)].indent != k);
    return true;
}
bool DiffBreak(Game_CommandRunner& r) {
    DiffLeaveLoop(r);
    return true;
}
bool DiffContinue(Game_CommandRunner& r) {
    if (!r.loopCounts.empty() && r.loopCounts.back() <= 0)
        DiffLeaveLoop(r);
    else
        DiffRepeatLoop(r);
    return true;
}
bool DiffCompare(int32_t a, int32_t b, int32_t op) {
    switch (op) {
        case 0: return a > b;
        case 1: return a >= b;
        case 2: return a == b;
        case 3: return a <= b;
        case 4: return a < b;
        case 5: return a != b;
        case 6: return (a & b) == b;
        default: return false;
    }
}
bool DiffCondition(Game_CommandRunner& r) {
    Game_EventCommand& line = *r.currentLine;
    const auto& args = line.intArgs;
    if (!line.jumpTargets.empty()) {
        const auto& t = line.jumpTargets;
        DiffSelection(r) = -100;
        for (int32_t i = 0; i < t[1]; ++i) {
            const int32_t* a = ResolveBoundValue(line.boundValues[size_t(2 * i)], line);
            const int32_t* b = ResolveBoundValue(line.boundValues[size_t(2 * i + 1)], line);
            if (DiffCompare(a ? *a : 0, b ? *b : 0, t[size_t(2 + i)])) {
                r.lineIndex = t[size_t(6 + i)];
                return true;
            }
        }
        r.lineIndex = t[10];
        return true;
    }
    int32_t selection = 0;
    for (int32_t i = 0; i < (args[1] & 0xF); ++i) {
        const size_t at = size_t(2 + 3 * i);
        const int32_t left = r.ReadIntValue(args[at]);
        const int32_t right = (args[at + 2] & 0x10) ? args[at + 1] : r.ReadIntValue(args[at + 1]);
        if (DiffCompare(left, right, args[at + 2] & 0xF)) {
            selection = i + 1;
            break;
        }
    }
    DiffSelection(r) = selection;
    return true;
}
bool DiffCaseEntry(Game_CommandRunner& r) {
    const auto& t = r.currentLine->jumpTargets;
    if (!t.empty() && t[0] == 2) {
        r.lineIndex = t[1] - 1;
        return true;
    }
    if (DiffSelection(r) == r.currentLine->intArgs[1]) {
        DiffSelection(r) = -100;
        return true;
    }
    if (!t.empty()) {
        r.lineIndex = t[1] - 1;
        return true;
    }
    const auto& lines = DiffLines(r);
    const int8_t k = r.currentLine->indent;
    while (size_t(r.lineIndex) + 1 < lines.size() && lines[size_t(r.lineIndex) + 1].indent != k) ++r.lineIndex;
    return true;
}
bool DiffBranchEnd(Game_CommandRunner& r) {
    DiffSelection(r) = -100;
    return true;
}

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
int32_t V(int32_t i) {
    return 2000000 + i;
}

class PrecompileDifferentialTest : public EventTestSupport::EventHostTest {
protected:
    void SetUp() override {
        EventHostTest::SetUp();
        InstallVariableOperationCommand();
        SetCommandHandler(170, DiffLoopStart);
        SetCommandHandler(179, DiffCountedLoop);
        SetCommandHandler(498, DiffLoopEnd);
        SetCommandHandler(171, DiffBreak);
        SetCommandHandler(176, DiffContinue);
        SetCommandHandler(111, DiffCondition);
        SetCommandHandler(401, DiffCaseEntry);
        SetCommandHandler(420, DiffCaseEntry);
        SetCommandHandler(499, DiffBranchEnd);
    }
    void TearDown() override {
        for (int32_t code : {121, 170, 179, 498, 171, 176, 111, 401, 420, 499}) SetCommandHandler(code, nullptr);
        EventHostTest::TearDown();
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
        DiffCalc(V(1), 7, 0, 0, 0, 0),
        DiffCalc(V(2), -3, 0, 0, 0, 0),
        DiffLine({179, 6}, 0),
        DiffCalc(V(1), 5, 0, 1, 0, 1),
        DiffCalc(V(2), V(1), 2, 2, 2, 1),
    };
    int32_t target = 10;
    for (int32_t assign = 0; assign <= 11; ++assign) {
        for (int32_t calc = 0; calc <= 6; ++calc, ++target) {
            lines.push_back(DiffCalc(V(target), target, 0, 0, 0, 1));
            lines.push_back(DiffCalc(V(target), V(1), V(2), assign, calc, 1));
            lines.push_back(DiffCalc(V(95), V(target), 0, 1, 0, 1));
        }
    }
    // Operand 2 of 0: the one-operand forms.
    for (int32_t assign : {0, 1, 2, 3, 4, 5, 8, 9}) lines.push_back(DiffCalc(V(96), V(1), 0, assign, 0, 1));
    // A divisor that is 0 (3 & 4) in every dividing shape.
    lines.push_back(DiffCalc(V(97), 3, 4, 0, 5, 1));
    lines.push_back(DiffCalc(V(98), V(1), V(97), 0, 3, 1));
    lines.push_back(DiffCalc(V(98), V(1), V(97), 4, 0, 1));
    lines.push_back(DiffCalc(V(99), V(1), V(97), 5, 4, 1));
    lines.push_back(DiffLine({111, 1, V(1), 20, kDiffLiteral | 0}, 1));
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
        DiffCalc(V(5), 3, 0, 0, 0, 0),
        DiffLine({170}, 0),
        /* 5 */ DiffCalc(1600000, 1, 0, 1, 0, 1),
        DiffLine({111, 2, 1600000, 30, kDiffLiteral | 1, V(3), V(5), 0}, 1),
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
        DiffCalc(V(4), 1600000, 0, 1, 0, 2),
        DiffLine({179, V(5)}, 2),
        /* 20 */ DiffCalc(V(6), 1, 0, 1, 0, 3),
        DiffLine({111, 1, V(6), 25, kDiffLiteral | 0}, 3),
        DiffLine({401, 1}, 3),
        DiffLine({171}, 4),
        DiffLine({499}, 3),
        /* 25 */ DiffLine({498}, 2),
        DiffLine({499}, 1),
        DiffLine({179, 0}, 1),
        DiffCalc(V(7), 1000, 0, 1, 0, 2),
        DiffLine({498}, 1),
        /* 30 */ DiffLine({111, 3, V(4), 0, kDiffLiteral | 4, V(4), 30, kDiffLiteral | 2, V(6), 7, kDiffLiteral | 6}, 1),
        DiffLine({401, 1}, 1),
        DiffCalc(V(9), 1, 0, 1, 0, 2),
        DiffLine({401, 2}, 1),
        DiffCalc(V(10), 1, 0, 1, 0, 2),
        /* 35 */ DiffLine({401, 3}, 1),
        DiffCalc(V(11), 1, 0, 1, 0, 2),
        DiffLine({420, 0}, 1),
        DiffCalc(V(12), 1, 0, 1, 0, 2),
        DiffLine({499}, 1),
        /* 40 */ DiffLine({111, 1, V(6), 3, kDiffLiteral | 9}, 1),
        DiffLine({401, 1}, 1),
        DiffCalc(V(13), 1, 0, 1, 0, 2),
        DiffLine({499}, 1),
        DiffLine({498}, 0),
        /* 45 */ DiffLine({-1}, 0),
    };
}

TEST_F(PrecompileDifferentialTest, PreparedCommonEventsLeaveTheSameVariablesAsTheGeneralForms) {
    commons.events[0].commands = DiffCalculationTable();
    commons.events[1].commands = DiffBranchesAndLoops();
    commons.events[2].commands = DiffBranchesAndLoops();
    const Values general = RunAll();
    store->PrecompileCommonEvents();
    // The loops, conditions and calculations were prepared.
    EXPECT_EQ(commons.events[0].commands[3].intArgs[0], 210010);
    EXPECT_EQ(commons.events[1].commands[0].intArgs[0], 103000);
    EXPECT_EQ(commons.events[1].commands[44].intArgs[0], 498000);
    EXPECT_EQ(commons.events[1].commands[12].intArgs[0], 111006);
    const Values prepared = RunAll();
    EXPECT_EQ(prepared, general);
    // The runs did something worth comparing.
    EXPECT_NE(general.sets[0][95], 0);
    EXPECT_EQ(general.commonSelf[1][0], 30);
    EXPECT_NE(general.sets[0][4], 0);
    EXPECT_EQ(general.sets[0][7], 0);
    // Preparing again changes nothing that runs.
    store->PrecompileCommonEvents();
    EXPECT_EQ(RunAll(), general);
}

TEST_F(PrecompileDifferentialTest, PreparedCalculationsDoNotLimitTheirResults) {
    commons.events.resize(1);
    commons.events[0].commands = {DiffCalc(V(3), 40000, 50000, 0, 2, 0), DiffCalc(V(0), V(3), 1, 0, 0, 0),
                                  DiffCalc(V(1), 100000, 100000, 0, 2, 0),
                                  DiffCalc(V(2), 100000, 0, 0, 0, 0), DiffCalc(V(2), V(2), 0, 3, 0, 0),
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

}  // namespace
