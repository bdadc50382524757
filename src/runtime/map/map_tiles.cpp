/*
 * Draws the map's three tile layers each frame, in either the normal tile-set mode or the
 * chip-picture mode, chosen by a system value read at every call. Each pass starts in BeginPass.
 * Pass 0 wraps the scroll, applies the shake and clears the drawn-layer table. TakeRange then
 * stores the range from ComputeTileRange, fitted by FitTables, in the runtime's shared draw cache.
 * Every pass resumes each cell after the last layer drawn, so a chip whose draw class is above the
 * pass waits for a later one. The chip-picture mode also keeps per-row chains of chip columns,
 * rebuilt by RefreshNextColumns, to jump over empty cells.
 */
#include "runtime/map/map_tiles.h"

#include <algorithm>

#include "mxlib/core/container_growth.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_settings.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/map/map_context.h"
#include "runtime/map/map_image_settings.h"
#include "runtime/map/map_images.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/screen_mask.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/text_utilities.h"

// alloc-ok-file: tables of the fixed table side (rows made wider only through TryResize), a draw class per chip
// flag the tile set holds, chips of the base image's height, chip pictures up to the last chip index (100033) with
// no more frames than an image's rows, names and message texts; no step here has a failure of its own

namespace {

constexpr int32_t kTileTable = MapView_TileLayers::kTableSide;

// C-style division and remainder in 64 bits, so extreme zoom centres cannot overflow.
int32_t TileRangeClamp(int64_t v) {
    // Clamping to half the int32 range leaves headroom, so adding an offset of similar size to a
    // clamped start, end or offset stays inside int32.
    return int32_t(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2));
}

// One axis of range mode 1.
void TileRangeAxis(int64_t centre, int64_t view, int64_t screen, int64_t tile, int64_t zoom, int32_t minOffset,
                   int32_t extraBefore, int32_t* start, int32_t* end, int32_t* offset) {
    // zc feeds only the margins a and b and is kept in 1..100, so any zoom above 100 keeps margins
    // of one and three tiles; z keeps the divisions away from a zero or negative zoom.
    const int64_t zc = std::max<int64_t>(1, std::min<int64_t>(zoom, 100));
    const int64_t z = std::max<int64_t>(1, zoom);
    const int64_t a = 100 / zc;
    const int64_t b = 300 / zc;
    // Start and end are the view's tile edges zoomed about the centre, widened by the margins.
    // Example: centre 320, view 640, screen 640, tile 16, zoom 50 gives a = 2, b = 6, s = -50 x
    // 320 / 16 / 50 - 2 = -22 and e = (320 + 640) / 16 + 6 = 66; the test below finds 640 - 528 +
    // 32 = 144 and raises e to 69.
    int64_t s = (z - 100) * centre / tile / z - a;
    int64_t e = (centre + (view - centre) * 100 / z) / tile + b;
    // Adds a + 1 tiles while the zoomed end falls short of the device width plus 32 pixels; at
    // zoom 100 the same view gives e = 43 and 640 - 688 + 32 = -16, so nothing is added.
    if (screen - tile * z * e / 100 + 32 >= 1) e += a + 1;
    s -= extraBefore;
    // A range of 150 tiles or more is recentred to 150 tiles about its middle.
    if (e - s >= 150) {
        const int64_t middle = (s + e) / 2;
        s = middle - 75;
        e = middle + 75;
    }
    *offset = TileRangeClamp(std::max<int64_t>(-s, minOffset));
    // The offset set just above puts the first tile at table index minOffset or more (start -22
    // gives offset 22); the end is then trimmed to 149 tiles past the start.
    e = std::min(e, s + 149);
    *start = TileRangeClamp(s);
    *end = TileRangeClamp(e);
}

}  // namespace

MapView_TileRange ComputeTileRange(const MapView_TileRangeInput& in) {
    MapView_TileRange r;
    // Dividing by the scale gives the view in game pixels, while mode 1 still gets the device size
    // for its end test; a zero or negative scale or tile size counts as 1.
    const int32_t scale = std::max(1, in.screenScale);
    const int32_t tile = std::max(1, in.tileSize);
    const int32_t w = in.screenWidth / scale;
    const int32_t h = in.screenHeight / scale;
    // Range mode 0 ignores zoom and centre: start one tile left and above, end past the view plus
    // a partly visible tile. Example: width 640, tile 16 gives 40 + 0 + 1 = 41, then 640 - 656 +
    // 32 = 16 adds one for 42; height 480 likewise gives 32 rows, under the cap of 198.
    if (in.rangeMode == 0) {
        auto axisEnd = [tile](int32_t view) {
            int32_t end = view / tile + (view % tile > 0 ? 1 : 0) + 1;
            if (view - end * tile + 32 >= 1) ++end;
            return end;
        };
        r.columnStart = -1;
        r.rowStart = -1;
        r.columnOffset = 1;
        r.rowOffset = 2;
        // The per-cell tables hold 200 rows: a row past them would end the pass. Their rows
        // are made as wide as the columns need.
        r.columnEnd = axisEnd(w);
        r.rowEnd = std::min(axisEnd(h), kTileTable - r.rowOffset);
        return r;
    }
    // Columns keep a table offset of at least 1 and rows at least 2, as in mode 0; only rows take
    // the extra rows above.
    TileRangeAxis(in.centreX, w, in.screenWidth, tile, in.zoom, 1, 0, &r.columnStart, &r.columnEnd, &r.columnOffset);
    TileRangeAxis(in.centreY, h, in.screenHeight, tile, in.zoom, 2, in.extraRowsAbove, &r.rowStart, &r.rowEnd,
                  &r.rowOffset);
    return r;
}

