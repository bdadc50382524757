#pragma once
// The test-play debug window: the end of DebugText shown in a modeless window beside the
// game's, the whole text saved to "DebugLog.txt" on request. The window itself is the
// platform's (none on some targets); the text, its tail and the log file are the same
// everywhere.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The bytes of the debug text the window shows.
inline constexpr size_t kDebugWindowTailBytes = 2000;
inline constexpr char kDebugLogFileName[] = "DebugLog.txt";

// The last 2000 bytes of the text (all of a shorter one) with its backslash spans made "\".
// The cut may fall inside a double-byte character.
std::string DebugWindowTail(const std::string& text);
// The text as the log file holds it before the file's own line ends: every "\r\n" made "\n"
// (a run of "\r" before a "\n" goes with it, as repeated replacement from the start gives),
// backslash spans made "\".
std::string DebugLogText(const std::string& text);

// How the window reaches the system; the defaults use the platform's dialog and shell.
struct DebugWindowHost {
    // Opens the window; false when there is none.
    std::function<bool()> open;
    std::function<void(std::string_view)> setText;
    std::function<void()> close;
    std::function<void()> refocus;
    std::function<void(const char* path)> openFile;
};
DebugWindowHost& DebugWindowHostInstalled();
// The platform's dialog and shell as the host.
void InstallNativeDebugWindowHost();

// Opens the window, empties DebugText and marks it open and changed.
void OpenDebugWindow();
// Marks it closed and destroys it.
void CloseDebugWindow();
// Shows the current end of DebugText while the window is open; clears the changed mark.
void UpdateDebugWindowText();
// Writes DebugText to "DebugLog.txt" in the current folder, opens it and shows the saved
// message in the error box.
void SaveDebugLog();
// The save button: the layer keeps running while inactive during the save.
void DebugWindowSaveButton();
