#include <gtest/gtest.h>

#include "runtime/catalogue/language_slots.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/text_encoding.h"
#include "runtime/events/bound_value.h"
#include "runtime/events/event_commands_fixture.h"
#include "runtime/events/system_values.h"
#include "runtime/presentation/escape_spans.h"
#include "runtime/shell/clipboard_text.h"
#include "runtime/shell/text_utilities.h"
#include "platform/headless.h"

namespace {

using EventCommandSupport::EndLine;
using EventCommandSupport::Ln;
using EventCommandSupport::V;

class MessageCommandTest : public EventCommandSupport::EventCommandTest {
protected:
    // A branch on `condition`: case 1 adds 1 to V0, case 2 adds 2, the else case (0) adds
    // 100; every body falls through to the next entry, which must not run.
    std::vector<Game_EventCommand> Branch(const Game_EventCommand& condition) {
        return {condition,
                Ln({401, 1}), Ln({121, V(0), 1}, 1),
                Ln({401, 2}), Ln({121, V(0), 2}, 1),
                Ln({401, 0}), Ln({121, V(0), 100}, 1),
                Ln({499}), Ln({121, V(1), 1})};
    }
    int32_t RunBranch(const Game_EventCommand& condition) {
        SetVar(0, 0);
        SetVar(1, 0);
        Game_CommandRunner r;
        Begin(r, Branch(condition));
        Finish(r);
        EXPECT_EQ(Var(1), 1) << "the line after the branch runs";
        EXPECT_EQ(r.branchSelection[0], -100) << "the branch end clears the selection";
        return Var(0);
    }
};

TEST_F(MessageCommandTest, VariableConditionsSelectTheFirstCaseThatHolds) {
    SetVar(10, 5);
    SetVar(11, 7);
    struct ConditionCase {
        const char* name;
        std::vector<int32_t> args;
        int32_t v0;
    };
    const int32_t lit = 0x10;
    const std::vector<ConditionCase> cases = {
        {"no comparisons", {111, 0}, 100},
        {"greater", {111, 1, V(10), 3, lit | 0}, 1},
        {"first fails, second holds", {111, 2, V(10), 9, lit | 0, V(10), 5, lit | 2}, 2},
        {"both hold: the first wins", {111, 2, V(10), 1, lit | 1, V(10), 5, lit | 2}, 1},
        {"none holds", {111, 2, V(10), 5, lit | 5, V(10), 6, lit | 0}, 100},
        {"at most from a variable", {111, 1, V(10), V(11), 3}, 1},
        {"bits: 7 holds 6", {111, 1, V(11), 6, lit | 6}, 1},
        {"bits: 5 lacks 6", {111, 1, V(10), 6, lit | 6}, 100},
        {"operators past 6 never hold", {111, 2, V(10), 5, lit | 7, V(10), 5, lit | 15}, 100},
        {"bit 4 makes a code a literal", {111, 1, V(10), V(10), lit | 4}, 1},
        {"without bit 4 the code is read", {111, 1, V(10), V(10), 4}, 100},
        {"signed comparison", {111, 1, V(10), -1, lit | 0}, 1},
        {"a short line reads missing arguments as 0", {111, 1, V(10)}, 1},
    };
    for (const auto& c : cases) {
        Game_EventCommand line;
        line.intArgs = c.args;
        EXPECT_EQ(RunBranch(line), c.v0) << c.name;
    }
}

TEST_F(MessageCommandTest, StringConditions) {
    store->WriteStringVariable(3000000, nullptr, "hello world");
    store->WriteStringVariable(3000001, nullptr, "world");
    // "a", a span of three bytes that holds "z", then "b".
    store->WriteStringVariable(3000002, nullptr, std::string("a\x01\x03\x0Fz" "b"));
    SetVar(3, 4);
    struct StringCase {
        const char* name;
        std::vector<int32_t> args;
        std::vector<std::string> texts;
        int32_t v0;
    };
    auto op = [](int32_t code, int32_t op, bool variable = false) {
        return int32_t(uint32_t(code - 3000000 + 3000000) | (variable ? 1u << 24 : 0u) | (uint32_t(op) << 28));
    };
    const std::vector<StringCase> cases = {
        {"equal", {112, 1, op(3000000, 0)}, {"hello world"}, 1},
        {"differ", {112, 1, op(3000000, 1)}, {"hello"}, 1},
        {"contains", {112, 1, op(3000000, 2)}, {"o w"}, 1},
        {"begins", {112, 1, op(3000000, 3)}, {"hell"}, 1},
        {"does not begin", {112, 1, op(3000000, 3)}, {"world"}, 100},
        {"second holds", {112, 2, op(3000000, 0), op(3000000, 2)}, {"x", "world"}, 2},
        {"right side from a variable", {112, 1, op(3000000, 2, true), 3000001}, {}, 1},
        {"right side expanded", {112, 1, op(3000000, 2)}, {"hell\\v[3]"}, 100},
        {"empty needle is not contained", {112, 1, op(3000000, 2)}, {""}, 100},
        {"spans are stepped over", {112, 1, op(3000002, 2)}, {"z"}, 100},
        {"text after a span is found", {112, 1, op(3000002, 2)}, {"b"}, 1},
        {"operators past 3 never hold", {112, 1, op(3000000, 4)}, {"hello world"}, 100},
    };
    for (const auto& c : cases) {
        Game_EventCommand line;
        line.intArgs = c.args;
        line.stringArgs = c.texts;
        EXPECT_EQ(RunBranch(line), c.v0) << c.name;
    }
}

TEST_F(MessageCommandTest, CaseEntriesWithoutJumpsAndPrecompiledForms) {
    // 402/421 never read jump targets; a case entered twice at one indent runs once.
    SetVar(10, 5);
    Game_CommandRunner r;
    Begin(r, {Ln({111, 1, V(10), 5, 0x12}), Ln({402, 1}), Ln({121, V(0), 1}, 1), Ln({421, 1}),
              Ln({121, V(0), 10}, 1), Ln({499})});
    Finish(r);
    EXPECT_EQ(Var(0), 1);

    // The pre-compiled condition jumps straight into the selected body.
    SetVar(0, 0);
    auto lines = Branch(Ln({111, 1, V(10), 5, 0x12}));
    lines[0].jumpTargets = {0, 1, 2, 0, 0, 0, 1, 0, 0, 0, 5};
    lines[0].boundValues = {BindVariableSet(0, 10), BindLineArgument(3)};
    lines[3].jumpTargets = {2, 7};  // reached after case 1: on to the branch end
    lines[5].jumpTargets = {2, 7};
    Begin(r, lines);
    Finish(r);
    EXPECT_EQ(Var(0), 1);
    SetVar(0, 0);
    SetVar(10, 6);
    Begin(r, lines);
    Finish(r);
    EXPECT_EQ(Var(0), 100) << "none holds: to the else line";
}

TEST_F(MessageCommandTest, ABranchWithoutItsEndEndsTheList) {
    // No later line has the branch's indent: the skip stops at the end of the list.
    Game_CommandRunner r;
    Begin(r, {Ln({111, 0}, 2), Ln({401, 1}, 2), Ln({121, V(0), 1}, 3)});
    Finish(r);
    EXPECT_FALSE(r.IsRunning());
    EXPECT_EQ(Var(0), 0);
    // A selection outside the table of indents never enters a case.
    Begin(r, {Ln({111, 0}, -3), Ln({401, 0}, -3), Ln({121, V(0), 1}, -2), Ln({499}, -3)});
    Finish(r);
    EXPECT_EQ(Var(0), 0);
}

TEST_F(MessageCommandTest, MessagesWaitForTheirWindow) {
    SetVar(3, 42);
    store->WriteIntVariable(9000010, 0, nullptr);  // sys 10: no display wait
    WriteSystemString(26, "<");
    WriteSystemString(27, ">");
    Game_CommandRunner r;
    Begin(r, {Ln({101}, 0, {"v=\\v[3]"}), Ln({121, V(0), 1})});
    Frame(r);
    EXPECT_EQ(run.messageText, "<v=42>");
    EXPECT_EQ(run.strings[2], "<v=42>");
    EXPECT_TRUE(r.messageWait);
    Frame(r);
    EXPECT_EQ(Var(0), 0) << "waits while the window is open";
    messageWindow->Update();
    EXPECT_EQ(messageWindow->open, 1);
    messageWindow->Close();
    EXPECT_FALSE(r.messageWait);
    EXPECT_TRUE(run.messageText.empty());
    Frame(r);
    EXPECT_EQ(Var(0), 1);

    // An empty text shows one space; the last message text stays empty.
    WriteSystemString(26, "");
    WriteSystemString(27, "");
    Begin(r, {Ln({101}, 0, {""})});
    Frame(r);
    EXPECT_EQ(run.messageText, " ");
    EXPECT_EQ(run.strings[2], "");
    // A second message waits while the first is on screen.
    Game_CommandRunner other;
    Begin(other, {Ln({101}, 0, {"next"}), Ln({121, V(1), 1})});
    Frame(other);
    EXPECT_EQ(run.messageText, " ");
    EXPECT_FALSE(other.messageWait);
    // Force-close: the window closes at its next update.
    Game_CommandRunner closer;
    Begin(closer, {Ln({105})});
    Finish(closer);
    EXPECT_EQ(run.messageCloseFlag, 1);
    messageWindow->Update();  // opens on the pending text, with the open delay of sys 10
    messageWindow->Update();  // the delay runs out
    messageWindow->Update();
    EXPECT_FALSE(r.messageWait);
    Frame(other);
    EXPECT_EQ(run.messageText, "next");
}

// The message hands the window's text the place it runs at, so a file the text names and
// the window cannot find is reported with its map or common event and line.
TEST_F(MessageCommandTest, AMissingImageInAMessageIsReportedAtTheMessagesPlace) {
    store->WriteIntVariable(9000010, 0, nullptr);  // sys 10: no display wait
    struct Row {
        int32_t mapEvent, commonEvent;
        const char* location;
    };
    const Row rows[] = {
        {53, -1, "処理地点:【マップEv 53 行 1 】"},
        {-1, 2, "処理地点:【コモンEv 2 行 1 】"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.location);
        Errors().clear();
        Game_CommandRunner r;
        Begin(r, {Ln({121, V(0), 1}), Ln({101}, 0, {"\\img[Picture/none.png]"})}, row.mapEvent, row.commonEvent);
        Frame(r);
        ASSERT_TRUE(r.messageWait);
        // The window takes the text on a later frame, when no runner's place is current.
        CurrentMapEventId = CurrentCommonEventId = -1;
        CurrentLineIndex = -1;
        messageWindow->Update();
        messageWindow->Update();
        // Loading the file reports it too, without a place; the text's own report has one.
        std::vector<EventTestSupport::ShownError> reports;
        for (const auto& e : Errors().Read())
            if (e.title == "【エラー】\\i,\\iS,\\img,\\imgSで指定されたファイルが見つかりません！") reports.push_back(e);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].message, "Picture/none.png");
        EXPECT_EQ(reports[0].location, row.location);
        messageWindow->Close();
    }
}

