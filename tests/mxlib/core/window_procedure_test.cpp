#include <array>
#include <gtest/gtest.h>

#include "mxlib/core/window_fixture.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/input/input_system.h"
#include "mxlib/sound/sound_output.h"

namespace {

using namespace MxLib;
using namespace WindowTest;
using Type = Platform::WindowEvent::Type;

class WindowProcedure : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        WINDOW_PART_HOOKS& hooks = WindowPartHooksGet();
        hooks.FramePresentForWindow = [] { return Calls().push_back("present"), 0; };
        hooks.MouseInputLogStock = [](int b, int x, int y) {
            Calls().push_back("input " + std::to_string(b) + " " + std::to_string(x) + " " + std::to_string(y));
        };
        hooks.MouseClickLogStock = [](int b, int x, int y, int up, int) {
            Calls().push_back("click " + std::to_string(b) + " " + std::to_string(x) + " " + std::to_string(y) +
                              (up ? " up" : " down"));
        };
    }
    Platform::WindowEvent Paint(int x, int y, int width, int height) {
        Platform::WindowEvent event = Event(Type::Paint);
        event.x = x, event.y = y, event.width = width, event.height = height;
        return event;
    }
    int Presents() const { return int(std::count(Calls().begin(), Calls().end(), "present")); }
};

// Close and Destroyed are separate: the close destroys the window, whose end sets the
// closing flag and the end request; a window destroyed by the system skips the close.
TEST_F(WindowProcedure, CloseThenDestroyed) {
    ASSERT_EQ(LibraryStart(), 0);
    Post(Type::Close);
    EXPECT_EQ(MessageLoopStep(), -1);
    EXPECT_FALSE(window().IsOpen());
    EXPECT_EQ(state().windowDestroyed, 1);
    EXPECT_EQ(WindowCloseClicked(0), 1);
    const std::string log = ReadLog();
    const size_t closing = log.find("ウインドウを閉じようとしています");
    const size_t destroyed = log.find("ウインドウが破棄されようとしています");
    const size_t ready = log.find("ソフトを終了する準備が整いました");
    ASSERT_NE(closing, std::string::npos) << log;
    ASSERT_NE(destroyed, std::string::npos) << log;
    ASSERT_NE(ready, std::string::npos) << log;
    EXPECT_LT(closing, destroyed);
    EXPECT_LT(destroyed, ready);
}

TEST_F(WindowProcedure, DestroyedWithoutCloseAndQuit) {
    ASSERT_EQ(LibraryStart(), 0);
    Post(Type::Destroyed);
    EXPECT_EQ(MessageLoopStep(), -1);
    EXPECT_EQ(EndRequestGet(), 1);
    EXPECT_EQ(WindowCloseClicked(0), 0);
    EXPECT_FALSE(LogHas("ウインドウを閉じようとしています"));
    LibraryStop();

    EndRequestClear();
    ASSERT_EQ(LibraryStart(), 0);
    Post(Type::Quit);
    Post(Type::KeyDown);  // nothing after the quit is taken
    EXPECT_EQ(MessageLoopStep(), -1);
    EXPECT_EQ(EndRequestGet(), 1);
    EXPECT_TRUE(window().IsOpen()) << "a quit ends the loop, the window stays until the end";
    EXPECT_EQ(MessageLoopStep(), -1);
}

// One pump pass is one PumpMessages call; a pass that took nothing ends the loop.
TEST_F(WindowProcedure, OnePassIsOnePumpMessagesCall) {
    ASSERT_EQ(LibraryStart(), 0);
    int before = window().PumpCalls();
    ASSERT_EQ(MessageLoopStep(), 0);
    EXPECT_EQ(window().PumpCalls() - before, 1) << "nothing waiting: one pass";
    Post(Type::KeyUp);
    Post(Type::KeyUp);
    before = window().PumpCalls();
    ASSERT_EQ(MessageLoopStep(), 0);
    EXPECT_EQ(window().PumpCalls() - before, 2) << "messages taken: one more pass to find none";
}

