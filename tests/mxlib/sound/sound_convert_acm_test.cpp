#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mxlib/core/memory.h"
#include "mxlib/sound/mp3_oracle.h"
#include "mxlib/sound/sound_convert.h"
#include "mxlib/sound/sound_fixture.h"
#include "platform/sound_decoders.h"

namespace sound_convert_acm_test_cases {

using namespace MxLib;

constexpr uint16_t kDeltaTag = 0x7777;

// A stand-in for the system's codecs: "delta" data, four bytes a block, each byte a signed
// step added to the stream's running value, which is the 16-bit sample. The running value
// lives in the stream, so a stream that did not decode from the start gives other samples.
class DeltaCodecs final : public Platform::SoundDecoderService {
public:
    struct Stream {
        int value = 0;
    };
    bool Mp3DecodeWhole(const uint8_t*, size_t, Platform::PcmSink&) override { return false; }
    int CodecFormatSizeMax() override { return 40; }
    bool CodecPcmSuggest(const void* source, size_t size, void* pcm) override {
        const uint8_t* f = static_cast<const uint8_t*>(source);
        lastFormat.assign(f, f + size);
        const uint16_t extra = uint16_t(f[16] | f[17] << 8);
        EXPECT_LE(size_t(18) + extra, size) << "extra bytes past the format record";
        if (uint16_t(f[0] | f[1] << 8) != kDeltaTag) return false;
        const SOUND_WAVE_FORMAT out{1, 1, 8000, 16000, 2, 16, 0};
        std::memcpy(pcm, &out, sizeof(out));
        return true;
    }
    void* CodecStreamOpen(const void* source, size_t, const void*) override {
        if (uint16_t(static_cast<const uint8_t*>(source)[0]) != (kDeltaTag & 0xFF)) return nullptr;
        ++opens;
        return new Stream;
    }
    void CodecStreamClose(void* stream) override { delete static_cast<Stream*>(stream); }
    bool CodecStreamConvert(void* stream, const uint8_t* source, uint32_t sourceBytes, uint8_t* pcm, uint32_t pcmBytes,
                            uint32_t* sourceUsed, uint32_t* pcmUsed) override {
        Stream* s = static_cast<Stream*>(stream);
        uint32_t blocks = sourceBytes / 4;
        if (blocks > pcmBytes / 8) blocks = pcmBytes / 8;
        for (uint32_t i = 0; i < blocks * 4; ++i) {
            s->value += int8_t(source[i]) * 3;
            const int16_t sample = int16_t(s->value);
            std::memcpy(pcm + 2 * i, &sample, 2);
        }
        *sourceUsed = blocks * 4;
        *pcmUsed = blocks * 8;
        return true;
    }
    bool CodecStreamSize(void*, uint32_t sourceBytes, uint32_t* pcmBytes) override {
        *pcmBytes = sourceBytes * 2;
        return true;
    }
    int opens = 0;
    std::vector<uint8_t> lastFormat;
};

std::vector<uint8_t> DeltaData(size_t bytes) {
    std::vector<uint8_t> out(bytes);
    uint32_t state = 12345;
    for (uint8_t& b : out) {
        state = state * 1103515245u + 12345u;
        b = uint8_t(state >> 16);
    }
    return out;
}

// The samples the delta data stand for, worked out here.
std::vector<int16_t> DeltaSamples(const std::vector<uint8_t>& data) {
    std::vector<int16_t> out;
    int value = 0;
    for (size_t i = 0; i + 4 <= data.size(); i += 4) {
        for (size_t k = 0; k < 4; ++k) {
            value += int8_t(data[i + k]) * 3;
            out.push_back(int16_t(value));
        }
    }
    return out;
}

std::vector<uint8_t> DeltaFmt(uint16_t extra, size_t extraBytes) {
    std::vector<uint8_t> body = SoundTest::FmtBody(kDeltaTag, 1, 8000, 8, 4, false);
    SoundTest::Put16(body, extra);
    body.resize(body.size() + extraBytes, 0);
    return body;
}

class SoundConvertAcmTest : public ::testing::Test {
protected:
    void SetUp() override { Platform::SoundDecodersInstall(&codecs_); }
    void TearDown() override {
        Close();
        Platform::SoundDecodersInstall(nullptr);
    }

