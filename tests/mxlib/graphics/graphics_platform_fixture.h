#pragma once
// The layer over the headless platform in a folder of its own, with the graphics platform
// at its process-start state and a display list the test sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mxlib/core/library.h"
#include "mxlib/core/window_hooks.h"
#include "mxlib/core/window_state.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/screen_mode.h"
#include "platform/headless.h"
#include "support/layer_folder.h"

namespace GraphicsPlatformTest {

inline Platform::DisplayDesc DisplayWith(int width, int height, std::vector<Platform::DisplayModeDesc> modes,
                                         int left = 0, bool primary = true) {
    Platform::DisplayDesc d;
    d.primary = primary;
    d.left = left, d.top = 0, d.right = left + width, d.bottom = height;
    d.width = d.desktopWidth = width;
    d.height = d.desktopHeight = height;
    d.bits = 32;
    d.refreshRate = 60;
    d.name = "DISPLAY" + std::to_string(left);
    d.modes = std::move(modes);
    return d;
}

class GraphicsPlatformFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.Enter("gfxplat_"));
        MxLib::WindowPartHooksGet() = {};
        ClearGraphics();
    }
    void TearDown() override {
        ClearGraphics();
        folder_.Leave();
        MxLib::WindowPartHooksGet() = {};
    }
    // Graphics ended and every value of the front end and the platform layer at its
    // process-start state.
    static void ClearGraphics() {
        MxLib::GraphicsTerminate();
        MxLib::GraphicsStateGet() = MxLib::GRAPHICS_STATE{};
        MxLib::DrawSettingsGet() = MxLib::DRAW_SETTINGS{};
        MxLib::GraphicsPlatformReset();
    }
    // The library runs (its window open), the graphics part not yet.
    void StartLibrary() { ASSERT_EQ(MxLib::LibraryStart(), 0); }
    std::string ReadLog() const { return folder_.ReadLog(); }
    bool LogHas(const std::string& text) const { return ReadLog().find(text) != std::string::npos; }

    Platform::HeadlessDisplay& display() { return platform_.display; }
    MxLib::GRAPHICS_STATE& screen() { return MxLib::GraphicsStateGet(); }

    Platform::HeadlessPlatform platform_;
    Platform::HeadlessPlatform::Scope scope_{platform_};
    TestSupport::LayerFolder folder_;
};

}  // namespace GraphicsPlatformTest
