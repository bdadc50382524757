#include "mxlib/movie/platform_movie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "movie_planes_fixture.h"
#include "mxlib/core/clock.h"
#include "mxlib/file/archive_directory.h"
#include "mxlib/file/file_access.h"
#include "mxlib/file/platform_file.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/sound/sound.h"
#include "mxlib/sound/sound_fixture.h"
#include "platform/headless.h"
#include "platform/movie_reader.h"
#include "platform/services.h"
#include "support/archive_writer.h"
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
    int64_t durationExtra = 0;  // added to the length the reader reports
    int64_t early = 0;          // taken from every sample time: pre-roll samples before the start
    MOVIE_FRAME_LAYOUT layout{48, 32, 24, 16};
    bool available = true;
    std::string onlyUnder;     // when set, paths elsewhere are refused, as an archive's are
    bool undecodable = false;  // files it opens it cannot decode as asked
    int tries = 0;
    std::string opened;  // the bytes of the file last opened
    int next = 0;
    int open = 0;
    int reads = 0;
    std::vector<int64_t> seeks;

    bool Available() override { return available; }
    int64_t FrameTime(int f) const { return int64_t(f) * denominator * 10000000 / numerator; }
    int Open(const char16_t* path, Platform::MovieVideoFormat* format, void** reader) override {
        ++tries;
        if (!onlyUnder.empty()) {
            const std::string file = WidePathToUtf8(path);
            if (file.compare(0, onlyUnder.size(), onlyUnder) != 0) return -1;
            std::ifstream in(file, std::ios::binary);
            opened.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        if (undecodable) return -2;
        // The length truncated to 100 ns, as Wine's reader gives it.
        *format = {width, height, numerator, denominator, 1, 1, FrameTime(frames) + durationExtra};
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
        *time = FrameTime(f) - (FrameTime(1) - FrameTime(0)) / 8 - early;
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
    int ends = 0;
    int openAtEnd = -1;
    void ModuleEnd() override {
        ++ends;
        openAtEnd = open;
    }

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
    {
        // A length past its last whole frame (a longer sound track) counts whole frames only.
        reader_.durationExtra = 200000;
        const HANDLE_ID longer = Open();
        ASSERT_NE(longer, -1);
        EXPECT_EQ(MovieTotalFrameGet(longer), 10);
        reader_.durationExtra = 0;
    }
    // The image is converted from the planes: grey 16 + 0 is black, U 100 and V 200 red-ish.
    const uint32_t pixel = BaseImagePixelRgbGet(MovieDataGet(movie)->frameImage, 39, 29);
    EXPECT_GT((pixel >> 16) & 0xFF, pixel & 0xFF);
    HandleDelete(movie, 0, 0);
}

TEST_F(PlatformMovieTest, ModuleEndShutsTheSystemReaderDownAfterItsMovies) {
    ASSERT_NE(Open(), -1);
    ASSERT_EQ(MovieModuleTerminate(), 0);
    EXPECT_EQ(reader_.ends, 1);
    EXPECT_EQ(reader_.openAtEnd, 0);
    EXPECT_EQ(MovieModuleTerminate(), -1);
    EXPECT_EQ(reader_.ends, 1);
    ASSERT_EQ(MovieModuleInit(), 0);
    EXPECT_NE(Open(), -1);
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
    ASSERT_EQ(MoviePartGet()->FrameGet(movie, 0, &first), 0);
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
        ASSERT_EQ(MoviePartGet()->FrameGet(movie, 0, &frame), 0);
        EXPECT_EQ(frame.newFrame, s.wanted != shown ? 1 : 0) << s.advanceUs;
        ASSERT_EQ(MoviePartGet()->FrameGet(movie, 0, &frame), 0);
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
    ASSERT_EQ(MoviePartGet()->FrameGet(movie, 0, &frame), 0);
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

// At 30000/1001 frames a second the play time of a frame is the first microsecond at which
// the update finds that frame due: an update right after a seek or a play neither goes back a
// frame nor seeks the reader again.
TEST_F(PlatformMovieTest, PlayTimeStartsAtTheFrameItNames) {
    reader_.numerator = 30000;
    reader_.denominator = 1001;
    const HANDLE_ID movie = Open();
    ASSERT_NE(movie, -1);
    for (const int ms : {167, 234}) {
        SCOPED_TRACE(ms);
        MoviePause(movie, 0);
        ASSERT_EQ(MovieSeek(movie, ms), 0);
        const int frame = Rec(movie)->wantedFrame;
        const size_t seeks = reader_.seeks.size();
        ASSERT_EQ(MoviePlay(movie, 1, 0), 0);
        MovieUpdate(movie, 0);
        EXPECT_EQ(Rec(movie)->wantedFrame, frame);
        EXPECT_EQ(reader_.seeks.size(), seeks);
        EXPECT_TRUE(Shows(movie, frame));
    }
    HandleDelete(movie, 0, 0);
}

struct PrerollCase {
    int64_t early;      // in eighths of a frame, before the fake's own eighth
    int first, second;  // the samples shown as frames 0 and 1
};

// A sample's frame is its time plus a quarter frame, in frames, truncated toward zero: samples
// stamped before the start count from their own time, and those more than a frame and a quarter
// early are read past, never shown as frame 0.
TEST_F(PlatformMovieTest, SamplesBeforeTheStartAreReadPast) {
    const PrerollCase cases[] = {
        {8, 0, 2},   // -1.125 frames: -0.875, toward zero 0
        {9, 1, 2},   // -1.25 frames: exactly -1
        {16, 1, 3},  // -2.125 frames: -1
        {24, 2, 4},  // -3.125 frames: -2
    };
    for (const PrerollCase& c : cases) {
        SCOPED_TRACE(c.early);
        reader_.early = c.early * reader_.FrameTime(1) / 8;
        reader_.next = 0;
        const HANDLE_ID movie = Open();
        ASSERT_NE(movie, -1);
        EXPECT_EQ(Rec(movie)->lastSampleFrame, 0);
        EXPECT_TRUE(Shows(movie, c.first));
        ASSERT_EQ(PlatformMovieFrameAdvance(MovieDataGet(movie), 1), 0);
        EXPECT_EQ(Rec(movie)->lastSampleFrame, 1);
        EXPECT_TRUE(Shows(movie, c.second));
        HandleDelete(movie, 0, 0);
    }
}

// A frame the layout search cannot place fails the read and keeps the last frame; a movie
// the reader reports without frames is refused.
TEST_F(PlatformMovieTest, BadFramesAndEmptyMovies) {
    reader_.layout = {40, 29, 20, 15};  // a row short
    HANDLE_ID movie = Open();
    ASSERT_NE(movie, -1);
    EXPECT_FALSE(Rec(movie)->planesFilled);
    MOVIE_FRAME frame{};
    EXPECT_EQ(MoviePartGet()->FrameGet(movie, 0, &frame), 0);
    EXPECT_EQ(frame.newFrame, 0);
    // No frame could be read: the image shown is black, not what the memory held before.
    const BASEIMAGE* image = MovieDataGet(movie)->frameImage;
    ASSERT_NE(image, nullptr);
    for (int y = 0; y < image->height; ++y) {
        const auto* row = static_cast<const uint8_t*>(image->pixels) + size_t(y) * image->pitch;
        ASSERT_EQ(std::count(row, row + image->width * 4, uint8_t(0)), image->width * 4) << "row " << y;
    }
    HandleDelete(movie, 0, 0);

    reader_.frames = 0;
    int w = -1, h = -1;
    EXPECT_EQ(MovieOpen(-1, nullptr, u"clip.avi", nullptr, 0, &w, &h, 0), -1);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(reader_.open, 0);
}

struct MovieVolumeCase {
    int volume, level;
};

// A system-read movie's volume reaches its sound track kept on the 0-10000 scale: louder than
// full stays full, below silence stays silent.
TEST_F(PlatformMovieTest, VolumeReachesTheSoundTrackWithinTheScale) {
    const HANDLE_ID movie = Open();
    ASSERT_NE(movie, -1);
    MOVIE_REC* m = MovieDataGet(movie);
    ASSERT_EQ(m->sound, -1);
    const std::vector<uint8_t> wave = SoundTest::Wave16(2, 22050, SoundTest::Ramp(100));
    m->sound = SoundLoadFromMemory(wave.data(), int(wave.size()), 1, -1);
    ASSERT_NE(m->sound, -1);
    const MovieVolumeCase cases[] = {{5000, 5000}, {12000, 10000}, {10000, 10000}, {-500, 0}, {0, 0}};
    for (const MovieVolumeCase& c : cases) {
        EXPECT_EQ(MovieVolumeSet(c.volume, movie), 0);
        EXPECT_EQ(SoundChannelVolumeGet(0, m->sound), c.level) << c.volume;
    }
    HandleDelete(movie, 0, 0);
}

// The plane images hold frame `f` of the fake reader.
::testing::AssertionResult PlanesShowFake(const MOVIE_REC* m, int f) {
    return MovieTest::PlaneImagesShow(
        m->yPlane, m->uvPlane, 40, 30, 20, 15, [f](int, int) { return 16 + 8 * f; }, [f](int, int) { return 100 + f; },
        [f](int, int) { return 200 - f; });
}

// Shader back ends get each frame as plane images, the image waiting until the graph side
// asks for it; below shader model 2.0 none are made. A deleted plane image is made again and
// closing the movie deletes both.
TEST_F(PlatformMovieTest, ShaderBackEndsGetPlaneImages) {
    MovieTest::PlaneGraphics graphics(100);
    const HANDLE_ID movie = Open();
    ASSERT_NE(movie, -1);
    MOVIE_REC* m = MovieDataGet(movie);
    EXPECT_EQ(PlatformMovieFrameRead(m, 0, 1), 0);
    EXPECT_EQ(m->yPlane, -1);
    ShaderModelTestSet(200);
    ASSERT_EQ(PlatformMovieFrameRead(m, 0, 1), 1);
    EXPECT_TRUE(PlanesShowFake(m, 0));
    EXPECT_EQ(PlatformMovieFrameRead(m, 0, 1), 0);

    GraphicsStateGet().shadersUsable = 1;  // cleared again when the graphics end
    PlatformMovieFrameAdvance(m, 2);
    EXPECT_TRUE(PlanesShowFake(m, 2));
    EXPECT_EQ(Rec(movie)->imageHolds, 0);
    MOVIE_FRAME frame{};
    ASSERT_EQ(MoviePartGet()->FrameGet(movie, 0, &frame), 0);
    EXPECT_EQ(frame.newFrame, 1);
    EXPECT_EQ(Rec(movie)->imageHolds, 1);
    ASSERT_EQ(MovieSeek(movie, 200), 0);
    EXPECT_TRUE(PlanesShowFake(m, 5));

    const HANDLE_ID uv = m->uvPlane;
    ASSERT_EQ(GraphDelete(m->yPlane), 0);
    EXPECT_EQ(m->yPlane, -1);
    ASSERT_EQ(PlatformMovieFrameRead(m, 0, 1), 1);
    EXPECT_TRUE(PlanesShowFake(m, 5));
    const HANDLE_ID y = m->yPlane;
    HandleDelete(movie, 0, 0);
    EXPECT_EQ(GraphHandleIsValid(y), 0);
    EXPECT_EQ(GraphHandleIsValid(uv), 0);
}

// A system graph of a made-up movie that records what it is told; the test hands it frames,
// moves its clock and ends its stream.
class FakeMovieGraph final : public Platform::MovieGraphService {
public:
    Platform::MovieGraphInfo info{};
    Platform::MovieGraphFailure failure = Platform::MovieGraphFailure::kNone;
    int64_t position = 0;
    bool ended = false, pauseFails = false, seekFails = false;
    int state = 0, open = 0;
    std::vector<uint8_t> frame;
    uint32_t framePalette[256] = {};
    bool fresh = false;
    std::vector<std::string> calls;

    std::string rendered;      // the path the graph was last asked to play
    std::string tempAtCreate;  // when set, the files of this folder as the graph was made
    std::vector<std::string> tempFiles;

    bool Available() override { return true; }
    // `failure` kFile fails the file's rendering, any other failure the graph's making.
    Platform::MovieGraphFailure Create(void** graph) override {
        calls.push_back("create");
        if (!tempAtCreate.empty()) {
            std::vector<Platform::FileInfo> entries;
            Platform::Files().List(tempAtCreate, entries);
            tempFiles.clear();
            for (const Platform::FileInfo& e : entries) tempFiles.push_back(e.name);
        }
        if (failure != Platform::MovieGraphFailure::kNone && failure != Platform::MovieGraphFailure::kFile)
            return failure;
        *graph = this;
        ++open;
        return Platform::MovieGraphFailure::kNone;
    }
    bool Render(void*, const char16_t* path, Platform::MovieGraphInfo* out) override {
        rendered = WidePathToUtf8(path);
        if (failure == Platform::MovieGraphFailure::kFile) return false;
        *out = info;
        return true;
    }
    bool Run(void*) override {
        calls.push_back("run");
        state = 2;
        return true;
    }
    bool Pause(void*) override {
        calls.push_back("pause");
        if (pauseFails) return false;
        state = 1;
        return true;
    }
    int State(void*, uint32_t) override { return state; }
    bool PositionGet(void*, int64_t* time) override {
        *time = position;
        return true;
    }
    bool PositionSet(void*, int64_t time) override {
        calls.push_back("seek " + std::to_string(time));
        if (seekFails) return false;
        position = time;
        ended = false;
        return true;
    }
    bool RateSet(void*, double rate) override {
        calls.push_back("rate " + std::to_string(rate));
        return true;
    }
    bool VolumeSet(void*, int32_t volume) override {
        calls.push_back("volume " + std::to_string(volume));
        return true;
    }
    bool Ended(void*) override { return ended; }
    int FrameTake(void*, uint8_t* to, uint32_t* palette) override {
        if (!fresh) return 0;
        std::memcpy(to, frame.data(), frame.size());
        if (palette && info.format == Platform::kMovieFramePal8)
            std::memcpy(palette, framePalette, sizeof framePalette);
        fresh = false;
        return 1;
    }
    void Close(void*) override { --open; }
    // The next frame: every byte `value`; a palette frame in the colours of `palette`, else
    // in the connection's.
    void Hand(uint8_t value, const uint32_t* palette = nullptr) {
        frame.assign(info.frameBytes, value);
        std::memcpy(framePalette, palette ? palette : info.palette, sizeof framePalette);
        fresh = true;
    }
};

class PlatformMovieGraphTest : public PlatformMovieTest {
protected:
    void SetUp() override {
        PlatformMovieTest::SetUp();
        reader_.available = false;
        Platform::MovieGraphInstall(&graph_);
        std::ofstream(folder_.Root() + "/clip.avi", std::ios::binary) << "bytes";
        // 5 x 3 RGB24 frames, 0.1 s, 3 frames by the graph's count (25 a second by the
        // stream's format).
        graph_.info.format = Platform::kMovieFrameRgb24;
        graph_.info.width = 5;
        graph_.info.height = 3;
        graph_.info.pitch = 16;
        graph_.info.frameBytes = 48;
        graph_.info.endTime = 1000000;
        graph_.info.frameCount = 3;
        graph_.info.frameTime = 400000;
    }
    void TearDown() override {
        PlatformMovieTest::TearDown();
        Platform::MovieGraphInstall(nullptr);
        EXPECT_EQ(graph_.open, 0);
    }
    HANDLE_ID OpenClip() {
        int w = 0, h = 0;
        const HANDLE_ID movie = MovieOpen(-1, nullptr, u"clip.avi", nullptr, 0, &w, &h, 0);
        if (movie != -1) {
            EXPECT_EQ(w, int(graph_.info.width));
            EXPECT_EQ(h, int(graph_.info.height));
        }
        return movie;
    }
    std::vector<std::string> Calls() { return std::exchange(graph_.calls, {}); }

    FakeMovieGraph graph_;
};

int g_graphCallbacks = 0;

// Opened, the graph stays stopped (the frame black until it runs); each frame the graph
// hands over reaches the frame image (RGB frames are described in place), calls the frame
// callback once and is new to the graph side once.
TEST_F(PlatformMovieGraphTest, FramesFromTheGraph) {
    const HANDLE_ID movie = OpenClip();
    ASSERT_NE(movie, -1);
    EXPECT_EQ(Calls(), std::vector<std::string>{"create"});
    MOVIE_REC* m = MovieDataGet(movie);
    EXPECT_EQ(BaseImagePixelRgbGet(m->frameImage, 4, 2), 0u);
    EXPECT_EQ(MovieTotalFrameGet(movie), 3);
    EXPECT_EQ(MovieFrameTimeGet(movie), 33333);
    EXPECT_EQ(m->frameImage->colorFormat.colorBits, 24);
    EXPECT_EQ(m->frameImage->pitch, 16);
    EXPECT_EQ(m->frameImage->pixels, m->platformMovie->graphFrame);
    g_graphCallbacks = 0;
    MovieFrameCallbackSet(
        movie, [](HANDLE_ID, HANDLE_ID) { ++g_graphCallbacks; }, 7);
    MovieUpdate(movie, 0);
    EXPECT_EQ(g_graphCallbacks, 0);
    graph_.Hand(0x40);
    MovieUpdate(movie, 0);
    MovieUpdate(movie, 0);
    EXPECT_EQ(g_graphCallbacks, 1);
    EXPECT_EQ(m->newFrame, 1);
    EXPECT_EQ(BaseImagePixelRgbGet(m->frameImage, 4, 2), 0x404040u);
    MOVIE_FRAME frame{};
    ASSERT_EQ(MoviePartGet()->FrameGet(movie, 0, &frame), 0);
    EXPECT_EQ(frame.newFrame, 1);
    ASSERT_EQ(MoviePartGet()->FrameGet(movie, 0, &frame), 0);
    EXPECT_EQ(frame.newFrame, 0);
    HandleDelete(movie, 0, 0);
}

// An 8-bit palette frame shows in the colours it came with, opaque: a palette that changes
// during play reaches the frame image with the frame that brings it, and stays until the next.
TEST_F(PlatformMovieGraphTest, PaletteFramesShowTheirOwnColours) {
    graph_.info.format = Platform::kMovieFramePal8;
    graph_.info.pitch = 8;
    graph_.info.frameBytes = 24;
    for (uint32_t i = 0; i < 256; ++i) graph_.info.palette[i] = i * 0x010101u;
    uint32_t changed[256];
    for (uint32_t i = 0; i < 256; ++i) changed[i] = 0xFF0000u - i * 0x010000u + (i ^ 0x5A) * 0x0101u;
    const HANDLE_ID movie = OpenClip();
    ASSERT_NE(movie, -1);
    MOVIE_REC* m = MovieDataGet(movie);
    EXPECT_EQ(m->frameImage->colorFormat.colorBits, 8);
    EXPECT_EQ(m->frameImage->pixels, m->platformMovie->graphFrame);
    const struct {
        uint8_t index;
        const uint32_t* palette;  // null: the connection's
        uint32_t colour;
    } steps[] = {
        {0x20, nullptr, 0x202020u},
        {0x20, changed, changed[0x20]},
        {0x07, changed, changed[0x07]},
        {0x07, nullptr, 0x070707u},
    };
    // The colour the frame image shows at (4, 2), with its alpha on top.
    const auto shown = [m] {
        const BASEIMAGE& image = *m->frameImage;
        const uint8_t index = static_cast<const uint8_t*>(image.pixels)[2 * image.pitch + 4];
        const COLOR_PALETTE_ENTRY& e = image.colorFormat.palette[index];
        return uint32_t(e.alpha) << 24 | uint32_t(e.red) << 16 | uint32_t(e.green) << 8 | e.blue;
    };
    for (const auto& step : steps) {
        graph_.Hand(step.index, step.palette);
        MovieUpdate(movie, 0);
        EXPECT_EQ(shown(), 0xFF000000u | step.colour) << int(step.index);
        // No new frame: the colours stay.
        MovieUpdate(movie, 0);
        EXPECT_EQ(shown(), 0xFF000000u | step.colour) << int(step.index);
    }
    HandleDelete(movie, 0, 0);
}

// YUV frames are converted into an XRGB image of the movie's own.
TEST_F(PlatformMovieGraphTest, YuvFramesAreConverted) {
    graph_.info.format = Platform::kMovieFrameYuy2;
    graph_.info.width = 4;
    graph_.info.height = 2;
    graph_.info.pitch = 8;
    graph_.info.frameBytes = 16;
    const HANDLE_ID movie = OpenClip();
    ASSERT_NE(movie, -1);
    MOVIE_REC* m = MovieDataGet(movie);
    EXPECT_EQ(m->frameImage->colorFormat.colorBits, 32);
    EXPECT_NE(m->frameImage->pixels, m->platformMovie->graphFrame);
    graph_.Hand(128);  // Y, U and V all 128: grey 128 in full range
    MovieUpdate(movie, 0);
    EXPECT_EQ(BaseImagePixelRgbGet(m->frameImage, 3, 1), 0x808080u);
    HandleDelete(movie, 0, 0);
}

// With shaders drawing, the update splits a YUV frame into plane images and calls back; the
// image is converted when the graph side asks for it.
TEST_F(PlatformMovieGraphTest, YuvFramesBecomePlaneImagesForShaders) {
    MovieTest::PlaneGraphics graphics;
    GraphicsStateGet().shadersUsable = 1;
    graph_.info.format = Platform::kMovieFrameYuy2;
    graph_.info.width = 4;
    graph_.info.height = 2;
    graph_.info.pitch = 8;
    graph_.info.frameBytes = 16;
    const HANDLE_ID movie = OpenClip();
    ASSERT_NE(movie, -1);
    MOVIE_REC* m = MovieDataGet(movie);
    g_graphCallbacks = 0;
    MovieFrameCallbackSet(
        movie, [](HANDLE_ID, HANDLE_ID) { ++g_graphCallbacks; }, 7);
    graph_.Hand(0);
    for (size_t i = 0; i < graph_.frame.size(); ++i) graph_.frame[i] = uint8_t(10 + i);
    MovieUpdate(movie, 0);
    EXPECT_EQ(g_graphCallbacks, 1);
    // Each row Y0 U Y1 V Y2 U Y3 V.
    EXPECT_TRUE(MovieTest::PlaneImagesShow(
        m->yPlane, m->uvPlane, 4, 2, 2, 2, [](int x, int y) { return 10 + 8 * y + 2 * x; },
        [](int x, int y) { return 11 + 8 * y + 4 * x; }, [](int x, int y) { return 13 + 8 * y + 4 * x; }));
    EXPECT_EQ(m->platformMovie->imageHolds, 0);
    // A hardware graph is drawn from the movie's own frame graphs on every update.
    MOVIE_FRAME frame{};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(MoviePartGet()->FrameGet(movie, 1, &frame), 0);
        EXPECT_EQ(frame.yGraph, m->yPlane);
        EXPECT_EQ(frame.uvGraph, m->uvPlane);
        EXPECT_EQ(frame.image, nullptr);
        EXPECT_EQ(frame.newFrame, 1);
    }
    EXPECT_EQ(m->platformMovie->imageHolds, 0);
    ASSERT_EQ(MoviePartGet()->FrameGet(movie, 0, &frame), 0);
    EXPECT_EQ(frame.newFrame, 1);
    EXPECT_EQ(frame.yGraph, -1);
    EXPECT_EQ(m->platformMovie->imageHolds, 1);
    const HANDLE_ID planes[] = {m->yPlane, m->uvPlane};
    HandleDelete(movie, 0, 0);
    for (const HANDLE_ID h : planes) EXPECT_EQ(GraphHandleIsValid(h), 0);
}

// The frame image of a YUV graph is made without a picture in it: the graph side (the frame
// callback, which copies that image into the movie's graph) is first called once the graph
// has handed a frame, which by then has been converted over the whole image.
bool g_wholeGreyFrame = false;

TEST_F(PlatformMovieGraphTest, YuvFrameImageReachesTheGraphSideOnlyWithAFrame) {
    struct Layout {
        int format;
        uint32_t pitch;
        size_t frameBytes;  // of a 4 x 2 frame
    };
    const Layout layouts[] = {
        {Platform::kMovieFrameYv12, 4, 12}, {Platform::kMovieFrameNv12, 4, 12}, {Platform::kMovieFrameYuy2, 8, 16},
        {Platform::kMovieFrameUyvy, 8, 16}, {Platform::kMovieFrameYvyu, 8, 16}, {Platform::kMovieFrameNv11, 4, 12},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.format);
        graph_.info.format = l.format;
        graph_.info.width = 4;
        graph_.info.height = 2;
        graph_.info.pitch = int32_t(l.pitch);
        graph_.info.frameBytes = l.frameBytes;
        const HANDLE_ID movie = OpenClip();
        ASSERT_NE(movie, -1);
        g_graphCallbacks = 0;
        g_wholeGreyFrame = false;
        MovieFrameCallbackSet(
            movie,
            [](HANDLE_ID shown, HANDLE_ID) {
                ++g_graphCallbacks;
                MOVIE_FRAME frame{};
                if (MoviePartGet()->FrameGet(shown, 0, &frame) != 0 || !frame.image) return;
                bool whole = true;
                for (int y = 0; y < frame.image->height; ++y)
                    for (int x = 0; x < frame.image->width; ++x) {
                        uint32_t pixel = 0;
                        std::memcpy(&pixel,
                                    static_cast<const uint8_t*>(frame.image->pixels) + y * frame.image->pitch + x * 4,
                                    4);
                        whole = whole && pixel == 0xFF808080u;
                    }
                g_wholeGreyFrame = whole;
            },
            7);
        // Stopped, then running: no frame yet, so the graph side is not called.
        MovieUpdate(movie, 0);
        ASSERT_EQ(MoviePlay(movie, 1, 0), 0);
        MovieUpdate(movie, 0);
        MovieUpdate(movie, 0);
        EXPECT_EQ(g_graphCallbacks, 0);
        graph_.Hand(128);  // Y, U and V all 128: opaque grey 128 in full range
        MovieUpdate(movie, 0);
        EXPECT_EQ(g_graphCallbacks, 1);
        EXPECT_TRUE(g_wholeGreyFrame);
        HandleDelete(movie, 0, 0);
    }
}

