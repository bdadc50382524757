/*
 * Implements the per-handle playback calls of the sound module: play, stop, pause of every handle
 * on the play list, volume, pan, frequency, position, time and loop points. A normal handle holds
 * up to bufferCount buffers of the same sound and rotates through them, so one sound can overlap
 * itself. Play, stop, position and time calls on a stream handle are passed to the stream
 * functions. Volume, pan and frequency are stored on the SOUND_REC as well as pushed to each valid
 * buffer, so a buffer chosen later by SoundBufferRotate gets them. Setting a loop point on a
 * normal handle first converts it to a stream.
 */
#include <cmath>

#include "mxlib/core/handle.h"
#include "mxlib/core/library.h"
#include "mxlib/core/log.h"
#include "mxlib/core/math.h"
#include "mxlib/core/system_services.h"
#include "mxlib/core/thread.h"
#include "mxlib/core/window_state.h"
#include "mxlib/sound/sound.h"
#include "mxlib/sound/sound_output.h"

namespace MxLib {

namespace {

// Sound records share the lock of the handle table for the sound type; SoundPauseAll and
// LoopPointSetWork hold it while they change records.
TRACED_LOCK* SoundTableLock() {
    return &g_HandleManageArray[kHandleTypeSound].lock;
}

// Keeps pan within -10000..10000: 12000 becomes 10000 and -20000 becomes -10000.
int32_t SoundPanClamp(int32_t pan) {
    return pan < -10000 ? -10000 : pan > 10000 ? 10000 : pan;
}

// The buffer a stream handle plays through, or the current buffer of a normal one.
SOUND_BUFFER_REC* SoundPlayBufferOf(HANDLE_ID handle, SOUND_REC* record) {
    // A stream asks for its ring without takeover. When another handle sharing a union ring is
    // using it, the result is null and the getters below report -1. Otherwise this handle is
    // marked as the ring's user.
    if (record->isStream) {
        SOUND_BUFFER_REC* buffer = nullptr;
        if (SoundStreamActiveBufferGet(handle, record, &buffer, 0) != 0) return nullptr;
        return buffer;
    }
    // A normal handle reads from the buffer that SoundBufferRotate last chose. An invalid slot
    // gives null, which callers turn into -1.
    SOUND_BUFFER_REC* buffer = &record->buffers[record->currentBuffer];
    return buffer->valid ? buffer : nullptr;
}

// Runs `apply` on every buffer in use; false when one refuses.
template <typename F>
bool SoundEachBuffer(SOUND_REC* record, F apply) {
    bool ok = true;
    for (int i = 0; i < record->bufferCount; ++i) {
        // Every valid buffer is still visited after a failure; ok only records that one of them
        // failed.
        if (record->buffers[i].valid && apply(&record->buffers[i]) != 0) ok = false;
    }
    return ok;
}

// Returns as soon as MessagePump reports nonzero or SoundIsPlaying gives anything but 1, including
// -1 for a handle deleted meanwhile; polls every millisecond.
void SoundPlayWaitUntilStopped(HANDLE_ID handle) {
    for (;;) {
        if (MessagePump() != 0) break;
        if (SoundIsPlaying(handle) != 1) break;
        SleepMs(1);
    }
}

// SoundPlay calls WindowInactiveWait only when neither flag is set, so a play started from inside
// the pump or during activation handling does not wait.
bool SoundEntryMayWait() {
    const WINDOW_STATE& w = WindowStateGet();
    return !w.inPump && !w.inActivationProcessing;
}

}  // namespace

namespace {

// a x b / c with the full 128-bit product, truncated toward zero.
int64_t SoundMulDiv128(int64_t a, int64_t b, int64_t c) {
    // A zero divisor yields 0 instead of trapping, so SoundSamplesToMs with rate 0 returns 0.
    if (c == 0) return 0;
    // The sign is worked out once and the arithmetic is done on magnitudes.
    const bool negative = ((a < 0) != (b < 0)) != (c < 0);
    // The magnitude is formed in unsigned arithmetic, so INT64_MIN gives 2^63 without signed
    // overflow.
    auto magnitude = [](int64_t v) { return v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v); };
    uint64_t high = 0, low = 0;
    Mul64To128(magnitude(a), magnitude(b), high, low);
    const uint64_t divisor = magnitude(c);
    // A quotient that does not fit 64 bits cannot come from real lengths; it is saturated.
    if (high >= divisor) return negative ? INT64_MIN : INT64_MAX;
    // high < divisor guarantees that the 128-by-64 quotient fits in 64 bits. Example: a=1500,
    // b=44100, c=1000 gives the product 66150000 and q=66150.
    const uint64_t q = Div128By64(high, low, divisor);
    // Even when high is small, q can exceed INT64_MAX; it then saturates the same way.
    if (q > uint64_t(INT64_MAX)) return negative ? INT64_MIN : INT64_MAX;
    return negative ? -int64_t(q) : int64_t(q);
}

}  // namespace

