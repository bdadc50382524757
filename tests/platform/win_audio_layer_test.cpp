/*
 * Drives the sound module end to end over each real Windows output, and checks that it falls back
 * from WASAPI to DirectSound. ToneWave builds an in-memory WAVE. The LayerThroughOutput fixture
 * installs the headless platform with one system output and the native clock, then loads and plays
 * that WAVE; TearDown shuts both modules and restores the services captured before SetUp. The
 * fallback test installs a WASAPI-then-DirectSound chain and a NoThreads service, so WASAPI's
 * render thread cannot be spawned. It then reads the module's log from a layer folder to check the
 * order of its lines.
 */
#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "mxlib/sound/sound.h"
#include "mxlib/sound/sound_buffer.h"
#include "mxlib/sound/sound_fixture.h"
#include "mxlib/sound/sound_convert.h"
#include "mxlib/sound/sound_mixer.h"
#include "mxlib/sound/sound_output.h"
#include "platform/headless.h"
#include "platform/windows/audio_outputs.h"
#include "support/layer_folder.h"
#include "support/log_lines.h"

namespace win_audio_layer_test {

// A 16-bit stereo WAVE of a 441 Hz tone at 44100 Hz, `frames` frames long.
std::vector<uint8_t> ToneWave(uint32_t frames) {
    // Header fields and samples are appended little-endian. The RIFF size covers everything after
    // its own eight bytes, so 4410 frames give 17640 data bytes and a RIFF size of 36 + 17640 =
    // 17676.
    std::vector<uint8_t> out;
    // Writes the low 16 bits of v, low byte first.
    auto put16 = [&out](uint32_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    // Splits a 32-bit value into two little-endian halves, low half first.
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    // Copies exactly four characters of the chunk tag, without its terminator.
    auto id = [&out](const char* s) { out.insert(out.end(), s, s + 4); };
    id("RIFF");
    put32(36 + frames * 4);
    id("WAVE");
    id("fmt ");
    put32(16);
    // PCM tag, two channels, 44100 frames a second, 176400 bytes a second, four bytes a frame and
    // 16 bits a sample. These match the four bytes each frame takes in the loop below.
    put16(1);
    put16(2);
    put32(44100);
    put32(44100 * 4);
    put16(4);
    put16(16);
    id("data");
    put32(frames * 4);
    for (uint32_t i = 0; i < frames; ++i) {
        // Amplitude 8000 of a 441 Hz sine. Casting through int16_t to uint16_t keeps the
        // two's-complement bits of negative samples, so put16 writes them unchanged; both channels
        // get the same sample.
        const auto v = uint16_t(int16_t(std::lround(8000.0 * std::sin(2.0 * 3.14159265358979 * 441.0 * i / 44100.0))));
        put16(v);
        put16(v);
    }
    return out;
}

// One instantiation: the label that names the test, and a function returning the output service to
// install.
struct LayerCase {
    const char* name;
    Platform::AudioOutputService* (*output)();
};

// Lets googletest print a case by its label instead of its raw bytes.
void PrintTo(const LayerCase& c, std::ostream* out) {
    *out << c.name;
}

// The sound module over one system output, with the real clock so its sleeps wait.
class LayerThroughOutput : public ::testing::TestWithParam<LayerCase> {
protected:
    // The headless services are kept except two. Audio becomes the case's system output, and the
    // clock becomes the native one so that waits take real time. The convert module starts here;
    // each test starts the sound module itself.
    void SetUp() override {
        Platform::Services services = platform_.Services();
        services.audio = GetParam().output();
        services.clock = Platform::NativeServices().clock;
        Platform::Install(services);
        ASSERT_EQ(MxLib::SoundConvertModuleInit(), 0);
    }
    // Shuts the sound module, then the convert module, the reverse of their start, and reinstalls
    // the services in effect before SetUp.
    void TearDown() override {
        MxLib::SoundModuleTerminate();
        MxLib::SoundConvertModuleTerminate();
        Platform::Install(previous_);
    }
    Platform::HeadlessPlatform platform_;
    // Initialized when the fixture is constructed, before SetUp installs anything, so it holds the
    // services TearDown must restore.
    Platform::Services previous_ = Platform::Installed();
};

// A tone loaded and played through the layer reaches its end through the device's pulls,
// the device's clock answers while it plays, and the module stops and starts again.
TEST_P(LayerThroughOutput, PlaysAToneToItsEnd) {
    // Two rounds show the module can be terminated and initialized again over the same output.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // A machine without this output skips rather than fails.
        if (MxLib::SoundModuleInit() != 0) GTEST_SKIP() << "the output did not start";
        ASSERT_TRUE(MxLib::SoundIsReady());
        const std::vector<uint8_t> wave = ToneWave(4410);
        const MxLib::HANDLE_ID h = MxLib::SoundLoadFromMemory(wave.data(), int(wave.size()), 1, -1);
        ASSERT_NE(h, -1);
        // Snapshot of the mixer's running frame count, so the check after playback counts only
        // this tone's frames.
        const uint64_t mixedBefore = MxLib::SoundMixerStateGet().framesMixed;
        ASSERT_EQ(MxLib::SoundPlay(h, MxLib::kSoundPlayBack, 0), 0);
        uint64_t position = 0, frequency = 0;
        // Asked right after the play starts, the device clock must answer with a nonzero
        // frequency.
        EXPECT_EQ(MxLib::SoundWin_TotalPlaySamplesGet(&position, &frequency), 0);
        EXPECT_GT(frequency, 0u);
        // Polls up to 300 times at 10 ms, about three seconds, for a tone that lasts 0.1 s at
        // 44100 Hz.
        for (int i = 0; i < 300 && MxLib::SoundIsPlaying(h) == 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(MxLib::SoundIsPlaying(h), 0) << "the tone never reached its end";
        // At the device's rate the tone spans at least its own length of mixed frames.
        const uint64_t rate = MxLib::SoundMixerStateGet().rate;
        // With a device rate of 48000 the bound is 4410 × 48000 / 44100 − 1 = 4799 frames; at
        // 44100 it is 4409. The minus one leaves a frame of slack for the integer division.
        EXPECT_GE(MxLib::SoundMixerStateGet().framesMixed - mixedBefore, 4410u * rate / 44100u - 1u);
        ASSERT_EQ(MxLib::SoundModuleTerminate(), 0);
        EXPECT_FALSE(MxLib::SoundIsReady());
    }
}

// Each label becomes the suffix of its test's name.
INSTANTIATE_TEST_SUITE_P(Outputs, LayerThroughOutput,
                         ::testing::Values(LayerCase{"XAudio2", &Platform::Native::XAudio2Output},
                                           LayerCase{"WASAPI", &Platform::Native::WasapiOutput},
                                           LayerCase{"DirectSound", &Platform::Native::DirectSoundOutput}),
                         [](const ::testing::TestParamInfo<LayerCase>& info) { return std::string(info.param.name); });

// Threads refused while installed, the rest as before.
class NoThreads final : public Platform::ThreadService {
public:
    // Installs itself over the services in effect at construction. Every call but Spawn goes to
    // the native thread service, not to the service it replaced.
    NoThreads() : previous_(Platform::Installed()), real_(Platform::NativeServices().threads) {
        Platform::Services services = previous_;
        services.threads = this;
        Platform::Install(services);
    }
    // Reinstalls the services captured at construction.
    ~NoThreads() override { Platform::Install(previous_); }
    std::unique_ptr<Platform::Lock> CreateLock() override { return real_->CreateLock(); }
    // Returning nullptr for every spawn is how a thread that cannot be made is simulated.
    std::unique_ptr<Platform::Thread> Spawn(Body, void*) override { return nullptr; }
    void SuspendSelf() override { real_->SuspendSelf(); }
    uint32_t CurrentThreadId() override { return real_->CurrentThreadId(); }
    std::unique_ptr<Platform::Event> NewEvent(bool manualReset) override { return real_->NewEvent(manualReset); }

private:
    Platform::Services previous_;
    Platform::ThreadService* real_;
};

// WASAPI whose render thread cannot be made: the start fails at that step after what the
// device told of itself, and DirectSound opens to mix the layer's buffers itself.
TEST(LayerFallback, AWasapiStartWithoutItsThreadLeavesTheMixingToDirectSound) {
    Platform::HeadlessPlatform platform;
    Platform::HeadlessPlatform::Scope scope(platform);
    // WASAPI is tried first and DirectSound second; the module opens through this chain once it is
    // installed.
    Platform::Native::AudioOutputChain chain({{Platform::AudioOutputChoice::Wasapi, Platform::Native::WasapiOutput()},
                                              {Platform::AudioOutputChoice::DirectSound,
                                               Platform::Native::DirectSoundOutput()}});
    Platform::Services services = platform.Services();
    services.audio = &chain;
    Platform::Install(services);
    {
        Platform::AudioFormat format;
        Platform::AudioDeviceInfo info;
        uint32_t frames = 0;
        auto pull = [](void*, uint8_t*, uint32_t) {};
        // A direct open with a no-op pull probes whether WASAPI works on this machine at all. The
        // test goes on only when WASAPI can start, so a later failure comes from the refused
        // thread.
        if (!Platform::Native::WasapiOutput()->Open(44100, pull, nullptr, format, frames, info))
            GTEST_SKIP() << "WASAPI did not start";
        Platform::Native::WasapiOutput()->Close();
    }
    TestSupport::LayerFolder folder;
    // The module's log is read back from this folder once both modules are shut.
    ASSERT_TRUE(folder.Enter("sound_fallback_"));
    // From here to the end of the test no thread can be spawned, so WASAPI's start fails at its
    // thread step.
    NoThreads threads;
    ASSERT_EQ(MxLib::SoundConvertModuleInit(), 0);
    const int opened = MxLib::SoundModuleInit();
    // Read while the module is still open, since termination follows.
    const int selfMixing = MxLib::SoundOutputStateGet().selfMixing;
    int voice = -1;
    if (opened == 0) {
        MxLib::SOUND_REC* record = SoundTest::LoadWave16(2, 22050, SoundTest::Ramp(1000), 1);
        // voice stays −1 when the record cannot be loaded, which fails the check below.
        if (record) voice = MxLib::SoundWin_BufferHasVoice(&record->buffers[0]);
        MxLib::SoundModuleTerminate();
    }
    MxLib::SoundConvertModuleTerminate();
    const std::string text = folder.ReadLog();
    folder.Leave();
    // The machine is taken to lack DirectSound only when the module failed and the log shows
    // DirectSound's interface step failing.
    if (opened != 0 && text.find("DirectSoundインターフェースの取得に失敗しました") != std::string::npos)
        GTEST_SKIP() << "DirectSound did not start";
    ASSERT_EQ(opened, 0) << text;
    EXPECT_EQ(selfMixing, 0);
    EXPECT_EQ(voice, 1) << "a DirectSound buffer";

    // The device's lines, each whole (those the device fills in by their fixed start), then
    // the failed step and DirectSound.
    const std::vector<std::string> lines = TestSupport::LogLines(text);
    // The device report starts on the line after WASAPI's setup line.
    auto at = std::find(lines.begin(), lines.end(), "WASAPI の初期化を行います");
    ASSERT_NE(at, lines.end()) << text;
    ++at;
    // The device-name line appears only when the device gave a name, so it is stepped over if
    // present.
    if (at != lines.end() && at->rfind("デバイス名 : ", 0) == 0) ++at;
    // Each line is matched by its prefix only, since it ends in a value the device supplies.
    const char* told[] = {"デフォルト遅延時間 : ", "最小遅延時間       : ", "遅延時間           : ",
                          "チャンネル数  　   : ",  "量子化ビット深度   : ", "有効ビット深度　   : ",
                          "サンプリングレート : ", "データ形式         : "};
    for (const char* start : told) {
        ASSERT_NE(at, lines.end()) << start;
        EXPECT_EQ(at->rfind(start, 0), 0u) << *at << " for " << start;
        ++at;
    }
    // An alignment error from the device adds that line and two more before the thread failure;
    // all three are stepped over.
    if (at != lines.end() && at->find("AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED") != std::string::npos) at += 3;
    const std::vector<std::string> then = {"オーディオ再生用スレッドの作成に失敗しました", "DirectSound の初期化を行います",
                                           "DirectSound インターフェースの取得を行います....  成功",
                                           "引き続きインターフェースの初期化処理...  成功"};
    // Guards the slice below against running past the end of the log.
    ASSERT_GE(lines.end() - at, ptrdiff_t(then.size())) << text;
    EXPECT_EQ(std::vector<std::string>(at, at + ptrdiff_t(then.size())), then) << text;
    EXPECT_EQ(TestSupport::LogLineCount(text, "DirectSound の初期化は正常に終了しました"), 1) << text;
    // The module's closing text keeps its line open for the output's.
    EXPECT_EQ(TestSupport::LogLineCount(text, "サウンド関連の終了処理... DirectSound の終了処理は正常に終了しました"), 1)
        << text;
    // Neither string may appear anywhere in the log.
    EXPECT_EQ(text.find("共有モード"), std::string::npos) << text;
    EXPECT_EQ(text.find("Sound is off"), std::string::npos) << text;
}

}  // namespace win_audio_layer_test
#endif
