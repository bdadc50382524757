#include "platform/windows/audio_outputs.h"

#include "platform/container_growth.h"
#include "platform/services.h"

// alloc-ok-file: the list of the few sound outputs (three at most), made once at start

namespace Platform::Native {

std::unique_ptr<Thread> AudioFeedThreadStart(ThreadService::Body body, void* user) {
    ThreadService* threads = Installed().threads ? Installed().threads : NativeServices().threads;
    std::unique_ptr<Thread> thread = threads->Spawn(body, user);
    if (!thread) return nullptr;
    thread->SetPriority(kThreadPriorityTimeCritical);
    thread->Wake();
    return thread;
}

// WASAPI is the output for the layer's own mix; when it does not start, the layer leaves the
// mixing to DirectSound (OpenSystemMixing). DirectSound fed with the layer's mix, or XAudio2,
// runs only when chosen.
size_t AudioOutputOrder(AudioOutputChoice choice, AudioOutputChoice (&order)[2]) {
    size_t count = 0;
    if (choice != AudioOutputChoice::Standard && choice != AudioOutputChoice::Wasapi) order[count++] = choice;
    order[count++] = AudioOutputChoice::Wasapi;
    return count;
}

AudioOutputChain::AudioOutputChain(std::vector<Entry> entries) {
    for (const Entry& entry : entries) slots_.push_back(Slot{entry});
}

AudioOutputChain::Slot* AudioOutputChain::Find(AudioOutputChoice kind) {
    for (Slot& slot : slots_)
        if (slot.entry.kind == kind) return &slot;
    return nullptr;
}

namespace {

const char* AudioOutputName(AudioOutputChoice kind) {
    switch (kind) {
        case AudioOutputChoice::XAudio2: return "XAudio2";
        case AudioOutputChoice::Wasapi: return "WASAPI";
        default: return "DirectSound";
    }
}

}  // namespace

bool AudioOutputChain::Open(uint32_t preferredRate, AudioPull pull, void* user, AudioFormat& format,
                            uint32_t& maxFrames, AudioDeviceInfo& info) {
    if (current_ || !pull || NativeAudioChoice() == AudioOutputChoice::DirectSoundMixing) return false;
    // The outputs that failed on the way are handed on with the one that opens, for the log.
    std::vector<AudioOpenFailure> failed;
    AudioOutputChoice order[2];
    const size_t count = AudioOutputOrder(NativeAudioChoice(), order);
    for (size_t i = 0; i < count; ++i) {
        const AudioOutputChoice kind = order[i];
        Slot* slot = Find(kind);
        if (!slot || slot->failed || !slot->entry.output) continue;
        AudioDeviceInfo tried;
        const bool opened = slot->entry.output->Open(preferredRate, pull, user, format, maxFrames, tried);
        // Moved, not copied: what the output told is kept without asking for memory.
        info = std::move(tried);
        if (opened) {
            info.failedBefore = std::move(failed);
            current_ = slot;
            return true;
        }
        // The list only feeds the log: an entry that cannot be had is left out of it.
        TryGrow(sizeof(AudioOpenFailure) + info.name.size(), [&] {
            failed.push_back(AudioOpenFailure{AudioOutputName(kind), info.failedStep, info.failedCode,
                                              info.alignedFrames, info.period, info.name, info.defaultPeriod,
                                              info.minimumPeriod, format});
        });
        slot->failed = true;
    }
    info.failedBefore = std::move(failed);
    return false;
}

bool AudioOutputChain::OpenSystemMixing(AudioDeviceInfo& info) {
    if (current_) return false;
    for (Slot& slot : slots_) {
        if (slot.entry.output && slot.entry.output->OpenSystemMixing(info)) {
            current_ = &slot;
            return true;
        }
    }
    return false;
}

std::unique_ptr<SystemSoundBuffer> AudioOutputChain::CreateSystemBuffer(const SystemBufferFormat& format,
                                                                        uint32_t bytes) {
    return current_ ? current_->entry.output->CreateSystemBuffer(format, bytes) : nullptr;
}

AudioDeviceReport AudioOutputChain::DeviceReport(AudioDeviceListed listed, void* context, AudioDeviceCaps& caps) {
    return current_ ? current_->entry.output->DeviceReport(listed, context, caps) : AudioDeviceReport::None;
}

void AudioOutputChain::Close() {
    if (!current_) return;
    current_->entry.output->Close();
    current_ = nullptr;
}

bool AudioOutputChain::PlayedClock(uint64_t& position, uint64_t& frequency) {
    return current_ && current_->entry.output->PlayedClock(position, frequency);
}

bool AudioOutputChain::DefaultDeviceChangedTake() {
    return current_ && current_->entry.output->DefaultDeviceChangedTake();
}

AudioOutputChoice AudioOutputChain::Current() const {
    return current_ ? current_->entry.kind : AudioOutputChoice::Standard;
}

bool AudioOutputChain::HasFailed(AudioOutputChoice kind) const {
    for (const Slot& slot : slots_)
        if (slot.entry.kind == kind) return slot.failed;
    return false;
}

}  // namespace Platform::Native

namespace Platform {

AudioOutputService* NativeAudio() {
    static Native::AudioOutputChain chain({{AudioOutputChoice::XAudio2, Native::XAudio2Output()},
                                           {AudioOutputChoice::Wasapi, Native::WasapiOutput()},
                                           {AudioOutputChoice::DirectSound, Native::DirectSoundOutput()}});
    return &chain;
}

}  // namespace Platform
