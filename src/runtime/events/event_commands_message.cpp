/*
 * Runs the message, choice, comment, condition and case commands of an event runner. Message and
 * choice commands fill the run state's texts and register the runner as the waiter. The variable
 * and string conditions store a one-based selection per indent in the runner's branchSelection.
 * Case entries and the branch end read that selection, clear it or jump on. Comments either act on
 * a directive or, while the debug window is open, append their text and source place to the debug
 * text.
 */
#include "runtime/events/event_commands_message.h"

#include <climits>
#include <cstdlib>

#include "platform/services.h"
#include "runtime/catalogue/language_slots.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/text_encoding.h"
#include "runtime/events/bound_value.h"
#include "runtime/events/command_args.h"
#include "runtime/events/command_runner.h"
#include "runtime/events/event_host.h"
#include "runtime/events/system_values.h"
#include "runtime/events/variable_store.h"
#include "runtime/presentation/escape_spans.h"
#include "runtime/presentation/message_window.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/error_location.h"
#include "runtime/shell/clipboard_text.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/text_utilities.h"

// alloc-ok-file: texts of messages, choices, comments and conditions as the game builds them; no failure of their own

Game_MessageClipboardSettings MessageClipboardSettings;

namespace {

// Stored as an indent's selection when a branch ends, a case is taken, or the pre-compiled
// variable condition starts its tests.
constexpr int32_t kMessageNoCase = -100;

// The branch selection of an indent; indents outside the table share a scratch entry that
// never selects a case.
int32_t& MessageSelection(Game_CommandRunner& r, int32_t indent) {
    // The scratch value is reset on every call, so a write through an out-of-range indent never
    // carries over to the next read.
    static int32_t scratch = kMessageNoCase;
    if (indent >= 0 && size_t(indent) < r.branchSelection.size()) return r.branchSelection[size_t(indent)];
    scratch = kMessageNoCase;
    return scratch;
}

// While a message or choice text is still set, the message and choice commands return false and
// change nothing.
bool MessageWindowsBusy() {
    const Game_Runtime& run = EventHost.Run();
    return !run.messageText.empty() || !run.choiceText.empty();
}

// Puts the runner into its message wait and hands the text to the message window.
void ShowMessage(Game_CommandRunner& r, const std::string& text) {
    r.messageWait = true;
    Game_Runtime& run = EventHost.Run();
    run.SetMessageWaiter(1, r.Handle());
    run.messageText = text;
}

// Fills the choice window's texts from a choice line and registers the runner; false when
// every text is empty (the choice then ends at once with its no-pick case).
bool ShowChoices(Game_CommandRunner& r, const Game_EventCommand& line) {
    Game_Runtime& run = EventHost.Run();
    // Layout nibbles, for example 0x135: bits 0-3 give choiceLayout[0] = 5, bits 4-7 minus 2 give
    // choiceLayout[1] = 1, and bits 8-11 give choiceLayout[2] = 1.
    const int32_t layout = line.intArgs.size() > 1 ? line.intArgs[1] : 0;
    run.choiceFlags[1] = 0;
    run.choiceLayout[0] = layout & 15;
    // Every slot is cleared first, so a shorter choice list keeps no text from the previous one.
    for (auto& text : run.texts) text.clear();
    run.choiceText.clear();
    bool allEmpty = true;
    // The runtime has ten choice slots; texts past them are not shown.
    const size_t shown = std::min(line.stringArgs.size(), run.texts.size());
    for (size_t i = 0; i < shown; ++i) {
        const std::string text = ExpandForRunner(r, line.stringArgs[i]);
        run.choiceText += text;
        run.texts[i] = text;
        // Each shown text, even an empty one, ends with a newline: "A", "", "C" joins to
        // "A\n\nC\n".
        run.choiceText += "\n";
        if (!text.empty()) allEmpty = false;
    }
    r.messageWait = true;
    run.choiceLayout[1] = ((layout >> 4) & 15) - 2;
    run.choiceLayout[2] = (layout >> 8) & 15;
    run.SetChoiceWaiter(line.indent, r.Handle());
    // With nothing to show, the choice text is dropped and the choice is reported at once with
    // bits 4-7 of the layout, which is 3 for 0x135.
    if (allEmpty) {
        run.choiceFlags[1] = 1;
        run.messageCloseFlag = 0;
        run.choiceText.clear();
        run.ReportChoice((layout >> 4) & 15);
        return false;
    }
    return true;
}

// Expands the text with system strings 26 and 27, shows it, and, when the very next line is a
// choice (code 102), takes that choice on the same call.
bool CmdMessage(Game_CommandRunner& r) {
    if (MessageWindowsBusy()) return false;
    Game_Runtime& run = EventHost.Run();
    const std::string text =
        ExpandTextCodes(r.mapEventId, r.commonEventId, r.startMapNumber, false, true, ReadSystemString(26),
                        ReadSystemString(27), true, CommandText(r, 0));
    // An empty text is shown as one space, while strings[2] keeps the empty original.
    ShowMessage(r, text.empty() ? std::string(" ") : text);
    run.strings[2] = text;
    run.messageText2.clear();
    if (MessageClipboardSettings.mainTextToClipBoard >= 1 && MessageClipboardSettings.clipBoardUse >= 1)
        SetClipboardText(EscapedToPlainText(text));
    // Without a store the option is 0; otherwise it is system value 10.
    run.messageOption = EventHost.store ? ReadSystemValue(*EventHost.store, 10) : 0;
    run.messageCloseFlag = 0;
    const auto* list = r.Commands();
    const size_t next = size_t(r.lineIndex) + 1;
    // The bounds checks cover a missing list, a negative index and a message on the last line.
    if (list && r.lineIndex >= 0 && next < list->size() && CommandCode((*list)[next]) == 102) {
        r.lineIndex += 1;
        // The choice line is copied before currentLine moves onto it.
        const Game_EventCommand choice = (*list)[next];
        r.currentLine = &(*r.Commands())[next];
        run.messageWindowKind = 0;
        run.windowState = 1;
        // When every choice text is empty, windowState goes back to 0 because no choice window is
        // shown.
        if (!ShowChoices(r, choice)) run.windowState = 0;
    }
    // The window lays the text out on a later frame, when another runner's place (or none)
    // is current: a file the text names and the window cannot find is reported at this one.
    if (Game_MessageWindow::live) Game_MessageWindow::live->renderer.SetErrorLocation();
    return true;
}

// Handles a choice line not taken by a preceding message: no message window, windowState 0.
bool CmdChoices(Game_CommandRunner& r) {
    if (MessageWindowsBusy()) return false;
    Game_Runtime& run = EventHost.Run();
    run.choiceFlags[1] = 1;
    run.messageWindowKind = 0;
    run.windowState = 0;
    // Copied so ShowChoices reads a stable line.
    const Game_EventCommand line = *r.currentLine;
    ShowChoices(r, line);
    return true;
}

bool CmdForceCloseChoices(Game_CommandRunner&) {
    EventHost.Run().choiceFlags[1] = 1;
    return true;
}

bool CmdForceCloseMessage(Game_CommandRunner&) {
    EventHost.Run().messageCloseFlag = 1;
    return true;
}

// ---- comments ---------------------------------------------------------------------------

void CommentAppendDebugNote(const std::string& utf8) {
    // When the conversion gives null, the UTF-8 text is appended unchanged; each note ends with
    // CRLF.
    const char* converted = Utf8ToCodePage(DataLocaleName(), utf8.c_str());
    DebugText += converted ? converted : utf8.c_str();
    DebugText += "\r\n";
}

// The text after "ON=" or "OFF=" and whether the watch starts; neither stops it and keeps
// the whole text.
bool CommentWatchSwitch(const std::string& text, std::string& rest) {
    // For example, "ON=12" gives "12" and true, "OFF=12" gives "12" and false, and "12" gives "12"
    // and false.
    if (text.compare(0, 3, "ON=") == 0) {
        rest = text.substr(3);
        return true;
    }
    rest = text.compare(0, 4, "OFF=") == 0 ? text.substr(4) : text;
    return false;
}

// The leading decimal number (optional sign); no number gives 0.
int32_t CommentLeadingNumber(const std::string& text) {
    // strtoll skips leading spaces and stops at the first non-digit, so "12abc" gives 12 and "abc"
    // gives 0. Values beyond the int32 range clamp, so "99999999999" gives INT_MAX.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return int32_t(value);
}

void CommentPictureWatch(Game_CommandRunner& r, const std::string& text) {
    std::string rest;
    const bool on = CommentWatchSwitch(text, rest);
    // The rest is expanded before parsing, so text codes in it can supply the number.
    const int32_t number = CommentLeadingNumber(ExpandForRunner(r, rest));
    if (on)
        PictureWatchList.insert(number);
    else
        PictureWatchList.erase(number);
    if (DebugWindowOpen == 1) {
        CommentAppendDebugNote(FormatMessageText(
            GetMessageText(on ? u"# 開始 ﾋﾟｸﾁｬ番号監視 %d" : u"# 終了 ﾋﾟｸﾁｬ番号監視 %d"), number));
        DebugTextChanged = 1;
    }
}

void CommentValueWatch(Game_CommandRunner& r, const std::string& text) {
    std::string rest;
    const bool on = CommentWatchSwitch(text, rest);
    int32_t code = CommentLeadingNumber(ExpandForRunner(r, rest));
    // Codes 1100000-1199999 are only watched from a runner with a map event; otherwise the error
    // is reported and the list is left unchanged.
    if (code >= 1100000 && code <= 1199999 && r.mapEventId == -1) {
        ReportSelfVariableWithoutMapEvent(code);
        return;
    }
    // The watch list holds the rebound code, not the code as written.
    code = r.RebindCode(code, true);
    if (on)
        ValueWatchList.insert(code);
    else
        ValueWatchList.erase(code);
    if (DebugWindowOpen == 1)
        CommentAppendDebugNote(
            FormatMessageText(GetMessageText(on ? u"# 開始 変数監視=> %d" : u"# 停止 変数監視=> %d"), code));
    DebugTextChanged = 1;
}

bool CmdComment(Game_CommandRunner& r) {
    const std::string& comment = CommandText(r, 0);
    // A MessageBox comment shows its box and then falls through to the debug logging; the two
    // watch directives return before it.
    if (comment.compare(0, 11, "MessageBox:") == 0) {
        const std::string text = ExpandForRunner(r, comment.substr(11));
        // With no message-box service installed, nothing is shown.
        if (auto* box = Platform::Installed().messageBox) box->Show("Message", text, Platform::MessageBoxKind::Plain);
    } else if (comment.compare(0, 13, "PictureWatch:") == 0) {
        CommentPictureWatch(r, comment.substr(13));
        return true;
    } else if (comment.compare(0, 9, "ValWatch:") == 0) {
        CommentValueWatch(r, comment.substr(9));
        return true;
    }
    if (DebugWindowOpen != 1) return true;
    // Line breaks become CRLF before the escapes are stripped and the text is converted to the
    // data code page.
    const std::string expanded = ReplaceAll(ExpandForRunner(r, comment), "\n", "\r\n");
    const std::string plain = EscapedToPlainText(expanded);
    const char* converted = Utf8ToCodePage(DataLocaleName(), plain.c_str());
    DebugText += converted ? converted : plain.c_str();
    std::string marker = " -->[";
    // The marker uses the global current place rather than the runner's fields. Map event 3
    // outside a common event gives " -->[MapEv3/" followed by the line note.
    if (CurrentMapEventId != -1) marker += FormatMessageText("MapEv%d/", CurrentMapEventId);
    if (CurrentCommonEventId != -1) marker += FormatMessageText(GetMessageText(u"ｺﾓﾝ%d/"), CurrentCommonEventId);
    marker += FormatMessageText(GetMessageText(u"%d行]"), CurrentLineIndex);
    CommentAppendDebugNote(marker);
    DebugTextChanged = 1;
    return true;
}

bool CmdClearDebugText(Game_CommandRunner&) {
    if (DebugWindowOpen == 1) {
        DebugText.clear();
        DebugTextChanged = 1;
    }
    return true;
}

}  // namespace

