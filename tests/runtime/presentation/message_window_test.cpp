// The message and choice windows driven frame by frame: a runner shows a message or a choice,
// the input of each frame is scripted into the input state, and what the runner gets back
// is read from its variables.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/events/event_commands_fixture.h"
#include "runtime/shell/input_state.h"

class WindowFrameTest : public EventCommandSupport::EventCommandTest {
protected:
    void SetUp() override {
        EventCommandTest::SetUp();
        keptInput = InputState;
        ResetInputState();
        ForgetInputPollMemoryForTesting();
        systemState.messageTextSetting = 0;
    }
    void TearDown() override {
        InputState = keptInput;
        EventCommandTest::TearDown();
    }
    // One frame's input: what was newly pressed, and the direction with key repeat.
    void Press(bool decide, bool cancel = false, int32_t dir = 0, bool left = false, bool right = false,
               bool click = false, bool rightClick = false) {
        InputState.decidePressed = decide;
        InputState.cancelPressed = cancel;
        InputState.dir4Repeat = dir;
        InputState.leftPressed = left;
        InputState.rightPressed = right;
        InputState.mouseLeftPressed = click;
        InputState.mouseRightPressed = rightClick;
    }
    // The frame update's order: the choice window, then the message window.
    void Updates(int n) {
        for (int i = 0; i < n; ++i) {
            choiceWindow->Update();
            messageWindow->Update();
        }
    }
    // A choice shown by a runner (cases 2.. set variable 0 to the case), its rows laid out as
    // the text renderer measures them, the window open with its rows typed.
    void ShowChoice(Game_CommandRunner& r, int32_t layout, std::vector<int32_t> heights) {
        std::vector<Game_EventCommand> lines{EventCommandSupport::Ln({102, layout}, 0, {"A", "B", "C"})};
        for (int32_t c : {2, 3, 4, 5, 7, 100, 101, 102}) {
            lines.push_back(EventCommandSupport::Ln({402, c}));
            lines.push_back(EventCommandSupport::Ln({121, EventCommandSupport::V(0), c}, 1));
        }
        lines.push_back(EventCommandSupport::Ln({499}));
        SetVar(0, 0);
        Begin(r, lines);
        Frame(r);
        ASSERT_FALSE(run.choiceText.empty());
        choiceWindow->open = 1;
        choiceWindow->placed = 1;
        choiceWindow->selectedRow = 0;
        auto& rr = choiceWindow->renderer;
        rr.lineHeights = heights;
        rr.lineTops.clear();
        rr.lineWidths.assign(heights.size(), 60);
        int32_t top = 0;
        for (int32_t h : heights) {
            rr.lineTops.push_back(top);
            top += h == 0 ? 20 : h;
        }
        choiceWindow->windowLeft = 100;
        choiceWindow->windowTop = 50;
        choiceWindow->windowWidth = 60;
        choiceWindow->windowHeight = top;
    }

    Game_InputState keptInput;
};

TEST_F(WindowFrameTest, AMessageOpensAfterItsDelayTypesAndWaitsForAKey) {
    // Games before version 315 take the open delay from sys 10 when the window opens.
    EventHost.Basic().wordSettings.resize(16);
    EventHost.Basic().wordSettings[15] = 300;
    systemState.messageTextSetting = 3;  // open delay in frames
    systemState.messageSpeed = 60;       // two bytes a frame at frame step 1
    Game_CommandRunner r;
    Begin(r, {EventCommandSupport::Ln({101}, 0, {"Hello"}), EventCommandSupport::Ln({121, EventCommandSupport::V(0), 1})});
    Frame(r);
    Press(false);
    Updates(1);
    EXPECT_EQ(messageWindow->open, 1);
    EXPECT_EQ(run.windowOpen, 1);
    EXPECT_EQ(messageWindow->openDelay, 3);
    EXPECT_EQ(messageWindow->placed, 1);
    // The default place: a fortieth of the width across, 9.5 fifteenths of the height down.
    EXPECT_EQ(messageWindow->renderer.baseX, float(ScreenWidth / 2 / 20));
    EXPECT_EQ(messageWindow->renderer.baseY, float(int32_t(ScreenHeight * 9.5 / 15)));
    Updates(3);
    EXPECT_EQ(messageWindow->openDelay, 0);
    EXPECT_EQ(messageWindow->renderer.shownUnits, 0.0) << "nothing types while the delay runs";
    Updates(1);
    Press(true);  // decide while typing does nothing
    Updates(1);
    EXPECT_FALSE(messageWindow->renderer.IsFinished());
    EXPECT_EQ(messageWindow->waitingMark, 0);
    EXPECT_EQ(messageWindow->open, 1);
    Press(false);
    Updates(1);
    EXPECT_TRUE(messageWindow->renderer.IsFinished());
    EXPECT_EQ(messageWindow->waitingMark, 1);
    EXPECT_EQ(run.messageWindowFlag, 1);
    EXPECT_EQ(run.messageSystemValue, 1);
    Press(false);
    Updates(2);
    Frame(r);
    EXPECT_EQ(Var(0), 0) << "the runner still waits";
    Press(false, true);  // cancel closes too
    Updates(1);
    EXPECT_EQ(messageWindow->open, 0);
    EXPECT_EQ(run.windowOpen, 0);
    EXPECT_TRUE(run.messageText.empty());
    Frame(r);
    EXPECT_EQ(Var(0), 1);
}

