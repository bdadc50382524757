// The loop-tag scan over a music file's front: it reads only inside the image, and every
// number it returns fits the 32-bit range.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "runtime/shell/sound_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const SoundLoopTags tags = ScanSoundLoopTags(data, size);
    if (tags.start < 0 || tags.start > INT32_MAX || tags.length < 0 || tags.length > INT32_MAX) std::abort();
    // A tag needs its ten bytes and at least the "L" inside the first 1000.
    if ((tags.start != 0 || tags.length != 0) && size < 11) std::abort();
    return 0;
}
