/*
 * Tests of the system values that events reach through integer codes 9000000 plus a number and
 * string codes 9900000 plus a number. Each test writes a value through the event store, reads it
 * back and checks the engine state behind it: window places, key assignments, player position,
 * clock fields, scrolling, sound volumes, window scale and named texts. Most tests change
 * process-wide globals (sound manager, screen size, clock, random generator, basic data) and
 * restore them by hand before they end, so later tests start from the same state.
 */
#include "runtime/events/system_values.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "mxlib/core/clock.h"
#include "mxlib/core/window_state.h"
#include "platform/headless.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/basic_info.h"
#include "runtime/events/event_commands_flow.h"
#include "runtime/events/event_test_fixture.h"
#include "runtime/presentation/font_icon_manager.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/game_downloader.h"
#include "runtime/shell/game_random.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/input_state.h"
#include "runtime/shell/midi_dll.h"
#include "runtime/shell/sound_manager.h"
#include "runtime/shell/test_play_hotkeys.h"

namespace {

// Fixture that pins the tile size to 32 for every test, since the window defaults and scroll
// limits checked below are derived from it.
class SystemValuesTest : public EventTestSupport::EventHostTest {
protected:
    // Saves the tile size before overwriting it; TearDown puts it back after the base fixture's
    // own state.
    void SetUp() override {
        EventHostTest::SetUp();
        savedTileSize_ = TileSize;
        TileSize = 32;
    }
    void TearDown() override {
        TileSize = savedTileSize_;
        EventHostTest::TearDown();
    }
    // Reads integer system value number through the store, with no calling event.
    int32_t Read(int32_t number) { return store->ReadIntVariable(9000000 + number, nullptr); }
    void Write(int32_t number, int32_t value) { store->WriteIntVariable(9000000 + number, value, nullptr); }

private:
    int32_t savedTileSize_ = 32;
};

// A table of write/read pairs shows each number's clamping; numbers with no field read -1 after a
// write.
TEST_F(SystemValuesTest, WritesAreClampedToTheirFieldAndReadBackFromIt) {
    // The windows start at their own default place, which reads as the -1 stored.
    for (int32_t number = 1; number <= 4; ++number) EXPECT_EQ(Read(number), -1) << number;
    // Cases run in order and share state, so a later row for the same number (1, 15, 42, 74, 125,
    // 146) sees the earlier write.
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
    // Each write goes through the store and the read comes straight back, so the read shows what
    // the field kept rather than what was written.
    for (const auto& c : cases) {
        Write(c.number, c.written);
        EXPECT_EQ(Read(c.number), c.read) << "value " << c.number << " written " << c.written;
    }
    // Value 1 was written 40 above, so the message window's X field shows that the system value is
    // that field, not a copy.
    EXPECT_EQ(systemState.messageWindowX, 40) << "the message window reads the same field";
    // -1 stores the default place itself, which the windows then take as any position.
    Write(2, -1);
    EXPECT_EQ(systemState.messageWindowY, 304);
    Write(4, -1);
    EXPECT_EQ(systemState.choiceWindowY, 170);
    // The defaults follow the tile size and the screen scale.
    const int32_t savedScale = ScreenScale;
    TileSize = 16;
    ScreenScale = 2;
    // At tile size 16 each default is exactly half of the one at 32: 16 to 8, 304 to 152, 320 to
    // 160, 170 to 85.
    const std::array<int32_t, 4> small = {8, 152, 160, 85};
    for (int32_t number = 1; number <= 4; ++number) {
        Write(number, -1);
        EXPECT_EQ(Read(number), small[size_t(number - 1)]) << number;
    }
    ScreenScale = savedScale;
    TileSize = 32;
    EXPECT_EQ(systemState.keyRepeatDelay, 30) << "the input poll reads the same field";
    EXPECT_EQ(systemState.padInputOn, 0);
    // Number -1 has no field: the apply is ignored and the read gives the -1 sentinel.
    ApplySystemVariable(*store, -1, 5);
    EXPECT_EQ(ReadSystemValue(*store, -1), -1);
}

// Both margin fields start at -999, so at version 229 the reads still show -999, proving the
// writes were dropped rather than clamped.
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

// Key codes and pad codes for the three actions live at 52 to 54 and 55 to 57; the rows run in
// order, each on the previous row's result.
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
    // After each write all six values are read, so a swap shows in the action that gave its code
    // up as well as in the written one.
    for (const auto& c : cases) {
        Write(c.number, c.written);
        for (int32_t action = 0; action < 3; ++action) {
            EXPECT_EQ(Read(52 + action), c.keys[action]) << c.number << " " << c.written << " action " << action;
            EXPECT_EQ(Read(55 + action), c.pads[action]) << c.number << " " << c.written << " action " << action;
        }
    }
    // The keyboard half of the assignment is the key configuration itself, matching the last row's
    // reads of 52 to 54.
    EXPECT_EQ(systemState.keyConfig.keyConfigKeys, (std::array<int32_t, 3>{145, 144, 130}));
}

