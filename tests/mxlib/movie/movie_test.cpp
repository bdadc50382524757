#include "mxlib/movie/movie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "movie_fixture.h"
#include "movie_planes_fixture.h"
#include "mxlib/core/clock.h"
#include "mxlib/file/data_stream.h"
#include "mxlib/graphics/graph_filter.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/sound/sound.h"
#include "mxlib/sound/sound_convert.h"
#include "platform/headless.h"
#include "support/layer_folder.h"

namespace {

using namespace MxLib;
using namespace MovieTest;

// Movie handles over the headless platform: its clock moves only when the test moves it, its
// sound sink plays only what the test renders.
class MovieHandleTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform_.audio.SetFormat(Platform::AudioFormat{2, 44100, 16, 16, false, 4});
        platform_.audio.SetMaxFrames(256);
        PerfCounterSetup();
        ASSERT_EQ(SoundConvertModuleInit(), 0);
        ASSERT_EQ(SoundModuleInit(), 0);
        ASSERT_EQ(MovieModuleInit(), 0);
    }
    void TearDown() override {
        MovieModuleTerminate();
        SoundModuleTerminate();
        SoundConvertModuleTerminate();
        scope_.reset();
        PerfCounterSetup();
    }
    HANDLE_ID Open(const OracleMovie& m) {
        int w = 0, h = 0;
        const HANDLE_ID movie = MovieOpen(-1, nullptr, nullptr, m.file, int(m.fileSize), &w, &h, 0);
        EXPECT_EQ(w, m.width);
        EXPECT_EQ(h, m.height);
        return movie;
    }
    void AdvanceMs(int ms) { platform_.clock.AdvanceUs(uint64_t(ms) * 1000); }
    int Frame(HANDLE_ID movie) { return TheoraCurrentFrameGet(MovieDataGet(movie)->theora); }
    // Plays `ms` of sound through the sink, with the periodic sound work between blocks.
    void PlaySoundMs(int ms) {
        for (int left = ms * 441 / 10; left > 0; left -= 441) {
            SoundPeriodicProcess();
            platform_.audio.Render(441);
        }
    }

    Platform::HeadlessPlatform platform_;
    std::unique_ptr<Platform::HeadlessPlatform::Scope> scope_ =
        std::make_unique<Platform::HeadlessPlatform::Scope>(platform_);
};

struct DueCase {
    double rate;
    int advanceUs;
    int frame;
};

// Movie B runs at 25 frames a second.
TEST_F(MovieHandleTest, FrameDueFollowsTheClockAndTheRate) {
    const DueCase cases[] = {
        {1.0, 1000000, 25},         {1.0, 39999, 0},    {1.0, 40000, 1}, {2.0, 250000, 12}, {1.0000000001, 1000000, 25},
        {0.999999999, 1000000, 25}, {0.5, 1000000, 12},
    };
    for (const DueCase& c : cases) {
        const HANDLE_ID movie = Open(kMovieB);
        ASSERT_NE(movie, -1);
        MovieSpeedSet(movie, c.rate);
        ASSERT_EQ(MoviePlay(movie, 1, 0), 0);
        platform_.clock.AdvanceUs(uint64_t(c.advanceUs));
        MovieUpdate(movie, 0);
        EXPECT_EQ(Frame(movie), c.frame) << c.rate << " " << c.advanceUs;
        EXPECT_TRUE(PictureMatches(MovieDataGet(movie)->theora, kMovieB));
        HandleDelete(movie, 0, 0);
    }
}