TEST_F(MessageCommandTest, MessagesGoToTheClipboardWhenBothSwitchesAreOn) {
    Platform::HeadlessPlatform platform;
    Platform::HeadlessPlatform::Scope scope(platform);
    WriteSystemString(26, "<");
    WriteSystemString(27, ">");
    const Game_MessageClipboardSettings defaults;
    EXPECT_EQ(defaults.clipBoardUse, 1);
    EXPECT_EQ(defaults.mainTextToClipBoard, 0) << "off unless Game.ini asks";
    struct ClipCase {
        int32_t use, mainText;
        bool copied;
    };
    const ClipCase cases[] = {{1, 0, false}, {0, 1, false}, {1, 1, true}, {2, 3, true}};
    int n = 0;
    for (const auto& c : cases) {
        const auto previous = MessageClipboardSettings;
        MessageClipboardSettings = {c.use, c.mainText};
        platform.clipboard.SetText(u"before");
        const std::string shown = "\\c[2]Hi " + std::to_string(++n);
        Game_CommandRunner r;
        Begin(r, {Ln({101}, 0, {shown})});
        Frame(r);
        MessageClipboardSettings = previous;
        const std::u16string clip = GetClipboardText();
        if (!c.copied) {
            EXPECT_EQ(clip, u"before") << c.use << "/" << c.mainText;
        } else {
            EXPECT_EQ(clip, Utf8ToWide(EscapedToPlainText(run.strings[2]).c_str())) << c.use << "/" << c.mainText;
            EXPECT_EQ(clip.find(u'\x01'), std::u16string::npos) << "spans are not copied";
            EXPECT_EQ(clip.front(), u'<') << "the message strings frame the copy";
            EXPECT_NE(clip.find(std::u16string(u"Hi ") + Utf8ToWide(std::to_string(n).c_str())), std::u16string::npos);
        }
        messageWindow->Update();
        messageWindow->Close();
        EXPECT_FALSE(r.messageWait);
    }
}

