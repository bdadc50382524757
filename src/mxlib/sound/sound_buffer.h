#pragma once
// Sound buffers: the unit that plays. Under self-mixing a buffer is wave data in memory
// that the software mixer reads; its positions count frames.
#include <cstdint>

#include "mxlib/core/handle.h"
#include "mxlib/sound/sound_format.h"

namespace Platform {
class SystemSoundBuffer;
}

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
    Platform::SystemSoundBuffer* system;  // outside self-mixing: the buffer the system mixes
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

// Outside self-mixing every buffer is one the system mixes; these forward to it, and each
// returns -1 on a record without one.
int SoundWin_BufferCreate(SOUND_BUFFER_REC* buffer, uint32_t bytes, const SOUND_WAVE_FORMAT* format,
                          const SOUND_BUFFER_REC* source);
int SoundWin_BufferRelease(SOUND_BUFFER_REC* buffer);
int SoundWin_BufferLock(SOUND_BUFFER_REC* buffer, uint32_t offset, uint32_t size, void** part1, uint32_t* size1,
                        void** part2, uint32_t* size2);
int SoundWin_BufferUnlock(SOUND_BUFFER_REC* buffer, void* part1, uint32_t size1, void* part2, uint32_t size2);
int SoundWin_BufferPlay(SOUND_BUFFER_REC* buffer, int loop);
int SoundWin_BufferStop(SOUND_BUFFER_REC* buffer);
int SoundWin_BufferIsPlaying(SOUND_BUFFER_REC* buffer);
int SoundWin_BufferPositionGet(SOUND_BUFFER_REC* buffer, uint32_t* play, uint32_t* write);
int SoundWin_BufferPositionSet(SOUND_BUFFER_REC* buffer, uint32_t offset);
int SoundWin_BufferFrequencyGet(SOUND_BUFFER_REC* buffer, int32_t* hz);
int SoundWin_BufferFrequencySet(SOUND_BUFFER_REC* buffer, int32_t hz);
int SoundWin_BufferVolumeRefresh(SOUND_BUFFER_REC* buffer);
int SoundWin_BufferHasVoice(const SOUND_BUFFER_REC* buffer);

// The volume and pan a system-mixed buffer of `channels` channels gets for channel volume
// 0 and the pan, and whether the pan is set first.
struct SOUND_SYSTEM_LEVELS {
    int32_t volume;
    int32_t pan;
    bool panFirst;
};
SOUND_SYSTEM_LEVELS SoundWin_BufferLevels(int channels, int32_t volume, int32_t pan);

}  // namespace MxLib
