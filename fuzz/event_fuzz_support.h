#pragma once
// Shared by the fuzz targets of the event interpreter: three small databases (two types of
// four rows each, and the system database's 24 types), a list of common events and the
// process's one variable store, wired into the event host with a clock that stands still.
#include <cstddef>
#include <cstdint>

#include "data_fuzz_support.h"
#include "mxlib/core/container_growth.h"
#include "runtime/data/common_event.h"
#include "runtime/data/database.h"
#include "runtime/events/event_host.h"
#include "runtime/events/variable_store.h"

namespace EventFuzz {

inline uint64_t StillClock() {
    return 0;
}

// What the containers a game's values size may take in one run.
constexpr size_t kGrowthLimit = size_t(64) << 20;

struct Scene {
    Game_Database user, variable, system;
    Game_CommonEventList commons;
    Game_VariableStore* store = nullptr;

    explicit Scene(int32_t commonEvents) {
        // The databases report their own errors through the error box and its log.
        DataFuzz::Folder();
        // Rows a game's number asks for are made as far as the memory goes; a sanitized
        // allocator ends the process where the memory runs out, so a run may have this much.
        MxLib::ContainerGrowthLimit() = kGrowthLimit;
        Game_DbType type;
        type.fieldCodes = {1000, 1001, 2000};
        Game_DbData entry;
        entry.ints = {1, 2};
        entry.strings = {"s"};
        type.data.assign(4, entry);
        user.kind = 0;
        variable.kind = 1;
        system.kind = 2;
        user.types.assign(2, type);
        variable.types.assign(2, type);
        system.types.assign(24, type);
        for (auto* db : {&user, &variable, &system}) db->typeInfos.resize(db->types.size());
        commons.Resize(commonEvents);
        EventHost.userDatabase = &user;
        EventHost.variableDatabase = &variable;
        EventHost.systemDatabase = &system;
        EventHost.commonEvents = &commons;
        EventHost.clockUs = StillClock;
        static Game_VariableStore instance;
        store = &instance;
        EventHost.store = store;
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
};

}  // namespace EventFuzz
