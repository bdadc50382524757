/*
 * Loads a database from its ".dat" (type records: field codes and entries) and its ".project"
 * (type descriptions: names, settings, defaults), then serves reads and writes of its int and
 * string fields by type, data and field number. A field code holds its kind in the thousands (1xxx
 * int, 2xxx string) and, in the remainder, its slot in the entry's ints or strings list. Loading
 * runs through the global DataReader: OpenDataFile unscrambles the ".dat", its records are read
 * and its checksum verified, then the ".project" is read, descrambled first when the ".dat" was
 * protected. Most failed reads show an error box and set DatabaseErrorFlag; globals carry the last
 * file version and the variable database's version and text marker.
 */
#include "runtime/data/database.h"

#include <algorithm>
#include <utility>

#include "runtime/data/data_reader.h"
#include "runtime/data/neighbour_services.h"
#include "runtime/data/save_stream.h"

// Each Game_Database constructed sets this to 0xC1; a load sets it to 0xC0 once the ".dat" opens,
// then to its version byte; ReadDbTypeInfo stops after the memo when it is 0xC0.
int32_t DatabaseFileVersion = 0xC1;
int32_t VariableDatabaseFileVersion = 0xC1;
// Passed to LoadDatabaseFiles as the starting text marker, so a variable database whose load stops
// before the marker is known keeps the one it had.
int32_t VariableDatabaseTextUtf8 = 1;
int32_t DatabaseErrorFlag = 0;

// Counts codes 1000 to 1999, one int slot each per entry; codes {1000, 2000, 1001} give 2 ints
// and, below, 1 string.
int32_t Game_DbType::IntCount() const {
    int32_t n = 0;
    for (int32_t code : fieldCodes) n += code >= 1000 && code <= 1999;
    return n;
}

int32_t Game_DbType::StringCount() const {
    int32_t n = 0;
    for (int32_t code : fieldCodes) n += code >= 2000 && code <= 2999;
    return n;
}

Game_Database::Game_Database() {
    DatabaseFileVersion = 0xC1;
}

// -1 for a type out of range, so it differs from a type with no entries (0).
int32_t Game_Database::DataCount(int32_t type) const {
    if (type < 0 || type >= TypeCount()) return -1;
    return int32_t(types[size_t(type)].data.size());
}

int32_t Game_Database::FieldCount(int32_t type) const {
    if (type < 0 || type >= TypeCount()) return 0;
    return int32_t(types[size_t(type)].fieldCodes.size());
}

// FieldCount is 0 for a bad type, so this check also rejects the type; code 2003 gives 2 (string),
// 1003 gives 1 (int).
int32_t Game_Database::FieldKind(int32_t type, int32_t field) const {
    if (field < 0 || field >= FieldCount(type)) return -1;
    return types[size_t(type)].fieldCodes[size_t(field)] / 1000;
}

Game_DbData* Game_Database::Entry(int32_t type, int32_t data) {
    if (data < 0 || data >= DataCount(type)) return nullptr;
    return &types[size_t(type)].data[size_t(data)];
}

int32_t* Game_Database::IntFieldRef(int32_t type, int32_t data, int32_t field) {
    Game_DbData* entry = Entry(type, data);
    if (!entry || FieldKind(type, field) != 1) return nullptr;
    // The slot is the code's remainder; a code such as 1005 on an entry with 3 ints yields null
    // rather than an index past the list.
    const size_t at = size_t(types[size_t(type)].fieldCodes[size_t(field)] - 1000);
    return at < entry->ints.size() ? &entry->ints[at] : nullptr;
}

const std::string* Game_Database::StringFieldRef(int32_t type, int32_t data, int32_t field) {
    Game_DbData* entry = Entry(type, data);
    if (!entry || FieldKind(type, field) != 2) return nullptr;
    const size_t at = size_t(types[size_t(type)].fieldCodes[size_t(field)] - 2000);
    return at < entry->strings.size() ? &entry->strings[at] : nullptr;
}

// Kinds 0 user, 1 variable, 2 system; the same numbers choose the error handling in the reads
// below.
const char* Game_Database::KindName() const {
    switch (kind) {
        case 0: return GetMessageText(u"ユーザDB");
        case 1: return GetMessageText(u"可変DB");
        case 2: return GetMessageText(u"システムDB");
        default: return "Error DB";
    }
}

