#include "mxlib/movie/platform_movie.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "mxlib/core/clock.h"
#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/file/file_access.h"
#include "mxlib/file/platform_file.h"
#include "mxlib/image/yuv_frame_convert.h"
#include "mxlib/movie/movie_planes.h"
#include "mxlib/sound/sound.h"
#include "platform/movie_reader.h"
#include "platform/services.h"

// alloc-ok-file: paths of at most 1,536 units (the movie record's fields) and the log line naming one

namespace MxLib {

namespace {

constexpr uint64_t kTicksPerSecond = 10000000;  // 100-ns units

size_t RoundUp(size_t value, size_t step) {
    return (value + step - 1) / step * step;
}

uint32_t ChromaSize(uint32_t size) {
    return (size + 1) / 2;
}

// The frame a sample's time shows: the nearest, with a quarter-frame bias, truncated toward
// zero. A sample more than a frame and a quarter before the start (a pre-roll) has a frame
// below 0, which the fetch reads past; it is only ever compared, never an index.
int32_t SampleFrame(const PLATFORM_MOVIE_REC* p, int64_t time) {
    const uint64_t quarter = uint64_t(p->frameTime / 4);
    const uint64_t factor = uint64_t(p->rateNumerator) * 4096 / p->rateDenominator;
    // In unsigned arithmetic, which wraps where the signed sum would overflow.
    const bool before = time < 0 && uint64_t(0) - uint64_t(time) > quarter;
    const uint64_t span = before ? uint64_t(0) - uint64_t(time) - quarter : uint64_t(time) + quarter;
    const int32_t frames = int32_t(std::min<uint64_t>(MovieMulDiv(span, factor, kTicksPerSecond * 4096), INT32_MAX));
    return before ? -frames : frames;
}

// The rate as the update's frame-due step takes it: frames a second times 65536, truncated.
uint64_t FrameRateFactor(const PLATFORM_MOVIE_REC* p) {
    return p->rateDenominator ? uint64_t(p->rateNumerator) * 65536 / p->rateDenominator : 0;
}

// The earliest microsecond of movie time at which the update finds `frame` due. The plain
// quotient, truncated, can lie just before it, so that an update right after a play or a seek
// would see the previous frame due and go back.
int64_t FramePlayTime(const PLATFORM_MOVIE_REC* p, int64_t frame) {
    const uint64_t factor = FrameRateFactor(p);
    if (frame <= 0 || factor == 0) return 0;
    const uint64_t unit = 1000000ull * 65536;
    uint64_t time = MovieMulDiv(uint64_t(frame), unit, factor);
    if (MovieMulDiv(time, factor, unit) < uint64_t(frame)) ++time;
    return int64_t(time);
}

// The frame in the form the graphics back end draws: planes for its shaders, else the image.
int FrameFetch(MOVIE_REC* m) {
    const bool planes = MoviePlanesWished();
    return PlatformMovieFrameRead(m, !planes, planes);
}

// Copies the Y plane and interleaves the U and V planes into the movie's buffers.
bool FramePlanesCopy(PLATFORM_MOVIE_REC* p, const uint8_t* bytes, size_t size) {
    MOVIE_FRAME_LAYOUT layout;
    if (!MovieFrameLayoutFind(size, p->width, p->height, &layout)) return false;
    if (layout.yPitch == size_t(p->yPitch)) {
        std::memcpy(p->yBuffer, bytes, size_t(p->yPitch) * p->height);
    } else {
        for (uint32_t j = 0; j < p->height; ++j)
            std::memcpy(p->yBuffer + size_t(j) * p->yPitch, bytes + j * layout.yPitch, p->width);
    }
    const uint8_t* u = bytes + layout.yPitch * layout.yRows;
    const uint8_t* v = u + layout.chromaPitch * layout.chromaRows;
    for (int32_t j = 0; j < p->uvHeight; ++j) {
        uint8_t* out = p->uvBuffer + size_t(j) * p->uvPitch;
        const uint8_t* uRow = u + size_t(j) * layout.chromaPitch;
        const uint8_t* vRow = v + size_t(j) * layout.chromaPitch;
        for (int32_t i = 0; i < p->uvWidth; ++i) {
            out[2 * i] = uRow[i];
            out[2 * i + 1] = vRow[i];
        }
    }
    p->planesFilled = 1;
    return true;
}

}  // namespace

void MovieTempOwnPrefix(char16_t (&out)[kMovieTempOwnPrefixUnits]) {
    const uint32_t id = Platform::SystemInfo().ProcessId();
    size_t n = 0;
    for (const char16_t* c = kMovieTempPrefix; *c; ++c) out[n++] = *c;
    for (int shift = 28; shift >= 0; shift -= 4) out[n++] = u"0123456789ABCDEF"[(id >> shift) & 15];
    out[n++] = u'_';
    out[n] = 0;
}

namespace {

// Deletes a temporary copy and, when the copy's name was the reserved name plus an
// extension, the reserved name's own empty file (its first `reserved` units).
void MovieTempDelete(const char16_t* path, size_t reserved) {
    PlatformOutFileDelete(path);
    if (reserved == 0) return;
    std::u16string name(path, reserved);
    PlatformOutFileDelete(name.c_str());
}

// Copies the movie from the open stream `in` (which it closes) into a temporary file whose
// path replaces the movie's, ending in "." and `extension` when one is given; false, with no
// file left, when any piece cannot be read or written whole.
bool MovieTempCopy(PLATFORM_MOVIE_REC* p, STREAM_HANDLE in, const char16_t* extension) {
    char16_t temp[kMoviePathUnits];
    char16_t prefix[kMovieTempOwnPrefixUnits];
    MovieTempOwnPrefix(prefix);
    const STREAM_HANDLE out = TempFileCreate(temp, sizeof temp, extension, prefix);
    if (!out) {
        FileStreamClose(in);
        return false;
    }
    // The reserved name stays taken (so no later copy is given this one's name) until the
    // copy goes.
    const size_t length = std::char_traits<char16_t>::length(temp);
    const size_t added = extension ? std::char_traits<char16_t>::length(extension) + 1 : 0;
    const size_t reserved = added && added < length ? length - added : 0;
    constexpr size_t kPiece = 1 << 20;
    std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[kPiece]);
    bool whole = piece != nullptr;
    while (whole) {
        const size_t got = FileStreamRead(piece.get(), 1, kPiece, in);
        if (got == 0) break;
        size_t written = 0;
        whole = PlatformOutFileWrite(out, piece.get(), got, &written) == 0 && written == got;
    }
    whole = whole && FileStreamEof(in) != 0;
    FileStreamClose(in);
    whole = PlatformOutFileClose(out) == 1 && whole;
    if (!whole) {
        MovieTempDelete(temp, reserved);
        return false;
    }
    std::memcpy(p->path, temp, sizeof temp);
    p->tempFile = 1;
    p->tempReserved = int32_t(reserved);
    return true;
}

// The movie's path with every "/" turned into "\".
void MoviePathSet(PLATFORM_MOVIE_REC* p, const char16_t* path) {
    size_t n = 0;
    for (; path[n] && n + 1 < kMoviePathUnits; ++n) p->path[n] = path[n] == u'/' ? u'\\' : path[n];
    p->path[n] = 0;
}

// The extension of the path's file name (after its last "."), or null when it has none.
const char16_t* MoviePathExtension(const char16_t* path) {
    const char16_t* dot = nullptr;
    for (const char16_t* c = path; *c; ++c) {
        if (*c == u'\\' || *c == u'/') dot = nullptr;
        if (*c == u'.') dot = c;
    }
    return dot && dot[1] ? dot + 1 : nullptr;
}

// Moves to `frame`, the reader to `time` (100-ns units); the sound follows.
int SeekTo(MOVIE_REC* m, int frame, int64_t time) {
    PLATFORM_MOVIE_REC* p = m->platformMovie;
    if (frame < 0 || frame >= m->totalFrames) return -1;
    if (!Platform::MovieReader().Seek(p->reader, time)) return -1;
    p->wantedFrame = frame;
    m->playTime = FramePlayTime(p, frame);
    p->lastSampleTime = -1;
    p->lastSampleFrame = -1;
    p->imageHolds = 0;
    p->planesHold = 0;
    if (m->sound != -1) {
        if (m->playing) SoundStop(m->sound, 0);
        SoundCurrentTimeSet(m->playTime / 1000, m->sound);
        if (m->playing) SoundPlay(m->sound, kSoundPlayBack, 0);
    }
    return 0;
}

}  // namespace

