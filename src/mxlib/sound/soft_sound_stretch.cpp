// Pitch shift and time stretch between soft sounds, and the loader's stages over them.
// Both are exact integer algorithms (only the resampler's final multiply-add is float), so
// their results are the same on every target.
#include <cstring>

#include "mxlib/core/memory.h"
#include "mxlib/sound/soft_sound.h"
#include "mxlib/sound/sound_mixer.h"

namespace MxLib {

namespace {

// Both sound holders of one format, with different lengths.
bool StretchPairOk(const SOFTSOUND_REC* s, const SOFTSOUND_REC* d) {
    // Both transforms map one length onto another, so equal frame counts are refused, as is any
    // difference in tag, channels, rate or width.
    return s && d && !s->isPlayer && !d->isPlayer && s->frameCount != d->frameCount &&
           s->format.formatTag == d->format.formatTag && s->format.channels == d->format.channels &&
           s->format.samplesPerSec == d->format.samplesPerSec && s->format.bitsPerSample == d->format.bitsPerSample;
}

// Weight of a tap `d` 1/128 frames from the centre, in 1/16384: sinc times a raised cosine
// over 257 frames, from the 16-bit sine table.
int64_t PitchTapWeight(int64_t d) {
    // At d 0 the sinc term is set to 16384 directly, which avoids dividing by zero; table indexes
    // are masked to 16 bits so they wrap around the table.
    const int64_t s = d == 0 ? 16384 : int64_t(SoundSineTable[uint64_t(256 * d) & 0xFFFF]) * 16384 / (402 * d);
    const int64_t c = SoundSineTable[uint64_t(65536 * d / 32896 + 16384) & 0xFFFF];
    // The window term times the sinc term, rescaled by 16384 so the weight stays in 1/16384 units.
    return (c * 8192 / 16384 + 8192) * s / 16384;
}

void PitchShiftFloat(const SOFTSOUND_REC* s, SOFTSOUND_REC* d) {
    // The whole source is resampled onto the destination's length, so each output frame moves ls /
    // ld source frames on.
    const int64_t ls = s->frameCount;
    const int64_t ld = d->frameCount;
    const int channels = s->format.channels;
    // The output is zeroed first because taps are added into it; sounds with more than two
    // channels return here and stay silent.
    std::memset(d->samples, 0, size_t(uint32_t(channels * ld * 4)));
    if (channels > 2) return;
    const float* in = reinterpret_cast<const float*>(s->samples);
    float* out = reinterpret_cast<float*>(d->samples);
    // i is the whole source frame and v the remainder in units of 1/ld, so the position moves by
    // exactly ls / ld with no rounding drift.
    int64_t i = 0;
    int64_t v = 0;
    for (int64_t k = 0; k < ld; ++k) {
        // The tap range is taken before the position advances: 64 frames on either side of i (one
        // fewer below when v is non-zero), clamped into the source.
        int64_t low = (v > 0 ? i + 1 : i) - 64;
        int64_t high = i + 64;
        low = low < 0 ? 0 : low > ls - 1 ? ls - 1 : low;
        high = high < 0 ? 0 : high > ls - 1 ? ls - 1 : high;
        // The centre is the following frame's position.
        v += ls;
        // With ls 3 and ld 2, the first step makes v 3, so i becomes 1 and v 1: a fraction of 64
        // in 1/128 frames, or half a frame.
        i += v / ld;
        v %= ld;
        const int64_t fraction = v * 128 / ld;
        for (int64_t u = low; u <= high; ++u) {
            // Distances are in 1/128 frames: source frame u lies (i - u) * 128 + fraction from the
            // centre.
            const float w = float(PitchTapWeight((i - u) * 128 + fraction));
            for (int c = 0; c < channels; ++c) {
                // 6.103515625e-05 is 1/16384, which undoes the weight's fixed-point scale.
                out[k * channels + c] += w * in[u * channels + c] * 6.103515625e-05f;
            }
        }
    }
}

// One sample format of the time stretch: how samples correlate, blend and sound silent.
struct StretchFloat {
    using Sample = float;
    using Sum = float;
    // The value a frame past the end reads as, and the value the output is first filled with.
    static constexpr float kSilence = 0.0f;
    // Term is one product in the correlation sum that picks the period.
    static Sum Term(float p, float q) { return p * q; }
    static float Blend(float p, float q, int64_t k, int64_t t) { return (float(t - k) * p + float(k) * q) / float(t); }
};
struct StretchInt16 {
    using Sample = int16_t;
    using Sum = int32_t;
    static constexpr int16_t kSilence = 0;
    static Sum Term(int16_t p, int16_t q) { return int32_t(p) * q / 32768; }
    // Blend fades linearly from p at k 0 toward q as k nears t: with t 4 and k 1 the result is (3p
    // + q) / 4.
    static int16_t Blend(int16_t p, int16_t q, int64_t k, int64_t t) { return int16_t(((t - k) * p + k * q) / t); }
};
struct StretchUint8 {
    using Sample = uint8_t;
    using Sum = int32_t;
    static constexpr uint8_t kSilence = 128;
    // 8-bit samples are unsigned around 128, so both are centred before multiplying and the
    // product is scaled back by 128.
    static Sum Term(uint8_t p, uint8_t q) { return (int32_t(p) - 128) * (int32_t(q) - 128) / 128; }
    static uint8_t Blend(uint8_t p, uint8_t q, int64_t k, int64_t t) { return uint8_t(((t - k) * p + k * q) / t); }
};

// Sums in 32 bits as the integer formats do, wrapping rather than overflowing.
inline int32_t StretchAdd(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) + uint32_t(b));
}
inline float StretchAdd(float a, float b) {
    return a + b;
}

