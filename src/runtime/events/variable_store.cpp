/*
 * Reads and writes the values a variable code names, choosing the storage by the code's numeric
 * range. The ranges cover literal numbers, per-map event self variables, common event self
 * integers and strings, ten variable sets, string variables, system values, map event and party
 * character properties, a random draw, and cells of the user, variable and system databases.
 * Integers go through ReadIntSlow and WriteIntSlow, texts through the string methods, and
 * ResolveVariablePointer hands out a pointer into integer storage. A pending selfMapOverride is
 * cleared by the next integer access outside the database ranges or by any string write; failures
 * report through ErrorBox with the error location appended, and reads then give 0, -1 or an error
 * text.
 */
#include "runtime/events/variable_store.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/basic_info.h"
#include "runtime/data/common_event.h"
#include "runtime/data/database.h"
#include "runtime/events/event_host.h"
#include "runtime/events/system_values.h"
#include "runtime/map/game_player.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/error_location.h"
#include "runtime/shell/game_random.h"
#include "runtime/shell/game_runtime.h"

namespace {

// A catalogue text formatted into the 256-byte buffer the messages are built in; a longer
// text is cut at a character boundary.
std::string StoreFormat(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // A negative count means vsnprintf failed to format, and the result is then empty rather than
    // the buffer.
    if (n < 0) return std::string();
    // vsnprintf returns the length the full text would have had, so a longer text is capped at 255
    // bytes, the last byte holding the terminator.
    size_t length = std::min(size_t(n), sizeof buffer - 1);
    if (size_t(n) >= sizeof buffer) {
        while (length > 0 && (uint8_t(buffer[length]) & 0xC0) == 0x80) --length;
    }
    return std::string(buffer, length);  // alloc-ok: at most the 256-byte buffer
}

std::string StoreDecimal(int32_t value) {
    return std::to_string(value);  // alloc-ok: a number's digits
}

struct StoreDbCell {
    int32_t type;
    int32_t data;
    int32_t field;
};

// Type, data and field of a database code, `base` being the first code of its range.
StoreDbCell StoreDecodeDbCode(int32_t code, int32_t base) {
    const int32_t rest = code - base;
    // Type comes from the offset above the base, and data and field from the code's last six
    // digits. Example: 1012003405 with base 1000000000 gives rest 12003405, so type 12, data 34
    // and field 5.
    return {rest / 1000000, (code % 1000000) / 100, code % 100};
}

// Raises a type's data count so that `data` exists. A type that does not exist (its count
// reads -1) reaches the resize, whose box names it, and then the accessor, which refuses
// and reports too; so does a row the memory cannot hold.
void StoreGrowDbType(Game_Database& db, int32_t type, int32_t data) {
    // Growth is skipped when the type already holds the row or MayGrowToHold refuses the size; the
    // new count is data + 1, so data 34 in an empty type makes 35 rows.
    if (db.DataCount(type) <= data && Game_Database::MayGrowToHold(data)) db.TrySetDataCount(type, data + 1);
}

// Items 0 and 1 are the grid coordinates halved, truncated toward zero (gridX 7 gives 3, -3 gives
// -1). Items 2 and 3 are the raw grid values, 4 altitude, 5 the first page option or 0 when there
// is none, 6 direction, and 7 and 8 the pixel position; any other item reads 0.
int32_t StoreCharacterItem(const Game_Character& who, int32_t item) {
    switch (item) {
        case 0: return who.gridX / 2;
        case 1: return who.gridY / 2;
        case 2: return who.gridX;
        case 3: return who.gridY;
        case 4: return who.altitude;
        case 5: return who.pageOptions.empty() ? 0 : who.pageOptions[0];
        case 6: return who.direction;
        case 7: return who.PixelX();
        case 8: return who.PixelY();
        default: return 0;
    }
}

void StoreSetDirection(Game_Character& who, int32_t value, bool isMapEvent) {
    // The value is clamped to 1..9 first. With eight-direction graphics only 5 is replaced, by 2;
    // otherwise a map event turns every odd value into 2, and other characters turn 1, 3 and 5
    // into 2 and 7 and 9 into 8. Example: 12 clamps to 9, and a follower then faces 8.
    int32_t d = std::clamp(value, 1, 9);
    if (who.eightDirectionGraphics) {
        if (d == 5) d = 2;
    } else if (d % 2 == 1) {
        d = isMapEvent || d < 7 ? 2 : 8;
    }
    who.direction = int16_t(d);
}

void StoreWriteCharacterItem(Game_Character& who, int32_t item, int32_t value, bool isMapEvent) {
    // Doing the doubling and the pixel differences in unsigned arithmetic makes them wrap on
    // overflow instead of hitting signed overflow.
    const uint32_t v = uint32_t(value);
    switch (item) {
        // Items 0 and 1 store the doubled value, the inverse of the halving read, so the grid
        // coordinate written is always even.
        case 0: who.gridX = int32_t(v * 2u); break;
        case 1: who.gridY = int32_t(v * 2u); break;
        case 2: who.gridX = value; break;
        case 3: who.gridY = value; break;
        case 4: who.altitude = value; break;
        case 5:
            // A map event's page is refreshed before the write, and a character with no page
            // options gets one so that index 0 exists.
            if (isMapEvent) who.RefreshPage(true);
            if (who.pageOptions.empty()) who.pageOptions.resize(1);
            who.pageOptions[0] = uint8_t(value);
            break;
        case 6:
            if (isMapEvent) who.RefreshPage(true);
            StoreSetDirection(who, value, isMapEvent);
            break;
        // Pixel items move the character by its difference from the current pixel position rather
        // than setting a field: from PixelX 40, a value of 64 moves it by 24.
        case 7: who.MoveByOffset(int32_t(v - uint32_t(who.PixelX())), 0); break;
        case 8: who.MoveByOffset(0, int32_t(v - uint32_t(who.PixelY()))); break;
        default: break;
    }
}

Game_Event* StoreFindMapEvent(int32_t id) {
    // Null when no map is loaded or the map has no event with this id.
    return EventHost.mapState ? EventHost.mapState->FindEvent(id) : nullptr;
}

// Who 0 is the player, 1 to 5 a follower; null when there is no such character.
Game_Character* StoreFindPartyMember(int32_t who) {
    Game_Player* player = EventHost.player;
    if (!player) return nullptr;
    if (who == 0) return player;
    // A negative who converts to a huge size_t and so fails this test too; who equal to the
    // follower count picks the last follower.
    if (size_t(who) > player->followers.size()) return nullptr;
    return &player->followers[size_t(who - 1)];
}

// The message used when SetInt refuses, chosen by the code's database range with the same bounds
// StoreDbOf uses.
const char* StoreDbKindIntError(int32_t code) {
    if (code < 1100000000) return GetMessageText(u"ユーザDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました");
    if (code < 1200000000) return GetMessageText(u"可変DBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました");
    return GetMessageText(u"システムDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました");
}

// The message used when SetString refuses, chosen by the same ranges as StoreDbKindIntError.
const char* StoreDbKindStringError(int32_t code) {
    if (code < 1100000000) return GetMessageText(u"ユーザDBの「変数」を格納すべき場所に「文字列」を代入しようとしました");
    if (code < 1200000000) return GetMessageText(u"可変DBの「変数」を格納すべき場所に「文字列」を代入しようとしました");
    return GetMessageText(u"システムDBの「変数」を格納すべき場所に「文字列」を代入しようとしました");
}

bool StoreIsDbCode(int32_t code) {
    // Only the user, variable and system ranges count; 1200000000 to 1299999999 is not a database
    // code here.
    return (code >= 1000000000 && code <= 1199999999) || (code >= 1300000000 && code <= 1399999999);
}

// The database of a database code and the first code of its range; for the variable
// database the given one when there is one. Null for codes outside the three ranges.
Game_Database* StoreDbOf(int32_t code, Game_Database* variableDb, int32_t& base, bool& isGlobalVariableDb) {
    isGlobalVariableDb = false;
    if (code >= 1000000000 && code <= 1099999999) {
        base = 1000000000;
        return &EventHost.UserDb();
    }
    if (code >= 1100000000 && code <= 1199999999) {
        base = 1100000000;
        // The flag marks the variable database taken from EventHost because no per-call one was
        // given; only then may reads grow it under old compatibility versions.
        isGlobalVariableDb = variableDb == nullptr;
        return variableDb ? variableDb : &EventHost.VariableDb();
    }
    if (code >= 1300000000 && code <= 1399999999) {
        base = 1300000000;
        return &EventHost.SystemDb();
    }
    return nullptr;
}

}  // namespace