// ---- conditions and branches ------------------------------------------------------------

bool CmdVariableCondition(Game_CommandRunner& r) {
    // The pre-compiled jump table holds: t[1] the count, t[2..5] the operators, t[6..9] the line
    // of each case, and t[10] the line when none holds.
    Game_EventCommand& line = *r.currentLine;
    int32_t& selection = MessageSelection(r, line.indent);
    const auto& t = line.jumpTargets;
    if (!t.empty()) {
        // The pre-compiled form: the sides are bound, each case has its line.
        if (t.size() < 11) return true;
        selection = kMessageNoCase;
        // At most four comparisons are tested, and fewer when the bound values run out.
        const int32_t n = std::min<int32_t>(t[1], 4);
        for (int32_t i = 0; i < n; ++i) {
            if (line.boundValues.size() < size_t(2 * i + 2)) break;
            const int32_t* left = ResolveBoundValue(line.boundValues[size_t(2 * i)], line);
            const int32_t* right = ResolveBoundValue(line.boundValues[size_t(2 * i + 1)], line);
            // A side that does not resolve compares as 0.
            if (CompareByOperator(left ? *left : 0, right ? *right : 0, t[size_t(2 + i)])) {
                // With t[1] = 2, where the first pair fails and the second holds, lineIndex
                // becomes t[7].
                r.lineIndex = t[size_t(6 + i)];
                return true;
            }
        }
        r.lineIndex = t[10];
        return true;
    }
    // General layout: argument 1 gives the count (low 4 bits), and comparison i uses arguments
    // 2+3i (left code), 3+3i (right) and 4+3i (flags).
    const int32_t n = CommandArg(r, 1) & 15;
    int32_t selected = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t flags = CommandArg(r, size_t(4 + 3 * i));
        const int32_t left = r.ReadIntValue(CommandArg(r, size_t(2 + 3 * i)));
        const int32_t stored = CommandArg(r, size_t(3 + 3 * i));
        // Flag bit 16 makes the right side a literal; otherwise it is read as a value code. The
        // low 4 bits choose the operator.
        const int32_t right = (flags & 16) ? stored : r.ReadIntValue(stored);
        if (CompareByOperator(left, right, flags & 15)) {
            // The selection is one-based; 0 means no comparison held.
            selected = i + 1;
            break;
        }
    }
    MessageSelection(r, line.indent) = selected;
    return true;
}

