#include "runtime/shell/error_box.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <new>
#include <string_view>
#include <vector>

#include "mxlib/core/library.h"
#include "platform/services.h"
#include "runtime/catalogue/language_slots.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/text_encoding.h"
#include "runtime/shell/error_location.h"
#include "runtime/shell/game_downloader.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/text_utilities.h"

// alloc-ok-file: box texts and their wrapped lines; the box is itself the report and has no failure of its own

std::string& LastErrorText = Runtime.errorText;
bool ErrorBoxGameStarted = false;
bool GameEndedByError = false;

namespace {

constexpr char kErrorLogName[] = "Game_ErrorLog.txt";
constexpr char kErrorLogRule[] = "--------------------";
// Polls with the decide action or the mouse button held that close the box.
constexpr int kErrorBoxHeldPolls = 10;

// UTF-8 continuation bytes never begin a line.
bool ErrorBoxContinuationByte(char byte) {
    return (uint8_t(byte) & 0xC0) == 0x80;
}

// The text's whole characters, as many to a piece as fit in `limit` pixels (at least one).
std::vector<std::string> ErrorBoxWrapCharacters(const std::string& text, int32_t limit,
                                                const std::function<int32_t(std::string_view)>& textWidth) {
    std::vector<std::string> pieces;
    std::string current;
    for (size_t at = 0; at < text.size();) {
        size_t next = at + 1;
        while (next < text.size() && ErrorBoxContinuationByte(text[next])) ++next;
        const std::string longer = current + text.substr(at, next - at);
        if (!current.empty() && textWidth(longer) > limit) {
            pieces.push_back(current);
            current = text.substr(at, next - at);
        } else {
            current = longer;
        }
        at = next;
    }
    if (!current.empty()) pieces.push_back(current);
    return pieces;
}

// The line in pieces that fit in `limit` pixels, broken between words; the blanks at a break
// go. Only a word wider than the whole line is broken inside, between characters.
std::vector<std::string> ErrorBoxWrap(const std::string& line, int32_t limit,
                                      const std::function<int32_t(std::string_view)>& textWidth) {
    std::vector<std::string> pieces;
    std::string current;
    for (size_t at = 0; at < line.size();) {
        const size_t blanksStart = at;
        size_t wordStart = at;
        while (wordStart < line.size() && line[wordStart] == ' ') ++wordStart;
        size_t wordEnd = wordStart;
        while (wordEnd < line.size() && line[wordEnd] != ' ') ++wordEnd;
        at = wordEnd;
        // The word with the blanks before it.
        std::string piece = line.substr(blanksStart, wordEnd - blanksStart);
        if (!current.empty()) {
            if (textWidth(current + piece) <= limit) {
                current += piece;
                continue;
            }
            pieces.push_back(current);
            current.clear();
            piece = line.substr(wordStart, wordEnd - wordStart);
        }
        if (piece.empty()) continue;
        if (textWidth(piece) <= limit) {
            current = piece;
            continue;
        }
        std::vector<std::string> parts = ErrorBoxWrapCharacters(piece, limit, textWidth);
        current = parts.back();
        parts.pop_back();
        for (std::string& part : parts) pieces.push_back(std::move(part));
    }
    if (!current.empty()) pieces.push_back(current);
    return pieces;
}

// Where a text too wide for one line is cut in two: the blank nearest to the middle of its
// bytes, so no word is cut; a text without blanks (Japanese) is cut at the middle character.
// `restAt` is where the second line starts.
size_t ErrorBoxSplitAt(const std::string& text, size_t& restAt) {
    size_t half = text.size() / 2;
    while (half > 0 && ErrorBoxContinuationByte(text[half])) --half;
    restAt = half;
    size_t best = std::string::npos;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] != ' ' || text[i - 1] == ' ') continue;
        const size_t distance = i > half ? i - half : half - i;
        if (best == std::string::npos || distance < (best > half ? best - half : half - best)) best = i;
    }
    if (best == std::string::npos) return half;
    restAt = best;
    while (restAt < text.size() && text[restAt] == ' ') ++restAt;
    if (restAt == text.size()) {
        restAt = half;
        return half;
    }
    return best;
}

// The message and, on a line of its own, the location: what the band shows below its title.
std::string ErrorBoxTerminalText(const std::string& message, const std::string& location) {
    return location.empty() ? message : message + "\n" + location;
}

// The caption of a box that names none.
std::string ErrorBoxCaption(const std::string& caption) {
    return caption.empty() ? std::string(GetMessageText(u"エラー")) : caption;
}

// Paths are shown relative to the game: the title loses everything up to the game
// folder, the other texts lose it only at their start.
void ErrorBoxStripGameFolder(std::string& title, std::string& message, std::string& location) {
    if (ExeFolder.empty()) return;
    if (const size_t at = title.find(ExeFolder); at != std::string::npos) title.erase(0, at + ExeFolder.size());
    if (message.starts_with(ExeFolder)) message.erase(0, ExeFolder.size());
    if (location.starts_with(ExeFolder)) location.erase(0, ExeFolder.size());
}

