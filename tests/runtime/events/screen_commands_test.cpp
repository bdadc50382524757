/*
 * Tests the screen event commands by running single lines through a command runner: 151 starts a
 * tone or a flash, 160 prepares a transition, 161 captures the screen and 162 starts the prepared
 * transition. ScreenCommandTest installs the commands, clears the system state and shrinks the
 * screen to 8x6, and restores both afterwards. Each test builds lines with Ln and V, runs them
 * with RunLine and reads the resulting fields of SystemState, systemState and run.
 * ScreenCaptureTest adds a software screen and an old-screen buffer of the same 8x6 size, so
 * captures can be checked pixel by pixel.
 */
#include "runtime/events/screen_commands.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/draw_screen_access.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_load.h"
#include "runtime/events/event_commands_fixture.h"
#include "runtime/presentation/graphic_test_support.h"
#include "runtime/presentation/system_state.h"
#include "support/game_folder_names.h"

namespace {

using EventCommandSupport::Ln;
using EventCommandSupport::V;

class ScreenCommandTest : public EventCommandSupport::EventCommandTest {
protected:
    void SetUp() override {
        EventCommandTest::SetUp();
        InstallScreenCommands();
        SystemState = Game_SystemState();
        keptSize = {ScreenWidth, ScreenHeight};
        // The 8x6 size matches the software screen and the old-screen buffer that
        // ScreenCaptureTest creates.
        ScreenWidth = 8;
        ScreenHeight = 6;
    }
    void TearDown() override {
        // Restores the system state and the screen size before the base TearDown, so later tests
        // see the globals as they were.
        SystemState = Game_SystemState();
        ScreenWidth = keptSize[0];
        ScreenHeight = keptSize[1];
        EventCommandTest::TearDown();
    }
    // Runs one line for one frame; true when the runner went past it.
    bool RunLine(Game_EventCommand line) {
        // A fresh runner each call keeps a line still waiting from an earlier call from carrying
        // over into this one.
        runner = Game_CommandRunner();
        Begin(runner, {std::move(line)});
        Frame(runner);
        // A line that waits, such as a capture while a window is open, leaves the runner running,
        // so this returns false.
        return !runner.IsRunning();
    }
    Game_CommandRunner runner;
    // The screen size held before SetUp replaced it.
    std::array<int32_t, 2> keptSize{};
};

// Each expected value is (percent − 100) × 255 / 100 truncated toward zero: 50 gives −127.5 →
// −127, 1 gives −252.45 → −252. For INT32_MAX the exact result 5476083044 wraps to 1181115748 in
// 32 bits.
TEST(ScreenColorPercentTest, PercentagesBecomeSignedChannelValues) {
    const std::array<int32_t, 2> cases[] = {{0, -255}, {50, -127}, {100, 0},     {150, 127},
                                            {200, 255}, {1, -252},  {-100, -510}, {INT32_MAX, 1181115748}};
    for (const auto& c : cases) EXPECT_EQ(ScreenColorPercentToTone(c[0]), c[1]) << c[0];
}

TEST_F(ScreenCommandTest, ScreenColorStartsAToneOrAFlash) {
    SetVar(1, 150);
    struct Case {
        const char* name;
        Game_EventCommand line;
        std::array<int16_t, 3> tone;  // target; ignored for a flash
        std::array<int16_t, 3> flash;
        // Each case starts from a fresh Game_SystemState, so the kind not started keeps a total of
        // −1. The started total is the frame count plus one, for example 10 → 11.
        int16_t toneFrames, flashFrames;
    } cases[] = {
        {"bytes of int 1", Ln({151, 0x00C86400, 10}), {-255, 0, 255}, {0, 0, 0}, 11, -1},
        {"neutral", Ln({151, 0x00646464, 0}), {0, 0, 0}, {0, 0, 0}, 1, -1},
        {"three values", Ln({151, 0, 4, 50, V(1), 200}), {-127, 127, 255}, {0, 0, 0}, 5, -1},
        {"flash bytes", Ln({151, 0x01000032, 30}), {0, 0, 0}, {128, 0, 0}, -1, 31},
        {"flash values", Ln({151, 0x01000000, V(1), 100, 0, 200}), {0, 0, 0}, {255, 0, 510}, -1, 151},
    };
    for (const Case& c : cases) {
        SystemState = Game_SystemState();
        EXPECT_TRUE(RunLine(c.line)) << c.name;
        EXPECT_EQ(SystemState.toneTarget, c.tone) << c.name;
        EXPECT_EQ(SystemState.toneTotal, c.toneFrames) << c.name;
        EXPECT_EQ(SystemState.flashColor, c.flash) << c.name;
        EXPECT_EQ(SystemState.flashTotal, c.flashFrames) << c.name;
    }
}

TEST_F(ScreenCommandTest, TransitionSetUpRecordsTheSettingAndPreparesAFade) {
    SetVar(2, 45);
    struct Case {
        const char* name;
        Game_EventCommand line;
        int32_t image, frames;
        uint8_t waits;
    } cases[] = {
        {"plain fade", Ln({160, -1, 30}), -1, 30, 0},
        {"waiting", Ln({160, -1, 0x10000 | 12}), -1, 12, 1},
        {"frames from a value", Ln({160, -1, 0x10000 | 12, V(2)}), -1, 45, 1},
        {"low 16 bits unsigned", Ln({160, -1, 0xFFFF}), -1, 65535, 0},
    };
    for (const Case& c : cases) {
        run = Game_Runtime();
        run.runState = 1;
        EXPECT_TRUE(RunLine(c.line)) << c.name;
        EXPECT_EQ(systemState.transitionImage, c.image) << c.name;
        EXPECT_EQ(systemState.transitionValue, c.frames) << c.name;
        EXPECT_EQ(systemState.transitionMode, c.waits) << c.name;
        EXPECT_EQ(run.preparedLength, c.frames) << c.name;
        EXPECT_EQ(run.transitionWaits, c.waits) << c.name;
        EXPECT_EQ(run.plainFade, 1) << c.name;
        EXPECT_TRUE(run.transitionImagePath.empty()) << c.name;
    }
}

TEST_F(ScreenCommandTest, ATransitionImageOutsideTheGameFolderGivesAPlainFade) {
    // Entry 0 names a file outside the game folder and entry 1 a missing file. Both fall back to a
    // plain fade that keeps the given length.
    system.types[11] = EventTestSupport::MakeDbType(0, 1, 2);
    system.types[11].data[0].strings = {"../outside.png"};
    system.types[11].data[1].strings = {"missing.png"};
    for (int image : {0, 1}) {
        run = Game_Runtime();
        run.runState = 1;
        run.plainFade = 0;
        EXPECT_TRUE(RunLine(Ln({160, image, 25})));
        EXPECT_EQ(run.plainFade, 1) << image;
        EXPECT_EQ(run.preparedImage, 0) << image;
        EXPECT_EQ(run.preparedLength, 25) << image;
    }
    // -2 loads the named image again and keeps the length.
    EXPECT_TRUE(RunLine(Ln({160, -2, 70})));
    EXPECT_EQ(run.preparedLength, 25);
    EXPECT_EQ(run.transitionImagePath, "Data/missing.png");
    run = Game_Runtime();
    run.runState = 1;
    EXPECT_TRUE(RunLine(Ln({160, -2, 70})));
    // 20 is the length held by a fresh Game_Runtime, because no image was named beforehand.
    EXPECT_EQ(run.preparedLength, 20) << "nothing named before: nothing changes";
}

TEST_F(ScreenCommandTest, CaptureAndStartWaitForWindowsAndRunningTransitions) {
    run.windowOpen = 1;
    // The capture does not finish while a window is open, and drawing stays unheld until it does.
    EXPECT_FALSE(RunLine(Ln({161}))) << "a capture waits while a window is open";
    EXPECT_EQ(run.drawingHeld, 0);
    Frame(runner);
    EXPECT_TRUE(runner.IsRunning());
    run.windowOpen = 0;
    Frame(runner);
    EXPECT_FALSE(runner.IsRunning()) << "then runs on a later frame";
    EXPECT_EQ(run.drawingHeld, 1);

    run.preparedLength = 30;
    run.plainFade = 1;
    run.preparedImage = 0;
    // The start copies the prepared length, mode and image into the running fields and releases
    // the held drawing.
    EXPECT_TRUE(RunLine(Ln({162})));
    EXPECT_EQ(run.drawingHeld, 0);
    EXPECT_EQ(run.transitionRunning, 1);
    EXPECT_EQ(run.transitionCounter, 30);
    EXPECT_EQ(run.drawnRemaining, 30);
    EXPECT_EQ(run.runningTransitionLength, 30);
    EXPECT_EQ(run.runningTransitionMode, 1);
    EXPECT_EQ(run.runningTransitionImage, 0);

    // While transitionRunning is set, both a start and a capture keep waiting.
    EXPECT_FALSE(RunLine(Ln({162}))) << "a start waits while a transition runs";
    EXPECT_FALSE(RunLine(Ln({161})));
}

// The captures on a software screen: the old-screen buffer receives the screen.
class ScreenCaptureTest : public ScreenCommandTest {
protected:
    void SetUp() override {
        ScreenCommandTest::SetUp();
        GraphicTestSupport::StartSoftScreen(8, 6);
        run.oldScreenBuffer = MxLib::ScreenGraphCreate(8, 6, 0);
        // A value of −1 means the buffer could not be created.
        ASSERT_NE(run.oldScreenBuffer, -1);
    }
    void TearDown() override {
        GraphicTestSupport::StopSoftScreen();
        ScreenCommandTest::TearDown();
    }
    static void Fill(int r, int g, int b) {
        MxLib::DrawScreenSet(MxLib::kScreenBack);
        MxLib::BlendModeSet(0, 255);
        MxLib::FillBoxDraw(0, 0, 8, 6, MxLib::ScreenColorFromRgb(r, g, b));
    }
    // Reads the bottom-right pixel of the old-screen buffer as 24-bit RGB, then sets the back
    // screen as the draw target again so later fills land there.
    uint32_t BufferPixel() {
        MxLib::DrawScreenSet(run.oldScreenBuffer);
        const uint32_t pixel = uint32_t(MxLib::DrawScreenPixelGet(7, 5)) & 0xFFFFFF;
        MxLib::DrawScreenSet(MxLib::kScreenBack);
        return pixel;
    }
};

TEST_F(ScreenCaptureTest, AStartWithoutACaptureCapturesTheScreenItself) {
    Fill(10, 20, 30);
    EXPECT_TRUE(RunLine(Ln({161})));
    Fill(200, 100, 50);
    EXPECT_TRUE(RunLine(Ln({162})));
    // 0x0A141E is 10, 20, 30: the capture from 161 survives the later fill of 200, 100, 50.
    EXPECT_EQ(BufferPixel(), 0x0A141Eu) << "the held capture is kept";
    // Clearing the running flag lets a second start proceed. With no capture held, it copies the
    // current 1, 2, 3 screen.
    run.transitionRunning = 0;
    Fill(1, 2, 3);
    EXPECT_TRUE(RunLine(Ln({162})));
    EXPECT_EQ(BufferPixel(), 0x010203u);
}

// A transition image loads whatever characters its name holds while it stays in the data
// folder; one that leaves it or names a device gives a plain fade, even where such a file
// stands.
TEST_F(ScreenCaptureTest, EveryTransitionImageInsideTheFolderLoadsAndNoOtherDoes) {
    const auto names = TestSupport::GameFolderNames(".png");
    // Each name from the shared table is written as an 8x6 PNG under Data/, whether the path lands
    // inside the folder or not.
    TestSupport::PutGameFolderNames(names, "Data/", [](const std::string& path) {
        GraphicTestSupport::WritePng(path, 8, 6, [](int x, int) { return 0xFF000000u | uint32_t(x * 30); });
    });
    system.types[11] = EventTestSupport::MakeDbType(0, 1, 1);
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        system.types[11].data[0].strings = {n.name};
        EXPECT_TRUE(RunLine(Ln({160, 0, 40})));
        EXPECT_EQ(run.plainFade, n.inside ? 0 : 1);
        EXPECT_EQ(run.preparedImage > 0, n.inside);
    }
}

