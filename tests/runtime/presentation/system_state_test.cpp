/*
 * Tests how Game_SystemState builds its defaults, writes its save section and reads it back. The
 * fixture keeps the screen, data, language and quality globals the state reads, and puts them back
 * after each test. SaveBytes runs the writer twice: first a measuring pass with no buffer, then a
 * writing pass into a buffer of the measured size. LoadBytes reads the bytes with a chosen save
 * version and text encoding. FillSavedFields gives every saved field a distinct value and
 * ExpectSavedFieldsEqual compares them all, which together check a round trip; I32At and I16At
 * read little-endian values so tests can check exact offsets. Later tests cut or corrupt the bytes
 * to check older versions, damaged input, long texts, code-page texts and out-of-range values.
 */
#include "runtime/presentation/system_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/catalogue/language_slots.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/basic_info.h"
#include "runtime/data/database.h"
#include "runtime/data/database_startup.h"
#include "runtime/data/save_stream.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/input_state.h"

// The globals the system state reads, set for one test and put back after it.
class SystemStateSectionTest : public ::testing::Test {
protected:
    // Keeps every global the tests change, then sets a 640 by 480 screen at scale 1 with 16-pixel
    // tiles. Word 15 of the basic info is what the reset cases use as the data version, and 300
    // puts it above the 230 at which the choice spacing defaults to 14.
    void SetUp() override {
        keptWidth = ScreenWidth;
        keptHeight = ScreenHeight;
        keptScale = ScreenScale;
        keptTile = TileSize;
        keptWords = BasicInfo.wordSettings;
        keptSystemDb = SystemDatabase;
        keptQuality = DrawQualitySetting;
        // MessageLanguageIndex is read with load(), so it is atomic. A load that carries a message
        // language writes it, as the read-back test shows, so it must be kept and restored here.
        keptLanguage = MessageLanguageIndex.load();
        keptSlot = DataLanguageSlot;
        ScreenWidth = 640;
        ScreenHeight = 480;
        ScreenScale = 1;
        TileSize = 16;
        // Sixteen words so that index 15 exists; all the other words are zero.
        BasicInfo.wordSettings.assign(16, 0);
        BasicInfo.wordSettings[15] = 300;
    }
    // gtest runs TearDown even after a failed assertion, so the globals come back whatever the
    // test did. The save stream is replaced with a default one so that an overrun or valueTooLong
    // mark from one test cannot reach the next.
    void TearDown() override {
        ScreenWidth = keptWidth;
        ScreenHeight = keptHeight;
        ScreenScale = keptScale;
        TileSize = keptTile;
        BasicInfo.wordSettings = keptWords;
        SystemDatabase = keptSystemDb;
        DrawQualitySetting = keptQuality;
        MessageLanguageIndex = keptLanguage;
        DataLanguageSlot = keptSlot;
        SaveStream = Game_SaveStream();
    }

    // Both passes of the save writer over one object, as the save file code runs them.
    static std::vector<uint8_t> SaveBytes(Game_SystemState& s) {
        // The first pass has no buffer and only advances position, which measures the section. The
        // buffer is then sized from that count and the second pass fills it. A field written with
        // different sizes in the two passes makes the position check below fail.
        SaveStream.BeginWrite(nullptr, true);
        EXPECT_TRUE(s.Save());
        std::vector<uint8_t> bytes(size_t(SaveStream.position));
        SaveStream.BeginWrite(bytes.data(), false);
        EXPECT_TRUE(s.Save());
        EXPECT_EQ(size_t(SaveStream.position), bytes.size()) << "both passes advance alike";
        // The last write is expected to be 4 bytes wide, matching the s32 pad switch that ends the
        // section.
        EXPECT_EQ(SaveStream.lastWidth, 4);
        return bytes;
    }
    // The version decides how far Load reads and which upgrades it applies. With utf8 false, texts
    // are converted from the code page chosen by DataLanguageSlot, as the code-page test shows.
    static bool LoadBytes(Game_SystemState& s, std::vector<uint8_t>& bytes, int16_t version, bool utf8 = true) {
        SaveStream.BeginRead(bytes.data(), int32_t(bytes.size()), version, utf8);
        return s.Load();
    }

    // Hold the globals' values between SetUp and TearDown; keptLanguage holds the loaded value of
    // the atomic index.
    int32_t keptWidth = 0, keptHeight = 0, keptScale = 0, keptTile = 0, keptQuality = 0, keptLanguage = 0, keptSlot = 0;
    std::vector<int16_t> keptWords;
    Game_Database keptSystemDb;
};

