// One frame of the map on a 640x480 screen with 16-pixel tiles: a 200 x 200 map with three
// tile layers (base tiles, autotiles on a third of the cells, scattered upper tiles) and
// 500 events of two sprite sizes walking by repeating routes. The whole frame (map update,
// scroll, depth rows, tile passes, sprites), the map view's draw, and the tile passes alone
// beside pixman compositing the same tile blits (whole tiles and autotile quarters, alpha
// over) in the same run. An iteration is one frame. The tile benchmarks run on images of
// random pixels (argument 0) and on images made of runs like real tile sets (argument 1:
// opaque base tiles, autotiles and sprites of opaque and clear runs with soft edges).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <memory>
#include <random>
#include <vector>

#include "soft_front_end.h"

#include "mxlib/core/library.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/image/base_image.h"
#include "runtime/data/basic_info.h"
#include "runtime/events/event_host.h"
#include "runtime/events/system_values.h"
#include "runtime/events/variable_store.h"
#include "runtime/map/game_player.h"
#include "runtime/map/map_image_settings.h"
#include "runtime/map/map_state.h"
#include "runtime/map/map_tiles.h"
#include "runtime/map/map_view.h"
#include "runtime/presentation/graphic_cache.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/game_random.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"

namespace {

constexpr int32_t kDrawTile = 16, kDrawMapSide = 200, kDrawEvents = 500;
constexpr int32_t kDrawScreenW = 640, kDrawScreenH = 480;
constexpr int32_t kDrawScrollX = 1605, kDrawScrollY = 1603;

// Which pixels the images get.
bool g_drawBenchRuns = false;

// Pixels of the tile-set images: mostly opaque, some clear and half-clear pixels, scattered
// at random or (g_drawBenchRuns) in runs; image 1 is the base tile set.
std::vector<uint32_t> DrawBenchPixels(int32_t w, int32_t h, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint32_t r = uint32_t(rng());
        uint32_t a = (r & 7) == 0 ? 0 : (r & 7) == 1 ? 0x80 : 0xFF;
        if (g_drawBenchRuns) {
            const int32_t x = int32_t(i % size_t(w)), y = int32_t(i / size_t(w));
            const int32_t band = (x + 2 * y) % 12;
            a = seed == 1 ? 0xFF : band < 5 ? 0 : band == 5 || band == 11 ? 0x80 : 0xFF;
        }
        pixels[i] = a << 24 | (r >> 8 & 0xFFFFFF);
    }
    return pixels;
}

// Caches an image under `name` cut into cells, as the graphic cache would from a file.
void DrawBenchCacheImage(const char* name, int32_t w, int32_t h, int32_t cellW, int32_t cellH, uint32_t seed) {
    MxLib::BASEIMAGE image{};
    MxLib::BaseImageCreateArgb8(w, h, &image);
    const std::vector<uint32_t> pixels = DrawBenchPixels(w, h, seed);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t p = pixels[size_t(y * w + x)];
            MxLib::BaseImagePixelSet(&image, x, y, int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF),
                                     int(p >> 24));
        }
    const MxLib::HANDLE_ID whole = MxLib::GraphCreateFromBaseImage(&image);
    MxLib::BaseImageRelease(&image);
    std::vector<int32_t> list{whole};
    for (int32_t y = 0; y < h / cellH; ++y)
        for (int32_t x = 0; x < w / cellW; ++x)
            list.push_back(MxLib::GraphDerive(x * cellW, y * cellH, cellW, cellH, whole));
    GraphicCache.nameMap[name] = GraphicCache.EntryCount();
    GraphicCache.handleLists.push_back(list);
    GraphicCache.columnCounts.push_back(w / cellW);
    GraphicCache.rowCounts.push_back(h / cellH);
}

struct MapDrawWorld {
    Game_MapState map;
    Game_Player player;
    Game_SystemState systemState;
    Game_BasicInfo basic;
    std::unique_ptr<MapView> view;

