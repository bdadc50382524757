/*
 * Draws one map frame by sorting the player, the followers and every map event into depth rows,
 * then walking those rows so that character sprites interleave with the upper tile rows. Rebuild
 * creates the sprites, tile layers, panorama and fog from the current map and player, and
 * publishes the panorama, the fog and the view itself through Runtime and CurrentMapView. The
 * destructor withdraws each of those links only while it still points here. Each Draw calls
 * SortCharactersIntoRows and then asks MapView_DepthRows::Next for item after item, from the start
 * y given by MapViewStartY, until Next returns the end item. An event item is an index into the
 * map's event list and, in the same order, into the sprite list, so the two lists must stay in
 * step; DrawSprite ignores an index past the sprites.
 */
#include "runtime/map/map_view.h"

#include <algorithm>

#include "mxlib/graphics/draw_settings.h"
#include "runtime/map/character_sprite.h"
#include "runtime/map/game_player.h"
#include "runtime/map/map_context.h"
#include "runtime/map/map_panorama.h"
#include "runtime/map/map_state.h"
#include "runtime/map/map_tiles.h"
#include "runtime/presentation/picture_table.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"

// alloc-ok-file: the five followers, one sprite per event the map holds, and depth rows clamped above (at most
// 1,114,113 a set) holding each character once; the view has no failure of its own

MapView* CurrentMapView = nullptr;

namespace {

// Rebuild makes this many follower sprite slots, and DrawSprite accepts this many follower item
// codes.
constexpr int32_t kViewFollowers = 5;

// Pixels of depth per row: a tile spans 8 rows, or 12 at 48 pixels.
int32_t ViewRowUnit() {
    const int32_t tile = std::max(1, TileSize);
    // Both results are floored at one so later divisions never divide by zero; for example,
    // 32-pixel and 48-pixel tiles both give 4, and 16-pixel tiles give 2.
    return std::max(1, tile == 48 ? tile / 12 : tile / 8);
}

int32_t ViewScreenHeight() {
    // The screen height in unscaled pixels; a scale of zero or below counts as one.
    return ScreenHeight / std::max(1, ScreenScale);
}

bool ViewBeyondEdges() {
    return MapContext::SystemValue(139, 1) == 1;
}

int32_t ViewDrawingMode() {
    return MapContext::SystemValue(121, 0);
}

// The colour tone's darkening step; `brightness` receives the brightness it set.
void ViewRestoreTone(int32_t* brightness = nullptr) {
    // An installed hook replaces the default tone drawing; with neither a hook nor a system state
    // nothing is drawn and `brightness` keeps the values it came in with.
    if (CharSpriteHooks().restoreColorTone)
        CharSpriteHooks().restoreColorTone();
    else if (EventHost.systemState)
        EventHost.systemState->DrawColorTone(0, 0, brightness);
}

void ViewDrawPictures(int numberClass) {
    // The hook, when set, takes the place of the picture table.
    if (CharSpriteHooks().drawPictures)
        CharSpriteHooks().drawPictures(numberClass);
    else
        PictureTable.DrawPictures(numberClass);
}

}  // namespace

// Events are kept in the map's event order, so the event index stored in a depth row is also the
// sprite index here.
struct MapView::Sprites {
    std::unique_ptr<MapView_CharSprite> player;
    std::vector<std::unique_ptr<MapView_CharSprite>> followers;
    std::vector<std::unique_ptr<MapView_CharSprite>> events;
};

MapView::MapView()
    : sprites_(std::make_unique<Sprites>()),
      tileLayers_(std::make_unique<MapView_TileLayers>()),
      panorama_(std::make_unique<MapView_Panorama>()),
      fog_(std::make_unique<MapView_Fog>()) {
    // Everything is built in the constructor, so the view's links are published as soon as it
    // exists.
    Rebuild();
}

MapView::~MapView() {
    // Each global is cleared only if it still names this view's object, so the links of a newer
    // view survive this one's destruction.
    if (CurrentMapView == this) CurrentMapView = nullptr;
    if (Runtime.panoramaLink == panorama_.get()) Runtime.panoramaLink = nullptr;
    if (Runtime.fogLink == fog_.get()) Runtime.fogLink = nullptr;
}

