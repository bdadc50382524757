#pragma once
// Audio output: one device stream that the layer fills itself. The device pulls blocks of
// interleaved frames from a callback on a thread of its own; the layer mixes into them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Platform {

// The device's stream format as the mixer writes it.
struct AudioFormat {
    int channels = 2;
    uint32_t rate = 44100;
    int containerBits = 16;  // bits one sample takes in the buffer
    int validBits = 16;      // 16, 24 or 32
    bool isFloat = false;    // 32-bit IEEE float samples
    int blockAlign = 4;      // bytes of one frame
};

// The step of the WASAPI start that failed, for the log.
enum class AudioOpenStep : int {
    None = 0,
    Enumerator,   // the device enumerator
    Device,       // the default render device
    Client,       // its audio client
    MixFormat,    // the shared-mode mix format
    Initialize,   // starting the client (the system's code with it)
    ClientAgain,  // the audio client again, after the period was adjusted
    Clock,        // the audio clock
    Renderer,     // the render client
    Thread,       // the thread that feeds the device
    DsInterface,  // DirectSound: its interface
    DsInitialize, // DirectSound: initialising it (the system's code with it)
    DsCooperative,  // DirectSound: its cooperative level
    DsPrimary,    // DirectSound: its primary buffer
};

// Steps of the DirectSound opening that failed and were gone on without, for the log.
enum : uint32_t {
    kAudioPrimaryFormatRefused = 1,  // the primary buffer kept its own format
    kAudioSilentNotMade = 2,         // no silent buffer could be made
    kAudioSilentNotLocked = 4,       // the silent buffer was made but not locked
};

// An output that failed to open before the one that opened (or before giving up).
struct AudioOpenFailure {
    std::string output;  // "WASAPI", ...
    AudioOpenStep step = AudioOpenStep::None;
    int32_t code = 0;
    // Non-zero when the failure came after the period was adjusted to the device's buffer:
    // the buffer's frames and the adjusted period.
    uint32_t alignedFrames = 0;
    int64_t period = 0;
    // What the device had told before the failing step, for the log: its name (empty when
    // it gave none), its periods once its client was had, its mix format once it was read.
    std::string name;
    int64_t defaultPeriod = 0;
    int64_t minimumPeriod = 0;
    AudioFormat format;
};

// What the device reports when it opens, for the log.
struct AudioDeviceInfo {
    std::string name;            // UTF-8; empty when the system gives none
    int64_t defaultPeriod = 0;   // 100-ns units; 0 when unknown
    int64_t minimumPeriod = 0;
    int64_t period = 0;
    std::string output;          // which system output opened: "WASAPI", "DirectSound", "XAudio2", ...
    std::string failure;         // after a failed Open: why, in words a player can act on; may be empty
    // Non-zero when the device refused the default period as not aligned to its buffer: the
    // buffer's frames, whose duration became the period.
    uint32_t alignedFrames = 0;
    // After a failed Open: the step that failed, and the system's code for a failed start.
    AudioOpenStep failedStep = AudioOpenStep::None;
    int32_t failedCode = 0;
    uint32_t toleratedFailures = 0;  // kAudioPrimaryFormatRefused, ... (DirectSound)
    std::vector<AudioOpenFailure> failedBefore;  // outputs tried first that failed, in order
};

// The period, in 100-ns units and truncated, that `frames` frames at `rate` Hz last.
inline int64_t AudioAlignedPeriod(uint32_t frames, uint32_t rate) {
    return rate == 0 ? 0 : int64_t(10000000) * int64_t(frames) / int64_t(rate);
}

// Fills `frames` frames at `data` (interleaved, the opened format).
using AudioPull = void (*)(void* user, uint8_t* data, uint32_t frames);

// One device of the system's device list, as the system's enumeration hands it over (the
// default driver comes first, without a GUID); non-zero goes on with the next.
using AudioDeviceListed = int (*)(const void* guid, const char16_t* description, const char16_t* module, void* context);
// The open device's capabilities as the DirectSound device report shows them.
struct AudioDeviceCaps {
    uint32_t flags = 0;  // the system's DSCAPS_ bits
    uint32_t minSecondaryRate = 0;
    uint32_t maxSecondaryRate = 0;
    uint32_t totalHwMemBytes = 0;
    uint32_t freeHwMemBytes = 0;
};
// What a device report came to: no report for this output, the system's library or its
// list function missing, or the list handed over.
enum class AudioDeviceReport : int { None, LibraryMissing, ListMissing, Listed };

