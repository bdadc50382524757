// Sound output through DirectSound, for systems where WASAPI does not start: the primary
// buffer set to the device's best format, a looping silent buffer that keeps the device
// awake, and one looping stream buffer that a refill thread keeps filled with the layer's
// mix a little ahead of the play cursor. Opened for system mixing, there is no stream:
// every sound buffer of the layer is a secondary buffer of its own that DirectSound mixes.
#include <atomic>
#include <memory>

#include "platform/audio.h"
#include "platform/container_growth.h"
#include "platform/windows/audio_outputs.h"
#include "platform/windows/native.h"

#include <mmsystem.h>
#include <mmreg.h>
#include <dsound.h>

namespace Platform::Native {

namespace {

std::atomic<DirectSoundMaker> g_dsMaker{nullptr};

const GUID kClsidDirectSound8 = {0x3901CC3F, 0x84B5, 0x4FA4, {0xBA, 0x35, 0xAA, 0x81, 0x72, 0xB8, 0xA0, 0x9B}};
const GUID kIidDirectSound8 = {0xC50A7E93, 0xF395, 0x4834, {0x9E, 0xF6, 0x7F, 0xA9, 0x9D, 0xE5, 0x09, 0x66}};

// Buffer flags of the silent buffer and of the layer's sound buffers (0x180E2), then the
// plainer set (0xC2) tried when a driver refuses the first; the stream buffer is refilled
// while it plays, so it is not static.
constexpr DWORD kDsStaticFlags[2] = {DSBCAPS_STATIC | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME |
                                         DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2,
                                     DSBCAPS_STATIC | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME};
static_assert(kDsStaticFlags[0] == 0x180E2 && kDsStaticFlags[1] == 0xC2);
constexpr DWORD kDsStreamFlags[2] = {DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME |
                                         DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2,
                                     DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2};
// The stream ring holds this many milliseconds; the refill keeps up to three quarters of it
// queued and wakes every few milliseconds.
constexpr uint32_t kDsRingMs = 120;
constexpr DWORD kDsRefillSleepMs = 5;

template <typename T>
void DsComRelease(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// The maximum secondary rate where it is below the layer's rate, else the layer's: the
// device's minimum plays no part.
DWORD DsPrimaryRate(DWORD maxSecondaryRate, DWORD preferredRate) {
    return maxSecondaryRate < preferredRate ? maxSecondaryRate : preferredRate;
}

WAVEFORMATEX DsPcmFormat(WORD channels, DWORD rate, WORD bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = WORD(bits / 8 * channels);
    f.nAvgBytesPerSec = f.nBlockAlign * rate;
    return f;
}

IDirectSoundBuffer* DsCreateSecondary(IDirectSound8* ds, const WAVEFORMATEX& format, DWORD bytes,
                                      const DWORD (&flagSets)[2]) {
    WAVEFORMATEX copy = format;
    for (DWORD flags : flagSets) {
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof(desc);
        desc.dwFlags = flags;
        desc.dwBufferBytes = bytes;
        desc.lpwfxFormat = &copy;
        IDirectSoundBuffer* buffer = nullptr;
        if (SUCCEEDED(ds->CreateSoundBuffer(&desc, &buffer, nullptr)) && buffer) return buffer;
        DsComRelease(buffer);
    }
    return nullptr;
}

// Zeroes the whole buffer; false when it cannot be locked.
bool DsZero(IDirectSoundBuffer* buffer, DWORD bytes) {
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    if (FAILED(buffer->Lock(0, bytes, &p1, &n1, &p2, &n2, 0))) return false;
    if (p1) ZeroMemory(p1, n1);
    if (p2) ZeroMemory(p2, n2);
    buffer->Unlock(p1, n1, p2, n2);
    return true;
}

// One of the layer's sound buffers, mixed by DirectSound.
class DsSystemBuffer final : public SystemSoundBuffer {
public:
    explicit DsSystemBuffer(IDirectSoundBuffer* buffer) : buffer_(buffer) {}
    ~DsSystemBuffer() override { DsComRelease(buffer_); }
    bool Lock(uint32_t offset, uint32_t size, void** part1, uint32_t* size1, void** part2, uint32_t* size2) override {
        DWORD n1 = 0, n2 = 0;
        if (FAILED(buffer_->Lock(offset, size, part1, &n1, part2, &n2, 0))) return false;
        *size1 = n1;
        *size2 = n2;
        return true;
    }
    bool Unlock(void* part1, uint32_t size1, void* part2, uint32_t size2) override {
        return SUCCEEDED(buffer_->Unlock(part1, size1, part2, size2));
    }
    bool Play(bool loop) override { return SUCCEEDED(buffer_->Play(0, 0, loop ? DSBPLAY_LOOPING : 0)); }
    void Stop() override { buffer_->Stop(); }
    int IsPlaying() override {
        DWORD status = 0;
        if (FAILED(buffer_->GetStatus(&status))) return -1;
        return (status & DSBSTATUS_PLAYING) ? 1 : 0;
    }
    void PositionGet(uint32_t* play, uint32_t* write) override {
        DWORD p = 0, w = 0;
        buffer_->GetCurrentPosition(&p, &w);
        if (play) *play = p;
        if (write) *write = w;
    }
    void PositionSet(uint32_t offset) override { buffer_->SetCurrentPosition(offset); }
    bool FrequencyGet(uint32_t& hz) override {
        DWORD f = 0;
        if (FAILED(buffer_->GetFrequency(&f))) return false;
        hz = f;
        return true;
    }
    void FrequencySet(uint32_t hz) override { buffer_->SetFrequency(hz); }
    void VolumeSet(int32_t volume) override { buffer_->SetVolume(volume); }
    void PanSet(int32_t pan) override { buffer_->SetPan(pan); }
    bool LevelsGet(int32_t& volume, int32_t& pan) override {
        LONG v = 0, p = 0;
        if (FAILED(buffer_->GetVolume(&v)) || FAILED(buffer_->GetPan(&p))) return false;
        volume = int32_t(v);
        pan = int32_t(p);
        return true;
    }

private:
    IDirectSoundBuffer* buffer_;
};

// Long enough for any device the log shows: its line keeps 255 units of the name.
constexpr int kDsNameUnits = 256;

WINBOOL CALLBACK DsFirstDevice(LPGUID guid, LPCWSTR description, LPCWSTR, LPVOID context) {
    if (!guid || !description) return TRUE;
    lstrcpynW(static_cast<wchar_t*>(context), description, kDsNameUnits);
    return FALSE;
}

// Runs the system's device list with `callback`. The library is loaded by name, so the
// program does not import it.
AudioDeviceReport DsEnumerate(LPDSENUMCALLBACKW callback, void* context) {
    HMODULE library = LoadLibraryA("DSound.DLL");
    if (!library) return AudioDeviceReport::LibraryMissing;
    using EnumerateFn = HRESULT(WINAPI*)(LPDSENUMCALLBACKW, LPVOID);
    auto enumerate =
        reinterpret_cast<EnumerateFn>(reinterpret_cast<void*>(GetProcAddress(library, "DirectSoundEnumerateW")));
    if (enumerate) enumerate(callback, context);
    FreeLibrary(library);
    return enumerate ? AudioDeviceReport::Listed : AudioDeviceReport::ListMissing;
}

// The description of the first real device (the enumeration lists the default driver
// first, without a GUID), in UTF-8. The name only feeds a log line: where it cannot be kept,
// `out` stays empty and the line is left out.
void DsDeviceNameSet(std::string& out) {
    wchar_t name[kDsNameUnits] = {};
    DsEnumerate(&DsFirstDevice, name);
    char utf8[kDsNameUnits * 3];
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8, sizeof(utf8), nullptr, nullptr);
    if (bytes <= 1) return;
    TryGrow(size_t(bytes), [&] { out = utf8; });  // alloc-ok: inside TryGrow, which leaves the name out
}

struct DsListTarget {
    AudioDeviceListed listed;
    void* context;
};

WINBOOL CALLBACK DsListOne(LPGUID guid, LPCWSTR description, LPCWSTR module, LPVOID target) {
    const auto* t = static_cast<const DsListTarget*>(target);
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    return t->listed(guid, reinterpret_cast<const char16_t*>(description ? description : L""),
                     reinterpret_cast<const char16_t*>(module ? module : L""), t->context) != 0;
}

class DirectSoundAudio final : public AudioOutputService {
public:
    bool Open(uint32_t preferredRate, AudioPull pull, void* user, AudioFormat& format, uint32_t& maxFrames,
              AudioDeviceInfo& info) override {
        if (ds_ || !pull) return false;
        const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        comEntered_ = init == S_OK || init == S_FALSE;
        if (!OpenDevice(preferredRate == 0 ? 44100 : preferredRate)) {
            Release();
            return false;
        }
        format = AudioFormat{2, rate_, 16, 16, false, 4};
        maxFrames = ringFrames_;
        info = AudioDeviceInfo{};
        DsDeviceNameSet(info.name);
        info.period = info.defaultPeriod = info.minimumPeriod = int64_t(kDsRingMs) * 10000;
        info.output = "DirectSound";
        pull_ = pull;
        user_ = user;
        played_.store(0);
        running_.store(true);
        refill_ = AudioFeedThreadStart(&RefillEntry, this);
        if (!refill_) {
            running_.store(false);
            info.failedStep = AudioOpenStep::Thread;
            info.output.clear();
            Release();
            return false;
        }
        return true;
    }

