// The libpng PNG reader over arbitrary bytes.
#include "image_loader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzImageLoader(data, size, MxLib::PngImageLoad);
}
