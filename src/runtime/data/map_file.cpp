#include "runtime/data/map_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "mxlib/core/container_growth.h"
#include "runtime/data/data_reader.h"
#include "runtime/data/neighbour_services.h"

Game_MapInfo::Game_MapInfo() : name(GetMessageText(u"なし")) {}

int32_t Game_MapData::FindEventIndex(int32_t id) const {
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i].id == id) return int32_t(i);
    return -1;
}

bool Game_MapData::ResetTileLayers() {
    const int64_t cells = int64_t(info.width) * info.height;
    layers.clear();
    // A map without tile data is as large as its header says, up to 201 MB of layers.
    if (!MxLib::TryResize(layers, cells > 0 && cells <= kMaxLayerCells ? size_t(cells) * 3 : 0)) return false;
    std::fill(layers.begin(), layers.end(), kNoTile);
    return true;
}

void Game_MapData::Clear() {
    ResetTileLayers();
}

namespace {

const DataFileKind kMapKind{'\0', {0, 3, 9}, 16};

bool MapFileDamaged(const char* fileName) {
    ShowLoaderMessageBox(
        GetMessageText(u"マップ移動エラー"),
        FormatMessageText(
            GetMessageText(u"エラー：マップデータ %s が破損しているか、\r\nマップファイル形式ではありません。"),
            fileName));
    DataReader.buffer.clear();
    return false;
}

}  // namespace

bool LoadMapFile(Game_MapData& map, const char* fileName, int32_t) {
    // alloc-ok: a path
    const std::string path = DataFolderPath + fileName;
    Game_DataReader& r = DataReader;
    r = Game_DataReader{};
    bool noMemory = false;
    if (!ReadWholeGameFile(path, r.buffer, &noMemory)) {
        // A file there but too large for the memory left is no missing map.
        if (noMemory) return MapFileDamaged(fileName);
        // alloc-ok: a box text
        const std::string text =
            fileName[0] == '\0'
                // alloc-ok: a box text
                ? std::string(GetMessageText(u"マップファイル名が設定されていないマップに移動しようとしました。"))
                : FormatMessageText(GetMessageText(u"マップファイル %s がありません"), path.c_str());
        ShowLoaderMessageBox(GetMessageText(u"読み込みエラー"), text, Platform::MessageBoxKind::PlainOkCancel);
        return false;
    }
    map.info = Game_MapInfo();
    map.layers.clear();
    map.events.clear();
    if (r.Size() < 25) return MapFileDamaged(fileName);
    uint8_t* b = r.buffer.data();
    const uint8_t seeds[3] = {b[0], b[3], b[9]};
    if (std::memcmp(b + 10, "VERUV", 5) != 0) GuardDataFile(b, 20, r.Size(), 3, seeds, 0, nullptr, path);
    r.utf8 = b[16] == 'U' ? 1 : 0;
    r.position = 20;
    r.Int32();
    const uint8_t version = r.Byte();
    if (version != 0x65 && version != 0x66) return MapFileDamaged(fileName);

    Game_MapInfo& info = map.info;
    info.name = r.String(512);
    info.tileSet = r.Int32();
    info.width = r.Int32();
    info.height = r.Int32();
    info.eventCount = r.Int32();
    const int64_t cells = int64_t(info.width) * info.height;
    if (r.damaged || info.width < 0 || info.height < 0 || cells > Game_MapData::kMaxLayerCells)
        return MapFileDamaged(fileName);
    // The layers are filled last, once the whole file has read and verified: a short or
    // damaged file never makes a large map's layers. A map without tile data (-1) is all
    // empty cells at its size, as large as its header says.
    const bool noTiles = r.PeekInt32() == -1 && r.Has(4);
    const int64_t tileBytes = noTiles ? 4 : cells * 12;
    if (!r.Has(tileBytes)) return MapFileDamaged(fileName);
    const int32_t tilesAt = r.position;
    r.position += int32_t(tileBytes);
    // An event needs at least its fixed fields and one page.
    if (!r.CheckCount(info.eventCount, 30) || !ResizeEventRecords(r, map.events, size_t(info.eventCount)))
        return MapFileDamaged(fileName);
    for (size_t i = 0; i < map.events.size(); ++i) {
        if (!map.events[i].Read(r)) return MapFileDamaged(fileName);
        for (size_t k = i; k > 0 && map.events[k].id < map.events[k - 1].id; --k)
            std::swap(map.events[k], map.events[k - 1]);
    }
    r.Byte();
    if (r.damaged) return MapFileDamaged(fileName);
    if (!VerifyDataFile(path, kMapKind, 2, 20)) return false;
    if (!map.ResetTileLayers()) return MapFileDamaged(fileName);
    if (!noTiles) {
        const uint8_t* tiles = r.buffer.data() + tilesAt;
        for (size_t i = 0; i < map.layers.size(); ++i, tiles += 4)
            map.layers[i] = int32_t(uint32_t(tiles[0]) | (uint32_t(tiles[1]) << 8) | (uint32_t(tiles[2]) << 16) |
                                    (uint32_t(tiles[3]) << 24));
    }
    r.buffer.clear();
    return true;
}