// Only a variable database with no types loaded counts as missing; true once the box is shown and
// the flag set.
bool Game_Database::ReportMissingVariableDatabase() {
    if (kind != 1 || !types.empty()) return false;
    ErrorBox(
        true, GetMessageText(u"【DBアクセスエラー】 対象のセーブデータ内に可変DBが存在しません！"),
        GetMessageText(u"※Tips:「セーブデータへの書き込み」機能で無から作成したセーブデータには可変DBが保存されません"),
        AppendErrorLocation());
    DatabaseErrorFlag = 1;
    return true;
}

// Checks run missing database, type, data, field; only the data check returns the type
// description's default instead of 0.
int32_t Game_Database::GetInt(int32_t type, int32_t data, int32_t field) {
    if (ReportMissingVariableDatabase()) return 0;
    if (type < 0 || type >= TypeCount()) {
        ErrorBox(true,
                 FormatMessageText(GetMessageText(u"【%s】エラー：存在しないタイプ番号 %d を読みに行っています"),
                                   KindName(), type),
                 AppendErrorLocation(), "");
        DatabaseErrorFlag = 1;
        return 0;
    }
    // typeInfos comes from the ".project" and can be shorter than types, hence its own bound.
    const int32_t fallback = size_t(type) < typeInfos.size() ? typeInfos[size_t(type)].DefaultOf(field) : 0;
    if (data < 0 || data >= DataCount(type)) {
        // For the variable database a data number past its entries is read as the default without
        // any error.
        if (kind != 1) {
            ErrorBox(true,
                     FormatMessageText(
                         GetMessageText(u"【%s】エラー：タイプ %d に存在しないデータ番号 %d を読みに行っています"),
                         KindName(), type, data),
                     AppendErrorLocation(), "");
            DatabaseErrorFlag = 1;
        }
        return fallback;
    }
    if (field < 0 || field >= FieldCount(type)) {
        ErrorBox(true, GetMessageText(u"エラー：存在しない内容番号を読みに行っています"),
                 FormatMessageText(GetMessageText(u"【%s】タイプ %d データ番号%d 項目%d(Max%d種)"), KindName(), type,
                                   data, field, FieldCount(type)),
                 AppendErrorLocation());
        DatabaseErrorFlag = 1;
        return 0;
    }
    const int32_t* value = IntFieldRef(type, data, field);
    return value ? *value : 0;
}

// Any failure leaves "<<ERROR>>", except the variable database's out-of-range data on a string
// field, which gives an empty text; a valid int field also leaves "<<ERROR>>". `out`, when given,
// gets the same text.
std::string Game_Database::GetString(int32_t type, int32_t data, int32_t field, std::string* out) {
    // alloc-ok: a constant
    std::string result = "<<ERROR>>";
    if (ReportMissingVariableDatabase()) {
    } else if (type < 0 || type >= TypeCount()) {
        ErrorBox(true,
                 FormatMessageText(GetMessageText(u"【%s】エラー：存在しないタイプ番号 %d を読みに行っています"),
                                   KindName(), type),
                 AppendErrorLocation(), "");
        DatabaseErrorFlag = 1;
    } else if (data < 0 || data >= DataCount(type)) {
        if (kind == 1) {
            if (FieldKind(type, field) == 2) result.clear();
        } else {
            ErrorBox(true,
                     FormatMessageText(
                         GetMessageText(u"【%s】エラー：タイプ %d に存在しないデータ番号 %d を読みに行っています"),
                         KindName(), type, data),
                     AppendErrorLocation(), "");
            DatabaseErrorFlag = 1;
        }
    } else if (field < 0 || field >= FieldCount(type)) {
        ErrorBox(true, GetMessageText(u"エラー：存在しない内容番号を読みに行っています"),
                 FormatMessageText(GetMessageText(u"【%s】タイプ %d データ番号%d 項目%d(Max%d種)"), KindName(), type,
                                   data, field, FieldCount(type)),
                 AppendErrorLocation());
        DatabaseErrorFlag = 1;
    } else if (FieldKind(type, field) == 2) {
        const Game_DbData& entry = types[size_t(type)].data[size_t(data)];
        const size_t at = size_t(types[size_t(type)].fieldCodes[size_t(field)] - 2000);
        // alloc-ok: a copy of a text the database holds; a read has no failure of its own
        if (at < entry.strings.size()) result = entry.strings[at];
    }
    if (out) *out = result;
    return result;
}