// String numbers 9 and 68 have no text behind them: writes are dropped and reads give the empty
// string, while 26 keeps what was written.
TEST_F(SystemValuesTest, StringsOutsideTheirRowsAreIgnored) {
    store->WriteStringVariable(9900026, nullptr, "before");
    store->WriteStringVariable(9900009, nullptr, "nine");
    store->WriteStringVariable(9900068, nullptr, "sixty-eight");
    EXPECT_EQ(store->ReadStringVariable(9900026, nullptr), "before");
    EXPECT_EQ(store->ReadStringVariable(9900009, nullptr), "");
    EXPECT_EQ(store->ReadStringVariable(9900068, nullptr), "");
}

// Read-only values come from the running player's state; the generator seed is saved first because
// value 110 below overwrites it.
TEST_F(SystemValuesTest, LiveValuesReadAndSetTheRunningPlayer) {
    const int32_t seed = GameRandom(int32_t(GameRandomMode::Read));
    run.messageSystemValue = 1;
    run.chosenIndex = 2;
    run.executedLines = 77;
    run.downloadStatus = 404;
    // The play-time second began 2,500 ms ago: the read says at most 1999.
    auto& clock = static_cast<Platform::HeadlessClock&>(Platform::Clock());
    run.playTimeBaseMs = MxLib::ClockMs() - 2500;
    // The player stands on its cell (precise positions count quarter pixels, a cell is half a tile).
    player.gridX = 2;
    player.gridY = 3;
    // Precise positions are quarter pixels and a cell is half of a 32 tile, so a cell is 64 units:
    // grid 2 gives 128 and grid 3 gives 192, on the cell exactly.
    player.preciseX = 2 * 32 * 2;
    player.preciseY = 3 * 32 * 2;
    player.pixelOffsetX = player.pixelOffsetY = 0;
    // The basic data's tile-size byte as stored, signed, whatever size the game runs at.
    basic.byteSettings.assign(1, 0xF0);
    const struct {
        int32_t number, read;
    } reads[] = {{12, 1},    {20, 2},    {30, 1999}, {51, 404}, {108, 77}, {113, 0}, {114, 0},
                 {116, 640}, {117, 480}, {118, -16}, {119, 1},  {84, 1},   {112, 0}, {35, 0}};
    // Among these, 116 and 117 read the 640 by 480 screen, and 35 reads 0 because the player sits
    // exactly on its cell.
    for (const auto& c : reads) EXPECT_EQ(Read(c.number), c.read) << c.number;
    // Writes to read-only values must change neither the value nor the player state behind it.
    for (const int32_t number : {12, 20, 35, 51, 84, 108, 116}) Write(number, 5);
    EXPECT_EQ(run.chosenIndex, 2) << "read-only values ignore writes";
    EXPECT_EQ(Read(12), 1);
    EXPECT_EQ(Read(35), 0);
    // Twelve quarter pixels off across, or four off down, makes value 35 read 1; restoring the
    // offset brings it back to 0.
    player.preciseX += 12;
    EXPECT_EQ(Read(35), 1) << "between tiles, recomputed by the read";
    player.preciseX -= 12;
    player.preciseY -= 4;
    EXPECT_EQ(Read(35), 1);
    player.preciseY += 4;
    EXPECT_EQ(Read(35), 0);
    // Within the second the read follows the clock from one read to the next; a write goes to
    // the field, which the read does not take.
    run.playTimeBaseMs = MxLib::ClockMs();
    clock.AdvanceUs(250000);
    EXPECT_EQ(Read(30), 250);
    // The written 123 lands in the stored play time, yet the next read still follows the clock:
    // 250 plus one more millisecond gives 251.
    Write(30, 123);
    EXPECT_EQ(systemState.playTimeMs, 123);
    clock.AdvanceUs(1000);
    EXPECT_EQ(Read(30), 251);
    {
        // A save's snapshot reads the running game's milliseconds, and its pointer flag
        // written leaves the running game's cursor as the running game's flag has it.
        Game_SystemState snapshotState;
        snapshotState.playTimeMs = 7;
        Game_VariableStore snapshot;
        // A store whose system state is its own object stands for a save snapshot; its play time
        // of 7 is not what value 30 reads.
        snapshot.systemState = &snapshotState;
        EXPECT_EQ(ReadSystemValue(snapshot, 30), 251);
        const int32_t savedWindowY = InputState.mouseWindowY;
        InputState.mouseWindowY = 10;
        Write(74, 0);
        // The running cursor's visibility is recorded so that the snapshot's writes can be shown
        // to leave it alone.
        const int hidden = MxLib::MouseCursorVisibleGet();
        ApplySystemVariable(snapshot, 74, 1);
        EXPECT_EQ(snapshotState.mouseCursorShown, 1);
        EXPECT_EQ(MxLib::MouseCursorVisibleGet(), hidden) << "the running game's cursor stays";
        Write(74, 1);
        EXPECT_EQ(MxLib::MouseCursorVisibleGet(), 1);
        ApplySystemVariable(snapshot, 74, 0);
        EXPECT_EQ(MxLib::MouseCursorVisibleGet(), 1) << "the running game's cursor stays";
        InputState.mouseWindowY = savedWindowY;
    }
    Write(75, 1);
    // Values 75 and 83 are kept in the running player's two-slot array, not in the system state.
    Write(83, -3600);
    EXPECT_EQ(run.systemValues, (std::array<int32_t, 2>{1, -3600}));
    EXPECT_EQ(Read(83), -3600);
    Write(110, 4242);
    EXPECT_EQ(Read(110), 4242);
    // Value 110 is the seed of the shared generator, so the test sets the seed back afterwards.
    EXPECT_EQ(GameRandom(int32_t(GameRandomMode::Read)), 4242) << "the game's one generator";
    GameRandom(int32_t(GameRandomMode::Set), uint32_t(seed));
    basic.byteSettings.resize(21);
    basic.byteSettings[20] = 1;
    // With the data's language byte (index 20) set to 1, writing 7 reads back as 1.
    Write(141, 7);
    EXPECT_EQ(Read(141), 1);
    EXPECT_EQ(systemState.messageLanguage, 1);
    Write(141, 0);
    EXPECT_EQ(MessageLanguageIndex, 0);
    // Writing -1 keeps -1 in the stored language while the live index takes the data's language.
    Write(141, -1);
    EXPECT_EQ(systemState.messageLanguage, -1);
    EXPECT_EQ(MessageLanguageIndex, 1) << "the language of the game data";
    // -1 takes the data's message-language byte itself, whatever language slot the data's
    // texts are stored in; a byte the catalogue has no texts for gives Japanese.
    basic.byteSettings.resize(21);
    // Rows pair the texts' slot byte (index 17) with the language byte (index 20); bytes 2 and
    // 0xFF have no texts and give index 0.
    const struct {
        uint8_t slot, language;
        int32_t index;
    } languages[] = {{1, 0, 0}, {1, 1, 1}, {2, 0, 0}, {5, 0, 0}, {3, 1, 1}, {4, 2, 0}, {6, 0xFF, 0}};
    for (const auto& row : languages) {
        basic.byteSettings[17] = row.slot;
        basic.byteSettings[20] = row.language;
        // Each row starts the index at the other value, so a write that did nothing would fail the
        // check.
        MessageLanguageIndex = 1 - row.index;
        Write(141, -1);
        EXPECT_EQ(MessageLanguageIndex, row.index) << int(row.slot) << " " << int(row.language);
    }
    MessageLanguageIndex = 0;
    // At 960 by 540, value 84 reads -1, where 640 by 480 read 1.
    ScreenWidth = 960;
    ScreenHeight = 540;
    EXPECT_EQ(Read(84), -1);
    ScreenWidth = 640;
    ScreenHeight = 480;
}

