/*
 * Drives the screen-mode code through GraphicsPlatformFixture, whose fake display records mode
 * requests, presents and display-list builds, and can be scripted to refuse changes, enumerations
 * or memory. The tests cover what ScreenModeSet only records before the library starts, and the
 * log lines a change writes and their indentation. They check what a change keeps or makes again:
 * soft images, the software screen, the window's size and the draw targets. Further tests cover
 * the fall-back chain when display-mode changes fail, building the display list and its failures,
 * the full-screen mode choice and fit rectangle, and mapping between window and screen positions.
 * Looping tests either call SetUp and TearDown by hand per case or call ClearGraphics between
 * cases.
 */
#include "mxlib/graphics/screen_mode.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "graphics_platform_fixture.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "mxlib/graphics/soft_image.h"
#include "support/container_growth_limited.h"

namespace GraphicsPlatformTest {
namespace {

using MxLib::DISPLAY_MODE;

using ScreenModeTest = GraphicsPlatformFixture;

// Before the library starts, ScreenModeSet only stores the request. A depth of 0 stores 16 bits. A
// depth of 24, or a width or height that is zero or negative, returns -1 and leaves the values
// ClearGraphics set, 640 x 480 at 16 bits.
TEST_F(ScreenModeTest, BeforeStartOnlyRecords) {
    struct {
        int w, h, bits, rate, result, wantW, wantH, wantBits;
    } const cases[] = {
        {800, 600, 0, 0, 0, 800, 600, 16}, {800, 600, 32, 75, 0, 800, 600, 32}, {800, 600, 24, 0, -1, 640, 480, 16},
        {0, 600, 16, 0, -1, 640, 480, 16}, {800, -1, 16, 0, -1, 640, 480, 16},  {320, 240, 8, 0, 0, 320, 240, 8},
    };
    for (const auto& c : cases) {
        ClearGraphics();
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "x" + std::to_string(c.bits));
        EXPECT_EQ(MxLib::ScreenModeSet(c.w, c.h, c.bits, c.rate), c.result);
        int w = 0, h = 0;
        MxLib::MainScreenSizeGet(&w, &h);
        EXPECT_EQ(w, c.wantW);
        EXPECT_EQ(h, c.wantH);
        EXPECT_EQ(MxLib::ScreenColorBitsGet(), c.wantBits);
        if (c.result == 0) {
            // The soft renderer's default colour type follows the stored depth: 1 for 32 bits, 0
            // otherwise. It is checked only for accepted calls.
            EXPECT_EQ(MxLib::MemImgState.defaultColorType, c.wantBits == 32 ? 1 : 0);
        }
    }
    // No display-mode request reaches the fake display for any of the calls.
    EXPECT_TRUE(display().ModeRequests().empty());
}

// With 320x240 emulation on, any requested size stores 320 x 240 and the full-screen scaling mode
// becomes 1. The switch itself is accepted only before StartLibrary.
TEST_F(ScreenModeTest, EmulationAsksFor320x240WithNearestScaling) {
    ASSERT_EQ(MxLib::Emulation320x240Set(1), 0);
    EXPECT_EQ(MxLib::ScreenModeSet(1024, 768, 32, 0), 0);
    int w = 0, h = 0;
    MxLib::MainScreenSizeGet(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(screen().fullScreenScalingMode, 1);
    StartLibrary();
    EXPECT_EQ(MxLib::Emulation320x240Set(0), -1) << "refused once the library runs";
}

TEST_F(ScreenModeTest, UnchangedChangeLogsNothing) {
    StartLibrary();
    ASSERT_EQ(MxLib::GraphicsInit(), 0);
    // The fourth argument of ScreenModeChange forces the change even when every other argument is
    // -1 and keeps the current setting. With it at 0 nothing differs, and the opening log line is
    // not written.
    EXPECT_EQ(MxLib::ScreenModeChange(-1, -1, -1, 0, -1, 0), 0);
    EXPECT_FALSE(LogHas("画面モード変更処理を開始します"));
    EXPECT_EQ(MxLib::ScreenModeChange(-1, -1, -1, 1, -1, 0), 0);
    EXPECT_TRUE(LogHas("画面モード変更処理を開始します"));
}

// The log's last line without its time stamp.
std::string LastLogLine(const std::string& log) {
    // Searching from size - 2 skips the line break that ends the log, so end lands on the break
    // before the last line. For a log ending in 0:\tnext\r\n, the text after the first colon,
    // \tnext\r\n, is returned. A log shorter than two characters is searched from 0, and a log
    // with no break is taken whole.
    const size_t end = log.rfind('\n', log.size() >= 2 ? log.size() - 2 : 0);
    const std::string line = log.substr(end == std::string::npos ? 0 : end + 1);
    const size_t colon = line.find(':');
    return colon == std::string::npos ? line : line.substr(colon + 1);
}

// A change that does not finish (the library not started, every fall-back failed) leaves the
// log indented as the change's opening line set it.
TEST_F(ScreenModeTest, AnUnfinishedChangeKeepsItsIndent) {
    // Before StartLibrary the change returns 0 without finishing, so the next log line still
    // carries the tab its opening line added.
    ASSERT_EQ(MxLib::ScreenModeChange(800, 600, 32, 0, 0, 0), 0);
    MxLib::LogPutUtf16(u"next\n");
    EXPECT_EQ(LastLogLine(ReadLog()), "\tnext\r\n") << "before the library starts";
    // The second half needs a fresh fixture, so TearDown and SetUp are called by hand.
    TearDown();

    SetUp();
    display().SetDisplays({DisplayWith(1920, 1080, {{640, 480, 32, 60}, {800, 600, 32, 60}})});
    ASSERT_EQ(MxLib::ScreenModeSet(640, 480, 32, 60), 0);
    MxLib::FullScreenResolutionModeSet(2);
    StartLibrary();
    ASSERT_EQ(MxLib::GraphicsInit(), 0);
    // Setting windowMode directly puts the running library in full screen, so the change goes
    // through display-mode changes that the script below can refuse.
    MxLib::WindowStateGet().windowMode = 0;
    // Eight refusals exhaust every fall-back, the same count FailedChangesFallBackTo640x480 uses
    // for its last case.
    display().ScriptModeChanges(std::deque<bool>(8, false));
    ASSERT_EQ(MxLib::ScreenModeChange(800, 600, 32, 0, 60, 0), -1);
    MxLib::LogPutUtf16(u"next\n");
    EXPECT_EQ(LastLogLine(ReadLog()), "\tnext\r\n") << "every fall-back failed";
}

// Soft images hold the runtime's screen snapshots, which it turns into graphs again after the
// graphs were lost to a screen-mode change: the change keeps them and their pixels.
TEST_F(ScreenModeTest, AChangeKeepsTheSoftImages) {
    ASSERT_EQ(MxLib::ScreenModeSet(640, 480, 32, 0), 0);
    StartLibrary();
    ASSERT_EQ(MxLib::GraphicsInit(), 0);
    // The box colour 40, 50, 60 is read back below as 0x28323C; pixel (3, 3) lies inside the 8 x 8
    // box.
    ASSERT_EQ(MxLib::FillBoxDraw(0, 0, 8, 8, MxLib::ScreenColorFromRgb(40, 50, 60)), 0);
    const MxLib::HANDLE_ID h = MxLib::SoftImageCreate(8, 8);
    ASSERT_NE(h, -1);
    ASSERT_EQ(MxLib::SoftImageDrawScreenGet(0, 0, 8, 8, h), 0);
    struct {
        int w, h, forceA;
    } const changes[] = {{-1, -1, 1}, {800, 600, 0}};
    // First a forced restart at the same size, then a change to 800 x 600. After each, the soft
    // image must still exist, keep its pixel and still turn into a graph.
    for (const auto& c : changes) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        ASSERT_EQ(MxLib::ScreenModeChange(c.w, c.h, -1, c.forceA, -1, 0), 0);
        ASSERT_TRUE(LogHas("画面モード変更処理は正常に終了しました"));
        ASSERT_NE(MxLib::SoftImageGet(h), nullptr);
        EXPECT_EQ(MxLib::BaseImagePixelRgbGet(MxLib::SoftImageGet(h), 3, 3) & 0xFFFFFFu, 0x28323Cu);
        const MxLib::HANDLE_ID g = MxLib::GraphCreateFromSoftImage(h);
        EXPECT_NE(g, -1);
        MxLib::GraphDelete(g);
    }
    EXPECT_EQ(MxLib::SoftImageDelete(h), 0);
}

// A change while the software renderer runs makes a new black screen at the new size:
// the next present shows black at 800 x 600, not the old 640 x 480 picture.
TEST_F(ScreenModeTest, SoftwareChangeRecreatesTheScreenAndNeverPresentsTheOldImage) {
    ASSERT_EQ(MxLib::ScreenModeSet(640, 480, 32, 0), 0);
    StartLibrary();
    ASSERT_EQ(MxLib::GraphicsInit(), 0);
    EXPECT_EQ(display().PresentCount(), 7u)
        << "the graphics start presents six cleared frames, the library's change from the front screen one";
    // A known colour on the old screen would show if the old picture were presented after the
    // change.
    MxLib::MemImgClear(&screen().mainScreen, nullptr, 0x00FF8040u);
    ASSERT_EQ(MxLib::Gfx_FramePresent(), 0);
    ASSERT_FALSE(display().Presents().empty());
    EXPECT_EQ(display().Presents().back().pixels.at(0), 0x00FF8040u);

    // Once the library runs, ScreenModeSet changes the mode at once and makes the main screen
    // again at 800 x 600; every presented pixel must be 0.
    EXPECT_EQ(MxLib::ScreenModeSet(800, 600, 32, 0), 0);
    ASSERT_TRUE(MxLib::MemImgIsValid(&screen().mainScreen));
    EXPECT_EQ(screen().mainScreen.width, 800);
    EXPECT_EQ(screen().mainScreen.height, 600);
    ASSERT_EQ(MxLib::Gfx_FramePresent(), 0);
    const Platform::CapturedPresent& shot = display().Presents().back();
    EXPECT_EQ(shot.request.srcWidth, 800);
    EXPECT_EQ(shot.request.srcHeight, 600);
    ASSERT_EQ(shot.pixels.size(), 800u * 600u);
    for (uint32_t p : shot.pixels) ASSERT_EQ(p, 0u);

    // A restore that records a larger size without a new screen would read past the old
    // one; the restore makes the new screen too.
    ASSERT_EQ(MxLib::Gfx_GraphSystemRestore(1, 1024, 768, 16, 0), 0);
    // The restore's 16 bits give colour type 0, just as 16 bits gave the default colour type 0 in
    // BeforeStartOnlyRecords.
    EXPECT_EQ(screen().mainScreen.width, 1024);
    EXPECT_EQ(screen().mainScreen.store->colorType, 0);
}

// A new screen size changes a window by as much as the screen grew or shrank, frame and all,
// so the drawing stays unscaled; the window made at the start takes the size recorded before
// it. The desktop-covering window keeps the desktop, exclusive full screen its own rectangle.
TEST_F(ScreenModeTest, AWindowFollowsTheChangeOfTheScreenSize) {
    enum class Screen { Window, DesktopCovering, Exclusive };
    struct Size {
        int width, height;
    };
    // A want of {0, 0} skips the client-size check; the window rectangle's size must then stay as
    // it was. Scale 1.5 on 800 x 600 gives 1200 x 900. The desktop-covering window takes the full
    // 1920 x 1080 desktop, not the 1040-high work area.
    struct {
        const char* name;
        Screen screen;
        double scale;
        Size start, change;
        Size want;  // the client size after the change; {0, 0}: as before it
    } const cases[] = {
        {"grows with the screen", Screen::Window, 1, {640, 480}, {800, 600}, {800, 600}},
        {"shrinks with the screen", Screen::Window, 1, {800, 600}, {320, 240}, {320, 240}},
        {"grows on one side, shrinks on the other", Screen::Window, 1, {320, 240}, {480, 200}, {480, 200}},
        {"a restart at the same size", Screen::Window, 1, {320, 240}, {-1, -1}, {320, 240}},
        {"the game's own scale", Screen::Window, 1.5, {640, 480}, {800, 600}, {1200, 900}},
        {"the desktop-covering window", Screen::DesktopCovering, 1, {640, 480}, {800, 600}, {1920, 1080}},
        {"exclusive full screen", Screen::Exclusive, 1, {640, 480}, {800, 600}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from its own SetUp with a 1920 x 1080 desktop and one display offering
        // every size the cases use, and ends with TearDown.
        SetUp();
        Platform::DesktopInfo desktop;
        desktop.width = 1920, desktop.height = 1080;
        desktop.workRight = 1920, desktop.workBottom = 1040;
        platform_.window.SetDesktop(desktop);
        display().SetDisplays({DisplayWith(
            1920, 1080, {{320, 240, 32, 60}, {480, 200, 32, 60}, {640, 480, 32, 60}, {800, 600, 32, 60}})});
        ASSERT_EQ(MxLib::ScreenModeSet(c.start.width, c.start.height, 32, 0), 0);
        if (c.scale != 1) MxLib::WindowScaleSet(c.scale, c.scale);
        if (c.screen != Screen::Window) {
            // Full screen is chosen before the start: resolution mode 2 for exclusive full screen,
            // 0 for the desktop-covering window.
            MxLib::ChangeWindowMode(0);
            MxLib::FullScreenResolutionModeSet(c.screen == Screen::Exclusive ? 2 : 0);
        }
        StartLibrary();
        int width = 0, height = 0;
        platform_.window.GetClientSize(width, height);
        if (c.screen == Screen::Window) {
            // The start's client size is the recorded size times the scale, truncated by the int
            // conversion.
            EXPECT_EQ(width, int(c.start.width * c.scale)) << "at the start";
            EXPECT_EQ(height, int(c.start.height * c.scale)) << "at the start";
        }
        const Platform::WindowRects before = platform_.window.Rects();
        // A negative width stands for the restart at the same size, forced through
        // ScreenModeChange; otherwise ScreenModeSet asks for the new size.
        if (c.change.width < 0)
            ASSERT_EQ(MxLib::ScreenModeChange(-1, -1, -1, 1, -1, 0), 0);
        else
            ASSERT_EQ(MxLib::ScreenModeSet(c.change.width, c.change.height, 32, 0), 0);
        ASSERT_TRUE(LogHas("画面モード変更処理は正常に終了しました"));
        const Platform::WindowRects after = platform_.window.Rects();
        platform_.window.GetClientSize(width, height);
        if (c.want.width == 0) {
            EXPECT_EQ(after.windowRight - after.windowLeft, before.windowRight - before.windowLeft);
            EXPECT_EQ(after.windowBottom - after.windowTop, before.windowBottom - before.windowTop);
        } else {
            EXPECT_EQ(width, c.want.width);
            EXPECT_EQ(height, c.want.height);
        }
        // The frame stays what it was: the window changed by the client's change.
        EXPECT_EQ((after.windowRight - after.windowLeft) - width,
                  (before.windowRight - before.windowLeft) - (before.clientRight - before.clientLeft));
        TearDown();
    }
}

// Exclusive full screen, with display-mode changes failing as scripted: each start tries
// the mode, then without its refresh rate; the fall-backs follow in order.
TEST_F(ScreenModeTest, FailedChangesFallBackTo640x480) {
    struct {
        const char* name;
        // The number of display-mode requests the fake display turns down. Each try costs two
        // requests, the mode with its rate and then without it. So 2 refusals fall back to the old
        // 640 x 480 x 32 mode (-1), 4 to 640 x 480 at 16 bits (-2), and 6 to 640 x 480 at 32 bits.
        // With 8, the graphics end up not initialised and the failure line is logged.
        int refusals;
        int result;
        int wantW, wantH, wantBits, wantStarted;
    } const cases[] = {
        {"the change succeeds", 0, 0, 800, 600, 32, 1},    {"back to the old mode", 2, -1, 640, 480, 32, 1},
        {"640x480 at 16 bits", 4, -2, 640, 480, 16, 1},    {"640x480 at 32 bits", 6, -2, 640, 480, 32, 1},
        {"every fall-back fails", 8, -2, 640, 480, 32, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        display().SetDisplays({DisplayWith(
            1920, 1080,
            {{640, 480, 32, 60}, {800, 600, 32, 60}, {640, 480, 16, 60}, {1280, 960, 32, 60}, {1600, 1200, 32, 60}})});
        ASSERT_EQ(MxLib::ScreenModeSet(640, 480, 32, 60), 0);
        MxLib::FullScreenResolutionModeSet(2);
        StartLibrary();
        ASSERT_EQ(MxLib::GraphicsInit(), 0);
        MxLib::WindowStateGet().windowMode = 0;
        display().ScriptModeChanges(std::deque<bool>(size_t(c.refusals), false));
        // Only the requests this ScreenModeSet makes are looked at, counted from here.
        const size_t first = display().ModeRequests().size();
        EXPECT_EQ(MxLib::ScreenModeSet(800, 600, 32, 60), c.result);
        int w = 0, h = 0;
        MxLib::MainScreenSizeGet(&w, &h);
        EXPECT_EQ(w, c.wantW);
        EXPECT_EQ(h, c.wantH);
        EXPECT_EQ(MxLib::ScreenColorBitsGet(), c.wantBits);
        EXPECT_EQ(screen().initialised, c.wantStarted);
        EXPECT_EQ(LogHas("予期せぬ画面モード変更不能現象が起きました2"), c.wantStarted == 0);
        const std::vector<Platform::DisplayModeRequest> requests(display().ModeRequests().begin() + ptrdiff_t(first),
                                                                 display().ModeRequests().end());
        ASSERT_GE(requests.size(), 1u);
        EXPECT_EQ(requests[0].width, 800);
        EXPECT_EQ(requests[0].refreshRate, 60);
        EXPECT_TRUE(requests[0].fullScreen);
        if (c.refusals > 0) {
            ASSERT_GE(requests.size(), 2u);
            EXPECT_EQ(requests[1].refreshRate, 0) << "retried without the refresh rate";
            // The retry is also made without the full-screen flag.
            EXPECT_FALSE(requests[1].fullScreen);
        }
        TearDown();
    }
}

TEST_F(ScreenModeTest, DisplayModeChangeRefusesOddDepthsAndRetries) {
    display().SetDisplays({DisplayWith(1920, 1080, {{640, 480, 24, 60}, {640, 480, 32, 60}})});
    ASSERT_EQ(MxLib::ScreenModeSet(640, 480, 32, 75), 0);
    // Mode 0 takes the display's own mode: 24 bits is refused before the system is asked.
    MxLib::FullScreenResolutionModeSet(3);
    MxLib::DisplayInfoSetup();
    ASSERT_EQ(MxLib::DisplayModeCountGet(0), 2);
    // A 24-bit screen depth is refused by DisplayModeChange before any request reaches the
    // display, even though the display lists a 24-bit mode among its two.
    screen().colorBits = 24;
    EXPECT_EQ(MxLib::DisplayModeChange(), -1);
    EXPECT_TRUE(display().ModeRequests().empty());
    EXPECT_TRUE(LogHas("DArorizが対応していない画面カラーモードが指定されました"));

    screen().colorBits = 32;
    // The first request, at the stored rate of 75, is refused and the retry at rate 0 accepted.
    // The stored rate becomes 0, and the successful change starts a black-fill countdown of 10 and
    // marks the display mode changed.
    display().ScriptModeChanges({false, true});
    EXPECT_EQ(MxLib::DisplayModeChange(), 0);
    ASSERT_EQ(display().ModeRequests().size(), 2u);
    EXPECT_EQ(display().ModeRequests()[0].refreshRate, 75);
    EXPECT_EQ(display().ModeRequests()[1].refreshRate, 0);
    EXPECT_EQ(screen().refreshRate, 0) << "a refused refresh rate is dropped from the setting";
    EXPECT_EQ(MxLib::GraphicsPlatformStateGet().blackFillCountdown, 10);
    EXPECT_EQ(MxLib::GraphicsPlatformStateGet().displayModeChanged, 1);

    // With the software renderer requested, a third try asks for 32 bits.
    screen().fullScreenModeRequested = 0;
    // With the software renderer requested (hardwareRefused set), a third request is made, and it
    // asks for 32 bits although the screen depth is 16. The three requests make five in all.
    screen().colorBits = 16;
    screen().hardwareRefused = 1;
    display().ScriptModeChanges({false, false, true});
    EXPECT_EQ(MxLib::DisplayModeChange(), 0);
    ASSERT_EQ(display().ModeRequests().size(), 5u);
    EXPECT_EQ(display().ModeRequests()[4].bits, 32);
    // Three refusals leave no further try: the result is -1, with the failure line.
    display().ScriptModeChanges({false, false, false});
    EXPECT_EQ(MxLib::DisplayModeChange(), -1);
    EXPECT_TRUE(LogHas("画面モードの変更に失敗しました"));
}

// The display list's log counts the devices apart from the monitors; a device that drives
// several monitors gives its modes to the first of them only.
TEST_F(ScreenModeTest, DisplayListCountsDevicesAndGivesModesToTheFirstMonitorOfADevice) {
    // Giving the second monitor the first one's name makes the two one device, so only the first
    // gets its modes. The device count of 5, set on the display separately, is logged apart from
    // the 3 monitors.
    Platform::DisplayDesc mirror = DisplayWith(1280, 1024, {{800, 600, 32, 60}}, 1920, false);
    mirror.name = "DISPLAY0";
    display().SetDisplays({DisplayWith(1920, 1080, {{640, 480, 32, 60}}), mirror,
                           DisplayWith(1024, 768, {{1024, 768, 32, 60}, {800, 600, 16, 60}}, 3200, false)});
    display().SetDisplayDeviceCount(5);
    ASSERT_EQ(MxLib::DisplayInfoSetup(), 0);
    EXPECT_TRUE(LogHas(":ディスプレイ情報のセットアップ開始モニターの数：3  ディスプレイデバイスの数：5\r\n"))
        << ReadLog();
    // The third monitor keeps both its modes, the 16-bit one included.
    const struct { int display, modes; } cases[] = {{0, 1}, {1, 0}, {2, 2}};
    for (const auto& c : cases) EXPECT_EQ(MxLib::DisplayModeCountGet(c.display), c.modes) << c.display;
}

// The opening and closing lines of the display list stay open for the next text; no monitor
// found is a list of none, not a failed allocation.
TEST_F(ScreenModeTest, DisplayListLogLinesAndAnEmptyEnumeration) {
    // Each expected log follows the UTF-8 byte-order mark and the 0: prefix. The text next runs on
    // right after the closing line, showing that line was left without a line break. A refused
    // enumeration logs and counts like no monitor at all.
    const struct {
        const char* name;
        bool refuse;
        std::vector<Platform::DisplayDesc> displays;
        int count;
        const char* log;
    } cases[] = {
        {"one display",
         false,
         {DisplayWith(800, 600, {})},
         1,
         "ディスプレイ情報のセットアップ開始モニターの数：1  ディスプレイデバイスの数：2\r\n"
         "0:\tNo.0  モニター名：DISPLAY0　800x600　32bit　60Hz\r\n0:ディスプレイ情報のセットアップ完了next\r\n"},
        {"none found",
         false,
         {},
         0,
         "ディスプレイ情報のセットアップ開始モニターの数：0  ディスプレイデバイスの数：2\r\n"
         "0:ディスプレイ情報のセットアップ完了next\r\n"},
        {"the enumeration fails",
         true,
         {DisplayWith(800, 600, {})},
         0,
         "ディスプレイ情報のセットアップ開始モニターの数：0  ディスプレイデバイスの数：2\r\n"
         "0:ディスプレイ情報のセットアップ完了next\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        display().SetDisplays(c.displays);
        display().SetDisplayDeviceCount(2);
        display().RefuseDisplayList(c.refuse);
        const int calls = display().DisplayListCalls();
        EXPECT_EQ(MxLib::DisplayCountGet(), c.count);
        MxLib::LogPutUtf16(u"next\n");
        EXPECT_EQ(ReadLog(), std::string("\xEF\xBB\xBF"
                                         "0:") +
                                 c.log);
        EXPECT_EQ(MxLib::DisplayCountGet(), c.count);
        EXPECT_EQ(display().DisplayListCalls(), calls + 1) << "an empty list is built once too";
        TearDown();
    }
}

// A display list that cannot be had for want of memory fails the set-up with its line and
// leaves no list; with the memory back, the next set-up makes it.
TEST_F(ScreenModeTest, DisplayListWithoutMemoryFailsTheSetUp) {
    display().SetDisplays({DisplayWith(800, 600, {})});
    display().RunOutOfMemoryForDisplayList(true);
    int result = 0;
    bool threw = false;
    try {
        result = MxLib::DisplayInfoSetup();
    } catch (...) {
        threw = true;
    }
    // An exception reaching here counts as a failure; the catch only records it.
    EXPECT_FALSE(threw);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(MxLib::DisplayListBuilt(), 0);
    EXPECT_TRUE(LogHas("[エラー]ディスプレイ情報保存用のメモリ確保に失敗しました"));
    display().RunOutOfMemoryForDisplayList(false);
    EXPECT_EQ(MxLib::DisplayInfoSetup(), 0);
    EXPECT_EQ(MxLib::DisplayCountGet(), 1);
}

// A mode array that cannot be had ends the set-up with -1 and no line of its own, after every
// monitor has its record and its line: the primary monitor listed second is still the primary.
TEST_F(ScreenModeTest, AModeArrayWithoutMemoryKeepsEveryMonitorAndLogsNoMemoryLine) {
    // Room for the two records, not for the first monitor's modes.
    const size_t limit = 2 * sizeof(MxLib::DISPLAY_INFO);
    // This is one mode more than limit bytes can hold as DISPLAY_MODE entries, so the first
    // monitor's mode array exceeds the limit while the two DISPLAY_INFO records fit.
    std::vector<Platform::DisplayModeDesc> many;
    for (int i = 0; i <= int(limit / sizeof(DISPLAY_MODE)); ++i) many.push_back({640 + i, 480, 32, 60});
    const struct {
        const char* name;
        bool limited;        // the first monitor's mode array is refused
        bool secondMissing;  // the system's modes of the second monitor could not be read
        int modes0, modes1;
    } cases[] = {
        {"the first mode array refused", true, false, 0, 0},
        {"the second monitor's modes missing", false, true, int(many.size()), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Platform::DisplayDesc primary = DisplayWith(1024, 768, {{1024, 768, 32, 60}}, 1920, true);
        // In the second case the primary monitor's modes are cleared and marked missing instead,
        // and no limit is set.
        primary.modesMissing = c.secondMissing;
        if (c.secondMissing) primary.modes.clear();
        display().SetDisplays({DisplayWith(1920, 1080, many, 0, false), primary});
        int result = 0;
        bool threw = false;
        {
            // The limit holds only inside this block, so the checks below run with normal
            // allocation.
            TestSupport::ContainerGrowthLimited growth;
            if (c.limited) growth.Limit(limit);
            try {
                result = MxLib::DisplayInfoSetup();
            } catch (...) {
                threw = true;
            }
        }
        EXPECT_FALSE(threw);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(MxLib::DisplayListBuilt(), 1);
        EXPECT_EQ(MxLib::DisplayCountGet(), 2);
        EXPECT_EQ(MxLib::DisplayPrimaryIndex(), 1);
        ASSERT_NE(MxLib::DisplayInfoGet(1), nullptr);
        EXPECT_EQ(MxLib::DisplayInfoGet(1)->width, 1024);
        // The refused array leaves the first monitor with 0 modes; otherwise it holds every entry
        // of many.
        EXPECT_EQ(MxLib::DisplayModeCountGet(0), c.modes0);
        EXPECT_EQ(MxLib::DisplayModeCountGet(1), c.modes1);
        const std::string log = ReadLog();
        EXPECT_NE(log.find("No.0  モニター名：DISPLAY0　1920x1080　32bit　60Hz"), std::string::npos) << log;
        EXPECT_NE(log.find("No.1  モニター名：DISPLAY1920　1024x768　32bit　60Hz"), std::string::npos) << log;
        EXPECT_FALSE(LogHas("[エラー]"));
        EXPECT_FALSE(LogHas("ディスプレイ情報のセットアップ完了"));
        TearDown();
    }
}

// The display-mode change's first line stays open for its outcome.
TEST_F(ScreenModeTest, DisplayModeChangeCompletesItsFirstLineWithTheOutcome) {
    display().SetDisplays({DisplayWith(1920, 1080, {{640, 480, 24, 60}, {640, 480, 32, 60}})});
    ASSERT_EQ(MxLib::ScreenModeSet(640, 480, 32, 0), 0);
    MxLib::FullScreenResolutionModeSet(3);  // takes the display's mode of the screen's depth
    ASSERT_EQ(MxLib::DisplayInfoSetup(), 0);
    const struct {
        int bits;
        bool accepted;
        int result;
        const char* line;
    } cases[] = {
        {24, true, -1, "画面モードの変更処理を開始します 640 x 480  24 bit 失敗しました\r\n"},
        {32, true, 0, "画面モードの変更処理を開始します 640 x 480  32 bit 画面解像度を変更します... 成功しました\r\n"},
        {32, false, -1, "画面モードの変更処理を開始します 640 x 480  32 bit 画面解像度を変更します... "},
    };
    for (const auto& c : cases) {
        screen().colorBits = c.bits;
        // Two scripted answers cover both tries, with the rate and without it. The refused case is
        // checked only up to the part of its line still open.
        display().ScriptModeChanges({c.accepted, c.accepted});
        EXPECT_EQ(MxLib::DisplayModeChange(), c.result) << c.line;
        EXPECT_TRUE(LogHas(c.line)) << ReadLog();
    }
}

// requested is the full-screen resolution mode set before the choice, and want is the display mode
// the choice picks. wantMode is the mode FullScreenModeGet reports afterwards, which the choice
// can change.
struct SelectCase {
    const char* name;
    int requested;
    int mainW, mainH, bits, rate;
    std::vector<Platform::DisplayModeDesc> modes;
    DISPLAY_MODE want;
    int wantMode;
};

TEST_F(ScreenModeTest, FullScreenDisplayModeChoice) {
    // For 640 x 480, 1280 x 960 is a whole multiple (k = 2) but 1920 x 1080 is not (1080 / 480 =
    // 2.25), so mode 2 takes 1280 x 960 and reports mode 3. At k = 1 it stays mode 2, and with no
    // multiple it acts as mode 1. Mode 2 prefers a multiple at the asked rate, then one at the
    // asked depth, then any multiple.
    const SelectCase cases[] = {
        {"mode 2 takes the smallest multiple",
         2,
         640,
         480,
         32,
         0,
         {{1920, 1080, 32, 60}, {1280, 960, 32, 60}},
         {1280, 960, 32, 60},
         3},
        {"mode 2 at k = 1 stays 2",
         2,
         640,
         480,
         32,
         0,
         {{1280, 960, 32, 60}, {640, 480, 32, 60}},
         {640, 480, 32, 60},
         2},
        {"mode 2 prefers the refresh rate",
         2,
         640,
         480,
         32,
         75,
         {{1280, 960, 32, 60}, {1920, 1440, 32, 75}},
         {1920, 1440, 32, 75},
         3},
        {"mode 2 falls back to the depth",
         2,
         640,
         480,
         32,
         75,
         {{1920, 1440, 32, 60}, {1280, 960, 16, 75}},
         {1920, 1440, 32, 60},
         3},
        {"mode 2 falls back to any multiple",
         2,
         640,
         480,
         32,
         0,
         {{1280, 960, 16, 60}, {1366, 768, 32, 60}},
         {1280, 960, 16, 60},
         3},
        {"mode 2 without multiples acts as mode 1", 2, 640, 480, 32, 0, {{1366, 768, 32, 60}}, {1920, 1080, 32, 60}, 1},
        {"mode 1 on a large display takes its mode", 1, 800, 600, 32, 0, {{800, 600, 32, 60}}, {1920, 1080, 32, 60}, 1},
        {"mode 1 on a small display takes the largest",
         1,
         2560,
         1440,
         32,
         0,
         {{800, 600, 32, 60}, {2560, 1600, 32, 60}},
         {2560, 1600, 32, 60},
         3},
        {"mode 3 keeps the first of equal areas",
         3,
         640,
         480,
         32,
         75,
         {{1920, 1080, 32, 60}, {1920, 1080, 32, 75}},
         {1920, 1080, 32, 60},
         3},
        {"mode 3 takes any depth when it is larger",
         3,
         640,
         480,
         32,
         60,
         {{1600, 1200, 32, 75}, {2048, 1536, 16, 60}, {1600, 1200, 32, 60}},
         {2048, 1536, 16, 60},
         3},
        {"mode 3 takes the rate's mode when the depth's is smaller",
         3,
         640,
         480,
         32,
         60,
         {{2048, 1536, 16, 60}, {800, 600, 32, 75}, {2048, 1536, 32, 60}},
         {2048, 1536, 32, 60},
         3},
        {"mode 0 takes the display's mode", 0, 640, 480, 16, 0, {{640, 480, 16, 60}}, {1920, 1080, 32, 60}, 0},
    };
    for (const SelectCase& c : cases) {
        SCOPED_TRACE(c.name);
        ClearGraphics();
        display().SetDisplays({DisplayWith(1920, 1080, c.modes)});
        // The library is not started here, so ScreenModeSet only records the size, depth and rate
        // the choice reads; its result is not checked.
        MxLib::ScreenModeSet(c.mainW, c.mainH, c.bits, c.rate);
        MxLib::FullScreenResolutionModeSet(c.requested);
        EXPECT_EQ(MxLib::FullScreenDisplayModeSelect(), 0);
        const auto& s = screen();
        EXPECT_EQ(s.chosenModeWidth, c.want.width);
        EXPECT_EQ(s.chosenModeHeight, c.want.height);
        EXPECT_EQ(s.chosenModeBits, c.want.colorBits);
        EXPECT_EQ(s.chosenModeRate, c.want.refreshRate);
        EXPECT_EQ(MxLib::FullScreenModeGet(), c.wantMode);
    }
}

// With the display list refused, the choice reads the screen metrics instead. Every display query
// then reports none: a count of 0, a mode count of -1 and a mode of -1 values.
TEST_F(ScreenModeTest, FullScreenChoiceWithoutDisplayListUsesTheScreen) {
    display().RefuseDisplayList(true);
    display().SetScreenMetrics({1280, 1024, 32, 75});
    MxLib::FullScreenResolutionModeSet(0);
    EXPECT_EQ(MxLib::FullScreenDisplayModeSelect(), 0);
    EXPECT_EQ(screen().chosenModeWidth, 1280);
    EXPECT_EQ(screen().chosenModeRate, 75);
    EXPECT_EQ(MxLib::DisplayCountGet(), 0) << "a failed enumeration finds no display";
    EXPECT_EQ(MxLib::DisplayModeCountGet(0), -1);
    DISPLAY_MODE mode{};
    MxLib::DisplayModeGet(&mode, 0, 0);
    EXPECT_EQ(mode.width, -1);
}

// The fit keeps the main screen's aspect at the largest size the display allows. 640 x 480 on 1920
// x 1080 becomes 1440 x 1080 at x = 240, and on 1280 x 1024 it becomes 1280 x 960 at y = 32. 1280
// x 720 on 1920 x 1200 becomes 1920 x 1080 at y = 60.
TEST_F(ScreenModeTest, FitRectangleKeepsTheAspect) {
    struct {
        int mode, mainW, mainH, displayW, displayH;
        int left, top, right, bottom;
    } const cases[] = {
        {0, 640, 480, 1920, 1080, 240, 0, 1680, 1080}, {1, 640, 480, 1280, 1024, 0, 32, 1280, 992},
        {0, 800, 600, 800, 600, 0, 0, 800, 600},       {0, 1280, 720, 1920, 1200, 0, 60, 1920, 1140},
        {3, 320, 240, 1600, 1200, 0, 0, 1600, 1200},
    };
    for (const auto& c : cases) {
        ClearGraphics();
        display().SetDisplays({DisplayWith(c.displayW, c.displayH, {{c.displayW, c.displayH, 32, 60}})});
        MxLib::ScreenModeSet(c.mainW, c.mainH, 32, 0);
        MxLib::FullScreenResolutionModeSet(c.mode);
        MxLib::FullScreenDisplayModeSelect();
        ASSERT_EQ(MxLib::FullScreenFitRectCalc(), 0);
        const auto& s = screen();
        EXPECT_EQ(s.fitLeft, c.left) << c.mainW << " on " << c.displayW;
        EXPECT_EQ(s.fitTop, c.top);
        EXPECT_EQ(s.fitRight, c.right);
        EXPECT_EQ(s.fitBottom, c.bottom);
    }
}

// The cases imply a fit of 240, 0, 1680, 1080, so the 640-wide screen spans 1440 pixels, a factor
// of 2.25. Window x 960 gives (960 - 240) / 2.25 = 320, and x 0 gives -106.67, truncated toward
// zero to -106. Mode 2 maps positions unchanged.
TEST_F(ScreenModeTest, WindowAndScreenPositionsMapThroughTheFit) {
    MxLib::FullScreenResolutionModeSet(0);
    struct {
        int x, y, sx, sy;
    } const cases[] = {{240, 0, 0, 0}, {960, 540, 320, 240}, {1680, 1080, 640, 480}, {0, 0, -106, 0}};
    for (const auto& c : cases) {
        int sx = 0, sy = 0;
        ASSERT_EQ(MxLib::WindowToScreenPos(c.x, c.y, &sx, &sy), 0);
        EXPECT_EQ(sx, c.sx) << c.x;
        EXPECT_EQ(sy, c.sy) << c.y;
    }
    int wx = 0, wy = 0;
    ASSERT_EQ(MxLib::ScreenToWindowPos(320, 240, &wx, &wy), 0);
    EXPECT_EQ(wx, 960);
    EXPECT_EQ(wy, 540);
    EXPECT_EQ(MxLib::WindowToScreenPos(5, 6, nullptr, nullptr), 0) << "null outputs are skipped";
    MxLib::FullScreenResolutionModeSet(2);
    ASSERT_EQ(MxLib::WindowToScreenPos(700, 10, &wx, &wy), 0);
    EXPECT_EQ(wx, 700);
    EXPECT_EQ(wy, 10);
}

// Only modes of 16 bits or more, without repeats, are kept. The 8-bit mode and the second 16-bit
// one drop out, leaving 16 bits at index 0 and the 75 Hz mode at index 2. A display or mode index
// past the end gives -1, and a missing mode has every field set to -1.
TEST_F(ScreenModeTest, DisplayListKeepsDistinctModesOf16BitsOrMore) {
    display().SetDisplays(
        {DisplayWith(
             1920, 1080,
             {{640, 480, 8, 60}, {640, 480, 16, 60}, {640, 480, 16, 60}, {640, 480, 32, 60}, {640, 480, 32, 75}}),
         DisplayWith(1280, 1024, {}, 1920, false)});
    ASSERT_EQ(MxLib::DisplayCountGet(), 2);
    ASSERT_EQ(MxLib::DisplayModeCountGet(0), 3);
    EXPECT_EQ(MxLib::DisplayModeCountGet(1), 0);
    EXPECT_EQ(MxLib::DisplayModeCountGet(2), -1);
    DISPLAY_MODE mode{};
    MxLib::DisplayModeGet(&mode, 0, 0);
    EXPECT_EQ(mode.colorBits, 16);
    MxLib::DisplayModeGet(&mode, 2, 0);
    EXPECT_EQ(mode.refreshRate, 75);
    MxLib::DisplayModeGet(&mode, 3, 0);
    EXPECT_EQ(mode.width, -1);
    EXPECT_EQ(mode.height, -1);
    EXPECT_EQ(mode.colorBits, -1);
    EXPECT_EQ(mode.refreshRate, -1);
    EXPECT_EQ(display().DisplayListCalls(), 1) << "the list is built once";
    EXPECT_TRUE(LogHas("No.0  モニター名：DISPLAY0　1920x1080　32bit　60Hz")) << ReadLog();
    EXPECT_TRUE(LogHas("No.1  モニター名：DISPLAY1920　1280x1024　32bit　60Hz"));
}

// DisplaySelect(-1) picks the display under the pointer. x 5000 is on neither display, and x 1920
// is the left edge of the second, so that gives index 1. An index past the list is refused; a
// valid index also sets displayChosen.
TEST_F(ScreenModeTest, DisplaySelectByIndexOrPointer) {
    display().SetDisplays({DisplayWith(1920, 1080, {}), DisplayWith(1280, 1024, {}, 1920, false)});
    display().SetCursor(true, 5000, 10);
    EXPECT_EQ(MxLib::DisplaySelect(-1), -1) << "the pointer is on no display";
    display().SetCursor(true, 1920, 1000);
    EXPECT_EQ(MxLib::DisplaySelect(-1), 0);
    EXPECT_EQ(screen().displayIndex, 1);
    EXPECT_EQ(MxLib::DisplaySelect(2), -1);
    EXPECT_EQ(MxLib::DisplaySelect(0), 0);
    EXPECT_EQ(screen().displayIndex, 0);
    EXPECT_EQ(screen().displayChosen, 1);
}

// Without a chosen display, full screen takes the display the window is on: its mode for
// modes 0 and 1, its modes for 2 and 3, and its size for the fit rectangle.
TEST_F(ScreenModeTest, FullScreenTakesTheWindowsDisplayUnlessOneIsChosen) {
    struct {
        const char* name;
        // windowLeft places the window: at 1920 it is on the second display, and at 9000 on none,
        // which falls back to the first. Mode 3 on the second display takes its largest mode, 1600
        // x 1200, whose 4:3 holds 640 x 480 with no border.
        int requested, windowLeft, chosen;
        DISPLAY_MODE want;
        int fitLeft, fitTop, fitRight, fitBottom;
    } const cases[] = {
        {"mode 0, window on the second display", 0, 1920, -1, {1280, 1024, 32, 60}, 0, 32, 1280, 992},
        {"mode 0, window on the first display", 0, 0, -1, {1920, 1080, 32, 60}, 240, 0, 1680, 1080},
        {"mode 1, window on the second display", 1, 1920, -1, {1280, 1024, 32, 60}, 0, 32, 1280, 992},
        {"mode 3, window on the second display", 3, 1920, -1, {1600, 1200, 32, 60}, 0, 0, 1600, 1200},
        {"mode 0, window off every display", 0, 9000, -1, {1920, 1080, 32, 60}, 240, 0, 1680, 1080},
        {"a chosen display wins over the window's", 0, 1920, 0, {1920, 1080, 32, 60}, 240, 0, 1680, 1080},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearGraphics();
        display().SetDisplays({DisplayWith(1920, 1080, {{1920, 1080, 32, 60}}),
                               DisplayWith(1280, 1024, {{1280, 1024, 32, 60}, {1600, 1200, 32, 60}}, 1920, false)});
        Platform::DesktopInfo desktop;
        desktop.left = c.windowLeft;
        platform_.window.SetDesktop(desktop);
        if (c.chosen >= 0) {
            ASSERT_EQ(MxLib::DisplaySelect(c.chosen), 0);
        }
        MxLib::ScreenModeSet(640, 480, 32, 0);
        MxLib::FullScreenResolutionModeSet(c.requested);
        ASSERT_EQ(MxLib::FullScreenDisplayModeSelect(), 0);
        const auto& s = screen();
        EXPECT_EQ(s.chosenModeWidth, c.want.width);
        EXPECT_EQ(s.chosenModeHeight, c.want.height);
        ASSERT_EQ(MxLib::FullScreenFitRectCalc(), 0);
        EXPECT_EQ(s.fitLeft, c.fitLeft);
        EXPECT_EQ(s.fitTop, c.fitTop);
        EXPECT_EQ(s.fitRight, c.fitRight);
        EXPECT_EQ(s.fitBottom, c.fitBottom);
    }
}

// A function-local store the captureless lambdas below can append to. It is cleared before the
// rebind so only that call's entries are compared.
std::vector<std::string>& RebindCalls() {
    static std::vector<std::string> calls;
    return calls;
}

// After a restart the draw screen is bound again at the new size; a hardware back end also
// has every further render-target slot emptied, up to its slot count.
TEST_F(ScreenModeTest, ChangeRebindsTheDrawScreenAndEmptiesFurtherTargets) {
    StartLibrary();
    MxLib::WindowStateGet().active = 1;
    ASSERT_EQ(MxLib::DrawScreenSet(MxLib::kScreenBack), 0);
    // On the running library ScreenModeSet restarts it. Afterwards the draw screen must be the
    // main screen again at 800 x 600, with a matching draw area.
    ASSERT_EQ(MxLib::ScreenModeSet(800, 600, 16, 0), 0);
    int w = 0, h = 0;
    MxLib::DrawScreenSizeGet(&w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_EQ(screen().drawTarget, &screen().mainScreen);
    MxLib::MX_RECT area{};
    MxLib::DrawAreaGet(&area);
    EXPECT_EQ(area.right, 800);
    EXPECT_EQ(area.bottom, 600);

    MxLib::GFX_BACKEND fake;
    fake.DrawTargetAlphaUpdate = [] { return RebindCalls().push_back("alpha"), 0; };
    fake.ShaderRenderTargetSet = [](int slot, int graph, int face, int level) {
        RebindCalls().push_back("target " + std::to_string(slot) + " " + std::to_string(graph) + " " +
                                std::to_string(face) + " " + std::to_string(level));
        return 0;
    };
    MxLib::GfxBackendSet(MxLib::kGraphicsApiD3D11, &fake);
    MxLib::GraphicsApiType = MxLib::kGraphicsApiD3D11;
    screen().hardwareActive = 1;
    screen().renderTargetCount = 3;
    MxLib::DRAW_SETTINGS& d = MxLib::DrawSettingsGet();
    // Distinct ids in all seven slots show which slots the rebind empties and which it leaves.
    for (int i = 0; i < 7; ++i) d.renderTargets[i] = 100 + i;
    d.surfaceIndex[1] = 4;
    d.mipLevel[2] = 2;
    RebindCalls().clear();
    MxLib::DrawTargetsRebind();
    // The fixture's state is put back before the checks, so the local fake backend is no longer
    // installed once it goes out of scope.
    screen().hardwareActive = 0;
    MxLib::GraphicsApiType = MxLib::kGraphicsApiSoftware;
    MxLib::GfxBackendSet(MxLib::kGraphicsApiD3D11, nullptr);
    // The draw screen's own switch brings the target-alpha flag up to date first.
    EXPECT_EQ(RebindCalls(),
              (std::vector<std::string>{"alpha", "alpha", "target 1 -1 0 0", "alpha", "target 2 -1 0 0"}));
    EXPECT_EQ(d.renderTargets[0], -1);
    EXPECT_EQ(d.renderTargets[1], -1);
    EXPECT_EQ(d.renderTargets[2], 102) << "slots past the device's count stay";
    EXPECT_EQ(d.surfaceIndex[1], 0);
    EXPECT_EQ(d.mipLevel[2], 0);
}

}  // namespace
}  // namespace GraphicsPlatformTest
