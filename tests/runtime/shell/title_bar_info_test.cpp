// The window title while the game runs: the bar of the longest update, the test-play
// information title, the plain information title that is set only when it changed, and
// the frame-rate sampler's play time.
#include "runtime/shell/title_bar_info.h"

#include <gtest/gtest.h>

#include <string>

#include "mxlib/core/clock.h"
#include "mxlib/core/window_state.h"
#include "mxlib/core/window_text.h"
#include "mxlib/file/code_page.h"
#include "runtime/data/basic_info.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/frame_loop.h"
#include "runtime/shell/shell_test_fixture.h"
#include "support/largest_allocation.h"

namespace {

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

TEST(LongestUpdateTextTest, DrawsAMarkPerMillisecondUpToTwentyOne) {
    struct Case {
        int64_t us;
        const char* number;
        size_t bars, squares, stars;
    } cases[] = {
        {0, "0.0ms", 0, 0, 0},         {999, "0.9ms", 0, 0, 0},
        {9999, "9.9ms", 9, 0, 0},      {12000, "12.0ms", 10, 0, 0},  // 12 is not below 12
        {13050, "13.0ms", 10, 1, 0},   {40000, "40.0ms", 10, 5, 2},  // 17 marks
        {200000, "200.0ms", 10, 5, 6},                               // stops at 21
    };
    for (const Case& c : cases) {
        const std::string text = LongestUpdateText(c.us);
        SCOPED_TRACE(text);
        EXPECT_EQ(text.rfind(c.number, 0), 0u);
        EXPECT_EQ(Count(text, "|"), c.bars);
        EXPECT_EQ(Count(text, GetMessageText(u"■")), c.squares);
        EXPECT_EQ(Count(text, GetMessageText(u"★")), c.stars);
    }
}

class TitleBarInfoTest : public ShellTestSupport::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        savedCodePage_ = MxLib::DefaultNarrowCodePage();
        MxLib::NarrowCodePageSet(MxLib::CP_UTF8);
        savedTitle_ = TitleBarState;
        savedSampler_ = FrameRateSamplerState;
        savedRates_ = UpdateRateSampler;
        savedBasic_ = BasicInfo;
        TitleBarState = Game_TitleBarState();
        // The next refresh is the fifth, so the information is built.
        TitleBarState.drawCounter = 4;
        TitleBarState.drawStarted = true;
        TitleBarState.drawStartMs = MxLib::ClockMs();
    }
    void TearDown() override {
        TestPlayFlag = 0;
        TitleBarState = savedTitle_;
        FrameRateSamplerState = savedSampler_;
        UpdateRateSampler = savedRates_;
        BasicInfo = savedBasic_;
        SystemState = Game_SystemState();
        MxLib::WindowTitleSet("");
        MxLib::NarrowCodePageSet(savedCodePage_);
        ShellTest::TearDown();
    }
    static std::string Title() { return MxLib::WindowTextToUtf8(MxLib::WindowStateGet().title); }

    int savedCodePage_ = 0;
    Game_TitleBarState savedTitle_;
    Game_FrameRateSampler savedSampler_;
    Game_UpdateRateSampler savedRates_;
    Game_BasicInfo savedBasic_;
};

TEST_F(TitleBarInfoTest, TheTestPlayTitleShowsDurationsExecutedLinesAndTheBar) {
    TestPlayFlag = 1;
    struct Case {
        int32_t lines;
        const char* shown;
    } cases[] = {{2345, "[(2.3k)Ev"}, {99, "[(0.0k)Ev"}, {0, "[(0.0k)Ev"}};
    for (const Case& c : cases) {
        TitleBarState.drawCounter = 4;
        TitleBarState.executedLineRing.fill(0);
        Runtime.titleInfoCountdown = 1;
        Runtime.executedLines = c.lines;
        Runtime.frameStampsUs = {1000, 40000, 3000, 0, 0};
        Runtime.drawTimesUs[0] = 2750;
        SystemState.drawQualityMode = 1;
        UpdateTitleBarInfo();
        const std::string title = Title();
        SCOPED_TRACE(title);
        EXPECT_EQ(title.rfind("FPS[", 0), 0u);
        EXPECT_NE(title.find("=2.7ms<Skipx2>"), std::string::npos);
        EXPECT_NE(title.find(c.shown), std::string::npos);
        EXPECT_NE(title.find("=40.0ms||||||||||"), std::string::npos);
        EXPECT_EQ(Runtime.titleInfoCountdown, 1);
    }
    // Between the fifth refreshes the title stays.
    MxLib::WindowTitleSet("kept");
    UpdateTitleBarInfo();
    EXPECT_EQ(Title(), "kept");
}

