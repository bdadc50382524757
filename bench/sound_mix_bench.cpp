// 32 Vorbis streams mixed into 10 s of 44.1 kHz stereo output: the layer's streams and
// software mixer beside SDL's own mixing (SDL_MixAudioFormat) of the same data, decoded by
// the same vorbisfile. A second pair mixes the already decoded PCM only.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_check.h"

#include "mxlib/sound/sound.h"
#include "mxlib/sound/sound_mixer.h"
#include "mxlib/sound/sound_output.h"
#include "platform/headless.h"

namespace {

constexpr int kVoices = 32;
constexpr int kRate = 44100;
constexpr int kBlock = 441;  // 10 ms, as a device would ask
constexpr int kSeconds = 10;
// One gain for every voice on both sides: SDL's 64 of 128, and the layer's nearest level in
// hundredths of a decibel (10^(-6.02/20) = 0.500035). The clip is quiet enough that 32 voices in
// phase stay below full scale: past it SDL clamps after every voice while the layer's limiter
// lowers the gain for a while, two different computations.
constexpr int kSdlVolume = SDL_MIX_MAXVOLUME / 2;
constexpr int kLayerVolume = -602;
constexpr double kClipPeak = 0.05;

// Two seconds of a chord, encoded once with libvorbisenc.
const std::vector<uint8_t>& VorbisClip() {
    static std::vector<uint8_t> clip = [] {
        std::vector<uint8_t> out;
        vorbis_info info;
        vorbis_info_init(&info);
        vorbis_encode_init_vbr(&info, 2, kRate, 0.3f);
        vorbis_comment comment;
        vorbis_comment_init(&comment);
        vorbis_dsp_state dsp;
        vorbis_analysis_init(&dsp, &info);
        vorbis_block block;
        vorbis_block_init(&dsp, &block);
        ogg_stream_state os;
        ogg_stream_init(&os, 1);
        ogg_packet header, commentPacket, code;
        vorbis_analysis_headerout(&dsp, &comment, &header, &commentPacket, &code);
        ogg_stream_packetin(&os, &header);
        ogg_stream_packetin(&os, &commentPacket);
        ogg_stream_packetin(&os, &code);
        ogg_page page;
        auto put = [&out](const ogg_page& p) {
            out.insert(out.end(), p.header, p.header + p.header_len);
            out.insert(out.end(), p.body, p.body + p.body_len);
        };
        while (ogg_stream_flush(&os, &page)) put(page);
        const int frames = kRate * 2;
        for (int at = 0; at <= frames; at += 1024) {
            const int n = std::min(1024, frames - at);
            if (n > 0) {
                float** buffer = vorbis_analysis_buffer(&dsp, n);
                for (int i = 0; i < n; ++i) {
                    const double t = double(at + i) / kRate;
                    buffer[0][i] =
                        float(kClipPeak * (0.75 * std::sin(2 * M_PI * 440 * t) + 0.25 * std::sin(2 * M_PI * 659 * t)));
                    buffer[1][i] = float(kClipPeak * 0.75 * std::sin(2 * M_PI * 554 * t));
                }
            }
            vorbis_analysis_wrote(&dsp, n);
            while (vorbis_analysis_blockout(&dsp, &block) == 1) {
                vorbis_analysis(&block, nullptr);
                vorbis_bitrate_addblock(&block);
                ogg_packet packet;
                while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                    ogg_stream_packetin(&os, &packet);
                    while (ogg_stream_pageout(&os, &page)) put(page);
                }
            }
        }
        while (ogg_stream_flush(&os, &page)) put(page);
        ogg_stream_clear(&os);
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&dsp);
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
        return out;
    }();
    return clip;
}

// The layer over a sink that is pulled block by block, as the device thread would.
class LayerSession {
public:
    LayerSession() : scope_(platform_) {
        platform_.audio.SetFormat({2, kRate, 16, 16, false, 4});
        platform_.audio.SetMaxFrames(kBlock);
        MxLib::SoundConvertModuleInit();
        MxLib::SoundModuleInit();
    }
    ~LayerSession() {
        MxLib::SoundModuleTerminate();
        MxLib::SoundConvertModuleTerminate();
    }
    // One device block; its bytes stay in Captured() until the next.
    void RenderBlock() {
        MxLib::SoundPeriodicProcess();
        platform_.audio.Clear();
        platform_.audio.Render(kBlock);
    }
    void RenderSeconds(int seconds) {
        for (int i = 0; i < seconds * kRate / kBlock; ++i) RenderBlock();
        benchmark::DoNotOptimize(platform_.audio.Captured().data());
    }
    const std::vector<uint8_t>& Captured() const { return platform_.audio.Captured(); }

private:
    Platform::HeadlessPlatform platform_;
    Platform::HeadlessPlatform::Scope scope_;
};

