// Movies through Media Foundation's source reader, against ffmpeg's decode of the same file.
// Only an uncompressed I420 AVI is used: Wine's Media Foundation has no decoder for the
// compressed formats, so those are left to a real Windows. Wine's reader also refuses the one
// output type the movie part asks for (it has no converter that sets a stride or a pixel
// aspect), so there the system's file goes to DirectShow, and the frame reading is tested over
// a source reader of the test's own that hands out ffmpeg's pictures.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "movie_oracle.inc"
#include "mxlib/core/clock.h"
#include "mxlib/file/archive_directory.h"
#include "mxlib/file/file_access.h"
#include "mxlib/movie/movie_planes_fixture.h"
#include "mxlib/movie/platform_movie.h"
#include "mxlib/sound/sound.h"
#include "platform/headless.h"
#include "platform/movie_reader.h"
#include "platform/windows/media_decoders.h"
#include "support/archive_writer.h"
#include "support/layer_folder.h"
// Last: its macros clash with the layer's names.
#include "platform/windows/win_api_table.h"
// After windows.h.
#include <mferror.h>

namespace {

using namespace MxLib;
using Platform::Native::WIN_API_TABLE;
using Platform::Native::WinApi;

// The 32-bit Wine here has no decoders behind Media Foundation (no 32-bit GStreamer); the
// 64-bit one reads the same file, and the same code is tested there.
bool NoSystemDecoder(HANDLE_ID movie) {
#if defined(_WIN64)
    return false;
#else
    return movie == -1;
#endif
}
constexpr const char* kNoSystemDecoder = "this 32-bit system's Media Foundation has no decoder for the file";

class MediaFoundationMovieTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The library runs with COM entered on its thread.
        comEntered_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        platform_.audio.SetFormat(Platform::AudioFormat{2, 44100, 16, 16, false, 4});
        PerfCounterSetup();
        ASSERT_TRUE(folder_.Enter("mf_movie_test_"));  // the sound part writes the log
        const std::string root = folder_.Root();
        std::ofstream(root + "/i420.avi", std::ios::binary)
            .write(reinterpret_cast<const char*>(kMovieOracleAviFile), sizeof kMovieOracleAviFile);
        path_ = std::u16string(root.begin(), root.end()) + u"/i420.avi";
        ASSERT_EQ(SoundConvertModuleInit(), 0);
        ASSERT_EQ(SoundModuleInit(), 0);
        ASSERT_EQ(MovieModuleInit(), 0);
    }
    void TearDown() override {
        MovieModuleTerminate();
        SoundModuleTerminate();
        SoundConvertModuleTerminate();
        folder_.Leave();
        scope_.reset();
        PerfCounterSetup();
        if (comEntered_) CoUninitialize();
    }
    // The movie's planes against ffmpeg's picture `frame`, byte for byte.
    static ::testing::AssertionResult PlanesMatch(HANDLE_ID movie, int frame) {
        const PLATFORM_MOVIE_REC* p = MovieDataGet(movie)->platformMovie;
        const int w = kMovieOracleAviWidth, h = kMovieOracleAviHeight;
        const unsigned char* y = kMovieOracleAviPlanes + size_t(frame) * (w * h * 3 / 2);
        const unsigned char* u = y + w * h;
        const unsigned char* v = u + w * h / 4;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                if (p->yBuffer[j * p->yPitch + i] != y[j * w + i])
                    return ::testing::AssertionFailure() << "Y at " << i << "," << j << " of frame " << frame;
        for (int j = 0; j < h / 2; ++j)
            for (int i = 0; i < w / 2; ++i) {
                const uint8_t* pair = p->uvBuffer + j * p->uvPitch + 2 * i;
                if (pair[0] != u[j * w / 2 + i] || pair[1] != v[j * w / 2 + i])
                    return ::testing::AssertionFailure() << "UV at " << i << "," << j << " of frame " << frame;
            }
        return ::testing::AssertionSuccess();
    }

    // Every frame in play order, then seeks back and forward, each as ffmpeg decodes it.
    static void FramesAndSeeksMatch(HANDLE_ID movie) {
        EXPECT_EQ(MovieTotalFrameGet(movie), kMovieOracleAviFrames);
        EXPECT_EQ(MovieFrameTimeGet(movie), 33333);
        EXPECT_TRUE(PlanesMatch(movie, 0));
        MOVIE_REC* m = MovieDataGet(movie);
        for (int f = 1; f < kMovieOracleAviFrames; ++f) {
            ASSERT_EQ(PlatformMovieFrameAdvance(m, 1), 0);
            EXPECT_EQ(m->platformMovie->lastSampleFrame, f);
            EXPECT_TRUE(PlanesMatch(movie, f));
        }
        for (const int f : {2, 6, 0, 5}) {
            ASSERT_EQ(PlatformMovieFrameSeek(m, f), 0);
            ASSERT_EQ(PlatformMovieFrameRead(m, 1, 0), 1);
            EXPECT_TRUE(PlanesMatch(movie, f));
        }
        EXPECT_EQ(MovieSeek(movie, 100), 0);  // frame 3
        EXPECT_TRUE(PlanesMatch(movie, 3));
    }
    // With shaders drawing: the open, every frame in turn and seeks leave plane images equal
    // to ffmpeg's planes.
    static void PlaneImagesMatch(HANDLE_ID movie);
    // Opened by a graph, not by Media Foundation.
    static ::testing::AssertionResult ByGraph(HANDLE_ID movie) {
        const PLATFORM_MOVIE_REC* p = MovieDataGet(movie)->platformMovie;
        if (p->reader || !p->graph) return ::testing::AssertionFailure() << "not opened by a graph";
        return ::testing::AssertionSuccess();
    }

    bool comEntered_ = false;
    TestSupport::LayerFolder folder_;
    std::u16string path_;
    Platform::HeadlessPlatform platform_;
    std::unique_ptr<Platform::HeadlessPlatform::Scope> scope_ =
        std::make_unique<Platform::HeadlessPlatform::Scope>(platform_);
};

