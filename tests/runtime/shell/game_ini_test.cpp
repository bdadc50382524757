/*
 * Tests how Game.ini settings are parsed, read from a file and written back. A table of texts
 * checks the pure parser field by field, without files or globals. The fixture tests run
 * ReadGameIni and WriteGameIni against a Game.ini in the test shell's file system, then check each
 * global that receives a setting. Written files are compared byte for byte and then read back, so
 * the writer and the reader must agree. The parsed values and IniSettings are restored to defaults
 * before and after each fixture test.
 */
#include "runtime/shell/game_ini.h"

#include <gtest/gtest.h>

#include "runtime/events/event_commands_message.h"
#include "runtime/shell/sound_state.h"
#include "shell_test_fixture.h"
#include "support/container_growth_limited.h"

namespace {

// Fixture for tests that touch the settings globals shared by ReadGameIni and WriteGameIni; Reset
// keeps one test's values from reaching the next.
class GameIniTest : public ShellTestSupport::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        Reset();
    }
    // Reset runs before the base teardown, so no values from this test remain for the next one.
    void TearDown() override {
        Reset();
        ShellTest::TearDown();
    }
    static void Reset() {
        ApplyGameIniValues(Game_IniValues{});
        IniSettings = Game_IniSettings{};
    }
    // Writes through the platform file layer to the same Game.ini that ReadGameIni opens; a failed
    // ASSERT returns from this helper only, without writing.
    void WriteFile(const std::string& bytes) {
        auto file = Platform::Files().Open("Game.ini", Platform::OpenMode::Write);
        ASSERT_TRUE(file);
        file->Write(bytes.data(), int64_t(bytes.size()));
    }
};

// One parser case: the input text and the values expected from it, with every unnamed field left
// at its default.
struct IniRow {
    const char* text;
    Game_IniValues want;
};

// Starts from default values and applies the edit, so each row states only the fields that differ
// from the defaults.
Game_IniValues With(void (*edit)(Game_IniValues&)) {
    Game_IniValues v;
    edit(v);
    return v;
}

TEST(GameIniParse, TableOfTexts) {
    const IniRow rows[] = {
        {"", Game_IniValues{}},
        {"garbage without keys\n\x01\x02", Game_IniValues{}},
        // Keys anywhere, no section needed, spaces removed before reading.
        {"xxStart=1SoftModeFlag=1", With([](Game_IniValues& v) { v.start = 1, v.softModeFlag = 1; })},
        {"[DEFAULT]\r\nStart = 1\nWindowModeFlag = -1\n",
         With([](Game_IniValues& v) { v.start = 1, v.windowModeFlag = -1; })},
        // One-character fields read one character: 10 is 1.
        {"SoftModeFlag=10\n", With([](Game_IniValues& v) { v.softModeFlag = 1; })},
        // The first occurrence wins.
        {"SEandBGM=2\nSEandBGM=0\n", With([](Game_IniValues& v) { v.seAndBgm = 2; })},
        // No range: the users of each setting compare or clamp it.
        {"SEandBGM=7\nWindowModeFlag=5\nFrameSkip=9\nScreenShotFlag=3\nClipBoard_Use=2\n", With([](Game_IniValues& v) {
             v.seAndBgm = 7, v.windowModeFlag = 5, v.frameSkip = 9, v.screenShotFlag = 3, v.clipBoardUse = 2;
         })},
        {"WindowModeFlag=-2\nSoftModeFlag=-\nDisplay_Number=7",
         With([](Game_IniValues& v) { v.windowModeFlag = -2, v.softModeFlag = 0, v.displayNumber = 7; })},
        // Damaged values: no digits give 0 where 0 is allowed.
        {"FrameSkip=x\nScreenShotFlag=\nF12_Reset=\n",
         With([](Game_IniValues& v) { v.screenShotFlag = 0, v.f12Reset = 0; })},
        // Start reads the whole rest and saturates.
        {"Start=99999999999999999999\n", With([](Game_IniValues& v) { v.start = INT32_MAX; })},
        // Proxy keeps its last character with either line end and at the end of the text.
        {"Proxy = my host . example\r\nProxyPort=8080\n",
         With([](Game_IniValues& v) { v.proxy = "myhost.example", v.proxyPort = "8080"; })},
        {"Proxy=abc\nProxyPort=81", With([](Game_IniValues& v) { v.proxy = "abc", v.proxyPort = "81"; })},
        {"Display_Number=2\nOld_DirectX_Use=1\nMainText_to_ClipBoard=1\nSelectedText_to_ClipBoard_F2=1\n",
         With([](Game_IniValues& v) {
             v.displayNumber = 2, v.oldDirectXUse = 1, v.mainTextToClipBoard = 1, v.selectedTextToClipBoardF2 = 1;
         })},
    };
    for (const IniRow& row : rows) {
        const Game_IniValues got = ParseGameIniText(row.text);
        // Prints the row's text with any failure, so a failing row can be told apart from the
        // rest.
        SCOPED_TRACE(row.text);
        EXPECT_EQ(got.start, row.want.start);
        EXPECT_EQ(got.softModeFlag, row.want.softModeFlag);
        EXPECT_EQ(got.windowModeFlag, row.want.windowModeFlag);
        EXPECT_EQ(got.seAndBgm, row.want.seAndBgm);
        EXPECT_EQ(got.frameSkip, row.want.frameSkip);
        EXPECT_EQ(got.proxy, row.want.proxy);
        EXPECT_EQ(got.proxyPort, row.want.proxyPort);
        EXPECT_EQ(got.screenShotFlag, row.want.screenShotFlag);
        EXPECT_EQ(got.f12Reset, row.want.f12Reset);
        EXPECT_EQ(got.displayNumber, row.want.displayNumber);
        EXPECT_EQ(got.oldDirectXUse, row.want.oldDirectXUse);
        EXPECT_EQ(got.clipBoardUse, row.want.clipBoardUse);
        EXPECT_EQ(got.mainTextToClipBoard, row.want.mainTextToClipBoard);
        EXPECT_EQ(got.selectedTextToClipBoardF2, row.want.selectedTextToClipBoardF2);
    }
}

