#pragma once
// A headless run of the game main on a tiny game folder: the layer and the shell's globals
// are put back after each test, every in-game error box is acknowledged at once and its
// text kept, and the game main's steps are recorded.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "mxlib/core/clock.h"
#include "mxlib/core/library.h"
#include "platform/headless.h"
#include "runtime/data/data_test_folder.h"
#include "runtime/map/character_sprite.h"
#include "runtime/presentation/picture_table.h"
#include "runtime/shell/debug_window.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/game_application.h"
#include "runtime/shell/game_ini.h"
#include "runtime/shell/game_main.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/input_replay.h"
#include "runtime/shell/input_state.h"
#include "runtime/shell/loading_screen.h"
#include "runtime/shell/test_play_hotkeys.h"
#include "support/layer_folder.h"
#include "support/tiny_game.h"

class GameRunFixture : public DataTestSupport::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        savedEndRequest_ = MxLib::EndRequestGet();
        TestSupport::LayerFolder::ResetLayerState();
        saved_ = {TileSize, ScreenScale, ScreenWidth, ScreenHeight, FrameStep};
        ExeFolder = root + "/";
        // Spinning waits see the clock move, so the loading fades and the paced loop end.
        static_cast<Platform::HeadlessClock&>(Platform::Clock()).SetStepPerReadUs(100);
        GameMainStepHook = [this](const char* step) {
            steps.push_back(step);
            // The game main installs the input-driven hooks once the layer starts; a
            // headless run has no player to press a key.
            if (std::string(step) != "preload") return;
            ErrorBoxHooks& hooks = ErrorBoxHooksInstalled();
            hooks.pumpMessages = [] { return false; };
            hooks.reportToTerminal = [this](const std::string& title, const std::string& text) {
                terminal.push_back(title + ": " + text);
            };
            hooks.pollInput = [this] {
                errors.push_back(LastErrorText);
                ErrorBoxInput input;
                input.decidePressed = true;
                return input;
            };
        };
    }
    void TearDown() override {
        GameMainStepHook = nullptr;
        GameMainFrameHook = nullptr;
        FrameStepHook = nullptr;
        CharSpriteHooks() = MapView_CharSpriteHooks();
        GameMainFrameLimit = 0;
        ErrorBoxHooksInstalled() = ErrorBoxHooks();
        // The game main installs the test-play tools; later tests start without them.
        TestPlayHotkeyActionsInstalled() = TestPlayHotkeyActions();
        TestPlayWindowHostInstalled() = TestPlayWindowHost();
        DebugWindowHostInstalled() = DebugWindowHost();
        ErrorBoxGameStarted = false;
        ExeFolder.clear();
        DataFolder = "Data/";
        TestPlayFlag = 0;
        IniSettings = Game_IniSettings();
        ApplyGameIniValues(Game_IniValues());
        PrivateFonts.clear();
        ReplayPlaying = ReplayFinished = false;
        Runtime = Game_Runtime();
        ResetInputState();
        ForgetInputPollMemoryForTesting();
        DrawLoadingScreen(kLoadingScreenReset);
        // A game run leaves its pictures and their cached graphs; later tests start without.
        PictureTable.Clear(true);
        MxLib::LibraryStop();
        TestSupport::LayerFolder::ResetLayerState();
        TestSupport::LayerFolder::EndRequestPutBack(savedEndRequest_);
        // The game's basic data set the screen; later tests expect the start-up values.
        TileSize = saved_[0];
        ScreenScale = saved_[1];
        ScreenWidth = saved_[2];
        ScreenHeight = saved_[3];
        FrameStep = saved_[4];
        DataFolderTest::TearDown();
    }
    // Game.dat, the common events, the three databases, the tile sets and one map.
    void WriteGame(bool withCommonEvents = true) {
        const bool written = TestSupport::WriteTinyGame(
            [](const std::string& path, const TestSupport::DataBytes& bytes) {
                const size_t slash = path.rfind('/');
                if (slash != std::string::npos) Platform::Files().CreateDirectory("Data/" + path.substr(0, slash));
                return TestSupport::WriteWholeFile("Data/" + path, bytes.data(), bytes.size());
            },
            withCommonEvents);
        ASSERT_TRUE(written);
    }
    std::string Errors() const {
        std::string all;
        for (const std::string& e : errors) all += e + "|";
        for (const auto& box : Boxes()) all += box.title + ": " + box.text + "|";
        return all;
    }

    std::array<int32_t, 5> saved_{};
    int savedEndRequest_ = 0;
    std::vector<std::string> steps;
    std::vector<std::string> errors;
    // What the errors drawn in the window told standard error.
    std::vector<std::string> terminal;
};
