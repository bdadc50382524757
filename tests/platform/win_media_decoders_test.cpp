// The system decoders behind the sound front end on Windows: Media Foundation's reader and
// the DirectShow MP3 graph, each over the layer's own bytes, against lame files and the
// mpg123 tool's decode of them.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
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

extern "C" const CLSID CLSID_NullRenderer;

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

// Keeps what the graph reports: the reason it gave up, once.
class FailureSink final : public PcmSink {
public:
    void Format(int, uint32_t, int) override {}
    bool Append(const void*, size_t) override { return true; }
    void Failed(DecodeStep why) override { reasons.push_back(why); }
    std::vector<DecodeStep> reasons;
};

// Compares 16-bit PCM with the oracle's at the frame lag (within `lagMax`; decoders differ in
// the delay they keep) where channel 0 matches best: the largest sample difference there and
// the number of frames both have.
struct PcmMatch {
    int lag = 0;
    int worst = 0;
    size_t compared = 0;
};

PcmMatch PcmBestMatch(const std::vector<uint8_t>& pcm, const uint8_t* oracle, size_t oracleSize, int channels,
                      int lagMax) {
    auto at = [channels](const uint8_t* bytes, long long frame, int c) {
        int16_t v;
        std::memcpy(&v, bytes + (size_t(frame) * channels + c) * 2, 2);
        return int(v);
    };
    const long long frames = (long long)(pcm.size() / (2 * channels));
    const long long oracleFrames = (long long)(oracleSize / (2 * channels));
    auto difference = [&](int lag, int c, bool largest, size_t* compared) {
        long long total = 0;
        *compared = 0;
        for (long long f = 0; f < oracleFrames; ++f) {
            if (f + lag < 0 || f + lag >= frames) continue;
            const int d = std::abs(at(pcm.data(), f + lag, c) - at(oracle, f, c));
            total = largest ? std::max<long long>(total, d) : total + d;
            ++*compared;
        }
        return *compared ? (largest ? total : total / (long long)*compared) : (1LL << 40);
    };
    PcmMatch best;
    long long bestMean = 1LL << 41;
    for (int lag = -lagMax; lag <= lagMax; ++lag) {
        size_t compared = 0;
        const long long mean = difference(lag, 0, false, &compared);
        if (mean < bestMean) {
            bestMean = mean;
            best.lag = lag;
        }
    }
    for (int c = 0; c < channels; ++c) {
        best.worst = std::max(best.worst, int(difference(best.lag, c, true, &best.compared)));
    }
    return best;
}

// The PCM itself, sample by sample, against the mpg123 tool's decode of each lame file.
TEST(DirectShowMp3, PcmMatchesTheMpg123Tool) {
    if (!SystemGraphRendersMp3(Mp3Oracle::Mp3Bytes(Mp3Oracle::kMp3OracleCases[0]))) {
        GTEST_SKIP() << "this system's DirectShow has no MP3 decoder";
    }
    for (const Mp3Oracle::Mp3OracleCase& c : Mp3Oracle::kMp3OracleCases) {
        SCOPED_TRACE(c.name);
        MediaDecoder decoder(Mp3Oracle::Mp3Bytes(c), kOnlyDirectShow);
        ASSERT_TRUE(decoder.ok());
        const std::vector<uint8_t> pcm = decoder.Whole();
        const int frame = c.rate >= 32000 ? 1152 : 576;
        const PcmMatch m = PcmBestMatch(pcm, c.pcm, c.pcmSize, c.channels, frame);
        EXPECT_LE(std::abs(m.lag), frame);
        EXPECT_GE(m.compared + size_t(frame), c.pcmSize / (2 * c.channels));
        // Decoders may round differently; a wrong or shifted decode is off by thousands.
        EXPECT_LE(m.worst, 64);
    }
    EXPECT_TRUE(MediaComObjectsAllGone());
}

// What the graph holds once built: each filter's name, its pins, and whom its input is fed by.
struct GraphFilterSeen {
    std::wstring name;
    bool input = false, output = false;
    std::wstring fedBy;  // the filter connected to its input pin, if any
};
std::vector<GraphFilterSeen> g_graphSeen;

std::wstring FilterName(IBaseFilter* filter) {
    FILTER_INFO info{};
    if (FAILED(filter->QueryFilterInfo(&info))) return L"";
    if (info.pGraph) info.pGraph->Release();
    return info.achName;
}

