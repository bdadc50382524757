/*
 * Turns a line-based test script into a list of ScriptedEvent records, each a WindowEvent stamped
 * with the frame at which it becomes due. Each line that is not blank or a comment reads "at
 * <frame> <kind> [arguments]". NextWord splits the line on spaces and tabs, ParseNumber reads each
 * numeric field whole, and DecodeUtf8 walks the free text of the compose and text kinds. Frames
 * may repeat but never decrease, so the list stays in the order HeadlessWindow::TakeDue consumes
 * it from the front. Any error empties the list and reports the line number in error.
 */
#include <algorithm>
#include <charconv>
#include <initializer_list>

#include "platform/headless.h"

// alloc-ok-file: the headless services serve the tests: what they keep is what a test scripted, played or drew

namespace Platform {

namespace {

// Skips leading spaces and tabs, returns the next run of other characters and leaves rest just
// past it. When only blanks remain it empties rest and returns an empty word, which callers treat
// as "nothing more".
std::string_view NextWord(std::string_view& rest) {
    size_t start = rest.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    size_t end = rest.find_first_of(" \t");
    std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return word;
}

template <typename T>
bool ParseNumber(std::string_view word, T& value) {
    // The whole word must be a number. from_chars stops at the first character it cannot use, so
    // "12x" leaves end short of the word's end and fails; an out-of-range value fails too.
    if (word.empty()) return false;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    return ec == std::errc() && end == word.data() + word.size();
}

// Decodes one UTF-8 code point; false on a malformed, overlong or surrogate sequence.
bool DecodeUtf8(std::string_view& text, char32_t& cp) {
    // Callers only pass non-empty text. The lead byte picks the sequence length and the smallest
    // value that length may encode, and each continuation byte adds six bits. For E2 82 AC, cp
    // starts at 0x2, becomes 0x82, then 0x20AC.
    const auto b0 = static_cast<unsigned char>(text[0]);
    int length;
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        text.remove_prefix(1);
        return true;
    } else if ((b0 & 0xE0) == 0xC0) {
        length = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return false;
    }
    if (text.size() < size_t(length)) return false;
    for (int i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b & 0xC0) != 0x80) return false;
        cp = cp << 6 | (b & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 decodes to 0, which is below 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    text.remove_prefix(length);
    return true;
}

}  // namespace