Game_VariableStore::Game_VariableStore() {
    // The default constructor fills every table through Reset, which reads the loaded common
    // events and the system database.
    systemState = EventHost.systemState;
    Reset();
}

// The program-start constructor makes only the ten empty variable sets; the common self tables
// stay empty until Reset runs.
Game_VariableStore::Game_VariableStore(ProgramStart) {
    systemState = EventHost.systemState;
    variableSets.resize(10);  // alloc-ok: ten variable sets
}

void Game_VariableStore::Reset() {
    selfMapOverride = -1;
    mapSelfVariables.clear();
    variableSets.clear();
    stringVariables.clear();
    commonSelfInts.clear();
    commonSelfStrings.clear();
    // Every loaded common event gets 100 integer slots and 5 string slots, all zero or empty.
    const size_t commons = size_t(EventHost.CommonEvents().Count());
    // alloc-ok: one entry per loaded common event; a reset has no failure of its own
    commonSelfInts.assign(commons, std::vector<int32_t>(100, 0));
    // alloc-ok: one entry per loaded common event; a reset has no failure of its own
    commonSelfStrings.assign(commons, std::vector<std::string>(5));
    variableSets.resize(10);  // alloc-ok: ten variable sets
    Game_Database& sys = EventHost.SystemDb();
    // The ten sets take their sizes from system database types 14 to 23. With 15 types or fewer
    // they stay empty, and std::max turns a missing type's -1 count into an empty set.
    if (sys.TypeCount() > 15) {
        // alloc-ok: one value per row of the system database's type; a reset has no failure of its own
        for (int32_t i = 0; i < 10; ++i) variableSets[size_t(i)].assign(size_t(std::max(sys.DataCount(14 + i), 0)), 0);
    }
}