// String values: some writes set system state fields, others are read-only views of the running
// player's texts.
TEST_F(SystemValuesTest, StringsReadAndWriteTheirOwnTexts) {
    const std::string proxy = ProxyHost;
    run.messageText = "shown now";
    run.texts[0] = "first choice";
    run.texts[9] = "tenth choice";
    // Helpers reach string system values at 9900000 plus the number.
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
    // Numbers 40 to 49 read choice texts 0 to 9: 40 is the first choice and 49 the tenth.
    EXPECT_EQ(text(40), "first choice");
    EXPECT_EQ(text(49), "tenth choice");
    EXPECT_EQ(text(52), DataFolder);
    EXPECT_EQ(text(72), "");
    // The backslash span and the doubled slash each become one slash in the stored graphic name,
    // and the read returns that form.
    put(10, "Chara\x01\x02\x01hero//walk.png");
    EXPECT_EQ(player.graphicName, "Chara/hero/walk.png");
    EXPECT_EQ(text(10), "Chara/hero/walk.png");
    player.followers[4].graphicName = "f5.png";
    // Number 15 reads the graphic name of follower index 4.
    EXPECT_EQ(text(15), "f5.png");
    ProxyHost = proxy;
}

// Scroll values 104 and 105 are clamped so the view stays on the map; the map is 30 by 20 tiles of
// 32.
TEST_F(SystemValuesTest, ScrollValuesKeepTheViewOnTheMap) {
    map.mapData.info.width = 30;
    map.mapData.info.height = 20;
    // Without looping the view spans 20 tiles across, giving a limit of 320 for 104; with looping
    // both limits widen and go negative.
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
    // A map 12 tiles wide is narrower than the view, so any write to 104 stores 0 display offset.
    map.mapData.info.width = 12;  // narrower than 20 tiles: every value gives 0
    Write(104, 64);
    EXPECT_EQ(map.displayX, 0);
    Game_VariableStore snapshot;
    snapshot.systemState = &systemState;
    Write(105, 0);
    // Applying a scroll through a snapshot store, even one sharing the running system state,
    // leaves the map's display position at 0.
    ApplySystemVariable(snapshot, 105, 32);
    EXPECT_EQ(map.displayY, 0) << "a snapshot's store does not scroll";
}

