// The system decoders behind the sound front end on Windows: Media Foundation's reader and
// the DirectShow MP3 graph, each over the layer's own bytes, against lame files and the
// mpg123 tool's decode of them.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/sound/mp3_oracle.h"
#include "mxlib/sound/sound_convert.h"
// Before windows.h, whose macros clash with the layer's names.
#include "platform/headless.h"
#include "support/layer_folder.h"
#include "platform/windows/media_decoders.h"
#include "platform/windows/win_api_table.h"
// After windows.h.
#include <dshow.h>

namespace Platform::Native {
namespace {

using MxLib::SOUND_CONVERT_REC;

constexpr int kOnlyMediaFoundation = 0x3F;
constexpr int kOnlyDirectShow = 0x5F;

// The front end over bytes in memory with every decoder but one skipped.
class MediaDecoder {
public:
    MediaDecoder(std::vector<uint8_t> bytes, int skipMask) : bytes_(std::move(bytes)) {
        mem_ = MxLib::MemStreamOpen(bytes_.data(), uint32_t(bytes_.size()));
        stream_ = MxLib::MemDataStream(mem_);
        ok_ = MxLib::SoundConvertSetup(&record_, &stream_, skipMask, 2, 0) == 0;
    }
    ~MediaDecoder() {
        if (ok_) MxLib::SoundConvertTerminate(&record_);
        MxLib::MemStreamClose(MxLib::DATA_STREAM_HANDLE(mem_));
    }
    MediaDecoder(const MediaDecoder&) = delete;
    MediaDecoder& operator=(const MediaDecoder&) = delete;
    bool ok() const { return ok_; }
    SOUND_CONVERT_REC& record() { return record_; }
    std::vector<uint8_t> Read(int64_t bytes) {
        std::vector<uint8_t> out(static_cast<size_t>(bytes));
        out.resize(size_t(MxLib::SoundConvertRun(&record_, out.data(), bytes)));
        return out;
    }
    std::vector<uint8_t> Whole() {
        std::vector<uint8_t> all;
        for (;;) {
            const std::vector<uint8_t> piece = Read(65536);
            if (piece.empty()) return all;
            const size_t at = all.size();
            all.resize(at + piece.size());
            std::memcpy(all.data() + at, piece.data(), piece.size());
        }
    }

private:
    std::vector<uint8_t> bytes_;
    MxLib::MEM_STREAM* mem_;
    MxLib::DATA_STREAM stream_;
    SOUND_CONVERT_REC record_{};
    bool ok_;
};

// Media Foundation's own threads may hold one of the layer's streams a while after a reader
// has gone (after a failed open, at its own pace): true once every object has been let go.
bool MediaComObjectsAllGone() {
    for (int i = 0; i < 4000 && MediaComObjectsAlive() != 0; ++i) Sleep(5);
    return MediaComObjectsAlive() == 0;
}

// A 16-bit PCM WAVE of a sine per channel.
std::vector<uint8_t> SineWave(int channels, int rate, int frames) {
    std::vector<uint8_t> file(44 + size_t(frames) * channels * 2);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&file[at], &v, 2); };
    std::memcpy(&file[0], "RIFF", 4);
    put32(4, uint32_t(file.size() - 8));
    std::memcpy(&file[8], "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, uint16_t(channels));
    put32(24, uint32_t(rate));
    put32(28, uint32_t(rate * channels * 2));
    put16(32, uint16_t(channels * 2));
    put16(34, 16);
    std::memcpy(&file[36], "data", 4);
    put32(40, uint32_t(frames * channels * 2));
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            const auto s = int16_t(std::lround(12000.0 * std::sin(f * (0.01 + 0.013 * c))));
            put16(44 + (size_t(f) * channels + c) * 2, uint16_t(s));
        }
    }
    return file;
}

