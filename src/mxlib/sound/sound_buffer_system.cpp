// Sound buffers outside self-mixing: each is a buffer of the output's system mixer
// (DirectSound), reached through the audio seam; the mapping of the layer's volume and pan
// onto the system's is ours.
#include <cstring>
#include <memory>

#include "mxlib/sound/sound_buffer.h"
#include "platform/services.h"

namespace MxLib {

namespace {

Platform::SystemSoundBuffer* SystemOf(SOUND_BUFFER_REC* buffer) {
    return buffer->system;
}

// Copies the source's data into a new buffer: the system makes it empty.
bool SystemDataCopy(Platform::SystemSoundBuffer* to, Platform::SystemSoundBuffer* from, uint32_t bytes) {
    void *f1 = nullptr, *f2 = nullptr, *t1 = nullptr, *t2 = nullptr;
    uint32_t fn1 = 0, fn2 = 0, tn1 = 0, tn2 = 0;
    // The source is locked first; if the new buffer then fails to lock, the source is still
    // unlocked and false is returned. Only the first locked region is copied, up to the shorter of
    // the two lengths.
    if (!from->Lock(0, bytes, &f1, &fn1, &f2, &fn2)) return false;
    const bool locked = to->Lock(0, bytes, &t1, &tn1, &t2, &tn2);
    if (locked && f1 && t1) std::memcpy(t1, f1, fn1 < tn1 ? fn1 : tn1);
    if (locked) to->Unlock(t1, tn1, t2, tn2);
    from->Unlock(f1, fn1, f2, fn2);
    return locked;
}

}  // namespace

// For three or more channels, the volume is clamped to -10000..0 and the pan is passed as given,
// volume first. For one or two channels, volume -2000 and pan 5000 give v 8000, a 10000 and b
// 5000, so x is 4000 and y is 8000. y is louder, so the volume is -2000 and the pan 10000 - 5000 =
// 5000. Pan -5000 mirrors this to x 8000, y 4000 and pan -5000.
SOUND_SYSTEM_LEVELS SoundWin_BufferLevels(int channels, int32_t volume, int32_t pan) {
    if (channels > 8) channels = 8;
    if (channels >= 3) return {volume < -10000 ? -10000 : volume > 0 ? 0 : volume, pan, false};
    // Left and right levels on a linear 0..10000 scale, then the louder side sets the volume
    // and the quieter one the pan.
    const int32_t v = volume > 0 ? 10000 : volume < -10000 ? 0 : volume + 10000;
    const int32_t a = pan < 0 ? pan + 10000 : 10000;
    const int32_t b = pan < 0 ? 10000 : 10000 - pan;
    const int32_t x = v * b / 10000, y = v * a / 10000;
    if (x > y) return {x - 10000, -10000 - int32_t((-10000.0f / float(x)) * float(y)), true};
    if (x < y) return {y - 10000, 10000 - int32_t((10000.0f / float(y)) * float(x)), true};
    // Equal sides give pan 0. This also covers a volume of -10000 or lower, where x and y are both
    // 0 and the divisions above are not reached.
    return {x - 10000, 0, true};
}

int SoundWin_BufferCreate(SOUND_BUFFER_REC* buffer, uint32_t bytes, const SOUND_WAVE_FORMAT* format,
                          const SOUND_BUFFER_REC* source) {
    buffer->system = nullptr;
    Platform::AudioOutputService* output = Platform::Audio();
    if (!output) return -1;
    const SOUND_WAVE_FORMAT& f = source ? source->format : *format;
    // With a source, its frames times blockAlign set the size and its format is used, whatever
    // bytes and format say.
    if (source) bytes = uint32_t(source->format.blockAlign) * uint32_t(source->length);
    const Platform::SystemBufferFormat system{f.formatTag, f.channels,   f.samplesPerSec,
                                              f.avgBytesPerSec, f.blockAlign, f.bitsPerSample};
    std::unique_ptr<Platform::SystemSoundBuffer> made = output->CreateSystemBuffer(system, bytes);
    if (!made) return -1;
    // On a failed copy, unique_ptr frees the new buffer and system stays null.
    if (source && source->system && !SystemDataCopy(made.get(), source->system, bytes)) return -1;
    // Ownership passes to the record, and SoundWin_BufferRelease deletes it.
    buffer->system = made.release();
    return 0;
}

int SoundWin_BufferRelease(SOUND_BUFFER_REC* buffer) {
    // delete on a null pointer does nothing, so releasing a record without a system buffer just
    // returns 0.
    delete buffer->system;
    buffer->system = nullptr;
    return 0;
}

int SoundWin_BufferLock(SOUND_BUFFER_REC* buffer, uint32_t offset, uint32_t size, void** part1, uint32_t* size1,
                        void** part2, uint32_t* size2) {
    Platform::SystemSoundBuffer* system = SystemOf(buffer);
    return system && system->Lock(offset, size, part1, size1, part2, size2) ? 0 : -1;
}

int SoundWin_BufferUnlock(SOUND_BUFFER_REC* buffer, void* part1, uint32_t size1, void* part2, uint32_t size2) {
    Platform::SystemSoundBuffer* system = SystemOf(buffer);
    return system && system->Unlock(part1, size1, part2, size2) ? 0 : -1;
}

int SoundWin_BufferPlay(SOUND_BUFFER_REC* buffer, int loop) {
    Platform::SystemSoundBuffer* system = SystemOf(buffer);
    return system && system->Play(loop != 0) ? 0 : -1;
}

int SoundWin_BufferStop(SOUND_BUFFER_REC* buffer) {
    Platform::SystemSoundBuffer* system = SystemOf(buffer);
    if (!system) return -1;
    system->Stop();
    return 0;
}

int SoundWin_BufferIsPlaying(SOUND_BUFFER_REC* buffer) {
    Platform::SystemSoundBuffer* system = SystemOf(buffer);
    return system ? system->IsPlaying() : -1;
}

int SoundWin_BufferPositionGet(SOUND_BUFFER_REC* buffer, uint32_t* play, uint32_t* write) {
    Platform::SystemSoundBuffer* system = SystemOf(buffer);
    if (!system) return -1;
    system->PositionGet(play, write);
    return 0;
}

int SoundWin_BufferPositionSet(SOUND_BUFFER_REC* buffer, uint32_t offset) {
    Platform::SystemSoundBuffer* system = SystemOf(buffer);
    if (!system) return -1;
    system->PositionSet(offset);
    return 0;
}

int SoundWin_BufferFrequencyGet(SOUND_BUFFER_REC* buffer, int32_t* hz) {
    Platform::SystemSoundBuffer* system = SystemOf(buffer);
    uint32_t value = 0;
    if (!system || !system->FrequencyGet(value)) return -1;
    if (hz) *hz = int32_t(value);
    return 0;
}

int SoundWin_BufferFrequencySet(SOUND_BUFFER_REC* buffer, int32_t hz) {
    Platform::SystemSoundBuffer* system = SystemOf(buffer);
    if (!system) return -1;
    system->FrequencySet(uint32_t(hz));
    return 0;
}

int SoundWin_BufferVolumeRefresh(SOUND_BUFFER_REC* buffer) {
    Platform::SystemSoundBuffer* system = SystemOf(buffer);
    if (!system) return -1;
    const SOUND_SYSTEM_LEVELS levels = SoundWin_BufferLevels(buffer->format.channels, buffer->channelVolumes[0], buffer->pan);
    // panFirst decides the order of the two system calls; SoundWin_BufferLevels sets it only for
    // one- and two-channel buffers.
    if (levels.panFirst) {
        system->PanSet(levels.pan);
        system->VolumeSet(levels.volume);
    } else {
        system->VolumeSet(levels.volume);
        system->PanSet(levels.pan);
    }
    return 0;
}

// Reports only whether a system buffer is attached to the record.
int SoundWin_BufferHasVoice(const SOUND_BUFFER_REC* buffer) {
    return buffer->system ? 1 : 0;
}

}  // namespace MxLib