// Example: rate 44100 and 1500 ms give 1500*44100/1000 = 66150 samples, truncated toward zero.
int64_t SoundMsToSamples(int64_t rate, int64_t ms) {
    return SoundMulDiv128(ms, rate, 1000);
}

// Example: rate 44100 and 66150 samples give 1500 ms.
int64_t SoundSamplesToMs(int64_t rate, int64_t samples) {
    return SoundMulDiv128(samples, 1000, rate);
}

// Moves currentBuffer to the next slot and readies that slot to play. Returns 1 when that buffer
// is still playing and topPositionFlag is 0, so the caller leaves it running. Returns -1 when the
// slot is invalid or its state can't be read, and 0 when the buffer is ready.
int SoundBufferRotate(SOUND_REC* record, int topPositionFlag) {
    uint32_t position = 0;
    // The position of the buffer being left is read first, so the next buffer can continue from
    // the same byte offset unless topPositionFlag is 1. A failed read leaves the position at 0.
    SoundBufferPositionGet(&record->buffers[record->currentBuffer], &position, nullptr);
    // Wraps at bufferCount: with 3 buffers, currentBuffer goes 0, 1, 2, 0. The index advances even
    // when the new slot is then refused.
    record->currentBuffer = record->currentBuffer + 1 >= record->bufferCount ? 0 : record->currentBuffer + 1;
    SOUND_BUFFER_REC* buffer = &record->buffers[record->currentBuffer];
    if (!buffer->valid) return -1;
    const int playing = SoundBufferIsPlaying(buffer);
    if (playing < 0) return -1;
    if (playing) {
        if (topPositionFlag == 0) return 1;
        SoundBufferStop(buffer, 0);
    }
    // The end is length times blockAlign: length 1000 with blockAlign 4 gives 4000, and a carried
    // position of 4000 restarts at 0.
    const uint32_t end = uint32_t(buffer->length) * buffer->format.blockAlign;
    SoundBufferPositionSet(buffer, topPositionFlag == 1 || position >= end ? 0 : position);
    // Settings kept on the record are applied again, so the rotated buffer plays with the handle's
    // current channel volumes, pan and frequency.
    for (int i = 0; i < 8; ++i) buffer->channelVolumes[i] = record->channelVolumes[i];
    SoundBufferVolumeRefresh(buffer);
    buffer->pan = SoundPanClamp(record->pan);
    SoundBufferVolumeRefresh(buffer);
    // A frequency equal to the data's own rate is sent as 0, the same value that SoundFrequencySet
    // stores for -1.
    SoundBufferFrequencySet(buffer, record->frequency == int32_t(buffer->format.samplesPerSec) ? 0 : record->frequency);
    return 0;
}