// The four digit groups of the value pick the quarter pieces. Each group selects a block of 2 x
// frames pieces and the tick selects the frame in it, with odd pieces for left quarters and even
// for right. Example: value 201234, frames 3, tick 4 gives k = 1, groups 1, 2, 3, 4 and pieces 15,
// 28, 45, 58.
std::array<int32_t, 4> AutotileQuarterPieces(int32_t value, int32_t frames, int32_t tick) {
    const int32_t m = std::max(1, frames);
    // The positive remainder keeps the frame in 0..frames - 1 even for a negative tick; a frame
    // count below 1 counts as 1.
    const int32_t k = ((tick % m) + m) % m;
    const int32_t v = value < 0 ? 0 : value;
    const int32_t d1 = (v % 100000) / 1000;
    const int32_t d2 = (v % 1000) / 100;
    const int32_t d3 = (v % 100) / 10;
    const int32_t d4 = v % 10;
    return {2 * (k + 2 * d1 * m) + 1, 2 * (k + 2 * d2 * m) + 2, 2 * (k + (2 * d3 + 1) * m) + 1,
            2 * (k + (2 * d4 + 1) * m) + 2};
}

// Example: p 100, centre 50, zoom 200 gives 100 + 50 x 100 / 100 = 150; zoom 100 leaves every edge
// in place.
double TileZoomEdge(double p, double centre, int32_t zoom) {
    return p + (p - centre) * double(zoom - 100) / 100.0;
}

MapView_TileStretch TileStretchRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t scale, int32_t zoom,
                                    int32_t centreX, int32_t centreY, bool subPixel) {
    // The position and the centre are both scaled to device pixels before zooming, so an edge
    // shared by neighbouring pieces zooms to the same value for both.
    const double cx = double(scale) * centreX;
    const double cy = double(scale) * centreY;
    MapView_TileStretch r{TileZoomEdge(double(x) * scale, cx, zoom), TileZoomEdge(double(y) * scale, cy, zoom),
                          TileZoomEdge(double(x + w) * scale, cx, zoom), TileZoomEdge(double(y + h) * scale, cy, zoom)};
    // Example: scale 2 and zoom 150 lower the bottom edge by 2 x 150 / 100 x 0.5 = 1.5 device
    // pixels.
    if (subPixel) r.y2 += double(scale) * zoom / 100.0 * 0.5;
    return r;
}

// The above flag is tested first, so a chip carrying both flags draws above the characters.
uint8_t TileDrawClassOf(int32_t flags) {
    if (flags & ChipFlag::kAbove) return 2;
    if (flags & ChipFlag::kCharacterRow) return 1;
    return 0;
}

MapView_TileLayers::MapView_TileLayers() : MapView_TileLayers(MapState) {}

// All three per-cell tables start with square rows of kTableSide. In a drawn-layer table, -1 means
// no layer of that cell drawn yet; in the next-column table, 0 means none recorded.
MapView_TileLayers::MapView_TileLayers(Game_MapState& map) : layers(&map), map_(&map) {
    autotileImageIndexes.fill(-1);
    drawnLayers.assign(size_t(kTableSide) * kTableSide, -1);
    pictureDrawnLayers.assign(size_t(kTableSide) * kTableSide, -1);
    pictureNextColumn.assign(size_t(kTableSide) * kTableSide, 0);
    drawClasses.assign(map.chipFlags.size(), 0);
    BuildTileFlags();
}

void MapView_TileLayers::BuildTileFlags() {
    // The image check runs first because it can grow the chip flags to the base image's rows; the
    // classes are then sized and filled from the grown flags.
    CheckTilesetImages();
    const std::vector<int32_t>& flags = map_->chipFlags;
    // The class table only grows, so entries past the present flags keep their old classes.
    if (drawClasses.size() < flags.size()) drawClasses.resize(flags.size(), 0);
    for (size_t i = 0; i < flags.size(); ++i) drawClasses[i] = TileDrawClassOf(flags[i]);
}

