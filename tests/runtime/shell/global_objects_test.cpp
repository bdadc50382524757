#include "runtime/shell/global_objects.h"

#include <gtest/gtest.h>

#include "runtime/data/common_event.h"
#include "runtime/data/database_startup.h"
#include "runtime/data/save_manager.h"
#include "runtime/events/event_host.h"
#include "runtime/events/variable_store.h"
#include "runtime/map/game_player.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/picture_table.h"
#include "runtime/presentation/system_state.h"
#include "shell_test_fixture.h"

namespace {

using GlobalObjects = ShellTestSupport::ShellTest;

TEST_F(GlobalObjects, ValuesBeforeTheGameMainRuns) {
    // What code sees before the game main fills the folders.
    EXPECT_EQ(DataFolder, "Data/");
    EXPECT_EQ(ArchiveExtension, ".tarq");
    EXPECT_TRUE(DataReaderOption.empty());
    EXPECT_EQ(TileSize, 32);
    EXPECT_EQ(ScreenScale, 1);
    EXPECT_EQ(ScreenWidth, 640);
    EXPECT_EQ(ScreenHeight, 480);
    EXPECT_EQ(FrameStep, 1);
}

TEST_F(GlobalObjects, ARestartReplacesEveryGameObjectInOrder) {
    std::vector<GameObjectKind> order;
    const GameObjectKind registered[] = {GameObjectKind::PictureTable, GameObjectKind::SoundManager,
                                         GameObjectKind::InputRecorder, GameObjectKind::SaveManager};
    for (const auto kind : registered) {
        // The sound manager is the shell's own, the picture table and the save manager
        // register their own; the others wait for their owners.
        EXPECT_EQ(ReplaceGameObject(kind), kind == GameObjectKind::SoundManager ||
                                               kind == GameObjectKind::PictureTable ||
                                               kind == GameObjectKind::SaveManager)
            << int(kind);
        RegisterGameObjectReplacement(kind, [&order, kind] { order.push_back(kind); });
    }
    Runtime.runState = 1;
    Runtime.stateReplaced = 1;
    const Game_Database savedVariables = VariableDatabase;
    VariableDatabase.SetTypeCount(3);
    LoadedCommonEvents.events.resize(5);
    VariableStore.stringVariables = {"kept?"};
    SystemState.followingFlag = 0;
    SystemState.mainRunner.lineIndex = 9;
    Player.gridX = 12;
    MapState.mapNumber = 3;

    ReplaceGameObjects();
    EXPECT_EQ(order, std::vector<GameObjectKind>(std::begin(registered), std::end(registered)));
    EXPECT_EQ(Runtime.runState, 0);
    EXPECT_EQ(Runtime.stateReplaced, 0);
    EXPECT_EQ(VariableDatabase.TypeCount(), 0);
    EXPECT_EQ(LoadedCommonEvents.events.size(), Game_CommonEventList().events.size());
    // The store is rebuilt before the common events: it sizes its lists by the ones loaded.
    EXPECT_TRUE(VariableStore.stringVariables.empty());
    EXPECT_EQ(VariableStore.commonSelfInts.size(), 5u);
    EXPECT_EQ(VariableStore.variableSets.size(), 10u);
    EXPECT_EQ(VariableStore.systemState, &SystemState);
    EXPECT_EQ(SystemState.followingFlag, 1);
    EXPECT_EQ(SystemState.mainRunner.lineIndex, 0);
    EXPECT_EQ(Player.gridX, 0);
    EXPECT_EQ(Player.followers.size(), 5u);
    EXPECT_EQ(MapState.mapNumber, -1);
    // The map's music reaches the rebuilt sound manager.
    EXPECT_NE(MapMusicHooks().play, nullptr);
    EXPECT_NE(MapMusicHooks().fadeToVolume, nullptr);

    // A registered replacement takes the place of the built-in one.
    bool custom = false;
    RegisterGameObjectReplacement(GameObjectKind::Runtime, [&custom] { custom = true; });
    Runtime.runState = 1;
    EXPECT_TRUE(ReplaceGameObject(GameObjectKind::Runtime));
    EXPECT_TRUE(custom);
    EXPECT_EQ(Runtime.runState, 1);
    EXPECT_FALSE(ReplaceGameObject(GameObjectKind::Count));

    for (const auto kind : registered) RegisterGameObjectReplacement(kind, nullptr);
    RegisterGameObjectReplacement(GameObjectKind::PictureTable, ReplacePictureTable);
    RegisterGameObjectReplacement(GameObjectKind::SaveManager, ReplaceSaveManager);
    RegisterGameObjectReplacement(GameObjectKind::Runtime, nullptr);
    VariableDatabase = savedVariables;
    LoadedCommonEvents = Game_CommonEventList();
    MapMusicHooks() = Game_MapMusicHooks();
}

TEST_F(GlobalObjects, TheEventHostStartsAtTheGlobalObjects) {
    // Set before any constructor runs, so the store's constructor already finds the
    // global system state.
    const Game_EventHost host = GlobalEventHost();
    for (const Game_EventHost* h : {static_cast<const Game_EventHost*>(&EventHost), &host}) {
        EXPECT_EQ(h->run, &Runtime);
        EXPECT_EQ(h->store, &VariableStore);
        EXPECT_EQ(h->systemState, &SystemState);
        EXPECT_EQ(h->mapState, &MapState);
        EXPECT_EQ(h->player, &Player);
    }
    EXPECT_EQ(VariableStore.systemState, &SystemState);
}

}  // namespace