// A normal handle rotates to its next buffer and starts it, looping only for kSoundPlayLoop. A
// rotation result of 1 counts as success without starting anything.
int SoundPlay(HANDLE_ID handle, int playType, int topPositionFlag) {
    if (!SoundIsReady()) return -1;
    // Only a negative WindowInactiveWait result aborts the play.
    if (SoundEntryMayWait() && WindowInactiveWait() < 0) return -1;
    SOUND_REC* record = SoundRecGet(handle);
    if (!record) return -1;
    if (record->isStream) return SoundStreamPlay(handle, playType, topPositionFlag);
    const int rotated = SoundBufferRotate(record, topPositionFlag);
    if (rotated == 1) return 0;
    if (rotated != 0) return -1;
    if (SoundBufferPlay(&record->buffers[record->currentBuffer], playType == kSoundPlayLoop ? 1 : 0) != 0) return -1;
    // Entering the play list is what makes the handle visible to SoundPauseAll.
    SoundPlayListEnter(record);
    // kSoundPlayNormal blocks until playback ends; other play types return at once.
    if (playType == kSoundPlayNormal) SoundPlayWaitUntilStopped(handle);
    return 0;
}

// With a nonzero finishPass, a playing sound ends its current pass instead of being cut off. With
// finishPass 0, every valid buffer is stopped and its pause marks are cleared.
int SoundStop(HANDLE_ID handle, int finishPass) {
    SOUND_REC* record = SoundRecGet(handle);
    if (!record) return -1;
    if (record->isStream) return SoundStreamStop(handle, finishPass);
    for (int i = 0; i < record->bufferCount; ++i) {
        SOUND_BUFFER_REC* buffer = &record->buffers[i];
        if (!buffer->valid) continue;
        if (finishPass) {
            // With self-mixing output, only the loop flag is cleared, and only on buffers marked
            // playing.
            if (SoundOutputStateGet().selfMixing) {
                if (buffer->playing) buffer->loop = 0;
            } else if (SoundBufferIsPlaying(buffer) > 0) {
                // A system buffer's loop is fixed when it starts: restart it once from where it stands.
                SoundBufferStop(buffer, 0);
                SoundBufferPlay(buffer, 0);
            }
            continue;
        }
        // Clearing the pause marks keeps a later resume in SoundPauseAll from restarting a buffer
        // stopped here.
        record->paused[i] = 0;
        record->wasPlaying[i] = 0;
        const int playing = SoundBufferIsPlaying(buffer);
        // A failed state read returns -1 at once, leaving the later buffers untouched.
        if (playing < 0) return -1;
        if (playing) SoundBufferStop(buffer, 0);
    }
    return 0;
}

int SoundIsPlaying(HANDLE_ID handle) {
    SOUND_REC* record = SoundRecGet(handle);
    if (!record) return -1;
    if (record->isStream) return SoundStreamIsPlaying(handle);
    for (int i = 0; i < record->bufferCount; ++i) {
        // A buffer paused by SoundPauseAll is stopped on the device, so the state saved at the
        // pause is reported instead.
        if (record->paused[i]) {
            if (record->wasPlaying[i]) return 1;
        } else if (record->buffers[i].valid && SoundBufferIsPlaying(&record->buffers[i]) != 0) {
            return 1;
        }
    }
    return 0;
}

// A nonzero pause stops every playing buffer of each handle on the play list and remembers that it
// was playing. A pause of 0 restarts only the buffers it stopped, with their stored loop flag. The
// table lock and then the play list lock are held for the whole walk.
int SoundPauseAll(int pause) {
    SOUND_MODULE_STATE& s = SoundModuleStateGet();
    if (!s.initialised || !SoundIsReady()) return -1;
    LockScope table(SoundTableLock(), __FILE__, __LINE__);
    LockScope list(&s.playListLock, __FILE__, __LINE__);
    for (HANDLE_LIST_NODE* node = s.playList.head.next; node != &s.playList.tail; node = node->next) {
        SOUND_REC* record = SoundRecGet(node->handle, 1);
        // A listed handle that can no longer be found is skipped.
        if (!record) continue;
        for (int i = 0; i < kSoundBufferMax; ++i) {
            SOUND_BUFFER_REC* buffer = &record->buffers[i];
            if (!buffer->valid) continue;
            if (pause) {
                // A second pause leaves the first wasPlaying in place instead of overwriting it
                // with 0.
                if (record->paused[i]) continue;
                const int playing = SoundBufferIsPlaying(buffer);
                // A buffer whose state can't be read is left unpaused.
                if (playing < 0) continue;
                record->paused[i] = 1;
                record->wasPlaying[i] = playing;
                if (playing) SoundBufferStop(buffer, 0);
            } else if (record->paused[i]) {
                if (record->wasPlaying[i]) SoundBufferPlay(buffer, buffer->loop);
                record->paused[i] = 0;
            }
        }
    }
    return 0;
}

