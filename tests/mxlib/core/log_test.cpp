#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mxlib/core/clock.h"
#include "mxlib/core/handle.h"
#include "mxlib/core/heap.h"
#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/core/screen_log.h"
#include "mxlib/core/system_services.h"
#include "mxlib/file/code_page.h"
#include "mxlib/font/private_font.h"
#include "platform/headless.h"
#include "support/container_growth_limited.h"
#include "support/layer_folder.h"

namespace {

using namespace MxLib;

const std::string kBom = "\xEF\xBB\xBF";

// Each test runs in a folder of its own as the current directory, with the headless clock.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.Enter("log_test_"));
        platform_.clock.SetUs(7'000'000);
    }
    void TearDown() override { folder_.Leave(); }
    std::string LogPath() const { return folder_.LogPath(); }
    std::string ReadLog() const { return folder_.ReadLog(); }
    void AdvanceMs(uint64_t ms) { platform_.clock.AdvanceUs(ms * 1000); }

    Platform::HeadlessPlatform platform_;
    Platform::HeadlessPlatform::Scope scope_{platform_};
    TestSupport::LayerFolder folder_;
};

TEST_F(LogTest, FirstLineMakesTheFileWithMarkAndStamps) {
    EXPECT_EQ(ReadLog(), "<missing>");
    EXPECT_EQ(LogPutUtf16(u"DArorizの初期化処理開始\n"), 0);
    AdvanceMs(25);
    EXPECT_EQ(LogPut("次 of UTF-8\n"), 0);
    AdvanceMs(1000);
    EXPECT_EQ(LogPutWide(u"end\n"), 0);
    EXPECT_EQ(ReadLog(), kBom + "0:DArorizの初期化処理開始\r\n25:次 of UTF-8\r\n1025:end\r\n");
}

// Formats that end their own line are written with that one line end, not another.
TEST_F(LogTest, FormatsThatEndTheirOwnLineEndItOnce) {
    EXPECT_EQ(LogPutFormatUtf16(u"パッドの数は %d 個です\n", 2), 0);
    EXPECT_EQ(LogPrintfUtf16(u"printf %d", 3), 0);
    EXPECT_EQ(ReadLog(), kBom +
                             "0:パッドの数は 2 個です\r\n"
                             "0:printf 3\r\n");
}

// A private font the system refuses fails the add and writes nothing, as one it takes.
TEST_F(LogTest, PrivateFontsWriteNoLine) {
    EXPECT_EQ(PrivateFontAdd("Fine.ttf"), 0);
    platform_.glyphs.RefusePrivateFonts(true);
    EXPECT_EQ(PrivateFontAdd("Broken.ttf"), -1);
    EXPECT_EQ(ReadLog(), "<missing>");
    EXPECT_EQ(PrivateFontRemove("Fine.ttf"), 0);
}

TEST_F(LogTest, IndentGivesTabsAndNeverGoesBelowZero) {
    ASSERT_EQ(LogFileOpen(), 0);  // opening starts at level 0
    LogIndentIn();
    LogIndentIn();
    LogPutUtf16(u"two\n");
    LogIndentOut();
    LogPutUtf16(u"one\n");
    LogIndentOut();
    LogIndentOut();
    LogIndentOut();
    LogPutUtf16(u"none\n");
    LogIndentIn();
    LogPutUtf16(u"one again\n");
    EXPECT_EQ(ReadLog(), kBom + "0:\t\ttwo\r\n0:\tone\r\n0:none\r\n0:\tone again\r\n");
}

TEST_F(LogTest, LineFeedsGetCarriageReturnsUpToTheFirstExistingPair) {
    struct Case {
        const char16_t* text;
        const char* written;
    };
    const Case cases[] = {
        {u"a\nb\n", "a\r\nb\r\n"},         {u"\nx\n", "\r\nx\r\n"}, {u"\n", "\r\n"}, {u"\r\n", "\r\n"},
        {u"a\r\nb\nc\n", "a\r\nb\nc\n"},    // conversion ends at the first CR LF
        {u"a\nb\r\nc\n", "a\r\nb\r\nc\n"},  // a bare LF before the pair is still fixed
        {u"\r\r\n\n", "\r\r\n\n"},         {u"x\n\n", "x\r\n\r\n"},
    };
    std::string expected = kBom;
    for (const Case& c : cases) {
        LogPutUtf16(c.text);
        expected += std::string("0:") + c.written;
    }
    EXPECT_EQ(ReadLog(), expected);
}