// Whether the system's own reader, opening the bytes as a file, decodes them to PCM: tells a
// system without the decoder from a fault of the layer's byte stream.
bool SystemReaderDecodes(const std::vector<uint8_t>& bytes, const wchar_t* extension) {
    const WIN_API_TABLE& api = WinApi();
    if (!api.MFStartup || !api.MFCreateSourceReaderFromURL || !api.MFCreateMediaType) return false;
    if (FAILED(api.MFStartup(MF_VERSION, MFSTARTUP_FULL))) return false;
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    // Test processes run side by side in one prefix: each probe has a file of its own.
    static int probes = 0;
    const std::wstring path = std::wstring(folder) + L"tarq_media_probe_" + std::to_wstring(GetCurrentProcessId()) +
                              L"_" + std::to_wstring(++probes) + extension;
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (!f) return false;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    bool decodes = false;
    IMFSourceReader* reader = nullptr;
    if (SUCCEEDED(api.MFCreateSourceReaderFromURL(path.c_str(), nullptr, &reader))) {
        IMFMediaType* pcm = nullptr;
        if (SUCCEEDED(api.MFCreateMediaType(&pcm))) {
            pcm->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
            pcm->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
            DWORD flags = 0;
            LONGLONG time = 0;
            IMFSample* sample = nullptr;
            decodes =
                SUCCEEDED(reader->SetCurrentMediaType(DWORD(MF_SOURCE_READER_FIRST_AUDIO_STREAM), nullptr, pcm)) &&
                SUCCEEDED(reader->ReadSample(DWORD(MF_SOURCE_READER_FIRST_AUDIO_STREAM), 0, nullptr, &flags, &time,
                                             &sample)) &&
                sample != nullptr;
            if (sample) sample->Release();
            pcm->Release();
        }
        reader->Release();
    }
    api.MFShutdown();
    DeleteFileW(path.c_str());
    return decodes;
}

TEST(MediaFoundationDecoder, WaveDecodesExactlyAndSeeks) {
    const std::vector<uint8_t> wave = SineWave(2, 22050, 30000);
    const bool system = SystemReaderDecodes(wave, L".wav");
    {
        MediaDecoder decoder(wave, kOnlyMediaFoundation);
        if (!system) {
            EXPECT_FALSE(decoder.ok());
        } else {
            ASSERT_TRUE(decoder.ok());
            SOUND_CONVERT_REC& r = decoder.record();
            EXPECT_EQ(r.method, MxLib::kSoundConvertMediaFoundation);
            EXPECT_EQ(r.outputFormat.channels, 2);
            EXPECT_EQ(r.outputFormat.samplesPerSec, 22050u);
            EXPECT_EQ(r.outputFormat.bitsPerSample, 16);
            EXPECT_EQ(r.outputFormat.blockAlign, 4);
            EXPECT_EQ(r.blockSize, 4096);
            EXPECT_NEAR(double(MxLib::SoundConvertPcmSizeGet(&r)), 120000.0, 4.0 * 1152);
            const std::vector<uint8_t> pcm = decoder.Whole();
            ASSERT_EQ(pcm.size(), size_t(120000));
            EXPECT_EQ(std::memcmp(pcm.data(), wave.data() + 44, pcm.size()), 0);
            for (const int64_t frame : {int64_t(20000), int64_t(777), int64_t(0)}) {
                ASSERT_EQ(MxLib::SoundConvertSeek(&r, frame), 0);
                const std::vector<uint8_t> piece = decoder.Read(9000 * 4);
                ASSERT_EQ(piece.size(), size_t(9000 * 4)) << frame;
                EXPECT_EQ(std::memcmp(piece.data(), wave.data() + 44 + frame * 4, piece.size()), 0) << frame;
            }
        }
    }
    EXPECT_TRUE(MediaComObjectsAllGone());
    if (!system) GTEST_SKIP() << "this system's Media Foundation reads no WAVE file";
}

// The movie part's end asks for the shutdown while sounds may still decode: it waits for
// the last sound reader, and a later sound starts Media Foundation again.
TEST(MediaFoundationDecoder, ShutdownWaitsForTheLastSoundReader) {
    const std::vector<uint8_t> wave = SineWave(1, 22050, 20000);
    if (!SystemReaderDecodes(wave, L".wav")) GTEST_SKIP() << "this system's Media Foundation reads no WAVE file";
    for (int cycle = 0; cycle < 2; ++cycle) {
        {
            MediaDecoder decoder(wave, kOnlyMediaFoundation);
            ASSERT_TRUE(decoder.ok()) << cycle;
            EXPECT_TRUE(MediaFoundationRunning()) << cycle;
            MediaFoundationShutdown();
            EXPECT_TRUE(MediaFoundationRunning()) << cycle;
            const std::vector<uint8_t> pcm = decoder.Read(4000);
            ASSERT_EQ(pcm.size(), size_t(4000)) << cycle;
            EXPECT_EQ(std::memcmp(pcm.data(), wave.data() + 44, pcm.size()), 0) << cycle;
        }
        EXPECT_FALSE(MediaFoundationRunning()) << cycle;
    }
    EXPECT_TRUE(MediaComObjectsAllGone());
}