// Play runs the graph; the end is the clock past the end time with the last frame shown:
// without a loop the graph pauses and the movie stops, with one it starts again.
TEST_F(PlatformMovieGraphTest, PlayPauseAndTheEnd) {
    const HANDLE_ID movie = OpenClip();
    ASSERT_NE(movie, -1);
    MOVIE_REC* m = MovieDataGet(movie);
    Calls();
    ASSERT_EQ(MoviePlay(movie, 1, 0), 0);
    EXPECT_EQ(Calls(), std::vector<std::string>{"run"});
    graph_.position = 1000000;
    MovieUpdate(movie, 0);  // the clock is there, the last frame not yet
    EXPECT_EQ(MoviePlayStateGet(movie), 1);
    graph_.ended = true;
    MovieUpdate(movie, 0);
    EXPECT_EQ(Calls(), std::vector<std::string>{"pause"});
    EXPECT_EQ(m->stopped, 1);
    EXPECT_EQ(MoviePlayStateGet(movie), 0);

    ASSERT_EQ(MoviePlay(movie, 3, 0), 0);
    MovieUpdate(movie, 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"run", "seek 0", "run"}));
    EXPECT_EQ(MoviePlayStateGet(movie), 1);

    // A pause the graph refuses changes nothing.
    graph_.pauseFails = true;
    EXPECT_EQ(MoviePause(movie, 0), 0);
    EXPECT_EQ(m->stopped, 0);
    graph_.pauseFails = false;
    EXPECT_EQ(MoviePause(movie, 0), 0);
    EXPECT_EQ(m->stopped, 1);
    EXPECT_EQ(m->playing, 0);
    HandleDelete(movie, 0, 0);
}

