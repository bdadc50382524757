#pragma once
// The system outputs the Windows device can open, and the chain that picks one of them.
// No OS headers here: tests and the chain see only the seam.
#include <cstddef>
#include <vector>

#include <memory>

#include "platform/audio.h"
#include "platform/threads.h"

namespace Platform::Native {

// One object of each per process.
AudioOutputService* WasapiOutput();
AudioOutputService* DirectSoundOutput();
AudioOutputService* XAudio2Output();
// XAudio2 2.7 through COM only: the last way XAudio2Output tries, on its own.
AudioOutputService* XAudio27Output();
// Stands in for the system's making of the DirectSound object (an IDirectSound8 into
// `object`, the system's result code); null: the system's own again.
using DirectSoundMaker = long (*)(void** object);
void DirectSoundMakerSet(DirectSoundMaker maker);

// Starts the thread that feeds an output, through the installed thread service so that a
// refusal reaches the output as the system's would; at time-critical priority and running.
// Null when the thread could not be made.
std::unique_ptr<Thread> AudioFeedThreadStart(ThreadService::Body body, void* user);

// The outputs to try for a choice, in order, into `order`: the chosen one, then WASAPI; their
// count. A fixed list, so that opening asks for no memory.
size_t AudioOutputOrder(AudioOutputChoice choice, AudioOutputChoice (&order)[2]);

// Opens the first output, in the order of the current choice, that starts. An output that
// failed to start is skipped for the rest of the chain's life, so a run that fell back
// stays on its fallback, and a device change reopens the output in use or the next one.
class AudioOutputChain final : public AudioOutputService {
public:
    struct Entry {
        AudioOutputChoice kind;
        AudioOutputService* output;
    };
    explicit AudioOutputChain(std::vector<Entry> entries);

    bool Open(uint32_t preferredRate, AudioPull pull, void* user, AudioFormat& format, uint32_t& maxFrames,
              AudioDeviceInfo& info) override;
    void Close() override;
    bool PlayedClock(uint64_t& position, uint64_t& frequency) override;
    bool DefaultDeviceChangedTake() override;
    // The first output that can leave the mixing to the system.
    bool OpenSystemMixing(AudioDeviceInfo& info) override;
    std::unique_ptr<SystemSoundBuffer> CreateSystemBuffer(const SystemBufferFormat& format, uint32_t bytes) override;
    AudioDeviceReport DeviceReport(AudioDeviceListed listed, void* context, AudioDeviceCaps& caps) override;

    // The output that is open; Standard while none is.
    AudioOutputChoice Current() const;
    bool HasFailed(AudioOutputChoice kind) const;

private:
    struct Slot {
        Entry entry;
        bool failed = false;
    };
    Slot* Find(AudioOutputChoice kind);
    std::vector<Slot> slots_;
    Slot* current_ = nullptr;
};

}  // namespace Platform::Native