void MapView_TileLayers::CheckTilesetImages() {
    // The chip-picture mode takes none of the tile set, nor does a drawing mode of neither
    // kind: the names stay unnoticed, so a return to the normal mode loads the tile set at
    // its first draw.
    const int32_t mode = MapContext::SystemValue(121, 0);
    if (mode == 1) {
        LoadChipPictures();
        return;
    }
    if (mode != 0) return;
    // The names are copied so DrawNormal can compare the loaded base name with the map's and
    // rebuild when it changes; autotile slots past the map's list get empty names.
    baseImageName = map_->baseImageName;
    for (size_t i = 0; i < size_t(kAutotiles); ++i)
        autotileImageNames[i] = i < map_->autotileImageNames.size() ? map_->autotileImageNames[i] : std::string();
    const int32_t tile = std::max(1, TileSize);
    const std::string advice1 = GetMessageText(u"このままでは強制終了の可能性があります。");
    const std::string advice2 = GetMessageText(u"「タイルセット設定」で適切なタイル用ファイルを選択してください");
    // Indexes and piece counts are reset before loading, so an empty name or an image of unknown
    // size leaves nothing to draw.
    baseImageIndex = -1;
    baseImagePieces_ = 0;
    if (!baseImageName.empty()) {
        baseImageIndex = MapViewImages::Load(baseImageName, tile, tile);
        int32_t w = 0, h = 0;
        if (MapViewImages::Size(baseImageIndex, &w, &h)) {
            // The first handle is not a piece: base tile value v draws handle v + 1, so there is
            // one piece fewer than handles.
            baseImagePieces_ = int32_t(MapViewImages::Handles(baseImageIndex).size()) - 1;
            // The base image must be eight tiles wide, tile x 8 pixels.
            if (w != tile * 8)
                ErrorBox(
                    true,
                    FormatMessageText(
                        GetMessageText(u"基本タイルセットの横サイズが%dピクセルになっていません！ => 横%dピクセル"),
                        tile * 8, w),
                    advice1, advice2);
            // Chip flags cover 32 autotile chips and then eight base chips per tile row of the
            // image. Example: tile 16 and height 256 give 32 + 8 x 16 = 160 chips; the flags only
            // grow, and new chips get flag 0.
            const size_t chips = 32 + 8 * size_t(std::max(0, h / tile));
            if (map_->chipFlags.size() < chips) map_->chipFlags.resize(chips, 0);
        }
    }
    for (size_t i = 0; i < size_t(kAutotiles); ++i) {
        autotileImageIndexes[i] = -1;
        autotileFrames[i] = 0;
        autotilePieces_[i] = 0;
        // A slot counts as loaded once it has a name, before its image is checked; an image of
        // unknown size leaves zero frames and pieces while the slot stays loaded.
        autotileLoaded[i] = autotileImageNames[i].empty() ? 0 : 1;
        if (!autotileLoaded[i]) continue;
        // Autotiles are cut into half-tile pieces, the quarters that AutotileQuarterPieces
        // numbers; the frame count is the image width in whole tiles.
        autotileImageIndexes[i] = MapViewImages::Load(autotileImageNames[i], tile / 2, tile / 2);
        int32_t w = 0, h = 0;
        if (!MapViewImages::Size(autotileImageIndexes[i], &w, &h)) continue;
        autotilePieces_[i] = int32_t(MapViewImages::Handles(autotileImageIndexes[i]).size()) - 1;
        autotileFrames[i] = w / tile;
        // An autotile must be at least one tile wide and five tiles tall.
        if (w < tile || h < tile * 5)
            ErrorBox(true,
                     FormatMessageText(
                         GetMessageText(
                             u"オートタイル「%s」が既定値より小さいサイズです！ => 横%d x 縦%dピクセル(既定 %d x %d)"),
                         autotileImageNames[i].c_str(), w, h, tile, tile * 5),
                     advice1, advice2);
    }
}

int32_t MapView_TileLayers::CellValue(int32_t layer, int32_t x, int32_t y) const {
    const int32_t w = map_->MapWidth();
    const int32_t h = map_->MapHeight();
    // Layers are stored one after another, each column by column, so cell (x, y) of layer l sits
    // at (l x width + x) x height + y. An index past the data reads as 100000, which neither mode
    // draws.
    const size_t index = (size_t(layer) * size_t(w) + size_t(x)) * size_t(h) + size_t(y);
    return index < map_->mapData.layers.size() ? map_->mapData.layers[index] : 100000;
}

void MapView_TileLayers::TakeRange(bool fresh, bool pictures) {
    // The cache is shared run state. Only pass 0 computes a new range, unless the cache's first
    // entry holds kRangeStale, which forces one on any pass.
    std::array<int32_t, 6>& cache = Runtime.tileDrawCache;
    if (!fresh && cache[0] != kRangeStale) return;
    MapView_TileRangeInput in;
    in.screenWidth = ScreenWidth;
    in.screenHeight = ScreenHeight;
    in.screenScale = ScreenScale;
    in.tileSize = TileSize;
    in.zoom = map_->zoom.currentZoom;
    in.centreX = map_->zoom.currentX;
    in.centreY = map_->zoom.currentY;
    // Mode 0 is used only when the system value is 0 (default 1); the chip-picture mode always
    // uses mode 1 with ten extra rows above.
    in.rangeMode = MapContext::SystemValue(139, 1) == 0 ? 0 : 1;
    if (pictures) {
        in.rangeMode = 1;
        in.extraRowsAbove = 10;
    }
    // The range is fitted to the tables before it is cached, so the cache holds the narrowed range
    // when widening fails.
    range_ = ComputeTileRange(in);
    FitTables();
    // The row start is also the view's row shift: the characters' rows and screen positions
    // start where the tiles start.
    cache = {range_.columnStart, range_.columnEnd,    range_.rowStart,
             range_.rowEnd,      range_.columnOffset, range_.rowOffset};
}