namespace {

// Byte at is the low byte, so bytes 00 00 80 3E give 0x3E800000. Each byte is widened to uint32_t
// before shifting, so the shift by 24 cannot overflow an int.
int32_t I32At(const std::vector<uint8_t>& b, size_t at) {
    return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
}
// The cast through int16_t sign-extends, so bytes FF FF give -1 rather than 65535, which the
// negative tone values need.
int32_t I16At(const std::vector<uint8_t>& b, size_t at) {
    return int16_t(uint16_t(b[at] | b[at + 1] << 8));
}

// Gives every saved field a value of its own, different from its default.
void FillSavedFields(Game_SystemState& s) {
    // Values count up from 1001 in list order, so a field read into a neighbour's slot shows up as
    // a mismatch. The sixty-five int fields take 1001 to 1065.
    int32_t n = 1000;
    s.reservedByteA = 7;
    s.reservedByteB = 8;
    for (int32_t* f : {&s.playTimeSeconds,   &s.reservedInt,       &s.faceNumber,         &s.messageWindowX,
                       &s.messageWindowY,    &s.choiceWindowX,     &s.choiceWindowY,      &s.choiceDecideSound,
                       &s.choiceCursorSound, &s.choiceCancelSound, &s.choiceStartRow,     &s.defaultFontSize,
                       &s.panoramaNumber,    &s.panoramaScrollX,   &s.panoramaScrollY,    &s.panoramaThird,
                       &s.fogNumber,         &s.fogScrollX,        &s.fogScrollY,         &s.fogBlend,
                       &s.fogOpacity,        &s.fogThird,          &s.keyRepeatDelay,     &s.keyRepeatInterval,
                       &s.messageSpeed,      &s.defaultTextSpeed,  &s.messageTextSetting, &s.scrollLock,
                       &s.textShadow,        &s.mouseUse,          &s.transitionImage,    &s.transitionValue,
                       &s.choiceCursorBlend, &s.decideKeyRepeat,   &s.cancelKeyRepeat,    &s.animationCounter,
                       &s.bgmVolumePercent,  &s.bgsVolumePercent,  &s.seVolumePercent,    &s.bgmVolume,
                       &s.bgmTempo,          &s.bgmPosition,       &s.bgsVolume,          &s.bgsTempo,
                       &s.bgsPosition,       &s.characterOffset,   &s.textInputMode,      &s.immediateRoute,
                       &s.rubySize,          &s.mapDrawMode,       &s.pixelExactPictures, &s.smoothZoom,
                       &s.fontThickness,     &s.noTilesInSave,     &s.diagonalRateX,      &s.diagonalRateY,
                       &s.centreOffsetX,     &s.centreOffsetY,     &s.mapDrawOption,      &s.filterActive,
                       &s.mapEffect,         &s.choiceSpacingX,    &s.choiceSpacingY,     &s.messageLanguage,
                       &s.padInputOn})
        *f = ++n;
    // These stay small so they fall below the data count minus ten that the round-trip test sets
    // up (30 - 10 = 20). At or above that limit the writer stores something else, as the layout
    // test shows when -1 is written as -3.
    s.currentBgm = 3;
    s.currentBgs = 4;
    // This overrides the counted value so that a load sets the global message language index to 1,
    // which the read-back test checks.
    s.messageLanguage = 1;
    // The twelve channel values run 1066 - 1200 = -134 up to -123, so the sign of the 16-bit
    // entries goes through the round trip.
    for (auto* channels : {&s.toneCurrent, &s.toneTarget, &s.toneStart, &s.flashColor})
        for (int16_t& c : *channels) c = int16_t(++n - 1200);
    // These ten 16-bit fields take 1078 - 900 = 178 up to 187, well inside int16_t.
    for (int16_t* f :
         {&s.toneRemaining, &s.toneTotal, &s.flashRemaining, &s.flashTotal, &s.playerShadow, &s.keyWaitCursorX,
          &s.keyWaitCursorOffset, &s.textInputBoxX, &s.textInputBoxY, &s.followerDistance})
        *f = int16_t(++n - 900);
    // Each slot gets thirteen values from 1088 on, so the two slots differ from each other as well
    // as from their defaults.
    for (Game_ScreenFilterSlot& f : s.filterSlots)
        for (int32_t* v : {&f.hueMode, &f.hueTarget, &f.saturationTarget, &f.brightnessTarget, &f.hueStart,
                           &f.saturationStart, &f.brightnessStart, &f.blurTarget, &f.blurStart, &f.hsbRemaining,
                           &f.hsbTotal, &f.blurRemaining, &f.blurTotal})
            *v = ++n;
    // Byte-wide flags take small values. The layout test expects eventsMoveDuringMain 1 at byte
    // 130 and choiceSetting 0 at byte 161.
    s.eventsMoveDuringMain = 1;
    s.choiceSetting = 0;
    s.transitionMode = 3;
    s.mouseCursorShown = 1;
    s.followingFlag = 0;
    s.padHatDirections = 0;
    s.padStickDirections = 2;
    // Three names, one of them empty, so the list writes a count and then each name as an s32
    // length that includes the closing zero. The control bytes in the third name must pass through
    // unchanged.
    s.savedPartyGraphics = {"hero.png", "", "mage\x01\x04\x0c\x02.png"};
    // Six entries, one more than a fresh object has, so a load must grow the list to the stored
    // count.
    s.followerShadows = {9, -1, 8, 7, 6, 5};
    s.keyConfig.keyConfigKeys = {101, 102, 103};
    s.keyConfig.keyConfigPadButtons = {0x80, 0x100, 0x200};
    s.messagePrefix = "<<";
    s.messageSuffix = ">>";
    s.bgmFileName = "BGM/field.ogg";
    s.bgsFileName = "BGS/rain.ogg";
    s.customPanorama = "Picture/sky.png";
    s.customFog = "Picture/mist.png";
    s.reservedStrings = {"a", "bb", "ccc"};
    // A UTF-8 title, which a UTF-8 load keeps as it stands.
    s.windowTitle = "タイトル";
    s.fontSlotNames = {"Sans", "", "Serif", "Mono", "Extra"};
    // The action bytes alternate 0 and 1 and every third key byte is 1, so a tail read shifted by
    // one byte fails the comparison.
    for (size_t i = 0; i < s.inputActionBytes.size(); ++i) s.inputActionBytes[i] = uint8_t(i % 2);
    for (size_t i = 0; i < s.keyEnableBytes.size(); ++i) s.keyEnableBytes[i] = uint8_t(i % 3 == 0);
    s.furtherInputBytes = {0, 1};
    s.choiceCursorBlend = 2;  // the range an event may write
}

// Every saved field compared; the draw factor and mode are the machine's and stay.
void ExpectSavedFieldsEqual(const Game_SystemState& a, const Game_SystemState& b) {
    // Compares raw bytes, so a fixed array or a whole filter slot is checked in one call.
    auto sameBytes = [](const auto& x, const auto& y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    EXPECT_EQ(a.reservedByteA, b.reservedByteA);
    EXPECT_EQ(a.reservedByteB, b.reservedByteB);
    // Pairs of field addresses let one loop check every int field, and the failure message names
    // the index of the field that differs.
    const std::pair<const int32_t*, const int32_t*> ints[] = {{&a.playTimeSeconds, &b.playTimeSeconds},
                                                              {&a.reservedInt, &b.reservedInt},
                                                              {&a.currentBgm, &b.currentBgm},
                                                              {&a.currentBgs, &b.currentBgs},
                                                              {&a.faceNumber, &b.faceNumber},
                                                              {&a.messageWindowX, &b.messageWindowX},
                                                              {&a.messageWindowY, &b.messageWindowY},
                                                              {&a.choiceWindowX, &b.choiceWindowX},
                                                              {&a.choiceWindowY, &b.choiceWindowY},
                                                              {&a.choiceDecideSound, &b.choiceDecideSound},
                                                              {&a.choiceCursorSound, &b.choiceCursorSound},
                                                              {&a.choiceCancelSound, &b.choiceCancelSound},
                                                              {&a.choiceStartRow, &b.choiceStartRow},
                                                              {&a.defaultFontSize, &b.defaultFontSize},
                                                              {&a.panoramaNumber, &b.panoramaNumber},
                                                              {&a.panoramaScrollX, &b.panoramaScrollX},
                                                              {&a.panoramaScrollY, &b.panoramaScrollY},
                                                              {&a.panoramaThird, &b.panoramaThird},
                                                              {&a.fogNumber, &b.fogNumber},
                                                              {&a.fogScrollX, &b.fogScrollX},
                                                              {&a.fogScrollY, &b.fogScrollY},
                                                              {&a.fogBlend, &b.fogBlend},
                                                              {&a.fogOpacity, &b.fogOpacity},
                                                              {&a.fogThird, &b.fogThird},
                                                              {&a.keyRepeatDelay, &b.keyRepeatDelay},
                                                              {&a.keyRepeatInterval, &b.keyRepeatInterval},
                                                              {&a.messageSpeed, &b.messageSpeed},
                                                              {&a.defaultTextSpeed, &b.defaultTextSpeed},
                                                              {&a.messageTextSetting, &b.messageTextSetting},
                                                              {&a.scrollLock, &b.scrollLock},
                                                              {&a.textShadow, &b.textShadow},
                                                              {&a.mouseUse, &b.mouseUse},
                                                              {&a.transitionImage, &b.transitionImage},
                                                              {&a.transitionValue, &b.transitionValue},
                                                              {&a.choiceCursorBlend, &b.choiceCursorBlend},
                                                              {&a.decideKeyRepeat, &b.decideKeyRepeat},
                                                              {&a.cancelKeyRepeat, &b.cancelKeyRepeat},
                                                              {&a.animationCounter, &b.animationCounter},
                                                              {&a.bgmVolumePercent, &b.bgmVolumePercent},
                                                              {&a.bgsVolumePercent, &b.bgsVolumePercent},
                                                              {&a.seVolumePercent, &b.seVolumePercent},
                                                              {&a.bgmVolume, &b.bgmVolume},
                                                              {&a.bgmTempo, &b.bgmTempo},
                                                              {&a.bgmPosition, &b.bgmPosition},
                                                              {&a.bgsVolume, &b.bgsVolume},
                                                              {&a.bgsTempo, &b.bgsTempo},
                                                              {&a.bgsPosition, &b.bgsPosition},
                                                              {&a.characterOffset, &b.characterOffset},
                                                              {&a.textInputMode, &b.textInputMode},
                                                              {&a.immediateRoute, &b.immediateRoute},
                                                              {&a.rubySize, &b.rubySize},
                                                              {&a.mapDrawMode, &b.mapDrawMode},
                                                              {&a.pixelExactPictures, &b.pixelExactPictures},
                                                              {&a.smoothZoom, &b.smoothZoom},
                                                              {&a.fontThickness, &b.fontThickness},
                                                              {&a.noTilesInSave, &b.noTilesInSave},
                                                              {&a.diagonalRateX, &b.diagonalRateX},
                                                              {&a.diagonalRateY, &b.diagonalRateY},
                                                              {&a.centreOffsetX, &b.centreOffsetX},
                                                              {&a.centreOffsetY, &b.centreOffsetY},
                                                              {&a.mapDrawOption, &b.mapDrawOption},
                                                              {&a.filterActive, &b.filterActive},
                                                              {&a.mapEffect, &b.mapEffect},
                                                              {&a.choiceSpacingX, &b.choiceSpacingX},
                                                              {&a.choiceSpacingY, &b.choiceSpacingY},
                                                              {&a.messageLanguage, &b.messageLanguage},
                                                              {&a.padInputOn, &b.padInputOn}};
    for (size_t i = 0; i < std::size(ints); ++i) EXPECT_EQ(*ints[i].first, *ints[i].second) << "int field " << i;
    EXPECT_TRUE(sameBytes(a.toneCurrent, b.toneCurrent) && sameBytes(a.toneTarget, b.toneTarget) &&
                sameBytes(a.toneStart, b.toneStart) && sameBytes(a.flashColor, b.flashColor));
    // Each pair holds copies of two 16-bit values, so the binding compares values, not addresses.
    for (auto [x, y] :
         {std::pair{a.toneRemaining, b.toneRemaining}, std::pair{a.toneTotal, b.toneTotal},
          std::pair{a.flashRemaining, b.flashRemaining}, std::pair{a.flashTotal, b.flashTotal},
          std::pair{a.playerShadow, b.playerShadow}, std::pair{a.keyWaitCursorX, b.keyWaitCursorX},
          std::pair{a.keyWaitCursorOffset, b.keyWaitCursorOffset}, std::pair{a.textInputBoxX, b.textInputBoxX},
          std::pair{a.textInputBoxY, b.textInputBoxY}, std::pair{a.followerDistance, b.followerDistance}})
        EXPECT_EQ(x, y);
    // Both filter slots are checked, each as one block of bytes covering all thirteen ints.
    for (size_t i = 0; i < 2; ++i) EXPECT_TRUE(sameBytes(a.filterSlots[i], b.filterSlots[i])) << "filter slot " << i;
    EXPECT_EQ(a.eventsMoveDuringMain, b.eventsMoveDuringMain);
    EXPECT_EQ(a.choiceSetting, b.choiceSetting);
    EXPECT_EQ(a.transitionMode, b.transitionMode);
    EXPECT_EQ(a.mouseCursorShown, b.mouseCursorShown);
    EXPECT_EQ(a.followingFlag, b.followingFlag);
    EXPECT_EQ(a.padHatDirections, b.padHatDirections);
    EXPECT_EQ(a.padStickDirections, b.padStickDirections);
    EXPECT_EQ(a.savedPartyGraphics, b.savedPartyGraphics);
    EXPECT_EQ(a.followerShadows, b.followerShadows);
    EXPECT_EQ(a.keyConfig.keyConfigKeys, b.keyConfig.keyConfigKeys);
    EXPECT_EQ(a.keyConfig.keyConfigPadButtons, b.keyConfig.keyConfigPadButtons);
    EXPECT_EQ(a.messagePrefix, b.messagePrefix);
    EXPECT_EQ(a.messageSuffix, b.messageSuffix);
    EXPECT_EQ(a.bgmFileName, b.bgmFileName);
    EXPECT_EQ(a.bgsFileName, b.bgsFileName);
    EXPECT_EQ(a.customPanorama, b.customPanorama);
    EXPECT_EQ(a.customFog, b.customFog);
    EXPECT_EQ(a.reservedStrings, b.reservedStrings);
    EXPECT_EQ(a.windowTitle, b.windowTitle);
    EXPECT_EQ(a.fontSlotNames, b.fontSlotNames);
    EXPECT_EQ(a.inputActionBytes, b.inputActionBytes);
    EXPECT_EQ(a.keyEnableBytes, b.keyEnableBytes);
    EXPECT_EQ(a.furtherInputBytes, b.furtherInputBytes);
}

// Section sizes of a fresh object: the fixed part, then what each version adds.
constexpr size_t kFixedPart = 183;
// 183 fixed bytes, then the 4-byte count of an empty party list, then the follower-shadow count
// with its five default s32 entries (4 + 20), then 20 more bytes: 183 + 4 + 24 + 20 = 231.
constexpr size_t kThroughV100 = kFixedPart + 4 + (4 + 5 * 4) + 5 * 4;

}  // namespace

// The global system state is built before the entry point: that constructor reads no other
// global and takes the screen the globals start with; the game main's reset reads them.
TEST_F(SystemStateSectionTest, TheProgramStartStateReadsNoOtherGlobal) {
    // These globals are set to values that would change a reset's result, so a start state that
    // read them would show it.
    ScreenWidth = 320;
    TileSize = 16;
    DrawQualitySetting = 2;
    // None of this object's font size 22, cursor X 320, quality 0 and spacing -999 follows the 320
    // width, 16 tile or quality 2 set above.
    const Game_SystemState start{Game_SystemState::kProgramStart};
    EXPECT_EQ(start.defaultFontSize, 22);
    EXPECT_EQ(start.keyWaitCursorX, 320);
    EXPECT_EQ(start.drawQualityMode, 0);
    EXPECT_EQ(start.choiceSpacingX, -999);
    // The default constructor resets from the globals. Cursor X is ten 16-pixel tiles, 160; the
    // quality is DrawQualitySetting, 2; and data version 300 from SetUp gives a spacing of 14.
    Game_SystemState restart;
    EXPECT_EQ(restart.defaultFontSize, 12);
    EXPECT_EQ(restart.keyWaitCursorX, 160);
    EXPECT_EQ(restart.drawQualityMode, 2);
    EXPECT_EQ(restart.choiceSpacingX, 14);
}

TEST_F(SystemStateSectionTest, ResetDefaultsFollowTheScreenAndTheData) {
    struct ScreenCase {
        int32_t width, scale, tile, version, fontSize, ruby, cursorX, cursorOffset, boxX, boxY, spacing;
    };
    // The cases bear out these rules. Cursor X is ten tiles (32 gives 320), and box Y is 12.5
    // tiles (40 gives 500). The offset and box X are 4.3 and 4.7 tiles rounded down (48 gives 206
    // and 225). The font is 12 below a width of 640 after dividing by scale, 22 at 640, and 28 at
    // 800 and 1280; ruby is 10 with the two larger fonts and 5 with 12. Spacing is 14 divided by
    // scale from version 230 and -999 below it.
    const ScreenCase cases[] = {
        {640, 1, 16, 300, 22, 10, 160, 68, 75, 200, 14},  // 16 x 4.3 = 68.8, x 4.7 = 75.2
        {800, 1, 32, 230, 28, 10, 320, 137, 150, 400, 14},
        {640, 2, 16, 230, 12, 5, 160, 68, 75, 200, 7},  // 320 wide at scale 2
        {639, 1, 40, 229, 12, 5, 400, 172, 188, 500, -999},
        {1280, 1, 48, 100, 28, 10, 480, 206, 225, 600, -999},
        {320, 1, 32, 230, 12, 5, 320, 137, 150, 400, 14},  // ten tiles, even at the right edge
        {640, 2, 32, 230, 12, 5, 320, 137, 150, 400, 7},
    };
    // The globals change before each object is built, because the defaults are computed when it is
    // constructed.
    for (const ScreenCase& c : cases) {
        ScreenWidth = c.width;
        ScreenScale = c.scale;
        TileSize = c.tile;
        BasicInfo.wordSettings[15] = int16_t(c.version);
        // Quality 1 for every case, so each object must take mode 1 and the matching factor 0.5.
        DrawQualitySetting = 1;
        Game_SystemState s;
        // The label names the width, scale and tile of a failing case.
        const std::string at = std::to_string(c.width) + "/" + std::to_string(c.scale) + "/" + std::to_string(c.tile);
        EXPECT_EQ(s.defaultFontSize, c.fontSize) << at;
        EXPECT_EQ(s.rubySize, c.ruby) << at;
        EXPECT_EQ(s.keyWaitCursorX, c.cursorX) << at;
        EXPECT_EQ(s.keyWaitCursorOffset, c.cursorOffset) << at;
        EXPECT_EQ(s.textInputBoxX, c.boxX) << at;
        EXPECT_EQ(s.textInputBoxY, c.boxY) << at;
        EXPECT_EQ(s.choiceSpacingX, c.spacing) << at;
        EXPECT_EQ(s.choiceSpacingY, c.spacing) << at;
        EXPECT_EQ(s.drawQualityMode, 1);
        EXPECT_FLOAT_EQ(s.DrawRateFactor(), 0.5f) << "the factor always matches the mode";
    }

    // The defaults named with the fields, and what Reset restores after a game changed it.
    Game_SystemState s;
    EXPECT_EQ(s.currentBgm, -1);
    EXPECT_EQ(s.messageWindowX, -1);
    EXPECT_EQ(s.choiceWindowY, -1);
    EXPECT_EQ(s.choiceDecideSound, -1);
    EXPECT_EQ(s.toneRemaining, -1);
    EXPECT_EQ(s.flashTotal, -1);
    EXPECT_EQ(s.fogOpacity, 255);
    EXPECT_EQ(s.keyRepeatDelay, 16);
    EXPECT_EQ(s.keyRepeatInterval, 5);
    EXPECT_EQ(s.followerDistance, 2);
    EXPECT_EQ(s.messageSpeed, 120);
    EXPECT_EQ(s.defaultTextSpeed, 1000000);
    EXPECT_EQ(s.transitionValue, 20);
    // Five followers with no shadow (-1) is the length a load grows from.
    EXPECT_EQ(s.followerShadows, std::vector<int32_t>(5, -1));
    EXPECT_EQ(s.keyConfig.keyConfigKeys, (std::array<int32_t, 3>{144, 145, 146}));
    EXPECT_EQ(s.keyConfig.keyConfigPadButtons, (std::array<int32_t, 3>{16, 32, 64}));
    EXPECT_EQ(s.mapDrawOption, 1);
    EXPECT_EQ(s.filterScreen, -1);
    EXPECT_EQ(s.snapshotGraph, (std::array<int32_t, 2>{-1, -1}));
    EXPECT_TRUE(s.mainRunner.isMainRunner);
    // Lists are given the wrong lengths, so Reset must rebuild them and not only clear their
    // values: six font-slot states come back as five zeros, and one name comes back as five empty
    // names.
    s.fontSlotNames = {"x"};
    s.fontSlotState = {1, 2, 3, 4, 5, 6};
    s.windowTitle = "t";
    s.fontThickness = 9;
    s.filterActive = 1;
    s.filterSlots[1].blurTarget = 20;
    s.filterSlots[0].hueMode = 1;
    // Key enable bytes default to 1, so clearing one checks that Reset sets them again.
    s.keyEnableBytes[40] = 0;
    s.messageLanguage = 0;
    s.Reset();
    EXPECT_EQ(s.fontSlotNames, std::vector<std::string>(5));
    EXPECT_EQ(s.fontSlotState, std::vector<int32_t>(5, 0));
    EXPECT_TRUE(s.windowTitle.empty());
    EXPECT_EQ(s.fontThickness, 5);
    EXPECT_EQ(s.filterActive, 0);
    EXPECT_EQ(s.filterSlots[1].blurTarget, 0);
    EXPECT_EQ(s.filterSlots[0].hueMode, 0);
    EXPECT_EQ(s.keyEnableBytes[40], 1);
    EXPECT_EQ(s.messageLanguage, -1);
}

TEST_F(SystemStateSectionTest, DrawQualityIsClampedAndKeptByTheGlobalState) {
    // SystemState is the program-wide object, so its factor and mode are kept here and put back by
    // hand; TearDown only restores DrawQualitySetting.
    const float kept = SystemState.DrawRateFactor();
    const int32_t keptMode = SystemState.drawQualityMode;
    // -4 is held to 0 and 7 to 2. The factor halves with each mode: 1, 0.5 and 0.25.
    for (auto [mode, stored, factor] :
         {std::tuple{-4, 0, 1.0f}, std::tuple{1, 1, 0.5f}, std::tuple{2, 2, 0.25f}, std::tuple{7, 2, 0.25f}}) {
        SetDrawQuality(mode);
        EXPECT_EQ(SystemState.drawQualityMode, stored) << mode;
        EXPECT_EQ(DrawQualitySetting, stored) << mode;
        EXPECT_FLOAT_EQ(SystemState.DrawRateFactor(), factor) << mode;
    }
    // The mode and factor are assigned directly rather than through SetDrawQuality, which would
    // also write DrawQualitySetting.
    SystemState.drawQualityMode = keptMode;
    SystemState.SetDrawRateFactor(kept);
}

TEST_F(SystemStateSectionTest, TheSectionLaysItsFixedPartOutByteForByte) {
    // Three types so that data types 1 and 2 exist; their counts, 20 and 9, set the limits the
    // writer checks for the BGM and BGS numbers.
    SystemDatabase.SetTypeCount(3);
    SystemDatabase.SetDataCount(1, 20);
    SystemDatabase.SetDataCount(2, 9);
    Game_SystemState s;
    FillSavedFields(s);
    s.currentBgm = 9;   // below 20 - 10: kept
    s.currentBgs = -1;  // type 2 has 9 entries: -1 is not below -1, so a by-name sound
    // The factor and mode are written at bytes 18 and 22, though a load does not take them back.
    s.SetDrawRateFactor(0.25f);
    s.drawQualityMode = 2;
    const std::vector<uint8_t> b = SaveBytes(s);
    // Bytes 0 and 1 are the two reserved bytes, and s32 values start at byte 2 with no alignment
    // padding.
    EXPECT_EQ(b[0], 7);
    EXPECT_EQ(b[1], 8);
    EXPECT_EQ(I32At(b, 2), s.playTimeSeconds);
    EXPECT_EQ(I32At(b, 6), s.reservedInt);
    EXPECT_EQ(I32At(b, 10), 9);
    // The by-name sound is written as -3, not as the -1 it held.
    EXPECT_EQ(I32At(b, 14), -3);
    EXPECT_EQ(I32At(b, 18), 0x3E800000) << "0.25 as a 32-bit float";
    EXPECT_EQ(I32At(b, 22), 2);
    // Nine s32 fields fill bytes 26 to 61.
    const int32_t layout[] = {s.faceNumber,        s.messageWindowX,    s.messageWindowY,
                              s.choiceWindowX,     s.choiceWindowY,     s.choiceDecideSound,
                              s.choiceCursorSound, s.choiceCancelSound, s.choiceStartRow};
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(I32At(b, 26 + 4 * i), layout[i]) << i;
    // Tone current, target and start are three s16 each, at 62, 68 and 74, followed by the tone
    // counters at 80 and 82. The flash colour follows at 84, before its counters at 90 and 92.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(I16At(b, 62 + 2 * i), s.toneCurrent[i]);
        EXPECT_EQ(I16At(b, 68 + 2 * i), s.toneTarget[i]);
        EXPECT_EQ(I16At(b, 74 + 2 * i), s.toneStart[i]);
        EXPECT_EQ(I16At(b, 84 + 2 * i), s.flashColor[i]);
    }
    EXPECT_EQ(I16At(b, 80), s.toneRemaining);
    EXPECT_EQ(I16At(b, 82), s.toneTotal);
    EXPECT_EQ(I16At(b, 90), s.flashRemaining);
    EXPECT_EQ(I16At(b, 92), s.flashTotal);
    EXPECT_EQ(I32At(b, 94), s.defaultFontSize);
    EXPECT_EQ(I32At(b, 98), s.panoramaNumber);
    EXPECT_EQ(I32At(b, 106), s.panoramaScrollY);
    EXPECT_EQ(I32At(b, 110), s.fogNumber);
    EXPECT_EQ(I32At(b, 126), s.fogOpacity);
    // The eventsMoveDuringMain byte, which leaves playerShadow at the odd offset 131.
    EXPECT_EQ(b[130], 1);
    EXPECT_EQ(I16At(b, 131), s.playerShadow);
    EXPECT_EQ(I32At(b, 133), s.keyRepeatDelay);
    EXPECT_EQ(I32At(b, 137), s.keyRepeatInterval);
    EXPECT_EQ(I16At(b, 141), s.keyWaitCursorX);
    EXPECT_EQ(I16At(b, 147), s.textInputBoxY);
    EXPECT_EQ(I32At(b, 149), s.messageSpeed);
    EXPECT_EQ(I32At(b, 157), s.messageTextSetting);
    // The choice-setting byte, 0 from FillSavedFields, just before the scroll lock.
    EXPECT_EQ(b[161], 0);
    EXPECT_EQ(I32At(b, 162), s.scrollLock);
    EXPECT_EQ(I32At(b, 166), s.textShadow);
    EXPECT_EQ(I32At(b, 170), s.mouseUse);
    EXPECT_EQ(I32At(b, 174), s.transitionImage);
    EXPECT_EQ(I32At(b, 178), s.transitionValue);
    // The transition-mode byte is the last of the fixed part.
    EXPECT_EQ(b[182], 3);
    EXPECT_EQ(I32At(b, 183), 3) << "party graphics count";
    EXPECT_EQ(I32At(b, 187), 9) << "\"hero.png\" and its zero";
    // Reading to the first zero yields the name without its terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[191])), "hero.png");
    EXPECT_EQ(I32At(b, 200), 1) << "an empty name is its zero alone";
    EXPECT_EQ(b[204], 0);

