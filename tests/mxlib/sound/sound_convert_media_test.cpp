// Method 5 of the sound front end over a fake system reader: samples handed out in blocks,
// seeks that land on the named frame, a failing reader rebuilt once, and the Linux slot.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mxlib/core/memory.h"
#include "mxlib/sound/sound_convert.h"
#include "platform/sound_decoders.h"

namespace sound_convert_media_test_cases {

using namespace MxLib;

// Tests drive the sound converter through FakeMediaReader, installed as the decoder service in
// SetUp and removed in TearDown, which also checks that readers opened equal readers closed. Open
// copies a string into a memory stream and sets up the record with kOnlyMedia as the skip mask.
// Frames then pulls PCM through SoundConvertRun. Because the fake writes each frame's index into
// both channels, every test can check content and position by index alone.
constexpr int kOnlyMedia = 0x3F;

// Stereo 16-bit PCM at 8000 Hz whose frame f holds f in both channels, in samples of 1000
// frames with timestamps rounded down to 100 ns the way real readers give them.
class FakeMediaReader final : public Platform::SoundDecoderService {
public:
    // 10500 is not a multiple of 1000, so the read starting at frame 10000 yields only 500 frames.
    static constexpr int kFrames = 10500;
    static constexpr int kSampleFrames = 1000;

    bool Mp3DecodeWhole(const uint8_t*, size_t, Platform::PcmSink&) override { return false; }
    int MediaReaderOpen(Platform::ByteSource& source, int64_t length, Platform::MediaPcmFormat* format,
                        void** reader) override {
        uint8_t magic[4] = {};
        // Sources not starting with "FAKE" get -1 before opened is counted, so
        // UnreadableDataFallsThrough can expect zero opens.
        if (length < 4 || source.Read(magic, 4) != 4 || std::memcmp(magic, "FAKE", 4) != 0) return -1;
        ++opened;
        *format = {2, 8000, 16, int64_t(kFrames) * 10000000 / 8000};
        *reader = &frame_;
        // Each open restarts at frame 0, so a rebuilt reader replays from the beginning.
        frame_ = 0;
        return 0;
    }
    int MediaReaderRead(void*, int64_t* time, Platform::PcmSink& sink) override {
        // The failure fires once: failAt resets to -1, so a rebuilt reader reads on. With failAt
        // 4000, the read after frames 0 to 3999 fails.
        if (failAt >= 0 && frame_ >= failAt) {
            failAt = -1;
            return -1;
        }
        if (frame_ >= kFrames) return 0;
        const int count = frame_ + kSampleFrames > kFrames ? kFrames - frame_ : kSampleFrames;
        std::vector<int16_t> pcm(size_t(count) * 2);
        for (int i = 0; i < count; ++i) pcm[2 * i] = pcm[2 * i + 1] = int16_t(frame_ + i);
        *time = int64_t(frame_) * 10000000 / 8000 - (frame_ ? 1 : 0);
        frame_ += count;
        // A sink that refuses the block ends the read with 0 rather than an error.
        return sink.Append(pcm.data(), pcm.size() * 2) ? 1 : 0;
    }
    // Seeking rounds down to a 1000-frame boundary: the time for frame 7777 (9721250) lands on
    // frame 7000, so the converter must skip 777 frames itself.
    bool MediaReaderSeek(void*, int64_t time) override {
        // Readers land on the start of the sample that holds the time.
        frame_ = int(time * 8000 / 10000000) / kSampleFrames * kSampleFrames;
        return true;
    }
    // The handle closed must be the one handed out by MediaReaderOpen.
    void MediaReaderClose(void* reader) override {
        EXPECT_EQ(reader, &frame_);
        ++closed;
    }

    int opened = 0;
    int closed = 0;
    int failAt = -1;

private:
    int frame_ = 0;
};

class SoundConvertMedia : public ::testing::Test {
protected:
    void SetUp() override { Platform::SoundDecodersInstall(&fake_); }
    void TearDown() override {
        if (open_) SoundConvertTerminate(&record_);
        if (mem_) MemStreamClose(DATA_STREAM_HANDLE(mem_));
        Platform::SoundDecodersInstall(nullptr);
        EXPECT_EQ(fake_.opened, fake_.closed);
    }
    // bytes_ keeps the data alive for the memory stream; strlen leaves out the terminator.
    bool Open(const char* bytes) {
        bytes_.assign(bytes, bytes + std::strlen(bytes));
        mem_ = MemStreamOpen(bytes_.data(), uint32_t(bytes_.size()));
        stream_ = MemDataStream(mem_);
        open_ = SoundConvertSetup(&record_, &stream_, kOnlyMedia, 2, 0) == 0;
        return open_;
    }
    // Frames read from the current position; each must hold its own index.
    std::vector<int16_t> Frames(int count) {
        std::vector<int16_t> pcm(size_t(count) * 2);
        // The request is in bytes (count frames × 2 channels × 2 bytes); got is also bytes, so got
        // / 2 gives samples.
        const int64_t got = SoundConvertRun(&record_, pcm.data(), int64_t(pcm.size()) * 2);
        pcm.resize(size_t(got / 2));
        return pcm;
    }

