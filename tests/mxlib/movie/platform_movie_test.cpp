#include "mxlib/movie/platform_movie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "mxlib/core/clock.h"
#include "mxlib/file/platform_file.h"
#include "mxlib/sound/sound.h"
#include "platform/headless.h"
#include "platform/movie_reader.h"
#include "support/layer_folder.h"

namespace {

using namespace MxLib;

struct LayoutCase {
    size_t length;
    uint32_t width, height;
    bool found;
    MOVIE_FRAME_LAYOUT layout;
};

TEST(PlatformMovieLayout, WidestPaddingThatFitsTheBuffer) {
    const LayoutCase cases[] = {
        {4608, 64, 48, true, {64, 48, 32, 24}},  // unpadded, as an I420 file holds it
        {6144, 64, 48, true, {64, 64, 32, 32}},  // rows rounded to 32 and 16
        {5120, 64, 48, true, {64, 48, 32, 24}},
        {2304, 40, 30, true, {48, 32, 24, 16}},
        {1920, 40, 30, true, {40, 32, 20, 16}},
        {1800, 40, 30, true, {40, 30, 20, 15}},
        {1799, 40, 30, false, {}},
        {1643, 37, 29, true, {37, 29, 19, 15}},  // odd: chroma covers the last column and row
        {1642, 37, 29, false, {}},
        {0, 2, 2, false, {}},
    };
    for (const LayoutCase& c : cases) {
        MOVIE_FRAME_LAYOUT l{};
        ASSERT_EQ(MovieFrameLayoutFind(c.length, c.width, c.height, &l), c.found) << c.length;
        if (!c.found) continue;
        EXPECT_EQ(l.yPitch, c.layout.yPitch) << c.length;
        EXPECT_EQ(l.yRows, c.layout.yRows) << c.length;
        EXPECT_EQ(l.chromaPitch, c.layout.chromaPitch) << c.length;
        EXPECT_EQ(l.chromaRows, c.layout.chromaRows) << c.length;
    }
}

// A system reader of a made-up movie: frame f has Y = 16 + 8f, U = 100 + f, V = 200 - f, with
// padding bytes 0xEE around every plane; sample times sit an eighth of a frame early.
class FakeMovieReader final : public Platform::MovieReaderService {
public:
    uint32_t width = 40, height = 30, numerator = 25, denominator = 1;
    int frames = 10;
    MOVIE_FRAME_LAYOUT layout{48, 32, 24, 16};
    std::string onlyUnder;  // when set, paths elsewhere are refused, as an archive's are
    std::string opened;     // the bytes of the file last opened
    int next = 0;
    int open = 0;
    int reads = 0;
    std::vector<int64_t> seeks;