    bool Open(const std::vector<uint8_t>& bytes, int skipMask = 0) {
        Close();
        bytes_ = bytes;
        mem_ = MemStreamOpen(bytes_.data(), uint32_t(bytes_.size()));
        stream_ = MemDataStream(mem_);
        ok_ = SoundConvertSetup(&record_, &stream_, skipMask, 2, 0) == 0;
        return ok_;
    }
    void Close() {
        if (ok_) SoundConvertTerminate(&record_);
        if (mem_) MemStreamClose(DATA_STREAM_HANDLE(mem_));
        ok_ = false;
        mem_ = nullptr;
    }
    ~SoundConvertAcmTest() override { Close(); }
    std::vector<int16_t> Read(int64_t frames) {
        std::vector<int16_t> out(size_t(frames), 0);
        const int64_t got = SoundConvertRun(&record_, out.data(), frames * 2);
        out.resize(size_t(got / 2));
        return out;
    }

    DeltaCodecs codecs_;
    std::vector<uint8_t> bytes_;
    MEM_STREAM* mem_ = nullptr;
    DATA_STREAM stream_{};
    SOUND_CONVERT_REC record_{};
    bool ok_ = false;
};

TEST_F(SoundConvertAcmTest, DecodesCompressedWaveData) {
    const std::vector<uint8_t> data = DeltaData(40000);
    const std::vector<int16_t> expected = DeltaSamples(data);
    ASSERT_TRUE(Open(SoundTest::WaveOfChunks(
        {{"bext", std::vector<uint8_t>(8, 1)}, {"fmt ", DeltaFmt(2, 2)}, {"fact", {1, 2, 3, 4}}, {"data", data}})));
    EXPECT_EQ(record_.method, kSoundConvertAcm);
    EXPECT_EQ(record_.outputFormat.samplesPerSec, 8000u);
    EXPECT_EQ(record_.blockSize, 16000);
    EXPECT_EQ(SoundConvertPcmSizeGet(&record_), int64_t(data.size() * 2));
    const std::vector<int16_t> got = Read(int64_t(expected.size()) + 10);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(SoundConvertIsEnd(&record_), 1);
}

// A whole decode through the codec streams starts at the first sample: the codecs can only
// run forward, so nothing may move the record before it.
TEST_F(SoundConvertAcmTest, WholeDecodeKeepsTheStart) {
    const std::vector<uint8_t> data = DeltaData(20000);
    const std::vector<int16_t> expected = DeltaSamples(data);
    ASSERT_TRUE(Open(SoundTest::WaveOfChunks({{"fmt ", DeltaFmt(0, 0)}, {"data", data}})));
    SOUND_WAVE_FORMAT format{};
    void* pcm = nullptr;
    int64_t size = 0;
    ASSERT_EQ(SoundConvertWhole(&record_, &format, &pcm, &size), 0);
    EXPECT_EQ(size, int64_t(expected.size() * 2));
    std::vector<int16_t> got(size_t(size / 2));
    std::memcpy(got.data(), pcm, got.size() * 2);
    MemFree(pcm);
    EXPECT_EQ(got, expected);
}

// After the runner has crept to the loop position, the jump back to it continues from the
// runner: no stream decodes from the start again, and the samples are those of the file.
TEST_F(SoundConvertAcmTest, LoopJumpContinuesFromTheRunner) {
    const std::vector<uint8_t> data = DeltaData(60000);
    const std::vector<int16_t> expected = DeltaSamples(data);
    ASSERT_TRUE(Open(SoundTest::WaveOfChunks({{"fmt ", DeltaFmt(0, 0)}, {"data", data}})));
    const int64_t loopFrame = 30000;
    SoundConvertLoopBytesSet(&record_, loopFrame);
    // Play to the end in pieces, as a stream would.
    while (!Read(1000).empty()) {
    }
    EXPECT_EQ(codecs_.opens, 2);
    ASSERT_EQ(SoundConvertSeek(&record_, loopFrame), 0);
    EXPECT_EQ(codecs_.opens, 3);  // only a fresh runner
    std::vector<int16_t> again = Read(5000);
    ASSERT_EQ(again.size(), 5000u);
    EXPECT_TRUE(std::equal(again.begin(), again.end(), expected.begin() + loopFrame));
    // A jump before anything the runner holds decodes from the start.
    ASSERT_EQ(SoundConvertSeek(&record_, 123), 0);
    again = Read(5000);
    ASSERT_EQ(again.size(), 5000u);
    EXPECT_TRUE(std::equal(again.begin(), again.end(), expected.begin() + 123));
    // Forward, past the end.
    ASSERT_EQ(SoundConvertSeek(&record_, 29000), 0);
    EXPECT_EQ(Read(1)[0], expected[29000]);
    ASSERT_EQ(SoundConvertSeek(&record_, int64_t(expected.size()) + 100), 0);
    EXPECT_TRUE(Read(10).empty());
}

TEST_F(SoundConvertAcmTest, RefusesOtherLayoutsAndClampsSizes) {
    const std::vector<uint8_t> data = DeltaData(4000);
    // Only "bext" may stand before the format chunk.
    EXPECT_FALSE(Open(SoundTest::WaveOfChunks({{"LIST", {1, 2}}, {"fmt ", DeltaFmt(0, 0)}, {"data", data}})));
    EXPECT_FALSE(Open(SoundTest::WaveOfChunks({{"fmt ", DeltaFmt(0, 0)}, {"data", data}}), kSoundSkipAcmWave));
    EXPECT_FALSE(Open(SoundTest::WaveOfChunks({{"fmt ", DeltaFmt(0, 0)}})));
    // Extra bytes claimed beyond the chunk, and data beyond the file, are cut to what is there.
    std::vector<uint8_t> file = SoundTest::WaveOfChunks({{"fmt ", DeltaFmt(500, 4)}, {"data", data}});
    file.resize(file.size() - 1000);
    ASSERT_TRUE(Open(file));
    EXPECT_EQ(codecs_.lastFormat[16], 4);
    EXPECT_EQ(codecs_.lastFormat[17], 0);
    EXPECT_EQ(Read(10000).size(), size_t(3000 / 4 * 4));
}

// A data chunk declared empty is a silent sound of no length, wherever it stands; a file cut
// off before any of the data it declares is still refused, and one cut within it plays what
// is there.
TEST_F(SoundConvertAcmTest, EmptyDataIsASilentSoundAndDataCutOffIsRefused) {
    const std::vector<uint8_t> data = DeltaData(4000);
    std::vector<uint8_t> cutOff = SoundTest::WaveOfChunks({{"fmt ", DeltaFmt(0, 0)}, {"data", data}});
    cutOff.resize(cutOff.size() - data.size());
    std::vector<uint8_t> cutWithin = SoundTest::WaveOfChunks({{"fmt ", DeltaFmt(0, 0)}, {"data", data}});
    cutWithin.resize(cutWithin.size() - 3000);
    struct Row {
        const char* name;
        std::vector<uint8_t> file;
        bool opens;
        size_t samples;
    };
    const Row rows[] = {
        {"declared empty, at the end", SoundTest::WaveOfChunks({{"fmt ", DeltaFmt(0, 0)}, {"data", {}}}), true, 0},
        {"declared empty, chunks after it",
         SoundTest::WaveOfChunks({{"fmt ", DeltaFmt(0, 0)}, {"data", {}}, {"LIST", {1, 2, 3, 4}}}), true, 0},
        {"cut off before its data", cutOff, false, 0},
        {"cut within its data", cutWithin, true, 1000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(Open(row.file), row.opens);
        if (!row.opens) continue;
        EXPECT_EQ(record_.method, kSoundConvertAcm);
        EXPECT_EQ(SoundConvertPcmSizeGet(&record_), int64_t(row.samples * 2));
        EXPECT_EQ(Read(10000).size(), row.samples);
        EXPECT_TRUE(Read(10).empty());
        EXPECT_EQ(SoundConvertSeek(&record_, 0), 0);
        EXPECT_EQ(Read(10000).size(), row.samples);
    }
}

// MP3 frames go to the codecs as an MPEG Layer 3 format record made from the first frame.
TEST_F(SoundConvertAcmTest, Mp3FormatRecord) {
    const std::vector<uint8_t> mp3 = Mp3Oracle::Mp3Bytes(Mp3Oracle::Mp3Case("stereo_44100_bare"));
    Open(mp3, kSoundSkipMp3Whole);
    EXPECT_FALSE(ok_);  // the stand-in codecs know no MP3
    ASSERT_EQ(codecs_.lastFormat.size(), 40u);
    const uint8_t expected[30] = {85, 0,  2, 0, 0x44, 0xAC, 0, 0, 0x80, 0x3E, 0,    0, 1, 0,    0,
                                  0,  12, 0, 1, 0,    0,    0, 0, 0,    0xA1, 0x01, 1, 0, 0xBC, 0x02};
    EXPECT_EQ(std::memcmp(codecs_.lastFormat.data(), expected, 30), 0);
}

}  // namespace sound_convert_acm_test_cases
