// The debug window's text: the tail it shows, the bytes of "DebugLog.txt", opening and
// closing through a recording host, and the error box's refresh of it.
#include "runtime/shell/debug_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/shell/shell_test_fixture.h"
#include "runtime/shell/test_play_hotkeys.h"
#include "support/container_growth_limited.h"
#include "support/temp_folder.h"

namespace {

const std::string kBackslashSpan = "\x01\x02\x01";

// Shift-JIS hiragana "a", n times.
std::string DoubleBytes(size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += "\x82\xa0";
    return text;
}

class DebugWindowTest : public ShellTestSupport::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        DebugWindowHost& host = DebugWindowHostInstalled();
        savedHost_ = host;
        host.open = [this] {
            ++opened;
            return true;
        };
        host.setText = [this](std::string_view text) { shown.emplace_back(text); };
        host.close = [this] { ++closed; };
        host.refocus = [] {};
        host.openFile = [this](const char* path) { openedFiles.emplace_back(path); };
        DebugWindowOpen = DebugTextChanged = 0;
    }
    void TearDown() override {
        DebugWindowHostInstalled() = savedHost_;
        DebugWindowOpen = DebugTextChanged = 0;
        ShellTest::TearDown();
    }

    DebugWindowHost savedHost_;
    int opened = 0;
    int closed = 0;
    std::vector<std::string> shown;
    std::vector<std::string> openedFiles;
};

TEST(DebugWindowTextTest, ShowsTheLastTwoThousandBytesWithBackslashesRestored) {
    const std::string head(3000, 'h');
    const std::string tail = std::string(1997, 't') + "END";
    struct Case {
        std::string text;
        std::string shown;
    } cases[] = {
        {"", ""},
        {"short\r\n", "short\r\n"},
        {head + tail, tail},
        {std::string(2000, 'x'), std::string(2000, 'x')},
        // A span inside the tail shows as one backslash.
        {head + std::string(1997, 'a') + kBackslashSpan, std::string(1997, 'a') + "\\"},
        // A span cut by the tail is left as the bytes that remain.
        {head + "a" + kBackslashSpan + std::string(1998, 'b'), std::string("\x02\x01") + std::string(1998, 'b')},
        // The cut may fall inside a double-byte character: one stray byte at the top.
        {DoubleBytes(1000) + "z", "\xa0" + DoubleBytes(999) + "z"},
    };
    for (const Case& c : cases) {
        const std::string got = DebugWindowTail(c.text);
        EXPECT_EQ(got.size(), c.shown.size());
        EXPECT_EQ(got, c.shown);
    }
}

TEST_F(DebugWindowTest, SavesTheWholeTextWithWindowsLineEndsAndOpensIt) {
    struct Case {
        std::string debugText;
        std::string fileBytes;
    } cases[] = {
        {"", ""},
        {"one\r\ntwo\r\n", "one\r\ntwo\r\n"},
        // Every "\r\n" is replaced searching again from the start, so a run of carriage
        // returns before a line feed goes with it.
        {"a\r\r\nb", "a\r\nb"},
        {"lone\nfeed\rreturn", "lone\r\nfeed\rreturn"},
        {"C:" + kBackslashSpan + "path" + kBackslashSpan + "\r\n", "C:\\path\\\r\n"},
        {std::string(5000, 'z') + "\r\n", std::string(5000, 'z') + "\r\n"},
    };
    for (const Case& c : cases) {
        DebugText = c.debugText;
        openedFiles.clear();
        SaveDebugLog();
        EXPECT_EQ(Read("DebugLog.txt"), c.fileBytes);
        EXPECT_EQ(openedFiles, std::vector<std::string>{"DebugLog.txt"});
        EXPECT_NE(LastErrorText.find(GetMessageText(u"デバッグウィンドウの内容をDebugLog.txtにセーブしました")),
                  std::string::npos);
    }
}

// A text the memory cannot copy for the log is a failed write: its box comes first, the
// old file stays, and it is opened and the notice shown all the same.
TEST_F(DebugWindowTest, ALogTheMemoryCannotCopyShowsTheWriteError) {
    ASSERT_TRUE(TestSupport::WriteWholeFile("DebugLog.txt", "old log"));
    DebugText = std::string(3000, 'z') + "\r\n";
    {
        TestSupport::ContainerGrowthLimited limited(2000);
        SaveDebugLog();
    }
    EXPECT_EQ(Read("DebugLog.txt"), "old log");
    ASSERT_FALSE(platform_.messageBox.ShownBoxes().empty());
    EXPECT_EQ(platform_.messageBox.ShownBoxes()[0].title, GetMessageText(u"書き込みエラー"));
    EXPECT_EQ(openedFiles, std::vector<std::string>{"DebugLog.txt"});
    EXPECT_NE(LastErrorText.find(GetMessageText(u"デバッグウィンドウの内容をDebugLog.txtにセーブしました")),
              std::string::npos);
}

// The notice is an ordinary error box: the save slots' pending writes go to their files first.
TEST_F(DebugWindowTest, TheSaveNoticeWritesPendingSaveSlotsFirst) {
    int flushed = 0;
    ErrorBoxHooksInstalled().flushPendingSaveWrites = [&flushed] { ++flushed; };
    DebugText = "line\r\n";
    SaveDebugLog();
    EXPECT_EQ(flushed, 1);
}

TEST_F(DebugWindowTest, OpeningEmptiesTheTextAndClosingKeepsIt) {
    DebugText = "an error appended while closed\r\n";
    UpdateDebugWindowText();
    EXPECT_TRUE(shown.empty());  // nothing shows while closed

    OpenDebugWindow();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(DebugWindowOpen, 1);
    EXPECT_EQ(DebugTextChanged, 1);
    EXPECT_EQ(DebugText, "");
    DebugText = "trace\r\n";
    UpdateDebugWindowText();
    EXPECT_EQ(shown, std::vector<std::string>{"trace\r\n"});
    EXPECT_EQ(DebugTextChanged, 0);

    CloseDebugWindow();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(DebugWindowOpen, 0);
    EXPECT_EQ(DebugText, "trace\r\n");

    // The close box, then the hot key: the window opens again, empty.
    OpenDebugWindow();
    EXPECT_EQ(DebugText, "");
}

TEST_F(DebugWindowTest, TheErrorBoxRefreshesTheOpenWindowAtOnce) {
    const TestPlayHotkeyActions savedActions = TestPlayHotkeyActionsInstalled();
    const TestPlayWindowHost savedWindow = TestPlayWindowHostInstalled();
    const DebugWindowHost recording = DebugWindowHostInstalled();
    InstallTestPlayTools();
    DebugWindowHostInstalled() = recording;
    OpenDebugWindow();
    ErrorBox(false, "Title", "Message", "Where");
    ASSERT_FALSE(shown.empty());
    EXPECT_NE(shown.back().find("Title\r\nMessage\r\nWhere"), std::string::npos);
    EXPECT_EQ(shown.back(), DebugWindowTail(DebugText));
    TestPlayHotkeyActionsInstalled() = savedActions;
    TestPlayWindowHostInstalled() = savedWindow;
}

}  // namespace
