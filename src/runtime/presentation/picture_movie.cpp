// The pictures' movie hooks over the layer's movie graphs: a graph that shows no movie
// answers -1 to play, tell and state, so an image is never taken for a movie.
#include "mxlib/graphics/graph_movie.h"
#include "mxlib/graphics/graph_record.h"
#include "runtime/presentation/picture.h"

namespace {

bool PictureShowsMovie(int graph) {
    const MxLib::GRAPH_RECORD* r = MxLib::GraphRecordGet(graph, 0);
    return r && r->orig && r->orig->movie != -1;
}

const bool PictureMovieHooksInstalled = [] {
    PictureMovieHooksInstall();
    return true;
}();

}  // namespace

void PictureMovieHooksInstall() {
    PictureLayer.moviePlay = [](int h, int type) {
        return PictureShowsMovie(h) ? MxLib::GraphMoviePlay(h, type, 0) : -1;
    };
    PictureLayer.moviePause = [](int h) { return MxLib::GraphMoviePause(h, 0); };
    PictureLayer.movieSeek = [](int h, int ms) { return MxLib::GraphMovieSeek(h, ms); };
    PictureLayer.movieTell = [](int h) { return PictureShowsMovie(h) ? MxLib::GraphMovieTell(h) : -1; };
    PictureLayer.movieState = [](int h) { return PictureShowsMovie(h) ? MxLib::GraphMoviePlayStateGet(h) : -1; };
    PictureLayer.movieVolumeSet = [](int h, int volume) { return MxLib::GraphMovieVolumeSet(volume, h); };
    PictureLayer.movieSpeedSet = [](int h, double speed) { return MxLib::GraphMovieSpeedSet(h, speed); };
    PictureLayer.movieFrameCount = [](int h) { return MxLib::GraphMovieFrameCountGet(h); };
    PictureLayer.movieFrameTime = [](int h) { return MxLib::GraphMovieFrameTimeGet(h); };
}