int32_t Game_VariableStore::TakeMapNumber() {
    // A non-negative override is used once and then cleared, so the next access goes back to the
    // current map.
    const int32_t map = selfMapOverride >= 0 ? selfMapOverride : EventHost.CurrentMapNumber();
    selfMapOverride = -1;
    return map;
}

int32_t Game_VariableStore::ReadIntSlow(int32_t code, Game_Database* variableDb) {
    // Database codes return before TakeMapNumber, so a pending map override survives them.
    if (code >= 1000000000) {
        int32_t base = 0;
        bool globalVariableDb = false;
        Game_Database* db = StoreDbOf(code, variableDb, base, globalVariableDb);
        if (!db) return 0;
        const StoreDbCell cell = StoreDecodeDbCode(code, base);
        // Reads grow the database only when it is the global variable database and the
        // compatibility version is below 319; otherwise a missing row is left to GetInt.
        if (globalVariableDb && EventHost.CompatibilityVersion() < 319) StoreGrowDbType(*db, cell.type, cell.data);
        return db->GetInt(cell.type, cell.data, cell.field);
    }
    // Every other code consumes the override, including ranges that never look at a map.
    const int32_t map = TakeMapNumber();
    if (code >= 1500000 && code <= 1599999) {
        ErrorBox(true, GetMessageText(u"読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません"),
                 AppendErrorLocation(), "");
        return 0;
    }
    // Below 1000000 the code is a literal and is its own value.
    if (code < 1000000) return code;
    if (code <= 1499999) {
        // The map comes from the current map or the override, not from the code: 1012345 reads
        // event 1234, slot 5. Digits above the last five are dropped, so 1112345 reads the same
        // cell.
        const size_t event = size_t((code % 100000) / 10);
        const size_t slot = size_t(code % 10);
        if (map >= 0 && size_t(map) < mapSelfVariables.size()) {
            const auto& events = mapSelfVariables[size_t(map)];
            if (event < events.size() && slot < events[event].size()) return events[event][slot];
        }
        // A missing map, event or slot reads 0 without an error.
        return 0;
    }
    if (code >= 15000000 && code <= 15999999) {
        const int32_t slot = code % 100;
        // Slots 5 to 9 hold strings and read as 0 here; 15012303 reads common event 123, slot 3.
        if (slot >= 5 && slot <= 9) return 0;
        const size_t common = size_t((code % 1000000) / 100);
        if (common < commonSelfInts.size() && size_t(slot) < commonSelfInts[common].size())
            return commonSelfInts[common][size_t(slot)];
        return 0;
    }
    if (code < 2000000) return 0;
    if (code <= 2999999) return 0;  // the inline read handles the sets
    if (code <= 3999999) {
        ErrorBox(true, StoreFormat(GetMessageText(u"「変数」呼び出し時の呼び出しIDが不適切です => ID %d"), code),
                 AppendErrorLocation(), "");
        // String variable codes are refused with a box and read -1.
        return -1;
    }
    if (code <= 7999999) return 0;
    if (code <= 8999999) {
        // The draw lies in 0 to code - 8000000 inclusive: 8000010 gives range 11, so 0 to 10. The
        // unsigned modulo keeps a negative random value from giving a negative result.
        const uint32_t range = uint32_t(code - 8000000) + 1u;
        return int32_t(uint32_t(GameRandom(int32_t(GameRandomMode::Next))) % range);
    }
    if (code <= 9099999) return ReadSystemValue(*this, code % 1000000);
    if (code <= 9179999) {
        // The event id is the digits after the leading 91 without the last digit, which picks the
        // item: 9100253 reads item 3 of event 25.
        const Game_Event* event = StoreFindMapEvent((code % 9100000) / 10);
        return event ? StoreCharacterItem(*event, code % 10) : 0;
    }
    if (code <= 9189999) {
        const int32_t who = (code - 9180000) / 10;
        if (!EventHost.player) return 0;
        const Game_Character* member = StoreFindPartyMember(who);
        // With a player present but no such member, the read gives -1 rather than 0.
        return member ? StoreCharacterItem(*member, code % 10) : -1;
    }
    // Codes from 9190000 up that are not handled above, the string range included, read 0.
    return 0;
}

