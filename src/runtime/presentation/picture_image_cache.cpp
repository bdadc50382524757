// The picture image cache and its release marks.
#include "runtime/presentation/picture_image_cache.h"

#include <algorithm>

#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_record.h"
#include "runtime/presentation/picture_table.h"

// alloc-ok-file: one small entry per image the game shows, cells of the divisions a show accepted (under 10000) and
// names; the cache has no failure of its own

Game_PictureImageCache PictureImageCache;

int Game_PictureImageCache::Find(const std::string& name, int divX, int divY) const {
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name && divisionsX[i] == divX && divisionsY[i] == divY) return int(i);
    }
    return -1;
}

int Game_PictureImageCache::Append(const std::string& name, int divX, int divY, int handle) {
    names.push_back(name);
    divisionsX.push_back(divX);
    divisionsY.push_back(divY);
    handles.push_back(handle);
    cells.emplace_back();
    imageWidths.push_back(0);
    imageHeights.push_back(0);
    cellWidths.push_back(0);
    cellHeights.push_back(0);
    flags.push_back(0);
    marks.push_back(0);
    return int(names.size()) - 1;
}

bool DeriveImageCells(int graph, int divX, int divY, std::vector<int32_t>& cells, int& imageWidth, int& imageHeight,
                      int& cellWidth, int& cellHeight) {
    imageWidth = imageHeight = 0;
    MxLib::GraphSizeGet(graph, &imageWidth, &imageHeight);
    const bool fits = divX <= imageWidth && divY <= imageHeight;
    if (!fits) divX = divY = 1;
    divX = std::max(divX, 1);
    divY = std::max(divY, 1);
    cellWidth = imageWidth / divX;
    cellHeight = imageHeight / divY;
    cells.clear();
    cells.reserve(size_t(divX) * size_t(divY));
    for (int r = 0; r < divY; ++r)
        for (int c = 0; c < divX; ++c)
            cells.push_back(MxLib::GraphDerive(c * cellWidth, r * cellHeight, cellWidth, cellHeight, graph));
    return fits;
}

bool Game_PictureImageCache::DeriveCells(int index) {
    if (index < 0 || index >= EntryCount()) return true;
    const size_t i = size_t(index);
    return DeriveImageCells(handles[i], divisionsX[i], divisionsY[i], cells[i], imageWidths[i], imageHeights[i],
                            cellWidths[i], cellHeights[i]);
}

bool PictureCaptureName(const std::string& name) {
    return name.size() >= 1 && name[0] == '<' && name.compare(0, 2, "<<") != 0;
}

void Game_PictureImageCache::DropEntry(int index) {
    if (index < 0 || index >= EntryCount()) return;
    for (int32_t cell : cells[size_t(index)]) MxLib::GraphDelete(cell);
    // A capture keyword's graph belongs to the system state, which makes and frees it.
    if (!PictureCaptureName(names[size_t(index)])) MxLib::GraphDelete(handles[size_t(index)]);
    const auto at = [index](auto& table) { table.erase(table.begin() + index); };
    at(names);
    at(divisionsX);
    at(divisionsY);
    at(handles);
    at(cells);
    at(imageWidths);
    at(imageHeights);
    at(cellWidths);
    at(cellHeights);
    at(flags);
    at(marks);
}

void Game_PictureImageCache::Clear() {
    while (EntryCount() > 0) DropEntry(EntryCount() - 1);
    releaseMarks.clear();
    requesters.clear();
}

namespace {

// Releasing by name compares names with ASCII letters upper-cased: a file command names a
// file in whatever case it likes. The release pass compares exactly; it frees only entries
// of exactly the marked name, and a picture that shows exactly that name keeps them.

char PicCacheUpperChar(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// Compared in place: the release pass runs every frame over every picture.
bool PicCacheNamesMatch(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (PicCacheUpperChar(a[i]) != PicCacheUpperChar(b[i])) return false;
    }
    return true;
}

}  // namespace

void MarkImageForRelease(const std::string& name, int mode, int number) {
    if (name.empty()) return;
    Game_PictureImageCache& cache = PictureImageCache;
    if (mode == -1) {
        cache.releaseMarks.erase(name);
        return;
    }
    cache.releaseMarks[name] = 1;
    if (mode == 0) cache.requesters[name] = number;
}

void ReleaseMarkedImages() {
    Game_PictureImageCache& cache = PictureImageCache;
    for (const auto& [name, mark] : cache.releaseMarks) {
        const auto requester = cache.requesters.find(name);
        bool shown = false;
        for (const Game_Picture& picture : PictureTable.pictures) {
            if (requester != cache.requesters.end() && picture.number == requester->second && picture.erased) continue;
            if (picture.fileName == name) {
                shown = true;
                break;
            }
        }
        if (shown) continue;
        for (int i = 0; i < cache.EntryCount();) {
            if (cache.names[size_t(i)] == name) {
                cache.DropEntry(i);
            } else {
                ++i;
            }
        }
    }
    cache.releaseMarks.clear();
    cache.requesters.clear();
}

void ReleaseImageByName(const std::string& requested) {
    // The name may live in an entry or a picture that the steps below replace.
    const std::string name = requested;
    Game_PictureImageCache& cache = PictureImageCache;
    for (int i = 0; i < cache.EntryCount();) {
        if (PicCacheNamesMatch(cache.names[size_t(i)], name)) {
            cache.DropEntry(i);
        } else {
            ++i;
        }
    }
    for (Game_Picture& picture : PictureTable.pictures) {
        if (!PicCacheNamesMatch(picture.fileName, name)) continue;
        const bool hadPrivate = picture.privateHandle != -1;
        if (hadPrivate) {
            for (int32_t cell : picture.cells) MxLib::GraphDelete(cell);
            MxLib::GraphDelete(picture.privateHandle);
        }
        // LoadImage takes the name by reference and may replace the picture's fields.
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
        if (hadPrivate) {
            picture.privateHandle = -1;
            const auto filters = picture.filters;
            for (const auto& filter : filters) picture.ApplyFilter(filter);
        }
    }
}

std::string PictureFileName(int number) {
    const Game_PictureTable& table = PictureTable;
    const int index = table.FindPictureIndex(number);
    if (index < 0 || index >= int(table.pictures.size())) return "<<NotFound>>";
    const Game_Picture& picture = table.pictures[size_t(index)];
    if (picture.number != number) return "<<NotFound>>";
    return picture.isString ? picture.textRenderer.text : picture.fileName;
}
