#include <gtest/gtest.h>

#include "platform/headless.h"

namespace {

TEST(HeadlessClock, MovesOnlyWhenDriven) {
    Platform::HeadlessClock clock;
    EXPECT_EQ(clock.NowUs(), 0u);
    clock.AdvanceUs(1500);
    EXPECT_EQ(clock.NowUs(), 1500u);
    EXPECT_EQ(clock.TickMs(), 1u);
    clock.SleepMs(20);
    EXPECT_EQ(clock.NowUs(), 21500u);
    EXPECT_EQ(clock.Sleeps(), 1u);
    clock.SetStepPerReadUs(7);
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
    EXPECT_EQ(clock.NowUs(), 17280000000000ull);
}

TEST(HeadlessWindow, KeepsPresentedFramesAsXrgb) {
    Platform::HeadlessClock clock;
    Platform::HeadlessWindow window(&clock);
    const uint32_t xrgb[] = {0xFF112233, 0x00445566, 0x00000000, 0x12FFFFFF};
    Platform::PixelBuffer buffer{xrgb, 2, 2, 8, Platform::PixelFormat::XRGB8888};
    EXPECT_FALSE(window.Present(buffer)) << "a closed window shows nothing";
    ASSERT_TRUE(window.Open({2, 2, "t"}));
    clock.AdvanceUs(40);
    ASSERT_TRUE(window.Present(buffer));

    // RGB565 with a padded pitch: 5- and 6-bit channels widen by repeating their high bits.
    const uint16_t rgb565[] = {0xF800, 0x07E0, 0xBEEF, 0x001F, 0x0821, 0xBEEF};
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
    EXPECT_TRUE(events.empty());
    window.Present(buffer);
    window.PollEvents(events);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, Platform::WindowEvent::Type::Resize);
    EXPECT_EQ(events[1].type, Platform::WindowEvent::Type::Close);
    int width, height;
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
        EXPECT_EQ(Platform::Installed().files, Platform::NativeServices().files);
        Platform::MessageBox().Show("title", "text", Platform::MessageBoxKind::Error);
        ASSERT_EQ(headless.messageBox.ShownBoxes().size(), 1u);
        EXPECT_EQ(headless.messageBox.ShownBoxes()[0].text, "text");
    }
    EXPECT_EQ(Platform::Installed().window, before.window);
}

}  // namespace
