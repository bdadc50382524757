#include "runtime/data/database_resize.h"

#include <algorithm>
#include <cstdint>

#include "mxlib/core/container_growth.h"
#include "runtime/data/database.h"
#include "runtime/data/database_startup.h"
#include "runtime/data/neighbour_services.h"

namespace {

constexpr int32_t kMaxVariableDbRows = 10000;

// Gives an entry exactly the integers and strings its type's codes call for.
void ShapeDbEntry(Game_DbData& entry, const Game_DbType& type) {
    // alloc-ok: one value per field code of the type, all held already
    entry.ints.resize(size_t(type.IntCount()), 0);
    // alloc-ok: one value per field code of the type, all held already
    entry.strings.resize(size_t(type.StringCount()));
}

void EnsureDbTypeInfos(Game_Database& db) {
    // alloc-ok: one definition per type held
    if (db.typeInfos.size() < db.types.size()) db.typeInfos.resize(db.types.size());
}

// Sets every integer field of an entry to the definition's default.
void ApplyDbDefaults(Game_Database& db, int32_t type, int32_t data) {
    const Game_DbType& t = db.types[size_t(type)];
    const Game_DbTypeInfo* info = size_t(type) < db.typeInfos.size() ? &db.typeInfos[size_t(type)] : nullptr;
    for (int32_t i = 0; i < int32_t(t.fieldCodes.size()); ++i)
        if (t.fieldCodes[size_t(i)] / 1000 == 1) db.SetInt(type, data, i, info ? info->DefaultOf(i) : 0);
}

}  // namespace

void Game_Database::SetDataCount(int32_t type, int32_t count) {
    if (type < 0 || type >= TypeCount()) {
        ErrorBox(true,
                 FormatMessageText(
                     GetMessageText(u"このDBにタイプ%dは存在しません、対象DBを間違えていないかご確認下さい"), type),
                 AppendErrorLocation(), "");
        return;
    }
    if (count < 0) return;
    EnsureDbTypeInfos(*this);
    Game_DbType& t = types[size_t(type)];
    Game_DbTypeInfo& info = typeInfos[size_t(type)];
    const int32_t old = int32_t(t.data.size());
    if (count > old) {
        // alloc-ok: rows a game's numbers ask for grow under TrySetDataCount; other callers ask for 10000 at most
        t.data.resize(size_t(count));
        // alloc-ok: rows a game's numbers ask for grow under TrySetDataCount; other callers ask for 10000 at most
        info.dataNames.resize(info.dataNames.size() + size_t(count - old));
    } else {
        // alloc-ok: shrinks
        t.data.resize(size_t(count));
        // alloc-ok: shrinks
        if (info.dataNames.size() > size_t(count)) info.dataNames.resize(size_t(count));
    }
    for (auto& entry : t.data) ShapeDbEntry(entry, t);
    for (int32_t d = old; d < count; ++d) ApplyDbDefaults(*this, type, d);
}

bool Game_Database::TrySetDataCount(int32_t type, int32_t count) {
    const int32_t old = DataCount(type);
    if (old < 0 || count <= old) {
        SetDataCount(type, count);
        return true;
    }
    const Game_DbType& t = types[size_t(type)];
    // Each new entry: its record, its name, and the integers and strings its type's codes call for.
    const uint64_t each = sizeof(Game_DbData) + sizeof(std::string) + uint64_t(t.IntCount()) * sizeof(int32_t) +
                          uint64_t(t.StringCount()) * sizeof(std::string);
    const uint64_t bytes = uint64_t(count - old) * each;
    const size_t names = size_t(type) < typeInfos.size() ? typeInfos[size_t(type)].dataNames.size() : 0;
    if (MxLib::TryGrow(size_t(std::min<uint64_t>(bytes, SIZE_MAX)), [&] { SetDataCount(type, count); })) return true;
    types[size_t(type)].data.resize(size_t(old));  // alloc-ok: shrinks
    if (size_t(type) < typeInfos.size() && typeInfos[size_t(type)].dataNames.size() > names)
        typeInfos[size_t(type)].dataNames.resize(names);  // alloc-ok: shrinks
    return false;
}

void Game_Database::SetTypeCount(int32_t count) {
    if (count < 0) count = 0;
    if (count < TypeCount()) {
        // alloc-ok: shrinks
        types.resize(size_t(count));
        // alloc-ok: shrinks
        if (typeInfos.size() > size_t(count)) typeInfos.resize(size_t(count));
        return;
    }
    while (TypeCount() < count) {
        // alloc-ok: only the save loader's fitting grows types, under its TryGrow
        types.emplace_back();
        EnsureDbTypeInfos(*this);
        SetDataCount(TypeCount() - 1, 1);
    }
}