// The wave format of a buffer the system mixes (PCM as the layer's sound data holds it).
struct SystemBufferFormat {
    uint16_t formatTag = 1;
    uint16_t channels = 2;
    uint32_t rate = 44100;
    uint32_t bytesPerSec = 176400;
    uint16_t blockAlign = 4;
    uint16_t bits = 16;
};

// A sound buffer that the system mixes itself (a DirectSound secondary buffer). Every call
// goes to the system; destroying it releases it. Positions and sizes are bytes, volumes
// and pans hundredths of a decibel in the system's ranges.
class SystemSoundBuffer {
public:
    virtual ~SystemSoundBuffer() = default;
    virtual bool Lock(uint32_t offset, uint32_t size, void** part1, uint32_t* size1, void** part2,
                      uint32_t* size2) = 0;
    virtual bool Unlock(void* part1, uint32_t size1, void* part2, uint32_t size2) = 0;
    virtual bool Play(bool loop) = 0;
    virtual void Stop() = 0;
    // 1 playing, 0 not, -1 when the system gives no answer.
    virtual int IsPlaying() = 0;
    virtual void PositionGet(uint32_t* play, uint32_t* write) = 0;
    virtual void PositionSet(uint32_t offset) = 0;
    virtual bool FrequencyGet(uint32_t& hz) = 0;
    virtual void FrequencySet(uint32_t hz) = 0;  // 0: the data's own rate
    virtual void VolumeSet(int32_t volume) = 0;
    virtual void PanSet(int32_t pan) = 0;
    // The volume and pan the system holds; false when it does not answer.
    virtual bool LevelsGet(int32_t& volume, int32_t& pan) = 0;
};

class AudioOutputService {
public:
    virtual ~AudioOutputService() = default;
    // Opens the default device at about `preferredRate`. On success the format, the most
    // frames one pull asks for and the device details are filled and the device zeroes its
    // buffer, then starts pulling. The pull may run before Open returns, never before
    // `format` holds the device's format: the pull may read it.
    virtual bool Open(uint32_t preferredRate, AudioPull pull, void* user, AudioFormat& format, uint32_t& maxFrames,
                      AudioDeviceInfo& info) = 0;
    // Stops pulling (no pull runs after it returns) and closes the device.
    virtual void Close() = 0;
    // Frames the device has played and the clock's rate; false when it keeps no clock.
    virtual bool PlayedClock(uint64_t& position, uint64_t& frequency) = 0;
    // True once after the system's default output device changed.
    virtual bool DefaultDeviceChangedTake() = 0;
    // False for an output that only plays when asked (a test's sink): the layer then keeps
    // its periodic sound work on the calling thread, with the time that thread sees.
    virtual bool PlaysInRealTime() const { return true; }

    // Opens the device so that the system mixes one buffer per sound itself, without a pull
    // (DirectSound); false where the output cannot. Close ends it as it ends the other way.
    virtual bool OpenSystemMixing(AudioDeviceInfo& info) {
        (void)info;
        return false;
    }
    // A buffer of `bytes` bytes while the device is open that way; null when refused.
    virtual std::unique_ptr<SystemSoundBuffer> CreateSystemBuffer(const SystemBufferFormat& format, uint32_t bytes) {
        (void)format;
        (void)bytes;
        return nullptr;
    }
    // While open: hands each device of the system's list to `listed` (during the call) and
    // fills the open device's capabilities. Outputs without such a list (all but
    // DirectSound) report None and call nothing.
    virtual AudioDeviceReport DeviceReport(AudioDeviceListed listed, void* context, AudioDeviceCaps& caps) {
        (void)listed;
        (void)context;
        (void)caps;
        return AudioDeviceReport::None;
    }
};

// This target's own device output; lives for the process.
AudioOutputService* NativeAudio();

// Which system output the native device tries first. The standard order is WASAPI, then
// DirectSound; XAudio2 runs only when chosen. DirectSoundMixing opens no output for the
// layer's own mix, so that the layer gives every sound to DirectSound to mix. Each later
// open reads the choice again; an output that failed to start is not tried again in the
// run. Targets with one output ignore it.
enum class AudioOutputChoice : int { Standard = 0, XAudio2 = 1, Wasapi = 2, DirectSound = 3, DirectSoundMixing = 4 };
void NativeAudioChoiceSet(AudioOutputChoice choice);
AudioOutputChoice NativeAudioChoice();

}  // namespace Platform
