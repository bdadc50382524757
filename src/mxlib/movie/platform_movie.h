#pragma once
// Movies the operating system decodes (platform/movie_reader.h). From a reader the layer
// pulls 4:2:0 frames itself, converts them to XRGB like Theora frames, and times them by its
// own clock with the sound track as a kept sound handle. A movie no reader opens is played
// by a graph of the system, sound included, which hands over its newest frame.
#include <cstddef>
#include <cstdint>

#include "mxlib/movie/movie.h"

namespace MxLib {

inline constexpr int kMoviePathUnits = 1536;
// Temporary copies of movies begin with this, then the process's number in eight hex digits
// and "_": copies a crash left behind are found and removed by the next process of that number,
// never those another running program still reads.
inline constexpr char16_t kMovieTempPrefix[] = u"MovieCopy_";
inline constexpr size_t kMovieTempOwnPrefixUnits = sizeof kMovieTempPrefix / sizeof(char16_t) + 9;
// This process's start of a copy's name.
void MovieTempOwnPrefix(char16_t (&out)[kMovieTempOwnPrefixUnits]);

struct PLATFORM_MOVIE_REC {
    void* reader;
    uint32_t width, height;
    uint32_t rateNumerator, rateDenominator;
    int64_t lastSampleTime;   // 100-ns units, -1 none
    int32_t lastSampleFrame;  // -1 none
    int64_t duration;         // 100-ns units
    int32_t wantedFrame;
    int64_t frameTime;  // 100-ns units per frame
    uint8_t* yBuffer;
    uint8_t* uvBuffer;  // U, V byte pairs
    int32_t yPitch, uvWidth, uvHeight, uvPitch;
    int32_t planesFilled;  // the buffers hold a frame
    int32_t imageHolds;
    int32_t planesHold;   // the plane images hold the wanted frame
    int32_t imageUnseen;  // converted since the graph last took the frame
    int32_t tempFile;
    int32_t tempReserved;  // units of the copy's path that name its reserved empty file, or 0
    char16_t path[kMoviePathUnits];
    // A graph-played movie (then `reader` is null).
    void* graph;
    int32_t graphFormat;  // Platform::MovieFrameFormat
    size_t graphFrameBytes;
    uint8_t* graphFrame;  // the newest frame the graph handed over
    int32_t graphHolds;   // a frame has come from the graph
    int64_t endTime;      // 100-ns units
};

// Where a planar 4:2:0 frame (Y, then U, then V) lies in a buffer of `length` bytes.
struct MOVIE_FRAME_LAYOUT {
    size_t yPitch, yRows;
    size_t chromaPitch, chromaRows;
};
// Tries the paddings systems use, widest first, until the three planes fit `length`; false
// when none does.
bool MovieFrameLayoutFind(size_t length, uint32_t width, uint32_t height, MOVIE_FRAME_LAYOUT* layout);

// 0 with the movie's size and timing set, -1 when the system cannot read it: a reader is
// tried first, then a graph.
int PlatformMovieOpen(MOVIE_REC* m, const char16_t* path);
void PlatformMovieClose(MOVIE_REC* m);
// Makes the wished forms, the XRGB image and the plane images (when shaders can use them),
// hold the wanted frame: 1 when it converted, 0 when they already held it, -1 when no frame
// comes (the last one stays). A graph-played movie takes the graph's newest frame first.
int PlatformMovieFrameRead(MOVIE_REC* m, int wantImage, int wantPlanes);
// The frame for the graph: makes the image hold the wanted frame; 1 when the graph has not
// taken this frame yet, else 0 (-1 when no frame comes).
int PlatformMovieFrameTake(MOVIE_REC* m);
int PlatformMovieFrameAdvance(MOVIE_REC* m, int count);
int PlatformMovieFrameSeek(MOVIE_REC* m, int frame);
int PlatformMovieSeek(MOVIE_REC* m, int milliseconds);
void PlatformMoviePlay(MOVIE_REC* m);
int PlatformMovieUpdate(HANDLE_ID handle, MOVIE_REC* m);
int PlatformMovieTell(MOVIE_REC* m);
// Graph-played movies only; 0, or -1 when the graph refuses.
int PlatformMoviePause(MOVIE_REC* m);
int PlatformMovieVolumeSet(MOVIE_REC* m, int volume);
int PlatformMovieSpeedSet(MOVIE_REC* m, double rate);
int PlatformMoviePlayStateGet(MOVIE_REC* m);

// Shared with the Theora movies (movie.cpp).
uint64_t MovieMulDiv(uint64_t a, uint64_t b, uint64_t c);
void MovieClockStep(MOVIE_REC* m, uint64_t now);
void MovieSoundLoad(MOVIE_REC* m, const char16_t* path, const void* image, int imageSize, int skipMask);
// The end of an update: a movie whose last frame stays (no loop) stops once its sound track
// has ended; the frame callback runs. 0.
int MovieUpdateEnd(HANDLE_ID handle, MOVIE_REC* m, bool lastFrameStays);

}  // namespace MxLib
