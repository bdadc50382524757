/*
 * Tests for the key-config rules, the key and button names, and the pressed-key and pressed-button
 * queries. Three action slots each hold one keyboard code and one pad bit; SetKeyConfig swaps
 * values so that no two slots share one, and it ignores codes outside the keyboard or pad range.
 * GetKeyConfig and GetKeyConfigName read the slots back. GetPressedKeyCode and GetPressedPadButton
 * scan the polled input and use a caller-held `last` value to tell new presses from held ones. The
 * tests that poll devices run on InputStateFixture, and the name tests run on a shell fixture
 * whose message language and test-play flag they set.
 */
#include "runtime/shell/key_config.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "runtime/catalogue/message_catalogue.h"
#include "runtime/shell/input_state.h"
#include "runtime/shell/input_test_fixture.h"
#include "runtime/shell/shell_test_fixture.h"
#include "support/input_settings_guard.h"

namespace {

using InputStateTest::InputStateFixture;
using namespace InputStateTest;

// One row of the swap table: the code given to one action and the three slots of the keyboard
// array, or of the pad array, that should follow.
struct SwapCase {
    const char* what;
    bool keyboard;
    int32_t action;
    int32_t code;
    std::array<int32_t, 3> after;
};

// Every row starts from a fresh Game_KeyConfig, whose keys are {144, 145, 146} and whose pad bits
// are {0x10, 0x20, 0x40}. A code that another action holds is swapped, so in the first row decide
// takes 145 and cancel gets decide's old 144. A free code just replaces the slot. Out-of-range
// codes and action 3 leave all three slots unchanged.
TEST(KeyConfig, TheSwapRuleKeepsTheThreeAssignmentsDistinct) {
    const SwapCase cases[] = {
        {"X to decide while cancel has it", true, 0, 145, {145, 144, 146}},
        {"C to cancel while sub has it", true, 1, 146, {144, 146, 145}},
        {"a free key", true, 2, 130, {144, 145, 130}},
        {"the value it has", true, 0, 144, {144, 145, 146}},
        {"button 3 to decide", false, 0, 303, {0x40, 0x20, 0x10}},
        {"button 5", false, 1, 305, {0x10, 0x100, 0x40}},
        {"316 is stored as its bit", false, 2, 316, {0x10, 0x20, 0x80000}},
        {"318 stores button 7's bit", false, 0, 318, {0x400, 0x20, 0x40}},
        {"320", false, 0, 320, {1 << 22, 0x20, 0x40}},
        {"keyboard below the range", true, 0, 99, {144, 145, 146}},
        {"keyboard above the range", true, 0, 356, {144, 145, 146}},
        {"pad below the range", false, 0, 300, {0x10, 0x20, 0x40}},
        {"pad above the range", false, 0, 321, {0x10, 0x20, 0x40}},
        {"another action", true, 3, 150, {144, 145, 146}},
    };
    for (const SwapCase& c : cases) {
        Game_KeyConfig config;
        SetKeyConfig(c.code, c.action, c.keyboard, &config);
        // Only the array of the kind that was set is compared.
        EXPECT_EQ(c.keyboard ? config.keyConfigKeys : config.keyConfigPadButtons, c.after) << c.what;
    }
}

// Keyboard slots read back as their stored code. Pad slots read back as 300 plus the button
// number: the default 0x20 in slot 1 gives 302, and 318 stores button 7's bit, so it reads back as
// 307.
TEST(KeyConfig, PadEntriesReadBackAsButtonCodes) {
    Game_KeyConfig config;
    EXPECT_EQ(GetKeyConfig(0, true, &config), 144);
    EXPECT_EQ(GetKeyConfig(1, false, &config), 302);
    SetKeyConfig(318, 0, false, &config);
    EXPECT_EQ(GetKeyConfig(0, false, &config), 307);
    SetKeyConfig(315, 1, false, &config);
    EXPECT_EQ(GetKeyConfig(1, false, &config), 315);
    SetKeyConfig(316, 2, false, &config);
    // 316 stores a bit that no button from 1 to 15 matches, so the read gives 0 rather than 316.
    EXPECT_EQ(GetKeyConfig(2, false, &config), 0) << "316 is no button 1 to 15";
    EXPECT_EQ(GetKeyConfig(3, true, &config), 0);
    EXPECT_EQ(GetKeyConfig(-1, false, &config), 0);
}

class KeyConfigNames : public ShellTestSupport::ShellTest {
protected:
    void TearDown() override {
        // The test-play flag is cleared before the base teardown, so later tests do not write
        // error logs.
        TestPlayFlag = 0;
        ShellTestSupport::ShellTest::TearDown();
    }
    TestSupport::InputSettingsGuard settings_;
};

TEST_F(KeyConfigNames, KeysAndButtonsHaveTheirNamesInTheMessageLanguage) {
    MessageLanguageIndex = 0;
    const struct {
        int32_t scan;
        const char* japanese;
        const char* english;
    } cases[] = {{2, "1", "1"},        {10, "9", "9"},           {11, "0", "0"},         {13, "???", "???"},
                 {0, "???", "???"},    {210, "???", "???"},      {1, "ESC", "ESC"},      {44, "Z", "Z"},
                 {29, "左Ctrl", "Left Ctrl"}, {39, ";", ";"},     {146, ":", ":"},         {200, "↑", "↑"},
                 {184, "右Alt", "Right Alt"}, {211, "DEL", "DEL"}, {125, "\\", "\\"},     {256, "???", "???"},
                 {51, ",", ","}};
    for (const auto& c : cases) EXPECT_EQ(KeyCodeName(c.scan), c.japanese) << c.scan;
    MessageLanguageIndex = 1;
    for (const auto& c : cases) EXPECT_EQ(KeyCodeName(c.scan), c.english) << c.scan;
    // Slot 0's default keyboard code 144 is named like scan 44, "Z".
    EXPECT_EQ(GetKeyConfigName(0, true), "Z");
    EXPECT_EQ(GetKeyConfigName(2, false), "Button 3");
    SetKeyConfig(316, 2, false, nullptr);
    // Slot 2 now holds the bit from 316, which no button name matches.
    EXPECT_EQ(GetKeyConfigName(2, false), "") << "an unnamed bit set";
    EXPECT_EQ(GetKeyConfigName(5, true), "");
}

// The same out-of-range calls log nothing until TestPlayFlag is set. After that, each call appends
// one entry to Game_ErrorLog.txt, a pad entry and then a keyboard entry, and neither call changes
// the stored keys.
TEST_F(KeyConfigNames, AnOutOfRangeCodeIsReportedOnlyInTestPlay) {
    MessageLanguageIndex = 0;
    SetKeyConfig(400, 0, true, nullptr);
    SetKeyConfig(330, 0, false, nullptr);
    EXPECT_EQ(Read("Game_ErrorLog.txt"), "<missing>");
    TestPlayFlag = 1;
    SetKeyConfig(330, 0, false, nullptr);
    SetKeyConfig(50, 0, true, nullptr);
    EXPECT_EQ(Read("Game_ErrorLog.txt"),
              "ERROR:キー設定(パッド)で範囲外(301～314外)の値を与えました\r\n\r\n\r\n--------------------\r\n"
              "ERROR:キー設定(キーボード)で範囲外(100～355外)の値を与えました\r\n\r\n\r\n--------------------\r\n");
    EXPECT_EQ(SystemState.keyConfig.keyConfigKeys, (std::array<int32_t, 3>{144, 145, 146}));
}

// ---- the pressed-key and pressed-button queries -------------------------------------------

TEST_F(InputStateFixture, AKeyHeldIsReportedOnceWhenOnlyNewPressesCount) {
    // The first argument asks for new presses only and stores the found scan in `last`. The
    // returned code is that scan plus 100, so 130 comes back and 30 is stored.
    StartDevices();
    int32_t last = 0;
    Key(kVkA, true);
    Poll();
    EXPECT_EQ(GetPressedKeyCode(false, false, last, 0), 130) << "held now";
    EXPECT_EQ(GetPressedKeyCode(true, false, last, 0), 130) << "newly pressed at this poll";
    EXPECT_EQ(last, 30);
    Poll();
    EXPECT_EQ(GetPressedKeyCode(true, false, last, 0), 0) << "held over from the previous poll";
    EXPECT_EQ(GetPressedKeyCode(false, false, last, 0), 130);
    Key(kVkA, false);
    Poll();
    Key(kVkA, true);
    Poll();
    EXPECT_EQ(GetPressedKeyCode(true, false, last, 0), 130) << "released and pressed again";
    // The second argument skips the key held in `last`. With `last` at 0 the key counts, and
    // `last` is not written.
    EXPECT_EQ(GetPressedKeyCode(false, true, last, 0), 0) << "the remembered key does not count again";
    last = 0;
    EXPECT_EQ(GetPressedKeyCode(false, true, last, 0), 130);
    EXPECT_EQ(last, 0) << "without remember nothing is kept";
}

// The held Escape, Enter, Space, Shift and the keys 0x08 and 0x14 are all skipped by the scan,
// which returns 0. A code passed as the fourth argument is checked on its own instead, which still
// reports Escape as 101 and Enter as 128.
TEST_F(InputStateFixture, TheKeyScanSkipsTypingKeysAndEscapeAndATestedCodeIsAskedDirectly) {
    StartDevices();
    int32_t last = 0;
    for (int vk : {kVkEscape, kVkEnter, kVkSpace, kVkLeftShift, 0x08, 0x14}) Key(vk, true);
    Poll();
    EXPECT_EQ(GetPressedKeyCode(false, false, last, 0), 0);
    EXPECT_EQ(GetPressedKeyCode(false, false, last, 101), 101) << "Escape by its code";
    EXPECT_EQ(GetPressedKeyCode(false, false, last, 128), 128) << "Enter by its code";
    EXPECT_EQ(GetPressedKeyCode(false, false, last, 130), 0);
    Key(kVkX, true);
    Key(kVkA, true);
    Poll();
    // With X and A both held, A is returned because its scan code is the lower one.
    EXPECT_EQ(GetPressedKeyCode(false, false, last, -1), 130) << "the lowest scan code first";
    Key(kVkUp, true);
    Poll();
    EXPECT_EQ(GetPressedKeyCode(false, false, last, 300), 300) << "Up by its code";
}

class PressedPadButtonTest : public InputStateFixture {};

// Pad bits are written straight into the input state, so no poll is needed. The stored `last` is
// the full code 302, not a bit. A check that skips the remembered button returns 0 while that
// button is held. A call with neither flag still returns the button but clears `last`.
TEST_F(PressedPadButtonTest, AButtonMustBeReleasedBeforeItIsReportedAgain) {
    StartDevices();
    int32_t last = 0;
    state().padButtons = 0x20 | 0x80;  // buttons 2 and 4
    EXPECT_EQ(GetPressedPadButton(true, false, last, -1), 302);
    EXPECT_EQ(last, 302);
    EXPECT_EQ(GetPressedPadButton(false, true, last, -1), 0) << "still held";
    EXPECT_EQ(GetPressedPadButton(false, false, last, -1), 302) << "neither flag forgets the memory";
    EXPECT_EQ(last, 0);
    EXPECT_EQ(GetPressedPadButton(false, true, last, 304), 304);
    last = 304;
    EXPECT_EQ(GetPressedPadButton(false, true, last, 304), 0);
    // Button 4's bit is dropped, and a call that finds 304 released clears `last`.
    state().padButtons = 0x20;
    EXPECT_EQ(GetPressedPadButton(false, true, last, 304), 0);
    EXPECT_EQ(last, 0) << "released";
    // Codes outside the pad range return 0 and also clear `last`, even with both flags set.
    for (int32_t code : {300, 316, 320}) {
        last = 302;
        EXPECT_EQ(GetPressedPadButton(true, true, last, code), 0) << code;
        EXPECT_EQ(last, 0);
    }
    state().padButtons = 0;
    last = 302;
    EXPECT_EQ(GetPressedPadButton(false, true, last, -1), 0);
    EXPECT_EQ(last, 0);
}

}  // namespace
