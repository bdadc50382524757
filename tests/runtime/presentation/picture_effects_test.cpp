// Picture properties, effects and their frame-by-frame steps, and the filter records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_record.h"
#include "picture_operation_fixture.h"

namespace {

using PictureEffectTest = PictureOperationTest::Fixture;

constexpr int32_t PackedTone(int r, int g, int b) {
    return r * 65536 + g * 256 + b;
}

TEST_F(PictureEffectTest, EffectFramesCountInTicksOfTheFrameStep) {
    struct Case {
        int frames, step, stored;
    };
    const Case cases[] = {{1, 2, 1}, {3, 2, 1}, {4, 2, 2}, {0, 2, 0}, {7, 3, 2}, {-5, 2, -5}, {9, 1, 9}};
    for (const Case& c : cases) {
        FrameStep = c.step;
        Game_Picture p;
        p.ApplyEffect(0, 0, 0, 0, c.frames);
        EXPECT_EQ(p.flashTotal, c.stored) << c.frames << " at step " << c.step;
        EXPECT_EQ(p.flashLeft, c.stored);
    }
}

TEST_F(PictureEffectTest, FlashAndToneColoursArePackedAndClamped) {
    struct Case {
        int a, b, c;
        int32_t packed;
    };
    const Case cases[] = {
        {400, -1, -400, PackedTone(200, 100, 0)},  // -1 / 2 truncates to 0
        {50, 0, -50, PackedTone(125, 100, 75)},
        {199, -199, 3, PackedTone(199, 1, 101)},
    };
    for (const Case& c : cases) {
        Game_Picture p;
        p.ApplyEffect(0, c.a, c.b, c.c, 5);
        EXPECT_EQ(p.flashColour, c.packed);
        p.ApplyEffect(17, c.a, c.b, c.c, 5);
        EXPECT_EQ(p.flash2Colour, c.packed);
        p.ApplyEffect(5, c.a, c.b, c.c, 5);
        EXPECT_EQ(p.flash3Colour, c.packed);
        p.ApplyEffect(1, c.a, c.b, c.c, 5);
        EXPECT_EQ(p.toneTarget, c.packed);
        EXPECT_EQ(p.toneStart, PackedTone(100, 100, 100));
    }
}

TEST_F(PictureEffectTest, NewEffectsStartWhereTheRunningOnesAre) {
    Game_Picture p;
    p.ApplyEffect(1, 200, 0, -200, 4);  // tone to (200, 100, 0)
    p.ApplyEffect(2, 100, 50, 0, 4);    // shift
    p.ApplyEffect(12, 300, 50, 0, 4);   // extra zoom
    p.ApplyEffect(13, 900, 0, 0, 4);    // added angle
    p.ApplyEffect(14, -100, 0, 0, 4);   // added opacity
    p.ApplyEffect(11, 40, -40, 0, 4);   // offset
    p.StepEffects();
    p.StepEffects();
    p.ApplyEffect(1, 0, 0, 0, 2);
    EXPECT_EQ(p.toneStart, PackedTone(150, 100, 50));
    p.ApplyEffect(2, 0, 0, 0, 2);
    EXPECT_EQ(p.shiftXStart, 50);
    EXPECT_EQ(p.shiftYStart, 25);
    p.ApplyEffect(12, 100, 100, 0, 2);
    EXPECT_EQ(p.zoomRateXStart, 200);
    EXPECT_EQ(p.zoomRateYStart, 75);
    p.ApplyEffect(13, 0, 0, 0, 2);
    EXPECT_EQ(p.angleAddStart, 450);
    p.ApplyEffect(14, 0, 0, 0, 2);
    EXPECT_EQ(p.opacityAddStart, -50);
    p.ApplyEffect(11, 0, 0, 0, 2);
    EXPECT_EQ(p.offsetXStart, 20);
    EXPECT_EQ(p.offsetYStart, -20);
    EXPECT_EQ(p.offsetLeft, 2);

    // A zoom at a point while none runs jumps to the new point; a second one travels.
    Game_Picture z;
    z.zoomPointXStart = z.zoomPointYStart = 7;
    z.ApplyEffect(4, 10, 20, 200, 2);
    EXPECT_EQ(z.zoomPointXStart, 10);
    EXPECT_EQ(z.zoomPointYStart, 20);
    z.StepEffects();
    z.ApplyEffect(4, 30, 40, 100, 2);
    EXPECT_EQ(z.zoomPointRateStart, 150);
    EXPECT_EQ(z.zoomPointXStart, 10) << "captured, not jumped";
}

// Applies one effect, then records a value after each of `frames` effect steps.
std::vector<int32_t> EffectStepsOf(std::function<void(Game_Picture&)> start,
                                   std::function<int32_t(const Game_Picture&)> value, int frames) {
    Game_Picture p;
    start(p);
    std::vector<int32_t> values;
    for (int i = 0; i < frames; ++i) {
        p.StepEffects();
        values.push_back(value(p));
    }
    return values;
}

TEST_F(PictureEffectTest, EffectsStepFrameByFrame) {
    struct Case {
        const char* what;
        int kind, a, b, c, frames;
        std::function<int32_t(const Game_Picture&)> value;
        std::vector<int32_t> expected;
    };
    const auto cycles = [](const Game_Picture& p) { return p.shakeCycles; };
    const auto flash3 = [](const Game_Picture& p) { return p.flash3Left; };
    const auto pulse = [](const Game_Picture& p) { return p.pulseLeft; };
    const auto pattern = [](const Game_Picture& p) { return p.patternTarget; };
    const auto cell = [](const Game_Picture& p) { return p.effectExtra[5]; };
    const auto rate = [](const Game_Picture& p) { return p.zoomPointRateStart; };
    const auto flash = [](const Game_Picture& p) { return p.flashLeft; };
    const auto phase = [](const Game_Picture& p) { return p.shakePhase; };
    const Case cases[] = {
        {"flash", 0, 0, 0, 0, 3, flash, {2, 1, 0, 0}},
        {"shake twice", 3, 10, 0, 2, 1, cycles, {2, 1, 1, 0, 0}},
        {"shake for ever", 3, 10, 0, 100000, 1, cycles, {100000, 100001, 100001, 100000, 100000, 100001}},
        {"rising and falling flash", 5, 0, 0, 0, 3, flash3, {1, 2, 3, 4, 5, 0, 1}},
        {"sawtooth flash", 6, 0, 0, 0, 3, flash3, {1, 2, 0, 1}},
        {"pulse with a pause of 1", 7, 10, 20, 1, 2, pulse, {3, 2, 1, 0, 4, 3}},
        {"zoom at a point", 4, 10, 20, 200, 2, rate, {100, 200, 200}},
        {"cells once", 8, 1, 3, 0, 2, pattern, {1, 2, 2, 3, 3, 3, 3}},
        {"one cell once", 8, 2, 2, 0, 1, pattern, {1, 1}},
        {"cells in a loop", 9, 1, 3, 0, 1, cell, {2, 3, 1, 2, 3, 1}},
        {"cells back and forth", 10, 1, 3, 0, 1, cell, {2, 3, 2, 1, 2, 3}},
        {"cells back and forth downward", 10, 3, 1, 0, 1, cell, {2, 1, 2, 3, 2}},
        // Twice 2^30 frames is past the int range: the counts wrap as 32-bit ints.
        {"shake of 2^30 frames a swing", 3, 10, 0, 2, 1 << 30, phase, {INT32_MAX, INT32_MAX - 1}},
        {"pulse of 2^30 frames", 7, 10, 20, 0, 1 << 30, pulse, {INT32_MAX, INT32_MAX - 1}},
        // A pause of the int's lowest value: its negation wraps to itself, so the count runs on
        // down past 0 and the pulse does not start again.
        {"pulse whose pause is the lowest int", 7, 10, 20, INT32_MIN, 2, pulse, {3, 2, 1, 0, -1, -2}},
    };
    for (const Case& c : cases) {
        const auto start = [&c](Game_Picture& p) { p.ApplyEffect(c.kind, c.a, c.b, c.c, c.frames); };
        EXPECT_EQ(EffectStepsOf(start, c.value, int(c.expected.size())), c.expected) << c.what;
    }
    // A single-cell animation ends at its first step.
    Game_Picture p;
    p.ApplyEffect(8, 2, 2, 0, 1);
    p.StepEffects();
    EXPECT_EQ(p.effectExtra[3], 0);
    // A cell animation a save brought at the ends of the int range counts on as 32-bit ints.
    p.effectExtra = {0, 5, INT32_MIN, 1, 1, 3};
    p.StepEffects();
    EXPECT_EQ(p.effectExtra[2], INT32_MAX);
    EXPECT_EQ(p.effectExtra[5], 3);
    p.effectExtra = {0, 5, 1, 1, 1, INT32_MAX};
    p.StepEffects();
    EXPECT_EQ(p.effectExtra[5], INT32_MIN);
    p.effectExtra = {5, 0, 1, 1, -2, INT32_MAX};
    p.StepEffects();
    EXPECT_EQ(p.effectExtra[5], INT32_MIN) << "the way back of a downward back and forth";
}

TEST_F(PictureEffectTest, UseFlagsFollowTheOffsetZoomAndAddedEffects) {
    Game_Picture p;
    p.StepEffects();
    EXPECT_FALSE(p.offsetActive);
    EXPECT_FALSE(p.zoomRateActive);
    EXPECT_FALSE(p.addActive);
    p.ApplyEffect(11, 10, 0, 0, 2);
    p.ApplyEffect(12, 150, 100, 0, 1);
    p.ApplyEffect(13, 90, 0, 0, 1);
    const std::vector<std::array<bool, 3>> expected = {{true, true, true}, {true, true, true}, {true, true, true}};
    for (const auto& e : expected) {
        p.StepEffects();
        EXPECT_EQ((std::array<bool, 3>{p.offsetActive, p.zoomRateActive, p.addActive}), e);
    }
    EXPECT_EQ(p.offsetXStart, 10);
    EXPECT_EQ(p.zoomRateXStart, 150);
    EXPECT_EQ(p.angleAddStart, 90);
    p.ApplyEffect(11, 0, 0, 0, 0);
    p.ApplyEffect(12, 100, 100, 0, 0);
    p.ApplyEffect(13, 0, 0, 0, 0);
    p.StepEffects();
    EXPECT_FALSE(p.offsetActive);
    EXPECT_FALSE(p.zoomRateActive);
    EXPECT_FALSE(p.addActive);
    // The added effects stop only with both counts at exactly 0: a negative count never
    // counts down, and the effect stays on.
    p.ApplyEffect(13, 0, 0, 0, -3);
    p.StepEffects();
    EXPECT_TRUE(p.addActive);
    EXPECT_EQ(p.angleAddLeft, -3);
    p.ApplyEffect(13, 0, 0, 0, 0);
    p.ApplyEffect(14, 0, 0, 0, -1);
    p.StepEffects();
    EXPECT_TRUE(p.addActive);
    p.ApplyEffect(14, 0, 0, 0, 0);
    p.StepEffects();
    EXPECT_FALSE(p.addActive);
}

TEST_F(PictureEffectTest, ResettingEffectsLeavesFiltersMoviesAndTransitions) {
    Game_Picture p;
    for (int kind : {0, 1, 2, 3, 4, 5, 7, 9, 11, 12, 13, 14, 17}) p.ApplyEffect(kind, 30, 40, 50, 6);
    p.StepEffects();
    p.filters = {{3, 0, 0, 0, 0}};
    p.movieSpeed = 120;
    p.transitionLeft = 4;
    p.ApplyEffect(25, 0, 0, 0, 0);
    const Game_Picture fresh;
    EXPECT_EQ(p.flashLeft, 0);
    EXPECT_EQ(p.flash2Colour, 0);
    EXPECT_EQ(p.toneTarget, fresh.toneTarget);
    EXPECT_EQ(p.toneStart, PackedTone(100, 100, 100));
    EXPECT_EQ(p.shiftXTarget, 0);
    EXPECT_EQ(p.shakeCycles, 0);
    EXPECT_EQ(p.zoomPointRateTarget, 100);
    EXPECT_EQ(p.zoomPointRateStart, 100);
    EXPECT_EQ(p.flash3Total, 0);
    EXPECT_EQ(p.pulseHalf, 0);
    EXPECT_EQ(p.effectExtra, fresh.effectExtra);
    EXPECT_EQ(p.offsetXStart, 0);
    EXPECT_EQ(p.zoomRateXStart, 100);
    EXPECT_EQ(p.zoomRateYTarget, 100);
    EXPECT_EQ(p.angleAddTarget, 0);
    EXPECT_EQ(p.opacityAddStart, 0);
    EXPECT_FALSE(p.offsetActive || p.zoomRateActive || p.addActive);
    EXPECT_EQ(p.filters.size(), 1u);
    EXPECT_EQ(p.movieSpeed, 120);
    EXPECT_EQ(p.transitionLeft, 4);
}

struct PictureFilterCall {
    int source, target, kind;
    std::vector<int> params;
    bool operator==(const PictureFilterCall&) const = default;
};
std::vector<PictureFilterCall> pictureFilterCalls;

TEST_F(PictureEffectTest, FilterEffectsRecordAndApplyTheirFilter) {
    PictureLayer.graphFilter = [](int source, int target, int kind, const std::vector<int>& params) {
        pictureFilterCalls.push_back({source, target, kind, params});
        return 0;
    };
    struct Case {
        int kind, a, b, c, frames;
        int layerKind;
        std::vector<int> params;
    };
    const Case cases[] = {
        {21, 200, 50, 60, 0, 5, {0, -160, 50, 60}},
        {21, -200, 50, 60, 0, 5, {0, -200, 50, 60}},  // the wrap leaves negative hues as they are
        {21, 540, 0, 0, 0, 5, {0, -180, 0, 0}},
        {22, 200, 50, 60, 0, 5, {1, 200, 50, 60}},
        {23, 3, 0, 0, 0, 1, {8, 120}},
        {23, 8, 0, 0, 0, 1, {16, 720}},
        {23, 11, 0, 0, 0, 1, {16, 1320}},
        {23, 12, 0, 0, 0, 1, {32, 1560}},
        {23, 20, 0, 0, 0, 1, {32, 3360}},
        {23, -1, 0, 0, 0, 1, {8, 0}},
        {24, 0, 0, 0, 0, 6, {}},
        {26, -5, 300, 128, 64, 7, {0, 255, 100, 128, 64}},
    };
    for (const Case& c : cases) {
        pictureFilterCalls.clear();
        Game_Picture p;
        // A private copy already exists, so the filter goes straight onto it.
        p.handle = p.privateHandle = 901;
        p.sharedHandle = 900;
        p.ApplyEffect(c.kind, c.a, c.b, c.c, c.frames);
        ASSERT_EQ(p.filters.size(), 1u);
        EXPECT_EQ(p.filters[0], (std::vector<int32_t>{c.kind - 21, c.a, c.b, c.c, c.frames}));
        EXPECT_EQ(pictureFilterCalls, (std::vector<PictureFilterCall>{{901, 901, c.layerKind, c.params}}))
            << c.kind << " " << c.a;
    }
    // Text, drawn shapes and movies take no filter.
    for (int which = 0; which < 3; ++which) {
        pictureFilterCalls.clear();
        Game_Picture p;
        p.handle = p.privateHandle = 901;
        if (which == 0) p.isString = true;
        if (which == 1) p.shapeKind = 2;
        if (which == 2) p.isMovie = 1;
        for (int kind : {21, 22, 23, 24, 26}) p.ApplyEffect(kind, 1, 2, 3, 4);
        EXPECT_TRUE(p.filters.empty()) << which;
        EXPECT_TRUE(pictureFilterCalls.empty()) << which;
    }
}

TEST_F(PictureEffectTest, RemovingFiltersGivesBackTheSharedImage) {
    Game_Picture p;
    p.handle = p.privateHandle = 901;
    p.sharedHandle = 900;
    p.cells = {902, 903};
    p.sharedCells = {904, 905};
    p.filters = {{3, 0, 0, 0, 0}, {2, 5, 0, 0, 0}};
    p.ApplyEffect(27, 0, 0, 0, 0);
    EXPECT_EQ(p.handle, 900);
    EXPECT_EQ(p.cells, (std::vector<int32_t>{904, 905}));
    EXPECT_EQ(p.privateHandle, -1);
    EXPECT_EQ(p.sharedHandle, -1);
    EXPECT_TRUE(p.filters.empty());
    // Without a private copy nothing changes.
    p.ApplyEffect(27, 0, 0, 0, 0);
    EXPECT_EQ(p.handle, 900);
    EXPECT_EQ(p.cells.size(), 2u);
}

TEST_F(PictureEffectTest, MovieEffectsDriveTheMovie) {
    static std::vector<std::string> calls;
    calls.clear();
    PictureLayer.moviePlay = [](int h, int type) {
        calls.push_back("play " + std::to_string(h) + " " + std::to_string(type));
        return 0;
    };
    PictureLayer.moviePause = [](int h) {
        calls.push_back("pause " + std::to_string(h));
        return 0;
    };
    PictureLayer.movieSpeedSet = [](int, double speed) {
        calls.push_back("speed " + std::to_string(int(speed * 1000 + 0.5)));
        return 0;
    };
    PictureLayer.movieSeek = [](int, int ms) {
        calls.push_back("seek " + std::to_string(ms));
        return 0;
    };
    PictureLayer.movieVolumeSet = [](int, int volume) {
        calls.push_back("volume " + std::to_string(volume));
        return 0;
    };
    SystemState.bgmVolumePercent = 50;
    Game_Picture p;
    p.handle = 42;
    p.ApplyEffect(18, 250, 0, 0, 0);
    EXPECT_EQ(p.movieSpeed, 250);
    EXPECT_EQ(p.moviePlaying, 1);
    p.ApplyEffect(18, 0, 0, 0, 0);
    EXPECT_EQ(p.movieSpeed, 0);
    EXPECT_EQ(p.moviePlaying, 0);
    p.ApplyEffect(19, 1234, 0, 0, 0);
    EXPECT_EQ(p.moviePosition, 1234);
    p.ApplyEffect(20, 80, 0, 0, 0);  // 80 % of 50 %: 10000 - 60^3 / 100
    p.ApplyEffect(20, 0, 0, 0, 0);   // silence: 10000 - 100^3 / 100
    EXPECT_EQ(p.movieVolume, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"speed 2500", "play 42 1", "pause 42", "seek 1234", "volume 7840",
                                               "volume 0"}));
}