void Game_Database::ExtendTypeFields(int32_t type, const uint8_t* kinds, int32_t count,
                                     const std::vector<int32_t>& defaults) {
    if (type < 0 || type >= TypeCount() || count > kMaxFields) return;
    EnsureDbTypeInfos(*this);
    Game_DbType& t = types[size_t(type)];
    const int32_t old = int32_t(t.fieldCodes.size());
    if (count <= old) return;
    Game_DbTypeInfo& info = typeInfos[size_t(type)];
    // alloc-ok: only the save loader's fitting, under its TryGrow, at most 100 fields
    t.fieldCodes.resize(size_t(count));
    // alloc-ok: only the save loader's fitting, under its TryGrow, at most 100 fields
    info.fieldNames.resize(size_t(count));
    // alloc-ok: only the save loader's fitting, under its TryGrow, at most 100 fields
    info.settingStrings.resize(size_t(count));
    // alloc-ok: only the save loader's fitting, under its TryGrow, at most 100 fields
    info.optionTexts.resize(size_t(count));
    // alloc-ok: only the save loader's fitting, under its TryGrow, at most 100 fields
    info.optionValues.resize(size_t(count));
    // alloc-ok: only the save loader's fitting, under its TryGrow, at most 100 fields
    info.defaults.resize(size_t(count));
    int32_t nextInt = 1000, nextString = 2000;
    for (int32_t i = 0; i < count; ++i) t.fieldCodes[size_t(i)] = kinds[i] == 1 ? nextInt++ : nextString++;
    for (auto& entry : t.data)
        for (int32_t i = old; i < count; ++i) {
            if (kinds[i] == 1)
                // alloc-ok: only the save loader's fitting, under its TryGrow, at most 100 fields
                entry.ints.push_back(size_t(i) < defaults.size() ? defaults[size_t(i)] : 0);
            else
                // alloc-ok: only the save loader's fitting, under its TryGrow, at most 100 fields
                entry.strings.emplace_back();
        }
}

void InitVariableDbData(int32_t type, int32_t data) {
    Game_Database& db = VariableDatabase;
    if (type >= 0 && type < db.TypeCount() && data >= 0 && data < db.DataCount(type)) {
        Game_DbData& entry = db.types[size_t(type)].data[size_t(data)];
        for (auto& v : entry.ints) v = 0;
        for (auto& s : entry.strings) s.clear();
        ApplyDbDefaults(db, type, data);
        return;
    }
    // Only a type past the last is named missing; a negative one is passed over.
    if (type >= db.TypeCount())
        ErrorBox(true, FormatMessageText(GetMessageText(u"DB初期化:初期化しようとしたタイプ番号%dがありません"), type),
                 AppendErrorLocation(), "");
    if (data < 0)
        ErrorBox(true,
                 FormatMessageText(GetMessageText(u"DB初期化:初期化しようとしたデータ番号 %d はマイナスです"), data),
                 AppendErrorLocation(), "");
}

bool InsertVariableDbData(int32_t type, int32_t at, int32_t count) {
    Game_Database& db = VariableDatabase;
    if (type < 0 || at < 0 || count < 0 || type >= db.TypeCount()) return false;
    if (int64_t(db.DataCount(type)) + count > kMaxVariableDbRows) return false;
    // A point past the end grows the type first. The rows must stay countable, and the
    // memory for them must be there: room for the inserted rows is made before anything
    // changes, so the insertion itself never moves or fails; rows that cannot be had are
    // reported as a write outside the type.
    const int32_t old = db.DataCount(type);
    if (int64_t(std::max(old, at)) + count > INT32_MAX) return false;
    Game_DbType& t = db.types[size_t(type)];
    if (!MxLib::TryReserve(t.data, size_t(std::max(old, at)) + size_t(count)) ||
        (old <= at && !db.TrySetDataCount(type, at))) {
        DatabaseErrorFlag = 1;
        return false;
    }
    // alloc-ok: within the room made above; the new rows' own values are at most 10000 rows' worth
    t.data.insert(t.data.begin() + at, size_t(count), Game_DbData());
    for (int32_t d = at; d < at + count; ++d) {
        ShapeDbEntry(t.data[size_t(d)], t);
        ApplyDbDefaults(db, type, d);
    }
    return true;
}

bool EraseVariableDbData(int32_t type, int32_t at, int32_t count) {
    Game_Database& db = VariableDatabase;
    if (type < 0 || at < 0 || count < 0 || at >= db.DataCount(type)) return false;
    auto& data = db.types[size_t(type)].data;
    const size_t end = std::min(data.size(), size_t(at) + size_t(count));
    data.erase(data.begin() + at, data.begin() + std::ptrdiff_t(end));
    return true;
}

bool CopyVariableDbData(int32_t type, int32_t to, int32_t from) {
    Game_Database& db = VariableDatabase;
    if (type < 0 || to < 0 || to > kMaxVariableDbRows - 1 || from < 0 || from >= db.DataCount(type)) return false;
    if (db.DataCount(type) <= to) db.SetDataCount(type, to + 1);
    auto& data = db.types[size_t(type)].data;
    data[size_t(to)] = Game_DbData(data[size_t(from)]);
    return true;
}
