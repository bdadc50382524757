/*
 * Builds the smallest complete game recipe and writes it through WriteGameFiles. The recipe holds
 * one common event, one tile set, one map and three databases grown from one shared template.
 */
#include "support/tiny_game.h"

namespace TestSupport {

GameRecipe TinyGameRecipe(bool withCommonEvents) {
    GameRecipe game;
    game.game = BasicGameDat("Tiny", 320, 240);
    game.withCommonEvents = withCommonEvents;
    CommonEventRecipe common;
    common.name = "boot";
    game.commonEvents = {common};
    TileSetRecipe tiles;
    tiles.name = "grass";
    game.tileSets = {tiles};

    DatabaseRecipe db;
    db.types = {DbTypeOfKinds({1})};
    db.types[0].data = {{{0}, {}}, {{0}, {}}, {{0}, {}}, {{0}, {}}};
    DbTypeInfoRecipe info;
    info.name = "t";
    info.fieldNames = {"f"};
    info.dataNames = {"a", "b", "c", "d"};
    // resize copies type 0 into types 1 to 7, so all eight types carry the same four entries; the
    // infos get eight matching names.
    db.types.resize(8, db.types[0]);
    db.infos.assign(8, info);
    game.userDatabase = game.variableDatabase = db;
    // The system database names the maps (type 0) and the start position (type 7).
    DatabaseRecipe sys = db;
    sys.types[0] = DbTypeOfKinds(std::vector<int>(8, 2));
    // This path must equal the key of the one map in game.maps below.
    sys.types[0].data = {{{}, {"MapData/field.mps", "", "", "", "", "", "", ""}}};
    sys.types[7] = DbTypeOfKinds({1, 1, 1});
    sys.types[7].data = {{{0, 1, 1}, {}}};
    // The window images (type 10): the key-wait cursor, the choice frame and its cursor, unset.
    sys.types.resize(11, db.types[0]);
    sys.infos.resize(11, info);
    // Types 1 to 10 are copies of the user template; only types 0, 7 and 10 are replaced, type 10
    // with three entries whose file field is empty.
    sys.types[10] = DbTypeOfKinds({2, 1});
    sys.types[10].data.assign(3, {{1}, {""}});
    sys.infos[10].fieldNames = {"file", "frames"};
    sys.infos[10].dataNames = {"cursor", "frame", "choice cursor"};
    game.systemDatabase = sys;
    MapRecipe map;
    map.name = "field";
    game.maps = {{"MapData/field.mps", map}};
    return game;
}

bool WriteTinyGame(const TinyGamePut& put, bool withCommonEvents) {
    return WriteGameFiles(put, TinyGameRecipe(withCommonEvents));
}

}  // namespace TestSupport