bool Game_Database::SetInt(int32_t type, int32_t data, int32_t field, int32_t value) {
    // True after the missing-database report, as when the value was written; false for a non-int
    // field or a data number or slot out of range, with nothing written.
    if (ReportMissingVariableDatabase()) return true;
    if (FieldKind(type, field) != 1) return false;
    // Callers check the range first; a slip must still never write outside the entry.
    int32_t* target = IntFieldRef(type, data, field);
    if (!target) return false;
    *target = value;
    return true;
}

// `reported` is true when the missing-database box was shown; FieldKind being 2 proves type and
// field in range before fieldCodes is indexed, and Entry checks the data number.
std::string* Game_Database::StringFieldRef(int32_t type, int32_t data, int32_t field, bool& reported) {
    reported = ReportMissingVariableDatabase();
    if (reported || FieldKind(type, field) != 2) return nullptr;
    Game_DbData* entry = Entry(type, data);
    const size_t at = size_t(types[size_t(type)].fieldCodes[size_t(field)] - 2000);
    return entry && at < entry->strings.size() ? &entry->strings[at] : nullptr;
}

bool Game_Database::SetString(int32_t type, int32_t data, int32_t field, const std::string& text) {
    bool reported = false;
    std::string* target = StringFieldRef(type, data, field, reported);
    if (target) *target = text;
    // True when written or reported; false otherwise, with the text left unchanged.
    return target || reported;
}

bool Game_Database::SetString(int32_t type, int32_t data, int32_t field, std::string&& text) {
    bool reported = false;
    std::string* target = StringFieldRef(type, data, field, reported);
    if (target) *target = std::move(text);
    return target || reported;
}

// Names come from the ".project" descriptions, which can exist for types the ".dat" lacks.
std::string Game_Database::TypeName(int32_t type) const {
    if (type < 0 || size_t(type) >= typeInfos.size()) return GetMessageText(u"×NoData");
    return typeInfos[size_t(type)].name;
}

std::string Game_Database::FieldName(int32_t type, int32_t field) const {
    if (type < 0 || field < 0 || size_t(type) >= typeInfos.size() ||
        size_t(field) >= typeInfos[size_t(type)].fieldNames.size())
        return GetMessageText(u"×NoData");
    return typeInfos[size_t(type)].fieldNames[size_t(field)];
}

std::string Game_Database::DataName(int32_t type, int32_t data, int32_t depth) const {
    // Linked names can refer back to one another; fifty steps bound the chain.
    if (depth > 50) return GetMessageText(u"×LoopError");
    if (type < 0 || data < 0 || size_t(type) >= typeInfos.size() ||
        size_t(data) >= typeInfos[size_t(type)].dataNames.size())
        return GetMessageText(u"×NoData");
    const auto modeOf = [](const Game_Database& db, int32_t t) {
        return t >= 0 && t < db.TypeCount() ? db.types[size_t(t)].namingMode : 0;
    };
    const int32_t mode = modeOf(*this, type);
    if (mode == 0) return typeInfos[size_t(type)].dataNames[size_t(data)];
    if (mode == 1) {
        if (data >= DataCount(type)) return std::string();
        const auto& strings = types[size_t(type)].data[size_t(data)].strings;
        return strings.empty() ? std::string() : strings[0];
    }
    if (mode == 2) {
        // Walks back over the run of mode-2 types: with types 3 and 4 in mode 2 and type 2 not,
        // DataName(4, d) takes the name of type 2, data d.
        int32_t before = 0;
        while (type - before - 1 >= 0 && modeOf(*this, type - before - 1) == 2) ++before;
        const int32_t t = type - (before + 1);
        if (t < 0 || size_t(t) >= typeInfos.size() || size_t(data) >= typeInfos[size_t(t)].dataNames.size())
            return GetMessageText(u"×NoData");
        return DataName(t, data, depth + 1);
    }
    // The ten-thousands digit picks the first link to try (1 system, 2 user, 3 variable), moving
    // on to later ones while null; the remainder is the type number there. Mode 20005 tries
    // userLink, then variableLink, for type 5.
    if (mode >= 10000 && mode <= 39999) {
        const Game_Database* links[3] = {systemLink, userLink, variableLink};
        const Game_Database* target = nullptr;
        for (int range = mode / 10000 - 1; range < 3 && !target; ++range) target = links[range];
        if (!target) return std::string();
        const int32_t t = mode % 10000;
        if (size_t(t) >= target->typeInfos.size() || size_t(data) >= target->typeInfos[size_t(t)].dataNames.size() ||
            modeOf(*target, t) == mode)
            return GetMessageText(u"×NoData");
        return target->DataName(t, data, depth + 1);
    }
    return std::string();
}