bool MovieFrameLayoutFind(size_t length, uint32_t width, uint32_t height, MOVIE_FRAME_LAYOUT* layout) {
    // Y pitch and rows rounded up, then chroma pitch and rows, widest padding first; the
    // last, unpadded, is for odd sizes that no rounding to 2 fits.
    static const size_t kSteps[][4] = {{16, 32, 8, 16}, {16, 16, 8, 8}, {8, 8, 4, 4},
                                       {4, 4, 2, 2},    {2, 2, 1, 1},   {1, 1, 1, 1}};
    for (const auto& s : kSteps) {
        const MOVIE_FRAME_LAYOUT l{RoundUp(width, s[0]), RoundUp(height, s[1]), RoundUp(ChromaSize(width), s[2]),
                                   RoundUp(ChromaSize(height), s[3])};
        if (l.yPitch * l.yRows + 2 * l.chromaPitch * l.chromaRows <= length) {
            *layout = l;
            return true;
        }
    }
    return false;
}

namespace {

// Opens the movie through the system's reader: 0, or -1 with everything made undone.
int ReaderOpen(MOVIE_REC* m, const char16_t* path) {
    PLATFORM_MOVIE_REC* p = m->platformMovie;
    Platform::MovieReaderService& reader = Platform::MovieReader();
    if (!reader.Available()) return -1;
    MoviePathSet(p, path);
    Platform::MovieVideoFormat format{};
    // The system opens files by path only: a movie it cannot open (one inside an archive)
    // is tried again from a copy. A movie it opens but cannot decode as wanted is not copied.
    const int opened = reader.Open(p->path, &format, &p->reader);
    if (opened == -1) {
        const STREAM_HANDLE in = FileStreamOpen(p->path, 0, 1, 0);
        if (!in || !MovieTempCopy(p, in, nullptr) || reader.Open(p->path, &format, &p->reader) != 0) return -1;
    } else if (opened != 0) {
        return -1;
    }
    p->width = format.width;
    p->height = format.height;
    p->rateNumerator = format.rateNumerator;
    p->rateDenominator = format.rateDenominator;
    p->duration = std::max<int64_t>(format.duration, 0);
    // Whole frames of the length; one 100 ns unit more, so that a length truncated to its
    // units keeps its last frame.
    const uint64_t perFrame = uint64_t(format.rateDenominator) * kTicksPerSecond;
    const uint64_t frames = format.rateNumerator == 0 || format.rateDenominator == 0
                                ? 0
                                : MovieMulDiv(uint64_t(p->duration) + 1, uint64_t(format.rateNumerator), perFrame);
    // A movie without frames, or too large for the layer's images, is refused.
    if (frames == 0 || frames > INT32_MAX || p->width == 0 || p->height == 0 || p->width > 16384 || p->height > 16384)
        return -1;
    m->totalFrames = int32_t(frames);
    p->frameTime = int64_t(uint64_t(p->rateDenominator) * kTicksPerSecond / p->rateNumerator);
    p->yPitch = int32_t(RoundUp(p->width, 16));
    p->uvWidth = int32_t(ChromaSize(p->width));
    p->uvHeight = int32_t(ChromaSize(p->height));
    p->uvPitch = int32_t(RoundUp(size_t(p->uvWidth) * 2, 16));
    p->yBuffer = static_cast<uint8_t*>(MX_ALLOC_ZEROED(uint32_t(p->yPitch) * p->height));
    p->uvBuffer = static_cast<uint8_t*>(MX_ALLOC_ZEROED(uint32_t(p->uvPitch) * uint32_t(p->uvHeight)));
    if (!p->yBuffer || !p->uvBuffer || BaseImageCreateXrgb8(int(p->width), int(p->height), &m->platformImage) != 0)
        return -1;
    // Black until a frame is read: a movie whose first frames cannot be read shows this image.
    std::memset(m->platformImage.pixels, 0, size_t(m->platformImage.pitch) * p->height);
    m->platformImageNotOwned = 0;
    m->frameImage = &m->platformImage;
    m->width = int32_t(p->width);
    m->height = int32_t(p->height);
    m->frameRate = double(p->rateNumerator) / p->rateDenominator;
    m->totalTime = int32_t(std::min<uint64_t>(uint64_t(p->duration) / 10000, INT32_MAX));
    m->speedRate = 1.0;
    // Only the system's media reader decodes the sound track.
    MovieSoundLoad(m, p->path, nullptr, 0, -65);
    FrameFetch(m);
    return 0;
}

bool FrameFormatIsYuv(int32_t format) {
    return format >= Platform::kMovieFrameYv12 && format <= Platform::kMovieFrameNv11;
}

// The plane buffers of a graph's YUV frames: Y a byte a pixel; U, V pairs for each 2 x 2
// pixels (YV12, NV12), 2 x 1 (the packed layouts) or 4 x 1 (NV11).
bool GraphPlanesAlloc(PLATFORM_MOVIE_REC* p, const Platform::MovieGraphInfo& info) {
    const bool nv11 = info.format == Platform::kMovieFrameNv11;
    const bool halfRows = info.format == Platform::kMovieFrameYv12 || info.format == Platform::kMovieFrameNv12;
    p->yPitch = int32_t(info.width);
    p->uvWidth = int32_t(info.width / (nv11 ? 4 : 2));
    p->uvHeight = int32_t(halfRows ? info.height / 2 : info.height);
    p->uvPitch = int32_t(nv11 ? info.width / 2 : info.width);
    p->yBuffer = static_cast<uint8_t*>(MX_ALLOC_ZEROED(uint32_t(p->yPitch) * info.height));
    p->uvBuffer = static_cast<uint8_t*>(MX_ALLOC_ZEROED(uint32_t(p->uvPitch) * uint32_t(p->uvHeight)));
    return p->yBuffer && p->uvBuffer;
}

// A graph's palette (0x00RRGGBB) as the frame image's, opaque.
void GraphPaletteSet(BASEIMAGE* image, const uint32_t* palette) {
    for (int i = 0; i < 256; ++i) {
        const uint32_t c = palette[i];
        image->colorFormat.palette[i] = {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 255};
    }
}

// The frame image over a graph's frame: the frame itself for RGB layouts, an XRGB image that
// each frame is converted into for YUV ones.
bool GraphImageSet(MOVIE_REC* m, const Platform::MovieGraphInfo& info) {
    PLATFORM_MOVIE_REC* p = m->platformMovie;
    BASEIMAGE& image = m->platformImage;
    if (FrameFormatIsYuv(info.format)) {
        if (BaseImageCreateXrgb8(int(info.width), int(info.height), &image) != 0) return false;
        m->platformImageNotOwned = 0;
        return true;
    }
    image = BASEIMAGE{};
    switch (info.format) {
        case Platform::kMovieFrameRgb24: ColorFormatSetRgb24(&image.colorFormat); break;
        case Platform::kMovieFrameRgb565: ColorFormatSetRgb565(&image.colorFormat); break;
        case Platform::kMovieFrameRgb555: ColorFormatSetX1rgb555(&image.colorFormat); break;
        case Platform::kMovieFramePal8:
            ColorFormatSetPal8(&image.colorFormat, 0);
            GraphPaletteSet(&image, info.palette);
            break;
        default: ColorFormatSetXrgb8(&image.colorFormat); break;
    }
    image.width = int32_t(info.width);
    image.height = int32_t(info.height);
    image.pitch = info.pitch;
    image.pixels = p->graphFrame;
    m->platformImageNotOwned = 1;
    return true;
}

// `path` is the movie's own path with "\" separators (never the copy's).
void GraphFailureLog(Platform::MovieGraphFailure failure, const char16_t* path) {
    switch (failure) {
        case Platform::MovieGraphFailure::kGraph: LogPutWide(u"CoCreateInstance Error : CLSID_FilterGraph\n"); break;
        case Platform::MovieGraphFailure::kRenderer: LogPutWide(u"Could not add renderer filter to graph!\n"); break;
        case Platform::MovieGraphFailure::kAudio: LogPutWide(u"QueryInterface Error : IID_IBasicAudio\n"); break;
        case Platform::MovieGraphFailure::kControl: LogPutWide(u"QueryInterface Error : IID_IMediaControl\n"); break;
        case Platform::MovieGraphFailure::kSeeking: LogPutWide(u"QueryInterface Error : IID_IMediaSeeking\n"); break;
        default: {
            std::u16string text = u"Movie File Open Error : ";
            text += path;
            text += u"\n";
            LogPutWide(text.c_str());
            break;
        }
    }
}

// Opens the movie as a graph of the system: 0, or -1 after logging why.
int GraphOpen(MOVIE_REC* m, const char16_t* path) {
    PLATFORM_MOVIE_REC* p = m->platformMovie;
    Platform::MovieGraphService& graphs = Platform::MovieGraph();
    if (!graphs.Available()) return -1;
    // The graph first: a movie is read (and copied) only once there is one to play it.
    const Platform::MovieGraphFailure failure = graphs.Create(&p->graph);
    if (failure != Platform::MovieGraphFailure::kNone) {
        p->graph = nullptr;
        GraphFailureLog(failure, nullptr);
        return -1;
    }
    MoviePathSet(p, path);
    char16_t moviePath[kMoviePathUnits];
    std::memcpy(moviePath, p->path, sizeof moviePath);
    // A movie inside an archive plays from a copy that keeps its extension, by which the
    // system chooses how to read it.
    const STREAM_HANDLE in = FileStreamOpen(p->path, 0, 1, 0);
    bool readable = in != 0;
    if (readable && FileStreamIsArchived(in))
        readable = MovieTempCopy(p, in, MoviePathExtension(p->path));
    else if (in)
        FileStreamClose(in);
    Platform::MovieGraphInfo info{};
    if (!readable || !graphs.Render(p->graph, p->path, &info)) {
        GraphFailureLog(Platform::MovieGraphFailure::kFile, moviePath);
        return -1;
    }
    // A graph that cannot count frames has none, and a sixtieth of a second a frame.
    const int64_t frames = std::max<int64_t>(info.frameCount, 0);
    p->frameTime = frames > 0 && info.endTime > 0 ? info.endTime / frames : 166666;
    p->graphFormat = info.format;
    p->graphFrameBytes = info.frameBytes;
    p->endTime = info.endTime;
    p->graphFrame = static_cast<uint8_t*>(MX_ALLOC_ZEROED(info.frameBytes));
    if (!p->graphFrame || !GraphImageSet(m, info)) return -1;
    if (FrameFormatIsYuv(info.format) && !GraphPlanesAlloc(p, info)) return -1;
    m->frameImage = &m->platformImage;
    m->totalFrames = int32_t(std::min<int64_t>(frames, INT32_MAX));
    m->width = int32_t(info.width);
    m->height = int32_t(info.height);
    m->frameRate = double(kTicksPerSecond) / double(p->frameTime);
    m->totalTime = int32_t(std::min<int64_t>(info.endTime / 10000, INT32_MAX));
    m->speedRate = 1.0;
    return 0;
}

// Takes the graph's newest frame when one came and makes the wished forms hold the newest
// frame: 1 when one came, else 0. RGB frames are the frame image itself.
int GraphFrameFetch(MOVIE_REC* m, bool wantImage, bool wantPlanes) {
    PLATFORM_MOVIE_REC* p = m->platformMovie;
    // A palette frame brings its colours with it: they may change during play.
    uint32_t palette[256] = {};
    const int taken = Platform::MovieGraph().FrameTake(p->graph, p->graphFrame, palette) == 1 ? 1 : 0;
    if (taken && p->graphFormat == Platform::kMovieFramePal8) GraphPaletteSet(&m->platformImage, palette);
    if (taken) {
        p->graphHolds = 1;
        p->imageHolds = 0;
        p->planesHold = 0;
        p->imageUnseen = 1;
    }
    if (!p->graphHolds || !FrameFormatIsYuv(p->graphFormat)) return taken;
    const int layout = p->graphFormat - Platform::kMovieFrameYv12;
    if (wantImage && !p->imageHolds) {
        using Convert = int (*)(const void*, int, int, BASEIMAGE*);
        static const Convert kConverters[] = {Yv12FrameToXrgb, Nv12FrameToXrgb, Yuy2FrameToXrgb,
                                              UyvyFrameToXrgb, YvyuFrameToXrgb, Nv11FrameToXrgb};
        kConverters[layout](p->graphFrame, m->width, m->height, &m->platformImage);
        p->imageHolds = 1;
    }
    if (wantPlanes && !(p->planesHold && m->yPlane != -1 && m->uvPlane != -1) && MoviePlanesUsable()) {
        using Split = int (*)(const void*, int, int, void*, void*);
        static const Split kSplitters[] = {Yv12FrameToPlanes, Nv12FrameToPlanes, Yuy2FrameToPlanes,
                                           UyvyFrameToPlanes, YvyuFrameToPlanes, Nv11FrameToPlanes};
        kSplitters[layout](p->graphFrame, m->width, m->height, p->yBuffer, p->uvBuffer);
        const YUV_PICTURE picture{p->yBuffer,  m->width,   m->height,   p->yPitch,
                                  p->uvBuffer, p->uvWidth, p->uvHeight, p->uvPitch};
        if (MoviePlanesToGraphs(picture, &m->yPlane, &m->uvPlane) == 0) p->planesHold = 1;
    }
    return taken;
}

int GraphUpdate(HANDLE_ID handle, MOVIE_REC* m) {
    PLATFORM_MOVIE_REC* p = m->platformMovie;
    Platform::MovieGraphService& graphs = Platform::MovieGraph();
    // Asked before the frame is taken: the last frame comes before the end.
    const bool ended = graphs.Ended(p->graph);
    const bool planes = MoviePlanesWished();
    if (GraphFrameFetch(m, !planes, planes) == 1) {
        m->newFrame = 1;
        if (m->callback) {
            m->callback(handle, m->callbackUser);
            m->callbackCalled = 1;
        }
    }
    int64_t position = 0;
    // The end: the clock has passed the end time and the last frame has been shown.
    if (!m->stopped && ended && graphs.PositionGet(p->graph, &position) && position >= p->endTime) {
        if (m->playType & 2) {
            graphs.PositionSet(p->graph, 0);
            graphs.Run(p->graph);
        } else {
            graphs.Pause(p->graph);
            m->playing = 0;
            m->stopped = 1;
        }
    }
    return 0;
}

}  // namespace

