// The game main's command line, language and archive-key choice.
#include "runtime/shell/game_main.h"

#include <gtest/gtest.h>

#include "mxlib/core/library.h"
#include "mxlib/core/window_hooks.h"
#include "mxlib/core/window_state.h"
#include "mxlib/font/font_handle.h"
#include "runtime/data/data_test_folder.h"
#include "runtime/events/variable_store.h"
#include "runtime/map/map_state.h"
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

}  // namespace
