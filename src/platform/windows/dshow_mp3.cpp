// MP3 decoded in one go through a DirectShow graph of the system: the layer's own memory
// reader feeds the file, the system's splitter and decoder make PCM, and the layer's own
// grabber, the graph's only renderer, collects it.
#include "platform/windows/dshow_filter.h"
// After windows.h.
#include <mmreg.h>

#include <condition_variable>
#include <deque>

#include "platform/windows/media_decoders.h"

namespace Platform::Native {

namespace {

constexpr REFERENCE_TIME kDsByteUnits = 10000000;  // pull-mode sample times count bytes in these

// ---- the memory reader: an MPEG audio byte stream, pulled by the system's splitter

class DsMemReaderPin final : public DsPinBase, public IAsyncReader {
public:
    DsMemReaderPin(DsFilterBase& filter, const uint8_t* data, size_t size)
        : DsPinBase(filter, PINDIR_OUTPUT, L"Output"), data_(data), size_(size) {
        offered_.majortype = MEDIATYPE_Stream;
        offered_.subtype = MEDIASUBTYPE_MPEG1Audio;
        offered_.bFixedSizeSamples = TRUE;
        offered_.lSampleSize = 1;
        offered_.formattype = GUID_NULL;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualGUID(id, IID_IUnknown) || IsEqualGUID(id, IID_IPin)) {
            *out = static_cast<IPin*>(this);
        } else if (IsEqualGUID(id, IID_IAsyncReader)) {
            *out = static_cast<IAsyncReader*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return DsPinBase::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return DsPinBase::Release(); }

