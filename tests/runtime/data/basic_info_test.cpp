#include <gtest/gtest.h>

#include "runtime/data/basic_info.h"
#include "runtime/data/data_test_folder.h"
#include "support/game_dat_writer.h"

namespace {

using TestSupport::DataForm;
using TestSupport::GameDatRecipe;

class GameDatTest : public DataTestSupport::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        BasicInfo = Game_BasicInfo();
        RuntimeVersion = 325;
    }
    static GameDatRecipe Typical() {
        GameDatRecipe r;
        r.bytes = std::vector<uint8_t>(35, 0);
        r.bytes[0] = 32;
        r.bytes[4] = 30;
        r.bytes[17] = 1;
        r.strings = {"My Game", "", "", "Font A"};
        r.words = std::vector<int16_t>(22, 0);
        r.words[15] = 12000;
        r.words[16] = 800;
        return r;
    }
    int Load(const GameDatRecipe& recipe, TestSupport::DataWrap wrap = {}, bool warn = true) {
        Put("Data/BasicData/Game.dat", TestSupport::BuildGameDat(recipe, wrap));
        return LoadGameDat("Data/BasicData/Game.dat", warn, nullptr);
    }
};

TEST_F(GameDatTest, ReadsEveryFormAlike) {
    for (DataForm form : {DataForm::Plain, DataForm::Protected, DataForm::Scrambled}) {
        BasicInfo = Game_BasicInfo();
        TestSupport::DataWrap wrap;
        wrap.form = form;
        wrap.seeds = {11, 22, 33};
        wrap.keyBlock = {1, 2, 3, 4};
        ASSERT_EQ(Load(Typical(), wrap), 1) << int(form);
        EXPECT_EQ(BasicInfo.stringSettings[0], "My Game");
        EXPECT_EQ(BasicInfo.stringSettings[3], "Font A");
        EXPECT_EQ(BasicInfo.byteSettings[4], 30);
        EXPECT_EQ(BasicInfo.IsUtf8(), 1);
        EXPECT_EQ(BasicInfo.wordSettings[15], 12000);
        // Speeds raised to 1; byte 21 = 0: the screen follows the 32-pixel tile.
        EXPECT_EQ(BasicInfo.wordSettings[1], 1);
        EXPECT_EQ(BasicInfo.wordSettings[16], 640);
        EXPECT_EQ(BasicInfo.wordSettings[17], 480);
    }
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(GameDatTest, LanguagesClampsAndShortLists) {
    struct Case {
        uint8_t byte17, byte20, byte21, tile;
        int16_t width;
        bool utf8;
        int slot, message, screenWidth, word15;
    };
    const Case cases[] = {
        {0, 0, 0, 32, 800, true, 1, 0, 640, 12000},
        {3, 0, 0, 16, 800, true, 3, 1, 320, 12000},
        {1, 1, 1, 32, 2000, true, 1, 1, 1920, 12000},
        {1, 0, 1, 32, 50, false, 1, 0, 100, 229},
        // A value that names no slot is slot 1; the messages follow the byte itself.
        {12, 0, 0, 32, 800, true, 1, 1, 640, 12000},
        {200, 0, 0, 32, 800, true, 1, 0, 640, 12000},
    };
    for (const Case& c : cases) {
        BasicInfo = Game_BasicInfo();
        GameDatRecipe r = Typical();
        r.bytes[17] = c.byte17, r.bytes[20] = c.byte20, r.bytes[21] = c.byte21, r.bytes[0] = c.tile;
        r.words[16] = c.width;
        TestSupport::DataWrap wrap;
        wrap.utf8 = c.utf8;
        ASSERT_EQ(Load(r, wrap), 1);
        EXPECT_EQ(DataLanguageSlot, c.slot);
        EXPECT_EQ(MessageLanguageIndex, c.message);
        EXPECT_EQ(BasicInfo.wordSettings[16], c.screenWidth);
        EXPECT_EQ(BasicInfo.wordSettings[15], c.word15);
    }
    // A file with fewer settings keeps the rest; one with more grows the lists.
    BasicInfo = Game_BasicInfo();
    GameDatRecipe shortOne;
    shortOne.bytes = {16, 9};
    shortOne.strings = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N"};
    shortOne.words = {0, 5};
    ASSERT_EQ(Load(shortOne), 1);
    EXPECT_EQ(BasicInfo.byteSettings[4], 60);
    EXPECT_EQ(BasicInfo.byteSettings[1], 9);
    EXPECT_EQ(BasicInfo.stringSettings.size(), 14u);
    EXPECT_EQ(BasicInfo.wordSettings[2], 1);
    EXPECT_EQ(BasicInfo.wordSettings[1], 5);
}

TEST_F(GameDatTest, DamageAndWarnings) {
    // A trailer of 0xC1 is refused with the error box.
    GameDatRecipe bad = Typical();
    bad.trailer = 0xC1;
    EXPECT_EQ(Load(bad), 0);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません");
    EXPECT_EQ(Boxes()[0].title, "エラー") << "no title of its own: the box's standard caption";
    // Logged with an empty title and an empty place around the message.
    EXPECT_NE(Get("Game_ErrorLog.txt")
                  .find("\r\n基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません\r\n\r\n"),
              std::string::npos)
        << Get("Game_ErrorLog.txt");

    // Counts and offsets outside the file: the same report, nothing read outside.
    GameDatRecipe offset = Typical();
    offset.trailerOffsetDelta = 1000;
    EXPECT_EQ(Load(offset), 0);
    TestSupport::DataWriter negative;
    negative.I32(-5);
    Put("Data/BasicData/Game.dat", TestSupport::WrapDataFile(TestSupport::kGameDatLayout, {}, negative.Bytes()));
    EXPECT_EQ(LoadGameDat("Data/BasicData/Game.dat", true, nullptr), 0);
    EXPECT_EQ(Boxes().size(), 3u);

    // Missing: a box only with warn.
    EXPECT_EQ(LoadGameDat("Data/BasicData/None.dat", false, nullptr), 0);
    EXPECT_EQ(Boxes().size(), 3u);
    EXPECT_EQ(LoadGameDat("Data/BasicData/None.dat", true, nullptr), 0);
    ASSERT_EQ(Boxes().size(), 4u);
    EXPECT_EQ(Boxes()[3].title, "読み込みエラー");
    EXPECT_EQ(Boxes()[3].kind, Platform::MessageBoxKind::PlainOkCancel) << "no icon, OK and Cancel";
    EXPECT_EQ(Boxes()[3].text.rfind("基本情報データ Data/BasicData/None.dat が見つかりません。", 0), 0u);

    // A newer editor version warns and loads.
    GameDatRecipe newer = Typical();
    newer.words[18] = 326;
    EXPECT_EQ(Load(newer), 1);
    ASSERT_EQ(Boxes().size(), 5u);
    EXPECT_NE(Boxes()[4].text.find("ゲームデータのバージョン:3.26\r\nGame.exeのバージョン:3.25"), std::string::npos);
    EXPECT_EQ(Boxes()[4].kind, Platform::MessageBoxKind::Plain) << "no icon, OK alone";
    // A notice after which the start goes on: the error log does not keep it.
    EXPECT_EQ(Get("Game_ErrorLog.txt").find("ゲームデータのバージョン:3.26"), std::string::npos)
        << Get("Game_ErrorLog.txt");
    EXPECT_EQ(Load(newer, {}, false), 1);
    EXPECT_EQ(Boxes().size(), 5u);
    // Damaged from byte setting 20 on: the language is read from the damage itself, yet the
    // box tells the damage in a language the catalogue has.
    for (uint8_t damage : {uint8_t(0xFF), uint8_t(0x02), uint8_t(0x7F), uint8_t(0x80)}) {
        SCOPED_TRACE(int(damage));
        TestSupport::DataBytes file = TestSupport::BuildGameDat(Typical());
        // The plain form: a 10-byte header, the byte count, then the byte settings.
        ASSERT_EQ(file[10], 35);
        std::fill(file.begin() + 10 + 4 + 20, file.end(), damage);
        Put("Data/BasicData/Game.dat", file);
        const size_t before = Boxes().size();
        EXPECT_EQ(LoadGameDat("Data/BasicData/Game.dat", true, nullptr), 0);
        ASSERT_EQ(Boxes().size(), before + 1);
        EXPECT_EQ(Boxes().back().title, "読み込みエラー");
        EXPECT_EQ(Boxes().back().text,
                  "基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません");
        EXPECT_EQ(MessageLanguageIndex, 0);
    }
}

}  // namespace
