// Movies played by a DirectShow graph, the fallback when no reader opens a file: frames
// against ffmpeg's decode of the same files, play, pause and the end, archived movies, and
// the layer's renderer driven directly (media types, pause, buffer ownership).
#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "movie_oracle.inc"
#include "mxlib/core/clock.h"
#include "mxlib/file/archive_directory.h"
#include "mxlib/file/file_access.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_movie.h"
#include "mxlib/image/yuv_frame_convert.h"
#include "mxlib/movie/movie_planes_fixture.h"
#include "mxlib/movie/platform_movie.h"
#include "mxlib/sound/sound.h"
#include "platform/headless.h"
#include "platform/movie_reader.h"
#include "support/archive_writer.h"
#include "support/layer_folder.h"
// Last: their macros clash with the layer's names.
#include "platform/windows/dshow_movie.h"
#include "platform/windows/media_decoders.h"

namespace {

using namespace MxLib;
using Platform::Native::D_CMovieRender;

// The 32-bit Wine here has no decoders behind its graphs (no 32-bit GStreamer).
bool NoSystemGraph(HANDLE_ID movie) {
#if defined(_WIN64)
    return false;
#else
    return movie == -1;
#endif
}
constexpr const char* kNoSystemGraph = "this 32-bit system's DirectShow cannot split the file";

// A reader that opens nothing: every movie falls back to a graph.
class NoMovieReader final : public Platform::MovieReaderService {
public:
    bool Available() override { return true; }
    int Open(const char16_t*, Platform::MovieVideoFormat*, void** reader) override {
        *reader = nullptr;
        ++tries;
        return -1;
    }
    int tries = 0;
};

// A graph that counts the file's frames gives their count and the time over the count; one
// that cannot (Wine's) gives no frames and a sixtieth of a second a frame. Whether it counts.
bool GraphCounts(HANDLE_ID movie) {
    const int frames = MovieTotalFrameGet(movie);
    if (frames == 0) {
        EXPECT_EQ(MovieFrameTimeGet(movie), 16666);
        return false;
    }
    EXPECT_EQ(frames, kMovieOracleAviFrames);
    EXPECT_EQ(MovieFrameTimeGet(movie), 33333);
    return true;
}

// Polls (the graph streams on its own threads) until `done`, for at most about 20 s.
template <typename Done>
bool WaitUntil(Done done) {
    for (int i = 0; i < 4000; ++i) {
        if (done()) return true;
        Sleep(5);
    }
    return done();
}

constexpr int kW = kMovieOracleAviWidth, kH = kMovieOracleAviHeight;

// ffmpeg's picture `f` of the I420 file as a YV12 frame (Y, then V, then U).
std::vector<uint8_t> Yv12Picture(int f) {
    const size_t y = size_t(kW) * kH, c = y / 4;
    const unsigned char* p = kMovieOracleAviPlanes + size_t(f) * (y + 2 * c);
    std::vector<uint8_t> out(y + 2 * c);
    std::memcpy(out.data(), p, y);
    std::memcpy(out.data() + y, p + y + c, c);
    std::memcpy(out.data() + y + c, p + y, c);
    return out;
}

// Which of ffmpeg's pictures the graph handed over last, or -1 for none of them.
int PictureShown(const PLATFORM_MOVIE_REC* p) {
    for (int f = 0; f < kMovieOracleAviFrames; ++f) {
        if (p->graphFormat == Platform::kMovieFrameYv12) {
            const std::vector<uint8_t> want = Yv12Picture(f);
            if (want.size() == p->graphFrameBytes && std::memcmp(want.data(), p->graphFrame, want.size()) == 0)
                return f;
        } else {
            const size_t bytes = size_t(kW) * kH * 2;
            if (bytes == p->graphFrameBytes &&
                std::memcmp(kMovieOracleYuy2AviFrames + size_t(f) * bytes, p->graphFrame, bytes) == 0)
                return f;
        }
    }
    return -1;
}

class DirectShowMovieTest : public ::testing::Test {
protected:
    void SetUp() override {
        comEntered_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        alive_ = Platform::Native::MediaComObjectsAlive();
        platform_.audio.SetFormat(Platform::AudioFormat{2, 44100, 16, 16, false, 4});
        PerfCounterSetup();
        ASSERT_TRUE(folder_.Enter("dshow_movie_test_"));
        const std::string root = folder_.Root();
        std::ofstream(root + "/i420.avi", std::ios::binary)
            .write(reinterpret_cast<const char*>(kMovieOracleAviFile), sizeof kMovieOracleAviFile);
        std::ofstream(root + "/yuy2.avi", std::ios::binary)
            .write(reinterpret_cast<const char*>(kMovieOracleYuy2AviFile), sizeof kMovieOracleYuy2AviFile);
        root_ = std::u16string(root.begin(), root.end());
        Platform::MovieReaderInstall(&reader_);
        ASSERT_EQ(SoundConvertModuleInit(), 0);
        ASSERT_EQ(SoundModuleInit(), 0);
        ASSERT_EQ(MovieModuleInit(), 0);
    }
    void TearDown() override {
        MovieModuleTerminate();
        SoundModuleTerminate();
        SoundConvertModuleTerminate();
        Platform::MovieReaderInstall(nullptr);
        folder_.Leave();
        scope_.reset();
        PerfCounterSetup();
        if (comEntered_) CoUninitialize();
    }
    HANDLE_ID Open(const char16_t* name) {
        int w = 0, h = 0;
        const HANDLE_ID movie = MovieOpen(-1, nullptr, (root_ + u"/" + name).c_str(), nullptr, 0, &w, &h, 0);
        if (movie != -1) {
            EXPECT_EQ(w, kW);
            EXPECT_EQ(h, kH);
        }
        return movie;
    }
    // Opened and the graph paused, as after a pause: each seek hands over its frame.
    HANDLE_ID OpenPaused(const char16_t* name) {
        const HANDLE_ID movie = Open(name);
        if (movie != -1) {
            EXPECT_TRUE(Platform::MovieGraph().Pause(MovieDataGet(movie)->platformMovie->graph));
        }
        return movie;
    }
    // Updates the movie until the graph hands over a frame; the picture it shows.
    static int NextPicture(HANDLE_ID movie) {
        MOVIE_REC* m = MovieDataGet(movie);
        m->newFrame = 0;
        if (!WaitUntil([&] { return MovieUpdate(movie, 0) == 0 && m->newFrame; })) return -2;
        return PictureShown(m->platformMovie);
    }

