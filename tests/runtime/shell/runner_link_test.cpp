/*
 * Checks that a Game_RunnerHandle taken from a runner follows that runner through moves and goes
 * empty once the runner is destroyed. The first test moves runners by growing, erasing from and
 * clearing a vector of FakeRunner. The second test copies, assigns and move-constructs runners
 * directly.
 */
#include "runtime/shell/runner_link.h"

#include <gtest/gtest.h>

#include <vector>

#include "shell_test_fixture.h"

namespace {

using ShellTestSupport::FakeRunner;

TEST(RunnerLink, AHandleFollowsItsRunnerThroughMovesAndDiesWithIt) {
    std::vector<FakeRunner> runners;
    runners.emplace_back(1);
    const Game_RunnerHandle first = runners[0].Handle();
    for (int i = 2; i <= 40; ++i) runners.emplace_back(i);  // the vector moves its runners as it grows
    ASSERT_TRUE(first);
    EXPECT_EQ(first.Get(), &runners[0]);
    EXPECT_EQ(first.Get()->MapEventId(), 1);

    const Game_RunnerHandle third = runners[2].Handle();
    const Game_RunnerHandle second = runners[1].Handle();
    // Erasing index 1 moves the runner with id 3 down into slot 1, so third must now point at
    // &runners[1].
    runners.erase(runners.begin() + 1);  // the runners after it are moved down
    EXPECT_FALSE(second) << "the erased runner is gone";
    ASSERT_TRUE(third);
    EXPECT_EQ(third.Get(), &runners[1]);
    EXPECT_EQ(third.Get()->MapEventId(), 3);

    const Game_RunnerHandle last = runners.back().Handle();
    runners.clear();
    EXPECT_FALSE(first);
    EXPECT_FALSE(last);
    EXPECT_EQ(last.Get(), nullptr);
}

TEST(RunnerLink, ACopyIsAnotherRunnerAndAssignmentOverwritesTheTarget) {
    FakeRunner original(5);
    const Game_RunnerHandle handle = original.Handle();
    FakeRunner copy(original);
    EXPECT_EQ(handle.Get(), &original);
    EXPECT_EQ(copy.Handle().Get(), &copy);

    FakeRunner target(6);
    const Game_RunnerHandle targetHandle = target.Handle();
    // Assignment ends the target's identity, so its old handle empties, while original keeps its
    // own handle.
    target = original;
    EXPECT_FALSE(targetHandle) << "the runner that was there is gone";
    EXPECT_EQ(handle.Get(), &original);
    EXPECT_EQ(target.Handle().Get(), &target);

    // Moving carries original's existing handles over to moved.
    FakeRunner moved(std::move(original));
    EXPECT_EQ(handle.Get(), &moved);
    EXPECT_EQ(original.Handle().Get(), &original) << "the moved-from runner has handles of its own";
    EXPECT_FALSE(Game_RunnerHandle()) << "a default handle names nothing";
}

}  // namespace
