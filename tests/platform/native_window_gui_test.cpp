// The platform's main window on this target's real window system (a display is needed):
// what the window seam promises, checked against what the window system itself reports.
#ifndef _WIN32
#include <SDL.h>
#endif
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/services.h"
#include "platform/window_commands.h"
#include "support/process.h"
#include "support/window_probe.h"

// In a namespace of this file's own: another test of the same unity batch may include it too.
namespace native_window_icon {
#include "program_icon_oracle.inc"
}  // namespace native_window_icon

namespace {

using namespace std::chrono_literals;
using Platform::WindowEvent;
using Type = WindowEvent::Type;

constexpr char kHolderClass[] = "Tarq class holder";
constexpr char kHolderTitle[] = "Tarq class holder window";

// Style mode 7 of the layer's table (caption, system menu, minimise and maximise boxes)
// with the sizing frame, and its extended style (window edge).
constexpr uint32_t kMode7Style = 0x80CB0000u | 0x00040000u;
constexpr uint32_t kMode7ExStyle = 0x100u;
constexpr uint32_t kVisible = 0x10000000u;

struct Recorder {
    std::vector<WindowEvent> events;
    bool Has(Type type) const {
        return std::any_of(events.begin(), events.end(), [&](const WindowEvent& e) { return e.type == type; });
    }
    static bool Sink(const WindowEvent& event, void* user) {
        static_cast<Recorder*>(user)->events.push_back(event);
        return true;
    }
};

// True when `expected` appears in `events` in this order (other events may come between).
bool InOrder(const std::vector<WindowEvent>& events, const std::vector<WindowEvent>& expected) {
    size_t next = 0;
    for (const WindowEvent& event : events)
        if (next < expected.size() && event == expected[next]) ++next;
    return next == expected.size();
}

std::string Describe(const std::vector<WindowEvent>& events) {
    std::string text;
    for (const WindowEvent& e : events)
        text += "{type " + std::to_string(int(e.type)) + " x " + std::to_string(e.x) + " y " + std::to_string(e.y) +
                " w " + std::to_string(e.width) + " h " + std::to_string(e.height) + " button " +
                std::to_string(e.button) + " delta " + std::to_string(e.delta) + "} ";
    return text;
}

WindowEvent Event(Type type) {
    WindowEvent event;
    event.type = type;
    return event;
}

WindowEvent Mouse(Type type, int x, int y, int button) {
    WindowEvent event = Event(type);
    event.x = x, event.y = y, event.button = button;
    return event;
}

WindowEvent Wheel(Type type, int delta) {
    WindowEvent event = Event(type);
    event.delta = delta;
    return event;
}

class NativeWindowGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!probe_.Connected()) {
            if (std::getenv("TARQ_REQUIRE_DISPLAY")) FAIL() << "no display although the test run requires one";
            GTEST_SKIP() << "no display";
        }
        window_ = Platform::NativeServices().window;
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        if (!window_) return;
        window_->SetMessageHook(nullptr, nullptr);
        window_->Close();
        window_->SetEventSink(nullptr, nullptr);
    }

    // Opens a window with the recorder as its sink and waits until the system shows it.
    bool Open(Platform::WindowDesc desc) {
        window_->SetEventSink(&Recorder::Sink, &recorder_);
        if (!window_->Open(desc)) return false;
        return PumpUntil(20s, [&] { return probe_.Find(desc.title); });
    }

    template <typename Condition>
    bool PumpUntil(std::chrono::milliseconds timeout, Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            window_->PumpMessages();
            if (condition()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
    }

    TestSupport::WindowProbe probe_;
    Platform::WindowService* window_ = nullptr;
    Recorder recorder_;
};

// Run only as the child of ClassInUseSeesAnotherProgramsWindow: holds a window of a known
// class until it is asked to close.
TEST_F(NativeWindowGuiTest, DISABLED_HoldsAWindowOfAClass) {
    Platform::WindowDesc desc;
    desc.clientWidth = 200;
    desc.clientHeight = 100;
    desc.title = kHolderTitle;
    desc.className = kHolderClass;
    ASSERT_TRUE(Open(desc));
    ASSERT_TRUE(PumpUntil(60s, [&] { return recorder_.Has(Type::Close); }));
    window_->Close();
}

