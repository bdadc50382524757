// Sound output through WASAPI in shared mode: the device's mix format, a render thread that
// pulls every block the endpoint buffer has room for, the audio clock, and default-device
// notifications.
#include <atomic>
#include <memory>
#include <new>

#include "platform/audio.h"
#include "platform/container_growth.h"
#include "platform/windows/audio_outputs.h"
#include "platform/windows/native.h"

#include <audioclient.h>
#include <mmdeviceapi.h>

namespace Platform::Native {

namespace {

// Class and interface ids written out by value; they are passed to the COM creation calls and
// compared with IsEqualGUID in QueryInterface.
const GUID kClsidDeviceEnumerator = {0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
const GUID kIidDeviceEnumerator = {0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
const GUID kIidAudioClient = {0x1CB9AD4C, 0xDBFA, 0x4C32, {0xB1, 0x78, 0xC2, 0xF5, 0x68, 0xA7, 0x03, 0xB2}};
const GUID kIidRenderClient = {0xF294ACFC, 0x3146, 0x4483, {0xA7, 0xBF, 0xAD, 0xDC, 0xA7, 0xC2, 0x60, 0xE2}};
const GUID kIidAudioClock = {0xCD63314F, 0x3FBA, 0x4A1B, {0x81, 0x2C, 0xEF, 0x96, 0x35, 0x87, 0x28, 0xE7}};
const GUID kIidNotificationClient = {0x7991EEC9, 0x7E89, 0x4D85, {0x83, 0x90, 0x6C, 0x70, 0x3C, 0xEC, 0x60, 0xC0}};
const GUID kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID kSubtypeFloat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const PROPERTYKEY kFriendlyName = {{0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};

// Releases an object if one is held and clears the pointer, so Release below can run on a
// half-opened output.
template <typename T>
void WasapiComRelease(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// Notes a change of the default console render device for the next pump pass.
class DeviceNotification final : public IMMNotificationClient {
public:
    // Starts with one reference, owned by the WasapiAudio that creates it. changed_ points into
    // that owner, which unregisters the callback before dropping that reference.
    explicit DeviceNotification(std::atomic<bool>* changed) : changed_(changed) {}
    // Answers only for IUnknown and the notification interface, and adds a reference for the
    // caller in that case.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualGUID(iid, kIidUnknown) || IsEqualGUID(iid, kIidNotificationClient)) {
            AddRef();
            *out = static_cast<IMMNotificationClient*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++count_); }
    // Deletes itself when the last reference goes; the count is atomic so AddRef and Release from
    // different threads stay consistent.
    ULONG STDMETHODCALLTYPE Release() override {
        const long left = --count_;
        if (left == 0) delete this;
        return ULONG(left);
    }
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
    // Only a change of the default console render device, the one OpenDevice opens, sets the flag;
    // every other notice is ignored.
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override {
        if (flow == eRender && role == eConsole) changed_->store(true);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

private:
    std::atomic<long> count_{1};
    std::atomic<bool>* changed_;
};

class WasapiAudio final : public AudioOutputService {
public:
    // The first argument is unused. Opens the default device, starts the render thread and then
    // starts the stream; on any failure everything acquired so far is released and false is
    // returned, with info naming the failed step.
    bool Open(uint32_t, AudioPull pull, void* user, AudioFormat& format, uint32_t& maxFrames,
              AudioDeviceInfo& info) override {
        // Refuses a second Open while a client is held, and refuses a null pull callback.
        if (client_ || !pull) return false;
        const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // Only a call that entered COM (S_OK, or S_FALSE when it was already entered in this mode)
        // is balanced by CoUninitialize in Release; any other result leaves the flag false.
        comEntered_ = init == S_OK || init == S_FALSE;
        if (!OpenDevice(format, maxFrames, info)) {
            Release();
            return false;
        }
        pull_ = pull;
        user_ = user;
        // Set before the thread starts, or its loop would exit at once.
        running_.store(true);
        render_ = AudioFeedThreadStart(&RenderEntry, this);
        if (!render_) {
            running_.store(false);
            info.failedStep = AudioOpenStep::Thread;
            info.output.clear();
            Release();
            return false;
        }
        // The stream starts only once the thread that refills it is running.
        client_->Start();
        return true;
    }

    // The thread is stopped and joined first, because its loop uses client_ and render_client_
    // until it sees running_ false; only then is the stream stopped and everything released. Each
    // step is skipped when its object is absent, so Close after a failed Open only releases.
    void Close() override {
        if (render_) {
            running_.store(false);
            render_->Join();
            render_.reset();
        }
        if (client_) client_->Stop();
        Release();
    }

    // Reads the audio clock's position and frequency; position divided by frequency gives the
    // seconds played. Returns false before Open or after Close.
    bool PlayedClock(uint64_t& position, uint64_t& frequency) override {
        if (!clock_) return false;
        UINT64 p = 0, f = 0;
        if (FAILED(clock_->GetPosition(&p, nullptr)) || FAILED(clock_->GetFrequency(&f))) return false;
        position = p;
        frequency = f;
        return true;
    }

    // Reads and clears the flag in one step, so several device changes before a call are reported
    // once.
    bool DefaultDeviceChangedTake() override { return changed_.exchange(false); }

private:
    bool OpenDevice(AudioFormat& format, uint32_t& maxFrames, AudioDeviceInfo& info) {
        info = AudioDeviceInfo{};
        // Records the step and code and yields false, so each check can return it directly.
        auto fail = [&info](AudioOpenStep step, HRESULT code = S_OK) {
            info.failedStep = step;
            info.failedCode = int32_t(code);
            return false;
        };
        if (FAILED(CoCreateInstance(kClsidDeviceEnumerator, nullptr, CLSCTX_ALL, kIidDeviceEnumerator,
                                    reinterpret_cast<void**>(&enumerator_))))
            return fail(AudioOpenStep::Enumerator);
        // Without memory for the notice the output opens all the same, deaf to device changes.
        notification_ = new (std::nothrow) DeviceNotification(&changed_);
        if (notification_) enumerator_->RegisterEndpointNotificationCallback(notification_);
        if (FAILED(enumerator_->GetDefaultAudioEndpoint(eRender, eConsole, &device_)))
            return fail(AudioOpenStep::Device);
        IPropertyStore* store = nullptr;
        if (SUCCEEDED(device_->OpenPropertyStore(STGM_READ, &store))) {
            PROPVARIANT value;
            PropVariantInit(&value);
            if (SUCCEEDED(store->GetValue(kFriendlyName, &value)) && value.vt == VT_LPWSTR && value.pwszVal) {
                char name[512];
                // The name only feeds a log line, left out when the name cannot be kept.
                const int bytes =
                    WideCharToMultiByte(CP_UTF8, 0, value.pwszVal, -1, name, sizeof(name), nullptr, nullptr);
                if (bytes > 0) TryGrow(size_t(bytes), [&] { info.name = name; });
            }
            PropVariantClear(&value);
            store->Release();
        }
        if (FAILED(device_->Activate(kIidAudioClient, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client_))))
            return fail(AudioOpenStep::Client);
        REFERENCE_TIME defaultPeriod = 0, minimumPeriod = 0;
        // Periods are REFERENCE_TIME values in 100 ns units, so 100000 is 10 ms. The default
        // period becomes the buffer duration requested.
        client_->GetDevicePeriod(&defaultPeriod, &minimumPeriod);
        info.defaultPeriod = defaultPeriod;
        info.minimumPeriod = minimumPeriod;
        info.period = defaultPeriod;
        WAVEFORMATEX* mix = nullptr;
        if (FAILED(client_->GetMixFormat(&mix)) || !mix) return fail(AudioOpenStep::MixFormat);
        // validBits and isFloat are first taken from the plain header and overridden below when
        // the format is extensible.
        format.channels = mix->nChannels;
        format.rate = mix->nSamplesPerSec;
        format.containerBits = mix->wBitsPerSample;
        format.validBits = mix->wBitsPerSample;
        format.blockAlign = mix->nBlockAlign;
        format.isFloat = mix->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
        // The extensible part is read only when the format says it is there.
        if (mix->wFormatTag == WAVE_FORMAT_EXTENSIBLE && mix->cbSize >= 22) {
            const auto* ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(mix);
            format.validBits = ext->Samples.wValidBitsPerSample;
            format.isFloat = IsEqualGUID(ext->SubFormat, kSubtypeFloat) != 0;
        }
        period_ = defaultPeriod;
        uint32_t alignedFrames = 0;
        // Shared mode with the device's own mix format, so no format conversion is requested.
        HRESULT hr = client_->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, period_, 0, mix, nullptr);
        // When the requested duration does not fit the device's alignment, the buffer size
        // reported after the failed call is turned into a period by AudioAlignedPeriod, and a
        // fresh client is activated and initialized with that period.
        if (hr == AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED) {
            UINT32 frames = 0;
            client_->GetBufferSize(&frames);
            period_ = AudioAlignedPeriod(frames, mix->nSamplesPerSec);
            alignedFrames = frames;
            // A failure from here on is logged after the adjustment.
            info.alignedFrames = frames;
            info.period = period_;
            WasapiComRelease(client_);
            if (FAILED(device_->Activate(kIidAudioClient, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client_)))) {
                CoTaskMemFree(mix);
                return fail(AudioOpenStep::ClientAgain);
            }
            hr = client_->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, period_, 0, mix, nullptr);
        }
        // The mix format is freed on every path from here, before the result is checked.
        CoTaskMemFree(mix);
        if (FAILED(hr)) return fail(AudioOpenStep::Initialize, hr);
        if (FAILED(client_->GetService(kIidAudioClock, reinterpret_cast<void**>(&clock_))))
            return fail(AudioOpenStep::Clock);
        if (FAILED(client_->GetService(kIidRenderClient, reinterpret_cast<void**>(&render_client_))))
            return fail(AudioOpenStep::Renderer);
        UINT32 frames = 0;
        if (FAILED(client_->GetBufferSize(&frames)) || frames == 0) return false;
        bufferFrames_ = frames;
        BYTE* data = nullptr;
        // The whole buffer is handed back once as silence, so the stream has data queued when it
        // starts.
        if (SUCCEEDED(render_client_->GetBuffer(frames, &data))) render_client_->ReleaseBuffer(frames, AUDCLNT_BUFFERFLAGS_SILENT);
        // No pull asks for more than this many frames, since each pull is at most the free space
        // in the buffer.
        maxFrames = frames;
        info.period = period_;
        info.alignedFrames = alignedFrames;
        info.output = "WASAPI";
        return true;
    }