// Clock values 76 to 82 come from the headless clock's injected wall time, not the host's.
TEST_F(SystemValuesTest, ClockValuesReadTheInjectedWallClock) {
    auto& clock = *static_cast<Platform::HeadlessClock*>(Platform::Installed().clock);
    // Wall time 1700000000 seconds with a local offset of nine hours and no daylight saving.
    clock.SetWallClock(1700000000, 9 * 3600, false);
    // Calendar fields as Python's datetime gives them for the same instants.
    const struct {
        int32_t universal, offset;
        int32_t fields[6];
    } cases[] = {
        {1, 0, {2023, 11, 14, 22, 13, 20}},
        {0, 0, {2023, 11, 15, 7, 13, 20}},  // local time, nine hours ahead
        {1, 951782399 - 1700000000, {2000, 2, 28, 23, 59, 59}},
        {1, 951782400 - 1700000000, {2000, 2, 29, 0, 0, 0}},
        {2, -1700000000, {1970, 1, 1, 9, 0, 0}},  // only 1 chooses universal time
    };
    for (const auto& c : cases) {
        // Value 75 picks universal time when 1, and value 83 adds seconds to the instant before
        // the fields are split.
        Write(75, c.universal);
        Write(83, c.offset);
        // Fields 77 to 82 are year, month, day, hour, minute and second.
        for (int32_t i = 0; i < 6; ++i)
            EXPECT_EQ(Read(77 + i), c.fields[i]) << c.universal << " " << c.offset << " " << i;
    }
    Write(75, 1);
    Write(83, 0);
    Write(82, 5);
    // Advancing 61 seconds moves 22:13:20 to 22:14:21, so the write of 5 to value 82 had no
    // lasting effect.
    clock.AdvanceUs(61000000);
    EXPECT_EQ(Read(81), 14) << "the clock runs on; writes are ignored";
    EXPECT_EQ(Read(82), 21);
    EXPECT_EQ(Read(76), 0);
    // Value 76 follows the clock's daylight-saving flag, 0 before and 1 once the clock reports it.
    clock.SetWallClock(1700000000, 0, true);
    EXPECT_EQ(Read(76), 1);
}

