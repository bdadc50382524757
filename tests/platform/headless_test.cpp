/*
 * Drives the headless platform through its tests. The clock moves only when advanced, slept or
 * read with a step set. The window copies each presented frame as XRGB and stamps it with the
 * clock. It releases scripted events by frame count, keeps rectangles and class records without
 * any window system, and installs itself for a scope. A global sink and a stop count let one test
 * watch PumpMessages deliver events and stop part way.
 */
#include <gtest/gtest.h>

#include "platform/headless.h"

namespace {

TEST(HeadlessClock, MovesOnlyWhenDriven) {
    Platform::HeadlessClock clock;
    EXPECT_EQ(clock.NowUs(), 0u);
    clock.AdvanceUs(1500);
    EXPECT_EQ(clock.NowUs(), 1500u);
    // 1500 µs truncates to 1 whole millisecond.
    EXPECT_EQ(clock.TickMs(), 1u);
    clock.SleepMs(20);
    // SleepMs advances the clock instead of waiting: 1500 + 20 × 1000 = 21500 µs, and the sleep is
    // counted.
    EXPECT_EQ(clock.NowUs(), 21500u);
    EXPECT_EQ(clock.Sleeps(), 1u);
    clock.SetStepPerReadUs(7);
    // The step applies after a read, so the first read still sees 21500 and the next sees 21500 +
    // 7.
    EXPECT_EQ(clock.Counter(), 21500u);
    EXPECT_EQ(clock.Counter(), 21507u);
}

TEST(ClockService, NowUsDoesNotOverflowForLargeCounters) {
    // A counter at nanosecond frequency after ~200 days: counter * 1e6 would overflow 64 bits.
    struct FixedClock final : Platform::ClockService {
        uint64_t Counter() override { return 17280000000000000ull + 999; }
        uint64_t CounterFrequency() override { return 1000000000ull; }
        uint32_t TickMs() override { return 0; }
        void SleepMs(uint32_t) override {}
    } clock;
    // 17280000000000999 counts at 1e9 per second are 17280000 whole seconds, or 17280000000000 µs.
    // The 999 leftover counts are under one microsecond and drop.
    EXPECT_EQ(clock.NowUs(), 17280000000000ull);
}

TEST(HeadlessWindow, KeepsPresentedFramesAsXrgb) {
    Platform::HeadlessClock clock;
    Platform::HeadlessWindow window(&clock);
    // The top byte is ignored, so 0xFF112233 is kept as 0x112233. A pitch of 8 bytes is exactly
    // two 4-byte pixels per row.
    const uint32_t xrgb[] = {0xFF112233, 0x00445566, 0x00000000, 0x12FFFFFF};
    Platform::PixelBuffer buffer{xrgb, 2, 2, 8, Platform::PixelFormat::XRGB8888};
    EXPECT_FALSE(window.Present(buffer)) << "a closed window shows nothing";
    ASSERT_TRUE(window.Open({2, 2, "t"}));
    // The frame is stamped with the clock's time at Present, 40 µs here.
    clock.AdvanceUs(40);
    ASSERT_TRUE(window.Present(buffer));

    // RGB565 with a padded pitch: 5- and 6-bit channels widen by repeating their high bits.
    const uint16_t rgb565[] = {0xF800, 0x07E0, 0xBEEF, 0x001F, 0x0821, 0xBEEF};
    // A 6-byte pitch holds three uint16 per row, so each 0xBEEF is padding and is skipped. 0x0821
    // has 5-bit red 1, 6-bit green 1 and 5-bit blue 1, which widen to 0x08, 0x04 and 0x08.
    Platform::PixelBuffer small{rgb565, 2, 2, 6, Platform::PixelFormat::RGB565};
    ASSERT_TRUE(window.Present(small));

    ASSERT_EQ(window.Frames().size(), 2u);
    const auto& first = window.Frames()[0];
    EXPECT_EQ(first.presentedAtUs, 40u);
    EXPECT_EQ(first.pixels, (std::vector<uint32_t>{0x112233, 0x445566, 0, 0xFFFFFF}));
    EXPECT_EQ(window.Frames()[1].pixels, (std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x0000FF, 0x080408}));
    EXPECT_EQ(window.PresentCount(), 2u);
}

TEST(HeadlessWindow, DeliversScriptedEventsByFrame) {
    Platform::HeadlessWindow window;
    std::vector<Platform::ScriptedEvent> script;
    std::string error;
    // Frame numbers count presents, so frame 0 events are due at once and frame 2 events after two
    // presents.
    ASSERT_TRUE(Platform::ParseEventScript("at 0 activate\nat 2 resize 320 240\nat 2 close\n", script, error));
    window.Script(script);
    ASSERT_TRUE(window.Open({640, 480, "t"}));
    const uint32_t pixel = 0;
    Platform::PixelBuffer buffer{&pixel, 1, 1, 4, Platform::PixelFormat::XRGB8888};

    std::vector<Platform::WindowEvent> events;
    window.PollEvents(events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, Platform::WindowEvent::Type::Activate);
    window.Present(buffer);
    events.clear();
    window.PollEvents(events);
    // One present makes frame 1, and nothing is scripted for it.
    EXPECT_TRUE(events.empty());
    window.Present(buffer);
    window.PollEvents(events);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, Platform::WindowEvent::Type::Resize);
    EXPECT_EQ(events[1].type, Platform::WindowEvent::Type::Close);
    int width, height;
    // The scripted resize has already changed the client size by the time it is polled.
    window.GetClientSize(width, height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
}

