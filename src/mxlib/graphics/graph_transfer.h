#pragma once
// Pixels into graphs: a rectangle of a base image into a graph's image, filling a graph with a
// colour, and copying a rectangle of the draw screen (or of a graph) into a graph.
#include <cstdint>

#include "mxlib/core/handle.h"
#include "mxlib/graphics/soft/memimg.h"
#include "mxlib/graphics/soft/rect_clip.h"
#include "mxlib/image/base_image.h"

namespace MxLib {

// rect: left, top, right, bottom in the image's pixels. wholeOrig 1: (destX, destY) in the whole
// shared image rather than in the graph's rectangle.
int ImageToGraphBlt(const MX_RECT* rect, int destX, int destY, HANDLE_ID handle, const BASEIMAGE* image,
                    const BASEIMAGE* alphaImage, int blendImage, int transFlag, int wholeOrig, void* asyncContext);
int ImageToGraphBltOffset(const BASEIMAGE* image, const BASEIMAGE* alphaImage, const MX_RECT* rect, int destX,
                          int destY, HANDLE_ID handle, int transFlag, void* asyncContext);
int ImageToGraphBltAt(const BASEIMAGE* image, const BASEIMAGE* alphaImage, int srcX, int srcY, HANDLE_ID handle,
                      int transFlag, void* asyncContext);
// The whole image at (x, y), which becomes the graph's restore source.
int BitmapOrImageToGraphBlt(const BASEIMAGE* image, const BASEIMAGE* alphaImage, int x, int y, HANDLE_ID handle);
int BitmapOrImageRectToGraphBlt(const BASEIMAGE* image, const BASEIMAGE* alphaImage, const MX_RECT* rect, int x,
                                int y, HANDLE_ID handle);

// The part of a texture piece (at px, py, size pw x ph, its texels from sourceX, sourceY) that a
// requested rectangle (x, y, width, height) covers, in piece and in destination coordinates;
// -1 when they do not overlap.
int PieceRectIntersect(int px, int py, int pw, int ph, int sourceX, int sourceY, int offsetX, int offsetY, int width,
                       int height, int x, int y, MX_RECT* pieceRect, MX_RECT* destRect, int align4);

int GraphFill(HANDLE_ID handle, int r, int g, int b, int a, void* asyncContext);
int DrawScreenToGraphCopy(int x1, int y1, int x2, int y2, HANDLE_ID handle);
int DrawScreenToGraphCopyBase(HANDLE_ID srcHandle, int srcSurface, int srcMip, int x1, int y1, int x2, int y2,
                              int destX, int destY, HANDLE_ID destHandle);

// Stores one pixel value into every pixel of a rectangle of a software image (no blending).
void GraphPixelsFill(MEMIMG* image, int x, int y, int width, int height, uint32_t value);

}  // namespace MxLib
