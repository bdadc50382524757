// The layer's sound buffers left to DirectSound's own mixing: each is a DirectSound buffer,
// its volume and pan read back as the mapping gives them, its positions and rate read back.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mxlib/sound/sound.h"
#include "mxlib/sound/sound_buffer.h"
#include "mxlib/sound/sound_fixture.h"
#include "mxlib/sound/sound_output.h"
#include "platform/headless.h"
#include "platform/windows/audio_outputs.h"

namespace {

using namespace MxLib;

// Routes the headless platform's audio service to the native one and picks DirectSound mixing for
// every test, then puts the earlier choice back afterwards. scope_ is built from platform_, which
// is declared before it and so exists first.
class DirectSoundBuffers : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::Services services = platform_.Services();
        services.audio = Platform::NativeAudio();
        Platform::Install(services);
        // Read before the set below, so TearDown can restore exactly what was chosen before.
        previousChoice_ = Platform::NativeAudioChoice();
        Platform::NativeAudioChoiceSet(Platform::AudioOutputChoice::DirectSoundMixing);
        ASSERT_EQ(SoundConvertModuleInit(), 0);
        // A failed start is recorded rather than asserted, so each test can skip when DirectSound
        // cannot start on the machine.
        started_ = SoundModuleInit() == 0;
    }
    void TearDown() override {
        // Terminates in the reverse order of SetUp: the sound module only if it started, and the
        // convert module always, since its start was asserted.
        if (started_) SoundModuleTerminate();
        SoundConvertModuleTerminate();
        Platform::NativeAudioChoiceSet(previousChoice_);
    }

    Platform::HeadlessPlatform platform_;
    Platform::HeadlessPlatform::Scope scope_{platform_};
    Platform::AudioOutputChoice previousChoice_ = Platform::AudioOutputChoice::Standard;
    bool started_ = false;
};

TEST_F(DirectSoundBuffers, LayerBuffersAreDirectSoundBuffers) {
    if (!started_) GTEST_SKIP() << "DirectSound did not start";
    // A selfMixing of 0 shows that the layer left mixing to DirectSound rather than mixing itself.
    ASSERT_EQ(SoundOutputStateGet().selfMixing, 0);
    const std::vector<int16_t> samples = SoundTest::Ramp(1000);
    SOUND_REC* record = SoundTest::LoadWave16(2, 22050, samples, 2);
    ASSERT_NE(record, nullptr);
    SOUND_BUFFER_REC& buffer = record->buffers[0];
    // The buffer must carry a DirectSound voice for the reads below to come from DirectSound.
    ASSERT_EQ(SoundWin_BufferHasVoice(&buffer), 1);

    // The data is in DirectSound's buffer, and in the one made from it.
    const std::vector<uint8_t> pcm = SoundTest::Samples16(samples);
    for (SOUND_BUFFER_REC* b : {&record->buffers[0], &record->buffers[1]}) {
        void *part1 = nullptr, *part2 = nullptr;
        uint32_t size1 = 0, size2 = 0;
        // Locking the whole range from offset 0 must come back in the first part, with size1 equal
        // to the PCM byte count.
        ASSERT_EQ(SoundBufferLock(b, 0, uint32_t(pcm.size()), &part1, &size1, &part2, &size2), 0);
        ASSERT_EQ(size1, pcm.size());
        EXPECT_EQ(std::memcmp(part1, pcm.data(), pcm.size()), 0);
        ASSERT_EQ(SoundBufferUnlock(b, part1, size1, part2, size2), 0);
    }

    // The worked mapping, read back from DirectSound.
    struct Row {
        int32_t volume, pan, wantVolume, wantPan;
    };
    // Volumes and pans inside DirectSound's range come back unchanged, while a volume of -20000,
    // below DirectSound's floor of -10000, comes back as -10000.
    for (const Row& row : {Row{-1000, -2000, -1000, -2000}, Row{-1000, 2000, -1000, 2000}, Row{0, 0, 0, 0},
                           Row{-20000, 0, -10000, 0}}) {
        ASSERT_EQ(SoundBufferChannelVolumeSet(&buffer, 0, row.volume), 0);
        ASSERT_EQ(SoundBufferPanSet(&buffer, row.pan), 0);
        // Seeded with 1 so that a LevelsGet that wrote nothing cannot pass the all-zero row.
        int32_t volume = 1, pan = 1;
        ASSERT_TRUE(buffer.system->LevelsGet(volume, pan));
        EXPECT_EQ(volume, row.wantVolume) << row.volume << " " << row.pan;
        EXPECT_EQ(pan, row.wantPan) << row.volume << " " << row.pan;
    }

    // Positions and rates come back from DirectSound (frequency control is among the flags).
    ASSERT_EQ(SoundBufferPositionSet(&buffer, 400), 0);
    uint32_t play = 0;
    ASSERT_EQ(SoundBufferPositionGet(&buffer, &play, nullptr), 0);
    EXPECT_EQ(play, 400u);
    // A position of 4000 is refused with -1.
    EXPECT_EQ(SoundBufferPositionSet(&buffer, 4000), -1);
    ASSERT_EQ(SoundBufferFrequencySet(&buffer, 11025), 0);
    int32_t hz = 0;
    ASSERT_EQ(SoundBufferFrequencyGet(&buffer, &hz), 0);
    EXPECT_EQ(hz, 11025);
    // A rate of 0 is accepted and reads back as 22050, the same figure given to LoadWave16.
    ASSERT_EQ(SoundBufferFrequencySet(&buffer, 0), 0);
    ASSERT_EQ(SoundBufferFrequencyGet(&buffer, &hz), 0);
    EXPECT_EQ(hz, 22050);

    // Playing sets the state that SoundBufferIsPlaying reports, and stopping clears it.
    ASSERT_EQ(SoundBufferPlay(&buffer, 1), 0);
    EXPECT_EQ(SoundBufferIsPlaying(&buffer), 1);
    ASSERT_EQ(SoundBufferStop(&buffer, 0), 0);
    EXPECT_EQ(SoundBufferIsPlaying(&buffer), 0);
}

}  // namespace
#endif
