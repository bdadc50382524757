#pragma once
// The storage a pre-compiled line reads and writes, kept as a tagged index rather than a
// pointer so that it cannot dangle when rows shift, lists grow or a save replaces the
// store: each use resolves it afresh, and what is gone reads 0 and takes no writes.
#include <cstdint>

#include "runtime/data/event_data.h"
#include "runtime/events/event_host.h"
#include "runtime/events/variable_store.h"

class Game_Database;

enum class BoundKind : uint8_t {
    LineArgument = 0,   // an element of the line's own intArgs
    VariableSet = 1,    // set, index
    CommonSelf = 2,     // common event, slot
    DatabaseCell = 3,   // database selector, type, data, field
    Database = 4,       // database selector (0 user, 1 variable, 2 system)
    FieldDefault = 5,   // database selector, type, field: the field's default value
};

int64_t BindLineArgument(int32_t index);
int64_t BindVariableSet(int32_t set, int32_t index);
int64_t BindCommonSelf(int32_t commonEvent, int32_t slot);
int64_t BindDatabaseCell(int32_t selector, int32_t type, int32_t data, int32_t field);
int64_t BindDatabase(int32_t selector);
int64_t BindFieldDefault(int32_t selector, int32_t type, int32_t field);

// True for a binding of the line's own literal, which reads no storage.
inline bool IsLineArgumentBinding(int64_t binding) {
    return (uint64_t(binding) >> 56) == uint64_t(BoundKind::LineArgument);
}

// The int32 the binding names now, or null when it no longer exists.
int32_t* ResolveBoundValueSlow(int64_t binding, Game_EventCommand& line);

// The common cases of the pre-compiled lines, the variable sets and the line's own
// literals, resolve inline: they run millions of times a frame.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline int32_t* ResolveBoundValue(int64_t binding, Game_EventCommand& line) {
    const uint64_t bits = uint64_t(binding);
    const uint64_t kind = bits >> 56;
    if (kind == uint64_t(BoundKind::VariableSet)) {
        Game_VariableStore* store = EventHost.store;
        if (!store) return nullptr;
        const uint64_t set = (bits >> 32) & 0xFFFFFF;
        const uint64_t index = bits & 0xFFFFFFFFu;
        auto& sets = store->variableSets;
        return set < sets.size() && index < sets[set].size() ? &sets[set][index] : nullptr;
    }
    if (kind == uint64_t(BoundKind::LineArgument)) {
        const uint64_t index = bits & 0xFFFFFFFFu;
        return index < line.intArgs.size() ? &line.intArgs[index] : nullptr;
    }
    return ResolveBoundValueSlow(binding, line);
}
// The database a `Database` binding names, or null.
Game_Database* ResolveBoundDatabaseSlow(int64_t binding);
// The variable database, which pre-compiled database lines name most, resolves inline.
inline Game_Database* ResolveBoundDatabase(int64_t binding) {
    if (uint64_t(binding) == (uint64_t(BoundKind::Database) << 56 | 1u) && EventHost.variableDatabase)
        return EventHost.variableDatabase;
    return ResolveBoundDatabaseSlow(binding);
}