TEST_F(ScreenCaptureTest, ATransitionImageIsLoadedAsABlendGraphAndReplacedByTheNext) {
    GraphicTestSupport::WritePng("Data/wipe.png", 8, 6, [](int x, int) { return 0xFF000000u | uint32_t(x * 30); });
    system.types[11] = EventTestSupport::MakeDbType(0, 1, 2);
    system.types[11].data[0].strings = {"wipe.png"};
    // Image 0 loads wipe.png; the 0x10000 bit makes the later start wait, with 40 frames.
    EXPECT_TRUE(RunLine(Ln({160, 0, 0x10000 | 40})));
    EXPECT_EQ(run.plainFade, 0);
    EXPECT_GT(run.preparedImage, 0);
    EXPECT_EQ(run.transitionWaits, 1);
    EXPECT_EQ(run.transitionImagePath, "Data/wipe.png");
    const int live = GraphicTestSupport::LiveGraphCount();
    // Reloading the same file keeps the length at 40. The unchanged live graph count shows that
    // the earlier graph was freed.
    EXPECT_TRUE(RunLine(Ln({160, -2, 5})));
    EXPECT_GT(run.preparedImage, 0) << "the same file again";
    EXPECT_EQ(run.preparedLength, 40);
    EXPECT_EQ(GraphicTestSupport::LiveGraphCount(), live) << "the earlier image is deleted";
    EXPECT_FALSE(RunLine(Ln({162}))) << "the event waits for this transition";
    EXPECT_EQ(run.transitionRunning, 1);
    EXPECT_EQ(run.runningTransitionMode, 0);
    EXPECT_EQ(run.runningTransitionImage, run.preparedImage);
    const int running = run.runningTransitionImage;
    run.transitionRunning = 0;
    // A plain fade replaces the prepared image but leaves the running image alive until the next
    // start frees it.
    EXPECT_TRUE(RunLine(Ln({160, -1, 10})));
    EXPECT_EQ(run.plainFade, 1);
    EXPECT_EQ(GraphicTestSupport::LiveGraphCount(), live) << "the running image is kept";
    EXPECT_TRUE(RunLine(Ln({162})));
    EXPECT_EQ(run.runningTransitionMode, 1);
    EXPECT_EQ(GraphicTestSupport::LiveGraphCount(), live - 1) << "the old running image is deleted at the start";
    EXPECT_NE(run.runningTransitionImage, running);
}

}  // namespace