// Whether this system's Media Foundation gives the file at `path` as the movie part asks:
// unpadded IYUV of the file's own size, rate and pixel aspect (square when the file names
// none), every sample independent.
bool SystemTakesTheType(const std::u16string& path) {
    const WIN_API_TABLE& api = WinApi();
    if (!Platform::Native::MediaFoundationStarted()) return false;
    std::wstring file(path.begin(), path.end());
    std::replace(file.begin(), file.end(), L'/', L'\\');
    IMFSourceReader* reader = nullptr;
    if (FAILED(api.MFCreateSourceReaderFromURL(file.c_str(), nullptr, &reader))) return false;
    const DWORD video = DWORD(MF_SOURCE_READER_FIRST_VIDEO_STREAM);
    bool takes = false;
    IMFMediaType* native = nullptr;
    IMFMediaType* wanted = nullptr;
    UINT64 size = 0, rate = 0, aspect = (UINT64(1) << 32) | 1;
    if (SUCCEEDED(reader->GetCurrentMediaType(video, &native)) &&
        SUCCEEDED(native->GetUINT64(MF_MT_FRAME_SIZE, &size)) &&
        SUCCEEDED(native->GetUINT64(MF_MT_FRAME_RATE, &rate)) && SUCCEEDED(api.MFCreateMediaType(&wanted))) {
        native->GetUINT64(MF_MT_PIXEL_ASPECT_RATIO, &aspect);
        wanted->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
        wanted->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_IYUV);
        wanted->SetUINT32(MF_MT_DEFAULT_STRIDE, UINT32(size >> 32));
        wanted->SetUINT64(MF_MT_FRAME_RATE, rate);
        wanted->SetUINT64(MF_MT_FRAME_SIZE, size);
        wanted->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO, aspect);
        wanted->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, TRUE);
        takes = SUCCEEDED(reader->SetCurrentMediaType(video, nullptr, wanted));
    }
    if (wanted) wanted->Release();
    if (native) native->Release();
    reader->Release();
    return takes;
}

// The system's own reader: frames and seeks as ffmpeg decodes them where it gives the type
// asked for; where it refuses (Wine), the movie is left to a graph.
TEST_F(MediaFoundationMovieTest, FramesAndSeeksMatchFfmpeg) {
    const bool takes = SystemTakesTheType(path_);
    int w = 0, h = 0;
    const HANDLE_ID movie = MovieOpen(-1, nullptr, path_.c_str(), nullptr, 0, &w, &h, 0);
    if (NoSystemDecoder(movie)) GTEST_SKIP() << kNoSystemDecoder;
    ASSERT_NE(movie, -1);
    EXPECT_EQ(w, kMovieOracleAviWidth);
    EXPECT_EQ(h, kMovieOracleAviHeight);
    if (takes) {
        FramesAndSeeksMatch(movie);
    } else {
        EXPECT_TRUE(ByGraph(movie));
    }
    HandleDelete(movie, 0, 0);
}