    bool Available() override { return true; }
    int64_t FrameTime(int f) const { return int64_t(f) * denominator * 10000000 / numerator; }
    int Open(const char16_t* path, Platform::MovieVideoFormat* format, void** reader) override {
        if (!onlyUnder.empty()) {
            const std::string file = WidePathToUtf8(path);
            if (file.compare(0, onlyUnder.size(), onlyUnder) != 0) return -1;
            std::ifstream in(file, std::ios::binary);
            opened.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // The length truncated to 100 ns, as Wine's reader gives it.
        *format = {width, height, numerator, denominator, 1, 1, FrameTime(frames)};
        *reader = this;
        ++open;
        return 0;
    }
    int Read(void*, int64_t* time, const uint8_t** bytes, size_t* size) override {
        if (next >= frames) return 0;
        const int f = next++;
        ++reads;
        bytes_.assign(layout.yPitch * layout.yRows + 2 * layout.chromaPitch * layout.chromaRows, 0xEE);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) bytes_[y * layout.yPitch + x] = uint8_t(16 + 8 * f);
        uint8_t* u = bytes_.data() + layout.yPitch * layout.yRows;
        uint8_t* v = u + layout.chromaPitch * layout.chromaRows;
        for (uint32_t y = 0; y < (height + 1) / 2; ++y)
            for (uint32_t x = 0; x < (width + 1) / 2; ++x) {
                u[y * layout.chromaPitch + x] = uint8_t(100 + f);
                v[y * layout.chromaPitch + x] = uint8_t(200 - f);
            }
        *time = FrameTime(f) - (FrameTime(1) - FrameTime(0)) / 8;
        *bytes = bytes_.data();
        *size = bytes_.size();
        return 1;
    }
    bool Seek(void*, int64_t time) override {
        seeks.push_back(time);
        next = 0;
        while (next + 1 < frames && FrameTime(next + 1) <= time) ++next;
        return true;
    }
    void Close(void*) override { --open; }

private:
    std::vector<uint8_t> bytes_;
};

class PlatformMovieTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sound part and failed opens write the log.
        ASSERT_TRUE(folder_.Enter("platform_movie_test_"));
        platform_.audio.SetFormat(Platform::AudioFormat{2, 44100, 16, 16, false, 4});
        PerfCounterSetup();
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
        EXPECT_EQ(reader_.open, 0);
        folder_.Leave();
        scope_.reset();
        PerfCounterSetup();
    }
    HANDLE_ID Open() {
        int w = 0, h = 0;
        const HANDLE_ID movie = MovieOpen(-1, nullptr, u"movies/clip.avi", nullptr, 0, &w, &h, 0);
        EXPECT_EQ(w, int(reader_.width));
        EXPECT_EQ(h, int(reader_.height));
        return movie;
    }
    static PLATFORM_MOVIE_REC* Rec(HANDLE_ID movie) { return MovieDataGet(movie)->platformMovie; }
    // The planes hold frame `f` of the fake, the padding left out.
    static ::testing::AssertionResult Shows(HANDLE_ID movie, int f) {
        const PLATFORM_MOVIE_REC* p = Rec(movie);
        for (uint32_t y = 0; y < p->height; ++y)
            for (uint32_t x = 0; x < p->width; ++x)
                if (p->yBuffer[y * uint32_t(p->yPitch) + x] != 16 + 8 * f)
                    return ::testing::AssertionFailure() << "Y at " << x << "," << y << " frame " << p->wantedFrame;
        for (int y = 0; y < p->uvHeight; ++y)
            for (int x = 0; x < p->uvWidth; ++x) {
                const uint8_t* pair = p->uvBuffer + y * p->uvPitch + 2 * x;
                if (pair[0] != 100 + f || pair[1] != 200 - f)
                    return ::testing::AssertionFailure() << "UV at " << x << "," << y << " frame " << p->wantedFrame;
            }
        return ::testing::AssertionSuccess();
    }

    TestSupport::LayerFolder folder_;
    FakeMovieReader reader_;
    Platform::HeadlessPlatform platform_;
    std::unique_ptr<Platform::HeadlessPlatform::Scope> scope_ =
        std::make_unique<Platform::HeadlessPlatform::Scope>(platform_);
};

TEST_F(PlatformMovieTest, OpenReadsTheFirstFrameAndTheTiming) {
    reader_.numerator = 30000;
    reader_.denominator = 1001;
    const HANDLE_ID movie = Open();
    ASSERT_NE(movie, -1);
    EXPECT_EQ(Rec(movie)->path, std::u16string(u"movies\\clip.avi"));
    EXPECT_EQ(MovieTotalFrameGet(movie), 10);
    EXPECT_EQ(Rec(movie)->frameTime, 333666);
    EXPECT_EQ(MovieFrameTimeGet(movie), 33366);
    EXPECT_TRUE(Shows(movie, 0));
    // The image is converted from the planes: grey 16 + 0 is black, U 100 and V 200 red-ish.
    const uint32_t pixel = BaseImagePixelRgbGet(MovieDataGet(movie)->frameImage, 39, 29);
    EXPECT_GT((pixel >> 16) & 0xFF, pixel & 0xFF);
    HandleDelete(movie, 0, 0);
}

struct StepCase {
    int advanceUs;
    int wanted;
};