namespace {

// Entries of a type without fields consume no bytes, so CheckCount cannot bound their count; this
// cap does.
constexpr int32_t kMaxFieldlessEntries = 1 << 20;

// One reader for files and saves: the save stream's adapter offers the same calls.
template <typename Reader>
bool ReadDbTypeRecordFrom(Reader& r, Game_DbType& type) {
    const int32_t head = r.Int32();
    int32_t fieldCount = head;
    // A negative head is a marker: -1 is followed by the field count, -2 and lower by the naming
    // mode and then the field count.
    if (head < 0) {
        type.marker = head;
        if (head <= -2) type.namingMode = r.Int32();
        fieldCount = r.Int32();
    }
    // Four bytes per code must remain before the list is allocated, so a huge count fails without
    // a large allocation.
    if (!r.CheckCount(fieldCount, 4) || !r.Resize(type.fieldCodes, size_t(fieldCount))) return false;
    for (auto& code : type.fieldCodes) code = r.Int32();
    const int32_t ints = type.IntCount();
    const int32_t strings = type.StringCount();
    const int32_t dataCount = r.Int32();
    // Fewest bytes an entry takes: 2 ints and 1 string give 8 + 5 = 13.
    const int32_t entryBytes = ints * 4 + strings * r.MinStringBytes();
    // An entry of a type without fields takes no bytes: only a count no game reaches is refused.
    if (entryBytes == 0 && dataCount > kMaxFieldlessEntries) return r.CheckCount(-1, 0);
    if (!r.CheckCount(dataCount, entryBytes)) return false;
    type.data.clear();
    if (!r.Resize(type.data, size_t(dataCount))) return false;
    for (auto& entry : type.data) {
        if (!r.Resize(entry.ints, size_t(ints))) return false;
        for (auto& v : entry.ints) v = r.Int32();
        if (!r.Resize(entry.strings, size_t(strings))) return false;
        // A damaged string returns empty; the check below stops at the first damaged entry.
        for (auto& s : entry.strings) s = r.String();
        if (r.damaged) return false;
    }
    return !r.damaged;
}

}  // namespace

bool ReadDbTypeRecord(Game_DataReader& reader, Game_DbType& type) {
    return ReadDbTypeRecordFrom(reader, type);
}

bool ReadDbTypeRecord(Game_SaveRecordReader& reader, Game_DbType& type) {
    return ReadDbTypeRecordFrom(reader, type);
}

namespace {

// `exact` sizes the list to n; otherwise it only grows, and items past n keep what they held.
bool ReadDbStringList(Game_DataReader& r, std::vector<std::string>& out, bool exact) {
    const int32_t n = r.Int32();
    if (!r.CheckCount(n, 5)) return false;
    if ((exact || size_t(n) > out.size()) && !r.Resize(out, size_t(n))) return false;
    for (int32_t i = 0; i < n; ++i) out[size_t(i)] = r.String();
    return !r.damaged;
}

}  // namespace

