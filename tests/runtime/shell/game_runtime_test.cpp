/*
 * Exercises Game_Runtime, the run state shared through the global Runtime. The tests cover its
 * constructed defaults and the old text mode taken from the basic data's version word. They also
 * cover message and choice waiters held by handle, FrameUpdate counting a transition down by the
 * frame step, and sound slot counts taken from the system database. A second fixture draws a
 * running transition on a 16 x 8 software screen, and DrawTransition reads the counts FrameUpdate
 * leaves. Each test puts back the globals it changes.
 */
#include "runtime/shell/game_runtime.h"

#include <gtest/gtest.h>

#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graph_transfer.h"
#include "runtime/data/basic_info.h"
#include "runtime/data/database_startup.h"
#include "runtime/presentation/graphic_test_support.h"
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
        {"view row shift", fresh.tileDrawCache[Game_Runtime::kViewRowShift], -99999},
        {"old text mode", fresh.oldTextMode[0], 0},
    };
    // Each field of a freshly constructed Game_Runtime is compared with its starting value; the
    // names only label failures.
    for (const auto& c : cases) EXPECT_EQ(c.value, c.initial) << c.name;
    EXPECT_FALSE(fresh.messageWaiter);
    EXPECT_FALSE(fresh.runnerBeingExecuted);
}

TEST_F(RunState, OldDataTakesTheOldTextModeAndReplacementStartsOver) {
    const Game_BasicInfo saved = BasicInfo;
    // Twenty-two words make index 15 exist. That word is the data version: 202 gives old text mode
    // {1, -1} and 203 gives {0, 0}.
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
    // Assigning a newly constructed Game_Runtime is how the run state starts over; texts and
    // counters go back to their defaults.
    Runtime = Game_Runtime();
    EXPECT_EQ(Runtime.runState, 0);
    EXPECT_EQ(Runtime.executedLines, 0);
    EXPECT_EQ(Runtime.texts[9], "");
}

TEST_F(RunState, WaitersAreReleasedAndForgottenWhenGone) {
    FakeRunner runner;
    Runtime.SetMessageWaiter(0, runner.Handle());
    Runtime.ReleaseMessageWaiter();
    // Releasing a waiter set with mode 0 leaves the runner waiting; mode 1 clears its wait.
    EXPECT_TRUE(runner.waiting) << "mode 0 does not wait for the window";
    Runtime.SetMessageWaiter(1, runner.Handle());
    Runtime.ReleaseMessageWaiter();
    EXPECT_FALSE(runner.waiting);

    Runtime.SetChoiceWaiter(3, runner.Handle());
    Runtime.ReportChoice(2);
    EXPECT_EQ(runner.choiceIndent, 3);
    EXPECT_EQ(runner.choiceIndex, 2);

    {
        // This runner is destroyed at the end of the block while Runtime still holds its handles.
        // Releasing and reporting afterwards must find the runner gone, write nothing, and drop
        // both waiters.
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
    // drawnRemaining starts at -1, so the frame count forces the first update. From 20 with step
    // 2, the tenth update leaves the counter at 0 and the drawn count at -2, one step further
    // behind, which ends the loop.
    while (state.drawnRemaining >= 0 || frames == 0) {
        state.FrameUpdate(2);
        ++frames;
    }
    EXPECT_EQ(frames, 10);
    for (int i = 0; i < 20; ++i) state.FrameUpdate(3);
    // Both counts stop at -10 however many more frames pass.
    EXPECT_EQ(state.transitionCounter, -10);
    EXPECT_EQ(state.drawnRemaining, -10);

    // A game may give any length: the counts wrap as 32-bit integers do.
    const struct {
        // Each case gives the counter before, the step, the counter after and the drawn count.
        // Wrapping past INT32_MIN gives INT32_MAX, and -9 with step 2 stops at -10 instead of
        // reaching -11.
        int32_t counter, step, after, drawn;
    } cases[] = {
        {INT32_MIN, 1, INT32_MAX, INT32_MAX - 1},
        {INT32_MIN + 1, 2, INT32_MAX, INT32_MAX - 2},
        {INT32_MAX, 1, INT32_MAX - 1, INT32_MAX - 2},
        {-9, 2, -10, -10},
    };
    for (const auto& c : cases) {
        state.transitionCounter = c.counter;
        state.FrameUpdate(c.step);
        EXPECT_EQ(state.transitionCounter, c.after) << c.counter;
        EXPECT_EQ(state.drawnRemaining, c.drawn) << c.counter;
    }
}

TEST_F(RunState, SoundSlotCountsComeFromTheSystemDatabase) {
    const Game_Database saved = SystemDatabase;
    SystemDatabase = Game_Database();
    // Types 1 to 3 give the three sound kinds. Their data counts 30, 10 and 115 become 20, 0 and
    // 105: ten fewer each, never below zero.
    SystemDatabase.SetTypeCount(4);
    SystemDatabase.SetDataCount(1, 30);
    SystemDatabase.SetDataCount(2, 10);
    SystemDatabase.SetDataCount(3, 115);
    Runtime.namedSlotCursors = {4, 5, 6};
    Runtime.InitSoundSlotCounts();
    EXPECT_EQ(Runtime.soundEntriesPerKind, (std::array<int32_t, 3>{20, 0, 105}));
    // Counting the slots again also puts the named slot cursors back to zero.
    EXPECT_EQ(Runtime.namedSlotCursors, (std::array<int32_t, 3>{0, 0, 0}));
    SystemDatabase = saved;
}

}  // namespace

