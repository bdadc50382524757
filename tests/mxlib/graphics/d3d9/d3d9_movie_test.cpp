// A movie played onto a graph of the Direct3D 9 device.
#ifdef _WIN32
#include <gtest/gtest.h>

#include "mxlib/core/async_load.h"
#include "mxlib/core/library.h"
#include "mxlib/core/thread.h"
#include "mxlib/graphics/device_movie_check.h"
#include "mxlib/graphics/graph_filter.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/soft/memimg_state.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_fixture.h"
// The back end's own headers follow the fixture's.
#include "mxlib/graphics/d3d9/d3d9_backend.h"
#include "mxlib/graphics/d3d9/d3d9_filter.h"

namespace d3d9_movie_test {

using namespace MxLib;

class D3D9MovieTest : public TestSupport::D3D9NativeTest {
protected:
    void SetUp() override {
        Open(64, 48);
        if (HasFatalFailure() || IsSkipped()) return;
        savedSoft_ = MemImgState;
        savedLibrary_ = LibSystemStateGet();
        savedPlatform_ = GraphicsPlatformStateGet();
        GfxBackendSet(kGraphicsApiD3D9, &D3D9Gfx_BackendGet());
        GraphicsPlatformStateGet().direct3D11Forbidden = 1;
        LibSystemStateGet().initialised = 1;
        MainScreenSizeSet(40, 40);
        GraphicsStateGet().colorBits = 32;
        started_ = true;
        ASSERT_EQ(GraphicsInit(), 0) << folder_.ReadLog();
        ASSERT_EQ(GraphicsApiType, kGraphicsApiD3D9);
        ASSERT_EQ(PixelShadersUsable(), 1);
        // The system-memory surfaces the transfers go through belong to the main thread.
        ASSERT_EQ(AsyncLoadInit(OsThreadCurrentId()), 0);
        asyncStarted_ = true;
    }
    void TearDown() override {
        if (asyncStarted_) AsyncLoadTerm();
        if (started_) {
            GraphicsTerminate();
            GraphicsApiType = kGraphicsApiSoftware;
            GfxFilterBackendSet(kGraphicsApiD3D9, nullptr);
            GfxBackendSet(kGraphicsApiD3D9, nullptr);
            LibSystemStateGet() = savedLibrary_;
            GraphicsPlatformStateGet() = savedPlatform_;
            MemImgState = savedSoft_;
        }
        D3D9NativeTest::TearDown();
    }

    bool started_ = false;
    bool asyncStarted_ = false;
    MEMIMG_STATE savedSoft_{};
    LIB_SYSTEM_STATE savedLibrary_{};
    GRAPHICS_PLATFORM_STATE savedPlatform_{};
};

// With pixel shaders the device's colours are those of the YUV filter with a chroma graph (the
// decoder has no platform surface to copy); a filter of the graph reads the frame due when it
// runs.
TEST_F(D3D9MovieTest, FramesAreTheFullRangeConversionOfTheirPlanes) {
    DeviceMovieTest::MovieShowsTheFullRangeConversion();
}

}  // namespace d3d9_movie_test
#endif
