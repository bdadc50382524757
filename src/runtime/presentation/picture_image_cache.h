#pragma once
// The images pictures show: every picture showing one file with the same divisions shares
// one graph and one set of cells. A picture that stops showing a file marks its name; once
// a frame the marked names no picture shows any more are freed. Releasing by name drops a
// changed file at once and makes the pictures showing it load it again.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class Game_PictureImageCache {
public:
    // Parallel tables, one index per entry; appended, erased and cleared together.
    std::vector<std::string> names;  // exactly as the loader received them
    std::vector<int32_t> divisionsX;
    std::vector<int32_t> divisionsY;
    std::vector<int32_t> handles;  // owned by the cache
    std::vector<std::vector<int32_t>> cells;
    std::vector<int32_t> imageWidths;
    std::vector<int32_t> imageHeights;
    std::vector<int32_t> cellWidths;
    std::vector<int32_t> cellHeights;
    std::vector<int32_t> flags;  // bit 0 movie, bit 1 the movie loops
    std::vector<int32_t> marks;

    std::map<std::string, int32_t> releaseMarks;
    std::map<std::string, int32_t> requesters;

    int EntryCount() const { return int(names.size()); }
    // The first entry of this name and these divisions, or -1.
    int Find(const std::string& name, int divX, int divY) const;
    // Appends an entry with empty cells and mark 0; returns its index.
    int Append(const std::string& name, int divX, int divY, int handle);
    // Deletes the entry's cell graphs and graph and erases it from every table.
    void DropEntry(int index);
    // Deletes every graph and empties every table and both maps.
    void Clear();
};

extern Game_PictureImageCache PictureImageCache;

// Mode -1 removes the name's mark; any other mode marks it, and mode 0 also records
// `number` as its requester. An empty name does nothing.
void MarkImageForRelease(const std::string& name, int mode, int number);
// Frees the marked images no picture shows, then forgets every mark and requester.
void ReleaseMarkedImages();
// Drops every entry of the name (letter case ignored) and reloads the pictures showing it.
void ReleaseImageByName(const std::string& name);
// The file name (or a string picture's text) of picture `number`, or "<<NotFound>>".
std::string PictureFileName(int number);