int PlatformMovieOpen(MOVIE_REC* m, const char16_t* path) {
    auto* p = static_cast<PLATFORM_MOVIE_REC*>(MX_ALLOC_ZEROED(sizeof(PLATFORM_MOVIE_REC)));
    if (!p) return -1;
    m->platformMovie = p;
    p->lastSampleTime = -1;
    p->lastSampleFrame = -1;
    if (ReaderOpen(m, path) == 0) return 0;
    PlatformMovieClose(m);
    p = static_cast<PLATFORM_MOVIE_REC*>(MX_ALLOC_ZEROED(sizeof(PLATFORM_MOVIE_REC)));
    if (!p) return -1;
    m->platformMovie = p;
    if (GraphOpen(m, path) == 0) return 0;
    PlatformMovieClose(m);
    return -1;
}

void PlatformMovieClose(MOVIE_REC* m) {
    PLATFORM_MOVIE_REC* p = m->platformMovie;
    if (!p) return;
    if (p->reader) Platform::MovieReader().Close(p->reader);
    if (p->graph) Platform::MovieGraph().Close(p->graph);
    // The sound track streams from the temporary copy: it lets the file go before the copy
    // is deleted (a file still open cannot be deleted on Windows).
    if (m->sound != -1) HandleDelete(m->sound, 0, 0);
    m->sound = -1;
    if (p->tempFile) MovieTempDelete(p->path, size_t(p->tempReserved));
    if (m->platformImageNotOwned) m->platformImage = BASEIMAGE{};
    if (m->platformImage.pixels) BaseImageRelease(&m->platformImage);
    m->platformImageNotOwned = 0;
    m->frameImage = nullptr;
    MX_FREE(p->yBuffer);
    MX_FREE(p->uvBuffer);
    MX_FREE(p->graphFrame);
    MX_FREE(p);
    m->platformMovie = nullptr;
}

