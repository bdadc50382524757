// The platform's input devices on this target's real window system: key and button presses
// made by xdotool (the X server's test extension, as a user's keyboard would) show in the
// polled key state and cursor. Under Wine the same X events reach the Windows program.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "mxlib/input/input_system.h"
#include "platform/services.h"
#include "support/process.h"
#include "support/window_probe.h"

namespace {

using namespace std::chrono_literals;

constexpr char kTitle[] = "Tarq input devices";

class InputGuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        const bool required = std::getenv("TARQ_REQUIRE_DISPLAY") != nullptr;
        if (!probe_.Connected()) {
            if (required) FAIL() << "no display although the test run requires one";
            GTEST_SKIP() << "no display";
        }
        window_ = Platform::NativeServices().window;
        input_ = Platform::NativeInput();
        ASSERT_NE(window_, nullptr);
        ASSERT_NE(input_, nullptr);
        if (!Xdotool({"version"})) {
            if (required) FAIL() << "xdotool cannot be run";
            GTEST_SKIP() << "no xdotool";
        }
        Platform::WindowDesc desc;
        desc.title = kTitle;
        desc.clientWidth = 320;
        desc.clientHeight = 240;
        ASSERT_TRUE(window_->Open(desc));
        ASSERT_TRUE(PumpUntil(20s, [&] { return probe_.Find(kTitle); }));
        PumpUntil(200ms, [] { return false; });
    }
    void TearDown() override {
        if (window_) window_->Close();
    }

    static bool Xdotool(const std::vector<std::string>& arguments) {
        return TestSupport::RunXdotool(arguments);
    }

    // An event sent to this window whatever has the focus or the pointer, so tests running
    // beside this one are not disturbed.
    bool Window(const char* action, const char* key) {
        return Xdotool({"search", "--name", std::string("^") + kTitle + "$", action, "--window", "%1", key});
    }

    // Sends the event until the condition holds. Wine gives keys and buttons to the
    // foreground program only, and GUI tests running beside this one take the foreground
    // now and then: there the window asks for it back before each try.
    template <typename Condition>
    bool SendUntil(const char* action, const char* key, Condition condition) {
        for (int attempt = 0; attempt < 6; ++attempt) {
#ifdef _WIN32
            window_->ForceForeground();
#endif
            // A search can fail when another test's window closes while xdotool walks the
            // window tree: that try counts as unseen, like an event that did not arrive.
            if (Window(action, key) && PumpUntil(3s, condition)) return true;
        }
        return false;
    }

    template <typename Condition>
    bool PumpUntil(std::chrono::milliseconds timeout, Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            std::vector<Platform::WindowEvent> events;
            window_->PollEvents(events);
            if (condition()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
    }

    // The layer's key state (by scan code) made from the device's virtual-key state.
    bool ScanCodeDown(int scanCode) {
        uint8_t virtualKeys[256] = {}, keyState[256] = {};
        if (!input_->VirtualKeyState(virtualKeys)) return false;
        MxLib::KeyStateFromVirtualKeys(virtualKeys, keyState);
        return (keyState[scanCode] & 0x80) != 0;
    }
    bool VirtualKeyDown(int virtualKey) {
        uint8_t virtualKeys[256] = {};
        return input_->VirtualKeyState(virtualKeys) && (virtualKeys[virtualKey] & 0x80) != 0;
    }

    TestSupport::WindowProbe probe_;
    Platform::WindowService* window_ = nullptr;
    Platform::InputService* input_ = nullptr;
};

TEST_F(InputGuiTest, KeysPressedShowInTheKeyState) {
    struct {
        const char* key;
        std::vector<int> scanCodes;
    } cases[] = {{"a", {0x1E}}, {"Return", {0x1C, 0x9C}}, {"Left", {0xCB}}, {"Shift_R", {0x36}}, {"F5", {0x3F}}};
    for (const auto& c : cases) {
        EXPECT_TRUE(SendUntil("keydown", c.key, [&] {
            for (const int code : c.scanCodes)
                if (!ScanCodeDown(code)) return false;
            return true;
        })) << c.key;
        EXPECT_TRUE(SendUntil("keyup", c.key, [&] { return !ScanCodeDown(c.scanCodes[0]); })) << c.key;
    }
}

TEST_F(InputGuiTest, MouseButtonsAndCursorShowInThePolledState) {
    EXPECT_TRUE(SendUntil("mousedown", "3", [&] { return VirtualKeyDown(2); })) << "the right button";
    EXPECT_TRUE(SendUntil("mouseup", "3", [&] { return !VirtualKeyDown(2); }));
    // A corner of the screen, away from the windows of tests running beside this one.
    int x = -1, y = -1;
    ASSERT_TRUE(input_->CursorPositionSet(1270, 1015));
    EXPECT_TRUE(PumpUntil(10s, [&] { return input_->CursorPosition(x, y) && x == 1270 && y == 1015; }))
        << x << "," << y;
}

}  // namespace