TEST_F(PictureEffectTest, PropertiesReadTheCurrentValues) {
    Game_Picture p;
    p.xTarget = 100;
    p.xStart = 0;
    p.yTarget = 50;
    p.yStart = 10;
    p.transitionLeft = 1;
    p.transitionTotal = 4;
    p.cellWidthTarget = 40;
    p.cellHeightTarget = 30;
    p.patternTarget = 3;
    p.opacityTarget = 200;
    p.angleTarget = 900;
    p.zoomYTarget = p.zoomYStart = 250;
    p.divX = 30;
    p.divY = 20;
    p.drawOffsetX = 3;
    struct Case {
        int kind;
        int expected;
    };
    const Case plain[] = {{0, 75 + 3}, {1, 40},  {2, 40},   {3, 30},   {4, 3},   {5, 150}, {6, 675}, {7, 250},
                          {9, 1},      {10, -1}, {11, 100}, {12, 250}, {13, -1}, {20, -1}, {23, -1}, {-1, -1}};
    for (const Case& c : plain) EXPECT_EQ(p.GetProperty(c.kind), c.expected) << "property " << c.kind;
    // Following the map subtracts the display origin (quarter pixels, truncated).
    p.followsMap = true;
    MapState.displayX = 160;
    MapState.displayY = -9;
    EXPECT_EQ(p.GetProperty(0), 75 - 40 + 3);
    EXPECT_EQ(p.GetProperty(1), 40 + 2);
    // Shapes are sized by their divisions and zoom.
    p.isShape = true;
    p.zoomXTarget = 150;
    EXPECT_EQ(p.GetProperty(2), 45);
    EXPECT_EQ(p.GetProperty(3), 50);
}

