#include "runtime/events/database_commands.h"

#include <algorithm>
#include <cstdlib>

#include "platform/services.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/basic_info.h"
#include "runtime/data/database.h"
#include "runtime/data/database_resize.h"
#include "runtime/data/database_startup.h"
#include "runtime/events/command_args.h"
#include "runtime/events/event_arithmetic.h"
#include "runtime/events/event_host.h"
#include "runtime/events/file_operation.h"
#include "runtime/events/variable_store.h"
#include "runtime/presentation/escape_spans.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/error_location.h"
#include "runtime/shell/game_paths.h"
#include "runtime/shell/text_utilities.h"

// alloc-ok-file: field names, paths and the game title from the line and the basic data; no failure of their own

namespace {

constexpr int32_t kTypeByName = 1 << 16, kDataByName = 1 << 17, kFieldByName = 1 << 18;
constexpr int32_t kVariableDbBase = 1100000000;

// The database and the cell-code base of a selector: 0 variable, 1 system, 2 user.
Game_Database* DatabaseOfSelector(int32_t selector, int32_t& base) {
    switch (selector) {
        case 0: base = kVariableDbBase; return &EventHost.VariableDb();
        case 1: base = 1300000000; return &EventHost.SystemDb();
        case 2: base = 1000000000; return &EventHost.UserDb();
        default: return nullptr;
    }
}

int32_t DatabaseCellCode(int32_t base, int32_t type, int32_t data, int32_t field) {
    return EventAdd(base, EventAdd(EventMul(type, 1000000), EventAdd(EventMul(data, 100), field)));
}

void DatabaseError(const std::string& title, const std::string& message, const std::string& location) {
    ErrorBox(true, title, message, location);
}

const DatabaseNameMap* DatabaseNameMapOf(const std::vector<DatabaseNameMap>& maps, int32_t type) {
    return type >= 0 && size_t(type) < maps.size() ? &maps[size_t(type)] : nullptr;
}

// Turns the names the flag word asks for into numbers. False, after its error box, when a
// name is not there.
bool DatabaseLookUpNames(const Game_CommandRunner& r, int32_t selector, int32_t flags, int32_t& type, int32_t& data,
                         int32_t* field) {
    const auto& strings = r.currentLine->stringArgs;
    if (!(flags & 0xF0000) || strings.size() < 4 || selector < 0 || selector > 2) return true;
    if (flags & kTypeByName) {
        const auto found = DatabaseTypeNameMap[selector].find(strings[1]);
        if (found == DatabaseTypeNameMap[selector].end()) {
            DatabaseError(GetMessageText(u"【DB操作】 以下のタイプ名は存在しません"), strings[1],
                          AppendErrorLocation());
            return false;
        }
        type = found->second;
    }
    if (flags & kDataByName) {
        const DatabaseNameMap* map = DatabaseNameMapOf(DatabaseDataNameMaps[selector], type);
        const auto found = map ? map->find(strings[2]) : DatabaseNameMap::const_iterator();
        if (!map || found == map->end()) {
            DatabaseError(
                FormatMessageText(GetMessageText(u"【DB操作】 タイプ%d  には以下のデータ名は存在しません"), type),
                strings[2], AppendErrorLocation());
            return false;
        }
        data = found->second;  // alloc-ok: a number
    }
    if (field && (flags & kFieldByName)) {
        const DatabaseNameMap* map = DatabaseNameMapOf(DatabaseFieldNameMaps[selector], type);
        const auto found = map ? map->find(strings[3]) : DatabaseNameMap::const_iterator();
        if (!map || found == map->end()) {
            DatabaseError(
                FormatMessageText(GetMessageText(u"【DB操作】 タイプ%d データ%d には以下の項目名は存在しません"), type,
                                  data),
                strings[3], AppendErrorLocation());
            return false;
        }
        *field = found->second;
    }
    return true;
}

// The checks of a negative type, data or field number; false when one failed.
bool DatabaseCellNumbersValid(int32_t type, int32_t data, int32_t field, bool typeMessageIsNumber) {
    bool valid = true;
    if (type < 0) {
        if (typeMessageIsNumber)
            DatabaseError(GetMessageText(u"DB操作：タイプ番号がマイナスです！"), IntToText(type),
                          AppendErrorLocation());
        else
            DatabaseError(GetMessageText(u"DB操作：タイプ番号がマイナスです！"), AppendErrorLocation(), "");
        valid = false;
    }
    if (data < 0) {
        DatabaseError(FormatMessageText(GetMessageText(u"DB操作：データ番号がマイナスです！ => データ %d"), data),
                      AppendErrorLocation(), "");
        valid = false;
    }
    if (field < 0) {
        if (typeMessageIsNumber)
            DatabaseError(GetMessageText(u"DB操作：内容番号がマイナスです！"), IntToText(data), AppendErrorLocation());
        else
            DatabaseError(GetMessageText(u"DB操作：内容番号がマイナスです！"), AppendErrorLocation(), "");
        return false;
    }
    return valid;
}

// Texts know only 0 assign and 1 append: the others read no source at all (a read can report
// a missing entry, ask for the clipboard or grow an old game's type).
bool IsTextOperation(int32_t op) {
    return op == 0 || op == 1;
}

// Writes text into a string target by the string operations: 0 assign, 1 append.
void DatabaseWriteText(Game_CommandRunner& r, int32_t target, const std::string& text, int32_t op) {
    if (op == 0)
        r.WriteStringValue(target, text);
    else if (op == 1)
        r.WriteStringValue(target, r.ReadStringValue(target) + text);
}

void DatabaseIntOperation(Game_CommandRunner& r, int32_t target, int32_t source, int32_t op) {
    if (op > 7) return;
    r.WriteIntValue(target, EventDatabaseOperation(r.ReadIntValue(target), source, op));
}

// The write direction's cell, its value read once before the operand is looked at (the
// read reports a missing entry, raises the error flag and grows an old game's type first).
struct DatabaseCell {
    int32_t code = 0;
    bool isInt = false;
    int32_t intValue = 0;
    std::string text;
};

void DatabaseStoreInt(Game_CommandRunner& r, const DatabaseCell& cell, int32_t source, int32_t op) {
    if (op > 7) return;
    r.WriteIntValue(cell.code, EventDatabaseOperation(cell.intValue, source, op));
}

void DatabaseStoreText(Game_CommandRunner& r, const DatabaseCell& cell, const std::string& text, int32_t op) {
    if (op == 0)
        r.WriteStringValue(cell.code, text);
    else if (op == 1)
        r.WriteStringValue(cell.code, cell.text + text);
}

// "\d[k]" in a field name becomes k + the field number, until none is left; the field
// number is read for each replacement.
template <typename ReadField>
std::string DatabaseNumberFieldName(std::string name, ReadField readField) {
    for (size_t p = name.find("\\d["); p != std::string::npos; p = name.find("\\d[")) {
        const size_t close = name.find(']', p + 3);
        if (close == std::string::npos) {
            name.erase(p, 3);
            continue;
        }
        const int32_t k = CsvCellInteger(name.substr(p + 3, close - p - 3));
        name.replace(p, close - p + 1, IntToText(EventAdd(k, readField())));
    }
    return name;
}

void DatabaseWrite(Game_CommandRunner& r, int32_t rawData, int32_t rawField, int32_t type, int32_t data, int32_t field,
                   int32_t flags) {
    const int32_t mode = flags & 0xF, op = (flags >> 4) & 0xF;
    if (rawData == -2 || rawField == -2) {
        Game_Database& db = EventHost.VariableDb();
        if (r.ReadIntValue(rawData) == -2) {
            if (type >= 0 && size_t(type) < VariableDbOriginalCounts.size())
                db.SetDataCount(type, VariableDbOriginalCounts[size_t(type)]);
            for (int32_t d = 0; d < db.DataCount(type); ++d) InitVariableDbData(type, d);
        } else if (r.ReadIntValue(rawField) == -2) {
            InitVariableDbData(type, data);
        }
        return;
    }
    if (!DatabaseCellNumbersValid(type, data, field, true)) return;
    DatabaseCell cell;
    cell.code = DatabaseCellCode(kVariableDbBase, type, data, field);
    cell.isInt = Game_VariableStore::IsIntegerVariable(cell.code);
    if (cell.isInt)
        cell.intValue = r.ReadIntValue(cell.code);
    else
        cell.text = r.ReadStringValue(cell.code);
    const bool intCell = cell.isInt;
    const int32_t operand = CommandArg(r, 5);
    switch (mode) {
        case 0:
            if (intCell && !Game_VariableStore::IsIntegerVariable(operand))
                DatabaseError(GetMessageText(u"DB書込 ERROR1：変数を格納すべき場所に文字列を代入しようとしました"),
                              AppendErrorLocation(), "");
            else if (!intCell && Game_VariableStore::IsIntegerVariable(operand))
                DatabaseError(GetMessageText(u"DB書込 ERROR2：文字列を格納すべき場所に変数を代入しようとしました"),
                              AppendErrorLocation(), IntToText(cell.code));
            else if (intCell)
                DatabaseStoreInt(r, cell, r.ReadIntValue(operand), op);
            else if (IsTextOperation(op))
                DatabaseStoreText(r, cell, r.ReadStringValue(operand), op);
            return;
        case 1: {
            const int32_t code = r.ReadIntValue(operand);
            if (intCell && !Game_VariableStore::IsIntegerVariable(code))
                DatabaseError(GetMessageText(u"DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました"),
                              FormatMessageText(GetMessageText(u"代入先 %d"), cell.code), AppendErrorLocation());
            else if (!intCell && Game_VariableStore::IsIntegerVariable(code))
                DatabaseError(GetMessageText(u"DB書込 ERROR4：文字列を格納すべき場所に変数を代入しようとしました"),
                              AppendErrorLocation(), "");
            else if (intCell)
                DatabaseStoreInt(r, cell, r.ReadIntValue(code), op);
            else if (IsTextOperation(op))
                DatabaseStoreText(r, cell, r.ReadStringValue(code), op);
            return;
        }
        case 2:
            if (intCell)
                DatabaseError(GetMessageText(u"DB書込 ERROR5：変数を格納すべき場所に文字列を代入しようとしました"),
                              AppendErrorLocation(), "");
            else
                DatabaseStoreText(r, cell, ExpandForRunner(r, CommandText(r, 0)), op);
            return;
        default: return;
    }
}

// Reads a name into the target: the number found by name into an integer target, else the
// name's text into a string target. The name is built only once the target has passed its
// check: building it may read arguments again (a random code draws, a code in error reports).
template <typename BuildName>
void DatabaseReadName(Game_CommandRunner& r, int32_t target, bool byName, int32_t number, BuildName buildName,
                      const char16_t* stringTargetTitle, int32_t op) {
    if (byName) {
        if (!Game_VariableStore::IsIntegerVariable(target)) {
            DatabaseError(
                FormatMessageText(
                    GetMessageText(u"DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました"), target),
                AppendErrorLocation(), "");
            return;
        }
        DatabaseIntOperation(r, target, number, op);
        return;
    }
    if (Game_VariableStore::IsIntegerVariable(target)) {
        DatabaseError(FormatMessageText(GetMessageText(stringTargetTitle), target), AppendErrorLocation(), "");
        return;
    }
    DatabaseWriteText(r, target, ExpandForRunner(r, buildName()), op);
}

void DatabaseRead(Game_CommandRunner& r, int32_t rawData, int32_t rawField, int32_t selector, int32_t type,
                  int32_t data, int32_t field, int32_t flags) {
    int32_t base = 0;
    Game_Database* db = DatabaseOfSelector(selector, base);
    if (!db) return;
    const int32_t mode = flags & 0xF, op = (flags >> 4) & 0xF;
    const int32_t target = mode == 1 ? r.ReadIntValue(CommandArg(r, 5)) : CommandArg(r, 5);
    if (rawData == -3 && rawField == -3) {
        DatabaseReadName(
            r, target, flags & kTypeByName, type, [&] { return db->TypeName(r.ReadIntValue(CommandArg(r, 1))); },
            u"DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)", op);
        return;
    }
    if (rawField == -3) {
        DatabaseReadName(
            r, target, flags & kDataByName, data, [&] { return db->DataName(type, data, 0); },
            u"DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (データ名を%dに)", op);
        return;
    }
    if (rawData == -3) {
        DatabaseReadName(
            r, target, flags & kFieldByName, field,
            [&] {
                return DatabaseNumberFieldName(db->FieldName(type, field), [&] { return r.ReadIntValue(rawField); });
            },
            u"DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (項目名を%dに)", op);
        return;
    }
    if (rawData == -1 || rawField == -1) {
        int32_t n = 0;
        if (rawData == -1) {
            n = db->DataCount(type);
            // The system database keeps ten spare sound entries that the game never sees.
            if (selector == 1 && type >= 1 && type <= 3 && n >= 10) n -= 10;
        }
        // A type that does not exist has no fields: its field count reads 0 without a box.
        if (rawField == -1) n = db->FieldCount(type);
        if (n == -1) {
            static const char16_t* const kNames[] = {u"可変DB タイプ%d", u"ｼｽﾃﾑDB タイプ%d", u"ユーザDB タイプ%d"};
            DatabaseError(GetMessageText(u"DB読込 ERROR：読み込もうとしたタイプ番号が存在しません "),
                          FormatMessageText(GetMessageText(kNames[selector]), type), AppendErrorLocation());
            return;
        }
        DatabaseIntOperation(r, target, n, op);
        return;
    }
    if (!DatabaseCellNumbersValid(type, data, field, false)) return;
    const int32_t cell = DatabaseCellCode(base, type, data, field);
    if (!Game_VariableStore::IsIntegerVariable(cell)) {
        if (Game_VariableStore::IsIntegerVariable(target)) {
            DatabaseError(
                FormatMessageText(
                    GetMessageText(u"DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (%dを%dに)"),
                    cell, target),
                AppendErrorLocation(), "");
            return;
        }
        if (IsTextOperation(op)) DatabaseWriteText(r, target, ExpandForRunner(r, r.ReadStringValue(cell)), op);
        return;
    }
    if (!Game_VariableStore::IsIntegerVariable(target)) {
        DatabaseError(GetMessageText(u"DB読込 ERROR6：文字列を格納すべき場所に変数を代入しようとしました"),
                      FormatMessageText(GetMessageText(u"代入先 %d 代入元 %d"), target, cell), AppendErrorLocation());
        return;
    }
    DatabaseIntOperation(r, target, r.ReadIntValue(cell), op);
}

}  // namespace

