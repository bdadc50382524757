#pragma once
// One sound decoder over arbitrary bytes: set up, decode in uneven pieces, seek, decode
// whole; a refusal or an end, never an access outside the data or a hang.
#include <cstdint>
#include <vector>

#include "mxlib/core/memory.h"
#include "mxlib/file/data_stream.h"
#include "mxlib/sound/sound_convert.h"

namespace SoundFuzz {

inline void DecodeWith(const uint8_t* data, size_t size, int onlyDecoder) {
    constexpr int64_t kOutputLimit = 1 << 22;
    const int skipMask = 0x7F & ~onlyDecoder;
    MxLib::MEM_STREAM* mem = MxLib::MemStreamOpen(data, uint32_t(size));
    if (!mem) return;
    const MxLib::DATA_STREAM stream = MxLib::MemDataStream(mem);
    MxLib::SOUND_CONVERT_REC record{};
    if (MxLib::SoundConvertSetup(&record, &stream, skipMask, 2, 0) == 0) {
        const int64_t total = MxLib::SoundConvertPcmSizeGet(&record);
        int64_t start = 0, end = 0;
        MxLib::SoundConvertLoopAreaGet(&record, &start, &end);
        std::vector<uint8_t> piece(3001);
        int64_t produced = 0;
        for (int64_t got; produced < kOutputLimit && (got = MxLib::SoundConvertRun(&record, piece.data(), 3001)) > 0;)
            produced += got;
        MxLib::SoundConvertSeek(&record, total > 0 ? total / 8 : 1);
        MxLib::SoundConvertRun(&record, piece.data(), 3001);
        if (total >= 0 && total <= kOutputLimit) {
            MxLib::SOUND_WAVE_FORMAT format;
            void* buffer = nullptr;
            int64_t bytes = 0;
            if (MxLib::SoundConvertWhole(&record, &format, &buffer, &bytes) == 0) MxLib::MemFree(buffer);
        }
        MxLib::SoundConvertTerminate(&record);
    }
    MxLib::MemStreamClose(MxLib::DATA_STREAM_HANDLE(mem));
}

}  // namespace SoundFuzz
