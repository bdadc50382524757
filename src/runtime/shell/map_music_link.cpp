#include "runtime/shell/map_music_link.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "runtime/map/map_state.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/sound_manager.h"

namespace {

void MapMusicLinkPlay(int32_t kind, int32_t number, int32_t fade, int32_t startMs, int32_t tag) {
    SoundManager.Play(kind, number, fade, startMs, tag);
}

int32_t MapMusicLinkPlayByName(int32_t kind, const std::string& name) {
    return SoundManager.PlayByName(kind, 5, 0, 100, 100, 0, name);
}

int32_t MapMusicLinkRecordedVolume(int32_t kind) {
    return kind == Game_SoundManager::kBgm ? Runtime.musicEntryVolume : Runtime.soundEntryVolume;
}

int32_t MapMusicLinkByNameVolume() { return Runtime.lastByNameVolume; }

int32_t MapMusicLinkPlayingBgs() { return CurrentSoundState().bgsId; }

// The kind's volume moves from where it is to `volume` of the kind's master volume. A fade
// already under way (the crossfade of the play just made) carries on to the new target;
// otherwise a one-update fade starts from the present volume.
void MapMusicLinkFadeToVolume(int32_t kind, int32_t volume) {
    Game_SoundState& state = CurrentSoundState();
    Game_SoundManager& manager = SoundManager;
    const bool bgm = kind == Game_SoundManager::kBgm;
    int32_t& current = bgm ? manager.bgmVolume : manager.bgsVolume;
    int32_t& fadeLeft = bgm ? manager.bgmFadeLeft : manager.bgsFadeLeft;
    const int64_t target = int64_t(volume) * (bgm ? state.bgmMasterVolume : state.bgsMasterVolume) / 100;
    if (fadeLeft < 0) {
        (bgm ? manager.bgmFadeFromVolume : manager.bgsFadeFromVolume) = current;
        (bgm ? manager.prevBgmVolume : manager.prevBgsVolume) = current;
        (bgm ? manager.bgmFadeLength : manager.bgsFadeLength) = 1;
        fadeLeft = 1;
    }
    current = int32_t(std::clamp<int64_t>(target, INT32_MIN, INT32_MAX));
    (bgm ? state.bgmEntryVolume : state.bgsEntryVolume) = volume;
}

}  // namespace

void InstallMapMusicHooks() {
    Game_MapMusicHooks& hooks = MapMusicHooks();
    hooks.play = MapMusicLinkPlay;
    hooks.playByName = MapMusicLinkPlayByName;
    hooks.recordedVolume = MapMusicLinkRecordedVolume;
    hooks.byNameVolume = MapMusicLinkByNameVolume;
    hooks.playingBgs = MapMusicLinkPlayingBgs;
    hooks.fadeToVolume = MapMusicLinkFadeToVolume;
}
