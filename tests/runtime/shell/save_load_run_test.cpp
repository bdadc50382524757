// Saves and loads in a running game: a load through command 220 from the main runner
// brings back what the save held once no runner runs, and a damaged file is moved aside
// while the game goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mxlib/core/handle.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/input/key_input.h"
#include "mxlib/sound/sound.h"
#include "runtime/data/common_event.h"
#include "runtime/data/database_startup.h"
#include "runtime/data/save_manager.h"
#include "runtime/events/common_event_runner.h"
#include "runtime/events/system_values.h"
#include "runtime/map/game_player.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/game_random.h"
#include "runtime/shell/game_run_fixture.h"
#include "runtime/shell/sound_manager.h"
#include "runtime/shell/sound_state.h"
#include "support/common_event_writer.h"
#include "support/container_growth_limited.h"
#include "support/sound_writer.h"

namespace {

using SaveLoadRunTest = GameRunFixture;

// Starts the main runner on one line (and the list's end) kept in the runner itself.
void RunOnMainRunner(std::vector<int32_t> args, std::vector<std::string> strings = {}) {
    Game_CommandRunner& main = SystemState.mainRunner;
    main.ownCommands.clear();
    Game_EventCommand line;
    line.intArgs = std::move(args);
    line.stringArgs = std::move(strings);
    main.ownCommands.push_back(line);
    Game_EventCommand end;
    end.intArgs = {-1};
    main.ownCommands.push_back(end);
    main.Start(&main.ownCommands, -1, -1);
}

TEST_F(SaveLoadRunTest, ALoadFromTheMainRunnerBringsBackTheSavedGame) {
    WriteGame();
    GameMainFrameLimit = 16;
    int frame = 0;
    bool saved = false;
    int32_t valueAfterLoad = -1, gridAfterLoad = -1, slotAfterLoad = -1, runStateAfterBroken = -1;
    int32_t valueAfterBroken = -1;
    bool runnerIdle = false, brokenMoved = false;
    int32_t fogAfterLoad = -1, volumeAfterLoad = -1;
    std::string bgsNameAfterLoad;
    std::string errorAfterLoad = "unset";
    GameMainFrameHook = [&](Game_Application&) {
        ++frame;
        if (frame == 3) {
            VariableDatabase.SetInt(0, 1, 0, 42);
            Player.gridX = 4;
            SystemState.fogThird = 5;
            CurrentSoundState().bgmVolumePercent = 60;
            CurrentSoundState().bgsFileName = "rain.ogg";
            saved = SaveGameToSlot(3, "Save/SaveData");
        } else if (frame == 5) {
            VariableDatabase.SetInt(0, 1, 0, 7);
            Player.gridX = 8;
            SystemState.fogThird = 1;
            CurrentSoundState().bgmVolumePercent = 100;
            CurrentSoundState().bgsFileName.clear();
            RunOnMainRunner({220, 1, 3});
        } else if (frame == 8) {
            valueAfterLoad = VariableDatabase.GetInt(0, 1, 0);
            gridAfterLoad = Player.gridX;
            slotAfterLoad = SystemState.lastSaveSlot;
            runnerIdle = !SystemState.mainRunner.IsRunning();
            // Rebuilt map view and all: the fog's divisor and the sound settings are the saved ones.
            fogAfterLoad = SystemState.fogThird;
            volumeAfterLoad = CurrentSoundState().bgmVolumePercent;
            bgsNameAfterLoad = CurrentSoundState().bgsFileName;
            errorAfterLoad = Errors();
            // A copy of the save with one stored byte changed.
            std::string bytes = Get("Save/SaveData03.sav");
            bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x10);
            Put("Save/SaveData04.sav", TestSupport::DataBytes(bytes.begin(), bytes.end()));
            VariableDatabase.SetInt(0, 1, 0, 9);
            RunOnMainRunner({220, 1, 4});
        } else if (frame == 11) {
            brokenMoved = Exists("Save/SaveData04.sav.broken") && !Exists("Save/SaveData04.sav");
            runStateAfterBroken = Runtime.runState;
            valueAfterBroken = VariableDatabase.GetInt(0, 1, 0);
        }
    };
    EXPECT_EQ(RunGame(""), 0) << Errors();
    CurrentSoundState() = Game_SystemState();
    EXPECT_TRUE(saved);
    EXPECT_EQ(valueAfterLoad, 42);
    EXPECT_EQ(gridAfterLoad, 4);
    EXPECT_EQ(slotAfterLoad, 3);
    EXPECT_TRUE(runnerIdle);
    EXPECT_EQ(fogAfterLoad, 5);
    EXPECT_EQ(volumeAfterLoad, 60);
    EXPECT_EQ(bgsNameAfterLoad, "rain.ogg");
    EXPECT_EQ(errorAfterLoad.find("可変DB"), std::string::npos) << errorAfterLoad;
    EXPECT_EQ(errorAfterLoad.find("セーブ"), std::string::npos) << errorAfterLoad;
    EXPECT_TRUE(brokenMoved);
    EXPECT_EQ(runStateAfterBroken, 1) << "the game goes on";
    EXPECT_EQ(valueAfterBroken, 9) << "a refused load leaves the game as it was";
    EXPECT_NE(Errors().find("破損"), std::string::npos) << Errors();
    // The damaged save's box is told on standard error too, once, as every box drawn.
    EXPECT_EQ(std::count_if(terminal.begin(), terminal.end(),
                            [](const std::string& told) { return told.find("破損") != std::string::npos; }),
              1)
        << Errors();
    EXPECT_EQ(terminal.size(), errors.size());
}

