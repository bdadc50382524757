// The map's section of a save.
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "mxlib/core/container_growth.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/save_stream.h"
#include "runtime/map/map_state.h"
#include "runtime/shell/error_box.h"

// Set by Restore: true when the save held the -1 marker instead of tiles, so the layers were
// zero-filled at the saved size.
bool MapTilesNotSaved = false;

namespace {

constexpr int32_t kLayers = 3;
// An event record holds at least its fixed fields.
constexpr int32_t kMinEventRecordBytes = 64;

// Autotile name strings in the section by data version: 138 and up all kAutotileNames, 115 to 137
// fifteen, older seven; version 120 reads 15.
int32_t SavedAutotileNames(int32_t version) {
    return version >= 138 ? Game_MapState::kAutotileNames : version >= 115 ? 15 : 7;
}

}  // namespace

bool Game_MapState::Save(bool withTiles) const {
    Game_SaveStream& s = SaveStream;
    s.WriteInt32(mapNumber);
    s.WriteInt32(displayX);
    s.WriteInt32(displayY);
    const int32_t w = mapData.info.width, h = mapData.info.height;
    // Tiles go out only when asked for, with both sizes positive and exactly w * h * 3 layer
    // entries; a 20 x 15 map needs 900.
    const bool tiles = withTiles && int64_t(w) * h * kLayers == int64_t(mapData.layers.size()) && w > 0 && h > 0;
    // Without tiles a negative size is written as 0, and the -1 marker follows in place of the
    // cells.
    s.WriteInt32(tiles ? w : std::max(w, 0));
    s.WriteInt32(tiles ? h : std::max(h, 0));
    if (tiles) {
        // The layers are kept column by column, as the section stores them.
        for (const int32_t v : mapData.layers) s.WriteInt32(v);
    } else {
        // Restore peeks this first value to tell the marker from a first tile.
        s.WriteInt32(-1);
    }
    s.WriteString(baseImageName);
    // Always kAutotileNames strings, padded with empty ones, so a reader at the current version
    // reads the same count.
    for (int32_t i = 0; i < kAutotileNames; ++i)
        s.WriteString(size_t(i) < autotileImageNames.size() ? autotileImageNames[size_t(i)] : std::string());
    s.WriteInt32(int32_t(chipFlags.size()));
    for (const int32_t v : chipFlags) s.WriteInt32(v);
    s.WriteInt32(int32_t(events.size()));
    for (const Game_Event& event : events) event.SaveState();
    // Eleven zoom values; Restore reads them in this same order.
    for (const int32_t v : {zoom.targetX, zoom.startX, zoom.targetY, zoom.startY, zoom.targetZoom, zoom.startZoom,
                            zoom.totalFrames, zoom.framesLeft, zoom.currentX, zoom.currentY, zoom.currentZoom})
        s.WriteInt32(v);
    s.WriteInt32(int32_t(reservedList.size()));
    for (const int32_t v : reservedList) s.WriteInt32(v);
    return true;
}

