// The pictures' movie hooks over the layer's movie graphs. Play answers -1 for a graph that
// shows no movie, so an image is never taken for a movie; its position and state read 0, as
// the layer gives them.
#include "mxlib/graphics/graph_movie.h"
#include "mxlib/graphics/graph_record.h"
#include "runtime/presentation/picture.h"

namespace {

bool PictureShowsMovie(int graph) {
    const MxLib::GRAPH_RECORD* r = MxLib::GraphRecordGet(graph, 0);
    return r && r->orig && r->orig->movie != -1;
}

}  // namespace

void PictureMovieHooksInstall() {
    PictureLayer.moviePlay = [](int h, int type) {
        return PictureShowsMovie(h) ? MxLib::GraphMoviePlay(h, type, 0) : -1;
    };
    PictureLayer.moviePause = [](int h) { return MxLib::GraphMoviePause(h, 0); };
    PictureLayer.movieSeek = [](int h, int ms) { return MxLib::GraphMovieSeek(h, ms); };
    PictureLayer.movieTell = [](int h) { return MxLib::GraphMovieTell(h); };
    PictureLayer.movieState = [](int h) { return MxLib::GraphMoviePlayStateGet(h); };
    PictureLayer.movieVolumeSet = [](int h, int volume) { return MxLib::GraphMovieVolumeSet(volume, h); };
    PictureLayer.movieSpeedSet = [](int h, double speed) { return MxLib::GraphMovieSpeedSet(h, speed); };
    PictureLayer.movieFrameCount = [](int h) { return MxLib::GraphMovieFrameCountGet(h); };
    PictureLayer.movieFrameTime = [](int h) { return MxLib::GraphMovieFrameTimeGet(h); };
}
