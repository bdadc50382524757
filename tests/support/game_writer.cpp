/*
 * Assembles a whole game's fixture files from recipes and hands each one to a caller-supplied put
 * function under its path. Game.dat, the tile sets and the three databases are always written,
 * common events only when the recipe asks, then each map and raw file in recipe order. Writing
 * stops at the first put that fails, and files already put stay where they are.
 */
#include "support/game_writer.h"

namespace TestSupport {

GameDatRecipe BasicGameDat(const std::string& title, int width, int height) {
    GameDatRecipe game;
    // The buffers start zeroed, so every setting not set below reads as 0.
    game.bytes = std::vector<uint8_t>(35, 0);
    game.bytes[0] = 32;  // tile size
    game.bytes[4] = 60;  // frames per second
    game.bytes[21] = 2;  // the screen size from the words below
    game.bytes[32] = 1;  // screen scale
    game.strings = {title};
    game.words = std::vector<int16_t>(22, 0);
    game.words[15] = 300;  // data version
    game.words[16] = int16_t(width);
    game.words[17] = int16_t(height);
    return game;
}

// Every type gets the same fields and count entries: integer fields hold 0, other kinds empty
// strings, and field names f0, f1 and data names d0, d1 follow their index.
DatabaseRecipe UniformDatabase(size_t types, const std::vector<int>& kinds, size_t count) {
    DatabaseRecipe db;
    DbTypeRecipe type = DbTypeOfKinds(kinds);
    DbEntryRecipe entry;
    DbTypeInfoRecipe info;
    info.name = "t";
    for (size_t i = 0; i < kinds.size(); ++i) {
        if (kinds[i] == 1) entry.ints.push_back(0);
        else entry.strings.push_back("");
        info.fieldNames.push_back("f" + std::to_string(i));
    }
    type.data.assign(count, entry);
    for (size_t i = 0; i < count; ++i) info.dataNames.push_back("d" + std::to_string(i));
    db.types.assign(types, type);
    db.infos.assign(types, info);
    return db;
}

bool WriteGameFiles(const GameFilePut& put, const GameRecipe& recipe) {
    if (!put("BasicData/Game.dat", BuildGameDat(recipe.game))) return false;
    if (recipe.withCommonEvents && !put("BasicData/CommonEvent.dat", BuildCommonEventFile(recipe.commonEvents)))
        return false;
    if (!put("BasicData/TileSetData.dat", BuildTileSetFile(recipe.tileSets, recipe.tileSetLevel))) return false;
    const std::pair<const char*, const DatabaseRecipe*> databases[] = {
        {"BasicData/DataBase", &recipe.userDatabase},
        {"BasicData/CDataBase", &recipe.variableDatabase},
        {"BasicData/SysDataBase", &recipe.systemDatabase}};
    for (const auto& [name, db] : databases) {
        // Each database uses the default wrap, the plain form, so its project file is left
        // unscrambled.
        const DatabaseFiles files = BuildDatabase(*db);
        if (!put(std::string(name) + ".dat", files.dat) || !put(std::string(name) + ".project", files.project))
            return false;
    }
    // Maps and extra files go to the paths the recipe gives; a path given twice is put twice, the
    // later one last.
    for (const auto& [path, map] : recipe.maps)
        if (!put(path, BuildMap(map))) return false;
    for (const auto& [path, bytes] : recipe.files)
        if (!put(path, bytes)) return false;
    return true;
}

}  // namespace TestSupport