    bool OpenSystemMixing(AudioDeviceInfo& info) override {
        if (ds_) return false;
        const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        comEntered_ = init == S_OK || init == S_FALSE;
        info = AudioDeviceInfo{};
        info.output = "DirectSound";
        if (!OpenPrimary(44100, info)) {
            Release();
            return false;
        }
        DsDeviceNameSet(info.name);
        return true;
    }

    std::unique_ptr<SystemSoundBuffer> CreateSystemBuffer(const SystemBufferFormat& format, uint32_t bytes) override {
        if (!ds_ || stream_) return nullptr;
        WAVEFORMATEX f{};
        f.wFormatTag = format.formatTag;
        f.nChannels = format.channels;
        f.nSamplesPerSec = format.rate;
        f.nAvgBytesPerSec = format.bytesPerSec;
        f.nBlockAlign = format.blockAlign;
        f.wBitsPerSample = format.bits;
        IDirectSoundBuffer* buffer = DsCreateSecondary(ds_, f, bytes, kDsStaticFlags);
        if (!buffer) return nullptr;
        // Without memory for the wrapper the creation fails, and the system's buffer goes.
        std::unique_ptr<SystemSoundBuffer> made;
        if (!TryGrow(sizeof(DsSystemBuffer), [&] { made = std::make_unique<DsSystemBuffer>(buffer); })) {
            DsComRelease(buffer);
            return nullptr;
        }
        return made;
    }

