/*
 * Tests the error box end to end: each error is written to Game_ErrorLog.txt as title, message,
 * location and a rule, each line ending in CRLF, then shown either in the platform's message box
 * or drawn as a band and held until the player closes it. The fixture replaces every hook the box
 * calls with recorders, so a test reads the order of hook calls from `calls`, the drawn bands from
 * `bands`, and the counts of polls, pumps and waits. Input comes from a scripted deque; once it is
 * spent each poll presses decide, so every box ends. Band layout, the debug text and the chip
 * number conversion that reports through the box are checked too.
 */
#include "runtime/shell/error_box.h"

#include <gtest/gtest.h>

#include <deque>

#include "runtime/catalogue/language_slots.h"
#include "runtime/shell/chip_number.h"
#include "shell_test_fixture.h"

namespace {

// Written after the three lines of each logged error; like them it ends in CRLF.
constexpr char kRule[] = "--------------------\r\n";

// Records what the box asks of drawing, the pump and input; input comes from a script
// and, when the script is spent, the box is acknowledged.
class ErrorBoxTest : public ShellTestSupport::ShellTest {
protected:
    // The base set-up runs first, then each hook the box uses is replaced; textWidth and
    // windowShown are not set here, and the tests that need them install them.
    void SetUp() override {
        ShellTest::SetUp();
        auto& hooks = ErrorBoxHooksInstalled();
        hooks.maskScreenOff = [this] { calls += "mask;"; };
        hooks.flushPendingSaveWrites = [this] { calls += "flush;"; };
        // Read at call time, so a test sets `closing` before calling ErrorBox.
        hooks.windowClosing = [this] { return closing; };
        hooks.setErrorBoxFont = [this] { calls += "font;"; };
        hooks.drawBand = [this](const ErrorBoxBand& band) {
            calls += "draw;";
            bands.push_back(band);
        };
        // Ends the run only when endAtPump is positive and the running count reaches it; with 0
        // the pump never ends anything. The count is kept across boxes in one test.
        hooks.pumpMessages = [this] {
            ++pumps;
            return pumps >= endAtPump && endAtPump > 0;
        };
        // An empty script returns a fresh decide press, which closes the box on that poll.
        hooks.pollInput = [this] {
            ++polls;
            if (inputs.empty()) {
                ErrorBoxInput pressed;
                pressed.decidePressed = true;
                return pressed;
            }
            const ErrorBoxInput next = inputs.front();
            inputs.pop_front();
            return next;
        };
        hooks.runHotKeys = [this] { calls += "hotkeys;"; };
        // Records the requested milliseconds without sleeping, so a waiting box costs the test no
        // time.
        hooks.wait = [this](int32_t ms) { waits.push_back(ms); };
        hooks.restoreFontSize = [this] { calls += "restore;"; };
        hooks.refreshDebugWindow = [this] { calls += "debug;"; };
    }