TEST_F(LogTest, UnterminatedTextContinuesTheLine) {
    ASSERT_EQ(LogFileOpen(), 0);
    LogIndentIn();
    LogPutUtf16(u"初期化...");
    AdvanceMs(40);
    LogPutUtf16(u"");  // an empty text on an open line changes nothing
    LogPutUtf16(u"成功\n");
    LogPutUtf16(u"");  // on a closed line: a stamp and the indent, and the line stays open
    AdvanceMs(2);
    LogPutUtf16(u"tail\n");
    EXPECT_EQ(ReadLog(), kBom + "0:\t初期化...成功\r\n40:\ttail\r\n");
}

TEST_F(LogTest, ErrorVariantsKeepTheLastError) {
    EXPECT_EQ(LogPutUtf16WithError(5, u"読み込み失敗\n"), -1);
    EXPECT_EQ(LastErrorCode(), 5);
    EXPECT_EQ(std::u16string(LastErrorText()), u"読み込み失敗\n");
    EXPECT_EQ(LogPutUtf16WithError(0, u"fine\n"), 0);
    EXPECT_EQ(LastErrorCode(), 5);  // code 0 leaves the last error alone

    EXPECT_EQ(LogPrintfUtf16WithError(3, u"file %s size %d", u"a.png", 42), -1);
    EXPECT_EQ(LastErrorCode(), 3);
    EXPECT_EQ(std::u16string(LastErrorText()), u"file a.png size 42\n");

    LogEnable(0);
    EXPECT_EQ(LogPutUtf16WithError(7, u"while off"), -1);
    EXPECT_EQ(LastErrorCode(), 7);
    EXPECT_EQ(std::u16string(LastErrorText()), u"while off");
    EXPECT_EQ(LogPrintfUtf16WithError(0, u"nothing %d", 1), 0);
    EXPECT_EQ(LogErrorReturn("off\n"), -1);
    EXPECT_EQ(LogPutUtf16(u"dropped\n"), 0);
    LogEnable(1);
    EXPECT_EQ(LogErrorReturn("on\n"), -1);

    EXPECT_EQ(ReadLog(), kBom + "0:読み込み失敗\r\n0:fine\r\n0:file a.png size 42\r\n0:on\r\n");
}

TEST_F(LogTest, SwitchedOffBeforeTheFirstLineMakesNoFile) {
    LogEnable(0);
    EXPECT_EQ(LogPutUtf16(u"early\n"), 0);
    EXPECT_EQ(LogFileOpen(), 0);
    EXPECT_EQ(ReadLog(), "<missing>");
    LogEnable(1);
    AdvanceMs(3);
    EXPECT_EQ(LogPutUtf16(u"late\n"), 0);
    EXPECT_EQ(ReadLog(), kBom + "0:late\r\n");
}

TEST_F(LogTest, AnEarlierRunsFileIsReplaced) {
    {
        auto old = Platform::Files().Open(LogPath(), Platform::OpenMode::Write);
        ASSERT_TRUE(old);
        const std::string bytes = "old run, longer than the new content\r\n";
        old->Write(bytes.data(), int64_t(bytes.size()));
    }
    LogPutUtf16(u"new\n");
    EXPECT_EQ(ReadLog(), kBom + "0:new\r\n");
}

// A line written after the library closed the log keeps the run's log.
TEST_F(LogTest, LineAfterCloseAppendsInsteadOfWipingTheFile) {
    LogPutUtf16(u"run\n");
    AdvanceMs(10);
    LogIndentIn();
    EXPECT_EQ(LogFileClose(), 0);
    AdvanceMs(5);
    EXPECT_EQ(LogPutUtf16(u"after the end\n"), 0);
    EXPECT_EQ(LogFileClose(), 0);
    EXPECT_EQ(LogFileOpen(), 0);
    EXPECT_EQ(LogPutUtf16(u"opened again\n"), 0);
    EXPECT_EQ(ReadLog(), kBom + "0:run\r\n15:after the end\r\n15:opened again\r\n");
}