namespace {

// A running transition drawn onto a 16 x 8 software screen: the old screen buffer is white,
// the screen is cleared to black before each draw.
class RunStateTransition : public ShellTestSupport::ShellTest {
protected:
    // The old screen buffer is captured while the screen is white, then the screen is cleared to
    // black. A mode 1 transition of length 20 starts with both counts full.
    void SetUp() override {
        ShellTest::SetUp();
        savedW_ = ScreenWidth;
        savedH_ = ScreenHeight;
        ScreenWidth = 16;
        ScreenHeight = 8;
        GraphicTestSupport::StartSoftScreen(16, 8);
        oldScreen_ = MxLib::GraphCreateBlank(16, 8, 0);
        ASSERT_GE(oldScreen_, 0);
        Fill(255);
        ASSERT_EQ(MxLib::DrawScreenToGraphCopy(0, 0, 16, 8, oldScreen_), 0);
        Fill(0);
        Runtime.oldScreenBuffer = oldScreen_;
        Runtime.transitionRunning = 1;
        Runtime.runningTransitionMode = 1;
        Runtime.runningTransitionLength = 20;
        Runtime.transitionCounter = Runtime.drawnRemaining = 20;
    }
    void TearDown() override {
        Runtime = Game_Runtime();
        GraphicTestSupport::StopSoftScreen();
        ScreenWidth = savedW_;
        ScreenHeight = savedH_;
        ShellTest::TearDown();
    }
    static void Fill(int grey) {
        MxLib::BlendModeSet(0, 255);
        MxLib::FillBoxDraw(0, 0, 16, 8, MxLib::ScreenColorFromRgb(grey, grey, grey));
    }
    // Reads one pixel inside the 16 x 8 screen; the tests compare its low byte or its whole
    // colour.
    static uint32_t Pixel() { return GraphicTestSupport::ImagePixel(GraphicTestSupport::SoftScreen(), 5, 5); }