int PlatformMovieFrameRead(MOVIE_REC* m, int wantImage, int wantPlanes) {
    PLATFORM_MOVIE_REC* p = m->platformMovie;
    if (p->graph) return GraphFrameFetch(m, wantImage != 0, wantPlanes != 0);
    const bool image = wantImage && !p->imageHolds;
    // A deleted plane image is made again.
    const bool planes = wantPlanes && !(p->planesHold && m->yPlane != -1 && m->uvPlane != -1) && MoviePlanesUsable();
    if (!image && !planes) return 0;
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    while (p->lastSampleFrame < p->wantedFrame) {
        int64_t time = 0;
        if (Platform::MovieReader().Read(p->reader, &time, &bytes, &size) != 1) return -1;
        p->lastSampleTime = time;
        p->lastSampleFrame = SampleFrame(p, time);
    }
    if (bytes && !FramePlanesCopy(p, bytes, size)) return -1;
    if (!p->planesFilled) return -1;
    const YUV_PICTURE picture{p->yBuffer,  int32_t(p->width), int32_t(p->height), p->yPitch,
                              p->uvBuffer, p->uvWidth,        p->uvHeight,        p->uvPitch};
    int converted = 0;
    if (planes && MoviePlanesToGraphs(picture, &m->yPlane, &m->uvPlane) == 0) {
        p->planesHold = 1;
        converted = 1;
    }
    if (image) {
        YuvPictureToXrgb(picture, &m->platformImage);
        p->imageHolds = 1;
        p->imageUnseen = 1;
        converted = 1;
    }
    return converted;
}

