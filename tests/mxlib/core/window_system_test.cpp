#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>

#include "mxlib/core/window_fixture.h"
#include "mxlib/file/archive_directory.h"
#include "mxlib/file/file_access.h"
#include "mxlib/graphics/screen_mode.h"
#include "mxlib/image/mt_random.h"
#include "support/largest_allocation.h"
#include "support/log_lines.h"

namespace {

using namespace MxLib;
using namespace WindowTest;
using Type = Platform::WindowEvent::Type;

class WindowSystem : public WindowFixture {
protected:
    void TearDown() override {
        WindowFixture::TearDown();
        // The timer check may have chosen the millisecond timer for a fake clock.
        PerfCounterSetup();
    }
};

// Start-up turns the screen saver and the IME off, registers touch input and raises the
// window; the end turns them back on and removes the window class.
TEST_F(WindowSystem, StartAndEndSettleTheWindowsSurroundings) {
    ASSERT_EQ(LibraryStart(), 0);
    EXPECT_EQ(window().ScreenSaverEnabled(), 0);
    EXPECT_EQ(window().ImeEnabled(), 0);
    EXPECT_EQ(window().TouchRegistered(), 1);
    EXPECT_GE(window().BringToTopCount(), 1);
    EXPECT_TRUE(window().ClassRegistered("Z123987O"));
    EXPECT_EQ(window().ClassWindows("Z123987O"), 1);
    const std::string log = ReadLog();
    EXPECT_NE(log.find("ＩＭＥを無効にしました"), std::string::npos) << log;
    EXPECT_NE(log.find("ウインドウクラスを登録します... 登録に成功しました"), std::string::npos) << log;
    EXPECT_NE(log.find("ウインドウ矩形 ( 632, 280 )-( 1288, 799 )"), std::string::npos) << log;

    ASSERT_EQ(LibraryStop(), 0);
    EXPECT_EQ(window().ScreenSaverEnabled(), 1);
    EXPECT_EQ(window().ImeEnabled(), 1);
    EXPECT_GE(window().CursorDisplayCount(), 0);
    EXPECT_FALSE(window().ClassRegistered("Z123987O"));
    EXPECT_EQ(window().ClassWindows("Z123987O"), 0);
    EXPECT_TRUE(LogHas("ウィンドウ関連の終了処理... "));
}

// A window the user closed still ends in order: the class goes, and any window of the
// class left behind is destroyed.
TEST_F(WindowSystem, EndAfterUserCloseUnregistersTheClass) {
    ASSERT_EQ(LibraryStart(), 0);
    Post(Type::Close);
    ASSERT_EQ(MessageLoopStep(), -1);
    window().AddForeignWindow("Z123987O");
    ASSERT_EQ(LibraryStop(), 0);
    EXPECT_EQ(window().ClassWindows("Z123987O"), 0);
    EXPECT_EQ(window().ScreenSaverEnabled(), 1);
    EXPECT_EQ(LogCount("ウインドウが破棄されようとしています"), 1u) << "the window ends once";
}

// A window of the same class already open (a second instance) fails start-up with its
// code, and nothing is opened.
TEST_F(WindowSystem, DoubleLaunchFailsWithItsCode) {
    window().AddForeignWindow("Z123987O");
    EXPECT_EQ(LibraryStart(), -1);
    EXPECT_EQ(LastErrorCode(), 0x1010002);
    EXPECT_EQ(window().OpenCount(), 0);
    EXPECT_EQ(MessageLoopStep(), -1);
    // The instance already running keeps the screen saver off and turns it on at its end.
    EXPECT_EQ(window().ScreenSaverEnabled(), 0);
    const std::string log = ReadLog();
    EXPECT_NE(log.find("二重起動されています、ソフトを終了します"), std::string::npos) << log;
    EXPECT_NE(log.find("DArorizの初期化処理失敗"), std::string::npos) << log;
}

// A class the system refuses to register is no success: start-up goes on to the window, whose
// creation fails with its code, and nothing is opened.
TEST_F(WindowSystem, AClassTheSystemRefusesFailsTheWindowsCreation) {
    window().RefuseClassRegistration(true);
    EXPECT_EQ(LibraryStart(), -1);
    window().RefuseClassRegistration(false);
    EXPECT_EQ(LastErrorCode(), 0x1010003);
    EXPECT_EQ(window().OpenCount(), 0);
    // No window and no end of the window part: the screen saver start-up turned off is on again.
    EXPECT_EQ(window().ScreenSaverEnabled(), 1);
    EXPECT_FALSE(window().ClassRegistered("Z123987O"));
    const std::string log = ReadLog();
    EXPECT_EQ(log.find("登録に成功しました"), std::string::npos) << log;
    const size_t asked = log.find("ウインドウクラスを登録します... ");
    const size_t failed = log.find("ウインドウの作成に失敗しました");
    ASSERT_NE(asked, std::string::npos) << log;
    EXPECT_NE(failed, std::string::npos) << log;
    EXPECT_LT(asked, failed) << log;
    EXPECT_NE(log.find("DArorizの初期化処理失敗"), std::string::npos) << log;
}

// A window state that cannot be had (it is some tens of kilobytes) fails the start as a window
// that cannot be made does, rather than ending the program. Only the Windows test programs can
// refuse a block of operator new.
// A title whose text for the window cannot be had fails with -1, as its conversion buffer's
// allocation does, and leaves the title that was shown; a short title still goes through.
TEST_F(WindowSystem, TitleWithoutMemoryFailsAndKeepsTheShownTitle) {
    if (!TestSupport::AllocationsRefusedAbove::Refuses()) GTEST_SKIP() << "operator new cannot be refused here";
    ASSERT_EQ(LibraryStart(), 0);
    ASSERT_EQ(WindowTitleSet("Before"), 0);
    const std::string longTitle(200, 'x');
    int result = 0;
    bool threw = false;
    {
        TestSupport::AllocationsRefusedAbove refused(64);
        try {
            result = WindowTitleSet(longTitle.c_str());
        } catch (...) {
            threw = true;
        }
    }
    EXPECT_FALSE(threw);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(window().Title(), "Before");
    ASSERT_EQ(WindowTitleSet("After"), 0);
    EXPECT_EQ(window().Title(), "After");
}

#ifdef _WIN32
TEST_F(WindowSystem, StartWithoutMemoryForTheWindowStateFails) {
    ASSERT_TRUE(TestSupport::AllocationsRefusedAbove::Refuses());
    int started = 0;
    bool threw = false;
    {
        TestSupport::AllocationsRefusedAbove refused(sizeof(WINDOW_STATE) - 1);
        try {
            started = LibraryStart();
        } catch (...) {
            threw = true;
        }
    }
    EXPECT_FALSE(threw);
    EXPECT_EQ(started, -1);
    EXPECT_EQ(window().OpenCount(), 0);
    EXPECT_TRUE(LogHas("DArorizの初期化処理失敗"));
}
#endif

// A 24-bit desktop refuses start-up when the window would show on it, as does a request
// for 24 bits; the failure is logged with its code and no window is made.
TEST_F(WindowSystem, TwentyFourBitDesktopRefusesStart) {
    struct Case {
        int desktopBits;
        int windowMode;
        int requestedBits;
        bool refused;
    };
    static int s_requestedBits = 0;
    const Case cases[] = {{24, 1, 32, true}, {32, 1, 24, true}, {24, 0, 32, false}, {32, 1, 32, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.desktopBits << " bits, window mode " << c.windowMode << ", "
                                        << c.requestedBits << " asked");
        Platform::DesktopInfo desktop = window().Desktop();
        desktop.bitsPerPixel = c.desktopBits;
        window().SetDesktop(desktop);
        s_requestedBits = c.requestedBits;
        WindowPartHooksGet().ScreenColorBitsGet = [] { return s_requestedBits; };
        // Window mode 0 with a full-screen resolution mode is exclusive full screen.
        WindowPartHooksGet().FullScreenModeGet = [] { return 1; };
        ChangeWindowMode(c.windowMode);
        const int opensBefore = window().OpenCount();
        EXPECT_EQ(LibraryStart(), c.refused ? -1 : 0);
        EXPECT_EQ(window().OpenCount() - opensBefore, c.refused ? 0 : 1);
        EXPECT_EQ(LogHas("DArorizは２４ビットカラーモードに対応していません"), c.refused);
        if (c.refused) {
            EXPECT_EQ(LastErrorCode(), 0x1010001);
            EXPECT_TRUE(LastErrorText() == std::u16string(u"DArorizの初期化処理失敗"));
            EXPECT_EQ(TestSupport::LogLines(ReadLog()).back(), "DArorizの初期化処理失敗<no line end>");
            EXPECT_FALSE(LogHas("ウインドウ")) << ReadLog();
        }
        LibraryStop();
        LastErrorSet(0, u"");
        TestSupport::LayerFolder::ResetLayerState();
        Platform::Files().RemoveFile(folder_.LogPath());
    }
}

// Two monitors side by side; the window's own desktop (the headless one) is monitor 0, with
// a 40-pixel task bar, and the game chooses monitor 1 (task bar 40 pixels too) before
// start-up, as a player whose mouse is on the second monitor gets.
void ChooseTheSecondMonitor(Platform::HeadlessDisplay& display) {
    Platform::DisplayDesc first, second;
    first.primary = true;
    first.right = first.width = first.desktopWidth = 1920;
    first.bottom = first.height = first.desktopHeight = 1080;
    first.workRight = 1920, first.workBottom = 1040;
    second.left = 1920, second.right = 1920 + 2560;
    second.width = second.desktopWidth = 2560;
    second.bottom = second.height = second.desktopHeight = 1440;
    second.workLeft = 1920, second.workRight = 1920 + 2560, second.workBottom = 1400;
    first.bits = second.bits = 32;
    first.refreshRate = second.refreshRate = 60;
    first.name = "DISPLAY1", second.name = "DISPLAY2";
    display.SetDisplays({first, second});
    ASSERT_EQ(DisplaySelect(1), 0);
}

TEST_F(WindowSystem, StartOpensOnTheChosenDisplay) {
    ChooseTheSecondMonitor(platform_.display);
    ASSERT_EQ(LibraryStart(), 0);
    const Platform::WindowRects r = window().Rects();
    const int width = r.windowRight - r.windowLeft, height = r.windowBottom - r.windowTop;
    ASSERT_GT(width, 640);
    EXPECT_EQ(r.windowLeft, 1920 + (2560 - width) / 2) << "centred in the chosen monitor's work area";
    EXPECT_EQ(r.windowTop, (1400 - height) / 2);
    EXPECT_EQ(state().clientRect.left, r.clientLeft);
    EXPECT_EQ(state().clientRect.top, r.clientTop);
    // The window is made on that monitor, centred on its whole desktop, before its style settles.
    char created[96];
    std::snprintf(created, sizeof created, "ウインドウ矩形 ( %d, %d )-( %d, %d )", 1920 + (2560 - width) / 2,
                  (1440 - height) / 2, 1920 + (2560 - width) / 2 + width, (1440 - height) / 2 + height);
    EXPECT_TRUE(LogHas(created)) << ReadLog();
}

// Dragging the right edge past the window's own monitor: the chosen monitor bounds the
// client width, not the monitor the system measured.
TEST_F(WindowSystem, SizingReachesTheChosenDisplaysWidth) {
    ChooseTheSecondMonitor(platform_.display);
    ASSERT_EQ(WindowResizableSet(1, 1), 0);
    ASSERT_EQ(LibraryStart(), 0);
    const Platform::WindowDesc& desc = window().LastDesc();
    ASSERT_NE(desc.sizing, nullptr);
    Platform::SizingRequest request;
    request.left = 1920;
    request.right = 1920 + 2400 + 8;
    request.bottom = 300;
    request.edge = 2;  // the right edge
    request.frameWidth = 8;
    request.frameHeight = 30;
    request.desktopWidth = 1920;  // the system's figure for monitor 0
    request.desktopHeight = 1080;
    desc.sizing(request, desc.sizingUser);
    EXPECT_EQ(request.right - request.left, 2400 + 8);
    EXPECT_EQ(request.bottom - request.top, 1800 + 30);
    double x = 0, y = 0;
    EXPECT_DOUBLE_EQ(WindowScaleGet(&x, &y), 2400.0 / 640);
}

TEST_F(WindowSystem, DesktopCoveringWindowCoversTheChosenDisplay) {
    ChooseTheSecondMonitor(platform_.display);
    ChangeWindowMode(0);
    ASSERT_EQ(FullScreenResolutionModeSet(0), 0);
    ASSERT_EQ(LibraryStart(), 0);
    ASSERT_EQ(WindowIsDesktopCovering(), 1);
    const Platform::WindowRects r = window().Rects();
    const int expected[4] = {1920, 0, 1920 + 2560, 1440};
    const int client[4] = {r.clientLeft, r.clientTop, r.clientRight, r.clientBottom};
    const int stored[4] = {state().clientRect.left, state().clientRect.top, state().clientRect.right,
                           state().clientRect.bottom};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(client[i], expected[i]) << "side " << i;
        EXPECT_EQ(stored[i], expected[i]) << "side " << i;
    }
    // A size event lays the window over the same monitor again.
    ASSERT_EQ(WindowSizeApply(), 0);
    const Platform::WindowRects again = window().Rects();
    EXPECT_EQ(again.clientLeft, 1920);
    EXPECT_EQ(again.clientRight - again.clientLeft, 2560);
    EXPECT_EQ(again.clientBottom - again.clientTop, 1440);
}

