#include "mxlib/sound/soft_sound.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mxlib/sound/mp3_oracle.h"
#include "mxlib/sound/sound_fixture.h"
#include "support/layer_folder.h"

namespace soft_sound_test_cases {

using namespace MxLib;

class SoftSoundTest : public SoundTest::SoundFixture {
protected:
    SOFTSOUND_REC* Rec(HANDLE_ID h) { return SoftSoundRecGet(h, true); }
    template <typename T>
    T* Samples(HANDLE_ID h) {
        return reinterpret_cast<T*>(Rec(h)->samples);
    }
};

TEST_F(SoftSoundTest, MakesTheFormatAsAsked) {
    const struct {
        int channels, bits, rate, isFloat;
        int64_t frames;
        int tag, storedBits, blockAlign;
    } cases[] = {
        {2, 16, 44100, 1, 100, 3, 32, 8},  // a float sound is always 32 bits
        {2, 16, 44100, 0, 100, 1, 16, 4}, {1, 8, 22050, 0, 7, 1, 8, 1},
        {6, 24, 48000, 0, 3, 1, 24, 18},  {1, 32, 8000, 1, 0, 3, 32, 4},
    };
    for (const auto& c : cases) {
        const HANDLE_ID h = SoftSoundCreate(c.channels, c.bits, c.rate, c.frames, c.isFloat);
        ASSERT_NE(h, -1);
        const SOFTSOUND_REC* r = Rec(h);
        EXPECT_EQ(r->format.formatTag, c.tag);
        EXPECT_EQ(r->format.bitsPerSample, c.storedBits);
        EXPECT_EQ(r->format.blockAlign, c.blockAlign);
        EXPECT_EQ(r->format.avgBytesPerSec, uint32_t(c.rate * c.blockAlign));
        EXPECT_EQ(SoftSoundSampleCountGet(h), c.frames);
        int channels = 0, bits = 0, rate = 0, isFloat = -1;
        ASSERT_EQ(SoftSoundFormatGet(h, &channels, &bits, &rate, &isFloat), 0);
        EXPECT_EQ(channels, c.channels);
        EXPECT_EQ(bits, c.storedBits);
        EXPECT_EQ(rate, c.rate);
        EXPECT_EQ(isFloat, c.isFloat);
        // A second sound takes its format from the first.
        const HANDLE_ID copy = SoftSoundMake(0, 1, 8, 1000, 5, 0, h, 0);
        ASSERT_NE(copy, -1);
        EXPECT_EQ(std::memcmp(&Rec(copy)->format, &r->format, sizeof(SOUND_WAVE_FORMAT)), 0);
        HandleDelete(copy, 0, 0);
        HandleDelete(h, 0, 0);
    }
}

TEST_F(SoftSoundTest, RefusesWhatItCannotHold) {
    EXPECT_EQ(SoftSoundCreate(0, 16, 44100, 10, 0), -1);
    EXPECT_EQ(SoftSoundCreate(2, 12, 44100, 10, 0), -1);
    EXPECT_EQ(SoftSoundCreate(2, 16, 0, 10, 0), -1);
    EXPECT_EQ(SoftSoundCreate(2, 16, 44100, -1, 0), -1);
    EXPECT_EQ(SoftSoundCreate(2, 16, 44100, int64_t(1) << 40, 0), -1);
    EXPECT_EQ(SoftSoundMake(1, 2, 16, 44100, 10, 0, -1, 0), -1);  // players are never made
    EXPECT_EQ(SoftSoundMake(0, 2, 16, 44100, 10, 0, 12345, 0), -1);
    EXPECT_EQ(SoftSoundSampleCountGet(-1), -1);
    EXPECT_EQ(SoftSoundFormatGet(0x0C000001, nullptr, nullptr, nullptr, nullptr), -1);
}

// Every 8-bit and 16-bit value goes to float and back unchanged; the pinned values are the
// ones the float scale puts at its ends and at silence.
TEST_F(SoftSoundTest, ConversionsRoundTripEveryValue) {
    for (const int bits : {8, 16}) {
        const int count = bits == 8 ? 256 : 65536;
        const HANDLE_ID i = SoftSoundCreate(1, bits, 44100, count, 0);
        const HANDLE_ID f = SoftSoundCreate(1, 32, 44100, count, 1);
        const HANDLE_ID back = SoftSoundCreate(1, bits, 44100, count, 0);
        for (int k = 0; k < count; ++k) {
            if (bits == 8)
                Samples<uint8_t>(i)[k] = uint8_t(k);
            else
                Samples<int16_t>(i)[k] = int16_t(k - 32768);
        }
        ASSERT_EQ(SoftSoundIntToFloat(i, f), 0);
        ASSERT_EQ(SoftSoundFloatToInt(f, back), 0);
        EXPECT_EQ(std::memcmp(Rec(i)->samples, Rec(back)->samples, size_t(count * bits / 8)), 0);
        if (bits == 8) {
            EXPECT_EQ(Samples<float>(f)[127], 0.0f);
            EXPECT_EQ(Samples<float>(f)[255], 1.0f);
            EXPECT_EQ(Samples<float>(f)[0], -127.0f / 128.0f);
        } else {
            EXPECT_EQ(Samples<float>(f)[0], -1.0f);
            EXPECT_EQ(Samples<float>(f)[32768], 0.0f);
        }
    }
    // Float values at and beyond the ends clamp.
    const float values[] = {1.0f, -1.0f, 0.0f, 2.5f, -7.0f, 0.5f};
    const int16_t to16[] = {32767, -32768, 0, 32767, -32768, 16384};
    const uint8_t to8[] = {255, 0, 127, 255, 0, 191};
    const HANDLE_ID f = SoftSoundCreate(2, 32, 44100, 3, 1);
    const HANDLE_ID s16 = SoftSoundCreate(2, 16, 44100, 3, 0);
    const HANDLE_ID s8 = SoftSoundCreate(2, 8, 44100, 3, 0);
    std::memcpy(Rec(f)->samples, values, sizeof(values));
    ASSERT_EQ(SoftSoundFloatToInt(f, s16), 0);
    ASSERT_EQ(SoftSoundFloatToInt(f, s8), 0);
    EXPECT_EQ(std::memcmp(Rec(s16)->samples, to16, sizeof(to16)), 0);
    EXPECT_EQ(std::memcmp(Rec(s8)->samples, to8, sizeof(to8)), 0);
}

TEST_F(SoftSoundTest, MismatchedPairsChangeNothing) {
    const HANDLE_ID i = SoftSoundCreate(2, 16, 44100, 10, 0);
    const HANDLE_ID shorter = SoftSoundCreate(2, 32, 44100, 9, 1);
    const HANDLE_ID mono = SoftSoundCreate(1, 32, 44100, 10, 1);
    const HANDLE_ID twin = SoftSoundCreate(2, 16, 44100, 10, 0);
    const HANDLE_ID wider = SoftSoundCreate(2, 24, 44100, 10, 0);
    std::memset(Rec(shorter)->samples, 0x5A, 9 * 8);
    std::memset(Rec(mono)->samples, 0x5A, 10 * 4);
    for (int k = 0; k < 20; ++k) Samples<int16_t>(i)[k] = int16_t(k * 100);
    EXPECT_EQ(SoftSoundIntToFloat(i, shorter), -1);
    EXPECT_EQ(SoftSoundIntToFloat(i, mono), -1);
    EXPECT_EQ(SoftSoundFloatToInt(mono, i), -1);
    EXPECT_EQ(SoftSoundIntToFloat(i, twin), -1);  // both integer
    EXPECT_EQ(SoftSoundCopy(i, wider), -1);
    EXPECT_EQ(SoftSoundCopy(i, shorter), -1);
    EXPECT_EQ(Samples<uint8_t>(shorter)[0], 0x5A);
    EXPECT_EQ(Samples<uint8_t>(mono)[39], 0x5A);
    ASSERT_EQ(SoftSoundCopy(i, twin), 0);
    EXPECT_EQ(std::memcmp(Rec(i)->samples, Rec(twin)->samples, 40), 0);
}

TEST_F(SoftSoundTest, LoadsWholeFiles) {
    SOUND_LOAD_PARAMS params;
    SoundLoadParamsInit(&params);
    const std::vector<int16_t> ramp = SoundTest::Ramp(300);
    const std::vector<uint8_t> wave = SoundTest::Wave16(2, 22050, ramp);
    const HANDLE_ID h = SoftSoundLoad(&params, nullptr, wave.data(), int64_t(wave.size()), 0);
    ASSERT_NE(h, -1);
    EXPECT_EQ(SoftSoundSampleCountGet(h), 300);
    EXPECT_EQ(Rec(h)->format.samplesPerSec, 22050u);
    EXPECT_EQ(std::memcmp(Rec(h)->samples, ramp.data(), ramp.size() * 2), 0);

    const std::vector<uint8_t> junk(5000, 0x33);
    EXPECT_EQ(SoftSoundLoad(&params, nullptr, junk.data(), int64_t(junk.size()), 0), -1);
    EXPECT_EQ(SoftSoundLoad(&params, nullptr, nullptr, 10, 0), -1);
    EXPECT_EQ(SoftSoundLoad(&params, u"no such file.wav", nullptr, 0, 0), -1);
#ifndef _WIN32
    const Mp3Oracle::Mp3OracleCase& c = Mp3Oracle::Mp3Case("mono_22050_id3v1");
    const HANDLE_ID mp3 = SoftSoundLoad(&params, nullptr, c.file, int64_t(c.fileSize), 0);
    ASSERT_NE(mp3, -1);
    EXPECT_EQ(SoftSoundSampleCountGet(mp3), int64_t(c.pcmSize / 2));
    EXPECT_EQ(std::memcmp(Rec(mp3)->samples, c.pcm, c.pcmSize), 0);
#endif
}

// A file no decoder reads is refused with the log's own line, its text as it stands and no line
// break of its own.
TEST_F(SoftSoundTest, UnreadableFileLogsItsLineAsItStands) {
    TestSupport::LayerFolder folder;
    ASSERT_TRUE(folder.Enter("soft_sound_test_"));
    SOUND_LOAD_PARAMS params;
    SoundLoadParamsInit(&params);
    const std::vector<uint8_t> junk(5000, 0x33);
    EXPECT_EQ(SoftSoundLoad(&params, nullptr, junk.data(), int64_t(junk.size()), 0), -1);
    const std::string log = folder.ReadLog();
    const std::string line = "ソフトサウンド用の音声ファイルのＰＣＭへの変換に失敗しました";
    const size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    const size_t after = at + line.size();
    EXPECT_TRUE(after == log.size() || (log[after] != '\n' && log[after] != '\r')) << log;
    folder.Leave();
}

}  // namespace soft_sound_test_cases
