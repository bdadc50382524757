#pragma once
// Movie handles (type 6, "Movie"): a movie plays into the graph that owns it. Theora movies
// are decoded by the layer (theora_decode.h) with their sound track as a kept sound handle;
// any other movie goes to the system's reader (platform_movie.h), and fails where there is
// none.
#include <cstdint>

#include "mxlib/core/handle.h"
#include "mxlib/file/data_stream.h"
#include "mxlib/image/base_image.h"
#include "mxlib/movie/movie_part.h"
#include "mxlib/movie/theora_decode.h"

namespace MxLib {

inline constexpr int kMovieHandleMax = 100;

struct PLATFORM_MOVIE_REC;

struct MOVIE_REC {
    HANDLE_HEADER header;
    HANDLE_ID owner;
    int32_t playType;
    int32_t theoraFlag;
    THEORA_DECODE_REC* theora;
    int64_t timeBase;   // ClockUs at the last update or play
    int64_t playTime;   // microseconds of movie time reached
    int32_t totalTime;  // milliseconds
    int32_t totalFrames;
    DATA_STREAM_HANDLE streamHandle;
    int32_t streamKind;  // 0 file stream, 1 memory stream
    double frameRate;
    int32_t soundLonger;
    HANDLE_ID sound;
    int32_t soundFrequency;
    int32_t soundTotalTime;
    double speedRate;
    int64_t lastFrameTime;
    int32_t width, height;
    uint32_t loadSettings[3];
    int32_t playing;
    int32_t stopped;
    int32_t callbackCalled;
    BASEIMAGE platformImage;
    int32_t platformImageNotOwned;
    int32_t newFrame;
    const BASEIMAGE* frameImage;
    HANDLE_ID yPlane, uvPlane;
    MovieFrameCallback callback;
    HANDLE_ID callbackUser;
    int32_t frameCopied;                // set by the graph once it holds the current frame
    PLATFORM_MOVIE_REC* platformMovie;  // a movie the system decodes, or null
};

int MovieModuleInit();
int MovieModuleTerminate();
HANDLE_ID MovieOpen(HANDLE_ID owner, const uint32_t* loadSettings, const char16_t* path, const void* image,
                    int imageSize, int* width, int* height, int asyncFlag);
MOVIE_REC* MovieDataGet(HANDLE_ID handle);
int MoviePlay(HANDLE_ID handle, int playType, int resumeOnly);
int MoviePause(HANDLE_ID handle, int keep);
int MoviePauseAll();
int MovieResumeAll();
int MovieSeek(HANDLE_ID handle, int milliseconds);
int MovieTell(HANDLE_ID handle);
int MovieVolumeSet(int volume, HANDLE_ID handle);
int MovieSpeedSet(HANDLE_ID handle, double rate);
int MoviePlayStateGet(HANDLE_ID handle);
int MovieTotalFrameGet(HANDLE_ID handle);
int64_t MovieFrameTimeGet(HANDLE_ID handle);
int MovieFrameCallbackSet(HANDLE_ID handle, MovieFrameCallback callback, HANDLE_ID user);
int MovieUpdate(HANDLE_ID handle, int argument);
int MovieSurfaceReleaseRequest(HANDLE_ID handle);
int MovieLoadSettingsCopy(uint32_t* destination);

}  // namespace MxLib
