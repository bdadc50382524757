#pragma once
// Reading the draw screen: a lock that describes a rectangle of it (or of a drawable graph) as a
// base image, one pixel, and a copy into a base image.
#include <cstdint>

#include "mxlib/core/handle.h"
#include "mxlib/graphics/soft/rect_clip.h"
#include "mxlib/image/base_image.h"

namespace MxLib {

// screen -1: the current draw screen; surfaceIndex and mipLevel -1 mean 0.
int DrawScreenLock(const MX_RECT* rect, BASEIMAGE* image, HANDLE_ID screen, int surfaceIndex, int mipLevel,
                   int readOnly, int extra);
int DrawScreenUnlock();
int DrawScreenPixelGet(int x, int y);
int DrawScreenToBaseImageAt(int x1, int y1, int x2, int y2, BASEIMAGE* image, int destX, int destY);
int DrawScreenToBaseImage(int x1, int y1, int x2, int y2, BASEIMAGE* image);
int ZBufferStateRefresh();

}  // namespace MxLib