TEST_F(LogTest, PrintfVariantsFormatWithTheLayersEngine) {
    EXPECT_EQ(LogPrintfUtf16(u"%s|%S|%5.2f|%-4d|%x", u"ワイド", "narrow", 3.14159, 7, 255u), 0);
    EXPECT_EQ(LogPrintfWide(u"%03d%%", 5), 0);
    // テスト in code page 932, formatted and logged as UTF-8.
    EXPECT_EQ(LogPrintfCp932("\x83\x65\x83\x58\x83\x67 %d %s", 12, "abc"), 0);
    EXPECT_EQ(LogPutCp932("\x83\x65\x83\x58\x83\x67\n"), 0);
    EXPECT_EQ(ReadLog(), kBom + "0:ワイド|narrow| 3.14|7   |ff\r\n0:005%\r\n0:テスト 12 abc\r\n0:テスト\r\n");
}

TEST_F(LogTest, PrintfLinesAreCutAtTheirLimits) {
    const std::u16string longWide(3000, u'w');
    const std::string longNarrow(3000, 'n');
    LogPrintfUtf16(u"%s", longWide.c_str());
    LogPrintfWide(u"%s", longWide.c_str());
    LogPrintfCp932("%s", longNarrow.c_str());
    const std::string expected = kBom + "0:" + std::string(1023, 'w') + "\r\n0:" + std::string(2047, 'w') +
                                 "\r\n0:" + std::string(2047, 'n') + "\r\n";
    EXPECT_EQ(ReadLog(), expected);
}

TEST_F(LogTest, LongTextsTakeTheAllocatedPaths) {
    // Past the stack buffers of the narrow conversion and of the line, with every line feed
    // doubling: the line can grow to twice the text.
    std::u16string wide;
    std::string wideWritten;
    for (int i = 0; i < 700; ++i) {
        wide += u"é\n";
        wideWritten += "é\r\n";
    }
    std::string narrow;
    for (int i = 0; i < 400; ++i) narrow += "字\n";
    std::string narrowWritten;
    for (int i = 0; i < 400; ++i) narrowWritten += "字\r\n";
    ASSERT_EQ(LogFileOpen(), 0);
    for (int i = 0; i < 30; ++i) LogIndentIn();
    EXPECT_EQ(LogPutUtf16(wide.c_str()), 0);
    EXPECT_EQ(LogPut(narrow.c_str()), 0);
    const std::string tabs(30, '\t');
    EXPECT_EQ(ReadLog(), kBom + "0:" + tabs + wideWritten + "0:" + tabs + narrowWritten);
}

TEST_F(LogTest, PathIsTheFirstDirectoryAndTheFileName) {
    char16_t path[kLogDirectoryBytes / 2];
    LogPutUtf16(u"x\n");
    LogFilePathBuild(path, int(sizeof path));
    std::u16string built(path);
    ASSERT_GT(built.size(), 8u);
    EXPECT_EQ(built.substr(built.size() - 8), u"\\Log.txt");
    // The directory is taken once: the log stays where it began.
    const std::string elsewhere = folder_.Root() + "/elsewhere";
    ASSERT_TRUE(Platform::Files().CreateDirectory(elsewhere));
    ASSERT_TRUE(Platform::Files().SetCurrentDirectory(elsewhere));
    LogPutUtf16(u"y\n");
    LogFilePathBuild(path, int(sizeof path));
    EXPECT_EQ(std::u16string(path), built);
    EXPECT_EQ(ReadLog(), kBom + "0:x\r\n0:y\r\n");
    Platform::FileInfo info;
    EXPECT_FALSE(Platform::Files().Stat(elsewhere + "/Log.txt", info));
    // A buffer too small for the whole path gets no path rather than a cut one.
    char16_t small[8] = {u'?'};
    LogFilePathBuild(small, int(sizeof small));
    EXPECT_EQ(small[0], 0);
}

// Keeps what the log hands to an attached debugger.
class DebuggerRecorder final : public Platform::SystemInfoService {
public:
    bool OsVersion(Platform::OsVersionRaw&) override { return false; }
    int LogicalProcessorCount() override { return 1; }
    int DisplayDpi() override { return 96; }
    void DebuggerOutput(const char16_t* text) override { lines.emplace_back(text); }
    std::vector<std::u16string> lines;
};

