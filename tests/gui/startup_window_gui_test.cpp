// Starts the player in a real window and looks at what it shows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "runtime/shell/startup_window.h"
#include "support/process.h"
#include "support/window_probe.h"

namespace {

using namespace std::chrono_literals;

template <typename Condition>
bool WaitUntil(std::chrono::milliseconds timeout, Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST(StartupWindowGui, ShowsTheClearColourAndExitsZeroWhenClosed) {
    TestSupport::WindowProbe probe;
    if (!probe.Connected()) {
        if (std::getenv("TARQ_REQUIRE_DISPLAY")) FAIL() << "no display although the test run requires one";
        GTEST_SKIP() << "no display";
    }
    const Startup::ClearWindowOptions options;
#ifndef _WIN32
    // The X input-method modules are unloaded before the leak check runs, so their
    // leaks cannot be told apart by name; the headless tests check our own code for leaks.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
#endif
    TestSupport::ChildProcess game(TestSupport::GamePath(), {});
    ASSERT_TRUE(game.Started()) << TestSupport::GamePath();

    ASSERT_TRUE(WaitUntil(30s, [&] { return probe.Find(options.title) || !game.IsRunning(); }));
    ASSERT_TRUE(game.IsRunning()) << "the player ended before its window appeared";

    int width = 0, height = 0;
    ASSERT_TRUE(probe.ClientSize(width, height));
    EXPECT_EQ(width, Startup::kScreenWidth);
    EXPECT_EQ(height, Startup::kScreenHeight);

    // Several points: the whole client area is cleared, not just a part of it.
    const int points[][2] = {{0, 0}, {width / 2, height / 2}, {width - 1, height - 1}, {width - 1, 0}};
    for (const auto& point : points) {
        uint32_t pixel = 0;
        EXPECT_TRUE(WaitUntil(
            10s,
            [&] { return probe.ReadPixel(point[0], point[1], pixel) && pixel == (options.clearColor & 0xFFFFFF); }))
            << "pixel (" << point[0] << ", " << point[1] << ") is " << std::hex << pixel;
    }

    ASSERT_TRUE(probe.RequestClose());
    int exitCode = -1;
    ASSERT_TRUE(game.WaitForExit(20000, exitCode)) << "the player did not end after the close request";
    EXPECT_EQ(exitCode, 0);
}

}  // namespace