// The system functions loaded by name are given back as the library's very last step.
class CountingSystemInfo final : public Platform::SystemInfoService {
public:
    bool OsVersion(Platform::OsVersionRaw&) override { return false; }
    int LogicalProcessorCount() override { return 2; }
    int DisplayDpi() override { return 96; }
    void ReleaseSystemFunctions() override { ++released; }
    int released = 0;
};

TEST_F(WindowSystem, EndReleasesTheSystemFunctions) {
    static CountingSystemInfo info;
    Platform::Services services = platform_.Services();
    services.systemInfo = &info;
    Platform::Install(services);
    ASSERT_EQ(LibraryStart(), 0);
    EXPECT_EQ(info.released, 0);
    ASSERT_EQ(LibraryStop(), 0);
    EXPECT_EQ(info.released, 1);
    Platform::Install(platform_.Services());
}

// The archive directory layer runs from start-up to the end of the library.
TEST_F(WindowSystem, StartsAndEndsTheArchiveLayer) {
    ASSERT_EQ(LibraryStart(), 0);
    EXPECT_EQ(ArchiveDirInit(), -1) << "already started";
    ASSERT_EQ(LibraryStop(), 0);
    EXPECT_EQ(ArchiveDirInit(), 0) << "ended with the library";
    ArchiveDirTerm();
}

