#include "mxlib/sound/mp3_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mxlib/sound/mp3_oracle.h"

namespace mp3_frame_test_cases {

using MxLib::MP3_FRAME_INFO;
using MxLib::MP3_SCAN_RESULT;

struct HeaderCase {
    uint8_t bytes[4];
    int result;
    int layer, version, channels, padding;
    uint32_t rate, bitrate, length, samples;
};

// Values of the MPEG audio standard's tables (ISO/IEC 11172-3 and 13818-3).
TEST(Mp3FrameHeader, ReadsTheStandardTables) {
    const HeaderCase cases[] = {
        {{0xFF, 0xFB, 0x90, 0x64}, 0, 2, 0, 2, 0, 44100, 128, 417, 1152},
        {{0xFF, 0xFB, 0x92, 0x64}, 0, 2, 0, 2, 1, 44100, 128, 418, 1152},
        {{0xFF, 0xFB, 0xE4, 0xC0}, 0, 2, 0, 1, 0, 48000, 320, 960, 1152},
        {{0xFF, 0xF3, 0x80, 0xC4}, 0, 2, 1, 1, 0, 22050, 64, 208, 576},
        {{0xFF, 0xE3, 0x88, 0xC4}, 0, 2, 2, 1, 0, 8000, 64, 576, 576},
        {{0xFF, 0xFD, 0x90, 0x00}, 0, 1, 0, 2, 0, 44100, 160, 522, 1152},
        {{0xFF, 0xF5, 0x90, 0x00}, 0, 1, 1, 2, 0, 22050, 80, 522, 1152},
        {{0xFF, 0xFF, 0x90, 0x00}, 0, 0, 0, 2, 0, 44100, 288, 312, 384},
        {{0xFF, 0xFF, 0x96, 0x00}, 0, 0, 0, 2, 1, 48000, 288, 292, 384},
        {{0xFF, 0xF7, 0x10, 0x00}, 0, 0, 1, 2, 0, 22050, 32, 68, 384},
        // Free format: a valid header whose length is 0, which the scan refuses.
        {{0xFF, 0xFB, 0x00, 0x00}, 0, 2, 0, 2, 0, 44100, 0, 0, 1152},
    };
    for (const HeaderCase& c : cases) {
        MP3_FRAME_INFO info{};
        ASSERT_EQ(MxLib::Mp3FrameHeaderParse(c.bytes, &info), c.result) << int(c.bytes[1]) << " " << int(c.bytes[2]);
        EXPECT_EQ(info.layerIndex, c.layer);
        EXPECT_EQ(info.versionIndex, c.version);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.padding, c.padding);
        EXPECT_EQ(info.samplesPerSec, c.rate);
        EXPECT_EQ(info.bitrate, c.bitrate);
        EXPECT_EQ(info.frameLength, c.length) << int(c.bytes[1]) << " " << int(c.bytes[2]);
        EXPECT_EQ(info.samplesPerFrame, c.samples);
    }
}

TEST(Mp3FrameHeader, RefusesNoSyncAndReservedFields) {
    const struct {
        uint8_t bytes[4];
        int result;
    } cases[] = {
        {{0xFE, 0xFB, 0x90, 0x64}, -2},  // first byte
        {{0xFF, 0xDB, 0x90, 0x64}, -2},  // sync bits of the second byte
        {{0xFF, 0xEB, 0x90, 0x64}, -1},  // reserved version
        {{0xFF, 0xF9, 0x90, 0x64}, -1},  // reserved layer
        {{0xFF, 0xFB, 0xF0, 0x64}, -1},  // bitrate index 15
        {{0xFF, 0xFB, 0x9C, 0x64}, -1},  // sampling-rate index 3
    };
    for (const auto& c : cases) {
        MP3_FRAME_INFO info{};
        EXPECT_EQ(MxLib::Mp3FrameHeaderParse(c.bytes, &info), c.result) << int(c.bytes[1]) << " " << int(c.bytes[2]);
    }
}