// Without a loop the last picture stays while the sound track plays on; the movie stops once
// the sound has ended, or at once without a sound track.
TEST_F(MovieHandleTest, EndWaitsForALongerSoundTrack) {
    const HANDLE_ID movie = Open(kMovieA);
    ASSERT_NE(movie, -1);
    MOVIE_REC* m = MovieDataGet(movie);
    ASSERT_NE(m->sound, -1);
    EXPECT_EQ(m->soundLonger, 1);
    MoviePlay(movie, 1, 0);
    AdvanceMs(1000);
    MovieUpdate(movie, 0);
    EXPECT_EQ(Frame(movie), m->totalFrames - 1);
    EXPECT_EQ(MoviePlayStateGet(movie), 1);
    PlaySoundMs(1700);
    ASSERT_NE(SoundIsPlaying(m->sound), 1);
    MovieUpdate(movie, 0);
    EXPECT_EQ(MoviePlayStateGet(movie), 0);
    EXPECT_EQ(m->stopped, 1);

    const HANDLE_ID silent = Open(kMovieC);
    ASSERT_NE(silent, -1);
    EXPECT_EQ(MovieDataGet(silent)->sound, -1);
    MoviePlay(silent, 1, 0);
    AdvanceMs(2000);
    MovieUpdate(silent, 0);
    EXPECT_EQ(Frame(silent), MovieDataGet(silent)->totalFrames - 1);
    EXPECT_EQ(MoviePlayStateGet(silent), 1);  // the update that reaches the last frame shows it
    MovieUpdate(silent, 0);
    EXPECT_EQ(MoviePlayStateGet(silent), 0);
}

// A looping movie wraps; a sound track shorter than the pictures starts over at each wrap,
// a longer one plays on with the loop type and is never restarted. A wrap is seen when the
// frame due lies before the one shown, so the movie is drawn at its last frame first.
TEST_F(MovieHandleTest, LoopsWrapAndRestartAShorterSound) {
    for (const OracleMovie* o : {&kMovieB, &kMovieA}) {
        const HANDLE_ID movie = Open(*o);
        ASSERT_NE(movie, -1);
        MOVIE_REC* m = MovieDataGet(movie);
        ASSERT_NE(m->sound, -1);
        MoviePlay(movie, kSoundPlayLoop, 0);
        const int total = m->totalFrames;
        const int lastMs = ((total - 1) * 1000 * o->rateDenominator + o->rateNumerator - 1) / o->rateNumerator;
        const int ms = total * 1000 * o->rateDenominator / o->rateNumerator + 300;  // past the end by 0.3 s
        PlaySoundMs(200);
        EXPECT_GE(SoundCurrentTimeGet(m->sound), 150) << o->name;  // the track really plays
        AdvanceMs(lastMs);
        MovieUpdate(movie, 0);
        ASSERT_EQ(Frame(movie), total - 1) << o->name;
        AdvanceMs(ms - lastMs);
        MovieUpdate(movie, 0);
        const int64_t due = int64_t(ms) * o->rateNumerator / (1000 * o->rateDenominator);
        EXPECT_EQ(Frame(movie), due % total) << o->name;
        EXPECT_TRUE(PictureMatches(m->theora, *o)) << o->name;
        const int64_t soundMs = SoundCurrentTimeGet(m->sound);
        if (m->soundLonger)
            EXPECT_GE(soundMs, 150) << o->name;
        else
            EXPECT_LT(soundMs, 50) << o->name;
        EXPECT_EQ(MoviePlayStateGet(movie), 1) << o->name;
    }
}

struct SoundTrackCase {
    const char* name;
    const unsigned char* file;
    size_t fileSize;
    const unsigned char* ffmpeg;  // ffmpeg's decode, 16-bit little-endian
    size_t ffmpegSize;
    int skipMask, movieSound;
};