    bool comEntered_ = false;
    long alive_ = 0;
    NoMovieReader reader_;
    TestSupport::LayerFolder folder_;
    std::u16string root_;
    Platform::HeadlessPlatform platform_;
    std::unique_ptr<Platform::HeadlessPlatform::Scope> scope_ =
        std::make_unique<Platform::HeadlessPlatform::Scope>(platform_);
};

// The reader fails, the graph opens the file; paused it hands over the first frame, and
// after each seek the frame there, each as ffmpeg decodes it. The frame image is
// the frame converted by the layer's full-range converter.
TEST_F(DirectShowMovieTest, FallbackGraphFramesAndSeeksMatchFfmpeg) {
    const HANDLE_ID movie = OpenPaused(u"i420.avi");
    if (NoSystemGraph(movie)) GTEST_SKIP() << kNoSystemGraph;
    ASSERT_NE(movie, -1);
    EXPECT_EQ(reader_.tries, 2);  // the file, then its copy
    MOVIE_REC* m = MovieDataGet(movie);
    const PLATFORM_MOVIE_REC* p = m->platformMovie;
    ASSERT_NE(p->graph, nullptr);
    EXPECT_EQ(p->reader, nullptr);
    EXPECT_EQ(p->tempFile, 0);
    const bool counted = GraphCounts(movie);
    ASSERT_EQ(p->graphFormat, Platform::kMovieFrameYv12);
    EXPECT_EQ(NextPicture(movie), 0);

    BASEIMAGE expected{};
    ASSERT_EQ(BaseImageCreateXrgb8(kW, kH, &expected), 0);
    Yv12FrameToXrgb(Yv12Picture(0).data(), kW, kH, &expected);
    for (int y = 0; y < kH; ++y)
        ASSERT_EQ(std::memcmp(static_cast<uint8_t*>(expected.pixels) + y * expected.pitch,
                              static_cast<uint8_t*>(m->frameImage->pixels) + y * m->frameImage->pitch, kW * 4),
                  0)
            << "row " << y;
    BaseImageRelease(&expected);

    struct SeekCase {
        int ms;
        int picture;
    };
    for (const SeekCase& s : {SeekCase{100, 3}, SeekCase{233, 6}, SeekCase{0, 0}, SeekCase{266, 7}}) {
        ASSERT_EQ(MovieSeek(movie, s.ms), 0) << s.ms;
        EXPECT_EQ(NextPicture(movie), s.picture) << s.ms;
        EXPECT_EQ(MovieTell(movie), s.ms);
    }
    // Frames are sought by the frame time, counted or not; a count gives the frame itself.
    for (const int f : {5, 1, 7}) {
        ASSERT_EQ(PlatformMovieFrameSeek(m, f), 0);
        if (counted) {
            EXPECT_EQ(NextPicture(movie), f);
        }
    }
    HandleDelete(movie, 0, 0);
    EXPECT_EQ(Platform::Native::MediaComObjectsAlive(), alive_);
}

// With shaders drawing, the frames the graph hands over become plane images equal to
// ffmpeg's planes.
TEST_F(DirectShowMovieTest, FallbackGraphPlaneImagesMatchFfmpeg) {
    MovieTest::PlaneGraphics graphics;
    GraphicsStateGet().shadersUsable = 1;  // cleared again when the graphics end
    const HANDLE_ID movie = OpenPaused(u"i420.avi");
    if (NoSystemGraph(movie)) GTEST_SKIP() << kNoSystemGraph;
    ASSERT_NE(movie, -1);
    MOVIE_REC* m = MovieDataGet(movie);
    for (const int ms : {-1, 233, 0}) {
        if (ms >= 0) {
            ASSERT_EQ(MovieSeek(movie, ms), 0);
        }
        const int f = NextPicture(movie);
        ASSERT_GE(f, 0) << ms;
        const unsigned char* y = kMovieOracleAviPlanes + size_t(f) * (kW * kH * 3 / 2);
        const unsigned char* u = y + kW * kH;
        const unsigned char* v = u + kW * kH / 4;
        EXPECT_TRUE(MovieTest::PlaneImagesShow(
            m->yPlane, m->uvPlane, kW, kH, kW / 2, kH / 2, [&](int i, int j) { return y[j * kW + i]; },
            [&](int i, int j) { return u[j * kW / 2 + i]; }, [&](int i, int j) { return v[j * kW / 2 + i]; }))
            << ms;
    }
    HandleDelete(movie, 0, 0);
}

// Packed YUY2 comes through as it is; the movie plays to its end and stops there, plays
// again from a seek, and pauses.
TEST_F(DirectShowMovieTest, PlaysToTheEndPausesAndReportsItsState) {
    const HANDLE_ID movie = OpenPaused(u"yuy2.avi");
    if (NoSystemGraph(movie)) GTEST_SKIP() << kNoSystemGraph;
    ASSERT_NE(movie, -1);
    MOVIE_REC* m = MovieDataGet(movie);
    ASSERT_EQ(m->platformMovie->graphFormat, Platform::kMovieFrameYuy2);
    EXPECT_EQ(NextPicture(movie), 0);
    EXPECT_EQ(MoviePlayStateGet(movie), 0);

    ASSERT_EQ(MoviePlay(movie, 1, 0), 0);
    EXPECT_EQ(MoviePlayStateGet(movie), 1);
    EXPECT_EQ(Platform::MovieGraph().State(m->platformMovie->graph, 1000), 2);
    EXPECT_EQ(MovieVolumeSet(5000, movie), 0);
    ASSERT_TRUE(WaitUntil([&] { return MovieUpdate(movie, 0) == 0 && m->stopped; }));
    EXPECT_EQ(m->playing, 0);
    EXPECT_EQ(MoviePlayStateGet(movie), 0);
    EXPECT_EQ(PictureShown(m->platformMovie), kMovieOracleAviFrames - 1);

    ASSERT_EQ(MovieSeek(movie, 0), 0);
    EXPECT_EQ(NextPicture(movie), 0);
    ASSERT_EQ(MoviePlay(movie, 1, 0), 0);
    EXPECT_EQ(MoviePause(movie, 0), 0);
    EXPECT_EQ(m->stopped, 1);
    EXPECT_EQ(MoviePlayStateGet(movie), 0);
    EXPECT_EQ(Platform::MovieGraph().State(m->platformMovie->graph, 1000), 1);
    HandleDelete(movie, 0, 0);
}

// A compressed movie (motion JPEG in Matroska) decoded by the graph: the first frame within
// a few steps of ffmpeg's decode, and mostly equal (the two JPEG decoders round their
// transforms apart).
TEST_F(DirectShowMovieTest, CompressedMovieDecodedByTheGraph) {
    std::ofstream(folder_.Root() + "/mjpeg.mkv", std::ios::binary)
        .write(reinterpret_cast<const char*>(kMovieOracleMjpegMkvFile), sizeof kMovieOracleMjpegMkvFile);
    const HANDLE_ID movie = OpenPaused(u"mjpeg.mkv");
    if (NoSystemGraph(movie)) GTEST_SKIP() << kNoSystemGraph;
    ASSERT_NE(movie, -1);
    const PLATFORM_MOVIE_REC* p = MovieDataGet(movie)->platformMovie;
    ASSERT_EQ(p->graphFormat, Platform::kMovieFrameYv12);
    GraphCounts(movie);
    NextPicture(movie);
    const size_t y = size_t(kW) * kH, c = y / 4;
    int worst = 0;
    double total = 0;
    for (size_t i = 0; i < y + 2 * c; ++i) {
        // The graph's frame has V before U.
        const size_t at = i < y ? i : i < y + c ? i + c : i - c;
        const int difference = std::abs(int(p->graphFrame[i]) - int(kMovieOracleMjpegMkvPlanes[at]));
        worst = std::max(worst, difference);
        total += difference;
    }
    EXPECT_LE(worst, 4);
    EXPECT_LT(total / double(y + 2 * c), 0.5) << worst;
    HandleDelete(movie, 0, 0);
}

// Until it plays, a movie's graph stays stopped and a graph that shows it stays black;
// played, the graph shows the frames the movie hands over.
TEST_F(DirectShowMovieTest, BlackUntilPlayed) {
    MovieTest::PlaneGraphics graphics(0);
    const HANDLE_ID graph = GraphLoadWide((root_ + u"/i420.avi").c_str(), 0, 0, 0);
    if (graph == -1 && NoSystemGraph(-1)) GTEST_SKIP() << kNoSystemGraph;
    ASSERT_NE(graph, -1);
    const GRAPH_RECORD* r = GraphRecordGet(graph, 0);
    const HANDLE_ID movie = r->orig->movie;
    MOVIE_REC* m = MovieDataGet(movie);
    ASSERT_NE(m->platformMovie->graph, nullptr);
    // A paused graph answers once its renderer holds a frame, so this cannot miss one.
    EXPECT_EQ(Platform::MovieGraph().State(m->platformMovie->graph, 10000), 0);
    auto shown = [&](int x, int y) { return MovieTest::PlanePixel(graph, x, y) & 0xFFFFFF; };
    auto black = [&] {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (shown(x, y) != 0) return false;
        return true;
    };
    for (int i = 0; i < 3; ++i) GraphMovieUpdate(r);
    EXPECT_EQ(m->newFrame, 0);
    EXPECT_TRUE(black());
    // A seek before the play moves where it starts.
    ASSERT_EQ(GraphMovieSeek(graph, 100), 0);
    GraphMovieUpdate(r);
    EXPECT_TRUE(black());

    ASSERT_EQ(GraphMoviePlay(graph, 1, 0), 0);
    ASSERT_TRUE(WaitUntil([&] {
        GraphMovieUpdate(r);
        return m->newFrame != 0;
    }));
    EXPECT_GE(PictureShown(m->platformMovie), 3);
    EXPECT_FALSE(black());
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) ASSERT_EQ(shown(x, y), BaseImagePixelRgbGet(m->frameImage, x, y)) << x << "," << y;
    GraphDelete(graph);
    EXPECT_EQ(MovieDataGet(movie), nullptr);
}

