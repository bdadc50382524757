#include "runtime/events/system_values.h"

#include <gtest/gtest.h>

#include "runtime/events/event_test_fixture.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/global_objects.h"

namespace {

class SystemValuesTest : public EventTestSupport::EventHostTest {
protected:
    void SetUp() override {
        EventHostTest::SetUp();
        savedTileSize_ = TileSize;
        TileSize = 32;
    }
    void TearDown() override {
        TileSize = savedTileSize_;
        EventHostTest::TearDown();
    }
    int32_t Read(int32_t number) { return store->ReadIntVariable(9000000 + number, nullptr); }
    void Write(int32_t number, int32_t value) { store->WriteIntVariable(9000000 + number, value, nullptr); }

private:
    int32_t savedTileSize_ = 32;
};

TEST_F(SystemValuesTest, WritesAreClampedToTheirFieldAndReadBackFromIt) {
    const struct {
        int32_t number, written, read;
    } cases[] = {
        {0, 7, 7},           {1, -1, 16},     {2, -1, 304},         {3, -1, 320},
        {4, -1, 170},        {1, 40, 40},     {5, 70000, 4464},     {6, -2, -2},
        {14, 300, 44},       {15, 0, 1},      {16, -5, 1},          {15, 30, 30},
        {21, 2, 2},          {22, 9, 3},      {23, -4, 0},          {24, 5, 0},
        {26, 9, 9},          {27, -3, -3},    {31, 60, 0},          {36, 65537, 1},
        {42, 7, 3},          {42, -1, 0},     {50, 1, 1},           {59, 1, 1},
        {74, -3, 1},         {74, 0, 0},      {87, 4, 4},           {91, 8, 8},
        {100, -1, 0},        {102, 250, 250}, {125, 0, 1},          {125, 99, 10},
        {129, 20000, 10000}, {130, -1, 0},    {131, 200000, 99999}, {132, -200000, -99999},
        {134, 5, 1},         {135, -1, 0},    {139, 2, 1},          {146, 4, 1},
        {146, -4, 0},        {34, 5, -1},     {124, 5, -1},         {145, 1, -1},
        {147, 5, -1},        {999, 5, -1},
    };
    for (const auto& c : cases) {
        Write(c.number, c.written);
        EXPECT_EQ(Read(c.number), c.read) << "value " << c.number << " written " << c.written;
    }
    EXPECT_EQ(systemState.messageWindowX, 40) << "the message window reads the same field";
    Write(2, -1);
    EXPECT_EQ(systemState.messageWindowY, -1) << "the window's own mark of its default place";
    EXPECT_EQ(systemState.keyRepeatDelay, 30) << "the input poll reads the same field";
    EXPECT_EQ(systemState.padInputOn, 0);
    ApplySystemVariable(*store, -1, 5);
    EXPECT_EQ(ReadSystemValue(*store, -1), -1);
}

TEST_F(SystemValuesTest, ChoiceMarginsAreWrittenOnlyFromVersionTwoThirty) {
    systemState.choiceSpacingX = systemState.choiceSpacingY = -999;
    for (const int32_t version : {229, 230}) {
        basic.wordSettings[15] = version;
        Write(26, 11);
        Write(27, 12);
        const int32_t expectX = version >= 230 ? 11 : -999;
        const int32_t expectY = version >= 230 ? 12 : -999;
        EXPECT_EQ(Read(26), expectX) << version;
        EXPECT_EQ(Read(27), expectY) << version;
    }
}

TEST_F(SystemValuesTest, KeyValuesAssignWithTheSwapRuleAndRefuseOutOfRangeCodes) {
    const struct {
        int32_t number, written;
        int32_t keys[3], pads[3];
    } cases[] = {
        {52, 145, {145, 144, 146}, {301, 302, 303}},  // X to decide: cancel takes Z
        {54, 130, {145, 144, 130}, {301, 302, 303}},
        {53, 99, {145, 144, 130}, {301, 302, 303}},  // refused
        {55, 303, {145, 144, 130}, {303, 302, 301}},
        {56, 318, {145, 144, 130}, {303, 307, 301}},  // 318 is button 7's bit
        {57, 321, {145, 144, 130}, {303, 307, 301}},  // refused
    };
    for (const auto& c : cases) {
        Write(c.number, c.written);
        for (int32_t action = 0; action < 3; ++action) {
            EXPECT_EQ(Read(52 + action), c.keys[action]) << c.number << " " << c.written << " action " << action;
            EXPECT_EQ(Read(55 + action), c.pads[action]) << c.number << " " << c.written << " action " << action;
        }
    }
    EXPECT_EQ(systemState.keyConfig.keyConfigKeys, (std::array<int32_t, 3>{145, 144, 130}));
}

TEST_F(SystemValuesTest, StringsOutsideTheirRowsAreIgnored) {
    store->WriteStringVariable(9900026, nullptr, "before");
    store->WriteStringVariable(9900009, nullptr, "nine");
    store->WriteStringVariable(9900068, nullptr, "sixty-eight");
    EXPECT_EQ(store->ReadStringVariable(9900026, nullptr), "before");
    EXPECT_EQ(store->ReadStringVariable(9900009, nullptr), "");
    EXPECT_EQ(store->ReadStringVariable(9900068, nullptr), "");
}

}  // namespace
