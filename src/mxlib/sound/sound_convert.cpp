#include "mxlib/sound/sound_convert.h"

#include <cstring>

#include "mxlib/core/memory.h"
#include "platform/sound_decoders.h"

namespace MxLib {

namespace {

int g_soundConvertStarted = 0;

// One block of decoded PCM is at most this many bytes, whatever rate a file claims.
constexpr int64_t kWaveBlockLimit = 1 << 20;
// The largest buffer one allocation is asked for: sizes are handed over in 32 bits.
constexpr int64_t kConvertAllocLimit = 0x7FFFFFFF;

uint16_t WaveU16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t WaveU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t WaveU64(const uint8_t* p) {
    return uint64_t(WaveU32(p)) | uint64_t(WaveU32(p + 4)) << 32;
}

bool WaveRead(SOUND_CONVERT_REC* r, void* buffer, size_t bytes) {
    return r->stream.ops.read(buffer, 1, bytes, r->stream.handle) == bytes;
}
bool WaveSeekTo(SOUND_CONVERT_REC* r, int64_t position) {
    return r->stream.ops.seek(r->stream.handle, position, 0) == 0;
}
int64_t WaveTell(SOUND_CONVERT_REC* r) {
    return r->stream.ops.tell(r->stream.handle);
}

struct WaveScan {
    bool rf64;
    uint64_t ds64DataSize;
    int64_t streamEnd;
};

// Walks chunk headers from the current position until `id`; the body size goes to `size`
// and the stream stands at the body. Fails at the end of the stream or past `limit`.
bool WaveFindChunk(SOUND_CONVERT_REC* r, const WaveScan& scan, const char* id, uint64_t* size,
                   int64_t limit = INT64_MAX) {
    for (;;) {
        const int64_t at = WaveTell(r);
        if (at < 0 || at >= limit || at + 8 > scan.streamEnd) return false;
        uint8_t header[8];
        if (!WaveRead(r, header, 8)) return false;
        uint64_t chunk = WaveU32(header + 4);
        if (std::memcmp(header, id, 4) == 0) {
            *size = chunk;
            return true;
        }
        if (scan.rf64 && std::memcmp(header, "data", 4) == 0) chunk = scan.ds64DataSize;
        // A body longer than the stream cannot be stepped over (and a 64-bit size could
        // wrap the position back to this chunk).
        if (chunk >= uint64_t(scan.streamEnd)) return false;
        const int64_t next = at + 8 + int64_t(chunk + (chunk & 1));
        if (next > scan.streamEnd || !WaveSeekTo(r, next)) return false;
    }
}

void WaveRelease(SOUND_CONVERT_REC* r) {
    if (r->wave.floatBlock) MemFree(r->wave.floatBlock);
    r->wave.floatBlock = nullptr;
}

int WaveFail(SOUND_CONVERT_REC* r) {
    WaveRelease(r);
    return -1;
}

int SoundConvertWaveSetup(SOUND_CONVERT_REC* r) {
    r->wave = SOUND_CONVERT_WAVE{nullptr, 0, -1, -1, {}, 0};
    WaveScan scan{false, 0, 0};
    if (r->stream.ops.seek(r->stream.handle, 0, 2) != 0) return -1;
    scan.streamEnd = WaveTell(r);
    if (scan.streamEnd < 12 || !WaveSeekTo(r, 0)) return -1;
    uint8_t head[12];
    if (!WaveRead(r, head, 12)) return -1;
    if (std::memcmp(head, "RIFF", 4) == 0) {
        scan.rf64 = false;
    } else if (std::memcmp(head, "RF64", 4) == 0) {
        scan.rf64 = true;
    } else {
        return -1;
    }
    if (std::memcmp(head + 8, "WAVE", 4) != 0) return -1;
    const int64_t firstChunk = WaveTell(r);
    uint64_t size = 0;
    if (scan.rf64) {
        if (!WaveFindChunk(r, scan, "ds64", &size) || size < 28) return -1;
        const int64_t body = WaveTell(r);
        uint8_t ds64[28];
        if (!WaveRead(r, ds64, 28)) return -1;
        scan.ds64DataSize = WaveU64(ds64 + 8);
        // The scan goes on behind ds64; a body longer than its 28 bytes (a table of chunk
        // sizes) is stepped over whole rather than read as chunk headers.
        if (size > 28 && (size >= uint64_t(scan.streamEnd) || !WaveSeekTo(r, body + int64_t(size + (size & 1)))))
            return -1;
    }
    // "fmt " is looked for from here on, "data" from behind "fmt ": chunks before them are
    // not gone back to.
    if (!WaveFindChunk(r, scan, "fmt ", &size) || size < 16) return -1;
    r->formatChunkPosition = WaveTell(r);
    r->formatChunkSize = int64_t(size);
    const int64_t formatEnd = r->formatChunkPosition + int64_t(size + (size & 1));
    uint8_t body[40] = {};
    const size_t bodyBytes = size < sizeof(body) ? size_t(size) : sizeof(body);
    if (!WaveRead(r, body, bodyBytes)) return -1;
    uint16_t tag = WaveU16(body);
    const uint16_t channels = WaveU16(body + 2);
    const uint32_t rate = WaveU32(body + 4);
    const uint16_t blockAlign = WaveU16(body + 12);
    uint16_t bits = WaveU16(body + 14);
    // Extensible files name their real coding in the first word of the sub-format.
    if (tag == kWaveFormatExtensible) {
        if (bodyBytes < 40 || WaveU16(body + 16) < 22) return -1;
        tag = WaveU16(body + 24);
        r->wave.extensible = 1;
    }
    if (channels == 0 || blockAlign == 0 || rate == 0) return -1;
    SOUND_WAVE_FORMAT& out = r->outputFormat;
    if (tag == kWaveFormatPcm) {
        if (size == 16) bits = uint16_t(blockAlign / channels * 8);
        if (bits == 0 || uint32_t(channels) * ((bits + 7) / 8) > blockAlign) return -1;
        out = SOUND_WAVE_FORMAT{kWaveFormatPcm, channels, rate, WaveU32(body + 8), blockAlign, bits, 0};
        // Extensible samples sit in their containers; the container is what is read.
        if (WaveU16(body) == kWaveFormatExtensible) out.bitsPerSample = uint16_t(blockAlign / channels * 8);
        out.avgBytesPerSec = uint32_t(blockAlign) * rate;
    } else if (tag == kWaveFormatFloat) {
        if (bits != 32 || uint32_t(channels) * 4 > blockAlign) return -1;
        out = SOUND_WAVE_FORMAT{kWaveFormatPcm, channels, rate, 0, uint16_t(channels * 2), 16, 0};
        out.avgBytesPerSec = uint32_t(out.blockAlign) * rate;
    } else {
        return -1;
    }
    r->wave.sourceFormat = SOUND_WAVE_FORMAT{tag, channels, rate, WaveU32(body + 8), blockAlign, bits, 0};
    r->blockSize = int64_t(out.blockAlign) * rate;
    if (r->blockSize > kWaveBlockLimit) r->blockSize = kWaveBlockLimit - kWaveBlockLimit % out.blockAlign;
    if (tag == kWaveFormatFloat) {
        // Frames padded far past their samples make the source block up to 32767 times the
        // output block; one no allocation holds refuses the file rather than get a cut buffer.
        r->wave.floatBlockSize = r->blockSize / out.blockAlign * blockAlign;
        if (r->wave.floatBlockSize > kConvertAllocLimit) return -1;
        r->wave.floatBlock =
            static_cast<uint8_t*>(MemAllocDefault(uint32_t(r->wave.floatBlockSize), __FILE__, __LINE__));
        if (!r->wave.floatBlock) return -1;
    }
    if (formatEnd > scan.streamEnd || !WaveSeekTo(r, formatEnd) || !WaveFindChunk(r, scan, "data", &size))
        return WaveFail(r);
    r->dataPosition = WaveTell(r);
    uint64_t dataSize = scan.rf64 ? scan.ds64DataSize : size;
    // A header may promise more than the file holds: only the bytes present count.
    const uint64_t present = uint64_t(scan.streamEnd - r->dataPosition);
    const uint64_t declared = dataSize;
    if (dataSize > present) dataSize = present;
    dataSize -= dataSize % blockAlign;
    r->dataSize = int64_t(dataSize);

    // The first loop of a "smpl" chunk, behind the data or before it. An extensible file
    // gives none: the system's decoders, which read it where there are any, report no loop.
    int64_t after = r->dataPosition + int64_t(declared + (declared & 1));
    bool found = false;
    if (r->wave.extensible) after = scan.streamEnd;
    if (after < scan.streamEnd && WaveSeekTo(r, after)) found = WaveFindChunk(r, scan, "smpl", &size);
    if (!found && !r->wave.extensible && WaveSeekTo(r, firstChunk))
        found = WaveFindChunk(r, scan, "smpl", &size, r->dataPosition - 8);
    if (found && size >= 60) {
        uint8_t smpl[60];
        if (WaveRead(r, smpl, 60)) {
            r->wave.loopStart = WaveU32(smpl + 44);
            r->wave.loopEnd = WaveU32(smpl + 48);
        }
    }
    if (!WaveSeekTo(r, r->dataPosition)) return WaveFail(r);
    r->method = kSoundConvertWave;
    return 0;
}

// One block of WAVE data; -1 at the end, including a file that ends early.
int SoundConvertWaveProcess(SOUND_CONVERT_REC* r) {
    const int64_t position = WaveTell(r) - r->dataPosition;
    if (position < 0 || position >= r->dataSize) return -1;
    const int64_t left = r->dataSize - position;
    if (r->wave.sourceFormat.formatTag == kWaveFormatPcm) {
        const int64_t want = left < r->blockSize ? left : r->blockSize;
        const size_t got = r->stream.ops.read(r->block, 1, size_t(want), r->stream.handle);
        if (got == 0) return -1;
        r->blockLeft = int64_t(got);
        return 0;
    }
    const int64_t want = left < r->wave.floatBlockSize ? left : r->wave.floatBlockSize;
    const size_t got = r->stream.ops.read(r->wave.floatBlock, 1, size_t(want), r->stream.handle);
    const uint32_t sourceAlign = r->wave.sourceFormat.blockAlign;
    const int64_t frames = int64_t(got) / sourceAlign;
    if (frames == 0) return -1;
    const int channels = r->outputFormat.channels;
    int16_t* out = reinterpret_cast<int16_t*>(r->block);
    for (int64_t f = 0; f < frames; ++f) {
        const uint8_t* frame = r->wave.floatBlock + f * sourceAlign;
        for (int c = 0; c < channels; ++c) {
            float v;
            std::memcpy(&v, frame + 4 * c, 4);
            const float scaled = v * 32768.0f;
            int32_t s;
            if (!(scaled == scaled)) {
                s = 0;
            } else if (scaled >= 32767.0f) {
                s = 32767;
            } else if (scaled <= -32768.0f) {
                s = -32768;
            } else {
                s = int32_t(scaled);
            }
            out[f * channels + c] = int16_t(s);
        }
    }
    r->blockLeft = frames * r->outputFormat.blockAlign;
    return 0;
}

int SoundConvertWaveSeek(SOUND_CONVERT_REC* r, int64_t sample) {
    if (sample < 0) sample = 0;
    r->stream.ops.seek(r->stream.handle, r->dataPosition + sample * r->wave.sourceFormat.blockAlign, 0);
    r->decodedPosition = sample * r->outputFormat.blockAlign;
    r->blockLeft = 0;
    r->blockRead = 0;
    return 0;
}

void ConvertMethodRelease(SOUND_CONVERT_REC* r) {
    switch (r->method) {
        case kSoundConvertWave: WaveRelease(r); break;
        case kSoundConvertOgg: SoundConvertOggTerminate(r); break;
        case kSoundConvertOpus: SoundConvertOpusTerminate(r); break;
        default: SoundConvertWin_Terminate(r); break;
    }
}

int ConvertMethodProcess(SOUND_CONVERT_REC* r) {
    switch (r->method) {
        case kSoundConvertWave: return SoundConvertWaveProcess(r);
        case kSoundConvertOgg: return SoundConvertOggProcess(r);
        case kSoundConvertOpus: return SoundConvertOpusProcess(r);
        default: return SoundConvertWin_Process(r);
    }
}

}  // namespace

int SoundConvertModuleInit() {
    if (g_soundConvertStarted) return -1;
    if (SoundConvertWin_Init() != 0) return -1;
    g_soundConvertStarted = 1;
    return 0;
}

int SoundConvertModuleTerminate() {
    if (!g_soundConvertStarted) return -1;
    SoundConvertWin_End();
    g_soundConvertStarted = 0;
    return 0;
}

int SoundConvertSetup(SOUND_CONVERT_REC* r, const DATA_STREAM* stream, int skipMask, int vorbisWidth, int movieSound) {
    std::memset(r, 0, sizeof(*r));
    r->method = -1;
    r->vorbisSampleWidth = vorbisWidth;
    r->movieSound = movieSound;
    r->stream = *stream;
    r->streamLoopPosition = 0;
    auto rewind = [r] { r->stream.ops.seek(r->stream.handle, 0, 0); };
    rewind();
    bool ok = false, platformTaken = false;
    if (!(skipMask & kSoundSkipWave)) {
        ok = SoundConvertWaveSetup(r) == 0;
        if (!ok) rewind();
        // An extensible file is the system decoders' where there are any; the own reader
        // keeps it where there are none or they all refuse it.
        if (ok && r->wave.extensible && Platform::SoundDecoders().ReadsCodedWave()) {
            WaveRelease(r);
            rewind();
            if (SoundConvertWin_Setup(r, skipMask) != 0) {
                rewind();
                ok = SoundConvertWaveSetup(r) == 0;
                if (!ok) rewind();
            } else {
                ok = platformTaken = true;
            }
        }
    }
    if (!ok && !(skipMask & kSoundSkipOgg)) {
        ok = SoundConvertOggSetup(r) == 0;
        if (!ok) rewind();
    }
    if (!ok && !(skipMask & kSoundSkipOpus)) {
        const int opus = SoundConvertOpusSetup(r);
        if (opus == kSoundConvertRefused) return -1;
        ok = opus == 0;
        if (!ok) rewind();
    }
    if (!ok && !platformTaken) ok = SoundConvertWin_Setup(r, skipMask) == 0;
    if (!ok) return -1;
    r->setUp = 0;
    r->endFlag = 0;
    if (r->blockSize <= 0 || r->blockSize > kWaveBlockLimit) {
        ConvertMethodRelease(r);
        return -1;
    }
    r->block = static_cast<uint8_t*>(MemAllocDefault(uint32_t(r->blockSize), __FILE__, __LINE__));
    if (!r->block) {
        ConvertMethodRelease(r);
        return -1;
    }
    r->blockLeft = r->blockRead = r->decodedPosition = 0;
    r->setUp = 1;
    return 0;
}

int64_t SoundConvertRun(SOUND_CONVERT_REC* r, void* destination, int64_t bytes) {
    if (!r->setUp || r->endFlag || bytes <= 0) return 0;
    uint8_t* out = static_cast<uint8_t*>(destination);
    int64_t copied = 0;
    while (copied < bytes) {
        if (r->blockLeft == 0) {
            r->blockRead = 0;
            if (ConvertMethodProcess(r) == -1) {
                r->endFlag = 1;
                return copied;
            }
            if (r->blockLeft <= 0 || r->blockLeft > r->blockSize) {
                r->blockLeft = 0;
                r->endFlag = 1;
                return copied;
            }
        }
        const int64_t take = r->blockLeft < bytes - copied ? r->blockLeft : bytes - copied;
        std::memcpy(out + copied, r->block + r->blockRead, size_t(take));
        r->blockLeft -= take;
        r->blockRead += take;
        r->decodedPosition += take;
        copied += take;
    }
    return copied;
}

int SoundConvertSeek(SOUND_CONVERT_REC* r, int64_t sample) {
    if (!r->setUp) return -1;
    const int64_t target = sample * r->outputFormat.blockAlign;
    const int64_t distance = target - r->decodedPosition;
    if (distance >= -15 && distance <= 15) return 0;
    int result;
    switch (r->method) {
        case kSoundConvertWave: result = SoundConvertWaveSeek(r, sample); break;
        case kSoundConvertOgg: result = SoundConvertOggSeek(r, sample); break;
        case kSoundConvertOpus: result = SoundConvertOpusSeek(r, sample); break;
        default: result = SoundConvertWin_Seek(r, sample); break;
    }
    r->endFlag = 0;
    return result;
}

int64_t SoundConvertWavePcmSizeGet(SOUND_CONVERT_REC* r) {
    if (r->wave.sourceFormat.formatTag == kWaveFormatPcm) return r->dataSize;
    if (r->wave.sourceFormat.formatTag == kWaveFormatFloat) {
        return r->dataSize / r->wave.sourceFormat.blockAlign * r->outputFormat.blockAlign;
    }
    return -1;
}

int64_t SoundConvertPcmSizeGet(SOUND_CONVERT_REC* r) {
    switch (r->method) {
        case kSoundConvertWave: return SoundConvertWavePcmSizeGet(r);
        case kSoundConvertOgg: return SoundConvertOggPcmSizeGet(r);
        case kSoundConvertOpus: return SoundConvertOpusPcmSizeGet(r);
        default: return SoundConvertWin_DestSizeGet(r);
    }
}

int SoundConvertFormatGet(SOUND_CONVERT_REC* r, SOUND_WAVE_FORMAT* format) {
    *format = r->outputFormat;
    return 0;
}

int SoundConvertIsEnd(SOUND_CONVERT_REC* r) {
    return r->endFlag;
}

int SoundConvertLoopAreaGet(SOUND_CONVERT_REC* r, int64_t* start, int64_t* end) {
    if (start) *start = -1;
    if (end) *end = -1;
    if (r->method == kSoundConvertOgg) return SoundConvertOggLoopAreaGet(r, start, end);
    if (r->method != kSoundConvertWave || r->wave.loopStart < 0 || r->wave.loopEnd < 0) return -1;
    if (start) *start = r->wave.loopStart;
    if (end) *end = r->wave.loopEnd;
    return 0;
}

int SoundConvertLoopBytesSet(SOUND_CONVERT_REC* r, int64_t sample) {
    r->streamLoopPosition = sample * r->outputFormat.blockAlign;
    return 0;
}

int SoundConvertWhole(SOUND_CONVERT_REC* r, SOUND_WAVE_FORMAT* format, void** buffer, int64_t* size) {
    const int64_t total = SoundConvertPcmSizeGet(r);
    if (total < 0 || total > kConvertAllocLimit) return -1;
    void* data = MemAllocDefault(uint32_t(total), __FILE__, __LINE__);
    if (!data) return -1;
    // On a fresh record this is a no-op; a forced seek would make decoders that can only run
    // forward skip the first bytes.
    SoundConvertSeek(r, 0);
    int64_t got;
    if (r->method == kSoundConvertWave && r->wave.sourceFormat.formatTag == kWaveFormatPcm) {
        got = int64_t(r->stream.ops.read(data, 1, size_t(total), r->stream.handle));
        r->decodedPosition = got;
    } else {
        got = SoundConvertRun(r, data, total);
    }
    // What a damaged file did not deliver is not played as stale memory.
    if (got < total) std::memset(static_cast<uint8_t*>(data) + got, 0, size_t(total - got));
    *format = r->outputFormat;
    *buffer = data;
    *size = got;
    return 0;
}

int SoundConvertTerminate(SOUND_CONVERT_REC* r) {
    if (!r->setUp) return -1;
    if (r->block) MemFree(r->block);
    r->block = nullptr;
    ConvertMethodRelease(r);
    r->setUp = 0;
    return 0;
}

}  // namespace MxLib
