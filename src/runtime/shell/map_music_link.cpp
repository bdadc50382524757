#include "runtime/shell/map_music_link.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "runtime/data/database.h"
#include "runtime/data/database_startup.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/system_state.h"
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

int32_t MapMusicLinkPlayingBgs() { return CurrentSoundState().currentBgs; }

// The kind's volume goes to `volume` of the kind's master volume with the fade counter at 0:
// the next update sets it at once, and a song the play just replaced stops there instead of
// crossfading. `volume` is also the kind's recorded volume from now on: after music by name
// it is the by-name play's, not the one the play by number took from the slot.
void MapMusicLinkFadeToVolume(int32_t kind, int32_t volume) {
    Game_SystemState& state = CurrentSoundState();
    Game_SoundManager& manager = SoundManager;
    const bool bgm = kind == Game_SoundManager::kBgm;
    int32_t& current = bgm ? manager.bgmVolume : manager.bgsVolume;
    int32_t& fadeLeft = bgm ? manager.bgmFadeLeft : manager.bgsFadeLeft;
    const int64_t target = int64_t(volume) * (bgm ? state.bgmVolumePercent : state.bgsVolumePercent) / 100;
    if (fadeLeft < 0) {
        (bgm ? manager.bgmFadeFromVolume : manager.bgsFadeFromVolume) = current;
        (bgm ? manager.prevBgmVolume : manager.prevBgsVolume) = current;
        (bgm ? manager.bgmFadeLength : manager.bgsFadeLength) = 1;
    }
    fadeLeft = 0;
    current = int32_t(std::clamp<int64_t>(target, INT32_MIN, INT32_MAX));
    (bgm ? Runtime.musicEntryVolume : Runtime.soundEntryVolume) = volume;
    (bgm ? state.bgmVolume : state.bgsVolume) = volume;
}

// The id to play for a kind after a replacement; a by-name sound is registered again.
int32_t MapMusicLinkRestoredId(int32_t kind, int32_t id, const std::string& name, int32_t volume, int32_t tempo,
                               int32_t loopField) {
    const int32_t entries = Runtime.soundEntriesPerKind[size_t(kind)];
    const bool byName = id == -3 || (id >= entries && id < entries + 10);
    if (!byName) return id;
    if (name.empty()) return -1;
    const int32_t type = kind + 1;
    const int32_t slot = entries;
    if (slot < 0 || type >= SystemDatabase.TypeCount()) return -1;
    if (SystemDatabase.DataCount(type) < slot + 1) SystemDatabase.SetDataCount(type, slot + 1);
    SystemDatabase.SetString(type, slot, 0, name);
    SystemDatabase.SetInt(type, slot, 1, volume);
    SystemDatabase.SetInt(type, slot, 2, tempo);
    SystemDatabase.SetInt(type, slot, 3, loopField);
    Game_SoundManager& manager = SoundManager;
    manager.LoadSoundByName(kind, slot, name);
    // Only music and background sound come back, so the cache is the music one.
    const auto cached = musicNameCache.find(DataFolderPath + name);
    const int32_t handle = cached == musicNameCache.end() ? 0 : cached->second;
    if (handle != 0)
        manager.soundHandles[size_t(kind)][slot] = handle;
    else
        manager.soundHandles[size_t(kind)].erase(slot);
    // One step on, not round the ring: from the last reserved slot the next play by name
    // takes a slot past the ten, never the one the restored sound now plays in.
    ++Runtime.namedSlotCursors[size_t(kind)];
    return slot;
}

}  // namespace

void RestorePlayingSounds(int32_t fadeFrames) {
    Game_SystemState& playing = CurrentSoundState();
    const int32_t bgm = MapMusicLinkRestoredId(Game_SoundManager::kBgm, playing.currentBgm, playing.bgmFileName,
                                               playing.bgmVolume, playing.bgmTempo, playing.bgmPosition);
    const int32_t bgs = MapMusicLinkRestoredId(Game_SoundManager::kBgs, playing.currentBgs, playing.bgsFileName,
                                               playing.bgsVolume, playing.bgsTempo, playing.bgsPosition);
    // Neither counts as playing, so both start again.
    playing.currentBgm = playing.currentBgs = -100;
    SoundManager.Play(Game_SoundManager::kBgm, bgm, fadeFrames, 0, -1);
    SoundManager.Play(Game_SoundManager::kBgs, bgs, fadeFrames, 0, -1);
}

void InstallMapMusicHooks() {
    Game_MapMusicHooks& hooks = MapMusicHooks();
    hooks.play = MapMusicLinkPlay;
    hooks.playByName = MapMusicLinkPlayByName;
    hooks.recordedVolume = MapMusicLinkRecordedVolume;
    hooks.byNameVolume = MapMusicLinkByNameVolume;
    hooks.playingBgs = MapMusicLinkPlayingBgs;
    hooks.fadeToVolume = MapMusicLinkFadeToVolume;
}
