/*
 * Copies, writes and reads the save snapshot member by member, and reads a save from the save
 * stream into the live global objects. Every copy or move ends in Relink, because a copied
 * variable store would still point at the source's system state. Save, Load and
 * ApplySaveToLiveGame all take the sections in one fixed order: map, system state, variables,
 * player, pictures, variable database, then input replay. Changing the order in one of them breaks
 * the other two.
 */
#include "runtime/data/save_data.h"

#include "mxlib/graphics/graph_derive.h"
#include "runtime/data/common_event.h"
#include "runtime/data/database_startup.h"
#include "runtime/data/save_stream.h"
#include "runtime/events/event_host.h"
#include "runtime/presentation/font_icon_manager.h"
#include "runtime/presentation/graphic_cache.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/sound_manager.h"

// loadCheck starts at 0 for a fresh snapshot. Save and a good read of a file later set it to 1.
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

// Relinked after the moves, because the moved store still points at the system state of `other`.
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

// WriteSaveFile calls this once per pass, first counting and then writing. Both passes must
// produce the same bytes, since the count sizes the buffer. Tiles are written only while the
// system state's noTilesInSave is 0.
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
    // The map and the pictures are emptied first, so the sections restore into nothing left from
    // before.
    mapState.Reset();
    pictureTable.Clear(false);
    // Each reader runs from wherever the stream stands: a short section leaves the overrun
    // flag set and the later ones read nothing.
    mapState.Restore(false);
    systemState.Load();
    // These snapshot reads pass false where ApplySaveToLiveGame passes true for the same map,
    // variable and picture sections.
    variableStore.Load(false);
    player.LoadState();
    pictureTable.Load(false);
    variableDatabase.Load();
    inputReplay.Load();
}

void Game_SaveData::CopyFromLiveGame() {
    // The live game as the events reach it.
    Game_EventHost& host = EventHost;
    // Each part comes from the event host when the host points at one, and otherwise from the
    // global object.
    variableStore = host.store ? *host.store : VariableStore;
    systemState = host.systemState ? *host.systemState : SystemState;
    mapState = host.mapState ? *host.mapState : MapState;
    player = host.player ? *host.player : Player;
    pictureTable = PictureTable;
    variableDatabase = host.VariableDb();
    // The copied store still points at the live system state until it is relinked here.
    Relink();
}

void ApplySaveToLiveGame() {
    SoundManager.Play(Game_SoundManager::kBgm, -1, 0, 0, -1);
    SoundManager.Play(Game_SoundManager::kBgs, -1, 0, 0, -1);
    GraphicCache.ReleaseAllGraphics();
    // The replaced state's screen-filter and snapshot graphs go with every other graph.
    MxLib::GraphDeleteAll();
    Runtime.CreateTransitionBuffers();
    // Cleared again by ApplyPendingSaveLoad when the sections then read only in part.
    Runtime.stateReplaced = 1;
    MapState.Reset();
    FontManager.SetupDefaultFonts();
    FontManager.ClearFontCache();
    LoadIconTable();

    // Four global objects are replaced whole. The pictures are cleared here and the map state was
    // reset above.
    ReplaceGameObject(GameObjectKind::SystemState);
    ReplaceGameObject(GameObjectKind::VariableStore);
    ReplaceGameObject(GameObjectKind::Player);
    ReplaceGameObject(GameObjectKind::VariableDatabase);
    PictureTable.Clear(true);
    // Under test play, the common events are reloaded and precompiled before the sections are
    // read.
    if (TestPlayFlag) {
        ReloadCommonEvents(CommonFileSlotMap, CommonEventNameMap);
        VariableStore.PrecompileCommonEvents();
    }
    SetDrawQuality(SystemState.drawQualityMode);
    // Effects already playing play on; only the queue is emptied.
    SoundManager.ClearSeLists();
    LoadDatabases(false);
    BuildDatabaseNameMaps();

    // Same section order as Game_SaveData::Load, so the stream positions line up with what Save
    // wrote.
    MapState.Restore(true);
    Runtime.reloadMapTiles = MapTilesNotSaved ? 1 : 0;
    SystemState.Load();
    VariableStore.Load(true);
    // Like Relink: the live store must point at the live system state that was just loaded.
    VariableStore.systemState = &SystemState;
    Player.LoadState();
    PictureTable.Load(true);
    VariableDatabase.Load();
    // The music named by the loaded state starts again when the frame loop rebuilds from
    // the replaced state.
    SystemState.RestoreInputSettings();
    MapState.pageRefreshRequested = true;
    if (!Player.pageOptions.empty()) Player.pageOptions[0] = uint8_t(SystemState.playerShadow);
    Runtime.LoadTransitionImage(SystemState.transitionImage, SystemState.transitionValue, SystemState.transitionMode);
    // Bounded by both the slot count and the saved names, so a short saved list leaves the later
    // slots unchanged.
    for (int slot = 0; slot < Game_SystemState::kFontSlots && size_t(slot) < SystemState.fontSlotNames.size(); ++slot)
        SetFontSlotName(slot, SystemState.fontSlotNames[size_t(slot)]);
    if (!TestPlayFlag) Runtime.titleInfoCountdown = -10;
    // The input replay is read last, matching where Save writes it.
    InputReplay.Load();
}
