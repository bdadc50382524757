#include "runtime/shell/game_runtime.h"

#include <gtest/gtest.h>

#include "runtime/data/basic_info.h"
#include "runtime/data/database_startup.h"
#include "shell_test_fixture.h"

namespace {

using ShellTestSupport::FakeRunner;
using RunState = ShellTestSupport::ShellTest;

TEST_F(RunState, ConstructedValues) {
    const Game_Runtime fresh;
    const struct {
        const char* name;
        int64_t value;
        int64_t initial;
    } cases[] = {
        {"run state", fresh.runState, 0},
        {"message wait mode", fresh.messageWaitMode, -1},
        {"message window kind", fresh.messageWindowKind, 99},
        {"choice indent", fresh.choiceIndent, -1},
        {"reserved event", fresh.reservedEvent, -1},
        {"plain fade", fresh.plainFade, 1},
        {"transition counter", fresh.transitionCounter, 20},
        {"prepared length", fresh.preparedLength, 20},
        {"chosen index", fresh.chosenIndex, -1},
        {"mouse confinement switch", fresh.mouseConfinementSwitch, 1},
        {"tile cache stale", fresh.tileCacheStale, 1},
        {"running transition mode", fresh.runningTransitionMode, -1},
        {"running transition image", fresh.runningTransitionImage, -1},
        {"drawn remaining", fresh.drawnRemaining, -1},
        {"running transition length", fresh.runningTransitionLength, -1},
        {"executed lines", fresh.executedLines, 0},
        {"tile draw cache", fresh.tileDrawCache[5], -99999},
        {"old text mode", fresh.oldTextMode[0], 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value, c.initial) << c.name;
    EXPECT_FALSE(fresh.messageWaiter);
    EXPECT_FALSE(fresh.runnerBeingExecuted);
}

TEST_F(RunState, OldDataTakesTheOldTextModeAndReplacementStartsOver) {
    const Game_BasicInfo saved = BasicInfo;
    BasicInfo.wordSettings.assign(22, 0);
    for (const auto& [version, mode] : {std::pair{202, std::array<int32_t, 2>{1, -1}},
                                        std::pair{203, std::array<int32_t, 2>{0, 0}}}) {
        BasicInfo.wordSettings[15] = int16_t(version);
        EXPECT_EQ(Game_Runtime().oldTextMode, mode) << version;
    }
    BasicInfo = saved;

    Runtime.runState = 1;
    Runtime.executedLines = 123;
    Runtime.texts[9] = "kept?";
    Runtime = Game_Runtime();
    EXPECT_EQ(Runtime.runState, 0);
    EXPECT_EQ(Runtime.executedLines, 0);
    EXPECT_EQ(Runtime.texts[9], "");
}

TEST_F(RunState, WaitersAreReleasedAndForgottenWhenGone) {
    FakeRunner runner;
    Runtime.SetMessageWaiter(0, runner.Handle());
    Runtime.ReleaseMessageWaiter();
    EXPECT_TRUE(runner.waiting) << "mode 0 does not wait for the window";
    Runtime.SetMessageWaiter(1, runner.Handle());
    Runtime.ReleaseMessageWaiter();
    EXPECT_FALSE(runner.waiting);

    Runtime.SetChoiceWaiter(3, runner.Handle());
    Runtime.ReportChoice(2);
    EXPECT_EQ(runner.choiceIndent, 3);
    EXPECT_EQ(runner.choiceIndex, 2);

    {
        FakeRunner parallel;
        Runtime.SetMessageWaiter(1, parallel.Handle());
        Runtime.SetChoiceWaiter(1, parallel.Handle());
    }
    Runtime.ReleaseMessageWaiter();  // the removed runner is not written
    Runtime.ReportChoice(0);
    EXPECT_FALSE(Runtime.messageWaiter);
    EXPECT_FALSE(Runtime.choiceWaiter);
}

TEST_F(RunState, FrameUpdateCountsTheTransitionDown) {
    Game_Runtime state;
    // Frame step 2: a 20-frame transition lasts 10 game frames.
    int frames = 0;
    while (state.drawnRemaining >= 0 || frames == 0) {
        state.FrameUpdate(2);
        ++frames;
    }
    EXPECT_EQ(frames, 10);
    for (int i = 0; i < 20; ++i) state.FrameUpdate(3);
    EXPECT_EQ(state.transitionCounter, -10);
    EXPECT_EQ(state.drawnRemaining, -10);
}

TEST_F(RunState, SoundSlotCountsComeFromTheSystemDatabase) {
    const Game_Database saved = SystemDatabase;
    SystemDatabase = Game_Database();
    SystemDatabase.SetTypeCount(4);
    SystemDatabase.SetDataCount(1, 30);
    SystemDatabase.SetDataCount(2, 10);
    SystemDatabase.SetDataCount(3, 115);
    Runtime.namedSlotCursors = {4, 5, 6};
    Runtime.InitSoundSlotCounts();
    EXPECT_EQ(Runtime.soundEntriesPerKind, (std::array<int32_t, 3>{20, 0, 105}));
    EXPECT_EQ(Runtime.namedSlotCursors, (std::array<int32_t, 3>{0, 0, 0}));
    SystemDatabase = saved;
}

}  // namespace
