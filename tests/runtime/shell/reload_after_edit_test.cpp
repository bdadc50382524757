// Reload after edit in a running test play: edited common events and databases are read
// again, the variable database is not, and no runner is left on a replaced list; and the
// F2 copy of the last choice or of the string picture under the cursor.
#include "runtime/shell/reload_after_edit.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/services.h"
#include "runtime/data/common_event.h"
#include "runtime/data/database_startup.h"
#include "runtime/events/event_commands_message.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/picture_table.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/clipboard_text.h"
#include "runtime/shell/game_run_fixture.h"
#include "runtime/shell/shell_test_fixture.h"
#include "support/container_growth_limited.h"

namespace {

class ReloadAfterEditRunTest : public GameRunFixture {
protected:
    void SetUp() override {
        GameRunFixture::SetUp();
        GameMainFrameLimit = 8;
    }
    // The tiny game as the author saved it again: one more common event, an edited user
    // database and an edited variable database.
    static void WriteEditedGame() {
        TestSupport::GameRecipe recipe = TestSupport::TinyGameRecipe();
        TestSupport::CommonEventRecipe added;
        added.name = "added";
        recipe.commonEvents.push_back(added);
        recipe.userDatabase.types[0].data[0].ints = {77};
        recipe.variableDatabase.types[0].data[0].ints = {55};
        ASSERT_TRUE(TestSupport::WriteGameFiles(
            [](const std::string& path, const TestSupport::DataBytes& bytes) {
                return TestSupport::WriteWholeFile("Data/" + path, bytes.data(), bytes.size());
            },
            recipe));
    }
};

TEST_F(ReloadAfterEditRunTest, F11ReadsTheEditedDataAgainButNotTheVariableDatabase) {
    WriteGame();
    struct Seen {
        bool addedCallable = false;
        int32_t userValue = -1, variableValue = -1;
        size_t commonEvents = 0;
        bool runnersInsideLists = true;
        int32_t mapNumber = -2;
    } seen;
    int frame = 0;
    GameMainFrameHook = [&](Game_Application& app) {
        ++frame;
        if (frame == 2) {
            ASSERT_TRUE(VariableDatabase.SetInt(0, 0, 0, 5));  // the running game's own value
            WriteEditedGame();
            InputState.f11Pressed = true;  // read by the hot keys after this frame
        }
        if (frame == 5) {
            seen.addedCallable = CommonEventNameMap.count("added") == 1;
            seen.userValue = UserDatabase.GetInt(0, 0, 0);
            seen.variableValue = VariableDatabase.GetInt(0, 0, 0);
            seen.commonEvents = LoadedCommonEvents.events.size();
            seen.mapNumber = MapState.mapNumber;
            for (const Game_CommonEventRunner& runner : app.commonEventRunners)
                if (runner.commonEventIndex >= int32_t(LoadedCommonEvents.events.size()))
                    seen.runnersInsideLists = false;
            const Game_CommandSource& main = SystemState.mainRunner.commands;
            if (main.kind == Game_CommandSource::Kind::CommonEvent &&
                main.index >= int32_t(LoadedCommonEvents.events.size()))
                seen.runnersInsideLists = false;
        }
    };
    EXPECT_EQ(RunGame("Test_Of_Main"), 0) << Errors();
    EXPECT_TRUE(seen.addedCallable) << "a new common event is callable by name at once";
    EXPECT_EQ(seen.commonEvents, 2u);
    EXPECT_EQ(seen.userValue, 77);
    EXPECT_EQ(seen.variableValue, 5) << "the variable database is not read again";
    EXPECT_TRUE(seen.runnersInsideLists);
    EXPECT_EQ(seen.mapNumber, 0) << "the current map is set up again";
}

TEST_F(ReloadAfterEditRunTest, OutsideTestPlayF11DoesNotReload) {
    WriteGame();
    bool addedCallable = true;
    int frame = 0;
    GameMainFrameHook = [&](Game_Application&) {
        ++frame;
        if (frame == 2) {
            WriteEditedGame();
            InputState.f11Pressed = true;
        }
        if (frame == 5) addedCallable = CommonEventNameMap.count("added") == 1;
    };
    EXPECT_EQ(RunGame(""), 0) << Errors();
    EXPECT_FALSE(addedCallable);
}

// The F2 copy reads the last choice or the string pictures; the clipboard is the headless one.
class ClipboardCopyTest : public ShellTestSupport::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        savedIni_ = IniSettings;
        savedClipboard_ = MessageClipboardSettings;
        IniSettings.selectedTextToClipBoardF2 = 1;
        MessageClipboardSettings.clipBoardUse = 1;
        ASSERT_TRUE(Platform::Clipboard().SetText(u"before"));
    }
    void TearDown() override {
        IniSettings = savedIni_;
        MessageClipboardSettings = savedClipboard_;
        PictureTable.pictures.clear();
        ShellTest::TearDown();
    }
    static std::u16string Clipboard() {
        std::u16string text;
        Platform::Clipboard().GetText(text);
        return text;
    }
    Game_IniSettings savedIni_;
    Game_MessageClipboardSettings savedClipboard_;
};

TEST_F(ClipboardCopyTest, CopiesTheLastChoiceMadePlainOrNothing) {
    struct Case {
        int32_t f2Setting, clipboardUse, chosen;
        std::u16string expected;
    } cases[] = {
        {1, 1, 1, u"Second C:\\"},  // the backslash span made plain
        {1, 1, 9, u"tenth"},       {0, 1, 1, u"before"},
        {1, 0, 1, u"before"},      {1, 1, -1, u"before"},  // no choice made and no string picture
        {1, 1, 10, u"before"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Platform::Clipboard().SetText(u"before"));
        IniSettings.selectedTextToClipBoardF2 = c.f2Setting;
        MessageClipboardSettings.clipBoardUse = c.clipboardUse;
        Runtime.chosenIndex = c.chosen;
        Runtime.texts[1] = "Second C:\x01\x02\x01";
        Runtime.texts[9] = "tenth";
        CopyMessageTextToClipboard();
        EXPECT_EQ(Clipboard(), c.expected) << c.chosen;
    }
}

// A text the memory cannot copy plain copies nothing: the clipboard stays as it was.
TEST_F(ClipboardCopyTest, ATextWithoutMemoryCopiesNothing) {
    // A span whose bracketed part is dropped: a long text made short.
    Runtime.chosenIndex = 1;
    Runtime.texts[1] = "ok\x01\x02\x17" + std::string(6000, 'z') + "]";
    const struct {
        size_t limit;
        std::u16string expected;
    } rows[] = {{5000, u"before"}, {8000, u"ok"}};
    for (const auto& row : rows) {
        ASSERT_TRUE(Platform::Clipboard().SetText(u"before"));
        TestSupport::ContainerGrowthLimited limited(row.limit);
        CopyMessageTextToClipboard();
        EXPECT_EQ(Clipboard(), row.expected) << row.limit;
    }
}

}  // namespace