TEST(MediaFoundationDecoder, Mp3MatchesTheMpg123ToolWithinAFrame) {
    const Mp3Oracle::Mp3OracleCase& c = Mp3Oracle::Mp3Case("stereo_44100_id3v2_id3v1");
    const std::vector<uint8_t> mp3 = Mp3Oracle::Mp3Bytes(c);
    const bool system = SystemReaderDecodes(mp3, L".mp3");
    {
        MediaDecoder decoder(mp3, kOnlyMediaFoundation);
        if (!system) {
            EXPECT_FALSE(decoder.ok());
        } else {
            ASSERT_TRUE(decoder.ok());
            SOUND_CONVERT_REC& r = decoder.record();
            EXPECT_EQ(r.outputFormat.channels, c.channels);
            EXPECT_EQ(r.outputFormat.samplesPerSec, uint32_t(c.rate));
            EXPECT_EQ(r.outputFormat.bitsPerSample, 16);
            const double frame = 1152.0 * r.outputFormat.blockAlign;
            EXPECT_NEAR(double(decoder.Whole().size()), double(c.pcmSize), frame);
        }
    }
    EXPECT_TRUE(MediaComObjectsAllGone());
    if (!system) GTEST_SKIP() << "this system's Media Foundation has no MP3 decoder";
}

TEST(MediaFoundationDecoder, DamagedInputIsRefused) {
    std::vector<uint8_t> noise(5000);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 7919 >> 3);
    std::vector<uint8_t> header = SineWave(1, 8000, 10);
    header.resize(30);
    for (const std::vector<uint8_t>* bytes : {&noise, &header}) {
        MediaDecoder decoder(*bytes, kOnlyMediaFoundation);
        EXPECT_FALSE(decoder.ok());
    }
    EXPECT_TRUE(MediaComObjectsAllGone());
}

// Whether the system's DirectShow renders an MP3 file at all (its own file source and
// whatever renderer it picks): tells a system without an MP3 decoder from a fault of ours.
bool SystemGraphRendersMp3(const std::vector<uint8_t>& bytes) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    static int probes = 0;
    const std::wstring path = std::wstring(folder) + L"tarq_graph_probe_" + std::to_wstring(GetCurrentProcessId()) +
                              L"_" + std::to_wstring(++probes) + L".mp3";
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (!f) return false;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    const HRESULT entered = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IGraphBuilder* graph = nullptr;
    bool renders = SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                              reinterpret_cast<void**>(&graph)));
    renders = renders && SUCCEEDED(graph->RenderFile(path.c_str(), nullptr));
    if (graph) graph->Release();
    if (SUCCEEDED(entered)) CoUninitialize();
    DeleteFileW(path.c_str());
    return renders;
}

