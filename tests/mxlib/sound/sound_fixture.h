#pragma once
// The sound module over the headless sink, and a writer of small WAVE images.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mxlib/sound/sound.h"
#include "mxlib/sound/sound_mixer.h"
#include "platform/headless.h"

namespace SoundTest {

inline void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
inline void PutId(std::vector<uint8_t>& out, const char* id) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(id[i]));
}

struct WaveChunk {
    std::string id;
    std::vector<uint8_t> body;
};

// A RIFF WAVE image of the given chunks, in order; `riffSize` overrides the RIFF size.
inline std::vector<uint8_t> WaveOfChunks(const std::vector<WaveChunk>& chunks, const char* riff = "RIFF") {
    std::vector<uint8_t> out;
    PutId(out, riff);
    Put32(out, 0);
    PutId(out, "WAVE");
    for (const WaveChunk& chunk : chunks) {
        PutId(out, chunk.id.c_str());
        Put32(out, uint32_t(chunk.body.size()));
        out.insert(out.end(), chunk.body.begin(), chunk.body.end());
        if (chunk.body.size() & 1) out.push_back(0);
    }
    const uint32_t size = uint32_t(out.size() - 8);
    std::memcpy(out.data() + 4, &size, 4);
    return out;
}

// A block alignment below 0 is the one the channels and width give.
inline std::vector<uint8_t> FmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                                    int blockAlign = -1, bool withExtraSize = true) {
    if (blockAlign < 0) blockAlign = channels * bits / 8;
    std::vector<uint8_t> body;
    Put16(body, tag);
    Put16(body, channels);
    Put32(body, rate);
    Put32(body, rate * uint32_t(blockAlign));
    Put16(body, uint16_t(blockAlign));
    Put16(body, bits);
    if (withExtraSize) Put16(body, 0);
    return body;
}

inline std::vector<uint8_t> Samples16(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> out;
    for (int16_t s : samples) Put16(out, uint16_t(s));
    return out;
}

// A 16-bit PCM WAVE of the samples (interleaved).
inline std::vector<uint8_t> Wave16(uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples) {
    return WaveOfChunks({{"fmt ", FmtBody(1, channels, rate, 16)}, {"data", Samples16(samples)}});
}

// Frames whose left value is the index and right value its negation, easy to trace.
inline std::vector<int16_t> Ramp(int frames, int start = 1) {
    std::vector<int16_t> out;
    for (int i = 0; i < frames; ++i) {
        out.push_back(int16_t(start + i));
        out.push_back(int16_t(-(start + i)));
    }
    return out;
}

// The record of a sound handle loaded from the 16-bit WAVE of the samples; null on failure.
inline MxLib::SOUND_REC* LoadWave16(uint16_t channels, uint32_t rate, const std::vector<int16_t>& samples,
                                    int bufferCount) {
    const std::vector<uint8_t> wave = Wave16(channels, rate, samples);
    const MxLib::HANDLE_ID h = MxLib::SoundLoadFromMemory(wave.data(), int(wave.size()), bufferCount, -1);
    return h == -1 ? nullptr : MxLib::SoundRecGet(h);
}

class SoundFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform_.audio.SetFormat(OutputFormat());
        platform_.audio.SetMaxFrames(256);
        ASSERT_EQ(MxLib::SoundConvertModuleInit(), 0);
        ASSERT_EQ(MxLib::SoundModuleInit(), 0);
    }
    void TearDown() override {
        MxLib::SoundModuleTerminate();
        MxLib::SoundConvertModuleTerminate();
    }
    virtual Platform::AudioFormat OutputFormat() const { return Platform::AudioFormat{2, 44100, 16, 16, false, 4}; }

    // Renders `frames` frames and returns them as 16-bit samples (stereo: left, right).
    std::vector<int16_t> Render(uint32_t frames) {
        platform_.audio.Clear();
        platform_.audio.Render(frames);
        const auto& bytes = platform_.audio.Captured();
        std::vector<int16_t> out(bytes.size() / 2);
        std::memcpy(out.data(), bytes.data(), out.size() * 2);
        return out;
    }
    // Renders in steps of `step` frames with the periodic sound work between them, as the
    // message pump would run it.
    std::vector<int16_t> RenderWithRefills(uint32_t frames, uint32_t step = 441) {
        std::vector<int16_t> out;
        while (frames > 0) {
            const uint32_t n = frames < step ? frames : step;
            MxLib::SoundPeriodicProcess();
            const std::vector<int16_t> part = Render(n);
            out.insert(out.end(), part.begin(), part.end());
            frames -= n;
        }
        return out;
    }

    Platform::HeadlessPlatform platform_;
    Platform::HeadlessPlatform::Scope scope_{platform_};
};

}  // namespace SoundTest
