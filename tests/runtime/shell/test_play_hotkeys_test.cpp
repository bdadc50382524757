// The hot keys: which action each function key starts in and outside test play under each
// setting, and the state the small keys change themselves (frame skip, title information).
#include "runtime/shell/test_play_hotkeys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mxlib/core/window_state.h"
#include "runtime/data/basic_info.h"
#include "runtime/events/event_commands_flow.h"
#include "runtime/presentation/picture_table.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/debug_window.h"
#include "runtime/shell/game_ini.h"
#include "runtime/shell/input_state.h"
#include "runtime/shell/shell_test_fixture.h"

namespace {

// These are the keys Press can simulate. ShiftF11 sets F11 and Shift together. PrintScreenSwitch
// sets key slot 183 instead of a pressed flag, and also makes the printScreenDown hook report
// true.
enum Key { F2, F3, F4, F5, F7, F8, F9, F11, ShiftF11, F12, Print, PrintScreenSwitch };

// A default Settings is outside test play, with every byte and ini switch at 1 and confinement at
// 0. Each byteNN goes to index NN of BasicInfo.byteSettings.
struct Settings {
    bool testPlay = false;
    uint8_t byte22 = 1, byte23 = 1, byte24 = 1, byte25 = 1, byte26 = 1, byte27 = 1;
    int32_t f12Reset = 1;
    int32_t screenShotFlag = 1;
    int32_t clipboardF2 = 1;
    int32_t confinementSetting = 0;
};

class TestPlayHotkeysTest : public ShellTestSupport::ShellTest {
protected:
    // Saves every global the tests change and marks the window active, which screenshots require.
    // Each hotkey action is replaced with a recorder that appends its name to actions, so a test
    // sees which action a key started without running it.
    void SetUp() override {
        ShellTest::SetUp();
        savedActions_ = TestPlayHotkeyActionsInstalled();
        savedHost_ = DebugWindowHostInstalled();
        savedWindowHost_ = TestPlayWindowHostInstalled();
        savedBasic_ = BasicInfo;
        savedIni_ = IniSettings;
        savedActive_ = MxLib::WindowStateGet().active;
        MxLib::WindowStateGet().active = 1;
        TestPlayHotkeyActions& a = TestPlayHotkeyActionsInstalled();
        // Each recorder captures this and the literal action name.
        auto record = [this](const char* name) { return [this, name] { actions.emplace_back(name); }; };
        a.copyToClipboard = record("copy");
        a.toggleDebugWindow = record("debug window");
        a.resizeWindow = record("resize");
        a.showPictureList = record("picture list");
        a.showVariableList = record("variable list");
        a.switchScreen = record("switch screen");
        a.reloadAfterEdit = record("reload");
        a.resetToTitle = record("reset");
        a.afterWindowsKey = record("after windows key");
        a.screenshot = record("screenshot");
        a.printScreenDown = [this] { return printScreenDown; };
        // Input state and poll memory are cleared here and again in TearDown, so no key from
        // another test is seen as pressed.
        ResetInputState();
        ForgetInputPollMemoryForTesting();
    }
    // Puts back everything SetUp saved. SystemState is reset to a fresh Game_SystemState because
    // F5 changes drawQualityMode.
    void TearDown() override {
        ResetInputState();
        ForgetInputPollMemoryForTesting();
        TestPlayFlag = 0;
        TestPlayHotkeyActionsInstalled() = savedActions_;
        DebugWindowHostInstalled() = savedHost_;
        TestPlayWindowHostInstalled() = savedWindowHost_;
        BasicInfo = savedBasic_;
        IniSettings = savedIni_;
        MxLib::WindowStateGet().active = savedActive_;
        SystemState = Game_SystemState();
        ShellTest::TearDown();
    }
    void Apply(const Settings& s) {
        TestPlayFlag = s.testPlay ? 1 : 0;
        // The byte list is rebuilt as 40 zeros on every call, so bytes other than 22 to 27 are 0
        // and nothing from an earlier row lingers.
        BasicInfo.byteSettings.assign(40, 0);
        BasicInfo.byteSettings[22] = s.byte22;
        BasicInfo.byteSettings[23] = s.byte23;
        BasicInfo.byteSettings[24] = s.byte24;
        BasicInfo.byteSettings[25] = s.byte25;
        BasicInfo.byteSettings[26] = s.byte26;
        BasicInfo.byteSettings[27] = s.byte27;
        IniSettings.f12Reset = s.f12Reset;
        IniSettings.screenShotFlag = s.screenShotFlag;
        IniSettings.selectedTextToClipBoardF2 = s.clipboardF2;
        Runtime.mouseConfinementSetting = s.confinementSetting;
    }
    // Starts from a cleared input state so that only the named key is set, then runs one
    // HandleTestPlayHotkeys pass.
    void Press(Key key) {
        ResetInputState();
        Game_InputState& in = InputState;
        switch (key) {
            case F2: in.f2Pressed = true; break;
            case F3: in.f3Pressed = true; break;
            case F4: in.f4Pressed = true; break;
            case F5: in.f5Pressed = true; break;
            case F7: in.f7Pressed = true; break;
            case F8: in.f8Pressed = true; break;
            case F9: in.f9Pressed = true; break;
            case F11: in.f11Pressed = true; break;
            case ShiftF11: in.f11Pressed = in.shiftHeld = true; break;
            case F12: in.f12Pressed = true; break;
            case Print: in.printKeyPressed = true; break;
            case PrintScreenSwitch: in.keyEnabled[183] = true; break;
        }
        // Only PrintScreenSwitch makes the printScreenDown hook report the key as down.
        printScreenDown = key == PrintScreenSwitch;
        HandleTestPlayHotkeys();
    }