// 25 frames a second: two frames behind advances by one, three or more go straight to the
// frame due (past the end: the last), and each frame is read once.
TEST_F(PlatformMovieTest, UpdatesFollowTheClock) {
    const HANDLE_ID movie = Open();
    ASSERT_NE(movie, -1);
    ASSERT_EQ(MoviePlay(movie, 1, 0), 0);
    MOVIE_FRAME first{};
    ASSERT_EQ(MoviePartGet()->FrameGet(movie, &first), 0);
    EXPECT_EQ(first.newFrame, 1);
    const StepCase steps[] = {{39999, 0}, {1, 1},       {80000, 2}, {0, 3}, {120000, 6},
                              {40000, 7}, {1000000, 8}, {0, 9},     {0, 9}};
    int shown = 0;
    for (const StepCase& s : steps) {
        platform_.clock.AdvanceUs(uint64_t(s.advanceUs));
        MovieUpdate(movie, 0);
        EXPECT_EQ(Rec(movie)->wantedFrame, s.wanted) << s.advanceUs;
        EXPECT_TRUE(Shows(movie, s.wanted));
        // The graph is told of each frame it has not taken, once.
        MOVIE_FRAME frame{};
        ASSERT_EQ(MoviePartGet()->FrameGet(movie, &frame), 0);
        EXPECT_EQ(frame.newFrame, s.wanted != shown ? 1 : 0) << s.advanceUs;
        ASSERT_EQ(MoviePartGet()->FrameGet(movie, &frame), 0);
        EXPECT_EQ(frame.newFrame, 0);
        shown = s.wanted;
    }
    EXPECT_EQ(reader_.reads, 10);
    EXPECT_TRUE(reader_.seeks.empty());
    // The last frame without a sound track or a loop stops the movie.
    EXPECT_EQ(MoviePlayStateGet(movie), 0);
    HandleDelete(movie, 0, 0);
}

TEST_F(PlatformMovieTest, LoopSeeksBackAndSeekMovesTheReader) {
    const HANDLE_ID movie = Open();
    ASSERT_NE(movie, -1);
    ASSERT_EQ(MoviePlay(movie, 3, 0), 0);
    platform_.clock.AdvanceUs(360000);  // frame 9
    MovieUpdate(movie, 0);
    platform_.clock.AdvanceUs(120000);  // frame 12: 2 of the next round
    MovieUpdate(movie, 0);
    EXPECT_EQ(Rec(movie)->wantedFrame, 2);
    EXPECT_EQ(reader_.seeks, (std::vector<int64_t>{800000}));
    EXPECT_EQ(MoviePlayStateGet(movie), 1);
    MOVIE_FRAME frame{};
    ASSERT_EQ(MoviePartGet()->FrameGet(movie, &frame), 0);
    EXPECT_EQ(frame.newFrame, 1);
    EXPECT_TRUE(Shows(movie, 2));

    MoviePause(movie, 0);
    EXPECT_EQ(MovieSeek(movie, 230), 0);  // 5.75 frames: frame 5, the reader at 230 ms
    EXPECT_EQ(reader_.seeks.back(), 2300000);
    EXPECT_EQ(Rec(movie)->wantedFrame, 5);
    EXPECT_TRUE(Shows(movie, 5));
    EXPECT_EQ(MovieTell(movie), 200);
    EXPECT_EQ(MovieSeek(movie, 400), -1);  // frame 10 is past the end
    EXPECT_EQ(Rec(movie)->wantedFrame, 5);
    HandleDelete(movie, 0, 0);
}

// A frame the layout search cannot place fails the read and keeps the last frame; a movie
// the reader reports without frames is refused.
TEST_F(PlatformMovieTest, BadFramesAndEmptyMovies) {
    reader_.layout = {40, 29, 20, 15};  // a row short
    HANDLE_ID movie = Open();
    ASSERT_NE(movie, -1);
    EXPECT_FALSE(Rec(movie)->planesFilled);
    MOVIE_FRAME frame{};
    EXPECT_EQ(MoviePartGet()->FrameGet(movie, &frame), 0);
    EXPECT_EQ(frame.newFrame, 0);
    HandleDelete(movie, 0, 0);

    reader_.frames = 0;
    int w = -1, h = -1;
    EXPECT_EQ(MovieOpen(-1, nullptr, u"clip.avi", nullptr, 0, &w, &h, 0), -1);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(reader_.open, 0);
}

