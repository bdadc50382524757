// Placeholder replaced by the WASAPI output.
#include "platform/audio.h"

namespace Platform {

AudioOutputService* NativeAudio() {
    return nullptr;
}

}  // namespace Platform