TEST_F(PictureEffectTest, TheZoomPropertyFallsBackToTheVerticalZoom) {
    struct Case {
        double zoomX, zoomY;
        int expected;
    };
    const Case cases[] = {{100, 250, 250}, {120, 250, 120}, {99.9, 250, 99}};
    for (const Case& c : cases) {
        Game_Picture p;
        p.zoomXTarget = p.zoomXStart = c.zoomX;
        p.zoomYTarget = p.zoomYStart = c.zoomY;
        EXPECT_EQ(p.GetProperty(7), c.expected) << c.zoomX;
    }
}

TEST_F(PictureEffectTest, FreeTransformPropertiesReadTheCorners) {
    Game_Picture p;
    p.freeTransform = true;
    p.cornerXTarget = {0, 100, 0, 100};
    p.cornerXStart = {100, 200, 100, 201};
    p.cornerYTarget = {0, 0, 60, 60};
    p.cornerYStart = {0, 0, 60, 60};
    p.transitionLeft = 2;
    p.transitionTotal = 4;
    p.drawOffsetX = 1;
    // Corners now at X 50, 150, 50, 150.5; their mean (each truncated into the sum) is 100.
    const int expected[] = {101, 30, 50, 0, 150, 0, 50, 60, 150, 60};
    const int kinds[] = {0, 1, 13, 14, 15, 16, 17, 18, 19, 20};
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(p.GetProperty(kinds[i]), expected[i]) << kinds[i];
}