// Maps 0..255 to hundredths of a decibel with a factor of 10 (curve set) or 50. Example: 128
// without curve gives log10(0.502) = -0.2993, times 5000 = -1496; with curve it gives -299. A
// volume of 0 or below gives -10000, and values above 255 come out positive.
int32_t SoundVolumeFromScale(int volume, int curve) {
    if (volume < 0) volume = 0;
    if (volume == 0) return -10000;
    const double db = std::log10(double(volume) / 255.0) * (curve ? 10.0 : 50.0) * 100.0;
    const int32_t value = int32_t(db);
    return value < -10000 ? -10000 : value;
}

namespace {

// Writes the value to every channel of each valid buffer and to all stored channel volumes, so a
// later rotation or stream start picks it up.
int SoundVolumeApply(HANDLE_ID handle, int32_t value) {
    SOUND_REC* record = SoundRecGet(handle);
    if (!record) return -1;
    SoundEachBuffer(record, [value](SOUND_BUFFER_REC* b) { return SoundBufferVolumeSetAll(b, value); });
    for (int32_t& v : record->channelVolumes) v = value;
    return 0;
}

}  // namespace

int SoundVolumeSet(int volume, HANDLE_ID handle) {
    return SoundVolumeApply(handle, SoundVolumeFromScale(volume, SoundModuleStateGet().volumeCurve));
}

int SoundVolumeLevelSet(int level, HANDLE_ID handle) {
    // The level counts up from silence: 10000 gives 0 and 0 gives -10000. Lower levels clamp to
    // -10000, and the 64-bit difference stops huge levels from wrapping before the clamp to
    // INT32_MAX.
    const int64_t value = int64_t(level) - 10000;
    return SoundVolumeApply(handle, value < -10000 ? -10000 : int32_t(value > INT32_MAX ? INT32_MAX : value));
}

int SoundVolumeCurveSet(int flag) {
    SoundModuleStateGet().volumeCurve = flag;
    return 0;
}

int SoundChannelVolumeGet(int channel, HANDLE_ID handle) {
    SOUND_REC* record = SoundRecGet(handle);
    if (!record) return -1;
    SOUND_BUFFER_REC* buffer = SoundPlayBufferOf(handle, record);
    int32_t volume = 0;
    if (!buffer || SoundBufferChannelVolumeGet(buffer, channel, &volume) != 0) return -1;
    // Undoes the offset of SoundVolumeLevelSet: a buffer value of -2500 reads back as 7500.
    return volume + 10000;
}

int SoundPanSet(int pan, HANDLE_ID handle) {
    SOUND_REC* record = SoundRecGet(handle);
    if (!record) return -1;
    // Out-of-range pan is clamped before it is stored on the buffers and the record.
    pan = SoundPanClamp(pan);
    SoundEachBuffer(record, [pan](SOUND_BUFFER_REC* b) { return SoundBufferPanSet(b, pan); });
    record->pan = pan;
    return 0;
}

int SoundPanGet(HANDLE_ID handle) {
    SOUND_REC* record = SoundRecGet(handle);
    if (!record) return -1;
    SOUND_BUFFER_REC* buffer = SoundPlayBufferOf(handle, record);
    int32_t pan = 0;
    if (!buffer || SoundBufferPanGet(buffer, &pan) != 0) return -1;
    return pan;
}

int SoundFrequencySet(int frequency, HANDLE_ID handle) {
    SOUND_REC* record = SoundRecGet(handle);
    if (!record) return -1;
    // -1 is stored and applied as 0.
    if (frequency == -1) frequency = 0;
    SoundEachBuffer(record, [frequency](SOUND_BUFFER_REC* b) { return SoundBufferFrequencySet(b, frequency); });
    record->frequency = frequency;
    return 0;
}

