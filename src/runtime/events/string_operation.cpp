#include "runtime/events/string_operation.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "mxlib/core/container_growth.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/basic_info.h"
#include "runtime/events/command_args.h"
#include "runtime/events/command_runner.h"
#include "runtime/events/event_host.h"
#include "runtime/events/string_files.h"
#include "runtime/events/variable_store.h"
#include "runtime/presentation/escape_spans.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/error_location.h"
#include "runtime/shell/game_runtime.h"

// alloc-ok-file: texts the game asks this command to build from its variables and lines (copies, cuts, replacements,
// joins), which have no failure of their own; what a file or a folder sizes is stored under TryGrow

namespace {

constexpr uint32_t kIndirectTarget = 0x10;
constexpr uint32_t kOperationMask = 0x40F00;
constexpr uint32_t kEscapeCancels = 1u << 12;
constexpr uint32_t kStartWithTarget = 1u << 13;
const std::string kBackslashSpan = "\x01\x02\x01";  // alloc-ok: a three-byte constant

// The operations whose prefix is the target's current text.
bool TakesPrefix(uint32_t operation) {
    switch (operation) {
        case 0x100:
        case 0x600:
        case 0x800:
        case 0x900:
        case 0xA00:
        case 0xB00:
        case 0xF00: return true;
        default: return false;
    }
}

std::string WithoutCarriageReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

// How the remainder of a cutting operation finds its way back to a source of kind 2.
enum class WriteBackTest { None, ErrorText, IntegerCode };

class StringOperation {
public:
    explicit StringOperation(Game_CommandRunner& r)
        : r_(r), option_(uint32_t(CommandArg(r, 2))), kind_(option_ & 0xF), operation_(option_ & kOperationMask) {}

    bool Run() {
        // The prefix is read before a second typed entry finds it must wait: each waiting frame
        // reads it again, as the line runs again.
        if (TakesPrefix(operation_)) prefix_ = r_.ReadStringValue(TargetCode());
        if (kind_ == 3 && EventHost.Run().textInputState != 0) return false;
        std::string source = ReadSource();
        std::string result;
        if (!Apply(source, result)) return true;
        Store(result);
        return true;
    }

private:
    // An indirect target is read again at each step that names it: a code that draws a
    // random number draws one each time, and a code in error reports each time.
    int32_t TargetCode() {
        return (option_ & kIndirectTarget) ? r_.ReadIntValue(CommandArg(r_, 1)) : CommandArg(r_, 1);
    }

    // A variable's text as the source: a copy larger than the growth limit is one the memory
    // could not have made (the limit stands for the 32-bit player's room where a test lowers
    // it), and it fails the line as that copy would.
    static std::string VariableCopy(std::string text) {
        if (text.size() > MxLib::ContainerGrowthLimit()) throw std::bad_alloc();
        return text;
    }

    std::string ReadSource() {
        const int32_t code = CommandArg(r_, 3);
        switch (kind_) {
            case 0: return ExpandForRunner(r_, CommandText(r_, 0));
            case 1: return VariableCopy(r_.ReadStringValue(code));
            case 2:
                return VariableCopy(Game_VariableStore::IsIntegerVariable(code)
                                        ? r_.ReadStringValue(r_.ReadIntValue(code))
                                        : r_.ReadStringValue(code));
            case 3: StartTypedText(); return std::string();
            default: return std::string();
        }
    }

    void StartTypedText() {
        int64_t maximum = r_.ReadIntValue(CommandArg(r_, 3));
        if (EventHost.CompatibilityVersion() < 230 || !EventHost.Basic().IsUtf8()) maximum = maximum * 3 / 2;
        maximum = std::clamp<int64_t>(maximum, 4, 5000);
        // The start text is the target's whole text: it is copied before the entry counts as
        // running, so a copy the memory cannot make fails the line without leaving an entry
        // that no field will ever end.
        std::string start;
        if (option_ & kStartWithTarget) start = UnescapeBackslashSpans(VariableCopy(r_.ReadStringValue(TargetCode())));
        const bool escapeCancels = (option_ & kEscapeCancels) != 0;
        const int32_t target = TargetCode();
        // Without a field the entry reads as cancelled on the next frame.
        int32_t handle =
            EventHost.textEntryCreate ? EventHost.textEntryCreate(int32_t(maximum), escapeCancels, start) : -1;
        if (handle == 0) handle = -1;
        r_.textInputHandle = handle;
        r_.textInputNoCancel = escapeCancels ? 0 : 1;
        r_.textInputTarget = target;
        r_.textInputText = std::move(prefix_);
        prefix_.clear();
        EventHost.Run().textInputState = 1;
        if (EventHost.systemState) EventHost.systemState->textEntryResult = 1;
    }

    void WriteBack(const std::string& remainder, WriteBackTest test) {
        const int32_t code = CommandArg(r_, 3);
        if (kind_ == 1) {
            r_.WriteStringValue(code, remainder);
        } else if (kind_ == 2) {
            bool indirect = false;
            if (test == WriteBackTest::ErrorText) indirect = r_.ReadStringValue(code) == "<<ERROR>>";
            if (test == WriteBackTest::IntegerCode) indirect = Game_VariableStore::IsIntegerVariable(code);
            r_.WriteStringValue(indirect ? r_.ReadIntValue(code) : code, remainder);
        }
    }