std::string Game_VariableStore::ReadStringVariable(int32_t code, Game_Database* variableDb) {
    // Each refused or unknown code returns this text, while a missing entry inside a valid string
    // range returns an empty string.
    static const char kError[] = "<<ERROR>>";
    if (code >= 1500000 && code <= 1599999) {
        ErrorBox(true, GetMessageText(u"読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません"),
                 AppendErrorLocation(), "");
        return kError;
    }
    if (code >= 15000000 && code <= 15999999) {
        const int32_t slot = code % 100;
        // Only slots 5 to 9 are strings, stored at index slot - 5; 15012307 reads common event
        // 123, string 2.
        if (slot < 5 || slot > 9) return kError;
        const size_t common = size_t((code % 1000000) / 100);
        if (common < commonSelfStrings.size() && size_t(slot - 5) < commonSelfStrings[common].size())
            return commonSelfStrings[common][size_t(slot - 5)];
        return std::string();
    }
    if (code >= 3000000 && code <= 3999999) {
        const size_t index = size_t(code % 1000000);
        return index < stringVariables.size() ? stringVariables[index] : std::string();
    }
    if (code >= 9900000 && code <= 9999999) return ReadSystemString(code % 100000);
    if (code >= 1000000000) {
        int32_t base = 0;
        bool globalVariableDb = false;
        Game_Database* db = StoreDbOf(code, variableDb, base, globalVariableDb);
        if (!db) return kError;
        const StoreDbCell cell = StoreDecodeDbCode(code, base);
        // The same growth rule as the integer read applies.
        if (globalVariableDb && EventHost.CompatibilityVersion() < 319) StoreGrowDbType(*db, cell.type, cell.data);
        return db->GetString(cell.type, cell.data, cell.field);
    }
    if (code >= 9100000 && code <= 9189999) {
        // Only item 9, the graphic name, is text for a character; any other item gives the error
        // text.
        if (code % 10 != 9) return kError;
        const Game_Character* who = code <= 9179999 ? StoreFindMapEvent((code % 9100000) / 10)
                                                    : StoreFindPartyMember((code - 9180000) / 10);
        return who ? who->graphicName : std::string(kError);  // alloc-ok: a graphic name or the error text
    }
    return kError;
}