// Seeks go to the graph in 100-ns units (frames a little past their truncated start; a
// time before the start as it is, the graph's answer the seek's), the volume on the graph's
// decibel scale, the speed as the graph's rate.
TEST_F(PlatformMovieGraphTest, SeekTellVolumeAndSpeed) {
    const HANDLE_ID movie = OpenClip();
    ASSERT_NE(movie, -1);
    Calls();
    EXPECT_EQ(MovieSeek(movie, -250), 0);
    EXPECT_EQ(MovieTell(movie), -250);
    graph_.seekFails = true;
    EXPECT_EQ(MovieSeek(movie, -3), -1);
    EXPECT_EQ(MovieSeek(movie, 70), -1);
    graph_.seekFails = false;
    EXPECT_EQ(MovieSeek(movie, 50), 0);
    EXPECT_EQ(MovieTell(movie), 50);
    // Frames go to the graph's clock without the count: one past the last is the end.
    EXPECT_EQ(PlatformMovieFrameSeek(MovieDataGet(movie), 2), 0);
    EXPECT_EQ(PlatformMovieFrameSeek(MovieDataGet(movie), 3), 0);
    EXPECT_EQ(PlatformMovieFrameSeek(MovieDataGet(movie), -1), -1);
    EXPECT_EQ(MovieVolumeSet(2500, movie), 0);
    EXPECT_EQ(MovieVolumeSet(20000, movie), 0);
    EXPECT_EQ(MovieVolumeSet(-5, movie), 0);
    EXPECT_EQ(MovieSpeedSet(movie, 2.0), 0);
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"seek -2500000", "seek -30000", "seek 700000", "seek 500000", "seek 666668",
                                        "seek 1000002", "volume -7500", "volume 0", "volume -10000", "rate 2.000000"}));
    HandleDelete(movie, 0, 0);
}

