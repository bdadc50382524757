#pragma once
// The image draws built on the basic draw members: mirrored draws, source rectangles, rotation
// and scaling about a point, tiling, a draw through a temporary blend graph, base image draws
// and filling a rectangle of a graph.
#include "mxlib/core/handle.h"
#include "mxlib/image/base_image.h"

namespace MxLib {

int GraphReverseDraw(int x, int y, HANDLE_ID handle, int trans, int turnX, int turnY);
int GraphReverseDrawF(float x, float y, HANDLE_ID handle, int trans, int turnX, int turnY);
int GraphRectDraw(int x, int y, int srcX, int srcY, int width, int height, HANDLE_ID handle, int trans, int turnX,
                  int turnY);
int GraphRectDrawF(float x, float y, int srcX, int srcY, int width, int height, HANDLE_ID handle, int trans,
                   int turnX, int turnY);
int GraphRectExtendDraw(int x1, int y1, int x2, int y2, int srcX, int srcY, int width, int height, HANDLE_ID handle,
                        int trans);
int GraphRectExtendDrawF(float x1, float y1, float x2, float y2, int srcX, int srcY, int width, int height,
                         HANDLE_ID handle, int trans);
int GraphRotateDrawXY(int x, int y, int cx, int cy, double xScale, double yScale, double angle, HANDLE_ID handle,
                      int trans, int turnX, int turnY);
int GraphRotateFastDrawXY(int x, int y, int cx, int cy, float xScale, float yScale, float angle, HANDLE_ID handle,
                          int trans, int turnX, int turnY);
// Pixel (cx, cy) of the graph lands on (x, y); scaled per axis and turned about that point.
int GraphRotateDrawPivotF(int x, int y, int cx, int cy, float xScale, float yScale, float angle, HANDLE_ID handle,
                          int trans, int turnX, int turnY);
int GraphTileDraw(int x1, int y1, int x2, int y2, int tileX, int tileY, double scale, double angle, HANDLE_ID handle,
                  int trans);
int BlendGraphDraw(int x, int y, HANDLE_ID handle, int trans, HANDLE_ID blendHandle, int borderParam,
                   int borderRange);
int BaseImageDraw(int x, int y, const BASEIMAGE* image);
int RectGraphFill(HANDLE_ID handle, int x, int y, int width, int height, int r, int g, int b, int a);

}  // namespace MxLib
