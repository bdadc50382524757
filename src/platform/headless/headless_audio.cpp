/*
 * Fakes an audio output that pulls samples only when a test calls Render, capturing the bytes
 * instead of playing them. Open stores the pull callback and fixes the format. Render fills
 * captured_ and advances rendered_, which PlayedClock reports as the play position. Close drops
 * the callback so that a later Open can succeed.
 */
#include "platform/headless_audio.h"

// alloc-ok-file: the headless services serve the tests: what they keep is what a test scripted, played or drew

namespace Platform {

bool HeadlessAudio::Open(uint32_t preferredRate, AudioPull pull, void* user, AudioFormat& format,
                         uint32_t& maxFrames, AudioDeviceInfo& info) {
    if (refuse_ || pull_ || !pull) return false;
    if (format_.rate == 0) format_.rate = preferredRate;
    // Mono uses one sample per frame and any other channel count uses two, so stereo 16-bit gives
    // 2 * 16 / 8 = 4 bytes.
    format_.blockAlign = (format_.channels == 1 ? 1 : 2) * format_.containerBits / 8;
    pull_ = pull;
    user_ = user;
    ++opens_;
    rendered_ = 0;
    captured_.clear();
    format = format_;
    maxFrames = maxFrames_;
    info = AudioDeviceInfo{};
    info.name = "Headless sink";
    info.defaultPeriod = info.period = 100000;
    info.minimumPeriod = 30000;
    info.output = "Headless";
    return true;
}

void HeadlessAudio::Close() {
    pull_ = nullptr;
    user_ = nullptr;
}

bool HeadlessAudio::PlayedClock(uint64_t& position, uint64_t& frequency) {
    if (!pull_ || !keepsClock_) return false;
    position = rendered_;
    frequency = format_.rate;
    return true;
}

bool HeadlessAudio::DefaultDeviceChangedTake() {
    const bool changed = deviceChanged_;
    deviceChanged_ = false;
    return changed;
}

bool HeadlessAudio::Render(uint32_t frames) {
    if (!pull_) return false;
    while (frames > 0) {
        // Pulls in chunks no larger than maxFrames_: 1000 frames with a limit of 441 go as 441,
        // 441, 118.
        const uint32_t block = frames < maxFrames_ ? frames : maxFrames_;
        const size_t at = captured_.size();
        captured_.resize(at + size_t(block) * size_t(format_.blockAlign));
        pull_(user_, captured_.data() + at, block);
        rendered_ += block;
        frames -= block;
    }
    return true;
}

}  // namespace Platform
