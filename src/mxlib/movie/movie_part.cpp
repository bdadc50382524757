/*
 * Keeps the one MOVIE_PART table in use: the last pointer set, or null until set.
 */
#include "mxlib/movie/movie_part.h"

namespace MxLib {

namespace {

const MOVIE_PART* g_moviePart = nullptr;

}  // namespace

void MoviePartSet(const MOVIE_PART* part) {
    g_moviePart = part;
}

const MOVIE_PART* MoviePartGet() {
    return g_moviePart;
}

}  // namespace MxLib