void MapView::Rebuild(bool newMap) {
    Game_Player* player = MapContext::Player();
    // Without a player, placeholder sprites fill the slots, so no slot is ever null.
    sprites_->player = player ? std::make_unique<MapView_CharSprite>(player) : std::make_unique<MapView_CharSprite>();
    sprites_->followers.clear();
    // All five slots always exist; a player with fewer followers gets placeholder sprites for the
    // rest.
    sprites_->followers.resize(kViewFollowers);
    for (size_t k = 0; k < size_t(kViewFollowers); ++k) {
        Game_Character* follower = player && k < player->followers.size() ? &player->followers[k] : nullptr;
        sprites_->followers[k] =
            follower ? std::make_unique<MapView_CharSprite>(follower) : std::make_unique<MapView_CharSprite>();
    }
    sprites_->events.clear();
    Game_MapState* map = MapContext::Map();
    if (map) {
        // Events are pushed in map order, which matches the indices that SortCharactersIntoRows
        // stores.
        sprites_->events.reserve(map->events.size());
        for (Game_Event& event : map->events) sprites_->events.push_back(std::make_unique<MapView_CharSprite>(&event));
    }
    tileLayers_ = map ? std::make_unique<MapView_TileLayers>(*map) : std::make_unique<MapView_TileLayers>();
    panorama_ = std::make_unique<MapView_Panorama>();
    // The fog is recreated on every rebuild; `newMap` only picks its starting state.
    fog_ = std::make_unique<MapView_Fog>(newMap);
    // The old panorama and fog were freed by the assignments above, so the links are pointed at
    // the new ones straight away.
    Runtime.panoramaLink = panorama_.get();
    Runtime.fogLink = fog_.get();
    CurrentMapView = this;
}

void MapView::UpdateScroll() {
    panorama_->UpdateScroll();
    fog_->UpdateScroll();
}

void MapView::SetScrollOrigin(int32_t x, int32_t y) {
    tileLayers_->scrollX = x;
    tileLayers_->scrollY = y;
}

void MapView::RebuildTileFlags(bool verifyImages) {
    tileLayers_->BuildTileFlags();
    if (verifyImages) tileLayers_->CheckTilesetImages();
}

void MapView::ReloadEventGraphics() {
    // Only event sprites reload here; the player and follower sprites are left as they are.
    for (auto& sprite : sprites_->events) sprite->LoadGraphic();
}

void MapView::SortCharactersIntoRows() {
    const Game_MapState* map = MapContext::Map();
    const int32_t tile = std::max(1, TileSize);
    const int32_t unit = ViewRowUnit();
    const int32_t h = ViewScreenHeight();
    const int32_t v = h / tile;
    const int32_t zoom = map ? map->zoom.currentZoom : 100;
    const int32_t mapH = map ? map->MapHeight() : 0;
    const bool loopY = map && map->loopY;
    const bool beyond = ViewBeyondEdges();
    const int64_t rowsPerTile = std::max(1, tile / unit);
    // Rows repeat every map height plus one tile; for example, a map 15 tiles high with 32-pixel
    // tiles and a unit of 4 gives 16 × 8 = 128 rows.
    int64_t cycle = (int64_t(mapH) + 1) * rowsPerTile;
    // The screen's tile rows plus a margin of two tiles before culling starts.
    int64_t visible = v + 2;
    MapView_DepthRows& d = depthRows_;
    d.currentRow = d.currentItem = d.currentSet = 0;
    d.rowUnit = unit;
    d.rowOffset = 0;
    // This value is shared with the tile drawing cache, and both modes below write a shift of at
    // most -1 back into it.
    int32_t& shift = Runtime.tileDrawCache[Game_Runtime::kViewRowShift];
    if (beyond) {
        shift = std::min(shift, -1);
        // Rows reserved above the map: a shift of -1 with 32-pixel tiles and a unit of 4 reserves
        // 8 rows.
        d.rowOffset = std::max(0, -(shift * tile / unit));
        const int64_t z = std::max(1, zoom);
        // Zooming out widens the visible range: a 480-pixel screen at zoom 50 with 32-pixel tiles
        // gives 30 + 4 = 34 tiles.
        visible = std::max<int64_t>(visible, int64_t(h) * 100 / z / tile + 200 / z);
    }
    // This mode replaces the visible range outright instead of only raising it, and it sets the
    // row offset without the floor at zero.
    if (ViewDrawingMode() == 1) {
        const int64_t z = std::max(1, zoom);  // the mode expects a zoom of at least 1
        shift = std::min(shift, -1);
        d.rowOffset = -(shift * tile / unit);
        visible = int64_t(h) * 100 / z / tile + 200 / z;
    }
    // A map no taller than the screen gets two more tiles of rows; the 15-tile example above on a
    // 480-pixel screen reaches 144.
    if (mapH <= v) cycle += 2 * rowsPerTile;
    // A damaged zoom or shift must not ask for millions of rows.
    cycle = std::clamp<int64_t>(cycle, 1, 1 << 20);
    d.rowOffset = std::clamp(d.rowOffset, 0, 1 << 16);
    // The row count is the offset rows, plus row 0, plus the cycle; every set is cleared and
    // resized to this count each frame.
    const size_t rowCount = size_t(d.rowOffset) + 1 + size_t(cycle);
    for (auto& set : d.sets) {
        for (auto& row : set) row.clear();
        set.resize(rowCount);
    }
    d.visibleTiles = int32_t(std::min<int64_t>(visible + 1, INT32_MAX));

    // Converts a depth to a row, wrapped by the cycle; a negative depth can give a negative row,
    // and the event loop skips it.
    auto rowOf = [&](int64_t depth) { return int64_t(depth / unit) % cycle; };
    auto culled = [&](const Game_Character& c, int64_t r, int32_t set) {
        // With edges shown, a zoom other than 100 and no vertical loop, sets 0 and 1 keep every
        // character, while set 2 is still culled.
        if (set != 2 && beyond && zoom != 100 && !loopY) return false;
        // Otherwise any row beyond the character's cell height in tiles plus the visible range,
        // counted in rows, is dropped.
        return r > (int64_t(c.cellHeight) / tile + visible) * rowsPerTile;
    };
    if (map) {
        // Events only go to set 1 or set 2, so set 0 stays empty here; within a row, events keep
        // map order.
        for (int32_t set : {0, 1, 2}) {
            for (size_t i = 0; i < map->events.size(); ++i) {
                const Game_Event& e = map->events[i];
                const bool above = e.drawnAbove;
                const int32_t eventSet = above ? 2 : 1;
                if (eventSet != set) continue;
                const int64_t r = rowOf(e.ViewDepthY());
                const int64_t index = d.rowOffset + r;
                if (index <= -1 || culled(e, r, set)) continue;
                d.sets[set][size_t(index)].push_back(int32_t(i));
            }
        }
    }
    const Game_Player* player = MapContext::Player();
    if (!player) return;
    const int32_t set = player->drawnAbove ? 2 : 1;
    // The walk runs from the last follower to the first with front insertion, so a row ends up
    // ordered follower 0, 1, … 4, then its events.
    for (int32_t k = kViewFollowers - 1; k >= 0; --k) {
        if (size_t(k) >= player->followers.size()) continue;
        const Game_Character& f = player->followers[size_t(k)];
        // The depth is clamped to zero first, so a follower's row is never negative.
        const int64_t r = std::max<int64_t>(0, f.ViewDepthY() / unit) % cycle;
        const int64_t index = d.rowOffset + r;
        if (index < -1 || culled(f, r, set)) continue;
        MapView_DepthRows::Row& row = d.sets[set][size_t(index)];
        row.insert(row.begin(), MapView_DepthRows::kFirstFollowerItem - k);
    }
    // The player is never culled and is inserted in front of everything, so it is drawn first in
    // its row and its followers and events draw over it.
    const int64_t r = std::max<int64_t>(0, player->ViewDepthY() / unit) % cycle;
    MapView_DepthRows::Row& row = d.sets[set][size_t(d.rowOffset + r)];
    row.insert(row.begin(), MapView_DepthRows::kPlayerItem);
}