#ifndef _WIN32
// The temporary folder moved into the test's own folder, and put back.
class MovieTempFolder {
public:
    explicit MovieTempFolder(const std::string& folder) {
        const char* old = std::getenv("TMPDIR");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TMPDIR", folder.c_str(), 1);
    }
    ~MovieTempFolder() {
        if (had_)
            setenv("TMPDIR", old_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    MovieTempFolder(const MovieTempFolder&) = delete;
    MovieTempFolder& operator=(const MovieTempFolder&) = delete;

private:
    bool had_ = false;
    std::string old_;
};

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<Platform::FileInfo> entries;
    Platform::Files().List(folder, entries);
    std::vector<std::string> names;
    for (const Platform::FileInfo& e : entries) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    return names;
}

// A movie the system cannot open where it lies is copied whole (more than one piece) into
// a temporary file that the close removes; copies left behind are removed when the movie
// part ends and when it starts.
TEST_F(PlatformMovieTest, ArchivedMoviesPlayFromATemporaryCopy) {
    const std::string temp = folder_.Root() + "/temp";
    ASSERT_TRUE(Platform::Files().CreateDirectory(temp));
    MovieTempFolder tempFolder(temp);
    reader_.onlyUnder = temp;
    std::string bytes((1 << 20) + 12345, 'x');
    for (size_t i = 0; i < bytes.size(); i += 997) bytes[i] = char(i);
    std::ofstream(folder_.Root() + "/clip.avi", std::ios::binary) << bytes;

    int w = 0, h = 0;
    const HANDLE_ID movie = MovieOpen(-1, nullptr, u"clip.avi", nullptr, 0, &w, &h, 0);
    ASSERT_NE(movie, -1);
    EXPECT_TRUE(reader_.opened == bytes);
    EXPECT_EQ(Rec(movie)->tempFile, 1);
    const std::vector<std::string> copies = FilesIn(temp);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].rfind("MovieCopy_", 0), 0u) << copies[0];
    HandleDelete(movie, 0, 0);
    EXPECT_TRUE(FilesIn(temp).empty());

    for (const char* name : {"MovieCopy_0A1B.tmp", "other.tmp"}) std::ofstream(temp + "/" + name) << "left";
    MovieModuleTerminate();
    EXPECT_EQ(FilesIn(temp), std::vector<std::string>{"other.tmp"});
    std::ofstream(temp + "/MovieCopy_0A1B.tmp") << "left";
    ASSERT_EQ(MovieModuleInit(), 0);
    EXPECT_EQ(FilesIn(temp), std::vector<std::string>{"other.tmp"});
}

// A copy the disk cannot take whole (here a file-size limit) fails the open and leaves no
// file, where a truncated movie would otherwise play.
TEST_F(PlatformMovieTest, ShortCopyFailsTheOpen) {
    const std::string temp = folder_.Root() + "/temp";
    ASSERT_TRUE(Platform::Files().CreateDirectory(temp));
    MovieTempFolder tempFolder(temp);
    reader_.onlyUnder = temp;
    std::ofstream(folder_.Root() + "/clip.avi", std::ios::binary) << std::string((3 << 20) / 2, 'x');

    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = before;
    limit.rlim_cur = (5 << 20) / 4;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    int w = -1, h = -1;
    const HANDLE_ID movie = MovieOpen(-1, nullptr, u"clip.avi", nullptr, 0, &w, &h, 0);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(movie, -1);
    EXPECT_EQ(reader_.open, 0);
    EXPECT_TRUE(FilesIn(temp).empty());
}
#endif

}  // namespace
