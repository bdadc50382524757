#pragma once
// Movies the operating system decodes. A reader (Media Foundation on Windows) opens a file
// by path and is read frame by frame as planar 4:2:0 (Y, then U, then V) in whatever
// padding the system gives. A graph (DirectShow on Windows) plays the file by its own clock,
// sound included, and hands over the newest frame. Where the system has neither, every open
// fails.
#include <cstddef>
#include <cstdint>

namespace Platform {

struct MovieVideoFormat {
    uint32_t width, height;
    uint32_t rateNumerator, rateDenominator;
    uint32_t aspectNumerator, aspectDenominator;
    int64_t duration;  // 100-ns units
};

class MovieReaderService {
public:
    virtual ~MovieReaderService() = default;
    // False where the system has no movie decoder at all (nothing is then worth copying).
    virtual bool Available() { return false; }
    // A reader of the first video stream of the file at `path` (UTF-16, "\" separators), set
    // to deliver 4:2:0 planes: 0 with the reader and its format; -1 when no reader can be
    // made from the path (a copy elsewhere may open); -2 when one was made but will not
    // deliver the planes (it is released: the file is no use to this reader).
    virtual int Open(const char16_t* path, MovieVideoFormat* format, void** reader) { return -1; }
    // The next frame: 1 with its start time (100-ns units) and its bytes, which stay valid up
    // to the next call on the reader; 0 at the end; -1 when the read failed.
    virtual int Read(void* reader, int64_t* time, const uint8_t** bytes, size_t* size) { return -1; }
    // Moves the reader to `time` (100-ns units); false when it cannot.
    virtual bool Seek(void* reader, int64_t time) { return false; }
    virtual void Close(void* reader) {}
    // The movie part ends, its movies closed: a framework the system started for movies or
    // sounds is shut down (the next use starts it again).
    virtual void ModuleEnd() {}
};

// The layouts of frames a movie graph hands over, by code. Rows run top-down; RGB rows are
// padded to 4 bytes; YUV frames are whole planes (or packed rows) of the frame's width.
enum MovieFrameFormat : int32_t {
    kMovieFrameRgb24 = 0,
    kMovieFrameXrgb8 = 1,
    kMovieFrameYv12 = 2,
    kMovieFrameNv12 = 3,
    kMovieFrameYuy2 = 4,
    kMovieFrameUyvy = 5,
    kMovieFrameYvyu = 6,
    kMovieFrameNv11 = 7,
    kMovieFrameRgb565 = 8,
    kMovieFrameRgb555 = 9,
    kMovieFramePal8 = 10,
};

struct MovieGraphInfo {
    int32_t format;  // MovieFrameFormat
    uint32_t width, height;
    int32_t pitch;          // bytes per row (of the Y plane for YUV frames)
    size_t frameBytes;      // of a whole frame
    int64_t endTime;        // 100-ns units
    int64_t frameCount;     // 0 when the graph cannot tell
    int64_t frameTime;      // 100-ns units, from the stream's format; 0 when it has none
    uint32_t palette[256];  // 0x00RRGGBB, for kMovieFramePal8
};

// Why a graph could not be made.
enum class MovieGraphFailure : int32_t { kNone, kGraph, kRenderer, kAudio, kControl, kSeeking, kFile };

class MovieGraphService {
public:
    virtual ~MovieGraphService() = default;
    virtual bool Available() { return false; }
    // An empty graph with the layer's renderer in it: kNone with the graph, else why not
    // (never kFile); a graph that failed is not handed out.
    virtual MovieGraphFailure Create(void** graph) { return MovieGraphFailure::kGraph; }
    // Builds `graph`, left stopped, to play the file at `path` (UTF-16, "\" separators) into
    // the renderer: true with the format; false when the file cannot be played (the graph
    // is then only fit to be closed).
    virtual bool Render(void* graph, const char16_t* path, MovieGraphInfo* info) { return false; }
    virtual bool Run(void* graph) { return false; }
    virtual bool Pause(void* graph) { return false; }
    // 0 stopped, 1 paused, 2 running, waiting up to `waitMs` for a change under way; -1 when
    // it cannot be read.
    virtual int State(void* graph, uint32_t waitMs) { return -1; }
    virtual bool PositionGet(void* graph, int64_t* time) { return false; }
    // Absolute, 100-ns units; the stop position stays.
    virtual bool PositionSet(void* graph, int64_t time) { return false; }
    virtual bool RateSet(void* graph, double rate) { return false; }
    // Hundredths of a decibel, 0 full, -10000 silent.
    virtual bool VolumeSet(void* graph, int32_t volume) { return false; }
    // Whether the video has been rendered to its end since the last run or seek.
    virtual bool Ended(void* graph) { return false; }
    // Copies the newest frame (info.frameBytes, of Render's info) to `to`: 1 when one came
    // since the last take, else 0 and nothing copied (also for a frame of another layout,
    // which a renderer connected again with another type brings). A kMovieFramePal8 frame
    // also fills `palette` (256 entries, 0x00RRGGBB) with its own colours, which may change
    // during play.
    virtual int FrameTake(void* graph, uint8_t* to, uint32_t* palette) { return 0; }
    virtual void Close(void* graph) {}
};

// This target's own reader; lives for the process.
MovieReaderService* NativeMovieReader();
// The installed reader: the native one unless a test installed another.
MovieReaderService& MovieReader();
// Installs `reader` (null: the native one again).
void MovieReaderInstall(MovieReaderService* reader);

// The same for graphs.
MovieGraphService* NativeMovieGraph();
MovieGraphService& MovieGraph();
void MovieGraphInstall(MovieGraphService* graph);

}  // namespace Platform