int SoundFrequencyGet(HANDLE_ID handle) {
    SOUND_REC* record = SoundRecGet(handle);
    if (!record) return -1;
    SOUND_BUFFER_REC* buffer = SoundPlayBufferOf(handle, record);
    int32_t hz = 0;
    if (!buffer || SoundBufferFrequencyGet(buffer, &hz) != 0) return -1;
    return hz;
}

int64_t SoundCurrentPositionGet(HANDLE_ID handle) {
    SOUND_REC* record = SoundRecGet(handle);
    if (!record) return -1;
    if (record->isStream) return SoundStreamPositionGet(handle);
    uint32_t play = 0;
    // For a normal handle this is a byte offset in the current buffer; SoundCurrentTimeGet divides
    // it by blockAlign.
    if (SoundBufferPositionGet(&record->buffers[record->currentBuffer], &play, nullptr) != 0) return -1;
    return play;
}

int SoundCurrentPositionSet(int64_t position, HANDLE_ID handle) {
    SOUND_REC* record = SoundRecGet(handle);
    if (!record) return -1;
    if (record->isStream) return SoundStreamPositionSet(position, handle);
    return SoundBufferPositionSet(&record->buffers[record->currentBuffer], uint32_t(position));
}

int64_t SoundCurrentTimeGet(HANDLE_ID handle) {
    SOUND_REC* record = SoundRecGet(handle);
    if (!record) return -1;
    if (record->isStream) return SoundStreamTimeGet(handle);
    uint32_t play = 0;
    if (SoundBufferPositionGet(&record->buffers[record->currentBuffer], &play, nullptr) != 0) return -1;
    // Bytes to frames to milliseconds: 176400 bytes with blockAlign 4 at 44100 Hz give 44100
    // frames, which is 1000 ms.
    return SoundSamplesToMs(record->format.samplesPerSec, play / record->format.blockAlign);
}

int SoundCurrentTimeSet(int64_t time, HANDLE_ID handle) {
    SOUND_REC* record = SoundRecGet(handle);
    if (!record) return -1;
    if (record->isStream) return SoundStreamTimeSet(time, handle);
    // Milliseconds to frames to bytes: 500 ms at 44100 Hz with blockAlign 4 give 22050 frames,
    // which is 88200 bytes.
    const int64_t position = SoundMsToSamples(record->format.samplesPerSec, time) * record->format.blockAlign;
    return SoundBufferPositionSet(&record->buffers[record->currentBuffer], uint32_t(position));
}

// Total frames: for a stream, the summed totalSamples; otherwise dataSize / blockAlign, so 352800
// bytes with blockAlign 4 give 88200. A zero blockAlign, or an isStream other than 0 or 1, gives
// -1.
int64_t SoundTotalSamplesGet(HANDLE_ID handle, int asyncFlag) {
    SOUND_REC* record = SoundRecGet(handle, asyncFlag);
    if (!record) return -1;
    if (record->isStream == 1) return record->stream.totalSamples;
    if (record->isStream != 0 || record->format.blockAlign == 0) return -1;
    return record->dataSize / record->format.blockAlign;
}

int64_t SoundTotalTimeGet(HANDLE_ID handle) {
    SOUND_REC* record = SoundRecGet(handle);
    if (!record) return -1;
    const int64_t samples = SoundTotalSamplesGet(handle);
    if (samples < 0) return -1;
    return SoundSamplesToMs(record->format.samplesPerSec, samples);
}

