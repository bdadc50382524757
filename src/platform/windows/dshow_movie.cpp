// Movies played by a DirectShow graph of the system (the fallback when Media Foundation
// cannot read a file): the graph renders the file, sound included, and the video goes to
// the layer's own renderer, which keeps the newest frame for the main thread.
#include "platform/windows/dshow_movie.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace Platform::Native {

namespace {

// The video subtype of a four-character code.
constexpr GUID FourCcSubtype(uint32_t code) {
    // Builds the GUID DirectShow uses for a FOURCC subtype: the code as the first field, followed
    // by the fixed base shared by all such subtypes.
    return GUID{code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// Pairs a DirectShow subtype with the layer's frame format code and, for RGB, the bits per pixel
// that MovieRenderTypeCheck uses for the pitch and the row order.
struct RenderSubtype {
    GUID id;
    int32_t code;
    int bits;  // per pixel of an RGB frame; 0 for YUV
};

// Tested in this order.
const RenderSubtype kRenderSubtypes[] = {
    {MEDIASUBTYPE_RGB8, kMovieFramePal8, 8},         {MEDIASUBTYPE_RGB555, kMovieFrameRgb555, 16},
    {MEDIASUBTYPE_RGB565, kMovieFrameRgb565, 16},    {FourCcSubtype(0x3131564E), kMovieFrameNv11, 0},  // "NV11"
    {FourCcSubtype(0x55595659), kMovieFrameYvyu, 0},                                                   // "YVYU"
    {FourCcSubtype(0x59565955), kMovieFrameUyvy, 0},                                                   // "UYVY"
    {FourCcSubtype(0x32595559), kMovieFrameYuy2, 0},                                                   // "YUY2"
    {FourCcSubtype(0x3231564E), kMovieFrameNv12, 0},                                                   // "NV12"
    {FourCcSubtype(0x32315659), kMovieFrameYv12, 0},                                                   // "YV12"
    {MEDIASUBTYPE_RGB32, kMovieFrameXrgb8, 32},      {MEDIASUBTYPE_RGB24, kMovieFrameRgb24, 24},
};

// Largest width and absolute height accepted, which also bounds the frame size arithmetic below.
constexpr LONG kRenderSizeMax = 16384;

// Frees a media type whose struct was itself allocated with CoTaskMemAlloc, as
// IMediaSample::GetMediaType hands them out: its contents first, then the struct.
void MediaTypeDelete(AM_MEDIA_TYPE* type) {
    if (!type) return;
    DsMediaTypeFree(*type);
    CoTaskMemFree(type);
}

}  // namespace

// Accepts only video with a VIDEOINFOHEADER format block whose subtype is in kRenderSubtypes and
// whose size is in range, and derives the frame layout from it. E_POINTER, E_INVALIDARG and E_FAIL
// tell apart a null type, a wrong format block and an unsupported type; format and bottomUp may be
// null when only the verdict is wanted.
HRESULT MovieRenderTypeCheck(const AM_MEDIA_TYPE* type, MovieGraphInfo* format, bool* bottomUp) {
    if (!type) return E_POINTER;
    if (!IsEqualGUID(type->majortype, MEDIATYPE_Video)) return E_FAIL;
    if (!IsEqualGUID(type->formattype, FORMAT_VideoInfo) || !type->pbFormat ||
        type->cbFormat < sizeof(VIDEOINFOHEADER)) {
        return E_INVALIDARG;
    }
    const RenderSubtype* found = nullptr;
    for (const RenderSubtype& s : kRenderSubtypes)
        if (IsEqualGUID(type->subtype, s.id)) {
            found = &s;
            break;
        }
    if (!found) return E_FAIL;
    const auto* video = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
    const LONG width = video->bmiHeader.biWidth, rows = video->bmiHeader.biHeight;
    // Width must be positive; a negative height marks a top-down frame, so only zero and sizes
    // past the limit are refused.
    if (width <= 0 || width > kRenderSizeMax || rows == 0 || rows < -kRenderSizeMax || rows > kRenderSizeMax)
        return E_FAIL;
    const size_t w = size_t(width), h = size_t(std::labs(rows));
    MovieGraphInfo f{};
    f.format = found->code;
    f.width = uint32_t(w);
    f.height = uint32_t(h);
    // A negative average frame time is reported as 0.
    f.frameTime = std::max<REFERENCE_TIME>(video->AvgTimePerFrame, 0);
    switch (found->code) {
        case kMovieFrameYv12:
        case kMovieFrameNv12:
            // Whole chroma samples only: the frame converters take no partial ones.
            if (w % 2 || h % 2) return E_FAIL;
            f.pitch = int32_t(w);
            // Full luma plane plus two quarter-size chroma planes: 640x480 gives 307200 +
            // 2*320*240 = 460800 bytes.
            f.frameBytes = w * h + 2 * (w / 2) * (h / 2);
            break;
        case kMovieFrameNv11:
            // Four-pixel groups share chroma: 640x480 gives 307200 + 320*480 = 460800 bytes.
            if (w % 4) return E_FAIL;
            f.pitch = int32_t(w);
            f.frameBytes = w * h + (w / 2) * h;
            break;
        case kMovieFrameYuy2:
        case kMovieFrameUyvy:
        case kMovieFrameYvyu:
            if (w % 2) return E_FAIL;
            // Two bytes per pixel with no padding: 640 wide gives a pitch of 1280 and 614400 bytes
            // at 480 rows.
            f.pitch = int32_t(w * 2);
            f.frameBytes = w * 2 * h;
            break;
        default:
            // RGB rows are padded to four bytes: 101 pixels of RGB24 give 303 bytes, rounded up to
            // a pitch of 304.
            f.pitch = int32_t((w * size_t(found->bits) / 8 + 3) & ~size_t(3));
            f.frameBytes = size_t(f.pitch) * h;
            break;
    }
    if (found->code == kMovieFramePal8) {
        // The palette follows the header, as many entries as the format holds.
        const size_t room = (type->cbFormat - sizeof(VIDEOINFOHEADER)) / sizeof(RGBQUAD);
        const DWORD used = video->bmiHeader.biClrUsed;
        // A biClrUsed of 0 means a full 256-entry palette; 16 entries of room after the header
        // with biClrUsed 0 give 16 colours, and the entries past count stay zero.
        const size_t count = std::min<size_t>({room, 256, used ? size_t(used) : 256});
        const auto* colours = reinterpret_cast<const RGBQUAD*>(type->pbFormat + sizeof(VIDEOINFOHEADER));
        for (size_t i = 0; i < count; ++i)
            f.palette[i] = uint32_t(colours[i].rgbRed) << 16 | uint32_t(colours[i].rgbGreen) << 8 | colours[i].rgbBlue;
    }
    if (format) *format = f;
    // RGB frames stored bottom-up unless the height is negative; YUV frames never are.
    if (bottomUp) *bottomUp = found->bits != 0 && rows > 0;
    return S_OK;
}

// ---- the input pin

D_CMovieRenderPin::D_CMovieRenderPin(D_CMovieRender& renderer)
    : DsPinBase(renderer, PINDIR_INPUT, L"In"), renderer_(renderer) {}

// Answers for both of the pin's interfaces; IMemInputPin is how the upstream pin delivers samples.
HRESULT STDMETHODCALLTYPE D_CMovieRenderPin::QueryInterface(REFIID id, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualGUID(id, IID_IUnknown) || IsEqualGUID(id, IID_IPin)) {
        *out = static_cast<IPin*>(this);
    } else if (IsEqualGUID(id, IID_IMemInputPin)) {
        *out = static_cast<IMemInputPin*>(this);
    } else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

// Checks run in order: already connected, not stopped, then the type through FormatSet, which also
// sizes the frame buffer; only then is the peer stored.
HRESULT STDMETHODCALLTYPE D_CMovieRenderPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
    if (!connector || !type) return E_POINTER;
    if (Connected()) return VFW_E_ALREADY_CONNECTED;
    FILTER_STATE state = State_Stopped;
    renderer_.GetState(0, &state);
    if (state != State_Stopped) return VFW_E_NOT_STOPPED;
    if (FAILED(renderer_.FormatSet(type))) return VFW_E_TYPE_NOT_ACCEPTED;
    return ConnectionSet(connector, *type) ? S_OK : E_OUTOFMEMORY;
}

// A decoder asks before it changes its output while connected: another frame size is
// refused, so that it keeps the size the movie opened with.
HRESULT STDMETHODCALLTYPE D_CMovieRenderPin::QueryAccept(const AM_MEDIA_TYPE* type) {
    MovieGraphInfo format{};
    // A type that fails the check is refused the same way as a different size.
    if (FAILED(MovieRenderTypeCheck(type, &format, nullptr))) return S_FALSE;
    return renderer_.FormatFits(format) ? S_OK : S_FALSE;
}

// Offers no preferred type, so the connecting pin must propose its own.
HRESULT STDMETHODCALLTYPE D_CMovieRenderPin::EnumMediaTypes(IEnumMediaTypes** out) {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) DsTypeEnum(nullptr);
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE D_CMovieRenderPin::EndOfStream() {
    renderer_.EndOfStream();
    return S_OK;
}

// BeginFlush and EndFlush bracket a seek; Flush turns flushing_ on and off and wakes any waiting
// Receive.
HRESULT STDMETHODCALLTYPE D_CMovieRenderPin::BeginFlush() {
    renderer_.Flush(true);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CMovieRenderPin::EndFlush() {
    renderer_.Flush(false);
    return S_OK;
}

// May block while paused or until the sample's time comes; see SampleRender.
HRESULT STDMETHODCALLTYPE D_CMovieRenderPin::Receive(IMediaSample* sample) {
    return renderer_.SampleRender(sample);
}

// Stops at the first sample not giving S_OK: with three samples and a flush during the second,
// *done is 1 and S_FALSE is returned.
HRESULT STDMETHODCALLTYPE D_CMovieRenderPin::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* done) {
    if (!samples || !done) return E_POINTER;
    *done = 0;
    for (LONG i = 0; i < count; ++i) {
        const HRESULT hr = Receive(samples[i]);
        if (hr != S_OK) return hr;
        ++*done;
    }
    return S_OK;
}

// ---- the renderer

D_CMovieRender::D_CMovieRender() : pin_(*this) {}

D_CMovieRender::~D_CMovieRender() {
    // The last reference is gone, so no streaming thread is inside: the buffer goes now.
    if (seeking_) {
        // The aggregated object's interfaces count on this one: hold it while it goes.
        DsCounted::Add();
        seeking_->Release();
    }
    if (clock_) clock_->Release();
    // frame_ is null if no format was ever set; free accepts that.
    std::free(frame_);
}

// Creates the system's seeking pass-through aggregated inside this filter, so seek calls made on
// the renderer reach upstream through the input pin; an aggregated object must be asked for
// IID_IUnknown. Returns true at once when already attached.
bool D_CMovieRender::SeekingAttach() {
    if (seeking_) return true;
    IUnknown* outer = static_cast<IBaseFilter*>(this);
    if (FAILED(CoCreateInstance(CLSID_SeekingPassThru, outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(&seeking_)))) {
        seeking_ = nullptr;
        return false;
    }
    ISeekingPassThru* pass = nullptr;
    const bool ok = SUCCEEDED(seeking_->QueryInterface(IID_ISeekingPassThru, reinterpret_cast<void**>(&pass))) &&
                    SUCCEEDED(pass->Init(TRUE, &pin_));
    if (pass) pass->Release();
    return ok;
}

// IMediaSeeking and IMediaPosition are answered by the aggregated object, which counts references
// through this filter, so no AddRef is added on that path; without it they are not offered.
HRESULT STDMETHODCALLTYPE D_CMovieRender::QueryInterface(REFIID id, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (BaseInterface(id)) {
        *out = static_cast<IBaseFilter*>(this);
    } else if (IsEqualGUID(id, IID_IAMFilterMiscFlags)) {
        *out = static_cast<IAMFilterMiscFlags*>(this);
    } else if ((IsEqualGUID(id, IID_IMediaSeeking) || IsEqualGUID(id, IID_IMediaPosition)) && seeking_) {
        return seeking_->QueryInterface(id, out);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

// Wakes any Receive waiting while paused or for its time, which then sees State_Stopped and
// returns VFW_E_WRONG_STATE; preroll and end restart with the next pause.
HRESULT STDMETHODCALLTYPE D_CMovieRender::Stop() {
    std::lock_guard<std::mutex> hold(lock_);
    state_ = State_Stopped;
    prerolled_ = ended_ = false;
    changed_.notify_all();
    return S_OK;
}

// Paused, a renderer is ready once it holds a frame (or the stream has ended).
HRESULT STDMETHODCALLTYPE D_CMovieRender::Pause() {
    std::lock_guard<std::mutex> hold(lock_);
    // Only a pause from stopped starts a fresh preroll; pausing from running keeps the frame
    // already held.
    if (state_ == State_Stopped) prerolled_ = ended_ = false;
    state_ = State_Paused;
    changed_.notify_all();
    // S_FALSE tells the graph the pause has not finished yet; an unconnected pin has nothing to
    // wait for.
    return prerolled_ || ended_ || !pin_.Connected() ? S_OK : S_FALSE;
}

// start is the stream time base: SampleRender shows a sample once the clock reaches start plus its
// time. An end reached while paused is reported here, outside the lock.
HRESULT STDMETHODCALLTYPE D_CMovieRender::Run(REFERENCE_TIME start) {
    bool ended;
    {
        std::lock_guard<std::mutex> hold(lock_);
        start_ = start;
        state_ = State_Running;
        ended = ended_;
        changed_.notify_all();
    }
    if (ended) CompleteNotify();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CMovieRender::GetState(DWORD timeout, FILTER_STATE* state) {
    if (!state) return E_POINTER;
    std::unique_lock<std::mutex> hold(lock_);
    // Not ready only while paused on a connected pin that has neither a frame nor an end.
    auto ready = [this] { return state_ != State_Paused || prerolled_ || ended_ || !pin_.Connected(); };
    // A timeout of 0 checks once without waiting.
    if (timeout == INFINITE)
        changed_.wait(hold, ready);
    else
        changed_.wait_for(hold, std::chrono::milliseconds(timeout), ready);
    *state = state_;
    // VFW_S_STATE_INTERMEDIATE when the wait ran out before the renderer was ready.
    return ready() ? S_OK : VFW_S_STATE_INTERMEDIATE;
}

HRESULT STDMETHODCALLTYPE D_CMovieRender::SetSyncSource(IReferenceClock* clock) {
    std::lock_guard<std::mutex> hold(lock_);
    // Takes the new reference before dropping the old, so passing the same clock again keeps it
    // alive.
    if (clock) clock->AddRef();
    if (clock_) clock_->Release();
    clock_ = clock;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE D_CMovieRender::GetSyncSource(IReferenceClock** clock) {
    if (!clock) return E_POINTER;
    std::lock_guard<std::mutex> hold(lock_);
    *clock = clock_;
    if (clock_) clock_->AddRef();
    return S_OK;
}

// False until a connection has set a format.
bool D_CMovieRender::FormatGet(MovieGraphInfo* info) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!formatSet_) return false;
    *info = format_;
    return true;
}

namespace {

bool SameLayout(const MovieGraphInfo& a, const MovieGraphInfo& b) {
    return a.format == b.format && a.width == b.width && a.height == b.height && a.pitch == b.pitch &&
           a.frameBytes == b.frameBytes;
}

}  // namespace

bool D_CMovieRender::FormatFits(const MovieGraphInfo& format) {
    std::lock_guard<std::mutex> hold(lock_);
    // With no format yet, any layout fits.
    return !formatSet_ || SameLayout(format, format_);
}

int D_CMovieRender::FrameTake(uint8_t* to, const MovieGraphInfo& layout, uint32_t* palette) {
    std::lock_guard<std::mutex> hold(lock_);
    // A reconnection while stopped may have brought another layout: `to` holds only the one
    // it was made for.
    if (!formatSet_ || !newFrame_ || !SameLayout(format_, layout)) return 0;
    std::memcpy(to, frame_, format_.frameBytes);
    if (palette && format_.format == kMovieFramePal8) std::memcpy(palette, framePalette_, sizeof framePalette_);
    // Each frame is handed out once: a second call returns 0 until another sample is stored; 1
    // means a frame was copied.
    newFrame_ = false;
    return 1;
}

bool D_CMovieRender::Ended() {
    std::lock_guard<std::mutex> hold(lock_);
    return ended_;
}

// Checks the type, then under the lock adopts its layout and palette, growing frame_ when needed.
HRESULT D_CMovieRender::FormatSet(const AM_MEDIA_TYPE* type) {
    MovieGraphInfo format{};
    bool bottomUp = false;
    const HRESULT checked = MovieRenderTypeCheck(type, &format, &bottomUp);
    if (FAILED(checked)) return checked;
    std::lock_guard<std::mutex> hold(lock_);
    // Only while stopped (the pin checks), so no streaming thread writes the buffer.
    if (format.frameBytes > frameCapacity_) {
        // The buffer only grows: after a 614400-byte format, a 460800-byte one keeps the larger
        // buffer; a new buffer starts zeroed.
        auto* grown = static_cast<uint8_t*>(std::calloc(format.frameBytes, 1));
        if (!grown) return E_OUTOFMEMORY;
        std::free(frame_);
        frame_ = grown;
        frameCapacity_ = format.frameBytes;
    }
    format_ = format;
    std::memcpy(framePalette_, format.palette, sizeof framePalette_);
    bottomUp_ = bottomUp;
    formatSet_ = true;
    // A frame held under the old layout is not handed out.
    newFrame_ = false;
    // A new connection starts with no pending type change.
    retypedAway_ = false;
    return S_OK;
}

HRESULT D_CMovieRender::SampleRender(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    // A sample may bring a new type: one of the same layout and size is taken (its row
    // order and its palette may change); any other is dropped, and so are the samples after
    // it, which come in its layout, until a sample brings the connection's layout back.
    AM_MEDIA_TYPE* changed = nullptr;
    // GetMediaType gives S_OK only when the type changed, handing over a type that this code must
    // free.
    if (sample->GetMediaType(&changed) == S_OK && changed) {
        MovieGraphInfo format{};
        bool bottomUp = false;
        const bool retyped = SUCCEEDED(MovieRenderTypeCheck(changed, &format, &bottomUp));
        std::lock_guard<std::mutex> hold(lock_);
        // retypedAway_ stays set for the later samples, which carry no type, until another changed
        // type matches the layout.
        retypedAway_ = !(retyped && formatSet_ && SameLayout(format, format_));
        if (!retypedAway_) {
            bottomUp_ = bottomUp;
            // The frame now held keeps its own colours until this sample replaces it.
            std::memcpy(format_.palette, format.palette, sizeof format_.palette);
        }
        MediaTypeDelete(changed);
    }
    // begin is relative to the start passed to Run; a sample without a time is shown at once.
    REFERENCE_TIME begin = 0, end = 0;
    const bool timed = SUCCEEDED(sample->GetTime(&begin, &end));
    std::unique_lock<std::mutex> hold(lock_);
    // Decided once here: whether this sample's bytes are in the connection's layout.
    const bool keep = !retypedAway_;
    bool stored = false;
    // Loops until the sample's time comes, rechecking flushing and state after every wake.
    for (;;) {
        if (flushing_) return S_FALSE;
        if (state_ == State_Stopped) return VFW_E_WRONG_STATE;
        if (state_ == State_Paused) {
            // The frame shows at once and the sample is held until the graph runs.
            if (!stored && keep) FrameStore(sample);
            // Set even for a dropped sample, so nothing is stored for it after the pause either.
            stored = true;
            prerolled_ = true;
            changed_.notify_all();
            // Blocks the streaming thread until Run, Stop or a flush.
            changed_.wait(hold, [this] { return state_ != State_Paused || flushing_; });
            continue;
        }
        if (!timed || !clock_) break;
        REFERENCE_TIME now = 0;
        if (FAILED(clock_->GetTime(&now))) break;
        // All times are in 100-nanosecond units.
        const REFERENCE_TIME early = start_ + begin - now;
        if (early <= 0) break;
        // Waits at most 100 ms so state changes are noticed: 25 ms early (250000) waits 26 ms, 500
        // ms early waits 100 ms and loops.
        changed_.wait_for(hold, std::chrono::milliseconds(std::min<REFERENCE_TIME>(early / 10000 + 1, 100)));
    }
    // Stores once the time has come, or at once with no time or no clock; a sample already stored
    // during the pause is not copied twice.
    if (!stored && keep) FrameStore(sample);
    return S_OK;
}

// Called with lock_ held. A sample shorter than a frame is ignored, leaving the previous frame in
// place.
void D_CMovieRender::FrameStore(IMediaSample* sample) {
    BYTE* data = nullptr;
    const LONG length = sample->GetActualDataLength();
    if (!formatSet_ || FAILED(sample->GetPointer(&data)) || !data || length < 0 ||
        size_t(length) < format_.frameBytes) {
        return;
    }
    if (bottomUp_) {
        const size_t pitch = size_t(format_.pitch);
        for (uint32_t row = 0; row < format_.height; ++row)
            std::memcpy(frame_ + row * pitch, data + (format_.height - 1 - row) * pitch, pitch);
    } else {
        std::memcpy(frame_, data, format_.frameBytes);
    }
    // The palette is copied with the frame so FrameTake hands out the colours this frame came
    // with.
    if (format_.format == kMovieFramePal8) std::memcpy(framePalette_, format_.palette, sizeof framePalette_);
    newFrame_ = true;
}

// EC_COMPLETE goes out now only when running; otherwise Run sends it.
void D_CMovieRender::EndOfStream() {
    bool running;
    {
        std::lock_guard<std::mutex> hold(lock_);
        ended_ = true;
        running = state_ == State_Running;
        changed_.notify_all();
    }
    if (running) CompleteNotify();
}

void D_CMovieRender::Flush(bool begin) {
    std::lock_guard<std::mutex> hold(lock_);
    // While set, SampleRender returns S_FALSE; the notify below wakes its waits so it sees the
    // flag.
    flushing_ = begin;
    // A seek: the frame at the new position readies the paused renderer again.
    if (begin) prerolled_ = ended_ = false;
    changed_.notify_all();
}

// Does nothing when the filter is in no graph or the graph has no event sink; the filter pointer
// goes as the event's second parameter.
void D_CMovieRender::CompleteNotify() {
    IMediaEventSink* events = nullptr;
    if (Graph() && SUCCEEDED(Graph()->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&events)))) {
        events->Notify(EC_COMPLETE, S_OK, LONG_PTR(static_cast<IBaseFilter*>(this)));
        events->Release();
    }
}

// ---- the graph

namespace {

// One open movie: the graph, its control, seeking and audio interfaces, and the renderer, each
// null until created.
struct DsMovie {
    IGraphBuilder* graph = nullptr;
    IMediaControl* control = nullptr;
    IMediaSeeking* seeking = nullptr;
    IBasicAudio* audio = nullptr;
    D_CMovieRender* renderer = nullptr;
    MovieGraphInfo opened{};  // the layout the movie's frame buffer was made for
};

// Works on a partly created movie, as each member is checked; it frees the DsMovie itself.
void DsMovieClose(DsMovie* movie) {
    // The streaming threads end before anything goes.
    if (movie->control) movie->control->Stop();
    DsRelease(movie->audio);
    DsRelease(movie->seeking);
    DsRelease(movie->control);
    // Removing the renderer drops the graph's reference before this code drops its own.
    if (movie->graph && movie->renderer) movie->graph->RemoveFilter(movie->renderer);
    DsRelease(movie->graph);
    DsRelease(movie->renderer);
    delete movie;
}

// Returns the first step that failed, leaving what was made in movie for DsMovieClose to undo.
MovieGraphFailure DsMovieCreate(DsMovie* movie) {
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                IID_IGraphBuilder, reinterpret_cast<void**>(&movie->graph)))) {
        movie->graph = nullptr;
        return MovieGraphFailure::kGraph;
    }
    // The new renderer's one reference belongs to movie; the graph takes its own in AddFilter.
    movie->renderer = new (std::nothrow) D_CMovieRender;
    if (!movie->renderer) return MovieGraphFailure::kRenderer;
    // Without the pass-through the movie still plays; only its seeks fail.
    movie->renderer->SeekingAttach();
    if (FAILED(movie->graph->AddFilter(movie->renderer, L"MovieRenderer"))) return MovieGraphFailure::kRenderer;
    if (FAILED(movie->graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&movie->audio))))
        return MovieGraphFailure::kAudio;
    if (FAILED(movie->graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&movie->control))))
        return MovieGraphFailure::kControl;
    if (FAILED(movie->graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&movie->seeking))))
        return MovieGraphFailure::kSeeking;
    return MovieGraphFailure::kNone;
}

