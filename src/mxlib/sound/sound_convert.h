#pragma once
// Sound decoding: finds the decoder that accepts a stream, then delivers its PCM in blocks,
// seeks by sample frames, reports the decoded size and the loop area the data carries.
#include <cstdint>

#include "mxlib/file/data_stream.h"
#include "mxlib/sound/sound_format.h"

namespace MxLib {

enum SoundConvertMethod : int {
    kSoundConvertWave = 0,
    kSoundConvertOgg = 1,
    kSoundConvertOpus = 2,
    kSoundConvertAcm = 3,
    kSoundConvertMp3Whole = 4,
    kSoundConvertMediaFoundation = 5,
};

// Decoders set-up skips, one bit each.
// A decoder's set-up result: the stream is of its format but damaged; no other decoder is tried.
inline constexpr int kSoundConvertRefused = -2;
inline constexpr int kSoundSkipWave = 0x01;
inline constexpr int kSoundSkipOgg = 0x02;
inline constexpr int kSoundSkipOpus = 0x04;
inline constexpr int kSoundSkipAcmWave = 0x08;
inline constexpr int kSoundSkipAcmMp3 = 0x10;
inline constexpr int kSoundSkipMp3Whole = 0x20;
inline constexpr int kSoundSkipMediaFoundation = 0x40;

struct SOUND_CONVERT_WAVE {
    uint8_t* floatBlock;
    int64_t floatBlockSize;
    int64_t loopStart;
    int64_t loopEnd;
    SOUND_WAVE_FORMAT sourceFormat;
    // 1 for a WAVE_FORMAT_EXTENSIBLE file: the system's decoders read it where there are any.
    int32_t extensible;
};

struct SOUND_CONVERT_REC {
    int setUp;
    int endFlag;
    int method;
    DATA_STREAM stream;
    int64_t formatChunkPosition;
    int64_t formatChunkSize;
    int64_t dataPosition;
    int64_t dataSize;
    SOUND_WAVE_FORMAT outputFormat;
    SOUND_CONVERT_WAVE wave;
    void* methodState;  // the Ogg and platform decoders' state
    uint8_t* block;
    int64_t blockSize;
    int64_t blockLeft;
    int64_t blockRead;
    int64_t decodedPosition;
    int64_t streamLoopPosition;
    int vorbisSampleWidth;
    int movieSound;
};

// 1 when this build decodes Ogg Opus.
int SoundConvertOpusAvailable();
int SoundConvertModuleInit();
int SoundConvertModuleTerminate();
int SoundConvertSetup(SOUND_CONVERT_REC* record, const DATA_STREAM* stream, int skipMask, int vorbisWidth,
                      int movieSound);
int64_t SoundConvertRun(SOUND_CONVERT_REC* record, void* destination, int64_t bytes);
int SoundConvertSeek(SOUND_CONVERT_REC* record, int64_t sample);
int64_t SoundConvertPcmSizeGet(SOUND_CONVERT_REC* record);
int64_t SoundConvertWavePcmSizeGet(SOUND_CONVERT_REC* record);
int SoundConvertFormatGet(SOUND_CONVERT_REC* record, SOUND_WAVE_FORMAT* format);
int SoundConvertIsEnd(SOUND_CONVERT_REC* record);
int SoundConvertLoopAreaGet(SOUND_CONVERT_REC* record, int64_t* start, int64_t* end);
int SoundConvertLoopBytesSet(SOUND_CONVERT_REC* record, int64_t sample);
int SoundConvertWhole(SOUND_CONVERT_REC* record, SOUND_WAVE_FORMAT* format, void** buffer, int64_t* size);
int SoundConvertTerminate(SOUND_CONVERT_REC* record);

// The Ogg decoders (each -1 when the stream is not of its kind).
int SoundConvertOggSetup(SOUND_CONVERT_REC* record);
int SoundConvertOggProcess(SOUND_CONVERT_REC* record);
int SoundConvertOggSeek(SOUND_CONVERT_REC* record, int64_t sample);
int64_t SoundConvertOggPcmSizeGet(SOUND_CONVERT_REC* record);
int SoundConvertOggLoopAreaGet(SOUND_CONVERT_REC* record, int64_t* start, int64_t* end);
int SoundConvertOggTerminate(SOUND_CONVERT_REC* record);
// 0 set up; -1 not an Opus stream the decoder can read, the next decoder is tried;
// kSoundConvertRefused an Opus stream the decoder refuses, which no other decoder gets.
int SoundConvertOpusSetup(SOUND_CONVERT_REC* record);
int SoundConvertOpusProcess(SOUND_CONVERT_REC* record);
int SoundConvertOpusSeek(SOUND_CONVERT_REC* record, int64_t sample);
int64_t SoundConvertOpusPcmSizeGet(SOUND_CONVERT_REC* record);
int SoundConvertOpusTerminate(SOUND_CONVERT_REC* record);

// The system's decoders, tried after the layer's own (each -1 for a record not its own).
int SoundConvertWin_Init();
int SoundConvertWin_End();
int SoundConvertWin_Setup(SOUND_CONVERT_REC* record, int skipMask);
int SoundConvertWin_Process(SOUND_CONVERT_REC* record);
int SoundConvertWin_Seek(SOUND_CONVERT_REC* record, int64_t sample);
int64_t SoundConvertWin_DestSizeGet(SOUND_CONVERT_REC* record);
int SoundConvertWin_Terminate(SOUND_CONVERT_REC* record);
// Method 3: the system's codec streams over compressed WAVE data or MP3 frames.
int SoundConvertAcmWaveSetup(SOUND_CONVERT_REC* record);
int SoundConvertAcmMp3Setup(SOUND_CONVERT_REC* record);
int SoundConvertAcmProcess(SOUND_CONVERT_REC* record);
int SoundConvertAcmSeek(SOUND_CONVERT_REC* record, int64_t sample);
int64_t SoundConvertAcmDestSizeGet(SOUND_CONVERT_REC* record);
int SoundConvertAcmTerminate(SOUND_CONVERT_REC* record);
// Decodes the whole MP3 stream of the record to PCM in memory (method 4); -1 when it cannot.
int Mp3WholeDecode(SOUND_CONVERT_REC* record);
// Method 5: the system's media reader (Media Foundation) over the record's stream.
int SoundConvertMediaSetup(SOUND_CONVERT_REC* record);
int SoundConvertMediaProcess(SOUND_CONVERT_REC* record);
int SoundConvertMediaSeek(SOUND_CONVERT_REC* record, int64_t sample);
int64_t SoundConvertMediaDestSizeGet(SOUND_CONVERT_REC* record);
int SoundConvertMediaTerminate(SOUND_CONVERT_REC* record);

}  // namespace MxLib