    void Close() override {
        if (refill_) {
            running_.store(false);
            refill_->Join();
            refill_.reset();
        }
        Release();
    }

    bool PlayedClock(uint64_t& position, uint64_t& frequency) override {
        if (!stream_) return false;
        position = played_.load();
        frequency = rate_;
        return true;
    }

    bool DefaultDeviceChangedTake() override { return false; }

    AudioDeviceReport DeviceReport(AudioDeviceListed listed, void* context, AudioDeviceCaps& caps) override {
        if (!ds_ || !listed) return AudioDeviceReport::None;
        DSCAPS dc{};
        dc.dwSize = sizeof(dc);
        ds_->GetCaps(&dc);
        caps.flags = dc.dwFlags;
        caps.minSecondaryRate = dc.dwMinSecondarySampleRate;
        caps.maxSecondaryRate = dc.dwMaxSecondarySampleRate;
        caps.totalHwMemBytes = dc.dwTotalHwMemBytes;
        caps.freeHwMemBytes = dc.dwFreeHwMemBytes;
        DsListTarget target{listed, context};
        return DsEnumerate(&DsListOne, &target);
    }

private:
    // The object, its primary buffer at the device's best format up to the rate, and the
    // silent buffer.
    // The step that failed, and those gone on without, are noted in `info` for the log.
    bool OpenPrimary(uint32_t preferredRate, AudioDeviceInfo& info) {
        auto fail = [&info](AudioOpenStep step, HRESULT code = S_OK) {
            info.failedStep = step;
            info.failedCode = int32_t(code);
            return false;
        };
        const HRESULT made = g_dsMaker ? HRESULT(g_dsMaker(reinterpret_cast<void**>(&ds_)))
                                       : CoCreateInstance(kClsidDirectSound8, nullptr, CLSCTX_ALL, kIidDirectSound8,
                                                          reinterpret_cast<void**>(&ds_));
        if (FAILED(made) || !ds_) return fail(AudioOpenStep::DsInterface);
        const HRESULT initialized = ds_->Initialize(nullptr);
        if (FAILED(initialized)) return fail(AudioOpenStep::DsInitialize, initialized);
        if (FAILED(ds_->SetCooperativeLevel(GetDesktopWindow(), DSSCL_PRIORITY)))
            return fail(AudioOpenStep::DsCooperative);
        DSBUFFERDESC primaryDesc{};
        primaryDesc.dwSize = sizeof(primaryDesc);
        primaryDesc.dwFlags = DSBCAPS_PRIMARYBUFFER;
        if (FAILED(ds_->CreateSoundBuffer(&primaryDesc, &primary_, nullptr)) || !primary_)
            return fail(AudioOpenStep::DsPrimary);
        DSCAPS caps{};
        caps.dwSize = sizeof(caps);
        ds_->GetCaps(&caps);
        // The device's best rate up to the layer's; a refusal is tolerated.
        const DWORD rate = DsPrimaryRate(caps.dwMaxSecondarySampleRate, preferredRate);
        WAVEFORMATEX primaryFormat = DsPcmFormat((caps.dwFlags & DSCAPS_PRIMARYSTEREO) ? 2 : 1, rate,
                                                 (caps.dwFlags & DSCAPS_PRIMARY16BIT) ? 16 : 8);
        if (FAILED(primary_->SetFormat(&primaryFormat))) info.toleratedFailures |= kAudioPrimaryFormatRefused;
        // Silence playing for as long as the output is open; without it is fine too.
        const WAVEFORMATEX silentFormat = DsPcmFormat(1, 22050, 16);
        silent_ = DsCreateSecondary(ds_, silentFormat, 18000, kDsStaticFlags);
        if (!silent_) info.toleratedFailures |= kAudioSilentNotMade;
        if (silent_ && !DsZero(silent_, 18000)) {
            info.toleratedFailures |= kAudioSilentNotLocked;
            DsComRelease(silent_);
        }
        if (silent_) silent_->Play(0, 0, DSBPLAY_LOOPING);
        // The stream needs a rate even where the device reports no maximum.
        rate_ = rate ? rate : preferredRate;
        return true;
    }