int PlatformMovieFrameTake(MOVIE_REC* m) {
    PLATFORM_MOVIE_REC* p = m->platformMovie;
    if (PlatformMovieFrameRead(m, 1, 0) < 0 && !p->imageHolds) return -1;
    const int unseen = p->imageUnseen;
    p->imageUnseen = 0;
    return unseen;
}

int PlatformMovieFrameAdvance(MOVIE_REC* m, int count) {
    PLATFORM_MOVIE_REC* p = m->platformMovie;
    if (count <= 0 || p->graph) return 0;
    p->wantedFrame = int32_t(std::min<int64_t>(int64_t(p->wantedFrame) + count, m->totalFrames - 1));
    if (p->lastSampleFrame < p->wantedFrame) {
        p->imageHolds = 0;
        p->planesHold = 0;
        FrameFetch(m);
    }
    return 0;
}

int PlatformMovieFrameSeek(MOVIE_REC* m, int frame) {
    PLATFORM_MOVIE_REC* p = m->platformMovie;
    if (frame < 0) return -1;
    // A graph seeks by its own clock, counted frames or not (one past its end ends it). A
    // frame time truncated to 100 ns puts a later frame's start too early, into the frame
    // before: up to 100 ns a frame more lands inside the frame itself.
    if (p->graph) {
        if (int64_t(frame) > INT64_MAX / (p->frameTime + 1)) return -1;
        return Platform::MovieGraph().PositionSet(p->graph, int64_t(frame) * (p->frameTime + 1)) ? 0 : -1;
    }
    if (frame >= m->totalFrames) return -1;
    const int64_t time =
        int64_t(MovieMulDiv(uint64_t(frame), uint64_t(p->rateDenominator) * kTicksPerSecond, p->rateNumerator));
    return SeekTo(m, frame, time);
}

