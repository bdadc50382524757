#pragma once
// Soft images: CPU-side 32-bit XRGB pictures behind "SoftImage" handles, for snapshots of the
// draw screen that later become graphs.
#include "mxlib/core/handle.h"
#include "mxlib/image/base_image.h"

namespace MxLib {

struct SOFT_IMAGE_RECORD {
    HANDLE_HEADER header;
    BASEIMAGE image;
};

int SoftImageSystemInit();
int SoftImageSystemTerm();
HANDLE_ID SoftImageCreate(int width, int height);
int SoftImageDelete(HANDLE_ID handle);
int SoftImageDeleteAll();
// Copies the draw screen's rectangle (right and bottom exclusive) into the image at (0, 0).
int SoftImageDrawScreenGet(int left, int top, int right, int bottom, HANDLE_ID handle);
int SoftImageRelease(HANDLE_HEADER* record);
// The image of a valid soft image, or null.
BASEIMAGE* SoftImageGet(HANDLE_ID handle);
HANDLE_ID GraphCreateFromSoftImage(HANDLE_ID handle);

}  // namespace MxLib