// A movie's sound track decodes from its start to what ffmpeg decodes (within one step of
// rounding), ends at the size the decoder reports, and decodes the same again after a seek
// back to the start, as a loop does. The Vorbis-only file, loaded as a plain sound, likewise.
TEST(MovieSoundTrack, DecodesFromItsStartAsFfmpegDoes) {
    const SoundTrackCase cases[] = {
        {"A", kMovieOracleAFile, sizeof(kMovieOracleAFile), kMovieOracleASound, sizeof(kMovieOracleASound), -3, 1},
        {"B", kMovieOracleBFile, sizeof(kMovieOracleBFile), kMovieOracleBSound, sizeof(kMovieOracleBSound), -3, 1},
        {"ogg", kMovieOracleVorbisOnlyFile, sizeof(kMovieOracleVorbisOnlyFile), kMovieOracleVorbisOnlySound,
         sizeof(kMovieOracleVorbisOnlySound), 0, 0},
    };
    for (const SoundTrackCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes(c.file, c.file + c.fileSize);
        MEM_STREAM* mem = MemStreamOpen(bytes.data(), uint32_t(bytes.size()));
        const DATA_STREAM stream = MemDataStream(mem);
        SOUND_CONVERT_REC record{};
        ASSERT_EQ(SoundConvertSetup(&record, &stream, c.skipMask, 2, c.movieSound), 0);
        EXPECT_EQ(record.method, kSoundConvertOgg);
        const int64_t size = SoundConvertPcmSizeGet(&record);
        ASSERT_GT(size, 0);
        std::vector<std::vector<uint8_t>> passes;
        for (int pass = 0; pass < 2; ++pass) {
            ASSERT_EQ(SoundConvertSeek(&record, 0), 0);
            std::vector<uint8_t> pcm(size_t(size) + 4096);
            pcm.resize(size_t(SoundConvertRun(&record, pcm.data(), int64_t(pcm.size()))));
            EXPECT_EQ(int64_t(pcm.size()), size);
            EXPECT_EQ(SoundConvertIsEnd(&record), 1);
            passes.push_back(pcm);
        }
        SoundConvertTerminate(&record);
        MemStreamClose(DATA_STREAM_HANDLE(mem));
        EXPECT_EQ(passes[0], passes[1]);
        const std::vector<uint8_t>& pcm = passes[0];
        ASSERT_LE(pcm.size(), c.ffmpegSize);
        int peak = 0, worst = 0;
        for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
            const int ours = int16_t(uint16_t(pcm[i] | pcm[i + 1] << 8));
            const int theirs = int16_t(uint16_t(c.ffmpeg[i] | c.ffmpeg[i + 1] << 8));
            peak = std::max(peak, std::abs(ours));
            worst = std::max(worst, std::abs(ours - theirs));
        }
        EXPECT_GE(peak, 1000);
        EXPECT_LE(worst, 1);
    }
}

TEST_F(MovieHandleTest, PauseResumeAndPlayStates) {
    const HANDLE_ID movie = Open(kMovieB);
    ASSERT_NE(movie, -1);
    MOVIE_REC* m = MovieDataGet(movie);
    EXPECT_EQ(m->stopped, 1);
    EXPECT_EQ(m->playing, 0);
    EXPECT_EQ(MoviePause(movie, 0), 0);  // already stopped
    MoviePlay(movie, 0, 0);
    EXPECT_EQ(m->playType, 1);
    EXPECT_EQ(m->stopped, 0);
    AdvanceMs(200);
    MoviePause(movie, 0);  // the frame reached is current
    EXPECT_EQ(Frame(movie), 5);
    EXPECT_EQ(m->playing, 0);
    MoviePlay(movie, -1, 1);  // resume-only after a plain pause: nothing
    EXPECT_EQ(m->stopped, 1);
    AdvanceMs(400);
    MovieUpdate(movie, 0);
    EXPECT_EQ(Frame(movie), 5);  // a paused movie's time stands still
    MoviePlay(movie, -1, 0);
    EXPECT_EQ(MoviePauseAll(), 0);  // window deactivated: the playing flag stays
    EXPECT_EQ(m->stopped, 1);
    EXPECT_EQ(m->playing, 1);
    EXPECT_EQ(MovieResumeAll(), 0);
    EXPECT_EQ(m->stopped, 0);
    AdvanceMs(80);
    MovieUpdate(movie, 0);
    EXPECT_EQ(Frame(movie), 7);
}