    // The tail: font-slot names (s32 each), the 272 input bytes and the pad switch.
    const size_t end = b.size();
    EXPECT_EQ(I32At(b, end - 4), s.padInputOn);
    // The 14 action bytes start 276 bytes before the end, and the 256 key bytes follow at end -
    // 262. The two further input bytes at end - 6 and end - 5 hold 0 and 1.
    EXPECT_EQ(0, std::memcmp(&b[end - 4 - 272], s.inputActionBytes.data(), 14));
    EXPECT_EQ(0, std::memcmp(&b[end - 4 - 258], s.keyEnableBytes.data(), 256));
    EXPECT_EQ(b[end - 6], 0);
    EXPECT_EQ(b[end - 5], 1);
    // The last font-slot name takes a 4-byte length and six bytes, so that length starts 10 bytes
    // before the input bytes.
    EXPECT_EQ(I32At(b, end - 4 - 272 - 10), 6) << "\"Extra\" and its zero";
}

TEST_F(SystemStateSectionTest, AFreshSectionHasTheSizeOfItsItems) {
    Game_SystemState s;
    const std::vector<uint8_t> b = SaveBytes(s);
    // An empty text is its length field plus the zero: 2 + 1 bytes for a short string, 4 + 1 for a
    // long one.
    const size_t s16Empty = 3, s32Empty = 5;
    // The sum follows the writing order after version 100 and ends with the 272 input bytes and
    // the 4-byte pad switch. A field added to Save without a matching term here makes the sizes
    // differ.
    const size_t expected = kThroughV100 + 24 + 2 + 2 * s16Empty + 16 + 2 * (s16Empty + 12) + 2 * s16Empty + 2 +
                            3 * s16Empty + 13 * 4 + 2 + 16 + 48 + 48 + 16 + s32Empty + 4 + 5 * s32Empty + 272 + 4;
    EXPECT_EQ(b.size(), expected);
}