// Asking a graph movie where it is neither takes the graph's frame nor ends the movie:
// only an update (a draw) moves its pictures.
TEST_F(PlatformMovieGraphTest, TellMovesNoPictures) {
    const HANDLE_ID movie = OpenClip();
    ASSERT_NE(movie, -1);
    MOVIE_REC* m = MovieDataGet(movie);
    g_graphCallbacks = 0;
    MovieFrameCallbackSet(
        movie, [](HANDLE_ID, HANDLE_ID) { ++g_graphCallbacks; }, 7);
    ASSERT_EQ(MoviePlay(movie, 1, 0), 0);
    graph_.Hand(0x50);
    graph_.position = 1000000;
    graph_.ended = true;
    EXPECT_EQ(MovieTell(movie), 100);
    EXPECT_EQ(g_graphCallbacks, 0);
    EXPECT_EQ(m->newFrame, 0);
    EXPECT_EQ(m->stopped, 0);
    EXPECT_EQ(BaseImagePixelRgbGet(m->frameImage, 0, 0), 0u);
    MovieUpdate(movie, 0);
    EXPECT_EQ(g_graphCallbacks, 1);
    EXPECT_EQ(BaseImagePixelRgbGet(m->frameImage, 0, 0), 0x505050u);
    EXPECT_EQ(m->stopped, 1);
    HandleDelete(movie, 0, 0);
}

