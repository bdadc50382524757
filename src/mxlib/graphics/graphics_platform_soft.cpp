// The software-only back-end choice: until a hardware back end exists the software renderer
// draws on every target, and a frame is shown by the window's present of the main screen.
#include "mxlib/graphics/graphics_platform.h"

#include "mxlib/graphics/graphics_state.h"

namespace MxLib {

int GraphicsApiType = 0;

int GraphicsInitPlatform() {
    GraphicsApiType = 0;
    GraphicsStateGet().hardwareActive = 0;
    return 0;
}

int Gfx_FramePresent() {
    GRAPHICS_STATE& g = GraphicsStateGet();
    ++g.presentCount;
    return 0;
}

int Gfx_PlatformShutdown() {
    GraphicsApiType = 0;
    return 0;
}

}  // namespace MxLib