// The movie part's end shuts Media Foundation down (started by the open, whoever then reads
// the movie); the next start brings it up again and movies still open.
TEST_F(MediaFoundationMovieTest, ModuleEndShutsMediaFoundationDown) {
    const bool takes = SystemTakesTheType(path_);
    for (int cycle = 0; cycle < 2; ++cycle) {
        const HANDLE_ID movie = MovieOpen(-1, nullptr, path_.c_str(), nullptr, 0, nullptr, nullptr, 0);
        if (NoSystemDecoder(movie)) GTEST_SKIP() << kNoSystemDecoder;
        ASSERT_NE(movie, -1) << cycle;
        EXPECT_TRUE(takes ? PlanesMatch(movie, 0) : ByGraph(movie)) << cycle;
        EXPECT_TRUE(Platform::Native::MediaFoundationRunning()) << cycle;
        ASSERT_EQ(MovieModuleTerminate(), 0);
        EXPECT_FALSE(Platform::Native::MediaFoundationRunning()) << cycle;
        ASSERT_EQ(MovieModuleInit(), 0);
    }
}

// The plane images of frame `frame` against ffmpeg's planes.
::testing::AssertionResult AviPlaneImagesMatch(const MOVIE_REC* m, int frame) {
    const int w = kMovieOracleAviWidth, h = kMovieOracleAviHeight;
    const unsigned char* y = kMovieOracleAviPlanes + size_t(frame) * (w * h * 3 / 2);
    const unsigned char* u = y + w * h;
    const unsigned char* v = u + w * h / 4;
    return MovieTest::PlaneImagesShow(
        m->yPlane, m->uvPlane, w, h, w / 2, h / 2, [&](int i, int j) { return y[j * w + i]; },
        [&](int i, int j) { return u[j * w / 2 + i]; }, [&](int i, int j) { return v[j * w / 2 + i]; });
}

void MediaFoundationMovieTest::PlaneImagesMatch(HANDLE_ID movie) {
    MOVIE_REC* m = MovieDataGet(movie);
    EXPECT_TRUE(AviPlaneImagesMatch(m, 0));
    for (int f = 1; f < kMovieOracleAviFrames; ++f) {
        ASSERT_EQ(PlatformMovieFrameAdvance(m, 1), 0);
        EXPECT_TRUE(AviPlaneImagesMatch(m, f));
    }
    for (const int f : {4, 1}) {
        ASSERT_EQ(PlatformMovieFrameSeek(m, f), 0);
        ASSERT_EQ(PlatformMovieFrameRead(m, 0, 1), 1);
        EXPECT_TRUE(AviPlaneImagesMatch(m, f));
    }
    EXPECT_EQ(MovieSeek(movie, 100), 0);  // frame 3
    EXPECT_TRUE(AviPlaneImagesMatch(m, 3));
}

TEST_F(MediaFoundationMovieTest, PlaneImagesMatchFfmpeg) {
    const bool takes = SystemTakesTheType(path_);
    MovieTest::PlaneGraphics graphics;
    GraphicsStateGet().shadersUsable = 1;  // cleared again when the graphics end
    const HANDLE_ID movie = MovieOpen(-1, nullptr, path_.c_str(), nullptr, 0, nullptr, nullptr, 0);
    if (NoSystemDecoder(movie)) GTEST_SKIP() << kNoSystemDecoder;
    ASSERT_NE(movie, -1);
    if (takes) {
        PlaneImagesMatch(movie);
    } else {
        EXPECT_TRUE(ByGraph(movie));
    }
    HandleDelete(movie, 0, 0);
}