std::string Game_VariableStore::ReadStringVariableHead(int32_t code, Game_Database* variableDb, size_t bytes) {
    // Texts a game can make as large as it likes are cut where they stand, never copied whole.
    const std::string* held = nullptr;
    if (code >= 3000000 && code <= 3999999) {
        const size_t index = size_t(code % 1000000);
        if (index >= stringVariables.size()) return std::string();
        held = &stringVariables[index];  // alloc-ok: a pointer
    } else if (code >= 9900000 && code <= 9999999) {
        return ReadSystemStringHead(code % 100000, bytes);
    } else if (code >= 15000000 && code <= 15999999) {
        const int32_t slot = code % 100;
        const size_t common = size_t((code % 1000000) / 100);
        if (slot >= 5 && slot <= 9 && common < commonSelfStrings.size() &&
            size_t(slot - 5) < commonSelfStrings[common].size())
            held = &commonSelfStrings[common][size_t(slot - 5)];  // alloc-ok: a pointer
    } else if (code >= 1000000000) {
        int32_t base = 0;
        bool globalVariableDb = false;
        if (Game_Database* db = StoreDbOf(code, variableDb, base, globalVariableDb)) {
            const StoreDbCell cell = StoreDecodeDbCode(code, base);
            if (globalVariableDb && EventHost.CompatibilityVersion() < 319) StoreGrowDbType(*db, cell.type, cell.data);
            held = db->StringFieldRef(cell.type, cell.data, cell.field);  // alloc-ok: a pointer
        }
    }
    // A held text is copied only up to its first `bytes` bytes.
    if (held) return held->substr(0, bytes);  // alloc-ok: at most the bytes asked
    // The rest are short: an error text, a stand-in with its report, a graphic name.
    std::string text = ReadStringVariable(code, variableDb);  // alloc-ok: a short text, see above
    if (text.size() > bytes) text.resize(bytes);              // alloc-ok: a cut, never a growth
    return text;
}

void Game_VariableStore::WriteIntSlow(int32_t code, int32_t value, Game_Database* variableDb) {
    if (code >= 1000000000) {
        int32_t base = 0;
        bool globalVariableDb = false;
        Game_Database* db = StoreDbOf(code, variableDb, base, globalVariableDb);
        if (!db) {
            ErrorBox(true,
                     StoreFormat(GetMessageText(u"格納先 %d 代入値 %d  変数処理:エラー、代入できません"), code, value),
                     AppendErrorLocation(), "");
            return;
        }
        const StoreDbCell cell = StoreDecodeDbCode(code, base);
        // Integer writes grow the target type for every database, unlike reads, which grow only
        // the global variable database under old compatibility.
        StoreGrowDbType(*db, cell.type, cell.data);
        // A refused write reports with a message naming the database range the code falls in, plus
        // the code itself.
        if (!db->SetInt(cell.type, cell.data, cell.field, value))
            ErrorBox(true, StoreDbKindIntError(code), AppendErrorLocation(),
                     StoreFormat(GetMessageText(u"格納先 %d"), code));
        return;
    }
    const int32_t map = TakeMapNumber();
    if (code >= 1000000 && code <= 1499999) {
        // With no map number the write is dropped silently.
        if (map < 0) return;
        const size_t event = size_t((code % 100000) / 10);
        const size_t slot = size_t(code % 10);
        // alloc-ok: a loaded map's number and the code's 10,000 events; a write has no failure of its own
        if (mapSelfVariables.size() <= size_t(map)) mapSelfVariables.resize(size_t(map) + 1);
        auto& events = mapSelfVariables[size_t(map)];
        // alloc-ok: a loaded map's number and the code's 10,000 events; a write has no failure of its own
        if (events.size() <= event) events.resize(event + 1);
        auto& slots = events[event];
        if (slots.size() <= slot) slots.resize(slot + 1, 0);
        slots[slot] = value;
        return;
    }
    if (code >= 15000000 && code <= 15999999) {
        const int32_t slot = code % 100;
        if (slot >= 5 && slot <= 9) {
            ErrorBox(true, GetMessageText(u"整数をコモンセルフの文字列域に代入しようとしました"), AppendErrorLocation(),
                     StoreDecimal(code));
            return;
        }
        const size_t common = size_t((code % 1000000) / 100);
        // Unlike string writes, integer writes never grow the common tables; a common event past
        // the loaded ones is ignored silently.
        if (common < commonSelfInts.size() && size_t(slot) < commonSelfInts[common].size())
            commonSelfInts[common][size_t(slot)] = value;
        return;
    }
    if (code >= 2000000 && code <= 2999999) {
        // The set is the hundred-thousands digit and the index is the last five digits: 2100050 is
        // set 1, index 50. Sets are never grown here.
        const size_t set = size_t((code - 2000000) / 100000);
        const int32_t index = code % 100000;
        if (set < variableSets.size() && size_t(index) < variableSets[set].size()) {
            variableSets[set][size_t(index)] = value;
            return;
        }
        // alloc-ok: a box text
        const std::string detail =
            set == 0 ? StoreFormat(GetMessageText(u"エラー：以下の変数の保存領域が確保されていません、通常変数のサイズを%d個に増やしてください"),
                                   index + 1)
                     : StoreFormat(GetMessageText(u"エラー：以下の変数の保存領域が確保されていません、予備変数%dのサイズを%d個に増やしてください"),
                                   int32_t(set), index + 1);
        // The box asks for a size of index + 1, which is 51 for 2100050, with one text for set 0
        // and another naming the spare set.
        ErrorBox(true, AppendErrorLocation(), detail, StoreDecimal(code));
        return;
    }
    // Literal codes below 1000000, 1500000 to 1999999, and 3000000 to 8999999 are dropped without
    // a box.
    if (code < 9000000) return;
    if (code <= 9099999) {
        ApplySystemVariable(*this, code % 1000000, value);
        return;
    }
    if (code <= 9179999) {
        if (Game_Event* event = StoreFindMapEvent((code % 9100000) / 10)) StoreWriteCharacterItem(*event, code % 10, value, true);
        return;
    }
    if (code <= 9189999) {
        const int32_t who = (code - 9180000) / 10;
        Game_Character* member = StoreFindPartyMember(who);
        if (!member) return;
        const int32_t item = code % 10;
        StoreWriteCharacterItem(*member, item, value, false);
        // Writing item 5 of the player or a follower also copies the value into the system state's
        // shadow fields; a follower with no entry there is skipped.
        if (item == 5 && EventHost.systemState) {
            if (who == 0)
                EventHost.systemState->playerShadow = int16_t(value);
            else if (size_t(who) <= EventHost.systemState->followerShadows.size())
                EventHost.systemState->followerShadows[size_t(who - 1)] = value;
        }
    }
}

