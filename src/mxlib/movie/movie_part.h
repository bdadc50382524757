#pragma once
// What the graphics part asks of the movie part: opening a movie that plays into a graph,
// the play controls, the per-update frame callback and the decoded frame. The movie part
// installs its bodies; until it does, a movie cannot be opened and every control answers 0.
#include <cstdint>

#include "mxlib/core/handle.h"
#include "mxlib/image/base_image.h"

namespace MxLib {

// The movie's current frame as the graph copy reads it.
struct MOVIE_FRAME {
    const BASEIMAGE* image;  // RGB frame image, or null
    int32_t useX, useY;      // the frame's rectangle in the image starts here
    int32_t kind;            // 2: always converted into the graph
    int32_t theora;          // decoded by the Theora decoder
    int32_t newFrame;        // this call decoded a frame the graph has not seen
    int32_t* frameCopied;    // the movie's frame-copied flag
};

using MovieFrameCallback = void (*)(HANDLE_ID movie, HANDLE_ID graph);

struct MOVIE_PART {
    // Returns the movie handle and the frame size, or -1.
    HANDLE_ID (*Open)
    (HANDLE_ID owner, const char16_t* path, const void* fileImage, int fileSize, int option, void* asyncContext,
     int* width, int* height) = nullptr;
    int (*PlayStateGet)(HANDLE_ID movie) = nullptr;
    int (*TotalFrameGet)(HANDLE_ID movie) = nullptr;
    int64_t (*FrameTimeGet)(HANDLE_ID movie) = nullptr;
    int (*Play)(HANDLE_ID movie, int playType, int flag) = nullptr;
    int (*Pause)(HANDLE_ID movie, int keepState) = nullptr;
    int (*Seek)(HANDLE_ID movie, int milliseconds) = nullptr;
    int (*Tell)(HANDLE_ID movie) = nullptr;
    int (*VolumeSet)(int volume, HANDLE_ID movie) = nullptr;
    int (*SpeedSet)(HANDLE_ID movie, double rate) = nullptr;
    int (*Update)(HANDLE_ID movie, int flag) = nullptr;
    int (*FrameCallbackSet)(HANDLE_ID movie, MovieFrameCallback callback, HANDLE_ID graph) = nullptr;
    // The current frame; a Theora movie decodes it into its RGB image first. -1 when none.
    int (*FrameGet)(HANDLE_ID movie, MOVIE_FRAME* frame) = nullptr;
};

// Installs the movie part's bodies (null removes them).
void MoviePartSet(const MOVIE_PART* part);
const MOVIE_PART* MoviePartGet();

}  // namespace MxLib