    TestPlayHotkeyActions savedActions_;
    DebugWindowHost savedHost_;
    TestPlayWindowHost savedWindowHost_;
    Game_BasicInfo savedBasic_;
    Game_IniSettings savedIni_;
    int savedActive_ = 0;
    bool printScreenDown = false;
    std::vector<std::string> actions;
};

using Actions = std::vector<std::string>;

// Each row applies a fresh settings set, presses one key and expects exactly the listed actions;
// an empty list means no action.
TEST_F(TestPlayHotkeysTest, EachKeyStartsItsActionOnlyWhereItsSettingsAllow) {
    Settings play;
    play.testPlay = true;
    Settings game;
    Settings none;
    // none turns off every byte and ini switch but stays outside test play, so no key is allowed
    // by anything.
    none.byte22 = none.byte23 = none.byte24 = none.byte25 = none.byte26 = none.byte27 = 0;
    none.f12Reset = none.screenShotFlag = none.clipboardF2 = 0;
    Settings clipboardTwo = play;
    clipboardTwo.clipboardF2 = 2;  // only exactly 1 copies
    Settings noIniReset = play;
    noIniReset.f12Reset = 0;
    Settings noIniShots = play;
    noIniShots.screenShotFlag = 0;
    // Turning off byte 25 alone isolates its effect on F11 outside test play.
    Settings noGameScreenSwitch = game;
    noGameScreenSwitch.byte25 = 0;
    struct Case {
        const char* name;
        Settings settings;
        Key key;
        Actions expected;
    } cases[] = {
        {"F2 in test play", play, F2, {"copy"}},
        {"F2 outside", game, F2, {"copy"}},
        {"F2 without its setting", none, F2, {}},
        {"F2 with the setting at 2", clipboardTwo, F2, {}},
        {"F3 in test play", play, F3, {"debug window"}},
        {"F3 outside", game, F3, {}},
        {"F4 allowed", game, F4, {"resize"}},
        {"F4 not allowed", none, F4, {}},
        {"F7 in test play", play, F7, {"picture list"}},
        {"F7 outside", game, F7, {}},
        {"F9 in test play", play, F9, {"variable list"}},
        {"F9 outside", game, F9, {}},
        {"F11 in test play reloads", play, F11, {"reload"}},
        {"Shift+F11 in test play switches the screen", play, ShiftF11, {"switch screen"}},
        {"F11 outside switches the screen", game, F11, {"switch screen"}},
        {"Shift+F11 outside switches too", game, ShiftF11, {"switch screen"}},
        {"F11 outside without byte 25", noGameScreenSwitch, F11, {}},
        {"F11 in test play ignores byte 25",
         [] {
             // Test play with byte 25 off: F11 still reloads, because byte 25 only gates the
             // screen switch outside test play.
             Settings s;
             s.testPlay = true;
             s.byte25 = 0;
             return s;
         }(),
         F11,
         {"reload"}},
        {"F12 allowed", game, F12, {"reset"}},
        {"F12 without F12_Reset", noIniReset, F12, {}},
        {"F12 without byte 26", none, F12, {}},
        {"Print key", game, Print, {"screenshot"}},
        {"Print Screen seen by the system with its switch on", play, PrintScreenSwitch, {"screenshot"}},
        {"Print key without ScreenShotFlag", noIniShots, Print, {}},
        {"Print key without byte 27", none, Print, {}},
    };
    // SCOPED_TRACE tags failures with the row name, and actions is cleared so each row sees only
    // its own key.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        actions.clear();
        Apply(c.settings);
        Press(c.key);
        EXPECT_EQ(actions, c.expected);
    }
}