// The abort of a running download by writing -1 is tested with the downloader itself.
TEST_F(SystemValuesTest, DownloadValuesReadTheProgressAndIgnoreOtherWrites) {
    // The downloader's six progress entries are what values 43 to 48 read, in order.
    const auto saved = Downloader.progress;
    Downloader.progress = {1000, 4000, 500, 2, 6, 0};
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(Read(43 + i), Downloader.progress[size_t(i)]) << 43 + i;
    Write(43, 7);
    Write(48, 1);
    EXPECT_EQ(Read(43), 1000);
    EXPECT_EQ(Read(48), 0);
    Write(48, -1);  // nothing running: nothing to stop
    Downloader.progress = saved;
}

// Music and ambient volumes, their corrections, the effect volume and tempo, each checked against
// the sound manager's playing state.
TEST_F(SystemValuesTest, SoundValuesSetThePlayingVolumeAndCorrection) {
    const Game_SoundManager savedManager = SoundManager;
    const Game_SystemState savedState = CurrentSoundState();
    SoundManager.bgmVolume = 80;
    SoundManager.bgmFadeLeft = -1;
    systemState.bgmVolumePercent = 50;
    // With a correction of 50, a written 60 plays at 30; a fade of 3 steps begins from the
    // previous playing volume 80.
    Write(95, 60);
    EXPECT_EQ(SoundManager.bgmFadeLeft, 3);
    EXPECT_EQ(SoundManager.bgmFadeLength, 3);
    EXPECT_EQ(SoundManager.bgmFadeFromVolume, 80) << "the fade starts from the volume before";
    EXPECT_EQ(SoundManager.bgmVolume, 30) << "60% of the 50% correction";
    EXPECT_EQ(run.musicEntryVolume, 60);
    EXPECT_EQ(Read(95), 60);
    // A write during a fade keeps its steps and restarts it from the volume the previous write
    // asked for, 30; 100 at 50% plays 50.
    Write(95, 100);  // a fade runs: it goes on, now from the volume the last write asked for
    EXPECT_EQ(SoundManager.bgmFadeLeft, 3);
    EXPECT_EQ(SoundManager.bgmFadeFromVolume, 30);
    EXPECT_EQ(SoundManager.bgmVolume, 50);
    SoundManager.bgsVolume = 40;
    SoundManager.bgsFadeLeft = 1;  // the ambient sound's fade runs too
    systemState.bgsVolumePercent = 100;
    Write(97, 90);
    EXPECT_EQ(SoundManager.bgsFadeLeft, 1);
    EXPECT_EQ(SoundManager.bgsFadeFromVolume, 40);
    EXPECT_EQ(SoundManager.bgsVolume, 90);

    // Correction 200 on a written volume of 100 plays at 200 straight away, without touching the
    // fade.
    Write(100, 200);
    EXPECT_EQ(SoundManager.bgmVolume, 200) << "the playing volume follows the correction at once";
    EXPECT_EQ(SoundManager.bgmFadeLeft, 3);
    EXPECT_EQ(Read(100), 200);
    EXPECT_EQ(CurrentSoundState().bgmVolumePercent, 200) << "and so do the sounds started next";
    run.soundEntryVolume = 70;
    SoundManager.bgsFadeLeft = -1;
    // With no fade running (-1), a correction write sets a one-step fade; 70 at 50% plays 35.
    Write(101, 50);
    EXPECT_EQ(SoundManager.bgsFadeLeft, 0);
    EXPECT_EQ(SoundManager.bgsFadeLength, 1);
    EXPECT_EQ(SoundManager.bgsVolume, 35);
    // A negative correction sets the playing volume as written (a fade then reaches silence
    // before its end); only the stored correction is held at 0.
    Write(101, -20);
    EXPECT_EQ(Read(101), 0);
    // A correction of -20 on 70 plays at -14, while the stored correction reads 0.
    EXPECT_EQ(SoundManager.bgsVolume, -14);
    Write(100, -50);
    EXPECT_EQ(SoundManager.bgmFadeLeft, 3) << "the running fade goes on";
    EXPECT_EQ(Read(100), 0);
    EXPECT_EQ(SoundManager.bgmVolume, -50) << "half the playing volume, negative";
    Write(100, 200);

    // The effect volume is the one the sound manager plays by: 0 mutes, so not even a
    // delayed stop request is queued.
    Write(102, 0);
    // At effect volume 0 no handle is queued; at 30 the sound's handle (-1 here) is recorded.
    SoundManager.Play(Game_SoundManager::kSe, -1, 5, 0, 0);
    EXPECT_TRUE(SoundManager.effectHandles.empty()) << "muted";
    Write(102, 30);
    SoundManager.Play(Game_SoundManager::kSe, -1, 5, 0, 0);
    EXPECT_EQ(SoundManager.effectHandles, std::vector<int32_t>{-1});
    SoundManager.ClearSeLists();

    Game_SystemState snapshotState;
    Game_VariableStore snapshot;
    snapshot.systemState = &snapshotState;
    // A snapshot store takes the correction into its own state only, leaving the playing music at
    // 200.
    ApplySystemVariable(snapshot, 100, 10);
    EXPECT_EQ(snapshotState.bgmVolumePercent, 10);
    EXPECT_EQ(SoundManager.bgmVolume, 200) << "a snapshot's store leaves the sound alone";

    // Static so the captureless MIDI callback can record the tempo it receives.
    static float masterTempo = 0.0f;
    MidiEntryPoints midi;
    midi.setMasterTempo = [](float tempo) MIDI_API { masterTempo = tempo; };
    MidiDll::Instance().Install(&midi);
    SoundManager.midiPlaying = true;
    // A tempo of 150 reaches the MIDI master tempo as 1.5.
    Write(96, 150);
    EXPECT_FLOAT_EQ(masterTempo, 1.5f) << "MIDI music takes the tempo as its master tempo";
    MidiDll::Instance().Install(nullptr);
    Write(98, 70);
    EXPECT_EQ(SoundManager.bgmTempo, 150);
    EXPECT_EQ(Read(96), 150);
    EXPECT_EQ(Read(98), 70);
    SoundManager = savedManager;
    CurrentSoundState() = savedState;
}