    FakeMediaReader fake_;
    std::vector<uint8_t> bytes_;
    MEM_STREAM* mem_ = nullptr;
    DATA_STREAM stream_{};
    SOUND_CONVERT_REC record_{};
    bool open_ = false;
};

TEST_F(SoundConvertMedia, DeliversEverySampleInBlocks) {
    ASSERT_TRUE(Open("FAKE media"));
    EXPECT_EQ(record_.method, kSoundConvertMediaFoundation);
    EXPECT_EQ(record_.outputFormat.blockAlign, 4);
    EXPECT_EQ(record_.outputFormat.avgBytesPerSec, 32000u);
    EXPECT_EQ(record_.blockSize, 4096);
    EXPECT_EQ(SoundConvertPcmSizeGet(&record_), int64_t(FakeMediaReader::kFrames) * 4);
    // Asking for 100 frames beyond the end must still return only kFrames.
    const std::vector<int16_t> all = Frames(FakeMediaReader::kFrames + 100);
    ASSERT_EQ(all.size(), size_t(FakeMediaReader::kFrames) * 2);
    for (int f = 0; f < FakeMediaReader::kFrames; ++f) ASSERT_EQ(all[2 * f], int16_t(f)) << f;
    EXPECT_EQ(SoundConvertIsEnd(&record_), 1);
}

TEST_F(SoundConvertMedia, SeeksLandOnTheNamedFrame) {
    ASSERT_TRUE(Open("FAKE media"));
    // The list mixes forward and backward seeks, the last frame and frame 0.
    for (const int frame : {7777, 1000, 10499, 3, 0}) {
        ASSERT_EQ(SoundConvertSeek(&record_, frame), 0);
        const std::vector<int16_t> got = Frames(1500);
        ASSERT_FALSE(got.empty()) << frame;
        // From frame 10499 only one frame remains, so 2 samples are expected.
        EXPECT_EQ(got.size(), size_t(std::min(1500, FakeMediaReader::kFrames - frame)) * 2) << frame;
        for (size_t i = 0; i < got.size() / 2; ++i) ASSERT_EQ(got[2 * i], int16_t(frame + int(i))) << frame;
    }
}

TEST_F(SoundConvertMedia, AFailedReadRebuildsTheReaderOnce) {
    ASSERT_TRUE(Open("FAKE media"));
    fake_.failAt = 4000;
    const std::vector<int16_t> all = Frames(FakeMediaReader::kFrames);
    ASSERT_EQ(all.size(), size_t(FakeMediaReader::kFrames) * 2);
    for (int f = 0; f < FakeMediaReader::kFrames; ++f) ASSERT_EQ(all[2 * f], int16_t(f)) << f;
    // Two opens means the failed read caused exactly one rebuild.
    EXPECT_EQ(fake_.opened, 2);
}

TEST_F(SoundConvertMedia, UnreadableDataFallsThrough) {
    EXPECT_FALSE(Open("not a sound at all"));
    EXPECT_EQ(fake_.opened, 0);
}

#ifndef _WIN32
// Linux has no Media Foundation: its slot answers -1.
TEST(SoundConvertMediaNative, LinuxSlotAnswersMinusOne) {
    // A source with nothing to read, so only the platform slot decides the result.
    struct NoBytes final : Platform::ByteSource {
        size_t Read(void*, size_t) override { return 0; }
        bool Seek(int64_t) override { return true; }
        int64_t Tell() override { return 0; }
    } source;
    Platform::MediaPcmFormat format{};
    void* reader = &format;
    EXPECT_EQ(Platform::NativeSoundDecoders()->MediaReaderOpen(source, 100, &format, &reader), -1);
}
#endif

}  // namespace sound_convert_media_test_cases