    HRESULT STDMETHODCALLTYPE Connect(IPin* receiver, const AM_MEDIA_TYPE* type) override {
        if (!receiver) return E_POINTER;
        if (Connected()) return VFW_E_ALREADY_CONNECTED;
        if (type && QueryAccept(type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
        const HRESULT hr = receiver->ReceiveConnection(this, &offered_);
        if (FAILED(hr)) return hr;
        return ConnectionSet(receiver, offered_) ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override {
        if (!type) return E_POINTER;
        const bool major = IsEqualGUID(type->majortype, GUID_NULL) || IsEqualGUID(type->majortype, MEDIATYPE_Stream);
        const bool sub = IsEqualGUID(type->subtype, GUID_NULL) || IsEqualGUID(type->subtype, MEDIASUBTYPE_MPEG1Audio);
        return major && sub ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** out) override {
        if (!out) return E_POINTER;
        *out = new (std::nothrow) DsTypeEnum(&offered_);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return E_UNEXPECTED; }

    // IAsyncReader: reads are done when requested and handed back in order.
    HRESULT STDMETHODCALLTYPE RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props,
                                               IMemAllocator** out) override {
        if (!props || !out) return E_POINTER;
        *out = nullptr;
        IMemAllocator* allocator = preferred;
        if (allocator) {
            allocator->AddRef();
        } else if (FAILED(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                           reinterpret_cast<void**>(&allocator)))) {
            return VFW_E_NO_ALLOCATOR;
        }
        ALLOCATOR_PROPERTIES wanted = *props;
        if (wanted.cbAlign < 1) wanted.cbAlign = 1;
        ALLOCATOR_PROPERTIES actual{};
        const HRESULT hr = allocator->SetProperties(&wanted, &actual);
        if (FAILED(hr)) {
            allocator->Release();
            return hr;
        }
        *out = allocator;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Request(IMediaSample* sample, DWORD_PTR user) override {
        if (!sample) return E_POINTER;
        REFERENCE_TIME start = 0, stop = 0;
        if (FAILED(sample->GetTime(&start, &stop))) return VFW_E_SAMPLE_TIME_NOT_SET;
        const HRESULT read = ReadInto(sample, start / kDsByteUnits, stop / kDsByteUnits);
        std::lock_guard<std::mutex> hold(queueLock_);
        if (flushing_) return VFW_E_WRONG_STATE;
        sample->AddRef();
        done_.push_back({sample, user, read});
        ready_.notify_one();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) override {
        if (!sample || !user) return E_POINTER;
        *sample = nullptr;
        *user = 0;
        std::unique_lock<std::mutex> hold(queueLock_);
        auto any = [this] { return !done_.empty() || flushing_; };
        if (timeout == INFINITE) {
            ready_.wait(hold, any);
        } else if (!ready_.wait_for(hold, std::chrono::milliseconds(timeout), any)) {
            return VFW_E_TIMEOUT;
        }
        if (done_.empty()) return VFW_E_WRONG_STATE;
        const Done first = done_.front();
        done_.pop_front();
        *sample = first.sample;
        *user = first.user;
        return first.result;
    }
    HRESULT STDMETHODCALLTYPE SyncReadAligned(IMediaSample* sample) override {
        if (!sample) return E_POINTER;
        REFERENCE_TIME start = 0, stop = 0;
        if (FAILED(sample->GetTime(&start, &stop))) return VFW_E_SAMPLE_TIME_NOT_SET;
        return ReadInto(sample, start / kDsByteUnits, stop / kDsByteUnits);
    }
    HRESULT STDMETHODCALLTYPE SyncRead(LONGLONG position, LONG length, BYTE* buffer) override {
        if (!buffer || position < 0 || length < 0) return E_INVALIDARG;
        const size_t got = Copy(buffer, position, length);
        return got == size_t(length) ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Length(LONGLONG* total, LONGLONG* available) override {
        if (total) *total = LONGLONG(size_);
        if (available) *available = LONGLONG(size_);
        return S_OK;
    }
    // The pin's and the reader's flush are one: waits end and requests are refused meanwhile.
    HRESULT STDMETHODCALLTYPE BeginFlush() override {
        std::lock_guard<std::mutex> hold(queueLock_);
        flushing_ = true;
        ready_.notify_all();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EndFlush() override {
        std::lock_guard<std::mutex> hold(queueLock_);
        flushing_ = false;
        return S_OK;
    }

    // Samples still queued at the end go back.
    void Drain() {
        std::lock_guard<std::mutex> hold(queueLock_);
        for (const Done& d : done_) d.sample->Release();
        done_.clear();
    }

private:
    struct Done {
        IMediaSample* sample;
        DWORD_PTR user;
        HRESULT result;
    };

    size_t Copy(BYTE* to, LONGLONG position, LONGLONG length) const {
        if (position >= LONGLONG(size_) || length <= 0) return 0;
        const LONGLONG left = LONGLONG(size_) - position;
        const size_t count = size_t(length < left ? length : left);
        std::memcpy(to, data_ + position, count);
        return count;
    }
    HRESULT ReadInto(IMediaSample* sample, LONGLONG start, LONGLONG stop) {
        BYTE* buffer = nullptr;
        if (FAILED(sample->GetPointer(&buffer)) || start < 0 || stop < start) return E_INVALIDARG;
        LONGLONG length = stop - start;
        if (length > sample->GetSize()) length = sample->GetSize();
        const size_t got = Copy(buffer, start, length);
        sample->SetActualDataLength(LONG(got));
        return got == size_t(length) ? S_OK : S_FALSE;
    }

    const uint8_t* data_;
    const size_t size_;
    AM_MEDIA_TYPE offered_ = {};
    std::mutex queueLock_;
    std::condition_variable ready_;
    std::deque<Done> done_;
    bool flushing_ = false;
};

class DsMemReader final : public DsFilterBase {
public:
    DsMemReader(const uint8_t* data, size_t size) : pin_(*this, data, size) {}
    ~DsMemReader() override { pin_.Drain(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (!out) return E_POINTER;
        if (!BaseInterface(id)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IBaseFilter*>(this);
        AddRef();
        return S_OK;
    }
    IPin* Pin() override { return &pin_; }

private:
    DsMemReaderPin pin_;
};

// ---- the grabber: takes 16-bit integer PCM, hands each sample to the sink, ends the graph

class DsGrabberPin final : public DsPinBase, public IMemInputPin {
public:
    DsGrabberPin(DsFilterBase& filter, PcmSink& sink) : DsPinBase(filter, PINDIR_INPUT, L"In"), sink_(sink) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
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
    ULONG STDMETHODCALLTYPE AddRef() override { return DsPinBase::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return DsPinBase::Release(); }

    HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override {
        if (!connector || !type) return E_POINTER;
        if (Connected()) return VFW_E_ALREADY_CONNECTED;
        if (QueryAccept(type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
        return ConnectionSet(connector, *type) ? S_OK : E_OUTOFMEMORY;
    }
    // Audio of the PCM subtype; its format record is checked once the graph is built.
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override {
        if (!type) return E_POINTER;
        return IsEqualGUID(type->majortype, MEDIATYPE_Audio) && IsEqualGUID(type->subtype, MEDIASUBTYPE_PCM) ? S_OK
                                                                                                          : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** out) override {
        if (!out) return E_POINTER;
        *out = new (std::nothrow) DsTypeEnum(nullptr);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE EndOfStream() override {
        IMediaEventSink* events = nullptr;
        if (filter_.Graph() &&
            SUCCEEDED(filter_.Graph()->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&events)))) {
            events->Notify(EC_COMPLETE, S_OK, LONG_PTR(static_cast<IBaseFilter*>(&filter_)));
            events->Release();
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return S_OK; }

    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator**) override { return VFW_E_NO_ALLOCATOR; }
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator*, BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override {
        if (!sample) return E_POINTER;
        if (lost_) return S_FALSE;
        BYTE* bytes = nullptr;
        const LONG length = sample->GetActualDataLength();
        if (FAILED(sample->GetPointer(&bytes)) || length < 0) return E_FAIL;
        // A sink that cannot keep the bytes stops the stream; the decode then fails.
        if (length > 0 && !sink_.Append(bytes, size_t(length))) {
            lost_ = true;
            EndOfStream();
            return S_FALSE;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, LONG count, LONG* done) override {
        if (!samples || !done) return E_POINTER;
        *done = 0;
        for (LONG i = 0; i < count; ++i) {
            const HRESULT hr = Receive(samples[i]);
            if (hr != S_OK) return hr;
            ++*done;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_FALSE; }

    std::atomic<bool> lost_{false};

private:
    PcmSink& sink_;
};

class DsGrabber final : public DsFilterBase, public IAMFilterMiscFlags {
public:
    explicit DsGrabber(PcmSink& sink) : pin_(*this, sink) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (!out) return E_POINTER;
        if (BaseInterface(id)) {
            *out = static_cast<IBaseFilter*>(this);
        } else if (IsEqualGUID(id, IID_IAMFilterMiscFlags)) {
            *out = static_cast<IAMFilterMiscFlags*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return DsFilterBase::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return DsFilterBase::Release(); }
    // The graph waits for the grabber's end of stream.
    ULONG STDMETHODCALLTYPE GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }
    IPin* Pin() override { return &pin_; }
    DsGrabberPin& Input() { return pin_; }

private:
    DsGrabberPin pin_;
};

// Runs the graph until the grabber has seen the end, serving the caller's window between
// waits. False on an error, when the caller asks to stop, or when no PCM has arrived for a
// long while (a graph that stalls must not hang the game).
bool DsGraphRunToEnd(IGraphBuilder* graph, const std::atomic<size_t>& arrived, PcmSink& sink) {
    using Step = PcmSink::DecodeStep;
    IMediaFilter* media = nullptr;
    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;
    bool done = false;
    bool running = false;
    if (FAILED(graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&media))) ||
        FAILED(media->SetSyncSource(nullptr))) {
        sink.Failed(Step::kMediaFilterGet);
    } else if (FAILED(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)))) {
        sink.Failed(Step::kMediaControlGet);
    } else if (FAILED(graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events)))) {
        sink.Failed(Step::kMediaEventGet);
    } else {
        running = SUCCEEDED(control->Run());
    }
    if (running) {
        size_t seen = arrived.load();
        DWORD quiet = GetTickCount();
        for (;;) {
            if (!sink.KeepWaiting()) {
                sink.Failed(Step::kEnded);
                break;
            }
            long code = 0;
            const HRESULT hr = events->WaitForCompletion(100, &code);
            if (hr == S_OK) {
                done = code == EC_COMPLETE;
                if (code == EC_ERRORABORT) sink.Failed(Step::kErrorAbort);
                break;
            }
            if (hr != E_ABORT && hr != VFW_E_WRONG_STATE) break;
            if (arrived.load() != seen) {
                seen = arrived.load();
                quiet = GetTickCount();
            } else if (GetTickCount() - quiet > 10000) {
                break;
            }
        }
        control->Stop();
    }
    DsRelease(events);
    DsRelease(control);
    DsRelease(media);
    return done;
}

// Counts what arrives and takes the format from the grabber's connection.
class DsCountingSink final : public PcmSink {
public:
    explicit DsCountingSink(PcmSink& sink) : sink_(sink) {}
    void Format(int channels, uint32_t rate, int bits) override { sink_.Format(channels, rate, bits); }
    bool Append(const void* bytes, size_t size) override {
        arrived += size;
        return sink_.Append(bytes, size);
    }
    std::atomic<size_t> arrived{0};

private:
    PcmSink& sink_;
};

bool DsMp3Run(const uint8_t* data, size_t size, PcmSink& sink) {
    using Step = PcmSink::DecodeStep;
    DsCountingSink counting(sink);
    IGraphBuilder* graph = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&graph)))) {
        sink.Failed(Step::kGraphCreate);
        return false;
    }
    auto* reader = new (std::nothrow) DsMemReader(data, size);
    auto* grabber = new (std::nothrow) DsGrabber(counting);
    bool ok = false;
    if (!reader) {
        sink.Failed(Step::kReaderCreate);
    } else if (!grabber) {
        sink.Failed(Step::kGrabberCreate);
    } else if (FAILED(graph->AddFilter(grabber, L"SampleGrabber"))) {
        sink.Failed(Step::kGrabberAdd);
    } else if (FAILED(graph->AddFilter(reader, L"MemFile"))) {
        sink.Failed(Step::kReaderAdd);
    } else if (FAILED(graph->Render(reader->Pin()))) {
        sink.Failed(Step::kRender);
    } else {
        // The format the decoder settled on; bits per sample follow from the block alignment.
        // A grabber left out of the graph got no PCM it takes.
        AM_MEDIA_TYPE type{};
        ok = grabber->Input().Connected() && grabber->Input().TypeGet(type);
        if (!ok) {
            sink.Failed(Step::kFormatGet);
        } else {
            Step refused = Step::kFormatGet;
            ok = DirectShowPcmFormatCheck(&type.formattype, type.pbFormat, type.cbFormat, &refused);
            if (ok) {
                const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
                counting.Format(wave->nChannels, wave->nSamplesPerSec, wave->nBlockAlign * 8 / wave->nChannels);
            } else {
                sink.Failed(refused);
            }
            DsMediaTypeFree(type);
        }
    }
    if (ok) ok = DsGraphRunToEnd(graph, counting.arrived, sink) && !grabber->Input().lost_;
    // Taking every filter out breaks the graph's references to them.
    if (reader) graph->RemoveFilter(reader);
    if (grabber) graph->RemoveFilter(grabber);
    graph->Release();
    DsRelease(reader);
    DsRelease(grabber);
    return ok;
}

}  // namespace

bool DirectShowPcmFormatCheck(const void* formatType, const void* format, uint32_t formatSize,
                              PcmSink::DecodeStep* refused) {
    const GUID& kind = *static_cast<const GUID*>(formatType);
    if (!IsEqualGUID(kind, FORMAT_WaveFormatEx) || !format || formatSize < sizeof(PCMWAVEFORMAT)) {
        *refused = PcmSink::DecodeStep::kStreamFormat;
        return false;
    }
    const auto* wave = static_cast<const WAVEFORMATEX*>(format);
    // A record without channels or block alignment describes no PCM the layer can hold.
    if (wave->wFormatTag != WAVE_FORMAT_PCM || wave->nChannels == 0 || wave->nBlockAlign == 0) {
        *refused = PcmSink::DecodeStep::kAudioFormat;
        return false;
    }
    return true;
}

bool DirectShowMp3Decode(const uint8_t* data, size_t size, PcmSink& sink) {
    if (!data || size == 0) return false;
    // The graph needs COM on this thread; a thread that has none gets it for the decode.
    const HRESULT entered = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const bool ok = DsMp3Run(data, size, sink);
    if (SUCCEEDED(entered)) CoUninitialize();
    return ok;
}

}  // namespace Platform::Native
