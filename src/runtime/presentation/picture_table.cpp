// The picture table: sorted pictures, the sampled number index and the range operations.
#include "runtime/presentation/picture_table.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "mxlib/core/container_growth.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/save_stream.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/picture_image_cache.h"
#include "runtime/presentation/text_codes.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/error_location.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/text_utilities.h"

Game_PictureTable PictureTable;

int PictureNumberClass(int number) {
    if (number <= -100000) return -2;
    if (number < 0) return -1;
    if (number < 100000) return 0;
    return 1;
}

void Game_PictureTable::Clear(bool images) {
    pictures.clear();
    count = 0;
    numberIndex.fill(0);
    cursor = 0;
    if (images) PictureImageCache.Clear();
}

int Game_PictureTable::FindPictureIndex(int number) const {
    int p = 0;
    for (int k = 0; k < 31; ++k) {
        if (numberIndex[size_t(k)] >= number) break;
        p = int((int64_t(k) + 1) * count / 32);
    }
    // A stale index can only place numbers too early (insertions move pictures later), but a
    // table that shrank since the last rebuild must not start the walk past its end.
    p = std::min(p, int(pictures.size()));
    while (p < int(pictures.size()) && pictures[size_t(p)].number < number) ++p;
    return p;
}

void Game_PictureTable::RebuildPictureIndex() {
    count = int32_t(pictures.size());
    if (count <= 0) return;
    for (int k = 1; k <= 31; ++k) numberIndex[size_t(k - 1)] = pictures[size_t(int64_t(count) * k / 32)].number;
}

namespace {

// The range first..last as a count of numbers; 0 when last is below first.
int64_t PicTableRangeLength(int first, int last) {
    return last < first ? 0 : int64_t(last) - first + 1;
}

void PicTableRecordShownBy(Game_Picture& picture) {
    picture.shownByMap = MapState.mapNumber;
    picture.shownByEvent = CurrentMapEventId;
    picture.shownByCommonEvent = CurrentCommonEventId;
    picture.shownByLine = CurrentLineIndex;
}

void PicTableRecordMovedBy(Game_Picture& picture) {
    picture.movedByMap = MapState.mapNumber;
    picture.movedByEvent = CurrentMapEventId;
    picture.movedByCommonEvent = CurrentCommonEventId;
    picture.movedByLine = CurrentLineIndex;
}

// The table cannot grow for a range a command gives: the box that suspects the memory, as a
// picture's image that cannot be made gives it.
void PicTableOutOfMemory(const std::string& name) {
    ErrorBox(true, GetMessageText(u"【ピクチャ表示】ファイル読み込みエラー"),
             FormatMessageText(
                 GetMessageText(u"%s を読み込みましたが画像データにできませんでした。メモリ不足の疑いがあります。"),
                 name.c_str()),
             AppendErrorLocation());
}

// Inserts `count` new pictures numbered from `n` at `at`; false, with the table as it was,
// when the memory for them cannot be had.
bool PicTableInsertNew(std::vector<Game_Picture>& pictures, size_t at, int n, int64_t count) {
    const size_t bytes = (pictures.size() + size_t(count)) * sizeof(Game_Picture);
    return MxLib::TryGrow(bytes, [&] {
        // alloc-ok: within the TryGrow around it
        std::vector<Game_Picture> block(static_cast<size_t>(count));
        for (int64_t k = 0; k < count; ++k) block[size_t(k)].number = int(n + k);
        // alloc-ok: within the TryGrow around it
        pictures.insert(pictures.begin() + std::ptrdiff_t(at), std::make_move_iterator(block.begin()),
                        std::make_move_iterator(block.end()));
    });
}

// The show family's walk: missing numbers get new pictures, in order. A table that cannot
// grow ends the walk with the memory box; the pictures shown so far stay.
template <typename Operation>
void PicTableCreatingWalk(Game_PictureTable& table, int first, int last, const std::string& name, Operation operation) {
    auto& pictures = table.pictures;
    if (std::llabs(int64_t(first) - int64_t(last)) >= 10000) {
        ErrorBox(
            true,
            GetMessageText(
                u"[ピクチャ表示] 10000枚以上のピクチャを同時表示しようとしています！　クラッシュの危険性があります！"),
            // alloc-ok: a box text
            std::string(IntToText(first)) + " - " + IntToText(last), AppendErrorLocation());
    }
    const int p = table.FindPictureIndex(first);
    const int64_t length = PicTableRangeLength(first, last);
    for (int64_t o = 0; o < length; ++o) {
        const int n = int(int64_t(first) + o);
        const size_t at = size_t(p + o);
        table.count = int32_t(pictures.size());
        if (at >= pictures.size() || pictures[at].number != n) {
            // The numbers missing before the next picture go in as one block: a picture is
            // large, and inserting one at a time would move the rest of the table each time.
            int64_t gap = std::min<int64_t>(length - o, 4096);
            if (at < pictures.size()) gap = std::min<int64_t>(gap, int64_t(pictures[at].number) - n);
            // Short of memory for the block, the pictures go in one at a time up to the last
            // that fits.
            if (!PicTableInsertNew(pictures, at, n, gap) && (gap == 1 || !PicTableInsertNew(pictures, at, n, 1))) {
                PicTableOutOfMemory(name);
                break;
            }
        }
        operation(pictures[at]);
        PicTableRecordShownBy(pictures[at]);
    }
    table.RebuildPictureIndex();
}

// The walk of the other range operations: only pictures that exist, from the first number
// on, up to the first number past the range.
template <typename Operation>
void PicTableExistingWalk(Game_PictureTable& table, int first, int last, Operation operation) {
    table.cursor = table.FindPictureIndex(first);
    for (size_t i = size_t(table.cursor); i < table.pictures.size(); ++i) {
        Game_Picture& picture = table.pictures[i];
        if (picture.number > last) break;
        if (picture.number >= first) operation(picture);
    }
}

}  // namespace