// Each lame file, tags or none, decodes to the mpg123 tool's rate and channels and its
// length within one MP3 frame.
TEST(DirectShowMp3, MatchesTheMpg123ToolWithinAFrame) {
    const bool system = SystemGraphRendersMp3(Mp3Oracle::Mp3Bytes(Mp3Oracle::kMp3OracleCases[0]));
    for (const Mp3Oracle::Mp3OracleCase& c : Mp3Oracle::kMp3OracleCases) {
        SCOPED_TRACE(c.name);
        MediaDecoder decoder(Mp3Oracle::Mp3Bytes(c), kOnlyDirectShow);
        if (!system) {
            EXPECT_FALSE(decoder.ok());
            continue;
        }
        ASSERT_TRUE(decoder.ok());
        SOUND_CONVERT_REC& r = decoder.record();
        EXPECT_EQ(r.method, MxLib::kSoundConvertMp3Whole);
        EXPECT_EQ(r.outputFormat.channels, c.channels);
        EXPECT_EQ(r.outputFormat.samplesPerSec, uint32_t(c.rate));
        EXPECT_EQ(r.outputFormat.bitsPerSample, 16);
        EXPECT_EQ(r.outputFormat.blockAlign, 2 * c.channels);
        const double frame = (c.rate >= 32000 ? 1152.0 : 576.0) * r.outputFormat.blockAlign;
        EXPECT_NEAR(double(MxLib::SoundConvertPcmSizeGet(&r)), double(c.pcmSize), frame);
        EXPECT_NEAR(double(decoder.Whole().size()), double(c.pcmSize), frame);
    }
    EXPECT_EQ(MediaComObjectsAlive(), 0);
    if (!system) GTEST_SKIP() << "this system's DirectShow has no MP3 decoder";
}

TEST(DirectShowMp3, DamagedInputIsRefused) {
    const std::vector<uint8_t> mp3 = Mp3Oracle::Mp3Bytes(Mp3Oracle::Mp3Case("stereo_44100_bare"));
    std::vector<uint8_t> noise(6000);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 7919 >> 3);
    // Frame headers kept, their audio scrambled.
    std::vector<uint8_t> scrambled = mp3;
    for (size_t i = 0; i + 200 < mp3.size(); ++i) {
        if (mp3[i] != 0xFF || mp3[i + 1] != 0xFB) continue;
        for (size_t j = i + 40; j < i + 200; ++j) scrambled[j] = uint8_t(scrambled[j] * 13 + 7);
    }
    for (const std::vector<uint8_t>* bytes : {&noise, &scrambled}) {
        MediaDecoder decoder(*bytes, kOnlyDirectShow);
        if (decoder.ok()) {
            // What a damaged stream yields is whole 16-bit frames at the file's rate.
            EXPECT_EQ(decoder.record().outputFormat.samplesPerSec, 44100u);
            EXPECT_EQ(decoder.Whole().size() % 4, 0u);
        }
    }
    EXPECT_FALSE(MediaDecoder(noise, kOnlyDirectShow).ok());
    EXPECT_EQ(MediaComObjectsAlive(), 0);
}

// Keeps what the graph reports: the reason it gave up, once.
class FailureSink final : public PcmSink {
public:
    void Format(int, uint32_t, int) override {}
    bool Append(const void*, size_t) override { return true; }
    void Failed(DecodeStep why) override { reasons.push_back(why); }
    std::vector<DecodeStep> reasons;
};

// Bytes that no filter of the system reads leave no graph to run: the decode says so, for
// the log.
TEST(DirectShowMp3, UnreadableBytesReportAGraphThatCannotBeBuilt) {
    std::vector<uint8_t> noise(6000);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 7919 >> 3);
    FailureSink sink;
    EXPECT_FALSE(DirectShowMp3Decode(noise.data(), noise.size(), sink));
    EXPECT_EQ(sink.reasons, std::vector<PcmSink::DecodeStep>{PcmSink::DecodeStep::kRender});
}

// A stream the layer's own decoders left goes to the graph whether or not it holds MPEG
// frames; bytes the graph cannot read leave the graph's line, the line kept open.
TEST(DirectShowMp3, AnyLeftStreamIsTriedAndItsFailureLogged) {
    Platform::HeadlessPlatform platform;
    Platform::HeadlessPlatform::Scope scope(platform);
    TestSupport::LayerFolder folder;
    ASSERT_TRUE(folder.Enter("dshow_any_stream_"));
    ASSERT_EQ(MxLib::SoundConvertModuleInit(), 0);
    std::vector<uint8_t> noise(6000);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 7919 >> 3);
    MxLib::LogFileOpen();
    EXPECT_FALSE(MediaDecoder(noise, kOnlyDirectShow).ok());
    MxLib::LogFileClose();
    MxLib::SoundConvertModuleTerminate();
    const std::string log = folder.ReadLog();
    const std::string line = "グラフの構築に失敗しました";
    ASSERT_GT(log.size(), line.size()) << log;
    EXPECT_EQ(log.substr(log.size() - line.size()), line) << log;
    EXPECT_EQ(log[log.size() - line.size() - 1], ':') << log;
    EXPECT_EQ(MediaComObjectsAlive(), 0);
}

