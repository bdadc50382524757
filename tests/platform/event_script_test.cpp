/*
 * Tests the text parser that turns lines of the form "at <frame> <event> <words>" into scripted
 * window events. ParseEventScript fills a vector of frame and event pairs and returns true, or
 * returns false with an error that names the line. Each test builds the events it expects with
 * Make and compares them in order, field by field through the event's equality. The error tests
 * use the exact message text, so changing a message in the parser means changing it here too.
 */
#include <gtest/gtest.h>

#include "platform/headless.h"

namespace {

using Platform::ScriptedEvent;
using Platform::WindowEvent;
using Type = Platform::WindowEvent::Type;

// Every field not passed here keeps its default, so a parsed event compares equal only if the
// parser also left those fields at their defaults.
WindowEvent Make(Type type, int width = 0, int height = 0, char32_t ch = 0, int key = 0) {
    WindowEvent event;
    event.type = type;
    event.width = width;
    event.height = height;
    event.ch = ch;
    event.key = key;
    return event;
}

TEST(EventScript, ParsesEveryEventKind) {
    // Blank lines, "#" comment lines, CRLF endings and leading spaces are all accepted. Everything
    // after "text " is taken as it stands: "a", the three-byte UTF-8 character, the space and the
    // trailing "#" each become one Char event.
    const char* script =
        "# a comment\n"
        "at 0 activate\r\n"
        "\n"
        "at 2 resize 800 600\n"
        "at 2 text a\xE3\x81\x82 #\n"
        "at 3 keydown 13\n"
        "   at 3 keyup 13\n"
        "at 9 deactivate\n"
        "at 9 inputnotify 2 1\n"
        "at 9 inputnotify 1 7\n"
        "at 9 mcinotify\n"
        "at 10 close";
    std::vector<ScriptedEvent> events;
    std::string error;
    ASSERT_TRUE(Platform::ParseEventScript(script, events, error)) << error;
    // For inputnotify, the notice number is expected in key and its value in x, as "inputnotify 2
    // 1" shows.
    WindowEvent notice2Set = Make(Type::InputNotify, 0, 0, 0, 2);
    notice2Set.x = 1;
    const WindowEvent notice1Cleared = Make(Type::InputNotify, 0, 0, 0, 1);
    // Several events can share a frame, and they keep the order of their lines; frames only have
    // to be non-decreasing.
    const std::vector<std::pair<uint64_t, WindowEvent>> expected = {
        {0, Make(Type::Activate)},
        {2, Make(Type::Resize, 800, 600)},
        {2, Make(Type::Char, 0, 0, U'a')},
        {2, Make(Type::Char, 0, 0, 0x3042)},
        {2, Make(Type::Char, 0, 0, U' ')},
        {2, Make(Type::Char, 0, 0, U'#')},
        {3, Make(Type::KeyDown, 0, 0, 0, 13)},
        {3, Make(Type::KeyUp, 0, 0, 0, 13)},
        {9, Make(Type::Deactivate)},
        {9, notice2Set},
        {9, notice1Cleared},
        {9, Make(Type::MciNotify)},
        {10, Make(Type::Close)},
    };
    // The sizes are checked first, with ASSERT, so the indexing below stays in range.
    ASSERT_EQ(events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(events[i].frame, expected[i].first) << i;
        EXPECT_EQ(events[i].event, expected[i].second) << i;
    }
}

TEST(EventScript, RefusesMalformedLinesNamingTheLine) {
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"close", "line 1: expected 'at'"},
        {"at x close", "line 1: bad frame number"},
        {"at -1 close", "line 1: bad frame number"},
        {"at 5 close\nat 4 close", "line 2: frames go backwards"},
        {"at 1 resize 0 10", "line 1: bad size"},
        {"at 1 resize 10", "line 1: bad size"},
        {"at 1 keydown", "line 1: bad key code"},
        {"at 1 text", "line 1: empty text"},
        {"at 1 text \xC3", "line 1: text is not UTF-8"},
        {"at 1 text \xED\xA0\x80", "line 1: text is not UTF-8"},  // a surrogate
        {"at 1 text \xC0\xAF", "line 1: text is not UTF-8"},      // overlong
        {"at 1 jump", "line 1: unknown event"},
        {"at 1 inputnotify 3 1", "line 1: bad notice"},
        {"at 1 inputnotify 1", "line 1: bad notice value"},
        {"at 1 close now", "line 1: trailing words"},
        {"at 99999999999999999999999 close", "line 1: bad frame number"},
    };
    for (const auto& c : cases) {
        // The vector starts with one entry, so the empty() check shows that a failed parse clears
        // the output instead of leaving earlier or partial contents.
        std::vector<ScriptedEvent> events{{1, {}}};
        std::string error;
        EXPECT_FALSE(Platform::ParseEventScript(c.script, events, error)) << c.script;
        EXPECT_EQ(error, c.error) << c.script;
        EXPECT_TRUE(events.empty()) << c.script;
    }
}

}  // namespace

