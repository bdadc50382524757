#pragma once
// The oracle movies (ffmpeg's files and its raw 4:2:0 decode of each) and a check of a
// decoder's current picture against ffmpeg's.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "movie_oracle.inc"
#include "mxlib/movie/theora_decode.h"

namespace MovieTest {

struct OracleMovie {
    const char* name;
    const unsigned char* file;
    size_t fileSize;
    const unsigned char* planes;  // one picture per coded packet
    const int* pictureOf;         // the picture each video packet (data frame) shows
    const int* timeFrames;        // the data frame each time frame shows
    int width, height, rateNumerator, rateDenominator, packets, totalFrames, soundMs;

    int ChromaWidth() const { return (width + 1) / 2; }
    int ChromaHeight() const { return (height + 1) / 2; }
    size_t PictureBytes() const { return size_t(width * height + 2 * ChromaWidth() * ChromaHeight()); }
    const unsigned char* PictureOfDataFrame(int dataFrame) const {
        return planes + PictureBytes() * size_t(pictureOf[dataFrame]);
    }
};

#define MOVIE_TEST_ORACLE(n)                                                                                           \
    OracleMovie {                                                                                                      \
#n, kMovieOracle##n##File, sizeof(kMovieOracle##n##File), kMovieOracle##n##Planes, kMovieOracle##n##PictureOf, \
            kMovieOracle##n##TimeFrames, kMovieOracle##n##Width, kMovieOracle##n##Height,                              \
            kMovieOracle##n##RateNumerator, kMovieOracle##n##RateDenominator, kMovieOracle##n##Packets,                \
            kMovieOracle##n##TotalFrames, kMovieOracle##n##SoundMs                                                     \
    }

// A: 37 x 29, 30 fps, key frame every 5, sound longer; B: 64 x 48, 25 fps, every 12, sound
// shorter; C: 20 x 18, 10 fps, every frame a key frame, no sound; N: 20 x 18, 29.97 fps
// (2997/100), every 12, each packet on a page of its own (each with its granule position), no
// sound.
inline const OracleMovie kMovieA = MOVIE_TEST_ORACLE(A);
inline const OracleMovie kMovieB = MOVIE_TEST_ORACLE(B);
inline const OracleMovie kMovieC = MOVIE_TEST_ORACLE(C);
inline const OracleMovie kMovieN = MOVIE_TEST_ORACLE(N);
// G: 32 x 24, 8 fps, pictures from time frame 3 with a gap of 10 after the fifth
// (kMovieOracleGPts), no sound.
inline const OracleMovie kMovieG = MOVIE_TEST_ORACLE(G);

struct PictureCheck {
    const OracleMovie* movie;
    int dataFrame;
    std::string failure;
};

// The decoder's current picture (its top-left: the picture has no offset in these files)
// against ffmpeg's picture of the same data frame, plane by plane, byte for byte.
inline ::testing::AssertionResult PictureMatches(MxLib::THEORA_DECODE_REC* decoder, const OracleMovie& movie) {
    PictureCheck check{&movie, decoder->currentDataFrame, ""};
    if (check.dataFrame < 0 || check.dataFrame >= movie.packets)
        return ::testing::AssertionFailure() << "data frame " << check.dataFrame;
    const int read = MxLib::TheoraCurrentPictureRead(
        decoder,
        [](const MxLib::THEORA_STOCK_FRAME& e, void* user) {
            auto* c = static_cast<PictureCheck*>(user);
            const OracleMovie& m = *c->movie;
            const unsigned char* p = m.PictureOfDataFrame(c->dataFrame);
            const int cw = m.ChromaWidth(), ch = m.ChromaHeight();
            if (e.yWidth < m.width || e.yHeight < m.height || e.uvWidth < cw || e.uvHeight < ch) {
                c->failure = "picture smaller than the movie";
                return;
            }
            for (int y = 0; y < m.height && c->failure.empty(); ++y)
                for (int x = 0; x < m.width; ++x)
                    if (e.yBuffer[y * e.yStride + x] != p[y * m.width + x]) {
                        c->failure = "Y differs at " + std::to_string(x) + "," + std::to_string(y);
                        break;
                    }
            const unsigned char* u = p + m.width * m.height;
            const unsigned char* v = u + cw * ch;
            for (int y = 0; y < ch && c->failure.empty(); ++y)
                for (int x = 0; x < cw; ++x) {
                    const uint8_t* pair = e.uvBuffer + y * e.uvStride + x * 2;
                    if (pair[0] != u[y * cw + x] || pair[1] != v[y * cw + x]) {
                        c->failure = "U or V differs at " + std::to_string(x) + "," + std::to_string(y);
                        break;
                    }
                }
        },
        &check);
    if (read != 0) return ::testing::AssertionFailure() << "no picture for data frame " << check.dataFrame;
    if (!check.failure.empty())
        return ::testing::AssertionFailure()
               << movie.name << " data frame " << check.dataFrame << ": " << check.failure;
    return ::testing::AssertionSuccess();
}

}  // namespace MovieTest
