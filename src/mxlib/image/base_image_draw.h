#pragma once
// Operations that change the pixels of a base image in place.
#include <cstdint>

#include "mxlib/image/base_image.h"

namespace MxLib {

int BaseImageBlt(int srcX, int srcY, int width, int height, int destX, int destY, BASEIMAGE* source,
                 BASEIMAGE* dest);
int BaseImageBltAll(int destX, int destY, BASEIMAGE* source, BASEIMAGE* dest);
int BaseImageRectClear(BASEIMAGE* image, int x, int y, int width, int height);
void BaseImageFill(BASEIMAGE* image, int r, int g, int b, int a);
int BaseImageRectFill(BASEIMAGE* image, int x, int y, int width, int height, int r, int g, int b, int a);
int BaseImageCircleDraw(BASEIMAGE* image, int centerX, int centerY, int radius, int r, int g, int b, int a,
                        int fillFlag);
int BaseImageFlipVertical(BASEIMAGE* image);
int BaseImageFlipHorizontal(BASEIMAGE* image);
// Reverses the order of the `width` pixels of one row in place, for 1 to 4 bytes a pixel.
void PixelRowReverse(uint8_t* row, int width, int bytesPerPixel);
int PixelsDownscaleHalf(const COLOR_FORMAT* format, void* destPixels, int destPitch, const void* srcPixels,
                        int srcPitch, int destX, int destY, int srcX, int srcY, int srcWidth, int srcHeight);

}  // namespace MxLib
