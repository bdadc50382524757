/*
 * Starts, runs and ends the sound module. SoundModuleInit registers the sound, soft-sound and
 * music handle tables, creates the shared locks once per process, prepares the mixer's lists and
 * tables and opens output through SoundSystemInit; it then sets the load defaults and creates the
 * beep buffers, and any failure goes through SoundModuleTerminate and returns -1.
 * SoundPlayListEnter adds sound records to a play list and streams sit in a stream list, each list
 * under its own lock. SoundPlayListPrune drops finished records and SoundPeriodicProcess refills
 * active streams, both taking the sound table lock before the list lock. The window layer reaches
 * this work through the hooks that SoundHooksInstall sets.
 */
#include <cstring>

#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/core/window_hooks.h"
#include "mxlib/core/window_state.h"
#include "mxlib/sound/soft_sound.h"
#include "mxlib/sound/sound.h"
#include "mxlib/sound/sound_mixer.h"
#include "mxlib/sound/sound_output.h"

namespace MxLib {

namespace {

// Its initialised flag gates the pump hooks and SoundDeleteAll, and makes a second SoundModuleInit
// return -1.
SOUND_MODULE_STATE g_soundModule;

// The module's locks exist from the first start to the end of the process, so that the
// sound thread and the mixer never meet a deleted lock.
int g_soundLocksMade = 0;

// Filter that SoundDeleteAll hands to HandleDeleteAll: it returns the keep flag that
// SoundHandleAdd stored.
int SoundKeepFlagGet(HANDLE_HEADER* header) {
    return reinterpret_cast<SOUND_REC*>(header)->keep;
}

// Returns 0 only for a stream that uses another handle's buffer (unionHandle set) and 1 for every
// other record, so the filtered pass in SoundModuleTerminate can be told these apart from the
// owners whose unionUsers count they hold.
int SoundUsesUnion(HANDLE_HEADER* header) {
    const SOUND_REC* record = reinterpret_cast<SOUND_REC*>(header);
    return record->isStream && record->stream.unionHandle != -1 ? 0 : 1;
}

// Music records hold nothing to release, so terminating one always returns 0.
int MusicRecTerminate(HANDLE_HEADER*) {
    return 0;
}

// The header comes first so that the table's header pointer can be cast to the record, as
// MusicRecInit does.
struct MUSIC_REC {
    HANDLE_HEADER header;
    int playing;
    int volume;
    void* data;
    int size;
};

// Only the volume is set, to 255; every other field is left as the handle table gives it.
void MusicRecInit(HANDLE_HEADER* header) {
    reinterpret_cast<MUSIC_REC*>(header)->volume = 255;
}

// A normal handle has finished when every buffer in use was found not playing.
bool SoundHasFinished(HANDLE_ID handle, SOUND_REC* record) {
    // Streams ask SoundStreamIsPlaying and never look at the buffers.
    if (record->isStream) return SoundStreamIsPlaying(handle) == 0;
    for (int i = 0; i < record->bufferCount; ++i) {
        // A paused buffer keeps the handle alive only while its wasPlaying flag is set; otherwise
        // it is passed over without asking the system.
        if (record->paused[i]) {
            if (record->wasPlaying[i]) return false;
            continue;
        }
        SOUND_BUFFER_REC* buffer = &record->buffers[i];
        // An invalid buffer within bufferCount keeps the handle counted as not finished.
        if (!buffer->valid) return false;
        // Outside self-mixing only the system knows whether its buffer plays.
        if (SoundBufferIsPlaying(buffer) != 0) return false;
    }
    return true;
}

// With a sound thread, SoundThreadBody does the refill, cycling and pruning, so here only the
// deletion of finished sounds runs.
void SoundPumpWork() {
    const SOUND_OUTPUT_STATE& o = SoundOutputStateGet();
    if (!g_soundModule.initialised) return;
    if (!o.soundThreadExists) {
        SoundPeriodicProcess();
        SoftSoundPlayerProcessAll();
        SoundBufferCycleAll();
        SoundPlayListPrune();
    }
    SoundDeleteFinished();
}

void MusicPumpWork() {
    if (g_soundModule.initialised) MusicProcessAll();
}

void SoundDeviceChangeWork() {
    if (g_soundModule.initialised) SoundDeviceChangeProcess();
}

void SoundsPauseHook() {
    SoundPauseAll(1);
}
void SoundsResumeHook() {
    SoundPauseAll(0);
}
void SoftSoundPlayersPauseHook() {
    SoftSoundPlayerPauseAll(1);
}
void SoftSoundPlayersResumeHook() {
    SoftSoundPlayerPauseAll(0);
}

}  // namespace

SOUND_MODULE_STATE& SoundModuleStateGet() {
    return g_soundModule;
}

void SoundHooksInstall() {
    // An entry already set (a recording hook of a test) is left in place.
    WINDOW_PART_HOOKS& hooks = WindowPartHooksGet();
    if (!hooks.SoundsPause) hooks.SoundsPause = &SoundsPauseHook;
    if (!hooks.SoundsResume) hooks.SoundsResume = &SoundsResumeHook;
    if (!hooks.SoftSoundPlayersPause) hooks.SoftSoundPlayersPause = &SoftSoundPlayersPauseHook;
    if (!hooks.SoftSoundPlayersResume) hooks.SoftSoundPlayersResume = &SoftSoundPlayersResumeHook;
    if (!hooks.SoundPumpWork) hooks.SoundPumpWork = &SoundPumpWork;
    if (!hooks.MusicPumpWork) hooks.MusicPumpWork = &MusicPumpWork;
    if (!hooks.SoundDeviceChangeWork) hooks.SoundDeviceChangeWork = &SoundDeviceChangeWork;
    if (!hooks.MciNotify) hooks.MciNotify = &MusicWin_MciNotify;
}

// Returns null when no output is ready, the handle is negative or its type bits are not the sound
// type.
SOUND_REC* SoundRecGet(HANDLE_ID handle, int asyncFlag) {
    if (!SoundIsReady() || handle < 0) return nullptr;
    if ((uint32_t(handle) & kHandleTypeBitsMask) >> kHandleTypeShift != uint32_t(kHandleTypeSound)) return nullptr;
    HANDLE_HEADER* header = HandleLookup(handle);
    if (!header) return nullptr;
    // With loads pending and asyncFlag 0 it waits for them, then looks the handle up again,
    // returning null if the wait fails or the handle is gone. Pruning and refilling pass 1, so
    // they never wait while holding the table and list locks.
    if (header->pendingLoads > 0 && !asyncFlag) {
        if (HandleWaitAsyncLoad(handle) != 0) return nullptr;
        header = HandleLookup(handle);
        if (!header) return nullptr;
    }
    return reinterpret_cast<SOUND_REC*>(header);
}

// A value of -1 marks no union owner, no buffer user, no window and no loop end.
void SoundRecInit(HANDLE_HEADER* header) {
    SOUND_REC* record = reinterpret_cast<SOUND_REC*>(header);
    for (int32_t& v : record->channelVolumes) v = 0;
    record->pan = 0;
    record->stream.unionHandle = -1;
    record->stream.bufferUser = -1;
    record->stream.writePosition = -800;
    record->stream.windowStart = -1;
    for (SOUND_STREAM_ENTRY& entry : record->stream.entries) entry.loopEnd = -1;
}

int SoundModuleInit() {
    SOUND_MODULE_STATE& s = g_soundModule;
    if (s.initialised) return -1;
    // A frequency of zero means none was chosen before the start, and 44100 is used.
    if (s.outputFrequency == 0) s.outputFrequency = 44100;
    SOUND_MIXER_STATE& m = SoundMixerStateGet();
    // The tables and lists are shared with the sound thread: without their locks (or the
    // memory of a table) the module does not start, and the layer runs without sound.
    const bool tables = HandleManageInit(kHandleTypeSound, sizeof(SOUND_REC), kSoundHandleMax, &SoundRecInit,
                                         &SoundRecTerminate, &SoundHandleDump, "Sound") == 0 &&
                        HandleManageInit(kHandleTypeSoftSound, sizeof(SOFTSOUND_REC), kSoftSoundHandleMax, nullptr,
                                         &SoftSoundRecTerminate, nullptr, "SoftSound") == 0 &&
                        HandleManageInit(kHandleTypeMusic, sizeof(MUSIC_REC), 256, &MusicRecInit, &MusicRecTerminate,
                                         nullptr, "Music") == 0;
    // Locks that already have a section are kept. The flag is set only when all three exist, so a
    // start whose locks failed tries them again next time.
    if (!g_soundLocksMade && tables) {
        for (TRACED_LOCK* lock : {&s.playListLock, &s.streamListLock, &m.lock})
            if (!lock->section) LockInit(lock);
        g_soundLocksMade = s.playListLock.section && s.streamListLock.section && m.lock.section ? 1 : 0;
    }
    if (!tables || !g_soundLocksMade) {
        // Terminate copes with a partial start: it checks each buffer's valid flag and the mixer
        // lock's section.
        SoundModuleTerminate();
        return -1;
    }
    HandleListInit(&s.playList.head, &s.playList.tail);
    HandleListInit(&s.streamList.head, &s.streamList.tail);
    PtrListInit(&m.mixList.head, &m.mixList.tail);
    SoundTablesBuild();
    m.framesMixed = 0;
    m.limiterActive = 0;
    m.limitGain = 0;
    m.releaseStep = 0;
    // SoundSystemInit tries the module's own mixing output first and falls back to the system's
    // mixing.
    if (SoundSystemInit() != 0) {
        SoundModuleTerminate();
        return -1;
    }
    s.load = SOUND_LOAD_PARAMS{};
    s.load.createKind = 0;
    s.load.pitchRate = 1.0f;
    s.load.timeStretchRate = 1.0f;
    s.load.vorbisWidth = 2;
    s.load.loopStart = s.load.loopEnd = 0;
    // The flag must be set before SoundDeleteAll, which returns -1 without deleting anything while
    // it is clear.
    s.initialised = 1;
    SoundDeleteAll();
    HandleDeleteAll(kHandleTypeSoftSound, nullptr);
    SoundWin_InitLate();
    // Half a second of frames at the mixer's rate, for example 48000 Hz gives 24000.
    if (SoundOutputStateGet().selfMixing) m.releaseLength = int32_t(m.rate / 2);
    // Half a second of 16-bit mono at 44100 Hz each.
    const SOUND_WAVE_FORMAT beepFormat{kWaveFormatPcm, 1, 44100, 88200, 2, 16, 0};
    for (SOUND_BUFFER_REC& beep : s.beepBuffers) {
        // A beep buffer that is already valid counts as a failure here, as does one that cannot be
        // created.
        if (beep.valid || SoundBufferCreate(&beep, 44100, &beepFormat, nullptr, 0, 0, 0) != 0) {
            LogPutUtf16(u"BEEP音用のサウンドバッファの作成に失敗しました\n");
            SoundModuleTerminate();
            return -1;
        }
    }
    return 0;
}

int SoundModuleTerminate() {
    SOUND_MODULE_STATE& s = g_soundModule;
    LogPutUtf16(u"サウンド関連の終了処理... ");
    // The thread is stopped first so that it no longer walks the lists while their handles are
    // deleted.
    SoundWin_ThreadStop();
    for (SOUND_BUFFER_REC& beep : s.beepBuffers)
        if (beep.valid) SoundBufferRelease(&beep);
    if (s.initialised) {
        SoundDeleteAll();
        HandleDeleteAll(kHandleTypeSoftSound, nullptr);
    }
    HandleDeleteAll(kHandleTypeMusic, nullptr);
    // Kept handles go too: users of a shared stream buffer first, then the rest.
    HandleDeleteAll(kHandleTypeSound, &SoundUsesUnion);
    HandleDeleteAll(kHandleTypeSound, nullptr);
    HandleManageTerm(kHandleTypeSound);
    HandleManageTerm(kHandleTypeSoftSound);
    HandleManageTerm(kHandleTypeMusic);
    SoundWin_Terminate();
    SOUND_MIXER_STATE& m = SoundMixerStateGet();
    // The section can be missing after a start that failed before its locks were made. The work
    // buffer is freed under the mixer lock, which the output's pull also holds while it mixes.
    if (m.lock.section) {
        LockScope hold(&m.lock, __FILE__, __LINE__);
        if (m.work) MemFree(m.work);
        m.work = nullptr;
        m.capacity = 0;
    }
    s.initialised = 0;
    LogPutUtf16(u"完了\n");
    return 0;
}

HANDLE_ID SoundHandleAdd(int is3D, int keep, int* asyncItem) {
    // A non-null asyncItem makes the handle an asynchronous one. Returns -1 if the add fails or
    // the new handle cannot be looked up.
    const HANDLE_ID handle = HandleAdd(kHandleTypeSound, asyncItem ? 1 : 0, -1);
    if (handle == -1) return -1;
    SOUND_REC* record = reinterpret_cast<SOUND_REC*>(HandleLookup(handle));
    if (!record) return -1;
    record->keep = keep;
    return handle;
}

int SoundDeleteAll() {
    if (!g_soundModule.initialised) return -1;
    HandleDeleteAll(kHandleTypeSound, &SoundKeepFlagGet);
    return 0;
}

// Playback stops and the record leaves the play list before any buffer is released. Returns 1
// while other handles still use this stream's buffer: deletePending is then set, and the last
// user's termination deletes the owner.
int SoundRecTerminate(HANDLE_HEADER* header) {
    SOUND_REC* record = reinterpret_cast<SOUND_REC*>(header);
    SOUND_MODULE_STATE& s = g_soundModule;
    const HANDLE_ID handle = header->handle;
    if (record->isStream) {
        SoundStreamStop(handle, 0);
    } else if (record->buffers[0].valid) {
        SoundStop(handle, 0);
    }
    {
        LockScope hold(&s.playListLock, __FILE__, __LINE__);
        if (record->inPlayList) {
            HandleListRemove(&record->playNode);
            record->inPlayList = 0;
        }
    }
    if (!record->isStream) {
        for (SOUND_BUFFER_REC& buffer : record->buffers)
            if (buffer.valid) SoundBufferRelease(&buffer);
        // dataUseCount is shared by the records that share the data, and the last one to leave
        // frees both the data and the count.
        if (record->dataUseCount && --*record->dataUseCount == 0) {
            MemFree(record->data);
            MemFree(record->dataUseCount);
        }
        record->data = nullptr;
        record->dataUseCount = nullptr;
        return 0;
    }
    SOUND_STREAM_STATE& st = record->stream;
    if (st.unionHandle != -1) {
        // The owner loses one user and no longer names this handle as its buffer user. If it was
        // waiting to be deleted and this was its last user, it is deleted now.
        HANDLE_HEADER* owner = HandleLookup(st.unionHandle);
        if (owner) {
            SOUND_REC* ownerRecord = reinterpret_cast<SOUND_REC*>(owner);
            --ownerRecord->stream.unionUsers;
            if (ownerRecord->stream.bufferUser == handle) ownerRecord->stream.bufferUser = -1;
            if (ownerRecord->stream.deletePending && ownerRecord->stream.unionUsers <= 0) {
                HandleDelete(st.unionHandle, 0, 0);
            }
        }
        st.unionHandle = -1;
    }
    if (st.unionUsers != 0) {
        st.deletePending = 1;
        return 1;
    }
    // A non-null next pointer means the record is in the stream list; it is nulled so that a
    // second removal cannot happen.
    if (st.listNode.next) {
        LockScope hold(&s.streamListLock, __FILE__, __LINE__);
        HandleListRemove(&st.listNode);
        st.listNode.next = st.listNode.prev = nullptr;
    }
    for (int i = 0; i < st.entryCount; ++i) {
        SOUND_STREAM_ENTRY& entry = st.entries[i];
        // The file's stream is copied out before the entry is released and closed after it, so the
        // close never reads the released entry.
        if (entry.kind == 3 && st.ownsFile[i] == 1 && entry.converter.stream.ops.close) {
            const DATA_STREAM file = entry.converter.stream;
            SoundStreamEntryRelease(&entry);
            file.ops.close(file.handle);
        } else {
            SoundStreamEntryRelease(&entry);
        }
    }
    st.entryCount = 0;
    if (record->buffers[0].valid) SoundBufferRelease(&record->buffers[0]);
    return 0;
}

int SoundHandleDump(HANDLE_HEADER* header) {
    SOUND_REC* record = reinterpret_cast<SOUND_REC*>(header);
    const SOUND_WAVE_FORMAT& f = record->format;
    if (record->isStream) {
        LogPrintfWide(u"Handle:0x%08x Type:Stream SamplePerSec:%d BitsPerSample:%d Channels:%d",
                      unsigned(header->handle), int(f.samplesPerSec), int(f.bitsPerSample), int(f.channels));
    } else {
        // The sample count is dataSize / blockAlign, for example 88200 bytes at blockAlign 4 gives
        // 22050; a zero blockAlign prints 0.
        LogPrintfWide(u"Handle:0x%08x Type:Normal SamplePerSec:%d BitsPerSample:%d Channels:%d Samples:%d",
                      unsigned(header->handle), int(f.samplesPerSec), int(f.bitsPerSample), int(f.channels),
                      f.blockAlign ? int(record->dataSize / f.blockAlign) : 0);
    }
    return 0;
}

void SoundPlayListEnter(SOUND_REC* record) {
    SOUND_MODULE_STATE& s = g_soundModule;
    LockScope hold(&s.playListLock, __FILE__, __LINE__);
    // Entering a record twice is a no-op, because the flag is checked under the list lock.
    if (record->inPlayList) return;
    HandleListInsert(&record->playNode, &s.playList.head, record->header.handle, record);
    record->inPlayList = 1;
}

int SoundPlayListPrune() {
    if (!SoundIsReady()) return -1;
    SOUND_MODULE_STATE& s = g_soundModule;
    LockScope table(&g_HandleManageArray[kHandleTypeSound].lock, __FILE__, __LINE__);
    LockScope hold(&s.playListLock, __FILE__, __LINE__);
    // The next node is saved before the current one can be unlinked. The lock order (table, then
    // list) matches SoundPeriodicProcess.
    for (HANDLE_LIST_NODE* node = s.playList.head.next; node != &s.playList.tail;) {
        HANDLE_LIST_NODE* next = node->next;
        SOUND_REC* record = SoundRecGet(node->handle, 1);
        if (record && SoundHasFinished(node->handle, record)) {
            record->inPlayList = 0;
            HandleListRemove(node);
        }
        node = next;
    }
    return 0;
}

int SoundPeriodicProcess() {
    if (!SoundIsReady()) return -1;
    SOUND_MODULE_STATE& s = g_soundModule;
    LockScope table(&g_HandleManageArray[kHandleTypeSound].lock, __FILE__, __LINE__);
    LockScope hold(&s.streamListLock, __FILE__, __LINE__);
    for (HANDLE_LIST_NODE* node = s.streamList.head.next; node != &s.streamList.tail;) {
        HANDLE_LIST_NODE* next = node->next;
        SOUND_REC* record = SoundRecGet(node->handle, 1);
        // Only active streams are refilled; records whose lookup fails are skipped.
        if (record && record->stream.active) SoundStreamRefill(node->handle, 0);
        node = next;
    }
    return 0;
}

// This function and the four that follow only report readiness: 0 when an output exists, -1
// otherwise.
int SoundBufferCycleAll() {
    return SoundIsReady() ? 0 : -1;
}

int SoundDeleteFinished() {
    return SoundIsReady() ? 0 : -1;
}

int SoftSoundPlayerProcessAll() {
    return SoundIsReady() ? 0 : -1;
}

int SoftSoundPlayerPauseAll(int) {
    return SoundIsReady() ? 0 : -1;
}

int MusicProcessAll() {
    return SoundIsReady() ? 0 : -1;
}

}  // namespace MxLib
