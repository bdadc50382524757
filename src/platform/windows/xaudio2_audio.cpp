// Sound output through XAudio2: one source voice of 16-bit stereo fed from a ring of small
// buffers; each buffer the voice finishes is filled again with the layer's mix from the
// voice's callback and queued anew. XAudio2 is loaded when opened (2.9, then 2.8 by DLL,
// then 2.7 through COM), so the program starts where none of them is installed.
#include <atomic>
#include <vector>

#include "platform/audio.h"
#include "platform/windows/audio_outputs.h"
#include "platform/windows/native.h"

#include <xaudio2.h>

namespace Platform::Native {

namespace {

// Class and interface identifiers passed to CoCreateInstance in OpenEngine; they are used only
// when neither DLL yields an engine, or when tryLibraries_ is false.
const GUID kClsidXAudio27 = {0x5A508685, 0xA254, 0x4FBA, {0x9B, 0x82, 0x9A, 0x24, 0xB0, 0x03, 0x06, 0xAF}};
const GUID kIidXAudio27 = {0x8BCF1F58, 0x9FE7, 0x4583, {0x8A, 0xC6, 0xE2, 0xAD, 0xC4, 0x65, 0xC8, 0xBB}};
// Processor masks: 2.8 and later take a processor number, 2.7 any processor.
constexpr UINT32 kXa2FirstProcessor = 0x00000001;
constexpr UINT32 kXa27AnyProcessor = 0xFFFFFFFF;
// A ring of this many buffers of 10 ms each.
constexpr int kXa2Blocks = 4;
// At 44100 Hz one block is 44100 × 10 / 1000 = 441 frames (1764 bytes), so the ring of four holds
// about 40 ms.
constexpr uint32_t kXa2BlockMs = 10;

using XAudio2CreateFn = HRESULT(WINAPI*)(IXAudio2**, UINT32, XAUDIO2_PROCESSOR);

// The object is its own voice and engine callback: Open and Close run on the caller's thread while
// OnBufferEnd and OnCriticalError run on XAudio2's thread, so the state they share (played_,
// running_, changed_) is atomic.
class XAudio2Audio final : public AudioOutputService, private IXAudio2VoiceCallback, private IXAudio2EngineCallback {
public:
    explicit XAudio2Audio(bool tryLibraries) : tryLibraries_(tryLibraries) {}

    bool Open(uint32_t preferredRate, AudioPull pull, void* user, AudioFormat& format, uint32_t& maxFrames,
              AudioDeviceInfo& info) override {
        // A second Open while a voice exists, or one with no pull, fails without touching the open
        // output.
        if (voice_ || !pull) return false;
        const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // S_FALSE also needs a matching CoUninitialize; any other result, such as a thread already
        // in another apartment mode, leaves comEntered_ false so Release does not uninitialize COM
        // it never entered.
        comEntered_ = init == S_OK || init == S_FALSE;
        rate_ = preferredRate == 0 ? 44100 : preferredRate;
        if (rate_ < XAUDIO2_MIN_SAMPLE_RATE) rate_ = XAUDIO2_MIN_SAMPLE_RATE;
        if (rate_ > XAUDIO2_MAX_SAMPLE_RATE) rate_ = XAUDIO2_MAX_SAMPLE_RATE;
        // Integer division truncates: at 22050 Hz a block is 220 frames, not 220.5, and played_
        // counts exactly those queued frames.
        blockFrames_ = rate_ * kXa2BlockMs / 1000;
        pull_ = pull;
        user_ = user;
        if (!OpenEngine() || !OpenVoices()) {
            Release();
            return false;
        }
        format = AudioFormat{2, rate_, 16, 16, false, 4};
        maxFrames = blockFrames_;
        info = AudioDeviceInfo{};
        // The 10 ms block as 10 × 10000 = 100000, ten thousand units per millisecond.
        info.period = info.defaultPeriod = info.minimumPeriod = int64_t(kXa2BlockMs) * 10000;
        info.output = "XAudio2";
        // The ring starts silent; every buffer coming back is filled from the mix.
        played_.store(0);
        changed_.store(false);
        running_.store(true);
        // blocks_ is all zeros from OpenVoices, so the first four blocks play silence until their
        // refills come from pull_.
        for (int i = 0; i < kXa2Blocks; ++i) Submit(i);
        if (FAILED(voice_->Start(0, XAUDIO2_COMMIT_NOW))) {
            Close();
            return false;
        }
        return true;
    }