// Appends the lines, each ended by CR LF, through one opening of the log (a runaway event
// can raise thousands of boxes); true when the log could be opened for appending at once.
bool ErrorLogAppendLines(std::initializer_list<std::string_view> lines) {
    auto& files = Platform::Files();
    auto file = files.Open(kErrorLogName, Platform::OpenMode::Append);
    const bool first = file != nullptr;
    if (!file) {
        files.RemoveFile(kErrorLogName);
        if (auto created = files.Open(kErrorLogName, Platform::OpenMode::Write)) created.reset();
        file = files.Open(kErrorLogName, Platform::OpenMode::Append);
    }
    if (file) {
        std::string text;
        for (const std::string_view line : lines) text.append(line).append("\r\n");
        file->Write(text.data(), int64_t(text.size()));
    }
    return first;
}

void ErrorBoxLogTexts(const std::string& title, const std::string& message, const std::string& location) {
    ErrorLogAppendLines({title, message, location, kErrorLogRule});
}

void EndFromErrorBox() {
    Runtime.executedLines = kExecutedLineLimit;
    Runtime.runState = -1;
}

std::string ErrorBoxToDataCodePage(const std::string& utf8) {
    return Utf8ToCodePage(DataLocaleName(), utf8.c_str());
}

void ErrorBoxRecordForDebugWindow(const std::string& title, const std::string& message, const std::string& location,
                                  const ErrorBoxHooks& hooks) {
    DebugText += ErrorBoxToDataCodePage(title) + "\r\n" + ErrorBoxToDataCodePage(message) + "\r\n" +
                 ErrorBoxToDataCodePage(location);
    LastErrorText = title + "\n" + message + "\n" + location;
    std::string marker = " -->[";
    if (CurrentMapEventId != -1) marker += FormatMessageText("MapEv %d/", int(CurrentMapEventId));
    if (CurrentCommonEventId != -1) marker += FormatMessageText(GetMessageText(u"ｺﾓﾝ%d/"), int(CurrentCommonEventId));
    marker += FormatMessageText(GetMessageText(u"%d行]"), int(CurrentLineIndex));
    DebugText += ErrorBoxToDataCodePage(marker) + "\r\n";
    hooks.refreshDebugWindow();
}

// Both pumps run; either may report the end.
bool ErrorBoxPumpTwice(const ErrorBoxHooks& hooks) {
    const bool first = hooks.pumpMessages();
    const bool second = hooks.pumpMessages();
    return first || second;
}

// True when the player acknowledged, false when the program is to end.
bool ErrorBoxWaitForAcknowledgement(const ErrorBoxHooks& hooks) {
    if (ErrorBoxPumpTwice(hooks)) return false;
    int held = 0;
    for (;;) {
        const ErrorBoxInput input = hooks.pollInput();
        if (input.hotKeyDown) {
            hooks.runHotKeys();
            return true;
        }
        if (input.decidePressed || input.mousePressed) return true;
        if (input.decideHeld || input.mouseHeld) {
            if (++held > kErrorBoxHeldPolls) return true;
        } else {
            held = 0;
        }
        hooks.wait(16);
        if (ErrorBoxPumpTwice(hooks)) return false;
    }
}

// Draws the band in the game's window and waits for the player; the run ends when the
// program is to end meanwhile. The band is laid out once the box's font is set, so its
// texts are measured in the font that draws them.
void ErrorBoxInWindow(const ErrorBoxHooks& hooks, const std::string& title, const std::string& text,
                      const std::function<ErrorBoxBand()>& layout, const std::function<void()>& afterDraw = {}) {
    hooks.reportToTerminal(title, text);
    SetErrorBoxFont();
    ErrorBoxBand band = layout();
    FitErrorBoxBand(band, ScreenHeight);
    hooks.drawBand(band);
    if (afterDraw) afterDraw();
    const bool acknowledged = ErrorBoxWaitForAcknowledgement(hooks);
    hooks.clearBand();
    if (!acknowledged) {
        EndFromErrorBox();
        return;
    }
    hooks.restoreFontSize();
}

}  // namespace

ErrorBoxHooks& ErrorBoxHooksInstalled() {
    static ErrorBoxHooks hooks;
    return hooks;
}

void SetErrorBoxFont() {
    ErrorBoxHooksInstalled().setErrorBoxFont();
}