TEST_F(NativeWindowGuiTest, ClassInUseSeesAnotherProgramsWindow) {
    EXPECT_FALSE(window_->ClassInUse(kHolderClass));
#ifdef _WIN32
    const std::string self = TestSupport::ProgramDirectory() + "\\tarq_tests.exe";
#else
    const std::string self = TestSupport::ProgramDirectory() + "/tarq_tests";
    // The X libraries' own leaks would fail the child at exit; ours are checked elsewhere.
    const TestSupport::ScopedEnvironment leakCheckOff("ASAN_OPTIONS", "detect_leaks=0");
#endif
    TestSupport::ChildProcess holder(
        self, {"--gtest_filter=NativeWindowGuiTest.DISABLED_HoldsAWindowOfAClass", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(holder.Started()) << self;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!probe_.Find(kHolderTitle) && holder.IsRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(probe_.Find(kHolderTitle)) << "the holder's window did not appear";

    EXPECT_TRUE(window_->ClassInUse(kHolderClass));
    EXPECT_FALSE(window_->ClassInUse("Tarq class holder 2"));
    EXPECT_FALSE(window_->ClassInUse("Tarq class"));
    EXPECT_FALSE(window_->ClassInUse(""));
    // Another program's window is not ours to destroy: the sweep leaves it and returns.
    window_->DestroyClassWindows(kHolderClass);
    EXPECT_TRUE(window_->ClassInUse(kHolderClass));
    EXPECT_TRUE(holder.IsRunning());

    ASSERT_TRUE(probe_.RequestClose());
    int exitCode = -1;
    ASSERT_TRUE(holder.WaitForExit(30000, exitCode));
    EXPECT_EQ(exitCode, 0);
    // The window system forgets the window of a program that ended.
    const auto gone = std::chrono::steady_clock::now() + 10s;
    while (window_->ClassInUse(kHolderClass) && std::chrono::steady_clock::now() < gone)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(window_->ClassInUse(kHolderClass));
}

TEST_F(NativeWindowGuiTest, OwnClassIsInUseWhileOpen) {
    Platform::WindowDesc desc;
    desc.title = "Tarq own class";
    desc.className = "Tarq own class name";
    ASSERT_TRUE(Open(desc));
    EXPECT_TRUE(window_->ClassInUse(desc.className));
    window_->Close();
    EXPECT_TRUE(PumpUntil(10s, [&] { return !window_->ClassInUse(desc.className); }));
    // Once unregistered, the class is registered again by the next window.
    window_->UnregisterClass(desc.className);
    ASSERT_TRUE(Open(desc));
    EXPECT_TRUE(window_->ClassInUse(desc.className));

    // The sweep at shut-down destroys our own window of the class, which reports it.
    recorder_.events.clear();
    window_->DestroyClassWindows(desc.className);
    EXPECT_FALSE(window_->IsOpen());
    EXPECT_TRUE(recorder_.Has(Type::Destroyed));
    EXPECT_TRUE(PumpUntil(10s, [&] { return !window_->ClassInUse(desc.className); }));
}

// While locked (exclusive full screen), a move by the user leaves the window where it is.
TEST_F(NativeWindowGuiTest, PositionLockKeepsTheWindowInPlace) {
    Platform::WindowDesc desc;
    desc.title = "Tarq lock";
    desc.positioned = true;
    desc.x = 60;
    desc.y = 70;
    ASSERT_TRUE(Open(desc));
    PumpUntil(200ms, [] { return false; });
    const Platform::WindowRects before = window_->Rects();
    const int width = before.windowRight - before.windowLeft, height = before.windowBottom - before.windowTop;
    [[maybe_unused]] int clientX = 0, clientY = 0;

    window_->SetPositionLocked(true);
    int left = 300, top = 200, right = 300 + width, bottom = 200 + height;
    ASSERT_TRUE(probe_.ProposeMove(left, top, right, bottom));
#ifdef _WIN32
    EXPECT_EQ(left, before.windowLeft);
    EXPECT_EQ(top, before.windowTop);
    EXPECT_EQ(right, before.windowRight);
    EXPECT_EQ(bottom, before.windowBottom);
#else
    // The window system moves it; the window goes back.
    PumpUntil(300ms, [] { return false; });
    EXPECT_TRUE(PumpUntil(10s,
                          [&] {
                              return probe_.ClientOrigin(clientX, clientY) && clientX == before.clientLeft &&
                                     clientY == before.clientTop;
                          }))
        << clientX << "," << clientY;
#endif

    window_->SetPositionLocked(false);
    left = 300, top = 200, right = 300 + width, bottom = 200 + height;
    ASSERT_TRUE(probe_.ProposeMove(left, top, right, bottom));
#ifdef _WIN32
    EXPECT_EQ(left, 300);
    EXPECT_EQ(top, 200);
#else
    EXPECT_TRUE(
        PumpUntil(10s, [&] { return probe_.ClientOrigin(clientX, clientY) && clientX == 300 && clientY == 200; }))
        << clientX << "," << clientY;
    EXPECT_TRUE(PumpUntil(10s, [&] {
        return std::any_of(recorder_.events.begin(), recorder_.events.end(),
                           [](const WindowEvent& e) { return e.type == Type::Move && e.x == 300 && e.y == 200; });
    })) << Describe(recorder_.events);
#endif
}

#ifdef _WIN32
// The screen's top rows set as the menu band answer hit tests as the menu bar (HTMENU);
// below them, above the screen, or without a band, the system answers.
TEST_F(NativeWindowGuiTest, MenuBandAnswersHitTestsAsTheMenuBar) {
    Platform::WindowDesc desc;
    desc.clientWidth = 200;
    desc.clientHeight = 150;
    desc.title = "Tarq menu band";
    ASSERT_TRUE(Open(desc));
    const Platform::WindowRects rects = window_->Rects();
    const int x = (rects.clientLeft + rects.clientRight) / 2;
    constexpr int kHtMenu = 5;
    const struct {
        int band, y;
        bool menu;
    } cases[] = {{8, 0, true}, {8, 7, true}, {8, 8, false}, {8, -1, false}, {0, 0, false}, {0, 7, false}};
    for (const auto& c : cases) {
        window_->SetMenuBand(c.band);
        int result = -1;
        ASSERT_TRUE(probe_.HitTest(x, c.y, result));
        EXPECT_EQ(result == kHtMenu, c.menu) << c.band << " " << c.y << " " << result;
    }
}
#endif

TEST_F(NativeWindowGuiTest, FirstPaintCoversTheClientAreaAndAFillBlackensIt) {
    Platform::WindowDesc desc;
    desc.clientWidth = 320;
    desc.clientHeight = 200;
    desc.title = "Tarq paint";
    ASSERT_TRUE(Open(desc));
    ASSERT_TRUE(PumpUntil(10s, [&] { return recorder_.Has(Type::Paint); })) << Describe(recorder_.events);
    const auto paint = std::find_if(recorder_.events.begin(), recorder_.events.end(),
                                    [](const WindowEvent& e) { return e.type == Type::Paint; });
    EXPECT_EQ(paint->x, 0);
    EXPECT_EQ(paint->y, 0);
    EXPECT_EQ(paint->width, 320);
    EXPECT_EQ(paint->height, 200);
#ifdef _WIN32
    // The paint leaves the area to its owner; the fill the layer asks for before it starts
    // blackens it.
    window_->PaintAreaFill(paint->x, paint->y, paint->width, paint->height);
    uint32_t pixel = 0xFFFFFFFF;
    EXPECT_TRUE(probe_.ReadPixel(160, 100, pixel));
    EXPECT_EQ(pixel, 0u);
#endif
}

TEST_F(NativeWindowGuiTest, MoveToAndRectsAgreeWithTheWindowSystem) {
    Platform::WindowDesc desc;
    desc.clientWidth = 300;
    desc.clientHeight = 200;
    desc.title = "Tarq move";
    desc.positioned = true;
    desc.x = 40;
    desc.y = 50;
    ASSERT_TRUE(Open(desc));
    Platform::WindowRects rects = window_->Rects();
    EXPECT_EQ(rects.windowLeft, 40);
    EXPECT_EQ(rects.windowTop, 50);
    EXPECT_EQ(rects.clientRight - rects.clientLeft, 300);
    EXPECT_EQ(rects.clientBottom - rects.clientTop, 200);

    const int frameWidth = rects.windowRight - rects.windowLeft - 300;
    const int frameHeight = rects.windowBottom - rects.windowTop - 200;
    window_->MoveTo(120, 90, 400 + frameWidth, 250 + frameHeight);
    int width = 0, height = 0, x = 0, y = 0;
    EXPECT_TRUE(PumpUntil(10s,
                          [&] {
                              return probe_.ClientSize(width, height) && width == 400 && height == 250 &&
                                     probe_.ClientOrigin(x, y) && x == window_->Rects().clientLeft &&
                                     y == window_->Rects().clientTop;
                          }))
        << width << "x" << height << " at " << x << "," << y;
    rects = window_->Rects();
    EXPECT_EQ(rects.windowLeft, 120);
    EXPECT_EQ(rects.windowTop, 90);
    EXPECT_EQ(rects.windowRight, 120 + 400 + frameWidth);
    EXPECT_EQ(rects.windowBottom, 90 + 250 + frameHeight);
    EXPECT_EQ(rects.clientRight - rects.clientLeft, 400);
    EXPECT_EQ(rects.clientBottom - rects.clientTop, 250);
    int clientX = 0, clientY = 0;
    ASSERT_TRUE(probe_.ClientOrigin(clientX, clientY));
    EXPECT_EQ(rects.clientLeft, clientX);
    EXPECT_EQ(rects.clientTop, clientY);

    const Platform::DesktopInfo desktop = window_->Desktop();
    EXPECT_GT(desktop.width, 0);
    EXPECT_GT(desktop.height, 0);
    EXPECT_GE(desktop.workLeft, desktop.left);
    EXPECT_LE(desktop.workRight, desktop.left + desktop.width);
    EXPECT_LT(desktop.workTop, desktop.workBottom);
    // A 24-bit display keeps its pixels in 32 bits, and the layer refuses a 24-bit desktop.
    EXPECT_EQ(desktop.bitsPerPixel, 32);
    EXPECT_GT(desktop.dpi, 0);
}

// The frame the seam computes for a style is the frame the window system then draws.
TEST_F(NativeWindowGuiTest, SetStylesAndFrameSizeAgreeWithTheWindowSystem) {
    Platform::WindowDesc desc;
    desc.title = "Tarq styles";
    ASSERT_TRUE(Open(desc));
    window_->SetStyles(kMode7Style | kVisible, kMode7ExStyle);
#ifdef _WIN32
    uint32_t style = 0, exStyle = 0;
    ASSERT_TRUE(probe_.Styles(style, exStyle));
    // The system adds clip-siblings (0x04000000) to every top-level window itself.
    EXPECT_EQ(style & 0xFBFF0000u, kMode7Style | kVisible) << std::hex << style;
    EXPECT_EQ(exStyle & 0x1FFu, kMode7ExStyle) << std::hex << exStyle;
#endif
    int windowWidth = 0, windowHeight = 0;
    window_->FrameSize(kMode7Style | kVisible, kMode7ExStyle, 512, 384, windowWidth, windowHeight);
    EXPECT_GE(windowWidth, 512);
    EXPECT_GE(windowHeight, 384);
    window_->MoveTo(30, 30, windowWidth, windowHeight);
    int width = 0, height = 0;
    EXPECT_TRUE(PumpUntil(10s, [&] { return probe_.ClientSize(width, height) && width == 512 && height == 384; }))
        << width << "x" << height;
    const Platform::WindowRects rects = window_->Rects();
    EXPECT_EQ(rects.windowRight - rects.windowLeft, windowWidth);
    EXPECT_EQ(rects.windowBottom - rects.windowTop, windowHeight);
#ifdef _WIN32
    int frameWidth = 0, frameHeight = 0;
    ASSERT_TRUE(probe_.FrameSize(frameWidth, frameHeight));
    EXPECT_EQ(frameWidth, windowWidth - 512);
    EXPECT_EQ(frameHeight, windowHeight - 384);
    // A caption and a sizing frame take room on Windows.
    EXPECT_GT(frameHeight, frameWidth);
#endif
}

TEST_F(NativeWindowGuiTest, CloseRequestReachesTheSinkAndCloseReportsDestroyed) {
    Platform::WindowDesc desc;
    desc.title = "Tarq close";
    ASSERT_TRUE(Open(desc));
    ASSERT_TRUE(probe_.RequestClose());
    ASSERT_TRUE(PumpUntil(10s, [&] { return recorder_.Has(Type::Close); })) << Describe(recorder_.events);
    // The request alone closes nothing: the owner decides.
    for (int i = 0; i < 5; ++i) window_->PumpMessages();
    EXPECT_TRUE(window_->IsOpen());
    EXPECT_TRUE(probe_.Find(desc.title));
    EXPECT_FALSE(recorder_.Has(Type::Destroyed));

    window_->Close();
    EXPECT_FALSE(window_->IsOpen());
    ASSERT_FALSE(recorder_.events.empty());
    EXPECT_EQ(recorder_.events.back().type, Type::Destroyed);
    EXPECT_EQ(window_->NativeHandle(), 0u);
#ifdef _WIN32
    // The window's end also ends the thread's message loop.
    EXPECT_TRUE(PumpUntil(5s, [&] { return recorder_.Has(Type::Quit); }));
#endif
}

TEST_F(NativeWindowGuiTest, WithoutASinkEventsWaitForPollEvents) {
    Platform::WindowDesc desc;
    desc.title = "Tarq poll";
    ASSERT_TRUE(window_->Open(desc));
    ASSERT_TRUE(PumpUntil(20s, [&] { return probe_.Find(desc.title); }));
    ASSERT_TRUE(probe_.RequestClose());
    std::vector<WindowEvent> events;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::none_of(events.begin(), events.end(), [](const WindowEvent& e) { return e.type == Type::Close; }) &&
           std::chrono::steady_clock::now() < deadline) {
        window_->PollEvents(events);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const WindowEvent& e) { return e.type == Type::Close; }));
    EXPECT_TRUE(recorder_.events.empty());
}