bool CmdVariableConditionBound(Game_CommandRunner& r) {
    Game_EventCommand& line = *r.currentLine;
    Game_VariableStore* store = EventHost.store;
    const int32_t n = CommandArg(r, 1) & 15;
    // Returning false leaves the line to the general form; this happens without a store or with
    // fewer than two bound values per comparison.
    if (!store || line.boundValues.size() < size_t(2 * n)) return false;
    int32_t selected = 0;
    bool readStore = false;
    for (int32_t i = 0; i < n; ++i) {
        const int64_t leftBinding = line.boundValues[size_t(2 * i)];
        const int64_t rightBinding = line.boundValues[size_t(2 * i + 1)];
        // Only the pairs compared before the first match count toward resetting the override.
        readStore = readStore || !IsLineArgumentBinding(leftBinding) || !IsLineArgumentBinding(rightBinding);
        const int32_t* left = ResolveBoundValue(leftBinding, line);
        const int32_t* right = ResolveBoundValue(rightBinding, line);
        if (CompareByOperator(left ? *left : 0, right ? *right : 0, CommandArg(r, size_t(4 + 3 * i)) & 15)) {
            selected = i + 1;
            break;
        }
    }
    // Each general read of a variable uses up the self-map override.
    if (readStore) store->selfMapOverride = -1;
    MessageSelection(r, line.indent) = selected;
    return true;
}