// One channel of one sound: frames `stride` samples apart; frames past the end read as
// silence and are not written.
template <typename F>
struct StretchChannel {
    // data points at the channel's first sample in the interleaved block, and frame f is at f *
    // stride.
    typename F::Sample* data;
    int64_t frames;
    int stride;
    typename F::Sample At(int64_t f) const { return f < frames ? data[f * stride] : F::kSilence; }
    void Put(int64_t f, typename F::Sample value) {
        if (f < frames) data[f * stride] = value;
    }
};

struct StretchParams {
    // window, shortest and longest are in frames; ratio is source length over destination length
    // in 512ths, so halving a sound gives 1024.
    int64_t window, shortest, longest, ratio;
};

template <typename F>
int64_t StretchPeriodFind(const StretchChannel<F>& x, int64_t i, const StretchParams& p) {
    // For each lag from shortest to longest, the window frames at i are correlated with the frames
    // t later, and the lag with the largest sum is the period. Only a strictly larger sum wins, so
    // ties keep the shorter lag, and if no sum is positive the shortest lag is returned.
    typename F::Sum best = 0;
    int64_t period = p.shortest;
    for (int64_t t = p.shortest; t <= p.longest; ++t) {
        typename F::Sum sum = 0;
        for (int64_t j = 0; j < p.window; ++j) {
            const int64_t a = i + j;
            const int64_t b = i + t + j;
            // a is t frames before b, so stopping when b runs out keeps both reads inside the
            // channel.
            if (b >= x.frames) break;  // the later frame runs out first: the rest are silence
            sum = StretchAdd(sum, F::Term(x.data[a * x.stride], x.data[b * x.stride]));
        }
        if (sum > best) {
            best = sum;
            period = t;
        }
    }
    return period;
}

template <typename F>
void StretchChannelRun(const StretchChannel<F>& x, StretchChannel<F>& y, const StretchParams& p) {
    const int64_t ls = x.frames;
    const int64_t ld = y.frames;
    // Each segment removes one period when shortening and repeats one when lengthening; i is the
    // source frame, o the output frame and l the source step past the handled period.
    const bool shorten = ls > ld;
    int64_t i = 0;
    int64_t o = 0;
    int64_t l = 0;
    auto segment = [&] {
        const int64_t t = StretchPeriodFind(x, i, p);
        if (shorten) {
            // A period is written as a crossfade from the frames at i into those one period later,
            // so two source periods become one output period.
            for (int64_t k = 0; k < t; ++k) y.Put(o + k, F::Blend(x.At(i + k), x.At(i + t + k), k, t));
            if (o + t < ld && i + 2 * t < ls) {
                // l is t / (ratio / 512 - 1) rounded: each segment consumes t + l source frames
                // and writes l, so with ratio 1024 l equals t and two periods become one.
                l = (t * 262144 / (p.ratio - 512) + 256) / 512;
                int64_t c = l - t;
                // The copy is cut so it neither reads past the source nor writes past the
                // destination, and l shrinks with it; when no copy happens, l keeps the previous
                // segment's value, which is 0 at first.
                if (i + t + l > ls) {
                    c = ls - i - 2 * t;
                    l = c + t;
                }
                if (o + t + c > ld) {
                    c = ld - o - t;
                    l = c + t;
                }
                for (int64_t j = 0; j < c; ++j) y.Put(o + t + j, x.At(i + 2 * t + j));
            }
            i += t + l;
            o += l;
        } else {
            // The period at i is written, then a crossfade from the next period back into it, so
            // one source period fills two output periods.
            for (int64_t k = 0; k < t; ++k) {
                y.Put(o + k, x.At(i + k));
                y.Put(o + t + k, F::Blend(x.At(i + t + k), x.At(i + k), k, t));
            }
            if (o + 2 * t < ld && i + t < ls) {
                // l is ratio * t / (512 - ratio) rounded: each segment consumes l source frames
                // and writes t + l, so with ratio 256 (doubling) l equals t.
                l = (p.ratio * t * 512 / (512 - p.ratio) + 256) / 512;
                int64_t c = l - t;
                if (i + l > ls) {
                    c = ls - i - t;
                    l = c + t;
                }
                if (o + 2 * t + c > ld) {
                    c = ld - o - 2 * t;
                    l = c + t;
                }
                for (int64_t j = 0; j < c; ++j) y.Put(o + 2 * t + j, x.At(i + t + j));
            }
            i += l;
            o += t + l;
        }
    };
    // When the source is longer than two longest periods, segments first run only while 2 *
    // longest frames remain in both output and source; the second loop then continues until either
    // one runs out.
    if (ls > 2 * p.longest) {
        while (o + 2 * p.longest < ld) {
            segment();
            if (!(i + 2 * p.longest < ls)) break;
        }
    }
    while (o < ld && i < ls) segment();
}

