// The picture image cache and its release marks.
#include "runtime/presentation/picture_image_cache.h"

#include "mxlib/graphics/graph_derive.h"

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

void Game_PictureImageCache::DropEntry(int index) {
    if (index < 0 || index >= EntryCount()) return;
    for (int32_t cell : cells[size_t(index)]) MxLib::GraphDelete(cell);
    MxLib::GraphDelete(handles[size_t(index)]);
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

void MarkImageForRelease(const std::string&, int, int) {}

void ReleaseMarkedImages() {}

void ReleaseImageByName(const std::string&) {}

std::string PictureFileName(int) { return "<<NotFound>>"; }
