#pragma once
// Movies the operating system decodes (Media Foundation on Windows): opened by path, read
// frame by frame as planar 4:2:0 (Y, then U, then V) in whatever padding the system gives.
// Where the system has none, every open fails.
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
    // to deliver 4:2:0 planes: 0 with the reader and its format, -1 when it cannot.
    virtual int Open(const char16_t* path, MovieVideoFormat* format, void** reader) { return -1; }
    // The next frame: 1 with its start time (100-ns units) and its bytes, which stay valid up
    // to the next call on the reader; 0 at the end; -1 when the read failed.
    virtual int Read(void* reader, int64_t* time, const uint8_t** bytes, size_t* size) { return -1; }
    // Moves the reader to `time` (100-ns units); false when it cannot.
    virtual bool Seek(void* reader, int64_t time) { return false; }
    virtual void Close(void* reader) {}
};

// This target's own reader; lives for the process.
MovieReaderService* NativeMovieReader();
// The installed reader: the native one unless a test installed another.
MovieReaderService& MovieReader();
// Installs `reader` (null: the native one again).
void MovieReaderInstall(MovieReaderService* reader);

}  // namespace Platform