TEST_F(SystemStateSectionTest, ASectionReadsBackEveryFieldButTheDrawQuality) {
    SystemDatabase.SetTypeCount(3);
    SystemDatabase.SetDataCount(1, 30);
    SystemDatabase.SetDataCount(2, 30);
    Game_SystemState written;
    FillSavedFields(written);
    std::vector<uint8_t> b = SaveBytes(written);

    // Quality 2 is set before read is built, so its mode and factor come from the machine and not
    // from bytes 18 and 22 of the written section.
    DrawQualitySetting = 2;
    Game_SystemState read;
    // Fields outside the section must keep what the object held before Load.
    read.mapImageNames = {"not saved"};
    read.lastSaveSlot = 4;
    ASSERT_TRUE(LoadBytes(read, b, 142));
    // The read consumed exactly the written bytes and never ran past them.
    EXPECT_EQ(SaveStream.position, int32_t(b.size()));
    EXPECT_EQ(SaveStream.overrun, 0);
    ExpectSavedFieldsEqual(read, written);
    EXPECT_EQ(read.drawQualityMode, 2);
    EXPECT_FLOAT_EQ(read.DrawRateFactor(), 0.25f);
    EXPECT_EQ(read.mapImageNames, std::vector<std::string>{"not saved"});
    EXPECT_EQ(read.lastSaveSlot, 4);
    // Loading message language 1 also updates the global index.
    EXPECT_EQ(MessageLanguageIndex.load(), 1);
}