namespace {

using Platform::TouchPoint;

// The window's other events each have their words.
TEST(EventScript, ParsesTheWindowsOtherEvents) {
    // "minimise" and "maximise" come out as Resize events with a SizeKind. "touch" takes a time
    // followed by triples of id, x and y; negative positions such as -8 and -30 are accepted.
    const char* script =
        "at 0 activate minimised\n"
        "at 0 minimise\n"
        "at 1 maximise 1920 1017\n"
        "at 1 appactivate\nat 1 appdeactivate\nat 1 holdenter\nat 1 holdleave\nat 1 setcursor\n"
        "at 1 devicechange\nat 1 destroyed\nat 1 quit\n"
        "at 2 move -8 20\n"
        "at 2 paint 1 2 30 40\n"
        "at 2 mousemove 5 6\nat 2 mousedown 5 6 1\nat 2 mouseup 7 8 4\n"
        "at 3 wheel -120\nat 3 hwheel 240\n"
        "at 3 displaychange 24\n"
        "at 4 touch 5000 1 10 20 2 -30 40\n";
    std::vector<ScriptedEvent> events;
    std::string error;
    ASSERT_TRUE(Platform::ParseEventScript(script, events, error)) << error;
    std::vector<WindowEvent> expected;
    // The reference that add returns is only valid until the next push_back, so each block below
    // finishes with its event before calling add again.
    auto add = [&](Type type) -> WindowEvent& {
        expected.push_back(Make(type));
        return expected.back();
    };
    add(Type::Activate).minimised = true;
    add(Type::Resize).sizeKind = WindowEvent::SizeKind::Minimised;
    {
        WindowEvent& e = add(Type::Resize);
        e.sizeKind = WindowEvent::SizeKind::Maximised;
        e.width = 1920, e.height = 1017;
    }
    for (Type type : {Type::AppActivate, Type::AppDeactivate, Type::HoldEnter, Type::HoldLeave, Type::SetCursor,
                      Type::DeviceChange, Type::Destroyed, Type::Quit})
        add(type);
    {
        WindowEvent& e = add(Type::Move);
        e.x = -8, e.y = 20;
    }
    {
        WindowEvent& e = add(Type::Paint);
        e.x = 1, e.y = 2, e.width = 30, e.height = 40;
    }
    {
        WindowEvent& e = add(Type::MouseMove);
        e.x = 5, e.y = 6;
    }
    {
        WindowEvent& e = add(Type::MouseDown);
        e.x = 5, e.y = 6, e.button = 1;
    }
    {
        WindowEvent& e = add(Type::MouseUp);
        e.x = 7, e.y = 8, e.button = 4;
    }
    add(Type::Wheel).delta = -120;
    add(Type::HWheel).delta = 240;
    add(Type::DisplayChange).bits = 24;
    {
        // "touch 5000 1 10 20 2 -30 40" gives time 5000 and two points: id 1 at (10, 20) and id 2
        // at (-30, 40).
        WindowEvent& e = add(Type::Touch);
        e.time = 5000;
        e.touchCount = 2;
        e.touches[0] = TouchPoint{1, 10, 20};
        e.touches[1] = TouchPoint{2, -30, 40};
    }
    ASSERT_EQ(events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(events[i].event, expected[i]) << i;
    EXPECT_EQ(events.back().frame, 4u);
}

// Each error names the field that failed: size, position, rectangle, button, delta, colour depth,
// time or touch point.
TEST(EventScript, RefusesMalformedWindowEvents) {
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"at 1 activate now", "line 1: trailing words"},
        {"at 1 minimise 3", "line 1: trailing words"},
        {"at 1 maximise 0 10", "line 1: bad size"},
        {"at 1 move 5", "line 1: bad position"},
        {"at 1 paint 0 0 -1 5", "line 1: bad rectangle"},
        {"at 1 mousedown 1 2 3", "line 1: bad button"},
        {"at 1 mouseup 1 2", "line 1: bad button"},
        {"at 1 wheel x", "line 1: bad delta"},
        {"at 1 displaychange 0", "line 1: bad colour depth"},
        {"at 1 touch 10", "line 1: bad touch point"},
        {"at 1 touch -1 1 2 3", "line 1: bad time"},
        {"at 1 touch 10 1 2", "line 1: bad touch point"},
        {"at 1 touch 0 1 0 0 2 0 0 3 0 0 4 0 0 5 0 0 6 0 0 7 0 0 8 0 0 9 0 0 10 0 0 11 0 0 12 0 0 13 0 0 14 0 0 15 0 0 "
         "16 0 0 17 0 0",
         "line 1: too many touch points"},
        {"at 1 quit now", "line 1: trailing words"},
    };
    for (const auto& c : cases) {
        std::vector<ScriptedEvent> events;
        std::string error;
        EXPECT_FALSE(Platform::ParseEventScript(c.script, events, error)) << c.script;
        EXPECT_EQ(error, c.error) << c.script;
    }
    // Sixteen points are the most one touch carries.
    std::vector<ScriptedEvent> events;
    std::string error;
    // Sixteen " i 1 2" triples after the time 0 parse with touchCount 16, while seventeen in the
    // case above are refused. This pins the limit at exactly sixteen.
    std::string sixteen = "at 1 touch 0";
    for (int i = 0; i < 16; ++i) sixteen.append(" ").append(std::to_string(i)).append(" 1 2");
    ASSERT_TRUE(Platform::ParseEventScript(sixteen, events, error)) << error;
    EXPECT_EQ(events[0].event.touchCount, 16);
}

}  // namespace