namespace {

// The shared steps of the two loop-point setters; `isEnd` chooses which point.
int LoopPointSetWork(int64_t value, HANDLE_ID handle, int asyncFlag, bool isEnd) {
    // The table lock is held for the whole change, including the stream conversion and the
    // decoding again below.
    LockScope table(SoundTableLock(), __FILE__, __LINE__);
    SOUND_REC* record = SoundRecGet(handle, asyncFlag);
    if (!record) return -1;
    // The point must lie before the total length. A value of -1 passes whenever the total is not
    // negative.
    if (!(value < SoundTotalSamplesGet(handle, asyncFlag))) return -1;
    // -1 clears a point: the end goes back to -1, which StreamFillData treats as no loop end, and
    // the start goes to 0 with passLimit 0.
    if (value == -1) {
        if (isEnd) {
            record->stream.entries[0].loopEnd = -1;
        } else {
            record->stream.entries[0].loopStart = 0;
            record->stream.entries[0].passLimit = 0;
        }
        return 0;
    }
    if (value < 0) return -1;
    if (!record->isStream) {
        // A normal handle must become a stream before loop points apply. The conversion is refused
        // in async mode, and the record is fetched again because the conversion deletes and adds
        // the handle anew.
        if (asyncFlag || SoundStreamConvert(handle) != 0) return -1;
        record = SoundRecGet(handle, asyncFlag);
        if (!record) return -1;
    }
    SOUND_STREAM_STATE& st = record->stream;
    // Loop points are kept on the first entry only, so a stream made from two or more entries
    // refuses them.
    if (st.entryCount >= 2) {
        LogPutUtf16(isEnd ? u"二つ以上の音声ファイルから作成されたサウンドハンドルにループ開始位置を指定する事は出来ません\n"
                          : u"二つ以上の音声ファイルから作成されたサウンドハンドルにループポイントを指定する事は出来ません\n");
        return -1;
    }
    SOUND_STREAM_ENTRY& entry = st.entries[0];
    if (!isEnd) {
        entry.loopStart = value;
        SoundConvertLoopBytesSet(&entry.converter, value);
        // passLimit 255 makes StreamNextEntry jump back to loopStart at each end of the entry
        // instead of moving on.
        entry.passLimit = 255;
    } else {
        entry.loopEnd = value;
    }
    // Data decoded past the new loop end, or to the end of a short sound already, is
    // decoded again from where playback stands.
    if (st.endReached || (isEnd && st.decodedBytes > value * record->format.blockAlign)) {
        SoundStreamPlayedLengthUpdate(handle, -1, asyncFlag);
        SoundStreamPositionSetWork(st.playedBytes, handle, asyncFlag);
    }
    return 0;
}

}  // namespace

int SoundLoopSamplePosSetWork(int64_t start, HANDLE_ID handle, int asyncFlag) {
    return LoopPointSetWork(start, handle, asyncFlag, false);
}

int SoundLoopEndSamplePosSetWork(int64_t end, HANDLE_ID handle, int asyncFlag) {
    return LoopPointSetWork(end, handle, asyncFlag, true);
}

int SoundLoopSamplePosSet(int64_t start, HANDLE_ID handle) {
    return SoundLoopSamplePosSetWork(start, handle, 0);
}

int SoundLoopEndSamplePosSet(int64_t end, HANDLE_ID handle) {
    return SoundLoopEndSamplePosSetWork(end, handle, 0);
}

// Milliseconds become frames at the record's rate; -1 is passed through unconverted to clear the
// start.
int SoundLoopPosSet(int64_t startTime, HANDLE_ID handle) {
    if (startTime == -1) return SoundLoopSamplePosSet(-1, handle);
    SOUND_REC* record = SoundRecGet(handle);
    if (!record) return -1;
    return SoundLoopSamplePosSet(SoundMsToSamples(record->format.samplesPerSec, startTime), handle);
}

int SoundLoopSamplesApply(int64_t start, int64_t end, HANDLE_ID handle, int asyncFlag) {
    // start must lie before end. The start is set first, so a failing end leaves the new start in
    // place.
    if (!(start < end)) return -1;
    if (SoundLoopSamplePosSetWork(start, handle, asyncFlag) != 0) return -1;
    if (SoundLoopEndSamplePosSetWork(end, handle, asyncFlag) != 0) return -1;
    return 0;
}

int MusicStop() {
    return 0;
}

}  // namespace MxLib
