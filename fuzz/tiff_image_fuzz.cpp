// The TIFF reader (libtiff behind the layer's stream procedures) over arbitrary bytes.
#include <tiffio.h>

#include "image_loader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // libtiff reports every damaged field on standard error; the fuzzer needs none of it.
    static const bool quiet = [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        return true;
    }();
    (void)quiet;
    return FuzzImageLoader(data, size, MxLib::TiffImageLoad);
}
