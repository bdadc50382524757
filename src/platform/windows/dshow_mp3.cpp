// MP3 decoded in one go through a DirectShow graph of the system: the layer's own memory
// reader feeds the file, the system's splitter and decoder make PCM, the layer's own grabber
// hands every PCM sample to the caller, and a null renderer ends the graph so that it runs as
// fast as it can without playing anything.
#include "platform/windows/win_api_table.h"
// Before dshow.h, whose string-safety macros rename functions the table names.
#include "platform/windows/dshow_filter.h"
// After windows.h.
#include <mmreg.h>

#include <condition_variable>
#include <deque>

#include "platform/windows/media_decoders.h"

// From the DirectShow editing services' header, which clashes with the Win32 table's names.
extern "C" const CLSID CLSID_NullRenderer;

namespace Platform::Native {

namespace {

// DirectShow reference times count 100 ns units, so dividing a pull-mode sample time by this
// constant gives the byte offset: a start of 40,960,000,000 reads from byte 4096.
constexpr REFERENCE_TIME kDsByteUnits = 10000000;  // pull-mode sample times count bytes in these

using Step = PcmSink::DecodeStep;

// The step a test makes fail, -1 for none, and what a test sees of the graph once built.
std::atomic<int> g_mp3FailStep{-1};
// Called with the finished graph after the renderer swap and before the format is read, so a test
// can inspect or change the graph before it runs; null means no hook.
std::atomic<void (*)(IGraphBuilder*)> g_mp3GraphHook{nullptr};

// A step counts as failed either when its call failed or when it is the step set by
// DirectShowMp3FailStepSet, so every failure path can be driven without a real failing call.
bool StepFailed(Step step, HRESULT hr) {
    return FAILED(hr) || int(step) == g_mp3FailStep.load();
}

// ---- the memory stream and reader: an MPEG audio byte stream, pulled by the system's splitter

// A view of a memory block: from `start`, `length` bytes (-1: to the block's end).
class D_CMemStream {
public:
    // Out-of-range bounds are clamped rather than refused: for a 100-byte block, start 120 becomes
    // 100 with length 0, and start 10 with length -1 or 500 becomes length 90.
    D_CMemStream(const uint8_t* data, int64_t size, int64_t start, int64_t length) {
        if (start < 0) start = 0;
        if (start > size) start = size;
        if (length < 0 || length > size - start) length = size - start;
        data_ = data + start;
        size_ = length;
    }
    int64_t Size() const { return size_; }
    // Copies up to `length` bytes from `position`; the count copied.
    size_t Read(BYTE* to, LONGLONG position, LONGLONG length) const {
        // A negative or past-the-end position, or an empty request, copies nothing and returns 0.
        if (position < 0 || position >= size_ || length <= 0) return 0;
        const LONGLONG left = size_ - position;
        // Short reads are clipped to what is left: with 90 bytes, position 80 and length 20 copy
        // 10.
        const size_t count = size_t(length < left ? length : left);
        std::memcpy(to, data_ + position, count);
        return count;
    }

private:
    const uint8_t* data_;
    int64_t size_;
};

// The output pin of the memory reader, pulled by the splitter through IAsyncReader; its reads are
// done at request time and queued so that WaitForNext hands them back in request order.
class D_CMemReaderPin final : public DsPinBase, public IAsyncReader {
public:
    D_CMemReaderPin(DsFilterBase& filter, const D_CMemStream& stream, const AM_MEDIA_TYPE& offered)
        : DsPinBase(filter, PINDIR_OUTPUT, L"Output"), stream_(stream), offered_(offered) {
        // The copy keeps only the GUIDs and sample fields; pointers borrowed from the caller's
        // type are cleared so the pin never frees or reads them.
        offered_.pUnk = nullptr;
        offered_.pbFormat = nullptr;
        offered_.cbFormat = 0;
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
        // A type given by the caller is only checked; the connection is always offered with this
        // pin's own type.
        if (type && QueryAccept(type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
        const HRESULT hr = receiver->ReceiveConnection(this, &offered_);
        if (FAILED(hr)) return hr;
        return ConnectionSet(receiver, offered_) ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override {
        if (!type) return E_POINTER;
        // A null GUID in the asked type matches anything, so a type with only a major type set is
        // accepted when that major type agrees.
        const bool major = !GuidDiffers(type->majortype, GUID_NULL) || !GuidDiffers(type->majortype, offered_.majortype);
        const bool sub = !GuidDiffers(type->subtype, GUID_NULL) || !GuidDiffers(type->subtype, offered_.subtype);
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
        // A preferred allocator is used with an added reference; otherwise the system's memory
        // allocator is created, and either way the caller receives a referenced allocator.
        IMemAllocator* allocator = preferred;
        if (allocator) {
            allocator->AddRef();
        } else if (FAILED(WinApi().CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                                                    IID_IMemAllocator, reinterpret_cast<void**>(&allocator)))) {
            return VFW_E_NO_ALLOCATOR;
        }
        ALLOCATOR_PROPERTIES wanted = *props;
        // Alignment below one is raised to one before SetProperties; the properties actually
        // granted are not written back to `props`.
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
        // The read is done now, on the caller's thread, and its result is kept to be returned
        // later by WaitForNext with this sample.
        const HRESULT read = ReadInto(sample, start / kDsByteUnits, stop / kDsByteUnits);
        std::lock_guard<std::mutex> hold(queueLock_);
        // During a flush the sample is refused and not queued, although its buffer has already
        // been filled.
        if (flushing_) return VFW_E_WRONG_STATE;
        // The queue holds its own reference to each sample; that reference passes to the caller of
        // WaitForNext, or is dropped by Drain.
        sample->AddRef();
        done_.push_back({sample, user, read});  // alloc-ok: one entry a sample of the graph's allocator, a handful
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
            // Waits end on a completed request or on a flush; with a finite timeout in
            // milliseconds, expiry gives VFW_E_TIMEOUT.
            ready_.wait(hold, any);
        } else if (!ready_.wait_for(hold, std::chrono::milliseconds(timeout), any)) {
            return VFW_E_TIMEOUT;
        }
        // Only reached empty when a flush woke the wait; queued samples are still handed out while
        // flushing.
        if (done_.empty()) return VFW_E_WRONG_STATE;
        const Done first = done_.front();
        done_.pop_front();
        *sample = first.sample;
        *user = first.user;
        // The read's own result: S_FALSE when the stream ended before the requested length.
        return first.result;
    }
    HRESULT STDMETHODCALLTYPE SyncReadAligned(IMediaSample* sample) override {
        if (!sample) return E_POINTER;
        REFERENCE_TIME start = 0, stop = 0;
        if (FAILED(sample->GetTime(&start, &stop))) return VFW_E_SAMPLE_TIME_NOT_SET;
        // Same as Request but returns at once, with nothing queued.
        return ReadInto(sample, start / kDsByteUnits, stop / kDsByteUnits);
    }
    HRESULT STDMETHODCALLTYPE SyncRead(LONGLONG position, LONG length, BYTE* buffer) override {
        if (!buffer || position < 0 || length < 0) return E_INVALIDARG;
        const size_t got = stream_.Read(buffer, position, length);
        // A short read near the stream's end fills what exists and returns S_FALSE.
        return got == size_t(length) ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Length(LONGLONG* total, LONGLONG* available) override {
        // The whole stream is in memory, so it is all available from the start.
        if (total) *total = stream_.Size();
        if (available) *available = stream_.Size();
        return S_OK;
    }
    // The pin's and the reader's flush are one: waits end and requests are refused meanwhile.
    HRESULT STDMETHODCALLTYPE BeginFlush() override {
        // Setting the flag under the lock and waking every waiter makes a blocked WaitForNext
        // return instead of waiting for a read that will not come.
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
        // Each queued sample still holds the reference taken in Request.
        for (const Done& d : done_) d.sample->Release();
        done_.clear();
    }

private:
    struct Done {
        IMediaSample* sample;
        DWORD_PTR user;
        HRESULT result;
    };

    HRESULT ReadInto(IMediaSample* sample, LONGLONG start, LONGLONG stop) {
        BYTE* buffer = nullptr;
        // Negative starts or inverted ranges are refused before any copy.
        if (FAILED(sample->GetPointer(&buffer)) || start < 0 || stop < start) return E_INVALIDARG;
        LONGLONG length = stop - start;
        // The copy never exceeds the sample's buffer, and the actual data length is set to the
        // bytes really copied.
        if (length > sample->GetSize()) length = sample->GetSize();
        const size_t got = stream_.Read(buffer, start, length);
        sample->SetActualDataLength(LONG(got));
        return got == size_t(length) ? S_OK : S_FALSE;
    }

    // Held by reference: the stream must outlive this pin, which Mp3DirectShowDecode keeps by
    // deleting it only after releasing the reader.
    const D_CMemStream& stream_;
    AM_MEDIA_TYPE offered_;
    std::mutex queueLock_;
    std::condition_variable ready_;
    std::deque<Done> done_;
    bool flushing_ = false;
};

// Offers the stream with one media type (no format block).
class D_CMemReader final : public DsFilterBase {
public:
    D_CMemReader(const D_CMemStream& stream, const AM_MEDIA_TYPE& offered) : pin_(*this, stream, offered) {}
    // References still queued are dropped when the reader goes.
    ~D_CMemReader() override { pin_.Drain(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (!out) return E_POINTER;
        // Answers only the interfaces the base accepts, always through the IBaseFilter pointer.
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
    D_CMemReaderPin pin_;
};

// ---- the sample grabber: passes each sample of the type it accepts through, showing it to
// a callback on the way

// Called on the streaming thread with each sample, its times, whether its type changed, and
// the user pointer given with the callback.
using D_SampleGrabberCallback = HRESULT (*)(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                            BOOL typeChanged, void* user);

class D_CSampleGrabber;

// The grabber's input: each sample is shown to the grabber's callback and then passed, unchanged,
// to whatever is connected to the grabber's output.
class D_CSampleGrabberInPin final : public DsPinBase, public IMemInputPin {
public:
    explicit D_CSampleGrabberInPin(D_CSampleGrabber& grabber);
    // The stored allocator reference is dropped here and on disconnect.
    ~D_CSampleGrabberInPin() override { AllocatorSet(nullptr); }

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
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE Disconnect() override {
        // The upstream allocator belongs to the connection, so it is dropped before the base
        // disconnects.
        AllocatorSet(nullptr);
        return DsPinBase::Disconnect();
    }
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** out) override {
        if (!out) return E_POINTER;
        *out = new (std::nothrow) DsTypeEnum(nullptr);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    // Stream events go on to whatever the grabber feeds.
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator**) override { return VFW_E_NO_ALLOCATOR; }
    // The samples pass through unchanged, so the upstream allocator is the one downstream sees.
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL) override {
        // Kept so that the output pin can hand the same allocator to the downstream pin when it
        // connects.
        AllocatorSet(allocator);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, LONG count, LONG* done) override {
        if (!samples || !done) return E_POINTER;
        *done = 0;
        // Stops at the first sample not taken with S_OK; `done` counts the samples passed before
        // it.
        for (LONG i = 0; i < count; ++i) {
            const HRESULT hr = Receive(samples[i]);
            if (hr != S_OK) return hr;
            ++*done;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_OK; }

    // The upstream allocator, referenced, or null.
    IMemAllocator* Allocator() {
        // The reference is added under the lock so a concurrent AllocatorSet cannot release it
        // first; the caller releases it.
        std::lock_guard<std::mutex> hold(lock_);
        if (allocator_) allocator_->AddRef();
        return allocator_;
    }

private:
    void AllocatorSet(IMemAllocator* allocator) {
        // The new allocator is referenced before the old one is released, and the swap is under
        // the lock shared with Allocator().
        if (allocator) allocator->AddRef();
        std::lock_guard<std::mutex> hold(lock_);
        if (allocator_) allocator_->Release();
        allocator_ = allocator;
    }

    D_CSampleGrabber& grabber_;
    IMemAllocator* allocator_ = nullptr;
};

// The grabber's output: it offers the input's connection type and passes samples to the connected
// pin's IMemInputPin.
class D_CSampleGrabberOutPin final : public DsPinBase {
public:
    explicit D_CSampleGrabberOutPin(D_CSampleGrabber& grabber);
    ~D_CSampleGrabberOutPin() override { DownstreamSet(nullptr); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualGUID(id, IID_IUnknown) || IsEqualGUID(id, IID_IPin)) {
            *out = static_cast<IPin*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Offers the type the input was connected with, once it is.
    HRESULT STDMETHODCALLTYPE Connect(IPin* receiver, const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE Disconnect() override {
        DownstreamSet(nullptr);
        return DsPinBase::Disconnect();
    }
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** out) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return E_UNEXPECTED; }

    // The connected pin's sample input, referenced, or null.
    IMemInputPin* Downstream() {
        std::lock_guard<std::mutex> hold(lock_);
        if (downstream_) downstream_->AddRef();
        return downstream_;
    }
    // The connected pin, referenced, or null.
    IPin* Peer() {
        IPin* peer = nullptr;
        // ConnectedTo adds a reference for the caller; any other result gives null.
        return ConnectedTo(&peer) == S_OK ? peer : nullptr;
    }

private:
    // Takes over the reference the caller passes in rather than adding one; Connect hands over the
    // one from QueryInterface, and null drops the current pin.
    void DownstreamSet(IMemInputPin* pin) {
        std::lock_guard<std::mutex> hold(lock_);
        if (downstream_) downstream_->Release();
        downstream_ = pin;
    }

    D_CSampleGrabber& grabber_;
    IMemInputPin* downstream_ = nullptr;
};

// Joins the two pins: it holds the type its input accepts, a copy of the type it was connected
// with, and the callback with its user pointer, all read and set under one lock.
class D_CSampleGrabber final : public DsFilterBase {
public:
    D_CSampleGrabber() : in_(*this), out_(*this) {}
    ~D_CSampleGrabber() override {
        // Both types own copied format blocks, freed with the filter.
        DsMediaTypeFree(accepted_);
        DsMediaTypeFree(inputType_);
    }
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
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** out) override {
        if (!out) return E_POINTER;
        *out = new (std::nothrow) DsPinEnum(&in_, &out_);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    IPin* Pin() override { return &in_; }

    // Only types that agree with `type` in each of its major type, subtype and format type
    // that is not null connect to the input.
    HRESULT SetAcceptedMediaType(const AM_MEDIA_TYPE* type) {
        if (!type) return E_POINTER;
        std::lock_guard<std::mutex> hold(lock_);
        // The previous accepted type is freed before the copy, so a failed copy leaves no accepted
        // type set.
        DsMediaTypeFree(accepted_);
        return DsMediaTypeCopy(accepted_, *type) ? S_OK : E_OUTOFMEMORY;
    }
    // A copy of the input's connection type (freed by the caller).
    HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) { return in_.ConnectionMediaType(type); }
    HRESULT SetCallback(D_SampleGrabberCallback callback, void* user) {
        if (!callback) return E_POINTER;
        std::lock_guard<std::mutex> hold(lock_);
        callback_ = callback;
        user_ = user;
        return S_OK;
    }

    bool Accepts(const AM_MEDIA_TYPE& type) {
        std::lock_guard<std::mutex> hold(lock_);
        auto agrees = [](const GUID& wanted, const GUID& given) {
            // A null GUID in the accepted type is a wildcard: with major Audio, subtype PCM and a
            // null format type, any format block of PCM audio is accepted.
            return !GuidDiffers(wanted, GUID_NULL) || !GuidDiffers(wanted, given);
        };
        return agrees(accepted_.majortype, type.majortype) && agrees(accepted_.subtype, type.subtype) &&
               agrees(accepted_.formattype, type.formattype);
    }
    bool InputTypeSet(const AM_MEDIA_TYPE& type) {
        std::lock_guard<std::mutex> hold(lock_);
        DsMediaTypeFree(inputType_);
        // The output pin reads this copy to offer and check types once the input is connected.
        return DsMediaTypeCopy(inputType_, type);
    }
    const AM_MEDIA_TYPE* InputType() const { return &inputType_; }
    void Callback(D_SampleGrabberCallback* callback, void** user) {
        // Read as a pair under the lock so a sample never sees a callback with another callback's
        // user pointer.
        std::lock_guard<std::mutex> hold(lock_);
        *callback = callback_;
        *user = user_;
    }
    D_CSampleGrabberInPin& In() { return in_; }
    D_CSampleGrabberOutPin& Out() { return out_; }

private:
    D_CSampleGrabberInPin in_;
    D_CSampleGrabberOutPin out_;
    std::mutex lock_;
    AM_MEDIA_TYPE accepted_ = {};
    AM_MEDIA_TYPE inputType_ = {};
    D_SampleGrabberCallback callback_ = nullptr;
    void* user_ = nullptr;
};

D_CSampleGrabberInPin::D_CSampleGrabberInPin(D_CSampleGrabber& grabber)
    : DsPinBase(grabber, PINDIR_INPUT, L"In"), grabber_(grabber) {}

HRESULT D_CSampleGrabberInPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
    if (!connector || !type) return E_POINTER;
    if (Connected()) return VFW_E_ALREADY_CONNECTED;
    // The input type is stored before the connection is recorded; a failed copy refuses the
    // connection.
    if (QueryAccept(type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    if (!grabber_.InputTypeSet(*type)) return E_OUTOFMEMORY;
    return ConnectionSet(connector, *type) ? S_OK : E_OUTOFMEMORY;
}

HRESULT D_CSampleGrabberInPin::QueryAccept(const AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    return grabber_.Accepts(*type) ? S_OK : S_FALSE;
}

HRESULT D_CSampleGrabberInPin::EndOfStream() {
    // Stream events go to the pin connected to the grabber's output, when there is one; without
    // one they succeed and go nowhere.
    IPin* peer = grabber_.Out().Peer();
    const HRESULT hr = peer ? peer->EndOfStream() : S_OK;
    DsRelease(peer);
    return hr;
}

HRESULT D_CSampleGrabberInPin::BeginFlush() {
    IPin* peer = grabber_.Out().Peer();
    const HRESULT hr = peer ? peer->BeginFlush() : S_OK;
    DsRelease(peer);
    return hr;
}

HRESULT D_CSampleGrabberInPin::EndFlush() {
    IPin* peer = grabber_.Out().Peer();
    const HRESULT hr = peer ? peer->EndFlush() : S_OK;
    DsRelease(peer);
    return hr;
}

HRESULT D_CSampleGrabberInPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    IPin* peer = grabber_.Out().Peer();
    const HRESULT hr = peer ? peer->NewSegment(start, stop, rate) : S_OK;
    DsRelease(peer);
    return hr;
}

HRESULT D_CSampleGrabberInPin::Receive(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    D_SampleGrabberCallback callback = nullptr;
    void* user = nullptr;
    grabber_.Callback(&callback, &user);
    if (callback) {
        REFERENCE_TIME start = 0, stop = 0;
        // A failed GetTime leaves both times at zero for the callback.
        sample->GetTime(&start, &stop);
        AM_MEDIA_TYPE* changed = nullptr;
        // A sample carries a type only when its type changed; the copy is freed here, as the
        // callback gets only the flag.
        const BOOL typeChanged = sample->GetMediaType(&changed) == S_OK && changed;
        if (changed) {
            DsMediaTypeFree(*changed);
            CoTaskMemFree(changed);
        }
        // The callback's result is not used: every sample goes on downstream whatever it returns.
        callback(sample, &start, &stop, typeChanged, user);
    }
    IMemInputPin* downstream = grabber_.Out().Downstream();
    // Without a connected output the sample is consumed here with S_OK.
    const HRESULT hr = downstream ? downstream->Receive(sample) : S_OK;
    DsRelease(downstream);
    return hr;
}

D_CSampleGrabberOutPin::D_CSampleGrabberOutPin(D_CSampleGrabber& grabber)
    : DsPinBase(grabber, PINDIR_OUTPUT, L"Out"), grabber_(grabber) {}

HRESULT D_CSampleGrabberOutPin::Connect(IPin* receiver, const AM_MEDIA_TYPE* type) {
    if (!receiver) return E_POINTER;
    if (Connected()) return VFW_E_ALREADY_CONNECTED;
    AM_MEDIA_TYPE offered{};
    // Nothing can be offered until the input is connected; its type is the only one offered.
    if (!grabber_.In().TypeGet(offered)) return VFW_E_NO_ACCEPTABLE_TYPES;
    HRESULT hr = type && QueryAccept(type) != S_OK ? VFW_E_TYPE_NOT_ACCEPTED : S_OK;
    if (SUCCEEDED(hr)) hr = receiver->ReceiveConnection(this, &offered);
    IMemInputPin* input = nullptr;
    // The receiver must take samples through IMemInputPin; if it cannot, the connection it just
    // accepted is undone.
    if (SUCCEEDED(hr) && FAILED(receiver->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input)))) {
        receiver->Disconnect();
        hr = VFW_E_NO_TRANSPORT;
    }
    if (SUCCEEDED(hr)) {
        IMemAllocator* allocator = grabber_.In().Allocator();
        // The upstream allocator is passed on as read-only, since samples go through unchanged.
        if (allocator) input->NotifyAllocator(allocator, TRUE);
        DsRelease(allocator);
        if (ConnectionSet(receiver, offered)) {
            // The downstream pin's reference moves into the pin, so clearing `input` keeps the
            // release below from dropping it.
            DownstreamSet(input);
            input = nullptr;
        } else {
            receiver->Disconnect();
            hr = E_OUTOFMEMORY;
        }
    }
    DsRelease(input);
    // The offered copy is freed on every path, success included.
    DsMediaTypeFree(offered);
    return hr;
}

HRESULT D_CSampleGrabberOutPin::QueryAccept(const AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    const AM_MEDIA_TYPE* input = grabber_.InputType();
    // Null GUIDs match anything; the real GUIDs must equal the input's connection type, and
    // nothing is accepted while the input is unconnected.
    const bool major = !GuidDiffers(type->majortype, GUID_NULL) || !GuidDiffers(type->majortype, input->majortype);
    const bool sub = !GuidDiffers(type->subtype, GUID_NULL) || !GuidDiffers(type->subtype, input->subtype);
    return grabber_.In().Connected() && major && sub ? S_OK : S_FALSE;
}

HRESULT D_CSampleGrabberOutPin::EnumMediaTypes(IEnumMediaTypes** out) {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) DsTypeEnum(grabber_.In().Connected() ? grabber_.InputType() : nullptr);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// ---- the decode

// What the grabber's callback fills: the caller's sink, and whether its PCM has been lost.
struct Mp3DecodeTarget {
    // Written by the grabber callback on the streaming thread and read by the waiting thread,
    // hence the atomics: `lost` marks a failed append, and `arrived` counts PCM bytes so a stall
    // can be seen.
    PcmSink* sink;
    std::atomic<bool> lost{false};
    std::atomic<size_t> arrived{0};
};

// Once the PCM is lost, later samples are left alone; completion reports the loss.
HRESULT Mp3GrabberCallback(IMediaSample* sample, REFERENCE_TIME*, REFERENCE_TIME*, BOOL, void* user) {
    auto* target = static_cast<Mp3DecodeTarget*>(user);
    // After one failed append the rest of the PCM is ignored, but the graph keeps running to its
    // end.
    if (target->lost.load()) return S_OK;
    BYTE* bytes = nullptr;
    const LONG length = sample->GetActualDataLength();
    if (FAILED(sample->GetPointer(&bytes)) || length <= 0) return S_OK;
    target->arrived += size_t(length);
    // S_OK is returned even on loss so the graph does not stop; Mp3GraphWait reports the loss as
    // kPcmRealloc when the graph completes.
    if (!target->sink->Append(bytes, size_t(length))) target->lost = true;
    return S_OK;
}

// The renderer the graph chose (the first filter with a connected input pin and no output
// pin) gives way to the null renderer: the pin that fed it feeds the null renderer instead.
HRESULT RendererSwap(IGraphBuilder* graph, IBaseFilter* nullRenderer) {
    IEnumFilters* filters = nullptr;
    HRESULT hr = graph->EnumFilters(&filters);
    if (FAILED(hr)) return hr;
    IPin* upstream = nullptr;
    IBaseFilter* filter = nullptr;
    // Only the first pin of each direction is looked at; the loop ends at the first filter with an
    // input, no output and a connected peer.
    while (!upstream && filters->Next(1, &filter, nullptr) == S_OK) {
        IPin* input = FilterPinFind(filter, 0);
        IPin* output = FilterPinFind(filter, 1);
        IPin* peer = nullptr;
        if (input && !output && input->ConnectedTo(&peer) == S_OK && peer) {
            // Both sides are disconnected, leaving the old renderer in the graph but unconnected;
            // the peer keeps the reference ConnectedTo added, for the reconnect.
            graph->Disconnect(peer);
            graph->Disconnect(input);
            upstream = peer;
        }
        DsRelease(input);
        DsRelease(output);
        DsRelease(filter);
    }
    filters->Release();
    IPin* nullInput = FilterPinFind(nullRenderer, 0);
    // IGraphBuilder::Connect may insert filters between the two pins; with no renderer found, or a
    // null renderer without an input, the swap fails with E_FAIL.
    hr = upstream && nullInput ? graph->Connect(upstream, nullInput) : E_FAIL;
    DsRelease(nullInput);
    DsRelease(upstream);
    return hr;
}

// Serves the caller's window and waits for the graph's end. A graph from which no PCM has
// arrived for a long while is taken as failed, so that a stalled system decoder cannot hold
// the game for ever.
bool Mp3GraphWait(IMediaEvent* events, Mp3DecodeTarget& target) {
    PcmSink& sink = *target.sink;
    size_t seen = target.arrived.load();
    // Start of the current quiet period, in milliseconds; unsigned subtraction below stays right
    // across the tick counter's wrap.
    DWORD quiet = GetTickCount();
    for (;;) {
        if (!sink.KeepWaiting()) {
            sink.Failed(Step::kEnded);
            return false;
        }
        long code = 0;
        // Polling every 100 ms lets the sink's KeepWaiting run between waits.
        const HRESULT hr = events->WaitForCompletion(100, &code);
        // An injected kErrorAbort fails at the first successful wait, whatever event came.
        if (SUCCEEDED(hr) && (code == EC_ERRORABORT || int(Step::kErrorAbort) == g_mp3FailStep.load())) {
            sink.Failed(Step::kErrorAbort);
            return false;
        }
        if (SUCCEEDED(hr) && code == EC_COMPLETE) {
            // Completion only succeeds when no PCM was lost on the way.
            if (!target.lost.load()) return true;
            sink.Failed(Step::kPcmRealloc);
            return false;
        }
        // Any new PCM resets the quiet period; 10 seconds without a byte counts as an abort.
        if (target.arrived.load() != seen) {
            seen = target.arrived.load();
            quiet = GetTickCount();
        } else if (GetTickCount() - quiet > 10000) {
            sink.Failed(Step::kErrorAbort);
            return false;
        }
    }
}

// The steps in their order; the objects made are left in `made` for the caller to release.
struct Mp3Graph {
    // Filled step by step; whatever was made before a failure stays here for Mp3DirectShowDecode
    // to release.
    D_CMemStream* stream = nullptr;
    D_CMemReader* reader = nullptr;
    IBaseFilter* nullRenderer = nullptr;
    IGraphBuilder* graph = nullptr;
    D_CSampleGrabber* grabber = nullptr;
    IMediaFilter* mediaFilter = nullptr;
    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;
    // Set only when this call entered COM itself, so the matching CoUninitialize is made only
    // then.
    bool comEntered = false;
};

bool Mp3GraphRun(const uint8_t* data, size_t size, Mp3DecodeTarget& target, Mp3Graph& made) {
    WIN_API_TABLE& api = WinApi();
    PcmSink& sink = *target.sink;
    auto fails = [&sink](Step step, HRESULT hr) {
        if (!StepFailed(step, hr)) return false;
        sink.Failed(step);
        return true;
    };
    // A view of the whole MP3: start 0 and length -1 clamp to the full block.
    made.stream = new (std::nothrow) D_CMemStream(data, int64_t(size), 0, -1);
    if (fails(Step::kStreamCreate, made.stream ? S_OK : E_OUTOFMEMORY)) return false;
    AM_MEDIA_TYPE offered{};
    offered.majortype = MEDIATYPE_Stream;
    offered.subtype = MEDIASUBTYPE_MPEG1Audio;
    offered.bFixedSizeSamples = TRUE;
    // The stream is offered as fixed one-byte samples of MPEG-1 audio with no format block, for
    // the system's splitter to parse.
    offered.lSampleSize = 1;
    offered.formattype = GUID_NULL;
    made.reader = new (std::nothrow) D_CMemReader(*made.stream, offered);
    if (fails(Step::kReaderCreate, made.reader ? S_OK : E_OUTOFMEMORY)) return false;

    // A thread without COM gets it, and the creation is tried once more.
    HRESULT hr = api.CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                      reinterpret_cast<void**>(&made.nullRenderer));
    if (FAILED(hr)) {
        // COM is entered only after a first creation fails; S_FALSE also counts as entered, so its
        // uninitialize is matched too.
        made.comEntered = SUCCEEDED(api.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        hr = api.CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void**>(&made.nullRenderer));
    }
    if (fails(Step::kNullRendererCreate, hr)) return false;
    hr = api.CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder,
                              reinterpret_cast<void**>(&made.graph));
    if (fails(Step::kGraphCreate, hr)) return false;
    made.grabber = new (std::nothrow) D_CSampleGrabber;
    if (fails(Step::kGrabberCreate, made.grabber ? S_OK : E_OUTOFMEMORY)) return false;
    AM_MEDIA_TYPE pcm{};
    pcm.majortype = MEDIATYPE_Audio;
    pcm.subtype = MEDIASUBTYPE_PCM;
    // Only the major type and subtype are set, so any PCM format block is accepted.
    if (fails(Step::kGrabberTypeSet, made.grabber->SetAcceptedMediaType(&pcm))) return false;