namespace {

bool CmdStringCondition(Game_CommandRunner& r) {
    const int32_t n = CommandArg(r, 1) & 15;
    int32_t selected = 0;
    for (int32_t i = 0; i < n; ++i) {
        // Word layout: bits 0-23 give the left string code, bits 24-27 (nonzero) take the right
        // side from the string code in argument 2+n+i instead of text i, and bits 28-31 give the
        // operator.
        const uint32_t word = uint32_t(CommandArg(r, size_t(2 + i)));
        const std::string left = r.ReadStringValue(int32_t(word & 0xFFFFFFu));
        const std::string right = ((word >> 24) & 15u) != 0
                                      ? ExpandForRunner(r, r.ReadStringValue(CommandArg(r, size_t(2 + n + i))))
                                      : ExpandForRunner(r, CommandText(r, size_t(i)));
        bool holds = false;
        // 0 is equal, 1 is not equal, 2 is contains, and 3 is starts with (a match at position 0,
        // ignoring escapes). Any other operator never holds.
        switch (word >> 28) {
            case 0: holds = left == right; break;
            case 1: holds = left != right; break;
            case 2: holds = FindSkippingEscapes(left, right, 0) != -1; break;
            case 3: holds = FindSkippingEscapes(left, right, 0) == 0; break;
            default: break;
        }
        if (holds) {
            selected = i + 1;
            break;
        }
    }
    MessageSelection(r, r.currentLine->indent) = selected;
    return true;
}

bool CmdCaseEntry(Game_CommandRunner& r) {
    const Game_EventCommand& line = *r.currentLine;
    const auto& t = line.jumpTargets;
    int32_t& selection = MessageSelection(r, line.indent);
    // A table starting with 2 jumps to the line before t[1] without looking at the selection.
    if (t.size() >= 2 && t[0] == 2) {
        r.lineIndex = t[1] - 1;
        return true;
    }
    // A matching case clears the selection, so a later entry of the same indent does not match
    // again. Otherwise the runner moves to the line before t[1], or walks to the next line of the
    // same indent.
    if (selection == CommandArg(r, 1)) {
        selection = kMessageNoCase;
    } else if (t.size() >= 2) {
        r.lineIndex = t[1] - 1;
    } else {
        SkipToSameIndent(r);
    }
    return true;
}

bool CmdCaseEntryNoJump(Game_CommandRunner& r) {
    int32_t& selection = MessageSelection(r, r.currentLine->indent);
    if (selection == CommandArg(r, 1))
        selection = kMessageNoCase;
    else
        SkipToSameIndent(r);
    return true;
}

bool CmdBranchEnd(Game_CommandRunner& r) {
    MessageSelection(r, r.currentLine->indent) = kMessageNoCase;
    return true;
}

}  // namespace

