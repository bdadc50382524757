/*
 * Packs a reference to an int32 in storage, or to a database, into one 64-bit binding and resolves
 * it again. The top 8 bits hold the BoundKind and the low 56 bits a kind-specific payload. The
 * Bind functions build bindings; ResolveBoundValueSlow and ResolveBoundDatabaseSlow unpack them
 * and check every index against the current containers on each call, returning null for whatever
 * no longer exists.
 */
#include "runtime/events/bound_value.h"

#include "runtime/data/database.h"
#include "runtime/data/event_data.h"
#include "runtime/events/event_host.h"
#include "runtime/events/variable_store.h"

namespace {

// Bits of the payload above 55 are dropped so they cannot spill into the kind byte. Example: kind
// 1 with payload 0x200000005 gives 0x0100000200000005.
int64_t BoundPack(BoundKind kind, uint64_t payload) {
    return int64_t((uint64_t(kind) << 56) | (payload & ((uint64_t(1) << 56) - 1)));
}

// Any selector above 2 gives null, so every binding that carries one resolves to nothing.
Game_Database* BoundDatabaseBySelector(uint64_t selector) {
    switch (selector) {
        case 0: return &EventHost.UserDb();
        case 1: return &EventHost.VariableDb();
        case 2: return &EventHost.SystemDb();
        default: return nullptr;
    }
}

}  // namespace

int64_t BindLineArgument(int32_t index) {
    return BoundPack(BoundKind::LineArgument, uint32_t(index));
}

// Only the low 8 bits of the set are kept (bits 32 to 39); the index takes bits 0 to 31.
int64_t BindVariableSet(int32_t set, int32_t index) {
    return BoundPack(BoundKind::VariableSet, (uint64_t(uint8_t(set)) << 32) | uint32_t(index));
}

int64_t BindCommonSelf(int32_t commonEvent, int32_t slot) {
    return BoundPack(BoundKind::CommonSelf, (uint64_t(uint16_t(commonEvent)) << 32) | uint32_t(slot));
}

// Layout: selector in bits 48 to 55, type in 40 to 47, data in 16 to 39 (its low 24 bits), field
// in 0 to 15. ResolveBoundValueSlow reads back exactly these masks.
int64_t BindDatabaseCell(int32_t selector, int32_t type, int32_t data, int32_t field) {
    return BoundPack(BoundKind::DatabaseCell, (uint64_t(uint8_t(selector)) << 48) | (uint64_t(uint8_t(type)) << 40) |
                                                  (uint64_t(uint32_t(data) & 0xFFFFFFu) << 16) | uint16_t(field));
}

int64_t BindDatabase(int32_t selector) {
    return BoundPack(BoundKind::Database, uint8_t(selector));
}

// Layout: selector in bits 48 to 55, type in 24 to 47, field in 0 to 23.
int64_t BindFieldDefault(int32_t selector, int32_t type, int32_t field) {
    // The line's own type and field numbers, up to 999999 each: all their bits are kept.
    return BoundPack(BoundKind::FieldDefault, (uint64_t(uint8_t(selector)) << 48) |
                                                  (uint64_t(uint32_t(type) & 0xFFFFFFu) << 24) |
                                                  (uint32_t(field) & 0xFFFFFFu));
}

int32_t* ResolveBoundValueSlow(int64_t binding, Game_EventCommand& line) {
    const uint64_t bits = uint64_t(binding);
    const auto kind = BoundKind(bits >> 56);
    const uint64_t payload = bits & ((uint64_t(1) << 56) - 1);
    switch (kind) {
        case BoundKind::LineArgument: {
            const uint64_t index = payload & 0xFFFFFFFFu;
            // The index is compared as unsigned, so a negative index packed through uint32_t fails
            // the bounds check.
            return index < line.intArgs.size() ? &line.intArgs[index] : nullptr;
        }
        case BoundKind::VariableSet: {
            if (!EventHost.store) return nullptr;
            auto& sets = EventHost.store->variableSets;
            const uint64_t set = payload >> 32;
            const uint64_t index = payload & 0xFFFFFFFFu;
            return set < sets.size() && index < sets[set].size() ? &sets[set][index] : nullptr;
        }
        case BoundKind::CommonSelf: {
            if (!EventHost.store) return nullptr;
            auto& commons = EventHost.store->commonSelfInts;
            const uint64_t common = payload >> 32;
            const uint64_t slot = payload & 0xFFFFFFFFu;
            return common < commons.size() && slot < commons[common].size() ? &commons[common][slot] : nullptr;
        }
        case BoundKind::DatabaseCell: {
            Game_Database* db = BoundDatabaseBySelector(payload >> 48);
            if (!db) return nullptr;
            const auto type = int32_t((payload >> 40) & 0xFF);
            const auto data = int32_t((payload >> 16) & 0xFFFFFF);
            const auto field = int32_t(payload & 0xFFFF);
            return db->IntFieldRef(type, data, field);
        }
        case BoundKind::FieldDefault: {
            Game_Database* db = BoundDatabaseBySelector(payload >> 48);
            const auto type = size_t((payload >> 24) & 0xFFFFFF);
            const auto field = size_t(payload & 0xFFFFFF);
            if (!db || type >= db->typeInfos.size()) return nullptr;
            auto& defaults = db->typeInfos[type].defaults;
            return field < defaults.size() ? &defaults[field] : nullptr;
        }
        // A Database binding names no int32; it resolves only through ResolveBoundDatabaseSlow.
        case BoundKind::Database:
        default: return nullptr;
    }
}

Game_Database* ResolveBoundDatabaseSlow(int64_t binding) {
    const uint64_t bits = uint64_t(binding);
    if (BoundKind(bits >> 56) != BoundKind::Database) return nullptr;
    // The selector sits in the low 8 bits, as BindDatabase packs it.
    return BoundDatabaseBySelector(bits & 0xFF);
}