// A load that applies a save empties the common events' runners before the save comes in:
// a parallel common event that waits for typed text hands its text back to the game it ran
// in, and the loaded game's string variable keeps what the save holds.
TEST_F(SaveLoadRunTest, ARunnerWaitingForTypedTextLeavesTheLoadedGamesStringsAlone) {
    WriteGame();
    GameMainFrameLimit = 10;
    int frame = 0;
    bool placed = false;
    std::string afterLoad = "unset";
    FrameStepHook = [&](const char* step) {
        // In the frame of the load, once it is judged and before the common events run.
        if (placed || std::string(step) != "common events" || !SaveLoadPending() || !CurrentApplication) return;
        placed = true;
        const int handle = MxLib::KeyInputCreate(16, 1, 0, 0, 0, 0);
        ASSERT_GE(handle, 0);
        Game_CommonEventRunner& waiting = CurrentApplication->commonEventRunners.emplace_back(999);
        Game_CommandRunner& runner = waiting.runner.emplace_back();
        runner.textInputHandle = handle;
        runner.textInputTarget = 3000000;
        runner.textInputText = "typed";
    };
    GameMainFrameHook = [&](Game_Application&) {
        ++frame;
        if (frame == 3) {
            VariableStore.WriteStringVariable(3000000, nullptr, "saved");
            ASSERT_TRUE(SaveGameToSlot(3, "Save/SaveData"));
            VariableStore.WriteStringVariable(3000000, nullptr, "live");
            RunOnMainRunner({220, 1, 3});
        } else if (frame == 7) {
            afterLoad = VariableStore.ReadStringVariable(3000000, nullptr);
        }
    };
    EXPECT_EQ(RunGame(""), 0) << Errors();
    EXPECT_TRUE(placed);
    EXPECT_EQ(afterLoad, "saved");
}

// A load judged whole but read into the live game only in part, for memory that cannot be
// had by then, ends the game with its box, as a load of a save without its map does; the
// file stays as it is.
TEST_F(SaveLoadRunTest, ALoadTheMemoryCannotCarryOutEndsTheGameAndKeepsTheFile) {
    WriteGame();
    GameMainFrameLimit = 12;
    constexpr int32_t kStrings = 200000;
    int frame = 0, lastFrame = 0;
    std::string before;
    TestSupport::ContainerGrowthLimited limited;
    // The load is judged in the main runner's step and carried out after the update: the
    // memory runs short in between.
    FrameStepHook = [&](const char* step) {
        if (std::string(step) == "common events" && SaveLoadPending() && !limited)
            limited.Limit(kStrings * sizeof(std::string) / 2);
    };
    GameMainFrameHook = [&](Game_Application&) {
        limited.Lift();
        lastFrame = ++frame;
        if (frame != 3) return;
        VariableStore.WriteStringVariable(3000000 + kStrings - 1, nullptr, "last");
        ASSERT_TRUE(SaveGameToSlot(3, "Save/SaveData"));
        before = Get("Save/SaveData03.sav");
        RunOnMainRunner({220, 1, 3});
    };
    EXPECT_EQ(RunGame(""), 1) << "ended by the error";
    EXPECT_EQ(lastFrame, 4) << "the frame of the load is the last";
    EXPECT_NE(Errors().find("セーブデータチェック:メモリが確保できませんでした"), std::string::npos) << Errors();
    EXPECT_TRUE(Get("Save/SaveData03.sav") == before) << "the file is as it was";
    EXPECT_FALSE(Exists("Save/SaveData03.sav.broken"));
}