void Game_PictureTable::ShowPictures(int first, int last, const std::string& name, const std::array<int, 14>& v,
                                     bool relative, bool shape) {
    PicTableCreatingWalk(*this, first, last, name, [&](Game_Picture& picture) {
        picture.Show(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13], relative,
                     shape ? 4 : 0, name);
    });
}

void Game_PictureTable::ShowPicturesFreeTransform(int first, int last, const std::string& name,
                                                  const std::array<int, 20>& v, bool relative) {
    PicTableCreatingWalk(*this, first, last, name, [&](Game_Picture& picture) {
        picture.ShowFreeTransform(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12],
                                  v[13], v[14], v[15], v[16], v[17], v[18], v[19], relative, 5, name);
    });
}

void Game_PictureTable::ShowStringPictures(int first, int last, const std::string& text, const std::array<int, 12>& v,
                                           bool relative) {
    PicTableCreatingWalk(*this, first, last, text, [&](Game_Picture& picture) {
        picture.ShowString(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], relative, text);
    });
}

void Game_PictureTable::MovePictures(int first, int last, const std::array<int, 11>& v, bool relative) {
    PicTableExistingWalk(*this, first, last, [&](Game_Picture& picture) {
        picture.Move(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], relative);
        PicTableRecordMovedBy(picture);
    });
}

void Game_PictureTable::MovePicturesFreeTransform(int first, int last, const std::array<int, 17>& v, bool relative) {
    PicTableExistingWalk(*this, first, last, [&](Game_Picture& picture) {
        picture.MoveFreeTransform(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12],
                                  v[13], v[14], v[15], v[16], relative);
        PicTableRecordMovedBy(picture);
    });
}

void Game_PictureTable::ErasePictures(int first, int last, int frames, int delay, int colour) {
    PicTableExistingWalk(*this, first, last, [&](Game_Picture& picture) { picture.Erase(frames, delay, colour); });
}

void Game_PictureTable::ApplyPictureEffect(int first, int last, int kind, int a, int b, int c, int frames) {
    if (kind == 15 || kind == 16) {
        CopyPictures(first, last, a, kind == 16);
        return;
    }
    if (kind == 1001 || kind == 1002) {
        // The mask passes look at every picture from the first one in the range on.
        cursor = FindPictureIndex(first);
        for (size_t i = size_t(cursor); i < pictures.size(); ++i) {
            Game_Picture& picture = pictures[i];
            if (picture.number >= first && picture.number <= last) picture.maskMode = kind == 1001 ? 1 : 0;
        }
        return;
    }
    PicTableExistingWalk(*this, first, last,
                         [&](Game_Picture& picture) { picture.ApplyEffect(kind, a, b, c, frames); });
}

void Game_PictureTable::ClearPictureQueues(int first, int last) {
    PicTableExistingWalk(*this, first, last, [](Game_Picture& picture) {
        picture.delayedInts.clear();
        picture.delayedStrings.clear();
    });
}

