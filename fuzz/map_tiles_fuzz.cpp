// Tile values come from map files and events, chip flags from tile sets and events, the
// scroll, shake and zoom from events: whatever they hold, the tile passes, the depth rows
// and the autotile query stay inside the map, the chip tables and the 200 x 200 cell tables.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "data_fuzz_support.h"
#include "mxlib/core/library.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graphics_state.h"
#include "runtime/data/basic_info.h"
#include "runtime/events/event_host.h"
#include "runtime/events/system_values.h"
#include "runtime/events/variable_store.h"
#include "runtime/map/game_player.h"
#include "runtime/map/map_context.h"
#include "runtime/map/map_state.h"
#include "runtime/map/map_tiles.h"
#include "runtime/map/map_view.h"
#include "runtime/presentation/graphic_cache.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"

namespace {

// A blank image cached under `name` cut into cells, as the graphic cache keeps a file.
void TilesFuzzCacheImage(const char* name, int32_t w, int32_t h, int32_t cell) {
    // Each cell is derived from the whole blank image, row by row, and is listed after it, so the
    // list holds 1 + columns * rows handles. For example, 48 x 80 with 8-pixel cells gives 6
    // columns, 10 rows and 61 handles.
    const MxLib::HANDLE_ID whole = MxLib::GraphCreateBlank(w, h, 0);
    std::vector<int32_t> list{whole};
    for (int32_t y = 0; y < h / cell; ++y)
        for (int32_t x = 0; x < w / cell; ++x) list.push_back(MxLib::GraphDerive(x * cell, y * cell, cell, cell, whole));
    // The name maps to the entry count read before the pushes, which is the index of the new
    // entry, so all four parallel lists must grow together.
    GraphicCache.nameMap[name] = GraphicCache.EntryCount();
    GraphicCache.handleLists.push_back(list);
    GraphicCache.columnCounts.push_back(w / cell);
    GraphicCache.rowCounts.push_back(h / cell);
}

// Shared state built once: the event host points at its map, player, system state and basic data,
// tile and screen sizes are fixed at 16 and 64 x 48, graphics start, and four blank images are
// cached.
struct TilesFuzzWorld {
    Game_MapState map;
    Game_Player player;
    Game_SystemState systemState;
    Game_BasicInfo basic;