    void Close() override {
        // running_ is cleared first so callbacks still in flight stop pulling and resubmitting
        // before Release destroys the voice.
        running_.store(false);
        Release();
    }

    // position advances in whole blocks as buffers finish; divided by frequency it gives seconds
    // played, e.g. 4410 frames at 44100 is 0.1 s.
    bool PlayedClock(uint64_t& position, uint64_t& frequency) override {
        if (!voice_) return false;
        position = played_.load();
        frequency = rate_;
        return true;
    }

    // The exchange hands each reported change out once; a second call returns false until
    // OnCriticalError fires again.
    bool DefaultDeviceChangedTake() override { return changed_.exchange(false); }

private:
    // On success exactly one of engine_ and engine27_ is set; a DLL that loads but cannot create
    // an engine is freed again so library_ stays null.
    bool OpenEngine() {
        for (const wchar_t* name : {L"xaudio2_9.dll", L"xaudio2_8.dll"}) {
            if (!tryLibraries_) break;
            library_ = LoadLibraryW(name);
            if (!library_) continue;
            auto create = reinterpret_cast<XAudio2CreateFn>(reinterpret_cast<void*>(GetProcAddress(library_, "XAudio2Create")));
            if (create && SUCCEEDED(create(&engine_, 0, XAUDIO2_PROCESSOR(kXa2FirstProcessor))) && engine_) return true;
            engine_ = nullptr;
            FreeLibrary(library_);
            library_ = nullptr;
        }
        if (SUCCEEDED(CoCreateInstance(kClsidXAudio27, nullptr, CLSCTX_INPROC_SERVER, kIidXAudio27,
                                       reinterpret_cast<void**>(&engine27_))) &&
            engine27_) {
            if (SUCCEEDED(engine27_->Initialize(0, XAUDIO2_PROCESSOR(kXa27AnyProcessor)))) return true;
            engine27_->Release();
            engine27_ = nullptr;
        }
        return false;
    }

    bool OpenVoices() {
        WAVEFORMATEX wfx{};
        wfx.wFormatTag = WAVE_FORMAT_PCM;
        wfx.nChannels = 2;
        wfx.nSamplesPerSec = rate_;
        wfx.wBitsPerSample = 16;
        wfx.nBlockAlign = 4;
        wfx.nAvgBytesPerSec = rate_ * 4;
        IXAudio2VoiceCallback* voiceCallback = this;
        IXAudio2EngineCallback* engineCallback = this;
        HRESULT hr;
        // The 2.7 interface takes a different argument list for the mastering voice, with no audio
        // category, so each engine gets its own branch.
        if (engine_) {
            engine_->RegisterForCallbacks(engineCallback);
            hr = engine_->CreateMasteringVoice(&master_, XAUDIO2_DEFAULT_CHANNELS, XAUDIO2_DEFAULT_SAMPLERATE, 0,
                                               nullptr, nullptr, AudioCategory_GameEffects);
            if (SUCCEEDED(hr))
                hr = engine_->CreateSourceVoice(&voice_, &wfx, 0, XAUDIO2_DEFAULT_FREQ_RATIO, voiceCallback);
        } else {
            engine27_->RegisterForCallbacks(engineCallback);
            hr = engine27_->CreateMasteringVoice(&master_, XAUDIO2_DEFAULT_CHANNELS, XAUDIO2_DEFAULT_SAMPLERATE, 0, 0,
                                                 nullptr);
            if (SUCCEEDED(hr))
                hr = engine27_->CreateSourceVoice(&voice_, &wfx, 0, XAUDIO2_DEFAULT_FREQ_RATIO, voiceCallback);
        }
        // Voices created before a failure stay set; Open's call to Release destroys them.
        if (FAILED(hr) || !master_ || !voice_) return false;
        // Four blocks of blockFrames_ frames at 4 bytes each: 4 × 441 × 4 = 7056 bytes at 44100
        // Hz.
        blocks_.assign(size_t(kXa2Blocks) * blockFrames_ * 4, 0);  // alloc-ok: a few blocks of the device's period
        return true;
    }

