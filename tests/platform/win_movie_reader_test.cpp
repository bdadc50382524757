// Movies through Media Foundation's source reader, against ffmpeg's decode of the same file.
// Only an uncompressed I420 AVI is used: Wine's Media Foundation has no decoder for the
// compressed formats, so those are left to a real Windows.
#ifdef _WIN32
#include <gtest/gtest.h>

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
#include "platform/windows/media_decoders.h"
#include "support/archive_writer.h"
#include "support/layer_folder.h"
// Last: its macros clash with the layer's names.
#include <objbase.h>

namespace {

using namespace MxLib;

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

    bool comEntered_ = false;
    TestSupport::LayerFolder folder_;
    std::u16string path_;
    Platform::HeadlessPlatform platform_;
    std::unique_ptr<Platform::HeadlessPlatform::Scope> scope_ =
        std::make_unique<Platform::HeadlessPlatform::Scope>(platform_);
};

// Every frame in play order, then seeks back and forward, each as ffmpeg decodes it.
TEST_F(MediaFoundationMovieTest, FramesAndSeeksMatchFfmpeg) {
    int w = 0, h = 0;
    const HANDLE_ID movie = MovieOpen(-1, nullptr, path_.c_str(), nullptr, 0, &w, &h, 0);
    if (NoSystemDecoder(movie)) GTEST_SKIP() << kNoSystemDecoder;
    ASSERT_NE(movie, -1);
    EXPECT_EQ(w, kMovieOracleAviWidth);
    EXPECT_EQ(h, kMovieOracleAviHeight);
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
    HandleDelete(movie, 0, 0);
}

// The movie part's end shuts Media Foundation down; the next start brings it up again and
// movies still open.
TEST_F(MediaFoundationMovieTest, ModuleEndShutsMediaFoundationDown) {
    for (int cycle = 0; cycle < 2; ++cycle) {
        const HANDLE_ID movie = MovieOpen(-1, nullptr, path_.c_str(), nullptr, 0, nullptr, nullptr, 0);
        if (NoSystemDecoder(movie)) GTEST_SKIP() << kNoSystemDecoder;
        ASSERT_NE(movie, -1) << cycle;
        EXPECT_TRUE(PlanesMatch(movie, 0)) << cycle;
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

// With shaders drawing, the open, every frame in turn and seeks leave plane images equal to
// ffmpeg's planes.
TEST_F(MediaFoundationMovieTest, PlaneImagesMatchFfmpeg) {
    MovieTest::PlaneGraphics graphics;
    GraphicsStateGet().shadersUsable = 1;  // cleared again when the graphics end
    const HANDLE_ID movie = MovieOpen(-1, nullptr, path_.c_str(), nullptr, 0, nullptr, nullptr, 0);
    if (NoSystemDecoder(movie)) GTEST_SKIP() << kNoSystemDecoder;
    ASSERT_NE(movie, -1);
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
    HandleDelete(movie, 0, 0);
}

// A movie inside an archive plays from a temporary copy (here in the test's own temporary
// folder), which the close removes.
TEST_F(MediaFoundationMovieTest, ArchivedMoviePlaysFromACopy) {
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
        EXPECT_TRUE(PlanesMatch(movie, 0));
        ASSERT_EQ(PlatformMovieFrameSeek(MovieDataGet(movie), 5), 0);
        ASSERT_EQ(PlatformMovieFrameRead(MovieDataGet(movie), 1, 0), 1);
        EXPECT_TRUE(PlanesMatch(movie, 5));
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
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].name.rfind("MovieCopy_", 0), 0u) << copies[0].name;
    EXPECT_TRUE(after.empty());
}

}  // namespace
#endif