void SkipToSameIndent(Game_CommandRunner& r) {
    const auto* list = r.Commands();
    if (!list) return;
    const int32_t k = r.currentLine->indent;
    const int32_t size = int32_t(list->size());
    while (r.lineIndex + 1 < size && (*list)[size_t(r.lineIndex + 1)].indent != k) ++r.lineIndex;
    // No line of that indent follows: the walk stops at the end and the list ends.
    if (r.lineIndex + 1 >= size) r.lineIndex = size;
}

void InstallMessageCommands() {
    // Codes 401/420 and 402/421 share their handlers.
    SetCommandHandler(101, CmdMessage);
    SetCommandHandler(102, CmdChoices);
    SetCommandHandler(104, CmdForceCloseChoices);
    SetCommandHandler(105, CmdForceCloseMessage);
    SetCommandHandler(106, CmdComment);
    SetCommandHandler(107, CmdClearDebugText);
    SetCommandHandler(111, CmdVariableCondition);
    SetCommandHandler(112, CmdStringCondition);
    SetCommandHandler(401, CmdCaseEntry);
    SetCommandHandler(420, CmdCaseEntry);
    SetCommandHandler(402, CmdCaseEntryNoJump);
    SetCommandHandler(421, CmdCaseEntryNoJump);
    SetCommandHandler(499, CmdBranchEnd);
}
