#pragma once
// The graphic cache: each image file of the map view (character sheets, tile sets,
// panoramas, fogs, the text renderer's inline images) is loaded once per name and kept as
// graph handles, the whole image first and then, when asked, the cells of a grid laid over
// it. The uncached divided loader serves the window cursors, the choice frame and the icon
// sheet, whose handles belong to the caller.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class Game_GraphicCache {
public:
    // Name as the caller gave it (exact bytes) -> entry index.
    std::map<std::string, int32_t> nameMap;
    // Per entry: [0] the whole image, then one handle per cell, row by row.
    std::vector<std::vector<int32_t>> handleLists;
    std::vector<int32_t> columnCounts;
    std::vector<int32_t> rowCounts;

    // Makes sure `name` is cached. `mode` 1: `columns` and `rows` are the cell width and
    // height in pixels; otherwise they are the counts. True when cached already or loaded
    // now; a name loaded before keeps its first division. A failed load is reported and
    // leaves nothing behind. Names leaving the data folder (a drive, a leading separator,
    // "..") are refused like a missing file.
    bool LoadGraphic(int32_t columns, int32_t rows, int32_t mode, const std::string& name);
    // Reloads every entry from its file, in name order. Mode 0 re-creates each whole image
    // in its own handle (after the device was restored); mode 1 replaces all of an entry's
    // handles (after a window-mode switch). False at the first file that cannot be read;
    // later entries are not visited.
    bool ReLoadGraphic(int32_t mode);
    // Deletes every handle and empties the cache; always true.
    bool ReleaseAllGraphics();

    // The entry index of a cached name, or -1; never creates an entry.
    int32_t FindIndex(const std::string& name) const;
    // Whether the file that LoadGraphic would read for `name` opens now; nothing is loaded
    // or reported.
    bool FileOpens(const std::string& name) const;
    // The handle list of an entry, or nullptr for an index that names none.
    const std::vector<int32_t>* Handles(int32_t index) const;
    // Element `element` of an entry's list (0 the whole image, c cell c), or -1.
    int32_t HandleAt(int32_t index, int32_t element) const;
    // How many elements the entry's list stands for: its handles, or the whole image and
    // every cell of its grid when the cells would have no pixels and none was made. 0 for
    // an index that names no entry.
    int64_t ListLength(int32_t index) const;
    int32_t EntryCount() const { return int32_t(handleLists.size()); }
};

extern Game_GraphicCache GraphicCache;

// Loads `name` from the data folder without the cache and returns the whole image's
// handle, or -1. When `cells` is given and `columns` or `rows` exceeds 1, `cells` is
// refilled like a cache entry's list. `quiet` keeps a missing file silent. The caller
// deletes the handles.
int32_t LoadDividedGraphic(int32_t columns, int32_t rows, std::vector<int32_t>* cells, bool quiet,
                           const std::string& name);
