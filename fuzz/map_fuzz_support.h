#pragma once
// What the map's fuzz targets share: a reader of small values with an occasional full
// one, and a map, a player, a system state, a system database and basic data that the
// event host points at.
#include <cstddef>
#include <cstdint>

#include <fuzzer/FuzzedDataProvider.h>

#include "data_fuzz_support.h"
#include "runtime/data/basic_info.h"
#include "runtime/data/database.h"
#include "runtime/events/event_host.h"
#include "runtime/events/variable_store.h"
#include "runtime/map/game_player.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"

namespace MapFuzz {

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : provider_(data, size) {}
    bool Empty() { return provider_.remaining_bytes() == 0; }
    uint8_t Byte() { return provider_.ConsumeIntegral<uint8_t>(); }
    int32_t Int() { return provider_.ConsumeIntegral<int32_t>(); }
    int32_t Small() {
        const uint8_t pick = Byte();
        return pick >= 240 ? Int() : int32_t(pick % 40) - 8;
    }

private:
    FuzzedDataProvider provider_;
};

struct World {
    Game_MapState map;
    Game_Player player;
    Game_SystemState systemState;
    Game_Database system;
    Game_BasicInfo basic;

    World() {
        DataFuzz::Folder();
        Game_DbType type;
        type.fieldCodes = {2000};
        Game_DbData entry;
        entry.strings = {"g.png"};
        type.data.assign(2, entry);
        system.kind = 2;
        system.types.assign(24, type);
        // A few normal variables for page conditions.
        system.types[14].fieldCodes = {1000};
        system.types[14].data.assign(8, Game_DbData{});
        for (auto& row : system.types[14].data) row.ints = {0};
        system.typeInfos.resize(system.types.size());
        EventHost.mapState = &map;
        EventHost.player = &player;
        EventHost.systemState = &systemState;
        EventHost.systemDatabase = &system;
        EventHost.basicInfo = &basic;
        static Game_VariableStore instance;
        EventHost.store = &instance;
    }

    // A fresh run, store and error log, and an empty map of up to 12 x 12 tiles whose
    // loop flags are bits 0 and 1 of the shape byte read; returns that byte.
    uint8_t Begin(Bytes& in) {
        EventHost.store->Reset();
        Runtime = Game_Runtime();
        Runtime.runState = 1;
        DeleteErrorLog();
        DebugText.clear();  // every box adds to it
        map.Reset();
        map.mapNumber = 1;
        map.mapData.info.width = 1 + in.Byte() % 12;
        map.mapData.info.height = 1 + in.Byte() % 12;
        const uint8_t shape = in.Byte();
        map.loopX = shape & 1;
        map.loopY = shape & 2;
        basic.byteSettings[2] = shape & 4 ? 4 : 8;
        return shape;
    }
};

}  // namespace MapFuzz
