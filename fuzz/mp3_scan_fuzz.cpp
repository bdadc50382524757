// The MP3 frame scanner over arbitrary bytes: a first frame and a data end inside the
// bytes, or a refusal; never a read outside them or a hang.
#include <cstdint>
#include <cstdlib>

#include "mxlib/file/data_stream.h"
#include "mxlib/sound/mp3_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MxLib::MEM_STREAM* mem = MxLib::MemStreamOpen(data, uint32_t(size));
    if (!mem) return 0;
    const MxLib::DATA_STREAM stream = MxLib::MemDataStream(mem);
    MxLib::MP3_SCAN_RESULT result{};
    if (MxLib::Mp3FrameScan(&stream, &result) == 0) {
        if (result.firstFramePosition < 0 || result.dataEnd <= result.firstFramePosition ||
            result.dataEnd > int64_t(size) || result.totalSamples <= 0) {
            std::abort();
        }
    }
    MxLib::MemStreamClose(MxLib::DATA_STREAM_HANDLE(mem));
    return 0;
}
