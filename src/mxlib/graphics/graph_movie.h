#pragma once
// The graph side of movies: a movie opened for a graph, each new decoded frame copied into it,
// and the play controls forwarded to the movie part.
#include <cstdint>

#include "mxlib/core/handle.h"

namespace MxLib {

struct GRAPH_LOAD_REQUEST;
struct GRAPH_RECORD;

// Each control: -1 for a bad graph handle, 0 when the graph shows no movie, else the movie
// part's answer.
int GraphMoviePlayStateGet(HANDLE_ID handle);
int GraphMovieFrameCountGet(HANDLE_ID handle);
int64_t GraphMovieFrameTimeGet(HANDLE_ID handle);
int GraphMoviePlay(HANDLE_ID handle, int playType, int flag);
int GraphMoviePause(HANDLE_ID handle, int keepState);
int GraphMovieSeek(HANDLE_ID handle, int milliseconds);
int GraphMovieTell(HANDLE_ID handle);
int GraphMovieVolumeSet(int volume, HANDLE_ID handle);
int GraphMovieSpeedSet(HANDLE_ID handle, double rate);

// Opens the movie, sets the graph up at the frame size and registers the frame callback.
int GraphMovieOpen(GRAPH_LOAD_REQUEST* request, HANDLE_ID handle, const char16_t* path, const void* fileImage,
                   int fileSize, int ignored, int movieOption, void* asyncContext);
// The frame callback the movie part calls after each update.
void GraphMovieFrameUpdate(HANDLE_ID movie, HANDLE_ID handle);
// Brings the movie the graph shows (if any) to the frame due now, before the graph is read.
void GraphMovieUpdate(const GRAPH_RECORD* record);
// Brings every movie shown in a shader texture slot up to date.
int ShaderTextureMoviesUpdate();

}  // namespace MxLib