    // The grabber is put in the graph before Render, which tries filters already in the graph
    // first, so the PCM path is routed through it.
    if (fails(Step::kGrabberAdd, made.graph->AddFilter(made.grabber, L"SampleGrabber"))) return false;
    if (fails(Step::kReaderAdd, made.graph->AddFilter(made.reader, L"MemFile"))) return false;
    IPin* readerPin = FilterPinFind(made.reader, 1);
    // Render builds the chain from the reader's output to a renderer of the system's choice, which
    // RendererSwap then replaces.
    hr = readerPin ? made.graph->Render(readerPin) : E_FAIL;
    DsRelease(readerPin);
    if (fails(Step::kRender, hr)) return false;
    if (fails(Step::kNullRendererAdd, made.graph->AddFilter(made.nullRenderer, L"File Renderer"))) return false;
    if (fails(Step::kRendererSwap, RendererSwap(made.graph, made.nullRenderer))) return false;
    if (auto hook = g_mp3GraphHook.load()) hook(made.graph);

    AM_MEDIA_TYPE type{};
    if (fails(Step::kFormatGet, made.grabber->GetConnectedMediaType(&type))) {
        // The type is freed on failure too, since a partial copy may own a format block.
        DsMediaTypeFree(type);
        return false;
    }
    Step refused = Step::kFormatGet;
    int bits = 0;
    // Checks the grabber's connection type and reports either the refused step or the sample width
    // worked out from the block alignment.
    const bool usable = DirectShowPcmFormatCheck(&type.formattype, type.pbFormat, type.cbFormat, &refused, &bits);
    if (usable) {
        const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
        sink.Format(wave->nChannels, wave->nSamplesPerSec, bits);
    }
    DsMediaTypeFree(type);
    if (!usable) {
        sink.Failed(refused);
        return false;
    }
    if (fails(Step::kCallbackSet, made.grabber->SetCallback(&Mp3GrabberCallback, &target))) return false;
    // Room for ten times the MP3 at once; more grows as it comes.
    const uint64_t room = uint64_t(size) * 10;
    if (fails(Step::kPcmAlloc, sink.Reserve(room > SIZE_MAX ? SIZE_MAX : size_t(room)) ? S_OK : E_OUTOFMEMORY)) {
        return false;
    }