int PlatformMovieSeek(MOVIE_REC* m, int milliseconds) {
    PLATFORM_MOVIE_REC* p = m->platformMovie;
    // The graph takes the time as it is; the reader's frame and the sound's time cannot go
    // below the start.
    if (p->graph) return Platform::MovieGraph().PositionSet(p->graph, int64_t(milliseconds) * 10000) ? 0 : -1;
    if (milliseconds < 0) milliseconds = 0;
    const uint64_t factor = uint64_t(p->rateNumerator) * 65536 / p->rateDenominator;
    const uint64_t frame = MovieMulDiv(uint64_t(milliseconds) * 1000, factor, 1000000ull * 65536);
    if (frame >= uint64_t(m->totalFrames)) return -1;
    if (SeekTo(m, int(frame), int64_t(milliseconds) * 10000) != 0) return -1;
    FrameFetch(m);
    return 0;
}

void PlatformMoviePlay(MOVIE_REC* m) {
    PLATFORM_MOVIE_REC* p = m->platformMovie;
    if (p->graph) {
        Platform::MovieGraph().Run(p->graph);
        return;
    }
    FrameFetch(m);
    if (m->sound != -1) SoundPlay(m->sound, kSoundPlayBack, 0);
    m->timeBase = int64_t(ClockUs());
    m->playTime = FramePlayTime(p, p->wantedFrame);
}

