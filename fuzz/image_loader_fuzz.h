#pragma once
// One image reader over arbitrary bytes, full decode and header only; a decoded image is
// read whole, so a short pixel block shows up as an overrun.
#include <cstddef>
#include <cstdint>

#include "mxlib/image/image_loaders.h"

template <typename Loader>
int FuzzImageLoader(const uint8_t* data, size_t size, Loader load) {
    for (int headerOnly = 0; headerOnly < 2; ++headerOnly) {
        MxLib::MEM_STREAM* mem = MxLib::MemStreamOpen(data, uint32_t(size));
        MxLib::DATA_STREAM stream = MxLib::MemDataStream(mem);
        MxLib::BASEIMAGE image{};
        if (load(&stream, &image, headerOnly) == 0 && image.pixels && image.colorFormat.formatType == 0) {
            volatile uint32_t sum = 0;
            const auto* pixels = static_cast<const uint8_t*>(image.pixels);
            const size_t rowBytes = size_t(image.width) * image.colorFormat.bytesPerPixel;
            for (int y = 0; y < image.height && rowBytes; ++y) sum = sum + pixels[size_t(y) * image.pitch + rowBytes - 1];
        }
        MxLib::BaseImageRelease(&image);
        MxLib::MemStreamClose(MxLib::DATA_STREAM_HANDLE(mem));
    }
    return 0;
}