TEST_F(WindowFrameTest, ClicksCountOnlyWithMouseUseAndAPauseResumesWithoutClosing) {
    for (const int32_t mouseUse : {0, 1}) {
        systemState.mouseUse = mouseUse;
        Game_CommandRunner r;
        Begin(r, {EventCommandSupport::Ln({101}, 0, {"ab"})});
        Frame(r);
        Press(false);
        Updates(3);
        ASSERT_TRUE(messageWindow->renderer.IsFinished());
        Press(false, false, 0, false, false, true);
        Updates(1);
        EXPECT_EQ(messageWindow->open, mouseUse == 1 ? 0 : 1) << mouseUse;
        Press(true);
        Updates(1);
        EXPECT_EQ(messageWindow->open, 0);
        Press(false);
        Updates(1);
    }

    // A paused text shows the key-wait cursor; decide resumes it and the window stays.
    Game_CommandRunner r;
    Begin(r, {EventCommandSupport::Ln({101}, 0, {"paused"})});
    Frame(r);
    Press(false);
    Updates(1);
    messageWindow->renderer.paused = 1;
    Updates(1);
    EXPECT_EQ(messageWindow->waitingMark, 1);
    Press(true);
    Updates(1);
    EXPECT_EQ(messageWindow->renderer.paused, 0);
    EXPECT_EQ(messageWindow->open, 1);
    EXPECT_EQ(messageWindow->waitingMark, 1) << "the mark stays while the rest types";
    // A force-close request closes it and releases the runner.
    run.messageCloseFlag = 1;
    Press(false);
    Updates(1);
    EXPECT_EQ(messageWindow->open, 0);
    EXPECT_FALSE(r.messageWait);
}

TEST_F(WindowFrameTest, ACursorCycleShowsEachFrameForFiveUpdates) {
    messageWindow->cursorFrameCount = 4;
    messageWindow->cursorCounter = 0;
    std::vector<int32_t> frames;
    for (int i = 0; i < 21; ++i) {
        messageWindow->Update();
        frames.push_back(messageWindow->cursorCounter / 5);
    }
    const std::vector<int32_t> expected{0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 0, 0};
    EXPECT_EQ(frames, expected);
}

TEST_F(WindowFrameTest, AJoinedMessageWaitsForItsChoiceAndStoppingARunnerClosesBoth) {
    Game_CommandRunner r;
    Begin(r, {EventCommandSupport::Ln({101}, 0, {"Q"}), EventCommandSupport::Ln({102, 2 | (3 << 4)}, 0, {"Yes", "No"}), EventCommandSupport::Ln({402, 2}), EventCommandSupport::Ln({121, EventCommandSupport::V(0), 7}, 1),
              EventCommandSupport::Ln({499})});
    Frame(r);
    ASSERT_EQ(run.windowState, 1);
    Press(true);
    for (int i = 0; i < 4; ++i) messageWindow->Update();  // the choice is still up
    EXPECT_EQ(messageWindow->open, 1) << "a joined message never closes by a key";
    EXPECT_EQ(messageWindow->waitingMark, 0) << "and shows no cursor";
    EXPECT_EQ(run.messageWindowFlag, 1);
    // The choice closes with row 0: the message closes on the next update.
    choiceWindow->Choose(0);
    EXPECT_EQ(run.windowFlag, 1);
    Press(false);
    messageWindow->Update();
    EXPECT_EQ(messageWindow->open, 0);
    EXPECT_EQ(run.windowState, 0);
    EXPECT_EQ(run.windowFlag, 0);
    Finish(r);
    EXPECT_EQ(Var(0), 7);

    // A runner stopped while its message shows closes the windows and goes on.
    Game_CommandRunner stopped;
    Begin(stopped, {EventCommandSupport::Ln({101}, 0, {"long"})});
    Frame(stopped);
    messageWindow->Update();
    ASSERT_EQ(messageWindow->open, 1);
    systemState.CloseMessageWindows();
    EXPECT_EQ(messageWindow->open, 0);
    EXPECT_FALSE(stopped.messageWait);
    EXPECT_TRUE(run.messageText.empty());
}