struct GraphTimingCase {
    int64_t endTime, frameCount, frameTime;
    int totalFrames;
    int64_t frameTimeUs;
};

// The frame time from the graph's length and frame count when it gives both, else a
// sixtieth of a second whatever the stream's format says; the total is the graph's count.
TEST_F(PlatformMovieGraphTest, FrameTimeAndCount) {
    const GraphTimingCase cases[] = {
        {1000000, 5, 400000, 5, 20000}, {1000000, 0, 400000, 0, 16666}, {2666666, 0, 333333, 0, 16666},
        {1000000, 0, 0, 0, 16666},      {0, 5, 400000, 5, 16666},
    };
    for (const GraphTimingCase& c : cases) {
        graph_.info.endTime = c.endTime;
        graph_.info.frameCount = c.frameCount;
        graph_.info.frameTime = c.frameTime;
        const HANDLE_ID movie = OpenClip();
        ASSERT_NE(movie, -1);
        EXPECT_EQ(MovieTotalFrameGet(movie), c.totalFrames) << c.frameCount << " " << c.frameTime;
        EXPECT_EQ(MovieFrameTimeGet(movie), c.frameTimeUs) << c.frameCount << " " << c.frameTime;
        HandleDelete(movie, 0, 0);
    }
}

// A graph that cannot count frames reports none, yet its movie shows its frames, plays to
// its end by the graph's clock and stops there; its frames are sought by the frame time.
TEST_F(PlatformMovieGraphTest, UncountedMoviePlaysToItsEnd) {
    graph_.info.frameCount = 0;
    const HANDLE_ID movie = OpenClip();
    ASSERT_NE(movie, -1);
    MOVIE_REC* m = MovieDataGet(movie);
    EXPECT_EQ(MovieTotalFrameGet(movie), 0);
    EXPECT_EQ(MovieFrameTimeGet(movie), 16666);
    Calls();
    EXPECT_EQ(PlatformMovieFrameSeek(m, 2), 0);
    EXPECT_EQ(Calls(), std::vector<std::string>{"seek 333334"});
    graph_.position = 0;
    ASSERT_EQ(MoviePlay(movie, 1, 0), 0);
    graph_.Hand(0x30);
    MovieUpdate(movie, 0);
    EXPECT_EQ(BaseImagePixelRgbGet(m->frameImage, 0, 0), 0x303030u);
    EXPECT_EQ(MoviePlayStateGet(movie), 1);
    graph_.position = 1000000;
    graph_.ended = true;
    MovieUpdate(movie, 0);
    EXPECT_EQ(m->stopped, 1);
    EXPECT_EQ(MoviePlayStateGet(movie), 0);
    HandleDelete(movie, 0, 0);
}

