#pragma once
// A Theora movie played onto a graph of the running hardware back end: the graph shows the
// full-range conversion of each picture's planes (NumPy's, from ffmpeg's decode), and a filter
// reading the graph sees the frame due at the moment it runs. The movie clock is a clock of the
// test's, so the frame due never depends on how fast the test runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "mxlib/core/clock.h"
#include "mxlib/graphics/device_filter_pictures.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_filter.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_movie.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graph_transfer.h"
#include "mxlib/movie/movie.h"
#include "mxlib/movie/movie_fixture.h"
#include "platform/headless.h"
#include "platform/services.h"

namespace DeviceMovieTest {

using namespace MxLib;

// The installed services with the clock replaced by one that moves only when told.
class TestClock {
public:
    TestClock() {
        previous_ = Platform::Installed();
        Platform::Services mixed = previous_;
        mixed.clock = &clock_;
        Platform::Install(mixed);
        PerfCounterSetup();
    }
    ~TestClock() {
        Platform::Install(previous_);
        PerfCounterSetup();
    }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;
    void AdvanceMs(int ms) { clock_.AdvanceUs(uint64_t(ms) * 1000); }

private:
    Platform::HeadlessClock clock_;
    Platform::Services previous_;
};

// The RGB of a graph's pixels (alpha left out), `invert` of them for the inverted picture.
inline std::vector<uint32_t> Rgb(const std::vector<uint32_t>& pixels, bool invert = false) {
    std::vector<uint32_t> out;
    for (const uint32_t p : pixels) out.push_back((invert ? ~p : p) & 0xFFFFFFu);
    return out;
}

// The full-range picture of a data frame of movie C.
inline std::vector<uint32_t> PictureOf(int dataFrame) {
    const MovieTest::OracleMovie& m = MovieTest::kMovieC;
    const size_t size = size_t(m.width * m.height);
    const unsigned int* first = kMovieOracleCFullRange + size * size_t(m.pictureOf[dataFrame]);
    return Rgb(std::vector<uint32_t>(first, first + size));
}

inline void MovieShowsTheFullRangeConversion() {
    const MovieTest::OracleMovie& c = MovieTest::kMovieC;
    TestClock clock;
    ASSERT_EQ(MovieModuleInit(), 0);
    struct ModuleEnd {
        ~ModuleEnd() { MovieModuleTerminate(); }
    } moduleEnd;
    const HANDLE_ID graph = GraphCreateFromFileImage(c.file, int(c.fileSize), nullptr, 0, 1, 0);
    ASSERT_GT(graph, 0);
    const HANDLE_ID handle = GraphRecordGet(graph, 0)->orig->movie;
    MOVIE_REC* movie = MovieDataGet(handle);
    ASSERT_NE(movie, nullptr);
    ASSERT_EQ(movie->theoraFlag, 1);
    // The shaders combine the planes: the decoder made them instead of converting colours.
    ASSERT_NE(TheoraYGraphGet(movie->theora), -1);
    ASSERT_EQ(MovieUpdate(handle, 0), 0);
    EXPECT_EQ(movie->frameCopied, 1);
    EXPECT_EQ(Rgb(DeviceFilterTest::Pixels(graph, c.width, c.height)), PictureOf(0));

    const HANDLE_ID out = ScreenGraphCreate(c.width, c.height, 0);
    ASSERT_GT(out, 0);
    ASSERT_EQ(GraphFilterToGraph(graph, out, kFilterInvert), 0);
    EXPECT_EQ(Rgb(DeviceFilterTest::Pixels(out, c.width, c.height), true), PictureOf(0));
    // The clock moves on two frames and a half: the next filter reads frame 2.
    ASSERT_EQ(GraphMoviePlay(graph, 1, 0), 0);
    clock.AdvanceMs(250);
    ASSERT_EQ(GraphFilterToGraph(graph, out, kFilterInvert), 0);
    EXPECT_EQ(TheoraCurrentFrameGet(movie->theora), 2);
    EXPECT_EQ(Rgb(DeviceFilterTest::Pixels(out, c.width, c.height), true), PictureOf(movie->theora->currentDataFrame));
    EXPECT_EQ(Rgb(DeviceFilterTest::Pixels(graph, c.width, c.height)), PictureOf(movie->theora->currentDataFrame));
    EXPECT_NE(PictureOf(movie->theora->currentDataFrame), PictureOf(0));
    // Only the planes were made for the new frame, not the decoder's own RGB image.
    EXPECT_EQ(movie->theora->imageHolds, 0);
    EXPECT_EQ(GraphDelete(out), 0);
    EXPECT_EQ(GraphDelete(graph), 0);
}

// A chroma plane the device cannot read fails the conversion, and the graph takes the decoder's
// own RGB image of the frame instead of keeping what it showed (as the RGB image goes in at
// every update, the frame-copied flag stays down).
inline void MovieFallsBackToItsRgbImageWithoutAPlane() {
    const MovieTest::OracleMovie& c = MovieTest::kMovieC;
    TestClock clock;
    ASSERT_EQ(MovieModuleInit(), 0);
    struct ModuleEnd {
        ~ModuleEnd() { MovieModuleTerminate(); }
    } moduleEnd;
    const HANDLE_ID graph = GraphCreateFromFileImage(c.file, int(c.fileSize), nullptr, 0, 1, 0);
    ASSERT_GT(graph, 0);
    const HANDLE_ID handle = GraphRecordGet(graph, 0)->orig->movie;
    MOVIE_REC* movie = MovieDataGet(handle);
    ASSERT_NE(movie, nullptr);
    GRAPH_RECORD* uv = GraphRecordGet(TheoraUvGraphGet(movie->theora), 0);
    ASSERT_NE(uv, nullptr);
    ASSERT_EQ(GraphFill(graph, 255, 0, 255, 255, nullptr), 0);
    // Without its texture pieces the plane has nothing to bind.
    const int pieces = uv->drawPieceCount;
    uv->drawPieceCount = 0;
    movie->frameCopied = 0;
    const int updated = MovieUpdate(handle, 0);
    uv->drawPieceCount = pieces;
    ASSERT_EQ(updated, 0);
    EXPECT_EQ(movie->frameCopied, 0);
    // The studio-range image stays near the full-range conversion of the same frame.
    const std::vector<uint32_t> shown = Rgb(DeviceFilterTest::Pixels(graph, c.width, c.height));
    const std::vector<uint32_t> planes = PictureOf(0);
    ASSERT_EQ(shown.size(), planes.size());
    int worst = 0;
    int64_t total = 0;
    for (size_t i = 0; i < shown.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = std::abs(int(shown[i] >> shift & 0xFF) - int(planes[i] >> shift & 0xFF));
            worst = std::max(worst, d);
            total += d;
        }
    EXPECT_LE(worst, 48);
    EXPECT_LE(total / int64_t(shown.size() * 3), 12);
    EXPECT_EQ(GraphDelete(graph), 0);
}

}  // namespace DeviceMovieTest