bool ReadDbTypeInfo(Game_DataReader& r, Game_DbTypeInfo& info, int32_t version) {
    info.name = r.String();
    if (!ReadDbStringList(r, info.fieldNames, true) || !ReadDbStringList(r, info.dataNames, true)) return false;
    info.memo = r.String();
    // The setting, option and default lists are first sized to the field count, so a 0xC0 file,
    // which ends here, still has one slot per field.
    const size_t fields = info.fieldNames.size();
    if (!r.Resize(info.settingStrings, fields) || !r.Resize(info.optionTexts, fields) ||
        !r.Resize(info.optionValues, fields) || !r.Resize(info.defaults, fields))
        return false;
    if (r.damaged || version == 0xC0) return !r.damaged;
    // Counts past the field count are kept rather than refused: the lists grow to hold them.
    const int32_t settingCount = r.Int32();
    // One byte per setting at least.
    if (!r.CheckCount(settingCount, 1)) return false;
    if (size_t(settingCount) > info.settingBytes.size() && !r.Resize(info.settingBytes, size_t(settingCount)))
        return false;
    for (int32_t i = 0; i < settingCount; ++i) info.settingBytes[size_t(i)] = r.Byte();
    if (!ReadDbStringList(r, info.settingStrings, false)) return false;
    const int32_t textLists = r.Int32();
    if (!r.CheckCount(textLists, 4)) return false;
    if (size_t(textLists) > info.optionTexts.size() && !r.Resize(info.optionTexts, size_t(textLists))) return false;
    for (int32_t i = 0; i < textLists; ++i)
        if (!ReadDbStringList(r, info.optionTexts[size_t(i)], true)) return false;
    const int32_t valueLists = r.Int32();
    if (!r.CheckCount(valueLists, 4)) return false;
    if (size_t(valueLists) > info.optionValues.size() && !r.Resize(info.optionValues, size_t(valueLists))) return false;
    for (int32_t i = 0; i < valueLists; ++i) {
        const int32_t n = r.Int32();
        auto& list = info.optionValues[size_t(i)];
        if (!r.CheckCount(n, 4) || !r.Resize(list, size_t(n))) return false;
        for (auto& v : list) v = r.Int32();
    }
    const int32_t defaultCount = r.Int32();
    if (!r.CheckCount(defaultCount, 4)) return false;
    if (size_t(defaultCount) > info.defaults.size() && !r.Resize(info.defaults, size_t(defaultCount))) return false;
    for (int32_t i = 0; i < defaultCount; ++i) info.defaults[size_t(i)] = r.Int32();
    return !r.damaged;
}

// Seeds the shared generator with the sign-extended key (-1 gives 0xFFFFFFFF) and XORs each byte
// with the low 8 bits of its next value; the generator stays advanced for its later users.
void DescrambleProjectFile(std::vector<uint8_t>& bytes, int8_t keyByte) {
    GuardRandom& random = SharedGuardRandom();
    random = GuardRandom(uint32_t(int32_t(keyByte)));
    for (auto& b : bytes) b ^= uint8_t(random.Next() & 0xFF);
}

namespace {

// The plain header's letter is 'M', the three seeds sit at header bytes 0, 3 and 9, and the UTF-8
// marker at byte 6.
const DataFileKind kDatabaseKind{'M', {0, 3, 9}, 6};

// Ends the process; the false return only lets callers write `return DatabaseFileMissing(...)`.
bool DatabaseFileMissing(const std::string& path) {
    ShowLoaderMessageBox(GetMessageText(u"読み込みエラー"),
                         FormatMessageText(GetMessageText(u"データベースファイル読み込みに失敗、強制終了します。\n\r\n"
                                                          u"\r%s\r\nのファイルがあるか確認してください"),
                                           path.c_str()));
    FatalExit(1);
    return false;
}

// Unlike a missing file, this leaves the process running: the reader's buffer is freed and the
// load returns false.
bool DatabaseFileDamaged(const std::string& name) {
    ShowLoaderMessageBox(
        "MsgBox", FormatMessageText(
                      GetMessageText(u"データベースファイル\n%sが\n破損しているか、バージョンが古い可能性があります。"),
                      name.c_str()));
    DataReader.buffer.clear();
    return false;
}

}  // namespace

