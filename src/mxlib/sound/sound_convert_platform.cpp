// The decoders the sound front end tries after its own: the system's, reached through the
// platform seam, with the data handling that does not depend on the system kept here.
#include <cstring>

#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/core/system_services.h"
#include "mxlib/sound/mp3_frame.h"
#include "mxlib/sound/sound_convert.h"
#include "platform/sound_decoders.h"

namespace MxLib {

namespace {

// The PCM of a whole MP3, grown as it arrives.
struct SOUND_CONVERT_MP3_WHOLE {
    // Owns the decoded PCM. Process and Seek keep readPosition at or below size, and Append keeps
    // size at or below capacity.
    uint8_t* pcm;
    int32_t capacity;
    int32_t size;
    int32_t readPosition;
};

// Growth is in whole 1 MiB steps. From an empty buffer, a first piece of 3000 bytes gets a
// capacity of 1048576.
constexpr int32_t kMp3PcmGrowStep = 1 << 20;
// The sizes are held in int32_t fields, so the PCM may not pass the largest int32_t.
constexpr int64_t kMp3PcmSizeMax = 0x7FFFFFFF;

// What the layer can hold and mix of the PCM a system decoder delivers.
bool Mp3PcmFormatUsable(int channels, uint32_t rate, int bits) {
    return channels >= 1 && channels <= 8 && (bits == 8 || bits == 16 || bits == 24 || bits == 32) && rate >= 1 &&
           rate <= 384000;
}

class Mp3PcmCollector final : public Platform::PcmSink {
public:
    explicit Mp3PcmCollector(SOUND_CONVERT_MP3_WHOLE* state) : state_(state) {}

    // The decoder reports its output format here, and Mp3WholeDecode reads these fields after the
    // decode. If this is never called, they stay 0 and the format check refuses the result.
    void Format(int channels, uint32_t rate, int bitsPerSample) override {
        channels_ = channels;
        rate_ = rate;
        bits_ = bitsPerSample;
    }

    // A reserve swaps in a fresh buffer of exactly the asked size and starts the PCM over at size
    // 0, dropping whatever was appended before.
    bool Reserve(size_t bytes) override {
        if (bytes > size_t(kMp3PcmSizeMax)) return false;
        void* block = MemAllocDefault(uint32_t(bytes), __FILE__, __LINE__);
        if (!block) return false;
        if (state_->pcm) MemFree(state_->pcm);
        state_->pcm = static_cast<uint8_t*>(block);
        state_->capacity = int32_t(bytes);
        state_->size = 0;
        return true;
    }

    // Once the PCM has been lost, later pieces are dropped.
    bool Append(const void* bytes, size_t size) override {
        if (lost_) return false;
        const int64_t needed = int64_t(state_->size) + int64_t(size);
        // Example: with capacity 1048576, size 1048476 and a piece of 400, needed is 1048876, so
        // the loop lifts capacity to 2097152. The clamp that follows cannot drop it below needed,
        // because needed was already checked against the same limit.
        if (needed > kMp3PcmSizeMax) return Lose();
        if (needed > state_->capacity) {
            int64_t capacity = state_->capacity;
            while (capacity < needed) capacity += kMp3PcmGrowStep;
            if (capacity > kMp3PcmSizeMax) capacity = kMp3PcmSizeMax;
            // A fresh block plus a copy is used so that the old PCM stays whole if the allocation
            // fails; Lose then frees it.
            auto* grown = static_cast<uint8_t*>(MemAllocDefault(uint32_t(capacity), __FILE__, __LINE__));
            if (!grown) return Lose();
            if (state_->pcm) {
                std::memcpy(grown, state_->pcm, size_t(state_->size));
                MemFree(state_->pcm);
            }
            state_->pcm = grown;
            state_->capacity = int32_t(capacity);
        }
        std::memcpy(state_->pcm + state_->size, bytes, size);
        state_->size = int32_t(needed);
        return true;
    }

    // The window stays served while the system's threads decode, and a game that ends meanwhile
    // ends the decode.
    bool KeepWaiting() override { return CallMessagePump() == 0; }

