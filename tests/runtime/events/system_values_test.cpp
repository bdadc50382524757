#include "runtime/events/system_values.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "runtime/catalogue/message_catalogue.h"
#include "runtime/events/event_test_fixture.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/game_random.h"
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

TEST_F(SystemValuesTest, LiveValuesReadAndSetTheRunningPlayer) {
    const int32_t seed = GameRandom(int32_t(GameRandomMode::Read));
    run.messageSystemValue = 1;
    run.chosenIndex = 2;
    run.executedLines = 77;
    run.downloadStatus = 404;
    systemState.playTimeMs = 2500;
    const struct {
        int32_t number, read;
    } reads[] = {{12, 1},    {20, 2},    {30, 1999}, {51, 404}, {108, 77}, {113, 0}, {114, 0},
                 {116, 640}, {117, 480}, {118, 32},  {119, 1},  {84, 1},   {112, 0}};
    for (const auto& c : reads) EXPECT_EQ(Read(c.number), c.read) << c.number;
    for (const int32_t number : {12, 20, 51, 84, 108, 116}) Write(number, 5);
    EXPECT_EQ(run.chosenIndex, 2) << "read-only values ignore writes";
    EXPECT_EQ(Read(12), 1);
    Write(30, 123);
    EXPECT_EQ(systemState.playTimeMs, 123);
    Write(75, 1);
    Write(83, -3600);
    EXPECT_EQ(run.systemValues, (std::array<int32_t, 2>{1, -3600}));
    EXPECT_EQ(Read(83), -3600);
    Write(110, 4242);
    EXPECT_EQ(Read(110), 4242);
    EXPECT_EQ(GameRandom(int32_t(GameRandomMode::Read)), 4242) << "the game's one generator";
    GameRandom(int32_t(GameRandomMode::Set), uint32_t(seed));
    basic.byteSettings.resize(21);
    basic.byteSettings[20] = 1;
    Write(141, 7);
    EXPECT_EQ(Read(141), 1);
    EXPECT_EQ(systemState.messageLanguage, 1);
    Write(141, 0);
    EXPECT_EQ(MessageLanguageIndex, 0);
    Write(141, -1);
    EXPECT_EQ(systemState.messageLanguage, -1);
    EXPECT_EQ(MessageLanguageIndex, 1) << "the language of the game data";
    MessageLanguageIndex = 0;
    ScreenWidth = 960;
    ScreenHeight = 540;
    EXPECT_EQ(Read(84), -1);
    ScreenWidth = 640;
    ScreenHeight = 480;
}

TEST_F(SystemValuesTest, StringsReadAndWriteTheirOwnTexts) {
    const std::string proxy = ProxyHost;
    run.messageText = "shown now";
    run.texts[0] = "first choice";
    run.texts[9] = "tenth choice";
    const auto text = [&](int32_t number) { return store->ReadStringVariable(9900000 + number, nullptr); };
    const auto put = [&](int32_t number, const std::string& t) {
        store->WriteStringVariable(9900000 + number, nullptr, t);
    };
    put(26, "<pre>");
    put(27, "<post>");
    put(30, "pan.png");
    put(31, "fog.png");
    put(20, "proxy.example");
    put(25, "changed");
    put(40, "changed");
    EXPECT_EQ(systemState.messagePrefix, "<pre>");
    EXPECT_EQ(systemState.messageSuffix, "<post>");
    EXPECT_EQ(systemState.customPanorama, "pan.png");
    EXPECT_EQ(systemState.customFog, "fog.png");
    EXPECT_EQ(run.panoramaChanged, 1);
    EXPECT_EQ(run.fogChanged, 1);
    EXPECT_EQ(ProxyHost, "proxy.example");
    EXPECT_EQ(text(25), "shown now") << "read only";
    EXPECT_EQ(text(40), "first choice");
    EXPECT_EQ(text(49), "tenth choice");
    EXPECT_EQ(text(52), DataFolder);
    EXPECT_EQ(text(72), "");
    put(10, "Chara\x01\x02\x01hero//walk.png");
    EXPECT_EQ(player.graphicName, "Chara/hero/walk.png");
    EXPECT_EQ(text(10), "Chara/hero/walk.png");
    player.followers[4].graphicName = "f5.png";
    EXPECT_EQ(text(15), "f5.png");
    ProxyHost = proxy;
}

TEST_F(SystemValuesTest, ScrollValuesKeepTheViewOnTheMap) {
    map.mapData.info.width = 30;
    map.mapData.info.height = 20;
    const struct {
        bool loop;
        int32_t number, written, read;
    } cases[] = {
        {false, 104, -1000, 0},   {false, 104, 200, 200}, {false, 104, 5000, 320},  // (30 - 20) x 32
        {false, 105, 9999, 161},  {false, 105, -5, 0},                              // (20 - 15) x 32 + 1
        {true, 104, -1000, -319}, {true, 104, 5000, 640},                           // 1 - 10 x 32; (30 - 10) x 32
        {true, 105, -1000, -241}, {true, 105, 90, 90},
    };
    for (const auto& c : cases) {
        map.loopX = map.loopY = c.loop;
        Write(c.number, c.written);
        EXPECT_EQ(Read(c.number), c.read) << c.loop << " " << c.number << " " << c.written;
    }
    map.loopX = map.loopY = false;
    map.mapData.info.width = 12;  // narrower than 20 tiles: every value gives 0
    Write(104, 64);
    EXPECT_EQ(map.displayX, 0);
    Game_VariableStore snapshot;
    snapshot.systemState = &systemState;
    Write(105, 0);
    ApplySystemVariable(snapshot, 105, 32);
    EXPECT_EQ(map.displayY, 0) << "a snapshot's store does not scroll";
}

}  // namespace
