/*
 * Declares the sound module: the per-handle record, the state a streaming handle keeps, the load
 * parameters, and the functions that load, play and stream sounds on top of the buffer layer. A
 * SOUND_REC holds up to kSoundBufferMax SOUND_BUFFER_RECs with their pause flags, plus the wave
 * format and data. When isStream is set, it also holds a SOUND_STREAM_STATE whose entries each
 * carry an image or stream and a converter. The module state keeps a play list and a stream list,
 * each with its own lock, and is reached through SoundModuleStateGet.
 */
#pragma once
// Sound handles: loading, playback control and streams over the sound buffers, and the
// module's periodic work.
#include <cstddef>
#include <cstdint>

#include "mxlib/core/handle.h"
#include "mxlib/sound/sound_buffer.h"
#include "mxlib/sound/sound_convert.h"

namespace MxLib {

// Sizes the paused, wasPlaying and buffers arrays of SOUND_REC, so a buffer index must stay below
// 10.
inline constexpr int kSoundBufferMax = 10;
// Sizes a stream's entries and ownsFile arrays, so an entry index must stay below 3.
inline constexpr int kSoundStreamEntryMax = 3;
inline constexpr int kSoundHandleMax = 0x8000;

// The values are not consecutive, so test a play type against these names rather than by range.
enum SoundPlayType : int {
    kSoundPlayNormal = 0,
    kSoundPlayBack = 1,
    kSoundPlayLoop = 3,
};

// One source of a stream: bytes held as image and imageSize, or an open file, read through stream
// or memStream and decoded by converter, with its own loop points.
struct SOUND_STREAM_ENTRY {
    uint8_t passLimit;
    int kind;
    uint8_t* image;
    int64_t imageSize;
    DATA_STREAM stream;  // over the image; empty for an open file
    MEM_STREAM* memStream;
    int64_t loopStart;
    int64_t loopEnd;  // -1: none
    SOUND_CONVERT_REC converter;
};

struct SOUND_STREAM_STATE {
    int playType;
    HANDLE_ID unionHandle;
    int unionUsers;
    HANDLE_ID bufferUser;
    int deletePending;
    int32_t bufferSize;
    int32_t writePosition;
    int32_t windowStart;
    // Slot i of entries and slot i of ownsFile describe the same source.
    SOUND_STREAM_ENTRY entries[kSoundStreamEntryMax];
    uint8_t ownsFile[kSoundStreamEntryMax];
    int entryCount;
    int currentEntry;
    int passCount;
    int64_t decodedBytes;
    int fromFile;
    int64_t totalSamples;
    int64_t playedBytes;
    uint32_t lastPlayPosition;
    uint32_t refillPlayPosition;  // the play position the last refill of a playing buffer saw
    uint8_t active;
    uint8_t playingOut;
    uint8_t loopJumpPending;
    uint8_t endReached;
    int64_t loopStartBytes;
    int stopAfterPass;
    uint32_t endOfDataPosition;
    uint32_t playPositionAtEnd;
    uint32_t loopJumpPosition;
    // Links the state into a HANDLE_LIST such as the module's streamList.
    HANDLE_LIST_NODE listNode;
};

// header comes first, so the HANDLE_HEADER pointer that SoundRecInit, SoundRecTerminate and
// SoundHandleDump take addresses the same record.
struct SOUND_REC {
    HANDLE_HEADER header;
    int inPlayList;
    HANDLE_LIST_NODE playNode;
    int keep;
    int bufferCount;
    // paused, wasPlaying and buffers are indexed alike by buffer number.
    int paused[kSoundBufferMax];
    int wasPlaying[kSoundBufferMax];
    SOUND_BUFFER_REC buffers[kSoundBufferMax];
    SOUND_WAVE_FORMAT format;
    int isStream;
    SOUND_STREAM_STATE stream;
    int32_t dataSize;
    uint8_t* data;
    int32_t* dataUseCount;
    int currentBuffer;
    // Eight values: the same count a SOUND_BUFFER_REC keeps, and the 0..7 index range its
    // channel-volume calls accept.
    int32_t channelVolumes[8];
    int32_t pan;
    int32_t frequency;
};

struct SOUND_LOAD_PARAMS {
    int keep;
    int is3D;
    int createKind;
    int pitchShift;
    float pitchRate;
    int timeStretch;
    float timeStretchRate;
    int64_t loopStart;
    int64_t loopEnd;
    int loopIgnore;
    int skipMask;
    int vorbisWidth;
    int movieSound;
};

// SoundModuleStateGet returns a reference to this object, so every caller reads and changes the
// same state.
struct SOUND_MODULE_STATE {
    int initialised;
    uint32_t outputFrequency;
    int volumeCurve;
    SOUND_LOAD_PARAMS load;
    HANDLE_LIST playList;
    HANDLE_LIST streamList;
    TRACED_LOCK playListLock;
    TRACED_LOCK streamListLock;
    // Made at start and released at the end; nothing plays them.
    SOUND_BUFFER_REC beepBuffers[3];
};

SOUND_MODULE_STATE& SoundModuleStateGet();

// Module and handles.
int SoundModuleInit();
int SoundModuleTerminate();
HANDLE_ID SoundHandleAdd(int is3D, int keep, int* asyncItem);
int SoundDeleteAll();
// The record of a valid sound handle after any pending load, or null.
SOUND_REC* SoundRecGet(HANDLE_ID handle, int asyncFlag = 0);
void SoundRecInit(HANDLE_HEADER* record);
int SoundRecTerminate(HANDLE_HEADER* record);
int SoundHandleDump(HANDLE_HEADER* record);
int SoundPeriodicProcess();
int SoundPlayListPrune();
int SoundBufferCycleAll();
int SoundDeleteFinished();
int SoftSoundPlayerProcessAll();
int SoftSoundPlayerPauseAll(int pause);
int MusicProcessAll();
int SoundDeviceChangeProcess();
void SoundPlayListEnter(SOUND_REC* record);

// Loading.
int SoundCreateTypeSet(unsigned kind);
int SoundLoopTextIgnoreSet(int flag);
void SoundLoadParamsInit(SOUND_LOAD_PARAMS* params);
HANDLE_ID SoundBgmLoadNarrow(const char* path);
HANDLE_ID SoundBgmLoad(const char16_t* path);
HANDLE_ID SoundFileLoad(SOUND_LOAD_PARAMS* params, const char16_t* path, int bufferCount, HANDLE_ID unionHandle,
                        int async, int* asyncItem);
int SoundFileLoadWork(SOUND_LOAD_PARAMS* params, HANDLE_ID handle, const char16_t* path, int bufferCount,
                      HANDLE_ID unionHandle, int asyncFlag);
HANDLE_ID SoundLoadFromMemory(const void* image, int size, int bufferCount, HANDLE_ID unionHandle);
int SoundMemLoad(SOUND_LOAD_PARAMS* params, int create, HANDLE_ID handle, const void* image, int size,
                 int bufferCount, HANDLE_ID unionHandle, int async, int* asyncItem);
int LoadSoundMemByMemImageBase(SOUND_LOAD_PARAMS* params, HANDLE_ID handle, const void* image, int size,
                               int bufferCount, HANDLE_ID unionHandle, int asyncFlag);
int SoundFileReadAll(const char16_t* path, void** data, int64_t* size, int logOpenError);
int SoundLoopTextNameMake(const char16_t* path, char16_t* name, int capacity);
int SoundLoopTextParse(const char16_t* path, int* start, int* end);
// The loop points of a side file's bytes, of which the first 4096 are read; 0 when it gives them.
int SoundLoopTextRead(const void* bytes, size_t size, int* start, int* end);
int WaveImageBuild(void** image, int* size, const void* format, int formatSize, const void* data, int dataSize);
HANDLE_ID SoundDuplicate(HANDLE_ID handle, int bufferCount);
int SoundHandleBuffersCreate(const SOUND_WAVE_FORMAT* format, int size, int stream, int count, HANDLE_ID handle,
                             HANDLE_ID sourceHandle, int asyncFlag);

// Playback control.
int SoundPlay(HANDLE_ID handle, int playType, int topPositionFlag);
int SoundStop(HANDLE_ID handle, int finishPass);
int SoundIsPlaying(HANDLE_ID handle);
int SoundPauseAll(int pause);
int SoundVolumeSet(int volume, HANDLE_ID handle);
int SoundVolumeLevelSet(int level, HANDLE_ID handle);
int SoundVolumeCurveSet(int flag);
// The value the 0..255 volume scale gives, in hundredths of a decibel.
int32_t SoundVolumeFromScale(int volume, int curve);
int SoundChannelVolumeGet(int channel, HANDLE_ID handle);
int SoundPanSet(int pan, HANDLE_ID handle);
int SoundPanGet(HANDLE_ID handle);
int SoundFrequencySet(int frequency, HANDLE_ID handle);
int SoundFrequencyGet(HANDLE_ID handle);
int64_t SoundCurrentPositionGet(HANDLE_ID handle);
int SoundCurrentPositionSet(int64_t position, HANDLE_ID handle);
int64_t SoundCurrentTimeGet(HANDLE_ID handle);
int SoundCurrentTimeSet(int64_t time, HANDLE_ID handle);
int64_t SoundTotalSamplesGet(HANDLE_ID handle, int asyncFlag = 0);
int64_t SoundTotalTimeGet(HANDLE_ID handle);
int SoundLoopSamplePosSet(int64_t start, HANDLE_ID handle);
int SoundLoopEndSamplePosSet(int64_t end, HANDLE_ID handle);
int SoundLoopSamplePosSetWork(int64_t start, HANDLE_ID handle, int asyncFlag);
int SoundLoopEndSamplePosSetWork(int64_t end, HANDLE_ID handle, int asyncFlag);
int SoundLoopPosSet(int64_t startTime, HANDLE_ID handle);
int SoundLoopSamplesApply(int64_t start, int64_t end, HANDLE_ID handle, int asyncFlag);
int SoundBufferRotate(SOUND_REC* record, int topPositionFlag);
// SoundMsToSamples and SoundSamplesToMs convert between a duration in milliseconds and a count of
// samples at the given rate.
int64_t SoundMsToSamples(int64_t rate, int64_t ms);
int64_t SoundSamplesToMs(int64_t rate, int64_t samples);
int MusicStop();

// Streams.
int SoundStreamFileAdd(SOUND_LOAD_PARAMS* params, const char16_t* path, int passLimit, HANDLE_ID handle, int kind,
                       HANDLE_ID unionHandle, int asyncFlag);
int SoundStreamMemAdd(SOUND_LOAD_PARAMS* params, const void* image, int64_t size, int passLimit, HANDLE_ID handle,
                      int kind, HANDLE_ID unionHandle, int asyncFlag);
int AddSreamSound(SOUND_LOAD_PARAMS* params, const DATA_STREAM* stream, int passLimit, HANDLE_ID handle, int kind,
                  int* ownsCopy, HANDLE_ID unionHandle, int asyncFlag);
int SoundStreamPrepare(HANDLE_ID handle, int asyncFlag);
int SoundStreamPlay(HANDLE_ID handle, int playType, int topPositionFlag);
int SoundStreamStop(HANDLE_ID handle, int finishPass);
int SoundStreamRefill(HANDLE_ID handle, int asyncFlag);
int SoundStreamPlayedLengthUpdate(HANDLE_ID handle, int64_t playPosition, int asyncFlag);
int SoundStreamActiveBufferGet(HANDLE_ID handle, SOUND_REC* record, SOUND_BUFFER_REC** buffer, int takeOver);
int SoundStreamIsPlaying(HANDLE_ID handle);
int64_t SoundStreamPositionGet(HANDLE_ID handle);
int64_t SoundStreamTimeGet(HANDLE_ID handle);
int SoundStreamPositionSet(int64_t position, HANDLE_ID handle);
int SoundStreamPositionSetWork(int64_t position, HANDLE_ID handle, int asyncFlag);
int SoundStreamTimeSet(int64_t time, HANDLE_ID handle);
int SoundStreamConvert(HANDLE_ID handle);
// Closes and frees what a stream entry holds.
void SoundStreamEntryRelease(SOUND_STREAM_ENTRY* entry);

// The layer's window and pump reach the module through these.
void SoundHooksInstall();

}  // namespace MxLib
