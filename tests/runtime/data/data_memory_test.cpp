// Data files whose lists, layers or texts need more memory than can be had: each is refused as
// its loader refuses a damaged file, and nothing ends the program.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "runtime/data/data_test_folder.h"
#include "runtime/data/database.h"
#include "runtime/data/map_file.h"
#include "support/common_event_writer.h"
#include "support/container_growth_limited.h"
#include "support/game_dat_writer.h"
#include "support/map_writer.h"
#include "support/tile_set_writer.h"

namespace {

using TestSupport::DataBytes;

class DataMemoryTest : public DataTestSupport::DataFolderTest {
protected:
    struct Case {
        const char* what;
        std::function<void()> put;  // writes a good file
        std::function<bool()> load;
        std::string box;  // the damaged file's report
        size_t limit;     // room for the file's bytes, not for what it makes
    };
    // Each case loads without a limit, then is refused with one, as a damaged file is.
    void Check(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            c.put();
            EXPECT_TRUE(c.load()) << "the file itself is whole";
            const size_t before = Boxes().size();
            ResetDataGlobals();  // lists already long enough would not grow
            {
                TestSupport::ContainerGrowthLimited limited(c.limit);
                EXPECT_FALSE(c.load());
            }
            EXPECT_EQ(Boxes().size(), before + 1);
            if (Boxes().size() > before) {
                EXPECT_EQ(Boxes().back().text, c.box);
            }
        }
        EXPECT_TRUE(DataTestSupport::FatalExits().empty());
    }
    static TestSupport::CommonEventRecipe ShortEvent() {
        TestSupport::CommonEventRecipe e;
        e.sections = 0;
        return e;
    }
    static TestSupport::DatabaseRecipe EmptyTypes(size_t n) {
        TestSupport::DatabaseRecipe recipe;
        recipe.types.assign(n, TestSupport::DbTypeOfKinds({}));
        recipe.infos.assign(n, TestSupport::DbTypeInfoRecipe{});
        return recipe;
    }
    void PutDatabase(const TestSupport::DatabaseFiles& files) {
        Put("Data/BasicData/DataBase.dat", files.dat);
        Put("Data/BasicData/DataBase.project", files.project);
    }
    static bool LoadGameDatabase() {
        Game_Database db;
        return LoadDatabase(db, "BasicData/DataBase");
    }
    static TestSupport::MapRecipe BlankMap(int32_t side) {
        TestSupport::MapRecipe m;
        m.noTiles = true;
        m.width = m.height = side;
        return m;
    }
    static bool LoadTheMap() {
        Game_MapData map;
        return LoadMapFile(map, "MapData/m.mps", 0);
    }
    const std::string databaseDamaged =
        "データベースファイル\nBasicData/DataBaseが\n破損しているか、バージョンが古い可能性があります。";
    const std::string mapDamaged =
        "エラー：マップデータ MapData/m.mps が破損しているか、\r\nマップファイル形式ではありません。";
};

TEST_F(DataMemoryTest, ListsTheMemoryCannotHoldRefuseTheFileAsDamaged) {
    Platform::Files().CreateDirectory("Data/MapData");
    const DataBytes events = TestSupport::BuildCommonEventFile(std::vector(20, ShortEvent()));
    const TestSupport::DatabaseFiles types = TestSupport::BuildDatabase(EmptyTypes(30));
    TestSupport::TileSetRecipe set;
    set.images.assign(8, "");
    const DataBytes sets = TestSupport::BuildTileSetFile(std::vector(20, set), 1);
    TestSupport::GameDatRecipe settings;
    settings.bytes.assign(35, 0);
    settings.bytes[0] = 32;
    settings.strings.assign(100, "");
    settings.words.assign(22, 0);
    const DataBytes gameDat = TestSupport::BuildGameDat(settings);
    const DataBytes map = TestSupport::BuildMap(BlankMap(100));
    const DataBytes inserted = TestSupport::BuildCommonInsertFile(std::vector(20, ShortEvent()));
    // Each event and page is made with its default lists, more than its bytes in the file. The
    // names stay short: a 32-bit build's lists are half the size, and a long name alone would
    // outweigh them.
    TestSupport::MapRecipe manyEvents = BlankMap(2);
    TestSupport::EventRecipe named;
    named.name.assign(8, 'e');
    manyEvents.events.assign(300, named);
    const DataBytes eventsMap = TestSupport::BuildMap(manyEvents);
    TestSupport::MapRecipe manyPages = BlankMap(2);
    manyPages.events.resize(1);
    manyPages.events[0].pages.resize(100);
    const DataBytes pagesMap = TestSupport::BuildMap(manyPages);
    // An older level's flags, one byte each in the file, grow by the chips it lacks.
    TestSupport::TileSetRecipe byteFlags = set;
    byteFlags.flags.assign(2000, 1);
    const DataBytes olderSets = TestSupport::BuildTileSetFile({byteFlags}, 1);
    Check({
        {"common events", [&] { Put("Data/BasicData/CommonEvent.dat", events); },
         [] { return LoadCommonEventFile(nullptr, "BasicData/CommonEvent.dat") == 1; },
         "コモンイベントファイル \"Data/BasicData/CommonEvent.dat\"が破損しています。", events.size()},
        {"database types", [&] { PutDatabase(types); }, LoadGameDatabase, databaseDamaged, types.dat.size()},
        {"tile sets", [&] { Put("Data/BasicData/TileSetData.dat", sets); },
         [] { return LoadTileSetFile(LoadedTileSets) == 1; }, "タイルセットデータの読み込みに失敗しました",
         sets.size()},
        {"basic data strings", [&] { Put("Data/BasicData/Game.dat", gameDat); },
         [] { return LoadGameDat("Data/BasicData/Game.dat", false, nullptr) == 1; },
         "基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません", gameDat.size()},
        {"layers of a map without tile data", [&] { Put("Data/MapData/m.mps", map); }, LoadTheMap, mapDamaged,
         map.size()},
        {"common events inserted", [&] { Put("x.common", inserted); },
         [] { return LoadCommonEventInsert("x.common", 0, 0) == 20; },
         "コモンイベントファイル \"x.common\"が破損しています。", inserted.size()},
        {"map events", [&] { Put("Data/MapData/m.mps", eventsMap); }, LoadTheMap, mapDamaged, eventsMap.size()},
        {"pages of a map event", [&] { Put("Data/MapData/m.mps", pagesMap); }, LoadTheMap, mapDamaged, pagesMap.size()},
        {"chip flags of an older level", [&] { Put("Data/BasicData/TileSetData.dat", olderSets); },
         [] { return LoadTileSetFile(LoadedTileSets) == 1; }, "タイルセットデータの読み込みに失敗しました",
         byteFlags.flags.size() * sizeof(int32_t) + 16},
    });

    // A first number the list cannot grow to leaves it as it was, and is no damaged file.
    Put("one.common", TestSupport::BuildCommonInsertFile({ShortEvent()}));
    const int32_t count = LoadedCommonEvents.Count();
    const size_t boxes = Boxes().size();
    {
        TestSupport::ContainerGrowthLimited limited(100 * sizeof(Game_CommonEvent));
        EXPECT_EQ(LoadCommonEventInsert("one.common", 1000, 0), -1);
    }
    EXPECT_EQ(LoadedCommonEvents.Count(), count);
    EXPECT_EQ(Boxes().size(), boxes);
}