// A graph that cannot be made is logged with its reason, before the file is looked at; a
// file it cannot play is logged with the movie's path as the system is given it ("\"
// separators). Neither leaves a handle.
TEST_F(PlatformMovieGraphTest, FailuresAreLogged) {
    ASSERT_TRUE(Platform::Files().CreateDirectory(folder_.Root() + "/sub"));
    std::ofstream(folder_.Root() + "/sub/clip.avi", std::ios::binary) << "bytes";
    using Failure = Platform::MovieGraphFailure;
    struct Row {
        Failure failure;
        const char16_t* path;
        const char* line;
    };
    const Row rows[] = {
        {Failure::kGraph, u"missing.avi", "CoCreateInstance Error : CLSID_FilterGraph"},
        {Failure::kRenderer, u"clip.avi", "Could not add renderer filter to graph!"},
        {Failure::kAudio, u"missing.avi", "QueryInterface Error : IID_IBasicAudio"},
        {Failure::kControl, u"clip.avi", "QueryInterface Error : IID_IMediaControl"},
        {Failure::kSeeking, u"clip.avi", "QueryInterface Error : IID_IMediaSeeking"},
        {Failure::kFile, u"clip.avi", "Movie File Open Error : clip.avi"},
        {Failure::kFile, u"sub/clip.avi", "Movie File Open Error : sub\\clip.avi"},
        {Failure::kNone, u"missing.avi", "Movie File Open Error : missing.avi"},
        {Failure::kNone, u"sub/missing.avi", "Movie File Open Error : sub\\missing.avi"},
    };
    for (const Row& row : rows) {
        const size_t before = folder_.ReadLog().size();
        graph_.failure = row.failure;
        int w = -1, h = -1;
        EXPECT_EQ(MovieOpen(-1, nullptr, row.path, nullptr, 0, &w, &h, 0), -1) << row.line;
        const std::string log = folder_.ReadLog();
        const std::string added = log.size() > before ? log.substr(before) : std::string();
        EXPECT_NE(added.find(row.line), std::string::npos) << row.line << added;
        EXPECT_EQ(added.find("Movie File Open Error", 0) != std::string::npos,
                  std::string(row.line).rfind("Movie File Open Error", 0) == 0)
            << row.line << added;
        EXPECT_EQ(graph_.open, 0);
    }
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
// a temporary file, named with the process's number, that the close removes; this process's
// copies left behind are removed when the movie part ends and when it starts, while those of
// another process, which may still be about to read them, stay.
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
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", unsigned(Platform::SystemInfo().ProcessId()));
    const std::string own = std::string("MovieCopy_") + hex + "_";
    const std::vector<std::string> copies = FilesIn(temp);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].rfind(own, 0), 0u) << copies[0];
    HandleDelete(movie, 0, 0);
    EXPECT_TRUE(FilesIn(temp).empty());

    std::snprintf(hex, sizeof hex, "%08X", unsigned(Platform::SystemInfo().ProcessId() ^ 0x10001u));
    std::vector<std::string> others{std::string("MovieCopy_") + hex + "_0A1B.tmp", "MovieCopy_0A1B.tmp", "other.tmp"};
    std::sort(others.begin(), others.end());
    for (const std::string& name : others) std::ofstream(temp + "/" + name) << "left";
    std::ofstream(temp + "/" + own + "0A1B.tmp") << "left";
    MovieModuleTerminate();
    EXPECT_EQ(FilesIn(temp), others);
    std::ofstream(temp + "/" + own + "0A1B.tmp.avi") << "left";
    ASSERT_EQ(MovieModuleInit(), 0);
    EXPECT_EQ(FilesIn(temp), others);
}