int PlatformMovieUpdate(HANDLE_ID handle, MOVIE_REC* m) {
    PLATFORM_MOVIE_REC* p = m->platformMovie;
    if (p->graph) return GraphUpdate(handle, m);
    if (m->stopped) {
        FrameFetch(m);
        return MovieUpdateEnd(handle, m, false);
    }
    const uint64_t now = ClockUs();
    MovieClockStep(m, now);
    const uint64_t factor = FrameRateFactor(p);
    int64_t due = int64_t(std::min<uint64_t>(
        MovieMulDiv(uint64_t(std::max<int64_t>(m->playTime, 0)), factor, 1000000ull * 65536), INT32_MAX));
    const bool loops = (m->playType & 2) != 0;
    if (due >= m->totalFrames) due = loops ? due % m->totalFrames : m->totalFrames - 1;
    const bool moved = due != p->wantedFrame;
    if (moved) {
        m->newFrame = 1;
        if (due < p->wantedFrame) {
            PlatformMovieFrameSeek(m, int(due));
        } else {
            int64_t distance = due - p->wantedFrame;
            // Two frames behind is taken as one: a late update rather than a slow movie.
            const int64_t tenth = p->frameTime / 100, whole = p->frameTime / 10;
            if (distance == 2 && (whole == 0 || (tenth + m->lastFrameTime - int64_t(now)) / whole < 2)) distance = 1;
            PlatformMovieFrameAdvance(m, int(distance));
        }
        m->lastFrameTime = int64_t(now);
    }
    return MovieUpdateEnd(handle, m, !moved && due == m->totalFrames - 1 && !loops);
}

