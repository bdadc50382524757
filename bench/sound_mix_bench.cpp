// 32 Vorbis streams mixed into 10 s of 44.1 kHz stereo output: the layer's streams and
// software mixer beside SDL's own mixing (SDL_MixAudioFormat) of the same data, decoded by
// the same vorbisfile. A second pair mixes the already decoded PCM only.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "mxlib/sound/sound.h"
#include "mxlib/sound/sound_mixer.h"
#include "mxlib/sound/sound_output.h"
#include "platform/headless.h"

namespace {

constexpr int kVoices = 32;
constexpr int kRate = 44100;
constexpr int kBlock = 441;  // 10 ms, as a device would ask
constexpr int kSeconds = 10;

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
                    buffer[0][i] = float(0.3 * std::sin(2 * M_PI * 440 * t) + 0.1 * std::sin(2 * M_PI * 659 * t));
                    buffer[1][i] = float(0.3 * std::sin(2 * M_PI * 554 * t));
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
    void RenderSeconds(int seconds) {
        for (int i = 0; i < seconds * kRate / kBlock; ++i) {
            MxLib::SoundPeriodicProcess();
            platform_.audio.Clear();
            platform_.audio.Render(kBlock);
        }
        benchmark::DoNotOptimize(platform_.audio.Captured().data());
    }

private:
    Platform::HeadlessPlatform platform_;
    Platform::HeadlessPlatform::Scope scope_;
};

void BM_LayerMixes32VorbisStreams(benchmark::State& state) {
    const std::vector<uint8_t>& clip = VorbisClip();
    for (auto _ : state) {
        state.PauseTiming();
        LayerSession session;
        MxLib::SoundCreateTypeSet(2);
        std::vector<MxLib::HANDLE_ID> handles;
        for (int i = 0; i < kVoices; ++i) {
            handles.push_back(MxLib::SoundLoadFromMemory(clip.data(), int(clip.size()), 1, -1));
            MxLib::SoundVolumeSet(128, handles.back());
            MxLib::SoundPlay(handles.back(), MxLib::kSoundPlayLoop, 0);
        }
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

void BM_SdlMixes32VorbisStreams(benchmark::State& state) {
    const std::vector<uint8_t>& clip = VorbisClip();
    SDL_Init(0);
    const int volume = int(SDL_MIX_MAXVOLUME * 0.5);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<MemoryVorbis> voices(kVoices);
        for (MemoryVorbis& v : voices) v.Open(clip);
        std::vector<uint8_t> decoded(kBlock * 4), out(kBlock * 4);
        state.ResumeTiming();
        for (int i = 0; i < kSeconds * kRate / kBlock; ++i) {
            std::memset(out.data(), 0, out.size());
            for (MemoryVorbis& v : voices) {
                v.Fill(decoded.data(), int(decoded.size()));
                SDL_MixAudioFormat(out.data(), decoded.data(), AUDIO_S16SYS, Uint32(out.size()), volume);
            }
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

void BM_LayerMixes32DecodedVoices(benchmark::State& state) {
    const std::vector<uint8_t> pcm = DecodedClip();
    for (auto _ : state) {
        state.PauseTiming();
        LayerSession session;
        std::vector<MxLib::SOUND_BUFFER_REC> buffers(kVoices);
        const MxLib::SOUND_WAVE_FORMAT format{1, 2, kRate, kRate * 4, 4, 16, 0};
        for (auto& b : buffers) {
            MxLib::SoundBufferCreate(&b, uint32_t(pcm.size()), &format, nullptr, 1, 0, 0);
            std::memcpy(b.wave->data, pcm.data(), pcm.size());
            MxLib::SoundBufferVolumeSetAll(&b, -600);
            MxLib::SoundBufferPlay(&b, 1);
        }
        state.ResumeTiming();
        session.RenderSeconds(kSeconds);
        state.PauseTiming();
        for (auto& b : buffers) MxLib::SoundBufferRelease(&b);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LayerMixes32DecodedVoices)->Unit(benchmark::kMillisecond);

void BM_SdlMixes32DecodedVoices(benchmark::State& state) {
    const std::vector<uint8_t> pcm = DecodedClip();
    SDL_Init(0);
    const int volume = int(SDL_MIX_MAXVOLUME * 0.5);
    for (auto _ : state) {
        std::vector<uint8_t> out(kBlock * 4);
        size_t at = 0;
        for (int i = 0; i < kSeconds * kRate / kBlock; ++i) {
            std::memset(out.data(), 0, out.size());
            for (int v = 0; v < kVoices; ++v) {
                size_t from = at, done = 0;
                while (done < out.size()) {
                    const size_t n = std::min(out.size() - done, pcm.size() - from);
                    SDL_MixAudioFormat(out.data() + done, pcm.data() + from, AUDIO_S16SYS, Uint32(n), volume);
                    done += n;
                    from = (from + n) % pcm.size();
                }
            }
            at = (at + out.size()) % pcm.size();
            benchmark::DoNotOptimize(out.data());
        }
    }
}
BENCHMARK(BM_SdlMixes32DecodedVoices)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
