#pragma once
// The software mixer: sums the playing buffers into the output stream under self-mixing.
#include <cstdint>

#include "mxlib/core/handle.h"
#include "mxlib/core/lock.h"

namespace MxLib {

struct SOUND_MIXER_STATE {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t rate;
    uint32_t bytesPerSec;
    uint16_t blockAlign;
    uint16_t containerBits;
    uint16_t cbSize;
    int32_t validBits;
    int isFloat;
    uint64_t framesMixed;
    int floatMixing;
    int32_t capacity;
    void* work;
    int limiterActive;
    float limitGain;
    int32_t releaseStep;
    int32_t releaseLength;
    PTR_LIST mixList;
    TRACED_LOCK lock;
};

SOUND_MIXER_STATE& SoundMixerStateGet();

int SoundMixWorkBufferSet(int floatMixing, uint32_t frames);
int SoundMixerRun(uint8_t* left, uint8_t* right, int step, uint32_t frames);
// The linear factors a buffer's volume (first channel) and pan become.
float SoundVolumeFactorOf(int32_t volume);
float SoundPanFactorOf(int32_t pan);

extern int16_t SoundSineTable[65536];
extern int16_t SoundByteSampleTable[256];
void SoundTablesBuild();

}  // namespace MxLib