template <typename F>
void StretchRun(const SOFTSOUND_REC* s, SOFTSOUND_REC* d, const StretchParams& p) {
    const int channels = s->format.channels;
    auto* in = reinterpret_cast<typename F::Sample*>(s->samples);
    auto* out = reinterpret_cast<typename F::Sample*>(d->samples);
    // Frames that no segment writes (behind a short source, or skipped in the tail) are silent.
    for (int64_t n = 0; n < d->frameCount * channels; ++n) out[n] = F::kSilence;
    // Each channel runs separately with its own period search, so the two channels of a stereo
    // sound can pick different periods.
    for (int c = 0; c < channels; ++c) {
        const StretchChannel<F> x{in + c, s->frameCount, channels};
        StretchChannel<F> y{out + c, d->frameCount, channels};
        StretchChannelRun(x, y, p);
    }
}

void SoftSoundDelete(HANDLE_ID& handle) {
    // Resetting to -1 makes a second call do nothing, so temporaries can be released on every
    // path.
    if (handle != -1) HandleDelete(handle, 0, 0);
    handle = -1;
}

}  // namespace

int SoftSoundPitchShift(HANDLE_ID source, HANDLE_ID destination) {
    const SOFTSOUND_REC* s = SoftSoundRecGet(source, false);
    SOFTSOUND_REC* d = SoftSoundRecGet(destination, false);
    // A source without frames has nothing to take taps from.
    if (!StretchPairOk(s, d) || s->frameCount <= 0) return -1;
    if (s->format.formatTag == kWaveFormatFloat) {
        PitchShiftFloat(s, d);
        return 0;
    }
    const int channels = s->format.channels;
    const int rate = int(s->format.samplesPerSec);
    // Integer sources go through float: the source is converted into a temporary of its own
    // length, resampled into one of the destination's length, and converted back into the
    // destination.
    HANDLE_ID first = SoftSoundCreate(channels, 32, rate, s->frameCount, 1);
    if (first == -1) return -1;
    HANDLE_ID second = SoftSoundCreate(channels, 32, rate, d->frameCount, 1);
    if (second == -1) {
        SoftSoundDelete(first);
        return -1;
    }
    SoftSoundIntToFloat(source, first);
    PitchShiftFloat(SoftSoundRecGet(first, false), SoftSoundRecGet(second, false));
    SoftSoundFloatToInt(second, destination);
    SoftSoundDelete(first);
    SoftSoundDelete(second);
    return 0;
}

int SoftSoundTimeStretch(HANDLE_ID source, HANDLE_ID destination) {
    const SOFTSOUND_REC* s = SoftSoundRecGet(source, false);
    SOFTSOUND_REC* d = SoftSoundRecGet(destination, false);
    if (!StretchPairOk(s, d)) return -1;
    const double rate = double(s->format.samplesPerSec);
    StretchParams p;
    // At 44100 Hz the window is 441 frames and periods run from 220 to 882 frames, that is 10 ms,
    // 5 ms and 20 ms.
    p.window = int64_t(rate * 0.01);
    p.shortest = int64_t(rate * 0.005);
    p.longest = int64_t(rate * 0.02);
    // Checked before the ratio divides by the destination length.
    if (d->frameCount <= 0) return -1;
    // For example, 88200 source frames onto 44100 destination frames give 1024.
    p.ratio = int64_t(512.0 * double(s->frameCount) / double(d->frameCount));
    // A period of no frames never moves on, and a ratio of exactly one in 512ths divides by
    // zero: both are refused.
    if (p.shortest <= 0 || (s->frameCount > d->frameCount && p.ratio <= 512)) return -1;
    const int channels = s->format.channels;
    if (channels != 1 && channels != 2) return 0;
    // Only float, 16-bit and 8-bit samples are processed.
    if (s->format.formatTag == kWaveFormatFloat) {
        StretchRun<StretchFloat>(s, d, p);
    } else if (s->format.bitsPerSample == 16) {
        StretchRun<StretchInt16>(s, d, p);
    } else if (s->format.bitsPerSample == 8) {
        StretchRun<StretchUint8>(s, d, p);
    }
    return 0;
}

