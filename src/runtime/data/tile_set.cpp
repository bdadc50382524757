#include "runtime/data/tile_set.h"

#include <algorithm>

#include "runtime/data/data_reader.h"
#include "runtime/data/neighbour_services.h"

Game_TileSetList LoadedTileSets;
int32_t TileSetVersionLevel = 4;

Game_TileSet::Game_TileSet() : chipTags(32) {
    for (size_t i = 0; i < chipTags.size(); ++i) chipTags[i] = uint8_t(i);
}

namespace {

// Inserts `n` zero entries at `at`, first filling a shorter list with zeros up to `at`. The list
// is as long as its file's count: memory for the longer list that cannot be had marks the data
// damaged.
template <typename T>
bool InsertTileZeros(Game_DataReader& r, std::vector<T>& list, size_t at, size_t n) {
    const size_t kept = std::max(list.size(), at);
    if (!r.Resize(list, kept + n)) return false;
    std::move_backward(list.begin() + std::ptrdiff_t(at), list.begin() + std::ptrdiff_t(kept), list.end());
    std::fill_n(list.begin() + std::ptrdiff_t(at), n, T(0));
    return true;
}

}  // namespace

bool Game_TileSet::Read(Game_DataReader& r) {
    const int level = TileSetVersionLevel;
    // alloc-ok: a text of at most 1024 bytes
    name = r.String(1024);
    // alloc-ok: 32 names
    imageFiles.assign(32, std::string());
    const int stored = level >= 4 ? 32 : level >= 3 ? 16 : 8;
    for (int i = 0; i < stored; ++i) imageFiles[size_t(i)] = r.String(1024);
    if (r.damaged) return false;
    if (r.Byte() != 0xFF && !r.damaged)
        ShowLoaderMessageBox("", GetMessageText(u"タイルセットのロードに失敗しました、ファイル破損の可能性があります"),
                             // A notice: the load goes on, so the error log does not keep it.
                             Platform::MessageBoxKind::Plain, SystemBoxLog::Never);
    const int32_t tagCount = r.Int32();
    if (!r.CheckCount(tagCount, 1) || !r.Resize(chipTags, size_t(tagCount))) return false;
    std::copy_n(r.buffer.begin() + r.position, tagCount, chipTags.begin());
    r.position += tagCount;
    r.Byte();
    const int32_t flagCount = r.Int32();
    if (!r.CheckCount(flagCount, level == 1 ? 1 : 4) || !r.Resize(chipFlags, size_t(flagCount))) return false;
    for (auto& f : chipFlags) f = level == 1 ? r.Byte() : r.Int32();
    if (level < 3) {
        if (!InsertTileZeros(r, chipTags, 8, 8) || !InsertTileZeros(r, chipFlags, 8, 8)) return false;
        for (auto& f : chipFlags)
            if (f & 0x110) f |= 0x200;
    }
    if (level < 4 && (!InsertTileZeros(r, chipTags, 16, 16) || !InsertTileZeros(r, chipFlags, 16, 16))) return false;
    return !r.damaged;
}

namespace {

const DataFileKind kTileSetKind{'M', {0, 3, 9}, 6};

// A damaged file is reported with the tile-set file's own failure text, as a wrong trailer is.
int TileSetFileDamaged() {
    ShowLoaderMessageBox(GetMessageText(u"ファイル読み込みエラー"),
                         GetMessageText(u"タイルセットデータの読み込みに失敗しました"),
                         Platform::MessageBoxKind::PlainOkCancel);
    DataReader.buffer.clear();
    return 0;
}

}  // namespace

int LoadTileSetFile(Game_TileSetList& list) {
    // alloc-ok: a path
    const std::string path = DataFolderPath + "BasicData/TileSetData.dat";
    Game_DataReader& r = DataReader;
    bool missing = false;
    if (!OpenDataFile(path, kTileSetKind, &missing)) return missing ? 0 : TileSetFileDamaged();
    const uint8_t version = r.Byte();
    if (r.damaged) return TileSetFileDamaged();  // cut off after its header
    if (version < 0xCF || version > 0xD2) {
        r.buffer.clear();
        return 0;
    }
    TileSetVersionLevel = version - 0xCF + 1;
    const int32_t count = r.Int32();
    // A record holds at least its name, eight image names, the marker and two counts.
    if (!r.CheckCount(count, 9 * 5 + 1 + 4 + 1 + 4)) return TileSetFileDamaged();
    list.sets.clear();
    if (!r.Resize(list.sets, size_t(count))) return TileSetFileDamaged();
    for (auto& set : list.sets)
        if (!set.Read(r)) return TileSetFileDamaged();
    const uint8_t trailer = r.Byte();
    if (r.damaged || trailer != 0xCF) return TileSetFileDamaged();
    if (!VerifyDataFile(path, kTileSetKind, 2)) return 0;
    r.buffer.clear();
    return 1;
}