TEST_F(TestPlayHotkeysTest, ScreenshotsNeedTheActiveWindow) {
    // The default settings allow the Print key, so the empty result comes from the inactive window
    // alone.
    Apply(Settings());
    MxLib::WindowStateGet().active = 0;
    Press(Print);
    EXPECT_TRUE(actions.empty());
}

TEST_F(TestPlayHotkeysTest, FiveCyclesFrameSkipAndEightTogglesTheTitleInformation) {
    Apply(Settings());
    // F5 steps drawQualityMode modulo 3: starting from 1, the three presses give 2, 0 and then 1
    // again.
    const int32_t start = SystemState.drawQualityMode;
    std::vector<int32_t> levels;
    for (int i = 0; i < 3; ++i) {
        Press(F5);
        levels.push_back(SystemState.drawQualityMode);
    }
    EXPECT_EQ(levels, (std::vector<int32_t>{(start + 1) % 3, (start + 2) % 3, start}));

    struct Case {
        int32_t before;
        int32_t after;
    } states[] = {{0, 1}, {1, 0}, {-10, -1}, {-11, 0}};
    for (const Case& c : states) {
        Runtime.titleInfoCountdown = c.before;
        Press(F8);
        EXPECT_EQ(Runtime.titleInfoCountdown, c.after) << c.before;
    }
    Settings noF8;
    // With byte 24 off, F8 leaves the countdown unchanged.
    noF8.byte24 = 0;
    Apply(noF8);
    Runtime.titleInfoCountdown = 0;
    Press(F8);
    EXPECT_EQ(Runtime.titleInfoCountdown, 0);
}

TEST_F(TestPlayHotkeysTest, NineTogglesTheMouseConfinementWhenItsSettingIsOn) {
    Settings s;
    s.confinementSetting = 1;
    Apply(s);
    // F9 outside test play with confinement setting 1 flips the switch from 1 to 0 and sets the
    // countdown to -10; no listed action is started.
    Runtime.mouseConfinementSwitch = 1;
    Runtime.titleInfoCountdown = 1;
    Press(F9);
    EXPECT_EQ(Runtime.mouseConfinementSwitch, 0);
    EXPECT_EQ(Runtime.titleInfoCountdown, -10);
    EXPECT_TRUE(actions.empty());  // the variable list only in test play
}

TEST_F(TestPlayHotkeysTest, AReloadAskedForInAnErrorBoxWaitsForTheFrame) {
    Settings s;
    s.testPlay = true;
    Apply(s);
    InstallTestPlayTools();
    // The reload recorder is set again after InstallTestPlayTools so the test sees when the reload
    // actually runs.
    TestPlayHotkeyActionsInstalled().reloadAfterEdit = [this] { actions.emplace_back("reload"); };
    InputState.f11Pressed = true;
    // F11 pressed while an error box runs the hotkeys does not reload at once; it sets
    // stateReplaced to 1 instead.
    ErrorBoxHooksInstalled().runHotKeys();
    EXPECT_TRUE(actions.empty());
    ASSERT_EQ(Runtime.stateReplaced, 1) << "the runners stop and later boxes stay silent until the reload";
    LastErrorText.clear();
    // With stateReplaced at 1, a later error in the same frame leaves LastErrorText empty.
    ErrorBox(true, "a later error", "in the same frame", "");
    EXPECT_TRUE(LastErrorText.empty());
    ResetInputState();
    // The next ordinary pass, with no key pressed, runs the waiting reload once; the following
    // pass does not repeat it.
    HandleTestPlayHotkeys();
    EXPECT_EQ(actions, Actions{"reload"});
    HandleTestPlayHotkeys();
    EXPECT_EQ(actions, Actions{"reload"});
}

