// A movie played onto a graph of the Direct3D 11 device.
#ifdef _WIN32
#include <gtest/gtest.h>

#include "mxlib/core/library.h"
#include "mxlib/graphics/device_movie_check.h"
#include "mxlib/graphics/graph_filter.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/soft/memimg_state.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d11/d3d11_fixture.h"
// The back end's own headers follow the fixture's.
#include "mxlib/graphics/d3d11/d3d11_backend.h"
#include "mxlib/graphics/d3d11/d3d11_filter.h"

namespace d3d11_movie_test {

using namespace MxLib;

class D3D11MovieTest : public TestSupport::D3D11NativeTest {
protected:
    void SetUp() override {
        Open(64, 48);
        if (HasFatalFailure() || IsSkipped()) return;
        savedSoft_ = MemImgState;
        savedLibrary_ = LibSystemStateGet();
        savedPlatform_ = GraphicsPlatformStateGet();
        GfxBackendSet(kGraphicsApiD3D11, &D3D11Gfx_BackendGet());
        GfxFilterBackendSet(kGraphicsApiD3D11, &D3D11Filter_BackendGet());
        LibSystemStateGet().initialised = 1;
        MainScreenSizeSet(40, 40);
        GraphicsStateGet().colorBits = 32;
        started_ = true;
        ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
        ASSERT_EQ(GraphicsApiType, kGraphicsApiD3D11);
        ASSERT_EQ(PixelShadersUsable(), 1);
    }
    void TearDown() override {
        if (started_) {
            GraphicsTerminate();
            GraphicsApiType = kGraphicsApiSoftware;
            GfxFilterBackendSet(kGraphicsApiD3D11, nullptr);
            GfxBackendSet(kGraphicsApiD3D11, nullptr);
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

// The device's colours are those of the YUV filter with a chroma graph, not the decoder's
// studio-range RGB; a filter of the graph reads the frame due when it runs.
TEST_F(D3D11MovieTest, FramesAreTheFullRangeConversionOfTheirPlanes) {
    DeviceMovieTest::MovieShowsTheFullRangeConversion();
}

}  // namespace d3d11_movie_test
#endif