// 32 looping streams of the clip, playing in the layer of `session`.
void PlayLayerStreams() {
    const std::vector<uint8_t>& clip = VorbisClip();
    MxLib::SoundCreateTypeSet(2);
    for (int i = 0; i < kVoices; ++i) {
        const MxLib::HANDLE_ID handle = MxLib::SoundLoadFromMemory(clip.data(), int(clip.size()), 1, -1);
        MxLib::SoundVolumeLevelSet(10000 + kLayerVolume, handle);
        MxLib::SoundPlay(handle, MxLib::kSoundPlayLoop, 0);
    }
}

void BM_LayerMixes32VorbisStreams(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        LayerSession session;
        PlayLayerStreams();
        state.ResumeTiming();
        session.RenderSeconds(kSeconds);
    }
}
BENCHMARK(BM_LayerMixes32VorbisStreams)->Unit(benchmark::kMillisecond);

// vorbisfile over a block in memory.
struct MemoryVorbis {
    const std::vector<uint8_t>* data;
    size_t at = 0;
    OggVorbis_File file{};
    static size_t Read(void* out, size_t size, size_t count, void* self) {
        auto* m = static_cast<MemoryVorbis*>(self);
        const size_t bytes = std::min(size * count, m->data->size() - m->at);
        std::memcpy(out, m->data->data() + m->at, bytes);
        m->at += bytes;
        return bytes / size;
    }
    static int Seek(void* self, ogg_int64_t offset, int origin) {
        auto* m = static_cast<MemoryVorbis*>(self);
        const int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(m->at) : int64_t(m->data->size());
        m->at = size_t(base + offset);
        return 0;
    }
    static long Tell(void* self) { return long(static_cast<MemoryVorbis*>(self)->at); }
    bool Open(const std::vector<uint8_t>& bytes) {
        data = &bytes;
        const ov_callbacks callbacks{&Read, &Seek, nullptr, &Tell};
        return ov_open_callbacks(this, &file, nullptr, 0, callbacks) == 0;
    }
    // Fills `bytes` of 16-bit PCM, looping at the end.
    void Fill(uint8_t* out, int bytes) {
        while (bytes > 0) {
            int section = 0;
            const long got = ov_read(&file, reinterpret_cast<char*>(out), bytes, 0, 2, 1, &section);
            if (got <= 0) {
                ov_pcm_seek(&file, 0);
                continue;
            }
            out += got;
            bytes -= int(got);
        }
    }
};

// One device block of SDL's mixing of the voices, each decoded into `decoded`.
void SdlMixStreamsBlock(std::vector<MemoryVorbis>& voices, std::vector<uint8_t>& decoded, std::vector<uint8_t>& out) {
    std::memset(out.data(), 0, out.size());
    for (MemoryVorbis& v : voices) {
        v.Fill(decoded.data(), int(decoded.size()));
        SDL_MixAudioFormat(out.data(), decoded.data(), AUDIO_S16SYS, Uint32(out.size()), kSdlVolume);
    }
}

void BM_SdlMixes32VorbisStreams(benchmark::State& state) {
    const std::vector<uint8_t>& clip = VorbisClip();
    SDL_Init(0);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<MemoryVorbis> voices(kVoices);
        for (MemoryVorbis& v : voices) v.Open(clip);
        std::vector<uint8_t> decoded(kBlock * 4), out(kBlock * 4);
        state.ResumeTiming();
        for (int i = 0; i < kSeconds * kRate / kBlock; ++i) {
            SdlMixStreamsBlock(voices, decoded, out);
            benchmark::DoNotOptimize(out.data());
        }
        state.PauseTiming();
        for (MemoryVorbis& v : voices) ov_clear(&v.file);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SdlMixes32VorbisStreams)->Unit(benchmark::kMillisecond);

// Mixing alone: 32 looping voices over the same decoded PCM.
std::vector<uint8_t> DecodedClip() {
    MemoryVorbis v;
    v.Open(VorbisClip());
    std::vector<uint8_t> pcm(size_t(ov_pcm_total(&v.file, -1)) * 4);
    v.Fill(pcm.data(), int(pcm.size()));
    ov_clear(&v.file);
    return pcm;
}

// 32 looping buffers of the decoded clip, playing in the layer's mixer.
void PlayLayerBuffers(const std::vector<uint8_t>& pcm, std::vector<MxLib::SOUND_BUFFER_REC>& buffers) {
    const MxLib::SOUND_WAVE_FORMAT format{1, 2, kRate, kRate * 4, 4, 16, 0};
    for (auto& b : buffers) {
        MxLib::SoundBufferCreate(&b, uint32_t(pcm.size()), &format, nullptr, 1, 0, 0);
        std::memcpy(b.wave->data, pcm.data(), pcm.size());
        MxLib::SoundBufferVolumeSetAll(&b, kLayerVolume);
        MxLib::SoundBufferPlay(&b, 1);
    }
}