void MapView_TileLayers::FitTables() {
    // A range of range mode 1 has at most 149 columns, whatever its place: a column past the
    // row wraps into it. Only a screen of range mode 0 wider than 199 tiles needs wider rows;
    // when they cannot be had, the columns past the present rows are not drawn.
    const int64_t columns = int64_t(range_.columnEnd) - range_.columnStart;
    // The tables only widen; a narrower range keeps the wider rows, and ColumnSlot wraps by the
    // present width.
    if (columns <= tableColumns_) return;
    const size_t cells = size_t(kTableSide) * size_t(columns);
    if (!MxLib::TryResize(drawnLayers, cells) || !MxLib::TryResize(pictureDrawnLayers, cells) ||
        !MxLib::TryResize(pictureNextColumn, cells)) {
        // When widening fails, the range keeps only as many columns as the present rows hold; a
        // table already resized stays longer, but tableColumns_ keeps the old width for indexing.
        range_.columnEnd = range_.columnStart + tableColumns_;
        return;
    }
    tableColumns_ = int32_t(columns);
    // A new row width moves every cell, so all three tables are cleared and the next-column chains
    // are marked for rebuilding.
    std::fill(drawnLayers.begin(), drawnLayers.end(), -1);
    std::fill(pictureDrawnLayers.begin(), pictureDrawnLayers.end(), -1);
    std::fill(pictureNextColumn.begin(), pictureNextColumn.end(), 0);
    nextColumnValid_ = false;
}

MapView_TileLayers::PieceDraw MapView_TileLayers::PieceDrawOfFrame() const {
    PieceDraw d;
    d.scale = std::max(1, ScreenScale);
    d.zoom = map_->zoom.currentZoom;
    // With scale 1 and zoom 100, pieces draw unstretched at their position; the sub-pixel setting
    // counts only when stretching.
    d.plain = d.scale == 1 && d.zoom == 100;
    d.subPixel = !d.plain && MapContext::SystemValue(122, 0) == 1;
    d.centreX = map_->zoom.currentX;
    d.centreY = map_->zoom.currentY;
    return d;
}

// Plain frames draw the handle at its own size at (x, y); otherwise the w x h piece is stretched
// to its zoomed rectangle, in floats with sub-pixel placement and in ints without.
void MapView_TileLayers::DrawPiece(const PieceDraw& d, int32_t handle, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (d.plain) {
        MxLib::GraphDraw(x, y, handle, 1);
        return;
    }
    const MapView_TileStretch r = TileStretchRect(x, y, w, h, d.scale, d.zoom, d.centreX, d.centreY, d.subPixel);
    // A zoom or centre from events can be anything: keep the edges representable.
    auto edge = [](double p) { return std::clamp(p, -1.0e9, 1.0e9); };
    // The clamp comes before the cast because converting an out-of-range double to int is
    // undefined.
    if (d.subPixel)
        MxLib::GraphExtendDrawF(float(edge(r.x1)), float(edge(r.y1)), float(edge(r.x2)), float(edge(r.y2)), handle, 1);
    else
        MxLib::GraphExtendDraw(int(edge(r.x1)), int(edge(r.y1)), int(edge(r.x2)), int(edge(r.y2)), handle, 1);
}

void MapView_TileLayers::Draw(int32_t pass, int32_t row) {
    // The system state's map-effect value switches the screen mask for the tile layers.
    if (const Game_SystemState* state = EventHost.systemState) SetScreenMaskEnabled(state->mapEffect);
    // The mode is read on every call, so a switch takes effect at the next pass; any value but 1
    // draws the normal tile set.
    if (MapContext::SystemValue(121, 0) == 1) {
        DrawChipPictures(pass, row);
        return;
    }
    DrawNormal(pass, row);
}

