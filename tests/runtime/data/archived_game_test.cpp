/*
 * Builds every data file of one game with the test writers, all in the protected form: Game.dat, a
 * map, common events, tile sets and the three databases. It packs them with Lz coding into
 * "Data.tarq" under a key string and deletes the Data folder. It then checks that each loader
 * finds its file in the archive once the runtime holds that key. Each loader is checked by one
 * value it must have read, and at the end no box or fatal exit may be recorded.
 */
#include <gtest/gtest.h>

#include "runtime/data/basic_info.h"
#include "runtime/data/common_event.h"
#include "runtime/data/data_test_folder.h"
#include "runtime/data/database_startup.h"
#include "runtime/data/map_file.h"
#include "runtime/data/tile_set.h"
#include "support/common_event_writer.h"
#include "support/database_writer.h"
#include "support/game_dat_writer.h"
#include "support/map_writer.h"
#include "support/tile_set_writer.h"

namespace {

class ArchivedGameTest : public DataTestSupport::DataFolderTest {};

// A whole game's data packed into "Data.tarq" (keyed, compressed) loads as from a folder.
TEST_F(ArchivedGameTest, EveryFileLoadsFromTheArchive) {
    TestSupport::DataWrap wrap;
    wrap.form = TestSupport::DataForm::Protected;
    wrap.seeds = {5, 6, 7};
    // The single key byte must come back as DatabaseKeyByte once the databases are loaded.
    wrap.keyBlock = {0x42};
    TestSupport::GameDatRecipe game;
    game.bytes = std::vector<uint8_t>(35, 1);
    game.strings = {"Archived"};
    game.words = std::vector<int16_t>(22, 1);
    game.words[18] = 0;  // no newer-editor warning
    TestSupport::MapRecipe map;
    map.name = "field";
    map.events = {TestSupport::EventRecipe{}};
    TestSupport::CommonEventRecipe common;
    common.name = "boot";
    TestSupport::TileSetRecipe tiles;
    tiles.name = "grass";
    TestSupport::DatabaseRecipe db;
    db.types = {TestSupport::DbTypeOfKinds({1})};
    // The four data entries of the first type start with 3, 4, 5 and 6, so
    // VariableDatabase.GetInt(0, 3, 0) reads 6 from the fourth entry.
    db.types[0].data = {{{3}, {}}, {{4}, {}}, {{5}, {}}, {{6}, {}}};
    TestSupport::DbTypeInfoRecipe info;
    info.name = "t";
    info.fieldNames = {"f"};
    info.dataNames = {"a", "b", "c", "d"};
    // Copies that first type until there are four, each paired with the same info below; DataBase,
    // CDataBase and SysDataBase are all packed from these bytes.
    db.types.resize(4, db.types[0]);
    db.infos.assign(4, info);
    const auto files = TestSupport::BuildDatabase(db, wrap);

    TestSupport::ArchiveRecipe archive;
    archive.keyMode = TestSupport::ArchiveKeyMode::KeyString;
    archive.keyString = "gamekey";
    auto add = [&](const std::string& path, const TestSupport::DataBytes& bytes) {
        archive.files.push_back({path, TestSupport::Bytes(bytes.begin(), bytes.end()), TestSupport::ArchiveCoding::Lz});
    };
    add("BasicData/Game.dat", TestSupport::BuildGameDat(game, wrap));
    add("MapData/Field.mps", TestSupport::BuildMap(map, wrap));
    add("BasicData/CommonEvent.dat", TestSupport::BuildCommonEventFile({common}, wrap));
    add("BasicData/TileSetData.dat", TestSupport::BuildTileSetFile({tiles}, 4, wrap));
    for (const char* name : {"DataBase", "CDataBase", "SysDataBase"}) {
        add(std::string("BasicData/") + name + ".dat", files.dat);
        add(std::string("BasicData/") + name + ".project", files.project);
    }
    // Removes the subfolder before its parent, so every later read can only be served by the
    // archive.
    Platform::Files().RemoveDirectory("Data/BasicData");
    Platform::Files().RemoveDirectory("Data");
    const auto image = TestSupport::BuildArchive(archive);
    Put("Data.tarq", TestSupport::DataBytes(image.begin(), image.end()));
    // The runtime key must equal archive.keyString before any load below opens Data.tarq.
    MxLib::ArchiveKeyStringSet("gamekey");

    ASSERT_EQ(LoadGameDat("Data/BasicData/Game.dat", true, nullptr), 1);
    EXPECT_EQ(BasicInfo.stringSettings[0], "Archived");
    Game_MapData loaded;
    // The archive entry is "Field.mps" but the load asks for "field.mps", and the test expects it
    // to succeed; on failure the last box text is printed.
    ASSERT_TRUE(LoadMapFile(loaded, "MapData/field.mps", 0)) << (Boxes().empty() ? "" : Boxes().back().text);
    EXPECT_EQ(loaded.info.name, "field");
    ASSERT_EQ(LoadCommonEventFile(nullptr, "BasicData/CommonEvent.dat"), 1);
    EXPECT_EQ(LoadedCommonEvents.events[0].name, "boot");
    ASSERT_EQ(LoadTileSetFile(LoadedTileSets), 1);
    EXPECT_EQ(LoadedTileSets.sets[0].name, "grass");
    LoadDatabases(false);
    EXPECT_EQ(VariableDatabase.GetInt(0, 3, 0), 6);
    EXPECT_EQ(SystemDatabase.DataCount(2), 14);
    EXPECT_EQ(DatabaseKeyByte, 0x42);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(DataTestSupport::FatalExits().empty());
}

}  // namespace