TEST_F(LogTest, EveryWrittenLineAlsoGoesToTheDebugger) {
    DebuggerRecorder debugger;
    Platform::Services services = platform_.Services();
    services.systemInfo = &debugger;
    Platform::Install(services);
    LogPutUtf16(u"start\n");
    AdvanceMs(12);
    LogIndentIn();
    LogPutUtf16(u"a\nb");
    LogPutUtf16(u" c\n");
    LogEnable(0);
    LogPutUtf16(u"off\n");
    LogEnable(1);
    Platform::Install(platform_.Services());
    const std::vector<std::u16string> expected = {u"0:start\r\n", u"12:\ta\r\nb", u" c\r\n"};
    EXPECT_EQ(debugger.lines, expected);
    EXPECT_EQ(ReadLog(), kBom + "0:start\r\n12:\ta\r\nb c\r\n");
}

TEST_F(LogTest, FileThatCannotBeWrittenIsSkipped) {
    LogPutUtf16(u"kept\n");
    // Log.txt turns into a folder: no line can be appended.
    ASSERT_TRUE(Platform::Files().RemoveFile(LogPath()));
    ASSERT_TRUE(Platform::Files().CreateDirectory(LogPath()));
    DebuggerRecorder debugger;
    Platform::Services services = platform_.Services();
    services.systemInfo = &debugger;
    Platform::Install(services);
    EXPECT_EQ(LogPutUtf16(u"lost\n"), 0);
    char16_t path[kLogDirectoryBytes / 2];
    LogFilePathBuild(path, int(sizeof path));
    // Skipped as a success, and not sent on either.
    EXPECT_EQ(LogFileAppendWin(path, u"lost\r\n"), 0);
    EXPECT_TRUE(debugger.lines.empty());
    EXPECT_EQ(LogFileCreateWin(path), -1);
    Platform::Install(platform_.Services());
}

// A line whose file path cannot be had in memory is skipped, never an exception out of the
// log call; the next line is written again.
// A line's path takes no memory of the allocator's: with containers refused past a few bytes
// (a failure being logged while memory runs short), the lines are still written.
TEST_F(LogTest, ALineWhileMemoryRunsShortIsStillWritten) {
    EXPECT_EQ(LogPutUtf16(u"kept\n"), 0);
    {
        TestSupport::ContainerGrowthLimited limited(8);
        EXPECT_EQ(LogPutUtf16(u"short of memory\n"), 0);
        char16_t path[kLogDirectoryBytes / 2];
        LogFilePathBuild(path, int(sizeof path));
        EXPECT_EQ(LogFileAppendWin(path, u"appended\r\n"), 0);
    }
    EXPECT_EQ(LogPutUtf16(u"after\n"), 0);
    EXPECT_EQ(ReadLog(), kBom + "0:kept\r\n0:short of memory\r\nappended\r\n0:after\r\n");
}

TEST_F(LogTest, FileThatCannotBeMadeFailsTheLine) {
    ASSERT_TRUE(Platform::Files().CreateDirectory(LogPath()));
    EXPECT_EQ(LogPutUtf16(u"nowhere\n"), -1);
    EXPECT_EQ(LogFileOpen(), -1);
    // Once the way is free the next line makes the file.
    ASSERT_TRUE(Platform::Files().RemoveDirectory(LogPath()));
    EXPECT_EQ(LogPutUtf16(u"here\n"), 0);
    EXPECT_EQ(ReadLog(), kBom + "0:here\r\n");
}

TEST_F(LogTest, LinesOfManyThreadsStayWhole) {
    constexpr int kThreads = 4;
    constexpr int kLines = 150;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) LogPrintfUtf16(u"t%d-%d", t, i);
        });
    for (auto& thread : threads) thread.join();
    const std::string log = ReadLog();
    ASSERT_EQ(log.compare(0, 3, kBom), 0);
    std::set<std::string> seen;
    size_t at = 3;
    while (at < log.size()) {
        const size_t end = log.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = log.substr(at, end - at);
        ASSERT_EQ(line.compare(0, 3, "0:t"), 0) << line;
        EXPECT_TRUE(seen.insert(line.substr(2)).second) << line;
        at = end + 2;
    }
    EXPECT_EQ(seen.size(), size_t(kThreads * kLines));
}

// ---- lines the rest of the core writes through the log

TEST_F(LogTest, DumpLineRoundsWithTheLayersEngine) {
    // 192 / 1024 = 0.1875 exactly: the layer's engine keeps a final half down (the C
    // library would print 0.188).
    void* p = MX_ALLOC(192);
    ASSERT_NE(p, nullptr);
    char line[512];
    HeapTagLine(HeapTagOf(p, 0), line, sizeof line);
    EXPECT_NE(std::string(line).find("  user size:       192(     0.187kb)  time:"), std::string::npos) << line;
    HeapTagPrint(p, 0);
    MX_FREE(p);
    const std::string text(line);
    ASSERT_EQ(text.back(), '\n');
    EXPECT_EQ(ReadLog(), kBom + "0:" + text.substr(0, text.size() - 1) + "\r\n");
}