#ifdef _WIN32
TEST_F(NativeWindowGuiTest, ShowCursorDrivesTheDisplayCount) {
    Platform::WindowDesc desc;
    desc.title = "Tarq cursor";
    ASSERT_TRUE(Open(desc));
    int count = 0;
    window_->ShowCursor(false);
    ASSERT_TRUE(probe_.CursorDisplayCount(count));
    EXPECT_EQ(count, -1);
    window_->ShowCursor(false);  // already hidden: stays just below showing
    ASSERT_TRUE(probe_.CursorDisplayCount(count));
    EXPECT_EQ(count, -1);
    window_->ShowCursor(true);
    ASSERT_TRUE(probe_.CursorDisplayCount(count));
    EXPECT_EQ(count, 0);
    window_->ShowCursor(true);
    ASSERT_TRUE(probe_.CursorDisplayCount(count));
    EXPECT_EQ(count, 0);
}

TEST_F(NativeWindowGuiTest, TopmostAndShowCommandsChangeTheWindow) {
    Platform::WindowDesc desc;
    desc.title = "Tarq topmost";
    ASSERT_TRUE(Open(desc));
    constexpr uint32_t kTopmost = 0x8;  // WS_EX_TOPMOST
    uint32_t style = 0, exStyle = 0;
    window_->SetTopmost(true);
    ASSERT_TRUE(probe_.Styles(style, exStyle));
    EXPECT_EQ(exStyle & kTopmost, kTopmost);
    window_->SetTopmost(false);
    ASSERT_TRUE(probe_.Styles(style, exStyle));
    EXPECT_EQ(exStyle & kTopmost, 0u);

    recorder_.events.clear();
    window_->Show(6);  // SW_MINIMIZE
    WindowEvent minimised = Event(Type::Resize);
    minimised.sizeKind = WindowEvent::SizeKind::Minimised;
    EXPECT_TRUE(PumpUntil(10s, [&] { return InOrder(recorder_.events, {minimised}); })) << Describe(recorder_.events);
    window_->Show(9);  // SW_RESTORE
    WindowEvent restored = Event(Type::Resize);
    restored.width = desc.clientWidth, restored.height = desc.clientHeight;
    EXPECT_TRUE(PumpUntil(10s, [&] {
        return InOrder(recorder_.events, {minimised, restored});
    })) << Describe(recorder_.events);
}