    MapDrawWorld() {
        static Game_VariableStore store;
        EventHost.store = &store;
        EventHost.mapState = &map;
        EventHost.player = &player;
        EventHost.systemState = &systemState;
        EventHost.basicInfo = &basic;
        TileSize = kDrawTile;
        ScreenWidth = kDrawScreenW;
        ScreenHeight = kDrawScreenH;
        ScreenScale = 1;
        for (int32_t n : {121, 122, 61, 66}) ApplySystemVariable(store, n, n == 61 || n == 66 ? -1 : 0);
        ApplySystemVariable(store, 139, 1);
        ApplySystemVariable(store, 129, 100);
        ApplySystemVariable(store, 130, 100);
        GameRandom(2, 12345);
        SoftFrontEndStart(kDrawScreenW, kDrawScreenH);
        MxLib::DrawScreenSet(-2);
        DrawBenchCacheImage("bench_base.png", 8 * kDrawTile, 2 * kDrawTile, kDrawTile, kDrawTile, 1);
        DrawBenchCacheImage("bench_auto.png", 3 * kDrawTile, 5 * kDrawTile, kDrawTile / 2, kDrawTile / 2, 2);
        // A character sheet of 6 x 4 cells of 16 x 16 and one of 24 x 32, for half the events each.
        DrawBenchCacheImage("bench_small.png", 6 * kDrawTile, 4 * kDrawTile, kDrawTile, kDrawTile, 3);
        DrawBenchCacheImage("bench_large.png", 6 * 24, 4 * 32, 24, 32, 4);

        map.mapNumber = 1;
        map.mapData.info.width = map.mapData.info.height = kDrawMapSide;
        map.mapData.ResetTileLayers();
        std::mt19937 rng(3);
        const size_t cells = size_t(kDrawMapSide) * kDrawMapSide;
        for (size_t i = 0; i < cells; ++i) {
            map.mapData.layers[i] = int32_t(rng() % 16);
            map.mapData.layers[cells + i] = rng() % 3 == 0
                                                ? 200000 + int32_t(rng() % 5) * 1000 + int32_t(rng() % 5) * 100 +
                                                      int32_t(rng() % 5) * 10 + int32_t(rng() % 5)
                                                : 100000;
            map.mapData.layers[2 * cells + i] = rng() % 11 == 0 ? int32_t(rng() % 16) : 100000;
        }
        map.chipFlags.assign(48, 0);
        map.chipFlags[33] = 0xF;
        map.baseImageName = "bench_base.png";
        map.autotileImageNames.assign(31, std::string());
        map.autotileImageNames[0] = "bench_auto.png";
        Game_MoveRoute route;
        route.option5 = 1 | 2;  // repeat, skip
        for (uint8_t code : {16, 2, 16, 1, 0, 16, 3}) {
            Game_MoveCommand command;
            command.code = code;
            route.commands.push_back(command);
        }
        for (int32_t i = 0; i < kDrawEvents; ++i) {
            Game_MapEventData definition;
            definition.id = i;
            map.mapData.events.push_back(definition);
            Game_Event event;
            event.id = i;
            // Half of them on the screen's part of the map, half anywhere.
            event.gridX = i % 2 ? 200 + (i * 7) % 80 : (i * 7) % 400;
            event.gridY = i % 2 ? 200 + (i * 13) % 60 : (i * 13) % 400;
            event.preciseX = event.gridX * 64;
            event.preciseY = event.gridY * 64;
            event.graphicName = i % 4 < 2 ? "bench_small.png" : "bench_large.png";
            event.moveType = 1;
            event.moveFrequency = 1;
            event.ownRoute = route;
            map.events.push_back(event);
        }
        player.gridX = player.gridY = 220;
        map.displayX = 4 * kDrawScrollX;
        map.displayY = 4 * kDrawScrollY;
        view = std::make_unique<MapView>();
    }
    ~MapDrawWorld() {
        view.reset();
        GraphicCache.ReleaseAllGraphics();
        MxLib::GraphicsTerminate();
        MxLib::LibSystemStateGet().initialised = 0;
        EventHost = GlobalEventHost();
    }
};

