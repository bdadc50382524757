#pragma once
// The graphics front end started on the software renderer for a benchmark, as the player
// starts it: the library marked running, a width x height main screen of 32-bit pixels.
#include "mxlib/core/library.h"
#include "mxlib/graphics/graphics_state.h"

// GraphicsInit's result: 0 when the front end is up.
inline int SoftFrontEndStart(int width, int height) {
    MxLib::LibSystemStateGet().initialised = 1;
    MxLib::MainScreenSizeSet(width, height);
    MxLib::GraphicsStateGet().colorBits = 32;
    return MxLib::GraphicsInit();
}
