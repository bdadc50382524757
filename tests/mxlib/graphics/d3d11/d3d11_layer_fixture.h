#pragma once
// A test of the layer drawing through the Direct3D 11 back end: the back end installed in the
// layer's table, the library marked started and a main screen of kD3D11LayerScreenSize square;
// the test starts the graphics part (GraphicsInit), the fixture ends it and puts back what it
// changed. Beside it, graphs made and read back through the layer.
#ifdef _WIN32
#include <cstdint>
#include <cstring>
#include <vector>

#include "mxlib/core/library.h"
#include "mxlib/graphics/draw_screen_access.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "mxlib/image/base_image.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d11/d3d11_fixture.h"
// The back end's own headers follow the fixture's.
#include "mxlib/graphics/d3d11/d3d11_backend.h"
#include "mxlib/graphics/d3d11/d3d11_prepare.h"

namespace TestSupport {

inline constexpr int kD3D11LayerScreenSize = 40;

class D3D11LayerPathTest : public D3D11NativeTest {
protected:
    void SetUp() override {
        Open(64, 48);
        if (HasFatalFailure() || IsSkipped()) return;
        savedSoft_ = MxLib::MemImgState;
        savedLibrary_ = MxLib::LibSystemStateGet();
        savedPlatform_ = MxLib::GraphicsPlatformStateGet();
        MxLib::GfxBackendSet(MxLib::kGraphicsApiD3D11, &MxLib::D3D11Gfx_BackendGet());
        MxLib::LibSystemStateGet().initialised = 1;
        MxLib::MainScreenSizeSet(kD3D11LayerScreenSize, kD3D11LayerScreenSize);
        MxLib::GraphicsStateGet().colorBits = 32;
        started_ = true;
    }
    void TearDown() override {
        if (started_) {
            MxLib::D3D11Gfx_DrawSettingTextureSet(nullptr, nullptr);
            std::memset(&MxLib::D3D11DrawPrepStateGet(), 0, sizeof(MxLib::D3D11DrawPrepState));
            MxLib::GraphicsTerminate();
            MxLib::GraphicsApiType = MxLib::kGraphicsApiSoftware;
            MxLib::GfxBackendSet(MxLib::kGraphicsApiD3D11, nullptr);
            MxLib::LibSystemStateGet() = savedLibrary_;
            MxLib::GraphicsPlatformStateGet() = savedPlatform_;
            MxLib::MemImgState = savedSoft_;
        }
        D3D11NativeTest::TearDown();
    }
    bool started_ = false;
    MxLib::MEMIMG_STATE savedSoft_{};
    MxLib::LIB_SYSTEM_STATE savedLibrary_{};
    MxLib::GRAPHICS_PLATFORM_STATE savedPlatform_{};
};

// A graph made from one colour (opaque), through the layer.
inline MxLib::HANDLE_ID SolidGraph(int width, int height, uint32_t rgb) {
    using namespace MxLib;
    BASEIMAGE base{};
    if (BaseImageCreateArgb8(width, height, &base) < 0) return -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t p = 0xFF000000u | rgb;
            std::memcpy(static_cast<uint8_t*>(base.pixels) + y * base.pitch + x * 4, &p, 4);
        }
    const HANDLE_ID graph = GraphCreateFromBaseImage(&base);
    BaseImageRelease(&base);
    return graph;
}

// The pixels of an image as 0xFFRRGGBB.
inline std::vector<uint32_t> ImagePixels(const MxLib::BASEIMAGE& image) {
    std::vector<uint32_t> out;
    const int bytes = image.colorFormat.colorBits / 8;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            uint32_t p = 0;
            std::memcpy(&p, static_cast<const uint8_t*>(image.pixels) + y * image.pitch + x * bytes, size_t(bytes));
            int r = 0, g = 0, b = 0, a = 0;
            MxLib::PixelToRgba(&image.colorFormat, p, &r, &g, &b, &a);
            out.push_back(0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b));
        }
    return out;
}

// The pixels of a graph, read back through the layer's lock.
inline std::vector<uint32_t> GraphPixels(MxLib::HANDLE_ID graph, int width, int height) {
    const MxLib::MX_RECT rect{0, 0, width, height};
    MxLib::BASEIMAGE image{};
    if (MxLib::DrawScreenLock(&rect, &image, graph, 0, 0, 1, 0) != 0) return {};
    std::vector<uint32_t> out = ImagePixels(image);
    MxLib::DrawScreenUnlock();
    return out;
}

}  // namespace TestSupport
#endif