bool ParseEventScript(std::string_view text, std::vector<ScriptedEvent>& events, std::string& error) {
    // The output is cleared up front, so a failed parse never leaves events from an earlier call.
    events.clear();
    uint64_t lastFrame = 0;
    int lineNumber = 0;
    while (!text.empty()) {
        // Counted before comment and blank lines are skipped, so error numbers match the script's
        // own line numbering.
        ++lineNumber;
        size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        // Drops a carriage return so that CRLF scripts parse the same as LF ones.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (size_t first = line.find_first_not_of(" \t"); first != std::string_view::npos && line[first] == '#')
            continue;

        // Every error path goes through this lambda. It also clears events, so a caller sees
        // either the full list or nothing.
        auto fail = [&](const char* why) {
            error = "line " + std::to_string(lineNumber) + ": " + why;
            events.clear();
            return false;
        };

        std::string_view rest = line;
        std::string_view word = NextWord(rest);
        if (word.empty()) continue;
        if (word != "at") return fail("expected 'at'");
        ScriptedEvent scripted;
        if (!ParseNumber(NextWord(rest), scripted.frame)) return fail("bad frame number");
        // Equal frames are allowed and keep their line order; only a frame smaller than the
        // previous line's fails.
        if (scripted.frame < lastFrame) return fail("frames go backwards");
        lastFrame = scripted.frame;

        using Type = WindowEvent::Type;
        WindowEvent& event = scripted.event;
        // Reads one number per listed field, in order, and stops at the first missing or malformed
        // word.
        auto numbers = [&](std::initializer_list<int*> fields) {
            for (int* field : fields)
                if (!ParseNumber(NextWord(rest), *field)) return false;
            return true;
        };
        // Events that carry nothing.
        static const struct {
            std::string_view word;
            Type type;
        } kPlain[] = {
            {"close", Type::Close},
            {"deactivate", Type::Deactivate},
            {"appactivate", Type::AppActivate},
            {"appdeactivate", Type::AppDeactivate},
            {"holdenter", Type::HoldEnter},
            {"holdleave", Type::HoldLeave},
            {"setcursor", Type::SetCursor},
            {"devicechange", Type::DeviceChange},
            {"destroyed", Type::Destroyed},
            {"quit", Type::Quit},
            {"mcinotify", Type::MciNotify},
        };
        // An empty kind matches no table entry and no branch, so "at 5" alone fails as an unknown
        // event.
        std::string_view kind = NextWord(rest);
        const auto plain =
            std::find_if(std::begin(kPlain), std::end(kPlain), [&](const auto& entry) { return entry.word == kind; });
        if (plain != std::end(kPlain)) {
            event.type = plain->type;
        } else if (kind == "activate") {
            event.type = Type::Activate;
            std::string_view option = NextWord(rest);
            // This is the only word accepted after activate; any other word fails here rather than
            // at the trailing check.
            if (option == "minimised")
                event.minimised = true;
            else if (!option.empty())
                return fail("trailing words");
        } else if (kind == "resize" || kind == "maximise") {
            event.type = Type::Resize;
            if (kind == "maximise") event.sizeKind = WindowEvent::SizeKind::Maximised;
            // Sizes must be positive. A paint rectangle below may have zero size but not a
            // negative one.
            if (!numbers({&event.width, &event.height}) || event.width <= 0 || event.height <= 0)
                return fail("bad size");
        } else if (kind == "minimise") {
            event.type = Type::Resize;
            // minimise carries no size, and ApplyToRects ignores minimised resizes.
            event.sizeKind = WindowEvent::SizeKind::Minimised;
        } else if (kind == "keydown" || kind == "keyup") {
            event.type = kind == "keydown" ? Type::KeyDown : Type::KeyUp;
            if (!ParseNumber(NextWord(rest), event.key)) return fail("bad key code");
        } else if (kind == "move" || kind == "mousemove") {
            event.type = kind == "move" ? Type::Move : Type::MouseMove;
            if (!numbers({&event.x, &event.y})) return fail("bad position");
        } else if (kind == "paint") {
            event.type = Type::Paint;
            if (!numbers({&event.x, &event.y, &event.width, &event.height}) || event.width < 0 || event.height < 0)
                return fail("bad rectangle");
        } else if (kind == "mousedown" || kind == "mouseup") {
            event.type = kind == "mousedown" ? Type::MouseDown : Type::MouseUp;
            if (!numbers({&event.x, &event.y})) return fail("bad position");
            // The button must be one of the codes 1, 2 or 4. HeadlessInput::Observe later stores
            // it as a key index.
            if (!ParseNumber(NextWord(rest), event.button) ||
                (event.button != 1 && event.button != 2 && event.button != 4))
                return fail("bad button");
        } else if (kind == "wheel" || kind == "hwheel") {
            event.type = kind == "wheel" ? Type::Wheel : Type::HWheel;
            if (!ParseNumber(NextWord(rest), event.delta)) return fail("bad delta");
        } else if (kind == "inputnotify") {
            // "inputnotify <1|2> <wParam>": the notice's message, set by a wParam of 1.
            event.type = Type::InputNotify;
            long long wParam = 0;
            if (!ParseNumber(NextWord(rest), event.key) || (event.key != 1 && event.key != 2))
                return fail("bad notice");
            if (!ParseNumber(NextWord(rest), wParam)) return fail("bad notice value");
            // Only the value 1 is kept, as x = 1; any other number, including 2, is stored as 0.
            event.x = wParam == 1 ? 1 : 0;
        } else if (kind == "displaychange") {
            event.type = Type::DisplayChange;
            if (!ParseNumber(NextWord(rest), event.bits) || event.bits <= 0) return fail("bad colour depth");
        } else if (kind == "touch") {
            event.type = Type::Touch;
            if (!ParseNumber(NextWord(rest), event.time) || event.time < 0) return fail("bad time");
            for (std::string_view word = NextWord(rest); !word.empty(); word = NextWord(rest)) {
                // The check runs before a slot is taken, so touches never receives more than
                // kTouchPointMax entries.
                if (event.touchCount == kTouchPointMax) return fail("too many touch points");
                TouchPoint& point = event.touches[event.touchCount++];
                // Points come in id, x, y triples; a lone id or an id with only one coordinate
                // fails.
                if (!ParseNumber(word, point.id) || !ParseNumber(NextWord(rest), point.x) ||
                    !ParseNumber(NextWord(rest), point.y))
                    return fail("bad touch point");
            }
            // A touch line needs at least one point after the time.
            if (event.touchCount == 0) return fail("bad touch point");
        } else if (kind == "compose") {
            // "compose <cursor> [text]": the composition and its cursor in UTF-16 units.
            event.type = Type::Composition;
            if (!ParseNumber(NextWord(rest), event.x)) return fail("bad composition cursor");
            // Exactly one separator is dropped, so any further spaces and tabs become part of the
            // composition text.
            if (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
            while (!rest.empty()) {
                char32_t cp = 0;
                if (!DecodeUtf8(rest, cp)) return fail("text is not UTF-8");
                // Code points beyond the BMP become a surrogate pair. For U+1F600, subtracting
                // 0x10000 gives 0xF600, which yields 0xD83D and 0xDE00.
                if (cp >= 0x10000) {
                    event.text += char16_t(0xD800 + ((cp - 0x10000) >> 10));
                    event.text += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
                } else {
                    event.text += char16_t(cp);
                }
            }
            // The event is pushed here because the text consumed the rest of the line, so the
            // trailing-word check is skipped. An empty composition is allowed.
            events.push_back(scripted);
            continue;
        } else if (kind == "text") {
            if (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
            if (rest.empty()) return fail("empty text");
            event.type = Type::Char;
            // Emits one Char event per code point, all at the same frame: "at 3 text ab" yields
            // two events due at frame 3.
            while (!rest.empty()) {
                if (!DecodeUtf8(rest, event.ch)) return fail("text is not UTF-8");
                events.push_back(scripted);
            }
            continue;
        } else {
            return fail("unknown event");
        }
        // Every other kind must end right after its arguments.
        if (!NextWord(rest).empty()) return fail("trailing words");
        events.push_back(scripted);
    }
    return true;
}

}  // namespace Platform