// The IME stays on at start-up when the text-input part wants it.
TEST_F(WindowSystem, ImeFollowsTheTextInputPart) {
    WindowPartHooksGet().ImeWanted = [] { return 1; };
    ASSERT_EQ(LibraryStart(), 0);
    EXPECT_EQ(window().ImeEnabled(), 1);
}

// The memory line gives the machine's figures in megabytes.
TEST_F(WindowSystem, LogsThePhysicalMemory) {
    ASSERT_EQ(LibraryStart(), 0);
    uint64_t total = 0, available = 0;
    if (!Platform::SystemInfo().PhysicalMemory(total, available)) GTEST_SKIP() << "no memory figures here";
    EXPECT_GT(state().totalPhysicalMemory, 0u);
    EXPECT_LE(state().availablePhysicalMemory, state().totalPhysicalMemory);
    char expected[64];
    std::snprintf(expected, sizeof expected, "メモリ総量:%.2fMB", double(state().totalPhysicalMemory) / 1048576.0);
    EXPECT_TRUE(LogHas(expected)) << ReadLog();
    EXPECT_TRUE(LogHas("MB  空きメモリ領域:")) << ReadLog();
}

// The timer check counts how often each clock moves and keeps the finer one.
TEST_F(WindowSystem, TimerCheckKeepsTheFinerClock) {
    // Every counter read moves 100 us: the counter changes 60 times while the millisecond
    // tick changes 6 times.
    platform_.clock.SetStepPerReadUs(100);
    ASSERT_EQ(LibraryStart(), 0);
    std::string log = ReadLog();
    EXPECT_NE(log.find("タイマーの精度を検査します"), std::string::npos) << log;
    EXPECT_NE(log.find("精度結果 更新回数 マルチメディアタイマー：6  パフォーマンスカウンター：60"), std::string::npos)
        << log;
    EXPECT_NE(log.find("パフォーマンスカウンターを使用します タイマー精度 : 1000.000000 KHz"), std::string::npos)
        << log;
    EXPECT_EQ(PerfCounterUsed(), 1);
}