// A movie inside an archive plays from a temporary copy (here in the test's own temporary
// folder), which the close removes. Where the reader refuses the type, the copy made for it
// goes at once, and the graph plays a copy of its own that keeps the extension (the copy and
// its reserved name).
TEST_F(MediaFoundationMovieTest, ArchivedMoviePlaysFromACopy) {
    const bool takes = SystemTakesTheType(path_);
    const std::string root = folder_.Root();
    TestSupport::ArchiveRecipe recipe;
    recipe.keyMode = TestSupport::ArchiveKeyMode::NoKey;
    recipe.files = {{"Movie/clip.avi", TestSupport::Bytes(kMovieOracleAviFile, std::end(kMovieOracleAviFile))}};
    const TestSupport::Bytes archive = TestSupport::BuildArchive(recipe);
    std::ofstream(root + "/Data.tarq", std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()), std::streamsize(archive.size()));
    const std::string temp = root + "/temp";
    ASSERT_TRUE(std::filesystem::create_directory(temp));
    wchar_t oldTmp[1024];
    const DWORD hadTmp = GetEnvironmentVariableW(L"TMP", oldTmp, 1024);
    const std::wstring tempWide(temp.begin(), temp.end());
    SetEnvironmentVariableW(L"TMP", tempWide.c_str());
    const int archiveUse = ArchiveUseGet();
    ArchiveUseSet(1);
    ArchiveExtensionSet("tarq");

    const std::u16string path = std::u16string(root.begin(), root.end()) + u"/Data/Movie/clip.avi";
    int w = 0, h = 0;
    const HANDLE_ID movie = MovieOpen(-1, nullptr, path.c_str(), nullptr, 0, &w, &h, 0);
    std::vector<Platform::FileInfo> copies;
    Platform::Files().List(temp, copies);
    if (movie != -1) {
        EXPECT_EQ(MovieDataGet(movie)->platformMovie->tempFile, 1);
        if (takes) {
            EXPECT_TRUE(PlanesMatch(movie, 0));
            EXPECT_EQ(PlatformMovieFrameSeek(MovieDataGet(movie), 5), 0);
            EXPECT_EQ(PlatformMovieFrameRead(MovieDataGet(movie), 1, 0), 1);
            EXPECT_TRUE(PlanesMatch(movie, 5));
        } else {
            EXPECT_TRUE(ByGraph(movie));
        }
        HandleDelete(movie, 0, 0);
    }
    std::vector<Platform::FileInfo> after;
    Platform::Files().List(temp, after);

    ArchiveDirTerm();
    ArchiveExtensionSet("");
    ArchiveUseSet(archiveUse);
    SetEnvironmentVariableW(L"TMP", hadTmp && hadTmp < 1024 ? oldTmp : nullptr);
    if (NoSystemDecoder(movie)) GTEST_SKIP() << kNoSystemDecoder;
    ASSERT_NE(movie, -1);
    ASSERT_EQ(copies.size(), takes ? 1u : 2u);
    const std::string name =
        copies.size() == 2 && copies[1].name.size() > copies[0].name.size() ? copies[1].name : copies[0].name;
    EXPECT_EQ(name.rfind("MovieCopy_", 0), 0u) << name;
    EXPECT_EQ(name.size() > 4 && name.substr(name.size() - 4) == ".avi", !takes) << name;
    EXPECT_TRUE(after.empty());
}

// A source reader of the test's own for the first video stream of a movie of `width` x
// `height` at `rateNumerator` / `rateDenominator` frames a second, with square pixels unless
// an aspect is given, and `frames` frames. With `pictures` (I420 frames one after another) it
// hands each frame out as an unpadded sample stamped with its start time; without, it reads
// nothing. When `refusesStride`, its decoder refuses any type that names a stride. It keeps a
// hold on the types it hands out and is given, to see that the caller lets them go.
class FakeSourceReader final : public IMFSourceReader {
public:
    struct Request {
        GUID major{}, subtype{};
        UINT32 stride = 0, independent = 0;
        UINT64 size = 0, rate = 0, aspect = 0;
    };
    UINT32 width = 40, height = 30, rateNumerator = 25, rateDenominator = 1;
    UINT32 aspectNumerator = 0, aspectDenominator = 0;  // 0: the file names none
    int frames = 10;
    const uint8_t* pictures = nullptr;
    bool refusesStride = false;
    ULONG refs = 0;
    int next = 0;
    std::vector<Request> requests;
    std::vector<IMFMediaType*> held;

