#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "mxlib/sound/soft_sound.h"
#include "mxlib/sound/sound_fixture.h"
#include "mxlib/sound/sound_mixer.h"

namespace soft_sound_stretch_test_cases {

struct StretchOracleCase {
    const char* name;
    int64_t sourceFrames, destinationFrames;
    int channels, rate, bits;
    const int16_t* in16;
    const int16_t* out16;
    const uint8_t* in8;
    const uint8_t* out8;
};
struct PitchOracleCase {
    const char* name;
    int64_t sourceFrames, destinationFrames;
    int channels;
    const int16_t* in;
    const int32_t* outSixteenths;  // the float result x 32768 x 16, rounded
};

#include "stretch_oracle.inc"

using namespace MxLib;

constexpr double kTestPi = 3.14159265358979323846;

class SoftSoundStretchTest : public SoundTest::SoundFixture {
protected:
    HANDLE_ID Make(int channels, int bits, int rate, int64_t frames, int isFloat, const void* samples = nullptr) {
        const HANDLE_ID h = SoftSoundCreate(channels, bits, rate, frames, isFloat);
        EXPECT_NE(h, -1);
        if (samples && h != -1) {
            const SOFTSOUND_REC* r = SoftSoundRecGet(h, true);
            std::memcpy(r->samples, samples, size_t(r->frameCount * r->format.blockAlign));
        }
        return h;
    }
    template <typename T>
    const T* Samples(HANDLE_ID h) {
        return reinterpret_cast<const T*>(SoftSoundRecGet(h, true)->samples);
    }
};

// The table the resampler weights come from, at spots the reference computed on its own.
TEST_F(SoftSoundStretchTest, SineTableMatchesTheReference) {
    for (size_t k = 0; k < sizeof(kSineTableSpots) / sizeof(kSineTableSpots[0]); k += 2) {
        EXPECT_EQ(SoundSineTable[kSineTableSpots[k]], kSineTableSpots[k + 1]) << kSineTableSpots[k];
    }
}

// Time stretch of 16-bit and 8-bit sounds, shorter and longer, mono and stereo, through the
// main phase and the tail phase: every sample equals the plain reference's.
TEST_F(SoftSoundStretchTest, TimeStretchEqualsTheReference) {
    for (const StretchOracleCase& c : kStretchOracleCases) {
        SCOPED_TRACE(c.name);
        const void* in = c.bits == 16 ? static_cast<const void*>(c.in16) : c.in8;
        const HANDLE_ID s = Make(c.channels, c.bits, c.rate, c.sourceFrames, 0, in);
        const HANDLE_ID d = Make(c.channels, c.bits, c.rate, c.destinationFrames, 0);
        ASSERT_EQ(SoftSoundTimeStretch(s, d), 0);
        const int64_t count = c.destinationFrames * c.channels;
        int64_t firstDifference = -1;
        for (int64_t k = 0; k < count && firstDifference < 0; ++k) {
            const int got = c.bits == 16 ? Samples<int16_t>(d)[k] : Samples<uint8_t>(d)[k];
            const int want = c.bits == 16 ? c.out16[k] : c.out8[k];
            if (got != want) firstDifference = k;
        }
        EXPECT_EQ(firstDifference, -1);
        HandleDelete(s, 0, 0);
        HandleDelete(d, 0, 0);
    }
}

// The float variant runs the same periods and cross-fades: on samples that are exact in
// both, it lands within a rounding of the 16-bit result.
TEST_F(SoftSoundStretchTest, FloatTimeStretchFollowsTheIntegerOne) {
    const StretchOracleCase& c = kStretchOracleCases[2];
    ASSERT_EQ(std::string_view(c.name), "shorter_11025_stereo16");
    std::vector<float> in(size_t(c.sourceFrames * c.channels));
    for (size_t k = 0; k < in.size(); ++k) in[k] = float(c.in16[k]);
    const HANDLE_ID s = Make(c.channels, 32, c.rate, c.sourceFrames, 1, in.data());
    const HANDLE_ID d = Make(c.channels, 32, c.rate, c.destinationFrames, 1);
    ASSERT_EQ(SoftSoundTimeStretch(s, d), 0);
    int worst = 0;
    for (int64_t k = 0; k < c.destinationFrames * c.channels; ++k) {
        worst = std::max(worst, std::abs(int(Samples<float>(d)[k]) - c.out16[k]));
    }
    EXPECT_LE(worst, 1);
}

TEST_F(SoftSoundStretchTest, PitchShiftEqualsTheReference) {
    for (const PitchOracleCase& c : kPitchOracleCases) {
        SCOPED_TRACE(c.name);
        const int64_t inCount = c.sourceFrames * c.channels;
        const int64_t outCount = c.destinationFrames * c.channels;
        // Float sounds: the weights are exact integers, so only the float sums may differ.
        std::vector<float> in(static_cast<size_t>(inCount));
        for (int64_t k = 0; k < inCount; ++k) in[size_t(k)] = float(c.in[k]) * (1.0f / 32768.0f);
        const HANDLE_ID fs = Make(c.channels, 32, 8000, c.sourceFrames, 1, in.data());
        const HANDLE_ID fd = Make(c.channels, 32, 8000, c.destinationFrames, 1);
        ASSERT_EQ(SoftSoundPitchShift(fs, fd), 0);
        double worst = 0;
        for (int64_t k = 0; k < outCount; ++k) {
            const double got = double(Samples<float>(fd)[k]) * 32768.0 * 16.0;
            worst = std::max(worst, std::fabs(got - double(c.outSixteenths[k])));
        }
        EXPECT_LT(worst, 16.0);  // under one 16-bit step
        // 16-bit sounds go through float sounds of their own and come back truncated.
        const HANDLE_ID is = Make(c.channels, 16, 8000, c.sourceFrames, 0, c.in);
        const HANDLE_ID id = Make(c.channels, 16, 8000, c.destinationFrames, 0);
        ASSERT_EQ(SoftSoundPitchShift(is, id), 0);
        for (int64_t k = 0; k < outCount; ++k) {
            const double exact = double(c.outSixteenths[k]) / 16.0;
            ASSERT_LE(std::fabs(double(Samples<int16_t>(id)[k]) - std::trunc(std::clamp(exact, -32768.0, 32767.0))),
                      1.0)
                << k;
        }
    }
}

TEST_F(SoftSoundStretchTest, RefusalsLeaveTheDestinationAlone) {
    const std::vector<int16_t> ramp = SoundTest::Ramp(3000);
    const HANDLE_ID s = Make(2, 16, 44100, 3000, 0, ramp.data());
    const HANDLE_ID same = Make(2, 16, 44100, 3000, 0);
    const HANDLE_ID otherRate = Make(2, 16, 22050, 2000, 0);
    const HANDLE_ID otherWidth = Make(2, 8, 44100, 2000, 0);
    const HANDLE_ID mono = Make(1, 16, 44100, 2000, 0);
    const HANDLE_ID floaty = Make(2, 32, 44100, 2000, 1);
    const HANDLE_ID barelyShorter = Make(2, 16, 44100, 2998, 0);  // 512 x 3000 / 2998 < 513
    const HANDLE_ID slowSource = Make(1, 16, 150, 300, 0);        // a period of no frames
    const HANDLE_ID slowDestination = Make(1, 16, 150, 200, 0);
    const HANDLE_ID empty = Make(2, 16, 44100, 0, 0);
    for (const HANDLE_ID d : {same, otherRate, otherWidth, mono, floaty, barelyShorter, slowDestination}) {
        std::memset(SoftSoundRecGet(d, true)->samples, 0x5A, 4);
    }
    for (const HANDLE_ID d : {same, otherRate, otherWidth, mono, floaty}) {
        EXPECT_EQ(SoftSoundTimeStretch(s, d), -1);
        EXPECT_EQ(SoftSoundPitchShift(s, d), -1);
        EXPECT_EQ(Samples<uint8_t>(d)[3], 0x5A);
    }
    EXPECT_EQ(SoftSoundTimeStretch(s, barelyShorter), -1);
    EXPECT_EQ(Samples<uint8_t>(barelyShorter)[3], 0x5A);
    EXPECT_EQ(SoftSoundTimeStretch(slowSource, slowDestination), -1);
    EXPECT_EQ(Samples<uint8_t>(slowDestination)[3], 0x5A);
    EXPECT_EQ(SoftSoundPitchShift(empty, s), -1);
    EXPECT_EQ(SoftSoundTimeStretch(-1, s), -1);
    // A source that ends before the destination is full leaves silence behind it.
    const HANDLE_ID longer = Make(2, 16, 44100, 3000 * 3, 0);
    ASSERT_EQ(SoftSoundTimeStretch(empty, longer), 0);
    for (int64_t k = 0; k < 3000 * 3 * 2; ++k) ASSERT_EQ(Samples<int16_t>(longer)[k], 0);
}

#ifndef _WIN32
// The frequency sox measures in a WAVE file of the samples ("Rough frequency" of its stat).
double SoxFrequency(const std::vector<int16_t>& samples, uint32_t rate) {
    const std::vector<uint8_t> wave = SoundTest::Wave16(1, rate, samples);
    char path[] = "/tmp/pitch_sox_XXXXXX.wav";
    const int fd = mkstemps(path, 4);
    if (fd < 0) return -1;
    FILE* file = fdopen(fd, "wb");
    std::fwrite(wave.data(), 1, wave.size(), file);
    std::fclose(file);
    const std::string command = std::string("sox ") + path + " -n stat 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    double frequency = -1;
    char line[256];
    while (pipe && std::fgets(line, sizeof(line), pipe)) {
        if (std::strncmp(line, "Rough   frequency:", 18) == 0) frequency = std::atof(line + 18);
    }
    if (pipe) pclose(pipe);
    std::remove(path);
    return frequency;
}

// The loader's pitch stage (stretch to N x p frames, resample back to N) raises a sine's
// pitch by the rate and keeps its length, as sox measures it.
TEST_F(SoftSoundStretchTest, PitchStageRaisesASineBySoxsMeasure) {
    const uint32_t rate = 22050;
    const int64_t n = rate;
    std::vector<int16_t> sine(static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k) sine[size_t(k)] = int16_t(12000 * std::sin(2 * kTestPi * 440.0 * double(k) / rate));
    ASSERT_NEAR(SoxFrequency(sine, rate), 440.0, 4.4);
    for (const float pitch : {1.5f, 0.75f, 3.0f}) {
        SCOPED_TRACE(pitch);
        const HANDLE_ID f = Make(1, 16, int(rate), n, 0, sine.data());
        const HANDLE_ID shifted = Make(1, 16, int(rate), n, 0);
        float p = pitch;
        if (p > 2.0f) {
            const HANDLE_ID twice = Make(1, 16, int(rate), 2 * n, 0);
            ASSERT_EQ(SoftSoundTimeStretch(f, twice), 0);
            ASSERT_EQ(SoftSoundPitchShift(twice, f), 0);
            p /= 2.0f;
            HandleDelete(twice, 0, 0);
        }
        const HANDLE_ID work = Make(1, 16, int(rate), int64_t(float(n) * p), 0);
        ASSERT_EQ(SoftSoundTimeStretch(f, work), 0);
        ASSERT_EQ(SoftSoundPitchShift(work, shifted), 0);
        std::vector<int16_t> out(Samples<int16_t>(shifted), Samples<int16_t>(shifted) + n);
        const double measured = SoxFrequency(out, rate);
        EXPECT_NEAR(measured, 440.0 * pitch, 4.4 * pitch);
        for (const HANDLE_ID h : {f, shifted, work}) HandleDelete(h, 0, 0);
    }
}
#endif

// The whole route of a load with the pitch switch on: the sound handle ends with the same
// number of frames as the file, as 16-bit PCM at the file's rate.
TEST_F(SoftSoundStretchTest, LoadWithThePitchSwitchOn) {
    std::vector<int16_t> sine(8000);
    for (size_t k = 0; k < sine.size(); ++k) sine[k] = int16_t(9000 * std::sin(2 * kTestPi * 300.0 * double(k) / 8000));
    const std::vector<uint8_t> wave = SoundTest::Wave16(1, 8000, sine);
    SOUND_LOAD_PARAMS params;
    SoundLoadParamsInit(&params);
    EXPECT_EQ(params.pitchShift, 0);
    EXPECT_EQ(params.timeStretch, 0);
    params.pitchShift = 1;
    params.pitchRate = 1.25f;
    const HANDLE_ID pitched = SoundMemLoad(&params, 1, -1, wave.data(), int(wave.size()), 1, -1, 0, nullptr);
    ASSERT_NE(pitched, -1);
    EXPECT_EQ(SoundTotalSamplesGet(pitched), 8000);
    SoundLoadParamsInit(&params);
    params.timeStretch = 1;
    params.timeStretchRate = 1.5f;
    const HANDLE_ID stretched = SoundMemLoad(&params, 1, -1, wave.data(), int(wave.size()), 1, -1, 0, nullptr);
    ASSERT_NE(stretched, -1);
    EXPECT_EQ(SoundTotalSamplesGet(stretched), 12000);
    const std::vector<uint8_t> junk(300, 0x11);
    EXPECT_EQ(SoundMemLoad(&params, 1, -1, junk.data(), int(junk.size()), 1, -1, 0, nullptr), -1);
}

}  // namespace soft_sound_stretch_test_cases