// A whole-window paint presents the frame again at once; partial paints at most once in
// 64 ms: the first only notes the repaint.
TEST_F(WindowProcedure, PaintPresentsPartialRepaintsEvery64Ms) {
    WindowPartHooksGet().VSyncWaitGet = [] { return 1; };
    WindowPartHooksGet().VSyncWaitSet = [](int wait) { Calls().push_back("vsync " + std::to_string(wait)); };
    ASSERT_EQ(LibraryStart(), 0);
    ASSERT_EQ(DrawScreenSet(kScreenBack), 0);
    Calls().clear();
    Post(Paint(0, 0, 640, 480));
    ASSERT_EQ(MessageLoopStep(), 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"vsync 0", "present", "vsync 1"}));
    EXPECT_EQ(state().paintNoted, 1);

    const struct {
        uint64_t advanceMs;
        int presents;  // after this paint
    } steps[] = {{0, 1}, {64, 1}, {1, 2}, {0, 2}, {65, 3}};
    for (const auto& s : steps) {
        platform_.clock.AdvanceUs(s.advanceMs * 1000);
        Post(Paint(10, 10, 50, 50));
        ASSERT_EQ(MessageLoopStep(), 0);
        EXPECT_EQ(Presents(), s.presents) << s.advanceMs;
    }
    // Drawing to the front screen needs no repaint.
    ASSERT_EQ(DrawScreenSet(kScreenFront), 0);
    Post(Paint(0, 0, 640, 480));
    ASSERT_EQ(MessageLoopStep(), 0);
    EXPECT_EQ(Presents(), 3);
}

// A paint before the layer has started fills its area black; once started a paint shows the
// frame again and fills nothing (a fill would blank a partly covered area until the next
// present).
TEST_F(WindowProcedure, PaintFillsBlackOnlyBeforeTheStart) {
    WindowPaint(3, 4, 50, 60);
    EXPECT_EQ(window().PaintFills(), (std::vector<std::array<int, 4>>{{3, 4, 50, 60}}));
    ASSERT_EQ(LibraryStart(), 0);
    ASSERT_EQ(DrawScreenSet(kScreenBack), 0);
    const size_t fills = window().PaintFills().size();
    Calls().clear();
    Post(Paint(0, 0, 640, 480));
    Post(Paint(10, 10, 50, 50));
    ASSERT_EQ(MessageLoopStep(), 0);
    EXPECT_EQ(window().PaintFills().size(), fills);
    EXPECT_EQ(Presents(), 1);
}

// While the pump waits inactive, a pending repaint is presented once 64 ms have passed.
TEST_F(WindowProcedure, InactiveWaitPresentsAPendingRepaint) {
    window().CountFramesByPumps(true);
    ASSERT_EQ(LibraryStart(), 0);
    ASSERT_EQ(DrawScreenSet(kScreenBack), 0);
    Calls().clear();
    window().Post(Paint(5, 5, 10, 10));
    Script("at 0 deactivate\nat 100 activate\n");
    ASSERT_EQ(MessageLoopStep(), 0);
    EXPECT_EQ(WindowIsActive(), 0);
    EXPECT_EQ(state().repaintPending, 1);
    EXPECT_EQ(Presents(), 0);
    ASSERT_EQ(MessageLoopStep(), 0) << "waits inactive until activated";
    EXPECT_EQ(WindowIsActive(), 1);
    EXPECT_EQ(Presents(), 1);
    EXPECT_EQ(state().repaintPending, 0);
}

