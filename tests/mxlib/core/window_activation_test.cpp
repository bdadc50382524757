#include <gtest/gtest.h>

#include "mxlib/core/window_fixture.h"
#include "mxlib/graphics/graph_derive.h"

namespace {

using namespace MxLib;
using namespace WindowTest;
using Type = Platform::WindowEvent::Type;

class WindowActivation : public WindowFixture {};

// Changes met while the pump dispatches wait in a ring of 512 and are replayed in arrival
// order; one more while the ring is full is processed at once.
TEST_F(WindowActivation, StockHolds512AndReplaysInArrivalOrder) {
    ASSERT_EQ(LibraryStart(), 0);
    ASSERT_EQ(WindowIsActive(), 1);
    WINDOW_STATE& w = state();
    w.inPump = 1;
    for (int i = 0; i < kActivationStockMax; ++i) ActivationStock(i % 2 == 0 ? 0 : 1, 0, 0, 0);
    EXPECT_EQ(w.activationCount, kActivationStockMax);
    EXPECT_TRUE(Calls().empty()) << "stocked changes wait for the replay";
    ActivationStock(0, 0, 0, 0);  // the ring is full
    EXPECT_EQ(WindowIsActive(), 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"pause", "reacquire"}));
    w.inPump = 0;
    Calls().clear();
    ActivationStockReplay();
    EXPECT_EQ(w.activationCount, 0);
    EXPECT_EQ(WindowIsActive(), 1) << "the last stocked change wins";
    // The first entry (inactive) finds the window inactive already; then they alternate.
    ASSERT_EQ(Calls().size(), size_t(kActivationStockMax - 1) * 2);
    for (size_t i = 0; i < Calls().size(); i += 2) {
        EXPECT_EQ(Calls()[i], (i / 2) % 2 == 0 ? "resume" : "pause") << i;
        EXPECT_EQ(Calls()[i + 1], "reacquire") << i;
    }
    // The ring's indices wrapped cleanly: one more round trip works.
    w.inPump = 1;
    ActivationStock(0, 0, 0, 0);
    w.inPump = 0;
    ActivationStockReplay();
    EXPECT_EQ(WindowIsActive(), 0);
}

// Running in background keeps sounds playing and input devices as they are.
TEST_F(WindowActivation, BackgroundRunningKeepsMediaGoing) {
    RunInBackgroundSet(1);
    ASSERT_EQ(LibraryStart(), 0);
    Post(Type::Deactivate);
    Post(Type::Activate);
    ASSERT_EQ(MessageLoopStep(), 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"reacquire"})) << "only becoming active re-acquires";
}

// A modal loop (dragging the frame, a menu) holds one activation back as inactive, and
// its end, or the next SetCursor, gives it back through the stock.
TEST_F(WindowActivation, HoldEnterHoldsOneActivationBack) {
    const struct {
        const char* script;
        int stepsUntilActive;
    } cases[] = {
        {"at 0 holdenter\nat 0 holdenter\nat 0 holdleave\n", 1},
        {"at 0 holdenter\nat 0 setcursor\n", 1},
        {"at 0 holdleave\n", 1},  // nothing held: nothing to give back
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        Calls().clear();
        ASSERT_EQ(LibraryStart(), 0);
        Script(c.script);
        ASSERT_EQ(MessageLoopStep(), 0);
        EXPECT_EQ(WindowIsActive(), 1);
        EXPECT_EQ(state().activationHeldBack, 0);
        if (std::string(c.script).find("holdenter") != std::string::npos)
            EXPECT_EQ(Calls(), (std::vector<std::string>{"pause", "reacquire", "resume", "reacquire"}));
        else
            EXPECT_TRUE(Calls().empty());
        LibraryStop();
    }
}

// A hold without its end keeps the window inactive, so the pump waits until it ends.
TEST_F(WindowActivation, HeldActivationBlocksThePumpUntilReleased) {
    window().CountFramesByPumps(true);
    ASSERT_EQ(LibraryStart(), 0);
    Script("at 0 holdenter\nat 30 holdleave\n");
    ASSERT_EQ(MessageLoopStep(), 0);
    EXPECT_GT(window().PumpCalls(), 30);
    EXPECT_EQ(WindowIsActive(), 1);
}

// An activation that arrives while the window is still minimised keeps it inactive; the
// pump then waits (background off) until the window is restored and activated.
TEST_F(WindowActivation, MinimisedActivateKeepsWaitingUntilRestored) {
    window().CountFramesByPumps(true);
    ASSERT_EQ(LibraryStart(), 0);
    Script(
        "at 0 deactivate\nat 0 minimise\nat 0 activate minimised\n"
        "at 40 resize 640 480\nat 40 activate\n");
    ASSERT_EQ(MessageLoopStep(), 0);
    EXPECT_EQ(WindowIsActive(), 0);
    EXPECT_EQ(state().minimised, 1);
    EXPECT_EQ(InactiveWaitNeeded(), 1);
    const int pumpsBefore = window().PumpCalls();
    EXPECT_LT(pumpsBefore, 10);
    ASSERT_EQ(MessageLoopStep(), 0);
    EXPECT_GT(window().PumpCalls(), 40);
    EXPECT_EQ(WindowIsActive(), 1);
    EXPECT_EQ(state().minimised, 0);
    EXPECT_EQ(InactiveWaitNeeded(), 0);
}

