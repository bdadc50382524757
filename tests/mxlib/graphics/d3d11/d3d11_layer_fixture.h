#pragma once
// The layer's own path onto Direct3D 11 in tests: the layer started with the back end in its
// table on a screen of kSize x kSize, the screen read back, and one scene drawn through the
// layer on the software renderer and on Direct3D 11 to compare.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mxlib/core/library.h"
#include "mxlib/graphics/draw_screen_access.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_filter.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/mask_screen.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "mxlib/image/base_image.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d11/d3d11_fixture.h"
// The back end's own headers follow the fixture's.
#include "mxlib/graphics/d3d11/d3d11_backend.h"
#include "mxlib/graphics/d3d11/d3d11_prepare.h"

namespace d3d11_layer_test {

using namespace MxLib;

inline constexpr int kSize = 40;

inline bool Close(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > tolerance) return false;
    return true;
}

// Pixels where the two pictures differ by more than `tolerance` in a channel; with `reach` 1 a
// pixel also passes when a neighbour of it in the other picture matches (edges within one pixel).
// Pixels within a pixel and a half of `seam` (x0, y0, x1, y1; all 0 for none) are left out.
struct Seam {
    float x0, y0, x1, y1;
};

inline std::string Differences(const std::vector<uint32_t>& soft, const std::vector<uint32_t>& hard, int tolerance,
                               int reach, const Seam& seam = {}) {
    auto onSeam = [&](int x, int y) {
        const float dx = seam.x1 - seam.x0, dy = seam.y1 - seam.y0, length = std::sqrt(dx * dx + dy * dy);
        if (length == 0.0f) return false;
        return std::fabs((float(x) - seam.x0) * dy - (float(y) - seam.y0) * dx) / length <= 1.5f;
    };
    std::string out;
    int count = 0;
    auto matches = [&](const std::vector<uint32_t>& other, int x, int y, uint32_t value) {
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if (nx >= 0 && ny >= 0 && nx < kSize && ny < kSize &&
                    Close(other[size_t(ny * kSize + nx)], value, tolerance))
                    return true;
            }
        return false;
    };
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const uint32_t a = soft[size_t(y * kSize + x)], b = hard[size_t(y * kSize + x)];
            if ((matches(soft, x, y, b) && matches(hard, x, y, a)) || onSeam(x, y)) continue;
            if (++count <= 4) {
                char text[80];
                snprintf(text, sizeof(text), " (%d, %d): %06x, device %06x", x, y, a & 0xFFFFFF, b & 0xFFFFFF);
                out += text;
            }
        }
    return count ? std::to_string(count) + " pixels" + out : std::string();
}

// The layer's own path: its start-up brings the back end up through its table, an image becomes a
// graph in textures of several pieces, and the front end's draws of it reach the device and
// match the software renderer's.
class D3D11LayerPathTest : public TestSupport::D3D11NativeTest {
protected:
    void SetUp() override {
        Open(64, 48);
        if (HasFatalFailure() || IsSkipped()) return;
        savedSoft_ = MemImgState;
        savedLibrary_ = LibSystemStateGet();
        savedPlatform_ = GraphicsPlatformStateGet();
        GfxBackendSet(kGraphicsApiD3D11, &D3D11Gfx_BackendGet());
        LibSystemStateGet().initialised = 1;
        MainScreenSizeSet(kSize, kSize);
        GraphicsStateGet().colorBits = 32;
        started_ = true;
    }
    void TearDown() override {
        if (started_) {
            D3D11Gfx_DrawSettingTextureSet(nullptr, nullptr);
            std::memset(&D3D11DrawPrepStateGet(), 0, sizeof(D3D11DrawPrepState));
            GraphicsTerminate();
            GraphicsApiType = kGraphicsApiSoftware;
            GfxBackendSet(kGraphicsApiD3D11, nullptr);
            GfxMaskBackendSet(kGraphicsApiD3D11, nullptr);
            GfxFilterBackendSet(kGraphicsApiD3D11, nullptr);
            LibSystemStateGet() = savedLibrary_;
            GraphicsPlatformStateGet() = savedPlatform_;
            MemImgState = savedSoft_;
        }
        D3D11NativeTest::TearDown();
    }
    bool started_ = false;
    MEMIMG_STATE savedSoft_{};
    LIB_SYSTEM_STATE savedLibrary_{};
    GRAPHICS_PLATFORM_STATE savedPlatform_{};
};