bool MapView_TileLayers::BeginPass(int32_t pass, int32_t row, bool pictures, int32_t* rowFrom, int32_t* rowTo) {
    const int32_t tile = std::max(1, TileSize);
    const int32_t span = map_->MapHeight() * tile;
    if (pass == 0) {
        // Pass 0 wraps the vertical scroll into the map's pixel height and takes the shake offsets
        // once per frame. It also clears the active mode's drawn-layer table, which later passes
        // of the frame extend rather than reset.
        scrollY = MapContext::WrapInto(scrollY, span);
        scrollX -= map_->shakeOffsetX;
        scrollY -= map_->shakeOffsetY;
        std::vector<int32_t>& drawn = pictures ? pictureDrawnLayers : drawnLayers;
        std::fill(drawn.begin(), drawn.end(), -1);
    } else {
        scrollY %= span;
    }
    // The autotile frame advances every 20 counts of the animation counter: counter 65 gives tick
    // 3.
    autotileTick = map_->animationCounter / 20;
    MxLib::BlendModeSet(0, 255);
    TakeRange(pass == 0, pictures);
    *rowFrom = range_.rowStart;
    *rowTo = range_.rowEnd;
    if (pass == 1) {
        // Pass 1 draws the one range row that holds the absolute map row: with scrollY 48 and tile
        // 16, map row 5 becomes range row 5 - 3 = 2.
        const int64_t r = int64_t(row) - MapContext::WrapInto(scrollY, span) / tile;
        // A row far above the tables ends the pass as its table row would.
        if (r >= range_.rowEnd || r < -int64_t(kTileTable)) return false;
        *rowFrom = int32_t(r);
        *rowTo = *rowFrom + 1;
    }
    return true;
}

void MapView_TileLayers::DrawNormal(int32_t pass, int32_t row) {
    // A changed base image name on the map reloads the tile set and rebuilds the draw classes
    // before anything is drawn.
    if (baseImageName != map_->baseImageName) BuildTileFlags();
    // A zoom of zero or below, an empty map, or layer data that is not exactly three layers of the
    // map's size draws nothing.
    if (map_->zoom.currentZoom <= 0) return;
    const int32_t mapW = map_->MapWidth();
    const int32_t mapH = map_->MapHeight();
    if (mapW <= 0 || mapH <= 0 || map_->mapData.layers.size() != size_t(mapW) * size_t(mapH) * 3) return;
    int32_t rowFrom = 0, rowTo = 0;
    if (!BeginPass(pass, row, false, &rowFrom, &rowTo)) return;
    // Tile changes in this mode do not mark the chip-picture table stale.
    nextColumnValid_ = false;
    const int32_t tile = std::max(1, TileSize);
    // The scroll splits into whole tiles and a pixel remainder: scrollX 40 with tile 16 gives base
    // column 2 and remainder 8, so range column 0 shows map column 2 at x = -8.
    const int32_t baseX = scrollX / tile;
    const int32_t baseY = scrollY / tile;
    const int32_t fracX = scrollX % tile;
    const int32_t fracY = scrollY % tile;
    const int32_t half = tile / 2;
    const std::vector<int32_t>& baseHandles = MapViewImages::Handles(baseImageIndex);
    const size_t classes = drawClasses.size();
    const PieceDraw pieceDraw = PieceDrawOfFrame();
    // Layers are stored layer by layer, column by column (the size was checked above).
    const int32_t* cells = map_->mapData.layers.data();
    const size_t layerSize = size_t(mapW) * size_t(mapH);

    for (int32_t r = rowFrom; r < rowTo; ++r) {
        const int64_t mapRow = int64_t(baseY) + r;
        // Without vertical looping, rows off the map are skipped; with it, the row wraps into the
        // map.
        if (!map_->loopY && (mapRow < 0 || mapRow >= mapH)) continue;
        const int32_t tableRow = r + range_.rowOffset;
        if (tableRow < 0 || tableRow >= kTableSide) return;
        const int32_t my = MapContext::WrapInto(mapRow, mapH);
        const int32_t y = r * tile - fracY;
        int32_t* drawnRow = &drawnLayers[size_t(tableRow) * size_t(tableColumns_)];
        // The map column walks along with the range column, wrapping without a division.
        int64_t mapColumn = int64_t(baseX) + range_.columnStart;
        int32_t mx = MapContext::WrapInto(mapColumn, mapW);
        for (int32_t c = range_.columnStart; c < range_.columnEnd; ++c, ++mapColumn, mx = mx + 1 == mapW ? 0 : mx + 1) {
            if (!map_->loopX && (mapColumn < 0 || mapColumn >= mapW)) continue;
            // The drawn value is the cell's highest layer drawn so far this frame; 2 means all
            // three are done.
            int32_t& drawn = drawnRow[ColumnSlot(int64_t(c) + range_.columnOffset)];
            if (drawn >= 2) continue;
            const int32_t x = c * tile - fracX;
            const int32_t* cell = cells + size_t(mx) * size_t(mapH) + size_t(my);
            // Layers resume after the last one drawn. A layer whose chip class is above the pass
            // breaks the loop, holding it and the layers over it for a later pass, so stacking
            // order holds: a class-1 chip waits for pass 1, a class-2 chip for pass 2.
            for (int32_t layer = drawn + 1; layer <= 2; ++layer) {
                const int32_t v = cell[size_t(layer) * layerSize];
                if (v >= 100000) {
                    // The draw class of chip n - 1 holds the cell back first, whatever the value
                    // (the class table bounds the read); values past the last autotile draw nothing.
                    const int32_t n = v / 100000;
                    const size_t chip = size_t(n - 1);
                    if (chip < classes && drawClasses[chip] > pass) break;
                    // Autotile n uses slot n - 2, and n = 1 has no slot; values of 3300000 and
                    // above would need slot 31 or later. Example: 201234 is slot 0, chip 1.
                    if (v >= 3300000) continue;
                    if (n == 1 || !autotileLoaded[size_t(n - 2)]) continue;
                    // alloc-ok: a number, no container
                    drawn = layer;
                    // The layer counts as drawn before its pieces are drawn, so a piece index past
                    // the loaded handles is skipped and not retried in a later pass.
                    const std::vector<int32_t>& handles = MapViewImages::Handles(autotileImageIndexes[size_t(n - 2)]);
                    const std::array<int32_t, 4> pieces =
                        AutotileQuarterPieces(v, autotileFrames[size_t(n - 2)], autotileTick);
                    const int32_t qx[4] = {x, x + half, x, x + half};
                    const int32_t qy[4] = {y, y, y + half, y + half};
                    for (int q = 0; q < 4; ++q)
                        if (size_t(pieces[size_t(q)]) < handles.size())
                            DrawPiece(pieceDraw, handles[size_t(pieces[size_t(q)])], qx[q], qy[q], half, half);
                } else {
                    // A negative value shows an error with the value, the 1-based layer and the
                    // map cell, then calls FatalExit.
                    if (v < 0) {
                        ErrorBox(true, GetMessageText(u"【エラー】"),
                                 GetMessageText(u"存在しないタイル番号でマップを表示しています、指定箇所を今使用中のチ"
                                                u"ップで上書きしてください"),
                                 FormatMessageText(GetMessageText(u"　=>　タイルID %d 　座標(レイヤー%d X:%d Y:%d)"), v,
                                                   layer + 1, mx, my));
                        FatalExit(1);
                        return;
                    }
                    // A base value must be below the base image's piece count. Value v uses chip v
                    // + 32 for its class and handle v + 1 for its picture, so value 5 is chip 37
                    // and handle 6.
                    if (v >= baseImagePieces_) continue;
                    const size_t chip = size_t(v) + 32;
                    if (chip < classes && drawClasses[chip] > pass) break;
                    // alloc-ok: a number, no container
                    drawn = layer;
                    if (size_t(v) + 1 < baseHandles.size())
                        DrawPiece(pieceDraw, baseHandles[size_t(v) + 1], x, y, tile, tile);
                }
            }
        }
    }
}