    // Each hook that records itself appends its name and a semicolon, so the string is the exact
    // call order.
    std::string calls;
    std::vector<ErrorBoxBand> bands;
    std::deque<ErrorBoxInput> inputs;
    std::vector<int32_t> waits;
    int pumps = 0;
    int polls = 0;
    // Pump count at which pumpMessages reports the end; 0 disables it.
    int endAtPump = 0;
    bool closing = false;
};

// Two boxes: only the first asks for a flush. The second has an empty title and location, so its
// log entry is an empty line, "second", another empty line, then the rule.
TEST_F(ErrorBoxTest, LogsFourLinesEachEndedByACarriageReturnAndALineFeed) {
    ErrorBox(true, "音声ファイル読み込みエラー", "Sound/a.ogg", "処理地点:【コモンEv 40 行 5 】");
    ErrorBox(false, "", "second", "");
    EXPECT_EQ(Read("Game_ErrorLog.txt"),
              std::string("音声ファイル読み込みエラー\r\nSound/a.ogg\r\n処理地点:【コモンEv 40 行 5 】\r\n") + kRule +
                  "\r\nsecond\r\n\r\n" + kRule);
    EXPECT_EQ(calls, "mask;flush;font;draw;debug;restore;mask;font;draw;debug;restore;")
        << "only a box asked to flush writes the pending saves";
    // Only the last box is kept, its texts joined by single line feeds: "" + "\n" + "second" +
    // "\n" + "" gives "\nsecond\n".
    EXPECT_EQ(LastErrorText, "\nsecond\n");
    EXPECT_TRUE(platform_.messageBox.ShownBoxes().empty()) << "a running game shows its own box";

    // Read returns "<missing>" for an absent file; DeleteErrorLog reports true whether or not the
    // log existed.
    EXPECT_TRUE(DeleteErrorLog());
    EXPECT_EQ(Read("Game_ErrorLog.txt"), "<missing>");
    EXPECT_TRUE(DeleteErrorLog()) << "deleting a missing log is fine";
}

// Run states 0 and -1, and state 1 while stateReplaced is set, each drop the error whole: no log
// line, no hook call, no LastErrorText and no platform box.
TEST_F(ErrorBoxTest, DropsErrorsWhileTheStateIsReplacedOrLeaving) {
    for (const int32_t state : {0, -1}) {
        Runtime.runState = state;
        ErrorBox(true, "t", "m", "l");
    }
    Runtime.runState = 1;
    Runtime.stateReplaced = 1;
    ErrorBox(true, "t", "m", "l");
    EXPECT_EQ(Read("Game_ErrorLog.txt"), "<missing>");
    EXPECT_EQ(calls, "");
    EXPECT_TRUE(LastErrorText.empty());
    EXPECT_TRUE(platform_.messageBox.ShownBoxes().empty());
}

// Before the game starts, with no windowShown hook saying the window stands, the platform box gets
// the title and message while the location reaches only the log.
TEST_F(ErrorBoxTest, StartUpErrorsGoToAPlatformMessageBoxAndTheLog) {
    ErrorBoxGameStarted = false;
    Runtime.runState = 0;
    ErrorBox(true, "Title", "Message", "Location");
    ASSERT_EQ(platform_.messageBox.ShownBoxes().size(), 1u);
    EXPECT_EQ(platform_.messageBox.ShownBoxes()[0].title, "Title");
    EXPECT_EQ(platform_.messageBox.ShownBoxes()[0].text, "Message");
    EXPECT_EQ(Read("Game_ErrorLog.txt"), std::string("Title\r\nMessage\r\nLocation\r\n") + kRule);
    EXPECT_EQ(calls, "") << "nothing is drawn and nothing waits";
}

TEST_F(ErrorBoxTest, ShowsPathsRelativeToTheGameFolder) {
    // The folder ends in a backslash, so each stripped text starts just inside it, as
    // "Data\a.png"; the location does not begin with the folder and stays whole.
    ExeFolder = "C:\\Games\\Quest\\";
    ErrorBox(true, "load C:\\Games\\Quest\\Data\\a.png failed", "C:\\Games\\Quest\\Data\\a.png",
             "see C:\\Games\\Quest\\x");
    EXPECT_EQ(LastErrorText, "Data\\a.png failed\nData\\a.png\nsee C:\\Games\\Quest\\x")
        << "the title loses everything up to the folder, the others only a leading folder";
}

// A closing window still logs and runs mask and flush, but nothing is drawn and no input is
// polled; the run state becomes -1 and executedLines is set to 5000000.
TEST_F(ErrorBoxTest, AClosingWindowLogsWithoutDrawingAndEndsTheRun) {
    closing = true;
    ErrorBox(true, "t", "m", "l");
    EXPECT_EQ(Read("Game_ErrorLog.txt"), std::string("t\r\nm\r\nl\r\n") + kRule);
    EXPECT_EQ(calls, "mask;flush;");
    EXPECT_EQ(Runtime.runState, -1);
    EXPECT_EQ(Runtime.executedLines, 5000000);
    EXPECT_EQ(polls, 0);
}

// Each byte measures 10 pixels on a 640-pixel screen. Lines start at x = 10; title, message and
// location sit at 200, 234 and 260, and a split half goes 10 pixels below its first half. Case
// two: 65 bytes split at byte 32 into 32 and 33. Case three: 63 bytes, 630 pixels, stay whole, as
// does the 200-byte location. Case four: 67 bytes split at 33, leaving 34 'z' at 244.
TEST_F(ErrorBoxTest, BandLayoutSplitsWideTextsAtHalfTheirBytes) {
    const auto width = [](std::string_view text) { return int32_t(text.size()) * 10; };
    const struct {
        std::string title, message, location;
        std::vector<ErrorBoxLine> lines;
    } cases[] = {
        {"short", "msg", "loc", {{"short", 10, 200}, {"msg", 10, 234}, {"loc", 10, 260}}},
        // 64 bytes are 640 pixels: as wide as the screen, so split.
        {std::string(64, 'a') + "b",
         "m",
         "l",
         {{std::string(32, 'a'), 10, 200}, {std::string(32, 'a') + "b", 10, 210}, {"m", 10, 234}, {"l", 10, 260}}},
        {"t",
         std::string(63, 'x'),
         std::string(200, 'y'),
         {{"t", 10, 200}, {std::string(63, 'x'), 10, 234}, {std::string(200, 'y'), 10, 260}}},
        {"t",
         "abcdefg" + std::string(60, 'z'),
         "",
         {{"t", 10, 200}, {"abcdefg" + std::string(26, 'z'), 10, 234}, {std::string(34, 'z'), 10, 244}, {"", 10, 260}}},
    };
    for (const auto& c : cases) {
        // The last argument measures a text in pixels; the screen width decides both the split and
        // the band's width.
        const ErrorBoxBand band = LayoutErrorBox(c.title, c.message, c.location, 640, width);
        EXPECT_EQ(band.width, 640);
        EXPECT_EQ(band.bandTop, 192);
        EXPECT_EQ(band.bandBottom, 288);
        ASSERT_EQ(band.lines.size(), c.lines.size()) << c.title;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(band.lines[i].text, c.lines[i].text);
            EXPECT_EQ(band.lines[i].x, c.lines[i].x);
            EXPECT_EQ(band.lines[i].y, c.lines[i].y);
        }
    }
}

