#pragma once
// Pictures for the device filter tests: a small picture with every kind of pixel the filters treat
// apart, graphs made of it and read back, and the largest difference between two results.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mxlib/core/math.h"
#include "mxlib/graphics/draw_screen_access.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_record.h"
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

// The texture size of a graph's first piece.
inline void TextureSizeOf(HANDLE_ID graph, int* width, int* height) {
    const GRAPH_ORIG_PIECE* piece = GraphDrawPiecesGet(GraphRecordGet(graph, 0))[0].origPiece;
    *width = piece->textureWidth;
    *height = piece->textureHeight;
}

// The texture size a drawable graph of `picture` gets; false when it cannot be made.
inline bool DrawableTextureSize(const std::vector<uint32_t>& picture, int w, int h, int* width, int* height) {
    const HANDLE_ID probe = DrawableGraphOf(picture, w, h);
    if (probe <= 0) return false;
    TextureSizeOf(probe, width, height);
    return GraphDelete(probe) == 0;
}

inline int PowerOfTwo(int n) {
    int p = 1;
    while (p < n) p <<= 1;
    return p;
}

// How far a device blur may stand from its model: each bilinear sample may be cut to 8 bits.
inline constexpr int kBlurTolerance = 2;

// The blur as the devices' two passes run it: weight 0 on the pixel, each further weight k on
// the two bilinear samples halfway between the pixels 2k - 1 and 2k away on either side, each
// pass stored in 8-bit channels. Pass 0 reads the source texture across (`texel`, the picture
// and what lies beyond it, the sampler repeating the texture's edge) into rows 0 to height - 1
// of a work texture `workHeight` high whose rows below hold a repeated row: the source's last
// row, or with `repeatBlurred` the last row pass 0 wrote. Pass 1 reads the work texture down,
// its edges repeated.
inline std::vector<uint32_t> GaussPassesModel(const std::function<uint32_t(int, int)>& texel, int textureWidth,
                                              int width, int height, int workHeight, const float* weights, int taps,
                                              bool repeatBlurred) {
    auto channel = [](uint32_t p, int c) { return float(p >> (8 * c) & 0xFF); };
    auto blur = [&](const std::function<uint32_t(int)>& at, int i) {
        uint32_t out = 0;
        for (int c = 0; c < 4; ++c) {
            float v = weights[0] * channel(at(i), c);
            for (int k = 1; k < taps; ++k)
                v += weights[k] * ((channel(at(i - 2 * k + 1), c) + channel(at(i - 2 * k), c)) / 2.0f +
                                   (channel(at(i + 2 * k - 1), c) + channel(at(i + 2 * k), c)) / 2.0f);
            out |= uint32_t(std::clamp(std::lround(v), 0L, 255L)) << (8 * c);
        }
        return out;
    };
    std::vector<uint32_t> work(size_t(width) * size_t(workHeight));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            work[size_t(y * width + x)] =
                blur([&](int at) { return texel(std::clamp(at, 0, textureWidth - 1), y); }, x);
    for (int y = height; y < workHeight; ++y)
        for (int x = 0; x < width; ++x)
            work[size_t(y * width + x)] = repeatBlurred ? work[size_t((height - 1) * width + x)] : texel(x, height - 1);
    std::vector<uint32_t> out(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out[size_t(y * width + x)] =
                blur([&](int at) { return work[size_t(std::clamp(at, 0, workHeight - 1) * width + x)]; }, y);
    return out;
}

// The level filter as the devices run it on `before` (0xAARRGGBB, premultiplied with `pma`),
// with GraphFilterApply's arguments: each straight channel's place in the input range, limited
// to 0-1, read from the gamma curve between its entries (at 255 x the place), then spread over
// the output range; an empty input range is a step at its minimum (the minimum itself takes the
// curve's end, as in the software filter).
// The level filter's limits on the 0-1 scale as the front end passes them: input min, max, output
// min, max.
struct LevelLimits {
    float inMin, inMax, outMin, outMax;
};
inline LevelLimits LevelLimitsOf(int min, int max, int outMin, int outMax) {
    LevelLimits l{};
    l.inMax = std::clamp(float(max) / 255.0f, 0.0f, 1.0f);
    l.inMin = std::min(std::clamp(float(min) / 255.0f, 0.0f, 1.0f), l.inMax);
    l.outMax = std::clamp(float(outMax) / 255.0f, 0.0f, 1.0f);
    l.outMin = std::min(std::clamp(float(outMin) / 255.0f, 0.0f, 1.0f), l.outMax);
    return l;
}

// The level filter's constants (min, 1 / (max - min), output min, output max), an empty input
// range's step as an infinite slope.
inline std::vector<float> LevelConstantsOf(const LevelLimits& l) {
    return {l.inMin, l.inMax > l.inMin ? 1.0f / (l.inMax - l.inMin) : INFINITY, l.outMin, l.outMax};
}

inline std::vector<uint32_t> LevelModel(const std::vector<uint32_t>& before, bool pma, int min, int max, int gamma100,
                                        int outMin100, int outMax100) {
    const LevelLimits l = LevelLimitsOf(min, max, outMin100, outMax100);
    const float inMin = l.inMin, inMax = l.inMax, outMin = l.outMin, outMax = l.outMax;
    const float gamma = std::max(0.001f, float(gamma100) / 100.0f);
    int curve[256];
    for (int i = 0; i < 256; ++i) {
        const float v = PowFloat(float(i) / 255.0f, 1.0f / gamma) * 255.0f;
        curve[i] = v > 255.0f ? 255 : std::min(255, int(v));
    }
    auto level = [&](double straight) {
        // Compared as the device does, in single precision.
        double place = float(straight) < inMin ? 0.0 : inMax > inMin ? (straight - inMin) / (inMax - inMin) : 1.0;
        place = std::min(place, 1.0) * 255.0;
        const int i = std::min(int(place), 254);
        const double g = (curve[i] + (curve[i + 1] - curve[i]) * (place - i)) / 255.0;
        return outMin + g * (outMax - outMin);
    };
    std::vector<uint32_t> out;
    for (uint32_t p : before) {
        const double a = double(p >> 24) / 255.0;
        uint32_t q = p & 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            double v = double(p >> shift & 0xFF) / 255.0;
            if (pma) v = a > 0.0 ? std::min(1.0, v / a) : 0.0;
            double o = level(v);
            if (pma) o *= a;
            q |= uint32_t(std::lround(o * 255.0)) << shift;
        }
        out.push_back(q);
    }
    return out;
}

// The level cases both devices run: GraphFilterApply's arguments after the kind.
struct LevelCase {
    const char* name;
    bool premultiplied;
    int min, max, gamma, outMin, outMax;
};
inline constexpr LevelCase kLevelCases[] = {
    {"level", false, 30, 220, 160, 10, 240},
    {"level dark", false, 90, 90, 50, 40, 200},
    // 85 is a red and a green value of the picture: pixels exactly at the step's minimum.
    {"level step at a pixel's value", false, 85, 85, 130, 20, 230},
    {"level premultiplied", true, 0, 200, 70, 0, 255},
    {"level whole range", false, 0, 255, 100, 0, 255},
};

}  // namespace DeviceFilterTest