    // Without a clock the graph runs as fast as it can.
    hr = made.graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&made.mediaFilter));
    if (fails(Step::kMediaFilterGet, hr)) return false;
    // The result is not checked; with no clock set, samples are not held to a presentation time.
    made.mediaFilter->SetSyncSource(nullptr);
    hr = made.graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&made.control));
    if (fails(Step::kMediaControlGet, hr)) return false;
    hr = made.graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&made.events));
    if (fails(Step::kMediaEventGet, hr)) return false;
    // A graph that does not run never completes: the waiting would not end.
    if (FAILED(made.control->Run())) {
        sink.Failed(Step::kErrorAbort);
        return false;
    }
    const bool ok = Mp3GraphWait(made.events, target);
    // The graph is stopped whichever way the wait ended, before anything is released.
    made.control->Stop();
    return ok;
}

}  // namespace

int GuidDiffers(const GUID& first, const GUID& second) {
    // Compares all bytes: 1 when they differ, 0 when equal.
    return std::memcmp(&first, &second, sizeof(GUID)) != 0 ? 1 : 0;
}

IPin* FilterPinFind(IBaseFilter* filter, int direction) {
    IEnumPins* pins = nullptr;
    if (!filter || FAILED(filter->EnumPins(&pins)) || !pins) return nullptr;
    // 0 asks for an input pin, any other value for an output pin.
    const PIN_DIRECTION wanted = direction == 0 ? PINDIR_INPUT : PINDIR_OUTPUT;
    IPin* found = nullptr;
    IPin* pin = nullptr;
    while (!found && pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION given;
        // The first pin of that direction is kept with the reference Next gave it; every other pin
        // is released; null when none matches.
        if (SUCCEEDED(pin->QueryDirection(&given)) && given == wanted) {
            found = pin;
        } else {
            pin->Release();
        }
    }
    pins->Release();
    return found;
}