void Game_VariableStore::WriteStringVariable(int32_t code, Game_Database* variableDb, const std::string& text) {
    // String writes clear the map override directly instead of taking it.
    selfMapOverride = -1;
    if (code >= 1500000 && code <= 1599999) {
        ErrorBox(true, GetMessageText(u"格納先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数指定]です､格納できません"),
                 AppendErrorLocation(), "");
        return;
    }
    if (code >= 15000000 && code <= 15999999) {
        const int32_t slot = code % 100;
        if (slot < 5 || slot > 9) {
            ErrorBox(true, GetMessageText(u"文字列をコモンセルフの整数域に代入しようとしました"), AppendErrorLocation(),
                     StoreFormat(GetMessageText(u"格納先 %d"), code));
            return;
        }
        const size_t common = size_t((code % 1000000) / 100);
        // alloc-ok: the code's 10,000 common events of five strings; a write has no failure of its own
        if (commonSelfStrings.size() <= common) commonSelfStrings.resize(common + 1);
        auto& strings = commonSelfStrings[common];
        // alloc-ok: the code's 10,000 common events of five strings; a write has no failure of its own
        if (strings.size() < size_t(slot - 4)) strings.resize(size_t(slot - 4));
        strings[size_t(slot - 5)] = text;
        return;
    }
    if (code >= 3000000 && code <= 3999999) {
        const size_t index = size_t(code % 1000000);
        // alloc-ok: the code's 1,000,000 string variables; a write has no failure of its own
        if (stringVariables.size() <= index) stringVariables.resize(index + 1);
        stringVariables[index] = text;
        return;
    }
    if (code >= 9900000 && code <= 9999999) {
        WriteSystemString(code % 100000, text);
        return;
    }
    // StoreIsDbCode excludes the 1200000000 range, so StoreDbOf cannot return null below; that
    // range falls through to the final error box.
    if (StoreIsDbCode(code)) {
        int32_t base = 0;
        bool globalVariableDb = false;
        Game_Database* db = StoreDbOf(code, variableDb, base, globalVariableDb);
        const StoreDbCell cell = StoreDecodeDbCode(code, base);
        StoreGrowDbType(*db, cell.type, cell.data);
        if (!db->SetString(cell.type, cell.data, cell.field, text))
            ErrorBox(true, StoreDbKindStringError(code), AppendErrorLocation(),
                     StoreFormat(GetMessageText(u"格納先 %d"), code));
        return;
    }
    if (code >= 9100000 && code <= 9189999 && code % 10 == 9) {
        if (code <= 9179999) {
            Game_Event* event = StoreFindMapEvent((code % 9100000) / 10);
            if (!event) return;
            // A map event's page is refreshed before its new graphic name is set; party members
            // get no refresh.
            event->RefreshPage(true);
            event->SetGraphicName(text);
        } else {
            Game_Character* member = StoreFindPartyMember((code - 9180000) / 10);
            if (!member) return;
            member->SetGraphicName(text);
        }
        // The runtime is flagged that a character graphic changed, after either kind of character.
        EventHost.Run().characterGraphicsChanged = true;
        return;
    }
    // Other character items are integer slots, and writing text to them is ignored without a box.
    if (code >= 9100000 && code <= 9189999) return;
    // Every remaining code gets a box carrying the code and the text.
    ErrorBox(true,
             StoreFormat(
                 GetMessageText(
                     u"格納先 %d 代入値「%s」  文字列操作：「文字列」を格納すべき場所に「変数」を代入しようとしました"),
                 code, text.c_str()),
             AppendErrorLocation(), "");
}