TEST_F(TestPlayHotkeysTest, AResetFromAnErrorBoxLeavesThePicturesToTheRestart) {
    Apply(Settings());
    InstallTestPlayTools();
    // One picture is added so that its survival shows the reset left the picture table alone.
    PictureTable.pictures.emplace_back();
    InputState.f12Pressed = true;
    // F12 from the error box sets run state 0, stateReplaced 1 and TitleReturnReason 1, without
    // running the reset recorder.
    ErrorBoxHooksInstalled().runHotKeys();
    EXPECT_EQ(Runtime.runState, 0);
    EXPECT_EQ(Runtime.stateReplaced, 1);
    EXPECT_EQ(TitleReturnReason, 1) << "system value 120: reset by F12";
    EXPECT_EQ(PictureTable.pictures.size(), 1u) << "a picture command may wait in the box";
    // TearDown restores neither the picture table nor TitleReturnReason, so both are cleared here.
    PictureTable.pictures.clear();
    TitleReturnReason = 0;
}

TEST(ScreenshotNameTest, NamesTheFileByTheLocalTime) {
    // Month and day are joined without a separator, and every field after the year is zero-padded
    // to two digits, for example 3 and 7 become 0307.
    EXPECT_EQ(ScreenshotFileName(2024, 3, 7, 9, 5, 1), "ScreenShot_2024_0307_09_05_01.png");
    EXPECT_EQ(ScreenshotFileName(1999, 12, 31, 23, 59, 59), "ScreenShot_1999_1231_23_59_59.png");
}

// F4 and the screen switch through a recording window: restore, maximise and the scale.
TEST_F(TestPlayHotkeysTest, WindowSizeAndScreenSwitchFollowTheWindowsState) {
    // The window host, mode, maximised flag, screen size and scale are saved first and put back
    // after the rows.
    TestPlayWindowHost& window = TestPlayWindowHostInstalled();
    const TestPlayWindowHost savedWindow = window;
    const int32_t savedMode = WindowModeFlag, savedMaximized = WindowMaximized;
    const int32_t savedWidth = ScreenWidth, savedHeight = ScreenHeight;
    double savedScaleX = 1.0, savedScaleY = 1.0;
    MxLib::WindowScaleGet(&savedScaleX, &savedScaleY);
    window.restore = [this] { actions.emplace_back("restore"); };
    window.maximize = [this] { actions.emplace_back("maximize"); };
    // The maximised client area is reported as 1300x1000.
    window.maximizedClientSize = [](int32_t& w, int32_t& h) {
        w = 1300;
        h = 1000;
        return true;
    };
    // In a 1300x1000 area a 640x480 screen fits at scale 2 (1280x960) but not at scale 3
    // (1920x1440). This decides which F4 rows restore and which maximise.
    ScreenWidth = 640;
    ScreenHeight = 480;
    struct Case {
        const char* name;
        int32_t mode, maximized;
        double scale;
        void (*action)();
        Actions expected;
        double scaleAfter;
        int32_t modeAfter;
    } cases[] = {
        {"F4 in full screen: scale 1", 0, 0, 2.0, ResizeWindowHotkey, {}, 1.0, 0},
        {"F4 maximised: restored at scale 1", 1, 1, 1.0, ResizeWindowHotkey, {"restore"}, 1.0, 1},
        {"F4 at scale 1, scale 2 fits", 1, 0, 1.0, ResizeWindowHotkey, {"restore"}, 2.0, 1},
        {"F4 at scale 2, scale 3 does not fit", 1, 0, 2.0, ResizeWindowHotkey, {"maximize"}, 2.0, 1},
        {"switch, windowed and maximised", 1, 1, 1.0, SwitchScreenHotkey, {"restore"}, 1.0, 1},
        {"switch, windowed", 1, 0, 2.0, SwitchScreenHotkey, {"maximize"}, 2.0, 1},
    };
    // Each row sets mode, maximised flag and scale, runs one hotkey, and checks the recorded
    // window calls, the resulting horizontal scale and the mode.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        actions.clear();
        WindowModeFlag = c.mode;
        WindowMaximized = c.maximized;
        MxLib::WindowScaleSet(c.scale, c.scale);
        c.action();
        EXPECT_EQ(actions, c.expected);
        double x = 0, y = 0;
        MxLib::WindowScaleGet(&x, &y);
        EXPECT_DOUBLE_EQ(x, c.scaleAfter);
        EXPECT_EQ(WindowModeFlag, c.modeAfter);
    }
    // TearDown covers none of the mode, maximised flag, screen size or scale, so they are restored
    // by hand here.
    window = savedWindow;
    WindowModeFlag = savedMode;
    WindowMaximized = savedMaximized;
    ScreenWidth = savedWidth;
    ScreenHeight = savedHeight;
    MxLib::WindowScaleSet(savedScaleX, savedScaleY);
}

}  // namespace