// A seek lands on the frame of the time; the next update keeps it there. Seeking to the
// total time or beyond fails.
TEST_F(MovieHandleTest, SeekAndTell) {
    const HANDLE_ID movie = Open(kMovieB);
    ASSERT_NE(movie, -1);
    MOVIE_REC* m = MovieDataGet(movie);
    EXPECT_EQ(MovieSeek(movie, m->totalTime), -1);
    EXPECT_EQ(MovieSeek(movie, m->totalTime + 5), -1);
    for (const int frame : {12, 29, 3, 0, 17}) {
        ASSERT_EQ(MovieSeek(movie, frame * 40), 0);
        EXPECT_EQ(Frame(movie), frame);
        MovieUpdate(movie, 0);
        EXPECT_EQ(Frame(movie), frame);
        EXPECT_EQ(MovieTell(movie), frame * 40);
        EXPECT_TRUE(PictureMatches(m->theora, kMovieB)) << frame;
    }
    MoviePlay(movie, 1, 0);
    AdvanceMs(40);
    MovieUpdate(movie, 0);
    EXPECT_EQ(Frame(movie), 18);
    EXPECT_EQ(MovieFrameTimeGet(movie), 40000);
    EXPECT_EQ(MovieTotalFrameGet(movie), m->totalFrames);
}

// The frame callback runs on every update, moving or not, paused or not; the frame it reads
// is new only when the picture changed.
TEST_F(MovieHandleTest, FrameCallbackAndFrames) {
    const HANDLE_ID movie = Open(kMovieC);
    ASSERT_NE(movie, -1);
    static std::vector<int> newFrames;
    newFrames.clear();
    MovieFrameCallbackSet(
        movie,
        [](HANDLE_ID h, HANDLE_ID user) {
            EXPECT_EQ(user, 77);
            MOVIE_FRAME frame{};
            ASSERT_EQ(MoviePartGet()->FrameGet(h, 0, &frame), 0);
            ASSERT_NE(frame.image, nullptr);
            EXPECT_GE(frame.image->width, kMovieC.width);
            newFrames.push_back(frame.newFrame);
        },
        77);
    MovieUpdate(movie, 0);  // stopped: still called
    MoviePlay(movie, 1, 0);
    MovieUpdate(movie, 0);
    AdvanceMs(100);
    MovieUpdate(movie, 0);
    MoviePause(movie, 0);  // runs an update itself
    EXPECT_EQ(newFrames, (std::vector<int>{0, 0, 1, 0}));
    EXPECT_EQ(MovieDataGet(movie)->callbackCalled, 1);
}

// A hardware graph takes the frame as plane graphs when shaders draw and planes can be made;
// they are new only when the picture changed. Otherwise, or for a software graph, the image.
TEST_F(MovieHandleTest, HardwareFramesArePlanesForShaders) {
    struct Case {
        int model, shaders, hardware;
        bool planes;
    };
    const Case cases[] = {{200, 1, 1, true}, {200, 0, 1, false}, {100, 1, 1, false}, {200, 1, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + " " + std::to_string(c.shaders) + " " + std::to_string(c.hardware));
        PlaneGraphics graphics(c.model);
        GraphicsStateGet().shadersUsable = c.shaders;  // cleared again when the graphics end
        const HANDLE_ID movie = Open(kMovieC);
        ASSERT_NE(movie, -1);
        THEORA_DECODE_REC* d = MovieDataGet(movie)->theora;
        MOVIE_FRAME frame{};
        ASSERT_EQ(MoviePartGet()->FrameGet(movie, c.hardware, &frame), 0);
        EXPECT_EQ(frame.surfaceMovie, nullptr);
        if (c.planes) {
            EXPECT_EQ(frame.image, nullptr);
            EXPECT_EQ(frame.yGraph, TheoraYGraphGet(d));
            EXPECT_EQ(frame.uvGraph, TheoraUvGraphGet(d));
            EXPECT_NE(frame.uvGraph, -1);
            // The open made them for the first frame already.
            EXPECT_EQ(frame.newFrame, 0);
            MoviePlay(movie, 1, 0);
            AdvanceMs(100);
            MovieUpdate(movie, 0);
            ASSERT_EQ(MoviePartGet()->FrameGet(movie, 1, &frame), 0);
            EXPECT_EQ(frame.newFrame, 1);
            EXPECT_EQ(d->imageHolds, 0);
            ASSERT_EQ(MoviePartGet()->FrameGet(movie, 1, &frame), 0);
            EXPECT_EQ(frame.newFrame, 0);
        } else {
            EXPECT_EQ(frame.yGraph, -1);
            ASSERT_NE(frame.image, nullptr);
            EXPECT_GE(frame.image->width, kMovieC.width);
        }
        HandleDelete(movie, 0, 0);
    }
}