TEST_F(WindowFrameTest, ChoiceKeysMoveOverEmptyRowsAndDecide) {
    Game_CommandRunner r;
    ShowChoice(r, 3 | (7 << 4), {20, 0, 20});  // cancel value 5
    Press(false, false, 2);
    choiceWindow->Update();
    EXPECT_EQ(choiceWindow->selectedRow, 2) << "down from row 0 skips the empty row";
    EXPECT_EQ(run.chosenIndex, 2);
    choiceWindow->selectedRow = 0;
    Press(false, false, 8);
    choiceWindow->Update();
    EXPECT_EQ(choiceWindow->selectedRow, 2) << "up from row 0 wraps to row 2";
    Press(false, false, 8);
    choiceWindow->Update();
    EXPECT_EQ(choiceWindow->selectedRow, 0);
    // Decide and cancel in one update: the waiter gets the decided row, the cancel value is
    // published.
    Press(true, true);
    choiceWindow->Update();
    EXPECT_EQ(choiceWindow->open, 0);
    EXPECT_EQ(run.chosenIndex, 5);
    EXPECT_TRUE(run.choiceText.empty());
    Finish(r);
    EXPECT_EQ(Var(0), 2);
}

TEST_F(WindowFrameTest, ChoiceCancelSideKeysAndForcedCloseReportTheirRows) {
    struct Case {
        const char* what;
        int32_t layout;
        bool cancel, left, right, forced;
        int32_t expected;
    };
    const Case cases[] = {
        {"cancel", 3 | (7 << 4), true, false, false, false, 7},  // cancel value 5
        {"cancel forbidden", 3 | (1 << 4), true, false, false, false, 0},
        {"left", 3 | (1 << 4) | (1 << 8), false, true, false, false, 100},
        {"right", 3 | (1 << 4) | (2 << 8), false, false, true, false, 101},
        {"left without its flag", 3 | (1 << 4), false, true, false, false, 0},
        {"forced with bit 2", 3 | (1 << 4) | (4 << 8), false, false, false, true, 102},
        {"forced without bit 2", 3 | (1 << 4), false, false, false, true, 3},
    };
    for (const Case& c : cases) {
        Game_CommandRunner r;
        ShowChoice(r, c.layout, {20, 20, 20});
        choiceWindow->selectedRow = 1;
        if (c.forced) run.choiceFlags[1] = 1;
        Press(false, c.cancel, 0, c.left, c.right);
        choiceWindow->Update();
        Press(false);
        Finish(r, 3);
        EXPECT_EQ(Var(0), c.expected) << c.what;
        if (choiceWindow->open) choiceWindow->Close();
    }
}

TEST_F(WindowFrameTest, TheMouseSelectsARowStrictlyInsideItsCursorBox) {
    EventHost.Basic().wordSettings.resize(16);
    EventHost.Basic().wordSettings[15] = 230;
    systemState.mouseUse = 1;
    systemState.choiceSpacingX = 14;
    systemState.choiceSpacingY = 14;
    Game_CommandRunner r;
    ShowChoice(r, 3 | (1 << 4), {20, 20, 20});
    // Row 1: x from 100 - 4 to 160 + 4, y from 50 - 3 + 20 + 14 to 50 + 3 + 20 + 20 + 14.
    int32_t x1, y1, x2, y2;
    ASSERT_TRUE(choiceWindow->CursorRect(1, x1, y1, x2, y2));
    EXPECT_EQ(std::vector<int32_t>({x1, y1, x2, y2}), std::vector<int32_t>({96, 81, 164, 107}));
    struct Hover {
        int32_t x, y, row;
    };
    for (const Hover h : {Hover{130, 90, 1}, Hover{96, 90, 0}, Hover{164, 90, 0}, Hover{163, 106, 1}}) {
        choiceWindow->selectedRow = 0;
        InputState.mouseX = h.x;
        InputState.mouseY = h.y;
        Press(false);
        choiceWindow->Update();
        EXPECT_EQ(choiceWindow->selectedRow, h.row) << h.x << "," << h.y;
    }
    // A left click decides the hovered row wherever it is.
    InputState.mouseX = 130;
    InputState.mouseY = 90;
    Press(false, false, 0, false, false, true);
    choiceWindow->Update();
    Finish(r, 3);
    EXPECT_EQ(Var(0), 3);
}