// The application's deactivation stocks an inactive change. Its activation does nothing
// through the window procedure; taken from the queue by the pump itself, it sets the
// active flag at once.
TEST_F(WindowActivation, AppActivationFollowsThePumpRule) {
    ASSERT_EQ(LibraryStart(), 0);
    Post(Type::AppDeactivate);
    ASSERT_EQ(MessageLoopStep(), 0);
    EXPECT_EQ(WindowIsActive(), 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"pause", "reacquire"}));
    RunInBackgroundSet(1);
    Post(Type::AppActivate);
    ASSERT_EQ(MessageLoopStep(), 0);
    EXPECT_EQ(WindowIsActive(), 0);
    // A window that only queues its events for polling.
    Platform::Window().SetEventSink(nullptr, nullptr);
    Post(Type::AppActivate);
    ASSERT_EQ(MessageLoopStep(), 0);
    EXPECT_EQ(WindowIsActive(), 1);
    EXPECT_EQ(Calls().size(), 2u) << "set at once: nothing resumed";
}

// The desktop-covering window stays above the others only while active.
TEST_F(WindowActivation, DesktopCoveringWindowIsTopmostWhileActive) {
    ASSERT_EQ(ChangeWindowMode(0), 0);
    ASSERT_EQ(LibraryStart(), 0);
    EXPECT_EQ(WindowIsDesktopCovering(), 1);
    int width = 0, height = 0;
    window().GetClientSize(width, height);
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
    EXPECT_EQ(window().Style(), 0x80000000u);
    Post(Type::Deactivate);
    Post(Type::AppDeactivate);
    RunInBackgroundSet(1);  // so the step returns while inactive
    ASSERT_EQ(MessageLoopStep(), 0);
    EXPECT_FALSE(window().Topmost());
    Post(Type::Activate);
    ASSERT_EQ(MessageLoopStep(), 0);
    EXPECT_TRUE(window().Topmost());
}

int g_fullScreenMode = 0;
int g_directDrawObject = 0;

// Exclusive full screen: losing activation leaves full-screen output and minimises; with a
// DirectDraw object and no restore handler the layer closes the window instead.
TEST_F(WindowActivation, ExclusiveFullScreenDeactivation) {
    WINDOW_PART_HOOKS& hooks = WindowPartHooksGet();
    g_fullScreenMode = 1;
    g_directDrawObject = 0;
    hooks.FullScreenModeGet = [] { return g_fullScreenMode; };
    hooks.FullScreenOutputSet = [](int on) {
        Calls().push_back(on ? "output on" : "output off");
        return 0;
    };
    hooks.DirectDrawObjectExists = [] { return g_directDrawObject; };
    ASSERT_EQ(ChangeWindowMode(0), 0);
    ASSERT_EQ(LibraryStart(), 0);
    EXPECT_EQ(WindowIsWindowLike(), 0);
    EXPECT_LT(window().CursorDisplayCount(), 0) << "full screen starts without a cursor";
    EXPECT_EQ(window().ForceForegroundCount(), 1);
    EXPECT_TRUE(window().Topmost());
    EXPECT_EQ(window().NoCursorCount(), 1);
    Calls().clear();
    Post(Type::Deactivate);
    RunInBackgroundSet(1);
    ASSERT_EQ(MessageLoopStep(), 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"output off"})) << "running in background keeps media going";
    EXPECT_EQ(window().LastShow(), 6);
    Calls().clear();
    Post(Type::Activate);
    ASSERT_EQ(MessageLoopStep(), 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"output on", "resume", "reacquire"}));

    // With a DirectDraw object the media pause whatever the background setting; the start-up
    // registered the default restore handler, so the window stays.
    g_directDrawObject = 1;
    ASSERT_EQ(GraphRestoreHandlerIsSet(), 1);
    Calls().clear();
    Post(Type::Deactivate);
    ASSERT_EQ(MessageLoopStep(), 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"output off", "pause"}));
    EXPECT_EQ(state().minimisedByDeactivation, 1);
    EXPECT_EQ(WindowCloseRequested(), 0);
    Post(Type::Activate);
    ASSERT_EQ(MessageLoopStep(), 0);

    hooks.GraphRestoreHandlerIsSet = [] { return 0; };
    Post(Type::Deactivate);
    EXPECT_EQ(MessageLoopStep(), 0) << "the close is posted, and taken by the next step";
    EXPECT_EQ(WindowCloseRequested(), 1);
    EXPECT_EQ(MessageLoopStep(), -1);
    EXPECT_EQ(window().Composition(), 1);
    EXPECT_TRUE(LogHas("復元関数が登録されていないため終了します")) << ReadLog();
    EXPECT_FALSE(window().IsOpen());
}

