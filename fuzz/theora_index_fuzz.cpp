// The index pass of Theora movies over arbitrary bytes: headers, pages, packets and granule
// positions from the file must never push a table past what the packets fill.
#include <cstddef>
#include <cstdint>

#include "mxlib/file/data_stream.h"
#include "mxlib/movie/theora_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace MxLib;
    MEM_STREAM* memory = MemStreamOpen(data, uint32_t(size));
    if (!memory) return 0;
    const DATA_STREAM stream = MemDataStream(memory);
    if (THEORA_DECODE_REC* d = TheoraIndexOpen(&stream)) {
        if (d->totalFrames <= 0 || d->totalFrames > d->dataFrameCount + 1) __builtin_trap();
        for (int t = 0; t < d->totalFrames; ++t)
            if (d->timeFrames[t] < 0 || d->timeFrames[t] >= d->dataFrameCount) __builtin_trap();
        TheoraDecodeClose(d);
    }
    MemStreamClose(DATA_STREAM_HANDLE(memory));
    return 0;
}
