/*
 * Fills common-event command lists with hand-built lines, runs the store's pre-compile pass and
 * checks each rewritten line's leading code, jump targets and bound values. PrepLine builds the
 * lines and PrepFlags packs a calculation's operator fields. PrepForm gathers the three compared
 * outputs. The fixture reaches the lists by common-event index, and its TearDown clears the global
 * test-play flag and database name maps so one test's setup does not reach the next. Each test
 * assigns lists, calls Prepare, then reads lines back with At; a second Prepare sees lines already
 * rewritten by the first.
 */
#include <gtest/gtest.h>

#include "runtime/data/database_startup.h"
#include "runtime/events/bound_value.h"
#include "runtime/events/event_test_fixture.h"

namespace {

// Moves the argument vectors into the line; indent defaults to 0 and string arguments to none.
Game_EventCommand PrepLine(std::vector<int32_t> args, int8_t indent = 0, std::vector<std::string> strings = {}) {
    Game_EventCommand line;
    line.intArgs = std::move(args);
    line.indent = indent;
    line.stringArgs = std::move(strings);
    return line;
}

// Packs assign into bits 8 and up, calc into bits 12 and up, and ORs bits in unchanged, so assign
// must stay below 16 to keep clear of calc. PrepFlags(4, 1) gives 1024 + 4096 = 5120.
int32_t PrepFlags(int32_t assign, int32_t calc, int32_t bits = 0) {
    return (assign << 8) | (calc << 12) | bits;
}

// What the pre-compiler writes into a line.
struct PrepForm {
    // The line's first int argument after preparing, which the pass may replace with a longer code
    // such as 103000 or 210010.
    int32_t code;
    // The line's jumpTargets; empty when the pass left the line general.
    std::vector<int32_t> targets;
    // The line's boundValues, compared as raw 64-bit values made by the Bind helpers.
    std::vector<int64_t> bound;
    bool operator==(const PrepForm&) const = default;
    // Prints the code, the targets and only the count of bound values, so a bound-value mismatch
    // shows up in failure output as a size.
    friend void PrintTo(const PrepForm& p, std::ostream* os) {
        *os << p.code << " T[";
        for (int32_t t : p.targets) *os << t << ",";
        *os << "] P" << p.bound.size();
    }
};

class PrecompileTest : public EventTestSupport::EventHostTest {
protected:
    // Resets the globals before the base fixture tears down; the database tests fill
    // DatabaseTypeNameMap and DatabaseFieldNameMaps, and several tests set TestPlayFlag.
    void TearDown() override {
        TestPlayFlag = 0;
        for (auto& map : DatabaseTypeNameMap) map.clear();
        for (auto& maps : DatabaseFieldNameMaps) maps.clear();
        EventHostTest::TearDown();
    }
    // Returns a reference, so assigning to it replaces the common event's whole command list in
    // place.
    std::vector<Game_EventCommand>& List(size_t i = 0) { return commons.events[i].commands; }
    // Copies the outputs of one line of the given common event; out-of-range indexes are not
    // checked.
    PrepForm At(size_t line, size_t event = 0) {
        const auto& l = List(event)[line];
        return {l.intArgs[0], l.jumpTargets, l.boundValues};
    }
    // Prepares every common event in the store at once, not just the list a test filled.
    void Prepare() { store->PrecompileCommonEvents(); }
};

TEST_F(PrecompileTest, RunsOfCommentsBecomeOneSkipAndMessageBoxCommentsStay) {
    List() = {PrepLine({106}, 0, {"a"}), PrepLine({106}, 0, {"b"}), PrepLine({107}), PrepLine({121}), PrepLine({106}, 0, {"single"}),
              PrepLine({121}), PrepLine({106}, 0, {"MessageBox:hi"}), PrepLine({103}), PrepLine({103}), PrepLine({-1})};
    Prepare();
    EXPECT_EQ(At(0), (PrepForm{103000, {2}, {}}));
    // A lone 106 line between two 121 lines becomes a plain 103 with no target.
    EXPECT_EQ(At(4).code, 103);
    // The MessageBox-prefixed comment keeps code 106 and gets no targets.
    EXPECT_EQ(At(6), (PrepForm{106, {}, {}}));
    // The two 103 lines at 7 and 8 become a skip at 7 targeting 8.
    EXPECT_EQ(At(7), (PrepForm{103000, {8}, {}}));
    // In test play comments run (their directives matter) and only no-ops are skipped.
    TestPlayFlag = 1;
    List() = {PrepLine({106}, 0, {"a"}), PrepLine({106}, 0, {"b"}), PrepLine({103}), PrepLine({103}), PrepLine({-1})};
    Prepare();
    // With the flag set, both 106 lines keep their code, while the 103 run at 2 and 3 still
    // becomes a skip targeting 3.
    EXPECT_EQ(At(0).code, 106);
    EXPECT_EQ(At(1).code, 106);
    EXPECT_EQ(At(2), (PrepForm{103000, {3}, {}}));
}

TEST_F(PrecompileTest, LoopsLearnTheirStartsAndEnds) {
    List() = {
        PrepLine({179, 3}),     PrepLine({176}, 1), PrepLine({170}, 1), PrepLine({171}, 2), PrepLine({498}, 1), PrepLine({171}, 1),
        PrepLine({498}),        PrepLine({179, 0}), PrepLine({498}),    PrepLine({176}),    PrepLine({171}),    PrepLine({179, 2000001}),
        PrepLine({498}),        PrepLine({-1}),
    };
    Prepare();
    EXPECT_EQ(At(0), (PrepForm{179, {}, {}}));
    EXPECT_EQ(At(1), (PrepForm{176000, {0, 6}, {}}));
    EXPECT_EQ(At(3), (PrepForm{171000, {4}, {}}));
    EXPECT_EQ(At(4), (PrepForm{498000, {2}, {}}));
    EXPECT_EQ(At(5), (PrepForm{171000, {6}, {}}));
    EXPECT_EQ(At(6), (PrepForm{498001, {0}, {}}));
    EXPECT_EQ(At(7), (PrepForm{179000, {8}, {}}));
    EXPECT_EQ(At(8), (PrepForm{498001, {7}, {}}));
    EXPECT_EQ(At(9), (PrepForm{176, {}, {}}));  // outside every loop
    EXPECT_EQ(At(10), (PrepForm{171, {}, {}}));
    EXPECT_EQ(At(11), (PrepForm{179, {}, {}}));  // a count from a variable stays general
    EXPECT_EQ(At(12), (PrepForm{498001, {11}, {}}));
    // Unbalanced lists neither crash nor jump outside the list.
    List() = {PrepLine({498}), PrepLine({498}), PrepLine({176}), PrepLine({170}), PrepLine({171}), PrepLine({-1})};
    Prepare();
    // The 176 and 171 at 2 and 4 follow two 498 lines with nothing open before them and stay at
    // their plain codes.
    EXPECT_EQ(At(2).code, 176);
    EXPECT_EQ(At(4).code, 171);
}

TEST_F(PrecompileTest, JumpsToLabelsCarryTheirLoopStackOperations) {
    List() = {
        PrepLine({212}, 0, {"A"}),    PrepLine({170}),  PrepLine({213}, 1, {"A"}),   PrepLine({498}),
        PrepLine({213}, 0, {"B"}),    PrepLine({179, 2}), PrepLine({212}, 1, {"B"}), PrepLine({498}),
        PrepLine({213}, 0, {"\\v[1]"}), PrepLine({213}, 0, {"none"}), PrepLine({212}, 0, {"\\v[1]"}), PrepLine({-1}),
    };
    Prepare();
    EXPECT_EQ(At(2).targets, (std::vector<int32_t>{1, 0, 1, -1, -1}));
    EXPECT_EQ(At(4).targets, (std::vector<int32_t>{1, 6, 1, 0, 0}));
    // A label name holding an escape sequence, or one with no matching 212 line, leaves the jump
    // unresolved with no targets.
    EXPECT_TRUE(At(8).targets.empty());
    EXPECT_TRUE(At(9).targets.empty());
    // A jump back into a loop pushes that loop again.
    List() = {PrepLine({170}), PrepLine({212}, 1, {"in"}), PrepLine({498}), PrepLine({213}, 0, {"in"}), PrepLine({-1})};
    Prepare();
    EXPECT_EQ(At(3).targets, (std::vector<int32_t>{1, 1, 1, 0, 2000000000}));
}

TEST_F(PrecompileTest, ConditionsBindTheirSidesAndTheirCases) {
    List() = {
        PrepLine({111, 1, 2000001, 5, 0x10 | 2}), PrepLine({401, 1}), PrepLine({121}, 1), PrepLine({420, 0}), PrepLine({121}, 1), PrepLine({499}),
        PrepLine({111, 2, 2000001, 2000002, 0, 1600003, 7, 1}), PrepLine({401, 1}), PrepLine({401, 2}), PrepLine({499}),
        PrepLine({111, 1, 2000001, 5, 0x17}), PrepLine({401, 1}), PrepLine({499}),
        PrepLine({111, 5, 2000001, 1, 0, 2000001, 1, 0, 2000001, 1, 0, 2000001, 1, 0, 2000001, 1, 0}), PrepLine({401, 1}),
        PrepLine({499}),
        PrepLine({111, 1, 3, 5, 0x10}), PrepLine({401, 1}), PrepLine({499}),
        PrepLine({-1}),
    };
    Prepare();
    // Expected targets for a 12-entry condition table, zero except the entries set below.
    std::vector<int32_t> t(12, 0);
    t[0] = 1, t[1] = 1, t[2] = 2, t[6] = 1, t[10] = 3;
    // The 2000001 left side binds to variable set 0, index 1, and the literal 5 on the right binds
    // to line argument 3 instead of being copied.
    EXPECT_EQ(At(0), (PrepForm{111002, t, {BindVariableSet(0, 1), BindLineArgument(3)}}));
    // The case line at 1 gets {2, 5}, where 5 is the index of the closing 499.
    EXPECT_EQ(At(1), (PrepForm{401, {2, 5}, {}}));
    EXPECT_EQ(At(3), (PrepForm{420000, {1, 5}, {}}));
    t.assign(12, 0);
    t[0] = 1, t[1] = 2, t[2] = 0, t[3] = 1, t[6] = 7, t[7] = 8, t[10] = 9;
    // Two comparisons bind four sides: 2000001 and 2000002 to variable set 0, 1600003 to common
    // event 0's own index 3, and the literal 7 to argument 6.
    EXPECT_EQ(At(6), (PrepForm{111, t, {BindVariableSet(0, 1), BindVariableSet(0, 2), BindCommonSelf(0, 3),
                                        BindLineArgument(6)}}));
    EXPECT_EQ(At(7), (PrepForm{401, {2, 9}, {}}));
    EXPECT_EQ(At(8), (PrepForm{401, {2, 9}, {}}));
    // An operator that never holds keeps the general code with its targets.
    EXPECT_EQ(At(10).code, 111);
    EXPECT_EQ(At(10).targets.size(), 12u);
    // Five comparisons, or a literal on the left, run in the general form.
    EXPECT_EQ(At(13), (PrepForm{111, {}, {}}));
    EXPECT_EQ(At(14), (PrepForm{401, {1, 15}, {}}));
    EXPECT_EQ(At(16), (PrepForm{111, {}, {}}));
}

TEST_F(PrecompileTest, CalculationsBecomeFastFormsOnlyInTheirPlainShapes) {
    const int32_t t8 = 8;
    List() = {
        PrepLine({121, 2000000, 2000001, 2000002, PrepFlags(1, 0)}),  // 210010
        PrepLine({121, 2000000, 2000001, 0, PrepFlags(0, 0)}),        // 210000, one operand
        PrepLine({121, 2000000, 6, 3, PrepFlags(4, 0)}),              // 210040: 6 + 3 is not 0
        PrepLine({121, 2000000, 3, 3, PrepFlags(4, 1)}),              // 3 - 3 is 0: stays 121
        PrepLine({121, 2000000, 2000001, 3, PrepFlags(4, 0)}),        // a variable divisor: stays 121
        PrepLine({121, 1600004, 2000001, 1600002, PrepFlags(9, 6)}),  // bound, kept 121
        PrepLine({121, 1100000000, 1, 2, PrepFlags(0, 0)}),           // the database form
        PrepLine({121, 2000000, 1, 2, PrepFlags(0, 0, 1)}),           // a clamp
        PrepLine({121, 2000000, 1, 2, PrepFlags(0, 0, 1 << 16), 2}),  // a repeat
        PrepLine({121, 1100005, 1, 2, PrepFlags(0, 0)}),              // a map event's own: not bound
        PrepLine({121, 2000000, 9000001, 2, PrepFlags(0, 0)}),        // a system value: not bound
        PrepLine({121, 2000000, 3000001, 2, PrepFlags(0, 0)}),        // a string operand
        PrepLine({121, 1100000100, 1, 2, PrepFlags(0, 0)}),           // a variable-database cell
        PrepLine({-1}),
    };
    Prepare();
    const int64_t v0 = BindVariableSet(0, 0), v1 = BindVariableSet(0, 1);
    EXPECT_EQ(At(0), (PrepForm{210010, {1, 1, 0, 0, 0, 0, 0, 0}, {v0, v1, BindVariableSet(0, 2)}}));
    EXPECT_EQ(At(1), (PrepForm{210000, {2, 0, 0, 0, 0, 0, 0, 0}, {v0, v1, BindLineArgument(3)}}));
    // Two literals 6 and 3 with assign field 4 become 210040 and bind arguments 2 and 3.
    EXPECT_EQ(At(2), (PrepForm{210040, {1, 4, 0, 0, 0, 0, 0, 0}, {v0, BindLineArgument(2), BindLineArgument(3)}}));
    EXPECT_EQ(At(3), (PrepForm{121, {1, 4, 1, 0, 0, 0, 0, 0}, {v0, BindLineArgument(2), BindLineArgument(3)}}));
    // The same assign field with variable 2000001 first and literal 3 second keeps code 121 while
    // still carrying its targets and bindings.
    EXPECT_EQ(At(4), (PrepForm{121, {1, 4, 0, 0, 0, 0, 0, 0}, {v0, v1, BindLineArgument(3)}}));
    EXPECT_EQ(At(5), (PrepForm{121, {1, 9, 6, 0, 0, 0, 0, 0}, {BindCommonSelf(0, 4), v1, BindCommonSelf(0, 2)}}));
    // These lines come back with code 121, no targets and no bound values.
    for (size_t i : {6, 7, 8, 9, 11}) EXPECT_EQ(At(i), (PrepForm{121, {}, {}})) << i;
    // The system-value operand keeps eight zero targets but binds nothing.
    EXPECT_EQ(At(10), (PrepForm{121, std::vector<int32_t>(size_t(t8), 0), {}}));
    // The cell 1100000100 prepares as 210000 and binds through BindDatabaseCell(1, 0, 1, 0).
    EXPECT_EQ(At(12), (PrepForm{210000, {1, 0, 0, 0, 0, 0, 0, 0},
                                {BindDatabaseCell(1, 0, 1, 0), BindLineArgument(2), BindLineArgument(3)}}));
}

TEST_F(PrecompileTest, DatabaseLinesResolveNamesAndBindTheirCell) {
    // Selector 2 is the user database: type 0 has integer fields 0 and 1 and a string field 2.
    this->user.typeInfos[0].defaults = {0, 99, 0};
    // Lets the name-based line at index 2 resolve type "Items" to 0 and, in the map for type 0,
    // field "Price" to 1.
    DatabaseTypeNameMap[2]["Items"] = 0;
    DatabaseFieldNameMaps[2].assign(1, DatabaseNameMap{{"Price", 1}});
    const int32_t kUser = 2 << 8;
    const int32_t read = 1 << 12;
    List() = {
        PrepLine({250, 0, 1, 1, kUser | (3 << 4), 2000002}),
        PrepLine({250, 0, 2000003, 1, kUser | read, 2000002}),
        PrepLine({250, 9, 1, 9, kUser | (1 << 16) | (1 << 18), 2000002}, 0, {"", "Items", "", "Price"}),
        PrepLine({250, 0, 1, 2, kUser, 2000002}),           // a string field
        PrepLine({250, 0, 1, 1, kUser | 1, 2000002}),       // another operand mode
        PrepLine({250, 0, 1, 0, 0, 2000002}),              // the variable database: not known
        PrepLine({-1}),
    };
    Prepare();
    const int64_t db = BindDatabase(0), value = BindVariableSet(0, 2), def = BindFieldDefault(0, 0, 1);
    EXPECT_EQ(At(0), (PrepForm{250100, {1, 1, 3, 0, 1}, {db, BindLineArgument(2), value, def}}));
    EXPECT_EQ(At(1), (PrepForm{250101, {1, 1, 0, 1, 0}, {db, BindVariableSet(0, 3), value, def}}));
    EXPECT_EQ(At(2), (PrepForm{250100, {1, 1, 0, 0, 1}, {db, BindLineArgument(2), value, def}}));
    // After resolving, the stored arguments keep only the 250100 code, ids 0 and 1 and kUser; the
    // name flags and string slots no longer drive the line.
    EXPECT_EQ(List()[2].intArgs, (std::vector<int32_t>{250100, 0, 1, 1, kUser, 2000002}));
    EXPECT_EQ(At(3).code, 250);
    EXPECT_EQ(At(4).code, 250);
    // Selector 0 still prepares, binding database 1 and its default for type 0, field 0.
    EXPECT_EQ(At(5), (PrepForm{250100, {1, 0, 0, 0, 0},
                               {BindDatabase(1), BindLineArgument(2), value, BindFieldDefault(1, 0, 0)}}));
    // The bound default is the type definition's.
    Game_EventCommand& line = List()[0];
    // Resolves the bound default against the line; 99 is defaults[1], set for type 0 at the top of
    // the test.
    ASSERT_NE(ResolveBoundValue(line.boundValues[3], line), nullptr);
    EXPECT_EQ(*ResolveBoundValue(line.boundValues[3], line), 99);
}

TEST_F(PrecompileTest, PreparingTwiceGivesTheSameLines) {
    user.typeInfos[0].defaults = {0, 99, 0};
    // Builds fresh copies for each list so events 0 and 2 start from identical lines.
    auto shapes = [] {
        return std::vector<Game_EventCommand>{
            PrepLine({106}, 0, {"a"}),  PrepLine({106}, 0, {"b"}),  PrepLine({179, 3}), PrepLine({176}, 1),
            PrepLine({111, 1, 2000001, 5, 0x10 | 2}, 1), PrepLine({401, 1}, 1), PrepLine({171}, 2), PrepLine({420, 0}, 1),
            PrepLine({121, 2000000, 2000001, 2000002, PrepFlags(1, 0)}, 2), PrepLine({499}, 1),
            PrepLine({121, 1600004, 2000001, 1600002, PrepFlags(9, 6)}, 1), PrepLine({250, 0, 1, 1, 2 << 8, 2000002}, 1),
            PrepLine({213}, 1, {"L"}), PrepLine({498}), PrepLine({170}), PrepLine({212}, 1, {"L"}), PrepLine({498}), PrepLine({179, 0}),
            PrepLine({498}), PrepLine({-1}),
        };
    };
    List(0) = shapes();
    List(2) = shapes();
    Prepare();
    // Copies the prepared events so the second run can be compared against them line by line.
    const auto once = commons.events;
    Prepare();
    for (size_t e : {0, 2}) {
        ASSERT_EQ(List(e).size(), once[e].commands.size());
        for (size_t i = 0; i < List(e).size(); ++i) {
            const auto& a = once[e].commands[i];
            EXPECT_EQ(At(i, e), (PrepForm{a.intArgs[0], a.jumpTargets, a.boundValues})) << e << " line " << i;
            // The raw arguments must match too, so a second run must not rewrite a code it already
            // rewrote.
            EXPECT_EQ(List(e)[i].intArgs, a.intArgs) << e << " line " << i;
        }
    }
    // Common event 2 binds its own self variables.
    EXPECT_EQ(At(10, 2).bound[0], BindCommonSelf(2, 4));
}

TEST_F(PrecompileTest, AValueWatchInTestPlayLeavesEveryCommonEventUnprepared) {
    TestPlayFlag = 1;
    // Outside test play this 121 line prepares as 210000, as checked at the end.
    List(0) = {PrepLine({121, 2000000, 1, 2, 0}), PrepLine({103}), PrepLine({103}), PrepLine({-1})};
    List(1) = {PrepLine({106}, 0, {"ValWatch:2000000"}), PrepLine({-1})};
    const auto before = commons.events;
    Prepare();
    // Covers common events 0 to 2, including event 2, which this test does not fill; each line
    // must keep its code with no targets or bindings.
    for (size_t e = 0; e < 3; ++e)
        for (size_t i = 0; i < before[e].commands.size(); ++i)
            EXPECT_EQ(At(i, e), (PrepForm{before[e].commands[i].intArgs[0], {}, {}})) << e << " " << i;
    // Outside test play the same comment is a no-op and the rest is prepared.
    TestPlayFlag = 0;
    Prepare();
    EXPECT_EQ(At(0, 0).code, 210000);
    // Outside test play the ValWatch comment becomes a plain 103 like any other lone comment.
    EXPECT_EQ(At(0, 1).code, 103);
}

}  // namespace