void MapView_TileLayers::LoadChipPictures() {
    Game_SystemState* state = EventHost.systemState;
    // Without a system state no pictures load; each call replaces both handle tables, sized to the
    // settings count.
    const int32_t count = state ? MapImageSettings::Count(*state) : 0;
    pictureFirstHandles.assign(size_t(count), 0);
    pictureFrameHandles.assign(size_t(count), {});
    for (int32_t i = 0; i < count; ++i) {
        const MapImageSetting entry = MapImageSettings::At(*state, i);
        if (entry.name.empty()) continue;
        // The frames are stacked: one column, a row per frame.
        const std::vector<int32_t>& handles =
            MapViewImages::Handles(MapViewImages::LoadDivided(entry.name, 1, entry.frameCount));
        if (handles.empty()) continue;
        // The first handle is kept apart from the frame handles; a picture whose first handle is 0
        // is skipped when drawing.
        pictureFirstHandles[size_t(i)] = handles[0];
        pictureFrameHandles[size_t(i)].assign(handles.begin() + 1, handles.end());
        // Frames of no pixels (more frames than the image has rows) are not made; their size
        // is still the image's width and its height shared among the frames.
        int w = 0, h = 0;
        if (!pictureFrameHandles[size_t(i)].empty()) {
            MxLib::GraphSizeGet(pictureFrameHandles[size_t(i)][0], &w, &h);
        } else if (MxLib::GraphSizeGet(handles[0], &w, &h) == 0) {
            h /= std::max(1, entry.frameCount);
        }
        // The frame size is packed as width x 10000 + height, so a 32 x 48 frame stores 320048; an
        // entry with no name gets no size written.
        MapImageSettings::SetFrameSize(*state, i, w * 10000 + h);
    }
}

