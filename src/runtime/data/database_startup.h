#pragma once
// The three databases, loading them at start-up, and the name maps that turn type, data
// and field names into numbers (selector 0 variable, 1 system, 2 user).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runtime/data/database.h"

extern Game_Database UserDatabase;
extern Game_Database VariableDatabase;
extern Game_Database SystemDatabase;
extern int8_t DatabaseKeyByte;

using DatabaseNameMap = std::map<std::string, int32_t>;
extern DatabaseNameMap DatabaseTypeNameMap[3];
extern std::vector<DatabaseNameMap> DatabaseDataNameMaps[3];
extern std::vector<DatabaseNameMap> DatabaseFieldNameMaps[3];

// The variable database as shipped: per type its field kinds, defaults and data count.
extern std::vector<std::vector<uint8_t>> VariableDbFieldKinds;
extern std::vector<std::vector<int32_t>> VariableDbFieldDefaults;
extern std::vector<int32_t> VariableDbOriginalCounts;

// The database a selector names; null for any other selector.
Game_Database* DatabaseBySelector(int32_t selector);

void LoadDatabases(bool skipVariable);
void BuildDatabaseNameMaps();
void ShiftDatabaseNameIndices(int32_t selector, int32_t type, int32_t at, int32_t delta);