void GraphLook(IGraphBuilder* graph) {
    g_graphSeen.clear();
    IEnumFilters* filters = nullptr;
    ASSERT_TRUE(SUCCEEDED(graph->EnumFilters(&filters)));
    IBaseFilter* filter = nullptr;
    while (filters->Next(1, &filter, nullptr) == S_OK) {
        GraphFilterSeen seen;
        seen.name = FilterName(filter);
        IPin* input = FilterPinFind(filter, 0);
        IPin* output = FilterPinFind(filter, 1);
        seen.input = input != nullptr;
        seen.output = output != nullptr;
        IPin* peer = nullptr;
        if (input && input->ConnectedTo(&peer) == S_OK) {
            PIN_INFO info{};
            if (SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter) {
                seen.fedBy = FilterName(info.pFilter);
                info.pFilter->Release();
            }
            peer->Release();
        }
        if (input) input->Release();
        if (output) output->Release();
        filter->Release();
        g_graphSeen.push_back(seen);
    }
    filters->Release();
}

// The renderer the graph picked for the grabber's output gives way to the null renderer: the
// grabber, fed PCM by the system's decoder, feeds "File Renderer", and the renderer it had is
// left without input.
TEST(DirectShowMp3, TheChosenRendererGivesWayToTheNullRenderer) {
    const std::vector<uint8_t> mp3 = Mp3Oracle::Mp3Bytes(Mp3Oracle::Mp3Case("stereo_44100_bare"));
    if (!SystemGraphRendersMp3(mp3)) GTEST_SKIP() << "this system's DirectShow has no MP3 decoder";
    DirectShowMp3GraphHookSet(&GraphLook);
    FailureSink sink;
    EXPECT_TRUE(Mp3DirectShowDecode(mp3.data(), mp3.size(), sink));
    DirectShowMp3GraphHookSet(nullptr);
    EXPECT_TRUE(sink.reasons.empty());
    int renderers = 0, fedRenderers = 0;
    const GraphFilterSeen* grabber = nullptr;
    const GraphFilterSeen* nullRenderer = nullptr;
    for (const GraphFilterSeen& f : g_graphSeen) {
        if (f.name == L"SampleGrabber") grabber = &f;
        if (f.name == L"File Renderer") nullRenderer = &f;
        if (f.input && !f.output) {
            ++renderers;
            if (!f.fedBy.empty()) ++fedRenderers;
        }
    }
    ASSERT_TRUE(grabber && nullRenderer);
    EXPECT_TRUE(grabber->input && grabber->output);
    EXPECT_FALSE(grabber->fedBy.empty());
    EXPECT_NE(grabber->fedBy, L"MemFile");
    EXPECT_EQ(nullRenderer->fedBy, L"SampleGrabber");
    EXPECT_EQ(fedRenderers, 1);
    EXPECT_EQ(renderers, 2);
    EXPECT_TRUE(MediaComObjectsAllGone());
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

// Bytes that no filter of the system reads leave no graph to run: the decode says so, for
// the log.
TEST(DirectShowMp3, UnreadableBytesReportAGraphThatCannotBeBuilt) {
    std::vector<uint8_t> noise(6000);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 7919 >> 3);
    FailureSink sink;
    EXPECT_FALSE(Mp3DirectShowDecode(noise.data(), noise.size(), sink));
    EXPECT_EQ(sink.reasons, std::vector<PcmSink::DecodeStep>{PcmSink::DecodeStep::kRender});
}

// A stream the layer's own decoders left goes to the graph whether or not it holds MPEG
// frames, an empty one too; bytes the graph cannot read leave the graph's line, the line kept
// open.
TEST(DirectShowMp3, AnyLeftStreamIsTriedAndItsFailureLogged) {
    std::vector<uint8_t> noise(6000);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 7919 >> 3);
    for (const std::vector<uint8_t>& bytes : {noise, std::vector<uint8_t>()}) {
        SCOPED_TRACE(bytes.size());
        Platform::HeadlessPlatform platform;
        Platform::HeadlessPlatform::Scope scope(platform);
        TestSupport::LayerFolder folder;
        ASSERT_TRUE(folder.Enter("dshow_any_stream_"));
        ASSERT_EQ(MxLib::SoundConvertModuleInit(), 0);
        MxLib::LogFileOpen();
        EXPECT_FALSE(MediaDecoder(bytes, kOnlyDirectShow).ok());
        MxLib::LogFileClose();
        MxLib::SoundConvertModuleTerminate();
        const std::string log = folder.ReadLog();
        const std::string line = "グラフの構築に失敗しました";
        ASSERT_GT(log.size(), line.size()) << log;
        EXPECT_EQ(log.substr(log.size() - line.size()), line) << log;
        EXPECT_EQ(log[log.size() - line.size() - 1], ':') << log;
        EXPECT_EQ(MediaComObjectsAlive(), 0);
        folder.Leave();
    }
}

