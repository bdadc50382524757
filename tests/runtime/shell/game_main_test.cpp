// The game main's command line, language and archive-key choice.
#include "runtime/shell/game_main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "mxlib/core/library.h"
#include "mxlib/core/window_hooks.h"
#include "mxlib/core/window_state.h"
#include "mxlib/font/font_handle.h"
#include "runtime/data/data_test_folder.h"
#include "runtime/events/variable_store.h"
#include "runtime/map/character_sprite.h"
#include "runtime/map/game_player.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/game_ini.h"
#include "runtime/shell/input_replay.h"
#include "runtime/shell/input_state.h"
#include "runtime/shell/loading_screen.h"
#include "support/common_event_writer.h"
#include "support/game_dat_writer.h"
#include "support/layer_folder.h"
#include "support/map_writer.h"
#include "support/tile_set_writer.h"
#include "support/tiny_game.h"

namespace {

TEST(GameMainCommandLine, TokensAndOptions) {
    struct Row {
        const char* line;
        bool testPlay;
        const char* folder;
        int debugWindows;
    };
    const Row rows[] = {
        {"", false, "Data/", 0},
        {"Test_Of_Main", true, "Data/", 0},
        {"test_of_main", false, "Data/", 0},  // exact and case-sensitive
        {"  -f  My Game Test_Of_Main", true, "My/", 0},
        {"-f", false, "/", 0},
        {"Use_Debug_Window x Use_Debug_Window", false, "Data/", 2},
    };
    for (const Row& row : rows) {
        const Game_CommandLineOptions o = ParseCommandLine(row.line);
        EXPECT_EQ(o.testPlay, row.testPlay) << row.line;
        EXPECT_EQ(o.dataFolder, row.folder) << row.line;
        EXPECT_EQ(o.debugWindowRequests, row.debugWindows) << row.line;
    }
    // Only the first 40 positions count, but "-f" at the 40th still takes the 41st.
    std::string line;
    for (int i = 0; i < 39; ++i) line += "x ";
    EXPECT_EQ(ParseCommandLine(line + "-f far").dataFolder, "far/");
    EXPECT_FALSE(ParseCommandLine(line + "y Test_Of_Main").testPlay);
    // At most 50 tokens of at most 255 bytes.
    std::string many;
    for (int i = 0; i < 60; ++i) many += "t ";
    EXPECT_EQ(SplitCommandLine(many).size(), 50u);
    EXPECT_EQ(SplitCommandLine(std::string(300, 'a'))[0].size(), 255u);
}

TEST(GameMainLanguage, JapaneseOnlyForAJapaneseSystem) {
    EXPECT_EQ(ChooseMessageLanguage("Japanese"), 0);
    EXPECT_EQ(ChooseMessageLanguage("English"), 1);
    EXPECT_EQ(ChooseMessageLanguage(""), 1);
    EXPECT_EQ(ChooseMessageLanguage("japanese"), 1);
}

TEST(GameMainArchiveKey, ByKind) {
    std::string key;
    EXPECT_FALSE(ChooseArchiveKey(-2, "k", "f", key));
    EXPECT_FALSE(ChooseArchiveKey(9, "k", "f", key));
    ASSERT_TRUE(ChooseArchiveKey(0, "beside", "folder", key));
    EXPECT_EQ(key, "beside");
    ASSERT_TRUE(ChooseArchiveKey(10, "beside", "folder", key));
    EXPECT_EQ(key, "folder");
    ASSERT_TRUE(ChooseArchiveKey(10, "beside", "", key));
    EXPECT_EQ(key.size(), 30u);
    ASSERT_TRUE(ChooseArchiveKey(11, "", "", key));
    EXPECT_EQ(key.size(), 40u);
    ASSERT_TRUE(ChooseArchiveKey(12, "", "", key));
    EXPECT_EQ(key.size(), 45u);
    EXPECT_EQ(key.find('\0'), std::string::npos);
    ASSERT_TRUE(ChooseArchiveKey(1000, "", "folder", key));
    EXPECT_EQ(key, "folder");
    EXPECT_FALSE(ChooseArchiveKey(1000, "", "", key));
}


// The game main run on a tiny game folder: each step in order, a bounded main loop, and a
// game that cannot start shows its error instead of crashing or waiting for ever.
class GameMainRunTest : public DataTestSupport::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        TestSupport::LayerFolder::ResetLayerState();
        keptScreen = {ScreenWidth, ScreenHeight, ScreenScale, TileSize};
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
        // The game's Game.dat sets the screen; later tests expect the start-up values.
        ScreenWidth = keptScreen[0];
        ScreenHeight = keptScreen[1];
        ScreenScale = keptScreen[2];
        TileSize = keptScreen[3];
        DataFolderTest::TearDown();
    }
    std::array<int32_t, 4> keptScreen{};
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

    static constexpr uint64_t kFrames = 30;
    std::vector<std::string> steps;
    std::vector<std::string> errors;
};