ErrorBoxBand LayoutErrorBox(const std::string& title, const std::string& message, const std::string& location,
                            int32_t screenWidth, const std::function<int32_t(std::string_view)>& textWidth) {
    ErrorBoxBand band;
    band.width = screenWidth;
    // Pixels the texts below have moved down for lines added above them.
    int32_t added = 0;
    const auto place = [&](const std::string& text, int32_t y) {
        y += added;
        // Drawn from x = 10, a text merely narrower than the screen can still run past its
        // right edge: it must fit from there.
        if (textWidth(text) + 10 <= screenWidth) {
            band.lines.push_back({text, 10, y});
            return;
        }
        // The split never cuts a character or a word in two.
        size_t restAt = 0;
        const size_t cut = ErrorBoxSplitAt(text, restAt);
        // A half still too wide for a small screen goes on as many lines as it needs, so the
        // player can read the whole error; what follows moves down.
        std::vector<std::string> lines;
        for (const std::string& part : {text.substr(0, cut), text.substr(restAt)}) {
            if (textWidth(part) <= screenWidth - 10) {
                lines.push_back(part);
                continue;
            }
            for (std::string& piece : ErrorBoxWrap(part, screenWidth - 20, textWidth))
                lines.push_back(std::move(piece));
        }
        for (size_t i = 0; i < lines.size(); ++i) band.lines.push_back({lines[i], 10, y + 10 * int32_t(i)});
        added += 10 * (int32_t(lines.size()) - 2);
    };
    place(title, 200);
    place(message, 234);
    band.lines.push_back({location, 10, 260 + added});
    band.bandBottom += added;
    return band;
}

void FitErrorBoxBand(ErrorBoxBand& band, int32_t screenHeight) {
    if (band.bandBottom <= screenHeight) return;
    const int32_t top = std::max(0, (screenHeight - (band.bandBottom - band.bandTop)) / 2);
    const int32_t shift = top - band.bandTop;
    band.bandTop += shift;
    band.bandBottom += shift;
    for (ErrorBoxLine& line : band.lines) line.y += shift;
}

void ErrorBox(bool flushPendingSaves, std::string title, std::string message, std::string location) {
    if (Runtime.stateReplaced || Runtime.runState <= 0) {
        if (ErrorBoxGameStarted) return;
        // Before the game first runs there is no game window to draw in: the error must
        // still reach the player and the log. No event runs yet, so the box leaves the
        // location to the log.
        ErrorBoxStripGameFolder(title, message, location);
        ErrorBoxLogTexts(title, message, location);
        const ErrorBoxHooks& hooks = ErrorBoxHooksInstalled();
        if (hooks.windowShown()) {
            LastErrorText = title + "\n" + message + "\n" + location;
            ErrorBoxInWindow(hooks, title, ErrorBoxTerminalText(message, location),
                             [&] { return LayoutErrorBox(title, message, location, ScreenWidth, hooks.textWidth); });
        } else if (Platform::Installed().messageBox) {
            Platform::MessageBox().Show(ErrorBoxCaption(title), message, Platform::MessageBoxKind::Error);
        }
        return;
    }
    const ErrorBoxHooks& hooks = ErrorBoxHooksInstalled();
    hooks.maskScreenOff();
    if (flushPendingSaves) hooks.flushPendingSaveWrites();
    ErrorBoxStripGameFolder(title, message, location);
    ErrorBoxLogTexts(title, message, location);
    if (hooks.windowClosing() || Runtime.runState == -1) {
        EndFromErrorBox();
        return;
    }
    ErrorBoxInWindow(
        hooks, title, ErrorBoxTerminalText(message, location),
        [&] { return LayoutErrorBox(title, message, location, ScreenWidth, hooks.textWidth); },
        [&] { ErrorBoxRecordForDebugWindow(title, message, location, hooks); });
}

void EndGameWithoutMemory() {
    // A step left half done (a replacement, a return to the title) must not silence the box.
    Runtime.stateReplaced = 0;
    if (Runtime.runState == 0) Runtime.runState = 1;
    try {
        // The catalogue's memory line without the save check's heading, as a line's box gives it.
        std::string line = GetMessageText(u"セーブデータチェック:メモリが確保できませんでした");
        const size_t colon = line.find(':');
        if (colon != std::string::npos) line.erase(0, line.find_first_not_of(' ', colon + 1));
        ErrorBox(true, line, AppendErrorLocation(), "");
    } catch (const std::bad_alloc&) {
        // Not even the box could be had: the game still ends.
    }
    EndFromErrorBox();
    GameEndedByError = true;
}

bool AppendErrorLog(const char* line) {
    return ErrorLogAppendLines({line ? line : ""});
}

bool DeleteErrorLog() {
    Platform::Files().RemoveFile(kErrorLogName);
    return true;
}

void ShowLoaderMessageBox(const std::string& caption, const std::string& text, Platform::MessageBoxKind kind,
                          SystemBoxLog log) {
    // Before the game first runs, an error is not swallowed: the log keeps it as well.
    if (log == SystemBoxLog::StartUpError && !ErrorBoxGameStarted) ErrorLogAppendLines({caption, text, kErrorLogRule});
    if (Platform::Installed().messageBox) Platform::MessageBox().Show(caption, text, kind);
}

namespace {
FatalExitHook g_errorBoxFatalExit = nullptr;
}  // namespace

void SetFatalExitHook(FatalExitHook hook) {
    g_errorBoxFatalExit = hook;
}

void FatalExit(int code) {
    if (g_errorBoxFatalExit) {
        g_errorBoxFatalExit(code);
        return;
    }
    // A download worker may still be writing or unpacking; it must end while the platform
    // services it uses are still there.
    Downloader.EndAtExit();
    MxLib::LibraryStop();
    std::exit(code);
}