void Game_PictureTable::CopyPictures(int first, int last, int source, bool move) {
    if (pictures.empty()) return;
    // A reversed range is placed as first..last in rising order, which keeps the table sorted.
    if (last < first) std::swap(first, last);
    cursor = std::min(FindPictureIndex(source), int(pictures.size()) - 1);
    RebuildPictureIndex();
    if (pictures[size_t(cursor)].number != source) return;
    if (source == first && source == last) return;
    Game_Picture copy = pictures[size_t(cursor)];
    if (move) {
        pictures[size_t(cursor)].DropPrivateCopy();
        pictures.erase(pictures.begin() + cursor);
    }
    const int64_t copies = int64_t(last) - first + 1;
    int64_t o = 0;
    cursor = std::max(FindPictureIndex(first) - 1, 0);
    RebuildPictureIndex();
    size_t i = size_t(cursor);
    while (i <= pictures.size() && o < copies) {
        const int n = int(int64_t(first) + o);
        bool placed = false;
        if (i < pictures.size() && pictures[i].number == n) {
            // Made whole before it replaces the picture: a copy the memory cannot hold leaves
            // the picture as it was, never half the source's.
            Game_Picture fresh = copy;
            pictures[i].DropPrivateCopy();
            pictures[i] = std::move(fresh);
            placed = true;
        } else if (i == pictures.size() || pictures[i].number > last || pictures[i].number >= first) {
            // The range comes from a command: a table that cannot grow ends the copy with the
            // memory box, the copies placed so far kept.
            if (!MxLib::TryGrow((pictures.size() + 1) * sizeof(Game_Picture), [&] {
                    // alloc-ok: within the TryGrow around it
                    pictures.insert(pictures.begin() + std::ptrdiff_t(i), copy);
                })) {
                PicTableOutOfMemory(copy.fileName);
                return;
            }
            placed = true;
        }
        if (placed) {
            Game_Picture& picture = pictures[i];
            picture.number = n;
            if (picture.privateHandle != -1) {
                // The copy must not share the source's private image: it makes its own.
                picture.handle = picture.sharedHandle;
                picture.cells = picture.sharedCells;
                picture.privateHandle = -1;
                const auto filters = picture.filters;
                for (const auto& filter : filters) picture.ApplyFilter(filter);
            }
            PicTableRecordShownBy(picture);
            ++o;
        }
        ++i;
    }
}

int Game_PictureTable::GetPicturePropertyByNumber(int number, int property) {
    Game_Picture* picture = Find(number);
    if (!picture) return property == 9 ? 0 : -1;
    return picture->GetProperty(property);
}

void Game_PictureTable::UpdatePictures() {
    // Erased pictures without queued commands go, each run of them in one erase.
    size_t runStart = 0, runLength = 0;
    size_t i = 0;
    while (i < pictures.size()) {
        Game_Picture& picture = pictures[i];
        picture.Update();
        const bool removable = picture.erased && picture.delayedInts.empty();
        if (removable) {
            if (runLength == 0) runStart = i;
            ++runLength;
            ++i;
            continue;
        }
        if (runLength > 0) {
            pictures.erase(pictures.begin() + std::ptrdiff_t(runStart),
                           pictures.begin() + std::ptrdiff_t(runStart + runLength));
            i = runStart;
            runLength = 0;
        }
        ++i;
    }
    if (runLength > 0) {
        pictures.erase(pictures.begin() + std::ptrdiff_t(runStart),
                       pictures.begin() + std::ptrdiff_t(runStart + runLength));
    }
    RebuildPictureIndex();
    ReleaseMarkedImages();
}

void Game_PictureTable::DrawPictures(int numberClass) {
    if (numberClass >= -2 && numberClass <= 1) {
        for (Game_Picture& picture : pictures) {
            if (PictureNumberClass(picture.number) == numberClass) picture.Draw(true);
        }
    }
    if (PictureLayer.setScreenMaskEnabled) PictureLayer.setScreenMaskEnabled(-1);
}

