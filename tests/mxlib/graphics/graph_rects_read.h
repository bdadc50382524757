#pragma once
// Reading a graph back into memory by rectangles: the whole graph and rectangles that cross the
// edges of its texture pieces, against the pixels it was made from.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "mxlib/graphics/graph_filter.h"
#include "mxlib/image/base_image.h"

namespace GfxTest {

// What GraphRectToBaseImage reads wrong of `graph`, made from `argb` (0xAARRGGBB, opaque, rows
// of `width`); "" when every pixel is right.
inline std::string GraphRectsReadCheck(MxLib::HANDLE_ID graph, const std::vector<uint32_t>& argb, int width,
                                       int height) {
    const MxLib::MX_RECT rects[] = {
        {0, 0, width, height}, {5, 3, width - 1, height}, {width - 4, height - 2, width, height}, {1, 1, 3, 3}};
    std::string out;
    for (size_t k = 0; k < std::size(rects); ++k) {
        const MxLib::MX_RECT& r = rects[k];
        const std::string name = "rectangle " + std::to_string(k);
        MxLib::BASEIMAGE read{};
        if (MxLib::GraphRectToBaseImage(graph, &read, k == 0 ? nullptr : &r) != 0) {
            out += name + " refused\n";
            continue;
        }
        int wrong = 0;
        for (int y = 0; y < r.bottom - r.top; ++y)
            for (int x = 0; x < r.right - r.left; ++x) {
                uint32_t got = 0;
                std::memcpy(&got, static_cast<const uint8_t*>(read.pixels) + y * read.pitch + x * 4, 4);
                if (got != argb[size_t((r.top + y) * width + r.left + x)] && wrong++ == 0)
                    out += name + ": first wrong pixel at " + std::to_string(r.left + x) + ", " +
                           std::to_string(r.top + y) + "\n";
            }
        MxLib::BaseImageRelease(&read);
    }
    return out;
}

}  // namespace GfxTest
