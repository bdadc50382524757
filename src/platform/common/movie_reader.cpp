#include "platform/movie_reader.h"

namespace Platform {

namespace {
MovieReaderService* g_installedMovieReader = nullptr;
}  // namespace

MovieReaderService& MovieReader() {
    return g_installedMovieReader ? *g_installedMovieReader : *NativeMovieReader();
}

void MovieReaderInstall(MovieReaderService* reader) {
    g_installedMovieReader = reader;
}

}  // namespace Platform
