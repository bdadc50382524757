#pragma once
// Saving a rectangle of the draw screen or of a drawable graph as a BMP, JPEG, PNG or DDS file.
#include "mxlib/core/handle.h"

namespace MxLib {

// Save types.
constexpr int kGraphSaveBmp = 0;
constexpr int kGraphSaveJpeg = 1;
constexpr int kGraphSavePng = 2;
constexpr int kGraphSaveDds = 3;

// Each returns 0, or -1 for a bad rectangle, a failed lock, a failed writer or an unknown
// type. A failed save leaves no file of its own behind and an older file in place.
int DrawScreenSave(int x1, int y1, int x2, int y2, const char16_t* path, int type, int quality, int sampling,
                   int pngLevel);
int DrawScreenSaveNarrow(int x1, int y1, int x2, int y2, const char* path, int type, int quality, int sampling,
                         int pngLevel);
int DrawScreenSaveJpeg(int x1, int y1, int x2, int y2, const char* path, int quality, int sampling);
int ScreenGraphSave(HANDLE_ID handle, int x1, int y1, int x2, int y2, const char16_t* path, int type, int quality,
                    int sampling, int pngLevel);
int ScreenGraphSaveNarrow(HANDLE_ID handle, int x1, int y1, int x2, int y2, const char* path, int type, int quality,
                          int sampling, int pngLevel);
int ScreenGraphSavePng(HANDLE_ID handle, int x1, int y1, int x2, int y2, const char* path, int level);

}  // namespace MxLib