intptr_t LParam(int x, int y) {
    return intptr_t(uint32_t(uint16_t(int16_t(x))) | uint32_t(uint16_t(int16_t(y))) << 16);
}

uintptr_t HighWord(int value) {
    return uintptr_t(uint32_t(uint16_t(int16_t(value))) << 16);
}

// Messages as the system posts them, and the events they must become.
TEST_F(NativeWindowGuiTest, PostedMessagesArriveAsEvents) {
    Platform::WindowDesc desc;
    desc.title = "Tarq messages";
    ASSERT_TRUE(Open(desc));
    PumpUntil(200ms, [] { return false; });
    recorder_.events.clear();

    WindowEvent minimisedActivate = Event(Type::Activate);
    minimisedActivate.minimised = true;
    WindowEvent maximised = Event(Type::Resize);
    maximised.width = 800, maximised.height = 600, maximised.sizeKind = WindowEvent::SizeKind::Maximised;
    WindowEvent moved = Event(Type::Move);
    moved.x = -20, moved.y = 30;
    WindowEvent display = Event(Type::DisplayChange);
    display.bits = 16;
    WindowEvent notice1Set = Event(Type::InputNotify);
    notice1Set.key = 1, notice1Set.x = 1;
    WindowEvent notice2Cleared = Event(Type::InputNotify);
    notice2Cleared.key = 2;
    WindowEvent socket = Event(Type::SocketMessage);
    socket.x = 3, socket.y = 0x20;
    struct Case {
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
        WindowEvent expected;
    };
    const Case cases[] = {
        {0x0200, 0, LParam(-5, 7), Mouse(Type::MouseMove, -5, 7, 0)},    // WM_MOUSEMOVE
        {0x0201, 1, LParam(10, 20), Mouse(Type::MouseDown, 10, 20, 1)},  // WM_LBUTTONDOWN
        {0x0202, 0, LParam(11, 21), Mouse(Type::MouseUp, 11, 21, 1)},
        {0x0204, 2, LParam(30, 40), Mouse(Type::MouseDown, 30, 40, 2)},  // right
        {0x0205, 0, LParam(31, 41), Mouse(Type::MouseUp, 31, 41, 2)},
        {0x0207, 0x10, LParam(50, 60), Mouse(Type::MouseDown, 50, 60, 4)},  // middle
        {0x0208, 0, LParam(51, 61), Mouse(Type::MouseUp, 51, 61, 4)},
        {0x020A, HighWord(-120), LParam(200, 200), Wheel(Type::Wheel, -120)},  // WM_MOUSEWHEEL
        {0x020A, HighWord(240), LParam(200, 200), Wheel(Type::Wheel, 240)},
        {0x020E, HighWord(120), LParam(200, 200), Wheel(Type::HWheel, 120)},  // WM_MOUSEHWHEEL
        {0x0006, 1 | HighWord(1), 0, minimisedActivate},                      // WM_ACTIVATE, minimised
        {0x0006, 0, 0, Event(Type::Deactivate)},
        {0x0005, 2, LParam(800, 600), maximised},   // WM_SIZE, SIZE_MAXIMIZED
        {0x0003, 0, LParam(-20, 30), moved},        // WM_MOVE
        {0x007E, 16, LParam(640, 480), display},    // WM_DISPLAYCHANGE
        {0x0219, 7, 0, Event(Type::DeviceChange)},  // WM_DEVICECHANGE, nodes changed
        {0x0231, 0, 0, Event(Type::HoldEnter)},     // WM_ENTERSIZEMOVE
        {0x0232, 0, 0, Event(Type::HoldLeave)},     // WM_EXITSIZEMOVE
        {0x046F, 1, 0, notice1Set},                 // the input part's notices
        {0x0470, 5, 0, notice2Cleared},
        {0x03B9, 1, 0, Event(Type::MciNotify)},  // MM_MCINOTIFY
        {0x0505, 3, 0x20, socket},               // a socket notice
    };
    std::vector<WindowEvent> expected;
    for (const Case& c : cases) {
        ASSERT_TRUE(probe_.Post(c.message, c.wParam, c.lParam)) << std::hex << c.message;
        expected.push_back(c.expected);
    }
    EXPECT_TRUE(PumpUntil(10s, [&] { return InOrder(recorder_.events, expected); })) << Describe(recorder_.events);
}