    int64_t Start(int frame) const { return int64_t(frame) * rateDenominator * 10000000 / rateNumerator; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        *out = nullptr;
        if (id != __uuidof(IUnknown)) return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE GetStreamSelection(DWORD, WINBOOL* selected) override {
        *selected = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetStreamSelection(DWORD, WINBOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetNativeMediaType(DWORD, DWORD, IMFMediaType**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCurrentMediaType(DWORD index, IMFMediaType** type) override {
        *type = nullptr;
        if (index != DWORD(MF_SOURCE_READER_FIRST_VIDEO_STREAM)) return MF_E_INVALIDSTREAMNUMBER;
        IMFMediaType* made = nullptr;
        if (FAILED(WinApi().MFCreateMediaType(&made))) return E_FAIL;
        made->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
        made->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_I420);
        made->SetUINT64(MF_MT_FRAME_SIZE, (UINT64(width) << 32) | height);
        made->SetUINT64(MF_MT_FRAME_RATE, (UINT64(rateNumerator) << 32) | rateDenominator);
        if (aspectNumerator)
            made->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO, (UINT64(aspectNumerator) << 32) | aspectDenominator);
        held.push_back(made);
        made->AddRef();
        *type = made;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCurrentMediaType(DWORD index, DWORD*, IMFMediaType* type) override {
        if (index != DWORD(MF_SOURCE_READER_FIRST_VIDEO_STREAM) || !type) return E_INVALIDARG;
        Request r;
        type->GetGUID(MF_MT_MAJOR_TYPE, &r.major);
        type->GetGUID(MF_MT_SUBTYPE, &r.subtype);
        const bool strided = SUCCEEDED(type->GetUINT32(MF_MT_DEFAULT_STRIDE, &r.stride));
        type->GetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, &r.independent);
        type->GetUINT64(MF_MT_FRAME_SIZE, &r.size);
        type->GetUINT64(MF_MT_FRAME_RATE, &r.rate);
        type->GetUINT64(MF_MT_PIXEL_ASPECT_RATIO, &r.aspect);
        requests.push_back(r);
        type->AddRef();
        held.push_back(type);
        return refusesStride && strided ? MF_E_INVALIDMEDIATYPE : S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(REFGUID format, REFPROPVARIANT position) override {
        if (format != GUID_NULL || position.vt != VT_I8) return E_INVALIDARG;
        next = 0;
        while (next + 1 < frames && Start(next + 1) <= position.hVal.QuadPart) ++next;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReadSample(DWORD index, DWORD, DWORD* actual, DWORD* flags, LONGLONG* time,
                                         IMFSample** sample) override {
        *sample = nullptr;
        if (actual) *actual = index;
        *flags = 0;
        if (!pictures) return E_FAIL;
        if (next >= frames) {
            *flags = MF_SOURCE_READERF_ENDOFSTREAM;
            return S_OK;
        }
        // Not in the layer's table: the test takes them from the module itself.
        using CreateSample = HRESULT(WINAPI*)(IMFSample**);
        using CreateBuffer = HRESULT(WINAPI*)(DWORD, IMFMediaBuffer**);
        const auto createSample =
            reinterpret_cast<CreateSample>(reinterpret_cast<void*>(GetProcAddress(WinApi().hMfplat, "MFCreateSample")));
        const auto createBuffer = reinterpret_cast<CreateBuffer>(
            reinterpret_cast<void*>(GetProcAddress(WinApi().hMfplat, "MFCreateMemoryBuffer")));
        const DWORD bytes = width * height * 3 / 2;
        IMFSample* made = nullptr;
        IMFMediaBuffer* buffer = nullptr;
        BYTE* to = nullptr;
        if (!createSample || !createBuffer || FAILED(createSample(&made)) || FAILED(createBuffer(bytes, &buffer)) ||
            FAILED(buffer->Lock(&to, nullptr, nullptr))) {
            if (buffer) buffer->Release();
            if (made) made->Release();
            return E_FAIL;
        }
        std::memcpy(to, pictures + size_t(next) * bytes, bytes);
        buffer->Unlock();
        buffer->SetCurrentLength(bytes);
        made->AddBuffer(buffer);
        buffer->Release();
        *time = Start(next++);
        made->SetSampleTime(*time);
        *sample = made;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Flush(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetServiceForStream(DWORD, REFGUID, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPresentationAttribute(DWORD index, REFGUID key, PROPVARIANT* value) override {
        if (index != DWORD(MF_SOURCE_READER_MEDIASOURCE) || key != MF_PD_DURATION) return MF_E_ATTRIBUTENOTFOUND;
        PropVariantInit(value);
        value->vt = VT_UI8;
        value->uhVal.QuadPart = ULONGLONG(Start(frames));
        return S_OK;
    }
    // The holds the caller left on the types it was handed or gave: 0 each when it let them go.
    std::vector<ULONG> HoldsLeft() {
        std::vector<ULONG> left;
        for (IMFMediaType* type : held) left.push_back(type->Release());
        held.clear();
        return left;
    }
};

FakeSourceReader* g_fakeSourceReader = nullptr;
int g_sourceReadersMade = 0;

HRESULT WINAPI FakeSourceReaderCreate(LPCWSTR, IMFAttributes*, IMFSourceReader** reader) {
    ++g_sourceReadersMade;
    g_fakeSourceReader->AddRef();
    *reader = g_fakeSourceReader;
    return S_OK;
}

// A graph that plays any file as 40 x 30 XRGB frames; counts what is made.
class CountingGraph final : public Platform::MovieGraphService {
public:
    int made = 0, open = 0;
    ULONG readerRefsAtCreate = ~0u;  // the fake source reader's, as the graph was made
    std::u16string rendered;
    bool Available() override { return true; }
    Platform::MovieGraphFailure Create(void** graph) override {
        ++made;
        if (g_fakeSourceReader) readerRefsAtCreate = g_fakeSourceReader->refs;
        ++open;
        *graph = this;
        return Platform::MovieGraphFailure::kNone;
    }
    bool Render(void*, const char16_t* path, Platform::MovieGraphInfo* info) override {
        rendered = path;
        *info = Platform::MovieGraphInfo{};
        info->format = Platform::kMovieFrameXrgb8;
        info->width = 40;
        info->height = 30;
        info->pitch = 160;
        info->frameBytes = 160 * 30;
        info->endTime = 4000000;
        info->frameCount = 10;
        return true;
    }
    void Close(void*) override { --open; }
};

// Media Foundation's source readers are `reader` (and graphs `graph`, when given) until the
// end of the test, however it ends.
class FakeSystem {
public:
    explicit FakeSystem(FakeSourceReader& reader, Platform::MovieGraphService* graph = nullptr)
        : saved_(WinApi().MFCreateSourceReaderFromURL), graph_(graph) {
        g_fakeSourceReader = &reader;
        Platform::Native::g_WinApi.MFCreateSourceReaderFromURL = &FakeSourceReaderCreate;
        if (graph_) Platform::MovieGraphInstall(graph_);
    }
    ~FakeSystem() {
        Platform::Native::g_WinApi.MFCreateSourceReaderFromURL = saved_;
        if (graph_) Platform::MovieGraphInstall(nullptr);
        g_fakeSourceReader = nullptr;
    }
    FakeSystem(const FakeSystem&) = delete;
    FakeSystem& operator=(const FakeSystem&) = delete;

private:
    decltype(WIN_API_TABLE::MFCreateSourceReaderFromURL) saved_;
    Platform::MovieGraphService* graph_;
};

// Media Foundation is asked once, for unpadded IYUV of the movie's own size, rate and pixel
// aspect with every sample independent. A decoder that refuses it fails the Media Foundation
// open, which lets the reader and the types go before the graph is made and makes no copy of
// the movie; the movie then goes to a DirectShow graph. A decoder that takes it plays the
// movie with no graph made.
TEST_F(MediaFoundationMovieTest, DecoderRefusingTheTypeLeavesTheMovieToDirectShow) {
    const std::string root = folder_.Root();
    std::ofstream(root + "/clip.avi", std::ios::binary) << "not a movie";
    const std::u16string path = std::u16string(root.begin(), root.end()) + u"/clip.avi";
    std::u16string backslashed = path;
    std::replace(backslashed.begin(), backslashed.end(), u'/', u'\\');
    CountingGraph graph;
    for (const bool refuses : {true, false}) {
        FakeSourceReader reader;
        reader.aspectNumerator = 4;
        reader.aspectDenominator = 3;
        reader.refusesStride = refuses;
        FakeSystem system(reader, &graph);
        g_sourceReadersMade = 0;
        graph.made = 0;
        int w = 0, h = 0;
        const HANDLE_ID movie = MovieOpen(-1, nullptr, path.c_str(), nullptr, 0, &w, &h, 0);
        // No assertion may leave the movie open on this reader past the loop.
        EXPECT_NE(movie, -1) << refuses;
        if (movie == -1) continue;
        EXPECT_EQ(w, 40) << refuses;
        EXPECT_EQ(h, 30) << refuses;
        EXPECT_EQ(g_sourceReadersMade, 1) << refuses;
        EXPECT_EQ(reader.requests.size(), 1u) << refuses;
        const FakeSourceReader::Request r = reader.requests.empty() ? FakeSourceReader::Request{} : reader.requests[0];
        EXPECT_TRUE(r.major == MFMediaType_Video) << refuses;
        EXPECT_TRUE(r.subtype == MFVideoFormat_IYUV) << refuses;
        EXPECT_EQ(r.stride, 40u) << refuses;
        EXPECT_EQ(r.size, (UINT64(40) << 32) | 30) << refuses;
        EXPECT_EQ(r.rate, (UINT64(25) << 32) | 1) << refuses;
        EXPECT_EQ(r.aspect, (UINT64(4) << 32) | 3) << refuses;
        EXPECT_EQ(r.independent, 1u) << refuses;
        const PLATFORM_MOVIE_REC* p = MovieDataGet(movie)->platformMovie;
        EXPECT_EQ(p->tempFile, 0) << refuses;
        if (refuses) {
            EXPECT_TRUE(ByGraph(movie));
            EXPECT_EQ(graph.made, 1);
            EXPECT_EQ(graph.rendered, backslashed);
            EXPECT_EQ(graph.readerRefsAtCreate, 0u);
        } else {
            EXPECT_NE(p->reader, nullptr);
            EXPECT_EQ(p->graph, nullptr);
            EXPECT_EQ(graph.made, 0);
            EXPECT_EQ(MovieTotalFrameGet(movie), 10);
        }
        HandleDelete(movie, 0, 0);
        EXPECT_EQ(reader.refs, 0u) << refuses;
        EXPECT_EQ(graph.open, 0) << refuses;
        EXPECT_EQ(reader.HoldsLeft(), std::vector<ULONG>(2, 0)) << refuses;
    }
}

// The frames a source reader gives in the type asked for (here ffmpeg's pictures of the I420
// file, handed out by the test's own reader): read in play order and after seeks, as the
// image's planes and as plane images, each as ffmpeg decodes it.
TEST_F(MediaFoundationMovieTest, FramesOfTheTypeAskedForMatchFfmpeg) {
    for (const bool planes : {false, true}) {
        FakeSourceReader reader;
        reader.width = kMovieOracleAviWidth;
        reader.height = kMovieOracleAviHeight;
        reader.rateNumerator = 30;
        reader.frames = kMovieOracleAviFrames;
        reader.pictures = kMovieOracleAviPlanes;
        FakeSystem system(reader);
        std::unique_ptr<MovieTest::PlaneGraphics> graphics;
        if (planes) {
            graphics = std::make_unique<MovieTest::PlaneGraphics>();
            GraphicsStateGet().shadersUsable = 1;  // cleared again when the graphics end
        }
        int w = 0, h = 0;
        const HANDLE_ID movie = MovieOpen(-1, nullptr, path_.c_str(), nullptr, 0, &w, &h, 0);
        // No assertion may leave the movie open on this reader past the loop.
        EXPECT_NE(movie, -1) << planes;
        if (movie == -1) continue;
        EXPECT_NE(MovieDataGet(movie)->platformMovie->reader, nullptr) << planes;
        EXPECT_EQ(w, kMovieOracleAviWidth) << planes;
        EXPECT_EQ(h, kMovieOracleAviHeight) << planes;
        if (planes)
            PlaneImagesMatch(movie);
        else
            FramesAndSeeksMatch(movie);
        HandleDelete(movie, 0, 0);
        EXPECT_EQ(reader.refs, 0u) << planes;
        EXPECT_EQ(reader.HoldsLeft(), std::vector<ULONG>(2, 0)) << planes;
    }
}

}  // namespace
#endif