// The grabber takes audio of the PCM subtype; what the connection's format record then says
// is checked before the graph runs, each refusal with its own step for the log.
TEST(DirectShowMp3, TheConnectedFormatIsCheckedBeforeTheGraphRuns) {
    struct Row {
        const char* name;
        GUID formatType;
        WORD tag, channels, blockAlign;
        bool withRecord, accepted;
        PcmSink::DecodeStep refused;
    };
    const Row rows[] = {
        {"16-bit stereo PCM", FORMAT_WaveFormatEx, WAVE_FORMAT_PCM, 2, 4, true, true, PcmSink::DecodeStep::kFormatGet},
        {"no wave record", FORMAT_None, WAVE_FORMAT_PCM, 2, 4, true, false, PcmSink::DecodeStep::kStreamFormat},
        {"record missing", FORMAT_WaveFormatEx, WAVE_FORMAT_PCM, 2, 4, false, false, PcmSink::DecodeStep::kStreamFormat},
        {"float", FORMAT_WaveFormatEx, 3, 2, 8, true, false, PcmSink::DecodeStep::kAudioFormat},
        {"extensible", FORMAT_WaveFormatEx, 0xFFFE, 2, 4, true, false, PcmSink::DecodeStep::kAudioFormat},
        {"no channels", FORMAT_WaveFormatEx, WAVE_FORMAT_PCM, 0, 4, true, false, PcmSink::DecodeStep::kAudioFormat},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WAVEFORMATEX wave{};
        wave.wFormatTag = row.tag;
        wave.nChannels = row.channels;
        wave.nSamplesPerSec = 44100;
        wave.nBlockAlign = row.blockAlign;
        wave.nAvgBytesPerSec = 44100u * row.blockAlign;
        wave.wBitsPerSample = 16;
        PcmSink::DecodeStep refused = PcmSink::DecodeStep::kFormatGet;
        EXPECT_EQ(DirectShowPcmFormatCheck(&row.formatType, row.withRecord ? &wave : nullptr,
                                           row.withRecord ? uint32_t(sizeof(wave)) : 0u, &refused),
                  row.accepted);
        EXPECT_EQ(refused, row.refused);
    }
}

// The decode lets the layer serve its window before every wait for the graph; told that the
// application ends, it stops at once and says why, once.
TEST(DirectShowMp3, EachWaitAsksTheLayerAndAnEndStopsTheDecode) {
    const std::vector<uint8_t> mp3 = Mp3Oracle::Mp3Bytes(Mp3Oracle::Mp3Case("stereo_44100_bare"));
    if (!SystemGraphRendersMp3(mp3)) GTEST_SKIP() << "this system's DirectShow has no MP3 decoder";
    class WaitingSink final : public PcmSink {
    public:
        explicit WaitingSink(int endAt) : endAt_(endAt) {}
        void Format(int, uint32_t, int) override {}
        bool Append(const void*, size_t size) override {
            bytes += size;
            return true;
        }
        void Failed(DecodeStep why) override { reasons.push_back(why); }
        bool KeepWaiting() override { return ++waits != endAt_; }
        int waits = 0;
        size_t bytes = 0;
        std::vector<DecodeStep> reasons;

    private:
        int endAt_;
    };
    WaitingSink goesOn(0);
    EXPECT_TRUE(DirectShowMp3Decode(mp3.data(), mp3.size(), goesOn));
    EXPECT_GE(goesOn.waits, 1);
    EXPECT_GT(goesOn.bytes, 0u);
    EXPECT_TRUE(goesOn.reasons.empty());
    WaitingSink ends(1);
    EXPECT_FALSE(DirectShowMp3Decode(mp3.data(), mp3.size(), ends));
    EXPECT_EQ(ends.waits, 1);
    EXPECT_EQ(ends.reasons, std::vector<PcmSink::DecodeStep>{PcmSink::DecodeStep::kEnded});
    EXPECT_TRUE(MediaComObjectsAllGone());
}

}  // namespace
}  // namespace Platform::Native
#endif