TEST_F(SystemStateSectionTest, OlderVersionsReadWhatTheyHadAndKeepDefaultsForTheRest) {
    Game_SystemState written;
    FillSavedFields(written);
    // An empty party list and five follower shadows make the written sizes match kThroughV100, so
    // the cut points below land on field boundaries.
    written.savedPartyGraphics.clear();
    written.followerShadows = {1, 2, 3, 4, 5};
    std::vector<uint8_t> full = SaveBytes(written);

    // Each version's section is the front of the current one, as far as that version reads.
    struct VersionCase {
        int16_t version;
        size_t bytes;
    };
    // Versions 98 and 99 each add one s32, at 166 and 170. After kThroughV100, version 101 adds
    // the 24-byte key configuration and 102 the 2-byte follower distance, and later versions add
    // further fields.
    const VersionCase cases[] = {{97, 166},
                                 {99, 174},
                                 {100, kThroughV100},
                                 {101, kThroughV100 + 24},
                                 {102, kThroughV100 + 26},
                                 {103, kThroughV100 + 36},
                                 {105, kThroughV100 + 40},
                                 {107, kThroughV100 + 52}};
    for (const VersionCase& c : cases) {
        // Only the bytes that version reads are given, so a read one byte too far would overrun
        // and the assertion would fail.
        std::vector<uint8_t> front(full.begin(), full.begin() + ptrdiff_t(c.bytes));
        Game_SystemState read;
        ASSERT_TRUE(LoadBytes(read, front, c.version)) << c.version;
        EXPECT_EQ(SaveStream.position, int32_t(c.bytes)) << c.version;
        EXPECT_EQ(read.scrollLock, written.scrollLock) << c.version;
        // Fields newer than the version keep the reset defaults: 0, five -1 entries, key 144,
        // distance 2, an empty prefix, 0 and 100.
        EXPECT_EQ(read.textShadow, c.version >= 98 ? written.textShadow : 0) << c.version;
        EXPECT_EQ(read.followerShadows, c.version >= 100 ? written.followerShadows : std::vector<int32_t>(5, -1));
        EXPECT_EQ(read.keyConfig.keyConfigKeys[0], c.version >= 101 ? 101 : 144) << c.version;
        EXPECT_EQ(read.followerDistance, c.version >= 102 ? written.followerDistance : 2) << c.version;
        EXPECT_EQ(read.messagePrefix, c.version >= 103 ? "<<" : "") << c.version;
        EXPECT_EQ(read.animationCounter, c.version >= 104 ? written.animationCounter : 0) << c.version;
        EXPECT_EQ(read.seVolumePercent, c.version >= 106 ? written.seVolumePercent : 100) << c.version;
        // Fields written after version 107 are never reached, so they keep their reset values.
        EXPECT_TRUE(read.bgmFileName.empty());
        EXPECT_TRUE(read.windowTitle.empty());
        EXPECT_EQ(read.fontSlotNames, std::vector<std::string>(5));
        EXPECT_EQ(read.filterSlots[0].hueTarget, 0);
        EXPECT_EQ(read.padInputOn, 1);
    }

    // Version 96 and older stored 4 more bytes before the map-scroll lock.
    std::vector<uint8_t> v96(full.begin(), full.begin() + 162);
    for (uint8_t junk : {0xAA, 0xBB, 0xCC, 0xDD}) v96.push_back(junk);
    v96.insert(v96.end(), full.begin() + 162, full.begin() + 166);
    Game_SystemState old;
    ASSERT_TRUE(LoadBytes(old, v96, 96));
    // The 166 bytes of the current layout plus the 4 skipped bytes.
    EXPECT_EQ(SaveStream.position, 170);
    EXPECT_EQ(old.scrollLock, written.scrollLock);
    // The byte before the skipped four is still taken as the choice setting.
    EXPECT_EQ(old.choiceSetting, written.choiceSetting);

    // The full section read as version 141 stops before the pad switch.
    Game_SystemState v141;
    // Given the whole current section, a version 141 read stops 4 bytes short and leaves
    // padInputOn at its default of 1.
    ASSERT_TRUE(LoadBytes(v141, full, 141));
    EXPECT_EQ(SaveStream.position, int32_t(full.size() - 4));
    EXPECT_EQ(v141.padInputOn, 1);
    EXPECT_EQ(v141.keyEnableBytes, written.keyEnableBytes);
}

