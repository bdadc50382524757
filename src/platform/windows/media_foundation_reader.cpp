// Media Foundation's source reader over the layer's own byte stream, so sounds inside
// archives and memory images decode like files.
#include "platform/windows/win_api_table.h"
// After windows.h.
#include <mferror.h>
#include <mmreg.h>

#include <atomic>
#include <mutex>
#include <new>

#include "platform/windows/media_decoders.h"

namespace Platform::Native {

// Count of live byte streams: each MfSourceByteStream constructor raises it and each destructor
// lowers it, so MediaComObjectsAlive reads zero only once Media Foundation has let go of every
// stream.
std::atomic<long> g_mediaComObjects{0};

long MediaComObjectsAlive() {
    return g_mediaComObjects.load();
}

namespace {
std::mutex g_mediaFoundationLock;
int g_mediaFoundationState = 0;  // 0 not started, 1 started, -1 the start failed
// Sounds may outlive the movie part: their readers must go before the shutdown, which
// waits for the last of them.
int g_mediaFoundationReaders = 0;
// Set when a shutdown is asked for while readers are still open; the close that brings the reader
// count to zero then does the shutdown. A new start clears it.
bool g_mediaFoundationEnding = false;

// The caller holds g_mediaFoundationLock. Setting the state back to 0 lets the next
// MediaFoundationStarted call MFStartup again. MFShutdown is called only when the table has it.
void MediaFoundationShutdownLocked() {
    g_mediaFoundationState = 0;
    g_mediaFoundationEnding = false;
    if (WinApi().MFShutdown) WinApi().MFShutdown();
}
}  // namespace

// Media Foundation starts on first use, for sounds and movies alike, and again after the
// movie part's end shut it down; a failed start is not tried again.
bool MediaFoundationStarted() {
    std::lock_guard<std::mutex> hold(g_mediaFoundationLock);
    // Only state 0 tries a start, so a state of -1 stays and every later call returns false
    // without calling MFStartup.
    if (g_mediaFoundationState == 0)
        g_mediaFoundationState = SUCCEEDED(WinApi().MFStartup(MF_VERSION, MFSTARTUP_FULL)) ? 1 : -1;
    // A new user cancels a shutdown that is still waiting on readers. Otherwise the last reader's
    // close would shut Media Foundation down under that user.
    g_mediaFoundationEnding = false;
    return g_mediaFoundationState == 1;
}

bool MediaFoundationRunning() {
    std::lock_guard<std::mutex> hold(g_mediaFoundationLock);
    return g_mediaFoundationState == 1;
}

void MediaFoundationShutdown() {
    std::lock_guard<std::mutex> hold(g_mediaFoundationLock);
    // Nothing was started, or the start failed. In the failed case the -1 is kept, so the failure
    // stays remembered.
    if (g_mediaFoundationState != 1) return;
    if (g_mediaFoundationReaders > 0)
        g_mediaFoundationEnding = true;
    else
        MediaFoundationShutdownLocked();
}

namespace {

// A byte stream over a ByteSource. A read begun asynchronously is done at once and its
// completion handed to Media Foundation's work queue, which calls the reader back. Media
// Foundation's own threads may keep the stream a while after the reader is gone (after a
// failed open, for instance), so the source is detached before its owner lets it go: from
// then on the stream reads nothing.
class MfSourceByteStream final : public IMFByteStream {
public:
    // The reference count starts at 1, held by the opener and given up through Detach. When the
    // attributes store cannot be made, QueryInterface simply refuses IMFAttributes.
    MfSourceByteStream(ByteSource& source, int64_t length) : source_(&source), length_(length) {
        ++g_mediaComObjects;
        if (FAILED(WinApi().MFCreateAttributes(&attributes_, 0))) attributes_ = nullptr;
    }
    ~MfSourceByteStream() {
        if (attributes_) attributes_->Release();
        if (pending_) pending_->Release();
        --g_mediaComObjects;
    }
    MfSourceByteStream(const MfSourceByteStream&) = delete;
    MfSourceByteStream& operator=(const MfSourceByteStream&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        if (IsEqualGUID(id, IID_IUnknown) || IsEqualGUID(id, IID_IMFByteStream)) {
            *out = static_cast<IMFByteStream*>(this);
            AddRef();
            return S_OK;
        }
        if (IsEqualGUID(id, IID_IMFAttributes) && attributes_) {
            *out = attributes_;
            attributes_->AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++references_); }
    // The object deletes itself when the count reaches zero; the count left is returned.
    ULONG STDMETHODCALLTYPE Release() override {
        const long left = --references_;
        if (left == 0) delete this;
        return ULONG(left);
    }

    HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD* capabilities) override {
        if (!capabilities) return E_POINTER;
        *capabilities = MFBYTESTREAM_IS_READABLE | MFBYTESTREAM_IS_SEEKABLE;
        return S_OK;
    }
    // The length given at construction is reported, not one asked of the source.
    HRESULT STDMETHODCALLTYPE GetLength(QWORD* length) override {
        if (!length) return E_POINTER;
        *length = QWORD(length_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetLength(QWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(QWORD* position) override {
        if (!position) return E_POINTER;
        std::lock_guard<std::mutex> hold(lock_);
        // After Detach the position can no longer be known, so the call fails.
        if (!source_) return E_FAIL;
        *position = QWORD(source_->Tell());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(QWORD position) override {
        return Seek(msoBegin, LONGLONG(position), 0, nullptr);
    }
    HRESULT STDMETHODCALLTYPE IsEndOfStream(BOOL* end) override {
        if (!end) return E_POINTER;
        std::lock_guard<std::mutex> hold(lock_);
        *end = !source_ || source_->Tell() >= length_ ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Read(BYTE* buffer, ULONG size, ULONG* read) override {
        std::lock_guard<std::mutex> hold(lock_);
        // A plain read is refused while a BeginRead awaits its EndRead, so pendingRead_ stays
        // matched to the stored result.
        if (pending_ || !source_) return E_FAIL;
        const ULONG got = ULONG(source_->Read(buffer, size));
        if (read) *read = got;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE BeginRead(BYTE* buffer, ULONG size, IMFAsyncCallback* callback,
                                        IUnknown* state) override {
        // The bytes are read at once under the lock and the result is stored with its own
        // reference. The lock is dropped before MFInvokeCallback queues the completion, because
        // EndRead takes the same lock.
        IMFAsyncResult* result = nullptr;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (pending_ || !source_) return E_FAIL;
            const HRESULT made = WinApi().MFCreateAsyncResult(nullptr, callback, state, &result);
            if (FAILED(made)) return made;
            pendingRead_ = ULONG(source_->Read(buffer, size));
            pending_ = result;
            pending_->AddRef();
        }
        result->SetStatus(S_OK);
        const HRESULT queued = WinApi().MFInvokeCallback(result);
        // This drops only the creation reference; pending_ keeps its own until EndRead.
        result->Release();
        return queued;
    }
    HRESULT STDMETHODCALLTYPE EndRead(IMFAsyncResult* result, ULONG* read) override {
        std::lock_guard<std::mutex> hold(lock_);
        // Only the result stored by BeginRead is accepted. Clearing it lets the next read begin.
        if (!pending_ || result != pending_) return E_FAIL;
        if (read) *read = pendingRead_;
        pending_->Release();
        pending_ = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Write(const BYTE*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE BeginWrite(const BYTE*, ULONG, IMFAsyncCallback*, IUnknown*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE EndWrite(IMFAsyncResult*, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Seek(MFBYTESTREAM_SEEK_ORIGIN origin, LONGLONG offset, DWORD, QWORD* position) override {
        // Only offsets from the start or from the current position are accepted.
        if (origin != msoBegin && origin != msoCurrent) return E_INVALIDARG;
        std::lock_guard<std::mutex> hold(lock_);
        if (!source_) return E_FAIL;
        // A read in progress keeps its position.
        if (!pending_) {
            // The target is clamped to the stream. With Tell() at 100, msoCurrent and offset -150,
            // the target -50 becomes 0. With offset 5000 on a length of 4000, the target becomes
            // 4000.
            int64_t target = origin == msoBegin ? offset : source_->Tell() + offset;
            if (target < 0) target = 0;
            if (target > length_) target = length_;
            source_->Seek(target);
            if (position) *position = QWORD(source_->Tell());
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Flush() override { return E_NOTIMPL; }
    // Closing keeps the source; only Detach lets it go.
    HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }

    // Lets go of the source and of the stream's own reference.
    void Detach() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            source_ = nullptr;
        }
        // This gives up the constructor's reference. Media Foundation's own references may keep
        // the object alive, reading nothing.
        Release();
    }

private:
    std::atomic<long> references_{1};
    // Not owned. It is null after Detach and is touched only under lock_.
    ByteSource* source_;
    const int64_t length_;
    IMFAttributes* attributes_ = nullptr;
    // Holds the completion between BeginRead and EndRead. While it is set, Read and BeginRead fail
    // and Seek leaves the position alone.
    IMFAsyncResult* pending_ = nullptr;
    // The byte count BeginRead got, handed out by EndRead.
    ULONG pendingRead_ = 0;
    std::mutex lock_;
};

// The object behind the opaque reader handle. It holds one reference on the source reader and the
// stream's constructor reference, which Close gives up through Detach.
struct MfReader {
    IMFSourceReader* reader;
    MfSourceByteStream* stream;
};

// Nulls the pointer, so releasing twice, or releasing null, does nothing.
template <typename T>
void MfRelease(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// Every Media Foundation entry point the open uses must be in the table; when any is missing, the
// open fails before anything starts.
bool MfFunctionsPresent() {
    const WIN_API_TABLE& api = WinApi();
    return api.MFStartup && api.MFCreateMediaType && api.MFCreateWaveFormatExFromMFMediaType &&
           api.MFCreateAttributes && api.MFCreateAsyncResult && api.MFInvokeCallback &&
           api.MFCreateSourceReaderFromByteStream;
}

// The extensible format's sub-format of integer PCM.
constexpr GUID kMfSubFormatPcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// The integer PCM the reader now delivers; false for any other form.
bool MfPcmFormatRead(IMFSourceReader* reader, MediaPcmFormat* format) {
    IMFMediaType* current = nullptr;
    if (FAILED(reader->GetCurrentMediaType(DWORD(MF_SOURCE_READER_FIRST_AUDIO_STREAM), &current))) return false;
    WAVEFORMATEX* wave = nullptr;
    UINT32 size = 0;
    const HRESULT got = WinApi().MFCreateWaveFormatExFromMFMediaType(current, &wave, &size, 0);
    current->Release();
    if (FAILED(got) || !wave) return false;
    // A plain PCM tag is accepted outright. An extensible record long enough to hold its
    // sub-format is decided by that sub-format instead.
    bool pcm = size >= sizeof(WAVEFORMATEX) && wave->wFormatTag == WAVE_FORMAT_PCM;
    if (size >= sizeof(WAVEFORMATEXTENSIBLE) && wave->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        pcm = IsEqualGUID(reinterpret_cast<WAVEFORMATEXTENSIBLE*>(wave)->SubFormat, kMfSubFormatPcm);
    }
    // The fields are filled even for a non-PCM form; the caller then fails on the false result.
    format->channels = wave->nChannels;
    format->rate = wave->nSamplesPerSec;
    format->bitsPerSample = wave->wBitsPerSample;
    CoTaskMemFree(wave);
    return pcm;
}

// Asks for PCM from the first audio stream and selects it. Reads the format, then reads one sample
// to let the decoder settle the type. Rewinds to 0 and fetches the duration.
bool MfReaderPrepare(IMFSourceReader* reader, MediaPcmFormat* format) {
    const DWORD audio = DWORD(MF_SOURCE_READER_FIRST_AUDIO_STREAM);
    IMFMediaType* wanted = nullptr;
    if (FAILED(WinApi().MFCreateMediaType(&wanted))) return false;
    const bool set = SUCCEEDED(wanted->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio)) &&
                     SUCCEEDED(wanted->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM)) &&
                     SUCCEEDED(reader->SetCurrentMediaType(audio, nullptr, wanted));
    wanted->Release();
    if (!set || FAILED(reader->SetStreamSelection(audio, TRUE))) return false;
    if (!MfPcmFormatRead(reader, format)) return false;
    // The first sample settles the type some decoders change once they see the data.
    DWORD flags = 0;
    LONGLONG time = 0;
    IMFSample* sample = nullptr;
    if (FAILED(reader->ReadSample(audio, 0, nullptr, &flags, &time, &sample))) return false;
    MfRelease(sample);
    if ((flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) && !MfPcmFormatRead(reader, format)) return false;
    PROPVARIANT position;
    PropVariantInit(&position);
    position.vt = VT_I8;
    position.hVal.QuadPart = 0;
    // The rewind puts back the sample read only to settle the type, so the caller's first read
    // starts at the beginning.
    if (FAILED(reader->SetCurrentPosition(GUID_NULL, position))) return false;
    PROPVARIANT duration;
    PropVariantInit(&duration);
    // The duration stays 0 when the source reports none, or reports it in another form.
    format->duration = 0;
    if (SUCCEEDED(reader->GetPresentationAttribute(DWORD(MF_SOURCE_READER_MEDIASOURCE), MF_PD_DURATION, &duration)) &&
        duration.vt == VT_UI8) {
        // Clearing the top bit keeps an unsigned duration from turning negative. A 2.5 s sound
        // reads as 25,000,000.
        format->duration = int64_t(duration.uhVal.QuadPart & 0x7FFFFFFFFFFFFFFFull);
    }
    PropVariantClear(&duration);
    return true;
}

}  // namespace

int MediaFoundationReaderOpen(ByteSource& source, int64_t length, MediaPcmFormat* format, void** reader) {
    *reader = nullptr;
    // The table is checked first, because MediaFoundationStarted calls MFStartup without testing
    // it.
    if (length <= 0 || !MfFunctionsPresent() || !MediaFoundationStarted()) return -1;
    auto* stream = new (std::nothrow) MfSourceByteStream(source, length);
    if (!stream) return -1;
    IMFSourceReader* made = nullptr;
    if (FAILED(WinApi().MFCreateSourceReaderFromByteStream(stream, nullptr, &made)) || !made ||
        !MfReaderPrepare(made, format)) {
        MfRelease(made);
        // Detach rather than Release: Media Foundation's threads may still hold the stream after a
        // failed open, and from now on it reads nothing.
        stream->Detach();
        return -1;
    }
    auto* state = new (std::nothrow) MfReader{made, stream};
    if (!state) {
        made->Release();
        stream->Detach();
        return -1;
    }
    *reader = state;
    // The reader is counted only once the open has fully succeeded, so every counted reader is one
    // whose Close lowers the count.
    std::lock_guard<std::mutex> hold(g_mediaFoundationLock);
    ++g_mediaFoundationReaders;
    return 0;
}

int MediaFoundationSampleRead(IMFSourceReader* reader, uint32_t stream, IMFSample** sample, int64_t* time) {
    *sample = nullptr;
    // A reader that keeps announcing new types without a sample is taken as failing.
    for (int changes = 0; changes < 16; ++changes) {
        DWORD flags = 0;
        LONGLONG stamp = 0;
        IMFSample* got = nullptr;
        // The stamp is in 100-ns units.
        if (FAILED(reader->ReadSample(DWORD(stream), 0, nullptr, &flags, &stamp, &got))) return -1;
        if (flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) {
            MfRelease(got);
            continue;
        }
        // A missing sample is taken as the end as well.
        if ((flags & MF_SOURCE_READERF_ENDOFSTREAM) || !got) {
            MfRelease(got);
            return 0;
        }
        *sample = got;
        *time = stamp;
        return 1;
    }
    return -1;
}

bool MediaFoundationPositionSet(IMFSourceReader* reader, int64_t time) {
    PROPVARIANT position;
    PropVariantInit(&position);
    position.vt = VT_I8;
    position.hVal.QuadPart = time;
    return SUCCEEDED(reader->SetCurrentPosition(GUID_NULL, position));
}

// Returns 1 when the sample's bytes went to the sink. Returns 0 at the end, and also for an empty
// sample or a sink that refuses the bytes. Returns -1 on failure.
int MediaFoundationReaderRead(void* reader, int64_t* time, PcmSink& sink) {
    auto* state = static_cast<MfReader*>(reader);
    IMFSample* sample = nullptr;
    const int read =
        MediaFoundationSampleRead(state->reader, DWORD(MF_SOURCE_READER_FIRST_AUDIO_STREAM), &sample, time);
    if (read != 1) return read;
    IMFMediaBuffer* buffer = nullptr;
    // Joins a sample made of several buffers, so one Lock covers all its bytes.
    const HRESULT joined = sample->ConvertToContiguousBuffer(&buffer);
    sample->Release();
    if (FAILED(joined) || !buffer) return -1;
    BYTE* bytes = nullptr;
    DWORD size = 0;
    if (FAILED(buffer->Lock(&bytes, nullptr, &size))) {
        buffer->Release();
        return -1;
    }
    // The buffer stays locked while the sink takes the bytes.
    const bool kept = size > 0 && sink.Append(bytes, size);
    buffer->Unlock();
    buffer->Release();
    return kept ? 1 : 0;
}

bool MediaFoundationReaderSeek(void* reader, int64_t time) {
    return MediaFoundationPositionSet(static_cast<MfReader*>(reader)->reader, time);
}

// A null handle is ignored. The source reader is released before the stream is detached. Dropping
// the count may then run a shutdown that was put off.
void MediaFoundationReaderClose(void* reader) {
    auto* state = static_cast<MfReader*>(reader);
    if (!state) return;
    state->reader->Release();
    state->stream->Detach();
    delete state;
    std::lock_guard<std::mutex> hold(g_mediaFoundationLock);
    // If Shutdown came while two readers were open, the first close leaves one. The second brings
    // the count to zero and shuts down, unless a new start cleared the request or the state is no
    // longer 1.
    if (--g_mediaFoundationReaders == 0 && g_mediaFoundationEnding && g_mediaFoundationState == 1)
        MediaFoundationShutdownLocked();
}

}  // namespace Platform::Native