    // Thread entry; self is the WasapiAudio passed to AudioFeedThreadStart.
    static void RenderEntry(void* self) { static_cast<WasapiAudio*>(self)->RenderLoop(); }

    void RenderLoop() {
        // The render thread enters COM on its own, balanced by CoUninitialize when the loop ends.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // Sleeps half a period per pass: period_ in 100 ns units divided by 20000 gives half the
        // period in milliseconds, so a 10 ms period (100000) sleeps 5 ms. A period under 2 ms
        // rounds down to 0, which becomes 1.
        DWORD sleep = DWORD(period_ / 20000);
        if (sleep == 0) sleep = 1;
        while (running_.load()) {
            Sleep(sleep);
            UINT32 padding = 0;
            // Padding is the number of frames queued but not yet played; a failed read, or a value
            // beyond the buffer size, skips this pass.
            if (FAILED(client_->GetCurrentPadding(&padding)) || padding > bufferFrames_) continue;
            // The free space in the buffer: with a 480-frame buffer and 300 frames queued, 180
            // frames are pulled and written in one go.
            const UINT32 n = bufferFrames_ - padding;
            BYTE* data = nullptr;
            if (n != 0 && SUCCEEDED(render_client_->GetBuffer(n, &data))) {
                // pull_ fills n frames in the mix format at data; flags of 0 release them as real
                // samples rather than silence.
                pull_(user_, data, n);
                render_client_->ReleaseBuffer(n, 0);
            }
        }
        CoUninitialize();
    }