// The split never cuts a character, and on a small screen a half that is still too wide
// goes on further lines that move the rest down, so the whole error can be read.
TEST_F(ErrorBoxTest, BandLayoutKeepsCharactersWholeAndWrapsOnSmallScreens) {
    const auto width = [](std::string_view text) { return int32_t(text.size()) * 10; };
    std::string kana;
    for (int i = 0; i < 30; ++i) kana += "\xE3\x81\x82";
    // 91 bytes: the half at byte 45 falls inside a character and moves back to byte 43.
    ErrorBoxBand band = LayoutErrorBox("t", "a" + kana, "l", 640, width);
    ASSERT_EQ(band.lines.size(), 4u);
    // Byte 43 is one "a" plus 42 bytes of kana, fourteen whole characters; the rest starts on a
    // character boundary.
    EXPECT_EQ(band.lines[1].text, "a" + kana.substr(0, 42));
    EXPECT_EQ(band.lines[2].text, kana.substr(42));
    EXPECT_EQ(band.bandBottom, 288);

    // 200 pixels wide: halves of 25 characters need 250, so each wraps at 18 characters.
    band = LayoutErrorBox(std::string(50, 'T'), std::string(50, 'm'), "loc", 200, width);
    // 180 usable pixels (200 less 10 at each side) hold 18 bytes, so each 25-byte half becomes 18
    // and 7. Four title lines end at 230, so the message starts at 254, 24 below, as 234 lies 24
    // below a split title's 210; the location lands 16 below the last message line, at 300.
    const std::vector<ErrorBoxLine> expected = {
        {std::string(18, 'T'), 10, 200}, {std::string(7, 'T'), 10, 210},  {std::string(18, 'T'), 10, 220},
        {std::string(7, 'T'), 10, 230},  {std::string(18, 'm'), 10, 254}, {std::string(7, 'm'), 10, 264},
        {std::string(18, 'm'), 10, 274}, {std::string(7, 'm'), 10, 284},  {"loc", 10, 300}};
    ASSERT_EQ(band.lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(band.lines[i].text, expected[i].text) << i;
        EXPECT_EQ(band.lines[i].y, expected[i].y) << i;
        EXPECT_LE(width(band.lines[i].text), 200 - 10 - 10) << i;
    }
    // Four lines beyond the two an ordinary split makes, at 10 pixels each, push the bottom down
    // by 40.
    EXPECT_EQ(band.bandBottom, 288 + 40);

    // 200 pixels on a 205-pixel screen: narrower than the screen, yet past its edge from x = 10.
    band = LayoutErrorBox("t", std::string(20, 'm'), "l", 205, width);
    ASSERT_EQ(band.lines.size(), 4u);
    EXPECT_EQ(band.lines[1].text, std::string(10, 'm'));
    EXPECT_EQ(band.lines[2].text, std::string(10, 'm'));
    // Each 100-pixel half fits, so this is the ordinary split, its second half at 244 as on a wide
    // screen.
    EXPECT_EQ(band.lines[2].y, 244);
}