    // The block index rides in pContext so OnBufferEnd knows which slice of blocks_ to refill;
    // block 2 at 441 frames covers bytes 3528 to 5291.
    void Submit(int index) {
        XAUDIO2_BUFFER buffer{};
        buffer.AudioBytes = blockFrames_ * 4;
        buffer.pAudioData = blocks_.data() + size_t(index) * blockFrames_ * 4;
        buffer.pContext = reinterpret_cast<void*>(intptr_t(index));
        voice_->SubmitSourceBuffer(&buffer, nullptr);
    }

    // Destroying the source voice waits for its callbacks, so no pull runs afterwards.
    void Release() {
        // Every pointer is cleared after release, so a second Release, as from Close after a
        // failed Start, does nothing.
        if (voice_) {
            voice_->Stop(0, XAUDIO2_COMMIT_NOW);
            voice_->DestroyVoice();
            voice_ = nullptr;
        }
        if (master_) {
            master_->DestroyVoice();
            master_ = nullptr;
        }
        IXAudio2EngineCallback* engineCallback = this;
        if (engine_) {
            engine_->UnregisterForCallbacks(engineCallback);
            engine_->Release();
            engine_ = nullptr;
        }
        if (engine27_) {
            engine27_->UnregisterForCallbacks(engineCallback);
            engine27_->Release();
            engine27_ = nullptr;
        }
        if (library_) FreeLibrary(library_);
        library_ = nullptr;
        if (comEntered_) CoUninitialize();
        comEntered_ = false;
    }

    // IXAudio2VoiceCallback, on XAudio2's own thread.
    void STDMETHODCALLTYPE OnVoiceProcessingPassStart(UINT32) override {}
    void STDMETHODCALLTYPE OnVoiceProcessingPassEnd() override {}
    void STDMETHODCALLTYPE OnStreamEnd() override {}
    void STDMETHODCALLTYPE OnBufferStart(void*) override {}
    void STDMETHODCALLTYPE OnBufferEnd(void* context) override {
        // Frames are counted even after running_ is cleared, so the clock also covers the buffers
        // that drain while closing.
        played_.fetch_add(blockFrames_);
        if (!running_.load()) return;
        const int index = int(reinterpret_cast<intptr_t>(context));
        // Only indices that Submit stored are accepted; anything else is neither filled nor queued
        // again.
        if (index < 0 || index >= kXa2Blocks) return;
        pull_(user_, blocks_.data() + size_t(index) * blockFrames_ * 4, blockFrames_);
        Submit(index);
    }
    void STDMETHODCALLTYPE OnLoopEnd(void*) override {}
    void STDMETHODCALLTYPE OnVoiceError(void*, HRESULT) override {}

    // IXAudio2EngineCallback: a lost device is reported like a change of the default one,
    // so the layer opens the output again.
    void STDMETHODCALLTYPE OnProcessingPassStart() override {}
    void STDMETHODCALLTYPE OnProcessingPassEnd() override {}
    // The flag waits until DefaultDeviceChangedTake takes it.
    void STDMETHODCALLTYPE OnCriticalError(HRESULT) override { changed_.store(true); }

    bool tryLibraries_;
    HMODULE library_ = nullptr;
    IXAudio2* engine_ = nullptr;
    IXAudio27* engine27_ = nullptr;
    IXAudio2MasteringVoice* master_ = nullptr;
    IXAudio2SourceVoice* voice_ = nullptr;
    std::vector<uint8_t> blocks_;
    uint32_t rate_ = 0;
    uint32_t blockFrames_ = 0;
    AudioPull pull_ = nullptr;
    void* user_ = nullptr;
    std::atomic<uint64_t> played_{0};
    std::atomic<bool> running_{false};
    std::atomic<bool> changed_{false};
    bool comEntered_ = false;
};

}  // namespace

// Tries xaudio2_9.dll and xaudio2_8.dll before the COM path; each function keeps its own instance,
// so the two outputs never share state.
AudioOutputService* XAudio2Output() {
    static XAudio2Audio audio(true);
    return &audio;
}

// Skips the DLLs and goes straight to the COM engine.
AudioOutputService* XAudio27Output() {
    static XAudio2Audio audio(false);
    return &audio;
}

}  // namespace Platform::Native