TEST_F(LogTest, TotalsLineThroughTheLog) {
    MemLogTotals();
    const std::string log = ReadLog();
    const std::string head = kBom + "0:\tTotal size:" + std::to_string(MemTotalSize()) + "(";
    const std::string tail = "kb)  Alloc num:" + std::to_string(MemAllocCount());
    ASSERT_GT(log.size(), head.size() + tail.size());
    EXPECT_EQ(log.substr(0, head.size()), head) << log;
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << log;  // no line end: the dump adds it
}

TEST_F(LogTest, HandleTypeNamesConvertForMessages) {
    constexpr int kType = 28;
    struct Case {
        std::string name;
        std::u16string wide;
    };
    const Case cases[] = {
        {"File", u"File"},
        {"テスト型", u"テスト型"},
        {"\xF0\x9F\x98\x80x", u"\U0001F600x"},
        {std::string(70, 'a'), std::u16string(63, u'a')},
        {std::string(62, 'a') + "\xF0\x9F\x98\x80", std::u16string(62, u'a')},  // no half pair
    };
    for (const Case& c : cases) {
        ASSERT_EQ(HandleManageInit(kType, sizeof(HANDLE_HEADER), 1, nullptr, nullptr, nullptr, c.name.c_str()), 0);
        EXPECT_EQ(std::u16string(g_HandleManageArray[kType].typeNameWide), c.wide) << c.name;
        HandleManageTerm(kType);
    }
    ASSERT_EQ(HandleManageInit(kType, sizeof(HANDLE_HEADER), 1, nullptr, nullptr, nullptr, "テスト型"), 0);
    EXPECT_GE(HandleAdd(kType, 0, -1), 0);
    EXPECT_EQ(HandleAdd(kType, 0, -1), -1);
    HandleManageTerm(kType);
    EXPECT_EQ(ReadLog(), kBom + "0:テスト型ハンドルの数が限界数( 1 )に達していて新たなハンドルを作成できません\r\n");
}

struct FatalExit {
    int code;
};

TEST_F(LogTest, FatalErrorFormatLogsTheFormattedMessageAndEnds) {
    static int libraryEnds = 0;
    libraryEnds = 0;
    LibraryEndHookSet([] { ++libraryEnds; });
    ProcessExitHookSet([](int code) { throw FatalExit{code}; });
    try {
        FatalErrorFormat(u"メモリの確保に失敗しました( 確保しようとしたサイズ %d バイト ) %s", 4096, u"graph");
        ADD_FAILURE() << "returned";
    } catch (const FatalExit& e) {
        EXPECT_EQ(e.code, -1);
    }
    LibraryEndHookSet(nullptr);
    ProcessExitHookSet(nullptr);
    EXPECT_EQ(libraryEnds, 1);
    EXPECT_EQ(ReadLog(), kBom + "0:メモリの確保に失敗しました( 確保しようとしたサイズ 4096 バイト ) graph\r\n");
}

TEST(ScreenLog, NeverShownAndNeedsADevice) {
    ScreenLogDeviceCheckSet(nullptr);
    EXPECT_EQ(ScreenLogDeviceReady(), 0);
    EXPECT_EQ(ScreenLogInit(), -1);
    EXPECT_EQ(ScreenLogState().initialised, 0);
    ScreenLogDeviceCheckSet([] { return 1; });
    EXPECT_EQ(ScreenLogInit(), 0);
    EXPECT_EQ(ScreenLogState().initialised, 1);
    EXPECT_EQ(ScreenLogState().fontSize, 16);
    EXPECT_EQ(ScreenLogState().fontHandle, -1);
    EXPECT_EQ(ScreenLogShownGet(), 0);
    EXPECT_EQ(ScreenLogInit(), 0);
    EXPECT_EQ(ScreenLogTerm(), 0);
    EXPECT_EQ(ScreenLogState().initialised, 0);
    EXPECT_EQ(ScreenLogShownGet(), 0);
    ScreenLogDeviceCheckSet(nullptr);
}

}  // namespace
