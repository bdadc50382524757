#pragma once
// The output side of the sound module: opens the platform's audio output, feeds it from
// the software mixer, follows device changes and runs the sound thread.
#include <cstdint>

#include "mxlib/core/thread.h"
#include "platform/audio.h"

namespace MxLib {

struct SOUND_OUTPUT_STATE {
    Platform::AudioOutputService* output;  // null: no output is open
    int selfMixing;
    // The self-mixing output failed at its last start: the end is the system mixer's.
    int selfMixingOff;
    char16_t systemMixingName[64];  // the output that mixes the buffers itself, for the log
    Platform::AudioFormat format;
    uint32_t bufferFrames;
    int64_t period;
    THREAD_RECORD soundThread;
    int soundThreadExists;
    volatile int soundThreadState;  // 0 running, 1 asked to stop, 2 ended
};

SOUND_OUTPUT_STATE& SoundOutputStateGet();

int SoundSystemInit();
int SoundWin_InitLate();
bool SoundIsReady();
int SoundWin_TotalPlaySamplesGet(uint64_t* position, uint64_t* frequency);
int SoundWin_ThreadStop();
int SoundWin_Terminate();
// The device list's callback of the DirectSound device report: one log line per device;
// returns 1 (go on).
int SoundWin_DeviceLogCallback(const void* guid, const char16_t* description, const char16_t* module, void* context);
int SoundWin_ReverbPresetGet(void* parameters, int index);
int MusicWin_MciNotify();

}  // namespace MxLib