// Builds, for each table row, a chain from the range's first column through every column holding a
// chip to the range's end, so the chip-picture pass can jump over empty columns.
void MapView_TileLayers::RefreshNextColumns() {
    const int32_t tile = std::max(1, TileSize);
    const int32_t baseX = scrollX / tile;
    const int32_t baseY = scrollY / tile;
    const std::array<int64_t, 8> key{int64_t(baseX) + range_.columnStart,
                                     int64_t(baseY) + range_.rowStart,
                                     range_.columnStart,
                                     range_.columnEnd,
                                     range_.rowEnd,
                                     range_.columnOffset,
                                     range_.rowOffset,
                                     map_->mapNumber};
    // The chains are rebuilt only when the top-left map cell, the range or the map number changes,
    // or when the run state's tile-cache flag is set; this call clears that flag.
    if (nextColumnValid_ && key == nextColumnKey_ && !Runtime.tileCacheStale) return;
    Runtime.tileCacheStale = 0;
    nextColumnKey_ = key;
    nextColumnValid_ = true;
    ++nextColumnRefreshes_;
    const int32_t mapW = map_->MapWidth();
    const int32_t mapH = map_->MapHeight();
    const int32_t firstColumn = range_.columnStart + range_.columnOffset;
    const int32_t endColumn = range_.columnEnd + range_.columnOffset;
    for (int32_t r = range_.rowStart; r < range_.rowEnd; ++r) {
        const int32_t tableRow = r + range_.rowOffset;
        if (tableRow < 0 || tableRow >= kTableSide) break;
        int32_t* next = &pictureNextColumn[size_t(tableRow) * size_t(tableColumns_)];
        std::fill(next, next + tableColumns_, 0);
        const int64_t mapRow = int64_t(baseY) + r;
        if (!map_->loopY && (mapRow < 0 || mapRow >= mapH)) continue;
        const int32_t my = MapContext::WrapInto(mapRow, mapH);
        int32_t previous = firstColumn;
        for (int32_t c = range_.columnStart; c < range_.columnEnd; ++c) {
            const int32_t tableColumn = c + range_.columnOffset;
            const int64_t mapColumn = int64_t(baseX) + c;
            if (!map_->loopX && (mapColumn < 0 || mapColumn >= mapW)) continue;
            const int32_t mx = MapContext::WrapInto(mapColumn, mapW);
            bool chip = false;
            for (int32_t layer = 0; layer <= 2 && !chip; ++layer) {
                const int32_t v = CellValue(layer, mx, my);
                // A column holds a chip when any layer's value lies outside 100000 through 199999.
                chip = v < 100000 || v > 199999;
            }
            if (!chip) continue;
            // Each chip column is written into the slot of the previous one. Example: range table
            // columns 0 to 44 with chips at 5 and 9 give 5 at slot 0, 9 at slot 5 and 44 at slot
            // 9; other slots stay 0.
            next[ColumnSlot(previous)] = tableColumn;
            previous = tableColumn;
        }
        next[ColumnSlot(previous)] = endColumn;
    }
}

void MapView_TileLayers::DrawChipPictures(int32_t pass, int32_t row) {
    if (map_->zoom.currentZoom <= 0) return;
    const int32_t mapW = map_->MapWidth();
    const int32_t mapH = map_->MapHeight();
    if (mapW <= 0 || mapH <= 0 || map_->mapData.layers.size() != size_t(mapW) * size_t(mapH) * 3) return;
    int32_t rowFrom = 0, rowTo = 0;
    if (!BeginPass(pass, row, true, &rowFrom, &rowTo)) return;
    // Only pass 0 checks the chains, since they depend on the range and scroll that pass 0 sets.
    if (pass == 0) RefreshNextColumns();
    // A table emptied since the pictures were loaded draws nothing.
    const Game_SystemState* state = EventHost.systemState;
    const int64_t pictures =
        std::min<int64_t>(state ? MapImageSettings::Count(*state) : 0, int64_t(pictureFrameHandles.size()));
    const int32_t tile = std::max(1, TileSize);
    const int32_t scale = std::max(1, ScreenScale);
    const int32_t zoom = map_->zoom.currentZoom;
    const bool plain = scale == 1 && zoom == 100;
    const double cx = double(scale) * map_->zoom.currentX;
    const double cy = double(scale) * map_->zoom.currentY;
    const int32_t baseX = scrollX / tile;
    const int32_t baseY = scrollY / tile;
    const int32_t fracX = scrollX % tile;
    const int32_t fracY = scrollY % tile;
    // A negative animation counter counts as 0, so the frame index is never negative.
    const int32_t counter = std::max(0, map_->animationCounter);
    const size_t classes = drawClasses.size();

    for (int32_t r = rowFrom; r < rowTo; ++r) {
        const int64_t mapRow = int64_t(baseY) + r;
        if (!map_->loopY && (mapRow < 0 || mapRow >= mapH)) continue;
        const int32_t tableRow = r + range_.rowOffset;
        if (tableRow < 0 || tableRow >= kTableSide) return;
        const int32_t my = MapContext::WrapInto(mapRow, mapH);
        const int32_t y = r * tile - fracY;
        const size_t rowAt = size_t(tableRow) * size_t(tableColumns_);
        const int32_t* next = &pictureNextColumn[rowAt];
        for (int32_t c = range_.columnStart; c < range_.columnEnd;) {
            const int32_t tableColumn = c + range_.columnOffset;
            const int64_t mapColumn = int64_t(baseX) + c;
            if (map_->loopX || (mapColumn >= 0 && mapColumn < mapW)) {
                int32_t& drawn = pictureDrawnLayers[rowAt + ColumnSlot(tableColumn)];
                const int32_t mx = MapContext::WrapInto(mapColumn, mapW);
                const int32_t x = c * tile - fracX;
                for (int32_t layer = drawn + 1; layer <= 2; ++layer) {
                    const int32_t v = CellValue(layer, mx, my);
                    // Values 100000 and 104444 are passed over as empty.
                    if (v == 100000 || v == 104444) continue;
                    // Base value v is picture v + 33 and autotile value with n is picture n, so
                    // picture index - 1 is the chip of the normal mode: value 5 is picture 38,
                    // chip 37; value 300000 is picture 3, chip 2.
                    const int64_t index = v < 100000 ? int64_t(v) + 33 : v / 100000;
                    if (index < 0 || index >= pictures) continue;
                    if (pictureFirstHandles[size_t(index)] == 0) continue;
                    const std::vector<int32_t>& frames = pictureFrameHandles[size_t(index)];
                    const size_t chip = size_t(index - 1);
                    // Picture 0 has no chip and is never held back; every other picture waits for
                    // its chip's pass, as in the normal mode.
                    if (index >= 1 && chip < classes && drawClasses[chip] > pass) break;
                    // alloc-ok: a number, no container
                    drawn = layer;
                    // Offsets, frames and frame size as the table holds them now: a
                    // setting changed since the pictures loaded shows at once.
                    const MapImageSetting info = MapImageSettings::ValuesAt(*state, int32_t(index));
                    const int32_t frameWidth = info.frameSize / 10000;
                    const int32_t frameHeight = info.frameSize % 10000;
                    // The frame advances every frameDuration counts: counter 50, duration 10 and
                    // three frames give frame 5 % 3 = 2.
                    const size_t frame = size_t((counter / info.frameDuration) % info.frameCount);
                    if (frame >= frames.size()) continue;
                    // Unscaled pictures draw at their own size; scaled ones stretch to the stored
                    // frame size, with the offsets added after scaling.
                    if (plain) {
                        // An offset near the int32 limits stays a far-off place, not a wrap.
                        auto at = [](int32_t p, int32_t offset) {
                            return int32_t(std::clamp<int64_t>(int64_t(p) + offset, INT32_MIN, INT32_MAX));
                        };
                        MxLib::GraphDraw(at(x, info.offsetX), at(y, info.offsetY), frames[frame], 1);
                        continue;
                    }
                    auto edge = [zoom](double p, double centre) {
                        return float(std::clamp(TileZoomEdge(p, centre, zoom), -1.0e9, 1.0e9));
                    };
                    MxLib::GraphExtendDrawF(edge(double(x) * scale + info.offsetX, cx),
                                            edge(double(y) * scale + info.offsetY, cy),
                                            edge(double(x + frameWidth) * scale + info.offsetX, cx),
                                            edge(double(y + frameHeight) * scale + info.offsetY, cy), frames[frame], 1);
                }
            }
            const int32_t skip = next[ColumnSlot(tableColumn)];
            // A recorded next column beyond this one jumps straight to it; 0 or any value not
            // beyond it moves on one column.
            c = skip > tableColumn ? skip - range_.columnOffset : c + 1;
        }
    }
}