int32_t MapView_DepthRows::Next(int32_t startY) {
    const Game_MapState* map = MapContext::Map();
    const int32_t tile = std::max(1, TileSize);
    const int32_t h = ViewScreenHeight();
    // The rows walked cover the screen plus 30 tiles, and more when zoomed out with edges shown.
    int64_t tiles = h / tile + 30;
    if (ViewBeyondEdges()) {
        const int64_t z = std::max(1, map ? map->zoom.currentZoom : 100);
        tiles = std::max<int64_t>(tiles, int64_t(h) * 100 / z / tile + 3000 / z);
    }
    const int64_t limit = tiles * tile / rowUnit;
    const int32_t rowsPerTile = std::max(1, tile / rowUnit);
    // The row within each tile at which an upper tile row is emitted, aligned to startY: with 8
    // rows per tile, a unit of 4 and startY 12, the row is 3 and the phase is 5.
    const int32_t phase = (rowsPerTile - (startY / rowUnit) % rowsPerTile) % rowsPerTile;
    const int32_t mapH = map ? map->MapHeight() : 0;
    for (;;) {
        // Sets are walked 0, then 1, then 2; within each row the items come in stored order.
        if (currentSet > 2) return kEndItem;
        const std::vector<Row>& set = sets[currentSet];
        const int64_t bound = std::min<int64_t>(int64_t(set.size()), limit);
        if (currentRow >= bound) {
            if (currentSet == 2) return kEndItem;
            ++currentSet;
            currentRow = currentItem = 0;
            continue;
        }
        const Row& row = set[size_t(currentRow)];
        if (size_t(currentItem) < row.size()) return row[size_t(currentItem++)];
        const int32_t r = currentRow;
        ++currentRow;
        currentItem = 0;
        // Tile rows are emitted only in set 1, once per tile, after the characters of the row that
        // matches the phase.
        if (currentSet != 1 || r + 1 > bound || r % rowsPerTile != phase) continue;
        // Works out which map tile row follows depth row r, counted from the view top; the three
        // cases cover a top inside the first row unit, rows in the offset above the map, and all
        // others.
        const int32_t k = (r - rowOffset) / rowsPerTile;
        int32_t t;
        if (startY >= 0 && startY < rowUnit)
            t = k + (startY - rowUnit) / tile - 1;
        else if (r < rowOffset)
            t = startY / tile - 1 + k;
        else
            t = k + (startY - rowUnit) / tile;
        // On a vertically looping map, a negative row wraps to the bottom.
        if (map && map->loopY && mapH > 0)
            while (t < 0) t += mapH;
        // Rows above the map become -2, which yields -998; Draw hands that to DrawSprite, where it
        // matches no sprite, so nothing is drawn.
        if (t <= -1) t = -2;
        // Encodes row t as -1000 - t; Draw decodes it as kTileRowBase minus the item, so row 0 is
        // -1000.
        return kTileRowBase - t;
    }
}