TEST_F(SystemStateSectionTest, ListsGrowToTheStoredCountAndNeverShrink) {
    Game_SystemState written;
    written.savedPartyGraphics = {"a", "b"};
    written.followerShadows = {7, 8};
    std::vector<uint8_t> b = SaveBytes(written);
    Game_SystemState read;
    // Six names already present; the load replaces the first two and leaves the other four.
    read.savedPartyGraphics = {"1", "2", "3", "4", "5", "6"};
    ASSERT_TRUE(LoadBytes(read, b, 142));
    EXPECT_EQ(read.savedPartyGraphics, (std::vector<std::string>{"a", "b", "3", "4", "5", "6"}));
    // The five default shadows are kept as a base, and only the first two take stored values.
    EXPECT_EQ(read.followerShadows, (std::vector<int32_t>{7, 8, -1, -1, -1}));
}

TEST_F(SystemStateSectionTest, CodePageTextsArriveAsUtf8AndOldEscapesAreUpgraded) {
    // Slot 1 chooses the code page used when a save is not UTF-8.
    DataLanguageSlot = 1;
    const std::string nihon = "\x93\xFA\x96\x7B";  // cp932 (Python's codec)
    Game_SystemState written;
    written.windowTitle = nihon;
    written.fontSlotNames[2] = nihon;
    written.messagePrefix = nihon;
    written.customPanorama =
        "\x01\x1F"
        "p";  // the old two-byte backslash code
    std::vector<uint8_t> b = SaveBytes(written);
    Game_SystemState read;
    // With utf8 false the reader converts each text to UTF-8, which turns the code-page bytes into
    // 日本.
    ASSERT_TRUE(LoadBytes(read, b, 142, false));
    EXPECT_EQ(read.windowTitle, "日本");
    EXPECT_EQ(read.fontSlotNames[2], "日本");
    EXPECT_EQ(read.messagePrefix, "日本");
    EXPECT_EQ(read.customPanorama,
              "\x01\x1F"
              "p")
        << "version 125 and later are never upgraded";

    // Version 124: the whole section of that version, the panorama name upgraded.
    Game_SystemState old;
    // The version 142 bytes are read as version 124 with utf8 true. Texts stay raw, but the old
    // panorama escape is rewritten.
    std::vector<uint8_t> v124 = b;
    ASSERT_TRUE(LoadBytes(old, v124, 124, true));
    EXPECT_EQ(old.customPanorama, "\x01\x02\x01p");
    EXPECT_EQ(old.messagePrefix, nihon) << "a UTF-8 save is taken as it stands";
}