bool DirectShowPcmFormatCheck(const void* formatType, const void* format, uint32_t formatSize,
                              PcmSink::DecodeStep* refused, int* bitsPerSample) {
    // `formatType` must point to a GUID; the format block is only read once the type is
    // WAVEFORMATEX and the block is at least a PCMWAVEFORMAT.
    const GUID& kind = *static_cast<const GUID*>(formatType);
    if (GuidDiffers(kind, FORMAT_WaveFormatEx) || !format || formatSize < sizeof(PCMWAVEFORMAT)) {
        *refused = Step::kStreamFormat;
        return false;
    }
    const auto* wave = static_cast<const WAVEFORMATEX*>(format);
    // Beyond integer PCM, what the layer can hold and mix: whole bytes per sample, each
    // channel alike. The width follows from the block alignment, whatever the record says.
    const int channels = wave->nChannels;
    // Bits per sample come from the block alignment: stereo with 4-byte blocks gives 16, mono with
    // 3-byte blocks gives 24; no channels gives 0 and is refused.
    const int bits = channels > 0 ? wave->nBlockAlign * 8 / channels : 0;
    // An alignment not divisible by the channel count, such as 5 bytes over 2 channels, is
    // refused, as are widths other than 8, 16, 24 or 32 bits and rates outside 1 to 384000.
    const bool usable = channels >= 1 && channels <= 8 && wave->nBlockAlign % channels == 0 &&
                        (bits == 8 || bits == 16 || bits == 24 || bits == 32) && wave->nSamplesPerSec >= 1 &&
                        wave->nSamplesPerSec <= 384000;
    if (wave->wFormatTag != WAVE_FORMAT_PCM || !usable) {
        *refused = Step::kAudioFormat;
        return false;
    }
    *bitsPerSample = bits;
    return true;
}