bool CmdDatabase(Game_CommandRunner& r) {
    const int32_t rawData = CommandArg(r, 2), rawField = CommandArg(r, 3), flags = CommandArg(r, 4);
    int32_t type = r.ReadIntValue(CommandArg(r, 1));
    int32_t data = r.ReadIntValue(rawData);
    int32_t field = r.ReadIntValue(rawField);
    const int32_t selector = (flags >> 8) & 0xF;
    if (!DatabaseLookUpNames(r, selector, flags, type, data, &field)) return true;
    switch ((flags >> 12) & 0xF) {
        case 0: DatabaseWrite(r, rawData, rawField, type, data, field, flags); break;
        case 1: DatabaseRead(r, rawData, rawField, selector, type, data, field, flags); break;
        default: break;
    }
    return true;
}

bool CmdDatabaseCsv(Game_CommandRunner& r) {
    const int32_t flags = CommandArg(r, 4);
    const int32_t selector = (flags >> 8) & 0xF;
    // Type and first entry are read first: a variable code that draws a number draws it
    // whatever the selector.
    int32_t type = r.ReadIntValue(CommandArg(r, 1));
    int32_t first = r.ReadIntValue(CommandArg(r, 2));
    int32_t base = 0;
    Game_Database* db = DatabaseOfSelector(selector, base);
    if (!db) {
        DatabaseError(GetMessageText(u"DB操作：CSV読み書き　データベース指定がおかしいです"), AppendErrorLocation(),
                      "");
        return true;
    }
    if (!DatabaseLookUpNames(r, selector, flags, type, first, nullptr)) return true;
    // Reported, and the command goes on: the database refuses what lies outside a type, and
    // an import from a negative first entry drops the lines that fall before entry 0.
    DatabaseCellNumbersValid(type, first, 0, false);
    const int32_t direction = (flags >> 12) & 0xF;
    int32_t count = r.ReadIntValue(CommandArg(r, 5));
    if (count <= 0) return true;
    const std::string path = EscapeSpansToTextCodes(ExpandForRunner(r, CommandText(r, 0)));
    if (!IsSafeGamePath(path, 1)) {
        DatabaseError(GetMessageText(u"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
                      path, AppendErrorLocation());
        return true;
    }
    const Game_BasicInfo& basic = EventHost.Basic();
    const std::string title = basic.stringSettings.empty() ? std::string() : basic.stringSettings[0];
    const int32_t rows = db->DataCount(type);
    switch (direction) {
        case 1: {
            count = int32_t(std::clamp<int64_t>(int64_t(rows) - first, 0, count));
            const std::string folder = ResolveMyGamesPath(path, title, int(MyGamesMode::BaseFolder));
            const std::string relative = ResolveMyGamesPath(path, title, int(MyGamesMode::RelativePart));
            if (path.starts_with(kMyGamesMarker)) CreateFolderChain(folder);
            CreatePathFolders(relative, folder);
            // Into the folder just made for it, wherever the current folder is.
            if (db->ExportCsv(folder + relative, type, first, count)) ForgetReplacedGameFile(path, relative);
            break;
        }
        case 0: {
            const std::string full = ResolveMyGamesPath(path, title, int(MyGamesMode::FullPath));
            const int64_t end = int64_t(first) + count;
            if (end >= rows) {
                // Grown to what the file holds (a type that does not exist is reported by the
                // growth); the storing pass drops what lies past the rows there are.
                const int32_t counted = db->ImportCsv(full, type, first, count, false);
                const int64_t grown = std::min<int64_t>(int64_t(counted) + first, INT32_MAX);
                // Lines the memory cannot make entries for fail as the import does.
                if (grown >= rows && !db->TrySetDataCount(type, int32_t(grown))) {
                    CsvUnreadable(full);
                    break;
                }
            }
            bool noMemory = false;
            db->ImportCsv(full, type, first, count, true, &noMemory);
            // An import the memory cannot hold keeps nothing of itself, the entries it grew included.
            if (noMemory && db->DataCount(type) > rows) db->SetDataCount(type, rows);
            break;
        }
        default: break;
    }
    return true;
}

bool CmdDatabaseRows(Game_CommandRunner& r) {
    const int32_t flags = CommandArg(r, 4);
    int32_t type = r.ReadIntValue(CommandArg(r, 1));
    int32_t data = r.ReadIntValue(CommandArg(r, 2));
    if (((flags >> 8) & 0xF) != 0) {
        DatabaseError(GetMessageText(u"DB操作：データの挿入/抜き取り　CDB以外のデータベース操作はできません"),
                      AppendErrorLocation(), "");
        return true;
    }
    if (!DatabaseLookUpNames(r, 0, flags, type, data, nullptr)) return true;
    DatabaseCellNumbersValid(type, data, 0, false);
    int32_t n = r.ReadIntValue(CommandArg(r, 5));
    // The row operations work on the game's own variable database.
    Game_Database& db = VariableDatabase;
    switch ((flags >> 12) & 0xF) {
        case 0:
            if (n <= 0) break;
            n = std::min(n, int32_t(10000 - int64_t(std::max(db.DataCount(type), 0))));
            if (InsertVariableDbData(type, data, n)) ShiftDatabaseNameIndices(0, type, data, n);
            break;
        case 1:
            if (n <= 0) break;
            n = int32_t(std::min<int64_t>(n, int64_t(db.DataCount(type)) - data));
            if (EraseVariableDbData(type, data, n)) ShiftDatabaseNameIndices(0, type, data, -n);
            break;
        case 2:
            // No title of its own: the one that names the event and line of a database
            // access outside the data.
            if (!CopyVariableDbData(type, data, std::max(n, 0)))
                DatabaseError(FormatMessageText(
                                  GetMessageText(u"Ev%d Common%d Line%d DBの存在しない部分を読みに行こうとしました"),
                                  r.mapEventId, r.commonEventId, r.lineIndex),
                              AppendErrorLocation(), "");
            break;
        default: break;
    }
    return true;
}

void InstallDatabaseCommands() {
    SetCommandHandler(250, CmdDatabase);
    SetCommandHandler(251, CmdDatabaseCsv);
    SetCommandHandler(252, CmdDatabaseRows);
}