TEST(HeadlessPlatform, ScopeInstallsAndRestores) {
    const Platform::Services before = Platform::Installed();
    {
        Platform::HeadlessPlatform headless;
        Platform::HeadlessPlatform::Scope scope(headless);
        EXPECT_EQ(&Platform::Window(), &headless.window);
        EXPECT_EQ(&Platform::Clock(), &headless.clock);
        // Services the headless platform does not replace stay the native ones.
        EXPECT_EQ(Platform::Installed().files, Platform::NativeServices().files);
        Platform::MessageBox().Show("title", "text", Platform::MessageBoxKind::Error);
        ASSERT_EQ(headless.messageBox.ShownBoxes().size(), 1u);
        EXPECT_EQ(headless.messageBox.ShownBoxes()[0].text, "text");
    }
    // Leaving the scope puts back whatever was installed before it.
    EXPECT_EQ(Platform::Installed().window, before.window);
}

}  // namespace

namespace {

using Platform::WindowEvent;

// The test registers the sink with a null user pointer, so the sink reaches its vector through
// this global.
std::vector<WindowEvent>* g_sinkSeen = nullptr;
int g_sinkStopAfter = -1;

bool RecordingSink(const WindowEvent& event, void*) {
    g_sinkSeen->push_back(event);
    // A negative limit never stops. With a limit of 2, the second event is recorded and then the
    // false return ends that pump.
    return g_sinkStopAfter < 0 || int(g_sinkSeen->size()) < g_sinkStopAfter;
}

// With a sink, PumpMessages delivers the due events and counts them; what a sink refuses
// stays queued; without a sink PollEvents works as before.
TEST(HeadlessWindow, SinkDeliveryAndPolling) {
    std::vector<WindowEvent> seen;
    g_sinkSeen = &seen;
    g_sinkStopAfter = 2;
    Platform::HeadlessWindow window;
    ASSERT_TRUE(window.Open({640, 480, "t"}));
    std::vector<Platform::ScriptedEvent> script;
    std::string error;
    ASSERT_TRUE(Platform::ParseEventScript("at 0 holdenter\nat 0 holdleave\nat 0 quit\nat 1 close\n", script, error));
    window.Script(script);
    // Without a sink, PumpMessages takes nothing and the script stays queued.
    EXPECT_EQ(window.PumpMessages(), 0) << "no sink: nothing taken";
    window.SetEventSink(&RecordingSink, nullptr);
    std::vector<WindowEvent> polled;
    window.PollEvents(polled);
    EXPECT_TRUE(polled.empty()) << "with a sink, events go to it";
    EXPECT_EQ(window.PumpMessages(), 2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].type, WindowEvent::Type::HoldLeave);
    g_sinkStopAfter = -1;
    // Nothing was presented, so only frame 0's Quit is due.
    EXPECT_EQ(window.PumpMessages(), 1) << "the refused rest comes next; frame 1 is not due";
    EXPECT_EQ(seen.back().type, WindowEvent::Type::Quit);
    EXPECT_EQ(window.PumpMessages(), 0);
    // Close delivers Destroyed to the sink before it returns.
    window.Close();
    EXPECT_EQ(seen.back().type, WindowEvent::Type::Destroyed);
    const size_t count = seen.size();
    window.Close();
    EXPECT_EQ(seen.size(), count) << "a closed window ends once";

    // Clears the sink and the global so neither keeps pointing at the local vector.
    window.SetEventSink(nullptr, nullptr);
    g_sinkSeen = nullptr;
}