void Game_PictureTable::ReloadPictureGraphics(int mode) {
    Game_PictureImageCache& cache = PictureImageCache;
    for (int e = 0; e < cache.EntryCount(); ++e) {
        // alloc-ok: a path
        const std::string path = PictureImagePath(cache.names[size_t(e)]);
        // A capture keyword's graph is the system state's and no file: it recreates its
        // captures below.
        const bool capture = PictureCaptureName(cache.names[size_t(e)]);
        if (mode == 0) {
            if (!capture) MxLib::GraphReload(path.c_str(), cache.handles[size_t(e)], 0);
            continue;
        }
        for (int32_t cell : cache.cells[size_t(e)]) MxLib::GraphDelete(cell);
        cache.cells[size_t(e)].clear();
        if (capture) continue;
        MxLib::GraphDelete(cache.handles[size_t(e)]);
        const int32_t graph = MxLib::GraphLoad(path.c_str(), 0);
        cache.handles[size_t(e)] = graph;
        if (graph == -1) continue;
        cache.DeriveCells(e);
    }
    for (Game_Picture& picture : pictures) {
        if (picture.moviePosition >= 0) picture.movieRestored = 1;
    }
    if (PictureLayer.takeSnapshot) PictureLayer.takeSnapshot(99);
    if (mode == 1) {
        for (Game_Picture& picture : pictures) {
            // Files, those under the documents folder ("<<") too; keywords name no file.
            const std::string& name = picture.fileName;
            if (!name.empty() && (name[0] != '<' || name.compare(0, 2, "<<") == 0)) {
                // alloc-ok: a file name
                const std::string fileName = picture.fileName;
                if (picture.isShape) {
                    const int32_t keepX = picture.divX, keepY = picture.divY;
                    picture.LoadImage(3, 3, fileName);
                    picture.divX = keepX;
                    picture.divY = keepY;
                } else {
                    picture.LoadImage(picture.divX, picture.divY, fileName);
                    picture.RefitCut();
                }
            }
            if (picture.snapshotKind >= 1) picture.RebindSnapshot();
            if (!picture.filters.empty()) {
                picture.privateHandle = -1;
                const auto filters = picture.filters;
                for (const auto& filter : filters) picture.ApplyFilter(filter);
            }
        }
    }
    if (PictureLayer.rebuildScreenMask) PictureLayer.rebuildScreenMask();
}

bool Game_PictureTable::Save() const {
    // The count is 16 bits wide: pictures past what it can hold are not written, so the
    // section always reads back.
    const size_t written = std::min(pictures.size(), size_t(INT16_MAX));
    SaveStream.WriteInt16(int16_t(written));
    for (size_t i = 0; i < written; ++i) pictures[i].Save();
    return true;
}

bool Game_PictureTable::Load(bool reload) {
    const int16_t stored = SaveStream.ReadInt16();
    if (SaveStream.overrun) return false;
    if (stored < 0) return false;
    // Every picture takes at least 84 bytes (its head and the values every version has): a
    // count the bytes cannot hold is damage, refused before the pictures are made.
    if (int64_t(stored) * 84 > int64_t(SaveStream.size) - SaveStream.position) {
        SaveStream.overrun = 1;
        return false;
    }
    pictures.clear();
    if (!MxLib::TryResize(pictures, size_t(stored))) return SaveStream.RefuseForMemory();
    for (size_t i = 0; i < pictures.size(); ++i) {
        pictures[i].Load(reload);
        // The pictures from the one the stream ran out in on were never read: drop them.
        if (SaveStream.overrun) {
            pictures.resize(i);  // alloc-ok: shrinks
            break;
        }
    }
    std::erase_if(pictures, [](const Game_Picture& picture) { return picture.erased; });
    // A damaged save may repeat or disorder numbers; the table's walks need them rising.
    std::stable_sort(pictures.begin(), pictures.end(),
                     [](const Game_Picture& a, const Game_Picture& b) { return a.number < b.number; });
    pictures.erase(std::unique(pictures.begin(), pictures.end(),
                               [](const Game_Picture& a, const Game_Picture& b) { return a.number == b.number; }),
                   pictures.end());
    RebuildPictureIndex();
    return true;
}

Game_Picture* Game_PictureTable::Find(int number) {
    const int p = FindPictureIndex(number);
    if (p < int(pictures.size()) && pictures[size_t(p)].number == number) return &pictures[size_t(p)];
    return nullptr;
}

void ReplacePictureTable() {
    PictureTable.Clear(true);
}

namespace {

const bool kPictureTableRegistered = [] {
    RegisterGameObjectReplacement(GameObjectKind::PictureTable, ReplacePictureTable);
    TextCodesPictureFileName = PictureFileName;
    return true;
}();

}  // namespace