    TilesFuzzWorld() {
        DataFuzz::Folder();
        static Game_VariableStore store;
        EventHost.store = &store;
        EventHost.mapState = &map;
        EventHost.player = &player;
        EventHost.systemState = &systemState;
        EventHost.basicInfo = &basic;
        TileSize = 16;
        ScreenWidth = 64;
        ScreenHeight = 48;
        MxLib::LibSystemStateGet().initialised = 1;
        MxLib::MainScreenSizeSet(64, 48);
        MxLib::GraphicsStateGet().colorBits = 32;
        MxLib::GraphicsInit();
        MxLib::DrawScreenSet(-2);
        TilesFuzzCacheImage("base", 128, 32, 16);
        // The autotile sheets differ in size, 48 x 80, 8 x 8 and 16 x 16, all in 8-pixel cells, so
        // drawing meets both the full sheet and smaller ones.
        TilesFuzzCacheImage("auto_wide", 48, 80, 8);
        TilesFuzzCacheImage("auto_small", 8, 8, 8);
        TilesFuzzCacheImage("auto_short", 16, 16, 8);
    }
};

int32_t TilesFuzzCell(FuzzedDataProvider& in) {
    const uint8_t pick = in.ConsumeIntegral<uint8_t>();
    if (pick < 100) return pick % 40;
    if (pick < 130) return 100000;
    if (pick < 230) return int32_t(pick % 34) * 100000 + in.ConsumeIntegral<uint16_t>() % 10000;
    return in.ConsumeIntegral<int32_t>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TilesFuzzWorld world;
    Game_MapState& map = world.map;
    // Runtime, error log and debug text are reset on every run, because the world is static.
    Runtime = Game_Runtime();
    Runtime.runState = 1;
    DeleteErrorLog();
    DebugText.clear();  // every box adds to it
    FuzzedDataProvider in(data, size);

    map.Reset();
    map.mapNumber = 1;
    map.mapData.info.width = 1 + in.ConsumeIntegral<uint8_t>() % 12;
    map.mapData.info.height = 1 + in.ConsumeIntegral<uint8_t>() % 12;
    const uint8_t shape = in.ConsumeIntegral<uint8_t>();
    map.loopX = shape & 1;
    map.loopY = shape & 2;
    map.mapData.ResetTileLayers();
    // Bit 2 of the shape byte resizes the layers to any length 0..255, whatever the map's size.
    if (shape & 4) map.mapData.layers.resize(in.ConsumeIntegral<uint8_t>());
    for (auto& cell : map.mapData.layers) cell = TilesFuzzCell(in);
    map.chipFlags.assign(in.ConsumeIntegral<uint8_t>() % 64, 0);
    // Chip flags here are full 32-bit values.
    for (auto& flags : map.chipFlags) flags = in.ConsumeIntegral<int32_t>();
    // Bit 3 chooses between the cached base image and no name. Each of the 31 autotile slots picks
    // one of the four names, the empty one included.
    map.baseImageName = shape & 8 ? "base" : "";
    map.autotileImageNames.assign(31, std::string());
    const char* const autotiles[] = {"", "auto_wide", "auto_small", "auto_short"};
    for (auto& name : map.autotileImageNames) name = autotiles[in.ConsumeIntegral<uint8_t>() % 4];
    map.animationCounter = in.ConsumeIntegralInRange<int32_t>(0, 2399999);
    // The display position is divided by 64 here and by 4 again for the view's scroll origin.
    map.displayX = in.ConsumeIntegral<int32_t>() / 64;
    map.displayY = in.ConsumeIntegral<int32_t>() / 64;
    map.shakeOffsetX = in.ConsumeIntegralInRange<int32_t>(-64, 64);
    map.shakeOffsetY = in.ConsumeIntegralInRange<int32_t>(-64, 64);
    // Zoom stays 100 unless bit 4 of the shape byte is set, in which case it takes a value in
    // -10..1000, so zero and negative zooms are included.
    map.zoom.currentZoom = shape & 16 ? in.ConsumeIntegralInRange<int32_t>(-10, 1000) : 100;
    map.zoom.currentX = in.ConsumeIntegralInRange<int32_t>(-5000, 5000);
    map.zoom.currentY = in.ConsumeIntegralInRange<int32_t>(-5000, 5000);
    // System value 139 follows bit 5 of the shape byte, and 121 is set to 0.
    ApplySystemVariable(*EventHost.store, 139, shape & 32 ? 1 : 0);
    ApplySystemVariable(*EventHost.store, 121, 0);
    // The view row shift in the tile draw cache lies in -300..10.
    Runtime.tileDrawCache[Game_Runtime::kViewRowShift] = in.ConsumeIntegralInRange<int32_t>(-300, 10);

    map.events.clear();
    map.mapData.events.clear();
    const int events = in.ConsumeIntegral<uint8_t>() % 4;
    for (int i = 0; i < events; ++i) {
        Game_Event event;
        event.id = i;
        // Event positions and the player's y are any 32-bit values divided by 4. Cell heights
        // range up to 4096.
        event.preciseX = in.ConsumeIntegral<int32_t>() / 4;
        event.preciseY = in.ConsumeIntegral<int32_t>() / 4;
        event.drawnAbove = in.ConsumeBool();
        event.cellHeight = in.ConsumeIntegralInRange<int32_t>(0, 4096);
        map.events.push_back(event);
    }
    world.player.preciseY = in.ConsumeIntegral<int32_t>() / 4;

    {
        // The view lives in its own block, so it is destroyed before return while the cached
        // images stay.
        MapView view;
        view.SetScrollOrigin(map.displayX / 4, map.displayY / 4);
        view.Draw();
        MapView_TileLayers& tiles = view.TileLayers();
        // Up to four extra layer draws, with layer 0..2 and any value, stop early once the input
        // runs out.
        for (int i = 0; i < 4 && in.remaining_bytes() > 0; ++i)
            tiles.Draw(in.ConsumeIntegralInRange<int32_t>(0, 2), in.ConsumeIntegral<int32_t>());
        // The autotile piece query gets kind -1..6, layer -1..3, any value and position, and a
        // flag bit.
        const int32_t kind = in.ConsumeIntegralInRange<int32_t>(-1, 6);
        const int32_t value = in.ConsumeIntegral<int32_t>();
        const int32_t x = in.ConsumeIntegral<int32_t>();
        const int32_t y = in.ConsumeIntegral<int32_t>();
        const int32_t layer = in.ConsumeIntegralInRange<int32_t>(-1, 3);
        tiles.AutotilePieceCode(kind, value, x, y, layer, in.ConsumeIntegral<int32_t>() & 1);
    }
    return 0;
}