TEST_F(SystemStateSectionTest, ADamagedSectionIsRefusedAndChangesNothing) {
    Game_SystemState written;
    FillSavedFields(written);
    const std::vector<uint8_t> full = SaveBytes(written);
    const Game_SystemState fresh;
    // Cut inside the fixed part, inside a list, inside a string and by the last byte.
    for (size_t cut : {size_t(1), size_t(100), size_t(185), size_t(200), full.size() / 2, full.size() - 1}) {
        std::vector<uint8_t> front(full.begin(), full.begin() + ptrdiff_t(cut));
        Game_SystemState read;
        // Load must fail, mark the overrun and stop at or before the cut. It must also leave every
        // saved field as a fresh object has it, so a failed load never leaves a half-read state.
        EXPECT_FALSE(LoadBytes(read, front, 142)) << cut;
        EXPECT_EQ(SaveStream.overrun, 1) << cut;
        EXPECT_LE(SaveStream.position, int32_t(cut)) << cut;
        // fresh was built under the same globals, so its defaults are the ones read started with.
        ExpectSavedFieldsEqual(read, fresh);
    }

    // Counts and lengths that the bytes cannot hold are refused before anything grows.
    struct Damage {
        size_t at;
        int32_t value;
        const char* what;
    };
    Game_SystemState small;
    std::vector<uint8_t> base = SaveBytes(small);
    // In a fresh section the party count sits at 183 and, with no names, the follower count at
    // 187. A count far beyond the remaining bytes is refused before any resize, so the shadows
    // keep their five entries.
    for (const Damage& d : {Damage{183, 0x7FFFFFFF, "party count"}, Damage{187, 0x40000000, "follower count"}}) {
        std::vector<uint8_t> bad = base;
        std::memcpy(&bad[d.at], &d.value, 4);
        Game_SystemState read;
        EXPECT_FALSE(LoadBytes(read, bad, 142)) << d.what;
        EXPECT_EQ(read.followerShadows.size(), 5u) << d.what;
    }
    std::vector<uint8_t> withName = SaveBytes(written);
    const int32_t negative = -5;
    // With a negative length the whole load is refused and the party list stays empty.
    std::memcpy(&withName[187], &negative, 4);  // the first party name's length
    Game_SystemState read;
    EXPECT_FALSE(LoadBytes(read, withName, 142));
    EXPECT_TRUE(read.savedPartyGraphics.empty());
}

