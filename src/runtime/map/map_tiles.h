#pragma once
// The map's three tile layers drawn in three passes that the map view interleaves with the
// characters: pass 0 below the characters, pass 1 once per map row among them, pass 2 above
// them. Owns the tile-set images, builds the per-chip draw classes, composes autotiles from
// quarter pieces with animation, and applies loop wrap, shake and zoom.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

class Game_MapState;

// The tiles (relative to the scroll position) that a frame draws, and where they sit in
// the per-cell tables of 200 rows: cell index = (row + rowOffset) x 200 + column + columnOffset
// while that column lies inside a row; a range further right wraps within its row, which
// holds every column of the range.
struct MapView_TileRange {
    int32_t columnStart = 0;
    int32_t columnEnd = 0;  // exclusive
    int32_t rowStart = 0;
    int32_t rowEnd = 0;  // exclusive
    int32_t columnOffset = 0;
    int32_t rowOffset = 0;
};

// What the visible range depends on.
struct MapView_TileRangeInput {
    int32_t screenWidth = 640;  // device pixels
    int32_t screenHeight = 480;
    int32_t screenScale = 1;
    int32_t tileSize = 16;
    int32_t zoom = 100;
    int32_t centreX = 0;
    int32_t centreY = 0;
    int32_t rangeMode = 1;
    // Range mode 1 only: rows added above the start before the cap (the chip-picture mode's
    // pictures may reach down from rows above the screen).
    int32_t extraRowsAbove = 0;
};

// The visible range of range mode 0 or 1, never taller than the tables hold.
MapView_TileRange ComputeTileRange(const MapView_TileRangeInput& in);

// The 1-based quarter pieces (top-left, top-right, bottom-left, bottom-right) that an
// autotile cell value draws with `frames` animation frames at animation tick `tick`.
std::array<int32_t, 4> AutotileQuarterPieces(int32_t value, int32_t frames, int32_t tick);

// A tile-layer edge p (device pixels) zoomed by `zoom` percent about the device-pixel
// centre c: p + (p - c) x (zoom - 100) / 100.
double TileZoomEdge(double p, double centre, int32_t zoom);

// The stretched rectangle of a piece at (x, y) of w x h game pixels, with the screen scale
// and the zoom about the zoom centre (game pixels); with the sub-pixel setting the bottom
// edge is lowered by half a zoomed device pixel so neighbouring rows leave no seam.
struct MapView_TileStretch {
    double x1, y1, x2, y2;
};
MapView_TileStretch TileStretchRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t scale, int32_t zoom,
                                    int32_t centreX, int32_t centreY, bool subPixel);

// The draw class of a chip flag word: 2 above the characters, 1 in their row, 0 below.
uint8_t TileDrawClassOf(int32_t flags);

class MapView_TileLayers {
public:
    static constexpr int32_t kTableSide = 200;
    static constexpr int32_t kAutotiles = 31;
    static constexpr int32_t kRangeStale = -99999;

    const Game_MapState* layers = nullptr;
    std::string baseImageName;
    std::array<std::string, kAutotiles> autotileImageNames;
    int32_t baseImageIndex = -1;
    std::array<int32_t, kAutotiles> autotileImageIndexes{};
    std::array<int32_t, kAutotiles> autotileFrames{};
    std::vector<uint8_t> drawClasses;
    std::array<uint8_t, kAutotiles> autotileLoaded{};
    int32_t autotileTick = 0;
    std::vector<int32_t> drawnLayers;         // kTableSide x TableColumns()
    // Chip-picture mode (tile drawing mode 1).
    std::vector<int32_t> pictureDrawnLayers;  // kTableSide x TableColumns()
    // Per table row, at a column that holds a chip (or the range's first column): the next
    // such column, the range's end after the last one, 0 for none recorded.
    std::vector<int32_t> pictureNextColumn;   // kTableSide x TableColumns()
    std::vector<int32_t> pictureFirstHandles;               // per table index; 0 none
    std::vector<std::vector<int32_t>> pictureFrameHandles;  // per table index
    int32_t scrollX = 0;  // pixels
    int32_t scrollY = 0;

    // Bound to the global map state.
    MapView_TileLayers();
    // Bound to `map` (tests and benchmarks).
    explicit MapView_TileLayers(Game_MapState& map);

    // Loads and checks the tile-set images, then sizes the draw classes to the chip flags.
    void BuildTileFlags();
    void CheckTilesetImages();
    // Pass 0, 1 or 2; `row` is the absolute map row of pass 1.
    void Draw(int32_t pass, int32_t row);
    // The autotile query of the variable operation+ command about cell (x / 2, y / 2) of a
    // layer, x and y in half tiles.
    int32_t AutotilePieceCode(int32_t kind, int32_t value, int32_t x, int32_t y, int32_t layer, int32_t flag) const;

    // The range the last pass used.
    const MapView_TileRange& Range() const { return range_; }
    // How often the chip-picture mode rebuilt its next-column table.
    int32_t NextColumnRefreshes() const { return nextColumnRefreshes_; }
    // Entries per table row: kTableSide, more for a range of more columns.
    int32_t TableColumns() const { return tableColumns_; }
    // Where a table column (column + column offset) sits in its table row.
    size_t ColumnSlot(int64_t tableColumn) const {
        const int64_t n = tableColumns_;
        return size_t(((tableColumn % n) + n) % n);
    }

private:
    Game_MapState* map_ = nullptr;
    MapView_TileRange range_;
    int32_t tableColumns_ = kTableSide;
    int32_t baseImagePieces_ = 0;
    std::array<int32_t, kAutotiles> autotilePieces_{};
    // What the next-column table was built for: top-left map cell and range; tiles changed
    // since then are signalled by the run state's tile-cache flag.
    std::array<int64_t, 8> nextColumnKey_{};
    bool nextColumnValid_ = false;
    int32_t nextColumnRefreshes_ = 0;

    // Computes the visible range when `fresh` or marked stale, else keeps the last one.
    void TakeRange(bool fresh, bool pictures);
    // Widens the tables' rows to the range's columns (or narrows the range when that fails).
    void FitTables();
    // Steps shared by both modes: the scroll, tick and blend of the pass, the range and the
    // rows it visits; false when the pass draws no row.
    bool BeginPass(int32_t pass, int32_t row, bool pictures, int32_t* rowFrom, int32_t* rowTo);
    int32_t CellValue(int32_t layer, int32_t x, int32_t y) const;
    // How this frame's pieces are placed: unscaled, or stretched by scale and zoom.
    struct PieceDraw {
        bool plain = true, subPixel = false;
        int32_t scale = 1, zoom = 100, centreX = 0, centreY = 0;
    };
    PieceDraw PieceDrawOfFrame() const;
    static void DrawPiece(const PieceDraw& d, int32_t handle, int32_t x, int32_t y, int32_t w, int32_t h);
    void DrawNormal(int32_t pass, int32_t row);
    void LoadChipPictures();
    void RefreshNextColumns();
    void DrawChipPictures(int32_t pass, int32_t row);
};
