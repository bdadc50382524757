/*
 * Tests the location text appended to errors and the call-chain text. AppendErrorLocation names
 * the runner held in Runtime.runnerBeingExecuted, with its callers after "<=[", or falls back to
 * the current map event, common event and line when there is no live runner. FakeRunner objects
 * are linked both ways through caller and child pointers, and each test wires those links itself.
 * MessageLanguageIndex chooses between the two wordings.
 */
#include "runtime/shell/error_location.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "shell_test_fixture.h"

namespace {

using ShellTestSupport::FakeRunner;
using ErrorLocation = ShellTestSupport::ShellTest;

// Map and common ids of 0 or more are named and -1 is left out; the English wording ends with a
// space.
TEST_F(ErrorLocation, WithoutARunnerTheExecutionPointIsNamed) {
    const struct {
        int32_t map, common, line;
        int language;
        const char* text;
    } cases[] = {
        {0, 0, 0, 0, "処理地点:【マップEv 0 コモンEv 0 行 0 】"},  // before any event ran
        {7, -1, -1, 0, "処理地点:【マップEv 7 行 -1 】"},           // page conditions of event 7
        {-1, 40, 5, 0, "処理地点:【コモンEv 40 行 5 】"},
        {-1, -1, 2, 0, "処理地点:【行 2 】"},
        {7, -1, -1, 1, "Process mark:[MapEv 7 Line -1] "},
    };
    for (const auto& c : cases) {
        CurrentMapEventId = c.map;
        CurrentCommonEventId = c.common;
        CurrentLineIndex = c.line;
        MessageLanguageIndex = c.language;
        EXPECT_EQ(AppendErrorLocation(), c.text);
    }
}

TEST_F(ErrorLocation, ARunnerIsNamedWithItsCallersOnOneLine) {
    FakeRunner caller(3, -1, 12), runner(-1, 40, 5);
    caller.child = &runner;
    runner.caller = &caller;
    Runtime.runnerBeingExecuted = runner.Handle();
    CurrentMapEventId = 99;  // the runner wins over the execution point
    EXPECT_EQ(AppendErrorLocation(), "処理地点:【コモンEv 40 行 5 】       <=[ Ev3  line11 ]");

    FakeRunner outer(-1, 2, 0);
    caller.caller = &outer;
    outer.child = &caller;
    EXPECT_EQ(AppendErrorLocation(), "処理地点:【コモンEv 40 行 5 】       <=[ Ev3  line11 <- Common2 line-1 ]");

    // The outermost runner has no caller, so the location has no bracketed chain.
    Runtime.runnerBeingExecuted = outer.Handle();
    EXPECT_EQ(AppendErrorLocation(), "処理地点:【コモンEv 2 行 0 】") << "no caller, no brackets";
}

// A runaway recursion nests calls 500 deep: each of its boxes names the ten nearest callers
// and the outermost one, so a box costs the same at every depth.
TEST_F(ErrorLocation, ADeepChainShowsItsNearestAndOutermostCallers) {
    std::vector<std::unique_ptr<FakeRunner>> chain;
    for (int32_t i = 0; i < 500; ++i) {
        chain.push_back(std::make_unique<FakeRunner>(-1, i, 1));
        if (i > 0) {
            chain[size_t(i) - 1]->child = chain.back().get();
            chain.back()->caller = chain[size_t(i) - 1].get();
        }
    }
    Runtime.runnerBeingExecuted = chain.back()->Handle();
    EXPECT_EQ(AppendErrorLocation(),
              "処理地点:【コモンEv 499 行 1 】       <=[ Common498 line0 <- Common497 line0 <- Common496 line0 <- "
              "Common495 line0 <- Common494 line0 <- Common493 line0 <- Common492 line0 <- Common491 line0 <- "
              "Common490 line0 <- Common489 line0 <- ... <- Common0 line0 ]");
    // Eleven callers fit under the cut, so no "..." appears.
    Runtime.runnerBeingExecuted = chain[11]->Handle();
    EXPECT_EQ(AppendErrorLocation(),
              "処理地点:【コモンEv 11 行 1 】       <=[ Common10 line0 <- Common9 line0 <- Common8 line0 <- "
              "Common7 line0 <- Common6 line0 <- Common5 line0 <- Common4 line0 <- Common3 line0 <- "
              "Common2 line0 <- Common1 line0 <- Common0 line0 ]")
        << "eleven callers are all shown";
    // Downward formatting always starts at the outermost runner, so the texts from the deepest and
    // the outermost runner are the same length.
    EXPECT_EQ(FormatCallChain(chain.back().get(), false).size(), FormatCallChain(chain.front().get(), false).size())
        << "the chain itself stays whole";
    Runtime.runnerBeingExecuted = {};
}

// An entry is "Ev<map> " when the map id is 0 or more, then "Common<id> " when the common id is,
// then "line" and the line, one less when the runner has a child: INT32_MIN wraps to 2147483647.
TEST_F(ErrorLocation, CallChainEntriesAndBothDirections) {
    const struct {
        int32_t map, common, line;
        bool child;
        const char* entry;
    } entries[] = {
        {3, -1, 11, false, "Ev3  line11"},     {-1, 40, 5, false, "Common40 line5"},
        {3, 40, 5, false, "Ev3 Common40 line5"}, {-1, -1, 5, false, " line5"},
        {3, -1, 0, true, "Ev3  line-1"},       {-1, 7, INT32_MIN, true, "Common7 line2147483647"},
    };
    for (const auto& e : entries) {
        FakeRunner runner(e.map, e.common, e.line), child;
        if (e.child) runner.child = &child;
        EXPECT_EQ(FormatCallChain(&runner, true), e.entry);
    }
    // A null runner gives an empty text in either direction.
    EXPECT_EQ(FormatCallChain(nullptr, true), "");
    EXPECT_EQ(FormatCallChain(nullptr, false), "");

    FakeRunner top(1, -1, 4), middle(-1, 20, 7), bottom(-1, 30, 2);
    top.child = &middle;
    middle.caller = &top;
    middle.child = &bottom;
    bottom.caller = &middle;
    // Upward, the chain starts at the given runner and joins entries with " <- " and CRLF; middle
    // and top have children, so 7 and 4 show as 6 and 3.
    EXPECT_EQ(FormatCallChain(&bottom, true), "Common30 line2 <- \r\nCommon20 line6 <- \r\nEv1  line3");
    for (const FakeRunner* from : {&top, &middle, &bottom})
        EXPECT_EQ(FormatCallChain(from, false), "Ev1  line3 -> \r\nCommon20 line6 -> \r\nCommon30 line2")
            << "downward always starts at the outermost runner";
}

// The runner is destroyed at the end of the block, leaving a handle to a runner that no longer
// exists.
TEST_F(ErrorLocation, ARunnerThatIsGoneFallsBackToTheExecutionPoint) {
    CurrentMapEventId = 4;
    CurrentCommonEventId = -1;
    CurrentLineIndex = 9;
    {
        FakeRunner runner(-1, 1, 1);
        Runtime.runnerBeingExecuted = runner.Handle();
    }
    EXPECT_EQ(AppendErrorLocation(), "処理地点:【マップEv 4 行 9 】");
}

}  // namespace
