#include "support/tiny_game.h"

#include "support/common_event_writer.h"
#include "support/database_writer.h"
#include "support/game_dat_writer.h"
#include "support/map_writer.h"
#include "support/tile_set_writer.h"

namespace TestSupport {

bool WriteTinyGame(const TinyGamePut& put, bool withCommonEvents) {
    GameDatRecipe game;
    game.bytes = std::vector<uint8_t>(35, 0);
    game.bytes[0] = 32;  // tile size
    game.bytes[4] = 60;  // frames per second
    game.bytes[21] = 2;  // the screen size from the words below
    game.bytes[32] = 1;  // screen scale
    game.strings = {"Tiny"};
    game.words = std::vector<int16_t>(22, 0);
    game.words[15] = 300;  // data version
    game.words[16] = 320;
    game.words[17] = 240;
    if (!put("BasicData/Game.dat", BuildGameDat(game))) return false;
    if (withCommonEvents) {
        CommonEventRecipe common;
        common.name = "boot";
        if (!put("BasicData/CommonEvent.dat", BuildCommonEventFile({common}))) return false;
    }
    TileSetRecipe tiles;
    tiles.name = "grass";
    if (!put("BasicData/TileSetData.dat", BuildTileSetFile({tiles}, 4))) return false;

    auto putDatabase = [&](const std::string& name, const DatabaseRecipe& recipe) {
        const DatabaseFiles files = BuildDatabase(recipe);
        return put(name + ".dat", files.dat) && put(name + ".project", files.project);
    };
    DatabaseRecipe db;
    db.types = {DbTypeOfKinds({1})};
    db.types[0].data = {{{0}, {}}, {{0}, {}}, {{0}, {}}, {{0}, {}}};
    DbTypeInfoRecipe info;
    info.name = "t";
    info.fieldNames = {"f"};
    info.dataNames = {"a", "b", "c", "d"};
    db.types.resize(8, db.types[0]);
    db.infos.assign(8, info);
    for (const char* name : {"DataBase", "CDataBase"})
        if (!putDatabase(std::string("BasicData/") + name, db)) return false;
    // The system database names the maps (type 0) and the start position (type 7).
    DatabaseRecipe sys = db;
    sys.types[0] = DbTypeOfKinds(std::vector<int>(8, 2));
    sys.types[0].data = {{{}, {"MapData/field.mps", "", "", "", "", "", "", ""}}};
    sys.types[7] = DbTypeOfKinds({1, 1, 1});
    sys.types[7].data = {{{0, 1, 1}, {}}};
    if (!putDatabase("BasicData/SysDataBase", sys)) return false;
    MapRecipe map;
    map.name = "field";
    return put("MapData/field.mps", BuildMap(map));
}

}  // namespace TestSupport
