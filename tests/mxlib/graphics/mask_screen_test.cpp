#include "mxlib/graphics/mask_screen.h"

#include <gtest/gtest.h>

#include <vector>

#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/mask_bracket_recorder.h"

namespace {

using MxLib::MX_RECT;
using GfxTest::RectValue;

class MaskBracketTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedArea_ = MxLib::DrawSettingsGet().drawArea;
        MxLib::DrawSettingsGet().drawArea = MX_RECT{0, 0, 320, 240};
    }
    void TearDown() override { MxLib::DrawSettingsGet().drawArea = savedArea_; }
    GfxTest::MaskBracketRecorder recorder_;
    MX_RECT savedArea_{};
};

TEST_F(MaskBracketTest, OnlyTheOutermostPairWorksAndEachHalfClipsToTheDrawArea) {
    EXPECT_EQ(MxLib::MaskScreenUseGet(), 0);
    EXPECT_EQ(MxLib::MaskScreenStateGet().inEffect, 0);
    EXPECT_EQ(MxLib::MaskDrawBegin(MX_RECT{-10, 5, 30, 300}), 0);
    EXPECT_EQ(MxLib::MaskDrawBegin(MX_RECT{1, 1, 2, 2}), 0);
    EXPECT_EQ(MxLib::MaskScreenStateGet().nesting, 2);
    EXPECT_EQ(MxLib::MaskDrawAfter(MX_RECT{1, 1, 2, 2}), 0);
    EXPECT_TRUE(recorder_.after.empty());
    EXPECT_EQ(MxLib::MaskDrawAfter(MX_RECT{-10, 5, 30, 300}), 0);
    EXPECT_EQ(MxLib::MaskScreenStateGet().nesting, 0);
    const std::vector<RectValue> expected{{0, 5, 30, 240}};
    EXPECT_EQ(recorder_.begin, expected);
    EXPECT_EQ(recorder_.after, expected);
}

// A rectangle outside the draw area still counts, but neither half hands it on: a back end
// never sees an opening half without its closing one.
TEST_F(MaskBracketTest, EmptyRectanglesAreSkippedByBothHalves) {
    const MX_RECT cases[] = {{400, 10, 500, 20}, {10, 10, 10, 20}, {-50, -50, -1, -1}, {30, 20, 10, 40}};
    for (const MX_RECT& r : cases) {
        MxLib::MaskDrawBegin(r);
        MxLib::MaskDrawAfter(r);
    }
    EXPECT_EQ(MxLib::MaskScreenStateGet().nesting, 0);
    EXPECT_TRUE(recorder_.begin.empty());
    EXPECT_TRUE(recorder_.after.empty());
}

}  // namespace
