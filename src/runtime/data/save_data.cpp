#include "runtime/data/save_data.h"

#include "runtime/data/common_event.h"
#include "runtime/data/database_startup.h"
#include "runtime/data/save_stream.h"
#include "runtime/events/event_host.h"
#include "runtime/presentation/font_icon_manager.h"
#include "runtime/presentation/graphic_cache.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/sound_manager.h"
#include "runtime/shell/sound_state.h"

namespace {

// The system state's saved sound fields beside the sound state's, each pair handed to the
// copy of its type.
template <typename CopyInt, typename CopyText>
void PairSoundFields(Game_SystemState& s, Game_SoundState& sound, CopyInt copyInt, CopyText copyText) {
    copyInt(s.currentBgm, sound.bgmId);
    copyInt(s.currentBgs, sound.bgsId);
    copyInt(s.bgmVolumePercent, sound.bgmMasterVolume);
    copyInt(s.bgsVolumePercent, sound.bgsMasterVolume);
    copyInt(s.seVolumePercent, sound.seMasterVolume);
    copyText(s.bgmFileName, sound.bgmName);
    copyText(s.bgsFileName, sound.bgsName);
    copyInt(s.bgmVolume, sound.bgmEntryVolume);
    copyInt(s.bgmTempo, sound.bgmEntryTempo);
    copyInt(s.bgmPosition, sound.bgmEntryLoop);
    copyInt(s.bgsVolume, sound.bgsEntryVolume);
    copyInt(s.bgsTempo, sound.bgsEntryTempo);
    copyInt(s.bgsPosition, sound.bgsEntryLoop);
}

}  // namespace

Game_SaveData::Game_SaveData() {
    Relink();
    systemState.loadCheck = 0;
}

Game_SaveData::Game_SaveData(const Game_SaveData& other)
    : mapState(other.mapState),
      systemState(other.systemState),
      variableStore(other.variableStore),
      player(other.player),
      pictureTable(other.pictureTable),
      variableDatabase(other.variableDatabase),
      inputReplay(other.inputReplay) {
    Relink();
}

Game_SaveData& Game_SaveData::operator=(const Game_SaveData& other) {
    if (this != &other) {
        mapState = other.mapState;
        systemState = other.systemState;
        variableStore = other.variableStore;
        player = other.player;
        pictureTable = other.pictureTable;
        variableDatabase = other.variableDatabase;
        inputReplay = other.inputReplay;
        Relink();
    }
    return *this;
}

Game_SaveData& Game_SaveData::operator=(Game_SaveData&& other) noexcept {
    if (this != &other) {
        mapState = std::move(other.mapState);
        systemState = std::move(other.systemState);
        variableStore = std::move(other.variableStore);
        player = std::move(other.player);
        pictureTable = std::move(other.pictureTable);
        variableDatabase = std::move(other.variableDatabase);
        inputReplay = std::move(other.inputReplay);
        Relink();
    }
    return *this;
}

bool Game_SaveData::Save() {
    mapState.Save(systemState.noTilesInSave == 0);
    systemState.Save();
    variableStore.Save();
    player.SaveState();
    pictureTable.Save();
    variableDatabase.Save();
    inputReplay.Save();
    systemState.loadCheck = 1;
    return true;
}

void Game_SaveData::Load() {
    mapState.Reset();
    pictureTable.Clear(false);
    // Each reader runs from wherever the stream stands: a short section leaves the overrun
    // flag set and the later ones read nothing.
    mapState.Restore(false);
    systemState.Load();
    variableStore.Load(false);
    player.LoadState();
    pictureTable.Load(false);
    variableDatabase.Load();
    inputReplay.Load();
}

void Game_SaveData::CopyFromLiveGame() {
    // The live game as the events reach it.
    Game_EventHost& host = EventHost;
    variableStore = host.store ? *host.store : VariableStore;
    systemState = host.systemState ? *host.systemState : SystemState;
    mapState = host.mapState ? *host.mapState : MapState;
    player = host.player ? *host.player : Player;
    pictureTable = PictureTable;
    variableDatabase = host.VariableDb();
    Relink();
    // The sound manager keeps what plays in the sound state; the save carries it.
    PairSoundFields(
        systemState, CurrentSoundState(), [](int32_t& saved, const int32_t& playing) { saved = playing; },
        [](std::string& saved, const std::string& playing) { saved = playing; });
}

void ApplySaveToLiveGame() {
    SoundManager.Play(Game_SoundManager::kBgm, -1, 0, 0, -1);
    SoundManager.Play(Game_SoundManager::kBgs, -1, 0, 0, -1);
    GraphicCache.ReleaseAllGraphics();
    Runtime.CreateTransitionBuffers();
    Runtime.stateReplaced = 1;
    MapState.Reset();
    FontManager.SetupDefaultFonts();
    FontManager.ClearFontCache();
    LoadIconTable();

    ReplaceGameObject(GameObjectKind::SystemState);
    ReplaceGameObject(GameObjectKind::VariableStore);
    ReplaceGameObject(GameObjectKind::Player);
    ReplaceGameObject(GameObjectKind::VariableDatabase);
    PictureTable.Clear(true);
    if (TestPlayFlag) {
        ReloadCommonEvents(CommonFileSlotMap, CommonEventNameMap);
        VariableStore.PrecompileCommonEvents();
    }
    SetDrawQuality(SystemState.drawQualityMode);
    SoundManager.StopEffects(-1);
    LoadDatabases(false);
    BuildDatabaseNameMaps();

    MapState.Restore(true);
    Runtime.reloadMapTiles = MapTilesNotSaved ? 1 : 0;
    SystemState.Load();
    VariableStore.Load(true);
    VariableStore.systemState = &SystemState;
    Player.LoadState();
    PictureTable.Load(true);
    VariableDatabase.Load();

    // The loaded sound settings become the sound state's; the music itself starts again
    // when the frame loop rebuilds from the replaced state.
    PairSoundFields(
        SystemState, CurrentSoundState(), [](const int32_t& saved, int32_t& playing) { playing = saved; },
        [](const std::string& saved, std::string& playing) { playing = saved; });
    SystemState.RestoreInputSettings();
    MapState.pageRefreshRequested = true;
    if (!Player.pageOptions.empty()) Player.pageOptions[0] = uint8_t(SystemState.playerShadow);
    Runtime.LoadTransitionImage(SystemState.transitionImage, SystemState.transitionValue, SystemState.transitionMode);
    for (int slot = 0; slot < Game_SystemState::kFontSlots && size_t(slot) < SystemState.fontSlotNames.size(); ++slot)
        SetFontSlotName(slot, SystemState.fontSlotNames[size_t(slot)]);
    if (!TestPlayFlag) Runtime.titleInfoCountdown = -10;
    InputReplay.Load();
}
