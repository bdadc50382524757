#pragma once
// Movie frames in YUV: the six layouts platform decoders deliver, into an XRGB image
// (full-range BT.601, 15 fraction bits) or split into a Y plane and an interleaved UV
// plane; and decoded 4:2:0 pictures of the layer's own movies into XRGB (studio range,
// the shared tables of the load pipeline).
#include <cstdint>

#include "mxlib/image/base_image.h"
#include "mxlib/image/image_load.h"

namespace MxLib {

// Full range, 15 fraction bits. Sums are clamped through the layer's shared clamp table
// (YuvClampTable, indexed -512..767): a sum below 0 gives 0, one above 255 x 32768 gives 255.
inline const uint8_t* YuvClampTable() {
    return BaseImageTables().ClampTable + 512;
}

struct YUV_CHROMA_TERMS {
    int blue, green, red;
};

inline YUV_CHROMA_TERMS YuvFullRangeChroma(int u, int v) {
    u -= 128;
    v -= 128;
    return {58064 * u, -11272 * u - 23396 * v, 45940 * v};
}

// Writes blue, green, red, 255.
inline void YuvFullRangePixel(int y, const YUV_CHROMA_TERMS& c, const uint8_t* clamp, uint8_t* out) {
    const int luma = y * 32768;
    out[0] = clamp[(luma + c.blue) >> 15];
    out[1] = clamp[(luma + c.green) >> 15];
    out[2] = clamp[(luma + c.red) >> 15];
    out[3] = 255;
}

// The source holds the whole frame in its layout; the image (32 bits a pixel) or planes are
// the caller's and large enough. Pixels are converted in whole chroma groups: an odd last
// column or row (NV11: a last partial group of four columns) stays unwritten. All return 0.
int Nv12FrameToXrgb(const void* source, int width, int height, BASEIMAGE* image);
int Nv11FrameToXrgb(const void* source, int width, int height, BASEIMAGE* image);
int Yv12FrameToXrgb(const void* source, int width, int height, BASEIMAGE* image);
int Yuy2FrameToXrgb(const void* source, int width, int height, BASEIMAGE* image);
int UyvyFrameToXrgb(const void* source, int width, int height, BASEIMAGE* image);
int YvyuFrameToXrgb(const void* source, int width, int height, BASEIMAGE* image);
int Nv12FrameToPlanes(const void* source, int width, int height, void* yPlane, void* uvPlane);
int Nv11FrameToPlanes(const void* source, int width, int height, void* yPlane, void* uvPlane);
int Yv12FrameToPlanes(const void* source, int width, int height, void* yPlane, void* uvPlane);
int Yuy2FrameToPlanes(const void* source, int width, int height, void* yPlane, void* uvPlane);
int UyvyFrameToPlanes(const void* source, int width, int height, void* yPlane, void* uvPlane);
int YvyuFrameToPlanes(const void* source, int width, int height, void* yPlane, void* uvPlane);

// A decoded picture: a Y plane and a UV plane of U, V byte pairs, each with its pitch.
struct YUV_PICTURE {
    const uint8_t* y;
    int32_t yWidth, yHeight, yPitch;
    const uint8_t* uv;
    int32_t uvWidth, uvHeight, uvPitch;
};

// Studio range into the XRGB image (at least yWidth x yHeight): 2 x 2 blocks in 14-bit
// fixed point when the chroma is exactly half size each way, else per pixel in floating
// point with the chroma sample that covers it.
void YuvPictureToXrgb(const YUV_PICTURE& picture, BASEIMAGE* image);

}  // namespace MxLib
