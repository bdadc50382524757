/*
 * Checks the audio output services through one pull callback, RecordPull, which counts pulls,
 * total frames and the largest single request. The native tests open the platform's device and
 * check the format it reports, and they check that pulling stops after Close. A second native
 * test, built only off Windows, makes container growth fail to show that the driver name and
 * failure text are dropped while Open succeeds or fails as it would otherwise. The headless test
 * drives pulls by hand through Render and checks how a request splits into blocks, the captured
 * bytes, its clock and the one-shot device-change flag.
 */
#include "platform/audio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/container_growth.h"
#include "platform/headless_audio.h"

namespace audio_test_cases {

// Atomics, because a native device may call RecordPull from its own thread while the test reads
// these counts.
struct PullRecord {
    std::atomic<int> pulls{0};
    std::atomic<uint64_t> frames{0};
    std::atomic<uint32_t> largest{0};
};

void RecordPull(void* user, uint8_t* data, uint32_t frames) {
    auto* record = static_cast<PullRecord*>(user);
    ++record->pulls;
    record->frames += frames;
    // Tracks the largest single request so the test can later hold it against the maxFrames that
    // Open announced.
    if (frames > record->largest) record->largest = frames;
    (void)data;
}

// The device output of this target: it opens in a format the mixer can write, pulls no more
// than it announced, and stops pulling once closed. Wine plays into its null device here.
TEST(NativeAudio, OpensPullsAndCloses) {
#if !defined(_WIN32)
    // Machines without a sound card still exercise SDL's own device thread.
    if (!std::getenv("SDL_AUDIODRIVER")) setenv("SDL_AUDIODRIVER", "dummy", 1);
#endif
    Platform::AudioOutputService* audio = Platform::NativeAudio();
    ASSERT_NE(audio, nullptr);
    PullRecord record;
    Platform::AudioFormat format;
    Platform::AudioDeviceInfo info;
    uint32_t maxFrames = 0;
    // A failed first open skips the test rather than failing it, since a machine may have no
    // usable device.
    if (!audio->Open(44100, &RecordPull, &record, format, maxFrames, info)) GTEST_SKIP() << "no audio device";
    // The device is already open here, so a second Open must be refused.
    EXPECT_FALSE(audio->Open(44100, &RecordPull, &record, format, maxFrames, info)) << "one stream at a time";
    EXPECT_GE(format.channels, 1);
    EXPECT_GT(format.rate, 0u);
    EXPECT_TRUE(format.validBits == 16 || format.validBits == 24 || format.validBits == 32);
    // The block is one container per channel; for example, 2 channels in 32-bit containers give 2
    // * 32 / 8 = 8 bytes.
    EXPECT_EQ(format.blockAlign, format.channels * format.containerBits / 8);
    // This holds only when isFloat is false or the container is 32 bits, so float samples are
    // accepted only in 32-bit containers.
    EXPECT_EQ(format.isFloat, format.isFloat && format.containerBits == 32);
    EXPECT_GT(maxFrames, 0u);
    // Waits up to 500 * 10 ms = 5 s for three pulls, giving the device thread time to start.
    for (int i = 0; i < 500 && record.pulls < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    audio->Close();
    EXPECT_GE(record.pulls.load(), 1);
    EXPECT_LE(record.largest.load(), maxFrames);
    // If the pull count stays the same 50 ms after Close, the device thread has stopped calling
    // back.
    const int after = record.pulls;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(record.pulls.load(), after);
    // This test never signals a device change, so no change may be reported.
    EXPECT_FALSE(audio->DefaultDeviceChangedTake());
}

#if !defined(_WIN32)
// The driver's name and the words of a failure only feed the log: where they cannot be kept
// the device opens, or fails, all the same, without them.
TEST(NativeAudio, ItsNameAndWhyItFailedAreLeftOutWithoutMemory) {
    // Keeps the caller's driver choice so it can be put back after the rows change it.
    const char* was = std::getenv("SDL_AUDIODRIVER");
    const std::string saved = was ? was : "";
    struct Row {
        const char* driver;
        bool opens;
    };
    for (const Row& row : {Row{"dummy", true}, Row{"no-such-driver", false}}) {
        SCOPED_TRACE(row.driver);
        setenv("SDL_AUDIODRIVER", row.driver, 1);
        for (const bool limited : {false, true}) {
            SCOPED_TRACE(limited ? "without memory" : "with memory");
            Platform::AudioOutputService* audio = Platform::NativeAudio();
            ASSERT_NE(audio, nullptr);
            PullRecord record;
            Platform::AudioFormat format;
            Platform::AudioDeviceInfo info;
            uint32_t maxFrames = 0;
            const size_t limit = Platform::ContainerGrowthLimit();
            // A limit of 1 makes container growth fail, so the name and failure text cannot be
            // stored; the old limit is restored right after Open so nothing else runs under it.
            if (limited) Platform::ContainerGrowthLimit() = 1;
            const bool opened = audio->Open(44100, &RecordPull, &record, format, maxFrames, info);
            Platform::ContainerGrowthLimit() = limit;
            EXPECT_EQ(opened, row.opens);
            if (opened) {
                audio->Close();
                EXPECT_EQ(info.output, "SDL");
                // Without memory the name is left empty, while the output label is still filled
                // in.
                EXPECT_EQ(info.name, limited ? "" : "dummy");
            } else {
                // The failure text is present only when memory was available to hold it.
                EXPECT_EQ(info.failure.empty(), limited) << info.failure;
            }
        }
    }
    if (was)
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
}
#endif

TEST(HeadlessAudio, RendersInBlocksAndKeepsItsClock) {
    Platform::HeadlessAudio audio;
    // The format has rate 0, and Open fills in the rate from the preferred rate, here 48000.
    audio.SetFormat({2, 0, 16, 16, false, 4});
    audio.SetMaxFrames(100);
    PullRecord record;
    Platform::AudioFormat format;
    Platform::AudioDeviceInfo info;
    uint32_t maxFrames = 0;
    // Rendering before Open produces nothing and reports false.
    EXPECT_FALSE(audio.Render(10));
    ASSERT_TRUE(audio.Open(48000, &RecordPull, &record, format, maxFrames, info));
    EXPECT_EQ(format.rate, 48000u);
    EXPECT_EQ(maxFrames, 100u);
    // With at most 100 frames per pull, 250 frames take pulls of 100, 100 and 50, which is 3
    // pulls; at 4 bytes a frame that captures 1000 bytes.
    ASSERT_TRUE(audio.Render(250));
    EXPECT_EQ(record.pulls.load(), 3);
    EXPECT_EQ(record.largest.load(), 100u);
    EXPECT_EQ(audio.Captured().size(), 1000u);
    uint64_t position = 0, frequency = 0;
    ASSERT_TRUE(audio.PlayedClock(position, frequency));
    // The clock counts frames rendered, ticking at the open rate.
    EXPECT_EQ(position, 250u);
    EXPECT_EQ(frequency, 48000u);
    audio.SignalDeviceChange();
    EXPECT_TRUE(audio.DefaultDeviceChangedTake());
    // Taking the flag clears it, so a second take reports no change.
    EXPECT_FALSE(audio.DefaultDeviceChangedTake());
    audio.Close();
    // Once the device is closed it has no clock to report.
    EXPECT_FALSE(audio.PlayedClock(position, frequency));
}

}  // namespace audio_test_cases
