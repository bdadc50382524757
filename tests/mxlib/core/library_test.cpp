#include "mxlib/core/library.h"
#include "mxlib/core/screen_log.h"
#include "mxlib/core/typed_char_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "mxlib/core/clock.h"
#include "mxlib/core/log.h"
#include "mxlib/core/system_services.h"
#include "mxlib/core/window_geometry.h"
#include "mxlib/core/window_hooks.h"
#include "mxlib/core/window_state.h"
#include "mxlib/file/code_page.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/mask_screen.h"
#include "mxlib/graphics/screen_mode.h"
#include "mxlib/graphics/soft_image.h"
#include "mxlib/image/image_load.h"
#include "mxlib/input/char_buffer.h"
#include "mxlib/input/input_system.h"
#include "mxlib/input/key_input.h"
#include "mxlib/movie/movie_part.h"
#include "mxlib/sound/sound.h"
#include "platform/headless.h"
#include "support/layer_folder.h"
#include "support/log_lines.h"

namespace {

using namespace MxLib;
using Platform::WindowEvent;

// A window whose events arrive by the number of polls, so a pump that blocks inside one
// call still sees time pass.
class PollScriptedWindow final : public Platform::WindowService {
public:
    bool Open(const Platform::WindowDesc& desc) override {
        open_ = true;
        desc_ = desc;
        return true;
    }
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    void SetTitle(std::string_view) override {}
    void PollEvents(std::vector<WindowEvent>& out) override {
        auto found = script_.find(polls_++);
        if (found != script_.end()) out.insert(out.end(), found->second.begin(), found->second.end());
    }
    bool Present(const Platform::PixelBuffer&) override { return true; }
    void GetClientSize(int& width, int& height) const override {
        width = desc_.clientWidth;
        height = desc_.clientHeight;
    }

    bool ClassInUse(std::string_view className) override {
        askedClass_ = className;
        return classInUse_;
    }
    // The shut-down's calls on the window, each seen by the test as it happens.
    void SetScreenSaverEnabled(bool enabled) override {
        if (enabled && onEndCall) onEndCall("screen saver on");
    }
    void TextServicesEnd() override {
        if (onEndCall) onEndCall("text services end");
    }
    void UnregisterClass(std::string_view) override {
        if (onEndCall) onEndCall("unregister class");
    }
    void (*onEndCall)(const char* what) = nullptr;

    void At(int poll, WindowEvent::Type type) { script_[poll].push_back(WindowEvent{type}); }
    void SetClassInUse(bool inUse) { classInUse_ = inUse; }
    const std::string& AskedClass() const { return askedClass_; }
    int Polls() const { return polls_; }
    const Platform::WindowDesc& Desc() const { return desc_; }

private:
    bool open_ = false;
    Platform::WindowDesc desc_;
    int polls_ = 0;
    std::map<int, std::vector<WindowEvent>> script_;
    bool classInUse_ = false;
    std::string askedClass_;
};

// The headless display, noting which parts run each time the graphics part presents (its
// start) or stops its front-screen refresh (its end).
class PartProbeDisplay final : public Platform::DisplayService {
public:
    struct Snapshot {
        bool windowOpen;
        bool inputStarted;
        bool soundStarted;
        bool graphicsTerminating;
        int initialising;
        int initialised;
        bool softImageAlive;
    };
    explicit PartProbeDisplay(Platform::HeadlessPlatform& platform) : platform_(platform) {}
    bool Displays(std::vector<Platform::DisplayDesc>& out) override { return inner().Displays(out); }
    int DisplayDeviceCount() override { return inner().DisplayDeviceCount(); }
    bool ScreenMetrics(Platform::DisplayModeDesc& out) override { return inner().ScreenMetrics(out); }
    bool ChangeMode(const Platform::DisplayModeRequest& request) override { return inner().ChangeMode(request); }
    void RestoreMode() override { inner().RestoreMode(); }
    bool CursorPosition(int& x, int& y) override { return inner().CursorPosition(x, y); }
    int WindowRefreshRate() override { return inner().WindowRefreshRate(); }
    bool Present(const Platform::PresentRequest& request) override {
        presents.push_back(Take());
        return inner().Present(request);
    }
    bool VBlankOpen() override { return inner().VBlankOpen(); }
    void VBlankClose() override { inner().VBlankClose(); }
    void VBlankWait() override { inner().VBlankWait(); }
    void TimerSet(uint32_t periodMs, Platform::DisplayTimerProc proc, void* user) override {
        inner().TimerSet(periodMs, proc, user);
    }
    void TimerKill() override {
        timerKills.push_back(Take());
        inner().TimerKill();
    }

