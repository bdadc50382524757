/*
 * Returns the sound decoder service installed last, or this target's native one while none is
 * installed; installing null goes back to the native one.
 */
#include "platform/sound_decoders.h"

namespace Platform {

namespace {
SoundDecoderService* g_installedSoundDecoders = nullptr;
}  // namespace

SoundDecoderService& SoundDecoders() {
    return g_installedSoundDecoders ? *g_installedSoundDecoders : *NativeSoundDecoders();
}

void SoundDecodersInstall(SoundDecoderService* decoders) {
    g_installedSoundDecoders = decoders;
}

}  // namespace Platform
