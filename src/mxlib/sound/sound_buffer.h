#pragma once
// Sound buffers: the unit that plays. Under self-mixing a buffer is wave data in memory
// that the software mixer reads; its positions count frames.
#include <cstdint>

#include "mxlib/core/handle.h"
#include "mxlib/sound/sound_format.h"

namespace MxLib {

// Sample data shared by the buffers made from one another.
struct SOUND_WAVE_DATA {
    uint8_t* data;
    uint32_t size;
    int32_t useCount;
};

struct SOUND_BUFFER_REC {
    int valid;
    int32_t pan;
    int32_t channelVolumes[8];
    int32_t setFrequency;
    int frequencyChanged;
    int32_t length;
    SOUND_WAVE_FORMAT format;
    int creationFlags[2];
    SOUND_WAVE_DATA* wave;
    int playing;
    int32_t writePosition;
    int32_t playPosition;
    double fractionalPosition;
    int resampling;
    int loop;
    float panFactor;
    float volumeFactor;
    int startOffsetValid;
    uint64_t startOffset;
    int inMixList;
    PTR_LIST_NODE mixNode;
};

int SoundBufferCreate(SOUND_BUFFER_REC* buffer, uint32_t bytes, const SOUND_WAVE_FORMAT* format,
                      SOUND_BUFFER_REC* source, int creationFlag1, int creationFlag2, int flag3D);
int SoundBufferDuplicate(SOUND_BUFFER_REC* buffer, SOUND_BUFFER_REC* source, int flag3D);
int SoundBufferRelease(SOUND_BUFFER_REC* buffer);
int SoundBufferLock(SOUND_BUFFER_REC* buffer, uint32_t offset, uint32_t size, void** part1, uint32_t* size1,
                    void** part2, uint32_t* size2);
int SoundBufferUnlock(SOUND_BUFFER_REC* buffer, void* part1, uint32_t size1, void* part2, uint32_t size2);
int SoundBufferPlay(SOUND_BUFFER_REC* buffer, int loop);
int SoundBufferStop(SOUND_BUFFER_REC* buffer, int flag);
int SoundBufferIsPlaying(SOUND_BUFFER_REC* buffer);
int SoundBufferPositionGet(SOUND_BUFFER_REC* buffer, uint32_t* play, uint32_t* write);
int SoundBufferPositionSet(SOUND_BUFFER_REC* buffer, uint32_t offset);
int SoundBufferFrequencyGet(SOUND_BUFFER_REC* buffer, int32_t* hz);
int SoundBufferFrequencySet(SOUND_BUFFER_REC* buffer, int32_t hz);
int SoundBufferPanGet(SOUND_BUFFER_REC* buffer, int32_t* pan);
int SoundBufferPanSet(SOUND_BUFFER_REC* buffer, int32_t pan);
int SoundBufferChannelVolumeGet(SOUND_BUFFER_REC* buffer, int index, int32_t* volume);
int SoundBufferChannelVolumeSet(SOUND_BUFFER_REC* buffer, int index, int32_t volume);
int SoundBufferVolumeSetAll(SOUND_BUFFER_REC* buffer, int32_t volume);
int SoundBufferVolumeRefresh(SOUND_BUFFER_REC* buffer);
int SoundBuffer3DPositionSet(SOUND_BUFFER_REC* buffer);
int SoundBuffer3DRadiusSet(SOUND_BUFFER_REC* buffer);
int SoundBuffer3DVelocitySet(SOUND_BUFFER_REC* buffer);
int SoundBuffer3DParamsRefresh(SOUND_BUFFER_REC* buffer);

}  // namespace MxLib