namespace {

// Order: open and unscramble the ".dat", read its version, types and trailing version byte, verify
// its checksum, then read the ".project" with the ".dat"'s text marker and key.
bool LoadDatabaseFiles(Game_Database& db, const std::string& name, int32_t& textUtf8) {
    // alloc-ok: a path
    const std::string datPath = DataFolderPath + name + ".dat";
    Game_DataReader& r = DataReader;
    bool missing = false;
    DataHeaderForm form = DataHeaderForm::Plain;
    int8_t key = 0;
    const bool opened = OpenDataFile(datPath, kDatabaseKind, &missing, &form, &key);
    if (missing) return DatabaseFileMissing(datPath);
    DatabaseFileVersion = 0xC0;
    if (!opened) return DatabaseFileDamaged(name);
    const uint8_t version = r.Byte();
    // A file that ends before its version byte is cut short, not of another version.
    if (r.damaged) return DatabaseFileDamaged(name);
    // A version outside 0xC0 to 0xC2 fails quietly, with no message and DatabaseFileVersion left
    // at 0xC0.
    if (version < 0xC0 || version > 0xC2) {
        r.buffer.clear();
        return false;
    }
    DatabaseFileVersion = version;
    const int32_t typeCount = r.Int32();
    // Eight bytes per type at least: its head and its data count.
    if (!r.CheckCount(typeCount, 8)) return DatabaseFileDamaged(name);
    db.types.clear();
    if (!r.Resize(db.types, size_t(typeCount))) return DatabaseFileDamaged(name);
    for (auto& type : db.types)
        if (!ReadDbTypeRecord(r, type)) return DatabaseFileDamaged(name);
    const uint8_t trailer = r.Byte();
    // The trailing byte must also be a version byte, which also catches records that read fewer
    // bytes than written.
    if (r.damaged || trailer < 0xC0 || trailer > 0xC2) return DatabaseFileDamaged(name);
    // The checksum byte sits at header offset 2 and covers the body from byte 10 to where the
    // records ended.
    if (!VerifyDataFile(datPath, kDatabaseKind, 2)) return false;
    const int32_t utf8 = r.utf8;
    textUtf8 = utf8;

    // alloc-ok: a path
    const std::string projectPath = DataFolderPath + name + ".project";
    // A fresh reader clears position, damage and the ".dat"'s utf8, which is why the marker is set
    // again below.
    r = Game_DataReader{};
    bool noMemory = false;
    if (!ReadWholeGameFile(projectPath, r.buffer, &noMemory))
        return noMemory ? DatabaseFileDamaged(name) : DatabaseFileMissing(projectPath);
    r.utf8 = utf8;
    const bool isProtected = form == DataHeaderForm::Protected;
    if (isProtected) DescrambleProjectFile(r.buffer, key);
    const int32_t infoCount = r.Int32();
    // Fewest bytes a description takes: name (5), two list counts (4 + 4) and memo (5).
    if (!r.CheckCount(infoCount, 5 + 4 + 4 + 5)) return DatabaseFileDamaged(name);
    db.typeInfos.clear();
    if (!r.Resize(db.typeInfos, size_t(infoCount))) return DatabaseFileDamaged(name);
    for (auto& info : db.typeInfos)
        if (!ReadDbTypeInfo(r, info, DatabaseFileVersion)) return DatabaseFileDamaged(name);
    r.buffer.clear();
    // The key is stored only for a protected file, so an unprotected load keeps whatever keyByte
    // held.
    if (isProtected) db.keyByte = key;
    return true;
}

}  // namespace

bool LoadDatabase(Game_Database& db, const std::string& name) {
    // Starts from the stored marker so a failed load, which never reaches the marker, writes the
    // same value back below.
    int32_t textUtf8 = VariableDatabaseTextUtf8;
    const bool loaded = LoadDatabaseFiles(db, name, textUtf8);
    // Every database made later (a save's snapshot among them) sets the shared version back;
    // the variable database's own stays for the saves that hold its definitions, and so does
    // its text marker, which may differ from Game.dat's.
    if (db.kind == 1) {
        VariableDatabaseFileVersion = DatabaseFileVersion;
        VariableDatabaseTextUtf8 = textUtf8;
    }
    return loaded;
}