TEST_F(PictureEffectTest, VisibilityAndTypingProperties) {
    Game_Picture p;
    EXPECT_EQ(p.GetProperty(9), 1);
    p.erasing = true;
    p.transitionLeft = 2;
    EXPECT_EQ(p.GetProperty(9), 1);
    p.transitionLeft = 0;
    EXPECT_EQ(p.GetProperty(9), 0);
    p.erasing = false;
    p.erased = true;
    EXPECT_EQ(p.GetProperty(9), 0);

    Game_Picture s;
    s.isString = true;
    s.textRenderer.workingText = "abc";
    // At 60 units per 30 frame steps a frame adds 2 units: the text counts as typed out only
    // when it was whole, give or take one unit, before the last advance.
    s.textRenderer.speed = 60.0;
    struct Case {
        double units;
        int32_t skipped;
        int expected;
    };
    const Case cases[] = {{1, 0, 0}, {3, 0, 0}, {4, 0, 1}, {2, 2, 1}, {1, 2, 0}, {50, 0, 1}};
    for (const Case& c : cases) {
        s.textRenderer.shownUnits = c.units;
        s.textRenderer.skippedBytes = c.skipped;
        EXPECT_EQ(s.GetProperty(10), c.expected) << c.units << " + " << c.skipped;
    }
    Game_Picture plain;
    EXPECT_EQ(plain.GetProperty(10), -1);
}

