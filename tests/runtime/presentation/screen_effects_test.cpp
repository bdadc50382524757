/*
 * Tests the tone, flash, screen filter and snapshot effects kept in the global SystemState. A
 * recording layer replaces the screen layer's filter and soft-image functions with lambdas that
 * log one text line per call and hand out rising handles, so most tests compare those lines with
 * the calls expected. The fixture saves and restores the frame step and screen size and resets
 * SystemState on both sides of each test. The draw tests put the default layer back and read one
 * pixel of a real 8 by 6 software screen.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "runtime/presentation/graphic_test_support.h"
#include "runtime/presentation/picture.h"
#include "runtime/presentation/screen_layer.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/global_objects.h"
#include "support/container_growth_limited.h"

namespace {

// What the effects asked of the layer, one line per call.
std::vector<std::string> FxLayerCalls;
// Reset to 100 by each SetUp; a soft image and a graph made from one each take the next number, so
// the first snapshot uses 100 and 101.
int FxNextHandle = 100;

// Starts from a default-built layer, so any hook not set here keeps its default, then records the
// five functions the effects use.
void FxInstallRecordingLayer() {
    Game_ScreenLayer& l = ScreenLayer();
    l = Game_ScreenLayer();
    l.graphFilterApply = [](int graph, int kind, int p1, int p2, int p3, int p4) {
        FxLayerCalls.push_back("filter " + std::to_string(graph) + " " + std::to_string(kind) + " " +
                               std::to_string(p1) + " " + std::to_string(p2) + " " + std::to_string(p3) + " " +
                               std::to_string(p4));
        return 0;
    };
    l.softImageCreate = [](int w, int h) {
        FxLayerCalls.push_back("soft " + std::to_string(w) + "x" + std::to_string(h));
        return FxNextHandle++;
    };
    l.softImageDelete = [](int h) {
        FxLayerCalls.push_back("soft delete " + std::to_string(h));
        return 0;
    };
    l.softImageFromDrawScreen = [](int, int, int x2, int y2, int h) {
        FxLayerCalls.push_back("copy " + std::to_string(x2) + "x" + std::to_string(y2) + " to " + std::to_string(h));
        return 0;
    };
    l.graphCreateFromSoftImage = [](int h) {
        FxLayerCalls.push_back("graph from " + std::to_string(h));
        return FxNextHandle++;
    };
}

class ScreenEffectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        keptStep = FrameStep;
        keptWidth = ScreenWidth;
        keptHeight = ScreenHeight;
        FrameStep = 1;
        SystemState = Game_SystemState();
        FxLayerCalls.clear();
        FxNextHandle = 100;
        FxInstallRecordingLayer();
    }
    void TearDown() override {
        SystemState = Game_SystemState();
        ScreenLayer() = DefaultScreenLayer();
        FrameStep = keptStep;
        ScreenWidth = keptWidth;
        ScreenHeight = keptHeight;
    }
    int32_t keptStep = 1, keptWidth = 0, keptHeight = 0;
};

// The cases agree with target − (target − start) × remaining ÷ total with the quotient truncated:
// 100 − 100 × 2 ÷ 3 = 100 − 66 = 34, and for the last case the 33-bit difference 4294967295 halves
// to 2147483647, which leaves 0.
TEST(EffectInterpolateTest, MovesFromStartToTargetTruncatingTowardZero) {
    struct Case {
        int32_t target, start, remaining, total, expected;
    } cases[] = {
        {100, 0, 3, 3, 0},
        {100, 0, 2, 3, 34},
        {100, 0, 1, 3, 67},
        {100, 0, 0, 3, 100},
        {-100, 0, 2, 3, -34},
        {0, -255, 1, 2, -127},
        {5, 9, 7, 0, 5},                  // total 0: the target
        {INT32_MAX, INT32_MIN, 1, 2, 0},  // the difference needs 33 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(EffectInterpolate(c.target, c.start, c.remaining, c.total), c.expected)
            << c.target << " " << c.start << " " << c.remaining << "/" << c.total;
}

// The tone's red channel and its remaining count after each step.
TEST_F(ScreenEffectsTest, ToneStepsReachTheTargetThenGoIdle) {
    // The cases fit a count that starts at frames + 1 and shows its colour before it falls by the
    // step without passing 0, then goes from 0 to −1: frames 2 step 1 shows 0, −30, −60, −90 at
    // counts 3, 2, 1, 0.
    struct Case {
        int frames, step;
        std::vector<std::array<int, 2>> perStep;  // (red, remaining) after each step
    } cases[] = {
        {0, 1, {{0, 0}, {-90, -1}, {-90, -1}}},
        {2, 1, {{0, 2}, {-30, 1}, {-60, 0}, {-90, -1}}},
        {3, 2, {{0, 2}, {-45, 0}, {-90, -1}}},
        {1, 4, {{0, 0}, {-90, -1}}},
    };
    for (const Case& c : cases) {
        SystemState = Game_SystemState();
        FrameStep = c.step;
        StartColorTone(-90, 10, 200, c.frames);
        // The total is one more than the frames asked, so a 0-frame tone still takes one update.
        EXPECT_EQ(SystemState.toneTotal, c.frames + 1);
        for (size_t i = 0; i < c.perStep.size(); ++i) {
            SystemState.UpdateEffects();
            EXPECT_EQ(SystemState.toneCurrent[0], c.perStep[i][0]) << "frames " << c.frames << " step " << i;
            EXPECT_EQ(SystemState.toneRemaining, c.perStep[i][1]) << "frames " << c.frames << " step " << i;
        }
        // Blue started at 0 too, so reaching 200 shows every channel arrives, not only red.
        EXPECT_EQ(SystemState.toneCurrent[2], 200);
    }
}

TEST_F(ScreenEffectsTest, ANewToneStartsFromWhereTheOldOneStands) {
    StartColorTone(-100, -100, -100, 3);
    SystemState.UpdateEffects();
    // Total 4, counts 4 then 3: −100 − (−100 × 3 ÷ 4) = −100 + 75 = −25.
    SystemState.UpdateEffects();  // -25
    StartColorTone(100, 0, 0, 0);
    // The new start is the value shown, not the old target or zero, so the change never jumps.
    EXPECT_EQ(SystemState.toneStart[0], -25);
    SystemState.UpdateEffects();
    SystemState.UpdateEffects();
    EXPECT_EQ(SystemState.toneCurrent[0], 100);
    EXPECT_EQ(SystemState.toneCurrent[1], 0);
}

TEST_F(ScreenEffectsTest, FlashCountsDownByTheFrameStep) {
    FrameStep = 2;
    StartFlash(0, 45, -255, 30);
    // Each channel is 255 above its argument: 0 → 255, 45 → 300, −255 → 0, and 300 fits the 16-bit
    // field.
    EXPECT_EQ(SystemState.flashColor, (std::array<int16_t, 3>{255, 300, 0}));
    int steps = 0;
    while (SystemState.flashRemaining > 0 && steps < 100) {
        SystemState.UpdateEffects();
        ++steps;
    }
    // A 30-frame flash fits a count of 31 lowered by 2 each step: 31 − 16 × 2 = −1, so it ends at
    // −1 rather than at 0.
    EXPECT_EQ(steps, 16);
    EXPECT_EQ(SystemState.flashRemaining, -1);
}

TEST_F(ScreenEffectsTest, SettingAFilterStartsFromTheValueShownAndSwitchesItOn) {
    SystemState.SetScreenFilter(1, 90, 50, -20, 4);
    Game_ScreenFilterSlot& f = SystemState.filterSlots[0];
    EXPECT_EQ(SystemState.filterActive, 1);
    EXPECT_EQ(f.hueMode, 0);
    EXPECT_EQ(f.hsbRemaining, 4);
    // Relative hue, saturation and brightness all moved by a quarter from zero: 90 → 23, 50 → 13,
    // −20 → −5.
    SystemState.UpdateEffects();  // 3 of 4 left: 90 - 270 / 4 truncated
    SystemState.SetScreenFilter(7, 10, 10, 10, 2);
    // Kind 7 fills the second slot, leaving slot 0 as set.
    EXPECT_EQ(SystemState.filterSlots[1].hueMode, 1);
    // A 0-frame kind 2 takes the values shown after that one step as its start and switches slot 0
    // to absolute hue.
    SystemState.SetScreenFilter(2, 0, 0, 0, 0);
    EXPECT_EQ(f.hueStart, 23);
    EXPECT_EQ(f.saturationStart, 13);
    EXPECT_EQ(f.brightnessStart, -5);
    EXPECT_EQ(f.hueMode, 1);
    // Kind 8 sets the blur of the second slot.
    SystemState.SetScreenFilter(8, 20, 0, 0, 10);
    EXPECT_EQ(SystemState.filterSlots[1].blurTarget, 20);
    EXPECT_EQ(SystemState.filterSlots[1].blurTotal, 10);

    // Kinds 4 and 5 only switch the filter on; -1 clears the slots and keeps the screen.
    SystemState.SetScreenFilter(-1, 0, 0, 0, 0);
    EXPECT_EQ(SystemState.filterActive, 0);
    EXPECT_EQ(SystemState.filterSlots[1].blurTarget, 0);
    EXPECT_EQ(SystemState.filterSlots[0].hsbTotal, 0);
    const Game_ScreenFilterSlot before = SystemState.filterSlots[0];
    SystemState.SetScreenFilter(4, 1, 2, 3, 4);
    EXPECT_EQ(SystemState.filterActive, 1);
    // Kind 4 leaves the slot as it was before it.
    EXPECT_EQ(SystemState.filterSlots[0].hueTarget, before.hueTarget);
}

// The filter calls of stage 1 after `steps` updates, for one slot-0 setting.
TEST_F(ScreenEffectsTest, FilterStagesApplyHueAndBlurAsTheSlotStands) {
    struct Case {
        const char* name;
        int kind, v1, v2, v3, frames, steps;
        std::vector<std::string> calls;
    } cases[] = {
        {"hue 540 relative", 1, 540, 0, 0, 0, 0, {"filter -1 5 0 180 0 0"}},
        {"hue -190 absolute", 2, -190, 0, 0, 0, 0, {"filter -1 5 1 170 0 0"}},
        {"hue -181 relative", 1, -181, 0, 0, 0, 0, {"filter -1 5 0 179 0 0"}},
        {"hue 720 absolute", 2, 720, 0, 0, 0, 0, {"filter -1 5 1 360 0 0"}},
        {"relative all zero is skipped", 1, 0, 0, 0, 0, 0, {}},
        {"absolute all zero still runs", 2, 0, 0, 0, 0, 0, {"filter -1 5 1 0 0 0"}},
        {"relative waits one frame", 1, 100, 10, 10, 4, 0, {}},
        {"relative half way", 1, 100, 10, 10, 4, 2, {"filter -1 5 0 50 5 5"}},
        {"relative arrived", 1, 100, 10, 10, 4, 5, {"filter -1 5 0 100 10 10"}},
        {"blur at once has no limit", 3, 20, 0, 0, 0, 0, {"filter -1 1 16 2000 0 0"}},
        {"blur 8 at once", 3, 8, 0, 0, 0, 0, {"filter -1 1 8 800 0 0"}},
        {"blur moving is limited", 3, 20, 0, 0, 10, 9, {"filter -1 1 16 1600 0 0"}},
        {"blur moving low", 3, 20, 0, 0, 10, 3, {"filter -1 1 8 600 0 0"}},
        {"blur waits one frame", 3, 20, 0, 0, 10, 0, {}},
        {"absurd blur moving", 3, INT32_MIN, 0, 0, INT32_MAX, 1, {"filter -1 1 8 -101 0 0"}},
    };
    for (const Case& c : cases) {
        SystemState = Game_SystemState();
        SystemState.SetScreenFilter(c.kind, c.v1, c.v2, c.v3, c.frames);
        for (int i = 0; i < c.steps; ++i) SystemState.UpdateEffects();
        // Calls made while setting and stepping are dropped so only the stage-1 calls are
        // compared.
        FxLayerCalls.clear();
        SystemState.ApplyScreenFilter(1);
        EXPECT_EQ(FxLayerCalls, c.calls) << c.name;
        FxLayerCalls.clear();
        SystemState.ApplyScreenFilter(2);  // slot 1 is empty
        EXPECT_TRUE(FxLayerCalls.empty()) << c.name;
    }
    // −1 switches the filter off, which silences both stages even with slot values left behind by
    // the cases.
    SystemState.SetScreenFilter(-1, 0, 0, 0, 0);
    FxLayerCalls.clear();
    SystemState.ApplyScreenFilter(1);
    SystemState.ApplyScreenFilter(2);
    EXPECT_TRUE(FxLayerCalls.empty()) << "an inactive filter does nothing";
}

TEST_F(ScreenEffectsTest, SnapshotsCaptureOnceAFrameOnRequest) {
    ScreenWidth = 64;
    ScreenHeight = 48;
    // The index is 1-based: 1 fills snapshotGraph[0] and 2 fills snapshotGraph[1]; 1 means a
    // capture was made.
    EXPECT_EQ(SystemState.TakeSnapshot(1), 1) << "no graph yet";
    EXPECT_EQ(SystemState.TakeSnapshot(1), 0) << "kept until asked again";
    SystemState.snapshotRefresh[1] = 1;
    // There is no graph for slot 2 yet, so the first capture happens whatever the request flag
    // says.
    EXPECT_EQ(SystemState.TakeSnapshot(2), 1);
    EXPECT_EQ(SystemState.TakeSnapshot(2), 0) << "captured once without a new request";
    SystemState.snapshotRefresh[1] = 1;
    EXPECT_EQ(SystemState.TakeSnapshot(2), 0) << "a second request in the same frame waits";
    // A new frame lets the pending request through, and the capture reuses soft image 102 without
    // making another.
    SystemState.UpdateEffects();
    EXPECT_EQ(SystemState.TakeSnapshot(2), 1);
    const std::vector<std::string> expected = {
        "soft 64x48",        "copy 64x48 to 100", "graph from 100",    "soft 64x48",
        "copy 64x48 to 102", "graph from 102",    "copy 64x48 to 102", "graph from 102",
    };
    EXPECT_EQ(FxLayerCalls, expected);
    FxLayerCalls.clear();
    // An index outside the two slots captures nothing and returns 0, yet it makes a graph again
    // from each existing soft image.
    EXPECT_EQ(SystemState.TakeSnapshot(99), 0);
    EXPECT_EQ(FxLayerCalls, (std::vector<std::string>{"graph from 100", "graph from 102"}));
    FxLayerCalls.clear();
    { const Game_SystemState copy = SystemState; }
    EXPECT_TRUE(FxLayerCalls.empty()) << "a copy owns no image";
    SystemState = Game_SystemState();
    EXPECT_EQ(FxLayerCalls, (std::vector<std::string>{"soft delete 100", "soft delete 102"}))
        << "replaced, the owner deletes its images";
}

TEST_F(ScreenEffectsTest, PicturesTakeTheScreenSnapshotThroughTheirHook) {
    ASSERT_NE(PictureLayer.takeSnapshot, nullptr);
    // The hook's index 2 reaches slot 1 and turns its 1 or 0 into true or false.
    EXPECT_TRUE(PictureLayer.takeSnapshot(2));
    EXPECT_FALSE(PictureLayer.takeSnapshot(2)) << "once a frame";
    SystemState.UpdateEffects();
    EXPECT_TRUE(PictureLayer.takeSnapshot(2)) << "each show of a screen picture asks again";
    EXPECT_FALSE(PictureLayer.takeSnapshot(99));
    // Slot 0 stays −1 because the hook never asked for index 1.
    EXPECT_EQ(SystemState.snapshotGraph[0], -1) << "the map snapshot is not touched";
}

TEST_F(ScreenEffectsTest, TheOwnerDeletesItsSnapshotImages) {
    {
        Game_SystemState own;
        own.TakeSnapshot(2);
        Game_SystemState copy(own);
        FxLayerCalls.clear();
    }
    // Only the instance that made soft image 100 deletes it; the copy, destroyed first, logs
    // nothing.
    EXPECT_EQ(FxLayerCalls, (std::vector<std::string>{"soft delete 100"}));
}

// Tone and flash drawn on a software screen of mid grey.
class ScreenEffectsDrawTest : public ScreenEffectsTest {
protected:
    void SetUp() override {
        ScreenEffectsTest::SetUp();
        ScreenWidth = 8;
        ScreenHeight = 6;
        GraphicTestSupport::StartSoftScreen(8, 6);
    }
    void TearDown() override {
        GraphicTestSupport::StopSoftScreen();
        ScreenEffectsTest::TearDown();
    }
    // Opaque blending at full brightness, so every pixel becomes exactly 0x646464 before an effect
    // draws.
    static void Grey() {
        MxLib::BlendModeSet(0, 255);
        MxLib::DrawBrightnessSet(255, 255, 255);
        MxLib::FillBoxDraw(0, 0, 8, 6, MxLib::ScreenColorFromRgb(100, 100, 100));
    }
    // Reads the pixel at (3, 2) as 0xRRGGBB.
    static uint32_t Pixel() { return GraphicTestSupport::ImagePixel(GraphicTestSupport::SoftScreen(), 3, 2); }
};

TEST_F(ScreenEffectsDrawTest, TheToneDarkensAndAddsLight) {
    const MxLib::DRAW_SETTINGS& d = MxLib::DrawSettingsGet();
    SystemState.toneCurrent = {50, -55, 0};
    int32_t kept[3] = {0, 0, 0};
    // A negative channel lowers that brightness: green −55 gives 255 − 55 = 200; positive channels
    // stay at 255.
    SystemState.DrawColorTone(0, 0, kept);
    EXPECT_EQ((std::array<int, 3>{d.brightR, d.brightG, d.brightB}), (std::array<int, 3>{255, 200, 255}));
    EXPECT_EQ((std::array<int32_t, 3>{kept[0], kept[1], kept[2]}), (std::array<int32_t, 3>{255, 200, 255}));
    Grey();
    SystemState.DrawColorTone(1, 0);
    // The additive box raises red from 100 to 150, which is 0x96.
    EXPECT_EQ(Pixel(), 0x966464u) << "red raised by 50";
    EXPECT_EQ(d.blendMode, 2) << "left additive";
    // The second flag puts the brightness back to full once the box is drawn.
    SystemState.DrawColorTone(0, 1);
    EXPECT_EQ((std::array<int, 3>{d.brightR, d.brightG, d.brightB}), (std::array<int, 3>{255, 255, 255}));

    // All positive: the brightness stays; all zero: full brightness and no box.
    MxLib::DrawBrightnessSet(10, 20, 30);
    SystemState.toneCurrent = {1, 300, 2};
    SystemState.DrawColorTone(0, 0);
    EXPECT_EQ(d.brightR, 10);
    Grey();
    SystemState.DrawColorTone(1, 0);
    // 100 + 1 = 0x65 and 100 + 2 = 0x66, while 100 + 300 stops at 0xFF.
    EXPECT_EQ(Pixel(), 0x65FF66u) << "channels clamped to 255";
    SystemState.toneCurrent = {0, 0, 0};
    Grey();
    SystemState.DrawColorTone(0, 0);
    SystemState.DrawColorTone(1, 0);
    EXPECT_EQ(Pixel(), 0x646464u);
    EXPECT_EQ(d.brightB, 255);
}

TEST_F(ScreenEffectsDrawTest, TheFlashFadesWithItsRemainingFrames) {
    // The colour becomes 355, 155, 410, which is clamped to 255, 0x9B, 255 in the drawn pixel.
    StartFlash(100, -100, 155, 0);  // 1 frame: full strength
    Grey();
    SystemState.DrawFlash();
    EXPECT_EQ(Pixel(), 0xFF9BFFu) << "full alpha shows the clamped colour";
    SystemState.UpdateEffects();
    Grey();
    // Drawing the flash may leave another blend mode behind, so it is reset before the draw that
    // must change nothing.
    MxLib::BlendModeSet(0, 255);
    SystemState.DrawFlash();
    EXPECT_EQ(Pixel(), 0x646464u) << "an ended flash draws nothing";
}

TEST_F(ScreenEffectsDrawTest, ASnapshotShowsTheScreenAsItWasCaptured) {
    ScreenLayer() = DefaultScreenLayer();
    MxLib::BlendModeSet(0, 255);
    MxLib::FillBoxDraw(0, 0, 8, 6, MxLib::ScreenColorFromRgb(40, 50, 60));
    ASSERT_EQ(SystemState.TakeSnapshot(2), 1);
    ASSERT_NE(SystemState.snapshotGraph[1], -1);
    Grey();
    MxLib::GraphDraw(0, 0, SystemState.snapshotGraph[1], 0);
    // 40, 50 and 60 are 0x28, 0x32 and 0x3C: the grey drawn after the capture does not show
    // through.
    EXPECT_EQ(Pixel(), 0x28323Cu);
    // Replaced here while the software screen still runs, because the base TearDown resets
    // SystemState only after StopSoftScreen.
    SystemState = Game_SystemState();
}

// Remembering a filtered frame only saves work: without the memory for it, every frame is
// filtered anew and shows what it shows with it.
TEST_F(ScreenEffectsDrawTest, AScreenFilterWithoutMemoryToRememberItStillFiltersEachFrame) {
    ScreenLayer() = DefaultScreenLayer();
    SystemState.SetScreenFilter(1, 120, 0, 0, 0);
    const auto frames = [] {
        std::vector<uint32_t> shown;
        // Two equal red frames, a blue one and a red one again, so a kept result would show as a
        // stale pixel on the third frame.
        for (const uint32_t rgb : {0xC83232u, 0xC83232u, 0x3232C8u, 0xC83232u}) {
            SystemState.ApplyScreenFilter(0);
            MxLib::BlendModeSet(0, 255);
            MxLib::DrawBrightnessSet(255, 255, 255);
            MxLib::FillBoxDraw(0, 0, 8, 6,
                               MxLib::ScreenColorFromRgb(int(rgb >> 16), int(rgb >> 8 & 0xFF), int(rgb & 0xFF)));
            SystemState.ApplyScreenFilter(1);
            SystemState.ApplyScreenFilter(2);
            shown.push_back(Pixel());
        }
        return shown;
    };
    std::vector<uint32_t> unremembered;
    {
        // Limited only for the first run; the second run compares against it with no limit.
        TestSupport::ContainerGrowthLimited limited(16);
        unremembered = frames();
    }
    const std::vector<uint32_t> remembered = frames();
    EXPECT_EQ(unremembered, remembered);
    EXPECT_NE(remembered[0], 0xC83232u) << "the hue turned";
    EXPECT_NE(remembered[2], remembered[0]) << "a new frame is filtered anew";
}

TEST_F(ScreenEffectsDrawTest, StageZeroPicksTheFilterScreenOnlyWhileTheFilterIsOn) {
    // With no filter set, stage 0 leaves drawing on the back screen.
    SystemState.ApplyScreenFilter(0);
    EXPECT_EQ(MxLib::DrawScreenGet(), MxLib::kScreenBack);
    // A 0-frame absolute setting switches the filter on and makes a filter screen.
    SystemState.SetScreenFilter(2, 0, 0, 0, 0);
    ASSERT_NE(SystemState.filterScreen, -1);
    SystemState.ApplyScreenFilter(0);
    EXPECT_EQ(MxLib::DrawScreenGet(), SystemState.filterScreen);
    MxLib::FillBoxDraw(0, 0, 8, 6, MxLib::ScreenColorFromRgb(7, 8, 9));
    SystemState.ApplyScreenFilter(1);
    SystemState.ApplyScreenFilter(2);
    EXPECT_EQ(MxLib::DrawScreenGet(), MxLib::kScreenBack);
    EXPECT_EQ(Pixel(), 0x070809u) << "the filter screen is drawn to the back screen";
    // The handle is left stale in filterScreen, and stage 0 sees the loss and makes the screen
    // again.
    MxLib::GraphDelete(SystemState.filterScreen);
    SystemState.ApplyScreenFilter(0);
    EXPECT_NE(MxLib::DrawScreenGet(), MxLib::kScreenBack) << "a lost filter screen is made again";
    EXPECT_EQ(MxLib::DrawScreenGet(), SystemState.filterScreen);
    const int32_t screen = SystemState.filterScreen;
    SystemState.SetScreenFilter(-1, 0, 0, 0, 0);
    // Clearing keeps the filter screen for later use while stage 0 stops drawing to it.
    EXPECT_EQ(SystemState.filterScreen, screen);
    SystemState.ApplyScreenFilter(0);
    EXPECT_EQ(MxLib::DrawScreenGet(), MxLib::kScreenBack);
}

}  // namespace
