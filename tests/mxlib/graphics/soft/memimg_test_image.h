#pragma once
// A software image owned by a test: zeroed pixels, raw pixel access, released at scope end.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "mxlib/graphics/soft/memimg.h"

namespace MxLib {

struct MemImgTestImage {
    MEMIMG image{};
    MemImgTestImage(int width, int height, int colorType, int palette = 0, int alpha = 0) {
        EXPECT_EQ(MemImgInit(&image, width, height, -1, 0, colorType, palette, alpha, 0, nullptr), 0);
        std::memset(image.store->pixels, 0, size_t(image.store->pitch) * size_t(height));
    }
    ~MemImgTestImage() { MemImgTerminate(&image); }
    MemImgTestImage(const MemImgTestImage&) = delete;
    MemImgTestImage& operator=(const MemImgTestImage&) = delete;
    int Bpp() const { return MemImgBytesPerPixel(image.store); }
    uint32_t Get(int x, int y) const {
        uint32_t v = 0;
        std::memcpy(&v, image.pixels + y * image.store->pitch + x * Bpp(), size_t(Bpp()));
        return v;
    }
    void Set(int x, int y, uint32_t v) { std::memcpy(image.pixels + y * image.store->pitch + x * Bpp(), &v, size_t(Bpp())); }
    // The whole store, row padding included.
    std::vector<uint8_t> Bytes() const {
        const uint8_t* p = image.store->pixels;
        return std::vector<uint8_t>(p, p + size_t(image.store->pitch) * size_t(image.store->height));
    }
    // The pixels that are no longer zero.
    std::set<std::pair<int, int>> Drawn() const {
        std::set<std::pair<int, int>> out;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                if (Get(x, y) != 0) out.insert({x, y});
        return out;
    }
};

}  // namespace MxLib
