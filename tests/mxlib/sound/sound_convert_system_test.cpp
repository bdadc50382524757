// The system's own decoders behind the platform seam: the codec streams on Windows, where
// the test runs under Wine; MP3 through libmpg123 is checked with the MP3 tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mxlib/core/memory.h"
#include "mxlib/sound/mp3_frame.h"
#include "mxlib/sound/mp3_oracle.h"
#include "mxlib/sound/sound_convert.h"

namespace sound_convert_system_test_cases {

struct AdpcmOracleCase {
    const char* name;
    const unsigned char* file;
    size_t fileSize;
    const unsigned char* pcm;
    size_t pcmSize;
    int channels;
    int rate;
};

#include "adpcm_oracle.inc"

using namespace MxLib;

struct Decoded {
    bool ok = false;
    int method = -1;
    SOUND_WAVE_FORMAT format{};
    std::vector<int16_t> samples;
};

Decoded DecodeAll(const unsigned char* data, size_t size, int skipMask) {
    Decoded out;
    std::vector<uint8_t> bytes(data, data + size);
    MEM_STREAM* mem = MemStreamOpen(bytes.data(), uint32_t(bytes.size()));
    const DATA_STREAM stream = MemDataStream(mem);
    SOUND_CONVERT_REC record{};
    if (SoundConvertSetup(&record, &stream, skipMask, 2, 0) == 0) {
        out.ok = true;
        out.method = record.method;
        out.format = record.outputFormat;
        std::vector<uint8_t> piece(4096);
        for (int64_t got; (got = SoundConvertRun(&record, piece.data(), int64_t(piece.size()))) > 0;) {
            const size_t at = out.samples.size();
            out.samples.resize(at + size_t(got / 2));
            std::memcpy(out.samples.data() + at, piece.data(), size_t(got / 2 * 2));
        }
        SoundConvertTerminate(&record);
    }
    MemStreamClose(DATA_STREAM_HANDLE(mem));
    return out;
}

TEST(SoundConvertSystem, StartsAndEnds) {
    ASSERT_EQ(SoundConvertModuleInit(), 0);
    EXPECT_EQ(SoundConvertModuleInit(), -1);
    EXPECT_EQ(SoundConvertModuleTerminate(), 0);
}

#ifdef _WIN32
class SoundConvertSystemWindows : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SoundConvertModuleInit(), 0); }
    void TearDown() override { SoundConvertModuleTerminate(); }
};

// IMA and MS ADPCM WAVE files go past the layer's own WAVE reader to the codec streams,
// whose samples agree with sox's decode of the same files.
TEST_F(SoundConvertSystemWindows, AdpcmWaveLikeSox) {
    for (const AdpcmOracleCase& c : kAdpcmOracleCases) {
        SCOPED_TRACE(c.name);
        const Decoded d = DecodeAll(c.file, c.fileSize, 0);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.method, kSoundConvertAcm);
        EXPECT_EQ(d.format.channels, c.channels);
        EXPECT_EQ(d.format.samplesPerSec, uint32_t(c.rate));
        EXPECT_EQ(d.format.bitsPerSample, 16);
        const size_t reference = c.pcmSize / 2;
        ASSERT_GT(d.samples.size(), reference / 2);
        // Both decode whole blocks; a partial last block may be kept or dropped.
        const size_t common = std::min(d.samples.size(), reference);
        EXPECT_LE(reference - common, size_t(2048 * c.channels));
        int worst = 0;
        for (size_t k = 0; k < common; ++k) {
            int16_t want;
            std::memcpy(&want, c.pcm + 2 * k, 2);
            worst = std::max(worst, std::abs(int(d.samples[k]) - int(want)));
        }
        // Wine's MS ADPCM codec rounds its prediction otherwise than sox, a few steps in a
        // full-scale signal; IMA ADPCM agrees to the sample.
        EXPECT_LE(worst, c.name[0] == 'i' ? 2 : 128);
    }
}

// A whole decode, as a sound effect is loaded, holds the same samples from the first one on
// as a decode in pieces.
TEST_F(SoundConvertSystemWindows, WholeDecodeKeepsTheStart) {
    for (const AdpcmOracleCase& c : kAdpcmOracleCases) {
        SCOPED_TRACE(c.name);
        const Decoded pieces = DecodeAll(c.file, c.fileSize, 0);
        ASSERT_TRUE(pieces.ok);
        std::vector<uint8_t> bytes(c.file, c.file + c.fileSize);
        MEM_STREAM* mem = MemStreamOpen(bytes.data(), uint32_t(bytes.size()));
        const DATA_STREAM stream = MemDataStream(mem);
        SOUND_CONVERT_REC record{};
        ASSERT_EQ(SoundConvertSetup(&record, &stream, 0, 2, 0), 0);
        SOUND_WAVE_FORMAT format{};
        void* pcm = nullptr;
        int64_t size = 0;
        ASSERT_EQ(SoundConvertWhole(&record, &format, &pcm, &size), 0);
        SoundConvertTerminate(&record);
        MemStreamClose(DATA_STREAM_HANDLE(mem));
        std::vector<int16_t> whole(size_t(size / 2));
        std::memcpy(whole.data(), pcm, whole.size() * 2);
        MemFree(pcm);
        EXPECT_EQ(whole, pieces.samples);
    }
}

// MP3 through the codec streams: the rate and channels of the file, and its length within
// one frame of all the frames the scan counts (mpg123's decode, which drops lame's tag frame
// and the encoder's delay and padding, is at most that long).
TEST_F(SoundConvertSystemWindows, Mp3ThroughCodecStreams) {
    for (const Mp3Oracle::Mp3OracleCase& c : Mp3Oracle::kMp3OracleCases) {
        SCOPED_TRACE(c.name);
        const Decoded d = DecodeAll(c.file, c.fileSize, kSoundSkipMp3Whole | kSoundSkipMediaFoundation);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.method, kSoundConvertAcm);
        EXPECT_EQ(d.format.channels, c.channels);
        EXPECT_EQ(d.format.samplesPerSec, uint32_t(c.rate));
        const int64_t frames = int64_t(d.samples.size()) / c.channels;
        const int64_t reference = int64_t(c.pcmSize) / (2 * c.channels);
        MEM_STREAM* mem = MemStreamOpen(c.file, uint32_t(c.fileSize));
        const DATA_STREAM stream = MemDataStream(mem);
        MP3_SCAN_RESULT scan{};
        ASSERT_EQ(Mp3FrameScan(&stream, &scan), 0);
        MemStreamClose(DATA_STREAM_HANDLE(mem));
        EXPECT_LE(std::abs(frames - scan.totalSamples), int64_t(scan.firstFrame.samplesPerFrame))
            << frames << " vs " << scan.totalSamples;
        EXPECT_GE(frames, reference);
    }
}
#endif

}  // namespace sound_convert_system_test_cases