bool Mp3DirectShowDecode(const uint8_t* data, size_t size, PcmSink& sink) {
    // Only null data is refused here; an empty block still builds a graph.
    if (!data) return false;
    Mp3DecodeTarget target;
    target.sink = &sink;
    Mp3Graph made;
    const bool ok = Mp3GraphRun(data, size, target, made);
    // The graph's interfaces go first, then the filters are removed so the graph drops its
    // references to them before the last releases.
    DsRelease(made.events);
    DsRelease(made.control);
    DsRelease(made.mediaFilter);
    // Taking every filter out breaks the graph's references to them.
    if (made.graph) {
        if (made.reader) made.graph->RemoveFilter(made.reader);
        if (made.grabber) made.graph->RemoveFilter(made.grabber);
        if (made.nullRenderer) made.graph->RemoveFilter(made.nullRenderer);
    }
    DsRelease(made.graph);
    DsRelease(made.grabber);
    DsRelease(made.nullRenderer);
    DsRelease(made.reader);
    // The stream is deleted only after the reader, whose pin holds it by reference, has been
    // released.
    delete made.stream;
    if (made.comEntered) WinApi().CoUninitialize();
    return ok;
}

void DirectShowMp3FailStepSet(int step) {
    // Atomic, so it may be set from another thread than the one decoding.
    g_mp3FailStep = step;
}

// Null removes the hook; the hook is called on the decoding thread.
void DirectShowMp3GraphHookSet(void (*hook)(IGraphBuilder* graph)) {
    g_mp3GraphHook = hook;
}

}  // namespace Platform::Native