int PlatformMovieTell(MOVIE_REC* m) {
    const PLATFORM_MOVIE_REC* p = m->platformMovie;
    if (p->graph) {
        int64_t position = 0;
        if (!Platform::MovieGraph().PositionGet(p->graph, &position)) return -1;
        return int(std::min<int64_t>(position / 10000, INT32_MAX));
    }
    return int(MovieMulDiv(uint64_t(p->wantedFrame), uint64_t(p->rateDenominator) * 1000, p->rateNumerator));
}

int PlatformMoviePause(MOVIE_REC* m) {
    return Platform::MovieGraph().Pause(m->platformMovie->graph) ? 0 : -1;
}

int PlatformMovieVolumeSet(MOVIE_REC* m, int volume) {
    Platform::MovieGraph().VolumeSet(m->platformMovie->graph, std::clamp(volume, 0, 10000) - 10000);
    return 0;
}

int PlatformMovieSpeedSet(MOVIE_REC* m, double rate) {
    Platform::MovieGraph().RateSet(m->platformMovie->graph, rate);
    return 0;
}

// The playing flag, but a graph found stopped at its end (without a loop) ends the movie.
int PlatformMoviePlayStateGet(MOVIE_REC* m) {
    PLATFORM_MOVIE_REC* p = m->platformMovie;
    Platform::MovieGraphService& graphs = Platform::MovieGraph();
    int64_t position = 0;
    if (graphs.State(p->graph, 1000) == 0 && !(m->playType & 2) && graphs.PositionGet(p->graph, &position) &&
        position >= p->endTime) {
        m->stopped = 1;
        m->playing = 0;
    }
    return m->playing;
}

}  // namespace MxLib
