/*
 * Handles the function keys once a frame and carries out the default actions they start.
 * HandleTestPlayHotkeys reads InputState and calls through the installable TestPlayHotkeyActions,
 * so any action can be replaced. InstallTestPlayTools fills those actions with the functions here
 * and lets the error box run the same keys with HotkeysInErrorBox set. Window changes go through
 * TestPlayWindowHost, which the platform window commands fill. A screenshot ends in
 * ScreenshotWait, which blocks on the player's input.
 */
#include "runtime/shell/test_play_hotkeys.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "mxlib/core/clock.h"
#include "mxlib/core/library.h"
#include "mxlib/core/window_hooks.h"
#include "mxlib/core/window_state.h"
#include "mxlib/font/default_font.h"
#include "mxlib/font/font_handle.h"
#include "mxlib/font/string_draw.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_save.h"
#include "mxlib/graphics/graph_transfer.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/input/input_system.h"
#include "platform/window_commands.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/basic_info.h"
#include "runtime/events/event_commands_flow.h"
#include "runtime/presentation/font_icon_manager.h"
#include "runtime/presentation/graphic_cache.h"
#include "runtime/presentation/picture_table.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/debug_window.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/game_downloader.h"
#include "runtime/shell/game_ini.h"
#include "runtime/shell/game_main.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/input_state.h"
#include "runtime/shell/reload_after_edit.h"
#include "runtime/shell/test_play_lists.h"

// alloc-ok-file: a screenshot's dated file name

namespace {

constexpr int kHotkeyBlendNone = 0;
constexpr int kHotkeyBlendAlpha = 1;
constexpr int kStyleNormal = 7;
constexpr int kStyleMaximizable = 2;
constexpr int kWindowIcon = 100;
constexpr int kScanPrintScreen = 183;

// Used when the message pump reports the end during the screenshot wait: the executed-line count
// goes to its limit and runState to -1.
void ScreenshotRunEnds() {
    Runtime.executedLines = kExecutedLineLimit;
    Runtime.runState = -1;
}

bool HotkeyWindowActive() {
    return MxLib::WindowIsActive() != 0;
}

// The window back to scale 1 (the layer applies a scale only when it changes).
void HotkeyRescale(double scale) {
    MxLib::WindowStyleModeSet(kStyleNormal);
    // Setting a scale just off the target first makes the second call a change, so the target is
    // applied even when the layer already holds it.
    MxLib::WindowScaleSet(scale + 0.001, scale + 0.001);
    MxLib::WindowStyleModeSet(kStyleNormal);
    MxLib::WindowScaleSet(scale, scale);
}

// A window whose top edge went above the screen comes down to it.
void HotkeyTopEdgeCorrection() {
    int left = 0, top = 0;
    MxLib::WindowPositionGet(&left, &top);
    if (top < 0) MxLib::WindowPositionSet(left, 0);
}

// Restores a maximised window through the host when one is installed, sets the scale, puts the
// icon back and keeps the top edge on screen.
void HotkeyRestoreToScale(double scale) {
    const TestPlayWindowHost& window = TestPlayWindowHostInstalled();
    if (window.restore) window.restore();
    HotkeyRescale(scale);
    MxLib::WindowIconSet(kWindowIcon);
    HotkeyTopEdgeCorrection();
}

// Sets the maximisable style, then maximises through the host when one is installed.
void HotkeyMaximize() {
    MxLib::WindowStyleModeSet(kStyleMaximizable);
    const TestPlayWindowHost& window = TestPlayWindowHostInstalled();
    if (window.maximize) window.maximize();
}

// A reload asked for while an error box waits runs at the frame's own hot keys: the box
// may wait inside a command of a list the reload replaces. The state counts as replaced
// from the key on, so no runner goes on and no further box shows before it.
bool HotkeysInErrorBox = false;
// Set when F11 asks for a reload inside an error box; the next call made outside the box clears it
// and runs the reload.
bool ReloadPending = false;

// Empty actions are skipped, so tests may leave any of them unset.
void Call(const std::function<void()>& action) {
    if (action) action();
}

// Waits for the player after a screenshot; the F11 and F12 actions start at once.
void ScreenshotWait() {
    const TestPlayInputHost& host = TestPlayInputHostInstalled();
    const bool first = host.pumpEnded();
    // Each check pumps the message loop once; the run ends if either call reports the end.
    if (host.pumpEnded() || first) return ScreenshotRunEnds();
    for (;;) {
        const TestPlayInput in = host.poll();
        if (in.f11Held || in.f12Held) {
            // Hands over to the frame's hot keys and leaves the wait; what they do follows
            // InputState as the last poll left it.
            HandleTestPlayHotkeys();
            return;
        }
        if (in.decidePressed || in.escapePressed || in.mouseLeftPressed || in.mouseRightPressed) {
            // Decide, escape or either click ends the wait and sets the title-information
            // countdown: -11 in test play, -10 outside it.
            Runtime.titleInfoCountdown = TestPlayFlag ? -11 : -10;
            return;
        }
        host.wait(16);
        const bool again = host.pumpEnded();
        if (host.pumpEnded() || again) return ScreenshotRunEnds();
    }
}

}  // namespace