struct HookLog {
    std::vector<uint32_t> messages;
};

intptr_t SwallowClose(uintptr_t, uint32_t message, uintptr_t, intptr_t, bool& skipDefault, void* user) {
    static_cast<HookLog*>(user)->messages.push_back(message);
    if (message == 0x0010) skipDefault = true;  // WM_CLOSE
    return 0;
}

TEST_F(NativeWindowGuiTest, MessageHookSeesMessagesFirstAndCanKeepThem) {
    Platform::WindowDesc desc;
    desc.title = "Tarq hook";
    ASSERT_TRUE(Open(desc));
    HookLog log;
    window_->SetMessageHook(&SwallowClose, &log);
    ASSERT_TRUE(probe_.Post(0x0010, 0, 0));
    ASSERT_TRUE(probe_.Post(0x0201, 1, LParam(3, 4)));
    ASSERT_TRUE(PumpUntil(10s, [&] { return recorder_.Has(Type::MouseDown); }));
    EXPECT_NE(std::find(log.messages.begin(), log.messages.end(), 0x0010u), log.messages.end());
    EXPECT_NE(std::find(log.messages.begin(), log.messages.end(), 0x0201u), log.messages.end());
    EXPECT_FALSE(recorder_.Has(Type::Close));
}

// A frame change has the system recompute the frame and paints what waits at once, before
// any message is taken from the queue.
TEST_F(NativeWindowGuiTest, FrameChangedRecomputesTheFrameAndPaintsAtOnce) {
    Platform::WindowDesc desc;
    desc.title = "Tarq frame change";
    ASSERT_TRUE(Open(desc));
    PumpUntil(200ms, [] { return false; });
    HookLog log;
    window_->SetMessageHook(&SwallowClose, &log);
    recorder_.events.clear();
    ASSERT_TRUE(probe_.Invalidate());
    window_->FrameChanged();
    EXPECT_NE(std::find(log.messages.begin(), log.messages.end(), 0x0083u), log.messages.end()) << "no WM_NCCALCSIZE";
    EXPECT_TRUE(recorder_.Has(Type::Paint)) << Describe(recorder_.events);
}
#else
// X11 pointer events sent to the window, and the events they must become (wheel buttons
// 4 and 5 turn vertically, 6 and 7 horizontally).
TEST_F(NativeWindowGuiTest, PointerEventsArriveAsEvents) {
    using Pointer = TestSupport::WindowProbe::Pointer;
    Platform::WindowDesc desc;
    desc.title = "Tarq pointer";
    ASSERT_TRUE(Open(desc));
    PumpUntil(200ms, [] { return false; });
    recorder_.events.clear();
    struct Case {
        Pointer kind;
        int button, x, y;
        WindowEvent expected;
    };
    const Case cases[] = {
        {Pointer::Move, 0, 30, 40, Mouse(Type::MouseMove, 30, 40, 0)},
        {Pointer::Press, 1, 31, 41, Mouse(Type::MouseDown, 31, 41, 1)},
        {Pointer::Release, 1, 32, 42, Mouse(Type::MouseUp, 32, 42, 1)},
        {Pointer::Press, 3, 33, 43, Mouse(Type::MouseDown, 33, 43, 2)},
        {Pointer::Release, 3, 34, 44, Mouse(Type::MouseUp, 34, 44, 2)},
        {Pointer::Press, 2, 35, 45, Mouse(Type::MouseDown, 35, 45, 4)},
        {Pointer::Release, 2, 36, 46, Mouse(Type::MouseUp, 36, 46, 4)},
        {Pointer::Press, 4, 37, 47, Wheel(Type::Wheel, 120)},
        {Pointer::Press, 5, 37, 47, Wheel(Type::Wheel, -120)},
        {Pointer::Press, 7, 37, 47, Wheel(Type::HWheel, 120)},
        {Pointer::Press, 6, 37, 47, Wheel(Type::HWheel, -120)},
    };
    std::vector<WindowEvent> expected;
    for (const Case& c : cases) {
        // SDL places a button where the pointer last moved, as a real pointer would be.
        if (c.kind != Pointer::Move) {
            ASSERT_TRUE(probe_.SendPointer(Pointer::Move, 0, c.x, c.y));
        }
        ASSERT_TRUE(probe_.SendPointer(c.kind, c.button, c.x, c.y));
        expected.push_back(c.expected);
    }
    EXPECT_TRUE(PumpUntil(10s, [&] { return InOrder(recorder_.events, expected); })) << Describe(recorder_.events);
}

