// Movies through Media Foundation's source reader: the first video stream, decoded to IYUV
// (Y, then U, then V) by whatever decoder the system has for it.
#include "platform/windows/win_api_table.h"
// After windows.h.
#include <mferror.h>

#include <new>

#include "platform/movie_reader.h"
#include "platform/windows/media_decoders.h"

namespace Platform {

namespace {

using Native::MediaFoundationStarted;
using Native::WinApi;

// Owns one source reader and, between Read calls, the buffer whose bytes the caller was last
// given; Close frees both.
struct MfMovie {
    IMFSourceReader* reader = nullptr;
    IMFMediaBuffer* locked = nullptr;  // the buffer of the last frame, locked while its bytes are out
};

// Releases a COM object if one is held and clears the pointer, so a second call does nothing.
template <typename T>
void MfRelease(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// Gives back the last frame's buffer, unlocking it first and then dropping the reference taken by
// GetBufferByIndex; with nothing locked it returns at once, so Read, Seek and Close may each call
// it freely.
void MfUnlock(MfMovie* movie) {
    if (!movie->locked) return;
    movie->locked->Unlock();
    MfRelease(movie->locked);
}

constexpr DWORD kVideo = DWORD(MF_SOURCE_READER_FIRST_VIDEO_STREAM);

// Media Foundation packs two 32-bit values into one UINT64 with the first in the high half, so a
// 1920 by 1080 frame size reads back as width 1920 and height 1080. On failure the outputs are
// left untouched.
bool MfPairGet(IMFMediaType* type, const GUID& key, uint32_t* high, uint32_t* low) {
    UINT64 value = 0;
    if (FAILED(type->GetUINT64(key, &value))) return false;
    *high = uint32_t(value >> 32);
    *low = uint32_t(value);
    return true;
}

// The inverse of MfPairGet: a rate of 30000/1001 is stored as (30000 << 32) | 1001.
bool MfPairSet(IMFMediaType* type, const GUID& key, uint32_t high, uint32_t low) {
    return SUCCEEDED(type->SetUINT64(key, (UINT64(high) << 32) | low));
}

// Reads the native format and asks for IYUV of the same size, rate and aspect, unpadded.
bool MfMoviePrepare(IMFSourceReader* reader, MovieVideoFormat* format) {
    IMFMediaType* current = nullptr;
    if (FAILED(reader->GetCurrentMediaType(kVideo, &current))) return false;
    *format = MovieVideoFormat{};
    const bool sized = MfPairGet(current, MF_MT_FRAME_SIZE, &format->width, &format->height);
    // A missing rate becomes 0/1, which still passes the check below; a missing aspect ratio
    // becomes square pixels.
    if (!MfPairGet(current, MF_MT_FRAME_RATE, &format->rateNumerator, &format->rateDenominator)) {
        format->rateNumerator = 0;
        format->rateDenominator = 1;
    }
    if (!MfPairGet(current, MF_MT_PIXEL_ASPECT_RATIO, &format->aspectNumerator, &format->aspectDenominator)) {
        format->aspectNumerator = format->aspectDenominator = 1;
    }
    current->Release();
    // A frame size must be present and nonzero in both dimensions, and a zero rate denominator is
    // rejected.
    if (!sized || format->width == 0 || format->height == 0 || format->rateDenominator == 0) return false;
    PROPVARIANT duration;
    PropVariantInit(&duration);
    if (SUCCEEDED(reader->GetPresentationAttribute(DWORD(MF_SOURCE_READER_MEDIASOURCE), MF_PD_DURATION, &duration)) &&
        duration.vt == VT_UI8) {
        // The top bit is masked off so the unsigned count converts to a non-negative int64_t.
        format->duration = int64_t(duration.uhVal.QuadPart & 0x7FFFFFFFFFFFFFFFull);
    }
    PropVariantClear(&duration);

    // One request: a decoder that will not give exactly this leaves the movie to DirectShow.
    IMFMediaType* wanted = nullptr;
    if (FAILED(WinApi().MFCreateMediaType(&wanted))) return false;
    const bool set = SUCCEEDED(wanted->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video)) &&
                     SUCCEEDED(wanted->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_IYUV)) &&
                     SUCCEEDED(wanted->SetUINT32(MF_MT_DEFAULT_STRIDE, format->width)) &&
                     MfPairSet(wanted, MF_MT_FRAME_RATE, format->rateNumerator, format->rateDenominator) &&
                     MfPairSet(wanted, MF_MT_FRAME_SIZE, format->width, format->height) &&
                     MfPairSet(wanted, MF_MT_PIXEL_ASPECT_RATIO, format->aspectNumerator, format->aspectDenominator) &&
                     SUCCEEDED(wanted->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, TRUE)) &&
                     SUCCEEDED(reader->SetCurrentMediaType(kVideo, nullptr, wanted));
    wanted->Release();
    // The first video stream is selected only after its output type has been set.
    return set && SUCCEEDED(reader->SetStreamSelection(kVideo, TRUE));
}