    void Failed(DecodeStep step) override {
        // Written as they are: the line stays open for what the caller writes next.
        static const char16_t* const kStepTexts[] = {
            u"MP3変換用 D_CMemStream の作成に失敗しました",
            u"MP3変換用 D_CMemReader の作成に失敗しました",
            u"MP3変換用 NullRender の作成に失敗しました",
            u"MP3変換用 IGraphBuilder の作成に失敗しました",
            u"MP3変換用 D_CSampleGrabber の作成に失敗しました",
            u"サンプルグラバフィルタのメディアタイプの設定に失敗しました",
            u"サンプルグラバフィルタのグラフへの追加に失敗しました",
            u"メモリファイルフィルタのグラフへの追加に失敗しました",
            u"グラフの構築に失敗しました",
            u"ヌルレンダラーフィルタのグラフへの追加に失敗しました",
            u"既存レンダラーをNullレンダラーと交換する処理が失敗しました",
            u"音声が含まれていないか、オーディオフォーマットの取得に失敗しました。",
            u"サポート外のストリームフォーマットです。",
            u"サポート外のオーディオフォーマットです。",
            u"コールバック関数を設定できません",
            u"PCMデータを格納するメモリ領域の確保に失敗しました",
            u"IMediaFilter の取得に失敗しました",
            u"IMediaControl の取得に失敗しました",
            u"IMediaEvent の取得に失敗しました",
            u"MP3変換の途中でソフトが終了しました",
            u"MP3変換の途中でエラーが発生しました",
            u"PCMデータを格納するメモリ領域の再確保に失敗しました",
        };
        // Keeps the table exactly as long as DecodeStep up to kPcmRealloc. A step past the table
        // logs nothing.
        static_assert(sizeof(kStepTexts) / sizeof(kStepTexts[0]) == size_t(DecodeStep::kPcmRealloc) + 1);
        const size_t index = size_t(step);
        if (index < sizeof(kStepTexts) / sizeof(kStepTexts[0])) LogPutUtf16(kStepTexts[index]);
    }

    int channels_ = 0;
    uint32_t rate_ = 0;
    int bits_ = 0;

private:
    // Freeing the PCM here is what makes Mp3WholeDecode fail: it sees a null pcm after the decode,
    // even when the decoder reports success.
    bool Lose() {
        if (state_->pcm) MemFree(state_->pcm);
        state_->pcm = nullptr;
        lost_ = true;
        return false;
    }