    std::vector<Snapshot> presents;
    std::vector<Snapshot> timerKills;
    HANDLE_ID watchedSoftImage = -1;

private:
    Platform::HeadlessDisplay& inner() { return platform_.display; }
    Snapshot Take() const {
        const LIB_SYSTEM_STATE& lib = LibSystemStateGet();
        return {platform_.window.IsOpen(),
                InputSystemGet().started != 0,
                SoundModuleStateGet().initialised != 0,
                GraphicsStateGet().terminating != 0,
                lib.initialising,
                lib.initialised,
                watchedSoftImage != -1 && SoftImageGet(watchedSoftImage) != nullptr};
    }
    Platform::HeadlessPlatform& platform_;
};

// Parts' calls on the platform, in the order they come, with a note each of how far the
// movie part is started.
std::vector<std::string> g_platformCalls;

std::string MovieState() {
    return MoviePartGet() ? " (movies up)" : " (movies down)";
}

// The system image decoder, started and stopped by the image part.
class RecordingDecoder final : public Platform::ImageDecoderService {
public:
    bool Start() override {
        g_platformCalls.push_back("image decoder start" + MovieState());
        return true;
    }
    void Stop() override { g_platformCalls.push_back("image decoder stop" + MovieState()); }
    // Decodes nothing: the layer's own decoders read every file.
    bool Decode(const void*, size_t, Platform::ImageDecodeTarget&) override { return false; }
};

// The keyboard and joypads of the headless platform, noting each keyboard read.
class RecordingInput final : public Platform::InputService {
public:
    explicit RecordingInput(Platform::InputService& inner) : inner_(inner) {}
    bool VirtualKeyState(uint8_t out[256]) override {
        g_platformCalls.push_back("keyboard");
        return inner_.VirtualKeyState(out);
    }
    bool CursorPosition(int& x, int& y) override { return inner_.CursorPosition(x, y); }
    bool CursorPositionSet(int x, int y) override { return inner_.CursorPositionSet(x, y); }
    bool XInputAvailable() override { return inner_.XInputAvailable(); }
    bool XInputState(int userIndex, Platform::XInputReading& out) override {
        return inner_.XInputState(userIndex, out);
    }
    bool XInputVibrate(int userIndex, uint16_t left, uint16_t right) override {
        return inner_.XInputVibrate(userIndex, left, right);
    }
    bool JoystickCaps(int id, uint32_t& caps) override { return inner_.JoystickCaps(id, caps); }
    bool JoystickState(int id, Platform::JoystickReading& out) override { return inner_.JoystickState(id, out); }

private:
    Platform::InputService& inner_;
};

// Each test starts the layer over the headless platform in a folder of its own.
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.Enter("library_test_")); }
    void TearDown() override { folder_.Leave(); }
    // Installs the poll-scripted window in place of the headless one.
    void UsePollWindow() {
        Platform::Services services = platform_.Services();
        services.window = &pollWindow_;
        Platform::Install(services);
    }
    void UseProbeDisplay() {
        Platform::Services services = platform_.Services();
        services.display = &probeDisplay_;
        Platform::Install(services);
    }
    std::string ReadLog() const { return folder_.ReadLog(); }
    std::vector<Platform::ScriptedEvent> Script(const char* text) {
        std::vector<Platform::ScriptedEvent> events;
        std::string error;
        EXPECT_TRUE(Platform::ParseEventScript(text, events, error)) << error;
        return events;
    }
    std::u16string TypedText() {
        std::u16string text;
        char16_t unit[2];
        for (int n; (n = CharBufferGet(unit, 1)) > 0;) text.append(unit, size_t(n));
        return text;
    }

    Platform::HeadlessPlatform platform_;
    Platform::HeadlessPlatform::Scope scope_{platform_};
    PollScriptedWindow pollWindow_;
    PartProbeDisplay probeDisplay_{platform_};
    TestSupport::LayerFolder folder_;
};