TEST_F(PictureEffectTest, MoviePositionAndLengthComeFromTheMovie) {
    static int position;
    PictureLayer.movieTell = [](int) { return position; };
    PictureLayer.movieFrameCount = [](int) { return 300; };
    PictureLayer.movieFrameTime = [](int) { return int64_t(33333); };
    // 300 frames of 33.333 ms: 9999 ms.
    struct Case {
        int position, playing, expected;
    };
    const Case cases[] = {
        {9980, 0, 9999},  // stopped 19 ms short of the end: the end
        {9975, 0, 9999},  // 24 ms short
        {9974, 0, 9974},  // 25 ms short
        {9980, 1, 9980},  // still playing
        {0, 0, 0},
    };
    for (const Case& c : cases) {
        position = c.position;
        Game_Picture p;
        p.moviePlaying = c.playing;
        EXPECT_EQ(p.GetProperty(22), 9999);
        EXPECT_EQ(p.GetProperty(21), c.expected) << c.position << " playing " << c.playing;
    }
    // A frame time below 1 counts as 1 microsecond.
    PictureLayer.movieFrameTime = [](int) { return int64_t(0); };
    EXPECT_EQ(Game_Picture().GetProperty(22), 0);
    PictureLayer.movieFrameCount = [](int) { return 5000; };
    EXPECT_EQ(Game_Picture().GetProperty(22), 5);
}

