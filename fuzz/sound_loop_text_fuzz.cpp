// The loop side file beside a sound file, over arbitrary bytes: it reads only inside its
// input, writes its outputs only when it accepts the text, and then the loop start lies
// below the loop end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "mxlib/sound/sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int start = -7, end = -7;
    const int result = MxLib::SoundLoopTextRead(data, size, &start, &end);
    if (result == 0 ? start >= end : (start != -7 || end != -7)) std::abort();
    return 0;
}
