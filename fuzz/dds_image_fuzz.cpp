// The DDS reader over arbitrary bytes, with the block expansion of what it kept compressed.
#include "image_loader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzImageLoader(data, size, [](MxLib::DATA_STREAM* stream, MxLib::BASEIMAGE* image, int headerOnly) {
        const int result = MxLib::DdsImageLoad(stream, image, headerOnly);
        // A kept block image must expand within its data (BC7 is refused, and stays as it is).
        if (result == 0 && image->pixels) MxLib::BaseImageDxtDecompress(image, 1);
        return result;
    });
}
