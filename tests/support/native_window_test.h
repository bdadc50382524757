#pragma once
// A test of the layer's window on this target's real window system: without a display it is
// skipped (and fails when the run requires one); with one it runs on the native services in
// a layer folder of its own, and both are put back after it.
// Header-only: the support library does not link the layer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "mxlib/core/library.h"
#include "platform/services.h"
#include "support/layer_folder.h"
#include "support/window_probe.h"

namespace TestSupport {

class NativeWindowTest : public ::testing::Test {
protected:
    // Call from SetUp; the test body runs only when it got through.
    void EnterNative(const std::string& folderPrefix) {
        if (!probe_.Connected()) {
            if (std::getenv("TARQ_REQUIRE_DISPLAY")) FAIL() << "no display although the test run requires one";
            GTEST_SKIP() << "no display";
        }
        previousServices_ = Platform::Installed();
        Platform::Install(Platform::NativeServices());
        installed_ = true;
        ASSERT_TRUE(folder_.Enter(folderPrefix));
    }
    void LeaveNative() {
        if (!installed_) return;
        folder_.Leave();
        Platform::Install(previousServices_);
        installed_ = false;
    }
    // Runs the layer's messages until a window with this title shows (the layer started).
    void AwaitWindow(const std::string& title) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!probe_.Find(title)) {
            ASSERT_EQ(MxLib::MessageLoopStep(), 0);
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no window titled " << title;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    WindowProbe probe_;
    Platform::Services previousServices_;
    LayerFolder folder_;
    bool installed_ = false;
};

}  // namespace TestSupport
