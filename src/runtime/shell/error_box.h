#pragma once
// The in-game error box and the error log "Game_ErrorLog.txt".
//
// The box draws a band over the picture and waits for the player. Drawing, presenting,
// the message pump and input belong to other parts, so the box reaches them through the
// hooks below; each defaults to what a run without a window needs (draw nothing, pump
// nothing, the player acknowledges at once).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message_box.h"

// Title, message and location of the most recent error box, joined by line feeds: the run
// state's error text, so a (re)start of the game empties it.
extern std::string& LastErrorText;

// Set by the game main when the run state first becomes 1. Before that an error cannot be
// shown in the game's window: it goes to a platform message box and the log instead.
extern bool ErrorBoxGameStarted;

// Set when an error ends the game (a box the player could not go on from, a map that would
// not load): the process then ends with a non-zero code. Cleared at each run's start.
extern bool GameEndedByError;

// One text line of the band, at its screen position.
struct ErrorBoxLine {
    std::string text;
    int32_t x = 0;
    int32_t y = 0;
};

// The band across the screen: a filled box from (0, bandTop) to (width, bandBottom) in
// colour 0x003200 blended at 240 of 255, then the lines in white with a black edge.
struct ErrorBoxBand {
    int32_t width = 0;
    int32_t bandTop = 192;
    int32_t bandBottom = 288;
    std::vector<ErrorBoxLine> lines;
};

// What the player did since the last poll, as the box needs it.
struct ErrorBoxInput {
    bool hotKeyDown = false;     // F11 or F12
    bool decidePressed = false;  // newly this poll (the effective decide, replay included)
    bool mousePressed = false;   // left button, newly
    bool decideHeld = false;
    bool mouseHeld = false;
};

struct ErrorBoxHooks {
    // The game's window stands and can be drawn in: errors before the game runs are drawn
    // there too, instead of a platform box.
    std::function<bool()> windowShown = [] { return false; };
    std::function<void()> maskScreenOff = [] {};
    std::function<void()> flushPendingSaveWrites = [] {};
    // The layer has itself asked the main window to close.
    std::function<bool()> windowClosing = [] { return false; };
    std::function<void()> setErrorBoxFont = [] {};
    // Width of a text in the default font, in pixels.
    std::function<int32_t(std::string_view)> textWidth = [](std::string_view text) { return int32_t(text.size()) * 6; };
    // Tells an error drawn in the window to whoever started the player from a terminal.
    std::function<void(const std::string& title, const std::string& text)> reportToTerminal = [](const std::string&,
                                                                                                 const std::string&) {};
    // Draws the band and presents the frame.
    std::function<void(const ErrorBoxBand&)> drawBand = [](const ErrorBoxBand&) {};
    // Puts back what the band covered (not presented), so a second box in the same frame
    // replaces the first instead of being blended over it.
    std::function<void()> clearBand = [] {};
    // Runs the layer's message pump once; true when the program is to end.
    std::function<bool()> pumpMessages = [] { return false; };
    std::function<ErrorBoxInput()> pollInput = [] {
        ErrorBoxInput input;
        input.decidePressed = true;
        return input;
    };
    std::function<void()> runHotKeys = [] {};
    // Waits the milliseconds, pumping messages meanwhile.
    std::function<void(int32_t)> wait = [](int32_t) {};
    // Puts the default font size back to the message font size.
    std::function<void()> restoreFontSize = [] {};
    // Shows the debug window's new text when it is open.
    std::function<void()> refreshDebugWindow = [] {};
};

// The installed hooks; a part that provides one assigns it here.
ErrorBoxHooks& ErrorBoxHooksInstalled();

// The error box's font as the default font (Meiryo's catalogue face, size 11,
// anti-aliased, thickness 5); the test-play lists and the title information use it too.
void SetErrorBoxFont();

// Installs the drawing hooks over the layer's graphics and default font: the mask screen
// off, the box's font, text widths in the default font, and the band drawn and presented.
// The layer's graphics and font parts must be started before the first error box.
void InstallDrawingErrorBoxHooks();

// Reports an error: logs it, shows it over the game and waits for acknowledgement. Does
// nothing while the game state is being replaced or the runtime goes back to the title.
// `flushPendingSaves` writes pending save-slot changes first.
void ErrorBox(bool flushPendingSaves, std::string title, std::string message, std::string location);

// The band's lines: a title or message that does not fit between x = 10 and the screen's
// right edge is split at half its bytes (moved back to a character's start) into two lines
// 10 pixels apart; a half still too wide is wrapped onto further lines 10 pixels apart,
// moving the texts below and the band's foot down. The location is never split.
ErrorBoxBand LayoutErrorBox(const std::string& title, const std::string& message, const std::string& location,
                            int32_t screenWidth, const std::function<int32_t(std::string_view)>& textWidth);

// A band that runs past the bottom of a short screen is moved to its middle, lines and all.
void FitErrorBoxBand(ErrorBoxBand& band, int32_t screenHeight);

// Memory that ran out in a step of the frame that has no failure of its own (the update or
// the draw outside an event's line, a map's set-up, a return to the title): the game cannot go
// on from a step half done, so it ends as an error ends it, with the memory line in the box
// and the log, and the process with a failure code.
void EndGameWithoutMemory();

// Appends one line to "Game_ErrorLog.txt" in the current directory, ended by CR LF. A file that cannot be opened is
// deleted and made anew once; false then (and the line is written when the second attempt opens it).
bool AppendErrorLog(const char* line);
// Deletes "Game_ErrorLog.txt"; always true.
bool DeleteErrorLog();

// What of a system message box goes to the error log: an error shown before the game first
// runs (a start-up error), or nothing (a notice the player reads and goes on from).
enum class SystemBoxLog { StartUpError, Never };

// A system message box (a loader's failure, a write error, a start-up notice): the platform's
// box at every moment, also once the game's window stands, with the caption as given. The
// error log holds it only as `log` says.
void ShowLoaderMessageBox(const std::string& caption, const std::string& text,
                          Platform::MessageBoxKind kind = Platform::MessageBoxKind::Plain,
                          SystemBoxLog log = SystemBoxLog::StartUpError);

// Ends the process after a fatal loader failure: the layer stops, then exit(code). Tests
// install a hook that records the code and returns; the caller then gives up.
using FatalExitHook = void (*)(int code);
void SetFatalExitHook(FatalExitHook hook);
void FatalExit(int code);
