#pragma once
// Image files for fixtures and the demo game: an RGBA picture in memory and its PNG (stored,
// uncompressed deflate blocks, so no compressor is needed) 24-bit BMP and 32-bit TGA encodings.
#include <cstdint>
#include <vector>

#include "support/data_file_writer.h"

namespace TestSupport {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xAARRGGBB, row-major

    RgbaImage() = default;
    RgbaImage(int w, int h, uint32_t fill = 0) : width(w), height(h), pixels(size_t(w) * size_t(h), fill) {}
    // Out-of-range pixels are ignored on write and read as 0.
    void Set(int x, int y, uint32_t argb) {
        if (x >= 0 && y >= 0 && x < width && y < height) pixels[size_t(y) * size_t(width) + size_t(x)] = argb;
    }
    uint32_t At(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height ? pixels[size_t(y) * size_t(width) + size_t(x)] : 0;
    }
    void FillRect(int x, int y, int w, int h, uint32_t argb) {
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) Set(i, j, argb);
    }
};

uint32_t Crc32Of(const uint8_t* bytes, size_t size, uint32_t crc = 0);
DataBytes EncodePng(const RgbaImage& image);
// Alpha is dropped.
DataBytes EncodeBmp24(const RgbaImage& image);
// Uncompressed 32-bit TGA with its origin at the top left; alpha kept.
DataBytes EncodeTga32(const RgbaImage& image);

}  // namespace TestSupport