    // Releases the objects in reverse order of creation and nulls each pointer, so it can run
    // after a partial open and again after Close. The callback is unregistered while the
    // enumerator is still held, and only then is the notification's first reference dropped.
    void Release() {
        WasapiComRelease(render_client_);
        WasapiComRelease(clock_);
        WasapiComRelease(client_);
        WasapiComRelease(device_);
        if (enumerator_ && notification_) enumerator_->UnregisterEndpointNotificationCallback(notification_);
        WasapiComRelease(enumerator_);
        WasapiComRelease(notification_);
        if (comEntered_) CoUninitialize();
        comEntered_ = false;
    }

    IMMDeviceEnumerator* enumerator_ = nullptr;
    IMMDevice* device_ = nullptr;
    IAudioClient* client_ = nullptr;
    IAudioClock* clock_ = nullptr;
    IAudioRenderClient* render_client_ = nullptr;
    DeviceNotification* notification_ = nullptr;
    // The period the client was initialized with, after any alignment; RenderLoop derives its
    // sleep from it.
    REFERENCE_TIME period_ = 0;
    // The endpoint buffer size in frames, read after Initialize.
    UINT32 bufferFrames_ = 0;
    AudioPull pull_ = nullptr;
    void* user_ = nullptr;
    std::atomic<bool> running_{false};
    // Set from the notification callback and cleared by DefaultDeviceChangedTake.
    std::atomic<bool> changed_{false};
    std::unique_ptr<Thread> render_;
    // True only when Open's CoInitializeEx entered COM, so Release uninitializes at most once per
    // Open.
    bool comEntered_ = false;
};

}  // namespace

// One output object serves the whole program.
AudioOutputService* WasapiOutput() {
    static WasapiAudio audio;
    return &audio;
}

}  // namespace Platform::Native