// A file no graph can render is refused with the log line and leaves nothing behind.
TEST_F(DirectShowMovieTest, UnreadableFileFailsTheOpen) {
    std::ofstream(folder_.Root() + "/bad.avi", std::ios::binary) << std::string(4096, 'x');
    EXPECT_EQ(Open(u"bad.avi"), -1);
    EXPECT_EQ(Open(u"missing.avi"), -1);
    EXPECT_EQ(Platform::Native::MediaComObjectsAlive(), alive_);
}

// A movie inside an archive plays from a temporary copy that keeps its extension (the
// system picks its splitter by it); the close removes the copy.
TEST_F(DirectShowMovieTest, ArchivedMoviePlaysFromACopyWithItsExtension) {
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

    const HANDLE_ID movie = OpenPaused(u"Data/Movie/clip.avi");
    std::vector<Platform::FileInfo> copies;
    Platform::Files().List(temp, copies);
    int picture = -3;
    if (movie != -1) {
        EXPECT_EQ(MovieDataGet(movie)->platformMovie->tempFile, 1);
        picture = NextPicture(movie);
        HandleDelete(movie, 0, 0);
    }
    std::vector<Platform::FileInfo> after;
    Platform::Files().List(temp, after);

    ArchiveDirTerm();
    ArchiveExtensionSet("");
    ArchiveUseSet(archiveUse);
    SetEnvironmentVariableW(L"TMP", hadTmp && hadTmp < 1024 ? oldTmp : nullptr);
    if (NoSystemGraph(movie)) GTEST_SKIP() << kNoSystemGraph;
    ASSERT_NE(movie, -1);
    EXPECT_EQ(picture, 0);
    // The copy, and the empty file that reserves its name.
    ASSERT_EQ(copies.size(), 2u);
    const std::string name = copies[0].name.size() > copies[1].name.size() ? copies[0].name : copies[1].name;
    EXPECT_EQ(name.rfind("MovieCopy_", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".avi") << name;
    EXPECT_TRUE(after.empty());
}

// ---- the renderer on its own

struct TypeCase {
    GUID subtype;
    LONG width, height;
    HRESULT result;
    int32_t code;
    int32_t pitch;
    size_t bytes;
    bool bottomUp;
};

AM_MEDIA_TYPE VideoType(const GUID& subtype, VIDEOINFOHEADER& video, LONG width, LONG height) {
    video = VIDEOINFOHEADER{};
    video.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    video.bmiHeader.biWidth = width;
    video.bmiHeader.biHeight = height;
    video.AvgTimePerFrame = 400000;
    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Video;
    type.subtype = subtype;
    type.formattype = FORMAT_VideoInfo;
    type.cbFormat = sizeof video;
    type.pbFormat = reinterpret_cast<BYTE*>(&video);
    return type;
}

GUID FourCc(uint32_t code) {
    return GUID{code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

TEST(DirectShowMovieRenderer, MediaTypesByTheTable) {
    const TypeCase cases[] = {
        {MEDIASUBTYPE_RGB24, 5, 3, S_OK, Platform::kMovieFrameRgb24, 16, 48, true},
        {MEDIASUBTYPE_RGB24, 5, -3, S_OK, Platform::kMovieFrameRgb24, 16, 48, false},
        {MEDIASUBTYPE_RGB32, 5, 3, S_OK, Platform::kMovieFrameXrgb8, 20, 60, true},
        {MEDIASUBTYPE_RGB565, 5, 3, S_OK, Platform::kMovieFrameRgb565, 12, 36, true},
        {MEDIASUBTYPE_RGB555, 5, 3, S_OK, Platform::kMovieFrameRgb555, 12, 36, true},
        {MEDIASUBTYPE_RGB8, 5, 3, S_OK, Platform::kMovieFramePal8, 8, 24, true},
        {FourCc(0x32315659), 8, 4, S_OK, Platform::kMovieFrameYv12, 8, 48, false},   // YV12, positive height
        {FourCc(0x3231564E), 8, 4, S_OK, Platform::kMovieFrameNv12, 8, 48, false},   // NV12
        {FourCc(0x32595559), 8, 4, S_OK, Platform::kMovieFrameYuy2, 16, 64, false},  // YUY2
        {FourCc(0x59565955), 8, 4, S_OK, Platform::kMovieFrameUyvy, 16, 64, false},  // UYVY
        {FourCc(0x55595659), 8, 4, S_OK, Platform::kMovieFrameYvyu, 16, 64, false},  // YVYU
        {FourCc(0x3131564E), 8, 4, S_OK, Platform::kMovieFrameNv11, 8, 48, false},   // NV11
        {FourCc(0x32315659), 7, 4, E_FAIL, 0, 0, 0, false},                          // odd: no whole chroma
        {FourCc(0x3131564E), 6, 4, E_FAIL, 0, 0, 0, false},
        {FourCc(0x30323449), 8, 4, E_FAIL, 0, 0, 0, false},  // I420 is not in the table
        {MEDIASUBTYPE_RGB24, 0, 3, E_FAIL, 0, 0, 0, false},
        {MEDIASUBTYPE_RGB24, 16385, 3, E_FAIL, 0, 0, 0, false},
        {MEDIASUBTYPE_RGB24, 5, 0, E_FAIL, 0, 0, 0, false},
    };
    for (const TypeCase& c : cases) {
        VIDEOINFOHEADER video;
        const AM_MEDIA_TYPE type = VideoType(c.subtype, video, c.width, c.height);
        Platform::MovieGraphInfo info{};
        bool bottomUp = !c.bottomUp;
        ASSERT_EQ(Platform::Native::MovieRenderTypeCheck(&type, &info, &bottomUp), c.result) << c.width;
        if (c.result != S_OK) continue;
        EXPECT_EQ(info.format, c.code);
        EXPECT_EQ(info.width, uint32_t(c.width));
        EXPECT_EQ(info.height, uint32_t(std::labs(c.height)));
        EXPECT_EQ(info.pitch, c.pitch) << c.code;
        EXPECT_EQ(info.frameBytes, c.bytes) << c.code;
        EXPECT_EQ(info.frameTime, 400000);
        EXPECT_EQ(bottomUp, c.bottomUp) << c.code;
    }
    VIDEOINFOHEADER video;
    AM_MEDIA_TYPE type = VideoType(MEDIASUBTYPE_RGB24, video, 4, 4);
    EXPECT_EQ(Platform::Native::MovieRenderTypeCheck(nullptr, nullptr, nullptr), E_POINTER);
    type.formattype = FORMAT_WaveFormatEx;
    EXPECT_EQ(Platform::Native::MovieRenderTypeCheck(&type, nullptr, nullptr), E_INVALIDARG);
    type.formattype = FORMAT_VideoInfo;
    type.cbFormat = sizeof video - 1;
    EXPECT_EQ(Platform::Native::MovieRenderTypeCheck(&type, nullptr, nullptr), E_INVALIDARG);
    type.cbFormat = sizeof video;
    type.majortype = MEDIATYPE_Audio;
    EXPECT_EQ(Platform::Native::MovieRenderTypeCheck(&type, nullptr, nullptr), E_FAIL);
}

// A renderer connected to a stand-in peer for an RGB24 frame of 5 x 3 (bottom-up), with
// samples from the system's memory allocator.
class RendererFixture : public ::testing::Test {
protected:
    void SetUp() override {
        VIDEOINFOHEADER video;
        Connect(VideoType(MEDIASUBTYPE_RGB24, video, 5, 3));
    }
    void Connect(const AM_MEDIA_TYPE& type) {
        comEntered_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        alive_ = Platform::Native::MediaComObjectsAlive();
        renderer_ = new D_CMovieRender;
        peer_ = new D_CMovieRender;
        ASSERT_EQ(renderer_->Input().ReceiveConnection(peer_->Pin(), &type), S_OK);
        ASSERT_EQ(renderer_->Input().ReceiveConnection(peer_->Pin(), &type), VFW_E_ALREADY_CONNECTED);
        ASSERT_TRUE(renderer_->FormatGet(&layout_));
        ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                               reinterpret_cast<void**>(&allocator_))));
        // Room for larger frames than the connection's.
        ALLOCATOR_PROPERTIES wanted{4, 128, 1, 0}, actual{};
        ASSERT_EQ(allocator_->SetProperties(&wanted, &actual), S_OK);
        ASSERT_EQ(allocator_->Commit(), S_OK);
    }
    void TearDown() override {
        if (allocator_) {
            allocator_->Decommit();
            allocator_->Release();
        }
        if (renderer_) renderer_->Release();
        if (peer_) peer_->Release();
        EXPECT_EQ(Platform::Native::MediaComObjectsAlive(), alive_);
        if (comEntered_) CoUninitialize();
    }
    // A sample of 5 x 3 whose bottom-up row r (0 the bottom) holds bytes `value` + r.
    IMediaSample* Sample(uint8_t value) {
        IMediaSample* sample = nullptr;
        if (allocator_->GetBuffer(&sample, nullptr, nullptr, 0) != S_OK) return nullptr;
        BYTE* bytes = nullptr;
        sample->GetPointer(&bytes);
        for (int r = 0; r < 3; ++r) std::memset(bytes + r * 16, value + r, 16);
        sample->SetActualDataLength(48);
        return sample;
    }
    // A sample of `length` bytes, each `value`.
    IMediaSample* FlatSample(uint8_t value, LONG length) {
        IMediaSample* sample = nullptr;
        if (allocator_->GetBuffer(&sample, nullptr, nullptr, 0) != S_OK) return nullptr;
        BYTE* bytes = nullptr;
        sample->GetPointer(&bytes);
        std::memset(bytes, value, size_t(length));
        sample->SetActualDataLength(length);
        return sample;
    }
    // The renderer receives a sample of `value` (see Sample), carrying `type` as a new media
    // type when one is given.
    void Deliver(const AM_MEDIA_TYPE* type, uint8_t value) {
        IMediaSample* sample = Sample(value);
        ASSERT_NE(sample, nullptr);
        if (type) {
            ASSERT_EQ(sample->SetMediaType(const_cast<AM_MEDIA_TYPE*>(type)), S_OK);
        }
        EXPECT_EQ(renderer_->Input().Receive(sample), S_OK);
        sample->Release();
    }
    // The taken frame is whole and top-down: row r holds `value` + 2 - r.
    static ::testing::AssertionResult Whole(const uint8_t* frame, uint8_t value) {
        for (int r = 0; r < 3; ++r)
            for (int i = 0; i < 16; ++i)
                if (frame[r * 16 + i] != uint8_t(value + 2 - r))
                    return ::testing::AssertionFailure()
                           << "row " << r << " byte " << i << " is " << int(frame[r * 16 + i]);
        return ::testing::AssertionSuccess();
    }

    bool comEntered_ = false;
    long alive_ = 0;
    Platform::MovieGraphInfo layout_{};  // the connection's: what a movie's frame buffer is made for
    D_CMovieRender* renderer_ = nullptr;
    D_CMovieRender* peer_ = nullptr;
    IMemAllocator* allocator_ = nullptr;
};