TestPlayHotkeyActions& TestPlayHotkeyActionsInstalled() {
    // One instance for the process, empty until InstallTestPlayHotkeyActions fills it.
    static TestPlayHotkeyActions actions;
    return actions;
}

TestPlayWindowHost& TestPlayWindowHostInstalled() {
    static TestPlayWindowHost host;
    return host;
}

void InstallTestPlayHotkeyActions() {
    TestPlayHotkeyActions& a = TestPlayHotkeyActionsInstalled();
    a.copyToClipboard = CopyMessageTextToClipboard;
    // F3 closes the debug window when DebugWindowOpen is 1 and opens it otherwise.
    a.toggleDebugWindow = [] {
        if (DebugWindowOpen == 1)
            CloseDebugWindow();
        else
            OpenDebugWindow();
    };
    a.resizeWindow = ResizeWindowHotkey;
    a.showPictureList = ShowPictureDetailList;
    a.showVariableList = [] { ShowVariableList(true); };
    a.switchScreen = SwitchScreenHotkey;
    a.reloadAfterEdit = ReloadAfterEditHotkey;
    a.resetToTitle = ResetToTitleHotkey;
    // Runs once the window is active again in full screen after the Windows key: scale 1, graphics
    // reloaded after the mode switch, and the cursor call.
    a.afterWindowsKey = [] {
        MxLib::WindowScaleSet(1.0, 1.0);
        ReloadGraphicsAfterModeSwitch();
        MxLib::MouseCursorShow(-1);
    };
    a.screenshot = TakeScreenshot;
    TestPlayWindowHost& window = TestPlayWindowHostInstalled();
    window.restore = [] { Platform::WindowRestore(MxLib::MainWindowGet()); };
    window.maximize = [] { Platform::WindowMaximize(MxLib::MainWindowGet()); };
    window.maximizedClientSize = Platform::MaximizedClientSize;
    a.printScreenDown = [] {
        // Reads the whole keyboard state; the result is true only when the read succeeds and Print
        // Screen's entry is non-zero.
        uint8_t keys[256] = {};
        return MxLib::KeyboardStateGetAll(keys) == 0 && keys[kScanPrintScreen] != 0;
    };
}

// The actions come first, then the debug window's host, then the error box hooks that call into
// both.
void InstallTestPlayTools() {
    InstallTestPlayHotkeyActions();
    InstallNativeDebugWindowHost();
    ErrorBoxHooks& hooks = ErrorBoxHooksInstalled();
    hooks.runHotKeys = [] {
        // The flag is set only for the length of the call, so HandleTestPlayHotkeys can tell it
        // runs inside a waiting box.
        HotkeysInErrorBox = true;
        HandleTestPlayHotkeys();
        HotkeysInErrorBox = false;
    };
    hooks.refreshDebugWindow = UpdateDebugWindowText;
}