    bool OpenDevice(uint32_t preferredRate) {
        AudioDeviceInfo steps;
        if (!OpenPrimary(preferredRate, steps)) return false;
        // The stream: 16-bit stereo at the chosen rate, full volume, centred, at its own rate.
        const DWORD rate = rate_;
        ringFrames_ = rate * kDsRingMs / 1000;
        ringBytes_ = ringFrames_ * 4;
        stream_ = DsCreateSecondary(ds_, DsPcmFormat(2, rate, 16), ringBytes_, kDsStreamFlags);
        if (!stream_ || !DsZero(stream_, ringBytes_)) return false;
        stream_->SetVolume(DSBVOLUME_MAX);
        stream_->SetPan(DSBPAN_CENTER);
        stream_->SetFrequency(rate);
        stream_->SetCurrentPosition(0);
        return SUCCEEDED(stream_->Play(0, 0, DSBPLAY_LOOPING));
    }

    // Bytes from `from` forward to `to` around the ring.
    DWORD Ahead(DWORD from, DWORD to) const { return (to + ringBytes_ - from) % ringBytes_; }

    static void RefillEntry(void* self) { static_cast<DirectSoundAudio*>(self)->RefillLoop(); }

    void RefillLoop() {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        const uint64_t target = uint64_t(ringFrames_) * 3 / 4;
        DWORD lastPlay = 0;
        uint64_t written = 0;  // frames written since the start, silence of resyncs included
        bool synced = false;
        DWORD writeAt = 0;
        while (running_.load()) {
            DWORD play = 0, safe = 0;
            if (SUCCEEDED(stream_->GetCurrentPosition(&play, &safe)) && play < ringBytes_ && safe < ringBytes_) {
                const uint64_t played = played_.load() + Ahead(lastPlay, play) / 4;
                lastPlay = play;
                played_.store(played);
                // At the start, and when the play cursor overtook what was written, writing
                // goes on from the device's safe cursor.
                if (!synced || written < played + Ahead(play, safe) / 4) {
                    writeAt = safe;
                    written = played + Ahead(play, safe) / 4;
                    synced = true;
                }
                const uint64_t queued = written - played;
                if (queued < target) Fill(writeAt, uint32_t(target - queued), written);
            }
            Sleep(kDsRefillSleepMs);
        }
        CoUninitialize();
    }