TEST_F(MessageCommandTest, ChoicesReportTheCaseTheWindowPicks) {
    // Rows are reported as row + 2; no pick gives bits 4-7 (here 5, so the cancel row is 3).
    const int32_t layout = 3 | (5 << 4) | (4 << 8);
    auto lines = [&](bool joined) {
        std::vector<Game_EventCommand> l;
        if (joined) l.push_back(Ln({101}, 0, {"Which?"}));
        l.push_back(Ln({102, layout}, 0, {"Yes", "No \\v[3]", "Maybe"}));
        for (int32_t c : {2, 3, 4, 5}) {
            l.push_back(Ln({402, c}));
            l.push_back(Ln({121, V(0), c}, 1));
        }
        l.push_back(Ln({499}));
        return l;
    };
    SetVar(3, 9);
    struct ChoiceCase {
        bool joined;
        int32_t row;
        int32_t v0;
    };
    for (const ChoiceCase c : {ChoiceCase{false, 0, 2}, ChoiceCase{false, 1, 3}, ChoiceCase{true, 2, 4},
                               ChoiceCase{true, 3, 5}}) {
        SetVar(0, 0);
        Game_CommandRunner r;
        Begin(r, lines(c.joined));
        Frame(r);
        EXPECT_EQ(run.choiceText, "Yes\nNo 9\nMaybe\n");
        EXPECT_EQ(run.texts[1], "No 9");
        EXPECT_EQ(run.choiceLayout, (std::array<int32_t, 3>{3, 3, 4}));
        EXPECT_EQ(run.windowState, c.joined ? 1 : 0);
        EXPECT_EQ(run.messageText, c.joined ? "Which?" : "");
        messageWindow->Update();
        choiceWindow->Choose(c.row);
        // A joined message types to its end and closes on the update after the choice closed.
        for (int i = 0; i < 10 && !run.messageText.empty(); ++i) messageWindow->Update();
        EXPECT_TRUE(run.messageText.empty()) << "a joined message closes with its choice";
        Finish(r);
        EXPECT_EQ(Var(0), c.v0) << c.row;
    }

    // Force-close with flag bit 2 picks row 100.
    SetVar(0, 0);
    Game_CommandRunner r;
    auto forced = lines(false);
    forced.insert(forced.end() - 1, {Ln({402, 102}), Ln({121, V(0), 1000}, 1)});
    Begin(r, forced);
    Frame(r);
    choiceWindow->open = 1;  // shown, its rows typed
    Game_CommandRunner closer;
    Begin(closer, {Ln({104})});
    Finish(closer);
    messageWindow->Update();  // no message: the finished flag of the last one is cleared
    choiceWindow->Update();
    Finish(r);
    EXPECT_EQ(Var(0), 1000);
}

