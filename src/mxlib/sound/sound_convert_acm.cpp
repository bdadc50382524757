// Method 3: compressed WAVE data and MP3 through the system's codec streams. The layer reads
// the container, holds the coded data in memory and steps the streams itself; a second
// stream (the loop runner) decodes ahead to the loop position, so that the jump back to the
// loop start does not decode from the beginning.
#include <cstring>

#include "mxlib/core/memory.h"
#include "mxlib/sound/mp3_frame.h"
#include "mxlib/sound/sound_convert.h"
#include "platform/sound_decoders.h"

namespace MxLib {

namespace {

struct SOUND_CONVERT_ACM {
    uint8_t* sourceFormat;
    uint32_t sourceFormatSize;
    void* mainStream;
    void* runnerStream;
    uint8_t* sourceData;
    int32_t sourceSize;
    int64_t mainSourcePosition;
    int64_t totalFrames;  // -1: unknown
    int64_t runnerSourcePosition;
    int64_t runnerDecoded;
    uint8_t* runnerBuffer;
};

// A format chunk of more is no wave format.
constexpr uint32_t kAcmFormatChunkMax = 0x10000;
constexpr uint32_t kAcmPieceSource = 2048;
constexpr int64_t kAcmRunnerLead = 10240;

Platform::SoundDecoderService& AcmCodecs() {
    return Platform::SoundDecoders();
}

SOUND_CONVERT_ACM* AcmState(SOUND_CONVERT_REC* r) {
    return static_cast<SOUND_CONVERT_ACM*>(r->methodState);
}

uint32_t AcmU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void AcmPut16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void AcmPut32(uint8_t* p, uint32_t v) {
    AcmPut16(p, v & 0xFFFF);
    AcmPut16(p + 2, v >> 16);
}

bool AcmRead(SOUND_CONVERT_REC* r, void* buffer, size_t bytes) {
    return r->stream.ops.read(buffer, 1, bytes, r->stream.handle) == bytes;
}

void AcmRelease(SOUND_CONVERT_REC* r) {
    SOUND_CONVERT_ACM* a = AcmState(r);
    if (!a) return;
    if (a->mainStream) AcmCodecs().CodecStreamClose(a->mainStream);
    if (a->runnerStream) AcmCodecs().CodecStreamClose(a->runnerStream);
    if (a->sourceFormat) MemFree(a->sourceFormat);
    if (a->sourceData) MemFree(a->sourceData);
    if (a->runnerBuffer) MemFree(a->runnerBuffer);
    MemFree(a);
    r->methodState = nullptr;
}

int AcmFail(SOUND_CONVERT_REC* r) {
    AcmRelease(r);
    return -1;
}

void* AcmOpen(SOUND_CONVERT_ACM* a, const SOUND_CONVERT_REC* r) {
    return AcmCodecs().CodecStreamOpen(a->sourceFormat, a->sourceFormatSize, &r->outputFormat);
}

// The steps shared by both set-ups once the source format and the data range are known.
// Blocks are a second of PCM, four thirds of one for MP3. Empty data is taken only where
// `emptyOk` (a data chunk declared empty: a silent sound of no length).
int AcmFinishSetup(SOUND_CONVERT_REC* r, bool fourThirds, bool emptyOk) {
    SOUND_CONVERT_ACM* a = AcmState(r);
    SOUND_WAVE_FORMAT pcm{};
    if (!AcmCodecs().CodecPcmSuggest(a->sourceFormat, a->sourceFormatSize, &pcm)) return AcmFail(r);
    if (pcm.formatTag != kWaveFormatPcm || pcm.channels == 0 || pcm.blockAlign == 0 || pcm.samplesPerSec == 0 ||
        pcm.avgBytesPerSec == 0) {
        return AcmFail(r);
    }
    r->outputFormat = pcm;
    r->outputFormat.cbSize = 0;
    const int64_t blockSize = fourThirds ? int64_t(pcm.avgBytesPerSec) * 4 / 3 : int64_t(pcm.avgBytesPerSec);
    if (r->dataSize < 0 || (r->dataSize == 0 && !emptyOk) || r->dataSize > int64_t(0x7FFFFFFF)) return AcmFail(r);
    a->sourceData = static_cast<uint8_t*>(MemAllocDefault(uint32_t(r->dataSize), __FILE__, __LINE__));
    if (!a->sourceData) return AcmFail(r);
    a->sourceSize = int32_t(r->dataSize);
    if (r->stream.ops.seek(r->stream.handle, r->dataPosition, 0) != 0 ||
        !AcmRead(r, a->sourceData, size_t(r->dataSize)))
        return AcmFail(r);
    r->stream.ops.seek(r->stream.handle, r->dataPosition, 0);
    a->mainSourcePosition = 0;
    a->mainStream = AcmOpen(a, r);
    a->runnerStream = a->mainStream ? AcmOpen(a, r) : nullptr;
    if (!a->runnerStream) return AcmFail(r);
    if (blockSize <= 0 || blockSize > (1 << 20)) return AcmFail(r);
    r->blockSize = blockSize;
    a->runnerBuffer = static_cast<uint8_t*>(MemAllocDefault(uint32_t(blockSize), __FILE__, __LINE__));
    if (!a->runnerBuffer) return AcmFail(r);
    r->method = kSoundConvertAcm;
    return 0;
}

bool AcmStateMake(SOUND_CONVERT_REC* r, int64_t totalFrames) {
    auto* a = static_cast<SOUND_CONVERT_ACM*>(MemAllocZeroed(uint32_t(sizeof(SOUND_CONVERT_ACM)), __FILE__, __LINE__));
    if (!a) return false;
    a->totalFrames = totalFrames;
    r->methodState = a;
    return true;
}

// One piece through a stream: at most 2048 source bytes from `*sourcePosition`, at most
// `room` bytes of PCM. The PCM bytes made, or -1 when the stream failed.
int64_t AcmPiece(SOUND_CONVERT_ACM* a, void* stream, int64_t* sourcePosition, uint8_t* out, int64_t room) {
    int64_t sourceBytes = int64_t(a->sourceSize) - *sourcePosition;
    if (sourceBytes <= 0 || room <= 0) return 0;
    if (sourceBytes > kAcmPieceSource) sourceBytes = kAcmPieceSource;
    uint32_t used = 0;
    uint32_t made = 0;
    if (!AcmCodecs().CodecStreamConvert(stream, a->sourceData + *sourcePosition, uint32_t(sourceBytes), out,
                                        uint32_t(room), &used, &made)) {
        return -1;
    }
    if (used > uint32_t(sourceBytes)) used = uint32_t(sourceBytes);
    if (made > uint32_t(room)) made = uint32_t(room);
    *sourcePosition += used;
    return made;
}

}  // namespace

int SoundConvertAcmWaveSetup(SOUND_CONVERT_REC* r) {
    if (r->stream.ops.seek(r->stream.handle, 0, 2) != 0) return -1;
    const int64_t streamEnd = r->stream.ops.tell(r->stream.handle);
    if (r->stream.ops.seek(r->stream.handle, 0, 0) != 0) return -1;
    uint8_t head[12];
    if (!AcmRead(r, head, 12) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return -1;
    uint8_t chunk[8];
    if (!AcmRead(r, chunk, 8)) return -1;
    if (std::memcmp(chunk, "bext", 4) == 0) {
        const int64_t next = r->stream.ops.tell(r->stream.handle) + AcmU32(chunk + 4);
        if (next > streamEnd || r->stream.ops.seek(r->stream.handle, next, 0) != 0 || !AcmRead(r, chunk, 8)) return -1;
    }
    if (std::memcmp(chunk, "fmt ", 4) != 0) return -1;
    const uint32_t formatBytes = AcmU32(chunk + 4);
    r->formatChunkPosition = r->stream.ops.tell(r->stream.handle);
    r->formatChunkSize = formatBytes;
    if (formatBytes < 16 || formatBytes > kAcmFormatChunkMax || r->formatChunkPosition + formatBytes > streamEnd)
        return -1;
    if (!AcmStateMake(r, -1)) return -1;
    SOUND_CONVERT_ACM* a = AcmState(r);
    a->sourceFormatSize = formatBytes < 18 ? 18 : formatBytes;
    a->sourceFormat = static_cast<uint8_t*>(MemAllocZeroed(a->sourceFormatSize, __FILE__, __LINE__));
    if (!a->sourceFormat || !AcmRead(r, a->sourceFormat, formatBytes)) return AcmFail(r);
    uint8_t* f = a->sourceFormat;
    // The extra bytes a format claims are only those the chunk holds.
    if (formatBytes < 18) {
        AcmPut16(f + 16, 0);
    } else if (uint32_t(f[16] | f[17] << 8) > formatBytes - 18) {
        AcmPut16(f + 16, formatBytes - 18);
    }
    const uint16_t tag = uint16_t(f[0] | f[1] << 8);
    const uint16_t channels = uint16_t(f[2] | f[3] << 8);
    const uint16_t blockAlign = uint16_t(f[12] | f[13] << 8);
    if (formatBytes == 16 && tag == kWaveFormatPcm && channels != 0) AcmPut16(f + 14, blockAlign / channels * 8);
    // The data chunk, chunks before it skipped by their even size.
    int64_t at = r->formatChunkPosition + formatBytes + (formatBytes & 1);
    uint32_t declared = 0;
    for (;;) {
        if (at + 8 > streamEnd || r->stream.ops.seek(r->stream.handle, at, 0) != 0 || !AcmRead(r, chunk, 8))
            return AcmFail(r);
        const uint32_t size = AcmU32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            r->dataPosition = at + 8;
            declared = size;
            // A header may promise more than the file holds: only the bytes present count.
            r->dataSize = size < uint64_t(streamEnd - r->dataPosition) ? int64_t(size) : streamEnd - r->dataPosition;
            break;
        }
        at += 8 + int64_t(size) + (size & 1);
    }
    // A file cut off before any of the data it promises is refused; data declared empty is a
    // silent sound.
    return AcmFinishSetup(r, false, declared == 0);
}

int SoundConvertAcmMp3Setup(SOUND_CONVERT_REC* r) {
    MP3_SCAN_RESULT scan;
    if (Mp3FrameScan(&r->stream, &scan) != 0) return -1;
    if (!AcmStateMake(r, scan.totalSamples)) return -1;
    SOUND_CONVERT_ACM* a = AcmState(r);
    const int largest = AcmCodecs().CodecFormatSizeMax();
    a->sourceFormatSize = largest >= 30 && largest <= int(kAcmFormatChunkMax) ? uint32_t(largest) : 32;
    a->sourceFormat = static_cast<uint8_t*>(MemAllocZeroed(a->sourceFormatSize, __FILE__, __LINE__));
    if (!a->sourceFormat) return AcmFail(r);
    // An MPEG Layer 3 wave format: the wave format, then identifier, flags, block size,
    // frames per block and codec delay.
    uint8_t* f = a->sourceFormat;
    const MP3_FRAME_INFO& first = scan.firstFrame;
    AcmPut16(f, 85);
    AcmPut16(f + 2, first.channels);
    AcmPut32(f + 4, first.samplesPerSec);
    AcmPut32(f + 8, first.bitrate * 1000 / 8);
    AcmPut16(f + 12, 1);
    AcmPut16(f + 14, 0);
    AcmPut16(f + 16, 12);
    AcmPut16(f + 18, 1);
    AcmPut32(f + 20, first.padding);
    AcmPut16(f + 24, first.frameLength);
    AcmPut16(f + 26, 1);
    AcmPut16(f + 28, 700);
    r->dataPosition = scan.firstFramePosition;
    r->dataSize = scan.dataEnd - scan.firstFramePosition;
    return AcmFinishSetup(r, true, false);
}

int SoundConvertAcmProcess(SOUND_CONVERT_REC* r) {
    SOUND_CONVERT_ACM* a = AcmState(r);
    const int64_t loop = r->streamLoopPosition;
    if (loop != a->runnerDecoded) {
        if (a->runnerDecoded > loop) {
            AcmCodecs().CodecStreamClose(a->runnerStream);
            a->runnerStream = AcmOpen(a, r);
            a->runnerSourcePosition = 0;
            a->runnerDecoded = 0;
        }
        if (a->runnerStream && a->runnerDecoded < loop - kAcmRunnerLead) {
            const int64_t room = loop - a->runnerDecoded < r->blockSize ? loop - a->runnerDecoded : r->blockSize;
            const int64_t made = AcmPiece(a, a->runnerStream, &a->runnerSourcePosition, a->runnerBuffer, room);
            if (made > 0) a->runnerDecoded += made;
        }
    }
    if (a->mainSourcePosition >= a->sourceSize) return -1;
    const int64_t made = AcmPiece(a, a->mainStream, &a->mainSourcePosition, r->block, r->blockSize);
    if (made <= 0) {
        a->mainSourcePosition = a->sourceSize;
        return -1;
    }
    r->blockLeft = made;
    return 0;
}

int SoundConvertAcmSeek(SOUND_CONVERT_REC* r, int64_t sample) {
    SOUND_CONVERT_ACM* a = AcmState(r);
    const int64_t target = (sample < 0 ? 0 : sample) * r->outputFormat.blockAlign;
    if (target < r->decodedPosition) {
        if (target < a->runnerDecoded || !a->runnerStream) {
            AcmCodecs().CodecStreamClose(a->mainStream);
            a->mainStream = AcmOpen(a, r);
            if (!a->mainStream) {
                a->mainSourcePosition = a->sourceSize;
                r->blockLeft = 0;
                return -1;
            }
            r->stream.ops.seek(r->stream.handle, r->dataPosition, 0);
            a->mainSourcePosition = 0;
            r->decodedPosition = 0;
        } else {
            // The runner stands at or before the target: it becomes the main stream.
            AcmCodecs().CodecStreamClose(a->mainStream);
            a->mainStream = a->runnerStream;
            a->mainSourcePosition = a->runnerSourcePosition;
            r->decodedPosition = a->runnerDecoded;
            a->runnerStream = AcmOpen(a, r);
            a->runnerSourcePosition = 0;
            a->runnerDecoded = 0;
        }
        r->blockLeft = 0;
        r->blockRead = 0;
    }
    while (r->decodedPosition + r->blockLeft < target) {
        r->decodedPosition += r->blockLeft;
        r->blockLeft = 0;
        r->blockRead = 0;
        if (SoundConvertAcmProcess(r) == -1) {
            r->endFlag = 1;
            r->blockLeft = 0;
            return 0;
        }
    }
    const int64_t skip = target - r->decodedPosition;
    r->blockRead += skip;
    r->blockLeft -= skip;
    r->decodedPosition = target;
    return 0;
}

int64_t SoundConvertAcmDestSizeGet(SOUND_CONVERT_REC* r) {
    SOUND_CONVERT_ACM* a = AcmState(r);
    if (a->totalFrames >= 0) return int64_t(r->outputFormat.blockAlign) * a->totalFrames;
    uint32_t bytes = 0;
    if (!AcmCodecs().CodecStreamSize(a->mainStream, uint32_t(a->sourceSize), &bytes)) return 0;
    return bytes;
}

int SoundConvertAcmTerminate(SOUND_CONVERT_REC* r) {
    AcmRelease(r);
    return 0;
}

}  // namespace MxLib