int32_t MapView_TileLayers::AutotilePieceCode(int32_t kind, int32_t value, int32_t x, int32_t y, int32_t layer,
                                              int32_t flag) const {
    const int32_t mapW = map_->MapWidth();
    const int32_t mapH = map_->MapHeight();
    int32_t cell = 100000;
    if (layer >= 0 && layer <= 2 && mapW > 0 && mapH > 0)
        cell = CellValue(layer, MapContext::WrapInto(x / 2, mapW), MapContext::WrapInto(y / 2, mapH));
    const int32_t n = cell / 100000;
    // Only autotile numbers 2 through 32 have frames, taken from slot n - 2; every other value
    // gives 0.
    const int32_t frames = n >= 2 && n <= 32 ? autotileFrames[size_t(n - 2)] : 0;
    // Parity picks the quarter: odd x is a right quarter and odd y a bottom one, so x 3, y 2 gives
    // quarter 1, the top-right.
    const int32_t quarter = MapContext::WrapInto(x, 2) + 2 * MapContext::WrapInto(y, 2);
    const int32_t v = cell < 0 ? 0 : cell;
    switch (kind) {
        case 0:
            // Kind 0 with flag 0 adds 1111 to the last four digits (1234 gives 2345); with a
            // nonzero flag it gives the quarter's digit plus 1.
            if (flag == 0) return v % 10000 + 1111;
            {
                const int32_t digits[4] = {(v % 10000) / 1000, (v % 1000) / 100, (v % 100) / 10, v % 10};
                return digits[quarter] + 1;
            }
        // Kind 1 gives the current 1-based frame, kind 2 the frame count, and kind 3 the quarter's
        // piece (-1 with flag 0). Kind 4 gives the counter steps of a full cycle, since the tick
        // advances every 20: three frames give 60.
        case 1: return autotileTick % std::max(1, frames) + 1;
        case 2: return frames;
        case 3: return flag == 0 ? -1 : AutotileQuarterPieces(v, frames, autotileTick)[size_t(quarter)];
        case 4: return frames * 20;
        // Kind 5 returns the value passed in; any other kind returns the kind itself.
        case 5: return value;
        default: return kind;
    }
}
