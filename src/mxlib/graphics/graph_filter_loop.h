#pragma once
// The software frame shared by the per-pixel filters and blends: read the images, run one
// function over every pixel (bytes blue, green, red, alpha), write the result back.
#include <cstdint>

#include "mxlib/graphics/graph_filter.h"

namespace MxLib {

inline uint8_t* FilterRow(const BASEIMAGE& image, int y) {
    return static_cast<uint8_t*>(image.pixels) + intptr_t(y) * image.pitch;
}

// The back end's filter bodies when the pass runs on the device, else null (software loop).
inline const GFX_FILTER_BACKEND* FilterHardwarePass() {
    return PixelShadersUsable() ? GfxFilterBackendCurrent() : nullptr;
}

// The in-place down scale's clearing of the source rectangle to transparent black.
void FilterReduceSourceClear(const GRAPH_FILTER_INFO* info);

// The luminance in 1/4096: the weights add up to 4094.
inline int Luma4096(int r, int g, int b) {
    return 1224 * r + 2404 * g + 466 * b;
}

// fn(source pixel, blend pixel or null, destination pixel); freshDest as FilterImagesGet.
template <typename Fn>
int FilterPixelsRun(GRAPH_FILTER_INFO* info, int freshDest, Fn&& fn) {
    if (FilterImagesGet(info, freshDest, -1, -1, nullptr) != 0) return -1;
    const bool blend = info->blendImage.pixels != nullptr;
    for (int y = 0; y < info->imageHeight; ++y) {
        const uint8_t* s = FilterRow(info->srcImage, y);
        const uint8_t* b = blend ? FilterRow(info->blendImage, y) : nullptr;
        uint8_t* d = FilterRow(info->destImage, y);
        for (int x = 0; x < info->imageWidth; ++x, s += 4, d += 4) {
            fn(s, b, d);
            if (b) b += 4;
        }
    }
    return FilterImagesPut(info);
}

}  // namespace MxLib