bool Game_MapState::Restore(bool setUp) {
    Game_SaveStream& s = SaveStream;
    const int32_t version = s.dataVersion;
    const int32_t number = s.ReadInt32();
    // mapNumber changes only once its read has not overrun.
    if (s.overrun) return false;
    mapNumber = number;
    if (setUp) SetupEvents(number);
    displayX = s.ReadInt32();
    displayY = s.ReadInt32();
    if (s.overrun) return false;
    // Saves before version 105 carry no size or tile block, and the layers stay as they are.
    if (version >= 105) {
        const int32_t w = s.ReadInt32();
        const int32_t h = s.ReadInt32();
        if (s.overrun) return false;
        // Negative sizes or more than kMaxLayerCells cells are refused before any allocation,
        // which also keeps cells * 3 * 4 within size_t.
        if (w < 0 || h < 0 || int64_t(w) * h > Game_MapData::kMaxLayerCells) return s.CheckCount(-1, 0);
        const size_t cells = size_t(int64_t(w) * h * kLayers);
        // One 4-byte value must remain before the marker is peeked.
        if (!s.CheckCount(1, 4)) return false;
        if (s.ReadInt32() == -1) {
            MapTilesNotSaved = true;
            if (!MxLib::TryGrow(cells * sizeof(int32_t), [&] { mapData.layers.assign(cells, 0); }))
                return s.RefuseForMemory();
            mapData.info.width = w;
            mapData.info.height = h;
        } else {
            MapTilesNotSaved = false;
            // Rewinds the peeked value so it is read again as the first cell.
            s.position -= 4;
            // The cell count is capped to fit CheckCount's 32-bit count.
            if (!s.CheckCount(int32_t(std::min<size_t>(cells, INT32_MAX)), 4)) return false;
            // Width and height change only after the resize succeeds, so a refusal leaves the old
            // size matching the old layers.
            if (!MxLib::TryResize(mapData.layers, cells)) return s.RefuseForMemory();
            mapData.info.width = w;
            mapData.info.height = h;
            for (auto& v : mapData.layers) v = s.ReadInt32();
        }
    }
    if (!s.ReadString(baseImageName)) return false;
    const int32_t names = SavedAutotileNames(version);
    // alloc-ok: at most 31 names
    if (autotileImageNames.size() < size_t(names)) autotileImageNames.resize(size_t(names));
    for (int32_t i = 0; i < names; ++i)
        if (!s.ReadString(autotileImageNames[size_t(i)])) return false;
    const int32_t flags = s.ReadInt32();
    // Before version 100 each flag is one byte, so the count is checked at one byte apiece.
    const bool byteFlags = version < 100;
    if (!s.CheckCount(flags, byteFlags ? 1 : 4)) return false;
    if (!MxLib::TryResize(chipFlags, size_t(flags))) return s.RefuseForMemory();
    // Each flag is widened to 32 bits; below version 138 a list of more than 16 flags then gets 16
    // zeros inserted at index 16, so 20 flags become 36.
    for (auto& v : chipFlags) v = byteFlags ? int32_t(s.ReadByte()) : s.ReadInt32();
    // Older tile sets had 15 autotiles.
    if (version < 138 && chipFlags.size() > 16 && !MxLib::TryGrow((chipFlags.size() + 16) * sizeof(int32_t), [&] {
            // alloc-ok: grown through TryGrow above, which refuses the file
            chipFlags.insert(chipFlags.begin() + 16, 16, 0);
        }))
        return s.RefuseForMemory();
    const int32_t count = s.ReadInt32();
    // A record needs at least 64 bytes, so a count the remaining data cannot hold is refused
    // before the resize.
    if (!s.CheckCount(count, kMinEventRecordBytes)) return false;
    // The event list only grows; with fewer saved records, events past the count keep their
    // current state, and the warning shows only when setting up.
    if (events.size() < size_t(count)) {
        if (!MxLib::TryResize(events, size_t(count))) return s.RefuseForMemory();
        if (setUp)
            ErrorBox(
                true,
                GetMessageText(u"【警告】エディットにより、これから表示しようとしているマップのイベント数が、セーブ時よ"
                               u"り少なくなっています！"),
                GetMessageText(u"安全のため、この後、マップを再移動するなどして、マップの再読み込みを行ってください。"),
                GetMessageText(u"このままイベントを起動させると、IDズレや強制終了エラーが発生する可能性があります"));
    }
    for (int32_t i = 0; i < count; ++i)
        if (!events[size_t(i)].LoadState()) return false;
    // Zoom values exist only from version 114; older saves keep the current zoom.
    if (version >= 114) {
        for (int32_t* v : {&zoom.targetX, &zoom.startX, &zoom.targetY, &zoom.startY, &zoom.targetZoom, &zoom.startZoom,
                           &zoom.totalFrames, &zoom.framesLeft, &zoom.currentX, &zoom.currentY, &zoom.currentZoom})
            *v = s.ReadInt32();
        if (s.overrun) return false;
    }
    const int32_t reserved = s.ReadInt32();
    if (!s.CheckCount(reserved, 4)) return false;
    if (!MxLib::TryResize(reservedList, size_t(reserved))) return s.RefuseForMemory();
    for (auto& v : reservedList) v = s.ReadInt32();
    if (s.overrun) return false;
    // Before version 115 the tile set and chip flags come from the tile-set list entry of the
    // map's tileSet, replacing the flags read above; an index out of range leaves both.
    if (version < 115) {
        const int32_t set = mapData.info.tileSet;
        if (set >= 0 && set < tileSetList.Count()) {
            const Game_TileSet& from = tileSetList.sets[size_t(set)];
            // Copied aside first: memory that runs out leaves both as they were.
            std::optional<Game_TileSet> copy;
            std::vector<int32_t> flags;
            // Twice the flags' bytes: the copied set's flags and the separate flag vector.
            if (!MxLib::TryGrow(from.chipFlags.size() * sizeof(int32_t) * 2, [&] {
                    copy.emplace(from);
                    // alloc-ok: grown through TryGrow above, which refuses the file
                    flags = from.chipFlags;
                }))
                return s.RefuseForMemory();
            // Both are replaced only after both copies exist.
            tileSet = std::move(*copy);
            chipFlags = std::move(flags);  // alloc-ok: a move, no allocation
        }
    }
    return true;
}
