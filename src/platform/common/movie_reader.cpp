/*
 * Each accessor returns the movie reader or graph installed last, or this target's native one
 * while none is installed; installing null goes back to the native one. The installed service is
 * not owned here and must outlive its installation.
 */
#include "platform/movie_reader.h"

namespace Platform {

namespace {
MovieReaderService* g_installedMovieReader = nullptr;
MovieGraphService* g_installedMovieGraph = nullptr;
}  // namespace

MovieReaderService& MovieReader() {
    return g_installedMovieReader ? *g_installedMovieReader : *NativeMovieReader();
}

void MovieReaderInstall(MovieReaderService* reader) {
    g_installedMovieReader = reader;
}

MovieGraphService& MovieGraph() {
    return g_installedMovieGraph ? *g_installedMovieGraph : *NativeMovieGraph();
}

void MovieGraphInstall(MovieGraphService* graph) {
    g_installedMovieGraph = graph;
}

}  // namespace Platform