bool Game_VariableStore::IsIntegerVariable(int32_t code) {
    // String-holding codes are listed first, and anything not named here or in a database counts
    // as an integer, unused ranges included. The character range here reaches 9199999.
    if (code >= 1600005 && code <= 1600009) return false;
    if (code >= 3000000 && code <= 3999999) return false;
    if (code >= 9100000 && code <= 9199999 && code % 10 == 9) return false;
    if (code >= 9900000 && code <= 9999999) return false;
    if (code >= 15000000 && code <= 15999999 && code % 100 >= 5 && code % 100 <= 9) return false;
    if (StoreIsDbCode(code)) {
        int32_t base = 0;
        bool globalVariableDb = false;
        // The variable database checked is always the global one, since no per-call database is
        // passed; the answer is true only when the field's kind is 1.
        Game_Database* db = StoreDbOf(code, nullptr, base, globalVariableDb);
        const StoreDbCell cell = StoreDecodeDbCode(code, base);
        return db->FieldKind(cell.type, cell.field) == 1;
    }
    return true;
}

int32_t* Game_VariableStore::ResolveVariablePointer(int32_t code, int32_t commonEvent) {
    // Above 16000000 only database cells give a pointer, taken from the global databases;
    // 1200000000 to 1299999999 gives null.
    if (code > 16000000) {
        if (!StoreIsDbCode(code)) return nullptr;
        int32_t base = 0;
        bool globalVariableDb = false;
        Game_Database* db = StoreDbOf(code, nullptr, base, globalVariableDb);
        const StoreDbCell cell = StoreDecodeDbCode(code, base);
        return db->IntFieldRef(cell.type, cell.data, cell.field);
    }
    if (code >= 2000000 && code <= 2999999) {
        const size_t set = size_t((code - 2000000) / 100000);
        const size_t index = size_t(code % 100000);
        return set < variableSets.size() && index < variableSets[set].size() ? &variableSets[set][index] : nullptr;
    }
    // Without a current common event, every remaining code gives null, the absolute common-self
    // range included.
    if (commonEvent < 0) return nullptr;
    if (code >= 1600005 && code <= 1600009) return nullptr;
    if (code >= 1600000 && code <= 1600099) {
        // Relative codes index the store EventHost holds when there is one, which may not be this
        // store; 1600012 in common event 4 points at slot 12 of entry 4.
        Game_VariableStore& global = EventHost.store ? *EventHost.store : *this;
        const size_t slot = size_t(code - 1600000);
        if (size_t(commonEvent) < global.commonSelfInts.size() && slot < global.commonSelfInts[size_t(commonEvent)].size())
            return &global.commonSelfInts[size_t(commonEvent)][slot];
        return nullptr;
    }
    if (code >= 15000000 && code <= 15999999) {
        const int32_t slot = code % 100;
        // String slots 5 to 9 have no integer to point at.
        if (slot >= 5 && slot <= 9) return nullptr;
        const size_t common = size_t((code % 1000000) / 100);
        if (common < commonSelfInts.size() && size_t(slot) < commonSelfInts[common].size())
            return &commonSelfInts[common][size_t(slot)];
    }
    return nullptr;
}