TEST_F(PictureEffectTest, TheMouseIsOverThePictureWhereItIsDrawn) {
    struct Case {
        const char* what;
        int version;
        int angle;
        bool free;
        int mouseX, mouseY;
        int expected;
    };
    // The plain picture covers (10..50, 20..50); turned by 90 degrees about (30, 35) it
    // covers (15..45, 15..55). The four-corner picture is a diamond around (50, 50).
    const Case cases[] = {
        {"inside", 300, 0, false, 30, 30, 1},
        {"left of it", 300, 0, false, 5, 30, 0},
        {"below it", 300, 0, false, 30, 60, 0},
        {"turned, above the unturned box", 300, 900, false, 30, 17, 1},
        {"turned, left of the turned box", 300, 900, false, 12, 35, 0},
        {"old data ignores the turn", 200, 900, false, 12, 35, 1},
        {"diamond centre", 300, 0, true, 50, 50, 1},
        {"diamond, outside a corner", 300, 0, true, 10, 10, 0},
        {"old data tests the diamond's bounding box", 200, 0, true, 10, 10, 1},
        {"outside the bounding box", 200, 0, true, 120, 10, 0},
    };
    for (const Case& c : cases) {
        SetEditorVersion(int16_t(c.version));
        Game_Picture p = PlacedPicture(10, 20);
        p.angleTarget = p.angleStart = c.angle;
        p.drawnLeft = 10;
        p.drawnRight = 50;
        p.drawnTop = 20;
        p.drawnBottom = 50;
        if (c.free) {
            p.freeTransform = true;
            // Corners 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
            p.cornerXTarget = p.cornerXStart = {50, 100, 0, 50};
            p.cornerYTarget = p.cornerYStart = {0, 50, 50, 100};
            p.drawnCornerX = {50, 0, 100, 50};  // corners 0, 2, 1, 3
            p.drawnCornerY = {0, 50, 50, 100};  // corners 0, 1, 2, 3
        }
        InputState.mouseX = c.mouseX;
        InputState.mouseY = c.mouseY;
        EXPECT_EQ(p.GetProperty(8), c.expected) << c.what;
        p.erased = true;
        EXPECT_EQ(p.GetProperty(8), 0) << c.what;
    }
}

}  // namespace

