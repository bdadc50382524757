/*
 * Implements three event commands, registered as codes 240 to 242: setting chip flags, switching
 * the tileset and painting tiles. Each works on EventHost.mapState and does nothing if there is
 * none, always returning true. Changes are marked stale on the runtime (tile flags, and the tile
 * cache in chip draw mode) so later drawing rebuilds from them. Chip arguments pass through
 * ChipArgument, and painted autotiles are re-joined to their neighbours by ReshapedAutotile.
 */
#include "runtime/events/tile_commands.h"

#include <algorithm>

#include "runtime/data/basic_info.h"
#include "runtime/data/tile_set.h"
#include "runtime/events/command_args.h"
#include "runtime/events/command_runner.h"
#include "runtime/events/event_host.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/chip_number.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"

namespace {

constexpr int32_t kLiteralLimit = 1000000;  // stored arguments below it are literals
// A raw chip argument equal to this makes CmdChipSetting copy initialChipFlags back instead of
// setting one chip.
constexpr int32_t kRestoreFlags = -1000000;
// A tile value divided by this gives its autotile type; the remaining four digits hold one join
// code per quarter.
constexpr int32_t kAutotileUnit = 100000;

Game_SystemState& TileSystemState() {
    // Falls back to the global SystemState when the host has no system state of its own.
    return EventHost.systemState ? *EventHost.systemState : SystemState;
}

bool DrawsByChip() {
    return TileSystemState().mapDrawMode == 1;
}

// A chip argument: literals as the editor numbers chips, variable values as stored chips.
int32_t ChipArgument(Game_CommandRunner& r, size_t i) {
    const int32_t stored = CommandArg(r, i);
    const int32_t value = r.ReadIntValue(stored);
    // The raw stored argument, not the value read from it, decides which conversion applies.
    return stored < kLiteralLimit ? ConvertChipNumber(value) : RemapTileSetImageIndex(value, 1);
}

bool CmdChipSetting(Game_CommandRunner& r) {
    Game_MapState* map = EventHost.mapState;
    if (!map) return true;
    if (CommandArg(r, 1) == kRestoreFlags) {
        map->chipFlags = map->initialChipFlags;
    } else {
        int32_t chip = ChipArgument(r, 1);
        // The limit check keeps the increment from overflowing.
        if (DrawsByChip() && chip < INT32_MAX) ++chip;
        // Out-of-range chips are ignored; the flag written is the raw argument 2, not read through
        // ReadIntValue.
        if (chip >= 0 && size_t(chip) < map->chipFlags.size()) map->chipFlags[size_t(chip)] = CommandArg(r, 2);
    }
    EventHost.Run().tileFlagsStale = 1;
    return true;
}

bool CmdSwitchTileset(Game_CommandRunner& r) {
    Game_MapState* map = EventHost.mapState;
    const int32_t number = r.ReadIntValue(CommandArg(r, 1));
    if (!map || number < 0 || number >= LoadedTileSets.Count()) return true;
    const Game_TileSet& set = LoadedTileSets.sets[size_t(number)];
    map->tileSet = set;
    // The first image file is the base image; the next ones fill the autotile slots in order, and
    // slots without a file get an empty name.
    map->baseImageName = set.imageFiles.empty() ? std::string() : set.imageFiles[0];
    for (size_t i = 0; i < map->autotileImageNames.size(); ++i)
        map->autotileImageNames[i] = i + 1 < set.imageFiles.size() ? set.imageFiles[i + 1] : std::string();
    map->chipFlags = set.chipFlags;
    // Also resets the restore point, so a later kRestoreFlags returns to this tileset's flags.
    map->initialChipFlags = set.chipFlags;
    map->chipTags = set.chipTags;
    Game_Runtime& run = EventHost.Run();
    run.characterGraphicsChanged = 1;
    run.tileFlagsStale = 1;
    if (DrawsByChip()) run.tileCacheStale = 1;
    return true;
}

bool CmdSetTile(Game_CommandRunner& r) {
    Game_MapState* map = EventHost.mapState;
    const int32_t layer = r.ReadIntValue(CommandArg(r, 1));
    const int32_t x = r.ReadIntValue(CommandArg(r, 2));
    const int32_t y = r.ReadIntValue(CommandArg(r, 3));
    const int32_t width = r.ReadIntValue(CommandArg(r, 4));
    const int32_t height = r.ReadIntValue(CommandArg(r, 5));
    const int32_t chip = ChipArgument(r, 6);
    if (!map) return true;
    const int32_t mapW = map->MapWidth(), mapH = map->MapHeight();
    Game_MapData& data = map->mapData;
    if (layer < 1 || layer > 3 || chip < 0 || size_t(chip) >= map->chipFlags.size() || x < 0 || x >= mapW || y < 0 ||
        y >= mapH)
        return true;
    const int64_t cells = int64_t(mapW) * mapH;
    // Three layers of mapW*mapH cells are needed, since layer values of 1 to 3 index into them.
    if (int64_t(data.layers.size()) < cells * 3) return true;  // a map without its layers
    // Clips the rectangle to the map; a zero or negative size writes no cells.
    const int32_t w = std::min(width, mapW - x), h = std::min(height, mapH - y);
    // Chips below 32 become fully joined autotiles, e.g. chip 3 gives 404444; others are stored
    // shifted, e.g. chip 40 gives 8.
    const int32_t value = chip < 32 ? (chip + 1) * kAutotileUnit + 4444 : chip - 32;
    for (int32_t cx = x; cx < int64_t(x) + w; ++cx)
        for (int32_t cy = y; cy < int64_t(y) + h; ++cy) data.Tile(layer - 1, cx, cy) = value;
    // Cells are stored column by column (x*height+y), the layout ReshapedAutotile reads.
    int32_t* cellsOfLayer = &data.layers[size_t(int64_t(layer - 1) * cells)];
    // The rectangle's border and the ring around it; the cells strictly inside keep the
    // full join they were given.
    const int32_t x0 = std::max(x - 1, 0), x1 = int32_t(std::min(int64_t(x) + w + 1, int64_t(mapW)));
    const int32_t y0 = std::max(y - 1, 0), y1 = int32_t(std::min(int64_t(y) + h + 1, int64_t(mapH)));
    for (int32_t cx = x0; cx < x1; ++cx)
        for (int32_t cy = y0; cy < y1; ++cy) {
            if (x < cx && cx < int64_t(x) + w - 1 && y < cy && cy < int64_t(y) + h - 1) continue;
            data.Tile(layer - 1, cx, cy) = ReshapedAutotile(cellsOfLayer, mapW, mapH, cx, cy);
        }
    if (DrawsByChip()) EventHost.Run().tileCacheStale = 1;
    return true;
}

}  // namespace