TEST_F(LibraryTest, StartOpensTheWindowAndLogsTheStartUp) {
    ASSERT_EQ(LibraryStart(), 0);
    EXPECT_TRUE(platform_.window.IsOpen());
    EXPECT_EQ(platform_.window.Title(), "MxLib");
    int width = 0, height = 0;
    platform_.window.GetClientSize(width, height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(LibSystemStateGet().initialised, 1);
    EXPECT_EQ(LibSystemStateGet().initialising, 0);
    const std::string log = ReadLog();
    EXPECT_NE(log.find("DArorizの初期化処理開始"), std::string::npos) << log;
    EXPECT_EQ(TestSupport::LogLineAfter(log, "DAroriz Ver3.24c").rfind("論理プロセッサの数 : ", 0), 0u) << log;
    EXPECT_NE(log.find("ウインドウの作成に成功しました"), std::string::npos) << log;
    EXPECT_NE(log.find("ＣＯＭの初期化... 成功"), std::string::npos) << log;
    // The closing text ends no line: the log's next text runs on after it.
    EXPECT_EQ(TestSupport::LogLines(log).back(), "DArorizの初期化処理終了<no line end>") << log;
    // A second start does nothing and logs nothing.
    const size_t before = ReadLog().size();
    EXPECT_EQ(LibraryStart(), 0);
    EXPECT_EQ(ReadLog().size(), before);
    EXPECT_EQ(platform_.window.OpenCount(), 1);
}

// Graphics start after the window, input and sound and before the typed-text buffer, with
// their hooks in place before the window asks for its size; the library then leaves the
// front screen as the draw screen. They end first of those parts, while the window is open.
TEST_F(LibraryTest, GraphicsStartAfterTheDevicesAndEndBeforeThem) {
    UseProbeDisplay();
    ASSERT_EQ(ScreenModeSet(800, 600, 32, 0), 0);
    ASSERT_EQ(GraphRestoreHandlerIsSet(), 0);
    ASSERT_EQ(LibraryStart(), 0);
    int width = 0, height = 0;
    platform_.window.GetClientSize(width, height);
    EXPECT_EQ(width, 800) << "the window took its size from the graphics part";
    EXPECT_EQ(height, 600);
    EXPECT_EQ(GraphicsStateGet().initialised, 1);
    EXPECT_EQ(GraphicsStateGet().mainScreen.width, 800);
    EXPECT_EQ(GraphRestoreHandlerIsSet(), 1) << "the default restore handler is registered";
    EXPECT_EQ(DrawScreenGet(), kScreenFront);
    // Six cleared frames from the graphics start, one more as the draw screen leaves the
    // front screen for the back screen and comes back.
    ASSERT_EQ(probeDisplay_.presents.size(), 7u);
    for (size_t i = 0; i < 6; ++i) {
        const PartProbeDisplay::Snapshot& at = probeDisplay_.presents[i];
        EXPECT_TRUE(at.windowOpen && at.inputStarted && at.soundStarted) << i;
        EXPECT_EQ(at.initialising, 1) << i;
        EXPECT_EQ(at.initialised, 0) << i;
    }
    EXPECT_EQ(probeDisplay_.presents[6].initialised, 1);
    // Input, then sound, then (after graphics) the typed-text buffer.
    const std::string log = ReadLog();
    const size_t input = log.find("入力関連の初期化をしました"), sound = log.find("Headless の初期化を行います"),
                 chars = log.find("文字コードバッファの初期化を行います");
    ASSERT_NE(chars, std::string::npos) << log;
    EXPECT_NE(log.find("文字コードバッファの初期化を行います... 完了しました", chars), std::string::npos) << log;
    EXPECT_LT(input, sound);
    EXPECT_LT(sound, chars);

    const HANDLE_ID graph = GraphCreateBlank(16, 16, 0);
    ASSERT_GE(graph, 0);
    probeDisplay_.watchedSoftImage = SoftImageCreate(8, 8);
    ASSERT_GE(probeDisplay_.watchedSoftImage, 0);
    probeDisplay_.timerKills.clear();
    ASSERT_EQ(LibraryStop(), 0);
    EXPECT_EQ(GraphicsStateGet().initialised, 0);
    EXPECT_EQ(GraphSizeGet(graph, &width, &height), -1) << "the graph went with the graphics part";
    const auto ending = std::find_if(probeDisplay_.timerKills.begin(), probeDisplay_.timerKills.end(),
                                     [](const PartProbeDisplay::Snapshot& at) { return at.graphicsTerminating; });
    ASSERT_NE(ending, probeDisplay_.timerKills.end());
    EXPECT_TRUE(ending->windowOpen && ending->inputStarted && ending->soundStarted);
    EXPECT_EQ(ending->initialised, 1);
    EXPECT_FALSE(ending->softImageAlive) << "soft images go before the graphics part ends";
    // The image part ended with them: it starts afresh.
    EXPECT_EQ(BaseImageSystemInit(), 0);
    EXPECT_EQ(BaseImageSystemTerm(), 0);
}

// A graphics start that fails fails the library start and stops what had started.
TEST_F(LibraryTest, FailedGraphicsStartFailsTheStart) {
    // Exclusive full screen on a display that refuses every mode change.
    ASSERT_EQ(ChangeWindowMode(0), 0);
    ASSERT_EQ(FullScreenResolutionModeSet(3), 0);
    platform_.display.ScriptModeChanges(std::deque<bool>(8, false));
    EXPECT_EQ(LibraryStart(), -1);
    EXPECT_FALSE(platform_.display.ModeRequests().empty());
    EXPECT_EQ(LibSystemStateGet().initialised, 0);
    EXPECT_EQ(LibSystemStateGet().initialising, 0);
    EXPECT_EQ(GraphicsStateGet().initialised, 0);
    EXPECT_EQ(InputSystemGet().started, 0);
    EXPECT_EQ(SoundModuleStateGet().initialised, 0);
    EXPECT_FALSE(platform_.window.IsOpen());
    EXPECT_EQ(TestSupport::LogLines(ReadLog()).back(), "DArorizの初期化処理失敗<no line end>") << ReadLog();
}

// A game that makes its window resizable before the start still gets a plain popup of the
// screen's size in exclusive full screen: no sizing frame shifts the picture or turns the
// screen's edges into resize borders. A window keeps its sizing frame.
TEST_F(LibraryTest, ExclusiveFullScreenIsAPlainPopupEvenWhenResizable) {
    const struct {
        int windowMode;
        bool resizable;
        uint32_t style;
    } cases[] = {{0, false, kFullScreenStyle}, {1, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windowMode);
        ASSERT_TRUE(folder_.Enter("library_test_"));
        ASSERT_EQ(ChangeWindowMode(c.windowMode), 0);
        ASSERT_EQ(WindowResizableSet(1, 1), 0);
        ASSERT_EQ(ScreenModeSet(640, 480, 32, 0), 0);
        ASSERT_EQ(LibraryStart(), 0);
        const Platform::WindowDesc& desc = platform_.window.LastDesc();
        EXPECT_EQ(desc.resizable, c.resizable);
        if (c.style) {
            EXPECT_EQ(desc.style, c.style);
            EXPECT_EQ(desc.clientWidth, 640);
            EXPECT_EQ(desc.clientHeight, 480);
        }
        EXPECT_EQ(LibraryStop(), 0);
    }
}

// Exclusive full screen checks the requested mode against the modes of the display in use.
// 640 x 480 at 16 bits without such a mode asks for 32 bits (hardware) or takes any 32-bit
// mode of that size (software); other requests are only logged. A window never checks.
TEST_F(LibraryTest, DisplayModeCheckOfExclusiveFullScreen) {
    const std::string kAsked = "設定されている画面設定 ", kNone = "対応している画面モードなし";
    using Modes = std::vector<Platform::DisplayModeDesc>;
    struct Case {
        const char* name;
        int windowMode, fullScreenMode, hardware;
        int width, height, bits;
        Modes modes;
        std::vector<std::string> wantLines;
        int wantBits;
    } const cases[] = {
        {"a window", 1, 3, 1, 640, 480, 16, Modes{{640, 480, 32, 60}}, {}, 16},
        {"the desktop-covering window", 0, 0, 1, 640, 480, 16, Modes{{640, 480, 32, 60}}, {}, 16},
        {"a mode of the size and depth",
         0,
         3,
         1,
         800,
         600,
         32,
         Modes{{640, 480, 16, 60}, {800, 600, 32, 60}},
         {"800x600 32bit color"},
         32},
        {"16 bits found as asked",
         0,
         3,
         0,
         640,
         480,
         16,
         Modes{{640, 480, 32, 60}, {640, 480, 16, 60}},
         {"640x480 16bit color"},
         16},
        {"another size is only logged",
         0,
         3,
         1,
         800,
         600,
         16,
         Modes{{800, 600, 32, 60}},
         {"800x600 16bit color", kNone},
         16},
        {"hardware asks for 32 bits",
         0,
         1,
         1,
         640,
         480,
         16,
         Modes{{800, 600, 16, 60}, {640, 480, 32, 75}},
         {"640x480 16bit color", kNone, "640x480 32bit color"},
         32},
        {"software takes a 32-bit mode",
         0,
         2,
         0,
         640,
         480,
         16,
         Modes{{640, 480, 8, 60}, {640, 480, 32, 60}},
         {"640x480 16bit color", kNone, "640x480 16bit color"},
         16},
        {"hardware without a 32-bit mode",
         0,
         3,
         1,
         640,
         480,
         16,
         Modes{{640, 480, 8, 60}, {1280, 960, 32, 60}},
         {"640x480 16bit color", kNone, "640x480 32bit color", kNone},
         32},
        {"software without a 32-bit mode",
         0,
         3,
         0,
         640,
         480,
         16,
         Modes{{640, 480, 8, 60}, {800, 600, 32, 60}},
         {"640x480 16bit color", kNone, "640x480 16bit color", kNone},
         16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(folder_.Enter("library_test_"));
        Platform::DisplayDesc display;
        display.primary = true;
        display.right = display.width = display.desktopWidth = 1920;
        display.bottom = display.height = display.desktopHeight = 1080;
        display.bits = 32;
        display.refreshRate = 60;
        display.name = "scripted";
        display.modes = c.modes;
        platform_.display.SetDisplays({display});
        ASSERT_EQ(ScreenModeSet(c.width, c.height, c.bits, 0), 0);
        ASSERT_EQ(HardwareRenderSet(c.hardware), 0);
        ASSERT_EQ(ChangeWindowMode(c.windowMode), 0);
        ASSERT_EQ(FullScreenResolutionModeSet(c.fullScreenMode), 0);
        ASSERT_EQ(LibraryStart(), 0);
        // "No mode" ends no line: the next text runs on in its line.
        std::vector<std::string> lines;
        for (const std::string& line : TestSupport::LogLines(ReadLog())) {
            size_t at = line.find(kNone);
            for (; at != std::string::npos; at = line.find(kNone, at)) {
                lines.push_back(kNone);
                at += kNone.size();
                EXPECT_LT(at, line.size()) << "a line end after it: " << line;
                if (line.compare(at, kAsked.size(), kAsked) == 0) lines.push_back(line.substr(at + kAsked.size()));
            }
            if (line.rfind(kAsked, 0) == 0) lines.push_back(line.substr(kAsked.size()));
        }
        EXPECT_EQ(lines, c.wantLines);
        EXPECT_EQ(ScreenColorBitsGet(), c.wantBits);
        EXPECT_EQ(LibraryStop(), 0);
    }
}

TEST_F(LibraryTest, ScaleAndTitleSetBeforeStartShapeTheWindow) {
    ASSERT_EQ(WindowTitleSet("ゲーム 1"), 0);
    ASSERT_EQ(WindowScaleSet(1.5, 0), 0);
    ASSERT_EQ(LibraryStart(), 0);
    EXPECT_EQ(platform_.window.Title(), "ゲーム 1");
    int width = 0, height = 0;
    platform_.window.GetClientSize(width, height);
    EXPECT_EQ(width, 960);
    EXPECT_EQ(height, 720);
    // A title set while running reaches the window.
    ASSERT_EQ(WindowTitleSet("Next"), 0);
    EXPECT_EQ(platform_.window.Title(), "Next");
}

TEST_F(LibraryTest, CloseGivesMinusOneAndKeepsGivingIt) {
    platform_.window.Script(Script("at 0 close\n"));
    ASSERT_EQ(LibraryStart(), 0);
    EXPECT_EQ(MessageLoopStep(), -1);
    EXPECT_FALSE(platform_.window.IsOpen());
    EXPECT_EQ(EndRequestGet(), 1);
    EXPECT_EQ(WindowCloseClicked(0), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(MessageLoopStep(), -1) << i;
    EXPECT_EQ(LibraryStop(), 0);
    EXPECT_EQ(MessageLoopStep(), -1);
    EXPECT_EQ(LibSystemStateGet().initialised, 0);
}

TEST_F(LibraryTest, RunsUntilCloseAndStopClosesTheWindow) {
    ASSERT_EQ(LibraryStart(), 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(MessageLoopStep(), 0) << i;
    EXPECT_EQ(LibraryStop(), 0);
    EXPECT_FALSE(platform_.window.IsOpen());
    EXPECT_EQ(WindowCloseClicked(0), 0) << "the layer's own close is not the user's";
    EXPECT_EQ(LibraryStop(), 0);
    const std::string log = ReadLog();
    EXPECT_NE(log.find("ウィンドウ関連の終了処理... "), std::string::npos) << log;
}

// A fatal error raised while the layer shuts down (a heap fault as a part frees its memory)
// ends the library from inside the shut-down: that runs once, then the process ends with -1,
// where a second shut-down would meet the same fault again and recurse until the stack ran out.
int g_textServiceEnds = 0;

TEST_F(LibraryTest, FatalErrorDuringShutDownEndsOnceThenExits) {
    UsePollWindow();
    ASSERT_EQ(LibraryStart(), 0);
    EXPECT_EXIT(
        {
            pollWindow_.onEndCall = [](const char* what) {
                if (std::string(what) != "text services end") return;
                ++g_textServiceEnds;
                FatalErrorUtf16(u"heap broken");
            };
            ProcessExitHookSet([](int code) { std::_Exit(g_textServiceEnds == 1 && code == -1 ? 42 : 43); });
            LibraryStop();
            std::_Exit(44);
        },
        ::testing::ExitedWithCode(42), "");
    pollWindow_.onEndCall = nullptr;
    EXPECT_EQ(LibraryStop(), 0);
}

// Each pump pass gives the graphics part its pool trim, after the sound work.
TEST_F(LibraryTest, EachPumpTrimsTheSystemMemoryPoolsAfterTheSoundWork) {
    static std::vector<std::string> calls;
    const WINDOW_PART_HOOKS saved = WindowPartHooksGet();
    WINDOW_PART_HOOKS& hooks = WindowPartHooksGet();
    hooks.SoundPumpWork = [] { calls.push_back("sound"); };
    hooks.SysMemPoolsTrim = [] { calls.push_back("trim"); };
    ASSERT_EQ(LibraryStart(), 0);
    for (int i = 0; i < 3; ++i) {
        calls.clear();
        EXPECT_EQ(MessageLoopStep(), 0);
        EXPECT_EQ(calls, (std::vector<std::string>{"sound", "trim"})) << i;
    }
    EXPECT_EQ(LibraryStop(), 0);
    WindowPartHooksGet() = saved;
}

// After the window's own messages a pump step does the sound work and the pool trim, runs
// deferred deletions and worker requests, then music, the keyboard and joypads, and last
// a change of sound device.
TEST_F(LibraryTest, PumpStepServesSoundBeforeMusicAndInput) {
    const WINDOW_PART_HOOKS saved = WindowPartHooksGet();
    WINDOW_PART_HOOKS& hooks = WindowPartHooksGet();
    hooks.SoundPumpWork = [] { g_platformCalls.push_back("sound"); };
    hooks.SysMemPoolsTrim = [] { g_platformCalls.push_back("trim"); };
    hooks.MusicPumpWork = [] { g_platformCalls.push_back("music"); };
    hooks.SoundDeviceChangeWork = [] { g_platformCalls.push_back("device change"); };
    RecordingInput input(platform_.input);
    Platform::Services services = platform_.Services();
    services.input = &input;
    Platform::Install(services);
    ASSERT_EQ(LibraryStart(), 0);
    for (int i = 0; i < 3; ++i) {
        // The keyboard is read once per millisecond of the clock.
        platform_.clock.AdvanceUs(5000);
        g_platformCalls.clear();
        EXPECT_EQ(MessageLoopStep(), 0);
        EXPECT_EQ(g_platformCalls, (std::vector<std::string>{"sound", "trim", "music", "keyboard", "device change"}))
            << i;
    }
    EXPECT_EQ(LibraryStop(), 0);
    WindowPartHooksGet() = saved;
    g_platformCalls.clear();
}

// The image part starts before the movie part and ends before it.
TEST_F(LibraryTest, ImagePartStartsAndEndsBeforeTheMoviePart) {
    RecordingDecoder decoder;
    Platform::Services services = platform_.Services();
    services.imageDecoder = &decoder;
    Platform::Install(services);
    g_platformCalls.clear();
    ASSERT_EQ(LibraryStart(), 0);
    EXPECT_EQ(g_platformCalls, (std::vector<std::string>{"image decoder start (movies down)"}));
    g_platformCalls.clear();
    ASSERT_EQ(LibraryStop(), 0);
    EXPECT_EQ(g_platformCalls, (std::vector<std::string>{"image decoder stop (movies up)"}));
    EXPECT_EQ(MoviePartGet(), nullptr);
    g_platformCalls.clear();
}

// Key-input handles live until the window part ends: past the typed-text buffer's end,
// gone once the window's class is given back.
TEST_F(LibraryTest, KeyInputHandlesEndWithTheWindowPart) {
    UsePollWindow();
    ASSERT_EQ(LibraryStart(), 0);
    static int handle = -1;
    handle = KeyInputCreate(10, 1, 0, 0, 0, 0);
    ASSERT_NE(handle, -1);
    g_platformCalls.clear();
    pollWindow_.onEndCall = [](const char* what) {
        g_platformCalls.push_back(std::string(what) + (KeyInputCheck(handle) == -1 ? ": gone" : ": alive"));
    };
    ASSERT_EQ(LibraryStop(), 0);
    pollWindow_.onEndCall = nullptr;
    EXPECT_EQ(g_platformCalls, (std::vector<std::string>{"text services end: alive", "screen saver on: alive",
                                                         "unregister class: alive", "unregister class: gone"}));
    EXPECT_EQ(KeyInputCheck(handle), -1);
    g_platformCalls.clear();
}

TEST_F(LibraryTest, RefusedWindowFailsStartWithItsCode) {
    platform_.window.RefuseOpen(true);
    EXPECT_EQ(LibraryStart(), -1);
    EXPECT_EQ(LastErrorCode(), kStartErrorWindowCreate);
    EXPECT_EQ(LibSystemStateGet().initialised, 0);
    EXPECT_EQ(LibSystemStateGet().initialising, 0);
    EXPECT_EQ(MessageLoopStep(), -1);
    const std::string log = ReadLog();
    EXPECT_NE(log.find("ウインドウの作成に失敗しました"), std::string::npos) << log;
    EXPECT_EQ(TestSupport::LogLines(log).back(), "DArorizの初期化処理失敗<no line end>") << log;
}

TEST_F(LibraryTest, TypedTextReachesTheCharacterBuffer) {
    platform_.window.Script(Script("at 0 text aé😀\n"));
    ASSERT_EQ(LibraryStart(), 0);
    ASSERT_EQ(MessageLoopStep(), 0);
    EXPECT_EQ(TypedText(), u"aé😀");
}

TEST_F(LibraryTest, TypedControlsAreFiltered) {
    std::vector<Platform::ScriptedEvent> events;
    for (char32_t code : {U'\n', U'\x02', U'\x08', U'x'}) {
        WindowEvent event{WindowEvent::Type::Char};
        event.ch = code;
        events.push_back({0, event});
    }
    platform_.window.Script(events);
    ASSERT_EQ(LibraryStart(), 0);
    ASSERT_EQ(MessageLoopStep(), 0);
    EXPECT_EQ(TypedText(), u"\r\bx");
}

// Under the newer typed-character rules a character that repeats the last within 40 ms is
// dropped; a pair's halves go through the rule one by one, and neither repeats the unit
// before it, so characters beyond the basic plane all stay: the same twice, or two that share
// their high half.
TEST_F(LibraryTest, PairsPassTheRepeatRuleHalfByHalf) {
    std::vector<Platform::ScriptedEvent> events;
    for (char32_t code : {U'😀', U'😀', U'😃', U'x', U'x'}) {
        WindowEvent event{WindowEvent::Type::Char};
        event.ch = code;
        events.push_back({0, event});
    }
    platform_.window.Script(events);
    ASSERT_EQ(LibraryStart(), 0);
    WindowStateGet().osVersionCode = kTypedCharRulesVersion;
    ASSERT_EQ(MessageLoopStep(), 0);
    EXPECT_EQ(TypedText(), u"😀😀😃x") << "the second x repeats the first";
}

// While inactive with background running off, one step does not return until the window
// is active again.
TEST_F(LibraryTest, InactiveWindowBlocksUntilActivated) {
    UsePollWindow();
    pollWindow_.At(0, WindowEvent::Type::Deactivate);
    pollWindow_.At(40, WindowEvent::Type::Activate);
    ASSERT_EQ(LibraryStart(), 0);
    ASSERT_EQ(MessageLoopStep(), 0);
    EXPECT_EQ(WindowIsActive(), 0);
    EXPECT_EQ(InactiveWaitNeeded(), 1);
    const uint64_t sleepsBefore = platform_.clock.Sleeps();
    EXPECT_EQ(MessageLoopStep(), 0);
    EXPECT_GT(pollWindow_.Polls(), 40);
    EXPECT_EQ(WindowIsActive(), 1);
    EXPECT_GE(platform_.clock.Sleeps() - sleepsBefore, 40u) << "the wait sleeps between passes";
    EXPECT_EQ(InactiveWaitNeeded(), 0);
}

// A pump that waits for an inactive window still does the sound work and the pool trim on
// each of its passes.
TEST_F(LibraryTest, InactiveWaitKeepsServingSoundAndTheTrim) {
    static int sounds = 0, trims = 0;
    const WINDOW_PART_HOOKS saved = WindowPartHooksGet();
    WINDOW_PART_HOOKS& hooks = WindowPartHooksGet();
    hooks.SoundPumpWork = [] { ++sounds; };
    hooks.SysMemPoolsTrim = [] { ++trims; };
    UsePollWindow();
    pollWindow_.At(0, WindowEvent::Type::Deactivate);
    pollWindow_.At(40, WindowEvent::Type::Activate);
    ASSERT_EQ(LibraryStart(), 0);
    ASSERT_EQ(MessageLoopStep(), 0);
    ASSERT_EQ(WindowIsActive(), 0);
    sounds = trims = 0;
    EXPECT_EQ(MessageLoopStep(), 0);
    ASSERT_EQ(WindowIsActive(), 1);
    EXPECT_GE(sounds, 39) << "one per waiting pass";
    EXPECT_GE(trims, 39);
    EXPECT_EQ(LibraryStop(), 0);
    WindowPartHooksGet() = saved;
}

TEST_F(LibraryTest, InactiveWindowDoesNotBlockWhenRunningInBackground) {
    UsePollWindow();
    RunInBackgroundSet(1);
    pollWindow_.At(0, WindowEvent::Type::Deactivate);
    pollWindow_.At(40, WindowEvent::Type::Activate);
    ASSERT_EQ(LibraryStart(), 0);
    EXPECT_EQ(RunInBackgroundGet(), 1);
    ASSERT_EQ(MessageLoopStep(), 0);
    EXPECT_EQ(WindowIsActive(), 0);
    EXPECT_EQ(InactiveWaitNeeded(), 0);
    const int polls = pollWindow_.Polls();
    EXPECT_EQ(MessageLoopStep(), 0);
    EXPECT_LE(pollWindow_.Polls() - polls, 1);
    EXPECT_EQ(WindowIsActive(), 0);
    EXPECT_EQ(WindowInactiveWait(), 0);
}

TEST_F(LibraryTest, CloseWhileWaitingInactiveEndsTheWait) {
    UsePollWindow();
    pollWindow_.At(0, WindowEvent::Type::Deactivate);
    pollWindow_.At(25, WindowEvent::Type::Close);
    ASSERT_EQ(LibraryStart(), 0);
    ASSERT_EQ(MessageLoopStep(), 0);
    EXPECT_EQ(WindowInactiveWait(), -1);
    EXPECT_EQ(MessageLoopStep(), -1);
    EXPECT_EQ(MessageLoopStep(), -1);
}

// The mask calls that touch the screen or load a file first wait for an inactive window, as
// draws do.
TEST_F(LibraryTest, MaskCallsWaitWhileTheWindowIsInactive) {
    UsePollWindow();
    ASSERT_EQ(LibraryStart(), 0);
    ASSERT_EQ(MessageLoopStep(), 0);
    const struct {
        const char* name;
        int (*call)();
        int result;
    } cases[] = {
        {"MaskScreenCreate", [] { return MaskScreenCreate(); }, 0},
        {"MaskScreenFill", [] { return MaskScreenFill(1); }, 0},
        {"MaskLoad", [] { return int(MaskLoad("no_such_mask.png")); }, -1},
    };
    for (const auto& c : cases) {
        WindowStateGet().active = 0;
        ASSERT_EQ(InactiveWaitNeeded(), 1) << c.name;
        const int polls = pollWindow_.Polls();
        pollWindow_.At(polls + 30, WindowEvent::Type::Activate);
        EXPECT_EQ(c.call(), c.result) << c.name;
        EXPECT_GE(pollWindow_.Polls() - polls, 30) << c.name << " waited for the activation";
        EXPECT_EQ(WindowIsActive(), 1) << c.name;
    }
    EXPECT_EQ(LibraryStop(), 0);
}

// Activation changes that arrive in one pass are replayed in arrival order.
TEST_F(LibraryTest, ActivationChangesAreReplayedInOrder) {
    UsePollWindow();
    pollWindow_.At(0, WindowEvent::Type::Deactivate);
    pollWindow_.At(0, WindowEvent::Type::Activate);
    ASSERT_EQ(LibraryStart(), 0);
    ASSERT_EQ(MessageLoopStep(), 0);
    EXPECT_EQ(WindowIsActive(), 1);
    EXPECT_EQ(WindowStateGet().activationCount, 0);
}

}  // namespace

namespace {

// The window opens with the style table's words for the mode, and its sizing hook keeps the
// draw screen's aspect and sets the scale rates.
TEST_F(LibraryTest, WindowStylesAndSizingHook) {
    UsePollWindow();
    EXPECT_EQ(WindowStyleModeSet(12), -1);
    ASSERT_EQ(WindowStyleModeSet(7), 0);
    ASSERT_EQ(WindowResizableSet(1, 1), 0);
    ASSERT_EQ(LibraryStart(), 0);
    const Platform::WindowDesc& desc = pollWindow_.Desc();
    EXPECT_EQ(desc.style, 0x80CB0000u | 0x00040000u);
    EXPECT_EQ(desc.exStyle, 0x100u);
    EXPECT_EQ(desc.showCommand, 5);
    EXPECT_TRUE(desc.resizable);
    ASSERT_NE(desc.sizing, nullptr);

    Platform::SizingRequest request;
    request.left = 10;
    request.top = 20;
    request.right = 10 + 808;
    request.bottom = 20 + 300;
    request.edge = 2;  // the right edge
    request.frameWidth = 8;
    request.frameHeight = 30;
    request.desktopWidth = 1920;
    request.desktopHeight = 1080;
    desc.sizing(request, desc.sizingUser);
    EXPECT_EQ(request.left, 10);
    EXPECT_EQ(request.top, 20);
    EXPECT_EQ(request.right, 10 + 808);
    EXPECT_EQ(request.bottom, 20 + 600 + 30);
    double x = 0, y = 0;
    EXPECT_DOUBLE_EQ(WindowScaleGet(&x, &y), 1.25);
    EXPECT_DOUBLE_EQ(y, 1.25);

    // An edge number outside the eight leaves the proposal alone.
    Platform::SizingRequest odd = request;
    odd.edge = 9;
    desc.sizing(odd, desc.sizingUser);
    EXPECT_EQ(odd.bottom, request.bottom);
}

}  // namespace

namespace {

// The on-screen log starts once graphics has (it is never shown) and ends with the library.
TEST_F(LibraryTest, OnScreenLogStartsAfterGraphicsAndEndsWithTheLibrary) {
    EXPECT_EQ(ScreenLogDeviceReady(), 0);
    ASSERT_EQ(LibraryStart(), 0);
    EXPECT_EQ(ScreenLogDeviceReady(), 1);
    EXPECT_EQ(ScreenLogState().initialised, 1);
    EXPECT_EQ(ScreenLogState().fontSize, 16);
    EXPECT_EQ(ScreenLogShownGet(), 0);
    LibraryStop();
    EXPECT_EQ(ScreenLogState().initialised, 0);
    EXPECT_EQ(ScreenLogDeviceReady(), 0);
}

class FixedDpi final : public Platform::SystemInfoService {
public:
    explicit FixedDpi(int dpi) : dpi_(dpi) {}
    bool OsVersion(Platform::OsVersionRaw&) override { return false; }
    int LogicalProcessorCount() override { return 2; }
    int DisplayDpi() override { return dpi_; }

private:
    int dpi_;
};

// A display at 144 DPI makes the window 1.5 times the draw size unless the application set
// a scale itself.
TEST_F(LibraryTest, DisplayDpiScalesTheWindowUnlessAScaleWasSet) {
    struct Case {
        int dpi;
        double appScale;  // 0: none set
        int width, height;
    };
    const Case cases[] = {{96, 0, 640, 480}, {144, 0, 960, 720}, {120, 0, 800, 600}, {144, 2, 1280, 960}};
    for (const Case& c : cases) {
        WindowStateReset();
        FixedDpi dpi(c.dpi);
        Platform::Services services = platform_.Services();
        services.window = &pollWindow_;
        services.systemInfo = &dpi;
        Platform::Install(services);
        if (c.appScale > 0) WindowScaleSet(c.appScale, 0);
        ASSERT_EQ(LibraryStart(), 0) << c.dpi;
        EXPECT_EQ(pollWindow_.Desc().clientWidth, c.width) << c.dpi << " " << c.appScale;
        EXPECT_EQ(pollWindow_.Desc().clientHeight, c.height) << c.dpi << " " << c.appScale;
        LibraryStop();
        Platform::Install(platform_.Services());
    }
}

}  // namespace

namespace {

// A window of the same class already open means a second instance: start-up fails with its
// code and opens nothing. The class is the title set before start-up, else a fixed name.
TEST_F(LibraryTest, SecondInstanceIsRefusedByWindowClass) {
    UsePollWindow();
    pollWindow_.SetClassInUse(true);
    EXPECT_EQ(LibraryStart(), -1);
    EXPECT_EQ(pollWindow_.AskedClass(), "Z123987O");
    EXPECT_EQ(LastErrorCode(), kStartErrorDoubleLaunch);
    EXPECT_FALSE(pollWindow_.IsOpen());
    EXPECT_EQ(MessageLoopStep(), -1);
    EXPECT_EQ(EndRequestGet(), 1);
    const std::string log = ReadLog();
    EXPECT_NE(log.find("ソフトの二重起動検査... 二重起動されています、ソフトを終了します"), std::string::npos) << log;
    EXPECT_NE(log.find("DArorizの初期化処理失敗"), std::string::npos) << log;
}

TEST_F(LibraryTest, WindowClassFollowsTheTitleSetBeforeStart) {
    UsePollWindow();
    ASSERT_EQ(WindowTitleSet("My Game"), 0);
    ASSERT_EQ(LibraryStart(), 0);
    EXPECT_EQ(pollWindow_.AskedClass(), "My Game");
    EXPECT_EQ(pollWindow_.Desc().className, "My Game");
    EXPECT_NE(ReadLog().find("二重起動はされていませんでした"), std::string::npos);
}

}  // namespace
