#pragma once
// The game main run on a tiny game folder: each step in order, a bounded main loop, and a
// game that cannot start shows its error instead of crashing or waiting for ever.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "mxlib/core/library.h"
#include "platform/headless.h"
#include "runtime/data/data_test_folder.h"
#include "runtime/map/character_sprite.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/game_ini.h"
#include "runtime/shell/game_main.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/input_replay.h"
#include "runtime/shell/input_state.h"
#include "runtime/shell/loading_screen.h"
#include "support/layer_folder.h"
#include "support/tiny_game.h"

class GameMainRunTest : public DataTestSupport::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        saved_ = {TileSize, ScreenScale, ScreenWidth, ScreenHeight, FrameStep};
        TestSupport::LayerFolder::ResetLayerState();
        ExeFolder = root + "/";
        // Spinning waits see the clock move, so the loading fades and the paced loop end.
        static_cast<Platform::HeadlessClock&>(Platform::Clock()).SetStepPerReadUs(100);
        GameMainStepHook = [this](const char* step) {
            steps.push_back(step);
            // The game main installs the input-driven hooks once the layer starts; a
            // headless run has no player to press a key, so each box is acknowledged
            // here and its text kept for the test.
            if (std::string(step) == "preload") {
                ErrorBoxHooks& hooks = ErrorBoxHooksInstalled();
                hooks.pumpMessages = [] { return false; };
                hooks.pollInput = [this] {
                    errors.push_back(LastErrorText);
                    ErrorBoxInput input;
                    input.decidePressed = true;
                    return input;
                };
            }
        };
        GameMainFrameLimit = kFrames;
    }
    void TearDown() override {
        GameMainStepHook = nullptr;
        GameMainFrameHook = nullptr;
        // The run sets the screen from the game's basic data.
        TileSize = saved_[0];
        ScreenScale = saved_[1];
        ScreenWidth = saved_[2];
        ScreenHeight = saved_[3];
        FrameStep = saved_[4];
        IniSettings = Game_IniSettings();
        ApplyGameIniValues(Game_IniValues());
        PrivateFonts.clear();
        CharSpriteHooks() = MapView_CharSpriteHooks();
        GameMainFrameLimit = 0;
        ErrorBoxHooksInstalled() = ErrorBoxHooks();
        ErrorBoxGameStarted = false;
        ExeFolder.clear();
        DataFolder = "Data/";
        TestPlayFlag = 0;
        ReplayPlaying = ReplayFinished = false;
        Runtime = Game_Runtime();
        ResetInputState();
        DrawLoadingScreen(kLoadingScreenReset);
        MxLib::LibraryStop();
        TestSupport::LayerFolder::ResetLayerState();
        DataFolderTest::TearDown();
    }
    // Game.dat, the common events, the three databases, the tile sets and one map.
    void WriteGame(bool withCommonEvents = true) {
        TestSupport::TinyGameExtras extras;
        extras.withCommonEvents = withCommonEvents;
        WriteGame(extras);
    }
    void WriteGame(const TestSupport::TinyGameExtras& extras) {
        const bool written = TestSupport::WriteTinyGame(
            [](const std::string& path, const TestSupport::DataBytes& bytes) {
                const size_t slash = path.rfind('/');
                if (slash != std::string::npos) Platform::Files().CreateDirectory("Data/" + path.substr(0, slash));
                return TestSupport::WriteWholeFile("Data/" + path, bytes.data(), bytes.size());
            },
            extras);
        ASSERT_TRUE(written);
    }
    std::string Errors() const {
        std::string all;
        for (const std::string& e : errors) all += e + "|";
        for (const auto& box : Boxes()) all += box.title + ": " + box.text + "|";
        return all;
    }

    static constexpr uint64_t kFrames = 30;
    std::array<int32_t, 5> saved_{};
    std::vector<std::string> steps;
    std::vector<std::string> errors;
};

