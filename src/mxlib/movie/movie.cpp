/*
 * Manages movie handles: a movie opens through the layer's Theora decoder, or, for a file path,
 * through the system reader. It is then driven through play, pause, seek, volume, speed, update
 * and frame reads. A Theora movie keeps its own clock: each update adds the elapsed microseconds,
 * scaled by the speed rate, to playTime, turns that into a due frame and skips the decoder to it.
 * Records with a platformMovie pass most controls to the platform functions, and those with a
 * graph pass them on entirely. MovieModuleInit registers the handle type, window pause and resume
 * hooks and the MOVIE_PART table; every lookup fails until it sets g_movieModuleUp.
 */
#include "mxlib/movie/movie.h"

#include <algorithm>
#include <cstdint>

#include "mxlib/core/clock.h"
#include "mxlib/core/log.h"
#include "mxlib/core/math.h"
#include "mxlib/core/window_hooks.h"
#include "mxlib/file/file_access.h"
#include "mxlib/file/platform_file.h"
#include "mxlib/movie/movie_planes.h"
#include "mxlib/movie/platform_movie.h"
#include "mxlib/sound/sound.h"
#include "platform/movie_reader.h"

namespace MxLib {

namespace {

// The integer part of a rate x 65536 (rates past 2^40 taken as 2^40, NaN and below 0 as 0).
uint64_t RateFactor(double perSecond) {
    // Example: 29.97 per second gives 29.97 x 65536 = 1964113.92, kept as 1964113, a factor with
    // 16 fraction bits for MovieMulDiv.
    const double f = perSecond * 65536.0;
    // The f > 0 test also sends NaN to 0, since every comparison with NaN is false.
    return f >= 1099511627776.0 ? uint64_t(1) << 40 : f > 0 ? uint64_t(f) : 0;
}

}  // namespace

// a x b / c in 128 bits; saturates when the quotient does not fit.
uint64_t MovieMulDiv(uint64_t a, uint64_t b, uint64_t c) {
    uint64_t high, low;
    Mul64To128(a, b, high, low);
    // A high word at or above c means the quotient needs more than 64 bits, so the result
    // saturates instead.
    if (high >= c) return UINT64_MAX;
    return high == 0 ? low / c : Div128By64(high, low, c);
}

// Loads the movie's own file (or image) again as its sound track, kept when all sounds are
// deleted; `skipMask` leaves out the decoders that cannot read it.
void MovieSoundLoad(MOVIE_REC* m, const char16_t* path, const void* image, int imageSize, int skipMask) {
    SOUND_LOAD_PARAMS params;
    SoundLoadParamsInit(&params);
    params.keep = 1;
    params.movieSound = 1;
    params.skipMask = skipMask;
    HANDLE_ID sound = -1;
    if (path) {
        params.createKind = 3;
        sound = SoundFileLoad(&params, path, 1, -1, 0, nullptr);
    } else {
        params.createKind = 2;
        sound = SoundMemLoad(&params, 1, -1, image, imageSize, 1, -1, 0, nullptr);
    }
    // Any negative load result becomes -1, the value every check in this file reads as no sound.
    m->sound = sound < 0 ? -1 : sound;
    if (m->sound != -1) {
        m->soundTotalTime = int32_t(SoundTotalTimeGet(m->sound));
        m->soundFrequency = SoundFrequencyGet(m->sound);
    }
    // Set only when the track outlasts the picture; MovieTheoraUpdate then leaves the sound alone
    // at a wrap, and MovieTheoraPlay hands the sound the movie's play type.
    m->soundLonger = m->sound != -1 && m->totalTime < m->soundTotalTime ? 1 : 0;
}

// The time step of a running movie.
void MovieClockStep(MOVIE_REC* m, uint64_t now) {
    // A clock reading behind timeBase counts as zero elapsed time rather than a wrapped unsigned
    // difference, so this step never moves playTime backward.
    uint64_t elapsed = now > uint64_t(m->timeBase) ? now - uint64_t(m->timeBase) : 0;
    // Example: speed 2.0 gives factor 131072, so 16000 us elapsed become 16000 x 131072 / 65536 =
    // 32000 us of movie time.
    if (m->speedRate < 0.999999999 || m->speedRate > 1.0000000001)
        elapsed = MovieMulDiv(elapsed, RateFactor(m->speedRate), 65536);
    m->playTime += int64_t(elapsed);
    m->timeBase = int64_t(now);
}

// Runs after each Theora update. When the caller reports the last frame staying, the movie stops
// only once SoundIsPlaying no longer answers 1. The callback, if any, then gets the handle and
// callbackUser; the result is always 0.
int MovieUpdateEnd(HANDLE_ID handle, MOVIE_REC* m, bool lastFrameStays) {
    // The last picture stays until the sound track has ended.
    if (lastFrameStays && (m->sound == -1 || SoundIsPlaying(m->sound) != 1)) {
        m->playing = 0;
        m->stopped = 1;
    }
    if (m->callback) {
        m->callback(handle, m->callbackUser);
        m->callbackCalled = 1;
    }
    return 0;
}

namespace {

bool g_movieModuleUp = false;
// The layer has no setter for the movie load settings: they stay 0.
const uint32_t kMovieLoadSettings[3] = {0, 0, 0};

// Gives the record only when the module is up, the handle is not negative and its type bits name
// the movie type; the controls below answer a null with -1.
MOVIE_REC* MovieRecGet(HANDLE_ID handle) {
    if (!g_movieModuleUp || handle < 0) return nullptr;
    if ((uint32_t(handle) & kHandleTypeBitsMask) >> kHandleTypeShift != uint32_t(kHandleTypeMovie)) return nullptr;
    return reinterpret_cast<MOVIE_REC*>(HandleRecordGet(handle, kHandleTypeMovie, 0));
}

// The integer part of a value from a file or a caller, kept inside int32 (NaN gives 0).
int32_t TruncatedInt32(double v) {
    // Bounds are checked before the cast so it never sees an out-of-range value; v == v is false
    // only for NaN.
    return v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : v == v ? int32_t(v) : 0;
}

// The frame the play time has reached.
int64_t MovieFrameDue(const MOVIE_REC* m) {
    // Example: playTime 1000000 us at 30 fps has factor 1966080, and 1000000 x 1966080 /
    // 65536000000 = 30, so frame 30 is due.
    if (m->playTime <= 0) return 0;
    return int64_t(std::min<uint64_t>(MovieMulDiv(uint64_t(m->playTime), RateFactor(m->frameRate), 1000000ull * 65536),
                                      uint64_t(INT32_MAX)));
}

// The earliest play time at which `frame` is due: the frame due then is the frame itself,
// whatever the rounding of the rate.
int64_t MoviePlayTimeOf(const MOVIE_REC* m, int64_t frame) {
    const uint64_t factor = RateFactor(m->frameRate);
    // A zero factor (a rate of 0, below 0 or NaN) and frames at or before 0 all map to time 0.
    if (frame <= 0 || factor == 0) return 0;
    // Frames stay below 2^27, so the product fits.
    const uint64_t product = uint64_t(frame) * 1000000ull * 65536;
    const uint64_t time = product / factor;
    // Rounding up matters: at 30 fps frame 1 gives 65536000000 / 1966080 = 33333.3, and 33333 us
    // would be read back as frame 0, so 33334 is returned.
    return int64_t(time * factor < product ? time + 1 : time);
}

void MovieStreamClose(MOVIE_REC* m) {
    // A zero handle means no stream is open, so a second call does nothing.
    if (!m->streamHandle) return;
    if (m->streamKind == 0)
        FileStreamClose(m->streamHandle);
    else
        MemStreamClose(m->streamHandle);
    m->streamHandle = 0;
}

// Runs for each new record; it sets the -1 markers for no sound, planes or callback user, and a
// normal speed.
void MovieRecInit(HANDLE_HEADER* header) {
    MOVIE_REC* m = reinterpret_cast<MOVIE_REC*>(header);
    m->sound = -1;
    m->yPlane = m->uvPlane = -1;
    m->callbackUser = -1;
    m->speedRate = 1.0;
}

// The Theora decoder is closed before the stream it was opened on, and the sound handle goes with
// it. The platform side is closed next, and the platform image is released unless marked as not
// owned.
int MovieRecTerminate(HANDLE_HEADER* header) {
    MOVIE_REC* m = reinterpret_cast<MOVIE_REC*>(header);
    MoviePlanesDelete(&m->yPlane, &m->uvPlane);
    if (m->theoraFlag) {
        TheoraDecodeClose(m->theora);
        MovieStreamClose(m);
        if (m->sound != -1) HandleDelete(m->sound, 0, 0);
        m->sound = -1;
        m->theoraFlag = 0;
        m->theora = nullptr;
    }
    PlatformMovieClose(m);
    if (m->platformImage.pixels && !m->platformImageNotOwned) BaseImageRelease(&m->platformImage);
    return 0;
}

bool MovieTheoraOpen(MOVIE_REC* m, const char16_t* path, const void* image, int imageSize) {
    // Only the stream's handle outlives this call, in streamHandle, and streamKind records which
    // close function matches it.
    DATA_STREAM stream{};
    if (path) {
        const STREAM_HANDLE file = FileStreamOpen(path, 0, 1, 0);
        if (!file) return false;
        stream = DATA_STREAM{*FileStreamOpsGet(), file};
        m->streamKind = 0;
    } else {
        MEM_STREAM* memory = MemStreamOpen(image, uint32_t(imageSize));
        if (!memory) return false;
        stream = MemDataStream(memory);
        m->streamKind = 1;
    }
    m->streamHandle = stream.handle;
    // Through MoviePartOpen this is 0, since kMovieLoadSettings holds zeros; the same value goes
    // to both option parameters.
    const int option = int(m->loadSettings[2]);
    m->theora = TheoraDecodeOpen(&stream, 20, option, option, 0);
    // The stream is closed here on failure; MovieOpen then tries the system reader, but only for a
    // path.
    if (!m->theora) {
        MovieStreamClose(m);
        return false;
    }
    THEORA_INFO info;
    TheoraInfoGet(m->theora, &info);
    m->width = info.width;
    m->height = info.height;
    m->totalFrames = info.totalFrames;
    m->frameRate = info.frameRate;
    // Example: 300 frames at 30 fps give 1000 / 30 x 300 = 10000 ms. totalTime is set before
    // MovieSoundLoad, which compares it with the track for soundLonger.
    m->totalTime = TruncatedInt32(1000.0 / m->frameRate * m->totalFrames);
    m->theoraFlag = 1;
    // Only Ogg Vorbis.
    MovieSoundLoad(m, path, image, imageSize, -3);
    m->speedRate = 1.0;
    m->frameImage = TheoraFrameImageGet(m->theora);
    return true;
}

int MovieTheoraUpdate(HANDLE_ID handle, MOVIE_REC* m) {
    const uint64_t now = ClockUs();
    // A stopped movie keeps its playTime, so its due frame stays put.
    if (!m->stopped) MovieClockStep(m, now);
    int64_t due = MovieFrameDue(m);
    const bool loops = (m->playType & 2) != 0;
    // Example with 300 frames: when looping, due 310 becomes 10; otherwise it holds at 299, the
    // last frame.
    if (due >= m->totalFrames) due = loops ? due % m->totalFrames : m->totalFrames - 1;
    const int current = TheoraCurrentFrameGet(m->theora);
    if (due != current) {
        m->newFrame = 1;
        int64_t distance = due - current;
        // A due frame behind the current one is reached by skipping forward past the end: from 295
        // to 5 of 300 is 5 - 295 + 300 = 10 frames.
        if (due < current) {
            distance += m->totalFrames;
            // At the wrap the sound is played again with the new pass, unless the track is the
            // longer one and runs by itself.
            if (!m->soundLonger && m->sound != -1) SoundPlay(m->sound, kSoundPlayBack, 1);
        }
        TheoraFrameSkip(m->theora, int(distance));
        m->lastFrameTime = int64_t(now);
    }
    // The end step sees the last frame as staying only when nothing moved, that frame is shown,
    // and the movie does not loop.
    return MovieUpdateEnd(handle, m, due == current && due == m->totalFrames - 1 && !loops);
}

void MovieTheoraPlay(MOVIE_REC* m) {
    m->timeBase = int64_t(ClockUs());
    // playTime restarts at the earliest time of the frame the decoder shows, so a paused movie
    // resumes on that frame instead of jumping ahead.
    m->playTime = MoviePlayTimeOf(m, TheoraCurrentFrameGet(m->theora));
    // A longer track plays with the movie's play type; otherwise it plays with kSoundPlayBack and
    // the picture restarts it at each wrap.
    if (m->sound != -1) SoundPlay(m->sound, m->soundLonger && m->playType != 0 ? m->playType : kSoundPlayBack, 0);
}

// The forms a hardware graph takes before the RGB image: the decoder's platform surface, else
// plane graphs for the back end's shaders. False when the frame has neither.
bool MovieFrameHardwareGet(MOVIE_REC* m, MOVIE_FRAME* frame) {
    if (m->theoraFlag) {
        THEORA_DECODE_REC* d = m->theora;
        if (TheoraSurfaceGet(d)) {
            frame->newFrame = TheoraFrameToImage(d, 0, 0, 1, 0) == 1 ? 1 : 0;
            frame->surfaceMovie = m;
            return true;
        }
        // When MoviePlanesWished declines, false sends MovieFrameGet to the RGB image.
        if (!MoviePlanesWished()) return false;
        const int read = TheoraFrameToImage(d, 0, 1, 0, 0);
        // Planes that cannot be had (an old shader model, a failed image) leave the RGB image.
        if (!d->planesHold || d->yGraph == -1 || d->uvGraph == -1) return false;
        frame->newFrame = read == 1 ? 1 : 0;
        frame->yGraph = d->yGraph;
        frame->uvGraph = d->uvGraph;
        return true;
    }
    if (!MoviePlanesWished()) return false;
    PlatformMovieFrameRead(m, 0, 1);
    if (!m->platformMovie->planesHold || m->yPlane == -1 || m->uvPlane == -1) return false;
    // The graph is drawn from the movie's own frame graphs on every update.
    frame->newFrame = 1;
    frame->yGraph = m->yPlane;
    frame->uvGraph = m->uvPlane;
    return true;
}

// The frame is rebuilt on each call. frameCopied points at the record so the graph can mark the
// frame as held. The hardware forms are tried first; when they decline, the frame is decoded into
// the RGB image, and a read of 1 marks it new.
int MovieFrameGet(HANDLE_ID handle, int hardware, MOVIE_FRAME* frame) {
    MOVIE_REC* m = MovieRecGet(handle);
    if (!m || !frame || (!m->theoraFlag && !m->platformMovie)) return -1;
    *frame = MOVIE_FRAME{};
    frame->frameCopied = &m->frameCopied;
    frame->theora = m->theoraFlag;
    frame->yGraph = frame->uvGraph = -1;
    if (hardware && MovieFrameHardwareGet(m, frame)) return 0;
    const int read = m->theoraFlag ? TheoraFrameToImage(m->theora, 1, 0, 0, 0) : PlatformMovieFrameTake(m);
    frame->image = m->frameImage;
    frame->newFrame = read == 1 ? 1 : 0;
    return 0;
}

// The option and async context are ignored; the load settings come from MovieLoadSettingsCopy.
HANDLE_ID MoviePartOpen(HANDLE_ID owner, const char16_t* path, const void* fileImage, int fileSize, int, void*,
                        int* width, int* height) {
    uint32_t settings[3];
    MovieLoadSettingsCopy(settings);
    return MovieOpen(owner, settings, path, fileImage, fileSize, width, height, 0);
}

// One static table; MovieModuleTerminate compares MoviePartGet with its address so it removes only
// this installation.
const MOVIE_PART kMoviePart = [] {
    MOVIE_PART p;
    p.Open = MoviePartOpen;
    p.PlayStateGet = MoviePlayStateGet;
    p.TotalFrameGet = MovieTotalFrameGet;
    p.FrameTimeGet = MovieFrameTimeGet;
    p.Play = MoviePlay;
    p.Pause = MoviePause;
    p.Seek = MovieSeek;
    p.Tell = MovieTell;
    p.VolumeSet = MovieVolumeSet;
    p.SpeedSet = MovieSpeedSet;
    p.Update = MovieUpdate;
    p.FrameCallbackSet = MovieFrameCallbackSet;
    p.FrameGet = MovieFrameGet;
    return p;
}();

void MoviesPauseHook() {
    MoviePauseAll();
}
void MoviesResumeHook() {
    MovieResumeAll();
}

// Every live movie handle, in turn.
template <typename Visit>
void MovieEach(Visit visit) {
    HANDLE_MANAGER& manager = g_HandleManageArray[kHandleTypeMovie];
    // Only slots from lowestIndex to highestIndex are walked, skipping empty ones; a count of 0
    // skips the walk.
    for (int i = manager.lowestIndex; manager.count > 0 && i <= manager.highestIndex; ++i) {
        HANDLE_HEADER* header = manager.slots[i];
        if (header) visit(header->handle, reinterpret_cast<MOVIE_REC*>(header));
    }
}

}  // namespace

int MovieModuleInit() {
    // A second init answers -1 and changes nothing.
    if (g_movieModuleUp) return -1;
    HandleManageInit(kHandleTypeMovie, sizeof(MOVIE_REC), kMovieHandleMax, &MovieRecInit, &MovieRecTerminate, nullptr,
                     "Movie");
    WINDOW_PART_HOOKS& hooks = WindowPartHooksGet();
    // Hooks already set by someone else are kept; only empty ones get this file's.
    if (!hooks.MoviesPause) hooks.MoviesPause = &MoviesPauseHook;
    if (!hooks.MoviesResume) hooks.MoviesResume = &MoviesResumeHook;
    MoviePartSet(&kMoviePart);
    // Only this process's own leftovers: another running program's copy may not be open yet.
    char16_t prefix[kMovieTempOwnPrefixUnits];
    MovieTempOwnPrefix(prefix);
    TempFilesRemove(prefix);
    // Set last, so MovieRecGet refuses handles until every step above is done.
    g_movieModuleUp = true;
    return 0;
}

// Ends the handle type, removes this process's temp files, ends the system reader, and uninstalls
// the part only if it is still this file's table.
int MovieModuleTerminate() {
    if (!g_movieModuleUp) return -1;
    HandleManageTerm(kHandleTypeMovie);
    char16_t prefix[kMovieTempOwnPrefixUnits];
    MovieTempOwnPrefix(prefix);
    TempFilesRemove(prefix);
    Platform::MovieReader().ModuleEnd();
    if (MoviePartGet() == &kMoviePart) MoviePartSet(nullptr);
    g_movieModuleUp = false;
    return 0;
}

HANDLE_ID MovieOpen(HANDLE_ID owner, const uint32_t* loadSettings, const char16_t* path, const void* image,
                    int imageSize, int* width, int* height, int) {
    if (!g_movieModuleUp) return -1;
    const HANDLE_ID handle = HandleAdd(kHandleTypeMovie, 0, -1);
    if (handle == -1) return -1;
    MOVIE_REC* m = reinterpret_cast<MOVIE_REC*>(HandleLookup(handle));
    m->owner = owner;
    for (int i = 0; i < 3; ++i) m->loadSettings[i] = loadSettings ? loadSettings[i] : 0;
    // Theora is tried first, from the path or, without one, from the image; a failed image gets no
    // second try, since the system reader takes only a path.
    if (!MovieTheoraOpen(m, path, path ? nullptr : image, imageSize) && (!path || PlatformMovieOpen(m, path) != 0)) {
        // Neither Theora nor anything the system reads.
        LogPutUtf16(path ? u"ムービーファイルオープン処理時にエラーが発生しました"
                         : u"ムービーファイルオープン処理時に失敗しました");
        HandleDelete(handle, 0, 0);
        return -1;
    }
    if (width) *width = m->width;
    if (height) *height = m->height;
    m->newFrame = 0;
    // A new movie starts stopped and not playing, with play type 1; MoviePlay starts its clock.
    m->stopped = 1;
    m->playing = 0;
    m->playType = 1;
    return handle;
}

MOVIE_REC* MovieDataGet(HANDLE_ID handle) {
    return MovieRecGet(handle);
}

// A running movie is left as is. With resumeOnly 1 only a movie paused with keep, so still
// playing, restarts, which is how MovieResumeAll brings back what MoviePauseAll stopped. Play type
// -1 keeps the old type and 0 becomes 1.
int MoviePlay(HANDLE_ID handle, int playType, int resumeOnly) {
    MOVIE_REC* m = MovieRecGet(handle);
    if (!m) return -1;
    if (!m->stopped || (resumeOnly == 1 && !m->playing)) return 0;
    m->newFrame = 0;
    m->stopped = 0;
    if (playType != -1) m->playType = playType == 0 ? 1 : playType;
    m->playing = 1;
    if (m->theoraFlag) MovieTheoraPlay(m);
    if (m->platformMovie) PlatformMoviePlay(m);
    return 0;
}

// When PlatformMoviePause fails on a graph movie, the state stays as it was. Otherwise the sound
// stops and one last update, run while not yet stopped, brings the picture and playTime up to now.
int MoviePause(HANDLE_ID handle, int keep) {
    MOVIE_REC* m = MovieRecGet(handle);
    if (!m) return -1;
    if (m->stopped) return 0;
    if (m->platformMovie && m->platformMovie->graph) {
        if (PlatformMoviePause(m) != 0) return 0;
    } else if (m->theoraFlag || m->platformMovie) {
        if (m->sound != -1) SoundStop(m->sound, 0);
        MovieUpdate(handle, 0);
    }
    m->stopped = 1;
    // With keep, playing stays 1 so MovieResumeAll can find the movie.
    if (!keep) m->playing = 0;
    return 0;
}

int MoviePauseAll() {
    if (!g_movieModuleUp) return -1;
    MovieEach([](HANDLE_ID handle, MOVIE_REC* m) {
        if (!m->stopped) MoviePause(handle, 1);
    });
    return 0;
}

int MovieResumeAll() {
    if (!g_movieModuleUp) return -1;
    MovieEach([](HANDLE_ID handle, MOVIE_REC* m) {
        // A play type of 0 is replaced by 1, as MoviePlay does.
        if (m->stopped && m->playing) MoviePlay(handle, m->playType == 0 ? 1 : m->playType, 1);
    });
    return 0;
}

int MovieSeek(HANDLE_ID handle, int milliseconds) {
    MOVIE_REC* m = MovieRecGet(handle);
    if (!m) return -1;
    m->newFrame = 0;
    if (m->platformMovie) return PlatformMovieSeek(m, milliseconds);
    if (!m->theoraFlag) return -1;
    // A time at or past the end is refused with -1.
    if (milliseconds >= m->totalTime) return -1;
    // The picture goes to its first frame for a time before the start; the sound track, which
    // refuses a negative position, goes there with it.
    if (milliseconds < 0) milliseconds = 0;
    TheoraSeekToTime(m->theora, int64_t(milliseconds) * 1000);
    // playTime follows the frame the decoder reports after the seek, while the sound gets the
    // asked milliseconds.
    m->playTime = MoviePlayTimeOf(m, TheoraCurrentFrameGet(m->theora));
    if (m->sound != -1) {
        // The sound is stopped around the change of position only while playing, and restarted
        // after it so both go on together.
        if (m->playing) SoundStop(m->sound, 0);
        SoundCurrentTimeSet(milliseconds, m->sound);
        if (m->playing) SoundPlay(m->sound, kSoundPlayBack, 0);
    }
    return 0;
}

int MovieTell(HANDLE_ID handle) {
    MOVIE_REC* m = MovieRecGet(handle);
    if (!m || (!m->theoraFlag && !m->platformMovie)) return -1;
    // A graph's position is its own clock's: asking it moves no pictures.
    if (m->platformMovie && m->platformMovie->graph) return PlatformMovieTell(m);
    // The update first brings the current frame up to the time now.
    MovieUpdate(handle, 0);
    if (m->platformMovie) return PlatformMovieTell(m);
    // Example: frame 90 at 30 fps gives 90 x 1000 / 30 = 3000 ms.
    return TruncatedInt32(TheoraCurrentFrameGet(m->theora) * 1000 / m->frameRate);
}

int MovieVolumeSet(int volume, HANDLE_ID handle) {
    MOVIE_REC* m = MovieRecGet(handle);
    if (!m) return -1;
    if (m->platformMovie && m->platformMovie->graph) return PlatformMovieVolumeSet(m, volume);
    // A system-read movie's level stays on the 0-10000 scale, as a graph's does; a Theora
    // movie's goes to its sound as given.
    if (m->platformMovie) volume = std::clamp(volume, 0, 10000);
    if (m->sound != -1) SoundVolumeLevelSet(volume, m->sound);
    return 0;
}

int MovieSpeedSet(HANDLE_ID handle, double rate) {
    MOVIE_REC* m = MovieRecGet(handle);
    if (!m) return -1;
    if (!m->theoraFlag && !m->platformMovie) return 0;
    if (m->platformMovie && m->platformMovie->graph) return PlatformMovieSpeedSet(m, rate);
    // MovieClockStep reads this rate. The sound's frequency is scaled from the one read at load:
    // 44100 at rate 1.5 gives 66150, so the track keeps pace.
    m->speedRate = rate;
    if (m->sound != -1) SoundFrequencySet(TruncatedInt32(m->soundFrequency * rate), m->sound);
    return 0;
}

int MoviePlayStateGet(HANDLE_ID handle) {
    MOVIE_REC* m = MovieRecGet(handle);
    if (m && m->platformMovie && m->platformMovie->graph) return PlatformMoviePlayStateGet(m);
    return m ? m->playing : -1;
}

int MovieTotalFrameGet(HANDLE_ID handle) {
    MOVIE_REC* m = MovieRecGet(handle);
    return m ? m->totalFrames : -1;
}

int64_t MovieFrameTimeGet(HANDLE_ID handle) {
    MOVIE_REC* m = MovieRecGet(handle);
    if (!m) return -1;
    if (m->platformMovie) return m->platformMovie->frameTime / 10;
    // For Theora, microseconds per frame: 30 fps gives 33333; a record with neither back end gives
    // 0.
    return m->theoraFlag ? TruncatedInt32(1000000.0 / m->frameRate) : 0;
}

int MovieFrameCallbackSet(HANDLE_ID handle, MovieFrameCallback callback, HANDLE_ID user) {
    MOVIE_REC* m = MovieRecGet(handle);
    if (!m) return -1;
    m->callback = callback;
    m->callbackUser = user;
    return 0;
}

int MovieUpdate(HANDLE_ID handle, int) {
    MOVIE_REC* m = MovieRecGet(handle);
    if (!m) return -1;
    // A system-read movie has its own update; a record with neither back end answers 0.
    if (m->platformMovie) return PlatformMovieUpdate(handle, m);
    if (!m->theoraFlag) return 0;
    return MovieTheoraUpdate(handle, m);
}

int MovieSurfaceReleaseRequest(HANDLE_ID handle) {
    MOVIE_REC* m = MovieRecGet(handle);
    if (!m) return -1;
    // Only a Theora decoder gets the mark; other movies answer 0 with nothing done.
    if (m->theoraFlag) TheoraSurfaceReleaseMark(m->theora);
    return 0;
}

int MovieLoadSettingsCopy(uint32_t* destination) {
    // Always copies the three zeros of kMovieLoadSettings.
    for (int i = 0; i < 3; ++i) destination[i] = kMovieLoadSettings[i];
    return 0;
}

}  // namespace MxLib