class MfMovieReader final : public MovieReaderService {
public:
    bool Available() override {
        const Native::WIN_API_TABLE& api = WinApi();
        return api.MFStartup && api.MFCreateSourceReaderFromURL && api.MFCreateMediaType && MediaFoundationStarted();
    }

    // Returns 0 with *reader set. Returns -1 when Media Foundation is missing or the file cannot
    // be opened, and -2 when a reader exists but its format is refused or memory runs out; in both
    // failure cases the reader is released and *reader stays null.
    int Open(const char16_t* path, MovieVideoFormat* format, void** reader) override {
        *reader = nullptr;
        const Native::WIN_API_TABLE& api = WinApi();
        if (!Available()) return -1;
        IMFSourceReader* made = nullptr;
        if (FAILED(api.MFCreateSourceReaderFromURL(reinterpret_cast<const wchar_t*>(path), nullptr, &made)) || !made)
            return -1;
        if (!MfMoviePrepare(made, format)) {
            made->Release();
            return -2;
        }
        auto* movie = new (std::nothrow) MfMovie{made, nullptr};
        if (!movie) {
            made->Release();
            return -2;
        }
        *reader = movie;
        return 0;
    }

    // Returns 1 with bytes and size pointing into the frame's first buffer, which stays locked
    // until the next Read, Seek or Close. Any other result from MediaFoundationSampleRead is
    // passed through with nothing locked.
    int Read(void* reader, int64_t* time, const uint8_t** bytes, size_t* size) override {
        auto* movie = static_cast<MfMovie*>(reader);
        MfUnlock(movie);
        IMFSample* sample = nullptr;
        const int read = Native::MediaFoundationSampleRead(movie->reader, kVideo, &sample, time);
        if (read != 1) return read;
        IMFMediaBuffer* buffer = nullptr;
        const HRESULT got = sample->GetBufferByIndex(0, &buffer);
        // The sample can be released here because the buffer taken from it holds its own
        // reference.
        sample->Release();
        if (FAILED(got) || !buffer) return -1;
        BYTE* data = nullptr;
        DWORD length = 0;
        if (FAILED(buffer->Lock(&data, nullptr, &length))) {
            buffer->Release();
            return -1;
        }
        movie->locked = buffer;
        *bytes = data;
        *size = length;
        return 1;
    }

    bool Seek(void* reader, int64_t time) override {
        auto* movie = static_cast<MfMovie*>(reader);
        MfUnlock(movie);
        // The previous frame is unlocked before the move, so no buffer is held across it.
        return Native::MediaFoundationPositionSet(movie->reader, time);
    }

    void Close(void* reader) override {
        auto* movie = static_cast<MfMovie*>(reader);
        // A null handle, as a failed Open leaves, is ignored.
        if (!movie) return;
        MfUnlock(movie);
        movie->reader->Release();
        delete movie;
    }

    void ModuleEnd() override { Native::MediaFoundationShutdown(); }
};

}  // namespace

MovieReaderService* NativeMovieReader() {
    // One service object serves the whole program and is built on first use.
    static MfMovieReader reader;
    return &reader;
}

}  // namespace Platform
