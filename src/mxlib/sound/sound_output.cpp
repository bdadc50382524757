#include "mxlib/sound/sound_output.h"

#include <cstring>
#include <string>

#include "mxlib/core/handle.h"
#include "mxlib/core/log.h"
#include "mxlib/core/window_state.h"
#include "mxlib/file/code_page.h"
#include "mxlib/sound/sound.h"
#include "mxlib/sound/sound_mixer.h"
#include "platform/services.h"

namespace MxLib {

namespace {

SOUND_OUTPUT_STATE g_soundOutput;

// Whether the mixer writes frames of `f`: the open hands the device's format to it only once
// the device is up.
bool SoundMixerWritesFormat(const SOUND_MIXER_STATE& m, const Platform::AudioFormat& f) {
    return m.channels == uint16_t(f.channels) && m.rate == f.rate && m.blockAlign == uint16_t(f.blockAlign) &&
           m.containerBits == uint16_t(f.containerBits) && m.validBits == f.validBits &&
           m.isFloat == (f.isFloat ? 1 : 0);
}

// The output fills the format before its first pull; the open writes the mixer's under the
// mixer lock. A pull before the mixer has it, from the thread that opens, is silence: the
// mixer would step through the block with the previous device's frames.
void SoundOutputPull(void*, uint8_t* data, uint32_t frames) {
    SOUND_MIXER_STATE& m = SoundMixerStateGet();
    LockScope hold(&m.lock, __FILE__, __LINE__);
    const Platform::AudioFormat& f = g_soundOutput.format;
    if (!SoundMixerWritesFormat(m, f) || SoundMixerRun(data, data + f.containerBits / 8, f.blockAlign, frames) != 0) {
        std::memset(data, 0, size_t(frames) * size_t(f.blockAlign));
    }
}

// The output's name for the log lines, UTF-16.
void OutputNameOf(const Platform::AudioDeviceInfo& info, char16_t (&name)[64]) {
    if (!info.output.empty()) ConvertString(info.output.c_str(), -1, CP_UTF8, name, int(sizeof(name)), CP_UTF16LE);
}

const char16_t* SoundCapsMark(uint32_t flags, uint32_t bit) {
    return (flags & bit) ? u"OK" : u"NO";
}

// After DirectSound opened: the system's device list and what the device can do.
void SoundDeviceReportLog(Platform::AudioOutputService* output) {
    // The system's DSCAPS_ bits.
    constexpr uint32_t kPrimaryMono = 0x1, kPrimaryStereo = 0x2, kPrimary8 = 0x4, kPrimary16 = 0x8;
    constexpr uint32_t kSecondaryMono = 0x100, kSecondaryStereo = 0x200, kSecondary8 = 0x400, kSecondary16 = 0x800;
    LogIndentIn();
    LogPutUtf16(u"DirectSound デバイスを列挙します\n");
    LogIndentIn();
    Platform::AudioDeviceCaps caps;
    const Platform::AudioDeviceReport report = output->DeviceReport(&SoundWin_DeviceLogCallback, nullptr, caps);
    if (report != Platform::AudioDeviceReport::Listed) {
        LogPutUtf16(report == Platform::AudioDeviceReport::ListMissing
                        ? u"DirectSound デバイスの列挙用関数のポインタ取得に失敗しました\n"
                        : u"DSOUND.DLL のロードに失敗しました\n");
        LogIndentOut();
        LogIndentOut();
        return;
    }
    LogIndentOut();
    LogPrintfUtf16(u"最大サンプリングレート:%.2fKHz 最小サンプリングレート:%.2fKHz ",
                   double(caps.maxSecondaryRate) / 1000.0, double(caps.minSecondaryRate) / 1000.0);
    LogPutFormatUtf16(u"総サウンドメモリ領域:%.2fKB 空きサウンドメモリ領域:%.2fKB \n",
                      double(caps.totalHwMemBytes) * (1.0 / 1024.0), double(caps.freeHwMemBytes) * (1.0 / 1024.0));
    LogPutUtf16(u"利用可能サンプリング精度\n");
    LogPrintfWide(u"  Primary    16bit = %s  8bit = %s ", SoundCapsMark(caps.flags, kPrimary16),
                  SoundCapsMark(caps.flags, kPrimary8));
    LogPutFormatUtf16(u"  Secondary  16bit = %s  8bit = %s \n", SoundCapsMark(caps.flags, kSecondary16),
                      SoundCapsMark(caps.flags, kSecondary8));
    LogPutUtf16(u"利用可能チャンネル\n");
    LogPrintfWide(u"  Primary    MONO = %s   STEREO = %s ", SoundCapsMark(caps.flags, kPrimaryMono),
                  SoundCapsMark(caps.flags, kPrimaryStereo));
    LogPutFormatUtf16(u"  Secondary  MONO = %s   STEREO = %s \n", SoundCapsMark(caps.flags, kSecondaryMono),
                      SoundCapsMark(caps.flags, kSecondaryStereo));
    LogIndentOut();
}

// The device refused the default period as not aligned to its buffer: the buffer's frames
// and the period adjusted to them.
void SoundAlignedPeriodLog(uint32_t frames, int64_t period) {
    LogPrintfUtf16(
        u"オーディオクライアントの初期化が AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED "
        u"エラーで失敗しました、遅延時間を調整します");
    LogPrintfUtf16(u"オーディオクライアントのバッファサンプル数 : %d sample", int(frames));
    LogPrintfUtf16(u"調整後の遅延時間   : %.1f μs ( %.3f ms )", double(float(period) / 10.0f),
                   double(float(period) / 10000.0f));
}

// What the device told of itself as its start went on: its name, then once its client was
// had the periods (default, minimum, in use), then once its mix format was read the format.
// `periods` or `format` null: the start failed before it.
void SoundDeviceDetailsLog(const std::string& deviceName, const int64_t* periods, const Platform::AudioFormat* format) {
    if (!deviceName.empty()) {
        char16_t device[256];
        ConvertString(deviceName.c_str(), -1, CP_UTF8, device, int(sizeof(device)), CP_UTF16LE);
        LogPrintfUtf16(u"デバイス名 : %s", device);
    }
    if (!periods) return;
    LogPrintfUtf16(u"デフォルト遅延時間 : %.3f ms", double(float(periods[0]) / 10000.0f));
    LogPrintfUtf16(u"最小遅延時間       : %.3f ms", double(float(periods[1]) / 10000.0f));
    LogPrintfUtf16(u"遅延時間           : %.3f ms", double(float(periods[2]) / 10000.0f));
    if (!format) return;
    LogPrintfUtf16(u"チャンネル数  　   : %d ch", format->channels);
    LogPrintfUtf16(u"量子化ビット深度   : %d bit", format->containerBits);
    LogPrintfUtf16(u"有効ビット深度　   : %d bit", format->validBits);
    LogPrintfUtf16(u"サンプリングレート : %d Hz", int(format->rate));
    LogPrintfUtf16(format->isFloat ? u"データ形式         : 浮動小数点型" : u"データ形式         : 整数型");
}

// An output tried before the one that opened, which failed at a step of its start: its
// opening line, what the device told before that step, and the line of the step.
bool SoundOutputFailureLog(const Platform::AudioOpenFailure& failure) {
    using Step = Platform::AudioOpenStep;
    const char16_t* line = nullptr;
    switch (failure.step) {
        case Step::Enumerator: line = u"IMMDeviceEnumerator の取得に失敗しました\n"; break;
        case Step::Device: line = u"IMMDevice の取得に失敗しました\n"; break;
        case Step::Client: line = u"オーディオクライアントの取得に失敗しました\n"; break;
        case Step::MixFormat: line = u"WASAPI の共有モードのサウンドフォーマットの取得に失敗しました\n"; break;
        case Step::ClientAgain: line = u"オーディオクライアントの再取得に失敗しました\n"; break;
        case Step::Clock: line = u"オーディオクロックの取得に失敗しました\n"; break;
        case Step::Renderer: line = u"オーディオレンダラーの取得に失敗しました\n"; break;
        case Step::Thread: line = u"オーディオ再生用スレッドの作成に失敗しました\n"; break;
        case Step::Initialize: break;
        default: return false;
    }
    char16_t name[64] = u"";
    ConvertString(failure.output.c_str(), -1, CP_UTF8, name, int(sizeof(name)), CP_UTF16LE);
    LogPrintfUtf16(u"%s の初期化を行います", name);
    LogIndentIn();
    // The steps are in the order of the start: the periods come with the client, the format
    // just before Initialize.
    const int64_t periods[3] = {failure.defaultPeriod, failure.minimumPeriod, failure.defaultPeriod};
    const bool clientHad = failure.step >= Step::MixFormat;
    const bool formatRead = failure.step >= Step::Initialize;
    SoundDeviceDetailsLog(failure.name, clientHad ? periods : nullptr, formatRead ? &failure.format : nullptr);
    if (failure.alignedFrames) SoundAlignedPeriodLog(failure.alignedFrames, failure.period);
    LogIndentOut();
    if (line) {
        LogPutUtf16(line);
    } else {
        LogPrintfUtf16(u"オーディオクライアントの初期化に失敗しました　エラーコード：%08x", uint32_t(failure.code));
    }
    return true;
}

// The steps of opening DirectSound, as far as they went; -1 when one that ends the opening
// failed. Each step's result continues the line that announced it.
int SoundDirectSoundStepsLog(const Platform::AudioDeviceInfo& info) {
    using Step = Platform::AudioOpenStep;
    LogPutUtf16(u"DirectSound インターフェースの取得を行います....  ");
    if (info.failedStep == Step::DsInterface) {
        LogPutUtf16(u"DirectSoundインターフェースの取得に失敗しました\n");
        return -1;
    }
    LogPutUtf16(u"成功\n");
    LogPutUtf16(u"引き続きインターフェースの初期化処理...  ");
    if (info.failedStep == Step::DsInitialize) {
        LogPutUtf16(u"初期化に失敗しました\n");
        // "エラーコード %x" in the code page the line is written in.
        LogPrintfCp932("\x83\x47\x83\x89\x81\x5b\x83\x52\x81\x5b\x83\x68 %x", uint32_t(info.failedCode));
        return -1;
    }
    LogPutUtf16(u"成功\n");
    if (info.failedStep == Step::DsCooperative) {
        LogPutUtf16(u"DirectSoundの協調レベルの設定に失敗しました\n");
        return -1;
    }
    if (info.failedStep == Step::DsPrimary) {
        LogPutUtf16(u"DirectSoundのプライマリサウンドバッファの作成に失敗しました\n");
        return -1;
    }
    if (info.toleratedFailures & Platform::kAudioPrimaryFormatRefused)
        LogPutUtf16(u"DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました\n");
    if (info.toleratedFailures & Platform::kAudioSilentNotMade) LogPutUtf16(u"無音バッファの作成に失敗しました");
    if (info.toleratedFailures & Platform::kAudioSilentNotLocked) LogPutUtf16(u"無音バッファのロックに失敗しました");
    return info.failedStep == Step::None ? 0 : -1;
}

// Opens the installed output and hands its format to the mixer. The lines name the output
// that opened; a failure keeps the lines of the first output the standard order tries.
int SoundOutputOpen() {
    SOUND_OUTPUT_STATE& o = g_soundOutput;
    Platform::AudioOutputService* output = Platform::Audio();
    o.selfMixing = 1;
    SOUND_MIXER_STATE& m = SoundMixerStateGet();
    Platform::AudioFormat& format = o.format;
    Platform::AudioDeviceInfo info;
    uint32_t frames = 0;
    char16_t name[64] = u"WASAPI";
    // The pull may come from inside Open: the output fills the format the pull reads before
    // it pulls, and the mixer gets it under the mixer lock, which the pull waits for.
    // The mix buffer is the last step of the start, so its failure follows the device's lines.
    bool opened = false, workFailed = false, failuresLogged = false;
    if (output) {
        LockScope hold(&m.lock, __FILE__, __LINE__);
        opened = output->Open(SoundModuleStateGet().outputFrequency, &SoundOutputPull, nullptr, format, frames, info);
        for (const Platform::AudioOpenFailure& failure : info.failedBefore)
            failuresLogged |= SoundOutputFailureLog(failure);
        if (opened) {
            m.formatTag = format.isFloat ? kWaveFormatFloat : kWaveFormatPcm;
            m.channels = uint16_t(format.channels);
            m.rate = format.rate;
            m.blockAlign = uint16_t(format.blockAlign);
            m.bytesPerSec = format.rate * uint32_t(format.blockAlign);
            m.containerBits = uint16_t(format.containerBits);
            m.cbSize = 0;
            m.validBits = format.validBits;
            m.isFloat = format.isFloat ? 1 : 0;
            OutputNameOf(info, name);
            LogPrintfUtf16(u"%s の初期化を行います", name);
            LogIndentIn();
            // A period adjusted to the device's buffer is logged after the format, as the
            // device refused the default one only then.
            const int64_t periods[3] = {info.defaultPeriod, info.minimumPeriod,
                                        info.alignedFrames ? info.defaultPeriod : info.period};
            SoundDeviceDetailsLog(info.name, periods, &format);
            if (info.alignedFrames) SoundAlignedPeriodLog(info.alignedFrames, info.period);
            workFailed = SoundMixWorkBufferSet(m.isFloat, frames) != 0;
        }
    }
    // Closing waits for the device's thread, which may be waiting for the mixer lock.
    if (workFailed) output->Close();
    if (!opened || workFailed) {
        if (workFailed) {
            LogIndentOut();
            LogPutUtf16(u"自前ミキシング作業用バッファの確保に失敗しました\n");
        } else if (!failuresLogged) {
            LogPrintfUtf16(u"%s の初期化を行います", name);
            LogPutUtf16(u"IMMDevice の取得に失敗しました\n");
        }
        o.selfMixing = 0;
        // The end is now the system mixer's, opened or not: logged under DirectSound's name
        // unless another one opens.
        o.selfMixingOff = 1;
        std::memcpy(o.systemMixingName, u"DirectSound", sizeof(u"DirectSound"));
        return -1;
    }
    o.selfMixingOff = 0;
    o.output = output;
    o.bufferFrames = frames;
    o.period = info.period;
    LogPrintfUtf16(u"動作モード         : 共有モード");
    LogIndentOut();
    if (info.output == "DirectSound") SoundDeviceReportLog(output);
    LogPrintfUtf16(u"%s の初期化は正常に終了しました", name);
    return 0;
}

// Without an output for its own mix the layer leaves the mixing to the system: every sound
// buffer becomes one of the system's.
int SoundSystemMixingOpen() {
    SOUND_OUTPUT_STATE& o = g_soundOutput;
    Platform::AudioOutputService* output = Platform::Audio();
    Platform::AudioDeviceInfo info;
    if (!output) return -1;
    const bool opened = output->OpenSystemMixing(info);
    if (!opened && info.output.empty()) return -1;
    char16_t name[64] = u"DirectSound";
    OutputNameOf(info, name);
    std::memcpy(o.systemMixingName, name, sizeof(name));
    LogPrintfUtf16(u"%s の初期化を行います", name);
    if (info.output == "DirectSound" && SoundDirectSoundStepsLog(info) != 0) return -1;
    if (!opened) return -1;
    o.output = output;
    o.selfMixing = 0;
    o.bufferFrames = 0;
    o.period = 0;
    if (info.output == "DirectSound") SoundDeviceReportLog(output);
    LogPrintfUtf16(u"%s の初期化は正常に終了しました", name);
    return 0;
}

void SoundOutputClose() {
    SOUND_OUTPUT_STATE& o = g_soundOutput;
    if (o.output) o.output->Close();
}

void SoundThreadBody(THREAD_RECORD*, void*) {
    SOUND_OUTPUT_STATE& o = g_soundOutput;
    while (o.soundThreadState != 1 && SoundModuleStateGet().initialised) {
        {
            LockScope hold(&g_HandleManageArray[kHandleTypeSound].lock, __FILE__, __LINE__);
            SoundPeriodicProcess();
            SoundBufferCycleAll();
            SoundPlayListPrune();
        }
        {
            LockScope hold(&g_HandleManageArray[kHandleTypeSoftSound].lock, __FILE__, __LINE__);
            SoftSoundPlayerProcessAll();
        }
        SleepMs(10);
    }
    o.soundThreadState = 2;
}

}  // namespace

int SoundWin_DeviceLogCallback(const void*, const char16_t* description, const char16_t* module, void*) {
    LogPrintfWide(u"Module Name : %15s   Description : %s ", module ? module : u"", description ? description : u"");
    return 1;
}

SOUND_OUTPUT_STATE& SoundOutputStateGet() {
    return g_soundOutput;
}

int SoundSystemInit() {
    if (g_soundOutput.output) return -1;
    if (SoundOutputOpen() == 0 || SoundSystemMixingOpen() == 0) return 0;
    return -1;
}

int SoundWin_InitLate() {
    SOUND_OUTPUT_STATE& o = g_soundOutput;
    o.soundThreadExists = 0;
    if (WindowStateGet().logicalProcessors > 1 && o.output && o.output->PlaysInRealTime()) {
        o.soundThreadState = 0;
        if (OsThreadSpawn(&o.soundThread, &SoundThreadBody, nullptr) == 0) {
            OsThreadTimeCriticalSet(&o.soundThread);
            while (OsThreadWake(&o.soundThread) == 0) SleepMs(0);
            o.soundThreadExists = 1;
        }
    }
    return 0;
}

bool SoundIsReady() {
    return g_soundOutput.output != nullptr;
}

int SoundWin_TotalPlaySamplesGet(uint64_t* position, uint64_t* frequency) {
    SOUND_OUTPUT_STATE& o = g_soundOutput;
    if (!o.output) return -1;
    uint64_t p = 0, f = 0;
    if (!o.output->PlayedClock(p, f)) return -1;
    *position = p;
    *frequency = f;
    return 0;
}

int SoundWin_ThreadStop() {
    SOUND_OUTPUT_STATE& o = g_soundOutput;
    if (!o.soundThreadExists) return 0;
    o.soundThreadState = 1;
    // The thread takes the sound table lock, which the caller may hold: wait by joining
    // only after it has seen the request.
    OsThreadClose(&o.soundThread);
    o.soundThreadExists = 0;
    return 0;
}

int SoundDeviceChangeProcess() {
    SOUND_OUTPUT_STATE& o = g_soundOutput;
    if (!o.output || !o.output->DefaultDeviceChangedTake()) return 0;
    // The mix list and the frames mixed survive; only the device is opened again.
    Platform::AudioOutputService* output = o.output;
    output->Close();
    o.output = nullptr;
    if (SoundOutputOpen() != 0) {
        // No device: keep the output marked ready and stay silent; buffers keep self-mixing.
        o.output = output;
        o.selfMixing = 1;
    }
    return 0;
}

int SoundWin_Terminate() {
    SoundOutputClose();
    // Ending the system's mixer is logged also when it never opened.
    if (g_soundOutput.selfMixingOff)
        LogPrintfUtf16(u"%s の終了処理は正常に終了しました", g_soundOutput.systemMixingName);
    g_soundOutput.output = nullptr;
    g_soundOutput.selfMixing = 0;
    return 0;
}

int SoundWin_ReverbPresetGet(void*, int) {
    return -1;
}

int MusicWin_MciNotify() {
    return 0;
}

}  // namespace MxLib
