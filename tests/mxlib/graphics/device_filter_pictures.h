#pragma once
// Pictures for the device filter tests: a small picture with every kind of pixel the filters treat
// apart, graphs made of it and read back, and the largest difference between two results.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mxlib/graphics/draw_screen_access.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_transfer.h"
#include "mxlib/image/base_image.h"

namespace DeviceFilterTest {

using namespace MxLib;

// A picture with every kind of pixel the filters treat apart: greys, saturated and dark
// colours, edges, and alpha from 0 to 255 (colours within the alpha for premultiplied kinds).
inline std::vector<uint32_t> Picture(int width, int height, bool premultiplied) {
    std::vector<uint32_t> out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int i = y * width + x;
            uint32_t a = (x + y) % 5 == 0 ? 255u : uint32_t(i * 37 % 256);
            uint32_t r = uint32_t(x * 255 / std::max(1, width - 1)), g = uint32_t(y * 255 / std::max(1, height - 1));
            uint32_t b = uint32_t(i * 91 % 256);
            if (x % 4 == 3) g = r;  // greys and near-greys
            if (premultiplied) r = r * a / 255, g = g * a / 255, b = b * a / 255;
            out.push_back(a << 24 | r << 16 | g << 8 | b);
        }
    return out;
}

inline HANDLE_ID GraphOf(const std::vector<uint32_t>& pixels, int width, int height) {
    BASEIMAGE base{};
    if (BaseImageCreateArgb8(width, height, &base) < 0) return -1;
    for (int y = 0; y < height; ++y)
        std::memcpy(static_cast<uint8_t*>(base.pixels) + y * base.pitch, &pixels[size_t(y * width)], size_t(width) * 4);
    const HANDLE_ID graph = GraphCreateFromBaseImage(&base);
    BaseImageRelease(&base);
    return graph;
}

// The same in a graph that is drawn into, as the player's screen effects filter them.
inline HANDLE_ID DrawableGraphOf(const std::vector<uint32_t>& pixels, int width, int height) {
    BASEIMAGE base{};
    if (BaseImageCreateArgb8(width, height, &base) < 0) return -1;
    for (int y = 0; y < height; ++y)
        std::memcpy(static_cast<uint8_t*>(base.pixels) + y * base.pitch, &pixels[size_t(y * width)], size_t(width) * 4);
    const HANDLE_ID graph = ScreenGraphCreate(width, height, 1);
    const bool filled = graph > 0 && BitmapOrImageToGraphBlt(&base, nullptr, 0, 0, graph) >= 0;
    BaseImageRelease(&base);
    return filled ? graph : -1;
}

// A graph's pixels as 0xAARRGGBB, read back through the layer's lock.
inline std::vector<uint32_t> Pixels(HANDLE_ID graph, int width, int height) {
    const MX_RECT rect{0, 0, width, height};
    BASEIMAGE image{};
    std::vector<uint32_t> out;
    if (DrawScreenLock(&rect, &image, graph, 0, 0, 1, 0) != 0) return out;
    const int bytes = image.colorFormat.colorBits / 8;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            uint32_t p = 0;
            std::memcpy(&p, static_cast<const uint8_t*>(image.pixels) + y * image.pitch + x * bytes, size_t(bytes));
            int r = 0, g = 0, b = 0, a = 0;
            PixelToRgba(&image.colorFormat, p, &r, &g, &b, &a);
            out.push_back(uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b));
        }
    DrawScreenUnlock();
    return out;
}

// The largest difference of one channel, and where it is.
inline int Worst(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width, std::string* where) {
    int worst = a.size() == b.size() ? 0 : 256;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        for (int shift = 0; shift < 32; shift += 8) {
            const int d = std::abs(int(a[i] >> shift & 0xFF) - int(b[i] >> shift & 0xFF));
            if (d > worst) {
                worst = d;
                char text[96];
                std::snprintf(text, sizeof text, "(%d,%d) hard %08X soft %08X", int(i) % width, int(i) / width,
                              unsigned(a[i]), unsigned(b[i]));
                *where = text;
            }
        }
    return worst;
}

}  // namespace DeviceFilterTest
