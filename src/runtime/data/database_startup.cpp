/*
 * Holds the three global databases, the user database's key byte, the name-to-number maps and the
 * shipped layout of the variable database. LoadDatabases resets and loads the system and user
 * databases, then, unless told to skip it, reloads the variable database and records each of its
 * types' data count, field kinds and field defaults. BuildDatabaseNameMaps reads the loaded counts
 * and names, so it is meant to follow loading. ShiftDatabaseNameIndices then keeps a type's
 * data-name map in step when its rows are inserted or removed.
 */
#include "runtime/data/database_startup.h"

#include <cstdlib>

// alloc-ok-file: one entry per type and per field of the variable database just loaded

Game_Database UserDatabase;
Game_Database VariableDatabase;
Game_Database SystemDatabase;
int8_t DatabaseKeyByte = 0;

DatabaseNameMap DatabaseTypeNameMap[3];
std::vector<DatabaseNameMap> DatabaseDataNameMaps[3];
std::vector<DatabaseNameMap> DatabaseFieldNameMaps[3];

std::vector<std::vector<uint8_t>> VariableDbFieldKinds;
std::vector<std::vector<int32_t>> VariableDbFieldDefaults;
std::vector<int32_t> VariableDbOriginalCounts;

Game_Database* DatabaseBySelector(int32_t selector) {
    switch (selector) {
        case 0: return &VariableDatabase;
        case 1: return &SystemDatabase;
        case 2: return &UserDatabase;
        default: return nullptr;
    }
}

void LoadDatabases(bool skipVariable) {
    SystemDatabase = Game_Database();
    UserDatabase = Game_Database();
    UserDatabase.kind = 0;
    SystemDatabase.kind = 2;
    LoadDatabase(SystemDatabase, "BasicData/SysDataBase");
    LoadDatabase(UserDatabase, "BasicData/DataBase");
    // The user database's key byte is kept here because the save loader uses it to descramble the
    // variable database's project file.
    DatabaseKeyByte = UserDatabase.keyByte;
    // Types 1 to 3 of the system database each gain ten entries past what the file held, so a type
    // of 5 entries ends with 15.
    for (int32_t type = 1; type <= 3; ++type) SystemDatabase.SetDataCount(type, SystemDatabase.DataCount(type) + 10);
    if (skipVariable) return;
    VariableDatabase = Game_Database();
    VariableDatabase.kind = 1;
    LoadDatabase(VariableDatabase, "BasicData/CDataBase");
    VariableDbOriginalCounts.clear();
    VariableDbFieldKinds.assign(size_t(VariableDatabase.TypeCount()), {});
    VariableDbFieldDefaults.assign(size_t(VariableDatabase.TypeCount()), {});
    for (int32_t t = 0; t < VariableDatabase.TypeCount(); ++t) {
        // One original count per type, pushed in type order, so the index matches the type number.
        VariableDbOriginalCounts.push_back(VariableDatabase.DataCount(t));
        const Game_DbType& type = VariableDatabase.types[size_t(t)];
        const Game_DbTypeInfo* info =
            size_t(t) < VariableDatabase.typeInfos.size() ? &VariableDatabase.typeInfos[size_t(t)] : nullptr;
        for (size_t j = 0; j < type.fieldCodes.size(); ++j) {
            // The kind is the thousands digit of the field code: a code in 1000 to 1999 gives 1,
            // the integer kind, and a code of 2000 upward gives 2.
            VariableDbFieldKinds[size_t(t)].push_back(uint8_t(type.fieldCodes[j] / 1000));
            VariableDbFieldDefaults[size_t(t)].push_back(info ? info->DefaultOf(int32_t(j)) : 0);
        }
    }
}

void BuildDatabaseNameMaps() {
    for (Game_Database* db : {&SystemDatabase, &UserDatabase, &VariableDatabase}) {
        // Every database gets links to all three, including itself, before any map is built.
        db->systemLink = &SystemDatabase;
        db->userLink = &UserDatabase;
        db->variableLink = &VariableDatabase;
    }
    for (int32_t s = 0; s < 3; ++s) {
        const Game_Database& db = *DatabaseBySelector(s);
        DatabaseTypeNameMap[s].clear();
        DatabaseDataNameMaps[s].assign(size_t(db.TypeCount()), {});
        DatabaseFieldNameMaps[s].assign(size_t(db.TypeCount()), {});
        // From the highest number down, so a repeated name keeps its lowest number.
        for (int32_t t = db.TypeCount() - 1; t >= 0; --t) {
            DatabaseTypeNameMap[s][db.TypeName(t)] = t;
            for (int32_t d = db.DataCount(t) - 1; d >= 0; --d)
                DatabaseDataNameMaps[s][size_t(t)][db.DataName(t, d, 0)] = d;
            for (int32_t f = db.FieldCount(t) - 1; f >= 0; --f)
                DatabaseFieldNameMaps[s][size_t(t)][db.FieldName(t, f)] = f;
        }
    }
}

void ShiftDatabaseNameIndices(int32_t selector, int32_t type, int32_t at, int32_t delta) {
    // A zero delta, an unknown selector or a type with no map leaves every number unchanged.
    if (selector < 0 || selector > 2 || type < 0 || size_t(type) >= DatabaseDataNameMaps[selector].size() || delta == 0)
        return;
    // The removed span runs from at up to at plus the size of delta: for at 10 and delta -3 it
    // ends before 13, so numbers 10 to 12 become -1 and 13 becomes 10; for delta 2, 10 becomes 12,
    // and numbers below at never move.
    const int64_t removedEnd = int64_t(at) + std::llabs(int64_t(delta));
    for (auto& [name, v] : DatabaseDataNameMaps[selector][size_t(type)]) {
        if (v < at) continue;
        if (delta > 0)
            v = int32_t(int64_t(v) + delta);
        else
            v = v < removedEnd ? -1 : int32_t(v + delta);
    }
}