// A colour depth of 24 or 8 bits, or any change without a restore handler, closes the
// window once; the pump then returns -1. The screen runs at its default 16 bits, and the
// start-up registers the default restore handler.
TEST_F(WindowProcedure, DisplayChangeClosesOnUnsupportedDepths) {
    const struct {
        int bits;
        bool handler;
        bool closes;
    } cases[] = {
        {24, true, true}, {8, true, true}, {32, false, true}, {32, true, false}, {16, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        WindowPartHooksGet().GraphRestoreHandlerIsSet = c.handler ? nullptr : +[] { return 0; };
        WindowPartHooksGet().MoviesResume = [] { Calls().push_back("movies"); };
        Calls().clear();
        EndRequestClear();
        ASSERT_EQ(LibraryStart(), 0);
        const size_t closesBefore = LogCount("ウインドウを閉じようとしています");
        Platform::WindowEvent change = Event(Type::DisplayChange);
        change.bits = c.bits;
        Post(change);
        Post(change);
        EXPECT_EQ(MessageLoopStep(), c.closes ? -1 : 0);
        EXPECT_EQ(WindowCloseRequested(), c.closes ? 1 : 0);
        EXPECT_EQ(LogCount("ウインドウを閉じようとしています") - closesBefore, c.closes ? 1u : 0u);
        const bool resumed = std::find(Calls().begin(), Calls().end(), "movies") != Calls().end();
        EXPECT_EQ(ScreenColorBitsGet(), 16);
        EXPECT_EQ(resumed, c.bits == 32 && c.handler);
        LibraryStop();
    }
    EXPECT_EQ(LogCount("又は8ビットカラーに変更されたため終了します"), 6u);
}

// The wheel accumulators add turns in one direction and start afresh on a reversal.
TEST_F(WindowProcedure, WheelAccumulatorSignRule) {
    const struct {
        std::vector<int> deltas;
        int expected;
    } cases[] = {
        {{120, 120}, 240}, {{120, -120}, -120}, {{-240, -120}, -360}, {{-240, 60}, 60}, {{120, 0, 120}, 240},
    };
    ASSERT_EQ(LibraryStart(), 0);
    for (Type type : {Type::Wheel, Type::HWheel}) {
        const int horizontal = type == Type::HWheel;
        for (const auto& c : cases) {
            MouseWheelAccumSet(0, 0);
            MouseWheelAccumSet(1, 0);
            for (int delta : c.deltas) {
                Platform::WindowEvent wheel = Event(type);
                wheel.delta = delta;
                Post(wheel);
            }
            ASSERT_EQ(MessageLoopStep(), 0);
            EXPECT_EQ(MouseWheelAccumGet(horizontal), c.expected) << horizontal << " " << c.deltas.size();
            EXPECT_EQ(MouseWheelAccumGet(!horizontal), 0);
        }
    }
}

// Buttons reach the input part in draw-screen positions; touches too.
TEST_F(WindowProcedure, MouseAndTouchReachTheInputPartInDrawPositions) {
    static std::vector<TOUCH_INPUT_RECORD> touches;
    touches.clear();
    WindowPartHooksGet().TouchInputAdd = [](const TOUCH_INPUT_RECORD& record) { touches.push_back(record); };
    WindowPartHooksGet().JoypadReinit = [] { Calls().push_back("joypads"); };
    ASSERT_EQ(WindowScaleSet(2, 0), 0);
    ASSERT_EQ(LibraryStart(), 0);
    const Platform::WindowRects r = window().Rects();
    Calls().clear();
    std::vector<Platform::ScriptedEvent> events;
    std::string error;
    ASSERT_TRUE(Platform::ParseEventScript(
        "at 0 mousedown 100 60 1\nat 0 mouseup 7 9 4\nat 0 mousemove 1 1\nat 0 devicechange\n", events, error));
    Platform::WindowEvent touch = Event(Type::Touch);
    touch.time = 5000;
    touch.touchCount = 2;
    touch.touches[0] = {3, r.clientLeft + 20, r.clientTop + 40};
    touch.touches[1] = {4, r.clientLeft + 641, r.clientTop + 3};
    events.push_back({0, touch});
    window().Script(events);
    ASSERT_EQ(MessageLoopStep(), 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"input 1 50 30", "click 1 50 30 down", "click 4 3 4 up", "joypads"}));
    ASSERT_EQ(touches.size(), 1u);
    EXPECT_EQ(touches[0].timeUs, 5000);
    ASSERT_EQ(touches[0].pointCount, 2);
    EXPECT_EQ(touches[0].points[0].id, 3);
    EXPECT_EQ(touches[0].points[0].x, 10);
    EXPECT_EQ(touches[0].points[0].y, 20);
    EXPECT_EQ(touches[0].points[1].x, 320);
    EXPECT_EQ(touches[0].points[1].y, 1);
}