// The grabber takes audio of the PCM subtype; what the connection's format record then says
// is checked before the graph runs, each refusal with its own step for the log: integer PCM
// of any width the layer mixes.
TEST(DirectShowMp3, TheConnectedFormatIsCheckedBeforeTheGraphRuns) {
    struct Row {
        const char* name;
        GUID formatType;
        WORD tag, channels, blockAlign, bitsField;
        DWORD rate;
        bool withRecord, accepted;
        PcmSink::DecodeStep refused;
        int bits;
    };
    using S = PcmSink::DecodeStep;
    const GUID wave = FORMAT_WaveFormatEx;
    const Row rows[] = {
        {"16-bit stereo PCM", wave, WAVE_FORMAT_PCM, 2, 4, 16, 44100, true, true, S::kFormatGet, 16},
        {"8-bit mono PCM", wave, WAVE_FORMAT_PCM, 1, 1, 8, 8000, true, true, S::kFormatGet, 8},
        {"24-bit, the record saying 16", wave, WAVE_FORMAT_PCM, 2, 6, 16, 48000, true, true, S::kFormatGet, 24},
        {"16-bit, the record saying 0", wave, WAVE_FORMAT_PCM, 2, 4, 0, 22050, true, true, S::kFormatGet, 16},
        {"32-bit 8 channels", wave, WAVE_FORMAT_PCM, 8, 32, 32, 384000, true, true, S::kFormatGet, 32},
        {"no wave record", FORMAT_None, WAVE_FORMAT_PCM, 2, 4, 16, 44100, true, false, S::kStreamFormat, 0},
        {"record missing", wave, WAVE_FORMAT_PCM, 2, 4, 16, 44100, false, false, S::kStreamFormat, 0},
        {"float", wave, 3, 2, 8, 32, 44100, true, false, S::kAudioFormat, 0},
        {"extensible", wave, 0xFFFE, 2, 4, 16, 44100, true, false, S::kAudioFormat, 0},
        {"no channels", wave, WAVE_FORMAT_PCM, 0, 4, 16, 44100, true, false, S::kAudioFormat, 0},
        {"12-bit stereo", wave, WAVE_FORMAT_PCM, 2, 3, 12, 44100, true, false, S::kAudioFormat, 0},
        {"no block alignment", wave, WAVE_FORMAT_PCM, 2, 0, 16, 44100, true, false, S::kAudioFormat, 0},
        {"9 channels", wave, WAVE_FORMAT_PCM, 9, 18, 16, 44100, true, false, S::kAudioFormat, 0},
        {"no rate", wave, WAVE_FORMAT_PCM, 2, 4, 16, 0, true, false, S::kAudioFormat, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WAVEFORMATEX record{};
        record.wFormatTag = row.tag;
        record.nChannels = row.channels;
        record.nSamplesPerSec = row.rate;
        record.nBlockAlign = row.blockAlign;
        record.nAvgBytesPerSec = row.rate * row.blockAlign;
        record.wBitsPerSample = row.bitsField;
        PcmSink::DecodeStep refused = S::kFormatGet;
        int bits = 0;
        EXPECT_EQ(DirectShowPcmFormatCheck(&row.formatType, row.withRecord ? &record : nullptr,
                                           row.withRecord ? uint32_t(sizeof(record)) : 0u, &refused, &bits),
                  row.accepted);
        EXPECT_EQ(refused, row.refused);
        EXPECT_EQ(bits, row.bits);
    }
}

// The log as lines, the byte-order mark left out.
std::vector<std::string> LogLines(const std::string& log) {
    std::vector<std::string> lines;
    size_t at = log.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (;;) {
        const size_t end = log.find('\n', at);
        lines.push_back(log.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at));
        if (end == std::string::npos) return lines;
        at = end + 1;
    }
}

