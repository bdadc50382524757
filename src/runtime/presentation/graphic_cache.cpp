#include "runtime/presentation/graphic_cache.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "mxlib/core/container_growth.h"
#include "mxlib/core/handle.h"
#include "mxlib/file/file_access.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_record.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/basic_info.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/error_location.h"
#include "runtime/shell/game_paths.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/text_utilities.h"

// alloc-ok-file: an entry per image file the game loads, cells pushed into a list reserved for them, names, paths
// and box texts; a cache entry has no failure of its own

Game_GraphicCache GraphicCache;

namespace {

// A whole file read through the archive-aware file layer; `bytes` stays empty when the file
// opened but could not be read whole.
struct GraphicFileImage {
    std::vector<uint8_t> bytes;
    bool opened = false;
};

GraphicFileImage GraphicCacheReadFile(const std::string& path) {
    GraphicFileImage file;
    const MxLib::HANDLE_ID handle = MxLib::FileHandleOpen(path.c_str(), 0);
    if (handle <= 0) return file;
    file.opened = true;
    const int64_t size = MxLib::FileSizeFromPath(path.c_str());
    // The graph layer takes an int size; anything larger cannot be an image it reads.
    // Without memory for the bytes no graphic can be made, and the caller reports that.
    if (size > 0 && size < INT32_MAX && MxLib::TryResize(file.bytes, size_t(size))) {
        if (MxLib::FileHandleRead(file.bytes.data(), size, handle) != size) file.bytes.clear();
    }
    MxLib::HandleDelete(handle, 0, 0);
    return file;
}

MxLib::HANDLE_ID GraphicCacheCreate(const GraphicFileImage& file) {
    if (file.bytes.empty()) return -1;
    return MxLib::GraphCreateFromFileImage(file.bytes.data(), int(file.bytes.size()), nullptr, 0, 1, 0);
}

// Whole image first, then columns x rows cells row by row; pixels right of or below the
// last whole cell belong to none. A grid finer than the image would give cells of no pixels
// (as many as a count from the data asks): none is made, and the image stands alone.
void GraphicCacheFillCells(std::vector<int32_t>& list, MxLib::HANDLE_ID whole, int32_t columns, int32_t rows) {
    list.clear();
    list.push_back(whole);
    if (columns <= 0 || rows <= 0) return;
    int width = 0, height = 0;
    MxLib::GraphSizeGet(whole, &width, &height);
    const int32_t cellWidth = width / columns;
    const int32_t cellHeight = height / rows;
    if (cellWidth <= 0 || cellHeight <= 0) return;
    // A count can come from a game's database: without memory for its list the image stands
    // alone, as a load whose cells cannot be had.
    const uint64_t entries = uint64_t(columns) * uint64_t(rows) + 1;
    if (entries > SIZE_MAX / sizeof(int32_t) || !MxLib::TryReserve(list, size_t(entries))) return;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c)
            list.push_back(MxLib::GraphDerive(c * cellWidth, r * cellHeight, cellWidth, cellHeight, whole));
}

// The file a cached name reads, or "" for a name refused. Names stay inside the game folder
// ("a..b.png" and "50%.png" are files); an absolute name is taken as it stands only inside the
// game's documents folder, where a "<<MYGAMES>>" name resolved by an event points.
std::string GraphicCachePath(const std::string& name) {
    if (IsPathInsideGameFolder(name)) return DataFolderPath + name;
    static const std::string kNoTitle;
    const std::string& title = BasicInfo.stringSettings.empty() ? kNoTitle : BasicInfo.stringSettings[0];
    return IsInsideMyGamesFolder(name, title) ? name : std::string();
}

void GraphicCacheNotFound(const std::string& name) {
    ErrorBox(true, GetMessageText(u"■LoadGraphic error:以下のファイルが見つかりません"),
             FormatMessageText(GetMessageText(u"■エラー:「%s」が見つかりません\n"), name.c_str()),
             GetMessageText(u"ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"));
}