// A save loaded for replay sends the game back to its start, which takes up the seed the
// save's entry began its recording with.
TEST_F(SaveLoadRunTest, AReplayOfASaveStartsAgainFromTheSeedItsRecordingBeganWith) {
    WriteGame();
    GameMainFrameLimit = 10;
    int frame = 0;
    std::vector<int32_t> seedsAtStart;  // of each start under a replay
    const std::function<void(const char*)> record = GameMainStepHook;
    GameMainStepHook = [&](const char* step) {
        record(step);
        if (ReplayPlaying && std::string(step) == "databases")
            seedsAtStart.push_back(GameRandom(int32_t(GameRandomMode::Read)));
    };
    GameMainFrameHook = [&](Game_Application&) {
        if (++frame != 3) return;
        GameRandom(int32_t(GameRandomMode::Set), 4242);
        SaveGameToSlot(3, "Save/SaveData");
        for (int i = 0; i < 5; ++i) GameRandom(int32_t(GameRandomMode::Next));
        RunOnMainRunner({220, 2, 3});
    };
    EXPECT_EQ(RunGame(""), 0) << Errors();
    EXPECT_EQ(seedsAtStart, std::vector<int32_t>{4242}) << Errors();
}

// The sound settings live in the system state alone: the effect volume written before a
// save is the one the save holds (nothing copies another value over it), and a return to
// the title starts them afresh, so the title neither plays at the last game's volume nor
// reads its playing volume. Applying a save deletes every graph the replaced state held and
// only empties the effect queue: an effect already playing plays on.
TEST_F(SaveLoadRunTest, ApplyingASaveAndReturningToTheTitleKeepOneSoundState) {
    WriteGame();
    GameMainFrameLimit = 20;
    int frame = 0;
    int32_t effectVolumeAfterLoad = -1, playingVolumeAfterTitle = -1, correctionAfterTitle = -1;
    int32_t graph = -1, effect = -1;
    int graphSizeAfterLoad = 0, effectPlayingAfterLoad = -1;
    bool queueEmptyAfterLoad = false, restarted = false;
    const std::function<void(const char*)> record = GameMainStepHook;
    GameMainStepHook = [&](const char* step) {
        record(step);
        if (frame > 0 && std::string(step) == "back to title") restarted = true;
    };
    GameMainFrameHook = [&](Game_Application&) {
        ++frame;
        if (frame == 3) {
            ApplySystemVariable(VariableStore, 102, 0);
            SaveGameToSlot(3, "Save/SaveData");
            ApplySystemVariable(VariableStore, 102, 100);
            graph = MxLib::ScreenGraphCreate(16, 16, 0);
            const std::vector<uint8_t> tone = TestSupport::EncodeWave16(1, 22050, std::vector<int16_t>(22050, 1000));
            effect = MxLib::SoundLoadFromMemory(tone.data(), int(tone.size()), 3, -1);
            MxLib::SoundPlay(effect, MxLib::kSoundPlayLoop, 1);
            Game_SoundManager& sound = SoundManager;
            sound.effectHandles.push_back(effect);
            sound.effectDelays.push_back(-1);
            sound.effectLoopFields.push_back(0);
            sound.effectTags.push_back(0);
            RunOnMainRunner({220, 1, 3});
        } else if (frame == 6) {
            effectVolumeAfterLoad = ReadSystemValue(VariableStore, 102);
            int w = 0, h = 0;
            graphSizeAfterLoad = MxLib::GraphSizeGet(graph, &w, &h);
            effectPlayingAfterLoad = MxLib::SoundIsPlaying(effect);
            queueEmptyAfterLoad = SoundManager.effectHandles.empty();
            MxLib::SoundStop(effect, 0);
            MxLib::HandleDelete(effect, 0, 0);
            ApplySystemVariable(VariableStore, 100, 40);
            ApplySystemVariable(VariableStore, 95, 70);
            RunOnMainRunner({174});
        } else if (restarted && playingVolumeAfterTitle == -1) {
            playingVolumeAfterTitle = ReadSystemValue(VariableStore, 95);
            correctionAfterTitle = ReadSystemValue(VariableStore, 100);
        }
    };
    EXPECT_EQ(RunGame(""), 0) << Errors();
    EXPECT_EQ(effectVolumeAfterLoad, 0) << "the save holds the effect volume written";
    EXPECT_EQ(graphSizeAfterLoad, -1) << "the graph went with the replaced state";
    EXPECT_EQ(effectPlayingAfterLoad, 1) << "the playing effect plays on";
    EXPECT_TRUE(queueEmptyAfterLoad);
    ASSERT_TRUE(restarted);
    EXPECT_EQ(playingVolumeAfterTitle, 0) << "the title starts without the last game's music volume";
    EXPECT_EQ(correctionAfterTitle, 100);
}

// A load drops the common events a ".common" file added since the save, and with them the
// file's slot and the events' names: the file inserted again after the load is read again
// and its event runs (in test play the load itself reads the common events again; outside
// it the rebuild after the load does).
class CommonFileAcrossLoadTest : public GameRunFixture, public testing::WithParamInterface<bool> {};