// Focus makes the window and the application active; typed keys follow as keys and, while
// typing is wanted, text.
TEST_F(NativeWindowGuiTest, FocusActivatesAndTypingArrives) {
    Platform::WindowDesc desc;
    desc.title = "Tarq focus";
    ASSERT_TRUE(Open(desc));
    window_->SetTypingWanted(true);
    PumpUntil(200ms, [] { return false; });
    ASSERT_TRUE(probe_.TypeText("q"));  // gives the window the focus first
    WindowEvent keyDown = Event(Type::KeyDown), keyUp = Event(Type::KeyUp), typed = Event(Type::Char);
    keyDown.key = keyUp.key = 'Q';
    typed.ch = U'q';
    const std::vector<WindowEvent> expected = {Event(Type::AppActivate), Event(Type::Activate), keyDown, typed, keyUp};
    EXPECT_TRUE(PumpUntil(10s, [&] { return InOrder(recorder_.events, expected); })) << Describe(recorder_.events);
}

#ifndef _WIN32
// SDL sends typed text only with its input method: the window takes neither until a text
// field wants typing or the input method is switched on, so the desktop's input method does
// not take the game's keys. Keys arrive either way.
TEST_F(NativeWindowGuiTest, TextArrivesOnlyWhileTypingOrTheInputMethodIsWanted) {
    Platform::WindowDesc desc;
    desc.title = "Tarq text input";
    ASSERT_TRUE(Open(desc));
    PumpUntil(200ms, [] { return false; });
    const struct {
        const char* name;
        bool typing, ime;
        char key;
        bool text;
    } steps[] = {
        {"neither", false, false, 'a', false},       {"typing wanted", true, false, 'b', true},
        {"input method on", false, true, 'c', true}, {"both", true, true, 'd', true},
        {"neither again", false, false, 'e', false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        window_->SetTypingWanted(step.typing);
        window_->SetImeEnabled(step.ime);
        EXPECT_EQ(SDL_IsTextInputActive() == SDL_TRUE, step.text);
        recorder_.events.clear();
        ASSERT_TRUE(probe_.TypeText(std::string(1, step.key)));
        WindowEvent keyUp = Event(Type::KeyUp);
        keyUp.key = step.key - 'a' + 'A';
        ASSERT_TRUE(PumpUntil(10s, [&] { return InOrder(recorder_.events, {keyUp}); })) << Describe(recorder_.events);
        WindowEvent typed = Event(Type::Char);
        typed.ch = char32_t(step.key);
        EXPECT_EQ(InOrder(recorder_.events, {typed}), step.text) << Describe(recorder_.events);
    }
}

// SDL's text carries printable text only: the control characters a key types with Ctrl come
// from the key itself, as Windows' key translation gives them (Ctrl and a letter types the
// letter's code less 0x40, Ctrl+[ Escape, Ctrl+Back space Delete).
TEST_F(NativeWindowGuiTest, CtrlKeysTypeTheirControlCharacters) {
    Platform::WindowDesc desc;
    desc.title = "Tarq control characters";
    ASSERT_TRUE(Open(desc));
    PumpUntil(200ms, [] { return false; });
    const struct {
        SDL_Scancode scancode;
        SDL_Keycode sym;
        uint16_t mod;
        char32_t typed;  // 0: no character
    } cases[] = {
        {SDL_SCANCODE_H, SDLK_h, KMOD_LCTRL, 0x08},
        {SDL_SCANCODE_I, SDLK_i, KMOD_LCTRL, 0x09},
        {SDL_SCANCODE_M, SDLK_m, KMOD_RCTRL, 0x0D},
        {SDL_SCANCODE_P, SDLK_p, KMOD_LCTRL, 0x10},
        {SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET, KMOD_LCTRL, 0x1B},
        {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_LCTRL, 0x7F},
        {SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL, 0x01},
        {SDL_SCANCODE_V, SDLK_v, KMOD_LCTRL | KMOD_LSHIFT, 0x16},
        {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_NONE, 0x08},
        {SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, 0x0D},
        {SDL_SCANCODE_TAB, SDLK_TAB, KMOD_NONE, 0x09},
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, 0x1B},
        // Printable keys type through SDL's text, never from here.
        {SDL_SCANCODE_H, SDLK_h, KMOD_NONE, 0},
        {SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET, KMOD_LSHIFT, 0},
        // Ctrl with Alt types nothing on Windows either.
        {SDL_SCANCODE_H, SDLK_h, KMOD_LCTRL | KMOD_LALT, 0},
        {SDL_SCANCODE_1, SDLK_1, KMOD_LCTRL, 0},
    };
    recorder_.events.clear();
    std::vector<char32_t> expected;
    for (const auto& c : cases) {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.scancode = c.scancode;
        e.key.keysym.sym = c.sym;
        e.key.keysym.mod = c.mod;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        expected.push_back(0);  // the key itself, then what it types
        if (c.typed) expected.push_back(c.typed);
    }
    SDL_Event end;
    SDL_zero(end);
    end.type = SDL_KEYUP;
    end.key.keysym.scancode = SDL_SCANCODE_F1;
    end.key.keysym.sym = SDLK_F1;
    ASSERT_EQ(SDL_PushEvent(&end), 1);
    ASSERT_TRUE(PumpUntil(10s, [&] { return recorder_.Has(Type::KeyUp); }));
    std::vector<char32_t> seen;
    for (const WindowEvent& e : recorder_.events) {
        if (e.type == Type::KeyDown) seen.push_back(0);
        if (e.type == Type::Char) seen.push_back(e.ch);
    }
    EXPECT_EQ(seen, expected);
}
#endif