void GraphicCacheCreateFailed(const std::string& name) {
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char ch) { return char(std::toupper(ch)); });
    const auto endsWith = [&upper](const char* tail) {
        const std::string t(tail);
        return upper.size() >= t.size() && upper.compare(upper.size() - t.size(), t.size(), t) == 0;
    };
    if (endsWith(".MP4") || endsWith(".OGV") || endsWith(".MPG") || endsWith(".AVI")) {
        ErrorBox(true, GetMessageText(u"■LoadGraphic error:動画ファイルは読み込めません"), name, "");
    } else {
        ErrorBox(true, GetMessageText(u"【アクセスエラー】ファイルにアクセスできませんでした。 "),
                 GetMessageText(u"WindowsVistaの場合「管理者として実行」でゲームを起動することで問題が解消されます。"),
                 name);
    }
}

}  // namespace

bool Game_GraphicCache::LoadGraphic(int32_t columns, int32_t rows, int32_t mode, const std::string& name) {
    if (nameMap.count(name)) return true;
    if (name.empty()) return false;
    const std::string path = GraphicCachePath(name);
    if (path.empty()) {
        GraphicCacheNotFound(name);
        return false;
    }
    const GraphicFileImage file = GraphicCacheReadFile(path);
    if (!file.opened) {
        GraphicCacheNotFound(name);
        return false;
    }
    const MxLib::HANDLE_ID whole = GraphicCacheCreate(file);
    if (whole == -1) {
        GraphicCacheCreateFailed(name);
        return false;
    }
    if (mode == 1) {
        int width = 0, height = 0;
        MxLib::GraphSizeGet(whole, &width, &height);
        // A cell size of 0 or less divides the image into no cells.
        const int32_t cellWidth = columns, cellHeight = rows;
        columns = cellWidth > 0 ? width / cellWidth : 0;
        rows = cellHeight > 0 ? height / cellHeight : 0;
    }
    const int32_t index = int32_t(handleLists.size());
    const size_t lists = handleLists.size();
    // alloc-ok: inside the growth check
    const bool kept = MxLib::TryGrow(name.size(), [&] {
        handleLists.emplace_back();
        GraphicCacheFillCells(handleLists.back(), whole, columns, rows);
        columnCounts.push_back(columns);
        rowCounts.push_back(rows);
        nameMap.emplace(name, index);
    });
    if (!kept) {
        // The entry the memory cannot hold fails as an image that cannot be made, and nothing
        // of it stays: the lists keep one length and every handle made for it goes.
        bool wholeListed = false;
        if (handleLists.size() > lists) {
            for (const int32_t handle : handleLists.back()) {
                wholeListed = wholeListed || handle == whole;
                MxLib::GraphDelete(handle);
            }
            handleLists.pop_back();
        }
        if (!wholeListed) MxLib::GraphDelete(whole);
        columnCounts.resize(lists);  // alloc-ok: a cut, never a growth
        rowCounts.resize(lists);     // alloc-ok: a cut, never a growth
        GraphicCacheCreateFailed(name);
        return false;
    }
    return true;
}

bool Game_GraphicCache::ReLoadGraphic(int32_t mode) {
    bool allCreated = true;
    for (const auto& [name, index] : nameMap) {
        if (name.empty()) continue;
        const std::string allowed = GraphicCachePath(name);
        const std::string path = allowed.empty() ? DataFolderPath + name : allowed;
        GraphicFileImage file;
        if (!allowed.empty()) file = GraphicCacheReadFile(path);
        if (!file.opened) {
            ErrorBox(true,
                     FormatMessageText(GetMessageText(u"■ReLoadGraphic error:ファイル %s が見つかりません\n%s"),
                                       path.c_str(), name.c_str()),
                     GetMessageText(u"ファイル読み込みエラー"), "");
            return false;
        }
        std::vector<int32_t>& list = handleLists[size_t(index)];
        if (mode == 1) {
            for (const int32_t handle : list) MxLib::GraphDelete(handle);
            list.clear();
            // A graphic that cannot be created now leaves its entry without handles, so
            // lookups give -1 instead of a deleted handle.
            const MxLib::HANDLE_ID whole = GraphicCacheCreate(file);
            if (whole == -1) {
                allCreated = false;
                continue;
            }
            GraphicCacheFillCells(list, whole, columnCounts[size_t(index)], rowCounts[size_t(index)]);
        } else if (!list.empty() && !file.bytes.empty()) {
            if (MxLib::GraphRecreateFromFileImage(file.bytes.data(), int(file.bytes.size()), list[0], nullptr, 0, 1,
                                                  0) == -1)
                allCreated = false;
        } else {
            allCreated = false;
        }
    }
    return allCreated;
}