void BM_LayerMixes32DecodedVoices(benchmark::State& state) {
    const std::vector<uint8_t> pcm = DecodedClip();
    for (auto _ : state) {
        state.PauseTiming();
        LayerSession session;
        std::vector<MxLib::SOUND_BUFFER_REC> buffers(kVoices);
        PlayLayerBuffers(pcm, buffers);
        state.ResumeTiming();
        session.RenderSeconds(kSeconds);
        state.PauseTiming();
        for (auto& b : buffers) MxLib::SoundBufferRelease(&b);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LayerMixes32DecodedVoices)->Unit(benchmark::kMillisecond);

// One device block of SDL's mixing of the looping PCM from byte `at`, which it moves on.
void SdlMixDecodedBlock(const std::vector<uint8_t>& pcm, size_t& at, std::vector<uint8_t>& out) {
    std::memset(out.data(), 0, out.size());
    for (int v = 0; v < kVoices; ++v) {
        size_t from = at, done = 0;
        while (done < out.size()) {
            const size_t n = std::min(out.size() - done, pcm.size() - from);
            SDL_MixAudioFormat(out.data() + done, pcm.data() + from, AUDIO_S16SYS, Uint32(n), kSdlVolume);
            done += n;
            from = (from + n) % pcm.size();
        }
    }
    at = (at + out.size()) % pcm.size();
}

void BM_SdlMixes32DecodedVoices(benchmark::State& state) {
    const std::vector<uint8_t> pcm = DecodedClip();
    SDL_Init(0);
    for (auto _ : state) {
        std::vector<uint8_t> out(kBlock * 4);
        size_t at = 0;
        for (int i = 0; i < kSeconds * kRate / kBlock; ++i) {
            SdlMixDecodedBlock(pcm, at, out);
            benchmark::DoNotOptimize(out.data());
        }
    }
}
BENCHMARK(BM_SdlMixes32DecodedVoices)->Unit(benchmark::kMillisecond);

// The checks mix 3 s, past the clip's loop at 2 s, on both sides.
constexpr int kCheckBlocks = 3 * kRate / kBlock;

// Both sides truncate each voice's scaled sample toward zero from gains 0.0035% apart, so a
// voice can land one step apart; the 32 voices play the same samples in phase, so such a step
// comes 32 at once. Anything beyond that is a fault of one side.
BenchCheck::Outcome Samples(const std::vector<int16_t>& ours, const std::vector<int16_t>& peer) {
    if (ours.size() != peer.size()) return {false, "the sides mixed different lengths"};
    size_t off = 0;
    int worst = 0, peak = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        const int d = std::abs(int(ours[i]) - int(peer[i]));
        off += d != 0;
        worst = std::max(worst, d);
        peak = std::max(peak, std::abs(int(peer[i])));
    }
    // Two silences would agree on nothing that was timed.
    if (peak == 0) return {false, "the peer mixed silence"};
    char line[240];
    std::snprintf(
        line, sizeof line,
        "%zu 16-bit samples peaking at %d, %.2f%% differ, by at most %d (each voice's scaled sample truncated "
        "on both sides, gains 0.5 and 0.500035: at most one step per voice, %d voices)",
        ours.size(), peak, ours.empty() ? 0.0 : 100.0 * double(off) / double(ours.size()), worst, kVoices);
    return {worst <= kVoices, line};
}

std::vector<int16_t> AsSamples(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

TARQ_BENCH_CHECK(VorbisStreamsMixAlike) {
    std::vector<uint8_t> ours;
    {
        LayerSession session;
        PlayLayerStreams();
        for (int i = 0; i < kCheckBlocks; ++i) {
            session.RenderBlock();
            ours.insert(ours.end(), session.Captured().begin(), session.Captured().end());
        }
    }
    SDL_Init(0);
    std::vector<MemoryVorbis> voices(kVoices);
    for (MemoryVorbis& v : voices) v.Open(VorbisClip());
    std::vector<uint8_t> decoded(kBlock * 4), out(kBlock * 4), peer;
    for (int i = 0; i < kCheckBlocks; ++i) {
        SdlMixStreamsBlock(voices, decoded, out);
        peer.insert(peer.end(), out.begin(), out.end());
    }
    for (MemoryVorbis& v : voices) ov_clear(&v.file);
    return Samples(AsSamples(ours), AsSamples(peer));
}

TARQ_BENCH_CHECK(DecodedVoicesMixAlike) {
    const std::vector<uint8_t> pcm = DecodedClip();
    std::vector<uint8_t> ours;
    {
        LayerSession session;
        std::vector<MxLib::SOUND_BUFFER_REC> buffers(kVoices);
        PlayLayerBuffers(pcm, buffers);
        for (int i = 0; i < kCheckBlocks; ++i) {
            session.RenderBlock();
            ours.insert(ours.end(), session.Captured().begin(), session.Captured().end());
        }
        for (auto& b : buffers) MxLib::SoundBufferRelease(&b);
    }
    SDL_Init(0);
    std::vector<uint8_t> out(kBlock * 4), peer;
    size_t at = 0;
    for (int i = 0; i < kCheckBlocks; ++i) {
        SdlMixDecodedBlock(pcm, at, out);
        peer.insert(peer.end(), out.begin(), out.end());
    }
    return Samples(AsSamples(ours), AsSamples(peer));
}

}  // namespace

TARQ_BENCH_MAIN()