// The playing volume is the written volume times the correction, in the game's 32-bit
// arithmetic: a product past 2^31 wraps as it does for every other value a game computes.
TEST_F(SystemValuesTest, ThePlayingVolumeIsA32BitProduct) {
    const Game_SoundManager savedManager = SoundManager;
    const Game_SystemState savedState = CurrentSoundState();
    // 3000000 times 1000 is 3000000000, which wraps in 32 bits to -1294967296; over 100 that is
    // -12949672, the negated volume giving the opposite sign.
    const struct {
        int32_t volume, correction, expected;
    } cases[] = {{200000, 1000, 2000000}, {3000000, 1000, -12949672}, {-3000000, 1000, 12949672}};
    for (const auto& c : cases) {
        systemState.bgmVolumePercent = c.correction;
        systemState.bgsVolumePercent = c.correction;
        Write(95, c.volume);
        Write(97, c.volume);
        EXPECT_EQ(SoundManager.bgmVolume, c.expected) << "music " << c.volume << " at " << c.correction << "%";
        EXPECT_EQ(SoundManager.bgsVolume, c.expected) << "ambient " << c.volume << " at " << c.correction << "%";
        // Resetting both corrections to 100 before writing the tested one makes the playing volume
        // come from the correction path this time.
        Write(100, 100);
        Write(101, 100);
        Write(100, c.correction);
        Write(101, c.correction);
        EXPECT_EQ(SoundManager.bgmVolume, c.expected) << "correction " << c.correction << " of " << c.volume;
        EXPECT_EQ(SoundManager.bgsVolume, c.expected) << "correction " << c.correction << " of " << c.volume;
    }
    SoundManager = savedManager;
    CurrentSoundState() = savedState;
}

