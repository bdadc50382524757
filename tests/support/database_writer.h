#pragma once
// Database fixtures: the ".dat" file in every header form and its ".project" file,
// scrambled with the key byte when the ".dat" is protected.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/data_file_writer.h"

namespace TestSupport {

struct DbEntryRecipe {
    std::vector<int32_t> ints;
    std::vector<std::string> strings;
};

struct DbTypeRecipe {
    int32_t head = -2;  // -2: naming mode and field count follow; -1: field count; 0 or more: the count itself
    int32_t namingMode = 0;
    std::vector<int32_t> codes;
    std::vector<DbEntryRecipe> data;
    std::optional<int64_t> storedDataCount;
};

struct DbTypeInfoRecipe {
    std::string name;
    std::vector<std::string> fieldNames;
    std::vector<std::string> dataNames;
    std::string memo;
    std::vector<uint8_t> settingBytes;
    std::vector<std::string> settingStrings;
    std::vector<std::vector<std::string>> optionTexts;
    std::vector<std::vector<int32_t>> optionValues;
    std::vector<int32_t> defaults;
};

struct DatabaseRecipe {
    uint8_t version = 0xC1;
    uint8_t trailer = 0xC1;
    std::vector<DbTypeRecipe> types;
    std::vector<DbTypeInfoRecipe> infos;
};

struct DatabaseFiles {
    DataBytes dat;
    DataBytes project;
};

// The protected form takes its key byte from the first byte of wrap.keyBlock.
DatabaseFiles BuildDatabase(const DatabaseRecipe& recipe, const DataWrap& wrap = {});
// A type whose fields are `kinds` (1 integer, 2 string), codes numbered in order.
DbTypeRecipe DbTypeOfKinds(const std::vector<int>& kinds);

}  // namespace TestSupport
