// The system's sound decoders on Windows: codec streams of the Audio Compression Manager,
// loaded from msacm32.dll at run time.
#include "platform/windows/native.h"
// After windows.h.
#include <mmreg.h>
#include <msacm.h>

#include <cstring>

#include "platform/sound_decoders.h"
#include "platform/windows/media_decoders.h"

namespace Platform {

namespace {

// Entry points taken from msacm32.dll. All null means the library is not loaded: Start fills them
// and Stop clears them.
struct AcmFunctions {
    decltype(&::acmFormatSuggest) formatSuggest;
    decltype(&::acmStreamOpen) streamOpen;
    decltype(&::acmStreamClose) streamClose;
    decltype(&::acmMetrics) metrics;
    decltype(&::acmStreamPrepareHeader) prepareHeader;
    decltype(&::acmStreamConvert) convert;
    decltype(&::acmStreamUnprepareHeader) unprepareHeader;
    decltype(&::acmStreamSize) size;
};

template <typename T>
bool AcmProcGet(HMODULE module, const char* name, T& out) {
    // GetProcAddress returns FARPROC, so the cast goes through void*. A missing name gives false,
    // and Start then rejects the whole library.
    out = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));  // alloc-ok: a function pointer, no container
    return out != nullptr;
}

class Win32SoundDecoders final : public SoundDecoderService {
public:
    // Returns true at once when already started. The library is kept only when all eight entry
    // points resolve; otherwise it is freed and acm_ is left untouched.
    bool Start() override {
        if (library_) return true;
        HMODULE module = LoadLibraryW(L"msacm32.dll");
        if (!module) return false;
        AcmFunctions f{};
        if (!AcmProcGet(module, "acmFormatSuggest", f.formatSuggest) ||
            !AcmProcGet(module, "acmStreamOpen", f.streamOpen) ||
            !AcmProcGet(module, "acmStreamClose", f.streamClose) || !AcmProcGet(module, "acmMetrics", f.metrics) ||
            !AcmProcGet(module, "acmStreamPrepareHeader", f.prepareHeader) ||
            !AcmProcGet(module, "acmStreamConvert", f.convert) ||
            !AcmProcGet(module, "acmStreamUnprepareHeader", f.unprepareHeader) ||
            !AcmProcGet(module, "acmStreamSize", f.size)) {
            FreeLibrary(module);
            return false;
        }
        // library_ is set only once every function has resolved, and each codec method tests
        // library_ before calling through acm_.
        library_ = module;
        acm_ = f;
        return true;
    }

    void Stop() override {
        if (library_) FreeLibrary(library_);
        library_ = nullptr;
        // After Stop every codec method fails, since library_ is null and acm_ holds no pointers
        // into the freed module.
        acm_ = AcmFunctions{};
    }

    // MP3 and the Media Foundation reader go to Native functions and need no ACM library.
    bool Mp3DecodeWhole(const uint8_t* data, size_t size, PcmSink& sink) override {
        return Native::Mp3DirectShowDecode(data, size, sink);
    }
    // The graph refuses what its splitter cannot read.
    bool Mp3WholeJudgesItself() const override { return true; }
    // The compression manager and Media Foundation read WAVE files of any coding.
    bool ReadsCodedWave() const override { return true; }

