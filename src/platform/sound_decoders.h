#pragma once
// Sound decoders the operating system offers: whole MP3 files to PCM (libmpg123 on Linux,
// a DirectShow graph on Windows). The layer parses and steps through the data itself.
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
};

class SoundDecoderService {
public:
    virtual ~SoundDecoderService() = default;
    // Loads what the decoders need; false when that is missing.
    virtual bool Start() { return true; }
    virtual void Stop() {}
    // Decodes a whole MP3 image to 16-bit PCM into the sink; false when it cannot.
    virtual bool Mp3DecodeWhole(const uint8_t* data, size_t size, PcmSink& sink) = 0;
};

// This target's own decoders; live for the process.
SoundDecoderService* NativeSoundDecoders();
// The installed decoders: the native ones unless a test installed others.
SoundDecoderService& SoundDecoders();
// Installs `decoders` (null: the native ones again).
void SoundDecodersInstall(SoundDecoderService* decoders);

}  // namespace Platform
