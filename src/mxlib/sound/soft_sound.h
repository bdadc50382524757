#pragma once
// Soft sounds: sounds held as plain interleaved samples in memory (integer PCM or 32-bit
// float), for software to read and rewrite, and the pitch shift and time stretch over them.
#include <cstdint>

#include "mxlib/core/handle.h"
#include "mxlib/sound/sound.h"
#include "mxlib/sound/sound_format.h"

namespace MxLib {

inline constexpr int kSoftSoundHandleMax = 8192;

struct SOFTSOUND_REC {
    HANDLE_HEADER header;
    int isPlayer;
    SOUND_WAVE_FORMAT format;  // tag 1 integer PCM or 3 float; cbSize 0
    int64_t frameCount;
    uint8_t* samples;
};

// The record of a valid soft-sound handle, or null; `wait` waits for a pending load.
SOFTSOUND_REC* SoftSoundRecGet(HANDLE_ID handle, bool wait);

HANDLE_ID SoftSoundMake(int isPlayer, int channels, int bits, int rate, int64_t frames, int isFloat,
                        HANDLE_ID formatSource, int async);
int SoftSoundMakeWork(HANDLE_ID handle, int isPlayer, int channels, int bits, int rate, int64_t frames, int isFloat,
                      HANDLE_ID formatSource);
HANDLE_ID SoftSoundCreate(int channels, int bits, int rate, int64_t frames, int isFloat);
int AddSoftSoundData(HANDLE_ID handle, int isPlayer, int channels, int bits, int rate, int isFloat, int64_t frames);
HANDLE_ID SoftSoundLoad(SOUND_LOAD_PARAMS* params, const char16_t* path, const void* image, int64_t size, int async);
int SoftSoundLoadWork(SOUND_LOAD_PARAMS* params, HANDLE_ID handle, const char16_t* path, const void* image,
                      int64_t size);
int SoftSoundFormatGet(HANDLE_ID handle, int* channels, int* bits, int* rate, int* isFloat);
int64_t SoftSoundSampleCountGet(HANDLE_ID handle);
int SoftSoundCopy(HANDLE_ID source, HANDLE_ID destination);
int SoftSoundIntToFloat(HANDLE_ID source, HANDLE_ID destination);
int SoftSoundFloatToInt(HANDLE_ID source, HANDLE_ID destination);
int SoftSoundIsPlayer(HANDLE_HEADER* record);
int SoftSoundIsNotPlayer(HANDLE_HEADER* record);
int SoftSoundRecTerminate(HANDLE_HEADER* record);

// Pitch shift (windowed-sinc resampling onto the destination's length) and time stretch
// (removing or repeating whole pitch periods); the destination keeps its length.
int SoftSoundPitchShift(HANDLE_ID source, HANDLE_ID destination);
int SoftSoundTimeStretch(HANDLE_ID source, HANDLE_ID destination);
// The loader's pitch and time-stretch stages over a decoded soft sound, ending in `sound`.
int SoundFromSoftSound(HANDLE_ID sound, const SOUND_LOAD_PARAMS& settings, HANDLE_ID decoded, int bufferCount,
                       int asyncFlag);

}  // namespace MxLib
