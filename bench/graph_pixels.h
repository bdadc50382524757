#pragma once
// A graph's pixels (or the draw screen's, handle -2) read back for a benchmark's check.
#include <cstdint>
#include <vector>

#include "mxlib/graphics/graph_filter.h"
#include "mxlib/image/base_image.h"

// The width x height pixels at the top-left of `handle` as 0xAARRGGBB; empty when they cannot
// be read.
inline std::vector<uint32_t> GraphPixels(MxLib::HANDLE_ID handle, int width, int height) {
    std::vector<uint32_t> pixels;
    MxLib::BASEIMAGE image{};
    const MxLib::MX_RECT all{0, 0, width, height};
    if (MxLib::GraphRectToBaseImage(handle, &image, &all) != 0) return pixels;
    pixels.reserve(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int r = 0, g = 0, b = 0, a = 0;
            MxLib::BaseImagePixelGet(&image, x, y, &r, &g, &b, &a);
            pixels.push_back(uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b));
        }
    MxLib::BaseImageRelease(&image);
    return pixels;
}
