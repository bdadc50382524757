#pragma once
// Plane images of movie frames: the luma plane as a graph holding each luma byte as blue, and the
// interleaved chroma pairs as a graph holding U as blue and V as green, which a shader back end
// turns into colours (the YUV filter with a chroma graph).
#include "mxlib/core/handle.h"
#include "mxlib/image/yuv_frame_convert.h"

namespace MxLib {

// The back end draws through its base shaders: movies then want their frames as planes.
bool MoviePlanesWished();
// Plane images can be used: a shader model of 2.0 or better.
bool MoviePlanesUsable();
// Makes the Y image (yWidth x yHeight) and the UV image (uvWidth x uvHeight pairs) when
// missing, each handle variable registered so that deleting the image sets it to -1, and
// transfers the picture's planes into them. 0, or -1 when an image cannot be had.
int MoviePlanesToGraphs(const YUV_PICTURE& picture, HANDLE_ID* yGraph, HANDLE_ID* uvGraph);
// Deletes both images (those not made or already gone are -1) and sets the variables to -1.
void MoviePlanesDelete(HANDLE_ID* yGraph, HANDLE_ID* uvGraph);

}  // namespace MxLib