void HandleTestPlayHotkeys() {
    const TestPlayHotkeyActions& a = TestPlayHotkeyActionsInstalled();
    const Game_InputState& in = InputState;
    const bool testPlay = TestPlayFlag != 0;
    if (in.f2Pressed && IniSettings.selectedTextToClipBoardF2 == 1) Call(a.copyToClipboard);
    if (testPlay && in.f3Pressed) Call(a.toggleDebugWindow);
    // Besides its key, each of F4, F5, F8, F11 (outside test play), F12 and the screenshot needs
    // its own byte of the basic settings to be non-zero.
    if (in.f4Pressed && BasicByteSetting(22) != 0) Call(a.resizeWindow);
    // F5 steps the draw quality through 0, 1, 2 and back to 0.
    if (in.f5Pressed && BasicByteSetting(23) != 0) SetDrawQuality((SystemState.drawQualityMode + 1) % 3);
    // F8 toggles between 0 and 1, but from -10 a press gives -9 % 2 = -1, the next 0, then 1.
    if (in.f8Pressed && BasicByteSetting(24) != 0) Runtime.titleInfoCountdown = (Runtime.titleInfoCountdown + 1) % 2;
    if (testPlay && in.f7Pressed) Call(a.showPictureList);
    // F9 flips mouse confinement when the setting allows it; in test play the same press also
    // opens the variable list below.
    if (in.f9Pressed && Runtime.mouseConfinementSetting != 0) {
        Runtime.ConfineMouse(1 - Runtime.mouseConfinementSwitch);
        Runtime.titleInfoCountdown = -10;
    }
    if (testPlay && in.f9Pressed) Call(a.showVariableList);
    // F11 switches the screen outside test play, and in test play only with Shift held.
    if ((!testPlay && in.f11Pressed && BasicByteSetting(25) != 0) || (testPlay && in.shiftHeld && in.f11Pressed))
        Call(a.switchScreen);
    // Plain F11 in test play, or a pending reload once outside a box. Inside a box only
    // stateReplaced is set and ReloadPending becomes true; the next frame's call, with the flag
    // clear, sets ReloadPending false and reloads.
    if ((testPlay && in.f11Pressed && !in.shiftHeld) || (ReloadPending && !HotkeysInErrorBox)) {
        ReloadPending = HotkeysInErrorBox;
        if (HotkeysInErrorBox)
            Runtime.stateReplaced = 1;
        else
            Call(a.reloadAfterEdit);
    }
    if (in.f12Pressed && IniSettings.f12Reset != 0 && BasicByteSetting(26) != 0) Call(a.resetToTitle);
    // Kept across frames: a Windows-key press is remembered until a later call finds the window
    // active with WindowModeFlag 0, which then runs afterWindowsKey once.
    static bool windowsKeySeen = false;
    if (windowsKeySeen && HotkeyWindowActive() && WindowModeFlag == 0) {
        Call(a.afterWindowsKey);
        windowsKeySeen = false;
    }
    if (in.windowsKeyPressed) windowsKeySeen = true;
    // Print Screen counts either as the input's press or, for an enabled key, as the system
    // reporting it down now.
    if (HotkeyWindowActive() && IniSettings.screenShotFlag != 0 && BasicByteSetting(27) != 0 &&
        (in.printKeyPressed || (in.keyEnabled[kScanPrintScreen] && a.printScreenDown && a.printScreenDown())))
        Call(a.screenshot);
}

// Outside WindowModeFlag 1 the window only goes back to scale 1. In it, F4 cycles: a maximised
// window restores to scale 1; otherwise the window takes the next whole scale when that fits the
// maximised client area (640 x 480 at scale 1 needs 640 x 2.01 = 1286 wide for scale 2). In every
// other case the window is maximised, including when the size is unknown.
void ResizeWindowHotkey() {
    if (WindowModeFlag != 1) {
        MxLib::WindowScaleSet(1.0, 1.0);
        HotkeyTopEdgeCorrection();
        Runtime.ConfineMouse(-1);
        return;
    }
    int32_t fullWidth = 0, fullHeight = 0;
    const TestPlayWindowHost& window = TestPlayWindowHostInstalled();
    const bool known = window.maximizedClientSize && window.maximizedClientSize(fullWidth, fullHeight);
    double scaleX = 1.0, scaleY = 1.0;
    MxLib::WindowScaleGet(&scaleX, &scaleY);
    // The 0.01 keeps a scale stored as 1.9999 from truncating to 1.
    const int scale = int(scaleX + 0.01);
    if (WindowMaximized) {
        HotkeyRestoreToScale(1.0);
    } else if (known && ScreenWidth * (scale + 1.01) <= fullWidth && ScreenHeight * (scale + 1.01) <= fullHeight) {
        HotkeyRestoreToScale(scale + 1.0);
    } else {
        HotkeyMaximize();
    }
    MxLib::MouseCursorShow(-1);
    Runtime.ConfineMouse(-1);
}