bool DsMovieRender(DsMovie* movie, const char16_t* path, MovieGraphInfo* info) {
    // Succeeds only if rendering connected this renderer's pin and set a format; opened then
    // records the layout FrameTake will require.
    if (FAILED(movie->graph->RenderFile(reinterpret_cast<const wchar_t*>(path), nullptr)) ||
        !movie->renderer->Input().Connected() || !movie->renderer->FormatGet(info)) {
        return false;
    }
    movie->opened = *info;
    LONGLONG stop = 0;
    // The stop position in media time (100-nanosecond units); 0 if it can't be read.
    info->endTime = SUCCEEDED(movie->seeking->GetStopPosition(&stop)) ? std::max<LONGLONG>(stop, 0) : 0;
    info->frameCount = 0;
    // The frame count is read by switching to frame units and back; it stays 0 if the graph cannot
    // count frames.
    if (SUCCEEDED(movie->seeking->SetTimeFormat(&TIME_FORMAT_FRAME))) {
        LONGLONG frames = 0;
        if (SUCCEEDED(movie->seeking->GetStopPosition(&frames))) info->frameCount = std::max<LONGLONG>(frames, 0);
        movie->seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
    }
    return true;
}

class DsMovieGraph final : public MovieGraphService {
public:
    bool Available() override { return true; }
    // On any failure *graph stays null and the partial movie is closed; an allocation failure
    // reports kGraph.
    MovieGraphFailure Create(void** graph) override {
        *graph = nullptr;
        auto* movie = new (std::nothrow) DsMovie;
        if (!movie) return MovieGraphFailure::kGraph;
        const MovieGraphFailure failure = DsMovieCreate(movie);
        if (failure != MovieGraphFailure::kNone) {
            DsMovieClose(movie);
            return failure;
        }
        *graph = movie;
        return failure;
    }
    bool Render(void* graph, const char16_t* path, MovieGraphInfo* info) override {
        return DsMovieRender(Movie(graph), path, info);
    }
    bool Run(void* graph) override { return SUCCEEDED(Movie(graph)->control->Run()); }
    bool Pause(void* graph) override { return SUCCEEDED(Movie(graph)->control->Pause()); }
    // Maps the graph state to 2 running, 1 paused, 0 stopped and -1 on error; waitMs is how long
    // the graph may wait for a pause to finish.
    int State(void* graph, uint32_t waitMs) override {
        OAFilterState state = State_Stopped;
        if (FAILED(Movie(graph)->control->GetState(waitMs, &state))) return -1;
        return state == State_Running ? 2 : state == State_Paused ? 1 : 0;
    }
    // Position in the current time format, which Render leaves as media time.
    bool PositionGet(void* graph, int64_t* time) override {
        LONGLONG now = 0;
        if (FAILED(Movie(graph)->seeking->GetCurrentPosition(&now))) return false;
        *time = now;
        return true;
    }
    bool PositionSet(void* graph, int64_t time) override {
        // Seeks the current position only; the stop position is left as it is.
        LONGLONG at = time;
        return SUCCEEDED(Movie(graph)->seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr,
                                                             AM_SEEKING_NoPositioning));
    }
    bool RateSet(void* graph, double rate) override { return SUCCEEDED(Movie(graph)->seeking->SetRate(rate)); }
    // volume is passed to IBasicAudio::put_Volume unchanged.
    bool VolumeSet(void* graph, int32_t volume) override { return SUCCEEDED(Movie(graph)->audio->put_Volume(volume)); }
    bool Ended(void* graph) override { return Movie(graph)->renderer->Ended(); }
    int FrameTake(void* graph, uint8_t* to, uint32_t* palette) override {
        // Passes the layout the caller's buffer was made for, so a later reconnection to another
        // layout yields 0 instead of a copy of the wrong size.
        return Movie(graph)->renderer->FrameTake(to, Movie(graph)->opened, palette);
    }
    void Close(void* graph) override {
        // A null graph is ignored.
        if (graph) DsMovieClose(Movie(graph));
    }

private:
    static DsMovie* Movie(void* graph) { return static_cast<DsMovie*>(graph); }
};

}  // namespace

}  // namespace Platform::Native

namespace Platform {

// One service for the whole process, created on the first call.
MovieGraphService* NativeMovieGraph() {
    static Native::DsMovieGraph graph;
    return &graph;
}

}  // namespace Platform
