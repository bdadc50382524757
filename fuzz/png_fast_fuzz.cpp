// The layer's own PNG decoder over arbitrary bytes.
#include "image_loader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzImageLoader(data, size, MxLib::PngImageFastLoad);
}
