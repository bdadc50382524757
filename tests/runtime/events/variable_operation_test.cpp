/*
 * Exercises the variable-operation command, code 121, by building one event line, running it
 * through CmdVariableOperation in a runner for common event 1, and checking what it writes to
 * integer, string, database and common-self targets. Each line's integer arguments are the target,
 * operand A, operand B and a packed flag word, optionally followed by a repeat count and cell
 * arguments. The flag word carries the assignment kind, the calculation kind and option bits. The
 * tables cover limits and division by zero, real arithmetic, the seeded random draw, operand
 * decoding, repeats, indirection, string targets, the database form and prepared lines that
 * compute through bound values.
 */
#include "runtime/events/variable_operation.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "runtime/events/bound_value.h"
#include "runtime/events/command_runner.h"
#include "runtime/events/event_test_fixture.h"

namespace {

using EventTestSupport::ShownError;

// Marks operand A as a literal. Without this bit, A is read as a variable code, so A = 2000003
// reads Var(3).
constexpr int32_t kVarOpLitA = 1 << 2;
// Marks operand B as a literal in the same way.
constexpr int32_t kVarOpLitB = 1 << 3;
// Selects real arithmetic: the intermediate values are doubles, and the result is truncated toward
// zero only when it is stored.
constexpr int32_t kVarOpReal = 1 << 1;
// Turns on the six-digit clamp, which keeps the stored value within -999999..999999.
constexpr int32_t kVarOpSix = 1 << 0;

// Packs the flag word: the assignment kind in bits 8 to 11, the calculation kind in bits 12 to 15,
// and option bits below bit 8 or from bit 16 up. For example, VarOpFlags(3, 5, 0) is 0x300 |
// 0x5000 = 0x5300. A kind above 15 would spill into the next field.
int32_t VarOpFlags(int32_t assign, int32_t calc, int32_t bits = 0) {
    return (assign << 8) | (calc << 12) | bits;
}

class VariableOperationTest : public EventTestSupport::EventHostTest {
protected:
    void SetUp() override {
        EventHostTest::SetUp();
        InstallVariableOperationCommand();
    }
    void TearDown() override {
        // Removes the handler installed in SetUp, so later tests start with code 121 unregistered.
        SetCommandHandler(121, nullptr);
        EventHostTest::TearDown();
    }
    // Runs one line of code 121 in a runner of common event 1 on the fixture's map.
    void Run(std::vector<int32_t> args, int32_t mapEvent = -1) {
        // Starts from a fresh line so that jump targets and bindings from an earlier call cannot
        // leak into this one.
        line = Game_EventCommand();
        line.intArgs = std::move(args);
        // The command code is the first integer argument, so the test's list is shifted by one:
        // args[0] becomes intArgs[1].
        line.intArgs.insert(line.intArgs.begin(), 121);
        RunLine(mapEvent);
    }
    // Runs whatever line holds, unchanged; the prepared-line test calls this directly after
    // filling jumpTargets and boundValues.
    void RunLine(int32_t mapEvent = -1) {
        runner.Start(nullptr, mapEvent, 1);
        CurrentMapEventId = mapEvent;
        CurrentCommonEventId = 1;
        CurrentLineIndex = 0;
        runner.currentLine = &line;
        // The command returns true even when it shows an error box, so every run expects true.
        EXPECT_TRUE(CmdVariableOperation(runner));
    }
    // Code 2000000 + i names this element, which is why the tables use 2000000-based codes for
    // targets and operands.
    int32_t& Var(int32_t i) { return store->variableSets[0][size_t(i)]; }
    Game_EventCommand line;
    Game_CommandRunner runner;
};

TEST_F(VariableOperationTest, IntegerCalculationsAndAssignmentsLimitAndDivideByZeroAsTheTablesSay) {
    struct Case {
        int32_t x, a, b, assign, calc, bits, expected;
    };
    // Both operands are literal, so each case's A and B are used as numbers, not as codes.
    const int32_t lit = kVarOpLitA | kVarOpLitB;
    // Under calculation 2, 100000 × 100000 = 10000000000 is limited to 2000000000. Calculation 5
    // of 12 and 10 gives 8, their bitwise AND. Assignment 9 stores the angle of (A, B) in tenths
    // of a degree, from 0 for (1, 0) up to 2700 for (0, -1). Assignments 10 and 11 take a
    // tenth-degree angle and store its sine or cosine scaled by 1000, so 900 gives 1000 and 0.
    const Case cases[] = {
        // calculation kinds, assignment 0
        {7, 2000000000, 1, 0, 0, lit, 2000000000},
        {7, -2000000000, -5, 0, 0, lit, -2000000000},
        {7, 3, 5, 0, 1, lit, -2},
        {7, 100000, 100000, 0, 2, lit, 2000000000},
        {7, -100000, 100000, 0, 2, lit, -2000000000},
        {7, 7, 2, 0, 3, lit, 3},
        {7, -7, 2, 0, 3, lit, -3},
        {7, 7, 0, 0, 3, lit, 7},
        {7, INT_MIN, -1, 0, 3, lit, INT_MIN},
        {7, 7, 3, 0, 4, lit, 1},
        {7, -7, 3, 0, 4, lit, -1},
        {7, 7, 0, 0, 4, lit, 0},
        {7, INT_MIN, -1, 0, 4, lit, 0},
        {7, 12, 10, 0, 5, lit, 8},
        {7, 1, 2, 0, 7, lit, 7},    // no defined value: nothing written
        {7, 1, 2, 0, 15, lit, 7},
        // assignment kinds, calculation 0 (d = A + B)
        {1999999999, 5, 0, 1, 0, lit, 2000000000},
        {-2000000000, 1, 0, 2, 0, lit, -2000000000},
        {100000, 100000, 0, 3, 0, lit, 2000000000},
        {100000, 100000, 0, 3, 0, lit | kVarOpSix, 999999},
        {10, 3, 0, 4, 0, lit, 3},
        {10, 0, 0, 4, 0, lit, 10},
        {INT_MIN, -1, 0, 4, 0, lit, INT_MIN},
        {10, 0, 0, 5, 0, lit, 0},
        {-10, 3, 0, 5, 0, lit, -1},
        {4, 9, 0, 6, 0, lit, 9},
        {4, 9, 0, 7, 0, lit, 4},
        {4, -5, 0, 8, 0, lit, 5},
        {4, INT_MIN, -1, 8, 5, lit, INT_MIN},  // abs wraps
        {4, 900, 0, 10, 0, lit, 1000},
        {4, 900, 0, 11, 0, lit, 0},
        {4, 1800, 0, 11, 0, lit, -1000},
        {4, 9, 0, 12, 0, lit, 4},
        {4, 9, 0, 15, 0, lit, 4},
        // angles use A and B themselves
        {4, 1, 0, 9, 0, lit, 0},
        {4, 0, 1, 9, 0, lit, 900},
        {4, -1, 0, 9, 0, lit, 1800},
        {4, 0, -1, 9, 0, lit, 2700},
        {4, 0, 0, 9, 3, lit, 900},  // a B of 0 replaced by 1 for the division
        {4, 5, 5, 9, 7, lit, 450},  // angle needs no calculated value
        // the six-digit clamp
        {0, 1500000, 0, 0, 0, lit | kVarOpSix, 999999},
        {0, -1500000, 0, 0, 0, lit | kVarOpSix, -999999},
        {0, 1500000, 0, 1, 0, lit | kVarOpSix, 999999},
    };
    // Every case writes code 2000000, which is Var(0). The case's x is its value before the
    // command, and the assignment kinds combine with it.
    for (const auto& c : cases) {
        Var(0) = c.x;
        Run({2000000, c.a, c.b, VarOpFlags(c.assign, c.calc, c.bits)});
        EXPECT_EQ(Var(0), c.expected) << "x " << c.x << " a " << c.a << " b " << c.b << " assign " << c.assign
                                      << " calc " << c.calc << " bits " << c.bits;
    }
    // No case shows an error box, including division by zero and the undefined kinds.
    EXPECT_TRUE(Errors().empty());
}

TEST_F(VariableOperationTest, RealComputationTruncatesAtTheEnd) {
    struct Case {
        int32_t x, a, b, assign, calc, expected;
    };
    // Each inline comment gives the real value before the final truncation; for instance, 10 × (1
    // / 2.0) = 5.0 is stored as 5.
    const Case cases[] = {
        {9, 1, 2, 0, 3, 0},                     // 0.5
        {10, 1, 2, 3, 3, 5},                    // 10 x 0.5
        {9, 2000000000, 1, 0, 0, 2000000000},   // limited at the assignment
        {9, -7, 2, 0, 3, -3},                   // -3.5 toward zero
        {9, 7, 0, 0, 3, 7},                     // B of 0 counts as 1
        {9, 7, 3, 0, 4, 1},                     // integer remainder
        {9, 12, 10, 0, 5, 8},
        {9, 1, 9, 0, 6, 0},                     // random gives 0 in real computation
        {7, 2, 0, 4, 0, 3},                     // 7 / 2.0
        {7, 0, 0, 4, 0, 7},                     // X / 0.0 counts as 1.0
        {7, 5, 2, 5, 3, 1},                     // 7 mod trunc(2.5)
        {7, 1, 2, 5, 3, 0},                     // trunc(0.5) = 0 counts as 1
        {2, 5, 2, 6, 3, 2},                     // 2.5 > 2: limit(2.5)
        {3, 5, 2, 6, 3, 3},
        {3, 5, 2, 7, 3, 2},
        {3, -5, 2, 8, 3, 2},                    // abs(limit(-2.5))
        {3, 450, 1, 10, 3, 707},                // sin(45 degrees)
        {3, 1, 1, 12, 0, 3},
    };
    for (const auto& c : cases) {
        Var(0) = c.x;
        // All operands are literal here, so the table tests the arithmetic alone.
        Run({2000000, c.a, c.b, VarOpFlags(c.assign, c.calc, kVarOpLitA | kVarOpLitB | kVarOpReal)});
        EXPECT_EQ(Var(0), c.expected) << "x " << c.x << " a " << c.a << " b " << c.b << " assign " << c.assign
                                      << " calc " << c.calc;
    }
}

TEST_F(VariableOperationTest, RandomDrawsFromTheGameGeneratorBetweenTheOperands) {
    // The generator is Park-Miller's minimal standard: std::minstd_rand0 gives its values
    // (the first eight of seed 1 lie below the two-billion cap).
    struct Case {
        int32_t a, b;
    };
    const Case cases[] = {{5, 1}, {1, 5}, {-3, 3}, {7, 7}, {INT_MIN, INT_MAX}, {0, 999}, {-10, -20}, {2, 3}};
    // Seeding the game's generator with 1 lets the oracle on the next line follow the same
    // sequence, draw for draw.
    GameRandom(int32_t(GameRandomMode::Set), 1);
    std::minstd_rand0 oracle(1);
    for (const auto& c : cases) {
        // Calculation 6 draws one value per run, so each case consumes exactly one oracle value in
        // step.
        Run({2000000, c.a, c.b, VarOpFlags(0, 6, kVarOpLitA | kVarOpLitB)});
        const uint32_t r = uint32_t(oracle());
        // A - B wraps in 32 bits; the modulo is unsigned.
        const auto diff = int32_t(uint32_t(c.a) - uint32_t(c.b));
        // span counts the values between the operands, both ends included. For {5, 1}, diff is 4
        // and span is 5, so the result is 1 + r % 5. For {INT_MIN, INT_MAX}, the subtraction wraps
        // to 1, so span is 2.
        const uint32_t span = (diff < 0 ? 0u - uint32_t(diff) : uint32_t(diff)) + 1u;
        // The addition is done in unsigned arithmetic, where wrapping is defined, before
        // converting back to int32_t.
        const auto expected = int32_t(uint32_t(std::min(c.a, c.b)) + r % span);
        EXPECT_EQ(Var(0), expected) << c.a << " " << c.b;
        EXPECT_GE(Var(0), std::min(c.a, c.b));
        EXPECT_LE(Var(0), std::max(c.a, c.b));
    }
}

TEST_F(VariableOperationTest, OperandsAreCodesUnlessMarkedLiteralAndStringsGiveTheirLeadingNumber) {
    Var(3) = 40;
    // Only B is literal: A = 2000003 reads Var(3) = 40, and 40 + 2 = 42.
    Run({2000000, 2000003, 2, VarOpFlags(0, 0, kVarOpLitB)});
    EXPECT_EQ(Var(0), 42);
    // With both operands literal, the code itself is added: 2000003 + 2 = 2000005.
    Run({2000000, 2000003, 2, VarOpFlags(0, 0, kVarOpLitA | kVarOpLitB)});
    EXPECT_EQ(Var(0), 2000005);
    struct Case {
        const char* text;
        int32_t expected;
    };
    // Leading whitespace and a sign are accepted, and text with no leading digits gives 0. "\t
    // 4294967297" gives 1 because 4294967297 is 2^32 + 1 and the parse wraps in 32 bits.
    const Case cases[] = {{"12abc", 12}, {"abc12", 0}, {"  -7z", -7}, {"+8", 8}, {"", 0}, {"\t 4294967297", 1}};
    for (const auto& c : cases) {
        // Resets to two empty strings on each pass, so only index 1, which code 3000001 reads,
        // holds the case's text.
        store->stringVariables.assign(2, std::string());
        store->stringVariables[1] = c.text;
        // There are no literal bits, so 3000001 names string variable 1, and B = 0 reads code 0,
        // which gives 0.
        Run({2000000, 3000001, 0, VarOpFlags(0, 0)});
        EXPECT_EQ(Var(0), c.expected) << c.text;
    }
    // Codes of the running event and common event are rebound.
    store->commonSelfInts[1][4] = 6;
    // Running as common event 1, code 1600004 reads commonSelfInts[1][4] = 6. Multiplied by the
    // literal 3, that gives 18, written to 1600002, which is slot 2 of the same event.
    Run({1600002, 1600004, 3, VarOpFlags(0, 2, kVarOpLitB)});
    EXPECT_EQ(store->commonSelfInts[1][2], 18);
}

TEST_F(VariableOperationTest, ARepeatCountWritesARunOfVariables) {
    struct Case {
        int32_t count;
        std::vector<int32_t> expected;
    };
    // A count of n writes n + 1 consecutive variables starting at the target, and a count of 0 or
    // below writes only the target. For 3, codes 2000010 to 2000013 get 5.
    const Case cases[] = {
        {3, {5, 5, 5, 5, 0}},
        {0, {5, 0, 0, 0, 0}},
        {-2, {5, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // Clears codes 2000010 to 2000014, so the fifth element shows where the run stopped.
        for (int i = 0; i < 5; ++i) Var(10 + i) = 0;
        // Bit 16 turns on the repeat, and the count is the argument after the flag word.
        Run({2000010, 5, 0, VarOpFlags(0, 0, kVarOpLitA | kVarOpLitB | (1 << 16)), c.count});
        EXPECT_EQ(std::vector<int32_t>(store->variableSets[0].begin() + 10, store->variableSets[0].begin() + 15),
                  c.expected)
            << c.count;
    }
}

TEST_F(VariableOperationTest, IndirectionReadsAndWritesThroughCodesAndRefusesLiterals) {
    Var(1) = 2000005;
    Var(5) = 70;
    Var(2) = 2000007;
    // Bit 4 sends the write through the target, and bit 5 sends the read of A through its code.
    // Var(2) = 2000007 directs the write to Var(7), and Var(1) = 2000005 makes A read Var(5) = 70,
    // so 70 + 3 = 73 lands in Var(7).
    Run({2000002, 2000001, 3, VarOpFlags(0, 0, kVarOpLitB | (1 << 4) | (1 << 5))});
    EXPECT_EQ(Var(7), 73);
    // The variable that held the target address keeps its value.
    EXPECT_EQ(Var(2), 2000007);
    // Bit 6 reads B through Var(1), giving Var(5) = 70, and calculation 1 subtracts: 4 - 70 = -66.
    Run({2000000, 4, 2000001, VarOpFlags(0, 1, kVarOpLitA | (1 << 6))});
    EXPECT_EQ(Var(0), -66);
    EXPECT_TRUE(Errors().empty());

    struct Case {
        int32_t bits;
        ShownError error;
    };
    const Case cases[] = {
        {1 << 5, {"変数操作エラー：右辺１に999999以下の場所を読み込もうとしました > 5", "処理地点:【コモンEv 1 行 0 】", ""}},
        {1 << 6, {"変数操作エラー：右辺２に999999以下の場所を読み込もうとしました > 5", "処理地点:【コモンEv 1 行 0 】", ""}},
        {1 << 4, {"変数操作エラーD：999999以下の場所に格納しようとしました > 5", "処理地点:【コモンEv 1 行 0 】", ""}},
    };
    for (const auto& c : cases) {
        Errors().clear();
        // Var(3) holds 5, which is at most 999999, so the indirect access refuses to use it as a
        // place.
        Var(3) = 5;
        for (int i = 10; i < 15; ++i) Var(i) = 0;
        // Target 2000003 (holds 5) with a repeat: the error ends the command at its first pass.
        const int32_t target = c.bits == (1 << 4) ? 2000003 : 2000010;
        // With bit 16 and count 4, the run would cover codes 2000010 to 2000014 if the command
        // went on past the error.
        Run({target, 2000003, 2000003, VarOpFlags(0, 0, c.bits | (1 << 16)), 4});
        ASSERT_EQ(Errors().size(), 1u) << c.bits;
        EXPECT_EQ(Errors()[0], c.error);
        // Neither the repeat run nor the target Var(3) is written once the error is shown.
        for (int i = 10; i < 15; ++i) EXPECT_EQ(Var(i), 0) << c.bits;
        EXPECT_EQ(Var(3), 5);
    }
}

TEST_F(VariableOperationTest, StringTargetsTakeTheOperandsTexts) {
    store->stringVariables = {"old", "A", "B", "", ""};
    struct Case {
        int32_t a, b, assign, calc, bits;
        std::string expected;
    };
    const Case cases[] = {
        {3000001, 0, 0, 0, 0, "A"},
        {3000001, 3000002, 0, 0, 0, "AB"},
        {3000001, 3000002, 0, 1, 0, "A"},       // only calculation 0 appends B
        {3000001, 3000002, 1, 0, 0, "oldAB"},   // assignment 1 appends
        {0, 3000002, 0, 0, 0, "B"},
        {0, 0, 0, 0, 0, ""},
        {3000001, 2000000, 0, 0, 0, "A"},       // an integer B reads "<<ERROR>>" and is ignored
    };
    for (const auto& c : cases) {
        // Restores the target before each case, because assignment 1 appends to the old text.
        store->stringVariables[0] = "old";
        // There are no literal bits, so A and B are codes. An operand of 0 adds no text, which is
        // why {0, 0} leaves the target empty.
        Run({3000000, c.a, c.b, VarOpFlags(c.assign, c.calc, c.bits)});
        EXPECT_EQ(store->stringVariables[0], c.expected) << c.a << " " << c.b << " " << c.assign << " " << c.calc;
    }
    // Text codes of the operands are expanded, the current text is not.
    store->stringVariables[0] = "\\v[1]";
    store->stringVariables[1] = "=\\v[1]";
    Var(1) = 9;
    // Assignment 1 appends the expanded operand "=9" after the target's text, which still reads
    // \v[1] as written.
    Run({3000000, 3000001, 0, VarOpFlags(1, 0)});
    EXPECT_EQ(store->stringVariables[0], "\\v[1]=9");
    // An integer first operand is refused.
    EXPECT_TRUE(Errors().empty());
    store->stringVariables[0] = "keep";
    Run({3000000, 5, 0, VarOpFlags(0, 0, kVarOpLitA)});
    EXPECT_EQ(store->stringVariables[0], "keep");
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], (ShownError{"エラー：[変数操作] 格納先の内容が文字列なのに数値を格納しようとしました",
                                       "格納したい場合は、「右辺の左」にだけ、数値を格納して下さい",
                                       "処理地点:【コモンEv 1 行 0 】"}));
    // With a repeat count the string target is left alone.
    Run({3000000, 3000001, 0, VarOpFlags(0, 0, 1 << 16), 1});
    EXPECT_EQ(store->stringVariables[0], "keep");
}

TEST_F(VariableOperationTest, TheDatabaseFormWritesTheCellNamedByItsArguments) {
    Var(4) = 1;
    // The arguments after the count name the cell: type 0, then the data index read through code
    // 2000004, which is Var(4) = 1, then field 0. So 33 lands in types[0].data[1].ints[0].
    Run({1100000000, 33, 0, VarOpFlags(0, 0, kVarOpLitA | kVarOpLitB), 0, 2000004, 0});
    EXPECT_EQ(variable.types[0].data[1].ints[0], 33);
    // The same cell is named with a literal 1, and assignment 3 multiplies 33 by 2 to give 66.
    Run({1100000000, 2, 0, VarOpFlags(3, 0, kVarOpLitA | kVarOpLitB), 0, 1, 0});
    EXPECT_EQ(variable.types[0].data[1].ints[0], 66);
    // The general form asks the map to refresh its pages.
    map.pageRefreshRequested = false;
    Run({2000000, 1, 0, VarOpFlags(0, 0, kVarOpLitA | kVarOpLitB)});
    EXPECT_TRUE(map.pageRefreshRequested);
}

TEST_F(VariableOperationTest, PreparedLinesComputeWithoutLimitsThroughTheirBindings) {
    struct Case {
        int32_t form, assign, calc;
        int32_t x, p1, p2, expected;
    };
    // Without limits, the arithmetic is plain 32-bit: INT_MAX + 1 wraps to INT_MIN, and INT_MIN
    // divided by -1 stays INT_MIN with remainder 0. In the case {1, 3, 5, 3, 12, 10, 24}, X = 3 is
    // multiplied by 12 AND 10 = 8, giving 24.
    const Case cases[] = {
        {1, 0, 0, 0, 2000000000, 1, 2000000001},   // no limit
        {1, 1, 0, INT_MAX, 1, 0, INT_MIN},          // wraps
        {1, 0, 3, 0, 7, 0, 7},                      // A / 0 gives A
        {1, 0, 4, 9, 7, 0, 0},                      // A mod 0 gives 0
        {1, 4, 0, 9, 0, 0, 9},                      // X / 0 leaves X
        {1, 5, 0, 9, 0, 0, 0},                      // X mod 0 gives 0
        {1, 4, 0, INT_MIN, -1, 0, INT_MIN},
        {1, 5, 0, INT_MIN, -1, 0, 0},
        {1, 6, 0, 3, 4, 0, 4},
        {1, 7, 0, 3, 4, 0, 3},
        {1, 8, 1, 3, 4, 9, 5},
        {1, 9, 0, 3, 0, 1, 900},                    // angle of (P1, P2)
        {2, 9, 0, 3, -4, 55, 1800},                 // one operand: angle of (V, 0)
        {2, 9, 0, 3, 4, 55, 0},
        {1, 10, 0, 3, 900, 0, 1000},
        {1, 11, 0, 3, 1800, 0, -1000},
        {1, 12, 0, 3, 1, 1, 3},
        {1, 3, 5, 3, 12, 10, 24},
        {1, 3, 7, 3, 1, 1, 3},                      // calculation without a value: nothing
    };
    for (const auto& c : cases) {
        Var(0) = c.x;
        Var(1) = c.p1;
        Var(2) = c.p2;
        line = Game_EventCommand();
        // The codes name target 2000000 and operands 2000001 and 2000002. The prepared form reads
        // and writes through boundValues, which bind the same three elements.
        line.intArgs = {121, 2000000, 2000001, 2000002, VarOpFlags(c.assign, c.calc)};
        // jumpTargets holds the form, the assignment kind and the calculation kind. Form 2 uses
        // only the first operand. The flag word in intArgs repeats the same kinds.
        line.jumpTargets = {c.form, c.assign, c.calc, 0, 0, 0, 0, 0};
        line.boundValues = {BindVariableSet(0, 0), BindVariableSet(0, 1), BindVariableSet(0, 2)};
        map.pageRefreshRequested = false;
        RunLine();
        EXPECT_EQ(Var(0), c.expected)
            << c.form << " assign " << c.assign << " calc " << c.calc << " x " << c.x;
        // Unlike the general form, the prepared form never requests a page refresh.
        EXPECT_FALSE(map.pageRefreshRequested);
    }
    // Random in the prepared form draws like the general one.
    GameRandom(int32_t(GameRandomMode::Set), 1);
    Var(1) = 1;
    Var(2) = 5;
    // Only the jump targets change: the line keeps the last case's arguments and bindings, now
    // with assignment 0 and calculation 6.
    line.jumpTargets = {1, 0, 6, 0, 0, 0, 0, 0};
    RunLine();
    // From seed 1 the generator gives 16807, and the span from 1 to 5 is 5. Since 16807 % 5 = 2,
    // Var(0) becomes 3.
    EXPECT_EQ(Var(0), 1 + 16807 % 5);
}

TEST(VariableOperationLimits, ClampAtTheirBounds) {
    EXPECT_EQ(LimitToTwoBillion(2000000001), 2000000000);
    EXPECT_EQ(LimitToTwoBillion(-2000000001), -2000000000);
    // LimitToTwoBillion takes a 64-bit value, so even INT64_MIN clamps to -2000000000.
    EXPECT_EQ(LimitToTwoBillion(INT64_MIN), -2000000000);
    EXPECT_EQ(LimitToTwoBillion(-5), -5);
    EXPECT_EQ(LimitToSixDigits(true, 1000000), 999999);
    EXPECT_EQ(LimitToSixDigits(true, INT_MIN), -999999);
    // With the flag false, the value passes through unchanged, INT_MIN included.
    EXPECT_EQ(LimitToSixDigits(false, INT_MIN), INT_MIN);
}

}  // namespace
