// The demo game in the player's real window, played through the X server's keyboard as a
// person would: "Start" on the title, the question read, the name typed into its field with
// xdotool; the window title then carries the name.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "demo_builder/demo_game.h"
#include "support/process.h"
#include "support/source_folder.h"
#include "support/window_probe.h"

namespace DemoNameGuiTests {

using namespace std::chrono_literals;

template <typename Condition>
bool Within(std::chrono::milliseconds timeout, Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class DemoNameGui : public ::testing::Test {
protected:
    void SetUp() override {
        const bool required = std::getenv("TARQ_REQUIRE_DISPLAY") != nullptr;
        if (!probe.Connected()) {
            if (required) FAIL() << "no display although the test run requires one";
            GTEST_SKIP() << "no display";
        }
        if (!Xdotool({"version"})) {
            if (required) FAIL() << "xdotool cannot be run";
            GTEST_SKIP() << "no xdotool";
        }
        name_ = "gui_demo_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
        const std::string folder = TestSupport::ProgramDirectory() + "/" + name_;
        folder_ = std::filesystem::u8path(folder);
        // The player writes its Game.ini beside itself: one that was not there goes at the end.
        ini_ = std::filesystem::u8path(TestSupport::ProgramDirectory()) / "Game.ini";
        iniFound_ = std::filesystem::exists(ini_);
        std::filesystem::remove_all(folder_);
        std::string error;
        ASSERT_TRUE(DemoGame::BuildDemoData(TestSupport::SourceFolder() + "/demo", folder, error)) << error;
        TestSupport::PlayerStartMarkClear();
    }
    void TearDown() override {
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
        if (!ini_.empty() && !iniFound_) std::filesystem::remove(ini_, ignored);
    }

    static bool Xdotool(const std::vector<std::string>& arguments) { return TestSupport::RunXdotool(arguments); }
    // The key goes to the demo's window, given the focus first, and is held as a finger holds
    // it: a key down and up within one frame is a tap no frame sees, and a busy machine makes
    // long frames. The first focus request can fail while the window is new (under Wine
    // especially), so it is tried again for a while before the press counts as failed.
    static bool Press(const char* key) {
        return Within(15s, [&] {
            return Xdotool({"search", "--name", "^Tarq Demo", "windowfocus", "--sync", "%1", "keydown", key, "sleep",
                            "0.15", "keyup", key});
        });
    }

    // The name's field shows its cursor, a light bar, at (24, 226) in the window.
    bool FieldShown() {
        for (int y = 222; y < 246; ++y)
            for (int x = 20; x < 40; ++x) {
                uint32_t p = 0;
                if (!probe.ReadPixel(x, y, p)) return false;
                if (((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) > 200) return true;
            }
        return false;
    }

    TestSupport::WindowProbe probe;
    std::string name_;
    std::filesystem::path folder_;
    std::filesystem::path ini_;
    bool iniFound_ = false;
#ifndef _WIN32
    // As for the other window tests: the X input-method modules' leaks cannot be told apart.
    TestSupport::ScopedEnvironment leakCheckOff_{"ASAN_OPTIONS", "detect_leaks=0"};
#endif
};

TEST_F(DemoNameGui, ANameTypedIntoTheFieldReachesTheWindowTitle) {
    TestSupport::ChildProcess game(TestSupport::GamePath(), {"-f", name_});
    ASSERT_TRUE(game.Started()) << TestSupport::GamePath();
    ASSERT_TRUE(Within(30s, [&] { return probe.FindOfProcess(game.Id()) || !game.IsRunning(); }));
    ASSERT_TRUE(game.IsRunning()) << "the player ended before its window appeared";

    // The decide key takes "Start" (the first choice); the field comes with the question.
    // Each press waits to see whether the field came, so none reaches it.
    bool field = false;
    for (int press = 0; press < 8 && !field; ++press) {
        field = Within(2s, [&] { return FieldShown(); });
        if (!field) {
            ASSERT_TRUE(Press("z"));
        }
    }
    ASSERT_TRUE(field) << "the name's field never showed";
    ASSERT_TRUE(Within(15s, [&] {
        return Xdotool(
            {"search", "--name", "^Tarq Demo", "windowfocus", "--sync", "%1", "type", "--delay", "60", "Tarq"});
    }));
    ASSERT_TRUE(Press("Return"));
    EXPECT_TRUE(Within(20s, [&] { return probe.Find("Tarq Demo: Tarq"); })) << "the window title never showed the name";

    ASSERT_TRUE(probe.RequestClose());
    int exitCode = -1;
    ASSERT_TRUE(game.WaitForExit(20000, exitCode)) << "the player did not end after the close request";
    EXPECT_EQ(exitCode, 0);
}

}  // namespace DemoNameGuiTests