TEST_F(MessageCommandTest, ChoicesWithOnlyEmptyTextsEndAtOnce) {
    Game_CommandRunner r;
    Begin(r, {Ln({102, 2 | (6 << 4)}, 0, {"", "\\s[7]"}), Ln({402, 6}), Ln({121, V(0), 1}, 1), Ln({499})});
    Frame(r);
    EXPECT_FALSE(r.IsRunning()) << "no wait: the branch ran in the same frame";
    EXPECT_EQ(Var(0), 1);
    EXPECT_TRUE(run.choiceText.empty());
    EXPECT_EQ(run.choiceFlags[1], 1);
}

TEST_F(MessageCommandTest, CommentDirectives) {
    Game_CommandRunner r;
    SetVar(2, 5);
    Begin(r, {Ln({106}, 0, {"MessageBox:v=\\v[2]"}), Ln({106}, 0, {"PictureWatch:ON=12"}),
              Ln({106}, 0, {"PictureWatch:ON=\\v[2]"}), Ln({106}, 0, {"PictureWatch:OFF=12"}),
              Ln({106}, 0, {"PictureWatch:5"}), Ln({106}, 0, {"ValWatch:ON=1600003"}),
              Ln({106}, 0, {"ValWatch:ON=2000001"}), Ln({106}, 0, {"ValWatch:OFF=2000001"})},
          -1, 2);
    Finish(r);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].title, "Message");
    EXPECT_EQ(Boxes()[0].text, "v=5");
    EXPECT_EQ(Boxes()[0].kind, Platform::MessageBoxKind::Plain) << "the OK button alone, no icon";
    EXPECT_TRUE(PictureWatchList.empty()) << "12 off, and a bare 5 switches 5 off";
    EXPECT_EQ(ValueWatchList, (std::set<int32_t>{15000203}));
    EXPECT_TRUE(DebugText.empty()) << "no debug window";

    // The running event's self variable needs a map event.
    Begin(r, {Ln({106}, 0, {"ValWatch:ON=1100001"})}, -1, 2);
    Finish(r);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].title,
              "マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => 1100001");
    Begin(r, {Ln({106}, 0, {"ValWatch:ON=1100001"})}, 53);
    Finish(r);
    EXPECT_TRUE(ValueWatchList.count(1000531));
}