// From full screen (WindowModeFlag 0 or below) into a window at scale 1 with graphics reloaded; a
// maximised window is restored to scale 1; a plain window is maximised. Every branch leaves
// WindowModeFlag at 1.
void SwitchScreenHotkey() {
    if (WindowModeFlag <= 0) {
        MxLib::ChangeWindowMode(1);
        MxLib::DrawScreenSet(MxLib::kScreenBack);
        ReloadGraphicsAfterModeSwitch();
        MxLib::MouseCursorShow(-1);
        MxLib::WindowStyleModeSet(kStyleNormal);
        HotkeyRescale(1.0);
        WindowModeFlag = 1;
        MxLib::WindowIconSet(kWindowIcon);
    } else if (WindowMaximized) {
        const TestPlayWindowHost& window = TestPlayWindowHostInstalled();
        if (window.restore) window.restore();
        HotkeyRescale(1.0);
        WindowModeFlag = 1;
        MxLib::WindowIconSet(kWindowIcon);
    } else {
        HotkeyMaximize();
        WindowModeFlag = 1;
    }
}

// Darkens the screen at alpha 180, writes the notice lines at x 50 and presents them at once, so
// they show before ReloadAfterEdit runs.
void DrawReloadNotice() {
    const int32_t scale = ScreenScale > 0 ? ScreenScale : 1;
    MxLib::BlendModeSet(kHotkeyBlendAlpha, 180);
    // The box is rounded down to a multiple of ScreenScale, so a width of 641 at scale 2 gives
    // 640.
    MxLib::FillBoxDraw(0, 0, ScreenWidth / scale * scale, ScreenHeight / scale * scale,
                       MxLib::ScreenColorFromRgb(0, 0, 0));
    MxLib::BlendModeSet(kHotkeyBlendNone, 255);
    MxLib::DefaultFontSizeSet(10);
    static const struct {
        int y;
        const char16_t* text;
    } kLines[] = {
        {150,
         u"【注意】テストプレイ時はShiftを押しながらF11で全画面化になります（【非テストプレイ時】ならF11だけで全画面化"
         u"です！）"},
        {168, u"・マップファイル"},
        {186, u"・タイルセット設定"},
        {204, u"・ユーザデータベース・システムデータベース"},
        {222, u"・コモンイベント"},
        {249, u"以上のファイルを最新版に更新しています。"},
        {294, u"※可変データベースは更新されませんのでご注意下さい。"},
    };
    const uint32_t colour = MxLib::ScreenColorFromRgb(200, 200, 255);
    for (const auto& line : kLines)
        MxLib::DefaultFontDrawString(50, line.y, GetMessageText(line.text), colour, MxLib::ScreenColorFromRgb(0, 0, 0));
    MxLib::FramePresent();
}

void ReloadAfterEditHotkey() {
    DrawReloadNotice();
    ReloadAfterEdit();
    Runtime.stateReplaced = 1;
    Runtime.clearAndFlipRequest = 1;
    // The notice set the font size to 10; the system's default size comes back here.
    MxLib::DefaultFontSizeSet(SystemState.defaultFontSize);
}