// Each step of the graph that the system here does not fail, made to fail: the decode stops
// there, writes its step's text as the log's one line (kept open: no line end), and leaves
// none of the layer's objects behind.
TEST(DirectShowMp3, EachStepThatFailsLogsItsTextAndLeavesNothing) {
    const std::vector<uint8_t> mp3 = Mp3Oracle::Mp3Bytes(Mp3Oracle::Mp3Case("mono_22050_id3v1"));
    if (!SystemGraphRendersMp3(mp3)) GTEST_SKIP() << "this system's DirectShow has no MP3 decoder";
    using S = PcmSink::DecodeStep;
    const struct {
        S step;
        const char* text;
    } cases[] = {
        {S::kStreamCreate, "MP3変換用 D_CMemStream の作成に失敗しました"},
        {S::kReaderCreate, "MP3変換用 D_CMemReader の作成に失敗しました"},
        {S::kNullRendererCreate, "MP3変換用 NullRender の作成に失敗しました"},
        {S::kGraphCreate, "MP3変換用 IGraphBuilder の作成に失敗しました"},
        {S::kGrabberCreate, "MP3変換用 D_CSampleGrabber の作成に失敗しました"},
        {S::kGrabberTypeSet, "サンプルグラバフィルタのメディアタイプの設定に失敗しました"},
        {S::kGrabberAdd, "サンプルグラバフィルタのグラフへの追加に失敗しました"},
        {S::kReaderAdd, "メモリファイルフィルタのグラフへの追加に失敗しました"},
        {S::kRender, "グラフの構築に失敗しました"},
        {S::kNullRendererAdd, "ヌルレンダラーフィルタのグラフへの追加に失敗しました"},
        {S::kRendererSwap, "既存レンダラーをNullレンダラーと交換する処理が失敗しました"},
        {S::kFormatGet, "音声が含まれていないか、オーディオフォーマットの取得に失敗しました。"},
        {S::kCallbackSet, "コールバック関数を設定できません"},
        {S::kPcmAlloc, "PCMデータを格納するメモリ領域の確保に失敗しました"},
        {S::kMediaFilterGet, "IMediaFilter の取得に失敗しました"},
        {S::kMediaControlGet, "IMediaControl の取得に失敗しました"},
        {S::kMediaEventGet, "IMediaEvent の取得に失敗しました"},
        {S::kErrorAbort, "MP3変換の途中でエラーが発生しました"},
    };
    Platform::HeadlessPlatform platform;
    Platform::HeadlessPlatform::Scope scope(platform);
    TestSupport::LayerFolder folder;
    ASSERT_TRUE(folder.Enter("dshow_steps_"));
    ASSERT_EQ(MxLib::SoundConvertModuleInit(), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DirectShowMp3FailStepSet(int(c.step));
        MxLib::LogFileOpen();
        EXPECT_FALSE(MediaDecoder(mp3, kOnlyDirectShow).ok());
        MxLib::LogFileClose();
        DirectShowMp3FailStepSet(-1);
        const std::vector<std::string> lines = LogLines(folder.ReadLog());
        ASSERT_EQ(lines.size(), 1u) << folder.ReadLog();
        const size_t colon = lines[0].find(':');
        ASSERT_NE(colon, std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].find_first_not_of("0123456789"), colon) << lines[0];
        EXPECT_EQ(lines[0].substr(colon + 1), c.text);
        EXPECT_TRUE(MediaComObjectsAllGone());
        MxLib::LogStateReset();
        Platform::Files().RemoveFile(folder.LogPath());
    }
    MxLib::SoundConvertModuleTerminate();
}

