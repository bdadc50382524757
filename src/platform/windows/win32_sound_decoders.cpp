// The system's sound decoders on Windows.
#include "platform/sound_decoders.h"

namespace Platform {

namespace {

class Win32SoundDecoders final : public SoundDecoderService {
public:
    bool Mp3DecodeWhole(const uint8_t*, size_t, PcmSink&) override { return false; }
};

}  // namespace

SoundDecoderService* NativeSoundDecoders() {
    static Win32SoundDecoders decoders;
    return &decoders;
}

}  // namespace Platform