TEST_P(CommonFileAcrossLoadTest, AFileInsertedBeforeALoadIsInsertedAndRunAgainAfterIt) {
    WriteGame();
    TestSupport::CommonEventRecipe added;
    added.name = "added";
    TestSupport::CommandRecipe add;  // variable database cell (0, 0, 0) += the call's first parameter
    add.ints = {121, 1100000000, 1600000};
    TestSupport::CommandRecipe end;
    end.ints = {-1};
    added.commands = {add, end};
    const TestSupport::DataBytes file = TestSupport::BuildCommonInsertFile({added});
    ASSERT_TRUE(TestSupport::WriteWholeFile(root + "/extra.common", file.data(), file.size()));
    GameMainFrameLimit = 16;
    int frame = 0;
    int32_t countBefore = -1, countAfterLoad = -1, countAfterAgain = -1;
    int32_t valueInserted = -1, valueAfterLoad = -1, valueAgain = -1;
    bool slotKeptAfterLoad = true, nameKeptAfterLoad = true;
    int32_t slotAgain = -1, nameAgain = -1;
    GameMainFrameHook = [&](Game_Application&) {
        ++frame;
        if (frame == 3) {
            countBefore = LoadedCommonEvents.Count();
            SaveGameToSlot(3, "Save/SaveData");
            RunOnMainRunner({300, 0, 1, 5}, {"extra.common"});
        } else if (frame == 5) {
            valueInserted = VariableDatabase.GetInt(0, 0, 0);
            RunOnMainRunner({220, 1, 3});
        } else if (frame == 8) {
            countAfterLoad = LoadedCommonEvents.Count();
            valueAfterLoad = VariableDatabase.GetInt(0, 0, 0);
            slotKeptAfterLoad = CommonFileSlotMap.count("extra.common") != 0;
            nameKeptAfterLoad = CommonEventNameMap.count("added") != 0;
            RunOnMainRunner({300, 0, 1, 7}, {"extra.common"});
        } else if (frame == 10) {
            countAfterAgain = LoadedCommonEvents.Count();
            valueAgain = VariableDatabase.GetInt(0, 0, 0);
            slotAgain = CommonFileSlotMap.count("extra.common") ? CommonFileSlotMap.at("extra.common") : -1;
            nameAgain = CommonEventNameMap.count("added") ? CommonEventNameMap.at("added") : -1;
        }
    };
    EXPECT_EQ(RunGame(GetParam() ? "Test_Of_Main" : ""), 0) << Errors();
    ASSERT_EQ(countBefore, 1);
    EXPECT_EQ(valueInserted, 5);
    EXPECT_EQ(countAfterLoad, 1) << "the inserted event is gone";
    EXPECT_EQ(valueAfterLoad, 0) << "the saved value";
    EXPECT_FALSE(slotKeptAfterLoad);
    EXPECT_FALSE(nameKeptAfterLoad);
    EXPECT_EQ(countAfterAgain, 2) << "the file is read again";
    EXPECT_EQ(valueAgain, 7) << "and its event runs";
    EXPECT_EQ(slotAgain, 1);
    EXPECT_EQ(nameAgain, 1);
}

INSTANTIATE_TEST_SUITE_P(PlayModes, CommonFileAcrossLoadTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "TestPlay" : "Play"; });

// The game main installs the frame-end write: a save-slot write made in one frame is in
// the file once that frame's update ends, written once however often the slot changed.
TEST_F(SaveLoadRunTest, SlotWritesReachTheFileAtTheFrameEnd) {
    WriteGame();
    GameMainFrameLimit = 8;
    int frame = 0;
    bool pendingBefore = false, pendingAfter = true;
    int32_t inFile = -1;
    GameMainFrameHook = [&](Game_Application&) {
        ++frame;
        if (frame == 2) {
            SaveGameToSlot(2, "Save/SaveData");
        } else if (frame == 3) {
            WriteSaveSlotInt(2, 1100000100, 5, "Save/SaveData");
            WriteSaveSlotInt(2, 1100000100, 6, "Save/SaveData");
            pendingBefore = !SaveManager.pendingWrites.empty();
        } else if (frame == 4) {
            pendingAfter = !SaveManager.pendingWrites.empty();
            SaveManager.Clear();
            inFile = ReadSaveSlotInt(2, 1100000100, "Save/SaveData");
        }
    };
    EXPECT_EQ(RunGame(""), 0) << Errors();
    EXPECT_TRUE(pendingBefore);
    EXPECT_FALSE(pendingAfter);
    EXPECT_EQ(inFile, 6);
}

}  // namespace