    int32_t savedW_ = 0, savedH_ = 0;
    int32_t oldScreen_ = -1;
};

TEST_F(RunStateTransition, TheOldScreenFadesOutByTheDrawnRemaining) {
    const struct {
        int32_t remaining;
        uint32_t grey;
    } cases[] = {{20, 255}, {10, 127}, {1, 12}, {0, 0}};
    for (const auto& c : cases) {
        Runtime.drawnRemaining = c.remaining;
        Fill(0);
        Runtime.DrawTransition();
        EXPECT_NEAR(double(Pixel() & 0xFF), double(c.grey), 1.0) << c.remaining;
        EXPECT_EQ(Runtime.transitionRunning, 1) << c.remaining;
    }
}

TEST_F(RunStateTransition, ARunOutTransitionEndsUnlessAPlaceMoveCapturesTheEmptiedScreen) {
    // Run out: ends, draws nothing.
    Runtime.drawnRemaining = -1;
    Runtime.DrawTransition();
    EXPECT_EQ(Runtime.transitionRunning, 0);
    EXPECT_EQ(Runtime.runningTransitionMode, -1);
    EXPECT_EQ(Pixel(), 0u);
    // Not running: nothing happens, even with a place move under way.
    Runtime.placeMoveUnderWay = 1;
    Fill(255);
    Runtime.DrawTransition();
    EXPECT_EQ(Runtime.placeMoveUnderWay, 1);
    EXPECT_EQ(Pixel(), 0xFFFFFFu);
    // A place move under way: the screen shown now (grey) becomes the old screen and the
    // transition runs again over its whole length.
    Runtime.transitionRunning = 1;
    Runtime.drawingHeld = 1;
    Fill(100);
    Runtime.DrawTransition();
    EXPECT_EQ(Runtime.transitionRunning, 1);
    EXPECT_EQ(Runtime.placeMoveUnderWay, 0);
    EXPECT_EQ(Runtime.drawingHeld, 0);
    EXPECT_EQ(Runtime.transitionCounter, 20);
    EXPECT_EQ(Runtime.drawnRemaining, 20);
    Fill(0);
    Runtime.DrawTransition();
    // 100 is 0x64, so the captured grey comes back unchanged at full strength.
    EXPECT_EQ(Pixel(), 0x646464u) << "the captured grey at full strength";
    // Length 0 draws nothing and ends.
    Runtime.runningTransitionLength = 0;
    Runtime.drawnRemaining = 0;
    Fill(0);
    Runtime.DrawTransition();
    EXPECT_EQ(Runtime.transitionRunning, 0);
    EXPECT_EQ(Pixel(), 0u);
}

// At 30 frames a second the frame step is 2, and updating then drawing each frame ends the
// 20-frame transition after 10 frames. The cap of 100 only stops a failing run from looping
// forever.
TEST_F(RunStateTransition, At30FramesASecondA20FrameTransitionLasts10Frames) {
    int frames = 0;
    while (Runtime.transitionRunning && frames < 100) {
        Runtime.FrameUpdate(2);
        Runtime.DrawTransition();
        ++frames;
    }
    EXPECT_EQ(frames, 10);
}

}  // namespace

namespace {

// CreateTransitionBuffers clears the reserved event to -1 and makes the old screen buffer and the
// captured screen at the screen's 16 x 8. It deletes the buffer that was there before, so calling
// it twice deletes the first call's buffer too.
TEST_F(RunStateTransition, TheBuffersAreMadeAgainAtTheScreensSize) {
    Runtime.reservedEvent = 4;
    Runtime.CreateTransitionBuffers();
    const int32_t first = Runtime.oldScreenBuffer;
    EXPECT_EQ(Runtime.reservedEvent, -1);
    for (const int32_t buffer : {Runtime.oldScreenBuffer, Runtime.capturedScreen}) {
        int w = 0, h = 0;
        ASSERT_EQ(MxLib::GraphSizeGet(buffer, &w, &h), 0);
        EXPECT_EQ(w, 16);
        EXPECT_EQ(h, 8);
    }
    EXPECT_EQ(MxLib::GraphHandleIsValid(oldScreen_), 0) << "the buffer before is deleted";
    Runtime.CreateTransitionBuffers();
    EXPECT_EQ(MxLib::GraphHandleIsValid(first), 0);
    EXPECT_NE(MxLib::GraphHandleIsValid(Runtime.oldScreenBuffer), 0);
}

}  // namespace