TEST_F(TitleBarInfoTest, ThePlainInformationTitleIsSetOnlyWhenSomethingChanged) {
    BasicInfo.byteSettings.assign(40, 0);
    BasicInfo.byteSettings[23] = 1;
    Runtime.titleInfoCountdown = 1;
    TitleBarState.lastState = 0;
    UpdateTitleBarInfo();
    const std::string first = Title();
    EXPECT_NE(first.find(GetMessageText(u"(F5で変更)")), std::string::npos) << first;
    EXPECT_NE(first.find(GetMessageText(u"高スペック用/なめらか")), std::string::npos) << first;
    MxLib::WindowTitleSet("kept");
    UpdateTitleBarInfo();
    EXPECT_EQ(Title(), "kept");
    SystemState.drawQualityMode = 2;
    UpdateTitleBarInfo();
    EXPECT_NE(Title().find(GetMessageText(u"低スペック用/ガクガク")), std::string::npos) << Title();
}

TEST_F(TitleBarInfoTest, ThePlainTitleOrTheOverrideIsRebuiltOnRequest) {
    Runtime.titleInfoCountdown = -10;
    SystemState.windowTitle = "Override";
    UpdateTitleBarInfo();
    EXPECT_EQ(Title(), "Override");
    EXPECT_EQ(Runtime.titleInfoCountdown, 0);
    MxLib::WindowTitleSet("kept");
    UpdateTitleBarInfo();
    EXPECT_EQ(Title(), "kept") << "state 0 after 0 leaves the title";
}

// The state at the last refresh lives for the process: information shown before a return to
// the title and turned off (F8) in the next game's first frame gives the plain title back.
TEST_F(TitleBarInfoTest, TheLastStateOutlivesAReturnToTheTitle) {
    BasicInfo.byteSettings.assign(40, 0);
    TestPlayFlag = 1;
    Runtime.titleInfoCountdown = 1;
    UpdateTitleBarInfo();
    EXPECT_EQ(Title().rfind("FPS[", 0), 0u) << Title();
    ASSERT_TRUE(ReplaceGameObject(GameObjectKind::Runtime));
    Runtime.titleInfoCountdown = 0;  // F8
    SystemState.windowTitle = "Game";
    UpdateTitleBarInfo();
    EXPECT_EQ(Title(), "Game");
    MxLib::WindowTitleSet("kept");
    UpdateTitleBarInfo();
    EXPECT_EQ(Title(), "kept");
}

// Only the test-play information title has a buffer of its own: a long Japanese game title
// or override (three bytes a character) reaches the window whole.
TEST_F(TitleBarInfoTest, LongTitlesReachTheWindowWhole) {
    std::string longTitle;
    for (int i = 0; i < 120; ++i) longTitle += "冒険";
    const struct {
        const char* name;
        std::string gameTitle;
        std::string override;
        std::string expected;
    } rows[] = {
        {"the game's title", longTitle, "", longTitle + "T"},
        {"the override", "", longTitle, longTitle},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BasicInfo.stringSettings.assign(13, "");
        BasicInfo.stringSettings[0] = row.gameTitle;
        BasicInfo.stringSettings[12] = "<TITLE>T";
        SystemState.windowTitle = row.override;
        Runtime.titleInfoCountdown = -10;
        UpdateTitleBarInfo();
        EXPECT_EQ(Title(), row.expected);
    }
}

// The override is the game's own text, as long as the game made it: the rebuild takes no
// copy of it.
TEST_F(TitleBarInfoTest, ALongOverrideIsNotCopiedAtTheRebuild) {
    if (!TestSupport::LargestAllocationWatch::Sees()) GTEST_SKIP() << "allocations are not seen in this build";
    SystemState.windowTitle.assign(4 << 20, 'T');
    Runtime.titleInfoCountdown = -10;
    TestSupport::LargestAllocationWatch watch;
    UpdateTitleBarInfo();
    EXPECT_LT(watch.Largest(), size_t(64 << 10));
    EXPECT_EQ(Runtime.titleInfoCountdown, 0);
}

TEST_F(TitleBarInfoTest, TheSamplerMovesThePlayTimeOnByWholeSeconds) {
    FrameRateSamplerState = Game_FrameRateSampler();
    SystemState.playTimeSeconds = 10;
    FrameRateSampler(true, 5000);
    EXPECT_EQ(SystemState.playTimeSeconds, 10);
    FrameRateSampler(true, 5999);
    EXPECT_EQ(SystemState.playTimeSeconds, 10);
    EXPECT_EQ(SystemState.playTimeMs, 999);
    FrameRateSampler(false, 8250);
    EXPECT_EQ(SystemState.playTimeSeconds, 13);
    EXPECT_EQ(SystemState.playTimeMs, 250);
    EXPECT_EQ(Runtime.playTimeBaseMs, 8000);
    EXPECT_EQ(SystemState.measuredFps, UpdateRateSampler.rate);

    // A game may write the play time: the seconds wrap as 32-bit integers do.
    SystemState.playTimeSeconds = INT32_MAX - 1;
    FrameRateSampler(false, 11500);
    EXPECT_EQ(SystemState.playTimeSeconds, INT32_MIN + 1);
    EXPECT_EQ(SystemState.playTimeMs, 500);
}

}  // namespace