int SoundFromSoftSound(HANDLE_ID sound, const SOUND_LOAD_PARAMS& settings, HANDLE_ID decoded, int bufferCount,
                       int asyncFlag) {
    // Once any pending load has ended, the decoded sound is copied into a float working sound f of
    // the same length, and every stage runs on f.
    const SOFTSOUND_REC* source = SoftSoundRecGet(decoded, true);
    if (!source || source->isPlayer) return -1;
    const int channels = source->format.channels;
    const int rate = int(source->format.samplesPerSec);
    const int64_t n = source->frameCount;
    HANDLE_ID f = SoftSoundMake(0, channels, 32, rate, n, 1, -1, 0);
    if (f == -1) return -1;
    if (source->format.formatTag == kWaveFormatFloat) {
        SoftSoundCopy(decoded, f);
    } else {
        SoftSoundIntToFloat(decoded, f);
    }
    HANDLE_ID work = -1;
    int result = 0;
    // Pitch is raised by stretching f to n * pitch frames and resampling that back onto f's n
    // frames, so the length is kept.
    if (settings.pitchShift) {
        float pitch = settings.pitchRate;
        // Factors above 2 are applied in steps of 2 through one work sound of 2n frames: a pitch
        // of 5 takes two steps and leaves 1.25 for the final stage.
        if (pitch > 2.0f) {
            work = SoftSoundMake(0, 0, 0, 0, int64_t(2 * n), 0, f, 0);
            if (work == -1) result = -2;
            while (result == 0 && pitch > 2.0f) {
                SoftSoundTimeStretch(f, work);
                SoftSoundPitchShift(work, f);
                pitch /= 2.0f;
            }
            SoftSoundDelete(work);
        }
        if (result == 0) {
            const float frames = float(n) * pitch;
            // The product must lie in [0, 2^31) before it becomes a frame count; outside that
            // range the stage fails with -3.
            work = frames >= 0.0f && frames < 2147483648.0f ? SoftSoundMake(0, 0, 0, 0, int64_t(frames), 0, f, 0) : -1;
            if (work == -1) {
                result = -3;
            } else {
                SoftSoundTimeStretch(f, work);
                SoftSoundPitchShift(work, f);
                SoftSoundDelete(work);
            }
        }
    }
    // The time stretch writes into a new sound of rate * n frames, which then replaces f; work is
    // reset so it is not deleted twice.
    if (result == 0 && settings.timeStretch) {
        const float frames = settings.timeStretchRate * float(n);
        work = frames >= 0.0f && frames < 2147483648.0f ? SoftSoundMake(0, 0, 0, 0, int64_t(frames), 0, f, 0) : -1;
        if (work == -1) {
            result = -4;
        } else {
            SoftSoundTimeStretch(f, work);
            SoftSoundDelete(f);
            f = work;
            work = -1;
        }
    }
    void* image = nullptr;
    int imageSize = 0;
    if (result == 0) {
        // The final float samples are wrapped into an in-memory wave image whose header comes from
        // the record's format.
        const SOFTSOUND_REC* final = SoftSoundRecGet(f, true);
        if (!final) {
            result = -5;
        } else if (WaveImageBuild(&image, &imageSize, &final->format, int(sizeof(SOUND_WAVE_FORMAT)), final->samples,
                                  int(final->format.blockAlign * final->frameCount)) != 0) {
            result = -6;
        }
    }
    if (result == 0) {
        // The nested load gets a copy of the settings with both stages off and their rates at 1,
        // so it does not run them again.
        SOUND_LOAD_PARAMS plain = settings;
        plain.createKind = 0;
        plain.pitchShift = 0;
        plain.timeStretch = 0;
        plain.pitchRate = 1.0f;
        plain.timeStretchRate = 1.0f;
        if (SoundMemLoad(&plain, 0, sound, image, imageSize, bufferCount, -1, asyncFlag, nullptr) != 0) result = -7;
    }
    // Each failing stage has its own code from -2 to -7, and the image and f are released on every
    // path.
    if (image) MemFree(image);
    SoftSoundDelete(f);
    return result;
}

}  // namespace MxLib