// The texts are measured in the box's own font, the one that draws them: the band is laid
// out after the font is set.
TEST_F(ErrorBoxTest, TextsAreMeasuredInTheBoxsFont) {
    // Appends "measure;" once per run of measurements, showing where measuring falls among the
    // other hooks.
    ErrorBoxHooksInstalled().textWidth = [this](std::string_view text) {
        if (!calls.ends_with("measure;")) calls += "measure;";
        return int32_t(text.size()) * 10;
    };
    ErrorBox(false, "title", "message", "location");
    EXPECT_EQ(calls, "mask;font;measure;draw;debug;restore;");
}

// Once the game's window stands, a start-up error is drawn in it and waits for the player.
TEST_F(ErrorBoxTest, StartUpErrorsAreDrawnOnceTheWindowStands) {
    ErrorBoxHooksInstalled().windowShown = [] { return true; };
    ErrorBoxHooksInstalled().textWidth = [](std::string_view text) { return int32_t(text.size()) * 10; };
    // The screen size is restored before any assertion, so a failing check cannot leave the small
    // screen for later tests.
    const int32_t savedWidth = ScreenWidth, savedHeight = ScreenHeight;
    ScreenWidth = 320;
    ScreenHeight = 240;
    ErrorBoxGameStarted = false;
    Runtime.runState = 0;
    ErrorBox(true, "", "Message", "Location");
    ScreenWidth = savedWidth;
    ScreenHeight = savedHeight;
    EXPECT_TRUE(platform_.messageBox.ShownBoxes().empty());
    // A start-up box skips mask, flush and the debug window: it only sets the font, draws and
    // restores.
    EXPECT_EQ(calls, "font;draw;restore;");
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_GE(bands[0].bandTop, 0);
    EXPECT_LE(bands[0].bandBottom, 240);
    EXPECT_EQ(Read("Game_ErrorLog.txt"), std::string("\r\nMessage\r\nLocation\r\n") + kRule)
        << "the drawn box has an empty title, so the log starts with an empty line";
}