// A clock whose tick moves on every read and whose counter on every second read, with a
// timer period of 2 ms that counts how often it is held.
class CoarseCounterClock final : public Platform::ClockService {
public:
    uint64_t Counter() override { return reads_++ / 2; }
    uint64_t CounterFrequency() override { return 1000000; }
    uint32_t TickMs() override { return ticks_++; }
    void SleepMs(uint32_t) override {}
    uint32_t TimerPeriodBegin() override {
        ++periodsHeld;
        return 2;
    }
    void TimerPeriodEnd() override { --periodsHeld; }
    int periodsHeld = 0;

private:
    uint64_t reads_ = 0;
    uint32_t ticks_ = 0;
};

TEST_F(WindowSystem, TimerCheckPrefersAFinerMillisecondTimer) {
    static CoarseCounterClock clock;
    Platform::Services services = platform_.Services();
    services.clock = &clock;
    Platform::Install(services);
    ASSERT_EQ(LibraryStart(), 0);
    const std::string log = ReadLog();
    EXPECT_NE(log.find("精度結果 更新回数 マルチメディアタイマー：60  パフォーマンスカウンター：30"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Multi Media Timer を使用します Timer 精度 : 2.00 ms"), std::string::npos) << log;
    EXPECT_EQ(PerfCounterUsed(), 0);
    EXPECT_EQ(clock.periodsHeld, 1) << "the period is asked for once per start";
    LibraryStop();
    EXPECT_EQ(clock.periodsHeld, 0) << "the window's end gives the period back";
    Platform::Install(platform_.Services());
}

// A second instance fails before its window: COM, the timer period and file access stay
// as the start left them until the process ends, and no end of COM is logged.
TEST_F(WindowSystem, DoubleLaunchLeavesWhatItTookToTheProcessEnd) {
    CoarseCounterClock clock;
    Platform::Services services = platform_.Services();
    services.clock = &clock;
    Platform::Install(services);
    window().AddForeignWindow("Z123987O");
    EXPECT_EQ(LibraryStart(), -1);
    EXPECT_EQ(clock.periodsHeld, 1);
    EXPECT_EQ(state().comInitialised, 1);
    EXPECT_EQ(FileAccessInit(), -1) << "file access is still started";
    EXPECT_EQ(LogCount("ＣＯＭを終了"), 0u) << ReadLog();
    EXPECT_EQ(TestSupport::LogLines(ReadLog()).back(), "DArorizの初期化処理失敗<no line end>") << ReadLog();
    Platform::Install(platform_.Services());
}

// A clock that never moves ends the check instead of spinning for ever.
TEST_F(WindowSystem, TimerCheckEndsOnAStoppedClock) {
    ASSERT_EQ(LibraryStart(), 0);
    EXPECT_TRUE(LogHas("精度結果 更新回数 マルチメディアタイマー：0  パフォーマンスカウンター：0")) << ReadLog();
}

// Start-up seeds the layer's random generator (MT19937) with the millisecond clock.
TEST_F(WindowSystem, StartSeedsTheRandomGeneratorWithTheClock) {
    constexpr uint32_t kNowMs = 86400123;
    MtRandomSeed(0);
    platform_.clock.SetUs(uint64_t(kNowMs) * 1000);
    ASSERT_EQ(LibraryStart(), 0);
    // The standard generator writes its 624 state words first; just after seeding, the seeded ones.
    std::stringstream standard;
    standard << std::mt19937(kNowMs);
    for (int i = 0; i < kMtStateWords; ++i) {
        uint32_t word = 0;
        standard >> word;
        ASSERT_EQ(MtRandomStateGet()[i], word) << i;
    }
}

}  // namespace