namespace {

using PictureCopyTest = PictureOperationTest::GraphicsFixture;

int PictureGraphWidth(int handle) {
    int w = -1, h = -1;
    return MxLib::GraphSizeGet(handle, &w, &h) == 0 ? w : -1;
}

// The filters run through the layer the program starts with: the picture's copy holds the
// filtered pixels.
TEST_F(PictureCopyTest, TheStartingLayerFiltersThePicture) {
    PictureLayer.graphFilter = DefaultPictureLayer().graphFilter;
    struct Case {
        int kind, a, b, c;
        uint32_t before, after;
    };
    const Case cases[] = {
        {24, 0, 0, 0, 0xFF0000u, 0x00FFFFu},  // inversion
        {24, 0, 0, 0, 0x102030u, 0xEFDFCFu},
        {26, 0, 255, 0, 0x808080u, 0x000000u},  // level: output high is the frame count, 0
    };
    for (const Case& c : cases) {
        const int shared = MxLib::ScreenGraphCreate(4, 4, 0);
        ASSERT_NE(shared, -1);
        ASSERT_EQ(MxLib::DrawScreenSet(shared), 0);
        MxLib::FillBoxDraw(
            0, 0, 4, 4,
            MxLib::ScreenColorFromRgb(int(c.before >> 16), int(c.before >> 8 & 0xFF), int(c.before & 0xFF)));
        ASSERT_EQ(MxLib::DrawScreenSet(MxLib::kScreenBack), 0);
        const int cell = MxLib::GraphDerive(0, 0, 4, 4, shared);
        Game_Picture p;
        p.handle = shared;
        p.cells = {cell};
        p.divX = p.divY = 1;
        p.cellWidthTarget = p.cellHeightTarget = 4;
        p.imageWidth = p.imageHeight = 4;
        p.ApplyEffect(c.kind, c.a, c.b, c.c, 0);
        ASSERT_NE(p.privateHandle, -1) << c.kind;
        ASSERT_EQ(p.cells.size(), 1u);
        ClearScreen();
        MxLib::GraphDraw(0, 0, p.cells[0], 0);
        EXPECT_EQ(Px(1, 1), c.after) << c.kind << " " << std::hex << c.before;
        p.DropPrivateCopy();
        MxLib::GraphDelete(cell);
        MxLib::GraphDelete(shared);
    }
}

TEST_F(PictureCopyTest, AFilterWorksOnAPrivateCopyThatRemovingFiltersDrops) {
    const int shared = MxLib::ScreenGraphCreate(8, 8, 0);
    ASSERT_NE(shared, -1);
    ASSERT_EQ(MxLib::DrawScreenSet(shared), 0);
    MxLib::FillBoxDraw(0, 0, 8, 8, MxLib::ScreenColorFromRgb(255, 0, 0));
    ASSERT_EQ(MxLib::DrawScreenSet(MxLib::kScreenBack), 0);
    std::vector<int32_t> sharedCells;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) sharedCells.push_back(MxLib::GraphDerive(c * 4, r * 4, 4, 4, shared));
    static std::vector<int> filtered;
    filtered.clear();
    PictureLayer.graphFilter = [](int source, int, int, const std::vector<int>&) {
        filtered.push_back(source);
        return 0;
    };
    Game_Picture p;
    p.handle = shared;
    p.cells = sharedCells;
    p.divX = p.divY = 2;
    p.cellWidthTarget = p.cellHeightTarget = 4;
    p.imageWidth = p.imageHeight = 8;
    p.ApplyEffect(24, 0, 0, 0, 0);
    ASSERT_NE(p.privateHandle, -1);
    EXPECT_EQ(p.handle, p.privateHandle);
    EXPECT_EQ(p.sharedHandle, shared);
    EXPECT_EQ(p.sharedCells, sharedCells);
    ASSERT_EQ(p.cells.size(), 4u);
    for (const int32_t cell : p.cells) {
        EXPECT_EQ(PictureGraphWidth(cell), 4);
        EXPECT_EQ(std::count(sharedCells.begin(), sharedCells.end(), cell), 0);
    }
    EXPECT_EQ(filtered, (std::vector<int>{p.privateHandle}));
    // The copy holds the image.
    ClearScreen();
    MxLib::GraphDraw(0, 0, p.cells[3], 0);
    EXPECT_EQ(Px(2, 2), 0xFF0000u);
    // A second filter reuses the copy.
    const int copy = p.privateHandle;
    p.ApplyEffect(23, 4, 0, 0, 0);
    EXPECT_EQ(p.privateHandle, copy);
    EXPECT_EQ(p.filters.size(), 2u);