TEST_F(WindowFrameTest, AChoiceBlinksAndWaitsForItsJoinedMessage) {
    std::vector<int32_t> alphas;
    for (int i = 0; i < 25; ++i) {
        choiceWindow->Update();
        alphas.push_back(choiceWindow->blinkAlpha);
    }
    EXPECT_EQ(alphas.front(), 252);
    EXPECT_EQ(alphas[22], 186) << "phase 69";
    EXPECT_EQ(alphas[23], 187) << "phase 72";
    EXPECT_EQ(alphas[24], 190);

    // A joined choice publishes -1 and reads nothing until the message has finished.
    Game_CommandRunner r;
    ShowChoice(r, 3 | (1 << 4), {20, 20, 20});
    run.windowState = 1;
    run.messageWindowFlag = 0;
    Press(true);
    choiceWindow->Update();
    EXPECT_EQ(choiceWindow->open, 1);
    EXPECT_EQ(run.chosenIndex, -1);
    run.messageWindowFlag = 1;
    choiceWindow->Update();
    EXPECT_EQ(choiceWindow->open, 0);
    EXPECT_EQ(run.windowFlag, 1) << "the joined message may close now";
}

// The windows read their images (system database type 10: data 0 the key-wait cursor, 1 the
// choice frame, 2 the choice cursor; field 0 the file, field 1 the frame count) through the
// database reads: what the game lacks is reported by them, the error text that a read gives
// for a name is looked for as a file, and a missing entry's frame count is its field default.
TEST_F(WindowFrameTest, MissingWindowImagesAreReportedByTheDatabaseReads) {
    using EventTestSupport::kIdleLocation;
    using EventTestSupport::ShownError;
    const auto noFile = [](int columns, int rows) {
        return ShownError{"■ファイル Data/<<ERROR>> (分割 " + std::to_string(columns) + "," + std::to_string(rows) +
                              ")が見つかりません\n",
                          "ファイル読み込みエラー", ""};
    };
    const auto noData = [](int data) {
        return ShownError{"【システムDB】エラー：タイプ 10 に存在しないデータ番号 " + std::to_string(data) +
                              " を読みに行っています",
                          kIdleLocation, ""};
    };
    const ShownError noType{"【システムDB】エラー：存在しないタイプ番号 10 を読みに行っています", kIdleLocation, ""};
    struct Case {
        std::string name;
        int rows;          // entries of type 10; -1: the database has no type 10
        bool frameField;   // type 10 has its frame-count field
        int32_t cursorFrames;  // the choice cursor's frame count read
        std::vector<ShownError> shown;
    };
    const std::vector<Case> cases = {
        {"only the key-wait cursor", 1, true, 3,
         {noData(1), noData(2), noData(2), noFile(3, 3), noFile(3, 9)}},
        {"no window images", -1, true, 1,
         {noType, noType, noFile(1, 1), noType, noType, noType, noFile(3, 3), noFile(3, 3)}},
        {"no frame counts", 3, false, 1,
         {{"エラー：存在しない内容番号を読みに行っています", "【システムDB】タイプ 10 データ番号0 項目1(Max1種)",
           kIdleLocation},
          {"エラー：存在しない内容番号を読みに行っています", "【システムDB】タイプ 10 データ番号2 項目1(Max1種)",
           kIdleLocation}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Errors().clear();
        DatabaseErrorFlag = 0;
        system.types.resize(24);
        system.typeInfos.resize(24);
        system.types[10] = WindowImageType(std::max(c.rows, 0));
        if (!c.frameField) system.types[10] = EventTestSupport::MakeDbType(0, 1, c.rows);
        system.typeInfos[10].defaults = {0, 3};
        if (c.rows < 0) {
            system.types.resize(10);
            system.typeInfos.resize(10);
        }
        messageWindow->LoadCursorGraphic();
        choiceWindow->LoadGraphics();
        EXPECT_EQ(Errors().Read(), c.shown);
        EXPECT_EQ(DatabaseErrorFlag, 1);
        EXPECT_EQ(messageWindow->cursorReady, 0);
        EXPECT_EQ(messageWindow->cursorFrameCount, 1);
        EXPECT_EQ(choiceWindow->windowReady, 0);
        EXPECT_EQ(choiceWindow->cursorReady, 0);
        EXPECT_EQ(choiceWindow->cursorFrameCount, c.cursorFrames);
    }
}

// A damaged database may give any frame count: loading and cycling the cursors must not
// overflow (UBSan stops the test if they do), and the count read is kept as it is.
TEST_F(WindowFrameTest, HugeCursorFrameCountsLoadAndCycleWithoutOverflow) {
    for (Game_DbData& entry : system.types[10].data) entry.ints = {INT32_MAX};
    messageWindow->LoadCursorGraphic();
    choiceWindow->LoadGraphics();
    EXPECT_EQ(messageWindow->cursorFrameCount, INT32_MAX);
    EXPECT_EQ(choiceWindow->cursorFrameCount, INT32_MAX);
    messageWindow->cursorCounter = choiceWindow->cursorCounter = INT32_MAX - 1;
    Updates(1);
    EXPECT_EQ(messageWindow->cursorCounter, INT32_MAX);
    EXPECT_EQ(choiceWindow->cursorCounter, INT32_MAX);
}