TEST_F(MessageCommandTest, CommentsEchoToTheDebugWindow) {
    DebugWindowOpen = 1;
    Game_CommandRunner r;
    Begin(r, {Ln({106}, 0, {"one\ntwo\\\\"}), Ln({106}, 0, {"PictureWatch:ON=3"})}, 53);
    Finish(r);
    const std::string at0 = FormatMessageText(GetMessageText(u"%d行]"), 0);
    const std::string note = FormatMessageText(GetMessageText(u"# 開始 ﾋﾟｸﾁｬ番号監視 %d"), 3);
    // The debug text is kept in the data's code page; the written double backslash is one.
    const std::string utf8 = "one\r\ntwo\\" + (" -->[MapEv53/" + at0) + "\r\n" + note + "\r\n";
    EXPECT_EQ(DebugText, Utf8ToCodePage(DataLocaleName(), utf8.c_str()));
    EXPECT_EQ(DebugTextChanged, 1);
    Begin(r, {Ln({107})});
    Finish(r);
    EXPECT_TRUE(DebugText.empty());
}

TEST(EscapeSpanTextTest, FindSkippingEscapesAndPlainText) {
    // The span's argument byte is the first "b": only the second "bc" is text.
    const std::string spanned = std::string("ab\x01\x03\x0F" "bc" "bc");
    struct FindCase {
        std::string text, needle;
        int start, found;
    };
    for (const FindCase& c : {FindCase{spanned, "bc", 0, 7}, FindCase{spanned, "b", 2, 7}, FindCase{spanned, "", 0, -1},
                              FindCase{spanned, "\x01\x03", 0, 2}, FindCase{"abcdef", "cdef", 1, 2},
                              FindCase{"abc", "c", 3, -1}, FindCase{"ab\x01", "x", 0, -1}}) {
        EXPECT_EQ(FindSkippingEscapes(c.text, c.needle, c.start), c.found) << c.needle;
    }
    EXPECT_EQ(EscapedToPlainText(std::string("a\x01\x02\x01" "b")), "a\\b");
    EXPECT_EQ(EscapedToPlainText(std::string("\x01\x02\x09" "kanji,reading]x")), "kanjix");
    EXPECT_EQ(EscapedToPlainText(std::string("\x01\x02\x17" "pic.png]y")), "y");
    EXPECT_EQ(EscapedToPlainText(std::string("c\x01\x04\x03" "12z")), "cz");
    EXPECT_EQ(EscapedToPlainText(std::string("\x01\x02\x09" "no comma")), "no comma");
    EXPECT_EQ(EscapedToPlainText(std::string("end\x01")), "end");
}

}  // namespace
