// Sound output through an SDL2 audio device: 16-bit stereo, pulled by SDL's audio thread.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "platform/audio.h"
#include "platform/container_growth.h"

namespace Platform::Native {

namespace {

void AlsaSilent(const char*, int, const char*, int, const char*, ...) {}

// ALSA prints its configuration failures (no card, no default PCM) to standard error itself;
// its error handler is the library's own way to keep them out of the player's terminal.
// SDL opens the same library, so the handler set here holds for SDL's use of it too.
void QuietAlsa() {
    static bool done = false;
    if (done) return;
    done = true;
    void* alsa = SDL_LoadObject("libasound.so.2");
    if (!alsa) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(SDL_LoadFunction(alsa, "snd_lib_error_set_handler"))) set(&AlsaSilent);
    // Kept loaded for the process: the handler lives in it.
}

// Why the device did not open, for the layer's log; also said once per process on standard
// error, so a player started from a terminal knows why it is silent. Where the words cannot
// be kept the log goes without them.
void SoundOff(AudioDeviceInfo& info, const char* why) {
    const char* text = why && *why ? why : "no audio device could be opened";
    TryGrow(std::strlen(text) + 1, [&] { info.failure = text; });
    static bool said = false;
    if (said) return;
    said = true;
    std::fprintf(stderr, "Sound is off: %s\n", text);
}

class SdlAudio final : public AudioOutputService {
public:
    bool Open(uint32_t preferredRate, AudioPull pull, void* user, AudioFormat& format, uint32_t& maxFrames,
              AudioDeviceInfo& info) override {
        if (device_ != 0 || !pull) return false;
        QuietAlsa();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            SoundOff(info, SDL_GetError());
            return false;
        }
        pull_ = pull;
        user_ = user;
        SDL_AudioSpec want{}, have{};
        want.freq = int(preferredRate);
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = &SdlAudio::Callback;
        want.userdata = this;
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (device_ == 0) {
            SoundOff(info, SDL_GetError());
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        format = AudioFormat{2, uint32_t(have.freq), 16, 16, false, 4};
        maxFrames = have.samples;
        info = AudioDeviceInfo{};
        // The driver's name only feeds a log line, left out when it cannot be kept.
        if (const char* name = SDL_GetCurrentAudioDriver())
            TryGrow(std::strlen(name) + 1, [&] { info.name = name; });
        info.period = info.defaultPeriod = int64_t(have.samples) * 10000000 / (have.freq > 0 ? have.freq : 1);
        info.minimumPeriod = info.period;
        info.output = "SDL";
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    void Close() override {
        if (device_ == 0) return;
        SDL_CloseAudioDevice(device_);
        device_ = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    // SDL reports no played position; the mixed position stands in for it.
    bool PlayedClock(uint64_t&, uint64_t&) override { return false; }
    bool DefaultDeviceChangedTake() override { return false; }

private:
    static void Callback(void* self, Uint8* stream, int bytes) {
        auto* audio = static_cast<SdlAudio*>(self);
        audio->pull_(audio->user_, stream, uint32_t(bytes) / 4u);
    }

    SDL_AudioDeviceID device_ = 0;
    AudioPull pull_ = nullptr;
    void* user_ = nullptr;
};

}  // namespace

}  // namespace Platform::Native

namespace Platform {

AudioOutputService* NativeAudio() {
    static Native::SdlAudio audio;
    return &audio;
}

}  // namespace Platform