// Scans bytes held in memory.
int Scan(const std::vector<uint8_t>& bytes, MP3_SCAN_RESULT* result) {
    MxLib::MEM_STREAM* mem = MxLib::MemStreamOpen(bytes.data(), uint32_t(bytes.size()));
    const MxLib::DATA_STREAM stream = MxLib::MemDataStream(mem);
    const int r = MxLib::Mp3FrameScan(&stream, result);
    MxLib::MemStreamClose(MxLib::DATA_STREAM_HANDLE(mem));
    return r;
}

std::vector<uint8_t> WithId3v2(const std::vector<uint8_t>& mp3, const uint8_t size[4], uint8_t version = 3,
                               uint8_t flags = 0) {
    const uint32_t body = uint32_t(size[0] & 0x7F) << 21 | uint32_t(size[1] & 0x7F) << 14 |
                          uint32_t(size[2] & 0x7F) << 7 | uint32_t(size[3] & 0x7F);
    const uint8_t header[10] = {'I', 'D', '3', version, 0, flags, size[0], size[1], size[2], size[3]};
    const size_t tag = 10 + body + ((version == 4 && (flags & 0x10)) ? 10 : 0);
    // Tag bytes full of false frame syncs: the scan must not look inside the tag.
    std::vector<uint8_t> out(tag + mp3.size(), 0xFF);
    std::memcpy(out.data(), header, 10);
    if (!mp3.empty()) std::memcpy(out.data() + tag, mp3.data(), mp3.size());
    return out;
}

// The two byte strings one after the other (built without vector inserts, which GCC 12
// misreads at -O3).
std::vector<uint8_t> Joined(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::vector<uint8_t> out(a.size() + b.size());
    if (!a.empty()) std::memcpy(out.data(), a.data(), a.size());
    if (!b.empty()) std::memcpy(out.data() + a.size(), b.data(), b.size());
    return out;
}

bool EndsWithId3v1(const std::vector<uint8_t>& bytes) {
    return bytes.size() > 128 && std::memcmp(bytes.data() + bytes.size() - 128, "TAG", 3) == 0;
}

// Every file lame made: the first frame lies behind its ID3v2 tag, the data stops before its
// ID3v1 tag, and the samples counted cover mpg123's decode (which drops lame's tag frame and
// the encoder's delay and padding when lame wrote its tag; nothing when it did not).
TEST(Mp3FrameScan, AgreesWithLameAndMpg123) {
    for (const Mp3Oracle::Mp3OracleCase& c : Mp3Oracle::kMp3OracleCases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = Mp3Oracle::Mp3Bytes(c);
        MP3_SCAN_RESULT r{};
        ASSERT_EQ(Scan(bytes, &r), 0);
        int64_t tagEnd = 0;
        if (std::memcmp(bytes.data(), "ID3", 3) == 0) {
            tagEnd = 10 + (int64_t(bytes[6]) << 21 | int64_t(bytes[7]) << 14 | int64_t(bytes[8]) << 7 | bytes[9]);
        }
        EXPECT_GE(r.firstFramePosition, tagEnd);
        EXPECT_EQ(bytes[size_t(r.firstFramePosition)], 0xFF);
        EXPECT_EQ(r.dataEnd, int64_t(bytes.size()) - (EndsWithId3v1(bytes) ? 128 : 0));
        EXPECT_EQ(r.firstFrame.channels, c.channels);
        EXPECT_EQ(r.firstFrame.samplesPerSec, uint32_t(c.rate));
        const int64_t decodedFrames = int64_t(c.pcmSize) / (2 * c.channels);
        if (std::string_view(c.name) == "stereo_44100_bare") {
            EXPECT_EQ(r.totalSamples, decodedFrames);
        } else {
            EXPECT_GE(r.totalSamples, decodedFrames);
            EXPECT_LE(r.totalSamples, decodedFrames + 3 * 1152);
        }
    }
}