void BM_MapFrameUpdateAndDraw(benchmark::State& state) {
    g_drawBenchRuns = false;
    MapDrawWorld world;
    for (auto _ : state) {
        world.map.FrameUpdate();
        world.view->UpdateScroll();
        world.view->SetScrollOrigin(world.map.displayX / 4, world.map.displayY / 4);
        world.view->Draw();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MapFrameUpdateAndDraw)->Unit(benchmark::kMicrosecond);

void BM_MapViewDraw(benchmark::State& state) {
    g_drawBenchRuns = false;
    MapDrawWorld world;
    for (auto _ : state) {
        world.view->SetScrollOrigin(kDrawScrollX, kDrawScrollY);
        world.view->Draw();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MapViewDraw)->Unit(benchmark::kMicrosecond);

// The three tile passes alone, pass 1 once per map row of the screen: the peer's work.
void BM_MapTileLayersDraw(benchmark::State& state) {
    g_drawBenchRuns = state.range(0) != 0;
    MapDrawWorld world;
    MapView_TileLayers& tiles = world.view->TileLayers();
    for (auto _ : state) {
        tiles.scrollX = kDrawScrollX;
        tiles.scrollY = kDrawScrollY;
        Runtime.tileDrawCache[0] = MapView_TileLayers::kRangeStale;
        tiles.Draw(0, -1);
        for (int32_t row = kDrawScrollY / kDrawTile - 1; row < (kDrawScrollY + kDrawScreenH) / kDrawTile + 2; ++row)
            tiles.Draw(1, row);
        tiles.Draw(2, -1);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MapTileLayersDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The tile passes in the chip-picture mode: every base tile and the autotile drawn as a
// picture of its own (one frame, or three of the autotile image's pieces). Argument 0 the
// map as above; 1 a sparse map where one cell in eight holds anything, so the rows skip
// their empty runs by the next-column table.
void BM_MapChipPicturesDraw(benchmark::State& state) {
    g_drawBenchRuns = false;
    MapDrawWorld world;
    for (int32_t t = 0; t < 16; ++t)
        MapImageSettings::Set(world.systemState, "bench_base.png=>" + std::to_string(32 + t) + ",0,0/1,1");
    MapImageSettings::Set(world.systemState, "bench_auto.png=>1,-4,-4/3,10");
    ApplySystemVariable(*EventHost.store, 121, 1);
    if (state.range(0) != 0) {
        const size_t cells = size_t(kDrawMapSide) * kDrawMapSide;
        for (size_t i = 0; i < cells; ++i)
            if (i % 8 != 0)
                for (size_t layer = 0; layer < 3; ++layer) world.map.mapData.layers[layer * cells + i] = 100000;
    }
    MapView_TileLayers& tiles = world.view->TileLayers();
    tiles.BuildTileFlags();
    for (auto _ : state) {
        tiles.scrollX = kDrawScrollX;
        tiles.scrollY = kDrawScrollY;
        Runtime.tileDrawCache[0] = MapView_TileLayers::kRangeStale;
        tiles.Draw(0, -1);
        for (int32_t row = kDrawScrollY / kDrawTile - 1; row < (kDrawScrollY + kDrawScreenH) / kDrawTile + 2; ++row)
            tiles.Draw(1, row);
        tiles.Draw(2, -1);
        ++world.map.animationCounter;
        benchmark::ClobberMemory();
    }
    ApplySystemVariable(*EventHost.store, 121, 0);
}
BENCHMARK(BM_MapChipPicturesDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A premultiplied pixman image over the same random pixels.
struct DrawPeerImage {
    std::vector<uint32_t> pixels;
    pixman_image_t* image;
    DrawPeerImage(int32_t w, int32_t h, uint32_t seed) : pixels(DrawBenchPixels(w, h, seed)) {
        for (uint32_t& p : pixels) {
            const uint32_t a = p >> 24;
            p = a << 24 | ((p >> 16 & 0xFF) * a / 255) << 16 | ((p >> 8 & 0xFF) * a / 255) << 8 | (p & 0xFF) * a / 255;
        }
        image = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, pixels.data(), w * 4);
    }
    ~DrawPeerImage() { pixman_image_unref(image); }
};

// The same cells, layers and quarter pieces as the tile passes draw, composited by pixman.
void BM_PixmanMapTiles(benchmark::State& state) {
    g_drawBenchRuns = state.range(0) != 0;
    MapDrawWorld world;
    std::vector<uint32_t> screenPixels(size_t(kDrawScreenW) * kDrawScreenH);
    pixman_image_t* screen =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, kDrawScreenW, kDrawScreenH, screenPixels.data(), kDrawScreenW * 4);
    const DrawPeerImage base(8 * kDrawTile, 2 * kDrawTile, 1), autotile(3 * kDrawTile, 5 * kDrawTile, 2);
    MapView_TileRangeInput in;
    in.screenWidth = kDrawScreenW;
    in.screenHeight = kDrawScreenH;
    in.tileSize = kDrawTile;
    const MapView_TileRange range = ComputeTileRange(in);
    const std::vector<int32_t>& layers = world.map.mapData.layers;
    const size_t cells = size_t(kDrawMapSide) * kDrawMapSide;
    const int32_t half = kDrawTile / 2;
    for (auto _ : state) {
        for (int32_t r = range.rowStart; r < range.rowEnd; ++r)
            for (int32_t c = range.columnStart; c < range.columnEnd; ++c) {
                const int32_t mx = kDrawScrollX / kDrawTile + c, my = kDrawScrollY / kDrawTile + r;
                if (mx < 0 || my < 0 || mx >= kDrawMapSide || my >= kDrawMapSide) continue;
                const int32_t x = c * kDrawTile - kDrawScrollX % kDrawTile,
                              y = r * kDrawTile - kDrawScrollY % kDrawTile;
                for (int32_t layer = 0; layer < 3; ++layer) {
                    const int32_t v = layers[size_t(layer) * cells + size_t(mx) * kDrawMapSide + size_t(my)];
                    if (v < 100000) {
                        pixman_image_composite32(PIXMAN_OP_OVER, base.image, nullptr, screen, (v % 8) * kDrawTile,
                                                 (v / 8) * kDrawTile, 0, 0, x, y, kDrawTile, kDrawTile);
                    } else if (v >= 200000) {
                        const std::array<int32_t, 4> pieces = AutotileQuarterPieces(v, 3, 0);
                        for (int q = 0; q < 4; ++q) {
                            const int32_t p = pieces[size_t(q)] - 1;
                            pixman_image_composite32(PIXMAN_OP_OVER, autotile.image, nullptr, screen, (p % 6) * half,
                                                     (p / 6) * half, 0, 0, x + (q & 1) * half, y + (q >> 1) * half,
                                                     half, half);
                        }
                    }
                }
            }
        benchmark::ClobberMemory();
    }
    pixman_image_unref(screen);
}
BENCHMARK(BM_PixmanMapTiles)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
