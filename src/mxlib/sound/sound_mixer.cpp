/*
 * Mixes sound buffers in software into interleaved output. SoundMixerRun, under the mixer lock,
 * works through the output in blocks no larger than the work buffer. For each block it clears the
 * stereo work area, float or 32-bit integer per floatMixing, and adds every buffer on the mix
 * list. It then runs a peak limiter whose state carries across blocks and writes the frames out at
 * the given stride. Each buffer is read at its sample width, directly or by linear interpolation
 * when its rate differs, with gains from volume and pan factors. A buffer that runs out without
 * looping is taken off the list.
 */
#include "mxlib/sound/sound_mixer.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/sound/sound_buffer.h"
#include "mxlib/sound/sound_output.h"

namespace MxLib {

// One full sine period over 65536 entries at amplitude 16384.
int16_t SoundSineTable[65536];
// Unsigned 8-bit PCM onto the 16-bit scale: 0 gives -32768, 128 gives 128 and 255 gives 32767;
// 8-bit data can only be mixed after SoundTablesBuild.
int16_t SoundByteSampleTable[256];

namespace {

SOUND_MIXER_STATE g_soundMixer;

// Exactly 2^-15, taking 16-bit values into the ±1.0 float range.
constexpr float kMixFloatScale = 3.0517578125e-05f;

// How one source frame is read: its left and right values on the 16-bit scale.
template <int Bytes>
inline int MixSampleAt(const uint8_t* p) {
    // Every width ends up as a signed 16-bit value; 8-bit goes through the table.
    if constexpr (Bytes == 1) {
        return SoundByteSampleTable[p[0]];
    } else if constexpr (Bytes == 2) {
        return int16_t(uint16_t(p[0] | p[1] << 8));
    } else if constexpr (Bytes == 3) {
        // Three- and four-byte samples keep only their top two bytes, so a 24-bit 0x123456 stored
        // as 56 34 12 reads as 0x1234.
        return int16_t(uint16_t(p[1] | p[2] << 8));
    } else {
        return int16_t(uint16_t(p[2] | p[3] << 8));
    }
}

// Float with gain, integer with gain and saturation, or integer unity gain as a plain add.
enum MixAccumulate { kMixFloat, kMixIntGain, kMixIntUnity };

struct MixVoice {
    const uint8_t* data;
    // In frames.
    int32_t length;
    int stride;  // bytes of one source frame
    // Nonzero makes the right value read the same bytes as the left.
    int mono;
    // Only the value 1 wraps to frame 0 at the end.
    int loop;
    float gainL;
    float gainR;
};

// Boosted sounds sum past 32 bits; the limiter then brings the held bound down.
inline int32_t MixSaturate(int64_t value) {
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int32_t(value);
}

template <int Mode, typename T>
inline void MixAddDirect(T* out, int v, float g) {
    // In the integer gain mode, the product is truncated toward zero before it is added.
    if constexpr (Mode == kMixFloat) {
        *out += float(v) * g;
    } else if constexpr (Mode == kMixIntGain) {
        *out = MixSaturate(int64_t(*out) + int64_t(float(v) * g));
    } else {
        *out += v;
    }
}

template <int Mode, typename T>
inline void MixAddResampled(T* out, double x, float g) {
    if constexpr (Mode == kMixFloat) {
        *out += float(x) * g;
    } else if constexpr (Mode == kMixIntGain) {
        *out = MixSaturate(int64_t(*out) + int64_t(x * double(g)));
    } else {
        *out += int32_t(x);
    }
}

// Direct reading; returns false at the end of non-looping data. `p` is the play position.
template <int Bytes, int Mode, typename T>
bool MixDirect(const MixVoice& voice, T* work, uint32_t frames, int32_t& p) {
    // One source frame per output frame. At the end a non-looping voice returns false, leaving the
    // rest of the block as it was.
    const int second = voice.mono ? 0 : Bytes;
    for (uint32_t i = 0; i < frames; ++i) {
        const uint8_t* frame = voice.data + size_t(p) * size_t(voice.stride);
        MixAddDirect<Mode>(&work[2 * i], MixSampleAt<Bytes>(frame), voice.gainL);
        MixAddDirect<Mode>(&work[2 * i + 1], MixSampleAt<Bytes>(frame + second), voice.gainR);
        if (++p >= voice.length) {
            if (voice.loop != 1) return false;
            p = 0;
        }
    }
    return true;
}

template <int Bytes>
inline void MixFrameValues(const MixVoice& voice, int32_t p, int& l, int& r) {
    const uint8_t* frame = voice.data + size_t(p) * size_t(voice.stride);
    l = MixSampleAt<Bytes>(frame);
    r = MixSampleAt<Bytes>(frame + (voice.mono ? 0 : Bytes));
}

// The frame after p; past the end this is frame 0 when looping, otherwise silence, so a last frame
// fades toward zero.
template <int Bytes>
inline void MixNextValues(const MixVoice& voice, int32_t p, int& l, int& r) {
    if (p + 1 < voice.length) {
        MixFrameValues<Bytes>(voice, p + 1, l, r);
    } else if (voice.loop == 1) {
        MixFrameValues<Bytes>(voice, 0, l, r);
    } else {
        l = r = 0;
    }
}

// Linear-interpolated reading at `step` source frames per output frame.
template <int Bytes, int Mode, typename T>
bool MixResampled(const MixVoice& voice, T* work, uint32_t frames, double step, int32_t& p, double& t) {
    // t is the position between frames p and p+1 in [0,1). At step 0.5 each source frame gives two
    // output frames, at t 0 and 0.5; at step 2.0 every other frame is skipped.
    int curL, curR, nxtL, nxtR;
    MixFrameValues<Bytes>(voice, p, curL, curR);
    MixNextValues<Bytes>(voice, p, nxtL, nxtR);
    for (uint32_t i = 0; i < frames; ++i) {
        MixAddResampled<Mode>(&work[2 * i], curL + (nxtL - curL) * t, voice.gainL);
        MixAddResampled<Mode>(&work[2 * i + 1], curR + (nxtR - curR) * t, voice.gainR);
        // A step above 1 can cross several frames, each moved past in the loop below.
        t += step;
        while (t >= 1.0) {
            t -= 1.0;
            ++p;
            curL = nxtL;
            curR = nxtR;
            if (p >= voice.length) {
                if (voice.loop != 1) {
                    // The fraction is cleared so that nothing carries over from a finished voice.
                    t = 0;
                    return false;
                }
                p = 0;
            }
            MixNextValues<Bytes>(voice, p, nxtL, nxtR);
        }
    }
    return true;
}

template <int Bytes, int Mode, typename T>
bool MixVoiceRun(const MixVoice& voice, T* work, uint32_t frames, bool resample, double step, int32_t& p,
                 double& t) {
    return resample ? MixResampled<Bytes, Mode>(voice, work, frames, step, p, t)
                    : MixDirect<Bytes, Mode>(voice, work, frames, p);
}

template <int Mode, typename T>
bool MixVoiceByWidth(int bytes, const MixVoice& voice, T* work, uint32_t frames, bool resample, double step,
                     int32_t& p, double& t) {
    // MixOneBuffer only passes widths 1 to 4.
    switch (bytes) {
        case 1: return MixVoiceRun<1, Mode>(voice, work, frames, resample, step, p, t);
        case 2: return MixVoiceRun<2, Mode>(voice, work, frames, resample, step, p, t);
        case 3: return MixVoiceRun<3, Mode>(voice, work, frames, resample, step, p, t);
        default: return MixVoiceRun<4, Mode>(voice, work, frames, resample, step, p, t);
    }
}

// Called while the mix list is being walked; SoundMixerRun has already saved the next node, so the
// unlink is harmless.
void MixBufferEnd(SOUND_BUFFER_REC* buffer) {
    buffer->playPosition = buffer->writePosition = buffer->length;
    buffer->playing = 0;
    buffer->inMixList = 0;
    PtrListRemove(&buffer->mixNode);
}

// Mixes one buffer into the work frames.
void MixOneBuffer(SOUND_MIXER_STATE& m, SOUND_BUFFER_REC* buffer, uint32_t frames) {
    // Positive pan lowers the left side: volume 1 with pan 0.5 gives left 0.5 and right 1.
    const float v = buffer->volumeFactor, f = buffer->panFactor;
    float gainL = f > 0 ? v * (1 - f) : v;
    float gainR = f < 0 ? v * (1 + f) : v;
    if (m.isFloat) {
        gainL *= kMixFloatScale;
        gainR *= kMixFloatScale;
    }
    const SOUND_WAVE_FORMAT& fmt = buffer->format;
    // A width between whole bytes (12 or 20 bits) fills the bytes it needs, its value in the top ones.
    const int bytes = (fmt.bitsPerSample + 7) / 8;
    // Widths the mixer cannot read and empty data end at once rather than read outside it.
    if (!buffer->wave || buffer->length <= 0 || bytes < 1 || bytes > 4 || fmt.channels == 0 ||
        int64_t(fmt.channels) * bytes > fmt.blockAlign) {
        MixBufferEnd(buffer);
        return;
    }
    // Once the rate differs from the mixer's, the buffer resamples from then on, starting from its
    // current play position.
    if (!buffer->resampling && fmt.samplesPerSec != m.rate) {
        buffer->resampling = 1;
        buffer->fractionalPosition = buffer->playPosition;
    }
    int32_t p = buffer->playPosition;
    if (p < 0 || p >= buffer->length) {
        // A finished buffer played again without a rewind.
        if (buffer->loop != 1 || p < 0) {
            MixBufferEnd(buffer);
            return;
        }
        // A looping buffer's position is folded back: with length 1000, position 2500 becomes 500.
        p %= buffer->length;
    }
    const MixVoice voice{buffer->wave->data, buffer->length, fmt.blockAlign, fmt.channels == 1, buffer->loop,
                         gainL, gainR};
    const bool resample = buffer->resampling != 0;
    // A set frequency overrides the format's: 48000 against a 44100 mixer gives a step of about
    // 1.088.
    const uint32_t ownRate = buffer->setFrequency > 0 ? uint32_t(buffer->setFrequency) : fmt.samplesPerSec;
    const double step = double(ownRate) / double(m.rate);
    // A stored fraction outside [0,1), such as after the fold above, restarts at the frame
    // boundary.
    double t = resample ? buffer->fractionalPosition - p : 0.0;
    if (t < 0 || t >= 1.0) t = 0;
    bool more;
    if (m.floatMixing) {
        more = MixVoiceByWidth<kMixFloat>(bytes, voice, static_cast<float*>(m.work), frames, resample, step, p, t);
    } else if (v == 1.0f && f == 0.0f) {
        // Volume exactly 1 with centre pan adds samples without multiplying or saturating.
        more = MixVoiceByWidth<kMixIntUnity>(bytes, voice, static_cast<int32_t*>(m.work), frames, resample, step,
                                             p, t);
    } else {
        more = MixVoiceByWidth<kMixIntGain>(bytes, voice, static_cast<int32_t*>(m.work), frames, resample, step,
                                            p, t);
    }
    if (!more) {
        MixBufferEnd(buffer);
        return;
    }
    // The write position is kept equal to the play position.
    buffer->playPosition = buffer->writePosition = p;
    if (resample) buffer->fractionalPosition = double(p) + t;
}

// Peak limiter. A sample past the bound sets the gain to bound divided by the sample, so it lands
// exactly on the bound, then the gain eases back to 1 over releaseLength frames. With an integer
// left value of 65534 the gain becomes 32767/65534 = 0.5, and with a release length of 100, fifty
// frames later it is 0.75. The gain state lasts across blocks and calls.
template <typename T>
void MixLimit(SOUND_MIXER_STATE& m, T* work, uint32_t frames) {
    const bool isFloat = m.floatMixing != 0;
    const float maxV = isFloat ? 1.0f : 32767.0f, minV = isFloat ? -1.0f : -32768.0f;
    // A release length of zero or less counts as one frame.
    const int32_t length = m.releaseLength > 0 ? m.releaseLength : 1;
    auto scale = [isFloat](T value, float g) -> T {
        if (isFloat) return T(float(value) * g);
        return T(int32_t(float(value) * g));
    };
    auto above = [isFloat, maxV](T value) { return isFloat ? float(value) > maxV : int64_t(value) > int64_t(maxV); };
    auto below = [isFloat, minV](T value) { return isFloat ? float(value) < minV : int64_t(value) < int64_t(minV); };
    for (uint32_t i = 0; i < frames; ++i) {
        T& l = work[2 * i];
        T& r = work[2 * i + 1];
        float g = 1.0f;
        T l2 = l, r2 = r;
        if (m.limiterActive) {
            // Linear release from limitGain toward 1 as releaseStep rises.
            g = ((1.0f - m.limitGain) * float(m.releaseStep)) / float(length) + m.limitGain;
            l2 = scale(l, g);
            r2 = scale(r, g);
        }
        if (above(l2) || below(l2)) {
            m.limitGain = (above(l2) ? maxV : minV) / float(l);
            m.limiterActive = 1;
            m.releaseStep = 0;
            g = m.limitGain;
            // The right value is recomputed at the new gain before it is checked itself.
            r2 = scale(r, g);
        }
        if (above(r2) || below(r2)) {
            m.limitGain = (above(r2) ? maxV : minV) / float(r);
            m.limiterActive = 1;
            m.releaseStep = 0;
            g = m.limitGain;
        } else if (!m.limiterActive) {
            // With the limiter idle and both values in range, the frame is left as it was.
            continue;
        }
        l = scale(l, g);
        r = scale(r, g);
        // After the release length the limiter goes idle and the gain returns to 1.
        if (++m.releaseStep >= length) {
            m.limiterActive = 0;
            m.releaseStep = 0;
        }
    }
}

// Expects a value in 16-bit range after the limiter. For -1 this gives FF FF at 16 bits, 00 FF FF
// packed in 24, and 0xFFFF0000 at 32; other widths write nothing.
void MixWriteInt(const SOUND_MIXER_STATE& m, uint8_t* out, int32_t value) {
    if (m.validBits == 16) {
        const uint16_t s = uint16_t(value);
        out[0] = uint8_t(s);
        out[1] = uint8_t(s >> 8);
    } else if (m.validBits == 24 && m.containerBits == 32) {
        // Puts the 16-bit value in bits 8 to 23 of a 4-byte word, written in host byte order.
        const uint32_t w = (uint32_t(value) & 0xFFFF) << 8;
        std::memcpy(out, &w, 4);
    } else if (m.validBits == 24) {
        out[0] = 0;
        out[1] = uint8_t(value);
        out[2] = uint8_t(value >> 8);
    } else if (m.validBits == 32) {
        // The value is sign-extended and moved to the top half.
        const int32_t w = int32_t(int16_t(uint16_t(value))) * 65536;
        std::memcpy(out, &w, 4);
    }
}

// step is the byte distance between one frame and the next in each output; the left and right
// pointers advance separately and right is not written in mono.
void MixWriteOutput(const SOUND_MIXER_STATE& m, uint8_t* left, uint8_t* right, int step, uint32_t frames) {
    for (uint32_t i = 0; i < frames; ++i) {
        if (m.floatMixing) {
            const float* work = static_cast<const float*>(m.work);
            const float l = work[2 * i], r = work[2 * i + 1];
            if (m.channels == 1) {
                // Mono output is the average of the two channels.
                const float mono = (l + r) * 0.5f;
                if (m.isFloat) std::memcpy(left, &mono, 4);
            } else if (m.isFloat) {
                std::memcpy(left, &l, 4);
                std::memcpy(right, &r, 4);
            }
        } else {
            const int32_t* work = static_cast<const int32_t*>(m.work);
            const int32_t l = work[2 * i], r = work[2 * i + 1];
            if (m.channels == 1) {
                // The sum is taken in 64 bits; with both values in 16-bit range the halved result
                // fits.
                MixWriteInt(m, left, int32_t(int64_t(l) + r) >> 1);
            } else {
                MixWriteInt(m, left, l);
                MixWriteInt(m, right, r);
            }
        }
        left += step;
        right += step;
    }
}

}  // namespace

SOUND_MIXER_STATE& SoundMixerStateGet() {
    return g_soundMixer;
}

// The byte table must be built before any 8-bit data is mixed.
void SoundTablesBuild() {
    for (int i = 0; i < 65536; ++i) {
        const float a = float(i) * 3.1415927f * 2.0f * (1.0f / 65536.0f);
        const float s = float(std::sin(double(a)));
        SoundSineTable[i] = int16_t(16384.0f * s);
    }
    // 257 spreads 0..255 over the full 16-bit span.
    for (int u = 0; u < 256; ++u) SoundByteSampleTable[u] = int16_t(257 * u - 32768);
}

float SoundVolumeFactorOf(int32_t volume) {
    // Volume is in hundredths of a decibel; -10000 or below is silence.
    if (volume <= -10000) return 0.0f;
    // A boost past about +96 dB would overflow the float mix (silent samples times an
    // infinite gain are NaN, which wipes every sound of the block) and one integer sample;
    // the limiter clips anything that loud to the same bound.
    constexpr float kMaxFactor = 65535.0f;
    // 10^(volume/2000): -600 gives about 0.501 and 0 gives 1.
    const float factor = std::pow(10.0f, (float(volume) / 100.0f) / 20.0f);
    return factor < kMaxFactor ? factor : kMaxFactor;
}

// Pan is the attenuation of the opposite side in hundredths of a decibel; the two ends mute that
// side fully.
float SoundPanFactorOf(int32_t pan) {
    if (pan == -10000) return -1.0f;
    if (pan == 10000) return 1.0f;
    if (pan == 0) return 0.0f;
    const int32_t magnitude = pan < 0 ? -pan : pan;
    // Pan 600 gives f of about 0.499, so the left gain becomes about 0.501 of the volume, 6 dB
    // down.
    const float f = 1.0f - std::pow(10.0f, (float(-magnitude) / 100.0f) / 20.0f);
    return pan < 0 ? -f : f;
}

// Eight bytes per frame hold two 4-byte values, float or int32. The old buffer is freed first, and
// on failure the capacity is 0 until SoundMixerRun grows it.
int SoundMixWorkBufferSet(int floatMixing, uint32_t frames) {
    SOUND_MIXER_STATE& m = g_soundMixer;
    m.floatMixing = floatMixing;
    m.capacity = int32_t(frames);
    if (m.work) MemFree(m.work);
    // At most 0x10000000 frames, so frames * 8 stays within 32 bits.
    m.work = frames <= 0x10000000u ? MemAllocDefault(frames * 8, __FILE__, __LINE__) : nullptr;
    if (!m.work) {
        m.capacity = 0;
        LogPutUtf16(u"自前ミキシング処理用のメモリの確保に失敗しました\n");
        return -1;
    }
    std::memset(m.work, 0, size_t(frames) * 8);
    return 0;
}

// Fails unless self-mixing is on. With a capacity of 1024, 2500 frames are mixed as 1024, 1024 and
// 452.
int SoundMixerRun(uint8_t* left, uint8_t* right, int step, uint32_t frames) {
    if (!SoundOutputStateGet().selfMixing) return -1;
    SOUND_MIXER_STATE& m = g_soundMixer;
    LockScope hold(&m.lock, __FILE__, __LINE__);
    if (frames > uint32_t(m.capacity) || !m.work) {
        // A failed growth keeps the old buffer and capacity.
        void* grown = frames <= 0x10000000u ? MemReallocDefault(m.work, frames * 8, __FILE__, __LINE__) : nullptr;
        // Without a larger work buffer the block is mixed in pieces that fit.
        if (grown) {
            m.work = grown;
            m.capacity = int32_t(frames);
        }
    }
    if (!m.work || m.capacity <= 0) return -1;
    while (frames > 0) {
        const uint32_t block = frames < uint32_t(m.capacity) ? frames : uint32_t(m.capacity);
        std::memset(m.work, 0, size_t(block) * 8);
        // next is read first because MixOneBuffer can unlink the node.
        for (PTR_LIST_NODE* node = m.mixList.head.next; node != &m.mixList.tail;) {
            PTR_LIST_NODE* next = node->next;
            MixOneBuffer(m, static_cast<SOUND_BUFFER_REC*>(node->data), block);
            node = next;
        }
        if (m.floatMixing) {
            MixLimit(m, static_cast<float*>(m.work), block);
        } else {
            MixLimit(m, static_cast<int32_t*>(m.work), block);
        }
        MixWriteOutput(m, left, right, step, block);
        // Counts output frames.
        m.framesMixed += block;
        // Each output moves on by one step per frame mixed.
        left += size_t(block) * size_t(step);
        right += size_t(block) * size_t(step);
        frames -= block;
    }
    return 0;
}

}  // namespace MxLib