// The raw hook sees messages first and may take them over; the dialog, icon, composition
// and handles go to the window.
TEST_F(WindowProcedure, HookDialogIconCompositionAndHandles) {
    static std::vector<uint32_t> seen;
    seen.clear();
    ASSERT_EQ(MessageHookSet([](uintptr_t, uint32_t message, uintptr_t, intptr_t) -> intptr_t {
                  seen.push_back(message);
                  if (message == 0x10) MessageHookSkipDefault(1);
                  return intptr_t(message) + 1;
              }),
              0);
    ASSERT_EQ(WindowIconSet(101), 0);
    EXPECT_EQ(MainWindowGet(), 0u);
    ASSERT_EQ(LibraryStart(), 0);
    EXPECT_EQ(window().LastDesc().iconId, 101);
    intptr_t result = 0;
    bool skip = true;
    ASSERT_TRUE(window().CallHook(0x20, 0, 0, result, skip));
    EXPECT_FALSE(skip);
    EXPECT_EQ(result, 0x21);
    ASSERT_TRUE(window().CallHook(0x10, 0, 0, result, skip));
    EXPECT_TRUE(skip);
    ASSERT_TRUE(window().CallHook(0x20, 0, 0, result, skip));
    EXPECT_FALSE(skip) << "the skip is per message";
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x20, 0x10, 0x20}));
    MessageHookSet(nullptr);
    EXPECT_FALSE(window().CallHook(0x20, 0, 0, result, skip));

    DialogWindowSet(0x1234);
    EXPECT_EQ(window().DialogWindow(), 0x1234u);
    WindowIconSet(7);
    EXPECT_EQ(window().Icon(), 7);
    DwmCompositionSet(0);
    DwmCompositionSet(0);
    EXPECT_EQ(window().CompositionCalls(), 1);
    DwmCompositionSet(1);
    EXPECT_EQ(window().Composition(), 1);
    EXPECT_EQ(window().CompositionCalls(), 2);
    EXPECT_NE(MainWindowGet(), 0u);
    EXPECT_EQ(PresentWindowGet(), MainWindowGet());
    EXPECT_EQ(ToolbarHeightPx(), 0);
    LibraryStop();
    EXPECT_EQ(MainWindowGet(), 0u);
}

}  // namespace

namespace {

// While drawing goes to the front screen a move rebuilds the mask where the window is now.
TEST_F(WindowProcedure, MoveFollowsWithTheMaskOnTheFrontScreen) {
    WINDOW_PART_HOOKS& hooks = WindowPartHooksGet();
    hooks.MaskScreenUseGet = [] { return 1; };
    hooks.MaskScreenUseSet = [](int use) { Calls().push_back("mask " + std::to_string(use)); };
    ASSERT_EQ(LibraryStart(), 0);
    ASSERT_EQ(DrawScreenSet(kScreenBack), 0);
    Calls().clear();
    Platform::WindowEvent move = Event(Type::Move);
    move.x = 40;
    move.y = 50;
    Post(move);
    ASSERT_EQ(MessageLoopStep(), 0);
    EXPECT_TRUE(Calls().empty()) << "the back screen needs nothing";
    EXPECT_EQ(state().clientRect.left, 40);
    EXPECT_EQ(state().clientRect.Width(), 640);
    ASSERT_EQ(DrawScreenSet(kScreenFront), 0);
    Calls().clear();
    move.x = 41;
    Post(move);
    ASSERT_EQ(MessageLoopStep(), 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"mask 0", "mask 1"}));
    EXPECT_EQ(state().clientRect.left, 41);
}

}  // namespace

namespace {

// The input part's two notices: a wParam of 1 sets the notice, any other value clears it;
// each message touches its own notice only.
TEST_F(WindowProcedure, InputNoticesSetAndClearTheInputPartsFlags) {
    ASSERT_EQ(LibraryStart(), 0);
    const struct {
        const char* script;
        int flag1, flag2;
    } steps[] = {
        {"at 0 inputnotify 1 1", 1, 0}, {"at 0 inputnotify 2 1", 1, 1},   {"at 0 inputnotify 1 0", 0, 1},
        {"at 0 inputnotify 1 1", 1, 1}, {"at 0 inputnotify 2 2", 1, 0},   {"at 0 inputnotify 1 -1", 0, 0},
        {"at 0 inputnotify 2 1", 0, 1}, {"at 0 inputnotify 2 256", 0, 0},
    };
    for (const auto& s : steps) {
        Script(s.script);
        ASSERT_EQ(MessageLoopStep(), 0) << s.script;
        EXPECT_EQ(InputSystemGet().notifyFlag1, s.flag1) << s.script;
        EXPECT_EQ(InputSystemGet().notifyFlag2, s.flag2) << s.script;
    }
    InputSystemReset();
}

// The media control's notice reaches the sound part's handler, which the sound part registers.
TEST_F(WindowProcedure, MediaControlNoticeReachesTheSoundPart) {
    ASSERT_EQ(LibraryStart(), 0);
    EXPECT_EQ(WindowPartHooksGet().MciNotify, &MusicWin_MciNotify);
    WindowPartHooksGet().MciNotify = [] { return Calls().push_back("mci"), 0; };
    Calls().clear();
    Script("at 0 mcinotify");
    ASSERT_EQ(MessageLoopStep(), 0);
    Post(Type::SocketMessage);  // answered by the dormant network part, with no effect
    ASSERT_EQ(MessageLoopStep(), 0);
    EXPECT_EQ(Calls(), std::vector<std::string>{"mci"});
}

}  // namespace