// A file system as Windows has it: a file that is open cannot be removed.
class OpenFilesStay final : public Platform::FileSystemService {
public:
    explicit OpenFilesStay(Platform::FileSystemService& inner) : inner_(inner) {}
    std::unique_ptr<Platform::File> Open(std::string_view path, Platform::OpenMode mode) override {
        std::unique_ptr<Platform::File> file = inner_.Open(path, mode);
        if (!file) return nullptr;
        return std::make_unique<Counted>(std::move(file), open_[Key(path)]);
    }
    bool RemoveFile(std::string_view path) override {
        const auto it = open_.find(Key(path));
        if (it != open_.end() && it->second > 0) {
            ++refused;
            return false;
        }
        return inner_.RemoveFile(path);
    }
    bool Stat(std::string_view path, Platform::FileInfo& info) override { return inner_.Stat(path, info); }
    bool List(std::string_view folder, std::vector<Platform::FileInfo>& entries) override {
        return inner_.List(folder, entries);
    }
    bool CreateDirectory(std::string_view path) override { return inner_.CreateDirectory(path); }
    bool RemoveDirectory(std::string_view path) override { return inner_.RemoveDirectory(path); }
    bool Rename(std::string_view from, std::string_view to) override { return inner_.Rename(from, to); }
    bool Replace(std::string_view from, std::string_view to) override { return inner_.Replace(from, to); }
    std::string CurrentDirectory() override { return inner_.CurrentDirectory(); }
    bool SetCurrentDirectory(std::string_view path) override { return inner_.SetCurrentDirectory(path); }
    std::string ExecutableDirectory() override { return inner_.ExecutableDirectory(); }
    std::string TemporaryDirectory() override { return inner_.TemporaryDirectory(); }
    int refused = 0;

private:
    // Both separators name the same file.
    static std::string Key(std::string_view path) {
        std::string key(path);
        std::replace(key.begin(), key.end(), '\\', '/');
        return key;
    }
    class Counted final : public Platform::File {
    public:
        Counted(std::unique_ptr<Platform::File> file, int& count) : file_(std::move(file)), count_(count) { ++count_; }
        ~Counted() override { --count_; }
        int64_t Read(void* buffer, int64_t bytes) override { return file_->Read(buffer, bytes); }
        int64_t Write(const void* buffer, int64_t bytes) override { return file_->Write(buffer, bytes); }
        int64_t Seek(int64_t offset, Platform::SeekFrom from) override { return file_->Seek(offset, from); }
        int64_t Tell() override { return file_->Tell(); }
        int64_t Size() override { return file_->Size(); }
        bool Flush() override { return file_->Flush(); }

    private:
        std::unique_ptr<Platform::File> file_;
        int& count_;
    };
    Platform::FileSystemService& inner_;
    std::map<std::string, int> open_;
};

