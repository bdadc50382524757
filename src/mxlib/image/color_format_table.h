#pragma once
// A graphics back end's formats with their colour layouts, made into descriptors once.
#include <cstddef>
#include <cstdint>

#include "mxlib/image/base_image.h"

namespace MxLib {

// One format: masks for packed formats, a channel count and size for the others.
template <typename Format>
struct ColorFormatRow {
    Format format;
    int bits;
    uint32_t red, green, blue, alpha;
    int channels, channelBits, isFloat;
};

template <typename Format, size_t N>
class ColorFormatTable {
public:
    explicit ColorFormatTable(const ColorFormatRow<Format> (&rows)[N]) {
        for (size_t i = 0; i < N; ++i) {
            const ColorFormatRow<Format>& r = rows[i];
            formats_[i] = r.format;
            ColorFormatSetup(&descriptors_[i], r.bits, r.red, r.green, r.blue, r.alpha, r.channels, r.channelBits,
                             r.isFloat);
        }
    }
    // The descriptor of `format`; null when the table does not list it.
    const COLOR_FORMAT* Find(Format format) const {
        for (size_t i = 0; i < N; ++i)
            if (formats_[i] == format) return &descriptors_[i];
        return nullptr;
    }

private:
    Format formats_[N]{};
    COLOR_FORMAT descriptors_[N]{};
};

}  // namespace MxLib
