/*
 * Tests the runner that keeps parallel common events going: which start flags and conditions let
 * it hold a runner for common event 1, how parallel lists restart each frame and after a failed
 * trigger, and that a runner dropped while it waits on a message leaves the message window nothing
 * to write back. The fixture supplies `commons`, `store`, `run`, `messageWindow` and the variable
 * helpers.
 */
#include <gtest/gtest.h>

#include "runtime/events/common_event_runner.h"
#include "runtime/events/event_commands_fixture.h"
#include "runtime/events/variable_store.h"

namespace {

using EventCommandSupport::EndLine;
using EventCommandSupport::Ln;
using EventCommandSupport::V;

class CommonEventRunnerTest : public EventCommandSupport::EventCommandTest {};

TEST_F(CommonEventRunnerTest, TriggerChecks) {
    // The low nibble of `startFlags` is the start kind and the high nibble the comparison
    // operator; `left` is the value put in variable 0 before the check.
    struct TriggerCase {
        const char* name;
        uint8_t startFlags;
        int32_t conditionVariable, conditionValue, left;
        bool runs;
    };
    const std::vector<TriggerCase> cases = {
        {"kind 3 always", 0x73, V(0), 0, 0, true},
        {"kind 2, equal holds", 0x22, V(0), 5, 5, true},
        {"kind 2, equal fails", 0x22, V(0), 5, 4, false},
        {"kind 2, greater", 0x02, V(0), 5, 6, true},
        {"kind 2, at most", 0x32, V(0), 5, 5, true},
        {"kind 2, less fails", 0x42, V(0), 5, 5, false},
        {"kind 2, not equal", 0x52, V(0), 5, 4, true},
        {"bits 6 in 7", 0x62, V(0), 6, 7, true},
        {"bits 6 in 14", 0x62, V(0), 6, 14, true},
        {"bits 6 not in 5", 0x62, V(0), 6, 5, false},
        {"operator 7 never", 0x72, V(0), 0, 0, false},
        {"own self variable", 0x22, 1600003, 9, -1, true},
        {"kind 1 is the main runner's", 0x21, V(0), 0, 0, false},
        {"kind 0 only by calls", 0x20, V(0), 0, 0, false},
    };
    for (const auto& c : cases) {
        auto& event = commons.events[1];
        event.startFlags = c.startFlags;
        event.conditionVariable = c.conditionVariable;
        event.conditionValue = c.conditionValue;
        SetVar(0, c.left);
        // Event 1's self slot 3 holds 9 in every case, so the case whose condition variable is
        // 1600003 compares 9 with 9, while the cases on variable 0 never read it.
        store->commonSelfInts[1][3] = 9;
        Game_CommonEventRunner runner(1);
        // The runner list holds at most one runner here, so its size tells whether the trigger
        // held.
        EXPECT_EQ(runner.runner.size(), c.runs ? 1u : 0u) << c.name;
        if (c.runs) {
            EXPECT_EQ(runner.runner[0].isParallel, 1) << c.name;
            EXPECT_FALSE(runner.runner[0].isMainRunner) << c.name;
            EXPECT_FALSE(runner.runner[0].IsRunning()) << c.name;
        }
    }
    // Another event's self variable slot 3 does not count.
    store->commonSelfInts[1][3] = 0;
    // With only event 2's slot 3 set to 9, event 1's condition reads 0 against 9 and fails.
    store->commonSelfInts[2][3] = 9;
    EXPECT_TRUE(Game_CommonEventRunner(1).runner.empty());
}

TEST_F(CommonEventRunnerTest, ParallelEventsRestartEachFrame) {
    commons.events[0].startFlags = 0x23;  // kind 3
    commons.events[0].commands = {Ln({121, V(0), 1}), EndLine()};
    commons.events[1].startFlags = 0x22;  // kind 2 while V1 == 0
    commons.events[1].conditionVariable = V(1);
    commons.events[1].commands = {Ln({121, V(2), 1}), Ln({180, 5}), Ln({121, V(3), 1}), EndLine()};
    commons.events[2].startFlags = 0x21;  // autorun: not here
    // Three events give two entries, so the autorun event 2 gets no entry of its own.
    auto runners = BuildCommonEventRunners();
    ASSERT_EQ(runners.size(), 2u);
    EXPECT_EQ(runners[1].commonEventIndex, 1);
    // Event 0 adds 1 to V0 in every frame, giving 3. Event 1 adds 1 to V2 in the first frame and
    // then waits 5 frames, so V3 stays 0.
    for (int frame = 0; frame < 3; ++frame) {
        run.executedLines = 0;
        UpdateCommonEventRunners(runners);
    }
    EXPECT_EQ(Var(0), 3) << "once per frame: the list starts again in the next frame";
    EXPECT_EQ(Var(2), 1);
    EXPECT_EQ(Var(3), 0) << "still waiting";
    EXPECT_EQ(runners[1].runner[0].commonEventId, 1);

    // The condition fails at a page refresh: the runner goes in the middle of its list;
    // when it holds again the list starts from its first line.
    SetVar(1, 1);
    // V1 = 1 breaks event 1's "equal to 0" condition, which drops its runner in the middle of the
    // wait. With V1 back at 0 a new runner starts from the first line, so V2 reaches 2 and the
    // wait begins again.
    CheckCommonEventTriggers(runners);
    EXPECT_TRUE(runners[1].runner.empty());
    UpdateCommonEventRunners(runners);
    SetVar(1, 0);
    CheckCommonEventTriggers(runners);
    ASSERT_EQ(runners[1].runner.size(), 1u);
    run.executedLines = 0;
    UpdateCommonEventRunners(runners);
    EXPECT_EQ(Var(2), 2);
    EXPECT_EQ(Var(3), 0);

    // A present runner is left alone by the check.
    const Game_CommandRunner* before = &runners[1].runner[0];
    CheckCommonEventTriggers(runners);
    EXPECT_EQ(&runners[1].runner[0], before);
    EXPECT_TRUE(runners[1].runner[0].IsRunning());
}

TEST_F(CommonEventRunnerTest, ARemovedRunnerIsForgottenByItsWindow) {
    commons.events[1].startFlags = 0x22;
    commons.events[1].conditionVariable = V(1);
    commons.events[1].commands = {Ln({101}, 0, {"hello"}), EndLine()};
    Game_CommonEventRunner runner(1);
    run.executedLines = 0;
    runner.FrameUpdate();
    ASSERT_TRUE(runner.runner[0].messageWait);
    SetVar(1, 1);
    runner.CheckTrigger();
    EXPECT_TRUE(runner.runner.empty());
    // The runner was removed while it waited, so updating and closing the window must not write
    // its result anywhere.
    messageWindow->Update();
    messageWindow->Close();  // the waiter is gone: nothing is written
    EXPECT_TRUE(run.messageText.empty());
}

}  // namespace