// The screen read back, as 0xFFRRGGBB.
inline std::vector<uint32_t> ScreenPixels() {
    std::vector<uint32_t> out(size_t(kSize * kSize));
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            out[size_t(y * kSize + x)] = 0xFF000000u | (uint32_t(DrawScreenPixelGet(x, y)) & 0xFFFFFFu);
    return out;
}

// A graph of the given ARGB pixels, row by row, through the layer; -1 when it cannot be made.
inline HANDLE_ID PixelGraph(int width, int height, const std::vector<uint32_t>& argb) {
    BASEIMAGE base{};
    if (BaseImageCreateArgb8(width, height, &base) < 0) return -1;
    for (int y = 0; y < height; ++y)
        std::memcpy(static_cast<uint8_t*>(base.pixels) + y * base.pitch, &argb[size_t(y * width)], size_t(width) * 4);
    const HANDLE_ID graph = GraphCreateFromBaseImage(&base);
    BaseImageRelease(&base);
    return graph;
}

// A graph made from one colour (opaque), through the layer.
inline HANDLE_ID SolidGraph(int width, int height, uint32_t rgb) {
    return PixelGraph(width, height, std::vector<uint32_t>(size_t(width * height), 0xFF000000u | rgb));
}

// The player's registration draws through Direct3D 11, as the software renderer does. `scene`
// runs once on each (the software renderer as the player's software mode asks for it), after
// `begin` (the layer started) and before `end`.
class D3D11PlayerFrameTest : public D3D11LayerPathTest {
protected:
    void BothWays(
        const std::function<std::vector<uint32_t>()>& scene, std::vector<uint32_t>* soft, std::vector<uint32_t>* hard,
        const std::function<void()>& begin = [] {}, const std::function<void()>& end = [] {}) {
        D3D11Gfx_BackendRegister();
        const GRAPHICS_STATE fresh = GraphicsStateGet();
        // Set before the library starts, as the player's settings are.
        LibSystemStateGet().initialised = 0;
        ASSERT_EQ(HardwareRenderSet(0), 0);
        LibSystemStateGet().initialised = 1;
        ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
        ASSERT_EQ(GraphicsApiType, kGraphicsApiSoftware);
        ASSERT_EQ(GraphicsStateGet().hardwareActive, 0);
        begin();
        *soft = scene();
        end();
        ASSERT_EQ(soft->size(), size_t(kSize * kSize));
        Reset(fresh);

        ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
        ASSERT_EQ(GraphicsApiType, kGraphicsApiD3D11);
        begin();
        *hard = scene();
        end();
        ASSERT_EQ(hard->size(), soft->size());
        Reset(fresh);
    }
    void Reset(const GRAPHICS_STATE& fresh) {
        GraphicsTerminate();
        GraphicsApiType = kGraphicsApiSoftware;
        GraphicsStateGet() = fresh;
        DrawSettingsGet() = DRAW_SETTINGS{};
        MemImgState = savedSoft_;
    }
};

// The pixels of an image as 0xFFRRGGBB.
inline std::vector<uint32_t> ImagePixels(const BASEIMAGE& image) {
    std::vector<uint32_t> out;
    const int bytes = image.colorFormat.colorBits / 8;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            uint32_t p = 0;
            std::memcpy(&p, static_cast<const uint8_t*>(image.pixels) + y * image.pitch + x * bytes, size_t(bytes));
            int r = 0, g = 0, b = 0, a = 0;
            PixelToRgba(&image.colorFormat, p, &r, &g, &b, &a);
            out.push_back(0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b));
        }
    return out;
}

// The pixels of a graph, read back through the layer's lock.
inline std::vector<uint32_t> GraphPixels(HANDLE_ID graph, int width, int height) {
    const MX_RECT rect{0, 0, width, height};
    BASEIMAGE image{};
    if (DrawScreenLock(&rect, &image, graph, 0, 0, 1, 0) != 0) return {};
    std::vector<uint32_t> out = ImagePixels(image);
    DrawScreenUnlock();
    return out;
}

}  // namespace d3d11_layer_test
#endif
