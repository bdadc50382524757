#pragma once
// Sound decoders the operating system offers: whole MP3 files to PCM (libmpg123 on Linux,
// a DirectShow graph on Windows), and on Windows whatever Media Foundation reads. The layer
// parses and steps through the data itself.
#include <cstddef>
#include <cstdint>

namespace Platform {

// Receives the PCM of a whole-file decode: its format once, then its bytes in pieces.
class PcmSink {
public:
    virtual ~PcmSink() = default;
    // Interleaved integer PCM of `bitsPerSample` bits.
    virtual void Format(int channels, uint32_t rate, int bitsPerSample) = 0;
    // False when the bytes cannot be kept; the decode then stops and fails.
    virtual bool Append(const void* bytes, size_t size) = 0;
    // A whole-file decode that runs on the system's threads asks before each wait whether to
    // go on; false ends it as failed.
    virtual bool KeepWaiting() { return true; }
    // A decoder that knows how much PCM to expect asks for room for it before the data start;
    // false when it cannot be had.
    virtual bool Reserve(size_t bytes) { return true; }
    // The step at which a whole-file decode failed, told once before it returns false; in the
    // order the system's graph is built and run.
    enum class DecodeStep {
        kStreamCreate,
        kReaderCreate,
        kNullRendererCreate,
        kGraphCreate,
        kGrabberCreate,
        kGrabberTypeSet,
        kGrabberAdd,
        kReaderAdd,
        kRender,
        kNullRendererAdd,
        kRendererSwap,
        kFormatGet,
        kStreamFormat,  // the PCM connection does not carry a wave format record
        kAudioFormat,   // the wave format record is not PCM the layer can hold
        kCallbackSet,
        kPcmAlloc,
        kMediaFilterGet,
        kMediaControlGet,
        kMediaEventGet,
        kEnded,
        kErrorAbort,
        kPcmRealloc,  // the PCM outgrew its room and no larger block could be had
    };
    virtual void Failed(DecodeStep) {}
};

// The coded bytes a system decoder pulls itself, from the system's own threads (one call at
// a time: the decoder serialises them).
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to `size` bytes at the current position; the count read.
    virtual size_t Read(void* buffer, size_t size) = 0;
    // Moves to `position` (0 .. the length); false when the source cannot.
    virtual bool Seek(int64_t position) = 0;
    virtual int64_t Tell() = 0;
};

// The PCM a media reader delivers, and the length of the media.
struct MediaPcmFormat {
    int channels;
    uint32_t rate;
    int bitsPerSample;
    int64_t duration;  // 100-ns units
};

class SoundDecoderService {
public:
    virtual ~SoundDecoderService() = default;
    // Loads what the decoders need; false when that is missing.
    virtual bool Start() { return true; }
    virtual void Stop() {}
    // Decodes a whole MP3 image to integer PCM into the sink; false when it cannot.
    virtual bool Mp3DecodeWhole(const uint8_t* data, size_t size, PcmSink& sink) = 0;
    // True when the whole-file decoder judges any stream itself and refuses what it cannot
    // read; false when it takes only streams the layer has found MPEG audio frames in (a
    // lenient decoder would make noise of anything).
    virtual bool Mp3WholeJudgesItself() const { return false; }
    // True where the system's decoders read WAVE files of any coding themselves.
    virtual bool ReadsCodedWave() const { return false; }

    // Codec streams of the system's compression manager, from a coded wave format (a
    // WAVEFORMATEX with its extra bytes) to integer PCM. None where the system has none.
    // The largest format record a codec uses, or -1 when the system cannot say.
    virtual int CodecFormatSizeMax() { return -1; }
    // The PCM format (18 bytes, tag 1) the codecs suggest for `source`; false when none.
    virtual bool CodecPcmSuggest(const void* source, size_t sourceSize, void* pcm) { return false; }
    // A stream from `source` to `pcm`; null when none can be opened.
    virtual void* CodecStreamOpen(const void* source, size_t sourceSize, const void* pcm) { return nullptr; }
    virtual void CodecStreamClose(void* stream) {}
    // Converts whole source blocks; the bytes used on each side go out. False on failure.
    virtual bool CodecStreamConvert(void* stream, const uint8_t* source, uint32_t sourceBytes, uint8_t* pcm,
                                    uint32_t pcmBytes, uint32_t* sourceUsed, uint32_t* pcmUsed) {
        return false;
    }
    // The PCM bytes `sourceBytes` of coded data give, as the codec estimates them.
    virtual bool CodecStreamSize(void* stream, uint32_t sourceBytes, uint32_t* pcmBytes) { return false; }

    // A media reader over `source` (of `length` bytes) that decodes its first audio stream to
    // integer PCM: 0 with the reader and its format, -1 when the system has none or cannot read
    // the data. The source must outlive the reader.
    virtual int MediaReaderOpen(ByteSource& source, int64_t length, MediaPcmFormat* format, void** reader) {
        return -1;
    }
    // The next sample into the sink (its start time, 100-ns units, goes out): 1 delivered,
    // 0 at the end of the media, -1 when the read failed.
    virtual int MediaReaderRead(void* reader, int64_t* time, PcmSink& sink) { return -1; }
    // Moves the reader to `time` (100-ns units); the next samples start at or before it.
    virtual bool MediaReaderSeek(void* reader, int64_t time) { return false; }
    virtual void MediaReaderClose(void* reader) {}
};

// This target's own decoders; live for the process.
SoundDecoderService* NativeSoundDecoders();
// The installed decoders: the native ones unless a test installed others.
SoundDecoderService& SoundDecoders();
// Installs `decoders` (null: the native ones again).
void SoundDecodersInstall(SoundDecoderService* decoders);

}  // namespace Platform