// A system message box (a loader's failure, a write error, a notice) is the platform's box at
// every moment, window or not, with its own buttons and caption (an empty one stays empty).
// The log holds an error shown before the game first runs; a notice never, and nothing once
// the game runs.
TEST_F(ErrorBoxTest, SystemBoxesAreThePlatformsAndLoggedOnlyAsStartUpErrors) {
    // The window stands in every case, yet each box still goes to the platform and nothing is
    // drawn.
    ErrorBoxHooksInstalled().windowShown = [] { return true; };
    struct Case {
        bool started;
        SystemBoxLog log;
        Platform::MessageBoxKind kind;
        bool logged;
    };
    using Kind = Platform::MessageBoxKind;
    const Case cases[] = {
        {false, SystemBoxLog::StartUpError, Kind::Plain, true},
        {false, SystemBoxLog::Never, Kind::PlainOkCancel, false},
        {true, SystemBoxLog::StartUpError, Kind::PlainOkCancel, false},
        {true, SystemBoxLog::StartUpError, Kind::PlainSystemModal, false},
        {true, SystemBoxLog::Never, Kind::Plain, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.started << " " << int(c.kind));
        // Cleared per case so the log shows only that case's entry.
        DeleteErrorLog();
        ErrorBoxGameStarted = c.started;
        const size_t before = platform_.messageBox.ShownBoxes().size();
        ShowLoaderMessageBox("", "The map file\r\nis missing", c.kind, c.log);
        ASSERT_EQ(platform_.messageBox.ShownBoxes().size(), before + 1);
        const auto& box = platform_.messageBox.ShownBoxes().back();
        EXPECT_EQ(box.title, "");
        EXPECT_EQ(box.text, "The map file\r\nis missing");
        EXPECT_EQ(box.kind, c.kind);
        EXPECT_EQ(Read("Game_ErrorLog.txt"),
                  c.logged ? std::string("\r\nThe map file\r\nis missing\r\n") + kRule : std::string("<missing>"));
    }
    EXPECT_TRUE(bands.empty()) << "nothing is drawn in the game's window";
    EXPECT_EQ(calls, "");
    // The earlier cases leave the flag set; this puts it back to not started.
    ErrorBoxGameStarted = false;
}

// An empty title is replaced by a fixed caption only in the platform box.
TEST_F(ErrorBoxTest, APlatformBoxWithoutACaptionGetsOne) {
    ErrorBoxGameStarted = false;
    Runtime.runState = 0;
    ErrorBox(true, "", "Message", "");
    ASSERT_EQ(platform_.messageBox.ShownBoxes().size(), 1u);
    EXPECT_EQ(platform_.messageBox.ShownBoxes()[0].title, "エラー");
}

// Five held polls, then an idle one that resets the count, then eleven held polls close the box: 6
// + 11 = 17 polls, and each of the 16 that did not close waits 16 ms. The run state stays 1.
TEST_F(ErrorBoxTest, AHeldDecideClosesOnTheEleventhPollAndAReleaseStartsOver) {
    ErrorBoxInput held;
    held.decideHeld = true;
    ErrorBoxInput idle;
    for (int i = 0; i < 5; ++i) inputs.push_back(held);
    inputs.push_back(idle);  // resets the count
    ErrorBoxInput mouse;
    mouse.mouseHeld = true;
    // Starts with a mouse hold and alternates; both kinds count toward the same run of held polls.
    for (int i = 0; i < 11; ++i) inputs.push_back(i % 2 ? held : mouse);
    ErrorBoxInput never;
    never.decideHeld = true;
    inputs.push_back(never);  // never reached
    ErrorBox(true, "t", "m", "l");
    EXPECT_EQ(polls, 17);
    EXPECT_EQ(waits, std::vector<int32_t>(16, 16)) << "a 16 ms wait after each poll that does not close";
    EXPECT_EQ(pumps, 2 + 2 * 16);
    EXPECT_EQ(Runtime.runState, 1);
    EXPECT_EQ(calls, "mask;flush;font;draw;debug;restore;");
}

// The fields are positional; each case is polled after an idle input, so the box closes on the
// second poll and the script is spent. The first two presses close it directly, while the third
// runs the hot keys before restoring.
TEST_F(ErrorBoxTest, NewPressesHotKeysAndTheEndOfTheProgram) {
    const struct {
        ErrorBoxInput input;
        const char* calls;
    } cases[] = {
        {{false, true, false, false, false}, "restore;"},
        {{false, false, true, false, false}, "restore;"},
        {{true, false, false, true, true}, "hotkeys;restore;"},
    };
    for (const auto& c : cases) {
        ErrorBoxInput idle;
        inputs = {idle, c.input};
        calls.clear();
        ErrorBox(false, "t", "m", "l");
        // Six is the length of "debug;", so only the calls after the debug refresh are compared.
        EXPECT_EQ(calls.substr(calls.find("debug;") + 6), c.calls);
        EXPECT_TRUE(inputs.empty());
    }
    // A quit while the box waits: the run ends, the font is not restored.
    ErrorBoxInput idle;
    inputs = {idle, idle, idle, idle};
    endAtPump = pumps + 5;  // the first pump after the second wait
    calls.clear();
    ErrorBox(false, "t", "m", "l");
    // Ending through the pump leaves the same marks as a closing window: run state -1 and 5000000
    // executed lines.
    EXPECT_EQ(Runtime.runState, -1);
    EXPECT_EQ(Runtime.executedLines, 5000000);
    EXPECT_EQ(calls.find("restore;"), std::string::npos);
}

