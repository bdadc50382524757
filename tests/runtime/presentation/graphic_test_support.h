#pragma once
// Image files and a software screen for the runtime's drawing tests: RGBA PNG files built
// with zlib from a colour function, and the layer's graphics started with no window on a
// 32-bit software screen, with the cache emptied before and after.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mxlib/graphics/graphics_fixture.h"
#include "mxlib/graphics/soft_image.h"
#include "runtime/presentation/graphic_cache.h"
#include "support/temp_folder.h"

namespace GraphicTestSupport {

// 0xAARRGGBB of pixel (x, y).
using PixelFunction = std::function<uint32_t(int x, int y)>;

inline std::string PngChunkBytes(const char* type, const std::string& data) {
    std::string out;
    const auto be32 = [&out](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out += char((v >> shift) & 0xFF);
    };
    be32(uint32_t(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    be32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    return out;
}

inline std::string EncodeRgbaPng(int width, int height, const PixelFunction& pixel) {
    std::string raw;
    for (int y = 0; y < height; ++y) {
        raw += '\0';
        for (int x = 0; x < width; ++x) {
            const uint32_t c = pixel(x, y);
            raw += char(c >> 16), raw += char(c >> 8), raw += char(c), raw += char(c >> 24);
        }
    }
    std::vector<Bytef> packed(compressBound(uLong(raw.size())));
    uLongf packedSize = uLongf(packed.size());
    compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    std::string header;
    for (int v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) header += char((v >> shift) & 0xFF);
    header += std::string("\x08\x06\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunkBytes("IHDR", header) +
           PngChunkBytes("IDAT", std::string(reinterpret_cast<char*>(packed.data()), packedSize)) +
           PngChunkBytes("IEND", "");
}

inline void WritePng(const std::string& path, int width, int height, const PixelFunction& pixel) {
    const std::string png = EncodeRgbaPng(width, height, pixel);
    ASSERT_TRUE(TestSupport::WriteWholeFile(path, png.data(), png.size())) << path;
}

// The layer's graphics on a width x height 32-bit software screen, without a window.
inline void StartSoftScreen(int width, int height) {
    GfxTest::GraphicsStateClear();
    MxLib::EndRequestClear();
    MxLib::LibSystemStateGet().initialised = 1;
    MxLib::MainScreenSizeSet(width, height);
    MxLib::GraphicsStateGet().colorBits = 32;
    ASSERT_EQ(MxLib::GraphicsInit(), 0);
    ASSERT_EQ(MxLib::DrawScreenSet(MxLib::kScreenBack), 0);
    // The library's start registers soft images; the snapshots need them.
    MxLib::SoftImageSystemInit();
    GraphicCache = Game_GraphicCache();
}

inline void StopSoftScreen() {
    GraphicCache.ReleaseAllGraphics();
    MxLib::SoftImageSystemTerm();
    GfxTest::GraphicsStateClear();
    MxLib::LibSystemStateGet().initialised = 0;
    MxLib::MemImgBlendModeSet(0, 0);
    MxLib::MemImgDrawBrightSet(0xFFFFFF);
}

inline MxLib::MEMIMG& SoftScreen() {
    return MxLib::GraphicsStateGet().mainScreen;
}

// 0x00RRGGBB of a pixel of a 32-bit image.
inline uint32_t ImagePixel(const MxLib::MEMIMG& image, int x, int y) {
    uint32_t v = 0;
    std::memcpy(&v, image.pixels + y * image.store->pitch + x * 4, 4);
    return v & 0xFFFFFF;
}

inline int LiveGraphCount() {
    return MxLib::g_HandleManageArray[MxLib::kHandleTypeGraph].count;
}

}  // namespace GraphicTestSupport
