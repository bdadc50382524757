/*
 * Sets up and tears down a windowless software-renderer graphics state for tests, entirely through
 * global state. Start wipes that state, sizes the screen, sets colour bits, runs GraphicsInit and
 * targets the back screen. TearDown wipes it again and resets the software blend mode and
 * brightness, so each test must call Start itself.
 */
#pragma once
// Graphics started on the software renderer with no window: the library counts as started so
// that draws go through, and everything is put back afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "mxlib/core/clock.h"
#include "mxlib/core/handle.h"
#include "mxlib/core/library.h"
#include "mxlib/core/window_hooks.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/soft/memimg_state.h"

namespace GfxTest {

// Terminating first lets GraphicsTerminate see the live state before both globals are replaced by
// default-constructed values.
inline void GraphicsStateClear() {
    MxLib::GraphicsTerminate();
    MxLib::GraphicsStateGet() = MxLib::GRAPHICS_STATE{};
    MxLib::DrawSettingsGet() = MxLib::DRAW_SETTINGS{};
}

// Started at width x height with colour bits 16 or 32.
inline void GraphicsTestStart(int width, int height, int bits) {
    GraphicsStateClear();
    MxLib::EndRequestClear();
    MxLib::LibSystemStateGet().initialised = 1;
    MxLib::MainScreenSizeSet(width, height);
    MxLib::GraphicsStateGet().colorBits = bits;
    // A failed ASSERT here returns only from this helper, so the calling test keeps running.
    ASSERT_EQ(MxLib::GraphicsInit(), 0);
    ASSERT_EQ(MxLib::DrawScreenSet(MxLib::kScreenBack), 0);
}

inline void GraphicsTestEnd() {
    GraphicsStateClear();
    MxLib::LibSystemStateGet().initialised = 0;
    MxLib::MemImgBlendModeSet(0, 0);
    MxLib::MemImgDrawBrightSet(0xFFFFFF);
}

class GraphicsFixture : public ::testing::Test {
protected:
    void Start(int width, int height, int bits) { GraphicsTestStart(width, height, bits); }
    void TearDown() override { GraphicsTestEnd(); }
    static MxLib::MEMIMG& Screen() { return MxLib::GraphicsStateGet().mainScreen; }
    static uint32_t ScreenPixel(int x, int y) {
        const MxLib::MEMIMG& m = Screen();
        const int bpp = MxLib::MemImgBytesPerPixel(m.store);
        uint32_t v = 0;
        std::memcpy(&v, m.pixels + y * m.store->pitch + x * bpp, size_t(bpp));
        return v;
    }
    // Only bpp bytes are copied into a zeroed value, so a 16-bit pixel at x = 3 reads 2 bytes at y
    // * pitch + 6, with its upper 16 bits zero.
    static uint32_t Pixel(const MxLib::MEMIMG& m, int x, int y) {
        const int bpp = MxLib::MemImgBytesPerPixel(m.store);
        uint32_t v = 0;
        std::memcpy(&v, m.pixels + y * m.store->pitch + x * bpp, size_t(bpp));
        return v;
    }
    // The graph entry's count in the global handle table.
    static int GraphCount() { return MxLib::g_HandleManageArray[MxLib::kHandleTypeGraph].count; }
};

}  // namespace GfxTest