TEST_F(SystemValuesTest, ResetKindAndWindowValues) {
    const int32_t savedReason = TitleReturnReason;
    // Value 120 is held between 0 and 2: 5 reads 2 and -3 reads 0.
    for (const auto& [written, read] : {std::pair{5, 2}, {-3, 0}, {1, 1}}) {
        Write(120, written);
        EXPECT_EQ(Read(120), read) << written;
    }
    TitleReturnReason = savedReason;

    const int32_t savedMaximized = WindowMaximized, savedMode = WindowModeFlag;
    TestPlayWindowHost& host = TestPlayWindowHostInstalled();
    const TestPlayWindowHost savedHost = host;
    // With no maximised-size callback the headless desktop sets the upper limit, which 150 stays
    // under.
    host.maximizedClientSize = nullptr;  // the headless desktop's work area stands in
    Write(137, 150);
    EXPECT_EQ(Read(137), 150);
    Write(137, 10);
    EXPECT_EQ(Read(137), 25) << "at least a quarter";
    {
        // At most what the system's maximised client area holds, each axis divided apart:
        // 1000 x 700 over 640 x 480 holds 156 % across and 145 % down.
        const int32_t savedWidth = ScreenWidth, savedHeight = ScreenHeight;
        ScreenWidth = 640;
        ScreenHeight = 480;
        host.maximizedClientSize = [](int32_t& w, int32_t& h) {
            w = 1000;
            h = 700;
            return true;
        };
        // The smaller of the two axes wins: 1000 over 640 allows 156 and 700 over 480 allows 145,
        // so 300 and 146 both read 145.
        for (const auto& [written, read] : {std::pair{300, 145}, {140, 140}, {145, 145}, {146, 145}}) {
            Write(137, written);
            EXPECT_EQ(Read(137), read) << written;
        }
        host = savedHost;
        ScreenWidth = savedWidth;
        ScreenHeight = savedHeight;
    }
    // Value 138 reads 0 windowed, 1 when maximised, and 2 once the window-mode flag is 0.
    WindowModeFlag = 1;
    WindowMaximized = 0;
    EXPECT_EQ(Read(138), 0);
    WindowMaximized = 1;
    EXPECT_EQ(Read(138), 1);
    WindowModeFlag = 0;
    EXPECT_EQ(Read(138), 2);
    WindowMaximized = savedMaximized;
    WindowModeFlag = savedMode;
    MxLib::WindowStateReset();
}

// String values for sound file names, the title template, fonts, pads and the running event.
TEST_F(SystemValuesTest, StringsOfSoundFontsPadsAndTitle) {
    const Game_SystemState savedSound = CurrentSoundState();
    const Game_BasicInfo savedBasic = BasicInfo;
    const int savedTestPlay = TestPlayFlag;
    const auto savedNames = SystemState.fontSlotNames;
    const auto savedStates = SystemState.fontSlotState;
    const auto savedDefaultFont = SystemState.defaultFontName;
    const auto savedSlots = FontManager.slotNames;
    const auto text = [&](int32_t number) { return store->ReadStringVariable(9900000 + number, nullptr); };
    const auto put = [&](int32_t number, const std::string& t) {
        store->WriteStringVariable(9900000 + number, nullptr, t);
    };
    CurrentSoundState().bgmFileName = "BGM/field.ogg";
    CurrentSoundState().bgsFileName = "BGS/rain.ogg";
    EXPECT_EQ(text(33), "BGM/field.ogg");
    EXPECT_EQ(text(34), "BGS/rain.ogg");
    put(33, "x");
    EXPECT_EQ(CurrentSoundState().bgmFileName, "BGM/field.ogg") << "read only";

    // The title template takes index 0 for TITLE and index 8 for TITLE_PLUS of the basic data's
    // strings.
    BasicInfo.stringSettings.assign(13, std::string());
    BasicInfo.stringSettings[0] = "Quest";
    BasicInfo.stringSettings[8] = " II";
    for (const int testPlay : {0, 1}) {
        TestPlayFlag = testPlay;
        // Each title write sets the countdown to -10, so it starts at 0 every pass.
        run.titleInfoCountdown = 0;
        put(60, "[<TITLE><TITLE_PLUS>]<SOFT>!");
        EXPECT_EQ(text(60), "[Quest II]!") << "hardware mode has no tag, test play or not";
        EXPECT_EQ(run.titleInfoCountdown, -10);
    }

    put(62, "");
    EXPECT_EQ(text(62), "");
    // Font names that no face matches read back as the not-found marker.
    put(64, "No Such Face 1234");
    EXPECT_EQ(text(64), "<<NotFound>>");
    put(67, "No Such Face 1234");
    EXPECT_EQ(text(67), "<<NotFound>>");
    EXPECT_EQ(text(66), "");
    EXPECT_EQ(text(70), "") << "no pad";
    EXPECT_EQ(text(71), "");
    EXPECT_EQ(text(55), "") << "no event runs";

    // Font, test-play, basic data and sound state are globals shared with other tests, so all are
    // restored.
    SystemState.fontSlotNames = savedNames;
    SystemState.fontSlotState = savedStates;
    SystemState.defaultFontName = savedDefaultFont;
    FontManager.slotNames = savedSlots;
    TestPlayFlag = savedTestPlay;
    BasicInfo = savedBasic;
    CurrentSoundState() = savedSound;
}

}  // namespace