TEST_F(GameMainRunTest, StartsRunsTheBoundedLoopAndShutsDown) {
    WriteGame();
    const std::string ini = "FrameSkip=2\r\n";
    Put("Game.ini", TestSupport::DataBytes(ini.begin(), ini.end()));
    EXPECT_EQ(RunGame(""), 0) << Errors();
    EXPECT_EQ(SystemState.DrawRateFactor(), 0.25f) << "the frame skip of Game.ini sets the draw rate";
    const MapView_CharSpriteHooks& sprites = CharSpriteHooks();
    ASSERT_TRUE(sprites.softModeFlag && sprites.characterYOffset && sprites.setScreenMaskEnabled);
    EXPECT_EQ(sprites.softModeFlag(), IniSettings.softModeFlag);
    const std::vector<std::string> expected = {
        "command line", "folders", "archives", "basic data", "screen", "game ini", "library", "preload", "midi",
        "databases", "restart", "common events", "databases", "game objects", "tile sets", "main loop", "shut-down"};
    EXPECT_EQ(steps, expected) << Errors();
    EXPECT_EQ(Runtime.runState, -1) << "the frame bound ends the main loop";
    // The start position and the map file come from the system database: the map is set up
    // (the tiny game's missing sounds and graphics are reported and acknowledged).
    EXPECT_EQ(MapState.mapNumber, 0) << Errors();
    EXPECT_EQ(Errors().find("MapData"), std::string::npos) << Errors();
    // Entering the map places the player at the start position and gathers the followers.
    EXPECT_EQ(Player.gridX, 2);
    EXPECT_EQ(Player.gridY, 2);
    EXPECT_EQ(Player.stepHistory.size(), Game_Player::kStepHistoryLength);
    EXPECT_EQ(ScreenWidth, 320);
    EXPECT_EQ(ScreenHeight, 240);
    EXPECT_EQ(LoadedCommonEvents.events.size(), 1u);
    EXPECT_TRUE(Exists("Game.ini")) << "Game.ini is written back at shut-down";
}

TEST_F(GameMainRunTest, AMissingDataFolderStopsAtTheCheckWithABox) {
    Platform::Files().RemoveDirectory("Data/BasicData");
    Platform::Files().RemoveDirectory("Data");
    for (const char* line : {"", "-f Elsewhere"}) {
        steps.clear();
        const size_t boxesBefore = Boxes().size();
        EXPECT_EQ(RunGame(line), 0) << line;
        ASSERT_EQ(Boxes().size(), boxesBefore + 1) << line;
        EXPECT_NE(Boxes().back().text.find(line[0] ? "Elsewhere/" : "Data/"), std::string::npos) << Boxes().back().text;
        EXPECT_EQ(steps.back(), "shut-down");
        EXPECT_EQ(std::count(steps.begin(), steps.end(), std::string("library")), 0) << "the layer never starts";
    }
}

TEST_F(GameMainRunTest, AMissingCommonEventFileEndsWithAnErrorNotAHang) {
    WriteGame(false);
    EXPECT_EQ(RunGame(""), 1);
    EXPECT_EQ(steps.back(), "shut-down");
    EXPECT_EQ(std::count(steps.begin(), steps.end(), std::string("main loop")), 0);
    EXPECT_FALSE(Errors().empty()) << "the player is told why";
}

}  // namespace