// A 16-bit length holds 32,767 bytes with the zero: such texts are written whole; a longer
// one, in any of the short-string fields, marks the stream so that the save is refused.
TEST_F(SystemStateSectionTest, AShortStringTooLongForItsFieldMarksTheSave) {
    // 32,763 bytes plus a three-byte UTF-8 character make 32,766, or 32,767 with the zero, the
    // largest a 16-bit length holds.
    const std::string longest = std::string(32763, 'b') + "\xE3\x81\x82";  // 32,766 bytes
    Game_SystemState written;
    written.messagePrefix = longest;
    written.customFog = std::string(32766, 'f');
    std::vector<uint8_t> b = SaveBytes(written);
    EXPECT_EQ(SaveStream.valueTooLong, 0);
    Game_SystemState read;
    ASSERT_TRUE(LoadBytes(read, b, 142));
    EXPECT_EQ(read.messagePrefix, longest);
    EXPECT_EQ(read.customFog, written.customFog);
    EXPECT_EQ(SaveStream.position, int32_t(b.size()));

    // Pointers to members let one loop fill each of the six short-string fields in turn.
    std::string Game_SystemState::*const fields[] = {
        &Game_SystemState::messagePrefix, &Game_SystemState::messageSuffix,  &Game_SystemState::bgmFileName,
        &Game_SystemState::bgsFileName,   &Game_SystemState::customPanorama, &Game_SystemState::customFog,
    };
    for (size_t i = 0; i < std::size(fields); ++i) {
        // 32,767 bytes needs 32,768 with the zero, one past the limit; 40,001 is far past it.
        for (const size_t length : {size_t(32767), size_t(40001)}) {
            Game_SystemState tooLong;
            tooLong.*fields[i] = std::string(length, 'a');
            // The bytes are discarded; only the stream's mark is checked.
            SaveBytes(tooLong);
            EXPECT_EQ(SaveStream.valueTooLong, 1) << "field " << i << ", " << length << " bytes";
        }
    }
    Game_SystemState reserved;
    // back() needs at least one reserved text.
    ASSERT_FALSE(reserved.reservedStrings.empty());
    reserved.reservedStrings.back().assign(32767, 'r');
    SaveBytes(reserved);
    EXPECT_EQ(SaveStream.valueTooLong, 1) << "a reserved text";
}

// The choice cursor draws with blend mode sys 22 + 1: a save cannot take it past what an
// event may write.
TEST_F(SystemStateSectionTest, AChoiceCursorBlendOutsideItsRangeIsHeldToIt) {
    // Values above 3 are read as 3 and values below 0 as 0, up to the int limits in both
    // directions.
    const std::pair<int32_t, int32_t> cases[] = {{2, 2}, {3, 3}, {99, 3}, {INT32_MAX, 3}, {-1, 0}, {INT32_MIN, 0}};
    for (const auto& [saved, read] : cases) {
        Game_SystemState written;
        written.choiceCursorBlend = saved;
        std::vector<uint8_t> b = SaveBytes(written);
        Game_SystemState s;
        ASSERT_TRUE(LoadBytes(s, b, 142)) << saved;
        EXPECT_EQ(s.choiceCursorBlend, read) << saved;
    }
}

TEST_F(SystemStateSectionTest, InputSwitchesCopyToAndFromTheInputState) {
    const Game_InputState kept = InputState;
    Game_SystemState s;
    // Seven switches per array differ between the two arrays. One key switch is cleared, and the
    // mouse and pad switches are set opposite to each other.
    InputState.inputEnabled = {true, false, true, true, false, true, false};
    InputState.playerInputEnabled = {false, true, true, false, true, true, true};
    InputState.keyEnabled.fill(true);
    InputState.keyEnabled[200] = false;
    InputState.mouseEnabled = false;
    InputState.padEnabled = true;
    // Copies the input state into the bytes the section saves.
    s.StoreInputSettings();
    // Pairs by input bit 1, 2, 4, 16, 32, 64, 128: decide, cancel, sub, down, left, right, up.
    const std::array<uint8_t, 14> pairs{1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 0};
    EXPECT_EQ(s.inputActionBytes, pairs);
    // Key byte n follows key switch n: key 200 is cleared and key 199 is still 1.
    EXPECT_EQ(s.keyEnableBytes[200], 0);
    EXPECT_EQ(s.keyEnableBytes[199], 1);
    // The further bytes are the mouse switch, false, then the pad switch, true.
    EXPECT_EQ(s.furtherInputBytes, (std::array<uint8_t, 2>{0, 1}));

    // The input state is reset first, so the restore has to write every switch back.
    ResetInputState();
    s.RestoreInputSettings();
    EXPECT_EQ(InputState.inputEnabled, (std::array<bool, 7>{true, false, true, true, false, true, false}));
    EXPECT_EQ(InputState.playerInputEnabled, (std::array<bool, 7>{false, true, true, false, true, true, true}));
    EXPECT_FALSE(InputState.keyEnabled[200]);
    EXPECT_TRUE(InputState.keyEnabled[201]);
    EXPECT_FALSE(InputState.mouseEnabled);
    EXPECT_TRUE(InputState.padEnabled);
    // Puts back the program-wide input state for later tests.
    InputState = kept;
}
