// No system movie decoder on Linux: only the layer's own Theora movies play.
#include "platform/movie_reader.h"

namespace Platform {

MovieReaderService* NativeMovieReader() {
    static MovieReaderService none;
    return &none;
}

MovieGraphService* NativeMovieGraph() {
    static MovieGraphService none;
    return &none;
}

}  // namespace Platform
