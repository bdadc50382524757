#pragma once
// What the graphics part asks of the movie part: opening a movie that plays into a graph,
// the play controls, the per-update frame callback and the decoded frame. The movie part
// installs its bodies; until it does, a movie cannot be opened and every control answers 0.
#include <cstdint>

#include "mxlib/core/handle.h"
#include "mxlib/image/base_image.h"

namespace MxLib {

// The movie's current frame as the graph copy reads it: exactly one of the platform surface,
// the plane graphs and the RGB image holds it.
struct MOVIE_FRAME {
    const BASEIMAGE* image;  // RGB frame image, or null
    int32_t useX, useY;      // the frame's rectangle in the image starts here
    int32_t kind;            // 2: always converted into the graph
    int32_t theora;          // decoded by the Theora decoder
    int32_t newFrame;        // this call decoded a frame the graph has not seen (always, for a
                             // movie's own frame graphs)
    int32_t* frameCopied;    // the movie's frame-copied flag
    void* surfaceMovie;      // the movie record, when its decoder holds the frame in a platform surface
    HANDLE_ID yGraph;        // the luma and chroma plane graphs holding the frame, or -1
    HANDLE_ID uvGraph;
};

using MovieFrameCallback = void (*)(HANDLE_ID movie, HANDLE_ID graph);

struct MOVIE_PART {
    // Returns the movie handle and the frame size, or -1.
    HANDLE_ID(*Open)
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
    // The current frame, decoded first. For a software graph (hardware 0) into the RGB image;
    // for a hardware graph into the decoder's platform surface when it has one, else into plane
    // graphs when the back end's shaders can combine them, else into the RGB image. -1 when none.
    int (*FrameGet)(HANDLE_ID movie, int hardware, MOVIE_FRAME* frame) = nullptr;
};

// Installs the movie part's bodies (null removes them).
void MoviePartSet(const MOVIE_PART* part);
const MOVIE_PART* MoviePartGet();

}  // namespace MxLib
