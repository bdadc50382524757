// Method 5: a media reader of the system (Media Foundation on Windows) decodes the stream to
// PCM sample by sample; the layer keeps each sample and hands it out in blocks.
#include <cstring>
#include <new>

#include "mxlib/core/memory.h"
#include "mxlib/sound/sound_convert.h"
#include "platform/sound_decoders.h"

namespace MxLib {

namespace {

// The record's stream as the system's reader pulls it.
class MediaStreamSource final : public Platform::ByteSource {
public:
    explicit MediaStreamSource(const DATA_STREAM& stream) : stream_(stream) {}
    size_t Read(void* buffer, size_t size) override { return stream_.ops.read(buffer, 1, size, stream_.handle); }
    bool Seek(int64_t position) override { return stream_.ops.seek(stream_.handle, position, 0) == 0; }
    int64_t Tell() override { return stream_.ops.tell(stream_.handle); }

private:
    DATA_STREAM stream_;
};

struct SOUND_CONVERT_MEDIA {
    void* reader;
    MediaStreamSource* source;
    int64_t duration;  // 100-ns units
    int32_t capacity;
    uint8_t* samples;
    int32_t readPosition;
    int32_t fill;
    int32_t seeking;  // 1 from a seek until the sample that holds its target arrives
};

constexpr int32_t kMediaSampleCapacity = 4096;
constexpr int64_t kMediaTimeUnits = 10000000;

// Collects one sample's bytes into the sample buffer, growing it to the sample's length.
class MediaSampleCollector final : public Platform::PcmSink {
public:
    explicit MediaSampleCollector(SOUND_CONVERT_MEDIA* state) : state_(state) {}
    void Format(int, uint32_t, int) override {}
    bool Append(const void* bytes, size_t size) override {
        const int64_t needed = int64_t(state_->fill) + int64_t(size);
        if (needed > int64_t(0x7FFFF000)) return false;
        if (needed > state_->capacity) {
            void* grown =
                MemReallocDefault(state_->samples, uint32_t(needed + kMediaSampleCapacity), __FILE__, __LINE__);
            if (!grown) return false;
            state_->samples = static_cast<uint8_t*>(grown);
            state_->capacity = int32_t(needed + kMediaSampleCapacity);
        }
        std::memcpy(state_->samples + state_->fill, bytes, size);
        state_->fill = int32_t(needed);
        return true;
    }

private:
    SOUND_CONVERT_MEDIA* state_;
};

SOUND_CONVERT_MEDIA* MediaState(SOUND_CONVERT_REC* r) {
    return static_cast<SOUND_CONVERT_MEDIA*>(r->methodState);
}

void MediaReaderRelease(SOUND_CONVERT_MEDIA* state) {
    if (state->reader) Platform::SoundDecoders().MediaReaderClose(state->reader);
    state->reader = nullptr;
    delete state->source;
    state->source = nullptr;
}

void MediaStateFree(SOUND_CONVERT_MEDIA* state) {
    MediaReaderRelease(state);
    if (state->samples) MemFree(state->samples);
    MemFree(state);
}

int64_t MediaStreamLength(const DATA_STREAM& stream) {
    const int64_t here = stream.ops.tell(stream.handle);
    if (stream.ops.seek(stream.handle, 0, 2) != 0) return -1;
    const int64_t length = stream.ops.tell(stream.handle);
    stream.ops.seek(stream.handle, here, 0);
    return length;
}

// A reader over the record's stream; the format it decodes to goes out.
bool MediaReaderCreate(SOUND_CONVERT_REC* r, SOUND_CONVERT_MEDIA* state, Platform::MediaPcmFormat* format) {
    const int64_t length = MediaStreamLength(r->stream);
    if (length <= 0) return false;
    state->source = new (std::nothrow) MediaStreamSource(r->stream);
    if (!state->source) return false;
    state->source->Seek(0);
    if (Platform::SoundDecoders().MediaReaderOpen(*state->source, length, format, &state->reader) != 0) {
        state->reader = nullptr;
        MediaReaderRelease(state);
        return false;
    }
    return true;
}

// value x factor / 10^7 (plus `round` / 10^7) without overflow for any time a sound can span.
int64_t MediaScale(int64_t value, int64_t factor, int64_t round) {
    if (value < 0) return 0;
    return value / kMediaTimeUnits * factor + ((value % kMediaTimeUnits) * factor + round) / kMediaTimeUnits;
}

bool MediaFormatUsable(const Platform::MediaPcmFormat& f) {
    return f.channels >= 1 && f.channels <= 8 &&
           (f.bitsPerSample == 8 || f.bitsPerSample == 16 || f.bitsPerSample == 24 || f.bitsPerSample == 32) &&
           f.rate >= 1 && f.rate <= 384000 && f.duration >= 0;
}

// The byte position a sample time stands for, to the nearest whole frame: the system's
// timestamps are rounded to 100 ns, so a sample that starts exactly at a frame may read as
// a hair before it.
int64_t MediaTimeToBytes(const SOUND_CONVERT_REC* r, int64_t time) {
    return MediaScale(time, r->outputFormat.samplesPerSec, kMediaTimeUnits / 2) * r->outputFormat.blockAlign;
}

// Rebuilds the reader at the next byte to deliver, after a failed read.
bool MediaReaderRebuild(SOUND_CONVERT_REC* r, SOUND_CONVERT_MEDIA* state) {
    MediaReaderRelease(state);
    Platform::MediaPcmFormat format{};
    if (!MediaReaderCreate(r, state, &format)) return false;
    if (format.channels != r->outputFormat.channels || format.rate != r->outputFormat.samplesPerSec ||
        format.bitsPerSample != r->outputFormat.bitsPerSample) {
        MediaReaderRelease(state);
        return false;
    }
    const int64_t frame = (r->decodedPosition + r->blockLeft) / r->outputFormat.blockAlign;
    state->seeking = 1;
    return Platform::SoundDecoders().MediaReaderSeek(
        state->reader, frame / r->outputFormat.samplesPerSec * kMediaTimeUnits +
                           (frame % r->outputFormat.samplesPerSec) * kMediaTimeUnits / r->outputFormat.samplesPerSec);
}

}  // namespace

int SoundConvertMediaSetup(SOUND_CONVERT_REC* r) {
    auto* state =
        static_cast<SOUND_CONVERT_MEDIA*>(MemAllocZeroed(uint32_t(sizeof(SOUND_CONVERT_MEDIA)), __FILE__, __LINE__));
    if (!state) return -1;
    Platform::MediaPcmFormat format{};
    if (!MediaReaderCreate(r, state, &format) || !MediaFormatUsable(format)) {
        MediaStateFree(state);
        return -1;
    }
    state->duration = format.duration;
    state->samples = static_cast<uint8_t*>(MemAllocDefault(kMediaSampleCapacity, __FILE__, __LINE__));
    if (!state->samples) {
        MediaStateFree(state);
        return -1;
    }
    state->capacity = kMediaSampleCapacity;
    const uint16_t blockAlign = uint16_t(format.channels * format.bitsPerSample / 8);
    r->outputFormat = SOUND_WAVE_FORMAT{kWaveFormatPcm,
                                        uint16_t(format.channels),
                                        format.rate,
                                        format.rate * blockAlign,
                                        blockAlign,
                                        uint16_t(format.bitsPerSample),
                                        0};
    r->blockSize = (kMediaSampleCapacity + blockAlign - 1) / blockAlign * blockAlign;
    r->dataSize = MediaScale(state->duration, r->outputFormat.avgBytesPerSec, 0);
    r->methodState = state;
    r->method = kSoundConvertMediaFoundation;
    return 0;
}

int SoundConvertMediaProcess(SOUND_CONVERT_REC* r) {
    SOUND_CONVERT_MEDIA* state = MediaState(r);
    Platform::SoundDecoderService& decoders = Platform::SoundDecoders();
    bool rebuilt = false;
    while (state->readPosition >= state->fill) {
        if (!state->reader) return -1;
        state->readPosition = state->fill = 0;
        MediaSampleCollector collector(state);
        int64_t time = 0;
        const int got = decoders.MediaReaderRead(state->reader, &time, collector);
        if (got < 0) {
            state->fill = 0;
            if (rebuilt || !MediaReaderRebuild(r, state)) return -1;
            rebuilt = true;
            continue;
        }
        if (got == 0 || state->fill == 0) {
            state->fill = 0;
            return -1;
        }
        // Only whole frames are handed out.
        state->fill -= state->fill % r->outputFormat.blockAlign;
        // After a seek the reader starts at or before the target: what lies before the target
        // goes, so the next byte is the one the position names. In between, samples follow on
        // whatever their rounded times say.
        if (state->seeking) {
            const int64_t start = MediaTimeToBytes(r, time);
            const int64_t skip = r->decodedPosition - start;
            if (skip >= state->fill) {
                state->fill = 0;
            } else {
                if (skip > 0) state->readPosition = int32_t(skip - skip % r->outputFormat.blockAlign);
                state->seeking = 0;
            }
        }
    }
    const int64_t blockAlign = r->outputFormat.blockAlign;
    int64_t take = int64_t(state->fill) - state->readPosition;
    if (take > r->blockSize) take = r->blockSize;
    take -= take % blockAlign;
    std::memcpy(r->block, state->samples + state->readPosition, size_t(take));
    r->blockLeft = take;
    state->readPosition += int32_t(take);
    return 0;
}

int SoundConvertMediaSeek(SOUND_CONVERT_REC* r, int64_t sample) {
    SOUND_CONVERT_MEDIA* state = MediaState(r);
    if (sample < 0) sample = 0;
    if (state->reader) {
        Platform::SoundDecoders().MediaReaderSeek(
            state->reader,
            sample / r->outputFormat.samplesPerSec * kMediaTimeUnits +
                (sample % r->outputFormat.samplesPerSec) * kMediaTimeUnits / r->outputFormat.samplesPerSec);
    }
    state->readPosition = state->fill = 0;
    state->seeking = 1;
    r->blockLeft = 0;
    r->blockRead = 0;
    r->decodedPosition = sample * r->outputFormat.blockAlign;
    return 0;
}

int64_t SoundConvertMediaDestSizeGet(SOUND_CONVERT_REC* r) {
    return r->dataSize;
}

int SoundConvertMediaTerminate(SOUND_CONVERT_REC* r) {
    SOUND_CONVERT_MEDIA* state = MediaState(r);
    if (state) MediaStateFree(state);
    r->methodState = nullptr;
    return 0;
}

}  // namespace MxLib