int32_t RemapTileSetImageIndex(int32_t index, int32_t direction) {
    if (EventHost.CompatibilityVersion() >= 230 && EventHost.Basic().IsUtf8() != 0) return index;
    // Forward shifts indices from 16 up by 16 (20 becomes 36); backward maps 16 to 31 to -1 and
    // lowers 32 and up by 16. Games at compatibility 230 or later with UTF-8 basic info skip the
    // shift.
    if (direction == 1) return index > 15 && index < INT32_MAX - 16 ? index + 16 : index;
    if (direction == -1) {
        if (index >= 16 && index <= 31) return -1;
        if (index >= 32) return index - 16;
    }
    return index;
}

int32_t ReshapedAutotile(const int32_t* layer, int32_t width, int32_t height, int32_t x, int32_t y) {
    const auto at = [&](int32_t cx, int32_t cy) { return layer[size_t(int64_t(cx) * height + cy)]; };
    const int32_t value = at(x, y);
    const int32_t t = value / kAutotileUnit;
    // Types 0 and 1 (values below 200000) are returned unchanged, so chip 0 is never re-joined.
    if (t < 2) return value;
    const int64_t low = int64_t(t) * kAutotileUnit, high = low + kAutotileUnit - 1;
    const auto same = [&](int32_t dx, int32_t dy) {
        const int64_t cx = int64_t(x) + dx, cy = int64_t(y) + dy;
        // Neighbours off the map count as the same autotile.
        if (cx < 0 || cy < 0 || cx >= width || cy >= height) return true;
        const int32_t v = at(int32_t(cx), int32_t(cy));
        return v >= low && v <= high;
    };
    // One quarter from its vertical, horizontal and diagonal neighbours.
    const auto quarter = [&](int32_t dx, int32_t dy) {
        const bool v = same(0, dy), h = same(dx, 0), d = same(dx, dy);
        // Join codes: 0 none, 1 vertical only, 2 horizontal only, 3 both without the diagonal, 4
        // all three.
        if (!v) return h ? 2 : 0;
        if (!h) return 1;
        return d ? 4 : 3;
    };
    // Digits run top-left, top-right, bottom-left, bottom-right; a cell with no matching
    // neighbours yields t*100000, a fully surrounded one t*100000+4444.
    return int32_t(low) + quarter(-1, -1) * 1000 + quarter(1, -1) * 100 + quarter(-1, 1) * 10 + quarter(1, 1);
}

void InstallTileCommands() {
    SetCommandHandler(240, CmdChipSetting);
    SetCommandHandler(241, CmdSwitchTileset);
    SetCommandHandler(242, CmdSetTile);
}