struct SizingLog {
    std::vector<Platform::SizingRequest> requests;
};

// Keeps 4:3 by the width, as the layer's hook does for a right-edge or corner drag.
void KeepFourByThree(Platform::SizingRequest& request, void* user) {
    static_cast<SizingLog*>(user)->requests.push_back(request);
    const int width = request.right - request.left - request.frameWidth;
    request.bottom = request.top + width * 3 / 4 + request.frameHeight;
}

// A user resize is answered by the sizing hook once, and the corrected size sticks.
TEST_F(NativeWindowGuiTest, UserResizeKeepsTheHooksAspect) {
    SizingLog log;
    Platform::WindowDesc desc;
    desc.title = "Tarq sizing";
    desc.clientWidth = 640;
    desc.clientHeight = 480;
    desc.resizable = true;
    desc.sizing = &KeepFourByThree;
    desc.sizingUser = &log;
    ASSERT_TRUE(Open(desc));
    PumpUntil(200ms, [] { return false; });
    ASSERT_TRUE(probe_.ResizeClient(800, 300));
    int width = 0, height = 0;
    EXPECT_TRUE(PumpUntil(10s, [&] { return probe_.ClientSize(width, height) && width == 800 && height == 600; }))
        << width << "x" << height;
    PumpUntil(300ms, [] { return false; });
    ASSERT_EQ(log.requests.size(), 1u);
    const Platform::SizingRequest& request = log.requests[0];
    EXPECT_EQ(request.edge, 8);  // both sides changed: the bottom-right corner
    EXPECT_EQ(request.right - request.left - request.frameWidth, 800);
    EXPECT_EQ(request.bottom - request.top - request.frameHeight, 300);
    EXPECT_GT(request.desktopWidth, 0);
    window_->GetClientSize(width, height);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);

    // Only the height changes: the bottom edge.
    ASSERT_TRUE(probe_.ResizeClient(800, 500));
    ASSERT_TRUE(PumpUntil(10s, [&] { return log.requests.size() == 2; }));
    EXPECT_EQ(log.requests[1].edge, 6);
}
#endif

