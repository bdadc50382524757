#pragma once
// A sound sink without a device: nothing pulls by itself. A test (or a frame loop) calls
// Render, which pulls frames and keeps them in memory; positions follow what was rendered.
#include <cstdint>
#include <vector>

#include "platform/audio.h"

namespace Platform {

class HeadlessAudio final : public AudioOutputService {
public:
    bool Open(uint32_t preferredRate, AudioPull pull, void* user, AudioFormat& format, uint32_t& maxFrames,
              AudioDeviceInfo& info) override;
    void Close() override;
    bool PlayedClock(uint64_t& position, uint64_t& frequency) override;
    bool DefaultDeviceChangedTake() override;
    bool PlaysInRealTime() const override { return false; }

    // The format the next Open reports (its rate 0: the rate asked for).
    void SetFormat(const AudioFormat& format) { format_ = format; }
    void SetMaxFrames(uint32_t frames) { maxFrames_ = frames; }
    void RefuseOpen(bool refuse) { refuse_ = refuse; }
    void SetClock(bool keeps) { keepsClock_ = keeps; }
    void SignalDeviceChange() { deviceChanged_ = true; }
    // Pulls `frames` frames (in pulls of at most the block size) and keeps their bytes;
    // false when the sink is not open.
    bool Render(uint32_t frames);
    bool IsOpen() const { return pull_ != nullptr; }
    int OpenCount() const { return opens_; }
    const AudioFormat& Format() const { return format_; }
    // Every byte rendered since Open or the last Clear.
    const std::vector<uint8_t>& Captured() const { return captured_; }
    void Clear() { captured_.clear(); }
    uint64_t FramesRendered() const { return rendered_; }

private:
    AudioFormat format_;
    uint32_t maxFrames_ = 1024;
    AudioPull pull_ = nullptr;
    void* user_ = nullptr;
    bool refuse_ = false;
    bool keepsClock_ = true;
    bool deviceChanged_ = false;
    int opens_ = 0;
    uint64_t rendered_ = 0;
    std::vector<uint8_t> captured_;
};

}  // namespace Platform