void ResetToTitleHotkey() {
    // Presents a black frame and aborts the download before the caches go; runState 0 together
    // with stateReplaced ends the current run.
    TitleReturnReason = 1;
    MxLib::FillBoxDraw(0, 0, ScreenWidth, ScreenHeight, MxLib::ScreenColorFromRgb(0, 0, 0));
    MxLib::FramePresent();
    Downloader.Abort();
    // From a waiting error box a command may still hold a picture or a cached graphic; the
    // return to the title clears them all the same.
    if (!HotkeysInErrorBox) {
        GraphicCache.ReleaseAllGraphics();
        FontManager.ClearFontCache();
        PictureTable.Clear(true);
        LoadIconTable();
    }
    Runtime.runState = 0;
    Runtime.stateReplaced = 1;
}

std::string ScreenshotFileName(int year, int month, int day, int hour, int minute, int second) {
    char name[64];
    // Month to second are padded to two digits and the year is written as given; text beyond 63
    // characters is cut.
    std::snprintf(name, sizeof name, "ScreenShot_%d_%02d%02d_%02d_%02d_%02d.png", year, month, day, hour, minute,
                  second);
    return name;
}

// Shows a waiting title, copies the screen to a graph and saves it as a PNG under a local-time
// name. It then draws a green band over 40 to 60 % of the height with the result lines centred,
// and ScreenshotWait holds until the player answers.
void TakeScreenshot() {
    MxLib::WindowTitleSet(GetMessageText(u"スクリーンショット撮影中です、しばらくお待ち下さい"));
    MxLib::DATE_TIME_REC now{};
    MxLib::LocalDateTimeGet(&now);
    const std::string name = ScreenshotFileName(now.year, now.month, now.day, now.hour, now.minute, now.second);
    // A failed save shows nothing beyond the notice.
    const MxLib::HANDLE_ID graph = MxLib::ScreenGraphCreate(ScreenWidth, ScreenHeight, 0);
    if (graph != -1) {
        MxLib::DrawScreenToGraphCopy(0, 0, ScreenWidth, ScreenHeight, graph);
        MxLib::ScreenGraphSavePng(graph, 0, 0, ScreenWidth, ScreenHeight, name.c_str(), 6);
        MxLib::GraphDelete(graph);
    }
    const MxLib::HANDLE_ID font = MxLib::CreateFontToHandle(nullptr, 12, -1, -1, -1, -1, 0, -1);
    const char* line1 = GetMessageText(u"スクリーンショットを撮影しました");
    const int width1 = MxLib::FontStringWidth(line1, int(std::strlen(line1)), font, 0);
    const int width2 = MxLib::FontStringWidth(name.c_str(), int(name.size()), font, 0);
    const int32_t scale = ScreenScale > 0 ? ScreenScale : 1;
    const int32_t height = ScreenHeight / scale * scale;
    MxLib::BlendModeSet(kHotkeyBlendAlpha, 180);
    MxLib::FillBoxDraw(0, int(height * 0.4), ScreenWidth, int(height * 0.6), MxLib::ScreenColorFromRgb(0, 90, 0));
    MxLib::BlendModeSet(kHotkeyBlendNone, 255);
    const int32_t h = ScreenHeight / scale;
    // With 16-pixel tiles the text moves up 10 px at scale 1 and 20 px at scale 2; other cases get
    // no shift.
    const int32_t shift = TileSize == 16 ? (scale == 1 ? -10 : scale == 2 ? -20 : 0) : 0;
    // The centre is rounded to the scale: width 640 at scale 3 gives 640 / 3 = 213, / 2 = 106, * 3
    // = 318.
    const int32_t centre = ScreenWidth / scale / 2 * scale;
    const uint32_t white = MxLib::ScreenColorFromRgb(255, 255, 255);
    // The lines sit at h / 2.1 and h / 1.9 of the unscaled height, scaled back up: 480 at scale 1
    // gives y 228 and 252 before the shift.
    MxLib::FontDrawString(centre - width1 / 2, int(h / 2.1) * scale + shift, line1, white, font, 0, 0);
    MxLib::FontDrawString(centre - width2 / 2, int(h / 1.9) * scale + shift, name.c_str(), white, font, 0, 0);
    MxLib::DeleteFontToHandle(font);
    MxLib::FramePresent();
    ScreenshotWait();
}
