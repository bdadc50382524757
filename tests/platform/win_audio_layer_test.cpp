#ifdef _WIN32
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "mxlib/sound/sound.h"
#include "mxlib/sound/sound_convert.h"
#include "mxlib/sound/sound_mixer.h"
#include "mxlib/sound/sound_output.h"
#include "platform/headless.h"
#include "platform/windows/audio_outputs.h"

namespace win_audio_layer_test {

// A 16-bit stereo WAVE of a 441 Hz tone at 44100 Hz, `frames` frames long.
std::vector<uint8_t> ToneWave(uint32_t frames) {
    std::vector<uint8_t> out;
    auto put16 = [&out](uint32_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    auto id = [&out](const char* s) { out.insert(out.end(), s, s + 4); };
    id("RIFF");
    put32(36 + frames * 4);
    id("WAVE");
    id("fmt ");
    put32(16);
    put16(1);
    put16(2);
    put32(44100);
    put32(44100 * 4);
    put16(4);
    put16(16);
    id("data");
    put32(frames * 4);
    for (uint32_t i = 0; i < frames; ++i) {
        const auto v = uint16_t(int16_t(std::lround(8000.0 * std::sin(2.0 * 3.14159265358979 * 441.0 * i / 44100.0))));
        put16(v);
        put16(v);
    }
    return out;
}

struct LayerCase {
    const char* name;
    Platform::AudioOutputService* (*output)();
};

void PrintTo(const LayerCase& c, std::ostream* out) {
    *out << c.name;
}

// The sound module over one system output, with the real clock so its sleeps wait.
class LayerThroughOutput : public ::testing::TestWithParam<LayerCase> {
protected:
    void SetUp() override {
        Platform::Services services = platform_.Services();
        services.audio = GetParam().output();
        services.clock = Platform::NativeServices().clock;
        Platform::Install(services);
        ASSERT_EQ(MxLib::SoundConvertModuleInit(), 0);
    }
    void TearDown() override {
        MxLib::SoundModuleTerminate();
        MxLib::SoundConvertModuleTerminate();
        Platform::Install(previous_);
    }
    Platform::HeadlessPlatform platform_;
    Platform::Services previous_ = Platform::Installed();
};

// A tone loaded and played through the layer reaches its end through the device's pulls,
// the device's clock answers while it plays, and the module stops and starts again.
TEST_P(LayerThroughOutput, PlaysAToneToItsEnd) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (MxLib::SoundModuleInit() != 0) GTEST_SKIP() << "the output did not start";
        ASSERT_TRUE(MxLib::SoundIsReady());
        const std::vector<uint8_t> wave = ToneWave(4410);
        const MxLib::HANDLE_ID h = MxLib::SoundLoadFromMemory(wave.data(), int(wave.size()), 1, -1);
        ASSERT_NE(h, -1);
        const uint64_t mixedBefore = MxLib::SoundMixerStateGet().framesMixed;
        ASSERT_EQ(MxLib::SoundPlay(h, MxLib::kSoundPlayBack, 0), 0);
        uint64_t position = 0, frequency = 0;
        EXPECT_EQ(MxLib::SoundWin_TotalPlaySamplesGet(&position, &frequency), 0);
        EXPECT_GT(frequency, 0u);
        for (int i = 0; i < 300 && MxLib::SoundIsPlaying(h) == 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(MxLib::SoundIsPlaying(h), 0) << "the tone never reached its end";
        // At the device's rate the tone spans at least its own length of mixed frames.
        const uint64_t rate = MxLib::SoundMixerStateGet().rate;
        EXPECT_GE(MxLib::SoundMixerStateGet().framesMixed - mixedBefore, 4410u * rate / 44100u - 1u);
        ASSERT_EQ(MxLib::SoundModuleTerminate(), 0);
        EXPECT_FALSE(MxLib::SoundIsReady());
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, LayerThroughOutput,
                         ::testing::Values(LayerCase{"XAudio2", &Platform::Native::XAudio2Output},
                                           LayerCase{"WASAPI", &Platform::Native::WasapiOutput},
                                           LayerCase{"DirectSound", &Platform::Native::DirectSoundOutput}),
                         [](const ::testing::TestParamInfo<LayerCase>& info) { return std::string(info.param.name); });

}  // namespace win_audio_layer_test
#endif