// The -5 sentinels show that each output pointer was written; a missing file still returns 1, with
// window 1 and sound 3 as defaults.
TEST_F(GameIniTest, MissingFileGivesDefaultsAndMarksTheFileRead) {
    WindowModeFlag = 0;
    int32_t start = -5, soft = -5, window = -5, sound = -5, skip = -5;
    EXPECT_EQ(ReadGameIni(&start, &soft, &window, &sound, &skip), 1);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(soft, 0);
    EXPECT_EQ(window, 1);
    EXPECT_EQ(sound, 3);
    EXPECT_EQ(skip, 0);
    EXPECT_EQ(WindowModeFlag, 1);
    EXPECT_TRUE(IniSettings.readAtStartUp);
}

// Only the first 5,000 bytes are read: a file larger than the memory left is read as any
// other, its settings kept.
TEST_F(GameIniTest, ALargeFileIsReadFromItsFirstBytes) {
    // The file is 34 header bytes, then 20,000 '#', then 18 more, for 20,052 bytes, above the
    // 10,000 limit; ScreenShotFlag=0 lies past byte 5,000, so it keeps its default of 1.
    WriteFile("[DEFAULT]\r\nSEandBGM=1\nFrameSkip=2\n" + std::string(20000, '#') + "\nScreenShotFlag=0\n");
    TestSupport::ContainerGrowthLimited limited(10000);
    int32_t sound = 0, skip = 0;
    // Outputs not wanted are passed as nullptr; the values they skip still reach the globals.
    EXPECT_EQ(ReadGameIni(nullptr, nullptr, nullptr, &sound, &skip), 1);
    EXPECT_EQ(sound, 1);
    EXPECT_EQ(skip, 2);
    EXPECT_EQ(IniSettings.screenShotFlag, 1) << "past the bytes read";
}

