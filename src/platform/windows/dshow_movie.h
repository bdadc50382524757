#pragma once
// The layer's video renderer for DirectShow movie graphs. Its input pin takes the frame
// layouts of MovieFrameFormat; the streaming thread copies each sample, when it is due by
// the graph's clock, into the renderer's one frame buffer, and the main thread takes the
// newest frame from there. The buffer lives as long as the renderer (it is freed only at the
// last release, never while the streaming thread may write it), and every hand-over runs
// under the renderer's lock.
#include "platform/windows/dshow_filter.h"
// After dshow.h.
#include <condition_variable>

#include "platform/movie_reader.h"

namespace Platform::Native {

// The format code and frame size of a media type the renderer takes: S_OK, else E_POINTER
// (no type), E_INVALIDARG (not a VIDEOINFOHEADER) or E_FAIL.
// `bottomUp` (either may be null) tells whether the rows are stored bottom-up.
HRESULT MovieRenderTypeCheck(const AM_MEDIA_TYPE* type, MovieGraphInfo* format, bool* bottomUp);

class D_CMovieRender;

class D_CMovieRenderPin final : public DsPinBase, public IMemInputPin {
public:
    explicit D_CMovieRenderPin(D_CMovieRender& renderer);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return DsPinBase::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return DsPinBase::Release(); }

    HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** out) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;

    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator**) override { return VFW_E_NO_ALLOCATOR; }
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator*, BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, LONG count, LONG* done) override;
    // A sample waits for its time (and, paused, for the run).
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_OK; }

private:
    D_CMovieRender& renderer_;
};

class D_CMovieRender final : public DsFilterBase, public IAMFilterMiscFlags {
public:
    D_CMovieRender();
    ~D_CMovieRender() override;
    // Seeking passes through to the filter upstream (the system's pass-through object,
    // aggregated); false when the system has none.
    bool SeekingAttach();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return DsFilterBase::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return DsFilterBase::Release(); }
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD timeout, FILTER_STATE* state) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
    ULONG STDMETHODCALLTYPE GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }
    IPin* Pin() override { return &pin_; }
    D_CMovieRenderPin& Input() { return pin_; }

    // The connected format; false before a connection.
    bool FormatGet(MovieGraphInfo* info);
    // Whether frames of `format` fit the connection: any before one, after it only the same
    // layout and size (the movie's frame size is fixed when it opens). Rows may change order.
    bool FormatFits(const MovieGraphInfo& format);
    // Copies the newest frame to `to`, made for frames of `layout` (its frameBytes), and the
    // colours it came with to `palette` (256 entries) when it has a palette and `palette` is
    // given: 1 when one came since the last take, else 0. Frames in another layout (the pin
    // reconnected with another type) are never copied.
    int FrameTake(uint8_t* to, const MovieGraphInfo& layout, uint32_t* palette = nullptr);
    // The end of the stream came since the last stop or flush.
    bool Ended();

private:
    friend class D_CMovieRenderPin;
    // Pin calls. The format may change only while no sample streams.
    HRESULT FormatSet(const AM_MEDIA_TYPE* type);
    HRESULT SampleRender(IMediaSample* sample);
    void EndOfStream();
    void Flush(bool begin);
    // Copies the sample into the frame buffer; the lock is held.
    void FrameStore(IMediaSample* sample);
    void CompleteNotify();

    D_CMovieRenderPin pin_;
    IUnknown* seeking_ = nullptr;  // the aggregated pass-through
    std::mutex lock_;
    std::condition_variable changed_;
    FILTER_STATE state_ = State_Stopped;
    REFERENCE_TIME start_ = 0;
    IReferenceClock* clock_ = nullptr;
    bool flushing_ = false;
    bool ended_ = false;      // end of stream reached since the last stop or flush
    bool prerolled_ = false;  // a frame (or the end) came while paused
    bool formatSet_ = false;
    bool newFrame_ = false;
    bool bottomUp_ = false;
    bool retypedAway_ = false;         // samples came in a layout other than the connection's
    MovieGraphInfo format_{};          // its palette: that of the samples now coming
    uint8_t* frame_ = nullptr;         // the newest frame, top-down
    uint32_t framePalette_[256] = {};  // the colours of the newest frame
    size_t frameCapacity_ = 0;
};

}  // namespace Platform::Native