TEST_F(DataMemoryTest, FilesTheMemoryCannotHoldWholeAreThereAndDamaged) {
    Platform::Files().CreateDirectory("Data/MapData");
    const DataBytes map = TestSupport::BuildMap(BlankMap(2));
    TestSupport::DatabaseRecipe longMemo = EmptyTypes(1);
    longMemo.infos[0].memo.assign(4000, 'm');
    const TestSupport::DatabaseFiles database = TestSupport::BuildDatabase(longMemo);
    const DataBytes inserted = TestSupport::BuildCommonInsertFile({ShortEvent()});
    TestSupport::GameDatRecipe settings;
    settings.bytes.assign(35, 0);
    settings.bytes[0] = 32;
    settings.bytes[17] = 1;                         // Japanese: code page 932
    settings.strings = {std::string(170, '\xB1')};  // half-width katakana: three UTF-8 bytes each
    settings.words.assign(22, 0);
    TestSupport::DataWrap codePage;
    codePage.utf8 = false;
    const DataBytes gameDat = TestSupport::BuildGameDat(settings, codePage);
    Check({
        {"map", [&] { Put("Data/MapData/m.mps", map); }, LoadTheMap, mapDamaged, 16},
        {"database definitions", [&] { PutDatabase(database); }, LoadGameDatabase, databaseDamaged,
         database.dat.size() + 1000},
        {"common events inserted", [&] { Put("x.common", inserted); },
         [] { return LoadCommonEventInsert("x.common", 0, 0) == 1; },
         "コモンイベントファイル \"x.common\"が破損しています。", 16},
        {"a text converted from the code page", [&] { Put("Data/BasicData/Game.dat", gameDat); },
         [] { return LoadGameDat("Data/BasicData/Game.dat", false, nullptr) == 1; },
         "基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません", gameDat.size() + 100},
    });
}

TEST_F(DataMemoryTest, CsvTextsTheMemoryCannotHoldFailAsTheirSteps) {
    Game_Database db;
    db.kind = 0;
    db.SetTypeCount(1);
    db.types[0].fieldCodes = {1000, 2000};
    db.typeInfos[0].fieldNames = {"num", "text"};
    db.SetDataCount(0, 200);
    ASSERT_TRUE(db.ExportCsv("out.csv", 0, 0, 200));
    const std::string text = Get("out.csv");
    {
        // At least "0,"","" and a line end a row: more than the limit.
        TestSupport::ContainerGrowthLimited limited(1000);
        EXPECT_FALSE(db.ExportCsv("again.csv", 0, 0, 200));
    }
    EXPECT_FALSE(Exists("again.csv"));

    // The whole file with its terminating zero, a cell of up to twice the text, and the texts
    // the cells store: memory that runs out before the last stores nothing.
    for (size_t limit : {text.size(), text.size() + 1, 2 * text.size() + 102}) {
        db.SetInt(0, 5, 0, 9);
        {
            TestSupport::ContainerGrowthLimited limited(limit);
            EXPECT_EQ(db.ImportCsv("out.csv", 0, 0, 200, true), 0) << limit;
        }
        EXPECT_EQ(db.GetInt(0, 5, 0), 9) << "nothing is stored";
        EXPECT_EQ(Boxes().back().text, "データファイル out.csv がありません");
    }
    EXPECT_EQ(db.ImportCsv("out.csv", 0, 0, 200, true), 200);
    EXPECT_EQ(db.GetInt(0, 5, 0), 0);
}

}  // namespace