// With data slot 1 the debug text takes the three texts CRLF-ended, with the execution point
// appended to the location as " -->[...]"; a map event is named when its id is 0 or more.
TEST_F(ErrorBoxTest, TheDebugTextTakesTheTextsAndTheMarkerInTheDataCodePage) {
    DataLanguageSlot = 1;
    CurrentMapEventId = 3;
    CurrentCommonEventId = -1;
    CurrentLineIndex = 5;
    ErrorBox(true, "エラー", "m", "l");
    // Python: "エラー".encode("cp932") and "行]" the same.
    EXPECT_EQ(DebugText, "\x83G\x83\x89\x81[\r\nm\r\nl -->[MapEv 3/5\x8D\x73]\r\n");
    CurrentMapEventId = -1;
    CurrentCommonEventId = 12;
    CurrentLineIndex = 0;
    // Language 1 words the marker in English; LastErrorText never carries the marker.
    MessageLanguageIndex = 1;
    DebugText.clear();
    ErrorBox(true, "a", "b", "c");
    EXPECT_EQ(DebugText, "a\r\nb\r\nc -->[Common12/0line]\r\n");
    EXPECT_EQ(LastErrorText, "a\nb\nc");
}

TEST_F(ErrorBoxTest, AnUnopenableLogLosesTheLineWithoutHarm) {
    // A directory with the log's name makes every append fail.
    ASSERT_TRUE(Platform::Files().CreateDirectory("Game_ErrorLog.txt"));
    EXPECT_FALSE(AppendErrorLog("lost"));
    ErrorBox(true, "t", "m", "l");
    EXPECT_EQ(LastErrorText, "t\nm\nl") << "the box goes on";
    Platform::Files().RemoveDirectory("Game_ErrorLog.txt");
    // Once the directory is gone, the append creates the file and ends the line with CRLF.
    EXPECT_TRUE(AppendErrorLog("x"));
    EXPECT_EQ(Read("Game_ErrorLog.txt"), "x\r\n");
}

// From the rows: 0 to 7 stay as they are, 8 and above gain 24 with 32-bit wrap (INT32_MAX becomes
// INT32_MIN + 23), -11 to -34 become 8 to 31, and the rest return 0 and report through the error
// box.
TEST_F(ErrorBoxTest, ConvertChipNumberTable) {
    const struct {
        int32_t chip;
        int32_t stored;
        bool error;
    } cases[] = {{8, 32, false},
                 {100000, 100024, false},
                 {7, 7, false},
                 {0, 0, false},
                 {-11, 8, false},
                 {-34, 31, false},
                 {-10, 0, true},
                 {-1, 0, true},
                 {-35, 0, true},
                 {INT32_MIN, 0, true},
                 {INT32_MAX, INT32_MIN + 23, false}};
    for (const auto& c : cases) {
        LastErrorText.clear();
        EXPECT_EQ(ConvertChipNumber(c.chip), c.stored) << c.chip;
        EXPECT_EQ(!LastErrorText.empty(), c.error) << c.chip;
    }
    ConvertChipNumber(-10);
    EXPECT_EQ(LastErrorText,
              "チップ番号変換に失敗しました、開発者に連絡してください\n変換しようとしたチップ番号 [-10]\n"
              "処理地点:【マップEv 0 コモンEv 0 行 0 】");
}

}  // namespace