    const std::vector<int32_t> copyCells = p.cells;
    p.ApplyEffect(27, 0, 0, 0, 0);
    EXPECT_EQ(p.handle, shared);
    EXPECT_EQ(p.cells, sharedCells);
    EXPECT_TRUE(p.filters.empty());
    EXPECT_EQ(PictureGraphWidth(copy), -1) << "the copy is deleted";
    for (const int32_t cell : copyCells) EXPECT_EQ(PictureGraphWidth(cell), -1);
    for (const int32_t cell : sharedCells) EXPECT_EQ(PictureGraphWidth(cell), 4) << "the shared cells stay";

    // A cut picture's copy is one cell of the whole image.
    p.cut = 1;
    p.ApplyEffect(24, 0, 0, 0, 0);
    ASSERT_EQ(p.cells.size(), 1u);
    EXPECT_EQ(PictureGraphWidth(p.cells[0]), 8);
    p.DropPrivateCopy();
    for (const int32_t cell : sharedCells) MxLib::GraphDelete(cell);
    MxLib::GraphDelete(shared);
}

TEST_F(PictureCopyTest, AScreenCapturePictureIsPointedAtTheNewCapture) {
    const int screen = MxLib::ScreenGraphCreate(8, 4, 0);
    const int map = MxLib::ScreenGraphCreate(6, 6, 0);
    SystemState.snapshotGraph = {map, screen};
    Game_Picture p;
    p.snapshotKind = 2;
    p.divX = 2;
    p.divY = 1;
    p.cellWidthTarget = 4;
    p.cellHeightTarget = 4;
    p.RebindSnapshot();
    EXPECT_EQ(p.handle, screen);
    ASSERT_EQ(p.cells.size(), 2u);
    for (const int32_t cell : p.cells) EXPECT_EQ(PictureGraphWidth(cell), 4);
    const std::vector<int32_t> derived = p.cells;
    p.snapshotKind = 1;
    p.divX = 1;
    p.RebindSnapshot();
    EXPECT_EQ(p.handle, map);
    EXPECT_EQ(p.cells.size(), 1u);
    // Other pictures are left alone.
    Game_Picture plain;
    plain.handle = 77;
    plain.snapshotKind = -1;
    plain.RebindSnapshot();
    EXPECT_EQ(plain.handle, 77);
    EXPECT_TRUE(plain.cells.empty());
    for (const int32_t cell : derived) MxLib::GraphDelete(cell);
    for (const int32_t cell : p.cells) MxLib::GraphDelete(cell);
    MxLib::GraphDelete(screen);
    MxLib::GraphDelete(map);
}

}  // namespace