// The sink is asked for ten times the MP3 before the graph runs; without it the decode stops
// there. PCM that cannot be kept is dropped while the graph runs to its end, which then
// reports the loss.
TEST(DirectShowMp3, RoomIsAskedOnceAndALossIsToldAtTheEnd) {
    const std::vector<uint8_t> mp3 = Mp3Oracle::Mp3Bytes(Mp3Oracle::Mp3Case("stereo_44100_bare"));
    if (!SystemGraphRendersMp3(mp3)) GTEST_SKIP() << "this system's DirectShow has no MP3 decoder";
    class RoomSink final : public PcmSink {
    public:
        RoomSink(bool room, size_t keep) : room_(room), keep_(keep) {}
        void Format(int, uint32_t, int) override {}
        bool Reserve(size_t bytes) override {
            asked.push_back(bytes);
            return room_;
        }
        bool Append(const void*, size_t size) override {
            ++appends;
            if (kept + size > keep_) return false;
            kept += size;
            return true;
        }
        void Failed(DecodeStep why) override { reasons.push_back(why); }
        std::vector<size_t> asked;
        std::vector<DecodeStep> reasons;
        size_t kept = 0;
        int appends = 0;

    private:
        bool room_;
        size_t keep_;
    };
    const struct {
        bool room;
        size_t keep;
        bool decoded;
        std::vector<PcmSink::DecodeStep> reasons;
    } cases[] = {
        {true, SIZE_MAX, true, {}},
        {false, SIZE_MAX, false, {PcmSink::DecodeStep::kPcmAlloc}},
        {true, 4096, false, {PcmSink::DecodeStep::kPcmRealloc}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keep);
        RoomSink sink(c.room, c.keep);
        EXPECT_EQ(Mp3DirectShowDecode(mp3.data(), mp3.size(), sink), c.decoded);
        EXPECT_EQ(sink.asked, std::vector<size_t>{10 * mp3.size()});
        EXPECT_EQ(sink.reasons, c.reasons);
        if (!c.room) {
            EXPECT_EQ(sink.appends, 0);
        } else if (c.decoded) {
            EXPECT_GT(sink.kept, 10000u);
        } else {
            // After the loss no later sample is offered.
            EXPECT_EQ(sink.appends, sink.kept > 0 ? 2 : 1);
        }
    }
    EXPECT_TRUE(MediaComObjectsAllGone());
}

// A thread that has not entered COM gets it for the decode.
TEST(DirectShowMp3, AThreadWithoutComDecodes) {
    const std::vector<uint8_t> mp3 = Mp3Oracle::Mp3Bytes(Mp3Oracle::Mp3Case("mono_8000_vbr"));
    if (!SystemGraphRendersMp3(mp3)) GTEST_SKIP() << "this system's DirectShow has no MP3 decoder";
    bool decoded = false;
    FailureSink sink;
    std::thread([&] { decoded = Mp3DirectShowDecode(mp3.data(), mp3.size(), sink); }).join();
    EXPECT_TRUE(decoded);
    EXPECT_TRUE(sink.reasons.empty());
    EXPECT_TRUE(MediaComObjectsAllGone());
}

// The first pin of each direction, and GUIDs compared byte for byte.
TEST(DirectShowMp3, PinsAreFoundByDirectionAndGuidsCompared) {
    const HRESULT entered = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IBaseFilter* renderer = nullptr;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                           reinterpret_cast<void**>(&renderer))));
    IPin* input = FilterPinFind(renderer, 0);
    ASSERT_NE(input, nullptr);
    PIN_DIRECTION direction = PINDIR_OUTPUT;
    EXPECT_TRUE(SUCCEEDED(input->QueryDirection(&direction)));
    EXPECT_EQ(direction, PINDIR_INPUT);
    input->Release();
    EXPECT_EQ(FilterPinFind(renderer, 1), nullptr);
    EXPECT_EQ(FilterPinFind(nullptr, 0), nullptr);
    renderer->Release();
    if (SUCCEEDED(entered)) CoUninitialize();
    GUID last = MEDIASUBTYPE_PCM;
    last.Data4[7] ^= 1;
    EXPECT_EQ(GuidDiffers(MEDIASUBTYPE_PCM, MEDIASUBTYPE_PCM), 0);
    EXPECT_EQ(GuidDiffers(MEDIASUBTYPE_PCM, last), 1);
    EXPECT_EQ(GuidDiffers(MEDIATYPE_Audio, MEDIATYPE_Stream), 1);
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
    EXPECT_TRUE(Mp3DirectShowDecode(mp3.data(), mp3.size(), goesOn));
    EXPECT_GE(goesOn.waits, 1);
    EXPECT_GT(goesOn.bytes, 0u);
    EXPECT_TRUE(goesOn.reasons.empty());
    WaitingSink ends(1);
    EXPECT_FALSE(Mp3DirectShowDecode(mp3.data(), mp3.size(), ends));
    EXPECT_EQ(ends.waits, 1);
    EXPECT_EQ(ends.reasons, std::vector<PcmSink::DecodeStep>{PcmSink::DecodeStep::kEnded});
    EXPECT_TRUE(MediaComObjectsAllGone());
}

}  // namespace
}  // namespace Platform::Native
#endif
