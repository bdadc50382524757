#include <gtest/gtest.h>

#include "platform/headless.h"

namespace {

using Platform::ScriptedEvent;
using Platform::WindowEvent;
using Type = Platform::WindowEvent::Type;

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
    const char* script =
        "# a comment\n"
        "at 0 activate\r\n"
        "\n"
        "at 2 resize 800 600\n"
        "at 2 text a\xE3\x81\x82 #\n"
        "at 3 keydown 13\n"
        "   at 3 keyup 13\n"
        "at 9 deactivate\n"
        "at 10 close";
    std::vector<ScriptedEvent> events;
    std::string error;
    ASSERT_TRUE(Platform::ParseEventScript(script, events, error)) << error;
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
        {10, Make(Type::Close)},
    };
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
        {"at 1 close now", "line 1: trailing words"},
        {"at 99999999999999999999999 close", "line 1: bad frame number"},
    };
    for (const auto& c : cases) {
        std::vector<ScriptedEvent> events{{1, {}}};
        std::string error;
        EXPECT_FALSE(Platform::ParseEventScript(c.script, events, error)) << c.script;
        EXPECT_EQ(error, c.error) << c.script;
        EXPECT_TRUE(events.empty()) << c.script;
    }
}

}  // namespace
