#include "runtime/shell/clipboard_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless.h"
#include "runtime/shell/global_objects.h"
#include "support/container_growth_limited.h"

namespace {

TEST(ClipboardText, SetsUtf16TextAndFailsSilently) {
    Platform::HeadlessPlatform platform;
    {
        Platform::HeadlessPlatform::Scope scope(platform);
        EXPECT_EQ(GetClipboardText(), u"") << "an empty clipboard";
        EXPECT_FALSE(SetClipboardText("")) << "an empty text does nothing";
        EXPECT_EQ(GetClipboardText(), u"");
        EXPECT_TRUE(SetClipboardText("HP 100 \xE5\x8B\x87\xE8\x80\x85 \xF0\x9F\x8E\xB2"));
        EXPECT_EQ(GetClipboardText(), u"HP 100 勇者 \U0001F3B2");
        std::u16string raw;
        ASSERT_TRUE(platform.clipboard.GetText(raw));
        EXPECT_EQ(raw.size(), 12u) << "the die is a surrogate pair";
    }
    auto services = platform.Services();
    services.clipboard = nullptr;
    const auto previous = Platform::Installed();
    Platform::Install(services);
    EXPECT_FALSE(SetClipboardText("x"));
    EXPECT_EQ(GetClipboardText(), u"");
    Platform::Install(previous);
}

// The game's clipboard string as the player meets it: asked once outside test play, a refusal
// held for the run, the text that stood there at start kept from the game.
TEST(ClipboardText, GateAsksOnceAndKeepsTheStartTextFromTheGame) {
    enum Step { kRead, kWrite, kPlayerCopies };
    struct Action {
        Step step;
        int32_t useClipboard;
        std::string text;      // written, or copied by the player
        std::string expected;  // read
        size_t questions;      // asked so far
        std::u16string clipboard;
    };
    const struct {
        const char* name;
        bool testPlay, answer;
        std::vector<Action> actions;
    } cases[] = {
        {"refused",
         false,
         false,
         {{kRead, 1, "", "<<AccessDenied>>", 1, u"start"},
          {kRead, 2, "", "<<AccessDenied>>", 1, u"start"},
          {kRead, 0, "", "", 1, u"start"},  // switched off: the game's own text
          {kWrite, 0, "mine", "", 1, u"start"},
          {kRead, 0, "", "mine", 1, u"start"},
          {kWrite, 1, "shared", "", 1, u"shared"},
          {kRead, 1, "", "<<AccessDenied>>", 1, u"shared"}}},
        {"granted",
         false,
         true,
         {{kRead, 1, "", "<<StartClipBoard>>", 1, u"start"},
          {kRead, 1, "", "<<StartClipBoard>>", 1, u"start"},
          {kPlayerCopies, 1, "elsewhere", "", 1, u"elsewhere"},
          {kRead, 1, "", "elsewhere", 1, u"elsewhere"},
          {kPlayerCopies, 1, "start", "", 1, u"start"},
          {kRead, 1, "", "start", 1, u"start"}}},  // the start text is forgotten once passed by
        {"written first", false, true, {{kWrite, 1, "start", "", 0, u"start"}, {kRead, 1, "", "start", 1, u"start"}}},
        {"test play", true, false, {{kRead, 1, "", "<<StartClipBoard>>", 0, u"start"}}},
    };
    const std::string savedStart = StartupClipboardText;
    for (const auto& c : cases) {
        Platform::HeadlessPlatform platform;
        Platform::HeadlessPlatform::Scope scope(platform);
        platform.clipboard.SetText(u"start");
        StartupClipboardText = "start";
        platform.messageBox.ScriptAnswer(c.answer);
        Game_ClipboardGate gate;
        for (size_t i = 0; i < c.actions.size(); ++i) {
            const Action& a = c.actions[i];
            if (a.step == kRead) {
                EXPECT_EQ(gate.Read(a.useClipboard, c.testPlay), a.expected) << c.name << " " << i;
            }
            if (a.step == kWrite) gate.Write(a.text, a.useClipboard);
            if (a.step == kPlayerCopies) SetClipboardText(a.text);
            EXPECT_EQ(platform.messageBox.ShownBoxes().size(), a.questions) << c.name << " " << i;
            EXPECT_EQ(GetClipboardText(), a.clipboard) << c.name << " " << i;
        }
    }
    StartupClipboardText = savedStart;
}

// A text the memory cannot hold in its other form fails as the clipboard fails: silently. A
// text to be set leaves the clipboard as it was; one to be read reads as no text.
TEST(ClipboardText, ATextWithoutMemoryFailsSilently) {
    const std::string savedStart = StartupClipboardText;
    Platform::HeadlessPlatform platform;
    Platform::HeadlessPlatform::Scope scope(platform);
    StartupClipboardText = "start";
    platform.clipboard.SetText(u"kept");
    Game_ClipboardGate gate;
    {
        TestSupport::ContainerGrowthLimited limited(4000);
        EXPECT_FALSE(SetClipboardText(std::string(3000, 'a')));
        EXPECT_EQ(GetClipboardText(), u"kept");
        platform.clipboard.SetText(std::u16string(3000, u'b'));
        EXPECT_EQ(gate.Read(1, true), "");
    }
    EXPECT_EQ(gate.Read(1, true), std::string(3000, 'b'));
    EXPECT_TRUE(SetClipboardText(std::string(3000, 'a')));
    EXPECT_EQ(GetClipboardText(), std::u16string(3000, u'a'));
    StartupClipboardText = savedStart;
}

// The clipboard read at start-up and by the game: a text the memory cannot hold, as it is
// copied or as it is converted, reads as none.
TEST(ClipboardText, AClipboardTextWithoutMemoryReadsAsNone) {
    Platform::HeadlessPlatform platform;
    Platform::HeadlessPlatform::Scope scope(platform);
    const std::u16string text(1000, u'c');
    platform.clipboard.SetText(text);
    struct Case {
        size_t limit;
        std::u16string wide;
        std::string utf8;
    } cases[] = {
        {1500, u"", ""},   // the copy
        {2500, text, ""},  // the conversion
        {8000, text, std::string(1000, 'c')},
    };
    for (const Case& c : cases) {
        TestSupport::ContainerGrowthLimited limited(c.limit);
        EXPECT_EQ(GetClipboardText(), c.wide) << c.limit;
        EXPECT_EQ(GetClipboardUtf8Text(), c.utf8) << c.limit;
    }
}

}  // namespace