// Start and FrameSkip come back only through pointers; every other key lands in its own global,
// which the checks below inspect one by one.
TEST_F(GameIniTest, ReadFillsEveryHomeOfTheSettings) {
    WriteFile(
        "[DEFAULT]\r\nStart=1\nSoftModeFlag=1\nWindowModeFlag=0\nSEandBGM=1\nFrameSkip=2\nProxy=p\r\n"
        "ProxyPort=3128\r\nScreenShotFlag=0\nF12_Reset=0\nDisplay_Number=3\nOld_DirectX_Use=1\n"
        "ClipBoard_Use=0\nMainText_to_ClipBoard=1\nSelectedText_to_ClipBoard_F2=1\n");
    int32_t start = 0, skip = 0;
    ReadGameIni(&start, nullptr, nullptr, nullptr, &skip);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(skip, 2);
    EXPECT_EQ(IniSettings.softModeFlag, 1);
    EXPECT_EQ(WindowModeFlag, 0);
    EXPECT_EQ(SoundSettings.seAndBgm, 1);
    EXPECT_EQ(ProxyHost, "p");
    EXPECT_EQ(ProxyPort, "3128");
    EXPECT_EQ(IniSettings.screenShotFlag, 0);
    EXPECT_EQ(IniSettings.f12Reset, 0);
    EXPECT_EQ(IniSettings.displayNumber, 3);
    EXPECT_EQ(IniSettings.oldDirectXUse, 1);
    EXPECT_EQ(MessageClipboardSettings.clipBoardUse, 0);
    EXPECT_EQ(MessageClipboardSettings.mainTextToClipBoard, 1);
    EXPECT_EQ(IniSettings.selectedTextToClipBoardF2, 1);
}

// The two language indexes change only the comment after SEandBGM; every other line is expected to
// be the same.
TEST_F(GameIniTest, WriteGivesExactlyTheTemplateAndReadsBack) {
    for (const int language : {0, 1}) {
        MessageLanguageIndex = language;
        ProxyHost = "proxy.example";
        ProxyPort = "8080";
        WindowModeFlag = -1;
        // The two arguments appear in the output as Start=0 and FrameSkip=1; the other values come
        // from the globals or from the defaults set by Reset.
        ASSERT_TRUE(WriteGameIni(0, 1));
        const std::string comment = language == 0 ? "  # 0:SE\xEF\xBD\xA5"
                                                    "BGMなし 1:SEのみ 2:BGMのみ 3:SE+BGMあり\n"
                                                  : "  # 0:No Sound 1:Only SE 2:Only BGM 3:SE+BGM ON\n";
        // Every line ends alike, in the system's own line ending.
        std::string expected;
        // The concatenation is a std::string, so the loop sees no terminating NUL, and only '\n'
        // is widened on Windows.
        for (const char c : "[DEFAULT]\nStart=0\nSoftModeFlag=0\nWindowModeFlag=-1\nSEandBGM=3" + comment +
                                "FrameSkip=1\nProxy=proxy.example\nProxyPort=8080\nScreenShotFlag=1\n"
                                "F12_Reset=1\nDisplay_Number=0\nOld_DirectX_Use=0\nClipBoard_Use=1\n"
                                "MainText_to_ClipBoard=0\nSelectedText_to_ClipBoard_F2=0\n")
#ifdef _WIN32
            expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
#else
            expected += c;
#endif
        EXPECT_EQ(Read("Game.ini"), expected);
        // What was written reads back as the same settings (the proxy keeps every character).
        ProxyHost.clear();
        // The host is cleared and the window flag changed, so the checks below pass only if the
        // read restores them from the file.
        WindowModeFlag = 1;
        int32_t skip = 0;
        ReadGameIni(nullptr, nullptr, nullptr, nullptr, &skip);
        EXPECT_EQ(ProxyHost, "proxy.example");
        EXPECT_EQ(ProxyPort, "8080");
        EXPECT_EQ(WindowModeFlag, -1);
        EXPECT_EQ(skip, 1);
    }
}

// A softModeFlag of -1 stands for unknown, so the written SoftModeFlag is taken from the existing
// file's value of 1, while Start comes from the first argument.
TEST_F(GameIniTest, SoftModeUnknownIsTakenFromTheFile) {
    WriteFile("SoftModeFlag=1\n");
    IniSettings.softModeFlag = -1;
    ASSERT_TRUE(WriteGameIni(1, 0));
    const Game_IniValues back = ParseGameIniText(Read("Game.ini"));
    EXPECT_EQ(back.softModeFlag, 1);
    EXPECT_EQ(back.start, 1);
}

TEST_F(GameIniTest, AFileThatCannotBeWrittenIsReportedNotLost) {
    // Points the executable folder at a directory that does not exist, so the write fails; the
    // failure must be returned as false and shown in exactly one message box.
    ExeFolder = root_ + "/no such folder/";
    EXPECT_FALSE(WriteGameIni(0, 0));
    ASSERT_EQ(platform_.messageBox.ShownBoxes().size(), 1u);
}

}  // namespace