void MapView::DrawSprite(int32_t item) {
    MapView_CharSprite* sprite = nullptr;
    // Event indices out of range, and negative codes that match neither the player nor a follower,
    // draw nothing.
    if (item >= 0) {
        if (size_t(item) < sprites_->events.size()) sprite = sprites_->events[size_t(item)].get();
    } else if (item == MapView_DepthRows::kPlayerItem) {
        sprite = sprites_->player.get();
    } else if (item <= MapView_DepthRows::kFirstFollowerItem &&
               item > MapView_DepthRows::kFirstFollowerItem - kViewFollowers) {
        // Follower k comes from item -11 - k, so -13 is follower 2.
        const size_t k = size_t(MapView_DepthRows::kFirstFollowerItem - item);
        if (k < sprites_->followers.size()) sprite = sprites_->followers[k].get();
    }
    if (sprite) sprite->Draw();
}

int64_t MapViewStartY(int32_t displayY, int32_t mapHeight, int32_t tileSize, int32_t screenHeight, int32_t mode) {
    const int32_t tile = std::max(1, tileSize);
    const int64_t span = int64_t(mapHeight) * tile;
    // The display y is divided by four into pixels, as for the scroll origin.
    int64_t startY = displayY / 4;
    // A map with no height returns the pixel value unwrapped.
    if (span <= 0) return startY;
    // The remainder keeps the sign of startY; mode 0 then lifts it into [0, span).
    startY %= span;
    // For example, with 20 rows of 32 pixels and a 480-pixel screen, mode 1 moves any startY above
    // 160 up by 640, so 300 becomes -340.
    if (mode == 0) {
        while (startY < 0) startY += span;
    } else if (mode == 1) {
        // In real arithmetic: a screen height that is no multiple of the tile keeps its part row.
        const double top = (double(mapHeight) - double(screenHeight) / tile) * tile;
        while (double(startY) > top) startY -= span;
    }
    return startY;
}

void MapView::Draw() {
    const Game_MapState* map = MapContext::Map();
    // A system value 122 of 1 selects draw modes 2 and 1 instead of 0 for the layers below.
    const bool smooth = MapContext::SystemValue(122, 0) == 1;
    ViewRestoreTone();
    panorama_->Draw();
    ViewDrawPictures(-2);
    ViewRestoreTone();
    MxLib::DrawModeSet(smooth ? 2 : 0);
    // Marks the tile range stale so that the lower layer recomputes it for this frame.
    Runtime.tileDrawCache[0] = MapView_TileLayers::kRangeStale;
    tileLayers_->Draw(0, -1);
    MxLib::DrawModeSet(MapContext::BasicByte(18));
    ViewDrawPictures(-1);
    MxLib::DrawModeSet(smooth ? 1 : 0);
    ViewRestoreTone();
    // Characters are sorted every frame from their current positions, after the lower layers and
    // before the walk.
    SortCharactersIntoRows();
    int32_t brightness[3] = {255, 255, 255};
    // The brightness that the tone step sets is kept and reapplied before every item of the walk;
    // with no tone drawing it stays 255 on each channel.
    ViewRestoreTone(brightness);

    const int64_t startY =
        map ? MapViewStartY(map->displayY, map->MapHeight(), TileSize, ScreenHeight, ViewDrawingMode()) : 0;
    for (;;) {
        MxLib::DrawBrightnessSet(brightness[0], brightness[1], brightness[2]);
        const int32_t item = depthRows_.Next(int32_t(startY));
        if (item == MapView_DepthRows::kEndItem) {
            // At the end, the top tile layer and then the fog are drawn over every character.
            tileLayers_->Draw(2, -1);
            fog_->Draw();
            return;
        }
        // Tile row items are -1000 and below; every other item goes to DrawSprite.
        if (item <= MapView_DepthRows::kTileRowBase)
            tileLayers_->Draw(1, MapView_DepthRows::kTileRowBase - item);
        else
            DrawSprite(item);
    }
}