    int CodecFormatSizeMax() override {
        DWORD size = 0;
        // Asks ACM for the largest format structure any installed codec uses. The result is -1
        // when the library is not loaded, the query fails or the size is over 0x10000: 50 gives
        // 50, 70000 gives -1.
        if (!library_ || acm_.metrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &size) != 0) return -1;
        return size > 0x10000 ? -1 : int(size);
    }

    bool CodecPcmSuggest(const void* source, size_t, void* pcm) override {
        if (!library_) return false;
        WAVEFORMATEX out{};
        out.wFormatTag = WAVE_FORMAT_PCM;
        // ACM_FORMATSUGGESTF_WFORMATTAG holds the suggestion to the PCM tag set in out. The source
        // size argument is unused.
        if (acm_.formatSuggest(nullptr, static_cast<LPWAVEFORMATEX>(const_cast<void*>(source)), &out, sizeof(out),
                               ACM_FORMATSUGGESTF_WFORMATTAG) != 0) {
            return false;
        }
        // PCM needs no extra format bytes, so cbSize is zeroed. The 18 bytes copied are the
        // WAVEFORMATEX fields through cbSize.
        out.cbSize = 0;
        std::memcpy(pcm, &out, 18);
        return true;
    }

    void* CodecStreamOpen(const void* source, size_t, const void* pcm) override {
        if (!library_) return nullptr;
        WAVEFORMATEX out;
        // pcm is read as the 18-byte format that CodecPcmSuggest writes.
        std::memcpy(&out, pcm, 18);
        HACMSTREAM stream = nullptr;
        if (acm_.streamOpen(&stream, nullptr, static_cast<LPWAVEFORMATEX>(const_cast<void*>(source)), &out, nullptr, 0,
                            0, ACM_STREAMOPENF_NONREALTIME) != 0) {
            return nullptr;
        }
        // The handle is returned as an opaque pointer, and the caller closes it with
        // CodecStreamClose.
        return stream;
    }

    void CodecStreamClose(void* stream) override {
        if (library_ && stream) acm_.streamClose(static_cast<HACMSTREAM>(stream), 0);
    }

    // Prepares a header over the caller's buffers, converts and unprepares again on every call.
    // ACM_STREAMCONVERTF_BLOCKALIGN converts whole source blocks only, so unused trailing source
    // bytes must be passed again next time. Both used counts are zeroed first, so any failure
    // reports nothing consumed.
    bool CodecStreamConvert(void* stream, const uint8_t* source, uint32_t sourceBytes, uint8_t* pcm, uint32_t pcmBytes,
                            uint32_t* sourceUsed, uint32_t* pcmUsed) override {
        *sourceUsed = 0;
        *pcmUsed = 0;
        if (!library_ || !stream) return false;
        HACMSTREAM has = static_cast<HACMSTREAM>(stream);
        ACMSTREAMHEADER header{};
        header.cbStruct = sizeof(header);
        header.pbSrc = const_cast<LPBYTE>(source);
        header.cbSrcLength = sourceBytes;
        header.pbDst = pcm;
        header.cbDstLength = pcmBytes;
        if (acm_.prepareHeader(has, &header, 0) != 0) return false;
        const MMRESULT result = acm_.convert(has, &header, ACM_STREAMCONVERTF_BLOCKALIGN);
        // The header is given back with the lengths it was prepared with.
        header.cbSrcLength = sourceBytes;
        header.cbDstLength = pcmBytes;
        // The used counts are taken before unpreparing and are reported only if the conversion
        // succeeded.
        const DWORD used = header.cbSrcLengthUsed;
        const DWORD made = header.cbDstLengthUsed;
        acm_.unprepareHeader(has, &header, 0);
        if (result != 0) return false;
        *sourceUsed = used;
        *pcmUsed = made;
        return true;
    }

    int MediaReaderOpen(ByteSource& source, int64_t length, MediaPcmFormat* format, void** reader) override {
        return Native::MediaFoundationReaderOpen(source, length, format, reader);
    }
    int MediaReaderRead(void* reader, int64_t* time, PcmSink& sink) override {
        return Native::MediaFoundationReaderRead(reader, time, sink);
    }
    bool MediaReaderSeek(void* reader, int64_t time) override {
        return Native::MediaFoundationReaderSeek(reader, time);
    }
    void MediaReaderClose(void* reader) override { Native::MediaFoundationReaderClose(reader); }

    // Asks how many PCM bytes sourceBytes of source may produce, for sizing the pcm buffer handed
    // to CodecStreamConvert.
    bool CodecStreamSize(void* stream, uint32_t sourceBytes, uint32_t* pcmBytes) override {
        DWORD out = 0;
        if (!library_ || !stream ||
            acm_.size(static_cast<HACMSTREAM>(stream), sourceBytes, &out, ACM_STREAMSIZEF_SOURCE) != 0) {
            return false;
        }
        *pcmBytes = out;
        return true;
    }

private:
    HMODULE library_ = nullptr;
    AcmFunctions acm_{};
};

}  // namespace

SoundDecoderService* NativeSoundDecoders() {
    // A single function-local instance serves the whole process.
    static Win32SoundDecoders decoders;
    return &decoders;
}

}  // namespace Platform
