// Compressed WAVE files through the codec-stream method over arbitrary bytes, with a
// stand-in codec (four bytes a block, two PCM bytes a coded byte), so the container parsing,
// the loop runner and the seeks run on every target.
#include <cstring>

#include "platform/sound_decoders.h"
#include "sound_decode_fuzz.h"

namespace {

class FuzzCodecs final : public Platform::SoundDecoderService {
public:
    bool Mp3DecodeWhole(const uint8_t*, size_t, Platform::PcmSink&) override { return false; }
    bool CodecPcmSuggest(const void* source, size_t size, void* pcm) override {
        const uint8_t* f = static_cast<const uint8_t*>(source);
        // The extra bytes a format claims must lie inside the record handed over.
        if (size < 18 || size_t(18) + uint16_t(f[16] | f[17] << 8) > size) __builtin_trap();
        if (f[0] == 85) return false;
        const MxLib::SOUND_WAVE_FORMAT out{1, 1, 8000, 16000, 2, 16, 0};
        std::memcpy(pcm, &out, sizeof(out));
        return true;
    }
    void* CodecStreamOpen(const void*, size_t, const void*) override { return new int(0); }
    void CodecStreamClose(void* stream) override { delete static_cast<int*>(stream); }
    bool CodecStreamConvert(void*, const uint8_t* source, uint32_t sourceBytes, uint8_t* pcm, uint32_t pcmBytes,
                            uint32_t* sourceUsed, uint32_t* pcmUsed) override {
        uint32_t blocks = sourceBytes / 4;
        if (blocks > pcmBytes / 8) blocks = pcmBytes / 8;
        for (uint32_t i = 0; i < blocks * 4; ++i) {
            pcm[2 * i] = source[i];
            pcm[2 * i + 1] = source[i];
        }
        *sourceUsed = blocks * 4;
        *pcmUsed = blocks * 8;
        return true;
    }
    bool CodecStreamSize(void*, uint32_t sourceBytes, uint32_t* pcmBytes) override {
        *pcmBytes = sourceBytes * 2;
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzCodecs codecs;
    Platform::SoundDecodersInstall(&codecs);
    if (size > 0) {
        // The first byte sets the loop position the runner decodes toward.
        MxLib::MEM_STREAM* mem = MxLib::MemStreamOpen(data + 1, uint32_t(size - 1));
        const MxLib::DATA_STREAM stream = MxLib::MemDataStream(mem);
        MxLib::SOUND_CONVERT_REC record{};
        if (MxLib::SoundConvertSetup(&record, &stream, 0x7F & ~MxLib::kSoundSkipAcmWave, 2, 0) == 0) {
            MxLib::SoundConvertLoopBytesSet(&record, int64_t(data[0]) * 97);
            uint8_t piece[3001];
            for (int i = 0; i < 2000 && MxLib::SoundConvertRun(&record, piece, sizeof(piece)) > 0; ++i) {
            }
            MxLib::SoundConvertSeek(&record, int64_t(data[0]) * 97);
            MxLib::SoundConvertRun(&record, piece, sizeof(piece));
            MxLib::SoundConvertSeek(&record, 5);
            MxLib::SoundConvertRun(&record, piece, sizeof(piece));
            MxLib::SoundConvertPcmSizeGet(&record);
            MxLib::SoundConvertTerminate(&record);
        }
        MxLib::MemStreamClose(MxLib::DATA_STREAM_HANDLE(mem));
    }
    Platform::SoundDecodersInstall(nullptr);
    return 0;
}