    SOUND_CONVERT_MP3_WHOLE* state_;
    bool lost_ = false;
};

SOUND_CONVERT_MP3_WHOLE* Mp3WholeState(SOUND_CONVERT_REC* r) {
    return static_cast<SOUND_CONVERT_MP3_WHOLE*>(r->methodState);
}

void Mp3WholeRelease(SOUND_CONVERT_REC* r) {
    SOUND_CONVERT_MP3_WHOLE* state = Mp3WholeState(r);
    if (!state) return;
    if (state->pcm) MemFree(state->pcm);
    MemFree(state);
    r->methodState = nullptr;
}

// Hands out at most blockSize bytes per call and returns -1 once everything has been read. Since
// size was trimmed to whole frames and blockSize is a whole second, each block holds whole frames.
int SoundConvertWin_DsMp3Process(SOUND_CONVERT_REC* r) {
    SOUND_CONVERT_MP3_WHOLE* state = Mp3WholeState(r);
    if (state->readPosition >= state->size) return -1;
    const int64_t left = int64_t(state->size) - state->readPosition;
    const int64_t take = left < r->blockSize ? left : r->blockSize;
    std::memcpy(r->block, state->pcm + state->readPosition, size_t(take));
    r->blockLeft = take;
    state->readPosition += int32_t(take);
    return 0;
}

int SoundConvertWin_DsMp3Seek(SOUND_CONVERT_REC* r, int64_t sample) {
    SOUND_CONVERT_MP3_WHOLE* state = Mp3WholeState(r);
    // decodedPosition keeps the asked position even past the end. Only readPosition is clamped, so
    // the next Process reports the end.
    int64_t position = sample < 0 ? 0 : sample * r->outputFormat.blockAlign;
    r->decodedPosition = position;
    if (position > state->size) position = state->size;
    state->readPosition = int32_t(position);
    r->blockLeft = 0;
    r->blockRead = 0;
    return 0;
}

}  // namespace

// Reads the whole stream into memory and decodes it in one call through the system's decoder. The
// full PCM is kept and served from memory by Process and Seek.
int Mp3WholeDecode(SOUND_CONVERT_REC* r) {
    const DATA_STREAM& stream = r->stream;
    // The stream length comes from seeking to the end. The 0x7FFFFFFF limit keeps it within the
    // uint32_t size passed to the allocator.
    if (stream.ops.seek(stream.handle, 0, 2) != 0) return -1;
    const int64_t fileSize = stream.ops.tell(stream.handle);
    // An empty stream goes on too: the system's graph refuses it, and the log says so.
    if (stream.ops.seek(stream.handle, 0, 0) != 0 || fileSize < 0 || fileSize > int64_t(0x7FFFFFFF)) return -1;
    // A decoder that does not judge streams itself gets only those with MPEG audio frames;
    // frames that change rate or channels, which the codec path refuses, are its to read.
    if (!Platform::SoundDecoders().Mp3WholeJudgesItself()) {
        // A failed scan refuses the stream before any memory is taken.
        MP3_SCAN_RESULT scan;
        if (Mp3FrameScan(&stream, &scan, 0) != 0) return -1;
    }
    uint8_t* mp3 = static_cast<uint8_t*>(MemAllocDefault(uint32_t(fileSize), __FILE__, __LINE__));
    if (!mp3) return -1;
    // The stream is rewound again because the scan may have moved it.
    stream.ops.seek(stream.handle, 0, 0);
    const size_t got = stream.ops.read(mp3, 1, size_t(fileSize), stream.handle);
    auto* state = static_cast<SOUND_CONVERT_MP3_WHOLE*>(
        MemAllocZeroed(uint32_t(sizeof(SOUND_CONVERT_MP3_WHOLE)), __FILE__, __LINE__));
    if (!state) {
        MemFree(mp3);
        return -1;
    }
    Mp3PcmCollector collector(state);
    // A short read counts as a failed decode, and the decoder is not called.
    const bool decoded = got == size_t(fileSize) && Platform::SoundDecoders().Mp3DecodeWhole(mp3, got, collector);
    MemFree(mp3);
    const int channels = collector.channels_;
    const int bits = collector.bits_;
    // Every failure frees both the PCM and the state, so r is left untouched for the next decoder
    // that Setup tries.
    if (!decoded || !state->pcm || !Mp3PcmFormatUsable(channels, collector.rate_, bits)) {
        if (state->pcm) MemFree(state->pcm);
        MemFree(state);
        return -1;
    }
    const uint16_t blockAlign = uint16_t(channels * bits / 8);
    // Drops a partial trailing frame. With 2 channels of 16 bits, blockAlign is 4 and a size of
    // 1003 becomes 1000.
    state->size -= state->size % blockAlign;
    r->outputFormat = SOUND_WAVE_FORMAT{kWaveFormatPcm,
                                        uint16_t(channels),
                                        collector.rate_,
                                        collector.rate_ * blockAlign,
                                        blockAlign,
                                        uint16_t(bits),
                                        0};
    // One second of audio per block: at 44100 Hz with 2 channels of 16 bits, that is 176400 bytes.
    r->blockSize = int64_t(r->outputFormat.avgBytesPerSec);
    r->methodState = state;
    r->method = kSoundConvertMp3Whole;
    return 0;
}

int SoundConvertWin_Init() {
    // Start has to succeed before any Setup here can reach the system's decoders.
    return Platform::SoundDecoders().Start() ? 0 : -1;
}

int SoundConvertWin_End() {
    Platform::SoundDecoders().Stop();
    return 0;
}

// Tries ACM wave, ACM MP3, whole MP3 decoding and then the media reader, in that order, skipping
// any that skipMask names. The stream is rewound after each failed attempt so that the next one
// reads from the start.
int SoundConvertWin_Setup(SOUND_CONVERT_REC* r, int skipMask) {
    auto rewind = [r] { r->stream.ops.seek(r->stream.handle, 0, 0); };
    if (!(skipMask & kSoundSkipAcmWave)) {
        if (SoundConvertAcmWaveSetup(r) == 0) return 0;
        rewind();
    }
    if (!(skipMask & kSoundSkipAcmMp3)) {
        if (SoundConvertAcmMp3Setup(r) == 0) return 0;
        rewind();
    }
    if (!(skipMask & kSoundSkipMp3Whole)) {
        if (Mp3WholeDecode(r) == 0) return 0;
        rewind();
    }
    // When the media reader is skipped, nothing has been tried since the last rewind, so the
    // function returns -1 at once.
    if (skipMask & kSoundSkipMediaFoundation) return -1;
    if (SoundConvertMediaSetup(r) == 0) return 0;
    rewind();
    return -1;
}

// Dispatch goes by the method that the successful Setup stored. Any other value fails with -1.
int SoundConvertWin_Process(SOUND_CONVERT_REC* r) {
    switch (r->method) {
        case kSoundConvertAcm: return SoundConvertAcmProcess(r);
        case kSoundConvertMp3Whole: return SoundConvertWin_DsMp3Process(r);
        case kSoundConvertMediaFoundation: return SoundConvertMediaProcess(r);
        default: return -1;
    }
}

int SoundConvertWin_Seek(SOUND_CONVERT_REC* r, int64_t sample) {
    switch (r->method) {
        case kSoundConvertAcm: return SoundConvertAcmSeek(r, sample);
        case kSoundConvertMp3Whole: return SoundConvertWin_DsMp3Seek(r, sample);
        case kSoundConvertMediaFoundation: return SoundConvertMediaSeek(r, sample);
        default: return -1;
    }
}

int64_t SoundConvertWin_DestSizeGet(SOUND_CONVERT_REC* r) {
    switch (r->method) {
        case kSoundConvertAcm: return SoundConvertAcmDestSizeGet(r);
        // The size of the MP3 PCM is the size already trimmed to whole frames, not what the
        // decoder delivered.
        case kSoundConvertMp3Whole: return Mp3WholeState(r)->size;
        case kSoundConvertMediaFoundation: return SoundConvertMediaDestSizeGet(r);
        default: return 0;
    }
}

// Only the branch matching r->method runs, because each Setup stores exactly one method. The
// result is always 0.
int SoundConvertWin_Terminate(SOUND_CONVERT_REC* r) {
    if (r->method == kSoundConvertAcm) SoundConvertAcmTerminate(r);
    if (r->method == kSoundConvertMp3Whole) Mp3WholeRelease(r);
    if (r->method == kSoundConvertMediaFoundation) SoundConvertMediaTerminate(r);
    return 0;
}

}  // namespace MxLib
