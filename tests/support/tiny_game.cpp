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
    db.types.resize(8, db.types[0]);
    db.infos.assign(8, info);
    game.userDatabase = game.variableDatabase = db;
    // The system database names the maps (type 0) and the start position (type 7).
    DatabaseRecipe sys = db;
    sys.types[0] = DbTypeOfKinds(std::vector<int>(8, 2));
    sys.types[0].data = {{{}, {"MapData/field.mps", "", "", "", "", "", "", ""}}};
    sys.types[7] = DbTypeOfKinds({1, 1, 1});
    sys.types[7].data = {{{0, 1, 1}, {}}};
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
