#pragma once
// The databases: types of records whose fields are integers or strings, their type
// definitions, the ".dat"/".project" reader, the accessors with their error reports, the
// data-naming rule, size changes and CSV import and export.
#include <cstdint>
#include <string>
#include <vector>

// alloc-ok-file: the records' defaults: lists of one to a hundred entries

struct Game_DataReader;
struct Game_SaveRecordReader;

struct Game_DbData {
    std::vector<int32_t> ints;
    std::vector<std::string> strings{std::string()};
};

struct Game_DbType {
    std::vector<int32_t> fieldCodes{2000};  // 1000 + k: k-th integer; 2000 + k: k-th string
    std::vector<Game_DbData> data{Game_DbData()};
    int32_t marker = -2;
    int32_t namingMode = 0;

    int32_t IntCount() const;
    int32_t StringCount() const;
};

struct Game_DbTypeInfo {
    std::string name;
    std::string memo;
    std::vector<std::string> dataNames{std::string()};
    std::vector<std::string> fieldNames{std::string()};
    std::vector<uint8_t> settingBytes = std::vector<uint8_t>(100);
    std::vector<std::string> settingStrings{std::string()};
    std::vector<std::vector<std::string>> optionTexts{{}};
    std::vector<std::vector<int32_t>> optionValues{{}};
    std::vector<int32_t> defaults{0};

    int32_t DefaultOf(int32_t field) const {
        return field >= 0 && size_t(field) < defaults.size() ? defaults[size_t(field)] : 0;
    }
};

// 0xC1 once a database exists; the version byte of the last ".dat" read.
extern int32_t DatabaseFileVersion;
// The version byte of the game's variable database file, as its last load left it.
extern int32_t VariableDatabaseFileVersion;
// 1 when the texts of the game's variable database files are UTF-8, by the marker of its ".dat"
// as its last load read it; its ".project" is read again with it when a save is loaded.
extern int32_t VariableDatabaseTextUtf8;
// Set when an accessor reports an error; the interpreter reports and clears it.
extern int32_t DatabaseErrorFlag;

// A decimal integer as the CSV import reads a cell: leading blanks, a sign, digits, wrapped
// modulo 2^32; what follows the digits is ignored.
int32_t CsvCellInteger(const std::string& cell);

class Game_Database {
public:
    static constexpr int32_t kMaxFields = 100;

    int32_t kind = 1;  // 0 user, 1 variable, 2 system
    Game_Database* systemLink = nullptr;
    Game_Database* userLink = nullptr;
    Game_Database* variableLink = nullptr;
    std::vector<Game_DbType> types;
    std::vector<Game_DbTypeInfo> typeInfos;
    int8_t keyByte = 0;

    Game_Database();

    int32_t TypeCount() const { return int32_t(types.size()); }
    int32_t DataCount(int32_t type) const;
    int32_t FieldCount(int32_t type) const;
    int32_t FieldKind(int32_t type, int32_t field) const;
    int32_t* IntFieldRef(int32_t type, int32_t data, int32_t field);
    // The text of a string field, read in place without a copy; null where GetString would
    // report an error or give its stand-in text.
    const std::string* StringFieldRef(int32_t type, int32_t data, int32_t field);

    int32_t GetInt(int32_t type, int32_t data, int32_t field);
    std::string GetString(int32_t type, int32_t data, int32_t field, std::string* out = nullptr);
    bool SetInt(int32_t type, int32_t data, int32_t field, int32_t value);
    bool SetString(int32_t type, int32_t data, int32_t field, const std::string& text);
    // The same, taking the text's memory.
    bool SetString(int32_t type, int32_t data, int32_t field, std::string&& text);

    std::string TypeName(int32_t type) const;
    std::string FieldName(int32_t type, int32_t field) const;
    std::string DataName(int32_t type, int32_t data, int32_t depth) const;

    void SetDataCount(int32_t type, int32_t count);
    // The same for a count from outside (a file's lines): false, the type as it was, when the
    // memory for the new entries cannot be had.
    bool TrySetDataCount(int32_t type, int32_t count);
    // Whether a type can be grown so that a data number from a game exists: its count, one
    // past it, must be a count. Whether the memory for the rows can be had is for
    // TrySetDataCount to find.
    static bool MayGrowToHold(int32_t data) { return data >= 0 && data < INT32_MAX; }
    void SetTypeCount(int32_t count);
    void ExtendTypeFields(int32_t type, const uint8_t* kinds, int32_t count, const std::vector<int32_t>& defaults);

    // The save section (database_save.cpp). Load reads into a freshly built database and
    // fits it to the game's current variable database; false when the section cannot be
    // read (the save stream's overrun flag set) or the game's ".project" cannot (its
    // `refused` flag set).
    bool Save() const;
    bool Load();

    bool ExportCsv(const std::string& path, int32_t type, int32_t first, int32_t count);
    std::string BuildCsvText(int32_t type, int32_t first, int32_t count);
    // 0 with the missing-file box when the file cannot be had; `noMemory` (when given) is set
    // when that is for the memory its text or its storing needs, and then nothing is stored.
    int32_t ImportCsv(const std::string& path, int32_t type, int32_t first, int32_t count, bool store,
                      bool* noMemory = nullptr);
    // Storing throws std::bad_alloc, having stored nothing, when the memory for the texts
    // cannot be had.
    int32_t ParseCsvText(const char* text, int32_t type, int32_t first, int32_t count, bool store);

private:
    const char* KindName() const;
    bool ReportMissingVariableDatabase();
    Game_DbData* Entry(int32_t type, int32_t data);
    // The string field a set writes; none when there is none, `reported` when that is because
    // the variable database is missing (reported).
    std::string* StringFieldRef(int32_t type, int32_t data, int32_t field, bool& reported);
};

// The CSV import's failure: the missing-file box for `path`; 0.
int32_t CsvUnreadable(const std::string& path);

// The type record of the ".dat" file (and of the save section).
bool ReadDbTypeRecord(Game_DataReader& reader, Game_DbType& type);
bool ReadDbTypeRecord(Game_SaveRecordReader& reader, Game_DbType& type);
// One definition record of a ".project" file, read as `version` says.
bool ReadDbTypeInfo(Game_DataReader& reader, Game_DbTypeInfo& info, int32_t version);
// XORs a ".project" file with the generator seeded by the key byte.
void DescrambleProjectFile(std::vector<uint8_t>& bytes, int8_t keyByte);

// Reads name + ".dat" and name + ".project" from the data folder.
bool LoadDatabase(Game_Database& database, const std::string& name);