    void Fill(DWORD& writeAt, uint32_t frames, uint64_t& written) {
        void* p1 = nullptr;
        void* p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        if (FAILED(stream_->Lock(writeAt, frames * 4, &p1, &n1, &p2, &n2, 0))) {
            // A lost buffer comes back with Restore; the next pass writes again.
            if (SUCCEEDED(stream_->Restore())) stream_->Play(0, 0, DSBPLAY_LOOPING);
            return;
        }
        if (p1 && n1 >= 4) pull_(user_, static_cast<uint8_t*>(p1), n1 / 4);
        if (p2 && n2 >= 4) pull_(user_, static_cast<uint8_t*>(p2), n2 / 4);
        stream_->Unlock(p1, n1, p2, n2);
        const DWORD bytes = (n1 / 4 + (p2 ? n2 / 4 : 0)) * 4;
        writeAt = (writeAt + bytes) % ringBytes_;
        written += bytes / 4;
    }

    void Release() {
        if (stream_) stream_->Stop();
        if (silent_) silent_->Stop();
        if (primary_) primary_->Stop();
        DsComRelease(stream_);
        DsComRelease(silent_);
        DsComRelease(primary_);
        DsComRelease(ds_);
        if (comEntered_) CoUninitialize();
        comEntered_ = false;
    }

    IDirectSound8* ds_ = nullptr;
    IDirectSoundBuffer* primary_ = nullptr;
    IDirectSoundBuffer* silent_ = nullptr;
    IDirectSoundBuffer* stream_ = nullptr;
    uint32_t rate_ = 0;
    uint32_t ringFrames_ = 0;
    DWORD ringBytes_ = 0;
    AudioPull pull_ = nullptr;
    void* user_ = nullptr;
    std::atomic<uint64_t> played_{0};
    std::atomic<bool> running_{false};
    std::unique_ptr<Thread> refill_;
    bool comEntered_ = false;
};

}  // namespace

void DirectSoundMakerSet(DirectSoundMaker maker) {
    g_dsMaker.store(maker);
}

AudioOutputService* DirectSoundOutput() {
    static DirectSoundAudio audio;
    return &audio;
}

}  // namespace Platform::Native