using DirectShowMovieRendererBuffers = RendererFixture;

// Paused, the first sample shows at once and is held until the run; stopped, samples are
// refused; each frame is taken once.
TEST_F(DirectShowMovieRendererBuffers, PausedSampleShowsAndWaitsForTheRun) {
    uint8_t frame[48] = {};
    EXPECT_EQ(renderer_->FrameTake(frame, layout_), 0);
    IMediaSample* sample = Sample(10);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(renderer_->Input().Receive(sample), VFW_E_WRONG_STATE);
    EXPECT_EQ(renderer_->Pause(), S_FALSE);
    std::atomic<bool> returned{false};
    std::thread streaming([&] {
        EXPECT_EQ(renderer_->Input().Receive(sample), S_OK);
        returned = true;
    });
    FILTER_STATE state = State_Stopped;
    EXPECT_EQ(renderer_->GetState(INFINITE, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    ASSERT_EQ(renderer_->FrameTake(frame, layout_), 1);
    EXPECT_TRUE(Whole(frame, 10));
    EXPECT_EQ(renderer_->FrameTake(frame, layout_), 0);
    EXPECT_FALSE(returned);
    // No clock: a running renderer shows samples as they come.
    EXPECT_EQ(renderer_->Run(0), S_OK);
    streaming.join();
    EXPECT_EQ(renderer_->FrameTake(frame, layout_), 0);  // the held sample is not shown twice
    IMediaSample* next = Sample(40);
    EXPECT_EQ(renderer_->Input().Receive(next), S_OK);
    ASSERT_EQ(renderer_->FrameTake(frame, layout_), 1);
    EXPECT_TRUE(Whole(frame, 40));
    next->Release();
    sample->Release();
    EXPECT_EQ(renderer_->Stop(), S_OK);
}

// A sample may bring a new type: the same layout with its rows top-down is taken as such;
// another size is dropped.
TEST_F(DirectShowMovieRendererBuffers, SamplesWithANewType) {
    ASSERT_EQ(renderer_->Run(0), S_OK);
    uint8_t frame[48] = {};
    VIDEOINFOHEADER video;
    const AM_MEDIA_TYPE topDown = VideoType(MEDIASUBTYPE_RGB24, video, 5, -3);
    IMediaSample* sample = Sample(20);
    ASSERT_NE(sample, nullptr);
    ASSERT_EQ(sample->SetMediaType(const_cast<AM_MEDIA_TYPE*>(&topDown)), S_OK);
    EXPECT_EQ(renderer_->Input().Receive(sample), S_OK);
    ASSERT_EQ(renderer_->FrameTake(frame, layout_), 1);
    EXPECT_EQ(frame[0], 20);  // the sample's first row stays the top row
    EXPECT_EQ(frame[32], 22);
    sample->Release();

    VIDEOINFOHEADER wider;
    const AM_MEDIA_TYPE other = VideoType(MEDIASUBTYPE_RGB24, wider, 4, -3);
    sample = Sample(30);
    ASSERT_NE(sample, nullptr);
    ASSERT_EQ(sample->SetMediaType(const_cast<AM_MEDIA_TYPE*>(&other)), S_OK);
    EXPECT_EQ(renderer_->Input().Receive(sample), S_OK);
    EXPECT_EQ(renderer_->FrameTake(frame, layout_), 0);
    sample->Release();
    EXPECT_EQ(renderer_->Stop(), S_OK);
}

// An RGB8 format with its palette after the header: entry i is `colour`(i).
struct PaletteVideo {
    VIDEOINFOHEADER video;
    RGBQUAD colours[256];
};

template <typename Colour>
AM_MEDIA_TYPE PaletteType(PaletteVideo& format, LONG width, LONG height, Colour colour) {
    AM_MEDIA_TYPE type = VideoType(MEDIASUBTYPE_RGB8, format.video, width, height);
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t c = colour(i);
        format.colours[i] = RGBQUAD{BYTE(c), BYTE(c >> 8), BYTE(c >> 16), 0};
    }
    type.cbFormat = sizeof format;
    type.pbFormat = reinterpret_cast<BYTE*>(&format);
    return type;
}

uint32_t GreyColour(uint32_t i) {
    return i * 0x010101u;
}
uint32_t RedColour(uint32_t i) {
    return 0xFF0000u - i * 0x010000u + (i ^ 0x5A);
}
uint32_t GreenColour(uint32_t i) {
    return (i << 8) | 0x30;
}

// The renderer connected for 5 x 3 RGB8 frames in grey.
class PaletteRendererFixture : public RendererFixture {
protected:
    void SetUp() override { Connect(PaletteType(connection_, 5, 3, GreyColour)); }
    PaletteVideo connection_;
};

using DirectShowMovieRendererPalette = PaletteRendererFixture;

// A sample may bring a new palette of the same layout: the frame it brings, and those after
// it, come with the new colours; a type of another size is dropped with its colours.
TEST_F(DirectShowMovieRendererPalette, NewPaletteComesWithTheFrame) {
    PaletteVideo red, green, wider;
    const AM_MEDIA_TYPE redType = PaletteType(red, 5, -3, RedColour);
    const AM_MEDIA_TYPE greenType = PaletteType(green, 5, 3, GreenColour);
    const AM_MEDIA_TYPE widerType = PaletteType(wider, 6, 3, GreyColour);
    EXPECT_EQ(renderer_->Input().QueryAccept(&redType), S_OK);
    ASSERT_EQ(renderer_->Run(0), S_OK);
    struct Step {
        const AM_MEDIA_TYPE* type;
        uint8_t value;
        int taken;
        uint32_t (*colour)(uint32_t);  // of the frame taken
    };
    const Step steps[] = {
        {nullptr, 10, 1, GreyColour}, {&redType, 20, 1, RedColour},     {nullptr, 30, 1, RedColour},
        {&widerType, 40, 0, nullptr}, {&greenType, 50, 1, GreenColour}, {nullptr, 60, 1, GreenColour},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(int(step.value));
        ASSERT_NO_FATAL_FAILURE(Deliver(step.type, step.value));
        uint8_t frame[48] = {};
        uint32_t palette[256] = {};
        ASSERT_EQ(renderer_->FrameTake(frame, layout_, palette), step.taken);
        if (!step.taken) continue;
        for (uint32_t i = 0; i < 256; ++i)
            if (palette[i] != step.colour(i)) {
                ADD_FAILURE() << "entry " << i << " is " << std::hex << palette[i];
                break;
            }
    }
    EXPECT_EQ(renderer_->Stop(), S_OK);
}

// Connected, the renderer refuses a type of another frame size when a decoder asks, and a
// decoder that sends one anyway has that sample and those after it in its layout dropped,
// never copied in the old layout, until a sample brings the connection's layout back.
TEST_F(DirectShowMovieRendererBuffers, AnotherFrameSizeIsRefusedAndNeverTakenInTheOldLayout) {
    struct Asked {
        GUID subtype;
        LONG width, height;
        HRESULT accepted;
    };
    const Asked asked[] = {
        {MEDIASUBTYPE_RGB24, 5, 3, S_OK},       {MEDIASUBTYPE_RGB24, 5, -3, S_OK},
        {MEDIASUBTYPE_RGB24, 4, 3, S_FALSE},    {MEDIASUBTYPE_RGB24, 6, -3, S_FALSE},
        {MEDIASUBTYPE_RGB24, 5, 4, S_FALSE},    {MEDIASUBTYPE_RGB32, 5, 3, S_FALSE},
        {MEDIASUBTYPE_RGB24, 16385, 3, S_FALSE},
    };
    for (const Asked& a : asked) {
        VIDEOINFOHEADER video;
        const AM_MEDIA_TYPE type = VideoType(a.subtype, video, a.width, a.height);
        EXPECT_EQ(renderer_->Input().QueryAccept(&type), a.accepted) << a.width << " x " << a.height;
    }

    ASSERT_EQ(renderer_->Run(0), S_OK);
    uint8_t frame[48] = {};
    VIDEOINFOHEADER narrower, connected;
    const AM_MEDIA_TYPE other = VideoType(MEDIASUBTYPE_RGB24, narrower, 4, 3);
    const AM_MEDIA_TYPE back = VideoType(MEDIASUBTYPE_RGB24, connected, 5, 3);
    struct Step {
        const AM_MEDIA_TYPE* type;
        uint8_t value;
        int taken;
    };
    const Step steps[] = {{nullptr, 10, 1}, {&other, 20, 0}, {nullptr, 30, 0},
                          {nullptr, 40, 0}, {&back, 50, 1},  {nullptr, 60, 1}};
    for (const Step& step : steps) {
        SCOPED_TRACE(int(step.value));
        ASSERT_NO_FATAL_FAILURE(Deliver(step.type, step.value));
        ASSERT_EQ(renderer_->FrameTake(frame, layout_), step.taken);
        if (step.taken) {
            EXPECT_TRUE(Whole(frame, step.value));
        }
    }
    EXPECT_EQ(renderer_->Stop(), S_OK);
}

// Stopped (after the open, before the first play), the pin may be disconnected and connected
// again with another type: frames in that layout are never copied into a buffer made for the
// movie's (a larger one would run past its end); connected again in the movie's layout, the
// frames are taken again.
TEST_F(DirectShowMovieRendererBuffers, FramesOfAnotherConnectionLayoutAreNotTaken) {
    VIDEOINFOHEADER larger, smaller, wider, same;
    struct Step {
        AM_MEDIA_TYPE type;
        LONG bytes;
        uint8_t value;
        int taken;
    };
    const Step steps[] = {
        {VideoType(MEDIASUBTYPE_RGB24, larger, 7, 4), 96, 70, 0},   // pitch 24
        {VideoType(MEDIASUBTYPE_RGB24, smaller, 4, 3), 36, 80, 0},  // pitch 12
        {VideoType(MEDIASUBTYPE_RGB32, wider, 5, 3), 60, 90, 0},
        {VideoType(MEDIASUBTYPE_RGB24, same, 5, 3), 48, 100, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(int(step.value));
        ASSERT_EQ(renderer_->Input().Disconnect(), S_OK);
        ASSERT_EQ(renderer_->Input().ReceiveConnection(peer_->Pin(), &step.type), S_OK);
        ASSERT_EQ(renderer_->Run(0), S_OK);
        IMediaSample* sample = step.taken ? Sample(step.value) : FlatSample(step.value, step.bytes);
        ASSERT_NE(sample, nullptr);
        EXPECT_EQ(renderer_->Input().Receive(sample), S_OK);
        sample->Release();
        // The movie's frame buffer, and guard bytes after it.
        uint8_t frame[48 + 64];
        std::memset(frame, 0xA5, sizeof frame);
        EXPECT_EQ(renderer_->FrameTake(frame, layout_), step.taken);
        EXPECT_EQ(std::count(frame + 48, std::end(frame), uint8_t(0xA5)), 64);
        if (step.taken) {
            EXPECT_TRUE(Whole(frame, step.value));
        }
        EXPECT_EQ(renderer_->Stop(), S_OK);
    }
}

// Releasing any of its interfaces leaves the renderer's buffer alone while the streaming
// thread writes it: only the last release frees it. Meanwhile every frame taken is whole.
TEST_F(DirectShowMovieRendererBuffers, BuffersLiveUntilTheLastReleaseAndFramesStayWhole) {
    ASSERT_EQ(renderer_->Run(0), S_OK);
    std::atomic<bool> stop{false};
    std::thread streaming([&] {
        for (int i = 0; !stop; ++i) {
            IMediaSample* sample = Sample(uint8_t(i * 3));
            if (!sample) break;
            renderer_->Input().Receive(sample);
            sample->Release();
        }
    });
    uint8_t frame[48] = {};
    int taken = 0;
    for (int round = 0; taken < 50 && round < 20000; ++round) {
        // References through each interface, dropped in turn.
        IBaseFilter* filter = nullptr;
        IAMFilterMiscFlags* flags = nullptr;
        IMemInputPin* input = nullptr;
        const bool got = renderer_->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)) == S_OK &&
                         renderer_->QueryInterface(IID_IAMFilterMiscFlags, reinterpret_cast<void**>(&flags)) == S_OK &&
                         renderer_->Pin()->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input)) == S_OK;
        EXPECT_TRUE(got);
        if (input) input->Release();
        if (flags) flags->Release();
        if (filter) filter->Release();
        if (!got) break;
        if (renderer_->FrameTake(frame, layout_) == 1) {
            ++taken;
            // The bottom row holds the sample's value.
            const ::testing::AssertionResult whole = Whole(frame, frame[32]);
            EXPECT_TRUE(whole);
            if (!whole) break;
        }
        Sleep(1);
    }
    stop = true;
    streaming.join();
    EXPECT_EQ(taken, 50);
    // Held by this test alone, the renderer and its buffer are still there.
    EXPECT_EQ(Platform::Native::MediaComObjectsAlive(), alive_ + 2);
    IBaseFilter* last = nullptr;
    ASSERT_EQ(renderer_->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&last)), S_OK);
    renderer_->Release();
    renderer_ = nullptr;
    EXPECT_EQ(Platform::Native::MediaComObjectsAlive(), alive_ + 2);
    EXPECT_EQ(last->Release(), 0u);
    EXPECT_EQ(Platform::Native::MediaComObjectsAlive(), alive_ + 1);
}

}  // namespace
#endif