// Leaving exclusive full screen puts the desktop's display mode back and minimises, from
// operating-system code 264 on or without a Direct3D device; otherwise the mode stays.
TEST_F(WindowActivation, ExclusiveFullScreenDeactivationRestoresTheDesktopMode) {
    struct {
        int osVersionCode;
        int device;
        int restores;
        bool minimised;
    } const cases[] = {{264, 1, 1, true}, {300, 0, 1, true}, {263, 0, 1, true}, {263, 1, 0, false}};
    static int s_device = 0;
    WINDOW_PART_HOOKS& hooks = WindowPartHooksGet();
    hooks.FullScreenModeGet = [] { return 1; };
    hooks.Direct3DDeviceExists = [] { return s_device; };
    ASSERT_EQ(ChangeWindowMode(0), 0);
    ASSERT_EQ(LibraryStart(), 0);
    ASSERT_EQ(WindowIsWindowLike(), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.osVersionCode) + " " + std::to_string(c.device));
        s_device = c.device;
        state().osVersionCode = c.osVersionCode;
        const int restoresBefore = platform_.display.Restores();
        window().Show(1);
        Post(Type::Deactivate);
        ASSERT_EQ(MessageLoopStep(), 0);
        ASSERT_EQ(WindowIsActive(), 0);
        EXPECT_EQ(platform_.display.Restores() - restoresBefore, c.restores);
        EXPECT_EQ(window().LastShow() == 6, c.minimised);
        Post(Type::Activate);
        ASSERT_EQ(MessageLoopStep(), 0);
    }
}

}  // namespace

namespace {

int g_mouseY = 0;

// In exclusive full screen each pump step re-applies the cursor setting: with a Direct3D
// device only once the pointer is below the top band, with the software renderer always.
TEST_F(WindowActivation, FullScreenCursorUpdateEachStep) {
    WINDOW_PART_HOOKS& hooks = WindowPartHooksGet();
    hooks.FullScreenModeGet = [] { return 1; };
    hooks.MousePositionGet = [](int* x, int* y) { return *x = 5, *y = g_mouseY, 0; };
    hooks.Direct3DDeviceExists = [] { return 1; };
    ASSERT_EQ(ChangeWindowMode(0), 0);
    ASSERT_EQ(LibraryStart(), 0);
    const struct {
        int y;
        bool direct3d;
        bool reapplied;
    } cases[] = {{10, true, false}, {60, true, false}, {61, true, true}, {10, false, true}};
    for (const auto& c : cases) {
        g_mouseY = c.y;
        hooks.Direct3DDeviceExists = c.direct3d ? +[] { return 1; } : nullptr;
        const int before = window().ShowCursorCalls();
        ASSERT_EQ(MessageLoopStep(), 0);
        EXPECT_EQ(window().ShowCursorCalls() > before, c.reapplied) << c.y << " " << c.direct3d;
        EXPECT_LT(window().CursorDisplayCount(), 0);
    }
}

// With a Direct3D device in exclusive full screen the screen's top rows answer hit tests as
// the menu bar; the band goes with the device and with exclusive full screen.
TEST_F(WindowActivation, MenuBandInExclusiveFullScreenWithDirect3D) {
    WINDOW_PART_HOOKS& hooks = WindowPartHooksGet();
    g_fullScreenMode = 1;
    hooks.FullScreenModeGet = [] { return g_fullScreenMode; };
    hooks.MousePositionGet = [](int* x, int* y) { return *x = 5, *y = 100, 0; };
    ASSERT_EQ(ChangeWindowMode(0), 0);
    ASSERT_EQ(LibraryStart(), 0);
    const struct {
        int windowMode;
        int fullScreenMode;
        bool direct3d;
        int band;
    } cases[] = {
        {0, 1, true, 8}, {0, 1, false, 0}, {0, 2, true, 8}, {0, 0, true, 0}, {1, 1, true, 0}, {0, 1, true, 8},
    };
    for (const auto& c : cases) {
        g_fullScreenMode = c.fullScreenMode;
        hooks.Direct3DDeviceExists = c.direct3d ? +[] { return 1; } : nullptr;
        ASSERT_EQ(ChangeWindowMode(c.windowMode), 0);
        ASSERT_EQ(MessageLoopStep(), 0);
        EXPECT_EQ(window().MenuBand(), c.band) << c.windowMode << " " << c.fullScreenMode << " " << c.direct3d;
    }
}

}  // namespace