bool Game_GraphicCache::ReleaseAllGraphics() {
    for (const auto& list : handleLists)
        for (const int32_t handle : list) MxLib::GraphDelete(handle);
    handleLists.clear();
    nameMap.clear();
    columnCounts.clear();
    rowCounts.clear();
    return true;
}

int32_t Game_GraphicCache::FindIndex(const std::string& name) const {
    const auto found = nameMap.find(name);
    return found == nameMap.end() ? -1 : found->second;
}

bool Game_GraphicCache::FileOpens(const std::string& name) const {
    if (name.empty()) return false;
    const std::string path = GraphicCachePath(name);
    if (path.empty()) return false;
    return MxLib::FileSizeFromPath(path.c_str()) >= 0;
}

const std::vector<int32_t>* Game_GraphicCache::Handles(int32_t index) const {
    if (index < 0 || size_t(index) >= handleLists.size()) return nullptr;
    return &handleLists[size_t(index)];
}

int32_t Game_GraphicCache::HandleAt(int32_t index, int32_t element) const {
    const std::vector<int32_t>* list = Handles(index);
    if (!list || element < 0 || size_t(element) >= list->size()) return -1;
    return (*list)[size_t(element)];
}

int64_t Game_GraphicCache::ListLength(int32_t index) const {
    const std::vector<int32_t>* list = Handles(index);
    if (!list) return 0;
    const int64_t columns = columnCounts[size_t(index)], rows = rowCounts[size_t(index)];
    if (list->size() != 1 || columns <= 0 || rows <= 0) return int64_t(list->size());
    int width = 0, height = 0;
    MxLib::GraphSizeGet((*list)[0], &width, &height);
    return width / columns > 0 && height / rows > 0 ? 1 : columns * rows + 1;
}

int32_t LoadDividedGraphic(int32_t columns, int32_t rows, std::vector<int32_t>* cells, bool quiet,
                           const std::string& name) {
    if (name.empty()) return -1;
    // No absolute form here: the window images it loads are named below the data folder.
    const std::string path = DataFolderPath + name;
    const auto notFound = [&] {
        if (!quiet)
            ErrorBox(true,
                     FormatMessageText(GetMessageText(u"■ファイル %s (分割 %d,%d)が見つかりません\n"), path.c_str(),
                                       columns, rows),
                     GetMessageText(u"ファイル読み込みエラー"), "");
        return -1;
    };
    if (!IsPathInsideGameFolder(name)) return notFound();
    MxLib::HANDLE_ID whole = -1;
    if (TestPlayFlag) {
        // In test play the file is read afresh, so an image the author just edited shows.
        const GraphicFileImage file = GraphicCacheReadFile(path);
        if (!file.opened) return notFound();
        whole = GraphicCacheCreate(file);
    } else {
        const MxLib::HANDLE_ID probe = MxLib::FileHandleOpen(path.c_str(), 0);
        if (probe <= 0) return notFound();
        MxLib::HandleDelete(probe, 0, 0);
        whole = MxLib::GraphLoad(path.c_str(), 0);
    }
    if (whole == -1) {
        ErrorBox(
            true,
            FormatMessageText(GetMessageText(u"【ERROR】 ファイル[ %s ]が正常に読み込めませんでした。"), name.c_str()),
            "", AppendErrorLocation());
        return -1;
    }
    if (cells && (columns > 1 || rows > 1)) GraphicCacheFillCells(*cells, whole, columns, rows);
    return whole;
}
