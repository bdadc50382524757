#pragma once
// One image reader over arbitrary bytes, full decode and header only; a decoded image is
// read whole, so a short pixel block shows up as an overrun.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mxlib/image/convert_blit.h"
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
            // Converted as a picture is, a row at a time into 32-bit ARGB and ABGR (the general path
            // and the pair loops): the conversion reads each pixel by the format's channel and
            // colour fields, so fields that disagree with the bytes per pixel show up as an
            // overrun too. Large images would only take time.
            if (uint64_t(image.width) * uint64_t(image.height) <= (uint64_t(1) << 20)) {
                std::vector<uint32_t> row(size_t(image.width));
                for (const bool abgr : {false, true}) {
                    MxLib::COLOR_FORMAT to;
                    abgr ? MxLib::ColorFormatSetAbgr8(&to) : MxLib::ColorFormatSetArgb8(&to);
                    for (int y = 0; y < image.height; ++y) {
                        const MxLib::IMAGE_RECT line{0, y, image.width, y + 1};
                        MxLib::ConvertBlitImage(row.data(), image.width * 4, &to, image.pixels, image.pitch,
                                                &image.colorFormat, nullptr, 0, nullptr, 0, 0, &line, 0, 0, 0, 0, 0);
                    }
                }
            }
        }
        MxLib::BaseImageRelease(&image);
        MxLib::MemStreamClose(MxLib::DATA_STREAM_HANDLE(mem));
    }
    return 0;
}
