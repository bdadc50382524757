#include "mxlib/sound/sound_mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "mxlib/sound/sound_buffer.h"
#include "mxlib/sound/sound_fixture.h"
#include "platform/audio.h"
#include "platform/services.h"

namespace sound_mixer_test_cases {

using namespace MxLib;
using namespace SoundTest;

// A buffer filled with raw sample bytes, released with the test.
class TestBuffer {
public:
    TestBuffer(uint16_t channels, uint32_t rate, uint16_t bits, const std::vector<uint8_t>& bytes) {
        // Samples narrower than their bytes sit in whole bytes, as the WAVE format stores them.
        const uint16_t align = uint16_t(channels * ((bits + 7) / 8));
        const SOUND_WAVE_FORMAT format{1, channels, rate, rate * align, align, bits, 0};
        ok_ = SoundBufferCreate(&rec_, uint32_t(bytes.size()), &format, nullptr, 1, 0, 0) == 0;
        if (ok_) std::memcpy(rec_.wave->data, bytes.data(), bytes.size());
    }
    TestBuffer(uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples)
        : TestBuffer(channels, rate, 16, Samples16(samples)) {}
    ~TestBuffer() {
        if (rec_.valid) SoundBufferRelease(&rec_);
    }
    bool ok() const { return ok_; }
    SOUND_BUFFER_REC* operator->() { return &rec_; }
    SOUND_BUFFER_REC* get() { return &rec_; }

private:
    SOUND_BUFFER_REC rec_{};
    bool ok_ = false;
};

using SoundMixer = SoundFixture;

std::vector<int16_t> Constant(int frames, int16_t left, int16_t right) {
    std::vector<int16_t> out;
    for (int i = 0; i < frames; ++i) {
        out.push_back(left);
        out.push_back(right);
    }
    return out;
}

TEST_F(SoundMixer, PlaysOnceThenLeavesTheMix) {
    TestBuffer b(2, 44100, Ramp(5));
    ASSERT_TRUE(b.ok());
    ASSERT_EQ(SoundBufferPlay(b.get(), 0), 0);
    const std::vector<int16_t> expected = {1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Render(8), expected);
    EXPECT_EQ(b->playing, 0);
    EXPECT_EQ(b->inMixList, 0);
    EXPECT_EQ(b->playPosition, 5);
    EXPECT_EQ(b->writePosition, 5);
    EXPECT_EQ(SoundBufferIsPlaying(b.get()), 0);
    EXPECT_EQ(SoundMixerStateGet().framesMixed, 8u);
    // Played again without a rewind it stays silent instead of reading past its end.
    ASSERT_EQ(SoundBufferPlay(b.get(), 0), 0);
    EXPECT_EQ(Render(2), std::vector<int16_t>(4, 0));
}

TEST_F(SoundMixer, LoopingBufferWrapsWithinABlock) {
    TestBuffer b(2, 44100, Ramp(3));
    ASSERT_EQ(SoundBufferPlay(b.get(), 1), 0);
    const std::vector<int16_t> expected = {1, -1, 2, -2, 3, -3, 1, -1, 2, -2, 3, -3, 1, -1};
    EXPECT_EQ(Render(7), expected);
    EXPECT_EQ(b->playPosition, 1);
    EXPECT_EQ(b->playing, 1);
}

TEST_F(SoundMixer, EmptyMixIsSilenceAndStillCounts) {
    EXPECT_EQ(Render(300), std::vector<int16_t>(600, 0));
    EXPECT_EQ(SoundMixerStateGet().framesMixed, 300u);
}

TEST_F(SoundMixer, VolumeAndPanGains) {
    struct Case {
        int32_t volume, pan;
        int16_t left, right;
    };
    const Case cases[] = {
        {0, 0, 1000, 1000},      {-10000, 0, 0, 0},     {-20000, 0, 0, 0},   {0, 10000, 0, 1000},
        {0, -10000, 1000, 0},    {-600, 0, 501, 501},   {0, 600, 501, 1000}, {0, -600, 1000, 501},
        {-600, -10000, 501, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.volume << " " << c.pan);
        TestBuffer b(2, 44100, Constant(4, 1000, 1000));
        SoundBufferVolumeSetAll(b.get(), c.volume);
        SoundBufferPanSet(b.get(), c.pan);
        SoundBufferPlay(b.get(), 0);
        EXPECT_EQ(Render(2), (std::vector<int16_t>{c.left, c.right, c.left, c.right}));
    }
}

TEST(SoundMixerFactors, FollowTheDecibelScale) {
    EXPECT_EQ(SoundVolumeFactorOf(0), 1.0f);
    EXPECT_EQ(SoundVolumeFactorOf(-10000), 0.0f);
    EXPECT_NEAR(SoundVolumeFactorOf(-2000), 0.1f, 1e-6);
    EXPECT_NEAR(SoundVolumeFactorOf(-600), 0.5011872f, 1e-6);
    EXPECT_EQ(SoundPanFactorOf(0), 0.0f);
    EXPECT_EQ(SoundPanFactorOf(10000), 1.0f);
    EXPECT_EQ(SoundPanFactorOf(-10000), -1.0f);
    EXPECT_NEAR(SoundPanFactorOf(2000), 0.9f, 1e-6);
    EXPECT_NEAR(SoundPanFactorOf(-2000), -0.9f, 1e-6);
}

TEST_F(SoundMixer, ReadsEachSourceWidthAndLayout) {
    struct Case {
        const char* name;
        uint16_t channels, bits;
        std::vector<uint8_t> frame;
        int16_t left, right;
    };
    const Case cases[] = {
        {"8-bit middle", 1, 8, {128}, 128, 128},
        {"8-bit bottom", 1, 8, {0}, -32768, -32768},
        {"8-bit top", 1, 8, {255}, 32767, 32767},
        {"16-bit mono", 1, 16, {0x34, 0x12}, 0x1234, 0x1234},
        {"24-bit", 2, 24, {0x56, 0x34, 0x12, 0x00, 0x80, 0xFF}, 0x1234, -128},
        {"32-bit", 2, 32, {0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0x80}, 0x1234, -32768},
        {"12 bits in 16", 1, 12, {0x30, 0x12}, 0x1230, 0x1230},
        {"20 bits in 24", 2, 20, {0x50, 0x34, 0x12, 0x00, 0x80, 0xFF}, 0x1234, -128},
        {"six channels", 6, 16, {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0}, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestBuffer b(c.channels, 44100, c.bits, c.frame);
        ASSERT_TRUE(b.ok());
        SoundBufferPlay(b.get(), 0);
        EXPECT_EQ(Render(2), (std::vector<int16_t>{c.left, c.right, 0, 0}));
    }
}

TEST_F(SoundMixer, ResamplesWithLinearInterpolation) {
    const std::vector<int16_t> mono = {0, 1000, 2000};
    {
        TestBuffer b(1, 22050, mono);
        SoundBufferPlay(b.get(), 0);
        const std::vector<int16_t> out = Render(8);
        const int16_t expected[] = {0, 500, 1000, 1500, 2000, 1000, 0, 0};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(out[2 * i], expected[i]) << i;
        EXPECT_EQ(b->playPosition, 3);
        EXPECT_EQ(b->playing, 0);
    }
    {
        // A looping source interpolates across the seam into its first frame.
        TestBuffer b(1, 22050, mono);
        SoundBufferPlay(b.get(), 1);
        const std::vector<int16_t> out = Render(8);
        const int16_t expected[] = {0, 500, 1000, 1500, 2000, 1000, 0, 500};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(out[2 * i], expected[i]) << i;
    }
    {
        // Its own rate set to the output's: whole steps, still through the resampler.
        TestBuffer b(1, 22050, mono);
        SoundBufferFrequencySet(b.get(), 44100);
        EXPECT_EQ(b->resampling, 1);
        SoundBufferPlay(b.get(), 0);
        const std::vector<int16_t> out = Render(4);
        const int16_t expected[] = {0, 1000, 2000, 0};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[2 * i], expected[i]) << i;
    }
}

TEST_F(SoundMixer, LimiterHoldsTheSumAndRecoversInHalfASecond) {
    std::vector<int16_t> loud = Constant(30000, 10000, 10000);
    loud[0] = loud[1] = 30000;
    TestBuffer a(2, 44100, loud), b(2, 44100, loud);
    SoundBufferPlay(a.get(), 0);
    SoundBufferPlay(b.get(), 0);
    const std::vector<int16_t> out = RenderWithRefills(24000, 1000);
    const float g0 = 32767.0f / 60000.0f;
    EXPECT_GE(out[0], 32766);
    EXPECT_LE(out[0], 32767);
    const int32_t release = 44100 / 2;
    for (int n : {1, 2, 100, 11025, release - 1}) {
        const float g = ((1.0f - g0) * float(n)) / float(release) + g0;
        EXPECT_EQ(out[2 * n], int16_t(int32_t(20000.0f * g))) << n;
        EXPECT_EQ(out[2 * n + 1], out[2 * n]) << n;
    }
    EXPECT_LT(out[2 * 100], 20000);
    EXPECT_EQ(out[2 * release], 20000);
    EXPECT_EQ(out[2 * 23999], 20000);
}

TEST_F(SoundMixer, TwoBuffersShareTheirData) {
    TestBuffer a(2, 44100, Ramp(4));
    SOUND_BUFFER_REC copy{};
    ASSERT_EQ(SoundBufferDuplicate(&copy, a.get(), 0), 0);
    EXPECT_EQ(copy.wave, a->wave);
    EXPECT_EQ(a->wave->useCount, 2);
    SoundBufferRelease(a.get());
    EXPECT_EQ(copy.wave->useCount, 1);
    SoundBufferPlay(&copy, 0);
    EXPECT_EQ(Render(2), (std::vector<int16_t>{1, -1, 2, -2}));
    SoundBufferRelease(&copy);
}

// The output written in each of the device formats the mixer serves.
class SoundMixerOutput : public SoundFixture {
protected:
    void Restart(const Platform::AudioFormat& format) {
        SoundModuleTerminate();
        platform_.audio.SetFormat(format);
        ASSERT_EQ(SoundModuleInit(), 0);
    }
    std::vector<uint8_t> RenderBytes(uint32_t frames) {
        platform_.audio.Clear();
        platform_.audio.Render(frames);
        return platform_.audio.Captured();
    }
};

TEST_F(SoundMixerOutput, WritesEachDeviceFormat) {
    struct Case {
        const char* name;
        Platform::AudioFormat format;
        std::vector<uint8_t> bytes;
    };
    const float half = 0.5f, quarter = -0.25f;
    std::vector<uint8_t> floats(8);
    std::memcpy(floats.data(), &half, 4);
    std::memcpy(floats.data() + 4, &quarter, 4);
    const Case cases[] = {
        {"float", {2, 44100, 32, 32, true, 8}, floats},
        {"24 in 32", {2, 44100, 32, 24, false, 8}, {0, 0, 0x40, 0, 0, 0, 0xE0, 0}},
        {"packed 24", {2, 44100, 24, 24, false, 6}, {0, 0, 0x40, 0, 0, 0xE0}},
        {"32-bit", {2, 44100, 32, 32, false, 8}, {0, 0, 0, 0x40, 0, 0, 0, 0xE0}},
        {"mono", {1, 44100, 16, 16, false, 2}, {0, 0x10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart(c.format);
        TestBuffer b(2, 44100, Constant(1, 16384, -8192));
        SoundBufferPlay(b.get(), 0);
        EXPECT_EQ(RenderBytes(1), c.bytes);
    }
}


// A large boost (a movie's volume far above full) is clipped by the limiter and leaves the
// other sounds of the mix alone, in either output; a small one keeps its exact gain.
TEST_F(SoundMixerOutput, ABoostedSoundStaysInTheMixsRange) {
    struct Case {
        const char* name;
        Platform::AudioFormat format;
        int32_t volume;
        int16_t loudRight;
        float right;  // on the 16-bit scale
    };
    const Platform::AudioFormat floats{2, 44100, 32, 32, true, 8}, ints{2, 44100, 16, 16, false, 4};
    const Case cases[] = {
        {"float, +1000 dB", floats, 100000, 1000, 32768},
        {"16-bit, +1000 dB", ints, 100000, 1000, 32767},
        {"16-bit, +100 dB", ints, 10000, 32767, 32767},
        {"float, +6 dB", floats, 600, 1000, 2995.262f},
        {"16-bit, +6 dB", ints, 600, 1000, 2995},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart(c.format);
        TestBuffer loud(2, 44100, Constant(2, 0, c.loudRight));
        TestBuffer plain(2, 44100, Constant(2, 1000, 1000));
        SoundBufferVolumeSetAll(loud.get(), c.volume);
        SoundBufferPlay(loud.get(), 0);
        SoundBufferPlay(plain.get(), 0);
        const std::vector<uint8_t> out = RenderBytes(1);
        float left, right;
        if (c.format.isFloat) {
            std::memcpy(&left, out.data(), 4);
            std::memcpy(&right, out.data() + 4, 4);
            left *= 32768.0f;
            right *= 32768.0f;
        } else {
            int16_t l, r;
            std::memcpy(&l, out.data(), 2);
            std::memcpy(&r, out.data() + 2, 2);
            left = l;
            right = r;
        }
        // The limiter brings the right channel to the bound (within its truncation) and the left
        // down by the same gain.
        const float gain =
            c.right < 32767 ? 1.0f : c.right / (1000.0f + float(c.loudRight) * SoundVolumeFactorOf(c.volume));
        EXPECT_NEAR(left, 1000.0f * gain, 1.0f);
        EXPECT_NEAR(right, c.right, 1.0f);
    }
}

using SoundBuffer = SoundFixture;

TEST_F(SoundBuffer, LockSplitsAtTheEnd) {
    TestBuffer b(2, 44100, Constant(1000, 0, 0));
    void *part1, *part2;
    uint32_t size1, size2;
    ASSERT_EQ(SoundBufferLock(b.get(), 3600, 800, &part1, &size1, &part2, &size2), 0);
    EXPECT_EQ(static_cast<uint8_t*>(part1) - b->wave->data, 3600);
    EXPECT_EQ(size1, 400u);
    EXPECT_EQ(part2, b->wave->data);
    EXPECT_EQ(size2, 400u);
    ASSERT_EQ(SoundBufferLock(b.get(), 0, 4000, &part1, &size1, &part2, &size2), 0);
    EXPECT_EQ(size1, 4000u);
    EXPECT_EQ(part2, nullptr);
    EXPECT_EQ(size2, 0u);
    EXPECT_EQ(SoundBufferLock(b.get(), 0, 4004, &part1, &size1, &part2, &size2), -1);
}

TEST_F(SoundBuffer, SettersClampAndRefuse) {
    TestBuffer b(2, 22050, Constant(1000, 0, 0));
    EXPECT_EQ(SoundBufferPositionSet(b.get(), 4000), -1);
    EXPECT_EQ(SoundBufferPositionSet(b.get(), 3996), 0);
    SoundBufferPanSet(b.get(), 20000);
    EXPECT_EQ(b->pan, 10000);
    SoundBufferPanSet(b.get(), -20000);
    EXPECT_EQ(b->pan, -10000);
    EXPECT_EQ(SoundBufferChannelVolumeSet(b.get(), 8, 0), -1);
    SoundBufferFrequencySet(b.get(), 0);
    EXPECT_EQ(b->setFrequency, -1);
    int32_t hz = 0;
    SoundBufferFrequencyGet(b.get(), &hz);
    EXPECT_EQ(hz, 22050);
    EXPECT_EQ(SoundBuffer3DPositionSet(b.get()), -1);
    SOUND_BUFFER_REC invalid{};
    EXPECT_EQ(SoundBufferPlay(&invalid, 0), -1);
    EXPECT_EQ(SoundBufferCreate(b.get(), 4, &b->format, nullptr, 1, 0, 0), -1);
}

// The headless sink with a device clock the test sets: a device plays behind what it was
// given and counts in units of its own, so its clock runs apart from the frames mixed.
class ClockedSink final : public Platform::AudioOutputService {
public:
    explicit ClockedSink(Platform::HeadlessAudio& sink) : sink_(sink) {}
    bool Open(uint32_t preferredRate, Platform::AudioPull pull, void* user, Platform::AudioFormat& format,
              uint32_t& maxFrames, Platform::AudioDeviceInfo& info) override {
        return sink_.Open(preferredRate, pull, user, format, maxFrames, info);
    }
    void Close() override { sink_.Close(); }
    bool PlayedClock(uint64_t& position, uint64_t& frequency) override {
        position = clock;
        frequency = kClockRate;
        return true;
    }
    bool DefaultDeviceChangedTake() override { return sink_.DefaultDeviceChangedTake(); }
    bool PlaysInRealTime() const override { return false; }

    static constexpr uint64_t kClockRate = 88200;  // two ticks a frame at 44100 Hz
    uint64_t clock = 0;

private:
    Platform::HeadlessAudio& sink_;
};

// The sound module over a sink of the test's own, in front of the headless platform's.
template <class Sink>
class SoundOverSink : public SoundFixture {
protected:
    void SetUp() override {
        Platform::Services services = platform_.Services();
        services.audio = &sink_;
        Platform::Install(services);
        SoundFixture::SetUp();
    }
    Sink sink_{platform_.audio};
};

class SoundBufferClock : public SoundOverSink<ClockedSink> {};

// A playing buffer reports where the device clock says it is, counted from where the mix
// stood when it started; the frames mixed so far (its write position) are another number.
TEST_F(SoundBufferClock, PositionFollowsTheDeviceClock) {
    constexpr int64_t kLength = 44100;
    constexpr uint32_t kMixed = 256;  // frames mixed since the buffer started
    const struct Case {
        const char* name;
        int loop;
        int64_t fromStart;  // the device's position, in frames from where the mix stood at the start
        uint32_t expectedFrames;
    } cases[] = {
        {"before its start", 1, -1, 0},
        {"within its length", 0, 1000, 1000},
        {"a length and a half on, looping", 1, kLength + kLength / 2, uint32_t(kLength / 2)},
        {"a length and a half on, not looping: its full length", 0, kLength + kLength / 2, uint32_t(kLength)},
        {"at its length, looping", 1, kLength, 0},
        {"at its length, not looping", 0, kLength, uint32_t(kLength)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Render(1000);
        const int64_t start = int64_t(SoundMixerStateGet().framesMixed);
        TestBuffer b(2, 44100, Constant(int(kLength), 0, 0));
        ASSERT_EQ(SoundBufferPlay(b.get(), c.loop), 0);
        Render(kMixed);
        ASSERT_EQ(SoundBufferIsPlaying(b.get()), 1);
        // An odd tick is half a frame: the estimate truncates it.
        sink_.clock = uint64_t(start + c.fromStart) * 2 + 1;
        uint32_t play = 0, write = 0;
        ASSERT_EQ(SoundBufferPositionGet(b.get(), &play, &write), 0);
        EXPECT_EQ(play, c.expectedFrames * 4);
        EXPECT_EQ(write, kMixed * 4);
        // A changed frequency, even back to the buffer's own, turns the estimate off for good.
        SoundBufferFrequencySet(b.get(), 0);
        SoundBufferPositionGet(b.get(), &play, nullptr);
        EXPECT_EQ(play, kMixed * 4);
        SoundBufferStop(b.get(), 0);
    }
}

// A device that pulls one block from inside Open, as soon as its format is set (a device's
// own thread may pull that early), into a block with room after it to show a write past it.
class EarlyPullingSink final : public Platform::AudioOutputService {
public:
    explicit EarlyPullingSink(Platform::HeadlessAudio& sink) : sink_(sink) {}
    bool Open(uint32_t preferredRate, Platform::AudioPull pull, void* user, Platform::AudioFormat& format,
              uint32_t& maxFrames, Platform::AudioDeviceInfo& info) override {
        if (!sink_.Open(preferredRate, pull, user, format, maxFrames, info)) return false;
        constexpr uint32_t kFrames = 64;
        constexpr uint8_t kUntouched = 0xA5;
        const size_t bytes = size_t(kFrames) * size_t(format.blockAlign);
        std::vector<uint8_t> block(bytes + kFrames * 16, kUntouched);
        pull(user, block.data(), kFrames);
        if (std::any_of(block.begin() + long(bytes), block.end(), [](uint8_t b) { return b != kUntouched; }))
            ++overruns;
        return true;
    }
    void Close() override { sink_.Close(); }
    bool PlayedClock(uint64_t&, uint64_t&) override { return false; }
    bool DefaultDeviceChangedTake() override { return sink_.DefaultDeviceChangedTake(); }
    bool PlaysInRealTime() const override { return false; }

    int overruns = 0;  // opens whose early pull wrote past its block

private:
    Platform::HeadlessAudio& sink_;
};

class SoundDeviceChange : public SoundOverSink<EarlyPullingSink> {};

// Each change of the default device opens the next one; its first pull may come before Open
// returns, and steps through the new device's block, whatever the device before it had.
TEST_F(SoundDeviceChange, APullDuringOpenStaysInTheNewDevicesBlock) {
    struct Device {
        const char* name;
        Platform::AudioFormat format;
    };
    const Device devices[] = {
        {"float stereo", {2, 48000, 32, 32, true, 8}},
        {"16-bit mono", {1, 48000, 16, 16, false, 2}},
        {"24 in 32 stereo", {2, 44100, 32, 24, false, 8}},
        {"16-bit stereo", {2, 44100, 16, 16, false, 4}},
        {"16-bit stereo again", {2, 44100, 16, 16, false, 4}},
        {"16-bit mono after stereo", {1, 44100, 16, 16, false, 2}},
    };
    TestBuffer b(2, 44100, Constant(44100, 16384, -8192));
    ASSERT_EQ(SoundBufferPlay(b.get(), 1), 0);
    for (const Device& device : devices) {
        SCOPED_TRACE(device.name);
        const int before = sink_.overruns;
        platform_.audio.SetFormat(device.format);
        platform_.audio.SignalDeviceChange();
        ASSERT_EQ(SoundDeviceChangeProcess(), 0);
        ASSERT_EQ(platform_.audio.OpenCount(), int(&device - devices) + 2);
        EXPECT_EQ(sink_.overruns, before);
        // Once open, the device hears the mix again.
        platform_.audio.Clear();
        ASSERT_TRUE(platform_.audio.Render(3));
        const std::vector<uint8_t>& heard = platform_.audio.Captured();
        EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), [](uint8_t v) { return v != 0; }));
    }
    SoundBufferStop(b.get(), 0);
}

}  // namespace sound_mixer_test_cases