TEST(Mp3FrameScan, SkipsId3v2Tags) {
    const std::vector<uint8_t> bare = Mp3Oracle::Mp3Bytes(Mp3Oracle::Mp3Case("stereo_44100_bare"));
    ASSERT_EQ(bare[0], 0xFF);
    ASSERT_EQ(bare[1], 0xFB);
    MP3_SCAN_RESULT plain{};
    ASSERT_EQ(Scan(bare, &plain), 0);
    EXPECT_EQ(plain.firstFramePosition, 0);
    EXPECT_EQ(plain.firstFrame.frameLength, 417u);
    const struct {
        uint8_t size[4];
        uint8_t version, flags;
        int64_t first;
    } cases[] = {
        {{0, 0, 2, 1}, 3, 0, 267},    {{0, 0, 2, 1}, 3, 0x10, 267},  // a footer flag counts only in version 4
        {{0, 0, 2, 1}, 4, 0x10, 277}, {{0, 1, 0, 0}, 4, 0, 10 + 16384}, {{0, 0, 0, 0}, 3, 0, 10},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> tagged = WithId3v2(bare, c.size, c.version, c.flags);
        MP3_SCAN_RESULT r{};
        ASSERT_EQ(Scan(tagged, &r), 0) << c.first;
        EXPECT_EQ(r.firstFramePosition, c.first);
        EXPECT_EQ(r.dataEnd, plain.dataEnd + c.first);
        EXPECT_EQ(r.totalSamples, plain.totalSamples);
    }
}

TEST(Mp3FrameScan, DamagedAndMixedFiles) {
    const std::vector<uint8_t> bare = Mp3Oracle::Mp3Bytes(Mp3Oracle::Mp3Case("stereo_44100_bare"));
    const std::vector<uint8_t> mono = Mp3Oracle::Mp3Bytes(Mp3Oracle::Mp3Case("mono_22050_id3v1"));
    ASSERT_TRUE(EndsWithId3v1(bare));
    const std::vector<uint8_t> frames(bare.begin(), bare.end() - 128);
    MP3_SCAN_RESULT r{};

    // Cut inside the last frame: the data ends with the file.
    std::vector<uint8_t> cut(frames.begin(), frames.end() - 100);
    ASSERT_EQ(Scan(cut, &r), 0);
    EXPECT_EQ(r.dataEnd, int64_t(cut.size()));

    // Bytes with no frame behind the frames: the data ends after the last frame.
    const std::vector<uint8_t> trailing = Joined(frames, std::vector<uint8_t>(50, 0x00));
    ASSERT_EQ(Scan(trailing, &r), 0);
    EXPECT_EQ(r.dataEnd, int64_t(frames.size()));

    // A change of rate and channels after the first frame is refused.
    const std::vector<uint8_t> mixed = Joined(frames, mono);
    EXPECT_EQ(Scan(mixed, &r), -1);

    // Lower-rate frames before the first frame of the highest rate are counted, not refused.
    std::vector<uint8_t> lowFirst(mono.begin(), mono.end() - 128);
    MP3_SCAN_RESULT monoOnly{};
    ASSERT_EQ(Scan(lowFirst, &monoOnly), 0);
    lowFirst = Joined(lowFirst, frames);
    ASSERT_EQ(Scan(lowFirst, &r), 0);
    EXPECT_EQ(r.firstFramePosition, int64_t(mono.size() - 128));
    EXPECT_EQ(r.firstFrame.samplesPerSec, 44100u);
    MP3_SCAN_RESULT stereoOnly{};
    ASSERT_EQ(Scan(frames, &stereoOnly), 0);
    EXPECT_EQ(r.totalSamples, monoOnly.totalSamples + stereoOnly.totalSamples);

    // A tag that claims more than the file, no frames at all, an empty file, a free-format frame.
    const uint8_t none[4] = {0, 0, 0, 0};
    std::vector<uint8_t> overlong = WithId3v2(frames, none);
    std::memset(overlong.data() + 6, 0x7F, 4);
    EXPECT_EQ(Scan(overlong, &r), -1);
    EXPECT_EQ(Scan(std::vector<uint8_t>(1000, 0x00), &r), -1);
    EXPECT_EQ(Scan(std::vector<uint8_t>(), &r), -1);
    EXPECT_EQ(Scan(std::vector<uint8_t>{0xFF, 0xFB, 0x00, 0x00, 0, 0, 0, 0}, &r), -1);
    // A false sync with a reserved field refuses the file.
    EXPECT_EQ(Scan(std::vector<uint8_t>{0, 0xFF, 0xFB, 0xF0, 0x64, 0}, &r), -1);
}

}  // namespace mp3_frame_test_cases
