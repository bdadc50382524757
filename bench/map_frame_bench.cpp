// One frame update of a 200 x 200 map whose events walk by repeating routes of random and
// straight steps, for 200, 500 and 1,000 events. Every step asks every other event and
// the player whether they block it, so the cost grows with the square of the count.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "runtime/data/basic_info.h"
#include "runtime/events/event_host.h"
#include "runtime/events/system_values.h"
#include "runtime/events/variable_store.h"
#include "runtime/map/game_player.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/game_random.h"

namespace {

struct MapBenchWorld {
    Game_MapState map;
    Game_Player player;
    Game_SystemState systemState;
    Game_BasicInfo basic;

    // The store is static so it outlives each world. EventHost keeps a pointer to it, and every
    // world built in the run shares the same variables.
    explicit MapBenchWorld(int32_t events) {
        static Game_VariableStore store;
        EventHost.store = &store;
        EventHost.mapState = &map;
        EventHost.player = &player;
        EventHost.systemState = &systemState;
        EventHost.basicInfo = &basic;
        ApplySystemVariable(store, 129, 100);
        ApplySystemVariable(store, 130, 100);
        GameRandom(2, 12345);
        map.mapNumber = 1;
        map.mapData.info.width = map.mapData.info.height = 200;
        map.mapData.ResetTileLayers();
        // Every 37th cell of the first tile layer (0, 37, 74, ...) holds tile 1 and the rest hold
        // 0, so obstacles are scattered evenly over the map.
        for (int32_t i = 0; i < 200 * 200; ++i) map.mapData.layers[size_t(i)] = (i % 37 == 0) ? 1 : 0;
        map.chipFlags.assign(40, 0);
        map.chipFlags[33] = 0xF;
        Game_MoveRoute route;
        route.option5 = 1 | 2;  // repeat, skip
        for (uint8_t code : {16, 2, 16, 1, 0, 16, 3}) {
            Game_MoveCommand command;
            command.code = code;
            route.commands.push_back(command);
        }
        for (int32_t i = 0; i < events; ++i) {
            Game_MapEventData definition;
            definition.id = i;
            map.mapData.events.push_back(definition);
            Game_Event event;
            event.id = i;
            // Start cells are spread by multiples of 7 and 13. Event 3, for example, starts at
            // grid (21, 39).
            event.gridX = (i * 7) % 400;
            event.gridY = (i * 13) % 400;
            // Precise coordinates are the grid cell times 64, so event 3 starts at (1344, 2496).
            event.preciseX = event.gridX * 64;
            event.preciseY = event.gridY * 64;
            event.graphicName = "e.png";
            event.moveType = 1;
            event.moveFrequency = 1;
            event.ownRoute = route;
            map.events.push_back(event);
        }
        player.gridX = player.gridY = 200;
    }
    // Resetting EventHost here drops its pointers into this world's members before they are
    // destroyed.
    ~MapBenchWorld() { EventHost = GlobalEventHost(); }
};

void BM_MapFrameUpdate(benchmark::State& state) {
    MapBenchWorld world(int32_t(state.range(0)));
    for (auto _ : state) {
        world.map.FrameUpdate();
        // Passing the events' storage to DoNotOptimize keeps the compiler from discarding the
        // frame update's work.
        benchmark::DoNotOptimize(world.map.events.data());
    }
    // One item is one event updated in one frame, so items_per_second compares fairly across the
    // 200, 500 and 1,000 event runs.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MapFrameUpdate)->Arg(200)->Arg(500)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