// The sound track of an archived movie streams from the temporary copy: the close lets the
// sound go before it removes the copy, which Windows refuses while the file is open.
TEST_F(PlatformMovieTest, ClosingLetsTheSoundGoBeforeTheCopy) {
    const std::string temp = folder_.Root() + "/temp";
    ASSERT_TRUE(Platform::Files().CreateDirectory(temp));
    MovieTempFolder tempFolder(temp);
    reader_.onlyUnder = temp;
    // The movie's bytes are a WAVE file, so the copy can be streamed as the sound track.
    const std::vector<uint8_t> wave = SoundTest::Wave16(2, 22050, SoundTest::Ramp(20000));
    std::ofstream(folder_.Root() + "/clip.avi", std::ios::binary)
        .write(reinterpret_cast<const char*>(wave.data()), std::streamsize(wave.size()));
    const Platform::Services previous = Platform::Installed();
    OpenFilesStay files(*previous.files);
    Platform::Services services = previous;
    services.files = &files;
    Platform::Install(services);

    int w = 0, h = 0;
    const HANDLE_ID movie = MovieOpen(-1, nullptr, u"clip.avi", nullptr, 0, &w, &h, 0);
    ASSERT_NE(movie, -1);
    MOVIE_REC* m = MovieDataGet(movie);
    ASSERT_EQ(Rec(movie)->tempFile, 1);
    if (m->sound == -1) {
        // Where the system has no decoder for the track, the copy is streamed as the track is.
        SOUND_LOAD_PARAMS params;
        SoundLoadParamsInit(&params);
        params.keep = 1;
        params.createKind = 3;
        m->sound = SoundFileLoad(&params, Rec(movie)->path, 1, -1, 0, nullptr);
    }
    ASSERT_NE(m->sound, -1);
    ASSERT_EQ(FilesIn(temp).size(), 1u);
    HandleDelete(movie, 0, 0);
    EXPECT_EQ(files.refused, 0);
    EXPECT_TRUE(FilesIn(temp).empty());
    Platform::Install(previous);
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

// A movie the reader opens but cannot decode as asked goes to the graph as it lies: it is
// copied only when the reader cannot open it where it lies, and such a copy goes before the
// graph is made.
TEST_F(PlatformMovieGraphTest, MovieTheReaderCannotDecodeGoesToTheGraph) {
    const std::string temp = folder_.Root() + "/temp";
    ASSERT_TRUE(Platform::Files().CreateDirectory(temp));
    MovieTempFolder tempFolder(temp);
    graph_.tempAtCreate = temp;
    reader_.available = true;
    reader_.undecodable = true;
    struct Row {
        bool onlyCopies;  // the reader opens copies only
        int tries;
    };
    for (const Row row : {Row{false, 1}, Row{true, 2}}) {
        reader_.onlyUnder = row.onlyCopies ? temp : std::string();
        reader_.tries = 0;
        graph_.calls.clear();
        const HANDLE_ID movie = OpenClip();
        ASSERT_NE(movie, -1) << row.onlyCopies;
        EXPECT_EQ(reader_.tries, row.tries) << row.onlyCopies;
        EXPECT_EQ(reader_.open, 0) << row.onlyCopies;
        EXPECT_EQ(Calls(), std::vector<std::string>{"create"}) << row.onlyCopies;
        EXPECT_TRUE(graph_.tempFiles.empty()) << row.onlyCopies;
        EXPECT_EQ(graph_.rendered, "clip.avi") << row.onlyCopies;
        EXPECT_EQ(Rec(movie)->reader, nullptr) << row.onlyCopies;
        EXPECT_NE(Rec(movie)->graph, nullptr) << row.onlyCopies;
        EXPECT_EQ(Rec(movie)->tempFile, 0) << row.onlyCopies;
        HandleDelete(movie, 0, 0);
        EXPECT_TRUE(FilesIn(temp).empty()) << row.onlyCopies;
    }
}

// The graph is made before an archived movie is copied out for it; the graph plays the copy,
// which keeps the movie's extension and goes at the close, or at once when the graph cannot
// play it (the log names the movie, not the copy).
TEST_F(PlatformMovieGraphTest, ArchivedMovieIsCopiedOnceTheGraphIsMade) {
    const std::string temp = folder_.Root() + "/temp";
    ASSERT_TRUE(Platform::Files().CreateDirectory(temp));
    MovieTempFolder tempFolder(temp);
    TestSupport::ArchiveRecipe recipe;
    recipe.keyMode = TestSupport::ArchiveKeyMode::NoKey;
    recipe.files = {{"Movie/clip.avi", TestSupport::Bytes(5000, 7)}};
    const TestSupport::Bytes archive = TestSupport::BuildArchive(recipe);
    std::ofstream(folder_.Root() + "/Data.tarq", std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()), std::streamsize(archive.size()));
    const int archiveUse = ArchiveUseGet();
    ArchiveUseSet(1);
    ArchiveExtensionSet("tarq");
    graph_.tempAtCreate = temp;

    int w = 0, h = 0;
    const HANDLE_ID movie = MovieOpen(-1, nullptr, u"Data/Movie/clip.avi", nullptr, 0, &w, &h, 0);
    EXPECT_NE(movie, -1);
    EXPECT_TRUE(graph_.tempFiles.empty());
    const std::string copy = graph_.rendered;
    EXPECT_EQ(copy.rfind(temp + "/MovieCopy_", 0), 0u) << copy;
    EXPECT_EQ(copy.substr(copy.size() - 4), ".avi") << copy;
    EXPECT_FALSE(FilesIn(temp).empty());
    if (movie != -1) HandleDelete(movie, 0, 0);
    EXPECT_TRUE(FilesIn(temp).empty());

    graph_.failure = Platform::MovieGraphFailure::kFile;
    EXPECT_EQ(MovieOpen(-1, nullptr, u"Data/Movie/clip.avi", nullptr, 0, &w, &h, 0), -1);
    EXPECT_TRUE(graph_.tempFiles.empty());
    EXPECT_EQ(graph_.rendered.rfind(temp + "/MovieCopy_", 0), 0u) << graph_.rendered;
    EXPECT_TRUE(FilesIn(temp).empty());
    const std::string log = folder_.ReadLog();
    EXPECT_NE(log.find("Movie File Open Error : Data\\Movie\\clip.avi"), std::string::npos) << log;
    EXPECT_EQ(log.find("Movie File Open Error : " + temp), std::string::npos) << log;

    ArchiveDirTerm();
    ArchiveExtensionSet("");
    ArchiveUseSet(archiveUse);
}
#endif

}  // namespace