// The plane graphs through the software YUV filter with a chroma graph give NumPy's full-range
// conversion of ffmpeg's planes: the layout the shader back ends read, and the colours they show.
TEST_F(MovieHandleTest, PlaneGraphsConvertToTheFullRangePicture) {
    PlaneGraphics graphics;
    const HANDLE_ID movie = Open(kMovieC);
    ASSERT_NE(movie, -1);
    THEORA_DECODE_REC* d = MovieDataGet(movie)->theora;
    const HANDLE_ID out = GraphCreateBlank(kMovieC.width, kMovieC.height, 0);
    ASSERT_GE(out, 0);
    for (const int frame : {0, 4}) {
        TheoraFrameSeek(d, frame);
        ASSERT_EQ(TheoraFrameToImage(d, 0, 1, 0, 0), frame == 0 ? 0 : 1);
        ASSERT_EQ(GraphFilterToGraph(TheoraYGraphGet(d), out, kFilterYuvToRgbYuv, TheoraUvGraphGet(d)), 0);
        const unsigned int* picture =
            kMovieOracleCFullRange + kMovieC.width * kMovieC.height * kMovieC.pictureOf[d->currentDataFrame];
        for (int y = 0; y < kMovieC.height; ++y)
            for (int x = 0; x < kMovieC.width; ++x)
                ASSERT_EQ(PlanePixel(out, x, y) & 0xFFFFFF, picture[y * kMovieC.width + x] & 0xFFFFFF)
                    << frame << ": " << x << "," << y;
    }
    HandleDelete(movie, 0, 0);
}

// Without a platform movie service a movie that is not Theora fails, with the log line of a
// file or of an image.
TEST_F(MovieHandleTest, NotTheoraFailsAndLeavesNoHandle) {
    TestSupport::LayerFolder folder;
    ASSERT_TRUE(folder.Enter("movie_test_"));
    const int before = g_HandleManageArray[kHandleTypeMovie].count;
    int w = -1, h = -1;
    EXPECT_EQ(
        MovieOpen(-1, nullptr, nullptr, kMovieOracleVorbisOnlyFile, int(sizeof(kMovieOracleVorbisOnlyFile)), &w, &h, 0),
        -1);
    EXPECT_EQ(MovieOpen(-1, nullptr, u"no such movie.ogv", nullptr, 0, &w, &h, 0), -1);
    EXPECT_EQ(g_HandleManageArray[kHandleTypeMovie].count, before);
    EXPECT_EQ(w, -1);
    const std::string log = folder.ReadLog();
    EXPECT_NE(log.find("ムービーファイルオープン処理時に失敗しました"), std::string::npos) << log;
    EXPECT_NE(log.find("ムービーファイルオープン処理時にエラーが発生しました"), std::string::npos) << log;
    folder.Leave();
}

}  // namespace
