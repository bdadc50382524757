/*
 * Holds the native audio output choice in one process-wide atomic, so any thread may set or read
 * it; it starts as Standard.
 */
#include <atomic>

#include "platform/audio.h"

namespace Platform {

namespace {
std::atomic<int> g_nativeAudioChoice{int(AudioOutputChoice::Standard)};
}  // namespace

void NativeAudioChoiceSet(AudioOutputChoice choice) {
    g_nativeAudioChoice.store(int(choice));
}

AudioOutputChoice NativeAudioChoice() {
    return AudioOutputChoice(g_nativeAudioChoice.load());
}

}  // namespace Platform
