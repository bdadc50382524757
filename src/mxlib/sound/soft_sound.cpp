/*
 * Manages soft-sound handles: records in the handle table that hold a wave format and a block of
 * interleaved samples. Both the create path (SoftSoundMake, SoftSoundMakeWork) and the load path
 * (SoftSoundLoad, SoftSoundLoadWork) first add an empty handle and then fill its record through
 * AddSoftSoundData. That function checks the format and allocates a zeroed sample block; the load
 * path first decodes a file or memory image to whole PCM and copies it in. A failed fill deletes
 * the handle again. The other functions read format and length, copy samples between equally
 * shaped sounds, convert between integer PCM and float, and release the samples.
 */
#include "mxlib/sound/soft_sound.h"

#include <cstring>

#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/core/window_state.h"
#include "mxlib/file/file_access.h"
#include "mxlib/file/file_path.h"
#include "mxlib/sound/sound_output.h"

namespace MxLib {

namespace {

bool SoftSoundTypeOf(HANDLE_ID handle) {
    // The type sits in the bits that kHandleTypeBitsMask selects, shifted down by
    // kHandleTypeShift; negative handles never match.
    return handle >= 0 &&
           (uint32_t(handle) & kHandleTypeBitsMask) >> kHandleTypeShift == uint32_t(kHandleTypeSoftSound);
}

// Sample holders with the same frame and channel counts; the player variant is never made.
bool SoftSoundPairOk(const SOFTSOUND_REC* s, const SOFTSOUND_REC* d) {
    return s && d && !s->isPlayer && !d->isPlayer && s->frameCount == d->frameCount &&
           s->format.channels == d->format.channels;
}

}  // namespace

SOFTSOUND_REC* SoftSoundRecGet(HANDLE_ID handle, bool wait) {
    if (!SoundIsReady() || !SoftSoundTypeOf(handle)) return nullptr;
    HANDLE_HEADER* header = HandleLookup(handle);
    if (!header) return nullptr;
    // It blocks only when wait is set and a load is pending; the handle is then looked up again
    // instead of reusing the pointer from before the wait, and a null from that lookup returns
    // null.
    if (wait && header->pendingLoads > 0) {
        if (HandleWaitAsyncLoad(handle) != 0) return nullptr;
        header = HandleLookup(handle);
        if (!header) return nullptr;
    }
    // The cast holds because HANDLE_HEADER is the first member of SOFTSOUND_REC.
    return reinterpret_cast<SOFTSOUND_REC*>(header);
}

// Loads run at once: the layer's asynchronous loading stays off in this system.
HANDLE_ID SoftSoundMake(int isPlayer, int channels, int bits, int rate, int64_t frames, int isFloat,
                        HANDLE_ID formatSource, int) {
    if (!SoundIsReady()) return -1;
    WindowInactiveWait();
    const HANDLE_ID handle = HandleAdd(kHandleTypeSoftSound, 0, -1);
    if (handle == -1) return -1;
    // On a failed fill the new handle is deleted, so callers never receive a handle without
    // samples.
    if (SoftSoundMakeWork(handle, isPlayer, channels, bits, rate, frames, isFloat, formatSource) != 0) {
        HandleDelete(handle, 0, 0);
        return -1;
    }
    return handle;
}

int SoftSoundMakeWork(HANDLE_ID handle, int isPlayer, int channels, int bits, int rate, int64_t frames, int isFloat,
                      HANDLE_ID formatSource) {
    if (!SoftSoundRecGet(handle, false)) return -1;
    // With a formatSource of 0 or more, that sound's channels, bits, rate and float flag replace
    // the arguments, so callers may pass zeros and inherit its format; this lookup waits for a
    // pending load on the source.
    if (formatSource >= 0 && SoftSoundFormatGet(formatSource, &channels, &bits, &rate, &isFloat) != 0) return -1;
    return AddSoftSoundData(handle, isPlayer, channels, bits, rate, isFloat, frames);
}

HANDLE_ID SoftSoundCreate(int channels, int bits, int rate, int64_t frames, int isFloat) {
    return SoftSoundMake(0, channels, bits, rate, frames, isFloat, -1, 0);
}

int AddSoftSoundData(HANDLE_ID handle, int isPlayer, int channels, int bits, int rate, int isFloat, int64_t frames) {
    SOFTSOUND_REC* r = SoftSoundRecGet(handle, false);
    if (!r) return -1;
    // No operation of the system feeds a player, so none is made.
    if (isPlayer) return -1;
    // A float sound is always stored as 32-bit samples, whatever bits was given.
    if (isFloat) bits = 32;
    // A format no sample can be stored in, or more bytes than one block of memory holds.
    if (channels < 1 || channels > 0xFFFF || (bits != 8 && bits != 16 && bits != 24 && bits != 32) || rate <= 0 ||
        frames < 0) {
        return -1;
    }
    // blockAlign is bytes per frame: 2 channels of 16 bits give 4, and at 44100 Hz the average
    // rate is 176400 bytes per second.
    const uint32_t blockAlign = uint32_t(channels) * uint32_t(bits / 8);
    // These checks keep blockAlign within its 16-bit field, bytes per second within 32 bits and
    // the whole block at most 0x7FFFFFFF bytes; a blockAlign of 4 allows at most 536870911 frames.
    if (blockAlign > 0xFFFF || uint64_t(rate) * blockAlign > 0xFFFFFFFFu ||
        uint64_t(frames) * blockAlign > 0x7FFFFFFFu) {
        return -1;
    }
    r->isPlayer = 0;
    r->format = SOUND_WAVE_FORMAT{uint16_t(isFloat ? kWaveFormatFloat : kWaveFormatPcm),
                                  uint16_t(channels),
                                  uint32_t(rate),
                                  uint32_t(rate) * blockAlign,
                                  uint16_t(blockAlign),
                                  uint16_t(bits),
                                  0};
    r->frameCount = frames;
    const uint32_t bytes = uint32_t(uint64_t(frames) * blockAlign);
    // Zeroed: a conversion that does not take the sound's width leaves it as it was made.
    r->samples = static_cast<uint8_t*>(MemAllocZeroed(bytes ? bytes : 1, __FILE__, __LINE__));
    if (!r->samples) {
        LogPutUtf16(u"ソフトハンドルの波形を格納するメモリ領域の確保に失敗しました in AddSoftSoundData");
        return -1;
    }
    return 0;
}

HANDLE_ID SoftSoundLoad(SOUND_LOAD_PARAMS* params, const char16_t* path, const void* image, int64_t size, int) {
    if (!SoundIsReady()) return -1;
    WindowInactiveWait();
    const HANDLE_ID handle = HandleAdd(kHandleTypeSoftSound, 0, -1);
    if (handle == -1) return -1;
    char16_t full[2048];
    const char16_t* where = nullptr;
    if (path) {
        // The handle is deleted if the path cannot be made absolute; the load opens the absolute
        // path held in full.
        if (PathToFullPath(path, full, sizeof(full), nullptr) != 0) {
            HandleDelete(handle, 0, 0);
            return -1;
        }
        where = full;
    }
    if (SoftSoundLoadWork(params, handle, where, image, size) != 0) {
        HandleDelete(handle, 0, 0);
        return -1;
    }
    return handle;
}

int SoftSoundLoadWork(SOUND_LOAD_PARAMS* params, HANDLE_ID handle, const char16_t* path, const void* image,
                      int64_t size) {
    if (!SoftSoundRecGet(handle, false)) return -1;
    STREAM_HANDLE file = 0;
    MEM_STREAM* mem = nullptr;
    DATA_STREAM stream;
    // A path opens a file stream; without one, the image is wrapped as a memory stream, whose
    // 32-bit length limits images to 0xFFFFFFFF bytes.
    if (path) {
        file = FileStreamOpen(path, 0, 1, 0);
        if (!file) return -1;
        stream = DATA_STREAM{*FileStreamOpsGet(), DATA_STREAM_HANDLE(file)};
    } else {
        if (!image || size <= 0 || size > int64_t(0xFFFFFFFFu)) return -1;
        mem = MemStreamOpen(image, uint32_t(size));
        if (!mem) return -1;
        stream = MemDataStream(mem);
    }
    // Closes whichever stream was opened; every exit after this point calls it.
    auto closeStream = [&] {
        if (file) FileStreamClose(file);
        if (mem) MemStreamClose(DATA_STREAM_HANDLE(mem));
    };
    SOUND_CONVERT_REC converter;
    // The converter reads its input through stream, so it is set up and run while the stream is
    // open.
    if (SoundConvertSetup(&converter, &stream, params->skipMask, params->vorbisWidth, params->movieSound) != 0) {
        LogPutUtf16(u"ソフトサウンド用の音声ファイルのＰＣＭへの変換に失敗しました");
        closeStream();
        return -1;
    }
    SOUND_WAVE_FORMAT format;
    void* pcm = nullptr;
    int64_t pcmSize = 0;
    if (SoundConvertWhole(&converter, &format, &pcm, &pcmSize) != 0) {
        LogPutUtf16(u"ソフトサウンド用の音声ファイルを格納するメモリ領域の確保に失敗しました");
        SoundConvertTerminate(&converter);
        closeStream();
        return -1;
    }
    // The converter is terminated before the stream it reads from is closed.
    SoundConvertTerminate(&converter);
    closeStream();
    int result = -1;
    // The frame count is pcmSize / blockAlign, which drops a trailing partial frame: 10 bytes at a
    // blockAlign of 4 give 2 frames and 8 copied bytes. A zero blockAlign is rejected before the
    // division.
    if (format.blockAlign != 0 &&
        AddSoftSoundData(handle, 0, format.channels, format.bitsPerSample, int(format.samplesPerSec),
                         format.formatTag == kWaveFormatFloat ? 1 : 0, pcmSize / format.blockAlign) == 0) {
        SOFTSOUND_REC* r = SoftSoundRecGet(handle, false);
        std::memcpy(r->samples, pcm, size_t(r->frameCount * r->format.blockAlign));
        result = 0;
    }
    // The decoded PCM is freed on both success and failure, because its samples were copied into
    // the record.
    MemFree(pcm);
    return result;
}

int SoftSoundFormatGet(HANDLE_ID handle, int* channels, int* bits, int* rate, int* isFloat) {
    // Reading the format waits for a pending load, unlike the copy and conversion functions below;
    // each output pointer may be null.
    const SOFTSOUND_REC* r = SoftSoundRecGet(handle, true);
    if (!r || r->isPlayer) return -1;
    if (channels) *channels = r->format.channels;
    if (bits) *bits = r->format.bitsPerSample;
    if (rate) *rate = int(r->format.samplesPerSec);
    if (isFloat) *isFloat = r->format.formatTag == kWaveFormatFloat ? 1 : 0;
    return 0;
}

int64_t SoftSoundSampleCountGet(HANDLE_ID handle) {
    const SOFTSOUND_REC* r = SoftSoundRecGet(handle, true);
    if (!r || r->isPlayer) return -1;
    return r->frameCount;
}

int SoftSoundCopy(HANDLE_ID source, HANDLE_ID destination) {
    const SOFTSOUND_REC* s = SoftSoundRecGet(source, false);
    SOFTSOUND_REC* d = SoftSoundRecGet(destination, false);
    // Both sounds must match in frame count, channels, bit width and format tag, so their byte
    // counts agree.
    if (!SoftSoundPairOk(s, d) || s->format.bitsPerSample != d->format.bitsPerSample ||
        s->format.formatTag != d->format.formatTag) {
        return -1;
    }
    // memmove keeps a copy of a sound onto itself well defined.
    std::memmove(d->samples, s->samples, size_t(uint32_t(s->format.blockAlign * s->frameCount)));
    return 0;
}

// Mono sounds convert sample by sample; any other count as two channels per frame.
int64_t SoftSoundConvertCount(const SOFTSOUND_REC* r) {
    // A stereo sound of 100 frames gives 200 samples; a six-channel sound of 100 frames also gives
    // 200.
    return r->frameCount * (r->format.channels == 1 ? 1 : 2);
}

int SoftSoundIntToFloat(HANDLE_ID source, HANDLE_ID destination) {
    const SOFTSOUND_REC* s = SoftSoundRecGet(source, false);
    SOFTSOUND_REC* d = SoftSoundRecGet(destination, false);
    if (!SoftSoundPairOk(s, d) || s->format.formatTag != kWaveFormatPcm || d->format.formatTag != kWaveFormatFloat) {
        return -1;
    }
    const int64_t count = SoftSoundConvertCount(s);
    float* out = reinterpret_cast<float*>(d->samples);
    if (s->format.bitsPerSample == 8) {
        // 8-bit PCM is unsigned: 255 becomes 1.0, 127 becomes 0.0 and 0 becomes -127/128.
        for (int64_t i = 0; i < count; ++i) out[i] = float(int(s->samples[i]) - 127) * (1.0f / 128.0f);
    } else if (s->format.bitsPerSample == 16) {
        const int16_t* in = reinterpret_cast<const int16_t*>(s->samples);
        // 16-bit samples scale by 1/32768, so -32768 maps to exactly -1.0.
        for (int64_t i = 0; i < count; ++i) out[i] = float(in[i]) * (1.0f / 32768.0f);
    }
    return 0;
}

int SoftSoundFloatToInt(HANDLE_ID source, HANDLE_ID destination) {
    const SOFTSOUND_REC* s = SoftSoundRecGet(source, false);
    SOFTSOUND_REC* d = SoftSoundRecGet(destination, false);
    if (!SoftSoundPairOk(s, d) || s->format.formatTag != kWaveFormatFloat || d->format.formatTag != kWaveFormatPcm) {
        return -1;
    }
    const int64_t count = SoftSoundConvertCount(s);
    const float* in = reinterpret_cast<const float*>(s->samples);
    // Clamped in float before the conversion, so no value outside the integer range (nor a
    // NaN, which becomes silence) is converted.
    if (d->format.bitsPerSample == 8) {
        for (int64_t i = 0; i < count; ++i) {
            // 1.0 becomes 255, 0.5 becomes 191 and -1.0 becomes -1, which is clamped to 0; the int
            // conversion truncates toward zero.
            float v = in[i] * 128.0f + 127.0f;
            if (v != v) v = 127.0f;
            v = v < 0.0f ? 0.0f : v > 255.0f ? 255.0f : v;
            d->samples[i] = uint8_t(int(v));
        }
    } else if (d->format.bitsPerSample == 16) {
        int16_t* out = reinterpret_cast<int16_t*>(d->samples);
        for (int64_t i = 0; i < count; ++i) {
            // 1.0 gives 32768, which is clamped to 32767; -1.0 gives exactly -32768.
            float v = in[i] * 32768.0f;
            if (v != v) v = 0.0f;
            v = v < -32768.0f ? -32768.0f : v > 32767.0f ? 32767.0f : v;
            out[i] = int16_t(int(v));
        }
    }
    return 0;
}

// Predicates over a bare handle header, for code that holds only the header; they read isPlayer
// from the record it begins.
int SoftSoundIsPlayer(HANDLE_HEADER* record) {
    return reinterpret_cast<SOFTSOUND_REC*>(record)->isPlayer ? 1 : 0;
}

int SoftSoundIsNotPlayer(HANDLE_HEADER* record) {
    return reinterpret_cast<SOFTSOUND_REC*>(record)->isPlayer ? 0 : 1;
}

int SoftSoundRecTerminate(HANDLE_HEADER* record) {
    SOFTSOUND_REC* r = reinterpret_cast<SOFTSOUND_REC*>(record);
    // The pointer is nulled, so a second terminate frees nothing.
    if (r->samples) MemFree(r->samples);
    r->samples = nullptr;
    return 0;
}

}  // namespace MxLib