// The window shows the program's own icon (resource 100), as the icon file holds it; an icon
// the program does not have leaves the system's.
TEST_F(NativeWindowGuiTest, ProgramIconIsTheWindowsIcon) {
    Platform::WindowDesc desc;
    desc.title = "Tarq icon";
    desc.iconId = 100;
    ASSERT_TRUE(Open(desc));
    TestSupport::IconPixels icon;
#ifdef _WIN32
    // The system's icon size, as the class icon is loaded.
    const uint32_t* expected = native_window_icon::kProgramIcon32;
    const int side = 32;
    EXPECT_NE(TestSupport::ProgramIconHandle(100), 0u);
    EXPECT_EQ(probe_.ClassIcon(), TestSupport::ProgramIconHandle(100));
#else
    // The largest frame, for the window manager to scale.
    const uint32_t* expected = native_window_icon::kProgramIcon64;
    const int side = 64;
#endif
    ASSERT_TRUE(PumpUntil(10s, [&] { return probe_.Icon(icon); }));
    EXPECT_TRUE(TestSupport::IconMatches(icon, expected, side));
    window_->SetIcon(7);
    EXPECT_TRUE(PumpUntil(10s, [&] { return !probe_.Icon(icon); }));
    window_->SetIcon(100);
    ASSERT_TRUE(PumpUntil(10s, [&] { return probe_.Icon(icon); }));
    EXPECT_TRUE(TestSupport::IconMatches(icon, expected, side));
}

#ifndef _WIN32
// The frame for a style is the window manager's frame when the style has a caption (the
// window then has one) and none otherwise, also while the window has no caption itself: the
// frame a captioned window would get is the one the window manager drew round it before.
TEST_F(NativeWindowGuiTest, FrameSizeFollowsTheStyleAgainstAKnownFrame) {
    Platform::WindowDesc desc;
    desc.title = "Tarq frame";
    desc.clientWidth = 320;
    desc.clientHeight = 240;
    ASSERT_TRUE(Open(desc));
    // This test plays the window manager: it announces a frame of 3, 5, 24 and 4 pixels.
    ASSERT_TRUE(probe_.SetFrameExtents(3, 5, 24, 4));
    ASSERT_TRUE(PumpUntil(10s, [&] {
        const Platform::WindowRects r = window_->Rects();
        return r.clientTop - r.windowTop == 24 && r.windowRight - r.clientRight == 5;
    }));
    constexpr uint32_t kPopup = 0x80000000u;
    const struct {
        uint32_t style;
        int frameWidth, frameHeight;
    } cases[] = {
        {kMode7Style | kVisible, 8, 28},  // caption, system menu, boxes, sizing frame
        {0x80C00000u, 8, 28},             // caption alone
        {0x00CF0000u, 8, 28},             // an overlapped window, as the maximised size asks
        {0x80080000u, 0, 0},              // system menu without a caption
        {kPopup, 0, 0},
    };
    const auto check = [&](const char* state) {
        SCOPED_TRACE(state);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.style);
            int width = 0, height = 0;
            window_->FrameSize(c.style, 0, 640, 480, width, height);
            EXPECT_EQ(width, 640 + c.frameWidth);
            EXPECT_EQ(height, 480 + c.frameHeight);
        }
    };
    check("with a caption");

    // Without a caption the window manager takes its frame away.
    window_->SetStyles(kPopup, 0);
    ASSERT_TRUE(probe_.SetFrameExtents(0, 0, 0, 0));
    ASSERT_TRUE(PumpUntil(10s, [&] {
        const Platform::WindowRects r = window_->Rects();
        return r.clientTop == r.windowTop && r.windowRight == r.clientRight;
    }));
    check("without a caption");

    // The size that stands in for the full-screen metrics leaves the caption's room, as it
    // does with the caption on.
    const Platform::Services saved = Platform::Installed();
    Platform::Services native = saved;
    native.window = window_;
    Platform::Install(native);
    int32_t width = 0, height = 0;
    const bool sized = Platform::MaximizedClientSize(width, height);
    Platform::Install(saved);
    ASSERT_TRUE(sized);
    const Platform::DesktopInfo desktop = window_->Desktop();
    EXPECT_EQ(width, desktop.workRight - desktop.workLeft - 8);
    EXPECT_EQ(height, desktop.workBottom - desktop.workTop - 28);
}
#endif

}  // namespace