// Counting by pumps: an event at frame n is due on the (n + 1)th pump or poll.
TEST(HeadlessWindow, FramesCountedByPumps) {
    Platform::HeadlessWindow window;
    // In this mode each poll or pump is a frame, so "at 2" is due on the third call. PumpCalls
    // counts the polls too.
    window.CountFramesByPumps(true);
    ASSERT_TRUE(window.Open({640, 480, "t"}));
    std::vector<Platform::ScriptedEvent> script;
    std::string error;
    ASSERT_TRUE(Platform::ParseEventScript("at 2 setcursor\n", script, error));
    window.Script(script);
    std::vector<WindowEvent> out;
    window.PollEvents(out);
    window.PollEvents(out);
    EXPECT_TRUE(out.empty());
    window.PollEvents(out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(window.PumpCalls(), 3);
}

// Rectangles stay consistent through opening, styles, moves, resizes and moves reported by
// events, with the frame only around captioned or sizable styles.
TEST(HeadlessWindow, RectanglesFollowTheFrameAndTheStyles) {
    Platform::HeadlessWindow window;
    // A frame of 4, 20, 4 and 4 pixels makes a 320 × 200 client a 328 × 224 window.
    window.SetFrame(4, 20, 4, 4);
    Platform::WindowDesc desc{320, 200, "t"};
    desc.style = 0x80CA0000;  // with a caption
    ASSERT_TRUE(window.Open(desc));
    Platform::WindowRects r = window.Rects();
    EXPECT_EQ(r.windowRight - r.windowLeft, 328);
    EXPECT_EQ(r.windowBottom - r.windowTop, 224);
    EXPECT_EQ(r.windowLeft, (1920 - 328) / 2) << "centred on the work area";
    // In a 1920 × 1040 work area the window lands at (796, 408).
    EXPECT_EQ(r.windowTop, (1040 - 224) / 2);
    EXPECT_EQ(r.clientLeft, r.windowLeft + 4);
    EXPECT_EQ(r.clientTop, r.windowTop + 20);

    // The arguments are window coordinates. The client is inset by the frame: 10 + 4 = 14, 30 + 20
    // = 50, 410 − 4 = 406 and 330 − 4 = 326, which is 392 × 276.
    window.MoveTo(10, 30, 400, 300);
    r = window.Rects();
    EXPECT_EQ(r.clientLeft, 14);
    EXPECT_EQ(r.clientTop, 50);
    EXPECT_EQ(r.clientRight, 406);
    EXPECT_EQ(r.clientBottom, 326);
    int width = 0, height = 0;
    window.GetClientSize(width, height);
    EXPECT_EQ(width, 392);
    EXPECT_EQ(height, 276);

    // With no frame the client rectangle equals the window rectangle, from 10 across to 330 down.
    window.SetStyles(0x80000000, 8);  // popup: no frame
    r = window.Rects();
    EXPECT_EQ(r.clientLeft, 10);
    EXPECT_EQ(r.clientBottom, 330);
    int frameW = 0, frameH = 0;
    // Neither caption nor sizing bits are set, so no frame is added.
    window.FrameSize(0x80080000, 0, 100, 50, frameW, frameH);
    EXPECT_EQ(frameW, 100);
    // Caption plus sizing frame adds 4 + 4 across and 20 + 4 down: 108 × 74.
    window.FrameSize(0x80CA0000 | 0x40000, 0, 100, 50, frameW, frameH);
    EXPECT_EQ(frameW, 108);
    EXPECT_EQ(frameH, 74);

    Platform::WindowEvent move;
    move.type = WindowEvent::Type::Move;
    move.x = 100;
    move.y = 200;
    // The rectangles move only when the posted Move is polled. The frameless window keeps its 400
    // width, with client and window origin together.
    window.Post(move);
    std::vector<WindowEvent> out;
    window.PollEvents(out);
    r = window.Rects();
    EXPECT_EQ(r.clientLeft, 100);
    EXPECT_EQ(r.windowTop, 200);
    EXPECT_EQ(r.clientRight - r.clientLeft, 400);
}

// The class registry answers the double-launch check and follows windows and unregistering.
TEST(HeadlessWindow, ClassRegistryAndRecordedControls) {
    Platform::HeadlessWindow window;
    EXPECT_FALSE(window.ClassInUse("Game"));
    // Stands for another program's window, so its class reads as in use without this window
    // opening.
    window.AddForeignWindow("Other");
    EXPECT_TRUE(window.ClassInUse("Other"));
    Platform::WindowDesc desc{64, 64, "t"};
    desc.className = "Game";
    ASSERT_TRUE(window.Open(desc));
    EXPECT_TRUE(window.ClassInUse("Game"));
    EXPECT_NE(window.NativeHandle(), 0u);
    window.UnregisterClass("Game");
    // Unregistering is refused while a window of the class is open.
    EXPECT_TRUE(window.ClassRegistered("Game")) << "a class with a window stays";
    window.DestroyClassWindows("Game");
    EXPECT_FALSE(window.IsOpen());
    EXPECT_EQ(window.NativeHandle(), 0u);
    window.UnregisterClass("Game");
    EXPECT_FALSE(window.ClassRegistered("Game"));
    // Here the sweep also removes the foreign window's record.
    window.DestroyClassWindows("Other");
    EXPECT_FALSE(window.ClassInUse("Other"));

    EXPECT_EQ(window.CursorDisplayCount(), 0);
    window.ShowCursor(false);
    EXPECT_EQ(window.CursorDisplayCount(), -1);
    window.ShowCursor(false);
    // Hiding only lowers the count until it is below zero, so a second hide leaves −1.
    EXPECT_EQ(window.CursorDisplayCount(), -1) << "driven only until it agrees";
    window.SetCursorDisplayCount(3);
    window.ShowCursor(true);
    // Showing leaves a count that is already zero or more.
    EXPECT_EQ(window.CursorDisplayCount(), 3);
    // −1 means the screen saver was never set.
    EXPECT_EQ(window.ScreenSaverEnabled(), -1);
    window.SetScreenSaverEnabled(false);
    EXPECT_EQ(window.ScreenSaverEnabled(), 0);
    window.SetPositionLocked(true);
    EXPECT_TRUE(window.PositionLocked());
    window.ForceForeground();
    EXPECT_EQ(window.ForceForegroundCount(), 1);
}

}  // namespace