    // Sets the result; false when the line ends without storing.
    bool Apply(std::string& s, std::string& result) {
        switch (operation_) {
            case 0x40000:
                prefix_.clear();
                result = EscapedToPlainText(s);
                return true;
            case 0x40100: {
                size_t last = 0;
                for (size_t at = 0; at < s.size(); at += TextStepAt(s, at)) last = at;
                WriteBack(s.substr(0, last), WriteBackTest::ErrorText);
                result = s.substr(last);
                return true;
            }
            case 0x200:
            case 0x300: {
                s = WithoutCarriageReturns(std::move(s));
                const int found = FindSkippingEscapes(s, "\n", 0);
                const size_t n = found < 0 ? s.size() : size_t(found);
                if (operation_ == 0x300)
                    WriteBack(found < 0 ? std::string() : s.substr(n + 1), WriteBackTest::IntegerCode);
                result = s.substr(0, n);
                return true;
            }
            case 0x400: {
                bool valid = true;
                const size_t n = s.empty() ? 0 : TextStepAt(s, 0, &valid);
                if (!valid)
                    ErrorBox(
                        true,
                        GetMessageText(u"【文字列操作】処理に失敗しました。ファイル読み込み時の文字コードが違う可能性"
                                       u"があります(内部処理はUTF-8)"),
                        s, AppendErrorLocation());
                WriteBack(s.substr(n), WriteBackTest::ErrorText);
                result = s.substr(0, n);
                return true;
            }
            case 0x500: return ReadFileOrQuery(r_, s, result);
            case 0x600: WriteTextFileOperation(r_, s, prefix_); return false;
            case 0x700: return ListFolderOperation(r_, s, result);
            case 0xE00: return ReadFileAsBase64(r_, s, result);
            case 0x800: {
                prefix_ = BackslashesToSpans(prefix_);
                for (int at; (at = FindSkippingEscapes(prefix_, s, 0)) >= 0;) prefix_.erase(size_t(at), s.size());
                return true;
            }
            case 0x900: {
                prefix_ = BackslashesToSpans(prefix_);
                const std::string replacement = ExpandForRunner(r_, CommandText(r_, 1));
                for (int at = 0; (at = FindSkippingEscapes(prefix_, s, at)) >= 0;) {
                    prefix_.replace(size_t(at), s.size(), replacement);
                    at += int(replacement.size());
                }
                return true;
            }
            case 0xA00:
            case 0xB00: {
                s = WithoutCarriageReturns(std::move(s));
                prefix_ = BackslashesToSpans(prefix_);
                const int at = FindSkippingEscapes(prefix_, s, 0);
                if (at < 0)
                    prefix_ = "<<NotFound>>";
                else
                    prefix_ =
                        operation_ == 0xA00 ? prefix_.substr(0, size_t(at)) : prefix_.substr(size_t(at) + s.size());
                return true;
            }
            default: result = std::move(s); return true;
        }
    }

    void Store(const std::string& result) {
        // A file's text, its Base64 or a folder's list is as large as the file or the folder
        // makes it, and a text as large as a variable or the clipboard held: when the memory
        // for its expansion and its copy in the target cannot be had, a file operation
        // answers as it does for a file it cannot read, any other the empty string, as for a
        // clipboard that cannot be read.
        const char* fileFailure = FileSizedFailure();
        const char* failure = fileFailure ? fileFailure : "";
        const size_t bytes = prefix_.size() + result.size();
        const size_t room = bytes > SIZE_MAX / 2 ? SIZE_MAX : bytes * 2;
        std::string text;
        const bool made = MxLib::TryGrow(room, [&] { text = prefix_ + ExpandForRunner(r_, result); });
        const int32_t target = TargetCode();
        if (!made || !MxLib::TryGrow(room, [&] { Write(target, text); })) Write(target, failure);
    }

    // The answer stored for an operation whose result a file or folder sizes when the memory
    // for it cannot be had; none for every other operation.
    const char* FileSizedFailure() const {
        switch (operation_) {
            case 0x500:
            case 0xE00: return "<NoFile>";
            case 0x700: return "<<ERROR>>";
            default: return nullptr;
        }
    }

    void Write(int32_t target, const std::string& text) {
        if (Game_VariableStore::IsIntegerVariable(target))
            r_.WriteIntValue(target, TextLeadingInt(text));
        else
            r_.WriteStringValue(target, text);
    }

    Game_CommandRunner& r_;
    const uint32_t option_;
    const uint32_t kind_;
    const uint32_t operation_;
    std::string prefix_;
};

bool CmdStringOperation(Game_CommandRunner& r) {
    return StringOperation(r).Run();
}

}  // namespace

int32_t TextLeadingInt(const std::string& text) {
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return int32_t(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

size_t TextStepAt(const std::string& text, size_t at, bool* valid) {
    if (valid) *valid = true;
    const size_t left = text.size() - at;
    const auto lead = uint8_t(text[at]);
    if (lead == 0x01) {
        const size_t length = left > 1 ? size_t(uint8_t(text[at + 1])) : 0;
        return std::clamp<size_t>(1 + length, 1, left);
    }
    size_t length = 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    else if (lead >= 0x80)
        length = 0;
    bool ok = length != 0 && length <= left;
    for (size_t i = 1; ok && i < length; ++i) ok = (uint8_t(text[at + i]) & 0xC0) == 0x80;
    if (ok && length >= 3) {
        // Overlong forms, surrogates and code points past U+10FFFF are not well formed.
        const auto second = uint8_t(text[at + 1]);
        if (lead == 0xE0) ok = second >= 0xA0;
        if (lead == 0xED) ok = second < 0xA0;
        if (lead == 0xF0) ok = second >= 0x90;
        if (lead == 0xF4) ok = second < 0x90;
    }
    if (!ok) {
        if (valid) *valid = false;
        return 1;
    }
    return length;
}

std::string BackslashesToSpans(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const size_t step = TextStepAt(text, at);
        if (step == 1 && text[at] == '\\')
            out += kBackslashSpan;
        else
            out.append(text, at, step);
        at += step;
    }
    return out;
}

void InstallStringOperationCommand() {
    SetCommandHandler(122, CmdStringOperation);
}
