// Showing an image, capture, shape or frame image in a picture, and loading its image.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "mxlib/core/handle.h"
#include "mxlib/core/memory.h"
#include "mxlib/file/file_access.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_record.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/basic_info.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/picture.h"
#include "runtime/presentation/picture_image_cache.h"
#include "runtime/presentation/picture_values.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/error_location.h"
#include "runtime/shell/game_paths.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/text_utilities.h"

// alloc-ok-file: names a command gives and their paths, cells of divisions under 10000, and one delayed record per
// delayed show; showing has no failure of its own past the image load

namespace {

// The product of divisions must stay below this; for example 100 x 100 is refused.
constexpr int kPicShowMaxCells = 10000;
// The graphs already made plus the new cells must stay below this.
constexpr int kPicShowMaxHandles = 32000;

// A name shorter than the prefix never matches. "<SCREENSHOT>" matches any name that begins with
// those characters.
bool PicShowNameStarts(const std::string& name, const char* prefix) {
    return name.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// The decimal number at `at` as the C library reads it, clamped to int; 0 past the end.
int PicShowLeadingInt(const std::string& text, size_t at) {
    // strtoll skips leading space, reads an optional sign and stops at the first non-digit.
    // Example: "-5/Y0" gives -5, and text with no digits gives 0. Overflow saturates to the long
    // long limits and is then clamped to int.
    if (at >= text.size()) return 0;
    errno = 0;
    const long long v = std::strtoll(text.c_str() + at, nullptr, 10);
    return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// Colour word: each channel 0..200 with 100 unchanged becomes a shift of -255..255.
void PicShowColourShift(int colour, std::array<int32_t, 3>& shift) {
    // Unlike PictureColourWordShift this has no keep bit; Show tests bit 24 before calling it. A
    // channel of 100 gives no shift.
    const int channels[3] = {colour / 65536, (colour % 65536) / 256, colour % 256};
    for (int i = 0; i < 3; ++i) shift[size_t(i)] = int32_t(double(channels[i] - 100) * 2.55);
}

struct PicShowAnchorOffset {
    int x = 0, y = 0;
};

// Integer halves: w = 101 gives 50, where the move code's float half gives 50.5. The anchors are 1
// centre, 2 bottom-left, 3 top-right, 4 bottom-right, 5 top-centre and 6 bottom-centre; every
// other value is top-left.
PicShowAnchorOffset PicShowAnchorOf(int anchor, int w, int h) {
    switch (anchor) {
        case 1: return {w / 2, h / 2};
        case 2: return {0, h};
        case 3: return {w, 0};
        case 4: return {w, h};
        case 5: return {w / 2, 0};
        case 6: return {w / 2, h};
        default: return {};
    }
}

void PicShowErrorBox(const std::string& first, const std::string& second, const std::string& third) {
    ErrorBox(true, first, second, third);
}

// The test itself calls moviePlay(handle, 1). For a movie graph it therefore starts playback; the
// installed hook answers -1 for a graph with no movie.
bool PicShowMoviePlays(int handle) {
    return PictureLayer.moviePlay && handle != 0 && handle != -1 && PictureLayer.moviePlay(handle, 1) != -1;
}

// Show's steps after the source is in place: a movie starts over, and a changed name
// gives the previous image up.
void PicShowFinishSource(Game_Picture& p, const std::string& name, bool endFreeTransform) {
    // A movie shown again starts from position 0.
    if (PicShowMoviePlays(p.handle)) {
        if (PictureLayer.movieSeek) PictureLayer.movieSeek(p.handle, 0);
        PictureLayer.moviePlay(p.handle, 1);
    }
    // When the name changes, the old registered name is marked with this picture's number as its
    // requester, so ReleaseMarkedImages can free it once no other picture shows it.
    if (name != p.fileName) {
        MarkImageForRelease(p.registeredName, 0, p.number);
        // Free transform ends: the corners are frozen where they stand, and their mean becomes the
        // new x/y. Example: corner x 0, 100, 0, 100 gives x = 50.
        if (endFreeTransform && p.freeTransform) {
            p.freeTransform = false;
            const int l = p.transitionLeft, t = std::max(p.transitionTotal, 1);
            double sumX = 0, sumY = 0;
            for (size_t i = 0; i < 4; ++i) {
                if (l > 0) {
                    p.cornerXStart[i] =
                        std::trunc(p.cornerXTarget[i] + (p.cornerXStart[i] - p.cornerXTarget[i]) * l / t);
                    p.cornerYStart[i] =
                        std::trunc(p.cornerYTarget[i] + (p.cornerYStart[i] - p.cornerYTarget[i]) * l / t);
                } else {
                    p.cornerXStart[i] = p.cornerXTarget[i];
                    p.cornerYStart[i] = p.cornerYTarget[i];
                }
                sumX += p.cornerXStart[i];
                sumY += p.cornerYStart[i];
            }
            p.xTarget = p.xStart = sumX / 4;
            p.yTarget = p.yStart = sumY / 4;
        }
    }
    p.fileName = name;
    p.registeredName = p.fileName;
    // Removing the new name's mark keeps an image that is shown again from being freed at the next
    // release pass.
    MarkImageForRelease(name, -1, 0);
}

// A failed file: the box names the path, unless the name asked for nothing.
void PicShowLoadFailed(const std::string& name, const std::string& path, const char16_t* format) {
    // An empty name and "<<ERROR>>" fail without a box.
    if (name.empty() || name == "<<ERROR>>") return;
    PicShowErrorBox(GetMessageText(u"【ピクチャ表示】ファイル読み込みエラー"),
                    FormatMessageText(GetMessageText(format), path.c_str()), AppendErrorLocation());
}

// Opens and reads an image file into a new graph; -1 after the loader's message.
int PicShowReadGraph(const std::string& name, const std::string& path) {
    // Names from game data stay inside the game's folders; the "My Games" marker is checked
    // by what follows it.
    std::string checked = name;
    // A name starting "<<" is resolved to its path below the My Games folder before the folder
    // check.
    if (PicShowNameStarts(name, "<<")) {
        checked =
            ResolveMyGamesPath(name, BasicInfo.stringSettings.empty() ? std::string() : BasicInfo.stringSettings[0],
                               int(MyGamesMode::RelativePart));
    }
    // A name that resolves to nothing, or lies outside its allowed folder, gets file 0 and takes
    // the "not found" path without opening anything.
    const bool safe = !checked.empty() && (name.starts_with(kMyGamesMarker) ? IsMyGamesRestInsideFolder(checked)
                                                                             : IsPathInsideGameFolder(checked));
    const MxLib::HANDLE_ID file = safe ? MxLib::FileHandleOpen(path.c_str(), 0) : 0;
    if (file <= 0) {
        PicShowLoadFailed(name, path, u"%s が見つかりません");
        return -1;
    }
    int graph = -1;
    // In test play images are read into memory and decoded from there; movies, and everything
    // outside test play, go through GraphLoad.
    if (TestPlayFlag && !IsMovieFileName(path)) {
        const int64_t size = MxLib::FileSizeFromPath(path.c_str());
        // The graph layer takes an int size; anything larger is no image it reads.
        // Without memory for the bytes no graph results, and the box below says so.
        void* bytes = size > 0 && size < INT32_MAX ? MX_ALLOC(uint32_t(size)) : nullptr;
        if (bytes) {
            // A short read leaves graph at -1.
            if (MxLib::FileHandleRead(bytes, size, file) == size)
                graph = MxLib::GraphCreateFromFileImage(bytes, int(size), nullptr, 0, 1, 0);
            MX_FREE(bytes);
        }
    } else {
        graph = MxLib::GraphLoad(path.c_str(), 0);
    }
    // The file handle is closed on both paths, whether or not a graph was made.
    MxLib::HandleDelete(file, 0, 0);
    if (graph == -1) {
        PicShowLoadFailed(name, path,
                          u"%s を読み込みましたが画像データにできませんでした。メモリ不足の疑いがあります。");
    }
    return graph;
}

void PicShowDivisionsTooLarge(int divX, int divY, int width, int height) {
    PicShowErrorBox(
        FormatMessageText(GetMessageText(u"分割数が画像サイズより大きすぎます！ 横%d分割 縦%d分割  サイズX=%d Y=%d"),
                          divX, divY, width, height),
        AppendErrorLocation(), "");
}

// Divisions are raised to 1 before multiplying, as Show does, and the product is taken in 64 bits.
bool PicShowTooManyCells(int divX, int divY) {
    return int64_t(std::max(divX, 1)) * std::max(divY, 1) >= kPicShowMaxCells;
}

}  // namespace

std::string PictureImagePath(const std::string& name) {
    // For "<<" names the path is the base folder followed by the relative part. Every other name
    // is joined to DataFolderPath, so an empty name yields the folder itself.
    if (name.size() >= 2 && PicShowNameStarts(name, "<<")) {
        const std::string title = BasicInfo.stringSettings.empty() ? std::string() : BasicInfo.stringSettings[0];
        return ResolveMyGamesPath(name, title, int(MyGamesMode::BaseFolder)) +
               ResolveMyGamesPath(name, title, int(MyGamesMode::RelativePart));
    }
    return DataFolderPath + name;
}

bool Game_Picture::LoadImage(int divisionsX, int divisionsY, const std::string& requested) {
    // The name may be one of this picture's own strings, which the steps below replace.
    const std::string name = requested;
    // With too many cells the load fails before the cache is touched.
    if (PicShowTooManyCells(divisionsX, divisionsY)) return false;
    Game_PictureImageCache& cache = PictureImageCache;
    // The lookup needs the exact name and both divisions, so one file at two divisions takes two
    // entries.
    int entry = cache.Find(name, divisionsX, divisionsY);
    // A new entry whose divisions exceed the image is shown, and stored, as one cell; a later
    // show that finds the entry keeps the divisions it asked for.
    int usedX = divisionsX, usedY = divisionsY;
    if (entry < 0) {
        int graph = -1;
        const std::string path = PictureImagePath(name);
        // A single "<" opens a keyword; "<<" opens a My Games path and is read as a file.
        if (!name.empty() && name[0] == '<' && !PicShowNameStarts(name, "<<")) {
            // Capture keywords name the system state's graphs; other keywords name nothing.
            const bool screen = PicShowNameStarts(name, "<SCREENSHOT>");
            // Keywords other than the two captures load nothing and fail.
            if (!screen && name != "<MAP_SCREENSHOT>") return false;
            // Slot 1 holds the screen capture and slot 0 the map capture.
            graph = SystemState.snapshotGraph[screen ? 1 : 0];
            if (graph == -1 || graph == 0) {
                // No capture yet: the picture stands, without an image, until the capture is
                // taken and reloads it (ReleaseImageByName). Nothing is cached meanwhile.
                handle = -1;
                cells.clear();
                cellWidthStart = cellWidthTarget;
                cellHeightStart = cellHeightTarget;
                imageWidth = imageHeight = cellWidthTarget = cellHeightTarget = 0;
                isMovie = movieLoop = 0;
                shapeKind = -1;
                shapeFilled = 1;
                divX = divisionsX;
                divY = divisionsY;
                return true;
            }
        } else {
            graph = PicShowReadGraph(name, path);
            if (graph == -1) return false;
        }
        // The entry is appended before its cells exist; DeriveCells fills them below.
        entry = cache.Append(name, divisionsX, divisionsY, graph);
        // isMovie is judged from the file name, and movieLoop stays -1 unless the graph actually
        // plays as a movie.
        isMovie = IsMovieFileName(path) ? 1 : 0;
        movieLoop = -1;
        if (PicShowMoviePlays(graph)) {
            if (PictureLayer.movieSeek) PictureLayer.movieSeek(graph, 0);
            PictureLayer.moviePlay(graph, 1);
            if (PictureLayer.movieVolumeSet) PictureLayer.movieVolumeSet(graph, PictureMovieVolumeOf(100));
            // The loop flag is set when the path contains "_loop." or "_LOOP."; other letter cases
            // do not count.
            movieLoop = (path.find("_loop.") != std::string::npos || path.find("_LOOP.") != std::string::npos) ? 1 : 0;
            moviePosition = 0;
            moviePlaying = 1;
            movieVolume = 100;
            movieSpeed = 100;
        }
        // Bit 0 stores the movie flag and bit 1 the loop flag; a movieLoop of -1 stores as no
        // loop.
        cache.flags[size_t(entry)] = (movieLoop == 1 ? 2 : 0) + (isMovie == 1 ? 1 : 0);
        // When the divisions do not fit the image, the entry is cut into a single cell and the
        // picture records 1 x 1.
        if (!cache.DeriveCells(entry)) {
            PicShowDivisionsTooLarge(divisionsX, divisionsY, cache.imageWidths[size_t(entry)],
                                     cache.imageHeights[size_t(entry)]);
            usedX = usedY = 1;
        }
    }
    const size_t e = size_t(entry);
    handle = cache.handles[e];
    // The picture gets its own copy of the cache's cell list; the graphs in it stay owned by the
    // cache.
    cells = cache.cells[e];
    // The old target cell size becomes the start before the new size is written, so a transition
    // can run from the old size to the new one.
    cellWidthStart = cellWidthTarget;
    cellHeightStart = cellHeightTarget;
    imageWidth = cache.imageWidths[e];
    imageHeight = cache.imageHeights[e];
    cellWidthTarget = cache.cellWidths[e];
    cellHeightTarget = cache.cellHeights[e];
    isMovie = cache.flags[e] & 1;
    movieLoop = (cache.flags[e] >> 1) & 1;
    shapeKind = -1;
    shapeFilled = 1;
    divX = usedX;
    divY = usedY;
    return true;
}

// Loads a graph of its own that bypasses the cache, so it is never shared. divX and divY keep the
// requested divisions even when the cells were derived as one.
bool Game_Picture::LoadImagePrivate(int divisionsX, int divisionsY, const std::string& requested) {
    const std::string name = requested;
    if (PicShowTooManyCells(divisionsX, divisionsY)) return false;
    const std::string path = PictureImagePath(name);
    const int graph = PicShowReadGraph(name, path);
    if (graph == -1) return false;
    std::vector<int32_t> made;
    int width = 0, height = 0, cellWidth = 0, cellHeight = 0;
    if (!DeriveImageCells(graph, divisionsX, divisionsY, made, width, height, cellWidth, cellHeight))
        PicShowDivisionsTooLarge(divisionsX, divisionsY, width, height);
    cells = std::move(made);
    handle = graph;
    cellWidthStart = cellWidthTarget;
    cellHeightStart = cellHeightTarget;
    imageWidth = width;
    imageHeight = height;
    cellWidthTarget = cellWidth;
    cellHeightTarget = cellHeight;
    divX = divisionsX;
    divY = divisionsY;
    isMovie = IsMovieFileName(path) ? 1 : 0;
    shapeKind = -1;
    shapeFilled = 1;
    return true;
}

bool Game_Picture::LoadShowSource(int divisionsX, int divisionsY, const std::string& requested, bool endFreeTransform) {
    std::string name = requested;
    if (PicShowNameStarts(name, "<")) {
        // Example: "<CUT/X10-50/Y0-20>img.png" gives x1 = 10 (index 6), x2 = 50, y1 = 0 and y2 =
        // 20, so cut 10,0 sized 40 x 20, and the name becomes "img.png".
        if (PicShowNameStarts(name, "<CUT/X") && name.size() >= 14) {
            // x1 starts at the seventh character and y1 after "/Y"; each may carry its own
            // sign ("-5").
            const size_t dash1 = name.find('-', 7);
            const size_t slashY = dash1 == std::string::npos ? std::string::npos : name.find("/Y", dash1 + 1);
            const size_t dash2 = slashY == std::string::npos ? std::string::npos : name.find('-', slashY + 3);
            const size_t close = dash2 == std::string::npos ? std::string::npos : name.find('>', dash2 + 1);
            const int x1 = PicShowLeadingInt(name, 6);
            const int x2 = dash1 == std::string::npos ? 0 : PicShowLeadingInt(name, dash1 + 1);
            const int y1 = slashY == std::string::npos ? 0 : PicShowLeadingInt(name, slashY + 2);
            const int y2 = dash2 == std::string::npos ? 0 : PicShowLeadingInt(name, dash2 + 1);
            cutX = x1;
            cutWidth = int(std::clamp<int64_t>(int64_t(x2) - x1, INT_MIN, INT_MAX));
            cutY = y1;
            cutHeight = int(std::clamp<int64_t>(int64_t(y2) - y1, INT_MIN, INT_MAX));
            cut = 1;
            // Without a closing '>' the name stays whole and is handled as a keyword below.
            if (close != std::string::npos) name = name.substr(close + 1);
            // A file name after the cut is loaded here. A keyword after it falls through to the
            // capture and load steps below.
            if (!PicShowNameStarts(name, "<") && !LoadImage(divisionsX, divisionsY, name)) {
                erased = true;
                return false;
            }
        }
        // When the screen capture succeeds, the old cached capture is dropped so that LoadImage
        // picks up the new graph. LoadImage's result is not checked here: a missing capture leaves
        // the picture standing without an image.
        if (PicShowNameStarts(name, "<SCREENSHOT>")) {
            snapshotKind = 2;
            if (PictureLayer.takeSnapshot && PictureLayer.takeSnapshot(2)) ReleaseImageByName(name);
            LoadImage(divisionsX, divisionsY, name);
        } else if (!LoadImage(divisionsX, divisionsY, name)) {
            erased = true;
            return false;
        }
        // Example: with a 64 x 64 cell, cutX 10 and cutWidth 40, the width stays min(40, 54) = 40,
        // so cellWidthTarget becomes 40.
        if (cut != 0) {
            // Fitted from the right and the bottom only: an empty or backwards range stays so
            // (a gauge at 0 shows nothing), and the draw derives nothing from it.
            const int w = cellWidthTarget, h = cellHeightTarget;
            cutX = std::min(cutX, w - 1);
            cutY = std::min(cutY, h - 1);
            cutWidth = int(std::min<int64_t>(cutWidth, std::max<int64_t>(int64_t(w) - cutX, 1)));
            cutHeight = int(std::min<int64_t>(cutHeight, std::max<int64_t>(int64_t(h) - cutY, 1)));
            cellWidthTarget = std::min(cutWidth, w);
            cellHeightTarget = std::min(cutHeight, h);
        }
    } else if (!LoadImage(divisionsX, divisionsY, name)) {
        erased = true;
        return false;
    }
    // Reached only after a successful load: movie restart, release marks and the name change
    // happen here.
    PicShowFinishSource(*this, name, endFreeTransform);
    return true;
}

void Game_Picture::Show(int divisionsX, int divisionsY, int x, int y, int pattern, int opacity, int flags, int frames,
                        int zoomX, int zoomY, int angle, int anchor, int colour, int delay, bool relative, int kind,
                        const std::string& requested) {
    const std::string name = requested;
    // The two delayed lists grow in step. In test play with a watch list, a trace is stored as a
    // second string.
    if (delay >= 1) {
        delayedInts.push_back({delay, kind, divisionsX, divisionsY, x, y, pattern, opacity, flags, frames, zoomX, zoomY,
                               angle, anchor, colour, relative ? 1 : 0});
        delayedStrings.push_back({name});
        if (TestPlayFlag && !PictureWatchList.empty()) delayedStrings.back().push_back(FormatWatchTrace(0));
        return;
    }
    erasing = erased = hidden = false;
    isString = false;
    // Kind 4 is a shape; shapes skip the division and graph-count checks below.
    isShape = kind == 4;
    shapeFilled = 1;
    snapshotKind = -1;
    cut = 0;
    DropPrivateCopy();
    pixelExact = SystemState.pixelExactPictures;

    if (!isShape) {
        if (divisionsX <= 0 || divisionsY <= 0) {
            if (TestPlayFlag) {
                PicShowErrorBox(
                    FormatMessageText(GetMessageText(u"[ﾃｽﾄ時専用ｴﾗｰ] ﾋﾟｸﾁｬ %d が分割数(ｻｲｽﾞ)0以下です！ > 横%d 縦%d"),
                                      number, divisionsX, divisionsY),
                    GetMessageText(u"ディレイを使用していた場合は↓と位置が変わることがあります"),
                    AppendErrorLocation());
            }
            // alloc-ok: a number, no container
            divisionsX = std::max(divisionsX, 1);
            // alloc-ok: a number, no container
            divisionsY = std::max(divisionsY, 1);
        }
        const int64_t cellCount = int64_t(divisionsX) * divisionsY;
        if (cellCount >= kPicShowMaxCells) {
            PicShowErrorBox(
                FormatMessageText(GetMessageText(u"【エラー】ﾋﾟｸﾁｬ %d の分割数が10000個以上です！ > 横%d 縦%d"), number,
                                  divisionsX, divisionsY),
                GetMessageText(u"このピクチャは表示されません。分割数は1万個以内にしてください！"),
                AppendErrorLocation());
            erased = true;
            return;
        }
        const int64_t graphs = PictureLayer.graphCount ? PictureLayer.graphCount() : 0;
        if (graphs + cellCount >= kPicShowMaxHandles) {
            PicShowErrorBox(GetMessageText(u"総スプライト数が32000を超えました！　これ以上は正常に表示されません。表示"
                                           u"中のピクチャや、ピクチャの分割数を減らしてください"),
                            AppendErrorLocation(), "");
            erased = true;
            return;
        }
    }

    // Map following: positions are kept in map pixels while the picture follows the map.
    const int originX = MapState.displayX / 4, originY = MapState.displayY / 4;
    // Flag 0x100 follows the map. A relative show by a picture already following it keeps its
    // offset in map pixels.
    if (flags & 0x100) {
        if (!relative || !followsMap) {
            x = PictureWrapAdd(x, originX);
            y = PictureWrapAdd(y, originY);
        }
        followsMap = true;
    } else if (followsMap) {
        followsMap = false;
        if (relative) {
            x = PictureWrapAdd(x, -originX);
            y = PictureWrapAdd(y, -originY);
        }
    }
    // Flag 0x200 sets tileFrame; the low four bits are the blend, with 15 meaning unchanged.
    tileFrame = (flags & 0x200) != 0;
    const int blend = flags & 15;
    previousHandle = handle;

    if (isShape) {
        // Shapes are never drawn in free transform.
        freeTransform = false;
        if (PicShowNameStarts(name, "<")) {
            // Only squares, circles and triangles can be drawn as outlines.
            const bool figure = PicShowNameStarts(name, "<SQUARE>") || PicShowNameStarts(name, "<CIRCLE>") ||
                                PicShowNameStarts(name, "<TRI-");
            if (PicShowNameStarts(name, "<SQUARE>")) {
                shapeKind = 0;
            } else if (PicShowNameStarts(name, "<LINE>")) {
                shapeKind = 1;
            } else if (PicShowNameStarts(name, "<CIRCLE>")) {
                shapeKind = 2;
            } else if (PicShowNameStarts(name, "<TRI-")) {
                shapeKind = 3;
                const std::string word = name.substr(5);
                if (PicShowNameStarts(word, "DOWN>")) {
                    shapeParam = 1;
                } else if (PicShowNameStarts(word, "LEFT>")) {
                    shapeParam = 2;
                } else if (PicShowNameStarts(word, "RIGHT>")) {
                    shapeParam = 3;
                } else if (PicShowNameStarts(word, "UP>")) {
                    shapeParam = 4;
                } else {
                    // An unknown direction shows the box, but the triangle is still shown with the
                    // shapeParam it had before.
                    PicShowErrorBox(
                        GetMessageText(u"[ピクチャ表示] <TRI-?\?\?>で入力可能な?\?\?は DOWN,LEFT,RIGHT,UP のみです"),
                        name, AppendErrorLocation());
                }
            } else if ((PicShowNameStarts(name, "<GRADX-") || PicShowNameStarts(name, "<GRADY-")) &&
                       name.size() == 15) {
                shapeKind = name[5] == 'X' ? 4 : 5;
                shapeParam = PicShowLeadingInt(name.substr(7, 3) + name.substr(11, 3), 0);
            } else {
                // The box names the keyword the game gave, not a fixed word.
                PicShowErrorBox(
                    std::string(GetMessageText(u"[ピクチャ表示]対応する図形モードがありません　＞　")) + name,
                    GetMessageText(u"選択例一覧=>[<SQUARE><LINE><TRI-?\?>(?\?=UP/DOWN/LEFT/RIGHT) "
                                   u"<CIRCLE><GRADX-999-000><GRADY-911-119>]"),
                    AppendErrorLocation());
                erased = true;
                return;
            }
            // "FRAME" anywhere in the name draws the figure as an outline.
            if (figure && name.find("FRAME") != std::string::npos) shapeFilled = 0;
        } else if (!LoadImage(3, 3, name)) {
            erased = true;
            return;
        }
        divX = divisionsX;
        divY = divisionsY;
        PicShowFinishSource(*this, name, true);
    } else if (!LoadShowSource(divisionsX, divisionsY, name, true)) {
        return;
    }

    TickTransition();
    // During a transition the starts move to the point reached at l / t. Unlike
    // CapturePictureValues, this branch leaves opacityStart as it was.
    const int l = transitionLeft, t = std::max(transitionTotal, 1);
    // Stepped in 64 bits and truncated toward zero. Example: target 0, start 100, l 1, t 4 gives
    // 25.
    const auto integerStep = [l, t](int32_t target, int32_t start) {
        return int32_t(target + (int64_t(start) - target) * l / t);
    };
    if (l > 0) {
        if (freeTransform) {
            for (size_t i = 0; i < 4; ++i) {
                cornerXStart[i] = std::trunc(cornerXTarget[i] + (cornerXStart[i] - cornerXTarget[i]) * l / t);
                cornerYStart[i] = std::trunc(cornerYTarget[i] + (cornerYStart[i] - cornerYTarget[i]) * l / t);
            }
        } else {
            xStart = std::trunc(xTarget + (xStart - xTarget) * l / t);
            yStart = std::trunc(yTarget + (yStart - yTarget) * l / t);
        }
        zoomXStart = zoomXTarget + (zoomXStart - zoomXTarget) * l / t;
        zoomYStart = zoomYTarget + (zoomYStart - zoomYTarget) * l / t;
        angleStart = int32_t(angleTarget + (int64_t(angleStart) - angleTarget) * l / t);
        for (size_t i = 0; i < 3; ++i) colourStart[i] = integerStep(colourTarget[i], colourStart[i]);
    } else {
        if (freeTransform) {
            cornerXStart = cornerXTarget;
            cornerYStart = cornerYTarget;
        } else {
            xStart = xTarget;
            yStart = yTarget;
        }
        opacityStart = opacityTarget;
        zoomXStart = zoomXTarget;
        zoomYStart = zoomYTarget;
        angleStart = angleTarget;
        colourStart = colourTarget;
    }

    if (!freeTransform) {
        xTarget = relative ? xStart + x : double(x);
        yTarget = relative ? yStart + y : double(y);
        // When a picture already shown changes its anchor, its start is shifted so that it stays
        // where it is drawn. Example: a 64 x 32 cell going from anchor 0 to anchor 1 at zoom 100
        // gives dx = -32, so xStart grows by 32.
        if (previousHandle != 0) {
            const int w = cellWidthTarget, h = cellHeightTarget;
            const PicShowAnchorOffset before = PicShowAnchorOf(anchorTarget, w, h);
            const PicShowAnchorOffset after = PicShowAnchorOf(anchor, w, h);
            const int dx = before.x - after.x, dy = before.y - after.y;
            xStart = std::trunc(float(xStart - dx * zoomXStart / 100));
            yStart = std::trunc(float(yStart - dy * zoomYStart / 100));
        }
    } else if (relative) {
        for (size_t i = 0; i < 4; ++i) {
            cornerXTarget[i] = cornerXStart[i] + x;
            cornerYTarget[i] = cornerYStart[i] + y;
        }
    } else {
        // The centre is the mean of the corners truncated toward zero, and every corner moves by
        // the same amount to put it at (x, y).
        const double cx = std::trunc((cornerXStart[0] + cornerXStart[1] + cornerXStart[2] + cornerXStart[3]) / 4);
        const double cy = std::trunc((cornerYStart[0] + cornerYStart[1] + cornerYStart[2] + cornerYStart[3]) / 4);
        for (size_t i = 0; i < 4; ++i) {
            cornerXTarget[i] = cornerXStart[i] + (x - cx);
            cornerYTarget[i] = cornerYStart[i] + (y - cy);
        }
    }

    if (pattern != kKeep) patternTarget = pattern;
    if (opacity != kKeep) opacityTarget = opacity;
    // Here each zoom changes on its own, unlike SetMoveTargets, which takes both or neither.
    if (zoomX != kKeep) zoomXTarget = zoomX;
    if (zoomY != kKeep) zoomYTarget = zoomY;
    if (angle != kKeep) angleTarget = angle;
    if (blend != 15) blendTarget = blend;
    anchorTarget = int16_t(anchor);
    // Bit 24 keeps the current colour target.
    const bool keepColour = (colour & 0x1000000) != 0;
    if (!keepColour) PicShowColourShift(colour, colourTarget);

    // A first show is placed at (x, y) even when relative, and fades in from opacity 0.
    if (previousHandle == 0) {
        angleStart = angleTarget;
        cellWidthStart = cellWidthTarget;
        cellHeightStart = cellHeightTarget;
        opacityStart = 0;
        xStart = x;
        yStart = y;
        zoomXStart = zoomXTarget;
        zoomYStart = zoomYTarget;
        if (!keepColour) colourStart = colourTarget;
    } else {
        cellWidthStart = cellWidthTarget;
        cellHeightStart = cellHeightTarget;
    }
    anchorStart = anchorTarget;

    // Same test as CheckMovePattern. A failure returns before the transition counters are
    // restarted.
    if (!isString && !isShape && !cells.empty() && patternTarget > int(cells.size())) {
        PicShowErrorBox(
            FormatMessageText(GetMessageText(u"ｴﾗｰ【ピクチャ】パターン番号が大きすぎます！ >ID%d パターン%d(Max%d)"),
                              number, patternTarget, int(cells.size())),
            GetMessageText(u"※ディレイが設定されていた場合は、↓の位置とは異なります"), AppendErrorLocation());
        return;
    }
    drawOffsetX = drawOffsetY = 0;
    // Both counters are set to frames, and the transition counts down from there.
    transitionLeft = transitionTotal = frames;
}
