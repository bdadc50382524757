#pragma once
// The function keys once a frame (and from a waiting error box): window size and screen
// mode, frame skip, the title information, the debug window, the test-play lists, reload
// after edit, reset to the title and screenshots. Several act outside test play as well,
// each behind its own setting.
#include <cstdint>
#include <functional>
#include <string>

// The actions the keys start. The defaults are the game's own; tests put recorders in.
struct TestPlayHotkeyActions {
    std::function<void()> copyToClipboard;    // F2
    std::function<void()> toggleDebugWindow;  // F3 in test play
    std::function<void()> resizeWindow;       // F4
    std::function<void()> showPictureList;    // F7 in test play
    std::function<void()> showVariableList;   // F9 in test play
    std::function<void()> switchScreen;       // F11 outside test play, Shift+F11 in it
    std::function<void()> reloadAfterEdit;    // F11 in test play
    std::function<void()> resetToTitle;       // F12
    std::function<void()> afterWindowsKey;    // the Windows key left full screen
    std::function<void()> screenshot;         // Print Screen
    // Whether the system reports Print Screen down now.
    std::function<bool()> printScreenDown;
};
TestPlayHotkeyActions& TestPlayHotkeyActionsInstalled();
// The game's own actions.
void InstallTestPlayHotkeyActions();

// The set-up of every test-play tool the game main and the error box call: the actions
// above, the debug window's platform host, and the error box's hot keys and debug-window
// refresh.
void InstallTestPlayTools();

// The hot keys of this frame; several may act in one frame.
void HandleTestPlayHotkeys();

// The window of the game's own actions, which the system's window commands carry out.
struct TestPlayWindowHost {
    std::function<void()> restore;
    std::function<void()> maximize;
    // The client area of a maximised window; false when the system does not say.
    std::function<bool(int32_t& width, int32_t& height)> maximizedClientSize;
};
TestPlayWindowHost& TestPlayWindowHostInstalled();

// The screenshot's file name for a local time.
std::string ScreenshotFileName(int year, int month, int day, int hour, int minute, int second);

// The reload notice, drawn and presented before the reload.
void DrawReloadNotice();

// The default actions, callable on their own.
void ResizeWindowHotkey();
void SwitchScreenHotkey();
void ReloadAfterEditHotkey();
void ResetToTitleHotkey();
void TakeScreenshot();
