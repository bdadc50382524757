#pragma once
// A test of the layer drawing through the Direct3D 11 back end: the back end installed in the
// layer's table, the library marked started and a main screen of kD3D11LayerScreenSize square;
// the test starts the graphics part (GraphicsInit), the fixture ends it and puts back what it changed.
#ifdef _WIN32
#include <cstring>

#include "mxlib/core/library.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/soft/memimg_state.h"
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

}  // namespace TestSupport
#endif
