// A picture that shows a Theora movie: shown from the data folder, drawn as the headless
// clock moves, its frames reaching the screen.
#include <gtest/gtest.h>

#include <cstring>

#include "../../mxlib/movie/movie_fixture.h"
#include "mxlib/core/clock.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/movie/movie.h"
#include "mxlib/sound/sound.h"
#include "picture_test_support.h"
#include "runtime/presentation/picture.h"
#include "runtime/presentation/picture_table.h"

namespace {

using PictureTestSupport::PictureTest;

class PictureMovieTest : public PictureTest {
protected:
    void SetUp() override {
        PictureTest::SetUp();
        Headless().audio.SetFormat(Platform::AudioFormat{2, 44100, 16, 16, false, 4});
        Headless().audio.SetMaxFrames(256);
        MxLib::PerfCounterSetup();
        ASSERT_EQ(MxLib::SoundConvertModuleInit(), 0);
        ASSERT_EQ(MxLib::SoundModuleInit(), 0);
        ASSERT_EQ(MxLib::MovieModuleInit(), 0);
        PictureMovieHooksInstall();
        Put("Data/clip.ogv",
            TestSupport::DataBytes(MovieTest::kMovieB.file, MovieTest::kMovieB.file + MovieTest::kMovieB.fileSize));
    }
    void TearDown() override {
        PictureTable.Clear(true);
        MxLib::MovieModuleTerminate();
        MxLib::SoundModuleTerminate();
        MxLib::SoundConvertModuleTerminate();
        PictureTest::TearDown();
        MxLib::PerfCounterSetup();
    }
    // The movie the picture's graph shows.
    static MxLib::MOVIE_REC* MovieOf(const Game_Picture& p) {
        const MxLib::GRAPH_RECORD* r = MxLib::GraphRecordGet(p.handle, 0);
        return r && r->orig ? MxLib::MovieDataGet(r->orig->movie) : nullptr;
    }
    // The picture's area of the screen is the movie's current frame.
    static ::testing::AssertionResult ScreenShowsFrame(const MxLib::MOVIE_REC* m) {
        const MxLib::BASEIMAGE* frame = MxLib::TheoraFrameImageGet(m->theora);
        for (int y = 0; y < m->height; ++y)
            for (int x = 0; x < m->width; ++x) {
                uint32_t want;
                std::memcpy(&want, static_cast<const uint8_t*>(frame->pixels) + y * frame->pitch + x * 4, 4);
                const uint32_t got = GraphicTestSupport::ImagePixel(GraphicTestSupport::SoftScreen(), x, y);
                if (got != (want & 0xFFFFFF))
                    return ::testing::AssertionFailure()
                           << std::hex << got << " for " << want << " at " << std::dec << x << "," << y;
            }
        return ::testing::AssertionSuccess();
    }
};

TEST_F(PictureMovieTest, AShownMoviePlaysAsTheClockMoves) {
    Game_Picture p;
    p.number = 1;
    ShowImage(p, "clip.ogv");
    ASSERT_GT(p.handle, 0);
    EXPECT_EQ(p.isMovie, 1);
    EXPECT_EQ(p.moviePlaying, 1);
    EXPECT_EQ(p.cellWidthTarget, MovieTest::kMovieB.width);
    EXPECT_EQ(p.cellHeightTarget, MovieTest::kMovieB.height);
    MxLib::MOVIE_REC* m = MovieOf(p);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->theoraFlag, 1);
    EXPECT_EQ(m->playing, 1);

    // 25 frames a second: each draw shows the frame due when it is drawn.
    int shown = 0;
    for (const int frame : {0, 1, 7, 20, 23}) {
        Headless().clock.AdvanceUs(uint64_t(frame - shown) * 40000);
        shown = frame;
        MxLib::MemImgClear(&GraphicTestSupport::SoftScreen(), nullptr, 0);
        p.Draw(true);
        EXPECT_EQ(MxLib::TheoraCurrentFrameGet(m->theora), frame);
        EXPECT_TRUE(ScreenShowsFrame(m)) << frame;
        EXPECT_TRUE(MovieTest::PictureMatches(m->theora, MovieTest::kMovieB)) << frame;
    }
    EXPECT_EQ(PictureLayer.movieTell(p.handle), 23 * 40);
    EXPECT_EQ(PictureLayer.movieState(p.handle), 1);
}

// An image is never taken for a movie to play; its movie position and length read 0.
TEST_F(PictureMovieTest, AnImageIsNoMovieAndItsPositionReadsZero) {
    WriteImage("still.png", 8, 8);
    Game_Picture p;
    p.number = 1;
    ShowImage(p, "still.png");
    ASSERT_GT(p.handle, 0);
    EXPECT_EQ(p.isMovie, 0);
    EXPECT_EQ(PictureLayer.moviePlay(p.handle, 1), -1);
    EXPECT_EQ(PictureLayer.movieState(p.handle), 0);
    EXPECT_EQ(p.GetProperty(21), 0);
    EXPECT_EQ(p.GetProperty(22), 0);
}

}  // namespace
