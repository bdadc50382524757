/*
 * Implements the sound buffer layer on two paths, chosen on each call by the output's selfMixing
 * flag. Under self-mixing, a buffer owns or shares a SOUND_WAVE_DATA block and reads and writes it
 * in place. Play and stop link it into and out of the mixer's mixList under the mixer lock, and
 * positions are kept in frames but reported in bytes. Otherwise most calls forward to the
 * SoundWin_ functions for the system buffer. SoundBufferCreate and SoundBufferDuplicate need the
 * target record invalid; the others return -1 when it is, and the volume and pan setters store the
 * value and then apply it through SoundBufferVolumeRefresh.
 */
#include "mxlib/sound/sound_buffer.h"

#include <cmath>
#include <cstring>

#include "mxlib/core/memory.h"
#include "mxlib/sound/sound_mixer.h"
#include "mxlib/sound/sound_output.h"

namespace MxLib {

namespace {

// bytes + 32 is computed in 32 bits, so this limit keeps it from wrapping; the 32 spare bytes
// cover the up to 15 needed to align the samples to 16.
SOUND_WAVE_DATA* WaveDataAlloc(uint32_t bytes) {
    if (bytes > 0xFFFFFFFFu - 64) return nullptr;
    uint8_t* block = static_cast<uint8_t*>(MemAllocDefault(bytes + 32 + sizeof(SOUND_WAVE_DATA), __FILE__, __LINE__));
    if (!block) return nullptr;
    auto* wave = reinterpret_cast<SOUND_WAVE_DATA*>(block);
    // The samples start at the first 16-byte boundary past the header.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + sizeof(SOUND_WAVE_DATA) + 15) & ~uintptr_t(15);
    // For a block at 0x1000 and a 24-byte header, 0x1018 + 15 = 0x1027, which the mask turns into
    // 0x1020.
    wave->data = reinterpret_cast<uint8_t*>(start);
    wave->size = bytes;
    // The creating buffer is the first user; each duplicate adds one, and SoundBufferRelease frees
    // the block when the count reaches zero.
    wave->useCount = 1;
    // New data is zeroed, so a buffer played before any Lock reads zero samples.
    std::memset(wave->data, 0, bytes);
    return wave;
}

// Outside self-mixing the output's system mixes every buffer itself.
bool SelfMixing() {
    return SoundOutputStateGet().selfMixing != 0;
}

}  // namespace

// Preconditions: the record must not be valid, a given source must be valid, and without a source,
// format must be given with a nonzero blockAlign, which divides bytes below. With a source, bytes
// and format are not used, and the record takes the source's format, length, pan, volumes and
// frequency.
int SoundBufferCreate(SOUND_BUFFER_REC* buffer, uint32_t bytes, const SOUND_WAVE_FORMAT* format,
                      SOUND_BUFFER_REC* source, int creationFlag1, int creationFlag2, int flag3D) {
    if (buffer->valid) return -1;
    if (source && !source->valid) return -1;
    if (!source && (!format || format->blockAlign == 0)) return -1;
    // Cleared first so that a failure below leaves no stale wave pointer.
    buffer->wave = nullptr;
    buffer->creationFlags[0] = creationFlag1;
    buffer->creationFlags[1] = creationFlag2;
    if (!SelfMixing()) {
        if (SoundWin_BufferCreate(buffer, bytes, format, source) != 0) return -1;
    } else if (source) {
        if (!source->wave) return -1;
        // The source's block is shared, and useCount counts its sharers, so releasing one buffer
        // does not free data the other still reads.
        buffer->wave = source->wave;
        ++buffer->wave->useCount;
    } else {
        buffer->wave = WaveDataAlloc(bytes);
        if (!buffer->wave) return -1;
    }
    buffer->playing = 0;
    buffer->writePosition = buffer->playPosition = 0;
    buffer->fractionalPosition = 0;
    buffer->resampling = 0;
    buffer->loop = 0;
    buffer->panFactor = 0.0f;
    buffer->volumeFactor = 1.0f;
    buffer->startOffsetValid = 0;
    buffer->startOffset = 0;
    buffer->frequencyChanged = 0;
    buffer->inMixList = 0;
    if (source) {
        buffer->pan = source->pan;
        std::memcpy(buffer->channelVolumes, source->channelVolumes, sizeof(buffer->channelVolumes));
        buffer->setFrequency = source->setFrequency;
        buffer->length = source->length;
        buffer->format = source->format;
    } else {
        buffer->pan = 0;
        std::memset(buffer->channelVolumes, 0, sizeof(buffer->channelVolumes));
        // -1 means no rate is set, and SoundBufferFrequencyGet then reports the format's
        // samplesPerSec.
        buffer->setFrequency = -1;
        // Length in frames: 4096 bytes at a blockAlign of 4 gives 1024, and any remainder is
        // dropped.
        buffer->length = int32_t(bytes / format->blockAlign);
        buffer->format = *format;
    }
    // Set last, so any earlier failure returns -1 with the record still invalid.
    buffer->valid = 1;
    return 0;
}

// The new record reuses the source's creation flags; it must itself be invalid, as
// SoundBufferCreate checks.
int SoundBufferDuplicate(SOUND_BUFFER_REC* buffer, SOUND_BUFFER_REC* source, int flag3D) {
    if (!source || !source->valid) return -1;
    return SoundBufferCreate(buffer, 0, nullptr, source, source->creationFlags[0], source->creationFlags[1], flag3D);
}

int SoundBufferRelease(SOUND_BUFFER_REC* buffer) {
    if (!buffer->valid) return -1;
    // Stopping first takes the buffer out of the mixer's list before its wave data can be freed
    // below.
    if (buffer->playing == 1 || buffer->inMixList) SoundBufferStop(buffer, 0);
    // Called on both paths; SoundWin_BufferRelease deletes system, which does nothing when it is
    // null.
    SoundWin_BufferRelease(buffer);
    if (buffer->wave) {
        // Only the last sharer frees the block.
        if (--buffer->wave->useCount == 0) MemFree(buffer->wave);
        buffer->wave = nullptr;
    }
    buffer->valid = 0;
    return 0;
}

int SoundBufferLock(SOUND_BUFFER_REC* buffer, uint32_t offset, uint32_t size, void** part1, uint32_t* size1,
                    void** part2, uint32_t* size2) {
    if (!buffer->valid) return -1;
    if (!SelfMixing()) return SoundWin_BufferLock(buffer, offset, size, part1, size1, part2, size2);
    if (!buffer->wave) return -1;
    const uint32_t b = buffer->format.blockAlign;
    const uint32_t length = uint32_t(buffer->length);
    // Offset and size are truncated to whole frames; the start frame must lie inside the buffer,
    // and the size may not exceed the whole buffer.
    if (offset / b >= length || size / b > length) return -1;
    *part1 = buffer->wave->data + offset;
    // Wrap example: length 1000 frames, blockAlign 4, offset 3600 (frame 900), size 800 (200
    // frames). Since 900 + 200 > 1000, part1 is 400 bytes at offset 3600 and part2 is 400 bytes
    // from the start.
    if (uint64_t(offset / b) + size / b > length) {
        *size1 = b * (length - offset / b);
        *part2 = buffer->wave->data;
        *size2 = (size / b + offset / b - length) * b;
    } else {
        *size1 = size;
        *part2 = nullptr;
        *size2 = 0;
    }
    return 0;
}

int SoundBufferUnlock(SOUND_BUFFER_REC* buffer, void* part1, uint32_t size1, void* part2, uint32_t size2) {
    if (!buffer->valid) return -1;
    // Self-mixed data is written in place, so unlocking has nothing to do.
    return SelfMixing() ? 0 : SoundWin_BufferUnlock(buffer, part1, size1, part2, size2);
}

int SoundBufferPlay(SOUND_BUFFER_REC* buffer, int loop) {
    if (!buffer->valid) return -1;
    if (!SelfMixing()) {
        buffer->loop = loop;
        return SoundWin_BufferPlay(buffer, loop);
    }
    SOUND_MIXER_STATE& m = SoundMixerStateGet();
    LockScope hold(&m.lock, __FILE__, __LINE__);
    buffer->loop = loop;
    // Only the play that enters the list computes startOffset; replaying a buffer already in it
    // just updates loop and playing.
    if (!buffer->inMixList) {
        buffer->inMixList = 1;
        PtrListInsert(&buffer->mixNode, &m.mixList.head, buffer);
        // startOffset is the mixer's frame count at this buffer's rate, less its play position, so
        // that SoundBufferPositionGet can subtract it from elapsed output. Example: 96000 frames
        // mixed at 48000 Hz, a 44100 Hz buffer and playPosition 0 give 88200. A mixer rate of 0
        // falls back to the buffer's own rate.
        const double mixed = double(m.framesMixed) * double(buffer->format.samplesPerSec) /
                             double(m.rate ? m.rate : buffer->format.samplesPerSec);
        buffer->startOffset = uint64_t(int64_t(mixed)) - uint64_t(int64_t(buffer->playPosition));
        buffer->startOffsetValid = 1;
    }
    buffer->playing = 1;
    return 0;
}

int SoundBufferStop(SOUND_BUFFER_REC* buffer, int) {
    if (!buffer->valid) return -1;
    if (!SelfMixing()) return SoundWin_BufferStop(buffer);
    SOUND_MIXER_STATE& m = SoundMixerStateGet();
    LockScope hold(&m.lock, __FILE__, __LINE__);
    // inMixList keeps the node from being removed when it is not linked.
    if (buffer->inMixList) {
        buffer->inMixList = 0;
        PtrListRemove(&buffer->mixNode);
    }
    buffer->playing = 0;
    return 0;
}

int SoundBufferIsPlaying(SOUND_BUFFER_REC* buffer) {
    if (!buffer->valid) return -1;
    if (!SelfMixing()) return SoundWin_BufferIsPlaying(buffer);
    return buffer->playing ? 1 : 0;
}

int SoundBufferPositionGet(SOUND_BUFFER_REC* buffer, uint32_t* play, uint32_t* write) {
    if (!buffer->valid) return -1;
    if (!SelfMixing()) return SoundWin_BufferPositionGet(buffer, play, write);
    const uint32_t b = buffer->format.blockAlign;
    // Frames are reported in bytes by multiplying by blockAlign.
    const uint32_t written = uint32_t(buffer->writePosition) * b;
    if (write) *write = written;
    if (!play) return 0;
    *play = written;
    uint64_t position = 0, frequency = 0;
    // The estimate needs a playing buffer with a startOffset from SoundBufferPlay,
    // frequencyChanged clear, no rate other than the format's, a total from the output with a
    // nonzero frequency, and a nonzero length for the divisions and modulo.
    if (buffer->playing && buffer->startOffsetValid && !buffer->frequencyChanged &&
        (buffer->setFrequency <= 0 || uint32_t(buffer->setFrequency) == buffer->format.samplesPerSec) &&
        SoundWin_TotalPlaySamplesGet(&position, &frequency) == 0 && frequency != 0 && buffer->length > 0) {
        // Example: an output total of 96000 at 48000 Hz for a 44100 Hz buffer gives e = 88200.
        // With startOffset 88000, d is 200 frames, reported as 800 bytes at blockAlign 4. Past the
        // length, a looping buffer wraps by modulo and any other sits at its end.
        const uint64_t e = uint64_t(int64_t(double(buffer->format.samplesPerSec) * double(position) / double(frequency)));
        if (e < buffer->startOffset) {
            *play = 0;
        } else {
            const uint64_t d = e - buffer->startOffset;
            const uint64_t length = uint64_t(buffer->length);
            if (d < length) {
                *play = uint32_t(d * b);
            } else if (buffer->loop) {
                *play = uint32_t((d % length) * b);
            } else {
                *play = uint32_t(length * b);
            }
        }
    }
    return 0;
}

int SoundBufferPositionSet(SOUND_BUFFER_REC* buffer, uint32_t offset) {
    if (!buffer->valid) return -1;
    // The offset is truncated to a frame and must be inside the buffer; offset 10 at blockAlign 4
    // is frame 2.
    const uint32_t frames = offset / buffer->format.blockAlign;
    if (frames >= uint32_t(buffer->length)) return -1;
    if (!SelfMixing()) return SoundWin_BufferPositionSet(buffer, offset);
    SOUND_MIXER_STATE& m = SoundMixerStateGet();
    LockScope hold(&m.lock, __FILE__, __LINE__);
    buffer->writePosition = buffer->playPosition = int32_t(frames);
    buffer->fractionalPosition = frames;
    // Resampling is cleared only at the native rate, where the position now sits on a whole frame.
    if (buffer->setFrequency < 0 || uint32_t(buffer->setFrequency) == buffer->format.samplesPerSec) {
        buffer->resampling = 0;
    }
    // PositionGet stops estimating, and SoundBufferPlay does not recompute startOffset while the
    // buffer stays in the mix list, so the reported play position is then the write position.
    buffer->startOffsetValid = 0;
    return 0;
}

int SoundBufferFrequencyGet(SOUND_BUFFER_REC* buffer, int32_t* hz) {
    if (!buffer->valid) return -1;
    if (!SelfMixing()) return SoundWin_BufferFrequencyGet(buffer, hz);
    if (hz) *hz = buffer->setFrequency > 0 ? buffer->setFrequency : int32_t(buffer->format.samplesPerSec);
    return 0;
}

int SoundBufferFrequencySet(SOUND_BUFFER_REC* buffer, int32_t hz) {
    if (!buffer->valid) return -1;
    // 0 is stored as -1, the no-rate value, while the raw hz, 0 included, still goes to the system
    // path.
    buffer->setFrequency = hz == 0 ? -1 : hz;
    // A rate other than the format's starts resampling from the current play position. At the
    // native rate, resampling is dropped only when the fractional position lies within 0.0001 of
    // playPosition.
    if (buffer->setFrequency > 0 && uint32_t(buffer->setFrequency) != buffer->format.samplesPerSec) {
        buffer->fractionalPosition = buffer->playPosition;
        buffer->resampling = 1;
    } else if (std::fabs(buffer->fractionalPosition - buffer->playPosition) < 0.0001) {
        buffer->resampling = 0;
    }
    // While set, this turns off the position estimate in SoundBufferPositionGet.
    buffer->frequencyChanged = 1;
    return SelfMixing() ? 0 : SoundWin_BufferFrequencySet(buffer, hz);
}

int SoundBufferPanGet(SOUND_BUFFER_REC* buffer, int32_t* pan) {
    if (!buffer->valid) return -1;
    if (pan) *pan = buffer->pan;
    return 0;
}

int SoundBufferPanSet(SOUND_BUFFER_REC* buffer, int32_t pan) {
    if (!buffer->valid) return -1;
    // Clamped to -10000..10000, so 12000 is stored as 10000.
    buffer->pan = pan < -10000 ? -10000 : pan > 10000 ? 10000 : pan;
    return SoundBufferVolumeRefresh(buffer);
}

int SoundBufferChannelVolumeGet(SOUND_BUFFER_REC* buffer, int index, int32_t* volume) {
    // The index must be 0..7 for the eight channel volumes.
    if (!buffer->valid || index < 0 || index > 7) return -1;
    if (volume) *volume = buffer->channelVolumes[index];
    return 0;
}

int SoundBufferChannelVolumeSet(SOUND_BUFFER_REC* buffer, int index, int32_t volume) {
    if (!buffer->valid || index < 0 || index > 7) return -1;
    buffer->channelVolumes[index] = volume;
    return SoundBufferVolumeRefresh(buffer);
}

int SoundBufferVolumeSetAll(SOUND_BUFFER_REC* buffer, int32_t volume) {
    if (!buffer->valid) return -1;
    for (int32_t& v : buffer->channelVolumes) v = volume;
    return SoundBufferVolumeRefresh(buffer);
}

int SoundBufferVolumeRefresh(SOUND_BUFFER_REC* buffer) {
    if (!buffer->valid) return -1;
    if (!SelfMixing()) return SoundWin_BufferVolumeRefresh(buffer);
    // Under self-mixing, only channel 0's volume and the pan feed the two factors.
    buffer->volumeFactor = SoundVolumeFactorOf(buffer->channelVolumes[0]);
    buffer->panFactor = SoundPanFactorOf(buffer->pan);
    return 0;
}

// The four 3D calls have no effect and return -1 on both paths.
int SoundBuffer3DPositionSet(SOUND_BUFFER_REC*) {
    return -1;
}
int SoundBuffer3DRadiusSet(SOUND_BUFFER_REC*) {
    return -1;
}
int SoundBuffer3DVelocitySet(SOUND_BUFFER_REC*) {
    return -1;
}
int SoundBuffer3DParamsRefresh(SOUND_BUFFER_REC*) {
    return -1;
}

}  // namespace MxLib
